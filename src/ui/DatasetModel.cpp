/*
 * Presents a dataset as a flat Qt table that can be sorted, and follows the dataset's signals row
 * by row. m_rows holds the bookmarks of the rows on show in view order; while a sort column is
 * set, m_sorted holds the rows of the whole table in sort order, hidden ones included, so a filter
 * change needs no new sort. Cell values are not stored but read from the dataset through m_field,
 * the field index of each column. Less and SortedAll must define the same order, since single rows
 * are placed by binary search in lists SortedAll made. Two functions at the end save and restore
 * header layouts.
 */
#include "ui/DatasetModel.h"

#include <QHeaderView>

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace vui {

using vplat::Bookmark;
using vplat::FieldType;

// The handlers are connected before the first Rebuild fills the model. The dataset's destruction
// also leads to Rebuild, which leaves the model without rows when m_ds is null.
DatasetModel::DatasetModel(vplat::Dataset* dataset, std::vector<Column> columns, QObject* parent)
    : QAbstractTableModel(parent), m_ds(dataset), m_columns(std::move(columns))
{
    if (dataset) {
        connect(dataset, &vplat::Dataset::RowInserted, this, &DatasetModel::OnInserted);
        connect(dataset, &vplat::Dataset::RowChanged, this, &DatasetModel::OnChanged);
        connect(dataset, &vplat::Dataset::RowsDeleted, this, &DatasetModel::OnDeleted);
        connect(dataset, &vplat::Dataset::FilterChanged, this, &DatasetModel::Refilter);
        connect(dataset, &vplat::Dataset::DataReset, this, &DatasetModel::Rebuild);
        connect(dataset, &QObject::destroyed, this, &DatasetModel::Rebuild);
    }
    Rebuild();
}

// A valid parent has no children: the table is flat, and Qt asks the same question for cells.
int DatasetModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int DatasetModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_columns.size());
}

QVariant DatasetModel::data(const QModelIndex& index, int role) const
{
    if (!m_ds || !index.isValid() || index.row() >= static_cast<int>(m_rows.size())
        || index.column() >= static_cast<int>(m_columns.size()))
        return QVariant();
    const Bookmark b = m_rows[index.row()];
    // The bookmark is answered for any column and before the display roles are sorted out, so
    // callers can get from a cell to its record.
    if (role == BookmarkRole)
        return QVariant::fromValue<qint64>(b);
    if (role != Qt::DisplayRole && role != Qt::EditRole)
        return QVariant();
    const vplat::FieldValue v = m_ds->Row(b).Field(m_field[index.column()]);
    if (!v.IsValid())
        return QVariant();
    switch (v.Def()->type) {
    case FieldType::String:
    case FieldType::Memo:
        return v.AsString();
    case FieldType::Integer:
        // A null number or date gives an empty QVariant, so the cell stays blank.
        return v.IsNull() ? QVariant() : QVariant(v.AsInteger());
    case FieldType::DateTime:
        return v.IsNull() ? QVariant() : QVariant(v.AsDateTime());
    }
    return QVariant();
}

QVariant DatasetModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0
        && section < static_cast<int>(m_columns.size()))
        return m_columns[section].caption;
    return QAbstractTableModel::headerData(section, orientation, role);
}

Qt::ItemFlags DatasetModel::flags(const QModelIndex& index) const
{
    return index.isValid() ? Qt::ItemIsSelectable | Qt::ItemIsEnabled : Qt::NoItemFlags;
}

// Finds the first column whose name matches exactly, letter case included; -1 when there is none.
int DatasetModel::ColumnOf(const QString& name) const
{
    for (size_t i = 0; i < m_columns.size(); ++i)
        if (m_columns[i].name == name)
            return static_cast<int>(i);
    return -1;
}

void DatasetModel::SetCaption(int column, const QString& caption)
{
    // An unchanged caption stops here too, so views are not told to repaint the header for
    // nothing.
    if (column < 0 || column >= static_cast<int>(m_columns.size()) || m_columns[column].caption == caption)
        return;
    m_columns[column].caption = caption;
    emit headerDataChanged(Qt::Horizontal, column, column);
}

Bookmark DatasetModel::BookmarkAt(int row) const
{
    return row >= 0 && row < static_cast<int>(m_rows.size()) ? m_rows[row] : vplat::kNoBookmark;
}

// A linear search through the rows on show; -1 also for a record that exists but is hidden by the
// filter.
int DatasetModel::RowOf(Bookmark bookmark) const
{
    auto it = std::find(m_rows.begin(), m_rows.end(), bookmark);
    return it == m_rows.end() ? -1 : static_cast<int>(it - m_rows.begin());
}

// ---------------------------------------------------------------- following the dataset

