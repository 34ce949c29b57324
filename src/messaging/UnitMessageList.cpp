// The message inbox window, its page list, the SMS and missed-call pages.
#include "messaging/UnitMessageList.h"

#include "contacts/ContactPictures.h"
#include "contacts/HistoryGrid.h"
#include "contacts/UnitToolbarWin.h"
#include "core/Services.h"
#include "core/Udebug.h"
#include "core/UnitBtnEvent.h"
#include "core/UnitCommonProc.h"
#include "core/UnitDisplayProc.h"
#include "core/UnitEventSession.h"
#include "core/UnitGlobals.h"
#include "core/UnitLanguage.h"
#include "core/UnitRegister.h"
#include "core/UnitRequests.h"
#include "core/UnitSessionTimer.h"
#include "messaging/MessageTables.h"
#include "messaging/UnitConferenceWindow.h"
#include "messaging/UnitMessagingServices.h"
#include "platform/AppPaths.h"
#include "ui/DatasetModel.h"
#include "ui/PhoneGlyphs.h"
#include "ui/SkinPalette.h"
#include "ui/SkinPictures.h"
#include "ui/WidgetFactory.h"
#include "ui/zwImageBtn.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPlainTextEdit>
#include <QStackedWidget>
#include <QTableView>
#include <QWindow>

// Set by CreateFormMessageList and cleared by the destructor, so it is null whenever no inbox
// exists.
TFormMessageList* FormMessageList = nullptr;

namespace {

constexpr int kClientWidth = 514;
constexpr int kClientHeight = 366;
constexpr int kPageListWidth = 112;
constexpr int kPanelHeight = 104;

// The order of the entries is used by number elsewhere: the icon is put on column 0, and
// kDateColumn and kHiddenColumn point at 1 and 4. Moving an entry means changing those too. The
// same holds for the missed-call columns.
constexpr contacts::THistoryColumn kSMSColumns[] = {
    {"ColumnSMSRead", "NEW_READ", "", "", 24},
    {"ColumnSMSDateTime", "DATE_TIME", "column_date_time", "Date & Time", 134},
    {"ColumnSMSName", "NAME", "column_name", "Name", 110},
    {"ColumnSMSNumber", "NUMBER", "column_phone_number", "Phone number", 90},
    {"ColumnSMSContent", "CONTENT", "", "Content", 60},
};
constexpr contacts::THistoryColumn kMissCallColumns[] = {
    {"ColumnMissCallRead", "NEW_READ", "", "", 24},
    {"ColumnMissCallDate", "DATE_TIME", "column_date_time", "Date & Time", 134},
    {"ColumnMissCallName", "NAME", "column_name", "Name", 110},
    {"ColumnMissCallNumber", "NUMBER", "column_phone_number", "Phone number", 90},
    {"ColumnMissCallCoLine", "COLINE", "", "CoLine", 50},
};
constexpr int kDateColumn = 1;
// Column 4 is CONTENT in one table and COLINE in the other. Neither is shown in its grid: the
// content goes to the memo below, the line is used when calling back.
constexpr int kHiddenColumn = 4;

QString T(const char* key)
{
    return GetText(QString::fromLatin1(key));
}

// Draws a 16 by 16 envelope in code. The two flap lines meet at the tip: closed, it lies inside
// the body at y = 9.5; open, it stands above the body at y = 1.5.
QPixmap Envelope(bool closed)
{
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor ink = closed ? skin::kAccent : QColor(0x8a, 0x93, 0x9e);
    p.setPen(QPen(ink, 1.2));
    p.setBrush(closed ? QColor(0xd6, 0xe6, 0xf9) : QColor(Qt::white));
    const QRectF body(1.5, closed ? 4.5 : 6.5, 13, closed ? 8 : 7);
    p.drawRect(body);
    const QPointF tip = closed ? body.center() + QPointF(0, 1) : QPointF(8, 1.5);
    p.drawLine(body.topLeft(), tip);
    p.drawLine(body.topRight(), tip);
    return pm;
}

// The read icon: a closed envelope for "new" (image 0), an open one for
// "read" (image 1).
QPixmap ReadPicture(const QString& state)
{
    // Made once and kept to the end, like the other grids' pictures.
    static const QPixmap* pictures = new QPixmap[2]{Envelope(true), Envelope(false)};
    if (state == QLatin1String(kMsgNew))
        return pictures[0];
    if (state == QLatin1String(kMsgRead))
        return pictures[1];
    // Any other state gets an empty picture, so the row simply shows no icon.
    return QPixmap();
}

} // namespace

