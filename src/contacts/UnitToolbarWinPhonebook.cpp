// The contacts window's phonebook page: the search box, the buttons, the
// grid over the phonebook and its pop-up menu, and what they do: dial,
// transfer or conference to a contact, search by name, add, edit, delete,
// mail, choose the columns.
#include "contacts/UnitToolbarWin.h"

#include "contacts/ContactPictures.h"
#include "contacts/GridAutoWidth.h"
#include "contacts/UnitDetailInfo.h"
#include "contacts/UnitMakeStandardFormat.h"
#include "contacts/UnitPhonebookColumn.h"
#include "core/UnitBtnEvent.h"
#include "core/UnitCommonProc.h"
#include "core/UnitGlobals.h"
#include "core/UnitLanguage.h"
#include "phone/UnitDialbeamMain.h"
#include "ui/DatasetModel.h"
#include "ui/WidgetFactory.h"
#include "ui/zwImageBtn.h"

#include <QAbstractItemView>
#include <QAction>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QTableView>

namespace {

// One phonebook grid column: its name, field, caption key (empty: its
// designed caption), designed caption, shown at start, width.
struct TPhonebookColumn {
    const char* Name;
    const char* Field;
    // Must point to a string, because ApplyPhonebookLanguage reads its first character to tell an
    // empty key from a real one.
    const char* CaptionKey;
    const char* Caption;
    // The starting state only: SetColumnVisible shows or hides most columns afterwards without
    // touching this table.
    bool Shown;
    int Width;
};
// An entry's position here is its column number in the model, and BuildPhonebookPage and
// ApplyPhonebookLanguage use the same number for widths, visibility and captions. Entries can
// therefore be moved only as whole rows. The names are also keys: KeepFixedColumnsInFront,
// NumberColumnCaption and SetColumnVisible look columns up by them, so a renamed column has to be
// renamed there too.
constexpr TPhonebookColumn kPhonebookColumns[] = {
    {"PBName", "NAME", "column_name", "Name", true, 83},
    {"PBMainNumber", "MAIN_NUM", "column_main_number", "Main Number", true, 83},
    {"PBOffice", "OFFICE", "column_office", "Office", true, 88},
    {"PBDepartment", "DEPARTMENT", "column_department", "Department", false, 88},
    {"PBOfficeTel1", "OFFICE_TEL1", "column_office_tel1", "Office Tel.1", false, 74},
    {"PBOfficeTel2", "OFFICE_TEL2", "column_office_tel2", "Office Tel.2", false, 74},
    {"PBOfficeFax", "OFFICE_FAX", "column_office_fax", "Office FAX", false, 74},
    {"PBEmail", "EMAIL_ADDR", "column_email", "Email", false, 75},
    {"PBOfficeAddr", "OFFICE_ADDR", "column_office_addr", "Office Address", false, 73},
    {"PBHomeTel", "HOME_TEL", "column_home_tel", "Home Tel.", false, 74},
    {"PBCelluar", "CELLUAR", "column_cellular", "Celluar", false, 74},
    {"PBHomeAddr", "HOME_ADDR", "column_home_address", "Home Address", false, 74},
    {"PBMemo", "MEMO", "column_memo", "Memo", false, 75},
    {"PBImagePath", "IMG_PATH", "", "ImagePath", false, 72},
    {"PBKeyWindow", "RELATED_WND", "", "KeyWindow", false, 78},
};
// The narrowest a header section can be made; each designed width above is larger, the smallest
// being 72.
constexpr int kMinColumnWidth = 50;
constexpr int kPanelHeight = 31;
constexpr int kButtonWidth = 38;
constexpr int kButtonHeight = 22;
// The designed page width; the last two buttons keep their distance from
// its right edge.
constexpr int kDesignedPageWidth = 407;

// An exact, case-sensitive match. An empty name matches nothing, so before any column has had the
// focus PickContactNumber goes on to its search through the number fields.
bool IsNumberField(const QString& field)
{
    for (const char* f : kNumberFields)
        if (field == QLatin1String(f))
            return true;
    return false;
}

// Vertical grid lines only, in the skin's separator colour.
class TVerticalLinesDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // The cell is painted first so that its background and selection colour do not cover the
        // line.
        QStyledItemDelegate::paint(p, option, index);
        // The view hands the same painter to one cell after another, so the pen has to be put back
        // or it would carry over to the next cell.
        p->save();
        p->setPen(skin::kSeparator);
        // The right edge of a QRect is the last pixel inside it: a cell at x 0 with width 83 gets
        // its line at x 82, within its own area.
        p->drawLine(option.rect.topRight(), option.rect.bottomRight());
        p->restore();
    }
};

} // namespace

