// The phonebook to and from the ACT! stand-in, one vCard file of many
// cards: vobject writes the cards we import and reads the cards we write;
// the field mapping, matching, files that are no vCard, a round trip.
#include "contacts/ExchangeFixture.h"
#include "contacts/UnitActExchange.h"
#include "contacts/UnitToolbarWin.h"
#include "core/UnitLanguage.h"
#include "platform/PythonPeer.h"
#include "platform/VCardBook.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace ctest;

namespace {

// Runs the import and the export of vCard files through the contacts window and compares what
// arrives on the other side. A call on the window starts the exchange and Finish sees it through,
// so results are read after Finish. Imports are judged by the phonebook's rows and the remembered
// import options, exports by reading the file back, either with vobject or with the import itself.
class ExchangeAct : public ExchangeTest {
protected:
    // Opening for writing creates the file with no content, and the destructor closes it on
    // return. The export thus gets a book that exists but holds no cards.
    QString EmptyBook(const char* name = "act.vcf")
    {
        const QString path = dir + "/" + name;
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        return path;
    }
};

} // namespace

TEST_F(ExchangeAct, ImportsCardsVobjectWrites)
{
    ASSERT_TRUE(vtest::HavePythonModules({"vobject"})) << "python3-vobject is missing";
    // In a raw string the backslash sequences reach Python as they are written, and Python turns
    // them into the letter and the line break.
    const char* script = R"(
import sys, vobject
out = []
c = vobject.vCard()
c.add('fn').value = u"Zo\u00eb O'Hara"
c.add('n').value = vobject.vcard.Name(family='O Hara', given='Zoe')
c.add('org').value = ['Acme', 'Sales']
t = c.add('tel'); t.value = '100'; t.type_param = 'WORK'
t = c.add('tel'); t.value = '101'; t.type_paramlist = ['WORK', 'FAX']
t = c.add('tel'); t.value = '102'; t.type_param = 'HOME'
t = c.add('tel'); t.value = '103'; t.type_param = 'CELL'
a = c.add('adr'); a.value = vobject.vcard.Address(street='1 Work St'); a.type_param = 'WORK'
a = c.add('adr'); a.value = vobject.vcard.Address(street='2 Home Rd'); a.type_param = 'HOME'
c.add('email').value = 'zoe@example.org'
c.add('email').value = 'second@example.org'
c.add('note').value = 'line one\nline two'
out.append(c.serialize())
e = vobject.vCard()
e.add('fn').value = ''
e.add('n').value = vobject.vcard.Name(family='')
out.append(e.serialize())
open(sys.argv[1], 'w', encoding='utf-8', newline='').write(''.join(out))
)";
    const vtest::PythonResult r = vtest::RunPython(script, {dir + "/py.vcf"});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    // Differs from the card's FN in letter case and in having a blank for the apostrophe, and
    // shares its work number 100. The import must still take both for the same contact.
    DETAIL_INFO old = Contact("zoë o hara", "100");
    old.OFFICE_TEL2 = "555";
    const vplat::Bookmark b = Add(old);
    win->ImportFromAct(dir + "/py.vcf");
    Finish();
    ASSERT_EQ(Phonebook().TotalCount(), 1) << "matched, and the card without a name skipped";
    const DETAIL_INFO d = Rows()[0];
    // The letter ë shows that the name is taken from FN, since N spells the given name "Zoe". The
    // apostrophe of "O'Hara" has become a blank.
    EXPECT_EQ(d.NAME, QString::fromUtf8("Zo\u00eb O Hara"));
    EXPECT_EQ(d.MAIN_NUM, "100");
    EXPECT_EQ(d.OFFICE_TEL1, "100");
    EXPECT_EQ(d.OFFICE_FAX, "101");
    EXPECT_EQ(d.HOME_TEL, "102");
    EXPECT_EQ(d.CELLUAR, "103");
    EXPECT_EQ(d.OFFICE, "Acme");
    EXPECT_EQ(d.DEPARTMENT, "Sales");
    EXPECT_EQ(d.OFFICE_ADDR, "1 Work St");
    EXPECT_EQ(d.HOME_ADDR, "2 Home Rd");
    // The card carries two addresses and the first one is kept.
    EXPECT_EQ(d.EMAIL_ADDR, "zoe@example.org");
    EXPECT_EQ(d.MEMO, "line one\nline two");
    // The card has no second office number, so the stored one survives: a match updates the row in
    // place, and its bookmark still finds it. The fax number, also marked WORK, did not land here
    // either.
    EXPECT_EQ(Field(b, "OFFICE_TEL2"), "555");
    EXPECT_EQ(Option("LastImport"), "ACT");
    EXPECT_EQ(Option("LastImportPath"), dir + "/py.vcf");
}

