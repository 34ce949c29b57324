// The main window's calendar over the calendar folder: events written by
// icalendar (a zone of their own, all-day, a weekly series, a span over
// three days, the month's strict edges) in the day cells and the ticker,
// the day pop-up and the appointment window writing the item, a new
// appointment's times, the reload after changes, the load that never
// re-enters, and Outlook use switched off.
#include "contacts/PimFixture.h"
#include "core/UnitGlobals.h"
#include "core/UnitLanguage.h"
#include "phone/UnitAppointment.h"
#include "phone/UnitDialbeamMain.h"
#include "phone/UnitSchduleSelection.h"
#include "phone/UnitScrollingText.h"
#include "platform/PythonPeer.h"
#include "ui/SkinProbe.h"

#include <QCoreApplication>
#include <QDateTimeEdit>
#include <QDeadlineTimer>
#include <QLineEdit>
#include <QListWidget>
#include <QStackedWidget>
#include <QTimeZone>

using namespace ctest;

namespace {

// The message box runs a load of its own once, as a modal loop could.
class ReloadingPhone : public RecordingPhone {
public:
    int ExecuteMessageDlg(const QString& caption, const QString& text, int action, bool modal, int buttons,
                          int kind) override
    {
        // The flag is dropped before the inner load starts. That load may show a box too, and with
        // the flag still set it would call itself again without end.
        if (reenter && FormDialbeamMain) {
            reenter = false;
            FormDialbeamMain->LoadOutlookSchedule(gTodayYear, gTodayMonth);
        }
        // The box is recorded after the inner load has returned, so a box shown by that load would
        // be counted as well.
        return RecordingPhone::ExecuteMessageDlg(caption, text, action, modal, buttons, kind);
    }
    bool reenter = false;
};

class PimCalendar : public PimTest {
protected:
    // PimTest goes first, since it prepares the folder the calendars lie in. Use of Outlook is
    // then switched on in both the stored setting and the global before the main window is
    // created.
    void SetUp() override
    {
        PimTest::SetUp();
        WriteSetting(QStringLiteral("USEOUTLOOK"), QStringLiteral("TRUE"));
        gUseOutlook = 1;
        main = std::make_unique<TFormDialbeamMain>();
        main->show();
        main->ShowAfterLoginLayout();
        CreateFormSchduleSelection();
        // The month under test is the program's own idea of today, so the cells of the main window
        // and the events written by the tests agree.
        year = gTodayYear;
        month = gTodayMonth;
        first = QDate(year, month, 1);
    }
    void TearDown() override
    {
        // Both windows go before the main window they work with. Deleting a null pointer does
        // nothing, so a test that opened no appointment needs no special case.
        delete FormAppointment;
        delete FormSchduleSelection;
        main.reset();
        gUseOutlook = 0;
        PimTest::TearDown();
    }
    // Events by icalendar into the default calendar: one file per entry of
    // events (uid, python statements adding to the event e).
    void WriteEvents(const std::vector<std::pair<const char*, QString>>& events)
    {
        ASSERT_TRUE(vtest::HavePythonModules({"icalendar"})) << "python3-icalendar is missing";
        // The script is put together from a common head and one block per event. The bodies may
        // use day(n, h, m, tz), which counts from the first of the month: day(0) is the last day
        // of the month before, and one past the last day is the first of the next.
        QString script = "import sys, os, datetime, pytz\nfrom icalendar import Calendar, Event\n"
                         "d = sys.argv[1]\n";
        script += QString("Y, M = %1, %2\n").arg(year).arg(month);
        // pytz zones, which icalendar writes by their IANA names.
        script += "def day(n, h=0, m=0, tz=None):\n"
                  "    t = datetime.datetime(Y, M, 1, h, m) + datetime.timedelta(days=n - 1)\n"
                  "    return tz.localize(t) if tz else t\n";
        for (const auto& [uid, body] : events) {
            script
                += QString(
                       "c = Calendar(); c.add('prodid', '-//test//'); c.add('version', '2.0')\n"
                       "e = Event(); e.add('uid', '%1'); e.add('dtstamp', datetime.datetime(2026, 1, 1))\n")
                       .arg(uid);
            // The body is appended as it is and not passed through arg(), so a percent sign
            // followed by a digit in it would not be replaced.
            script += body + "\n";
            // The file is named after the uid, which is how tests find an event's file again, such
            // as m.ics.
            script
                += QString("c.add_component(e)\nopen(os.path.join(d, '%1.ics'), 'wb').write(c.to_ical())\n")
                       .arg(uid);
        }
        const vtest::PythonResult r = vtest::RunPython(script, {calendars + "/default"});
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    }
    TCalLabel* Cell(int day) const
    {
        // Cells carry their day of the month in the Tag property. A day that has no cell gives
        // null.
        for (TCalLabel* c : main->CalendarCells)
            if (c->property("Tag").toInt() == day)
                return c;
        return nullptr;
    }
    // A day without a cell counts as a day without entries.
    QStringList Lines(int day) const { return Cell(day) ? Cell(day)->Entries : QStringList(); }
    static QString Line(const QDateTime& s, const QDateTime& e, const QString& subject)
    {
        // For an event from day 5 at 23:00 to day 7 at 01:00 this gives "[05] 23:00 ~ [07] 01:00
        // -> Trip". The times are printed as they are, so callers convert them to local time
        // first.
        return s.toString("[dd] hh:mm") + " ~ " + e.toString("[dd] hh:mm") + " -> " + subject;
    }
    QDateTime At(int day, int h, int m = 0) const { return QDateTime(first.addDays(day - 1), QTime(h, m)); }
    void Load() { main->LoadOutlookSchedule(year, month); }
    // The loop runs events until the condition holds or the time is up, and the last call catches
    // a change from the final round. With a condition that stays false it simply lets the program
    // run for that long.
    static bool Pump(const std::function<bool()>& until, int ms)
    {
        QDeadlineTimer t(ms);
        while (!t.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            if (until())
                return true;
        }
        return until();
    }

