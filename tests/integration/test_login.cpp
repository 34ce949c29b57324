// Log-in and staying registered, end to end: the terminal (without windows)
// against the test PBX on loopback, with the session timers on a virtual
// clock and real UDP in between.
#include <gtest/gtest.h>

#include <QPlainTextEdit>
#include <QTimer>

#include "common/TestEnv.h"
#include "core/UIpkts.h"
#include "core/UIpktsCore.h"
#include "core/Udebug.h"
#include "core/UnitAdapters.h"
#include "core/UnitCommonProc.h"
#include "core/UnitEventSession.h"
#include "core/UnitGlobals.h"
#include "core/UnitLanguage.h"
#include "core/UnitRegister.h"
#include "core/UnitRegisterTimer.h"
#include "core/UnitSessionTimer.h"
#include "integration/LoginFixture.h"
#include "platform/NetSocket.h"
#include "sigtrel/Sigtrel.h"

using namespace testpbx;
using logintest::LoginTest;

namespace {

// Keeps the order and any repeats of the elements, so comparing with a list checks the layout of
// the message and not just its content.
std::vector<uint8_t> ElementIds(const Message& m)
{
    std::vector<uint8_t> ids;
    for (const Element& e : m.elements)
        ids.push_back(e.id);
    return ids;
}

// The terminal answers on the UI thread: wait with the event loop running.
std::optional<Message> NextRequest(TestPbx& pbx, uint8_t type, uint32_t station)
{
    std::optional<Message> found;
    vtest::WaitUntil([&] {
        // The inner wait is zero, so a poll never blocks the UI thread that has to produce the
        // answer. The station is compared too, because the same message type can carry the
        // unassigned id before registration and 0x105 after it.
        found = pbx.Next(std::chrono::milliseconds(0), [type, station](const Message& m) {
            return m.type == type && m.stationId == station;
        });
        return found.has_value();
    });
    // Empty when the wait ran out, so callers assert on it before reading a value.
    return found;
}

// Follows one log-in from the button to the title: timer armed, request sent, acknowledgement
// applied, terminal information returned, own number shown. The checks keep this order because
// each stage depends on the one before.
TEST_F(LoginTest, FirstLogInRegistersAndTheAcknowledgementTakesEffect)
{
    PressLogin();
    EXPECT_TRUE(gProtocolInitialised);
    EXPECT_EQ(1, phone.afterLogin);
    EXPECT_TRUE(RegisterTimer()->Enabled());
    EXPECT_EQ(300, RegisterTimer()->Interval());
    // The clock is virtual, so the 300 ms cannot run out by themselves between the button and this
    // check.
    EXPECT_EQ(0, RegistrationsSeen()) << "nothing goes out before the registration timer";

    Advance(300);
    auto reg = pbx.NextOfType(31);
    ASSERT_TRUE(reg);
    EXPECT_TRUE(reg->wellFormed);
    EXPECT_EQ(kNoStationId, reg->stationId);
    // The element order of the request, with the log-in elements (first
    // start) and no number, no STUN, no SRTP element.
    EXPECT_EQ((std::vector<uint8_t>{0x01, 0x02, 0x06, 0x07, 0x08, 0x1B, 0x2C, 0x3F, 0x46, 0x68, 0x6A, 0x6B}),
              ElementIds(*reg));
    EXPECT_EQ(Be32(0x7F000001), reg->Value(0x02));
    EXPECT_EQ(Be16(gSigPort), reg->Value(0x07));
    EXPECT_EQ(Bytes({0x01, 0x14, 0x02, 0x14}), reg->Value(0x2C));
    EXPECT_EQ(Bytes({0x0C}), reg->Value(0x3F)) << "local mode, GRAPHIC display";
    EXPECT_EQ(Bytes({0xFF, 0xFF}), reg->Value(0x68));
    EXPECT_EQ(QByteArray("alice"), reg->Value(0x6A));
    EXPECT_EQ(QByteArray("s3cret"), reg->Value(0x6B));

    ASSERT_TRUE(WaitRegistered());
    EXPECT_FALSE(RegisterTimer()->Enabled()) << "the acknowledgement stops the retries";
    EXPECT_EQ(3, gLinkByte.load());
    EXPECT_TRUE(gAppendStationIdIE.load());
    EXPECT_EQ(0xFFFFFF00u, gSubnetMask);
    EXPECT_EQ(pbx.AddressHost(), gSystemAddr);
    EXPECT_EQ(1, phone.trayIcon);
    EXPECT_EQ(GetText("tray_connect"), phone.trayTip);

    // The acknowledgement is answered with the terminal information, which
    // already carries the station id element.
    auto info = NextRequest(pbx, 0, 0x105);
    ASSERT_TRUE(info);
    EXPECT_EQ(Be32(0x105), info->Value(0x60));
    EXPECT_EQ(QByteArray("50Ae"), info->Value(0x0C));
    EXPECT_EQ(QByteArray("(21/APR/08)"), info->Value(0x37));
    EXPECT_EQ(Bytes({0x01, 0x1A, 0x8C, 0x1A, 0x8E}), info->Value(0x5D));

    // The log-in result behind it names the own number.
    ASSERT_TRUE(vtest::WaitUntil([this] { return phone.title == QStringLiteral("Vocantra - 200"); }));
    EXPECT_EQ(QStringLiteral("200"), gMyNumber);
    EXPECT_FALSE(phone.stationIsStatus);
    EXPECT_TRUE(phone.boxes.empty());
}

// The timeline is 300 ms to the first attempt, 4500 ms to the second and 4500 ms more to the box.
// Each limit is tested one millisecond early and then exactly.
TEST_F(LoginTest, WithoutAnAnswerTwoAttemptsThenTheFailureBox)
{
    session.SetAnswering(false);
    PressLogin();
    // Sent() is compared right after each Advance, while the PBX's own count needs a wait because
    // the datagrams cross a real socket.
    const uint64_t before = Sent();
    Advance(300);
    EXPECT_EQ(before + 1, Sent());
    Advance(4499);
    EXPECT_EQ(before + 1, Sent()) << "the second attempt waits 4500 ms";
    Advance(1);
    EXPECT_EQ(before + 2, Sent());
    ASSERT_TRUE(WaitRegistrations(2));
    Advance(4499);
    EXPECT_TRUE(phone.boxes.empty());
    Advance(1);
    ASSERT_EQ(1u, phone.boxes.size());
    EXPECT_EQ(GetText("log_in_failed_no_response"), phone.boxes[0].text);
    EXPECT_EQ(2, phone.boxes[0].kind);
    EXPECT_EQ(0, phone.trayIcon);
    EXPECT_FALSE(RegisterTimer()->Enabled());
    // Long enough for four more 4500 ms periods, so a retry timer left running would show as a
    // further send or a second box.
    Advance(20000);
    EXPECT_EQ(before + 2, Sent()) << "nothing more until a new trigger";
    EXPECT_EQ(1u, phone.boxes.size());
}

TEST_F(LoginTest, KeepAliveIsAnsweredAndSilenceTriggersANewRegistration)
{
    PressLogin();
    Advance(300);
    ASSERT_TRUE(WaitRegistered());
    ASSERT_TRUE(NextRequest(pbx, 0, 0x105));

    ASSERT_TRUE(pbx.Send(KeepAlive(0x105)));
    auto reply = NextRequest(pbx, 29, 0x105);
    ASSERT_TRUE(reply);
    EXPECT_EQ(Be32(0x105), reply->Value(0x60));
    // A message for this station puts the count of silent ticks back to 1, not 0; the later waits
    // and the count of 179 rest on this.
    EXPECT_EQ(1, gSilentTicks);

    // A keep-alive for another station is not ours: no reply, no sign of life.
    Advance(500 * 5);
    const uint16_t ticks = gSilentTicks;
    ASSERT_TRUE(pbx.Send(KeepAlive(0x999)));
    // This message for our own station is sent behind the foreign keep-alive. Once it has reset
    // the count, the keep-alive before it has been dealt with, and the number of replies can be
    // trusted.
    ASSERT_TRUE(pbx.Send(Build(0x105, 162, QByteArray())));
    ASSERT_TRUE(vtest::WaitUntil([] { return gSilentTicks == 1; }));
    EXPECT_GT(ticks, 1);
    const auto replies = [this] {
        int n = 0;
        for (const Message& m : pbx.Received())
            n += m.type == 29 ? 1 : 0;
        return n;
    };
    // The one reply is that to the first keep-alive; Received() still lists it although
    // NextRequest has picked it out.
    EXPECT_EQ(1, replies());

    // 179 silent ticks later the 180th sends a registration of its own.
    const int regs = RegistrationsSeen();
    const uint64_t sent = Sent();
    int ticksToRegistration = 0;
    // One tick for each pass, and the limit of 400 ends the loop if nothing is ever sent. The
    // count starts at 1, so 179 passes bring it to 180.
    while (Sent() == sent && ticksToRegistration < 400) {
        Advance(500);
        ++ticksToRegistration;
    }
    EXPECT_EQ(179, ticksToRegistration);
    // Sent() rises for any message; this confirms that the one that ended the loop was a
    // registration.
    ASSERT_TRUE(WaitRegistrations(regs + 1));
    auto again = pbx.Next(std::chrono::milliseconds(3000), [](const Message& m) { return m.type == 31; });
    ASSERT_TRUE(again);
    EXPECT_EQ(QByteArray("alice"), again->Value(0x6A)) << "first start: the log-in elements go with it";
}

TEST_F(LoginTest, RestartAndResetAreFollowed)
{
    PressLogin();
    Advance(300);
    ASSERT_TRUE(WaitRegistered());
    // Restart and reset messages name the terminal by its MAC, so the tests use the one the
    // terminal itself reports.
    const QByteArray mac(reinterpret_cast<const char*>(gLocalMac), 6);
    const QByteArray zaroMac = Hex("0A 0B 0C 0D 0E 0F");

    // Hard restart naming the PBX address: unregistered, voice stopped, a
    // new cycle in 500 ms with two attempts.
    ASSERT_TRUE(pbx.Send(Restart(mac, 2, pbx.AddressHost(), QByteArray())));
    // The flag falls when the restart has been handled, which makes it the signal that the values
    // checked next are settled.
    ASSERT_TRUE(vtest::WaitUntil([] { return !g_bSetCallID.load(); }));
    EXPECT_FALSE(gRegistered);
    EXPECT_EQ(1, voiceStops);
    EXPECT_EQ(500, RegisterTimer()->Interval());
    // Counting from 0 leaves two attempts; a change of generation starts at 1 and leaves only one.
    EXPECT_EQ(0, gRegisterAttempts);
    const int regs = RegistrationsSeen();
    Advance(500);
    ASSERT_TRUE(WaitRegistered());
    EXPECT_EQ(regs + 1, RegistrationsSeen());

    // A restart naming another PBX address restarts nothing.
    ASSERT_TRUE(pbx.Send(Restart(mac, 2, 0x0A000001, QByteArray(), 1)));
    ASSERT_TRUE(pbx.Send(Build(0x105, 162, QByteArray())));
    ASSERT_TRUE(vtest::WaitUntil([] { return gSilentTicks == 1 && !gSoftRestart; }));
    EXPECT_TRUE(g_bSetCallID.load());

    // Soft restart by the PBX's MAC: voice kept.
    ASSERT_TRUE(pbx.Send(Restart(mac, 0, 0, zaroMac, 1)));
    ASSERT_TRUE(vtest::WaitUntil([] { return !g_bSetCallID.load(); }));
    EXPECT_TRUE(gSoftRestart);
    // Still 1, the stop from the hard restart above: the soft one added none.
    EXPECT_EQ(1, voiceStops);
    Advance(500);
    ASSERT_TRUE(WaitRegistered());

    // Reset with a new count: re-registers and stores the count; the same
    // count again while registered is ignored.
    ASSERT_TRUE(pbx.Send(Reset(mac, 0, 0, zaroMac, 0x12AB)));
    ASSERT_TRUE(vtest::WaitUntil([] { return !g_bSetCallID.load(); }));
    // The count 0x12AB is kept as hexadecimal text, which is why the setting reads "12AB" and not
    // a decimal number.
    EXPECT_EQ(QStringLiteral("12AB"), ReadSetting(QStringLiteral("RESETCOUNT")));
    // Unlike the checks after a restart, this one looks at the station id: it is back to the
    // unassigned value until the next acknowledgement.
    EXPECT_EQ(kNoStationId, gStationId.load());
    Advance(500);
    ASSERT_TRUE(WaitRegistered());
    ASSERT_TRUE(pbx.Send(Reset(mac, 0, 0, zaroMac, 0x12AB)));
    ASSERT_TRUE(pbx.Send(Build(0x105, 162, QByteArray())));
    // Set by hand so that the wait for 1 cannot pass on an old value; the count has to be reset by
    // a message handled after this line.
    gSilentTicks = 7;
    ASSERT_TRUE(vtest::WaitUntil([] { return gSilentTicks == 1; }));
    EXPECT_TRUE(g_bSetCallID.load());
    // A reset for another terminal (last MAC byte) is dropped.
    ASSERT_TRUE(pbx.Send(Reset(Hex("01 02 03 04 05 06"), 0, 0, zaroMac, 0x3333)));
    ASSERT_TRUE(pbx.Send(Build(0x105, 162, QByteArray())));
    gSilentTicks = 7;
    ASSERT_TRUE(vtest::WaitUntil([] { return gSilentTicks == 1; }));
    EXPECT_TRUE(g_bSetCallID.load());
    EXPECT_EQ(QStringLiteral("12AB"), ReadSetting(QStringLiteral("RESETCOUNT")));
}

TEST_F(LoginTest, ConfigurationAndAccessCodesAreApplied)
{
    // Stored before the log-in, so the area code sent by the PBX further down meets a value that
    // must win.
    WriteSetting(QStringLiteral("MYAREACODE"), QStringLiteral("031"));
    PressLogin();
    Advance(300);
    ASSERT_TRUE(WaitRegistered());
    ASSERT_TRUE(pbx.Send(Configuration(0x105, 30, 8, 0x2E, QByteArray("9XX"))));
    ASSERT_TRUE(vtest::WaitUntil([] { return gDefaultPacketTime == 30; }));
    EXPECT_EQ(8, gDefaultPayloadType);
    // The PBX sends a six-bit code point, which fills the upper bits of the TOS byte: 0x2E shifted
    // by two is 0xB8. Voice and signalling both get it.
    EXPECT_EQ(0x2E << 2, media.tos);
    EXPECT_EQ(uint8_t(0x2E << 2), sigtrelToS());
    EXPECT_EQ(QStringLiteral("9XX"), ReadSetting(QStringLiteral("CO_NUMPLAN")));
    // Without the two elements the defaults come back.
    ASSERT_TRUE(pbx.Send(Configuration(0x105, -1, -1)));
    ASSERT_TRUE(vtest::WaitUntil([] { return gDefaultPacketTime == 20; }));
    EXPECT_EQ(0, gDefaultPayloadType);
    // Area code kept (the user set one), CO access code stored, "...." not.
    ASSERT_TRUE(pbx.Send(Build(0x105, 188, El(1, Bytes({0x02, 0x1F})) + El(2, Bytes({0x9F})))));
    ASSERT_TRUE(
        vtest::WaitUntil([] { return ReadSetting(QStringLiteral("COACCESSCODE")) == QLatin1String("9."); }));
    EXPECT_EQ(QStringLiteral("031"), ReadSetting(QStringLiteral("MYAREACODE")));
    // Two bytes of 0xFF would read "....". The message behind it carries 0x01, which is stored as
    // "1" without the leading zero.
    ASSERT_TRUE(pbx.Send(Build(0x105, 188, El(2, Bytes({0xFF, 0xFF})))));
    ASSERT_TRUE(pbx.Send(Build(0x105, 188, El(2, Bytes({0x01})))));
    ASSERT_TRUE(
        vtest::WaitUntil([] { return ReadSetting(QStringLiteral("COACCESSCODE")) == QLatin1String("1"); }));
}

TEST_F(LoginTest, ForcedLogOutReturnsToTheLogInPageAndTheNextLogInRegistersOnce)
{
    PressLogin();
    Advance(300);
    ASSERT_TRUE(WaitRegistered());
    // Two different levels, one of them zero, so that a mix-up of the settings or a zero taken for
    // "not set" would be noticed.
    gVolumeLevel = 0;
    gCoVolumeLevel = 3;
    ASSERT_TRUE(pbx.Send(ForcedLogout(0x105)));
    // The message only starts a delay timer; the log-out itself happens when the clock passes it
    // in the next step.
    ASSERT_TRUE(vtest::WaitUntil([] { return ForceLogOutDelayTimer()->Enabled(); }));
    Advance(200);
    EXPECT_EQ(1, phone.beforeLogin);
    ASSERT_EQ(1u, phone.boxes.size());
    EXPECT_EQ(GetText("info_file_logged_in_another_pc"), phone.boxes[0].text);
    EXPECT_FALSE(gRegistered);
    EXPECT_TRUE(gSessionInitNeeded);
    EXPECT_EQ(nullptr, gRecvThread) << "the receive thread ends at log-out";
    EXPECT_FALSE(RegisterTimer()->Enabled());
    EXPECT_FALSE(DisplayTimer()->Enabled());
    EXPECT_EQ(QStringLiteral("0"), ReadSetting(QStringLiteral("CURRENTVOLLEVEL"))) << "level 0 is saved too";
    EXPECT_EQ(QStringLiteral("3"), ReadSetting(QStringLiteral("CURRENTCOVOLLEVEL")));
    // The log-out notice still carries station 0x105, although the terminal has gone back to the
    // log-in page.
    auto notice = NextRequest(pbx, 30, 0x105);
    ASSERT_TRUE(notice);
    EXPECT_EQ((std::vector<uint8_t>{0x01, 0x06}), ElementIds(*notice));

    // Log in again in the same run: no new library start, one attempt; the
    // network state is read anew (a network that came back is used).
    gNetConnected = 0;
    session.SetAnswering(false);
    const int regs = RegistrationsSeen();
    PressLogin();
    Advance(300);
    // One 4500 ms wait is enough for the failure box here, where the first log-in of a run needs
    // two.
    Advance(4500);
    // The second box, since the one about the log-in from another PC is still in the list.
    ASSERT_TRUE(vtest::WaitUntil([this] { return phone.boxes.size() == 2; }));
    EXPECT_TRUE(WaitRegistrations(regs + 1));
    EXPECT_EQ(GetText("log_in_failed_no_response"), phone.boxes[1].text);
}

TEST_F(LoginTest, RefusedLogInShowsTheReasonAndLogsOut)
{
    // The PBX still answers the registration but refuses the user with reason 9. The reason picks
    // the text log_fail_reason_009 and is shown again in brackets.
    session.SetLoginResult(1, 9);
    PressLogin();
    Advance(300);
    ASSERT_TRUE(vtest::WaitUntil([this] { return !phone.boxes.empty(); }));
    EXPECT_EQ(GetText("log_in_failed_message") + " " + GetText("log_fail_reason_009") + "(9)",
              phone.boxes[0].text);
    EXPECT_FALSE(gRegistered);
    EXPECT_EQ(1, phone.beforeLogin);
    EXPECT_FALSE(RegisterTimer()->Enabled());
    // Covers the times at which the no-response box would have come, had the retry timer survived
    // the refusal.
    Advance(20000);
    EXPECT_EQ(1u, phone.boxes.size()) << "no no-response box after a refusal";
}

TEST_F(LoginTest, AnAcknowledgementForAnotherAddressOrMacRegistersNothing)
{
    // The PBX keeps silent, so the only acknowledgements the terminal gets are the two built by
    // hand below.
    session.SetAnswering(false);
    PressLogin();
    Advance(300);
    ASSERT_TRUE(WaitRegistrations(1));
    AckInfo other;
    other.stationId = 0x222;
    other.mac = QByteArray(reinterpret_cast<const char*>(gLocalMac), 6);
    // 0x7F000063 is 127.0.0.99. The MAC is right here and the address is right in the second
    // message, so each fails on a single field. Their station ids differ from 0x105 and from each
    // other, which would show which one got through.
    other.localIp = 0x7F000063;
    ASSERT_TRUE(pbx.Send(RegistrationAck(other)));
    AckInfo wrongMac;
    wrongMac.stationId = 0x333;
    wrongMac.mac = Hex("02 00 00 00 00 09");
    wrongMac.localIp = gLocalIp;
    ASSERT_TRUE(pbx.Send(RegistrationAck(wrongMac)));
    // A log-in result passes the station check: it is the marker that the
    // two acknowledgements before it were handled.
    ASSERT_TRUE(pbx.Send(LoginResult(0x105, -1, -1, QByteArray("777"))));
    ASSERT_TRUE(vtest::WaitUntil([] { return gMyNumber == QLatin1String("777"); }));
    EXPECT_FALSE(g_bSetCallID.load());
    EXPECT_FALSE(gRegistered);
    EXPECT_EQ(kNoStationId, gStationId.load());
    EXPECT_TRUE(RegisterTimer()->Enabled()) << "the retries go on";
}

TEST_F(LoginTest, ASecondStationGetsItsOwnIdAndItsMessagesAreNotOurs)
{
    PressLogin();
    Advance(300);
    ASSERT_TRUE(WaitRegistered());
    // The second station: a socket of its own that registers with another MAC.
    TestPbx second;
    // The class is used the other way round here: aimed at the PBX's address and port, it sends as
    // a station and receives the PBX's answer.
    second.SetStation(pbx.AddressHost(), pbx.Port());
    QByteArray area
        = El(0x01, Hex("02 11 22 33 44 55")) + El(0x02, Be32(second.AddressHost())) + El(0x06, Bytes({0x91}));
    ASSERT_TRUE(second.Send(Build(0xFEFEFEFE, 31, area)));
    auto ack = second.NextOfType(31);
    ASSERT_TRUE(ack);
    // Aims the PBX at the terminal again, so that the keep-alives below go there and not to the
    // second station.
    pbx.SetStation(gLocalIp, gSigPort);
    // The next id after 0x105: the PBX tells stations apart by MAC and does not hand out the first
    // one twice.
    EXPECT_EQ(Be32(0x106), ack->Value(0x60));
    EXPECT_EQ(0x105u, gStationId.load());
    // The PBX sends the second station's keep-alive to us by mistake: dropped.
    ASSERT_TRUE(pbx.Send(KeepAlive(0x106)));
    ASSERT_TRUE(pbx.Send(KeepAlive(0x105)));
    ASSERT_TRUE(NextRequest(pbx, 29, 0x105));
    int replies = 0;
    for (const Message& m : pbx.Received())
        replies += m.type == 29 ? 1 : 0;
    EXPECT_EQ(1, replies);
}

TEST_F(LoginTest, NewerGenerationReRegistersOnceWithGraphicDisplay)
{
    session.SetSystem(QByteArray("KTS-E.07"), 5);
    PressLogin();
    Advance(300);
    ASSERT_TRUE(vtest::WaitUntil([] { return gLastP5System; }));
    EXPECT_EQ(QStringLiteral("TRUE"), ReadSetting(QStringLiteral("ISLASTP5SYSTEM")));
    // The generation changed: a new registration in 100 ms, one attempt.
    EXPECT_EQ(100, RegisterTimer()->Interval());
    // The count starts at 1 and not 0, which uses up one of the two attempts.
    EXPECT_EQ(1, gRegisterAttempts);
    Advance(100);
    ASSERT_TRUE(WaitRegistrations(2));
    ASSERT_TRUE(vtest::WaitUntil([] { return !RegisterTimer()->Enabled(); }));
    // The same acknowledgement again changes nothing.
    EXPECT_TRUE(WaitRegistered());
    // The PBX names the newer generation in its second acknowledgement as well. Ten seconds
    // without a third registration show that only a change of generation triggers one.
    Advance(10000);
    EXPECT_EQ(2, RegistrationsSeen());
    const auto regs = pbx.Received();
    // Searches from the end for the latest registration. The reference points into regs, which
    // therefore has to be a named copy that lives as long as second does.
    const Message& second = [&]() -> const Message& {
        for (auto it = regs.rbegin(); it != regs.rend(); ++it)
            if (it->type == 31)
                return *it;
        return regs.back();
    }();
    EXPECT_EQ(Bytes({0x10}), second.Value(0x56)) << "SRTP offered to the newer generation";
}

TEST_F(LoginTest, MalformedPbxAddressIsRefusedAndNothingIsSent)
{
    // 300 does not fit in one byte of an address. The text is refused at the log-in itself, before
    // the protocol starts, so no timer is left to send anything later.
    WriteSetting(QStringLiteral("ZAROIPADDRESS"), QStringLiteral("300.1.2.3"));
    const uint64_t before = Sent();
    PressLogin();
    ASSERT_EQ(1u, phone.boxes.size());
    EXPECT_EQ(GetText("log_in_failed_message"), phone.boxes[0].text);
    EXPECT_FALSE(gProtocolInitialised);
    Advance(10000);
    EXPECT_EQ(before, Sent());
    EXPECT_EQ(0, phone.afterLogin);
}

TEST_F(LoginTest, PollingModeRegistersAndLogsOutToo)
{
    WriteSetting(QStringLiteral("GETPROTOCOLMSG"), QStringLiteral("PROTOCOLMSG_TIMER"));
    PressLogin();
    // In this mode a timer on the UI thread fetches the messages, so there is no receive thread;
    // the test checks that registration, keep-alive and log-out work the same way.
    EXPECT_EQ(nullptr, gRecvThread);
    EXPECT_TRUE(ProtMsgTimer()->isActive());
    Advance(300);
    ASSERT_TRUE(WaitRegistered());
    ASSERT_TRUE(pbx.Send(KeepAlive(0x105)));
    ASSERT_TRUE(NextRequest(pbx, 29, 0x105));
    LogOutAction();
    EXPECT_FALSE(ProtMsgTimer()->isActive());
    EXPECT_EQ(0, gRecvQueue.load());
    // The log-out notice reaches the PBX even though polling has already stopped, because sending
    // does not depend on it.
    ASSERT_TRUE(NextRequest(pbx, 30, 0x105));
}

TEST_F(LoginTest, WithoutAPbxAddressTheRegistrationGoesByMulticast)
{
    // A receiver of its own group and port on the loopback interface.
    // Bound to any address: a socket bound to a unicast address gets no
    // datagrams sent to a group.
    vplat::UdpSocket receiver;
    // Port 0 lets the system choose a free one, which is read back in the next step.
    ASSERT_TRUE(receiver.Open({0, 0}));
    const uint16_t port = receiver.Local().port;
    // The port forms the lower half of the group address, so test runs at the same time get
    // different groups. Port 50000 is 0xC350 and gives 239.255.195.80.
    const uint32_t group = 0xEFFF0000u | (port & 0xFFFF);
    ASSERT_TRUE(receiver.JoinMulticast(group, vplat::kLoopbackIp));
    WriteSetting(QStringLiteral("ZAROIPADDRESS"), QString());
    WriteSetting(QStringLiteral("MULTICASTADDRESS"), QString::fromStdString(AddressText(group)));
    WriteSetting(QStringLiteral("MULTICASTPORT"), QString::number(port));

    PressLogin();
    EXPECT_TRUE(phone.boxes.empty()) << "an empty address is no malformed one";
    Advance(300);
    char buf[1500];
    // The registration was sent while the clock advanced, so a blocking wait of up to 3 s does not
    // hold up the sender.
    const ssize_t n = receiver.Receive(buf, sizeof buf, nullptr, 3000);
    ASSERT_GT(n, 0);
    const Message m = ParseMessage(QByteArray(buf, int(n)));
    EXPECT_TRUE(m.wellFormed);
    EXPECT_EQ(31, m.type);
    EXPECT_EQ(kNoStationId, m.stationId);
    // The test PBX is not in the group; a registration counted here would mean that the terminal
    // had also sent to an address of its own choosing.
    EXPECT_EQ(0, RegistrationsSeen());
}

TEST_F(LoginTest, BlankUserIdIsRefused)
{
    // Blanks alone count as no user id. The refusal comes before the registration timer is armed
    // and before the page changes.
    request.userId = QStringLiteral("   ");
    PressLogin();
    ASSERT_EQ(1u, phone.boxes.size());
    EXPECT_EQ(GetText("error_userid_needed"), phone.boxes[0].text);
    EXPECT_FALSE(RegisterTimer()->Enabled());
    EXPECT_EQ(0, phone.afterLogin);
}

TEST_F(LoginTest, RegisterNumberAndRememberedSwitches)
{
    request.registerNumber = true;
    // The blanks around the number are there to show that it is trimmed before it goes into
    // element 0x6C.
    request.number = QStringLiteral(" 2345 ");
    request.rememberUserId = true;
    request.rememberPassword = true;
    PressLogin();
    Advance(300);
    auto reg = pbx.NextOfType(31);
    ASSERT_TRUE(reg);
    EXPECT_EQ(QByteArray("2345"), reg->Value(0x6C));
    EXPECT_EQ(QStringLiteral("TRUE"), AccessIniValue(true, "bUserID", QString(), "LOGIN"));
    EXPECT_EQ(QStringLiteral("alice"), AccessIniValue(true, "UserID", QString(), "LOGIN"));
    EXPECT_EQ(QStringLiteral("s3cret"), AccessIniValue(true, "UserPW", QString(), "LOGIN"));
    // Automatic log-in was not asked for, and it is written as "FALSE" rather than left out.
    EXPECT_EQ(QStringLiteral("FALSE"), AccessIniValue(true, "bAutoLogin", QString(), "LOGIN"));
}

} // namespace

