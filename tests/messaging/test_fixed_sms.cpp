// The fixed-line SMS window without the main window: number forms, the
// target list, sending one target after the other with its states (the
// requests checked at the test PBX), the missing result on the manual
// clock, and the received table on a real dataset file.
#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QStackedWidget>
#include <QTableView>
#include <QTest>
#include <QTreeWidget>

#include "contacts/UnitConfirmPhoneNumber.h"
#include "contacts/UnitMakeStandardFormat.h"
#include "contacts/UnitPhonebookColumn.h"
#include "contacts/UnitToolbarWin.h"
#include "core/UnitCommonProc.h"
#include "messaging/UnitFixedLineSMS.h"
#include "messaging/UnitLeftSlider.h"
#include "messaging/UnitMessagingServices.h"
#include "test_sms_fixture.h"
#include "ui/DatasetModel.h"
#include "ui/zwToolbarBtn.h"

using namespace testpbx;

namespace {

// The window sends its requests to the test PBX, where NextRequest reads them. The tests then give
// the PBX's answer themselves through gMessagingServices->FixedSMSSent, so a send moves on only
// when a test lets it.
class FixedSms : public smstest::SmsTest {
protected:
    void SetUp() override
    {
        SmsTest::SetUp();
        // Own area code 031 and country code 82 are what the number forms below are worked out
        // against; a test that needs others overwrites them.
        WriteSetting(QStringLiteral("MYAREACODE"), QStringLiteral("031"));
        WriteSetting(QStringLiteral("MYCOUNTRYCODE"), QStringLiteral("82"));
        window = CreateFormFixedLineSMS();
    }
    void TearDown() override
    {
        // A test may delete the window and create another, but it must store the new one here,
        // since this deletes whatever the pointer holds.
        delete window;
        SmsTest::TearDown();
    }
    // Goes the way other windows hand over numbers, not through the input field, whose rules are
    // stricter.
    void AddTargets(std::initializer_list<const char*> numbers)
    {
        for (const char* n : numbers)
            window->AddFixedSMSTarget(QString::fromLatin1(n));
    }
    QString Target(int row, int column) const
    {
        return window->ListViewFixedSMSTargetList->topLevelItem(row)->text(column);
    }
    // Gives the text keys of the states, not the words shown; those are in kStateColumn of the
    // target list.
    QStringList States() const
    {
        QStringList s;
        for (int row = 0; row < window->TargetCount(); ++row)
            s << window->TargetState(row);
        return s;
    }
    // The next fixed-line SMS request: its target, message and sender.
    struct Request {
        QByteArray target, text, sender;
        // Tells a request without a sender from one whose sender is empty, since both give an
        // empty byte array.
        bool hasSender = false;
    };
    // Gives nothing when no message came, or when it is malformed, of another type than 189, or
    // its element 0x20 is not the single byte 2. A test should therefore assert the result before
    // it reads a field.
    std::optional<Request> NextRequest()
    {
        const auto m = Next();
        if (!m || m->type != 189 || !m->wellFormed || m->Value(0x20) != QByteArray(1, 2))
            return std::nullopt;
        return Request{m->Value(0x21), m->Value(16), m->Value(0x22), m->Has(0x22)};
    }
    // The row alone is selected and current, as a click leaves it.
    void SelectOnly(int row)
    {
        // The column does not matter for the selection, since the Rows flag widens it to the whole
        // row.
        const QModelIndex i = window->DataSourceMsgFixedSMS->index(row, 1);
        window->cxGridDBTableViewFixedSMS->selectionModel()->setCurrentIndex(
            i, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
    // Columns used below: 0 is new or read, 1 the date, 2 the name and 3 the number.
    QString Cell(int row, int column) const
    {
        return window->DataSourceMsgFixedSMS->index(row, column).data().toString();
    }

    TFormFixedLineSMS* window = nullptr;
};

TEST_F(FixedSms, NumberToDigits)
{
    struct Case {
        const char* areaCode;
        const char* text;
        const char* digits;
    };
    // The own area code goes only where it stands in brackets: "+82 (031) 123-4567" loses it under
    // 031 and keeps it under 02, while "0311 [22] *5" keeps its 031 in either case. "+8231234" has
    // no such brackets and keeps its 82 as well. A dot becomes a star, and a single letter, as in
    // "12a", turns the whole text into the marker for a name.
    const Case cases[] = {
        {"031", "+82 (031) 123-4567", "1234567"},
        {"02", "+82 (031) 123-4567", "0311234567"},
        {"031", "1.2#", "1*2#"},
        {"031", "office", "I_GUESS_NAME"},
        {"02", "(031)", "031"},
        {"031", "(031)", ""},
        {"031", "", ""},
        {"031", "  0311 [22] *5 ", "031122*5"},
        {"031", "+8231234", "8231234"},
        {"031", "12a", "I_GUESS_NAME"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.areaCode) + " / " + c.text);
        // Written before each call, because NumberToDigits is static and has only the stored
        // setting to go by.
        WriteSetting(QStringLiteral("MYAREACODE"), QString::fromLatin1(c.areaCode));
        EXPECT_EQ(TFormFixedLineSMS::NumberToDigits(QString::fromLatin1(c.text)),
                  QString::fromLatin1(c.digits));
    }
}

TEST_F(FixedSms, TypedTargetsNeedMoreThanFourCharactersAndComeOnce)
{
    struct Case {
        const char* typed;
        int rows;
        const char* last;
    };
    // The rows build on each other, and the count is the total after each entry. " 12345 " is
    // trimmed to a number already listed, so the count stays at 1, yet the field is cleared as for
    // a new one. A null last entry stands for text that was refused and stays in the field.
    const Case cases[] = {
        {"1234", 0, nullptr},
        {"12345", 1, "12345"},
        {" 12345 ", 1, "12345"},
        {"+82 (031) 555-0100", 2, "5550100"},
        {"Reception desk", 3, "Reception desk"}, // no number known for the name
        {"Bob", 3, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        window->EditTargetNumber->setText(QString::fromLatin1(c.typed));
        QTest::keyClick(window->EditTargetNumber, Qt::Key_Return);
        ASSERT_EQ(window->TargetCount(), c.rows);
        if (c.last) {
            EXPECT_EQ(Target(c.rows - 1, TFormFixedLineSMS::kNumberColumn), QString::fromLatin1(c.last));
            EXPECT_EQ(window->EditTargetNumber->text(), "");
        } else {
            EXPECT_EQ(window->EditTargetNumber->text(), QString::fromLatin1(c.typed)) << "left as typed";
        }
    }
    // The state is kept as a key; the column beside it shows that key's text in the current
    // language.
    EXPECT_EQ(window->TargetState(0), "fixed_sms_status_ready");
    EXPECT_EQ(Target(0, TFormFixedLineSMS::kStateColumn), GetText("fixed_sms_status_ready"));
    EXPECT_EQ(Target(0, TFormFixedLineSMS::kNameColumn), GetText("com_unknown"));

    // From other windows: two characters are enough; a name stays as it is.
    AddTargets({"7", "42", "Front office", "42"});
    ASSERT_EQ(window->TargetCount(), 5);
    EXPECT_EQ(Target(3, TFormFixedLineSMS::kNumberColumn), "42");
    EXPECT_EQ(Target(4, TFormFixedLineSMS::kNumberColumn), "Front office");
}

TEST_F(FixedSms, ThreeTargetsEndOkFailedOkWithOneDoneBox)
{
    // Numbers handed over like this keep their area code, unlike typed ones: the request below
    // carries 0311110001 in full.
    AddTargets({"0311110001", "0311110002", "0311110003"});
    // The blanks around the sender and the message must be gone in the request, as the checks on
    // it show.
    window->EditOriginNumber->setText(QStringLiteral(" 5551234 "));
    window->MemoMessageSend->setPlainText(QStringLiteral("  Your order is ready  "));
    window->btnSendNowClick();
    // CurrentTarget is the row whose result is awaited, and -1 when nothing is being sent. While
    // it is set, the input fields and the send button are locked.
    EXPECT_EQ(window->CurrentTarget, 0);
    EXPECT_FALSE(window->btnSendNow->isEnabled());
    EXPECT_FALSE(window->EditTargetNumber->isEnabled());
    EXPECT_FALSE(window->MemoMessageSend->isEnabled());
    auto r = NextRequest();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->target, "0311110001");
    EXPECT_EQ(r->text, "Your order is ready");
    EXPECT_EQ(r->sender, "5551234");
    // Strictly one at a time: nothing more until the PBX answers.
    EXPECT_TRUE(NothingSent());

    // Deleting targets is refused while sending.
    window->ListViewFixedSMSTargetList->topLevelItem(2)->setSelected(true);
    window->btnListDelClick();
    EXPECT_EQ(window->TargetCount(), 3);

    // Each result settles the current target and sends the request for the next, whether it was
    // good or bad: the failed second one does not end the run.
    gMessagingServices->FixedSMSSent(true);
    r = NextRequest();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->target, "0311110002");
    gMessagingServices->FixedSMSSent(false);
    r = NextRequest();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->target, "0311110003");
    // The list's current row follows the target being sent, here the third.
    EXPECT_EQ(window->ListViewFixedSMSTargetList->currentItem(),
              window->ListViewFixedSMSTargetList->topLevelItem(2));
    // The done box must wait for the last result, and after that it comes once for the whole run,
    // not once for each target.
    EXPECT_EQ(boxes.Count(GetText("info_fixed_sms_sending_done")), 0);
    gMessagingServices->FixedSMSSent(true);

