// The LDAP window against a real slapd that each test starts on 127.0.0.1:
// its settings and their defaults, the directory password in the old
// enciphered form (made by pycryptodome) read back and stored protected,
// searches that show what the server found (literal keywords, size limit,
// multi-valued attributes), what the user sees when a bind or a certificate
// is refused, a silent server that ends within the time-out while the UI
// keeps running, dialling a result, and both pages rendered.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <chrono>

#include "common/Slapd.h"
#include "contacts/ContactsFixture.h"
#include "contacts/UnitLDAP.h"
#include "core/SettingKeys.h"
#include "core/UnitCommonProc.h"
#include "core/UnitLanguage.h"
#include "core/UnitRegister.h"
#include "platform/SecretStore.h"
#include "ui/SkinProbe.h"
#include "ui/zwToolbarBtn.h"

using namespace ctest;
using vtest::Slapd;

namespace {

::testing::Environment* const kTrust = ::testing::AddGlobalTestEnvironment(new vtest::TrustTestCaEnvironment);
using vtest::SlapdPerson;

// LDIF for the test server: the People unit comes first because the persons lie below it. Bob's
// first argument carries the backslash as \5C, the escaped form a DN needs, and his second the
// plain name. Carol aXXb would match a*b if the star worked as a wildcard; Dave a*b is the literal
// match. Alice has two mail values and a password to bind with, while Frank has no mobile number.
// Later tests rely on each of these.
const QByteArray kPeople
    = QByteArray("dn: ou=People,dc=example,dc=org\nobjectClass: organizationalUnit\nou: People\n\n")
    + SlapdPerson(
          "Alice Adams", "Alice Adams",
          "o: Example Corp\nou: Sales\ntitle: Manager\nmail: alice@old.example.org\n"
          "mail: alice@example.org\ntelephoneNumber: 1001\nmobile: 0170 1001\nuserPassword: alice-pw\n")
    + SlapdPerson("Frank Fisher", "Frank Fisher", "ou: Sales\ntelephoneNumber: 1002\n")
    + SlapdPerson("Grace Green", "Grace Green", "ou: Sales\ntelephoneNumber: 1003\n")
    + SlapdPerson("Bob a*(b)\\5C Literal", "Bob a*(b)\\ Literal", "telephoneNumber: 1004\n")
    + SlapdPerson("Carol aXXb", "Carol aXXb") + SlapdPerson("Dave a*b", "Dave a*b");

// Must stay the DN of Alice's entry in kPeople, since the log-in tests bind with it.
const QString kAlice = QStringLiteral("cn=Alice Adams,ou=People,dc=example,dc=org");

// The old stored form of a directory password, made by pycryptodome.
QString OldStoredPassword(const QString& passPhrase, const QString& password)
{
    // The key is the first 8 bytes of the pass phrase's SHA-1, and the IV is a zero block
    // enciphered with that key. A segment size of 8 bits makes the cipher work byte by byte, so no
    // padding is needed. Pass phrase and password come in as arguments, not pasted into the
    // script.
    const char* script = "import sys, base64, hashlib\n"
                         "from Cryptodome.Cipher import DES\n"
                         "key = hashlib.sha1(sys.argv[1].encode()).digest()[:8]\n"
                         "iv = DES.new(key, DES.MODE_ECB).encrypt(bytes(8))\n"
                         "c = DES.new(key, DES.MODE_CFB, iv=iv, segment_size=8)\n"
                         "print(base64.b64encode(c.encrypt(sys.argv[2].encode())).decode())\n";
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"), {"-c", script, passPhrase, password});
    // A start that fails, a run over 30 seconds and a non-zero exit code all end in a null string,
    // which a caller can test with isEmpty.
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        return QString();
    // trimmed takes off the line end that print adds after the Base64 text.
    return QString::fromLatin1(p.readAllStandardOutput()).trimmed();
}

// Adds entries to a running server as its manager, as an administrator would.
bool LdapAdd(const Slapd& server, const QByteArray& ldif)
{
    QProcess p;
    // Error output is merged in, so the failure message below carries what ldapadd complained
    // about.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("ldapadd"),
            {"-x", "-H", QStringLiteral("ldap://127.0.0.1:%1").arg(server.port), "-D", Slapd::kAdminDn, "-w",
             Slapd::kAdminPassword});
    p.write(ldif);
    // ldapadd reads entries until its input ends; without closing the channel it would wait for
    // more and run into the time-out.
    p.closeWriteChannel();
    if (!p.waitForFinished(30000) || p.exitCode() != 0) {
        // Marks the test as failed with the tool's output, and the false lets the caller stop as
        // well.
        ADD_FAILURE() << p.readAll().toStdString();
        return false;
    }
    return true;
}

