/*
 * Edits one favourite in a small frameless window that stays on top. The controls are built later
 * through fBuild, so entry points such as FillFavoriteEditor call EnsureBuilt before touching
 * them. A caller fills the fields and shows the window; OK or Enter then runs btnOKClick, which
 * hands the entry to FormDialbeamMain and closes. Closing only hides the window, so the same
 * instance serves the next edit.
 */
#include "phone/UnitLCDShortCutFriend.h"

#include "core/Services.h"

#include "core/Udebug.h"
#include "core/UnitLanguage.h"
#include "phone/UnitDialbeamMain.h"
#include "ui/WidgetFactory.h"
#include "ui/zwImageBtn.h"
#include "ui/zwToolbarBtn.h"

#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>

TFormLCDShortCutFriend* FormLCDShortCutFriend = nullptr;

TFormLCDShortCutFriend::TFormLCDShortCutFriend(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setObjectName("FormLCDShortCutFriend");
    setWindowTitle(QStringLiteral("Vocantra"));
    // Closing this window must not count as closing the last one, which would let Qt end the
    // program.
    setAttribute(Qt::WA_QuitOnClose, false);
    ui::StyleClient(this, skin::kPanelBack);
    setFixedSize(257, 150);

    // Set here because CreateFormLCDShortCutFriend drops the result of new and returns this
    // global.
    FormLCDShortCutFriend = this;
    RegisterCaptionRoutine(QStringLiteral("TFormLCDShortCutFriend"), [this] { ApplyLanguage(); });
    fBuild.Set(this, [this] { Build(); });
}

void TFormLCDShortCutFriend::Build()
{
    ui::TSkinFrame frame = ui::MakeSkinFrame(this);
    LabelTitle = frame.LabelTitle;
    zwImageBtnClose = frame.zwImageBtnClose;
    connect(zwImageBtnClose, &TzwImageBtn::clicked, this, &QWidget::close);

    LabelDisplayName = ui::MakeLabel(this, "LabelDisplayName", QStringLiteral("Name"), QRect(12, 38, 84, 20));
    EditName = ui::MakeEdit(this, "EditName", 50, QRect(98, 37, 147, 22));
    LabelDisplayPhoneNumber = ui::MakeLabel(this, "LabelDisplayPhoneNumber", QStringLiteral("Phone Number"),
                                            QRect(12, 66, 84, 20));
    EditPhoneNumber = ui::MakeEdit(this, "EditPhoneNumber", 50, QRect(98, 65, 147, 22));
    chkUpdate = ui::MakeCheck(this, "chkUpdate", QStringLiteral("Modify"), QRect(12, 92, 233, 18));
    btnOK = ui::MakeToolbarButton(this, "btnOK", QRect(84, 116, 78, 25), QStringLiteral("OK"));
    btnCancel = ui::MakeToolbarButton(this, "btnCancel", QRect(167, 116, 78, 25), QStringLiteral("Cancel"));
    connect(btnOK, &TzwToolbarBtn::clicked, this, [this] { btnOKClick(); });
    connect(btnCancel, &TzwToolbarBtn::clicked, this, &QWidget::close);
    // Enter and Esc are caught at the two fields, so these keys work while either one has the
    // focus.
    for (QLineEdit* e : {EditName, EditPhoneNumber})
        e->installEventFilter(this);
    frame.Raise();
    ApplyCaptions();
}

TFormLCDShortCutFriend::~TFormLCDShortCutFriend()
{
    // The registered routine captures this, so it has to be removed before the object is gone.
    UnregisterCaptionRoutine(QStringLiteral("TFormLCDShortCutFriend"));
    if (FormLCDShortCutFriend == this)
        FormLCDShortCutFriend = nullptr;
}

TFormLCDShortCutFriend* CreateFormLCDShortCutFriend()
{
    if (!FormLCDShortCutFriend)
        new TFormLCDShortCutFriend(); // built now, or after the start when made by it
    else
        FormLCDShortCutFriend->EnsureBuilt();
    return FormLCDShortCutFriend;
}

void TFormLCDShortCutFriend::ApplyLanguage()
{
    if (fBuild.Built()) // else the build sets them
        ApplyCaptions();
}

void TFormLCDShortCutFriend::ApplyCaptions()
{
    LabelTitle->setText(GetText("favorite_contact"));
    LabelDisplayName->setText(GetText("fc_display_name"));
    LabelDisplayPhoneNumber->setText(GetText("fc_phone_number"));
    chkUpdate->setText(GetText("fc_modify"));
    btnOK->SetCaption(GetText("com_btn_ok"));
    btnCancel->SetCaption(GetText("com_btn_cancel"));
}

void TFormLCDShortCutFriend::FillFavoriteEditor(bool isNew, const QString& name, const QString& number)
{
    EnsureBuilt();
    // The check box carries isNew inverted, and btnOKClick inverts it back: isNew false ticks the
    // box, and OK then passes false to AddOrUpdateFavorite. The user can change the tick in
    // between, so the box decides, not the original argument.
    chkUpdate->setChecked(!isNew);
    EditName->setText(name);
    EditPhoneNumber->setText(number);
}

bool TFormLCDShortCutFriend::btnOKClick()
{
    EnsureBuilt();
    const QString name = EditName->text();
    const QString number = EditPhoneNumber->text();
    if (name.isEmpty() || number.isEmpty()) {
        ShowMsg(GetText("fc_message01"), QString(), 2);
        return false;
    }
    if (FormDialbeamMain) {
        FormDialbeamMain->AddOrUpdateFavorite(name, number, !chkUpdate->isChecked());
        // Runs after the list has changed, so that the new entry is part of what gets stored.
        FormDialbeamMain->LoadSaveFavorites(false);
    }
    close();
    return true;
}

void TFormLCDShortCutFriend::EditPhoneNumberClick()
{
    EnsureBuilt();
    // The confirmation dialog belongs to the contacts windows.
    if (!gContactsServices)
        return;
    QString confirmed;
    // The lower left corner of the field in screen coordinates: a field at 98, 65 that is 22 high
    // gives the window point 98, 87, just below it.
    const QPoint at = EditPhoneNumber->mapToGlobal(QPoint(0, EditPhoneNumber->height()));
    // Only a true answer replaces the number; otherwise the field keeps what was typed.
    if (gContactsServices->ConfirmNumber(EditPhoneNumber->text().trimmed(), at, confirmed))
        EditPhoneNumber->setText(confirmed);
}

bool TFormLCDShortCutFriend::eventFilter(QObject* watched, QEvent* e)
{
    if (e->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(e)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // A refused entry stays open with what was typed.
            btnOKClick();
            return true;
        }
        if (key == Qt::Key_Escape) {
            close();
            return true;
        }
    }
    if (watched == EditPhoneNumber
        && (e->type() == QEvent::MouseButtonPress || e->type() == QEvent::MouseButtonDblClick))
        EditPhoneNumberClick();
    // Mouse presses also come through here after the confirmation, so the field still handles the
    // click itself.
    return QWidget::eventFilter(watched, e);
}

void TFormLCDShortCutFriend::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    // Each opening starts in the name field. The controls must exist by now, since nothing here
    // builds them.
    EditName->setFocus();
}

void TFormLCDShortCutFriend::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), skin::kPanelBack);
    p.setPen(skin::kFrameLine);
    // A one pixel pen draws one pixel past the width and height, so the rectangle is made smaller
    // to keep the right and bottom lines inside the window.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}
