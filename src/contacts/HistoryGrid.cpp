/*
 * Builds a dataset model and a read-only grid from a table of column descriptions, and adds event
 * hooks, row lookups, dialling and drawn pictures for the pages around them. MakeHistoryModel,
 * ApplyColumnCaptions and MakeHistoryGrid need the same column list, because captions and widths
 * are matched to columns by position. The model comes first, then the grid, and ShowIconColumn
 * works only on such a grid. Event hooks are children of the widget they watch, so callers keep no
 * pointer to them.
 */
#include "contacts/HistoryGrid.h"

#include "contacts/ContactPictures.h"
#include "core/UnitBtnEvent.h"
#include "core/UnitLanguage.h"
#include "ui/DatasetModel.h"
#include "ui/SkinPalette.h"
#include "ui/WidgetFactory.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyledItemDelegate>
#include <QTableView>
#include <cmath>

namespace contacts {

namespace {

// Vertical lines only; the icon column shows its picture and no text.
class THistoryDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // No column has the index -1, so cells are drawn as text until ShowIconColumn sets both
    // members.
    int IconColumn = -1;
    std::function<QPixmap(const QString&)> Picture;

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        if (index.column() == IconColumn && Picture) {
            QStyleOptionViewItem o = option;
            initStyleOption(&o, index);
            o.text.clear();
            // With the text gone the style still draws the cell's background and selection, so the
            // picture lies on the same ground as the rest of its row.
            o.features &= ~QStyleOptionViewItem::HasDisplay;
            const QWidget* w = option.widget;
            (w ? w->style() : QApplication::style())->drawControl(QStyle::CE_ItemViewItem, &o, p, w);
            const QPixmap pm = Picture(index.data().toString());
            if (!pm.isNull())
                p->drawPixmap(QRect(QPoint(0, 0), pm.size())
                                  .translated(option.rect.center() - QPoint(pm.width() / 2, pm.height() / 2)),
                              pm);
        } else {
            QStyledItemDelegate::paint(p, option, index);
        }
        // The view draws many cells with one painter, so the separator's pen must not leak into
        // the next cell.
        p->save();
        p->setPen(skin::kSeparator);
        p->drawLine(option.rect.topRight(), option.rect.bottomRight());
        p->restore();
    }
};

class TEventHook : public QObject {
public:
    TEventHook(QObject* watched, std::function<bool(QEvent*)> f) : QObject(watched), m_f(std::move(f))
    {
        watched->installEventFilter(this);
    }
    // The callback's answer decides: true ends the event here, false lets it go on to the watched
    // object.
    bool eventFilter(QObject*, QEvent* e) override { return m_f(e); }

private:
    std::function<bool(QEvent*)> m_f;
};

