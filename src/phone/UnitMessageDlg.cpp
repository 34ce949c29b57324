#include "phone/UnitMessageDlg.h"

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>

#include "core/UnitLanguage.h"
#include "phone/zwImageBtn.h"
#include "phone/zwSkin.h"
#include "phone/zwToolbarBtn.h"

TFormMessageDlg* FormMessageDlg = nullptr;
std::function<void()> gShowFixedSmsReceivePage;

namespace {

template <class W> W* Make(QWidget* parent, const char* name, int x, int y, int w, int h)
{
    auto* widget = new W(parent);
    widget->setObjectName(QLatin1String(name));
    widget->setGeometry(x, y, w, h);
    return widget;
}

QLabel* MakeImage(QWidget* parent, const char* name, int x, int y, const QPixmap& picture)
{
    QLabel* image = Make<QLabel>(parent, name, x, y, picture.width(), picture.height());
    image->setPixmap(picture);
    return image;
}

TzwToolbarBtn* MakeButton(QWidget* parent, const char* name, int x, int y)
{
    TzwToolbarBtn* button = Make<TzwToolbarBtn>(parent, name, x, y, 75, 27);
    button->SetImageHeight(23);
    skin::ApplyToolbarButtonSkin(button);
    button->Loaded();
    return button;
}

// A standard push button that takes the keyboard focus for a skinned one;
// a disabled panel laid over it keeps it out of sight.
QPushButton* MakeFocusButton(QWidget* parent, const char* name, int x, int y)
{
    QPushButton* button = Make<QPushButton>(parent, name, x, y, 3, 3);
    button->setFocusPolicy(Qt::StrongFocus);
    button->setAutoDefault(true);
    return button;
}

QWidget* MakeCover(QWidget* parent, const char* name, int x, int y, int w, int h)
{
    QWidget* cover = Make<QWidget>(parent, name, x, y, w, h);
    cover->setAutoFillBackground(true);
    QPalette pal = cover->palette();
    pal.setColor(QPalette::Window, skin::WindowBack());
    cover->setPalette(pal);
    cover->setEnabled(false);
    cover->raise();
    return cover;
}

} // namespace

TFormMessageDlg::TFormMessageDlg(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("FormMessageDlg"));
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedSize(347, 142);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, skin::WindowBack());
    pal.setColor(QPalette::WindowText, skin::Ink());
    setPalette(pal);

    // The frame: title bar in three pieces, thin edges around the client.
    ImageMain_top_left
        = MakeImage(this, "ImageMain_top_left", 0, 0, skin::TitleBar(QSize(12, 27), skin::TitlePart::Left));
    ImageMain_top_center = MakeImage(this, "ImageMain_top_center", 12, 0,
                                     skin::TitleBar(QSize(323, 27), skin::TitlePart::Center));
    ImageMain_top_right = MakeImage(this, "ImageMain_top_right", 335, 0,
                                    skin::TitleBar(QSize(12, 27), skin::TitlePart::Right));
    ImageMain_left = MakeImage(this, "ImageMain_left", 0, 27, skin::Line(QSize(1, 115), skin::FrameLine()));
    ImageMain_right
        = MakeImage(this, "ImageMain_right", 346, 27, skin::Line(QSize(1, 115), skin::FrameLine()));
    ImageMain_bottom
        = MakeImage(this, "ImageMain_bottom", 0, 141, skin::Line(QSize(347, 1), skin::FrameLine()));

    LabelTitle = Make<QLabel>(this, "LabelTitle", 17, 7, 290, 15);
    skin::StyleTitleLabel(LabelTitle);

    zwImageBtnClose = Make<TzwImageBtn>(this, "zwImageBtnClose", 315, 5, 18, 18);
    skin::ApplyImageButtonSkin(zwImageBtnClose, skin::CloseGlyph(), skin::Ground::TitleBar);
    zwImageBtnClose->Loaded();
    zwImageBtnClose->OnClick = [this] { zwImageBtnCloseClick(); };

    ImageInformation = MakeImage(this, "ImageInformation", 16, 40, skin::MessageIcon(0, 38));
    ImageQuestion = MakeImage(this, "ImageQuestion", 16, 40, skin::MessageIcon(1, 38));
    ImageWarning = MakeImage(this, "ImageWarning", 16, 40, skin::MessageIcon(2, 38));
    ImageInformation->hide();
    ImageQuestion->hide();
    ImageWarning->hide();
    ImageShow = Make<QLabel>(this, "ImageShow", 16, 40, 38, 38);
    ImageShow->setScaledContents(true);
    ImageShow->setPixmap(ImageInformation->pixmap());

    LabelDisplayText = Make<QLabel>(this, "LabelDisplayText", 56, 40, 274, 41);
    {
        QFont f = LabelDisplayText->font();
        f.setBold(true);
        f.setPixelSize(12);
        LabelDisplayText->setFont(f);
    }
    LabelDisplayText->setAlignment(Qt::AlignCenter);
    LabelDisplayText->setWordWrap(true);

    ImageSP = MakeImage(this, "ImageSP", 12, 94, skin::Line(QSize(323, 1), QColor(0xe1, 0xe6, 0xed)));

    PanelOK = Make<QWidget>(this, "PanelOK", 96, 102, 165, 35);
    btnOKOK = MakeButton(PanelOK, "btnOKOK", 43, 4);
    btnOKOK_Normal = MakeFocusButton(PanelOK, "btnOKOK_Normal", 1, 1);
    Panel1 = MakeCover(PanelOK, "Panel1", 0, 0, 6, 6);
    PanelOK->hide();

    PanelOKCancel = Make<QWidget>(this, "PanelOKCancel", 96, 102, 165, 35);
    BtnOKCancelOK = MakeButton(PanelOKCancel, "BtnOKCancelOK", 5, 1);
    BtnOKCancelCancel = MakeButton(PanelOKCancel, "BtnOKCancelCancel", 85, 1);
    BtnOKCancelOK_Normal = MakeFocusButton(PanelOKCancel, "BtnOKCancelOK_Normal", 1, 30);
    BtnOKCancelCancel_Normal = MakeFocusButton(PanelOKCancel, "BtnOKCancelCancel_Normal", 5, 30);
    Panel2 = MakeCover(PanelOKCancel, "Panel2", 0, 29, 10, 6);
    PanelOKCancel->hide();
    setTabOrder(BtnOKCancelOK_Normal, BtnOKCancelCancel_Normal);

    btnOKOK->OnClick = [this] { btnOKOKClick(); };
    BtnOKCancelOK->OnClick = [this] { BtnOKCancelOKClick(); };
    BtnOKCancelCancel->OnClick = [this] { BtnOKCancelCancelClick(); };
    connect(btnOKOK_Normal, &QPushButton::clicked, this, [this] { btnOKOKClick(); });
    connect(BtnOKCancelOK_Normal, &QPushButton::clicked, this, [this] { BtnOKCancelOKClick(); });
    connect(BtnOKCancelCancel_Normal, &QPushButton::clicked, this, [this] { BtnOKCancelCancelClick(); });
    for (QPushButton* b : {btnOKOK_Normal, BtnOKCancelOK_Normal, BtnOKCancelCancel_Normal})
        b->installEventFilter(this);

    // The title bar and its label drag the borderless window.
    ImageMain_top_center->installEventFilter(this);
    LabelTitle->installEventFilter(this);
    LabelTitle->raise();
    zwImageBtnClose->raise();
}

