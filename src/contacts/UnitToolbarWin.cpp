// The contacts window's shell: creation, the skinned frame with its title
// drag, border sizing, maximise and restore, the page control, showing and
// closing, the four tables, the phonebook grid's stored layout and the
// captions.
#include "contacts/UnitToolbarWin.h"

#include "contacts/ContactPictures.h"
#include "contacts/GridAutoWidth.h"
#include "contacts/UnitContactsServices.h"
#include "contacts/UnitDetailInfo.h"
#include "core/Udebug.h"
#include "core/UnitCommonProc.h"
#include "core/UnitLanguage.h"
#include "phone/UnitDialbeamMain.h"
#include "platform/Registry.h"
#include "ui/DatasetModel.h"
#include "ui/TitleBarDrag.h"
#include "ui/WidgetFactory.h"
#include "ui/zwImageBtn.h"

#include <QAction>
#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QStackedWidget>
#include <QTableView>
#include <QTimer>
#include <QWindow>

TFormToolbarWin* FormToolbarWin = nullptr;

namespace {

// The designed client size and the smallest one.
constexpr int kClientWidth = 423;
constexpr int kClientHeight = 306;
constexpr int kMinWidth = 200;
constexpr int kMinHeight = 100;
// The border strips that size the window, and the grip in the corner.
constexpr int kBorderGrip = 4;
constexpr int kResizeGrip = 10;
// The margin between the frame and the page control.
constexpr int kPanelMargin = 4;

constexpr const char* kPhonebookLayoutKey = "PB_OPT1";
constexpr const char* kRecListLayoutKey = "REC_OPT1";

// The grip's picture: three short diagonal lines in the corner.
QPixmap ResizeGripPicture()
{
    QPixmap pm(kResizeGrip, kResizeGrip);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(skin::kInkMuted, 1));
    for (int i = 0; i < 3; ++i) {
        const qreal d = 3 + 3 * i;
        p.drawLine(QPointF(kResizeGrip - d, kResizeGrip - 1), QPointF(kResizeGrip - 1, kResizeGrip - d));
    }
    return pm;
}

} // namespace

int ToolbarPageOfTag(int tag)
{
    switch (tag) {
    case 1:
        return kPagePhonebook;
    case 2:
        return kPageCallLog;
    case 3:
        return kPageSchDial;
    case 5:
        return kPageRecList;
    case 6:
        return kPageConference;
    default:
        return -1;
    }
}

const char* ToolbarPageTitleKey(int page)
{
    switch (page) {
    case kPageCallLog:
        return "menu_view_call_log";
    case kPageSchDial:
        return "menu_view_scheduled_dial";
    case kPageRecList:
        return "menu_view_recorded_list";
    case kPageConference:
        return "menu_view_conferenc_room";
    default:
        return "menu_view_phonebook";
    }
}

