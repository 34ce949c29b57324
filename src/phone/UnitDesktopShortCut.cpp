/*
 * Runs the small favourites window that dials a selected entry or a typed number, or transfers a
 * call to the selected entry. Controls are built later through fBuild, and showEvent does the
 * set-up on every show: captions, on-top state, place and a fresh list. A polling timer runs from
 * show to close and changes the opacity as the pointer enters or leaves. The on-top switch ties
 * together the menu tick, the stored option and the window flag, and has to be stored before the
 * flag changes. Dialling, transfer and the speaker key leave through SendKeyEvent.
 */
#include "phone/UnitDesktopShortCut.h"

#include "core/UnitBtnEvent.h"
#include "core/UnitCommonProc.h"
#include "core/UnitLanguage.h"
#include "phone/UnitCallAssistance.h"
#include "phone/UnitDialbeamMain.h"
#include "ui/DesktopPictures.h"
#include "ui/PhoneGlyphs.h"
#include "ui/TitleBarDrag.h"
#include "ui/WidgetFactory.h"

#include <QAction>
#include <QCursor>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QTimer>
#include <QTreeWidget>

TFormDesktopShortCut* FormDesktopShortCut = nullptr;

namespace {

constexpr int kWidth = 159;
constexpr int kHeight = 97;

QIcon FavouriteIcon()
{
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    skin::FavouritesGlyph()(p, QRectF(1, 1, 14, 14), skin::kInkOnDark);
    return QIcon(pm);
}

QAction* Item(QMenu* menu, const char* name)
{
    QAction* a = menu->addAction(QString());
    a->setObjectName(QString::fromLatin1(name));
    return a;
}

} // namespace

TFormDesktopShortCut::TFormDesktopShortCut(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setObjectName("FormDesktopShortCut");
    setWindowTitle(QStringLiteral("Vocantra"));
    setAttribute(Qt::WA_QuitOnClose, false);
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(kWidth, kHeight);

    // Made here rather than in Build because the destructor stops it even when the controls were
    // never built.
    TimerVisibleCheck = new QTimer(this);
    TimerVisibleCheck->setObjectName("TimerVisibleCheck");
    TimerVisibleCheck->setInterval(100);
    connect(TimerVisibleCheck, &QTimer::timeout, this, &TFormDesktopShortCut::TimerVisibleCheckTimer);
    FormDesktopShortCut = this;
    fBuild.Set(this, [this] { Build(); });
}

