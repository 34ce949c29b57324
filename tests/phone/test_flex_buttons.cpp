// The flex-button window and its programming dialog: the grid for the
// contents width, the PBX's labels ("STASPD", "RELOAD", "EMPTY"), lamps,
// the mouse looks and the click that presses key n + 31, the proposed
// speed-dial bin, the key sequences of programming and Clear, the checks
// that send nothing; renders at two widths and of the dialog.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <gtest/gtest.h>

#include <memory>

#include "common/TestEnv.h"
#include "core/Udebug.h"
#include "core/UnitBtnEvent.h"
#include "core/UnitCommonProc.h"
#include "core/UnitEventSession.h"
#include "core/UnitLanguage.h"
#include "core/UnitRegister.h"
#include "phone/PhoneTestKit.h"
#include "phone/UnitFlexButtonSet.h"
#include "phone/UnitFlexButtons.h"

using phonetest::KeyWorker;
using phonetest::RecordingLink;

namespace {

// The keys a number goes out as, dialled key by key.
std::string Keys(const std::string& digits)
{
    // The digits 1 to 9 map to keys 16 to 24 and 0 comes last as 25, so "205" gives "k17 k25 k20".
    // The text must hold digits alone, since other characters would give codes without meaning
    // here. An empty text gives an empty result.
    std::string s;
    for (char c : digits) {
        const int code = c == '0' ? 25 : 16 + (c - '1');
        s += (s.empty() ? "k" : " k") + std::to_string(code);
    }
    return s;
}

// Runs the flex-button window without the main window. The tests call the overlay handlers and
// menu actions directly and compare the keys that reach the recording link.
class Flex : public ::testing::Test {
protected:
    // Loaded once for the whole suite, since the tests read the texts without changing them.
    static void SetUpTestSuite() { LoadLanguageFileFrom(vtest::SourceDir() + "/resources/Language.txt"); }
    void SetUp() override
    {
        phonetest::FreshFolders();
        // System type 5 is the one on which the menu offers programming. The number plan "0" asks
        // for no padding of speed-dial bins; a test that needs two digits sets its own plan.
        gSystemType = 5;
        gCoNumPlan = QStringLiteral("0");
        worker = std::make_unique<KeyWorker>(link);
        flex = CreateFormFlexButtons();
    }
    void TearDown() override
    {
        // The dialog goes before the window it programs. Deleting a null pointer does nothing, so
        // a test without a dialog can pass through here as well.
        delete FormFlexButtonSet;
        delete FormFlexButtons;
        worker.reset();
        gSystemType = 0;
        gCoNumPlan.clear();
    }
    // Lets the worker send what is waiting and empties the recording, so that a result holds just
    // the keys since the last call. An empty string is the proof that nothing was sent.
    std::string Sent()
    {
        worker->Run();
        const std::string s = link.Text();
        link.Clear();
        return s;
    }
    // A right press and release on button n, as the menu needs it.
    void RightClick(int n)
    {
        // The press and release leave n in SelectedButton. The menu actions take their button from
        // there, so a test has to call this before it triggers one.
        flex->OverlayDown(n, Qt::RightButton);
        flex->OverlayUp(n, Qt::RightButton, true);
    }

