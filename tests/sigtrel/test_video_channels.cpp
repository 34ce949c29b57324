// RTP video channels over real UDP on loopback: frames between the two
// channels, the RTP header on the wire, keep-alives (where they go and
// when), the peer check, and the datagrams a channel drops or refuses.
#include <gtest/gtest.h>

#include "common/UdpPeer.h"
#include "platform/ByteOrder.h"
#include "platform/Clock.h"
#include "sigtrel/test_video_util.h"

#include <chrono>
#include <cstring>
#include <optional>
#include <random>
#include <thread>

using namespace videotest;

namespace {

// These tests drive the channel API from outside: a fixture binds both channels to a random
// loopback address, and each test opens, addresses and starts them in that order before sending.
// Datagrams cross real sockets, so results are awaited by polling the receive call, for a payload
// or for a drop counter to move. RTP timestamps come from a manual clock that moves only when a
// test advances it. Channel state, configuration and default clock are shared by the whole
// process, so every test ends by resetting them. The constant here is the four-byte payload
// expected in each keep-alive.
constexpr uint8_t kTemp[4] = {'T', 'E', 'M', 'P'};

struct Local {
    uint32_t ip = 0;
    uint16_t rtp = 0, rtcp = 0;
};

// The check is EXPECT because ASSERT returns without a value and would not compile in a function
// that returns one.
Local LocalOf(int channel)
{
    Local l;
    EXPECT_EQ(0, dllRtpVideoGetLocalAddr(channel, &l.ip, &l.rtp, &l.rtcp));
    return l;
}

class VideoChannels : public ::testing::Test {
protected:
    // A fatal failure here makes gtest skip the test body, so no test runs with a helper socket
    // that failed to open. Base port 0 fixes no port number, which is why tests ask for the ports
    // through LocalOf.
    void SetUp() override
    {
        sigtrel::VideoConfig cfg;
        cfg.bindIp = ip;
        cfg.basePort = 0;
        sigtrel::ConfigureVideo(cfg);
        vplat::SetDefaultClock(&clock);
        ASSERT_TRUE(stranger.Ok());
        ASSERT_TRUE(peer.Ok());
    }
    // The default clock points into this fixture, so it must be reset before the fixture is
    // destroyed. The channels are shut down first, while that clock still exists.
    void TearDown() override
    {
        sigtrel::ShutdownVideo();
        sigtrel::ConfigureVideo({});
        vplat::SetDefaultClock(nullptr);
    }

    // Channel 0 sends to channel 1, which takes channel 0 as its peer.
    void ConnectZeroToOne()
    {
        // Both local addresses are read before either channel is opened, since each side needs the
        // other's ports. The last argument of dllRtpVideoSetAddrInfo is 1 when the address is
        // where to send, and 0 when it names the peer to receive from.
        const Local l0 = LocalOf(0), l1 = LocalOf(1);
        ASSERT_EQ(0, dllRtpVideoOpenTx(0));
        ASSERT_EQ(0, dllRtpVideoSetAddrInfo(0, ip, l1.rtp, l1.rtcp, 1));
        ASSERT_EQ(0, dllRtpVideoStartTx(0));
        ASSERT_EQ(0, dllRtpVideoOpenRx(1));
        ASSERT_EQ(0, dllRtpVideoSetAddrInfo(1, ip, l0.rtp, l0.rtcp, 0));
        ASSERT_EQ(0, dllRtpVideoStartRx(1));
    }

    // Channel `ch` receives from `from` (its named peer).
    void ReceiveFrom(int ch, const vtest::UdpPeer& from)
    {
        ASSERT_EQ(0, dllRtpVideoOpenRx(ch));
        ASSERT_EQ(0, dllRtpVideoSetAddrInfo(ch, from.Ip(), from.Port(), uint16_t(from.Port() + 1), 0));
        ASSERT_EQ(0, dllRtpVideoStartRx(ch));
    }