// Chooses the number the dial commands send for a row. A focused number column decides alone: if
// it is empty the result is empty, and no other number is put in its place. With the focus on any
// other column the first filled field in the order of kNumberFields is taken. An invalid row gives
// an empty string.
QString PickContactNumber(const vplat::RowView& row, const QString& focusedField)
{
    if (!row.IsValid())
        return QString();
    if (IsNumberField(focusedField))
        return row.FieldByName(focusedField).AsString();
    for (const char* f : kNumberFields) {
        const QString v = row.FieldByName(QString::fromLatin1(f)).AsString();
        if (!v.isEmpty())
            return v;
    }
    return QString();
}

// Makes the model over the dataset and the pop-up menu, both with their designed captions;
// ApplyPhonebookLanguage replaces those later. It has to run before BuildPhonebookPage, which
// gives the model to the grid.
void TFormToolbarWin::BuildPhonebookData()
{
    std::vector<vui::DatasetModel::Column> columns;
    for (const TPhonebookColumn& c : kPhonebookColumns)
        columns.push_back(
            {QString::fromLatin1(c.Name), QString::fromLatin1(c.Field), QString::fromLatin1(c.Caption)});
    DataSourcePhoneBook = new vui::DatasetModel(ClientDataSetPhoneBook, std::move(columns), this);
    DataSourcePhoneBook->setObjectName("DataSourcePhoneBook");

    QMenu* m = new QMenu(this);
    m->setObjectName("dxBarPopupMenuPhoneBook");
    dxBarPopupMenuPhoneBook = m;
    // Adds one menu entry, after a separator line if asked, and ties it to a handler without
    // parameters. The object name is the same as the member that keeps the action.
    auto item = [this, m](const char* name, const char* caption, void (TFormToolbarWin::*handler)(),
                          bool separator) {
        if (separator)
            m->addSeparator();
        QAction* a = m->addAction(QString::fromLatin1(caption));
        a->setObjectName(QLatin1String(name));
        connect(a, &QAction::triggered, this, handler);
        return a;
    };
    dxBarPhoneBookCall
        = item("dxBarPhoneBookCall", "Make A Call", &TFormToolbarWin::btnPB_MakeCallClick, false);
    dxBarPhoneBookTransferCall = item("dxBarPhoneBookTransferCall", "Transfer (Screened)",
                                      &TFormToolbarWin::dxBarPhoneBookTransferCallClick, false);
    dxBarPhoneBookTransferCallUnscreen
        = item("dxBarPhoneBookTransferCallUnscreen", "Transfer (Unscreened)",
               &TFormToolbarWin::dxBarPhoneBookTransferCallUnscreenClick, false);
    dxBarPhoneBookConfCall = item("dxBarPhoneBookConfCall", "Make A Conference",
                                  &TFormToolbarWin::dxBarPhoneBookConfCallClick, false);
    // The group-call, fixed-line SMS and scheduled-dial items are added by
    // the windows they open, when those exist.
    dxBarPhoneBookAdd = item("dxBarPhoneBookAdd", "Add New", &TFormToolbarWin::btnPB_NewClick, true);
    dxBarPhoneBookEdit = item("dxBarPhoneBookEdit", "Edit", &TFormToolbarWin::btnPB_EditClick, false);
    dxBarPhoneBookDel = item("dxBarPhoneBookDel", "Delete", &TFormToolbarWin::btnPB_DelClick, false);
    dxBarPhoneBookEmail = item("dxBarPhoneBookEmail", "Email", &TFormToolbarWin::btnPB_EmailClick, false);
    dxBarPhoneBookColOption = item("dxBarPhoneBookColOption", "Customize Column",
                                   &TFormToolbarWin::dxBarPhoneBookColOptionClick, false);
    dxBarPhoneBookMakeStandard = item("dxBarPhoneBookMakeStandard", "Make Standard Format",
                                      &TFormToolbarWin::dxBarPhoneBookMakeStandardClick, true);
    // Stays out of the menu until RevealMakeStandardFormat is called.
    dxBarPhoneBookMakeStandard->setVisible(false);
}

