// The list panel of the main window: the favourites file (a round trip,
// gaps in its numbering, sections of other names, the blanking of places no
// longer used), the favourites list (its order, deletion with the
// confirmation, dialling by double click and by its menu, the menu's
// switches), the connected-call list's rules, the event display painting
// both lists, and the renders of the panel with favourites and with two
// connected calls.
#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "common/TestEnv.h"
#include "core/CallEntries.h"
#include "core/Services.h"
#include "core/UnitCallTable.h"
#include "core/UnitCallerName.h"
#include "core/UnitCommonProc.h"
#include "core/UnitDisplayProc.h"
#include "core/UnitEventSession.h"
#include "core/UnitGlobals.h"
#include "core/UnitLanguage.h"
#include "core/UnitLogin.h"
#include "core/UnitRegister.h"
#include "phone/PhoneTestKit.h"
#include "phone/UnitDialbeamMain.h"
#include "phone/UnitFavoritesFile.h"
#include "phone/UnitMessageDlg.h"
#include "phone/UnitPhoneServices.h"
#include "phone/UnitSimplePopup.h"
#include "platform/IniFile.h"
#include "ui/SkinProbe.h"
#include "ui/zwImageBtn.h"
#include "ui/zwToolbarBtn.h"

using phonetest::KeyWorker;
using phonetest::RecordingLink;

namespace {

// The default "<missing>" keeps two cases apart: a key that is absent gives "<missing>", while a
// key blanked by the writer gives "". A test that expects "" therefore also proves that the key is
// still in the file.
QString Read(const QString& path, int place, const char* key)
{
    return vplat::IniReadString(path, FavoriteSectionName(place), QLatin1String(key), "<missing>");
}

// Flattens the list to "name=number" strings, so that one comparison checks names, numbers and
// order together. An equals sign inside a name is kept as it is: {"Lee = Sora", "301"} would give
// "Lee = Sora=301".
QStringList Names(const std::vector<TFavourite>& list)
{
    QStringList names;
    for (const TFavourite& f : list)
        names << f.Name + "=" + f.Number;
    return names;
}

// --- the file ---------------------------------------------------------------------

class FavoritesFile : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture object for each test, so this initializer runs again every
    // time. It names the file without creating it, and MissingFileHasNone depends on that.
    QString path = vtest::MakeTempFolder("fav") + "/LcdShort.qfv";
};

TEST_F(FavoritesFile, RoundTrip)
{
    // The entries hold what an INI file could easily spoil: a comma, the separator "=" inside a
    // value, brackets and a plus sign, a letter outside ASCII, and an empty number. The last one
    // shows that a favourite needs a name but not a number to survive reading.
    const std::vector<TFavourite> list{
        {"KIM, MINJI", "301"}, {"Lee = Sora", "+82 (2) 555 1234"}, {"Ünal", ""}};
    ASSERT_TRUE(WriteFavoritesFile(path, list));
    EXPECT_EQ(Names(ReadFavoritesFile(path)), Names(list));
    // Places are numbered from 1 in list order, without gaps, so place 2 below is the second
    // entry.
    EXPECT_EQ(vplat::IniReadSections(path), (QStringList{"LCDLIST1", "LCDLIST2", "LCDLIST3"}));
    EXPECT_EQ(Read(path, 2, "PHONE"), "+82 (2) 555 1234");
}

TEST_F(FavoritesFile, MissingFileHasNone)
{
    EXPECT_TRUE(ReadFavoritesFile(path).empty());
}

