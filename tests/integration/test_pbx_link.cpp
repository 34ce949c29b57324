// The terminal's PBX link end to end on loopback: the first log-in's steps
// of the link (settings, library start, adapters, the load of the options),
// a message through the real library to the test PBX, and the test PBX's
// scripted answers back through the receive path on the UI thread, in order;
// then the log-in on a signalling port of its own: held by another program,
// taken by no socket beside it, shared by two stations of one machine, and
// never answered by our own multicast.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPlainTextEdit>
#include <QThread>
#include <cstring>

#include <cerrno>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "common/TestEnv.h"
#include "common/UdpPeer.h"
#include "core/UIpkts.h"
#include "core/UIpktsCore.h"
#include "core/Udebug.h"
#include "core/UnitAdapters.h"
#include "core/UnitCommonProc.h"
#include "core/UnitEventProc.h"
#include "core/UnitGlobals.h"
#include "core/UnitLanguage.h"
#include "core/UnitRegisterTimer.h"
#include "core/UnitSessionTimer.h"
#include "integration/LoginFixture.h"
#include "pbx/TestPbx.h"
#include "platform/ByteOrder.h"
#include "platform/NetSocket.h"
#include "sigtrel/Sigtrel.h"

using namespace testpbx;

namespace {

struct Delivered {
    QByteArray message;
    bool onUiThread;
};

class PbxLink : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(pbx.Ok());
        WriteSetting(QStringLiteral("ZAROIPADDRESS"), QString::fromStdString(pbx.Address()));
        WriteSetting(QStringLiteral("SIGNALPORT"), QStringLiteral("0"));
        WriteSetting(QStringLiteral("GETPROTOCOLMSG"),
                     GetParam() ? QString() : QStringLiteral("PROTOCOLMSG_TIMER"));
        // The first log-in's steps of the link, in their order.
        ConfigureProtocolLibrary();
        dllForceNetAdapterName("lo");
        ASSERT_EQ(0, dllKTSProtInitializeEx(3));
        dllPktCmnGetLocalMACAddr(gLocalMac);
        dllPktCmnGetLocalIPAddr(&gLocalIp);
        InitGlobalsFromOptions();
        gEventProcessor = [this](int length) {
            delivered.push_back({QByteArray(reinterpret_cast<const char*>(gRecvBuffer) + 16, length - 16),
                                 QThread::currentThread() == QCoreApplication::instance()->thread()});
        };
        const bool threadMode
            = ReadSetting(QStringLiteral("GETPROTOCOLMSG")) != QLatin1String("PROTOCOLMSG_TIMER");
        ASSERT_EQ(GetParam(), threadMode);
        ASSERT_EQ(1u, gNetConnected) << "the loopback adapter is connected";
        StartReceiveMode(threadMode);
        ASSERT_TRUE(vtest::WaitUntil([] { return gRecvQueue.load() > 0 && gSendQueue.load() > 0; }));
    }
    void TearDown() override
    {
        StopReceiveMode();
        gEventProcessor = nullptr;
        dllKTSProtTerminate();
    }
    TestPbx pbx;
    std::vector<Delivered> delivered;
};

