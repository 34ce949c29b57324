// The main window's list panel: the favourite contacts (kept in their own
// file, dialled with a double click, with a pop-up menu to dial, transfer
// to or conference in a favourite) and the connected-call list, in which the
// terminal shows the calls that are up. The switch between the two lists
// is the call panel's (UnitDialbeamMainCallPanel.cpp).
#include "phone/UnitDialbeamMain.h"

#include "core/Udebug.h"
#include "core/UnitBtnEvent.h"
#include "core/UnitCommonProc.h"
#include "core/UnitLanguage.h"
#include "phone/UnitDesktopShortCut.h"
#include "phone/UnitFavoritesFile.h"
#include "phone/UnitLCDShortCutFriend.h"
#include "phone/UnitMessageDlg.h"
#include "ui/CallPictures.h"
#include "ui/WidgetFactory.h"
#include "ui/zwImageBtn.h"

#include <QAction>
#include <QCursor>
#include <QHeaderView>
#include <QMenu>
#include <QMouseEvent>
#include <QTreeWidget>

namespace {

// Columns of the connected-call list.
constexpr int kColVideo = 0;
// This column also carries the party picture, internal or outside, beside the text.
constexpr int kColName = 1;
// The first key FindCallRow compares, as exact text, so it must hold the number just as the
// callers pass it.
constexpr int kColNumber = 2;
// Hidden from the user: the call id as decimal text, the second key for finding a row.
constexpr int kColCallId = 3;
// Pictures of the connected-call list (by index) and where a row keeps the
// index it shows (-1: none).
constexpr int kPictureInternal = 0;
constexpr int kPictureOutside = 1;
constexpr int kPictureVideo = 2;
// The first role Qt leaves to the application, so the stored index does not clash with the text or
// icon of the same cell.
constexpr int kPictureRole = Qt::UserRole;
constexpr QSize kRowPictureSize(14, 14);
// The connected-call list's height in front of the favourites: it covers
// the favourite buttons, which stand inside it.
constexpr int kCallListFullHeight = 108;

// A favourite's row: sorted by its caption as the desktop sorts names,
// without regard to letter case first.
class TFriendItem : public QTreeWidgetItem {
public:
    using QTreeWidgetItem::QTreeWidgetItem;
    // QTreeWidget calls this when it sorts. It looks at column 0 alone, whatever column the sort
    // is on, so the number never decides the order.
    bool operator<(const QTreeWidgetItem& other) const override
    {
        const QString a = text(0);
        const QString b = other.text(0);
        const int c = a.compare(b, Qt::CaseInsensitive);
        // Captions that differ only in case compare as 0 and are then ordered by character code,
        // which keeps the order definite: "Anna" comes before "anna", because capital A has the
        // lower code.
        return c != 0 ? c < 0 : a < b;
    }
};

// Sets the stored index and the icon together so that the two cannot disagree. A negative index,
// -1 by convention, stores that value and clears the icon.
void SetPicture(QTreeWidgetItem* row, int column, int index)
{
    row->setData(column, kPictureRole, index);
    row->setIcon(column, index < 0 ? QIcon() : QIcon(skin::CallListPicture(index, kRowPictureSize)));
}

// Rows are both written and searched through this one conversion, so the text comparison in
// FindCallRow holds for every id.
QString CallIdText(uint32_t callId)
{
    return QString::number(callId);
}

// The first row of the number, else of the call id; anyId: call id 0 finds
// the rows added without one.
QTreeWidgetItem* FindCallRow(QTreeWidget* list, uint32_t callId, const QString& number, bool anyId)
{
    // The whole list is searched by number before any id is looked at, so a row with the number
    // wins over an earlier row with the call id. An empty number matches a row whose number cell
    // is empty.
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        if (list->topLevelItem(i)->text(kColNumber) == number)
            return list->topLevelItem(i);
    // Without anyId, id 0 counts as "no id". Otherwise an update without an id would take over the
    // first row that was also added without one, instead of getting a row of its own.
    if (callId == 0 && !anyId)
        return nullptr;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        if (list->topLevelItem(i)->text(kColCallId) == CallIdText(callId))
            return list->topLevelItem(i);
    return nullptr;
}

// Loading and saving both take the path from here, so they work on the same file.
QString FavoritesPath()
{
    return AppFile(QStringLiteral("\\Database\\LcdShort.qfv"));
}

} // namespace

