// The main window's call panel: the call box and its history file, Enter
// and Ctrl+Enter, the call keys and their actions, Space as the speaker
// key, the counters, the list switch, the volume slider's arithmetic and
// drag, the clock and the calendar, the child windows' places, the system
// type, the call controls during a recording by another party, and the
// log-out action the terminal runs.
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScreen>
#include <QSlider>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <memory>

#include "common/TestEnv.h"
#include "core/Services.h"
#include "core/UnitBtnEvent.h"
#include "core/UnitCommonProc.h"
#include "core/UnitDisplayProc.h"
#include "core/UnitEventSession.h"
#include "core/UnitGlobals.h"
#include "core/UnitLanguage.h"
#include "core/UnitLogin.h"
#include "core/UnitRecordNotice.h"
#include "core/UnitRegister.h"
#include "phone/PhoneTestKit.h"
#include "phone/UnitDialbeamMain.h"
#include "phone/UnitF1Keypad.h"
#include "phone/UnitIPPhone.h"
#include "phone/UnitPhoneServices.h"
#include "platform/IniFile.h"
#include "ui/SkinPalette.h"
#include "ui/zwImageBtn.h"
#include "ui/zwToolbarBtn.h"

using phonetest::DoubleClick;
using phonetest::KeyWorker;
using phonetest::RecordingLink;

namespace {

// Path of the call box's history file under gAppFolder. It is built anew on each call, so it
// follows the folder in force when a test asks.
QString HistoryFile()
{
    return gAppFolder + QStringLiteral("/Database/MainCallList");
}

// Reads one key of the OPTION_DATA section straight from the ini file, so a test sees what was
// really stored and not the window's own fields. An absent key comes back as "<missing>", which
// keeps it apart from a key stored with an empty value.
QString Option(const char* key)
{
    return vplat::IniReadString(gAppFolder + "/Database/Option_data.ini", "OPTION_DATA", key, "<missing>");
}

// A main window on its telephone page, its key worker recording.
class CallPanel : public ::testing::Test {
protected:
    // Starts each test from the same globals, because they belong to the whole process and the
    // tests change them. Folders and services come before Open(): the window reads its history and
    // options while it opens, and the terminal's calls reach it through the installed services.
    void SetUp() override
    {
        phonetest::FreshFolders();
        gLastP5System = true;
        gSpeakerOn = false;
        gPbxRecording = false;
        gSystemType = 5;
        InstallPhoneWindowServices();
        Open();
    }
    // Closes the window while the services are still installed, and drops the pointer afterwards.
    // A test may already have called Close() itself; the second run then finds w empty and has no
    // window to close.
    void TearDown() override
    {
        Close();
        gPhoneWindowServices = nullptr;
        gClosing = false;
    }
    // Builds window and worker and brings the window to the telephone page. Tests that need a
    // restart call Close() and then Open(): the files written by the first run are what the second
    // one reads.
    void Open()
    {
        w = std::make_unique<TFormDialbeamMain>();
        worker = std::make_unique<KeyWorker>(link);
        w->show();
        w->ShowAfterLoginLayout();
    }
    // Ends one run of the program. Closing the window writes the history file, so a test that
    // reads that file must come through here first. CloseDone() keeps a window that has already
    // finished closing from being closed a second time.
    void Close()
    {
        if (w && !w->CloseDone())
            w->close();
        // The worker goes before the window, and the two child forms are deleted by hand because
        // they hang on globals and not on w. Deleting a null pointer does nothing, so a test that
        // never opened them is fine here.
        worker.reset();
        w.reset();
        delete FormIPPhone;
        delete FormF1Keypad;
        gClosing = false;
    }
    // Dials what the call box holds.
    std::string Dial(const QString& text)
    {
        // Earlier sends are wiped first, so the returned text belongs to this one dialling. The
        // click queues the work and worker->Run() carries it out on the test's own thread; without
        // Run() the link would still be empty. A number sent whole reads "d123", single keys read
        // "k17 k25", with blanks between them.
        link.Clear();
        w->cxComboBoxCallBox->setEditText(text);
        QTest::mouseClick(w->zwToolbarBtnCall->CaptionChild, Qt::LeftButton);
        worker->Run();
        return link.Text();
    }
    // The entries as the window holds them now, newest first. The file may differ until the window
    // closes.
    QStringList History() const { return w->CallBoxHistory(); }
    QByteArray HistoryFileBytes() const { return vtest::ReadFileBytes(HistoryFile()); }

