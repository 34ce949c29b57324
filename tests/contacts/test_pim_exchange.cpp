// The phonebook to and from a contact collection of the folder store:
// cards written by vobject import (one file each, other items skipped),
// a second import and a second export update rather than add, vobject
// reads what we export, a card's other properties survive, folder errors
// give their messages, and the chooser and the log-in sync reach it.
#include "contacts/PimFixture.h"
#include "contacts/UnitImportExportType.h"
#include "contacts/UnitPhonebookFiles.h"
#include "contacts/UnitToolbarWin.h"
#include "core/UnitLanguage.h"
#include "platform/PythonPeer.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRadioButton>
#include <QStandardPaths>

using namespace ctest;

namespace {

// Gives each test the EntryID of the contact collection contacts/work and a view of the card files
// on disk, so a test can compare the phonebook rows with the files themselves.
class PimExchange : public PimTest {
protected:
    void SetUp() override
    {
        // The base set-up runs first; the id of the collection is asked for only after it.
        PimTest::SetUp();
        work = Id(contacts + "/work");
    }
    QStringList Files() const
    {
        // Without QDir::Hidden the listing leaves out dot files, and sorting by name keeps
        // Files()[0] the same file between two calls as long as no card is added or renamed.
        return QDir(contacts + "/work").entryList({"*.vcf"}, QDir::Files, QDir::Name);
    }
    QString work;
};

} // namespace

