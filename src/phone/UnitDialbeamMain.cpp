/*
 * Builds the program's main window and carries it from start-up to shutdown. The constructor makes
 * the log-in page, the menu actions, the timers, the tray icon and the key worker; the first show
 * event then fills the page from the options and may start a log-in by itself. The telephone page
 * is built when ShowAfterLoginLayout() first needs it, so texts, language and tool-bar state set
 * earlier are kept in members and put on the page as it is built. Closing runs one ordered
 * teardown: timers, key worker, tray icon, child windows, saved values, then the session.
 */
#include "phone/UnitDialbeamMain.h"

#include "core/Udebug.h"
#include "core/UnitAdapters.h"
#include "core/UnitBtnEvent.h"
#include "core/UnitCommonProc.h"
#include "core/UnitEventSession.h"
#include "core/UnitGlobals.h"
#include "core/UnitLanguage.h"
#include "core/UnitLogin.h"
#include "core/UnitSessionTimer.h"
#include "media/UnitAudioHandle.h"
#include "phone/UnitF1Keypad.h"
#include "phone/UnitIPPhone.h"
#include "ui/PhoneGlyphs.h"
#include "ui/SkinPictures.h"
#include "ui/TitleBarDrag.h"
#include "ui/WidgetFactory.h"
#include "ui/zwImageBtn.h"
#include "ui/zwToolbarBtn.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCursor>
#include <QDateTime>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QStackedWidget>
#include <QSystemTrayIcon>
#include <QTimer>
#include <algorithm>

// Set at the start of the constructor and cleared by the destructor, so it is null while there is
// no main window.
TFormDialbeamMain* FormDialbeamMain = nullptr;

namespace {

// The parent owns the action. A menu that lists it does not, so the actions can be made long
// before the menus that show them.
QAction* MakeAction(QObject* parent, const char* name, const QString& text, bool checkable)
{
    auto* a = new QAction(text, parent);
    a->setObjectName(QString::fromLatin1(name));
    a->setCheckable(checkable);
    return a;
}

// The timers the close names, in the order it stops them; every other timer
// the window owns is stopped after them.
const char* const kCloseTimerOrder[]
    = {"DisplayTimer",         "LedTimer",         "RegisterTimer", "DtmfTimer",
       "ProtMsgTimer",         "TimerLogInDelay",  "TempTimer",     "TimerTrayAni",
       "TimerCheckMouseLeave", "TimerReadSchedule"};

// The windows the close hides when they are visible.
const char* const kCloseHiddenWindows[] = {"FormF1Keypad",    "FormLeftSlider", "FormIPPhone",
                                           "FormFlexButtons", "FormToolbarWin", "FormVideoLarge"};

} // namespace

// ---------------------------------------------------------------------------
// Creation