TFormToolbarWin::TFormToolbarWin(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint), m_ownLayout(std::make_unique<TChildLayout>())
{
    setObjectName("FormToolbarWin");
    // Workbooks dropped from the desktop are imported (WMDropFiles).
    setAcceptDrops(true);
    setWindowTitle(QStringLiteral("Vocantra"));
    ui::StyleClient(this, skin::kWindowBack);
    // The window's designed size is not used: the client is always 423 x 306
    // at creation.
    resize(kClientWidth, kClientHeight);
    setMinimumSize(kMinWidth, kMinHeight);

    ClientDataSetPhoneBook = new vplat::Dataset(this);
    ClientDataSetPhoneBook->setObjectName("ClientDataSetPhoneBook");
    ClientDataSetCallLog = new vplat::Dataset(this);
    ClientDataSetCallLog->setObjectName("ClientDataSetCallLog");
    ClientDataSetRecList = new vplat::Dataset(this);
    ClientDataSetRecList->setObjectName("ClientDataSetRecList");
    ClientDataSetSchDial = new vplat::Dataset(this);
    ClientDataSetSchDial->setObjectName("ClientDataSetSchDial");
    // The models over the tables and the phonebook's pop-up menu exist from
    // the start: the services and other windows use them before the pages
    // are built (the inbox adds its items to the menu at start-up).
    BuildPhonebookData();
    BuildCallLogData();
    BuildRecListData();
    BuildSchDialData();

    TimerCheckMouseLeave = new QTimer(this);
    TimerCheckMouseLeave->setObjectName("TimerCheckMouseLeave");
    TimerCheckMouseLeave->setInterval(2000);
    connect(TimerCheckMouseLeave, &QTimer::timeout, this, &TFormToolbarWin::TimerCheckMouseLeaveTimer);
    TimerNotePosition = new QTimer(this);
    TimerNotePosition->setObjectName("TimerNotePosition");
    TimerNotePosition->setInterval(20);
    connect(TimerNotePosition, &QTimer::timeout, this, &TFormToolbarWin::TimerNotePositionTimer);

    // The main window keeps this window's layout keys; it learns the window.
    if (FormDialbeamMain)
        FormDialbeamMain->BindLayoutChild(FormDialbeamMain->ToolbarLayout, this);

    // The tables, in their fixed order; the pages' grids show them once
    // built. The tray's recent calls come from the call log at once.
    LastEditorHandle = nullptr;
    OpenPhoneBook();
    OpenCallLog();
    RebuildRecentCallMenu();
    OpenSchDial();
    TimerScheduleDial->start();
    OpenRecList();

    RegisterCaptionRoutine(QStringLiteral("TFormToolbarWin"), [this] {
        // An unbuilt window takes the captions when it is built.
        if (fBuild.Built())
            ApplyToolbarLanguage();
    });
    // Top-level windows are not destroyed at exit: the layout is stored when
    // the application ends.
    connect(qApp, &QCoreApplication::aboutToQuit, this, &TFormToolbarWin::FormDestroy);
    fBuild.Set(this, [this] { Build(); });
}

void TFormToolbarWin::Build()
{
    BuildFrame();
    BuildPhonebookPage();
    BuildCallLogPage();
    BuildRecListPage();
    BuildSchDialPage();
    BuildConfRoomPage();
    RestoreGridLayouts();
    SelectFirstRow(cxGridPhonebookView);
    LayoutFrame();
    ApplyToolbarLanguage();
}

TFormToolbarWin::~TFormToolbarWin()
{
    FormDestroy();
    UnregisterCaptionRoutine(QStringLiteral("TFormToolbarWin"));
    if (FormDialbeamMain && FormDialbeamMain->ToolbarLayout.Window == this)
        FormDialbeamMain->ToolbarLayout.Window = nullptr;
    if (FormToolbarWin == this)
        FormToolbarWin = nullptr;
    // Open editors outlive nothing of ours: they ask for their owner again.
    for (const QPointer<TFormDetailInfo>& e : m_editLocks)
        if (e)
            e->OwnerWindow = nullptr;
    if (LastEditorHandle)
        LastEditorHandle->OwnerWindow = nullptr;
}

TChildLayout& TFormToolbarWin::Layout()
{
    if (FormDialbeamMain && FormDialbeamMain->ToolbarLayout.Window == this)
        return FormDialbeamMain->ToolbarLayout;
    return *m_ownLayout;
}

const TChildLayout& TFormToolbarWin::Layout() const
{
    if (FormDialbeamMain && FormDialbeamMain->ToolbarLayout.Window == this)
        return FormDialbeamMain->ToolbarLayout;
    return *m_ownLayout;
}

int TFormToolbarWin::CurrentTabTag() const
{
    return Layout().CurrentTabTag;
}

void TFormToolbarWin::SetCurrentTabTag(int tag)
{
    Layout().CurrentTabTag = tag;
}

// ---------------------------------------------------------------------------
// Frame