// Gives each test a fresh window and, on request, its own server. The usual order is StartSlapd,
// then Settings with that server's port, then Search, after which Column and Count read the
// outcome from the window. Settings goes through the stored options and LoadSettings, so searches
// use values that took the same way as a user's.
class LdapWindow : public ContactsTest {
protected:
    void SetUp() override
    {
        ContactsTest::SetUp();
        // The cast is unchecked, so CreateFormLDAP has to return a TFormLDAP.
        form = static_cast<TFormLDAP*>(CreateFormLDAP());
    }
    void TearDown() override
    {
        // A test may stop at a failed ASSERT with a search still running, so the window gets up to
        // 30 seconds to finish before it is deleted.
        if (form)
            vtest::WaitUntil([this] { return !form->Searching(); }, std::chrono::seconds(30));
        // The window goes before the base fixture is torn down. The server is a member and ends
        // later still, so it outlives the window.
        delete form;
        ContactsTest::TearDown();
    }
    void StartSlapd(bool anonymous = true, Slapd::Cert cert = Slapd::Cert::Trusted)
    {
        // By default the server takes anonymous binds and shows a certificate the tests trust. It
        // is loaded with kPeople; a second call replaces the first server.
        slapd = std::make_unique<Slapd>(Slapd::Options{cert, anonymous, kPeople});
        ASSERT_TRUE(slapd->started) << slapd->Log().toStdString();
    }
    // The settings a search uses, as stored and then loaded by a showing.
    void Settings(uint16_t port, bool ssl = false, const QString& login = QString(),
                  const QString& password = QString(), const QString& maxResult = QString(),
                  const QString& timeout = QStringLiteral("10"))
    {
        WriteOption(optiondata::L_SeverName, QStringLiteral("127.0.0.1"));
        WriteOption(optiondata::L_SearchBase, QString::fromLatin1(Slapd::kBase));
        // Giving a login name is what turns the log-in on; with the default empty name the search
        // binds anonymously.
        WriteOption(optiondata::L_Login, login.isEmpty() ? "FALSE" : "TRUE");
        WriteOption(optiondata::L_DirectoryID, login);
        WriteOption(optiondata::L_DirectoryPW, StoreDirectoryPassword(password, QString()));
        WriteOption(optiondata::L_SSL, ssl ? "TRUE" : "FALSE");
        WriteOption(optiondata::L_Port, QString::number(port));
        // Left empty by default, which a search takes as 99.
        WriteOption(optiondata::L_MaxResult, maxResult);
        WriteOption(optiondata::L_TimeOut, timeout);
        // Storing alone does not change the edits; without this load the search would still use
        // what the window showed before.
        form->LoadSettings();
    }
    // Runs a search from the window's keyword and waits for its results.
    bool Search(const QString& keyword, int seconds = 30)
    {
        // The spy exists before the click, so a search that finishes during the click is still
        // counted.
        QSignalSpy done(form, &TFormLDAP::SearchFinished);
        form->Edit_searchwork->setText(keyword);
        form->btnLdapSearchClick();
        // wait looks for a new signal, so the count is checked first; otherwise a search already
        // finished would be waited for in vain. The result says that the search ended, not that it
        // found something: a refused bind returns true too.
        return done.count() > 0 || done.wait(seconds * 1000);
    }
    // Texts of one column in sorted order, so the order the server answers in does not matter.
    // Expected lists have to be sorted as well, and rows of different columns can't be matched up
    // by position.
    QStringList Column(int c) const
    {
        QStringList out;
        for (int i = 0; i < form->ListViewLDAPResultList->topLevelItemCount(); ++i)
            out << form->ListViewLDAPResultList->topLevelItem(i)->text(c);
        out.sort();
        return out;
    }
    // Takes the last blank-separated piece of the label, so a label ending in " (3)" gives "(3)"
    // whatever the words before it.
    QString Count() const { return form->Label_SearchResult->text().section(' ', -1).trimmed(); }

