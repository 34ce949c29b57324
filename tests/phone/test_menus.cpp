// The main window's menu tree as the user meets it in the started program:
// every item at its place and once, its caption from the language file,
// shown or hidden by the PBX's system type, and every window item opening
// its window. Then the handlers of the tree's own items: IP bridge, codec,
// mail, and the messaging product's plug-in over the registry key file.
#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QTest>
#include <QUrl>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include "common/TestEnv.h"
#include "contacts/UnitToolbarWin.h"
#include "core/SettingKeys.h"
#include "core/UnitCommonProc.h"
#include "core/UnitConference.h"
#include "core/UnitDisplayProc.h"
#include "core/UnitGlobals.h"
#include "core/UnitLanguage.h"
#include "core/UnitRegisterTimer.h"
#include "core/UnitSessionTimer.h"
#include "phone/OptionWindowsTest.h"
#include "phone/PhoneTestKit.h"
#include "phone/UnitDialbeamMain.h"
#include "phone/UnitProgramStart.h"
#include "phone/UnitSametime.h"
#include "platform/Registry.h"

namespace {

// One row of the tree: the menu, the item (object name of the action, or of
// the sub-menu), its caption's language key, and what it opens.
struct TreeRow {
    // Object name of the menu that holds the item directly. The name dxBarDockControl stands for
    // the menu bar itself, which Menu() handles apart from the sub-menus.
    const char* menu;
    const char* item;
    const char* textKey; // nullptr: the caption is checked elsewhere
    // Compared with the object name of a visible top-level widget after the item is triggered.
    // Rows with nullptr are skipped by EveryWindowItemOpensItsWindow, so an item without a window
    // needs its own test.
    const char* window;  // the top-level window it shows, nullptr: none
    bool joinedAtMerge;  // built on another branch: checked once its item exists
};

// clang-format off
const TreeRow kTree[] = {
    {"dxBarDockControl", "dxBarSubItemFile", "menu_file", nullptr, false},
    {"dxBarDockControl", "dxBarSubItemView", "menu_view", nullptr, false},
    {"dxBarDockControl", "dxBarSubItemMenuTools", "menu_tools", nullptr, false},
    {"dxBarDockControl", "dxBarSubItemMenuHelp", "menu_help", nullptr, false},
    {"dxBarDockControl", "dxBarSubItemEvent", "menu_hotkey_event", nullptr, false},

    {"dxBarSubItemFile", "dxBarLogOut", "menu_file_logout", nullptr, false},
    {"dxBarSubItemFile", "dxBarSubItemSetting", "menu_file_setting", nullptr, false},
    {"dxBarSubItemFile", "dxBarSubItemStayOnTop", "menu_file_stay_on_top", nullptr, false},
    {"dxBarSubItemFile", "dxBarSubItemTransparent", "menu_file_transparent_win", nullptr, false},
    {"dxBarSubItemFile", "dxBarSubItemWinOption", "menu_file_window_option", nullptr, false},
    {"dxBarSubItemFile", "dxBarGoTray", "menu_file_go_to_tray", nullptr, false},
    {"dxBarSubItemFile", "dxBarExit", "menu_file_exit", nullptr, false},

    {"dxBarSubItemSetting", "dxBarConnection", "menu_file_connection", "FormNetConnection", false},
    {"dxBarSubItemSetting", "dxBarPWChange", "menu_file_chg_password", "FormPasswordChange", false},
    {"dxBarSubItemSetting", "dxBarIPBridge", "menu_file_ip_bridge", nullptr, false},
    {"dxBarSubItemSetting", "dxBarCodecSel", "menu_file_prefer_codec", nullptr, false},
    {"dxBarSubItemSetting", "dxBarSubItemLang", "menu_file_language", nullptr, false},
    {"dxBarSubItemSetting", "dxBarDialRules", "menu_file_dialing_rules", "FormDialingRules", false},
    {"dxBarSubItemSetting", "dxBarPopup", "menu_file_popup", "FormPopupSetting", false},
    {"dxBarSubItemSetting", "dxBarSubItemCallLogOnOff", "menu_file_call_log", nullptr, false},
    {"dxBarSubItemSetting", "dxBarDifRing", "menu_file_differential_ring", "FormRingFileSetting", false},
    {"dxBarSubItemSetting", "dxBarAudio", "menu_file_audio", "FormAudioSetting", false},
    {"dxBarSubItemSetting", "dxBarAudioHookSwitch", "hook_switch_setting", "FormHookSwitchSetting", false},
    {"dxBarSubItemSetting", "dxBarSametime", "st_751_plugin", nullptr, false},

    {"dxBarSubItemView", "dxBarToolPhoneBook", "menu_view_phonebook", "FormToolbarWin", false},
    {"dxBarSubItemView", "dxBarToolCallLog", "menu_view_call_log", "FormToolbarWin", false},
    {"dxBarSubItemView", "dxBarToolRecoredList", "menu_view_recorded_list", "FormToolbarWin", false},
    {"dxBarSubItemView", "dxBarToolSchDial", "menu_view_scheduled_dial", "FormToolbarWin", false},
    {"dxBarSubItemView", "dxBarToolConfRoom", "menu_view_conferenc_room", "FormToolbarWin", false},
    {"dxBarSubItemView", "Action_ipphone", "menu_view_ip_phone", "FormIPPhone", false},
    {"dxBarSubItemView", "Action_flexbtn", "menu_view_flex_button", "FormFlexButtons", false},
    {"dxBarSubItemView", "dxBarViewToolbar", "menu_view_view_toolbar", nullptr, false},

    {"dxBarSubItemMenuTools", "dxBarSubItemPhoneBookManager", "menu_tools_phonebook_manage", nullptr, false},
    {"dxBarSubItemMenuTools", "dxBarSubItemShortCutManager", "menu_tools_shortcut_manage", "FormHotkeySetting", false},
    {"dxBarSubItemMenuTools", "dxBarSubItemCallAssistance", "menu_tools_call_assistance", "FormCallAssistance", false},
    {"dxBarSubItemMenuTools", "dxBarSubItemCallAssistance2", "menu_tools_call_assistance2", "FormDesktopShortCut", false},
    {"dxBarSubItemMenuTools", "Action_voicerecord", "menu_tools_voice_record", nullptr, false},
    {"dxBarSubItemMenuTools", "Action_videodisplay", "menu_tools_video_display", nullptr, false},
    {"dxBarSubItemMenuTools", "Action_appsharing", "menu_tools_app_sharing", nullptr, false},
    {"dxBarSubItemMenuTools", "dxBarForward", "menu_tools_forward", "FormForwardSetting", false},
    {"dxBarSubItemMenuTools", "dxBarEmail", "menu_tools_email", nullptr, false},
    {"dxBarSubItemMenuTools", "dxBarFixedLineSMS", "menu_tools_fixed_line_sms", "FormFixedLineSMS", false},
    {"dxBarSubItemMenuTools", "dxBarLdapSearch", "menu_tools_ldap_search", "FormLDAP", false},
    {"dxBarSubItemMenuTools", "dxBarAudioWizard", "audio_wizard_title", "FormAutoTuningWizard", false},

    {"dxBarSubItemMenuHelp", "Action_Help", "menu_help", nullptr, false},
    {"dxBarSubItemMenuHelp", "dxBarAbout", "menu_help_about", "FormAbout", false},

    {"dxBarSubItemEvent", "Action_transfer", "transfer", nullptr, false},
    {"dxBarSubItemEvent", "Action_conference", "conference", nullptr, false},
    {"dxBarSubItemEvent", "Action_hold", "hold", nullptr, false},
    {"dxBarSubItemEvent", "Action_speaker", "speaker", nullptr, false},
    {"dxBarSubItemEvent", "Action_Debug", nullptr, nullptr, false},
};
// clang-format on

QString NameOf(const QAction* a)
{
    // An item that opens a sub-menu goes by the object name of that QMenu, because the name is
    // given to the menu and not to the action that stands for it. Both kinds can therefore be
    // listed in one column of the table.
    return a->menu() ? a->menu()->objectName() : a->objectName();
}

// Searches the direct items of one menu and does not descend, so a hit also proves that the item
// hangs in the menu its row names. The menu must not be null; an absent item gives nullptr, which
// callers assert on.
QAction* FindItem(QWidget* menu, const char* name)
{
    for (QAction* a : menu->actions())
        if (NameOf(a) == QLatin1String(name))
            return a;
    return nullptr;
}

// The item's row exists in the program: a row joined at merge is left out
// while no such item has been made.
bool RowBuilt(const TreeRow& r)
{
    // A row with the flag off is required without any lookup, so a missing item makes the tests
    // fail instead of being skipped. With the flag on, the item is searched by object name in the
    // whole main window, whether it is an action or a menu.
    return !r.joinedAtMerge || FormDialbeamMain->findChild<QObject*>(QLatin1String(r.item));
}

// Takes the links the program would open instead of the desktop.
class MailCatcher : public QObject {
    Q_OBJECT
public:
    // QDesktopServices calls the handler by its method name, so Open has to stay a slot with
    // exactly this name, and the class needs Q_OBJECT and the moc include at the end of the file.
    MailCatcher() { QDesktopServices::setUrlHandler(QStringLiteral("mailto"), this, "Open"); }
    // The handler table is global to the process. Without this, a later mailto link would be sent
    // to a destroyed object.
    ~MailCatcher() override { QDesktopServices::unsetUrlHandler(QStringLiteral("mailto")); }
    QList<QUrl> opened;
public slots:
    void Open(const QUrl& url) { opened << url; }
};

// Visibility is part of the match because a window that has been hidden still exists and is still
// listed among the top-level widgets. Without that check, a form created earlier would pass as
// opened.
QWidget* VisibleTopLevel(const char* name)
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String(name) && w->isVisible())
            return w;
    return nullptr;
}