    std::unique_ptr<TFormDialbeamMain> main;
    int year = 0;
    int month = 0;
    QDate first;
};

} // namespace

TEST_F(PimCalendar, TheMonthsEventsFillTheirDayCells)
{
    const int last = first.daysInMonth();
    WriteEvents({
        {"zone",
         "e.add('summary', 'Call NY'); e.add('dtstart', day(3, 10, tz=pytz.timezone('America/New_York'))); "
         "e.add('dtend', day(3, 11, tz=pytz.timezone('America/New_York')))"},
        {"allday",
         "e.add('summary', 'Holiday'); e.add('dtstart', day(10).date()); "
         "e.add('dtend', day(11).date())"},
        {"weekly",
         "e.add('summary', 'Review'); e.add('dtstart', day(1, 9)); e.add('dtend', day(1, 9, 30)); "
         "e.add('rrule', {'freq': 'weekly', 'count': 6})"},
        {"span", "e.add('summary', 'Trip'); e.add('dtstart', day(5, 23)); e.add('dtend', day(7, 1))"},
        {"edge1", "e.add('summary', 'At the edge'); e.add('dtstart', day(1)); e.add('dtend', day(1, 1))"},
        {"edge2",
         QString("e.add('summary', 'Last day'); e.add('dtstart', day(%1).date()); "
                 "e.add('dtend', day(%2).date())")
             .arg(last)
             .arg(last + 1)},
        {"before", "e.add('summary', 'Earlier'); e.add('dtstart', day(0, 9)); e.add('dtend', day(0, 10))"},
    });
    Load();
    const QTimeZone ny("America/New_York");
    // The local day can differ from the New York one. 10:00 there in winter is 15:00 UTC, which in
    // a zone nine hours ahead is midnight of day 4, so the cell is chosen by the converted start.
    const QDateTime nyStart = QDateTime(first.addDays(2), QTime(10, 0), ny).toLocalTime();
    const QDateTime nyEnd = QDateTime(first.addDays(2), QTime(11, 0), ny).toLocalTime();
    EXPECT_TRUE(Lines(nyStart.date().day()).contains(Line(nyStart, nyEnd, "Call NY")))
        << Lines(nyStart.date().day()).join("|").toStdString();
    // The end of an all-day event is exclusive: it runs from 00:00 of day 10 to 00:00 of day 11.
    // The line names day 11, but the event must not appear in that cell.
    EXPECT_EQ(Lines(10).filter("Holiday"), QStringList{Line(At(10, 0), At(11, 0), "Holiday")});
    EXPECT_TRUE(Lines(11).filter("Holiday").isEmpty()) << "an all-day event is one day";
    for (int d = 1; d <= last; ++d) {
        // Six weekly events starting on day 1 fall on days 1, 8, 15, 22, 29 and 36. The last lies
        // beyond the longest month, so four or five of them show, depending on the month.
        const bool review = (d - 1) % 7 == 0 && d <= 36;
        EXPECT_EQ(Lines(d).filter("Review").size(), review ? 1 : 0) << d;
    }
    const QString trip = Line(At(5, 23), At(7, 1), "Trip");
    // The same full line stands in all three cells, including day 6, where the trip neither starts
    // nor ends.
    for (int d : {5, 6, 7}) {
        EXPECT_TRUE(Lines(d).contains(trip)) << d;
        EXPECT_TRUE(Cell(d)->font().bold()) << d;
    }
    EXPECT_TRUE(Lines(8).filter("Trip").isEmpty());
    // Both edges of the month are strict. "At the edge" starts exactly at 00:00 of day 1 and "Last
    // day" ends exactly at 00:00 of the next month, so both are left out; the review at 09:00 on
    // day 1 is inside and was found above.
    for (int d = 1; d <= last; ++d) {
        EXPECT_TRUE(Lines(d).filter("At the edge").isEmpty());
        EXPECT_TRUE(Lines(d).filter("Last day").isEmpty());
        EXPECT_TRUE(Lines(d).filter("Earlier").isEmpty());
    }
    // No event touches day 2, so its cell stays in the normal weight.
    EXPECT_FALSE(Cell(2)->font().bold());
    // The test wrote no default calendar itself; by now the program has stored the id of this
    // folder.
    EXPECT_EQ(ReadSetting("DEFAULT_SCHMFID"), Id(calendars + "/default"));
    // This brings up the calendar for the picture. The image is saved to be looked at and is not
    // compared.
    main->ImageBtnCalMouseDown();
    QCoreApplication::processEvents();
    // The calendar on the LCD panel it stands on, enlarged.
    QWidget* lcd = main->cxPageControlCalTime->parentWidget();
    const QImage panel = lcd->grab().toImage();
    skinprobe::SaveRender(panel.scaled(panel.size() * 2), "pim_calendar_cells.png");

    // The hint lists the day's lines, sorted.
    FormSchduleSelection->ShowToolTip(Cell(5));
    EXPECT_EQ(Cell(5)->toolTip(), Cell(5)->Entries.join('\n'));
    QStringList sorted = Cell(5)->Entries;
    sorted.sort();
    EXPECT_EQ(Cell(5)->Entries, sorted);
}

