// The sharing bar and the viewer over real TCP on loopback, on the fake
// desktop: each against a test peer that reads and writes the frames
// itself, then the two together. Renders the bar expanded and collapsed,
// the viewer with a picture and with control.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <memory>

#include "common/TestEnv.h"
#include "common/UdpPeer.h"
#include "core/UnitCommonProc.h"
#include "core/UnitEventSharing.h"
#include "core/UnitGlobals.h"
#include "core/UnitLanguage.h"
#include "core/UnitRequests.h"
#include "messaging/UnitSharingFrames.h"
#include "messaging/UnitSharingMaster.h"
#include "messaging/UnitSharingRemote.h"
#include "platform/Clock.h"
#include "platform/Desktop.h"
#include "platform/NetSocket.h"
#include "ui/zwToolbarBtn.h"

namespace {

namespace fake = vplat::FakeDesktop;
using sharing::Bitmap;
using sharing::Message;

QString Dotted(uint32_t ip)
{
    return QStringLiteral("%1.%2.%3.%4")
        .arg(ip >> 24)
        .arg((ip >> 16) & 255)
        .arg((ip >> 8) & 255)
        .arg(ip & 255);
}

// One end of a sharing connection in the test: reads frames with the
// wire rules and writes them whole.
class Peer : public QObject {
public:
    // A null socket is allowed and connects nothing, but Send and SendRaw dereference the socket,
    // so one must be attached before either is called.
    explicit Peer(QTcpSocket* s = nullptr) { Attach(s); }
    void Attach(QTcpSocket* s)
    {
        socket = s;
        if (!s)
            return;
        // One readyRead can carry part of a frame or several frames. The bytes therefore go
        // through rx, which lives as long as the Peer, and the messages it yields are appended to
        // got in arrival order. Passing this as the context ends the connection when the Peer is
        // destroyed.
        connect(s, &QTcpSocket::readyRead, this, [this] {
            const auto r = rx.Feed(socket->readAll().toStdString());
            for (const auto& m : r.messages)
                got.push_back(m);
        });
    }
    // The flush hands the bytes to the system at once where it can, without waiting for the event
    // loop to come round.
    void Send(int32_t type, const std::string& payload = {})
    {
        const std::string f = sharing::BuildFrame(type, payload);
        socket->write(f.data(), qint64(f.size()));
        socket->flush();
    }
    // Writes the bytes as they are, without BuildFrame, so that a test can send a frame that is
    // malformed or cut short.
    void SendRaw(const std::string& bytes)
    {
        socket->write(bytes.data(), qint64(bytes.size()));
        socket->flush();
    }
    // Counts over the whole life of the connection, since got is never cleared. Tests therefore
    // wait for running totals, such as a second full picture being 2.
    int Count(int32_t type) const
    {
        int n = 0;
        for (const auto& m : got)
            n += m.type == type;
        return n;
    }
    // Searches from the newest message back and returns null when there is none of that type. The
    // pointer goes into got, so it holds only until the next frame is appended; use it before the
    // event loop runs again.
    const Message* Last(int32_t type) const
    {
        for (auto it = got.rbegin(); it != got.rend(); ++it)
            if (it->type == type)
                return &*it;
        return nullptr;
    }
    // Not deleted by Peer itself: the socket belongs to its QObject parent, which is the server in
    // ViewerPeer and the Peer in ConnectSharer.
    QTcpSocket* socket = nullptr;
    sharing::FrameReceiver rx;
    std::vector<Message> got;
};

// A viewer stand-in listening where the sharer connects.
class ViewerPeer : public QObject {
public:
    // Port 0 lets the system pick a free port, which the relay tests read back with serverPort().
    // Tests assert ok first, since a failed listen is only recorded here.
    ViewerPeer(uint32_t ip, quint16 port)
    {
        ok = server.listen(QHostAddress(ip), port);
        connect(&server, &QTcpServer::newConnection, this,
                [this] { peers.push_back(std::make_unique<Peer>(server.nextPendingConnection())); });
    }
    Peer* Conn(size_t i = 0) { return i < peers.size() ? peers[i].get() : nullptr; }
    bool ok = false;
    QTcpServer server;
    // Declared after server so that it is destroyed first: the Peers go while the sockets, which
    // are children of the server, still exist. Holding them by unique_ptr keeps the pointers from
    // Conn valid when the vector grows.
    std::vector<std::unique_ptr<Peer>> peers;
};

// Noise that is the same for the same seed: the product wraps modulo 2^32 and the mask keeps 24
// bits. The pixel at 0,0 is just the seed's low 24 bits, so seed 5 starts with 5.
Bitmap ScreenPattern(int w, int h, uint32_t seed)
{
    Bitmap b;
    b.width = w;
    b.height = h;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            b.pixels.push_back((uint32_t(x * 3 + y * 5) * 2654435761u + seed) & 0xFFFFFF);
    return b;
}

// Bands of colour a viewer can judge by eye.
Bitmap Gradient(int w, int h)
{
    Bitmap b;
    b.width = w;
    b.height = h;
    // The high byte rises from left to right, the middle one from top to bottom, and the low one
    // alternates in squares of 20 pixels. At x 20, y 0 of a 320 wide picture that is 20 * 255 /
    // 320 = 15 and 0xC0, so 0x0F00C0.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            b.pixels.push_back((uint32_t(x * 255 / w) << 16) | (uint32_t(y * 255 / h) << 8)
                               | ((x / 20 + y / 20) % 2 ? 0xC0 : 0x40));
    return b;
}

