#include "phone/UnitPhoneServices.h"

#include "phone/UnitDialbeamMain.h"
#include "phone/UnitMessageDlg.h"

int TPhoneWindowServices::ExecuteMessageDlg(const QString& caption, const QString& text, int action, bool modal,
                                            int buttons, int kind)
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

void InstallPhoneWindowServices()
{
    static TPhoneWindowServices services;
    gPhoneWindowServices = &services;
}