// The trace dump of received messages: a voice start's SRTP key material
// and a registration coming back with the password show as "**".
TEST_F(LoginTest, ReceivedDumpsCarryNoKeyBytes)
{
    PressLogin();
    Advance(300);
    ASSERT_TRUE(WaitRegistered());
    Tfmdebug* trace = EnsureTraceWindow();
    trace->show();
    trace->SetStarted(true);
    // Drops the trace so far, so the searches below see only what arrives from here on.
    trace->Memo1->clear();
    QByteArray key;
    // Sixteen different bytes, A1 to B0, so that each one can be looked for by itself in the dump.
    for (int i = 0; i < 16; ++i)
        key.append(char(0xA1 + i));
    ASSERT_TRUE(pbx.Send(Build(0x105, 66,
                               El(26, Bytes({1, 1})) + El(2, Be32(0x7F000001)) + El(23, Be16(9000))
                                   + El(86, Bytes({0x10})) + El(84, Bytes({2})) + El(85, key))));
    ASSERT_TRUE(
        pbx.Send(Build(kNoStationId, 31, El(0x6A, QByteArray("alice")) + El(0x6B, QByteArray("s3cret")))));
    // 0x42 is 66, the voice start, and 0x1F is 31, the registration. Both dumps must be there
    // before the text is read, or the checks for absent bytes would pass on an empty trace.
    ASSERT_TRUE(vtest::WaitUntil([trace] {
        const QString t = trace->Memo1->toPlainText();
        return t.contains(QStringLiteral("CMD(0x42)")) && t.contains(QStringLiteral("CMD(0x1F)"));
    }));
    const QString text = trace->Memo1->toPlainText();
    trace->SetStarted(false);
    trace->hide();
    // Looks for each byte the way the dump writes it: two upper-case digits and a blank.
    for (int i = 0; i < 16; ++i)
        EXPECT_FALSE(text.contains(QStringLiteral("%1 ").arg(0xA1 + i, 2, 16).toUpper())) << i;
    // At least one mask for each of the 16 key bytes and the 6 letters of the password, 22 in all.
    EXPECT_GE(text.count(QStringLiteral("**")), 16 + 6);
    EXPECT_FALSE(text.contains(QStringLiteral("73 33 63 72 65 74"))) << "s3cret";
    EXPECT_TRUE(text.contains(QStringLiteral("61 6C 69 63 65"))) << "the user id is no secret";
}
