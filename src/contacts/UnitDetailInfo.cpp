/*
 * Shows one contact of the phonebook for editing, or empty fields for a new one, and gives the
 * result to the contacts window to save. An editor is made by CreateContactEditor, filled by
 * SetContactData and then shown; the mode must be set before showing, because the title depends on
 * it. ContactRecord holds what has no edit of its own, the bookmark and the picture path, while
 * the rest is read from the controls on OK. Number fields can be passed through the shared
 * confirmation dialog. Closing destroys the editor, and its destructor gives up the lock on the
 * edited row.
 */
#include "contacts/UnitDetailInfo.h"

#include "contacts/ContactPictures.h"
#include "contacts/UnitConfirmPhoneNumber.h"
#include "contacts/UnitToolbarWin.h"
#include "core/UnitLanguage.h"
#include "ui/WidgetFactory.h"
#include "ui/zwImageBtn.h"
#include "ui/zwToolbarBtn.h"

#include <QAction>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>

namespace {

constexpr int kWidth = 426;
constexpr int kHeight = 392;
constexpr int kPictureSize = 72;
constexpr int kRowHeight = 26;
constexpr int kEditHeight = 21;

} // namespace

// The callback runs before the base class opens the list, so the list can be refilled just in
// time.
void TNumberComboBox::showPopup()
{
    if (OnDropDown)
        OnDropDown();
    QComboBox::showPopup();
}

