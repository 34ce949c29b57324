// The call table's rules over scripts of call events: what each finished
// call logs (number, letters, duration, line), the merges by number, the
// full table, the calls of id 0, the flush of log-out and restart; and
// the two code tables.
#include <gtest/gtest.h>

#include <QRegularExpression>
#include <functional>

#include "core/CallTestWindows.h"
#include "core/UnitCallTable.h"
#include "core/UnitEventSession.h"
#include "core/UnitLamp.h"
#include "core/UnitRegister.h"
#include "platform/Clock.h"

using calltest::LogRecord;

namespace {

// Drives the call table directly through its ring, connect, disconnect, conference drop and flush
// functions and checks what it shows, logs and keeps. Time comes from a manual clock, so durations
// are exact and tests need no waiting. The scripts are lists of small functions run in order on
// that clock; other tests make the calls themselves to look at single entries between the steps.
// The table, the clock pointer, the window pointer and the seized-line flag are globals, so the
// fixture sets them for each test. The last two tests need no fixture and check the code tables
// and the duration text.
class CallTable : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Must come before the first call, since an entry's start is read from this clock and a
        // duration is the difference between two readings.
        vplat::SetDefaultClock(&clock);
        gPhoneWindowServices = &windows;
        calltest::ResetCallTable();
        gMyNumber = QStringLiteral("200");
        gSystemType = 5;
        gCoLineSeized = false;
    }
    void TearDown() override
    {
        calltest::ResetCallTable();
        gPhoneWindowServices = nullptr;
        // The clock is a member of the fixture, so the global must let go of it before the fixture
        // is destroyed.
        vplat::SetDefaultClock(nullptr);
        gMyNumber.clear();
    }
    // Log records without their keys (checked apart).
    std::vector<LogRecord> Logged() const
    {
        // Works on a copy, so the keys in windows.log stay there for a test that compares them.
        std::vector<LogRecord> out = windows.log;
        for (LogRecord& r : out)
            r.key.clear();
        return out;
    }
    vplat::ManualClock clock{1'000'000};
    calltest::CallWindows windows;
};

// One step of a script.
using Step = std::function<void(vplat::ManualClock&)>;
Step Ring(uint32_t id, uint8_t code, const char* number, const char* line = "")
{
    // Copies the pointers and not the characters, so the texts must outlive the script; string
    // literals do.
    return [=](vplat::ManualClock&) { RegisterCallRing(id, code, number, line); };
}
// The direction is '1' for a call that came in and '0' for one that went out. It decides the
// logged letter when no ring came first: code 54 gives A or D, code 55 gives N or X.
Step Connect(uint32_t id, uint8_t code, const char* number, const char* line = "", char direction = '1')
{
    return [=](vplat::ManualClock&) { RegisterCallConnect(id, code, number, line, uint8_t(direction)); };
}
Step End(uint32_t id, const char* number, const char* dialled = "", const char* extra = "",
         const char* line = "")
{
    // The disconnect already logs the call and frees its entry. The clearing after it finds
    // nothing left and must not add a second record.
    return [=](vplat::ManualClock&) {
        RegisterCallDisconnect(id, number, dialled, extra, line);
        ClearCallEntry(id);
    };
}
Step Drop(uint32_t id)
{
    // Passes no number, so the one in the record has to come from the entry.
    return [=](vplat::ManualClock&) { RegisterConfDrop(id, QString()); };
}
Step Wait(int seconds)
{
    // The long long factor keeps the product from overflowing an int.
    return [=](vplat::ManualClock& c) { c.AdvanceMs(seconds * 1000LL); };
}
Step SeizeLine()
{
    return [](vplat::ManualClock&) { gCoLineSeized = true; };
}