    RecordingLink link;
    std::unique_ptr<KeyWorker> worker;
    TFormFlexButtons* flex = nullptr;
};

TEST_F(Flex, ColumnsAndRowsFollowTheContentsWidth)
{
    // The columns are the whole number of 93-pixel steps that fit after a margin of 5, and the
    // rows are 48 divided by them. Width 240 leaves 235, which holds 2 columns and so 24 rows. The
    // pairs at the limits differ by one pixel or little more: 98 holds one column and 97 none,
    // while 469 stays at 4 because a fifth would need 470.
    const struct {
        int width;
        int columns;
        int rows;
    } cases[]
        = {{240, 2, 24}, {423, 4, 12}, {98, 1, 48}, {97, 0, 0}, {5 + 93 * 6, 6, 8}, {5 + 93 * 5 - 1, 4, 12}};
    for (const auto& c : cases) {
        // Taken before the call, because a width without room for a column must leave the height
        // from the previous case as it was.
        const int before = flex->Panel_FlexContents->height();
        EXPECT_EQ(flex->ArrangeFlexButtons(c.width), c.columns) << c.width;
        if (c.columns == 0) {
            EXPECT_EQ(flex->Panel_FlexContents->height(), before) << "nothing laid out";
            continue;
        }
        EXPECT_EQ(flex->Panel_FlexContents->height(), 34 * c.rows + 10) << c.width;
        // The first of a row at 5, the next 93 further right, rows 34 apart.
        const QWidget* last = flex->Button(48)->FlexPanel;
        // Button 48 has index 47. With 4 columns it stands in column 3 of row 11, at x = 5 + 93 *
        // 3 = 284 and y = 5 + 34 * 11 = 379.
        EXPECT_EQ(last->pos(), QPoint(5 + 93 * ((47) % c.columns), 5 + 34 * (47 / c.columns))) << c.width;
        const QWidget* second = flex->Button(2)->FlexPanel;
        // Button 2 stands to the right of the first at x = 98, unless there is a single column;
        // then it moves below it to y = 39.
        EXPECT_EQ(second->pos(), c.columns > 1 ? QPoint(98, 5) : QPoint(5, 39)) << c.width;
        EXPECT_FALSE(last->isHidden());
    }
}

TEST_F(Flex, LabelsFromThePbx)
{
    // The description isn't part of the PBX's label. It is read from the settings when a label
    // arrives, so it has to be stored first.
    WriteSetting(FlexTagKey(3), QStringLiteral("Sales"));
    flex->SetFlexButtonLabel(3, QStringLiteral("STASPD07"));
    // "STA" is cut from the front of "STASPD07", which leaves a label that the speed-dial code
    // recognises by its "SPD".
    EXPECT_EQ(flex->Button(3)->FlexPbxLabel->text(), "SPD07");
    EXPECT_EQ(flex->Button(3)->FlexDescLabel->text(), "Sales");
    EXPECT_EQ(flex->Button(3)->FlexOverlay->toolTip(), "FLEX 03\n--------\nSPD07");

    // RELOAD keeps the PBX label and reads the description again.
    WriteSetting(FlexTagKey(3), QStringLiteral("Support"));
    flex->SetFlexButtonLabel(3, QStringLiteral("RELOAD"));
    EXPECT_EQ(flex->Button(3)->FlexPbxLabel->text(), "SPD07");
    EXPECT_EQ(flex->Button(3)->FlexDescLabel->text(), "Support");
    // After RELOAD the tip is back to its heading, although the PBX label itself is still shown.
    EXPECT_EQ(flex->Button(3)->FlexOverlay->toolTip(), "FLEX 03");

    // EMPTY clears both labels and both stored keys.
    WriteSetting(FlexNumKey(3), QStringLiteral("205"));
    flex->SetFlexButtonLabel(3, QStringLiteral("EMPTY"));
    EXPECT_TRUE(flex->Button(3)->FlexPbxLabel->text().isEmpty());
    EXPECT_TRUE(flex->Button(3)->FlexDescLabel->text().isEmpty());
    EXPECT_TRUE(ReadSetting(FlexTagKey(3)).isEmpty());
    EXPECT_TRUE(ReadSetting(FlexNumKey(3)).isEmpty());

    // A label is plain text, never markup; numbers outside 1..48 are dropped.
    flex->SetFlexButtonLabel(4, QStringLiteral("<b>x</b>"));
    // A QLabel left on automatic format would take "<b>x</b>" for rich text and show a bold x.
    EXPECT_EQ(flex->Button(4)->FlexPbxLabel->textFormat(), Qt::PlainText);
    // The two calls have to pass without effect. Button() gives null for the same numbers, so code
    // that takes a number from elsewhere has to check the result.
    flex->SetFlexButtonLabel(0, QStringLiteral("A"));
    flex->SetFlexButtonLabel(49, QStringLiteral("A"));
    EXPECT_EQ(flex->Button(0), nullptr);
    EXPECT_EQ(flex->Button(49), nullptr);
}

TEST_F(Flex, LampStatesAndTheirPictures)
{
    // State 1 is what a button has before any lamp message arrives.
    EXPECT_EQ(flex->Button(1)->LampState, 1);
    // States 1 to 5 are kept as they are. Values outside that range, here 0 and 6, are shown as 3.
    const struct {
        int state;
        int shown;
    } cases[] = {{3, 3}, {0, 3}, {6, 3}, {2, 2}, {5, 5}, {4, 4}, {1, 1}};
    for (const auto& c : cases) {
        flex->SetFlexButtonLamp(7, c.state);
        EXPECT_EQ(flex->Button(7)->LampState, c.shown) << c.state;
        // Compared as images, since QPixmap has no comparison of its contents.
        EXPECT_EQ(flex->Button(7)->FlexLamp->pixmap().toImage(),
                  flex->ImageResource[c.shown]->pixmap().toImage())
            << c.state;
    }
    // The five pictures differ from each other.
    for (int a = 1; a <= 5; ++a)
        for (int b = a + 1; b <= 5; ++b)
            EXPECT_NE(flex->ImageResource[a]->pixmap().toImage(), flex->ImageResource[b]->pixmap().toImage())
                << a << " " << b;
}

TEST_F(Flex, MouseLooksAndTheClickPressesTheFlexKey)
{
    // Look 1 is the resting button, 2 has the mouse over it and 3 is pressed. A release over the
    // button goes back to 2, because the mouse is still there.
    flex->OverlayEnter(12);
    EXPECT_EQ(flex->Button(12)->Look, 2);
    flex->OverlayDown(12, Qt::LeftButton);
    EXPECT_EQ(flex->Button(12)->Look, 3);
    EXPECT_TRUE(flex->PressedFlag);
    flex->OverlayUp(12, Qt::LeftButton, true);
    EXPECT_EQ(flex->Button(12)->Look, 2);
    // Button 12 presses key 12 + 31 = 43. The key goes out on release, not on press.
    EXPECT_EQ(Sent(), "k43");
    // Pressed, then the mouse left: no click.
    flex->OverlayDown(12, Qt::LeftButton);
    flex->OverlayLeave(12);
    EXPECT_EQ(flex->Button(12)->Look, 1);
    // The last argument tells whether the mouse was still over the button. With false the press is
    // given up, and the look stays at rest.
    flex->OverlayUp(12, Qt::LeftButton, false);
    EXPECT_EQ(flex->Button(12)->Look, 1);
    EXPECT_EQ(Sent(), "");
    // The right button picks the button for the menu and presses nothing.
    RightClick(30);
    EXPECT_EQ(flex->SelectedButton, 30);
    EXPECT_EQ(Sent(), "");
}

TEST_F(Flex, TheMenuProgramsOnlyOnTheKeyTelephoneSystem)
{
    // The entries are shown or hidden when the menu's popup handler runs, so the handler is called
    // again after the system type changes.
    gSystemType = 3;
    flex->PopupMenuFlexButtonPopup();
    EXPECT_FALSE(flex->FlexSetAttribute->isVisible());
    EXPECT_FALSE(flex->FlexClear->isVisible());
    gSystemType = 5;
    flex->PopupMenuFlexButtonPopup();
    EXPECT_TRUE(flex->FlexSetAttribute->isVisible());
    EXPECT_TRUE(flex->FlexClear->isVisible());
}

TEST_F(Flex, ClearOfButton12SendsProgramKeySpeedSaveAndTheSpeaker)
{
    WriteSetting(FlexTagKey(12), QStringLiteral("Desk"));
    WriteSetting(FlexNumKey(12), QStringLiteral("205"));
    RightClick(12);
    flex->FlexClear->trigger();
    // Program, the button's own key 12 + 31 = 43, speed, save, speaker. With no digits between
    // speed and save, the button is left without a function.
    EXPECT_EQ(Sent(), "k107 k43 k108 k109 k110");
    EXPECT_TRUE(ReadSetting(FlexTagKey(12)).isEmpty());
    EXPECT_TRUE(ReadSetting(FlexNumKey(12)).isEmpty());
    EXPECT_EQ(flex->Button(12)->FlexOverlay->toolTip(), "FLEX 12");
}

TEST_F(Flex, SpeedBinProposal)
{
    // The proposal is the lowest bin that no label uses: 00 and 01 taken gives 2, while 01 and 03
    // taken gives 0. Bins outside 0 to 99 are passed over, but one label whose bin isn't a number
    // makes the whole proposal -1. "SPEED" doesn't begin with "SPD", so it counts as no label at
    // all.
    const struct {
        QStringList labels;
        int bin;
    } cases[] = {
        {{"SPD 00", "SPD 01", "STA 205"}, 2},
        {{}, 0},
        {{"SPD 01", "SPD 03"}, 0},
        {{"SPD00", "SPD 1", "SPD  2 "}, 3},   // characters 4 to 13, trimmed
        {{"SPD 00", "SPD 150", "SPD -4"}, 1}, // outside 0..99: not tracked
        {{"SPD 00", "SPD xx"}, -1},           // not a number: no proposal
        {{"SPDX"}, -1},
        {{"SPEED"}, 0}, // not a speed-dial label
    };
    for (const auto& c : cases)
        EXPECT_EQ(ProposeSpeedBin(c.labels), c.bin) << c.labels.join('|').toStdString();

    // The plan sets how many digits the bin is padded to: "900" makes 2 into "02" and "8000" makes
    // 7 into "007". With "0" or an empty plan the bin stays as typed. Text that isn't a number
    // comes out as zeros.
    const struct {
        const char* bin;
        const char* plan;
        const char* digits;
    } widths[]
        = {{"2", "0", "2"}, {"2", "900", "02"}, {"7", "8000", "007"}, {"x", "00", "00"}, {"15", "", "15"}};
    for (const auto& w : widths)
        EXPECT_EQ(SpeedBinDigits(w.bin, w.plan), w.digits) << w.bin << " " << w.plan;
}

TEST_F(Flex, TheOutsideLineBoxProposesTheLowestFreeBin)
{
    // Bins 0 and 1 are in use and the station label doesn't count, so the proposal is 2. The box
    // shows it as "02" although the plan here is "0"; the plan matters for the digits that are
    // sent.
    flex->SetFlexButtonLabel(1, QStringLiteral("SPD 00"));
    flex->SetFlexButtonLabel(2, QStringLiteral("SPD 01"));
    flex->SetFlexButtonLabel(5, QStringLiteral("STA 205"));
    RightClick(5);
    flex->FlexSetAttribute->trigger();
    TFormFlexButtonSet* set = FormFlexButtonSet;
    ASSERT_TRUE(set);
    EXPECT_TRUE(set->isVisible());
    EXPECT_EQ(set->ProgrammedButton, 5);
    EXPECT_FALSE(set->CheckBoxCoCheck->isChecked());
    EXPECT_FALSE(set->ComboBoxSpeedNum->isEnabled());
    EXPECT_TRUE(set->ComboBoxSpeedNum->currentText().isEmpty());
    // setChecked doesn't emit clicked(), so the click handler is called by hand. The handler is
    // what enables the bin box and fills in the proposal.
    set->CheckBoxCoCheck->setChecked(true);
    set->CheckBoxCoCheckClick();
    EXPECT_TRUE(set->ComboBoxSpeedNum->isEnabled());
    EXPECT_EQ(set->ComboBoxSpeedNum->currentText(), "02");
    EXPECT_TRUE(set->LabelTitle->text().endsWith(" - FLEX 05")) << set->LabelTitle->text().toStdString();
}

TEST_F(Flex, ASpeedDialLabelOpensTheDialogWithItsBinOrNone)
{
    WriteSetting(FlexTagKey(9), QStringLiteral("Head office"));
    WriteSetting(FlexNumKey(9), QStringLiteral("0315551234"));
    // The bin comes from the label, trimmed and shown with two digits, while number and
    // description come from the settings. A label without a bin still ticks the outside-line box
    // but leaves the bin empty and proposes none.
    const struct {
        const char* label;
        const char* bin;
    } cases[] = {{"SPD 7", "07"}, {"SPD ", ""}, {"SPD  12  ", "12"}};
    for (const auto& c : cases) {
        flex->SetFlexButtonLabel(9, QString::fromLatin1(c.label));
        RightClick(9);
        flex->FlexSetAttributeClick();
        ASSERT_TRUE(FormFlexButtonSet) << c.label;
        EXPECT_EQ(FormFlexButtonSet->ComboBoxSpeedNum->currentText(), c.bin) << c.label;
        EXPECT_TRUE(FormFlexButtonSet->CheckBoxCoCheck->isChecked());
        EXPECT_EQ(FormFlexButtonSet->EditPhoneNumber->text(), "0315551234");
        EXPECT_EQ(FormFlexButtonSet->EditDescription->text(), "Head office");
        // Closed so that the next round opens the dialog again and reads the new label.
        FormFlexButtonSet->close();
    }
}

TEST_F(Flex, ProgrammingAStationNumber)
{
    RightClick(12);
    flex->FlexSetAttribute->trigger();
    TFormFlexButtonSet* set = FormFlexButtonSet;
    ASSERT_TRUE(set);
    // The spaces around the number have to be gone both from the keys sent and from the stored
    // setting.
    set->EditPhoneNumber->setText(QStringLiteral(" 205 "));
    set->EditDescription->setText(QStringLiteral("Reception"));
    EXPECT_TRUE(set->btnOKClick());
    // A station number goes straight after the flex key, without the speed key 108: k107 k43 k17
    // k25 k20 k109 k110.
    EXPECT_EQ(Sent(), "k107 k43 " + Keys("205") + " k109 k110");
    EXPECT_EQ(ReadSetting(FlexTagKey(12)), "Reception");
    EXPECT_EQ(ReadSetting(FlexNumKey(12)), "205");
    EXPECT_EQ(flex->Button(12)->FlexDescLabel->text(), "Reception");
    EXPECT_FALSE(set->isVisible());
}

TEST_F(Flex, ProgrammingAnOutsideLineSpeedDial)
{
    // This plan makes bins two digits wide, so the "1" typed below is sent as "01".
    gCoNumPlan = QStringLiteral("900");
    WriteSetting(QStringLiteral("COACCESSCODE"), QStringLiteral("9"));
    // "NULL" stands for no code here: the keys expected below hold the outside-line code 9 and
    // nothing else between the bin and the number.
    WriteSetting(QStringLiteral("PBXACCESSCODE"), QStringLiteral("NULL"));
    flex->SetFlexButtonLabel(1, QStringLiteral("SPD 00"));
    flex->SetFlexButtonLabel(4, QStringLiteral("SPD 05"));
    RightClick(4);
    flex->FlexSetAttributeClick();
    TFormFlexButtonSet* set = FormFlexButtonSet;
    ASSERT_TRUE(set);
    EXPECT_TRUE(set->CheckBoxCoCheck->isChecked());
    EXPECT_EQ(set->ComboBoxSpeedNum->currentText(), "05");
    // Replaces the bin 05 taken from the label, to show that the typed value is the one
    // programmed.
    set->ComboBoxSpeedNum->setEditText(QStringLiteral("1"));
    set->EditPhoneNumber->setText(QStringLiteral("5551234"));
    EXPECT_TRUE(set->btnOKClick());
    // The entry: PGM SPEED, bin + access code + number, SAVE, speaker; then
    // the key: PGM, key 35, SPEED, the bin, SAVE, speaker.
    EXPECT_EQ(Sent(),
              "k107 k108 "
                  + Keys("019"
                         "5551234")
                  + " k109 k110 k107 k35 k108 " + Keys("01") + " k109 k110");
    // The number is stored as typed. The access code is added for sending and doesn't return to
    // the edit field when the dialog is opened again.
    EXPECT_EQ(ReadSetting(FlexNumKey(4)), "5551234");
}

TEST_F(Flex, ASaveWithoutNumberOrBinShowsTheErrorAndSendsNothing)
{
    // The first two cases lack a number, once as blanks alone, and the third lacks a bin. The
    // message follows the outside-line box, not the field that is empty: ticked gives
    // flex_message01, otherwise flex_message02.
    const struct {
        bool co;
        const char* bin;
        const char* number;
    } cases[] = {{false, "", "  "}, {true, "03", ""}, {true, " ", "205"}};
    Tfmdebug* trace = EnsureTraceWindow();
    trace->Memo1->clear();
    trace->show();
    // The trace has to be started before the first save, as the test reads the error message from
    // it.
    trace->SetStarted(true);
    for (const auto& c : cases) {
        RightClick(6);
        flex->FlexSetAttributeClick();
        TFormFlexButtonSet* set = FormFlexButtonSet;
        ASSERT_TRUE(set);
        set->CheckBoxCoCheck->setChecked(c.co);
        set->CheckBoxCoCheckClick();
        set->ComboBoxSpeedNum->setEditText(QString::fromLatin1(c.bin));
        set->EditPhoneNumber->setText(QString::fromLatin1(c.number));
        EXPECT_FALSE(set->btnOKClick()) << c.number;
        EXPECT_TRUE(set->isVisible());
        EXPECT_EQ(Sent(), "");
        // Without the main window the message goes to the trace.
        EXPECT_TRUE(trace->Memo1->toPlainText().contains(GetText(c.co ? "flex_message01" : "flex_message02")))
            << trace->Memo1->toPlainText().toStdString();
        // Emptied for the next round, because two cases share a message and an old line would
        // satisfy the check.
        trace->Memo1->clear();
        set->close();
    }
    // Put back here, since TearDown doesn't touch the trace window.
    trace->SetStarted(false);
    trace->hide();
    EXPECT_TRUE(ReadSetting(FlexNumKey(6)).isEmpty());
}

TEST_F(Flex, EscapeClosesTheDialogAndEnterSaves)
{
    RightClick(2);
    flex->FlexSetAttributeClick();
    TFormFlexButtonSet* set = FormFlexButtonSet;
    ASSERT_TRUE(set);
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(set, &esc);
    EXPECT_FALSE(set->isVisible());
    // Opens the dialog without another right click, as button 2 is still selected. The pointer
    // taken earlier is used again: closing hides the dialog, and the same object is shown a second
    // time.
    flex->FlexSetAttributeClick();
    set->EditPhoneNumber->setText(QStringLiteral("7"));
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(set, &enter);
    EXPECT_FALSE(set->isVisible());
    // Button 2 is key 2 + 31 = 33, and the digit 7 is k22.
    EXPECT_EQ(Sent(), "k107 k33 " + Keys("7") + " k109 k110");
}

TEST_F(Flex, RendersAtTwoWidthsAndTheProgrammingDialog)
{
    const char* labels[]
        = {"STASPD01", "SPD 02", "STA 205", "STA 206", "CO 01", "CO 02", "DSS 210", "SPD 03"};
    for (int n = 1; n <= 48; ++n) {
        if (n <= 8)
            flex->SetFlexButtonLabel(n, QString::fromLatin1(labels[n - 1]));
        // The remainder runs from 0 to 4, so the states go round 1 to 5: button 1 gets 2, button 4
        // gets 5 and button 5 gets 1. All five pictures show up in the render.
        flex->SetFlexButtonLamp(n, 1 + (n % 5));
    }
    WriteSetting(FlexTagKey(3), QStringLiteral("Reception"));
    WriteSetting(FlexTagKey(4), QStringLiteral("Warehouse"));
    // The descriptions were stored after the labels had been set, so RELOAD is needed to bring
    // them onto the buttons.
    flex->SetFlexButtonLabel(3, QStringLiteral("RELOAD"));
    flex->SetFlexButtonLabel(4, QStringLiteral("RELOAD"));
    flex->show();
    for (const QSize size : {QSize(423, 306), QSize(240, 183)}) {
        flex->resize(size);
        // Lets the resize and the new layout take effect before the picture is taken.
        QApplication::processEvents();
        const QImage img = flex->grab().toImage();
        EXPECT_EQ(img.size(), size);
        phonetest::SaveRenders(img, QStringLiteral("flex_buttons_%1").arg(size.width()));
    }
    // The loop ends at width 240, where two columns fit.
    EXPECT_EQ(flex->ColumnCount(), 2);

    RightClick(2);
    flex->FlexSetAttributeClick();
    ASSERT_TRUE(FormFlexButtonSet);
    FormFlexButtonSet->EditPhoneNumber->setText(QStringLiteral("0315551234"));
    FormFlexButtonSet->EditDescription->setText(QStringLiteral("Head office"));
    QApplication::processEvents();
    const QImage dlg = FormFlexButtonSet->grab().toImage();
    EXPECT_EQ(dlg.size(), QSize(265, 143));
    phonetest::SaveRenders(dlg, QStringLiteral("flex_button_set"));
}

} // namespace