void TFormToolbarWin::BuildFrame()
{
    Frame = std::make_unique<ui::TSkinFrame>(ui::MakeSkinFrame(this));
    LabelTitle = Frame->LabelTitle;
    ImageMain_top_center = Frame->ImageMain_top_center;
    zwImageBtnClose = Frame->zwImageBtnClose;
    zwImageBtnClose->OnClick = [this] { zwImageBtnCloseClick(); };
    zwImageBtnMax = ui::MakeImageButton(this, "zwImageBtnMax", ui::TitleMinimizeButtonRect(width()),
                                        contacts::MaximizeGlyph(), skin::Ground::TitleBar);
    zwImageBtnMax->OnClick = [this] { zwImageBtnMaxClick(); };
    zwImageBtnRestore = ui::MakeImageButton(this, "zwImageBtnRestore", ui::TitleMinimizeButtonRect(width()),
                                            contacts::RestoreGlyph(), skin::Ground::TitleBar);
    zwImageBtnRestore->OnClick = [this] { zwImageBtnRestoreClick(); };
    zwImageBtnRestore->hide();

    // The title drag moves the window and notes its place; the main window
    // then notes every child window's place.
    Frame->TitleDrag->OnMoved = [this] {
        Layout().RememberedLeft = x();
        Layout().RememberedTop = y();
    };
    Frame->TitleDrag->OnReleased = [] {
        if (FormDialbeamMain)
            FormDialbeamMain->NoteChildPositions();
    };

    PanelToolbarWin = ui::Make<QWidget>(this, "PanelToolbarWin", QRect());
    cxPageControlToolbar = ui::Make<QStackedWidget>(PanelToolbarWin, "cxPageControlToolbar", QRect());
    auto page = [this](const char* name) {
        auto* w = new QWidget(cxPageControlToolbar);
        w->setObjectName(QLatin1String(name));
        ui::StyleClient(w, skin::kWindowBack);
        cxPageControlToolbar->addWidget(w);
        return w;
    };
    cxTabSheetPhonebook = page("cxTabSheetPhonebook");
    cxTabSheetCallLog = page("cxTabSheetCallLog");
    cxTabSheetSchDial = page("cxTabSheetSchDial");
    cxTabSheetRecList = page("cxTabSheetRecList");
    cxTabSheetConference = page("cxTabSheetConference");

    // The border strips and the grip: the bottom edge, the right edge and
    // the lower corners size the window; the top and the left edge do not.
    auto handle = [this](const char* name, Qt::CursorShape cursor) {
        auto* h = ui::Make<QLabel>(this, name, QRect());
        h->setCursor(cursor);
        h->installEventFilter(this);
        return h;
    };
    ImageMain_bottom_center = handle("ImageMain_bottom_center", Qt::SizeVerCursor);
    ImageMain_middle_right = handle("ImageMain_middle_right", Qt::SizeHorCursor);
    ImageMain_bottom_left = handle("ImageMain_bottom_left_grip", Qt::SizeBDiagCursor);
    ImageResize = handle("ImageResize", Qt::SizeFDiagCursor);
    ImageResize->setPixmap(ResizeGripPicture());
}

void TFormToolbarWin::LayoutFrame()
{
    if (!Frame)
        return;
    const int w = width();
    const int h = height();
    Frame->Layout(size());
    const QRect slot = ui::TitleMinimizeButtonRect(w);
    zwImageBtnMax->setGeometry(slot);
    zwImageBtnRestore->setGeometry(slot);
    const int top = skin::kTitleBarHeight;
    PanelToolbarWin->setGeometry(kPanelMargin, top, w - 2 * kPanelMargin, h - top - kPanelMargin);
    cxPageControlToolbar->setGeometry(0, 0, PanelToolbarWin->width(), PanelToolbarWin->height());
    ImageMain_bottom_center->setGeometry(skin::kTitleCornerWidth, h - kBorderGrip,
                                         w - 2 * skin::kTitleCornerWidth, kBorderGrip);
    ImageMain_middle_right->setGeometry(w - kBorderGrip, top, kBorderGrip, h - top - kResizeGrip);
    ImageMain_bottom_left->setGeometry(0, h - kBorderGrip, skin::kTitleCornerWidth, kBorderGrip);
    ImageResize->setGeometry(w - kResizeGrip - 1, h - kResizeGrip - 1, kResizeGrip, kResizeGrip);
    for (QWidget* grip :
         {ImageMain_bottom_center, ImageMain_middle_right, ImageMain_bottom_left, ImageResize})
        grip->raise();
    zwImageBtnMax->raise();
    zwImageBtnRestore->raise();
    Frame->Raise();
}

