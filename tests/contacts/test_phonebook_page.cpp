// The phonebook page: which number a call takes by the focused column, what
// Make Call, the transfers, the conference and the double click send to the
// key worker, the search as a literal name prefix, delete with its question,
// the pop-up's call items, and the columns chosen and kept over a restart.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QStackedWidget>
#include <QTableView>
#include <functional>

#include "contacts/ContactsFixture.h"
#include "contacts/UnitDetailInfo.h"
#include "contacts/UnitPhonebookColumn.h"
#include "contacts/UnitToolbarWin.h"
#include "core/UnitGlobals.h"
#include "core/UnitLanguage.h"
#include "ui/DatasetModel.h"
#include "ui/zwImageBtn.h"

using namespace ctest;

namespace {

// Tests name contacts by bookmark, which stays the same when rows move; these helpers turn
// bookmarks into the grid's present rows.
class PhonebookPage : public ContactsTest {
protected:
    // The grid's focus on a row and one of its columns (by dataset field).
    void Focus(vplat::Bookmark b, const char* field)
    {
        // The row must be shown at this moment. A failed ASSERT leaves just this helper, and the
        // calling test goes on.
        const int row = win->DataSourcePhoneBook->RowOf(b);
        ASSERT_GE(row, 0);
        // Columns are matched by their dataset field, such as "CELLUAR", and not by column name,
        // such as "PBCelluar". A field without a column leaves the focus on column 0.
        int column = 0;
        const auto& cols = win->DataSourcePhoneBook->Columns();
        for (int i = 0; i < int(cols.size()); ++i)
            if (cols[i].field == QLatin1String(field))
                column = i;
        win->cxGridPhonebookView->setCurrentIndex(win->DataSourcePhoneBook->index(row, column));
    }
    void SelectRows(const std::vector<vplat::Bookmark>& rows)
    {
        // This changes the selection and leaves the current cell alone, so it does not replace
        // Focus. The old selection is cleared first because the Select flag adds to what is there.
        auto* sel = win->cxGridPhonebookView->selectionModel();
        sel->clearSelection();
        for (vplat::Bookmark b : rows)
            sel->select(win->DataSourcePhoneBook->index(win->DataSourcePhoneBook->RowOf(b), 0),
                        QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    QStringList ShownNames() const
    {
        // The names come from the model's rows in their order, so the list follows both the
        // sorting and the running search.
        QStringList names;
        const vui::DatasetModel* m = win->DataSourcePhoneBook;
        for (int r = 0; r < m->rowCount(); ++r)
            names << m->data(m->index(r, m->ColumnOf(QStringLiteral("PBName")))).toString();
        return names;
    }
    vplat::Bookmark AddFull()
    {
        // The main number and the second office number stay empty on purpose: the first non-empty
        // number is then 2101, while a focus on OFFICE_TEL2 finds nothing.
        DETAIL_INFO d = Contact("Full", "");
        d.OFFICE_TEL1 = "2101";
        d.OFFICE_TEL2 = "";
        d.HOME_TEL = "2103";
        d.CELLUAR = "2104";
        return Add(d);
    }
};

struct PickCase {
    const char* focused; // dataset field of the focused column ("" none)
    const char* main;
    const char* tel1;
    const char* tel2;
    const char* home;
    const char* cell;
    const char* expected;
};

TEST_F(PhonebookPage, PickContactNumberByFocusedColumn)
{
    // The five are tried in the order main, office 1, office 2, home, cell. With NAME focused and
    // main empty, 202 is taken before 203; with OFFICE_TEL2 focused, its empty value is the answer
    // although four others are set.
    const PickCase cases[] = {
        // A number column gives its own value, even an empty one.
        {"OFFICE_TEL2", "201", "202", "", "204", "205", ""},
        {"CELLUAR", "201", "", "", "", "205", "205"},
        {"HOME_TEL", "", "", "", "204", "", "204"},
        {"MAIN_NUM", "201", "202", "203", "204", "205", "201"},
        // Any other column, or none: the first non-empty of the five.
        {"NAME", "", "202", "203", "", "", "202"},
        {"", "", "", "", "", "205", "205"},
        {"OFFICE_FAX", "", "", "203", "204", "", "203"},
        {"OFFICE", "", "", "", "", "", ""},
    };
    for (const PickCase& c : cases) {
        ASSERT_TRUE(Phonebook().EmptyDataSet());
        DETAIL_INFO d = Contact("P", c.main);
        d.OFFICE_TEL1 = c.tel1;
        d.OFFICE_TEL2 = c.tel2;
        d.HOME_TEL = c.home;
        d.CELLUAR = c.cell;
        // The fax number is set in all cases but expected in none: a focus on OFFICE_FAX still
        // gives 203, and five empty numbers give an empty text, not 999.
        d.OFFICE_FAX = "999";
        const vplat::Bookmark b = Add(d);
        // The function takes the row and the field's name directly, so this test needs no focus in
        // the grid.
        EXPECT_EQ(PickContactNumber(Phonebook().Row(b), QString::fromLatin1(c.focused)),
                  QString::fromLatin1(c.expected))
            << "focused " << c.focused;
    }
}

TEST_F(PhonebookPage, CallsTransfersAndConferenceSendTheFocusedNumber)
{
    const vplat::Bookmark b = AddFull();
    // NAME holds no number, so the choice falls through the empty main number to OFFICE_TEL1,
    // 2101.
    Focus(b, "NAME");
    win->btnPB_MakeCallClick();
    EXPECT_EQ(Keys(), "d2101"); // the first non-empty number, as one dial message

    Focus(b, "CELLUAR");
    win->dxBarPhoneBookTransferCallClick();
    // Keys() gives what was sent since it was last read, so the dialled 2101 is not in here. After
    // the leading k98 the number goes out digit by digit: 2, 1, 0, 4 are k17, k16, k25, k19.
    EXPECT_EQ(Keys(), "k98 k17 k16 k25 k19");
    win->dxBarPhoneBookConfCallClick();
    EXPECT_EQ(Keys(), "k101 k17 k16 k25 k19");
    Focus(b, "HOME_TEL");
    win->dxBarPhoneBookTransferCallUnscreenClick();
    const std::string unscreened = Keys();
    // rfind with position 0 matches at the very start or not at all. The number 2103 differs from
    // the one above in its last key, k18; whatever follows the digits is left open.
    EXPECT_EQ(unscreened.rfind("k98 k17 k16 k25 k18", 0), 0u) << unscreened;
    EXPECT_TRUE(phone.boxes.empty()) << phone.Texts().toStdString();
}

TEST_F(PhonebookPage, NoNumberShowsTheErrorForEveryAction)
{
    const vplat::Bookmark b = AddFull();
    Focus(b, "OFFICE_TEL2"); // empty, though others are set
    TFormToolbarWin* w = win;
    const std::function<void()> actions[] = {
        [w] { w->btnPB_MakeCallClick(); },
        [w] { w->dxBarPhoneBookTransferCallClick(); },
        [w] { w->dxBarPhoneBookTransferCallUnscreenClick(); },
        [w] { w->dxBarPhoneBookConfCallClick(); },
    };
    for (const std::function<void()>& action : actions) {
        // The recorder keeps its boxes from one action to the next, so they are cleared for the
        // count of one to belong to this action.
        phone.boxes.clear();
        action();
        ASSERT_EQ(phone.boxes.size(), 1u);
        EXPECT_EQ(phone.boxes[0].text, GetText("error_no_reg_number"));
        EXPECT_EQ(phone.boxes[0].kind, 2);
    }
    // One check after the loop covers all four actions, as sent keys gather until they are read.
    EXPECT_EQ(Keys(), "");
}

TEST_F(PhonebookPage, AnEmptyGridSendsNothingAndSaysNothing)
{
    // Without a contact there is no row to act on, and the actions return silently. That differs
    // from a contact whose number is empty, where the call actions show an error box.
    win->btnPB_MakeCallClick();
    win->dxBarPhoneBookTransferCallClick();
    win->btnPB_EditClick();
    EXPECT_EQ(Keys(), "");
    EXPECT_TRUE(phone.boxes.empty());
}

TEST_F(PhonebookPage, DoubleClickDialsTheClickedNumberOrTheMainNumber)
{
    DETAIL_INFO d = Contact("Dora", "3001");
    // The second number differs from the main one, so the dialled text shows which cell was taken.
    d.OFFICE_TEL1 = "3002";
    const vplat::Bookmark b = Add(d);
    const int row = win->DataSourcePhoneBook->RowOf(b);
    // The column is looked up by its name here, not by its dataset field as in Focus.
    auto col
        = [this](const char* name) { return win->DataSourcePhoneBook->ColumnOf(QString::fromLatin1(name)); };

    // The handler gets the row and column of the click, so the grid's focus plays no part. The
    // name cell holds no number, hence the main number 3001.
    win->cxGridPhonebookViewCellDblClick(row, col("PBName"));
    EXPECT_EQ(Keys(), "d3001");
    win->cxGridPhonebookViewCellDblClick(row, col("PBOfficeTel1"));
    EXPECT_EQ(Keys(), "d3002");
    // An empty number cell: nothing sent, nothing said.
    win->cxGridPhonebookViewCellDblClick(row, col("PBCelluar"));
    EXPECT_EQ(Keys(), "");
    EXPECT_TRUE(phone.boxes.empty());
}

struct SearchCase {
    const char* text;
    const char* shown; // names in table order, joined by ","
};

TEST_F(PhonebookPage, SearchIsALiteralNamePrefixInAnyLetterCase)
{
    // "Rob", "Bobby" and "bob" contain "ob" without beginning with it, so a search that looked
    // inside names would fail the first case.
    for (const char* n : {"Rob", "Bobby", "bob", "Anna", "1_2 Bar", "100% Pure", "obi wan", "O Brien"})
        Add(n, "1");
    // A name keeps its apostrophe through an edit (a new contact's becomes
    // a blank).
    DETAIL_INFO edited = win->DetailOf(Phonebook().Find([](const vplat::RowView&) { return true; }));
    // The predicate accepts whatever row it is given, so Find returns the first it meets. That is
    // "O Brien": the full list expected below no longer has it and shows "O'Brien" in its place.
    edited.NAME = "O'Brien";
    ASSERT_TRUE(win->UpdateContact(edited));
    // Percent sign and underscore stand for themselves. As wildcards, "_" would show all names and
    // "1%" would show both "100% Pure" and "1_2 Bar"; here both find nothing. The apostrophe must
    // neither end the search text nor be dropped, so "'" alone finds no name.
    const SearchCase cases[] = {
        {"ob", "obi wan"},
        {"OB", "obi wan"},
        {"o'b", "O'Brien"},
        {"'", ""},
        {"B", "bob,Bobby"},
        {"100%", "100% Pure"},
        {"%", ""},
        {"1_", "1_2 Bar"},
        {"_", ""},
        {"1%", ""},
        {"", "O'Brien,obi wan,100% Pure,1_2 Bar,Anna,bob,Bobby,Rob"},
    };
    for (const SearchCase& c : cases) {
        // Setting the text is enough to run the search; no further call is needed before the rows
        // are read.
        win->cxTextEditPB_Search->setText(QString::fromUtf8(c.text));
        EXPECT_EQ(ShownNames().join(','), QString::fromUtf8(c.shown)) << "search " << c.text;
        // The first row shown is the current one.
        if (win->DataSourcePhoneBook->rowCount() > 0) {
            EXPECT_EQ(win->cxGridPhonebookView->currentIndex().row(), 0);
        }
    }
}

TEST_F(PhonebookPage, DeleteAsksFirstAndDeletesTheSelectedRows)
{
    const vplat::Bookmark a = Add("Ann", "1");
    const vplat::Bookmark b = Add("Ben", "2");
    const vplat::Bookmark c = Add("Cid", "3");
    // The outer two are selected and Ben between them is not, so a deletion by range instead of by
    // selected row would show.
    SelectRows({a, c});

    // The recorder answers the question with this value: 2 declines and 1, used below, agrees.
    phone.answers = {2};
    win->btnPB_DelClick();
    ASSERT_EQ(phone.boxes.size(), 1u);
    EXPECT_TRUE(phone.boxes[0].modal);
    EXPECT_EQ(phone.boxes[0].buttons, 2);
    EXPECT_EQ(phone.boxes[0].caption, GetText("com_confirm"));
    EXPECT_EQ(phone.boxes[0].text, GetText("confirm_delete_selected_list"));
    EXPECT_EQ(Phonebook().TotalCount(), 3);

    // The Delete key in the grid does the same; Yes deletes.
    phone.answers = {1};
    // Deleting hangs on the key's release, so no press is sent. The selection of Ann and Cid still
    // stands from before, since a declined question changes nothing.
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Delete, Qt::NoModifier);
    QApplication::sendEvent(win->cxGridPhonebookView, &release);
    EXPECT_EQ(Phonebook().TotalCount(), 1);
    EXPECT_TRUE(Phonebook().BookmarkValid(b));
    EXPECT_FALSE(Phonebook().BookmarkValid(a));
    EXPECT_FALSE(Phonebook().BookmarkValid(c));
}

TEST_F(PhonebookPage, CallItemsOfThePopUpNeedAConnectedCall)
{
    Add("Ann", "1");
    // The handler that runs when the menu opens sets the items' state, so it is called by hand
    // here and again after the call data changes.
    win->dxBarPopupMenuPhoneBookPopup();
    EXPECT_FALSE(win->dxBarPhoneBookTransferCall->isEnabled());
    EXPECT_FALSE(win->dxBarPhoneBookTransferCallUnscreen->isEnabled());
    EXPECT_FALSE(win->dxBarPhoneBookConfCall->isEnabled());
    EXPECT_TRUE(win->dxBarPhoneBookCall->isEnabled());
    // An id together with Status 2 makes this entry a connected call. It is not the first entry,
    // so looking at entry 0 alone would not find it.
    gCallInfos[3].dwCallID = 7;
    gCallInfos[3].Status = 2;
    win->dxBarPopupMenuPhoneBookPopup();
    EXPECT_TRUE(win->dxBarPhoneBookTransferCall->isEnabled());
    EXPECT_TRUE(win->dxBarPhoneBookConfCall->isEnabled());
    // The standard-format item stays hidden until the main window reveals it.
    EXPECT_FALSE(win->dxBarPhoneBookMakeStandard->isVisible());
    EXPECT_FALSE(win->IsStandardFormatEnabled());
    // Popping up the menu did not reveal the item; this call is the switch.
    win->RevealMakeStandardFormat();
    EXPECT_TRUE(win->IsStandardFormatEnabled());
}

TEST_F(PhonebookPage, ChosenColumnsAndTheirOrderSurviveARestart)
{
    Add("Ann", "1");
    // The window is shown so that the grid has its real width, which the size checks below depend
    // on.
    win->show();
    FormPhonebookColumn->show();
    QCheckBox* office = FormPhonebookColumn->findChild<QCheckBox*>("CheckBoxPBOffice");
    QCheckBox* cell = FormPhonebookColumn->findChild<QCheckBox*>("CheckBoxPBCellNum");
    QCheckBox* name = FormPhonebookColumn->findChild<QCheckBox*>("CheckBoxPBName");
    ASSERT_TRUE(office && cell && name);
    EXPECT_TRUE(office->isChecked());
    EXPECT_FALSE(cell->isChecked());
    EXPECT_FALSE(name->isEnabled());
    // click() takes the user's path through the signals. The column changes at once, without a
    // confirming button, so the grid can be checked right after.
    office->click();
    cell->click();
    EXPECT_FALSE(win->ColumnVisible("PBOffice"));
    EXPECT_TRUE(win->ColumnVisible("PBCelluar"));

    // The name column cannot be dragged away from the front, nor hidden.
    QHeaderView* h = win->cxGridPhonebookView->horizontalHeader();
    // ColumnOf gives the logical index, which stays the same when columns are dragged. moveSection
    // wants visual positions, hence the visualIndex calls around it.
    const int nameColumn = win->DataSourcePhoneBook->ColumnOf("PBName");
    const int cellColumn = win->DataSourcePhoneBook->ColumnOf("PBCelluar");
    // The header does accept the move to place 5; the page has to put the column back, and the
    // next line checks that it did.
    h->moveSection(h->visualIndex(nameColumn), 5);
    EXPECT_EQ(h->visualIndex(nameColumn), 0);
    win->SetColumnVisible("PBName", false);
    EXPECT_TRUE(win->ColumnVisible("PBName"));
    // Place 2 comes after the name at 0 and the main number at 1. The same three places are
    // checked again after the restart.
    h->moveSection(h->visualIndex(cellColumn), 2);
    // Sizing a column takes the room from the next shown one; the shown
    // columns keep filling the grid.
    win->SetColumnVisible("PBDepartment", true);
    const int department = win->DataSourcePhoneBook->ColumnOf("PBDepartment");
    // The department column is the next shown one after the cell number. What one of them gains
    // the other loses, so their sum must not change.
    const int before = h->sectionSize(cellColumn) + h->sectionSize(department);
    h->resizeSection(cellColumn, 120);
    EXPECT_EQ(h->sectionSize(cellColumn) + h->sectionSize(department), before);
    EXPECT_EQ(h->length(), win->cxGridPhonebookView->viewport()->width());

    // The old windows are gone after this, and with them the header h points to, so h is fetched
    // again before use. The two column numbers are plain logical indexes and stay valid.
    RestartWindows();
    win->show();
    h = win->cxGridPhonebookView->horizontalHeader();
    EXPECT_FALSE(win->ColumnVisible("PBOffice"));
    EXPECT_TRUE(win->ColumnVisible("PBCelluar"));
    EXPECT_FALSE(win->ColumnVisible("PBImagePath"));
    EXPECT_EQ(h->visualIndex(nameColumn), 0);
    EXPECT_EQ(h->visualIndex(win->DataSourcePhoneBook->ColumnOf("PBMainNumber")), 1);
    EXPECT_EQ(h->visualIndex(cellColumn), 2);
    EXPECT_NEAR(h->sectionSize(cellColumn), 120, 1);
    FormPhonebookColumn->show();
    EXPECT_FALSE(FormPhonebookColumn->findChild<QCheckBox*>("CheckBoxPBOffice")->isChecked());
    // The first row is selected at creation.
    EXPECT_EQ(win->cxGridPhonebookView->currentIndex().row(), 0);
}

TEST_F(PhonebookPage, EditBringsTheOpenEditorForwardUntilItCloses)
{
    const vplat::Bookmark b = Add("Eve", "1");
    Focus(b, "NAME");
    // Only visible windows count, so an editor that is closed but not yet deleted does not.
    auto editors = [] {
        int n = 0;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<TFormDetailInfo*>(w) && w->isVisible())
                ++n;
        return n;
    };
    win->btnPB_EditClick();
    // EditorOf links a row to its open editor. The next click finds this entry and brings the same
    // window forward instead of creating another.
    TFormDetailInfo* first = win->EditorOf(b);
    ASSERT_TRUE(first);
    win->btnPB_EditClick();
    EXPECT_EQ(editors(), 1);
    EXPECT_EQ(win->EditorOf(b), first);
    // A second editor (a new contact) cascades from the last one.
    win->btnPB_NewClick();
    ASSERT_EQ(editors(), 2);
    // The new editor stands 10 to the right and 27 below the last one: with the first at 100,100
    // it opens at 110,127.
    EXPECT_EQ(win->LastEditorHandle->pos(), first->pos() + QPoint(10, 27));

