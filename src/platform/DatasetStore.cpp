// The stores of the dataset layer: the SQLite file (layout in Dataset.h) and
// the in-memory fake.
#include "platform/DatasetStore.h"

#include "platform/IniFile.h"
#include "platform/Trace.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vplat {
namespace {

constexpr const char* kTable = "DATA";
constexpr const char* kOrderColumn = "_ORDER";
// Written to the header of every file made by WriteDatasetFile. OpenSqliteStore takes this number
// or 0, which is what SQLite leaves in a file whose id was never set.
constexpr int kApplicationId = 0x56434453; // "VCDS"
// OpenSqliteStore takes this number and anything lower, 0 included, and refuses a higher one.
constexpr int kFormatVersion = 1;
// Another program holding the file's write lock longer than this makes a
// write fail instead of freezing the window.
constexpr int kBusyTimeoutMs = 1000;
// Keys the file brings stay within these bounds, so that the distance of
// any two keys fits in 64 bits.
constexpr qint64 kKeyBound = qint64(1) << 61;

// ---------------------------------------------------------------- the fake

class MemoryStore : public DatasetStore {
public:
    bool Begin() override
    {
        // Failures are counted per transaction, since only Begin looks at the counter: after
        // SimulateFailures(2) the next two calls of Begin fail and the third succeeds. The error
        // text stays in place after that success.
        if (m_failures > 0) {
            --m_failures;
            m_error = "simulated write failure";
            return false;
        }
        return true;
    }
    bool Commit() override { return true; }
    void Rollback() override { }
    bool Insert(const Record&, qint64, qint64& rowid) override
    {
        // The first insert gets rowid 1. Deleting does not lower the counter, so a rowid is not
        // given out twice in the life of one store.
        rowid = ++m_lastRowid;
        return true;
    }
    // The fake keeps no records, so there is nothing to look up: an unknown rowid succeeds here,
    // while SqliteStore::Update fails on one.
    bool Update(qint64, const Record&) override { return true; }
    bool SetOrder(qint64, qint64) override { return true; }
    bool Delete(qint64) override { return true; }
    bool DeleteAll() override { return true; }
    QString Error() const override { return m_error; }
    bool InMemory() const override { return true; }
    void SimulateFailures(int n) override { m_failures = n; }

private:
    qint64 m_lastRowid = 0;
    int m_failures = 0;
    QString m_error;
};

// ---------------------------------------------------------------- SQLite helpers

QByteArray Quoted(const QString& identifier)
{
    // Inside a quoted SQL identifier a double quote is written twice: a"b becomes "a""b". Field
    // names can come from a file's column names, so without this a quote in a name would break the
    // statement.
    QByteArray q = identifier.toUtf8();
    q.replace('"', "\"\"");
    return '"' + q + '"';
}

// Reads the error of the latest failed call on this connection, so call it before anything else
// runs on db.
QString SqliteError(sqlite3* db, const char* what)
{
    return QString::fromLatin1(what) + ": " + QString::fromUtf8(sqlite3_errmsg(db)) + " ("
        + QString::number(sqlite3_extended_errcode(db)) + ")";
}

// Owns one prepared statement. Copying is ruled out because both copies would finalize the same
// pointer; finalizing null does nothing, so an unprepared Statement can be destroyed too.
struct Statement {
    sqlite3_stmt* s = nullptr;
    Statement() = default;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement() { sqlite3_finalize(s); }
    // Drops any earlier statement first. On failure s is null again, which SqliteStore::Ready
    // takes as "not prepared yet". The flag tells SQLite that the statement will be kept and
    // reused.
    bool Prepare(sqlite3* db, const QByteArray& sql)
    {
        sqlite3_finalize(s);
        s = nullptr;
        return sqlite3_prepare_v3(db, sql.constData(), static_cast<int>(sql.size()),
                                  SQLITE_PREPARE_PERSISTENT, &s, nullptr)
            == SQLITE_OK;
    }
    // A statement must be reset before parameters can be bound again. Resetting alone keeps the
    // old bindings, so they are cleared as well and no value carries over into the next row.
    void Reset()
    {
        sqlite3_reset(s);
        sqlite3_clear_bindings(s);
    }
};

struct Connection {
    sqlite3* db = nullptr;
    Connection() = default;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    // Closing null does nothing. The v2 call tolerates statements that are still open: the
    // connection then goes away with the last of them.
    ~Connection() { sqlite3_close_v2(db); }
};

// Takes several statements separated by semicolons and throws away any rows they return. The error
// stays on the connection for SqliteError to read.
bool Exec(sqlite3* db, const char* sql)
{
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

bool BindText(sqlite3_stmt* s, int index, const QString& text)
{
    const QByteArray u = text.toUtf8();
    // SQLITE_TRANSIENT makes SQLite copy the bytes during the call. That is needed because u is
    // gone when this function returns, before the statement is stepped.
    return sqlite3_bind_text(s, index, u.constData(), static_cast<int>(u.size()), SQLITE_TRANSIENT)
        == SQLITE_OK;
}

// Binds the fields' values to parameters 1..n; text(slot) and num(slot)
// give a value by the field's slot.
template <typename TextOf, typename NumOf>
bool BindValues(sqlite3_stmt* s, const DatasetLayout& layout, TextOf text, NumOf num)
{
    for (size_t i = 0; i < layout.fields.size(); ++i) {
        // Parameters follow the order of the fields, starting at 1, while slot counts within the
        // texts or within the numbers. A text field and a number field can therefore share a slot
        // number without meaning the same value.
        const int p = static_cast<int>(i) + 1;
        const int slot = layout.slot[i];
        int rc = SQLITE_OK;
        switch (layout.fields[i].type) {
        case FieldType::String:
        case FieldType::Memo:
            if (!BindText(s, p, text(slot)))
                return false;
            // BindText has already been checked, so the test of rc below is skipped.
            continue;
        // kNullNumber marks an absent value in memory and becomes a real NULL in the file;
        // ReadNumber turns it back.
        case FieldType::Integer:
            rc = num(slot) == kNullNumber ? sqlite3_bind_null(s, p) : sqlite3_bind_int64(s, p, num(slot));
            break;
        case FieldType::DateTime:
            if (num(slot) == kNullNumber)
                rc = sqlite3_bind_null(s, p);
            else if (!BindText(s, p, DateTimeText(num(slot), true)))
                return false;
            break;
        }
        if (rc != SQLITE_OK)
            return false;
    }
    return true;
}

// Binds only parameters 1..n. A statement with further parameters, such as the order key or the
// rowid, needs them bound by its caller from n + 1 on.
bool BindRecord(sqlite3_stmt* s, const DatasetLayout& layout, const Record& r)
{
    const auto& t = DatasetRecordAccess::Text(r);
    const auto& n = DatasetRecordAccess::Num(r);
    return BindValues(
        s, layout, [&](int slot) -> const QString& { return t[slot]; }, [&](int slot) { return n[slot]; });
}

// For fields A and B this gives INSERT INTO "DATA"("A","B","_ORDER") VALUES(?1,?2,?3). The order
// key is always the last parameter, n + 1, which both SqliteStore::Insert and WriteDatasetFile
// rely on.
QByteArray InsertSql(const DatasetLayout& layout)
{
    QByteArray cols, params;
    for (size_t i = 0; i < layout.fields.size(); ++i) {
        cols += Quoted(layout.fields[i].name) + ',';
        params += '?' + QByteArray::number(static_cast<int>(i) + 1) + ',';
    }
    const QByteArray key = '?' + QByteArray::number(static_cast<int>(layout.fields.size()) + 1);
    return "INSERT INTO " + Quoted(kTable) + "(" + cols + Quoted(kOrderColumn) + ") VALUES(" + params + key
        + ")";
}

// The counterpart of ParseDeclaredType: a text returned here must be understood there, or a file
// just written could not be opened again.
QByteArray DeclaredType(const FieldDef& f)
{
    switch (f.type) {
    case FieldType::String:
        return "TEXT(" + QByteArray::number(f.size) + ")";
    case FieldType::Memo:
        return "MEMO TEXT";
    case FieldType::Integer:
        return "INTEGER";
    // SQLite gives this declaration numeric affinity, so a text that looks like a plain number
    // would be stored as a number, and ReadNumber accepts dates only as text.
    case FieldType::DateTime:
        return "DATETIME";
    }
    return QByteArray();
}

// The field a column declaration stands for: blanks folded, letter case
// ignored, "TEXT ( 50 )" as good as "TEXT(50)".
bool ParseDeclaredType(const QString& declared, FieldDef& f)
{
    // Traced for "text ( 50 )": upper case gives "TEXT ( 50 )", then the three replacements give
    // "TEXT( 50 )", "TEXT(50 )" and "TEXT(50)".
    QString t = declared.simplified().toUpper();
    t.replace(QLatin1String(" ("), QLatin1String("("));
    t.replace(QLatin1String("( "), QLatin1String("("));
    t.replace(QLatin1String(" )"), QLatin1String(")"));
    if (t == QLatin1String("MEMO TEXT")) {
        f.type = FieldType::Memo;
        return true;
    }
    if (t == QLatin1String("INTEGER")) {
        f.type = FieldType::Integer;
        return true;
    }
    if (t == QLatin1String("DATETIME")) {
        f.type = FieldType::DateTime;
        return true;
    }
    if (t.startsWith(QLatin1String("TEXT(")) && t.endsWith(')')) {
        bool ok = false;
        // "TEXT(50)" has 8 characters, so mid(5, 2) is "50". "TEXT()" leaves an empty text, which
        // is no number and is refused. A bare "TEXT" never gets here and is refused as well.
        const int n = t.mid(5, t.size() - 6).toInt(&ok, 10);
        if (!ok || n < 1 || n > kMaxStringFieldSize)
            return false;
        f.type = FieldType::String;
        f.size = n;
        return true;
    }
    return false;
}

// An error and an empty result both give false, and value is then left as it was.
bool QueryInt(sqlite3* db, const char* sql, qint64& value)
{
    Statement st;
    if (!st.Prepare(db, sql) || sqlite3_step(st.s) != SQLITE_ROW)
        return false;
    value = sqlite3_column_int64(st.s, 0);
    return true;
}

// ---------------------------------------------------------------- the file

class SqliteStore : public DatasetStore {
public:
    // Takes over db and closes it on destruction, so the caller must give up its own handle. The
    // layout must be the one read from this file, since the statements are built from its field
    // names.
    SqliteStore(sqlite3* db, std::shared_ptr<const DatasetLayout> layout) : m_layout(std::move(layout))
    {
        m_conn.db = db;
    }

    bool Begin() override
    {
        // WAL from the first write on, so that reading never touches the file.
        if (!m_wal) {
            // SQLite cannot switch to WAL inside a transaction, so this comes before BEGIN. m_wal
            // is set only on success, so a failed switch is tried again at the next Begin.
            if (!Exec(m_conn.db, "PRAGMA journal_mode=WAL"))
                return Failed("journal mode");
            m_wal = true;
        }
        // IMMEDIATE takes the write lock now. If another program holds it, the wait and the
        // failure happen here, before any row has been changed. Failed returns false, so the right
        // side both records the error and gives the result.
        return Exec(m_conn.db, "BEGIN IMMEDIATE") || Failed("begin");
    }
    bool Commit() override { return Exec(m_conn.db, "COMMIT") || Failed("commit"); }
    void Rollback() override
    {
        // SQLite ends the transaction by itself after some errors, such as a full disk, and
        // autocommit is then on again. ROLLBACK would only fail in that case. m_error is left
        // alone, so the text of the original failure survives.
        if (!sqlite3_get_autocommit(m_conn.db))
            Exec(m_conn.db, "ROLLBACK");
    }

    bool Insert(const Record& values, qint64 orderKey, qint64& rowid) override
    {
        const int n = static_cast<int>(m_layout->fields.size());
        if (!Ready(m_insert, [&] { return InsertSql(*m_layout); }))
            return Failed("prepare insert");
        const bool ok = BindRecord(m_insert.s, *m_layout, values)
            && sqlite3_bind_int64(m_insert.s, n + 1, orderKey) == SQLITE_OK
            && sqlite3_step(m_insert.s) == SQLITE_DONE;
        // The error is recorded before the reset, while the failed call is still the latest one on
        // the connection.
        if (!ok)
            Failed("insert");
        m_insert.Reset();
        // Read before the next insert on this connection replaces it. On failure the caller's
        // rowid stays unchanged.
        if (ok)
            rowid = sqlite3_last_insert_rowid(m_conn.db);
        return ok;
    }

    // Writes all fields of the record but not its order key, which only SetOrder changes. For
    // fields A and B the statement is UPDATE "DATA" SET "A"=?1,"B"=?2 WHERE rowid=?3.
    bool Update(qint64 rowid, const Record& values) override
    {
        const int n = static_cast<int>(m_layout->fields.size());
        if (!Ready(m_update, [&] {
                QByteArray sql = "UPDATE " + Quoted(kTable) + " SET ";
                for (int i = 0; i < n; ++i)
                    sql += (i ? "," : "") + Quoted(m_layout->fields[i].name) + "=?"
                        + QByteArray::number(i + 1);
                return sql + " WHERE rowid=?" + QByteArray::number(n + 1);
            }))
            return Failed("prepare update");
        bool ok = BindValuesAndRow(m_update, values, rowid, n + 1);
        return ok;
    }

    bool SetOrder(qint64 rowid, qint64 orderKey) override
    {
        if (!Ready(m_order, [] {
                return "UPDATE " + Quoted(kTable) + " SET " + Quoted(kOrderColumn) + "=?1 WHERE rowid=?2";
            }))
            return Failed("prepare order");
        const bool ok = sqlite3_bind_int64(m_order.s, 1, orderKey) == SQLITE_OK
            && sqlite3_bind_int64(m_order.s, 2, rowid) == SQLITE_OK && sqlite3_step(m_order.s) == SQLITE_DONE;
        m_order.Reset();
        return ok || Failed("order");
    }

    // A rowid that is not in the file counts as success, since the row is gone either way.
    bool Delete(qint64 rowid) override
    {
        if (!Ready(m_delete, [] { return "DELETE FROM " + Quoted(kTable) + " WHERE rowid=?1"; }))
            return Failed("prepare delete");
        const bool ok = sqlite3_bind_int64(m_delete.s, 1, rowid) == SQLITE_OK
            && sqlite3_step(m_delete.s) == SQLITE_DONE;
        m_delete.Reset();
        return ok || Failed("delete");
    }

    bool DeleteAll() override
    {
        return Exec(m_conn.db, ("DELETE FROM " + Quoted(kTable)).constData()) || Failed("delete all");
    }

    QString Error() const override { return m_error; }
    bool InMemory() const override { return false; }

private:
    // sql is a function rather than a text, so the SQL is put together only when the statement is
    // first needed. Later calls just test the pointer, and a failed prepare is retried on the next
    // call.
    template <typename Sql> bool Ready(Statement& st, Sql sql)
    {
        return st.s || st.Prepare(m_conn.db, sql());
    }

    // An update that finds no row (another program deleted it) fails: the
    // row in memory would otherwise differ from the file for good.
    bool BindValuesAndRow(Statement& st, const Record& values, qint64 rowid, int rowParam)
    {
        // sqlite3_changes below counts rows matched, even if their values stay the same, so
        // writing identical values still gives 1. It speaks of the latest write on the connection
        // and must be read right after this step.
        bool ok = BindRecord(st.s, *m_layout, values)
            && sqlite3_bind_int64(st.s, rowParam, rowid) == SQLITE_OK && sqlite3_step(st.s) == SQLITE_DONE;
        if (!ok)
            Failed("update");
        else if (sqlite3_changes(m_conn.db) != 1)
            ok = Failed("update", "the row is no longer in the file");
        st.Reset();
        return ok;
    }

    // Pass why when SQLite itself reported no error, as its own message would then be misleading.
    // Returns false so that callers can return or combine the result directly.
    bool Failed(const char* what, const char* why = nullptr)
    {
        m_error = why ? QString::fromLatin1(what) + ": " + QString::fromLatin1(why)
                      : SqliteError(m_conn.db, what);
        return false;
    }

    // Statements go before the connection.
    Connection m_conn;
    std::shared_ptr<const DatasetLayout> m_layout;
    // Each is prepared on first use and then kept for the life of the store.
    Statement m_insert, m_update, m_order, m_delete;
    bool m_wal = false;
    QString m_error;
};

// ---------------------------------------------------------------- loading

// The fields of the file's table, from its column declarations.
bool ReadFields(sqlite3* db, FieldList& fields, QString& error)
{
    Statement st;
    if (!st.Prepare(db, "SELECT name FROM sqlite_master WHERE type='table' AND name='DATA' COLLATE NOCASE")) {
        error = SqliteError(db, "not a dataset file");
        return false;
    }
    // type='table' keeps out a view of that name, and NOCASE matches the way SQLite compares table
    // names. SQLITE_DONE means that no such table exists; this is no error to SQLite, so the
    // message is made here.
    const int rc = sqlite3_step(st.s);
    if (rc != SQLITE_ROW) {
        error = rc == SQLITE_DONE ? QString("not a dataset file: no table DATA")
                                  : SqliteError(db, "not a dataset file");
        return false;
    }
    Statement info;
    if (!info.Prepare(db, "PRAGMA table_info(\"DATA\")")) {
        error = SqliteError(db, "table info");
        return false;
    }
    bool order = false;
    // In each row of table_info, column 1 is the name and column 2 the declared type. Fields are
    // collected in the order of the table's columns.
    while (sqlite3_step(info.s) == SQLITE_ROW) {
        const QString name = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(info.s, 1)));
        const QString type = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(info.s, 2)));
        // The order column is noted but is not a field, so it never reaches the layout.
        if (name.compare(QLatin1String(kOrderColumn), Qt::CaseInsensitive) == 0) {
            order = true;
            continue;
        }
        FieldDef f;
        f.name = name;
        if (!ParseDeclaredType(type, f)) {
            // One unknown column refuses the whole file instead of being dropped silently.
            error = "column " + name + " has a type that is not a field type: " + type;
            return false;
        }
        fields.push_back(f);
    }
    if (!order) {
        error = "not a dataset file: no order column";
        return false;
    }
    return CheckFieldList(fields, error);
}