TEST_F(ExchangeAct, ExportUpdatesMatchingCardsAndVobjectReadsThem)
{
    ASSERT_TRUE(vtest::HavePythonModules({"vobject"})) << "python3-vobject is missing";
    const QString path = dir + "/act.vcf";
    {
        // The inner block closes the file, so its content is on disk before the export reads it.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // UID and X-SPOUSE have no counterpart among the contact's fields. They show whether the
        // export edits the card it finds or writes a new one in its place.
        f.write("BEGIN:VCARD\r\nVERSION:3.0\r\nUID:keep-1\r\nFN:Ann\r\nN:;Ann;;;\r\nTEL;TYPE=WORK:100\r\n"
                "X-SPOUSE:Kim\r\nEND:VCARD\r\n");
    }
    DETAIL_INFO ann = Full(1);
    ann.NAME = "Ann";
    ann.MAIN_NUM = "100";
    Add(ann);
    // A twin in another letter case (from an older import): the export's
    // search counts letter case, so it gets a card of its own.
    vplat::Record twin = Phonebook().NewRecord();
    twin.SetAsString("NAME", "ANN");
    twin.SetAsString("MAIN_NUM", "100");
    ASSERT_NE(Phonebook().Append(twin), vplat::kNoBookmark);
    win->ExportToAct(path);
    // The first export has to be complete before the second starts, or the second would not find
    // the cards it should match.
    Finish();
    win->ExportToAct(path); // twice: nothing added
    Finish();
    // Properties a card lacks are reported as empty values, because reading a missing attribute in
    // vobject raises an error and would end the script.
    const char* script = R"(
import sys, json, vobject
out = []
for c in vobject.readComponents(open(sys.argv[1], encoding='utf-8').read()):
    out.append({'fn': c.fn.value, 'uid': c.uid.value if hasattr(c, 'uid') else '',
                'email': c.email.value if hasattr(c, 'email') else '',
                'spouse': c.x_spouse.value if hasattr(c, 'x_spouse') else '',
                'note': c.note.value if hasattr(c, 'note') else '',
                'org': c.org.value if hasattr(c, 'org') else []})
print(json.dumps(out))
)";
    const vtest::PythonResult r = vtest::RunPython(script, {path});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QJsonArray cards = QJsonDocument::fromJson(r.out.toUtf8()).array();
    // One card updated for Ann and one added for ANN. A search that ignored letter case would
    // leave one card, and a second export that failed to find its own cards would leave more than
    // two.
    ASSERT_EQ(cards.size(), 2);
    const QJsonObject first = cards[0].toObject();
    EXPECT_EQ(first["uid"].toString(), "keep-1");
    EXPECT_EQ(first["spouse"].toString(), "Kim") << "the card's other properties stay";
    EXPECT_EQ(first["email"].toString(), ann.EMAIL_ADDR);
    EXPECT_EQ(first["note"].toString(), ann.MEMO);
    EXPECT_EQ(first["org"].toArray(), QJsonArray({ann.OFFICE, ann.DEPARTMENT}));
    EXPECT_EQ(cards[1].toObject()["fn"].toString(), "ANN");
}

TEST_F(ExchangeAct, AFileThatIsNoVCardIsTold)
{
    QFile f(dir + "/act.dbf");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The length 16 counts the 4 leading bytes, the 11 characters of text and the literal's
    // closing zero, so the comparison further down must use the same length.
    f.write(QByteArray("\x03\x7b\x01\x01 not a card", 16));
    f.close();
    win->ImportFromAct(f.fileName());
    Finish();
    EXPECT_EQ(phone.Texts(), GetText("error_unable_open_act_database"));
    EXPECT_EQ(Option("LastImport"), "ACT") << "remembered, as a failed open is";
    phone.boxes.clear();
    Add("Ann", "1");
    win->ExportToAct(f.fileName());
    Finish();
    EXPECT_EQ(phone.Texts(), GetText("error_unable_open_act_database"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("\x03\x7b\x01\x01 not a card", 16)) << "left as it was";
    // No such file, or the dialog cancelled: nothing.
    phone.boxes.clear();
    // The marker shows whether the calls below touch the option, which the failed import above had
    // set.
    SetOption("LastImport", "x");
    win->ImportFromAct(dir + "/none.vcf");
    win->ImportFromAct(QString());
    Finish();
    EXPECT_TRUE(phone.boxes.empty());
    EXPECT_EQ(Option("LastImport"), "x");
}

// Sends the contacts out to an empty book and back into an empty phonebook, so each of them is
// created by the import and nothing is left over from the original rows.
TEST_F(ExchangeAct, AThousandContactsComeBackWithEveryField)
{
    const QString path = EmptyBook();
    std::vector<DETAIL_INFO> people;
    for (int i = 0; i < 1000; ++i) {
        DETAIL_INFO d = Full(i);
        // Adds a character outside the basic plane, which takes two UTF-16 units in a QString and
        // four bytes in UTF-8, and a line break that the card format has to escape.
        d.MEMO += QString::fromUtf8(" \u4e2d\U0001F600\nline");
        people.push_back(d);
    }
    // New rows go to the top of the table, so adding from the back leaves people[0] in the first
    // row and the export writes them in the vector's order.
    for (auto it = people.rbegin(); it != people.rend(); ++it)
        Add(*it);
    win->ExportToAct(path);
    Finish();
    win->NewPhoneBook();
    win->ImportFromAct(path);
    Finish();
    const std::vector<DETAIL_INFO> back = Rows();
    ASSERT_EQ(back.size(), people.size());
    // The import also inserts at the top, which reverses the order: people[0] is read first and
    // ends in row 999, people[999] in row 0.
    for (size_t i = 0; i < people.size(); ++i)
        ExpectSameContact(back[people.size() - 1 - i], people[i], false);
}