    // Owned by the fixture: made in SetUp, deleted in TearDown.
    TFormLDAP* form = nullptr;
    std::unique_ptr<Slapd> slapd;
};

TEST_F(LdapWindow, EmptySettingsShowTheDefaultsAndSaveAsTyped)
{
    form->LoadSettings();
    // Nothing has been stored yet, so these are the values for empty options with SSL off.
    EXPECT_EQ(form->Edit_Port->text(), "389");
    EXPECT_EQ(form->Edit_maxResult->text(), "99");
    EXPECT_EQ(form->Edit_timeout->text(), "60");
    EXPECT_FALSE(form->CheckBox_Login->isChecked());
    EXPECT_FALSE(form->Edit_directoryID->isEnabled());
    EXPECT_FALSE(form->Edit_directoryPw->isEnabled());

    // SSL on, port empty: 636 is shown; ticking SSL off sets 389, on 636.
    WriteOption(optiondata::L_SSL, "TRUE");
    form->LoadSettings();
    EXPECT_EQ(form->Edit_Port->text(), "636");
    form->CheckBox_ssl->click();
    // The port follows the box in both directions: 636 becomes 389 when SSL goes off, and the
    // typed 10389 below becomes 636 when it comes back on.
    EXPECT_EQ(form->Edit_Port->text(), "389");
    form->Edit_Port->setText("10389");
    form->CheckBox_ssl->click();
    EXPECT_EQ(form->Edit_Port->text(), "636") << "a typed port is replaced";

    // Only exactly "TRUE" turns a box on.
    WriteOption(optiondata::L_Login, "true");
    // This load also discards the unsaved changes above. SSL is still stored as "TRUE" and the
    // port as empty, so the window again shows SSL on and 636, which is what gets saved further
    // down.
    form->LoadSettings();
    EXPECT_FALSE(form->CheckBox_Login->isChecked());
    form->CheckBox_Login->click();
    EXPECT_TRUE(form->Edit_directoryID->isEnabled());

    // The numeric edits take digits only.
    form->Edit_maxResult->clear();
    // Of the five keys a, 1, -, 2 and x, the two digits get through and leave 12.
    QTest::keyClicks(form->Edit_maxResult, "a1-2x");
    EXPECT_EQ(form->Edit_maxResult->text(), "12");

    form->Edit_ServerName->setText("dir.example.org");
    form->Edit_SearchBase->setText("dc=example,dc=org");
    form->Edit_directoryID->setText("cn=me");
    // Left empty on purpose: the default belongs to loading and searching, and saving must keep
    // the empty text.
    form->Edit_timeout->setText("");
    EXPECT_TRUE(form->SaveSettings());
    EXPECT_EQ(ReadOption(optiondata::L_SeverName), "dir.example.org");
    // "TRUE" comes from the click on the box, replacing the lower-case "true" stored before.
    EXPECT_EQ(ReadOption(optiondata::L_Login), "TRUE");
    EXPECT_EQ(ReadOption(optiondata::L_SSL), "TRUE");
    // The default shown at loading is saved as an ordinary number, so an untouched port no longer
    // stays empty in the store.
    EXPECT_EQ(ReadOption(optiondata::L_Port), "636");
    EXPECT_EQ(ReadOption(optiondata::L_MaxResult), "12");
    EXPECT_EQ(ReadOption(optiondata::L_TimeOut), "");
    EXPECT_EQ(ReadOption(optiondata::L_DirectoryPW), "") << "an empty password stays empty";

    // What a search makes of edits left empty or out of range.
    struct Case {
        // One text is tried as port, size limit and time-out. Ports run from 1 to 65535, the other
        // two from 1 to 99.
        const char* text;
        int port, portSsl, most, timeout;
    } cases[] = {{"", 389, 636, 99, 60},   {"0", 389, 636, 99, 60},         {"7", 7, 7, 7, 7},
                 {"99", 99, 99, 99, 99},   {"65535", 65535, 65535, 99, 60}, {"65536", 389, 636, 99, 60},
                 {"100", 100, 100, 99, 60}};
    // A value out of range falls back to the default and is not cut to the nearest limit: "100" as
    // time-out gives 60, not 99, and "65536" as port gives 389 or, with SSL, 636. For the size
    // limit the default and the largest value are both 99, so the two can't be told apart there.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(LdapPortOf(c.text, false), c.port);
        EXPECT_EQ(LdapPortOf(c.text, true), c.portSsl);
        EXPECT_EQ(LdapMaxResultOf(c.text), c.most);
        EXPECT_EQ(LdapTimeOutOf(c.text), c.timeout);
    }
}

