// Client datasets: tables of typed fields held in memory, each stored in one
// SQLite database file (the program's ".cds" files: phonebook, call log,
// recordings, scheduled calls, the inboxes).
//
// File layout (version 1), the contract with anything else that reads or
// writes these files:
//   - One table, "DATA". Its columns are the fields in field order, each
//     declared with the type of its field:
//         string(n)   TEXT(n)     at most n characters (UTF-16 code units); '' when empty
//         memo        MEMO TEXT   unbounded text; '' when empty. The word TEXT gives
//                                 the column text affinity: under a bare MEMO SQLite
//                                 would store the text "007" as the number 7.
//         integer     INTEGER     32-bit signed; NULL when empty
//         date-time   DATETIME    local time as 'YYYY-MM-DD HH:MM:SS.SSS'; NULL when empty
//     followed by the hidden order column "_ORDER" INTEGER NOT NULL. The rows
//     in ascending "_ORDER" (equal values: ascending rowid) are the table's
//     rows in order; keys have gaps, so an insert in the middle rewrites one
//     row, not all.
//   - The field definitions are these column declarations; nothing else is
//     stored. Field names are letters, digits and "_" (not starting with a
//     digit), unique without regard to letter case, and never "_ORDER".
//   - Files written here carry PRAGMA application_id 0x56434453 ("VCDS") and
//     user_version 1. A file with application_id 0 (made by another tool to
//     this layout) opens as well; another application_id or a user_version
//     above 1 is refused. Other tables, indexes and views are left alone.
//   - Values read are made to fit: a text longer than its field is cut, an
//     integer outside 32 bits or a date that does not parse reads as empty
//     (with a trace line); the file keeps them until the row is posted.
//
// Writing
//   - Every Insert, Post and Delete is one transaction, committed before the
//     call returns (journal WAL, synchronous NORMAL): a program killed after
//     the call loses nothing. The file is switched to WAL at its first write,
//     so a table that is opened and closed unchanged leaves its file's bytes
//     untouched. A Post that changes no value writes nothing.
//   - Every writer goes through Record, whose setters cut a text to its
//     field's width (never splitting a surrogate pair).
//   - Values reach SQLite as bound parameters only; identifiers are checked
//     names in double quotes.
//   - A write that fails (disk full, the file locked by another program for
//     more than a second) changes nothing in memory, notifies nothing,
//     returns false or kNoBookmark and sets LastError().
//   - One file is open in at most one Dataset of the process: Open,
//     CreateDataSet and SaveToFile refuse a file another Dataset has open.
//   - Copies and new files are built in memory and written by atomic
//     replace (WriteFileAtomically); a journal ("-wal", "-shm") left beside
//     the replaced file by an earlier program is removed, since SQLite would
//     replay it into the new file.
//
// Memory and the cursor
//   - All rows are in memory in table order. A Bookmark names one row for the
//     life of the process: never reused, not even by another dataset, and
//     still valid after other rows are inserted or deleted. Bookmarks are not
//     stored in the file.
//   - The filter is a C++ predicate over a row, never a text: the cursor,
//     RecordCount, Locate, Bookmarks() and the notifications' view of what is
//     shown honour it. Find and AllBookmarks see every row.
//   - The cursor (First, Next, Eof, ...) walks the rows the filter lets
//     through, the way record walks expect it: Eof turns true after Next
//     on the last row (or when there is none), Bof after Prior on the first.
//     After an insert the new row is current (when the filter shows it);
//     after a delete of the current row the next one is, else the previous.
//
// Notifications (Qt signals, emitted after the change is committed): a row
// inserted, a row changed, rows deleted, the filter changed, everything
// reset (open, close, empty). DatasetModel (ui) follows them.
//
// The in-memory fake: CreateInMemory gives the same class with no file;
// SimulateWriteFailures makes its writes fail for tests of error paths.
//
// Threads: one thread (the UI thread) uses a Dataset; nothing is locked.
// No function throws.
#pragma once
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