TEST_F(FavoritesFile, EveryNumberedSectionIsRead)
{
    // The sections stand in the file as 3, 1, 12, 2, with further ones between them, so neither
    // file order nor text order gives the expected result. Sorted as text, LCDLIST12 would come
    // before LCDLIST3; sorted by number it comes last. Place 2 has a number but a blank name,
    // which is enough to drop it.
    vtest::WriteFileBytes(path,
                          "[LCDLIST3]\r\nNAME=PARK\r\nPHONE=303\r\n"
                          "[OPTIONS]\r\nNAME=not a favourite\r\n"
                          "[LCDLIST1]\r\nNAME=KIM\r\nPHONE=301\r\n"
                          "[lcdlist12]\r\nNAME=CHOI\r\nPHONE=312\r\n"
                          "[LCDLIST03]\r\nNAME=leading zero\r\n"
                          "[LCDLIST2]\r\nNAME=\r\nPHONE=302\r\n"
                          "[LCDLIST]\r\nNAME=no number\r\n");
    // In the order of their numbers; the blank one and other names left out.
    EXPECT_EQ(Names(ReadFavoritesFile(path)), (QStringList{"KIM=301", "PARK=303", "CHOI=312"}));

    // Places start at 1, which leaves 0 free to mean "not a favourite's section". The prefix
    // matches in either letter case but has to start the name, and nothing but digits may follow
    // it. A leading zero is refused, so LCDLIST03 can't stand for the same place as LCDLIST3. The
    // last case has more digits than a 32-bit int can hold and has to give 0, not a wrapped
    // number.
    const struct {
        const char* section;
        int place;
    } cases[] = {{"LCDLIST1", 1}, {"lcdList42", 42}, {"LCDLIST0", 0},  {"LCDLIST03", 0},
                 {"LCDLIST", 0},  {"LCDLIST1a", 0},  {"XLCDLIST1", 0}, {"LCDLIST99999999999", 0}};
    for (const auto& c : cases)
        EXPECT_EQ(FavoriteSectionPlace(c.section), c.place) << c.section;
}

TEST_F(FavoritesFile, WriterBlanksEveryPlaceItNoLongerUses)
{
    // Place 2 is missing on purpose. The new list has one entry, which goes to place 1, so the
    // writer has to look past the gap to find the old entry at place 3. If it stopped at the first
    // missing number, PARK would be read back as a favourite.
    vtest::WriteFileBytes(path,
                          "[LCDLIST1]\r\nNAME=KIM\r\nPHONE=301\r\n"
                          "[LCDLIST3]\r\nNAME=PARK\r\nPHONE=303\r\n"
                          "[OPTIONS]\r\nKEEP=1\r\n");
    ASSERT_TRUE(WriteFavoritesFile(path, {{"LEE", "302"}}));
    // Beyond a gap too: a deleted favourite must not come back.
    EXPECT_EQ(Names(ReadFavoritesFile(path)), QStringList{"LEE=302"});
    // Expecting "" and not "<missing>" shows that the old keys are blanked in place and stay in
    // the file. The reader then skips the section because its name is empty.
    EXPECT_EQ(Read(path, 3, "NAME"), "");
    EXPECT_EQ(Read(path, 3, "PHONE"), "");
    // Sections that aren't favourites share the file and have to come through a save untouched.
    EXPECT_EQ(vplat::IniReadString(path, "OPTIONS", "KEEP", ""), "1");
}

// --- the main window's lists --------------------------------------------------------

QString Path()
{
    // Built from gAppFolder at each call and not kept, so it follows whatever folder is set when
    // the test asks.
    return gAppFolder + "/Database/LcdShort.qfv";
}

// ASSERT_TRUE returns from the function it stands in, which is why this helper returns void. A
// failed write is reported, but the caller carries on after the call.
void WriteFile(const std::vector<TFavourite>& list)
{
    ASSERT_TRUE(WriteFavoritesFile(Path(), list));
}

// Answers the next modal box with Yes (true) or No.
void AnswerNextBox(bool yes)
{
    // The zero-delay timer fires once an event loop runs, and here that is the loop of the modal
    // box itself. The helper therefore has to be called before the code that opens the box; called
    // afterwards, it would not be reached while the box waits. One call answers one box. The
    // ASSERT leaves just the lambda, not the test.
    QTimer::singleShot(0, [yes] {
        TFormMessageDlg* box = FormMessageDlg;
        ASSERT_NE(box, nullptr);
        QTest::mouseClick((yes ? box->BtnOKCancelOK : box->BtnOKCancelCancel)->CaptionChild, Qt::LeftButton);
    });
}

using calltest::Call;