TEST_F(LdapWindow, OldEncipheredPasswordReadsBackAndIsStoredProtected)
{
    // Made with the pass phrase that applies while no LDAP_PASSPHRASE setting is stored.
    const QString old = OldStoredPassword("KRUV", "dir-secret");
    // The failure text names the Python package the helper script needs.
    ASSERT_FALSE(old.isEmpty()) << "python3-pycryptodome";
    WriteOption(optiondata::L_DirectoryPW, old);
    form->LoadSettings();
    EXPECT_EQ(form->Edit_directoryPw->text(), "dir-secret");

    // Saving is what moves a password to the new form: loading accepts the old text, and the next
    // save writes it protected.
    EXPECT_TRUE(form->SaveSettings());
    const QString stored = ReadOption(optiondata::L_DirectoryPW);
    EXPECT_TRUE(vplat::IsProtected(stored)) << stored.toStdString();
    EXPECT_FALSE(stored.contains("dir-secret"));
    EXPECT_NE(stored, old);
    // Emptied first, so the text checked below can only have come from the store.
    form->Edit_directoryPw->clear();
    form->LoadSettings();
    EXPECT_EQ(form->Edit_directoryPw->text(), "dir-secret");

    // An installation with its own pass phrase reads what it wrote with it.
    WriteSetting("LDAP_PASSPHRASE", "Corp-Phrase");
    // The bytes c3 a4 are one non-ASCII letter in UTF-8, which shows that the password is
    // deciphered to bytes and then read as UTF-8.
    WriteOption(optiondata::L_DirectoryPW, OldStoredPassword("Corp-Phrase", "p\xc3\xa4ss"));
    form->LoadSettings();
    EXPECT_EQ(form->Edit_directoryPw->text(), QString::fromUtf8("p\xc3\xa4ss"));

    // Emptied: stored empty, not enciphered.
    form->Edit_directoryPw->clear();
    form->SaveSettings();
    EXPECT_EQ(ReadOption(optiondata::L_DirectoryPW), "");
    // Not Base64 at all: read as empty.
    WriteOption(optiondata::L_DirectoryPW, "*not base64*");
    form->LoadSettings();
    // The edit was already empty from the step above, so this shows that unreadable text neither
    // fills it nor stops the load.
    EXPECT_EQ(form->Edit_directoryPw->text(), "");
}

