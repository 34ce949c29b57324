// The call bar, the desktop dialer and the favourite editor: the bar's list
// over the favourites and a phonebook table, what it dials, its LCD part;
// the places both keep (and what they do with values that are not
// numbers), the dialer's stay-on-top value, its opacity under the cursor,
// its rows dialled and transferred; the editor adding and changing
// favourites in the file; renders of each.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTimer>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <memory>

#include "common/TestEnv.h"
#include "core/Services.h"
#include "core/Udebug.h"
#include "core/UnitBtnEvent.h"
#include "core/UnitCommonProc.h"
#include "core/UnitDisplayProc.h"
#include "core/UnitGlobals.h"
#include "core/UnitLanguage.h"
#include "phone/PhoneTestKit.h"
#include "phone/UnitCallAssistance.h"
#include "phone/UnitDesktopShortCut.h"
#include "phone/UnitDialbeamMain.h"
#include "phone/UnitFavoritesFile.h"
#include "phone/UnitLCDShortCutFriend.h"
#include "phone/UnitPhoneDisplay.h"
#include "platform/Dataset.h"
#include "platform/IniFile.h"
#include "ui/zwImageBtn.h"

using phonetest::KeyWorker;
using phonetest::RecordingLink;

namespace {

// A phonebook table of the columns the bar reads, behind the contacts
// services; the number confirmation answers with a set number.
class Contacts : public ContactsServices {
public:
    Contacts()
    {
        using namespace vplat;
        book.CreateInMemory({StringField("NAME", 50), StringField("MAIN_NUM", 50),
                             StringField("OFFICE_TEL1", 50), StringField("OFFICE_TEL2", 50),
                             StringField("HOME_TEL", 50), StringField("CELLUAR", 50)});
    }
    // Fills the columns in the order of names. A shorter list leaves the later columns unset:
    // {"Bob", "", "0315551111"} sets the first three. More than six values would run past names.
    void Add(const QStringList& values)
    {
        static const char* names[]
            = {"NAME", "MAIN_NUM", "OFFICE_TEL1", "OFFICE_TEL2", "HOME_TEL", "CELLUAR"};
        vplat::Record r = book.NewRecord();
        for (int i = 0; i < values.size(); ++i)
            r.SetAsString(QString::fromLatin1(names[i]), values[i]);
        book.Append(r);
    }
    const vplat::Dataset* PhoneBookDataset() override { return &book; }
    bool ConfirmNumber(const QString& number, const QPoint& at, QString& confirmed) override
    {
        // The question and its place are kept before the answer is looked at, so a test can check
        // them after a refusal too. An empty answer plays the cancelled confirmation and leaves
        // confirmed as it was.
        asked = number;
        askedAt = at;
        if (answer.isEmpty())
            return false;
        confirmed = answer;
        return true;
    }
    vplat::Dataset book;
    QString answer;
    QString asked;
    QPoint askedAt;
};

// Reads the stored option past the windows, so a test sees what was really written. The first
// argument of AccessIniValue chooses reading (true) or, in SetOpt, writing (false).
QString Opt(const char* key)
{
    return AccessIniValue(true, QString::fromLatin1(key), QString(), QStringLiteral("OPTION_DATA"));
}

void SetOpt(const char* key, const QString& value)
{
    AccessIniValue(false, QString::fromLatin1(key), value, QStringLiteral("OPTION_DATA"));
}

// Each test gets fresh folders, a shown main window and a key worker that ends in link. The tests
// open the other windows themselves, and TearDown finds those through the program's global
// pointers.
class Assist : public ::testing::Test {
protected:
    static void SetUpTestSuite() { LoadLanguageFileFrom(vtest::SourceDir() + "/resources/Language.txt"); }
    void SetUp() override
    {
        // Comes first, so that nothing built below can see files or settings that an earlier test
        // wrote.
        phonetest::FreshFolders();
        gContactsServices = &contacts;
        main = std::make_unique<TFormDialbeamMain>();
        // From here on this worker stands in for the program's own, so keys end in link and move
        // only when Sent runs the clock.
        worker = std::make_unique<KeyWorker>(link);
        main->show();
        main->ShowAfterLoginLayout();
        // The tests use the list without a check. A failed ASSERT here skips the test's body,
        // while TearDown still runs.
        ASSERT_TRUE(main->ListViewFriend);
    }
    void TearDown() override
    {
        // The windows go while the main window, the key worker and the contacts services still
        // stand. A test may have deleted the bar itself, so this relies on a destroyed window
        // clearing its global pointer; deleting null does nothing.
        delete FormCallAssistance;
        delete FormDesktopShortCut;
        delete FormLCDShortCutFriend;
        main->close();
        worker.reset();
        main.reset();
        // contacts is a member and dies with the fixture, so the global must not keep pointing to
        // it.
        gContactsServices = nullptr;
        gClosing = false;
    }
    // Lets the worker send everything, then takes the record and empties it. Each call therefore
    // returns only what was sent since the call before, and "" if that was nothing.
    std::string Sent()
    {
        worker->Run();
        const std::string s = link.Text();
        link.Clear();
        return s;
    }
    void Favourites(const std::vector<std::pair<QString, QString>>& list)
    {
        main->ListViewFriend->clear();
        for (const auto& [name, number] : list)
            main->AddOrUpdateFavorite(name, number, true);
    }
    // Uses FormCallAssistance without a check, so ShowCallAssistance must have run before.
    QStringList BarItems()
    {
        QStringList items;
        for (int i = 0; i < FormCallAssistance->cxComboBoxList->count(); ++i)
            items << FormCallAssistance->cxComboBoxList->itemText(i);
        return items;
    }
    // What a whole number dialled goes out as (key by key or one message,
    // as the dialling options say).
    void ExpectDialled(const char* number)
    {
        // The window's keys are taken first, then the number is sent directly and the two records
        // are compared, so the check holds for either form of dialling. Call it straight after the
        // action, since keys left from earlier steps would be counted with the window's.
        const std::string sent = Sent();
        SendKeyEvent(kBtnModeDialString, 0, QString::fromLatin1(number), 1, kBtnKindPlain);
        EXPECT_EQ(sent, Sent()) << number;
        // Two empty records would be equal as well, so equality alone does not prove that anything
        // was dialled.
        EXPECT_FALSE(sent.empty());
    }
    static void Key(QWidget* w, int key)
    {
        // sendEvent delivers straight to the widget, whether or not it has the focus, and returns
        // once the key is handled; the effect can be checked on the next line.
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(w, &press);
    }

