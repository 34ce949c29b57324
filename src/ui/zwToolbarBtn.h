// The captioned skinned button: each look is three picture slices (left,
// stretched middle, right) with the caption text over them. The caption
// child covers the whole button, takes the mouse for it and drives its
// owner's look and events.
#pragma once
#include <QFont>
#include <QLabel>
#include <QPixmap>
#include <QWidget>
#include <functional>

#include "ui/HoverTracker.h"

class TzwToolbarBtn;

// The text child of a TzwToolbarBtn. Exists only inside one: Create
// refuses any other owner.
class TzwToolbarBtnCaption : public QLabel, private THoverPressTracker::Client {
    Q_OBJECT
public:
    // The caption for owner, or nullptr when owner is not a TzwToolbarBtn.
    static TzwToolbarBtnCaption* Create(QObject* owner);

    bool Attached() const { return fOwner != nullptr; }
    bool MouseInside() const { return fTracker.MouseInside(); }
    bool MousePressed() const { return fTracker.MousePressed(); }
    bool ClickPending() const { return fClickPending; }
    // The look this caption last asked its owner for.
    int CurrentState() const { return fTracker.CurrentState(); }

    TOnMouseEvent OnMouseEnter;
    TOnMouseEvent OnMouseLeave;
    // Never raised: the caption raises its owner's instead.
    TOnMouseEvent OnMouseUp;
    TOnMouseEvent OnMouseDown;
    TOnMouseEvent OnMouseMove;
    // The label's own click.
    std::function<void()> OnClick;

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    explicit TzwToolbarBtnCaption(TzwToolbarBtn* owner);
    void Click();

    // The tracker's steps: the looks are the owner's; down and up raise the
    // owner's events, the others the caption's own.
    bool TrackerActive() const override { return Attached(); }
    void TrackerLook(int look) override;
    void TrackerMouse(const TMouseMessage& m) override;
    void TrackerClick() override { Click(); }

    TzwToolbarBtn* fOwner = nullptr;
    bool fClickPending = false;
    THoverPressTracker fTracker{this, this, THoverPressTracker::LeaveRule::EndsPress};
};

class TzwToolbarBtn : public QWidget {
    Q_OBJECT
public:
    explicit TzwToolbarBtn(QWidget* parent = nullptr);
    ~TzwToolbarBtn() override;

    // End of the window's set-up: the slices take the normal pictures, no
    // look is held, the layout height is fixed and the slices are laid out.
    void Loaded();

    QString Caption() const { return fCaption; }
    // The caption child takes the text and the slices are laid out again.
    void SetCaption(const QString& text);
    // The caption's font. A caption wider than the button is drawn in a
    // smaller size of it (down to 9 pixels) rather than cut off.
    void SetCaptionFont(const QFont& font);

    bool Support() const { return fSupport; }
    void SetSupport(bool value) { fSupport = value; }
    int ImageHeight() const { return fImageHeight; }
    // Until Loaded the layout follows the new height; afterwards the height
    // fixed at loading stays in use.
    void SetImageHeight(int value);
    // The slice height in use: ImageHeight as it was when loading ended.
    int LayoutHeight() const { return fLayoutHeight; }

    bool Enabled() const { return fEnabled; }
    // Enables the widget (a disabled button and its caption get no mouse
    // input); the look is not changed.
    void SetEnabled(bool value);
    void setEnabled(bool value) { SetEnabled(value); }

    // The twelve slice pictures: [look][0 left, 1 middle, 2 right], looks
    // 0 Disable, 1 Normal, 2 Over, 3 Press. Setting a Normal slice also
    // puts it up at once; the others are only kept.
    const QPixmap& Picture(int look, int part) const;
    void SetPicture(int look, int part, const QPixmap& picture);