TEST_F(LdapWindow, SearchesShowWhatTheServerFound)
{
    StartSlapd();
    Settings(slapd->port);
    struct Case {
        const char* what;
        QString keyword;
        // Sorted, because Column returns sorted texts. In the last case the keyword would close
        // the filter and add one matching each cn if it went in unescaped; taken literally it
        // matches nobody.
        QStringList names;
    } cases[] = {
        {"every special character as plain text", "a*(b)\\", {"Bob a*(b)\\ Literal"}},
        {"a star is no wildcard", "a*b", {"Dave a*b"}},
        {"the department matches too", "Sales", {"Alice Adams", "Frank Fisher", "Grace Green"}},
        {"a filter of its own finds nothing", "*)(cn=*", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Messages pile up in the fixture, so they are cleared before each search to make the text
        // check below about this one alone.
        phone.boxes.clear();
        ASSERT_TRUE(Search(c.keyword));
        EXPECT_EQ(Column(0), c.names);
        EXPECT_EQ(Count(), QStringLiteral("(%1)").arg(c.names.size()));
        // An empty result brings exactly the no-result message; a search with hits brings none.
        EXPECT_EQ(phone.Texts(), c.names.isEmpty() ? GetText("ldap_search_no_result") : QString());
    }
    // Depends on the last case above being the one without hits.
    EXPECT_TRUE(form->GroupBox_CurNameAndCompany->title().isEmpty()) << "no result: details cleared";

    // One person: every column, the second of two e-mail values, details.
    ASSERT_TRUE(Search("alice"));
    ASSERT_EQ(form->ListViewLDAPResultList->topLevelItemCount(), 1);
    QTreeWidgetItem* row = form->ListViewLDAPResultList->topLevelItem(0);
    // In column order. Alice's entry has two mail values and the second one is shown.
    const QStringList expected
        = {"Alice Adams", "Example Corp", "Sales", "Manager", "1001", "0170 1001", "alice@example.org"};
    for (int c = 0; c < 7; ++c)
        EXPECT_EQ(row->text(c), expected[c]) << c;
    // The test selects no row: the details of the first hit are filled in by the search itself.
    // The title is built as name, then company in brackets.
    EXPECT_EQ(form->GroupBox_CurNameAndCompany->title(), "Alice Adams (Example Corp)");
    EXPECT_EQ(form->Edit_Department->text(), "Sales");
    EXPECT_EQ(form->Edit_JobTitle->text(), "Manager");
    EXPECT_EQ(form->Edit_Telephone->text(), "1001");
    EXPECT_EQ(form->Edit_Cell->text(), "0170 1001");
    EXPECT_EQ(form->Edit_Email->text(), "alice@example.org");

    // Size limit 1: one row and no message.
    WriteOption(optiondata::L_MaxResult, "1");
    form->LoadSettings();
    phone.boxes.clear();
    ASSERT_TRUE(Search("Sales"));
    EXPECT_EQ(form->ListViewLDAPResultList->topLevelItemCount(), 1);
    EXPECT_EQ(Count(), "(1)");
    EXPECT_TRUE(phone.boxes.empty()) << phone.Texts().toStdString();
}

TEST_F(LdapWindow, MissingKeywordServerOrBaseSaySoWithoutSearching)
{
    form->LoadSettings();
    struct Case {
        const char* what;
        QString server, base, keyword;
        const char* text;
        // A pointer to member, so the table can name the edit that should get the focus; it is
        // applied to the window at the end of the loop.
        QLineEdit* TFormLDAP::*focus;
        bool settingsPage;
    } cases[] = {
        {"blank keyword", "127.0.0.1", "dc=x", "   ", "ldap_search_key_more_2", &TFormLDAP::Edit_searchwork,
         false},
        {"no server", " ", "dc=x", "alice", "ldap_search_no_server", &TFormLDAP::Edit_ServerName, true},
        {"no base", "127.0.0.1", "", "alice", "ldap_search_no_base", &TFormLDAP::Edit_SearchBase, true},
    };
    // The window has to be shown, since isVisible on the button is false inside a hidden window.
    form->show();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A case that ended on the settings page would otherwise leave the next one starting
        // there.
        form->ShowSearchPage();
        phone.boxes.clear();
        // Typed into the edits without being stored: the search checks what the window shows. A
        // server name of one blank counts as missing.
        form->Edit_ServerName->setText(c.server);
        form->Edit_SearchBase->setText(c.base);
        form->DoSearch(c.keyword, false);
        EXPECT_FALSE(form->Searching());
        EXPECT_EQ(phone.Texts(), GetText(c.text));
        EXPECT_EQ(form->cxPageControlLDAP->currentWidget() == form->cxTabLDAP_Setting, c.settingsPage);
        EXPECT_EQ(form->btnApply->isVisible(), c.settingsPage);
        // focusWidget gives the child that last took the focus within this window, so the window
        // need not be the active one on the desktop.
        EXPECT_EQ(form->focusWidget(), form->*c.focus);
    }
}

