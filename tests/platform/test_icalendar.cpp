// iCalendar items through libical: times in every zone form read as local
// time, all-day dates, recurrences with exceptions and overrides expanded
// over a window, bounded work, refused items, and updates that keep what
// they do not change. The process runs in Europe/Berlin so that clock
// changes show.
#include <gtest/gtest.h>

#include <QStringList>
#include <string>
#include <vector>

#include "platform/ICalendar.h"
#include "platform/test_pim_support.h"

namespace {

// Builds small iCalendar texts, parses them and compares the occurrences, or the bytes written
// back, with expected local times. Event() puts property lines into one VEVENT, Calendar() wraps
// the components, Parsed() reads the text, and Month() with Starts() reduces the result to short
// strings. The write tests go full circle: update an item, serialise it, parse those bytes again
// and list them. Expected times hold only in the process zone, which is set here while globals are
// initialised, before a test runs.
const bool kZoneSet = vtest::UseBerlinTime();

using vplat::IcsItem;
using vplat::IcsOccurrence;

// The text names no zone, so Qt reads it as local time. A text that does not fit the format gives
// an invalid QDateTime, not an error.
QDateTime Local(const char* text)
{
    return QDateTime::fromString(QString::fromLatin1(text), QStringLiteral("yyyy-MM-dd HH:mm"));
}

// The body must end with a line break, because END:VCALENDAR is appended directly to it. It may
// use LF or CRLF.
QByteArray Calendar(const QString& body)
{
    QString s = QStringLiteral("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//test//EN\r\n") + body
        + QStringLiteral("END:VCALENDAR\r\n");
    // The first replacement also hits the LF of an existing CRLF and makes it CR CR LF; the second
    // folds that back. In the other order the doubled CRs would stay.
    s.replace(QStringLiteral("\n"), QStringLiteral("\r\n"))
        .replace(QStringLiteral("\r\r\n"), QStringLiteral("\r\n"));
    return s.toUtf8();
}

// The lines go inside the VEVENT, while extra follows it as a sibling component such as a
// VTIMEZONE or VTODO. Both need a closing line break if not empty. The UID is fixed to u1, so a
// sibling with a UID must use the same one: items with two UIDs are refused.
QByteArray Event(const QString& lines, const QString& extra = QString())
{
    return Calendar(QStringLiteral("BEGIN:VEVENT\nUID:u1\nDTSTAMP:20240101T000000Z\nSUMMARY:Review\n") + lines
                    + QStringLiteral("END:VEVENT\n") + extra);
}

// Uses EXPECT because gtest's ASSERT macros cannot be used in a function that returns a value.
// After a failed parse the caller goes on with the item as it is, so look at the first failure
// reported.
IcsItem Parsed(const QByteArray& text)
{
    IcsItem item;
    QString error;
    EXPECT_TRUE(IcsItem::Parse(text, item, &error)) << error.toStdString() << "\n" << text.toStdString();
    return item;
}

// The window runs from local midnight on the first to local midnight on the first of the next
// month, the end excluded.
std::vector<IcsOccurrence> Month(const IcsItem& item, int year, int month)
{
    const QDateTime from(QDate(year, month, 1), QTime(0, 0));
    return item.Occurrences(from, from.addMonths(1));
}

// Keeps the order of the list, so comparing the result also checks the sorting. The year is
// dropped.
QStringList Starts(const std::vector<IcsOccurrence>& list)
{
    QStringList out;
    for (const IcsOccurrence& o : list)
        out << o.start.toString(QStringLiteral("MM-dd HH:mm"));
    return out;
}

using vtest::TraceLog;

// The name is no IANA zone, so the offset can come only from this definition. At a constant
// +05:30, 12:00 is 06:30 UTC, which is 07:30 in Berlin in January.
const char* kOwnZone = "BEGIN:VTIMEZONE\n"
                       "TZID:My Office\n"
                       "BEGIN:STANDARD\n"
                       "DTSTART:19700101T000000\n"
                       "TZOFFSETFROM:+0530\n"
                       "TZOFFSETTO:+0530\n"
                       "END:STANDARD\n"
                       "END:VTIMEZONE\n";

// Berlin is one hour ahead of UTC in winter and two in summer. So 17:00 in Tokyo is 08:00 UTC and
// 09:00 here, and 08:00 on the US east coast in July is 12:00 UTC and 14:00 here. Zone names that
// cannot be resolved leave the clock time as written.
TEST(ICalendarTimes, EveryZoneFormReadsAsLocalTime)
{
    // Without the zone the expected times below mean nothing, so the test stops here.
    ASSERT_TRUE(kZoneSet);
    struct Case {
        const char* what;
        const char* dtstart;
        const char* extra;
        const char* local;
    } cases[] = {
        {"UTC in winter", "DTSTART:20240110T080000Z", "", "2024-01-10 09:00"},
        {"UTC in summer", "DTSTART:20240710T080000Z", "", "2024-07-10 10:00"},
        {"floating", "DTSTART:20240110T080000", "", "2024-01-10 08:00"},
        {"IANA name without VTIMEZONE", "DTSTART;TZID=America/New_York:20240110T080000", "",
         "2024-01-10 14:00"},
        {"the item's own VTIMEZONE", "DTSTART;TZID=My Office:20240110T120000", kOwnZone, "2024-01-10 07:30"},
        {"libical's prefixed name",
         "DTSTART;TZID=/freeassociation.sourceforge.net/Asia/Tokyo:20240110T170000", "", "2024-01-10 09:00"},
        {"Windows zone name", "DTSTART;TZID=Eastern Standard Time:20240710T080000", "", "2024-07-10 14:00"},
        {"unknown zone counts as floating", "DTSTART;TZID=Nowhere/Else:20240110T080000", "",
         "2024-01-10 08:00"},
        {"a path as zone name opens nothing", "DTSTART;TZID=../../../../etc/passwd:20240110T080000", "",
         "2024-01-10 08:00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const IcsItem item = Parsed(Event(QString::fromLatin1(c.dtstart) + "\nDURATION:PT1H\n", c.extra));
        // The month to list is cut from the expected text: characters 5 and 6 of "2024-07-10
        // 14:00" are "07".
        const auto list = Month(item, 2024, QString::fromLatin1(c.local).mid(5, 2).toInt());
        ASSERT_EQ(list.size(), 1u);
        EXPECT_EQ(list[0].start, Local(c.local));
        EXPECT_EQ(list[0].end, Local(c.local).addSecs(3600));
        EXPECT_FALSE(list[0].allDay);
        // A single event has no recurrence id; instances of a series do, as the recurrence tests
        // check.
        EXPECT_FALSE(list[0].recurrenceId.isValid());
        EXPECT_EQ(list[0].subject, QStringLiteral("Review"));
    }
}

// The end date is exclusive: 5 to 8 January covers three days. Two days from 30 March must end at
// midnight on 1 April although the clock change on the 31st makes them only 47 hours long, so days
// have to be counted on the calendar and not in seconds.
TEST(ICalendarTimes, AllDayDatesStartAtMidnight)
{
    struct Case {
        const char* what;
        const char* lines;
        const char* start;
        const char* end;
    } cases[] = {
        {"one day, no end", "DTSTART;VALUE=DATE:20240105\n", "2024-01-05 00:00", "2024-01-06 00:00"},
        {"three days by DTEND", "DTSTART;VALUE=DATE:20240105\nDTEND;VALUE=DATE:20240108\n",
         "2024-01-05 00:00", "2024-01-08 00:00"},
        {"two days by DURATION", "DTSTART;VALUE=DATE:20240330\nDURATION:P2D\n", "2024-03-30 00:00",
         "2024-04-01 00:00"},
        {"end before start gives no length", "DTSTART;VALUE=DATE:20240105\nDTEND;VALUE=DATE:20240101\n",
         "2024-01-05 00:00", "2024-01-05 00:00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const IcsItem item = Parsed(Event(QString::fromLatin1(c.lines)));
        const QDateTime from = Local("2023-12-01 00:00");
        // Six months from December reach past the latest case, which ends on 1 April.
        const auto list = item.Occurrences(from, from.addMonths(6));
        ASSERT_EQ(list.size(), 1u);
        EXPECT_TRUE(list[0].allDay);
        EXPECT_EQ(list[0].start, Local(c.start));
        EXPECT_EQ(list[0].end, Local(c.end));
    }
}

// The 26 hours cross midnight twice and must not be split into one entry a day.
TEST(ICalendarTimes, SpanOverTwoNightsIsOneOccurrence)
{
    const IcsItem item = Parsed(Event("DTSTART:20240305T230000\nDTEND:20240307T010000\n"));
    const auto list = Month(item, 2024, 3);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].start, Local("2024-03-05 23:00"));
    EXPECT_EQ(list[0].end, Local("2024-03-07 01:00"));
}

// An event is listed if it starts before the window's end and ends after its start. An event
// without length at the window's start is the special case: its end is not after the start, yet it
// is listed.
TEST(ICalendarTimes, WindowTakesWhatOverlapsIt)
{
    const QDateTime from = Local("2024-03-01 00:00"), to = Local("2024-04-01 00:00");
    struct Case {
        const char* what;
        const char* lines;
        bool listed;
    } cases[] = {
        {"ends exactly at the window's start", "DTSTART:20240229T230000\nDTEND:20240301T000000\n", false},
        {"starts before, ends inside", "DTSTART:20240229T230000\nDTEND:20240301T010000\n", true},
        {"starts exactly at the window's start", "DTSTART:20240301T000000\nDTEND:20240301T010000\n", true},
        {"starts exactly at the window's end", "DTSTART:20240401T000000\nDTEND:20240401T010000\n", false},
        {"no length at the window's start", "DTSTART:20240301T000000\n", true},
        {"all day on the last day", "DTSTART;VALUE=DATE:20240331\n", true},
        {"all day on the next month's first", "DTSTART;VALUE=DATE:20240401\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Parsed(Event(QString::fromLatin1(c.lines))).Occurrences(from, to).size(),
                  c.listed ? 1u : 0u);
    }
}

// Some expected lists need a second look. 08:00 UTC is 09:00 in Berlin until 30 March and 10:00
// from the 31st. COUNT=4 gives the 4th, 11th, 18th and 25th before the two exceptions are taken
// out, so two remain. UNTIL includes the instance that falls exactly on it.
TEST(ICalendarRecurrence, RulesExpandOverTheMonth)
{
    struct Case {
        const char* what;
        const char* lines;
        QStringList starts;
    } cases[] = {
        {"weekly on two days",
         "DTSTART:20240102T090000\nDTEND:20240102T100000\nRRULE:FREQ=WEEKLY;BYDAY=TU,TH\n",
         {"03-05 09:00", "03-07 09:00", "03-12 09:00", "03-14 09:00", "03-19 09:00", "03-21 09:00",
          "03-26 09:00", "03-28 09:00"}},
        {"weekly in a zone keeps its wall clock over the clock change",
         "DTSTART;TZID=Europe/Berlin:20240317T090000\nDURATION:PT1H\nRRULE:FREQ=WEEKLY\n",
         {"03-17 09:00", "03-24 09:00", "03-31 09:00"}},
        {"weekly in UTC moves with the clock change",
         "DTSTART:20240317T080000Z\nDURATION:PT1H\nRRULE:FREQ=WEEKLY\n",
         {"03-17 09:00", "03-24 09:00", "03-31 10:00"}},
        {"daily since years ago", "DTSTART:20150301T070000\nDURATION:PT15M\nRRULE:FREQ=DAILY;INTERVAL=10\n",
         QStringList()},
        {"monthly on the 31st skips short months",
         "DTSTART:20240131T120000\nRRULE:FREQ=MONTHLY;BYMONTHDAY=31\n",
         {"03-31 12:00"}},
        {"count used up long ago", "DTSTART:20200301T090000\nRRULE:FREQ=WEEKLY;COUNT=5\n", {}},
        {"until inside the month",
         "DTSTART:20240301T090000\nRRULE:FREQ=WEEKLY;UNTIL=20240315T090000\n",
         {"03-01 09:00", "03-08 09:00", "03-15 09:00"}},
        {"exceptions left out",
         "DTSTART:20240304T090000\nRRULE:FREQ=WEEKLY;COUNT=4\nEXDATE:20240311T090000\nEXDATE:"
         "20240318T090000\n",
         {"03-04 09:00", "03-25 09:00"}},
        {"extra dates added",
         "DTSTART:20240304T090000\nRDATE:20240306T140000,20240320T140000\n",
         {"03-04 09:00", "03-06 14:00", "03-20 14:00"}},
        {"all-day yearly", "DTSTART;VALUE=DATE:20000315\nRRULE:FREQ=YEARLY\n", {"03-15 00:00"}},
    };
    // Not const, because one case gets its expected starts filled in below.
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The case is found by its name. If the name is changed in one place only, its expected
        // list stays empty and the test fails.
        if (QString::fromLatin1(c.what) == QLatin1String("daily since years ago")) {
            // Every tenth day from 2015-03-01 lands on these in March 2024.
            QDate d(2015, 3, 1);
            // Counts in whole days from the series' start: 329 steps of ten days end on 3 March
            // 2024, so the 3rd, 13th and 23rd are expected.
            while (d < QDate(2024, 4, 1)) {
                if (d >= QDate(2024, 3, 1))
                    c.starts << d.toString(QStringLiteral("MM-dd")) + QStringLiteral(" 07:00");
                d = d.addDays(10);
            }
        }
        const IcsItem item = Parsed(Event(QString::fromLatin1(c.lines)));
        // Holds for the case with RDATE as well, which has no RRULE.
        EXPECT_TRUE(item.IsRecurring());
        const auto list = Month(item, 2024, 3);
        EXPECT_EQ(Starts(list), c.starts);
        // An instance that no override moved is identified by its own start.
        for (const IcsOccurrence& o : list)
            EXPECT_EQ(o.recurrenceId, o.start);
    }
}

