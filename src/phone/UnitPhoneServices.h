// The phone window's side of the services the terminal core calls. The
// start-up installs it; each window that serves the core adds its method
// here.
#pragma once
#include "core/Services.h"

class TPhoneWindowServices : public PhoneWindowServices {
public:
    // A new message box for each call; modal: 1 OK / 2 Cancel, else 0.
    int ExecuteMessageDlg(const QString& caption, const QString& text, int action, bool modal, int buttons,
                          int kind) override;
    // The main window's layout (FormDialbeamMain; nothing before it exists).
    void RestoreWindowLayout(bool withMainWindow) override;
    void SaveWindowLayout() override;
    void ShowBeforeLoginLayout() override;
    void ShowAfterLoginLayout() override;
    void HideToTray() override;
    void AddTrayIcon(bool first) override;
    void SetTrayState(bool animate, int iconIndex, const QString& tip) override;
    bool TrayAnimating() override;
    void ShowMessageCounter(int kind, const QString& text, bool lit) override;
    void ShowFlexLabel(int index, const QString& text) override;
    void SetHeadsetAudio(bool on) override;
    void SetMainTitle(const QString& text) override;
    void SetStationLabel(const QString& text, bool isStatus) override;
    // The main window's log-in page; false before the main window exists.
    bool ReadLoginPage(LoginRequest& request) override;
    void SetLanguageCheckMarks(int mode) override;
    // The connection dialog, unless it is shown already.
    void ShowNetConnection() override;
    // A message box showing that text is open.
    bool MessageBoxOpen(const QString& text) override;

    void AdaptToSystemType(int systemType, bool newerGeneration) override;
    void SetFixedLineSmsAvailable(bool available, int maxLength) override;
    // The phonebook's group-call items.
    void SetGroupConferenceAvailable(bool available) override;

    // The virtual telephone on the windows.
    void ShowLcdLines(const QString& line1, const QString& line2) override;
    void ShowLamp(int lamp, uint8_t state) override;
    void ClearSpeakerOn() override;
    void SetPendingKeyTone(const QString& file) override;
    void PlayPendingKeyTone() override;
    void SaveVolumeForKeys() override;
    void StartRecoverVolDelay() override;
    void RestartRecoverSendPlayOut() override;
    void RestartDtmfTimer() override;
    void MoveVolumeSlider(int level) override;
    void SetOutputLevelTimer(bool on) override;
    bool RunLogOutAction() override;
    void ShowLcdIdleView(bool idle) override;
    void SetCallControlsEnabled(bool on) override;

    // The call display (UnitPhoneServicesCalls.cpp): the terminal's event
    // display decides, the main window and the call pop-up paint.
    void ShowCallInfo(const CallInfo& call) override;
    void PassCallToCallLog(const QString& startKey, const QString& number, const QString& callType,
                           const QString& duration, const QString& coLine) override;
    std::vector<TFavourite> FavouriteContacts() override;
    void SetCallAnimation(const QString& file) override;
    void ShowCallConnected() override;
    void ShowRecordingState(bool on) override;
    void ShowLcdInfoLines(const QString& line1, const QString& line2, const QString& nameLine,
                          const QString& numberLine) override;
    void ReleaseDialPad() override;
    void UpdateCallListItem(uint32_t callId, const QString& number, int videoPicture, int partyPicture,
                            const QString& name) override;
    void RemoveCallListItem(uint32_t callId, const QString& number) override;
    void ShowListPanel(bool connectedCalls) override;
    void ShowCallPopup(const QString& number, const QString& name, bool inbound, bool toFront) override;
    void RefreshPopup() override;
    void FillMultiCallList() override;
    bool CallPopupVisible() override;
    void CloseCallPopup() override;
    void CloseDesktopWindows() override;
};

// Points gPhoneWindowServices at the program's one TPhoneWindowServices.
void InstallPhoneWindowServices();
