// vCard files: the three versions read, 3.0 written, the contact fields by
// id, the book file, and Python's vobject as the peer on both sides.
#include "PythonPeer.h"
#include "common/TestEnv.h"
#include "platform/VCard.h"
#include "platform/VCardBook.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <gtest/gtest.h>

using namespace vplat;

namespace {

// Checks reading, writing and editing of vCards, and the book that keeps them in a file. Inline
// bytes go through the parser and come out as single fields, or travel from cards through the
// writer and back through the parser, so both directions check each other. The book tests do the
// same with files in temporary folders and with a book in memory. Because a shared misreading
// would pass such round trips, the last two tests exchange files with Python's vobject, once as
// reader and once as writer.
QList<VCard> Parse(const QByteArray& text)
{
    QList<VCard> cards;
    QString error;
    EXPECT_TRUE(ParseVCards(text, cards, &error)) << error.toStdString();
    return cards;
}

// Looks at the first card only. "<no card>" keeps a text that gave no card apart from a card whose
// field is empty, which is the expected result of the home-and-work case.
QString Field(const QByteArray& text, int id)
{
    const QList<VCard> cards = Parse(text);
    return cards.isEmpty() ? QString("<no card>") : GetVCardField(cards[0], id);
}

// ------------------------------------------------------------------ reading

struct ReadCase {
    // Printed when the case fails, as the bytes alone hardly show which rule was meant.
    const char* what;
    QByteArray text;
    int field;
    QString expected;
};

// The expected text depends on the version. Unfolding in 3.0 drops one blank after the line break,
// so "Ann" and " Marie" become "AnnMarie", while a quoted-printable soft break in 2.1 keeps it and
// gives "one two". Backslash escapes are undone in 3.0 but stay plain text in 2.1. The byte-order
// mark is a literal of its own because "\xBF" would otherwise swallow the B and E of BEGIN as
// further hex digits.
TEST(VCard, ReadsWhatEachVersionWrites)
{
    const ReadCase cases[] = {
        {"3.0 folding removes the line break and one blank",
         "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Ann\r\n Marie\r\nEND:VCARD\r\n", VCardField::Name, "AnnMarie"},
        {"LF line ends and a tab fold", "BEGIN:VCARD\nVERSION:3.0\nFN:Ann\n\t Lee\nEND:VCARD\n",
         VCardField::Name, "Ann Lee"},
        {"3.0 escapes", "BEGIN:VCARD\r\nVERSION:3.0\r\nNOTE:a\\, b\\; c\\\\d\\nnext\r\nEND:VCARD\r\n",
         VCardField::Note, "a, b; c\\d\nnext"},
        {"2.1 quoted-printable with a soft break and CHARSET",
         "BEGIN:VCARD\r\nVERSION:2.1\r\nNOTE;CHARSET=ISO-8859-1;ENCODING=QUOTED-PRINTABLE:M=FCller=0D=0A="
         "\r\nZeile "
         "2\r\nEND:VCARD\r\n",
         VCardField::Note, QString::fromUtf8("Müller\nZeile 2")},
        {"2.1 soft break keeps the next line's leading blank",
         "BEGIN:VCARD\r\nVERSION:2.1\r\nNOTE;QUOTED-PRINTABLE:one=\r\n two\r\nEND:VCARD\r\n",
         VCardField::Note, "one two"},
        {"2.1 nameless types",
         "BEGIN:VCARD\r\nVERSION:2.1\r\nN:Ng;Tom\r\nTEL;WORK;FAX:555 1\r\nTEL;WORK;VOICE:555 "
         "2\r\nEND:VCARD\r\n",
         VCardField::WorkFax, "555 1"},
        {"2.1 nameless types: the voice number",
         "BEGIN:VCARD\r\nVERSION:2.1\r\nTEL;WORK;FAX:555 1\r\nTEL;WORK;VOICE:555 2\r\nEND:VCARD\r\n",
         VCardField::WorkPhone, "555 2"},
        {"2.1 without FN: the name from N", "BEGIN:VCARD\r\nVERSION:2.1\r\nN:Ng;Tom;;Dr.;\r\nEND:VCARD\r\n",
         VCardField::Name, "Dr. Tom Ng"},
        {"2.1 bytes that are no UTF-8 read as Windows-1252",
         "BEGIN:VCARD\r\nVERSION:2.1\r\nFN:Jos\xE9\r\nEND:VCARD\r\n", VCardField::Name,
         QString::fromUtf8("José")},
        {"2.1 backslash and comma are plain text",
         "BEGIN:VCARD\r\nVERSION:2.1\r\nNOTE:C:\\temp, D:\\x\r\nEND:VCARD\r\n", VCardField::Note,
         "C:\\temp, D:\\x"},
        {"4.0 tel: URI",
         "BEGIN:VCARD\r\nVERSION:4.0\r\nTEL;VALUE=uri;TYPE=\"work,voice\":tel:+1-555-0100\r\nEND:VCARD\r\n",
         VCardField::WorkPhone, "+1-555-0100"},
        {"4.0 quoted type list with cell",
         "BEGIN:VCARD\r\nVERSION:4.0\r\nTEL;TYPE=\"cell,text\":+44 7700\r\nEND:VCARD\r\n", VCardField::Mobile,
         "+44 7700"},
        {"an untyped TEL is the main number",
         "BEGIN:VCARD\r\nVERSION:3.0\r\nTEL:100\r\nTEL;TYPE=HOME:200\r\nEND:VCARD\r\n", VCardField::WorkPhone,
         "100"},
        {"a home-and-work TEL is neither",
         "BEGIN:VCARD\r\nVERSION:3.0\r\nTEL;TYPE=HOME,WORK:100\r\nEND:VCARD\r\n", VCardField::HomePhone, ""},
        {"a grouped property",
         "BEGIN:VCARD\r\nVERSION:3.0\r\nitem1.EMAIL;type=INTERNET:a@b.example\r\nEND:VCARD\r\n",
         VCardField::Email, "a@b.example"},
        {"the first EMAIL counts",
         "BEGIN:VCARD\r\nVERSION:3.0\r\nEMAIL:one@x\r\nEMAIL;TYPE=PREF:two@x\r\nEND:VCARD\r\n",
         VCardField::Email, "one@x"},
        {"ORG unit", "BEGIN:VCARD\r\nVERSION:3.0\r\nORG:Acme\\, Inc.;Sales;East\r\nEND:VCARD\r\n",
         VCardField::Department, "Sales"},
        {"ORG company", "BEGIN:VCARD\r\nVERSION:3.0\r\nORG:Acme\\, Inc.;Sales;East\r\nEND:VCARD\r\n",
         VCardField::Company, "Acme, Inc."},
        {"an address joins its parts",
         "BEGIN:VCARD\r\nVERSION:3.0\r\nADR;TYPE=work:;;1 Main St;Springfield;IL;62701;USA\r\nEND:VCARD\r\n",
         VCardField::WorkAddress, "1 Main St, Springfield, IL, 62701, USA"},
        {"an untyped address is the work address",
         "BEGIN:VCARD\r\nVERSION:3.0\r\nADR:;;Here;;;;\r\nEND:VCARD\r\n", VCardField::WorkAddress, "Here"},
        {"UTF-8 byte-order mark",
         "\xEF\xBB\xBF"
         "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Zo\xC3\xAB\r\nEND:VCARD\r\n",
         VCardField::Name, QString::fromUtf8("Zoë")},
        {"lower-case names and a missing VERSION", "begin:vcard\r\nfn:x\r\nuid:42\r\nend:vcard\r\n",
         VCardField::Uid, "42"},
    };
    for (const ReadCase& c : cases)
        EXPECT_EQ(Field(c.text, c.field), c.expected) << c.what;
}

TEST(VCard, UTF16FilesAndBinaryPictures)
{
    const QString text = "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Ölaf\r\nEND:VCARD\r\n";
    QByteArray le("\xFF\xFE");
    // Copies the UTF-16 units as they lie in memory, two bytes per unit. On a little-endian host
    // that agrees with the FF FE mark in front.
    le += QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    EXPECT_EQ(Field(le, VCardField::Name), QString::fromUtf8("Ölaf"));

    // 2.1 BASE64 continues on indented lines; the picture keeps its bytes.
    const QByteArray png = QByteArray::fromHex("89504e470d0a1a0a0000000d49484452").repeated(8);
    const QByteArray b64 = png.toBase64();
    QByteArray card = "BEGIN:VCARD\r\nVERSION:2.1\r\nPHOTO;PNG;ENCODING=BASE64:\r\n";
    for (int i = 0; i < b64.size(); i += 60)
        card += "  " + b64.mid(i, 60) + "\r\n";
    // The empty line ends the base64 value, as 2.1 writers do; without it END could be taken for
    // more data.
    card += "\r\nEND:VCARD\r\n";
    const QList<VCard> cards = Parse(card);
    ASSERT_EQ(cards.size(), 1);
    const VCardProperty* photo = cards[0].First(u"PHOTO");
    ASSERT_NE(photo, nullptr);
    // The property keeps the picture as base64 text, so the test decodes it before comparing.
    EXPECT_EQ(QByteArray::fromBase64(photo->value.toLatin1()), png);
    EXPECT_TRUE(photo->HasType(u"PNG"));
    // The card said BASE64; after reading, the parameter has the 3.0 spelling "b", so callers deal
    // with one form whichever version they read.
    EXPECT_EQ(photo->Param(u"ENCODING"), "b");

    // 4.0 data: URI becomes a 3.0 binary value when written.
    const QList<VCard> v4 = Parse("BEGIN:VCARD\r\nVERSION:4.0\r\nFN:P\r\nPHOTO:data:image/jpeg;base64," + b64
                                  + "\r\nEND:VCARD\r\n");
    // Writing always produces 3.0, so the data: URI has to be taken apart into the base64 value
    // and a type. JPEG comes from the URI's media type, not from the bytes, which start like a
    // PNG.
    const QList<VCard> back = Parse(WriteVCards(v4));
    ASSERT_EQ(back.size(), 1);
    const VCardProperty* p = back[0].First(u"PHOTO");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(QByteArray::fromBase64(p->value.toLatin1()), png);
    EXPECT_TRUE(p->HasType(u"JPEG"));
}

TEST(VCard, RefusesWhatIsNoVCard)
{
    const struct {
        const char* what;
        QByteArray text;
    } cases[] = {
        {"plain text", "Name,Number\r\nAnn,100\r\n"},
        {"text after a card", "BEGIN:VCARD\r\nFN:a\r\nEND:VCARD\r\ngarbage\r\n"},
        {"no END", "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:a\r\n"},
        {"a card inside a card", "BEGIN:VCARD\r\nBEGIN:VCARD\r\nEND:VCARD\r\nEND:VCARD\r\n"},
        {"a line without a colon", "BEGIN:VCARD\r\nFN a\r\nEND:VCARD\r\n"},
        {"a line without a name", "BEGIN:VCARD\r\n:a\r\nEND:VCARD\r\n"},
        {"a name with blanks", "BEGIN:VCARD\r\nF N:a\r\nEND:VCARD\r\n"},
    };
    // A refusal gives no cards at all, even where a complete card comes before the bad line, as in
    // "text after a card". Callers therefore never see half a file.
    for (const auto& c : cases) {
        QList<VCard> cards;
        QString error;
        EXPECT_FALSE(ParseVCards(c.text, cards, &error)) << c.what;
        EXPECT_TRUE(cards.isEmpty()) << c.what;
        EXPECT_FALSE(error.isEmpty()) << c.what;
    }
    QList<VCard> cards;
    // Empty input and blank lines are valid and give no cards, in contrast to text that is no
    // vCard. The error argument may be left out.
    EXPECT_TRUE(ParseVCards("", cards));
    EXPECT_TRUE(ParseVCards("\r\n  \r\n\r\n", cards));
    EXPECT_TRUE(cards.isEmpty());
}

TEST(VCard, RefusesAFileAboveTheLimit)
{
    const QString path = vtest::MakeTempFolder() + "/big.vcf";
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // One byte above the limit is enough. Growing the file with resize avoids writing that much
    // data, and the size must be what gets it refused, as the message check shows.
    ASSERT_TRUE(f.resize(kVCardMaxFileSize + 1)); // sparse
    f.close();
    QList<VCard> cards;
    QString error;
    EXPECT_FALSE(ReadVCardFile(path, cards, &error));
    EXPECT_TRUE(error.contains("larger")) << error.toStdString();
}

// ------------------------------------------------------------------ writing

TEST(VCard, WritesFoldedThreeZeroWithoutSplittingCharacters)
{
    VCard card;
    VCardProperty note;
    note.name = "NOTE";
    // Each of the 100 letters takes two bytes in UTF-8, so the value needs more than two lines of
    // 75 bytes, and a fold that counts bytes has to mind where a character ends.
    note.SetText(QString::fromUtf8("ä").repeated(100) + "\nend");
    card.properties << note;
    const QByteArray out = WriteVCards({card});
    EXPECT_TRUE(out.startsWith("BEGIN:VCARD\r\nVERSION:3.0\r\n"));
    EXPECT_TRUE(out.endsWith("END:VCARD\r\n"));
    // Two line feeds in a row would be a blank line inside the card; the break within the note has
    // to be written as an escape.
    EXPECT_FALSE(out.contains("\n\n"));
    // Splitting at the line feed leaves the CR on the lines and an empty piece after the last one,
    // which the check for isEmpty passes over.
    for (const QByteArray& line : out.split('\n')) {
        EXPECT_LE(line.size(), 76) << line.constData(); // 75 and the CR
        if (!line.isEmpty()) {
            EXPECT_TRUE(line.endsWith('\r'));
            // Half a character at either end of a line does not decode and would turn into the
            // replacement character.
            EXPECT_FALSE(QString::fromUtf8(line).contains(QChar::ReplacementCharacter))
                << "a split character";
        }
    }
    const QList<VCard> back = Parse(out);
    ASSERT_EQ(back.size(), 1);
    EXPECT_EQ(GetVCardField(back[0], VCardField::Note), note.Text());
    // 3.0 wants FN and N: both are supplied.
    EXPECT_NE(back[0].First(u"FN"), nullptr);
    EXPECT_NE(back[0].First(u"N"), nullptr);
}

TEST(VCard, ThreeZeroDropsOldEncodingParameters)
{
    const QList<VCard> in
        = Parse("BEGIN:VCARD\r\nVERSION:2.1\r\nFN;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:J=C3=B8rn\r\n"
                "X-CUSTOM;FOO=bar:keep me\r\nEND:VCARD\r\n");
    const QByteArray out = WriteVCards(in);
    // The text has been decoded by the reader, so the old parameters would now describe an
    // encoding that is no longer there. Unknown parameters such as FOO are kept.
    EXPECT_FALSE(out.contains("CHARSET"));
    EXPECT_FALSE(out.contains("QUOTED-PRINTABLE"));
    EXPECT_TRUE(out.contains("FN:J\xC3\xB8rn\r\n"));
    EXPECT_TRUE(out.contains("X-CUSTOM;FOO=bar:keep me\r\n"));
}

// ------------------------------------------------------------------ fields

TEST(VCard, EveryFieldReadsBackWhatIsWritten)
{
    // The values contain what the format uses itself: semicolons, commas, backslashes and line
    // breaks. Without proper escaping the company "Acme; Sons, Ltd" would come back split into
    // company and department.
    const struct {
        int id;
        QString value;
    } fields[] = {
        {VCardField::Name, "Ann O Neil"},
        {VCardField::Company, "Acme; Sons, Ltd"},
        {VCardField::Department, "R&D"},
        {VCardField::HomeAddress, "2 Elm Rd\nFlat 3"},
        {VCardField::WorkAddress, "1 Main St, Springfield"},
        {VCardField::WorkPhone, "+1 (555) 0100"},
        {VCardField::WorkFax, "+1 (555) 0101"},
        {VCardField::HomePhone, "+1 (555) 0102"},
        {VCardField::Mobile, "+1 (555) 0103"},
        {VCardField::Email, "ann@example.org"},
        {VCardField::Note, "line one\r\nline two; with \\ and ,"},
    };
    VCard card;
    // The fields are set one after another on the same card, so a setter that disturbs a
    // neighbour, such as company and department in ORG or the phone numbers in TEL, shows up
    // below.
    for (const auto& f : fields)
        ASSERT_TRUE(SetVCardField(card, f.id, f.value)) << f.id;
    const QList<VCard> back = Parse(WriteVCards({card}));
    ASSERT_EQ(back.size(), 1);
    for (const auto& f : fields) {
        QString expected = f.value;
        if (f.id == VCardField::Note)
            expected.replace("\r\n", "\n"); // a line break is one \n on the card
        EXPECT_EQ(GetVCardField(back[0], f.id), expected) << f.id;
    }
    // Setting the name also fills N: the last word becomes the family name and the rest the given
    // name, so "Ann O Neil" gives "Neil" and "Ann O".
    EXPECT_EQ(back[0].First(u"N")->Components().mid(0, 2), (QStringList{"Neil", "Ann O"}));
    // The UID can be read through the field functions but not set, and an unknown id is refused in
    // the same way.
    EXPECT_FALSE(SetVCardField(card, VCardField::Uid, "x"));
    EXPECT_FALSE(SetVCardField(card, 999, "x"));
}

TEST(VCard, SettingFieldsKeepsTheRestOfAForeignCard)
{
    // Stands for a card from another program, with a structured address and properties that have
    // no field id here. Editing must leave those alone.
    VCard card = Parse("BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Bo\r\nN:Bo;;;;\r\nORG:Acme;Sales\r\n"
                       "ADR;TYPE=WORK:;;1 Main St;Town;;99;\r\nTEL;TYPE=WORK:100\r\nTEL;TYPE=HOME:200\r\n"
                       "X-ANNIVERSARY:2001-01-01\r\nCATEGORIES:a,b\r\nEND:VCARD\r\n")[0];
    // The same text changes nothing (the address keeps its parts).
    ASSERT_TRUE(SetVCardField(card, VCardField::WorkAddress, "1 Main St, Town, 99"));
    // The field text is the address's non-empty parts joined with commas. Setting that same text
    // again must not rewrite the property, or town and postcode would lose their places.
    EXPECT_EQ(card.First(u"ADR")->value, ";;1 Main St;Town;;99;");
    // Another text goes whole into the street.
    ASSERT_TRUE(SetVCardField(card, VCardField::WorkAddress, "New Place"));
    // The street is the third part. The others are emptied, as the old town would otherwise be
    // appended to the new text on reading.
    EXPECT_EQ(card.First(u"ADR")->value, ";;New Place;;;;");
    // An empty text removes its property only.
    ASSERT_TRUE(SetVCardField(card, VCardField::HomePhone, ""));
    // Both numbers are TEL properties and differ only by type, so the home number must go without
    // touching the work number.
    EXPECT_EQ(GetVCardField(card, VCardField::HomePhone), "");
    EXPECT_EQ(GetVCardField(card, VCardField::WorkPhone), "100");
    ASSERT_TRUE(SetVCardField(card, VCardField::Company, ""));
    // Company and department share the ORG property: clearing the company leaves the unit in
    // place, and the property goes only when both are empty.
    EXPECT_EQ(GetVCardField(card, VCardField::Department), "Sales");
    ASSERT_TRUE(SetVCardField(card, VCardField::Department, ""));
    EXPECT_EQ(card.First(u"ORG"), nullptr);
    EXPECT_NE(card.First(u"X-ANNIVERSARY"), nullptr);
    EXPECT_EQ(card.First(u"CATEGORIES")->value, "a,b");
}

// ------------------------------------------------------------------ book

TEST(VCard, BookAddsCardsAndSavesByReplacingTheFile)
{
    const QString dir = vtest::MakeTempFolder();
    const QString path = dir + "/book.vcf";
    vtest::WriteFileBytes(path,
                          "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:u-1\r\nFN:Old\r\nX-KEEP:yes\r\nEND:VCARD\r\n");
    // Limits the file to its owner before the save. If the replacement were created with default
    // permissions and not adjusted, group or others could gain read access, which the check after
    // Save would catch.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    VCardBook book;
    ASSERT_TRUE(book.Open(path)) << book.LastError().toStdString();
    ASSERT_EQ(book.Count(), 1);
    EXPECT_EQ(book.FindUid("u-1"), 0);
    // Add returns the index of the new card, which is then filled in through Card.
    const int i = book.Add();
    ASSERT_TRUE(SetVCardField(book.Card(i), VCardField::Name, "New"));
    const QString uid = GetVCardField(book.Card(i), VCardField::Uid);
    // A new card gets a UID by itself; 36 characters are the length of a UUID in text form.
    EXPECT_EQ(uid.size(), 36);
    ASSERT_TRUE(book.Save());
    EXPECT_EQ(QFileInfo(path).permissions() & (QFile::ReadGroup | QFile::ReadOther), 0)
        << "the file keeps its mode";
    // Saving goes through a temporary file beside the book. Hidden files have to be listed, since
    // its name starts with a dot; a lock file may stay.
    for (const QString& f : QDir(dir).entryList(QDir::Files | QDir::Hidden))
        EXPECT_TRUE(!f.startsWith(".book.vcf.") || f.endsWith(".lock"))
            << "temporary left: " << f.toStdString();

    VCardBook again;
    ASSERT_TRUE(again.Open(path));
    ASSERT_EQ(again.Count(), 2);
    // The loaded card keeps position 0 and the added one follows it, so the order of the file
    // survives a save.
    EXPECT_EQ(again.FindUid(uid), 1);
    EXPECT_EQ(again.Card(0).First(u"X-KEEP")->value, "yes");

    VCardBook empty;
    vtest::WriteFileBytes(dir + "/empty.vcf", "");
    // An empty file is a valid book without cards, but a missing file is an error, so a new book
    // needs its file created first.
    EXPECT_TRUE(empty.Open(dir + "/empty.vcf"));
    EXPECT_EQ(empty.Count(), 0);
    VCardBook bad;
    vtest::WriteFileBytes(dir + "/bad.vcf", "not a card\n");
    EXPECT_FALSE(bad.Open(dir + "/bad.vcf"));
    EXPECT_FALSE(bad.LastError().isEmpty());
    VCardBook missing;
    EXPECT_FALSE(missing.Open(dir + "/none.vcf"));
}

TEST(VCard, InMemoryBookSavesToBytesAndFailsOnRequest)
{
    VCardBook book;
    ASSERT_TRUE(book.OpenBytes("BEGIN:VCARD\r\nVERSION:2.1\r\nFN:One\r\nEND:VCARD\r\n"));
    ASSERT_TRUE(SetVCardField(book.Card(book.Add()), VCardField::Name, "Two"));
    ASSERT_TRUE(book.Save());
    QList<VCard> back;
    ASSERT_TRUE(ParseVCards(book.MemoryBytes(), back));
    ASSERT_EQ(back.size(), 2);
    EXPECT_EQ(GetVCardField(back[1], VCardField::Name), "Two");
    // Keeps the last good bytes for comparison: a failed save must leave them untouched even
    // though the card in the book has already changed.
    const QByteArray saved = book.MemoryBytes();
    book.SimulateWriteFailures(true);
    ASSERT_TRUE(SetVCardField(book.Card(0), VCardField::Name, "Changed"));
    EXPECT_FALSE(book.Save());
    EXPECT_FALSE(book.LastError().isEmpty());
    EXPECT_EQ(book.MemoryBytes(), saved);
    EXPECT_FALSE(book.OpenBytes("no card"));
}

// ------------------------------------------------------------------ vobject

QString RandomText(QRandomGenerator& rng, int n)
{
    // Mixes the characters that need escaping with letters of two, three and four UTF-8 bytes, so
    // that folding and escaping meet in many combinations.
    static const QString alphabet = QString::fromUtf8("abcXYZ 019,;:\\\"'éßøЖ中😀-+()@.");
    QString s;
    for (int i = 0; i < n; ++i) {
        const qsizetype at = rng.bounded(int(alphabet.size()));
        // The emoji takes two places in the alphabet, as a surrogate pair. Drawing either half
        // adds the whole character, because a lone surrogate could not be written as UTF-8.
        if (alphabet[at].isHighSurrogate() || alphabet[at].isLowSurrogate()) {
            s += QString::fromUtf8("😀");
            continue;
        }
        s += alphabet[at];
    }
    // Never empty, since setting an empty text would remove the property, and without outer
    // blanks. A text made only of blanks becomes "x".
    return s.trimmed().isEmpty() ? QString("x") : s.trimmed();
}

// vobject reads our 1,000 cards and gives every field back; the order of
// fields follows the table below in the script.
TEST(VCard, VobjectReadsAThousandCardsWeWrite)
{
    // A missing module fails the test instead of skipping it.
    ASSERT_TRUE(vtest::HavePythonModules({"vobject"})) << "python3-vobject is missing";
    // The order has to match the list f in the script, because the fields are compared as one
    // joined line without names.
    const int ids[]
        = {VCardField::Name,        VCardField::Company,   VCardField::Department, VCardField::HomeAddress,
           VCardField::WorkAddress, VCardField::WorkPhone, VCardField::WorkFax,    VCardField::HomePhone,
           VCardField::Mobile,      VCardField::Email,     VCardField::Note};
    // The fixed seed gives the same cards on each run, so a failing card number can be reproduced.
    QRandomGenerator rng(7);
    VCardBook book;
    const QString path = vtest::MakeTempFolder() + "/many.vcf";
    // Creates the empty file first, as Open refuses a path that does not exist.
    vtest::WriteFileBytes(path, "");
    ASSERT_TRUE(book.Open(path));
    QStringList expected;
    for (int n = 0; n < 1000; ++n) {
        // The reference is used only until the next Add, which may move the cards in memory.
        VCard& card = book.Card(book.Add());
        QStringList row;
        for (int id : ids) {
            QString v = RandomText(rng, 1 + rng.bounded(40));
            // Every third card, starting with the first, gets a note of two lines, so escaped line
            // breaks are covered as well.
            if (id == VCardField::Note && n % 3 == 0)
                v += "\nsecond line";
            if (id == VCardField::Name)
                v = QString("n%1 ").arg(n) + v;
            ASSERT_TRUE(SetVCardField(card, id, v));
            // Expects what our own reader gives for the field, not the raw random text, so the
            // comparison is between the two readers.
            row << GetVCardField(card, id);
        }
        expected << row.join(QChar(0x1F));
    }
    ASSERT_TRUE(book.Save());
    // Fields are joined with 0x1F and cards with a line feed and 0x1E, as notes may contain line
    // feeds of their own. The work number is searched for without FAX because a fax number may
    // carry WORK too, and addresses are read from the street alone, where the setter puts the
    // whole text. Writing encoded bytes makes the output independent of the machine's locale.
    const char* script = R"(
import sys, vobject
out = []
for c in vobject.readComponents(open(sys.argv[1], encoding='utf-8').read()):
    def tel(pred):
        for t in c.contents.get('tel', []):
            ty = [x.upper() for x in t.params.get('TYPE', [])]
            if pred(ty): return t.value
        return ''
    def adr(kind):
        for a in c.contents.get('adr', []):
            if kind in [x.upper() for x in a.params.get('TYPE', [])]: return a.value.street
        return ''
    org = c.org.value if hasattr(c, 'org') else ['', '']
    org = org + [''] * (2 - len(org))
    f = [c.fn.value, org[0], org[1], adr('HOME'), adr('WORK'),
         tel(lambda t: 'WORK' in t and 'FAX' not in t), tel(lambda t: 'FAX' in t),
         tel(lambda t: 'HOME' in t), tel(lambda t: 'CELL' in t),
         c.email.value if hasattr(c, 'email') else '', c.note.value if hasattr(c, 'note') else '']
    out.append('\x1f'.join(f))
sys.stdout.buffer.write('\n\x1e'.join(out).encode('utf-8'))
)";
    const vtest::PythonResult r = vtest::RunPython(script, {path});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QStringList got = r.out.split("\n\x1e");
    // The counts are asserted first, as the loop indexes both lists with the same number.
    ASSERT_EQ(got.size(), expected.size());
    for (int i = 0; i < got.size(); ++i)
        ASSERT_EQ(got[i], expected[i]) << "card " << i;
}

