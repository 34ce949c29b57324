// The call-information message (type 178): the reader over a table of
// messages built by the test PBX's own builders, and the handling through
// the event processor into the call table, the recording number, the
// rooms and the stop of a recording of ours.
#include <gtest/gtest.h>

#include "core/CallTestWindows.h"
#include "core/UnitBtnEvent.h"
#include "core/UnitCallRecord.h"
#include "core/UnitCallTable.h"
#include "core/UnitEventCall.h"
#include "core/UnitEventSession.h"
#include "core/UnitGlobals.h"
#include "core/UnitRegister.h"
#include "pbx/TestPbx.h"

using namespace testpbx;

namespace {

// Builds call-information messages element by element and checks them at two levels. The reader
// tests hand the bytes straight to ReadCallInformation and compare the fields it returns. The
// fixture's tests send the same kind of message through ProcessPbxBytes and look at the effects:
// the call table, the recording number and line, the log records and the recording state. Both
// levels depend on the global system type, which decides whether four bytes before the elements
// are skipped. The fixture sets the other globals before each test and puts them back afterwards.
constexpr uint32_t kStation = 0x105;

QByteArray Text(uint8_t id, const char* text)
{
    // The characters go in unchanged, so the blanks around "  202 " reach the reader, which has to
    // trim them.
    return ElW(id, QByteArray(text));
}

QByteArray CallId(uint32_t id)
{
    return ElW(112, Be32(id));
}

QByteArray Code(uint8_t code)
{
    return ElW(2, Bytes({code}));
}

// The message as the terminal's work copy holds it: header, then the area.
QByteArray Message(const QByteArray& area)
{
    return Build(kStation, 178, area);
}

TCallInformation Read(const QByteArray& area)
{
    // The bytes live only until this function returns, while the callers go on using the result.
    // What the reader returns must therefore not point into the message.
    const QByteArray m = Message(area);
    // The pointer is to the header, but the length is that of the area alone. Passing the size of
    // the whole message would let the reader run past its end.
    return ReadCallInformation(reinterpret_cast<const uint8_t*>(m.constData()), int(area.size()));
}

// Stands before the elements when the system type is 5. Without it the reader would skip the first
// four bytes of the call id element and lose its place, which one row below shows on purpose.
const QByteArray kSkip = Bytes({0xAA, 0xBB, 0xCC, 0xDD});

TEST(CallInformationReader, TableOfMessages)
{
    // The rows fix how the elements combine. Element 114 gives the line with "CO" in front, so "3"
    // becomes "CO3", and a number in element 113 hides it. A number in element 16 leaves the line
    // unless it begins with N or extra digits follow. The extra digits of element 117 go before
    // the dialled number of element 115: "9" and "0123" give "90123" in both the dialled and the
    // extra field.
    struct Case {
        const char* what;
        int systemType;
        QByteArray area;
        bool valid;
        // When false, the fields below are not compared, whatever the row says.
        bool hasCallId;
        uint8_t code;
        const char* number;
        const char* dialled;
        const char* extra;
        const char* line;
        // The element's character as it came, so '1' and not the number 1; 0 when the message has
        // no such element.
        uint8_t direction;
    } cases[] = {
        {"system 5 skips four bytes", 5, kSkip + CallId(7) + Code(32) + Text(113, "201"), true, true, 32,
         "201", "", "", "", 0},
        {"system 1 reads from the first byte", 1, CallId(7) + Code(32) + Text(113, "201"), true, true, 32,
         "201", "", "", "", 0},
        {"system 6 reads from the first byte", 6, CallId(7) + Code(33), true, true, 33, "", "", "", "", 0},
        {"system 5 with the four bytes taken as elements reads nothing sensible", 5,
         CallId(7) + Code(32) + Text(113, "201"), true, false, 0, "", "", "", "", 0},
        {"an area under four bytes is void", 5, Bytes({1, 2, 3}), false, false, 0, "", "", "", "", 0},
        {"a line without a number", 5, kSkip + CallId(7) + Code(45) + Text(114, "3"), true, true, 45, "", "",
         "", "CO3", 0},
        {"a number hides the line", 5, kSkip + CallId(7) + Code(45) + Text(113, "555") + Text(114, "3"), true,
         true, 45, "555", "", "", "", 0},
        {"line 999 names its number in element 9", 5,
         kSkip + CallId(7) + Code(45) + Text(114, "999") + Text(9, "12"), true, true, 45, "", "", "", "CO12",
         0},
        {"line 999 without element 9", 5, kSkip + CallId(7) + Code(45) + Text(114, "999"), true, true, 45, "",
         "", "", "CO999", 0},
        {"element 16 gives the number, the line stays", 5,
         kSkip + CallId(7) + Code(45) + Text(114, "2") + Text(16, "0101"), true, true, 45, "0101", "", "",
         "CO2", 0},
        {"a network number of element 16 drops the line", 5,
         kSkip + CallId(7) + Code(45) + Text(114, "2") + Text(16, "N777"), true, true, 45, "N777", "", "", "",
         0},
        {"extra digits without a dialled number", 5,
         kSkip + CallId(7) + Code(70) + Text(114, "2") + Text(117, "9"), true, true, 70, "", "9", "9", "", 0},
        {"extra digits go in front of the dialled number", 5,
         kSkip + CallId(7) + Code(70) + Text(114, "2") + Text(115, "0123") + Text(117, "9"), true, true, 70,
         "", "90123", "90123", "", 0},
        {"a number with extra digits keeps no line", 5,
         kSkip + CallId(7) + Code(45) + Text(114, "2") + Text(16, "555") + Text(117, "9"), true, true, 45,
         "555", "", "", "", 0},
        {"direction and trimmed texts", 5,
         kSkip + CallId(9) + Code(54) + Text(113, "  202 ") + ElW(118, QByteArray("1")), true, true, 54,
         "202", "", "", "", '1'},
        {"no call id: a room message", 5, kSkip + Code(54) + ElW(254, Bytes({68})) + Text(5, "4001"), true,
         false, 54, "", "", "", "", 0},
        {"no code element", 5, kSkip + CallId(7) + Text(113, "201"), true, true, 0, "201", "", "", "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The reader takes the system type from this global and not from the message, so it must
        // be set before each read.
        gSystemType = uint8_t(c.systemType);
        const TCallInformation r = Read(c.area);
        EXPECT_EQ(c.valid, r.valid);
        EXPECT_EQ(c.hasCallId, r.hasCallId);
        if (!c.hasCallId)
            continue;
        EXPECT_EQ(c.code, r.code);
        EXPECT_EQ(QLatin1String(c.number), r.number);
        EXPECT_EQ(QLatin1String(c.dialled), r.dialled);
        EXPECT_EQ(QLatin1String(c.extra), r.extraDigits);
        EXPECT_EQ(QLatin1String(c.line), r.line);
        EXPECT_EQ(c.direction, r.direction);
    }
    // The global outlives this test, so the last row's value must not depend on who runs next.
    gSystemType = 5;
}

TEST(CallInformationReader, CallIdIsTakenAsStored)
{
    gSystemType = 5;
    // The ids are compared with each other and not with a fixed number, so the test holds for
    // either byte order.
    const TCallInformation a = Read(kSkip + ElW(112, Bytes({1, 2, 3, 4})) + Code(32));
    const TCallInformation b = Read(kSkip + ElW(112, Bytes({1, 2, 3, 4, 5, 6})) + Code(32));
    const TCallInformation c = Read(kSkip + ElW(112, Bytes({1, 2})) + Code(32));
    EXPECT_EQ(a.callId, b.callId) << "cut to four bytes";
    EXPECT_NE(a.callId, c.callId);
    // The call table takes id 0 for no call, so a short id must not end up as 0.
    EXPECT_NE(0u, c.callId);
}

class CallInformation : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The table and the processor reach the windows through these globals, so they must be set
        // before the first message is delivered.
        gPhoneWindowServices = &windows;
        gContactsServices = &rooms;
        InstallEventProcessor();
        // The same station that Message writes into the header.
        gStationId = kStation;
        gSystemType = 5;
        // Differs from the numbers in the messages, because the call table makes no entry for the
        // terminal's own number.
        gMyNumber = QStringLiteral("200");
        calltest::ResetCallTable();
        gRecordCallNumber.clear();
        gRecordCallCoLine.clear();
        gRecording = 0;
    }
    void TearDown() override
    {
        calltest::ResetCallTable();
        // The windows are members of the fixture and are destroyed after this, so a pointer left
        // behind would dangle.
        gPhoneWindowServices = nullptr;
        gContactsServices = nullptr;
        gStationId = pbx::kUnassignedStationId;
        gRecording = 0;
        SetPbxRecording(false, false);
        gMyNumber.clear();
    }
    // Puts sixteen zero bytes before the message and the four skipped bytes before the elements,
    // so that the tests list elements only. This fits system type 5, which SetUp chooses; under a
    // type that skips nothing the elements would be misread.
    void Deliver(const QByteArray& area)
    {
        const QByteArray m = QByteArray(16, '\0') + Message(kSkip + area);
        ProcessPbxBytes(reinterpret_cast<const uint8_t*>(m.constData()), int(m.size()));
    }
    calltest::CallWindows windows;
    calltest::CallRooms rooms;
};