void TFormToolbarWin::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    LayoutFrame();
}

void TFormToolbarWin::BorderPressed(QWidget* handle, Qt::Edges edges, const QPoint& globalPos)
{
    // The window manager's own sizing loop where there is one; by hand
    // otherwise (the move events then come to the pressed strip).
    if (windowHandle() && windowHandle()->startSystemResize(edges))
        return;
    m_sizingHandle = handle;
    m_sizingEdges = edges;
    m_sizingStart = globalPos;
    m_sizingStartSize = size();
}

bool TFormToolbarWin::eventFilter(QObject* watched, QEvent* e)
{
    auto edgesOf = [this](QObject* o) -> Qt::Edges {
        if (o == ImageResize)
            return Qt::BottomEdge | Qt::RightEdge;
        if (o == ImageMain_bottom_left)
            return Qt::BottomEdge | Qt::LeftEdge;
        if (o == ImageMain_bottom_center)
            return Qt::BottomEdge;
        if (o == ImageMain_middle_right)
            return Qt::RightEdge;
        return {};
    };
    const Qt::Edges edges = edgesOf(watched);
    const QEvent::Type type = e->type();
    if (edges
        && (type == QEvent::MouseButtonPress || type == QEvent::MouseMove
            || type == QEvent::MouseButtonRelease)) {
        auto* me = static_cast<QMouseEvent*>(e);
        switch (type) {
        case QEvent::MouseButtonPress:
            // Left button only.
            if (me->button() == Qt::LeftButton)
                BorderPressed(static_cast<QWidget*>(watched), edges, me->globalPosition().toPoint());
            return true;
        case QEvent::MouseMove:
            if (m_sizingHandle == watched && (me->buttons() & Qt::LeftButton)) {
                const QPoint d = me->globalPosition().toPoint() - m_sizingStart;
                QRect g = geometry();
                int w = m_sizingStartSize.width();
                const int h
                    = std::max(minimumHeight(),
                               m_sizingStartSize.height() + ((m_sizingEdges & Qt::BottomEdge) ? d.y() : 0));
                if (m_sizingEdges & Qt::RightEdge)
                    w = std::max(minimumWidth(), w + d.x());
                if (m_sizingEdges & Qt::LeftEdge) {
                    const int right = g.right();
                    w = std::max(minimumWidth(), w - d.x());
                    g.setLeft(right - w + 1);
                }
                setGeometry(g.left(), g.top(), w, h);
            }
            return true;
        case QEvent::MouseButtonRelease:
            if (me->button() == Qt::LeftButton)
                m_sizingHandle = nullptr;
            return true;
        default:
            break;
        }
    }
    return PhonebookEventFilter(watched, e) || QWidget::eventFilter(watched, e);
}

void TFormToolbarWin::zwImageBtnMaxClick()
{
    EnsureBuilt();
    showMaximized();
    zwImageBtnMax->hide();
    zwImageBtnRestore->show();
}

void TFormToolbarWin::zwImageBtnRestoreClick()
{
    EnsureBuilt();
    showNormal();
    zwImageBtnMax->show();
    zwImageBtnRestore->hide();
}

void TFormToolbarWin::zwImageBtnCloseClick()
{
    // Closed with its own button: not shown again at the next start.
    Layout().WindowShown = false;
    close();
}

// ---------------------------------------------------------------------------
// Showing and closing

void TFormToolbarWin::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    FormShow();
}

void TFormToolbarWin::FormShow()
{
    TimerCheckMouseLeave->start();
    TimerNotePosition->start();
}

void TFormToolbarWin::TimerNotePositionTimer()
{
    TimerNotePosition->stop();
    Layout().WindowShown = true;
}