TFormDialbeamMain::TFormDialbeamMain(QWidget* parent) : QWidget(parent, Qt::Window | Qt::FramelessWindowHint)
{
    setObjectName("FormDialbeamMain");
    setWindowTitle(QStringLiteral("Vocantra"));
    setWindowIcon(QIcon(skin::AppIcon(32)));
    // Qt leaves this window out when it decides whether the last window has closed. Closing it is
    // announced by the Closed() signal from closeEvent() instead.
    setAttribute(Qt::WA_QuitOnClose, false);
    ui::StyleClient(this);
    // Set this early so that whatever the rest of the constructor calls can already reach the
    // window through the global.
    FormDialbeamMain = this;

    // Client area of the telephone page until the log-in page takes over.
    SetClientSize(kMainClientWidth, kMainClientHeight);

    gWeekMonthEnglish = 1;
    gProtocolInitialised = false;
    // "-1" marks that no password has been noted yet. WriteLoginValues() tests for it and then
    // saves what stands in the password box.
    gLoginPassword = QStringLiteral("-1");
    gFirstStart = true;

    InitProgramFolders();
    FirstAfterLoginShow = true;
    RememberedMainLeft = 0;
    RememberedMainTop = 0;

    // Without its language file the program still runs (texts read as keys).
    LoadLanguageFile();
    ExportWeekMonthNames(QStringLiteral("5.0Ae"), AppFile(QStringLiteral("\\weekmonth.ini")));
    {
        const QString lang = ReadOption("Language");
        // An empty option counts as English: "" and "ENG" give mode 1, and any other text gives
        // mode 2.
        gLanguageMode = (lang == "ENG" || lang.isEmpty()) ? 1 : 2;
    }
    LoadAdapterTable();

    RouteAddress.clear();

    // Both pages drag the window by their title bars.
    m_titleDrag = new TTitleBarDrag(this);
    // The drag helper must exist before BuildLoginPage() below, because BuildPageTitle() adds each
    // page's title picture and title text to it as handles.
    m_titleDrag->OnPressed = [this] {
        raise();
        activateWindow();
    };
    m_titleDrag->OnMoved = [this] {
        // The keypad hangs under the call box: it does not follow, it closes.
        if (zwImageBtnPad && zwImageBtnPad->Tag == 1) {
            zwImageBtnPad->UnlockState();
            if (FormF1Keypad)
                FormF1Keypad->hide();
            zwImageBtnPad->Tag = 0;
        }
        // Kept up to date on every step of the drag, and the left slider is moved along at each
        // step too. The docked windows wait for the release of the button.
        RememberedMainLeft = x();
        RememberedMainTop = y();
        KeepLeftSliderBeside();
    };
    m_titleDrag->OnReleased = [this] {
        if (!LoginPageShowing()) {
            // The docked windows follow (while "MOVECHILD" is on).
            MoveDockedWindows(this);
            // Noted after the move, so the remembered places are the ones the docked windows ended
            // at and not those they left.
            NoteChildPositions();
        }
    };

    cxPageControlMain = new QStackedWidget(this);
    cxPageControlMain->setObjectName("cxPageControlMain");
    BuildLoginPage();
    // The telephone page waits for its first showing; its menu items exist
    // from the start, since the options set their check marks at once.
    CreateActions();
    DetectSametime();

    TimerCheckMouseLeave = new QTimer(this);
    TimerCheckMouseLeave->setObjectName("TimerCheckMouseLeave");
    TimerCheckMouseLeave->setInterval(2000);
    connect(TimerCheckMouseLeave, &QTimer::timeout, this, &TFormDialbeamMain::TimerCheckMouseLeaveTimer);
    // Takes the member pointer by reference, so the call both creates the timer and fills the
    // member. It does not start the timer; TempTimer is started further down, once the layout is
    // in place.
    auto timer
        = [this](QTimer*& t, const char* name, int ms, bool once, void (TFormDialbeamMain::*handler)()) {
              t = new QTimer(this);
              t->setObjectName(QString::fromLatin1(name));
              t->setInterval(ms);
              t->setSingleShot(once);
              connect(t, &QTimer::timeout, this, handler);
          };
    // The clock shows minutes: a look once a second keeps it right within a
    // second (also when the system time is set) without waking an idle
    // program 25 times a second.
    timer(TempTimer, "TempTimer", 1000, false, &TFormDialbeamMain::TempTimerTimer);
    // On the program's clock, so that a test steps the date check.
    TimerReadSchedule
        = new TSessionTimer(QStringLiteral("TimerReadSchedule"), 5000, [this] { TimerReadScheduleTimer(); });
    // As a child of the window it is deleted with it, and StopOwnedTimers() finds it among the
    // window's children at the close.
    TimerReadSchedule->setParent(this);
    TimerLdapSearch = new QTimer(this);
    TimerLdapSearch->setObjectName("TimerLdapSearch");
    TimerLdapSearch->setInterval(500);
    TimerLdapSearch->setSingleShot(true);
    connect(TimerLdapSearch, &QTimer::timeout, this, &TFormDialbeamMain::TimerLdapSearchTimer);

    // Needs the page stack and the log-in page from above: it switches to that page and puts the
    // focus in its user id box.
    InitMainLayout();
    gTodayYear = QDate::currentDate().year();
    gTodayMonth = QDate::currentDate().month();
    gTodayDay = QDate::currentDate().day();
    AddTrayIcon(true);
    // Every key and dial string goes out through the key worker.
    StartBtnEventWorker();
    RegisterClipboardHotKey();
    // The LCD clock runs from creation.
    TempTimer->start();

    MP3Player1 = mp3::CreateMainFormMP3Player(this);
    MP3Player1->OnEndPlay
        = [this](mp3::TMP3Player*, mp3::TMP3EndPlayReason reason) { MP3Player1EndPlay(reason); };
    CreateSoundParts();

    // The routine captures this window's pointer, so the destructor has to take it out again under
    // the same name.
    RegisterCaptionRoutine(QStringLiteral("TFormDialbeamMain"), [this] { ApplyMainCaptions(); });

    // The session: the PBX's messages go to the event processor; the
    // log-in reads this window's log-in page through the phone services.
    InstallEventProcessor();
    gSessionInitNeeded = true;
}

TFormDialbeamMain::~TFormDialbeamMain()
{
    // First of all, so that a language change can no longer call into a window that is being
    // destroyed.
    UnregisterCaptionRoutine(QStringLiteral("TFormDialbeamMain"));
    delete m_trayIcon;
    m_trayIcon = nullptr;
    // Cleared only if it still points here; a window created later keeps its own entry.
    if (FormDialbeamMain == this)
        FormDialbeamMain = nullptr;
}

// The size is fixed, so the user cannot stretch the window and every change of layout goes through
// this method. The page stack is resized with it, which in turn sends the telephone page the
// resize event that eventFilter() waits for.
void TFormDialbeamMain::SetClientSize(int width, int height)
{
    // Borderless: the client area is the whole window.
    setFixedSize(width, height);
    // The constructor calls this once before the stack exists; the call from
    // ShowBeforeLoginLayout() then gives the stack its size.
    if (cxPageControlMain)
        cxPageControlMain->setGeometry(0, 0, width, height);
}

// Makes the same title bar for both pages and keeps the object names apart by the suffix: an empty
// suffix gives "ImageIcon_orbex", "1" gives "ImageIcon_orbex1". The title label's name does not
// follow that pattern and is passed whole. The caller copies the returned pointers into the
// members of its page.
TFormDialbeamMain::TPageTitle TFormDialbeamMain::BuildPageTitle(QWidget* page, const QString& suffix,
                                                                const char* titleName)
{
    // Returns a byte array by value. Each constData() below points into a temporary that lives
    // until the end of its statement, so the pointer must be used within the same call and not
    // stored.
    auto name = [&suffix](const char* base) { return (QLatin1String(base) + suffix).toLatin1(); };
    TPageTitle t;
    t.Image = ui::MakeTitleBar(page, kMainClientWidth, suffix).Center;
    t.Icon = ui::MakeImage(page, name("ImageIcon_orbex").constData(), skin::AppIcon(16), QRect(8, 5, 16, 16));
    t.Title = ui::MakeLabel(page, titleName, QStringLiteral("Vocantra"), QRect(30, 3, 200, 20));
    skin::StyleTitleLabel(t.Title);
    t.Min = ui::MakeImageButton(page, name("zwImageBtnMainMin").constData(),
                                ui::TitleMinimizeButtonRect(kMainClientWidth), skin::MinimizeGlyph(),
                                skin::Ground::TitleBar);
    t.Close = ui::MakeImageButton(page, name("zwImageBtnMainClose").constData(),
                                  ui::TitleCloseButtonRect(kMainClientWidth), skin::CloseGlyph(),
                                  skin::Ground::TitleBar);
    connect(t.Min, &TzwImageBtn::clicked, this, &TFormDialbeamMain::zwImageBtnMainMinClick);
    connect(t.Close, &TzwImageBtn::clicked, this, &TFormDialbeamMain::zwImageBtnMainCloseClick);
    // Only the picture and the title text drag the window; the two buttons are left out so that a
    // press on them remains a click.
    m_titleDrag->AddHandle(t.Image);
    m_titleDrag->AddHandle(t.Title);
    return t;
}

