// Program-wide state of the terminal that several units read.
#pragma once
#include <QString>
#include <atomic>

// Set when the main window starts closing; timer handlers that touch the
// PBX link, the display or the tray test it first and do nothing.
extern std::atomic<bool> gClosing;

// Log-in and start-up state shared by the program body, the main window and
// the log-in step.
// The log-in user id (the first command-line argument until a log-in).
extern QString gLoginUserID;
// The password of the last log-in; "-1" until one has happened.
extern QString gLoginPassword;
// Set at the main window's creation, cleared by the first registration.
extern bool gFirstStart;
// The protocol library has been initialised by a log-in.
extern bool gProtocolInitialised;
// The LCD's month and weekday names start English (1).
extern int gWeekMonthEnglish;
// Docked child windows move with the window they hang on ("MOVECHILD").
extern bool gMoveChildWindows;

// ---- PBX link and registration state ----
// Read by SendPbxMessage on the key-event worker too, hence atomic.
#include <cstdint>
// Own station id from the registration acknowledgement; 0xFEFEFEFE until then.
extern std::atomic<uint32_t> gStationId;
// Byte 4 of the last registration acknowledgement (0 before the first).
extern std::atomic<uint8_t> gLinkByte;
// Value of element 0x48 of the last acknowledgement, echoed in every send (0 none).
extern std::atomic<uint16_t> gEchoTag;
// Outgoing messages carry the station-id element 0x60.
extern std::atomic<bool> gAppendStationIdIE;
// The PBX has acknowledged the registration.
extern std::atomic<bool> g_bSetCallID;
// The ready message has been applied once.
extern std::atomic<bool> g_bSetCadence;
extern bool gRegistered;
extern int gRegisterAttempts;
extern bool gStunWanted;
// PBX interface module: dotted address ("ZAROIPADDRESS"), as a number
// (host order) and its MAC text ("ZAROMACADDRESS"). UI thread.
extern QString gZaroIpText;
extern uint32_t gZaroIp;
extern QString gZaroMacText;
// Own address (host order), MAC and signalling port from the protocol library.
extern uint32_t gLocalIp;
extern uint8_t gLocalMac[6];
extern uint16_t gSigPort;
// System address and mask from the acknowledgement (connection mode), host order.
extern uint32_t gSystemAddr;
extern uint32_t gSubnetMask;
// Reset count of the last reset message ("RESETCOUNT").
extern QString gResetCountText;
// Device number ("DEVICENUMBER"): at most 15 characters, zero-terminated.
extern char gDeviceNumber[16];
// Element kind of the key messages (1).
extern uint8_t gKeyElementKind;

// ---- Call, message and media state reset by the first log-in ----
extern int gNewSmsCount;
extern int gSmsAckPending;
extern int gSmsAckTotal;
extern int gMissedCallCount;
extern uint8_t gRecording;
// Voice channels in use: a 16-bit mask of PBX channel numbers (1, 2, 3 both).
extern std::atomic<uint16_t> gVoiceChannels;
extern bool gSpeakerOn;
// Speaker levels 0..10 ("CURRENTVOLLEVEL", "CURRENTCOVOLLEVEL").
extern uint8_t gVolumeLevel;
extern uint8_t gCoVolumeLevel;
// Microphone unmute countdown after a key tone (lamp-timer ticks) and the
// PBX's own mute, which the countdown leaves alone.
extern int gUnmuteCountdown;
extern bool gMicMutedByPbx;

// One entry of the call table; free while dwCallID is 0.
struct CallInfo {
    uint32_t dwCallID = 0;
    uint32_t dwCallType = 0;
    uint32_t Status = 0;
    uint32_t dwConnect = 0;
    double dtStartTime = 0;
    QString sStartTime;
    QString sCallName;
    QString sCallerID;
    QString sCalleeID;
    QString sConnectedID;
    QString sCoLine;
};
constexpr int kCallInfoCount = 41;
extern CallInfo gCallInfos[kCallInfoCount];

// ---- LCD model ----
// 1 NORMAL, 2 GRAPHIC ("LCDLINE_TYPE") and the metrics that follow from it.
extern uint32_t gLcdLineType;
extern int gLcdSize;
extern int gLcdLineLength;
extern int gLcdLine2Start;
extern int gLcdLine2Right;
extern int gLcdHalfLine;
extern uint8_t gLcdCursor;
// Three rows of 33 bytes: display lines 1 and 2 and a spare row.
extern uint8_t LcdBuffer[3][33];
// Sets gLcdLineType and the metrics (2 GRAPHIC, anything else NORMAL).
void SetLcdMetrics(uint32_t lineType);