// The series falls on 4, 11, 18 and 25 March at 09:00. The second VEVENT moves the 11th to the
// 12th, the third cancels the 18th. That third one names its instance as 08:00 UTC while the
// series uses Berlin time, so instances must be matched by the moment and not by the text.
TEST(ICalendarRecurrence, OverridesReplaceTheirInstance)
{
    const QByteArray text = Calendar(QStringLiteral("BEGIN:VEVENT\nUID:s1\nDTSTAMP:20240101T000000Z\n"
                                                    "DTSTART;TZID=Europe/Berlin:20240304T090000\n"
                                                    "DTEND;TZID=Europe/Berlin:20240304T100000\n"
                                                    "RRULE:FREQ=WEEKLY;COUNT=4\nSUMMARY:Standup\nEND:VEVENT\n"
                                                    "BEGIN:VEVENT\nUID:s1\nDTSTAMP:20240101T000000Z\n"
                                                    "RECURRENCE-ID;TZID=Europe/Berlin:20240311T090000\n"
                                                    "DTSTART;TZID=Europe/Berlin:20240312T150000\n"
                                                    "DTEND;TZID=Europe/Berlin:20240312T153000\n"
                                                    "SUMMARY:Standup moved\nEND:VEVENT\n"
                                                    "BEGIN:VEVENT\nUID:s1\nDTSTAMP:20240101T000000Z\n"
                                                    "RECURRENCE-ID:20240318T080000Z\n"
                                                    "DTSTART;TZID=Europe/Berlin:20240318T090000\n"
                                                    "STATUS:CANCELLED\nSUMMARY:Standup\nEND:VEVENT\n"));
    const IcsItem item = Parsed(text);
    const auto list = Month(item, 2024, 3);
    EXPECT_EQ(Starts(list), (QStringList{"03-04 09:00", "03-12 15:00", "03-25 09:00"}));
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[1].subject, QStringLiteral("Standup moved"));
    // The id stays at the original slot, not the new start; Update() takes this value to find the
    // instance again.
    EXPECT_EQ(list[1].recurrenceId, Local("2024-03-11 09:00"));
    EXPECT_EQ(list[1].end, Local("2024-03-12 15:30"));
    // An instance without an override takes its length from the series, here one hour.
    EXPECT_EQ(list[2].end, Local("2024-03-25 10:00"));
}

