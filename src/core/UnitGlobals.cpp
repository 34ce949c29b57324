#include "core/UnitGlobals.h"

std::atomic<bool> gClosing{false};

QString gLoginUserID;
QString gLoginPassword = QStringLiteral("-1");
bool gFirstStart = false;
bool gProtocolInitialised = false;
int gWeekMonthEnglish = 0;
bool gMoveChildWindows = true;

std::atomic<uint32_t> gStationId{0xFEFEFEFEu};
std::atomic<uint8_t> gLinkByte{0};
std::atomic<uint16_t> gEchoTag{0};
std::atomic<bool> gAppendStationIdIE{false};
std::atomic<bool> g_bSetCallID{false};
std::atomic<bool> g_bSetCadence{false};
bool gRegistered = false;
int gRegisterAttempts = 0;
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

int gNewSmsCount = 0;
int gSmsAckPending = 0;
int gSmsAckTotal = 0;
int gMissedCallCount = 0;
uint8_t gRecording = 0;
std::atomic<uint16_t> gVoiceChannels{0};
bool gSpeakerOn = false;
uint8_t gVolumeLevel = 5;
uint8_t gCoVolumeLevel = 5;
int gUnmuteCountdown = 0;
bool gMicMutedByPbx = false;
CallInfo gCallInfos[kCallInfoCount];

uint32_t gLcdLineType = 2;
int gLcdSize = 64;
int gLcdLineLength = 32;
int gLcdLine2Start = 32;
int gLcdLine2Right = 48;
int gLcdHalfLine = 16;
uint8_t gLcdCursor = 0;
uint8_t LcdBuffer[3][33] = {};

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