void TFormDialbeamMain::BuildLoginPage()
{
    QWidget* page = new QWidget(cxPageControlMain);
    page->setObjectName("cxTabSheetBeforeLogin");
    cxTabSheetBeforeLogin = page;
    cxPageControlMain->addWidget(page);

    const TPageTitle title = BuildPageTitle(page, QString(), "LabelBeforLoginTitle");
    ImageMain_top_center = title.Image;
    ImageIcon_orbex = title.Icon;
    LabelBeforLoginTitle = title.Title;
    zwImageBtnMainMin = title.Min;
    zwImageBtnMainClose = title.Close;

    LabelUserID = ui::MakeLabel(page, "LabelUserID", QStringLiteral("User ID"), QRect(28, 46, 90, 22));
    cxTextEditUserID = ui::MakeEdit(page, "cxTextEditUserID", 12, QRect(120, 46, 150, 22));
    LabelUserPW = ui::MakeLabel(page, "LabelUserPW", QStringLiteral("Password"), QRect(28, 76, 90, 22));
    cxTextEditPW = ui::MakeEdit(page, "cxTextEditPW", 12, QRect(120, 76, 150, 22));
    cxTextEditPW->setEchoMode(QLineEdit::Password);

    cxCheckBoxRegWithNumber = ui::MakeCheck(page, "cxCheckBoxRegWithNumber",
                                            QStringLiteral("Register Number"), QRect(118, 104, 150, 20));
    StaticTextNumber
        = ui::MakeLabel(page, "StaticTextNumber", QStringLiteral("Number"), QRect(28, 128, 90, 20));
    ImageLogin_arrow3 = ui::MakeLabel(page, "ImageLogin_arrow3", QString(QChar(0x25B8)),
                                      QRect(104, 128, 12, 20), skin::kAccent);
    cxTextEditNumber = ui::MakeEdit(page, "cxTextEditNumber", 8, QRect(120, 128, 150, 22));
    // The three parts of the number row start hidden and are shown and hidden together when the
    // "Register Number" box changes.
    StaticTextNumber->hide();
    ImageLogin_arrow3->hide();
    cxTextEditNumber->hide();

    cxCheckBoxUserID = ui::MakeCheck(page, "cxCheckBoxUserID", QStringLiteral("Remember User ID"),
                                     QRect(28, 156, 180, 18));
    cxCheckBoxPW
        = ui::MakeCheck(page, "cxCheckBoxPW", QStringLiteral("Remember Password"), QRect(214, 156, 180, 18));
    cxCheckBoxAutoLogin
        = ui::MakeCheck(page, "cxCheckBoxAutoLogin", QStringLiteral("Auto Login"), QRect(28, 176, 180, 18));
    cxCheckBoxTrayStart
        = ui::MakeCheck(page, "cxCheckBoxTrayStart", QStringLiteral("Tray Start"), QRect(214, 176, 180, 18));

    zwToolbarBtnLogIn
        = ui::MakeToolbarButton(page, "zwToolbarBtnLogIn", QRect(288, 44, 122, 29), QStringLiteral("Login"));
    zwToolbarBtnNetSetting = ui::MakeToolbarButton(page, "zwToolbarBtnNetSetting", QRect(288, 76, 122, 29),
                                                   QStringLiteral("Network"));

    // toggled fires on every change of the mark, also one made by setChecked(), so the number row
    // follows the box whoever changes it.
    connect(cxCheckBoxRegWithNumber, &QCheckBox::toggled, this,
            [this] { cxCheckBoxRegWithNumberPropertiesChange(); });
    connect(zwToolbarBtnLogIn, &TzwToolbarBtn::clicked, this, &TFormDialbeamMain::zwToolbarBtnLogInClick);
    // Enter in any of the three boxes acts as the Login button.
    for (QLineEdit* e : {cxTextEditUserID, cxTextEditPW, cxTextEditNumber})
        connect(e, &QLineEdit::returnPressed, this, &TFormDialbeamMain::zwToolbarBtnLogInClick);
}

// The way to the telephone page for code that needs it to exist: the first call builds it, later
// calls return the same page.
QWidget* TFormDialbeamMain::EnsureAfterLoginPage()
{
    if (!cxTabSheetAfterLogin)
        BuildAfterLoginPage();
    return cxTabSheetAfterLogin;
}

