// The virtual key telephone against the test PBX, terminal without windows:
// LCD and lamp messages change the model; keys and dial strings reach the
// PBX as key and dial messages in order, paced on the manual clock; and an
// acknowledgement that names another PBX address leaves the configured PBX
// heard.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "common/TestEnv.h"
#include "core/UIpktsCore.h"
#include "core/UnitBtnEvent.h"
#include "core/UnitEventSession.h"
#include "core/UnitGlobals.h"
#include "core/UnitLamp.h"
#include "core/UnitLcd.h"
#include "core/UnitRegister.h"
#include "integration/LoginFixture.h"
#include "pbx/TestPbxDisplay.h"
#include "pbx/TestPbxSession.h"

using namespace testpbx;

namespace {

class KeyTelephone : public logintest::LoginTest {
protected:
    void LogIn()
    {
        PressLogin();
        Advance(300);
        ASSERT_TRUE(WaitRegistered());
    }
    // Waits until the event processor has handled what the PBX sent: a
    // log-in result with a fresh number is the marker behind it.
    void Settle()
    {
        static int n = 100;
        const QByteArray number = QByteArray::number(++n);
        ASSERT_TRUE(pbx.Send(LoginResult(0x105, -1, -1, number)));
        ASSERT_TRUE(vtest::WaitUntil([number] { return gMyNumber == QString::fromLatin1(number); }));
    }
    std::optional<Message> Next(TestPbx& p, uint8_t type)
    {
        std::optional<Message> found;
        vtest::WaitUntil([&] {
            found = p.Next(std::chrono::milliseconds(0), [type](const Message& m) { return m.type == type; });
            return found.has_value();
        });
        return found;
    }
};

TEST_F(KeyTelephone, LcdAndLampMessagesChangeTheModel)
{
    LogIn();
    using namespace lcd;
    const QByteArray commands = Clear(0) + Text("Hello 205") + Cursor(uint8_t(gLcdLine2Start)) + Text("RING")
        + MonthDay(0x04, 0x21) + Weekday(0x02) + Show(13, 3) + HourMinute(0x09, 0x30) + Meridiem('P', 'M')
        + Blink(0x10);
    ASSERT_TRUE(pbx.Send(LcdMessage(0x105, commands)));
    std::vector<uint8_t> lamps(72, 0);
    lamps[36] = LampByte(0, 1);
    lamps[27] = LampByte(1, 3);
    lamps[5] = LampByte(2, 14);
    ASSERT_TRUE(pbx.Send(LampMessage(0x105, lamps)));
    ASSERT_TRUE(pbx.Send(MessageWaiting(0x105, true)));
    Settle();

    EXPECT_TRUE(LcdRowBytes(0).startsWith("Hello 205 "));
    const QByteArray line2 = LcdRowBytes(1);
    EXPECT_TRUE(line2.startsWith("RING"));
    EXPECT_TRUE(line2.endsWith(" 04/21 MON ")) << line2.constData();
    EXPECT_EQ(gClockMarkBlink, 1);
    EXPECT_TRUE(gSpeakerOn);
    EXPECT_EQ(gLampModes[27], 1);
    EXPECT_EQ(memcmp(gLampBitmaps[27], gFlashPatterns[3], 10), 0);
    EXPECT_EQ(gLampModes[5], 2);
    EXPECT_EQ(memcmp(gLampBitmaps[5], gFlashPatterns[14], 10), 0);
    EXPECT_EQ(memcmp(gLampBitmaps[23], gFlashPatterns[10], 10), 0);

    // The version line, and a lamp table by flex number.
    memcpy(gFlexNumbers[2], "00002033", 8);
    ASSERT_TRUE(pbx.Send(VersionLineMessage(0x105)));
    ASSERT_TRUE(pbx.Send(LampTable({{LampByte(1, 9), QByteArray("00002033")}})));
    Settle();
    EXPECT_TRUE(LcdRowBytes(1).startsWith("KT48R50Ae((21/APR/08))"));
    EXPECT_EQ(gLampModes[2], 1);
    EXPECT_EQ(memcmp(gLampBitmaps[2], gFlashPatterns[9], 10), 0);
}

TEST_F(KeyTelephone, KeysAndDialStringsReachThePbxInOrderAndPaced)
{
    LogIn();
    gLastP5System = true;
    pbx.SetArrivalClock([this] { return clock.NowUs(); });
    TThreadBtnStrEvent worker(PbxKeyLink(), &clock);
    worker.Start();
    gBtnEventThread = &worker;
    pbx.ClearReceived();
    const uint64_t sentBefore = Sent();
    const int64_t start = clock.NowUs();

    SendKeyEvent(kBtnModeKey, 5);
    SendKeyEvent(kBtnModeDialKeys, 0, QStringLiteral("12"));
    SendKeyEvent(kBtnModeDialString, 0, QStringLiteral("205"));
    SendFlexKey(3);
    SendKeyEvent(kBtnModeKey, kKeyHold);

    StepKeyWorker(worker, sentBefore);
    gBtnEventThread = nullptr;
    worker.Stop();

    const std::vector<KeyEvent> events = KeyEvents(pbx.Received());
    EXPECT_EQ(KeyEventText(events), "k20 k148 k16 k144 k17 k145 d205 k34 k162 k111 k239");
    std::string times;
    for (const KeyEvent& e : events)
        times += (times.empty() ? "" : " ") + std::to_string((e.arrivalUs - start) / 1000);
    EXPECT_EQ(times, "190 190 380 380 570 570 570 570 570 760 760");
    for (const Message& m : pbx.Received()) {
        EXPECT_TRUE(m.wellFormed);
        EXPECT_EQ(m.stationId, 0x105u);
    }
}

TEST_F(KeyTelephone, SpeakerKeyGoesAtOnceAndDropsTheQueue)
{
    LogIn();
    TThreadBtnStrEvent worker(PbxKeyLink(), &clock);
    worker.Start();
    gBtnEventThread = &worker;
    pbx.ClearReceived();
    const uint64_t sentBefore = Sent();
    SendKeyEvent(kBtnModeDialKeys, 0, QStringLiteral("123"));
    SendKeyEvent(kBtnModeDialKeys, 0, QStringLiteral("456"));
    ASSERT_TRUE(vtest::WaitUntil([&] { return worker.WaitDueUs() >= 0; }));
    SendKeyEvent(kBtnModeKey, kKeySpeaker);
    StepKeyWorker(worker, sentBefore);
    gBtnEventThread = nullptr;
    worker.Stop();
    EXPECT_EQ(KeyEventText(KeyEvents(pbx.Received())), "k110 k238");
}

TEST_F(KeyTelephone, AnAddressChangeLeavesTheConfiguredPbxHeard)
{
    LogIn();
    const auto registration = Next(pbx, 31);
    ASSERT_TRUE(registration);
    TestPbx other;
    ASSERT_TRUE(other.Ok());

    // A later acknowledgement names another PBX address: the notice goes
    // there.
    AckInfo ack;
    ack.stationId = 0x105;
    ack.mac = RequestMac(*registration);
    ack.localIp = RequestIp(*registration);
    ack.zaroIp = other.AddressHost();
    ASSERT_TRUE(pbx.Send(RegistrationAck(ack)));
    const auto notice = Next(other, 30);
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->stationId, pbx::kUnassignedStationId);

    // The configured PBX's keep-alives are still answered.
    pbx.ClearReceived();
    ASSERT_TRUE(pbx.Send(KeepAlive(0x105)));
    EXPECT_TRUE(Next(pbx, 29));

    // A send to an address that does not parse goes to the broadcast
    // address; the PBX is not forgotten.
    const uint8_t key = 42;
    SendPbxMessage(gStationId.load(), kKeyMessageType, 2, &key, QStringLiteral("not an address"));
    ASSERT_TRUE(pbx.Send(KeepAlive(0x105)));
    EXPECT_TRUE(Next(pbx, 29));
}

} // namespace