// ---------------------------------------------------------------------------
// Building (with the telephone page)

void TFormDialbeamMain::BuildListPanelLists()
{
    // Both lists and PanelCallMainList must exist and have their geometry by now: they are used
    // unchecked, and the button positions are worked out from them.
    QTreeWidget* friends = ListViewFriend;
    friends->setEditTriggers(QAbstractItemView::NoEditTriggers);
    friends->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Several rows can be selected at once. Deleting takes all of them, while dialling and editing
    // pick a single one.
    friends->setSelectionMode(QAbstractItemView::ExtendedSelection);
    friends->setIconSize(kRowPictureSize);
    friends->sortByColumn(0, Qt::AscendingOrder);
    // Qt emits customContextMenuRequested, connected below, only under this policy.
    friends->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(friends, &QTreeWidget::itemSelectionChanged, this, &TFormDialbeamMain::ListViewFriendSelectItem);
    connect(friends, &QTreeWidget::itemClicked, this, &TFormDialbeamMain::ListViewFriendClick);
    connect(friends, &QTreeWidget::itemDoubleClicked, this, &TFormDialbeamMain::ListViewFriendDblClick);
    connect(friends, &QWidget::customContextMenuRequested, this, &TFormDialbeamMain::ListViewFriendMouseDown);

    QTreeWidget* calls = ListViewCallList;
    // The count comes before the widths and the hiding, since the header can only size or hide a
    // section that it has.
    calls->setColumnCount(4);
    calls->setColumnWidth(kColCallId, 0);
    calls->header()->setSectionHidden(kColCallId, true);
    calls->setEditTriggers(QAbstractItemView::NoEditTriggers);
    calls->setSelectionBehavior(QAbstractItemView::SelectRows);
    calls->setIconSize(kRowPictureSize);
    calls->setToolTip(QStringLiteral("Connected Lists"));

    // The two favourite buttons under the favourites; the connected-call
    // list covers them while it is in front.
    const int top = friends->geometry().bottom() + 2;
    // Two equal buttons with a gap of 3 pixels: a panel 203 wide gives 100 each, the second
    // starting at 103. With a width of 204 the division drops one pixel, which stays free at the
    // right edge.
    const int half = (PanelCallMainList->width() - 3) / 2;
    // Makes the buttons end where the full-height call list ends. With the favourites at y 0 and
    // 80 high, bottom() is 79, top is 81 and the height 27, and 81 + 27 gives 108. The favourites
    // must therefore stay lower than 107 pixels for anything to be left.
    const int height = friends->y() + kCallListFullHeight - top;
    btnFavoriteAdd = ui::MakeImageButton(PanelCallMainList, "btnFavoriteAdd", QRect(0, top, half, height),
                                         skin::PersonAddGlyph());
    btnFavoriteDel = ui::MakeImageButton(PanelCallMainList, "btnFavoriteDel",
                                         QRect(half + 3, top, half, height), skin::PersonRemoveGlyph());
    btnFavoriteAdd->setToolTip(QStringLiteral("Add Favorite List"));
    btnFavoriteDel->setToolTip(QStringLiteral("Delete Favorite List"));
    connect(btnFavoriteAdd, &TzwImageBtn::clicked, this, &TFormDialbeamMain::btnFavoriteAddClick);
    connect(btnFavoriteDel, &TzwImageBtn::clicked, this, &TFormDialbeamMain::btnFavoriteDelClick);
    // Sends the buttons behind their sibling widgets, which lets the connected-call list cover
    // them when it is in front.
    btnFavoriteAdd->lower();
    btnFavoriteDel->lower();

    dxBarPopupMenuFriendList = new QMenu(this);
    dxBarPopupMenuFriendList->setObjectName("dxBarPopupMenuFriendList");
    // Makes one menu entry and stores it in the member passed by reference, so that the captions
    // and the enabling can reach it later.
    auto item
        = [this](QAction*& action, const char* name, const char* caption, void (TFormDialbeamMain::*run)()) {
              action = dxBarPopupMenuFriendList->addAction(QLatin1String(caption));
              action->setObjectName(QLatin1String(name));
              connect(action, &QAction::triggered, this, run);
          };
    item(dxBarButtonMakeCall_Friend, "dxBarButtonMakeCall_Friend", "Make A Call",
         &TFormDialbeamMain::dxBarButtonMakeCall_FriendClick);
    item(dxBarButtonTransfer_Friend, "dxBarButtonTransfer_Friend", "Transfer (Screened)",
         &TFormDialbeamMain::dxBarButtonTransfer_FriendClick);
    item(dxBarButtonTransfer_Friend_Unscrren, "dxBarButtonTransfer_Friend_Unscrren", "Transfer (Unscreened)",
         &TFormDialbeamMain::dxBarButtonTransfer_Friend_UnscrrenClick);
    item(dxBarButtonAddConference, "dxBarButtonAddConference", "Make A Conference",
         &TFormDialbeamMain::dxBarButtonAddConferenceClick);
    item(dxBarButton_Friend_FixedSMSAdd, "dxBarButton_Friend_FixedSMSAdd", "Fixed Line SMS(Menu)",
         &TFormDialbeamMain::dxBarButton_Friend_FixedSMSAddClick);
    // Until the PBX says that it carries fixed-line SMS.
    dxBarButton_Friend_FixedSMSAdd->setVisible(false);
    connect(dxBarPopupMenuFriendList, &QMenu::aboutToShow, this,
            &TFormDialbeamMain::dxBarPopupMenuFriendListPopup);
}

