// The main window in the notification area: the tray's pictures, tips and
// blinking stepped one timer tick at a time, a click that stops it, the
// re-added icon, the recent calls, the tray menu; Ctrl+Shift+D on the fake
// desktop (the dial waits for Ctrl or Shift to come up, and dials once);
// stay on top, transparency, the desktop windows' menu items; the renders
// of the tray menu and the five tray pictures.
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPlainTextEdit>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QUrl>
#include <gtest/gtest.h>

#include <memory>

#include "core/Udebug.h"
#include "core/UnitBtnEvent.h"
#include "core/UnitCommonProc.h"
#include "core/UnitGlobals.h"
#include "core/UnitLanguage.h"
#include "core/UnitRegister.h"
#include "phone/PhoneTestKit.h"
#include "phone/UnitCallAssistance.h"
#include "phone/UnitDesktopShortCut.h"
#include "phone/UnitDialbeamMain.h"
#include "phone/UnitFlexButtons.h"
#include "platform/Desktop.h"
#include "ui/DesktopPictures.h"
#include "ui/zwImageBtn.h"

using phonetest::KeyWorker;
using phonetest::RecordingLink;

// QDesktopServices calls its handler by method name, so the class has to be a QObject with an
// invokable open(). Being defined in a .cpp, it needs the .moc include at the end of the file for
// its meta-object.
class FileOpener : public QObject {
    Q_OBJECT
public:
    QUrl opened;
    Q_INVOKABLE void open(const QUrl& url) { opened = url; }
};

namespace {

class Desktop : public ::testing::Test {
protected:
    void SetUp() override
    {
        phonetest::FreshFolders();
        vplat::FakeDesktop::Reset();
        // The fake has to be chosen before the main window is built, because the constructor
        // already tries to grab Ctrl+Shift+D. A failure stops the set-up, so no test goes on with
        // another backend.
        ASSERT_TRUE(vplat::SelectDesktopBackend("fake"));
        gLastP5System = true;
        gSpeakerOn = false;
        gRegistered = false;
        gPbxRecording = false;
        main = std::make_unique<TFormDialbeamMain>();
        worker = std::make_unique<KeyWorker>(link);
        main->show();
        main->ShowAfterLoginLayout();
    }
    void TearDown() override
    {
        main->close();
        worker.reset();
        // Windows that a test did not open are null here, and deleting null does nothing. Those
        // that were opened go before the main window does.
        delete FormFlexButtons;
        delete FormCallAssistance;
        delete FormDesktopShortCut;
        main.reset();
        // While this flag is set SetTrayState changes nothing, so a value left over from the close
        // would break the tray tests that follow.
        gClosing = false;
        gRegistered = false;
    }
    std::string Sent()
    {
        // Runs the queue, reads the link and empties it, so each call returns just the keys since
        // the last one. The dialling tests rely on this to compare two runs.
        worker->Run();
        const std::string s = link.Text();
        link.Clear();
        return s;
    }
    QStringList Names(const QList<QAction*>& actions)
    {
        QStringList n;
        // An entry with a sub-menu is listed under the menu's name, as the tests look for that. A
        // separator without a name would appear as an empty string, so positions that differ by 1
        // mean direct neighbours.
        for (QAction* a : actions)
            n << (a->menu() ? a->menu()->objectName() : a->objectName());
        return n;
    }