TEST_F(PimCalendar, TheTickerShowsTodaysAppointments)
{
    const int today = QDate::currentDate().day();
    // The first load finds no events, and the ticker then shows a text of its own instead of
    // staying empty.
    Load();
    EXPECT_EQ(main->scrollSchedule->Text(), GetText("sch_no_schedule_today"));
    // The later event is written first, and the ticker must still begin with 07:00. The blank and
    // the tab around "Standup" must be trimmed, or they would break the even spacing.
    WriteEvents({{"b",
                  QString("e.add('summary', ' Standup\\t'); e.add('dtstart', day(%1, 8)); "
                          "e.add('dtend', day(%1, 8, 15))")
                      .arg(today)},
                 {"a",
                  QString("e.add('summary', 'Early'); e.add('dtstart', day(%1, 7)); "
                          "e.add('dtend', day(%1, 7, 30))")
                      .arg(today)}});
    Load();
    // The day has two digits in the ticker, so 5 becomes "05".
    const QString dd = QString::number(today).rightJustified(2, '0');
    EXPECT_EQ(main->scrollSchedule->Text(),
              ">> [" + dd + "] 07:00 Early    >> [" + dd + "] 08:00 Standup    ");
}

TEST_F(PimCalendar, TheDayPopUpOpensTheAppointmentWindowWhichWritesTheItem)
{
    WriteEvents({{"m",
                  "e.add('summary', 'Planning'); e.add('location', 'Room 4'); e.add('dtstart', day(12, 9)); "
                  "e.add('dtend', day(12, 10))"},
                 {"n",
                  "e.add('summary', 'Lunch with the design team'); e.add('dtstart', day(12, 12, 30)); "
                  "e.add('dtend', day(12, 13, 30))"}});
    Load();
    TFormSchduleSelection* pop = FormSchduleSelection;
    // For a day without entries the call returns without showing the window.
    pop->ShowAfterMove(Cell(13));
    EXPECT_FALSE(pop->isVisible()) << "no appointments that day";
    pop->move(40, 40);
    pop->ShowAfterMove(Cell(12));
    ASSERT_TRUE(pop->isVisible());
    ASSERT_EQ(pop->ListBoxSchedule->count(), 2);
    // An entry takes 13 pixels and the border 2 in all, so two entries make 28.
    EXPECT_EQ(pop->height(), 13 * 2 + 2);
    const QImage img = pop->grab().toImage();
    skinprobe::SaveRender(img, "pim_day_popup.png");
    // The corner pixel belongs to the black border; the second probe lies one pixel inside the
    // opposite corner, where the fill begins.
    EXPECT_TRUE(skinprobe::Is(img, {0, 0}, Qt::black));
    EXPECT_TRUE(skinprobe::Is(img, {img.width() - 2, img.height() - 2}, QColor(0xFF, 0xF7, 0xDD)));

    // Lines sort by their text, and "[12] 09:00" comes before "[12] 12:30", so row 0 is Planning.
    pop->ListBoxSchedule->setCurrentRow(0);
    pop->ListBoxScheduleDblClick();
    EXPECT_FALSE(pop->isVisible());
    ASSERT_NE(FormAppointment, nullptr);
    TFormAppointment* a = FormAppointment;
    ASSERT_TRUE(a->isVisible());
    EXPECT_EQ(a->EditSubject->text(), "Planning") << "the list is sorted by line";
    EXPECT_EQ(a->EditStart->dateTime(), At(12, 9));
    // The comma is there on purpose: iCalendar text needs it written as "\,", which the file is
    // checked for below.
    a->EditSubject->setText("Planning, moved");
    a->EditStart->setDateTime(At(12, 10));
    a->EditEnd->setDateTime(At(12, 11));
    const QImage window = a->grab().toImage();
    skinprobe::ExpectSkinFrame(window, 200);
    skinprobe::SaveRender(window, "pim_appointment.png");
    ASSERT_TRUE(a->btnOKClick());
    // The change must go into the file the event came from. The location was never touched in this
    // test, so finding it shows that the item was changed in place and not built anew.
    QFile f(calendars + "/default/m.ics");
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray item = f.readAll();
    EXPECT_TRUE(item.contains("SUMMARY:Planning\\, moved")) << item.toStdString();
    EXPECT_TRUE(item.contains("LOCATION:Room 4")) << "the other properties stay";
}

