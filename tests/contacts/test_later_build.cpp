// The contacts tool window made by the start-up builds its pages later:
// until then its tables, models, phonebook menu and scheduled-dial timer
// work, every entry point gives what a window built at once gives, closing
// or destroying it unbuilt stores nothing over the user's layout, and once
// built it looks exactly like one built at once.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QStackedWidget>
#include <QTableView>
#include <functional>
#include <string>

#include "contacts/ContactsFixture.h"
#include "contacts/UnitToolbarWin.h"
#include "core/Services.h"
#include "core/UnitCommonProc.h"
#include "core/UnitSessionTimer.h"
#include "phone/UnitDialbeamMain.h"
#include "ui/DatasetModel.h"
#include "ui/LaterBuild.h"
#include "ui/SkinProbe.h"
#include "ui/zwToolbarBtn.h"

using namespace ctest;

namespace {

// Compares a contacts window whose pages are built later with one built at once. RestartWindows
// gives the window built at once and RestartLater the unbuilt one, both on the same stored data.
// kEntries lists calls made from outside the window, each turning its outcome into text, and one
// test runs every entry on both kinds and compares the texts. The other tests cover what exists
// before the build, what sets it off, what closing or destroying an unbuilt window leaves alone,
// and whether the pictures match pixel for pixel.
class LaterBuild : public ContactsTest {
protected:
    // The window as the start-up makes it: inside the later-build scope.
    void RestartLater()
    {
        // The old windows go before the scope opens, so only the making of the new ones falls
        // inside it. The scope ends with this function, and windows made afterwards are built at
        // once again.
        DestroyWindows();
        ui::TBuildLaterScope later;
        CreateWindows();
    }
    void AddSamples()
    {
        Add("Yuki Tanaka", "+81 (3) 5550182");
        Add("Marta Kowalska", "+48 (22) 5550147");
        Add("Helpdesk", "2100");
    }
    // Lists the object names in menu order, each followed by a blank, with "|" for a separator.
    // Comparing two such texts therefore catches moved entries and separators as well as missing
    // ones.
    static std::string Names(const QMenu* m)
    {
        std::string out;
        for (const QAction* a : m->actions())
            out += (a->isSeparator() ? std::string("|") : a->objectName().toStdString()) + " ";
        return out;
    }
};

// One outside entry point: what it answers (or leaves behind) as text, and
// whether an unbuilt window stays unbuilt through it.
struct TEntry {
    const char* Name;
    // When false, the call needs the pages and has to build the window by itself; the test checks
    // either outcome.
    bool StaysUnbuilt;
    // run is 0 on the window built at once and 1 on the one built later. Rows added in run 0 are
    // still there in run 1, so an entry that adds something uses run to give the same text both
    // times.
    std::function<std::string(TFormToolbarWin&, int run)> Call;
};

std::string S(const QString& s)
{
    return s.toStdString();
}

// No expected values are written down here. Data added by one entry can remain for the next, so a
// text counts only in comparison with its partner from the other kind of window.
const TEntry kEntries[] = {
    {"tables and models", true,
     [](TFormToolbarWin& w, int) {
         return std::to_string(w.ClientDataSetPhoneBook->RecordCount()) + " "
             + std::to_string(w.DataSourcePhoneBook->rowCount()) + " "
             + std::to_string(w.DataSourceCallLog->rowCount()) + " "
             + std::to_string(w.DataSourceRecList->rowCount()) + " "
             + std::to_string(w.DataSourceSchDial->rowCount());
     }},
    {"phonebook menu as the inbox reads it", true,
     [](TFormToolbarWin& w, int) {
         return std::to_string(w.dxBarPopupMenuPhoneBook->actions().indexOf(w.dxBarPhoneBookConfCall)) + " "
             + std::to_string(w.dxBarPopupMenuPhoneBook->actions().indexOf(w.dxBarPhoneBookAdd)) + " "
             + std::to_string(w.dxBarPopupMenuPhoneBook->actions().size());
     }},
    {"reveal make standard format", true,
     [](TFormToolbarWin& w, int) {
         w.RevealMakeStandardFormat();
         return std::to_string(w.IsStandardFormatEnabled())
             + std::to_string(w.dxBarPhoneBookMakeStandard->isVisible());
     }},
    {"name lookup", true,
     [](TFormToolbarWin& w, int) {
         QString number;
         const bool found = w.LookupNumberByName(QStringLiteral("Helpdesk"), number);
         return std::to_string(found) + S(number);
     }},
    {"call log row added", true,
     [](TFormToolbarWin& w, int run) {
         w.AddCallLog(QStringLiteral("20260105101500"), QStringLiteral("2100"), QStringLiteral("OT"),
                      QStringLiteral("000130"), QString());
         const vplat::RowView row = w.ClientDataSetCallLog->Row(w.DataSourceCallLog->BookmarkAt(0));
         // Run 0 ends with one row and run 1 with two, as the first row outlives the restart.
         // Taking off run gives 1 in both.
         return std::to_string(w.DataSourceCallLog->rowCount() - run) + " "
             + S(row.FieldByName(QStringLiteral("NAME")).AsString()) + " "
             + S(row.FieldByName(QStringLiteral("DURATION")).AsString());
     }},
    {"recording row added", true,
     [](TFormToolbarWin& w, int run) {
         w.AddRecList(QString(), QStringLiteral("Helpdesk"), QStringLiteral("2100"), QStringLiteral("a.wav"),
                      QStringLiteral("/tmp/a.wav"), QString());
         return std::to_string(w.DataSourceRecList->rowCount() - run);
     }},
    {"schedule timer", true,
     [](TFormToolbarWin& w, int) {
         w.StopScheduleDial();
         const bool stopped = !w.TimerScheduleDial->isActive();
         // The timer is left running, so the text reads "11": stopped when asked, active after the
         // restart.
         w.RestartScheduleDial();
         return std::to_string(stopped) + std::to_string(w.TimerScheduleDial->isActive());
     }},
    {"conference list asked and cleared", true,
     [](TFormToolbarWin& w, int) {
         w.ClearConfCallList();
         return std::to_string(w.ConfCallListHasRows());
     }},
    {"page by tag", false,
     [](TFormToolbarWin& w, int) {
         const bool ok = w.SelectPageByTag(2);
         return std::to_string(ok) + " " + std::to_string(w.cxPageControlToolbar->currentIndex()) + " "
             + S(w.LabelTitle->text()) + " " + std::to_string(w.SelectPageByTag(4));
     }},
    {"number column caption", false,
     [](TFormToolbarWin& w, int) { return S(w.NumberColumnCaption(0)) + "/" + S(w.NumberColumnCaption(4)); }},
    {"column visibility", false,
     [](TFormToolbarWin& w, int) {
         const bool before = w.ColumnVisible(QStringLiteral("PBOffice"));
         w.SetColumnVisible(QStringLiteral("PBOffice"), !before);
         const bool after = w.ColumnVisible(QStringLiteral("PBOffice"));
         // The column goes back to its first state, because the layout is stored when the window
         // goes. Otherwise the second run would start from the switched column and give the
         // opposite digits.
         w.SetColumnVisible(QStringLiteral("PBOffice"), before);
         return std::to_string(before) + std::to_string(after);
     }},
    {"focused and selected contacts", false,
     [](TFormToolbarWin& w, int) {
         const vplat::Bookmark b = w.FocusedBookmark();
         return S(w.ClientDataSetPhoneBook->Row(b).FieldByName(QStringLiteral("NAME")).AsString()) + " "
             + std::to_string(w.SelectedBookmarks().size());
     }},
    {"contact inserted and focused", false,
     [](TFormToolbarWin& w, int run) {
         DETAIL_INFO d;
         // Run 0 adds "New 0" with 5550 and run 1 "New 1" with 5551, so the second contact does
         // not repeat the first, which is still in the table.
         d.NAME = QString::fromStdString("New " + std::to_string(run));
         d.MAIN_NUM = QStringLiteral("555") + QString::number(run);
         const bool ok = w.InsertContact(d, true);
         const vplat::Bookmark b = w.FocusedBookmark();
         // The name differs between the runs, so the text holds only whether the focused contact
         // is the one just added.
         return std::to_string(ok) + " "
             + std::to_string(w.ClientDataSetPhoneBook->Row(b).FieldByName(QStringLiteral("NAME")).AsString()
                              == d.NAME);
     }},
    {"history selections", false,
     [](TFormToolbarWin& w, int) {
         return std::to_string(w.CallLogSelection().size()) + std::to_string(w.RecListSelection().size())
             + std::to_string(w.SchDialSelection().size());
     }},
    {"conference fields from the PBX", false,
     [](TFormToolbarWin& w, int) {
         w.ShowConfRoomFields(QStringLiteral("301"), QStringLiteral("7001"), QStringLiteral("302"),
                              QStringLiteral("1234"));
         w.SetConfRoomInfo(3, QStringLiteral("1234"));
         return S(w.cxTextEditConfRoomNumber->text()) + " " + S(w.EditDidNumber->text()) + " "
             + S(w.cxTextEditConfEnterAccessCode->text()) + " " + S(w.cxMemoConfMemo->toPlainText());
     }},
    {"conference members", false,
     [](TFormToolbarWin& w, int) {
         w.UpdateConfMemberList(true, QStringLiteral("2100"), 1, 2);
         w.UpdateConfMemberList(false, QStringLiteral("0301234"), 2, 2);
         return std::to_string(w.ConfCallListHasRows());
     }},
    {"conference access code service", false,
     [](TFormToolbarWin& w, int) {
         (void)w;
         // The call goes through the service table and not through w, yet it too has to end with
         // the window built.
         return S(gContactsServices->ConfRoomAccessCode());
     }},
    {"room lists by PBX type", false,
     [](TFormToolbarWin& w, int) {
         w.AdaptConfRoomToSystemType(7, true);
         // The window is not shown here, and isVisible would be false for any child of a hidden
         // window. isHidden tells whether the button itself was hidden.
         return std::to_string(w.btnConfRoomList1->isHidden()) + " "
             + std::to_string(w.cxTextEditConfRoomNumber->maximumWidth());
     }},
    {"search", false,
     [](TFormToolbarWin& w, int) {
         w.btnPB_SearchClick(); // an empty search shows every contact
         const int all = w.DataSourcePhoneBook->rowCount();
         // Setting the text is enough to filter; the search button is not clicked again.
         w.cxTextEditPB_Search->setText(QStringLiteral("mar"));
         const int shown = w.DataSourcePhoneBook->rowCount();
         w.cxTextEditPB_Search->clear();
         return std::to_string(all) + " " + std::to_string(shown);
     }},
    {"player counter", false,
     [](TFormToolbarWin& w, int) {
         w.SetPlayProgress(100, 50);
         w.StopRecordPlay();
         return S(w.cxLabelTimeMinSec->text()) + " " + std::to_string(w.MediaPlaying);
     }},
};

TEST_F(LaterBuild, EveryOutsideEntryPointWorksOnAnUnbuiltWindowAsOnABuiltOne)
{
    AddSamples();
    // Both windows are made anew for each entry, so an entry that builds the window cannot hide
    // that the next one fails to.
    for (const TEntry& e : kEntries) {
        SCOPED_TRACE(e.Name);
        RestartWindows();
        ASSERT_TRUE(win->Built());
        const std::string built = e.Call(*win, 0);
        RestartLater();
        ASSERT_FALSE(win->Built());
        const std::string later = e.Call(*win, 1);
        EXPECT_EQ(later, built);
        // Equal texts are not enough: an entry marked as staying unbuilt fails here if it builds
        // the pages without need.
        EXPECT_EQ(win->Built(), !e.StaysUnbuilt);
    }
}

TEST_F(LaterBuild, UnbuiltTheWindowHasNoPagesButItsTablesAndMenu)
{
    AddSamples();
    RestartWindows();
    // Taken from a window built at once, as the order the unbuilt window must already have.
    const std::string menu = Names(win->dxBarPopupMenuPhoneBook);
    RestartLater();
    EXPECT_FALSE(win->Built());
    // The page widgets are null until the build, so code that touches them has to make sure of the
    // build first.
    EXPECT_EQ(win->cxPageControlToolbar, nullptr);
    EXPECT_EQ(win->cxGridPhonebookView, nullptr);
    EXPECT_TRUE(win->ClientDataSetPhoneBook->IsOpen());
    EXPECT_TRUE(win->TimerScheduleDial->isActive());
    // The menu the inbox extends at start-up, in its built order.
    EXPECT_EQ(Names(win->dxBarPopupMenuPhoneBook), menu);
    win->EnsureBuilt();
    EXPECT_TRUE(win->Built());
    // The build must neither add the entries a second time nor reorder them.
    EXPECT_EQ(Names(win->dxBarPopupMenuPhoneBook), menu);
}

TEST_F(LaterBuild, ShowingOrTheIdleTurnsBuildIt)
{
    RestartLater();
    ASSERT_FALSE(win->Built());
    // The event loop's first turns (the start-up's) leave it unbuilt.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    ASSERT_FALSE(win->Built());
    win->show();
    EXPECT_TRUE(win->Built());
    // isVisible also needs every parent to be visible, so this shows that the page built during
    // show() really came up with the window.
    EXPECT_TRUE(win->PanelPhonebook->isVisible());
    win->hide();

    RestartLater();
    ASSERT_FALSE(win->Built());
    // From here idle turns of the event loop may build the window, while the five turns above,
    // without this call, did not. The loop below stops after 20 turns, so a build that never comes
    // fails the test and does not hang it.
    ui::BuildTheRestLater();
    for (int i = 0; i < 20 && !win->Built(); ++i)
        QCoreApplication::processEvents();
    EXPECT_TRUE(win->Built());
}

TEST_F(LaterBuild, ClosedOrDestroyedUnbuiltItStoresNothingOverTheUsersLayout)
{
    // The user hid a column; the layout is stored at the end of the run.
    win->SetColumnVisible(QStringLiteral("PBOffice"), false);
    // Destroying the built window stores the hidden column; the unbuilt one made next must not
    // overwrite it.
    RestartLater();
    // Marker values. An unbuilt window that noted its place on closing would replace 640 and 510
    // with its own numbers.
    win->Layout().RememberedLeft = 640;
    win->Layout().RememberedWidth = 510;
    win->close();
    EXPECT_EQ(win->Layout().RememberedLeft, 640);
    EXPECT_EQ(win->Layout().RememberedWidth, 510);
    ASSERT_FALSE(win->Built());
    // Destroyed unbuilt, then made again: the hidden column stays hidden.
    RestartWindows();
    EXPECT_FALSE(win->ColumnVisible(QStringLiteral("PBOffice")));
    // A built window still notes its place when closed.
    win->close();
    // 423 is the window's own width, so here the remembered value was written by the close, which
    // the unbuilt window had to leave out.
    EXPECT_EQ(win->Layout().RememberedWidth, 423);
}

TEST_F(LaterBuild, BuiltLaterItLooksExactlyAsBuiltAtOnce)
{
    AddSamples();
    win->AddCallLog(QStringLiteral("20260105101500"), QStringLiteral("2100"), QStringLiteral("IN"),
                    QStringLiteral("000130"), QString());
    for (const int tag : {1, 2}) {
        SCOPED_TRACE(tag);
        RestartWindows();
        win->SelectPageByTag(tag);
        // The reference picture, from a window built at once and showing the same page.
        const QImage now = win->grab().toImage();
        RestartLater();
        ASSERT_FALSE(win->Built());
        // Drawn first, then asked for its page: the grab builds it.
        const QImage first = win->grab().toImage();
        ASSERT_TRUE(win->Built());
        win->SelectPageByTag(tag);
        const QImage later = win->grab().toImage();
        skinprobe::SaveRender(later, QStringLiteral("contacts_toolbar_later_%1.png").arg(tag));
        ASSERT_EQ(later.size(), now.size());
        EXPECT_TRUE(later == now) << "page " << tag << " differs when built later";
        // The first grab was taken before any page was chosen, so it shows the opening page. That
        // is the page of tag 1, and for tag 2 the two pictures would rightly differ.
        if (tag == 1) {
            EXPECT_TRUE(first == now);
        }
    }
}

} // namespace
