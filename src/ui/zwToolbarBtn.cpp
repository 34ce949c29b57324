/*
 * Draws a captioned button from three picture slices per look and lets its caption child handle
 * the mouse. The caption passes Qt's mouse events to its tracker; the looks that come back go to
 * the owner's SetState, which swaps the slices unless a look is held, and clicks go through the
 * caption's Click to the owner's. LayoutSlices places the children and runs again after a resize
 * or a new caption. Loaded ends the set-up and fixes the slice height.
 */
#include "ui/zwToolbarBtn.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>

namespace {

// A slice shows its picture as it is: a disabled button shows its Disable
// pictures, not the toolkit's greyed copy of whatever is up.
class TSlice : public QLabel {
public:
    using QLabel::QLabel;

protected:
    void paintEvent(QPaintEvent*) override
    {
        const QPixmap pm = pixmap();
        if (pm.isNull())
            return;
        QPainter p(this);
        if (hasScaledContents())
            p.drawPixmap(rect(), pm);
        else
            p.drawPixmap(0, 0, pm);
    }
};

QLabel* MakeSlice(QWidget* owner, const char* name, bool stretched)
{
    auto* slice = new TSlice(owner);
    slice->setObjectName(QLatin1String(name));
    slice->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    slice->setScaledContents(stretched);
    // The caption child above takes the mouse for the whole button.
    slice->setAttribute(Qt::WA_TransparentForMouseEvents);
    return slice;
}

} // namespace

// ---------------------------------------------------------------------------
// TzwToolbarBtnCaption

TzwToolbarBtnCaption* TzwToolbarBtnCaption::Create(QObject* owner)
{
    // Called from the button's constructor body, the cast already succeeds, as the object is a
    // TzwToolbarBtn by then; from a base class constructor it would give null.
    auto* button = qobject_cast<TzwToolbarBtn*>(owner);
    if (!button)
        return nullptr;
    return new TzwToolbarBtnCaption(button);
}

TzwToolbarBtnCaption::TzwToolbarBtnCaption(TzwToolbarBtn* owner) : QLabel(owner), fOwner(owner)
{
    setObjectName(QStringLiteral("Caption"));
    setAlignment(Qt::AlignCenter);
    setAutoFillBackground(false);
    setAttribute(Qt::WA_TranslucentBackground);
    setFrameShape(QFrame::NoFrame);
}

void TzwToolbarBtnCaption::TrackerLook(int look)
{
    fOwner->SetState(look);
}

void TzwToolbarBtnCaption::TrackerMouse(const TMouseMessage& m)
{
    switch (m.Msg) {
    case MSG_LBUTTONDOWN:
        // Set before the handler runs and cleared at button up. Click reaches the owner only while
        // this is set, so a click reported after the up message stops at the caption's own
        // OnClick.
        fClickPending = true;
        if (fOwner->OnMouseDown)
            fOwner->OnMouseDown(m);
        break;
    case MSG_LBUTTONUP:
        fClickPending = false;
        if (fOwner->OnMouseUp)
            fOwner->OnMouseUp(m);
        break;
    case MSG_MOUSEENTER:
        if (OnMouseEnter)
            OnMouseEnter(m);
        break;
    case MSG_MOUSELEAVE:
        if (OnMouseLeave)
            OnMouseLeave(m);
        break;
    case MSG_MOUSEMOVE:
        if (OnMouseMove)
            OnMouseMove(m);
        break;
    default:
        break;
    }
}

void TzwToolbarBtnCaption::enterEvent(QEnterEvent* event)
{
    QLabel::enterEvent(event);
    fTracker.Enter(event);
}

void TzwToolbarBtnCaption::leaveEvent(QEvent* event)
{
    QLabel::leaveEvent(event);
    fTracker.Leave();
}

void TzwToolbarBtnCaption::mousePressEvent(QMouseEvent* event)
{
    if (!fTracker.Press(event))
        QLabel::mousePressEvent(event);
}

void TzwToolbarBtnCaption::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (!fTracker.DoubleClick(event))
        QLabel::mouseDoubleClickEvent(event);
}

void TzwToolbarBtnCaption::Click()
{
    QPointer<TzwToolbarBtnCaption> self(this);
    if (OnClick)
        OnClick();
    if (self && fClickPending && fOwner)
        fOwner->Click();
}

void TzwToolbarBtnCaption::mouseReleaseEvent(QMouseEvent* event)
{
    if (!fTracker.Release(event))
        QLabel::mouseReleaseEvent(event);
}

void TzwToolbarBtnCaption::mouseMoveEvent(QMouseEvent* event)
{
    fTracker.Move(event);
}

// ---------------------------------------------------------------------------
// TzwToolbarBtn

TzwToolbarBtn::TzwToolbarBtn(QWidget* parent) : QWidget(parent)
{
    // The widget is not visible yet, so Qt holds the resize event back until it is shown; the call
    // to LayoutSlices below places the children before that, and needs all four of them to exist.
    resize(77, 29);
    CaptionChild = TzwToolbarBtnCaption::Create(this);
    LeftSlice = MakeSlice(this, "LeftSlice", false);
    MiddleSlice = MakeSlice(this, "MiddleSlice", true);
    RightSlice = MakeSlice(this, "RightSlice", false);
    // The slices were made after the caption and so lie above it until it is raised.
    CaptionChild->raise();
    LayoutSlices();
}

// The slices and the caption are children and go with the button.
TzwToolbarBtn::~TzwToolbarBtn() = default;

void TzwToolbarBtn::Loaded()
{
    PutSlicesUp(zwLookNormal);
    fStateHeld = false;
    fLayoutHeight = fImageHeight;
    fLoaded = true;
    LayoutSlices();
}