    const QPixmap& PictureNormalLeft() const { return Picture(zwLookNormal, 0); }
    const QPixmap& PictureNormalMiddle() const { return Picture(zwLookNormal, 1); }
    const QPixmap& PictureNormalRight() const { return Picture(zwLookNormal, 2); }
    const QPixmap& PictureOverLeft() const { return Picture(zwLookOver, 0); }
    const QPixmap& PictureOverMiddle() const { return Picture(zwLookOver, 1); }
    const QPixmap& PictureOverRight() const { return Picture(zwLookOver, 2); }
    const QPixmap& PicturePressLeft() const { return Picture(zwLookPress, 0); }
    const QPixmap& PicturePressMiddle() const { return Picture(zwLookPress, 1); }
    const QPixmap& PicturePressRight() const { return Picture(zwLookPress, 2); }
    const QPixmap& PictureDisableLeft() const { return Picture(zwLookDisable, 0); }
    const QPixmap& PictureDisableMiddle() const { return Picture(zwLookDisable, 1); }
    const QPixmap& PictureDisableRight() const { return Picture(zwLookDisable, 2); }
    void SetPictureNormalLeft(const QPixmap& p) { SetPicture(zwLookNormal, 0, p); }
    void SetPictureNormalMiddle(const QPixmap& p) { SetPicture(zwLookNormal, 1, p); }
    void SetPictureNormalRight(const QPixmap& p) { SetPicture(zwLookNormal, 2, p); }
    void SetPictureOverLeft(const QPixmap& p) { SetPicture(zwLookOver, 0, p); }
    void SetPictureOverMiddle(const QPixmap& p) { SetPicture(zwLookOver, 1, p); }
    void SetPictureOverRight(const QPixmap& p) { SetPicture(zwLookOver, 2, p); }
    void SetPicturePressLeft(const QPixmap& p) { SetPicture(zwLookPress, 0, p); }
    void SetPicturePressMiddle(const QPixmap& p) { SetPicture(zwLookPress, 1, p); }
    void SetPicturePressRight(const QPixmap& p) { SetPicture(zwLookPress, 2, p); }
    void SetPictureDisableLeft(const QPixmap& p) { SetPicture(zwLookDisable, 0, p); }
    void SetPictureDisableMiddle(const QPixmap& p) { SetPicture(zwLookDisable, 1, p); }
    void SetPictureDisableRight(const QPixmap& p) { SetPicture(zwLookDisable, 2, p); }

    // Shows a look (0 Disable, 1 Normal, 2 Over, 3 Press, anything else
    // Disable) unless one is held; CurrentState takes it either way.
    void SetState(int state);
    // Holds a look (only while Enabled and Support).
    void LockState(int state);
    // Releases it and shows look 1 (only while Enabled and Support).
    void UnlockState();

    int CurrentState() const { return fCurrentState; }
    bool StateHeld() const { return fStateHeld; }
    int HeldState() const { return fHeldState; }
    // The look whose slices are up now (for the hover reset and tests).
    int ShownLook() const { return fShownLook; }

    // Raises OnClick and the clicked signal.
    void Click();

    void LayoutSlices();

    // Sender's tag: one handler serves several buttons.
    int Tag = 0;

    QLabel* LeftSlice = nullptr;
    QLabel* MiddleSlice = nullptr;
    QLabel* RightSlice = nullptr;
    TzwToolbarBtnCaption* CaptionChild = nullptr;

    TOnMouseEvent OnMouseDown;
    TOnMouseEvent OnMouseUp;
    std::function<void()> OnClick;

signals:
    void clicked();

protected:
    // Windows set the geometry after construction: lay the slices out
    // again for the size the button really has.
    void resizeEvent(QResizeEvent* event) override;
    // Presses where the caption does not cover the button.
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void PutSlicesUp(int look);
    void FitCaption();

    QString fCaption;
    QFont fCaptionFont;
    bool fCaptionFontSet = false;
    bool fSupport = true;
    bool fEnabled = true;
    int fImageHeight = 25;
    int fLayoutHeight = 25;
    QPixmap fPictures[4][3];
    bool fStateHeld = false;
    int fHeldState = 0;
    int fCurrentState = 0;
    int fShownLook = zwLookNormal;
    bool fLoaded = false;
};