// Runs once, through EnsureAfterLoginPage(). The order matters: the tool bar must exist before the
// event filter that moves it, and the menus and call panel before the captions are applied. The
// last steps catch up with what was set while there was no page to show it.
void TFormDialbeamMain::BuildAfterLoginPage()
{
    QWidget* page = new QWidget(cxPageControlMain);
    page->setObjectName("cxTabSheetAfterLogin");
    // Set before the contents are made, so that a call of EnsureAfterLoginPage() from one of the
    // steps below gets this page and does not start a second one.
    cxTabSheetAfterLogin = page;
    cxPageControlMain->addWidget(page);

    const TPageTitle title = BuildPageTitle(page, QStringLiteral("1"), "LabelTitle");
    ImageMain_top_center1 = title.Image;
    ImageIcon_orbex1 = title.Icon;
    LabelTitle = title.Title;
    zwImageBtnMainMin1 = title.Min;
    zwImageBtnMainClose1 = title.Close;

    dxBarDockControl = ui::Make<QMenuBar>(page, "dxBarDockControl",
                                          QRect(2, skin::kTitleBarHeight, kMainClientWidth - 4, 20));
    // Keeps the menu bar inside the page on platforms that would otherwise move it to the system's
    // own bar.
    dxBarDockControl->setNativeMenuBar(false);
    ui::StyleClient(dxBarDockControl, skin::kPanelBack);

    // The call panel fills the page between the menu bar and the tool bar.
    // Inside the window's frame line.
    PanelBottomToolbar = ui::Make<QWidget>(
        page, "PanelBottomToolbar",
        QRect(1, kMainClientHeight - kBottomToolbarHeight, kMainClientWidth - 2, kBottomToolbarHeight - 1));
    // Tag 0 means the tool bar is shown and 1 that it is hidden. The menu item can change the tag
    // before this page exists, so the panel starts from the tag.
    PanelBottomToolbar->setVisible(m_viewToolbarTag == 0);

    BuildCallPanel(page);
    // The bottom tool bar follows the bottom edge when the page grows or shrinks.
    page->installEventFilter(this);

    BuildMenus();
    // Repeats the call for the current setting: SetMoveCursor() skips this page's title while the
    // page is not built.
    SetMoveCursor(gMoveChildWindows);
    BuildCalendar();
    // The new cells get the month's appointments.
    if (gUseOutlook == 1)
        LoadOutlookSchedule(gTodayYear, gTodayMonth);
    ShowLcdIdleView(m_lcdIdle);
    // Comes after BuildCallPanel() and BuildMenus(). ApplyMainCaptions() takes dxBarSubItemFile as
    // the sign that both are there, and with it set the second half of the captions is applied as
    // well.
    ApplyMainCaptions();
    if (!m_titleText.isEmpty())
        ShowTitleText(m_titleText);
    // Puts up the text and colour that ShowStationText() kept while there was no label.
    ShowStationText(m_stationText, m_stationIsStatus);
}

// Makes the actions without any menu; BuildMenus() hangs them in later. The ticks set by code use
// setChecked(), which does not emit triggered, so a handler can correct the marks without calling
// itself again.
void TFormDialbeamMain::CreateActions()
{
    dxBarEnglish = MakeAction(this, "dxBarEnglish", QStringLiteral("English"), true);
    dxBarLocalLang = MakeAction(this, "dxBarLocalLang", QStringLiteral("Local"), true);
    // The check marks follow the language mode, not the click.
    connect(dxBarEnglish, &QAction::triggered, this, [this] {
        SwitchLanguage(1);
        // Qt has already flipped the clicked item. Choosing English while the mode is 1 would
        // leave it unticked; setting both marks from gLanguageMode ticks it again.
        SetLanguageCheckMarks(gLanguageMode);
    });
    connect(dxBarLocalLang, &QAction::triggered, this, [this] {
        SwitchLanguage(2);
        SetLanguageCheckMarks(gLanguageMode);
    });
    dxBarCallLogOn = MakeAction(this, "dxBarCallLogOn", QStringLiteral("On"), true);
    dxBarCallLogOff = MakeAction(this, "dxBarCallLogOff", QStringLiteral("Off"), true);
    connect(dxBarCallLogOn, &QAction::triggered, this, &TFormDialbeamMain::dxBarCallLogOnClick);
    connect(dxBarCallLogOff, &QAction::triggered, this, &TFormDialbeamMain::dxBarCallLogOffClick);
    dxBarButtonMoveChild
        = MakeAction(this, "dxBarButtonMoveChild", QStringLiteral("Move Child Windows"), true);
    dxBarButtonDefaultPos
        = MakeAction(this, "dxBarButtonDefaultPos", QStringLiteral("Restore Default Window"), false);
    connect(dxBarButtonMoveChild, &QAction::triggered, this, &TFormDialbeamMain::dxBarButtonMoveChildClick);
    connect(dxBarButtonDefaultPos, &QAction::triggered, this, &TFormDialbeamMain::dxBarButtonDefaultPosClick);
    dxBarGoTray = MakeAction(this, "dxBarGoTray", QStringLiteral("Go To Tray"), false);
    dxBarExit = MakeAction(this, "dxBarExit", QStringLiteral("Exit"), false);
    dxBarLogOut = MakeAction(this, "dxBarLogOut", QStringLiteral("Logout"), false);
    dxBarLogOut->setProperty("Tag", 1);
    connect(dxBarLogOut, &QAction::triggered, this, [this] { cxLabelMainBtnClick(1); });
    connect(dxBarGoTray, &QAction::triggered, this, &TFormDialbeamMain::zwImageBtnMainMinClick);
    connect(dxBarExit, &QAction::triggered, this, &TFormDialbeamMain::zwImageBtnMainCloseClick);
    dxBarViewToolbar = MakeAction(this, "dxBarViewToolbar", QStringLiteral("View Toolbar"), true);
    dxBarViewToolbar->setChecked(true);
    connect(dxBarViewToolbar, &QAction::triggered, this, &TFormDialbeamMain::dxBarViewToolbarClick);

    // Window-wide shortcut: it works on either page.
    Action_Debug = MakeAction(this, "Action_Debug", QStringLiteral("Debug"), false);
    Action_Debug->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F11));
    Action_Debug->setShortcutContext(Qt::WindowShortcut);
    // A shortcut needs a widget to belong to. Adding the action to the window itself makes the key
    // independent of the page shown and of whether the menus have been built.
    addAction(Action_Debug);
    connect(Action_Debug, &QAction::triggered, this, &TFormDialbeamMain::dxBarButtonEvtDebugClick);
    CreateOptionActions();
    CreateDesktopActions();
    CreateMenuTreeActions();
}