TFormMessageList* CreateFormMessageList()
{
    // Repeated calls return the same window, yet the services and the group-call items below are
    // asked for each time.
    if (!FormMessageList)
        FormMessageList = new TFormMessageList();
    InstallMessagingServices();
    // The tool window is made before the inbox at start-up.
    AddGroupCallItems();
    return FormMessageList;
}

TFormMessageList::TFormMessageList() : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint)
{
    setObjectName("FormMessageList");
    resize(kClientWidth, kClientHeight);
    setMinimumSize(kClientWidth, kClientHeight);

    // The tables are the services' from the start: SMS and missed calls are
    // filed into them whether or not the window has its controls yet.
    ClientDataSetMsgSMS = new vplat::Dataset(this);
    ClientDataSetMsgSMS->setObjectName("ClientDataSetMsgSMS");
    ClientDataSetMsgMissCall = new vplat::Dataset(this);
    ClientDataSetMsgMissCall->setObjectName("ClientDataSetMsgMissCall");
    ClientDataSetMsgVM = new vplat::Dataset(this);
    ClientDataSetMsgVM->setObjectName("ClientDataSetMsgVM");
    OpenTables();
    RegisterCaptionRoutine(QStringLiteral("TFormMessageList"), [this] {
        // ApplyLanguage forces the build, so a hidden window is passed over here. It catches up in
        // showEvent, which applies the language on every show.
        if (isVisible())
            ApplyLanguage();
    });
    fBuild.Set(this, [this] { Build(); });
}

// Order matters. LayoutPages and ApplyLanguage reach the controls of all three pages, the frame
// and the grip, so they come after those exist. ShowMessagePage runs last, because it lays out
// again and starts the voice-mail list.
void TFormMessageList::Build()
{
    ui::StyleClient(this);
    Frame = std::make_unique<ui::TSkinFrame>(ui::MakeSkinFrame(this));
    LabelTitle = Frame->LabelTitle;
    LabelTitle->setText(QStringLiteral("Message Lists"));
    Frame->zwImageBtnClose->OnClick = [this] { hide(); };

    ListViewCallLeft = ui::Make<QListWidget>(this, "ListViewCallLeft", QRect());
    ListViewCallLeft->setIconSize(QSize(20, 20));
    ListViewCallLeft->setCursor(Qt::PointingHandCursor);
    ListViewCallLeft->setFrameShape(QFrame::NoFrame);
    ListViewCallLeft->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ListViewCallLeft->setTextElideMode(Qt::ElideNone);
    ListViewCallLeft->setStyleSheet(
        QStringLiteral("QListWidget { background: #e2e3e5; }"
                       "QListWidget::item { padding: 4px; text-decoration: underline; }"));
    // Row -1 means that no row is current, and the page on show then stays.
    connect(ListViewCallLeft, &QListWidget::currentRowChanged, this, [this](int row) {
        if (row >= 0)
            ShowMessagePage(row);
    });

    cxPageControlMsgList = ui::Make<QStackedWidget>(this, "cxPageControlMsgList", QRect());
    cxTabVM = new QWidget(cxPageControlMsgList);
    cxTabVM->setObjectName("cxTabVM");
    cxTabSMS = new QWidget(cxPageControlMsgList);
    cxTabSMS->setObjectName("cxTabSMS");
    cxTabMissCall = new QWidget(cxPageControlMsgList);
    cxTabMissCall->setObjectName("cxTabMissCall");
    // The order gives the page numbers: 0 voice mail, 1 SMS, 2 missed calls. The glyphs and keys
    // in BuildPageList and the cases in ShowMessagePage depend on it.
    cxPageControlMsgList->addWidget(cxTabVM);
    cxPageControlMsgList->addWidget(cxTabSMS);
    cxPageControlMsgList->addWidget(cxTabMissCall);

    BuildSMSPage();
    BuildMissCallPage();
    BuildVoiceMailPage();

    ImageResize = ui::MakeImage(this, "ImageResize", QPixmap(), QRect());
    ImageResize->setCursor(Qt::SizeFDiagCursor);
    new contacts::TClickHook(ImageResize, [this](int what) {
        // Sizing is the desktop's: the grip only starts it.
        if (what == 3 && windowHandle())
            windowHandle()->startSystemResize(Qt::BottomEdge | Qt::RightEdge);
    });
    // Runs once for each start, since it switches itself off first. Growing the window by one
    // pixel, say from 366 to 367, sends a resize event and so a fresh layout.
    TimerResize = new TSessionTimer(QStringLiteral("TimerResize"), 10, [this] {
        TimerResize->SetEnabled(false);
        resize(width(), height() + 1);
    });

    BuildPageList();
    // Selecting a row here does not mark it read; that hangs on clicks and on releases of the
    // arrow keys. An empty grid is left without a selection.
    for (QTableView* grid : {cxGridDBTableViewSMS, cxGridDBTableViewMissCall})
        if (grid->model()->rowCount() > 0)
            grid->selectRow(0);
    LayoutPages();
    Frame->Raise();
    ApplyLanguage();
    ShowMessagePage(0);
}