void DatasetModel::ResolveFields()
{
    // Each column starts at -1, which stays when there is no dataset. Looking names up once here
    // spares data() and the comparisons a search by name.
    m_field.assign(m_columns.size(), -1);
    if (!m_ds)
        return;
    for (size_t i = 0; i < m_columns.size(); ++i)
        m_field[i] = m_ds->FieldIndex(m_columns[i].field);
}

// Keeps the order of the list passed in, so a sorted list stays sorted. The caller must have
// checked m_ds.
std::vector<Bookmark> DatasetModel::Shown(const std::vector<Bookmark>& all) const
{
    if (!m_ds->IsFiltered())
        return all;
    std::vector<Bookmark> out;
    out.reserve(m_ds->RecordCount());
    for (Bookmark b : all)
        if (m_ds->PassesFilter(b))
            out.push_back(b);
    return out;
}

void DatasetModel::Rebuild()
{
    beginResetModel();
    // Fields come first because SortedAll reads m_field. The sort column itself survives a
    // rebuild, so the new rows appear in the chosen order.
    ResolveFields();
    m_rows.clear();
    m_sorted.clear();
    if (m_ds && m_sortColumn >= 0) {
        m_sorted = SortedAll();
        m_rows = Shown(m_sorted);
    } else if (m_ds) {
        m_rows = m_ds->Bookmarks();
    }
    endResetModel();
}

// A model reset makes views drop their selection and current index, unlike a sort, which carries
// them over in Relayout.
void DatasetModel::Refilter()
{
    // The sort of every row stays; only what is shown changes.
    beginResetModel();
    if (!m_ds)
        m_rows.clear();
    else if (m_sortColumn >= 0)
        m_rows = Shown(m_sorted);
    else
        m_rows = m_ds->Bookmarks();
    endResetModel();
}

// v must already be in the order of Less and must not hold b at an outdated place, or the binary
// search goes astray. With Adams, Baker, Clark ascending, Bell gets position 2.
int DatasetModel::SortedPosition(const std::vector<Bookmark>& v, Bookmark b) const
{
    auto it = std::lower_bound(v.begin(), v.end(), b, [this](Bookmark x, Bookmark y) { return Less(x, y); });
    return static_cast<int>(it - v.begin());
}

void DatasetModel::OnInserted(Bookmark b)
{
    if (!m_ds)
        return;
    // The row enters m_sorted even when the filter hides it; otherwise a later Refilter could not
    // show it.
    if (m_sortColumn >= 0)
        m_sorted.insert(m_sorted.begin() + SortedPosition(m_sorted, b), b);
    if (m_ds->PassesFilter(b))
        InsertShown(b);
}

void DatasetModel::InsertShown(Bookmark b)
{
    // Without a sort the dataset gives the position, which has to count rows the way Bookmarks()
    // lists them, since that list filled m_rows.
    const int pos = m_sortColumn >= 0 ? SortedPosition(m_rows, b) : m_ds->IndexOf(b);
    beginInsertRows(QModelIndex(), pos, pos);
    m_rows.insert(m_rows.begin() + pos, b);
    endInsertRows();
}

// First puts the row in its new place in m_sorted, then compares whether it was on show with
// whether it passes the filter now. The outcome is an insertion, a removal, or an update with a
// move if the sort calls for one.
void DatasetModel::OnChanged(Bookmark b)
{
    if (!m_ds)
        return;
    if (m_sortColumn >= 0) {
        // The value has already changed, so a binary search could miss the old place; the bookmark
        // is looked for one by one.
        auto it = std::find(m_sorted.begin(), m_sorted.end(), b);
        if (it != m_sorted.end())
            m_sorted.erase(it);
        m_sorted.insert(m_sorted.begin() + SortedPosition(m_sorted, b), b);
    }
    const int was = RowOf(b);
    const bool shown = m_ds->PassesFilter(b);
    if (was < 0) {
        if (shown)
            InsertShown(b);
        return;
    }
    if (!shown) {
        beginRemoveRows(QModelIndex(), was, was);
        m_rows.erase(m_rows.begin() + was);
        endRemoveRows();
        return;
    }
    int now = was;
    if (m_sortColumn >= 0) {
        // Where the row goes among the others; the rows stay as they are
        // until the move is announced.
        m_rows.erase(m_rows.begin() + was);
        now = SortedPosition(m_rows, b);
        // The row goes back to its old place because Qt requires beginMoveRows before the model's
        // rows change.
        m_rows.insert(m_rows.begin() + was, b);
        if (now != was) {
            // Qt counts the target in the list before the move, so a downward move needs one more.
            // In A, B, C, D, moving B behind C gives now = 2 and target 3; moving D up to 1 gives
            // target 1.
            beginMoveRows(QModelIndex(), was, was, QModelIndex(), now > was ? now + 1 : now);
            m_rows.erase(m_rows.begin() + was);
            m_rows.insert(m_rows.begin() + now, b);
            endMoveRows();
        }
    }
    // Sent after any move, so it names the row's new position. It covers all columns because the
    // signal does not say which field changed.
    emit dataChanged(index(now, 0), index(now, columnCount() - 1));
}

