#include "core/UnitDisplayProc.h"

QString gLcdLine1;
QString gLcdLine2;
