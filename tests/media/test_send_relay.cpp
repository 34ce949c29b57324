// The send relay on loopback: datagrams from a channel's RTP port reach the
// channel's relay target from that same port with the PBX's ToS byte;
// everything else is dropped; a stop wakes the blocked receive and joins.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <dirent.h>
#include <memory>
#include <stdexcept>
#include <thread>

#include "common/TestEnv.h"
#include "core/Services.h"
#include "core/UnitCommonProc.h"
#include "core/UnitGlobals.h"
#include "core/UnitLogin.h"
#include "media/UnitGipsVoiceEngineLib.h"
#include "media/UnitUDPServer.h"
#include "media/VoiceChannelTestUtil.h"
#include "qvrtp/VoiceEngine.h"

using vtch::Peer;

namespace {

// Threads of this process named "UdpRelay".
int RelayThreads()
{
    int n = 0;
    if (DIR* d = opendir("/proc/self/task")) {
        while (dirent* e = readdir(d)) {
            if (e->d_name[0] == '.')
                continue;
            const QByteArray comm
                = vtest::ReadFileBytes(QStringLiteral("/proc/self/task/%1/comm").arg(e->d_name)).trimmed();
            if (comm == "UdpRelay")
                ++n;
        }
        closedir(d);
    }
    return n;
}

class SendRelay : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("VOCANTRA_AUDIO", "fake", 1);
        local = vtch::RandomLoopback();
        gLocalIp = local;
        localText = vtch::DottedText(local);
        gSendTos = 16;
        gSendTosSet = false;
        for (int attempt = 0; attempt < 5; ++attempt) {
            if (InitVoiceEngine(local, 2, vtch::RandomPortBase()))
                break;
            TerminateVoiceEngine();
        }
        ASSERT_TRUE(VoiceEngineStarted());
        ASSERT_NE(g_dwLoopBackUDPBindPort, 0u);
        relayPort = uint16_t(g_dwLoopBackUDPBindPort.load());
    }
    void TearDown() override
    {
        StopUdpRelay();
        TerminateVoiceEngine();
        gSendTos = 16;
        gSendTosSet = false;
    }
    // A datagram from channel ch's own RTP socket to the relay.
    void SendFromChannel(int ch, const QByteArray& data)
    {
        ASSERT_EQ(qvrtp::DefaultEngine().SendRawFromChannel(ch, localText.constData(), relayPort,
                                                            data.constData(), int(data.size()), 0),
                  int(data.size()));
    }
    uint32_t local = 0;
    QByteArray localText;
    uint16_t relayPort = 0;
};

TEST_F(SendRelay, ForwardsFromTheChannelPortWithTheTos)
{
    StartUdpRelay(local, relayPort);
    ASSERT_TRUE(UdpRelay()->Active());
    Peer peer0(0x7F000001), peer1(0x7F000001);
    ASSERT_TRUE(peer0.Ok());
    ASSERT_TRUE(peer1.Ok());
    SetRelayTarget(0, 0x7F000001, peer0.Port());
    SetRelayTarget(1, 0x7F000001, peer1.Port());
    struct Case {
        int ch;
        int tos; // -1: none from the PBX
        int expectTos;
        QByteArray data;
    };
    const Case cases[] = {
        {1, 0xB8, 0xB8, "rtp of channel 1"},    {0, 0x28, 0x28, "rtp of channel 0"},
        {1, -1, 0, "no tos from the PBX"},      {0, 0x1B8, 0xB8, "low byte only"},
        {1, 0x20, 0x20, QByteArray()}, // zero length goes out as zero length
        {0, 0x20, 0x20, QByteArray(8192, 'x')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.data.left(20).constData());
        gSendTosSet = c.tos >= 0;
        gSendTos = c.tos >= 0 ? uint32_t(c.tos) : 16u;
        SendFromChannel(c.ch, c.data);
        const Peer& peer = c.ch == 0 ? peer0 : peer1;
        const Peer::Datagram d = peer.Receive();
        ASSERT_TRUE(d.ok);
        EXPECT_EQ(d.data, c.data);
        EXPECT_EQ(d.fromIp, local);
        EXPECT_EQ(d.fromPort, gRtpPorts[c.ch]);
        EXPECT_EQ(d.tos, c.expectTos);
    }
}

