// The protocol library's transport over real UDP on loopback: sends by
// address block and by multicast event, the receive queues, the sender
// filter and the bad datagrams it drops.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "platform/Trace.h"
#include "sigtrel/SigtrelPeer.h"

using namespace sigtest;
using Clock = std::chrono::steady_clock;

namespace {

class Transport : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(pbx.fd >= 0);
        sigtrel::Config cfg;
        cfg.multicastGroup = "127.0.0.1"; // replaced per test where it matters
        ASSERT_TRUE(StartOnLoopback(cfg));
        send = dllMsgQOpen(4, 2, 0);
        recv = dllMsgQOpen(0, 1, 0);
        ASSERT_GT(send, 0);
        ASSERT_GT(recv, 0);
    }
    void TearDown() override { dllKTSProtTerminate(); }

    // Makes the library know the peer as the PBX by sending it one message.
    void Introduce()
    {
        const auto block = AddressBlock(pbx.address, pbx.port);
        const auto m = Msg(29, {});
        ASSERT_EQ(0, dllMsgQSendType3Msg(send, 0, 5, 1, block.data(), 10, m.data(), int(m.size())));
        ASSERT_FALSE(pbx.Receive(2000, &station).empty());
    }

    // Polls the polling queue until a message comes (or ms pass).
    std::vector<uint8_t> PollOne(int ms)
    {
        uint8_t buf[1028];
        const auto end = Clock::now() + std::chrono::milliseconds(ms);
        while (Clock::now() < end) {
            const int n = dllMsgQReceive(recv, buf, sizeof buf);
            if (n > 0)
                return std::vector<uint8_t>(buf, buf + n);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return {};
    }

    Peer pbx;
    sockaddr_in station{};
    int send = 0;
    int recv = 0;
};

TEST_F(Transport, AddressedSendReachesThePbxFromTheSignallingPort)
{
    const auto block = AddressBlock(pbx.address, pbx.port);
    const auto m = Msg(160, {0x91, 0x6E}, 0xFEFEFEFE);
    ASSERT_EQ(0, dllMsgQSendType3Msg(send, 0, 5, 1, block.data(), 10, m.data(), int(m.size())));
    sockaddr_in from{};
    const auto got = pbx.Receive(2000, &from);
    EXPECT_EQ(m, got);
    EXPECT_EQ(dllPktRxGetSigPort(), ntohs(from.sin_port));
    EXPECT_NE(0, dllPktRxGetSigPort());
    EXPECT_EQ(pbx.address, sigtrel::PbxAddress());
}

TEST_F(Transport, ReceivedMessageCarriesTheQueueHeader)
{
    Introduce();
    const auto a = Msg(31, {0x05, 0x01, 0xAA});
    const auto b = Msg(160, {0x61, 0x00});
    ASSERT_TRUE(pbx.SendTo(a, ntohl(station.sin_addr.s_addr), ntohs(station.sin_port)));
    ASSERT_TRUE(pbx.SendTo(b, ntohl(station.sin_addr.s_addr), ntohs(station.sin_port)));
    const auto ga = PollOne(2000);
    const auto gb = PollOne(2000);
    ASSERT_EQ(a.size() + 16, ga.size());
    ASSERT_EQ(b.size() + 16, gb.size());
    EXPECT_EQ(0, memcmp(ga.data(), "SQH1", 4));
    uint32_t sender;
    memcpy(&sender, ga.data() + 4, 4);
    EXPECT_EQ(pbx.address, ntohl(sender));
    EXPECT_EQ(pbx.port, (ga[8] << 8) | ga[9]);
    EXPECT_EQ(a.size(), size_t((ga[10] << 8) | ga[11]));
    const uint32_t seqA = (ga[12] << 24) | (ga[13] << 16) | (ga[14] << 8) | ga[15];
    const uint32_t seqB = (gb[12] << 24) | (gb[13] << 16) | (gb[14] << 8) | gb[15];
    EXPECT_EQ(seqA + 1, seqB);
    EXPECT_TRUE(std::equal(a.begin(), a.end(), ga.begin() + 16));
    EXPECT_TRUE(std::equal(b.begin(), b.end(), gb.begin() + 16));
}