// The whole program started as the user starts it, up to the shown main
// window, with its telephone page showing.
class MenuWalk : public ::testing::Test {
protected:
    // Runs once for the suite, so all MenuWalk tests share one main window and one set of globals.
    // A test that changes what a later one relies on has to put it back, as the log-out test does
    // with the page shown.
    static void SetUpTestSuite()
    {
        folders = std::make_unique<vtest::FreshProgramFolders>("menus");
        setenv("VOCANTRA_SECRET_BACKEND", "file", 1);
        gClosing = false;
        TStartupHooks h;
        // A fixed count of two devices keeps the start independent of the sound hardware on the
        // machine that runs the tests, and the empty message hook keeps a plain message from
        // waiting for a user.
        h.SoundDeviceCount = [] { return 2; };
        h.ShowPlainMessage = [](const QString&) {};
        // With the event loop left out, RunProgramStart returns here and the tests drive the
        // window themselves. Where they need events handled, they wait explicitly, as the render
        // test does.
        h.RunEventLoop = false;
        ASSERT_EQ(0, RunProgramStart({"vocantra"}, h));
        ASSERT_NE(nullptr, FormDialbeamMain);
        FormDialbeamMain->ShowAfterLoginLayout();
    }
    static void TearDownTestSuite()
    {
        // TearDownTestSuite runs even when an assertion in the set-up failed, so the main window
        // may not exist.
        if (FormDialbeamMain) {
            FormDialbeamMain->close();
            delete FormDialbeamMain;
        }
        // Objects released with deleteLater wait for an event loop, and none runs here. Their
        // deletion is forced now, before the folders object goes, so that no destructor runs after
        // it.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        folders.reset();
    }
    // Returns QWidget because the bar is a QMenuBar and the others are QMenu; both give their
    // items through QWidget::actions(). A lookup for a QMenu would not find the bar, hence the
    // special case. An unknown name gives nullptr.
    static QWidget* Menu(const char* name)
    {
        if (QLatin1String(name) == QLatin1String("dxBarDockControl"))
            return FormDialbeamMain->dxBarDockControl;
        return FormDialbeamMain->findChild<QMenu*>(QLatin1String(name));
    }
    static std::unique_ptr<vtest::FreshProgramFolders> folders;
};
std::unique_ptr<vtest::FreshProgramFolders> MenuWalk::folders;