// One instance a second would make about 2.7 million entries for March. The list must stop at the
// limit exactly and say so in the trace, naming the item by the UID that Event() gives it.
TEST(ICalendarRecurrence, WorkIsBoundedAndTraced)
{
    TraceLog log;
    const IcsItem item = Parsed(Event("DTSTART:20240301T000000\nRRULE:FREQ=SECONDLY\n"));
    const auto list = Month(item, 2024, 3);
    EXPECT_EQ(list.size(), size_t(vplat::kIcsMaxOccurrences));
    EXPECT_TRUE(log.Has("occurrences of u1"));

    // Rules that libical would walk second by second (or day by day to the
    // end of its calendar) for a rare or impossible day: DTSTART stays the
    // one instance.
    for (const char* rule : {"FREQ=MINUTELY;BYMONTH=2;BYMONTHDAY=30", "FREQ=DAILY;BYMONTH=2,4;BYMONTHDAY=31",
                             "FREQ=SECONDLY;BYDAY=MO", "FREQ=HOURLY;BYYEARDAY=100", "FREQ=MINUTELY;BYDAY=2MO",
                             "FREQ=DAILY;BYMONTH=1;BYYEARDAY=200", "FREQ=MONTHLY;BYMONTH=4;BYMONTHDAY=31"}) {
        SCOPED_TRACE(rule);
        const IcsItem rare = Parsed(Event(QStringLiteral("DTSTART:20240301T000000\nRRULE:%1\n").arg(rule)));
        // DTSTART is listed even where it does not fit the rule: 1 March 2024 is a Friday, and one
        // of the rules asks for Mondays.
        EXPECT_EQ(Starts(Month(rare, 2024, 3)), QStringList{"03-01 00:00"});
    }
    EXPECT_TRUE(log.Has("not expanded"));
    // The same parts on a coarse enough rule expand.
    const IcsItem fine = Parsed(Event("DTSTART:20240301T090000\nRRULE:FREQ=HOURLY;INTERVAL=12;BYDAY=FR\n"));
    // Every twelfth hour from 09:00 gives 09:00 and 21:00, and March 2024 has five Fridays, so ten
    // instances.
    EXPECT_EQ(Starts(Month(fine, 2024, 3)).size(), 10);
}

