#include "phone/UnitDialbeamMain.h"

#include "core/Udebug.h"
#include "core/UnitAdapters.h"
#include "core/UnitCommonProc.h"
#include "core/UnitEventSession.h"
#include "core/UnitGlobals.h"
#include "core/UnitLanguage.h"
#include "core/UnitLogin.h"
#include "phone/zwImageBtn.h"
#include "phone/zwSkin.h"
#include "phone/zwToolbarBtn.h"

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
#include <QPainterPath>
#include <QScreen>
#include <QStackedWidget>
#include <QSystemTrayIcon>
#include <QTimer>
#include <algorithm>

TFormDialbeamMain* FormDialbeamMain = nullptr;

// ---------------------------------------------------------------------------
// Layout arithmetic

QPoint DefaultMainPlace(const QSize& screenSize)
{
    // Integer division in C++ rounds toward zero, as the stored layout expects.
    return QPoint((screenSize.width() - kMainClientWidth) / 2,
                  (screenSize.height() - kMainClientHeight) / 2 - 150);
}

int LayoutNumber(const QString& raw, int def)
{
    bool ok = false;
    const int v = raw.trimmed().toInt(&ok, 10);
    return ok ? v : def;
}

QPoint PlaceOnScreens(const QRect& wanted, const QList<QRect>& screens)
{
    if (screens.isEmpty() || wanted.isEmpty())
        return wanted.topLeft();
    // Reachable: a piece of the title bar big enough to grab lies on a screen.
    const QRect titleBar(wanted.left(), wanted.top(), wanted.width(), std::min(wanted.height(), 28));
    const int needW = std::min(wanted.width(), 60);
    const int needH = std::min(titleBar.height(), 10);
    for (const QRect& s : screens) {
        const QRect part = s.intersected(titleBar);
        if (part.width() >= needW && part.height() >= needH)
            return wanted.topLeft();
    }
    // The nearest screen: the least distance from the window's centre.
    const QPoint c = wanted.center();
    const QRect* best = nullptr;
    long long bestDist = 0;
    for (const QRect& s : screens) {
        const int dx = c.x() < s.left() ? s.left() - c.x() : (c.x() > s.right() ? c.x() - s.right() : 0);
        const int dy = c.y() < s.top() ? s.top() - c.y() : (c.y() > s.bottom() ? c.y() - s.bottom() : 0);
        const long long d = 1LL * dx * dx + 1LL * dy * dy;
        if (!best || d < bestDist) {
            best = &s;
            bestDist = d;
        }
    }
    // Move it in just far enough to lie wholly on that screen (its top-left
    // corner stays on the screen when the window is larger than the screen).
    int x
        = std::clamp(wanted.left(), best->left(), std::max(best->left(), best->right() + 1 - wanted.width()));
    int y
        = std::clamp(wanted.top(), best->top(), std::max(best->top(), best->bottom() + 1 - wanted.height()));
    return QPoint(x, y);
}

QPoint PlaceOnScreens(const QRect& wanted)
{
    QList<QRect> screens;
    for (QScreen* s : QGuiApplication::screens())
        screens.append(s->availableGeometry());
    return PlaceOnScreens(wanted, screens);
}

namespace {

QSize PrimaryScreenSize()
{
    if (QScreen* s = QGuiApplication::primaryScreen())
        return s->geometry().size();
    return QSize(1024, 768);
}

QString Opt(const char* key)
{
    return AccessIniValue(true, QString::fromLatin1(key), QString(), QStringLiteral("OPTION_DATA"));
}

void SetOpt(const char* key, const QString& value)
{
    AccessIniValue(false, QString::fromLatin1(key), value, QStringLiteral("OPTION_DATA"));
}

QString Flag(bool on)
{
    return on ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
}

// --- pictures -----------------------------------------------------------------

// The application icon: a handset on a disc.
const QColor kIconDisc(0x5a, 0x9c, 0xe8);

QPixmap AppIconPicture(int size)
{
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(kIconDisc);
    p.drawEllipse(QRectF(0.5, 0.5, size - 1, size - 1));
    QPainterPath handset;
    const double s = size / 16.0;
    handset.moveTo(4.5 * s, 3.5 * s);
    handset.cubicTo(2.5 * s, 8 * s, 7 * s, 13 * s, 12 * s, 11.5 * s);
    p.setPen(QPen(Qt::white, 2.6 * s, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    p.drawPath(handset);
    return pm;
}

void DecorateCaptionButton(TzwImageBtn* b, bool close)
{
    skin::ApplyImageButtonSkin(b, close ? skin::CloseGlyph() : skin::MinimizeGlyph(), skin::Ground::TitleBar);
}

QPixmap TitlePicture(int width)
{
    return skin::TitleBar(QSize(width, 28), skin::TitlePart::Center);
}

QLabel* MakeImage(QWidget* parent, const char* name, const QPixmap& pm, const QRect& r)
{
    auto* l = new QLabel(parent);
    l->setObjectName(QString::fromLatin1(name));
    l->setPixmap(pm);
    l->setScaledContents(true);
    l->setGeometry(r);
    return l;
}

QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text, const QRect& r)
{
    auto* l = new QLabel(text, parent);
    l->setObjectName(QString::fromLatin1(name));
    l->setGeometry(r);
    return l;
}

QLineEdit* MakeEdit(QWidget* parent, const char* name, int maxLength, const QRect& r)
{
    auto* e = new QLineEdit(parent);
    e->setObjectName(QString::fromLatin1(name));
    e->setMaxLength(maxLength);
    e->setGeometry(r);
    return e;
}

QCheckBox* MakeCheck(QWidget* parent, const char* name, const QString& text, const QRect& r)
{
    auto* c = new QCheckBox(text, parent);
    c->setObjectName(QString::fromLatin1(name));
    c->setGeometry(r);
    return c;
}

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
    setWindowIcon(QIcon(AppIconPicture(32)));
    setAttribute(Qt::WA_QuitOnClose, false);
    FormDialbeamMain = this;

    // Client area of the telephone page until the log-in page takes over.
    SetClientSize(kMainClientWidth, kMainClientHeight);

    gWeekMonthEnglish = 1;
    gProtocolInitialised = false;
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
        const QString lang = Opt("Language");
        gLanguageMode = (lang == "ENG" || lang.isEmpty()) ? 1 : 2;
    }
    LoadAdapterTable();