void TFormDesktopShortCut::Build()
{
    ImageBg = ui::MakeLabel(this, "ImageBg", QString(), QRect(0, 0, kWidth, kHeight));
    EditInput = ui::MakeEdit(this, "EditInput", 50, QRect(14, 11, 131, 18));
    EditInput->installEventFilter(this);
    ListViewDesktopList = ui::Make<QTreeWidget>(this, "ListViewDesktopList", QRect(12, 36, 133, 54));
    ListViewDesktopList->setHeaderHidden(true);
    ListViewDesktopList->setColumnCount(2);
    ListViewDesktopList->setRootIsDecorated(false);
    ListViewDesktopList->setSelectionBehavior(QAbstractItemView::SelectRows);
    ListViewDesktopList->setSelectionMode(QAbstractItemView::SingleSelection);
    ListViewDesktopList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ListViewDesktopList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ListViewDesktopList->setIconSize(QSize(14, 14));
    ListViewDesktopList->setStyleSheet(QStringLiteral("QTreeWidget { background: transparent; border: 0; }"));
    ListViewDesktopList->viewport()->setAutoFillBackground(false);
    QPalette pal = ListViewDesktopList->palette();
    pal.setColor(QPalette::Text, skin::kInkOnDark);
    ListViewDesktopList->setPalette(pal);
    ListViewDesktopList->installEventFilter(this);
    connect(ListViewDesktopList, &QTreeWidget::itemSelectionChanged, this, [this] {
        // Selecting a row copies its number into the input, where it can be edited before Return
        // dials it. An empty number leaves the input as it is.
        const QString n = SelectedNumber();
        if (!n.isEmpty())
            EditInput->setText(n);
    });
    connect(ListViewDesktopList, &QTreeWidget::itemDoubleClicked, this,
            &TFormDesktopShortCut::menu_make_callClick);

    PopupMenuDesktopShortCut = new QMenu(this);
    PopupMenuDesktopShortCut->setObjectName("PopupMenuDesktopShortCut");
    menu_make_call = Item(PopupMenuDesktopShortCut, "menu_make_call");
    menu_transfer_screen = Item(PopupMenuDesktopShortCut, "menu_transfer_screen");
    menu_transfer_unscreen = Item(PopupMenuDesktopShortCut, "menu_transfer_unscreen");
    menu_speaker_button = Item(PopupMenuDesktopShortCut, "menu_speaker_button");
    menu_stay_on_top = Item(PopupMenuDesktopShortCut, "menu_stay_on_top");
    menu_stay_on_top->setCheckable(true);
    menu_stay_on_top->setChecked(true);
    menu_reload = Item(PopupMenuDesktopShortCut, "menu_reload");
    menu_close = Item(PopupMenuDesktopShortCut, "menu_close");
    menu_insert = Item(PopupMenuDesktopShortCut, "menu_insert");
    menu_delete = Item(PopupMenuDesktopShortCut, "menu_delete");
    for (QAction* hidden : {menu_close, menu_insert, menu_delete})
        hidden->setVisible(false);
    connect(menu_make_call, &QAction::triggered, this, &TFormDesktopShortCut::menu_make_callClick);
    connect(menu_transfer_screen, &QAction::triggered, this,
            [this] { menu_transferClick(kBtnKindTransferScreened); });
    connect(menu_transfer_unscreen, &QAction::triggered, this,
            [this] { menu_transferClick(kBtnKindTransferUnscreened); });
    connect(menu_speaker_button, &QAction::triggered, this,
            [] { SendKeyEvent(kBtnModeKey, kKeySpeaker, QString(), 1, kBtnKindPlain); });
    connect(menu_stay_on_top, &QAction::triggered, this, &TFormDesktopShortCut::menu_stay_on_topClick);
    connect(menu_reload, &QAction::triggered, this, &TFormDesktopShortCut::LoadDesktopList);
    connect(menu_close, &QAction::triggered, this, &QWidget::close);
    ListViewDesktopList->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(ListViewDesktopList, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        // The scroll area reports pos in its viewport's coordinates, so it is mapped from there
        // and not from the list's frame.
        PopupMenuDesktopShortCut->popup(ListViewDesktopList->viewport()->mapToGlobal(pos));
    });

    m_drag = new TTitleBarDrag(this);
    m_drag->AddHandle(ImageBg);
    // The label covers the whole window, so it goes beneath the input and the list. What they
    // leave bare is the area to drag by.
    ImageBg->lower();

    // Reaches EnsureBuilt again from inside the build, so this relies on fBuild.Run not starting a
    // second one.
    InitDesktopList();
}

// SavePlace reads menu_stay_on_top, so it runs here, before QWidget's destructor deletes the
// children. The global is cleared only if it still points to this window.
TFormDesktopShortCut::~TFormDesktopShortCut()
{
    TimerVisibleCheck->stop();
    SavePlace();
    if (FormDesktopShortCut == this)
        FormDesktopShortCut = nullptr;
}

TFormDesktopShortCut* CreateFormDesktopShortCut()
{
    if (!FormDesktopShortCut)
        new TFormDesktopShortCut(); // built now, or after the start when made by it
    else
        FormDesktopShortCut->EnsureBuilt();
    return FormDesktopShortCut;
}

void TFormDesktopShortCut::ApplyLanguage()
{
    EnsureBuilt();
    menu_make_call->setText(GetText("com_make_a_call"));
    menu_transfer_screen->setText(GetText("com_transfer_call_screened"));
    menu_transfer_unscreen->setText(GetText("com_transfer_call_unscreened"));
    menu_speaker_button->setText(GetText("tray_speaker_button"));
    menu_stay_on_top->setText(GetText("menu_file_stay_on_top"));
    menu_reload->setText(GetText("com_reload_favorite_contact"));
    menu_close->setText(GetText("com_btn_close"));
    menu_insert->setText(GetText("com_add_new"));
    menu_delete->setText(GetText("com_delete"));
}

// Hiding column 1 keeps its text: the row shows just the name, while SelectedNumber reads the
// number from there.
void TFormDesktopShortCut::InitDesktopList()
{
    EnsureBuilt();
    ListViewDesktopList->clear();
    ListViewDesktopList->setColumnWidth(0, 112);
    ListViewDesktopList->setColumnWidth(1, 0);
    ListViewDesktopList->setColumnHidden(1, true);
}

void TFormDesktopShortCut::AddDesktopItem(const QString& name, const QString& number)
{
    EnsureBuilt();
    auto* row = new QTreeWidgetItem(ListViewDesktopList, QStringList{name, number});
    row->setIcon(0, FavouriteIcon());
}

void TFormDesktopShortCut::LoadDesktopList()
{
    EnsureBuilt();
    ListViewDesktopList->clear();
    for (const TCallAssistInfo& f : FavoriteEntries())
        AddDesktopItem(f.Name, f.Number);
}

