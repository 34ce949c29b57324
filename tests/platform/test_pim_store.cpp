// The folder store against the programs that keep the same folders: vdirs
// written by Python's vobject and icalendar read back here, items written
// here read by them, vdirsyncer syncing our collections to another
// filesystem storage and back; item events from real inotify; links and
// ".." that lead outside refused. The process runs in Europe/Berlin.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <string>

#include "common/TestEnv.h"
#include "platform/PimStore.h"
#include "platform/PythonPeer.h"
#include "platform/VCardBook.h"
#include "platform/test_pim_support.h"

namespace {

// Runs while globals are initialised, before main and so before any test turns text into local
// time. SetUp checks the result, since expected hours below hold for Berlin only.
const bool kZoneSet = vtest::UseBerlinTime();

using vplat::PimAppointment;
using vplat::PimCollection;
using vplat::PimContact;
using vplat::PimFolder;
using vplat::PimItemType;
using vplat::PimNamespace;

// Gives local time, which is Berlin here. Text that does not fit the pattern gives an invalid
// QDateTime and no error, so a typing slip in a test shows only in the comparison.
QDateTime Local(const char* text)
{
    return QDateTime::fromString(QString::fromLatin1(text), QStringLiteral("yyyy-MM-dd HH:mm"));
}

// The arguments reach the script as sys.argv[1] and up. A script that raises ends with a nonzero
// exit code, so parsing a file without printing anything is already a check; the Python traceback
// becomes the failure message.
QString RunPython(const char* script, const QStringList& args)
{
    const vtest::PythonResult r = vtest::RunPython(QString::fromUtf8(script), args);
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    return r.out;
}

// Makes the missing parent folders first, so a test can name a file in a folder that does not
// exist yet. Line ends are written as given: CRLF where the text says so.
void Write(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    vtest::WriteFileBytes(path, bytes);
}

// A vdir as Python's libraries write it: an address book with a display
// name, a calendar with the month's cases, and files a store must pass by.
const char* kWriteVdir = R"PY(
import os, sys, vobject, pytz
from datetime import datetime, date
from icalendar import Calendar, Event
root = sys.argv[1]
book = os.path.join(root, 'contacts', 'family')
cal = os.path.join(root, 'calendars', 'work')
os.makedirs(book); os.makedirs(cal)
open(os.path.join(book, 'displayname'), 'w').write('Family & friends\n')

def card(uid, fn, tels):
    c = vobject.vCard()
    c.add('uid').value = uid
    c.add('fn').value = fn
    c.add('n').value = vobject.vcard.Name(family=fn.split()[-1], given=fn.split()[0])
    for value, types in tels:
        t = c.add('tel'); t.value = value; t.type_param = types
    c.add('x-custom').value = 'kept'
    open(os.path.join(book, uid + '.vcf'), 'w').write(c.serialize())
card('ann-1', 'Ann Example', [('+49 (30) 1234', ['WORK', 'VOICE']), ('0170 555', ['CELL'])])
card('zoe-2', 'Zo\u00eb \u00dcberl\u00e4nge-Mustermann von und zu Hohenlinden-Altstadt', [('1000', ['WORK'])])

def event(uid, summary, start, end=None, rrule=None):
    c = Calendar(); c.add('prodid', '-//test//icalendar//EN'); c.add('version', '2.0')
    e = Event(); e.add('uid', uid); e.add('summary', summary); e.add('dtstamp', datetime(2024, 1, 1, tzinfo=pytz.utc))
    e.add('dtstart', start)
    if end is not None: e.add('dtend', end)
    if rrule: e.add('rrule', rrule)
    c.add_component(e)
    open(os.path.join(cal, uid + '.ics'), 'wb').write(c.to_ical())
ny, berlin = pytz.timezone('America/New_York'), pytz.timezone('Europe/Berlin')
event('tz', 'Call New York', ny.localize(datetime(2024, 3, 12, 8, 0)), ny.localize(datetime(2024, 3, 12, 9, 0)))
event('allday', 'Holiday', date(2024, 3, 20), date(2024, 3, 21))
event('weekly', 'Jour fixe', berlin.localize(datetime(2024, 2, 27, 10, 0)), berlin.localize(datetime(2024, 2, 27, 11, 0)),
      {'freq': 'weekly', 'byday': 'TU', 'count': 6})
event('span', 'Fair', datetime(2024, 3, 5, 23, 0), datetime(2024, 3, 7, 1, 0))
event('edge-start', 'At the first', datetime(2024, 3, 1, 0, 0), datetime(2024, 3, 1, 1, 0))
event('edge-end', 'Last day', date(2024, 3, 31))
open(os.path.join(cal, 'notes.txt'), 'w').write('not an item')
open(os.path.join(cal, '.hidden.ics'), 'w').write('BEGIN:VCALENDAR\r\nEND:VCALENDAR\r\n')
open(os.path.join(cal, 'broken.ics'), 'w').write('BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\n')
os.makedirs(os.path.join(cal, 'sub.ics'))
os.makedirs(os.path.join(root, 'calendars', '.trash'))
)PY";

