// The phonebook to and from GoldMine's two dBase tables: python3-dbf writes
// the tables we import, dbfread reads the tables we write; the e-mail rows,
// the account numbers, a missing support table, a round trip.
#include "contacts/ExchangeFixture.h"
#include "contacts/UnitGoldMineExchange.h"
#include "contacts/UnitToolbarWin.h"
#include "platform/DBase.h"
#include "platform/PythonPeer.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace ctest;

namespace {

// Contact1 and ContSupp are joined by ACCOUNTNO alone: one row per contact in the first, the
// e-mail rows in the second. A test that checks an address therefore has to follow the account
// number from one table to the other.
class ExchangeGoldMine : public ExchangeTest {
protected:
    // Empty GoldMine tables of our own in dir (ContSupp named as given).
    QString CreateTables(const QString& supportName = "ContSupp.dbf", int accountWidth = 20)
    {
        // Both tables take the same accountWidth, because a number cut to one width would no
        // longer equal the same number cut to another. NOTES is a memo: its 10 characters in the
        // row are a block number, and the text itself lies in a separate memo file.
        const QList<vplat::DBaseField> contact = {{"ACCOUNTNO", 'C', accountWidth, 0},
                                                  {"COMPANY", 'C', 40, 0},
                                                  {"CONTACT", 'C', 40, 0},
                                                  {"DEPARTMENT", 'C', 35, 0},
                                                  {"PHONE1", 'C', 25, 0},
                                                  {"PHONE2", 'C', 25, 0},
                                                  {"PHONE3", 'C', 25, 0},
                                                  {"FAX", 'C', 25, 0},
                                                  {"ADDRESS1", 'C', 40, 0},
                                                  {"ADDRESS2", 'C', 40, 0},
                                                  {"NOTES", 'M', 10, 0},
                                                  {"CITY", 'C', 30, 0}};
        const QList<vplat::DBaseField> support = {{"ACCOUNTNO", 'C', accountWidth, 0},
                                                  {"RECTYPE", 'C', 10, 0},
                                                  {"CONTACT", 'C', 30, 0},
                                                  {"CONTSUPREF", 'C', 35, 0}};
        QString error;
        // EXPECT and not ASSERT, because gtest's fatal checks can't be used in a function that
        // returns a value. After a failure the path is still returned and the test goes on.
        EXPECT_TRUE(vplat::DBaseTable::Create(dir + "/Contact1.dbf", contact, 0x03, &error))
            << error.toStdString();
        // An empty or null name leaves the support table out.
        if (!supportName.isEmpty())
            EXPECT_TRUE(vplat::DBaseTable::Create(dir + "/" + supportName, support, 0x03, &error))
                << error.toStdString();
        return dir + "/Contact1.dbf";
    }
    // Rows of a table as dbfread gives them, each field name -> text.
    QJsonArray ReadWithDbfread(const QString& path)
    {
        // A missing module doesn't stop the helper. Output that is no JSON parses to an empty
        // array, so callers must assert the size before they index a row.
        EXPECT_TRUE(vtest::HavePythonModules({"dbfread"})) << "python3-dbfread is missing";
        // Values are turned into text and None into '', so toString() works on every field; on a
        // JSON number it would give an empty string.
        const vtest::PythonResult r = vtest::RunPython(
            "import sys, json, dbfread\n"
            "print(json.dumps([dict((k, str(v) if v is not None else '') for k, v in r.items())"
            " for r in dbfread.DBF(sys.argv[1], encoding='cp1252')]))",
            {path});
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        return QJsonDocument::fromJson(r.out.toUtf8()).array();
    }
};

} // namespace

