// The LDAP directory from the main window, logged in to the test PBX as a
// station of the newest generation, against a slapd on 127.0.0.1: the
// Tools menu's "LDAP Search" shows after the log-in, Ctrl+Enter in the call
// box searches the directory for the box's text (dialling nothing), a
// result's number reaches the PBX key by key, and the log-out closes the
// window.
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include "common/Slapd.h"
#include "common/TestEnv.h"
#include "contacts/UnitLDAP.h"
#include "core/SettingKeys.h"
#include "core/UIpkts.h"
#include "core/UnitBtnEvent.h"
#include "core/UnitCommonProc.h"
#include "core/UnitGlobals.h"
#include "core/UnitLanguage.h"
#include "core/UnitRegister.h"
#include "core/UnitSessionTimer.h"
#include "integration/LoginFixture.h"
#include "pbx/TestPbxDisplay.h"
#include "phone/UnitDialbeamMain.h"
#include "phone/UnitPhoneServices.h"

using namespace testpbx;
using vtest::Slapd;

namespace {

::testing::Environment* const kTrust = ::testing::AddGlobalTestEnvironment(new vtest::TrustTestCaEnvironment);

// The parent ou=People stands first, because a directory server takes an entry only under a parent
// that exists. Only one person matches "grace", so the search test can expect exactly one row.
const QByteArray kPeople
    = "dn: ou=People,dc=example,dc=org\nobjectClass: organizationalUnit\nou: People\n\n"
      "dn: cn=Grace Green,ou=People,dc=example,dc=org\nobjectClass: inetOrgPerson\ncn: Grace Green\nsn: G\n"
      "o: Example Corp\nou: Sales\ntelephoneNumber: 1003\n\n"
      "dn: cn=Frank Fisher,ou=People,dc=example,dc=org\nobjectClass: inetOrgPerson\ncn: Frank Fisher\n"
      "sn: F\nou: Support\ntelephoneNumber: 1002\n\n";

// Joins the log-in fixture with a directory server, the real main window and a key worker on the
// manual clock. The settings go in before the window is made. ShowAndLogIn then brings the window
// up registered, and TearDown takes the pieces down before the base fixture's own TearDown runs.
class LdapFromTheMainWindow : public logintest::LoginTest {
protected:
    void SetUp() override
    {
        LoginTest::SetUp();
        ASSERT_TRUE(LoadLanguageFileFrom(vtest::SourceDir() + "/resources/Language.txt"));
        InstallPhoneWindowServices();
        // A remembered user with automatic log-in: the tests only show the window and advance the
        // clock, and no log-in button is pressed.
        for (const auto& [key, value] : {std::pair{"bUserID", "TRUE"},
                                         {"UserID", "alice"},
                                         {"bUserPW", "TRUE"},
                                         {"UserPW", "s3cret"},
                                         {"bAutoLogin", "TRUE"}})
            AccessIniValue(false, QString::fromLatin1(key), QString::fromLatin1(value),
                           QStringLiteral("LOGIN"));
        // The server starts before the options are written, because L_Port takes the port from the
        // running instance.
        slapd = std::make_unique<Slapd>(Slapd::Options{Slapd::Cert::Trusted, true, kPeople});
        ASSERT_TRUE(slapd->started) << slapd->Log().toStdString();
        WriteOption(optiondata::L_SeverName, QStringLiteral("127.0.0.1"));
        WriteOption(optiondata::L_SearchBase, QString::fromLatin1(Slapd::kBase));
        WriteOption(optiondata::L_Port, QString::number(slapd->port));
        WriteOption(optiondata::L_TimeOut, QStringLiteral("10"));
        // The newest generation of the PBX.
        session.SetSystem(QByteArray("KTS-E.07"), 5);
        window = new TFormDialbeamMain();
        CreateFormLDAP();
    }
    void TearDown() override
    {
        // The global pointer is cleared before the worker stops, so that no key event is handed to
        // a worker that is ending.
        gBtnEventThread = nullptr;
        if (worker)
            worker->Stop();
        // A search may still be running when a test ends early; the window is deleted only after
        // the search is over or 30 s have passed.
        if (FormLDAP)
            vtest::WaitUntil([] { return !FormLDAP->Searching(); }, std::chrono::seconds(30));
        delete FormLDAP;
        if (!window->CloseDone())
            window->close();
        delete window;
        LoginTest::TearDown();
    }
    void ShowAndLogIn()
    {
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        Advance(200);
        // The result is not checked here: if the log-in never gets this far, the wait for
        // gLastP5System below fails instead.
        vtest::WaitUntil([] { return gSendQueue.load() > 0; });
        Advance(300);
        ASSERT_TRUE(vtest::WaitUntil([] { return gLastP5System; }));
        // The generation changed: registered once more.
        Advance(100);
        ASSERT_TRUE(WaitRegistrations(2));
        ASSERT_TRUE(WaitRegistered());
        // The worker in use gives way to one built on the manual clock, so that StepKeyWorker can
        // pace the keys without real waiting.
        StopBtnEventWorker();
        worker = std::make_unique<TThreadBtnStrEvent>(PbxKeyLink(), &clock);
        worker->Start();
        gBtnEventThread = worker.get();
    }
    // Reading also clears the PBX's record, so each call gives only the keys since the call
    // before.
    std::string Events()
    {
        std::string s = KeyEventText(KeyEvents(pbx.Received()));
        pbx.ClearReceived();
        return s;
    }