    RouteAddress.clear();

    cxPageControlMain = new QStackedWidget(this);
    cxPageControlMain->setObjectName("cxPageControlMain");
    BuildLoginPage();
    BuildAfterLoginPage();
    BuildMenus();

    TimerCheckMouseLeave = new QTimer(this);
    TimerCheckMouseLeave->setObjectName("TimerCheckMouseLeave");
    TimerCheckMouseLeave->setInterval(2000);
    connect(TimerCheckMouseLeave, &QTimer::timeout, this, &TFormDialbeamMain::TimerCheckMouseLeaveTimer);

    InitMainLayout();
    AddTrayIcon(true);

    MP3Player1 = mp3::CreateMainFormMP3Player(this);
    MP3Player1->OnEndPlay
        = [this](mp3::TMP3Player*, mp3::TMP3EndPlayReason reason) { MP3Player1EndPlay(reason); };

    RegisterCaptionRoutine(QStringLiteral("TFormDialbeamMain"), [this] { ApplyMainCaptions(); });

    // The session: the PBX's messages go to the event processor, and the
    // log-in reads this window's log-in page.
    InstallEventProcessor();
    gSessionInitNeeded = true;
    gLoginRequestSource = [this](LoginRequest& r) {
        r.userId = cxTextEditUserID->text();
        r.password = cxTextEditPW->text();
        r.number = cxTextEditNumber->text();
        r.registerNumber = cxCheckBoxRegWithNumber->isChecked();
        r.rememberUserId = cxCheckBoxUserID->isChecked();
        r.rememberPassword = cxCheckBoxPW->isChecked();
        r.autoLogin = cxCheckBoxAutoLogin->isChecked();
        r.trayStart = cxCheckBoxTrayStart->isChecked();
        return true;
    };
    gLanguageCheckMarks = [this](int mode) { SetLanguageCheckMarks(mode); };
}

TFormDialbeamMain::~TFormDialbeamMain()
{
    UnregisterCaptionRoutine(QStringLiteral("TFormDialbeamMain"));
    gLoginRequestSource = nullptr;
    gLanguageCheckMarks = nullptr;
    delete m_trayIcon;
    m_trayIcon = nullptr;
    if (FormDialbeamMain == this)
        FormDialbeamMain = nullptr;
}

void TFormDialbeamMain::SetClientSize(int width, int height)
{
    // Borderless: the client area is the whole window.
    setFixedSize(width, height);
    if (cxPageControlMain)
        cxPageControlMain->setGeometry(0, 0, width, height);
}

