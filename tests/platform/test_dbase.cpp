// dBase tables: the file layout written and read, edits in place, code
// pages, memos, tables that lie about themselves, and Python's dbf and
// dbfread as the peers on both sides.
#include "PythonPeer.h"
#include "common/TestEnv.h"
#include "platform/DBase.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <functional>
#include <gtest/gtest.h>

using namespace vplat;

namespace {

// Name, type, length and decimals of each field. The lengths add up to 152 and the deletion mark
// makes a record of 153 bytes; several tests below compute byte offsets from these lengths and
// this order, so a change here has to be carried over to them.
const QList<DBaseField> kContactFields = {
    {"ACCOUNTNO", 'C', 20, 0}, {"CONTACT", 'C', 40, 0}, {"PHONE1", 'C', 25, 0},  {"COMPANY", 'C', 40, 0},
    {"NOTES", 'M', 10, 0},     {"AMOUNT", 'N', 8, 2},   {"CREATEON", 'D', 8, 0}, {"ACTIVE", 'L', 1, 0},
};

// Everything is text, since SetValue takes and Value returns text whatever the field type.
struct Row {
    QString account, contact, phone, company, notes, amount, created, active;
};

// Creates a table and posts the rows through the class under test. The table closes when the
// function returns, so the caller can read the finished files or open them again.
QString MakeTable(const QString& dir, const QList<Row>& rows, uint8_t ld = 0x03,
                  const QString& name = "CONTACT1.DBF")
{
    const QString path = dir + "/" + name;
    QString error;
    // EXPECT and not ASSERT, because the function returns a path; a failure here is reported and
    // the test goes on.
    EXPECT_TRUE(DBaseTable::Create(path, kContactFields, ld, &error)) << error.toStdString();
    DBaseTable t;
    EXPECT_TRUE(t.Open(path)) << t.LastError().toStdString();
    for (const Row& r : rows) {
        DBaseRecord rec = t.NewRecord();
        EXPECT_TRUE(t.SetValue(rec, "ACCOUNTNO", r.account));
        EXPECT_TRUE(t.SetValue(rec, "CONTACT", r.contact));
        EXPECT_TRUE(t.SetValue(rec, "PHONE1", r.phone));
        EXPECT_TRUE(t.SetValue(rec, "COMPANY", r.company));
        EXPECT_TRUE(t.SetValue(rec, "NOTES", r.notes));
        EXPECT_TRUE(t.SetValue(rec, "AMOUNT", r.amount));
        EXPECT_TRUE(t.SetValue(rec, "CREATEON", r.created));
        EXPECT_TRUE(t.SetValue(rec, "ACTIVE", r.active));
        EXPECT_TRUE(t.Post(rec)) << t.LastError().toStdString();
    }
    return path;
}

// The first row fills every field, the second leaves most of them blank, and the third has a long
// memo, a negative amount, a date with dashes and a logical value that is not set.
const QList<Row> kRows = {
    {"A1", "Ann O Neil", "+1 (555) 0100", QString::fromUtf8("Müller & Söhne"), "first line\r\nsecond line",
     "12.5", "20240131", "T"},
    {"B2", "Bo Li", "200", "", "", "", "", "F"},
    {"C3", "Cy", "300", "Cyco", QString("x").repeated(1500), "-3", "2023-05-06", ""},
};

// Reads the values back through a second table object, then checks the raw bytes, so that a
// mistake made alike in writing and reading still shows.
TEST(DBase, WritesATableAndReadsItBack)
{
    const QString path = MakeTable(vtest::MakeTempFolder(), kRows);
    DBaseTable t;
    ASSERT_TRUE(t.Open(path));
    ASSERT_EQ(t.RowCount(), 3);
    EXPECT_EQ(t.Value(0, "CONTACT"), "Ann O Neil");
    // Field names are matched without regard to case.
    EXPECT_EQ(t.Value(0, "company"), QString::fromUtf8("Müller & Söhne"));
    EXPECT_EQ(t.Value(0, "NOTES"), "first line\r\nsecond line");
    // The field has two decimals, so "12.5" is stored and returned as "12.50".
    EXPECT_EQ(t.Value(0, "AMOUNT"), "12.50");
    EXPECT_EQ(t.Value(0, "CREATEON"), "20240131");
    EXPECT_EQ(t.Value(0, "ACTIVE"), "T");
    EXPECT_EQ(t.Value(1, "NOTES"), "");
    EXPECT_EQ(t.Value(1, "AMOUNT"), "");
    EXPECT_EQ(t.Value(1, "ACTIVE"), "F");
    EXPECT_EQ(t.Value(2, "NOTES"), QString("x").repeated(1500)); // spans blocks
    EXPECT_EQ(t.Value(2, "AMOUNT"), "-3.00");
    // Given as 2023-05-06: a date with dashes is accepted and stored as eight digits.
    EXPECT_EQ(t.Value(2, "CREATEON"), "20230506");
    EXPECT_EQ(t.Value(2, "ACTIVE"), "");
    // A row past the end or an unknown field gives an empty text and no error.
    EXPECT_EQ(t.Value(3, "CONTACT"), "");
    EXPECT_EQ(t.Value(0, "NOSUCH"), "");

    const QByteArray b = vtest::ReadFileBytes(path);
    // The leading 1 is the deletion mark in front of every record; the sum is 153.
    const int recordLength = 1 + 20 + 40 + 25 + 40 + 10 + 8 + 8 + 1;
    // A 32-byte header, 32 bytes for each of the eight fields and the terminator byte: 289.
    const int headerLength = 32 + 32 * kContactFields.size() + 1;
    EXPECT_EQ(uint8_t(b[0]), 0x83); // dBase III with a memo file
    // The lowest byte of the 32-bit record count.
    EXPECT_EQ(uint8_t(b[4]), 3);
    // Lengths are stored low byte first: 289 is 0x0121, so byte 8 holds 0x21 and byte 9 holds
    // 0x01.
    EXPECT_EQ(uint8_t(b[8]) | uint8_t(b[9]) << 8, headerLength);
    EXPECT_EQ(uint8_t(b[10]) | uint8_t(b[11]) << 8, recordLength);
    // The language driver passed to Create, which decides the code page.
    EXPECT_EQ(uint8_t(b[29]), 0x03);
    EXPECT_EQ(b[headerLength - 1], '\x0D');
    // 289 + 3 * 153 + 1 = 749 bytes; the last one is the end mark.
    EXPECT_EQ(b.size(), headerLength + 3 * recordLength + 1);
    EXPECT_EQ(b.back(), '\x1A');
    EXPECT_TRUE(QFileInfo::exists(QFileInfo(path).absolutePath() + "/CONTACT1.dbt"));
}

// Compares whole files around an edit and an append, to show that a post touches its own record
// and not its neighbours.
TEST(DBase, EditsInPlaceAndAppendsBeforeTheEndMark)
{
    const QString path = MakeTable(vtest::MakeTempFolder(), kRows);
    const QByteArray before = vtest::ReadFileBytes(path);
    {
        // The table lives in a block of its own so that it is closed before the bytes are read
        // again.
        DBaseTable t;
        ASSERT_TRUE(t.Open(path));
        DBaseRecord rec = t.Edit(1);
        ASSERT_FALSE(rec.IsNew());
        ASSERT_TRUE(t.SetValue(rec, "PHONE1", "201"));
        ASSERT_TRUE(t.Post(rec));
        EXPECT_EQ(t.Value(1, "PHONE1"), "201");
    }
    const QByteArray after = vtest::ReadFileBytes(path);
    ASSERT_EQ(after.size(), before.size());
    int changed = 0;
    // "200" becomes "201" in a field padded with blanks, so exactly one byte may differ outside
    // the update date.
    for (qsizetype i = 4; i < after.size(); ++i) // bytes 1..3: the update date
        changed += after[i] != before[i];
    EXPECT_EQ(changed, 1) << "only the one character of the edited field";
    {
        DBaseTable t;
        ASSERT_TRUE(t.Open(path));
        DBaseRecord rec = t.NewRecord();
        ASSERT_TRUE(t.SetValue(rec, "CONTACT", "Dee"));
        ASSERT_TRUE(t.Post(rec));
        EXPECT_EQ(t.RowCount(), 4);
    }
    const QByteArray appended = vtest::ReadFileBytes(path);
    EXPECT_EQ(uint8_t(appended[4]), 4);
    EXPECT_EQ(appended.back(), '\x1A');
    // The second term works out one record from the old file: (749 - 1 - 289) / 3 = 153. The end
    // mark is overwritten and set again behind the new record; if it were left in place the file
    // would grow by 154.
    EXPECT_EQ(appended.size(), before.size() + (before.size() - 1 - (32 + 32 * 8 + 1)) / 3);
}

// Find gives the index of the first row where all the named fields match, or -1. Posts must keep
// its index current, both for the new key and for the old one.
TEST(DBase, FindsIgnoringCaseAndFollowsPosts)
{
    const QString path = MakeTable(vtest::MakeTempFolder(), kRows);
    DBaseTable t;
    ASSERT_TRUE(t.Open(path));
    EXPECT_EQ(t.Find({"CONTACT", "PHONE1"}, {"ann o neil", "+1 (555) 0100"}), 0);
    EXPECT_EQ(t.Find({"contact", "phone1"}, {"BO LI", "200"}), 1);
    EXPECT_EQ(t.Find({"CONTACT", "PHONE1"}, {"Bo Li", "201"}), -1);
    // An unknown field makes the search fail, even though the other value matches a row.
    EXPECT_EQ(t.Find({"CONTACT", "NOSUCH"}, {"Bo Li", "x"}), -1);
    // The index follows an edit and an append.
    DBaseRecord rec = t.Edit(1);
    ASSERT_TRUE(t.SetValue(rec, "PHONE1", "201"));
    ASSERT_TRUE(t.Post(rec));
    // The old key has to leave the index; otherwise Find would return a row that no longer has the
    // value.
    EXPECT_EQ(t.Find({"CONTACT", "PHONE1"}, {"Bo Li", "200"}), -1);
    EXPECT_EQ(t.Find({"CONTACT", "PHONE1"}, {"Bo Li", "201"}), 1);
    // Becomes row 3 with the same key as row 1, differing only in case.
    DBaseRecord twin = t.NewRecord();
    ASSERT_TRUE(t.SetValue(twin, "CONTACT", "BO LI"));
    ASSERT_TRUE(t.SetValue(twin, "PHONE1", "201"));
    ASSERT_TRUE(t.Post(twin));
    EXPECT_EQ(t.Find({"CONTACT", "PHONE1"}, {"Bo Li", "201"}), 1) << "the first such row";
    // The twin was posted without an account number and is the only such row, so an empty search
    // value finds blank fields.
    EXPECT_EQ(t.Find({"ACCOUNTNO"}, {""}), 3);
    // A value longer than its field finds the row it was stored as.
    DBaseRecord longName = t.NewRecord();
    // Longer than the 40 bytes of CONTACT. Find has to cut the search value just as the post cut
    // the stored one, or the row could not be found by its own name.
    const QString name = QString("A name of fifty characters, longer than forty ok");
    ASSERT_TRUE(t.SetValue(longName, "CONTACT", name));
    ASSERT_TRUE(t.Post(longName));
    EXPECT_EQ(t.Find({"CONTACT"}, {name.toUpper()}), 4);
}

// Numbers, dates and logical values that do not fit are refused, while character texts are cut to
// the field length.
TEST(DBase, ValuesAreCheckedAndCutToTheField)
{
    const QString dir = vtest::MakeTempFolder();
    const QString path = MakeTable(dir, {});
    DBaseTable t;
    ASSERT_TRUE(t.Open(path));
    DBaseRecord rec = t.NewRecord();
    // All cases go into the same record in this order, and a refused value does not count. The
    // last accepted ones are therefore "" for AMOUNT and "n" for ACTIVE, which the checks after
    // the post expect. "12345.6" just fits, as 12345.60 takes all eight places.
    const struct {
        const char* field;
        QString text;
        bool ok;
    } cases[] = {
        {"AMOUNT", "123456.7", false}, // 123456.70 needs 9 places
        {"AMOUNT", "12345.6", true},     {"AMOUNT", "12a", false},         {"AMOUNT", "", true},
        {"CREATEON", "20240230", false}, {"CREATEON", "2024-02-29", true}, {"CREATEON", "tomorrow", false},
        {"ACTIVE", "yes", false},        {"ACTIVE", "TRUE", true},         {"ACTIVE", "n", true},
        {"NOSUCH", "x", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(t.SetValue(rec, c.field, c.text), c.ok) << c.field << " " << c.text.toStdString();
    ASSERT_TRUE(t.SetValue(rec, "ACCOUNTNO", "Ann O NeilAcme Corp+1 (555) 0100"));
    ASSERT_TRUE(t.Post(rec));
    // The first 20 bytes: "Ann O Neil" (10), "Acme Corp" (9) and the plus sign.
    EXPECT_EQ(t.Value(0, "ACCOUNTNO"), "Ann O NeilAcme Corp+");
    EXPECT_EQ(t.Value(0, "AMOUNT"), "");
    // "n" is stored in its normal form F; "TRUE" and "n" are accepted spellings, not values that
    // come back.
    EXPECT_EQ(t.Value(0, "ACTIVE"), "F");

    // A double-byte page is cut between characters, never inside one.
    const QString sjis = MakeTable(dir, {}, 0x7B, "SJIS.DBF");
    DBaseTable j;
    ASSERT_TRUE(j.Open(sjis));
    DBaseRecord jr = j.NewRecord();
    // One byte for a and two for each of the other letters: nine of them make 19 bytes, and the
    // tenth would need bytes 20 and 21 of a 20-byte field.
    ASSERT_TRUE(j.SetValue(jr, "ACCOUNTNO", QString::fromUtf8("a日本語の名前です長い")));
    ASSERT_TRUE(j.Post(jr));
    EXPECT_EQ(j.Value(0, "ACCOUNTNO"), QString::fromUtf8("a日本語の名前です長"))
        << "19 of 20 bytes, not half a letter";
}

// Each text has letters that another code page would turn into something else; the euro sign and
// Œ, for one, exist in CP1252 but not in Latin-1.
TEST(DBase, CodePageByLanguageDriver)
{
    const struct {
        uint8_t ld;
        QString text;
    } cases[] = {
        {0x00, QString::fromUtf8("Café € Œuvre")}, {0x03, QString::fromUtf8("Café € Œuvre")},
        {0x57, QString::fromUtf8("Café € Œuvre")}, {0x02, QString::fromUtf8("Ça ñ ü")},
        {0xC9, QString::fromUtf8("Жанна Дарк")},   {0xC8, QString::fromUtf8("Łódź Škoda")},
        {0x7B, QString::fromUtf8("山田太郎")},
    };
    const QString dir = vtest::MakeTempFolder();
    int n = 0;
    for (const auto& c : cases) {
        // The same text goes into CONTACT and NOTES, because the table and the memo file both have
        // to be converted. The counter gives each table its own name in the shared folder.
        const QString path
            = MakeTable(dir, {{"", c.text, "", "", c.text, "", "", ""}}, c.ld, QString("CP%1.DBF").arg(n++));
        DBaseTable t;
        ASSERT_TRUE(t.Open(path));
        EXPECT_EQ(t.LanguageDriver(), c.ld);
        EXPECT_EQ(t.Value(0, "CONTACT"), c.text) << int(c.ld);
        EXPECT_EQ(t.Value(0, "NOTES"), c.text) << int(c.ld);
    }
    // Driver 0, no language set, falls back to CP1252.
    EXPECT_EQ(CodePageOf(0x00), "CP1252");
    EXPECT_EQ(CodePageOf(0x65), "CP866");
}

// Changes the bytes of a finished table by hand, since this needs a deletion mark and leading
// blanks exactly where the test wants them.
TEST(DBase, SkipsDeletedRecordsAndTrimsOnlyTrailingBlanks)
{
    const QString path = MakeTable(vtest::MakeTempFolder(), kRows);
    QByteArray b = vtest::ReadFileBytes(path);
    const int header = 32 + 32 * 8 + 1;
    // The first byte of a record is a blank while it is live and * once it is deleted; its data
    // stays in the file.
    b[header + 0] = '*'; // first record deleted
    const int recordLength = 1 + 20 + 40 + 25 + 40 + 10 + 8 + 8 + 1;
    // Two records of 153 bytes, the deletion mark and ACCOUNTNO come before it: 289 + 306 + 1 + 20
    // = 616.
    const int contact = header + recordLength * 2 + 1 + 20;
    // Four bytes replaced by four, so the file keeps its length and still agrees with its header.
    b.replace(contact, 4, "  Cy"); // leading blanks belong to the value
    b.replace(contact + 4, 2, "  ");
    vtest::WriteFileBytes(path, b);
    DBaseTable t;
    ASSERT_TRUE(t.Open(path));
    // Rows count live records only: row 0 is now the second record of the file and row 1 the
    // third.
    ASSERT_EQ(t.RowCount(), 2);
    EXPECT_EQ(t.Value(0, "CONTACT"), "Bo Li");
    EXPECT_EQ(t.Value(1, "CONTACT"), "  Cy");
    // A deleted record must not be found either, as a caller would then edit the wrong row.
    EXPECT_EQ(t.Find({"CONTACT"}, {"ann o neil"}), -1);
}

// The bytes of a good table and its memo file, for the damaged variants.
struct Damage {
    const char* what;
    // Changes copies of the two files in place; both start out good, so the edit is the only thing
    // wrong with them.
    std::function<void(QByteArray& dbf, QByteArray& dbt)> edit;
};

// Runs Open on one damaged pair of files after another. A header that promises more than the file
// holds must end in an error, not in a read past the end.
TEST(DBase, RefusesTablesThatDoNotMatchTheirHeader)
{
    const QString dir = vtest::MakeTempFolder();
    const QString good = MakeTable(dir, kRows, 0x03, "GOOD.DBF");
    const QByteArray dbf = vtest::ReadFileBytes(good);
    const QByteArray dbt = vtest::ReadFileBytes(dir + "/GOOD.dbt");
    const int header = 32 + 32 * 8 + 1;
    // Offsets in the header: record count at 4 to 7, header length at 8 and 9, record length at 10
    // and 11. Field k has its entry at 32 + 32 * k, with the type at +11 and the length at +16.
    // Setting byte 9 to 0x7F, for example, claims a header of 32545 bytes in a file of 749. The
    // memo number stands behind the deletion mark and the 125 bytes of the first four fields.
    const Damage cases[] = {
        {"too short", [](QByteArray& b, QByteArray&) { b.truncate(20); }},
        {"Visual FoxPro", [](QByteArray& b, QByteArray&) { b[0] = char(0x30); }},
        {"encrypted", [](QByteArray& b, QByteArray&) { b[15] = 1; }},
        {"header longer than the file", [](QByteArray& b, QByteArray&) { b[9] = char(0x7F); }},
        {"header shorter than one field",
         [](QByteArray& b, QByteArray&) {
             // A header of 32 bytes has no room for a field entry and its terminator.
             b[8] = 32;
             b[9] = 0;
         }},
        {"no field terminator", [&](QByteArray& b, QByteArray&) { b[header - 1] = 'X'; }},
        {"record length off by one", [](QByteArray& b, QByteArray&) { b[10] = char(uint8_t(b[10]) + 1); }},
        {"more records than the file holds", [](QByteArray& b, QByteArray&) { b[4] = 4; }},
        {"record count near 2^32", [](QByteArray& b, QByteArray&) { b[7] = char(0xFF); }},
        {"truncated inside the last record", [](QByteArray& b, QByteArray&) { b.chop(10); }},
        {"an unknown field type", [](QByteArray& b, QByteArray&) { b[32 + 11] = 'B'; }},
        {"a date of nine bytes",
         [](QByteArray& b, QByteArray&) {
             // CREATEON is the seventh field, hence 6 * 32.
             b[32 + 6 * 32 + 16] = 9;
             // The record length grows along with the field, so the two still agree and only the
             // width of the date is left to object to.
             b[10] = char(uint8_t(b[10]) + 1);
         }},
        {"a field without a name", [](QByteArray& b, QByteArray&) { b[32] = 0; }},
        {"a memo beyond its file",
         [&](QByteArray& b, QByteArray&) { b.replace(header + 1 + 125, 10, "     99999"); }},
        {"a memo number that is no number",
         [&](QByteArray& b, QByteArray&) { b.replace(header + 1 + 125, 10, "    12ab34"); }},
        {"the memo file missing", [](QByteArray&, QByteArray& m) { m.clear(); }},
        {"a memo file without header", [](QByteArray&, QByteArray& m) { m.truncate(10); }},
    };
    int n = 0;
    for (const Damage& c : cases) {
        // Fresh copies for every case, so that damage does not add up.
        QByteArray b = dbf, m = dbt;
        c.edit(b, m);
        const QString sub = dir + QString("/d%1").arg(n++);
        QDir().mkpath(sub);
        vtest::WriteFileBytes(sub + "/T.DBF", b);
        // For the missing memo file nothing is written at all; an empty file would be a different
        // case.
        if (!m.isEmpty() || c.what != std::string("the memo file missing"))
            vtest::WriteFileBytes(sub + "/T.DBT", m);
        if (std::string(c.what) == "the memo file missing")
            QFile::remove(sub + "/T.DBT");
        DBaseTable t;
        EXPECT_FALSE(t.Open(sub + "/T.DBF")) << c.what;
        EXPECT_FALSE(t.LastError().isEmpty()) << c.what;
        EXPECT_FALSE(t.IsOpen()) << c.what;
        // After a failed Open the table must look closed, with no rows left from a partly read
        // header.
        EXPECT_EQ(t.RowCount(), 0) << c.what;
    }
    // The undamaged copy opens, with its memo file in another letter case.
    const QString sub = dir + "/ok";
    QDir().mkpath(sub);
    // The two names differ in the case of both stem and extension, as happens with files copied
    // from a system that ignores case.
    vtest::WriteFileBytes(sub + "/T.dbf", dbf);
    vtest::WriteFileBytes(sub + "/t.DBT", dbt);
    DBaseTable t;
    EXPECT_TRUE(t.Open(sub + "/T.dbf")) << t.LastError().toStdString();
}

// The size must be checked before the content is read into memory, and the limit has to be a
// refusal with a reason the user can understand.
TEST(DBase, RefusesAFileAboveTheLimit)
{
    const QString path = vtest::MakeTempFolder() + "/BIG.DBF";
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // One byte over the limit. Growing the empty file leaves a hole, so hardly any disk space is
    // used.
    ASSERT_TRUE(f.resize(kDBaseMaxFileSize + 1)); // sparse
    f.close();
    DBaseTable t;
    EXPECT_FALSE(t.Open(path));
    // A file of zero bytes would fail on its header too; the word in the message shows that it was
    // the size that stopped it.
    EXPECT_TRUE(t.LastError().contains("larger")) << t.LastError().toStdString();
}

TEST(DBase, ReadsDBaseFourMemos)
{
    // Version 0x8B: memo blocks of 64 bytes, each memo with its own header.
    const QString dir = vtest::MakeTempFolder();
    // The table is put together by hand, because Create in these tests gives the dBase III form.
    QByteArray dbf(32, '\0');
    dbf[0] = char(0x8B);
    dbf[4] = 1;
    // 32 + 2 * 32 + 1 = 97 fits one byte, so the high byte can stay zero; the record length of 21
    // does as well.
    dbf[8] = char(32 + 2 * 32 + 1);
    dbf[10] = char(1 + 10 + 10);
    dbf[29] = 0x03;
    QByteArray f1(32, '\0'), f2(32, '\0');
    f1.replace(0, 4, "NAME");
    f1[11] = 'C';
    f1[16] = 10;
    f2.replace(0, 5, "NOTES");
    f2[11] = 'M';
    f2[16] = 10;
    // One record: the deletion mark, NAME padded to ten, and the memo number 1 set to the right in
    // its ten places. The end mark follows.
    dbf += f1 + f2 + '\x0D' + " Zed       " + "         1" + '\x1A';
    QByteArray dbt(64, '\0');
    // The next free block. Block 0 is the header and the memo takes blocks 1 and 2, so the next
    // one is 3.
    dbt[0] = 3;
    // The block size; a memo number times 64 gives its place in the file.
    dbt[20] = 64;
    // 0x1A ends a memo in dBase III. Here the length decides, so the text behind that byte must be
    // read too.
    const QByteArray memo = "a dBase IV memo\x1A with its terminator inside";
    // The size is given because the bytes end in a zero, which would otherwise be taken for the
    // end of the string.
    QByteArray block("\xFF\xFF\x08\x00", 4);
    // The stored length includes the eight bytes of the memo's own header: 43 + 8 = 51.
    block += char(memo.size() + 8);
    block += QByteArray(3, '\0');
    block += memo;
    dbt += block + QByteArray(128 - block.size(), '\0');
    vtest::WriteFileBytes(dir + "/IV.DBF", dbf);
    vtest::WriteFileBytes(dir + "/IV.DBT", dbt);
    DBaseTable t;
    ASSERT_TRUE(t.Open(dir + "/IV.DBF")) << t.LastError().toStdString();
    EXPECT_EQ(t.Value(0, "NAME"), "Zed");
    EXPECT_EQ(t.Value(0, "NOTES"), QString::fromLatin1(memo));
    // A new memo goes to a new block in the same form.
    DBaseRecord rec = t.Edit(0);
    ASSERT_TRUE(t.SetValue(rec, "NOTES", "second memo"));
    ASSERT_TRUE(t.Post(rec));
    DBaseTable again;
    ASSERT_TRUE(again.Open(dir + "/IV.DBF"));
    EXPECT_EQ(again.Value(0, "NOTES"), "second memo");
    // Block 3 starts at 3 * 64 = 192, the place the header named as free; the first memo is left
    // where it was.
    EXPECT_EQ(vtest::ReadFileBytes(dir + "/IV.DBT").mid(192, 4), QByteArray("\xFF\xFF\x08\x00", 4));
}

// A file the process may read but not write (by its mode, or for root by
// the immutable attribute) opens read only.
class ReadOnlyFile {
public:
    // Takes the write permission away, then tries to open for writing. Root is not held back by
    // the mode, so in that case the immutable attribute is set.
    explicit ReadOnlyFile(const QString& path) : m_path(path)
    {
        QFile::setPermissions(path, QFile::ReadOwner);
        if (!QFile(path).open(QIODevice::ReadWrite))
            return;
        // True only if chattr worked; on a file system without the attribute the file stays
        // writable and Holds() says so.
        m_immutable = QProcess::execute("chattr", {"+i", path}) == 0;
    }
    // The attribute has to go first: the mode of an immutable file cannot be changed, nor can the
    // file be deleted with its folder.
    ~ReadOnlyFile()
    {
        if (m_immutable)
            QProcess::execute("chattr", {"-i", m_path});
        QFile::setPermissions(m_path, QFile::ReadOwner | QFile::WriteOwner);
    }
    // Tests what really happens on opening for writing and does not rely on what the constructor
    // tried.
    bool Holds() const { return !QFile(m_path).open(QIODevice::ReadWrite); }

private:
    QString m_path;
    bool m_immutable = false;
};

TEST(DBase, ReadOnlyTableRefusesPosts)
{
    const QString path = MakeTable(vtest::MakeTempFolder(), kRows);
    // Both guards are declared before the table, so the table is closed before they give the files
    // their permissions back.
    ReadOnlyFile table(path);
    ReadOnlyFile memo(QFileInfo(path).absolutePath() + "/CONTACT1.dbt");
    if (!table.Holds())
        GTEST_SKIP() << "no way here to make a file read only";
    DBaseTable t;
    ASSERT_TRUE(t.Open(path));
    EXPECT_TRUE(t.IsReadOnly());
    // Edit and SetValue only work on the record in memory and succeed on a read-only table; the
    // refusal comes with Post.
    DBaseRecord rec = t.Edit(0);
    ASSERT_TRUE(t.SetValue(rec, "CONTACT", "x"));
    EXPECT_FALSE(t.Post(rec));
    EXPECT_FALSE(t.LastError().isEmpty());
    EXPECT_EQ(t.Value(0, "CONTACT"), "Ann O Neil");
}

// Old tables come in any spelling, so a name is looked up without regard to case and the path
// returned has the spelling found on disk.
TEST(DBase, FindsFilesInAnyLetterCase)
{
    const QString dir = vtest::MakeTempFolder();
    vtest::WriteFileBytes(dir + "/CONTSUPP.DBF", "x");
    EXPECT_EQ(FindFileNoCase(dir, "ContSupp.dbf"), dir + "/CONTSUPP.DBF");
    // Two names that differ only in case can stand side by side on a case-sensitive file system,
    // and then the exact one must win.
    vtest::WriteFileBytes(dir + "/ContSupp.dbf", "y");
    EXPECT_EQ(FindFileNoCase(dir, "ContSupp.dbf"), dir + "/ContSupp.dbf") << "an exact match first";
    EXPECT_EQ(FindFileNoCase(dir, "none.dbf"), "");
}

// Makes the same changes to a table on disk and to one in memory and compares the bytes. Other
// tests can rely on the fake only as long as the two agree.
TEST(DBase, InMemoryFakeActsLikeTheFileAndFailsOnRequest)
{
    const QString dir = vtest::MakeTempFolder();
    const QString path = MakeTable(dir, kRows);
    const QByteArray dbf = vtest::ReadFileBytes(path), dbt = vtest::ReadFileBytes(dir + "/CONTACT1.dbt");
    DBaseTable onDisk, inMemory;
    ASSERT_TRUE(onDisk.Open(path));
    ASSERT_TRUE(inMemory.OpenInMemory(dbf, dbt));
    for (DBaseTable* t : {&onDisk, &inMemory}) {
        // A changed memo and an appended row between them write to both files and to the header.
        DBaseRecord rec = t->Edit(1);
        ASSERT_TRUE(t->SetValue(rec, "NOTES", "a new memo"));
        ASSERT_TRUE(t->Post(rec));
        DBaseRecord add = t->NewRecord();
        ASSERT_TRUE(t->SetValue(add, "CONTACT", "Dee"));
        ASSERT_TRUE(t->Post(add));
    }
    onDisk.Close();
    EXPECT_EQ(inMemory.MemoryTable(), vtest::ReadFileBytes(path));
    EXPECT_EQ(inMemory.MemoryMemo(), vtest::ReadFileBytes(dir + "/CONTACT1.dbt"));

    const QByteArray before = inMemory.MemoryTable();
    // From here on writes fail, so Post has to report it and leave rows, index and table bytes as
    // they were.
    inMemory.SimulateWriteFailures(true);
    DBaseRecord rec = inMemory.Edit(0);
    ASSERT_TRUE(inMemory.SetValue(rec, "CONTACT", "changed"));
    // A text and a memo change in one record: a failure must not leave one of them applied.
    ASSERT_TRUE(inMemory.SetValue(rec, "NOTES", "changed"));
    EXPECT_FALSE(inMemory.Post(rec));
    DBaseRecord add = inMemory.NewRecord();
    EXPECT_FALSE(inMemory.Post(add));
    EXPECT_FALSE(inMemory.LastError().isEmpty());
    // Three rows from the start and the one appended above; the failed append adds none.
    EXPECT_EQ(inMemory.RowCount(), 4);
    EXPECT_EQ(inMemory.Value(0, "CONTACT"), "Ann O Neil");
    EXPECT_EQ(inMemory.Find({"CONTACT"}, {"changed"}), -1);
    EXPECT_EQ(inMemory.MemoryTable(), before);
    DBaseTable noMemo;
    EXPECT_FALSE(noMemo.OpenInMemory(dbf)) << "a memo field needs its memo file";
}

// ------------------------------------------------------------------ Python peers

TEST(DBase, AThousandContactsRoundTripThroughDbfread)
{
    // An assertion and not a skip, so a machine without the Python module fails visibly and the
    // comparison is not dropped in silence.
    ASSERT_TRUE(vtest::HavePythonModules({"dbfread"})) << "python3-dbfread is missing";
    QList<Row> rows;
    // Every fourth row has a memo, which makes 250 of them, so memo numbers and row numbers drift
    // apart and a mix-up would show.
    for (int i = 0; i < 1000; ++i) {
        const QString n = QString::number(i);
        rows << Row{"AC" + n,
                    QString::fromUtf8("Näme ") + n,
                    "+1 (555) " + n,
                    "Firm " + n,
                    i % 4 ? QString() : QString("memo %1\r\nline").arg(i),
                    QString::number(i % 100),
                    "20240101",
                    i % 2 ? "T" : "F"};
    }
    const QString path = MakeTable(vtest::MakeTempFolder(), rows);
    DBaseTable t;
    ASSERT_TRUE(t.Open(path));
    ASSERT_EQ(t.RowCount(), 1000);
    const vtest::PythonResult r = vtest::RunPython(
        "import sys, json, dbfread\n"
        "print(json.dumps([[r['ACCOUNTNO'], r['CONTACT'], r['PHONE1'], r['COMPANY'], r['NOTES']] "
        "for r in dbfread.DBF(sys.argv[1])]))",
        {path});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QJsonArray got = QJsonDocument::fromJson(r.out.toUtf8()).array();
    ASSERT_EQ(got.size(), 1000);
    // Our reading and that of dbfread are each compared with what was sent, so a failure tells
    // which side differs. An empty memo may arrive as null; toString() makes an empty text of it,
    // equal to the one sent.
    for (int i = 0; i < 1000; ++i) {
        const QStringList ours = {t.Value(i, "ACCOUNTNO"), t.Value(i, "CONTACT"), t.Value(i, "PHONE1"),
                                  t.Value(i, "COMPANY"), t.Value(i, "NOTES")};
        const QStringList sent
            = {rows[i].account, rows[i].contact, rows[i].phone, rows[i].company, rows[i].notes};
        ASSERT_EQ(ours, sent) << i;
        QStringList theirs;
        for (const QJsonValue& v : got[i].toArray())
            theirs << v.toString();
        ASSERT_EQ(theirs, sent) << i;
    }
}

// A second look by dbfread at the sample rows, this time with the typed values: number, date and
// logical.
TEST(DBase, DbfreadReadsOurTablesAndMemos)
{
    ASSERT_TRUE(vtest::HavePythonModules({"dbfread"})) << "python3-dbfread is missing";
    const QString path = MakeTable(vtest::MakeTempFolder(), kRows);
    // Strict decoding raises an error on a byte the code page does not have, where it would
    // otherwise be replaced. Dates are turned to ISO text because JSON has no date type.
    const char* script = R"(
import sys, json, dbfread
t = dbfread.DBF(sys.argv[1], char_decode_errors='strict')
rows = []
for r in t:
    rows.append({k: (v.isoformat() if hasattr(v, 'isoformat') else v) for k, v in r.items()})
print(json.dumps({'encoding': t.encoding, 'rows': rows}))
)";
    const vtest::PythonResult r = vtest::RunPython(script, {path});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QJsonObject o = QJsonDocument::fromJson(r.out.toUtf8()).object();
    // dbfread takes the encoding from the language driver byte, so this checks that byte as
    // another reader understands it.
    EXPECT_EQ(o["encoding"].toString(), "cp1252");
    const QJsonArray rows = o["rows"].toArray();
    ASSERT_EQ(rows.size(), 3);
    for (int i = 0; i < 3; ++i) {
        const QJsonObject row = rows[i].toObject();
        EXPECT_EQ(row["CONTACT"].toString(), kRows[i].contact);
        EXPECT_EQ(row["COMPANY"].toString(), kRows[i].company);
        EXPECT_EQ(row["NOTES"].toString(), kRows[i].notes);
    }
    EXPECT_DOUBLE_EQ(rows[0].toObject()["AMOUNT"].toDouble(), 12.5);
    EXPECT_EQ(rows[0].toObject()["CREATEON"].toString(), "2024-01-31");
    EXPECT_EQ(rows[0].toObject()["ACTIVE"].toBool(), true);
    // A blank number means no value, which is not the same as zero.
    EXPECT_TRUE(rows[1].toObject()["AMOUNT"].isNull());
}

// The other direction: a table written by the dbf module with a deleted record in the middle, read
// here, edited and read again by Python.
TEST(DBase, ReadsTablesPythonDbfWrites)
{
    ASSERT_TRUE(vtest::HavePythonModules({"dbf"})) << "python3-dbf is missing";
    const QString dir = vtest::MakeTempFolder();
    // In the raw string the backslashes reach Python as they are, and it is Python that makes line
    // ends of them.
    const char* script = R"(
import sys, dbf, datetime
t = dbf.Table(sys.argv[1] + '/Contact1.dbf',
              'ACCOUNTNO C(20); CONTACT C(40); PHONE1 C(25); NOTES M; AMOUNT N(8,2); CREATEON D; ACTIVE L',
              dbf_type='db3', codepage='cp1252')
t.open(dbf.READ_WRITE)
t.append(('A1', 'Zoë Ångström', '100', 'memo with\r\nbreak', 3.25, datetime.date(2020, 2, 29), True))
t.append(('B2', 'Gone', '200', '', 1, None, False))
t.append(('C3', 'Carl', '300', 'x' * 700, -7, datetime.date(1999, 12, 31), None))
dbf.delete(t[1])
t.close()
)";
    const vtest::PythonResult r = vtest::RunPython(script, {dir});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    // The script names the file Contact1.dbf, so this also passes through the search that ignores
    // case.
    const QString path = FindFileNoCase(dir, "CONTACT1.DBF");
    ASSERT_FALSE(path.isEmpty());
    DBaseTable t;
    ASSERT_TRUE(t.Open(path)) << t.LastError().toStdString();
    ASSERT_EQ(t.RowCount(), 2) << "the deleted record is skipped";
    EXPECT_EQ(t.Value(0, "CONTACT"), QString::fromUtf8("Zoë Ångström"));
    EXPECT_EQ(t.Value(0, "NOTES"), "memo with\r\nbreak");
    EXPECT_EQ(t.Value(0, "AMOUNT"), "3.25");
    EXPECT_EQ(t.Value(0, "CREATEON"), "20200229");
    EXPECT_EQ(t.Value(0, "ACTIVE"), "T");
    EXPECT_EQ(t.Value(1, "CONTACT"), "Carl");
    // 700 characters do not fit one block of 512 bytes, so the memo is read across a block
    // boundary.
    EXPECT_EQ(t.Value(1, "NOTES"), QString("x").repeated(700));
    EXPECT_EQ(t.Value(1, "AMOUNT"), "-7.00");
    // Ignoring case has to work for letters outside ASCII too.
    EXPECT_EQ(t.Find({"CONTACT", "PHONE1"}, {QString::fromUtf8("ZOË ÅNGSTRÖM"), "100"}), 0);
    // Our edit of their table reads back in Python.
    DBaseRecord rec = t.Edit(1);
    ASSERT_TRUE(t.SetValue(rec, "NOTES", "changed"));
    ASSERT_TRUE(t.Post(rec));
    // The table is still open here, so the post must already have reached the file.
    const vtest::PythonResult back
        = vtest::RunPython("import sys, dbf\nt = dbf.Table(sys.argv[1]); t.open()\nprint([r.notes.strip() "
                           "for r in t if not dbf.is_deleted(r)])",
                           {path});
    ASSERT_EQ(back.exitCode, 0) << back.err.toStdString();
    // Python prints the list with its line ends escaped, which is why the backslashes are doubled.
    EXPECT_EQ(back.out.trimmed(), "['memo with\\r\\nbreak', 'changed']");
}

} // namespace