// Runs the real main window on a favourites file of five entries. Key presses and dialling go
// through the worker to a recording link, where Keys() picks them up as text.
class ListPanel : public ::testing::Test {
protected:
    void SetUp() override
    {
        phonetest::FreshFolders();
        InstallPhoneWindowServices();
        gSpeakerOn = false;
        gMyNumber = QStringLiteral("205");
        calltest::EmptyCallTable();
        gLastP5System = true;
        // The file has to exist before the window is shown, because the favourites are loaded at
        // the first showing. The names are out of order and in mixed letter case, so that the
        // sorting has something to do.
        WriteFile({{"park", "303"}, {"KIM, MINJI", "301"}, {"Lee", "302"}, {"CHOI", "304"}, {"ahn", "305"}});
        w = std::make_unique<TFormDialbeamMain>();
        worker = std::make_unique<KeyWorker>(link);
        w->show();
        w->ShowAfterLoginLayout();
        ClearCallerNameCache();
    }
    // The window is closed before it is destroyed, unless a test has already taken it through its
    // close. The null check covers a SetUp that ended before creating it. The globals are reset
    // afterwards, so that calls, cached names or the closing flag of one test don't reach the
    // next.
    void TearDown() override
    {
        if (w && !w->CloseDone())
            w->close();
        worker.reset();
        w.reset();
        delete FormSimplePopup;
        gPhoneWindowServices = nullptr;
        calltest::EmptyCallTable();
        ClearCallerNameCache();
        gClosing = false;
    }
    QStringList Shown() const { return Names(w->FavoriteList()); }
    // Selects the rows with these names and makes the last match the current row. For {"CHOI",
    // "park"} both end up selected and "park" is current. A name that isn't in the list is passed
    // over without an error.
    void Select(const QStringList& names)
    {
        w->ListViewFriend->clearSelection();
        for (int i = 0; i < w->ListViewFriend->topLevelItemCount(); ++i) {
            QTreeWidgetItem* row = w->ListViewFriend->topLevelItem(i);
            if (names.contains(row->text(0))) {
                // NoUpdate moves the current row without touching the selection. Without it,
                // making a row current could deselect the rows chosen before it, and a selection
                // of two would shrink to one.
                w->ListViewFriend->setCurrentItem(row, 0, QItemSelectionModel::NoUpdate);
                row->setSelected(true);
            }
        }
    }
    // Lets the worker send what is waiting, then takes the recorded text and clears the link. The
    // result covers what was sent since the last call, and "" means that nothing went out.
    std::string Keys()
    {
        worker->Run();
        const std::string sent = link.Text();
        link.Clear();
        return sent;
    }
    // One row of the connected-call list: name, number, call id, pictures.
    QString Row(int i) const
    {
        // The pictures are compared through the numbers stored as user data: "v" from column 0 is
        // 2 with video and -1 without, "p" from column 1 is 0 for an internal call and 1 for an
        // outside one.
        const QTreeWidgetItem* r = w->ListViewCallList->topLevelItem(i);
        return QStringLiteral("%1|%2|%3|v%4|p%5")
            .arg(r->text(1), r->text(2), r->text(3))
            .arg(r->data(0, Qt::UserRole).toInt())
            .arg(r->data(1, Qt::UserRole).toInt());
    }
    QStringList CallRows() const
    {
        QStringList rows;
        for (int i = 0; i < w->ListViewCallList->topLevelItemCount(); ++i)
            rows << Row(i);
        return rows;
    }

    // Declared before the worker that is built on it. Members are destroyed in reverse order, so
    // the link outlasts the worker.
    RecordingLink link;
    std::unique_ptr<TFormDialbeamMain> w;
    std::unique_ptr<KeyWorker> worker;
};

TEST_F(ListPanel, LoadedAtTheFirstShowingInNameOrder)
{
    // Letter case is ignored in the order. A plain comparison of character codes would put "ahn"
    // and "park" after all the names that begin with a capital.
    EXPECT_EQ(Shown(), (QStringList{"ahn=305", "CHOI=304", "KIM, MINJI=301", "Lee=302", "park=303"}));
    EXPECT_EQ(w->ListViewFriend->header()->isHidden(), true);
    // The caller-name lookup reads the same list.
    QString name;
    EXPECT_TRUE(LookupCallerName(name, "302", true));
    EXPECT_EQ(name, "Lee");
}