TFormDetailInfo::TFormDetailInfo(QWidget* parent) : QWidget(parent, Qt::Window | Qt::FramelessWindowHint)
{
    setObjectName("FormDetailInfo");
    // The editor deletes itself once closed, so a pointer kept to it elsewhere must be able to
    // notice that, as the QPointer in CreateContactEditor does.
    setAttribute(Qt::WA_DeleteOnClose);
    ui::StyleClient(this, skin::kPanelBack);
    resize(kWidth, kHeight);
    Frame = std::make_unique<ui::TSkinFrame>(ui::MakeSkinFrame(this));
    LabelTitle = Frame->LabelTitle;
    btnClose = Frame->zwImageBtnClose;
    btnClose->setObjectName("btnClose");
    btnClose->OnClick = [this] { close(); };

    PanelPic = ui::Make<QWidget>(this, "PanelPic", QRect(14, 38, kPictureSize + 2, kPictureSize + 2));
    ui::StyleClient(PanelPic, skin::kFrameLine);
    ImageUser = ui::Make<QLabel>(PanelPic, "ImageUser", QRect(1, 1, kPictureSize, kPictureSize));
    ImageUser->setScaledContents(true);
    ImageUser->setCursor(Qt::PointingHandCursor);
    ImageUser->setContextMenuPolicy(Qt::CustomContextMenu);
    ImageUser->installEventFilter(this);
    PopupMenuPicture = new QMenu(this);
    PopupClear = PopupMenuPicture->addAction(QString());
    PopupClear->setObjectName("PopupClear");
    connect(PopupClear, &QAction::triggered, this, &TFormDetailInfo::PopupClearClick);
    connect(ImageUser, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { PopupMenuPicture->popup(ImageUser->mapToGlobal(at)); });
    ShowDefaultPicture();

    // Beside the picture: name, main number, office and department.
    auto label = [this](const char* name, const QRect& r) { return ui::MakeLabel(this, name, QString(), r); };
    // Makes the label of row i and returns the place for its edit, so one call sets up both. Row 3
    // lies at y = 38 + 3 * 26 = 116.
    auto topRow = [&](int i, const char* labelName) {
        label(labelName, QRect(100, 38 + i * kRowHeight, 92, kEditHeight));
        return QRect(196, 38 + i * kRowHeight, 216, kEditHeight);
    };
    EditName = ui::MakeEdit(this, "EditName", 50, topRow(0, "LabelName"));
    ComboBoxMainNumber = ui::Make<TNumberComboBox>(this, "ComboBoxMainNumber", topRow(1, "LabelMainNumber"));
    ComboBoxMainNumber->setEditable(true);
    // Without this, Enter in the combo box would add the typed text to its list; the list is meant
    // to hold the contact's own numbers.
    ComboBoxMainNumber->setInsertPolicy(QComboBox::NoInsert);
    ComboBoxMainNumber->lineEdit()->setMaxLength(50);
    ComboBoxMainNumber->OnDropDown = [this] { ComboBoxMainNumberDropDown(); };
    // In an editable combo box the mouse events over the text go to the inner line edit, so the
    // filter has to sit there and not on the box.
    ComboBoxMainNumber->lineEdit()->installEventFilter(this);
    EditOffice = ui::MakeEdit(this, "EditOffice", 50, topRow(2, "LabelOffice"));
    EditDepartMent = ui::MakeEdit(this, "EditDepartMent", 50, topRow(3, "LabelDepartment"));

    // Below: the numbers in two columns, then the addresses and the memo.
    const int below = 38 + 4 * kRowHeight + 6;
    // Two label and edit pairs per row. below is 38 + 104 + 6 = 148, so row 1, column 1 puts the
    // label at (218, 174) and the edit at x 304 to 412, where the full-width rows end too.
    auto half = [&](int row, int col, const char* labelName) {
        const int x = col == 0 ? 14 : 218;
        const int y = below + row * kRowHeight;
        label(labelName, QRect(x, y, 84, kEditHeight));
        return QRect(x + 86, y, 108, kEditHeight);
    };
    auto full = [&](int row, const char* labelName) {
        const int y = below + row * kRowHeight;
        label(labelName, QRect(14, y, 84, kEditHeight));
        return QRect(100, y, 312, kEditHeight);
    };
    EditOfficeTel1 = ui::MakeEdit(this, "EditOfficeTel1", 50, half(0, 0, "LabelOfficeTel1"));
    EditOfficeTel2 = ui::MakeEdit(this, "EditOfficeTel2", 50, half(0, 1, "LabelOfficeTel2"));
    EditHomeTel = ui::MakeEdit(this, "EditHomeTel", 50, half(1, 0, "LabelHomeTel"));
    EditCellPhone = ui::MakeEdit(this, "EditCellPhone", 50, half(1, 1, "LabelCellPhone"));
    EditOfficeFax = ui::MakeEdit(this, "EditOfficeFax", 50, half(2, 0, "LabelOfficeFax"));
    EditEmail = ui::MakeEdit(this, "EditEmail", 255, full(3, "LabelEmail"));
    EditOfficeAddr = ui::MakeEdit(this, "EditOfficeAddr", 255, full(4, "LabelOfficeAddr"));
    EditHomeAddr = ui::MakeEdit(this, "EditHomeAddr", 255, full(5, "LabelHomeAddr"));
    {
        const int y = below + 6 * kRowHeight;
        label("LabelMemo", QRect(14, y, 84, kEditHeight));
        // The memo takes the height that is left: y is 148 + 6 * 26 = 304, so it is 392 - 46 - 304
        // = 42 high and ends at 346, above the buttons at 354.
        Memo = ui::Make<QPlainTextEdit>(this, "Memo", QRect(100, y, 312, kHeight - 46 - y));
        Memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        Memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        QPalette pal = Memo->palette();
        pal.setColor(QPalette::Base, skin::kWindowBack);
        pal.setColor(QPalette::Text, skin::kInk);
        Memo->setPalette(pal);
        // At most 255 characters, like the field it was designed for.
        connect(Memo, &QPlainTextEdit::textChanged, this, [this] {
            // setPlainText raises textChanged again from inside this handler. A paste that makes
            // 300 characters is cut to 255; the nested run then finds 255 and stops. The cursor is
            // moved because setPlainText puts it back at the start.
            const QString t = Memo->toPlainText();
            if (t.size() > 255) {
                Memo->setPlainText(t.left(255));
                Memo->moveCursor(QTextCursor::End);
            }
        });
    }
    for (QLineEdit* e : {EditOfficeTel1, EditOfficeTel2, EditOfficeFax, EditHomeTel, EditCellPhone})
        e->installEventFilter(this);

    btnOK = ui::MakeToolbarButton(this, "btnOK", QRect(kWidth - 2 * 75 - 20, kHeight - 38, 75, 27));
    btnCancel = ui::MakeToolbarButton(this, "btnCancel", QRect(kWidth - 75 - 14, kHeight - 38, 75, 27));
    btnOK->OnClick = [this] { btnOKClick(); };
    btnCancel->OnClick = [this] { btnCancelClick(); };
    Frame->Raise();
}