// Builds the search panel and the grid and connects them to the handlers below. The order matters
// in several places: the model is set before the selection model is used, the widths are set
// before any column is hidden, and the layout runs once all the widgets exist.
void TFormToolbarWin::BuildPhonebookPage()
{
    QWidget* page = cxTabSheetPhonebook;
    PanelPhonebook = ui::Make<QWidget>(page, "PanelPhonebook", QRect(0, 0, kDesignedPageWidth, kPanelHeight));
    ui::StyleClient(PanelPhonebook, skin::kPanelBack);
    cxTextEditPB_Search = ui::MakeEdit(PanelPhonebook, "cxTextEditPB_Search", 50, QRect(2, 5, 80, 22));
    auto button = [this](const char* name, int x, const skin::GlyphPainter& glyph) {
        TzwImageBtn* b
            = ui::MakeImageButton(PanelPhonebook, name, QRect(x, 5, kButtonWidth, kButtonHeight), glyph);
        return b;
    };
    btnPB_New = button("btnPB_New", 86, contacts::NewGlyph());
    btnPB_Edit = button("btnPB_Edit", 128, contacts::EditGlyph());
    btnPB_Del = button("btnPB_Del", 170, contacts::DeleteGlyph());
    btnPB_Email = button("btnPB_Email", 320, contacts::MailGlyph());
    btnPB_MakeCall = button("btnPB_MakeCall", 364, contacts::CallGlyph());
    // Never visible on the page, but its clicked signal is connected below, so clicking it from
    // code runs the same search as typing does.
    btnPB_Search = ui::Make<QPushButton>(PanelPhonebook, "btnPB_Search", QRect(0, 0, 1, 1));
    btnPB_Search->hide();

    btnPB_New->OnClick = [this] { btnPB_NewClick(); };
    btnPB_Edit->OnClick = [this] { btnPB_EditClick(); };
    btnPB_Del->OnClick = [this] { btnPB_DelClick(); };
    btnPB_Email->OnClick = [this] { btnPB_EmailClick(); };
    btnPB_MakeCall->OnClick = [this] { btnPB_MakeCallClick(); };
    connect(btnPB_Search, &QPushButton::clicked, this, &TFormToolbarWin::btnPB_SearchClick);
    // Fires for each change of the text, including one made from code, so the filter follows the
    // box letter by letter; Enter just runs the same search again.
    connect(cxTextEditPB_Search, &QLineEdit::textChanged, this, &TFormToolbarWin::btnPB_SearchClick);
    connect(cxTextEditPB_Search, &QLineEdit::returnPressed, this, &TFormToolbarWin::btnPB_SearchClick);

    QTableView* v = ui::Make<QTableView>(page, "cxGridPhonebookView", QRect());
    cxGridPhonebookView = v;
    v->setModel(DataSourcePhoneBook);
    // Without this a double-click could open a cell editor as well as dial.
    v->setEditTriggers(QAbstractItemView::NoEditTriggers);
    v->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Several rows can be selected for delete and mail, while the dial commands and edit work on
    // the current row alone.
    v->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // The view's own grid would draw horizontal lines too; TVerticalLinesDelegate draws the
    // vertical ones instead.
    v->setShowGrid(false);
    // A view does not take ownership of its delegate, so the view is made its parent to have it
    // deleted along.
    v->setItemDelegate(new TVerticalLinesDelegate(v));
    v->setWordWrap(false);
    v->setAlternatingRowColors(false);
    v->verticalHeader()->hide();
    v->verticalHeader()->setDefaultSectionSize(18);
    v->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    v->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    v->setContextMenuPolicy(Qt::CustomContextMenu);
    QHeaderView* h = v->horizontalHeader();
    h->setMinimumSectionSize(kMinColumnWidth);
    h->setSectionsMovable(true);
    h->setHighlightSections(false);
    h->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    for (int i = 0; i < int(std::size(kPhonebookColumns)); ++i)
        h->resizeSection(i, kPhonebookColumns[i].Width);
    // The columns fill the grid's width, in proportion to the designed
    // widths (taken while every column still shows its width).
    PhonebookAutoWidth = new TGridAutoWidth(v);
    for (int i = 0; i < int(std::size(kPhonebookColumns)); ++i)
        v->setColumnHidden(i, !kPhonebookColumns[i].Shown);
    // No sort order of its own: table order until the user clicks a header.
    h->setSortIndicator(-1, Qt::AscendingOrder);
    // Turning sorting on sorts at once by the section the indicator shows, which is why the
    // indicator is set to -1 beforehand; the other way round the table would start out sorted.
    v->setSortingEnabled(true);
    connect(h, &QHeaderView::sectionMoved, this, [this] { KeepFixedColumnsInFront(); });
    connect(v, &QTableView::doubleClicked, this,
            [this](const QModelIndex& i) { cxGridPhonebookViewCellDblClick(i.row(), i.column()); });
    // Remembers the field, not the column name, of the cell last moved to, for PickContactNumber.
    // When there is no current cell the last field is kept. The selection model belongs to the
    // model set above: another setModel call would bring a new one, without this connection.
    connect(v->selectionModel(), &QItemSelectionModel::currentColumnChanged, this,
            [this](const QModelIndex& current) {
                if (current.isValid())
                    FocusedColumnId = DataSourcePhoneBook->Columns()[current.column()].field;
            });
    // The call items are enabled or disabled just before the menu opens. The position arrives in
    // the viewport's coordinates, so it is mapped from the viewport; mapped from the view it would
    // be off by the height of the header.
    connect(v, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        dxBarPopupMenuPhoneBookPopup();
        dxBarPopupMenuPhoneBook->popup(cxGridPhonebookView->viewport()->mapToGlobal(at));
    });
    // PhonebookEventFilter looks for key releases on the grid and for resizes of the page, so both
    // are watched.
    v->installEventFilter(this);
    page->installEventFilter(this);
    // A search or another phonebook: the first row is the current one again.
    connect(ClientDataSetPhoneBook, &vplat::Dataset::FilterChanged, this,
            &TFormToolbarWin::PhonebookFilterChanged);
    connect(ClientDataSetPhoneBook, &vplat::Dataset::DataReset, this,
            &TFormToolbarWin::PhonebookFilterChanged);

    LayoutPhonebookPage();
    // The page's size is read again whenever another tab comes to the front.
    connect(cxPageControlToolbar, &QStackedWidget::currentChanged, this, [this] { LayoutPhonebookPage(); });
}