TEST_F(MenuWalk, EveryItemStandsAtItsPlaceOnceWithItsCaption)
{
    // The order within each menu is the table's order.
    QString lastMenu;
    QStringList expected;
    // Compares the names gathered so far with the real menu, in order and without separators. The
    // whole menu is compared, so an extra item fails as well as a missing one. All rows of one
    // menu must stand together in kTree: a split group would be compared in parts, and each part
    // would fail.
    auto checkMenu = [&] {
        if (lastMenu.isEmpty())
            return;
        QWidget* m = Menu(lastMenu.toLatin1().constData());
        // A fatal assertion in a lambda leaves just the lambda. The failure is recorded, and the
        // loop below goes on with the next menu.
        ASSERT_NE(nullptr, m) << lastMenu.toStdString();
        QStringList names;
        for (QAction* a : m->actions())
            if (!a->isSeparator())
                names << NameOf(a);
        EXPECT_EQ(expected, names) << lastMenu.toStdString();
    };
    for (const TreeRow& r : kTree) {
        // The menu name changes at the first row of a group. For example, the row of dxBarLogOut
        // closes the group of five bar entries and starts the one for dxBarSubItemFile. At the
        // very first row lastMenu is empty and checkMenu returns at once.
        if (lastMenu != QLatin1String(r.menu)) {
            checkMenu();
            lastMenu = QLatin1String(r.menu);
            expected.clear();
        }
        if (RowBuilt(r))
            expected << QLatin1String(r.item);
    }
    // No row follows the last group to trigger its check, so without this call dxBarSubItemEvent
    // would go unchecked.
    checkMenu();

    // No item twice anywhere in the tree.
    QStringList seen;
    // A std::function, since the lambda has to call itself for sub-menus. It follows the real tree
    // and not the table, so it also reaches menus without rows of their own, such as the codec
    // choices. Two items with an empty object name count as a repeat too.
    std::function<void(QWidget*)> walk = [&](QWidget* m) {
        for (QAction* a : m->actions()) {
            if (a->isSeparator())
                continue;
            EXPECT_FALSE(seen.contains(NameOf(a))) << NameOf(a).toStdString();
            seen << NameOf(a);
            if (a->menu())
                walk(a->menu());
        }
    };
    walk(FormDialbeamMain->dxBarDockControl);

    // Captions from the language file, for the language of now.
    for (const TreeRow& r : kTree) {
        if (!r.textKey || !RowBuilt(r))
            continue;
        QAction* a = FindItem(Menu(r.menu), r.item);
        ASSERT_NE(nullptr, a) << r.item;
        // For a sub-menu the caption is taken from the menu's title, for a plain item from the
        // action's text.
        const QString shown = a->menu() ? a->menu()->title() : a->text();
        EXPECT_EQ(GetText(QLatin1String(r.textKey)), shown) << r.item;
        // If GetText gave back the key for an unknown text, the comparison above would hold with
        // no language file at all. This second check rules that out.
        EXPECT_NE(QLatin1String(r.textKey), shown) << "the language file is read";
    }
    // The codec's choices and the plug-in's two items.
    const QStringList codec{GetText("menu_file_codec_system"), GetText("menu_file_codec_711"),
                            GetText("menu_file_codec_729")};
    QStringList codecShown;
    for (QAction* a : FormDialbeamMain->dxBarCodecSel->actions())
        codecShown << a->text();
    EXPECT_EQ(codec, codecShown);
    EXPECT_EQ(GetText("st_751_plugin_install"), FormDialbeamMain->dxBarButtonInstallSametime->text());
    EXPECT_EQ(GetText("st_751_plugin_remove"), FormDialbeamMain->dxBarButtonRemoveSametime->text());
    const QList<QAction*> codecItems = FormDialbeamMain->dxBarCodecSel->actions();
    ASSERT_EQ(3, codecItems.size());
    // The Tag carries the codec value and is not the item's position: the third item, at index 2,
    // stands for value 4. Code that takes one for the other goes wrong just there.
    EXPECT_EQ(0, codecItems[0]->property("Tag").toInt());
    EXPECT_EQ(1, codecItems[1]->property("Tag").toInt());
    EXPECT_EQ(4, codecItems[2]->property("Tag").toInt());
}