    // contacts and link stand before the windows and the worker that refer to them, because
    // members are destroyed in reverse order.
    Contacts contacts;
    RecordingLink link;
    std::unique_ptr<TFormDialbeamMain> main;
    std::unique_ptr<KeyWorker> worker;
};

// --- the call bar -----------------------------------------------------------

TEST_F(Assist, TheBarListsFavouritesAndEachContactNumberOnceSorted)
{
    // Seven items are expected from these entries. The favourites give two, as those lacking a
    // name or a number drop out. Carol gives three, her repeated 0315550001 counting once and her
    // empty field not at all; Bob and Dave give one each.
    Favourites({{"Zoe", "301"}, {"", "302"}, {"Nameless number", ""}, {"Adam", "300"}});
    contacts.Add({"Carol", "0315550001", "0315550001", "0315550002", "", "01055500"});
    contacts.Add({"", "0315559999"});                    // no name: not listed
    contacts.Add({"Bob", "", "0315551111"});             // no main number
    contacts.Add({"Dave", "205", "", "", "205", "205"}); // all the same: once
    ShowCallAssistance();
    ASSERT_TRUE(FormCallAssistance);
    EXPECT_TRUE(FormCallAssistance->ListLoaded);
    const QString sep = QStringLiteral("   :   ");
    // The items are in text order, not column order: Carol's 01055500 comes from the last column
    // but sorts before her 031 numbers.
    EXPECT_EQ(BarItems(),
              (QStringList{"Adam" + sep + "300", "Bob" + sep + "0315551111", "Carol" + sep + "01055500",
                           "Carol" + sep + "0315550001", "Carol" + sep + "0315550002", "Dave" + sep + "205",
                           "Zoe" + sep + "301"}));

    // Loaded once; again only on request.
    contacts.Add({"Eve", "777"});
    FormCallAssistance->close();
    ShowCallAssistance();
    // Eve was added after the list was loaded, so closing and reopening still shows seven. Only
    // the reload reads the table again and makes it eight.
    EXPECT_EQ(BarItems().size(), 7);
    FormCallAssistance->MenuReloadPhonebook->trigger();
    EXPECT_EQ(BarItems().size(), 8);
}

TEST_F(Assist, TheBarDialsThePickedNumberOrWhatWasTypedAndPressesTheSpeaker)
{
    Favourites({{"Adam", "300"}});
    contacts.Add({"Carol", "0315550001"});
    ShowCallAssistance();
    QComboBox* box = FormCallAssistance->cxComboBoxList;
    // In the sorted list Adam is item 0 and Carol item 1. Only the number behind the separator may
    // be dialled, not the item's whole text.
    box->setCurrentIndex(1);
    FormCallAssistance->btnMakeCallClick();
    ExpectDialled("0315550001");
    // Typed over the item: dialled as typed; Enter in the box calls too.
    box->setEditText(QStringLiteral("4567"));
    // The key goes to the line edit inside the combo box, which is where a user's typing arrives.
    // The text has no separator, so all of it is the number.
    Key(box->lineEdit(), Qt::Key_Return);
    ExpectDialled("4567");
    FormCallAssistance->btnSpkClick();
    EXPECT_EQ(Sent(), "k110");

    FormCallAssistance->ShowSpeakerLamp(true);
    // isHidden asks for the button's own state; isVisible would also depend on the windows around
    // it being shown. Of the two buttons exactly one may be unhidden at a time.
    EXPECT_FALSE(FormCallAssistance->btnSpkOn->isHidden());
    EXPECT_TRUE(FormCallAssistance->btnSpkOff->isHidden());
    FormCallAssistance->ShowSpeakerLamp(false);
    EXPECT_TRUE(FormCallAssistance->btnSpkOn->isHidden());
    EXPECT_FALSE(FormCallAssistance->btnSpkOff->isHidden());
}

TEST_F(Assist, TheBarsLcdPartAndItsPlace)
{
    // Neither value is a number as a whole, so both coordinates become 0; "12px" does not count as
    // 12.
    SetOpt("CallAssistance1_x", QStringLiteral("left"));
    SetOpt("CallAssistance1_y", QStringLiteral("12px"));
    gLcdLine1 = QStringLiteral("STA 205");
    gLcdLine2 = QStringLiteral("12:30");
    ShowCallAssistance();
    TFormCallAssistance* bar = FormCallAssistance;
    EXPECT_EQ(bar->pos(), QPoint(0, 0));
    EXPECT_TRUE(bar->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(bar->ImageLCDBk->isHidden());
    // Taken while the LCD part is hidden, as the measure for the taller bar and for its return to
    // this height below.
    const int barHeight = bar->height();
    // Nothing has painted the lines yet, so the bar must have fetched this one from gLcdLine1 by
    // itself, and filled the label although the LCD part is hidden.
    EXPECT_EQ(bar->LabelAssLCD1->text(), "STA 205");

    bar->MenuDisplayLCD->trigger();
    EXPECT_FALSE(bar->ImageLCDBk->isHidden());
    EXPECT_GT(bar->height(), barHeight);
    // The terminal's LCD lines reach the bar while it is shown.
    PaintLcdLines(QStringLiteral("CALLING 300"), QStringLiteral("00:05"));
    EXPECT_EQ(bar->LabelAssLCD1->text(), "CALLING 300");
    EXPECT_EQ(bar->LabelAssLCD2->text(), "00:05");

    bar->move(40, 60);
    bar->close();
    EXPECT_EQ(Opt("CallAssistance1_x"), "40");
    EXPECT_EQ(Opt("CallAssistance1_y"), "60");
    EXPECT_EQ(Opt("CallAssistance1_lcd"), "OK");
    ShowCallAssistance();
    // The close did not destroy the bar, so the same pointer still serves after it is opened
    // again.
    EXPECT_EQ(bar->pos(), QPoint(40, 60));
    EXPECT_TRUE(bar->MenuDisplayLCD->isChecked());
    bar->MenuDisplayLCD->trigger();
    EXPECT_TRUE(bar->ImageLCDBk->isHidden());
    EXPECT_EQ(bar->height(), barHeight);
    // The bar is deleted while open, with no close before it. The LCD part was switched off after
    // the last close had stored "OK", so the value must now be empty.
    delete bar;
    EXPECT_TRUE(Opt("CallAssistance1_lcd").isEmpty()) << "written at destruction too";
    // These are globals of the program, and a later test's windows would show the lines left in
    // them.
    gLcdLine1.clear();
    gLcdLine2.clear();
}

// --- the desktop dialer --------------------------------------------------------

TEST_F(Assist, TheDialersPlaceAndStayOnTopValue)
{
    // Each row holds three stored values and what must come of them. In the first two rows neither
    // coordinate is usable, which gives 700, 500; "1e3" is not read as 1000. An empty value and
    // the exact "TOP" mean on top, while "top" and "yes" do not.
    const struct {
        const char* x;
        const char* y;
        const char* top;
        QPoint at;
        bool onTop;
        const char* written;
    } cases[] = {
        {"", "", "", {700, 500}, true, "TOP"},           {"x", "1e3", "TOP", {700, 500}, true, "TOP"},
        {"20", "30", "NOTOP", {20, 30}, false, "NOTOP"}, {"21", "31", "top", {21, 31}, false, "NOTOP"},
        {"22", "32", "yes", {22, 32}, false, "NOTOP"},
    };
    // One dialer serves all the rows, so they also show that the options are read at each show and
    // not just at creation.
    TFormDesktopShortCut* dialer = CreateFormDesktopShortCut();
    for (const auto& c : cases) {
        SetOpt("CallAssistance2_x", QString::fromLatin1(c.x));
        SetOpt("CallAssistance2_y", QString::fromLatin1(c.y));
        SetOpt("CallAssistance2_top", QString::fromLatin1(c.top));
        dialer->show();
        EXPECT_EQ(dialer->pos(), c.at) << c.x << "," << c.y;
        EXPECT_EQ(dialer->windowFlags().testFlag(Qt::WindowStaysOnTopHint), c.onTop) << c.top;
        EXPECT_EQ(dialer->menu_stay_on_top->isChecked(), c.onTop) << c.top;
        // Checked before the close: showing the dialer is enough to replace an odd value such as
        // "yes" with "NOTOP".
        EXPECT_EQ(Opt("CallAssistance2_top"), c.written) << c.top;
        EXPECT_TRUE(dialer->TimerVisibleCheck->isActive());
        dialer->close();
        EXPECT_FALSE(dialer->TimerVisibleCheck->isActive());
    }
    // The menu's switch, written at the close with the place.
    dialer->show();
    // The last row left "NOTOP" stored, so this trigger switches staying on top on.
    dialer->menu_stay_on_top->trigger();
    EXPECT_TRUE(dialer->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    dialer->move(50, 70);
    dialer->close();
    EXPECT_EQ(Opt("CallAssistance2_top"), "TOP");
    EXPECT_EQ(Opt("CallAssistance2_x"), "50");
    EXPECT_EQ(Opt("CallAssistance2_y"), "70");
}

TEST_F(Assist, TheDialerIsOpaqueOnlyUnderTheCursor)
{
    TFormDesktopShortCut* dialer = CreateFormDesktopShortCut();
    SetOpt("CallAssistance2_x", QStringLiteral("100"));
    SetOpt("CallAssistance2_y", QStringLiteral("100"));
    dialer->show();
    QCursor::setPos(dialer->mapToGlobal(QPoint(20, 20)));
    // The timer's handler is called directly, so the test need not wait for the timer to fire.
    dialer->TimerVisibleCheckTimer();
    EXPECT_TRUE(dialer->IsCursorOverWindow());
    EXPECT_DOUBLE_EQ(dialer->windowOpacity(), 1.0);
    // The columns inside the window run from 0 to width - 1, so width + 5 lies just right of it,
    // at a height that is still within it.
    QCursor::setPos(dialer->mapToGlobal(QPoint(dialer->width() + 5, 20)));
    dialer->TimerVisibleCheckTimer();
    EXPECT_FALSE(dialer->IsCursorOverWindow());
    // Qt keeps the opacity in steps of 1/255, so a fraction comes back slightly rounded; 1.0 comes
    // back exactly.
    EXPECT_NEAR(dialer->windowOpacity(), kDialerTranslucent, 0.01);
    EXPECT_TRUE(dialer->TimerVisibleCheck->isActive()) << "looks again";
}

TEST_F(Assist, TheDialersRowsDialTransferAndTheBoxDialsOnEnter)
{
    Favourites({{"Adam", "300"}, {"", "301"}, {"Zoe", "4567"}});
    TFormDesktopShortCut* dialer = CreateFormDesktopShortCut();
    dialer->show();
    QTreeWidget* list = dialer->ListViewDesktopList;
    // The favourite without a name gets no row, which leaves Adam in row 0 and Zoe in row 1.
    ASSERT_EQ(list->topLevelItemCount(), 2);
    EXPECT_EQ(list->topLevelItem(1)->text(0), "Zoe");

    // Nothing selected: the menu's call does nothing, Enter sends an empty text.
    dialer->menu_make_callClick();
    EXPECT_EQ(Sent(), "");
    list->topLevelItem(1)->setSelected(true);
    EXPECT_EQ(dialer->EditInput->text(), "4567") << "a selected row's number goes into the box";
    dialer->menu_make_call->trigger();
    ExpectDialled("4567");
    dialer->menu_transfer_screen->trigger();
    // ExpectDialled compares with a plain dial, so the transfer needs its own comparison, with the
    // mode and kind for a screened transfer. The window's record is taken before the same keys are
    // sent directly, which keeps the two apart.
    const std::string screened = Sent();
    SendKeyEvent(kBtnModeDialKeys, 0, QStringLiteral("4567"), 1, kBtnKindTransferScreened);
    EXPECT_EQ(screened, Sent());
    dialer->menu_speaker_button->trigger();
    EXPECT_EQ(Sent(), "k110");
    // Enter in the list dials the selected row. Enter in the box, further down, dials the box's
    // text and then empties it.
    Key(list, Qt::Key_Return);
    ExpectDialled("4567");

    dialer->EditInput->setText(QStringLiteral("0315551234"));
    Key(dialer->EditInput, Qt::Key_Return);
    ExpectDialled("0315551234");
    EXPECT_TRUE(dialer->EditInput->text().isEmpty());

    // A change of the favourites list reaches the shown dialer.
    main->AddOrUpdateFavorite(QStringLiteral("Bob"), QStringLiteral("302"), true);
    // Bob makes three rows without the dialer being closed and shown again.
    EXPECT_EQ(list->topLevelItemCount(), 3);
}

// --- the favourite editor ---------------------------------------------------

TEST_F(Assist, TheEditorAddsAndChangesFavouritesInTheFile)
{
    // The editor has to exist before the button is clicked, which shows this same window.
    TFormLCDShortCutFriend* editor = CreateFormLCDShortCutFriend();
    main->btnFavoriteAddClick();
    EXPECT_TRUE(editor->isVisible());
    // The unchecked box means a new favourite will be added; checked, OK changes the selected one.
    EXPECT_FALSE(editor->chkUpdate->isChecked());
    EXPECT_TRUE(editor->EditName->text().isEmpty());
    editor->EditName->setText(QStringLiteral("Adam"));
    editor->EditPhoneNumber->setText(QStringLiteral("300"));
    EXPECT_TRUE(editor->btnOKClick());
    EXPECT_FALSE(editor->isVisible());
    const QString file = AppFile(QStringLiteral("\\Database\\LcdShort.qfv"));
    // Read back from the file and not from the list on the screen, so the check covers what would
    // still be there after a restart.
    std::vector<TFavourite> stored = ReadFavoritesFile(file);
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].Name, "Adam");
    EXPECT_EQ(stored[0].Number, "300");

    // Selecting the row readies the editor to change it.
    main->ListViewFriend->topLevelItem(0)->setSelected(true);
    // The selection alone fills the editor, before it is shown. The button that opened an empty
    // editor above now keeps this state, because a row is selected.
    EXPECT_TRUE(editor->chkUpdate->isChecked());
    EXPECT_EQ(editor->EditName->text(), "Adam");
    main->btnFavoriteAddClick();
    EXPECT_TRUE(editor->chkUpdate->isChecked());
    editor->EditPhoneNumber->setText(QStringLiteral("3000"));
    Key(editor->EditPhoneNumber, Qt::Key_Return);
    EXPECT_FALSE(editor->isVisible());
    stored = ReadFavoritesFile(file);
    // Still one entry: the number 3000 replaced 300 in place and no second Adam was added.
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].Number, "3000");
}