TEST_F(PimExchange, CardsVobjectWritesImportAndASecondImportEditsTheSameRows)
{
    // A missing module fails the test here rather than skipping it, before any script runs.
    ASSERT_TRUE(vtest::HavePythonModules({"vobject"})) << "python3-vobject is missing";
    // Five files go into the folder, but only zoe.vcf and ben.vcf should become rows: the others
    // are a text that is no card, a dot file holding ben's card again, and a calendar item. Zoe
    // has two WORK voice numbers, to fill both office fields, and an FN that differs from her N in
    // the diaeresis and the apostrophe. newline='' writes the line ends just as serialize() made
    // them.
    const char* script = R"(
import sys, vobject, os
d = sys.argv[1]
c = vobject.vCard()
c.add('uid').value = 'zoe'
c.add('fn').value = u"Zo\u00eb O'Hara"
c.add('n').value = vobject.vcard.Name(family='O Hara', given='Zoe')
c.add('org').value = ['Acme', 'Sales']
t = c.add('tel'); t.value = '1000'; t.type_paramlist = ['WORK', 'VOICE']
t = c.add('tel'); t.value = '1001'; t.type_paramlist = ['WORK', 'VOICE']
t = c.add('tel'); t.value = '101'; t.type_paramlist = ['WORK', 'FAX']
t = c.add('tel'); t.value = '102'; t.type_param = 'HOME'
t = c.add('tel'); t.value = '103'; t.type_param = 'CELL'
a = c.add('adr'); a.value = vobject.vcard.Address(street='1 Work St'); a.type_param = 'WORK'
a = c.add('adr'); a.value = vobject.vcard.Address(street='2 Home Rd'); a.type_param = 'HOME'
c.add('email').value = 'zoe@example.org'
c.add('note').value = 'line one\nline two'
open(os.path.join(d, 'zoe.vcf'), 'w', encoding='utf-8', newline='').write(c.serialize())
e = vobject.vCard()
e.add('uid').value = 'ben'
e.add('fn').value = 'Ben Ito'
e.add('n').value = vobject.vcard.Name(family='Ito', given='Ben')
t = e.add('tel'); t.value = '2000'; t.type_param = 'WORK'
open(os.path.join(d, 'ben.vcf'), 'w', encoding='utf-8', newline='').write(e.serialize())
open(os.path.join(d, 'broken.vcf'), 'w').write('not a card\n')
open(os.path.join(d, '.hidden.vcf'), 'w').write(e.serialize())
open(os.path.join(d, 'event.ics'), 'w').write('BEGIN:VCALENDAR\r\nEND:VCALENDAR\r\n')
)";
    const vtest::PythonResult r = vtest::RunPython(script, {contacts + "/work"});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    // The second round imports the same unchanged files. The count must stay at 2; an import that
    // did not recognise its own rows would leave 4.
    for (int round = 0; round < 2; ++round) {
        win->ImportFromOutlook(work);
        Finish();
        ASSERT_EQ(Phonebook().TotalCount(), 2) << "round " << round;
    }
    std::vector<DETAIL_INFO> rows = Rows();
    // The test does not rely on the order in which the import adds rows. Sorted by name, Ben is
    // rows[0] and Zoë is rows[1].
    std::sort(rows.begin(), rows.end(),
              [](const DETAIL_INFO& a, const DETAIL_INFO& b) { return a.NAME < b.NAME; });
    EXPECT_EQ(rows[0].NAME, "Ben Ito");
    EXPECT_EQ(rows[0].MAIN_NUM, "2000");
    const DETAIL_INFO& z = rows[1];
    // The name comes from FN, since N has a plain "Zoe" without the diaeresis. The apostrophe of
    // "O'Hara" arrives in the row as a space.
    EXPECT_EQ(z.NAME, QString::fromUtf8("Zo\u00eb O Hara"));
    // The first WORK voice number fills both MAIN_NUM and OFFICE_TEL1; the second, 1001, goes to
    // OFFICE_TEL2.
    EXPECT_EQ(z.MAIN_NUM, "1000");
    EXPECT_EQ(z.OFFICE_TEL1, "1000");
    EXPECT_EQ(z.OFFICE_TEL2, "1001");
    EXPECT_EQ(z.OFFICE_FAX, "101");
    EXPECT_EQ(z.HOME_TEL, "102");
    EXPECT_EQ(z.CELLUAR, "103");
    // The two parts of ORG are split over two fields: the first is the company, the second the
    // department.
    EXPECT_EQ(z.OFFICE, "Acme");
    EXPECT_EQ(z.DEPARTMENT, "Sales");
    EXPECT_EQ(z.OFFICE_ADDR, "1 Work St");
    EXPECT_EQ(z.HOME_ADDR, "2 Home Rd");
    EXPECT_EQ(z.EMAIL_ADDR, "zoe@example.org");
    EXPECT_EQ(z.MEMO, "line one\nline two");
    // An import that brought in cards records its kind and its folder. The log-in sync test below
    // sets these same two options by hand.
    EXPECT_EQ(Option("LastImport"), "OUTLOOK");
    EXPECT_EQ(Option("LastImportPath"), work);
}

