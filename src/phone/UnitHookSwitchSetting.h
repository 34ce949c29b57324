// The headset: the settings dialog for headset control and, for the whole
// run, the object that talks to the headset through the headset layer. Its
// buttons become PBX keys (the hook switch the speaker key, the mute
// button the mute key, the flash button a stored number, the programmable
// button log-in or log-out); the terminal tells it when the speaker and
// mute lamps change and when a ring plays.
//
// The two headset families behave as the program always treated them:
// types 1 and 2 ("910", "50/60") as device events (attach, detach, audio,
// talk, flash, smart), types 3 and 4 ("8120", "9330") as a button callback
// with audio-link and mute commands (type 4: callback only, its mute
// button ignored). Both are driven by the same USB HID telephony controls.
//
// Threads: UI thread only (the headset layer hands its events over).
#pragma once
#include "platform/Headset.h"
#include "ui/LaterBuild.h"

#include <QString>
#include <QWidget>
#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class TzwImageBtn;
class TzwToolbarBtn;

// GN-style commands and events.
constexpr int kGnStart = 0;
constexpr int kGnLinkOn = 1;
constexpr int kGnLinkOff = 2;
constexpr int kGnMuteOn = 9;
constexpr int kGnMuteOff = 10;
constexpr int kGnEventHook = 1;
constexpr int kGnEventMute = 3;

class TFormHookSwitchSetting : public QWidget {
    Q_OBJECT
public:
    explicit TFormHookSwitchSetting(QWidget* parent = nullptr);
    ~TFormHookSwitchSetting() override;
    // The controls, built later when the start-up made the window; the
    // headset starts with the window all the same.
    void EnsureBuilt() { fBuild.Run(); }

    void ApplyLanguage();

    // What the terminal calls.
    void SetHeadsetLink(bool on);
    void SetHeadsetMute(bool on);
    void ResetHeadset();
    void SetHeadsetAudio(bool on);

    void ApplyHeadset(int newType, bool enable, int oldType, bool stopOld);
    // The setting value's type: "910" 1, "50/60" 2, "8120" 3, "9330" 4,
    // anything else 0; and back.
    static int TypeOfSetting(const QString& value);
    static QString SettingOfType(int type);
    // "HEADSET_INJECT": on for any non-empty value but "FALSE".
    static bool InjectOn(const QString& value);

    // The dialog.
    void cxComboBoxHeadsetListsChange();
    void LayoutForType(int type);
    void btnSaveClick();
    // The list entry's type (0..3; 4 when a stored "9330" is kept).
    int ListedType() const;

    // The events of the two families.
    void OnDeviceAttached();
    void OnDeviceDetached();
    void OnAudioEnabledChanged(bool enabled);
    void OnTalkPressed();
    void OnFlashPressed(int button);
    void OnSmartPressed();
    int GnEventCallback(int event);
    // The GN-style library call: commands 0 (start/stop with parameter 0/1),
    // 1/2 audio link, 9/10 mute.
    void dllGNCtrl(int command, int parameter);

    int ActiveType = 0;
    bool HookSwitchEnabled = false;
    bool DeviceConnected = false;
    bool DeviceAttached = false;
    bool AudioEnabled = false;
    bool AudioRequested = false;
    bool GnNoMuteKey = false;
    bool GnConnected = false;

    QComboBox* cxComboBoxHeadsetLists = nullptr;
    QLabel* Label_YourHeadSet = nullptr;
    QCheckBox* CheckBoxEnableHookSwitch = nullptr;
    QWidget* Panel1 = nullptr;
    QLabel* LabelFlash1 = nullptr;
    QComboBox* EditFlashNum1 = nullptr;
    QLabel* LabelFlash2 = nullptr;
    QComboBox* EditFlashNum2 = nullptr;
    TzwToolbarBtn* btnSave = nullptr;
    TzwToolbarBtn* btnCancel = nullptr;
    TzwImageBtn* zwImageBtnClose = nullptr;
    QLabel* LabelTitle = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Build();
    void ApplyCaptions();
    // A double click in a flash box: the number confirmation's result
    // replaces its text.
    void ConfirmFlashNumber(QComboBox* box);
    void PlantronicsConnect(bool open);
    void OnInput(vplat::HeadsetControl control, bool down);
    void SetClientHeight(int h);
    std::unique_ptr<vplat::HeadsetPort> m_port;
    bool m_keep9330 = false; // the list cannot show a stored "9330"
    std::function<void(const QSize&)> m_layoutFrame;
    mutable ui::TLaterBuild fBuild; // ListedType() reads the controls
};

extern TFormHookSwitchSetting* FormHookSwitchSetting;
TFormHookSwitchSetting* CreateFormHookSwitchSetting();
