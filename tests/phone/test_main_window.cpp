// The main window: creation and first show, the telephone page built at its
// first showing, auto log-in, the window-layout keys (defaults, bad values,
// round trip, places off every screen), the close order, the log-in page and
// the renders of the splash and both pages with the skin's pixels pinned.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QScreen>
#include <QStackedWidget>
#include <QTimer>
#include <gtest/gtest.h>

#include <memory>

#include "common/TestEnv.h"
#include "core/Udebug.h"
#include "core/UnitCommonProc.h"
#include "core/UnitGlobals.h"
#include "core/UnitLanguage.h"
#include "core/UnitLogin.h"
#include "core/UnitSessionTimer.h"
#include "phone/PhoneTestKit.h"
#include "phone/UnitDialbeamMain.h"
#include "phone/UnitSplash.h"
#include "platform/IniFile.h"
#include "ui/SkinProbe.h"

#include "ui/zwImageBtn.h"
#include "ui/zwToolbarBtn.h"
#include <QLabel>
#include <QMenuBar>

namespace {

// The layout arithmetic is checked first with plain tables, then real windows are built, shown,
// moved and closed, each in a fresh folder. Stored settings are the main channel: SetOption and
// AccessIniValue prepare values before the window reads them, and the same files are read back
// after it has saved. FreshFolders therefore has to run before anything touches a setting. Most
// window tests hold a MainWindow, which closes the form at the end of its scope, while tests of
// the close itself own the form directly and put gClosing back afterwards, since that flag is
// shared by the whole program.
void FreshFolders()
{
    phonetest::FreshFolders();
}

// The path is built from the environment at each call and never kept, so it follows a change of
// the home folder between tests.
QString OptionFile()
{
    return QString::fromLocal8Bit(getenv("VOCANTRA_HOME")) + "/Database/Option_data.ini";
}

// The Database folder is made first because a test may store options before any window has run in
// the fresh folder. The ASSERT leaves only this helper: a failed write marks the test as failed,
// but the caller goes on.
void SetOption(const char* key, const QString& value)
{
    QDir().mkpath(QString::fromLocal8Bit(getenv("VOCANTRA_HOME")) + "/Database");
    ASSERT_TRUE(vplat::IniWriteString(OptionFile(), "OPTION_DATA", key, value));
}

// The default text lets a test tell a key that was never written from one stored with an empty
// value.
QString Option(const char* key)
{
    return vplat::IniReadString(OptionFile(), "OPTION_DATA", key, "<missing>");
}

QSize ScreenSize()
{
    return QGuiApplication::primaryScreen()->geometry().size();
}

// The available area leaves out what the desktop reserves, such as a task bar, so it can be
// smaller than ScreenSize. Default places are computed from the full size, while checks that a
// window lies on the screen use this area.
QRect ScreenArea()
{
    return QGuiApplication::primaryScreen()->availableGeometry();
}

// A main window built in a fresh folder; closed and freed at the end.
struct MainWindow {
    std::unique_ptr<TFormDialbeamMain> w;
    MainWindow() { w = std::make_unique<TFormDialbeamMain>(); }
    // The close runs in the destructor body, while the form is still alive; the unique_ptr member
    // frees it afterwards. A form that a test has already closed is not closed a second time.
    ~MainWindow()
    {
        if (w && !w->CloseDone())
            w->close();
    }
    TFormDialbeamMain* operator->() { return w.get(); }
};

} // namespace

// --- layout arithmetic -------------------------------------------------------