TEST_F(MenuWalk, TheSystemTypeShowsAndHidesItsItems)
{
    // The first checks need the window as the start left it. A test that calls AdaptToSystemType
    // or shows dxBarIPBridge has to stay behind this one, because the window is shared.
    TFormDialbeamMain* w = FormDialbeamMain;
    // Before any log-in: the items of the newest PBX, the plug-in (not
    // installed) and the shortcut sub-menu are hidden.
    EXPECT_FALSE(w->dxBarIPBridge->isVisible());
    EXPECT_FALSE(w->dxBarCodecSel->menuAction()->isVisible());
    EXPECT_FALSE(w->dxBarSametime->menuAction()->isVisible());
    EXPECT_FALSE(w->dxBarSubItemEvent->menuAction()->isVisible());
    EXPECT_EQ(QStringLiteral("Vocantra"), w->windowTitle()) << "the normal caption without the product";

    // Expected visibility for each type and newer flag. Type 4 shows the password item alone, type
    // 5 without the flag adds forwarding, and type 5 with the flag adds the four newest items.
    // Types 1 and 6 show none of these.
    struct Case {
        int type;
        bool newer;
        bool forward, password, newest;
    } cases[] = {
        {1, false, false, false, false}, {4, false, false, true, false}, {6, false, false, false, false},
        {5, false, true, true, false},   {5, true, true, true, true},    {7, true, true, true, true},
    };
    // Mixed kinds: dxBarCodecSel is a sub-menu, while others in the list are plain actions, which
    // is why the loop below looks for a QMenu first.
    const char* const newestItems[]
        = {"dxBarIPBridge", "dxBarCodecSel", "dxBarLdapSearch", "dxBarAudioWizard"};
    for (const Case& c : cases) {
        w->AdaptToSystemType(c.type, c.newer);
        const std::string at = "type " + std::to_string(c.type) + (c.newer ? " newer" : "");
        EXPECT_EQ(c.forward, w->dxBarForward->isVisible()) << at;
        EXPECT_EQ(c.password, w->dxBarPWChange->isVisible()) << at;
        for (const char* name : newestItems) {
            QAction* a = nullptr;
            if (auto* m = w->findChild<QMenu*>(QLatin1String(name)))
                a = m->menuAction();
            else
                a = w->findChild<QAction*>(QLatin1String(name));
            ASSERT_NE(a, nullptr) << name;
            EXPECT_EQ(c.newest, a->isVisible()) << at << " " << name;
        }
        // Window sharing is off on type 7 only.
        EXPECT_EQ(c.type != 7, w->Action_appsharing->isEnabled()) << at;
    }
    // The last case was type 7, which disables window sharing. Going back to type 5 with the flag
    // leaves the later tests a window with every item of this test shown and enabled; a disabled
    // action ignores trigger().
    w->AdaptToSystemType(5, true);
}

TEST_F(MenuWalk, EveryWindowItemOpensItsWindow)
{
    for (const TreeRow& r : kTree) {
        if (!r.window || !RowBuilt(r))
            continue;
        QAction* a = FindItem(Menu(r.menu), r.item);
        ASSERT_NE(nullptr, a) << r.item;
        // A window left open by the start or an earlier test would satisfy the check below even if
        // the item did nothing. Five rows share FormToolbarWin, so it has to be closed between
        // them.
        if (QWidget* open = VisibleTopLevel(r.window))
            open->hide();
        a->trigger();
        // No events are processed between the trigger and this lookup, so the handler has to show
        // its window directly and not through a posted call.
        QWidget* shown = VisibleTopLevel(r.window);
        EXPECT_NE(nullptr, shown) << r.item << " opens " << r.window;
        if (shown) {
            EXPECT_FALSE(shown->isModal()) << r.window;
            shown->hide();
        }
    }
}