TEST_F(PimExchange, ASecondExportUpdatesTheCardTheFirstAddedAndVobjectReadsIt)
{
    ASSERT_TRUE(vtest::HavePythonModules({"vobject"})) << "python3-vobject is missing";
    DETAIL_INFO d = Full(1);
    // The double quotes must come through the export, vobject and the import unchanged.
    d.NAME = "Test \"Quoted\" Contact";
    // MAIN_NUM and OFFICE_TEL1 differ on purpose, so the list of numbers read back shows which of
    // the two was written.
    d.MAIN_NUM = "1000";
    d.OFFICE_TEL1 = "2000";
    const vplat::Bookmark b = Add(d);
    Add(Full(2));
    win->ExportToOutlook(work);
    Finish();
    ASSERT_EQ(Files().size(), 2);
    // Somebody else's property on the card stays through the next export.
    const QString first = contacts + "/work/" + Files()[0];
    QFile f(first);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QByteArray bytes = f.readAll();
    f.close();
    // Which row the first file belongs to depends on the file names, so it is read from the
    // content. The checks on the kept property further down follow this flag.
    const bool firstIsQuoted = bytes.contains("Quoted");
    // The extra property goes in just before the closing line, which keeps the card well formed.
    bytes.replace("END:VCARD", "X-KEEP-ME:yes\r\nEND:VCARD");
    Write(first, bytes);
    // The row is changed under its own bookmark, so the second export has a new note to write into
    // a card that already exists.
    vplat::Record r = Phonebook().RecordAt(b);
    r.SetAsString("MEMO", "changed");
    ASSERT_TRUE(Phonebook().Post(b, r));
    win->ExportToOutlook(work);
    Finish();
    ASSERT_EQ(Files().size(), 2) << "updated, not added";

    // Prints one JSON object per card. The TYPE values are upper-cased and sorted, so their order
    // in the file does not matter. A card without ORG, EMAIL or NOTE raises an error in vobject,
    // which shows as a non-zero exit code.
    const char* script = R"(
import sys, vobject, os, json
out = []
for name in sorted(n for n in os.listdir(sys.argv[1]) if n.endswith('.vcf') and n[0] != '.'):
    c = vobject.readOne(open(os.path.join(sys.argv[1], name), encoding='utf-8').read())
    tels = [[t.value, sorted(p.upper() for p in t.params.get('TYPE', []))] for t in c.contents.get('tel', [])]
    out.append({'fn': c.fn.value, 'org': c.org.value, 'tels': tels, 'email': c.email.value,
                'note': c.note.value, 'keep': c.contents.get('x-keep-me', [None])[0] is not None})
print(json.dumps(out))
)";
    const vtest::PythonResult py = vtest::RunPython(script, {contacts + "/work"});
    ASSERT_EQ(py.exitCode, 0) << py.err.toStdString();
    const QJsonArray cards = QJsonDocument::fromJson(py.out.toUtf8()).array();
    ASSERT_EQ(cards.size(), 2);
    QJsonObject quoted, other;
    // The conditional picks the object to assign to, so each card lands in quoted or other
    // whatever the file order.
    for (const QJsonValue& v : cards)
        (v.toObject()["fn"].toString().contains("Quoted") ? quoted : other) = v.toObject();
    EXPECT_EQ(quoted["fn"].toString(), d.NAME);
    EXPECT_EQ(quoted["note"].toString(), "changed");
    EXPECT_EQ(quoted["email"].toString(), d.EMAIL_ADDR);
    EXPECT_EQ(quoted["org"].toArray()[0].toString(), d.OFFICE);
    EXPECT_EQ(quoted["org"].toArray()[1].toString(), d.DEPARTMENT);
    // Exactly one card may carry X-KEEP-ME, the one it was written to. The pair of checks catches
    // both a lost property and one copied to the other card.
    EXPECT_EQ(quoted["keep"].toBool(), firstIsQuoted);
    EXPECT_EQ(other["keep"].toBool(), !firstIsQuoted);
    // Each number becomes text such as "2000 VOICE,WORK", in the order of the card, so one
    // comparison covers values, types and order.
    QStringList tels;
    for (const QJsonValue& t : quoted["tels"].toArray())
        tels << t.toArray()[0].toString() + " " + t.toArray()[1].toVariant().toStringList().join(',');
    EXPECT_EQ(tels.join(" | "),
              "2000 VOICE,WORK | " + d.OFFICE_FAX + " FAX,WORK | " + d.HOME_TEL + " HOME,VOICE | " + d.CELLUAR
                  + " CELL | " + d.OFFICE_TEL2 + " VOICE,WORK")
        << "OFFICE_TEL1 is the business number; MAIN_NUM is not written";

    // The import takes them back as they were.
    Phonebook().EmptyDataSet();
    // The table was emptied first, so the rows checked below can come only from the cards.
    // OFFICE_TEL2 stands last on the card, after the cell number, and must still return to its own
    // field.
    win->ImportFromOutlook(work);
    Finish();
    ASSERT_EQ(Phonebook().TotalCount(), 2);
    for (const DETAIL_INFO& row : Rows())
        if (row.NAME == d.NAME) {
            EXPECT_EQ(row.OFFICE_TEL1, "2000");
            EXPECT_EQ(row.OFFICE_TEL2, d.OFFICE_TEL2);
            EXPECT_EQ(row.MEMO, "changed");
        }
}