using vtest::TraceLog;

class PimStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(kZoneSet);
        // Canonical, because the tests compare entry ids as plain strings with paths built from
        // root. A temp folder reached through a link would otherwise make equal places look
        // different.
        root = QFileInfo(vtest::MakeTempFolder(QStringLiteral("pim"))).canonicalFilePath();
    }
    // The folder must exist before this is called: canonicalFilePath gives an empty string for a
    // path that is not there, and the collection would then have no id.
    PimFolder Collection(const QString& path, PimItemType type)
    {
        PimFolder f;
        f.entryId = QFileInfo(path).canonicalFilePath();
        f.defaultItemType = type;
        return f;
    }
    QString root;
};

TEST_F(PimStoreTest, SettingsNameTheStoreFolders)
{
    // HOME belongs to the whole process, so it is put back after the loop. The checks inside the
    // loop are EXPECTs, which do not return, so a failed case still reaches that line.
    const QByteArray oldHome = qgetenv("HOME");
    qputenv("HOME", root.toUtf8());
    const QString def = root + QStringLiteral("/app/Pim/Calendars");
    // Folders are listed whether they exist or not. Blanks round a part and a slash at its end go,
    // and paths are cleaned before they are compared, so "~" and "~/" count as one. ".." is
    // resolved in the text, giving /b from /a/../b, but a path that does not start at the root or
    // at home is dropped.
    struct Case {
        const char* what;
        QString value;
        QStringList folders;
    } cases[] = {
        {"two, with home and blanks",
         QStringLiteral(" ~/.calendars ; /srv/cal/ "),
         {root + "/.calendars", QStringLiteral("/srv/cal")}},
        {"home alone, empty parts, a repeat", QStringLiteral("~;;~/"), {root}},
        {"a relative path is dropped", QStringLiteral("cal;/a/../b"), {QStringLiteral("/b")}},
        {"empty means our own folder", QStringLiteral("  "), {def}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(vplat::PimStoreFolders(c.value, def), c.folders);
    }
    qputenv("HOME", oldHome);
    // Our own folder came with its collection "default", private.
    EXPECT_TRUE(QFileInfo(def + "/default").isDir());
    // Neither group nor others may read the folder: the masked bits must come out as zero.
    EXPECT_EQ(QFileInfo(def).permissions() & (QFile::ReadOther | QFile::ReadGroup), QFile::Permissions());
    const auto cal = PimNamespace({}, {def}).DefaultCalendar();
    ASSERT_TRUE(cal.has_value());
    EXPECT_EQ(cal->name, QStringLiteral("default"));
    // A second look makes nothing again (a removed collection stays removed).
    QDir(def + "/default").removeRecursively();
    // The folder def itself is still there, and that is what stops "default" from being made
    // again. Only a missing store folder is filled with a first collection.
    vplat::PimStoreFolders(QString(), def);
    EXPECT_FALSE(QFileInfo(def + "/default").exists());
}

TEST_F(PimStoreTest, ReadsWhatPythonWrote)
{
    RunPython(kWriteVdir, {root});
    // The first list holds contact stores, the second calendar stores, and Folders gives them in
    // that order. Collections take their item type from the list their store is in; the store
    // folder itself has type Other.
    const PimNamespace ns({root + "/contacts", root + "/missing"}, {root + "/calendars"});
    const std::vector<PimFolder> stores = ns.Folders();
    ASSERT_EQ(stores.size(), 2u) << "the missing store is left out";
    EXPECT_EQ(stores[0].name, QStringLiteral("contacts"));
    EXPECT_EQ(stores[0].entryId, root + "/contacts");
    EXPECT_EQ(stores[0].defaultItemType, PimItemType::Other);
    ASSERT_EQ(stores[0].folders.size(), 1u);
    // The name comes from the displayname file without its final line break. "work" has no such
    // file and goes by its folder name.
    EXPECT_EQ(stores[0].folders[0].name, QStringLiteral("Family & friends"));
    EXPECT_EQ(stores[0].folders[0].defaultItemType, PimItemType::Contact);
    ASSERT_EQ(stores[1].folders.size(), 1u) << "dotfolders are no collections";
    EXPECT_EQ(stores[1].folders[0].name, QStringLiteral("work"));
    EXPECT_EQ(stores[1].folders[0].defaultItemType, PimItemType::Appointment);

    // Cards: UID, FN (folded by vobject, not ASCII), numbers by their types,
    // and what we do not map.
    PimCollection book(stores[0].folders[0]);
    // The indexes below rely on the cards coming in order of file name: ann-1.vcf before
    // zoe-2.vcf.
    const std::vector<PimContact> cards = book.Contacts();
    ASSERT_EQ(cards.size(), 2u);
    EXPECT_EQ(cards[0].Uid(), QStringLiteral("ann-1"));
    EXPECT_EQ(cards[0].entryId, root + "/contacts/family/ann-1.vcf");
    EXPECT_EQ(cards[0].FullName(), QStringLiteral("Ann Example"));
    EXPECT_EQ(vplat::GetVCardField(cards[0].card, vplat::VCardField::WorkPhone),
              QStringLiteral("+49 (30) 1234"));
    EXPECT_EQ(vplat::GetVCardField(cards[0].card, vplat::VCardField::Mobile), QStringLiteral("0170 555"));
    EXPECT_NE(cards[0].card.First(u"X-CUSTOM"), nullptr);
    EXPECT_EQ(cards[1].FullName(),
              QStringLiteral("Zo\u00eb \u00dcberl\u00e4nge-Mustermann von und zu Hohenlinden-Altstadt"));
    const auto found = book.FindContact([](const PimContact& c) {
        return vplat::GetVCardField(c.card, vplat::VCardField::WorkPhone) == QLatin1String("1000");
    });
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->Uid(), QStringLiteral("zoe-2"));

    // A card changed and saved here keeps what we do not map, and vobject
    // reads it.
    PimContact ann = cards[0];
    // ann is a copy, so cards[0] keeps the old number. Setting the field changes the TEL that is
    // already marked WORK and does not add another: vobject finds two numbers afterwards, in the
    // old order.
    ASSERT_TRUE(
        vplat::SetVCardField(ann.card, vplat::VCardField::WorkPhone, QStringLiteral("+49 (30) 9999")));
    ASSERT_TRUE(book.SaveContact(ann));
    const QString back = RunPython("import sys, vobject\n"
                                   "c = vobject.readOne(open(sys.argv[1]).read())\n"
                                   "print(c.fn.value, [t.value for t in c.tel_list], c.x_custom.value)\n",
                                   {ann.entryId});
    EXPECT_EQ(back.trimmed(), QStringLiteral("Ann Example ['+49 (30) 9999', '0170 555'] kept"));

    // Appointments of March: every case where it falls, the files that are
    // no items passed by, the broken one skipped with a trace line.
    TraceLog log;
    const PimCollection cal(stores[1].folders[0]);
    // Seven are the six events written by the script plus broken.ics, which counts as an item by
    // its name although it cannot be read. notes.txt, .hidden.ics and the folder sub.ics are not
    // counted.
    EXPECT_EQ(cal.ItemFiles().size(), 7u);
    // The end of the range is exclusive. The weekly series has six Tuesdays from 27 February to 2
    // April, of which the 5th, 12th, 19th and 26th fall in March.
    const auto list = cal.Appointments(Local("2024-03-01 00:00"), Local("2024-04-01 00:00"));
    EXPECT_TRUE(log.Has("broken.ics"));
    // In order of start. New York has been on summer time since 10 March and Berlin is not yet, so
    // 08:00 there is 12:00 UTC and 13:00 here, five hours apart and not six. "Last day" has no end
    // in its file and lasts one day; Berlin changes its clocks on that date, so the day has 23
    // hours and adding 24 would give 01:00 on 1 April.
    struct Want {
        const char* start;
        const char* end;
        const char* subject;
        bool allDay;
    } want[] = {
        {"2024-03-01 00:00", "2024-03-01 01:00", "At the first", false},
        {"2024-03-05 10:00", "2024-03-05 11:00", "Jour fixe", false},
        {"2024-03-05 23:00", "2024-03-07 01:00", "Fair", false},
        {"2024-03-12 10:00", "2024-03-12 11:00", "Jour fixe", false},
        {"2024-03-12 13:00", "2024-03-12 14:00", "Call New York", false},
        {"2024-03-19 10:00", "2024-03-19 11:00", "Jour fixe", false},
        {"2024-03-20 00:00", "2024-03-21 00:00", "Holiday", true},
        {"2024-03-26 10:00", "2024-03-26 11:00", "Jour fixe", false},
        {"2024-03-31 00:00", "2024-04-01 00:00", "Last day", true},
    };
    // Fatal on a difference, because the loop indexes both lists with one counter.
    ASSERT_EQ(list.size(), std::size(want));
    for (size_t i = 0; i < list.size(); ++i) {
        SCOPED_TRACE(want[i].subject);
        EXPECT_EQ(list[i].start, Local(want[i].start));
        EXPECT_EQ(list[i].end, Local(want[i].end));
        EXPECT_EQ(list[i].subject, QString::fromLatin1(want[i].subject));
        EXPECT_EQ(list[i].allDay, want[i].allDay);
        EXPECT_TRUE(list[i].entryId.startsWith(root + "/calendars/work/"));
    }
    EXPECT_EQ(ns.DefaultCalendar()->entryId, root + "/calendars/work") << "no \"default\": the first by name";
}