    first->btnCancelClick();
    // The entry may go only once events have run, so the test waits instead of checking at once.
    // The pointer first must not be used from here on.
    ASSERT_TRUE(vtest::WaitUntil([&] { return win->EditorOf(b) == nullptr; }));
    win->btnPB_EditClick();
    EXPECT_NE(win->EditorOf(b), nullptr);
    // The lock lives in memory only: the row says 0.
    EXPECT_EQ(Field(b, "RELATED_WND"), "0");
}

TEST_F(PhonebookPage, TagsChooseThePagesAndTheirTitles)
{
    // Tag and page index are not a fixed step apart: no page has tag 4, so tag 3 is page 2 but tag
    // 5 is page 3.
    const struct {
        int tag;
        int page;
        const char* key;
    } cases[] = {{1, 0, "menu_view_phonebook"},
                 {2, 1, "menu_view_call_log"},
                 {3, 2, "menu_view_scheduled_dial"},
                 {5, 3, "menu_view_recorded_list"},
                 {6, 4, "menu_view_conferenc_room"}};
    for (const auto& c : cases) {
        ASSERT_TRUE(win->SelectPageByTag(c.tag));
        EXPECT_EQ(win->cxPageControlToolbar->currentIndex(), c.page);
        EXPECT_EQ(win->LabelTitle->text(), GetText(c.key));
        EXPECT_EQ(win->CurrentTabTag(), c.tag);
    }
    // An unknown tag is refused before anything changes, which is why the tag from the last round
    // of the loop, 6, still holds.
    EXPECT_FALSE(win->SelectPageByTag(4));
    EXPECT_FALSE(win->SelectPageByTag(7));
    EXPECT_EQ(win->CurrentTabTag(), 6);
}

} // namespace

