// The PBX's reports of messages, rooms and group calls through the event
// processor: a table of messages built by the test PBX's own builders and
// the calls they make into the windows, in order; then the replies that go
// back to the PBX (the SMS batch's acknowledgements, the backup chain)
// through the real protocol library.
#include <gtest/gtest.h>

#include <QDate>

#include "common/TestEnv.h"
#include "core/MessageTestWindows.h"
#include "core/PbxLink.h"
#include "core/UIpkts.h"
#include "core/UIpktsCore.h"
#include "core/UnitCallRecord.h"
#include "core/UnitCommonProc.h"
#include "core/UnitConference.h"
#include "core/UnitDisplayProc.h"
#include "core/UnitEventMessages.h"
#include "core/UnitEventSession.h"
#include "core/UnitGlobals.h"
#include "core/UnitLanguage.h"
#include "core/UnitRegister.h"
#include "core/UnitRequests.h"
#include "pbx/TestPbxMessages.h"
#include "sigtrel/Sigtrel.h"

using namespace testpbx;

namespace {

// Messages are built for this station and gStationId is set to it, so that the event processor
// accepts them.
constexpr uint32_t kStation = 0x105;

// Expected texts go through the same look-up as the code under test, so the tables hold whatever
// language is loaded. Without a language file both sides get the key itself, and the comparison
// still tells one notice from another.
QString T(const char* key)
{
    return GetText(QLatin1String(key));
}

// An SMS carries month, day, hour and minute but no year; the processor adds the current one, so
// the expected stamps have to do the same.
QString Year()
{
    return QDate::currentDate().toString(QStringLiteral("yyyy"));
}

// Feeds built messages to the event processor and records the resulting window calls as lines of
// text in `windows.log`. The session state the processor consults lives in globals, which is why
// SetUp sets so many of them.
class MessageEvents : public ::testing::Test {
protected:
    void SetUp() override
    {
        InstallEventProcessor();
        windows.Install();
        gStationId = kStation;
        // The tray icon follows the counters only while registered, so most expected "tray" lines
        // depend on this.
        gRegistered = true;
        gSystemType = 4;
        gLastP5System = true;
        gMyNumber = QStringLiteral("200");
        gNewSmsCount = 0;
        gSmsAckPending = 0;
        gSmsAckTotal = 0;
        gSmsStationCount = 0;
        gBackupState = 1;
        gBackupStation = QStringLiteral("2001");
        gCodecPreference = 0;
        gPendingStationRows.reset();
        gConfMembers.Reset();
        ResetNewMessageCounts();
        // A caller name remembered from another test could replace com_unknown in an expected SMS
        // line.
        ClearCallerNameCache();
    }
    void TearDown() override
    {
        // The windows object is a member of the fixture, so it has to be taken out of the globals
        // before the fixture is destroyed.
        msgtest::Windows::Uninstall();
        gStationId = kNoStationId;
        gRegistered = false;
        gConfMembers.Reset();
    }
    // Puts 16 zero bytes in front of the message, because ProcessPbxBytes expects the message
    // itself to start after a prefix of that size.
    void Deliver(const QByteArray& message)
    {
        const QByteArray m = QByteArray(16, '\0') + message;
        ProcessPbxBytes(reinterpret_cast<const uint8_t*>(m.constData()), int(m.size()));
    }
    void Deliver(uint8_t type, const QByteArray& area) { Deliver(Build(kStation, type, area)); }
    msgtest::Windows windows;
};

// One table row: the messages are delivered in order on the given system type, and `calls` is the
// complete log expected afterwards. An empty list means that no window was called.
struct Case {
    const char* what;
    int systemType;
    std::vector<QByteArray> messages;
    QStringList calls;
    // Goes into gLastP5System. Rows may leave it out and then run as the newer generation; the
    // last row passes false to see the extension message dropped.
    bool newerGeneration = true;
};

TEST_F(MessageEvents, TableOfMessages)
{
    using namespace report;
    // Builds a message from bare elements. It lets a row leave out an element or claim a wrong
    // count, which the ready-made builders do not offer.
    auto M = [](uint8_t type, const QByteArray& area) { return Build(kStation, type, area); };
    // The sender's name when an SMS brings none, or an empty one. A name that does come is
    // trimmed: " Kim " is logged as "Kim".
    const QString unknown = T("com_unknown");
    // Sums worth tracing: voice mail {2, 3} gives 5. For three boxes the counter runs 3, then 3 +
    // 4 = 7, and stays at 7; a closing call with an empty station carries the first box's first
    // count, 1. A room's number is "400" plus index 1, "4001", but a creation result on system
    // type 4 leaves the index off. Stations sort as text, so "1000" comes before "25". A member
    // event lacking elements 16, 20 and 43 gets -1, 2 and 0. The time text "1\0" "25" is split
    // because "\025" would be a single octal character.
    const Case cases[] = {
        // New-SMS count and the fixed-line SMS availability.
        {"new SMS count",
         4,
         {M(kNewSmsCount, El(19, Bytes({3})))},
         {"counter 2 03 lit", "tray 1 3 " + T("tray_new_sms")}},
        {"no new SMS",
         4,
         {M(kNewSmsCount, El(19, Bytes({0})))},
         {"counter 2 00 plain", "tray 0 1 " + T("tray_connect")}},
        {"fixed-line SMS with a limit",
         4,
         {M(kNewSmsCount, El(32, Bytes({4})) + El(36, Bytes({120})))},
         {"fixed on 120"}},
        {"fixed-line SMS, default limit", 4, {M(kNewSmsCount, El(32, Bytes({4})))}, {"fixed on 160"}},
        {"fixed-line SMS not available", 4, {M(kNewSmsCount, El(32, Bytes({3})))}, {"fixed off 0"}},
        {"station SMS kind changes nothing", 4, {M(kNewSmsCount, El(32, Bytes({1})))}, {}},

        // Message entries of the SMS list (type 181).
        {"entry without its index element",
         4,
         {M(kMessageEntry, El(22, "12250930") + El(21, "hi") + El(23, Bcd("201")))},
         {}},
        {"station SMS from an unknown sender with a name",
         4,
         {M(kMessageEntry,
            El(20, Bytes({1})) + El(22, "12250930") + El(21, "hello") + El(23, Bcd("201"))
                + El(24, " Kim "))},
         {"sms 12/25/" + Year() + " 09:30|Kim|201|hello"}},
        {"station SMS without a name",
         4,
         {M(kMessageEntry, El(20, Bytes({1})) + El(22, "01020304") + El(21, "x") + El(23, Bcd("2020")))},
         {"sms 01/02/" + Year() + " 03:04|" + unknown + "|2020|x"}},
        {"station SMS from the own number",
         4,
         {M(kMessageEntry,
            El(20, Bytes({1})) + El(22, "01020304") + El(21, "x") + El(23, Bcd("200")) + El(24, "Me"))},
         {"sms 01/02/" + Year() + " 03:04|" + T("com_myself") + " [Me]|200|x"}},
        {"fixed-line SMS entry",
         4,
         {M(kMessageEntry,
            El(32, Bytes({2})) + El(20, Bytes({1})) + El(22, "11300815") + El(21, "y") + El(35, "0311234"))},
         {"fixed sms 11/30/" + Year() + " 08:15|" + unknown + "|0311234|y"}},
        {"time pairs end at a NUL",
         4,
         {M(kMessageEntry,
            El(20, Bytes({1}))
                + El(22,
                     QByteArray("1\0"
                                "25",
                                4))
                + El(21, "z"))},
         {"sms 1/25/" + Year() + " :|" + unknown + "||z"}},

        // Type 189: station SMS as they arrive, or voice-mail counts.
        {"arriving station SMS counts as new",
         4,
         {StationSms(kStation, "12250930", "hi", "201", "Kim"),
          StationSms(kStation, "12250931", "ho", "202", "")},
         {"counter 2 01 lit", "tray 1 3 " + T("tray_new_sms"), "sms 12/25/" + Year() + " 09:30|Kim|201|hi",
          "counter 2 02 lit", "tray 1 3 " + T("tray_new_sms"),
          "sms 12/25/" + Year() + " 09:31|" + unknown + "|202|ho"}},
        {"arriving fixed-line availability ends the message",
         4,
         {M(kMessageOrCount, El(32, Bytes({3})) + El(20, Bytes({1})) + El(21, "x"))},
         {"fixed off 0"}},
        {"voice-mail count on system type 5",
         5,
         {M(kMessageOrCount, El(1, "2001") + El(8, Bytes({2, 3})))},
         {"voicemail 2001 5", "counter 1 05 lit", "tray 1 2 " + T("tray_new_vm")}},
        {"voice-mail count without its counts",
         5,
         {M(kMessageOrCount, El(1, "2001") + El(8, Bytes({2})))},
         {}},
        {"voice-mail count without its station", 5, {M(kMessageOrCount, El(8, Bytes({2, 3})))}, {}},

        // SMS results.
        {"SMS sent", 4, {SmsResult(kStation, 0)}, {"box 0 " + T("info_sms_sent_success")}},
        {"SMS failed", 4, {SmsResult(kStation, 1)}, {"box 2 " + T("info_sms_sent_failed")}},
        {"SMS failed, code 205", 4, {SmsResult(kStation, 205)}, {"box 2 " + T("info_sms_sent_failed")}},
        {"fixed-line SMS sent", 4, {SmsResult(kStation, 2)}, {"fixed sent 1"}},
        {"fixed-line SMS failed", 4, {SmsResult(kStation, 3)}, {"fixed sent 0"}},
        {"other result codes", 4, {SmsResult(kStation, 7), M(kSmsResult, QByteArray())}, {}},

        // The station list, sorted as text.
        {"station list",
         4,
         {StationList(kStation, 0x80, {{"300", "A"}, {"1000", ""}, {"25", "C"}})},
         {"station 1000||0", "station 25|C|0", "station 300|A|0"}},
        {"station list of the flag byte only", 4, {StationList(kStation, 0, {})}, {}},
        {"station list of one station",
         4,
         {StationList(kStation, 0, {{"201", "Lee"}})},
         {"station 201|Lee|0"}},
        {"station list cut short keeps the rows before",
         4,
         {M(kStationList, Bytes({0, 1, 0x21, 1, 'B', 2, 0x11}))},
         {"station 21|B|0"}},

        // Room results: the created room fills the conference page.
        {"room created",
         5,
         {M(kRoomCreateResult, El(2, Bytes({0})) + El(4, "400") + El(5, Bytes({1})) + El(6, "5551"))},
         {"room fields 4001|5551|4001|55555", "room info 1 4001", "room info 2 5551", "room info 3 55555",
          "box 0 " + T("info_conf_room_create_ok")}},
        {"room created on system type 4: no index",
         4,
         {M(kRoomCreateResult, El(2, Bytes({0})) + El(4, "400") + El(5, Bytes({1})) + El(6, "5551"))},
         {"room fields 400|5551|400|55555", "room info 1 400", "room info 2 5551", "room info 3 55555",
          "box 0 " + T("info_conf_room_create_ok")}},
        {"a later result keeps the numbers it leaves out",
         4,
         {M(kRoomCreateResult, El(2, Bytes({0})) + El(4, "401") + El(6, "5552")),
          M(kRoomCreateResult, El(2, Bytes({0})) + El(6, QByteArray()))},
         {"room fields 401|5552|401|55555", "room info 1 401", "room info 2 5552", "room info 3 55555",
          "box 0 " + T("info_conf_room_create_ok"), "room fields 401||401|55555", "room info 1 401",
          "room info 2 ", "room info 3 55555", "box 0 " + T("info_conf_room_create_ok")}},
        {"room refused: password",
         4,
         {M(kRoomCreateResult, El(2, Bytes({1})) + El(3, Bytes({1})))},
         {"box 2 " + T("error_invalid_password")}},
        {"room refused: created already",
         4,
         {M(kRoomCreateResult, El(2, Bytes({1})) + El(3, Bytes({7})))},
         {"box 2 " + T("error_conf_room_created_already")}},
        {"room refused without a reason", 4, {M(kRoomCreateResult, El(2, Bytes({1})))}, {}},
        {"room cancelled",
         4,
         {M(kRoomCancelResult, El(2, Bytes({2})))},
         {"box 0 " + T("info_conf_room_delete_ok")}},
        {"cancel refused: deleted already",
         4,
         {M(kRoomCancelResult, El(2, Bytes({3})) + El(3, Bytes({5})))},
         {"box 2 " + T("error_already_deleted")}},
        {"cancel refused, reason 7: nothing",
         4,
         {M(kRoomCancelResult, El(2, Bytes({3})) + El(3, Bytes({7})))},
         {}},
        {"room result without its result", 4, {M(kRoomCreateResult, El(4, "400"))}, {}},

        // Room members: the state carries over; the count cannot reach past
        // the pairs that are there.
        {"room members",
         4,
         {RoomMembers(kStation, "400", 1, {{1, "201"}, {0, "202"}, {2, "203"}})},
         {"member + 4001 201 1/3", "member + 4001 202 2/3", "member - 4001 203 3/3"}},
        {"room members claiming more than they hold",
         4,
         {M(kRoomMembers,
            El(4, "400") + El(7, Bytes({5})) + El(8, Bytes({1})) + El(9, "201") + El(8, Bytes({1})))},
         {"member + 400 201 1/5"}},
        {"room members without a count",
         4,
         {M(kRoomMembers, El(4, "400") + El(8, Bytes({1})) + El(9, "201"))},
         {}},

        // Voice-mail counts per station: each block, then the first count.
        {"voice-mail counts of three boxes",
         4,
         {VoiceMailCounts(kStation, {{"2001", 1, 2}, {"2002", 4, 0}, {"2003", 0, 0}})},
         {"voicemail 2001 3", "counter 1 03 lit", "tray 1 2 " + T("tray_new_vm"), "voicemail 2002 4",
          "counter 1 07 lit", "tray 1 2 " + T("tray_new_vm"), "voicemail 2003 0", "counter 1 07 lit",
          "tray 1 2 " + T("tray_new_vm"), "voicemail  1", "counter 1 07 lit",
          "tray 1 2 " + T("tray_new_vm")}},

        // The group conference's start.
        {"no conference module", 5, {M(kGroupStart, El(8, Bytes({1})))}, {}},

        // The extension message.
        {"placing result ends the message",
         5,
         {M(kExtension, El(11, Bytes({0})) + El(14, Bytes({4})) + El(15, "201"))},
         {}},
        {"member event with defaults",
         5,
         {M(kExtension, El(14, Bytes({4})) + El(15, "201"))},
         {"group -1 4 2 0 201"}},
        {"member event in full",
         5,
         {M(kExtension,
            El(14, Bytes({6})) + El(16, Bytes({2})) + El(20, Bytes({1})) + El(43, Bytes({9}))
                + El(15, "202"))},
         {"group 2 6 1 9 202"}},
        {"invitation and group name",
         5,
         {M(kExtension, El(17, QByteArray()) + El(22, "301") + El(21, "Team"))},
         {"invite 301", "group name Team"}},
        {"answer results",
         5,
         {M(kExtension, El(19, Bytes({0}))), M(kExtension, El(19, Bytes({3})))},
         {"conf msg Accep/Reject OK", "conf msg Accep/Reject 3"}},
        {"room list rows",
         5,
         {M(kExtension, El(28, El(31, "4001") + El(32, Bytes({1})) + El(33, "200") + El(34, Bytes({3})))),
          M(kExtension, El(28, El(31, "4002") + El(34, Bytes({3}))))},
         {"room 4001 1 3", "room 4002 0 0"}},
        {"conference module",
         5,
         {M(kExtension, El(42, Bytes({0}))), M(kExtension, El(42, Bytes({1})))},
         {"group conference 0", "group conference 1"}},
        {"station groups, one without its name",
         5,
         {M(kExtension, El(37, "1") + El(37, "2") + El(38, "Sales") + El(36, Bytes({0})))},
         {}},
        {"extension message on the older generation is dropped",
         5,
         {M(kExtension, El(17, QByteArray()) + El(22, "301"))},
         {},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The recorder and the session values below are reset per row. Other state, such as the
        // conference members, carries over, so a new row should not rely on finding it empty.
        windows.log.clear();
        windows.voiceMail.clear();
        windows.trayAnimating = false;
        gSystemType = uint8_t(c.systemType);
        gLastP5System = c.newerGeneration;
        // Arriving SMS add to this count. Without the reset the row that expects "01" and "02"
        // would continue from the "3" of the first row.
        gNewSmsCount = 0;
        ClearCallerNameCache();
        for (const QByteArray& m : c.messages)
            Deliver(m);
        // Compares the whole list, so a surplus call or a changed order fails as surely as a
        // missing one.
        EXPECT_EQ(c.calls, windows.log);
    }
}

TEST_F(MessageEvents, StateTheMessagesLeave)
{
    using namespace report;
    // Element 19 replaces the count rather than adding to it.
    Deliver(kNewSmsCount, El(19, Bytes({6})));
    EXPECT_EQ(6, gNewSmsCount);
    // A message entry of the SMS list does not count as new.
    Deliver(kMessageEntry, El(20, Bytes({1})) + El(21, "x"));
    // Entries of the requested list were already included in the reported count. Counting them
    // again would double it; only SMS arriving by the other message type add to it.
    EXPECT_EQ(6, gNewSmsCount);

    Deliver(kExtension, El(21, "Team"));
    // The group's name takes the place of the number for call recording, and the line field is
    // emptied with it.
    EXPECT_EQ(QStringLiteral("Team"), gRecordCallNumber);
    EXPECT_TRUE(gRecordCallCoLine.isEmpty());
    Deliver(kExtension, El(23, Bytes({4})));
    EXPECT_EQ(4, gCodecPreference);

    // The three new-message counts: each element replaces its own.
    Deliver(kExtension, El(39, Bytes({1})) + El(40, Bytes({2})) + El(41, Bytes({3})));
    // Carries element 40 alone. The neighbours must keep 1 and 3, so an absent element means
    // "unchanged", not zero.
    Deliver(kExtension, El(40, Bytes({9})));
    EXPECT_EQ(1, gNewVoiceMailCounts[0]);
    EXPECT_EQ(9, gNewVoiceMailCounts[1]);
    EXPECT_EQ(3, gNewVoiceMailCounts[2]);

    // Member events fill the member list; the module's absence empties it.
    Deliver(kExtension, El(14, Bytes({4})) + El(16, Bytes({2})) + El(20, Bytes({1})) + El(15, "201"));
    // A second member with index 3, so that the removal below has one to take out and one to
    // leave.
    Deliver(kExtension, El(14, Bytes({8})) + El(16, Bytes({3})) + El(15, "202"));
    EXPECT_EQ(2, gConfMembers.Count);
    EXPECT_EQ(kConfSlotInvited, gConfMembers.Status[0]);
    EXPECT_EQ(2, gConfMembers.Index[0]);
    // Code 5 in element 14 removes the member whose index is in element 16; the name is not needed
    // for that. Index 2 goes, index 3 stays.
    Deliver(kExtension, El(14, Bytes({5})) + El(16, Bytes({2})));
    EXPECT_EQ(1, gConfMembers.Count);
    Deliver(kGroupStart, El(8, Bytes({1})));
    // The start result 1 emptied the list although no member event told the remaining member to
    // leave.
    EXPECT_EQ(0, gConfMembers.Count);
    // Without the newer generation the start result is not read.
    Deliver(kExtension, El(14, Bytes({4})) + El(15, "201"));
    gLastP5System = false;
    Deliver(kGroupStart, El(8, Bytes({1})));
    // The same message as above, with the opposite outcome: the member stays because the older
    // generation's start result is ignored.
    EXPECT_EQ(1, gConfMembers.Count);
}

TEST_F(MessageEvents, RepeatedNoticesShareOneBox)
{
    // Pretends that a box with this text is on the screen already. A notice is suppressed by its
    // text, so the "sent" notice stays silent twice while the "failed" one still opens its box.
    windows.openBoxes << T("info_sms_sent_success");
    Deliver(SmsResult(kStation, 0));
    Deliver(SmsResult(kStation, 0));
    EXPECT_TRUE(windows.log.isEmpty()) << "the box of this notice is open still";
    Deliver(SmsResult(kStation, 1));
    EXPECT_EQ(QStringList{"box 2 " + T("info_sms_sent_failed")}, windows.log);
}

TEST_F(MessageEvents, VoiceMailCounterAndTray)
{
    // The tray blinks for voice mail: no SMS puts it back online, no voice
    // mail leaves it blinking.
    windows.trayAnimating = true;
    // Counter 1 is voice mail. A zero here leaves the tray alone, so the blinking goes on.
    UpdateMessageCounter(1, 0, QStringLiteral("2001"));
    EXPECT_TRUE(windows.trayAnimating);
    // Counter 2 is SMS. Its zero ends the blinking and restores the connected icon, even though
    // the voice-mail call just before did not.
    UpdateMessageCounter(2, 0);
    EXPECT_FALSE(windows.trayAnimating);
    EXPECT_EQ(QStringLiteral("tray 0 1 ") + T("tray_connect"), windows.log.last());
    // Not registered: the counters change, the tray does not.
    gRegistered = false;
    windows.log.clear();
    UpdateMessageCounter(3, 123);
    // Exactly one line, so the tray was not touched. It also shows that a count of three digits is
    // passed on uncut.
    EXPECT_EQ(QStringList{"counter 3 123 lit"}, windows.log);
    // Counters are padded to two digits, which is why the table expects "03" and not "3".
    EXPECT_EQ(QStringLiteral("07"), CounterText(7));
}

// The replies that go back: the SMS batch's acknowledgements once its
// last SMS is stored, and the voice-mail backup chain.
class MessageReplies : public MessageEvents {
protected:
    // The base SetUp comes first because it installs the processor and resets the session values.
    // A link that did not come up ends the test here, before its body waits for replies that
    // cannot arrive. The local address is fixed so that the backup request can be checked against
    // it.
    void SetUp() override
    {
        MessageEvents::SetUp();
        ASSERT_TRUE(link.Ok());
        gLocalIp = ParseAddress("127.4.5.6");
    }
    // Waits up to two seconds for n messages, then returns whatever has arrived, which may be
    // fewer or more. Callers have to check the size before they index.
    std::vector<Message> Received(size_t n)
    {
        vtest::WaitUntil([&] { return pbx.ReceivedCount() >= n; }, std::chrono::milliseconds(2000));
        return pbx.Received();
    }
    // Declared before the link, which is built on it; members are destroyed in reverse order, so
    // the link goes first.
    TestPbx pbx;
    reqtest::PbxLink link{pbx};
};

TEST_F(MessageReplies, TheBatchIsAcknowledgedAfterItsLastSms)
{
    gSystemType = 5;
    // Has to be set before the list is requested, as it decides how many entries make up the
    // batch: here the third is the last.
    gNewSmsCount = 3;
    RequestSmsList();
    auto entry = [](int i) {
        return Build(kStation, report::kMessageEntry,
                     El(20, Bytes({i})) + El(21, "m") + El(23, Bcd("201")) + El(22, "01010101"));
    };
    Deliver(entry(1));
    Deliver(entry(2));
    // Two of three entries are in. Acknowledging one by one would show up here as further
    // messages.
    EXPECT_EQ(1u, Received(1).size()) << "only the list request before the last SMS";
    Deliver(entry(3));
    // Four messages: the list request and one acknowledgement for each of the three SMS.
    const std::vector<Message> got = Received(4);
    ASSERT_EQ(4u, got.size());
    EXPECT_EQ(163, got[0].type);
    for (int i = 1; i <= 3; ++i) {
        // The acknowledgements come in the order of arrival, each with its SMS index in element
        // 20.
        EXPECT_EQ(164, got[size_t(i)].type);
        EXPECT_EQ(Bytes({i}), got[size_t(i)].Value(20));
    }
    // An SMS outside a batch is not acknowledged.
    pbx.ClearReceived();
    Deliver(entry(4));
    // The pending count ran 3, 2, 1, 0 during the batch, and this extra entry takes it to -1.
    // Acknowledging is tied to reaching 0, so a count below that sends nothing.
    EXPECT_EQ(-1, gSmsAckPending);
    // Sends an unrelated message as a marker. If it is the next one the PBX receives, no
    // acknowledgement went out before it, and the test need not wait for a timeout to prove an
    // absence.
    SendVideoStop();
    const auto next = pbx.Next(std::chrono::milliseconds(1000));
    ASSERT_TRUE(next);
    EXPECT_EQ(66, next->type);
    // A fixed-line SMS lowers the count only on system type 5.
    gSystemType = 4;
    Deliver(report::kMessageEntry, El(32, Bytes({2})) + El(20, Bytes({1})) + El(35, "031"));
    // Still -1: the fixed-line entry did not lower the count on system type 4.
    EXPECT_EQ(-1, gSmsAckPending);
}

TEST_F(MessageReplies, BackupChainAsksForTheNextRecordUntilNoDevice)
{
    gBackupFtpPort = 6779;
    // The state is the number of the record being backed up, so the first request after a finished
    // record 1 must ask for record 2.
    gBackupState = 1;
    gBackupStation = QStringLiteral("2001");
    Deliver(BackupRecord(kStation, 1, "2001"));
    Deliver(BackupRecord(kStation, 2));
    Deliver(BackupRecord(kStation, 3));
    Deliver(BackupRecord(kStation, 9));
    // A report with a station but no result element; it must not move the chain on.
    Deliver(Build(kStation, report::kBackupRecord, El(12, "2001")));
    const std::vector<Message> got = Received(2);
    // Five reports, two requests: the chain goes on to records 2 and 3 and then stops.
    ASSERT_EQ(2u, got.size());
    for (int i = 0; i < 2; ++i) {
        const BackupRequest r = ParseBackupRequest(got[size_t(i)]);
        EXPECT_EQ(170, got[size_t(i)].type);
        EXPECT_EQ(i + 2, r.record);
        // The second report named no station, yet its request does: the station comes from the
        // stored backup state.
        EXPECT_EQ(QByteArray("2001"), r.station);
        EXPECT_EQ(6779, r.port);
        EXPECT_EQ(ParseAddress("127.4.5.6"), r.address);
    }
    // Equals the last record asked for. This also catches a third step whose request had not yet
    // arrived when the messages were collected.
    EXPECT_EQ(3, gBackupState);
    // The record number is one byte: the chain ends at 255.
    pbx.ClearReceived();
    gBackupState = 255;
    Deliver(BackupRecord(kStation, 1));
    // One more step would wrap the one-byte number to 0, so the state stays at 255 even though the
    // report is of the kind that moved the chain on before.
    EXPECT_EQ(255, gBackupState);
}

} // namespace
