/*
 * Turns a control's mouse events into looks, messages and clicks for its client. Qt's enter and
 * leave events and the pointer position of each press, release and move all feed one crossing
 * flag, and only a change of that flag reaches the enter and leave steps. Looks and messages are
 * given only while the client reports itself active, but clicks and double clicks are passed on
 * regardless. For each step the state is updated first, then the look is shown, then the message
 * is raised.
 */
#include "ui/HoverTracker.h"

#include <QCursor>
#include <QEnterEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QWidget>

namespace {
TMouseMessage MouseMessage(int msg, QPoint pos, Qt::MouseButtons buttons, Qt::KeyboardModifiers keys)
{
    TMouseMessage m;
    m.Msg = msg;
    m.Buttons = buttons;
    m.Keys = keys;
    m.XPos = pos.x();
    m.YPos = pos.y();
    return m;
}
} // namespace

void RaiseMouseMessage(const TOnMouseEvent& handler, int msg, QPoint pos, Qt::MouseButtons buttons,
                       Qt::KeyboardModifiers keys)
{
    if (handler)
        handler(MouseMessage(msg, pos, buttons, keys));
}

THoverPressTracker::THoverPressTracker(QWidget* control, Client* client, LeaveRule rule)
    : m_control(control), m_client(client), m_rule(rule)
{
    // Moves without a button held drive the hover look too.
    control->setMouseTracking(true);
}

void THoverPressTracker::Look(int look)
{
    // Recorded before the client is called, so CurrentState() already gives the new look inside
    // TrackerLook.
    m_currentState = look;
    m_client->TrackerLook(look);
}

void THoverPressTracker::Raise(int msg, QPoint pos, Qt::MouseButtons buttons, Qt::KeyboardModifiers keys)
{
    m_client->TrackerMouse(MouseMessage(msg, pos, buttons, keys));
}

void THoverPressTracker::HandleEnter(QPoint pos, Qt::MouseButtons buttons, Qt::KeyboardModifiers keys)
{
    if (!m_client->TrackerActive())
        return;
    m_mouseInside = true;
    // A press that outlasted the cursor's leaving gets its pressed look back here when the cursor
    // returns.
    Look(m_mousePressed ? zwLookPress : zwLookOver);
    Raise(MSG_MOUSEENTER, pos, buttons, keys);
}

void THoverPressTracker::HandleLeave(QPoint pos, Qt::MouseButtons buttons, Qt::KeyboardModifiers keys)
{
    if (!m_client->TrackerActive())
        return;
    m_mouseInside = false;
    if (m_rule == LeaveRule::EndsPress)
        m_mousePressed = false;
    // The look goes to normal under both rules; with KeepsPress only m_mousePressed remembers the
    // held button.
    Look(zwLookNormal);
    Raise(MSG_MOUSELEAVE, pos, buttons, keys);
}

void THoverPressTracker::FollowPointer(QPoint pos, Qt::MouseButtons buttons, Qt::KeyboardModifiers keys)
{
    const bool inside = m_control->rect().contains(pos);
    if (inside == m_crossedIn)
        return;
    // The crossing is recorded even if the client is inactive and the handler below returns at
    // once, so m_crossedIn can be true while m_mouseInside is still false. Move catches up on
    // that.
    m_crossedIn = inside;
    if (inside)
        HandleEnter(pos, buttons, keys);
    else
        HandleLeave(pos, buttons, keys);
}

void THoverPressTracker::Enter(QEnterEvent* event)
{
    if (m_crossedIn)
        return;
    m_crossedIn = true;
    HandleEnter(event->position().toPoint(), Qt::NoButton, event->modifiers());
}

void THoverPressTracker::Leave()
{
    if (!m_crossedIn)
        return;
    m_crossedIn = false;
    // A leave event carries no position, so the cursor is asked for it; the result can lie outside
    // the control.
    HandleLeave(m_control->mapFromGlobal(QCursor::pos()), Qt::NoButton, Qt::NoModifier);
}

void THoverPressTracker::HandleLeftDown(QMouseEvent* event)
{
    if (!m_client->TrackerActive())
        return;
    m_mousePressed = true;
    // With the cursor outside only the press is recorded.
    if (m_mouseInside)
        Look(zwLookPress);
    Raise(MSG_LBUTTONDOWN, event->position().toPoint(), event->buttons(), event->modifiers());
}

bool THoverPressTracker::TakeLeftButton(QMouseEvent* event)
{
    // Crossings are followed before the button is checked, so other buttons' events keep the hover
    // state right too.
    FollowPointer(event->position().toPoint(), event->buttons(), event->modifiers());
    if (event->button() != Qt::LeftButton)
        return false;
    event->accept();
    return true;
}

bool THoverPressTracker::Press(QMouseEvent* event)
{
    if (!TakeLeftButton(event))
        return false;
    // Armed before and apart from HandleLeftDown, which does nothing for an inactive client, so
    // that clicks still work then.
    m_clickArmed = m_control->rect().contains(event->position().toPoint());
    HandleLeftDown(event);
    return true;
}

bool THoverPressTracker::DoubleClick(QMouseEvent* event)
{
    if (!TakeLeftButton(event))
        return false;
    // The second press of a double click is a press of its own, with no
    // click on its release.
    m_clickArmed = false;
    QPointer<QWidget> alive(m_control);
    m_client->TrackerDoubleClick();
    // TrackerDoubleClick may have freed the control and this tracker, so members are touched only
    // if the control survived.
    if (alive)
        HandleLeftDown(event);
    return true;
}

bool THoverPressTracker::Release(QMouseEvent* event)
{
    if (!TakeLeftButton(event))
        return false;
    const QPoint pos = event->position().toPoint();
    const bool click = m_clickArmed && m_control->rect().contains(pos);
    m_clickArmed = false;
    if (click) {
        // The click handler may close the window and so free the control,
        // and this tracker with it.
        QPointer<QWidget> alive(m_control);
        m_client->TrackerClick();
        if (!alive)
            return true;
    }
    // Asked only after the click, since its handler may have switched the skin behaviour off.
    if (!m_client->TrackerActive())
        return true;
    m_mousePressed = false;
    Look(m_mouseInside ? zwLookOver : zwLookNormal);
    Raise(MSG_LBUTTONUP, pos, event->buttons(), event->modifiers());
    return true;
}

void THoverPressTracker::Move(QMouseEvent* event)
{
    const QPoint pos = event->position().toPoint();
    FollowPointer(pos, event->buttons(), event->modifiers());
    // Moves reach the control outside its rect only while a press holds the
    // grab; those may not turn the hover look on.
    if (!m_client->TrackerActive() || (!m_control->rect().contains(pos) && !m_mousePressed))
        return;
    // Restores a missing hover look: after SetCurrentState(zwLookNormal) with the cursor resting
    // on the control, the next move finds 1 instead of 2 and shows it again.
    if (!m_mousePressed && m_currentState != zwLookOver) {
        m_mouseInside = true;
        Look(zwLookOver);
    }
    Raise(MSG_MOUSEMOVE, pos, event->buttons(), event->modifiers());
}
