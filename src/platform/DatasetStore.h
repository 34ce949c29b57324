// Inside the dataset layer: the field layout, the column storage of the
// rows, and the stores that keep a table (the SQLite file and the in-memory
// fake). Only Dataset*.cpp include this.
#pragma once
#include "platform/Dataset.h"

#include <QString>
#include <QStringView>
#include <memory>
#include <vector>

namespace vplat {

constexpr qint64 kNullNumber = std::numeric_limits<qint64>::min();
// Gap between the order keys of neighbouring rows when keys are handed out
// afresh: about four thousand million inserts fit between two rows' keys
// at the top or bottom, 32 halvings in the middle before a renumbering.
constexpr qint64 kOrderStep = qint64(1) << 32;

struct DatasetLayout {
    FieldList fields;
    // Per field: its index into a row's text values (String, Memo) or
    // number values (Integer, DateTime).
    std::vector<int> slot;
    std::vector<int> textColumn; // per field: slot when text, -1 otherwise
    int textCount = 0;
    int numCount = 0;

    int Index(const QString& name) const; // without regard to case; -1
    bool IsText(int field) const
    {
        return fields[field].type == FieldType::String || fields[field].type == FieldType::Memo;
    }
};

// Checks names and sizes (see the file layout in Dataset.h).
bool CheckFieldList(const FieldList& fields, QString& error);
std::shared_ptr<const DatasetLayout> MakeLayout(const FieldList& fields);
const FieldList& NoFields(); // what a closed table or an unbound record has

// The rows of a table, column by column: text[t][s] and num[n][s] are the
// values of the row in slot s. Slots of deleted rows are reused; `order`
// lists the slots of the rows in table order, their keys ascending.
struct DatasetRows {
    std::vector<std::vector<QString>> text;
    std::vector<std::vector<qint64>> num;
    std::vector<qint64> rowid;
    std::vector<qint64> orderKey;
    std::vector<Bookmark> bookmark; // kNoBookmark in a free slot
    std::vector<int> order;

    void Reset(const DatasetLayout& layout);
    int SlotCount() const { return static_cast<int>(rowid.size()); }
    int AddSlot(); // a new empty slot at the end
    void Store(int slot, const Record& r);
    bool Holds(int slot, const Record& r) const; // the slot has exactly r's values
};

// The values of a record, for the stores.
struct DatasetRecordAccess {
    static const std::vector<QString>& Text(const Record& r) { return r.m_text; }
    static const std::vector<qint64>& Num(const Record& r) { return r.m_num; }
    static std::vector<QString>& Text(Record& r) { return r.m_text; }
    static std::vector<qint64>& Num(Record& r) { return r.m_num; }
};

// Keeps a table somewhere. Every write happens between Begin and Commit;
// when one step fails the caller rolls back and changes nothing in memory.
class DatasetStore {
public:
    virtual ~DatasetStore() = default;
    virtual bool Begin() = 0;
    virtual bool Commit() = 0;
    virtual void Rollback() = 0;
    virtual bool Insert(const Record& values, qint64 orderKey, qint64& rowid) = 0;
    virtual bool Update(qint64 rowid, const Record& values) = 0;
    virtual bool SetOrder(qint64 rowid, qint64 orderKey) = 0;
    virtual bool Delete(qint64 rowid) = 0;
    virtual bool DeleteAll() = 0;
    virtual QString Error() const = 0;
    virtual bool InMemory() const = 0;
    virtual void SimulateFailures(int) { }
};

std::unique_ptr<DatasetStore> MakeMemoryStore();

// Opens the dataset file at path and loads it: its layout, its rows in
// table order (slots 0..n-1) and whether the file's order keys must be
// rewritten before the next insert (missing or repeated keys: the rows then
// have fresh keys in memory). Null with error set when the file is not a
// dataset file; the file is then left as it was.
std::unique_ptr<DatasetStore> OpenSqliteStore(const QString& path,
                                              const std::shared_ptr<const DatasetLayout>& required,
                                              std::shared_ptr<const DatasetLayout>& layout, DatasetRows& rows,
                                              bool& orderStale, QString& error);

// Writes a whole dataset file (layout and the rows in `rows.order`) to path,
// replacing what is there atomically.
bool WriteDatasetFile(const QString& path, const DatasetLayout& layout, const DatasetRows& rows,
                      QString& error);

// Values as text. Date-times are kept as "naive" milliseconds: Julian day
// times 86400000 plus the milliseconds of the day, in local time, no zone.
QString CutToWidth(const QString& text, int width);
QString DateTimeText(qint64 naive, bool withMilliseconds);
bool ParseDateTimeText(QStringView text, qint64& naive);
qint64 NaiveFromDateTime(const QDateTime& value); // kNullNumber when invalid
QDateTime DateTimeFromNaive(qint64 naive);

} // namespace vplat
