// The X11 desktop backend's window sharing on a display of its own (Xvfb),
// first without a window manager, then under openbox: it lists the test's
// windows with their titles, owners, rectangles and the active one,
// captures what they show, replays a click and a key by XTest that the
// window receives, and reports the input of another client (xdotool, as a
// remote desktop would replay the user's) but not its own replays. The
// cases run in a child of this program on the xcb platform.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QWidget>

#include <xcb/xcb.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <iostream>
#include <unistd.h>
#include <vector>

#include "messaging/FindWin.h"
#include "platform/Desktop.h"
#include "platform/Trace.h"

namespace {

using vplat::DesktopRect;
using vplat::DesktopWindow;

constexpr uint32_t kLeftColour = 0x3366CC;
constexpr uint32_t kRightColour = 0xCC6633;
constexpr uint32_t kRawColour = 0xAB1234;

// A window in two colours that records the mouse presses and keys it gets.
class Target : public QWidget {
public:
    Target()
    {
        setWindowTitle(QString::fromUtf8("Teilen \xe2\x80\x93 Fenster"));
        setFixedSize(240, 160);
    }
    std::vector<QPoint> presses;
    std::vector<int> keys;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(0, 0, 120, 160, QColor::fromRgb(kLeftColour));
        p.fillRect(120, 0, 120, 160, QColor::fromRgb(kRightColour));
    }
    void mousePressEvent(QMouseEvent* e) override { presses.push_back(e->position().toPoint()); }
    void keyPressEvent(QKeyEvent* e) override { keys.push_back(e->key()); }
};

// Two windows of another client: one titled in Latin-1 only (WM_NAME),
// filled with one colour, and a dialog of it (WM_TRANSIENT_FOR).
class RawClient {
public:
    RawClient()
    {
        m_c = xcb_connect(nullptr, nullptr);
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data;
        const uint32_t background[] = {kRawColour};
        main = Make(screen, 700, 100, background);
        const char title[] = "Caf\xe9";
        xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, main, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                            uint32_t(std::strlen(title)), title);
        dialog = Make(screen, 760, 400, background);
        xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, dialog, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, 6,
                            "Dialog");
        xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, dialog, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW,
                            32, 1, &main);
        xcb_map_window(m_c, main);
        xcb_map_window(m_c, dialog);
        free(xcb_get_input_focus_reply(m_c, xcb_get_input_focus(m_c), nullptr));
    }
    ~RawClient() { xcb_disconnect(m_c); }
    // The client's own request to its window manager to iconify w.
    void Iconify(xcb_window_t w)
    {
        const char name[] = "WM_CHANGE_STATE";
        auto* atom = xcb_intern_atom_reply(m_c, xcb_intern_atom(m_c, 0, sizeof name - 1, name), nullptr);
        xcb_client_message_event_t ev{};
        ev.response_type = XCB_CLIENT_MESSAGE;
        ev.format = 32;
        ev.window = w;
        ev.type = atom ? atom->atom : XCB_ATOM_NONE;
        ev.data.data32[0] = 3; // iconic
        free(atom);
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data;
        xcb_send_event(m_c, 0, screen->root,
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&ev));
        xcb_flush(m_c);
    }
    xcb_window_t main = 0;
    xcb_window_t dialog = 0;

private:
    xcb_window_t Make(xcb_screen_t* screen, int x, int y, const uint32_t* background)
    {
        const xcb_window_t w = xcb_generate_id(m_c);
        xcb_create_window(m_c, XCB_COPY_FROM_PARENT, w, screen->root, int16_t(x), int16_t(y), 200, 120, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL, background);
        return w;
    }
    xcb_connection_t* m_c = nullptr;
};

bool OnChild()
{
    return qEnvironmentVariableIsSet("VOCANTRA_SHARING_X11_CHILD")
        && QGuiApplication::platformName() == "xcb";
}

const DesktopWindow* Find(const std::vector<DesktopWindow>& list, uint64_t id)
{
    for (const DesktopWindow& w : list)
        if (w.id == id)
            return &w;
    return nullptr;
}

DesktopRect GlobalRect(const QWidget& w)
{
    const QPoint at = w.mapToGlobal(QPoint(0, 0));
    return {at.x(), at.y(), at.x() + w.width(), at.y() + w.height()};
}

// Every pixel of a capture of rect has colour c.
bool AllOf(const std::vector<uint32_t>& px, uint32_t c)
{
    return !px.empty() && std::all_of(px.begin(), px.end(), [c](uint32_t p) { return p == c; });
}