// A stored number or date made to fit its field (see "Values read" in
// Dataset.h).
qint64 ReadNumber(sqlite3_stmt* s, int col, const FieldDef& f, int& misfits)
{
    // Ask for the type first: reading a column as another type may convert it, and its type is
    // then no longer defined.
    const int type = sqlite3_column_type(s, col);
    if (type == SQLITE_NULL)
        return kNullNumber;
    if (f.type == FieldType::Integer) {
        if (type == SQLITE_INTEGER) {
            // SQLite integers have 64 bits but the field takes 32. A stored 3000000000 therefore
            // counts as a misfit and reads as null, as does a real number or a text.
            const qint64 v = sqlite3_column_int64(s, col);
            if (v >= std::numeric_limits<qint32>::min() && v <= std::numeric_limits<qint32>::max())
                return v;
        }
        ++misfits;
        return kNullNumber;
    }
    qint64 naive = 0;
    if (type == SQLITE_TEXT) {
        // The text is fetched before its length, so that the length is that of the UTF-8 form.
        const char* p = reinterpret_cast<const char*>(sqlite3_column_text(s, col));
        const QString t = QString::fromUtf8(p, sqlite3_column_bytes(s, col)).trimmed();
        if (ParseDateTimeText(t, naive))
            return naive;
    }
    // Only the value in memory becomes null. The file keeps what it has until the row is updated,
    // as Update writes every field.
    ++misfits;
    return kNullNumber;
}