// Fits the panel and grid to the page's present size. The two right-hand buttons keep their
// designed distance from the right edge: on a page 500 wide Email goes to 500 - (407 - 320) = 413
// and the call button to 500 - (407 - 364) = 457, while at 407 both stand where they were
// designed.
void TFormToolbarWin::LayoutPhonebookPage()
{
    const int w = cxTabSheetPhonebook->width();
    const int h = cxTabSheetPhonebook->height();
    PanelPhonebook->setGeometry(0, 0, w, kPanelHeight);
    btnPB_Email->move(w - (kDesignedPageWidth - 320), 5);
    btnPB_MakeCall->move(w - (kDesignedPageWidth - 364), 5);
    cxGridPhonebookView->setGeometry(0, kPanelHeight, w, h - kPanelHeight);
}

// Returns true, which stops the event, only for the Delete key let go on the grid; the key then
// takes the same path as the delete button, question included. A resize is acted on and still
// passed on to the page.
bool TFormToolbarWin::PhonebookEventFilter(QObject* watched, QEvent* e)
{
    if (watched == cxGridPhonebookView && e->type() == QEvent::KeyRelease
        && static_cast<QKeyEvent*>(e)->key() == Qt::Key_Delete) {
        btnPB_DelClick();
        return true;
    }
    if (watched == cxTabSheetPhonebook && e->type() == QEvent::Resize)
        LayoutPhonebookPage();
    return false;
}