// Of the four contacts written, C3 has no name and is dropped, and D4 is the Dan already stored.
// Zoe and Bob are new, which makes three rows in all.
TEST_F(ExchangeGoldMine, ImportsTablesPythonDbfWrites)
{
    ASSERT_TRUE(vtest::HavePythonModules({"dbf"})) << "python3-dbf is missing";
    const char* script = R"(
import sys, dbf
t = dbf.Table(sys.argv[1] + '/CONTACT1.DBF',
              'ACCOUNTNO C(20); COMPANY C(40); CONTACT C(40); DEPARTMENT C(35); PHONE1 C(25); PHONE2 C(25); '
              'PHONE3 C(25); FAX C(25); ADDRESS1 C(40); ADDRESS2 C(40); NOTES M', dbf_type='db3', codepage='cp1252')
t.open(dbf.READ_WRITE)
t.append(('A1', 'Acme', "Zo\u00eb O'Hara", 'Sales', '100', '101', '102', '103', '1 Work St', '2 Home Rd', 'memo\r\nline'))
t.append(('', 'NoMail', 'Bob', '', '200', '', '', '', '', '', ''))
t.append(('C3', 'Unnamed', '', '', '300', '', '', '', '', '', ''))
t.append(('D4', 'Other', 'Dan', '', '400', '', '', '', '', '', ''))
t.close()
s = dbf.Table(sys.argv[1] + '/contsupp.dbf', 'ACCOUNTNO C(20); RECTYPE C(10); CONTACT C(30); CONTSUPREF C(35)',
              dbf_type='db3', codepage='cp1252')
s.open(dbf.READ_WRITE)
s.append(('D4', 'P', 'Web Site', 'www.example.org'))
s.append(('a1', 'p', 'e-mail address', 'zoe@example.org'))
s.append(('A1', 'P', 'E-mail Address', 'second@example.org'))
s.append(('D4', 'C', 'E-mail Address', 'not-an-email-row@example.org'))
s.close()
)";
    const vtest::PythonResult r = vtest::RunPython(script, {dir});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    // Dan is in the phonebook with a second office number and an address.
    DETAIL_INFO dan = Contact("DAN", "400");
    dan.OFFICE_TEL2 = "4002";
    dan.EMAIL_ADDR = "dan@old.example.org";
    dan.IMG_PATH = "/p/dan.png";
    // DAN and 400 match the imported Dan and 400 without regard to case. The bookmark is kept to
    // show that this very row was edited.
    const vplat::Bookmark danRow = Add(dan);
    // The file was written as CONTACT1.DBF, so on a case-sensitive file system the plain
    // lower-case path would find nothing.
    win->ImportFromGoldMine(vplat::FindFileNoCase(dir, "contact1.dbf"));
    Finish();
    ASSERT_EQ(Phonebook().TotalCount(), 3) << "the contact without a name is not imported";
    const std::vector<DETAIL_INFO> rows = Rows();
    // New rows go to the top: Zoe is imported first, then Bob above her, so Bob is rows[0] and Zoe
    // rows[1].
    const DETAIL_INFO& zoe = rows[1];
    // The apostrophe of O'Hara is stored as a space, while the letter outside ASCII comes through
    // cp1252 unchanged.
    EXPECT_EQ(zoe.NAME, QString::fromUtf8("Zo\u00eb O Hara"));
    // PHONE1 fills two fields, MAIN_NUM and OFFICE_TEL1.
    EXPECT_EQ(zoe.MAIN_NUM, "100");
    EXPECT_EQ(zoe.OFFICE_TEL1, "100");
    EXPECT_EQ(zoe.HOME_TEL, "101");
    EXPECT_EQ(zoe.CELLUAR, "102");
    EXPECT_EQ(zoe.OFFICE_FAX, "103");
    EXPECT_EQ(zoe.OFFICE, "Acme");
    EXPECT_EQ(zoe.DEPARTMENT, "Sales");
    EXPECT_EQ(zoe.OFFICE_ADDR, "1 Work St");
    EXPECT_EQ(zoe.HOME_ADDR, "2 Home Rd");
    EXPECT_EQ(zoe.MEMO, "memo\r\nline");
    EXPECT_EQ(zoe.EMAIL_ADDR, "zoe@example.org") << "the first e-mail row, in any letter case";
    EXPECT_EQ(rows[0].NAME, "Bob");
    EXPECT_EQ(rows[0].EMAIL_ADDR, "") << "no account, no mail";
    EXPECT_EQ(Field(danRow, "NAME"), "Dan");
    EXPECT_EQ(Field(danRow, "OFFICE_TEL2"), "4002");
    EXPECT_EQ(Field(danRow, "IMG_PATH"), "/p/dan.png");
    EXPECT_EQ(Field(danRow, "EMAIL_ADDR"), "") << "a matched contact without an e-mail row loses its address";
    EXPECT_EQ(Option("LastImport"), "GOLDMINE");
}

TEST_F(ExchangeGoldMine, ExportWritesContactAndMailRowsThatDbfreadReads)
{
    const QString file = CreateTables();
    DETAIL_INFO a = Contact("Ann", "100");
    a.OFFICE = "Acme";
    a.EMAIL_ADDR = "ann@example.org";
    // The text has 12 + 600 = 612 characters, more than one 512-byte memo block, so it has to be
    // written and read across blocks.
    a.MEMO = "a long memo " + QString("x").repeated(600);
    // PHONE1 is expected to be 100 below, so the export must take it from MAIN_NUM and not from
    // this field.
    a.OFFICE_TEL1 = "not written";
    Add(Contact("Bob", "200")); // no mail: an e-mail row all the same
    Add(a);
    win->ExportToGoldMine(file);
    Finish();
    // Twice: found again, nothing added; a changed address is updated.
    Phonebook().EmptyDataSet();
    a.EMAIL_ADDR = "ann@new.example.org";
    Add(Contact("Bob", "200"));
    Add(a);
    win->ExportToGoldMine(file);
    Finish();
    const QJsonArray contacts = ReadWithDbfread(file);
    ASSERT_EQ(contacts.size(), 2);
    const QJsonObject ann = contacts[0].toObject();
    EXPECT_EQ(ann["CONTACT"].toString(), "Ann");
    EXPECT_EQ(ann["PHONE1"].toString(), "100");
    EXPECT_EQ(ann["COMPANY"].toString(), "Acme");
    // The account number is name, company and main number run together: Ann + Acme + 100. Bob has
    // no company and gets Bob200. The contact added last is written first, so Ann is row 0.
    EXPECT_EQ(ann["ACCOUNTNO"].toString(), "AnnAcme100");
    EXPECT_EQ(ann["NOTES"].toString(), a.MEMO);
    EXPECT_EQ(contacts[1].toObject()["ACCOUNTNO"].toString(), "Bob200");
    const QJsonArray mail = ReadWithDbfread(dir + "/ContSupp.dbf");
    // Two exports leave two mail rows: the second run rewrites Ann's address in place, and Bob
    // keeps a row with an empty CONTSUPREF.
    ASSERT_EQ(mail.size(), 2);
    EXPECT_EQ(mail[0].toObject()["ACCOUNTNO"].toString(), "AnnAcme100");
    EXPECT_EQ(mail[0].toObject()["RECTYPE"].toString(), "P");
    EXPECT_EQ(mail[0].toObject()["CONTACT"].toString(), "E-mail Address");
    EXPECT_EQ(mail[0].toObject()["CONTSUPREF"].toString(), "ann@new.example.org");
    EXPECT_EQ(mail[1].toObject()["CONTSUPREF"].toString(), "");
}