TEST_F(PimStoreTest, PythonReadsWhatWeWrote)
{
    QDir().mkpath(root + "/cal/home");
    QDir().mkpath(root + "/book/main");
    PimCollection cal(Collection(root + "/cal/home", PimItemType::Appointment));
    QString id, error;
    // The comma, the semicolon and the quotes test the escaping of text values, and the umlaut the
    // encoding; Python must give back the subject exactly as typed here.
    ASSERT_TRUE(cal.CreateAppointment(QStringLiteral("Dentist, \"Dr. Ö\"; bring card"),
                                      Local("2024-07-10 14:30"), Local("2024-07-10 15:00"), &id, &error))
        << error.toStdString();
    EXPECT_TRUE(id.startsWith(root + "/cal/home/") && id.endsWith(".ics"));
    // A series written elsewhere, one instance moved here: an override.
    Write(root + "/cal/home/series.ics",
          "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:x\r\nBEGIN:VEVENT\r\nUID:series\r\n"
          "DTSTAMP:20240101T000000Z\r\nDTSTART;TZID=Europe/Berlin:20240701T090000\r\n"
          "DTEND;TZID=Europe/Berlin:20240701T093000\r\nRRULE:FREQ=DAILY;COUNT=5\r\n"
          "SUMMARY:Standup\r\nLOCATION:Room 1\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
    // The first time names the instance by its original start, the later two are its new start and
    // end. The series stays as it was and a second VEVENT with a RECURRENCE-ID joins it in the
    // same file. The location is not passed, yet the moved instance must keep "Room 1" from the
    // series.
    ASSERT_TRUE(cal.UpdateAppointment(root + "/cal/home/series.ics", Local("2024-07-03 09:00"),
                                      QStringLiteral("Standup (late)"), Local("2024-07-03 11:00"),
                                      Local("2024-07-03 11:30"), &error))
        << error.toStdString();

    PimCollection book(Collection(root + "/book/main", PimItemType::Contact));
    PimContact card = PimCollection::NewContact();
    // A new contact already has a UID, so First finds one to overwrite. This one would climb two
    // folders up if it were used as a file name.
    card.card.First(u"UID")->SetText(QStringLiteral("../../escape"));
    vplat::SetVCardField(card.card, vplat::VCardField::Name, QStringLiteral("Bo Test"));
    vplat::SetVCardField(card.card, vplat::VCardField::WorkPhone, QStringLiteral("2000"));
    ASSERT_TRUE(book.SaveContact(card, &error)) << error.toStdString();
    // SaveContact fills in entryId for a card that had none. The UID inside the card stays as set;
    // Python reads "../../escape" back below.
    EXPECT_EQ(QFileInfo(card.entryId).absolutePath(), root + "/book/main") << "a uid is no path";

    const QString out = RunPython(R"PY(
import sys, os, glob, vobject, icalendar
for f in sorted(glob.glob(os.path.join(sys.argv[1], '*.ics'))):
    cal = icalendar.Calendar.from_ical(open(f, 'rb').read())
    for e in sorted(cal.walk('VEVENT'), key=lambda e: str(e.get('recurrence-id', ''))):
        rid = e.get('recurrence-id')
        print('%s|%s|%s|%s|%s' % (e['summary'], e.decoded('dtstart').isoformat(), e.decoded('dtend').isoformat(),
              rid.dt.isoformat() if rid else '-', e.get('location', '')))
    vobject.readOne(open(f).read())
for f in glob.glob(os.path.join(sys.argv[2], '*.vcf')):
    c = vobject.readOne(open(f).read())
    print('%s|%s|%s' % (c.fn.value, c.uid.value, c.tel.value))
)PY",
                                  {root + "/cal/home", root + "/book/main"});
    QStringList lines = out.split('\n', Qt::SkipEmptyParts);
    // Sorted by character, which makes the order independent of the file names. "Standup (late)"
    // comes before "Standup|" because a blank sorts before the bar.
    std::sort(lines.begin(), lines.end());
    // The dentist at 14:30 in Berlin summer time comes back as 12:30 UTC, the same moment. The
    // series keeps its own time zone, so both its start and its moved instance show +02:00, and
    // the override carries the original 09:00 as the instance it replaces.
    EXPECT_EQ(
        lines,
        (QStringList{
            "Bo Test|../../escape|2000",
            "Dentist, \"Dr. \u00d6\"; bring card|2024-07-10T12:30:00+00:00|2024-07-10T13:00:00+00:00|-|",
            "Standup (late)|2024-07-03T11:00:00+02:00|2024-07-03T11:30:00+02:00|2024-07-03T09:00:00+02:00|"
            "Room 1",
            "Standup|2024-07-01T09:00:00+02:00|2024-07-01T09:30:00+02:00|-|Room 1",
        }));
}