    // Declared before worker, which is built on it: members are destroyed in reverse order, so the
    // link is still there when the worker goes.
    RecordingLink link;
    std::unique_ptr<TFormDialbeamMain> w;
    std::unique_ptr<KeyWorker> worker;
};

// --- arithmetic ----------------------------------------------------------------

TEST(CallPanelArithmetic, SliderPositionToLevel)
{
    // The page's slider: track 94, tab 25, so W = 69.
    struct Case {
        // kind picks the scale: kind 1 ends at level 10, kind 2 at 15. d is the tab's distance in
        // pixels from the left end of the track, and level is the expected result.
        int kind, d, level;
    } cases[] = {
        {1, 0, 0},  {1, 1, 0},   {1, 2, 1},   {1, 12, 1},  {1, 13, 2},  {1, 18, 2}, {1, 19, 3},
        {1, 56, 8}, {1, 57, 9},  {1, 68, 9},  {1, 69, 10}, {2, 0, 0},   {2, 1, 0},  {2, 8, 1},
        {2, 9, 2},  {2, 60, 13}, {2, 61, 14}, {2, 68, 14}, {2, 69, 15},
    };
    // The cases stand on both sides of the steps. For kind 1, d = 12 still gives 1 and 13 gives 2.
    // The top level needs the very end of the track: 68 gives 9 and 69 gives 10, and likewise 14
    // and 15 for kind 2.
    for (const Case& c : cases)
        EXPECT_EQ(SliderPositionToLevel(c.kind, c.d, 69), c.level) << "kind " << c.kind << " d " << c.d;
}

// The way back, from a level to the tab's place. Levels outside 0 to 10 are pulled to the nearer
// end: -1 gives 0 and 11 gives 69. The two functions are not exact inverses: level 9 stands at 56,
// and the table above reads 56 as level 8.
TEST(CallPanelArithmetic, VolumeSliderOffset)
{
    struct Case {
        int level, offset;
    } cases[] = {{0, 0}, {1, 6}, {5, 31}, {9, 56}, {10, 69}, {-1, 0}, {11, 69}};
    for (const Case& c : cases)
        EXPECT_EQ(VolumeSliderOffset(c.level, 69), c.offset) << c.level;
}

TEST(CallPanelArithmetic, CalendarDaysFillTheGrid)
{
    // A month of 31 days beginning on a Saturday uses all six rows.
    std::array<int, 42> d = CalendarDays(7, 31);
    // The first argument is the weekday of the 1st, counted from Sunday = 1 to Saturday = 7. Day n
    // stands at index first - 1 + n - 1, so with first = 7 the 1st is at 6 and the 31st at 6 + 30
    // = 36. Cells outside the month hold 0.
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(d[i], 0) << i;
    EXPECT_EQ(d[6], 1);
    EXPECT_EQ(d[36], 31);
    EXPECT_EQ(d[37], 0);
    // One day fewer moves the end back by one: the 30th is at 35, and 36 is empty again.
    d = CalendarDays(7, 30);
    EXPECT_EQ(d[35], 30);
    EXPECT_EQ(d[36], 0);
    d = CalendarDays(1, 28); // February beginning on a Sunday: four rows
    EXPECT_EQ(d[0], 1);
    EXPECT_EQ(d[27], 28);
    EXPECT_EQ(d[28], 0);
    d = CalendarDays(0, 31); // no such weekday: nothing
    EXPECT_EQ(d[0], 0);
}

// The text is four digits without a colon, which lets the clock take its digit pictures by
// position. In twelve-hour form both midnight and noon are written 12, so 0:00 gives "1200 AM" and
// 12:00 gives "1200 PM"; hours below ten keep their leading zero.
TEST(CallPanelArithmetic, ClockText)
{
    struct Case {
        QTime time;
        bool twelve;
        const char* text;
    } cases[] = {
        {QTime(9, 5), true, "0905 AM"},   {QTime(9, 5), false, "0905"},   {QTime(21, 30), false, "2130"},
        {QTime(21, 30), true, "0930 PM"}, {QTime(0, 0), true, "1200 AM"}, {QTime(12, 0), true, "1200 PM"},
        {QTime(23, 59), true, "1159 PM"}, {QTime(0, 7), false, "0007"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ClockText(c.time, c.twelve), QString::fromLatin1(c.text)) << c.text;
}

TEST(CallPanelArithmetic, HistoryTextIsCrLfLinesNewestFirst)
{
    // Each entry, the last one too, ends in CR LF, and duplicates are written out as they are. An
    // empty list gives an empty text and not a single blank line.
    EXPECT_EQ(CallBoxHistoryText({"205", "0311234567", "205"}), QByteArray("205\r\n0311234567\r\n205\r\n"));
    EXPECT_EQ(CallBoxHistoryText({}), QByteArray());
    struct Case {
        QByteArray text;
        QStringList entries;
    } cases[] = {
        {"205\r\n0311234567\r\n", {"205", "0311234567"}},
        {"205\r\n\r\n301", {"205", "", "301"}}, // a blank line in the middle is an entry
        {"205\n301\n", {"205", "301"}},
        {"", {}},
        {"\xea\xb0\x80\xeb\x82\x98\r\n", {QString::fromUtf8("\xea\xb0\x80\xeb\x82\x98")}},
    };
    // Reading is more lenient than writing: a bare LF ends a line too, and the last line may lack
    // its end. A final line end closes the last entry and does not open an empty one. The bytes
    // are taken as UTF-8.
    for (const Case& c : cases)
        EXPECT_EQ(ParseCallBoxHistory(c.text), c.entries) << c.text.constData();
}

// --- the call box ----------------------------------------------------------------

TEST_F(CallPanel, DialsTheTrimmedTextAndKeepsItFirst)
{
    // Trimming applies to what is sent and stored, not to the box, so the user's blanks stay in
    // view. Storing the trimmed form is what makes the second dialling an exact duplicate here.
    EXPECT_EQ(Dial("  123  "), "d123");
    EXPECT_EQ(History(), QStringList({"123"}));
    EXPECT_EQ(w->cxComboBoxCallBox->currentText(), "  123  ") << "the box keeps its text";
    EXPECT_EQ(Dial("123"), "d123");
    EXPECT_EQ(History(), QStringList({"123", "123"})) << "duplicates are kept";
    // On an older PBX the number goes key by key.
    gLastP5System = false;
    // Each digit becomes a key code of its own, in dialling order: 2 is k17, 0 is k25 and 5 is
    // k20. The history still gets the number as typed, not the keys.
    EXPECT_EQ(Dial("205"), "k17 k25 k20");
    EXPECT_EQ(History().first(), "205");
}

TEST_F(CallPanel, HistoryKeepsTheTenNewestAndTheCloseWritesThem)
{
    // Eleven numbers, 201 to 211, are one more than the box keeps. The oldest, 201, falls out,
    // leaving 211 down to 202.
    for (int i = 1; i <= 11; ++i)
        Dial(QString::number(200 + i));
    QStringList expected;
    for (int i = 11; i >= 2; --i)
        expected << QString::number(200 + i);
    EXPECT_EQ(History(), expected);
    Close();
    EXPECT_EQ(ParseCallBoxHistory(HistoryFileBytes()), expected);
    EXPECT_TRUE(HistoryFileBytes().startsWith("211\r\n210\r\n"));
    // The next run starts with them.
    Open();
    // The list comes back in the same order, while the edit line starts empty: the newest entry is
    // not put into the box by itself.
    EXPECT_EQ(History(), expected);
    EXPECT_EQ(w->cxComboBoxCallBox->currentText(), "");
}

TEST_F(CallPanel, HistoryFileIsReadAsItStands)
{
    // The window from SetUp has to be closed before the file is written, since its close writes
    // the history and would replace the hand-made lines.
    Close();
    QDir().mkpath(gAppFolder + "/Database");
    // Written by hand with more lines than the box keeps: all are taken.
    QByteArray many;
    for (int i = 0; i < 12; ++i)
        many += QByteArray::number(i) + "\r\n";
    vtest::WriteFileBytes(HistoryFile(), many);
    Open();
    EXPECT_EQ(History().size(), 12);
    // The drop-down shows ten rows at a time, whatever the number of entries, so the two oldest of
    // the twelve are reached by scrolling.
    EXPECT_EQ(w->cxComboBoxCallBox->maxVisibleItems(), 10);
    // Dialling trims to ten again.
    Dial("500");
    // The new number makes thirteen entries, and the trim drops three from the old end in one go,
    // not just one.
    EXPECT_EQ(History().size(), 10);
    EXPECT_EQ(History().first(), "500");
}

TEST_F(CallPanel, HiddenTextIsNeitherDialledNorStored)
{
    // This one text is held back as a whole: neither the link nor the history sees it. A box of
    // blanks ends the same way, because nothing is left of it after trimming.
    EXPECT_EQ(Dial(kRevealFormatText), "");
    EXPECT_TRUE(History().isEmpty());
    EXPECT_EQ(Dial("   "), "");
    EXPECT_TRUE(History().isEmpty());
}

TEST_F(CallPanel, ClearEmptiesTheBoxAndTheHistory)
{
    Dial("301");
    Dial("302");
    QTest::mouseClick(w->zwToolbarBtnClear->CaptionChild, Qt::LeftButton);
    EXPECT_EQ(w->cxComboBoxCallBox->currentText(), "");
    EXPECT_TRUE(History().isEmpty());
    Close();
    // An empty history is still written, as a file of no bytes. If the close skipped the write, a
    // file from an earlier run would bring the cleared numbers back at the next start.
    EXPECT_TRUE(QFile::exists(HistoryFile()));
    EXPECT_EQ(HistoryFileBytes(), QByteArray());
}

TEST_F(CallPanel, EnterDialsOrOpensTheKeypad)
{
    QLineEdit* edit = w->cxComboBoxCallBox->lineEdit();
    // Empty: the keypad opens under its button, which stays pressed.
    QTest::keyClick(edit, Qt::Key_Return);
    worker->Run();
    EXPECT_EQ(link.Text(), "");
    ASSERT_NE(FormF1Keypad, nullptr);
    EXPECT_TRUE(FormF1Keypad->isVisible());
    // Global coordinates are needed because the keypad is a window of its own. Its right edge
    // lines up with the button's right edge, and its top lies one pixel below the button.
    const QPoint pad = w->zwImageBtnPad->mapToGlobal(QPoint(0, 0));
    EXPECT_EQ(FormF1Keypad->x() + FormF1Keypad->width(), pad.x() + w->zwImageBtnPad->width());
    EXPECT_EQ(FormF1Keypad->y(), pad.y() + w->zwImageBtnPad->height() + 1);
    EXPECT_TRUE(w->zwImageBtnPad->StateHeld());
    FormF1Keypad->hide();
    EXPECT_FALSE(w->zwImageBtnPad->StateHeld()) << "the pad's button lets go when the pad goes";
    // With text: it dials.
    QTest::keyClicks(edit, "401");
    // Key_Enter is the key of the number block, Key_Return that of the main block used above. Qt
    // reports them as two keys, and the box has to take both.
    QTest::keyClick(edit, Qt::Key_Enter);
    worker->Run();
    EXPECT_EQ(link.Text(), "d401");
    EXPECT_EQ(History(), QStringList({"401"}));
}

TEST_F(CallPanel, CtrlEnterSearchesOnTheNewestPbxAndNeverDials)
{
    QLineEdit* edit = w->cxComboBoxCallBox->lineEdit();
    edit->setText("Kim");
    gLastP5System = false;
    // With the older PBX the key combination does nothing at all: no search starts, and it does
    // not fall back to dialling as plain Enter would.
    QTest::keyClick(edit, Qt::Key_Return, Qt::ControlModifier);
    worker->Run();
    EXPECT_EQ(link.Text(), "");
    EXPECT_FALSE(w->TimerLdapSearch->isActive());
    gLastP5System = true;
    QTest::keyClick(edit, Qt::Key_Return, Qt::ControlModifier);
    worker->Run();
    EXPECT_EQ(link.Text(), "");
    // The search waits on a timer of 500 ms, so the test looks at the armed timer and does not
    // wait for a search. The text "Kim" stays out of the history because it was not dialled.
    EXPECT_TRUE(w->TimerLdapSearch->isActive());
    EXPECT_EQ(w->TimerLdapSearch->interval(), 500);
    EXPECT_TRUE(History().isEmpty());
}

// --- keys -----------------------------------------------------------------------------

TEST_F(CallPanel, CallKeysSendTheirCodes)
{
    struct Case {
        TzwImageBtn* button;
        const char* sent;
    } cases[] = {
        {w->btnTransfer, "k98"},
        {w->btnConf, "k101"},
        {w->btnHold, "k111"},
        // The speaker key goes at once, not through the queue.
        {w->btnAnswer1, "k110"},
    };
    for (const Case& c : cases) {
        // The link is cleared for each button, so every expected text is that button's alone. The
        // worker runs in the speaker case too, which shows that no second key was waiting in the
        // queue.
        link.Clear();
        QTest::mouseClick(c.button, Qt::LeftButton);
        worker->Run();
        EXPECT_EQ(link.Text(), c.sent) << c.button->objectName().toStdString();
    }
    // A double click presses the key twice.
    link.Clear();
    // Qt reports the second press of a quick pair as a double-click event and not as another
    // press. A button that handled plain presses alone would lose the second k111.
    DoubleClick(w->btnHold);
    worker->Run();
    EXPECT_EQ(link.Text(), "k111 k111");
    // The actions that carry the user's hot keys do the same.
    for (auto [action, sent] : {std::pair{w->Action_transfer, "k98"}, std::pair{w->Action_conference, "k101"},
                                std::pair{w->Action_hold, "k111"}, std::pair{w->Action_speaker, "k110"}}) {
        link.Clear();
        action->trigger();
        worker->Run();
        EXPECT_EQ(link.Text(), sent) << action->objectName().toStdString();
    }
}

TEST_F(CallPanel, SpacePressesTheSpeakerKeyOutsideTheCallBox)
{
    // The edit line has the focus and takes the blank as text, so the key must not also work as
    // the speaker key. The same key sent to the window itself does.
    w->cxComboBoxCallBox->lineEdit()->setFocus();
    QTest::keyClick(w->cxComboBoxCallBox->lineEdit(), Qt::Key_Space);
    worker->Run();
    EXPECT_EQ(link.Text(), "") << "a blank in the box";
    EXPECT_EQ(w->cxComboBoxCallBox->currentText(), " ");
    QTest::keyClick(w.get(), Qt::Key_Space);
    worker->Run();
    EXPECT_EQ(link.Text(), "k110");
    // Not on the log-in page.
    link.Clear();
    // The earlier k110 was cleared, so an empty link means that the window ignored the key on this
    // page.
    w->ShowBeforeLoginLayout();
    QTest::keyClick(w.get(), Qt::Key_Space);
    worker->Run();
    EXPECT_EQ(link.Text(), "");
}

TEST_F(CallPanel, SpeakerOffReturnsTheIdleView)
{
    // Puts the display into its call view first, so that the return to the idle view is a real
    // change. isVisibleTo() asks whether a label would show if the window did, and so does not
    // depend on the state of the window on screen.
    w->ShowLcdIdleView(false);
    EXPECT_FALSE(w->LabelMyNumber->isVisibleTo(w.get()));
    EXPECT_TRUE(w->LabelLCDInfo0->isVisibleTo(w.get()));
    EXPECT_TRUE(w->AnimateCall->Active());
    gSpeakerOn = true;
    QTest::mouseClick(w->btnAnswer1, Qt::LeftButton);
    EXPECT_FALSE(gSpeakerOn);
    EXPECT_TRUE(w->LcdIdleViewShowing());
    EXPECT_TRUE(w->LabelMyNumber->isVisibleTo(w.get()));
    EXPECT_FALSE(w->LabelLCDInfo0->isVisibleTo(w.get()));
    EXPECT_FALSE(w->AnimateCall->Active());
}

// --- counters, lists, slider -------------------------------------------------------

TEST_F(CallPanel, CountersShowTwoDigitsAndTheirTwin)
{
    // on says whether the counter is lit: bold figures, the ink for new items, and the "On" twin
    // in place of the plain button. It follows from count > 0. The last case takes kind 1 from 7
    // back to 0, so the way back to the plain look is covered too.
    struct Case {
        int kind, count;
        const char* text;
        bool on;
    } cases[] = {{1, 7, "07", true}, {2, 12, "12", true}, {3, 0, "00", false}, {1, 0, "00", false}};
    // The arrays are indexed by kind, which runs from 1 to 3; slot 0 is a filler and must not be
    // used.
    QLabel* labels[4] = {nullptr, w->LabelVoiceMailNum, w->LabelSMSNum, w->LabelMissCallNum};
    TzwImageBtn* plain[4] = {nullptr, w->btnVoiceMailNum, w->btnSMSNum, w->btnMissCallNum};
    TzwImageBtn* twin[4] = {nullptr, w->btnVoiceMailNumOn, w->btnSMSNumOn, w->btnMissCallNumOn};
    for (const Case& c : cases) {
        w->ShowMessageCounter(c.kind, c.count);
        EXPECT_EQ(labels[c.kind]->text(), c.text);
        EXPECT_EQ(labels[c.kind]->font().bold(), c.on);
        EXPECT_EQ(labels[c.kind]->palette().color(QPalette::WindowText),
                  c.on ? skin::kCounterNewInk : skin::kCounterNoneInk);
        // Exactly one button of each pair may show. isHidden() tells whether the widget itself was
        // hidden and leaves the parents out of account.
        EXPECT_EQ(twin[c.kind]->isHidden(), !c.on);
        EXPECT_EQ(plain[c.kind]->isHidden(), c.on);
    }
}

// The terminal's counters (the PBX's message-waiting reports) reach the
// window through the phone window's services.
TEST_F(CallPanel, TheTerminalsCountersReachTheWindow)
{
    UpdateMessageCounter(2, 5);
    EXPECT_EQ(w->LabelSMSNum->text(), "05");
    EXPECT_TRUE(w->LabelSMSNum->font().bold());
    EXPECT_FALSE(w->btnSMSNumOn->isHidden());
    UpdateMessageCounter(3, 0);
    EXPECT_EQ(w->LabelMissCallNum->text(), "00");
    EXPECT_TRUE(w->btnMissCallNumOn->isHidden());
    EXPECT_FALSE(w->btnMissCallNum->isHidden());
}

TEST_F(CallPanel, CounterClicksResetByTheSystemType)
{
    // The global and the window are set separately: ShowMessageCounter() draws the figure, while
    // gMissedCallCount is the number behind it. The click has to bring both to zero.
    gMissedCallCount = 4;
    w->ShowMessageCounter(3, 4);
    QTest::mouseClick(w->LabelMissCallNum, Qt::LeftButton);
    EXPECT_EQ(gMissedCallCount, 0);
    EXPECT_EQ(w->LabelMissCallNum->text(), "00");

    // The newest PBX keeps its SMS until they are fetched.
    gSystemType = 5;
    gNewSmsCount = 3;
    w->ShowMessageCounter(2, 3);
    // The lit twin is clicked, as it is the one in view while the count is above zero. With system
    // type 5 neither the number nor the label changes; with type 4 the same click clears both and
    // brings the plain button back.
    QTest::mouseClick(w->btnSMSNumOn, Qt::LeftButton);
    EXPECT_EQ(gNewSmsCount, 3);
    EXPECT_EQ(w->LabelSMSNum->text(), "03");
    gSystemType = 4;
    QTest::mouseClick(w->btnSMSNumOn, Qt::LeftButton);
    EXPECT_EQ(gNewSmsCount, 0);
    EXPECT_EQ(w->LabelSMSNum->text(), "00");
    EXPECT_FALSE(w->btnSMSNum->isHidden());
}

TEST_F(CallPanel, SystemTypeSevenHasNoVoiceMailCounterNorSharing)
{
    // A count of 2 lights the voice mail twin beforehand. Type 7 must hide all three parts of the
    // counter, and going back to type 5 must bring back the lit twin, so the count has to outlast
    // the hiding.
    w->ShowMessageCounter(1, 2);
    gPhoneWindowServices->AdaptToSystemType(7, true);
    EXPECT_TRUE(w->btnVoiceMailNum->isHidden());
    EXPECT_TRUE(w->btnVoiceMailNumOn->isHidden());
    EXPECT_TRUE(w->LabelVoiceMailNum->isHidden());
    EXPECT_FALSE(w->Action_appsharing->isEnabled());
    gPhoneWindowServices->AdaptToSystemType(5, false);
    EXPECT_FALSE(w->btnVoiceMailNumOn->isHidden());
    EXPECT_FALSE(w->LabelVoiceMailNum->isHidden());
    EXPECT_TRUE(w->Action_appsharing->isEnabled());
}

// The two buttons act as a pair: pressing one releases the other. The call list is 108 pixels high
// on its own page and 86 behind the favourites, and switching back must restore the smaller
// height.
TEST_F(CallPanel, ListSwitchHoldsOneButtonAndSizesTheCallList)
{
    // The first showing chose the favourites.
    EXPECT_TRUE(w->zwImageBtnListBook->StateHeld());
    EXPECT_EQ(w->ListViewCallList->height(), 86);
    QTest::mouseClick(w->zwImageBtnListCall, Qt::LeftButton);
    EXPECT_TRUE(w->zwImageBtnListCall->StateHeld());
    EXPECT_FALSE(w->zwImageBtnListBook->StateHeld());
    EXPECT_EQ(w->ListViewCallList->height(), 108);
    QWidget* list = w->PanelCallMainList;
    // childAt() gives the topmost widget at that point. For a tree widget that is its viewport and
    // not the widget itself, hence the comparison.
    EXPECT_EQ(list->childAt(60, 120), w->ListViewCallList->viewport()) << "the call list in front";
    QTest::mouseClick(w->zwImageBtnListBook, Qt::LeftButton);
    EXPECT_EQ(w->ListViewCallList->height(), 86);
    EXPECT_TRUE(w->zwImageBtnListBook->StateHeld());
}

TEST_F(CallPanel, DraggingTheTabSetsTheLevel)
{
    QLabel* tab = w->ImageSpkTab;
    QLabel* track = w->ImageVolume_bgSpk;
    // Plays one drag as press, move and release, sent straight to the tab. dx is measured from the
    // grab point, so each drag goes on from where the last one left the tab. In the move event the
    // button is NoButton and the held one stands in the buttons argument, as Qt delivers it.
    auto drag = [&](int dx) {
        const QPoint start(10, 5);
        QMouseEvent press(QEvent::MouseButtonPress, start, tab->mapToGlobal(start), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(tab, &press);
        EXPECT_TRUE(w->VolumeDragging);
        const QPoint to = start + QPoint(dx, 0);
        QMouseEvent move(QEvent::MouseMove, to, tab->mapToGlobal(to), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(tab, &move);
        const QPoint here = tab->mapFromGlobal(tab->mapToGlobal(to));
        QMouseEvent release(QEvent::MouseButtonRelease, here, tab->mapToGlobal(here), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(tab, &release);
        EXPECT_FALSE(w->VolumeDragging);
    };
    drag(500);
    // The tab stops at the end of the track however far the mouse goes. Its way is 94 - 25 = 69
    // pixels, which is level 10.
    EXPECT_EQ(tab->x(), track->x() + track->width() - tab->width());
    EXPECT_EQ(w->TrackBarSpk->value(), 10);
    drag(-500);
    EXPECT_EQ(tab->x(), track->x());
    EXPECT_EQ(w->TrackBarSpk->value(), 0);
    drag(1);
    // The tab follows the mouse pixel by pixel and does not snap to a level: it stands at 1, where
    // the level is still 0.
    EXPECT_EQ(tab->x(), track->x() + 1);
    EXPECT_EQ(w->TrackBarSpk->value(), 0) << "one pixel is no step";
    // The level moves the tab (a level from the PBX or the media engine).
    w->ApplyRemoteVolume(1, 5);
    EXPECT_EQ(w->TrackBarSpk->value(), 5);
    EXPECT_EQ(tab->x(), track->x() + 31);
    // A level from outside is dropped when it is out of range, unlike in VolumeSliderOffset(),
    // which would pull 11 to the end of the track. The slider keeps 5.
    w->ApplyRemoteVolume(1, 11);
    EXPECT_EQ(w->TrackBarSpk->value(), 5) << "out of range: ignored";
    // While the flag is set the tab belongs to the user's hand, and a level that comes in
    // meanwhile must not pull it away. So it stays at 31 although level 10 would put it at 69.
    w->VolumeDragging = true;
    w->SetVolumeSlider(10);
    EXPECT_EQ(tab->x(), track->x() + 31) << "not while the user drags";
    w->VolumeDragging = false;
}

TEST_F(CallPanel, RecordingOfAnotherPartyLocksTheControls)
{
    // The lock has two forms: the record label and the volume tab are disabled, while the hold
    // button still takes the click and answers with the notice instead of sending k111. The end of
    // the recording must undo both and take the notice away.
    SetPbxRecording(true, false);
    EXPECT_FALSE(w->cxLabelRecord->isEnabled());
    EXPECT_FALSE(w->ImageSpkTab->isEnabled());
    link.Clear();
    QTest::mouseClick(w->btnHold, Qt::LeftButton);
    worker->Run();
    EXPECT_EQ(link.Text(), "") << "refused with the notice";
    EXPECT_TRUE(RecordNoticeShown());
    SetPbxRecording(false, false);
    EXPECT_TRUE(w->cxLabelRecord->isEnabled());
    EXPECT_TRUE(w->ImageSpkTab->isEnabled());
    EXPECT_FALSE(RecordNoticeShown());
}

// --- clock and calendar -----------------------------------------------------------

TEST_F(CallPanel, ClockPaintsOnlyDigitsThatChange)
{
    gUse12HourClock = false;
    // The slot is called directly, so the test need not wait a second for the timer. Each digit
    // picture keeps the digit it shows in its Tag property: index 0 of the clock text is the first
    // hour digit, index 3 the last minute digit.
    w->TempTimerTimer();
    const QString now = ClockText(QTime::currentTime(), false);
    EXPECT_EQ(w->ImageClockHour1->property("Tag").toInt(), now.at(0).digitValue());
    EXPECT_EQ(w->ImageClockMin2->property("Tag").toInt(), now.at(3).digitValue());
    EXPECT_TRUE(w->ImageAMPM->isHidden());
    // A freshly loaded pixmap gets a new cache key even when the picture is the same, so an equal
    // key shows that the digit was left alone.
    const qint64 key = w->ImageClockHour1->pixmap().cacheKey();
    w->TempTimerTimer();
    EXPECT_EQ(w->ImageClockHour1->pixmap().cacheKey(), key) << "an unchanged digit is not loaded again";
    gUse12HourClock = true;
    w->TempTimerTimer();
    EXPECT_FALSE(w->ImageAMPM->isHidden());
    // Tag 1 stands for the morning picture and 2 for the afternoon one.
    EXPECT_EQ(w->ImageAMPM->property("Tag").toInt(), QTime::currentTime().hour() < 12 ? 1 : 2);
    gUse12HourClock = false;
    EXPECT_TRUE(w->TempTimer->isActive());
    EXPECT_EQ(w->TempTimer->interval(), 1000);
}

TEST_F(CallPanel, ClockOrCalendarFollowsTheOption)
{
    // SetUp gave the test fresh folders, so the value found here was written by the window as it
    // opened.
    EXPECT_EQ(Option("TIME_CAL"), "TIME") << "missing: written as the clock";
    EXPECT_EQ(w->cxPageControlCalTime->currentWidget(), w->cxTabSheetTime);
    QTest::mouseClick(w->ImageBtnCal, Qt::LeftButton);
    EXPECT_EQ(Option("TIME_CAL"), "CAL");
    EXPECT_FALSE(w->ClockShown);
    EXPECT_EQ(w->cxPageControlCalTime->currentWidget(), w->cxTabSheetCal);
    // The restart shows that the choice is taken from the file and not from the old window's
    // state.
    Close();
    Open();
    EXPECT_EQ(w->cxPageControlCalTime->currentWidget(), w->cxTabSheetCal);
    QTest::mouseClick(w->ImageBtnClock, Qt::LeftButton);
    EXPECT_EQ(Option("TIME_CAL"), "TIME");
    EXPECT_EQ(w->cxPageControlCalTime->currentWidget(), w->cxTabSheetTime);
}

TEST_F(CallPanel, CalendarCellsOfThisMonth)
{
    const QDate today = QDate::currentDate();
    EXPECT_EQ(gTodayYear, today.year());
    EXPECT_EQ(gTodayMonth, today.month());
    EXPECT_EQ(gTodayDay, today.day());
    ASSERT_EQ(w->CalendarCells.size(), 42);
    // Qt counts Monday as 1 and Sunday as 7; the remainder and the + 1 turn this into Sunday = 1
    // to Saturday = 7, the count CalendarDays() uses. For a month beginning on a Wednesday, 3 % 7
    // + 1 = 4, so the 1st is in cell 4.
    const int first = QDate(today.year(), today.month(), 1).dayOfWeek() % 7 + 1;
    for (int i = 1; i <= 42; ++i) {
        TCalLabel* cell = w->CalendarCells[i - 1];
        EXPECT_EQ(cell->DayIndex, i);
        // Seven columns of 17 pixels and six rows of 12, starting at (3, 1). Cell 9 is in the
        // second column of the second row: x = 3 + 17 = 20, y = 1 + 12 = 13.
        EXPECT_EQ(cell->geometry(), QRect(3 + (i - 1) % 7 * 17, 1 + (i - 1) / 7 * 12, 17, 12)) << i;
        const int day = i - first + 1;
        const bool inMonth = day >= 1 && day <= today.daysInMonth();
        EXPECT_EQ(cell->text(), inMonth ? QString::number(day) : QString()) << i;
        EXPECT_EQ(cell->property("Tag").toInt(), inMonth ? day : 0) << i;
        // The order of the checks is the order of precedence: the column's colour replaces the
        // plain one, and today's replaces both, so a Sunday that is today has today's ink. Empty
        // cells have their column's ink as well.
        QColor ink = skin::kCalendarDayInk;
        if ((i - 1) % 7 == 0)
            ink = skin::kCalendarSundayInk;
        if ((i - 1) % 7 == 6)
            ink = skin::kCalendarSaturdayInk;
        if (inMonth && day == today.day()) {
            ink = skin::kCalendarTodayInk;
            EXPECT_TRUE(cell->autoFillBackground());
            EXPECT_EQ(cell->palette().color(QPalette::Window), skin::kCalendarTodayBack);
        }
        EXPECT_EQ(cell->palette().color(QPalette::WindowText), ink) << i;
    }
    EXPECT_EQ(w->LabelDateDisplay->text(), QLocale::system().toString(today, QLocale::ShortFormat));
    EXPECT_TRUE(w->TimerReadSchedule->isActive());
    EXPECT_EQ(w->TimerReadSchedule->interval(), 5000);
    // A date change is seen at the next check: here the stored day is made
    // yesterday's, and the calendar is built anew.
    gTodayDay = 0;
    w->TimerReadScheduleTimer();
    EXPECT_EQ(gTodayDay, today.day());
    EXPECT_EQ(w->CalendarCells.size(), 42);
    EXPECT_TRUE(w->TimerReadSchedule->isActive());
}

// --- windows and the terminal's calls ----------------------------------------------

TEST_F(CallPanel, OnScreenPhoneOpensBesideTheMainWindowOrWhereItWas)
{
    QRect screen = QGuiApplication::primaryScreen()->geometry();
    // A known place for the main window, so that the phone's expected position, its left edge on
    // the window's right edge, can be worked out from it.
    w->move(screen.topLeft() + QPoint(40, 50));
    QTest::mouseClick(w->ToolbarIPPhone, Qt::LeftButton);
    ASSERT_NE(FormIPPhone, nullptr);
    EXPECT_TRUE(FormIPPhone->isVisible());
    EXPECT_EQ(FormIPPhone->pos(), QPoint(w->x() + w->width(), w->y()));
    EXPECT_EQ(FormIPPhone->LabelTitle->text(), GetText("menu_view_ip_phone"));
    FormIPPhone->hide();
    // A remembered place near the screen's right edge is forgotten.
    w->IpPhoneLayout.RememberedLeft = screen.width() - 40;
    w->IpPhoneLayout.RememberedTop = 100;
    w->ToolbarClick(7);
    EXPECT_EQ(FormIPPhone->pos(), QPoint(w->x() + w->width(), w->y()));
    FormIPPhone->hide();
    w->IpPhoneLayout.RememberedLeft = 300;
    w->IpPhoneLayout.RememberedTop = 200;
    w->ToolbarClick(7);
    EXPECT_EQ(FormIPPhone->pos(), QPoint(300, 200));
    // Tags without a window do nothing.
    FormIPPhone->hide();
    w->ToolbarClick(4);
    EXPECT_FALSE(FormIPPhone->isVisible());
}

TEST_F(CallPanel, ForcedLogOutRunsTheWindowsLogOutAction)
{
    w->ToolbarClick(7);
    ASSERT_TRUE(FormIPPhone->isVisible());
    // The phone's position is noted some time after it is shown. Logging out before that would
    // leave the stored layout without the place that IPPHONE_X is checked against below.
    ASSERT_TRUE(vtest::WaitUntil([this] { return w->IpPhoneLayout.PositionNoted; }));
    TimerForceLogOutDelayTimer();
    EXPECT_TRUE(w->LoginPageShowing());
    EXPECT_EQ(w->size(), QSize(423, 200));
    EXPECT_FALSE(FormIPPhone->isVisible()) << "the children close";
    // The log-out hides the phone and still stores it as visible, so the layout has to be taken
    // before the children close. In the other order the phone would be remembered as closed.
    EXPECT_EQ(Option("IPPHONE_VISIBLE"), "TRUE") << "the layout as the user left it";
    EXPECT_EQ(Option("IPPHONE_X"), QString::number(FormIPPhone->x()));
    EXPECT_EQ(w->LabelMyNumber->text(), GetText("lcd_offline"));
    EXPECT_TRUE(w->LcdIdleViewShowing());
    // The refused log-in too.
    w->ShowAfterLoginLayout();
    // A refused log-in leads to the same page. The telephone page is put back first, as otherwise
    // the log-in page would still be showing from the step before.
    ShowLoginResult(false, QStringLiteral("3"), 3);
    EXPECT_TRUE(w->LoginPageShowing());
}

TEST_F(CallPanel, LanguageSwitchRecaptionsTheStationAndLogOut)
{
    // The language file has to be in place before the window opens and takes its captions, so the
    // window from SetUp is closed first. Each line of the file holds a key, then its E and L
    // texts.
    Close();
    QFile f(gAppFolder + "/Language.txt");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("#:\"lcd_station\" E:\"Station\" L:\"Posten\"\n#:\"logout\" E:\"Log Out\" L:\"Abmelden\"\n"
            "#:\"lcd_offline\" E:\"Offline\" L:\"Getrennt\"\n");
    f.close();
    Open();
    gMyNumber = QStringLiteral("200");
    ShowStationLabel(QString(), false);
    EXPECT_EQ(w->LabelMyNumber->text(), "Station 200");
    EXPECT_EQ(w->cxLabelLogOut->text(), "Log Out");
    // Language 1 takes the E texts and 2 the L texts. The station label is put together anew from
    // the caption and gMyNumber, so the number outlives the switch; with an empty number it reads
    // "---".
    SwitchLanguage(2);
    EXPECT_EQ(w->LabelMyNumber->text(), "Posten 200");
    EXPECT_EQ(w->cxLabelLogOut->text(), "Abmelden");
    gMyNumber.clear();
    SwitchLanguage(1);
    EXPECT_EQ(w->LabelMyNumber->text(), "Station ---");
    SwitchLanguage(1);
    gMyNumber.clear();
}

// Closing with the speaker on has to leave gSpeakerOn false. The test sets the flag by itself,
// without a real call, and reads it after the window has gone.
TEST_F(CallPanel, CloseSendsTheSpeakerKeyFirstWhileACallIsUp)
{
    gSpeakerOn = true;
    Close();
    EXPECT_FALSE(gSpeakerOn);
}

} // namespace