void TFormDialbeamMain::BuildLoginPage()
{
    QWidget* page = new QWidget(cxPageControlMain);
    page->setObjectName("cxTabSheetBeforeLogin");
    cxTabSheetBeforeLogin = page;
    cxPageControlMain->addWidget(page);

    ImageMain_top_center = MakeImage(page, "ImageMain_top_center", TitlePicture(kMainClientWidth),
                                     QRect(0, 0, kMainClientWidth, 28));
    ImageIcon_orbex = MakeImage(page, "ImageIcon_orbex", AppIconPicture(16), QRect(8, 6, 16, 16));
    LabelBeforLoginTitle
        = MakeLabel(page, "LabelBeforLoginTitle", QStringLiteral("Vocantra"), QRect(30, 4, 200, 20));
    skin::StyleTitleLabel(LabelBeforLoginTitle);

    zwImageBtnMainMin = new TzwImageBtn(page);
    zwImageBtnMainMin->setObjectName("zwImageBtnMainMin");
    zwImageBtnMainMin->setGeometry(372, 5, 20, 18);
    DecorateCaptionButton(zwImageBtnMainMin, false);
    zwImageBtnMainClose = new TzwImageBtn(page);
    zwImageBtnMainClose->setObjectName("zwImageBtnMainClose");
    zwImageBtnMainClose->setGeometry(396, 5, 20, 18);
    DecorateCaptionButton(zwImageBtnMainClose, true);

    LabelUserID = MakeLabel(page, "LabelUserID", QStringLiteral("User ID"), QRect(28, 48, 90, 22));
    cxTextEditUserID = MakeEdit(page, "cxTextEditUserID", 12, QRect(120, 48, 150, 22));
    LabelUserPW = MakeLabel(page, "LabelUserPW", QStringLiteral("Password"), QRect(28, 78, 90, 22));
    cxTextEditPW = MakeEdit(page, "cxTextEditPW", 12, QRect(120, 78, 150, 22));
    cxTextEditPW->setEchoMode(QLineEdit::Password);

    cxCheckBoxRegWithNumber = MakeCheck(page, "cxCheckBoxRegWithNumber", QStringLiteral("Register Number"),
                                        QRect(118, 106, 150, 20));
    StaticTextNumber = MakeLabel(page, "StaticTextNumber", QStringLiteral("Number"), QRect(28, 130, 90, 20));
    ImageLogin_arrow3 = new QLabel(QString(QChar(0x25B8)), page);
    ImageLogin_arrow3->setObjectName("ImageLogin_arrow3");
    ImageLogin_arrow3->setGeometry(104, 130, 12, 20);
    cxTextEditNumber = MakeEdit(page, "cxTextEditNumber", 8, QRect(120, 130, 150, 22));
    StaticTextNumber->hide();
    ImageLogin_arrow3->hide();
    cxTextEditNumber->hide();

    cxCheckBoxUserID
        = MakeCheck(page, "cxCheckBoxUserID", QStringLiteral("Remember User ID"), QRect(28, 160, 180, 18));
    cxCheckBoxPW
        = MakeCheck(page, "cxCheckBoxPW", QStringLiteral("Remember Password"), QRect(214, 160, 180, 18));
    cxCheckBoxAutoLogin
        = MakeCheck(page, "cxCheckBoxAutoLogin", QStringLiteral("Auto Login"), QRect(28, 178, 180, 18));
    cxCheckBoxTrayStart
        = MakeCheck(page, "cxCheckBoxTrayStart", QStringLiteral("Tray Start"), QRect(214, 178, 180, 18));

    zwToolbarBtnLogIn = new TzwToolbarBtn(page);
    zwToolbarBtnLogIn->setObjectName("zwToolbarBtnLogIn");
    zwToolbarBtnLogIn->setGeometry(288, 46, 122, 29);
    skin::ApplyToolbarButtonSkin(zwToolbarBtnLogIn);
    zwToolbarBtnLogIn->SetCaption(QStringLiteral("Login"));
    zwToolbarBtnNetSetting = new TzwToolbarBtn(page);
    zwToolbarBtnNetSetting->setObjectName("zwToolbarBtnNetSetting");
    zwToolbarBtnNetSetting->setGeometry(288, 78, 122, 29);
    skin::ApplyToolbarButtonSkin(zwToolbarBtnNetSetting);
    zwToolbarBtnNetSetting->SetCaption(QStringLiteral("Network"));

    connect(cxCheckBoxRegWithNumber, &QCheckBox::toggled, this,
            [this] { cxCheckBoxRegWithNumberPropertiesChange(); });
    connect(zwImageBtnMainMin, &TzwImageBtn::clicked, this, &TFormDialbeamMain::zwImageBtnMainMinClick);
    connect(zwImageBtnMainClose, &TzwImageBtn::clicked, this, &TFormDialbeamMain::zwImageBtnMainCloseClick);
    connect(zwToolbarBtnLogIn, &TzwToolbarBtn::clicked, this, &TFormDialbeamMain::zwToolbarBtnLogInClick);
    // Enter in any of the three boxes acts as the Login button.
    for (QLineEdit* e : {cxTextEditUserID, cxTextEditPW, cxTextEditNumber})
        connect(e, &QLineEdit::returnPressed, this, &TFormDialbeamMain::zwToolbarBtnLogInClick);

    for (QWidget* w :
         {static_cast<QWidget*>(ImageMain_top_center), static_cast<QWidget*>(LabelBeforLoginTitle)})
        w->installEventFilter(this);
    for (TzwImageBtn* b : {zwImageBtnMainMin, zwImageBtnMainClose})
        b->Loaded();
    for (TzwToolbarBtn* b : {zwToolbarBtnLogIn, zwToolbarBtnNetSetting})
        b->Loaded();
}

void TFormDialbeamMain::BuildAfterLoginPage()
{
    QWidget* page = new QWidget(cxPageControlMain);
    page->setObjectName("cxTabSheetAfterLogin");
    cxTabSheetAfterLogin = page;
    cxPageControlMain->addWidget(page);

    ImageMain_top_center1 = MakeImage(page, "ImageMain_top_center1", TitlePicture(kMainClientWidth),
                                      QRect(0, 0, kMainClientWidth, 28));
    ImageIcon_orbex1 = MakeImage(page, "ImageIcon_orbex1", AppIconPicture(16), QRect(8, 6, 16, 16));
    LabelTitle = MakeLabel(page, "LabelTitle", QStringLiteral("Vocantra"), QRect(30, 4, 200, 20));
    skin::StyleTitleLabel(LabelTitle);
    zwImageBtnMainMin1 = new TzwImageBtn(page);
    zwImageBtnMainMin1->setObjectName("zwImageBtnMainMin1");
    zwImageBtnMainMin1->setGeometry(372, 5, 20, 18);
    DecorateCaptionButton(zwImageBtnMainMin1, false);
    zwImageBtnMainClose1 = new TzwImageBtn(page);
    zwImageBtnMainClose1->setObjectName("zwImageBtnMainClose1");
    zwImageBtnMainClose1->setGeometry(396, 5, 20, 18);
    DecorateCaptionButton(zwImageBtnMainClose1, true);
    connect(zwImageBtnMainMin1, &TzwImageBtn::clicked, this, &TFormDialbeamMain::zwImageBtnMainMinClick);
    connect(zwImageBtnMainClose1, &TzwImageBtn::clicked, this, &TFormDialbeamMain::zwImageBtnMainCloseClick);

    dxBarDockControl = new QMenuBar(page);
    dxBarDockControl->setObjectName("dxBarDockControl");
    dxBarDockControl->setNativeMenuBar(false);
    dxBarDockControl->setGeometry(2, 28, kMainClientWidth - 4, 22);

    // The call panel fills the page between the menu bar and the tool bar.
    PanelBottomToolbar = new QWidget(page);
    PanelBottomToolbar->setObjectName("PanelBottomToolbar");
    PanelBottomToolbar->setGeometry(0, kMainClientHeight - 34, kMainClientWidth, 34);

    LabelMyNumber = MakeLabel(page, "LabelMyNumber", QString(), QRect(12, 56, 250, 18));
    cxLabelLogOut = MakeLabel(page, "cxLabelLogOut", QStringLiteral("Logout"), QRect(330, 56, 80, 18));
    cxLabelLogOut->setProperty("Tag", 1);
    cxLabelLogOut->setCursor(Qt::PointingHandCursor);
    cxLabelLogOut->installEventFilter(this);
    // The bottom tool bar follows the bottom edge when the page grows or shrinks.
    page->installEventFilter(this);

    for (QWidget* w : {static_cast<QWidget*>(ImageMain_top_center1), static_cast<QWidget*>(LabelTitle)})
        w->installEventFilter(this);
    for (TzwImageBtn* b : {zwImageBtnMainMin1, zwImageBtnMainClose1})
        b->Loaded();
}

