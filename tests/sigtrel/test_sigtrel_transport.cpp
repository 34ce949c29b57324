// The protocol library's transport over real UDP on loopback: sends by
// address block and by multicast event, the receive queues, the sender
// filter and the bad datagrams it drops, a signalling socket no one can
// bind beside, our own datagrams that are never an answer, and two
// libraries of one process as two stations of one machine.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <netinet/in.h>
#include <optional>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "platform/Trace.h"
#include "sigtrel/SigtrelPeer.h"

using namespace sigtest;
using SteadyClock = std::chrono::steady_clock;

namespace {

// Collects the library's trace lines that contain a text.
class TraceCount {
public:
    explicit TraceCount(std::string text) : m_text(std::move(text))
    {
        // The sink captures this, so the object has to stay where it is until its destructor takes
        // the sink away.
        vplat::SetTraceSink([this](const std::string& l) {
            if (l.find(m_text) != std::string::npos)
                ++m_count;
        });
    }
    ~TraceCount() { vplat::SetTraceSink({}); }
    int Count() const { return m_count.load(); }

private:
    std::string m_text;
    // Atomic because the library can trace from its receive worker while the test reads the count.
    std::atomic<int> m_count{0};
};

// Starts the default library on loopback for each test, with one queue for sending and one for
// polling, and plays the PBX with a UDP peer. A test that needs other settings terminates the
// library, starts it again and opens both queues anew.
class Transport : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(pbx.Ok());
        sigtrel::Config cfg;
        cfg.multicastGroup = "127.0.0.1"; // replaced per test where it matters
        ASSERT_TRUE(StartOnLoopback(cfg));
        // The first two arguments choose the kind of queue: 4 and 2 open one for sending, 0 and 1
        // one that polls, 0 and 0 one whose receive blocks.
        send = dllMsgQOpen(4, 2, 0);
        recv = dllMsgQOpen(0, 1, 0);
        ASSERT_GT(send, 0);
        ASSERT_GT(recv, 0);
    }
    // Some tests have terminated the library by the time this runs; a second call does no harm.
    void TearDown() override { dllKTSProtTerminate(); }

    // Makes the library know the peer as the PBX by sending it one message.
    void Introduce()
    {
        const auto block = AddressBlock(pbx.Local());
        const auto m = Msg(29, {});
        ASSERT_EQ(0, dllMsgQSendType3Msg(send, 0, 5, 1, block.data(), 10, m.data(), int(m.size())));
        // The library's port is ephemeral, so the peer learns where to send from the source of
        // this datagram. Messages sent to station before this call would go nowhere useful.
        ASSERT_TRUE(pbx.Receive(2000, &station));
    }

    // Polls the polling queue until a message comes (or ms pass).
    Bytes PollOne(int ms)
    {
        // Room for the largest message and its queue header: 1012 + 16 = 1028.
        uint8_t buf[1028];
        const auto end = SteadyClock::now() + std::chrono::milliseconds(ms);
        while (SteadyClock::now() < end) {
            // 0 means that nothing waits and -1 that the queue is closed. Both keep the loop going
            // until the time is up, so an empty result does not tell them apart.
            const int n = dllMsgQReceive(recv, buf, sizeof buf);
            if (n > 0)
                return Bytes(buf, buf + n);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return {};
    }

    UdpPeer pbx;
    vplat::Endpoint station;
    int send = 0;
    int recv = 0;
};

TEST_F(Transport, AddressedSendReachesThePbxFromTheSignallingPort)
{
    const auto block = AddressBlock(pbx.Local());
    const auto m = Msg(160, {0x91, 0x6E}, 0xFEFEFEFE);
    ASSERT_EQ(0, dllMsgQSendType3Msg(send, 0, 5, 1, block.data(), 10, m.data(), int(m.size())));
    vplat::Endpoint from;
    // The address block only says where to send; the message itself must arrive byte for byte,
    // with nothing put in front of it.
    EXPECT_EQ(m, pbx.Receive(2000, &from));
    EXPECT_EQ(dllPktRxGetSigPort(), from.port);
    EXPECT_EQ(vplat::kLoopbackIp, from.ip) << "bound on the adapter's address";
    EXPECT_NE(0, dllPktRxGetSigPort());
    // Sending to an address is enough to make it the PBX, before any answer has come.
    EXPECT_EQ(pbx.Ip(), sigtrel::PbxAddress());
}