TEST_F(ListPanel, DeletingTwoOfFiveKeepsFiveSections)
{
    Select({"CHOI", "park"});
    AnswerNextBox(false);
    w->btnFavoriteDelClick();
    EXPECT_EQ(w->FavoriteList().size(), 5u) << "No keeps them";

    QString cached;
    // Put in between the two attempts, so that the check below shows the confirmed deletion
    // emptying the cache.
    AddNameCacheEntry("304", "CHOI");
    // A single answer is queued for two selected rows: the question is asked once for the whole
    // selection.
    AnswerNextBox(true);
    w->btnFavoriteDelClick();
    EXPECT_EQ(Shown(), (QStringList{"ahn=305", "KIM, MINJI=301", "Lee=302"}));
    EXPECT_FALSE(DP_GetSearchPrevValue("304", cached)) << "the name cache is emptied";
    // The three that remain are written to places 1 to 3, while places 4 and 5 stay as blank
    // sections. That is why the count is still 5 although the list holds 3.
    EXPECT_EQ(vplat::IniReadSections(Path()).size(), 5);
    EXPECT_EQ(Read(Path(), 1, "NAME"), "ahn");
    EXPECT_EQ(Read(Path(), 3, "PHONE"), "302");
    for (int place : {4, 5}) {
        EXPECT_EQ(Read(Path(), place, "NAME"), "") << place;
        EXPECT_EQ(Read(Path(), place, "PHONE"), "") << place;
    }
    // The focused row stays selected.
    EXPECT_EQ(w->ListViewFriend->selectedItems().size(), w->ListViewFriend->currentItem() ? 1 : 0);

    // Nothing selected: the unchanged list is saved.
    w->ListViewFriend->clearSelection();
    // An answer is queued here too, because a box left open would block the test.
    AnswerNextBox(true);
    w->btnFavoriteDelClick();
    EXPECT_EQ(Names(ReadFavoritesFile(Path())), Shown());
}

TEST_F(ListPanel, AddAndChange)
{
    // The last argument chooses between adding (true) and changing the selected row (false).
    // "BAEK" lands at index 1, between "ahn" and "CHOI".
    w->AddOrUpdateFavorite("BAEK", "306", true);
    EXPECT_EQ(Shown().at(1), "BAEK=306") << "sorted in";
    w->ListViewFriend->clearSelection();
    w->AddOrUpdateFavorite("nobody", "000", false);
    EXPECT_EQ(w->FavoriteList().size(), 6u) << "no selected row: nothing changes";
    Select({"Lee"});
    // Both name and number are replaced in the selected row, so the old pair has to be gone, not
    // kept beside the new one.
    w->AddOrUpdateFavorite("LEE, SORA", "3021", false);
    EXPECT_TRUE(Shown().contains("LEE, SORA=3021"));
    EXPECT_FALSE(Shown().contains("Lee=302"));
}

TEST_F(ListPanel, DoubleClickDialsTheWholeNumber)
{
    Select({"Lee"});
    // Item views take mouse events on their viewport, and visualItemRect gives its rectangle in
    // viewport coordinates, so the two fit together without mapping.
    QTreeWidget* list = w->ListViewFriend;
    // A real double click's four messages on the row.
    phonetest::DoubleClick(list->viewport(), list->visualItemRect(list->currentItem()).center());
    // "d" marks a number handed over whole, unlike the "k" entries for single keys.
    EXPECT_EQ(Keys(), "d302");
    list->clearSelection();
    w->ListViewFriendDblClick();
    EXPECT_EQ(Keys(), "") << "no selected row";
}

