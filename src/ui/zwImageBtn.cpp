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
    if (!fShown.isNull())
        return fShown.deviceIndependentSize().toSize();
    if (!fPictureNormal.isNull())
        return fPictureNormal.deviceIndependentSize().toSize();
    return QSize(16, 16);
}

void TzwImageBtn::PutUp(const QPixmap& picture)
{
    fShown = picture;
    update();
}

void TzwImageBtn::paintEvent(QPaintEvent*)
{
    if (fShown.isNull())
        return;
    QPainter p(this);
    p.drawPixmap(0, 0, fShown);
}

void TzwImageBtn::TrackerLook(int look)
{
    if (!fStateHeld)
        PutUp(LookPicture(look));
}

void TzwImageBtn::TrackerMouse(const TMouseMessage& m)
{
    const TOnMouseEvent* handlers[]
        = {nullptr, &OnMouseEnter, &OnMouseLeave, &OnMouseDown, &OnMouseUp, &OnMouseMove};
    if (m.Msg >= MSG_MOUSEENTER && m.Msg <= MSG_MOUSEMOVE && *handlers[m.Msg])
        (*handlers[m.Msg])(m);
}

void TzwImageBtn::TrackerClick()
{
    // Raised whether or not the skin is on.
    QPointer<TzwImageBtn> self(this);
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
