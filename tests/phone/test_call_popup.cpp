// The call pop-up: the style the settings choose, what each style shows
// and where, that it never takes the keyboard from the window the user
// types in, the close rule (no call and the speaker off), the multi-call
// list, the speaker lamp's buttons and their key, the LCD lines, a ringing
// call from the PBX through the terminal to the pop-up with the caller's
// name, and the renders of each style.
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <memory>

#include "core/CallEntries.h"
#include "core/Services.h"
#include "core/UnitCallTable.h"
#include "core/UnitCommonProc.h"
#include "core/UnitDisplayProc.h"
#include "core/UnitEventSession.h"
#include "core/UnitGlobals.h"
#include "core/UnitLanguage.h"
#include "core/UnitRegister.h"
#include "pbx/TestPbx.h"
#include "phone/PhoneTestKit.h"
#include "phone/UnitPhoneServices.h"
#include "phone/UnitSimplePopup.h"
#include "ui/SkinPalette.h"
#include "ui/SkinProbe.h"
#include "ui/zwImageBtn.h"

using phonetest::KeyWorker;
using phonetest::RecordingLink;

namespace {

// Goes both into gStationId and into the messages the ringing test builds, so the two have to stay
// the same value.
constexpr uint32_t kStation = 0x105;

// A phonebook that knows a few numbers.
class Book : public ContactsServices {
public:
    // The forms are tried in the order given, so an earlier form wins even when a later one
    // matches an entry nearer the front. A form with EndsWith set is skipped, because this book
    // compares whole numbers. On a miss name is left untouched and the answer is false.
    bool LookupPhonebookName(const std::vector<TDialDigitsForm>& forms, QString& name) override
    {
        for (const TDialDigitsForm& f : forms)
            for (const auto& [number, who] : entries)
                if (!f.EndsWith && f.Digits == number) {
                    name = who;
                    return true;
                }
        return false;
    }
    // 302 and 303 are left out on purpose: the multi-call list has to fall back to the bare number
    // for them.
    std::vector<std::pair<QString, QString>> entries{{"301", "KIM, MINJI"}, {"0215551234", "ACME SUPPORT"}};
};

using calltest::Call;

// Writes the raw text of both settings, so a test can also store values such as "true" or an empty
// string. The pop-up picks the change up at its next ShowCallPopup, without being created again.
void SetStyle(const char* simple, const char* multi)
{
    WriteSetting(QStringLiteral("POPUPSIMPLE_SIMPLE"), QLatin1String(simple));
    WriteSetting(QStringLiteral("POPUPSIMPLE_MULTI"), QLatin1String(multi));
}

// Flattens each row to the text of column 0, a slash and the UserRole value, in list order, so one
// comparison checks names, states and sorting. "302/1" is the row 302 with the value 1. In these
// tests 0 goes with an incoming ringing call, 1 with the other ringing ones and 2 with connected
// ones.
QStringList Rows(const QTreeWidget* list)
{
    QStringList rows;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        rows << list->topLevelItem(i)->text(0) + "/"
                + list->topLevelItem(i)->data(0, Qt::UserRole).toString();
    return rows;
}

class CallPopup : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Comes first because the language file and the settings written below belong to the
        // folders it prepares.
        phonetest::FreshFolders();
        LoadLanguageFileFrom(gAppFolder + "/Language.txt");
        InstallPhoneWindowServices();
        gContactsServices = &book;
        // Both the name cache and the call table are global, so names or calls from an earlier
        // test would otherwise show up in this one.
        ClearCallerNameCache();
        calltest::EmptyCallTable();
        gMyNumber = QStringLiteral("205");
        gSpeakerOn = false;
        // The spaces around both lines are intended: the labels have to show them trimmed.
        gLcdLine1 = QStringLiteral("  301 KIM, MINJI     ");
        gLcdLine2 = QStringLiteral(" CALLING 00:00:07 ");
        SetStyle("TRUE", "FALSE");
        popup = CreateFormSimplePopup();
        worker = std::make_unique<KeyWorker>(link);
    }
    void TearDown() override
    {
        // The key worker goes before the pop-up. The pop-up is deleted through its global pointer,
        // and the service pointers are cleared because book is a member of the fixture and ends
        // with it.
        worker.reset();
        delete FormSimplePopup;
        gContactsServices = nullptr;
        gPhoneWindowServices = nullptr;
        calltest::EmptyCallTable();
        ClearCallerNameCache();
    }
    // What the key worker sent after the step.
    std::string Keys()
    {
        // Runs what is queued, then empties the link, so each call returns just the keys sent
        // since the call before. A test can therefore check one click at a time.
        worker->Run();
        const std::string sent = link.Text();
        link.Clear();
        return sent;
    }
    // The posted close request runs.
    void RunPosted() { QCoreApplication::sendPostedEvents(); }

    Book book;
    RecordingLink link;
    std::unique_ptr<KeyWorker> worker;
    // Not owned here: TearDown deletes the pop-up through FormSimplePopup, so a test must not
    // delete it through this pointer.
    TFormSimplePopup* popup = nullptr;
};

