#include "phone/UnitPhoneServices.h"

#include "phone/UnitDialbeamMain.h"
#include "phone/UnitMessageDlg.h"

#include <QLabel>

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
    // Until the tray Part is built, hiding would lose the window.
    if (FormDialbeamMain)
        FormDialbeamMain->showMinimized();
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

void InstallPhoneWindowServices()
{
    static TPhoneWindowServices services;
    gPhoneWindowServices = &services;
}