TFormMessageList::~TFormMessageList()
{
    // The routine captures this, so it goes before anything it could touch is taken down.
    UnregisterCaptionRoutine(QStringLiteral("TFormMessageList"));
    // The session timers belong to the application object: they go with
    // the window whose handlers they run.
    for (TSessionTimer* t : {TimerMedia, TimerSecCounter, TimerReadingProg, TimerResize})
        delete t;
    // The timers are already deleted, so none of their ticks can come in while the player and the
    // tables are being closed.
    ClosePlayer();
    // The voice-mail list is rebuilt from the files: no row outlives the run.
    ClientDataSetMsgVM->EmptyDataSet();
    ClientDataSetMsgSMS->Close();
    ClientDataSetMsgMissCall->Close();
    ClientDataSetMsgVM->Close();
    if (FormMessageList == this)
        FormMessageList = nullptr;
}

bool TFormMessageList::OpenTable(vplat::Dataset* ds, const char* file, const vplat::FieldList& fields)
{
    const QString name = AppFile(QString::fromLatin1(file));
    // Makes the folder first, so that a first run has somewhere to create the file.
    QDir().mkpath(QFileInfo(name).absolutePath());
    if (ds->OpenOrCreate(name, fields))
        return true;
    // A file of other columns or another format is left as it is: the
    // table stays closed and nothing is filed into it this run.
    AddTrace(QStringLiteral("Database: ") + name + QStringLiteral(" cannot be opened: ") + ds->LastError());
    // Each table stands for itself: when one fails to open, OpenTables still goes on to the
    // others.
    return false;
}

void TFormMessageList::OpenTables()
{
    OpenTable(ClientDataSetMsgSMS, kMsgSMSFile, MsgSMSFields());
    OpenTable(ClientDataSetMsgMissCall, kMsgMissCallFile, MsgMissCallFields());
    Playing = false;
    PlayerClosed = true;
    RefreshAfterPlay = false;
    OpenTable(ClientDataSetMsgVM, kMsgVMFile, MsgVMFields());
    // Emptied here as well as in the destructor, so rows left by a run that ended without the
    // destructor do not come back.
    ClientDataSetMsgVM->EmptyDataSet();
}

// Makes the whole list anew, which is how ApplyLanguage changes its captions, and puts the user
// back on the row that was current.
void TFormMessageList::BuildPageList()
{
    EnsureBuilt();
    const int keep = ListViewCallLeft->currentRow();
    // Clearing the list and setting its row would otherwise fire currentRowChanged and so
    // ShowMessagePage, which rebuilds the voice mail or resets a counter, just for a change of
    // captions.
    const QSignalBlocker block(ListViewCallLeft);
    ListViewCallLeft->clear();
    const skin::GlyphPainter glyphs[3] = {skin::VoiceMailGlyph(), skin::SmsGlyph(), skin::MissedCallGlyph()};
    const char* keys[3] = {"voicemail", "sms", "missedcall"};
    for (int i = 0; i < 3; ++i) {
        auto* item = new QListWidgetItem(QIcon(skin::ImageButtonPicture(QSize(20, 20), 0, glyphs[i])),
                                         T(keys[i]), ListViewCallLeft);
        QFont f = item->font();
        f.setUnderline(true);
        item->setFont(f);
    }
    // On the first run there is no current row, so -1 becomes 0; after that a row such as 2 is
    // restored as 2.
    ListViewCallLeft->setCurrentRow(keep < 0 ? 0 : keep);
}

