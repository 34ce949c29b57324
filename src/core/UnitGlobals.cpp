#include "core/UnitGlobals.h"

std::atomic<bool> gClosing{false};

QString gLoginUserID;
QString gLoginPassword = QStringLiteral("-1");
bool gFirstStart = false;
bool gProtocolInitialised = false;
bool gAdapterChanged = false;
int gWeekMonthEnglish = 0;
bool gMoveChildWindows = true;
uint8_t gUseOutlook = 0;

bool gStunWanted = false;
QString gZaroIpText;
uint32_t gZaroIp = 0;
QString gZaroMacText;
uint32_t gLocalIp = 0;
uint8_t gLocalMac[6] = {};
uint16_t gSigPort = 0;
uint32_t gSystemAddr = 0;
uint32_t gSubnetMask = 0;
QString gResetCountText;
char gDeviceNumber[16] = {};
uint8_t gKeyElementKind = 1;

// The call table and the message counters belong to units still to come;
// until they are here, the session lives with the program-wide state.
TTerminalSession gSession;
uint8_t gVolumeLevel = 5;
uint8_t gCoVolumeLevel = 5;
uint8_t gRingLevel = 2;
int gUnmuteCountdown = 0;
bool gMicMutedByPbx = false;

// The LCD model's own unit is still to come; its state lives here until then.
TLcdModel gLcd;

void SetLcdMetrics(uint32_t lineType)
{
    const bool graphic = lineType == 2;
    gLcdLineType = graphic ? 2 : 1;
    gLcdSize = graphic ? 64 : 48;
    gLcdLineLength = graphic ? 32 : 24;
    gLcdLine2Start = graphic ? 32 : 24;
    gLcdLine2Right = graphic ? 48 : 36;
    gLcdHalfLine = graphic ? 16 : 12;
}