namespace vplat {

enum class FieldType { String, Memo, Integer, DateTime };

struct FieldDef {
    QString name;
    FieldType type = FieldType::String;
    int size = 0; // characters of a String field; 0 for the other types
};
using FieldList = std::vector<FieldDef>;

FieldDef StringField(const QString& name, int size);
FieldDef MemoField(const QString& name);
FieldDef IntegerField(const QString& name);
FieldDef DateTimeField(const QString& name);

// Names compared without regard to letter case, types and sizes exactly.
bool SameFields(const FieldList& a, const FieldList& b);

// The widest String field a table may declare.
constexpr int kMaxStringFieldSize = 32767;

using Bookmark = qint64;
constexpr Bookmark kNoBookmark = 0;

class Dataset;
class Record;
struct DatasetLayout;

// One value of a row or a record. Valid until the dataset or record it was
// read from changes; an invalid one (no such field, no row) reads as empty.
class FieldValue {
public:
    bool IsValid() const { return m_def != nullptr; }
    // Empty text, an empty integer or an empty date.
    bool IsNull() const;
    // Text as it is; an integer in decimal; a date-time as "yyyy-MM-dd HH:mm:ss".
    QString AsString() const;
    // Integer as it is; a text holding a decimal number; else 0.
    qint32 AsInteger() const;
    // Date-time as local time; a text in the stored date form; else invalid.
    QDateTime AsDateTime() const;
    // A text field's value without a copy (empty for the other types).
    QStringView AsStringView() const;
    // Orders integers and date-times by value (a date-time's local time in
    // milliseconds); the lowest qint64 when empty, 0 for text. For sorting.
    qint64 NumericKey() const { return m_text ? 0 : m_num; }
    const FieldDef* Def() const { return m_def; }

private:
    friend class Dataset;
    friend class Record;
    friend class RowView;
    static constexpr qint64 kNull = std::numeric_limits<qint64>::min();
    const FieldDef* m_def = nullptr;
    const QString* m_text = nullptr;
    qint64 m_num = kNull;
};

// Read access to one row of a dataset (what a filter predicate gets).
// Valid until the dataset changes.
class RowView {
public:
    bool IsValid() const { return m_ds != nullptr; }
    Bookmark GetBookmark() const;
    FieldValue Field(int index) const;
    FieldValue FieldByName(const QString& name) const;
    // Text of field index without a copy (empty for a field that is not
    // text): the fast path for predicates, inline because a scan calls it
    // for every row.
    QStringView Text(int index) const
    {
        if (index < 0 || index >= m_fieldCount || m_textColumn[index] < 0)
            return QStringView();
        return QStringView(m_text[m_textColumn[index]][m_slot]);
    }

private:
    friend class Dataset;
    const Dataset* m_ds = nullptr;
    int m_slot = -1;
    int m_fieldCount = 0;
    const int* m_textColumn = nullptr;            // per field: its text column, -1 for numbers
    const std::vector<QString>* m_text = nullptr; // the text columns
};

// The values of one row, for Insert, Append and Post. Made by a dataset
// (NewRecord: every value empty; RecordAt: a row's values) and bound to its
// field list. Setters cut text to the field's width; they return false for
// an unknown field or a value the field's type cannot take (the value is
// then unchanged). An empty text empties an integer or date-time field.
class Record {
public:
    Record();
    ~Record();
    Record(const Record&);
    Record& operator=(const Record&);
    Record(Record&&) noexcept;
    Record& operator=(Record&&) noexcept;

    bool IsValid() const { return m_layout != nullptr; }
    const FieldList& Fields() const;
    int FieldIndex(const QString& name) const;

    FieldValue Field(int index) const;
    FieldValue FieldByName(const QString& name) const;

    bool SetAsString(int index, const QString& value);
    bool SetAsString(const QString& name, const QString& value);
    bool SetAsInteger(int index, qint32 value);
    bool SetAsInteger(const QString& name, qint32 value);
    bool SetAsDateTime(int index, const QDateTime& value); // invalid: empty
    bool SetAsDateTime(const QString& name, const QDateTime& value);
    bool Clear(int index);
    bool Clear(const QString& name);

private:
    friend class Dataset;
    friend struct DatasetRecordAccess;
    std::shared_ptr<const DatasetLayout> m_layout;
    std::vector<QString> m_text; // String and Memo fields
    std::vector<qint64> m_num;   // Integer and DateTime fields (FieldValue::kNull when empty)
};

class Dataset : public QObject {
    Q_OBJECT
public:
    explicit Dataset(QObject* parent = nullptr);
    ~Dataset() override;
    Dataset(const Dataset&) = delete;
    Dataset& operator=(const Dataset&) = delete;