constexpr uint64_t kWin = 7;

// Gives each test a fresh fake desktop, a call that is up and cleared sharing globals. The two
// windows are built on first use, so a test can set the globals they depend on beforehand.
class Sharing : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        LoadLanguageFileFrom(vtest::SourceDir() + "/resources/Language.txt");
        // The animation as the program's start-up copies it.
        const QString clip = AppFile(QStringLiteral("\\Resource\\Softphone_sharing_ani.gif"));
        // QFile::copy neither creates directories nor replaces an existing file, so the directory
        // is made first. A copy left by an earlier run stays, and the false result is ignored.
        QDir().mkpath(QFileInfo(clip).path());
        QFile::copy(vtest::SourceDir() + "/resources/Resource/Softphone_sharing_ani.gif", clip);
    }
    void SetUp() override
    {
        // The reset comes first because it would otherwise wipe the screen and window that are set
        // up below.
        fake::Reset();
        ASSERT_TRUE(vplat::SelectDesktopBackend("fake"));
        screen = Gradient(320, 200);
        fake::SetScreen(screen.width, screen.height, screen.pixels);
        vplat::DesktopWindow w;
        w.id = kWin;
        w.title = "Editor";
        w.taskbarStyle = true;
        w.viewable = true;
        // Left, top, right and bottom, the last two exclusive: 64 by 48 pixels at 40, 30. With
        // client equal to frame, a point in the picture maps to the screen by adding 40 and 30.
        w.frame = {40, 30, 40 + 64, 30 + 48};
        w.client = w.frame;
        fake::AddWindow(w);
        fake::SetActiveWindow(kWin);
        // A call is up.
        gCallInfos[0].dwCallID = 77;
        gCallInfos[0].Status = 2;
        // The direct port 8328 is fixed, so the viewer's listener and a ViewerPeer can only be up
        // together on different addresses. This one is the station's, peerIp the other side's.
        gLocalIp = vtest::RandomLoopback();
        gSharingDirect = 1;
        for (QString& s : gSharingPeers)
            s.clear();
        for (QString& s : gSharingAddresses)
            s.clear();
        gSharingVoicePeer = 0;
        gSharingUpdated = 0;
        // Time on the program clock stands still from here on, except where a test calls
        // AdvanceUs.
        vplat::SetDefaultClock(&clock);
    }
    void TearDown() override
    {
        // The windows go first, while the clock, the globals and the fake desktop they work with
        // are still in place. The clock is a member of the fixture, so the default must let go of
        // it before the fixture is destroyed.
        bar.reset();
        viewer.reset();
        vplat::SetDefaultClock(nullptr);
        gCallInfos[0] = CallInfo{};
        gLocalIp = 0;
        fake::Reset();
        vplat::ForgetDesktopChoice();
    }
    // Shows the bar only when it creates it. After a close(), calling this again does not bring it
    // back; the test must call show() itself.
    TFormSharingMaster* Bar()
    {
        if (!bar) {
            bar = std::make_unique<TFormSharingMaster>();
            bar->show();
        }
        return bar.get();
    }
    // Leaves the window hidden, because tests check that the arrival of a mode message makes it
    // visible.
    TFormSharingRemote* Viewer()
    {
        if (!viewer)
            viewer = std::make_unique<TFormSharingRemote>();
        return viewer.get();
    }
    // Start pressed and destination d connected directly to a peer.
    Peer* StartDirect(ViewerPeer& v, int d = 1, bool press = true)
    {
        // The button toggles: a second press would stop the running session, so adding another
        // destination needs press = false.
        if (press)
            Bar()->btnStartStopClick();
        // Destination 1 is named "201" and destination 2 "202"; the bar shows this name on the
        // destination's radio button.
        gSharingPeers[d] = QStringLiteral("20%1").arg(d);
        Bar()->StartSharing(d, Dotted(peerIp), gSharingPeers[d], 0);
        // Taken before the wait, so the connection that arrives during it has index n, also when
        // earlier ones exist.
        const size_t n = v.peers.size();
        EXPECT_TRUE(vtest::WaitUntil([&] { return v.peers.size() > n && Bar()->Connected(d); }));
        Peer* p = v.Conn(n);
        // Waiting for the first mode message gives callers a known start, with one mode frame
        // already in got. If no connection came, p is null, the expectation fails without
        // dereferencing it, and the caller's ASSERT ends the test.
        EXPECT_TRUE(p && vtest::WaitUntil([&] { return p->Count(sharing::kMsgMode) >= 1; }));
        return p;
    }
    // Captures through the current desktop backend at the moment of the call. It gives the
    // expected picture only as long as the screen has not changed since the bar captured it.
    Bitmap WindowPixels(const vplat::DesktopRect& r)
    {
        Bitmap b;
        b.width = r.Width();
        b.height = r.Height();
        vplat::CurrentDesktop().CaptureArea(r, &b.pixels);
        return b;
    }
    // A tick after input: a picture goes out.
    void TickAfterInput()
    {
        // Sets the flag that TimerEventDetactTick would set after local input, then runs the tick
        // directly, so no test has to wait for the timers.
        gSharingUpdated = 1;
        Bar()->TimerShareTick();
    }

    vplat::ManualClock clock;
    Bitmap screen;
    uint32_t peerIp = vtest::RandomLoopback();
    std::unique_ptr<TFormSharingMaster> bar;
    std::unique_ptr<TFormSharingRemote> viewer;
};