void TFormToolbarWin::TimerCheckMouseLeaveTimer()
{
    TimerCheckMouseLeave->stop();
    if (!isVisible())
        return; // until the next show
    TFormDialbeamMain::ResetButtonHover(this);
    TFormDialbeamMain::ResetButtonHover(PanelPhonebook);
    for (const char* name : {"PanelCallLogTop", "PanelRecListTop", "PanelPlayBox", "PanelSchDialTop"})
        TFormDialbeamMain::ResetButtonHover(findChild<QWidget*>(QString::fromLatin1(name)));
    TimerCheckMouseLeave->start();
}

void TFormToolbarWin::closeEvent(QCloseEvent* e)
{
    FormClose();
    QWidget::closeEvent(e);
}

void TFormToolbarWin::FormClose()
{
    // A window never built was never placed by the user: its remembered
    // place stays as it was.
    if (!fBuild.Built())
        return;
    TChildLayout& l = Layout();
    l.RememberedLeft = x();
    l.RememberedTop = y();
    l.RememberedWidth = width();
    l.RememberedHeight = height();
}

void TFormToolbarWin::FormDestroy()
{
    if (m_destroyed)
        return;
    m_destroyed = true;
    StoreGridLayouts();
    // Every change is on disk already; this lets the files go.
    for (vplat::Dataset* ds :
         {ClientDataSetPhoneBook, ClientDataSetCallLog, ClientDataSetRecList, ClientDataSetSchDial})
        ds->Close();
}

bool TFormToolbarWin::SelectPageByTag(int tag)
{
    EnsureBuilt();
    const int page = ToolbarPageOfTag(tag);
    if (page < 0)
        return false;
    cxPageControlToolbar->setCurrentIndex(page);
    LabelTitle->setText(GetText(QString::fromLatin1(ToolbarPageTitleKey(page))));
    SetCurrentTabTag(tag);
    return true;
}

bool TFormToolbarWin::ShowPageByTag(int tag)
{
    if (!SelectPageByTag(tag))
        return false;
    // Where the window opens is the main window's rule for its children.
    if (FormDialbeamMain)
        FormDialbeamMain->PlaceChildWindow(FormDialbeamMain->ToolbarLayout, this);
    show();
    raise();
    return true;
}

// ---------------------------------------------------------------------------
// Tables

bool TFormToolbarWin::OpenTable(vplat::Dataset* ds, const char* file, const vplat::FieldList& fields,
                                const QString& path)
{
    const QString before = ds->FileName();
    ds->Close();
    const QString name = path.isEmpty() ? AppFile(QString::fromLatin1(file)) : path;
    QDir().mkpath(QFileInfo(name).absolutePath());
    if (ds->OpenOrCreate(name, fields))
        return true;
    const QString why = ds->LastError();
    AddTrace("Database: " + name + " cannot be opened: " + why);
    if (!path.isEmpty()) {
        // A file the user named is never touched: the table goes back to
        // the file it had.
        if (!before.isEmpty())
            ds->Open(before, fields);
        return false;
    }
    if (!QFileInfo::exists(name))
        return false;
    // The program's own file that cannot be read as this table (damaged,
    // another program's format, other fields) is kept as it is under a new
    // name, and an empty table started, so nothing is overwritten.
    const QString aside = name + ".unreadable-" + QDateTime::currentDateTime().toString("yyyyMMdd-hhmmss");
    if (!QFile::rename(name, aside)) {
        AddTrace("Database: " + name + " could not be kept aside; the table stays closed");
        ShowMsg(GetText("error_database_not_open").arg(name), QString(), 2);
        return false;
    }
    for (const char* journal : {"-wal", "-shm"})
        QFile::rename(name + journal, aside + journal);
    const bool ok = ds->CreateDataSet(name, fields);
    AddTrace("Database: " + name + " kept as " + aside + (ok ? "; a new table started" : "; no new table"));
    ShowMsg(GetText("error_database_unreadable").arg(name, aside), QString(), 2);
    return ok;
}

bool TFormToolbarWin::OpenPhoneBook(const QString& path)
{
    const bool ok = OpenTable(ClientDataSetPhoneBook, kPhoneBookFile, PhoneBookFields(), path);
    // Another phonebook: every name cached for a number may be wrong now,
    // and a remembered external edit names a row that is gone.
    ClearCallerNameCache();
    ExternalEditCache = DETAIL_INFO();
    m_editLocks.clear();
    return ok;
}