// The simple setting is looked at before the multi one, so TRUE with TRUE still gives the simple
// style. The match is exact: lower-case "true" and an empty text count as not set, and with
// neither set the graphic style is what remains.
TEST_F(CallPopup, StyleFollowsTheSettings)
{
    const struct {
        const char* simple;
        const char* multi;
        int style;
    } cases[] = {
        {"TRUE", "FALSE", kPopupStyleSimple}, {"TRUE", "TRUE", kPopupStyleSimple},
        {"FALSE", "TRUE", kPopupStyleMulti},  {"FALSE", "FALSE", kPopupStyleGraphic},
        {"true", "true", kPopupStyleGraphic}, {"", "", kPopupStyleGraphic},
    };
    for (const auto& c : cases) {
        SetStyle(c.simple, c.multi);
        EXPECT_EQ(ChoosePopupStyle(), c.style) << c.simple << " " << c.multi;
    }
}

TEST_F(CallPopup, EachStyleShowsAtTheLowerRight)
{
    // The multi-call page takes its rows from the call table and not from the arguments of
    // ShowCallPopup, so without this call the last case would have an empty list.
    gCallInfos[0] = Call(7, 32, kCallStatusRinging, "301");
    const struct {
        const char* simple;
        const char* multi;
        int style;
        // A pointer to member lets one loop compare the current page of each style; it is applied
        // to the pop-up with popup->*c.page.
        QWidget* TFormSimplePopup::*page;
        QSize size;
    } cases[] = {
        {"TRUE", "FALSE", kPopupStyleSimple, &TFormSimplePopup::cxTabSheetPopupSimple, QSize(200, 108)},
        {"FALSE", "FALSE", kPopupStyleGraphic, &TFormSimplePopup::cxTabSheetPopupIcon, QSize(240, 96)},
        {"FALSE", "TRUE", kPopupStyleMulti, &TFormSimplePopup::cxTabSheetPopupMultiCall, QSize(250, 160)},
    };
    const QRect desk = QGuiApplication::primaryScreen()->geometry();
    for (const auto& c : cases) {
        SetStyle(c.simple, c.multi);
        popup->ShowCallPopup(" 301 ", " KIM, MINJI ", true, true);
        EXPECT_TRUE(popup->isVisible());
        EXPECT_EQ(popup->Style, c.style);
        EXPECT_EQ(popup->cxPageControlPopup->currentWidget(), popup->*c.page);
        EXPECT_EQ(popup->size(), c.size) << c.style;
        // QRect::right() and bottom() lie one pixel inside the edge, hence the + 1. On an 800 by
        // 600 screen at the origin the simple style stands at x = 799 + 1 - 200 - 5 = 595 and y =
        // 599 + 1 - 108 - 30 = 462.
        EXPECT_EQ(popup->pos(),
                  QPoint(desk.right() + 1 - c.size.width() - 5, desk.bottom() + 1 - c.size.height() - 30))
            << c.style;
        EXPECT_EQ(popup->windowOpacity(), 1.0);
        // Number keeps the text exactly as passed, spaces included, while the labels checked below
        // show it trimmed.
        EXPECT_EQ(popup->Number, " 301 ");
        popup->hide();
    }
    // Hiding the pop-up or changing its style does not empty the labels, so the texts of all three
    // pages can be checked together after the loop.
    EXPECT_EQ(popup->LabelRealName->text(), "KIM, MINJI");
    EXPECT_EQ(popup->LabelRealNumber->text(), "301");
    EXPECT_EQ(popup->LabelTitle->text(), GetText("popup_inbound_call"));
    EXPECT_FALSE(popup->ImageDirection_In->isHidden());
    EXPECT_TRUE(popup->ImageDirection_Out->isHidden());
    EXPECT_EQ(popup->LabelRealName1->text(), "KIM, MINJI");
    EXPECT_EQ(popup->LabelDirection1->text(), GetText("popup_inbound_call"));
    EXPECT_EQ(popup->Label_LCD1->text(), "301 KIM, MINJI");
    EXPECT_EQ(Rows(popup->ListViewCallActivate), QStringList{"KIM, MINJI/0"});

    SetStyle("TRUE", "FALSE");
    // The third argument is the direction, and false gives the outbound title and picture. The
    // book knows this number, yet the label reads unknown: the simple page shows the name it is
    // handed and does not look one up.
    popup->ShowCallPopup("0215551234", "", false);
    EXPECT_EQ(popup->LabelRealName->text(), GetText("com_unknown")) << "an empty name";
    EXPECT_EQ(popup->LabelTitle->text(), GetText("popup_outbound_call"));
    EXPECT_TRUE(popup->ImageDirection_In->isHidden());
    EXPECT_FALSE(popup->ImageDirection_Out->isHidden());
}