TEST_F(PimCalendar, ANewAppointmentStartsAtTheNextHalfHour)
{
    struct Case {
        QDate day;
        QTime now;
        QDateTime start;
    };
    const QDate d(2026, 12, 31);
    // A time exactly on a half hour stays, as 14:30 does, while 14:31 goes on to 15:00. Midnight
    // is the exception and gives 00:30. From 23:45 the start moves into the next day, here across
    // the year's end.
    const Case cases[] = {
        {d, QTime(14, 10), QDateTime(d, QTime(14, 30))},
        {d, QTime(14, 31), QDateTime(d, QTime(15, 0))},
        {d, QTime(14, 30), QDateTime(d, QTime(14, 30))},
        {d, QTime(0, 0), QDateTime(d, QTime(0, 30))},
        {d, QTime(23, 45), QDateTime(QDate(2027, 1, 1), QTime(0, 0))},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NewAppointmentStart(c.day, c.now), c.start) << c.now.toString().toStdString();

    ASSERT_TRUE(vtest::HavePythonModules({"icalendar"}));
    Load();
    FormSchduleSelection->CreateNewAppointment(14, month, year);
    TFormAppointment* a = FormAppointment;
    ASSERT_NE(a, nullptr);
    // The time of day comes from the clock, so the test can check just the limits: 00:30 at the
    // earliest and the following midnight at the latest.
    EXPECT_GE(a->EditStart->dateTime(), At(14, 0, 30));
    EXPECT_LE(a->EditStart->dateTime(), At(15, 0));
    // A new appointment lasts 30 minutes until the user changes it.
    EXPECT_EQ(a->EditStart->dateTime().secsTo(a->EditEnd->dateTime()), 30 * 60);
    a->EditSubject->setText("Dentist");
    a->EditStart->setDateTime(At(14, 16));
    a->EditEnd->setDateTime(At(14, 15));
    // A refused OK leaves the window usable, so the corrected end can be confirmed with a second
    // click.
    EXPECT_FALSE(a->btnOKClick()) << "an end before the start";
    a->EditEnd->setDateTime(At(14, 17));
    ASSERT_TRUE(a->btnOKClick());
    EXPECT_FALSE(a->isVisible());
    // icalendar reads the folder back independently of the program and converts to local time. It
    // prints a line for each event, so the single line expected below also shows that the refused
    // OK wrote nothing.
    const vtest::PythonResult r = vtest::RunPython(R"(
import sys, os
from icalendar import Calendar
d = sys.argv[1]
for n in sorted(os.listdir(d)):
    if n.endswith('.ics'):
        c = Calendar.from_ical(open(os.path.join(d, n), 'rb').read())
        for e in c.walk('VEVENT'):
            print(e['summary'], e.decoded('dtstart').astimezone().strftime('%d %H:%M'),
                  e.decoded('dtend').astimezone().strftime('%d %H:%M'))
)",
                                                   {calendars + "/default"});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(r.out.trimmed(), "Dentist 14 16:00 14 17:00");
    // The watcher adds it to the cells.
    EXPECT_TRUE(Pump([&] { return !Lines(14).filter("Dentist").isEmpty(); }, 3000));
}

