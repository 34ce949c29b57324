// Window sharing from the PBX's messages on: the test PBX's types 89, 91,
// 92 and 93 go through the event processor to the sharing bar and the
// viewer of this process, which talk over real TCP on loopback, relayed
// through the test PBX's TCP relay or directly, on the fake desktop.
#include <gtest/gtest.h>

#include <QApplication>
#include <QRadioButton>
#include <QTest>
#include <memory>

#include "common/TestEnv.h"
#include "common/UdpPeer.h"
#include "core/Services.h"
#include "core/UnitEventSession.h"
#include "core/UnitEventSharing.h"
#include "core/UnitGlobals.h"
#include "core/UnitLanguage.h"
#include "core/UnitRequests.h"
#include "messaging/UnitSharingMaster.h"
#include "messaging/UnitSharingRemote.h"
#include "pbx/TestPbx.h"
#include "pbx/TestPbxSharing.h"
#include "platform/Desktop.h"

namespace {

namespace fake = vplat::FakeDesktop;
// Serves both as this station's own number, in gStationId, and as the addressee of every message
// the tests deliver.
constexpr uint32_t kStation = 0x105;
constexpr uint64_t kWin = 11;

// Runs both ends in one process, a bar that shares and a viewer that shows. Settings the windows
// and the event code read are globals, so SetUp() and TearDown() have to set and undo them around
// each test.
class SharingEvents : public ::testing::Test {
protected:
    static void SetUpTestSuite() { LoadLanguageFileFrom(vtest::SourceDir() + "/resources/Language.txt"); }
    void SetUp() override
    {
        fake::Reset();
        ASSERT_TRUE(vplat::SelectDesktopBackend("fake"));
        // The multiplier is odd, so within 24 bits no two of the 120,000 pixels get the same
        // colour. A picture shifted or cut wrongly can therefore not match by chance.
        std::vector<uint32_t> px(400 * 300);
        for (size_t i = 0; i < px.size(); ++i)
            px[i] = uint32_t(i * 2654435761u) & 0xFFFFFF;
        fake::SetScreen(400, 300, px);
        vplat::DesktopWindow w;
        w.id = kWin;
        w.title = "Sheet";
        w.taskbarStyle = true;
        w.viewable = true;
        // From 20,10 to 120,70: the window is 100 by 60 pixels. Frame and client area are the
        // same, so a point in the picture maps to the screen by adding 20 and 10.
        w.frame = w.client = {20, 10, 120, 70};
        fake::AddWindow(w);
        fake::SetActiveWindow(kWin);
        InstallEventProcessor();
        gStationId = kStation;
        gCallInfos[0].dwCallID = 5;
        gCallInfos[0].Status = 2;
        gLocalIp = vtest::RandomLoopback();
        // Both arrays are globals that outlive the windows, and the tests read them; texts left by
        // an earlier test would be mistaken for new ones.
        for (QString& s : gSharingPeers)
            s.clear();
        for (QString& s : gSharingAddresses)
            s.clear();
        bar = std::make_unique<TFormSharingMaster>();
        viewer = std::make_unique<TFormSharingRemote>();
        // Only the bar is shown. The viewer stays hidden, so its becoming visible later tells that
        // a message or a connection opened it.
        bar->show();
    }
    void TearDown() override
    {
        // The windows go first, while the globals and the fake desktop they work with are still in
        // place.
        bar.reset();
        viewer.reset();
        gSharingServices = nullptr;
        gCallInfos[0] = CallInfo{};
        gLocalIp = 0;
        gStationId = pbx::kUnassignedStationId;
        fake::Reset();
        vplat::ForgetDesktopChoice();
    }
    // The message goes in behind 16 zero bytes, and is handled before the call returns, so tests
    // read the globals right after it. Whatever travels over TCP has to be waited for instead.
    void Deliver(const QByteArray& message)
    {
        const QByteArray m = QByteArray(16, '\0') + message;
        ProcessPbxBytes(reinterpret_cast<const uint8_t*>(m.constData()), int(m.size()));
    }
    // Captures the shared window afresh on each call, as the picture the viewer should show. After
    // a change on the fake desktop it gives the new content.
    sharing::Bitmap Window()
    {
        vplat::DesktopRect f, c;
        vplat::CurrentDesktop().WindowRects(kWin, &f, &c);
        sharing::Bitmap b;
        b.width = f.Width();
        b.height = f.Height();
        vplat::CurrentDesktop().CaptureArea(f, &b.pixels);
        return b;
    }
    std::unique_ptr<TFormSharingMaster> bar;
    std::unique_ptr<TFormSharingRemote> viewer;
};

TEST_F(SharingEvents, WithoutTheWindowsTheMessagesAreDropped)
{
    bar.reset();
    viewer.reset();
    gSharingServices = nullptr;
    testpbx::SharingData d;
    d.address = vtest::RandomLoopback();
    d.peer = "201";
    Deliver(testpbx::SharingDirectConnect(kStation, d));
    // The values are kept in the globals even though no window is there to act on them.
    EXPECT_EQ(gSharingDirect, 1);
    EXPECT_EQ(gSharingPeers[1], "201");
    EXPECT_EQ(gSharingAddresses[0], QString::fromStdString(testpbx::AddressText(d.address)));
    Deliver(testpbx::SharingDisconnect(kStation, d, false));
    EXPECT_TRUE(gSharingAddresses[0].isEmpty());
}

TEST_F(SharingEvents, ConnectDataBeforeStartIsIgnored)
{
    testpbx::SharingData d;
    d.address = vtest::RandomLoopback();
    Deliver(testpbx::SharingDirectConnect(kStation, d));
    EXPECT_FALSE(bar->Running());
}

TEST_F(SharingEvents, RelayedThroughThePbxRelay)
{
    testpbx::SharingRelay relay;
    const uint32_t relayIp = vtest::RandomLoopback();
    ASSERT_TRUE(relay.Start(relayIp));
    // This station is viewer for destination 1 and sharer with destination 1.
    testpbx::SharingData view;
    view.destination = 1;
    view.role = 1;
    view.address = relayIp;
    view.port = relay.Port();
    view.peer = "300";
    Deliver(testpbx::SharingConnect(kStation, view));
    EXPECT_EQ(gSharingPeers[0], "1");
    // Waiting here makes sure that the first connection is the viewer's, so the count of 2 below
    // can only be reached by the bar's.
    ASSERT_TRUE(vtest::WaitUntil([&] { return relay.Connections() == 1; }));

    // Must come before the sharer's connect message, because a bar that was not started ignores
    // it, as the test above shows.
    bar->btnStartStopClick();
    testpbx::SharingData share = view;
    share.role = 2;
    Deliver(testpbx::SharingConnect(kStation, share));
    ASSERT_TRUE(vtest::WaitUntil([&] { return relay.Connections() == 2 && bar->Connected(1); }));
    EXPECT_EQ(gSharingDirect, 0);
    Deliver(testpbx::SharingStartSending(kStation));
    ASSERT_TRUE(vtest::WaitUntil([&] { return viewer->isVisible(); }));
    bar->TimerShareTick();
    ASSERT_TRUE(vtest::WaitUntil([&] { return viewer->Picture() == Window(); }));
    // Lies wholly inside the shared window, so the viewer's picture must change; setting
    // gSharingUpdated then marks the change for the next tick.
    fake::FillScreenRect({30, 20, 90, 40}, 0x336699);
    gSharingUpdated = 1;
    bar->TimerShareTick();
    ASSERT_TRUE(vtest::WaitUntil([&] { return viewer->Picture() == Window(); }));

    // Control for destination 1: the viewer's click comes back relayed.
    bar->RadiobtnDest1->setChecked(true);
    bar->btnHandOverClick();
    ASSERT_TRUE(vtest::WaitUntil([&] { return viewer->ControlHeld(); }));
    // Empties the record so that the two entries counted below are the press and the release of
    // this one click.
    fake::ClearInjections();
    QTest::mouseClick(viewer->ImageReceivedSharing, Qt::LeftButton, {}, QPoint(7, 9));
    ASSERT_TRUE(vtest::WaitUntil([&] { return fake::Injections().size() == 2; }));
    // Window origin plus click position: 20 + 7 = 27 across and 10 + 9 = 19 down.
    EXPECT_EQ(fake::Injections()[0].x, 27);
    EXPECT_EQ(fake::Injections()[0].y, 19);
    // Outside the picture: nothing.
    viewer->SendInputEvent(3, 100, 5);
    // There is no event to wait for when nothing should arrive, so a fixed pause gives a wrong one
    // time to show. The x of 100 is just past the last column, 99.
    QTest::qWait(50);
    EXPECT_EQ(fake::Injections().size(), 2u);

    // The PBX ends it all: the viewer's connection and the bar's.
    Deliver(testpbx::SharingDisconnect(kStation, share, false));
    EXPECT_FALSE(bar->Running());
    EXPECT_FALSE(viewer->ControlHeld());
    EXPECT_FALSE(viewer->isVisible());
    const int64_t passed = relay.Forwarded();
    // Marks a change once more so that the tick would have something to send; the relay's
    // unchanged count then shows that the stop held.
    gSharingUpdated = 1;
    bar->TimerShareTick();
    QTest::qWait(50);
    EXPECT_EQ(relay.Forwarded(), passed);
}

TEST_F(SharingEvents, DirectFromTypeNinetyTwo)
{
    // The station shares with itself: the viewer takes its own address as
    // the one the PBX named for the session.
    bar->btnStartStopClick();
    testpbx::SharingData d;
    d.destination = 2;
    d.address = gLocalIp;
    d.peer = "202";
    Deliver(testpbx::SharingDirectConnect(kStation, d));
    // No start-sending message is delivered here: on the direct way the connect message alone
    // brings up both the connection and the viewer.
    ASSERT_TRUE(vtest::WaitUntil([&] { return bar->Connected(2) && viewer->isVisible(); }));
    EXPECT_EQ(bar->RadiobtnDest2->text(), "202");
    bar->TimerShareTick();
    ASSERT_TRUE(vtest::WaitUntil([&] { return viewer->Picture() == Window(); }));
    // The PBX ends destination 2.
    d.role = 2;
    Deliver(testpbx::SharingDisconnect(kStation, d));
    // The bar has stopped by the time the message is handled, while the viewer may close a little
    // later and is waited for.
    EXPECT_FALSE(bar->Running());
    ASSERT_TRUE(vtest::WaitUntil([&] { return !viewer->isVisible(); }));
}

} // namespace
