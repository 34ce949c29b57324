/*
 * Shows one shared, modeless message window with a caption, a text, a picture and either one or
 * two buttons. ShowRecordNotice builds the window when FormMessageDlgRecording is null and
 * otherwise refills the existing one; the destructor clears that pointer, so a later call can
 * build a new window. Each drawn toolbar button is paired with a plain push button that holds the
 * keyboard focus, and the event filter turns focus changes on the plain one into the highlight of
 * the drawn one. ShowNotice must choose the button panel before it shows the window, because
 * FormShow picks the first focus from the panel it finds.
 */
#include "core/UnitRecordNotice.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>

#include "core/UnitLanguage.h"
#include "ui/HoverTracker.h"
#include "ui/SkinPictures.h"
#include "ui/WidgetFactory.h"
#include "ui/zwImageBtn.h"
#include "ui/zwToolbarBtn.h"

TFormMessageDlgRecording* FormMessageDlgRecording = nullptr;

namespace {

// The picture stays hidden for good: it only keeps a pixmap ready for ShowNotice to copy into
// ImageShow.
QLabel* HiddenPicture(QWidget* parent, const char* name, int icon)
{
    QLabel* image = ui::MakeImage(parent, name, skin::MessageIcon(icon, 38), QRect(16, 40, 38, 38));
    image->hide();
    return image;
}

} // namespace

TFormMessageDlgRecording::TFormMessageDlgRecording(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("FormMessageDlgRecording"));
    setModal(false);
    setFixedSize(347, 142);
    ui::StyleClient(this);

    const ui::TSkinFrame frame = ui::MakeSkinFrame(this);
    ImageMain_top_left = frame.ImageMain_top_left;
    ImageMain_top_center = frame.ImageMain_top_center;
    ImageMain_top_right = frame.ImageMain_top_right;
    ImageMain_left = frame.ImageMain_left;
    ImageMain_right = frame.ImageMain_right;
    ImageMain_bottom_left = frame.ImageMain_bottom_left;
    ImageMain_bottom = frame.ImageMain_bottom;
    ImageMain_bottom_right = frame.ImageMain_bottom_right;
    LabelTitle = frame.LabelTitle;
    zwImageBtnClose = frame.zwImageBtnClose;
    zwImageBtnClose->OnClick = [this] { close(); };

    ImageInformation = HiddenPicture(this, "ImageInformation", 0);
    ImageQuestion = HiddenPicture(this, "ImageQuestion", 1);
    ImageWarning = HiddenPicture(this, "ImageWarning", 2);
    // Starts with the warning picture, which stays if the first notice asks for a picture outside
    // 0 to 2.
    ImageShow = ui::MakeImage(this, "ImageShow", ImageWarning->pixmap(), QRect(16, 40, 38, 38));

    LabelDisplayText = ui::MakeLabel(this, "LabelDisplayText", QString(), QRect(56, 40, 274, 41));
    LabelDisplayText->setFont(skin::Font(skin::kCaptionPixelSize, true));
    LabelDisplayText->setAlignment(Qt::AlignCenter);
    LabelDisplayText->setWordWrap(true);
    // Without this QLabel guesses the format, and a text that looks like markup would be rendered
    // instead of shown as written.
    LabelDisplayText->setTextFormat(Qt::PlainText);

    ImageSP
        = ui::MakeImage(this, "ImageSP", skin::Line(QSize(311, 1), skin::kSeparator), QRect(18, 94, 311, 1));

    PanelOK = ui::Make<QWidget>(this, "PanelOK", QRect(96, 102, 165, 35));
    btnOKOK = ui::MakeToolbarButton(PanelOK, "btnOKOK", QRect(43, 4, 75, 27));
    // This button must not be hidden, since Qt gives no focus to a hidden widget; the cover made
    // after it lies over its corner position instead.
    btnOKOK_Normal = ui::MakeFocusButton(PanelOK, "btnOKOK_Normal", 1, 1);
    ui::MakeCover(PanelOK, "PanelOKCover", QRect(0, 0, 6, 6));
    PanelOK->hide();

    PanelOKCancel = ui::Make<QWidget>(this, "PanelOKCancel", QRect(96, 102, 165, 35));
    BtnOKCancelOK = ui::MakeToolbarButton(PanelOKCancel, "BtnOKCancelOK", QRect(5, 1, 75, 27));
    BtnOKCancelCancel = ui::MakeToolbarButton(PanelOKCancel, "BtnOKCancelCancel", QRect(85, 1, 75, 27));
    BtnOKCancelOK_Normal = ui::MakeFocusButton(PanelOKCancel, "BtnOKCancelOK_Normal", 1, 30);
    BtnOKCancelCancel_Normal = ui::MakeFocusButton(PanelOKCancel, "BtnOKCancelCancel_Normal", 5, 30);
    ui::MakeCover(PanelOKCancel, "PanelOKCancelCover", QRect(0, 29, 10, 6));
    PanelOKCancel->hide();
    setTabOrder(BtnOKCancelOK_Normal, BtnOKCancelCancel_Normal);

    // Every button only closes the notice: nothing waits for an answer.
    for (TzwToolbarBtn* b : {btnOKOK, BtnOKCancelOK, BtnOKCancelCancel})
        b->OnClick = [this] { close(); };
    for (QPushButton* b : {btnOKOK_Normal, BtnOKCancelOK_Normal, BtnOKCancelCancel_Normal}) {
        connect(b, &QPushButton::clicked, this, &QWidget::close);
        b->installEventFilter(this);
    }
    // Comes last because later siblings are stacked above earlier ones, and the frame was made
    // before the other children.
    frame.Raise();
}