TEST(VCard, ReadsCardsVobjectWrites)
{
    ASSERT_TRUE(vtest::HavePythonModules({"vobject"})) << "python3-vobject is missing";
    const QString path = vtest::MakeTempFolder() + "/theirs.vcf";
    // The script opens its file with newline='' so that Python leaves the line ends from
    // serialize() as they are. The long name forces folding, and the company holds a semicolon
    // that must not be taken for the start of the unit.
    const char* script = R"(
import sys, vobject
cards = []
for i in range(3):
    c = vobject.vCard()
    c.add('fn').value = 'Person %d Ünïcödé, with a long name that will certainly need folding %d' % (i, i)
    c.add('n').value = vobject.vcard.Name(family='Person', given=str(i))
    c.add('org').value = ['Firm; %d' % i, 'Unit']
    t = c.add('tel'); t.value = '+49 (30) %d' % i; t.type_param = 'WORK'
    t = c.add('tel'); t.value = '0170 %d' % i; t.type_param = 'CELL'
    e = c.add('email'); e.value = 'p%d@example.org' % i; e.type_param = 'INTERNET'
    a = c.add('adr'); a.value = vobject.vcard.Address(street='Weg %d' % i, city='Berlin', country='DE'); a.type_param = 'HOME'
    c.add('note').value = 'a\nb, c; d \\ e'
    c.add('uid').value = 'uid-%d' % i
    cards.append(c.serialize())
open(sys.argv[1], 'w', encoding='utf-8', newline='').write(''.join(cards))
)";
    const vtest::PythonResult r = vtest::RunPython(script, {path});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    VCardBook book;
    ASSERT_TRUE(book.Open(path)) << book.LastError().toStdString();
    // Asserted before the loop, which asks for cards 0 to 2.
    ASSERT_EQ(book.Count(), 3);
    for (int i = 0; i < 3; ++i) {
        const VCard& c = book.Card(i);
        // The number stands in the name twice, and arg() replaces both places marked %1.
        EXPECT_EQ(GetVCardField(c, VCardField::Name),
                  QString::fromUtf8("Person %1 Ünïcödé, with a long name that will certainly need folding %1")
                      .arg(i));
        EXPECT_EQ(GetVCardField(c, VCardField::Company), QString("Firm; %1").arg(i));
        EXPECT_EQ(GetVCardField(c, VCardField::Department), "Unit");
        EXPECT_EQ(GetVCardField(c, VCardField::WorkPhone), QString("+49 (30) %1").arg(i));
        EXPECT_EQ(GetVCardField(c, VCardField::Mobile), QString("0170 %1").arg(i));
        EXPECT_EQ(GetVCardField(c, VCardField::Email), QString("p%1@example.org").arg(i));
        // vobject writes street, city and country as separate parts; reading skips the empty ones
        // between them, so card 0 gives "Weg 0, Berlin, DE".
        EXPECT_EQ(GetVCardField(c, VCardField::HomeAddress), QString("Weg %1, Berlin, DE").arg(i));
        EXPECT_EQ(GetVCardField(c, VCardField::Note), "a\nb, c; d \\ e");
        EXPECT_EQ(GetVCardField(c, VCardField::Uid), QString("uid-%1").arg(i));
    }
}

} // namespace