// Takes the result of Last as it is: a null message gives false and leaves out untouched.
bool Decoded(const Message* m, Bitmap* out)
{
    return m && sharing::DecompressBitmap(m->payload, out);
}

// ---------------------------------------------------------------------------
// The sharer

TEST_F(Sharing, StartNeedsACallAWindowAndThePress)
{
    ViewerPeer v(peerIp, 8328);
    ASSERT_TRUE(v.ok);
    // Connect data before Start is ignored: nothing connects.
    Bar()->StartSharing(1, Dotted(peerIp), "201", 0);
    // The listener above is up, so a connection would have succeeded; it is the missing press that
    // holds it back.
    EXPECT_FALSE(Bar()->Running());
    gCallInfos[0].Status = 0;
    Bar()->btnStartStopClick();
    // Without a call the press has no effect at all. The press inside StartDirect below therefore
    // starts the session instead of ending one.
    EXPECT_EQ(Bar()->btnStartStop->Caption(), "Start");
    gCallInfos[0].Status = 2;
    ASSERT_EQ(Bar()->cxComboBoxWinList->count(), 1);
    EXPECT_EQ(Bar()->cxComboBoxWinList->itemText(0), "Editor");
    Peer* p = StartDirect(v);
    ASSERT_TRUE(p);
    EXPECT_EQ(Bar()->btnStartStop->Caption(), "Stop");
    // The window cannot be changed while sharing runs.
    EXPECT_FALSE(Bar()->cxComboBoxWinList->isEnabled());
    EXPECT_EQ(p->got[0].payload, "DO_DIRECT");
    EXPECT_TRUE(Bar()->RadiobtnDest1->isVisible());
    EXPECT_EQ(Bar()->RadiobtnDest1->text(), "201");
    // The connection comes from the station's own address.
    EXPECT_EQ(p->socket->peerAddress().toIPv4Address(), gLocalIp);
}

TEST_F(Sharing, PicturesFollowInputSizeAndTheFrontWindow)
{
    ViewerPeer v(peerIp, 8328);
    ASSERT_TRUE(v.ok);
    Peer* p = StartDirect(v);
    ASSERT_TRUE(p);
    // The first tick sends the whole window.
    Bar()->TimerShareTick();
    ASSERT_TRUE(vtest::WaitUntil([&] { return p->Count(sharing::kMsgFullPicture) == 1; }));
    // Stands for the viewer's copy: full pictures replace it and differences are XOR-ed onto it.
    // Each comparison with the screen thus also depends on all pictures before it.
    Bitmap shown;
    ASSERT_TRUE(Decoded(p->Last(sharing::kMsgFullPicture), &shown));
    EXPECT_EQ(shown, WindowPixels({40, 30, 104, 78}));

    // Without input nothing but the mode message.
    const size_t before = p->got.size();
    Bar()->TimerShareTick();
    ASSERT_TRUE(vtest::WaitUntil([&] { return p->got.size() == before + 1; }));
    EXPECT_EQ(p->got.back().type, sharing::kMsgMode);

    // Local input on the shared window, seen by the check: a difference.
    fake::FillScreenRect({50, 40, 60, 44}, 0x00FF00);
    // Input takes two steps to become a picture: raising it sets gSharingInputSeen,
    // TimerEventDetactTick turns that into gSharingUpdated, and the share tick then sends.
    fake::RaiseLocalInput(vplat::DesktopInput::ButtonUp);
    EXPECT_TRUE(gSharingInputSeen);
    Bar()->TimerEventDetactTick();
    EXPECT_EQ(gSharingUpdated, 1);
    Bar()->TimerShareTick();
    ASSERT_TRUE(vtest::WaitUntil([&] { return p->Count(sharing::kMsgDifference) == 1; }));
    Bitmap diff;
    ASSERT_TRUE(Decoded(p->Last(sharing::kMsgDifference), &diff));
    // A difference is old XOR new, so applying it to the old picture gives the new one. Unchanged
    // pixels are zero in it.
    sharing::XorInto(&shown, diff);
    EXPECT_EQ(shown, WindowPixels({40, 30, 104, 78}));

    // Moved without resizing: a difference of the new place.
    fake::MoveWindow(kWin, {100, 90, 164, 138}, {100, 90, 164, 138});
    TickAfterInput();
    ASSERT_TRUE(vtest::WaitUntil([&] { return p->Count(sharing::kMsgDifference) == 2; }));
    ASSERT_TRUE(Decoded(p->Last(sharing::kMsgDifference), &diff));
    sharing::XorInto(&shown, diff);
    // The new place is again 64 by 48, so the pixels still pair up one to one and a difference is
    // possible.
    EXPECT_EQ(shown, WindowPixels({100, 90, 164, 138}));

    // Resized: a full picture.
    fake::MoveWindow(kWin, {100, 90, 150, 120}, {100, 90, 150, 120});
    TickAfterInput();
    ASSERT_TRUE(vtest::WaitUntil([&] { return p->Count(sharing::kMsgFullPicture) == 2; }));
    ASSERT_TRUE(Decoded(p->Last(sharing::kMsgFullPicture), &shown));
    // 150 - 100 by 120 - 90. A difference against the 64 by 48 picture would have no matching
    // pixels, so the size change calls for a full one.
    EXPECT_EQ(shown.width, 50);
    EXPECT_EQ(shown.height, 30);

    // Another window in front: nothing is captured, not even the mode.
    fake::SetActiveWindow(99);
    // Taken after the front window has changed, so that a single frame sent from here on breaks
    // the comparison below.
    const size_t n = p->got.size();
    TickAfterInput();
    p->Send(sharing::kMsgFullPicture); // a request waits for the window too
    // That nothing arrives cannot be waited for as a condition, so a fixed time is allowed for a
    // frame to turn up.
    QTest::qWait(50);
    EXPECT_EQ(p->got.size(), n);
    // ... unless "capture all" is ticked.
    Bar()->CheckBoxSendAllScreen->setChecked(true);
    // Window 99 is still in front and no new input is flagged: the ticked box and a plain tick are
    // enough for the picture.
    Bar()->TimerShareTick();
    ASSERT_TRUE(vtest::WaitUntil([&] { return p->Count(sharing::kMsgFullPicture) == 3; }));
}

