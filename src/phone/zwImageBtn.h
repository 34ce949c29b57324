// The picture button every window is drawn with: one picture per look
// (0 disabled, 1 normal, 2 hover, 3 pressed), looks that follow the mouse,
// a look that can be held regardless of the mouse, and mouse events that
// carry the raw mouse message.
#pragma once
#include <QPixmap>
#include <QWidget>
#include <functional>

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

// Qt sends no enter or leave while a button holds the mouse grab, so the
// buttons derive the crossings from the pointer's position as well; this
// merges the real events with the derived ones so each crossing counts once.
class TPointerCrossing {
public:
    // True when this is a crossing not yet seen.
    bool Enter()
    {
        if (fInside)
            return false;
        fInside = true;
        return true;
    }
    bool Leave()
    {
        if (!fInside)
            return false;
        fInside = false;
        return true;
    }
    bool Inside() const { return fInside; }

private:
    bool fInside = false;
};

class TzwImageBtn : public QWidget {
    Q_OBJECT
public:
    explicit TzwImageBtn(QWidget* parent = nullptr);
    ~TzwImageBtn() override;

    // End of the window's set-up: no look held, the held look back to 3.
    void Loaded();

    bool Support() const { return fSupport; }
    void SetSupport(bool value) { fSupport = value; }

    bool Enabled() const { return fEnabled; }
    // Enables the widget, then puts up PictureNormal (enabled) or
    // PictureDisable (disabled) even while a look is held.
    void SetEnabled(bool value);
    // Shadows QWidget::setEnabled so a call through this class keeps the
    // pictures right.
    void setEnabled(bool value) { SetEnabled(value); }

    const QPixmap& PictureNormal() const { return fPictureNormal; }
    const QPixmap& PictureOver() const { return fPictureOver; }
    const QPixmap& PicturePress() const { return fPicturePress; }
    const QPixmap& PictureDisable() const { return fPictureDisable; }
    // Normal goes up at once; Disable goes up when the button is disabled;
    // Over and Press are only kept.
    void SetPictureNormal(const QPixmap& picture);
    void SetPictureOver(const QPixmap& picture);
    void SetPicturePress(const QPixmap& picture);
    void SetPictureDisable(const QPixmap& picture);
    // The picture of a look (0..3); an empty one for another value.
    const QPixmap& LookPicture(int look) const;

    // Holds a look (only while Enabled and Support): its picture goes up and
    // stays through every mouse event until UnlockState.
    void LockState(int state);
    // Releases the held look and puts PictureNormal up (only while Enabled
    // and Support).
    void UnlockState();

    int CurrentState() const { return fCurrentState; }
    // The hover reset sets the state and puts the normal picture up itself.
    void SetCurrentState(int state) { fCurrentState = state; }
    bool StateHeld() const { return fStateHeld; }
    int HeldState() const { return fHeldState; }
    bool MouseInside() const { return fMouseInside; }
    bool MousePressed() const { return fMousePressed; }

    // The picture now shown.
    const QPixmap& ShownPicture() const { return fShown; }
    // Puts a look's picture up directly, held or not (the hover reset).
    void PutPictureUp(int look);

    // Sender's tag: one handler serves several buttons.
    int Tag = 0;

    TOnMouseEvent OnMouseEnter;
    TOnMouseEvent OnMouseLeave;
    TOnMouseEvent OnMouseUp;
    TOnMouseEvent OnMouseDown;
    TOnMouseEvent OnMouseMove;
    // Raised whether or not Support is on, like the signals below.
    std::function<void()> OnClick;
    std::function<void()> OnDblClick;

    QSize sizeHint() const override;

signals:
    void clicked();
    void doubleClicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    bool Skinned() const { return fEnabled && fSupport; }
    // Puts a picture up unless a look is held; the state is set either way.
    void ShowLook(const QPixmap& picture, int state);
    void PutUp(const QPixmap& picture);
    void Raise(const TOnMouseEvent& handler, int msg, QPoint pos, Qt::MouseButtons buttons,
               Qt::KeyboardModifiers keys);
    // Runs the enter or leave step when the pointer's place says it crossed.
    void FollowPointer(QPoint pos, Qt::MouseButtons buttons, Qt::KeyboardModifiers keys);
    void HandleEnter(QPoint pos, Qt::MouseButtons buttons, Qt::KeyboardModifiers keys);
    void HandleLeave(QPoint pos, Qt::MouseButtons buttons, Qt::KeyboardModifiers keys);
    void HandleLeftDown(QMouseEvent* event);

    bool fSupport = true;
    bool fEnabled = true;
    QPixmap fPictureNormal;
    QPixmap fPictureOver;
    QPixmap fPicturePress;
    QPixmap fPictureDisable;
    QPixmap fShown;
    bool fMouseInside = false;
    bool fMousePressed = false;
    bool fStateHeld = false;
    int fHeldState = 0;
    int fCurrentState = 0;
    // The standard click: armed by a left press on the control, fired by
    // its release over the control.
    bool fClickArmed = false;
    TPointerCrossing fCrossing;
};