// The texts of one column as read, back to back, made into strings once
// every row is read: one column's strings then lie together in memory, and
// a scan of a column (the caller-number lookup) reads memory in order.
struct StagedColumn {
    QByteArray bytes;
    // ends[i] is where the text of row i stops in bytes; it starts where the previous one stopped.
    // The texts "ab", "" and "c" give the bytes "abc" and the ends 2, 2, 3.
    std::vector<qsizetype> ends;

    void Add(sqlite3_stmt* s, int col)
    {
        if (sqlite3_column_type(s, col) != SQLITE_NULL)
            bytes.append(reinterpret_cast<const char*>(sqlite3_column_text(s, col)),
                         sqlite3_column_bytes(s, col));
        // Also done for NULL, so that the index stays equal to the row's slot. NULL and empty text
        // are alike from here on.
        ends.push_back(bytes.size());
    }

    // Call once, after the last Add; out must already have an element for every row. Rows with
    // empty text keep the string that is there.
    void MoveInto(std::vector<QString>& out, const FieldDef& f, int& misfits)
    {
        qsizetype start = 0;
        for (size_t i = 0; i < ends.size(); ++i) {
            if (ends[i] > start) {
                out[i] = QString::fromUtf8(bytes.constData() + start, ends[i] - start);
                // The limit counts QString's UTF-16 units, not bytes. Memo texts have no limit
                // here.
                if (f.type == FieldType::String && out[i].size() > f.size) {
                    out[i] = CutToWidth(out[i], f.size);
                    ++misfits;
                }
            }
            start = ends[i];
        }
        // Fresh objects give the memory back at once, so staged and final texts overlap for one
        // column at a time instead of for the whole table.
        bytes = QByteArray();
        ends = std::vector<qsizetype>();
    }
};

