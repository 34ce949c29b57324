/*
 * Draws a button as a single pixmap and swaps that pixmap as the mouse and the enabled flag
 * change. The event handlers first run FollowPointer, which settles whether the pointer has
 * crossed the edge, and then do their own step. Mouse looks go through ShowLook, which respects a
 * held look; direct changes go straight to PutUp, the one place that sets fShown and asks for a
 * repaint. Clicks are tracked apart from the looks, so they work with Support off.
 */
#include "phone/zwImageBtn.h"

#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>

TzwImageBtn::TzwImageBtn(QWidget* parent) : QWidget(parent)
{
    // Moves without a button held drive the hover look too.
    setMouseTracking(true);
}

TzwImageBtn::~TzwImageBtn() = default;

void TzwImageBtn::Loaded()
{
    fStateHeld = false;
    fHeldState = zwLookPress;
}

void TzwImageBtn::SetEnabled(bool value)
{
    // The call must name QWidget, because this class's own setEnabled forwards here and would
    // recurse without end.
    QWidget::setEnabled(value);
    fEnabled = value;
    PutUp(value ? fPictureNormal : fPictureDisable);
}

void TzwImageBtn::SetPictureNormal(const QPixmap& picture)
{
    fPictureNormal = picture;
    PutUp(fPictureNormal);
}

void TzwImageBtn::SetPictureOver(const QPixmap& picture)
{
    fPictureOver = picture;
}

void TzwImageBtn::SetPicturePress(const QPixmap& picture)
{
    fPicturePress = picture;
}

void TzwImageBtn::SetPictureDisable(const QPixmap& picture)
{
    fPictureDisable = picture;
    if (!fEnabled)
        PutUp(fPictureDisable);
}

const QPixmap& TzwImageBtn::LookPicture(int look) const
{
    // Static because the function returns a reference, which must outlive the call.
    static const QPixmap none;
    switch (look) {
    case zwLookDisable:
        return fPictureDisable;
    case zwLookNormal:
        return fPictureNormal;
    case zwLookOver:
        return fPictureOver;
    case zwLookPress:
        return fPicturePress;
    default:
        return none;
    }
}

void TzwImageBtn::LockState(int state)
{
    if (!Skinned())
        return;
    // The hold starts even for a state outside 0..3; LockState(7) finds no picture and freezes the
    // one already shown. fCurrentState is left to the mouse.
    fStateHeld = true;
    fHeldState = state;
    if (state >= zwLookDisable && state <= zwLookPress)
        PutUp(LookPicture(state));
}

void TzwImageBtn::UnlockState()
{
    if (!Skinned())
        return;
    fStateHeld = false;
    PutUp(fPictureNormal);
}

void TzwImageBtn::PutPictureUp(int look)
{
    if (look >= zwLookDisable && look <= zwLookPress)
        PutUp(LookPicture(look));
}

QSize TzwImageBtn::sizeHint() const
{
    // The size is in logical pixels: a 32 pixel picture with a device pixel ratio of 2 asks for
    // 16.
    if (!fShown.isNull())
        return fShown.deviceIndependentSize().toSize();
    if (!fPictureNormal.isNull())
        return fPictureNormal.deviceIndependentSize().toSize();
    return QSize(16, 16);
}

void TzwImageBtn::ShowLook(const QPixmap& picture, int state)
{
    // Recorded even while a look is held, because mouseMoveEvent compares against it to decide
    // whether the hover look is due.
    fCurrentState = state;
    if (!fStateHeld)
        PutUp(picture);
}

void TzwImageBtn::PutUp(const QPixmap& picture)
{
    fShown = picture;
    update();
}

