// A plan for the current minute against the test PBX: once the station has
// registered, TimerScheduleDial asks within five seconds, and OK reaches the
// PBX as the plan's dial message.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QTimeEdit>

#include "common/TestEnv.h"
#include "contacts/UnitConfirmPhoneNumber.h"
#include "contacts/UnitMakeStandardFormat.h"
#include "contacts/UnitPhonebookColumn.h"
#include "contacts/UnitScheduleDial.h"
#include "contacts/UnitToolbarWin.h"
#include "core/UnitBtnEvent.h"
#include "core/UnitCommonProc.h"
#include "core/UnitGlobals.h"
#include "core/UnitRegister.h"
#include "integration/LoginFixture.h"
#include "pbx/TestPbxDisplay.h"

using namespace testpbx;

namespace {

class SchedulePbx : public logintest::LoginTest {
protected:
    void SetUp() override
    {
        LoginTest::SetUp();
        // With these seven settings empty, nothing from them is added to the number. The test
        // compares the plan's keys with a plain dialling of 205, so an added prefix would show as
        // a difference.
        for (const char* k : {"COACCESSCODE", "PBXACCESSCODE", "MYCOUNTRYCODE", "MYAREACODE",
                              "INTERNATIONALCODE", "DIALAREACODE", "PREFIXDIALNUMBER"})
            WriteSetting(QLatin1String(k), QString());
        CreateFormConfirmPhoneNumber();
        CreateFormMakeStandardFormat();
        CreateFormPhonebookColumn();
        CreateFormToolbarWin();
        // The test reads the first bookmark of this table, so its own plan has to be the only row.
        FormToolbarWin->ClientDataSetSchDial->EmptyDataSet();
        // The schedule's time stands still at 10:15:20 and does not follow Advance, so the plan's
        // minute stays current however long the test takes.
        contacts::SetScheduleNowSource([] { return QDateTime(QDate(2026, 12, 26), QTime(10, 15, 20)); });
    }
    void TearDown() override
    {
        // The source is global, so the fixed time is withdrawn here and cannot reach later tests.
        contacts::SetScheduleNowSource({});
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

    std::unique_ptr<TThreadBtnStrEvent> worker;
};

TEST_F(SchedulePbx, APlanForTheCurrentMinuteAsksAndDials)
{
    TFormToolbarWin* win = FormToolbarWin;
    win->btnSD_NewClick();
    TFormScheduleDialInput* input = win->FormScheduleDialInput;
    input->EditName->setText("Reception");
    input->ComboBoxNumber->setCurrentText("205");
    // 10:15:00 is twenty seconds before the fixed time but in the same minute, so the form has to
    // take it and close.
    input->DateTimeReserved->setTime(QTime(10, 15, 0));
    input->btnOKClick();
    ASSERT_FALSE(input->isVisible()) << "the current minute is accepted";

    // Not registered yet: nothing is asked.
    Advance(6000);
    // Six seconds exceed the five-second interval, so a check has fallen due by now; the plan
    // stays unasked because the station is not registered.
    EXPECT_FALSE(win->FormConfirmScheduleDial->isVisible());

    PressLogin();
    Advance(300);
    ASSERT_TRUE(WaitRegistered());
    gLastP5System = true;
    worker = std::make_unique<TThreadBtnStrEvent>(PbxKeyLink(), &clock);
    worker->Start();
    gBtnEventThread = worker.get();
    pbx.ClearReceived();
    // Taken before the clock moves, so StepKeyWorker can tell the plan's dialling from what was
    // sent during log-in.
    const uint64_t sentBefore = Sent();

    // A full interval contains a timer tick wherever the timer stood after the earlier advances.
    Advance(5000);
    ASSERT_TRUE(win->FormConfirmScheduleDial->isVisible());
    EXPECT_EQ("205", win->FormConfirmScheduleDial->LabelRealNumber->text());
    win->FormConfirmScheduleDial->btnOKClick();
    StepKeyWorker(*worker, sentBefore);
    // Kept as text for the comparison below; the check that it is not empty prevents two empty
    // results from passing as equal.
    const std::string got = KeyEventText(KeyEvents(pbx.Received()));
    EXPECT_FALSE(got.empty());
    // The same as the key worker's own dialling of the number, key by key.
    pbx.ClearReceived();
    // Messages are cleared and the count taken again, so the second text holds only the direct
    // dialling.
    const uint64_t again = Sent();
    SendKeyEvent(kBtnModeDialKeys, 0, "205", 1, kBtnKindPlain);
    StepKeyWorker(*worker, again);
    EXPECT_EQ(KeyEventText(KeyEvents(pbx.Received())), got);
    const vplat::Dataset* ds = win->ClientDataSetSchDial;
    // Once dialled, the plan stays in the table as PAST instead of being removed.
    EXPECT_EQ("PAST", ds->Row(ds->AllBookmarks().at(0)).FieldByName("STATUS").AsString());
}

} // namespace