    EXPECT_EQ(States(),
              QStringList(
                  {"fixed_sms_status_send_ok", "fixed_sms_status_send_failed", "fixed_sms_status_send_ok"}));
    EXPECT_EQ(Target(1, TFormFixedLineSMS::kStateColumn), GetText("fixed_sms_status_send_failed"));
    EXPECT_FALSE(window->ListViewFixedSMSTargetList->topLevelItem(0)->icon(0).isNull());
    EXPECT_EQ(boxes.Count(GetText("info_fixed_sms_sending_done")), 1);
    EXPECT_EQ(window->CurrentTarget, -1);
    EXPECT_TRUE(window->btnSendNow->isEnabled());
    EXPECT_TRUE(window->EditOriginNumber->isEnabled());
    window->show();
    SaveRender(window, "fixed_sms_sending_states");

    // A late or stray result names no target: ignored.
    gMessagingServices->FixedSMSSent(false);
    EXPECT_EQ(States()[2], "fixed_sms_status_send_ok");
    EXPECT_EQ(boxes.Count(GetText("info_fixed_sms_sending_done")), 1);
    EXPECT_TRUE(NothingSent());

    // A new send starts every target at ready again.
    window->btnSendNowClick();
    EXPECT_EQ(States(),
              QStringList({"fixed_sms_status_ready", "fixed_sms_status_ready", "fixed_sms_status_ready"}));
    ASSERT_TRUE(NextRequest());
    // Now deleting is allowed again once done.
    for (int i = 0; i < 3; ++i)
        gMessagingServices->FixedSMSSent(true);
    // The row selected for the refused delete may still be selected, and would then be deleted
    // along with row 1.
    window->ListViewFixedSMSTargetList->clearSelection();
    window->ListViewFixedSMSTargetList->topLevelItem(1)->setSelected(true);
    window->btnListDelClick();
    EXPECT_EQ(window->TargetCount(), 2);
}

