#include "core/UnitDisplayProc.h"

#include "core/Services.h"
#include "core/UnitLanguage.h"

QString gLcdLine1;
QString gLcdLine2;

void ShowPasswordChangeResult(bool success)
{
    if (success)
        ShowMsg(GetText("password_change_ok"), QString(), 0);
    else
        ShowMsg(GetText("password_change_failed"), QString(), 2);
}

void ShowFlexLabel(int index, const QString& text)
{
    if (index < 0 || index > 47 || !gPhoneWindowServices)
        return;
    gPhoneWindowServices->ShowFlexLabel(index, text);
}