// Replaces the English texts set while building. It has to run after BuildListPanelLists, as the
// buttons and actions are used unchecked.
void TFormDialbeamMain::ApplyListPanelCaptions()
{
    btnFavoriteAdd->setToolTip(GetText("add_new_favorite"));
    btnFavoriteDel->setToolTip(GetText("delete"));
    const struct {
        QAction* action;
        const char* key;
    } captions[] = {
        {dxBarButtonMakeCall_Friend, "com_make_a_call"},
        {dxBarButtonTransfer_Friend, "com_transfer_call_screened"},
        {dxBarButtonTransfer_Friend_Unscrren, "com_transfer_call_unscreened"},
        {dxBarButtonAddConference, "com_make_a_conference"},
        {dxBarButton_Friend_FixedSMSAdd, "fixed_sms_add_to_list"},
    };
    for (const auto& c : captions)
        c.action->setText(GetText(QLatin1String(c.key)));
}

// ---------------------------------------------------------------------------
// The favourites

void TFormDialbeamMain::LoadSaveFavorites(bool load)
{
    // With load the file's contents replace the rows on screen; without it the rows on screen
    // replace the file's contents.
    if (!ListViewFriend)
        return;
    if (load) {
        ListViewFriend->clear();
        // Rows go in through AddOrUpdateFavorite, which also refreshes the desktop shortcut window
        // after each row if that is visible.
        for (const TFavourite& f : ReadFavoritesFile(FavoritesPath()))
            AddOrUpdateFavorite(f.Name, f.Number, true);
        return;
    }
    // A failed save is only traced. The list on screen keeps its rows and the user is not told
    // here.
    if (!WriteFavoritesFile(FavoritesPath(), FavoriteList()))
        AddTrace(QStringLiteral("Favourites not saved: ") + FavoritesPath());
}

// Adds a row, or changes the first selected one when add is false. Duplicates are not looked for,
// and nothing is written to the file: the caller has to follow with LoadSaveFavorites(false) to
// keep the change.
void TFormDialbeamMain::AddOrUpdateFavorite(const QString& name, const QString& number, bool add)
{
    if (!ListViewFriend)
        return;
    if (add) {
        auto* row = new TFriendItem(QStringList{name, number});
        row->setIcon(0, QIcon(skin::FavouriteRowPicture(kRowPictureSize)));
        // From here the tree owns the row and deletes it, on clear() for example.
        ListViewFriend->addTopLevelItem(row);
    } else {
        const QList<QTreeWidgetItem*> selected = ListViewFriend->selectedItems();
        if (selected.isEmpty())
            return;
        selected.first()->setText(0, name);
        selected.first()->setText(1, number);
    }
    if (FormDesktopShortCut && FormDesktopShortCut->isVisible())
        FormDesktopShortCut->LoadDesktopList();
}

