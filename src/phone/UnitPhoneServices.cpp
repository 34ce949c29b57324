/*
 * Carries out the terminal core's requests on the windows of the telephone.
 * InstallPhoneWindowServices points gPhoneWindowServices at a single object, and calls made
 * through it are passed on to the window or helper concerned. The object has no fields of its own:
 * windows are looked up through their global pointers at each call, so they may come and go
 * between calls. A request for a window that does not exist is dropped; ReadLoginPage and
 * RunLogOutAction return false then, so that the caller can tell.
 */
#include "phone/UnitPhoneServices.h"

#include "core/UnitSessionTimer.h"
#include "messaging/UnitConferenceWindow.h"
#include "messaging/UnitMessageList.h"
#include "messaging/UnitMessagingServices.h"

#include "phone/UnitCallAssistance.h"
#include "phone/UnitDesktopShortCut.h"
#include "phone/UnitDialbeamMain.h"
#include "phone/UnitFlexButtons.h"
#include "phone/UnitHookSwitchSetting.h"
#include "phone/UnitMessageDlg.h"
#include "phone/UnitNetConnection.h"
#include "phone/UnitPhoneDisplay.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>

// The order of the arguments changes on the way: kind moves up before buttons, and action goes
// last. Several of them are plain ints, so a mix-up would still compile.
int TPhoneWindowServices::ExecuteMessageDlg(const QString& caption, const QString& text, int action,
                                            bool modal, int buttons, int kind)
{
    // The kind of the message is the box's icon.
    return CreateFormMessageDlg()->ExecuteMessageDlg(caption, text, kind, buttons, modal, action);
}

void TPhoneWindowServices::RestoreWindowLayout(bool withMainWindow)
{
    if (FormDialbeamMain)
        FormDialbeamMain->RestoreWindowLayout(withMainWindow);
}

void TPhoneWindowServices::SaveWindowLayout()
{
    if (FormDialbeamMain)
        FormDialbeamMain->SaveWindowLayout();
}

void TPhoneWindowServices::ShowBeforeLoginLayout()
{
    if (FormDialbeamMain)
        FormDialbeamMain->ShowBeforeLoginLayout();
}

void TPhoneWindowServices::ShowAfterLoginLayout()
{
    if (FormDialbeamMain)
        FormDialbeamMain->ShowAfterLoginLayout();
}

void TPhoneWindowServices::HideToTray()
{
    if (FormDialbeamMain)
        FormDialbeamMain->GoToTray();
}

void TPhoneWindowServices::AddTrayIcon(bool first)
{
    if (FormDialbeamMain)
        FormDialbeamMain->AddTrayIcon(first);
}

void TPhoneWindowServices::SetTrayState(bool animate, int iconIndex, const QString& tip)
{
    if (FormDialbeamMain)
        FormDialbeamMain->SetTrayState(animate, iconIndex, tip);
}

// Reads the global flag instead of asking the main window, so it gives an answer before that
// window exists.
bool TPhoneWindowServices::TrayAnimating()
{
    return gTrayAnimating;
}

void TPhoneWindowServices::ShowMessageCounter(int kind, const QString& text, bool lit)
{
    if (FormDialbeamMain)
        FormDialbeamMain->ShowMessageCounter(kind, text, lit);
}

void TPhoneWindowServices::ShowFlexLabel(int index, const QString& text)
{
    // The core counts labels from 0 and the window counts buttons from 1: index 0 sets button 1.
    // The lamp side relies on the same numbering, where 0 stands for no button.
    if (FormFlexButtons)
        FormFlexButtons->SetFlexButtonLabel(index + 1, text);
}

// The first two windows are closed only if they are showing. The headset is reset whenever its
// window object exists, visible or not, because the link does not depend on the window being
// shown.
void TPhoneWindowServices::CloseDesktopWindows()
{
    if (FormCallAssistance && FormCallAssistance->isVisible())
        FormCallAssistance->close();
    if (FormDesktopShortCut && FormDesktopShortCut->isVisible())
        FormDesktopShortCut->close();
    if (FormHookSwitchSetting)
        FormHookSwitchSetting->ResetHeadset();
}

void TPhoneWindowServices::SetHeadsetAudio(bool on)
{
    if (FormHookSwitchSetting)
        FormHookSwitchSetting->SetHeadsetAudio(on);
}

void TPhoneWindowServices::SetMainTitle(const QString& text)
{
    if (FormDialbeamMain)
        FormDialbeamMain->ShowTitleText(text);
}

void TPhoneWindowServices::SetStationLabel(const QString& text, bool isStatus)
{
    if (FormDialbeamMain)
        FormDialbeamMain->ShowStationText(text, isStatus);
}

bool TPhoneWindowServices::ReadLoginPage(LoginRequest& r)
{
    // On false the request is left untouched, so the caller must not read it as log-in data. The
    // pointer is const because the page is only read here.
    const TFormDialbeamMain* w = FormDialbeamMain;
    if (!w)
        return false;
    // The texts are taken as typed, with no trimming or check for empty fields.
    r.userId = w->cxTextEditUserID->text();
    r.password = w->cxTextEditPW->text();
    r.number = w->cxTextEditNumber->text();
    r.registerNumber = w->cxCheckBoxRegWithNumber->isChecked();
    r.rememberUserId = w->cxCheckBoxUserID->isChecked();
    r.rememberPassword = w->cxCheckBoxPW->isChecked();
    r.autoLogin = w->cxCheckBoxAutoLogin->isChecked();
    r.trayStart = w->cxCheckBoxTrayStart->isChecked();
    return true;
}

