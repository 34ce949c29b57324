// dBase III and IV tables (".dbf", memos in ".dbt"), read and written in
// place: the contact tables other contact managers keep, opened the way
// office suites and Python's dbf modules open them.
//
// File layout (little-endian), what is read and checked:
//   table header, 32 bytes
//     0      version: 0x03 (dBase III), 0x83 (III with memo), 0x04 (IV),
//            0x8B (IV with memo); others (FoxPro, Visual FoxPro) are refused
//     1..3   date of the last update: year - 1900, month, day
//     4..7   number of records (deleted ones included)
//     8..9   header length: up to and including the 0x0D terminator
//     10..11 record length: 1 (the deleted flag) + the fields' lengths
//     15     encryption flag: a table with it set is refused
//     29     language driver: the code page of the text (see CodePageOf)
//   field descriptors, 32 bytes each, after the header until 0x0D
//     0..10  name, NUL padded (ASCII); 11 type; 16 length; 17 decimals
//     types: C text (Clipper's wide C: length + 256 x decimals), N and F
//     numbers, D date "YYYYMMDD", L logical, M memo (10-byte block number)
//   records, from the header length on, each: flag " " (live) or "*"
//     (deleted), then the fields, left to right; after the last, 0x1A.
//   memo file: dBase III: 512-byte blocks, block 0 holds the next free block
//     (bytes 0..3), a memo is text up to 0x1A 0x1A. dBase IV: the block size
//     at bytes 20..21 of block 0; a memo block starts FF FF 08 00 and the
//     length of memo plus these 8 bytes (bytes 4..7).
//
// Checks: the header, every descriptor, the record length (it must equal
// the fields' sum), the records the count claims (they must lie inside the
// file) and every memo block (inside the memo file, at most kDBaseMaxMemo
// bytes) are checked before use; a table that breaks one is refused with
// LastError() and a trace line. A file above kDBaseMaxFileSize is refused.
// Fields of other types (binary, OLE, FoxPro's) are refused too: their
// bytes could not be written back as text.
//
// Rows are the live records in file order: deleted records are skipped, as
// the table components of contact managers show them. Text values read
// lose their trailing blanks (dBase pads with them); a value written is cut
// to the field's width in bytes, never splitting a character. Numbers are
// written right-aligned with the field's decimals and refused when they do
// not fit; logicals read "T", "F" or "" and take "T"/"Y"/"TRUE",
// "F"/"N"/"FALSE" or "".
//
// Writing goes to the file at once (Post): an edited record is rewritten in
// place, a new one appended before the 0x1A and counted in the header
// after its bytes are down, so a crash mid-way leaves the old table. A
// changed memo goes to new blocks at the end of the memo file. The date of
// the last update is set. Nothing is locked against other programs.
//
// One thread uses a table; nothing throws.
#pragma once
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>

class QIODevice;

namespace vplat {

class TextCodec;

// Largest table or memo file opened (bytes), and largest single memo.
constexpr qint64 kDBaseMaxFileSize = qint64(512) << 20;
constexpr qint64 kDBaseMaxMemo = qint64(16) << 20;

struct DBaseField {
    QString name; // as stored (upper case by convention)
    char type = 'C';
    int length = 0;   // bytes in the record
    int decimals = 0; // N and F only
};

// The iconv name of a language-driver byte (0 reads as Windows-1252).
QByteArray CodePageOf(uint8_t languageDriver);

// The file in folder whose name equals name without regard to letter case
// (an exact match first); empty when there is none.
QString FindFileNoCase(const QString& folder, const QString& name);

// One record being edited or added; Post writes it.
class DBaseRecord {
public:
    bool IsNew() const { return m_record < 0; }

private:
    friend class DBaseTable;
    qint64 m_record = -1;      // record number, -1 for a new one
    int m_row = -1;            // its row, -1 for a new one
    QByteArray m_bytes;        // the record as it will be written
    QMap<int, QString> m_memo; // changed memo fields by field index
};

class DBaseTable {
public:
    DBaseTable();
    ~DBaseTable();
    DBaseTable(const DBaseTable&) = delete;
    DBaseTable& operator=(const DBaseTable&) = delete;

