/*
 * Builds a captioned button from three picture labels with a transparent text label on top. That
 * caption covers the whole button and takes its mouse events, turning them into looks through
 * OwnerLook, SetState and PutSlicesUp. Enter, leave and move are raised on the caption's own
 * handlers, but left down and up on the button's. A click runs the caption's handler first, then
 * the button's handler and signal. Image height changes reach the layout only until Loaded has
 * run.
 */
#include "phone/zwToolbarBtn.h"

#include <QEnterEvent>
#include <QMouseEvent>
#include <QPointer>

namespace {

void RaiseMouse(const TOnMouseEvent& handler, int msg, QPoint pos, Qt::MouseButtons buttons,
                Qt::KeyboardModifiers keys)
{
    if (!handler)
        return;
    TMouseMessage m;
    m.Msg = msg;
    m.Buttons = buttons;
    m.Keys = keys;
    m.XPos = pos.x();
    m.YPos = pos.y();
    handler(m);
}

QLabel* MakeSlice(QWidget* owner, const char* name, bool stretched)
{
    auto* slice = new QLabel(owner);
    slice->setObjectName(QLatin1String(name));
    slice->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // The middle slice is scaled to fill its label; the end slices keep their size so their
    // corners are not distorted.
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
    // Gives null for a null owner or one of another class. The constructor of TzwToolbarBtn can
    // already call this, since the object counts as a TzwToolbarBtn once its body runs.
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
    setMouseTracking(true);
}

void TzwToolbarBtnCaption::OwnerLook(int look)
{
    // The button may ignore the look while one is held, but the caption still records it, so its
    // own state follows the mouse.
    fOwner->SetState(look);
    fCurrentState = look;
}

void TzwToolbarBtnCaption::HandleEnter(QPoint pos, Qt::MouseButtons buttons, Qt::KeyboardModifiers keys)
{
    if (!Attached())
        return;
    fMouseInside = true;
    OwnerLook(fMousePressed ? zwLookPress : zwLookOver);
    RaiseMouse(OnMouseEnter, MSG_MOUSEENTER, pos, buttons, keys);
}

void TzwToolbarBtnCaption::HandleLeave(QPoint pos, Qt::MouseButtons buttons, Qt::KeyboardModifiers keys)
{
    if (!Attached())
        return;
    fMouseInside = false;
    // A press dragged out and back therefore shows hover, not pressed. fClickArmed and
    // fClickPending stay set, so releasing over the button still clicks.
    fMousePressed = false;
    OwnerLook(zwLookNormal);
    RaiseMouse(OnMouseLeave, MSG_MOUSELEAVE, pos, buttons, keys);
}

void TzwToolbarBtnCaption::FollowPointer(QPoint pos, Qt::MouseButtons buttons, Qt::KeyboardModifiers keys)
{
    // At the default 77 x 29, x 76 is still inside and x 77 is a leave. Testing the position here
    // matters during a drag, when Qt holds back its own leave event.
    if (rect().contains(pos)) {
        if (fCrossing.Enter())
            HandleEnter(pos, buttons, keys);
    } else if (fCrossing.Leave()) {
        HandleLeave(pos, buttons, keys);
    }
}

void TzwToolbarBtnCaption::enterEvent(QEnterEvent* event)
{
    QLabel::enterEvent(event);
    if (fCrossing.Enter())
        HandleEnter(event->position().toPoint(), Qt::NoButton, event->modifiers());
}

void TzwToolbarBtnCaption::leaveEvent(QEvent* event)
{
    QLabel::leaveEvent(event);
    if (fCrossing.Leave())
        HandleLeave(mapFromGlobal(QCursor::pos()), Qt::NoButton, Qt::NoModifier);
}

void TzwToolbarBtnCaption::HandleLeftDown(QMouseEvent* event)
{
    if (!Attached())
        return;
    fMousePressed = true;
    // Lets Click pass on to the button. Without a press before it, Click runs just the caption's
    // own OnClick.
    fClickPending = true;
    if (fMouseInside)
        OwnerLook(zwLookPress);
    // The caption starts at the button's origin and has its size, so the position is valid in the
    // button's coordinates as well.
    RaiseMouse(fOwner->OnMouseDown, MSG_LBUTTONDOWN, event->position().toPoint(), event->buttons(),
               event->modifiers());
}

void TzwToolbarBtnCaption::mousePressEvent(QMouseEvent* event)
{
    const QPoint pos = event->position().toPoint();
    FollowPointer(pos, event->buttons(), event->modifiers());
    if (event->button() != Qt::LeftButton) {
        QLabel::mousePressEvent(event);
        return;
    }
    event->accept();
    // Set before HandleLeftDown, which may run a handler of the button.
    fClickArmed = rect().contains(pos);
    HandleLeftDown(event);
}

void TzwToolbarBtnCaption::mouseDoubleClickEvent(QMouseEvent* event)
{
    const QPoint pos = event->position().toPoint();
    FollowPointer(pos, event->buttons(), event->modifiers());
    if (event->button() != Qt::LeftButton) {
        QLabel::mouseDoubleClickEvent(event);
        return;
    }
    event->accept();
    // The second press of a double click is a press of its own, with no
    // click on its release.
    fClickArmed = false;
    // Sets fClickPending again, but with fClickArmed false the release skips Click and merely
    // clears it.
    HandleLeftDown(event);
}

void TzwToolbarBtnCaption::Click()
{
    QPointer<TzwToolbarBtnCaption> self(this);
    if (OnClick)
        OnClick();
    // The caption's handler may have deleted this object, so self is tested before any member is
    // read.
    if (self && fClickPending && fOwner)
        fOwner->Click();
}

void TzwToolbarBtnCaption::mouseReleaseEvent(QMouseEvent* event)
{
    const QPoint pos = event->position().toPoint();
    FollowPointer(pos, event->buttons(), event->modifiers());
    if (event->button() != Qt::LeftButton) {
        QLabel::mouseReleaseEvent(event);
        return;
    }
    event->accept();
    const bool click = fClickArmed && rect().contains(pos);
    fClickArmed = false;
    if (click) {
        // The click handler may close the window and so free this button.
        QPointer<TzwToolbarBtnCaption> self(this);
        Click();
        if (!self)
            return;
    }
    // Comes after the click, whose handlers may have changed what this test sees.
    if (!Attached())
        return;
    fMousePressed = false;
    fClickPending = false;
    OwnerLook(fMouseInside ? zwLookOver : zwLookNormal);
    RaiseMouse(fOwner->OnMouseUp, MSG_LBUTTONUP, pos, event->buttons(), event->modifiers());
}

void TzwToolbarBtnCaption::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint pos = event->position().toPoint();
    FollowPointer(pos, event->buttons(), event->modifiers());
    // Moves outside the rect come only through the grab of a press; after
    // the drag left the button they must not turn the hover look on.
    if (!Attached() || (!rect().contains(pos) && !fMousePressed))
        return;
    // Also covers an enter whose step was skipped: fCrossing will not report it again, so the
    // first move sets the hover look.
    if (!fMousePressed && fCurrentState != zwLookOver) {
        fMouseInside = true;
        OwnerLook(zwLookOver);
    }
    RaiseMouse(OnMouseMove, MSG_MOUSEMOVE, pos, event->buttons(), event->modifiers());
}