// d is the unit vector along the arrow and n the one across it, so from and to must differ. From
// (3, 13) to (12, 4), d is about (0.71, -0.71). The shaft stops 4 before the tip and the head
// starts 6 before it, so the head hides the shaft's round end.
void DrawArrow(QPainter& p, QPointF from, QPointF to, const QColor& ink)
{
    const QPointF d = (to - from) / std::hypot(to.x() - from.x(), to.y() - from.y());
    const QPointF n(-d.y(), d.x());
    p.setPen(QPen(ink, 2, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(from, to - d * 4);
    p.setPen(Qt::NoPen);
    p.setBrush(ink);
    p.drawPolygon(QPolygonF({to, to - d * 6 + n * 3.5, to - d * 6 - n * 3.5}));
}

} // namespace

vui::DatasetModel* MakeHistoryModel(vplat::Dataset* dataset, std::span<const THistoryColumn> columns,
                                    QObject* parent, const char* name)
{
    std::vector<vui::DatasetModel::Column> c;
    for (const THistoryColumn& col : columns)
        c.push_back({QString::fromLatin1(col.Name), QString::fromLatin1(col.Field),
                     QString::fromLatin1(col.Caption)});
    auto* model = new vui::DatasetModel(dataset, std::move(c), parent);
    model->setObjectName(QLatin1String(name));
    return model;
}

void ApplyColumnCaptions(vui::DatasetModel* model, std::span<const THistoryColumn> columns)
{
    // The key's first character is tested, so a key may be empty but not null.
    for (int i = 0; i < int(columns.size()); ++i)
        if (*columns[i].CaptionKey)
            model->SetCaption(i, GetText(QString::fromLatin1(columns[i].CaptionKey)));
}

QTableView* MakeHistoryGrid(QWidget* page, const char* name, vui::DatasetModel* model,
                            std::span<const THistoryColumn> columns)
{
    QTableView* v = ui::Make<QTableView>(page, name, QRect());
    v->setModel(model);
    v->setEditTriggers(QAbstractItemView::NoEditTriggers);
    v->setSelectionBehavior(QAbstractItemView::SelectRows);
    v->setSelectionMode(QAbstractItemView::ExtendedSelection);
    v->setShowGrid(false);
    // A view does not own its delegate, so the grid is made its parent. ShowIconColumn relies on
    // this exact type.
    v->setItemDelegate(new THistoryDelegate(v));
    v->setWordWrap(false);
    v->verticalHeader()->hide();
    v->verticalHeader()->setDefaultSectionSize(18);
    v->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    v->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    v->setContextMenuPolicy(Qt::CustomContextMenu);
    QHeaderView* h = v->horizontalHeader();
    h->setMinimumSectionSize(20);
    h->setHighlightSections(false);
    h->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    h->setStretchLastSection(true);
    // The header has sections only once the model is set, so the widths must come after setModel.
    // The last column stretches past its width when room is left.
    for (int i = 0; i < int(columns.size()); ++i)
        h->resizeSection(i, columns[i].Width);
    v->setSortingEnabled(true);
    return v;
}

void ShowIconColumn(QTableView* grid, int column, std::function<QPixmap(const QString&)> picture)
{
    // The cast is unchecked: the grid must come from MakeHistoryGrid and still have the delegate
    // set there.
    auto* d = static_cast<THistoryDelegate*>(grid->itemDelegate());
    d->IconColumn = column;
    d->Picture = std::move(picture);
}

void OnDeleteKey(QTableView* grid, std::function<void()> run)
{
    // Only the release is consumed; the press of the key still reaches the grid.
    new TEventHook(grid, [run = std::move(run)](QEvent* e) {
        if (e->type() != QEvent::KeyRelease || static_cast<QKeyEvent*>(e)->key() != Qt::Key_Delete)
            return false;
        run();
        return true;
    });
}

void OnResize(QWidget* widget, std::function<void()> run)
{
    new TEventHook(widget, [run = std::move(run)](QEvent* e) {
        if (e->type() == QEvent::Resize)
            run();
        return false;
    });
}

void OnContextMenu(QTableView* grid, QMenu* menu)
{
    // The position arrives in viewport coordinates; mapping it from the grid itself would put the
    // menu off by the header's height. The connection ends with the menu.
    QObject::connect(grid, &QWidget::customContextMenuRequested, menu,
                     [grid, menu](const QPoint& at) { menu->popup(grid->viewport()->mapToGlobal(at)); });
}

TClickHook::TClickHook(QWidget* watched, std::function<void(int)> report)
    : QObject(watched), m_report(std::move(report))
{
    watched->installEventFilter(this);
}

// A plain left click reports 1, 3, 1, 0 and then 2 on leaving; a press released outside the widget
// gives no 0. The pressed state is thus over before the click's action runs. watched is used again
// after the release's 1, so that report must not delete it. No event is consumed.
bool TClickHook::eventFilter(QObject* watched, QEvent* e)
{
    switch (e->type()) {
    case QEvent::Enter:
        m_report(1);
        break;
    case QEvent::Leave:
        m_report(2);
        break;
    case QEvent::MouseButtonPress:
        if (static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton)
            m_report(3);
        break;
    case QEvent::MouseButtonRelease: {
        auto* m = static_cast<QMouseEvent*>(e);
        if (m->button() != Qt::LeftButton)
            break;
        m_report(1);
        if (static_cast<QWidget*>(watched)->rect().contains(m->position().toPoint()))
            m_report(0);
        break;
    }
    default:
        break;
    }
    return false;
}

vplat::Bookmark FocusedRow(const QTableView* grid, const vui::DatasetModel* model)
{
    // With no rows there is no first row to fall back on, so this test must come before the
    // lookup.
    if (model->rowCount() == 0)
        return vplat::kNoBookmark;
    const QModelIndex i = grid->currentIndex();
    return model->BookmarkAt(i.isValid() ? i.row() : 0);
}

std::vector<vplat::Bookmark> SelectedRows(const QTableView* grid, const vui::DatasetModel* model)
{
    std::vector<vplat::Bookmark> out;
    for (const QModelIndex& i : grid->selectionModel()->selectedRows())
        out.push_back(model->BookmarkAt(i.row()));
    return out;
}

void DialRow(const QString& number, const QString& coLine, bool withLine)
{
    // With a CO line the call gains the flag 1 and an option text. Without withLine that text is
    // empty, so the flag still goes out but the line does not.
    if (coLine.isEmpty())
        SendKeyEvent(kBtnModeDialKeys, 0, number, 1, kBtnKindPlain);
    else
        SendKeyEvent(kBtnModeDialKeys, 0, number, 1, kBtnKindPlain, 1, withLine ? coLine : QString());
}

QPixmap CallTypePicture(int image)
{
    if (image < 0 || image > 3)
        return QPixmap();
    // Made once and kept to the end: a pixmap must not outlive the
    // application object, which a static array's destructor would let it.
    static QPixmap* const cache = new QPixmap[4];
    QPixmap& pm = cache[image];
    if (!pm.isNull())
        return pm;
    pm = QPixmap(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    static const QColor in{0x2e, 0x9e, 0x4f}, out = skin::kAccent, miss = skin::kInkAlert,
                                              conf{0x8e, 0x4c, 0xc7};
    switch (image) {
    case 0: // an arrow coming in to the lower left
        DrawArrow(p, QPointF(13, 3), QPointF(4, 12), in);
        break;
    case 1: // an arrow going out to the upper right
        DrawArrow(p, QPointF(3, 13), QPointF(12, 4), out);
        break;
    case 2: { // an incoming arrow, crossed
        DrawArrow(p, QPointF(13, 3), QPointF(4, 12), miss);
        p.setPen(QPen(miss, 1.6, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(9, 10), QPointF(14, 15));
        p.drawLine(QPointF(14, 10), QPointF(9, 15));
        break;
    }
    default: // three heads
        p.setPen(Qt::NoPen);
        p.setBrush(conf);
        for (const QPointF c : {QPointF(4, 6), QPointF(12, 6), QPointF(8, 5)}) {
            p.drawEllipse(c, 2.3, 2.3);
            QPainterPath body;
            body.addRoundedRect(QRectF(c.x() - 3.4, c.y() + 3, 6.8, 6), 3, 3);
            p.drawPath(body);
        }
        break;
    }
    return pm;
}

skin::GlyphPainter DeleteAllGlyph()
{
    // The bins meet at the centre, each 0.36 of the width: in a rectangle 20 wide each gets 7.2,
    // and 2.8 stays free at either side. The single bin's painter is captured once and used for
    // both.
    return [bin = DeleteGlyph()](QPainter& p, const QRectF& r, const QColor& ink) {
        const qreal w = r.width() * 0.36;
        bin(p, QRectF(r.center().x() - w, r.top(), w, r.height()), ink);
        bin(p, QRectF(r.center().x(), r.top(), w, r.height()), ink);
    };
}

} // namespace contacts
