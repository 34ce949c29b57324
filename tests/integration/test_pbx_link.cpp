// The terminal's PBX link end to end on loopback: the first log-in's steps
// of the link (settings, library start, adapters, the load of the options),
// a message through the real library to the test PBX, and the test PBX's
// scripted answers back through the receive path on the UI thread, in order.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>
#include <cstring>

#include "common/TestEnv.h"
#include "core/UIpkts.h"
#include "core/UIpktsCore.h"
#include "core/UnitAdapters.h"
#include "core/UnitCommonProc.h"
#include "core/UnitEventProc.h"
#include "core/UnitGlobals.h"
#include "pbx/TestPbx.h"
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