TEST_P(PbxLink, RequestReachesThePbxAndScriptedAnswersComeBackInOrder)
{
    EXPECT_EQ(QString::fromStdString(pbx.Address()), gZaroIpText);
    EXPECT_EQ(dllPktRxGetSigPort(), gSigPort);

    // The PBX answers the registration with a script of its messages.
    const uint32_t station = 0x00000105;
    const std::vector<QByteArray> script = {
        Build(station, 31,
              El(0x60, Be32(station)) + El(0x48, Bytes({0x12, 0x34})) + El(0x05, Bytes({10, 0, 0, 1})), 3),
        Display(station, 0x61, QByteArray("HELLO 105")),
        Build(station, 162, El(0x01, Bytes({24, 0x1A})) + Single(0x81)),
        Build(station, 29, QByteArray()),
    };
    pbx.AnswerRegistration([script](const Message& m) {
        return m.type == 31 && m.wellFormed ? script : std::vector<QByteArray>{};
    });

    // A registration-like request from the terminal's own state.
    QByteArray body;
    body += El(0x01, QByteArray(reinterpret_cast<const char*>(gLocalMac), 6));
    body += El(0x02, Be32(gLocalIp));
    body += El(0x06, Bytes({0x91}));
    body += El(0x07, Be16(gSigPort));
    SendPbxMessage(kNoStationId, 31, uint16_t(body.size()),
                   reinterpret_cast<const uint8_t*>(body.constData()), gZaroIpText);

    auto req = pbx.NextOfType(31);
    ASSERT_TRUE(req);
    EXPECT_TRUE(req->wellFormed);
    EXPECT_EQ(kNoStationId, req->stationId);
    EXPECT_EQ(2, req->version);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(gLocalMac), 6), req->Value(0x01));
    EXPECT_EQ(Be32(0x7F000001), req->Value(0x02));
    EXPECT_EQ(Be16(gSigPort), req->Value(0x07));
    EXPECT_EQ(gSigPort, req->fromPort);

    ASSERT_TRUE(vtest::WaitUntil([&] { return delivered.size() >= script.size(); }, std::chrono::seconds(5)))
        << delivered.size();
    ASSERT_EQ(script.size(), delivered.size());
    for (size_t i = 0; i < script.size(); ++i) {
        EXPECT_EQ(script[i].toHex(' '), delivered[i].message.toHex(' ')) << i;
        EXPECT_TRUE(delivered[i].onUiThread) << i;
    }
    // The terminal's readers see the PBX's elements.
    const auto* area = reinterpret_cast<const uint8_t*>(delivered[0].message.constData()) + kPbxHeaderSize;
    const int areaLength = ElementAreaLength(delivered[0].message.size() + 16);
    EXPECT_EQ(station, ElementNumber(FindElement(area, areaLength, 0x60), 4));
    EXPECT_EQ(QStringLiteral("10.0.0.1"), ElementDotted(FindElement(area, areaLength, 0x05)));

    // A stranger's message never reaches the event processor.
    TestPbx stranger;
    stranger.SetStation(0x7F000001, gSigPort);
    ASSERT_TRUE(stranger.Send(Build(station, 29, QByteArray())));
    ASSERT_TRUE(pbx.Send(Build(station, 29, El(0x01, Bytes({0x42})))));
    ASSERT_TRUE(vtest::WaitUntil([&] { return delivered.size() == script.size() + 1; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(script.size() + 1, delivered.size());
    EXPECT_EQ(Bytes({0x01, 0x01, 0x42}), delivered.back().message.mid(9));
}

INSTANTIATE_TEST_SUITE_P(ReceiveModes, PbxLink, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& i) {
                             return i.param ? std::string("ReceiveThread") : std::string("PollingTimer");
                         });

} // namespace