TEST_F(CallTable, ScriptsOfCallEvents)
{
    // Longer than a record may hold: the log keeps the first 25 digits, ending in "12345".
    const QString digits30 = QStringLiteral("123456789012345678901234567890");
    // A record's type is the letter of the call followed by 1 if it was answered and 2 if not. The
    // duration runs from the ring and not from the connect: 5 seconds of ringing and 65 of talk
    // make 70, logged as "000110". When a second id takes over a ringing call, the first start
    // still counts, so 2 and 4 seconds give "000006".
    struct Case {
        const char* what;
        std::vector<Step> steps;
        std::vector<LogRecord> logged; // keys left out
        // Entries still in use at the end; 1 in the merge row, where two ids with one number share
        // an entry.
        int activeAfter;
    } cases[] = {
        {"outside call in, answered",
         {Ring(7, 45, "555", "CO3"), Wait(5), Connect(7, 55, "555"), Wait(65), End(7, "555")},
         {{"", "555", "N1", "000110", "CO3"}},
         0},
        {"outside call in, not answered",
         {Ring(7, 45, "555", "CO3"), Wait(3), End(7, "555")},
         {{"", "555", "N2", "000003", "CO3"}},
         0},
        {"the second ring back of a ringing call is ignored",
         {Ring(9, 69, "201"), Ring(9, 72, "201"), End(9, "201")},
         {{"", "201", "D2", "000000", ""}},
         0},
        {"a network number loses its N and its line",
         {Ring(4, 45, "N123", "CO1"), End(4, "123")},
         {{"", "123", "N2", "000000", ""}},
         0},
        {"a second id with the same number takes the first entry",
         {Ring(7, 32, "555"), Ring(8, 32, "555")},
         {},
         1},
        {"the call that took over ends under the new id with its record, once",
         {Ring(7, 32, "555"), Wait(2), Ring(8, 32, "555"), Connect(8, 54, "555"), Wait(4), End(8, "555"),
          End(7, "555")},
         {{"", "555", "A1", "000006", ""}},
         0},
        {"extra digits make an outside call in an internal one",
         {Ring(3, 45, "555", "CO2"), End(3, "555", "", "2001")},
         {{"", "2001", "A2", "000000", "CO2"}},
         0},
        {"a dialled number is what is logged",
         {Ring(3, 70, "", "CO4"), End(3, "", "0123456")},
         {{"", "0123456", "X2", "000000", "CO4"}},
         0},
        {"a line seized and never reported logs a call out",
         {SeizeLine(), End(5, "", "0987", "", "CO2")},
         {{"", "0987", "X2", "000000", "CO2"}},
         0},
        {"without a seized line such an end logs nothing", {End(5, "", "0987", "", "CO2")}, {}, 0},
        {"a long number is logged with its first 25 digits",
         {Ring(6, 32, "123456789012345678901234567890"), End(6, "123456789012345678901234567890")},
         {{"", digits30.left(25), "A2", "000000", ""}},
         0},
        {"the own number never makes an entry", {Ring(2, 32, "200"), Connect(2, 54, "200")}, {}, 0},
        {"a connect without a ring: incoming internal",
         {Connect(11, 54, "201", "", '1'), End(11, "201")},
         {{"", "201", "A1", "000000", ""}},
         0},
        {"a connect without a ring: outgoing internal",
         {Connect(11, 54, "201", "", '0'), End(11, "201")},
         {{"", "201", "D1", "000000", ""}},
         0},
        {"a connect without a ring: incoming outside",
         {Connect(11, 55, "555", "CO1", '1'), End(11, "555")},
         {{"", "555", "N1", "000000", "CO1"}},
         0},
        {"a connect without a ring: outgoing outside",
         {Connect(11, 55, "555", "CO1", '0'), End(11, "555")},
         {{"", "555", "X1", "000000", "CO1"}},
         0},
        {"a conference report starts answered",
         {Ring(12, 43, "202"), Drop(12)},
         {{"", "202", "L1", "000000", ""}},
         0},
        {"id 0 is no call", {Ring(0, 32, "201"), Connect(0, 54, "201"), Drop(0), End(0, "201")}, {}, 0},
        {"a line without a number is the number",
         {Ring(13, 45, "", "CO7"), End(13, "")},
         {{"", "CO7", "N2", "000000", "CO7"}},
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The seized-line flag is not reset between rows. The row without a seized line comes
        // straight after the one that seizes it and passes only if that end used the flag up, so
        // the order of these two matters. The clock also runs on, which does no harm because only
        // differences are logged.
        calltest::ResetCallTable();
        windows.log.clear();
        for (const Step& s : c.steps)
            s(clock);
        EXPECT_EQ(c.logged, Logged());
        EXPECT_EQ(c.activeAfter, CountActiveCalls());
    }
}

TEST_F(CallTable, TheRecordKeyIsTheCallsCreationTime)
{
    RegisterCallRing(7, 45, "555", "CO3");
    ASSERT_EQ(1u, windows.shown.size());
    // Taken from the first showing, because by the time the record is written the entry has been
    // freed.
    const QString key = windows.shown[0].sStartTime;
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{14}$")).match(key).hasMatch()) << key.toStdString();
    EXPECT_EQ(1, windows.shown[0].Status);
    clock.AdvanceMs(3000);
    RegisterCallConnect(7, 55, "555", "", '1');
    EXPECT_EQ(2, windows.shown.back().Status);
    RegisterCallDisconnect(7, "555", "", "", "");
    ASSERT_EQ(1u, windows.log.size());
    EXPECT_EQ(key, windows.log[0].key);
    // The end is shown after the entry was freed, with its last state.
    EXPECT_EQ(3, windows.shown.back().Status);
    EXPECT_EQ(QStringLiteral("555"), windows.shown.back().sConnectedID);
    // Id 0 marks the entry as free, although the windows were shown the ended call with its
    // number; they hold a copy.
    EXPECT_EQ(0u, gCallInfos[0].dwCallID);
}

TEST_F(CallTable, AFullTableLogsTheEntryItReuses)
{
    // Ids start at 1 because 0 is no call. The numbers all differ, since rings with the same
    // number would merge into one entry and never fill the table.
    for (uint32_t id = 1; id <= kCallInfoCount; ++id)
        RegisterCallRing(id, 32, QString::number(300 + id), "");
    EXPECT_EQ(kCallInfoCount, CountActiveCalls());
    EXPECT_TRUE(windows.log.empty());
    // A new connect finds no room and is not taken.
    RegisterCallConnect(100, 54, "999", "", '1');
    EXPECT_EQ(kCallInfoCount, CountActiveCalls());
    // A new ring takes entry 0, and the call that was there is logged.
    RegisterCallRing(101, 32, "777", "");
    ASSERT_EQ(1u, windows.log.size());
    // Entry 0 held id 1, whose number is 300 + 1. It was never answered, hence the 2 in its type.
    EXPECT_EQ(QStringLiteral("301"), windows.log[0].number);
    EXPECT_EQ(QStringLiteral("A2"), windows.log[0].type);
    EXPECT_EQ(101u, gCallInfos[0].dwCallID);
    EXPECT_EQ(QStringLiteral("777"), gCallInfos[0].sConnectedID);
    // A mark left from the old call would make the new one count as answered when it is logged.
    EXPECT_EQ(0u, gCallInfos[0].dwConnect) << "the new call starts unanswered";
    EXPECT_EQ(kCallInfoCount, CountActiveCalls());
}

TEST_F(CallTable, NoFreeEntryIsTouchedForCallIdZero)
{
    RegisterCallRing(5, 32, "201", "");
    RegisterCallDisconnect(5, "201", "", "", "");
    ClearCallEntry(5);
    // The freed entry now has id 0 itself, so a plain search for id 0 would find it and treat it
    // as a call.
    const QString keptKey = gCallInfos[0].sStartTime;
    // With an empty start the comparison below would hold even if the entry had been wiped.
    ASSERT_FALSE(keptKey.isEmpty());
    // Drops the showings of the real call, so that whatever appears from here on comes from the
    // two calls with id 0.
    windows.shown.clear();
    ClearCallEntry(0);
    RegisterConfDrop(0, "201");
    EXPECT_EQ(keptKey, gCallInfos[0].sStartTime) << "a freed entry keeps its start";
    EXPECT_TRUE(windows.shown.empty());
    // The one record is that of call 5.
    EXPECT_EQ(1u, windows.log.size());
}

TEST_F(CallTable, FlushLogsEveryCallAndEmptiesTheTable)
{
    RegisterCallRing(1, 32, "201", "");
    RegisterCallConnect(2, 55, "555", "CO1", '1');
    // 61 seconds give "000101" for both calls. The first only rang and is logged as A2; the second
    // was connected without a ring, as incoming, and is logged as N1.
    clock.AdvanceMs(61'000);
    Com_opCallClearInitAll();
    EXPECT_EQ(0, CountActiveCalls());
    const std::vector<LogRecord> expected
        = {{"", "201", "A2", "000101", ""}, {"", "555", "N1", "000101", "CO1"}};
    EXPECT_EQ(expected, Logged());
    Com_opCallClearInitAll();
    EXPECT_EQ(2u, windows.log.size()) << "nothing twice";
}

TEST_F(CallTable, ConnectOnSystemTypeFiveKeepsTheFirstNumber)
{
    // Without a number the entry takes the line in its place, which is why "CO2" is the connected
    // number.
    RegisterCallRing(1, 70, "", "CO2");
    RegisterCallConnect(1, 55, "0123", "", '0');
    EXPECT_EQ(QStringLiteral("CO2"), gCallInfos[0].sConnectedID);
    // The same connect is repeated on the same entry, so the system type alone makes the
    // difference. SetUp puts 5 back for the next test of the fixture.
    gSystemType = 7;
    RegisterCallConnect(1, 55, "0123", "", '0');
    EXPECT_EQ(QStringLiteral("0123"), gCallInfos[0].sConnectedID);
}

// Letter and name are looked up apart from each other. Code 88 has the letter X but the name NONE,
// while 76 has a name but only the letter Z, which is also what unlisted codes such as 0 and 31
// give.
TEST(CallCodes, LettersAndNames)
{
    const struct {
        int code;
        const char* letter;
        const char* name;
    } cases[] = {
        {32, "A", "CTIMSG_ICM_RING"},
        {33, "B", "CTIMSG_ICM_DISCONNECTED"},
        {35, "Z", "CTIMSG_CALL_BACK_RING"},
        {45, "N", "CTIMSG_CO_RING"},
        {48, "Z", "CTIMSG_CO_HOLD_RECALL"},
        {51, "Q", "CTIMSG_XFERED_CO"},
        {53, "Z", "CTIMSG_ASC_CHANGED"},
        {54, "S", "CTIMSG_ICM_CONNECTED"},
        {68, "V", "CTIMSG_WAKEUP_RING"},
        {69, "D", "CTIMSG_ICM_RING_BACK"},
        {70, "X", "CTIMSG_CO_RING_BACK"},
        {71, "L", "CTIMSG_ON_CO_CONF"},
        {72, "D", "CTIMSG_ICM_RING_BACK"},
        {76, "Z", "CTIMSG_NET_RINGSTART_ACK"},
        {88, "X", "NONE"},
        {120, "Y", "NONE"},
        {100, "Z", "NONE"},
        {31, "Z", "NONE"},
        {77, "Z", "NONE"},
        {0, "Z", "NONE"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(QLatin1String(c.letter), CallTypeLetter(c.code)) << c.code;
        EXPECT_EQ(QLatin1String(c.name), CtiMessageName(c.code)) << c.code;
    }
}

TEST(CallCodes, DurationIsHoursMinutesSeconds)
{
    vplat::ManualClock clock{5'000'000};
    vplat::SetDefaultClock(&clock);
    CallInfo c;
    c.startUs = clock.NowUs();
    // 7384 seconds, which must come out as two hours, three minutes and four seconds.
    clock.AdvanceMs((2 * 3600 + 3 * 60 + 4) * 1000LL);
    EXPECT_EQ(QStringLiteral("020304"), CallDurationText(c));
    // One microsecond ahead of the clock: the negative difference must give zeros and not wrap to
    // a huge time.
    c.startUs = clock.NowUs() + 1;
    EXPECT_EQ(QStringLiteral("000000"), CallDurationText(c)) << "a start after now";
    // The clock is a local variable. The checks above do not end the test when they fail, so this
    // line is reached in that case too and no pointer to the clock remains.
    vplat::SetDefaultClock(nullptr);
}

} // namespace
