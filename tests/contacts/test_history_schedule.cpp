// Scheduled dialling: the past test to the minute, the input dialog's OK
// (refusals, midnight, the same minute, edit), TimerScheduleDial on an
// injected wall time and the program's manual clock (due, past,
// unregistered, a second plan waiting for the question), dialling from the
// page and the question, and deleting.
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateEdit>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTableView>
#include <QTimeEdit>
#include <QTimer>

#include "contacts/ContactsFixture.h"
#include "contacts/UnitConfirmPhoneNumber.h"
#include "contacts/UnitScheduleDial.h"
#include "contacts/UnitToolbarWin.h"
#include "core/UnitGlobals.h"
#include "core/UnitLanguage.h"
#include "core/UnitSessionTimer.h"
#include "ui/DatasetModel.h"

using namespace ctest;

namespace {

// Takes scheduled calls through their whole life: written by the input dialog, found due by the
// timer, asked about by the question dialog, then dialled as phone keys. Two times are in play:
// the member now is the wall time that decides what is due or past, while the manual clock only
// makes the timer run. A test therefore sets now first and calls Tick after it. The fixture
// installs both sources in SetUp and takes them out again in TearDown. At turns the texts of both
// plan times and wall times into QDateTime values, and a text in another format gives an invalid
// one.
QDateTime At(const char* text)
{
    return QDateTime::fromString(QString::fromLatin1(text), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

TEST(ScheduleRules, PastToTheMinute)
{
    // The 40 seconds matter: 10:15:00 is earlier than now but in the same minute, so it is not
    // past, while 10:14:59 belongs to a minute that has gone.
    const QDateTime now = At("2026-12-26 10:15:40");
    // Some rows catch a compare that leaves out the date: 2025-12-31 10:15:00 has the hour and
    // minute of now but is past, and 2027-01-01 09:00:00 has an earlier time of day but is not.
    const struct {
        const char* picked;
        bool past;
    } table[] = {
        {"2026-12-26 10:15:00", false}, // the same minute is accepted
        {"2026-12-26 10:15:59", false}, {"2026-12-26 10:14:59", true},  {"2026-12-26 10:16:00", false},
        {"2026-12-25 23:59:00", true},  {"2026-12-27 00:00:01", false}, {"2025-12-31 10:15:00", true},
        {"2027-01-01 09:00:00", false},
    };
    for (const auto& row : table)
        EXPECT_EQ(row.past, contacts::IsScheduleInPast(At(row.picked), now)) << row.picked;
}

class Schedule : public ContactsTest {
protected:
    // The base SetUp has to come first, because it makes the window that Plans() reads through.
    // The window's timers exist by then, so they are rearmed once the manual clock has become the
    // default.
    void SetUp() override
    {
        ContactsTest::SetUp();
        now = At("2026-12-26 10:15:20");
        // The lambda reads the member at each call, so a test moves the wall time by assigning
        // now. It holds this, which is why TearDown must replace it before the fixture goes away.
        contacts::SetScheduleNowSource([this] { return now; });
        vplat::SetDefaultClock(&clock);
        RearmSessionTimers();
        // The timer asks about due plans only while this is set.
        gRegistered = true;
        Plans().EmptyDataSet();
    }
    // The windows are destroyed while the manual clock is still the default one, and only then is
    // the clock taken away and the remaining timers rearmed. The base TearDown runs last,
    // mirroring SetUp.
    void TearDown() override
    {
        gRegistered = false;
        contacts::SetScheduleNowSource({});
        DestroyWindows();
        vplat::SetDefaultClock(nullptr);
        RearmSessionTimers();
        ContactsTest::TearDown();
    }
    // These accessors go through win at each call and keep no reference, so they still work after
    // RestartWindows has made a new window.
    vplat::Dataset& Plans() const { return *win->ClientDataSetSchDial; }
    TFormScheduleDialInput* Input() const { return win->FormScheduleDialInput; }
    TFormConfirmScheduleDial* Question() const { return win->FormConfirmScheduleDial; }

    // A plan through the input dialog's OK; true when it was written.
    bool Plan(const char* when, const QString& number, const QString& name = "Yuki")
    {
        win->btnSD_NewClick();
        // The blanks around the name are there on purpose: the stored rows are expected to hold
        // the bare "Yuki", so OK has to trim it.
        Input()->EditName->setText("  " + name + " ");
        Input()->ComboBoxNumber->setCurrentText(number);
        Input()->EditCompany->setText("Acme");
        const QDateTime t = At(when);
        Input()->cxDateEditReserved->setDate(t.date());
        Input()->DateTimeReserved->setTime(t.time());
        Input()->btnOKClick();
        // A written plan closes the dialog and a refused one leaves it open, so visibility is the
        // result. After a refusal the test has to close the dialog itself if it goes on to other
        // windows.
        return !Input()->isVisible();
    }
    // The rows in stored order as "when|name|number|company|status".
    std::vector<QString> Rows() const
    {
        std::vector<QString> out;
        for (vplat::Bookmark b : Plans().AllBookmarks()) {
            const vplat::RowView r = Plans().Row(b);
            QStringList parts{r.FieldByName("DATE_TIME").AsDateTime().toString("yyyy-MM-dd HH:mm:ss")};
            for (const char* f : {"NAME", "PHONE_NUMBER", "COMPANY", "STATUS"})
                parts << r.FieldByName(f).AsString();
            out.push_back(parts.join('|'));
        }
        return out;
    }
    // The index counts in the order of Rows(), latest plan first. With plans for 10:15 and 10:16,
    // Status(0) is the 10:16 one.
    QString Status(int stored) const
    {
        return Plans().Row(Plans().AllBookmarks().at(stored)).FieldByName("STATUS").AsString();
    }
    // Five seconds of the program's clock: one run of the timer.
    void Tick() { AdvanceSessionTimers(clock, 5000); }
    // Gives the key text expected for a number by really dialling it, so the tests need not know
    // the key codes. Keys() hands over what was gathered and starts afresh: the first call drops
    // older keys, the last leaves nothing behind. Call this before the action under test, or it
    // swallows that action's keys.
    std::string DialledDirectly(const QString& number)
    {
        Keys();
        SendKeyEvent(kBtnModeDialKeys, 0, number, 1, kBtnKindPlain);
        return Keys();
    }

    // Stands still unless a test assigns it; Tick moves the manual clock by 5000 ms but not this.
    QDateTime now;
};

TEST_F(Schedule, OkWritesTheRowAndClosesTheDialog)
{
    // The 30 seconds come back in the stored row, so OK keeps the seconds although its checks work
    // to the minute.
    ASSERT_TRUE(Plan("2026-12-26 11:00:30", "0215551234"));
    ASSERT_EQ(1, Plans().RecordCount());
    EXPECT_EQ("2026-12-26 11:00:30|Yuki|0215551234|Acme|READY", Rows()[0]);
    EXPECT_TRUE(phone.boxes.empty());
    // A later plan stands before it in the table.
    ASSERT_TRUE(Plan("2026-12-27 09:00:00", "302", "Marta"));
    EXPECT_EQ("2026-12-27 09:00:00|Marta|302|Acme|READY", Rows()[0]);
}

TEST_F(Schedule, RefusalsKeepTheDialogAndItsInput)
{
    // Each row breaks just one rule: the first has a good time but no number, the other two a
    // number but a time before 10:15, one by a minute and one by a date.
    const struct {
        const char* when;
        const char* number;
        const char* error;
    } table[] = {
        {"2026-12-26 11:00:00", "", "error_number_empty"},
        {"2026-12-26 10:14:00", "301", "error_time_is_past"},
        {"2026-12-25 23:00:00", "301", "error_time_is_past"},
    };
    for (const auto& row : table) {
        // Plan runs several times in this loop, so the list is emptied to make boxes[0] the
        // message of the current row.
        phone.boxes.clear();
        EXPECT_FALSE(Plan(row.when, row.number)) << row.when;
        ASSERT_EQ(1u, phone.boxes.size()) << row.when;
        EXPECT_EQ(GetText(row.error), phone.boxes[0].text);
        EXPECT_EQ(QString(row.number), Input()->ComboBoxNumber->currentText());
        EXPECT_EQ(0, Plans().RecordCount());
    }
    // The current minute is accepted.
    EXPECT_TRUE(Plan("2026-12-26 10:15:00", "301"));
}

TEST_F(Schedule, MidnightIsStoredOneSecondOn)
{
    // The added second stays within the minute 00:00, so a compare to the minute sees the same
    // time as the one picked.
    ASSERT_TRUE(Plan("2026-12-27 00:00:00", "301"));
    EXPECT_EQ("2026-12-27 00:00:01|Yuki|301|Acme|READY", Rows()[0]);
}

TEST_F(Schedule, SameMinuteIsRefusedForNewPlansOnly)
{
    // 12:00:10 and the 12:00:50 tried below are 40 seconds apart but share a minute, so they
    // clash. The 13:00 plan is stored ahead of this one, so a check of the first row alone would
    // miss the clash.
    ASSERT_TRUE(Plan("2026-12-26 12:00:10", "301"));
    ASSERT_TRUE(Plan("2026-12-26 13:00:00", "302"));
    phone.boxes.clear();
    // Against the older row, which is not the first.
    EXPECT_FALSE(Plan("2026-12-26 12:00:50", "303"));
    EXPECT_EQ(GetText("error_same_time_schedule"), phone.Texts());
    // The refusal left the dialog open. Unless it is closed here, the visibility check after the
    // Edit click would pass without Edit having opened anything.
    Input()->Close();
    EXPECT_EQ(2, Plans().RecordCount());

    // Editing the 13:00 plan onto 12:00 is allowed, and it is READY again.
    // Newest first: the 13:00 plan is the grid's first row.
    win->cxGridSchDialDBTableView->setCurrentIndex(win->DataSourceSchDial->index(0, 1));
    win->btnSD_EditClick();
    ASSERT_TRUE(Input()->isVisible());
    EXPECT_TRUE(Input()->EditMode);
    EXPECT_FALSE(win->cxGridSchDialDBTableView->isEnabled()) << "the grid waits for the dialog";
    EXPECT_EQ("302", Input()->ComboBoxNumber->currentText());
    EXPECT_EQ(QTime(13, 0), Input()->DateTimeReserved->time());
    // 12:00:40 shares its minute with the 12:00:10 plan, which would be refused for a new plan but
    // passes in EditMode.
    Input()->DateTimeReserved->setTime(QTime(12, 0, 40));
    Input()->btnOKClick();
    EXPECT_FALSE(Input()->isVisible());
    EXPECT_TRUE(win->cxGridSchDialDBTableView->isEnabled());
    EXPECT_EQ(2, Plans().RecordCount());
    // 12:00:40 is still later than 12:00:10, so the edited plan keeps the first place.
    EXPECT_EQ("2026-12-26 12:00:40|Yuki|302|Acme|READY", Rows()[0]);
}

TEST_F(Schedule, FromAContactTakesItsNumbers)
{
    DETAIL_INFO d = Contact("Marta Kowalska", "0481234567");
    d.OFFICE = "Acme";
    d.HOME_TEL = "0215550147";
    Add(d);
    Add("No Number", "");
    // The menu entry works on the focused contact, so the focus is set before it is clicked.
    win->FocusBookmark(win->FindContact("Marta Kowalska", "0481234567"));
    win->dxBarPhoneBookSchDialClick();
    ASSERT_TRUE(Input()->isVisible());
    EXPECT_EQ("Marta Kowalska", Input()->EditName->text());
    EXPECT_EQ("Acme", Input()->EditCompany->text());
    ASSERT_EQ(2, Input()->ComboBoxNumber->count());
    EXPECT_EQ("0481234567", Input()->ComboBoxNumber->itemText(0));
    EXPECT_EQ("0215550147", Input()->ComboBoxNumber->itemText(1));
    EXPECT_EQ("0481234567", Input()->ComboBoxNumber->currentText());
    // The dialog opens with the injected wall time, 10:15:20, down to the second.
    EXPECT_EQ(now, QDateTime(Input()->cxDateEditReserved->date(), Input()->DateTimeReserved->time()));
    Input()->Close();

    // A contact without a number: OK refuses.
    win->FocusBookmark(win->FindContact("No Number", ""));
    win->dxBarPhoneBookSchDialClick();
    EXPECT_EQ("", Input()->ComboBoxNumber->currentText());
    Input()->btnOKClick();
    EXPECT_TRUE(Input()->isVisible());
    EXPECT_EQ(GetText("error_number_empty"), phone.boxes.back().text);
}

TEST_F(Schedule, NumberBoxDoubleClickConfirmsTheNumber)
{
    win->btnSD_NewClick();
    Input()->ComboBoxNumber->setCurrentText(" 0215551234 ");
    QString loaded;
    QPoint at;
    QString composed;
    // The modal dialog answers from inside its own loop.
    auto answer = [&](bool ok) {
        // This must be queued before ConfirmNumberInBox is called, because that call returns only
        // when the dialog has closed. The values are read while the dialog is up and checked
        // afterwards. ok is captured by value since it is a parameter that is gone when the timer
        // fires; the other variables live as long as the test body.
        QTimer::singleShot(0, [&, ok] {
            loaded = FormConfirmPhoneNumber->EditPhoneNumber->text();
            at = FormConfirmPhoneNumber->pos();
            composed = FormConfirmPhoneNumber->ResultNumber();
            ok ? FormConfirmPhoneNumber->btnOkClick() : FormConfirmPhoneNumber->btnCancelClick();
        });
    };
    answer(false);
    Input()->ConfirmNumberInBox();
    EXPECT_EQ("0215551234", loaded) << "trimmed";
    // The dialog opens directly below the number box, its corner at the box's lower left.
    EXPECT_EQ(Input()->ComboBoxNumber->mapToGlobal(QPoint(0, Input()->ComboBoxNumber->height())), at);
    EXPECT_EQ(" 0215551234 ", Input()->ComboBoxNumber->currentText()) << "Cancel keeps the box";
    answer(true);
    Input()->ConfirmNumberInBox();
    // Without this check the next compare would also pass on two empty texts.
    EXPECT_FALSE(composed.isEmpty());
    EXPECT_EQ(composed, Input()->ComboBoxNumber->currentText());
}

TEST_F(Schedule, DueMinuteAsksAndOkDials)
{
    // With now at 10:15:20 this plan is in the current minute: OK still accepts it and the first
    // run of the timer finds it due.
    ASSERT_TRUE(Plan("2026-12-26 10:15:00", "0215551234"));
    const std::string want = DialledDirectly("0215551234");
    Tick();
    ASSERT_TRUE(Question()->isVisible());
    EXPECT_EQ("Yuki", Question()->LabelRealName->text());
    EXPECT_EQ("0215551234", Question()->LabelRealNumber->text());
    EXPECT_EQ("Acme", Question()->LabelRealCompany->text());
    EXPECT_EQ(GetText("sch_message01"), Question()->LabelQuestion->text());
    // The plan turns PAST as soon as it is asked about, before any answer, and that keeps the next
    // Tick from asking again.
    EXPECT_EQ("PAST", Status(0));
    EXPECT_TRUE(Question()->windowFlags() & Qt::WindowStaysOnTopHint);
    Question()->btnOKClick();
    EXPECT_FALSE(Question()->isVisible());
    EXPECT_EQ(want, Keys());
    // Asked once only.
    Tick();
    EXPECT_FALSE(Question()->isVisible());
}

TEST_F(Schedule, CancelDialsNothingAndKeepsThePlanPast)
{
    ASSERT_TRUE(Plan("2026-12-26 10:15:00", "301"));
    // Drops keys gathered so far, so the empty text expected below speaks for Cancel alone.
    Keys();
    Tick();
    ASSERT_TRUE(Question()->isVisible());
    Question()->btnCancelClick();
    EXPECT_FALSE(Question()->isVisible());
    EXPECT_EQ("", Keys());
    EXPECT_EQ("PAST", Status(0));
}

TEST_F(Schedule, EnterDialsAndEscCloses)
{
    ASSERT_TRUE(Plan("2026-12-26 10:15:00", "301"));
    ASSERT_TRUE(Plan("2026-12-26 10:15:00", "302") == false) << "same minute";
    Input()->Close();
    const std::string want = DialledDirectly("301");
    // The key goes straight to the question window, so the test depends neither on focus nor on an
    // active window. sendEvent delivers before it returns and takes no ownership, so the event may
    // live on the stack.
    auto press = [this](int key) {
        QKeyEvent e(QEvent::KeyPress, key, Qt::NoModifier);
        QCoreApplication::sendEvent(Question(), &e);
    };
    Tick();
    ASSERT_TRUE(Question()->isVisible());
    press(Qt::Key_Escape);
    EXPECT_FALSE(Question()->isVisible());
    EXPECT_EQ("", Keys());
    // The plan is PAST by now and the timer would not ask again, so the question is opened
    // directly.
    Question()->Ask("Yuki", "301", "Acme");
    press(Qt::Key_Return);
    EXPECT_FALSE(Question()->isVisible());
    EXPECT_EQ(want, Keys());
}

TEST_F(Schedule, UnregisteredAsksNothingThenPastPlansGoSilently)
{
    ASSERT_TRUE(Plan("2026-12-26 10:16:00", "301"));
    ASSERT_TRUE(Plan("2026-12-26 10:30:00", "302"));
    gRegistered = false;
    // The 10:16 plan is due at this moment, but while unregistered the timer neither asks nor
    // marks it, so both plans stay READY.
    now = At("2026-12-26 10:16:10");
    Tick();
    EXPECT_FALSE(Question()->isVisible());
    EXPECT_EQ("READY", Status(0));
    EXPECT_EQ("READY", Status(1));
    // Registered again after 10:16 has gone.
    now = At("2026-12-26 10:17:00");
    gRegistered = true;
    Tick();
    EXPECT_FALSE(Question()->isVisible());
    EXPECT_EQ("READY", Status(0)) << "10:30 is still ahead";
    EXPECT_EQ("PAST", Status(1));
}

TEST_F(Schedule, EmptyDateIsNeverAskedNorPast)
{
    // The input dialog always supplies a date, so the row is put into the table directly with
    // DATE_TIME left unset. Reading the empty field as a very early time would turn the plan PAST.
    vplat::Record r = Plans().NewRecord();
    r.SetAsString("PHONE_NUMBER", "301");
    r.SetAsString("STATUS", "READY");
    ASSERT_NE(vplat::kNoBookmark, Plans().Insert(r));
    Tick();
    EXPECT_FALSE(Question()->isVisible());
    EXPECT_EQ("READY", Status(0));
}

TEST_F(Schedule, ASecondDuePlanWaitsForTheQuestion)
{
    ASSERT_TRUE(Plan("2026-12-26 10:15:00", "301", "First"));
    ASSERT_TRUE(Plan("2026-12-26 10:16:00", "302", "Second"));
    Tick();
    ASSERT_TRUE(Question()->isVisible());
    EXPECT_EQ("First", Question()->LabelRealName->text());
    // The second falls due while the first is still asked.
    now = At("2026-12-26 10:16:05");
    Tick();
    EXPECT_EQ("First", Question()->LabelRealName->text()) << "not replaced under the user's OK";
    // Status(0) is the second plan, the later of the two. It is marked when it falls due, although
    // its question has not been shown yet.
    EXPECT_EQ("PAST", Status(0));
    // Its minute has gone by the time the first closes: asked all the same.
    now = At("2026-12-26 10:20:00");
    Tick();
    const std::string want = DialledDirectly("301");
    // OK dials the first number and then brings up the waiting question at once, with no Tick in
    // between. The keys compared next hold the first number only.
    Question()->btnOKClick();
    EXPECT_EQ(want, Keys());
    ASSERT_TRUE(Question()->isVisible());
    EXPECT_EQ("Second", Question()->LabelRealName->text());
    Question()->btnCancelClick();
    EXPECT_FALSE(Question()->isVisible());
}

TEST_F(Schedule, DialFromThePage)
{
    // 11:00 lies ahead of now, so no question gets in the way of dialling by hand.
    ASSERT_TRUE(Plan("2026-12-26 11:00:00", "0215551234"));
    const std::string want = DialledDirectly("0215551234");
    win->btnSD_MakeCallClick();
    EXPECT_EQ(want, Keys());
    win->cxGridSchDialDBTableViewCellDblClick(0);
    EXPECT_EQ(want, Keys());
    EXPECT_EQ("READY", Status(0)) << "dialling leaves the plan as it is";
    // With no plan left, the dial button has to send no keys at all.
    Plans().EmptyDataSet();
    win->btnSD_MakeCallClick();
    EXPECT_EQ("", Keys());
}

TEST_F(Schedule, DeleteAsksFirst)
{
    ASSERT_TRUE(Plan("2026-12-26 11:00:00", "301"));
    ASSERT_TRUE(Plan("2026-12-26 12:00:00", "302"));
    ASSERT_TRUE(Plan("2026-12-26 13:00:00", "303"));
    win->cxGridSchDialDBTableView->selectRow(0); // 13:00, newest first
    // Scripted answers for the message boxes: 2 stands for No and 1 for Yes in both delete
    // questions.
    phone.answers = {2};
    win->btnSD_DeleteClick();
    EXPECT_EQ(3, Plans().RecordCount()) << "No keeps them";
    EXPECT_EQ(GetText("confirm_delete_selected_list"), phone.boxes.back().text);
    EXPECT_EQ(GetText("com_confirm"), phone.boxes.back().caption);
    phone.answers = {1};
    // The row is not selected again, so this also relies on the selection surviving the No.
    win->btnSD_DeleteClick();
    ASSERT_EQ(2, Plans().RecordCount());
    for (const QString& row : Rows())
        EXPECT_FALSE(row.contains("|303|")) << row.toStdString();
    phone.answers = {2};
    win->btnSD_DeleteAllClick();
    EXPECT_EQ(2, Plans().RecordCount());
    EXPECT_EQ(GetText("confirm_delete_all_list"), phone.boxes.back().text);
    phone.answers = {1};
    win->btnSD_DeleteAllClick();
    EXPECT_EQ(0, Plans().RecordCount());
}

TEST_F(Schedule, PlansOutliveARestart)
{
    ASSERT_TRUE(Plan("2026-12-26 11:00:00", "301"));
    // The plan now comes from what was stored, since the old window and its table are gone.
    RestartWindows();
    ASSERT_EQ(1, Plans().RecordCount());
    EXPECT_EQ("2026-12-26 11:00:00|Yuki|301|Acme|READY", Rows()[0]);
    EXPECT_TRUE(win->TimerScheduleDial->isActive());
}

} // namespace
