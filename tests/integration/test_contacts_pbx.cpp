// The phonebook against the test PBX (terminal without the main window):
// Make Call on a contact reaches the PBX as the contact's dial message, and
// the screened transfer sends the transfer key, then the digits one key at
// a time, paced on the manual clock.
#include <gtest/gtest.h>

#include <QTableView>

#include "common/TestEnv.h"
#include "contacts/UnitConfirmPhoneNumber.h"
#include "contacts/UnitMakeStandardFormat.h"
#include "contacts/UnitPhonebookColumn.h"
#include "contacts/UnitToolbarWin.h"
#include "core/UnitBtnEvent.h"
#include "core/UnitCommonProc.h"
#include "core/UnitDialRules.h"
#include "core/UnitGlobals.h"
#include "core/UnitRegister.h"
#include "integration/LoginFixture.h"
#include "pbx/TestPbxDisplay.h"
#include "ui/DatasetModel.h"

using namespace testpbx;

namespace {

// Runs phonebook actions on a logged-in station and compares the key events that reach the test
// PBX with expected text. Each test logs in through LogInWithWorker(), inserts contacts, makes one
// current with FocusOnly(), clicks, steps the key worker on the manual clock and reads the result
// with Events(). The worker, its global pointer and sentBefore are shared state, so the login
// helper must run before a click.
class PhonebookCalls : public logintest::LoginTest {
protected:
    void SetUp() override
    {
        LoginTest::SetUp();
        WriteSetting("MYCOUNTRYCODE", "82");
        WriteSetting("MYAREACODE", "31");
        for (const char* k :
             {"COACCESSCODE", "PBXACCESSCODE", "INTERNATIONALCODE", "DIALAREACODE", "PREFIXDIALNUMBER"})
            WriteSetting(QLatin1String(k), QString());
        CreateFormConfirmPhoneNumber();
        CreateFormMakeStandardFormat();
        CreateFormPhonebookColumn();
        CreateFormToolbarWin();
        FormToolbarWin->ClientDataSetPhoneBook->EmptyDataSet();
    }
    void TearDown() override
    {
        // The global only borrows the worker, so it is cleared before the worker stops. The worker
        // is still null if a test ended before creating it.
        gBtnEventThread = nullptr;
        if (worker)
            worker->Stop();
        delete FormToolbarWin;
        delete FormPhonebookColumn;
        delete FormMakeStandardFormat;
        delete FormConfirmPhoneNumber;
        gContactsServices = nullptr;
        LoginTest::TearDown();
    }
    void LogInWithWorker()
    {
        PressLogin();
        Advance(300);
        ASSERT_TRUE(WaitRegistered());
        gLastP5System = true;
        worker = std::make_unique<TThreadBtnStrEvent>(PbxKeyLink(), &clock);
        worker->Start();
        gBtnEventThread = worker.get();
        // Login traffic is dropped and the send count taken again together, so the first check
        // sees only what the test itself causes.
        pbx.ClearReceived();
        sentBefore = Sent();
    }
    void FocusOnly(const QString& name, const QString& main)
    {
        // Name and main number together pick the contact; the bookmark is then turned into a model
        // row, since the view selects by index.
        const vplat::Bookmark b = FormToolbarWin->FindContact(name, main);
        ASSERT_NE(b, vplat::kNoBookmark);
        QTableView* v = FormToolbarWin->cxGridPhonebookView;
        v->setCurrentIndex(
            FormToolbarWin->DataSourcePhoneBook->index(FormToolbarWin->DataSourcePhoneBook->RowOf(b), 0));
    }
    // Reading consumes: the text is built first, then the received messages and the send count
    // start afresh for the next action.
    std::string Events()
    {
        std::string s = KeyEventText(KeyEvents(pbx.Received()));
        pbx.ClearReceived();
        sentBefore = Sent();
        return s;
    }

    std::unique_ptr<TThreadBtnStrEvent> worker;
    uint64_t sentBefore = 0;
};

TEST_F(PhonebookCalls, MakeCallSendsTheContactsDialMessage)
{
    LogInWithWorker();
    DETAIL_INFO local;
    local.NAME = "Reception";
    local.MAIN_NUM = "205";
    ASSERT_TRUE(FormToolbarWin->InsertContact(local, true));
    DETAIL_INFO standard;
    standard.NAME = "Branch";
    standard.MAIN_NUM = "+82 (2) 5550100";
    ASSERT_TRUE(FormToolbarWin->InsertContact(standard, true));

    FocusOnly("Reception", "205");
    FormToolbarWin->btnPB_MakeCallClick();
    StepKeyWorker(*worker, sentBefore);
    EXPECT_EQ(Events(), "d205");

    FocusOnly("Branch", "+82 (2) 5550100");
    FormToolbarWin->btnPB_MakeCallClick();
    StepKeyWorker(*worker, sentBefore);
    const QString digits = ComposeDialString("+82 (2) 5550100", QString(), false);
    EXPECT_EQ(Events(), "d" + digits.toStdString());
    // The expected text above comes from ComposeDialString itself, so this pins the ending
    // independently: area code 2 followed by 5550100.
    EXPECT_TRUE(digits.endsWith("25550100")) << digits.toStdString();
    for (const Message& m : pbx.Received())
        EXPECT_TRUE(m.wellFormed);
}

TEST_F(PhonebookCalls, TheScreenedTransferSendsTheTransferKeyThenTheDigits)
{
    LogInWithWorker();
    DETAIL_INFO d;
    d.NAME = "Sales";
    // With no main number, the digits must come from OFFICE_TEL1, and the lookup below passes an
    // empty main number too.
    d.MAIN_NUM = "";
    d.OFFICE_TEL1 = "2051";
    ASSERT_TRUE(FormToolbarWin->InsertContact(d, true));
    FocusOnly("Sales", "");
    FormToolbarWin->dxBarPhoneBookTransferCallClick();
    StepKeyWorker(*worker, sentBefore);
    // A release is the press code plus 128: 98 gives 226. Digits 1 to 9 are codes 16 to 24 and 0
    // is 25, so 2051 becomes 17, 25, 20, 16.
    EXPECT_EQ(Events(), "k98 k226 k17 k145 k25 k153 k20 k148 k16 k144");
}

} // namespace