// Only mode 1 has a row to release; a new contact never had one. The release uses the bookmark in
// ContactRecord, so that must stay as SetContactData stored it.
TFormDetailInfo::~TFormDetailInfo()
{
    // Every close path ends here: the row is free again.
    if (EditMode == 1 && OwnerWindow)
        OwnerWindow->ReleaseContactEditLock(ContactRecord);
}

// Staggers the editors: with the last one visible at (300, 200) the new one opens at (310, 227),
// so both title bars can be seen. Otherwise it is placed relative to the owner, and without an
// owner it is not moved. LastEditorHandle is only read here. The caller still has to call
// SetContactData and show the editor.
TFormDetailInfo* CreateContactEditor(TFormToolbarWin* owner)
{
    auto* editor = new TFormDetailInfo();
    const QPointer<TFormDetailInfo> last = owner ? owner->LastEditorHandle : nullptr;
    if (last && last->isVisible())
        editor->move(last->x() + 10, last->y() + 27);
    else if (owner)
        editor->move(owner->x() + 100, owner->y() + 50);
    return editor;
}

void TFormDetailInfo::SetContactData(TFormToolbarWin* owner, const DETAIL_INFO& record, int mode)
{
    ContactRecord = record;
    OwnerWindow = owner;
    EditMode = mode;
    if (mode != 1) {
        // A new contact has no row yet, so any bookmark that came with the record is dropped. The
        // fields stay as the constructor left them.
        ContactRecord.Bookmark = vplat::kNoBookmark;
        return;
    }
    ShowPicture(ContactRecord.IMG_PATH);
    EditName->setText(record.NAME);
    ComboBoxMainNumber->clear();
    for (const QString& n : {record.OFFICE_TEL1, record.OFFICE_TEL2, record.HOME_TEL, record.CELLUAR})
        if (!n.isEmpty())
            ComboBoxMainNumber->addItem(n);
    // Comes after the items, because adding the first item to an empty combo box selects it and
    // overwrites the text. A contact without a main number shows its first office number here, and
    // OK then stores that as the main number.
    ComboBoxMainNumber->setEditText(record.MAIN_NUM.isEmpty() ? record.OFFICE_TEL1 : record.MAIN_NUM);
    EditOffice->setText(record.OFFICE);
    EditDepartMent->setText(record.DEPARTMENT);
    EditOfficeTel1->setText(record.OFFICE_TEL1);
    EditOfficeTel2->setText(record.OFFICE_TEL2);
    EditOfficeFax->setText(record.OFFICE_FAX);
    EditEmail->setText(record.EMAIL_ADDR);
    EditOfficeAddr->setText(record.OFFICE_ADDR);
    EditHomeTel->setText(record.HOME_TEL);
    EditCellPhone->setText(record.CELLUAR);
    EditHomeAddr->setText(record.HOME_ADDR);
    Memo->setPlainText(record.MEMO);
}

// The constructor keeps no pointers to the field labels, so they are found by object name. The
// names here must match those given there; a name without a label is skipped and its text stays
// empty.
void TFormDetailInfo::ApplyDetailLanguage()
{
    auto t = [](const char* key) { return GetText(QString::fromLatin1(key)); };
    const std::pair<const char*, const char*> labels[] = {
        {"LabelName", "column_name"},
        {"LabelMainNumber", "column_main_number"},
        {"LabelOffice", "column_office"},
        {"LabelDepartment", "column_department"},
        {"LabelOfficeTel1", "column_office_tel1"},
        {"LabelOfficeTel2", "column_office_tel2"},
        {"LabelOfficeFax", "column_office_fax"},
        {"LabelEmail", "column_email"},
        {"LabelOfficeAddr", "column_office_addr"},
        {"LabelHomeTel", "column_home_tel"},
        {"LabelCellPhone", "column_cellular"},
        {"LabelHomeAddr", "column_home_address"},
        {"LabelMemo", "column_memo"},
    };
    for (const auto& [name, key] : labels)
        if (auto* l = findChild<QLabel*>(QString::fromLatin1(name)))
            l->setText(t(key));
    PopupClear->setText(t("clear"));
    btnOK->SetCaption(t("com_btn_ok"));
    btnCancel->SetCaption(t("com_btn_cancel"));
}

