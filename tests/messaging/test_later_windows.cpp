// The messaging windows the start-up makes without their controls: each
// entry point the services, the main window and the other windows call
// works on an unbuilt window as on one built at once (same answer, same
// effect), showing one builds it, one destroyed unbuilt goes quietly, and
// a lazily built window looks exactly like one built at once.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTableWidget>
#include <QTimer>
#include <QTreeWidget>
#include <functional>
#include <memory>
#include <vector>

#include "messaging/UnitConferenceWindow.h"
#include "messaging/UnitFixedLineSMS.h"
#include "messaging/UnitLeftSlider.h"
#include "messaging/UnitMessageList.h"
#include "messaging/UnitSMSLists.h"
#include "messaging/UnitSMSReply.h"
#include "messaging/UnitSharingMaster.h"
#include "messaging/UnitSharingRemote.h"
#include "platform/Dataset.h"
#include "test_sms_fixture.h"
#include "ui/DatasetModel.h"
#include "ui/LaterBuild.h"
#include "ui/zwImageBtn.h"
#include "ui/zwToolbarBtn.h"

namespace {

// One entry point: what it is called with and what it answers or leaves
// behind, as a text to compare.
struct TEntry {
    const char* Name;
    // The argument is the base class so that one table can hold every window type; the body casts
    // it back. Everything worth comparing has to go into the returned text, because the first test
    // compares nothing else.
    std::function<QString(QWidget*)> Call;
};

// One window class with the means to make it, to tell whether it is built, and to try it out. The
// tests never name a concrete class themselves, so a new window needs only a new row in Cases().
struct TWindowCase {
    const char* Name;
    // Returns a new window that the caller owns. Whether it comes out built depends on a
    // TBuildLaterScope being alive during the call, not on the function itself.
    std::function<QWidget*()> Make;
    // True once its controls exist.
    std::function<bool(QWidget*)> HasControls;
    // Each entry runs on a window of its own, made for it alone, so entries neither rely on their
    // order nor see what an earlier one did.
    std::vector<TEntry> Entries;
};

// An unchecked cast: the class named here must be the one the same case's Make creates. A mix-up
// would be undefined behaviour, not a failed test.
template <class W> W* As(QWidget* w)
{
    return static_cast<W*>(w);
}

QString Yes(bool b)
{
    return b ? QStringLiteral("yes") : QStringLiteral("no");
}

// Counts the records on the data side. The entries put the model's rowCount() next to it, so a
// record that was filed but never reached the grid's model changes the text.
QString Rows(const vplat::Dataset* ds)
{
    return QString::number(ds->AllBookmarks().size());
}

// One fixed moment for the lazy and the built run; taking the clock instead could make the two
// texts differ. The missed call below uses the same date and time as a QDateTime.
const char kDate[] = "12/24/2026 10:30";

// Builds the table afresh on each call. The case names also go into the names of the saved
// renders, so they have to stay usable as file names.
std::vector<TWindowCase> Cases()
{
    return {
        {"inbox",
         [] { return static_cast<QWidget*>(new TFormMessageList()); },
         [](QWidget* w) { return As<TFormMessageList>(w)->cxGridDBTableViewSMS != nullptr; },
         {
             {"AddReceivedSMS",
              [](QWidget* w) {
                  auto* f = As<TFormMessageList>(w);
                  const bool ok = f->AddReceivedSMS(kDate, "Ann", "2001", "hello");
                  // Comes after the message has gone in. Building first would turn the lazy run
                  // into a second built run, and a row filed while no controls existed would no
                  // longer be tried.
                  f->EnsureBuilt();
                  // Joins the answer, the record count and the model's row count without
                  // separators; one accepted message seen on both sides reads "yes11".
                  return Yes(ok) + Rows(f->ClientDataSetMsgSMS)
                      + QString::number(f->DataSourceSMS->rowCount());
              }},
             {"AddMissedCall",
              [](QWidget* w) {
                  auto* f = As<TFormMessageList>(w);
                  // This counter is a global that outlives the window, and fresh folders do not
                  // reset it. Without this line the built run would start from whatever the lazy
                  // run left.
                  gMissedCallCount = 0;
                  f->AddMissedCall("Ann", "2001", "", QDateTime(QDate(2026, 12, 24), QTime(10, 30)));
                  f->EnsureBuilt();
                  return QString::number(gMissedCallCount) + Rows(f->ClientDataSetMsgMissCall)
                      + QString::number(f->DataSourceMissCall->rowCount());
              }},
             {"SetVoiceMailCount",
              [](QWidget* w) {
                  // Two stations with different numbers, so that the sum of the answers, the
                  // station count, the selected count and the label each have something to show.
                  // The label is used without EnsureBuilt(), so the calls before it must have
                  // brought it into being.
                  auto* f = As<TFormMessageList>(w);
                  const int sum = f->SetVoiceMailCount("2001", 3) + f->SetVoiceMailCount("2002", 2);
                  return QString::number(sum) + QString::number(f->Stations().size())
                      + QString::number(f->SelectedCount()) + f->LabelCurrentStaVMNumber->text();
              }},
             {"Stations and SelectedCount",
              [](QWidget* w) {
                  auto* f = As<TFormMessageList>(w);
                  // Three plain reads on an untouched window: the starting values have to be the
                  // same whether or not the controls exist yet.
                  return QString::number(f->Stations().size()) + QString::number(f->SelectedCount())
                      + QString::number(f->CurrentPage());
              }},
             {"ShowMessagePage",
              [](QWidget* w) {
                  auto* f = As<TFormMessageList>(w);
                  f->ShowMessagePage(1);
                  // isVisibleTo(f) tells whether the panel would show if the window did.
                  // isVisible() would be false for any panel of a window that is not shown, and so
                  // could not tell the pages apart.
                  return QString::number(f->CurrentPage()) + Yes(f->PanelSMSMain->isVisibleTo(f));
              }},
             {"AdaptToSystemType",
              [](QWidget* w) {
                  auto* f = As<TFormMessageList>(w);
                  f->AdaptToSystemType(1);
                  // isHidden() reports that the button itself was hidden, even while the window is
                  // not on screen; isVisible() would be false either way.
                  return Yes(f->btnSMSRefresh->isHidden());
              }},
             {"LogOut",
              [](QWidget* w) {
                  auto* f = As<TFormMessageList>(w);
                  f->LogOut();
                  // The visibility is part of the text so that a logout which brings up the window
                  // in only one of the two runs is noticed.
                  return QString::number(f->Stations().size()) + Yes(f->isVisible());
              }},
             {"BackupEnded",
              [](QWidget* w) {
                  auto* f = As<TFormMessageList>(w);
                  f->BackupEnded();
                  return Yes(f->btnBackupStart->isEnabled());
              }},
             {"ApplyLanguage",
              [](QWidget* w) {
                  auto* f = As<TFormMessageList>(w);
                  f->ApplyLanguage();
                  // Read with no EnsureBuilt() in between: the label must already be there when
                  // ApplyLanguage() returns, on the lazy window too.
                  return f->LabelTitle->text();
              }},
         }},
        {"fixed_sms",
         [] { return static_cast<QWidget*>(new TFormFixedLineSMS()); },
         [](QWidget* w) { return As<TFormFixedLineSMS>(w)->btnOK != nullptr; },
         {
             {"AddReceivedFixedSMS",
              [](QWidget* w) {
                  auto* f = As<TFormFixedLineSMS>(w);
                  const bool ok = f->AddReceivedFixedSMS(kDate, "Ann", "0312345678", "hello");
                  // As with the inbox, the build follows the call, so the model has to show a
                  // message that was stored before there was a grid.
                  f->EnsureBuilt();
                  return Yes(ok) + Rows(f->ClientDataSetMsgFixedSMS)
                      + QString::number(f->DataSourceMsgFixedSMS->rowCount());
              }},
             {"FixedSMSSent",
              [](QWidget* w) {
                  auto* f = As<TFormFixedLineSMS>(w);
                  // Reports a finished send although this entry added no target, so it tries the
                  // empty list: both the current position and the count must come out the same.
                  f->FixedSMSSent(true);
                  return QString::number(f->CurrentTarget) + QString::number(f->TargetCount());
              }},
             {"AddFixedSMSTarget",
              [](QWidget* w) {
                  auto* f = As<TFormFixedLineSMS>(w);
                  f->AddFixedSMSTarget("0312345678");
                  // The count and the state of the first target together show that the number was
                  // stored, and in which state it starts.
                  return QString::number(f->TargetCount()) + f->TargetState(0);
              }},
             {"TargetCount and CurrentPage",
              [](QWidget* w) {
                  auto* f = As<TFormFixedLineSMS>(w);
                  // Nothing was added here, so TargetState(0) asks for a position past the end of
                  // the list and has to answer alike in both runs.
                  return QString::number(f->TargetCount()) + f->TargetState(0)
                      + QString::number(f->CurrentPage());
              }},
             {"SetMessageMaxLength",
              [](QWidget* w) {
                  auto* f = As<TFormFixedLineSMS>(w);
                  // Zero is the edge value. The text takes the limit that the memo ends up with,
                  // not the number passed in, so any rule applied on the way is compared as well.
                  f->SetMessageMaxLength(0);
                  return QString::number(MemoMaxLength(f->MemoMessageSend));
              }},
             {"ShowReceivedPage",
              [](QWidget* w) {
                  auto* f = As<TFormFixedLineSMS>(w);
                  f->ShowReceivedPage();
                  return QString::number(f->CurrentPage()) + Yes(f->isVisible());
              }},
             {"ApplyLanguage",
              [](QWidget* w) {
                  auto* f = As<TFormFixedLineSMS>(w);
                  f->ApplyLanguage();
                  // Whichever of the two steps creates the controls, the captions must agree:
                  // texts set during a late build have to equal those that ApplyLanguage() puts on
                  // controls already there.
                  f->EnsureBuilt();
                  return f->LabelTitle->text() + f->btnSendNow->Caption();
              }},
         }},
        {"sms_panel",
         [] { return static_cast<QWidget*>(new TFormLeftSlider()); },
         [](QWidget* w) { return As<TFormLeftSlider>(w)->btnIMSend != nullptr; },
         {
             {"ShowReceivedIM",
              [](QWidget* w) {
                  auto* f = As<TFormLeftSlider>(w);
                  // No event loop runs between this call and the reads, so the text holds the
                  // state exactly as the call left it, with the timer started but not yet fired.
                  f->ShowReceivedIM("2001", "hello");
                  return f->MemoIMDisplay->toPlainText() + Yes(f->isVisible())
                      + Yes(f->TimerLeftSlider->isActive());
              }},
             {"AdaptToSystemType",
              [](QWidget* w) {
                  auto* f = As<TFormLeftSlider>(w);
                  f->AdaptToSystemType(1);
                  // The edit's width brings the layout into the comparison: a late build that
                  // places the controls differently for this system type shows up here as another
                  // number.
                  return Yes(f->btnSMSLists->isHidden()) + QString::number(MemoMaxLength(f->MemoSMSContent))
                      + QString::number(f->EditSMSTarget->width());
              }},
             {"StartOpening",
              [](QWidget* w) {
                  auto* f = As<TFormLeftSlider>(w);
                  f->StartOpening();
                  return Yes(f->isVisible()) + Yes(f->TimerLeftSlider->isActive());
              }},
             {"StartClosing and the timer",
              [](QWidget* w) {
                  auto* f = As<TFormLeftSlider>(w);
                  f->StartClosing();
                  // The timer is stopped and its handler called once by hand, so exactly one step
                  // of the slide is compared. Left to run, the step reached would depend on how
                  // long the test took.
                  f->TimerLeftSlider->stop();
                  f->TimerLeftSliderTimer();
                  return Yes(f->Opened) + QString::number(f->SlideStep) + Yes(f->isVisible());
              }},
             {"ApplyLanguage",
              [](QWidget* w) {
                  auto* f = As<TFormLeftSlider>(w);
                  f->ApplyLanguage();
                  return f->btnSMSSend->Caption();
              }},
         }},
        {"group_call",
         [] { return static_cast<QWidget*>(new TFormConferenceWindow()); },
         [](QWidget* w) { return As<TFormConferenceWindow>(w)->btnClose != nullptr; },
         {
             {"UpdateMemberStatus",
              [](QWidget* w) {
                  auto* f = As<TFormConferenceWindow>(w);
                  f->UpdateMemberStatus(1, 0, "2001", 26, 0);
                  // topLevelItem(0) is null for an empty list, so the update must have added a row
                  // by now. The text of column 2 shows what the status numbers were turned into.
                  return QString::number(f->ListViewConfGrpCallList->topLevelItemCount())
                      + f->ListViewConfGrpCallList->topLevelItem(0)->text(2);
              }},
             {"SetGroupName",
              [](QWidget* w) {
                  auto* f = As<TFormConferenceWindow>(w);
                  f->SetGroupName("Sales");
                  return f->LabelGrpNameReal->text();
              }},
             {"LogOut",
              [](QWidget* w) {
                  auto* f = As<TFormConferenceWindow>(w);
                  // Logs out with no member ever listed; the list is read directly afterwards, so
                  // it must exist even though there was nothing to clear.
                  f->LogOut();
                  return QString::number(f->ListViewConfGrpCallList->topLevelItemCount())
                      + Yes(f->isVisible());
              }},
             {"ApplyLanguage",
              [](QWidget* w) {
                  auto* f = As<TFormConferenceWindow>(w);
                  f->ApplyLanguage();
                  return f->LabelTitle->text() + f->btnHangup->Caption();
              }},
         }},
        {"group_call_invitation",
         [] { return static_cast<QWidget*>(new TFormConfAcceptMsg()); },
         [](QWidget* w) { return As<TFormConfAcceptMsg>(w)->btnNo != nullptr; },
         {
             {"SetGroupName",
              [](QWidget* w) {
                  auto* f = As<TFormConfAcceptMsg>(w);
                  // The empty name is the edge case: what counts is that the label shows the same
                  // text in both runs, whatever is put there for a group without a name.
                  f->SetGroupName("");
                  return f->LabelGrpNameReal->text();
              }},
             {"SetInvitor",
              [](QWidget* w) {
                  auto* f = As<TFormConfAcceptMsg>(w);
                  f->SetInvitor("2001", "Ann");
                  return f->LabelInvitorReal->text();
              }},
             {"ShowInvitation",
              [](QWidget* w) {
                  auto* f = As<TFormConfAcceptMsg>(w);
                  f->ShowInvitation();
                  // The caption shows that the button not only exists once the invitation is up
                  // but already carries its text.
                  return Yes(f->isVisible()) + f->btnYes->Caption();
              }},
         }},
        {"sms_picker",
         [] { return static_cast<QWidget*>(new TFormSMSLists()); },
         [](QWidget* w) { return As<TFormSMSLists>(w)->btnClose != nullptr; },
         {
             {"AddStation",
              [](QWidget* w) {
                  auto* f = As<TFormSMSLists>(w);
                  f->AddStation("2001", "Ann");
                  f->AddStation("2002", "Bob");
                  // Both stations are looked for in row 0: the second one sits in the columns
                  // ending in 2, not in a row of its own. SetChecked(0, 1, true) ticks that second
                  // place, and the check state is read back from ColumnSMSChk2. item() returns
                  // null for a cell never filled, so the reads rely on this layout.
                  f->SetChecked(0, 1, true);
                  return QString::number(f->cxGridViewSMSLists->rowCount()) + QString::number(f->StationCount)
                      + f->cxGridViewSMSLists->item(0, TFormSMSLists::ColumnSMSNumber2)->text()
                      + QString::number(
                             f->cxGridViewSMSLists->item(0, TFormSMSLists::ColumnSMSChk2)->checkState());
              }},
             {"FormShow",
              [](QWidget* w) {
                  auto* f = As<TFormSMSLists>(w);
                  // Called as a plain method, without showing the window, so the entry tries what
                  // FormShow() does by itself and not the build that showing sets off.
                  f->FormShow();
                  return QString::number(f->cxGridViewSMSLists->rowCount())
                      + Yes(f->CheckBoxAll->isChecked());
              }},
             {"ApplyLanguage",
              [](QWidget* w) {
                  auto* f = As<TFormSMSLists>(w);
                  f->ApplyLanguage();
                  // The captions are read only after this, so the entry does not demand that
                  // ApplyLanguage() builds the window, only that the texts end up equal.
                  f->EnsureBuilt();
                  return f->LabelTitle->text() + f->btnOK->Caption();
              }},
         }},
        {"sms_reply",
         [] { return static_cast<QWidget*>(new TFormSMSReply()); },
         [](QWidget* w) { return As<TFormSMSReply>(w)->btnCancel != nullptr; },
         {
             {"ShowReplyTo",
              [](QWidget* w) {
                  auto* f = As<TFormSMSReply>(w);
                  f->ShowReplyTo("2001");
                  // ReplyNumber is state kept beside the controls; comparing it with the title and
                  // the visibility covers both what is remembered and what is shown.
                  return f->ReplyNumber + f->LabelTitle->text() + Yes(f->isVisible());
              }},
             {"AdaptToSystemType",
              [](QWidget* w) {
                  auto* f = As<TFormSMSReply>(w);
                  f->AdaptToSystemType(1);
                  return QString::number(MemoMaxLength(f->Memo1));
              }},
         }},
        {"sharing_viewer",
         [] { return static_cast<QWidget*>(new TFormSharingRemote()); },
         [](QWidget* w) { return As<TFormSharingRemote>(w)->ScrollBox1 != nullptr; },
         {
             {"DisconnectRemote",
              [](QWidget* w) {
                  auto* f = As<TFormSharingRemote>(w);
                  f->DisconnectRemote();
                  // An empty address and port 0 name no peer, so the entry needs no network. It
                  // follows a disconnect with nothing connected, and the three flags show whether
                  // either call left anything behind.
                  f->ConnectRemote(QString(), 0);
                  return Yes(f->isVisible()) + Yes(f->ControlHeld()) + Yes(f->Listening());
              }},
             {"btnRefreshClick and btnCaptureClick",
              [](QWidget* w) {
                  auto* f = As<TFormSharingRemote>(w);
                  f->btnRefreshClick();
                  // There is no picture yet, so both clicks try the empty case; the text that
                  // btnCaptureClick() returns is part of the comparison.
                  return f->btnCaptureClick() + Yes(f->Picture().Empty());
              }},
             {"ApplyLanguage",
              [](QWidget* w) {
                  auto* f = As<TFormSharingRemote>(w);
                  f->ApplyLanguage();
                  return f->LabelTitle->text() + f->zwImageBtnClose->toolTip();
              }},
         }},
        {"sharing_bar",
         [] { return static_cast<QWidget*>(new TFormSharingMaster()); },
         [](QWidget* w) { return As<TFormSharingMaster>(w)->btnHandOver != nullptr; },
         {
             {"StartSharing before Start",
              [](QWidget* w) {
                  auto* f = As<TFormSharingMaster>(w);
                  // The bar has not been started when this arrives. The running flag, the timer
                  // and the first destination's button show whether the early call had an effect,
                  // and that it had the same one in both runs.
                  f->StartSharing(1, QStringLiteral("127.0.0.1"), QStringLiteral("2001"), 5000);
                  return Yes(f->Running()) + Yes(f->TimerShare->isActive())
                      + Yes(f->RadiobtnDest1->isHidden());
              }},
             {"StopSharing",
              [](QWidget* w) {
                  auto* f = As<TFormSharingMaster>(w);
                  f->StopSharing(1);
                  // Stops a destination that was never connected. The bar's own height is in the
                  // text as well, so a size that depends on when the controls were built would
                  // show.
                  return Yes(f->Running()) + QString::number(f->height()) + f->RadiobtnDest1->text()
                      + Yes(f->Connected(1));
              }},
             {"StartRelayedSending",
              [](QWidget* w) {
                  auto* f = As<TFormSharingMaster>(w);
                  f->StartRelayedSending();
                  return Yes(f->Running()) + Yes(f->ControlGiven());
              }},
             {"btnHandOverClick",
              [](QWidget* w) {
                  auto* f = As<TFormSharingMaster>(w);
                  f->btnHandOverClick();
                  return Yes(f->ControlGiven()) + f->btnHandOver->Caption();
              }},
             {"the interval",
              [](QWidget* w) {
                  auto* f = As<TFormSharingMaster>(w);
                  // Read before the build, so the timer must have its starting interval while
                  // there is no combo box to take it from. The second number is the interval once
                  // the first choice is set.
                  const int before = f->TimerEventDetact->interval();
                  f->EnsureBuilt();
                  f->cxComboBoxInterval->setCurrentIndex(0);
                  return QString::number(before) + QString::number(f->TimerEventDetact->interval());
              }},
             {"ApplyLanguage",
              [](QWidget* w) {
                  auto* f = As<TFormSharingMaster>(w);
                  f->ApplyLanguage();
                  return f->LabelTitle->text() + f->btnStartStop->Caption();
              }},
         }},
    };
}

// Makes the same case in two ways, unbuilt and built at once, on equal ground. A test must destroy
// one window before it makes the next, since each call replaces the folders under it.
class LaterWindows : public smstest::SmsTest {
protected:
    // Each window on fresh folders, so tables filed by one instance never
    // reach the next.
    void FreshFolders()
    {
        // Destroys the old folders before the new ones are made. With the assignment alone, the
        // old object's destructor would run after the new object's constructor.
        folders.reset();
        folders = std::make_unique<vtest::FreshProgramFolders>("later");
        // Emptied so that InitProgramFolders() does not start from the path of the previous, now
        // deleted, folders.
        gAppFolder.clear();
        InitProgramFolders();
    }
    std::unique_ptr<QWidget> MakeLater(const TWindowCase& c)
    {
        FreshFolders();
        // Has to be a named variable: a temporary would end at the semicolon, before Make() runs.
        // It ends when the function returns, so windows made later are built at once again.
        ui::TBuildLaterScope later;
        return std::unique_ptr<QWidget>(c.Make());
    }
    // The counterpart without the scope, on the same kind of fresh folders, so the moment of the
    // build is the only difference between the two windows.
    std::unique_ptr<QWidget> MakeNow(const TWindowCase& c)
    {
        FreshFolders();
        return std::unique_ptr<QWidget>(c.Make());
    }
};

TEST_F(LaterWindows, EveryEntryPointWorksOnAnUnbuiltWindowAsOnABuiltOne)
{
    for (const TWindowCase& c : Cases()) {
        for (const TEntry& e : c.Entries) {
            SCOPED_TRACE(std::string(c.Name) + " " + e.Name);
            std::unique_ptr<QWidget> lazy = MakeLater(c);
            // Guards the comparison: if the window were already built here, the test would compare
            // two built windows and pass without showing anything.
            ASSERT_FALSE(c.HasControls(lazy.get()));
            const QString fromLazy = e.Call(lazy.get());
            // The lazy window goes before MakeNow() replaces the folders, and only its text is
            // kept, so the two windows never exist side by side.
            lazy.reset();
            std::unique_ptr<QWidget> now = MakeNow(c);
            ASSERT_TRUE(c.HasControls(now.get()));
            const QString fromNow = e.Call(now.get());
            now.reset();
            EXPECT_EQ(fromLazy, fromNow);
        }
    }
}

TEST_F(LaterWindows, ShowingBuildsAndAnUnbuiltWindowGoesQuietly)
{
    for (const TWindowCase& c : Cases()) {
        SCOPED_TRACE(c.Name);
        // Made and destroyed before anything asked for its controls.
        MakeLater(c).reset();
        // A second unbuilt window, this time for the show. The check before show() proves that it
        // is the showing that builds the controls.
        std::unique_ptr<QWidget> w = MakeLater(c);
        EXPECT_FALSE(c.HasControls(w.get()));
        w->show();
        EXPECT_TRUE(c.HasControls(w.get()));
        w->hide();
    }
    // By now each window of the loop was either built or destroyed. A number above zero would mean
    // that a window destroyed unbuilt left its pending build behind.
    EXPECT_EQ(ui::WaitingBuilds(), 0);
}

TEST_F(LaterWindows, ALazilyBuiltWindowLooksLikeOneBuiltAtOnce)
{
    for (const TWindowCase& c : Cases()) {
        SCOPED_TRACE(c.Name);
        std::unique_ptr<QWidget> lazy = MakeLater(c);
        ASSERT_FALSE(c.HasControls(lazy.get()));
        // grab() draws a window that was never shown, so here the build has to be set off by the
        // drawing alone; the next line checks that it was.
        const QImage fromLazy = lazy->grab().toImage();
        EXPECT_TRUE(c.HasControls(lazy.get()));
        SaveRender(lazy.get(), QStringLiteral("later_") + QString::fromLatin1(c.Name));
        lazy.reset();
        std::unique_ptr<QWidget> now = MakeNow(c);
        const QImage fromNow = now->grab().toImage();
        now.reset();
        // Two null images compare as equal, so without this check a grab that failed in both runs
        // would pass.
        ASSERT_FALSE(fromLazy.isNull());
        // Checked apart from the pixels because images of different size simply compare as
        // unequal; this way the failure gives the two sizes.
        EXPECT_EQ(fromLazy.size(), fromNow.size());
        EXPECT_TRUE(fromLazy == fromNow);
    }
}

} // namespace