TEST_F(ListPanel, MenuDialsTransfersAndConferences)
{
    w->dxBarPopupMenuFriendListPopup();
    EXPECT_TRUE(w->dxBarButtonMakeCall_Friend->isEnabled());
    for (QAction* a :
         {w->dxBarButtonTransfer_Friend, w->dxBarButtonTransfer_Friend_Unscrren, w->dxBarButtonAddConference})
        EXPECT_FALSE(a->isEnabled()) << "no call is up";
    EXPECT_FALSE(w->dxBarButton_Friend_FixedSMSAdd->isVisible());
    EXPECT_EQ(w->dxBarButtonMakeCall_Friend->text(), GetText("com_make_a_call"));

    // One connected call in the list is what makes transfer and conference available. It also
    // matters for the triggers below, since QAction::trigger does nothing on a disabled action.
    w->UpdateCallListItem(7, "301", -1, 0, "KIM, MINJI");
    w->dxBarPopupMenuFriendListPopup();
    for (QAction* a :
         {w->dxBarButtonTransfer_Friend, w->dxBarButtonTransfer_Friend_Unscrren, w->dxBarButtonAddConference})
        EXPECT_TRUE(a->isEnabled());

    Select({"Lee"});
    w->dxBarButtonMakeCall_Friend->trigger();
    EXPECT_EQ(Keys(), "d302");
    // The other three dial digit by digit behind their key.
    w->dxBarButtonTransfer_Friend->trigger();
    // Collected after each trigger, so that the three key sequences don't run together.
    const std::string screened = Keys();
    w->dxBarButtonTransfer_Friend_Unscrren->trigger();
    const std::string unscreened = Keys();
    w->dxBarButtonAddConference->trigger();
    const std::string conference = Keys();
    // The digits of 302 as keys: 3 is k18, 0 is k25 and 2 is k17. The checks with rfind(..., 0)
    // search at position 0 alone, which makes them prefix tests: the function key has to come
    // before the digits.
    EXPECT_NE(screened.find("k18 k25 k17"), std::string::npos) << screened;
    EXPECT_EQ(unscreened.rfind("k98 ", 0), 0u) << unscreened;
    EXPECT_NE(unscreened.find("k18 k25 k17"), std::string::npos) << unscreened;
    EXPECT_EQ(conference.rfind("k101 ", 0), 0u) << conference;
    EXPECT_NE(conference.find("k18 k25 k17"), std::string::npos) << conference;

    w->ListViewFriend->clearSelection();
    for (QAction* a : {w->dxBarButtonMakeCall_Friend, w->dxBarButtonTransfer_Friend})
        a->trigger();
    EXPECT_EQ(Keys(), "") << "no selected row";
}

TEST_F(ListPanel, ConnectedCallRows)
{
    const QString unknown = GetText("com_unknown");
    // The steps build on each other: each starts from the rows the previous one left, and rows is
    // the complete list afterwards. The arguments are call id, number, video (0 on, 1 off, -1
    // unchanged), party (0 internal, -1 left open, other values outside) and name. A row is found
    // by its call id or else by its number, which is how id 0 with "3011" reaches the row of call
    // 7. An empty or unknown name is replaced by the number.
    struct Step {
        const char* what;
        std::function<void(TFormDialbeamMain*)> act;
        QStringList rows;
    } steps[] = {
        {"a new internal call",
         [](auto* m) { m->UpdateCallListItem(7, "301", -1, 0, "KIM"); },
         {"KIM|301|7|v-1|p0"}},
        {"a new row with the party left open is an outside call",
         [&](auto* m) { m->UpdateCallListItem(8, "0215551234", -1, -1, unknown); },
         {"KIM|301|7|v-1|p0", "0215551234|0215551234|8|v-1|p1"}},
        {"found by its call id, its number follows",
         [](auto* m) { m->UpdateCallListItem(7, "3011", -1, -1, ""); },
         {"3011|3011|7|v-1|p0", "0215551234|0215551234|8|v-1|p1"}},
        {"video on",
         [](auto* m) { m->UpdateCallListItem(0, "3011", 0, -1, "KIM"); },
         {"KIM|3011|7|v2|p0", "0215551234|0215551234|8|v-1|p1"}},
        {"video off, any other party value is an outside call",
         [](auto* m) { m->UpdateCallListItem(0, "3011", 1, 5, "KIM"); },
         {"KIM|3011|7|v-1|p1", "0215551234|0215551234|8|v-1|p1"}},
        {"a video call without a call id",
         [](auto* m) { m->UpdateCallListItem(0, "399", 0, -1, ""); },
         {"KIM|3011|7|v-1|p1", "0215551234|0215551234|8|v-1|p1", "399|399|0|v2|p1"}},
        {"nothing matches: nothing goes",
         [](auto* m) { m->RemoveCallListItem(9, "555"); },
         {"KIM|3011|7|v-1|p1", "0215551234|0215551234|8|v-1|p1", "399|399|0|v2|p1"}},
        {"removed by its call id",
         [](auto* m) { m->RemoveCallListItem(8, "777"); },
         {"KIM|3011|7|v-1|p1", "399|399|0|v2|p1"}},
        {"call id 0 finds a row added without one",
         [](auto* m) { m->RemoveCallListItem(0, "777"); },
         {"KIM|3011|7|v-1|p1"}},
        {"removed by its number", [](auto* m) { m->RemoveCallListItem(42, "3011"); }, {}},
    };
    for (const Step& s : steps) {
        s.act(w.get());
        EXPECT_EQ(CallRows(), s.rows) << s.what;
    }
}