TEST_F(FixedSms, AMissingResultFailsItsTargetAfterAMinute)
{
    AddTargets({"0311110001", "0311110002"});
    window->MemoMessageSend->setPlainText(QStringLiteral("hi"));
    window->btnSendNowClick();
    auto r = NextRequest();
    ASSERT_TRUE(r);
    // The sender field was never filled in, so the element is missing from the request altogether.
    EXPECT_FALSE(r->hasSender) << "an empty sender is left out";
    // One millisecond short of the minute, the first target must still be waiting.
    Advance(59999);
    EXPECT_EQ(window->CurrentTarget, 0);
    EXPECT_EQ(States()[0], "fixed_sms_status_ready");
    Advance(1);
    EXPECT_EQ(States()[0], "fixed_sms_status_send_failed");
    // The missing result counts as a failed one and moves the run on to the next target.
    EXPECT_EQ(window->CurrentTarget, 1);
    r = NextRequest();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->target, "0311110002");
    // The second answers in time: its own minute starts with its send.
    Advance(30000);
    gMessagingServices->FixedSMSSent(true);
    Advance(60000);
    EXPECT_EQ(States(), QStringList({"fixed_sms_status_send_failed", "fixed_sms_status_send_ok"}));
    EXPECT_EQ(boxes.Count(GetText("info_fixed_sms_sending_done")), 1);
    EXPECT_EQ(window->CurrentTarget, -1);
}