bool LoadRows(sqlite3* db, const DatasetLayout& layout, DatasetRows& rows, bool& orderStale, QString& error)
{
    // Result columns are 0 for the rowid, 1 for the order key and 2 onwards for the fields.
    // Sorting by rowid as well gives rows with equal keys a fixed order.
    QByteArray sql = "SELECT rowid," + Quoted(kOrderColumn);
    for (const FieldDef& f : layout.fields)
        sql += ',' + Quoted(f.name);
    sql += " FROM " + Quoted(kTable) + " ORDER BY " + Quoted(kOrderColumn) + ",rowid";
    Statement st;
    if (!st.Prepare(db, sql)) {
        error = SqliteError(db, "read rows");
        return false;
    }
    rows.Reset(layout);
    orderStale = false;
    int misfits = 0;
    qint64 lastKey = 0;
    std::vector<StagedColumn> staged(layout.textCount);
    int rc;
    while ((rc = sqlite3_step(st.s)) == SQLITE_ROW) {
        const int slot = rows.AddSlot();
        rows.rowid[slot] = sqlite3_column_int64(st.s, 0);
        // Checked separately because a NULL or a text without digits would read as key 0 and look
        // valid.
        const bool keyed = sqlite3_column_type(st.s, 1) == SQLITE_INTEGER;
        // Rows arrive sorted, so a key not above the last one is mostly a duplicate: keys 10, 10,
        // 20 make the order stale. The rows still keep the sequence in which they were read.
        const qint64 key = sqlite3_column_int64(st.s, 1);
        if (!keyed || key < -kKeyBound || key > kKeyBound || (slot > 0 && key <= lastKey))
            orderStale = true;
        rows.orderKey[slot] = key;
        lastKey = key;
        for (size_t i = 0; i < layout.fields.size(); ++i) {
            const int col = static_cast<int>(i) + 2;
            const int vs = layout.slot[i];
            if (layout.IsText(static_cast<int>(i)))
                staged[vs].Add(st.s, col);
            else
                rows.num[vs][slot] = ReadNumber(st.s, col, layout.fields[i], misfits);
        }
        rows.order.push_back(slot);
    }
    // The loop also ends on an error, such as a damaged page. The load then fails as a whole,
    // though rows already holds what was read so far.
    if (rc != SQLITE_DONE) {
        error = SqliteError(db, "read rows");
        return false;
    }
    for (size_t i = 0; i < layout.fields.size(); ++i)
        if (layout.IsText(static_cast<int>(i)))
            staged[layout.slot[i]].MoveInto(rows.text[layout.slot[i]], layout.fields[i], misfits);
    // Slots were handed out in display order, so the slot number gives the new key. Keys are
    // centred on zero: five rows get -2, -1, 0, 1 and 2 times kOrderStep, which leaves room at
    // both ends and in between.
    if (orderStale) {
        // Fresh keys in memory; the file gets them with the next insert.
        for (int i = 0; i < rows.SlotCount(); ++i)
            rows.orderKey[i] = (qint64(i) - rows.SlotCount() / 2) * kOrderStep;
    }
    if (misfits > 0)
        Trace("Dataset: " + std::to_string(misfits) + " stored values did not fit their fields");
    return true;
}

} // namespace

