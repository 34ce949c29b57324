// The conference-room page: the room rules by system type with the bytes
// the test PBX receives, the access-code key filter, join's dial string,
// the terminal's confirmation and member reports, the room picker, the
// invitation mail and the PBX-dependent layout; and the page and the
// picker rendered offscreen.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDateTimeEdit>
#include <QDesktopServices>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QUrl>

#include "contacts/ContactsFixture.h"
#include "contacts/UnitConferenceRoomList.h"
#include "contacts/UnitScheduleDial.h"
#include "contacts/UnitToolbarWin.h"
#include "core/PbxLink.h"
#include "core/UIpktsCore.h"
#include "core/Udebug.h"
#include "core/UnitDisplayProc.h"
#include "core/UnitGlobals.h"
#include "core/UnitLanguage.h"
#include "core/UnitRegister.h"
#include "core/UnitRequests.h"
#include "pbx/TestPbx.h"
#include "phone/UnitDialbeamMain.h"
#include "ui/SkinProbe.h"
#include "ui/zwToolbarBtn.h"

using namespace ctest;

namespace {

constexpr uint32_t kStation = 0x105;

// Collects mailto links while it lives, so that no mail program starts. QDesktopServices calls the
// handler by the slot name given as a string, so renaming Open means changing that string too, and
// the class needs Q_OBJECT with the moc file included at the end.
class MailCatcher : public QObject {
    Q_OBJECT
public:
    MailCatcher() { QDesktopServices::setUrlHandler(QStringLiteral("mailto"), this, "Open"); }
    ~MailCatcher() override { QDesktopServices::unsetUrlHandler(QStringLiteral("mailto")); }
    QList<QUrl> urls;
public slots:
    void Open(const QUrl& url) { urls << url; }
};

// Base of the room tests: a test PBX behind the program's link, known values in the globals that
// shape requests, and a fixed clock. Tests click on the page and then read with Next() what
// reached the PBX.
class ConfRoomPage : public ContactsTest {
protected:
    void SetUp() override
    {
        ContactsTest::SetUp();
        ASSERT_TRUE(link.Ok());
        // These globals outlive a test, so each one is set here to a known value; a test that
        // needs another system type changes gSystemType itself before it clicks.
        gStationId.store(kStation);
        gLinkByte.store(0);
        gEchoTag.store(0);
        gAppendStationIdIE.store(false);
        gSystemType = 5;
        gLastP5System = false;
        CreateFormConferenceRoomList();
        // With "now" fixed at 2026-12-26 15:30, the date the page falls back to can be compared
        // exactly.
        contacts::SetScheduleNowSource([] { return QDateTime(QDate(2026, 12, 26), QTime(15, 30)); });
    }
    void TearDown() override
    {
        // The clock source and the station id are global as well; left in place they would reach
        // the tests that run after this one in the same process.
        contacts::SetScheduleNowSource({});
        delete FormConferenceRoomList;
        gStationId.store(kNoStationId);
        ContactsTest::TearDown();
    }
    // The next request at the PBX; nullopt when none came within a second.
    std::optional<testpbx::Message> Next() { return pbx.Next(std::chrono::milliseconds(1000)); }
    // Nothing went out: a marker request is the next message.
    bool NothingSent()
    {
        // Messages arrive in the order they were sent, so a stray request would be read here in
        // place of the marker (type 77 with element 29) and the check would fail. This also avoids
        // waiting out the full second for silence. On success the marker has been consumed and the
        // queue is empty for the next case.
        RequestConferenceRoomList();
        const auto m = Next();
        return m && m->type == 77 && m->Has(29);
    }