    // A new empty table (and its memo file when a field is a memo); an
    // existing file is refused. languageDriver 0x03 is Windows-1252.
    static bool Create(const QString& path, const QList<DBaseField>& fields, uint8_t languageDriver = 0x03,
                       QString* error = nullptr);

    // Opens path for reading and writing (read only when the file allows no
    // more). False with LastError() when the table is refused.
    bool Open(const QString& path);
    // The in-memory fake for tests of callers: the same table over the bytes
    // of a table and its memo file (a null memo: no memo file). Posts change
    // the bytes MemoryTable and MemoryMemo give back.
    bool OpenInMemory(const QByteArray& table, const QByteArray& memo = QByteArray());
    QByteArray MemoryTable() const;
    QByteArray MemoryMemo() const;
    // Makes every later Post fail as a full disk would (tests only).
    void SimulateWriteFailures(bool on) { m_failWrites = on; }
    void Close();
    bool IsOpen() const;
    bool IsReadOnly() const { return m_readOnly; }
    QString LastError() const { return m_error; }

    const QList<DBaseField>& Fields() const { return m_fields; }
    int FieldIndex(const QString& name) const; // without regard to case; -1
    uint8_t LanguageDriver() const { return m_languageDriver; }

    int RowCount() const { return int(m_rows.size()); }
    QString Value(int row, int field) const;
    QString Value(int row, const QString& field) const;

    // The first row whose fields equal values without regard to letter
    // case (the fields' text as Value gives it; each value taken as it would
    // be stored, cut to its field's width); -1 when none or a field is
    // missing. Repeated searches on the same fields use an index.
    int Find(const QStringList& fields, const QStringList& values) const;

    DBaseRecord Edit(int row) const;
    DBaseRecord NewRecord() const;
    // Sets a field of rec; false (rec unchanged) when the field is missing
    // or the text is no value of its type.
    bool SetValue(DBaseRecord& rec, const QString& field, const QString& text) const;
    bool SetValue(DBaseRecord& rec, int field, const QString& text) const;
    // Writes rec; a new record becomes the last row. False with LastError()
    // when the file cannot be written (the table in memory is unchanged).
    bool Post(DBaseRecord& rec);

private:
    struct Memo;
    bool Refuse(const QString& why);
    bool Attach(std::unique_ptr<QIODevice> table,
                const std::function<std::unique_ptr<QIODevice>()>& openMemo);
    bool ParseHeader(const QByteArray& head, qint64 fileSize);
    QString FieldText(const char* rec, int field) const;
    QString MemoText(const char* rec, int field) const;
    const char* RecordPtr(qint64 record) const;
    bool WriteAt(qint64 offset, const QByteArray& bytes);
    bool WriteHeaderUpdate(qint64 count);
    QString IndexKey(int row, const QList<int>& fields) const;
    void IndexRow(int row);

    QString m_path;
    QString m_error;
    bool m_readOnly = false;
    bool m_failWrites = false;
    std::unique_ptr<QIODevice> m_file;
    std::unique_ptr<Memo> m_memo;
    QByteArray m_data; // the whole table file
    QList<DBaseField> m_fields;
    QList<int> m_offsets; // of each field in a record
    uint8_t m_version = 0;
    uint8_t m_languageDriver = 0;
    const TextCodec* m_codec = nullptr;
    qint64 m_headerLength = 0;
    qint64 m_recordLength = 0;
    qint64 m_recordCount = 0;
    QList<qint64> m_rows; // record numbers of the live records
    // Search indexes: folded key of the fields -> rows in ascending order.
    mutable QHash<QString, QHash<QString, QList<int>>> m_indexes;
    mutable QHash<QString, QList<int>> m_indexFields;
};

} // namespace vplat
