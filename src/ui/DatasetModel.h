// A read-only table model over a dataset, for the grids (QTableView).
//
//   - Columns are chosen fields, each with a name (the grid column's, e.g.
//     "PBName": the key of stored layouts) and a header caption.
//   - Rows are the rows the dataset's filter lets through, in table order,
//     or sorted by one column on request (a header click): sorting orders
//     the view only, never the stored rows. Text sorts without regard to
//     letter case, numbers and dates by value, empty values first when
//     ascending; equal values keep table order.
//   - The model follows the dataset's notifications: an insert, change or
//     delete moves only the rows concerned (selections stay), a filter
//     change or a reopen resets the model.
//   - Values: DisplayRole and EditRole give a QString, an int or a QDateTime
//     (nothing for an empty number or date); BookmarkRole the row's bookmark.
//
// UI thread only, like the dataset.
#pragma once
#include "platform/Dataset.h"
#include "platform/Registry.h"

#include <QAbstractTableModel>
#include <QPointer>
#include <vector>

class QHeaderView;

namespace vui {

class DatasetModel : public QAbstractTableModel {
    Q_OBJECT
public:
    struct Column {
        QString name;    // the grid column's name
        QString field;   // the dataset field it shows
        QString caption; // the header text
    };
    static constexpr int BookmarkRole = Qt::UserRole + 1;

    DatasetModel(vplat::Dataset* dataset, std::vector<Column> columns, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // column < 0 goes back to table order.
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

    vplat::Dataset* GetDataset() const { return m_ds; }
    const std::vector<Column>& Columns() const { return m_columns; }
    int ColumnOf(const QString& name) const; // -1
    void SetCaption(int column, const QString& caption);
    vplat::Bookmark BookmarkAt(int row) const;
    int RowOf(vplat::Bookmark bookmark) const; // -1
    int SortColumn() const { return m_sortColumn; }
    Qt::SortOrder SortOrder() const { return m_sortOrder; }

private:
    struct SortEntry;
    void Rebuild();
    void Refilter();
    void OnInserted(vplat::Bookmark b);
    void InsertShown(vplat::Bookmark b); // into m_rows, where it belongs
    void OnChanged(vplat::Bookmark b);
    void OnDeleted(const QList<vplat::Bookmark>& gone);
    void ResolveFields();
    // Rows of `all` the filter shows, in the same order.
    std::vector<vplat::Bookmark> Shown(const std::vector<vplat::Bookmark>& all) const;
    std::vector<vplat::Bookmark> SortedAll() const;
    bool Less(vplat::Bookmark a, vplat::Bookmark b) const; // the sort order with table order for ties
    int SortedPosition(const std::vector<vplat::Bookmark>& v, vplat::Bookmark b) const;
    void Relayout(const std::vector<vplat::Bookmark>& rows);

    QPointer<vplat::Dataset> m_ds;
    std::vector<Column> m_columns;
    std::vector<int> m_field; // per column: the dataset field index, -1 when missing
    std::vector<vplat::Bookmark> m_rows;
    std::vector<vplat::Bookmark> m_sorted; // every row in sort order, while sorted
    int m_sortColumn = -1;
    Qt::SortOrder m_sortOrder = Qt::AscendingOrder;
};

// Grid layouts: the columns' shown state, order and widths of a grid, by
// column name. A hidden column's width is not known to the header: it is
// stored as 0, and 0 leaves a width as designed.
std::vector<vplat::GridColumnState> CaptureGridLayout(const QHeaderView& header, const DatasetModel& model);
// Applies shown state, order and widths of the columns the grid has;
// stored columns the grid lacks are ignored, grid columns the store lacks
// keep their order after the stored ones.
void ApplyGridLayout(QHeaderView& header, const DatasetModel& model,
                     const std::vector<vplat::GridColumnState>& layout);

} // namespace vui
