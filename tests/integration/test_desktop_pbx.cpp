// The desktop windows against the test PBX on loopback: the flex keys'
// labels and lamps the PBX sends appear on the flex window, a click on
// button 12 presses key 43, programming a key (station number, outside-line
// speed dial) and clearing it reach the PBX as its key sequences, the call
// bar and the dialer dial a favourite, and the fake headset's hook switch
// answers a ringing call with the speaker key. On an X display (a child of
// this program on the xcb platform): Ctrl+Shift+D grabbed for the whole
// desktop dials the number xclip holds, once, after Ctrl or Shift comes up
// while another client has the focus; a grab held by another client is
// traced; the tray icon docks in trayer and a right click opens its menu.
#include <gtest/gtest.h>

#include <cmath>

#include <QApplication>
#include <QGuiApplication>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProcess>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <cstdlib>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTreeWidget>
#include <string>

#include "common/TestEnv.h"
#include "core/UIpkts.h"
#include "core/Udebug.h"
#include "core/UnitBtnEvent.h"
#include "core/UnitCommonProc.h"
#include "core/UnitEventSession.h"
#include "core/UnitGlobals.h"
#include "core/UnitRegister.h"
#include "integration/LoginFixture.h"
#include "pbx/TestPbxDisplay.h"
#include "phone/UnitCallAssistance.h"
#include "phone/UnitDesktopShortCut.h"
#include "phone/UnitDialbeamMain.h"
#include "phone/UnitFlexButtonSet.h"
#include "phone/UnitFlexButtons.h"
#include "phone/UnitHookSwitchSetting.h"
#include "phone/UnitPhoneServices.h"
#include "platform/Desktop.h"
#include "platform/Headset.h"

using namespace testpbx;

namespace {

class DesktopPbx : public logintest::LoginTest {
protected:
    void SetUp() override
    {
        LoginTest::SetUp();
        InstallPhoneWindowServices();
        ASSERT_TRUE(vplat::SelectHeadsetBackend("fake"));
        vplat::FakeHeadset::Reset();
        for (const auto& [key, value] : {std::pair{"bUserID", "TRUE"},
                                         {"UserID", "alice"},
                                         {"bUserPW", "TRUE"},
                                         {"UserPW", "s3cret"},
                                         {"bAutoLogin", "TRUE"}})
            AccessIniValue(false, QString::fromLatin1(key), QString::fromLatin1(value),
                           QStringLiteral("LOGIN"));
        WriteSetting(QStringLiteral("HEADSET_INJECT"), QStringLiteral("TRUE"));
        WriteSetting(QStringLiteral("HEADSET_TYPE"), QStringLiteral("910"));
        window = new TFormDialbeamMain();
        CreateFormFlexButtons();
        CreateFormFlexButtonSet();
        CreateFormCallAssistance();
        CreateFormDesktopShortCut();
        CreateFormHookSwitchSetting();
    }
    void TearDown() override
    {
        gBtnEventThread = nullptr;
        if (worker)
            worker->Stop();
        if (!window->CloseDone())
            window->close();
        delete FormHookSwitchSetting;
        delete FormDesktopShortCut;
        delete FormCallAssistance;
        delete FormFlexButtonSet;
        delete FormFlexButtons;
        delete window;
        vplat::FakeHeadset::Reset();
        vplat::ForgetHeadsetChoice();
        LoginTest::TearDown();
    }
    void ShowAndLogIn()
    {
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        Advance(200);
        vtest::WaitUntil([] { return gSendQueue.load() > 0; });
        Advance(300);
        ASSERT_TRUE(WaitRegistered());
        // The keys go through a worker on the test's clock.
        StopBtnEventWorker();
        worker = std::make_unique<TThreadBtnStrEvent>(PbxKeyLink(), &clock);
        worker->Start();
        gBtnEventThread = worker.get();
        gSystemType = 5;
        gLastP5System = true;
        pbx.ClearReceived();
        m_sentBefore = Sent();
    }
    // Runs the worker to its end and gives what reached the PBX since the
    // last call: "k107 k235 d205".
    std::string Keys()
    {
        auto arrived = [&] { return pbx.ReceivedCount() >= size_t(Sent() - m_sentBefore); };
        for (int guard = 0; guard < 400; ++guard) {
            EXPECT_TRUE(vtest::WaitUntil([&] { return worker->Idle() || worker->WaitDueUs() >= 0; }));
            EXPECT_TRUE(vtest::WaitUntil(arrived));
            if (worker->Idle())
                break;
            const int64_t due = worker->WaitDueUs();
            clock.SetUs(due);
            EXPECT_TRUE(vtest::WaitUntil([&] { return worker->WaitDueUs() != due || worker->Idle(); }));
        }
        const std::string keys = KeyEventText(KeyEvents(pbx.Received()));
        pbx.ClearReceived();
        m_sentBefore = Sent();
        return keys;
    }
    void Clear() { Keys(); }
    // The presses of keys, each followed by its release.
    static std::string Presses(std::initializer_list<int> codes)
    {
        std::string s;
        for (int c : codes)
            s += (s.empty() ? "k" : " k") + std::to_string(c) + " k" + std::to_string(c + 128);
        return s;
    }
    // A number key by key.
    static std::string Digits(const char* digits)
    {
        std::string s;
        for (const char* p = digits; *p; ++p) {
            const int code = *p == '0' ? 25 : 16 + (*p - '1');
            s += (s.empty() ? "k" : " k") + std::to_string(code) + " k" + std::to_string(code + 128);
        }
        return s;
    }