TEST_F(CallInformation, HandlingByClass)
{
    struct Case {
        const char* what;
        // Delivered in this order into an empty table.
        std::vector<QByteArray> messages;
        int calls;                // entries in use afterwards
        const char* connected;    // sConnectedID of entry 0 (when calls > 0)
        // 1 while the call rings and 2 once it is connected; the conference row with code 71
        // starts at 2.
        uint32_t status;          // of entry 0
        // Follows the latest message and not the entry: in the hold row it becomes "777" while the
        // entry keeps "201". It also stays after the call has ended.
        const char* recordNumber; // gRecordCallNumber afterwards
        const char* recordLine;
        int logged;
    } cases[] = {
        {"ring", {CallId(7) + Code(32) + Text(113, "201")}, 1, "201", 1, "201", "", 0},
        {"the dialled number before the number",
         {CallId(7) + Code(69) + Text(113, "201") + Text(115, "9201")},
         1,
         "9201",
         1,
         "9201",
         "",
         0},
        {"conference of an outside line rings with the dialled number",
         {CallId(7) + Code(71) + Text(114, "1") + Text(115, "0123")},
         1,
         "0123",
         2,
         "0123",
         "CO1",
         0},
        {"connect",
         {CallId(7) + Code(32) + Text(113, "201"), CallId(7) + Code(54) + Text(113, "201")},
         1,
         "201",
         2,
         "201",
         "",
         0},
        {"paging is no call",
         {CallId(7) + Code(54) + Text(113, "201") + ElW(254, Bytes({44}))},
         0,
         "",
         0,
         "",
         "",
         0},
        {"hold changes no entry but the recording number",
         {CallId(7) + Code(32) + Text(113, "201"), CallId(7) + Code(37) + Text(113, "777")},
         1,
         "201",
         1,
         "777",
         "",
         0},
        {"end",
         {CallId(7) + Code(32) + Text(113, "201"), CallId(7) + Code(33) + Text(113, "201")},
         0,
         "",
         0,
         "201",
         "",
         1},
        {"outside end",
         {CallId(7) + Code(45) + Text(114, "4"), CallId(7) + Code(46) + Text(114, "4")},
         0,
         "",
         0,
         "",
         "CO4",
         1},
        {"conference drop",
         {CallId(7) + Code(43) + Text(113, "201"), CallId(7) + Code(44) + Text(113, "201")},
         0,
         "",
         0,
         "201",
         "",
         1},
        {"no code: nothing but the trace", {CallId(7) + Text(113, "201")}, 0, "", 0, "", "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The rows share call id 7, so an entry left by one row would be taken for the call of the
        // next.
        calltest::ResetCallTable();
        windows.log.clear();
        gRecordCallNumber.clear();
        gRecordCallCoLine.clear();
        for (const QByteArray& m : c.messages)
            Deliver(m);
        EXPECT_EQ(c.calls, CountActiveCalls());
        // With no call in use, entry 0 is not compared, because a freed entry can keep old values.
        if (c.calls > 0) {
            EXPECT_EQ(QLatin1String(c.connected), gCallInfos[0].sConnectedID);
            EXPECT_EQ(c.status, gCallInfos[0].Status);
        }
        EXPECT_EQ(QLatin1String(c.recordNumber), gRecordCallNumber);
        EXPECT_EQ(QLatin1String(c.recordLine), gRecordCallCoLine);
        EXPECT_EQ(size_t(c.logged), windows.log.size());
    }
}

TEST_F(CallInformation, RoomStartAndEnd)
{
    // A room message has no call id; the room comes in element 5. The blanks around 4001 must be
    // gone in the recording number.
    Deliver(Code(54) + ElW(254, Bytes({68})) + Text(5, " 4001 "));
    EXPECT_EQ(QStringLiteral("4001"), gRecordCallNumber);
    // A start without a room number, then an end and the ring code for another room: none of them
    // may make a member line or a call.
    Deliver(Code(54) + ElW(254, Bytes({68})));
    Deliver(Code(33) + ElW(254, Bytes({68})) + Text(5, "4001"));
    Deliver(Code(32) + ElW(254, Bytes({68})) + Text(5, "4002"));
    // The room's start and end markers are the display's own: no member
    // line comes of them.
    EXPECT_TRUE(rooms.rooms.empty());
    EXPECT_EQ(0, CountActiveCalls());
}

TEST_F(CallInformation, TheEndOfACallStopsOurRecordingButNotThePbxs)
{
    // Neither SetUp nor TearDown touches this global, so the test itself sets it back to 0 at its
    // end.
    gVoiceChannels = 1;
    Deliver(CallId(7) + Code(32) + Text(113, "201"));
    gRecording = 1;
    SetPbxRecording(true, true);
    Deliver(CallId(7) + Code(33) + Text(113, "201"));
    EXPECT_EQ(1, gRecording) << "the PBX ends its own recording";
    // gRecording is still 1 here and only the mark of the PBX's recording is taken away, so the
    // next call's end is the one that has to stop it.
    SetPbxRecording(false, true);
    // A new id and number, since call 7 has already ended and a second end of it would prove
    // nothing.
    Deliver(CallId(8) + Code(32) + Text(113, "202"));
    Deliver(CallId(8) + Code(33) + Text(113, "202"));
    EXPECT_EQ(0, gRecording);
    // Must stop the test on failure, because back() on an empty vector is undefined.
    ASSERT_FALSE(windows.recordingShown.empty());
    EXPECT_FALSE(windows.recordingShown.back());
    gVoiceChannels = 0;
}

} // namespace