TEST_F(LdapWindow, RefusedBindsAndCertificatesSayWhy)
{
    // This server refuses anonymous binds, so the searches on it depend on the log-in given.
    StartSlapd(false);
    // A refused log-in: the library's text, nothing more, an empty list.
    Settings(slapd->port, false, kAlice, "guess");
    // A refused log-in also ends in SearchFinished, so Search returns true here and the refusal
    // shows in the message and the count.
    ASSERT_TRUE(Search("Grace"));
    EXPECT_EQ(phone.Texts(), "Invalid credentials");
    EXPECT_EQ(Count(), "(0)");
    // The right password finds her.
    phone.boxes.clear();
    Settings(slapd->port, false, kAlice, "alice-pw");
    ASSERT_TRUE(Search("Grace"));
    EXPECT_EQ(Column(0), QStringList{"Grace Green"});
    EXPECT_TRUE(phone.boxes.empty());
    // A DN is long for an edit; a length limit would have cut the login on loading and made the
    // bind fail.
    EXPECT_EQ(form->Edit_directoryID->text(), kAlice) << "a whole bind DN fits";
    // A server that takes no anonymous bind.
    phone.boxes.clear();
    // Without a login name the bind is anonymous. The user sees the general connection message,
    // not the library's text as with a wrong password.
    Settings(slapd->port);
    ASSERT_TRUE(Search("Grace"));
    EXPECT_EQ(phone.Texts(), GetText("ldap_search_connection_error"));
    EXPECT_EQ(Count(), "(0)");

    // ldaps: the test CA's certificate for 127.0.0.1 is taken; another CA's
    // or one for another host is refused.
    for (Slapd::Cert cert : {Slapd::Cert::Trusted, Slapd::Cert::OtherCa, Slapd::Cert::OtherHost}) {
        SCOPED_TRACE(int(cert));
        // A server of its own for each certificate, stopped at the end of the round. Anonymous
        // binds are allowed, so the certificate is what decides the outcome.
        Slapd server(Slapd::Options{cert, true, kPeople});
        ASSERT_TRUE(server.started) << server.Log().toStdString();
        phone.boxes.clear();
        // The TLS port goes with SSL on; the plain port of the same server is not used here.
        Settings(server.tlsPort, true);
        ASSERT_TRUE(Search("Grace"));
        if (cert == Slapd::Cert::Trusted) {
            EXPECT_EQ(Column(0), QStringList{"Grace Green"});
            EXPECT_TRUE(phone.boxes.empty());
        } else {
            EXPECT_EQ(Count(), "(0)");
            EXPECT_EQ(phone.Texts(), GetText("ldap_search_connection_error"));
        }
    }
}

TEST_F(LdapWindow, SilentServerEndsWithinTheTimeOutWhileTheWindowsRun)
{
    // Run without and with SSL because the wait falls in different places: without SSL on an LDAP
    // answer, with it already on the TLS handshake.
    for (bool ssl : {false, true}) {
        SCOPED_TRACE(ssl ? "ldaps" : "ldap");
        vtest::BadLdapPeer peer(vtest::BadLdapPeer::Silent);
        // The time-out is cut to 2 seconds to keep the test short; the other settings stay at
        // their defaults.
        Settings(peer.port, ssl, QString(), QString(), QString(), "2");
        phone.boxes.clear();
        int ticks = 0;
        QTimer ui;
        ui.setInterval(20);
        // The timer lives in the same thread as the window, so it ticks only while the event loop
        // is free. A search that blocked that thread would stop the count.
        QObject::connect(&ui, &QTimer::timeout, [&] { ++ticks; });
        ui.start();
        QSignalSpy done(form, &TFormLDAP::SearchFinished);
        const auto start = std::chrono::steady_clock::now();
        // Done by hand instead of through Search, because the state between the click and the end
        // has to be looked at.
        form->Edit_searchwork->setText("alice");
        form->btnLdapSearchClick();
        EXPECT_TRUE(form->Searching());
        // Asked relative to the form, since the form itself is not shown and isVisible would be
        // false.
        EXPECT_TRUE(form->PanelWait->isVisibleTo(form));
        // A second search meanwhile is dropped, not queued.
        form->btnLdapSearchClick();
        ASSERT_TRUE(done.wait(20000));
        const double seconds
            = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // One signal for two clicks: the second click started no search of its own.
        EXPECT_EQ(done.count(), 1);
        // The upper bound leaves wide room above the 2 seconds for slow machines; the lower one
        // catches a search that gives up early.
        EXPECT_LT(seconds, 12.0);
        EXPECT_GE(seconds, 1.5) << "the server had the time-out to answer";
        // The event loop ran all along: ticks near seconds / 20 ms.
        EXPECT_GT(ticks, int(seconds * 10)) << ticks;
        EXPECT_FALSE(form->PanelWait->isVisibleTo(form));
        EXPECT_EQ(Count(), "(0)");
        EXPECT_EQ(phone.Texts(), GetText("ldap_search_connection_error"));
    }
}