    TFormDialbeamMain* window = nullptr;
    std::unique_ptr<TThreadBtnStrEvent> worker;

private:
    uint64_t m_sentBefore = 0;
};

TEST_F(DesktopPbx, FlexLabelsAndLampsAppearAndButton12PressesKey43)
{
    ShowAndLogIn();
    std::vector<QByteArray> labels(48, QByteArray("EMPTY"));
    labels[0] = "STASPD01";
    labels[1] = "SPD 02";
    labels[11] = "STA 212";
    labels[47] = "CO 05";
    ASSERT_TRUE(pbx.Send(FlexLabels(0x105, labels)));
    TFormFlexButtons* flex = FormFlexButtons;
    ASSERT_TRUE(vtest::WaitUntil([flex] { return flex->Button(48)->FlexPbxLabel->text() == "CO 05"; }));
    EXPECT_EQ(flex->Button(1)->FlexPbxLabel->text(), "SPD01");
    EXPECT_EQ(flex->Button(2)->FlexPbxLabel->text(), "SPD 02");
    EXPECT_EQ(flex->Button(12)->FlexPbxLabel->text(), "STA 212");
    EXPECT_TRUE(flex->Button(3)->FlexPbxLabel->text().isEmpty());

    ASSERT_TRUE(pbx.Send(LampMessage(0x105, FlexLeds({1, 24, 25, 48}))));
    ASSERT_TRUE(vtest::WaitUntil([flex] { return flex->Button(48)->LampState == 3; }));
    for (int n : {1, 24, 25})
        EXPECT_EQ(flex->Button(n)->LampState, 3) << n;
    EXPECT_EQ(flex->Button(2)->LampState, 2) << "a dark LED";
    ASSERT_TRUE(pbx.Send(LampMessage(0x105, FlexLeds({}))));
    ASSERT_TRUE(vtest::WaitUntil([flex] { return flex->Button(48)->LampState == 2; }));

    Clear();
    window->ToolbarClick(8);
    ASSERT_TRUE(flex->isVisible());
    QTest::mouseClick(flex->Button(12)->FlexOverlay, Qt::LeftButton);
    EXPECT_EQ(Keys(), Presses({43}));
}

TEST_F(DesktopPbx, ProgrammingAndClearArriveAsThePbxsSequences)
{
    ShowAndLogIn();
    gCoNumPlan = QStringLiteral("00");
    WriteSetting(QStringLiteral("COACCESSCODE"), QStringLiteral("9"));
    WriteSetting(QStringLiteral("PBXACCESSCODE"), QString());
    std::vector<QByteArray> labels(48, QByteArray("EMPTY"));
    labels[0] = "SPD 00";
    labels[4] = "SPD 01";
    ASSERT_TRUE(pbx.Send(FlexLabels(0x105, labels)));
    TFormFlexButtons* flex = FormFlexButtons;
    ASSERT_TRUE(vtest::WaitUntil([flex] { return flex->Button(5)->FlexPbxLabel->text() == "SPD 01"; }));
    Clear();

    // A station number on button 12.
    flex->SelectedButton = 12;
    flex->FlexSetAttribute->trigger();
    TFormFlexButtonSet* set = FormFlexButtonSet;
    ASSERT_TRUE(set->isVisible());
    set->EditPhoneNumber->setText(QStringLiteral("205"));
    ASSERT_TRUE(set->btnOKClick());
    EXPECT_EQ(Keys(), Presses({107, 43}) + " " + Digits("205") + " " + Presses({109, 110}));

    // An outside-line speed dial on button 5, in its own bin.
    flex->SelectedButton = 5;
    flex->FlexSetAttributeClick();
    EXPECT_TRUE(set->CheckBoxCoCheck->isChecked());
    EXPECT_EQ(set->ComboBoxSpeedNum->currentText(), "01");
    set->EditPhoneNumber->setText(QStringLiteral("5551234"));
    ASSERT_TRUE(set->btnOKClick());
    EXPECT_EQ(Keys(),
              Presses({107, 108}) + " " + Digits("0195551234") + " " + Presses({109, 110, 107, 36, 108}) + " "
                  + Digits("01") + " " + Presses({109, 110}));

    // Clear of button 12.
    flex->SelectedButton = 12;
    flex->FlexClear->trigger();
    EXPECT_EQ(Keys(), Presses({107, 43, 108, 109, 110}));
}

TEST_F(DesktopPbx, TheCallBarAndTheDialerDialAFavourite)
{
    ShowAndLogIn();
    window->AddOrUpdateFavorite(QStringLiteral("Bob"), QStringLiteral("205"), true);
    window->AddOrUpdateFavorite(QStringLiteral("Carol"), QStringLiteral("0311234567"), true);
    Clear();

    window->dxBarSubItemMenuCallAssist->trigger();
    TFormCallAssistance* bar = FormCallAssistance;
    ASSERT_TRUE(bar->isVisible());
    ASSERT_EQ(bar->cxComboBoxList->count(), 2);
    bar->cxComboBoxList->setCurrentIndex(1);
    bar->btnMakeCallClick();
    EXPECT_EQ(Keys(), "d0311234567");

    window->dxBarSubItemMenuCallAssist2->trigger();
    TFormDesktopShortCut* dialer = FormDesktopShortCut;
    ASSERT_TRUE(dialer->isVisible());
    ASSERT_EQ(dialer->ListViewDesktopList->topLevelItemCount(), 2);
    dialer->ListViewDesktopList->topLevelItem(0)->setSelected(true);
    dialer->menu_make_callClick();
    EXPECT_EQ(Keys(), "d205");

    // The log-out closes both.
    window->cxLabelMainBtnClick(1);
    EXPECT_FALSE(bar->isVisible());
    EXPECT_FALSE(dialer->isVisible());
}

TEST_F(DesktopPbx, TheHeadsetsHookSwitchAnswersARingingCall)
{
    ShowAndLogIn();
    vplat::FakeHeadset::Attach();
    ASSERT_TRUE(FormHookSwitchSetting->DeviceAttached);
    Clear();
    // The speaker key goes at once, without the worker's pacing.
    vplat::FakeHeadset::Set(vplat::HeadsetControl::HookSwitch, true);
    EXPECT_EQ(Keys(), Presses({110}));
    std::vector<uint8_t> lamps(72, 0);
    lamps[36] = LampByte(0, 1);
    ASSERT_TRUE(pbx.Send(LampMessage(0x105, lamps)));
    ASSERT_TRUE(vtest::WaitUntil([] { return gSpeakerOn; }));
    // On hook again: the speaker key once more.
    vplat::FakeHeadset::Set(vplat::HeadsetControl::HookSwitch, false);
    EXPECT_EQ(Keys(), Presses({110}));
}

TEST_F(DesktopPbx, TheLogOutPutsTheGnHeadsetsLampsOut)
{
    delete FormHookSwitchSetting;
    WriteSetting(QStringLiteral("HEADSET_TYPE"), QStringLiteral("8120"));
    CreateFormHookSwitchSetting();
    ShowAndLogIn();
    vplat::FakeHeadset::Attach();
    std::vector<uint8_t> lamps(72, 0);
    lamps[36] = LampByte(0, 1); // speaker: the audio link
    lamps[30] = LampByte(0, 1); // mute
    ASSERT_TRUE(pbx.Send(LampMessage(0x105, lamps)));
    ASSERT_TRUE(vtest::WaitUntil([] { return vplat::FakeHeadset::Lamp(vplat::HeadsetLamp::Mute); }));
    ASSERT_TRUE(vtest::WaitUntil([] { return vplat::FakeHeadset::Lamp(vplat::HeadsetLamp::OffHook); }));
    window->cxLabelMainBtnClick(1);
    EXPECT_FALSE(vplat::FakeHeadset::Lamp(vplat::HeadsetLamp::OffHook));
    EXPECT_FALSE(vplat::FakeHeadset::Lamp(vplat::HeadsetLamp::Mute));
}

// --- on an X display ---------------------------------------------------------

// Another client of the display: a window of its own that takes the focus,
// XTest key presses, and key grabs.
class XClient {
public:
    XClient()
    {
        m_c = xcb_connect(nullptr, nullptr);
        m_screen = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data;
        m_syms = xcb_key_symbols_alloc(m_c);
    }
    ~XClient()
    {
        xcb_key_symbols_free(m_syms);
        xcb_disconnect(m_c);
    }
    xcb_keycode_t Code(xcb_keysym_t sym)
    {
        xcb_keycode_t* codes = xcb_key_symbols_get_keycode(m_syms, sym);
        const xcb_keycode_t code = codes ? codes[0] : 0;
        free(codes);
        return code;
    }
    void Key(xcb_keysym_t sym, bool down)
    {
        xcb_test_fake_input(m_c, down ? XCB_KEY_PRESS : XCB_KEY_RELEASE, Code(sym), XCB_CURRENT_TIME,
                            XCB_NONE, 0, 0, 0);
        Sync();
    }
    // A mapped window of this client with the input focus.
    void TakeFocus()
    {
        const xcb_window_t w = xcb_generate_id(m_c);
        xcb_create_window(m_c, XCB_COPY_FROM_PARENT, w, m_screen->root, 600, 400, 100, 100, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, m_screen->root_visual, 0, nullptr);
        xcb_map_window(m_c, w);
        Sync();
        xcb_set_input_focus(m_c, XCB_INPUT_FOCUS_POINTER_ROOT, w, XCB_CURRENT_TIME);
        Sync();
        m_focus = w;
    }
    xcb_window_t Focus()
    {
        xcb_get_input_focus_reply_t* r = xcb_get_input_focus_reply(m_c, xcb_get_input_focus(m_c), nullptr);
        const xcb_window_t w = r ? r->focus : XCB_NONE;
        free(r);
        return w;
    }
    // Ctrl+Shift+D grabbed by this client (plain, without lock states).
    bool GrabCtrlShiftD()
    {
        xcb_void_cookie_t ck
            = xcb_grab_key_checked(m_c, 1, m_screen->root, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT,
                                   Code(0x64), XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
        xcb_generic_error_t* e = xcb_request_check(m_c, ck);
        free(e);
        return e == nullptr;
    }
    xcb_window_t FocusWindow() const { return m_focus; }
    // A click of a mouse button at a point of the screen.
    void Click(const QPoint& at, int button)
    {
        xcb_test_fake_input(m_c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, m_screen->root, int16_t(at.x()),
                            int16_t(at.y()), 0);
        Sync();
        xcb_test_fake_input(m_c, XCB_BUTTON_PRESS, uint8_t(button), XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        Sync();
        xcb_test_fake_input(m_c, XCB_BUTTON_RELEASE, uint8_t(button), XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        Sync();
    }

private:
    void Sync() { free(xcb_get_input_focus_reply(m_c, xcb_get_input_focus(m_c), nullptr)); }
    xcb_connection_t* m_c = nullptr;
    xcb_screen_t* m_screen = nullptr;
    xcb_key_symbols_t* m_syms = nullptr;
    xcb_window_t m_focus = XCB_NONE;
};

constexpr xcb_keysym_t kControlL = 0xFFE3;
constexpr xcb_keysym_t kShiftL = 0xFFE1;
constexpr xcb_keysym_t kKeyD = 0x64;

bool OnX11Child()
{
    return qEnvironmentVariableIsSet("VOCANTRA_X11_CHILD") && QGuiApplication::platformName() == "xcb";
}

TEST_F(DesktopPbx, X11ChildClipboardDial)
{
    if (!OnX11Child())
        GTEST_SKIP() << "runs as a child on an X display";
    EXPECT_EQ(vplat::CurrentDesktopName(), "x11");
    ShowAndLogIn();
    const QString number = QStringLiteral("+82 (31) 123-4567");
    QProcess xclip;
    xclip.start(QStringLiteral("xclip"), {"-quiet", "-selection", "clipboard", "-i"});
    ASSERT_TRUE(xclip.waitForStarted());
    xclip.write(number.toUtf8());
    xclip.closeWriteChannel();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::clipboard()->text() == number; }, 5000));
    Clear();

