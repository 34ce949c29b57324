/*
 * Turns the handles' mouse events into window moves, with one flag, set by a left press and
 * cleared by its release, deciding whether moves count.
 */
#include "ui/TitleBarDrag.h"

#include <QMouseEvent>
#include <QWidget>

// The window is also the QObject parent, so it deletes this filter with itself.
TTitleBarDrag::TTitleBarDrag(QWidget* window) : QObject(window), m_window(window)
{ }

void TTitleBarDrag::AddHandle(QWidget* handle)
{
    handle->installEventFilter(this);
}

bool TTitleBarDrag::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* me = static_cast<QMouseEvent*>(event);
        if (me->button() != Qt::LeftButton)
            return false;
        m_dragging = true;
        m_dragStart = me->position().toPoint();
        // Screen positions, not the handle's: the handle moves with the
        // window, and events the platform merges must not add up wrongly.
        m_grabOffset = me->globalPosition().toPoint() - m_window->pos();
        // The hook runs last, so it can already read Dragging and the start point.
        if (OnPressed)
            OnPressed();
        return true;
    }
    case QEvent::MouseMove: {
        if (!m_dragging)
            return false;
        auto* me = static_cast<QMouseEvent*>(event);
        // Pressed at (500, 300) with the window at (400, 280), the offset is (100, 20); a cursor
        // at (510, 305) then puts the window at (410, 285).
        m_window->move(me->globalPosition().toPoint() - m_grabOffset);
        if (OnMoved)
            OnMoved();
        return true;
    }
    case QEvent::MouseButtonRelease: {
        auto* me = static_cast<QMouseEvent*>(event);
        if (me->button() != Qt::LeftButton || !m_dragging)
            return false;
        m_dragging = false;
        if (OnReleased)
            OnReleased();
        return true;
    }
    default:
        return QObject::eventFilter(watched, event);
    }
}