TEST_F(SendRelay, DropsWhatIsNotFromAChannelPort)
{
    StartUdpRelay(local, relayPort);
    // peer1 on the own address: a send to address 0 from the channel's
    // socket would reach it there.
    Peer peer(0x7F000001), peer1(local);
    ASSERT_TRUE(peer.Ok());
    ASSERT_TRUE(peer1.Ok());
    SetRelayTarget(0, 0x7F000001, peer.Port());
    // Channel 1's target is cleared, as far as the address goes.
    ClearRelayTarget(1);
    gRelayRemotePort[1] = peer1.Port();

    Peer sameAddress(local); // the own address, another port
    ASSERT_TRUE(sameAddress.Ok());
    Peer otherAddress(vtch::RandomLoopback());
    ASSERT_TRUE(otherAddress.Ok());
    ASSERT_TRUE(sameAddress.SendTo(local, relayPort, "other port"));
    ASSERT_TRUE(otherAddress.SendTo(local, relayPort, "other address"));
    SendFromChannel(1, "cleared target");
    SendFromChannel(0, "good");
    // One relay thread handles them in order: what was dropped came first.
    Peer::Datagram d = peer.Receive();
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.data, QByteArray("good"));

    SetRelayTarget(1, local, peer1.Port());
    SendFromChannel(1, "after set");
    d = peer1.Receive();
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.data, QByteArray("after set"));
}

TEST_F(SendRelay, StopWakesTheBlockedReceiveAndJoins)
{
    EXPECT_EQ(RelayThreads(), 0);
    StartUdpRelay(local, relayPort);
    ASSERT_TRUE(UdpRelay() && UdpRelay()->Active());
    ASSERT_TRUE(vtest::WaitUntil([] { return RelayThreads() == 1; }));
    // The relay port is held now.
    Peer taken(local, relayPort);
    EXPECT_FALSE(taken.Ok());
    const auto t0 = std::chrono::steady_clock::now();
    StopUdpRelay();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(500));
    EXPECT_EQ(UdpRelay(), nullptr);
    // Joined: the kernel drops the task right after the join returns.
    EXPECT_TRUE(vtest::WaitUntil([] { return RelayThreads() == 0; }, std::chrono::milliseconds(1000)));
    StopUdpRelay(); // the second stop does nothing
    EXPECT_EQ(UdpRelay(), nullptr);
    // The port is free again.
    Peer again(local, relayPort);
    EXPECT_TRUE(again.Ok());
}

TEST(RtpUdpServer, ActivationCases)
{
    const uint32_t ip = vtch::RandomLoopback();
    const QByteArray host = vtch::DottedText(ip);
    Peer holder(ip);
    ASSERT_TRUE(holder.Ok());

    struct Case {
        const char* what;
        std::string host;
        uint16_t port;
        bool active;
        const char* error;
    };
    const Case cases[] = {
        {"no host", "", 4000, false, nullptr},
        {"no port", host.toStdString(), 0, false, nullptr},
        {"port held", host.toStdString(), holder.Port(), false, "Error Bind()"},
        {"not an address", "no.such.host", 4000, false, "Error Bind()"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TRtpUDPServer s;
        s.Host = c.host;
        s.Port = c.port;
        std::string error;
        try {
            s.SetActive(true);
        } catch (const std::runtime_error& e) {
            error = e.what();
        }
        EXPECT_EQ(s.Active(), c.active);
        EXPECT_EQ(error, c.error ? c.error : "");
        s.Shutdown();
    }

    // Active: every datagram reaches OnReceive with the sender, then a
    // shutdown ends the thread.
    uint16_t port = 0;
    {
        Peer probe(ip); // a free port, free again once the probe is gone
        port = probe.Port();
    }
    TRtpUDPServer s;
    std::atomic<int> got{0};
    std::atomic<int> lastLen{-1};
    std::atomic<uint16_t> lastPort{0};
    std::string lastPeer;
    s.OnReceive = [&](TRtpUDPServer* sender, const uint8_t*, int len, const char* peerIp, uint16_t peerPort) {
        EXPECT_EQ(sender, &s);
        lastPeer = peerIp;
        lastLen = len;
        lastPort = peerPort;
        ++got;
    };
    s.Host = host.toStdString();
    s.Port = port;
    ASSERT_NO_THROW(s.SetActive(true));
    ASSERT_TRUE(s.Active());
    ASSERT_TRUE(holder.SendTo(ip, port, "abc"));
    ASSERT_TRUE(holder.SendTo(ip, port, QByteArray()));
    ASSERT_TRUE(vtest::WaitUntil([&] { return got.load() == 2; }));
    EXPECT_EQ(lastLen, 0);
    EXPECT_EQ(lastPort, holder.Port());
    EXPECT_EQ(lastPeer, host.toStdString());
    const auto t0 = std::chrono::steady_clock::now();
    s.Shutdown();
    EXPECT_FALSE(s.Active());
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(500));
}