TEST_F(PimStoreTest, VdirsyncerSyncsOurCollectionsCleanly)
{
    const QString ours = root + "/ours", theirs = root + "/theirs";
    QDir().mkpath(ours + "/team");
    QDir().mkpath(theirs);
    Write(ours + "/team/displayname", "Team");
    PimCollection cal(Collection(ours + "/team", PimItemType::Appointment));
    QString first;
    ASSERT_TRUE(cal.CreateAppointment(QStringLiteral("Planning"), Local("2024-05-02 10:00"),
                                      Local("2024-05-02 11:00"), &first));
    ASSERT_TRUE(cal.CreateAppointment(QStringLiteral("Review"), Local("2024-05-03 10:00"),
                                      Local("2024-05-03 11:00"), nullptr));
    Write(root + "/vdirsyncer.conf",
          QStringLiteral("[general]\nstatus_path = \"%1/status/\"\n"
                         "[pair cal]\na = \"ours\"\nb = \"theirs\"\n"
                         "collections = [\"from a\", \"from b\"]\n"
                         "metadata = [\"displayname\"]\n"
                         "[storage ours]\ntype = \"filesystem\"\npath = \"%2/\"\n"
                         "fileext = \".ics\"\n"
                         "[storage theirs]\ntype = \"filesystem\"\npath = \"%3/\"\n"
                         "fileext = \".ics\"\n")
              .arg(root, ours, theirs)
              .toUtf8());
    // Both output channels are merged because the tests look for messages wherever they are
    // printed. Closing the input after writing it gives a question an end of file and not a wait.
    // Exit code 0 is expected of every call, so the run that meets the conflict starts its own
    // process.
    auto vdirsyncer = [&](const QStringList& args, const QByteArray& input = QByteArray()) {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(QStringLiteral("vdirsyncer"), QStringList{"-c", root + "/vdirsyncer.conf"} + args);
        p.write(input);
        p.closeWriteChannel();
        p.waitForFinished(120000);
        const QString text = QString::fromUtf8(p.readAll());
        EXPECT_EQ(p.exitCode(), 0) << text.toStdString();
        return text;
    };
    // "theirs" has no "team" yet; the y agrees to creating it.
    vdirsyncer({"discover"}, "y\n");
    EXPECT_TRUE(vdirsyncer({"sync"}).contains("Copying (uploading)"));
    vdirsyncer({"metasync"});
    EXPECT_EQ(vtest::ReadFileBytes(theirs + "/team/displayname"), QByteArray("Team"));
    // The same file name and the same bytes on the other side: the item went across whole, with
    // nothing rewritten.
    EXPECT_EQ(vtest::ReadFileBytes(theirs + "/team/" + QFileInfo(first).fileName()),
              vtest::ReadFileBytes(first));
    // Nothing to do the second time: our lock files and writes leave no trace.
    EXPECT_FALSE(vdirsyncer({"sync"}).contains("Copying"));

    // A change made on their side comes back and reads here; one made here
    // goes there.
    const QString theirCopy = theirs + "/team/" + QFileInfo(first).fileName();
    // The edit is made on the raw bytes of their copy, as another program would leave it: a new
    // subject, and a LOCATION line that the first version did not have.
    QByteArray changed = vtest::ReadFileBytes(theirCopy);
    changed.replace("SUMMARY:Planning", "SUMMARY:Planning (moved)\r\nLOCATION:Hall");
    Write(theirCopy, changed);
    // An invalid instance time means the item itself and not one instance of a series. Subject and
    // times stay as they were, so the conflict expected below depends on this save counting as a
    // change on our side all the same.
    ASSERT_TRUE(cal.UpdateAppointment(first, QDateTime(), QStringLiteral("Planning"),
                                      Local("2024-05-02 10:00"), Local("2024-05-02 11:00")));
    // Both sides changed the same item: vdirsyncer must refuse to guess.
    QString conflict;
    {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(QStringLiteral("vdirsyncer"), QStringList{"-c", root + "/vdirsyncer.conf", "sync"});
        p.waitForFinished(120000);
        conflict = QString::fromUtf8(p.readAll());
    }
    EXPECT_TRUE(conflict.contains("conflict", Qt::CaseInsensitive)) << conflict.toStdString();
    // Taking theirs by hand resolves it; the next sync is clean again.
    Write(first, changed);
    // Both sides now hold the same bytes, so this run has only to record that they agree; the one
    // after it then finds nothing to copy.
    vdirsyncer({"sync"});
    EXPECT_FALSE(vdirsyncer({"sync"}).contains("Copying"));
    // cal was made before the sync and must still see a file that was changed without it. The list
    // is ordered by start, so Planning on 2 May comes before Review on 3 May.
    const auto list = cal.Appointments(Local("2024-05-01 00:00"), Local("2024-06-01 00:00"));
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].subject, QStringLiteral("Planning (moved)"));
}

