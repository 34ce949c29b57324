// The picture button every window is drawn with: one picture per look
// (0 disabled, 1 normal, 2 hover, 3 pressed), looks that follow the mouse,
// a look that can be held regardless of the mouse, and mouse events that
// carry the raw mouse message.
#pragma once
#include <QPixmap>
#include <QWidget>
#include <functional>

#include "ui/HoverTracker.h"

class TzwImageBtn : public QWidget, private THoverPressTracker::Client {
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

    const QPixmap& PictureNormal() const { return Picture(zwLookNormal); }
    const QPixmap& PictureOver() const { return Picture(zwLookOver); }
    const QPixmap& PicturePress() const { return Picture(zwLookPress); }
    const QPixmap& PictureDisable() const { return Picture(zwLookDisable); }
    // Normal goes up at once; Disable goes up when the button is disabled;
    // Over and Press are only kept.
    void SetPictureNormal(const QPixmap& picture);
    void SetPictureOver(const QPixmap& picture);
    void SetPicturePress(const QPixmap& picture);
    void SetPictureDisable(const QPixmap& picture);
    // The picture of a look (0..3); an empty one for another value.
    const QPixmap& LookPicture(int look) const;
    // Draws the four pictures when they are first needed (shown, asked for)
    // instead of now: most buttons of the windows made at start are not
    // seen for a long time, some never. A picture set directly wins over it.
    using PictureSource = std::function<QPixmap(int look)>;
    void SetPictureSource(PictureSource source);

    // Holds a look (only while Enabled and Support): its picture goes up and
    // stays through every mouse event until UnlockState.
    void LockState(int state);
    // Releases the held look and puts PictureNormal up (only while Enabled
    // and Support).
    void UnlockState();

    int CurrentState() const { return fTracker.CurrentState(); }
    // The hover reset sets the state and puts the normal picture up itself.
    void SetCurrentState(int state) { fTracker.SetCurrentState(state); }
    bool StateHeld() const { return fStateHeld; }
    int HeldState() const { return fHeldState; }
    bool MouseInside() const { return fTracker.MouseInside(); }
    bool MousePressed() const { return fTracker.MousePressed(); }

    // The picture now shown.
    const QPixmap& ShownPicture() const;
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
    void PutUp(const QPixmap& picture);
    // Puts a look's picture up, drawn only when it is painted or asked for.
    void PutUpLook(int look);
    // The picture of a look (0..3), drawn from the source if still due.
    const QPixmap& Picture(int look) const;
    QPixmap& Slot(int look) const;

    // The tracker's steps.
    bool TrackerActive() const override { return Skinned(); }
    // Puts the look's picture up unless a look is held.
    void TrackerLook(int look) override;
    void TrackerMouse(const TMouseMessage& m) override;
    void TrackerClick() override;
    void TrackerDoubleClick() override;

    bool fSupport = true;
    bool fEnabled = true;
    // Mutable: a picture still due is drawn by the first reader.
    mutable QPixmap fPictureNormal;
    mutable QPixmap fPictureOver;
    mutable QPixmap fPicturePress;
    mutable QPixmap fPictureDisable;
    PictureSource fSource;
    mutable unsigned fDue = 0; // bit per look still to be drawn from fSource
    mutable QPixmap fShown;
    mutable int fShownLook = -1; // a look shown before its picture was drawn
    bool fStateHeld = false;
    int fHeldState = 0;
    THoverPressTracker fTracker{this, this, THoverPressTracker::LeaveRule::KeepsPress};
};