namespace {

// A press, a move and a release on a widget, in its own coordinates.
void Drag(QWidget* w, Qt::MouseButton button, QPoint from, QPoint to)
{
    // Both global points are worked out before the first event. The widget may move with its
    // window during the drag, and mapping the end point later would then give a different place.
    const QPoint g0 = w->mapToGlobal(from), g1 = w->mapToGlobal(to);
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(from), QPointF(g0), button, button, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
    // A move reports no button of its own and the held one in the buttons argument; the release
    // below is the other way round. The handlers see the same pattern as from a real mouse.
    QMouseEvent move(QEvent::MouseMove, QPointF(to), QPointF(g1), Qt::NoButton, button, Qt::NoModifier);
    QApplication::sendEvent(w, &move);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(to), QPointF(g1), button, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(w, &release);
}

TEST_F(PhonebookPage, BorderSizingTakesTheLeftButtonOnlyAndKeepsTheSmallestSize)
{
    win->show();
    const QSize start = win->size();
    // The sizes expected below are absolute and build on this one.
    ASSERT_EQ(start, QSize(423, 306));
    Drag(win->ImageResize, Qt::RightButton, {2, 2}, {62, 42});
    EXPECT_EQ(win->size(), start);
    // The drag goes from 2,2 to 62,42, which adds 60 to the width and 40 to the height: 423 x 306
    // becomes 483 x 346.
    Drag(win->ImageResize, Qt::LeftButton, {2, 2}, {62, 42});
    EXPECT_EQ(win->size(), start + QSize(60, 40));
    // The bottom edge changes the height alone. The drag asks for far less than nothing, and the
    // height stops at 100 while the width stays 483.
    Drag(win->ImageMain_bottom_center, Qt::LeftButton, {5, 1}, {5, -1000});
    EXPECT_EQ(win->size(), QSize(483, 100));
    // The right edge likewise changes the width alone, which stops at 200.
    Drag(win->ImageMain_middle_right, Qt::LeftButton, {1, 5}, {-1000, 5});
    EXPECT_EQ(win->size(), QSize(200, 100));
    // The page and its grid follow the window.
    EXPECT_EQ(win->cxGridPhonebookView->width(), win->cxTabSheetPhonebook->width());

    // Title drag: the right button does not move the window either.
    const QPoint at = win->pos();
    Drag(win->LabelTitle, Qt::RightButton, {5, 5}, {45, 25});
    EXPECT_EQ(win->pos(), at);

    // Maximise and restore swap their buttons.
    win->zwImageBtnMaxClick();
    EXPECT_FALSE(win->zwImageBtnMax->isVisible());
    EXPECT_TRUE(win->zwImageBtnRestore->isVisible());
    win->zwImageBtnRestoreClick();
    EXPECT_TRUE(win->zwImageBtnMax->isVisible());
    EXPECT_FALSE(win->zwImageBtnRestore->isVisible());
}

} // namespace