// Replaces the texts of buttons, menu and column headers by those of the current language. Each
// text is set outright, so it can be run again after a language change, but the model, menu and
// buttons must exist by then.
void TFormToolbarWin::ApplyPhonebookLanguage()
{
    auto t = [](const char* key) { return GetText(QString::fromLatin1(key)); };
    btnPB_New->setToolTip(t("com_add_new"));
    btnPB_Edit->setToolTip(t("com_edit"));
    btnPB_Del->setToolTip(t("com_delete"));
    btnPB_Email->setToolTip(t("com_send_to_email"));
    btnPB_MakeCall->setToolTip(t("com_make_a_call"));
    dxBarPhoneBookAdd->setText(t("com_add_new"));
    dxBarPhoneBookEdit->setText(t("com_edit"));
    dxBarPhoneBookDel->setText(t("com_delete"));
    dxBarPhoneBookEmail->setText(t("com_send_to_email"));
    dxBarPhoneBookCall->setText(t("com_make_a_call"));
    dxBarPhoneBookColOption->setText(t("com_customize_column"));
    dxBarPhoneBookMakeStandard->setText(t("standard_format_title"));
    dxBarPhoneBookTransferCall->setText(t("com_transfer_call_screened"));
    dxBarPhoneBookTransferCallUnscreen->setText(t("com_transfer_call_unscreened"));
    dxBarPhoneBookConfCall->setText(t("com_make_a_conference"));
    // Columns without a key keep the designed caption.
    for (int i = 0; i < int(std::size(kPhonebookColumns)); ++i)
        if (*kPhonebookColumns[i].CaptionKey)
            DataSourcePhoneBook->SetCaption(i, t(kPhonebookColumns[i].CaptionKey));
}

// Runs after each move of a header section and puts the two fixed columns back. Positions are
// compared as the user sees them (visual index), while the model's column numbers stay the same
// throughout.
void TFormToolbarWin::KeepFixedColumnsInFront()
{
    // Name and main number are the first two columns, whatever is dragged.
    if (m_fixingColumns)
        return;
    // moveSection emits sectionMoved itself, which leads straight back into this method; the flag
    // makes those inner calls return at once.
    m_fixingColumns = true;
    QHeaderView* h = cxGridPhonebookView->horizontalHeader();
    const int name = DataSourcePhoneBook->ColumnOf(QStringLiteral("PBName"));
    const int main = DataSourcePhoneBook->ColumnOf(QStringLiteral("PBMainNumber"));
    // Name goes first because moving it shifts the others. If Office is dragged to the front the
    // order is Office, Name, Main Number; moving Name to 0 gives Name, Office, Main Number, and
    // only then is the main number found at 2 and moved to 1.
    if (h->visualIndex(name) != 0)
        h->moveSection(h->visualIndex(name), 0);
    if (h->visualIndex(main) != 1)
        h->moveSection(h->visualIndex(main), 1);
    m_fixingColumns = false;
}

void TFormToolbarWin::PhonebookFilterChanged()
{
    SelectFirstRow(cxGridPhonebookView);
}

// The caption, in the current language, of one of five number columns, counted from 0 in the order
// of the list below. An index outside 0 to 4 gives an empty string.
QString TFormToolbarWin::NumberColumnCaption(int index) const
{
    EnsureBuilt();
    static constexpr const char* names[]
        = {"PBMainNumber", "PBOfficeTel1", "PBOfficeTel2", "PBHomeTel", "PBCelluar"};
    if (index < 0 || index >= int(std::size(names)))
        return QString();
    const int column = DataSourcePhoneBook->ColumnOf(QString::fromLatin1(names[index]));
    return DataSourcePhoneBook->headerData(column, Qt::Horizontal).toString();
}