TEST_F(FixedSms, NoTargetOrNoMessageSendsNothing)
{
    // Each refusal is tried with the other part in place: first a message without a target, then a
    // target without a message. Both leave CurrentTarget at -1, so nothing stays locked.
    window->MemoMessageSend->setPlainText(QStringLiteral("hi"));
    window->btnSendNowClick();
    EXPECT_EQ(boxes.Count(GetText("error_fixed_sms_missed_target_num")), 1);
    AddTargets({"0311110001"});
    window->MemoMessageSend->clear();
    window->btnSendNowClick();
    EXPECT_EQ(boxes.Count(GetText("error_fixed_sms_missed_message")), 1);
    EXPECT_EQ(window->CurrentTarget, -1);
    EXPECT_TRUE(NothingSent());
    // Ctrl+Enter in the message sends as the button.
    window->MemoMessageSend->setPlainText(QStringLiteral("go"));
    QTest::keyClick(window->MemoMessageSend, Qt::Key_Return, Qt::ControlModifier);
    const auto r = NextRequest();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->text, "go");
}

TEST_F(FixedSms, MessageLengthFollowsThePbx)
{
    EXPECT_EQ(MemoMaxLength(window->MemoMessageSend), 80);
    window->SetMessageMaxLength(120);
    window->MemoMessageSend->setPlainText(QString(130, QLatin1Char('m')));
    // The limit also holds for text set by the program, not only for typing: 130 characters are
    // cut to 120.
    EXPECT_EQ(window->MemoMessageSend->toPlainText().size(), 120);
    window->SetMessageMaxLength(0);
    // A length of 0 gives 160, not the 80 the window starts with.
    EXPECT_EQ(MemoMaxLength(window->MemoMessageSend), 160);
}

TEST_F(FixedSms, ReceivedMessagesAreFiledNewestFirstWithOneNoticeAtATime)
{
    // The date comes as text, month first, with a four-digit year and a 24-hour time. It is stored
    // as a real date, which the sorting below needs.
    gMessagingServices->AddReceivedFixedSMS(QStringLiteral("12/31/2008 23:59"), QStringLiteral("Dan"),
                                            QStringLiteral("0315550100"), QStringLiteral("Happy new year"));
    vplat::Dataset* ds = window->ClientDataSetMsgFixedSMS;
    ASSERT_EQ(ds->RecordCount(), 1);
    ds->First();
    EXPECT_EQ(window->DataSourceMsgFixedSMS->index(0, 1).data().toDateTime(),
              QDateTime(QDate(2008, 12, 31), QTime(23, 59, 0)));
    EXPECT_EQ(ds->Current().FieldByName("NEW_READ").AsString(), "new");
    const QString notice = GetText("info_fixed_sms_received");
    // The recording message box keeps the notice as open and not modal, so the test goes on as if
    // the user had not answered it yet.
    ASSERT_EQ(boxes.Count(notice), 1);
    EXPECT_EQ(boxes.shown.back().action, 1);
    EXPECT_FALSE(boxes.shown.back().modal);
    EXPECT_EQ(boxes.shown.back().kind, 0);

    // While that notice is open the next is only filed.
    gMessagingServices->AddReceivedFixedSMS(QStringLiteral("01/01/2009 00:05"), QStringLiteral("Eve"),
                                            QStringLiteral("025550101"), QStringLiteral("And to you"));
    // The second message was filed, but the open notice already stands for it.
    EXPECT_EQ(boxes.Count(notice), 1);
    // Plays the user closing the notice, after which the next message may show one again.
    boxes.shown.back().open = false;
    // The last to arrive but the oldest by date. It must end up in the bottom row, which shows
    // that the grid sorts by the message's date and not by arrival.
    gMessagingServices->AddReceivedFixedSMS(QStringLiteral("06/15/2008 08:00"), QStringLiteral("Ann"),
                                            QStringLiteral("025550102"), QStringLiteral("Old news"));
    EXPECT_EQ(boxes.Count(notice), 2);
    ASSERT_EQ(window->DataSourceMsgFixedSMS->rowCount(), 3);
    // Newest first in the grid.
    EXPECT_EQ(Cell(0, 2), "Eve");
    EXPECT_EQ(Cell(1, 2), "Dan");
    EXPECT_EQ(Cell(2, 2), "Ann");
    EXPECT_EQ(window->DataSourceMsgFixedSMS->index(1, 1).data().toDateTime(),
              QDateTime(QDate(2008, 12, 31), QTime(23, 59, 0)));

    // Bad date texts file nothing.
    for (const char* bad :
         {"12/31/08 23:59", "", "ab/cd/efgh ij:kl", "13/40/2008 10:00", "12/31/2008 2x:59"}) {
        SCOPED_TRACE(bad);
        gMessagingServices->AddReceivedFixedSMS(QString::fromLatin1(bad), QStringLiteral("X"),
                                                QStringLiteral("1"), QStringLiteral("x"));
        EXPECT_EQ(ds->RecordCount(), 3);
    }
    EXPECT_EQ(boxes.Count(notice), 2);

    // Reading marks the row and shows its text.
    window->show();
    window->ShowPage(1);
    QTableView* v = window->cxGridDBTableViewFixedSMS;
    // Row 1 is Dan's message. RowRead works on the current row, so that has to be set first.
    v->setCurrentIndex(window->DataSourceMsgFixedSMS->index(1, 2));
    window->RowRead();
    EXPECT_EQ(Cell(1, 0), "read");
    EXPECT_EQ(Cell(0, 0), "new");
    EXPECT_EQ(window->MemoSMSContent->toPlainText(), "Happy new year");
    SaveRender(window, "fixed_sms_received_page");

    // Reply: the selected rows' numbers become targets, the Sending page shows.
    SelectOnly(0);
    // Row 0 is Eve's message; her number goes to the target list whole, with its area code.
    window->btnFixedSMSReplyClick();
    EXPECT_EQ(window->CurrentPage(), 0);
    ASSERT_EQ(window->TargetCount(), 1);
    EXPECT_EQ(Target(0, TFormFixedLineSMS::kNumberColumn), "025550101");

    // The rows are on disk: a new window reads them back.
    delete window;
    // Stored in the fixture's pointer, so the helpers and TearDown work on the new window.
    window = CreateFormFixedLineSMS();
    ASSERT_EQ(window->DataSourceMsgFixedSMS->rowCount(), 3);
    // The read mark given to Dan's row was saved with it and did not just live in the old window.
    EXPECT_EQ(Cell(1, 0), "read");
    EXPECT_EQ(Cell(0, 3), "025550101");

    // Delete the selected row, then all.
    SelectOnly(0);
    window->btnFixedSMS_DeleteClick();
    EXPECT_EQ(window->DataSourceMsgFixedSMS->rowCount(), 2);
    window->btnFixedSMS_DeleteAllClick();
    EXPECT_EQ(window->DataSourceMsgFixedSMS->rowCount(), 0);
    // With no row left, the text of the last message read must not stay on show.
    EXPECT_EQ(window->MemoSMSContent->toPlainText(), "");
}