void TzwImageBtn::Raise(const TOnMouseEvent& handler, int msg, QPoint pos, Qt::MouseButtons buttons,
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

void TzwImageBtn::paintEvent(QPaintEvent*)
{
    if (fShown.isNull())
        return;
    QPainter p(this);
    p.drawPixmap(0, 0, fShown);
}

void TzwImageBtn::HandleEnter(QPoint pos, Qt::MouseButtons buttons, Qt::KeyboardModifiers keys)
{
    if (!Skinned())
        return;
    fMouseInside = true;
    // A drag that returns with the button still down gets the pressed look back; HandleLeave
    // leaves fMousePressed set for this.
    if (fMousePressed)
        ShowLook(fPicturePress, zwLookPress);
    else
        ShowLook(fPictureOver, zwLookOver);
    Raise(OnMouseEnter, MSG_MOUSEENTER, pos, buttons, keys);
}

void TzwImageBtn::HandleLeave(QPoint pos, Qt::MouseButtons buttons, Qt::KeyboardModifiers keys)
{
    if (!Skinned())
        return;
    fMouseInside = false;
    ShowLook(fPictureNormal, zwLookNormal);
    Raise(OnMouseLeave, MSG_MOUSELEAVE, pos, buttons, keys);
}

void TzwImageBtn::FollowPointer(QPoint pos, Qt::MouseButtons buttons, Qt::KeyboardModifiers keys)
{
    // On a button 20 wide, x runs from 0 to 19. A drag from 5 to 25 makes Leave() true once and
    // runs HandleLeave; a real leave event arriving later finds fCrossing already outside and does
    // nothing.
    if (rect().contains(pos)) {
        if (fCrossing.Enter())
            HandleEnter(pos, buttons, keys);
    } else if (fCrossing.Leave()) {
        HandleLeave(pos, buttons, keys);
    }
}

void TzwImageBtn::enterEvent(QEnterEvent* event)
{
    QWidget::enterEvent(event);
    if (fCrossing.Enter())
        HandleEnter(event->position().toPoint(), Qt::NoButton, event->modifiers());
}

void TzwImageBtn::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    // A leave event carries no position, so the cursor is asked for it.
    if (fCrossing.Leave())
        HandleLeave(mapFromGlobal(QCursor::pos()), Qt::NoButton, Qt::NoModifier);
}

void TzwImageBtn::HandleLeftDown(QMouseEvent* event)
{
    if (!Skinned())
        return;
    fMousePressed = true;
    if (fMouseInside)
        ShowLook(fPicturePress, zwLookPress);
    Raise(OnMouseDown, MSG_LBUTTONDOWN, event->position().toPoint(), event->buttons(), event->modifiers());
}

void TzwImageBtn::mousePressEvent(QMouseEvent* event)
{
    const QPoint pos = event->position().toPoint();
    FollowPointer(pos, event->buttons(), event->modifiers());
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    event->accept();
    // Armed outside HandleLeftDown, which returns early when Support is off, so the click does not
    // depend on Support.
    fClickArmed = rect().contains(pos);
    HandleLeftDown(event);
}

void TzwImageBtn::mouseDoubleClickEvent(QMouseEvent* event)
{
    const QPoint pos = event->position().toPoint();
    FollowPointer(pos, event->buttons(), event->modifiers());
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseDoubleClickEvent(event);
        return;
    }
    event->accept();
    // The second press of a double click raises the double click, not a
    // second click on its release.
    fClickArmed = false;
    // Both the callback and the signal can lead to the button's deletion; the QPointer then reads
    // null and no member is touched.
    QPointer<TzwImageBtn> self(this);
    if (OnDblClick)
        OnDblClick();
    if (!self)
        return;
    emit doubleClicked();
    if (!self)
        return;
    // Runs last, so OnMouseDown for the second press follows the double click events.
    HandleLeftDown(event);
}

void TzwImageBtn::mouseReleaseEvent(QMouseEvent* event)
{
    const QPoint pos = event->position().toPoint();
    FollowPointer(pos, event->buttons(), event->modifiers());
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    event->accept();
    // Decided and disarmed before any handler runs, so a handler that opens a nested event loop
    // finds no click still armed.
    const bool click = fClickArmed && rect().contains(pos);
    fClickArmed = false;
    if (click) {
        // The click handler may close the window and so free this button.
        QPointer<TzwImageBtn> self(this);
        if (OnClick)
            OnClick();
        if (!self)
            return;
        emit clicked();
        if (!self)
            return;
    }
    // Tested only now because a click handler may have disabled the button; its disabled picture
    // then stays up.
    if (!Skinned())
        return;
    fMousePressed = false;
    if (fMouseInside)
        ShowLook(fPictureOver, zwLookOver);
    else
        ShowLook(fPictureNormal, zwLookNormal);
    Raise(OnMouseUp, MSG_LBUTTONUP, pos, event->buttons(), event->modifiers());
}

void TzwImageBtn::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint pos = event->position().toPoint();
    FollowPointer(pos, event->buttons(), event->modifiers());
    // Moves reach the button outside its rect only while a press holds the
    // grab; those may not turn the hover look on.
    if (!Skinned() || (!rect().contains(pos) && !fMousePressed))
        return;
    // Catches up when the enter step was skipped, for example with Support off: fCrossing has
    // already counted that enter, so only a move can still set fMouseInside and the hover look. It
    // also restores hover after SetCurrentState has set another state.
    if (!fMousePressed && fCurrentState != zwLookOver) {
        fMouseInside = true;
        ShowLook(fPictureOver, zwLookOver);
    }
    Raise(OnMouseMove, MSG_MOUSEMOVE, pos, event->buttons(), event->modifiers());
}