void TFormDetailInfo::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    FormShow();
}

// The title takes the name from the loaded record, not from the edit, so it does not follow the
// typing.
void TFormDetailInfo::FormShow()
{
    ApplyDetailLanguage();
    const QString base = GetText(QStringLiteral("com_detail_info"));
    if (EditMode == 1)
        LabelTitle->setText(base + " ( " + GetText(QStringLiteral("com_edit")) + " ) - "
                            + ContactRecord.NAME);
    else
        LabelTitle->setText(base + " ( " + GetText(QStringLiteral("com_new")) + " )");
}

// Collects the controls into a record, settles an empty main number and lets the owner save it.
// The editor closes only after a successful save.
void TFormDetailInfo::btnOKClick()
{
    if (EditMode != 0 && EditMode != 1)
        return;
    if (EditName->text().isEmpty()) {
        ShowMsg(GetText(QStringLiteral("error_empty_name")), QString(), 2);
        return;
    }
    // A separate record is filled, so a refused save leaves ContactRecord as it was. The bookmark
    // is carried over to tell the owner which row is meant.
    DETAIL_INFO d;
    d.Bookmark = ContactRecord.Bookmark;
    d.IMG_PATH = ContactRecord.IMG_PATH;
    d.NAME = EditName->text();
    d.MAIN_NUM = ComboBoxMainNumber->currentText();
    d.OFFICE = EditOffice->text();
    d.DEPARTMENT = EditDepartMent->text();
    d.OFFICE_TEL1 = EditOfficeTel1->text();
    d.OFFICE_TEL2 = EditOfficeTel2->text();
    d.OFFICE_FAX = EditOfficeFax->text();
    d.EMAIL_ADDR = EditEmail->text();
    d.OFFICE_ADDR = EditOfficeAddr->text();
    d.HOME_TEL = EditHomeTel->text();
    d.CELLUAR = EditCellPhone->text();
    d.HOME_ADDR = EditHomeAddr->text();
    d.MEMO = Memo->toPlainText();

    // An empty main number: the first other number is offered, once.
    if (d.MAIN_NUM.isEmpty()) {
        // The entries point into d itself, so the number offered is the one about to be saved.
        // Their order is the order of preference.
        const std::pair<const QString*, const char*> offers[] = {
            {&d.OFFICE_TEL1, "confirm_empty_main_num_so_office1"},
            {&d.OFFICE_TEL2, "confirm_empty_main_num_so_office2"},
            {&d.HOME_TEL, "confirm_empty_main_num_so_home_tel"},
            {&d.CELLUAR, "confirm_empty_main_num_so_cellular"},
        };
        for (const auto& [number, key] : offers) {
            if (number->isEmpty())
                continue;
            if (AskYesNo(QString::fromLatin1(key)))
                d.MAIN_NUM = *number;
            // Leaves the loop whatever the answer was. With only a home and a cell number filled
            // in, the home number is offered; after a No the cell number is not, and the main
            // number stays empty.
            break;
        }
    }
    if (!OwnerWindow)
        return;
    // A contact that could not be saved (a duplicate, a failed write) keeps
    // its editor open with the input.
    if (!OwnerWindow->SaveContactFromDetail(EditMode == 0, d))
        return;
    close();
}

// Drops the input without asking. A picture chosen or cleared meanwhile goes too, as it was
// changed only in ContactRecord.
void TFormDetailInfo::btnCancelClick()
{
    close();
}

void TFormDetailInfo::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(e);
}

// Rebuilds the list from the edits, so numbers typed since the last opening are offered. The typed
// text is saved first and put back last, since clearing and refilling the list would replace it.
void TFormDetailInfo::ComboBoxMainNumberDropDown()
{
    const QString text = ComboBoxMainNumber->currentText();
    ComboBoxMainNumber->clear();
    for (QLineEdit* e : {EditOfficeTel1, EditOfficeTel2, EditHomeTel, EditCellPhone})
        if (!e->text().isEmpty())
            ComboBoxMainNumber->addItem(e->text());
    ComboBoxMainNumber->setEditText(text);
}