TEST_F(Sharing, TwoDestinationsRequestsHandOverAndStop)
{
    ViewerPeer v(peerIp, 8328);
    ASSERT_TRUE(v.ok);
    Peer* p1 = StartDirect(v, 1);
    Peer* p2 = StartDirect(v, 2, false);
    ASSERT_TRUE(p1 && p2);
    // Each got its own mode message when it connected.
    EXPECT_EQ(p1->Count(sharing::kMsgMode), 1);
    EXPECT_EQ(p2->Count(sharing::kMsgMode), 1);
    // The destination connected last becomes the selected one, and it is the selected one that the
    // hand-over below gives control to.
    EXPECT_TRUE(Bar()->RadiobtnDest2->isChecked());
    EXPECT_FALSE(Bar()->RadiobtnDest1->isChecked());

    // A request from one is answered with a full picture to both.
    p2->Send(sharing::kMsgFullPicture);
    ASSERT_TRUE(vtest::WaitUntil([&] {
        return p1->Count(sharing::kMsgFullPicture) == 1 && p2->Count(sharing::kMsgFullPicture) == 1;
    }));

    // Destination 2 selected: 24 to it, 25 to destination 1.
    Bar()->btnHandOverClick();
    ASSERT_TRUE(vtest::WaitUntil([&] {
        return p2->Count(sharing::kMsgGrantControl) == 1 && p1->Count(sharing::kMsgRevokeControl) == 1;
    }));
    // On a direct connection the payload is empty, as the connection itself says who is meant. The
    // relayed test expects a number here.
    EXPECT_EQ(p2->Last(sharing::kMsgGrantControl)->payload, "");
    EXPECT_EQ(Bar()->btnHandOver->Caption(), "Take Control Back");

    // Input: only from the one in control, keys as their code, mouse at
    // its point inside the picture.
    fake::ClearInjections();
    // The first argument is the kind of event: 8 is a key press, 9 a key release and 3 a left
    // button press. This one comes from the destination without control and must be dropped.
    p1->Send(sharing::kMsgInput, sharing::FormatInputEvent(8, 65, 0));
    p2->Send(sharing::kMsgInput, sharing::FormatInputEvent(8, 65, 0));
    p2->Send(sharing::kMsgInput, sharing::FormatInputEvent(3, 15, 20));
    // Valid x values are 0 to 63, so 64 is the first one that must not be replayed.
    p2->Send(sharing::kMsgInput, sharing::FormatInputEvent(3, 64, 5)); // just outside: width 64
    p2->Send(sharing::kMsgInput, sharing::FormatInputEvent(9, 65, 0));
    ASSERT_TRUE(vtest::WaitUntil([&] { return fake::Injections().size() >= 3; }));
    // Three of the five events should survive. The extra wait gives a wrongly accepted fourth one
    // time to show up before the exact count is checked.
    QTest::qWait(30);
    const auto inj = fake::Injections();
    ASSERT_EQ(inj.size(), 3u);
    EXPECT_TRUE(inj[0].isKey);
    EXPECT_EQ(inj[0].virtualKey, 65);
    EXPECT_TRUE(inj[0].down);
    EXPECT_EQ(inj[1].mouse, vplat::DesktopMouse::LeftDown);
    // The window's corner plus the point in the picture: 55, and 50 for y.
    EXPECT_EQ(inj[1].x, 40 + 15);
    EXPECT_EQ(inj[1].y, 30 + 20);
    EXPECT_TRUE(inj[2].isKey);
    EXPECT_FALSE(inj[2].down);

    // Keys only while the shared window is in front.
    fake::ClearInjections();
    fake::SetActiveWindow(99);
    p2->Send(sharing::kMsgInput, sharing::FormatInputEvent(8, 66, 0));
    // Sent after the key on the same connection, so once this click has been replayed the key has
    // already been handled and dropped.
    p2->Send(sharing::kMsgInput, sharing::FormatInputEvent(3, 1, 1));
    ASSERT_TRUE(vtest::WaitUntil([&] { return fake::Injections().size() == 1; }));
    EXPECT_FALSE(fake::Injections()[0].isKey);
    // The shared window must be in front again, or the later tick would capture nothing.
    fake::SetActiveWindow(kWin);

    // Take-back: 25 to both, and nothing is replayed any more.
    Bar()->btnHandOverClick();
    ASSERT_TRUE(vtest::WaitUntil([&] { return p2->Count(sharing::kMsgRevokeControl) == 1; }));
    fake::ClearInjections();
    p2->Send(sharing::kMsgInput, sharing::FormatInputEvent(8, 65, 0));
    QTest::qWait(50);
    EXPECT_TRUE(fake::Injections().empty());

    // Stopping destination 1 keeps destination 2 going.
    Bar()->StopSharing(1);
    EXPECT_TRUE(Bar()->Running());
    EXPECT_FALSE(Bar()->RadiobtnDest1->isVisible());
    EXPECT_EQ(Bar()->RadiobtnDest1->text(), "---");
    TickAfterInput();
    ASSERT_TRUE(vtest::WaitUntil([&] { return p2->Count(sharing::kMsgDifference) == 1; }));

    // Stop ends the rest: no frame comes afterwards.
    Bar()->btnStartStopClick();
    EXPECT_FALSE(Bar()->Running());
    EXPECT_EQ(Bar()->btnStartStop->Caption(), "Start");
    ASSERT_TRUE(vtest::WaitUntil([&] { return p2->socket->state() != QAbstractSocket::ConnectedState; }));
    // Read only after the disconnect has been seen, when frames sent before the stop have had
    // their chance to arrive.
    const size_t n = p2->got.size();
    TickAfterInput();
    QTest::qWait(30);
    EXPECT_EQ(p2->got.size(), n);
}