TEST_F(PimExchange, FolderErrorsGiveTheirMessagesAndChangeNothing)
{
    Add(Full(1));
    // A value other than OUTLOOK, so that a failed import which still wrote its options would show
    // at the end.
    SetOption("LastImport", "EXCEL");
    struct Case {
        bool import;
        QString folder;
        // Used only when folder is empty, because the import or export then asks the picker for a
        // folder.
        const char* pick; // the picker's answer when asked
        const char* message;
    };
    // A folder that is given but does not exist has its own message. Cancelling, a calendar and a
    // whole store all end in the same one: not a contact folder.
    const Case cases[] = {
        {true, dir + "/gone", "", "error_default_change_or_removed"},
        {false, dir + "/gone", "", "error_default_change_or_removed"},
        {true, QString(), "", "error_not_contact_folder"},         // cancelled
        {false, QString(), "home", "error_not_contact_folder"},    // a calendar
        {true, QString(), "contacts", "error_not_contact_folder"}, // a store
    };
    for (const Case& c : cases) {
        // Cleared for each case, so that the size of 1 below counts this case's message alone.
        phone.boxes.clear();
        if (c.folder.isEmpty())
            PickerAnswers(c.pick);
        if (c.import)
            win->ImportFromOutlook(c.folder);
        else
            win->ExportToOutlook(c.folder);
        Finish();
        ASSERT_EQ(phone.boxes.size(), 1u) << c.message;
        EXPECT_EQ(phone.boxes[0].text, GetText(c.message));
        EXPECT_EQ(phone.boxes[0].kind, 2);
    }
    // After five failures the option, the single row and the empty folder are all as they were
    // before the loop.
    EXPECT_EQ(Option("LastImport"), "EXCEL");
    EXPECT_EQ(Phonebook().TotalCount(), 1);
    EXPECT_TRUE(Files().isEmpty());
    // An empty folder: no message, no options written.
    phone.boxes.clear();
    win->ImportFromOutlook(work);
    Finish();
    EXPECT_TRUE(phone.boxes.empty());
    EXPECT_EQ(Option("LastImport"), "EXCEL");
}

TEST_F(PimExchange, TheChooserAndTheLogInSyncReachTheFolder)
{
    Add(Full(3));
    CreateFormImportExportType();
    // The steps are handed over before ExportPhoneBook() opens the chooser, and the picker's
    // answer is set before OK is clicked, since that click leads on to the picker.
    WhenChooserShown([] {
        FormImportExportType->RadioButtonOutlook->click();
        PickerAnswers("Work");
        FormImportExportType->btnOKClick();
    });
    win->ExportPhoneBook();
    Finish();
    ASSERT_EQ(Files().size(), 1);

    Phonebook().EmptyDataSet();
    // The sync is set up through options alone: it is switched on, the last import was of this
    // kind, and the path is the folder just exported to.
    SetOption("SyncDatabase", "ON");
    SetOption("LastImport", "OUTLOOK");
    SetOption("LastImportPath", work);
    SyncDatabaseOnLogin();
    // Gives events already queued a turn before Finish() is called and the rows are counted.
    QCoreApplication::processEvents();
    Finish();
    ASSERT_EQ(Phonebook().TotalCount(), 1);
    EXPECT_EQ(Rows()[0].NAME, Full(3).NAME);
}