TEST_F(PimStoreTest, WatcherReportsItemEvents)
{
    QDir().mkpath(root + "/cal/c");
    PimCollection cal(Collection(root + "/cal/c", PimItemType::Appointment));
    QString existing;
    // Made before the watcher exists, so it belongs to what is known at the start and later gives
    // a change and a removal.
    ASSERT_TRUE(cal.CreateAppointment(QStringLiteral("Before"), Local("2024-05-02 10:00"),
                                      Local("2024-05-02 11:00"), &existing));
    vplat::PimWatcher watcher;
    QStringList events;
    // Signals are noted as a word and a path, so one list shows both kind and order. It is cleared
    // before each new step; an entry left from an earlier step could otherwise satisfy the next
    // wait at once.
    QObject::connect(&watcher, &vplat::PimWatcher::ItemAdd, [&](const QString& p) { events << "add " + p; });
    QObject::connect(&watcher, &vplat::PimWatcher::ItemChange,
                     [&](const QString& p) { events << "change " + p; });
    QObject::connect(&watcher, &vplat::PimWatcher::ItemRemove,
                     [&](const QString& p) { events << "remove " + p; });
    watcher.Watch(cal);
    EXPECT_EQ(watcher.Watched(), cal.EntryID());

    QString added;
    ASSERT_TRUE(cal.CreateAppointment(QStringLiteral("New"), Local("2024-05-03 10:00"),
                                      Local("2024-05-03 11:00"), &added));
    // Looks for the entry and does not compare the whole list, because one save can cause more
    // than one file event.
    ASSERT_TRUE(vtest::WaitUntil([&] { return events.contains("add " + added); }))
        << events.join(',').toStdString();

    // Written by rename (ours), and written in place (an editor's way).
    events.clear();
    ASSERT_TRUE(cal.UpdateAppointment(added, QDateTime(), QStringLiteral("Renamed"),
                                      Local("2024-05-03 10:00"), Local("2024-05-03 12:00")));
    ASSERT_TRUE(vtest::WaitUntil([&] { return events.contains("change " + added); }))
        << events.join(',').toStdString();
    events.clear();
    {
        // Appending changes the file itself and puts no new one in its place, unlike the rename
        // above. The block ends the life of f, which flushes and closes it before the wait begins.
        QFile f(existing);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite | QIODevice::Append));
        f.write("\r\n");
    }
    ASSERT_TRUE(vtest::WaitUntil([&] { return events.contains("change " + existing); }))
        << events.join(',').toStdString();

    // Files that are no items make no events; a removed item does.
    events.clear();
    Write(root + "/cal/c/.scratch.ics", "x");
    Write(root + "/cal/c/readme.txt", "x");
    ASSERT_TRUE(QFile::remove(existing));
    ASSERT_TRUE(vtest::WaitUntil([&] { return events.contains("remove " + existing); }))
        << events.join(',').toStdString();
    // Compares the whole list this time: an event for the two files that are no items, written
    // before the removal, would show as an extra entry.
    EXPECT_EQ(events, QStringList{"remove " + existing});

    // Watching nothing stops the events; watching again starts from what
    // is there then.
    watcher.Watch(PimCollection(PimFolder{}));
    // A folder without an entry id means watch nothing, and Watched is then empty.
    EXPECT_TRUE(watcher.Watched().isEmpty());
    QString unseen, seen;
    ASSERT_TRUE(cal.CreateAppointment(QStringLiteral("Unseen"), Local("2024-05-04 10:00"),
                                      Local("2024-05-04 11:00"), &unseen));
    watcher.Watch(cal);
    events.clear();
    ASSERT_TRUE(cal.CreateAppointment(QStringLiteral("Seen"), Local("2024-05-05 10:00"),
                                      Local("2024-05-05 11:00"), &seen));
    ASSERT_TRUE(vtest::WaitUntil([&] { return events.contains("add " + seen); }))
        << events.join(',').toStdString();
    // Checked only after "Seen" has arrived. The missing event for the earlier item therefore
    // means more than that nothing has come yet.
    EXPECT_FALSE(events.contains("add " + unseen));
}