TEST_F(Transport, BadDatagramsAreDroppedAndGoodOnesKeepTheirOrder)
{
    std::atomic<int> traced{0};
    vplat::SetTraceSink([&](const std::string& l) {
        if (l.find("dropped") != std::string::npos)
            ++traced;
    });
    Introduce();
    auto withLength = [](std::vector<uint8_t> m, int lengthField) {
        m[7] = uint8_t(lengthField >> 8);
        m[8] = uint8_t(lengthField);
        return m;
    };
    auto wrongVersion = Msg(6, {0x16, 0x00});
    wrongVersion[5] = 3;
    struct Case {
        const char* what;
        std::vector<uint8_t> datagram;
        bool kept;
    } cases[] = {
        {"empty", {}, false},
        {"one byte", {0x1F}, false},
        {"eight bytes", std::vector<uint8_t>(8, 0), false},
        {"24 bytes of garbage", std::vector<uint8_t>(24, 0xEE), false},
        {"24-byte message", Msg(7, std::vector<uint8_t>(15, 0x01)), true},
        {"wrong version", wrongVersion, false},
        {"length field claims more", withLength(Msg(6, {0x16, 0x01, 0x00}), 40), false},
        {"length field claims less", withLength(Msg(6, {0x16, 0x01, 0x00}), 1), true},
        {"largest message (1012)", Msg(8, std::vector<uint8_t>(1003, 0x00)), true},
        {"1013 bytes", Msg(8, std::vector<uint8_t>(1004, 0x00)), false},
        {"1028 bytes", Msg(8, std::vector<uint8_t>(1019, 0x00)), false},
        {"4000 bytes", Msg(8, std::vector<uint8_t>(3991, 0x00)), false},
    };
    const uint32_t sa = ntohl(station.sin_addr.s_addr);
    const uint16_t sp = ntohs(station.sin_port);
    for (const auto& c : cases)
        ASSERT_TRUE(pbx.SendTo(c.datagram, sa, sp) || c.datagram.empty()) << c.what;
    const auto sentinel = Msg(99, {0x01, 0x01, 0x63});
    ASSERT_TRUE(pbx.SendTo(sentinel, sa, sp));

    std::vector<std::vector<uint8_t>> got;
    for (;;) {
        auto g = PollOne(3000);
        ASSERT_FALSE(g.empty()) << "sentinel never arrived";
        got.emplace_back(g.begin() + 16, g.end());
        if (got.back() == sentinel)
            break;
    }
    std::vector<std::vector<uint8_t>> expected;
    int dropped = 0;
    for (const auto& c : cases) {
        if (c.kept)
            expected.push_back(c.datagram);
        else
            ++dropped;
    }
    expected.push_back(sentinel);
    EXPECT_EQ(expected, got);
    // The empty datagram is a size drop like the others.
    EXPECT_EQ(uint64_t(dropped), sigtrel::GetCounters().droppedSize);
    EXPECT_GE(traced.load(), dropped);
    vplat::SetTraceSink({});
}

TEST_F(Transport, DatagramsFromAnotherAddressAreDropped)
{
    std::atomic<int> traced{0};
    vplat::SetTraceSink([&](const std::string& l) {
        if (l.find("not the PBX") != std::string::npos)
            ++traced;
    });
    Introduce();
    Peer stranger;
    const uint32_t sa = ntohl(station.sin_addr.s_addr);
    const uint16_t sp = ntohs(station.sin_port);
    ASSERT_TRUE(stranger.SendTo(Msg(31, {}), sa, sp));
    const auto good = Msg(160, {0x61, 0x01, 0x41});
    ASSERT_TRUE(pbx.SendTo(good, sa, sp));
    const auto g = PollOne(2000);
    ASSERT_FALSE(g.empty());
    EXPECT_TRUE(std::equal(good.begin(), good.end(), g.begin() + 16));
    EXPECT_EQ(1u, sigtrel::GetCounters().droppedSender);
    EXPECT_EQ(1, traced.load());
    vplat::SetTraceSink({});
}