// Builds the menu bar of the telephone page from the actions that CreateActions() made, so it must
// run after it and after dxBarDockControl is set. Items appear in the order they are added here,
// until the last call arranges the tree.
void TFormDialbeamMain::BuildMenus()
{
    // Names the menu and hands it back, so that creating, naming and storing it fit in one
    // statement.
    auto menu = [](QMenu* m, const char* name) {
        m->setObjectName(QString::fromLatin1(name));
        return m;
    };
    dxBarSubItemFile = menu(dxBarDockControl->addMenu(QStringLiteral("File")), "dxBarSubItemFile");
    dxBarSubItemSetting = menu(dxBarSubItemFile->addMenu(QStringLiteral("Setting")), "dxBarSubItemSetting");
    dxBarSubItemLang = menu(dxBarSubItemSetting->addMenu(QStringLiteral("Language")), "dxBarSubItemLang");
    dxBarSubItemLang->addAction(dxBarEnglish);
    dxBarSubItemLang->addAction(dxBarLocalLang);
    dxBarSubItemCallLogOnOff
        = menu(dxBarSubItemSetting->addMenu(QStringLiteral("Call Log(On/Off)")), "dxBarSubItemCallLogOnOff");
    dxBarSubItemCallLogOnOff->addAction(dxBarCallLogOn);
    dxBarSubItemCallLogOnOff->addAction(dxBarCallLogOff);
    dxBarSubItemWinOption
        = menu(dxBarSubItemFile->addMenu(QStringLiteral("Window Option")), "dxBarSubItemWinOption");
    dxBarSubItemWinOption->addAction(dxBarButtonMoveChild);
    dxBarSubItemWinOption->addAction(dxBarButtonDefaultPos);
    // The setting can change without a click: ShowBeforeLoginLayout() switches it on directly.
    // Reading it each time the menu opens keeps the tick true.
    connect(dxBarSubItemWinOption, &QMenu::aboutToShow, this,
            [this] { dxBarButtonMoveChild->setChecked(gMoveChildWindows); });
    dxBarSubItemFile->addAction(dxBarLogOut);
    dxBarSubItemFile->addAction(dxBarGoTray);
    dxBarSubItemFile->addAction(dxBarExit);
    dxBarSubItemView = menu(dxBarDockControl->addMenu(QStringLiteral("View")), "dxBarSubItemView");
    dxBarSubItemView->addAction(dxBarViewToolbar);
    AddOptionMenuItems();
    AddLdapMenuItem();
    AddDesktopMenuItems();
    AddMessagingItems();
    // Last: puts every item at its place in the tree.
    AddMenuTreeItems();
}

void TFormDialbeamMain::InitMainLayout()
{
    // The counterpart of SaveCallBoxHistory() in FormClose().
    LoadCallBoxHistory();
    ShowBeforeLoginLayout();
    BuildCalendar();
}

// Brings the window back to its log-in state: own height, log-in page on top, directory window
// closed and the station label showing "offline" as a status word.
void TFormDialbeamMain::ShowBeforeLoginLayout()
{
    SetClientSize(kMainClientWidth, kLoginClientHeight);
    cxPageControlMain->setCurrentWidget(cxTabSheetBeforeLogin);
    CloseLdapWindow();
    ShowStationLabel(GetText("lcd_offline"), true);
    // The docked windows move along again from here on, whatever the user had chosen in the menu
    // before.
    gMoveChildWindows = true;
    ResetDockChains(this);
    // The user id is typed first; what is there is replaced by typing.
    cxTextEditUserID->setFocus();
    cxTextEditUserID->selectAll();
}

// Tells by the page on top, not by the state of the session. The title drag asks it and leaves the
// docked windows alone while the log-in page shows.
bool TFormDialbeamMain::LoginPageShowing() const
{
    return cxPageControlMain->currentWidget() == cxTabSheetBeforeLogin;
}

// ---------------------------------------------------------------------------
// Captions

void TFormDialbeamMain::ApplyMainCaptions()
{
    // Runs on a language change and once more at the end of BuildAfterLoginPage(). Everything down
    // to the check of dxBarSubItemFile is made in the constructor and can be set at any time; what
    // follows the check belongs to the telephone page.
    LabelUserID->setText(GetText("login_userid"));
    LabelUserPW->setText(GetText("login_userpw"));
    StaticTextNumber->setText(GetText("com_number"));
    cxCheckBoxRegWithNumber->setText(GetText("login_desired_number"));
    cxCheckBoxUserID->setText(GetText("login_save_userID"));
    cxCheckBoxPW->setText(GetText("login_save_userpw"));
    cxCheckBoxAutoLogin->setText(GetText("login_auto_login"));
    cxCheckBoxTrayStart->setText(GetText("login_tray_start"));
    zwToolbarBtnLogIn->SetCaption(GetText("login_login"));
    zwToolbarBtnNetSetting->SetCaption(GetText("login_network_setting"));

    dxBarEnglish->setText(GetText("menu_file_english"));
    dxBarLocalLang->setText(GetText("menu_file_local"));
    dxBarCallLogOn->setText(GetText("menu_file_call_log_on"));
    dxBarCallLogOff->setText(GetText("menu_file_call_log_off"));
    dxBarButtonMoveChild->setText(GetText("menu_file_move_child_window"));
    dxBarButtonDefaultPos->setText(GetText("menu_file_restore_default"));
    dxBarGoTray->setText(GetText("menu_file_go_to_tray"));
    dxBarExit->setText(GetText("menu_file_exit"));
    dxBarLogOut->setText(GetText("menu_file_logout"));
    ApplyOptionCaptions();
    ApplyLdapCaptions();
    ApplyDesktopCaptions();
    ApplyMessagingCaptions();
    ApplyMenuTreeCaptions();
    // The menus and the call panel come with the telephone page.
    if (!dxBarSubItemFile)
        return;
    ApplyCallPanelCaptions();
    // The station label speaks the new language too while it shows the
    // station's number (a status word of the PBX stays until the next).
    if (!m_stationIsStatus)
        ShowStationLabel(QString(), false);
    dxBarSubItemFile->setTitle(GetText("menu_file"));
    dxBarSubItemSetting->setTitle(GetText("menu_file_setting"));
    dxBarSubItemLang->setTitle(GetText("menu_file_language"));
    dxBarSubItemCallLogOnOff->setTitle(GetText("menu_file_call_log"));
    dxBarSubItemWinOption->setTitle(GetText("menu_file_window_option"));
    dxBarSubItemView->setTitle(GetText("menu_view"));
    dxBarViewToolbar->setText(GetText("menu_view_view_toolbar"));
}