// Starts from one good event and from small texts that each break a rule for what counts as an
// item.
TEST(ICalendarParse, RefusedItems)
{
    TraceLog log;
    const QByteArray ok = Event("DTSTART:20240301T090000\n");
    QByteArray huge = ok;
    // The description alone has as many bytes as the limit, so the whole text is above it. It is a
    // well-formed line placed inside the event, which leaves the size as the reason for refusal.
    huge.insert(ok.indexOf("END:VEVENT"), "DESCRIPTION:" + QByteArray(vplat::kIcsMaxItemBytes, 'x') + "\r\n");
    QByteArray nul = ok;
    // "SUMMARY:" has eight characters, so the NUL lands after the first letter of the value, in
    // the middle of otherwise good text.
    nul.insert(ok.indexOf("SUMMARY:") + 9, '\0');
    struct Case {
        const char* what;
        QByteArray text;
    } cases[] = {
        {"empty", ""},
        {"not iCalendar", "hello world\n"},
        {"a vCard", "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:x\r\nEND:VCARD\r\n"},
        {"two calendars", ok + ok},
        {"two UIDs",
         Calendar("BEGIN:VEVENT\nUID:a\nDTSTART:20240301T090000\nEND:VEVENT\n"
                  "BEGIN:VEVENT\nUID:b\nDTSTART:20240302T090000\nEND:VEVENT\n")},
        {"no UID", Calendar("BEGIN:VEVENT\nDTSTART:20240301T090000\nEND:VEVENT\n")},
        {"a UID that a write would change",
         "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nUID:a\rb\r\nEND:VEVENT\r\n"
         "END:VCALENDAR\r\n"},
        {"no component", Calendar("")},
        {"NUL byte", nul},
        {"too large", huge},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Fresh for each case, so an error text left by an earlier case cannot satisfy the checks.
        IcsItem item;
        QString error;
        EXPECT_FALSE(IcsItem::Parse(c.text, item, &error));
        // A refusal shows in three ways: the return value, an item that stays invalid, and an
        // error text for the caller.
        EXPECT_FALSE(item.IsValid());
        EXPECT_FALSE(error.isEmpty());
    }
    EXPECT_TRUE(log.Has("ICalendar: item refused"));

    // A task is an item, with no appointment in it.
    const IcsItem task = Parsed(Calendar("BEGIN:VTODO\nUID:t\nSUMMARY:Call back\nEND:VTODO\n"));
    // Parsing accepts the task, but Occurrences() lists nothing for it.
    EXPECT_TRUE(Month(task, 2024, 3).empty());
    // An event without DTSTART is no occurrence, and no failure.
    EXPECT_TRUE(Month(Parsed(Event("")), 2024, 3).empty());
}