// Removes the rows from the screen only; btnFavoriteDelClick saves afterwards.
void TFormDialbeamMain::DeleteSelectedFavorite(bool doDelete)
{
    if (!doDelete || !ListViewFriend)
        return;
    // selectedItems() returns a list of its own, so it stays valid while the rows go. Deleting a
    // QTreeWidgetItem also takes it out of its tree.
    qDeleteAll(ListViewFriend->selectedItems());
    // The tree has moved its current row to a remaining one, if there is any. Selecting it fires
    // itemSelectionChanged, which fills the favourite editor with that row.
    if (QTreeWidgetItem* focused = ListViewFriend->currentItem())
        focused->setSelected(true);
}

// Returns the rows in their present order on screen, or an empty list while the widget does not
// exist.
std::vector<TFavourite> TFormDialbeamMain::FavoriteList() const
{
    std::vector<TFavourite> list;
    if (!ListViewFriend)
        return list;
    for (int i = 0; i < ListViewFriend->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* row = ListViewFriend->topLevelItem(i);
        list.push_back({row->text(0), row->text(1)});
    }
    return list;
}

// On false the caller's number is left untouched. With several rows selected, exactly one number
// is returned.
bool TFormDialbeamMain::SelectedFavoriteNumber(QString& number) const
{
    if (!ListViewFriend)
        return false;
    const QList<QTreeWidgetItem*> selected = ListViewFriend->selectedItems();
    if (selected.isEmpty())
        return false;
    // The focused row when it is one of the selection, else the first.
    QTreeWidgetItem* row = ListViewFriend->currentItem();
    // The current row need not be selected: Ctrl+click can deselect a row and still leave it
    // current.
    if (!row || !row->isSelected())
        row = selected.first();
    number = row->text(1);
    return true;
}

void TFormDialbeamMain::btnFavoriteAddClick()
{
    ClearCallerNameCache();
    TFormLCDShortCutFriend* editor = CreateFormLCDShortCutFriend();
    // The selection decides what the button does: with none the editor opens empty to add a
    // favourite, otherwise it opens on the first selected row to change it.
    const QList<QTreeWidgetItem*> selected
        = ListViewFriend ? ListViewFriend->selectedItems() : QList<QTreeWidgetItem*>();
    if (selected.isEmpty())
        editor->FillFavoriteEditor(true, QString(), QString());
    else
        editor->FillFavoriteEditor(false, selected.first()->text(0), selected.first()->text(1));
    // One pixel below the button, 60 to the left of it.
    const QPoint at = btnFavoriteAdd->mapToGlobal(QPoint(0, btnFavoriteAdd->height() + 1));
    // With the button's corner at 500, 300 on the screen and a height of 27, the editor opens at
    // 440, 328.
    editor->move(at.x() - 60, at.y());
    editor->show();
    editor->raise();
    editor->activateWindow();
}

void TFormDialbeamMain::btnFavoriteDelClick()
{
    const int answer = CreateFormMessageDlg()->ExecuteMessageDlg(
        GetText("com_confirm"), GetText("confirm_delete_selected_list"), 1, 2, true, 0);
    // Answer 2 leaves everything as it is; any other answer deletes.
    if (answer == 2)
        return;
    ClearCallerNameCache();
    // The deletion has to come before the save, because the save writes whatever rows the list
    // holds at that moment.
    DeleteSelectedFavorite(true);
    LoadSaveFavorites(false);
}

void TFormDialbeamMain::ListViewFriendSelectItem()
{
    // Selecting a favourite readies the favourite editor to change it.
    if (!ListViewFriend || ListViewFriend->selectedItems().isEmpty())
        return;
    const QTreeWidgetItem* row = ListViewFriend->selectedItems().first();
    CreateFormLCDShortCutFriend()->FillFavoriteEditor(false, row->text(0), row->text(1));
}

// A click on a row that is already selected changes no selection and so fires no
// itemSelectionChanged; this fills the editor again in that case too.
void TFormDialbeamMain::ListViewFriendClick()
{
    ListViewFriendSelectItem();
}