TEST_F(Sharing, RelayedHandOverNamesTheDestination)
{
    ViewerPeer relay(peerIp, 0);
    ASSERT_TRUE(relay.ok);
    gSharingDirect = 0;
    Bar()->btnStartStopClick();
    // The relay's port is passed along here, whereas direct connections pass 0 and arrive on 8328.
    Bar()->StartSharing(1, Dotted(peerIp), "201", relay.server.serverPort());
    ASSERT_TRUE(vtest::WaitUntil([&] { return relay.Conn() && Bar()->Connected(1); }));
    Peer* p = relay.Conn();
    // Nothing before the PBX's go.
    Bar()->TimerShareTick();
    // The tick above ran with the destination already connected, so only the missing go kept it
    // from sending.
    Bar()->StartRelayedSending();
    ASSERT_TRUE(vtest::WaitUntil([&] { return p->Count(sharing::kMsgMode) == 1; }));
    EXPECT_EQ(p->got[0].payload, "DO_VOIME");
    Bar()->TimerShareTick();
    ASSERT_TRUE(vtest::WaitUntil([&] { return p->Count(sharing::kMsgFullPicture) == 1; }));

    // Selected explicitly, because its number is what the grant carries: "1" in the payload
    // checked below.
    Bar()->RadiobtnDest1->setChecked(true);
    Bar()->btnHandOverClick();
    ASSERT_TRUE(vtest::WaitUntil([&] { return p->Count(sharing::kMsgGrantControl) == 1; }));
    EXPECT_EQ(p->Last(sharing::kMsgGrantControl)->payload, "1");
    Bar()->btnHandOverClick(); // take back
    ASSERT_TRUE(vtest::WaitUntil([&] { return p->Count(sharing::kMsgRevokeControl) == 1; }));
    // Control has to be on again here, so that the check after the dropped connection shows it
    // being ended by the drop.
    Bar()->btnHandOverClick(); // and give again
    ASSERT_TRUE(vtest::WaitUntil([&] { return p->Count(sharing::kMsgGrantControl) == 2; }));
    EXPECT_TRUE(Bar()->ControlGiven());

    // A hostile length drops the connection and ends control.
    p->SendRaw(std::string("ORBEX", 5) + sharing::IntToBytes(2) + sharing::IntToBytes(-13));
    ASSERT_TRUE(vtest::WaitUntil([&] { return !Bar()->Connected(1); }));
    // The dropped destination was the only one, so the whole session ends with it.
    EXPECT_FALSE(Bar()->Running());
    EXPECT_FALSE(Bar()->ControlGiven());
}

TEST_F(Sharing, ClosingTheBarEndsTheSession)
{
    ViewerPeer v(peerIp, 8328);
    ASSERT_TRUE(v.ok);
    Peer* p = StartDirect(v);
    ASSERT_TRUE(p);
    // Control is given first so that the close has to end the control and the watching of local
    // input as well as the connection.
    Bar()->btnHandOverClick();
    ASSERT_TRUE(Bar()->ControlGiven());
    Bar()->close();
    EXPECT_FALSE(Bar()->Running());
    EXPECT_FALSE(Bar()->ControlGiven());
    EXPECT_FALSE(Bar()->TimerShare->isActive());
    EXPECT_FALSE(fake::WatchingLocalInput());
    ASSERT_TRUE(vtest::WaitUntil([&] { return p->socket->state() != QAbstractSocket::ConnectedState; }));
    // Shown again it is idle, and connect data needs a new Start.
    Bar()->show();
    EXPECT_EQ(Bar()->btnStartStop->Caption(), "Start");
    // The call and the listener are still there, so it is again only the missing press that keeps
    // this from connecting.
    Bar()->StartSharing(1, Dotted(peerIp), "201", 0);
    EXPECT_FALSE(Bar()->Running());
}

TEST_F(Sharing, BarRendersExpandedAndCollapsed)
{
    ViewerPeer v(peerIp, 8328);
    ASSERT_TRUE(v.ok);
    ASSERT_TRUE(StartDirect(v));
    QDir().mkpath(vtest::BuildDir() + "/renders");
    Bar()->resize(TFormSharingMaster::kBarWidth, TFormSharingMaster::kExpandedHeight);
    // Lets the pending resize and layout events run before the bar is measured and grabbed.
    QApplication::processEvents();
    EXPECT_EQ(Bar()->height(), 170);
    ASSERT_TRUE(Bar()->grab().save(vtest::BuildDir() + "/renders/sharing_bar_expanded.png"));
    Bar()->resize(TFormSharingMaster::kBarWidth, TFormSharingMaster::kCollapsedHeight);
    QApplication::processEvents();
    ASSERT_TRUE(Bar()->grab().save(vtest::BuildDir() + "/renders/sharing_bar_collapsed.png"));
    // The collapsed bar is the title strip; the mouse check brings it back.
    EXPECT_EQ(Bar()->height(), 31);
}