TEST_F(PimCalendar, ThreeChangesWithinTheDelayReloadOnce)
{
    WriteEvents({{"x", "e.add('summary', 'X'); e.add('dtstart', day(2, 9)); e.add('dtend', day(2, 10))"},
                 {"y", "e.add('summary', 'Y'); e.add('dtstart', day(3, 9)); e.add('dtend', day(3, 10))"},
                 {"z", "e.add('summary', 'Z'); e.add('dtstart', day(4, 9)); e.add('dtend', day(4, 10))"}});
    Load();
    // The delay is set so that the three file changes below fall within one wait.
    FormSchduleSelection->TimerChangeDelay->setInterval(400);
    const int loads = main->ScheduleLoads;
    for (const char* uid : {"x", "y"}) {
        const QString path = calendars + "/default/" + uid + ".ics";
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        QByteArray b = f.readAll();
        f.close();
        // The event keeps its file and times and gets a new subject, so X must afterwards read
        // "Moved X". The third change is a removal, which has to trigger the same reload.
        Write(path, b.replace("SUMMARY:", "SUMMARY:Moved "));
    }
    QFile::remove(calendars + "/default/z.ics");
    ASSERT_TRUE(Pump([&] { return main->ScheduleLoads > loads; }, 5000));
    // After the first reload events run for another 600 ms, longer than the delay of 400, so a
    // second reload would have had time to happen and be counted.
    Pump([] { return false; }, 600);
    EXPECT_EQ(main->ScheduleLoads, loads + 1);
    EXPECT_EQ(Lines(2), QStringList{Line(At(2, 9), At(2, 10), "Moved X")});
    EXPECT_TRUE(Lines(4).isEmpty());
    EXPECT_FALSE(FormSchduleSelection->TimerChangeDelay->isActive());
}