void TFormToolbarWin::SetColumnVisible(const QString& name, bool visible)
{
    EnsureBuilt();
    // Four columns are not open to choice: name and main number stay shown, the picture path and
    // key window stay hidden. A request for one of them is ignored.
    if (name == QLatin1String("PBName") || name == QLatin1String("PBMainNumber")
        || name == QLatin1String("PBImagePath") || name == QLatin1String("PBKeyWindow"))
        return;
    const int column = DataSourcePhoneBook->ColumnOf(name);
    if (column >= 0) {
        cxGridPhonebookView->setColumnHidden(column, !visible);
        // The columns now shown have to share the grid's width anew.
        PhonebookAutoWidth->Fit();
    }
}

// An unknown name counts as not visible.
bool TFormToolbarWin::ColumnVisible(const QString& name) const
{
    EnsureBuilt();
    const int column = DataSourcePhoneBook->ColumnOf(name);
    return column >= 0 && !cxGridPhonebookView->isColumnHidden(column);
}

// ---------------------------------------------------------------------------
// Rows the user sees

vplat::Bookmark TFormToolbarWin::FocusedBookmark()
{
    EnsureBuilt();
    // Counts the rows the grid shows, so a search without a hit gives no bookmark even though the
    // phonebook has contacts.
    if (DataSourcePhoneBook->rowCount() == 0)
        return vplat::kNoBookmark;
    QModelIndex current = cxGridPhonebookView->currentIndex();
    // Without a current row the first one is selected and the index read again, so asking for the
    // focused contact can change the selection.
    if (!current.isValid()) {
        SelectFirstRow(cxGridPhonebookView);
        current = cxGridPhonebookView->currentIndex();
    }
    return DataSourcePhoneBook->BookmarkAt(current.isValid() ? current.row() : 0);
}

// Gives bookmarks instead of row numbers, since a row number changes its meaning when rows are
// sorted, filtered or deleted. The order is that of the selection, which need not be the order on
// screen.
std::vector<vplat::Bookmark> TFormToolbarWin::SelectedBookmarks() const
{
    EnsureBuilt();
    std::vector<vplat::Bookmark> out;
    for (const QModelIndex& i : cxGridPhonebookView->selectionModel()->selectedRows())
        out.push_back(DataSourcePhoneBook->BookmarkAt(i.row()));
    return out;
}

// Makes a contact the current row and scrolls to it; InsertContact calls it for the row just
// added. If the current search hides that contact there is no row for it and nothing moves.
void TFormToolbarWin::FocusBookmark(vplat::Bookmark bookmark)
{
    EnsureBuilt();
    const int row = DataSourcePhoneBook->RowOf(bookmark);
    if (row < 0)
        return;
    // Keeps the column the user was in. Without a current cell the column is -1, which max turns
    // into 0.
    const QModelIndex i
        = DataSourcePhoneBook->index(row, std::max(0, cxGridPhonebookView->currentIndex().column()));
    // NoUpdate moves the current cell and leaves the selected rows as they are.
    cxGridPhonebookView->selectionModel()->setCurrentIndex(i, QItemSelectionModel::NoUpdate);
    cxGridPhonebookView->scrollTo(i);
}

// ---------------------------------------------------------------------------
// Dialling

void TFormToolbarWin::SendContactNumber(int mode, int kind)
{
    // All four dial commands come through here and act on the focused row, however many rows are
    // selected.
    const vplat::Bookmark b = FocusedBookmark();
    if (b == vplat::kNoBookmark)
        return;
    // This is the number as the contact shows it, not the dial digits RecordOf keeps in the hidden
    // fields.
    const QString number = PickContactNumber(ClientDataSetPhoneBook->Row(b), FocusedColumnId);
    // Also reached when the focused number column is empty although the contact has other numbers.
    if (number.isEmpty()) {
        ShowMsg(GetText(QStringLiteral("error_no_reg_number")), QString(), 2);
        return;
    }
    SendKeyEvent(mode, 0, number, 1, kind, 0, QString());
}

