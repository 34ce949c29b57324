// The flex-button window: the PBX's 48 programmable keys as a grid of
// skinned buttons in a resizable, scrolled window. Each button shows the
// label the PBX sent, the user's description ("FLEX_TAG" + nn of
// "\flex.ini") and a lamp following the key's LED; a click presses the key
// (SendFlexKey). The right button's menu programs a key or clears it on the
// PBX (TFormFlexButtonSet, the PBX's own key sequences).
//
// Its place and size are the main window's FlexLayout record.
//
// Threads: UI thread only.
#pragma once
#include "phone/UnitDialbeamMain.h"
#include "ui/LaterBuild.h"

#include <QLabel>
#include <QString>
#include <QWidget>
#include <array>

class QAction;
class QMenu;
class QScrollArea;
class QTimer;
class TTitleBarDrag;
class TzwImageBtn;
class TzwToolbarBtn;
class TFormFlexButtons;

// The mouse of one flex button: a transparent label over the whole button.
class TFlexOverlay : public QLabel {
public:
    TFlexOverlay(TFormFlexButtons* owner, QWidget* parent, int tag);
    int Tag;

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    TFormFlexButtons* m_owner;
};

// The controls of flex button n (1..48), all tagged n.
struct TFlexButton {
    QWidget* FlexPanel = nullptr;
    QLabel* FlexLeftCap = nullptr;
    QLabel* FlexMiddle = nullptr;
    QLabel* FlexRightCap = nullptr;
    QLabel* FlexLamp = nullptr;
    QLabel* FlexPbxLabel = nullptr;
    QLabel* FlexDescLabel = nullptr;
    TFlexOverlay* FlexOverlay = nullptr;
    int Look = 1;
    int LampState = 1;
};

class TFormFlexButtons : public QWidget {
    Q_OBJECT
public:
    explicit TFormFlexButtons(QWidget* parent = nullptr);
    ~TFormFlexButtons() override;

    // The controls, built later when the start-up made the window.
    void EnsureBuilt() { fBuild.Run(); }

    static constexpr int ButtonCount = 48;
    static constexpr int ButtonWidth = 92;
    static constexpr int ButtonHeight = 33;
    static constexpr int MarginLeft = 5;
    static constexpr int GapX = 1;
    static constexpr int MarginTop = 5;
    static constexpr int GapY = 1;

    void ApplyLanguage();
    // The PBX's label of button N (1..48): "EMPTY" clears both labels and
    // both stored keys, "RELOAD" refreshes the description and the hint's
    // first line, anything else is the label ("STASPD.." loses "STA").
    void SetFlexButtonLabel(int n, const QString& text);
    // Lamp state 1 empty, 2 idle, 3 busy, 4 forwarded, 5 do not disturb;
    // 0 or above 5 changes nothing.
    void SetFlexButtonLamp(int n, int state);
    // Lays the buttons out for a contents width; the columns it took (0:
    // the width holds none, nothing was laid out).
    int ArrangeFlexButtons(int width);
    int ColumnCount() const { return m_columns; }
    // Button n's controls (n 1..48), or nullptr.
    const TFlexButton* Button(int n) const;
    // The look of button n: 1 Normal, 2 Over, 3 Press.
    void PaintFlexButton(int n, int look);

    // The menu's items, on SelectedButton.
    void FlexSetAttributeClick();
    void ClearFlexButton(int n);
    // The button the menu acts on, and the menu opened for it.
    int SelectedButton = 0;
    void PopupMenuFlexButtonPopup();

    // Mouse steps of a button's overlay.
    void OverlayEnter(int n);
    void OverlayLeave(int n);
    void OverlayDown(int n, Qt::MouseButton button);
    void OverlayUp(int n, Qt::MouseButton button, bool inside);
    bool PressedFlag = false;

    void btnCloseClick();
    void TimerNotePositionTimer();
    TChildLayout& Layout() const;

    QWidget* Panel_FlexWindow = nullptr;
    QScrollArea* ScrollBoxFlex = nullptr;
    QWidget* Panel_FlexContents = nullptr;
    TzwToolbarBtn* FlexBtnResource = nullptr;
    std::array<QLabel*, 6> ImageResource{}; // [1..5]: empty, idle, busy, FWD, DND
    QLabel* ImageResourceEmpty = nullptr;
    QLabel* ImageResourceIdle = nullptr;
    QLabel* ImageResourceBusy = nullptr;
    QLabel* ImageResourceFWD = nullptr;
    QLabel* ImageResourceDND = nullptr;
    QLabel* LabelTitle = nullptr;
    QLabel* ImageMain_top_center = nullptr;
    TzwImageBtn* btnClose = nullptr;
    QLabel* ImageResize = nullptr;
    QMenu* PopupMenuFlexButton = nullptr;
    QAction* FlexSetAttribute = nullptr;
    QAction* FlexClear = nullptr;
    QTimer* TimerNotePosition = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Build();
    void ApplyCaptions();
    void CreateFlexButtons();
    void LayoutFrame();
    QString HintBase(int n) const;

    std::array<TFlexButton, ButtonCount + 1> m_buttons{};
    int m_columns = 0;
    TTitleBarDrag* m_titleDrag = nullptr;
    std::function<void(const QSize&)> m_layoutFrame;
    QList<QWidget*> m_sizers; // bottom-left, bottom, right, corner
    mutable TChildLayout m_ownLayout;
    mutable ui::TLaterBuild fBuild; // Button() reads the controls
};

extern TFormFlexButtons* FormFlexButtons;
TFormFlexButtons* CreateFormFlexButtons();

// "FLEX_TAG" + nn and "FLEXNUM_TAG" + nn of button n ("01".."48").
QString FlexTagKey(int n);
QString FlexNumKey(int n);
// The number in a label's characters from `from` (1-based) for up to 10
// characters, trimmed; -1 when it is not a number.
int FlexLabelNumber(const QString& label, int from);