void TFormMessageList::BuildSMSPage()
{
    QWidget* page = cxTabSMS;
    DataSourceSMS = contacts::MakeHistoryModel(ClientDataSetMsgSMS, kSMSColumns, this, "DataSourceSMS");
    cxGridDBTableViewSMS
        = contacts::MakeHistoryGrid(page, "cxGridDBTableViewSMS", DataSourceSMS, kSMSColumns);
    // The icon is made from the NEW_READ text of the row, so a row posted as read changes its
    // envelope without further code here.
    contacts::ShowIconColumn(cxGridDBTableViewSMS, 0, &ReadPicture);
    cxGridDBTableViewSMS->setColumnHidden(kHiddenColumn, true);
    // The grid starts with the newest message on top.
    cxGridDBTableViewSMS->sortByColumn(kDateColumn, Qt::DescendingOrder);
    auto button = [page](const char* name, int x, const skin::GlyphPainter& g) {
        return ui::MakeImageButton(page, name, QRect(x, 2, 26, 24), g);
    };
    btnSMSCall = button("btnSMSCall", 0, contacts::CallGlyph());
    btnSMSReply = button("btnSMSReply", 28, contacts::MailGlyph());
    btnSMSRefresh = button("btnSMSRefresh", 56, skin::TextGlyph(QStringLiteral("\u21bb")));
    btnSMS_Delete = button("btnSMS_Delete", 84, contacts::DeleteGlyph());
    btnSMS_DeleteAll = button("btnSMS_DeleteAll", 112, contacts::DeleteAllGlyph());
    btnSMSCall->OnClick = [this] { btnSMSCallClick(); };
    btnSMSReply->OnClick = [this] { btnSMSReplyClick(); };
    btnSMSRefresh->OnClick = [this] { btnSMSRefreshClick(); };
    btnSMS_Delete->OnClick = [this] { btnSMS_DeleteClick(); };
    btnSMS_DeleteAll->OnClick = [this] { btnSMS_DeleteAllClick(); };
    // A double click delivers clicked too, so the row is marked read as well as dialled.
    connect(cxGridDBTableViewSMS, &QTableView::clicked, this, [this] { MarkSMSRead(); });
    connect(cxGridDBTableViewSMS, &QTableView::doubleClicked, this, [this] { SMSDoubleClick(); });
    contacts::OnDeleteKey(cxGridDBTableViewSMS, [this] { btnSMS_DeleteClick(); });
    // Lets eventFilter see the arrow keys that move the grid's focus; clicks alone would miss
    // them.
    cxGridDBTableViewSMS->installEventFilter(this);

    // A child of the window and not of the SMS page: LayoutPages places it below the page stack,
    // and ShowMessagePage shows it for page 1 only.
    PanelSMSMain = ui::Make<QWidget>(this, "PanelSMSMain", QRect());
    LabelSMSContent
        = ui::MakeLabel(PanelSMSMain, "LabelSMSContent", QStringLiteral("Contents"), QRect(0, 0, 200, 18));
    MemoSMSContent = ui::Make<QPlainTextEdit>(PanelSMSMain, "MemoSMSContent", QRect());
    MemoSMSContent->setReadOnly(true);
}

void TFormMessageList::BuildMissCallPage()
{
    QWidget* page = cxTabMissCall;
    DataSourceMissCall
        = contacts::MakeHistoryModel(ClientDataSetMsgMissCall, kMissCallColumns, this, "DataSourceMissCall");
    cxGridDBTableViewMissCall
        = contacts::MakeHistoryGrid(page, "cxGridDBTableViewMissCall", DataSourceMissCall, kMissCallColumns);
    contacts::ShowIconColumn(cxGridDBTableViewMissCall, 0, &ReadPicture);
    cxGridDBTableViewMissCall->setColumnHidden(kHiddenColumn, true);
    cxGridDBTableViewMissCall->sortByColumn(kDateColumn, Qt::DescendingOrder);
    btnMissCallCall
        = ui::MakeImageButton(page, "btnMissCallCall", QRect(0, 2, 26, 24), contacts::CallGlyph());
    btnMissedCallDelete
        = ui::MakeImageButton(page, "btnMissedCallDelete", QRect(28, 2, 26, 24), contacts::DeleteGlyph());
    btnMissedCallDeleteAll = ui::MakeImageButton(page, "btnMissedCallDeleteAll", QRect(56, 2, 26, 24),
                                                 contacts::DeleteAllGlyph());
    btnMissCallCall->OnClick = [this] { btnMissCallCallClick(); };
    btnMissedCallDelete->OnClick = [this] { btnMissedCallDeleteClick(); };
    btnMissedCallDeleteAll->OnClick = [this] { btnMissedCallDeleteAllClick(); };
    connect(cxGridDBTableViewMissCall, &QTableView::clicked, this, [this] { MarkMissCallRead(); });
    connect(cxGridDBTableViewMissCall, &QTableView::doubleClicked, this, [this] { MissCallDoubleClick(); });
    contacts::OnDeleteKey(cxGridDBTableViewMissCall, [this] { btnMissedCallDeleteClick(); });
    // Needed for the same reason as on the SMS page; eventFilter tells the two grids apart by the
    // watched object.
    cxGridDBTableViewMissCall->installEventFilter(this);
}