void TFormToolbarWin::btnPB_MakeCallClick()
{
    EnsureBuilt();
    SendContactNumber(kBtnModeDialString, kBtnKindPlain);
}

// Both transfers and the conference send the number in the same mode, kBtnModeDialKeys, and differ
// only in the kind; a plain call uses kBtnModeDialString instead.
void TFormToolbarWin::dxBarPhoneBookTransferCallClick()
{
    EnsureBuilt();
    SendContactNumber(kBtnModeDialKeys, kBtnKindTransferScreened);
}

void TFormToolbarWin::dxBarPhoneBookTransferCallUnscreenClick()
{
    EnsureBuilt();
    SendContactNumber(kBtnModeDialKeys, kBtnKindTransferUnscreened);
}

void TFormToolbarWin::dxBarPhoneBookConfCallClick()
{
    EnsureBuilt();
    SendContactNumber(kBtnModeDialKeys, kBtnKindAddToConference);
}

// Dials the number in the cell that was double-clicked, or MAIN_NUM when the cell is not in a
// number column. Unlike PickContactNumber it does not search the other fields: if the chosen one
// is empty nothing is dialled and no message appears.
void TFormToolbarWin::cxGridPhonebookViewCellDblClick(int row, int column)
{
    EnsureBuilt();
    const vplat::Bookmark b = DataSourcePhoneBook->BookmarkAt(row);
    if (b == vplat::kNoBookmark || column < 0 || column >= DataSourcePhoneBook->columnCount())
        return;
    const QString field = DataSourcePhoneBook->Columns()[column].field;
    const vplat::RowView r = ClientDataSetPhoneBook->Row(b);
    const QString number
        = r.FieldByName(IsNumberField(field) ? field : QStringLiteral("MAIN_NUM")).AsString();
    if (!number.isEmpty())
        SendKeyEvent(kBtnModeDialString, 0, number, 1, kBtnKindPlain, 0, QString());
}

namespace {

// Connected calls: the main window's list of them once it has one, else
// the calls the PBX reports as connected.
int ConnectedCallCount()
{
    // Once the list exists its row count is the answer, even when it is 0; the PBX's records are
    // consulted only when there is no such list.
    if (FormDialbeamMain)
        if (auto* list = FormDialbeamMain->findChild<QAbstractItemView*>(QStringLiteral("ListViewCallList")))
            return list->model() ? list->model()->rowCount() : 0;
    // A record needs both a call ID and status 2: of the ID and status pairs (0, 2), (17, 2) and
    // (18, 1) only the second counts, giving 1.
    int n = 0;
    for (const CallInfo& c : gCallInfos)
        if (c.dwCallID != 0 && c.Status == 2)
            ++n;
    return n;
}

} // namespace

// Transfer and conference need a connected call to act on. The state is worked out each time the
// menu is about to open and does not change while it is open.
void TFormToolbarWin::dxBarPopupMenuPhoneBookPopup()
{
    const bool inCall = ConnectedCallCount() > 0;
    dxBarPhoneBookTransferCall->setEnabled(inCall);
    dxBarPhoneBookTransferCallUnscreen->setEnabled(inCall);
    dxBarPhoneBookConfCall->setEnabled(inCall);
}

// ---------------------------------------------------------------------------
// Search

void TFormToolbarWin::btnPB_SearchClick()
{
    EnsureBuilt();
    // The names that begin with the text, in any letter case; the text is
    // matched literally (an apostrophe, "%" or "_" is itself).
    const QString t = cxTextEditPB_Search->text();
    // An empty box shows all contacts again. The filter is cleared only if there is one, so
    // pressing Enter in an empty box leaves an unfiltered grid and its current row alone.
    if (t.isEmpty()) {
        if (ClientDataSetPhoneBook->IsFiltered())
            ClientDataSetPhoneBook->ClearFilter();
        return;
    }
    // Looked up once here, as the test below runs for row after row.
    const int name = ClientDataSetPhoneBook->FieldIndex(QStringLiteral("NAME"));
    // Text and field index are captured by value because the dataset can go on using the filter
    // after this method has returned. With "an" typed, "Anna" and "ANDERS" stay and "Joanna" goes.
    ClientDataSetPhoneBook->SetFilter(
        [t, name](const vplat::RowView& row) { return row.Text(name).startsWith(t, Qt::CaseInsensitive); });
}

