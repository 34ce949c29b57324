/*
 * Holds a table's rows in memory by column and puts each change through a store transaction before
 * memory follows. A row lives in a numbered slot: rows.order lists the slots in table order,
 * sorted by order key, and slotOf leads from a bookmark to its slot. Writers check their input,
 * commit to the store, then update columns, indexes and cursor, and emit their signal last, so a
 * failed transaction leaves the rows as they were. The cursor, the searches and the random access
 * read either rows.order or, under a filter, the shorter list of shown slots. A file's key stays
 * in gOpenFiles from a successful open until Close.
 */
#include "platform/Dataset.h"

#include "platform/DatasetStore.h"
#include "platform/Trace.h"

#include <QFileInfo>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <set>
#include <unordered_map>
#include <unordered_set>

namespace vplat {
namespace {

// Bookmarks are unique in the process, so a stale one never names a row of
// another table or a row inserted after its own was deleted.
std::atomic<Bookmark> gNextBookmark{1};

// The files open in some Dataset of the process (canonical paths): two
// tables on one file would each miss the other's rows.
std::mutex gOpenMutex;
std::set<QString> gOpenFiles;

// Two spellings of one path, through links or "..", must give one key, or the open-file check
// would miss the match.
QString FileKey(const QString& path)
{
    const QFileInfo fi(path);
    const QString canon = fi.canonicalFilePath();
    if (!canon.isEmpty())
        return canon;
    // A file that does not exist yet has no canonical path, so its directory is resolved instead
    // and the name appended. The key then matches the one the file gets once it exists as a plain
    // file there.
    const QString dir = QFileInfo(fi.absolutePath()).canonicalFilePath();
    return (dir.isEmpty() ? fi.absolutePath() : dir) + "/" + fi.fileName();
}

bool IsOpenFile(const QString& key)
{
    std::lock_guard<std::mutex> g(gOpenMutex);
    return gOpenFiles.count(key) != 0;
}

bool RegisterOpenFile(const QString& key)
{
    std::lock_guard<std::mutex> g(gOpenMutex);
    return gOpenFiles.insert(key).second;
}

void UnregisterOpenFile(const QString& key)
{
    std::lock_guard<std::mutex> g(gOpenMutex);
    gOpenFiles.erase(key);
}

// The pointer test is a shortcut for records made by this very table; a record of another table
// passes too when its fields are the same. A null layout matches nothing, not even another null.
bool SameLayout(const DatasetLayout* a, const DatasetLayout* b)
{
    return a && b && (a == b || SameFields(a->fields, b->fields));
}

} // namespace

// ---------------------------------------------------------------- dataset state

struct Dataset::Impl {
    std::shared_ptr<const DatasetLayout> layout; // null while closed
    std::unique_ptr<DatasetStore> store;
    QString fileName;
    QString fileKey; // registered in gOpenFiles
    // A row keeps its slot for as long as it exists, so inserting or deleting elsewhere shifts
    // entries of rows.order but moves no column data.
    DatasetRows rows;
    bool orderStale = false; // the file's order keys lag behind memory's
    // Holds live rows only: a bookmark missing here is how a deleted row, or one of an earlier
    // opening, is recognised.
    std::unordered_map<Bookmark, int> slotOf;
    // Slots of deleted rows, which InsertBefore reuses before it grows the columns.
    std::vector<int> freeSlots;

    Predicate filter;
    std::vector<int> shown;   // slots the filter lets through, in order (while filtered)
    std::vector<char> passes; // per slot (while filtered)

    // A bookmark rather than an index, so inserts and deletes of other rows need no adjustment
    // here.
    Bookmark current = kNoBookmark;
    bool eof = true;
    bool bof = true;
    // Mutable because Fail is const. A later success does not clear it, so it tells about the last
    // failure, not the last call.
    mutable QString error;

    // Without a filter this is rows.order itself and the member shown goes unused, so an
    // unfiltered table keeps no second list.
    const std::vector<int>& Shown() const { return filter ? shown : rows.order; }

    int SlotOf(Bookmark b) const
    {
        if (b == kNoBookmark)
            return -1;
        auto it = slotOf.find(b);
        return it == slotOf.end() ? -1 : it->second;
    }