// Ticks at most one of the two items; a mode other than 1 or 2 clears both.
void TFormDialbeamMain::SetLanguageCheckMarks(int mode)
{
    dxBarEnglish->setChecked(mode == 1);
    dxBarLocalLang->setChecked(mode == 2);
}

// ---------------------------------------------------------------------------
// Showing

void TFormDialbeamMain::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    // Qt sends a show event each time a hidden window is shown again. Without this flag, coming
    // back would fill the log-in boxes anew and could start another automatic log-in.
    if (!m_shown) {
        m_shown = true;
        FormShow();
    }
}

// The start-up work that waits for the window to be shown. It applies the language, settles the
// call-log option, fills the log-in page from the "LOGIN" values and, as its last step, logs in if
// that was asked for.
void TFormDialbeamMain::FormShow()
{
    ShowMessageCounter(3, gMissedCallCount);
    TimerCheckMouseLeave->start();

    const int mode = ReadStartupLanguageMode();
    SetLanguageCheckMarks(mode);
    ApplyLanguage(mode);

    const QString callLog = ReadOption("CallLogOnOff");
    // A missing option counts as on, and anything but "ON" as off. The result is written back, so
    // after the first start the option holds either "ON" or "OFF".
    const bool on = callLog == "ON" || callLog.isEmpty();
    WriteOption("CallLogOnOff", on ? QStringLiteral("ON") : QStringLiteral("OFF"));
    dxBarCallLogOn->setChecked(on);
    dxBarCallLogOff->setChecked(!on);

    // The first argument of AccessIniValue() is true to read and false to write;
    // WriteLoginValues() is the writing side with the same keys. The flags below must read exactly
    // "TRUE"; "true" or an empty value counts as off.
    auto login = [](const char* key) {
        return AccessIniValue(true, QString::fromLatin1(key), QString(), QStringLiteral("LOGIN"));
    };
    const bool rememberId = login("bUserID") == "TRUE";
    const bool rememberPw = login("bUserPW") == "TRUE";
    const bool autoLogin = login("bAutoLogin") == "TRUE";
    const bool trayStart = login("bTrayStart") == "TRUE";
    if (rememberId)
        cxTextEditUserID->setText(login("UserID"));
    if (rememberPw)
        cxTextEditPW->setText(login("UserPW"));
    cxCheckBoxUserID->setChecked(rememberId);
    cxCheckBoxPW->setChecked(rememberPw);
    cxCheckBoxAutoLogin->setChecked(autoLogin);
    cxCheckBoxTrayStart->setChecked(trayStart);
    cxTextEditUserID->setFocus();
    cxTextEditUserID->selectAll();
    // Must stay last: the boxes have to hold the user id and password before the log-in begins.
    if (autoLogin)
        zwToolbarBtnLogInClick();
}

void TFormDialbeamMain::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), skin::kWindowBack);
    p.setPen(skin::kFrameLine);
    // A one-pixel outline is drawn one pixel wider and higher than its rectangle. For a window of
    // 300 by 200 the reduced rectangle is 299 by 199, which puts the right line at x = 299 and the
    // bottom line at y = 199, just inside the window.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
    if (!m_painted) {
        // Set before the signal goes out, so a repaint caused by a slot does not emit it again. A
        // directly connected slot runs inside this paint event, with the painter still open.
        m_painted = true;
        emit FirstPainted();
    }
}

// ---------------------------------------------------------------------------
// Closing

void TFormDialbeamMain::closeEvent(QCloseEvent* e)
{
    // The window always may close; closing it ends the program.
    if (!m_closeDone) {
        // FormClose() sets m_closeDone at its end, so a second close event skips the teardown. The
        // event is accepted and Closed() emitted either way.
        FormCloseQuery();
        FormClose();
    }
    e->accept();
    QWidget::closeEvent(e);
    // Sent after the teardown, so whoever listens finds the timers stopped, the values saved and
    // the session ended.
    emit Closed();
}

// Stops the timers in two passes. The first goes through the names in their order and traces those
// that were running; the second stops whatever is left. TimerLdapSearch, for one, is not among the
// names and is stopped in the second pass.
void TFormDialbeamMain::StopOwnedTimers()
{
    // The clocked timers' own QTimers are stopped through them.
    QList<QTimer*> timers = findChildren<QTimer*>();
    timers.removeIf([](QTimer* t) { return dynamic_cast<TSessionTimer*>(t->parent()) != nullptr; });
    // TSessionTimer has no meta-object of its own: findChildren<> would take
    // every child for one.
    QList<TSessionTimer*> clocked;
    // The search goes through all levels, so timers that belong to child widgets are found as well
    // as the window's own.
    for (QObject* o : findChildren<QObject*>())
        if (auto* t = dynamic_cast<TSessionTimer*>(o))
            clocked.append(t);
    for (const char* name : kCloseTimerOrder) {
        for (QTimer* t : timers) {
            if (t->objectName() == QLatin1String(name) && t->isActive()) {
                t->stop();
                AddTrace(QStringLiteral("Close: stop ") + QLatin1String(name));
            }
        }
        for (TSessionTimer* t : clocked) {
            if (t->objectName() == QLatin1String(name) && t->isActive()) {
                t->stop();
                AddTrace(QStringLiteral("Close: stop ") + QLatin1String(name));
            }
        }
    }
    // Every other timer of the window too: none may fire into a window that
    // is being torn down.
    for (QTimer* t : timers)
        t->stop();
    for (TSessionTimer* t : clocked)
        t->stop();
}