    RecordingLink link;
    std::unique_ptr<TFormDialbeamMain> main;
    std::unique_ptr<KeyWorker> worker;
};

// --- the tray icon -----------------------------------------------------------

TEST_F(Desktop, NewSmsBlinksBetweenItsPictureAndOnlineEachSecondUntilAClick)
{
    // The arguments are whether to blink, the picture and the tip. The picture is shown at once,
    // before the first tick.
    main->SetTrayState(true, 3, GetText("tray_new_sms"));
    EXPECT_EQ(main->TrayPictureShown(), 3);
    ASSERT_TRUE(main->TimerTrayAni->isActive());
    EXPECT_EQ(main->TimerTrayAni->interval(), 1000);
    // One tick a second: the SMS picture, then online, and so on.
    std::vector<int> shown;
    // The first tick shows the SMS picture again and the second one online, so the change becomes
    // visible from the second tick on.
    for (int tick = 0; tick < 4; ++tick) {
        main->TimerTrayAniTimer();
        shown.push_back(main->TrayPictureShown());
    }
    EXPECT_EQ(shown, (std::vector<int>{3, 1, 3, 1}));

    gRegistered = true;
    // 513 and 517 both count as a click and end the blinking, while 512 does not. The picture
    // after a click comes from gRegistered: 1 when registered, 0 when not.
    main->WMTrayIcon(513);
    EXPECT_FALSE(main->TimerTrayAni->isActive());
    EXPECT_EQ(main->TrayPictureShown(), 1);
    EXPECT_EQ(gTrayTip, GetText("tray_connect"));
    EXPECT_FALSE(gTrayAnimating);
    // Not registered, the click shows the offline picture.
    main->SetTrayState(true, 2, GetText("tray_new_vm"));
    gRegistered = false;
    main->WMTrayIcon(517);
    EXPECT_EQ(main->TrayPictureShown(), 0);
    EXPECT_EQ(gTrayTip, GetText("tray_disconnect"));
    // Another mouse message (a move) leaves the blinking alone.
    main->SetTrayState(true, 4, GetText("tray_miss_call"));
    main->WMTrayIcon(512);
    EXPECT_TRUE(main->TimerTrayAni->isActive());
}

TEST_F(Desktop, TheReAddedIconComesBackWithItsPictureTipAndBlinking)
{
    main->SetTrayState(true, 4, QStringLiteral("3 missed calls"));
    main->TimerTrayAniTimer();
    main->TimerTrayAniTimer(); // online picture in between
    // The last tick left picture 1 on show. Getting 4 back proves that the icon is rebuilt from
    // the stored state and not from what was visible at that moment.
    main->AddTrayIcon(false);
    EXPECT_EQ(main->TrayPictureShown(), 4);
    EXPECT_TRUE(main->TimerTrayAni->isActive());
    EXPECT_EQ(main->TrayIcon()->toolTip(), QStringLiteral("3 missed calls"));
    // The first call (creation) starts offline and still.
    main->SetTrayState(false, 1, GetText("tray_connect"));
    // With true the stored state is dropped. It was set to online just before, so picture 0 cannot
    // be a leftover.
    main->AddTrayIcon(true);
    EXPECT_EQ(main->TrayPictureShown(), 0);
    EXPECT_FALSE(main->TimerTrayAni->isActive());
}

TEST_F(Desktop, TipsAreCutTo63AndNothingChangesOnceClosing)
{
    const QString longTip(100, QLatin1Char('x'));
    main->SetTrayState(false, 1, longTip);
    // The cut text is kept in the global as well as on the icon, so adding the icon again would
    // not bring the long tip back.
    EXPECT_EQ(gTrayTip.size(), 63);
    EXPECT_EQ(main->TrayIcon()->toolTip().size(), 63);
    main->SetTrayState(false, 7, QString()); // no such picture: offline
    EXPECT_EQ(main->TrayPictureShown(), 0);
    EXPECT_TRUE(gTrayTip.isEmpty());

    gClosing = true;
    // Picture 0 and the stopped timer come from the step before; a request that got through would
    // show picture 2 and start the blinking.
    main->SetTrayState(true, 2, QStringLiteral("late"));
    main->TimerTrayAniTimer();
    EXPECT_EQ(main->TrayPictureShown(), 0);
    EXPECT_FALSE(main->TimerTrayAni->isActive());
    gClosing = false;
}

TEST_F(Desktop, TrayMenuItemsInOrderAndTheirActions)
{
    EXPECT_EQ(Names(main->dxBarPopupMenuTray->actions()),
              (QStringList{"dxBarButtonPopupCancel", "dxBarSubItemMenuCallAssist",
                           "dxBarSubItemMenuCallAssist2", "dxBarSubItemMenuRecent", "dxBarSubItemMenuSPK",
                           "dxBarSubItemMenuShowMain", "dxBarSubItemMenuExit"}));
    main->dxBarSubItemMenuSPK->trigger();
    EXPECT_EQ(Sent(), "k110");

    // The call-assistance items show and close their windows and check the
    // Tools menu's twins.
    main->dxBarSubItemMenuCallAssist->trigger();
    ASSERT_TRUE(FormCallAssistance);
    EXPECT_TRUE(FormCallAssistance->isVisible());
    EXPECT_TRUE(main->dxBarSubItemCallAssistance->isChecked());
    main->dxBarSubItemMenuCallAssist2->trigger();
    ASSERT_TRUE(FormDesktopShortCut);
    EXPECT_TRUE(FormDesktopShortCut->isVisible());
    EXPECT_TRUE(main->dxBarSubItemCallAssistance2->isChecked());
    // The tray item and the Tools item stand for the same window, so unchecking one has to close
    // the window and clear the other.
    main->dxBarSubItemCallAssistance->trigger(); // the Tools item unchecks
    EXPECT_FALSE(FormCallAssistance->isVisible());
    EXPECT_FALSE(main->dxBarSubItemMenuCallAssist->isChecked());
    // Opening the menu sets the check marks from the windows.
    FormDesktopShortCut->close();
    // The window was closed by itself and not through a menu item, so the check mark is put right
    // when the menu is about to open. Emitting the signal does that without popping the menu up.
    emit main->dxBarPopupMenuTray->aboutToShow();
    EXPECT_FALSE(main->dxBarSubItemMenuCallAssist2->isChecked());

    // Show Main Window brings a hidden window back.
    main->hide();
    main->dxBarSubItemMenuShowMain->trigger();
    EXPECT_TRUE(main->isVisible());
}

TEST_F(Desktop, RecentCallsDialWithTheirLineAndTheSubMenuHidesWhileEmpty)
{
    // menuAction() is the sub-menu's entry in the tray menu. The menu's own isVisible() would tell
    // whether it is open, which is a different question.
    EXPECT_FALSE(main->dxBarSubItemMenuRecent->menuAction()->isVisible());
    QAction* plain = main->AddTrayRecentCall(QStringLiteral("Bob"), TCallLogInfo{"205", QString()});
    QAction* outside = main->AddTrayRecentCall(QStringLiteral("Carol"), TCallLogInfo{"4567", "9"});
    EXPECT_TRUE(main->dxBarSubItemMenuRecent->menuAction()->isVisible());
    WriteSetting(QStringLiteral("COACCESSCODE"), QStringLiteral("9"));

    main->TrayRecentClick(plain);
    const std::string bob = Sent();
    // The expected keys come from calling SendKeyEvent directly with the same number, so the test
    // does not repeat the digit table. The check for an empty string below rules out two silent
    // runs that merely agree.
    SendKeyEvent(kBtnModeDialKeys, 0, QStringLiteral("205"), 1, kBtnKindPlain);
    EXPECT_EQ(bob, Sent());
    EXPECT_FALSE(bob.empty());

    main->TrayRecentClick(outside);
    const std::string carol = Sent();
    SendKeyEvent(kBtnModeDialKeys, 0, QStringLiteral("4567"), 1, kBtnKindPlain, 1, QStringLiteral("9"));
    EXPECT_EQ(carol, Sent());
    // rfind with position 0 tests the start of the text. k24 is the key of the digit 9, the line
    // stored with this call.
    EXPECT_EQ(carol.rfind("k24 ", 0), 0u) << carol; // the outside-line code first

    // An item without a recent call does nothing.
    QAction bare(QStringLiteral("nothing"));
    main->TrayRecentClick(&bare);
    EXPECT_EQ(Sent(), "");
    main->ClearTrayRecentCalls();
    EXPECT_FALSE(main->dxBarSubItemMenuRecent->menuAction()->isVisible());
}

// --- the clipboard dial --------------------------------------------------------

TEST_F(Desktop, CtrlShiftDDialsTheClipboardOnceAfterCtrlOrShiftIsReleased)
{
    unsigned mods = 0;
    uint32_t keysym = 0;
    ASSERT_TRUE(vplat::FakeDesktop::Grabbed(main->ClipboardDialAtom, &mods, &keysym));
    EXPECT_EQ(mods, vplat::kDesktopControl | vplat::kDesktopShift);
    EXPECT_EQ(keysym, vplat::kKeysymD);

    const QString number = QStringLiteral("+82 (31) 123-4567");
    QApplication::clipboard()->setText(number);
    vplat::FakeDesktop::SetHeldModifiers(vplat::kDesktopControl | vplat::kDesktopShift);
    // Both keys are still down, so the press just marks the dial as pending and starts the 100 ms
    // timer.
    vplat::FakeDesktop::PressHotKey(main->ClipboardDialAtom);
    EXPECT_TRUE(main->ClipboardDialPending);
    ASSERT_TRUE(main->TimerCtrlShiftD->isActive());
    EXPECT_EQ(main->TimerCtrlShiftD->interval(), 100);
    // Held for a while: the key repeats, the timer looks again and again.
    for (int i = 0; i < 30; ++i) {
        // The repeated presses must not add up: after 31 of them the release still has to produce
        // a single dial.
        vplat::FakeDesktop::PressHotKey(main->ClipboardDialAtom);
        main->TimerCtrlShiftDTimer();
        EXPECT_TRUE(main->TimerCtrlShiftD->isActive());
    }
    EXPECT_EQ(Sent(), "");
    // Shift comes up, Ctrl is still held: the number goes, once.
    vplat::FakeDesktop::SetHeldModifiers(vplat::kDesktopControl);
    main->TimerCtrlShiftDTimer();
    EXPECT_FALSE(main->TimerCtrlShiftD->isActive());
    EXPECT_FALSE(main->ClipboardDialPending);
    const std::string dialled = Sent();
    // The number is passed with its plus sign, brackets and hyphen, so equal output shows that the
    // clipboard text is dialled as that same call would dial it. A second dial would make the two
    // strings differ.
    SendKeyEvent(kBtnModeDialKeys, 0, number, 1, kBtnKindPlain);
    EXPECT_EQ(dialled, Sent());
    // Key by key, the local number last.
    EXPECT_NE(dialled.find("k16 k17 k18 k19 k20 k21 k22"), std::string::npos) << dialled;

    // A clipboard without text dials nothing and ends the wait.
    QApplication::clipboard()->clear();
    vplat::FakeDesktop::SetHeldModifiers(0);
    vplat::FakeDesktop::PressHotKey(main->ClipboardDialAtom);
    main->TimerCtrlShiftDTimer();
    EXPECT_FALSE(main->ClipboardDialPending);
    EXPECT_EQ(Sent(), "");
}

TEST_F(Desktop, TheHotKeyGoesAtTheCloseAndAGrabHeldElsewhereIsTraced)
{
    const int id = main->ClipboardDialAtom;
    main->close();
    EXPECT_FALSE(vplat::FakeDesktop::Grabbed(id));

    Tfmdebug* trace = EnsureTraceWindow();
    trace->Memo1->clear();
    trace->show();
    // The trace has to be running before the window is built, since the failed grab is reported
    // from its constructor.
    trace->SetStarted(true);
    vplat::FakeDesktop::SetGrabsFail(true);
    auto second = std::make_unique<TFormDialbeamMain>();
    EXPECT_TRUE(trace->Memo1->toPlainText().contains("Ctrl+Shift+D not registered"))
        << trace->Memo1->toPlainText().toStdString();
    second->close();
    second.reset();
    trace->SetStarted(false);
    trace->hide();
    // Takes the place of the window closed above, so that TearDown has one to close.
    main = std::make_unique<TFormDialbeamMain>();
}

// --- window options and menu items -------------------------------------------

TEST_F(Desktop, StayOnTopAndTransparency)
{
    main->dxBarSubItemStayOnTop->trigger();
    EXPECT_TRUE(main->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    // Changing the flags of a Qt window hides it, so it has to be shown again after the switch.
    EXPECT_TRUE(main->isVisible());
    main->dxBarSubItemStayOnTop->trigger();
    EXPECT_FALSE(main->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    const struct {
        int tag;
        int alpha;
    } cases[] = {{1, 50}, {2, 120}, {3, 180}, {4, 255}};
    for (const auto& c : cases) {
        main->dxBarButtonTransparent[c.tag - 1]->trigger();
        // The opacity is the alpha over 255, so tag 1 gives 50 / 255, about 0.196. The tolerance
        // leaves room for rounding, as one alpha step is about 0.004.
        EXPECT_NEAR(main->windowOpacity(), c.alpha / 255.0, 0.01) << c.tag;
    }
}

TEST_F(Desktop, MenuItemsStandAtTheirPlacesAndOpenTheirWindows)
{
    const QStringList file = Names(main->dxBarSubItemFile->actions());
    EXPECT_LT(file.indexOf("dxBarSubItemStayOnTop"), file.indexOf("dxBarSubItemTransparent"));
    EXPECT_EQ(file.indexOf("dxBarSubItemTransparent") + 1, file.indexOf("dxBarSubItemWinOption"));
    EXPECT_EQ(Names(main->dxBarSubItemTransparent->actions()),
              (QStringList{"dxBarButtonTransparentHigh", "dxBarButtonTransparentMiddle",
                           "dxBarButtonTransparentLow", "dxBarButtonTransparentRestore"}));
    // The headset after the audio items; only the plug-in's sub-menu follows.
    const QStringList setting = Names(main->dxBarSubItemSetting->actions());
    // Index plus 2 equals the size when exactly one entry follows: with 10 entries the headset
    // would stand at index 8.
    EXPECT_EQ(setting.indexOf("dxBarAudioHookSwitch") + 2, setting.size());
    const QStringList view = Names(main->dxBarSubItemView->actions());
    EXPECT_EQ(view.indexOf("Action_flexbtn") + 1, view.indexOf("dxBarViewToolbar"));
    const QStringList tools = Names(main->dxBarSubItemMenuTools->actions());
    const int hotkey = tools.indexOf("dxBarSubItemShortCutManager");
    EXPECT_EQ(tools.indexOf("dxBarSubItemCallAssistance"), hotkey + 1);
    EXPECT_EQ(tools.indexOf("dxBarSubItemCallAssistance2"), hotkey + 2);
    EXPECT_EQ(Names(main->dxBarSubItemMenuHelp->actions()), (QStringList{"Action_Help", "dxBarAbout"}));
    EXPECT_EQ(main->Action_Help->shortcut(), QKeySequence(Qt::Key_F1));

    // The flex-button row of the hot keys and the bottom tool bar's button 8.
    main->RunHotkeyAction(4);
    ASSERT_TRUE(FormFlexButtons);
    EXPECT_TRUE(FormFlexButtons->isVisible());
    FormFlexButtons->close();
    // The window was closed just before, so being visible now can only come from the tool bar
    // button.
    main->ToolbarClick(8);
    EXPECT_TRUE(FormFlexButtons->isVisible());
}

TEST_F(Desktop, F1OpensTheUserGuideFromTheProgramFolder)
{
    const QString guide = AppFile(QStringLiteral("\\Vocantra_UG.PDF"));
    // The guide must be missing at the start, because the test also shows that the action puts it
    // into the program folder before opening it.
    ASSERT_FALSE(QFile::exists(guide));
    // The desktop's opener is replaced by one that notes the file.
    FileOpener opener;
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &opener, "open");
    main->Action_Help->trigger();
    // The opener is a local object, so the handler is removed before it goes out of scope.
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    EXPECT_EQ(opener.opened, QUrl::fromLocalFile(guide));
    ASSERT_TRUE(QFile::exists(guide));
    QFile f(guide);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Each PDF file starts with these five bytes, so this catches a guide that is empty or of
    // another kind.
    EXPECT_TRUE(f.read(5) == "%PDF-");
}

// --- renders -----------------------------------------------------------------

TEST_F(Desktop, RendersTheTrayMenuAndTheTrayPictures)
{
    main->AddTrayRecentCall(QStringLiteral("Bob   :   205"), TCallLogInfo{"205", QString()});
    QMenu* menu = main->dxBarPopupMenuTray;
    emit menu->aboutToShow();
    menu->ensurePolished();
    // The menu is not popped up, so it is polished and sized by hand; without that the grab would
    // not have the size of its items.
    menu->adjustSize();
    const QImage img = menu->grab().toImage();
    EXPECT_GT(img.height(), 6 * 16);
    phonetest::SaveRenders(img, QStringLiteral("tray_menu"));

    // Five cells of 40 by 40, each with a 32 pixel picture and a 4 pixel margin; picture 2 starts
    // at x = 84.
    QImage strip(5 * 40, 40, QImage::Format_ARGB32);
    strip.fill(Qt::white);
    QPainter p(&strip);
    for (int i = 0; i < 5; ++i)
        p.drawPixmap(i * 40 + 4, 4, skin::TrayPicture(i, 32));
    // The painter has to let go of the image before it is saved.
    p.end();
    phonetest::SaveRenders(strip, QStringLiteral("tray_pictures"));
}

} // namespace

#include "test_desktop_tray.moc"