// The walk over the table can tell just that FormToolbarWin came up, which is the same for five
// items. Here each of them must also select its own page, identified by tag; the tags have a gap
// at 4.
TEST_F(MenuWalk, TheToolWindowItemsOpenTheirPages)
{
    const std::pair<QAction*, int> pages[] = {{FormDialbeamMain->dxBarToolPhoneBook, 1},
                                              {FormDialbeamMain->dxBarToolCallLog, 2},
                                              {FormDialbeamMain->dxBarToolSchDial, 3},
                                              {FormDialbeamMain->dxBarToolRecoredList, 5},
                                              {FormDialbeamMain->dxBarToolConfRoom, 6}};
    ASSERT_NE(nullptr, FormToolbarWin);
    for (const auto& [item, tag] : pages) {
        item->trigger();
        EXPECT_TRUE(FormToolbarWin->isVisible()) << item->objectName().toStdString();
        EXPECT_EQ(tag, FormToolbarWin->CurrentTabTag()) << item->objectName().toStdString();
    }
    FormToolbarWin->hide();
}

TEST_F(MenuWalk, TheCodecChoiceIsCheckedWhenItsMenuOpens)
{
    TFormDialbeamMain* w = FormDialbeamMain;
    // Values without an item of their own, 3 and -1, fall back to the first item. The order
    // matters: 3 comes after 4, when the third item is checked, so the popup handler has to move
    // the check back and cannot pass by leaving things alone.
    struct Case {
        int value;
        int checked; // index of the checked item
    } cases[] = {{0, 0}, {1, 1}, {4, 2}, {3, 0}, {-1, 0}};
    for (const Case& c : cases) {
        gCodecPreference = c.value;
        w->dxBarCodecSelPopup();
        // All three items are compared, so an old check mark that stays on beside the new one is
        // caught.
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(i == c.checked, w->dxBarCodecSelItems[i]->isChecked()) << c.value << " item " << i;
    }
    // A choice is remembered for the popup (and told to the PBX: the PBX
    // test hears it).
    w->dxBarCodecSelItems[2]->trigger();
    EXPECT_EQ(4, gCodecPreference);
    w->dxBarCodecSelPopup();
    EXPECT_TRUE(w->dxBarCodecSelItems[2]->isChecked());
    // Besides testing the way back, this leaves the preference at 0 for the tests that follow.
    w->dxBarCodecSelItems[0]->trigger();
    EXPECT_EQ(0, gCodecPreference);
}

TEST_F(MenuWalk, TheIpBridgeSwitchStartsARegistrationIn100Ms)
{
    TFormDialbeamMain* w = FormDialbeamMain;
    WriteSetting(ipkts::IPBRIDGE, QStringLiteral("TRUE"));
    // The popup handler is called directly; it must take the check mark from the stored setting
    // each time. The second round leaves the item unchecked, so the trigger further down switches
    // it on.
    w->dxBarSubItemSettingPopup();
    EXPECT_TRUE(w->dxBarIPBridge->isChecked());
    WriteSetting(ipkts::IPBRIDGE, QStringLiteral("FALSE"));
    w->dxBarSubItemSettingPopup();
    EXPECT_FALSE(w->dxBarIPBridge->isChecked());

    // Each value starts out different from what the switch must leave behind: the flags go from
    // true to false and the attempts from 2 to 1. A handler that forgot one of them could not pass
    // by chance.
    gRegistered = true;
    g_bSetCallID.store(true);
    gAppendStationIdIE.store(true);
    g_bSetCadence.store(true);
    gRegisterAttempts = 2;
    // A hidden QAction is disabled as well and would ignore the trigger. The item is shown here so
    // that the test does not depend on the system type set before.
    w->dxBarIPBridge->setVisible(true);
    w->dxBarIPBridge->trigger(); // checks it
    EXPECT_EQ(QStringLiteral("TRUE"), ReadSetting(ipkts::IPBRIDGE));
    EXPECT_TRUE(RegisterTimer()->Enabled());
    EXPECT_EQ(100, RegisterTimer()->Interval());
    EXPECT_EQ(1, gRegisterAttempts);
    EXPECT_FALSE(gRegistered);
    EXPECT_FALSE(g_bSetCallID.load());
    EXPECT_FALSE(gAppendStationIdIE.load());
    EXPECT_FALSE(g_bSetCadence.load());
    w->dxBarIPBridge->trigger(); // and off again
    EXPECT_EQ(QStringLiteral("FALSE"), ReadSetting(ipkts::IPBRIDGE));
    // The timer was started with 100 ms. Left running, it could fire in a later test as soon as
    // that test processes events, such as while waiting for a window to be exposed.
    RegisterTimer()->SetEnabled(false);
}