bool TFormToolbarWin::OpenCallLog()
{
    return OpenTable(ClientDataSetCallLog, kCallLogFile, CallLogFields(), QString());
}

bool TFormToolbarWin::OpenRecList()
{
    return OpenTable(ClientDataSetRecList, kRecListFile, RecListFields(), QString());
}

bool TFormToolbarWin::OpenSchDial()
{
    return OpenTable(ClientDataSetSchDial, kSchDialFile, SchDialFields(), QString());
}

void TFormToolbarWin::InitPhoneBookTab()
{
    EnsureBuilt();
    LastEditorHandle = nullptr;
    OpenPhoneBook();
    RestoreGridLayouts();
}

void TFormToolbarWin::RestoreGridLayouts()
{
    vplat::Registry registry;
    std::vector<vplat::GridColumnState> layout;
    if (vplat::RestoreGridLayout(registry, QString::fromLatin1(kPhonebookLayoutKey), layout))
        vui::ApplyGridLayout(*cxGridPhonebookView->horizontalHeader(), *DataSourcePhoneBook, layout);
    if (cxGridRecListDBTableView && DataSourceRecList
        && vplat::RestoreGridLayout(registry, QString::fromLatin1(kRecListLayoutKey), layout))
        vui::ApplyGridLayout(*cxGridRecListDBTableView->horizontalHeader(), *DataSourceRecList, layout);
    // Whatever the store says: the picture path and the lock are never
    // shown, name and main number always, in front.
    for (const char* never : {"PBImagePath", "PBKeyWindow"})
        cxGridPhonebookView->setColumnHidden(DataSourcePhoneBook->ColumnOf(QString::fromLatin1(never)), true);
    for (const char* always : {"PBName", "PBMainNumber"})
        cxGridPhonebookView->setColumnHidden(DataSourcePhoneBook->ColumnOf(QString::fromLatin1(always)),
                                             false);
    KeepFixedColumnsInFront();
    PhonebookAutoWidth->TakeCurrentWidths();
}

void TFormToolbarWin::StoreGridLayouts()
{
    // Never built: the grids never took the stored layout, so nothing is
    // written over it.
    if (!fBuild.Built() || !cxGridPhonebookView)
        return;
    vplat::Registry registry;
    if (!vplat::StoreGridLayout(
            registry, QString::fromLatin1(kPhonebookLayoutKey),
            vui::CaptureGridLayout(*cxGridPhonebookView->horizontalHeader(), *DataSourcePhoneBook)))
        AddTrace("Database: the phonebook grid's layout could not be stored");
    if (cxGridRecListDBTableView && DataSourceRecList
        && !vplat::StoreGridLayout(
            registry, QString::fromLatin1(kRecListLayoutKey),
            vui::CaptureGridLayout(*cxGridRecListDBTableView->horizontalHeader(), *DataSourceRecList)))
        AddTrace("Database: the recordings grid's layout could not be stored");
}

void TFormToolbarWin::SelectFirstRow(QTableView* view)
{
    if (!view || !view->model() || view->model()->rowCount() == 0)
        return;
    const QModelIndex first = view->model()->index(0, 0);
    view->selectionModel()->setCurrentIndex(first,
                                            QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

// ---------------------------------------------------------------------------
// Captions

void TFormToolbarWin::ApplyToolbarLanguage()
{
    EnsureBuilt();
    LabelTitle->setText(
        GetText(QString::fromLatin1(ToolbarPageTitleKey(cxPageControlToolbar->currentIndex()))));
    ApplyPhonebookLanguage();
    ApplyCallLogLanguage();
    ApplyRecListLanguage();
    ApplySchDialLanguage();
    ApplyConfRoomLanguage();
}

QWidget* CreateFormToolbarWin()
{
    if (!FormToolbarWin)
        FormToolbarWin = new TFormToolbarWin();
    InstallContactsServices();
    return FormToolbarWin;
}