// ---------------------------------------------------------------------------
// Add, edit, delete, mail, columns

void TFormToolbarWin::btnPB_NewClick()
{
    EnsureBuilt();
    ClearCallerNameCache();
    TFormDetailInfo* editor = CreateContactEditor(this);
    LastEditorHandle = editor;
    // The last argument tells a new contact (0) from an existing one (1, in btnPB_EditClick). A
    // new contact has no row yet, so no edit lock is taken.
    editor->SetContactData(this, DETAIL_INFO(), 0);
    editor->show();
}

void TFormToolbarWin::btnPB_EditClick()
{
    EnsureBuilt();
    const vplat::Bookmark b = FocusedBookmark();
    if (b == vplat::kNoBookmark)
        return;
    // One row is never open in two editors.
    if (TFormDetailInfo* open = EditorOf(b)) {
        // The row already has an editor, so that window is brought to the front with whatever has
        // been typed in it.
        open->show();
        open->raise();
        open->activateWindow();
        return;
    }
    ClearCallerNameCache();
    TFormDetailInfo* editor = CreateContactEditor(this);
    LastEditorHandle = editor;
    // The lock is filed under the row's bookmark. DetailOf puts the same bookmark in the data
    // given to the editor, and ReleaseContactEditLock uses it to remove the entry; until then
    // another edit of this row finds this window.
    m_editLocks.insert(b, editor);
    editor->SetContactData(this, DetailOf(b), 1);
    editor->show();
}

void TFormToolbarWin::btnPB_DelClick()
{
    EnsureBuilt();
    // Without the main window's services AskYesNo answers no, so nothing is deleted unasked.
    if (!AskYesNo(QStringLiteral("confirm_delete_selected_list")))
        return;
    if (ClientDataSetPhoneBook->IsEmpty())
        return;
    const std::vector<vplat::Bookmark> rows = SelectedBookmarks();
    if (rows.empty())
        return;
    if (!ClientDataSetPhoneBook->Delete(rows))
        ReportWriteFailure(false);
    // Done whether or not the delete succeeded, unlike DeleteContactFromExternal, which clears the
    // cache only after a success.
    ClearCallerNameCache();
}

// Opens one mail to all selected contacts. Those without an address are left out.
void TFormToolbarWin::btnPB_EmailClick()
{
    EnsureBuilt();
    if (ClientDataSetPhoneBook->IsEmpty())
        return;
    QStringList to;
    for (vplat::Bookmark b : SelectedBookmarks()) {
        const QString a = ClientDataSetPhoneBook->Row(b).FieldByName(QStringLiteral("EMAIL_ADDR")).AsString();
        if (!a.isEmpty())
            to << a;
    }
    // BuildMailtoUrl splits this list at ";" again, so a contact whose field holds two addresses
    // separated that way adds two recipients.
    SendEmail(to.join(';'), QString(), QString(), QString(), QString());
}

void TFormToolbarWin::dxBarPhoneBookColOptionClick()
{
    // Does nothing as long as the column window has not been created.
    if (FormPhonebookColumn) {
        FormPhonebookColumn->show();
        FormPhonebookColumn->raise();
    }
}

void TFormToolbarWin::dxBarPhoneBookMakeStandardClick()
{
    if (FormMakeStandardFormat) {
        FormMakeStandardFormat->show();
        FormMakeStandardFormat->raise();
    }
}

// Shows the menu item and sets the flag together, so the item is visible exactly when
// IsStandardFormatEnabled says yes.
void TFormToolbarWin::RevealMakeStandardFormat()
{
    m_standardFormatRevealed = true;
    dxBarPhoneBookMakeStandard->setVisible(true);
}

// LookupPhonebookName asks this too: only once the function has been revealed does a running
// format batch hold back name lookups.
bool TFormToolbarWin::IsStandardFormatEnabled() const
{
    return m_standardFormatRevealed;
}