TEST_F(Transport, ReceivedMessageCarriesTheQueueHeader)
{
    Introduce();
    const auto a = Msg(31, {0x05, 0x01, 0xAA});
    const auto b = Msg(160, {0x61, 0x00});
    ASSERT_TRUE(pbx.SendTo(a, station));
    ASSERT_TRUE(pbx.SendTo(b, station));
    const auto ga = PollOne(2000);
    const auto gb = PollOne(2000);
    ASSERT_EQ(a.size() + 16, ga.size());
    ASSERT_EQ(b.size() + 16, gb.size());
    // The 16-byte queue header holds a tag, the sender's address at 4, its port at 8, the
    // message's length at 10 and a running number at 12, all big-endian. The message follows at
    // 16.
    EXPECT_EQ(0, memcmp(ga.data(), "SQH1", 4));
    EXPECT_EQ(pbx.Ip(), vplat::GetBE32(ga.data() + 4));
    EXPECT_EQ(pbx.Port(), vplat::GetBE16(ga.data() + 8));
    EXPECT_EQ(a.size(), vplat::GetBE16(ga.data() + 10));
    // The number rises by one per message, so a reader could notice a gap.
    EXPECT_EQ(vplat::GetBE32(ga.data() + 12) + 1, vplat::GetBE32(gb.data() + 12));
    EXPECT_TRUE(std::equal(a.begin(), a.end(), ga.begin() + 16));
    EXPECT_TRUE(std::equal(b.begin(), b.end(), gb.begin() + 16));
}

TEST_F(Transport, BadDatagramsAreDroppedAndGoodOnesKeepTheirOrder)
{
    TraceCount traced("dropped");
    Introduce();
    // Changes the length field alone and leaves the datagram's size as it is, so the two disagree.
    auto withLength = [](Bytes m, int lengthField) {
        vplat::PutBE16(m.data() + 7, uint16_t(lengthField));
        return m;
    };
    auto wrongVersion = Msg(6, {0x16, 0x00});
    wrongVersion[5] = 3;
    // The size limits follow from the 9-byte message header: an area of 1003 bytes gives the
    // largest message, 1012, and one byte more is dropped. At the lower end 8 bytes cannot hold a
    // header.
    struct Case {
        const char* what;
        Bytes datagram;
        bool kept;
    } cases[] = {
        {"empty", {}, false},
        {"one byte", {0x1F}, false},
        {"eight bytes", Bytes(8, 0), false},
        {"24 bytes of garbage", Bytes(24, 0xEE), false},
        {"24-byte message", Msg(7, Bytes(15, 0x01)), true},
        {"wrong version", wrongVersion, false},
        {"length field claims more", withLength(Msg(6, {0x16, 0x01, 0x00}), 40), false},
        {"length field claims less", withLength(Msg(6, {0x16, 0x01, 0x00}), 1), true},
        {"largest message (1012)", Msg(8, Bytes(1003, 0x00)), true},
        {"1013 bytes", Msg(8, Bytes(1004, 0x00)), false},
        {"1028 bytes", Msg(8, Bytes(1019, 0x00)), false},
        {"4000 bytes", Msg(8, Bytes(3991, 0x00)), false},
    };
    // The result of sending the empty datagram is not asserted; its drop shows in the counter
    // below.
    for (const auto& c : cases)
        ASSERT_TRUE(pbx.SendTo(c.datagram, station) || c.datagram.empty()) << c.what;
    // A drop gives the receiver no sign, so a last good message marks the end. Once it is out of
    // the queue, the datagrams sent before it have been dealt with.
    const auto sentinel = Msg(99, {0x01, 0x01, 0x63});
    ASSERT_TRUE(pbx.SendTo(sentinel, station));

    std::vector<Bytes> got;
    for (;;) {
        auto g = PollOne(3000);
        ASSERT_FALSE(g.empty()) << "sentinel never arrived";
        got.emplace_back(g.begin() + 16, g.end());
        if (got.back() == sentinel)
            break;
    }
    std::vector<Bytes> expected;
    int dropped = 0;
    for (const auto& c : cases) {
        // A kept message is expected whole. The one whose length field says 1 still comes through
        // with its 12 bytes, not cut to 9 + 1 = 10.
        if (c.kept)
            expected.push_back(c.datagram);
        else
            ++dropped;
    }
    expected.push_back(sentinel);
    // Comparing the whole lists checks three things at once: nothing bad got through, nothing good
    // was lost, and the order held.
    EXPECT_EQ(expected, got);
    // The empty datagram is a size drop like the others.
    EXPECT_EQ(uint64_t(dropped), sigtrel::GetCounters().droppedSize);
    // Nine of the twelve cases are dropped. The trace is a lower bound because other lines may
    // contain the same word.
    EXPECT_GE(traced.Count(), dropped);
}