TEST_F(PimStoreTest, LinksAndDotDotLeadingOutsideAreRefused)
{
    TraceLog log;
    const QString store = root + "/store", outside = root + "/outside";
    QDir().mkpath(store + "/real");
    QDir().mkpath(outside + "/elsewhere");
    const QByteArray secret = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:x\r\nBEGIN:VEVENT\r\nUID:s\r\n"
                              "DTSTART:20240301T090000Z\r\nSUMMARY:Secret\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
    Write(outside + "/secret.ics", secret);
    // The replacement works on a copy; secret must stay as it is for the comparison at the end.
    // The two files differ in their subject alone, so the subject tells which of them was read.
    Write(store + "/real/own.ics", QByteArray(secret).replace("Secret", "Own"));
    // The first argument is the target and the second the link. One link leaves the store, one
    // gives a second name to a collection inside it, and one lies in a collection but leads to a
    // file outside.
    ASSERT_TRUE(QFile::link(outside + "/elsewhere", store + "/linked-out"));
    ASSERT_TRUE(QFile::link(store + "/real", store + "/alias"));
    ASSERT_TRUE(QFile::link(outside + "/secret.ics", store + "/real/peek.ics"));

    const auto stores = PimNamespace({}, {store}).Folders();
    ASSERT_EQ(stores.size(), 1u);
    ASSERT_EQ(stores[0].folders.size(), 1u) << "a link out is no collection, a link to one is no second one";
    // Ids are resolved paths, so "real" and "alias" come to the same one and the folder is listed
    // once, under its real name.
    EXPECT_EQ(stores[0].folders[0].entryId, store + "/real");
    EXPECT_TRUE(log.Has("leads outside its store"));

    PimCollection cal(stores[0].folders[0]);
    const auto files = cal.ItemFiles();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].fileName, QStringLiteral("own.ics"));
    EXPECT_TRUE(log.Has("leads outside its collection"));
    // own.ics lies at 09:00 UTC on 1 March, inside the range. The outside event has the same time
    // and would be in the list if peek.ics were followed.
    const auto list = cal.Appointments(Local("2024-03-01 00:00"), Local("2024-04-01 00:00"));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].subject, QStringLiteral("Own"));

    QByteArray bytes;
    // A link that leads out, a path that climbs out, a plain path outside, a dotfile and a wrong
    // ending. Reading and updating must refuse the same names that IsItemOf refuses, since callers
    // can pass any string as an id.
    for (const QString& named :
         {store + "/real/peek.ics", store + "/real/../../outside/secret.ics", outside + "/secret.ics",
          store + "/real/.own.ics", store + "/real/own.txt"}) {
        SCOPED_TRACE(named.toStdString());
        EXPECT_FALSE(cal.IsItemOf(named));
        EXPECT_FALSE(cal.ReadItem(named, bytes));
        EXPECT_FALSE(cal.UpdateAppointment(named, QDateTime(), "x", Local("2024-03-01 09:00"),
                                           Local("2024-03-01 10:00")));
    }
    EXPECT_EQ(vtest::ReadFileBytes(outside + "/secret.ics"), secret) << "nothing written outside";

    // New items are named inside whatever their UID says.
    QString id;
    ASSERT_TRUE(cal.AddItem(QStringLiteral("../../outside/x"), secret, &id));
    EXPECT_EQ(QFileInfo(id).absolutePath(), store + "/real");
    // The name has a stem of 40 characters and the ending ".ics". The UID has only 15, so it was
    // replaced by a name of fixed length and not merely stripped of its slashes.
    EXPECT_EQ(QFileInfo(id).fileName().size(), 40 + 4);
    // The same UID leads to the same file name again, and that is how the second add is noticed. A
    // random name would have let a duplicate in.
    EXPECT_FALSE(cal.AddItem(QStringLiteral("../../outside/x"), secret, &id)) << "no replacing by adding";
    EXPECT_TRUE(cal.AddItem(QStringLiteral("plain-uid@host.example"), secret, &id));
    // A UID that can serve as a file name is used as it stands. The name comes from the first
    // argument; the UID line inside the item is "s" in all three calls.
    EXPECT_EQ(QFileInfo(id).fileName(), QStringLiteral("plain-uid@host.example.ics"));
}

