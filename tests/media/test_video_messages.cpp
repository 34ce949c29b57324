// The PBX's video open (88) and close (90) messages over a table of message
// sequences: the channel masks they leave, the protocol library's channels
// they leave open towards the peer (seen by the keep-alives that reach it),
// and the window state they reset.
#include "media/VideoWindowFixture.h"

#include "core/PbxProtocol.h"
#include "core/UnitCallerName.h"
#include "core/UnitCommonProc.h"
#include "core/UnitDisplayProc.h"
#include "core/UnitEventSession.h"
#include "core/UnitGlobals.h"
#include "pbx/TestPbx.h"
#include "platform/VideoCapture.h"
#include "ui/SkinProbe.h"

#include <QLabel>
#include <QTest>

using namespace videowin;
using testpbx::Be16;
using testpbx::Be32;
using testpbx::El;

namespace {

class VideoMessages : public VideoWindowTest {
protected:
    // Keep-alives that reach the peer when every channel is asked to send
    // one pair: two per channel open towards it.
    int OpenTowardsPeer()
    {
        // Datagrams that came earlier are thrown away first, so the count below holds only the
        // answer to this one request.
        Drain(peer, false, 50);
        sigtrel::SendVideoKeepAlive(sigtrel::kVideoBothChannels);
        return int(Drain(peer, false, 100).size());
    }
    vtest::UdpPeer peer;
};

// The channel element by itself is a whole close message; an open carries it after the address and
// ports.
QByteArray ChannelOnly(int channelByte, int direction)
{
    return El(26, testpbx::Bytes({channelByte, direction}));
}

TEST_F(VideoMessages, MasksAndChannelsAfterEachSequence)
{
    struct Msg {
        // Rows give type, channel byte and direction; the two flags default to true, so only a row
        // that leaves an element out names them.
        uint8_t type;
        int channelByte;
        int direction;
        bool withAddress = true;
        bool withChannel = true;
    };
    struct Case {
        const char* name;
        std::vector<Msg> messages;
        uint16_t rx;
        uint16_t tx;
        int keepAlives; // 2 per channel open towards the peer
    };
    // The channel byte is a bit mask: 1 and 2 are the two channels, 3 is both, while 0 and 4 open
    // nothing. An open with direction 1 receives, and the other directions in the table, 2 and 7,
    // send. A close is stricter: direction 5 changes nothing. A send opened along with a receive
    // shows in the keep-alives but not in tx, so the first row has tx 0 and 2 keep-alives.
    const Case cases[] = {
        {"receive open, which also opens a send", {{88, 1, 1}}, 1, 0, 2},
        {"receive open without an address", {{88, 1, 1, false}}, 0, 0, 0},
        {"receive open without a channel", {{88, 1, 1, true, false}}, 0, 0, 0},
        {"channel byte 0", {{88, 0, 1}}, 0, 0, 0},
        {"channel byte 4", {{88, 4, 2}}, 0, 0, 0},
        {"send open", {{88, 2, 2}}, 0, 2, 2},
        {"send open in another direction", {{88, 1, 7}}, 0, 1, 2},
        {"both receive, closed at once", {{88, 1, 1}, {88, 2, 1}, {90, 3, 1}}, 0, 0, 0},
        {"receive closed while nothing sends: its send goes too", {{88, 1, 1}, {90, 1, 1}}, 0, 0, 0},
        {"receive closed while sending: the send stays", {{88, 1, 2}, {88, 1, 1}, {90, 1, 1}}, 0, 1, 2},
        {"one of two sends closed", {{88, 1, 2}, {88, 2, 2}, {90, 1, 2}}, 0, 2, 2},
        {"both sends closed one by one", {{88, 1, 2}, {88, 2, 2}, {90, 1, 2}, {90, 2, 2}}, 0, 0, 0},
        {"both sends closed at once", {{88, 3, 2}, {90, 3, 2}}, 0, 0, 0},
        {"close without a channel", {{88, 1, 2}, {90, 1, 2, true, false}}, 0, 1, 2},
        {"close in another direction", {{88, 1, 1}, {90, 1, 5}}, 1, 0, 2},
        {"both channels receive and send", {{88, 3, 1}, {88, 3, 2}}, 3, 3, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const Msg& m : c.messages) {
            QByteArray area;
            if (m.type == 88) {
                if (m.withAddress)
                    area += El(2, Be32(peer.Ip()));
                area += El(91, Be16(peer.Port())) + El(92, Be16(uint16_t(peer.Port() + 1)));
                area += El(27, testpbx::Bytes({34}));
            }
            if (m.withChannel)
                area += ChannelOnly(m.channelByte, m.direction);
            Deliver(m.type, area);
        }
        EXPECT_EQ(gVideoRxChannels.load(), c.rx);
        EXPECT_EQ(gVideoTxChannels.load(), c.tx);
        EXPECT_EQ(OpenTowardsPeer(), c.keepAlives);
        // Clean for the next case.
        Deliver(90, ChannelOnly(3, 1));
        // Closing the receive side first leaves a send that is in the tx mask standing, so the
        // send side needs its own close.
        Deliver(90, ChannelOnly(3, 2));
        ASSERT_EQ(gVideoRxChannels.load(), 0);
        ASSERT_EQ(gVideoTxChannels.load(), 0);
        ASSERT_EQ(OpenTowardsPeer(), 0);
    }
}

TEST_F(VideoMessages, SendOpenKeepsThePayloadType)
{
    Deliver(88, VideoOpenArea(2, 2, peer, 96));
    EXPECT_EQ(gVideoSendPayloadTypes[1], 96);
    Deliver(88, VideoOpenArea(3, 2, peer, 97));
    EXPECT_EQ(gVideoSendPayloadTypes[0], 97);
    EXPECT_EQ(gVideoSendPayloadTypes[1], 97);
}

TEST_F(VideoMessages, ReceiveOpenStartsTheChannelAndTheSendCycleAnew)
{
    // The pictures are handed in by the test, so it also sets the format that showing the window
    // with its camera would set.
    gCaptureFormat = {176, 144, vplat::kVideoFormatI420};
    Deliver(88, VideoOpenArea(1, 2, peer));
    window->SendVideoFrame15->trigger();
    Bytes picture(vplat::kQcifI420Size);
    for (int n = 0; n < 3; ++n) {
        // 66 ms is the interval of 15 frames a second (1000 div 15), so the pacing lets each of
        // the three pictures through and FrameCount reaches 3.
        clock.AdvanceMs(66);
        vplat::DrawTestPattern(uint64_t(n), picture.data());
        window->SendVideoFrame(picture.data(), int(picture.size()));
    }
    EXPECT_EQ(window->FrameCount(), 3);

    Deliver(88, VideoOpenArea(1, 1, peer));
    // Opening the receive side starts the send count over, though the send channel was opened by a
    // message of its own.
    EXPECT_EQ(window->FrameCount(), 0);
    EXPECT_FALSE(window->ChannelStarted(1));
    PatternCoder coder;
    SendFrom(peer, 0, coder.Next(true).payload);
    ASSERT_TRUE(TickUntilTaken(0));
    EXPECT_TRUE(window->ChannelStarted(1));
    // Opened again: the channel waits for its next intra frame.
    Deliver(88, VideoOpenArea(1, 1, peer));
    EXPECT_FALSE(window->ChannelStarted(1));
    EXPECT_EQ(window->DecodeCount(), 0) << "the keep-alive's count starts anew";
}

TEST_F(VideoMessages, ThePeerIsTheAddressThePbxNamed)
{
    // The window receives only from the address of the open message.
    vtest::UdpPeer other;
    // The counter belongs to the library and may hold drops from before, so the test compares the
    // difference.
    const uint64_t droppedBefore = sigtrel::GetVideoChannelStats(0).droppedSource;
    Deliver(88, VideoOpenArea(1, 1, peer));
    PatternCoder coder;
    // The coder counts on with each call: the stranger gets frame 0 and the peer frame 1, so the
    // number shown tells whose frame was painted.
    ASSERT_TRUE(other.SendTo(Rtp(coder.Next(true).payload, 1), Local(0)));
    SendFrom(peer, 0, coder.Next(true).payload);
    ASSERT_TRUE(TickUntilTaken(0));
    EXPECT_EQ(NumberOf(window->ImageVideo2->Picture()), 1) << "frame 0 came from another address";
    // One more drop proves that the stranger's datagram did arrive and was refused, not merely
    // lost on the way.
    EXPECT_EQ(sigtrel::GetVideoChannelStats(0).droppedSource, droppedBefore + 1);
}

TEST_F(VideoMessages, TheEventProcessorHandsThemToTheWindowWhateverWasInstalledFirst)
{
    // The event processor's handlers installed after the window's.
    InstallEventProcessor();
    constexpr uint32_t kStation = 0x105;
    // The messages below are built for this station number, so the global is given the same one;
    // it is set back at the end for the tests that follow.
    gStationId = kStation;
    const auto process = [](uint8_t type, const QByteArray& area) {
        // The receive queue's header before the message.
        const QByteArray m = QByteArray(16, '\0') + testpbx::Build(kStation, type, area);
        ProcessPbxBytes(reinterpret_cast<const uint8_t*>(m.constData()), int(m.size()));
    };
    process(88, VideoOpenArea(1, 1, peer));
    EXPECT_EQ(gVideoRxChannels.load(), 1);
    EXPECT_GE(OpenTowardsPeer(), 2) << "the channel is open towards the peer";
    process(90, ChannelOnly(1, 1));
    EXPECT_EQ(gVideoRxChannels.load(), 0);
    EXPECT_EQ(OpenTowardsPeer(), 0);
    gStationId = pbx::kUnassignedStationId;
}

TEST_F(VideoMessages, FarEndsAreNamedOnTheWindowWhileTheirChannelsReceive)
{
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    ClearCallerNameCache();
    // The blanks around the name are there to show that the label trims it; 3456 gets no entry, so
    // the second far end falls back to its number.
    AddNameCacheEntry(QStringLiteral("2345"), QStringLiteral(" Kim Mira "));
    vtest::UdpPeer second;
    const auto openWith = [](int channelByte, const vtest::UdpPeer& from, const QByteArray& bcd) {
        Deliver(88, VideoOpenArea(channelByte, 1, from) + El(31, bcd));
    };
    const auto labels = [this] {
        return std::make_pair(window->Label_ImageVideo2->text(), window->Label_ImageVideo3->text());
    };
    using Labels = std::pair<QString, QString>;

    // The number travels with two digits a byte: 0x23, 0x45 is 2345, the key of the cached name.
    openWith(1, peer, testpbx::Bytes({0x23, 0x45}));
    EXPECT_EQ(gVideoPeers[0], QStringLiteral("2345"));
    EXPECT_EQ(labels(), Labels(QStringLiteral("Kim Mira"), QString())) << "the cached name, trimmed";
    QString number;
    // Ports count from 0, so channel 1 is port 0 here and index 0 in gVideoPeers.
    ASSERT_TRUE(FindVideoCallByPort(0, number));
    EXPECT_EQ(number, QStringLiteral("2345"));

    openWith(2, second, testpbx::Bytes({0x34, 0x56}));
    EXPECT_EQ(labels(), Labels(QStringLiteral("Kim Mira"), QStringLiteral("3456"))) << "no name: the number";
    // Both far ends' pictures and the own one, with the names under them.
    Advance(200);
    PatternCoder first, other(0);
    first.StartAt(40);
    other.StartAt(80);
    SendFrom(peer, 0, first.Next(true).payload);
    ASSERT_TRUE(TickUntilTaken(0));
    SendFrom(second, 1, other.Next(true).payload);
    ASSERT_TRUE(TickUntilTaken(1));
    ASSERT_TRUE(window->PanelVideo3->isVisibleTo(window));
    skinprobe::SaveRender(window->grab().toImage(), QStringLiteral("video_window_names.png"));

    // The first far end goes: the second moves to the first label.
    Deliver(90, ChannelOnly(1, 1));
    EXPECT_TRUE(gVideoPeers[0].isEmpty());
    EXPECT_FALSE(FindVideoCallByPort(0, number));
    // Only the label moves up; the second far end keeps port 1, where its call is looked up after
    // the next close.
    EXPECT_EQ(labels(), Labels(QStringLiteral("3456"), QString()));
    Deliver(90, ChannelOnly(2, 1));
    EXPECT_EQ(labels(), Labels(QString(), QString()));
    EXPECT_FALSE(FindVideoCallByPort(1, number));
    ClearCallerNameCache();
}

TEST(VideoCalls, TheTableTakesAndReleasesEntriesByNumber)
{
    QString number;
    SetVideoCall(false, QStringLiteral("2345"), 1);
    SetVideoCall(false, QStringLiteral("2345"), -1); // the same entry, its port kept
    ASSERT_TRUE(FindVideoCallByPort(1, number));
    EXPECT_EQ(number, QStringLiteral("2345"));
    // A full table stores nothing more.
    for (int i = 0; i < 30; ++i)
        SetVideoCall(false, QStringLiteral("9%1").arg(i), 0);
    SetVideoCall(true, QStringLiteral("2345"), 1);
    EXPECT_FALSE(FindVideoCallByPort(1, number));
    SetVideoCall(false, QStringLiteral("777"), 1);
    ASSERT_TRUE(FindVideoCallByPort(1, number)) << "the freed entry is taken again";
    EXPECT_EQ(number, QStringLiteral("777"));
    SetVideoCall(true, QStringLiteral("777"), 1);
    // Releases the 23 fillers that were stored. Had one of the other seven got in, port 0 would
    // still be found; the table is also left empty for other tests.
    for (int i = 0; i < 23; ++i)
        SetVideoCall(true, QStringLiteral("9%1").arg(i), 0);
    EXPECT_FALSE(FindVideoCallByPort(0, number)) << "entries 24 and on were never stored";
}

} // namespace