TEST_F(FixedSms, SystemType5ShowsTheReceivedPageInsteadOfANotice)
{
    // Set after SetUp has created the window, so the system type is looked at when a message
    // arrives.
    gSystemType = 5;
    gMessagingServices->AddReceivedFixedSMS(QStringLiteral("03/04/2010 10:11"), QStringLiteral("Dan"),
                                            QStringLiteral("0315550100"), QStringLiteral("hi"));
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->CurrentPage(), 1);
    // No box of any kind, not just no notice: the window opening on its received page takes its
    // place.
    EXPECT_TRUE(boxes.shown.empty());
}

TEST_F(FixedSms, CallBackForms)
{
    struct Case {
        const char* area;
        const char* country;
        const char* number;
        const char* dialled;
    };
    // The own area code is cut from the front, then the country code is put before the rest:
    // 0311234567 under 031 and 82 becomes "+82 1234567". With no country code the rest stands
    // alone, with no area code the whole number stays, and 0551234 under 031 belongs to another
    // area, so nothing is cut from it.
    const Case cases[] = {
        {"031", "82", "0311234567", "+82 1234567"}, {"02", "82", "0212345678", "+82 12345678"},
        {"02", "", "0212345678", "12345678"},       {"", "82", "0212345678", "+82 0212345678"},
        {"031", "", "0551234", "0551234"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        // Both settings are written in each round, since an empty one is a case of its own and
        // must not be left over from the round before.
        WriteSetting(QStringLiteral("MYAREACODE"), QString::fromLatin1(c.area));
        WriteSetting(QStringLiteral("MYCOUNTRYCODE"), QString::fromLatin1(c.country));
        EXPECT_EQ(TFormFixedLineSMS::CallBackNumber(QString::fromLatin1(c.number)),
                  QString::fromLatin1(c.dialled));
    }
}

TEST_F(FixedSms, PageButtonsKeepTheirPressedLook)
{
    window->show();
    EXPECT_EQ(window->CurrentPage(), 0);
    EXPECT_TRUE(window->btnSMSSendTab->StateHeld());
    // Calls the button's handler directly, without a mouse click. The pressed look must move over
    // to the new page's button and leave the old one.
    window->btnSMSRevTab->OnClick();
    EXPECT_EQ(window->CurrentPage(), 1);
    EXPECT_TRUE(window->btnSMSRevTab->StateHeld());
    EXPECT_FALSE(window->btnSMSSendTab->StateHeld());
    EXPECT_EQ(window->LabelTitle->text(), GetText("menu_tools_fixed_line_sms"));
    // Showing again selects Sending.
    window->hide();
    window->show();
    EXPECT_EQ(window->CurrentPage(), 0);
}

} // namespace

