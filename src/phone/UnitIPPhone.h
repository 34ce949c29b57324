// The on-screen phone: a picture of a desk phone with the PBX's two LCD
// lines, a dial pad, twelve feature keys with their lamps, volume up and
// down, speaker and hold. Every key goes to the PBX through SendKeyEvent
// (one key press, key tone on); the display paints the LCD lines, the lamps
// and the speaker and hold keys from the terminal's model.
//
// Its place is the main window's IpPhoneLayout record (RememberedLeft,
// RememberedTop, PositionNoted), so the layout keys survive a run in which
// it never opens.
//
// Threads: UI thread only.
#pragma once
#include "phone/UnitDialbeamMain.h"
#include "phone/UnitF1Keypad.h"
#include "ui/LaterBuild.h"

#include <QString>
#include <QWidget>
#include <array>

class QLabel;
class QLineEdit;
class QTimer;
class TTitleBarDrag;
class TzwImageBtn;
class TzwToolbarBtn;

class TFormIPPhone : public QWidget, public TDialPad {
    Q_OBJECT
public:
    explicit TFormIPPhone(QWidget* parent = nullptr);
    ~TFormIPPhone() override;
    // The controls, built later when the start-up made the window.
    void EnsureBuilt() { fBuild.Run(); }

    void ApplyLanguage();
    // The LCD lines as the PBX wrote them (padded to the line length).
    void ShowLcdLines(const QString& line1, const QString& line2);
    // A lamp of this window: 24..35 the feature keys' lamps, 36 the speaker
    // key, 37 the hold key; other lamps are not on this window.
    void ShowLamp(int lamp, bool lit);
    // The lamp image of a lamp 24..35 ("led24" .. "led35"), or nullptr.
    QLabel* LampImage(int lamp) const;

    // The twelve feature keys (codes 98 .. 109 in this order).
    std::array<TzwToolbarBtn*, 12> FeatureKeys{};
    TzwToolbarBtn* zwBtnTrans = nullptr;
    TzwToolbarBtn* zwBtnRedial = nullptr;
    TzwToolbarBtn* zwBtnFWD = nullptr;
    TzwToolbarBtn* zwBtnConf = nullptr;
    TzwToolbarBtn* zwBtnDND = nullptr;
    TzwToolbarBtn* zwBtnMSG_CB = nullptr;
    TzwToolbarBtn* zwBtnMute = nullptr;
    TzwToolbarBtn* zwBtnFlash = nullptr;
    TzwToolbarBtn* zwBtnICM = nullptr;
    TzwToolbarBtn* zwBtnPGM = nullptr;
    TzwToolbarBtn* zwBtnSpeed = nullptr;
    TzwToolbarBtn* zwBtnSave = nullptr;
    TzwImageBtn* zwBtnUP = nullptr;
    TzwImageBtn* zwBtnDown = nullptr;
    TzwImageBtn* zwBtnSPK = nullptr;
    TzwImageBtn* zwBtnSPKOn = nullptr;
    TzwImageBtn* zwBtnHold = nullptr;
    TzwImageBtn* zwBtnHoldOn = nullptr;
    QWidget* PanelPhoneLCD = nullptr;
    QLabel* cxLabelPhoneLCD1 = nullptr;
    QLabel* cxLabelPhoneLCD2 = nullptr;
    // The lamp images of lamps 24 .. 35 and the two pictures they take.
    std::array<QLabel*, 12> Lamps{};
    QLabel* ImageLedOn = nullptr;
    QLabel* ImageLedOff = nullptr;
    QLabel* ImageMain_top_center = nullptr;
    QLabel* LabelTitle = nullptr;
    TzwImageBtn* btnClose = nullptr;
    QLineEdit* EditPhoneKeyInput = nullptr;
    QTimer* TimerCheckMouseLeave = nullptr;
    QTimer* TimerNotePosition = nullptr;

    // A key with its Tag: a click sends it once, a double click once more.
    void KeyClick(int tag);
    void KeyDblClick(TzwImageBtn* key);
    // A feature key acts on the release of the left button.
    void FeatureKeyUp(int code);
    void btnCloseClick();
    void TimerCheckMouseLeaveTimer();
    void TimerNotePositionTimer();

    // The place record (the main window's, or this window's own before the
    // main window exists).
    TChildLayout& Layout() const;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Build();
    void ApplyCaptions();
    void BuildKeys();
    void BuildFeatureKeys();
    bool PhoneKeyInput(QKeyEvent* event, bool down);

    TTitleBarDrag* m_titleDrag = nullptr;
    mutable TChildLayout m_ownLayout;
    mutable ui::TLaterBuild fBuild; // LampImage() reads the controls
};

extern TFormIPPhone* FormIPPhone;
// Creates the on-screen phone at start-up (once).
TFormIPPhone* CreateFormIPPhone();