TEST_F(SendRelay, LoginHooksStartAndStopTheRelay)
{
    InstallVoiceChannelHooks();
    ASSERT_TRUE(gMediaServices->StartUdpRelay(local));
    ASSERT_TRUE(UdpRelay() && UdpRelay()->Active());
    EXPECT_EQ(UdpRelay()->Port, relayPort);
    gMediaServices->SetSendTos(0x68);
    EXPECT_TRUE(gSendTosSet);
    EXPECT_EQ(gSendTos, 0x68u);
    gMediaServices->StopUdpRelay();
    EXPECT_EQ(UdpRelay(), nullptr);

    // A relay port held by someone else: the start is refused and traced,
    // the log-in goes on.
    Peer squatter(local, relayPort);
    ASSERT_TRUE(squatter.Ok());
    vtch::StartTraceCapture();
    EXPECT_FALSE(gMediaServices->StartUdpRelay(local));
    EXPECT_TRUE(vtch::TraceText().contains("Error Bind()"));
    vtch::StopTraceCapture();
    gMediaServices->StopUdpRelay();
    EXPECT_EQ(UdpRelay(), nullptr);
}

} // namespace

TEST_F(SendRelay, TargetChangingWhileForwardingGoesToTheOldOrTheNewPeerOnly)
{
    StartUdpRelay(local, relayPort);
    ASSERT_TRUE(UdpRelay() && UdpRelay()->Active());
    // Two peers A and B on their own addresses, and two traps where a
    // mixed target (A's address with B's port, or the reverse) would land.
    std::unique_ptr<Peer> peerA, peerB, trapAB, trapBA;
    uint32_t ipA = 0, ipB = 0;
    for (int attempt = 0; attempt < 20; ++attempt) {
        ipA = vtch::RandomLoopback();
        ipB = vtch::RandomLoopback();
        if (ipA == ipB || ipA == local || ipB == local)
            continue;
        peerA = std::make_unique<Peer>(ipA);
        peerB = std::make_unique<Peer>(ipB);
        if (!peerA->Ok() || !peerB->Ok() || peerA->Port() == peerB->Port())
            continue;
        trapAB = std::make_unique<Peer>(ipA, peerB->Port());
        trapBA = std::make_unique<Peer>(ipB, peerA->Port());
        if (trapAB->Ok() && trapBA->Ok())
            break;
        trapAB.reset();
        trapBA.reset();
    }
    ASSERT_TRUE(trapAB && trapBA);
    const uint16_t portA = peerA->Port(), portB = peerB->Port();

    // The UI side switches channel 0's target back and forth meanwhile.
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        while (!stop.load()) {
            SetRelayTarget(0, ipA, portA);
            std::this_thread::yield();
            SetRelayTarget(0, ipB, portB);
            std::this_thread::yield();
        }
    });
    for (int i = 0; i < 4000; ++i)
        SendFromChannel(0, "voice");
    stop = true;
    writer.join();
    // The relay takes its datagrams in order: once a last one has come
    // through to A, everything before it has been forwarded.
    SetRelayTarget(0, ipA, portA);
    SendFromChannel(0, "last");
    int atA = 0;
    for (Peer::Datagram d; (d = peerA->Receive()).ok && d.data != "last";)
        ++atA;

    auto drain = [](const Peer& s) {
        int n = 0;
        while (s.Receive(0).ok)
            ++n;
        return n;
    };
    atA += drain(*peerA);
    const int atB = drain(*peerB);
    const int mixed = drain(*trapAB) + drain(*trapBA);
    EXPECT_GT(atA + atB, 0);
    EXPECT_EQ(mixed, 0) << "datagrams sent to a peer's address with the other peer's port";
}

TEST_F(SendRelay, TargetAtTheRelayItselfDoesNotCircleTheDatagram)
{
    // The relay with a counting handler in front of the forwarding rule.
    TRtpUDPServer relay;
    std::atomic<int> seen{0};
    relay.OnReceive
        = [&](TRtpUDPServer* sender, const uint8_t* data, int len, const char* peerIp, uint16_t peerPort) {
              // Counted once the rule has run, so the test's next target
              // cannot reach a datagram still being handled.
              UdpRelayReceive(sender, data, len, peerIp, peerPort);
              ++seen;
          };
    relay.Host = localText.toStdString();
    relay.Port = relayPort;
    ASSERT_NO_THROW(relay.SetActive(true));
    ASSERT_TRUE(relay.Active());

    // A voice-on naming the terminal's own relay as the peer.
    SetRelayTarget(0, local, relayPort);
    SendFromChannel(0, "once");
    // Then a real peer, once the relay has taken the first datagram.
    Peer peer(0x7F000001);
    ASSERT_TRUE(peer.Ok());
    ASSERT_TRUE(vtest::WaitUntil([&] { return seen.load() == 1; }));
    SetRelayTarget(0, 0x7F000001, peer.Port());
    SendFromChannel(0, "to the peer");
    Peer::Datagram d = peer.Receive();
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.data, QByteArray("to the peer"));
    relay.Shutdown();
    // The first datagram was taken once and dropped, not sent round again.
    EXPECT_EQ(seen.load(), 2);
}