void TPhoneWindowServices::SetLanguageCheckMarks(int mode)
{
    if (FormDialbeamMain)
        FormDialbeamMain->SetLanguageCheckMarks(mode);
}

void TPhoneWindowServices::ShowNetConnection()
{
    ShowNetConnectionUnlessVisible();
}

void TPhoneWindowServices::AdaptToSystemType(int systemType, bool newerGeneration)
{
    if (FormDialbeamMain)
        FormDialbeamMain->AdaptToSystemType(systemType, newerGeneration);
    // Messaging is told even when neither the main window nor the message list exists, so this
    // call stands outside both null checks.
    AdaptMessagingToSystemType(systemType);
    if (FormMessageList)
        FormMessageList->AdaptToSystemType(systemType);
}

void TPhoneWindowServices::SetFixedLineSmsAvailable(bool available, int maxLength)
{
    if (FormDialbeamMain)
        FormDialbeamMain->SetFixedLineSmsAvailable(available, maxLength);
}

// The leading :: picks the free function. Without it the name would find this method again, and
// the call would recurse without end.
void TPhoneWindowServices::SetGroupConferenceAvailable(bool available)
{
    ::SetGroupConferenceAvailable(available);
}

void TPhoneWindowServices::ShowLcdLines(const QString& line1, const QString& line2)
{
    PaintLcdLines(line1, line2);
}

void TPhoneWindowServices::ShowLamp(int lamp, uint8_t state)
{
    PaintLamp(lamp, state);
}

void TPhoneWindowServices::ClearSpeakerOn()
{
    if (FormDialbeamMain)
        FormDialbeamMain->ClearSpeakerOn();
}

void TPhoneWindowServices::SetPendingKeyTone(const QString& file)
{
    if (FormDialbeamMain)
        FormDialbeamMain->SetPendingKeyTone(file);
}

void TPhoneWindowServices::PlayPendingKeyTone()
{
    if (FormDialbeamMain)
        FormDialbeamMain->PlayPendingKeyTone();
}

void TPhoneWindowServices::SaveVolumeForKeys()
{
    if (FormDialbeamMain)
        FormDialbeamMain->SaveVolumeForKeys();
}

void TPhoneWindowServices::StartRecoverVolDelay()
{
    if (FormDialbeamMain)
        FormDialbeamMain->StartRecoverVolDelay();
}

void TPhoneWindowServices::RestartRecoverSendPlayOut()
{
    if (FormDialbeamMain)
        FormDialbeamMain->RestartRecoverSendPlayOut();
}

void TPhoneWindowServices::RestartDtmfTimer()
{
    if (FormDialbeamMain)
        FormDialbeamMain->DtmfTimer->start();
}

void TPhoneWindowServices::MoveVolumeSlider(int level)
{
    if (FormDialbeamMain)
        FormDialbeamMain->MoveVolumeSlider(level);
}

void TPhoneWindowServices::SetOutputLevelTimer(bool on)
{
    // Both branches use the window, so one early return covers starting and stopping.
    if (!FormDialbeamMain)
        return;
    if (on)
        FormDialbeamMain->TimerGetOutputLevel->start();
    else
        FormDialbeamMain->TimerGetOutputLevel->stop();
}

bool TPhoneWindowServices::RunLogOutAction()
{
    if (!FormDialbeamMain)
        return false;
    // Runs the main window's own click handler, so a log-out asked for by the core takes the same
    // path as a click. True says that the handler was called, not how the log-out ended.
    FormDialbeamMain->cxLabelMainBtnClick(1);
    return true;
}

void TPhoneWindowServices::ShowLcdIdleView(bool idle)
{
    if (FormDialbeamMain)
        FormDialbeamMain->ShowLcdIdleView(idle);
}

void TPhoneWindowServices::SetCallControlsEnabled(bool on)
{
    if (FormDialbeamMain)
        FormDialbeamMain->SetCallControlsEnabled(on);
}

void InstallPhoneWindowServices()
{
    // A function-local static is built at the first call and lives until the program ends, so the
    // pointer stays valid for the core. Calling this again sets the same address.
    static TPhoneWindowServices services;
    gPhoneWindowServices = &services;
}

bool TPhoneWindowServices::MessageBoxOpen(const QString& text)
{
    // The boxes are found among the application's top-level widgets, so no list of open boxes has
    // to be kept. The cast gives null for other kinds of window. A hidden box does not count, and
    // the text must match in full: "Line busy" does not match a box showing "Line busy.".
    for (QWidget* w : QApplication::topLevelWidgets()) {
        const auto* box = qobject_cast<TFormMessageDlg*>(w);
        if (box && box->isVisible() && box->LabelDisplayText && box->LabelDisplayText->text() == text)
            return true;
    }
    return false;
}