// Lets EditNumberField treat the combo box and the plain edits alike; a widget of another kind
// gives an empty text. SetNumberText is its counterpart for writing.
QString TFormDetailInfo::NumberText(QWidget* field) const
{
    if (field == ComboBoxMainNumber)
        return ComboBoxMainNumber->currentText();
    auto* e = qobject_cast<QLineEdit*>(field);
    return e ? e->text() : QString();
}

void TFormDetailInfo::SetNumberText(QWidget* field, const QString& text)
{
    if (field == ComboBoxMainNumber)
        ComboBoxMainNumber->setEditText(text);
    else if (auto* e = qobject_cast<QLineEdit*>(field))
        e->setText(text);
}

// Waits for the confirmation dialog and writes the field only when it ends with 1. A plain
// "5551234" with "86" as the country setting comes back as "+86 5551234"; an empty field starts
// with the country and area from the settings.
void TFormDetailInfo::EditNumberField(QWidget* field)
{
    if (!FormConfirmPhoneNumber)
        return;
    // The dialog opens just below the field.
    const QPoint below = field->mapToGlobal(QPoint(0, field->height()));
    FormConfirmPhoneNumber->SetPhoneNumber(NumberText(field).trimmed(), below.x(), below.y());
    if (FormConfirmPhoneNumber->exec() == 1)
        SetNumberText(field, FormConfirmPhoneNumber->ResultNumber());
}

bool TFormDetailInfo::eventFilter(QObject* watched, QEvent* e)
{
    if (watched == ImageUser) {
        if (e->type() == QEvent::MouseButtonRelease
            && static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton) {
            ImageUserClick();
            return true;
        }
        // Other events go on to the label, so a right click still brings up the picture menu.
        return false;
    }
    const bool dbl = e->type() == QEvent::MouseButtonDblClick;
    const bool click
        = e->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton;
    // Must stand before the general test below, because this is a QLineEdit too. Here a single
    // click only places the cursor for typing and a double click opens the confirmation dialog; in
    // the other number fields one left click is enough.
    if (watched == ComboBoxMainNumber->lineEdit()) {
        if (dbl) {
            EditNumberField(ComboBoxMainNumber);
            return true;
        }
        return false;
    }
    if ((dbl || click) && qobject_cast<QLineEdit*>(watched)) {
        EditNumberField(static_cast<QWidget*>(watched));
        return true;
    }
    return QWidget::eventFilter(watched, e);
}

void TFormDetailInfo::ImageUserClick()
{
    const QString path = QFileDialog::getOpenFileName(
        this, QString(), QFileInfo(ContactRecord.IMG_PATH).absolutePath(),
        QStringLiteral("Pictures (*.bmp *.jpg *.jpeg *.gif *.ico *.png);;All files (*)"));
    // A cancelled file dialog gives an empty path, and the present picture stays.
    if (!path.isEmpty())
        ChoosePicture(path);
}

// Unlike a stored path, a chosen file that cannot be shown is not kept: ShowPicture reports
// through m_pictureShown, and on false the path is emptied. The picture set before is then gone as
// well.
void TFormDetailInfo::ChoosePicture(const QString& path)
{
    // Only the path is stored; the file itself is never copied.
    ContactRecord.IMG_PATH = QFileInfo(path).absoluteFilePath();
    ShowPicture(ContactRecord.IMG_PATH);
    if (!m_pictureShown)
        ContactRecord.IMG_PATH.clear();
}

void TFormDetailInfo::PopupClearClick()
{
    // ShowDefaultPicture changes only the display, so the path has to be emptied here; otherwise
    // OK would save the old one again.
    ContactRecord.IMG_PATH.clear();
    ShowDefaultPicture();
}

void TFormDetailInfo::ShowPicture(const QString& path)
{
    // A stored path of a file that is missing or cannot be shown keeps the
    // default picture (the path itself stays in the record).
    QImage image;
    if (path.isEmpty() || !contacts::LoadContactPicture(path, image)) {
        ShowDefaultPicture();
        return;
    }
    // The picture is stretched to the square without keeping its proportions: one of 144 x 72 is
    // squeezed to 72 x 72.
    ImageUser->setPixmap(QPixmap::fromImage(
        image.scaled(kPictureSize, kPictureSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)));
    m_pictureShown = true;
}

void TFormDetailInfo::ShowDefaultPicture()
{
    ImageUser->setPixmap(contacts::DefaultContactPicture(kPictureSize));
    m_pictureShown = false;
}