    // Polls a channel as the window's receive tick does, until a payload
    // comes or the time is up (the datagram crosses a real socket).
    std::optional<Bytes> Poll(int ch, int capacity = 11001, int ms = 2000)
    {
        Bytes buf(static_cast<size_t>(capacity));
        // The deadline uses real time; the fixture's manual clock stands still here and would
        // never end the wait.
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        // The test comes at the end, so even a wait of 0 ms makes one receive call.
        do {
            const int n = dllRtpReceiveVideoData(ch, buf.data(), capacity, nullptr);
            // Zero covers both an empty socket and a datagram that was just dropped, so anything
            // not positive means try again. An error is retried as well, and shows up as nullopt
            // at the deadline.
            if (n > 0) {
                buf.resize(size_t(n));
                return buf;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        } while (std::chrono::steady_clock::now() < end);
        return std::nullopt;
    }

    // Waits until the channel has dropped `n` more datagrams of any kind.
    bool WaitDropped(int ch, uint64_t before, uint64_t n = 1)
    {
        // Up to 2000 passes with a sleep of 1 ms give about two seconds or more. Payloads that
        // arrive meanwhile are read and thrown away, so a test must not expect to Poll them
        // afterwards.
        for (int i = 0; i < 2000; ++i) {
            Bytes buf(11001);
            dllRtpReceiveVideoData(ch, buf.data(), 11001, nullptr);
            const auto s = sigtrel::GetVideoChannelStats(ch);
            // `before` is the sum of the three counters, not one of them. With before = 1 and n =
            // 1 the wait ends once the sum reaches 2.
            if (s.droppedSource + s.droppedMalformed + s.droppedOversize >= before + n)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }

    static uint64_t Dropped(int ch)
    {
        const auto s = sigtrel::GetVideoChannelStats(ch);
        return s.droppedSource + s.droppedMalformed + s.droppedOversize;
    }

    // gtest builds a new fixture for each test, so each test draws its own address.
    uint32_t ip = vtest::RandomLoopback();
    vplat::ManualClock clock{1000000};
    vtest::UdpPeer stranger; // another random 127.x address
    vtest::UdpPeer peer;
};

TEST_F(VideoChannels, EncodedFramesCrossBetweenTwoChannels)
{
    // Codec indices match the channels: encoder 0 feeds sending channel 0, decoder 1 takes what
    // channel 1 receives.
    ASSERT_EQ(0, dllH263InitializeEncoder(0, 0));
    ASSERT_EQ(0, dllH263InitializeDecoder(1, 0));
    ConnectZeroToOne();
    for (int n = 0; n < 10; ++n) {
        // Each frame is sent, received and decoded before the next one is coded, so every inter
        // frame finds its predecessor in the decoder. Only frame 8 asks for an intra picture;
        // frame 0 is one anyway, having nothing before it.
        const Encoded e = Encode(0, PatternI420(n), n == 8);
        ASSERT_GE(e.result, 0);
        const Bytes payload = Payload(e);
        ASSERT_EQ(int(payload.size()), dllRtpSendVideoData(0, payload.data(), int(payload.size())));
        const auto got = Poll(1);
        ASSERT_TRUE(got) << "frame " << n;
        EXPECT_EQ(*got, payload) << "frame " << n;
        // Second byte of the RFC 2190 mode A header: the top three bits 010 mean QCIF, and bit
        // 0x10 is set for an inter picture. Intra is therefore 0x40 and inter 0x50.
        EXPECT_EQ((*got)[1], n == 0 || n == 8 ? 0x40 : 0x50) << "frame " << n;
        // The four header bytes belong to the RTP payload format, not to the H.263 stream, so the
        // decoder gets the data after them.
        const Bytes rgb = Decode(1, got->data() + 4, got->size() - 4);
        ASSERT_FALSE(rgb.empty()) << "frame " << n;
        EXPECT_EQ(NumberOf(rgb), n);
    }
    EXPECT_EQ(sigtrel::GetVideoChannelStats(0).framesSent, 10u);
    EXPECT_EQ(sigtrel::GetVideoChannelStats(1).received, 10u);
}

TEST_F(VideoChannels, RtpHeaderOnTheWire)
{
    const Local l0 = LocalOf(0);
    // The SSRC and payload type are set before the channel opens, and the checks below show that
    // opening keeps them.
    ASSERT_EQ(0, dllRtpVideoSetTxSSRC(0, 0x11223344));
    ASSERT_EQ(0, dllRtpModifyVideoType(0, 32, 8, 1));
    ASSERT_EQ(0, dllRtpVideoOpenTx(0));
    ASSERT_EQ(0, dllRtpVideoSetAddrInfo(0, peer.Ip(), peer.Port(), 0, 1));
    ASSERT_EQ(0, dllRtpVideoStartTx(0));

    // Each payload is a four-byte mode A header followed by the first bytes of a picture,
    // beginning with the start code 00 00 80. No decoder sees them, so a complete picture isn't
    // needed.
    const Bytes intra = {0x00, 0x40, 0x00, 0x00, 0x00, 0x00, 0x80, 0x02, 0x08};
    const Bytes inter = {0x00, 0x50, 0x00, 0x00, 0x00, 0x00, 0x81, 0x02, 0x0A};
    ASSERT_GT(dllRtpSendVideoData(0, intra.data(), int(intra.size())), 0);
    clock.AdvanceMs(66);
    ASSERT_GT(dllRtpSendVideoData(0, inter.data(), int(inter.size())), 0);
    clock.AdvanceMs(10);
    // The return value counts datagrams, and one keep-alive is sent twice, so four datagrams in
    // all are waiting for the peer.
    ASSERT_EQ(2, sigtrel::SendVideoKeepAlive(0));

    std::vector<Bytes> got;
    for (int i = 0; i < 4; ++i) {
        vplat::Endpoint from;
        auto d = peer.Receive(2000, &from);
        ASSERT_TRUE(d) << "datagram " << i;
        EXPECT_EQ(from.ip, ip);
        EXPECT_EQ(from.port, l0.rtp) << "frames leave from the receive port";
        got.push_back(*d);
    }
    for (const Bytes& d : got) {
        // The fixed RTP header is 12 bytes; the size is asserted before any field is read.
        ASSERT_GE(d.size(), 12u);
        // 0x80 is RTP version 2 with no padding, no extension and no CSRC entries.
        EXPECT_EQ(d[0], 0x80);
        EXPECT_EQ(vplat::GetBE32(d.data() + 8), 0x11223344u);
    }
    EXPECT_EQ(got[0][1], 0x80 | 32) << "frames carry the marker";
    EXPECT_EQ(got[2][1], 32) << "keep-alives do not";
    // The first sequence number isn't fixed, so only the steps are checked. The cast keeps the sum
    // in 16 bits: from 65534 the next ones are 65535, 0 and 1.
    const uint16_t seq = vplat::GetBE16(got[0].data() + 2);
    for (int i = 1; i < 4; ++i)
        EXPECT_EQ(vplat::GetBE16(got[i].data() + 2), uint16_t(seq + i));
    // Video timestamps run at 90 kHz, or 90 ticks per ms. The second frame comes 66 ms later (5940
    // ticks) and the keep-alive at 76 ms (6840 ticks). Unsigned subtraction stays right even if
    // the timestamp wraps.
    const uint32_t ts = vplat::GetBE32(got[0].data() + 4);
    EXPECT_EQ(vplat::GetBE32(got[1].data() + 4) - ts, 66u * 90);
    EXPECT_EQ(vplat::GetBE32(got[2].data() + 4) - ts, 76u * 90);
    EXPECT_EQ(Bytes(got[0].begin() + 12, got[0].end()), intra);
    EXPECT_EQ(Bytes(got[1].begin() + 12, got[1].end()), inter);
    EXPECT_EQ(Bytes(got[2].begin() + 12, got[2].end()), Bytes(kTemp, kTemp + 4));
    EXPECT_EQ(Bytes(got[3].begin() + 12, got[3].end()), Bytes(kTemp, kTemp + 4)) << "twice";
}

TEST_F(VideoChannels, KeepAliveGoesOnlyToChannelsThatExist)
{
    vtest::UdpPeer other;
    // The keep-alives a peer got: `expected` of them, then no more.
    auto count = [](vtest::UdpPeer& p, int expected) {
        int n = 0;
        // Expected datagrams get two seconds each, while the check for a surplus one waits only 30
        // ms. With expected = 2 the third call is the short one, and a stray third datagram would
        // make the result 3.
        while (auto d = p.Receive(n < expected ? 2000 : 30)) {
            EXPECT_EQ(Bytes(d->begin() + 12, d->end()), Bytes(kTemp, kTemp + 4));
            ++n;
        }
        return n;
    };
    // Nothing open: nothing goes, on either index.
    EXPECT_EQ(0, sigtrel::SendVideoKeepAlive(0));
    // Index 2 stands for both channels in calls that accept it.
    EXPECT_EQ(0, sigtrel::SendVideoKeepAlive(2));

    // A receive-only channel sends its keep-alives to the peer it receives from.
    ReceiveFrom(0, peer);
    EXPECT_EQ(2, sigtrel::SendVideoKeepAlive(0));
    EXPECT_EQ(2, count(peer, 2));
    EXPECT_EQ(0, sigtrel::SendVideoKeepAlive(1)) << "channel 1 is not open";
    EXPECT_EQ(2, sigtrel::SendVideoKeepAlive(2)) << "both: only the open one";
    EXPECT_EQ(2, count(peer, 2));

    // Both open: index 2 reaches both peers; a send address wins.
    ReceiveFrom(1, other);
    // Channel 1 now has two addresses: `other` to receive from and `stranger` to send to. Sending
    // is opened but not started, and keep-alives go out all the same.
    ASSERT_EQ(0, dllRtpVideoOpenTx(1));
    ASSERT_EQ(0, dllRtpVideoSetAddrInfo(1, stranger.Ip(), stranger.Port(), 0, 1));
    // Two channels with two datagrams each make 4. Channel 1's pair goes to its send address, so
    // `other` must get none.
    EXPECT_EQ(4, sigtrel::SendVideoKeepAlive(2));
    EXPECT_EQ(2, count(peer, 2));
    EXPECT_EQ(2, count(stranger, 2));
    EXPECT_EQ(0, count(other, 0));

    // Closed again: nothing.
    ASSERT_EQ(0, dllRtpVideoCloseRx(0));
    EXPECT_EQ(0, sigtrel::SendVideoKeepAlive(0));
    EXPECT_EQ(0, count(peer, 0));
    // Channel 0 was opened only for receiving, so a frame send is refused.
    EXPECT_EQ(-1, dllRtpSendVideoData(0, kTemp, 4));
}

TEST_F(VideoChannels, KeepAliveRuleOfTheReceiveTick)
{
    // Both channels need a peer, or the steps that address channel 1 would send nothing.
    ReceiveFrom(0, peer);
    ReceiveFrom(1, stranger);
    // One object lives through the whole table, so the steps depend on their order: 1, then 9998,
    // then 1 more frame make exactly 10000.
    sigtrel::VideoKeepAlive k;
    struct Step {
        const char* what;
        int decoded; // frames handed to the decoder before the tick
        // Bit 0 selects channel 0 and bit 1 channel 1, so mask 3 reaches both and sends 4
        // datagrams.
        uint16_t mask;
        int sent;
    } steps[] = {
        {"nothing decoded yet: every tick", 0, 1, 2},
        {"still nothing", 0, 1, 2},
        {"mask 0: nothing", 0, 0, 0},
        {"first frame decoded", 1, 1, 0},
        {"more frames", 9998, 1, 0},
        {"the 10000th frame", 1, 1, 2},
        {"no frame since: again", 0, 1, 2},
        {"a frame: quiet", 1, 1, 0},
        {"channel 2 only", 9999, 2, 2},
        {"both channels", 0, 3, 4},
    };
    for (const Step& s : steps) {
        for (int i = 0; i < s.decoded; ++i)
            k.FrameDecoded();
        EXPECT_EQ(k.Tick(s.mask), s.sent) << s.what;
    }
    // One decoded frame would silence the next tick; Restart clears the count, so the tick sends
    // again.
    k.FrameDecoded();
    k.Restart();
    EXPECT_EQ(k.DecodeCount(), 0);
    EXPECT_EQ(k.Tick(1), 2) << "a receive channel opened";
}

TEST_F(VideoChannels, DatagramsFromOthersThanThePeerAreDropped)
{
    ConnectZeroToOne();
    const Local l1 = LocalOf(1);
    const Bytes payload = {0x00, 0x40, 0x00, 0x00, 0x00, 0x00, 0x80, 0x02, 0x08};
    // A minimal header: version 2, marker with payload type 34, sequence number 1, timestamp 0 and
    // SSRC 7.
    Bytes datagram = {0x80, 0x80 | 34, 0, 1, 0, 0, 0, 0, 0, 0, 0, 7};
    datagram.insert(datagram.end(), payload.begin(), payload.end());

    ASSERT_TRUE(stranger.SendTo(datagram, {ip, l1.rtp}));
    ASSERT_TRUE(WaitDropped(1, 0));
    // WaitDropped accepts a drop of any kind; this pins the cause to the sender's address.
    EXPECT_EQ(sigtrel::GetVideoChannelStats(1).droppedSource, 1u);

    // The peer's address from another port is the peer (NAT may move ports).
    vtest::UdpPeer samePeerOtherPort(ip);
    ASSERT_TRUE(samePeerOtherPort.Ok());
    ASSERT_TRUE(samePeerOtherPort.SendTo(datagram, {ip, l1.rtp}));
    const auto got = Poll(1);
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, payload);

    // With no peer named, nobody is.
    ASSERT_EQ(0, dllRtpVideoSetAddrInfo(1, 0, 0, 0, 0));
    ASSERT_TRUE(samePeerOtherPort.SendTo(datagram, {ip, l1.rtp}));
    // One drop is already counted from the stranger, so the wait is for a total of 2.
    ASSERT_TRUE(WaitDropped(1, 1));
    EXPECT_EQ(sigtrel::GetVideoChannelStats(1).droppedSource, 2u);
}

TEST_F(VideoChannels, MalformedAndOversizeDatagramsAreDropped)
{
    ReceiveFrom(0, peer);
    const Local l0 = LocalOf(0);
    // Builds a 12-byte header with the given first byte, then `payload` filler bytes. The first
    // byte selects the version, padding, extension and CSRC count that the cases vary.
    auto rtp = [](uint8_t b0, size_t payload, uint8_t fill = 0x11) {
        Bytes d = {b0, 34, 0, 1, 0, 0, 0, 9, 0, 0, 0, 7};
        d.resize(12 + payload, fill);
        return d;
    };
    // 0x90 sets the extension bit. The extension's length field sits in bytes 14 and 15, and 100
    // words are 400 bytes where only 4 remain.
    Bytes ext = rtp(0x90, 8);
    ext[14] = 0x00;
    ext[15] = 100; // 100 words of extension in an 8-byte tail
    // 0xA0 sets the padding bit, and the last byte then tells how many bytes to strip, itself
    // included. So 0 is impossible, and 9 is more than the 8 bytes present.
    Bytes pad0 = rtp(0xA0, 8);
    pad0.back() = 0;
    Bytes padLong = rtp(0xA0, 8);
    padLong.back() = 9;
    // Each row names the counter that must move. First byte 0x8F claims 15 CSRC entries, 60 bytes
    // where 20 follow. The two rows with a capacity of 20000 include an 11005-byte payload that
    // would fit the buffer, so it is the channel's own limit that rejects it.
    struct Case {
        const char* name;
        Bytes datagram;
        int capacity;
        uint64_t sigtrel::VideoChannelStats::*counter;
    } cases[] = {
        {"shorter than a header", Bytes(11, 0x80), 11001, &sigtrel::VideoChannelStats::droppedMalformed},
        {"RTP version 1", rtp(0x40, 20), 11001, &sigtrel::VideoChannelStats::droppedMalformed},
        {"CSRC list past the end", rtp(0x8F, 20), 11001, &sigtrel::VideoChannelStats::droppedMalformed},
        {"extension past the end", ext, 11001, &sigtrel::VideoChannelStats::droppedMalformed},
        {"zero padding count", pad0, 11001, &sigtrel::VideoChannelStats::droppedMalformed},
        {"padding past the payload", padLong, 11001, &sigtrel::VideoChannelStats::droppedMalformed},
        {"header without payload", rtp(0x80, 0), 11001, &sigtrel::VideoChannelStats::droppedMalformed},
        {"payload of 11005 bytes", rtp(0x80, 11005), 20000, &sigtrel::VideoChannelStats::droppedOversize},
        {"datagram of 60000 bytes", rtp(0x80, 60000), 20000, &sigtrel::VideoChannelStats::droppedOversize},
        {"longer than the caller's buffer", rtp(0x80, 11002), 11001,
         &sigtrel::VideoChannelStats::droppedOversize},
    };
    for (const Case& c : cases) {
        const auto before = sigtrel::GetVideoChannelStats(0);
        ASSERT_TRUE(peer.SendTo(c.datagram, {ip, l0.rtp})) << c.name;
        bool dropped = false;
        for (int i = 0; i < 2000 && !dropped; ++i) {
            Bytes buf(static_cast<size_t>(c.capacity), 0xEE);
            EXPECT_EQ(0, dllRtpReceiveVideoData(0, buf.data(), c.capacity, nullptr)) << c.name;
            // The counter must rise by exactly one, compared with a snapshot taken before this
            // case, as the counters run on from case to case.
            dropped = sigtrel::GetVideoChannelStats(0).*(c.counter) == before.*(c.counter) + 1;
            if (!dropped)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_TRUE(dropped) << c.name;
        EXPECT_EQ(sigtrel::GetVideoChannelStats(0).received, before.received) << c.name;
    }
    // The largest payload a frame may have still passes, as does a
    // peer's keep-alive (which the window then ignores for its length).
    const Bytes largest = rtp(0x80, size_t(sigtrel::kMaxVideoPayload), 0x22);
    ASSERT_TRUE(peer.SendTo(largest, {ip, l0.rtp}));
    const auto got = Poll(0, sigtrel::kMaxVideoPayload);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->size(), size_t(sigtrel::kMaxVideoPayload));
    Bytes temp = rtp(0x80, 0);
    temp.insert(temp.end(), kTemp, kTemp + 4);
    ASSERT_TRUE(peer.SendTo(temp, {ip, l0.rtp}));
    const auto keepAlive = Poll(0);
    ASSERT_TRUE(keepAlive);
    EXPECT_EQ(*keepAlive, Bytes(kTemp, kTemp + 4));
}

TEST_F(VideoChannels, SendsThatAreRefused)
{
    const Bytes frame = {0x00, 0x40, 0x00, 0x00, 0x00};
    const Bytes tooLong(size_t(sigtrel::kMaxVideoPayload) + 1, 0);
    // The refusals follow the channel's life: closed, open without an address, addressed but not
    // started. Each step removes one cause, so the next -1 has a different one.
    EXPECT_EQ(-1, dllRtpSendVideoData(0, frame.data(), int(frame.size()))) << "not open";
    ASSERT_EQ(0, dllRtpVideoOpenTx(0));
    EXPECT_EQ(-1, dllRtpSendVideoData(0, frame.data(), int(frame.size()))) << "no peer";
    ASSERT_EQ(0, dllRtpVideoSetAddrInfo(0, peer.Ip(), peer.Port(), 0, 1));
    EXPECT_EQ(-1, dllRtpSendVideoData(0, frame.data(), int(frame.size()))) << "not started";
    ASSERT_EQ(0, dllRtpVideoStartTx(0));
    EXPECT_EQ(-1, dllRtpSendVideoData(0, tooLong.data(), int(tooLong.size()))) << "too long";
    EXPECT_EQ(-1, dllRtpSendVideoData(0, frame.data(), 0)) << "empty";
    EXPECT_EQ(-1, dllRtpSendVideoData(3, frame.data(), int(frame.size()))) << "no channel 3";
    // Success returns the payload length without the 12 header bytes.
    EXPECT_EQ(int(frame.size()), dllRtpSendVideoData(0, frame.data(), int(frame.size())));
    EXPECT_EQ(int(frame.size()), dllRtpSendVideoData(2, frame.data(), int(frame.size())))
        << "both: channel 0 takes it";
    ASSERT_EQ(0, dllRtpVideoStopTx(0));
    EXPECT_EQ(-1, dllRtpSendVideoData(0, frame.data(), int(frame.size()))) << "stopped";
    // Just the two accepted sends may reach the peer; the short third wait shows that no refused
    // frame went out.
    EXPECT_TRUE(peer.Receive(2000));
    EXPECT_TRUE(peer.Receive(2000));
    EXPECT_FALSE(peer.Receive(100));
    EXPECT_EQ(sigtrel::GetVideoChannelStats(0).framesSent, 2u);

    Bytes buf(11001);
    // Index 2 works for sending but not for receiving. A valid channel that isn't receiving
    // returns 0, the same as having no data.
    EXPECT_EQ(-1, dllRtpReceiveVideoData(2, buf.data(), 11001, nullptr)) << "one channel at a time";
    EXPECT_EQ(0, dllRtpReceiveVideoData(1, buf.data(), 11001, nullptr)) << "not receiving";
    EXPECT_EQ(-1, dllRtpVideoStartRx(1)) << "start before open";
    // The RTP payload type has seven bits, so 127 is the highest value and 128 must be refused.
    EXPECT_EQ(-1, dllRtpModifyVideoType(0, 128, 8, 1));
}

TEST_F(VideoChannels, ReopenedChannelStartsClean)
{
    ConnectZeroToOne();
    const Local l0 = LocalOf(0);
    const Bytes a = {0x00, 0x40, 0x00, 0x00, 0xAA};
    const Bytes b = {0x00, 0x40, 0x00, 0x00, 0xBB};
    // Channel 0 keeps sending to the same port throughout, so frame `a` may be waiting at channel
    // 1 when that channel closes. The last bytes, AA and BB, tell the frames apart.
    ASSERT_GT(dllRtpSendVideoData(0, a.data(), int(a.size())), 0);
    // The call ends before the frame is read; the next call must not show it.
    ASSERT_EQ(0, dllRtpVideoStopRx(1));
    ASSERT_EQ(0, dllRtpVideoCloseRx(1));
    ASSERT_EQ(0, dllRtpVideoOpenRx(1));
    ASSERT_EQ(0, dllRtpVideoStartRx(1));
    ASSERT_GT(dllRtpSendVideoData(0, b.data(), int(b.size())), 0);
    ASSERT_TRUE(WaitDropped(1, 0)) << "closing forgot the peer";
    ASSERT_EQ(0, dllRtpVideoSetAddrInfo(1, ip, l0.rtp, l0.rtcp, 0));
    // The earlier copy of `b` was dropped for want of a peer, so it has to be sent again once the
    // peer is named.
    ASSERT_GT(dllRtpSendVideoData(0, b.data(), int(b.size())), 0);
    const auto got = Poll(1);
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, b);
}

TEST_F(VideoChannels, LocalPortsArePairsAndStay)
{
    // The fixture configured base port 0, so the channels are shut down before a fixed base is
    // set.
    sigtrel::ShutdownVideo();
    sigtrel::VideoConfig cfg;
    cfg.bindIp = ip;
    // Gives an even port from 20000 to 49998, so that an RTP port and the odd RTCP port after it
    // form a pair.
    cfg.basePort = uint16_t(20000 + 2 * (std::random_device{}() % 15000));
    sigtrel::ConfigureVideo(cfg);
    const Local l0 = LocalOf(0), l1 = LocalOf(1);
    EXPECT_EQ(l0.ip, ip);
    EXPECT_EQ(l0.rtp % 2, 0);
    EXPECT_EQ(l0.rtcp, l0.rtp + 1);
    EXPECT_EQ(l1.rtcp, l1.rtp + 1);
    // The check is "at least", not "equal", so a pair further up also passes if the base is in
    // use.
    EXPECT_GE(l0.rtp, cfg.basePort);
    EXPECT_NE(l0.rtp, l1.rtp);
    const Local again = LocalOf(0);
    EXPECT_EQ(again.rtp, l0.rtp);
    uint32_t a;
    uint16_t p, q;
    // Index 2 means both channels, which have no single address to report.
    EXPECT_EQ(-1, dllRtpVideoGetLocalAddr(2, &a, &p, &q));
}

} // namespace