namespace {

using logintest::LoginTest;

QString Dotted(uint32_t ip)
{
    return QString::fromStdString(vplat::DottedText(ip));
}

uint16_t FreePort()
{
    vplat::UdpSocket s;
    s.Open({0, 0});
    return s.Local().port;
}

// The trace window's text from here on.
struct TraceText {
    TraceText()
    {
        w = EnsureTraceWindow();
        w->show();
        w->SetStarted(true);
        w->Memo1->clear();
    }
    ~TraceText()
    {
        w->SetStarted(false);
        w->hide();
    }
    QString Text() const { return w->Memo1->toPlainText(); }
    Tfmdebug* w;
};

// The terminal answers on the UI thread: wait with the event loop running.
bool RepliedTo(TestPbx& pbx, uint8_t type, uint32_t station)
{
    return vtest::WaitUntil([&] {
        return pbx
            .Next(std::chrono::milliseconds(0),
                  [type, station](const Message& m) { return m.type == type && m.stationId == station; })
            .has_value();
    });
}

TEST_F(LoginTest, AHeldSignallingPortFailsTheLogInWithTheText)
{
    // Another program holds the station's address and port.
    auto holder = std::make_unique<vtest::UdpPeer>();
    ASSERT_TRUE(holder->Ok());
    WriteSetting(QStringLiteral("SIGNALADDRESS"), Dotted(holder->Ip()));
    WriteSetting(QStringLiteral("SIGNALPORT"), QString::number(holder->Port()));
    TraceText trace;
    PressLogin();
    ASSERT_EQ(1u, phone.boxes.size());
    EXPECT_EQ(GetText("log_in_failed_message"), phone.boxes[0].text);
    EXPECT_EQ(2, phone.boxes[0].kind);
    const QString where = Dotted(holder->Ip()) + QLatin1Char(':') + QString::number(holder->Port());
    EXPECT_TRUE(
        trace.Text().contains(QStringLiteral("Signalling port %1 is held by another program").arg(where)))
        << trace.Text().toStdString();
    EXPECT_FALSE(gProtocolInitialised);
    EXPECT_EQ(0, phone.afterLogin) << "the log-in stops at the failure";
    EXPECT_FALSE(RegisterTimer()->Enabled());
    Advance(10000);
    EXPECT_EQ(0, RegistrationsSeen());

    // Once the port is free, the next log-in takes it.
    holder.reset();
    PressLogin();
    EXPECT_TRUE(gProtocolInitialised);
    Advance(300);
    ASSERT_TRUE(WaitRegistered());
    EXPECT_EQ(1u, phone.boxes.size());
}

TEST_F(LoginTest, NoSocketBesideTheStationTakesThePbxsMessages)
{
    const uint32_t own = vtest::RandomLoopback();
    WriteSetting(QStringLiteral("SIGNALADDRESS"), Dotted(own));
    PressLogin();
    EXPECT_EQ(own, gLocalIp) << "the station speaks from its own address";
    Advance(300);
    ASSERT_TRUE(WaitRegistered());
    // Another user's sockets beside the station's: none can be bound.
    for (const uint32_t address : {own, 0u}) {
        for (const int option : {SO_REUSEADDR, SO_REUSEPORT}) {
            const int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            const int on = 1;
            setsockopt(s, SOL_SOCKET, option, &on, sizeof on);
            const sockaddr_in sa = vplat::ToSockaddr({address, gSigPort});
            EXPECT_NE(0, bind(s, reinterpret_cast<const sockaddr*>(&sa), sizeof sa))
                << vplat::DottedText(address) << " option " << option;
            EXPECT_EQ(EADDRINUSE, errno);
            close(s);
        }
    }
    // The PBX's keep-alive reaches the station where it registered from.
    pbx.ClearReceived();
    ASSERT_TRUE(session.SendToStation(0x105, KeepAlive(0x105)));
    EXPECT_TRUE(RepliedTo(pbx, 29, 0x105));
}

TEST_F(LoginTest, TwoStationsOfOneMachineEachTakeTheirOwnAddress)
{
    // The terminal and a second station (a library of its own, as a second
    // program would be) at the same port number, each on its own address.
    const uint16_t port = FreePort();
    const uint32_t first = vtest::RandomLoopback();
    uint32_t second = vtest::RandomLoopback();
    while (second == first)
        second = vtest::RandomLoopback();
    WriteSetting(QStringLiteral("SIGNALADDRESS"), Dotted(first));
    WriteSetting(QStringLiteral("SIGNALPORT"), QString::number(port));
    PressLogin();
    Advance(300);
    ASSERT_TRUE(WaitRegistered(0x105));

    sigtrel::Library other;
    sigtrel::Config cfg;
    cfg.sigPort = port;
    cfg.bindAddress = second;
    other.Configure(cfg);
    ASSERT_EQ(0, other.Start(3));
    const int sendQ = other.OpenQueue(4, 2);
    const int recvQ = other.OpenQueue(0, 1);
    const QByteArray mac(reinterpret_cast<const char*>(gLocalMac), 6); // one machine: one MAC
    const QByteArray reg
        = Build(kNoStationId, 31, El(0x01, mac) + El(0x02, Be32(second)) + El(0x06, Bytes({0x91})));
    uint8_t block[10];
    BuildAddInfo(block, gZaroIpText, pbx.Port());
    ASSERT_EQ(0,
              other.SendAddressed(sendQ, block, 10, reinterpret_cast<const uint8_t*>(reg.constData()),
                                  int(reg.size())));
    // The acknowledgement goes where the second station registered from.
    uint8_t buf[1028];
    ASSERT_TRUE(vtest::WaitUntil([&] { return other.GetCounters().accepted >= 1; }));
    const int n = other.TryReceive(recvQ, buf, sizeof buf);
    ASSERT_GT(n, 16 + 9);
    EXPECT_EQ(31, buf[16 + 6]);
    EXPECT_EQ(0x106u, vplat::GetBE32(buf + 16));
    EXPECT_EQ(std::make_pair(second, port), session.StationEndpoint(0x106));
    EXPECT_EQ(std::make_pair(first, port), session.StationEndpoint(0x105));
    EXPECT_EQ(0x105u, gStationId.load()) << "the terminal kept its own registration";

    // Each station's keep-alive reaches that station only.
    pbx.ClearReceived();
    ASSERT_TRUE(session.SendToStation(0x106, KeepAlive(0x106)));
    ASSERT_TRUE(session.SendToStation(0x105, KeepAlive(0x105)));
    EXPECT_TRUE(RepliedTo(pbx, 29, 0x105));
    bool keepAlive = false;
    ASSERT_TRUE(vtest::WaitUntil([&] {
        for (int k; !keepAlive && (k = other.TryReceive(recvQ, buf, sizeof buf)) > 0;) {
            EXPECT_EQ(0x106u, vplat::GetBE32(buf + 16)) << "a message of the other station";
            keepAlive = buf[16 + 6] == 29;
        }
        return keepAlive;
    }));
    for (const Message& m : pbx.Received())
        EXPECT_NE(0x106u, m.stationId) << "the terminal answered the other station's message";
    other.Stop();
}

TEST_F(LoginTest, AMulticastListenersCopyOfOurRegistrationIsNoAnswer)
{
    // No PBX address: the registration goes to the group. Someone on this
    // machine listens in the group, so the system hands the station,
    // bound to any address at the group's port, a copy of its own datagram.
    const uint16_t port = FreePort();
    const uint32_t group = 0xEFFF0000u | (vtest::RandomLoopback() & 0xFFFF);
    vplat::UdpSocket listener;
    ASSERT_TRUE(listener.Open({0, 0}));
    ASSERT_TRUE(listener.JoinMulticast(group, vplat::kLoopbackIp));
    WriteSetting(QStringLiteral("ZAROIPADDRESS"), QString());
    WriteSetting(QStringLiteral("MULTICASTADDRESS"), Dotted(group));
    WriteSetting(QStringLiteral("MULTICASTPORT"), QString::number(port));
    WriteSetting(QStringLiteral("SIGNALADDRESS"), QStringLiteral("0.0.0.0"));
    WriteSetting(QStringLiteral("SIGNALPORT"), QString::number(port));
    const uint64_t ownBefore = sigtrel::GetCounters().droppedOwn;

    PressLogin();
    Advance(300);
    // The copy proves the registration went to the group.
    ASSERT_TRUE(vtest::WaitUntil([&] { return sigtrel::GetCounters().droppedOwn > ownBefore; }))
        << "our own copy came back";
    EXPECT_EQ(0u, sigtrel::PbxAddress()) << "our own registration was taken for the PBX's answer";
    EXPECT_FALSE(g_bSetCallID.load());
    // The retry goes to the group again, not to an address learned from ourselves.
    const uint64_t afterFirst = sigtrel::GetCounters().droppedOwn;
    Advance(4500);
    ASSERT_TRUE(vtest::WaitUntil([&] { return sigtrel::GetCounters().droppedOwn > afterFirst; }));
    EXPECT_EQ(0u, sigtrel::PbxAddress());
    EXPECT_EQ(0, RegistrationsSeen());
}

} // namespace