// What the server sent before now has been handled.
void Drain()
{
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    free(xcb_get_input_focus_reply(x11->connection(), xcb_get_input_focus(x11->connection()), nullptr));
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

class SharingX11Child : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!OnChild())
            GTEST_SKIP() << "runs as a child on a display of its own";
        auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        ASSERT_TRUE(x11);
        vplat::UseX11Connection(x11->connection());
        vplat::SetTraceSink([this](const std::string& line) { traces.push_back(line); });
        vplat::ForgetDesktopChoice();
        ASSERT_TRUE(vplat::SelectDesktopBackend("x11"));
    }
    void TearDown() override
    {
        if (!OnChild())
            return;
        vplat::CurrentDesktop().WatchLocalInput(nullptr);
        // The backend goes while the toolkit's connection is there.
        vplat::ForgetDesktopChoice();
        vplat::UseX11Connection(nullptr);
        vplat::SetTraceSink(nullptr);
        for (const std::string& line : traces)
            std::cout << "trace: " << line << "\n";
    }
    // The shared memory and the extensions worked: only the refusals the
    // test asked for are traced.
    void ExpectOnlyTheAskedRefusals()
    {
        const std::vector<std::string> asked
            = {"desktop: capture of 0x10 refused", "desktop: capture of 16385x10 refused",
               "desktop: the window to raise is gone", "desktop: a key without a keysym is not replayed"};
        EXPECT_EQ(traces, asked);
    }
    std::vector<std::string> traces;
    vplat::DesktopBackend& desk() { return vplat::CurrentDesktop(); }
};

TEST_F(SharingX11Child, WithoutAndWithAWindowManager)
{
    RawClient other;
    Target target;
    target.move(100, 120);
    target.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&target));
    const uint64_t id = target.windowHandle()->winId();
    EXPECT_EQ(desk().ScreenRect(), (DesktopRect{0, 0, 1280, 1024}));

    // No window manager: the mapped children of the root, bottom first.
    std::vector<DesktopWindow> list = desk().ListTopWindows();
    const DesktopWindow* raw = Find(list, other.main);
    const DesktopWindow* dialog = Find(list, other.dialog);
    const DesktopWindow* mine = Find(list, id);
    ASSERT_TRUE(raw && dialog && mine) << list.size();
    EXPECT_LT(raw - list.data(), dialog - list.data());
    EXPECT_EQ(raw->title, "Caf\xc3\xa9");
    EXPECT_EQ(raw->client, (DesktopRect{700, 100, 900, 220}));
    EXPECT_EQ(raw->frame, raw->client);
    EXPECT_TRUE(raw->viewable);
    EXPECT_TRUE(raw->taskbarStyle);
    EXPECT_EQ(dialog->owner, other.main);
    EXPECT_FALSE(dialog->taskbarStyle);
    EXPECT_EQ(mine->title, "Teilen \xe2\x80\x93 Fenster");
    EXPECT_EQ(mine->pid, int64_t(getpid()));
    EXPECT_FALSE(mine->className.empty());
    EXPECT_EQ(mine->client, GlobalRect(target));

    std::vector<uint32_t> px;
    ASSERT_TRUE(desk().CaptureArea(raw->client, &px));
    EXPECT_TRUE(AllOf(px, kRawColour));
    // Half off the left of the screen: that half black.
    ASSERT_TRUE(desk().CaptureArea({-10, 150, 10, 151}, &px));
    ASSERT_EQ(px.size(), 20u);
    EXPECT_TRUE(AllOf({px.begin(), px.begin() + 10}, 0));
    EXPECT_FALSE(desk().CaptureArea({0, 0, 0, 10}, &px));
    EXPECT_FALSE(desk().CaptureArea({INT_MIN, 0, INT_MAX, 10}, &px));
    ASSERT_TRUE(desk().CaptureArea({-5000, -5000, -4990, -4990}, &px)) << "wholly off the screen";
    EXPECT_TRUE(AllOf(px, 0));

    // The window list component takes the task-bar windows only.
    TWinList winList;
    winList.Refresh();
    EXPECT_TRUE(winList.WindowList().contains(QString::fromUtf8("Caf\xc3\xa9")));
    EXPECT_TRUE(winList.WindowList().contains(target.windowTitle()));
    EXPECT_FALSE(winList.WindowList().contains("Dialog"));

    // Raised without a window manager: on top of the stack, with the focus.
    ASSERT_TRUE(desk().RaiseWindow(other.main));
    ASSERT_TRUE(QTest::qWaitFor([&] { return desk().ActiveWindow() == other.main; }, 5000))
        << desk().ActiveWindow();
    list = desk().ListTopWindows();
    ASSERT_FALSE(list.empty());
    EXPECT_EQ(list.back().id, uint64_t(other.main));
    EXPECT_FALSE(desk().RaiseWindow(0x7FFFFFF)) << "no such window";
    EXPECT_FALSE(desk().RaiseWindow(0));

    // Under openbox: its client list, frames around the clients.
    QProcess wm;
    wm.start(QStringLiteral("openbox"), {"--sm-disable"});
    ASSERT_TRUE(wm.waitForStarted());
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            list = desk().ListTopWindows();
            mine = Find(list, id);
            // Qt learns of the move the window manager made a little later;
            // the window is mapped again after it was put into its frame.
            return mine && mine->frame != mine->client && Find(list, other.main)
                && mine->client == GlobalRect(target) && mine->viewable;
        },
        10000));
    EXPECT_LE(mine->frame.top, mine->client.top - 1) << "a title bar";
    EXPECT_TRUE(mine->taskbarStyle);
    DesktopRect frame, client;
    ASSERT_TRUE(desk().WindowRects(id, &frame, &client));
    EXPECT_EQ(client, mine->client);
    EXPECT_FALSE(desk().WindowRects(0x7FFFFFF, &frame, &client)) << "no such window";

    // Under the window manager: an iconified window is restored and made
    // active by the request.
    other.Iconify(other.main);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            list = desk().ListTopWindows();
            const DesktopWindow* w = Find(list, other.main);
            return w && !w->viewable;
        },
        5000));
    ASSERT_TRUE(desk().RaiseWindow(other.main));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            list = desk().ListTopWindows();
            const DesktopWindow* w = Find(list, other.main);
            return w && w->viewable && desk().ActiveWindow() == other.main;
        },
        5000))
        << desk().ActiveWindow();

    target.raise();
    target.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&target));
    EXPECT_TRUE(QTest::qWaitFor([&] { return desk().ActiveWindow() == id; }, 5000)) << desk().ActiveWindow();

    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const DesktopRect c = GlobalRect(target);
            return desk().CaptureArea({c.left, c.top, c.left + 120, c.bottom}, &px) && AllOf(px, kLeftColour)
                && desk().CaptureArea({c.left + 120, c.top, c.right, c.bottom}, &px)
                && AllOf(px, kRightColour);
        },
        5000));

    // A click and a key replayed: the window gets them, at their point.
    int reported = 0;
    std::vector<vplat::DesktopInput> kinds;
    ASSERT_TRUE(desk().WatchLocalInput([&](vplat::DesktopInput kind) {
        ++reported;
        kinds.push_back(kind);
    }));
    const DesktopRect c = GlobalRect(target);
    ASSERT_TRUE(desk().InjectMouse(vplat::DesktopMouse::LeftDown, c.left + 50, c.top + 60));
    ASSERT_TRUE(desk().InjectMouse(vplat::DesktopMouse::LeftUp, c.left + 50, c.top + 60));
    ASSERT_TRUE(desk().InjectKey(0x41, true));
    ASSERT_TRUE(desk().InjectKey(0x41, false));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !target.presses.empty() && !target.keys.empty(); }, 5000));
    EXPECT_EQ(target.presses[0], QPoint(50, 60));
    EXPECT_EQ(target.keys[0], Qt::Key_A);
    EXPECT_FALSE(desk().InjectKey(0x07, true)) << "a code without a key";

    // Another client's input counts as the user's; our replays before it
    // did not count.
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"), {"key", "b", "click", "1"});
    ASSERT_TRUE(xdotool.waitForFinished(10000));
    // Events come in order: once xdotool's are here, ours were handled.
    ASSERT_TRUE(QTest::qWaitFor([&] { return reported >= 3; }, 5000)) << reported;
    EXPECT_EQ(kinds,
              (std::vector<vplat::DesktopInput>{vplat::DesktopInput::KeyDown, vplat::DesktopInput::KeyUp,
                                                vplat::DesktopInput::ButtonUp}));
    // Unwatched: nothing more.
    ASSERT_TRUE(desk().WatchLocalInput(nullptr));
    xdotool.start(QStringLiteral("xdotool"), {"key", "c"});
    ASSERT_TRUE(xdotool.waitForFinished(10000));
    Drain();
    EXPECT_EQ(reported, 3);

    ExpectOnlyTheAskedRefusals();
    wm.terminate();
    wm.waitForFinished(3000);
}