    std::unique_ptr<Slapd> slapd;
    TFormDialbeamMain* window = nullptr;
    std::unique_ptr<TThreadBtnStrEvent> worker;
};

TEST_F(LdapFromTheMainWindow, CtrlEnterSearchesAndAResultDials)
{
    ShowAndLogIn();
    ASSERT_TRUE(window->dxBarLdapSearch);
    EXPECT_TRUE(window->dxBarSubItemMenuTools->actions().contains(window->dxBarLdapSearch));
    EXPECT_EQ(window->dxBarLdapSearch->text(), "LDAP Search");
    EXPECT_TRUE(window->dxBarLdapSearch->isVisible());

    pbx.ClearReceived();
    uint64_t sentBefore = Sent();
    // The spy is connected before the key press, so a quick search cannot finish unnoticed.
    QSignalSpy done(FormLDAP, &TFormLDAP::SearchFinished);
    QLineEdit* box = window->cxComboBoxCallBox->lineEdit();
    window->cxComboBoxCallBox->setEditText(QStringLiteral("  grace "));
    QTest::keyClick(box, Qt::Key_Return, Qt::ControlModifier);
    // The key press starts a timer and the search follows from the event loop, which done.wait()
    // keeps running.
    EXPECT_TRUE(window->TimerLdapSearch->isActive());
    ASSERT_TRUE(done.wait(30000));
    EXPECT_TRUE(FormLDAP->isVisible());
    EXPECT_EQ(FormLDAP->Edit_searchwork->text(), "grace") << "the call box's text, trimmed";
    ASSERT_EQ(FormLDAP->ListViewLDAPResultList->topLevelItemCount(), 1);
    EXPECT_EQ(FormLDAP->ListViewLDAPResultList->topLevelItem(0)->text(0), "Grace Green");
    EXPECT_EQ(FormLDAP->Edit_Telephone->text(), "1003");
    // Steps the worker before looking, so that a key queued by mistake would have reached the PBX
    // by now.
    StepKeyWorker(*worker, sentBefore);
    EXPECT_EQ(Events(), "") << "Ctrl+Enter dials nothing";

    sentBefore = Sent();
    FormLDAP->btnMakeCallTelClick();
    StepKeyWorker(*worker, sentBefore);
    // Each digit makes two events, the second 128 above the first: 1 gives 16 and 144, 0 gives 25
    // and 153, 3 gives 18 and 146.
    EXPECT_EQ(Events(), "k16 k144 k25 k153 k25 k153 k18 k146");

    // The menu item opens the window; the log-out closes it.
    FormLDAP->close();
    window->dxBarLdapSearch->trigger();
    EXPECT_TRUE(FormLDAP->isVisible());
    QTest::mouseClick(window->cxLabelLogOut, Qt::LeftButton);
    EXPECT_FALSE(FormLDAP->isVisible());
}

TEST_F(LdapFromTheMainWindow, AnOlderPbxHasNoDirectory)
{
    // Replaces the generation set in SetUp; this works because nothing registers until the window
    // is shown. ShowAndLogIn is not used, since it waits for gLastP5System and a second
    // registration, and neither comes here.
    session.SetSystem(QByteArray("KTS-1.07"), 5);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    Advance(200);
    vtest::WaitUntil([] { return gSendQueue.load() > 0; });
    Advance(300);
    ASSERT_TRUE(WaitRegistered());
    EXPECT_FALSE(gLastP5System);
    ASSERT_TRUE(window->dxBarLdapSearch);
    // The menu item exists for every generation; only its visibility tells them apart.
    EXPECT_FALSE(window->dxBarLdapSearch->isVisible());
    // Ctrl+Enter starts no search.
    window->cxComboBoxCallBox->setEditText(QStringLiteral("grace"));
    QTest::keyClick(window->cxComboBoxCallBox->lineEdit(), Qt::Key_Return, Qt::ControlModifier);
    EXPECT_FALSE(window->TimerLdapSearch->isActive());
}

} // namespace