// The event display paints the real lists: two calls up, then gone.
TEST_F(ListPanel, TwoConnectedCallsThroughTheEventDisplay)
{
    // The table slot is filled before the event is shown. No name is passed here, so "KIM, MINJI"
    // in the row comes from the favourite with number 301. The second number is in no favourite
    // and appears as its own name.
    gCallInfos[0] = Call(7, 54, kCallStatusConnected, "301");
    ShowCallInfo(gCallInfos[0]);
    gCallInfos[1] = Call(8, 55, kCallStatusConnected, "0215551234", "CO2");
    ShowCallInfo(gCallInfos[1]);
    EXPECT_EQ(CallRows(), (QStringList{"KIM, MINJI|301|7|v-1|p0", "0215551234|0215551234|8|v-1|p1"}));
    EXPECT_EQ(w->ListViewCallList->height(), 108) << "the connected calls are in front";
    EXPECT_FALSE(w->LcdIdleViewShowing());

    // The call is copied before its slot is emptied, because the display still needs its id and
    // number to find the row. With call 8 left in the table, the idle view must not return yet; it
    // does after the second call has gone the same way.
    CallInfo last = gCallInfos[0];
    gCallInfos[0] = CallInfo{};
    last.Status = kCallStatusDisconnected;
    ShowCallInfo(last);
    EXPECT_EQ(CallRows(), QStringList{"0215551234|0215551234|8|v-1|p1"});
    EXPECT_FALSE(w->LcdIdleViewShowing());

    last = gCallInfos[1];
    gCallInfos[1] = CallInfo{};
    last.Status = kCallStatusDisconnected;
    ShowCallInfo(last);
    EXPECT_TRUE(CallRows().isEmpty());
    EXPECT_TRUE(w->LcdIdleViewShowing());
    EXPECT_EQ(w->ListViewCallList->height(), 86) << "the favourites are in front again";
}

// --- renders --------------------------------------------------------------------

TEST_F(ListPanel, RendersOfTheListPanel)
{
    gMyNumber = QStringLiteral("205");
    w->ShowTitleText(QStringLiteral("Vocantra - 205"));
    ShowStationLabel(QString(), false);
    Select({"KIM, MINJI"});
    QImage img = w->grab().toImage();
    phonetest::SaveRenders(img, QStringLiteral("main_list_favourites"));
    // Mapped to window coordinates because the grab covers the whole window. The same rectangle
    // cuts the panel out of the second picture too.
    const QRect panel(w->PanelCallMainList->mapTo(w.get(), QPoint(0, 0)), w->PanelCallMainList->size());
    phonetest::SaveRenders(img.copy(panel), QStringLiteral("main_list_favourites_panel"));
    EXPECT_FALSE(w->btnFavoriteAdd->isHidden());
    EXPECT_GE(w->btnFavoriteAdd->y(), w->ListViewFriend->geometry().bottom()) << "under the list";
    // QRect::bottom() is the last row inside the rectangle, so the lowest row within the panel is
    // its height minus 1.
    EXPECT_LE(w->btnFavoriteAdd->geometry().bottom(), w->PanelCallMainList->height() - 1);

    gCallInfos[0] = Call(7, 54, kCallStatusConnected, "301");
    ShowCallInfo(gCallInfos[0]);
    gCallInfos[1] = Call(8, 55, kCallStatusConnected, "0215551234", "CO2");
    ShowCallInfo(gCallInfos[1]);
    ShowVideoCallStarted(0, "301", "127.0.0.9");
    img = w->grab().toImage();
    phonetest::SaveRenders(img, QStringLiteral("main_list_two_calls"));
    phonetest::SaveRenders(img.copy(panel), QStringLiteral("main_list_two_calls_panel"));
    skinprobe::ExpectSkinFrame(img, 300);
    // The call list covers the favourite buttons.
    EXPECT_TRUE(w->ListViewCallList->geometry().contains(w->btnFavoriteAdd->geometry().center()));
}

} // namespace