// Looks the windows up by object name among the program's top-level widgets, so a window that was
// never created needs no check. They are hidden and not deleted here.
void TFormDialbeamMain::HideChildWindows()
{
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w == this || !w->isVisible())
            continue;
        for (const char* name : kCloseHiddenWindows) {
            if (w->objectName() == QLatin1String(name)) {
                w->hide();
                AddTrace(QStringLiteral("Close: hide ") + QLatin1String(name));
            }
        }
    }
}

// Writes the "LOGIN" values that FormShow() reads at the next start. They are taken from the
// controls, so the page must still exist.
void TFormDialbeamMain::WriteLoginValues()
{
    auto put = [](const char* key, const QString& value) {
        AccessIniValue(false, QString::fromLatin1(key), value, QStringLiteral("LOGIN"));
    };
    if (cxCheckBoxUserID->isChecked()) {
        put("bUserID", OptionFlag(true));
        // Blanks round the user id are dropped; the password below is saved as it is, since a
        // blank may be part of it.
        put("UserID", cxTextEditUserID->text().trimmed());
    } else {
        // Only the flag is rewritten; FormShow() leaves the user id box empty unless the flag
        // reads "TRUE".
        put("bUserID", OptionFlag(false));
    }
    if (cxCheckBoxPW->isChecked()) {
        put("bUserPW", OptionFlag(true));
        put("UserPW", gLoginPassword == "-1" ? cxTextEditPW->text() : gLoginPassword);
    } else {
        put("bUserPW", OptionFlag(false));
    }
    put("bAutoLogin", OptionFlag(cxCheckBoxAutoLogin->isChecked()));
    put("bTrayStart", OptionFlag(cxCheckBoxTrayStart->isChecked()));
}

// The teardown, in an order that must be kept. Timers and key worker stop first, so that nothing
// starts new work while the rest is taken apart. What has to be saved is saved before the session
// ends, and the trace lines mark how far a close has come.
void TFormDialbeamMain::FormClose()
{
    // Both flags are raised before any step, so code reached from the teardown can already tell
    // that the program is closing.
    m_closeStarted = true;
    gClosing = true;
    AddTrace(QStringLiteral("Close: begin"));
    StopOwnedTimers();
    // What still waits in the key queue is never sent.
    StopBtnEventWorker();
    AddTrace(QStringLiteral("Close: key worker stopped"));
    DeleteTrayIcon();
    HideChildWindows();
    SaveCallBoxHistory();
    AddTrace(QStringLiteral("Close: call-box history saved"));
    WriteLoginValues();
    AddTrace(QStringLiteral("Close: log-in values saved"));
    SaveWindowLayout();
    AddTrace(QStringLiteral("Close: layout saved"));
    // The window leaves the screen before the session is shut down, however long that takes.
    hide();
    // Log-out, queues, receive thread, relay and the protocol library, in
    // every state of the session.
    ShutdownSession();
    AddTrace(QStringLiteral("Close: session ended"));
    UnregisterClipboardHotKey();
    // Last: the device names.
    LoadEndpointApi(false);
    AddTrace(QStringLiteral("Close: end"));
    // Set only now that every step has run; closeEvent() relies on it to run the teardown once.
    m_closeDone = true;
}

// ---------------------------------------------------------------------------
// Buttons and menus

void TFormDialbeamMain::zwImageBtnMainMinClick()
{
    // The minimise button sends the program to the tray, just as the "Go To Tray" menu item does,
    // which is connected to this same method.
    GoToTray();
}

void TFormDialbeamMain::zwImageBtnMainCloseClick()
{
    // Goes through closeEvent(), so the title button, the Exit item and a close asked for by the
    // system all end in the same teardown.
    close();
}

void TFormDialbeamMain::cxCheckBoxRegWithNumberPropertiesChange()
{
    const bool on = cxCheckBoxRegWithNumber->isChecked();
    cxTextEditNumber->setVisible(on);
    StaticTextNumber->setVisible(on);
    ImageLogin_arrow3->setVisible(on);
}

// Shows by the cursor over the title bars whether the windows move together. It covers the
// telephone page and those docked windows that are bound at the time; BindLayoutChild() calls it
// again for a window that comes later.
void TFormDialbeamMain::SetMoveCursor(bool sizeAll)
{
    const Qt::CursorShape shape = sizeAll ? Qt::SizeAllCursor : Qt::ArrowCursor;
    // The telephone page takes the cursor when it is built.
    if (cxTabSheetAfterLogin) {
        LabelTitle->setCursor(shape);
        ImageMain_top_center1->setCursor(shape);
    }
    for (TChildLayout* c : {&IpPhoneLayout, &ToolbarLayout, &FlexLayout}) {
        if (!c->Window)
            continue;
        for (const char* name : {"LabelTitle", "ImageMain_top_center"}) {
            // Found by name, since the docked windows are known here only as plain widgets. One
            // that lacks such a child is passed over.
            if (QWidget* w = c->Window->findChild<QWidget*>(QString::fromLatin1(name)))
                w->setCursor(shape);
        }
    }
}

void TFormDialbeamMain::dxBarButtonMoveChildClick()
{
    // When triggered arrives, Qt has already changed the mark, so isChecked() gives the new
    // choice.
    gMoveChildWindows = dxBarButtonMoveChild->isChecked();
    SetMoveCursor(gMoveChildWindows);
}