TEST_F(MenuWalk, LogOutFromTheMenuForgetsTheGroupCallMembers)
{
    gConfMembers.Title = QStringLiteral("team");
    gConfMembers.RequestFlag = 1;
    gConfMembers.AddInvitee(1, QStringLiteral("201"));
    // Makes sure there is a member to forget; otherwise the zero expected after the log-out would
    // prove nothing.
    ASSERT_EQ(1, gConfMembers.Count);
    FormDialbeamMain->dxBarLogOut->trigger();
    EXPECT_EQ(0, gConfMembers.Count);
    EXPECT_TRUE(gConfMembers.Title.isEmpty());
    EXPECT_EQ(0, gConfMembers.RequestFlag);
    EXPECT_TRUE(FormDialbeamMain->LoginPageShowing());
    // The log-out left the shared window on its login page. This brings back the layout the suite
    // was set up with.
    FormDialbeamMain->ShowAfterLoginLayout();
}

TEST_F(MenuWalk, EmailStartsAnEmptyMail)
{
    // Must exist before the trigger, or the link would go to the mail program of the desktop. It
    // gives the scheme back when the test ends.
    MailCatcher catcher;
    FormDialbeamMain->dxBarEmail->trigger();
    ASSERT_EQ(1, catcher.opened.size());
    EXPECT_EQ(QUrl(QStringLiteral("mailto:")), catcher.opened[0]);
}

TEST_F(MenuWalk, RendersOfTheMenuBarAndAnOpenMenu)
{
    TFormDialbeamMain* w = FormDialbeamMain;
    // Logged in to the newest PBX: every item it has is shown.
    w->AdaptToSystemType(5, true);
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    phonetest::SaveRenders(w->grab().toImage(), "menus_main_window");
    for (QMenu* m : {w->dxBarSubItemFile, w->dxBarSubItemSetting, w->dxBarSubItemView,
                     w->dxBarSubItemMenuTools, w->dxBarSubItemMenuHelp, w->dxBarCodecSel}) {
        // popup() returns at once, unlike exec(), which would wait here for a choice. Each menu
        // must be exposed before it is grabbed and is hidden before the next one opens.
        m->popup(w->mapToGlobal(QPoint(10, 40)));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m));
        phonetest::SaveRenders(m->grab().toImage(), "menus_" + m->objectName());
        m->hide();
    }
    // The File menu open under its title, over the window.
    QMenuBar* bar = w->dxBarDockControl;
    const QRect title = bar->actionGeometry(w->dxBarSubItemFile->menuAction());
    const QPoint at = bar->mapTo(w, title.bottomLeft());
    // An open menu is a top-level window of its own and does not appear in a grab of the main
    // window. The window is therefore taken first, and the menu's picture is painted onto it at
    // the place where the menu opens.
    QImage look = w->grab().toImage();
    w->dxBarSubItemFile->popup(w->mapToGlobal(at));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w->dxBarSubItemFile));
    {
        QPainter p(&look);
        p.drawImage(at, w->dxBarSubItemFile->grab().toImage());
    }
    w->dxBarSubItemFile->hide();
    phonetest::SaveRenders(look, "menus_main_window_file_open");
}

} // namespace

namespace {

// The messaging product installed in a folder of its own, our program folder
// beside it, and the registry key file of this test.
class Plugin : public optiontest::OptionWindows {
protected:
    void SetUp() override
    {
        OptionWindows::SetUp();
        root = vtest::MakeTempFolder("plugin");
        // The product folder ends with a slash because it is recorded as a base path and file
        // names are appended to it directly. The program folder has none: the installer is
        // expected to record it with the slash added.
        product = root + "/product/";
        program = root + "/program";
        ASSERT_TRUE(QDir().mkpath(product + "plugins"));
        ASSERT_TRUE(QDir().mkpath(program));
        // The product counts as installed when this program is found in the recorded folder. The
        // tests need the file to be there, not to be runnable.
        vtest::WriteFileBytes(product + "sametime.exe", "MZ");
        registry = std::make_unique<vplat::Registry>(root + "/registry.keys");
    }
    // Kept out of SetUp so that a test can first look at the case where the product's key is
    // absent.
    void InstallProduct()
    {
        ASSERT_TRUE(registry->WriteString(sametime::kProductKey, sametime::kBasePath, product));
    }
    void ShipPackage(const QByteArray& bytes = "PK package")
    {
        vtest::WriteFileBytes(program + "/" + sametime::kPackageFile, bytes);
    }
    QString Installed() const { return product + "plugins/" + sametime::kPackageFile; }
    // As std::string, the key is compared with a literal by its characters and not by address.
    static std::string Key(const sametime::TResult& r) { return r.TextKey; }

