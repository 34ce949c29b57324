// The SMS and instant-message panel, its station picker and the reply
// window without the main window: what each sends reaches the test PBX
// byte for byte through the real protocol library; the slide runs on the
// manual clock.
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <mutex>
#include <string>

#include "core/UnitBtnEvent.h"
#include "messaging/UnitLeftSlider.h"
#include "messaging/UnitMessagingServices.h"
#include "messaging/UnitSMSLists.h"
#include "messaging/UnitSMSReply.h"
#include "pbx/TestPbxMessages.h"
#include "test_sms_fixture.h"
#include "ui/zwImageBtn.h"
#include "ui/zwToolbarBtn.h"

using namespace testpbx;

namespace {

// What the key worker hands the PBX: "d1002" for a dial message, "k20" for a key.
class DialLink : public TKeyLink {
public:
    // The code is written as decimal digits, so key code 20 becomes "k20".
    void SendKey(uint8_t code) override { Add('k', std::to_string(code)); }
    void SendDialString(const QByteArray& text) override { Add('d', text.toStdString()); }
    std::string Text()
    {
        // The copy is made under the lock, because the worker thread may be adding an entry while
        // the test polls.
        std::lock_guard<std::mutex> lk(m_lock);
        return m_text;
    }

private:
    void Add(char kind, const std::string& value)
    {
        std::lock_guard<std::mutex> lk(m_lock);
        // A blank separates entries but does not lead the first one, so two dial messages read
        // "d1002 d1001", 11 characters, the length the dialling test waits for.
        if (!m_text.empty())
            m_text += ' ';
        m_text += kind;
        m_text += value;
    }
    // Guards m_text, which the key worker's thread writes and the test's thread reads.
    std::mutex m_lock;
    std::string m_text;
};

// Holds the three messaging windows for each test. The base set-up runs first, so the language
// file, own number, system type 7 and manual clock are in place when they are built.
class SmsPanel : public smstest::SmsTest {
protected:
    void SetUp() override
    {
        SmsTest::SetUp();
        panel = CreateFormLeftSlider();
        picker = CreateFormSMSLists();
        reply = CreateFormSMSReply();
    }
    void TearDown() override
    {
        // The windows go before the base tear-down, which takes the default clock and the service
        // pointers away.
        delete reply;
        delete picker;
        delete panel;
        SmsTest::TearDown();
    }
    // The recipients and text of the next station SMS at the PBX.
    struct Sms {
        bool toAll = false;
        std::vector<QByteArray> recipients;
        QByteArray text;
    };
    // Takes the next message and reads it as a station SMS. It gives nullopt when no message comes
    // within the fixture's second, when the type is not 189 or when the message is not well
    // formed, so callers assert on the result before using it.
    std::optional<Sms> NextSms()
    {
        const auto m = Next();
        if (!m || m->type != 189 || !m->wellFormed)
            return std::nullopt;
        Sms s;
        // The mere presence of element 18 means "to all"; its value is not looked at.
        s.toAll = m->Has(18);
        s.recipients = SmsRecipients(*m, false);
        s.text = m->Value(16);
        return s;
    }
    QString Cell(int row, int column) const
    {
        const QTableWidgetItem* i = picker->cxGridViewSMSLists->item(row, column);
        return i ? i->text() : QStringLiteral("<none>");
    }