    // Opening and closing. Each closes the table first when one is open.
    // A new file with these fields and no rows, replacing one at path
    // (atomically: a failure leaves the old file); then it is open.
    bool CreateDataSet(const QString& path, const FieldList& fields);
    // An existing dataset file, whatever its fields.
    bool Open(const QString& path);
    // An existing file whose fields are exactly `required` (SameFields);
    // another file is refused and left untouched.
    bool Open(const QString& path, const FieldList& required);
    // Open(path, fields), or CreateDataSet when no file is at path.
    bool OpenOrCreate(const QString& path, const FieldList& fields);
    // The fake: the same table with no file behind it.
    bool CreateInMemory(const FieldList& fields);
    // Every change is on disk already: this only lets the file go.
    void Close();

    bool IsOpen() const;
    bool IsInMemory() const;
    QString FileName() const; // empty when closed or in memory
    const FieldList& Fields() const;
    int FieldIndex(const QString& name) const; // without regard to case; -1
    QString LastError() const;

    // Writes every row (filter or not) with the fields to path, replacing a
    // file there atomically (the phonebook's Save As and dated backups).
    // path naming this table's own file succeeds at once: it is on disk.
    bool SaveToFile(const QString& path) const;
    // Deletes every row in one transaction.
    bool EmptyDataSet();

    // Rows. RecordCount counts what the filter lets through.
    int RecordCount() const;
    int TotalCount() const;
    bool IsEmpty() const { return RecordCount() == 0; }

    void First();
    void Last();
    void Next();
    void Prior();
    bool Eof() const;
    bool Bof() const;
    Bookmark GetBookmark() const;                // the current row; kNoBookmark when none
    bool GotoBookmark(Bookmark bookmark);        // false (cursor unmoved) when stale or filtered out
    bool BookmarkValid(Bookmark bookmark) const; // names a row, shown or not
    int RecNo() const;                           // index of the current row among the shown ones; -1
    RowView Current() const;
    FieldValue FieldByName(const QString& name) const; // of the current row

    // Random access for grids: shown rows by index, in table order.
    Bookmark BookmarkAt(int index) const;
    int IndexOf(Bookmark bookmark) const;       // among the shown rows; -1
    RowView Row(Bookmark bookmark) const;       // any row, shown or not
    std::vector<Bookmark> Bookmarks() const;    // shown rows in order
    std::vector<Bookmark> AllBookmarks() const; // every row in order
    // a stands before b in table order (false when either is stale).
    bool Precedes(Bookmark a, Bookmark b) const;

    // The filter. Setting or clearing it moves the cursor to the first row.
    using Predicate = std::function<bool(const RowView&)>;
    void SetFilter(Predicate predicate);
    void ClearFilter();
    bool IsFiltered() const;
    bool PassesFilter(Bookmark bookmark) const; // the row exists and is shown

    // The first shown row whose fields (names separated by ";") equal the
    // values, compared as text, in any letter case when caseInsensitive;
    // the cursor moves there. False (cursor unmoved) when none matches or a
    // name is unknown.
    bool Locate(const QString& fieldNames, const QStringList& values, bool caseInsensitive);
    // The first row in table order, filter ignored, for which predicate
    // holds; the cursor does not move.
    Bookmark Find(const Predicate& predicate) const;

    // Writing. Each call is committed before it returns (see the top).
    Record NewRecord() const;
    Record RecordAt(Bookmark bookmark) const; // invalid Record when stale
    // Before the current row, at the top when there is none; the new row
    // becomes current when shown. Returns its bookmark, kNoBookmark on failure.
    Bookmark Insert(const Record& values);
    Bookmark InsertBefore(Bookmark before, const Record& values); // stale before: failure
    Bookmark Append(const Record& values);
    // Replaces the values of a row. False when stale or the write fails.
    bool Post(Bookmark bookmark, const Record& values);
    bool Delete(); // the current row
    bool Delete(Bookmark bookmark);
    // Every named row that exists, in one transaction.
    bool Delete(const std::vector<Bookmark>& bookmarks);

    // The fake only: the next n writes fail as a full disk would.
    void SimulateWriteFailures(int n);

signals:
    void RowInserted(vplat::Bookmark bookmark);
    void RowChanged(vplat::Bookmark bookmark);
    void RowsDeleted(const QList<vplat::Bookmark>& bookmarks);
    void FilterChanged();
    void DataReset();

private:
    friend class RowView;
    RowView RowInSlot(int slot) const;
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace vplat