// The subject holds a semicolon, a comma and a line break, which iCalendar text must escape.
// Reading it back unchanged shows that writing and parsing agree on the escapes.
TEST(ICalendarWrite, NewAppointmentReadsBack)
{
    const QString uid = vplat::NewIcsUid();
    // Braces are part of QUuid's default text form and must not reach the UID.
    EXPECT_FALSE(uid.contains('{'));
    const QByteArray text = vplat::NewAppointmentItem(uid, QStringLiteral("Lunch; with, \"Ann\"\nand Bob"),
                                                      Local("2024-07-10 12:30"), Local("2024-07-10 13:00"));
    // Times are written in UTC: 12:30 in Berlin in July is 10:30 UTC.
    EXPECT_TRUE(text.contains("DTSTART:20240710T103000Z")) << text.toStdString();
    const IcsItem item = Parsed(text);
    EXPECT_EQ(item.Uid(), uid);
    const auto list = Month(item, 2024, 7);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].subject, QStringLiteral("Lunch; with, \"Ann\"\nand Bob"));
    EXPECT_EQ(list[0].start, Local("2024-07-10 12:30"));
    EXPECT_EQ(list[0].end, Local("2024-07-10 13:00"));
}

// The item carries a location, a foreign property with a parameter, an attendee and a second
// component, none of which Update() is given. They must come out as they went in, while the
// sequence number goes up by one.
TEST(ICalendarWrite, UpdateKeepsWhatItDoesNotChange)
{
    IcsItem item
        = Parsed(Event("DTSTART;TZID=America/New_York:20240110T080000\nDURATION:PT1H\n"
                       "LOCATION:Room 2\nX-OTHER-APP;X-P=1:kept\nATTENDEE;CN=Ann:mailto:ann@example.org\n"
                       "SEQUENCE:3\n",
                       "BEGIN:VTODO\nUID:u1\nSUMMARY:related task\nEND:VTODO\n"));
    // An invalid first argument addresses the event itself and not one instance. The new start of
    // 15:00 in Berlin is 09:00 in New York, and it is written in the zone the event already used.
    ASSERT_TRUE(item.Update(QDateTime(), QStringLiteral("Review (moved)"), Local("2024-01-11 15:00"),
                            Local("2024-01-11 16:30")));
    const QByteArray out = item.ToBytes();
    for (const char* kept :
         {"LOCATION:Room 2", "X-OTHER-APP;X-P=1:kept", "ATTENDEE;CN=Ann:mailto:ann@example.org",
          "SUMMARY:related task", "SEQUENCE:4", "DTSTART;TZID=America/New_York:20240111T090000"})
        EXPECT_TRUE(out.contains(kept)) << kept << "\n" << out.toStdString();
    // An event may not have both DURATION and DTEND, so the old one hour has to go when the new
    // end is written; left in place it would contradict the 90 minutes.
    EXPECT_FALSE(out.contains("DURATION"));
    // Lists what was parsed from the written bytes, so the check covers the output and not just
    // the object in memory.
    const auto list = Month(Parsed(out), 2024, 1);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].subject, QStringLiteral("Review (moved)"));
    EXPECT_EQ(list[0].start, Local("2024-01-11 15:00"));
    EXPECT_EQ(list[0].end, Local("2024-01-11 16:30"));
}