namespace {

// Adds the contacts windows to the SMS window, so a test can go from a selected contact in the
// phonebook to the target list.
class FixedSmsPhonebook : public FixedSms {
protected:
    void SetUp() override
    {
        FixedSms::SetUp();
        CreateFormConfirmPhoneNumber();
        CreateFormMakeStandardFormat();
        CreateFormPhonebookColumn();
        CreateFormToolbarWin();
        // Starts without contacts, so that selecting all rows takes only those the test adds.
        FormToolbarWin->ClientDataSetPhoneBook->EmptyDataSet();
    }
    void TearDown() override
    {
        // The contacts windows go in the reverse order of their creation, before the SMS window
        // and the base fixture.
        delete FormToolbarWin;
        delete FormPhonebookColumn;
        delete FormMakeStandardFormat;
        delete FormConfirmPhoneNumber;
        gContactsServices = nullptr;
        FixedSms::TearDown();
    }
    // An empty text stands for a number the contact does not have. The ASSERT in here ends only
    // this helper; the test itself runs on.
    void Contact(const char* name, const char* main, const char* office1, const char* cell)
    {
        DETAIL_INFO d;
        d.NAME = QString::fromLatin1(name);
        d.MAIN_NUM = QString::fromLatin1(main);
        d.OFFICE_TEL1 = QString::fromLatin1(office1);
        d.CELLUAR = QString::fromLatin1(cell);
        ASSERT_TRUE(FormToolbarWin->InsertContact(d, true));
    }
};

TEST_F(FixedSmsPhonebook, ThePhonebookItemHandsEachContactsFirstLongNumber)
{
    QAction* item = PhonebookFixedSmsItem();
    ASSERT_TRUE(item);
    EXPECT_FALSE(item->isVisible()) << "hidden until the PBX offers the service";
    ShowPhonebookFixedSmsItem(true);
    EXPECT_TRUE(item->isVisible());
    EXPECT_EQ(item->text(), GetText("fixed_sms_add_to_list"));
    const QList<QAction*> items = FormToolbarWin->dxBarPopupMenuPhoneBook->actions();
    // The item's place in the menu is part of the check: after the group-call item and before the
    // one that adds a contact.
    EXPECT_LT(items.indexOf(item), items.indexOf(FormToolbarWin->dxBarPhoneBookAdd));
    EXPECT_GT(items.indexOf(item), items.indexOf(FormToolbarWin->dxBarPhoneBookConfCall));

    // The main number 2051 is too short to be taken, so the search goes on to the office number.
    // The second contact has only short ones and gives no target, and the third is reached through
    // its mobile number: three contacts, two targets.
    Contact("Reception", "2051", "0311234567", "");
    Contact("Extension only", "205", "2052", "");
    Contact("Mobile", "", "", "01012345678");
    FormToolbarWin->cxGridPhonebookView->selectAll();
    item->trigger();
    EXPECT_TRUE(window->isVisible());
    QStringList numbers;
    for (int row = 0; row < window->TargetCount(); ++row)
        numbers << Target(row, TFormFixedLineSMS::kNumberColumn);
    // Sorted, so the check does not depend on the order in which the phonebook shows its rows.
    numbers.sort();
    EXPECT_EQ(numbers, QStringList({"01012345678", "0311234567"}));

    ShowPhonebookFixedSmsItem(false);
    EXPECT_FALSE(item->isVisible());
}

} // namespace