std::unique_ptr<DatasetStore> MakeMemoryStore()
{
    return std::make_unique<MemoryStore>();
}

// Checks go from cheap to costly: file kind, header numbers, fields, then rows. A null required
// accepts any valid field list. Only a null result means failure; layout and rows may already have
// been changed by then.
std::unique_ptr<DatasetStore> OpenSqliteStore(const QString& path,
                                              const std::shared_ptr<const DatasetLayout>& required,
                                              std::shared_ptr<const DatasetLayout>& layout, DatasetRows& rows,
                                              bool& orderStale, QString& error)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat st;
    // A FIFO or a device would block or mislead the reader.
    if (::stat(native.constData(), &st) != 0 || !S_ISREG(st.st_mode)) {
        error = "no dataset file at " + path;
        return nullptr;
    }
    // Closes the file on every early return below.
    Connection conn;
    // Without the CREATE flag, a file that vanishes after the check above gives an error instead
    // of a new empty database. Opening does not yet show whether the content is a database; the
    // first query does.
    if (sqlite3_open_v2(native.constData(), &conn.db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_EXRESCODE, nullptr)
        != SQLITE_OK) {
        // SQLite usually hands back a connection even when opening fails, to carry the error; it
        // is null only when memory ran out.
        error = conn.db ? SqliteError(conn.db, "open") : QString("open: out of memory");
        return nullptr;
    }
    sqlite3* db = conn.db;
    // Set before the first query, so that reading waits for a lock too.
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    // The file comes from outside: no schema trickery, no functions run by
    // its triggers or views.
    sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);

    qint64 appId = 0, version = 0;
    if (!QueryInt(db, "PRAGMA application_id", appId) || !QueryInt(db, "PRAGMA user_version", version)) {
        error = SqliteError(db, "not a dataset file");
        return nullptr;
    }
    if ((appId != 0 && appId != kApplicationId) || version > kFormatVersion) {
        error = "not a dataset file of this program (application id " + QString::number(appId) + ", version "
            + QString::number(version) + ")";
        return nullptr;
    }
    FieldList fields;
    if (!ReadFields(db, fields, error))
        return nullptr;
    // Compared before layout and rows are touched, so a mismatch leaves the caller's data as it
    // was.
    if (required && !SameFields(fields, required->fields)) {
        error = "the file's fields differ from the table's";
        return nullptr;
    }
    layout = MakeLayout(fields);
    if (!LoadRows(db, *layout, rows, orderStale, error))
        return nullptr;
    // Commits survive a killed program; only a power loss may cost the last ones.
    Exec(db, "PRAGMA synchronous=NORMAL");
    // The store owns the connection from here on. Without this line, conn would close it on
    // return, under the store.
    conn.db = nullptr;
    return std::make_unique<SqliteStore>(db, layout);
}