// The series runs on Mondays: 4, 11, 18 and 25 March. Changing one instance adds a second VEVENT
// to the item and leaves the rule alone.
TEST(ICalendarWrite, UpdateOfAnInstanceAddsAnOverride)
{
    IcsItem item = Parsed(Event("DTSTART;TZID=Europe/Berlin:20240304T090000\nDURATION:PT1H\n"
                                "RRULE:FREQ=WEEKLY;COUNT=4\n"));
    QString error;
    // 12 March is a Tuesday, so no instance starts then and there is nothing to override.
    EXPECT_FALSE(item.Update(Local("2024-03-12 09:00"), "x", Local("2024-03-12 09:00"),
                             Local("2024-03-12 10:00"), &error))
        << "not an instance of the series";
    // The first argument is the slot the series gives the instance; the new times follow
    // separately.
    ASSERT_TRUE(item.Update(Local("2024-03-11 09:00"), QStringLiteral("Later"), Local("2024-03-11 17:00"),
                            Local("2024-03-11 17:15"), &error))
        << error.toStdString();
    const QByteArray out = item.ToBytes();
    // The id is written in the series' own zone form, as DTSTART is.
    EXPECT_TRUE(out.contains("RECURRENCE-ID;TZID=Europe/Berlin:20240311T090000")) << out.toStdString();
    const IcsItem back = Parsed(out);
    const auto list = Month(back, 2024, 3);
    // Still four entries: the override takes the place of the 09:00 instance on the 11th and does
    // not add to it.
    EXPECT_EQ(Starts(list), (QStringList{"03-04 09:00", "03-11 17:00", "03-18 09:00", "03-25 09:00"}));
    EXPECT_EQ(list[1].subject, QStringLiteral("Later"));
    EXPECT_EQ(list[2].subject, QStringLiteral("Review"));

    // A second change of the same instance edits its override.
    IcsItem again = Parsed(out);
    // Still addressed by the original 09:00, although the instance now starts at 17:00.
    ASSERT_TRUE(again.Update(Local("2024-03-11 09:00"), QStringLiteral("Later still"),
                             Local("2024-03-11 18:00"), Local("2024-03-11 18:15")));
    const QByteArray twice = again.ToBytes();
    // Two overrides for the same slot would leave it open which one counts.
    EXPECT_EQ(twice.count("RECURRENCE-ID"), 1);
    EXPECT_EQ(Starts(Month(Parsed(twice), 2024, 3))[1], QStringLiteral("03-11 18:00"));
}

