// STUN: the Binding codec, and the library's client against a real coturn
// (STUN only, on 127.0.0.1 at a free port), against silence on the real
// clock and, step by step, on a manual clock.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <chrono>
#include <cstring>
#include <thread>

#include "common/Coturn.h"
#include "common/TestEnv.h"
#include "platform/Clock.h"
#include "sigtrel/SigtrelPeer.h"

using namespace sigtest;
using SteadyClock = std::chrono::steady_clock;

namespace {

// Tests the STUN codec on plain byte arrays, then the client over UDP sockets, and last its retry
// schedule on a clock moved by hand. Response and AddressAttr build a server's answer byte by
// byte, so the parser is not checked against an encoder of the library's own. Most client tests
// start the library, start a STUN run and then poll the state until it leaves PROCEEDING. The
// exported calls share one default library, so a test that starts it must terminate it again, and
// the last test relies on finding it stopped. The manual-clock test has a library of its own
// instead.
const uint8_t kTid[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};

// The 20-byte header holds the type at 0, the length at 2, the magic cookie at 4 and the
// transaction id at 8, with the attributes behind it. The length counts the attributes alone. tid
// must point to 12 bytes.
Bytes Response(uint16_t type, const uint8_t* tid, const Bytes& attrs)
{
    Bytes m(20 + attrs.size());
    vplat::PutBE16(m.data(), type);
    vplat::PutBE16(m.data() + 2, uint16_t(attrs.size()));
    vplat::PutBE32(m.data() + 4, sigtrel::stun::kMagicCookie);
    std::copy(tid, tid + 12, m.begin() + 8);
    std::copy(attrs.begin(), attrs.end(), m.begin() + 20);
    return m;
}

Bytes AddressAttr(uint16_t type, uint32_t ip, uint16_t port, bool xorred)
{
    if (xorred) {
        ip ^= sigtrel::stun::kMagicCookie;
        port ^= uint16_t(sigtrel::stun::kMagicCookie >> 16);
    }
    Bytes a(12);
    vplat::PutBE16(a.data(), type);
    // The length leaves out the attribute's own 4-byte header: a zero byte, the family, the port
    // and the address make 8.
    vplat::PutBE16(a.data() + 2, 8);
    a[5] = 1; // IPv4
    vplat::PutBE16(a.data() + 6, port);
    vplat::PutBE32(a.data() + 8, ip);
    return a;
}

TEST(StunCodec, BindingRequestLayout)
{
    const auto r = sigtrel::stun::BuildBindingRequest(kTid);
    ASSERT_EQ(20u, r.size());
    // Type 1, a length of 0 because no attributes follow, then the magic cookie.
    const uint8_t head[8] = {0x00, 0x01, 0x00, 0x00, 0x21, 0x12, 0xA4, 0x42};
    EXPECT_EQ(0, memcmp(r.data(), head, 8));
    EXPECT_EQ(0, memcmp(r.data() + 8, kTid, 12));
    EXPECT_TRUE(sigtrel::stun::LooksLikeStun(r.data(), r.size()));
}

TEST(StunCodec, ResponsesTable)
{
    const uint8_t otherTid[12] = {9};
    const uint32_t ip = 0xC6336407;                                 // 198.51.100.7
    auto soft = Bytes{0x80, 0x22, 0x00, 0x03, 'a', 'b', 'c', 0x00}; // padded attribute first
    auto both = soft;
    auto plain = AddressAttr(0x0001, 0x0A000001, 1111, false);
    auto x = AddressAttr(0x0020, ip, 40000, true);
    both.insert(both.end(), plain.begin(), plain.end());
    both.insert(both.end(), x.begin(), x.end());
    auto truncated = Response(0x0101, kTid, x);
    // Changes the low byte of the length from 12 to 40, while 12 bytes of attributes follow the
    // header.
    truncated[3] = 40; // says more than is there
    struct Case {
        const char* what;
        Bytes data;
        bool ok;
        uint32_t ip;
        uint16_t port;
    } cases[] = {
        {"xor mapped", Response(0x0101, kTid, x), true, ip, 40000},
        {"plain mapped only", Response(0x0101, kTid, plain), true, 0x0A000001, 1111},
        {"xor wins after padding and plain", Response(0x0101, kTid, both), true, ip, 40000},
        {"other transaction", Response(0x0101, otherTid, x), false, 0, 0},
        {"error response", Response(0x0111, kTid, x), false, 0, 0},
        {"no address", Response(0x0101, kTid, soft), false, 0, 0},
        {"length lies", truncated, false, 0, 0},
        {"too short", Bytes(12, 0), false, 0, 0},
    };
    for (const auto& c : cases) {
        uint32_t gotIp = 0;
        uint16_t gotPort = 0;
        // The outputs are compared for accepted answers alone; what a refused answer leaves in
        // them is not part of the check.
        EXPECT_EQ(c.ok,
                  sigtrel::stun::ParseBindingResponse(c.data.data(), c.data.size(), kTid, &gotIp, &gotPort))
            << c.what;
        if (c.ok) {
            EXPECT_EQ(c.ip, gotIp) << c.what;
            EXPECT_EQ(c.port, gotPort) << c.what;
        }
    }
    // An IPKTS message never looks like STUN.
    const auto ipkts = Msg(31, Bytes(20, 0));
    // With 9 + 20 = 29 bytes the message is longer than a STUN header, so it has to be told apart
    // by its contents and not by its size.
    EXPECT_FALSE(sigtrel::stun::LooksLikeStun(ipkts.data(), ipkts.size()));
}

// Returns the first state that is not PROCEEDING, or PROCEEDING itself when the time runs out, so
// a caller that expects an end state fails on a timeout.
int WaitForState(int ms)
{
    const auto end = SteadyClock::now() + std::chrono::milliseconds(ms);
    int s = dllPktCmnGetSTUNProcState();
    while (s == PT_PKT_CMN_STUN_TEST_STATE_PROCEEDING && SteadyClock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        s = dllPktCmnGetSTUNProcState();
    }
    return s;
}

using vtest::Coturn;

TEST(StunClient, MapsTheSignallingPortThroughCoturn)
{
    Coturn turn;
    ASSERT_TRUE(turn.started) << "turnserver (coturn) must be installed";
    sigtrel::Config cfg;
    cfg.stunEnabled = true;
    cfg.stunAttempts = 7; // coturn may still be starting for the first ones
    cfg.stunFirstTimeoutMs = 100;
    ASSERT_TRUE(StartOnLoopback(cfg));
    EXPECT_TRUE(dllPktCmnCheckSTUNEnabled());
    // Enabling STUN and starting the library send no request yet; the run begins with the call
    // below.
    EXPECT_EQ(PT_PKT_CMN_STUN_TEST_STATE_IDLE, dllPktCmnGetSTUNProcState());
    ASSERT_EQ(0, dllPktCmnStartSTUNProc(0, 0x7F000001, turn.port));
    EXPECT_EQ(PT_PKT_CMN_STUN_TEST_STATE_PROCEEDING, dllPktCmnGetSTUNProcState());
    // Seven attempts from 100 ms, each wait doubled, take 100 * (1 + 2 + 4 + 8 + 16 + 32 + 64) =
    // 12700 ms in all, which fits in the 15000 ms allowed here.
    ASSERT_EQ(PT_PKT_CMN_STUN_TEST_STATE_MAPPED, WaitForState(15000));
    EXPECT_EQ(0x7F000001u, dllPktCmnGetSTUNCurMappedIPAddr());
    // With no NAT between them the server sees the port that was really used, so equality shows
    // that the request left from the signalling socket.
    EXPECT_EQ(dllPktRxGetSigPort(), dllPktCmnGetSTUNCurMappedPort());
    EXPECT_EQ(0, dllPktCmnCheckSTUNRepPeerNATEnv()) << "no NAT between us and coturn on loopback";

    // The answer came on the signalling socket, and the socket still carries
    // PBX messages afterwards.
    UdpPeer pbx;
    const int sendQ = dllMsgQOpen(4, 2, 0);
    const auto block = AddressBlock(pbx.Local());
    const auto m = Msg(29, {});
    ASSERT_EQ(0, dllMsgQSendType3Msg(sendQ, 0, 5, 1, block.data(), 10, m.data(), int(m.size())));
    EXPECT_EQ(m, pbx.Receive(2000));
    dllKTSProtTerminate();
}

TEST(StunClient, SilentServerEndsInNoMappingAfterBoundedRetries)
{
    UdpPeer silent; // takes requests and never answers
    sigtrel::Config cfg;
    cfg.stunEnabled = true;
    cfg.stunAttempts = 3;
    cfg.stunFirstTimeoutMs = 40;
    ASSERT_TRUE(StartOnLoopback(cfg));
    const auto t0 = SteadyClock::now();
    ASSERT_EQ(0, dllPktCmnStartSTUNProc(0, silent.Ip(), silent.Port()));
    EXPECT_EQ(PT_PKT_CMN_STUN_TEST_STATE_FAILED, WaitForState(5000));
    const auto took = SteadyClock::now() - t0;
    // The three waits add up to 280 ms. The 20 ms taken off allow for timer and clock granularity.
    EXPECT_GE(took, std::chrono::milliseconds(40 + 80 + 160 - 20));
    EXPECT_LT(took, std::chrono::milliseconds(3000));
    int requests = 0;
    // The requests have been queued in the peer's socket meanwhile and are counted after the run.
    // The first 50 ms without one ends the count.
    while (silent.Receive(50))
        ++requests;
    // The attempts include the first request, so three attempts are one request and two repeats.
    EXPECT_EQ(3, requests);
    EXPECT_EQ(0u, dllPktCmnGetSTUNCurMappedIPAddr());
    EXPECT_EQ(0, dllPktCmnGetSTUNCurMappedPort());

    // A new run starts again from PROCEEDING.
    ASSERT_EQ(0, dllPktCmnStartSTUNProc(0, silent.Ip(), silent.Port()));
    EXPECT_EQ(PT_PKT_CMN_STUN_TEST_STATE_PROCEEDING, dllPktCmnGetSTUNProcState());
    dllKTSProtTerminate();
}

TEST(StunClient, AnswerFromAFakeServerGivesMappingAndNatReport)
{
    UdpPeer server;
    sigtrel::Config cfg;
    cfg.stunEnabled = true;
    ASSERT_TRUE(StartOnLoopback(cfg));
    ASSERT_EQ(0, dllPktCmnStartSTUNProc(0, server.Ip(), server.Port()));
    vplat::Endpoint from;
    const auto req = server.Receive(2000, &from);
    ASSERT_TRUE(req);
    // A bare header means that the transaction id sits at offset 8, from where the answer below
    // copies it. An answer with another id would be ignored.
    ASSERT_EQ(20u, req->size());
    // Answer with a public address other than ours: we are behind a NAT.
    auto resp = Response(0x0101, req->data() + 8, AddressAttr(0x0020, 0xCB007107, 61000, true));
    ASSERT_TRUE(server.SendTo(resp, from));
    ASSERT_EQ(PT_PKT_CMN_STUN_TEST_STATE_MAPPED, WaitForState(3000));
    EXPECT_EQ(0xCB007107u, dllPktCmnGetSTUNCurMappedIPAddr());
    EXPECT_EQ(61000, dllPktCmnGetSTUNCurMappedPort());
    EXPECT_EQ(1, dllPktCmnCheckSTUNRepPeerNATEnv());
    dllKTSProtTerminate();
}

TEST(StunClient, RetransmissionsFollowTheLibrarysClock)
{
    // A library of its own on a manual clock: every step of the schedule
    // (first timeout 200 ms, doubled, four requests, then no mapping) is
    // taken by moving the clock, not by waiting.
    vplat::ManualClock clock(1'000'000);
    // Declared after the clock and so destroyed before it, because the library is given a pointer
    // to the clock.
    sigtrel::Library library(&clock);
    UdpPeer silent;
    sigtrel::Config cfg;
    cfg.stunEnabled = true;
    ASSERT_TRUE(StartOnLoopback(library, cfg));
    ASSERT_EQ(0, library.StartStun(silent.Ip(), silent.Port()));
    // The first request goes out on the start itself, before the clock has moved.
    const auto first = silent.Receive(2000);
    ASSERT_TRUE(first);
    ASSERT_EQ(20u, first->size());
    // After a step, RunDueTimers has sent what fell due before it returns;
    // on loopback the datagram is in the peer's socket by then.
    auto step = [&](int ms) {
        clock.AdvanceMs(ms);
        library.RunDueTimers();
        return silent.Receive(0);
    };
    // Requests fall due at 0, 200, 600 and 1400 ms, and the run fails at 3000 ms, after a last
    // wait of 1600 ms. Splitting a wait into 199 + 1 or 399 + 1 checks both sides of the due time:
    // nothing a millisecond early, and the request exactly on time. The last row shows that a
    // failed run sends nothing more.
    struct Step {
        int ms;
        bool request;
        int state;
    } steps[] = {
        {199, false, PT_PKT_CMN_STUN_TEST_STATE_PROCEEDING},
        {1, true, PT_PKT_CMN_STUN_TEST_STATE_PROCEEDING}, // 200 ms
        {399, false, PT_PKT_CMN_STUN_TEST_STATE_PROCEEDING},
        {1, true, PT_PKT_CMN_STUN_TEST_STATE_PROCEEDING},   // 400 ms later
        {800, true, PT_PKT_CMN_STUN_TEST_STATE_PROCEEDING}, // the fourth and last
        {1599, false, PT_PKT_CMN_STUN_TEST_STATE_PROCEEDING},
        {1, false, PT_PKT_CMN_STUN_TEST_STATE_FAILED},
        {10000, false, PT_PKT_CMN_STUN_TEST_STATE_FAILED},
    };
    int elapsed = 0;
    for (const Step& s : steps) {
        elapsed += s.ms;
        const auto got = step(s.ms);
        EXPECT_EQ(s.request, got.has_value()) << "at " << elapsed << " ms";
        if (got) { // the same transaction, sent again
            // Since the repeats are identical, an answer to an earlier request still fits the
            // transaction.
            EXPECT_EQ(*first, *got) << "at " << elapsed << " ms";
        }
        EXPECT_EQ(s.state, library.StunState()) << "at " << elapsed << " ms";
    }
    EXPECT_EQ(0u, library.StunMappedIp());
}

TEST(StunClient, NotStartedWhileTheLibraryIsStopped)
{
    EXPECT_FALSE(dllPktCmnCheckSTUNEnabled());
    EXPECT_EQ(-1, dllPktCmnStartSTUNProc(0, 0x7F000001, 3478));
    // A refused start reads as FAILED and not as IDLE, so a caller that only polls the state does
    // not wait for ever.
    EXPECT_EQ(PT_PKT_CMN_STUN_TEST_STATE_FAILED, dllPktCmnGetSTUNProcState());
}

} // namespace
