/*
 * Shows a button as one picture and changes it with the mouse, the enabled state or a call. Qt's
 * mouse events go to fTracker, and the Tracker methods turn its callbacks into looks, handler
 * calls and signals. A look whose bit is still set in fDue is only noted in fShownLook;
 * ShownPicture draws it from fSource when a paint, a size hint or a caller asks.
 */
#include "ui/zwImageBtn.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPointer>

TzwImageBtn::TzwImageBtn(QWidget* parent) : QWidget(parent)
{ }

TzwImageBtn::~TzwImageBtn() = default;

void TzwImageBtn::Loaded()
{
    fStateHeld = false;
    fHeldState = zwLookPress;
}

void TzwImageBtn::SetEnabled(bool value)
{
    QWidget::setEnabled(value);
    fEnabled = value;
    PutUpLook(value ? zwLookNormal : zwLookDisable);
}

void TzwImageBtn::SetPictureNormal(const QPixmap& picture)
{
    fPictureNormal = picture;
    // With the bit cleared, a later read cannot draw the source's picture over this one.
    fDue &= ~(1u << zwLookNormal);
    PutUp(fPictureNormal);
}

void TzwImageBtn::SetPictureOver(const QPixmap& picture)
{
    fPictureOver = picture;
    fDue &= ~(1u << zwLookOver);
}

void TzwImageBtn::SetPicturePress(const QPixmap& picture)
{
    fPicturePress = picture;
    fDue &= ~(1u << zwLookPress);
}

void TzwImageBtn::SetPictureDisable(const QPixmap& picture)
{
    fPictureDisable = picture;
    fDue &= ~(1u << zwLookDisable);
    if (!fEnabled)
        PutUp(fPictureDisable);
}

void TzwImageBtn::SetPictureSource(PictureSource source)
{
    fSource = std::move(source);
    // One bit per look, 0xF being looks 0 to 3. The loop then drops the pictures set before, so a
    // picture meant to win over the source has to be set after this call.
    fDue = fSource ? 0xFu : 0u;
    for (int look = zwLookDisable; look <= zwLookPress; ++look)
        Slot(look) = QPixmap();
    PutUpLook(fEnabled ? zwLookNormal : zwLookDisable);
}

QPixmap& TzwImageBtn::Slot(int look) const
{
    switch (look) {
    case zwLookDisable:
        return fPictureDisable;
    case zwLookOver:
        return fPictureOver;
    case zwLookPress:
        return fPicturePress;
    default:
        return fPictureNormal;
    }
}

const QPixmap& TzwImageBtn::Picture(int look) const
{
    const unsigned bit = 1u << look;
    if (fDue & bit) {
        // Cleared before the call, so a source that asks for the same look gets the empty slot
        // instead of calling itself without end.
        fDue &= ~bit;
        Slot(look) = fSource(look);
    }
    return Slot(look);
}

const QPixmap& TzwImageBtn::LookPicture(int look) const
{
    static const QPixmap none;
    if (look < zwLookDisable || look > zwLookPress)
        return none;
    return Picture(look);
}

void TzwImageBtn::LockState(int state)
{
    if (!Skinned())
        return;
    fStateHeld = true;
    fHeldState = state;
    if (state >= zwLookDisable && state <= zwLookPress)
        PutUpLook(state);
}

void TzwImageBtn::UnlockState()
{
    if (!Skinned())
        return;
    fStateHeld = false;
    PutUpLook(zwLookNormal);
}

void TzwImageBtn::PutPictureUp(int look)
{
    if (look >= zwLookDisable && look <= zwLookPress)
        PutUpLook(look);
}

QSize TzwImageBtn::sizeHint() const
{
    // ShownPicture fills fShown first, drawing a due picture. The size is in device-independent
    // units: 32 x 32 pixels at ratio 2 give 16 x 16.
    if (!ShownPicture().isNull())
        return fShown.deviceIndependentSize().toSize();
    if (!PictureNormal().isNull())
        return fPictureNormal.deviceIndependentSize().toSize();
    return QSize(16, 16);
}

void TzwImageBtn::PutUp(const QPixmap& picture)
{
    fShown = picture;
    fShownLook = -1;
    update();
}

void TzwImageBtn::PutUpLook(int look)
{
    if (look < zwLookDisable || look > zwLookPress) {
        PutUp(QPixmap());
        return;
    }
    if (fDue & (1u << look)) {
        // Stays empty until ShownPicture runs; a picture set directly for this look before then is
        // the one shown.
        fShown = QPixmap();
        fShownLook = look;
        update();
        return;
    }
    PutUp(Slot(look));
}

const QPixmap& TzwImageBtn::ShownPicture() const
{
    if (fShownLook >= 0) {
        fShown = Picture(fShownLook);
        fShownLook = -1;
    }
    return fShown;
}

void TzwImageBtn::paintEvent(QPaintEvent*)
{
    const QPixmap& shown = ShownPicture();
    if (shown.isNull())
        return;
    QPainter p(this);
    p.drawPixmap(0, 0, shown);
}

void TzwImageBtn::TrackerLook(int look)
{
    if (!fStateHeld)
        PutUpLook(look);
}

void TzwImageBtn::TrackerMouse(const TMouseMessage& m)
{
    // Indexed by message number, so the order here has to match the numbering of the MSG_
    // constants. Slot 0 holds no handler, and the range test has to come before the dereference.
    const TOnMouseEvent* handlers[]
        = {nullptr, &OnMouseEnter, &OnMouseLeave, &OnMouseDown, &OnMouseUp, &OnMouseMove};
    if (m.Msg >= MSG_MOUSEENTER && m.Msg <= MSG_MOUSEMOVE && *handlers[m.Msg])
        (*handlers[m.Msg])(m);
}

void TzwImageBtn::TrackerClick()
{
    // Raised whether or not the skin is on.
    QPointer<TzwImageBtn> self(this);
    // The handler may delete the button; self is then null and the signal is skipped.
    if (OnClick)
        OnClick();
    if (self)
        emit clicked();
}

void TzwImageBtn::TrackerDoubleClick()
{
    QPointer<TzwImageBtn> self(this);
    if (OnDblClick)
        OnDblClick();
    if (self)
        emit doubleClicked();
}

void TzwImageBtn::enterEvent(QEnterEvent* event)
{
    QWidget::enterEvent(event);
    fTracker.Enter(event);
}

void TzwImageBtn::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    fTracker.Leave();
}

void TzwImageBtn::mousePressEvent(QMouseEvent* event)
{
    if (!fTracker.Press(event))
        QWidget::mousePressEvent(event);
}

void TzwImageBtn::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (!fTracker.DoubleClick(event))
        QWidget::mouseDoubleClickEvent(event);
}

void TzwImageBtn::mouseReleaseEvent(QMouseEvent* event)
{
    if (!fTracker.Release(event))
        QWidget::mouseReleaseEvent(event);
}

void TzwImageBtn::mouseMoveEvent(QMouseEvent* event)
{
    fTracker.Move(event);
}