    // Owned by the fixture: made in SetUp and deleted in TearDown.
    TFormLeftSlider* panel = nullptr;
    TFormSMSLists* picker = nullptr;
    TFormSMSReply* reply = nullptr;
};

TEST_F(SmsPanel, TargetListsAddressTheStationsTheySay)
{
    struct Case {
        const char* target;
        bool sent;
        bool toAll;
        std::vector<QByteArray> recipients;
    };
    // Semicolons and commas both separate, and blanks around a number are dropped. A list of
    // separators alone sends nothing, as does the lone "1". "*" sets the to-all mark and leaves
    // the recipient list empty.
    const Case cases[] = {
        {"1001; 1002,1003", true, false, {"1001", "1002", "1003"}},
        {" ; ", false, false, {}},
        {"*", true, true, {}},
        {" 1001 ", true, false, {"1001"}},
        {"1", false, false, {}},
    };
    // Set once for the whole loop: each later case depends on the earlier sends leaving the memo
    // as it was.
    panel->MemoSMSContent->setPlainText(QStringLiteral("Lunch at noon"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        panel->EditSMSTarget->setText(QString::fromLatin1(c.target));
        panel->btnSMSSendClick();
        if (!c.sent) {
            // The check sends a marker and takes it off again, so the next case starts with no
            // message of this one waiting.
            EXPECT_TRUE(NothingSent());
            continue;
        }
        const auto sms = NextSms();
        ASSERT_TRUE(sms);
        EXPECT_EQ(sms->toAll, c.toAll);
        EXPECT_EQ(sms->recipients, c.recipients);
        EXPECT_EQ(sms->text, "Lunch at noon");
        // The texts stay for another send.
        EXPECT_EQ(panel->EditSMSTarget->text(), QString::fromLatin1(c.target));
        EXPECT_EQ(panel->MemoSMSContent->toPlainText(), "Lunch at noon");
    }
}

TEST_F(SmsPanel, CtrlEnterSendsAsTheButtonAndEnterBreaksTheLine)
{
    panel->show();
    panel->EditSMSTarget->setText(QStringLiteral("1001"));
    panel->MemoSMSContent->setFocus();
    QTest::keyClicks(panel->MemoSMSContent, QStringLiteral("one"));
    // Return without a modifier belongs to the editor: it adds a line break and sends nothing.
    QTest::keyClick(panel->MemoSMSContent, Qt::Key_Return);
    QTest::keyClicks(panel->MemoSMSContent, QStringLiteral("two"));
    EXPECT_EQ(panel->MemoSMSContent->toPlainText(), "one\ntwo");
    EXPECT_TRUE(NothingSent());
    // With Ctrl the same key sends. The memo must still read "one\ntwo" afterwards, so the key may
    // not add a second line break.
    QTest::keyClick(panel->MemoSMSContent, Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(panel->MemoSMSContent->toPlainText(), "one\ntwo") << "the key is swallowed";
    const auto sms = NextSms();
    ASSERT_TRUE(sms);
    EXPECT_EQ(sms->recipients, std::vector<QByteArray>{"1001"});
    EXPECT_EQ(sms->text, "one two") << "line ends go as blanks";
}

TEST_F(SmsPanel, MemoTakesAtMostItsLimitAndFollowsTheSystemType)
{
    // The fixture's system type is 7, whose limit is 100, so 20 of the 120 characters are cut even
    // though the text is set by code and not typed.
    panel->MemoSMSContent->setPlainText(QString(120, QLatin1Char('x')));
    EXPECT_EQ(panel->MemoSMSContent->toPlainText().size(), 100);
    struct Case {
        int systemType;
        bool picker;
        int width;
        int length;
    };
    // Types 5 and 7 show the picker button, with a narrower target field and the longer limit.
    // They stand between the other types, so the layout is switched in both directions, each time
    // on the same windows.
    for (const Case& c :
         {Case{1, false, 233, 80}, Case{3, false, 233, 80}, Case{5, true, 187, 100}, Case{4, false, 233, 80},
          Case{2, false, 233, 80}, Case{7, true, 187, 100}, Case{6, false, 233, 80}}) {
        SCOPED_TRACE(c.systemType);
        AdaptMessagingToSystemType(c.systemType);
        // The panel is not shown in this test, so isVisible() would be false for the button in
        // every case; isHidden() tells the button's own state.
        EXPECT_EQ(!panel->btnSMSLists->isHidden(), c.picker);
        EXPECT_EQ(panel->EditSMSTarget->width(), c.width);
        EXPECT_EQ(MemoMaxLength(panel->MemoSMSContent), c.length);
        EXPECT_EQ(MemoMaxLength(reply->Memo1), c.length);
    }
    // Relies on the loop ending with type 6, which leaves the limit at 80.
    panel->MemoSMSContent->setPlainText(QString(120, QLatin1Char('y')));
    EXPECT_EQ(panel->MemoSMSContent->toPlainText().size(), 80);
}

TEST_F(SmsPanel, PickerListsStationsTwoToARowAndFillsTheTarget)
{
    // Showing the picker is what asks the PBX for the stations: one request of type 161 with an
    // empty area.
    picker->show();
    const auto request = Next();
    ASSERT_TRUE(request);
    EXPECT_EQ(request->type, 161);
    EXPECT_TRUE(request->area.isEmpty());
    for (const auto& [number, name] : std::vector<std::pair<const char*, const char*>>{
             {"1001", "Ann"}, {"1002", "Bob"}, {"1003", ""}, {"1004", "Dan"}, {"1005", "Eve"}})
        gMessagingServices->AddStation(QString::fromLatin1(number), QString::fromLatin1(name), 1);
    QTableWidget* g = picker->cxGridViewSMSLists;
    // Stations fill the left half and then the right half of a row, so five of them take three
    // rows: 1001 and 1002, 1003 and 1004, then 1005 alone.
    ASSERT_EQ(g->rowCount(), 3);
    EXPECT_EQ(Cell(0, TFormSMSLists::ColumnSMSNumber1), "1001[Ann]");
    EXPECT_EQ(Cell(0, TFormSMSLists::ColumnSMSNumber2), "1002[Bob]");
    EXPECT_EQ(Cell(1, TFormSMSLists::ColumnSMSNumber1), "1003[]");
    EXPECT_EQ(Cell(2, TFormSMSLists::ColumnSMSNumber1), "1005[Eve]");
    EXPECT_EQ(Cell(2, TFormSMSLists::ColumnSMSNumber2), "<none>") << "the last right half is empty";
    // The state is kept as a word in the item's user data, not read from its text.
    EXPECT_EQ(g->item(0, TFormSMSLists::ColumnSMSStatus1)->data(Qt::UserRole), "IDLE");
    SaveRender(picker, "sms_station_picker");

    panel->EditSMSTarget->setText(QStringLiteral("9999"));
    // The second argument picks the half of the row: row 0 and row 2 on the left are 1001 and
    // 1005. OK replaces the old "9999" with them and does not append.
    picker->SetChecked(0, 0, true);
    picker->SetChecked(2, 0, true);
    picker->btnOKClick();
    EXPECT_EQ(panel->EditSMSTarget->text(), "1001;1005;");
    EXPECT_FALSE(picker->isVisible());

    // Shown again: a fresh list; "all stations" gives "*".
    picker->show();
    // Each showing sends its own request, which has to be taken off here.
    ASSERT_TRUE(Next());
    EXPECT_EQ(g->rowCount(), 0);
    EXPECT_EQ(picker->StationCount, 0);
    EXPECT_FALSE(picker->CheckBoxAll->isChecked());
    picker->CheckBoxAll->setChecked(true);
    picker->btnOKClick();
    EXPECT_EQ(panel->EditSMSTarget->text(), "*");
}

TEST_F(SmsPanel, DoubleClickOnAStationNumberDialsIt)
{
    // Within this test the name hides the fixture's link to the PBX. It is declared before the
    // worker, so it is destroyed after the worker that writes to it.
    DialLink link;
    // The worker has a clock of its own, so moving it does not run the fixture's session timers.
    vplat::ManualClock keyClock{1000000};
    TThreadBtnStrEvent worker(link, &keyClock);
    worker.Start();
    gBtnEventThread = &worker;
    gLastP5System = true; // the number as one dial message
    picker->show();
    ASSERT_TRUE(Next());
    gMessagingServices->AddStation(QStringLiteral("1001"), QStringLiteral("Ann"), 0);
    gMessagingServices->AddStation(QStringLiteral("1002"), QString(), 0);
    QTableWidget* g = picker->cxGridViewSMSLists;
    // The grid's double click on a cell of the first row.
    auto doubleClick = [g](int column) { emit g->cellDoubleClicked(0, column); };
    // The right half is clicked first, so the expected "d1002 d1001" shows both that the column
    // picks the number and that the order of the clicks is kept.
    doubleClick(TFormSMSLists::ColumnSMSNumber2);
    doubleClick(TFormSMSLists::ColumnSMSStatus1); // not a number: nothing
    doubleClick(TFormSMSLists::ColumnSMSNumber1);
    // The worker waits on a clock that only this loop moves. Each round lets it become idle or
    // reach a wait, then jumps the clock to the moment it waits for. The loop ends when the worker
    // is idle and both dial messages are there, or after 100 rounds.
    for (int guard = 0; guard < 100 && !(worker.Idle() && link.Text().size() >= 11); ++guard) {
        ASSERT_TRUE(vtest::WaitUntil([&] { return worker.Idle() || worker.WaitDueUs() >= 0; }));
        if (!worker.Idle())
            keyClock.SetUs(worker.WaitDueUs());
    }
    EXPECT_EQ(link.Text(), "d1002 d1001");
    // Cleared before the worker stops, since the worker is a local object and the global pointer
    // would outlive it.
    gBtnEventThread = nullptr;
    worker.Stop();
}

TEST_F(SmsPanel, PickerWithoutTicksEmptiesTheTarget)
{
    picker->show();
    ASSERT_TRUE(Next());
    gMessagingServices->AddStation(QStringLiteral("1001"), QStringLiteral("Ann"), 0);
    panel->EditSMSTarget->setText(QStringLiteral("1002;"));
    // OK without a tick still writes its result, an empty text, over the "1002;" that stood there.
    picker->btnOKClick();
    EXPECT_EQ(panel->EditSMSTarget->text(), "");
}

TEST_F(SmsPanel, PickerAsksNothingOfAnOlderPbx)
{
    // Changed after the picker was built under type 7, so the type has to be looked at when the
    // picker is shown.
    gSystemType = 4;
    picker->show();
    EXPECT_TRUE(NothingSent());
}

TEST_F(SmsPanel, InstantMessagesGoOutAndComeInAsChatLines)
{
    panel->EditIMInput->setText(QStringLiteral("hi there"));
    panel->btnIMSendClick();
    auto m = Next();
    ASSERT_TRUE(m);
    EXPECT_EQ(m->type, 71);
    EXPECT_EQ(m->Value(0x5E), QByteArray("\xFE\xFE\xFE\xFE"));
    EXPECT_EQ(m->Value(0x5F), "hi there");
    // Unlike the SMS fields, the chat input is emptied by a send, which is why the next click
    // sends an empty message.
    EXPECT_EQ(panel->EditIMInput->text(), "");
    // An empty message goes too.
    panel->btnIMSendClick();
    m = Next();
    ASSERT_TRUE(m);
    EXPECT_EQ(m->type, 71);
    // Holds when the text element is left out as well as when it is there with no bytes.
    EXPECT_FALSE(m->Has(0x5F) && !m->Value(0x5F).isEmpty());

    // From a number without a name: the number before " : "; the text as
    // plain text.
    gMessagingServices->ShowReceivedIM(QStringLiteral("1007"), QStringLiteral("<b>ok</b>"));
    // From the own number: the own name.
    gMessagingServices->ShowReceivedIM(QStringLiteral("2005"), QStringLiteral("echo"));
    const QStringList lines = panel->MemoIMDisplay->toPlainText().split(QLatin1Char('\n'));
    // Two lines come from the sends, the empty one included, and two from the received messages.
    // The tags in the third line survive because the text is not read as markup.
    ASSERT_EQ(lines.size(), 4);
    EXPECT_EQ(lines[0], GetText("com_myself") + " : hi there");
    EXPECT_EQ(lines[1], GetText("com_myself") + " : ");
    EXPECT_EQ(lines[2], "1007 : <b>ok</b>");
    EXPECT_EQ(lines[3], GetText("com_myself") + " : echo");
}

TEST_F(SmsPanel, AReceivedMessageSlidesTheClosedPanelOutWithTheChatInFront)
{
    panel->move(600, 200 + 78);
    // Puts the SMS tab in front first, so that finding the chat there later is the work of the
    // received message.
    panel->cxPageControlLeftSlider->setCurrentWidget(panel->cxTabSheetSMS);
    ASSERT_FALSE(panel->isVisible());
    gMessagingServices->ShowReceivedIM(QStringLiteral("1007"), QStringLiteral("hello"));
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->cxPageControlLeftSlider->currentWidget(), panel->cxTabSheetIM);
    // The panel is visible from the start of the slide, but Opened turns true only at its end.
    EXPECT_FALSE(panel->Opened);
    // Each tick moves one pixel more: 1, 2, 3 ...
    Advance(10);
    // The distances add up: 600 - 1 = 599, 599 - 2 = 597, 597 - 3 = 594. SlideStep holds the
    // latest distance, 3 after the third tick.
    EXPECT_EQ(panel->x(), 599);
    Advance(10);
    EXPECT_EQ(panel->x(), 597);
    Advance(10);
    EXPECT_EQ(panel->x(), 594);
    EXPECT_EQ(panel->SlideStep, 3);
    Advance(1000);
    EXPECT_TRUE(panel->Opened);
    // The end position is exact, whatever the growing steps add up to, and y keeps its 278 because
    // the slide is purely horizontal.
    EXPECT_EQ(panel->x(), 600 - panel->width()) << "beside the main window's left edge";
    EXPECT_EQ(panel->y(), 278);
    EXPECT_EQ(panel->SlideStep, 0);
    EXPECT_FALSE(panel->TimerLeftSlider->isActive());
    SaveRender(panel, "sms_panel_im_tab");

    // Esc closes it: it slides back under the main window and hides.
    QTest::keyClick(panel, Qt::Key_Escape);
    // The window stays visible while it slides back; hiding comes at the end, with x at 600 and
    // the step at 0, ready for the next opening.
    Advance(1000);
    EXPECT_FALSE(panel->isVisible());
    EXPECT_FALSE(panel->Opened);
    EXPECT_EQ(panel->x(), 600);
    EXPECT_EQ(panel->SlideStep, 0);
    // Another message opens it again, from where it stands.
    gMessagingServices->ShowReceivedIM(QStringLiteral("1007"), QStringLiteral("again"));
    Advance(1000);
    EXPECT_TRUE(panel->Opened);
    EXPECT_EQ(panel->x(), 600 - panel->width());
}

TEST_F(SmsPanel, SmsTabRender)
{
    panel->EditSMSTarget->setText(QStringLiteral("1001;1005;"));
    panel->MemoSMSContent->setPlainText(QStringLiteral("The meeting moves to room 4 at 3 pm."));
    panel->cxPageControlLeftSlider->setCurrentWidget(panel->cxTabSheetSMS);
    panel->show();
    SaveRender(panel, "sms_panel_sms_tab");
    // The tab order is fixed here: SMS at index 0, chat at index 1.
    EXPECT_EQ(panel->cxPageControlLeftSlider->tabText(0), GetText("sms"));
    EXPECT_EQ(panel->cxPageControlLeftSlider->tabText(1), GetText("com_im"));
}

TEST_F(SmsPanel, ReplyGoesToTheNumberAndNeverEmpty)
{
    gMessagingServices->ShowSMSReply(QStringLiteral("1003"));
    ASSERT_TRUE(reply->isVisible());
    EXPECT_EQ(reply->LabelTitle->text(), GetText("com_reply_sms") + " - (1003)");
    // The memo is still empty, so OK neither sends nor closes the window.
    reply->btnOKClick();
    EXPECT_TRUE(reply->isVisible()) << "an empty reply does nothing";
    EXPECT_TRUE(NothingSent());
    reply->Memo1->setPlainText(QStringLiteral("See you there"));
    SaveRender(reply, "sms_reply");
    // Ctrl+Enter in the memo does the work of OK: it sends and hides the window.
    QTest::keyClick(reply->Memo1, Qt::Key_Return, Qt::ControlModifier);
    EXPECT_FALSE(reply->isVisible());
    const auto sms = NextSms();
    ASSERT_TRUE(sms);
    EXPECT_EQ(sms->recipients, std::vector<QByteArray>{"1003"});
    EXPECT_EQ(sms->text, "See you there");

    // A second reply starts empty, to its own number.
    gMessagingServices->ShowSMSReply(QStringLiteral("1004"));
    // The same window object serves each reply, so the text of the one before must be cleared and
    // the number replaced on showing.
    EXPECT_EQ(reply->Memo1->toPlainText(), "");
    EXPECT_EQ(reply->ReplyNumber, "1004");
    reply->btnCancel->OnClick();
    EXPECT_FALSE(reply->isVisible());
}

} // namespace
