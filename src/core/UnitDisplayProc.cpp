#include "core/UnitDisplayProc.h"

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
