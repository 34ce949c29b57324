// The call pop-up: a small window at the desktop's lower right, above the
// other windows, that shows a ringing or connected call: its direction, the
// caller's name and number, and a button that presses the speaker key
// (answer or hang up). In its multi-call style it lists every call the PBX
// reports, under the two LCD lines. It closes itself once no call is left
// and the speaker is off; the terminal decides when it shows (the event
// display) and keeps its buttons and LCD lines current.
//
// It never takes the keyboard: it is shown without being activated and
// does not accept the focus, so a Space or Enter typed into another window
// can never answer or hang up a call. Its keyboard stand-ins (ButtonSpk,
// ButtonShowMain) only act when the user gives it the keyboard on purpose.
//
// Three styles on pages of one stack: 1 simple (200 x 108), 2 graphic (the
// card picture's size and shape), 3 multi-call (250 x 160). The settings
// "POPUPSIMPLE_SIMPLE" and "POPUPSIMPLE_MULTI" choose it, each on only as
// exactly "TRUE".
//
// Threads: UI thread only.
#pragma once
#include <QString>
#include <QWidget>

#include "ui/LaterBuild.h"

class QLabel;
class QPushButton;
class QStackedWidget;
class QTimer;
class QTreeWidget;
class TTitleBarDrag;
class TzwImageBtn;

// The styles.
constexpr int kPopupStyleSimple = 1;
constexpr int kPopupStyleGraphic = 2;
constexpr int kPopupStyleMulti = 3;

// The style the settings choose now.
int ChoosePopupStyle();

class TFormSimplePopup : public QWidget {
    Q_OBJECT
public:
    explicit TFormSimplePopup(QWidget* parent = nullptr);
    ~TFormSimplePopup() override;
    // The controls, built later when the start-up made the window.
    void EnsureBuilt() { fBuild.Run(); }

    // --- components ---------------------------------------------------------
    QStackedWidget* cxPageControlPopup = nullptr;
    // Simple style.
    QWidget* cxTabSheetPopupSimple = nullptr;
    QLabel* ImageMain_top_center = nullptr;
    QLabel* LabelTitle = nullptr;
    TzwImageBtn* zwImageBtnClose = nullptr;
    QLabel* ImageDirection_In = nullptr;
    QLabel* ImageDirection_Out = nullptr;
    QLabel* Image2 = nullptr; // beside the name
    QLabel* LabelRealName = nullptr;
    QLabel* Image1 = nullptr; // beside the number
    QLabel* LabelRealNumber = nullptr;
    TzwImageBtn* btnAnswer1 = nullptr;
    TzwImageBtn* btnHangup = nullptr;
    // Graphic style.
    QWidget* cxTabSheetPopupIcon = nullptr;
    QLabel* ImagePopup = nullptr;
    QLabel* ImageDirection_In1 = nullptr;
    QLabel* ImageDirection_Out1 = nullptr;
    QLabel* LabelDirection1 = nullptr;
    QLabel* ImageName1 = nullptr;
    QLabel* LabelRealName1 = nullptr;
    QLabel* ImagePhoneNumber1 = nullptr;
    QLabel* LabelRealNumber1 = nullptr;
    QLabel* ImageFace = nullptr;
    // Multi-call style.
    QWidget* cxTabSheetPopupMultiCall = nullptr;
    QLabel* ImageMain_top_center2 = nullptr;
    QLabel* LabelTitleMultiCall = nullptr;
    TzwImageBtn* zwImageBtnMultiClose = nullptr;
    QWidget* PanelLCD = nullptr;
    QLabel* Label_LCD1 = nullptr;
    QLabel* Label_LCD2 = nullptr;
    QTreeWidget* ListViewCallActivate = nullptr;
    TzwImageBtn* btnAnswerMultiCall = nullptr;
    TzwImageBtn* btnHangupMultiCall = nullptr;
    // Off the pages, out of sight: the keyboard's way to the speaker key and
    // to the main window.
    QPushButton* ButtonSpk = nullptr;
    QPushButton* ButtonShowMain = nullptr;
    QTimer* TimerCloseTimer = nullptr; // 500 ms, the close check

    // --- state ------------------------------------------------------------------
    int Style = kPopupStyleSimple;
    QString Number;
    QString Name;

    // --- what the terminal calls ------------------------------------------------
    // Fills the pop-up for a call in the chosen style and shows it at the
    // desktop's lower right; toFront also raises it above the other windows.
    void ShowCallPopup(const QString& number, const QString& name, bool inbound, bool toFront = false);
    // While shown: the multi-call style refills its list, the others start
    // the close check.
    void RefreshPopup();
    // The multi-call style only: every call of the call table except the
    // station's own, or the close check when none is left.
    void FillMultiCallList();
    // Both LCD lines, trimmed, while shown.
    void ShowLcdLines(const QString& line1, const QString& line2);
    // The speaker lamp: lit shows the hang-up buttons, dark the answer ones.
    void ShowSpeakerLamp(bool lit);

    // --- handlers ---------------------------------------------------------------
    // The close check: no call left and the speaker off closes the window.
    void TimerCloseTimerTimer();
    // The answer and hang-up buttons, the face and ButtonSpk: the speaker key.
    void btnSpeakerClick();
    // The close buttons: a close request to the window.
    void zwImageBtnCloseClick();
    void ButtonShowMainClick();
    void FormShow();

    // The name and number marks and labels of the simple and graphic
    // styles (hidden when the call is gone but the window stays).
    QList<QWidget*> NameAndNumberParts() const;

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Build();
    void BuildSimplePage();
    void BuildGraphicPage();
    void BuildMultiCallPage();
    void FillCallPopup(const QString& number, const QString& name, bool inbound);
    void ShowPage();
    void PlaceAtDesktopCorner();
    void SetNameAndNumberVisible(bool visible);
    void PostClose();

    TTitleBarDrag* m_titleDrag = nullptr;
    mutable ui::TLaterBuild fBuild; // NameAndNumberParts() reads the controls
};

extern TFormSimplePopup* FormSimplePopup;
// Creates the pop-up at start-up (once).
TFormSimplePopup* CreateFormSimplePopup();