TEST(LayoutArithmetic, DefaultPlaceRoundsTowardZero)
{
    // The x values are half of the width less 423, the y values half of the height less 306, then
    // 150 up. For 1920x1080 that is 1497/2 = 748 and 774/2 - 150 = 237. The small screens pin the
    // rounding: (400 - 423)/2 is -11.5 and must give -11, where rounding down would give -12.
    struct Case {
        QSize screen;
        QPoint place;
    } cases[] = {
        {{1920, 1080}, {748, 237}}, {{1366, 768}, {471, 81}}, {{800, 600}, {188, -3}},
        {{400, 300}, {-11, -153}},  {{424, 307}, {0, -150}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DefaultMainPlace(c.screen), c.place) << c.screen.width() << "x" << c.screen.height();
}

TEST(LayoutArithmetic, NumbersFallBackToTheirDefault)
{
    // A value counts only if the whole text is a decimal number, with spaces around it allowed. So
    // "12px" gives the default 3 and not 12, and "0x10" is refused as well.
    struct Case {
        const char* raw;
        int def, value;
    } cases[] = {{"120", 5, 120}, {"-40", 5, -40}, {" 7 ", 5, 7}, {"abc", 5, 5},
                 {"", 9, 9},      {"12px", 3, 3},  {"0x10", 2, 2}};
    for (const Case& c : cases)
        EXPECT_EQ(LayoutNumber(c.raw, c.def), c.value) << c.raw;
}

TEST(LayoutArithmetic, PlacesOffEveryScreenComeBackToTheNearest)
{
    const QList<QRect> one = {QRect(0, 0, 1920, 1080)};
    // The second screen starts where the first ends and is less tall, so its right edge is 3200
    // and its bottom 1024. A window 423x200 wanted at 3400,900 is therefore brought to 2777,824.
    const QList<QRect> two = {QRect(0, 0, 1920, 1080), QRect(1920, 0, 1280, 1024)};
    // A window partly off the screen is left alone while enough of it can be reached: at x 1800
    // there are 120 columns showing and it stays, at x 1900 only 20 and it is moved fully on. The
    // top edge is stricter: at y -100 a window 306 high still shows 206 rows, yet it comes down to
    // 0 because its title bar is out of reach. With an empty screen list the wanted place is
    // returned unchanged.
    struct Case {
        const char* name;
        QRect wanted;
        QList<QRect> screens;
        QPoint place;
    } cases[] = {
        {"on screen", QRect(100, 100, 423, 200), one, QPoint(100, 100)},
        {"second monitor kept", QRect(2500, 300, 423, 200), two, QPoint(2500, 300)},
        {"second monitor gone", QRect(2500, 300, 423, 200), one, QPoint(1920 - 423, 300)},
        {"far left", QRect(-3000, 50, 423, 200), one, QPoint(0, 50)},
        {"below a smaller screen", QRect(200, 1400, 423, 306), one, QPoint(200, 1080 - 306)},
        {"above the top", QRect(300, -500, 423, 200), one, QPoint(300, 0)},
        {"partly off but grabbable", QRect(1800, 20, 423, 200), one, QPoint(1800, 20)},
        {"only a sliver left", QRect(1900, 20, 423, 200), one, QPoint(1920 - 423, 20)},
        {"title bar above, body on screen", QRect(100, -100, 423, 306), one, QPoint(100, 0)},
        {"nearest of two", QRect(3400, 900, 423, 200), two, QPoint(3200 - 423, 824)},
        {"no screens known", QRect(5000, 5000, 10, 10), {}, QPoint(5000, 5000)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PlaceOnScreens(c.wanted, c.screens), c.place) << c.name;
}

// --- creation and first show --------------------------------------------------

TEST(MainWindowCreate, LogInPageWithItsControls)
{
    FreshFolders();
    // Both globals start with values the constructor has to replace, so the checks below prove a
    // reset and not a lucky start. The "-1" it leaves means that no log-in has happened yet; the
    // close relies on it when it chooses which password to store.
    gLoginPassword = "secret";
    gFirstStart = false;
    MainWindow m;
    EXPECT_EQ(FormDialbeamMain, m.w.get());
    EXPECT_EQ(gLoginPassword, "-1");
    EXPECT_TRUE(gFirstStart);
    EXPECT_FALSE(gProtocolInitialised);
    EXPECT_EQ(gWeekMonthEnglish, 1);
    EXPECT_EQ(m->size(), QSize(423, 200));
    EXPECT_TRUE(m->LoginPageShowing());
    EXPECT_TRUE(m->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(m->cxTextEditUserID->maxLength(), 12);
    EXPECT_EQ(m->cxTextEditPW->maxLength(), 12);
    EXPECT_EQ(m->cxTextEditPW->echoMode(), QLineEdit::Password);
    EXPECT_EQ(m->cxTextEditNumber->maxLength(), 8);
    // The controls are looked up by object name below the log-in page, so renaming one or giving
    // it another parent breaks this check even if the window looks the same.
    for (const char* name :
         {"zwImageBtnMainMin", "zwImageBtnMainClose", "zwToolbarBtnLogIn", "zwToolbarBtnNetSetting",
          "cxCheckBoxUserID", "cxCheckBoxPW", "cxCheckBoxAutoLogin", "cxCheckBoxTrayStart",
          "cxCheckBoxRegWithNumber", "LabelBeforLoginTitle", "ImageIcon_orbex", "ImageMain_top_center"})
        EXPECT_NE(m->cxTabSheetBeforeLogin->findChild<QWidget*>(name), nullptr) << name;
    // The telephone page waits for its first showing.
    EXPECT_EQ(m->cxTabSheetAfterLogin, nullptr);
    EXPECT_EQ(m->findChild<QMenuBar*>(), nullptr);
    // weekmonth.ini is written at creation.
    EXPECT_EQ(vplat::IniReadString(AppFile("\\weekmonth.ini"), "WEEKMONTH", "version", ""), "5.0Ae");
}

TEST(MainWindowCreate, NumberBoxFollowsRegisterNumber)
{
    FreshFolders();
    MainWindow m;
    // A child widget reports isVisible as false while its window is hidden, so the window has to
    // be shown before the box's own state can be seen.
    m->show();
    EXPECT_FALSE(m->cxTextEditNumber->isVisible());
    m->cxCheckBoxRegWithNumber->setChecked(true);
    EXPECT_TRUE(m->cxTextEditNumber->isVisible());
    EXPECT_TRUE(m->StaticTextNumber->isVisible());
    EXPECT_TRUE(m->ImageLogin_arrow3->isVisible());
    m->cxCheckBoxRegWithNumber->setChecked(false);
    EXPECT_FALSE(m->cxTextEditNumber->isVisible());
}

TEST(MainWindowShow, ReadsOptionsAndRememberedLogIn)
{
    // A missing or empty option takes the default, ENG or ON. Any other unknown text falls to the
    // second choice: "KOR" is read as LOCAL with mode 2, and "maybe" as OFF. The value settled on
    // is also written back, which is why the option file is read again after the show.
    struct Case {
        const char* language; // nullptr: missing
        const char* callLog;
        const char* languageAfter;
        const char* callLogAfter;
        int mode;
    } cases[] = {
        {nullptr, nullptr, "ENG", "ON", 1},
        {"ENG", "ON", "ENG", "ON", 1},
        {"LOCAL", "OFF", "LOCAL", "OFF", 2},
        {"KOR", "maybe", "LOCAL", "OFF", 2},
        {"", "", "ENG", "ON", 1},
    };
    for (const Case& c : cases) {
        FreshFolders();
        // A null pointer leaves the key out of the file, while an empty string writes the key
        // without a value. The first and the last row differ in just this and must end alike.
        if (c.language)
            SetOption("Language", c.language);
        if (c.callLog)
            SetOption("CallLogOnOff", c.callLog);
        AccessIniValue(false, "bUserID", "TRUE", "LOGIN");
        AccessIniValue(false, "UserID", "3001", "LOGIN");
        // A password is stored although its flag is FALSE, so the empty box below shows that the
        // flag decides and not the presence of a value. The first argument of AccessIniValue is
        // false for writing and true for reading.
        AccessIniValue(false, "bUserPW", "FALSE", "LOGIN");
        AccessIniValue(false, "UserPW", "pw", "LOGIN");
        AccessIniValue(false, "bTrayStart", "TRUE", "LOGIN");
        // Declared inside the loop, the window is closed and freed at the end of each round, so
        // what it saves on closing goes into this round's folder and not the next one's.
        MainWindow m;
        m->show();
        EXPECT_EQ(Option("Language"), c.languageAfter) << c.languageAfter;
        EXPECT_EQ(Option("CallLogOnOff"), c.callLogAfter);
        EXPECT_EQ(gLanguageMode, c.mode);
        EXPECT_EQ(m->dxBarEnglish->isChecked(), c.mode == 1);
        EXPECT_EQ(m->dxBarLocalLang->isChecked(), c.mode == 2);
        const bool on = QString(c.callLogAfter) == "ON";
        EXPECT_EQ(m->dxBarCallLogOn->isChecked(), on);
        EXPECT_EQ(m->dxBarCallLogOff->isChecked(), !on);
        EXPECT_EQ(m->cxTextEditUserID->text(), "3001");
        EXPECT_TRUE(m->cxTextEditPW->text().isEmpty()); // not remembered: not filled
        EXPECT_TRUE(m->cxCheckBoxUserID->isChecked());
        EXPECT_FALSE(m->cxCheckBoxPW->isChecked());
        EXPECT_FALSE(m->cxCheckBoxAutoLogin->isChecked());
        EXPECT_TRUE(m->cxCheckBoxTrayStart->isChecked());
        EXPECT_TRUE(m->TimerCheckMouseLeave->isActive());
    }
}

TEST(MainWindowLanguage, MenuItemsSwitchCaptionsAndMarks)
{
    FreshFolders();
    // A language file with local texts (the shipped one has none).
    const QString home = QString::fromLocal8Bit(getenv("VOCANTRA_HOME"));
    // The file has to be written after FreshFolders, which prepares the home folder, and before
    // the window takes its captions. The two texts of each entry differ, so a caption shows which
    // language is in use.
    vtest::WriteFileBytes(home + "/Language.txt",
                          "#:\"login_save_userID\" E:\"Remember User ID\" L:\"ID merken\"\n"
                          "#:\"login_login\" E:\"Log In\" L:\"Anmelden\"\n"
                          "#:\"menu_file\" E:\"File\" L:\"Datei\"\n");
    MainWindow m;
    m->show();
    EXPECT_EQ(m->cxCheckBoxUserID->text(), "Remember User ID");
    EXPECT_EQ(m->zwToolbarBtnLogIn->Caption(), "Log In");
    m->dxBarLocalLang->trigger();
    EXPECT_EQ(gLanguageMode, 2);
    EXPECT_EQ(m->cxCheckBoxUserID->text(), "ID merken");
    EXPECT_EQ(m->zwToolbarBtnLogIn->Caption(), "Anmelden");
    // The menus, made with the telephone page later, come in that language.
    EXPECT_EQ(m->dxBarSubItemFile, nullptr);
    m->EnsureAfterLoginPage();
    EXPECT_EQ(m->dxBarSubItemFile->title(), "Datei");
    EXPECT_TRUE(m->dxBarLocalLang->isChecked());
    EXPECT_FALSE(m->dxBarEnglish->isChecked());
    EXPECT_EQ(Option("Language"), "LOCAL");
    // Choosing the current language again changes only the marks.
    m->dxBarLocalLang->trigger();
    EXPECT_TRUE(m->dxBarLocalLang->isChecked());
    m->dxBarEnglish->trigger();
    EXPECT_EQ(m->cxCheckBoxUserID->text(), "Remember User ID");
    EXPECT_TRUE(m->dxBarEnglish->isChecked());
    EXPECT_FALSE(m->dxBarLocalLang->isChecked());
    EXPECT_EQ(Option("Language"), "ENG");
}

// --- window layout ---------------------------------------------------------------

TEST(WindowLayout, FirstStartUsesTheDefaults)
{
    FreshFolders();
    MainWindow m;
    m->RestoreWindowLayout(true);
    QPoint def = DefaultMainPlace(ScreenSize());
    // On a first start the top is never above 10: a screen 600 high gives -3, which becomes 10,
    // while the 237 of a screen 1080 high stays. The screen correction comes after this limit,
    // with the window's real size.
    def.setY(std::max(def.y(), 10));
    const QPoint expected = PlaceOnScreens(QRect(def, m->size()));
    EXPECT_EQ(m->pos(), expected);
    EXPECT_EQ(m->RememberedMainLeft, expected.x());
    EXPECT_GE(m->RememberedMainTop, 10);
    EXPECT_TRUE(gMoveChildWindows);
    EXPECT_TRUE(m->dxBarButtonMoveChild->isChecked());
    for (const TChildLayout* c : {&m->IpPhoneLayout, &m->ToolbarLayout, &m->FlexLayout}) {
        EXPECT_EQ(c->RememberedLeft, 0);
        EXPECT_EQ(c->RememberedTop, 0);
        EXPECT_EQ(c->RememberedWidth, 423);
        EXPECT_EQ(c->RememberedHeight, 306);
        EXPECT_FALSE(c->PositionNoted);
    }
    EXPECT_FALSE(m->ToolbarLayout.WindowShown);
    EXPECT_EQ(m->ToolbarLayout.CurrentTabTag, 1);
}

TEST(WindowLayout, MoveChildOnUnlessFalse)
{
    // The comparison is exact and respects case. Only "FALSE" switches the option off; "false",
    // "0" and an empty value leave it on.
    struct Case {
        const char* value;
        bool on;
    } cases[] = {{"TRUE", true}, {"", true}, {"false", true}, {"FALSE", false}, {"0", true}};
    for (const Case& c : cases) {
        FreshFolders();
        SetOption("MOVECHILD", c.value);
        MainWindow m;
        m->RestoreWindowLayout(true);
        EXPECT_EQ(gMoveChildWindows, c.on) << c.value;
        EXPECT_EQ(m->dxBarButtonMoveChild->isChecked(), c.on) << c.value;
        // The telephone page, built later, takes the cursor of the setting.
        m->EnsureAfterLoginPage();
        EXPECT_EQ(m->LabelTitle->cursor().shape(), c.on ? Qt::SizeAllCursor : Qt::ArrowCursor) << c.value;
    }
}

TEST(WindowLayout, BadNumbersReadAsDefaults)
{
    FreshFolders();
    // Each key falls back by itself: the unreadable MAIN_X takes the default x while the good
    // MAIN_Y of 40 is kept, and the same holds for the tool bar and flex values.
    SetOption("MAIN_X", "abc");
    SetOption("MAIN_Y", "40");
    SetOption("TOOLBAR_WIDTH", "wide");
    SetOption("TOOLBAR_TAB", "x");
    SetOption("FLEX_HEIGHT", "250");
    MainWindow m;
    m->RestoreWindowLayout(true);
    const QPoint def = DefaultMainPlace(ScreenSize());
    // The expected x goes through PlaceOnScreens too, as the restored window does, so the test
    // also holds on a screen where the default place would be corrected.
    EXPECT_EQ(m->RememberedMainLeft, PlaceOnScreens(QRect(def.x(), 40, 423, 200)).x());
    EXPECT_EQ(m->RememberedMainTop, 40);
    EXPECT_EQ(m->ToolbarLayout.RememberedWidth, 423);
    EXPECT_EQ(m->ToolbarLayout.CurrentTabTag, 1);
    EXPECT_EQ(m->FlexLayout.RememberedHeight, 250);
}

TEST(WindowLayout, SaveAndRestoreRoundTrip)
{
    FreshFolders();
    // The places are offsets from the available area, so that the correction for places off the
    // screen leaves them alone and the stored numbers can be compared exactly.
    const QRect area = ScreenArea();
    const QPoint mainAt = area.topLeft() + QPoint(30, 40);
    // This widget is declared outside the inner block because it has to outlive the first main
    // window and be bound again to the second. The layout holds a plain pointer to it; the test
    // remains its owner.
    QWidget tool(nullptr, Qt::FramelessWindowHint); // stands for the tool window
    tool.setObjectName("FormToolbarWin");
    {
        MainWindow m;
        m->show();
        m->move(mainAt);
        gMoveChildWindows = false;
        m->IpPhoneLayout.RememberedLeft = area.left() + 50;
        m->IpPhoneLayout.RememberedTop = area.top() + 60;
        m->IpPhoneLayout.PositionNoted = true;
        // Once a window is bound, its live geometry is what gets saved. The test never sets the
        // Remembered fields of ToolbarLayout, yet 300 and 250 appear in the file.
        m->BindLayoutChild(m->ToolbarLayout, &tool);
        tool.setGeometry(area.left() + 70, area.top() + 80, 300, 250);
        tool.show();
        m->ToolbarLayout.WindowShown = true;
        m->ToolbarLayout.CurrentTabTag = 5;
        // No window is bound here, so these fields are written as they stand. PositionNoted stays
        // false, which is stored as FLEX_VISIBLE FALSE without losing the place.
        m->FlexLayout.RememberedLeft = area.left() + 90;
        m->FlexLayout.RememberedTop = area.top() + 100;
        m->FlexLayout.RememberedWidth = 350;
        m->FlexLayout.RememberedHeight = 260;
        m->SaveWindowLayout();
        // The close hides the child windows before it saves the layout
        // again: their places must survive that.
    }
    EXPECT_FALSE(tool.isVisible());
    // Stored values, as text.
    EXPECT_EQ(Option("MOVECHILD"), "FALSE");
    EXPECT_EQ(Option("MAIN_X"), QString::number(mainAt.x()));
    EXPECT_EQ(Option("MAIN_Y"), QString::number(mainAt.y()));
    // The visible keys carry flags and not the state of a widget: PositionNoted for the phone, for
    // which no window is bound here, and WindowShown for the tool bar, whose window the close has
    // already hidden.
    EXPECT_EQ(Option("IPPHONE_VISIBLE"), "TRUE");
    EXPECT_EQ(Option("TOOLBAR_X"), QString::number(area.left() + 70));
    EXPECT_EQ(Option("TOOLBAR_WIDTH"), "300");
    EXPECT_EQ(Option("TOOLBAR_HEIGHT"), "250");
    EXPECT_EQ(Option("TOOLBAR_VISIBLE"), "TRUE");
    EXPECT_EQ(Option("TOOLBAR_TAB"), "5");
    EXPECT_EQ(Option("FLEX_VISIBLE"), "FALSE");
    EXPECT_EQ(Option("FLEX_WIDTH"), "350");
    // The keys are written in table order.
    const QStringList keys = vplat::IniReadSectionKeys(OptionFile(), "OPTION_DATA");
    const QStringList order
        = {"MOVECHILD", "MAIN_X",    "MAIN_Y",        "IPPHONE_X",      "IPPHONE_Y",       "IPPHONE_VISIBLE",
           "TOOLBAR_X", "TOOLBAR_Y", "TOOLBAR_WIDTH", "TOOLBAR_HEIGHT", "TOOLBAR_VISIBLE", "TOOLBAR_TAB",
           "FLEX_X",    "FLEX_Y",    "FLEX_WIDTH",    "FLEX_HEIGHT",    "FLEX_VISIBLE"};
    // The section also holds options that are no part of the layout, such as the language, so just
    // the layout keys are picked out, in file order, before the comparison.
    QStringList layoutKeys;
    for (const QString& k : keys)
        if (order.contains(k))
            layoutKeys << k;
    EXPECT_EQ(layoutKeys, order);

    MainWindow m;
    // Binding comes before the restore, because the restore places and sizes the window it finds
    // bound. Bound later, the tool window would not have been part of it.
    m->BindLayoutChild(m->ToolbarLayout, &tool);
    m->RestoreWindowLayout(true);
    EXPECT_FALSE(gMoveChildWindows);
    EXPECT_EQ(m->pos(), mainAt);
    EXPECT_EQ(m->RememberedMainLeft, mainAt.x());
    EXPECT_EQ(m->IpPhoneLayout.RememberedLeft, area.left() + 50);
    EXPECT_EQ(m->IpPhoneLayout.RememberedTop, area.top() + 60);
    EXPECT_TRUE(m->IpPhoneLayout.PositionNoted);
    EXPECT_EQ(m->ToolbarLayout.RememberedLeft, area.left() + 70);
    EXPECT_EQ(m->ToolbarLayout.RememberedWidth, 300);
    EXPECT_TRUE(m->ToolbarLayout.WindowShown);
    EXPECT_EQ(m->ToolbarLayout.CurrentTabTag, 5);
    EXPECT_EQ(m->FlexLayout.RememberedLeft, area.left() + 90);
    EXPECT_EQ(m->FlexLayout.RememberedHeight, 260);
    EXPECT_FALSE(m->FlexLayout.PositionNoted);
    // The bound window is placed and sized, not shown.
    EXPECT_EQ(tool.pos(), QPoint(area.left() + 70, area.top() + 80));
    EXPECT_EQ(tool.size(), QSize(300, 250));
    EXPECT_FALSE(tool.isVisible());
}

TEST(WindowLayout, PlacesOffTheScreenAreMovedOntoIt)
{
    FreshFolders();
    SetOption("MAIN_X", "5000");
    SetOption("MAIN_Y", "-3000");
    SetOption("IPPHONE_X", "-4000");
    SetOption("IPPHONE_Y", "100");
    SetOption("FLEX_X", "9000");
    SetOption("FLEX_Y", "9000");
    MainWindow m;
    m->RestoreWindowLayout(true);
    const QRect area = ScreenArea();
    EXPECT_TRUE(area.contains(QRect(m->pos(), m->size()))) << m->x() << "," << m->y();
    EXPECT_EQ(m->RememberedMainLeft, m->x());
    // Each axis is moved only as far as it needs: x comes from -4000 to the left edge of the area,
    // while y was fine at 100 and is kept.
    EXPECT_EQ(m->IpPhoneLayout.RememberedLeft, area.left());
    EXPECT_EQ(m->IpPhoneLayout.RememberedTop, 100);
    EXPECT_TRUE(area.contains(QPoint(m->FlexLayout.RememberedLeft, m->FlexLayout.RememberedTop)));
}

TEST(WindowLayout, RestoreDefaultForgetsTheChildPlaces)
{
    FreshFolders();
    MainWindow m;
    QWidget phone(nullptr, Qt::FramelessWindowHint);
    phone.setObjectName("FormIPPhone");
    QWidget flex(nullptr, Qt::FramelessWindowHint);
    flex.setObjectName("FormFlexButtons");
    m->BindLayoutChild(m->IpPhoneLayout, &phone);
    m->BindLayoutChild(m->FlexLayout, &flex);
    phone.show();
    flex.resize(500, 400);
    flex.show();
    // The whole struct is replaced here, including the window pointer in its last member. &phone
    // has to be given again, or the binding made above would be lost and the phone window would
    // not be hidden.
    m->IpPhoneLayout = TChildLayout{300, 200, 423, 306, true, false, 1, &phone};
    m->ToolbarLayout.RememberedLeft = 10;
    m->ToolbarLayout.WindowShown = true;
    m->ToolbarLayout.CurrentTabTag = 3;
    m->FlexLayout.RememberedLeft = 40;
    m->FlexLayout.RememberedWidth = 500;
    m->FlexLayout.PositionNoted = true;
    m->move(7, 7);
    m->dxBarButtonDefaultPos->trigger();
    // The menu action uses the computed place as it is. On a screen 600 high it gives y -3, where
    // the restore at a first start would give 10.
    const QPoint def = DefaultMainPlace(ScreenSize());
    EXPECT_EQ(m->RememberedMainLeft, def.x());
    EXPECT_EQ(m->RememberedMainTop, def.y()); // no lower limit here
    EXPECT_EQ(m->pos(), def);
    EXPECT_FALSE(phone.isVisible());
    EXPECT_FALSE(flex.isVisible());
    EXPECT_EQ(flex.size(), QSize(423, 306));
    for (const TChildLayout* c : {&m->IpPhoneLayout, &m->ToolbarLayout, &m->FlexLayout}) {
        EXPECT_EQ(c->RememberedLeft, 0);
        EXPECT_EQ(c->RememberedTop, 0);
        EXPECT_EQ(c->RememberedWidth, 423);
        EXPECT_EQ(c->RememberedHeight, 306);
        EXPECT_FALSE(c->PositionNoted);
    }
    EXPECT_FALSE(m->ToolbarLayout.WindowShown);
    EXPECT_EQ(m->ToolbarLayout.CurrentTabTag, 1);
}

// --- moving and menus ----------------------------------------------------------------

namespace {
// The global position is worked out from where the widget is at this moment, so the same local
// point means another place on the screen once the window has moved. As Qt expects, a move event
// names no button of its own and tells which are held through the buttons argument.
void SendMouse(QWidget* w, QEvent::Type type, QPoint local, Qt::MouseButtons buttons)
{
    QMouseEvent e(type, QPointF(local), QPointF(w->mapToGlobal(local)),
                  type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}
} // namespace

TEST(TitleDrag, MovesTheWindowByTheCursorOffset)
{
    FreshFolders();
    MainWindow m;
    m->show();
    m->move(100, 100);
    QWidget* title = m->ImageMain_top_center;
    SendMouse(title, QEvent::MouseButtonPress, {50, 10}, Qt::LeftButton);
    // The window moves under the cursor, so each move is relative to the press point.
    SendMouse(title, QEvent::MouseMove, {80, 25}, Qt::LeftButton);
    // The cursor is 30 right of and 15 below the press point, so 100,100 becomes 130,115. The next
    // move, to 40,5, lies 10 left and 5 above that point and gives 120,110.
    EXPECT_EQ(m->pos(), QPoint(130, 115));
    SendMouse(title, QEvent::MouseMove, {40, 5}, Qt::LeftButton);
    EXPECT_EQ(m->pos(), QPoint(120, 110));
    EXPECT_EQ(m->RememberedMainLeft, 120);
    EXPECT_EQ(m->RememberedMainTop, 110);
    SendMouse(title, QEvent::MouseButtonRelease, {40, 5}, Qt::NoButton);
    // After release a move does nothing.
    SendMouse(title, QEvent::MouseMove, {90, 30}, Qt::NoButton);
    EXPECT_EQ(m->pos(), QPoint(120, 110));
}

TEST(MainWindowMenus, ViewToolbarAndCallLogSwitch)
{
    FreshFolders();
    MainWindow m;
    m->show();
    // The height is read before the switch, because the log-in page has no tool bar of its own and
    // yet loses the bar's height too.
    const int h = m->height();
    const int bar = kBottomToolbarHeight;
    m->dxBarViewToolbar->trigger();
    EXPECT_EQ(m->height(), h - bar);
    EXPECT_FALSE(m->dxBarViewToolbar->isChecked());
    // Hidden before the telephone page existed: it comes without its tool bar.
    m->ShowAfterLoginLayout();
    EXPECT_EQ(m->height(), 306 - bar);
    EXPECT_FALSE(m->PanelBottomToolbar->isVisible());
    m->dxBarViewToolbar->trigger();
    EXPECT_EQ(m->height(), 306);
    EXPECT_TRUE(m->PanelBottomToolbar->isVisible());
    // QRect::bottom() is the last row inside the rectangle. In a window 306 high, 304 leaves row
    // 305 free for the frame line.
    EXPECT_EQ(m->PanelBottomToolbar->geometry().bottom(), 304) << "at the bottom, inside the frame line";
    EXPECT_TRUE(m->dxBarViewToolbar->isChecked());

    m->dxBarCallLogOff->trigger();
    EXPECT_EQ(Option("CallLogOnOff"), "OFF");
    EXPECT_FALSE(m->dxBarCallLogOn->isChecked());
    m->dxBarCallLogOn->trigger();
    EXPECT_EQ(Option("CallLogOnOff"), "ON");
    EXPECT_FALSE(m->dxBarCallLogOff->isChecked());
}

TEST(MainWindowMenus, TraceActionStartsTheTraceWindow)
{
    FreshFolders();
    MainWindow m;
    // The trace window is shared and outlives this test, so it is hidden and emptied first;
    // otherwise leftovers of another test could satisfy the checks.
    Tfmdebug* trace = EnsureTraceWindow();
    trace->hide();
    trace->Memo1->clear();
    m->Action_Debug->trigger();
    EXPECT_TRUE(trace->isVisible());
    EXPECT_TRUE(trace->Started());
    EXPECT_TRUE(trace->Memo1->toPlainText().trimmed().endsWith(" Start"));
    EXPECT_EQ(m->Action_Debug->shortcut(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F11));
    trace->hide();
}

// --- closing -------------------------------------------------------------------------

TEST(MainWindowClose, OrderTimersFlagsAndSavedValues)
{
    FreshFolders();
    Tfmdebug* trace = EnsureTraceWindow();
    trace->Memo1->clear();
    trace->show();
    // Tracing has to be on before the close begins, since the order of the close is read from
    // these lines afterwards.
    trace->SetStarted(true);

    auto m = std::make_unique<TFormDialbeamMain>();
    m->show();
    // Timers of later units: two the close names and one it does not.
    auto* display = new QTimer(m.get());
    // The close reports a timer by its object name. This one must appear in the trace as "stop
    // DisplayTimer", while the timer without a name gets no line and must be stopped all the same.
    display->setObjectName("DisplayTimer");
    display->start(500);
    // The window's own: the date check runs from creation, the directory
    // search only after Ctrl+Enter, which the close does not name.
    m->TimerLdapSearch->start();
    auto* unnamed = new QTimer(m.get());
    unnamed->start(100);
    QWidget phone;
    phone.setObjectName("FormIPPhone");
    phone.show();
    QWidget unrelated;
    // Top-level windows are told apart by object name: FormIPPhone is hidden by the close, while a
    // window with a name the close does not know stays visible.
    unrelated.setObjectName("FormAbout");
    unrelated.show();

    m->cxCheckBoxUserID->setChecked(true);
    // The spaces around the number are there to be trimmed; 2002 alone is stored.
    m->cxTextEditUserID->setText("  2002 ");
    m->cxCheckBoxPW->setChecked(true);
    m->cxTextEditPW->setText("typed");
    m->cxCheckBoxAutoLogin->setChecked(false);
    m->cxCheckBoxTrayStart->setChecked(true);
    m->move(ScreenArea().topLeft() + QPoint(11, 12));

    bool closedSignal = false;
    QObject::connect(m.get(), &TFormDialbeamMain::Closed, [&] { closedSignal = true; });
    // The close button's own handler is called here and not close(). The form is hidden and
    // finished but not deleted, so its state can still be read until the reset at the end.
    m->zwImageBtnMainCloseClick();

    EXPECT_TRUE(closedSignal);
    EXPECT_TRUE(m->CloseDone());
    EXPECT_TRUE(gClosing);
    EXPECT_FALSE(m->isVisible());
    // This covers more than the trace does: the unnamed timer and TimerLdapSearch have no line
    // there but must be idle too, so that none fires into a closed window.
    for (QTimer* t : m->findChildren<QTimer*>())
        EXPECT_FALSE(t->isActive()) << t->objectName().toStdString();
    EXPECT_FALSE(phone.isVisible());
    EXPECT_TRUE(unrelated.isVisible());
    EXPECT_EQ(m->TrayIcon(), nullptr);

    auto login = [](const char* k) { return AccessIniValue(true, k, "", "LOGIN"); };
    EXPECT_EQ(login("bUserID"), "TRUE");
    EXPECT_EQ(login("UserID"), "2002");
    EXPECT_EQ(login("bUserPW"), "TRUE");
    EXPECT_EQ(login("UserPW"), "typed"); // no log-in yet: the box's text
    EXPECT_EQ(login("bAutoLogin"), "FALSE");
    EXPECT_EQ(login("bTrayStart"), "TRUE");
    EXPECT_EQ(Option("MAIN_X"), QString::number(ScreenArea().left() + 11));

    // The trace shows the order.
    const QStringList lines = trace->Memo1->toPlainText().split('\n');
    // The memo holds other lines as well. Those of the close are picked by their prefix, and
    // mid(7) cuts off its seven characters, so "Close: begin" becomes "begin".
    QStringList close;
    for (const QString& l : lines)
        if (l.startsWith("Close: "))
            close << l.mid(7);
    // The order is part of the contract. Timers and the key worker stop first so that nothing runs
    // into the steps after them, the values are saved once the child windows are hidden, and the
    // session ends last. A new step in the close has to be added here at its place.
    const QStringList expected = {"begin",
                                  "stop DisplayTimer",
                                  "stop TempTimer",
                                  "stop TimerCheckMouseLeave",
                                  "stop TimerReadSchedule",
                                  "key worker stopped",
                                  "hide FormIPPhone",
                                  "call-box history saved",
                                  "log-in values saved",
                                  "layout saved",
                                  "session ended",
                                  "end"};
    EXPECT_EQ(close, expected) << close.join(" | ").toStdString();
    // The password never shows in the trace.
    EXPECT_FALSE(trace->Memo1->toPlainText().contains("typed"));

    // A tray icon request during or after the close never revives the window.
    m->AddTrayIcon(false);
    EXPECT_TRUE(gClosing);
    m->AddTrayIcon(true);
    EXPECT_TRUE(gClosing);
    EXPECT_EQ(m->TrayIcon(), nullptr);
    trace->hide();
    m.reset();
    // The flag is global and outlasts the window that set it, so it is cleared for the tests that
    // follow.
    gClosing = false;
}

TEST(MainWindowClose, PasswordOfTheLastLogInIsKept)
{
    // With "-1" no log-in took place and the text in the box is stored. After a log-in the
    // password that was used wins over the box, so "real" is kept and not "boxtext". When it is
    // not to be remembered, only the flag changes and the stored "old" is left as it was.
    struct Case {
        const char* loginPassword;
        bool remember;
        const char* flag;
        const char* stored;
    } cases[]
        = {{"-1", true, "TRUE", "boxtext"}, {"real", true, "TRUE", "real"}, {"real", false, "FALSE", "old"}};
    for (const Case& c : cases) {
        FreshFolders();
        AccessIniValue(false, "UserPW", "old", "LOGIN");
        auto m = std::make_unique<TFormDialbeamMain>();
        // This has to follow the construction, because the constructor sets the global to "-1" and
        // would wipe the case's value.
        gLoginPassword = c.loginPassword;
        m->cxCheckBoxPW->setChecked(c.remember);
        m->cxTextEditPW->setText("boxtext");
        m->close();
        EXPECT_EQ(AccessIniValue(true, "bUserPW", "", "LOGIN"), c.flag);
        EXPECT_EQ(AccessIniValue(true, "UserPW", "", "LOGIN"), c.stored);
        m.reset();
        gClosing = false;
    }
}

// --- renders ---------------------------------------------------------------------------

TEST(Renders, SplashAndBothPagesToPng)
{
    FreshFolders();
    {
        TFormSplash splash;
        splash.show();
        splash.SetMessage("Databae Loading");
        const QImage img = splash.grab().toImage();
        EXPECT_EQ(img.size(), QSize(402, 252));
        skinprobe::SaveRender(img, "splash.png");
        EXPECT_TRUE(skinprobe::Between(img, {300, 40}, skin::kSplashMid, skin::kSplashDeep));
        // Two far points must differ, so a splash filled with one flat colour would fail even if
        // its size were right.
        EXPECT_NE(img.pixel(5, 5), img.pixel(96, 104));
    }
    MainWindow m;
    m->show();
    m->cxTextEditUserID->setText("3001");
    m->cxTextEditPW->setText("1234");
    m->cxCheckBoxUserID->setChecked(true);
    QImage img = m->grab().toImage();
    // The size is asserted and not just expected, because the probes below use fixed points and
    // button rectangles that make sense only in an image of this size.
    ASSERT_EQ(img.size(), QSize(423, 200));
    skinprobe::SaveRender(img, "main_login.png");
    skinprobe::ExpectSkinFrame(img, 300);
    skinprobe::ExpectButtonFace(img, m->zwToolbarBtnLogIn->geometry(), zwLookNormal);
    skinprobe::ExpectButtonFace(img, m->zwToolbarBtnNetSetting->geometry(), zwLookNormal);
    EXPECT_TRUE(skinprobe::Is(img, {405, 140}, skin::kWindowBack));
    m->cxCheckBoxRegWithNumber->setChecked(true);
    skinprobe::SaveRender(m->grab().toImage(), "main_login_number.png");

    m->ShowAfterLoginLayout();
    m->ShowTitleText("Vocantra - 200");
    m->ShowStationText("200", false);
    img = m->grab().toImage();
    ASSERT_EQ(img.size(), QSize(423, 306));
    skinprobe::SaveRender(img, "main_telephone.png");
    skinprobe::ExpectSkinFrame(img, 300);
    // Right of the list panel (its favourite buttons reach down to y 211).
    EXPECT_TRUE(skinprobe::Is(img, {418, 200}, skin::kWindowBack));
}

TEST(MainWindowPages, TelephonePageIsBuiltAtItsFirstShowing)
{
    FreshFolders();
    MainWindow m;
    m->show();
    EXPECT_EQ(m->cxTabSheetAfterLogin, nullptr);
    EXPECT_EQ(m->LabelTitle, nullptr);
    // The terminal's title and station label, coming first, wait for it.
    m->ShowStationText("Offline", true);
    m->ShowTitleText("Vocantra - 200");
    EXPECT_EQ(m->cxTabSheetAfterLogin, nullptr);
    QWidget* page = m->EnsureAfterLoginPage();
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(m->LoginPageShowing()) << "built, not shown";
    EXPECT_EQ(m->LabelMyNumber->text(), "Offline");
    EXPECT_EQ(m->LabelTitle->text(), "Vocantra - 200");
    EXPECT_EQ(m->LabelMyNumber->palette().color(QPalette::WindowText), skin::kStationStatusInk);
    m->ShowStationText("200", false);
    EXPECT_EQ(m->LabelMyNumber->text(), "200");
    EXPECT_EQ(m->LabelMyNumber->palette().color(QPalette::WindowText), skin::kStationNumberInk);
    m->ShowAfterLoginLayout();
    EXPECT_EQ(m->cxTabSheetAfterLogin, page) << "built once";
    EXPECT_EQ(m->cxPageControlMain->currentWidget(), page);
    EXPECT_EQ(m->size(), QSize(423, 306));
    for (const char* name :
         {"ImageMain_top_center1", "LabelTitle", "zwImageBtnMainMin1", "zwImageBtnMainClose1",
          "dxBarDockControl", "PanelBottomToolbar", "cxLabelLogOut", "ImageIcon_orbex1"})
        EXPECT_NE(page->findChild<QWidget*>(name), nullptr) << name;
    EXPECT_EQ(m->dxBarSubItemFile->title(), GetText("menu_file"));
    EXPECT_TRUE(m->dxBarSubItemFile->actions().contains(m->dxBarExit));
    // Its title bar drags the window as the log-in page's does.
    const QPoint start = m->pos();
    QWidget* title = m->ImageMain_top_center1;
    // The drag is given in screen coordinates, fixed before the window moves, and the helper below
    // maps them to the title at each event. So a shift of 15,9 on the screen must move the window
    // by exactly 15,9 wherever it stands.
    const QPoint grab = title->mapToGlobal(QPoint(20, 10));
    auto send = [title](QEvent::Type type, QPoint global, Qt::MouseButton button, Qt::MouseButtons held) {
        QMouseEvent e(type, title->mapFromGlobal(QPointF(global)), QPointF(global), button, held,
                      Qt::NoModifier);
        QApplication::sendEvent(title, &e);
    };
    send(QEvent::MouseButtonPress, grab, Qt::LeftButton, Qt::LeftButton);
    send(QEvent::MouseMove, grab + QPoint(15, 9), Qt::NoButton, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, grab + QPoint(15, 9), Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(m->pos(), start + QPoint(15, 9));
    EXPECT_EQ(QPoint(m->RememberedMainLeft, m->RememberedMainTop), m->pos());
}

TEST(MainWindowShow, AutoLogInPressesLoginAtOnce)
{
    for (const char* flag : {"TRUE", "FALSE", "true"}) {
        FreshFolders();
        AccessIniValue(false, "bAutoLogin", flag, "LOGIN");
        // This timer belongs to the program and not to the window, so it is switched off before
        // and after each round. Its being enabled is the sign that log-in was pressed; it is never
        // left to run out. Just the exact text "TRUE" counts, and "true" does not.
        LogInDelayTimer()->SetEnabled(false);
        MainWindow m;
        EXPECT_FALSE(LogInDelayTimer()->Enabled()) << "not before the window shows";
        m->show();
        EXPECT_EQ(LogInDelayTimer()->Enabled(), QString(flag) == "TRUE") << flag;
        EXPECT_EQ(m->cxCheckBoxAutoLogin->isChecked(), QString(flag) == "TRUE") << flag;
        LogInDelayTimer()->SetEnabled(false);
    }
}

TEST(MainWindowShow, UserIdBoxTakesTheFocusWithItsTextSelected)
{
    FreshFolders();
    AccessIniValue(false, "bUserID", "TRUE", "LOGIN");
    AccessIniValue(false, "UserID", "3001", "LOGIN");
    MainWindow m;
    m->show();
    // focusWidget() tells which child of the window holds its focus even if the platform has not
    // made the window active, where hasFocus() could be false.
    EXPECT_EQ(m.w->focusWidget(), m->cxTextEditUserID);
    EXPECT_EQ(m->cxTextEditUserID->selectedText(), "3001") << "typing replaces it";
    // Back on the log-in page after a log-out, the same.
    m->ShowAfterLoginLayout();
    // The focus is moved away first; otherwise the check below could pass on the focus left from
    // the first show.
    m->cxTextEditPW->setFocus();
    m->ShowBeforeLoginLayout();
    EXPECT_EQ(m.w->focusWidget(), m->cxTextEditUserID);
    EXPECT_EQ(m->cxTextEditUserID->selectedText(), "3001");
}

// --- hover repair ------------------------------------------------------------------------

TEST(HoverRepair, ButtonsLeftInTheirHoverLookGoBackToNormal)
{
    FreshFolders();
    QWidget panel(nullptr, Qt::FramelessWindowHint);
    panel.setGeometry(100, 100, 300, 100);
    auto* image = new TzwImageBtn(&panel);
    image->setGeometry(10, 10, 40, 30);
    auto* held = new TzwImageBtn(&panel);
    held->setGeometry(60, 10, 40, 30);
    auto* pressed = new TzwImageBtn(&panel);
    pressed->setGeometry(110, 10, 40, 30);
    auto* hidden = new TzwImageBtn(&panel);
    hidden->setGeometry(160, 10, 40, 30);
    auto* tool = new TzwToolbarBtn(&panel);
    tool->setGeometry(10, 50, 100, 29);
    QPixmap normal(40, 30);
    normal.fill(Qt::white);
    QPixmap over(40, 30);
    over.fill(Qt::blue);
    for (TzwImageBtn* b : {image, held, pressed, hidden}) {
        b->SetPictureNormal(normal);
        b->SetPictureOver(over);
        b->Loaded();
    }
    panel.show();
    hidden->hide();
    // Three buttons get the hover state together with its picture. One is then locked in it and
    // one is already hidden, so that only the first is free to be reset.
    for (TzwImageBtn* b : {image, held, hidden}) {
        b->SetCurrentState(2);
        b->PutPictureUp(2);
    }
    held->LockState(2);
    pressed->SetCurrentState(3);
    tool->Loaded();
    tool->SetState(2);

    // The numbers are the states expected after the reset: 1 normal, 2 hover, 3 pressed. The
    // locked, the pressed and the hidden button keep theirs in both rows. The tool button goes to
    // 1 at once, because the cursor is over the first button and not over it. The order of the
    // rows matters: the first leaves the image button at 2, and only so can the second show it
    // going back to 1.
    struct Case {
        const char* name;
        QPoint cursor;
        int image, held, pressed, hidden, tool;
    } cases[] = {
        // Cursor over the first button: nothing changes there.
        {"cursor inside", panel.mapToGlobal(QPoint(20, 20)), 2, 2, 3, 2, 1},
        {"cursor away", QPoint(5, 5), 1, 2, 3, 2, 1},
    };
    for (const Case& c : cases) {
        QCursor::setPos(c.cursor);
        if (QCursor::pos() != c.cursor)
            GTEST_SKIP() << "this platform does not place the cursor";
        TFormDialbeamMain::ResetButtonHover(&panel);
        EXPECT_EQ(image->CurrentState(), c.image) << c.name;
        EXPECT_EQ(held->CurrentState(), c.held) << c.name;
        EXPECT_EQ(pressed->CurrentState(), c.pressed) << c.name;
        EXPECT_EQ(hidden->CurrentState(), c.hidden) << c.name;
        EXPECT_EQ(tool->CurrentState(), c.tool) << c.name;
    }
    // The reset button shows its normal picture again.
    EXPECT_EQ(image->ShownPicture().toImage(), normal.toImage());
    // The cursor is still at 5,5 from the last row, left of and above the panel at 100,100. A
    // point one pixel inside the button then has to count as inside.
    EXPECT_TRUE(TFormDialbeamMain::IsCursorOutside(image));
    QCursor::setPos(image->mapToGlobal(QPoint(1, 1)));
    EXPECT_FALSE(TFormDialbeamMain::IsCursorOutside(image));
}

TEST(HoverRepair, TimerStaysStoppedOnceClosingBegan)
{
    FreshFolders();
    MainWindow m;
    m->show();
    EXPECT_TRUE(m->TimerCheckMouseLeave->isActive());
    m->TimerCheckMouseLeaveTimer();
    EXPECT_TRUE(m->TimerCheckMouseLeave->isActive()); // runs again
    // The flag is set by hand without closing anything. The handler is what starts the timer again
    // after each run, so with the flag set it has to leave it stopped. The flag is cleared again
    // before the window's own close at the end of the scope.
    gClosing = true;
    m->TimerCheckMouseLeaveTimer();
    EXPECT_FALSE(m->TimerCheckMouseLeave->isActive());
    gClosing = false;
}

// --- the services the terminal core calls ---------------------------------------------------

#include "core/Services.h"
#include "phone/UnitPhoneServices.h"

TEST(MainWindowServices, LayoutCallsReachTheMainWindow)
{
    FreshFolders();
    InstallPhoneWindowServices();
    ASSERT_NE(gPhoneWindowServices, nullptr);
    // The services find the window through this global pointer, so the part without a window is
    // meaningful only if the windows of earlier tests are gone and the pointer is null again.
    ASSERT_EQ(FormDialbeamMain, nullptr);
    // Without a main window they do nothing.
    gPhoneWindowServices->RestoreWindowLayout(false);
    gPhoneWindowServices->SaveWindowLayout();
    gPhoneWindowServices->ShowBeforeLoginLayout();
    // Either there is no option file at all, or there is one without MAIN_X; both mean that the
    // save wrote no layout.
    EXPECT_FALSE(QFile::exists(OptionFile()) && Option("MAIN_X") != "<missing>");

    MainWindow m;
    m->show();
    m->move(ScreenArea().topLeft() + QPoint(3, 4));
    gPhoneWindowServices->SaveWindowLayout();
    EXPECT_EQ(Option("MAIN_X"), QString::number(ScreenArea().left() + 3));
    // The file is changed behind the window's back and the window moved off its saved place. A
    // restore with false must then bring in the 77 but leave the window at its offset of 50,60,
    // although 3,4 is stored.
    SetOption("FLEX_X", "77");
    m->move(ScreenArea().topLeft() + QPoint(50, 60));
    // Without the main window: the children's places only.
    gPhoneWindowServices->RestoreWindowLayout(false);
    EXPECT_EQ(m->FlexLayout.RememberedLeft, 77);
    EXPECT_EQ(m->pos(), ScreenArea().topLeft() + QPoint(50, 60));
    // The telephone page is put in front and its label given a number, so that the return to the
    // log-in page, the smaller size and the off-line text are real changes and not the state the
    // window started with.
    m->cxPageControlMain->setCurrentWidget(m->EnsureAfterLoginPage());
    m->LabelMyNumber->setText("200");
    gPhoneWindowServices->ShowBeforeLoginLayout();
    EXPECT_TRUE(m->LoginPageShowing());
    EXPECT_EQ(m->size(), QSize(423, 200));
    // The station label says the station is off line.
    EXPECT_EQ(m->LabelMyNumber->text(), GetText("lcd_offline"));
}