TEST_F(PimStoreTest, EntryIdsAreExactAndCardsAreChecked)
{
    QDir().mkpath(root + "/book/b");
    QDir().mkpath(root + "/cals/zeta");
    QDir().mkpath(root + "/cals/default");
    QDir().mkpath(root + "/cals/alpha");
    const PimNamespace ns({root + "/book"}, {root + "/cals"});
    // "alpha" would be first by name, so this shows that a collection called "default" goes before
    // the order of names.
    EXPECT_EQ(ns.DefaultCalendar()->entryId, root + "/cals/default");
    ASSERT_TRUE(ns.FindFolder(root + "/cals/alpha").has_value());
    EXPECT_EQ(ns.FindFolder(root + "/cals/alpha")->defaultItemType, PimItemType::Appointment);
    // FindFolder finds the stores as well as their collections, and a store comes with its
    // collections filled in.
    EXPECT_EQ(ns.FindFolder(root + "/book")->folders.size(), 1u);
    EXPECT_FALSE(ns.FindFolder(root + "/cals/ALPHA").has_value()) << "letter case counts";
    // Ids are compared as strings and not as paths, so a slash at the end makes another id
    // although it names the same folder.
    EXPECT_FALSE(ns.FindFolder(root + "/cals/alpha/").has_value());
    EXPECT_FALSE(ns.FindFolder(QString()).has_value());

    // Items that are not one card are passed by.
    TraceLog log;
    PimCollection book(*ns.FindFolder(root + "/book/b"));
    // Two cards in one file cannot be edited as one contact, so the file is skipped and neither
    // card is taken. The others hold no card, a card without its END, and nothing at all.
    Write(root + "/book/b/two.vcf",
          "BEGIN:VCARD\r\nUID:a\r\nEND:VCARD\r\nBEGIN:VCARD\r\nUID:b\r\nEND:VCARD\r\n");
    Write(root + "/book/b/none.vcf", "hello\r\n");
    Write(root + "/book/b/open.vcf", "BEGIN:VCARD\r\nUID:a\r\n");
    Write(root + "/book/b/empty.vcf", "");
    EXPECT_TRUE(book.Contacts().empty());
    EXPECT_EQ(book.ItemFiles().size(), 4u) << "items all the same, each counted";
    EXPECT_FALSE(book.ReadContact(root + "/book/b/two.vcf").has_value());
    EXPECT_TRUE(log.Has("card skipped"));
    // Removed so that the card written below is the only item and the count of 1 holds.
    for (const char* f : {"two.vcf", "none.vcf", "open.vcf", "empty.vcf"})
        QFile::remove(root + "/book/b/" + f);

    PimContact noUid;
    // A contact built directly has no UID, unlike one from NewContact, and without a UID there is
    // nothing to name or recognise the item by.
    EXPECT_FALSE(book.SaveContact(noUid));

    // A saved card is found again and saved over in place.
    const QByteArray v21 = "BEGIN:VCARD\nVERSION:2.1\nUID:c1\nFN:Carl\n Example\nitem1.TEL;WORK;VOICE:3000\n"
                           "X-KEEP:me\nEND:VCARD\n";
    Write(root + "/book/b/c1.vcf", v21);
    auto carl = book.FindContact([](const PimContact& c) { return c.Uid() == QLatin1String("c1"); });
    ASSERT_TRUE(carl.has_value());
    // Unfolding takes away the line break and the one blank after it, so "Carl" and "Example" join
    // without a space.
    EXPECT_EQ(carl->FullName(), QStringLiteral("CarlExample"));
    // readBytes keeps the file exactly as it was read. SaveContact compares it with the file to
    // notice a change made in between, so it must hold the raw bytes and not a card written out
    // again.
    EXPECT_EQ(carl->readBytes, v21);
    vplat::SetVCardField(carl->card, vplat::VCardField::WorkPhone, QStringLiteral("3001"));
    ASSERT_TRUE(book.SaveContact(*carl));
    EXPECT_EQ(carl->entryId, root + "/book/b/c1.vcf");
    const auto cards = book.Contacts();
    ASSERT_EQ(cards.size(), 1u);
    EXPECT_EQ(vplat::GetVCardField(cards[0].card, vplat::VCardField::WorkPhone), QStringLiteral("3001"));
    EXPECT_NE(cards[0].card.First(u"X-KEEP"), nullptr);

    // Not over a change made meanwhile, and not over another card's item.
    PimContact stale = cards[0];
    // The file changes after stale was read, so its readBytes no longer match. The save must fail
    // and leave 3002 in place, although it meant to set a different field.
    Write(stale.entryId, QByteArray(v21).replace("3000", "3002"));
    vplat::SetVCardField(stale.card, vplat::VCardField::Mobile, QStringLiteral("0170"));
    QString error;
    EXPECT_FALSE(book.SaveContact(stale, &error));
    EXPECT_TRUE(error.contains("changed since")) << error.toStdString();
    EXPECT_TRUE(vtest::ReadFileBytes(stale.entryId).contains("3002"));
    PimContact other = PimCollection::NewContact();
    ASSERT_TRUE(book.SaveContact(other));
    other.entryId = stale.entryId;
    // With the current bytes the check for a change in between passes, so the refusal must come
    // from the UIDs: the file holds c1 and other has its own.
    other.readBytes = vtest::ReadFileBytes(stale.entryId);
    EXPECT_FALSE(book.SaveContact(other));
    EXPECT_TRUE(vtest::ReadFileBytes(stale.entryId).contains("3002"));
}

} // namespace