// ---------------------------------------------------------------------------
// The viewer

// A sharer stand-in connecting to the viewer from address from.
std::unique_ptr<Peer> ConnectSharer(uint32_t from, uint32_t to)
{
    auto* s = new QTcpSocket();
    // Binding before connecting fixes the source address, which is what the viewer compares with
    // gSharingAddresses.
    s->bind(QHostAddress(from));
    s->connectToHost(QHostAddress(to), 8328);
    auto p = std::make_unique<Peer>(s);
    // Makes the Peer the owner, so the socket is deleted together with the returned pointer. The
    // connection may still be in progress on return; callers wait for the state they need.
    s->setParent(p.get());
    return p;
}

TEST_F(Sharing, ViewerTakesOnlyTheNamedSharerDuringACall)
{
    const uint32_t sharerIp = vtest::RandomLoopback();
    // The address that the viewer accepts. It is set before the viewer exists, so no connection
    // can meet an empty entry.
    gSharingAddresses[0] = Dotted(sharerIp);
    TFormSharingRemote* v = Viewer();
    ASSERT_TRUE(v->Listening());
    // Another address is refused.
    auto stranger = ConnectSharer(vtest::RandomLoopback(), gLocalIp);
    // The TCP handshake can succeed before the viewer turns the caller away, so a refusal shows as
    // the socket ending up unconnected, not as a failed connect.
    ASSERT_TRUE(
        vtest::WaitUntil([&] { return stranger->socket->state() == QAbstractSocket::UnconnectedState; }));
    // No call: refused too.
    gCallInfos[0].Status = 0;
    auto early = ConnectSharer(sharerIp, gLocalIp);
    ASSERT_TRUE(
        vtest::WaitUntil([&] { return early->socket->state() == QAbstractSocket::UnconnectedState; }));
    gCallInfos[0].Status = 2;
    auto s = ConnectSharer(sharerIp, gLocalIp);
    // Connected alone does not prove acceptance, as a refused socket can be in this state briefly.
    // The proof is the viewer appearing after the mode message and the connection still standing
    // at the end.
    ASSERT_TRUE(vtest::WaitUntil([&] { return s->socket->state() == QAbstractSocket::ConnectedState; }));
    // One sharer at a time.
    auto second = ConnectSharer(sharerIp, gLocalIp);
    ASSERT_TRUE(
        vtest::WaitUntil([&] { return second->socket->state() == QAbstractSocket::UnconnectedState; }));
    s->Send(sharing::kMsgMode, "DO_DIRECT");
    ASSERT_TRUE(vtest::WaitUntil([&] { return v->isVisible(); }));
    EXPECT_EQ(s->socket->state(), QAbstractSocket::ConnectedState);
}

TEST_F(Sharing, ViewerWithoutControlOnlyAsksForPictures)
{
    const uint32_t sharerIp = vtest::RandomLoopback();
    gSharingAddresses[0] = Dotted(sharerIp);
    TFormSharingRemote* v = Viewer();
    auto s = ConnectSharer(sharerIp, gLocalIp);
    ASSERT_TRUE(vtest::WaitUntil([&] { return s->socket->state() == QAbstractSocket::ConnectedState; }));
    const Bitmap pic = ScreenPattern(40, 30, 5);
    s->Send(sharing::kMsgMode, "DO_DIRECT");
    s->Send(sharing::kMsgFullPicture, sharing::CompressBitmap(pic));
    ASSERT_TRUE(vtest::WaitUntil([&] { return v->Picture() == pic; }));
    // No control: the mode is not answered, mouse and keys send nothing.
    QTest::mouseClick(v->ImageReceivedSharing, Qt::LeftButton, {}, QPoint(5, 5));
    QTest::keyClick(v, Qt::Key_A);
    v->btnRefreshClick();
    // Frames keep their order on one connection, so anything sent for the click or the key would
    // have arrived before this request.
    ASSERT_TRUE(vtest::WaitUntil([&] { return s->Count(sharing::kMsgFullPicture) == 1; }));
    QTest::qWait(30);
    // The request is the only frame: no answer to the mode message and no input.
    EXPECT_EQ(s->got.size(), 1u);
    // A picture that does not decode leaves the shown one.
    s->Send(sharing::kMsgFullPicture, "garbage");
    s->Send(sharing::kMsgDifference, "garbage");
    s->Send(sharing::kMsgMode, "DO_DIRECT");
    QTest::qWait(50);
    EXPECT_EQ(v->Picture(), pic);
}

