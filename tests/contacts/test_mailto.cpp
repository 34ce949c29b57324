// Mail as a mailto: link: the link's exact text for the plain cases, every
// awkward address, subject and body parsed back exactly by Python's
// urllib.parse, and what the phonebook's mail button hands to the desktop.
#include <gtest/gtest.h>

#include <QDesktopServices>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTableView>
#include <QUrl>

#include "contacts/ContactsFixture.h"
#include "contacts/UnitToolbarWin.h"
#include "core/UnitLanguage.h"

using namespace ctest;

namespace {

// Takes the links the program would open instead of the desktop.
class MailCatcher : public QObject {
    Q_OBJECT
public:
    // The handler is named by the slot's text, so "Open" must stay in step with the slot below. Qt
    // finds it through the meta-object, which is why the class has Q_OBJECT and the file ends with
    // its moc include.
    MailCatcher() { QDesktopServices::setUrlHandler(QStringLiteral("mailto"), this, "Open"); }
    // The registration is process-wide and would outlast this object, so it is taken back before
    // the object goes.
    ~MailCatcher() override { QDesktopServices::unsetUrlHandler(QStringLiteral("mailto")); }
    QList<QUrl> opened;
public slots:
    void Open(const QUrl& url) { opened << url; }
};

struct LinkCase {
    const char* to;
    const char* subject;
    const char* body;
    const char* link;
};

TEST(Mailto, PlainCasesGiveTheseLinks)
{
    const LinkCase cases[] = {
        {"user1", "", "x\r\ny", "mailto:user1?body=x%0D%0Ay"},
        {"a@example.org", "Hi", "", "mailto:a@example.org?subject=Hi"},
        {"a@example.org;b@example.org", "Room 5", "Come",
         "mailto:a@example.org,b@example.org?subject=Room%205&body=Come"},
        {"a@example.org;;", "", "", "mailto:a@example.org"},
        {"", "", "", "mailto:"},
        {"", "s", "", "mailto:?subject=s"},
    };
    // The encoded form is compared because a decoded one could not tell a blank from %20.
    for (const LinkCase& c : cases)
        EXPECT_EQ(
            BuildMailtoUrl(QString::fromUtf8(c.to), QString::fromUtf8(c.subject), QString::fromUtf8(c.body))
                .toEncoded()
                .toStdString(),
            c.link)
            << c.to << " / " << c.subject;
}

// Parses links with Python's urllib.parse: for each line, the addresses
// joined by "\n", then the subject, then the body, as JSON.
QByteArray ParseWithPython(const QList<QByteArray>& links, const QString& dir)
{
    const QString script = dir + "/parse.py";
    vtest::WriteFileBytes(script, R"PY(
import json, sys
from urllib.parse import urlsplit, unquote
out = []
for line in sys.stdin.read().splitlines():
    u = urlsplit(line)
    assert u.scheme == "mailto", line
    fields = {}
    for part in u.query.split("&") if u.query else []:
        k, _, v = part.partition("=")
        fields[unquote(k)] = unquote(v, encoding="utf-8", errors="strict")
    to = [unquote(a, encoding="utf-8", errors="strict") for a in u.path.split(",")] if u.path else []
    out.append({"to": to, "subject": fields.get("subject", ""), "body": fields.get("body", "")})
print(json.dumps(out, ensure_ascii=True))
)PY");
    QProcess py;
    py.start(QStringLiteral("python3"), {script});
    // An empty result is the sign of failure here; the caller asserts that it is not empty.
    if (!py.waitForStarted())
        return QByteArray();
    // Line breaks inside a text are percent-encoded by now, so one line is one link and the output
    // keeps the links' order.
    for (const QByteArray& l : links)
        py.write(l + "\n");
    // The script reads its input to the end before it parses, so it would wait forever if the
    // channel stayed open.
    py.closeWriteChannel();
    py.waitForFinished(30000);
    // The script prints once, after its loop. A failed assert or a decoding error in it therefore
    // gives no output at all, not a shorter list.
    return py.readAllStandardOutput().trimmed();
}

TEST(Mailto, AwkwardTextsParseBackExactly)
{
    if (QStandardPaths::findExecutable(QStringLiteral("python3")).isEmpty())
        GTEST_SKIP() << "python3 is not installed";
    struct Text {
        QString to;
        QString subject;
        QString body;
    };
    // These texts hold the characters that have a meaning in a link. The literal "%20" must come
    // back as three characters, so its percent sign has to be encoded too, and the comma in the
    // quoted address must be encoded or the script would split that address in two.
    const std::vector<Text> texts = {
        {"a?b@example.org;c&d@example.org", "what?&who=me#now", "100% & more\r\nnext=line"},
        {"first last@example.org;x#y@example.org", "  blanks  ", "tab\there, plus+sign"},
        {QString::fromUtf8("jürgen@bücher.example;李@例え.jp"), QString::fromUtf8("Grüße 😀"),
         QString::fromUtf8("Ça va ?\r\n日本語 %20 is not a blank")},
        {"\"quoted,comma\"@example.org", "?subject=evil&cc=x@y", "&body=again\nLF only"},
    };
    QList<QByteArray> links;
    QStringList expected;
    for (const Text& t : texts) {
        links << BuildMailtoUrl(t.to, t.subject, t.body).toEncoded();
        QStringList to;
        for (const QString& a : t.to.split(';', Qt::SkipEmptyParts))
            to << a;
        // All three texts go in with one arg() call, which does not look for place markers inside
        // inserted text, so percent signs in them survive.
        expected << QString("to=%1|subject=%2|body=%3").arg(to.join('\n'), t.subject, t.body);
    }
    const QByteArray json = ParseWithPython(links, vtest::MakeTempFolder("py"));
    ASSERT_FALSE(json.isEmpty());
    // Decode the JSON with Qt and compare field by field.
    const QJsonArray parsed = QJsonDocument::fromJson(json).array();
    // This has to stop the test, since the loop indexes expected and links by the position in
    // parsed.
    ASSERT_EQ(parsed.size(), qsizetype(texts.size())) << json.constData();
    for (qsizetype i = 0; i < parsed.size(); ++i) {
        const QJsonObject o = parsed[i].toObject();
        QStringList to;
        for (const QJsonValue& v : o["to"].toArray())
            to << v.toString();
        const QString got = QString("to=%1|subject=%2|body=%3")
                                .arg(to.join('\n'), o["subject"].toString(), o["body"].toString());
        EXPECT_EQ(got, expected[i]) << links[i].constData();
    }
}

class MailFromPhonebook : public ContactsTest {
protected:
    // googletest builds a new fixture for each test, so the list of opened links starts empty.
    MailCatcher catcher;
};

TEST_F(MailFromPhonebook, TheSelectedAddressesGoToTheMailProgram)
{
    DETAIL_INFO a = Contact("A", "1");
    a.EMAIL_ADDR = "a@example.org";
    DETAIL_INFO b = Contact("B", "2"); // no address
    DETAIL_INFO c = Contact("C", "3");
    c.EMAIL_ADDR = "c@example.org";
    Add(a);
    Add(b);
    Add(c);
    win->cxGridPhonebookView->clearSelection();
    // The contact added last stands first in the table, so rows 2, 1 and 0 are A, B and C. B has
    // no address and must leave no empty place between the two commas' neighbours.
    for (int row : {2, 1, 0})
        win->cxGridPhonebookView->selectionModel()->select(win->cxGridPhonebookView->model()->index(row, 0),
                                                           QItemSelectionModel::Select
                                                               | QItemSelectionModel::Rows);
    win->btnPB_EmailClick();
    ASSERT_EQ(catcher.opened.size(), 1);
    EXPECT_EQ(catcher.opened[0].toEncoded(), "mailto:a@example.org,c@example.org");

    // No address among the selected: the mail program still opens.
    win->cxGridPhonebookView->clearSelection();
    // Row 1 is B, the contact without an address.
    win->cxGridPhonebookView->selectRow(1);
    win->btnPB_EmailClick();
    ASSERT_EQ(catcher.opened.size(), 2);
    EXPECT_EQ(catcher.opened[1].toEncoded(), "mailto:");
}

TEST_F(MailFromPhonebook, AnAttachmentIsNamedInTheBody)
{
    // The body becomes "Listen", a CR LF, the label in the current language, " : " and the path.
    // The label is fetched with GetText and encoded here, so the expectation does not depend on
    // the language; the slashes of the path are encoded as %2F.
    win->SendEmail("", "Rec", "Listen", "comment", "/home/me/Recording/call 1.wav");
    ASSERT_EQ(catcher.opened.size(), 1);
    const QUrl u = catcher.opened[0];
    EXPECT_EQ(u.toEncoded(),
              "mailto:?subject=Rec&body=Listen%0D%0A" + QUrl::toPercentEncoding(GetText("rec_list_file_path"))
                  + "%20%3A%20%2Fhome%2Fme%2FRecording%2Fcall%201.wav");
}

} // namespace

#include "test_mailto.moc"