// ---------------------------------------------------------------------------
// TzwToolbarBtn

TzwToolbarBtn::TzwToolbarBtn(QWidget* parent) : QWidget(parent)
{
    // A widget not yet shown gets no resize event from this, so LayoutSlices does not run before
    // the labels exist; the constructor calls it at the end.
    resize(77, 29);
    CaptionChild = TzwToolbarBtnCaption::Create(this);
    LeftSlice = MakeSlice(this, "LeftSlice", false);
    MiddleSlice = MakeSlice(this, "MiddleSlice", true);
    RightSlice = MakeSlice(this, "RightSlice", false);
    // The caption was created first and so lies beneath the slices until raised. It must be on top
    // to draw its text over them.
    CaptionChild->raise();
    LayoutSlices();
}

// The slices and the caption are children and go with the button.
TzwToolbarBtn::~TzwToolbarBtn() = default;

void TzwToolbarBtn::Loaded()
{
    PutSlicesUp(zwLookNormal);
    fStateHeld = false;
    // Fixes the height used for layout. With 25 here, a later SetImageHeight(30) changes
    // ImageHeight but the slices stay 25 high until Loaded runs again.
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
    // This also disables the child labels, which turns the caption to its disabled colour and
    // stops its mouse events. The slices are not changed.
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
    // The normal look goes straight to the labels; the others are stored until PutSlicesUp shows
    // them.
    if (look == zwLookNormal) {
        QLabel* slices[3] = {LeftSlice, MiddleSlice, RightSlice};
        slices[part]->setPixmap(picture);
    }
}

void TzwToolbarBtn::PutSlicesUp(int look)
{
    // The index is not checked here, so look must be 0..3; SetState maps other values before
    // calling.
    LeftSlice->setPixmap(fPictures[look][0]);
    MiddleSlice->setPixmap(fPictures[look][1]);
    RightSlice->setPixmap(fPictures[look][2]);
    fShownLook = look;
}

void TzwToolbarBtn::SetState(int state)
{
    fCurrentState = state;
    if (fStateHeld)
        return;
    // A state outside 0..3 shows the disabled slices, though fCurrentState keeps the value given.
    PutSlicesUp(state >= zwLookDisable && state <= zwLookPress ? state : zwLookDisable);
    CaptionChild->update();
}

void TzwToolbarBtn::LockState(int state)
{
    if (!fEnabled || !fSupport)
        return;
    fHeldState = state;
    // Must come before fStateHeld is set, or SetState would return without showing the slices.
    // UnlockState clears the flag first for the same reason.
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
    // OnClick may delete the button, and emitting from a deleted object would be invalid.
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
    LeftSlice->setGeometry(2, 2, 4, fLayoutHeight);
    // At width 77 the left slice covers x 2 to 5, the middle 5 to 71 and the right 70 to 74. The
    // overlaps leave no gap at the joins, and later created labels lie on top, so the right end
    // covers the middle.
    const int middleLeft = LeftSlice->x() + LeftSlice->width() - 1;
    // Below a width of 10 the middle would be negative, so it shrinks to nothing.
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
    QWidget::mousePressEvent(event);
    // Left presses on the caption are accepted there and do not travel up to the button, so
    // OnMouseDown is not raised twice for one press.
    if (event->button() == Qt::LeftButton && fEnabled)
        RaiseMouse(OnMouseDown, MSG_LBUTTONDOWN, event->position().toPoint(), event->buttons(),
                   event->modifiers());
}

void TzwToolbarBtn::mouseReleaseEvent(QMouseEvent* event)
{
    QWidget::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && fEnabled)
        RaiseMouse(OnMouseUp, MSG_LBUTTONUP, event->position().toPoint(), event->buttons(),
                   event->modifiers());
}