TEST_F(Sharing, APictureWiderThanTheScreenSizesTheViewerToTheScreen)
{
    const uint32_t sharerIp = vtest::RandomLoopback();
    gSharingAddresses[0] = Dotted(sharerIp);
    TFormSharingRemote* v = Viewer();
    auto s = ConnectSharer(sharerIp, gLocalIp);
    ASSERT_TRUE(vtest::WaitUntil([&] { return s->socket->state() == QAbstractSocket::ConnectedState; }));
    const QSize desk = QGuiApplication::primaryScreen()->availableGeometry().size();
    // Measured from the real screen size, so the picture is too wide whatever screen the test runs
    // on.
    const Bitmap wide = Gradient(desk.width() + 300, 40);
    s->Send(sharing::kMsgMode, "DO_DIRECT");
    s->Send(sharing::kMsgFullPicture, sharing::CompressBitmap(wide));
    ASSERT_TRUE(vtest::WaitUntil([&] { return v->Picture() == wide; }));
    EXPECT_EQ(v->width(), desk.width());
    // The rest of the picture is behind the scroll bar.
    EXPECT_EQ(v->ImageReceivedSharing->width(), wide.width);
    // The scroll range is computed in the layout, which needs its events processed first.
    QApplication::processEvents();
    EXPECT_GT(v->ScrollBox1->horizontalScrollBar()->maximum(), 0);
}

TEST_F(Sharing, ViewerWithControlSendsMouseKeysAndTenMovesASecond)
{
    const uint32_t sharerIp = vtest::RandomLoopback();
    gSharingAddresses[0] = Dotted(sharerIp);
    TFormSharingRemote* v = Viewer();
    auto s = ConnectSharer(sharerIp, gLocalIp);
    ASSERT_TRUE(vtest::WaitUntil([&] { return s->socket->state() == QAbstractSocket::ConnectedState; }));
    Bitmap pic = Gradient(120, 80);
    s->Send(sharing::kMsgMode, "DO_DIRECT");
    s->Send(sharing::kMsgFullPicture, sharing::CompressBitmap(pic));
    s->Send(sharing::kMsgGrantControl);
    ASSERT_TRUE(vtest::WaitUntil([&] { return v->ControlHeld(); }));
    // A difference XOR-ed onto the picture.
    Bitmap next = pic;
    // The first 300 pixels are two and a half rows of the 120 wide picture, so the change ends in
    // the middle of a row.
    for (int i = 0; i < 300; ++i)
        next.pixels[size_t(i)] = 0x123456;
    s->Send(sharing::kMsgDifference, sharing::CompressBitmap(sharing::XorBitmaps(next, pic)));
    ASSERT_TRUE(vtest::WaitUntil([&] { return v->Picture() == next; }));

    v->show();
    QApplication::processEvents();
    QDir().mkpath(vtest::BuildDir() + "/renders");
    ASSERT_TRUE(v->grab().save(vtest::BuildDir() + "/renders/sharing_viewer_control.png"));
    EXPECT_EQ(v->width(), TFormSharingRemote::kMinWidth); // a small picture
    // The window is 28 pixels higher than the picture: 108 in all.
    EXPECT_EQ(v->height(), 80 + 28);

    QTest::mousePress(v->ImageReceivedSharing, Qt::LeftButton, {}, QPoint(15, 40));
    QTest::mouseRelease(v->ImageReceivedSharing, Qt::RightButton, {}, QPoint(16, 41));
    QTest::keyPress(v, Qt::Key_A);
    QTest::keyRelease(v, Qt::Key_A);
    QTest::keyPress(v, Qt::Key_F4, Qt::AltModifier); // the desktop's, not sent
    // Moving for one second on the program clock, a move every 20 ms.
    for (int i = 0; i < 50; ++i) {
        clock.AdvanceUs(20000);
        // Sent directly to the image after the clock has moved, so each move is handled at a known
        // time. x runs from 20 to 69 and stays inside the 120 wide picture.
        QMouseEvent move(QEvent::MouseMove, QPointF(20 + i, 30), QPointF(), Qt::NoButton, Qt::NoButton, {});
        QApplication::sendEvent(v->ImageReceivedSharing, &move);
    }
    // The four clicks and keys plus at least eight moves.
    ASSERT_TRUE(vtest::WaitUntil([&] { return s->Count(sharing::kMsgInput) >= 12; }));
    QTest::qWait(30);
    std::vector<std::string> inputs;
    int moves = 0;
    for (const auto& m : s->got)
        if (m.type == sharing::kMsgInput) {
            // Kind 2 is a mouse move. Moves are only counted, since which of them pass depends on
            // the rate limit, while the other events must match exactly.
            if (m.payload.substr(0, 2) == " 2")
                ++moves;
            else
                inputs.push_back(m.payload);
        }
    // The kind takes two characters and each number four, padded with spaces on the left: 3, 15
    // and 40 become " 3  15  40". Alt+F4 is missing from the list because it was not sent.
    EXPECT_EQ(inputs, (std::vector<std::string>{" 3  15  40", " 6  16  41", " 8  65   0", " 9  65   0"}));
    // More than 100 ms apart at 20 ms steps: one in six, about ten a second.
    EXPECT_GE(moves, 8);
    // Passing moves are six steps, or 120 ms, apart. If the first passes at step 1, they are steps
    // 1, 7, up to 49, which makes nine; if it comes at step 6, the last is 48 and there are eight.
    EXPECT_LE(moves, 10);
    // The mode is answered while in control.
    const size_t answered = size_t(s->Count(sharing::kMsgMode));
    s->Send(sharing::kMsgMode, "DO_DIRECT");
    ASSERT_TRUE(vtest::WaitUntil([&] { return size_t(s->Count(sharing::kMsgMode)) == answered + 1; }));

    // Saved as a BMP file that reads back as the picture.
    const QString path = v->btnCaptureClick();
    ASSERT_FALSE(path.isEmpty());
    EXPECT_TRUE(path.contains("/Capture/"));
    const QByteArray file = vtest::ReadFileBytes(path);
    Bitmap saved;
    ASSERT_TRUE(sharing::ReadBmp(file.toStdString(), &saved));
    // The saved picture is the one with the difference applied, not the full picture received
    // first.
    EXPECT_EQ(saved, next);

    // Revoked: input stops; a disconnect hides the window.
    s->Send(sharing::kMsgRevokeControl);
    ASSERT_TRUE(vtest::WaitUntil([&] { return !v->ControlHeld(); }));
    s->socket->disconnectFromHost();
    ASSERT_TRUE(vtest::WaitUntil([&] { return !v->isVisible(); }));
}