    QString root, product, program;
    std::unique_ptr<vplat::Registry> registry;
};

TEST_F(Plugin, InstallCopiesOnlyOurPackageAndSaysWhy)
{
    // Without the product's key, or without its program, nothing happens.
    EXPECT_EQ("st_751_is_not_install", Key(sametime::InstallPlugin(*registry, program)));
    EXPECT_FALSE(registry->KeyExists(sametime::kOwnKey));
    // The key is present now but names a folder without the product's program, so the key alone
    // must not be enough.
    ASSERT_TRUE(registry->WriteString(sametime::kProductKey, sametime::kBasePath, root + "/elsewhere/"));
    EXPECT_EQ("st_751_is_not_install", Key(sametime::InstallPlugin(*registry, program)));
    InstallProduct();

    // We ship no package: our key is written, the missing file reported.
    const sametime::TResult none = sametime::InstallPlugin(*registry, program);
    // Two steps can be told apart here: our own key is written first, then the package is copied.
    // A missing package stops the second step and leaves the first one done, as the key read below
    // shows.
    EXPECT_EQ("st_751_plugin_not_existed_origin", Key(none));
    EXPECT_TRUE(none.Error);
    QString base;
    ASSERT_TRUE(registry->ReadString(sametime::kOwnKey, sametime::kBasePath, base));
    EXPECT_EQ(program + "/", base);
    EXPECT_FALSE(QFileInfo::exists(Installed()));

    // With the package: copied; twice replaces it and succeeds again.
    ShipPackage("first");
    const sametime::TResult ok = sametime::InstallPlugin(*registry, program);
    EXPECT_EQ("st_751_plugin_install_ok", Key(ok));
    EXPECT_FALSE(ok.Error);
    EXPECT_EQ("first", vtest::ReadFileBytes(Installed()));
    // Different bytes prove that the second install replaced the file. With the same content, a
    // skipped copy would look like a success.
    ShipPackage("second");
    EXPECT_EQ("st_751_plugin_install_ok", Key(sametime::InstallPlugin(*registry, program)));
    EXPECT_EQ("second", vtest::ReadFileBytes(Installed()));
}

TEST_F(Plugin, InstallNeverWritesOutsideThePluginFolder)
{
    InstallProduct();
    ShipPackage();
    // A link of the package's name leading out of the folder.
    const QString outside = root + "/outside.jar";
    vtest::WriteFileBytes(outside, "keep");
    // Creates a link at the place where the package would go. A copy that simply opened this name
    // for writing would follow the link and overwrite outside.jar, so its content is checked after
    // the refused install.
    ASSERT_TRUE(QFile::link(outside, Installed()));
    EXPECT_EQ("st_751_plugin_install_nok", Key(sametime::InstallPlugin(*registry, program)));
    EXPECT_EQ("keep", vtest::ReadFileBytes(outside));

    // The plug-in folder missing.
    QFile::remove(Installed());
    ASSERT_TRUE(QDir(product + "plugins").removeRecursively());
    EXPECT_EQ("st_751_plugin_install_nok", Key(sametime::InstallPlugin(*registry, program)));
    EXPECT_FALSE(QFileInfo::exists(product + "plugins"));

    // ".." in the recorded folder is resolved: the folder it names is used.
    ASSERT_TRUE(QDir().mkpath(product + "plugins"));
    // The path goes into plugins and back up, so it names the product folder again. The plugins
    // folder is made anew first, because it is both part of this path and the target of the copy.
    ASSERT_TRUE(registry->WriteString(sametime::kProductKey, sametime::kBasePath, product + "plugins/../"));
    EXPECT_EQ("st_751_plugin_install_ok", Key(sametime::InstallPlugin(*registry, program)));
    EXPECT_TRUE(QFileInfo(Installed()).isFile());
}

TEST_F(Plugin, InstallFailsWhenOurOwnKeyCannotBeWritten)
{
    InstallProduct();
    ShipPackage();
    // No file may grow past the key file's size now (a limit root obeys
    // too): the key file with our key in it cannot be written.
    const qint64 size = QFileInfo(registry->File()).size();
    struct rlimit before { };
    ASSERT_EQ(0, getrlimit(RLIMIT_FSIZE, &before));
    // By default this signal ends the process when a write passes the limit. Ignored, it lets the
    // write fail with an error that the installer can report.
    auto* const oldHandler = signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = before;
    // Just the soft limit is lowered, so the old value can be set again without special rights.
    // Four bytes of room are too few for the new key: a file of 120 bytes could grow to 124 at
    // most.
    small.rlim_cur = rlim_t(size + 4);
    ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &small));
    const sametime::TResult r = sametime::InstallPlugin(*registry, program);
    // The limit holds for the whole process, test output included, so it is lifted before the
    // checks that may have something to write.
    setrlimit(RLIMIT_FSIZE, &before);
    signal(SIGXFSZ, oldHandler);
    EXPECT_EQ("st_751_plugin_install_nok", Key(r));
    EXPECT_TRUE(r.Error);
    // After the failed write the key must not be seen through the same registry object either, and
    // the copy, which comes after the key, must not have been made.
    EXPECT_FALSE(registry->KeyExists(sametime::kOwnKey));
    EXPECT_FALSE(QFileInfo::exists(Installed()));
}

