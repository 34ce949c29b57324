/*
 * Shows a skinned message box and turns every way of closing it into one answer. ExecuteMessageDlg
 * stores the button set, mode and action, picks the icon and panel, and shows the box; showEvent
 * then sets the captions and the first focus. Clicks, Esc and the close button end in Answer,
 * which finishes a modal box with 1 or 2 and just closes a modeless one. Plain push buttons hold
 * the keyboard focus, and the event filter mirrors it as a highlight on the skinned buttons.
 */
#include "phone/UnitMessageDlg.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>

#include "core/UnitLanguage.h"
#include "ui/SkinPictures.h"
#include "ui/TitleBarDrag.h"
#include "ui/WidgetFactory.h"
#include "ui/zwImageBtn.h"
#include "ui/zwToolbarBtn.h"

TFormMessageDlg* FormMessageDlg = nullptr;
std::function<void()> gShowFixedSmsReceivePage;

namespace {

// The three icons stay hidden and serve only as a store of pictures; ExecuteMessageDlg copies the
// chosen one into ImageShow at the same place.
QLabel* MakeIcon(QWidget* parent, const char* name, int icon)
{
    QLabel* image = ui::MakeImage(parent, name, skin::MessageIcon(icon, 38), QRect(16, 40, 38, 38));
    image->hide();
    return image;
}

} // namespace

TFormMessageDlg::TFormMessageDlg(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("FormMessageDlg"));
    // The box owns itself: closing it frees it, so callers must not keep the pointer or delete it.
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedSize(347, 142);
    ui::StyleClient(this);

    // The frame: title bar, thin edges, title, close button and the drag.
    const ui::TSkinFrame frame = ui::MakeSkinFrame(this);
    ImageMain_top_left = frame.ImageMain_top_left;
    ImageMain_top_center = frame.ImageMain_top_center;
    ImageMain_top_right = frame.ImageMain_top_right;
    ImageMain_left = frame.ImageMain_left;
    ImageMain_right = frame.ImageMain_right;
    ImageMain_bottom = frame.ImageMain_bottom;
    LabelTitle = frame.LabelTitle;
    zwImageBtnClose = frame.zwImageBtnClose;
    zwImageBtnClose->OnClick = [this] { zwImageBtnCloseClick(); };

    ImageInformation = MakeIcon(this, "ImageInformation", 0);
    ImageQuestion = MakeIcon(this, "ImageQuestion", 1);
    ImageWarning = MakeIcon(this, "ImageWarning", 2);
    // Starts with the information picture, which is therefore what an unknown icon value leaves on
    // a new box.
    ImageShow = ui::MakeImage(this, "ImageShow", ImageInformation->pixmap(), QRect(16, 40, 38, 38));

    LabelDisplayText = ui::MakeLabel(this, "LabelDisplayText", QString(), QRect(56, 40, 274, 41));
    LabelDisplayText->setFont(skin::Font(skin::kCaptionPixelSize, true));
    LabelDisplayText->setAlignment(Qt::AlignCenter);
    LabelDisplayText->setWordWrap(true);

    ImageSP
        = ui::MakeImage(this, "ImageSP", skin::Line(QSize(323, 1), skin::kSeparator), QRect(12, 94, 323, 1));

    PanelOK = ui::Make<QWidget>(this, "PanelOK", QRect(96, 102, 165, 35));
    btnOKOK = ui::MakeToolbarButton(PanelOK, "btnOKOK", QRect(43, 4, 75, 27));
    btnOKOK_Normal = ui::MakeFocusButton(PanelOK, "btnOKOK_Normal", 1, 1);
    Panel1 = ui::MakeCover(PanelOK, "Panel1", QRect(0, 0, 6, 6));
    PanelOK->hide();

    PanelOKCancel = ui::Make<QWidget>(this, "PanelOKCancel", QRect(96, 102, 165, 35));
    BtnOKCancelOK = ui::MakeToolbarButton(PanelOKCancel, "BtnOKCancelOK", QRect(5, 1, 75, 27));
    BtnOKCancelCancel = ui::MakeToolbarButton(PanelOKCancel, "BtnOKCancelCancel", QRect(85, 1, 75, 27));
    BtnOKCancelOK_Normal = ui::MakeFocusButton(PanelOKCancel, "BtnOKCancelOK_Normal", 1, 30);
    BtnOKCancelCancel_Normal = ui::MakeFocusButton(PanelOKCancel, "BtnOKCancelCancel_Normal", 5, 30);
    Panel2 = ui::MakeCover(PanelOKCancel, "Panel2", QRect(0, 29, 10, 6));
    PanelOKCancel->hide();
    // Tab goes from OK to Cancel between the focus buttons, since these and not the skinned ones
    // carry the keyboard focus.
    setTabOrder(BtnOKCancelOK_Normal, BtnOKCancelCancel_Normal);

    btnOKOK->OnClick = [this] { btnOKOKClick(); };
    BtnOKCancelOK->OnClick = [this] { BtnOKCancelOKClick(); };
    BtnOKCancelCancel->OnClick = [this] { BtnOKCancelCancelClick(); };
    connect(btnOKOK_Normal, &QPushButton::clicked, this, [this] { btnOKOKClick(); });
    connect(BtnOKCancelOK_Normal, &QPushButton::clicked, this, [this] { BtnOKCancelOKClick(); });
    connect(BtnOKCancelCancel_Normal, &QPushButton::clicked, this, [this] { BtnOKCancelCancelClick(); });
    for (QPushButton* b : {btnOKOK_Normal, BtnOKCancelOK_Normal, BtnOKCancelCancel_Normal})
        b->installEventFilter(this);
    frame.Raise();
}