// Waits for the release of the key: a filter runs before the grid does, so at the press the focus
// would still be on the old row.
bool TFormMessageList::eventFilter(QObject* watched, QEvent* e)
{
    // Moving onto a row with the arrow keys reads it as a click does.
    if (e->type() == QEvent::KeyRelease) {
        const int key = static_cast<QKeyEvent*>(e)->key();
        if (key == Qt::Key_Up || key == Qt::Key_Down) {
            if (watched == cxGridDBTableViewSMS)
                MarkSMSRead();
            else if (watched == cxGridDBTableViewMissCall)
                MarkMissCallRead();
        }
    }
    // The key is not swallowed, so the grid goes on to handle it as usual.
    return QWidget::eventFilter(watched, e);
}

// At 514 by 366 the pages start at x = 116 and are 390 wide. With the SMS panel they are 366 - 30
// - 8 - 108 = 220 high and the panel covers y 254 to 358; without it they are 328 high. It uses
// the controls directly, so the build must have come this far.
void TFormMessageList::LayoutPages()
{
    const int w = width();
    const int h = height();
    const int top = 30;
    ListViewCallLeft->setGeometry(6, top, kPageListWidth - 6, h - top - 8);
    const int x = kPageListWidth + 4;
    const int pw = w - x - 8;
    // Asks whether the panel would show if the window did. A plain isVisible would be false while
    // the window is hidden, as it is during the build, and the layout would leave no room.
    const bool panel = PanelSMSMain->isVisibleTo(this);
    const int pageH = h - top - 8 - (panel ? kPanelHeight + 4 : 0);
    cxPageControlMsgList->setGeometry(x, top, pw, pageH);
    PanelSMSMain->setGeometry(x, top + pageH + 4, pw, kPanelHeight);
    LabelSMSContent->setGeometry(0, 0, pw, 18);
    MemoSMSContent->setGeometry(0, 20, pw, kPanelHeight - 20);
    // The upper 30 pixels of a page hold its buttons, which reach from 2 to 26.
    for (QTableView* grid : {cxGridDBTableViewSMS, cxGridDBTableViewMissCall})
        grid->setGeometry(0, 30, pw, pageH - 30);
    LayoutVoiceMailPage();
    ImageResize->setGeometry(w - 12, h - 12, 12, 12);
    Frame->Layout(size());
}

void TFormMessageList::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    // A resize may arrive before the build, when the controls are still null.
    if (fBuild.Built())
        LayoutPages();
}

void TFormMessageList::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    // The one-pixel nudge of TimerResize is meant for the first show alone.
    if (m_firstShow) {
        m_firstShow = false;
        TimerResize->SetEnabled(true);
    }
    // Picks up a change of language that was passed over while the window was hidden.
    ApplyLanguage();
}

void TFormMessageList::ApplyLanguage()
{
    EnsureBuilt();
    LabelTitle->setText(T("com_message_lists"));
    BuildPageList();
    for (TzwImageBtn* b : {btnSMS_Delete, btnMissedCallDelete, btnVM_Delete})
        b->setToolTip(T("com_delete"));
    for (TzwImageBtn* b : {btnSMS_DeleteAll, btnMissedCallDeleteAll, btnVM_DeleteAll})
        b->setToolTip(T("com_delete_all"));
    for (TzwImageBtn* b : {btnSMSRefresh, btnVMRefresh})
        b->setToolTip(T("com_refresh"));
    for (TzwImageBtn* b : {btnSMSCall, btnMissCallCall, btnVMCall})
        b->setToolTip(T("com_make_a_call"));
    btnSMSReply->setToolTip(T("com_reply_sms"));
    ApplyVoiceMailLanguage();
    contacts::ApplyColumnCaptions(DataSourceSMS, kSMSColumns);
    contacts::ApplyColumnCaptions(DataSourceMissCall, kMissCallColumns);
    LabelSMSContent->setText(T("com_sms_contents"));
}