void TFormDialbeamMain::dxBarButtonDefaultPosClick()
{
    CloseLeftSliderNow();
    DefaultWindowLayout();
}

void TFormDialbeamMain::dxBarButtonEvtDebugClick()
{
    Tfmdebug* w = EnsureTraceWindow();
    w->show();
    w->SetStarted(true);
    AddTrace(QLocale().toString(QDateTime::currentDateTime(), QLocale::ShortFormat) + " Start");
}

// Switches the tool bar and lets the window shrink or grow by its height. For example, with a bar
// of 60 and a window of 400, the first click sets the tag to 1 and the height to 340, the second
// sets 0 and 400 again.
void TFormDialbeamMain::dxBarViewToolbarClick()
{
    const int h = kBottomToolbarHeight;
    m_viewToolbarTag = m_viewToolbarTag != 0 ? 0 : 1;
    SetClientSize(width(), height() + (m_viewToolbarTag == 0 ? h : -h));
    if (PanelBottomToolbar)
        PanelBottomToolbar->setVisible(m_viewToolbarTag == 0);
    // Taken from the tag, so the tick agrees with the bar even when the item is triggered from
    // elsewhere.
    dxBarViewToolbar->setChecked(m_viewToolbarTag == 0);
}

void TFormDialbeamMain::dxBarCallLogOnClick()
{
    // Sets both marks, because a click on the item that is already ticked has just cleared it.
    dxBarCallLogOn->setChecked(true);
    dxBarCallLogOff->setChecked(false);
    WriteOption("CallLogOnOff", QStringLiteral("ON"));
}

void TFormDialbeamMain::dxBarCallLogOffClick()
{
    dxBarCallLogOn->setChecked(false);
    dxBarCallLogOff->setChecked(true);
    WriteOption("CallLogOnOff", QStringLiteral("OFF"));
}

// ---------------------------------------------------------------------------
// The log-out label and the bottom tool bar

bool TFormDialbeamMain::eventFilter(QObject* watched, QEvent* e)
{
    // The first filter that handles the event ends the search: an event taken by the call panel is
    // not offered to the LCD panel.
    if (CallPanelFilter(watched, e) || LcdPanelFilter(watched, e))
        return true;
    // The resize is only watched and then passed on, so the page still handles it itself. No null
    // check is needed, since the filter is put on the page after the tool bar has been made.
    if (watched == cxTabSheetAfterLogin && e->type() == QEvent::Resize)
        PanelBottomToolbar->move(1, cxTabSheetAfterLogin->height() - kBottomToolbarHeight);
    return false;
}

// Records where the bound docked windows stand now; a layout without a window keeps its old
// values.
void TFormDialbeamMain::NoteChildPositions()
{
    for (TChildLayout* c : {&IpPhoneLayout, &ToolbarLayout, &FlexLayout}) {
        if (c->Window) {
            c->RememberedLeft = c->Window->x();
            c->RememberedTop = c->Window->y();
        }
    }
}

void TFormDialbeamMain::BindLayoutChild(TChildLayout& which, QWidget* window)
{
    // Stored first, because SetMoveCursor() reaches the window through the layouts. A null window
    // releases the place and leaves the cursors as they are.
    which.Window = window;
    if (window)
        SetMoveCursor(gMoveChildWindows);
}

// ---------------------------------------------------------------------------
// Log-in and log-out

void TFormDialbeamMain::zwToolbarBtnLogInClick()
{
    // The button, Enter in one of the three boxes and the automatic log-in of FormShow() all start
    // here.
    StartLoginDelay();
}

// Changes from the log-in page to the telephone page. The page must be made first, as the lines
// after it use its tool bar and put it on top; the child windows are opened last, after their
// layout has been restored.
void TFormDialbeamMain::ShowAfterLoginLayout()
{
    EnsureAfterLoginPage();
    PanelBottomToolbar->setVisible(m_viewToolbarTag == 0);
    // Worked out from the full height and not from the present one, which is still that of the
    // log-in page. With the tag at 1 the tool bar's height is taken off.
    SetClientSize(kMainClientWidth, kMainClientHeight - (m_viewToolbarTag == 0 ? 0 : kBottomToolbarHeight));
    cxPageControlMain->setCurrentWidget(cxTabSheetAfterLogin);
    cxTabSheetAfterLoginShow();
    RestoreWindowLayout(false);
    // The tool window is left out of this loop, because it has to be opened on a certain page and
    // goes through ToolbarClick() below.
    for (TChildLayout* c : {&IpPhoneLayout, &FlexLayout})
        if (c->Window && c->PositionNoted)
            c->Window->show();
    // The tool window opens on its remembered page, as its tool-bar button
    // would open it.
    if (ToolbarLayout.Window && ToolbarLayout.WindowShown)
        ToolbarClick(ToolbarLayout.CurrentTabTag);
}

void TFormDialbeamMain::ShowTitleText(const QString& text)
{
    // Kept until the telephone page exists; it shows it when it is built.
    m_titleText = text;
    if (LabelTitle)
        LabelTitle->setText(text);
}

void TFormDialbeamMain::ShowStationText(const QString& text, bool isStatus)
{
    // Both values are kept for BuildAfterLoginPage(), and the flag also tells ApplyMainCaptions()
    // whether it may replace the text after a language change.
    m_stationText = text;
    m_stationIsStatus = isStatus;
    if (!LabelMyNumber)
        return;
    // Plain text: the PBX's words are shown as they are.
    LabelMyNumber->setTextFormat(Qt::PlainText);
    // Set after the format: by default a label guesses it, and a text such as "<b>1</b>" would
    // then be shown as a bold 1.
    LabelMyNumber->setText(text);
    // Status words and the station number have their own colours.
    skin::StyleLabel(LabelMyNumber, isStatus ? skin::kStationStatusInk : skin::kStationNumberInk);
}