void TzwToolbarBtn::SetCaption(const QString& text)
{
    fCaption = text;
    CaptionChild->setText(text);
    LayoutSlices();
}

void TzwToolbarBtn::SetCaptionFont(const QFont& font)
{
    fCaptionFont = font;
    fCaptionFontSet = true;
    FitCaption();
}

void TzwToolbarBtn::FitCaption()
{
    if (!fCaptionFontSet || fCaptionFont.pixelSize() <= 0)
        return;
    constexpr int kMinPixelSize = 9;
    constexpr int kMargin = 6; // text clear of the face's edges
    // Starts from the font as given, not the child's present one, so a button made wider gets the
    // full size back.
    QFont f = fCaptionFont;
    const int room = width() - kMargin;
    const int needed = QFontMetrics(f).horizontalAdvance(fCaption);
    // In a 77 pixel button room is 71. A 20 pixel font whose text needs 100 starts at 20 * 71 /
    // 100 = 14, and the loop goes lower only if the text still measures more than 71. It stops at
    // 9 pixels even if the text is still too wide.
    if (needed > room && room > 0) {
        // Text widths follow the pixel size closely: start from the size
        // that should fit and step down only when it does not (each size
        // tried loads a font).
        f.setPixelSize(qMax(kMinPixelSize, f.pixelSize() * room / needed));
        while (f.pixelSize() > kMinPixelSize && QFontMetrics(f).horizontalAdvance(fCaption) > room)
            f.setPixelSize(f.pixelSize() - 1);
    }
    CaptionChild->setFont(f);
}

void TzwToolbarBtn::SetImageHeight(int value)
{
    fImageHeight = value;
    if (!fLoaded) {
        fLayoutHeight = value;
        LayoutSlices();
    }
}

void TzwToolbarBtn::SetEnabled(bool value)
{
    QWidget::setEnabled(value);
    fEnabled = value;
}

const QPixmap& TzwToolbarBtn::Picture(int look, int part) const
{
    static const QPixmap none;
    if (look < zwLookDisable || look > zwLookPress || part < 0 || part > 2)
        return none;
    return fPictures[look][part];
}

void TzwToolbarBtn::SetPicture(int look, int part, const QPixmap& picture)
{
    if (look < zwLookDisable || look > zwLookPress || part < 0 || part > 2)
        return;
    fPictures[look][part] = picture;
    if (look == zwLookNormal) {
        QLabel* slices[3] = {LeftSlice, MiddleSlice, RightSlice};
        slices[part]->setPixmap(picture);
    }
}

// look indexes fPictures unchecked and has to be 0..3; SetState maps other values to Disable
// before calling.
void TzwToolbarBtn::PutSlicesUp(int look)
{
    LeftSlice->setPixmap(fPictures[look][0]);
    MiddleSlice->setPixmap(fPictures[look][1]);
    RightSlice->setPixmap(fPictures[look][2]);
    fShownLook = look;
}

void TzwToolbarBtn::SetState(int state)
{
    // Kept as given, even out of range or while a look is held: with none held, SetState(7) leaves
    // 7 here and shows the Disable slices.
    fCurrentState = state;
    if (fStateHeld)
        return;
    PutSlicesUp(state >= zwLookDisable && state <= zwLookPress ? state : zwLookDisable);
    CaptionChild->update();
}

void TzwToolbarBtn::LockState(int state)
{
    if (!fEnabled || !fSupport)
        return;
    fHeldState = state;
    // Has to come before fStateHeld is set, since SetState leaves the slices alone while a look is
    // held.
    SetState(state);
    fStateHeld = true;
}

void TzwToolbarBtn::UnlockState()
{
    if (!fEnabled || !fSupport)
        return;
    fStateHeld = false;
    SetState(zwLookNormal);
}

void TzwToolbarBtn::Click()
{
    QPointer<TzwToolbarBtn> self(this);
    if (OnClick)
        OnClick();
    if (self)
        emit clicked();
}

void TzwToolbarBtn::LayoutSlices()
{
    const int w = width();
    const int h = height();
    CaptionChild->setGeometry(0, 0, w, h);
    FitCaption();
    // At width 77 the left slice covers columns 2 to 5, the middle 5 to 71 and the right 70 to 74.
    // Later siblings lie on top, so the middle lies over the left's last column and the right over
    // the middle's last two, and no gap shows between them. At width 10 or less the middle has no
    // width.
    LeftSlice->setGeometry(2, 2, 4, fLayoutHeight);
    const int middleLeft = LeftSlice->x() + LeftSlice->width() - 1;
    MiddleSlice->setGeometry(middleLeft, 2, qMax(0, w - 10), fLayoutHeight);
    RightSlice->setGeometry(w - 5 - 2, 2, 5, fLayoutHeight);
    LeftSlice->update();
    MiddleSlice->update();
    RightSlice->update();
    CaptionChild->update();
    CaptionChild->raise();
}

void TzwToolbarBtn::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    LayoutSlices();
}

void TzwToolbarBtn::mousePressEvent(QMouseEvent* event)
{
    // The base handler ignores the event, so Qt can still offer it to the parent after OnMouseDown
    // was raised.
    QWidget::mousePressEvent(event);
    if (event->button() == Qt::LeftButton && fEnabled)
        RaiseMouseMessage(OnMouseDown, MSG_LBUTTONDOWN, event->position().toPoint(), event->buttons(),
                          event->modifiers());
}

void TzwToolbarBtn::mouseReleaseEvent(QMouseEvent* event)
{
    QWidget::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && fEnabled)
        RaiseMouseMessage(OnMouseUp, MSG_LBUTTONUP, event->position().toPoint(), event->buttons(),
                          event->modifiers());
}