// Answers without forcing the build, so asking for the page of an unused window costs nothing.
int TFormMessageList::CurrentPage() const
{
    // The build opens the first page.
    return cxPageControlMsgList ? cxPageControlMsgList->currentIndex() : 0;
}

// The single way to change pages, used by the list, by the build and by outside callers. It keeps
// the list, the page stack and the SMS panel together, and looking at a page can reset its
// counter.
void TFormMessageList::ShowMessagePage(int page)
{
    EnsureBuilt();
    if (page < 0 || page > 2)
        return;
    // True when the call did not come from the list. The blocker keeps the new row from calling
    // back into this method.
    if (ListViewCallLeft->currentRow() != page) {
        const QSignalBlocker block(ListViewCallLeft);
        ListViewCallLeft->setCurrentRow(page);
    }
    // Must come before LayoutPages, which reads this visibility to decide how high the pages are.
    PanelSMSMain->setVisible(page == 1);
    cxPageControlMsgList->setCurrentIndex(page);
    LayoutPages();
    if (page == 0) {
        RebuildVoiceMailList();
    } else if (page == 1) {
        // Opening the page behind a hidden window does not count as having seen the messages.
        // System type 5 keeps its count here even when the window is visible.
        if (isVisible() && gSystemType != 5) {
            gNewSmsCount = 0;
            UpdateMessageCounter(2, 0);
        }
    } else if (isVisible()) {
        // Starts the count over, so the next AddMissedCall shows 1.
        gMissedCallCount = 0;
        UpdateMessageCounter(3, 0);
    }
}

// Types 1, 4 and 6 have no refresh button, 5 and 7 have it; for other types the button stays as it
// was.
void TFormMessageList::AdaptToSystemType(int systemType)
{
    EnsureBuilt();
    if (systemType == 1 || systemType == 4 || systemType == 6)
        btnSMSRefresh->hide();
    else if (systemType == 5 || systemType == 7)
        btnSMSRefresh->show();
}

void TFormMessageList::LogOut()
{
    EnsureBuilt();
    if (isVisible())
        hide();
    StopPlayback();
    ComboBoxVMStation->clear();
    ComboBoxVMStation->setCurrentIndex(-1);
}

// ---------------------------------------------------------------------------
// Filing

bool TFormMessageList::InsertAtTop(vplat::Dataset* ds, const vplat::Record& values)
{
    // A table that could not be opened stays closed for the run, so filing into it is refused here
    // and the caller is told.
    if (!ds->IsOpen())
        return false;
    ds->First();
    // An insert that yields no bookmark counts as a failure.
    return ds->Insert(values) != vplat::kNoBookmark;
}

bool TFormMessageList::AddReceivedSMS(const QString& date, const QString& name, const QString& number,
                                      const QString& content)
{
    // "mm/dd/yyyy hh:nn", cut at fixed places; every place must hold digits.
    auto part = [&date](int from, int n, int& value) {
        // Past the end of the text mid returns fewer characters, so a date cut short fails on the
        // size.
        const QString s = date.mid(from, n);
        bool ok = s.size() == n;
        // Digits are checked one by one because toInt would also take a sign or blanks. A
        // one-digit month fails too: "2/" is not two digits. The separators themselves are not
        // looked at.
        for (QChar c : s)
            ok = ok && c.isDigit();
        value = ok ? s.toInt() : 0;
        return ok;
    };
    int month = 0, day = 0, year = 0, hour = 0, minute = 0;
    if (!part(0, 2, month) || !part(3, 2, day) || !part(6, 4, year) || !part(11, 2, hour)
        || !part(14, 2, minute))
        return false;
    const QDate d(year, month, day);
    const QTime t(hour, minute, 0);
    // Digits alone are not enough: month 13, day 31 of a 30-day month or hour 24 end here, and
    // nothing is filed.
    if (!d.isValid() || !t.isValid())
        return false;
    vplat::Record r = ClientDataSetMsgSMS->NewRecord();
    r.SetAsString("NEW_READ", QString::fromLatin1(kMsgNew));
    r.SetAsDateTime("DATE_TIME", QDateTime(d, t));
    r.SetAsString("NAME", name);
    r.SetAsString("NUMBER", number);
    r.SetAsString("CONTENT", content);
    // False covers a bad date as well as a closed table or a failed insert. No counter is changed
    // here, unlike in AddMissedCall.
    return InsertAtTop(ClientDataSetMsgSMS, r);
}