// The common way out for the double click and the dialling menu entries. Without a selected row no
// key event is sent.
void TFormDialbeamMain::DialSelectedFavorite(int mode, int kind)
{
    QString number;
    if (SelectedFavoriteNumber(number))
        SendKeyEvent(mode, 0, number, 1, kind);
}

void TFormDialbeamMain::ListViewFriendDblClick()
{
    DialSelectedFavorite(kBtnModeDialString, kBtnKindPlain);
}

void TFormDialbeamMain::ListViewFriendMouseDown()
{
    // popup() returns at once, unlike exec(), and fires aboutToShow, which enables the entries
    // first. The signal's position is not taken over, so the mouse position serves instead.
    dxBarPopupMenuFriendList->popup(QCursor::pos());
}

void TFormDialbeamMain::dxBarPopupMenuFriendListPopup()
{
    // Transfer and conference need a call that is up.
    const bool callUp = ListViewCallList->topLevelItemCount() > 0;
    dxBarButtonTransfer_Friend->setEnabled(callUp);
    dxBarButtonTransfer_Friend_Unscrren->setEnabled(callUp);
    dxBarButtonAddConference->setEnabled(callUp);
    dxBarButtonMakeCall_Friend->setEnabled(true);
}

void TFormDialbeamMain::dxBarButtonMakeCall_FriendClick()
{
    DialSelectedFavorite(kBtnModeDialString, kBtnKindPlain);
}

// Transfer and conference dial digit by digit behind their key.
void TFormDialbeamMain::dxBarButtonTransfer_FriendClick()
{
    DialSelectedFavorite(kBtnModeDialKeys, kBtnKindTransferScreened);
}

void TFormDialbeamMain::dxBarButtonTransfer_Friend_UnscrrenClick()
{
    DialSelectedFavorite(kBtnModeDialKeys, kBtnKindTransferUnscreened);
}

void TFormDialbeamMain::dxBarButtonAddConferenceClick()
{
    DialSelectedFavorite(kBtnModeDialKeys, kBtnKindAddToConference);
}

// ---------------------------------------------------------------------------
// The connected-call list

void TFormDialbeamMain::UpdateCallListItem(uint32_t callId, const QString& number, int videoPicture,
                                           int partyPicture, const QString& name)
{
    // Finds the call's row or adds one. For an existing row, -1 as a picture means "leave as it
    // is". A new row has nothing to leave: video -1 gives no picture, and party -1 gives the
    // outside one.
    if (!ListViewCallList)
        return;
    // A caller without a name may arrive as the translated word for "unknown". That is treated
    // like an empty name, so the row shows the number instead.
    QString shown = name == GetText("com_unknown") ? QString() : name;
    if (shown.isEmpty())
        shown = number;
    // anyId is false here, so a call with id 0 is matched by its number alone.
    QTreeWidgetItem* row = FindCallRow(ListViewCallList, callId, number, false);
    if (!row) {
        row = new QTreeWidgetItem(ListViewCallList);
        SetPicture(row, kColVideo, videoPicture == 0 ? kPictureVideo : -1);
        row->setText(kColName, shown);
        SetPicture(row, kColName, partyPicture != 0 ? kPictureOutside : kPictureInternal);
        row->setText(kColNumber, number);
        // The id is stored only when the row is made; later updates do not touch it.
        row->setText(kColCallId, CallIdText(callId));
        return;
    }
    if (videoPicture != -1)
        SetPicture(row, kColVideo, videoPicture == 0 ? kPictureVideo : -1);
    row->setText(kColName, shown);
    if (partyPicture != -1)
        SetPicture(row, kColName, partyPicture == 0 ? kPictureInternal : kPictureOutside);
    // Needed when the row was found by its call id: the number may have changed since, and later
    // searches go by it first.
    row->setText(kColNumber, number);
}

void TFormDialbeamMain::RemoveCallListItem(uint32_t callId, const QString& number)
{
    // Removes one row at most. anyId is true, so id 0 reaches a row added without an id when no
    // number matches. Deleting the null pointer of a failed search does nothing.
    if (ListViewCallList)
        delete FindCallRow(ListViewCallList, callId, number, true);
}