TEST_F(ExchangeGoldMine, ANewAccountNumberNeverTakesAnotherContactsMail)
{
    // ACCOUNTNO is 8 wide here, which Annabel1 fills exactly. The other Annabel needs a number
    // that differs yet still fits, or one mail row would answer for both. The capitals in the file
    // name check that the support table is found in any letter case.
    const QString file = CreateTables("CONTSUPP.DBF", 8);
    DETAIL_INFO a = Contact("Annabel", "1");
    a.EMAIL_ADDR = "first@example.org";
    DETAIL_INFO b = Contact("Annabel", "2"); // cut to 8 the same account
    b.EMAIL_ADDR = "second@example.org";
    Add(b);
    Add(a);
    win->ExportToGoldMine(file);
    Finish();
    vplat::DBaseTable t;
    ASSERT_TRUE(t.Open(file));
    ASSERT_EQ(t.RowCount(), 2);
    EXPECT_EQ(t.Value(0, "ACCOUNTNO"), "Annabel1");
    EXPECT_NE(t.Value(1, "ACCOUNTNO"), "Annabel1");
    EXPECT_LE(t.Value(1, "ACCOUNTNO").size(), 8);
    // With the phonebook emptied nothing can be matched, so the addresses checked below come from
    // the tables alone. The import turns the order round: the first row of the file ends up last.
    Phonebook().EmptyDataSet();
    win->ImportFromGoldMine(file);
    Finish();
    const std::vector<DETAIL_INFO> rows = Rows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1].EMAIL_ADDR, "first@example.org");
    EXPECT_EQ(rows[0].EMAIL_ADDR, "second@example.org");
}

TEST_F(ExchangeGoldMine, AFolderWithoutTheSupportTable)
{
    const QString file = CreateTables(QString());
    {
        // The block ends the life of t before the import opens the same file.
        vplat::DBaseTable t;
        ASSERT_TRUE(t.Open(file));
        vplat::DBaseRecord r = t.NewRecord();
        t.SetValue(r, "CONTACT", "Ann");
        ASSERT_TRUE(t.Post(r));
    }
    win->ImportFromGoldMine(file);
    Finish();
    // Ann has a name, so her row isn't dropped for lack of one; without the support table no
    // contact is taken. The run still records itself in LastImport.
    EXPECT_EQ(Phonebook().TotalCount(), 0);
    EXPECT_EQ(Option("LastImport"), "GOLDMINE");
    Add("Bob", "1");
    win->ExportToGoldMine(file);
    Finish();
    vplat::DBaseTable t;
    ASSERT_TRUE(t.Open(file));
    // The one row is Ann's from above: the export needs the support table too and doesn't add Bob.
    EXPECT_EQ(t.RowCount(), 1) << "nothing written";
    // No file: nothing at all.
    SetOption("LastImport", "x");
    // A missing contact table stops earlier than a missing support table: here even LastImport
    // keeps its old value.
    win->ImportFromGoldMine(dir + "/none.dbf");
    Finish();
    EXPECT_EQ(Option("LastImport"), "x");
}

TEST_F(ExchangeGoldMine, AThousandContactsComeBackWithEveryField)
{
    const QString file = CreateTables();
    std::vector<DETAIL_INFO> people;
    for (int i = 0; i < 1000; ++i)
        people.push_back(Full(i));
    // Added from last to first, so that the table starts with people[0] and the export writes the
    // people in their own order.
    for (auto it = people.rbegin(); it != people.rend(); ++it)
        Add(*it);
    win->ExportToGoldMine(file);
    Finish();
    win->NewPhoneBook();
    win->ImportFromGoldMine(file);
    Finish();
    const std::vector<DETAIL_INFO> back = Rows();
    ASSERT_EQ(back.size(), people.size());
    // The import puts each new row on top, so person 0 is at the bottom: people[i] is found at
    // index 999 - i.
    for (size_t i = 0; i < people.size(); ++i)
        ExpectSameContact(back[people.size() - 1 - i], people[i], false);
}