TEST_F(Assist, TheEditorRefusesAnEmptyFieldAndKeepsWhatWasTyped)
{
    Tfmdebug* trace = EnsureTraceWindow();
    // The refusal is counted in the trace text below, so lines from earlier have to go, and the
    // trace must be started to take new ones.
    trace->Memo1->clear();
    trace->show();
    trace->SetStarted(true);
    TFormLCDShortCutFriend* editor = CreateFormLCDShortCutFriend();
    // One empty field is enough for a refusal: the number is there, the name is not.
    editor->FillFavoriteEditor(true, QString(), QStringLiteral("300"));
    editor->show();
    EXPECT_FALSE(editor->btnOKClick());
    EXPECT_TRUE(editor->isVisible());
    // Enter keeps it open too, with the number typed.
    Key(editor->EditPhoneNumber, Qt::Key_Return);
    EXPECT_TRUE(editor->isVisible());
    EXPECT_EQ(editor->EditPhoneNumber->text(), "300");
    // Two refusals, one from the direct OK call and one from Enter, must each have left the
    // message once.
    EXPECT_EQ(trace->Memo1->toPlainText().count(GetText("fc_message01")), 2)
        << trace->Memo1->toPlainText().toStdString();
    EXPECT_EQ(main->ListViewFriend->topLevelItemCount(), 0);
    // Escape is the way out without saving; neither refused attempt has put a row into the list.
    Key(editor->EditName, Qt::Key_Escape);
    EXPECT_FALSE(editor->isVisible());
    // The trace window is not the fixture's and TearDown does not touch it, so the test switches
    // it off itself.
    trace->SetStarted(false);
    trace->hide();
}