TEST_F(LdapWindow, ResultsDialAsShown)
{
    StartSlapd();
    Settings(slapd->port);
    ASSERT_TRUE(Search("alice"));
    // Reading the keys also empties the record, so this call throws away whatever was sent before
    // the first dial.
    Keys();
    gLastP5System = false; // key by key, the digits as the PBX's keys
    form->btnMakeCallTelClick();
    // The extension 1001: its first and last digits give the same key, and so do the two zeros
    // between them.
    EXPECT_EQ(Keys(), "k16 k25 k25 k16");
    // The mobile number as shown, blank included (the dial rules drop it).
    form->btnMakeCallCellClick();
    EXPECT_FALSE(Keys().empty());
    // Nothing to dial: nothing sent.
    ASSERT_TRUE(Search("Frank"));
    // Frank's entry has no mobile number, so the edit is empty after this search and must not
    // still hold Alice's.
    form->btnMakeCallCellClick();
    EXPECT_EQ(Keys(), "");

    // Enter in the keyword edit searches (the timer), the key consumed; a
    // person added to the running directory is found and dialled.
    ASSERT_TRUE(LdapAdd(*slapd, SlapdPerson("Hana Hill", "Hana Hill", "telephoneNumber: 2051\n")));
    // Set up before the key press, so the end of the search it starts can't be missed.
    QSignalSpy done(form, &TFormLDAP::SearchFinished);
    form->Edit_searchwork->setText("Hana");
    QTest::keyClick(form->Edit_searchwork, Qt::Key_Return);
    // Checked before the event loop runs again: the Return key must not have changed the text.
    EXPECT_EQ(form->Edit_searchwork->text(), "Hana");
    ASSERT_TRUE(done.wait(30000));
    EXPECT_EQ(Column(0), QStringList{"Hana Hill"});
    form->btnMakeCallTelClick();
    // Digits shared with 1001 above give the same keys again: 0 is k25 and 1 is k16.
    EXPECT_EQ(Keys(), "k17 k25 k20 k16");
}

TEST_F(LdapWindow, BothPagesRender)
{
    StartSlapd();
    Settings(slapd->port);
    form->show();
    // The picture and the focus state are taken from a window that is really on screen, so the
    // test stops if it never gets there.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form));
    ASSERT_TRUE(Search("Sales"));
    // Selecting a row puts its highlight and its details into the picture.
    form->ListViewLDAPResultList->setCurrentItem(form->ListViewLDAPResultList->topLevelItem(0));
    // The button of the page in front is held; the settings button is checked for the same state
    // after the switch below.
    EXPECT_EQ(form->zwToolbarBtnLDAPSearch->HeldState(), 3);
    QImage img = form->grab().toImage();
    // The window has a fixed size. A wrong one stops the test before the frame check.
    ASSERT_EQ(img.size(), QSize(306, 424));
    skinprobe::SaveRender(img, "contacts_ldap_search.png");
    skinprobe::ExpectSkinFrame(img, 200);

    form->ShowSettingPage();
    form->CheckBox_Login->setChecked(true);
    // setChecked does not emit clicked, so the handler that enables the two log-in edits is called
    // by hand.
    form->CheckBox_LoginClick();
    form->Edit_directoryID->setText("cn=Alice Adams");
    form->Edit_directoryPw->setText("secret");
    EXPECT_TRUE(form->btnApply->isVisible());
    EXPECT_EQ(form->zwToolbarBtnLDAPSetting->HeldState(), 3);
    img = form->grab().toImage();
    skinprobe::SaveRender(img, "contacts_ldap_settings.png");
    skinprobe::ExpectSkinFrame(img, 200);

    // The waiting panel over the search page.
    form->ShowSearchPage();
    // Shown by hand, with no search running, so the picture does not depend on timing. raise puts
    // the panel above the page's other controls.
    form->PanelWait->show();
    form->PanelWait->raise();
    skinprobe::SaveRender(form->grab().toImage(), "contacts_ldap_wait.png");
    // Put back, so the window is left as it is when no search runs.
    form->PanelWait->hide();
}

} // namespace