void DatasetModel::OnDeleted(const QList<Bookmark>& gone)
{
    if (!m_ds)
        return;
    // Only bookmarks are compared and no field is read, so this works for records the dataset no
    // longer holds. The set keeps large deletions from searching the list for each row.
    const std::unordered_set<Bookmark> set(gone.begin(), gone.end());
    auto isGone = [&](Bookmark b) { return set.count(b) != 0; };
    m_sorted.erase(std::remove_if(m_sorted.begin(), m_sorted.end(), isGone), m_sorted.end());
    // Contiguous runs from the back, so the indexes before stay right.
    int i = static_cast<int>(m_rows.size()) - 1;
    while (i >= 0) {
        if (!isGone(m_rows[i])) {
            --i;
            continue;
        }
        // Each run is announced as one removal. If rows 1, 2 and 4 of five are gone, row 4 is
        // removed first and then rows 1 to 2, whose indexes are still right.
        int first = i;
        while (first > 0 && isGone(m_rows[first - 1]))
            --first;
        beginRemoveRows(QModelIndex(), first, i);
        m_rows.erase(m_rows.begin() + first, m_rows.begin() + i + 1);
        endRemoveRows();
        i = first - 1;
    }
}

// ---------------------------------------------------------------- sorting

namespace {
// Text without regard to letter case, as QStringView::compare does it; the
// ASCII prefix of the two texts is compared here first, since that is most
// of every name and Qt's general path costs a table look-up per character.
int CompareText(QStringView a, QStringView b)
{
    const qsizetype n = std::min(a.size(), b.size());
    qsizetype i = 0;
    for (; i < n; ++i) {
        char16_t x = a[i].unicode();
        char16_t y = b[i].unicode();
        // The prefix so far is equal apart from case, so the remainders decide the whole
        // comparison. "Müller" against "MUNICH" hands over at the second character.
        if (x >= 0x80 || y >= 0x80)
            return a.sliced(i).compare(b.sliced(i), Qt::CaseInsensitive);
        if (x >= 'A' && x <= 'Z')
            x += 'a' - 'A';
        if (y >= 'A' && y <= 'Z')
            y += 'a' - 'A';
        if (x != y)
            return x < y ? -1 : 1;
    }
    // One text is a prefix of the other or they are equal; the shorter sorts first, so "Bob" comes
    // before "bobby".
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// Values that are not valid count as equal, which leaves the order to the table. The type is taken
// from a alone, so both values must come from the same field.
int CompareValues(const vplat::FieldValue& a, const vplat::FieldValue& b)
{
    if (!a.IsValid() || !b.IsValid())
        return 0;
    const FieldType t = a.Def()->type;
    if (t == FieldType::String || t == FieldType::Memo)
        return CompareText(a.AsStringView(), b.AsStringView());
    const qint64 x = a.NumericKey(), y = b.NumericKey();
    return x < y ? -1 : (x > y ? 1 : 0);
}
} // namespace

// Descending order reverses only the value comparison; equal values stay in table order either
// way. That makes each row's place unique, which SortedPosition relies on. It needs a sort column
// to be set.
bool DatasetModel::Less(Bookmark a, Bookmark b) const
{
    const int f = m_field[m_sortColumn];
    int c = CompareValues(m_ds->Row(a).Field(f), m_ds->Row(b).Field(f));
    if (m_sortOrder == Qt::DescendingOrder)
        c = -c;
    return c != 0 ? c < 0 : m_ds->Precedes(a, b);
}

// The sort keys of one row, read in advance. The text is a view that owns no characters, so
// entries are used only within SortedAll while the dataset stays unchanged.
struct DatasetModel::SortEntry {
    QStringView text;
    qint64 number; // FieldValue::NumericKey
    int rank;      // place in table order
    Bookmark bookmark;
};

std::vector<Bookmark> DatasetModel::SortedAll() const
{
    const std::vector<Bookmark> all = m_ds->AllBookmarks();
    const int f = m_field[m_sortColumn];
    const vplat::FieldDef* def = f >= 0 ? &m_ds->Fields()[f] : nullptr;
    const bool text = def && (def->type == FieldType::String || def->type == FieldType::Memo);
    std::vector<SortEntry> e;
    e.reserve(all.size());
    for (size_t i = 0; i < all.size(); ++i) {
        const vplat::FieldValue v = m_ds->Row(all[i]).Field(f);
        e.push_back(SortEntry{v.AsStringView(), v.NumericKey(), static_cast<int>(i), all[i]});
    }
    // Keys are read once: the comparisons touch no hash and no date.
    const bool desc = m_sortOrder == Qt::DescendingOrder;
    // std::sort does not keep equal elements in order, so rank settles ties and stands in for
    // Precedes. Values 5, 3, 5 in rows 0, 1, 2 give 1, 0, 2 ascending and 0, 2, 1 descending.
    std::sort(e.begin(), e.end(), [&](const SortEntry& x, const SortEntry& y) {
        int c
            = text ? CompareText(x.text, y.text) : (x.number < y.number ? -1 : (x.number > y.number ? 1 : 0));
        if (desc)
            c = -c;
        return c != 0 ? c < 0 : x.rank < y.rank;
    });
    std::vector<Bookmark> out;
    out.reserve(e.size());
    for (const SortEntry& x : e)
        out.push_back(x.bookmark);
    return out;
}

// Swaps in the new row order, keeping selections and the current index on
// their rows.
void DatasetModel::Relayout(const std::vector<Bookmark>& rows)
{
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList before = persistentIndexList();
    std::vector<Bookmark> marks;
    std::unordered_map<Bookmark, int> newRow;
    // Bookmarks must be noted while m_rows still has the old order, as the row numbers mean
    // nothing afterwards. Several indexes may share a row, so marks has one entry per index and
    // newRow one per record.
    for (const QModelIndex& i : before) {
        marks.push_back(BookmarkAt(i.row()));
        newRow.emplace(marks.back(), -1);
    }
    m_rows = rows;
    // One pass over the rows finds all new places through the map, and is skipped when no view
    // holds an index.
    if (!newRow.empty()) {
        for (size_t r = 0; r < m_rows.size(); ++r) {
            auto it = newRow.find(m_rows[r]);
            if (it != newRow.end())
                it->second = static_cast<int>(r);
        }
    }
    QModelIndexList after;
    for (int k = 0; k < before.size(); ++k) {
        const int r = newRow[marks[k]];
        // A record missing from the new rows gets an invalid index, which ends its selection.
        after << (r < 0 ? QModelIndex() : index(r, before[k].column()));
    }
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void DatasetModel::sort(int column, Qt::SortOrder order)
{
    if (!m_ds)
        return;
    // A column out of range, such as -1, ends sorting and returns to the dataset's own order.
    if (column < 0 || column >= static_cast<int>(m_columns.size())) {
        m_sortColumn = -1;
        m_sorted.clear();
        Relayout(m_ds->Bookmarks());
        return;
    }
    m_sortColumn = column;
    m_sortOrder = order;
    // SortedAll reads the sort column and order, so both must be set before this call.
    m_sorted = SortedAll();
    Relayout(Shown(m_sorted));
}

// ---------------------------------------------------------------- grid layouts

std::vector<vplat::GridColumnState> CaptureGridLayout(const QHeaderView& header, const DatasetModel& model)
{
    std::vector<vplat::GridColumnState> out;
    // Taking the smaller count keeps the loop in range when header and model disagree on the
    // number of columns.
    const int n = std::min<int>(header.count(), static_cast<int>(model.Columns().size()));
    for (int i = 0; i < n; ++i) {
        vplat::GridColumnState c;
        c.name = model.Columns()[i].name;
        c.position = header.visualIndex(i);
        c.visible = !header.isSectionHidden(i);
        // A hidden column is saved with width 0, which ApplyGridLayout takes to mean that the
        // width is left alone.
        c.width = c.visible ? header.sectionSize(i) : 0;
        out.push_back(c);
    }
    return out;
}

// Columns are placed from the left in order of saved position, so each move leaves those already
// placed where they are. Columns the layout does not name end up behind: with Name, Number, Date
// and a layout of Date, Number, the result is Date, Number, Name.
void ApplyGridLayout(QHeaderView& header, const DatasetModel& model,
                     const std::vector<vplat::GridColumnState>& layout)
{
    std::vector<vplat::GridColumnState> sorted = layout;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const auto& a, const auto& b) { return a.position < b.position; });
    int next = 0;
    for (const vplat::GridColumnState& c : sorted) {
        const int logical = model.ColumnOf(c.name);
        // A name the model does not know is skipped without using up a place, so no gap arises.
        if (logical < 0 || logical >= header.count())
            continue;
        header.setSectionHidden(logical, !c.visible);
        if (c.width > 0)
            header.resizeSection(logical, c.width);
        header.moveSection(header.visualIndex(logical), next++);
    }
}

} // namespace vui
