// The inbox's SMS and missed-call pages on real dataset files: filing at
// the top, bad dates, read marking, the counters, delete, calling back and
// the reply hook, and the rows kept across a restart.
#include "messaging/InboxFixture.h"

#include "core/UnitCommonProc.h"
#include "core/UnitLanguage.h"
#include "ui/zwImageBtn.h"
#include "ui/zwToolbarBtn.h"

#include <QApplication>
#include <QDir>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTableView>
#include <QTest>

#include "contacts/UnitToolbarWin.h"
#include "core/UnitBtnEvent.h"
#include "core/UnitDisplayProc.h"
#include "core/UnitGlobals.h"
#include "core/UnitRegister.h"
#include "messaging/MessageTables.h"
#include "messaging/UnitMessageList.h"
#include "messaging/UnitMessagingServices.h"
#include "ui/DatasetModel.h"
#include "ui/SkinProbe.h"

using namespace mtest;

namespace {

// Files rows through AddReceivedSMS and AddMissedCall, works the grids by selection, mouse, keys
// and button handlers, and reads the outcome back from the datasets, the counters and the keys
// sent. RowText joins the fields listed here with "|", and BookmarkAt(i) leads from a grid row to
// its table row, so expected rows are numbered as shown, newest first, not as filed. Focus() picks
// the row that the handlers then act on. The counters and the system type are globals, so tests
// set them before relying on them.
const QStringList kSmsFields = {"NEW_READ", "DATE_TIME", "NAME", "NUMBER", "CONTENT"};
const QStringList kMissFields = {"NEW_READ", "DATE_TIME", "NAME", "NUMBER", "COLINE"};

class InboxPages : public InboxTest {
protected:
    // Row i of the grid as shown (newest first).
    QString SmsRow(int i) const
    {
        return RowText(*inbox->ClientDataSetMsgSMS, inbox->DataSourceSMS->BookmarkAt(i), kSmsFields);
    }
    QString MissRow(int i) const
    {
        return RowText(*inbox->ClientDataSetMsgMissCall, inbox->DataSourceMissCall->BookmarkAt(i),
                       kMissFields);
    }
    // Replaces any earlier selection. The index names a single cell, and the Rows flag widens the
    // selection to its whole row.
    static void Focus(QTableView* grid, int row)
    {
        grid->selectionModel()->setCurrentIndex(
            grid->model()->index(row, 1), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
    // What dialling the number reaches the PBX as.
    std::string Dialled(const QString& number, uint8_t outside, const QString& option)
    {
        // The first Keys() drops what was sent earlier, so the one returned holds this call alone.
        // Tests compare it with what a button sends, without spelling out the bytes.
        Keys();
        SendKeyEvent(kBtnModeDialKeys, 0, number, 1, kBtnKindPlain, outside, option);
        return Keys();
    }
    // The dates are out of filing order on purpose: the grid shows Bob (6 January) as row 0, Ann
    // (5 January) as row 1 and Cy (4 January) as row 2. A failed ASSERT leaves only this helper;
    // the calling test goes on.
    void FileThree()
    {
        ASSERT_TRUE(inbox->AddReceivedSMS("01/05/2026 08:00", "Ann", "301", "first"));
        ASSERT_TRUE(inbox->AddReceivedSMS("01/06/2026 09:30", "Bob [Robert]", "302", "second"));
        ASSERT_TRUE(inbox->AddReceivedSMS("01/04/2026 07:15", "Cy", "303", "third"));
    }
};

TEST_F(InboxPages, ASmsIsFiledAtTheTopAsNew)
{
    ASSERT_TRUE(inbox->AddReceivedSMS("01/05/2026 08:00", "Ann", "301", "earlier"));
    // Filed last but dated 2008, so the two orders differ: this row is first in the table, yet
    // Ann's newer one is first in the grid.
    ASSERT_TRUE(inbox->AddReceivedSMS("12/31/2008 23:59", "Bob [Robert]", "302", "line one\nline two"));
    // First in the table (inserted before the first row) and the row's date.
    const vplat::Bookmark top = inbox->ClientDataSetMsgSMS->AllBookmarks().front();
    EXPECT_EQ("new|2008-12-31 23:59:00|Bob [Robert]|302|line one\nline two",
              RowText(*inbox->ClientDataSetMsgSMS, top, kSmsFields));
    // The grid: newest first.
    EXPECT_EQ("new|2026-01-05 08:00:00|Ann|301|earlier", SmsRow(0));
    EXPECT_EQ(1, inbox->DataSourceSMS->SortColumn());
    EXPECT_EQ(Qt::DescendingOrder, inbox->DataSourceSMS->SortOrder());
    // Filing touches no counter.
    EXPECT_EQ(0, gNewSmsCount);
}

TEST_F(InboxPages, ADateTextWithoutADateFilesNothing)
{
    // Each text breaks one thing: nothing at all, no time, a letter for a digit, month 13, 30
    // February, hour 24, a one-digit minute, a blank for a digit, and a letter O in the year.
    for (const char* date : {"", "12/31/2008", "1x/31/2008 23:59", "13/31/2008 23:59", "02/30/2008 10:00",
                             "12/31/2008 24:00", "12/31/2008 23:5", " 2/31/2008 23:59", "12/31/20O8 23:59"}) {
        EXPECT_FALSE(inbox->AddReceivedSMS(date, "Ann", "301", "x")) << date;
        // The same text through the services must also be refused; the count below covers both
        // ways in.
        EXPECT_FALSE(gMessagingServices->AddReceivedSMS(date, "Ann", "301", "x")) << date;
    }
    EXPECT_EQ(0, inbox->ClientDataSetMsgSMS->TotalCount());
    // The places only are read: other separators file as well.
    EXPECT_TRUE(inbox->AddReceivedSMS("12-31-2008T23:59", "Ann", "301", "x"));
}

TEST_F(InboxPages, TheCoreTracesAnSmsItCouldNotFile)
{
    Traces(QString());
    // Every place holds a digit, but 99 is no month, day or hour. The text is quoted in the trace,
    // so the message that was dropped can be recognised.
    ShowReceivedStationSms(1, "text", "99/99/9999 99:99", "301", "");
    EXPECT_EQ(0, inbox->ClientDataSetMsgSMS->TotalCount());
    EXPECT_EQ(QStringList{"SMS not filed: no date in \"99/99/9999 99:99\""}, Traces("SMS not filed"));
}

TEST_F(InboxPages, ClickingOrArrowingOntoARowReadsIt)
{
    FileThree();
    inbox->show();
    inbox->ShowMessagePage(1);
    QTableView* grid = inbox->cxGridDBTableViewSMS;
    Focus(grid, 1);
    // A real click needs a position, so the cell's rectangle is taken from the grid, which has to
    // be shown and laid out for that.
    const QRect cell = grid->visualRect(grid->model()->index(1, 2));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
    EXPECT_EQ("read|2026-01-05 08:00:00|Ann|301|first", SmsRow(1));
    EXPECT_EQ("first", inbox->MemoSMSContent->toPlainText());
    // Again: stays read.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
    EXPECT_EQ("read|2026-01-05 08:00:00|Ann|301|first", SmsRow(1));
    // The Down key's release reads the row moved onto.
    grid->setFocus();
    // keyClick sends press and release: the press moves from row 1 to row 2, and the release then
    // marks row 2 as read.
    QTest::keyClick(grid, Qt::Key_Down);
    EXPECT_EQ("read|2026-01-04 07:15:00|Cy|303|third", SmsRow(2));
    EXPECT_EQ("third", inbox->MemoSMSContent->toPlainText());
    // Row 0 was neither clicked nor reached by key, so it must still be new.
    EXPECT_EQ("new|2026-01-06 09:30:00|Bob [Robert]|302|second", SmsRow(0));
    // Kept in the file: a new window reads them back.
    delete FormMessageList;
    inbox = CreateFormMessageList();
    EXPECT_EQ(3, inbox->ClientDataSetMsgSMS->TotalCount());
    EXPECT_EQ("read|2026-01-04 07:15:00|Cy|303|third", SmsRow(2));
    EXPECT_EQ("new|2026-01-06 09:30:00|Bob [Robert]|302|second", SmsRow(0));
}

TEST_F(InboxPages, MissedCallsCountUntilTheirPageIsShown)
{
    const QDateTime t(QDate(2026, 12, 26), QTime(9, 15, 0));
    gMissedCallCount = 0;
    inbox->hide();
    // An empty CO line marks a call from a station; the outside call below carries line "3".
    inbox->AddMissedCall("Ann", "301", "", t);
    // One minute later than Ann's call, 09:15 plus 60 seconds, so it is row 0 with 09:16:00.
    inbox->AddMissedCall("Outside", "0215551234", "3", t.addSecs(60));
    EXPECT_EQ(2, gMissedCallCount);
    EXPECT_EQ("new|2026-12-26 09:16:00|Outside|0215551234|3", MissRow(0));
    // Hidden: the page does not clear the count.
    inbox->ShowMessagePage(2);
    EXPECT_EQ(2, gMissedCallCount);
    // Unlike ShowMessagePage on the hidden window, this also shows the window, and only then does
    // the count go to 0.
    gMessagingServices->ShowMessageList(2);
    EXPECT_TRUE(inbox->isVisible());
    EXPECT_EQ(2, inbox->CurrentPage());
    EXPECT_EQ(0, gMissedCallCount);
    EXPECT_FALSE(inbox->PanelSMSMain->isVisible());
}

TEST_F(InboxPages, TheSmsPageClearsTheNewCountExceptOnSystemType5)
{
    // "after" is what remains of a count of 3 once the page is shown: type 5 keeps all 3, the
    // others drop to 0.
    const struct {
        int systemType;
        int after;
    } cases[] = {{1, 0}, {4, 0}, {5, 3}, {7, 0}};
    for (const auto& c : cases) {
        gSystemType = uint8_t(c.systemType);
        gNewSmsCount = 3;
        // Hidden again in each pass, so that every system type goes through the whole step from
        // hidden to shown.
        inbox->hide();
        gMessagingServices->ShowMessageList(1);
        EXPECT_EQ(c.after, gNewSmsCount) << c.systemType;
        EXPECT_TRUE(inbox->PanelSMSMain->isVisible());
        EXPECT_EQ(1, inbox->ListViewCallLeft->currentRow());
    }
    gSystemType = 0;
}

TEST_F(InboxPages, RefreshIsOfferedOnlyWherePbxsKeepSmsLists)
{
    // Shown and hidden types alternate, so the button has to be switched both ways and cannot pass
    // by keeping an earlier state.
    const struct {
        int systemType;
        bool shown;
    } cases[] = {{5, true}, {1, false}, {3, false}, {7, true}, {4, false}, {6, false}, {2, false}};
    for (const auto& c : cases) {
        inbox->AdaptToSystemType(c.systemType);
        // isHidden() asks for the button's own state; isVisible() would also be false whenever the
        // window around it is not shown.
        EXPECT_EQ(c.shown, !inbox->btnSMSRefresh->isHidden()) << c.systemType;
    }
}

TEST_F(InboxPages, DeleteAsksAndDeletesTheSelectedRows)
{
    FileThree();
    inbox->show();
    inbox->ShowMessagePage(1);
    QTableView* grid = inbox->cxGridDBTableViewSMS;
    Focus(grid, 0);
    // Adds row 2 without clearing row 0, so Bob and Cy are selected and Ann's row between them is
    // not.
    grid->selectionModel()->select(grid->model()->index(2, 0),
                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
    // The answers are handed to the question boxes in turn, 2 for No and 1 for Yes; phone.boxes
    // keeps the boxes that were asked.
    phone.answers = {2}; // No
    inbox->btnSMS_DeleteClick();
    EXPECT_EQ(3, inbox->ClientDataSetMsgSMS->TotalCount());
    ASSERT_EQ(1u, phone.boxes.size());
    EXPECT_EQ(GetText("confirm_delete_selected_list"), phone.boxes[0].text);
    EXPECT_EQ(GetText("com_confirm"), phone.boxes[0].caption);
    phone.answers = {1};
    inbox->btnSMS_DeleteClick();
    // Ann's row moves up to row 0, and the memo must follow to its text instead of keeping that of
    // a deleted row.
    ASSERT_EQ(1, inbox->DataSourceSMS->rowCount());
    EXPECT_EQ("new|2026-01-05 08:00:00|Ann|301|first", SmsRow(0));
    EXPECT_EQ("first", inbox->MemoSMSContent->toPlainText());
    // Delete All: its own question, then nothing left and an empty memo.
    phone.answers = {1};
    inbox->btnSMS_DeleteAllClick();
    EXPECT_EQ(GetText("confirm_delete_all_list"), phone.boxes.back().text);
    EXPECT_EQ(0, inbox->ClientDataSetMsgSMS->TotalCount());
    EXPECT_EQ("", inbox->MemoSMSContent->toPlainText());
    // The Delete key in the grid asks as the button does.
    inbox->AddMissedCall("Ann", "301", "", QDateTime::currentDateTime());
    inbox->ShowMessagePage(2);
    Focus(inbox->cxGridDBTableViewMissCall, 0);
    phone.answers = {1};
    QTest::keyClick(inbox->cxGridDBTableViewMissCall, Qt::Key_Delete);
    EXPECT_EQ(0, inbox->ClientDataSetMsgMissCall->TotalCount());
}

TEST_F(InboxPages, CallingBackTakesTheCoLineAlong)
{
    const QDateTime t(QDate(2026, 12, 26), QTime(9, 0, 0));
    // Written before the expected dialling is recorded, so that the recorded calls and the buttons
    // work with the same access code.
    WriteSetting("COACCESSCODE", "9");
    inbox->AddMissedCall("Ann", "301", "", t);
    inbox->AddMissedCall("Outside", "0215551234", "3", t.addSecs(60));
    ASSERT_TRUE(inbox->AddReceivedSMS("01/06/2026 09:30", "Bob", "302", "hi"));
    const std::string station = Dialled("301", 0, "");
    const std::string coLine = Dialled("0215551234", 1, "3");
    const std::string sms = Dialled("302", 0, "");
    ASSERT_FALSE(station.empty());
    // If both dialled alike, the checks below could not tell whether the CO line was passed on.
    ASSERT_NE(station, coLine);
    // Nothing selected: the buttons do nothing.
    inbox->cxGridDBTableViewMissCall->clearSelection();
    inbox->btnMissCallCallClick();
    EXPECT_EQ("", Keys());
    // Row 0 is the outside call, being a minute newer; row 1 further down is Ann's station call.
    Focus(inbox->cxGridDBTableViewMissCall, 0);
    inbox->btnMissCallCallClick();
    EXPECT_EQ(coLine, Keys());
    Focus(inbox->cxGridDBTableViewMissCall, 1);
    inbox->MissCallDoubleClick();
    EXPECT_EQ(station, Keys());
    Focus(inbox->cxGridDBTableViewSMS, 0);
    inbox->btnSMSCallClick();
    EXPECT_EQ(sms, Keys());
}

TEST_F(InboxPages, AnEmptyGridDialsAndDeletesNothing)
{
    inbox->btnSMSCallClick();
    inbox->SMSDoubleClick();
    inbox->btnMissCallCallClick();
    inbox->MissCallDoubleClick();
    EXPECT_EQ("", Keys());
    // Yes is queued for both, so if a question did come up, it would be answered and the deletion
    // would go ahead on the empty grids.
    phone.answers = {1, 1};
    inbox->btnSMS_DeleteClick();
    inbox->btnMissedCallDeleteClick();
    EXPECT_EQ(0, inbox->ClientDataSetMsgSMS->TotalCount());
}

// Stands in for the services and writes down the number instead of opening a reply window;
// everything else is inherited.
class ReplyRecorder : public TMessagingServices {
public:
    void ShowSMSReply(const QString& number) override { replies << number; }
    QStringList replies;
};

TEST_F(InboxPages, ReplyOpensTheReplyWindowForTheSender)
{
    ReplyRecorder rec;
    gMessagingServices = &rec;
    FileThree();
    inbox->cxGridDBTableViewSMS->clearSelection();
    inbox->btnSMSReplyClick();
    EXPECT_TRUE(rec.replies.isEmpty());
    // Row 0 is Bob's message, the newest by date though not the last one filed, hence "302".
    Focus(inbox->cxGridDBTableViewSMS, 0);
    inbox->btnSMSReplyClick();
    EXPECT_EQ(QStringList{"302"}, rec.replies);
}

TEST_F(InboxPages, LongNamesAndNumbersAreCutToTheirColumns)
{
    // 80 characters are cut to 50 in both columns, and the message is still filed, not refused.
    const QString longText(80, QLatin1Char('7'));
    ASSERT_TRUE(inbox->AddReceivedSMS("01/06/2026 09:30", longText, longText, "<b>not bold</b>"));
    EXPECT_EQ(QString(50, QLatin1Char('7')) + "|" + QString(50, QLatin1Char('7')),
              RowText(*inbox->ClientDataSetMsgSMS, inbox->DataSourceSMS->BookmarkAt(0), {"NAME", "NUMBER"}));
}

TEST_F(InboxPages, RendersTheSmsAndMissedCallPages)
{
    FileThree();
    const QDateTime t(QDate(2026, 12, 26), QTime(9, 0, 0));
    inbox->AddMissedCall("Ann Lee", "301", "", t);
    inbox->AddMissedCall("Outside", "0215551234", "3", t.addSecs(600));
    inbox->show();
    inbox->ShowMessagePage(1);
    Focus(inbox->cxGridDBTableViewSMS, 1);
    // Marks the row directly, without a click, so that the picture has one read row between two
    // new ones.
    inbox->MarkSMSRead();
    QImage img = inbox->grab().toImage();
    skinprobe::SaveRender(img, "inbox_sms.png");
    skinprobe::ExpectSkinFrame(img, 200);
    inbox->ShowMessagePage(2);
    // The same on this page: the newer, outside call is read and Ann's stays new, so both looks
    // are in the picture.
    Focus(inbox->cxGridDBTableViewMissCall, 0);
    inbox->MarkMissCallRead();
    img = inbox->grab().toImage();
    skinprobe::SaveRender(img, "inbox_missed_calls.png");
    skinprobe::ExpectSkinFrame(img, 200);
}

} // namespace