TEST_F(CallPopup, NeverTakesTheKeyboard)
{
    EXPECT_TRUE(popup->windowFlags() & Qt::WindowDoesNotAcceptFocus);
    EXPECT_TRUE(popup->testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_TRUE(popup->windowFlags() & Qt::WindowStaysOnTopHint);

    QWidget other;
    auto* edit = new QLineEdit(&other);
    other.show();
    QApplication::setActiveWindow(&other);
    edit->setFocus();
    // These two are assertions because the rest would prove nothing if the edit had not held the
    // focus before the pop-up came up.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    ASSERT_EQ(QApplication::focusWidget(), edit);

    popup->ShowCallPopup("301", "KIM, MINJI", true, true);
    EXPECT_TRUE(popup->isVisible());
    EXPECT_EQ(QApplication::focusWidget(), edit);
    EXPECT_EQ(QApplication::activeWindow(), &other);
    // What the user goes on typing stays in the other window.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    // Space and Return would press a focused button. Here Space ends up as text in the edit,
    // Return adds none, and no key reaches the link.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_EQ(Keys(), "");
    EXPECT_EQ(edit->text(), " ");
}

TEST_F(CallPopup, ClosesWhenTheCallIsGoneAndTheSpeakerOff)
{
    popup->ShowCallPopup("301", "KIM, MINJI", true);
    gSpeakerOn = true;
    // The call table is still empty, and that alone makes the refresh start the close timer, even
    // with the speaker on.
    popup->RefreshPopup();
    ASSERT_TRUE(popup->TimerCloseTimer->isActive());
    // The handler is called directly, so the test does not depend on the timer's interval.
    popup->TimerCloseTimerTimer();
    RunPosted();
    EXPECT_TRUE(popup->isVisible()) << "the speaker is still on";
    for (QWidget* w : popup->NameAndNumberParts())
        EXPECT_TRUE(w->isHidden()) << w->objectName().toStdString();
    EXPECT_TRUE(popup->TimerCloseTimer->isActive()) << "it looks again";

    gSpeakerOn = false;
    popup->TimerCloseTimerTimer();
    EXPECT_TRUE(popup->isVisible()) << "the close is posted, not done inside the handler";
    RunPosted();
    EXPECT_FALSE(popup->isVisible());

    // With a call left it stays and waits for the next refresh.
    gCallInfos[2] = Call(8, 32, kCallStatusRinging, "302");
    popup->ShowCallPopup("302", "", true);
    popup->TimerCloseTimerTimer();
    RunPosted();
    EXPECT_TRUE(popup->isVisible());
    EXPECT_FALSE(popup->TimerCloseTimer->isActive());
    // The earlier round hid the name and number parts while the speaker held the window open; the
    // new ShowCallPopup has to bring them back.
    EXPECT_FALSE(popup->LabelRealName->isHidden());
}

TEST_F(CallPopup, RefreshOnlyWhileShown)
{
    // The table is empty, which would start the close timer if the pop-up were visible. A hidden
    // one has to ignore the refresh.
    popup->RefreshPopup();
    EXPECT_FALSE(popup->TimerCloseTimer->isActive());
    SetStyle("FALSE", "TRUE");
    gCallInfos[0] = Call(7, 32, kCallStatusRinging, "301");
    popup->ShowCallPopup("301", "", true);
    gCallInfos[0] = CallInfo{};
    popup->RefreshPopup();
    EXPECT_TRUE(Rows(popup->ListViewCallActivate).isEmpty());
    EXPECT_TRUE(popup->TimerCloseTimer->isActive()) << "an empty list is not left open";
}

TEST_F(CallPopup, MultiCallList)
{
    SetStyle("FALSE", "TRUE");
    gCallInfos[0] = Call(7, 32, kCallStatusRinging, "301");      // incoming, named
    gCallInfos[3] = Call(8, 69, kCallStatusRinging, "302");      // ringing back
    gCallInfos[4] = Call(9, 54, kCallStatusConnected, "303");    // connected
    gCallInfos[5] = Call(10, 54, kCallStatusConnected, "205");   // the own leg
    gCallInfos[9] = Call(11, 88, kCallStatusRinging, "", "CO4"); // nothing to name
    gCallInfos[10] = Call(12, 45, kCallStatusConnected, "0215551234", "CO1");
    popup->ShowCallPopup("301", "KIM, MINJI", true);
    // Six calls give five rows, sorted by text whatever their slots. The leg whose number equals
    // gMyNumber, 205, is dropped. The text is the phonebook name, else the number, else unknown,
    // so the call with just "CO4" is listed as unknown and not by its line.
    EXPECT_EQ(
        Rows(popup->ListViewCallActivate),
        (QStringList{"302/1", "303/2", "ACME SUPPORT/2", "KIM, MINJI/0", GetText("com_unknown") + "/1"}));

    // Without the multi-call style the list is left as it is.
    SetStyle("FALSE", "FALSE");
    gCallInfos[0] = CallInfo{};
    // Four rows would remain if the list were filled again, since slot 0 was just emptied. The
    // count of 5 shows that the call returned without touching it.
    popup->FillMultiCallList();
    EXPECT_EQ(popup->ListViewCallActivate->topLevelItemCount(), 5);
}

TEST_F(CallPopup, SpeakerLampAndKeys)
{
    popup->ShowCallPopup("301", "KIM, MINJI", true);
    EXPECT_FALSE(popup->btnAnswer1->isHidden());
    EXPECT_TRUE(popup->btnHangup->isHidden());
    // The lamp swaps the answer and hang-up buttons on the simple and the multi-call page
    // together, whichever of them is showing.
    popup->ShowSpeakerLamp(true);
    EXPECT_TRUE(popup->btnAnswer1->isHidden());
    EXPECT_FALSE(popup->btnHangup->isHidden());
    EXPECT_TRUE(popup->btnAnswerMultiCall->isHidden());
    EXPECT_FALSE(popup->btnHangupMultiCall->isHidden());

    QTest::mouseClick(popup->btnHangup, Qt::LeftButton);
    EXPECT_EQ(Keys(), "k110");
    popup->ButtonSpk->click();
    EXPECT_EQ(Keys(), "k110");
    SetStyle("FALSE", "FALSE");
    popup->ShowCallPopup("301", "KIM, MINJI", true);
    // The face belongs to the graphic page, so the style is changed and the pop-up shown again
    // before the click.
    QTest::mouseClick(popup->ImageFace, Qt::LeftButton);
    EXPECT_EQ(Keys(), "k110");
    QTest::mouseClick(popup->ImagePopup, Qt::LeftButton);
    EXPECT_EQ(Keys(), "") << "only the face is the speaker key";
}

TEST_F(CallPopup, CloseButtonsAndEsc)
{
    popup->ShowCallPopup("301", "KIM, MINJI", true);
    QTest::mouseClick(popup->zwImageBtnClose, Qt::LeftButton);
    RunPosted();
    EXPECT_FALSE(popup->isVisible());
    popup->ShowCallPopup("301", "KIM, MINJI", true);
    // Esc hides the window at once, whereas the close button above needs the posted event to run
    // first.
    QTest::keyClick(popup, Qt::Key_Escape);
    EXPECT_FALSE(popup->isVisible());
    EXPECT_EQ(Keys(), "") << "closing presses no key";
}

TEST_F(CallPopup, LcdLinesWhileShown)
{
    // While the pop-up is hidden the call has to leave the labels alone.
    popup->ShowLcdLines("HIDDEN", "HIDDEN");
    EXPECT_NE(popup->Label_LCD1->text(), "HIDDEN");
    popup->ShowCallPopup("301", "KIM, MINJI", true);
    popup->ShowLcdLines("  302 LEE   ", " RINGING  ");
    EXPECT_EQ(popup->Label_LCD1->text(), "302 LEE");
    EXPECT_EQ(popup->Label_LCD2->text(), "RINGING");
}

TEST_F(CallPopup, LogOutClosesIt)
{
    popup->ShowCallPopup("301", "KIM, MINJI", true);
    // Goes through the installed service as other code would, and the window is gone on return,
    // with no posted event to wait for.
    gPhoneWindowServices->CloseCallPopup();
    EXPECT_FALSE(popup->isVisible());
}

// From the PBX's ringing message to the pop-up, through the receive
// hand-off, the event processor, the call table and the event display.
TEST_F(CallPopup, RingingMessageShowsTheCallersName)
{
    using namespace testpbx;
    InstallEventProcessor();
    gStationId = kStation;
    gSystemType = 5;
    for (const char* k : {"POPUPSIMPLE", "POPUPRINGING"})
        WriteSetting(QLatin1String(k), QStringLiteral("TRUE"));
    const QByteArray skip = Bytes({0xAA, 0xBB, 0xCC, 0xDD});
    // Builds message 178: the four leading bytes, then the call's id, a one-byte code and the
    // number as text. The id ties messages together, so two of them with 41 speak of the same
    // call.
    auto info = [&](uint32_t id, uint8_t code, const char* number) {
        return Build(kStation, 178,
                     skip + ElW(112, Be32(id)) + ElW(2, Bytes({code})) + ElW(113, QByteArray(number)));
    };
    phonetest::FromPbx(info(41, 32, "301"));
    EXPECT_TRUE(popup->isVisible());
    // The message carries just the number 301, so the name must have come from the phonebook.
    EXPECT_EQ(popup->LabelRealName->text(), "KIM, MINJI");
    EXPECT_EQ(popup->LabelRealNumber->text(), "301");
    EXPECT_EQ(CountActiveCalls(), 1);

    phonetest::FromPbx(info(41, 33, "301")); // the call is gone
    EXPECT_EQ(CountActiveCalls(), 0);
    EXPECT_TRUE(popup->TimerCloseTimer->isActive());
    popup->TimerCloseTimerTimer();
    RunPosted();
    EXPECT_FALSE(popup->isVisible());
    // TearDown does not touch the station id, so it is put back here or the tests that run next
    // would start with this one.
    gStationId = pbx::kUnassignedStationId;
}

// --- renders --------------------------------------------------------------------

TEST_F(CallPopup, RendersOfEachStyle)
{
    gCallInfos[0] = Call(7, 32, kCallStatusRinging, "301");
    gCallInfos[1] = Call(8, 54, kCallStatusConnected, "303");
    gCallInfos[2] = Call(9, 88, kCallStatusRinging, "0215551234", "CO2");

    popup->ShowCallPopup("301", "KIM, MINJI", true);
    QImage img = popup->grab().toImage();
    phonetest::SaveRenders(img, QStringLiteral("call_popup_simple"));
    skinprobe::ExpectSkinFrame(img, 120);
    const QRect name = popup->LabelRealName->geometry();
    // 200 is the width of the simple pop-up, and the last 4 pixels are kept free for the frame.
    EXPECT_LE(name.right(), 200 - 4) << "the name stays inside the frame";
    EXPECT_GE(popup->btnAnswer1->geometry().top(), popup->LabelRealNumber->geometry().bottom());

    popup->ShowSpeakerLamp(true);
    popup->ShowCallPopup("0215551234", "ACME SUPPORT", false);
    phonetest::SaveRenders(popup->grab().toImage(), QStringLiteral("call_popup_simple_connected"));

    SetStyle("FALSE", "FALSE");
    popup->ShowSpeakerLamp(false);
    popup->ShowCallPopup("301", "KIM, MINJI", true);
    img = popup->grab().toImage();
    phonetest::SaveRenders(img, QStringLiteral("call_popup_graphic"));
    EXPECT_TRUE(
        skinprobe::Between(img, QPoint(200, 88), skin::kLcdPanelBack.lighter(125), skin::kLcdPanelBack))
        << "the card's ground";
    EXPECT_FALSE(popup->mask().contains(QPoint(0, 0))) << "the corner is not part of the window";
    // The middle of the 240 by 96 card. Together with the corner it shows that the mask trims the
    // outline without cutting into the content.
    EXPECT_TRUE(popup->mask().contains(QPoint(120, 48)));

    SetStyle("FALSE", "TRUE");
    popup->ShowCallPopup("301", "KIM, MINJI", true);
    img = popup->grab().toImage();
    phonetest::SaveRenders(img, QStringLiteral("call_popup_multi"));
    skinprobe::ExpectSkinFrame(img, 180);
    // The mask of the graphic card has to be taken off when the style changes, otherwise the 250
    // by 160 list would be clipped to the smaller card's outline.
    EXPECT_TRUE(popup->mask().isEmpty());
    EXPECT_EQ(popup->ListViewCallActivate->topLevelItemCount(), 3);
}

} // namespace
