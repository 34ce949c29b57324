// What the contacts window's history pages (call log, recordings, scheduled
// calls) share: their read-only grid, the pictures of their icon columns,
// the focused and selected rows, and dialling a row's number.
//
// UI thread only.
#pragma once
#include "platform/Dataset.h"
#include "ui/SkinPictures.h"

#include <QObject>
#include <QPixmap>
#include <QString>
#include <functional>
#include <span>
#include <vector>

class QEvent;
class QMenu;
class QObject;
class QTableView;
class QWidget;

namespace vui {
class DatasetModel;
}

namespace contacts {

// One grid column: its name, field, caption key (empty: the designed
// caption stays), designed caption and width.
struct THistoryColumn {
    const char* Name;
    const char* Field;
    const char* CaptionKey;
    const char* Caption;
    int Width;
};
vui::DatasetModel* MakeHistoryModel(vplat::Dataset* dataset, std::span<const THistoryColumn> columns,
                                    QObject* parent, const char* name);
void ApplyColumnCaptions(vui::DatasetModel* model, std::span<const THistoryColumn> columns);

// A grid on page over model: no cell editable, whole rows, several at a
// time, vertical lines only, rows 18 pixels high, sortable by a header
// click.
// The columns take their designed widths.
QTableView* MakeHistoryGrid(QWidget* page, const char* name, vui::DatasetModel* model,
                            std::span<const THistoryColumn> columns);
// The column shows only the picture its text names (none for a null one).
void ShowIconColumn(QTableView* grid, int column, std::function<QPixmap(const QString&)> picture);

// Small hooks on a widget's events.
void OnDeleteKey(QTableView* grid, std::function<void()> run); // key up of Delete, the key used
void OnResize(QWidget* widget, std::function<void()> run);
void OnContextMenu(QTableView* grid, QMenu* menu);

// A label's mouse, reported as 0 a click (a release over it, after 1),
// 1 enter or release, 2 leave, 3 press.
class TClickHook : public QObject {
public:
    TClickHook(QWidget* watched, std::function<void(int)> report);
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    std::function<void(int)> m_report;
};

// The focused row (the first when rows exist and none is focused) and the
// selected rows in selection order.
vplat::Bookmark FocusedRow(const QTableView* grid, const vui::DatasetModel* model);
std::vector<vplat::Bookmark> SelectedRows(const QTableView* grid, const vui::DatasetModel* model);

// Dials number key by key with the key tone; a CO line sets the
// outside-line flag, and goes along as the dial option when withLine.
void DialRow(const QString& number, const QString& coLine, bool withLine);

// The call-type pictures, 16 x 16: 0 incoming, 1 outgoing, 2 missed,
// 3 conference; null for another index.
QPixmap CallTypePicture(int image);
// Two bins side by side.
skin::GlyphPainter DeleteAllGlyph();

} // namespace contacts