TFormMessageDlg::~TFormMessageDlg()
{
    // A newer box may have taken the global over. If box A is open and box B is created, freeing A
    // must leave the pointer on B.
    if (FormMessageDlg == this)
        FormMessageDlg = nullptr;
}

int TFormMessageDlg::ExecuteMessageDlg(const QString& title, const QString& text, int icon, int buttons,
                                       bool modal, int action)
{
    LabelTitle->setText(title);
    LabelDisplayText->setText(text);
    // These have to be set before the box is shown, because showEvent reads Buttons for the
    // captions and the answers read Modal and Action.
    Buttons = buttons;
    Modal = modal;
    Action = action;
    switch (icon) {
    case 0:
        ImageShow->setPixmap(ImageInformation->pixmap());
        break;
    case 1:
        ImageShow->setPixmap(ImageQuestion->pixmap());
        break;
    case 2:
        ImageShow->setPixmap(ImageWarning->pixmap());
        break;
    default:
        break;
    }
    // The panel is chosen before showing, as FormShow looks at which one is visible to decide
    // where the focus starts.
    if (buttons == 0) {
        PanelOK->show();
        PanelOKCancel->hide();
    } else if (buttons == 1 || buttons == 2) {
        PanelOK->hide();
        PanelOKCancel->show();
    }
    ui::CentreOnMainWindow(this);
    if (modal) {
        // exec frees the box (it closes with delete-on-close) before it
        // returns; nothing of this object may be used after it.
        return exec();
    }
    show();
    return 0;
}

void TFormMessageDlg::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    FormShow();
}

void TFormMessageDlg::FormShow()
{
    btnOKOK->SetCaption(GetText("com_btn_ok"));
    // Yes/No and OK/Cancel share one panel and differ only in captions; both pairs answer 1 and 2.
    if (Buttons == 2) {
        BtnOKCancelOK->SetCaption(GetText("com_btn_yes"));
        BtnOKCancelCancel->SetCaption(GetText("com_btn_no"));
    } else {
        BtnOKCancelOK->SetCaption(GetText("com_btn_ok"));
        BtnOKCancelCancel->SetCaption(GetText("com_btn_cancel"));
    }
    // The first focus button in tab order starts with the focus, so OK (or
    // Yes) shows highlighted even before the window is activated.
    QPushButton* first = PanelOK->isVisibleTo(this) ? btnOKOK_Normal
        : PanelOKCancel->isVisibleTo(this)          ? BtnOKCancelOK_Normal
                                                    : nullptr;
    if (first) {
        first->setFocus(Qt::TabFocusReason);
        FocusEntered(first);
    }
}

// Lights the skinned button that belongs to the focused plain one. In the pair, the other button
// is unlocked at the same time, so only one of them is highlighted.
void TFormMessageDlg::FocusEntered(QObject* focusButton)
{
    if (focusButton == btnOKOK_Normal) {
        btnOKOK->LockState(zwLookOver);
    } else if (focusButton == BtnOKCancelOK_Normal) {
        BtnOKCancelOK->LockState(zwLookOver);
        BtnOKCancelCancel->UnlockState();
    } else if (focusButton == BtnOKCancelCancel_Normal) {
        BtnOKCancelCancel->LockState(zwLookOver);
        BtnOKCancelOK->UnlockState();
    }
}

// Only the single OK loses its highlight here. In the pair the highlight stays until the other
// button gains the focus, so it remains visible when the whole window loses the focus.
void TFormMessageDlg::FocusLeft(QObject* focusButton)
{
    if (focusButton == btnOKOK_Normal)
        btnOKOK->UnlockState();
}

void TFormMessageDlg::Answer(int result)
{
    if (Modal)
        done(result);
    else
        close();
}

void TFormMessageDlg::btnOKOKClick()
{
    // Read before Answer, because answering closes the box and delete-on-close may free it;
    // nothing after that call touches a member.
    const bool openFixedSms = Action == 1;
    Answer(1);
    // The hook is tested because calling an empty std::function throws.
    if (openFixedSms && gShowFixedSmsReceivePage)
        gShowFixedSmsReceivePage();
}

void TFormMessageDlg::BtnOKCancelOKClick()
{
    Answer(1);
}

void TFormMessageDlg::BtnOKCancelCancelClick()
{
    Answer(2);
}

void TFormMessageDlg::zwImageBtnCloseClick()
{
    Answer(2);
}

void TFormMessageDlg::reject()
{
    // QDialog::reject would end exec with 0, but modal callers expect 2 for a refusal. For a
    // modeless box nobody waits for a result, so the base version will do.
    if (Modal)
        done(2);
    else
        QDialog::reject();
}

void TFormMessageDlg::EscapePressed()
{
    Answer(2);
}

// Covers Esc when the focus is not on one of the filtered buttons. The key is not passed on to
// QDialog, so the box is answered once.
void TFormMessageDlg::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        EscapePressed();
        return;
    }
    QDialog::keyPressEvent(event);
}

bool TFormMessageDlg::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::FocusIn:
        FocusEntered(watched);
        break;
    case QEvent::FocusOut:
        FocusLeft(watched);
        break;
    case QEvent::KeyPress:
        // The window sees Esc before the focused button does.
        if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
            event->accept();
            EscapePressed();
            // Returning true keeps the key from the button and from keyPressEvent, which would
            // answer a second time.
            return true;
        }
        break;
    default:
        break;
    }
    return QDialog::eventFilter(watched, event);
}

TFormMessageDlg* CreateFormMessageDlg()
{
    // Each call makes a fresh box and repoints the global; an older box that is still open goes on
    // by itself until it closes.
    FormMessageDlg = new TFormMessageDlg();
    return FormMessageDlg;
}