void TFormMessageList::AddMissedCall(const QString& name, const QString& number, const QString& coLine,
                                     const QDateTime& start)
{
    vplat::Record r = ClientDataSetMsgMissCall->NewRecord();
    r.SetAsString("NEW_READ", QString::fromLatin1(kMsgNew));
    r.SetAsDateTime("DATE_TIME", start);
    r.SetAsString("NAME", name);
    r.SetAsString("NUMBER", number);
    r.SetAsString("COLINE", coLine);
    if (!InsertAtTop(ClientDataSetMsgMissCall, r))
        AddTrace(QStringLiteral("Missed call not filed: ") + ClientDataSetMsgMissCall->LastError());
    // Counted even when the row could not be filed, so the user still learns of the call.
    ++gMissedCallCount;
    UpdateMessageCounter(3, gMissedCallCount);
}

// ---------------------------------------------------------------------------
// Reading, deleting, calling back

void TFormMessageList::MarkRead(vplat::Dataset* ds, QTableView* grid, vui::DatasetModel* model)
{
    // Acts on the focused row, not on the selection; with no focus nothing is written.
    const vplat::Bookmark b = contacts::FocusedRow(grid, model);
    if (b == vplat::kNoBookmark)
        return;
    // The record is changed apart from the table, and Post then writes it back under the same
    // bookmark.
    vplat::Record r = ds->RecordAt(b);
    r.SetAsString("NEW_READ", QString::fromLatin1(kMsgRead));
    ds->Post(b, r); // an unchanged row writes nothing
}

void TFormMessageList::MarkSMSRead()
{
    EnsureBuilt();
    MarkRead(ClientDataSetMsgSMS, cxGridDBTableViewSMS, DataSourceSMS);
    // The memo follows the focus, so it is refreshed together with the mark.
    ShowFocusedContent();
}

void TFormMessageList::MarkMissCallRead()
{
    EnsureBuilt();
    MarkRead(ClientDataSetMsgMissCall, cxGridDBTableViewMissCall, DataSourceMissCall);
}

void TFormMessageList::ShowFocusedContent()
{
    const vplat::Bookmark b = contacts::FocusedRow(cxGridDBTableViewSMS, DataSourceSMS);
    // With no focused row the memo is emptied, so it does not go on showing an earlier message.
    MemoSMSContent->setPlainText(
        b == vplat::kNoBookmark ? QString() : ClientDataSetMsgSMS->Row(b).FieldByName("CONTENT").AsString());
}

// The question comes before the check for rows, so it is put even for an empty list. True means
// that the user agreed and there were rows to work on, not that the delete succeeded: a failure
// goes to the trace, and callers still refresh what they show.
bool TFormMessageList::DeleteRows(vplat::Dataset* ds, QTableView* grid, vui::DatasetModel* model, bool all)
{
    if (!AskYesNo(QString::fromLatin1(all ? "confirm_delete_all_list" : "confirm_delete_selected_list")))
        return false;
    if (model->rowCount() == 0)
        return false;
    // Deleting all takes the bookmarks from the table itself, while the other case asks the grid
    // which rows are selected.
    const std::vector<vplat::Bookmark> rows = all ? ds->AllBookmarks() : contacts::SelectedRows(grid, model);
    if (!ds->Delete(rows))
        AddTrace(QStringLiteral("Inbox rows not deleted: ") + ds->LastError());
    return true;
}

void TFormMessageList::btnSMS_DeleteClick()
{
    EnsureBuilt();
    // The focus may now be on another row or on none, so the memo is filled again from whatever is
    // focused.
    if (DeleteRows(ClientDataSetMsgSMS, cxGridDBTableViewSMS, DataSourceSMS, false))
        ShowFocusedContent();
}