void TFormDialbeamMain::BuildMenus()
{
    dxBarSubItemFile = dxBarDockControl->addMenu(QStringLiteral("File"));
    dxBarSubItemFile->setObjectName("dxBarSubItemFile");
    dxBarSubItemSetting = dxBarSubItemFile->addMenu(QStringLiteral("Setting"));
    dxBarSubItemSetting->setObjectName("dxBarSubItemSetting");

    dxBarSubItemLang = dxBarSubItemSetting->addMenu(QStringLiteral("Language"));
    dxBarSubItemLang->setObjectName("dxBarSubItemLang");
    dxBarEnglish = MakeAction(this, "dxBarEnglish", QStringLiteral("English"), true);
    dxBarLocalLang = MakeAction(this, "dxBarLocalLang", QStringLiteral("Local"), true);
    dxBarSubItemLang->addAction(dxBarEnglish);
    dxBarSubItemLang->addAction(dxBarLocalLang);
    // The check marks follow the language mode, not the click.
    connect(dxBarEnglish, &QAction::triggered, this, [this] {
        SwitchLanguage(1);
        SetLanguageCheckMarks(gLanguageMode);
    });
    connect(dxBarLocalLang, &QAction::triggered, this, [this] {
        SwitchLanguage(2);
        SetLanguageCheckMarks(gLanguageMode);
    });

    dxBarSubItemCallLogOnOff = dxBarSubItemSetting->addMenu(QStringLiteral("Call Log(On/Off)"));
    dxBarSubItemCallLogOnOff->setObjectName("dxBarSubItemCallLogOnOff");
    dxBarCallLogOn = MakeAction(this, "dxBarCallLogOn", QStringLiteral("On"), true);
    dxBarCallLogOff = MakeAction(this, "dxBarCallLogOff", QStringLiteral("Off"), true);
    dxBarSubItemCallLogOnOff->addAction(dxBarCallLogOn);
    dxBarSubItemCallLogOnOff->addAction(dxBarCallLogOff);
    connect(dxBarCallLogOn, &QAction::triggered, this, &TFormDialbeamMain::dxBarCallLogOnClick);
    connect(dxBarCallLogOff, &QAction::triggered, this, &TFormDialbeamMain::dxBarCallLogOffClick);

    dxBarSubItemWinOption = dxBarSubItemFile->addMenu(QStringLiteral("Window Option"));
    dxBarSubItemWinOption->setObjectName("dxBarSubItemWinOption");
    dxBarButtonMoveChild
        = MakeAction(this, "dxBarButtonMoveChild", QStringLiteral("Move Child Windows"), true);
    dxBarButtonDefaultPos
        = MakeAction(this, "dxBarButtonDefaultPos", QStringLiteral("Restore Default Window"), false);
    dxBarSubItemWinOption->addAction(dxBarButtonMoveChild);
    dxBarSubItemWinOption->addAction(dxBarButtonDefaultPos);
    connect(dxBarButtonMoveChild, &QAction::triggered, this, &TFormDialbeamMain::dxBarButtonMoveChildClick);
    connect(dxBarButtonDefaultPos, &QAction::triggered, this, &TFormDialbeamMain::dxBarButtonDefaultPosClick);
    connect(dxBarSubItemWinOption, &QMenu::aboutToShow, this,
            [this] { dxBarButtonMoveChild->setChecked(gMoveChildWindows); });

    dxBarGoTray = MakeAction(this, "dxBarGoTray", QStringLiteral("Go To Tray"), false);
    dxBarExit = MakeAction(this, "dxBarExit", QStringLiteral("Exit"), false);
    dxBarLogOut = MakeAction(this, "dxBarLogOut", QStringLiteral("Logout"), false);
    dxBarLogOut->setProperty("Tag", 1);
    dxBarSubItemFile->addAction(dxBarLogOut);
    connect(dxBarLogOut, &QAction::triggered, this, [this] { cxLabelMainBtnClick(1); });
    dxBarSubItemFile->addAction(dxBarGoTray);
    dxBarSubItemFile->addAction(dxBarExit);
    connect(dxBarGoTray, &QAction::triggered, this, &TFormDialbeamMain::zwImageBtnMainMinClick);
    connect(dxBarExit, &QAction::triggered, this, &TFormDialbeamMain::zwImageBtnMainCloseClick);

    dxBarSubItemView = dxBarDockControl->addMenu(QStringLiteral("View"));
    dxBarSubItemView->setObjectName("dxBarSubItemView");
    dxBarViewToolbar = MakeAction(this, "dxBarViewToolbar", QStringLiteral("View Toolbar"), true);
    dxBarViewToolbar->setChecked(true);
    dxBarSubItemView->addAction(dxBarViewToolbar);
    connect(dxBarViewToolbar, &QAction::triggered, this, &TFormDialbeamMain::dxBarViewToolbarClick);

    // Window-wide shortcut: it works on either page.
    Action_Debug = MakeAction(this, "Action_Debug", QStringLiteral("Debug"), false);
    Action_Debug->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F11));
    Action_Debug->setShortcutContext(Qt::WindowShortcut);
    addAction(Action_Debug);
    connect(Action_Debug, &QAction::triggered, this, &TFormDialbeamMain::dxBarButtonEvtDebugClick);
}

