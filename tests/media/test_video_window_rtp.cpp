// The video window's RTP video loop over real UDP on loopback: the send
// path (pacing, the intra cycle and its marks, one encode per send
// channel), the receive tick (from the first intra frame on, one datagram
// per channel per tick, the layout for two far ends), the keep-alive and
// its rate, and what is dropped without a crash: strangers, keep-alives,
// oversize and malformed datagrams, pictures that are not QCIF.
#include "media/VideoWindowFixture.h"

#include <QAction>
#include <algorithm>
#include <chrono>
#include <thread>

#include "core/UnitSessionTimer.h"
#include "pbx/TestPbx.h"
#include "platform/VideoCapture.h"
#include "sigtrel/H263.h"

using namespace videowin;

namespace {

Bytes Pattern(int n)
{
    Bytes p(vplat::kQcifI420Size);
    vplat::DrawTestPattern(uint64_t(n), p.data());
    return p;
}

class VideoRtp : public VideoWindowTest {
protected:
    void SetUp() override
    {
        VideoWindowTest::SetUp();
        gCaptureFormat = {176, 144, vplat::kVideoFormatI420};
    }
    // Offers frame n to the send path as the camera would.
    void Offer(int n)
    {
        const Bytes p = Pattern(n);
        window->SendVideoFrame(p.data(), int(p.size()));
    }
    vtest::UdpPeer peer1, peer2, stranger;
};

TEST_F(VideoRtp, OneFrameGoesOutPerPacingInterval)
{
    Open(1, 2, peer1);
    ASSERT_EQ(gVideoTxChannels.load(), 1);
    window->SendVideoFrame15->trigger(); // 66 ms
    int sent = 0;
    std::vector<int64_t> sentAtMs;
    // The camera offers a frame every 10 ms for a second.
    for (int t = 0; t < 1000; t += 10) {
        const bool allowed = window->TimerVideoSendFlag.SendAllowed();
        Offer(t / 10);
        if (allowed) {
            ++sent;
            sentAtMs.push_back(clock.NowMs());
            EXPECT_FALSE(window->TimerVideoSendFlag.SendAllowed()) << "a sent frame starts a fresh period";
        }
        clock.AdvanceMs(10);
    }
    EXPECT_EQ(sent, 14) << "the first after each 66 ms period: every 70 ms";
    for (size_t i = 1; i < sentAtMs.size(); ++i)
        EXPECT_EQ(sentAtMs[i] - sentAtMs[i - 1], 70);
    EXPECT_EQ(int(Drain(peer1, true).size()), sent);

    window->Stop1->trigger();
    clock.AdvanceMs(500);
    Offer(200);
    EXPECT_TRUE(Drain(peer1, true, 100).empty()) << "stopped: nothing goes";
}

TEST_F(VideoRtp, EveryNinthFrameIsIntraAndTheMarkSaysWhatTheCoderMade)
{
    Open(1, 2, peer1);
    window->SendVideoFrame15->trigger();
    for (int n = 0; n < 27; ++n) {
        clock.AdvanceMs(66);
        Offer(n);
    }
    const std::vector<Bytes> got = Drain(peer1, true);
    ASSERT_EQ(got.size(), 27u);
    for (size_t i = 0; i < got.size(); ++i) {
        const Bytes p = PayloadOf(got[i]);
        ASSERT_GT(p.size(), 4u);
        EXPECT_EQ(p[0], 0x00);
        EXPECT_EQ(p[2], 0x00);
        EXPECT_EQ(p[3], 0x00);
        const sigtrel::H263PictureInfo info = sigtrel::ParseH263PictureHeader(p.data() + 4, p.size() - 4);
        ASSERT_TRUE(info.valid);
        EXPECT_EQ(info.sourceFormat, 2) << "QCIF";
        EXPECT_EQ(p[1], info.intra ? 0x40 : 0x50) << "frame " << i;
        // Frames 9, 18, 27 after the menu are asked intra; the coder's very
        // first picture is intra of its own.
        if ((i + 1) % 9 == 0 || i == 0) {
            EXPECT_TRUE(info.intra) << "frame " << i;
        } else {
            EXPECT_FALSE(info.intra) << "frame " << i;
        }
    }
    EXPECT_EQ(window->FrameCount(), 0);
}

TEST_F(VideoRtp, EachSendChannelEncodesTheFrameItself)
{
    struct Case {
        int channelByte;
        std::vector<int> indexes; // the channels whose ports send
    };
    const Case cases[] = {{3, {0, 1}}, {2, {1}}, {1, {0}}};
    for (const Case& c : cases) {
        gVideoTxChannels = 0;
        Open(c.channelByte, 2, peer1);
        window->SendVideoFrame15->trigger();
        clock.AdvanceMs(66);
        Offer(0);
        vplat::Endpoint from;
        std::vector<uint16_t> ports;
        while (auto d = peer1.Receive(200, &from)) {
            if (!IsKeepAlive(*d))
                ports.push_back(from.port);
        }
        std::vector<uint16_t> want;
        for (int index : c.indexes)
            want.push_back(Local(index).port);
        std::sort(ports.begin(), ports.end());
        std::sort(want.begin(), want.end());
        EXPECT_EQ(ports, want) << "channel byte " << c.channelByte;
        Close(c.channelByte, 2);
    }
}

TEST_F(VideoRtp, WithoutASendChannelNothingGoesAndThePacingStartsAgain)
{
    Open(1, 1, peer1); // receiving opens a send on the channel, the mask stays 0
    ASSERT_EQ(gVideoTxChannels.load(), 0);
    window->SendVideo1->trigger();
    clock.AdvanceMs(125);
    ASSERT_TRUE(window->TimerVideoSendFlag.SendAllowed());
    Offer(0);
    EXPECT_FALSE(window->TimerVideoSendFlag.SendAllowed());
    EXPECT_TRUE(window->TimerVideoSendFlag.Enabled());
    EXPECT_TRUE(Drain(peer1, true, 100).empty());
}

TEST_F(VideoRtp, ReceivingStartsAtTheFirstIntraFrame)
{
    Open(1, 1, peer1);
    ASSERT_EQ(gVideoRxChannels.load(), 1);
    EXPECT_TRUE(window->TimerRtp->Enabled()) << "the open starts the receive tick";
    const uint64_t decodedBefore = sigtrel::GetH263DecoderStats(0).decoded;
    PatternCoder early;
    early.Next(true);
    const Frame stray = early.Next(); // an inter frame from before
    ASSERT_FALSE(stray.intra);
    SendFrom(peer1, 0, stray.payload);
    ASSERT_TRUE(TickUntilTaken(0));
    EXPECT_FALSE(window->ChannelStarted(1));
    EXPECT_FALSE(window->ImageVideo2->HasPicture());
    EXPECT_EQ(sigtrel::GetH263DecoderStats(0).decoded, decodedBefore);

    SendFrom(peer1, 0, {'T', 'E', 'M', 'P'});
    ASSERT_TRUE(TickUntilTaken(0));
    EXPECT_FALSE(window->ImageVideo2->HasPicture()) << "a keep-alive is no frame";

    PatternCoder coder;
    coder.StartAt(5);
    for (int n = 5; n < 9; ++n) {
        const Frame f = coder.Next(n == 5);
        SendFrom(peer1, 0, f.payload);
        ASSERT_TRUE(TickUntilTaken(0));
        EXPECT_TRUE(window->ChannelStarted(1));
        EXPECT_EQ(NumberOf(window->ImageVideo2->Picture()), n);
    }
    EXPECT_EQ(window->DecodeCount(), 4);
}

TEST_F(VideoRtp, OneDatagramPerChannelPerTick)
{
    Open(1, 1, peer1);
    PatternCoder coder;
    for (int n = 0; n < 3; ++n)
        SendFrom(peer1, 0, coder.Next(n == 0).payload);
    // All three wait in the socket; each tick takes one.
    ASSERT_TRUE(TickUntilTaken(0));
    const uint64_t taken = sigtrel::GetVideoChannelStats(0).received;
    EXPECT_EQ(NumberOf(window->ImageVideo2->Picture()), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    window->TimerRtpTimer();
    EXPECT_EQ(sigtrel::GetVideoChannelStats(0).received, taken + 1);
    EXPECT_EQ(NumberOf(window->ImageVideo2->Picture()), 1);
    window->TimerRtpTimer();
    EXPECT_EQ(NumberOf(window->ImageVideo2->Picture()), 2);
}

TEST_F(VideoRtp, TwoFarEndsGrowTheWindowAndOneShrinksItAgain)
{
    Open(1, 1, peer1);
    Open(2, 1, peer2);
    ASSERT_EQ(gVideoRxChannels.load(), 3);
    PatternCoder a(0), b(1);
    a.StartAt(100);
    b.StartAt(200);
    const uint64_t before = sigtrel::GetVideoChannelStats(1).received;
    SendFrom(peer1, 0, a.Next(true).payload);
    SendFrom(peer2, 1, b.Next(true).payload);
    ASSERT_TRUE(TickUntilTaken(0));
    if (sigtrel::GetVideoChannelStats(1).received == before) {
        ASSERT_TRUE(TickUntilTaken(1)); // the same tick may have taken both
    }
    EXPECT_EQ(window->height(), 433);
    EXPECT_TRUE(window->PanelVideo3->isVisibleTo(window));
    EXPECT_EQ(NumberOf(window->ImageVideo2->Picture()), 100);
    EXPECT_EQ(NumberOf(window->ImageVideo3->Picture()), 200);

    Close(2, 1);
    EXPECT_EQ(gVideoRxChannels.load(), 1);
    EXPECT_FALSE(window->ChannelStarted(2));
    window->TimerRtpTimer();
    EXPECT_EQ(window->height(), 306);
    EXPECT_FALSE(window->PanelVideo3->isVisibleTo(window));
    // Channel 2 is closed: what its peer sends goes nowhere.
    SendFrom(peer2, 1, b.Next(true).payload);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    window->TimerRtpTimer();
    EXPECT_EQ(NumberOf(window->ImageVideo3->Picture()), 200);
}

TEST_F(VideoRtp, KeepAlivesUntilTheFirstFrameIsDecoded)
{
    Open(1, 1, peer1);
    // The open itself: "TEMP" twice.
    std::vector<Bytes> got = Drain(peer1);
    ASSERT_EQ(got.size(), 2u);
    for (const Bytes& d : got)
        EXPECT_TRUE(IsKeepAlive(d));
    // Every 10 ms tick until a frame is decoded: two more each.
    Advance(50);
    got = Drain(peer1);
    EXPECT_EQ(got.size(), 10u);
    for (const Bytes& d : got)
        EXPECT_TRUE(IsKeepAlive(d));

    PatternCoder coder;
    SendFrom(peer1, 0, coder.Next(true).payload);
    ASSERT_TRUE(TickUntilTaken(0));
    ASSERT_TRUE(window->ImageVideo2->HasPicture());
    Drain(peer1, false, 100);
    Advance(100);
    EXPECT_TRUE(Drain(peer1, false, 100).empty()) << "a decoding channel needs no keep-alive";

    // Closed: the tick sends nowhere, even before a frame.
    Close(1, 1);
    Open(1, 1, peer1);
    Drain(peer1);
    Close(1, 1);
    ASSERT_EQ(gVideoRxChannels.load(), 0);
    Advance(50);
    EXPECT_TRUE(Drain(peer1, false, 100).empty());
}

TEST_F(VideoRtp, BadDatagramsAreDroppedAndTheChannelGoesOn)
{
    Open(1, 1, peer1);
    PatternCoder coder;
    coder.StartAt(50);
    // A stranger's intra frame, an oversize payload, a picture header in
    // another size, garbage behind the intra mark, an empty RTP datagram.
    ASSERT_TRUE(stranger.SendTo(Rtp(coder.Next(true).payload, 1), Local(0)));
    Bytes oversize(sigtrel::kMaxVideoPayload + 1, 0x11);
    oversize[1] = 0x40;
    ASSERT_TRUE(peer1.SendTo(Rtp(oversize, 2), Local(0)));
    // PSC, TR, PTYPE with source format 3 (CIF), intra.
    Bytes cif = {0x00, 0x40, 0x00, 0x00, 0x00, 0x00, 0x80, 0x02, 0x0C, 0x00, 0x00};
    cif.resize(400, 0x5A);
    ASSERT_TRUE(peer1.SendTo(Rtp(cif, 3), Local(0)));
    Bytes garbage(3000);
    for (size_t i = 0; i < garbage.size(); ++i)
        garbage[i] = uint8_t(i * 37 + 11);
    garbage[0] = 0x00;
    garbage[1] = 0x40;
    ASSERT_TRUE(peer1.SendTo(Rtp(garbage, 4), Local(0)));
    ASSERT_TRUE(peer1.SendTo(Rtp({}, 5), Local(0)));
    const auto h263Before = sigtrel::GetH263DecoderStats(0);
    const auto dropped = [] {
        const auto s = sigtrel::GetVideoChannelStats(0);
        return s.droppedSource + s.droppedMalformed + s.droppedOversize;
    };
    ASSERT_TRUE(TickUntilTaken(0, 2)); // the CIF picture and the garbage get through to the decoder
    for (int i = 0; i < 200 && dropped() < 3; ++i) {
        window->TimerRtpTimer();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(dropped(), 3u) << "stranger, oversize, empty";
    EXPECT_FALSE(window->ImageVideo2->HasPicture()) << "nothing that is not a QCIF picture is painted";
    const auto h263 = sigtrel::GetH263DecoderStats(0);
    EXPECT_EQ(h263.droppedNotQcif, h263Before.droppedNotQcif + 1) << "the CIF picture";
    EXPECT_EQ(h263.failed, h263Before.failed + 1) << "the garbage";

    // The channel still shows what its peer sends.
    coder.StartAt(60);
    SendFrom(peer1, 0, coder.Next(true).payload);
    ASSERT_TRUE(TickUntilTaken(0));
    EXPECT_EQ(NumberOf(window->ImageVideo2->Picture()), 60);
}

TEST_F(VideoRtp, TheLargestFramesAreReceivedWhole)
{
    // 11000 bytes of frame behind the header: more than the 11001-byte
    // buffer of old would have taken.
    Open(1, 1, peer1);
    Bytes big(sigtrel::kMaxVideoPayload, 0);
    big[1] = 0x40;
    SendFrom(peer1, 0, big);
    ASSERT_TRUE(TickUntilTaken(0));
    EXPECT_TRUE(window->ChannelStarted(1)) << "taken whole and looked at";
    EXPECT_EQ(sigtrel::GetVideoChannelStats(0).droppedOversize, 0u);
}

} // namespace