TFormMessageDlg::~TFormMessageDlg()
{
    if (FormMessageDlg == this)
        FormMessageDlg = nullptr;
}

int TFormMessageDlg::ExecuteMessageDlg(const QString& title, const QString& text, int icon, int buttons,
                                       bool modal, int action)
{
    LabelTitle->setText(title);
    LabelDisplayText->setText(text);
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
    if (buttons == 0) {
        PanelOK->show();
        PanelOKCancel->hide();
    } else if (buttons == 1 || buttons == 2) {
        PanelOK->hide();
        PanelOKCancel->show();
    }
    CentreOnMainWindow();
    if (modal) {
        // exec frees the box (it closes with delete-on-close) before it
        // returns; nothing of this object may be used after it.
        return exec();
    }
    show();
    return 0;
}

void TFormMessageDlg::CentreOnMainWindow()
{
    QRect area;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w != this && w->objectName() == QLatin1String("FormDialbeamMain") && w->isVisible()) {
            area = w->frameGeometry();
            break;
        }
    }
    if (area.isEmpty()) {
        if (QScreen* screen = QGuiApplication::primaryScreen())
            area = screen->availableGeometry();
    }
    if (!area.isEmpty())
        move(area.center() - QPoint(width() / 2, height() / 2));
}

void TFormMessageDlg::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    FormShow();
}

void TFormMessageDlg::FormShow()
{
    btnOKOK->SetCaption(GetText("com_btn_ok"));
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
    const bool openFixedSms = Action == 1;
    Answer(1);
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
    if (Modal)
        done(2);
    else
        QDialog::reject();
}

void TFormMessageDlg::EscapePressed()
{
    Answer(2);
}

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
            return true;
        }
        break;
    case QEvent::MouseButtonPress:
        if ((watched == ImageMain_top_center || watched == LabelTitle)
            && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            fDragging = true;
            fDragCursor = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
            fDragWindow = pos();
            return true;
        }
        break;
    case QEvent::MouseMove:
        if (fDragging && (watched == ImageMain_top_center || watched == LabelTitle)) {
            move(fDragWindow + static_cast<QMouseEvent*>(event)->globalPosition().toPoint() - fDragCursor);
            return true;
        }
        break;
    case QEvent::MouseButtonRelease:
        if (fDragging && (watched == ImageMain_top_center || watched == LabelTitle)
            && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            fDragging = false;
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
    FormMessageDlg = new TFormMessageDlg();
    return FormMessageDlg;
}