    testpbx::TestPbx pbx;
    // Declared after pbx because it is built on it: members are constructed in this order and
    // destroyed in reverse, so the link goes before the PBX it talks to.
    reqtest::PbxLink link{pbx};
};

// On types 5 and 7 the last digit of the room number travels as an index in element 5: "4001"
// gives 1 and "309" gives 9, while "4000" gives 0 and is refused. On type 4 the whole number
// travels in element 4, so "4000" is accepted there. A code must be empty or have five characters;
// "123" stops the request before it is sent.
TEST_F(ConfRoomPage, CreateAndDeleteFollowTheRoomRules)
{
    const struct {
        const char* what;
        int systemType;
        bool create;
        const char* room;
        const char* code;
        int type;           // request type, 0: nothing sent
        int index;          // element 5, -1 absent
        const char* number; // element 4 (starts with), nullptr absent
        const char* error;  // the box shown, "" none
    } cases[] = {
        {"create, the PBX picks the room", 5, true, "", "", 72, -1, nullptr, ""},
        {"create with an index and a code", 5, true, "4001", "12345", 72, 1, nullptr, ""},
        {"create, last digit 9", 7, true, "309", "", 72, 9, nullptr, ""},
        {"create, last digit 0", 5, true, "4000", "", 0, -1, nullptr, "error_wrong_room_number_index"},
        {"create, last character a letter", 5, true, "40A", "", 0, -1, nullptr,
         "error_wrong_room_number_index"},
        {"create by number on type 4", 4, true, "4000", "", 72, -1, "4000", ""},
        {"create with a 3-character code", 5, true, "4001", "123", 0, -1, nullptr,
         "error_password_empty_or_5"},
        {"delete without a room", 5, false, "  ", "", 0, -1, nullptr, "error_conf_room_number_index_missed"},
        {"delete, blanks trimmed", 5, false, " 4003 ", "12345", 73, 3, nullptr, ""},
        {"delete, last digit 0", 5, false, "4000", "", 0, -1, nullptr, "error_wrong_room_number_index"},
        {"delete by number on type 4", 4, false, "4000", "", 73, -1, "4000", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        gSystemType = static_cast<uint8_t>(c.systemType);
        // Boxes are cleared for each case, since phone.Texts() would otherwise still hold the
        // error of the case before.
        phone.boxes.clear();
        win->cxTextEditConfRoomNumber->setText(QString::fromLatin1(c.room));
        win->cxTextEditConfAccessCode->setText(QString::fromLatin1(c.code));
        // The leftover text shows that Create empties the memo even when the request is then
        // refused; for Delete the memo is not checked.
        win->cxMemoConfMemo->setPlainText("old");
        if (c.create)
            win->btnConf_CreateClick();
        else
            win->btnConf_CancelClick();
        if (c.create)
            EXPECT_TRUE(win->cxMemoConfMemo->toPlainText().isEmpty());
        // A case without an error key must show no box at all, so it is compared with an empty
        // string instead of a looked-up text.
        EXPECT_EQ(QString::fromLatin1(c.error).isEmpty() ? QString() : GetText(c.error), phone.Texts());
        if (c.type == 0) {
            EXPECT_TRUE(NothingSent());
            continue;
        }
        const auto m = Next();
        ASSERT_TRUE(m);
        EXPECT_EQ(c.type, m->type);
        EXPECT_TRUE(m->wellFormed);
        // The index is one raw byte, not a digit character: room "4003" must give the byte 3. For
        // -1 the element has to be missing altogether, which is not the same as being present with
        // the value 0.
        if (c.index < 0)
            EXPECT_FALSE(m->Has(5));
        else
            EXPECT_EQ(QByteArray(1, char(c.index)), m->Value(5));
        // Just the start of the value is compared, so the test leaves open whether anything
        // follows the number in the element.
        if (c.number)
            EXPECT_TRUE(m->Value(4).startsWith(c.number)) << m->Value(4).toHex().toStdString();
        else
            EXPECT_FALSE(m->Has(4));
        // Element 1 is tied to the code field: it must be absent when the field is empty, and
        // otherwise begin with the five characters typed.
        EXPECT_EQ(*c.code != 0, m->Has(1));
        if (*c.code) {
            EXPECT_EQ(QByteArray(c.code), m->Value(1).left(5));
        }
    }
}

TEST_F(ConfRoomPage, AccessCodeTakesDigitsStarHashAndBackspace)
{
    for (QLineEdit* e : {win->cxTextEditConfAccessCode, win->cxTextEditConfEnterAccessCode}) {
        SCOPED_TRACE(e->objectName().toStdString());
        e->clear();
        // Of these nine keys the letters, the minus and the blank are dropped, which leaves 1, *,
        // # and 9. After the Backspace three characters remain, so of "456" the 4 and the 5 still
        // fit and the 6 is lost.
        QTest::keyClicks(e, "1a*B#-9 x");
        EXPECT_EQ("1*#9", e->text());
        QTest::keyClick(e, Qt::Key_Backspace);
        EXPECT_EQ("1*#", e->text());
        QTest::keyClicks(e, "456");
        EXPECT_EQ("1*#45", e->text()); // at most five
        EXPECT_EQ(QLineEdit::Password, e->echoMode());
    }
    EXPECT_EQ(10, win->cxTextEditConfRoomNumber->maxLength());
    EXPECT_EQ(10, win->cxTextEditConfEnterRoomNumber->maxLength());
}

// Room and code go out as one run of keys with nothing between them: 4001 becomes k19 k25 k25 k16,
// then 12*#5 becomes k16 k17 k26 k27 k20. With an empty code the run simply ends after the room.
TEST_F(ConfRoomPage, JoinDialsRoomAndCodeAsOneString)
{
    win->cxTextEditConfEnterRoomNumber->setText("4001");
    win->cxTextEditConfEnterAccessCode->setText("12*#5");
    win->btnConf_EnterClick();
    EXPECT_EQ("k19 k25 k25 k16 k16 k17 k26 k27 k20", Keys());
    win->cxTextEditConfEnterAccessCode->clear();
    win->btnConf_EnterClick();
    EXPECT_EQ("k19 k25 k25 k16", Keys());
}

TEST_F(ConfRoomPage, CreationConfirmedFillsBothPagesAndTheMemo)
{
    gSystemType = 5;
    // The trace window has to be up before the code is used. Without tracing, the check at the end
    // that the code is missing from the trace would pass without proving anything.
    EnsureTraceWindow()->show(); // showing starts tracing
    win->cxTextEditConfAccessCode->setText("12345");
    win->btnConf_CreateClick();
    ASSERT_TRUE(Next());
    // The confirmation brings the room in two parts, "400" and the index 1, which are joined to
    // "4001". It does not bring the access code, so the code in the memo and on the other page
    // comes from what was typed before Create.
    ShowConfRoomCreateResult(true, 0, QStringLiteral("400"), 1, QStringLiteral("0215550100"));
    EXPECT_EQ("4001", win->cxTextEditConfRoomNumber->text());
    EXPECT_EQ("0215550100", win->EditDidNumber->text());
    EXPECT_EQ("4001", win->cxTextEditConfEnterRoomNumber->text());
    EXPECT_EQ("12345", win->cxTextEditConfEnterAccessCode->text());
    EXPECT_EQ("\nRoom Number : 4001\nCO Number : 0215550100\nAccess Code : 12345",
              win->cxMemoConfMemo->toPlainText());
    EXPECT_EQ(GetText("info_conf_room_create_ok"), phone.Texts());
    // The access code is never traced.
    QCoreApplication::processEvents();
    EXPECT_FALSE(fmdebug->Memo1->toPlainText().contains("12345"));
    fmdebug->hide();
}

TEST_F(ConfRoomPage, MemberReportsBuildTheList)
{
    // The name in the list is looked up by number, so the contact with 301 must exist before the
    // first report arrives.
    Add("Marta Kowalska", "301");
    QTreeWidget* list = win->ListViewConfCallList;
    auto rows = [list] {
        QStringList r;
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            r << list->topLevelItem(i)->text(0) + "/" + list->topLevelItem(i)->text(1);
        return r.join(", ");
    };
    ASSERT_TRUE(gContactsServices);
    // The last two arguments are the member's position and the count of members. Reports come one
    // at a time, 1 of 3 up to 3 of 3, and each adds a row to what the earlier ones built.
    gContactsServices->UpdateConfMemberList(true, "4001", "301", 1, 3);
    gContactsServices->UpdateConfMemberList(false, "4001", "0481234567", 2, 3);
    gContactsServices->UpdateConfMemberList(true, "4001", "", 3, 3);
    // Sorted by name; an outside number and an empty one are unknown.
    EXPECT_EQ("Marta Kowalska/301, Unknown/0481234567, Unknown/", rows());
    EXPECT_TRUE(gContactsServices->ConfCallListHasRows());
    EXPECT_FALSE(list->topLevelItem(0)->icon(0).isNull());
    // The double negative asks for a hidden header: isHeaderHidden() == false must itself be
    // false.
    EXPECT_FALSE(list->isHeaderHidden() == false);

    // Position 1 starts the list anew.
    gContactsServices->UpdateConfMemberList(true, "4001", "305", 1, 1);
    EXPECT_EQ("Unknown/305", rows());
    // Count 0 empties it and adds nothing.
    gContactsServices->UpdateConfMemberList(true, "4001", "301", 1, 0);
    EXPECT_EQ("", rows());
    EXPECT_FALSE(gContactsServices->ConfCallListHasRows());

    // A row is put back first, so that ClearConfCallList has something to remove.
    gContactsServices->UpdateConfMemberList(true, "4001", "301", 1, 1);
    gContactsServices->ClearConfCallList();
    EXPECT_EQ(0, list->topLevelItemCount());
}

TEST_F(ConfRoomPage, RoomListAsksThePbxAndFillsThePage)
{
    TFormConferenceRoomList* d = FormConferenceRoomList;
    ASSERT_TRUE(d);
    // Set just before the accepted OK, so the check after the dialog proves that the steps inside
    // the modal loop were reached.
    int step = 0;
    // Inside the modal loop: the rows arrive, OK without a row refuses,
    // a picked row ends the dialog.
    QTimer::singleShot(0, d, [&] {
        // Opening the picker is what sends this request, so it must already be waiting at the PBX
        // when the modal loop starts.
        const auto m = Next();
        EXPECT_TRUE(m && m->type == 77 && m->Has(29));
        gContactsServices->AddConferenceRoom("4001", true, 3);
        gContactsServices->AddConferenceRoom("4002", false, 0);
        ASSERT_EQ(2, d->ListViewRoomList->rowCount());
        EXPECT_EQ("Created", d->ListViewRoomList->item(0, 1)->text());
        EXPECT_EQ("3", d->ListViewRoomList->item(0, 2)->text());
        EXPECT_EQ("Vacant", d->ListViewRoomList->item(1, 1)->text());
        // A vacant room leaves the member column blank instead of showing the 0 it was reported
        // with.
        EXPECT_EQ("", d->ListViewRoomList->item(1, 2)->text());
        d->btnOKClick();
        EXPECT_EQ(GetText("conf_room_should_sel"), phone.Texts());
        EXPECT_TRUE(d->isVisible());
        d->ListViewRoomList->selectRow(1);
        step = 1;
        d->btnOKClick();
    });
    // The call blocks until the picker closes, which is why the steps above are queued beforehand.
    // The argument selects the field to fill: 2 is the room on the Enter page, 1 the room on the
    // Create page.
    win->btnConfRoomListClick(2);
    EXPECT_EQ(1, step);
    EXPECT_EQ("4002", win->cxTextEditConfEnterRoomNumber->text());
    EXPECT_EQ("", win->cxTextEditConfRoomNumber->text());

    // Cancel leaves the page as it was; the list is asked for anew.
    QTimer::singleShot(0, d, [&] {
        // The two rows of the first opening must be gone, although the same dialog object is shown
        // again.
        EXPECT_EQ(0, d->ListViewRoomList->rowCount());
        d->btnCancel->Click();
    });
    win->btnConfRoomListClick(1);
    EXPECT_EQ("", win->cxTextEditConfRoomNumber->text());
    // ChosenRoom still holds the earlier pick after Cancel, so a caller has to go by how the
    // dialog ended and not by this text.
    EXPECT_EQ("4002", d->ChosenRoom);

    QTimer::singleShot(0, d, [&] {
        gContactsServices->AddConferenceRoom("309", true, 1);
        d->ListViewRoomList->selectRow(0);
        d->btnOKClick();
    });
    win->btnConfRoomListClick(1);
    EXPECT_EQ("309", win->cxTextEditConfRoomNumber->text());
}

TEST_F(ConfRoomPage, InvitationMailsSubjectWithDateAndTheMemo)
{
    // The catcher must exist before the click, since it takes over the mailto links just for its
    // own lifetime.
    MailCatcher mail;
    win->cxTextEditConfSubject->setText("Budget");
    win->cxTextEditConfMember->setText("a@example.org");
    win->cxDateEditConfDate->setDateTime(QDateTime(QDate(2026, 12, 28), QTime(10, 0)));
    // Kind 1 adds the room line to the memo and kind 3 the access-code line. Each line starts with
    // its own break, so the body begins with one.
    win->SetConfRoomInfo(1, "4001");
    win->SetConfRoomInfo(3, "12345");
    win->btnConf_SendEmailClick();
    ASSERT_EQ(1, mail.urls.size());
    // Compared in fully encoded form to fix the escaping as well. Decoded, the subject reads
    // "Budget ( 2026-12-28 10:00 )", and the line breaks of the memo arrive as carriage return
    // plus line feed.
    EXPECT_EQ("mailto:a@example.org?subject=Budget%20%28%202026-12-28%2010%3A00%20%29"
              "&body=%0D%0ARoom%20Number%20%3A%204001%0D%0AAccess%20Code%20%3A%2012345",
              mail.urls[0].toString(QUrl::FullyEncoded));

    win->btnClearClick();
    EXPECT_EQ("", win->cxTextEditConfSubject->text());
    EXPECT_EQ("", win->cxTextEditConfMember->text());
    EXPECT_EQ("", win->cxMemoConfMemo->toPlainText());
    EXPECT_EQ(QDateTime(QDate(2026, 12, 26), QTime(15, 30)), win->cxDateEditConfDate->dateTime());
}

TEST_F(ConfRoomPage, SubPagesAndTheirButtons)
{
    EXPECT_EQ(win->cxTabConf_Create, win->cxPageControlConf->currentWidget());
    win->zwToolbarBtnConfEnterMouseDown();
    EXPECT_EQ(win->cxTabConf_Enter, win->cxPageControlConf->currentWidget());
    EXPECT_TRUE(win->zwToolbarBtnConfEnter->StateHeld());
    EXPECT_EQ(3, win->zwToolbarBtnConfEnter->HeldState());
    EXPECT_FALSE(win->zwToolbarBtnConfCreate->StateHeld());
    // A language change keeps the shown page's button pressed.
    win->ApplyToolbarLanguage();
    EXPECT_TRUE(win->zwToolbarBtnConfEnter->StateHeld());
    EXPECT_FALSE(win->zwToolbarBtnConfCreate->StateHeld());

    // A date far from the fixed clock is set so that the reset done by going back to the Create
    // page can be seen.
    win->cxDateEditConfDate->setDateTime(QDateTime(QDate(2020, 1, 1), QTime(0, 0)));
    win->zwToolbarBtnConfCreateMouseDown();
    EXPECT_EQ(win->cxTabConf_Create, win->cxPageControlConf->currentWidget());
    EXPECT_TRUE(win->zwToolbarBtnConfCreate->StateHeld());
    EXPECT_FALSE(win->zwToolbarBtnConfEnter->StateHeld());
    EXPECT_EQ(QDateTime(QDate(2026, 12, 26), QTime(15, 30)), win->cxDateEditConfDate->dateTime());
}

// The type alone does not decide: type 5 appears with both values of the second argument and shows
// the buttons just when it is true. The room fields give way to the buttons, with a width of 95
// beside a button and 137 without one.
TEST_F(ConfRoomPage, RoomListButtonsFollowThePbx)
{
    const struct {
        int type;
        bool newer;
        bool shown;
    } cases[] = {{1, false, false}, {4, false, false}, {5, false, false},
                 {5, true, true},   {6, false, false}, {7, true, true}};
    // isVisible() is true only if all parents are visible too, so the conference page must be
    // selected and the window shown before the loop.
    win->SelectPageByTag(6);
    win->show();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        win->AdaptConfRoomToSystemType(c.type, c.newer);
        EXPECT_EQ(c.shown, win->btnConfRoomList1->isVisible());
        // The Enter page is not the current one here, so isVisible() would be false in every case;
        // isVisibleTo() asks for the button's state relative to its page.
        EXPECT_EQ(c.shown, win->btnConfRoomList2->isVisibleTo(win->cxTabConf_Enter));
        EXPECT_EQ(c.shown ? 95 : 137, win->cxTextEditConfRoomNumber->width());
        EXPECT_EQ(c.shown ? 95 : 137, win->cxTextEditConfEnterRoomNumber->width());
    }
}

TEST_F(ConfRoomPage, ViewMenuItemShowsThePage)
{
    auto main = std::make_unique<TFormDialbeamMain>();
    main->show();
    main->ShowAfterLoginLayout();
    QAction* item = main->dxBarToolConfRoom;
    ASSERT_NE(nullptr, item);
    EXPECT_TRUE(main->dxBarSubItemView->actions().contains(item));
    EXPECT_EQ(GetText("menu_view_conferenc_room"), item->text());
    // Another page is chosen first, so that the menu item really has to switch the page and not
    // just show the window.
    win->SelectPageByTag(1);
    item->trigger();
    EXPECT_TRUE(win->isVisible());
    EXPECT_EQ(win->cxTabSheetConference, win->cxPageControlToolbar->currentWidget());
    EXPECT_EQ(6, win->CurrentTabTag());
    win->hide();
    main->close();
}

TEST_F(ConfRoomPage, Renders)
{
    Add("Marta Kowalska", "301");
    win->SelectPageByTag(6);
    win->show();
    win->AdaptConfRoomToSystemType(7, true);
    win->cxTextEditConfAccessCode->setText("12345");
    win->cxTextEditConfSubject->setText("Budget review");
    win->cxTextEditConfMember->setText("team@example.org");
    // Fills the memo and both pages through the same path as a real confirmation, so the picture
    // shows the page in its finished state.
    ShowConfRoomCreateResult(true, 0, QStringLiteral("400"), 1, QStringLiteral("0215550100"));
    QImage img = win->grab().toImage();
    skinprobe::SaveRender(img, "contacts_confroom_create.png");
    skinprobe::ExpectSkinFrame(img, 200);

    win->zwToolbarBtnConfEnterMouseDown();
    gContactsServices->UpdateConfMemberList(true, "4001", "301", 1, 2);
    gContactsServices->UpdateConfMemberList(false, "4001", "0481234567", 2, 2);
    img = win->grab().toImage();
    skinprobe::SaveRender(img, "contacts_confroom_enter.png");

    TFormConferenceRoomList* d = FormConferenceRoomList;
    // Shown with show() and not as a modal dialog, so the test keeps control and can fill and grab
    // it directly.
    d->show();
    gContactsServices->AddConferenceRoom("4001", true, 2);
    gContactsServices->AddConferenceRoom("4002", false, 0);
    gContactsServices->AddConferenceRoom("4003", true, 5);
    d->ListViewRoomList->selectRow(0);
    img = d->grab().toImage();
    ASSERT_EQ(QSize(284, 241), img.size());
    skinprobe::SaveRender(img, "contacts_confroom_list.png");
    d->hide();
}

} // namespace

#include "test_confroom.moc"