TFormMessageDlgRecording::~TFormMessageDlgRecording()
{
    // Another instance may be the shared one; its pointer must survive this destruction.
    if (FormMessageDlgRecording == this)
        FormMessageDlgRecording = nullptr;
}

void TFormMessageDlgRecording::ShowNotice(const QString& caption, const QString& text, int buttons,
                                          int picture)
{
    LabelTitle->setText(caption);
    LabelDisplayText->setText(text);
    const QLabel* source = picture == 0 ? ImageInformation
        : picture == 1                  ? ImageQuestion
        : picture == 2                  ? ImageWarning
                                        : nullptr;
    // For any other picture number the previous picture stays in place.
    if (source)
        ImageShow->setPixmap(source->pixmap());
    // Values other than 0, 1 and 2 leave both panels as the last notice set them; 1 and 2 give the
    // same pair of buttons.
    if (buttons == 0) {
        PanelOK->show();
        PanelOKCancel->hide();
    } else if (buttons == 1 || buttons == 2) {
        PanelOK->hide();
        PanelOKCancel->show();
    }
    // A notice that is already on screen gets its new content where it stands, so it does not jump
    // away from where the user moved it.
    if (!isVisible())
        ui::CentreOnMainWindow(this);
    show();
    raise();
}

void TFormMessageDlgRecording::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    FormShow();
}

void TFormMessageDlgRecording::FormShow()
{
    // Fetched at each show, not in the constructor, so the captions follow what GetText returns at
    // that time.
    btnOKOK->SetCaption(GetText("com_btn_ok"));
    BtnOKCancelOK->SetCaption(GetText("com_btn_ok"));
    BtnOKCancelCancel->SetCaption(GetText("com_btn_cancel"));
    // isVisibleTo tests whether the panel itself was hidden, whatever the state of the window
    // around it.
    QPushButton* first = PanelOK->isVisibleTo(this) ? btnOKOK_Normal
        : PanelOKCancel->isVisibleTo(this)          ? BtnOKCancelOK_Normal
                                                    : nullptr;
    if (first) {
        first->setFocus(Qt::TabFocusReason);
        // Called directly because setFocus sends no FocusIn event when the button already has the
        // focus or the window is not active yet; the highlight would then be missing.
        FocusEntered(first);
    }
}

void TFormMessageDlgRecording::FocusEntered(QObject* focusButton)
{
    if (focusButton == btnOKOK_Normal) {
        btnOKOK->LockState(zwLookOver);
    } else if (focusButton == BtnOKCancelOK_Normal) {
        BtnOKCancelOK->LockState(zwLookOver);
        // Entering one button of the pair releases the other, so at most one of them is
        // highlighted.
        BtnOKCancelCancel->UnlockState();
    } else if (focusButton == BtnOKCancelCancel_Normal) {
        BtnOKCancelCancel->LockState(zwLookOver);
        BtnOKCancelOK->UnlockState();
    }
}

void TFormMessageDlgRecording::FocusLeft(QObject* focusButton)
{
    // Only the single OK button is released here; the pair keeps its highlight on the button
    // focused last until the other one gains the focus.
    if (focusButton == btnOKOK_Normal)
        btnOKOK->UnlockState();
}

void TFormMessageDlgRecording::keyPressEvent(QKeyEvent* event)
{
    // Covers Esc when the focus is not on one of the filtered buttons, and takes it before QDialog
    // would answer it with reject().
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        close();
        return;
    }
    QDialog::keyPressEvent(event);
}

bool TFormMessageDlgRecording::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::FocusIn:
        FocusEntered(watched);
        break;
    case QEvent::FocusOut:
        FocusLeft(watched);
        break;
    case QEvent::KeyPress:
        // Esc closes the notice before the focused button sees it.
        if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
            event->accept();
            close();
            return true;
        }
        break;
    default:
        break;
    }
    // Focus events go on to the button after the highlight is set, so its own focus handling still
    // runs.
    return QDialog::eventFilter(watched, event);
}

void ShowRecordNotice(const QString& caption, const QString& text, int buttons, int picture)
{
    // Built without a parent, so no other widget deletes it along with itself.
    if (!FormMessageDlgRecording)
        FormMessageDlgRecording = new TFormMessageDlgRecording();
    FormMessageDlgRecording->ShowNotice(caption, text, buttons, picture);
}

void CloseRecordNotice()
{
    if (FormMessageDlgRecording && FormMessageDlgRecording->isVisible())
        FormMessageDlgRecording->close();
}

bool RecordNoticeShown()
{
    return FormMessageDlgRecording && FormMessageDlgRecording->isVisible();
}