    // Index of slot s in v (slots in key order), or where it would go.
    int LowerBound(const std::vector<int>& v, qint64 key) const
    {
        // The binary search needs v sorted by order key; whatever changes rows.order or shown has
        // to keep them so.
        auto it = std::lower_bound(v.begin(), v.end(), key,
                                   [this](int slot, qint64 k) { return rows.orderKey[slot] < k; });
        return static_cast<int>(it - v.begin());
    }

    // Needs distinct order keys: among equal ones LowerBound stops at the first, and the slot
    // comparison would then give -1 for the others.
    int PositionIn(const std::vector<int>& v, int slot) const
    {
        const int i = LowerBound(v, rows.orderKey[slot]);
        return (i < static_cast<int>(v.size()) && v[i] == slot) ? i : -1;
    }

    bool IsShown(int slot) const { return !filter || passes[slot]; }

    bool OpenFile(const QString& path, const FieldList* required);

    // Returns false in every case, so that a failing bool function can record its error and return
    // in one statement.
    bool Fail(const QString& what) const
    {
        error = what;
        Trace("Dataset: " + (fileName.isEmpty() ? std::string("(memory)") : fileName.toStdString()) + ": "
              + what.toStdString());
        return false;
    }
};

Dataset::Dataset(QObject* parent) : QObject(parent), d(std::make_unique<Impl>())
{ }

Dataset::~Dataset()
{
    // No notifications from a dying table.
    blockSignals(true);
    // Also takes the file out of gOpenFiles; an entry left behind would refuse the file to other
    // tables for the rest of the process.
    Close();
}

// ---------------------------------------------------------------- open and close

namespace {
// Sets layout only when the field list passes the check; otherwise error holds the reason.
bool CheckedLayout(const FieldList& fields, std::shared_ptr<const DatasetLayout>& layout, QString& error)
{
    if (!CheckFieldList(fields, error))
        return false;
    layout = MakeLayout(fields);
    return true;
}
} // namespace

bool Dataset::CreateDataSet(const QString& path, const FieldList& fields)
{
    // The table open until now is closed even when a check below fails. Closing first also drops
    // its own entry in gOpenFiles, so a table can recreate the file it had open.
    Close();
    std::shared_ptr<const DatasetLayout> layout;
    QString err;
    if (!CheckedLayout(fields, layout, err))
        return d->Fail(err);
    if (path.isEmpty())
        return d->Fail("no file name");
    if (IsOpenFile(FileKey(path)))
        return d->Fail("the file is open in another table: " + path);
    DatasetRows none;
    none.Reset(*layout);
    if (!WriteDatasetFile(path, *layout, none, err))
        return d->Fail(err);
    // Reading the new file back through Open leaves one place that registers files, gives out
    // bookmarks and emits DataReset for a file.
    return Open(path, fields);
}

// Expects a closed table; both Open functions call Close first. Everything is read into locals and
// moved into the members after the store has opened, so a failure leaves the table closed.
bool Dataset::Impl::OpenFile(const QString& path, const FieldList* required)
{
    Impl& d = *this;
    if (path.isEmpty())
        return d.Fail("no file name");
    const QString key = FileKey(path);
    if (IsOpenFile(key))
        return d.Fail("the file is open in another table: " + path);
    // Stays null when the caller accepts whatever fields the file has.
    std::shared_ptr<const DatasetLayout> want;
    if (required) {
        QString err;
        if (!CheckedLayout(*required, want, err))
            return d.Fail(err);
    }
    std::shared_ptr<const DatasetLayout> layout;
    DatasetRows rows;
    bool orderStale = false;
    QString err;
    std::unique_ptr<DatasetStore> store = OpenSqliteStore(path, want, layout, rows, orderStale, err);
    if (!store) {
        // Set just for the trace line in Fail, which would otherwise say "(memory)", and cleared
        // again because the table remains closed.
        d.fileName = path;
        d.Fail(err);
        d.fileName.clear();
        return false;
    }
    RegisterOpenFile(key);
    // The caller's own field list is preferred, so Fields() gives the names in the letter case the
    // caller used, even where the file's differs.
    d.layout = want ? want : layout;
    d.store = std::move(store);
    d.fileName = path;
    // Kept rather than computed again in Close: the path could resolve differently by then, and
    // the entry in gOpenFiles would not be found.
    d.fileKey = key;
    d.rows = std::move(rows);
    d.orderStale = orderStale;
    d.slotOf.reserve(d.rows.order.size());
    // Bookmarks are handed out anew at each opening, so those from an earlier opening of the same
    // file no longer resolve.
    for (int s : d.rows.order) {
        const Bookmark b = gNextBookmark.fetch_add(1);
        d.rows.bookmark[s] = b;
        d.slotOf.emplace(b, s);
    }
    return true;
}

bool Dataset::Open(const QString& path)
{
    Close();
    if (!d->OpenFile(path, nullptr))
        return false;
    // The cursor is placed before the signal, so a handler of DataReset already finds it in
    // position.
    First();
    emit DataReset();
    return true;
}

bool Dataset::Open(const QString& path, const FieldList& required)
{
    Close();
    if (!d->OpenFile(path, &required))
        return false;
    First();
    emit DataReset();
    return true;
}

bool Dataset::OpenOrCreate(const QString& path, const FieldList& fields)
{
    // QFileInfo::exists is false for a link whose target is missing, hence the extra test: such a
    // link goes to Open instead of being replaced by a new file. An empty path goes there too and
    // fails with "no file name".
    if (!path.isEmpty() && !QFileInfo::exists(path) && !QFileInfo(path).isSymLink())
        return CreateDataSet(path, fields);
    return Open(path, fields);
}

bool Dataset::CreateInMemory(const FieldList& fields)
{
    Close();
    std::shared_ptr<const DatasetLayout> layout;
    QString err;
    if (!CheckedLayout(fields, layout, err))
        return d->Fail(err);
    d->layout = layout;
    // No file key is set, so the table takes no part in the open-file check and Close has nothing
    // to unregister.
    d->store = MakeMemoryStore();
    d->rows.Reset(*layout);
    First();
    emit DataReset();
    return true;
}

void Dataset::Close()
{
    // The layout marks a table as open. A second Close returns here and emits nothing.
    if (!d->layout)
        return;
    // The store lets go of the file before the key is removed, so no other Dataset finds the file
    // free while this one still holds it.
    d->store.reset();
    if (!d->fileKey.isEmpty())
        UnregisterOpenFile(d->fileKey);
    d->layout.reset();
    d->fileName.clear();
    d->fileKey.clear();
    d->rows = DatasetRows();
    d->orderStale = false;
    d->slotOf.clear();
    d->freeSlots.clear();
    d->shown.clear();
    d->passes.clear();
    d->current = kNoBookmark;
    d->eof = d->bof = true;
    emit DataReset();
}

bool Dataset::IsOpen() const
{
    return d->layout != nullptr;
}

bool Dataset::IsInMemory() const
{
    return d->store && d->store->InMemory();
}

QString Dataset::FileName() const
{
    return d->fileName;
}

const FieldList& Dataset::Fields() const
{
    // The reference points into the current layout; do not keep it past Close or another opening.
    return d->layout ? d->layout->fields : NoFields();
}

int Dataset::FieldIndex(const QString& name) const
{
    return d->layout ? d->layout->Index(name) : -1;
}

QString Dataset::LastError() const
{
    return d->error;
}

bool Dataset::SaveToFile(const QString& path) const
{
    if (!d->layout)
        return d->Fail("no table open");
    if (path.isEmpty())
        return d->Fail("no file name");
    const QString key = FileKey(path);
    // An in-memory table has an empty key and goes on to write the file.
    if (!d->fileKey.isEmpty() && key == d->fileKey)
        return true; // every change is in it already
    if (IsOpenFile(key))
        return d->Fail("the file is open in another table: " + path);
    QString err;
    if (!WriteDatasetFile(path, *d->layout, d->rows, err))
        return d->Fail(err);
    return true;
}

void Dataset::SimulateWriteFailures(int n)
{
    if (d->store)
        d->store->SimulateFailures(n);
}

// ---------------------------------------------------------------- cursor

int Dataset::RecordCount() const
{
    return static_cast<int>(d->Shown().size());
}

int Dataset::TotalCount() const
{
    return static_cast<int>(d->rows.order.size());
}

// bof is set although a row is current, and eof only when nothing is shown, so a walk of First,
// then Next until Eof, handles an empty table without a special case.
void Dataset::First()
{
    const auto& v = d->Shown();
    d->current = v.empty() ? kNoBookmark : d->rows.bookmark[v.front()];
    d->bof = true;
    d->eof = v.empty();
}

void Dataset::Last()
{
    const auto& v = d->Shown();
    d->current = v.empty() ? kNoBookmark : d->rows.bookmark[v.back()];
    d->eof = true;
    d->bof = v.empty();
}

void Dataset::Next()
{
    const auto& v = d->Shown();
    const int slot = d->SlotOf(d->current);
    const int i = slot < 0 ? -1 : d->PositionIn(v, slot);
    // On the last row the cursor stays where it is and only eof changes. With three rows, First
    // and two calls of Next reach the third row; the next call sets eof and the third row is still
    // current. Having no current row ends the same way.
    if (i < 0 || i + 1 >= static_cast<int>(v.size())) {
        d->eof = true;
        return;
    }
    d->current = d->rows.bookmark[v[i + 1]];
    d->eof = d->bof = false;
}

void Dataset::Prior()
{
    const auto& v = d->Shown();
    const int slot = d->SlotOf(d->current);
    const int i = slot < 0 ? -1 : d->PositionIn(v, slot);
    // Covers both the first row (0) and no current row (-1).
    if (i <= 0) {
        d->bof = true;
        return;
    }
    d->current = d->rows.bookmark[v[i - 1]];
    d->eof = d->bof = false;
}

bool Dataset::Eof() const
{
    // Post can hide the last shown row and leave no current one without touching the flags; the
    // bookmark test ends a walk in that case too.
    return d->eof || d->current == kNoBookmark;
}

bool Dataset::Bof() const
{
    return d->bof || d->current == kNoBookmark;
}

Bookmark Dataset::GetBookmark() const
{
    return d->current;
}

bool Dataset::GotoBookmark(Bookmark bookmark)
{
    const int slot = d->SlotOf(bookmark);
    if (slot < 0 || !d->IsShown(slot))
        return false;
    d->current = bookmark;
    d->eof = d->bof = false;
    return true;
}

bool Dataset::BookmarkValid(Bookmark bookmark) const
{
    return d->SlotOf(bookmark) >= 0;
}

int Dataset::RecNo() const
{
    return IndexOf(d->current);
}

RowView Dataset::Current() const
{
    return Row(d->current);
}

FieldValue Dataset::FieldByName(const QString& name) const
{
    const RowView r = Current();
    if (!r.IsValid())
        return FieldValue();
    const int i = FieldIndex(name);
    // The trace helps to find a misspelt name; Field(-1) then returns an invalid value, which
    // reads as empty.
    if (i < 0)
        Trace("Dataset: no field " + name.toStdString());
    return r.Field(i);
}

Bookmark Dataset::BookmarkAt(int index) const
{
    const auto& v = d->Shown();
    if (index < 0 || index >= static_cast<int>(v.size()))
        return kNoBookmark;
    return d->rows.bookmark[v[index]];
}

int Dataset::IndexOf(Bookmark bookmark) const
{
    const int slot = d->SlotOf(bookmark);
    if (slot < 0 || !d->IsShown(slot))
        return -1;
    // Found by binary search on the order key, not by a scan of the shown rows.
    return d->PositionIn(d->Shown(), slot);
}

RowView Dataset::Row(Bookmark bookmark) const
{
    return RowInSlot(d->SlotOf(bookmark));
}

std::vector<Bookmark> Dataset::Bookmarks() const
{
    std::vector<Bookmark> out;
    out.reserve(d->Shown().size());
    for (int s : d->Shown())
        out.push_back(d->rows.bookmark[s]);
    return out;
}

std::vector<Bookmark> Dataset::AllBookmarks() const
{
    std::vector<Bookmark> out;
    out.reserve(d->rows.order.size());
    for (int s : d->rows.order)
        out.push_back(d->rows.bookmark[s]);
    return out;
}

bool Dataset::Precedes(Bookmark a, Bookmark b) const
{
    const int sa = d->SlotOf(a), sb = d->SlotOf(b);
    // Order keys rise in table order, so two lookups settle it without finding either position,
    // and hidden rows compare like shown ones.
    return sa >= 0 && sb >= 0 && d->rows.orderKey[sa] < d->rows.orderKey[sb];
}

// ---------------------------------------------------------------- filter and search

void Dataset::SetFilter(Predicate predicate)
{
    d->filter = std::move(predicate);
    d->shown.clear();
    // Sized by slots, free ones included, because it is indexed by slot and not by position.
    d->passes.assign(d->rows.SlotCount(), 0);
    if (d->filter) {
        d->shown.reserve(d->rows.order.size());
        // One view serves the whole scan: its column pointers are the same for every row, so only
        // the slot number changes. In an empty table the loop does not run and the view is not
        // used.
        RowView r = RowInSlot(0);
        for (int s : d->rows.order) {
            r.m_slot = s;
            if (d->filter(r)) {
                d->passes[s] = 1;
                // Walking rows.order leaves shown sorted by order key, as LowerBound requires.
                d->shown.push_back(s);
            }
        }
    }
    First();
    emit FilterChanged();
}

void Dataset::ClearFilter()
{
    SetFilter(Predicate());
}

bool Dataset::IsFiltered() const
{
    return static_cast<bool>(d->filter);
}

bool Dataset::PassesFilter(Bookmark bookmark) const
{
    const int slot = d->SlotOf(bookmark);
    return slot >= 0 && d->IsShown(slot);
}

bool Dataset::Locate(const QString& fieldNames, const QStringList& values, bool caseInsensitive)
{
    if (!d->layout)
        return false;
    // Empty parts are dropped before the counts are compared: "A;;B" is two names and needs two
    // values.
    const QStringList names = fieldNames.split(';', Qt::SkipEmptyParts);
    if (names.isEmpty() || names.size() != values.size())
        return false;
    std::vector<int> fields;
    for (const QString& n : names) {
        const int i = d->layout->Index(n.trimmed());
        if (i < 0) {
            Trace("Dataset: no field " + n.toStdString() + " to locate on");
            return false;
        }
        fields.push_back(i);
    }
    const Qt::CaseSensitivity cs = caseInsensitive ? Qt::CaseInsensitive : Qt::CaseSensitive;
    for (int s : d->Shown()) {
        const RowView r = RowInSlot(s);
        bool all = true;
        for (size_t k = 0; k < fields.size() && all; ++k) {
            const int f = fields[k];
            // Text is compared in place; numbers and dates are first turned into text, so the
            // value "42" finds an integer 42.
            if (d->layout->IsText(f))
                all = r.Text(f).compare(values[static_cast<int>(k)], cs) == 0;
            else
                all = r.Field(f).AsString().compare(values[static_cast<int>(k)], cs) == 0;
        }
        if (all) {
            d->current = d->rows.bookmark[s];
            d->eof = d->bof = false;
            return true;
        }
    }
    return false;
}

Bookmark Dataset::Find(const Predicate& predicate) const
{
    // Calling an empty std::function would throw.
    if (!predicate)
        return kNoBookmark;
    RowView r = RowInSlot(0);
    for (int s : d->rows.order) {
        r.m_slot = s;
        if (predicate(r))
            return d->rows.bookmark[s];
    }
    return kNoBookmark;
}

// ---------------------------------------------------------------- writing

Record Dataset::NewRecord() const
{
    Record r;
    if (!d->layout)
        return r;
    // The record shares ownership of the layout, so it stays usable after the table closes.
    r.m_layout = d->layout;
    r.m_text.assign(d->layout->textCount, QString());
    r.m_num.assign(d->layout->numCount, kNullNumber);
    return r;
}

Record Dataset::RecordAt(Bookmark bookmark) const
{
    const int slot = d->SlotOf(bookmark);
    if (slot < 0)
        return Record();
    Record r = NewRecord();
    // A record numbers its text and number values as the table numbers its columns, so they copy
    // across index by index.
    for (int t = 0; t < d->layout->textCount; ++t)
        r.m_text[t] = d->rows.text[t][slot];
    for (int n = 0; n < d->layout->numCount; ++n)
        r.m_num[n] = d->rows.num[n][slot];
    return r;
}

Bookmark Dataset::Insert(const Record& values)
{
    const int slot = d->SlotOf(d->current);
    // Without a current row the new one goes before the first row of the whole table, even if the
    // filter hides that row; in an empty table this is the same as appending.
    if (slot < 0)
        return InsertBefore(d->rows.order.empty() ? kNoBookmark : d->rows.bookmark[d->rows.order.front()],
                            values);
    return InsertBefore(d->current, values);
}

Bookmark Dataset::Append(const Record& values)
{
    return InsertBefore(kNoBookmark, values);
}

// Inserts before the row `before`, or at the end for kNoBookmark.
Bookmark Dataset::InsertBefore(Bookmark before, const Record& values)
{
    Impl& m = *d;
    if (!m.layout) {
        m.Fail("no table open");
        return kNoBookmark;
    }
    // A record's values are stored by column index, so one with other fields would land in the
    // wrong columns or beyond them.
    if (!SameLayout(values.m_layout.get(), m.layout.get())) {
        m.Fail("the record belongs to another table");
        return kNoBookmark;
    }
    auto& order = m.rows.order;
    const int n = static_cast<int>(order.size());
    int pos = n;
    if (before != kNoBookmark) {
        const int bs = m.SlotOf(before);
        if (bs < 0) {
            m.Fail("the row to insert before no longer exists");
            return kNoBookmark;
        }
        pos = m.PositionIn(order, bs);
    }

    // The new key between the neighbours' keys; when they leave no room
    // every row gets a fresh key (rare: 32 inserts at one spot in a row).
    const qint64 lo = pos > 0 ? m.rows.orderKey[order[pos - 1]] : 0;
    // The 0 used for a missing neighbour is never taken as a key: the branches below use lo only
    // when a row stands before, and hi only when one follows.
    const qint64 hi = pos < n ? m.rows.orderKey[order[pos]] : 0;
    qint64 key = 0;
    bool renumber = false;
    if (n == 0) {
        key = 0;
    } else if (pos == 0) {
        // Half the range is the limit, which keeps new keys away from the end of qint64. The key
        // worked out on the next line is replaced by a fresh one when this is true.
        renumber = hi < std::numeric_limits<qint64>::min() / 2;
        key = hi - kOrderStep;
    } else if (pos == n) {
        renumber = lo > std::numeric_limits<qint64>::max() / 2;
        key = lo + kOrderStep;
    } else if (hi - lo >= 2) {
        // A gap of at least 2 leaves a whole number strictly between. Between 100 and 108 the new
        // key is 104; inserting again before 108 gives 106, then 107, and then the gap is 1 and
        // the table is renumbered.
        key = lo + (hi - lo) / 2;
    } else {
        renumber = true;
    }

    // The keys are worked out aside, and orderKey takes them after the commit, so a failed write
    // leaves the old order intact.
    std::vector<qint64> fresh;
    if (renumber) {
        // Keys centred on 0 with the full step: far from either end.
        fresh.resize(n + 1);
        // With n = 3 and pos = 1 the keys are -2, -1, 0 and 1 steps. The new row takes -1, and the
        // old rows take -2, 0 and 1, passing over the index at pos.
        for (int i = 0; i <= n; ++i)
            fresh[i] = (qint64(i) - (n + 1) / 2) * kOrderStep;
        key = fresh[pos];
    }

    qint64 rowid = 0;
    bool ok = m.store->Begin();
    // With stale keys in the file, the new row's key would be out of line with its neighbours'
    // there, so all keys are written in the same transaction.
    if (ok && (renumber || m.orderStale)) {
        for (int i = 0; i < n && ok; ++i) {
            const int s = order[i];
            const qint64 k = renumber ? fresh[i < pos ? i : i + 1] : m.rows.orderKey[s];
            ok = m.store->SetOrder(m.rows.rowid[s], k);
        }
    }
    ok = ok && m.store->Insert(values, key, rowid) && m.store->Commit();
    if (!ok) {
        // Nothing in memory has changed yet, so rolling back the store is all the undoing there
        // is.
        m.store->Rollback();
        m.Fail(m.store->Error());
        return kNoBookmark;
    }

    if (renumber) {
        for (int i = 0; i < n; ++i)
            m.rows.orderKey[order[i]] = fresh[i < pos ? i : i + 1];
    }
    // Either every key has just been written or the file's keys were already up to date.
    m.orderStale = false;
    int slot;
    if (!m.freeSlots.empty()) {
        slot = m.freeSlots.back();
        m.freeSlots.pop_back();
    } else {
        slot = m.rows.AddSlot();
        // passes needs an entry for each slot while a filter is set, since IsShown indexes it
        // without a range check.
        if (m.filter)
            m.passes.push_back(0);
    }
    m.rows.Store(slot, values);
    m.rows.rowid[slot] = rowid;
    m.rows.orderKey[slot] = key;
    // A reused slot gets a new bookmark too, so the bookmark of the deleted row stays stale.
    const Bookmark b = gNextBookmark.fetch_add(1);
    m.rows.bookmark[slot] = b;
    m.slotOf.emplace(b, slot);
    order.insert(order.begin() + pos, slot);
    bool shown = true;
    if (m.filter) {
        // Runs after the values and the bookmark are in place, because the predicate reads them
        // through the slot.
        shown = m.filter(RowInSlot(slot));
        m.passes[slot] = shown ? 1 : 0;
        // pos counts hidden rows, so it cannot be used here. With rows A, B, C and B hidden, a row
        // inserted before C has pos 2 but index 1 in shown.
        if (shown)
            m.shown.insert(m.shown.begin() + m.LowerBound(m.shown, key), slot);
    }
    if (shown) {
        m.current = b;
        m.eof = m.bof = false;
    }
    emit RowInserted(b);
    return b;
}

bool Dataset::Post(Bookmark bookmark, const Record& values)
{
    Impl& m = *d;
    const int slot = m.SlotOf(bookmark);
    // A closed table has no bookmarks, so it is refused here as well.
    if (slot < 0)
        return m.Fail("the row no longer exists");
    if (!SameLayout(values.m_layout.get(), m.layout.get()))
        return m.Fail("the record belongs to another table");
    // Equal values count as success, with no transaction and no RowChanged.
    if (m.rows.Holds(slot, values))
        return true;
    bool ok = m.store->Begin() && m.store->Update(m.rows.rowid[slot], values) && m.store->Commit();
    if (!ok) {
        m.store->Rollback();
        return m.Fail(m.store->Error());
    }
    m.rows.Store(slot, values);
    if (m.filter) {
        const bool was = m.passes[slot] != 0;
        const bool now = m.filter(RowInSlot(slot));
        if (was != now) {
            m.passes[slot] = now ? 1 : 0;
            // Posting does not alter the order key, so this index serves both cases: where the row
            // has to go if it now passes, or where it stands if it no longer does.
            const int at = m.LowerBound(m.shown, m.rows.orderKey[slot]);
            if (now) {
                m.shown.insert(m.shown.begin() + at, slot);
            } else {
                // After the erase, index at names the row that followed. Taking index 2 out of
                // five leaves the former fourth row there; if the last row was taken out, the new
                // last one is used instead.
                m.shown.erase(m.shown.begin() + at);
                if (m.current == bookmark) {
                    // The cursor leaves a row the filter now hides.
                    if (at < static_cast<int>(m.shown.size()))
                        m.current = m.rows.bookmark[m.shown[at]];
                    else if (!m.shown.empty())
                        m.current = m.rows.bookmark[m.shown.back()];
                    else
                        m.current = kNoBookmark;
                }
            }
        }
    }
    emit RowChanged(bookmark);
    return true;
}

bool Dataset::Delete()
{
    return Delete(d->current);
}

bool Dataset::Delete(Bookmark bookmark)
{
    // A single stale bookmark is an error here, while the list version skips stale ones.
    if (d->SlotOf(bookmark) < 0)
        return d->Fail("the row no longer exists");
    return Delete(std::vector<Bookmark>{bookmark});
}

bool Dataset::Delete(const std::vector<Bookmark>& bookmarks)
{
    Impl& m = *d;
    if (!m.layout)
        return m.Fail("no table open");
    std::unordered_set<int> gone;
    QList<Bookmark> goneMarks;
    for (Bookmark b : bookmarks) {
        const int s = m.SlotOf(b);
        // A bookmark given twice is deleted and reported once.
        if (s >= 0 && gone.insert(s).second)
            goneMarks.push_back(b);
    }
    // An empty or wholly stale list succeeds without a transaction or a signal.
    if (gone.empty())
        return true;
    bool ok = m.store->Begin();
    for (int s : gone) {
        if (!ok)
            break;
        ok = m.store->Delete(m.rows.rowid[s]);
    }
    ok = ok && m.store->Commit();
    if (!ok) {
        m.store->Rollback();
        return m.Fail(m.store->Error());
    }

    // The cursor moves off a deleted row to the next shown row that stays,
    // else to the previous one.
    const int curSlot = m.SlotOf(m.current);
    if (curSlot >= 0 && gone.count(curSlot)) {
        const auto& v = m.Shown();
        const int at = m.PositionIn(v, curSlot);
        Bookmark next = kNoBookmark;
        // Has to run before the erasing below, while the deleted rows still have their positions.
        // With A, B, C, D shown and the cursor on B, deleting B and C moves it to D; deleting B, C
        // and D moves it to A.
        for (int i = at + 1; i < static_cast<int>(v.size()) && next == kNoBookmark; ++i)
            if (!gone.count(v[i]))
                next = m.rows.bookmark[v[i]];
        for (int i = at - 1; i >= 0 && next == kNoBookmark; --i)
            if (!gone.count(v[i]))
                next = m.rows.bookmark[v[i]];
        m.current = next;
        if (next == kNoBookmark)
            m.eof = m.bof = true;
    }

    auto isGone = [&](int s) { return gone.count(s) != 0; };
    // remove_if keeps the remaining slots in sequence, so the list stays sorted, and a large
    // delete takes one pass.
    m.rows.order.erase(std::remove_if(m.rows.order.begin(), m.rows.order.end(), isGone), m.rows.order.end());
    if (m.filter)
        m.shown.erase(std::remove_if(m.shown.begin(), m.shown.end(), isGone), m.shown.end());
    for (int s : gone) {
        // The map entry goes first, since the bookmark cleared on the next line is its key.
        m.slotOf.erase(m.rows.bookmark[s]);
        m.rows.bookmark[s] = kNoBookmark;
        // Lets go of the texts now; the numbers can stay until InsertBefore stores new values in
        // the slot.
        for (auto& col : m.rows.text)
            col[s].clear();
        if (m.filter)
            m.passes[s] = 0;
        m.freeSlots.push_back(s);
    }
    emit RowsDeleted(goneMarks);
    return true;
}

bool Dataset::EmptyDataSet()
{
    Impl& m = *d;
    if (!m.layout)
        return m.Fail("no table open");
    // An empty table counts as done: nothing is written and no DataReset is emitted.
    if (m.rows.order.empty())
        return true;
    bool ok = m.store->Begin() && m.store->DeleteAll() && m.store->Commit();
    if (!ok) {
        m.store->Rollback();
        return m.Fail(m.store->Error());
    }
    m.rows.Reset(*m.layout);
    m.orderStale = false;
    // Every slot number is void after the reset, so each list or map that holds one is emptied
    // along with the rows.
    m.slotOf.clear();
    m.freeSlots.clear();
    m.shown.clear();
    m.passes.clear();
    First();
    emit DataReset();
    return true;
}

// ---------------------------------------------------------------- row view

RowView Dataset::RowInSlot(int slot) const
{
    // Slot -1, which SlotOf gives for a stale bookmark, and a closed table both leave the view
    // invalid. A valid one holds plain pointers into the layout and the columns.
    RowView r;
    if (slot >= 0 && d->layout) {
        r.m_ds = this;
        r.m_slot = slot;
        r.m_fieldCount = static_cast<int>(d->layout->fields.size());
        r.m_textColumn = d->layout->textColumn.data();
        r.m_text = d->rows.text.data();
    }
    return r;
}

Bookmark RowView::GetBookmark() const
{
    // The slot needs no check: RowInSlot sets m_ds only together with a slot of 0 or more.
    return m_ds ? m_ds->d->rows.bookmark[m_slot] : kNoBookmark;
}

FieldValue RowView::Field(int index) const
{
    FieldValue v;
    if (!m_ds)
        return v;
    const DatasetLayout& l = *m_ds->d->layout;
    if (index < 0 || index >= static_cast<int>(l.fields.size()))
        return v;
    // The value points at the field's definition and, for text, at the stored string, so reading
    // copies no text but the result must not outlive a change.
    v.m_def = &l.fields[index];
    // l.slot turns a field index into a column index within the text or the number columns, which
    // are counted separately.
    if (l.IsText(index))
        v.m_text = &m_ds->d->rows.text[l.slot[index]][m_slot];
    else
        v.m_num = m_ds->d->rows.num[l.slot[index]][m_slot];
    return v;
}

FieldValue RowView::FieldByName(const QString& name) const
{
    return m_ds ? Field(m_ds->d->layout->Index(name)) : FieldValue();
}

} // namespace vplat
