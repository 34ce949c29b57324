// The hover and press logic of the skinned buttons: which look the mouse
// puts up (hover, press, normal), when a click happens, and the mouse
// messages the buttons hand to their OnMouse... events. The picture button
// and the captioned button's caption child both run it; each only says how
// a look is shown and which handler a message goes to.
#pragma once
#include <QPoint>
#include <Qt>
#include <functional>

class QEnterEvent;
class QMouseEvent;
class QWidget;

// The looks of the skinned buttons.
enum TzwLook { zwLookDisable = 0, zwLookNormal = 1, zwLookOver = 2, zwLookPress = 3 };

// Message ids of TMouseMessage::Msg.
enum TMouseMessageId { MSG_MOUSEENTER = 1, MSG_MOUSELEAVE, MSG_LBUTTONDOWN, MSG_LBUTTONUP, MSG_MOUSEMOVE };

// The mouse message handed to the OnMouse... events: which message, the
// buttons and keys held, and the cursor in the control's coordinates.
struct TMouseMessage {
    int Msg = 0;
    Qt::MouseButtons Buttons;
    Qt::KeyboardModifiers Keys;
    int XPos = 0;
    int YPos = 0;
};

using TOnMouseEvent = std::function<void(const TMouseMessage& Msg)>;

// Calls handler (when set) with a message built from its parts.
void RaiseMouseMessage(const TOnMouseEvent& handler, int msg, QPoint pos, Qt::MouseButtons buttons,
                       Qt::KeyboardModifiers keys);

class THoverPressTracker {
public:
    // What the control does at the tracker's steps.
    class Client {
    public:
        // The skin behaviour runs (otherwise only clicks happen).
        virtual bool TrackerActive() const = 0;
        // Shows a look; the tracker has recorded it as CurrentState.
        virtual void TrackerLook(int look) = 0;
        // Raises the event of m.Msg.
        virtual void TrackerMouse(const TMouseMessage& m) = 0;
        // A left press on the control released over it. May free the control.
        virtual void TrackerClick() = 0;
        // The second press of a double click, before its press step. May free
        // the control.
        virtual void TrackerDoubleClick() { }

    protected:
        ~Client() = default;
    };

    // Whether the cursor leaving the control also ends the press (the
    // caption's rule) or the press lasts until the release (the picture's).
    enum class LeaveRule { KeepsPress, EndsPress };

    THoverPressTracker(QWidget* control, Client* client, LeaveRule rule);

    // The control's event handlers call these after their base class's
    // handling. The press, double-click and release steps take the left
    // button only: for another button they return false and the control
    // hands the event to its base class.
    void Enter(QEnterEvent* event);
    void Leave();
    bool Press(QMouseEvent* event);
    bool DoubleClick(QMouseEvent* event);
    bool Release(QMouseEvent* event);
    void Move(QMouseEvent* event);

    bool MouseInside() const { return m_mouseInside; }
    bool MousePressed() const { return m_mousePressed; }
    // The look the mouse logic last put up; 0 until the first mouse event.
    int CurrentState() const { return m_currentState; }
    // The hover reset puts a button back to normal behind the mouse's back.
    void SetCurrentState(int state) { m_currentState = state; }

private:
    void Look(int look);
    void Raise(int msg, QPoint pos, Qt::MouseButtons buttons, Qt::KeyboardModifiers keys);
    // Qt sends no enter or leave while a button holds the mouse grab, so the
    // crossings are also derived from the pointer's position; a crossing
    // counts once whichever way it was seen first.
    void FollowPointer(QPoint pos, Qt::MouseButtons buttons, Qt::KeyboardModifiers keys);
    void HandleEnter(QPoint pos, Qt::MouseButtons buttons, Qt::KeyboardModifiers keys);
    void HandleLeave(QPoint pos, Qt::MouseButtons buttons, Qt::KeyboardModifiers keys);
    void HandleLeftDown(QMouseEvent* event);
    // Follows the pointer; true (the event accepted) for the left button.
    bool TakeLeftButton(QMouseEvent* event);

    QWidget* m_control;
    Client* m_client;
    LeaveRule m_rule;
    bool m_crossedIn = false; // the crossing state the real and derived crossings share
    bool m_mouseInside = false;
    bool m_mousePressed = false;
    int m_currentState = 0;
    // The standard click: armed by a left press on the control, fired by its
    // release over the control.
    bool m_clickArmed = false;
};