TEST_F(Plugin, RemoveDeletesOnlyTheInstalledPackage)
{
    EXPECT_EQ("st_751_is_not_install", Key(sametime::RemovePlugin(*registry)));
    InstallProduct();
    // The product is there but the package is not, which is reported with a different key than a
    // missing product.
    EXPECT_EQ("st_751_plugin_not_existed_installed", Key(sametime::RemovePlugin(*registry)));
    ShipPackage();
    ASSERT_EQ("st_751_plugin_install_ok", Key(sametime::InstallPlugin(*registry, program)));
    const sametime::TResult ok = sametime::RemovePlugin(*registry);
    EXPECT_EQ("st_751_plugin_remove_ok", Key(ok));
    EXPECT_FALSE(ok.Error);
    EXPECT_FALSE(QFileInfo::exists(Installed()));
    EXPECT_TRUE(QFileInfo::exists(program + "/" + sametime::kPackageFile)) << "our own copy stays";

    // A link of that name goes; what it points to stays.
    const QString outside = root + "/outside.jar";
    vtest::WriteFileBytes(outside, "keep");
    ASSERT_TRUE(QFile::link(outside, Installed()));
    EXPECT_EQ("st_751_plugin_remove_ok", Key(sametime::RemovePlugin(*registry)));
    // isSymLink() looks at the link itself. The file it pointed to still exists and is checked
    // separately.
    EXPECT_FALSE(QFileInfo(Installed()).isSymLink());
    EXPECT_EQ("keep", vtest::ReadFileBytes(outside));
}

TEST_F(Plugin, TheMenuShowsWithTheProductAndTellsEachOutcome)
{
    // The product's key in the program's own key file.
    vplat::Registry own;
    ASSERT_TRUE(own.WriteString(sametime::kProductKey, sametime::kBasePath, product));
    // Cleared first, so that the true expected below can come just from constructing the window.
    gSametimeInstalled = false;
    auto main = std::make_unique<TFormDialbeamMain>();
    EXPECT_TRUE(gSametimeInstalled);
    EXPECT_TRUE(main->dxBarSametime->menuAction()->isVisible());
    EXPECT_EQ(QStringLiteral("*FormDialbeamMain*"), main->windowTitle());

    // Nothing shipped: the error, no pop-up settings changed.
    WriteSetting(ipkts::POPUPSIMPLE_SIMPLE, QStringLiteral("TRUE"));
    main->dxBarButtonInstallSametime->trigger();
    ASSERT_EQ(1u, phone.boxes.size());
    EXPECT_EQ(GetText("st_751_plugin_not_existed_origin"), phone.boxes[0].text);
    // In this test kind 2 goes with the two failures and kind 0 with the successful install. The
    // boxes add up over the test, so each step checks the count before it reads the newest entry.
    EXPECT_EQ(2, phone.boxes[0].kind);
    EXPECT_EQ(QStringLiteral("TRUE"), ReadSetting(ipkts::POPUPSIMPLE_SIMPLE));

    // A package in the program folder: installed, the information box and
    // the graphic pop-up with its rings.
    vtest::WriteFileBytes(gAppFolder + "/" + sametime::kPackageFile, "PK");
    main->dxBarButtonInstallSametime->trigger();
    ASSERT_EQ(2u, phone.boxes.size());
    EXPECT_EQ(GetText("st_751_plugin_install_ok"), phone.boxes[1].text);
    EXPECT_EQ(0, phone.boxes[1].kind);
    // The graphic pop-up replaces the other two styles, so both of those must be off. The simple
    // style was switched on before the failed attempt, which makes its change to FALSE visible
    // here.
    EXPECT_EQ(QStringLiteral("TRUE"), ReadSetting(ipkts::POPUPSIMPLE_GRAPHIC));
    EXPECT_EQ(QStringLiteral("FALSE"), ReadSetting(ipkts::POPUPSIMPLE_SIMPLE));
    EXPECT_EQ(QStringLiteral("FALSE"), ReadSetting(ipkts::POPUPSIMPLE_MULTI));
    EXPECT_EQ(QStringLiteral("TRUE"), ReadSetting(ipkts::POPUPRINGING));
    EXPECT_EQ(QStringLiteral("TRUE"), ReadSetting(ipkts::POPUPRINGBACK));

    main->dxBarButtonRemoveSametime->trigger();
    ASSERT_EQ(3u, phone.boxes.size());
    EXPECT_EQ(GetText("st_751_plugin_remove_ok"), phone.boxes[2].text);
    // A second removal finds the product but no package, and that must reach the user as an error
    // and not as another success.
    main->dxBarButtonRemoveSametime->trigger();
    ASSERT_EQ(4u, phone.boxes.size());
    EXPECT_EQ(GetText("st_751_plugin_not_existed_installed"), phone.boxes[3].text);
    EXPECT_EQ(2, phone.boxes[3].kind);
    main->close();
    main.reset();
    // The flag is global and outlives the window, so it is cleared for whatever runs next in this
    // process.
    gSametimeInstalled = false;
}

} // namespace

#include "test_menus.moc"