TEST_F(Sharing, ViewerRelayedGrantAndBrokenFrame)
{
    ViewerPeer relay(peerIp, 0);
    ASSERT_TRUE(relay.ok);
    TFormSharingRemote* v = Viewer();
    // In relayed mode the viewer connects out to the relay instead of being connected to.
    gSharingDirect = 0;
    // The viewer's own destination number, which a relayed grant must carry: "2" is ignored below
    // and "1" is accepted.
    gSharingPeers[0] = "1";
    v->ConnectRemote(Dotted(peerIp), relay.server.serverPort());
    ASSERT_TRUE(vtest::WaitUntil([&] { return relay.Conn() != nullptr; }));
    Peer* r = relay.Conn();
    const Bitmap pic = ScreenPattern(30, 20, 3);
    r->Send(sharing::kMsgMode, "DO_VOIME");
    r->Send(sharing::kMsgFullPicture, sharing::CompressBitmap(pic));
    ASSERT_TRUE(vtest::WaitUntil([&] { return v->Picture() == pic; }));
    // A grant for destination 2 is not ours.
    r->Send(sharing::kMsgGrantControl, "2");
    QTest::qWait(30);
    EXPECT_FALSE(v->ControlHeld());
    r->Send(sharing::kMsgGrantControl, "1");
    ASSERT_TRUE(vtest::WaitUntil([&] { return v->ControlHeld(); }));
    // A new frame starts before the last one ended: one request.
    const std::string whole = sharing::BuildFrame(sharing::kMsgFullPicture, sharing::CompressBitmap(pic));
    // Only the first 20 bytes go out, which leaves the receiver in the middle of a frame.
    r->SendRaw(whole.substr(0, 20));
    // The cut frame is written out, and the viewer given time to read it, before the next one
    // starts, so the two are not handled as one block.
    ASSERT_TRUE(vtest::WaitUntil([&] { return r->socket->bytesToWrite() == 0; }));
    QTest::qWait(30);
    const int before = r->Count(sharing::kMsgFullPicture);
    r->Send(sharing::kMsgMode, "DO_VOIME");
    ASSERT_TRUE(vtest::WaitUntil([&] { return r->Count(sharing::kMsgFullPicture) == before + 1; }));
    QTest::qWait(30);
    // Checked again after a pause, because the wait above would also succeed if a second request
    // were still on its way.
    EXPECT_EQ(r->Count(sharing::kMsgFullPicture), before + 1);
    v->DisconnectRemote();
    // No wait is needed: control ends within the DisconnectRemote call.
    EXPECT_FALSE(v->ControlHeld());
}

// ---------------------------------------------------------------------------
// Both windows

TEST_F(Sharing, BarAndViewerTogether)
{
    // One station shares with itself through its own listener: the viewer
    // takes its own address as the one the PBX named.
    gSharingAddresses[0] = Dotted(gLocalIp);
    TFormSharingRemote* v = Viewer();
    ASSERT_TRUE(v->Listening());
    Bar()->btnStartStopClick();
    Bar()->StartSharing(1, Dotted(gLocalIp), "201", 0);
    ASSERT_TRUE(vtest::WaitUntil([&] { return Bar()->Connected(1) && v->isVisible(); }));
    Bar()->TimerShareTick();
    ASSERT_TRUE(vtest::WaitUntil([&] { return v->Picture() == WindowPixels({40, 30, 104, 78}); }));
    fake::FillScreenRect({45, 35, 70, 60}, 0xABCDEF);
    TickAfterInput();
    // WindowPixels is captured anew on each poll, so the viewer has to reach the screen as it is
    // after the fill.
    ASSERT_TRUE(vtest::WaitUntil([&] { return v->Picture() == WindowPixels({40, 30, 104, 78}); }));
    QApplication::processEvents();
    ASSERT_TRUE(v->grab().save(vtest::BuildDir() + "/renders/sharing_viewer_picture.png"));

    Bar()->btnHandOverClick();
    ASSERT_TRUE(vtest::WaitUntil([&] { return v->ControlHeld(); }));
    fake::ClearInjections();
    QTest::mousePress(v->ImageReceivedSharing, Qt::LeftButton, {}, QPoint(10, 12));
    QTest::keyPress(v, Qt::Key_B);
    ASSERT_TRUE(vtest::WaitUntil([&] { return fake::Injections().size() == 2; }));
    // The click at 10, 12 in the viewer plus the window's corner at 40, 30 gives 50, 42.
    EXPECT_EQ(fake::Injections()[0].x, 50);
    EXPECT_EQ(fake::Injections()[0].y, 42);
    EXPECT_EQ(fake::Injections()[1].virtualKey, 0x42);

    Bar()->btnHandOverClick();
    ASSERT_TRUE(vtest::WaitUntil([&] { return !v->ControlHeld(); }));
    Bar()->btnStartStopClick();
    // Stopping the bar closes the connection, and the viewer hides when its sharer is gone.
    ASSERT_TRUE(vtest::WaitUntil([&] { return !v->isVisible(); }));
}

} // namespace