TEST_F(Transport, PollingQueueNeverBlocksAndClosingWakesABlockedReceive)
{
    uint8_t buf[1028];
    const auto t0 = Clock::now();
    EXPECT_EQ(0, dllMsgQReceive(recv, buf, sizeof buf));
    EXPECT_LT(Clock::now() - t0, std::chrono::milliseconds(50));

    const int blocking = dllMsgQOpen(0, 0, 0);
    ASSERT_GT(blocking, 0);
    std::atomic<int> result{1};
    std::atomic<bool> returned{false};
    std::thread t([&] {
        uint8_t b[1028];
        result = dllMsgQReceive(blocking, b, sizeof b);
        returned = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(returned.load()) << "a blocking queue must wait for a message";
    const auto t1 = Clock::now();
    dllMsgQClose(blocking);
    t.join();
    EXPECT_LT(Clock::now() - t1, std::chrono::milliseconds(200));
    EXPECT_EQ(-1, result.load());
    EXPECT_EQ(-1, dllMsgQReceive(blocking, buf, sizeof buf)) << "a closed queue answers at once";
}

TEST_F(Transport, BlockingQueueDeliversAndTerminateWakesIt)
{
    Introduce();
    const int blocking = dllMsgQOpen(0, 0, 0);
    const auto m = Msg(29, {});
    ASSERT_TRUE(pbx.SendTo(m, ntohl(station.sin_addr.s_addr), ntohs(station.sin_port)));
    uint8_t b[1028];
    ASSERT_EQ(int(m.size()) + 16, dllMsgQReceive(blocking, b, sizeof b));
    std::atomic<int> result{1};
    std::thread t([&] {
        uint8_t bb[1028];
        result = dllMsgQReceive(blocking, bb, sizeof bb);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    dllKTSProtTerminate();
    t.join();
    EXPECT_EQ(-1, result.load());
}

TEST_F(Transport, StunWakeUpsWhileAnotherCallHoldsTheLibraryKeepTheReceiverRunning)
{
    // A STUN start wakes the receive worker; a wake that meets another call
    // holding the library (here: setting the MAC) is not a stop request.
    Introduce();
    Peer stunServer;
    ASSERT_TRUE(stunServer.fd >= 0);
    std::atomic<bool> done{false};
    std::thread holder([&] {
        uint8_t mac[6] = {2, 0, 0, 0, 0, 1};
        while (!done.load())
            dllPktCmnSetLocalMACAddr(mac);
    });
    for (int i = 0; i < 3000; ++i) {
        dllPktCmnStartSTUNProc(0, stunServer.address, stunServer.port);
        if (i % 64 == 0)
            std::this_thread::yield();
    }
    done = true;
    holder.join();
    const auto m = Msg(29, {});
    ASSERT_TRUE(pbx.SendTo(m, ntohl(station.sin_addr.s_addr), ntohs(station.sin_port)));
    EXPECT_EQ(m.size() + 16, PollOne(2000).size()) << "the receive worker ended on a wake-up";
}

TEST_F(Transport, MulticastRegistrationAndTheFirstAnswerTeachesThePbx)
{
    dllKTSProtTerminate();
    sigtrel::Config cfg;
    // A group we can listen on without a multicast route: the peer's own
    // loopback address stands in for the group.
    cfg.multicastGroup = AddressText(pbx.address);
    cfg.multicastPort = pbx.port;
    ASSERT_TRUE(StartOnLoopback(cfg));
    send = dllMsgQOpen(4, 2, 0);
    recv = dllMsgQOpen(0, 1, 0);
    EXPECT_EQ(0u, sigtrel::PbxAddress());

    const auto reg = Msg(31, {0x06, 0x01, 0x91}, 0xFEFEFEFE);
    ASSERT_EQ(0, dllMsgQSendMPPPEvtMC(send, 0, reg.data(), int(reg.size())));
    sockaddr_in from{};
    EXPECT_EQ(reg, pbx.Receive(2000, &from));
    const auto ack = Msg(31, {0x05, 0x04, 10, 0, 0, 1});
    ASSERT_TRUE(pbx.SendTo(ack, ntohl(from.sin_addr.s_addr), ntohs(from.sin_port)));
    const auto g = PollOne(2000);
    ASSERT_EQ(ack.size() + 16, g.size());
    EXPECT_EQ(pbx.address, sigtrel::PbxAddress());
}

TEST_F(Transport, SendsAreRefusedOnBadQueuesAndBadSizes)
{
    const auto block = AddressBlock(pbx.address, pbx.port);
    const auto ok = Msg(29, {});
    const std::vector<uint8_t> tooLong(1026, 0);
    EXPECT_EQ(-1, dllMsgQSendType3Msg(recv, 0, 5, 1, block.data(), 10, ok.data(), int(ok.size())));
    EXPECT_EQ(-1, dllMsgQSendType3Msg(send, 0, 5, 1, block.data(), 10, ok.data(), 8));
    EXPECT_EQ(-1, dllMsgQSendType3Msg(send, 0, 5, 1, block.data(), 10, tooLong.data(), int(tooLong.size())));
    auto badBlock = block;
    badBlock[0] = 0x03;
    EXPECT_EQ(-1, dllMsgQSendType3Msg(send, 0, 5, 1, badBlock.data(), 10, ok.data(), int(ok.size())));
    EXPECT_EQ(-1, dllMsgQSendType3Msg(send, 0, 5, 1, block.data(), 9, ok.data(), int(ok.size())));
    EXPECT_TRUE(pbx.Receive(100).empty());
    EXPECT_EQ(0, dllMsgQOpen(7, 7, 0));
}

TEST(AddressBlock, ParsesTheLayout)
{
    const uint8_t block[10] = {0x02, 0x04, 0x14, 0x0A, 0xA8, 0xC0, 0x07, 0x02, 0xD4, 0x15};
    uint32_t a = 0;
    uint16_t p = 0;
    ASSERT_TRUE(sigtrel::ParseAddressBlock(block, 10, &a, &p));
    EXPECT_EQ(0xC0A80A14u, a); // 192.168.10.20
    EXPECT_EQ(5588, p);
}

TEST(UdpSender, SendsFromTheLocalPortItIsGiven)
{
    Peer target;
    Peer reserve(0x7F000001, 0); // finds a free local port, then lets it go
    const uint16_t localPort = reserve.port;
    close(reserve.fd);
    reserve.fd = -1;
    const std::vector<uint8_t> rtp(172, 0x80);
    ASSERT_EQ(0,
              dllSendUDPPacket(0x7F000001, localPort, target.address, target.port, rtp.data(),
                               int(rtp.size()), 0xB8, 0));
    sockaddr_in from{};
    EXPECT_EQ(rtp, target.Receive(2000, &from));
    EXPECT_EQ(localPort, ntohs(from.sin_port));
    EXPECT_EQ(-1,
              dllSendUDPPacket(0x7F000001, localPort, target.address, 0, rtp.data(), int(rtp.size()), 0, 0));
    EXPECT_EQ(-1, dllSendUDPPacket(0x7F000001, localPort, target.address, target.port, rtp.data(), 0, 0, 0));
}

TEST(VoiceRouting, SwitchesAreKept)
{
    dllRegSystemAddr(0x0A000001, 0xFFFFFF00);
    dllKTSProtEnableDirectSendToZARO(1);
    dllPktTxSetIPToSValueAll(0xB8);
    EXPECT_EQ(0x0A000001u, sigtrelRegisteredSystemAddr());
    EXPECT_EQ(0xFFFFFF00u, sigtrelRegisteredSystemMask());
    EXPECT_TRUE(sigtrelDirectSendToZaro());
    EXPECT_EQ(0xB8, sigtrelToS());
    dllKTSProtEnableDirectSendToZARO(0);
    EXPECT_FALSE(sigtrelDirectSendToZaro());
}

TEST(Lifecycle, SignallingPortInUseFailsCleanly)
{
    // Bind the wildcard address on a port someone already holds on all addresses.
    const int s = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in sa = Addr(INADDR_ANY, 0);
    ASSERT_EQ(0, bind(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa));
    socklen_t l = sizeof sa;
    getsockname(s, reinterpret_cast<sockaddr*>(&sa), &l);
    sigtrel::Config cfg;
    cfg.sigPort = ntohs(sa.sin_port);
    sigtrel::Configure(cfg);
    dllForceNetAdapterName("lo");
    // SO_REUSEADDR lets two UDP sockets share a port only when both ask for it.
    EXPECT_EQ(-1, dllKTSProtInitializeEx(3));
    EXPECT_EQ(0, dllPktRxGetSigPort());
    close(s);
    EXPECT_EQ(0, dllKTSProtInitializeEx(3));
    EXPECT_EQ(ntohs(sa.sin_port), dllPktRxGetSigPort());
    dllKTSProtTerminate();
    dllKTSProtTerminate(); // twice is harmless
}

} // namespace