TEST_F(Assist, AClickInTheNumberAsksForItsConfirmation)
{
    TFormLCDShortCutFriend* editor = CreateFormLCDShortCutFriend();
    // The blanks around the number are there on purpose: the confirmation must be asked for the
    // trimmed 0315550001.
    editor->FillFavoriteEditor(true, QStringLiteral("Carol"), QStringLiteral(" 0315550001 "));
    editor->show();
    contacts.answer = QStringLiteral("+82 (31) 555-0001");
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(editor->EditPhoneNumber, &press);
    EXPECT_EQ(contacts.asked, "0315550001");
    // The question is placed at the box's lower left corner in screen coordinates, wherever in the
    // box the click fell.
    EXPECT_EQ(contacts.askedAt,
              editor->EditPhoneNumber->mapToGlobal(QPoint(0, editor->EditPhoneNumber->height())));
    // The confirmed text goes in exactly as answered, with its plus sign, brackets and blanks.
    EXPECT_EQ(editor->EditPhoneNumber->text(), "+82 (31) 555-0001");
    // Cancelled: the box keeps its text.
    contacts.answer.clear();
    QApplication::sendEvent(editor->EditPhoneNumber, &press);
    EXPECT_EQ(editor->EditPhoneNumber->text(), "+82 (31) 555-0001");
}