TEST_F(PimCalendar, ALoadAskedDuringALoadRunsOnceAfterIt)
{
    // This recorder stands in for the fixture's own one, because the second load has to come from
    // inside a message box.
    ReloadingPhone boxes;
    gPhoneWindowServices = &boxes;
    // The folder does not exist, so the load fails and shows the error box in which the second
    // load is asked for.
    WriteSetting(QStringLiteral("PIM_CALENDARS"), dir + "/missing");
    boxes.reenter = true;
    const int loads = main->ScheduleLoads;
    Load();
    // The outer load counts one and its box asks for another, which is put off and not run inside
    // the first. When Load returns, one load and one box have been recorded.
    EXPECT_EQ(main->ScheduleLoads, loads + 1);
    ASSERT_EQ(boxes.boxes.size(), 1u) << "the inner load waited";
    EXPECT_EQ(boxes.boxes[0].text, GetText("error_outlook_schedule_null"));
    // The load put off runs from the event loop and shows the second box. The flag is down by
    // then, so the chain ends at two.
    Pump([&] { return main->ScheduleLoads == loads + 2; }, 1000);
    EXPECT_EQ(main->ScheduleLoads, loads + 2);
    EXPECT_EQ(boxes.boxes.size(), 2u);
    // The recorder is local to this test, so the global pointer must go back to the fixture's
    // before it disappears.
    gPhoneWindowServices = &phone;
}

TEST_F(PimCalendar, WithOutlookUseOffTheCellsDoNothing)
{
    WriteEvents({{"x", "e.add('summary', 'X'); e.add('dtstart', day(2, 9)); e.add('dtend', day(2, 10))"}});
    // This load runs with the use still switched on, so that day 2 has an entry that could be lost
    // later.
    Load();
    ASSERT_FALSE(Lines(2).isEmpty());
    WriteSetting(QStringLiteral("USEOUTLOOK"), QStringLiteral("FALSE"));
    gUseOutlook = 0;
    // An old hint is put in place to show that ShowToolTip clears it, and does not merely skip
    // setting a new one.
    Cell(2)->setToolTip("old");
    FormSchduleSelection->ShowToolTip(Cell(2));
    EXPECT_TRUE(Cell(2)->toolTip().isEmpty());
    // A change reported by the calendar must not start the reload delay while the use is off.
    FormSchduleSelection->ItemsDefaultScheduleItemChange();
    EXPECT_FALSE(FormSchduleSelection->TimerChangeDelay->isActive());
    const int loads = main->ScheduleLoads;
    Load();
    EXPECT_EQ(main->scrollSchedule->Text(), QString()) << "the ticker is emptied";
    EXPECT_FALSE(Lines(2).isEmpty()) << "the cells keep what they show";
    // The call still counts as a load: it empties the ticker and leaves the cells alone.
    EXPECT_EQ(main->ScheduleLoads, loads + 1);
}