void TFormDialbeamMain::InitMainLayout()
{
    ShowBeforeLoginLayout();
}

void TFormDialbeamMain::ShowBeforeLoginLayout()
{
    SetClientSize(kMainClientWidth, kLoginClientHeight);
    cxPageControlMain->setCurrentWidget(cxTabSheetBeforeLogin);
    gMoveChildWindows = true;
}

bool TFormDialbeamMain::LoginPageShowing() const
{
    return cxPageControlMain->currentWidget() == cxTabSheetBeforeLogin;
}

// ---------------------------------------------------------------------------
// Captions

void TFormDialbeamMain::ApplyMainCaptions()
{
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

    dxBarSubItemFile->setTitle(GetText("menu_file"));
    dxBarSubItemSetting->setTitle(GetText("menu_file_setting"));
    dxBarSubItemLang->setTitle(GetText("menu_file_language"));
    dxBarEnglish->setText(GetText("menu_file_english"));
    dxBarLocalLang->setText(GetText("menu_file_local"));
    dxBarSubItemCallLogOnOff->setTitle(GetText("menu_file_call_log"));
    dxBarCallLogOn->setText(GetText("menu_file_call_log_on"));
    dxBarCallLogOff->setText(GetText("menu_file_call_log_off"));
    dxBarSubItemWinOption->setTitle(GetText("menu_file_window_option"));
    dxBarButtonMoveChild->setText(GetText("menu_file_move_child_window"));
    dxBarButtonDefaultPos->setText(GetText("menu_file_restore_default"));
    dxBarGoTray->setText(GetText("menu_file_go_to_tray"));
    dxBarExit->setText(GetText("menu_file_exit"));
    dxBarLogOut->setText(GetText("menu_file_logout"));
    dxBarSubItemView->setTitle(GetText("menu_view"));
    dxBarViewToolbar->setText(GetText("menu_view_view_toolbar"));
}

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
    if (!m_shown) {
        m_shown = true;
        FormShow();
    }
}

void TFormDialbeamMain::FormShow()
{
    TimerCheckMouseLeave->start();

    const int mode = ReadStartupLanguageMode();
    SetLanguageCheckMarks(mode);
    ApplyLanguage(mode);

    const QString callLog = Opt("CallLogOnOff");
    const bool on = callLog == "ON" || callLog.isEmpty();
    SetOpt("CallLogOnOff", on ? QStringLiteral("ON") : QStringLiteral("OFF"));
    dxBarCallLogOn->setChecked(on);
    dxBarCallLogOff->setChecked(!on);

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
}

void TFormDialbeamMain::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), skin::WindowBack());
    p.setPen(skin::FrameLine());
    p.drawRect(rect().adjusted(0, 0, -1, -1));
    if (!m_painted) {
        m_painted = true;
        emit FirstPainted();
    }
}

// ---------------------------------------------------------------------------
// Closing

void TFormDialbeamMain::closeEvent(QCloseEvent* e)
{
    // The window always may close; closing it ends the program.
    if (!m_closeDone)
        FormClose();
    e->accept();
    QWidget::closeEvent(e);
    emit Closed();
}