TEST_F(Transport, DatagramsFromAnotherAddressAreDropped)
{
    TraceCount traced("not the PBX");
    // The library must know its PBX first: until then there is no address to measure a stranger
    // against.
    Introduce();
    UdpPeer stranger;
    ASSERT_TRUE(stranger.SendTo(Msg(31, {}), station));
    // Sent after the stranger's message but expected first from the queue, which shows that the
    // other was never put there.
    const auto good = Msg(160, {0x61, 0x01, 0x41});
    ASSERT_TRUE(pbx.SendTo(good, station));
    const auto g = PollOne(2000);
    ASSERT_FALSE(g.empty());
    EXPECT_TRUE(std::equal(good.begin(), good.end(), g.begin() + 16));
    EXPECT_EQ(1u, sigtrel::GetCounters().droppedSender);
    EXPECT_EQ(1, traced.Count());
}

TEST_F(Transport, PollingQueueNeverBlocksAndClosingWakesABlockedReceive)
{
    uint8_t buf[1028];
    const auto t0 = SteadyClock::now();
    EXPECT_EQ(0, dllMsgQReceive(recv, buf, sizeof buf));
    EXPECT_LT(SteadyClock::now() - t0, std::chrono::milliseconds(50));

    const int blocking = dllMsgQOpen(0, 0, 0);
    ASSERT_GT(blocking, 0);
    // Starts at 1, which is neither "nothing there" (0) nor "closed" (-1), so the -1 below must
    // come from the receive.
    std::atomic<int> result{1};
    std::atomic<bool> returned{false};
    std::thread t([&] {
        uint8_t b[1028];
        result = dllMsgQReceive(blocking, b, sizeof b);
        returned = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(returned.load()) << "a blocking queue must wait for a message";
    const auto t1 = SteadyClock::now();
    // Must come before the join: the thread is inside the receive and nothing else would end it.
    dllMsgQClose(blocking);
    t.join();
    EXPECT_LT(SteadyClock::now() - t1, std::chrono::milliseconds(200));
    EXPECT_EQ(-1, result.load());
    EXPECT_EQ(-1, dllMsgQReceive(blocking, buf, sizeof buf)) << "a closed queue answers at once";
}

TEST_F(Transport, BlockingQueueDeliversAndTerminateWakesIt)
{
    Introduce();
    // Opened before the message is sent, so that both receiving queues are there when it arrives
    // and each gets a copy.
    const int blocking = dllMsgQOpen(0, 0, 0);
    const auto m = Msg(29, {});
    ASSERT_TRUE(pbx.SendTo(m, station));
    uint8_t b[1028];
    ASSERT_EQ(int(m.size()) + 16, dllMsgQReceive(blocking, b, sizeof b));
    // The receiver of the blocking queue read the socket: the polling
    // queue got the message as well.
    EXPECT_EQ(m.size() + 16, PollOne(1000).size());
    std::atomic<int> result{1};
    std::thread t([&] {
        uint8_t bb[1028];
        result = dllMsgQReceive(blocking, bb, sizeof bb);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    // Terminating has to end a blocked receive just as closing its queue does, or the join below
    // would hang.
    dllKTSProtTerminate();
    t.join();
    EXPECT_EQ(-1, result.load());
}

TEST_F(Transport, HeldWakeUpsKeepAWaitAsleepUntilReleased)
{
    Introduce();
    const int blocking = dllMsgQOpen(0, 0, 0);
    const auto m = Msg(29, {});
    ASSERT_TRUE(pbx.SendTo(m, station));
    // The wait only reports that a message is there; it stays in the queue until TryReceive takes
    // it.
    ASSERT_EQ(1, sigtrel::WaitMessage(blocking));
    uint8_t b[1028];
    // The last argument, true, holds the queue's wake-ups from here on. A reader can then finish
    // its work without being woken for each new arrival, but has to call ReleaseWakeups
    // afterwards.
    ASSERT_EQ(int(m.size()) + 16, sigtrel::TryReceive(blocking, b, sizeof b, true));
    EXPECT_EQ(0, sigtrel::TryReceive(blocking, b, sizeof b, true)) << "nothing waits";

    // While held, a new message does not end a wait; releasing does.
    std::atomic<int> result{0};
    std::thread t([&] { result = sigtrel::WaitMessage(blocking); });
    ASSERT_TRUE(pbx.SendTo(m, station));
    const auto end = SteadyClock::now() + std::chrono::seconds(2);
    while (PollOne(10).empty() && SteadyClock::now() < end) {
    }
    EXPECT_EQ(0, result.load()) << "an arrival woke a held wait";
    sigtrel::ReleaseWakeups(blocking);
    t.join();
    EXPECT_EQ(1, result.load());
    // The message that came during the hold was kept in the queue; the hold put off the wake-up
    // and not the delivery.
    EXPECT_EQ(int(m.size()) + 16, sigtrel::TryReceive(blocking, b, sizeof b));
}

TEST_F(Transport, StunWakeUpsWhileAnotherCallHoldsTheLibraryKeepTheReceiverRunning)
{
    // A STUN start wakes the receive worker; a wake that meets another call
    // holding the library (here: setting the MAC) is not a stop request.
    Introduce();
    UdpPeer stunServer;
    ASSERT_TRUE(stunServer.Ok());
    std::atomic<bool> done{false};
    std::thread holder([&] {
        uint8_t mac[6] = {2, 0, 0, 0, 0, 1};
        while (!done.load())
            dllPktCmnSetLocalMACAddr(mac);
    });
    // The two threads must collide by chance, so the start is repeated 3000 times against a tight
    // loop. The results of the starts do not matter here, and the yield now and then gives the
    // other thread its turn.
    for (int i = 0; i < 3000; ++i) {
        dllPktCmnStartSTUNProc(0, stunServer.Ip(), stunServer.Port());
        if (i % 64 == 0)
            std::this_thread::yield();
    }
    done = true;
    holder.join();
    // A worker that had ended on one of the wake-ups would leave this message unread in the
    // socket, and the poll would come back empty.
    const auto m = Msg(29, {});
    ASSERT_TRUE(pbx.SendTo(m, station));
    EXPECT_EQ(m.size() + 16, PollOne(2000).size()) << "the receive worker ended on a wake-up";
}

TEST_F(Transport, MulticastRegistrationAndTheFirstAnswerTeachesThePbx)
{
    // The fixture has already started the library with another group, and the group is taken from
    // the settings at the start. The queues are therefore opened again below.
    dllKTSProtTerminate();
    sigtrel::Config cfg;
    // A group we can listen on without a multicast route: the peer's own
    // loopback address stands in for the group.
    cfg.multicastGroup = vplat::DottedText(pbx.Ip());
    cfg.multicastPort = pbx.Port();
    ASSERT_TRUE(StartOnLoopback(cfg));
    send = dllMsgQOpen(4, 2, 0);
    recv = dllMsgQOpen(0, 1, 0);
    // A fresh start knows no PBX, and sending to the group does not change that; the first answer
    // does.
    EXPECT_EQ(0u, sigtrel::PbxAddress());

    const auto reg = Msg(31, {0x06, 0x01, 0x91}, 0xFEFEFEFE);
    ASSERT_EQ(0, dllMsgQSendMPPPEvtMC(send, 0, reg.data(), int(reg.size())));
    vplat::Endpoint from;
    EXPECT_EQ(reg, pbx.Receive(2000, &from));
    const auto ack = Msg(31, {0x05, 0x04, 10, 0, 0, 1});
    // The answer goes to the source of the registration, which is the library's signalling socket.
    ASSERT_TRUE(pbx.SendTo(ack, from));
    const auto g = PollOne(2000);
    ASSERT_EQ(ack.size() + 16, g.size());
    EXPECT_EQ(pbx.Ip(), sigtrel::PbxAddress());
}

TEST_F(Transport, OurOwnDatagramsAreNeverThePbxsAnswer)
{
    TraceCount traced("our own datagram");
    struct Case {
        const char* what;
        bool anyAddress;
    } cases[] = {
        // Bound to its own address: the registration "to the group" comes
        // straight back to it.
        {"own address", false},
        // Bound to any address at the multicast port: the system hands the
        // socket a copy of its own multicast, as a listener in the group
        // on this machine receives it.
        {"any address, a listener in the group", true},
    };
    for (const auto& c : cases) {
        dllKTSProtTerminate();
        const uint32_t group = 0xEFFF0000u | (vtest::RandomLoopback() & 0xFFFF);
        const uint16_t port = FreePort();
        sigtrel::Config cfg;
        cfg.sigPort = port;
        // With the multicast port equal to the signalling port, what the library sends to the
        // group can land in its own socket.
        cfg.multicastPort = port;
        vplat::UdpSocket listener;
        if (c.anyAddress) {
            cfg.bindAddress = 0;
            cfg.multicastGroup = vplat::DottedText(group);
            ASSERT_TRUE(listener.Open({0, 0}));
            // On Linux a socket bound to any address can receive a group's datagrams once some
            // socket of the machine has joined the group on that interface. The listener is there
            // for that membership and is never read; it has a port of its own.
            ASSERT_TRUE(listener.JoinMulticast(group, vplat::kLoopbackIp)) << strerror(errno);
        } else {
            cfg.bindAddress = vtest::RandomLoopback();
            // The station's own address stands in for the group, so the registration is addressed
            // to the sender itself.
            cfg.multicastGroup = vplat::DottedText(*cfg.bindAddress);
        }
        sigtrel::Configure(cfg);
        dllForceNetAdapterName("lo");
        ASSERT_EQ(0, dllKTSProtInitializeEx(3)) << c.what;
        send = dllMsgQOpen(4, 2, 0);
        recv = dllMsgQOpen(0, 1, 0);
        // Compared by difference, so the check holds whether or not a restart clears the counters.
        const uint64_t ownBefore = sigtrel::GetCounters().droppedOwn;

        const auto reg = Msg(31, {0x06, 0x01, 0x91}, 0xFEFEFEFE);
        ASSERT_EQ(0, dllMsgQSendMPPPEvtMC(send, 0, reg.data(), int(reg.size()))) << c.what;
        // The copy arrives; the library drops it and still knows no PBX.
        const auto end = SteadyClock::now() + std::chrono::seconds(2);
        while (sigtrel::GetCounters().droppedOwn == ownBefore && SteadyClock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_EQ(ownBefore + 1, sigtrel::GetCounters().droppedOwn) << c.what;
        // Had the copy been taken for an answer, the library would now hold its own address as the
        // PBX's, and the sender filter would drop the real one.
        EXPECT_EQ(0u, sigtrel::PbxAddress()) << c.what;
        EXPECT_TRUE(PollOne(20).empty()) << c.what;
        // A real answer from the multicast port is still taken.
        if (!c.anyAddress) {
            // The answering peer needs the same port number on another address. That is free here,
            // but not in the other case, where the library holds the port on every address.
            UdpPeer answer(0, port);
            ASSERT_TRUE(answer.Ok());
            const auto ack = Msg(31, {0x05, 0x04, 10, 0, 0, 1});
            ASSERT_TRUE(answer.SendTo(ack, Station()));
            EXPECT_EQ(ack.size() + 16, PollOne(2000).size());
            EXPECT_EQ(answer.Ip(), sigtrel::PbxAddress());
        }
    }
    EXPECT_GE(traced.Count(), 2);
}

TEST_F(Transport, NoSocketCanBindBesideTheSignallingPort)
{
    // The library on a loopback address of its own, as a station on a
    // machine that other users share.
    dllKTSProtTerminate();
    sigtrel::Config cfg;
    // A port chosen beforehand instead of an ephemeral one, because the sockets below must try for
    // exactly the same number.
    cfg.sigPort = FreePort();
    cfg.bindAddress = vtest::RandomLoopback();
    sigtrel::Configure(cfg);
    ASSERT_EQ(0, dllKTSProtInitializeEx(3));
    EXPECT_EQ(*cfg.bindAddress, sigtrel::DefaultLibrary().BoundAddress());
    uint32_t localIp = 0;
    dllPktCmnGetLocalIPAddr(&localIp);
    EXPECT_EQ(*cfg.bindAddress, localIp) << "the station reports the address it speaks from";
    send = dllMsgQOpen(4, 2, 0);
    recv = dllMsgQOpen(0, 1, 0);
    Introduce();

    struct Case {
        const char* what;
        uint32_t address;
        int option;
    } cases[] = {
        {"same address, address reuse", *cfg.bindAddress, SO_REUSEADDR},
        {"same address, port reuse", *cfg.bindAddress, SO_REUSEPORT},
        {"any address, address reuse", 0, SO_REUSEADDR},
        {"any address, port reuse", 0, SO_REUSEPORT},
    };
    // On Linux either option lets UDP sockets share a port only if the sockets involved have set
    // it. A refusal of both therefore needs a signalling socket opened without them; setting one
    // there would let a second socket take over or split the PBX's messages.
    for (const auto& c : cases) {
        const int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        const int on = 1;
        ASSERT_EQ(0, setsockopt(s, SOL_SOCKET, c.option, &on, sizeof on));
        const sockaddr_in sa = vplat::ToSockaddr({c.address, cfg.sigPort});
        EXPECT_NE(0, bind(s, reinterpret_cast<const sockaddr*>(&sa), sizeof sa)) << c.what;
        // The reason matters as well as the failure: a bind refused because of a wrong address
        // would prove nothing about the port. errno is read before close can change it.
        EXPECT_EQ(EADDRINUSE, errno) << c.what;
        close(s);
    }
    // The PBX's keep-alive reaches the library.
    const auto keepAlive = Msg(29, {}, 0x105);
    ASSERT_TRUE(pbx.SendTo(keepAlive, station));
    EXPECT_EQ(keepAlive.size() + 16, PollOne(2000).size());
}

TEST_F(Transport, SendsAreRefusedOnBadQueuesAndBadSizes)
{
    const auto block = AddressBlock(pbx.Local());
    const auto ok = Msg(29, {});
    const Bytes tooLong(1026, 0);
    // The calls start from one that works and spoil one thing at a time: a queue for receiving, a
    // message shorter than its 9-byte header, one of 1026 bytes, a wrong first byte in the address
    // block, and a block one byte short.
    EXPECT_EQ(-1, dllMsgQSendType3Msg(recv, 0, 5, 1, block.data(), 10, ok.data(), int(ok.size())));
    EXPECT_EQ(-1, dllMsgQSendType3Msg(send, 0, 5, 1, block.data(), 10, ok.data(), 8));
    EXPECT_EQ(-1, dllMsgQSendType3Msg(send, 0, 5, 1, block.data(), 10, tooLong.data(), int(tooLong.size())));
    auto badBlock = block;
    badBlock[0] = 0x03;
    EXPECT_EQ(-1, dllMsgQSendType3Msg(send, 0, 5, 1, badBlock.data(), 10, ok.data(), int(ok.size())));
    EXPECT_EQ(-1, dllMsgQSendType3Msg(send, 0, 5, 1, block.data(), 9, ok.data(), int(ok.size())));
    // A refused send must leave nothing on the wire, so the peer's socket stays empty.
    EXPECT_FALSE(pbx.Receive(100));
    // 0 is the answer for a kind of queue that does not exist; the fixture counts handles above 0
    // as good.
    EXPECT_EQ(0, dllMsgQOpen(7, 7, 0));
}

TEST(TwoStations, LibrariesOfOneProcessShareAPortNumberOnAddressesOfTheirOwn)
{
    // Two stations of one machine: each library on its own loopback address,
    // both at the same port number; the PBX answers each where it sent from.
    UdpPeer pbx;
    sigtrel::Library first;
    sigtrel::Library second;
    // Found free on every address, so it is free on both of the addresses drawn below.
    const uint16_t port = FreePort();
    const uint32_t addresses[2] = {vtest::RandomLoopback(), vtest::RandomLoopback()};
    // The addresses are random. Two equal ones would make the second start fail for a reason that
    // has nothing to do with the test.
    ASSERT_NE(addresses[0], addresses[1]);
    sigtrel::Library* libraries[2] = {&first, &second};
    int sendQueues[2];
    int recvQueues[2];
    for (int i = 0; i < 2; ++i) {
        sigtrel::Config cfg;
        cfg.sigPort = port;
        cfg.bindAddress = addresses[i];
        libraries[i]->Configure(cfg);
        ASSERT_EQ(0, libraries[i]->Start(3)) << i;
        EXPECT_EQ(port, libraries[i]->SigPort());
        sendQueues[i] = libraries[i]->OpenQueue(4, 2);
        recvQueues[i] = libraries[i]->OpenQueue(0, 0);
    }
    vplat::Endpoint from[2];
    for (int i = 0; i < 2; ++i) {
        // The last byte, 0x91 or 0x92, tells the two registrations apart.
        const auto reg = Msg(31, {0x06, 0x01, uint8_t(0x91 + i)}, 0xFEFEFEFE);
        const auto block = AddressBlock(pbx.Local());
        ASSERT_EQ(0,
                  libraries[i]->SendAddressed(sendQueues[i], block.data(), 10, reg.data(), int(reg.size())));
        ASSERT_TRUE(pbx.Receive(2000, &from[i]));
        // The port is the same for both, so the address alone tells the PBX which station spoke.
        EXPECT_EQ((vplat::Endpoint{addresses[i], port}), from[i]) << i;
    }
    // Both answers are on their way before either queue is read, so one delivered to the wrong
    // library would show up below.
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE(pbx.SendTo(Msg(31, {0x03, 0x01, uint8_t(i)}, 0x105 + i), from[i]));
    for (int i = 0; i < 2; ++i) {
        uint8_t b[1028];
        const int n = libraries[i]->Receive(recvQueues[i], b, sizeof b);
        // 16 bytes of queue header and a message of 9 + 3 = 12.
        ASSERT_EQ(16 + 12, n) << i;
        // The station number opens the message, right behind the queue header: 0x105 for the first
        // library and 0x106 for the second.
        EXPECT_EQ(uint32_t(0x105 + i), vplat::GetBE32(b + 16)) << i;
        EXPECT_EQ(0, libraries[i]->TryReceive(recvQueues[i], b, sizeof b)) << "only its own answer";
        EXPECT_EQ(1u, libraries[i]->GetCounters().accepted) << i;
    }
}

TEST(AddressBlock, ParsesTheLayout)
{
    // Address and port are little-endian here, unlike the fields of a message: 14 0A A8 C0 reads
    // as 0xC0A80A14 and D4 15 as 0x15D4 = 5588.
    const uint8_t block[10] = {0x02, 0x04, 0x14, 0x0A, 0xA8, 0xC0, 0x07, 0x02, 0xD4, 0x15};
    uint32_t a = 0;
    uint16_t p = 0;
    ASSERT_TRUE(sigtrel::ParseAddressBlock(block, 10, &a, &p));
    EXPECT_EQ(0xC0A80A14u, a); // 192.168.10.20
    EXPECT_EQ(5588, p);
}

TEST(UdpSender, SendsFromTheLocalPortItIsGiven)
{
    UdpPeer target;
    const uint16_t localPort = FreePort();
    const Bytes rtp(172, 0x80);
    ASSERT_EQ(0,
              dllSendUDPPacket(vplat::kLoopbackIp, localPort, target.Ip(), target.Port(), rtp.data(),
                               int(rtp.size()), 0xB8, 0));
    vplat::Endpoint from;
    EXPECT_EQ(rtp, target.Receive(2000, &from));
    // The receiver must see the port the caller asked for and not an ephemeral one.
    EXPECT_EQ(localPort, from.port);
    // A target port of 0 is refused, and so is an empty packet in the call after it.
    EXPECT_EQ(
        -1,
        dllSendUDPPacket(vplat::kLoopbackIp, localPort, target.Ip(), 0, rtp.data(), int(rtp.size()), 0, 0));
    EXPECT_EQ(
        -1, dllSendUDPPacket(vplat::kLoopbackIp, localPort, target.Ip(), target.Port(), rtp.data(), 0, 0, 0));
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
    // These switches belong to the process and not to a run of the library, so the test turns this
    // one and the ToS value back for the tests that follow.
    dllKTSProtEnableDirectSendToZARO(0);
    EXPECT_FALSE(sigtrelDirectSendToZaro());
    dllPktTxSetIPToSValueAll(0);
}

TEST(Lifecycle, SignallingPortInUseFailsCleanly)
{
    // Someone holds a port on every address.
    vplat::UdpSocket holder;
    // A socket on every address also blocks the port on the loopback address, where the library
    // will try to bind.
    ASSERT_TRUE(holder.Open({0, 0}));
    const uint16_t port = holder.Local().port;
    sigtrel::Config cfg;
    cfg.sigPort = port;
    sigtrel::Configure(cfg);
    dllForceNetAdapterName("lo");
    EXPECT_EQ(-1, dllKTSProtInitializeEx(3));
    // After a failed start the port reads 0 and not the one that was asked for.
    EXPECT_EQ(0, dllPktRxGetSigPort());
    const sigtrel::StartFailure f = sigtrel::LastStartFailure();
    EXPECT_EQ(EADDRINUSE, f.error);
    EXPECT_EQ(vplat::kLoopbackIp, f.address) << "the adapter's address was tried";
    EXPECT_EQ(port, f.port);
    holder.Close();
    // No setting is given again: the failed start kept the port and the adapter's name, so freeing
    // the port is enough for a retry.
    EXPECT_EQ(0, dllKTSProtInitializeEx(3));
    EXPECT_EQ(port, dllPktRxGetSigPort());
    // A start that succeeds clears the failure recorded by the one before it.
    EXPECT_EQ(0, sigtrel::LastStartFailure().error);
    dllKTSProtTerminate();
    dllKTSProtTerminate(); // twice is harmless
}

TEST(Lifecycle, TheSignallingAddressFollowsTheSetting)
{
    struct Case {
        const char* what;
        std::optional<uint32_t> setting;
        uint32_t bound;
    } cases[] = {
        {"unset: the adapter's address", std::nullopt, vplat::kLoopbackIp},
        {"0: any address", 0u, 0u},
        {"an address of its own", 0x7F0A0B0Cu, 0x7F0A0B0Cu},
    };
    for (const auto& c : cases) {
        sigtrel::Config cfg;
        cfg.bindAddress = c.setting;
        ASSERT_TRUE(StartOnLoopback(cfg)) << c.what;
        EXPECT_EQ(c.bound, sigtrel::DefaultLibrary().BoundAddress()) << c.what;
        // Ends this run before the next case configures and starts the same default library.
        dllKTSProtTerminate();
    }
}

} // namespace