// --- renders -------------------------------------------------------------------

TEST_F(Assist, RendersTheBarTheDialerAndTheEditor)
{
    Favourites({{"Adam Smith", "300"}, {"Reception", "200"}, {"Zoe", "4567"}});
    gLcdLine1 = QStringLiteral("STA 205  Adam Smith");
    gLcdLine2 = QStringLiteral("DEC 26 SAT  18:30");
    ShowCallAssistance();
    TFormCallAssistance* bar = FormCallAssistance;
    // The bar sorts its items, so item 0 is Adam Smith.
    bar->cxComboBoxList->setCurrentIndex(0);
    // Lets pending layout and paint events run before the window is grabbed; the same is needed
    // again after the LCD part has changed the bar's height.
    QApplication::processEvents();
    phonetest::SaveRenders(bar->grab().toImage(), QStringLiteral("call_bar"));
    bar->MenuDisplayLCD->trigger();
    QApplication::processEvents();
    phonetest::SaveRenders(bar->grab().toImage(), QStringLiteral("call_bar_lcd"));
    gLcdLine1.clear();
    gLcdLine2.clear();

    TFormDesktopShortCut* dialer = CreateFormDesktopShortCut();
    dialer->show();
    dialer->ListViewDesktopList->topLevelItem(0)->setSelected(true);
    QApplication::processEvents();
    phonetest::SaveRenders(dialer->grab().toImage(), QStringLiteral("desktop_dialer"));

    TFormLCDShortCutFriend* editor = CreateFormLCDShortCutFriend();
    editor->FillFavoriteEditor(false, QStringLiteral("Adam Smith"), QStringLiteral("300"));
    editor->show();
    QApplication::processEvents();
    const QImage img = editor->grab().toImage();
    // The editor's size is the one thing checked here; the pictures of the bar and the dialer are
    // saved for looking at.
    EXPECT_EQ(img.size(), QSize(257, 150));
    phonetest::SaveRenders(img, QStringLiteral("favourite_editor"));
}

} // namespace
