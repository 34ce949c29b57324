// Moving a borderless window by its title bar: a left-button press on one
// of the handles (the title image, the title label) records where in the
// handle the cursor went down, each move while the button is held shifts the
// window by the cursor's offset from that point, the release ends the drag.
// Every skinned window drags through this one filter; a window that must do
// more (bring itself forward, move its companions, note its place) says so
// in the hooks.
#pragma once
#include <QObject>
#include <QPoint>
#include <functional>

class QWidget;

class TTitleBarDrag : public QObject {
public:
    // Drags window by the handles added with AddHandle.
    explicit TTitleBarDrag(QWidget* window);

    // Installs the filter on a handle (a child of the window).
    void AddHandle(QWidget* handle);

    // A drag is under way.
    bool Dragging() const { return m_dragging; }
    // Where in the pressed handle the drag started.
    int DragStartX() const { return m_dragStart.x(); }
    int DragStartY() const { return m_dragStart.y(); }

    // Run after the press has started a drag.
    std::function<void()> OnPressed;
    // Run after each move of the window.
    std::function<void()> OnMoved;
    // Run when the release has ended a drag.
    std::function<void()> OnReleased;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* m_window;
    bool m_dragging = false;
    QPoint m_dragStart;  // in the pressed handle
    QPoint m_grabOffset; // cursor minus the window's top-left, in screen pixels
};