// Whether the event stays a date depends on the times given: from midnight to midnight keeps
// VALUE=DATE, a time of day turns it into a timed event.
TEST(ICalendarWrite, AllDayStaysAllDay)
{
    IcsItem item = Parsed(Event("DTSTART;VALUE=DATE:20240105\nDTEND;VALUE=DATE:20240106\n"));
    // Ends at midnight on the 10th, which as an exclusive end date covers the 8th and 9th.
    ASSERT_TRUE(item.Update(QDateTime(), QStringLiteral("Holiday"), Local("2024-01-08 00:00"),
                            Local("2024-01-10 00:00")));
    QByteArray out = item.ToBytes();
    EXPECT_TRUE(out.contains("DTSTART;VALUE=DATE:20240108")) << out.toStdString();
    EXPECT_TRUE(out.contains("DTEND;VALUE=DATE:20240110"));
    // Given a time of day it becomes a timed event.
    ASSERT_TRUE(item.Update(QDateTime(), QStringLiteral("Holiday"), Local("2024-01-08 10:00"),
                            Local("2024-01-08 11:00")));
    out = item.ToBytes();
    // Parsed again from the bytes, so a VALUE=DATE left behind on the start would show here as an
    // all-day event.
    const auto list = Month(Parsed(out), 2024, 1);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_FALSE(list[0].allDay);
    EXPECT_EQ(list[0].start, Local("2024-01-08 10:00"));
}

TEST(ICalendarWrite, UpdateRefusesWhatWouldLoseData)
{
    TraceLog log;
    // libical keeps a value it cannot read only as an error note.
    IcsItem item = Parsed(Event("DTSTART:20240301T090000\nDTEND:20240301T100000\nCREATED:yesterday\n"));
    QString error;
    // "yesterday" is no date-time, so writing the item out again could not give that line back.
    // The update is refused instead of dropping it.
    EXPECT_FALSE(item.Update(QDateTime(), "x", Local("2024-03-01 09:00"), Local("2024-03-01 10:00"), &error));
    EXPECT_TRUE(log.Has("update refused"));
    // A second item with nothing unreadable in it, so only the reversed times can be the reason
    // for the refusal.
    IcsItem good = Parsed(Event("DTSTART:20240301T090000\n"));
    EXPECT_FALSE(good.Update(QDateTime(), "x", Local("2024-03-01 10:00"), Local("2024-03-01 09:00"), &error))
        << "end before start";
}

} // namespace