// Empty when no row is selected. Builds the controls if needed, even though it is const.
QString TFormDesktopShortCut::SelectedNumber() const
{
    fBuild.Run();
    const QList<QTreeWidgetItem*> sel = ListViewDesktopList->selectedItems();
    return sel.isEmpty() ? QString() : sel.first()->text(1);
}

bool TFormDesktopShortCut::IsCursorOverWindow() const
{
    return rect().contains(mapFromGlobal(QCursor::pos()));
}

// Polls the pointer: inside the window's rectangle gives full opacity, outside kDialerTranslucent.
// Stopping first and starting last makes the next 100 ms count from the end of this work.
void TFormDesktopShortCut::TimerVisibleCheckTimer()
{
    TimerVisibleCheck->stop();
    setWindowOpacity(IsCursorOverWindow() ? 1.0 : kDialerTranslucent);
    TimerVisibleCheck->start();
}

void TFormDesktopShortCut::menu_make_callClick()
{
    const QString n = SelectedNumber();
    if (!n.isEmpty())
        SendKeyEvent(kBtnModeDialString, 0, n, 1, kBtnKindPlain);
}

// Differs from a plain call in the mode, kBtnModeDialKeys instead of kBtnModeDialString, and in
// the kind, which tells a screened transfer from an unscreened one. Nothing is sent without a
// number.
void TFormDesktopShortCut::menu_transferClick(int kind)
{
    const QString n = SelectedNumber();
    if (!n.isEmpty())
        SendKeyEvent(kBtnModeDialKeys, 0, n, 1, kind);
}

void TFormDesktopShortCut::menu_stay_on_topClick()
{
    EnsureBuilt();
    // The flag change shows the window again, and showing reads the switch
    // and the place back: store them first.
    SavePlace();
    // Unticking, traced: SavePlace stores NOTOP, the flag is dropped and the window shown again;
    // its showEvent reads NOTOP, finds the flag already off and goes on. Had TOP still been
    // stored, that showEvent would have set the flag again.
    SetWindowTopmost(this, menu_stay_on_top->isChecked());
}

void TFormDesktopShortCut::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    m_placed = true;
    TimerVisibleCheck->start();
    // Also builds the controls, which the use of menu_stay_on_top below relies on.
    ApplyLanguage();
    QString top = ReadOption("CallAssistance2_top");
    // No stored value counts as on top; any text other than TOP counts as off. The result is
    // written back, so an empty option becomes TOP and an unknown word NOTOP.
    if (top.isEmpty())
        top = QStringLiteral("TOP");
    const bool onTop = top == QLatin1String("TOP");
    WriteOption("CallAssistance2_top", onTop ? QStringLiteral("TOP") : QStringLiteral("NOTOP"));
    move(LayoutNumber(ReadOption("CallAssistance2_x"), 700),
         LayoutNumber(ReadOption("CallAssistance2_y"), 500));
    // A changed flag shows the window again and runs this whole method nested, so the option and
    // the place have to be settled before this call.
    SetWindowTopmost(this, onTop);
    // Sends no triggered signal, so menu_stay_on_topClick does not run from here.
    menu_stay_on_top->setChecked(onTop);
    LoadDesktopList();
}

void TFormDesktopShortCut::SavePlace()
{
    // Never shown (so never placed from the stored place, perhaps never
    // built): what is stored stays.
    if (!m_placed)
        return;
    WriteOption("CallAssistance2_top",
                menu_stay_on_top->isChecked() ? QStringLiteral("TOP") : QStringLiteral("NOTOP"));
    WriteOption("CallAssistance2_x", QString::number(x()));
    WriteOption("CallAssistance2_y", QString::number(y()));
}

// The window is hidden, not deleted; the next show starts the timer again and reads back what is
// stored here.
void TFormDesktopShortCut::closeEvent(QCloseEvent* e)
{
    TimerVisibleCheck->stop();
    SavePlace();
    QWidget::closeEvent(e);
}

bool TFormDesktopShortCut::eventFilter(QObject* watched, QEvent* e)
{
    // Installed on both the input and the list. Keys other than Return and Enter go on to the
    // widget, so typing and moving the selection still work.
    if (e->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(e)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            if (watched == EditInput) {
                // Taken before clear() empties the box, which leaves it ready for the next number.
                const QString text = EditInput->text();
                EditInput->clear();
                SendKeyEvent(kBtnModeDialString, 0, text, 1, kBtnKindPlain);
                return true;
            }
            if (watched == ListViewDesktopList) {
                SendKeyEvent(kBtnModeDialString, 0, SelectedNumber(), 1, kBtnKindPlain);
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, e);
}

void TFormDesktopShortCut::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    skin::PaintDialerGround(p, rect());
}