void TFormMessageList::btnSMS_DeleteAllClick()
{
    EnsureBuilt();
    if (DeleteRows(ClientDataSetMsgSMS, cxGridDBTableViewSMS, DataSourceSMS, true))
        MemoSMSContent->clear();
}

void TFormMessageList::btnMissedCallDeleteClick()
{
    EnsureBuilt();
    // The answer is not needed, as this page has no memo to bring up to date.
    DeleteRows(ClientDataSetMsgMissCall, cxGridDBTableViewMissCall, DataSourceMissCall, false);
}

void TFormMessageList::btnMissedCallDeleteAllClick()
{
    EnsureBuilt();
    DeleteRows(ClientDataSetMsgMissCall, cxGridDBTableViewMissCall, DataSourceMissCall, true);
}

namespace {

// The focused row when at least one row is selected.
vplat::Bookmark ActedRow(const QTableView* grid, const vui::DatasetModel* model)
{
    // Focus can remain on a row after its selection is gone. The page buttons therefore ask for a
    // selection first, whereas a double click goes by the focus alone.
    if (contacts::SelectedRows(grid, model).empty())
        return vplat::kNoBookmark;
    return contacts::FocusedRow(grid, model);
}

// Needs the bookmark of an existing row; callers rule out kNoBookmark first.
QString FieldOf(const vplat::Dataset* ds, vplat::Bookmark b, const char* field)
{
    return ds->Row(b).FieldByName(QString::fromLatin1(field)).AsString();
}

} // namespace

void TFormMessageList::btnSMSCallClick()
{
    EnsureBuilt();
    const vplat::Bookmark b = ActedRow(cxGridDBTableViewSMS, DataSourceSMS);
    if (b != vplat::kNoBookmark)
        SendKeyEvent(kBtnModeDialKeys, 0, FieldOf(ClientDataSetMsgSMS, b, "NUMBER"), 1, kBtnKindPlain, 0);
}

void TFormMessageList::SMSDoubleClick()
{
    EnsureBuilt();
    const vplat::Bookmark b = contacts::FocusedRow(cxGridDBTableViewSMS, DataSourceSMS);
    if (b == vplat::kNoBookmark)
        return;
    const QString number = FieldOf(ClientDataSetMsgSMS, b, "NUMBER");
    // A message without a number cannot be called back, so a double click on it sends nothing.
    if (!number.isEmpty())
        SendKeyEvent(kBtnModeDialKeys, 0, number, 1, kBtnKindPlain, 0);
}

void TFormMessageList::btnMissCallCallClick()
{
    EnsureBuilt();
    // No check is needed here: DialMissedCall ignores kNoBookmark, for the button and for the
    // double click alike.
    DialMissedCall(ActedRow(cxGridDBTableViewMissCall, DataSourceMissCall));
}

void TFormMessageList::MissCallDoubleClick()
{
    EnsureBuilt();
    DialMissedCall(contacts::FocusedRow(cxGridDBTableViewMissCall, DataSourceMissCall));
}

void TFormMessageList::DialMissedCall(vplat::Bookmark b)
{
    if (b == vplat::kNoBookmark)
        return;
    const QString number = FieldOf(ClientDataSetMsgMissCall, b, "NUMBER");
    // Read from the table, since the grid hides this column. It is empty for a call that has no CO
    // line recorded.
    const QString coLine = FieldOf(ClientDataSetMsgMissCall, b, "COLINE");
    // A call that came in on a CO line goes back out on it.
    if (coLine.isEmpty())
        SendKeyEvent(kBtnModeDialKeys, 0, number, 1, kBtnKindPlain, 0);
    else
        SendKeyEvent(kBtnModeDialKeys, 0, number, 1, kBtnKindPlain, 1, coLine);
}

void TFormMessageList::btnSMSReplyClick()
{
    EnsureBuilt();
    const vplat::Bookmark b = ActedRow(cxGridDBTableViewSMS, DataSourceSMS);
    // Without a row to act on, or while no messaging services are set, the click does nothing.
    if (b != vplat::kNoBookmark && gMessagingServices)
        gMessagingServices->ShowSMSReply(FieldOf(ClientDataSetMsgSMS, b, "NUMBER"));
}

void TFormMessageList::btnSMSRefreshClick()
{
    // Only asks for the list; this method neither files nor removes a row.
    RequestSmsList();
}