bool WriteDatasetFile(const QString& path, const DatasetLayout& layout, const DatasetRows& rows,
                      QString& error)
{
    // Built in memory and written by atomic replace: a failure leaves the old
    // file, a reader never sees half a file.
    Connection conn;
    if (sqlite3_open_v2(":memory:", &conn.db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_EXRESCODE, nullptr)
        != SQLITE_OK) {
        error = "open: out of memory";
        return false;
    }
    sqlite3* db = conn.db;
    QByteArray create = "CREATE TABLE " + Quoted(kTable) + " (";
    for (const FieldDef& f : layout.fields)
        create += Quoted(f.name) + ' ' + DeclaredType(f) + ", ";
    create += Quoted(kOrderColumn) + " INTEGER NOT NULL)";
    const QByteArray pragmas = "PRAGMA application_id=" + QByteArray::number(kApplicationId)
        + "; PRAGMA user_version=" + QByteArray::number(kFormatVersion) + ";";
    if (!Exec(db, pragmas.constData()) || !Exec(db, create.constData()) || !Exec(db, "BEGIN")) {
        error = SqliteError(db, "create");
        return false;
    }
    Statement ins;
    if (!ins.Prepare(db, InsertSql(layout))) {
        error = SqliteError(db, "prepare insert");
        return false;
    }
    const int n = static_cast<int>(layout.fields.size());
    // Keys are 1, 2, 3 and so on times kOrderStep, leaving gaps for later inserts between rows.
    qint64 key = 0;
    // Only slots listed in rows.order are written, in that sequence. The new file numbers its rows
    // itself, so the values in rows.rowid do not apply to it.
    for (int slot : rows.order) {
        key += kOrderStep;
        const bool ok = BindValues(
                            ins.s, layout, [&](int vs) -> const QString& { return rows.text[vs][slot]; },
                            [&](int vs) { return rows.num[vs][slot]; })
            && sqlite3_bind_int64(ins.s, n + 1, key) == SQLITE_OK && sqlite3_step(ins.s) == SQLITE_DONE;
        if (!ok) {
            error = SqliteError(db, "insert");
            return false;
        }
        ins.Reset();
    }
    if (!Exec(db, "COMMIT")) {
        error = SqliteError(db, "commit");
        return false;
    }
    sqlite3_int64 size = 0;
    // Taken after COMMIT so that the image holds every row. With flags 0 SQLite returns a separate
    // copy, which has to be freed here.
    unsigned char* image = sqlite3_serialize(db, "main", &size, 0);
    if (!image) {
        error = "serialize: out of memory";
        return false;
    }
    // Copies the image, so SQLite's buffer can be released before writing.
    const QByteArray bytes(reinterpret_cast<const char*>(image), static_cast<qsizetype>(size));
    sqlite3_free(image);
    // Mode 0600 lets only the file's owner read and write it.
    if (!WriteFileAtomically(path, bytes, 0600)) {
        error = "cannot write " + path;
        return false;
    }
    // A journal left by an earlier program beside the replaced file belongs
    // to the old file: SQLite would replay it into the new one.
    const QString written = QFileInfo(path).canonicalFilePath();
    // SQLite names these files after the real file, so links in path are resolved first; that
    // needs an existing file and so comes after the write. A file that is not there makes unlink
    // fail, which is ignored.
    for (const char* suffix : {"-wal", "-shm", "-journal"})
        ::unlink(QFile::encodeName(written + suffix).constData());
    return true;
}

} // namespace vplat