namespace {

// vdirsyncer between the exported collection and another filesystem
// storage; its exit code and output.
int Vdirsyncer(const QString& config, const QStringList& args, QString* out)
{
    QProcess p;
    // Error output is merged in, because callers print this text on failure and one searches it
    // for the word "conflict".
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start("vdirsyncer", QStringList{"-c", config} + args);
    if (!p.waitForStarted(10000)) {
        *out = "vdirsyncer did not start";
        return -1;
    }
    p.waitForFinished(60000);
    *out = QString::fromUtf8(p.readAll());
    // The exit code means nothing after a crash, so a crash returns -1, as a failed start does.
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

} // namespace

TEST_F(PimExchange, VdirsyncerSyncsTheExportToAnotherStorageAndBack)
{
    ASSERT_FALSE(QStandardPaths::findExecutable("vdirsyncer").isEmpty()) << "vdirsyncer is missing";
    ASSERT_TRUE(vtest::HavePythonModules({"vobject"}));
    const QString other = dir + "/other";
    ASSERT_TRUE(QDir().mkpath(other));
    ASSERT_TRUE(QDir().mkpath(dir + "/status"));
    const QString config = dir + "/vdirsyncer.conf";
    // The pair "book" joins the exported folder with a second one. With collections = null each
    // path is itself the collection, not a parent of several. No conflict resolution is set, so a
    // card changed on both sides would make the sync fail instead of being settled quietly.
    Write(config,
          QString("[general]\nstatus_path = \"%1/status/\"\n\n[pair book]\na = \"ours\"\nb = \"theirs\"\n"
                  "collections = null\n\n[storage ours]\ntype = \"filesystem\"\npath = \"%2/\"\n"
                  "fileext = \".vcf\"\n\n[storage theirs]\ntype = \"filesystem\"\npath = \"%3/\"\n"
                  "fileext = \".vcf\"\n")
              .arg(dir, work, other)
              .toUtf8());
    Add(Full(1));
    Add(Full(2));
    win->ExportToOutlook(work);
    Finish();
    QString out;
    // vdirsyncer refuses to sync a pair it has not discovered, so discover runs once before the
    // first sync.
    ASSERT_EQ(Vdirsyncer(config, {"discover", "book"}, &out), 0) << out.toStdString();
    ASSERT_EQ(Vdirsyncer(config, {"sync"}, &out), 0) << out.toStdString();
    ASSERT_EQ(QDir(other).entryList({"*.vcf"}, QDir::Files).size(), 2) << out.toStdString();

    // Changed on the other side: the note of one card.
    const vtest::PythonResult r = vtest::RunPython(R"(
import sys, os, vobject
d = sys.argv[1]
for n in sorted(os.listdir(d)):
    p = os.path.join(d, n)
    c = vobject.readOne(open(p, encoding='utf-8').read())
    if c.fn.value == sys.argv[2]:
        c.note.value = 'edited elsewhere'
        open(p, 'w', encoding='utf-8', newline='').write(c.serialize())
)",
                                                   {other, Full(2).NAME});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    ASSERT_EQ(Vdirsyncer(config, {"sync"}, &out), 0) << out.toStdString();
    // Only the other side changed since the last sync, so the edit must come over without a
    // conflict.
    EXPECT_FALSE(out.contains("conflict", Qt::CaseInsensitive)) << out.toStdString();

    Phonebook().EmptyDataSet();
    win->ImportFromOutlook(work);
    Finish();
    ASSERT_EQ(Phonebook().TotalCount(), 2);
    // Only the edited card has the new note; the other must still have the one it was exported
    // with.
    for (const DETAIL_INFO& row : Rows())
        EXPECT_EQ(row.MEMO, row.NAME == Full(2).NAME ? QString("edited elsewhere") : Full(1).MEMO)
            << row.NAME.toStdString();

    // Exported again, the cards are updated in place and sync back cleanly.
    win->ExportToOutlook(work);
    Finish();
    // Still two files: cards that were changed from outside and imported again are matched to
    // their rows and not written a second time.
    EXPECT_EQ(Files().size(), 2);
    ASSERT_EQ(Vdirsyncer(config, {"sync"}, &out), 0) << out.toStdString();
    EXPECT_EQ(QDir(other).entryList({"*.vcf"}, QDir::Files).size(), 2);
}