void TFormDialbeamMain::StopOwnedTimers()
{
    const QList<QTimer*> timers = findChildren<QTimer*>();
    for (const char* name : kCloseTimerOrder) {
        for (QTimer* t : timers) {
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
}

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

void TFormDialbeamMain::WriteLoginValues()
{
    auto put = [](const char* key, const QString& value) {
        AccessIniValue(false, QString::fromLatin1(key), value, QStringLiteral("LOGIN"));
    };
    if (cxCheckBoxUserID->isChecked()) {
        put("bUserID", Flag(true));
        put("UserID", cxTextEditUserID->text().trimmed());
    } else {
        put("bUserID", Flag(false));
    }
    if (cxCheckBoxPW->isChecked()) {
        put("bUserPW", Flag(true));
        put("UserPW", gLoginPassword == "-1" ? cxTextEditPW->text() : gLoginPassword);
    } else {
        put("bUserPW", Flag(false));
    }
    put("bAutoLogin", Flag(cxCheckBoxAutoLogin->isChecked()));
    put("bTrayStart", Flag(cxCheckBoxTrayStart->isChecked()));
}

void TFormDialbeamMain::FormClose()
{
    m_closeStarted = true;
    gClosing = true;
    AddTrace(QStringLiteral("Close: begin"));
    StopOwnedTimers();
    DeleteTrayIcon();
    HideChildWindows();
    WriteLoginValues();
    AddTrace(QStringLiteral("Close: log-in values saved"));
    SaveWindowLayout();
    AddTrace(QStringLiteral("Close: layout saved"));
    hide();
    // Log-out, queues, receive thread, relay and the protocol library, in
    // every state of the session.
    ShutdownSession();
    AddTrace(QStringLiteral("Close: session ended"));
    AddTrace(QStringLiteral("Close: end"));
    m_closeDone = true;
}

// ---------------------------------------------------------------------------
// Tray icon (the part that creation and close need)

void TFormDialbeamMain::AddTrayIcon(bool first)
{
    // Once the close has begun the icon never comes back, and the closing
    // flag stays set: timers must not wake into a window being torn down.
    if (m_closeStarted)
        return;
    gClosing = false;
    if (!m_trayIcon && QSystemTrayIcon::isSystemTrayAvailable()) {
        m_trayIcon = new QSystemTrayIcon(QIcon(AppIconPicture(22)), this);
        m_trayIcon->setToolTip(GetText("tray_disonnect").left(63));
        m_trayIcon->show();
    }
    // The first call (creation) and a later one (the desktop's tray came back)
    // differ only in the tray state they put up, which the tray unit keeps.
    Q_UNUSED(first);
}

void TFormDialbeamMain::DeleteTrayIcon()
{
    gClosing = true;
    if (m_trayIcon) {
        m_trayIcon->hide();
        delete m_trayIcon;
        m_trayIcon = nullptr;
    }
}

// ---------------------------------------------------------------------------
// Buttons and menus

void TFormDialbeamMain::zwImageBtnMainMinClick()
{
    // Until the tray icon can bring the window back, minimising keeps the
    // task-bar entry.
    showMinimized();
}

void TFormDialbeamMain::zwImageBtnMainCloseClick()
{
    close();
}

void TFormDialbeamMain::cxCheckBoxRegWithNumberPropertiesChange()
{
    const bool on = cxCheckBoxRegWithNumber->isChecked();
    cxTextEditNumber->setVisible(on);
    StaticTextNumber->setVisible(on);
    ImageLogin_arrow3->setVisible(on);
}

void TFormDialbeamMain::SetMoveCursor(bool sizeAll)
{
    const Qt::CursorShape shape = sizeAll ? Qt::SizeAllCursor : Qt::ArrowCursor;
    LabelTitle->setCursor(shape);
    ImageMain_top_center1->setCursor(shape);
    for (TChildLayout* c : {&IpPhoneLayout, &ToolbarLayout, &FlexLayout}) {
        if (!c->Window)
            continue;
        for (const char* name : {"LabelTitle", "ImageMain_top_center"}) {
            if (QWidget* w = c->Window->findChild<QWidget*>(QString::fromLatin1(name)))
                w->setCursor(shape);
        }
    }
}

void TFormDialbeamMain::dxBarButtonMoveChildClick()
{
    gMoveChildWindows = dxBarButtonMoveChild->isChecked();
    SetMoveCursor(gMoveChildWindows);
}

void TFormDialbeamMain::dxBarButtonDefaultPosClick()
{
    DefaultWindowLayout();
}

void TFormDialbeamMain::dxBarButtonEvtDebugClick()
{
    Tfmdebug* w = EnsureTraceWindow();
    w->show();
    w->SetStarted(true);
    AddTrace(QLocale().toString(QDateTime::currentDateTime(), QLocale::ShortFormat) + " Start");
}

void TFormDialbeamMain::dxBarViewToolbarClick()
{
    const int h = PanelBottomToolbar->height();
    if (m_viewToolbarTag != 0) {
        PanelBottomToolbar->show();
        SetClientSize(width(), height() + h);
        m_viewToolbarTag = 0;
    } else {
        PanelBottomToolbar->hide();
        SetClientSize(width(), height() - h);
        m_viewToolbarTag = 1;
    }
    dxBarViewToolbar->setChecked(m_viewToolbarTag == 0);
}

void TFormDialbeamMain::dxBarCallLogOnClick()
{
    dxBarCallLogOn->setChecked(true);
    dxBarCallLogOff->setChecked(false);
    SetOpt("CallLogOnOff", QStringLiteral("ON"));
}

void TFormDialbeamMain::dxBarCallLogOffClick()
{
    dxBarCallLogOn->setChecked(false);
    dxBarCallLogOff->setChecked(true);
    SetOpt("CallLogOnOff", QStringLiteral("OFF"));
}

// ---------------------------------------------------------------------------
// Hover repair

bool TFormDialbeamMain::IsCursorOutside(const QWidget* control)
{
    const QRect r(control->mapToGlobal(QPoint(0, 0)), control->size());
    return !r.contains(QCursor::pos());
}

void TFormDialbeamMain::ResetButtonHover(QWidget* container)
{
    if (!container)
        return;
    for (QObject* o : container->children()) {
        auto* w = qobject_cast<QWidget*>(o);
        if (!w || !w->isVisible())
            continue;
        if (auto* ib = qobject_cast<TzwImageBtn*>(w)) {
            if (!ib->StateHeld() && ib->CurrentState() == 2 && IsCursorOutside(ib)) {
                ib->SetCurrentState(1);
                ib->PutPictureUp(1);
            }
        } else if (auto* tb = qobject_cast<TzwToolbarBtn*>(w)) {
            if (!tb->StateHeld() && tb->CurrentState() == 2 && IsCursorOutside(tb))
                tb->SetState(1);
        }
    }
}

void TFormDialbeamMain::TimerCheckMouseLeaveTimer()
{
    TimerCheckMouseLeave->stop();
    if (gClosing || !isVisible())
        return;
    ResetButtonHover(cxTabSheetAfterLogin);
    ResetButtonHover(PanelBottomToolbar);
    for (const char* name : {"PanelCallMainList", "PanelCallMain_LCD"})
        ResetButtonHover(findChild<QWidget*>(QString::fromLatin1(name)));
    TimerCheckMouseLeave->start();
}

// ---------------------------------------------------------------------------
// Title-bar drag

bool TFormDialbeamMain::eventFilter(QObject* watched, QEvent* e)
{
    if (watched == cxLabelLogOut) {
        if (e->type() == QEvent::MouseButtonRelease
            && static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton) {
            cxLabelMainBtnClick(cxLabelLogOut->property("Tag").toInt());
            return true;
        }
        return false;
    }
    if (watched == cxTabSheetAfterLogin) {
        if (e->type() == QEvent::Resize)
            PanelBottomToolbar->move(0, cxTabSheetAfterLogin->height() - PanelBottomToolbar->height());
        return false;
    }
    const bool title = watched == ImageMain_top_center || watched == ImageMain_top_center1
        || watched == LabelTitle || watched == LabelBeforLoginTitle;
    if (!title)
        return false;
    switch (e->type()) {
    case QEvent::MouseButtonPress: {
        auto* me = static_cast<QMouseEvent*>(e);
        if (me->button() != Qt::LeftButton)
            return false;
        const QPoint p = me->position().toPoint();
        DragStartX = p.x();
        DragStartY = p.y();
        TitleDragging = true;
        raise();
        activateWindow();
        return true;
    }
    case QEvent::MouseMove: {
        if (!TitleDragging)
            return false;
        auto* me = static_cast<QMouseEvent*>(e);
        const QPoint p = me->position().toPoint();
        move(x() + p.x() - DragStartX, y() + p.y() - DragStartY);
        RememberedMainLeft = x();
        RememberedMainTop = y();
        return true;
    }
    case QEvent::MouseButtonRelease: {
        auto* me = static_cast<QMouseEvent*>(e);
        if (me->button() != Qt::LeftButton)
            return false;
        TitleDragging = false;
        if (!LoginPageShowing())
            NoteChildPositions();
        return true;
    }
    default:
        return false;
    }
}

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
    which.Window = window;
    if (window)
        SetMoveCursor(gMoveChildWindows);
}

// ---------------------------------------------------------------------------
// Window layout

void TFormDialbeamMain::SaveWindowLayout()
{
    SetOpt("MOVECHILD", Flag(gMoveChildWindows));
    SetOpt("MAIN_X", QString::number(x()));
    SetOpt("MAIN_Y", QString::number(y()));

    // A child window that exists gives its present place and client size
    // (the close hides it first, so being hidden does not count); one that
    // was never placed or sized keeps the remembered values.
    auto place = [](const TChildLayout& c) {
        QRect r(c.RememberedLeft, c.RememberedTop, c.RememberedWidth, c.RememberedHeight);
        if (c.Window) {
            const bool shown = c.Window->isVisible();
            if (shown || c.Window->testAttribute(Qt::WA_Moved))
                r.moveTopLeft(c.Window->pos());
            if (shown || c.Window->testAttribute(Qt::WA_Resized))
                r.setSize(c.Window->size());
        }
        return r;
    };
    const QRect ip = place(IpPhoneLayout);
    SetOpt("IPPHONE_X", QString::number(ip.x()));
    SetOpt("IPPHONE_Y", QString::number(ip.y()));
    SetOpt("IPPHONE_VISIBLE", Flag(IpPhoneLayout.PositionNoted));
    const QRect tb = place(ToolbarLayout);
    SetOpt("TOOLBAR_X", QString::number(tb.x()));
    SetOpt("TOOLBAR_Y", QString::number(tb.y()));
    SetOpt("TOOLBAR_WIDTH", QString::number(tb.width()));
    SetOpt("TOOLBAR_HEIGHT", QString::number(tb.height()));
    SetOpt("TOOLBAR_VISIBLE", Flag(ToolbarLayout.WindowShown));
    SetOpt("TOOLBAR_TAB", QString::number(ToolbarLayout.CurrentTabTag));
    const QRect fl = place(FlexLayout);
    SetOpt("FLEX_X", QString::number(fl.x()));
    SetOpt("FLEX_Y", QString::number(fl.y()));
    SetOpt("FLEX_WIDTH", QString::number(fl.width()));
    SetOpt("FLEX_HEIGHT", QString::number(fl.height()));
    SetOpt("FLEX_VISIBLE", Flag(FlexLayout.PositionNoted));
}

void TFormDialbeamMain::ReadChildLayout(TChildLayout& c, const char* prefix, bool sized, bool tab)
{
    const QString p = QString::fromLatin1(prefix);
    auto read = [&p](const char* suffix) {
        return AccessIniValue(true, p + QLatin1String(suffix), QString(), QStringLiteral("OPTION_DATA"));
    };
    c.RememberedLeft = LayoutNumber(read("_X"), 0);
    c.RememberedTop = LayoutNumber(read("_Y"), 0);
    if (sized) {
        c.RememberedWidth = LayoutNumber(read("_WIDTH"), kMainClientWidth);
        c.RememberedHeight = LayoutNumber(read("_HEIGHT"), kMainClientHeight);
    }
    const bool visible = read("_VISIBLE") == "TRUE";
    if (tab) {
        c.WindowShown = visible;
        c.CurrentTabTag = LayoutNumber(read("_TAB"), 1);
    } else {
        c.PositionNoted = visible;
    }
    // A place stored on a monitor that is gone (or smaller now) is brought
    // back onto the nearest screen; 0 still means "not placed".
    if (c.RememberedLeft != 0 || c.RememberedTop != 0) {
        const QPoint pt
            = PlaceOnScreens(QRect(c.RememberedLeft, c.RememberedTop, std::max(1, c.RememberedWidth),
                                   std::max(1, c.RememberedHeight)));
        c.RememberedLeft = pt.x();
        c.RememberedTop = pt.y();
    }
}

void TFormDialbeamMain::RestoreWindowLayout(bool withMainWindow)
{
    gMoveChildWindows = Opt("MOVECHILD") != "FALSE";
    dxBarButtonMoveChild->setChecked(gMoveChildWindows);
    dxBarButtonMoveChildClick();

    if (withMainWindow) {
        QPoint def = DefaultMainPlace(PrimaryScreenSize());
        def.setY(std::max(def.y(), 10));
        RememberedMainLeft = LayoutNumber(Opt("MAIN_X"), def.x());
        RememberedMainTop = LayoutNumber(Opt("MAIN_Y"), def.y());
    } else {
        // The window may have been moved by other means than its title bar
        // (the window manager): where it is now is where the user left it.
        RememberedMainLeft = x();
        RememberedMainTop = y();
    }
    ReadChildLayout(IpPhoneLayout, "IPPHONE", false, false);
    ReadChildLayout(ToolbarLayout, "TOOLBAR", true, true);
    ReadChildLayout(FlexLayout, "FLEX", true, false);

    const QPoint mainPlace = PlaceOnScreens(QRect(RememberedMainLeft, RememberedMainTop, width(), height()));
    RememberedMainLeft = mainPlace.x();
    RememberedMainTop = mainPlace.y();
    move(RememberedMainLeft, RememberedMainTop);

    for (TChildLayout* c : {&IpPhoneLayout, &ToolbarLayout, &FlexLayout}) {
        if (!c->Window)
            continue;
        if (c->RememberedLeft != 0 || c->RememberedTop != 0)
            c->Window->move(c->RememberedLeft, c->RememberedTop);
        if (c != &IpPhoneLayout)
            c->Window->resize(c->RememberedWidth, c->RememberedHeight);
    }
}

void TFormDialbeamMain::DefaultWindowLayout()
{
    const QPoint def = DefaultMainPlace(PrimaryScreenSize());
    RememberedMainLeft = def.x();
    RememberedMainTop = def.y();
    move(RememberedMainLeft, RememberedMainTop);

    for (TChildLayout* c : {&IpPhoneLayout, &ToolbarLayout, &FlexLayout}) {
        if (c->Window) {
            c->Window->hide();
            if (c != &IpPhoneLayout)
                c->Window->resize(kMainClientWidth, kMainClientHeight);
        }
        c->RememberedLeft = 0;
        c->RememberedTop = 0;
        c->RememberedWidth = kMainClientWidth;
        c->RememberedHeight = kMainClientHeight;
        c->PositionNoted = false;
    }
    ToolbarLayout.WindowShown = false;
    ToolbarLayout.CurrentTabTag = 1;
}

// ---------------------------------------------------------------------------
// Log-in and log-out

void TFormDialbeamMain::zwToolbarBtnLogInClick()
{
    StartLoginDelay();
}

void TFormDialbeamMain::cxLabelMainBtnClick(int tag)
{
    if (tag != 1)
        return;
    LogOutAction();
    ShowBeforeLoginLayout();
    SaveWindowLayout();
}

void TFormDialbeamMain::ShowAfterLoginLayout()
{
    const int bar = PanelBottomToolbar->height();
    if (m_viewToolbarTag == 0) {
        PanelBottomToolbar->show();
        SetClientSize(kMainClientWidth, kMainClientHeight);
    } else {
        PanelBottomToolbar->hide();
        SetClientSize(kMainClientWidth, kMainClientHeight - bar);
    }
    cxPageControlMain->setCurrentWidget(cxTabSheetAfterLogin);
    RestoreWindowLayout(false);
    for (TChildLayout* c : {&IpPhoneLayout, &FlexLayout})
        if (c->Window && c->PositionNoted)
            c->Window->show();
    if (ToolbarLayout.Window && ToolbarLayout.WindowShown)
        ToolbarLayout.Window->show();
}

void TFormDialbeamMain::MP3Player1EndPlay(mp3::TMP3EndPlayReason reason)
{
    if (reason == mp3::merSuccessful && MP3Player1 && MP3Player1->IsOpen())
        MP3Player1->Play();
}

void TFormDialbeamMain::PlayMp3RingFile(bool play, const QString& file)
{
    if (!MP3Player1)
        return;
    if (MP3Player1->IsOpen()) {
        MP3Player1->Stop();
        MP3Player1->Close();
    }
    if (!play)
        return;
    // The ring plays on the ring device the user chose ("AUDIOOUTRING", a
    // wave-out index; none yet is device 0).
    MP3Player1->SetAudioID(ReadSetting(QStringLiteral("AUDIOOUTRING")).toInt());
    try {
        MP3Player1->SetFileName(file);
    } catch (const std::exception& e) {
        // A file the decoder refuses ends the ring here, with a trace line.
        AddTrace(
            QStringLiteral("MP3 ring file refused: %1 (%2)").arg(file, QString::fromLocal8Bit(e.what())));
        return;
    }
    MP3Player1->SetPosition(0);
    if (MP3Player1->Capabilities() & 4)
        MP3Player1->Play();
}