// The case above in a child on an Xvfb display of its own, so that no
// other test's windows or window manager are on it.
TEST(DesktopSharingX11, OnItsOwnDisplay)
{
    for (const char* tool : {"Xvfb", "openbox", "xdotool"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            GTEST_SKIP() << tool << " missing: skipped";
    QProcess xvfb;
    xvfb.start(QStringLiteral("Xvfb"),
               {"-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"});
    ASSERT_TRUE(xvfb.waitForStarted());
    QByteArray number;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            number += xvfb.readAllStandardOutput();
            return number.contains('\n');
        },
        10000));
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", ":" + QString::fromLatin1(number.trimmed()));
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("VOCANTRA_SHARING_X11_CHILD", "1");
    env.remove("XAUTHORITY");
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=SharingX11Child.*"});
    ASSERT_TRUE(child.waitForStarted());
    ASSERT_TRUE(child.waitForFinished(120000));
    const QString out = QString::fromUtf8(child.readAll());
    EXPECT_EQ(child.exitCode(), 0) << out.toStdString();
    EXPECT_TRUE(out.contains("[  PASSED  ] 1 test")) << out.toStdString();
    EXPECT_FALSE(out.contains("[  SKIPPED ]")) << out.toStdString();
    xvfb.terminate();
    xvfb.waitForFinished(5000);
}

} // namespace