    XClient other;
    other.TakeFocus();
    ASSERT_EQ(other.Focus(), other.FocusWindow());
    other.Key(kControlL, true);
    other.Key(kShiftL, true);
    other.Key(kKeyD, true);
    other.Key(kKeyD, false);
    ASSERT_TRUE(QTest::qWaitFor([this] { return window->ClipboardDialPending; }, 5000))
        << "the grab took the key";
    // Held: the key repeats, nothing is dialled.
    for (int i = 0; i < 3; ++i) {
        other.Key(kKeyD, true);
        other.Key(kKeyD, false);
        QTest::qWait(150);
    }
    EXPECT_TRUE(window->ClipboardDialPending);
    EXPECT_EQ(Keys(), "");
    other.Key(kShiftL, false);
    ASSERT_TRUE(QTest::qWaitFor([this] { return !window->ClipboardDialPending; }, 5000));
    const std::string dialled = Keys();
    other.Key(kControlL, false);
    QTest::qWait(300);
    EXPECT_EQ(Keys(), "") << "once";
    SendKeyEvent(kBtnModeDialKeys, 0, number, 1, kBtnKindPlain);
    EXPECT_EQ(dialled, Keys());
    EXPECT_FALSE(dialled.empty());
    EXPECT_EQ(other.Focus(), other.FocusWindow()) << "the focus stayed with the other client";
    xclip.kill();
    xclip.waitForFinished();
}

TEST_F(DesktopPbx, X11ChildGrabHeldElsewhere)
{
    if (!OnX11Child())
        GTEST_SKIP() << "runs as a child on an X display";
    window->UnregisterClipboardHotKey();
    XClient other;
    ASSERT_TRUE(other.GrabCtrlShiftD());
    Tfmdebug* trace = EnsureTraceWindow();
    trace->Memo1->clear();
    trace->show();
    trace->SetStarted(true);
    window->RegisterClipboardHotKey();
    const QString text = trace->Memo1->toPlainText();
    EXPECT_TRUE(text.contains("Ctrl+Shift+D not registered")) << text.toStdString();
    trace->SetStarted(false);
    trace->hide();
}

TEST_F(DesktopPbx, X11ChildTrayIconInTrayerAndItsMenu)
{
    if (!OnX11Child())
        GTEST_SKIP() << "runs as a child on an X display";
    if (QStandardPaths::findExecutable("trayer").isEmpty())
        GTEST_SKIP() << "trayer missing: skipped";
    QProcess tray;
    tray.start(QStringLiteral("trayer"),
               {"--edge", "top", "--align", "left", "--widthtype", "pixel", "--width", "120", "--height",
                "28", "--SetDockType", "false"});
    ASSERT_TRUE(tray.waitForStarted());
    ASSERT_TRUE(QTest::qWaitFor([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, 10000));
    window->AddTrayIcon(false);
    QSystemTrayIcon* icon = window->TrayIcon();
    ASSERT_TRUE(icon);
    ASSERT_TRUE(QTest::qWaitFor([icon] { return icon->isVisible() && !icon->geometry().isEmpty(); }, 10000));
    // The icon's place is known a little before the tray has mapped it:
    // the click is tried again, at the place of the moment.
    XClient other;
    bool opened = false;
    for (int attempt = 0; attempt < 5 && !opened; ++attempt) {
        QTest::qWait(300);
        const QRect place = icon->geometry();
        EXPECT_LT(place.top(), 60) << "docked in the tray at the top";
        other.Click(place.center(), 3);
        opened = QTest::qWaitFor([this] { return window->dxBarPopupMenuTray->isVisible(); }, 1500);
    }
    EXPECT_TRUE(opened);
    window->dxBarPopupMenuTray->hide();
    tray.kill();
    tray.waitForFinished();
}

// What xprop says of one property of a window ("" when it cannot tell).
QString WindowProperty(WId id, const char* property)
{
    QProcess xprop;
    xprop.start(QStringLiteral("xprop"), {"-id", QString::number(id), QString::fromLatin1(property)});
    if (!xprop.waitForFinished(5000) || xprop.exitCode() != 0)
        return QString();
    return QString::fromUtf8(xprop.readAllStandardOutput()).trimmed();
}

// Under a window manager the menu's stay on top and transparency become the
// window's _NET_WM_STATE_ABOVE and _NET_WM_WINDOW_OPACITY.
TEST_F(DesktopPbx, X11ChildStayOnTopAndOpacityUnderOpenbox)
{
    if (!OnX11Child())
        GTEST_SKIP() << "runs as a child on an X display";
    if (QStandardPaths::findExecutable("openbox").isEmpty()
        || QStandardPaths::findExecutable("xprop").isEmpty())
        GTEST_SKIP() << "openbox or xprop missing: skipped";
    // The platform window's id: the widget's own may be stale once the
    // platform has made its window anew for a change of flags.
    const auto Native = [this] { return window->windowHandle()->winId(); };
    QProcess wm;
    wm.start(QStringLiteral("openbox"), {"--sm-disable"});
    ASSERT_TRUE(wm.waitForStarted());
    window->show();
    // The window manager has taken the window once it gives it a frame.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return !WindowProperty(Native(), "_NET_FRAME_EXTENTS").isEmpty()
                && !WindowProperty(Native(), "_NET_FRAME_EXTENTS").contains("not found");
        },
        10000));
    window->dxBarSubItemStayOnTop->trigger();
    // A change of flags makes the native window anew: its id is read after.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return WindowProperty(Native(), "_NET_WM_STATE").contains("_NET_WM_STATE_ABOVE"); }, 5000))
        << WindowProperty(Native(), "_NET_WM_STATE").toStdString();
    window->dxBarSubItemStayOnTop->trigger();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return !WindowProperty(Native(), "_NET_WM_STATE").contains("_NET_WM_STATE_ABOVE"); }, 5000));

    window->dxBarButtonTransparent[1]->trigger(); // the middle level, 120 of 255
    const auto opacity = [&] {
        const QString text = WindowProperty(Native(), "_NET_WM_WINDOW_OPACITY");
        const int at = text.indexOf(QLatin1Char('='));
        return at < 0 ? -1.0 : text.mid(at + 1).trimmed().toDouble() / 4294967295.0;
    };
    EXPECT_TRUE(QTest::qWaitFor([&] { return std::abs(opacity() - 120 / 255.0) < 0.01; }, 5000)) << opacity();
    window->dxBarButtonTransparent[3]->trigger(); // opaque again
    EXPECT_TRUE(QTest::qWaitFor([&] { return opacity() < 0 || std::abs(opacity() - 1.0) < 0.01; }, 5000))
        << opacity();
    wm.terminate();
    wm.waitForFinished(3000);
}

// The X11 cases above, in a child on the xcb platform with the X11 desktop
// backend.
TEST(DesktopX11, HotKeyGrabOnTheDisplay)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "no X display: skipped";
    if (QStandardPaths::findExecutable("xclip").isEmpty())
        GTEST_SKIP() << "xclip missing: skipped";
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("VOCANTRA_X11_CHILD", "1");
    env.insert("VOCANTRA_DESKTOP", "x11");
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=DesktopPbx.X11Child*"});
    ASSERT_TRUE(child.waitForStarted());
    ASSERT_TRUE(child.waitForFinished(240000));
    const QString out = QString::fromUtf8(child.readAll());
    EXPECT_EQ(child.exitCode(), 0) << out.toStdString();
    EXPECT_TRUE(out.contains("[  PASSED  ] 4 tests")) << out.toStdString();
    EXPECT_FALSE(out.contains("[  SKIPPED ]")) << out.toStdString();
}

} // namespace
