// Program-wide state of the terminal that several units read.
//
// State that is reset together lives in one struct, defined by the unit
// that writes it and reset by assignment (gSession = {}), so that a reset
// cannot forget a field. The names the rest of the program uses stay, as
// references into the structs. Each struct says which thread owns it.
#pragma once
#include "core/PbxProtocol.h"

#include <QString>
#include <atomic>
#include <cstdint>

// A value that one thread writes and others read, which can still be
// copied and assigned as a whole, so that a struct of them resets by
// assignment. Each load and store is atomic on its own; a struct of them
// is not one atomic snapshot.
template <typename T> class TShared {
public:
    constexpr TShared(T value = T{}) noexcept : m_value(value) { }
    TShared(const TShared& other) noexcept : m_value(other.load()) { }
    TShared& operator=(const TShared& other) noexcept
    {
        store(other.load());
        return *this;
    }
    TShared& operator=(T value) noexcept
    {
        store(value);
        return *this;
    }
    T load() const noexcept { return m_value.load(); }
    void store(T value) noexcept { m_value.store(value); }
    T exchange(T value) noexcept { return m_value.exchange(value); }
    operator T() const noexcept { return load(); }

private:
    std::atomic<T> m_value;
};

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
// Set by the network windows just before they end the program after a
// change of network adapter (the user starts it again on the new one). The
// exit teardown still ends the protocol library: its thread and socket must
// not outlive the run.
extern bool gAdapterChanged;
// The LCD's month and weekday names start English (1).
extern int gWeekMonthEnglish;
// Docked child windows move with the window they hang on ("MOVECHILD").
extern bool gMoveChildWindows;
// 1 while "USEOUTLOOK" is on: set by the pop-up options at start-up and on
// OK, read by the Outlook mail and calendar. UI thread.
extern uint8_t gUseOutlook;

// ---- PBX link and registration state ----

// What every sent message carries from the last acknowledgement. Owned by
// the registration (UnitRegister): written on the UI thread; SendPbxMessage
// reads it on the key-event worker too.
struct TPbxLink {
    // Own station id; 0xFEFEFEFE until an acknowledgement sets it.
    TShared<uint32_t> stationId{pbx::kUnassignedStationId};
    // Byte 4 of the last registration acknowledgement (0 before the first).
    TShared<uint8_t> linkByte{0};
    // Element 0x48 of the last acknowledgement, echoed in every send (0 none).
    TShared<uint16_t> echoTag{0};
};
extern TPbxLink gPbxLink;
inline TShared<uint32_t>& gStationId = gPbxLink.stationId;
inline TShared<uint8_t>& gLinkByte = gPbxLink.linkByte;
inline TShared<uint16_t>& gEchoTag = gPbxLink.echoTag;

// One registration cycle: every trigger of a new cycle, the log-out and the
// first log-in's load reset it by assignment (the attempts counter set as
// the trigger says). Owned by the registration timer (UnitRegisterTimer):
// written on the UI thread; SendPbxMessage reads the first three on the
// key-event worker too.
struct TRegistrationCycle {
    // The PBX has acknowledged the registration.
    TShared<bool> setCallId{false};
    // Outgoing messages carry the station-id element 0x60.
    TShared<bool> appendStationId{false};
    // The ready message has been applied once.
    TShared<bool> setCadence{false};
    // The session is registered.
    bool registered = false;
    // Registrations sent in this cycle; the timer sends while below 2.
    int attempts = 0;
};
extern TRegistrationCycle gRegistrationCycle;
inline TShared<bool>& g_bSetCallID = gRegistrationCycle.setCallId;
inline TShared<bool>& gAppendStationIdIE = gRegistrationCycle.appendStationId;
inline TShared<bool>& g_bSetCadence = gRegistrationCycle.setCadence;
inline bool& gRegistered = gRegistrationCycle.registered;
inline int& gRegisterAttempts = gRegistrationCycle.attempts;

// Run a STUN test before the next registration.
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

// ---- Call, message and media state of a session ----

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
    // The program clock's time of dtStartTime (vplat::DefaultClock), from
    // which the call's duration is taken: wall-clock steps do not change it.
    int64_t startUs = 0;
};
constexpr int kCallInfoCount = 41;

// The calls, the message counters and the media flags of one log-in
// session; the first log-in's load resets it by assignment. UI thread (the
// voice-channel mask is read by the media engine's threads too).
struct TTerminalSession {
    int newSmsCount = 0;
    int smsAckPending = 0;
    int smsAckTotal = 0;
    int missedCallCount = 0;
    uint8_t recording = 0;
    // Voice channels in use: a 16-bit mask of PBX channel numbers (1, 2, 3 both).
    TShared<uint16_t> voiceChannels{0};
    bool speakerOn = false;
    CallInfo callInfos[kCallInfoCount];
};
extern TTerminalSession gSession;
inline int& gNewSmsCount = gSession.newSmsCount;
inline int& gSmsAckPending = gSession.smsAckPending;
inline int& gSmsAckTotal = gSession.smsAckTotal;
inline int& gMissedCallCount = gSession.missedCallCount;
inline uint8_t& gRecording = gSession.recording;
inline TShared<uint16_t>& gVoiceChannels = gSession.voiceChannels;
inline bool& gSpeakerOn = gSession.speakerOn;
inline CallInfo (&gCallInfos)[kCallInfoCount] = gSession.callInfos;

// Speaker levels 0..10 ("CURRENTVOLLEVEL", "CURRENTCOVOLLEVEL").
extern uint8_t gVolumeLevel;
extern uint8_t gCoVolumeLevel;
// Ring level 0..10 ("CURRENTRINGLEVEL"), at which tones and rings play.
extern uint8_t gRingLevel;
// Microphone unmute countdown after a key tone (lamp-timer ticks) and the
// PBX's own mute, which the countdown leaves alone.
extern int gUnmuteCountdown;
extern bool gMicMutedByPbx;

// ---- LCD model ----

// The virtual telephone's display: three rows of 33 bytes (display lines 1
// and 2 and a spare row), the cursor, and the line type with the metrics
// that follow from it. UI thread. A log-in does not clear it; the first
// log-in's load clears the two display lines and the cursor only.
struct TLcdModel {
    uint8_t buffer[3][33] = {};
    uint8_t cursor = 0;
    // 1 NORMAL, 2 GRAPHIC ("LCDLINE_TYPE").
    uint32_t lineType = 2;
    int size = 64;
    int lineLength = 32;
    int line2Start = 32;
    int line2Right = 48;
    int halfLine = 16;
};
extern TLcdModel gLcd;
inline uint8_t (&LcdBuffer)[3][33] = gLcd.buffer;
inline uint8_t& gLcdCursor = gLcd.cursor;
inline uint32_t& gLcdLineType = gLcd.lineType;
inline int& gLcdSize = gLcd.size;
inline int& gLcdLineLength = gLcd.lineLength;
inline int& gLcdLine2Start = gLcd.line2Start;
inline int& gLcdLine2Right = gLcd.line2Right;
inline int& gLcdHalfLine = gLcd.halfLine;
// Sets gLcdLineType and the metrics (2 GRAPHIC, anything else NORMAL).
void SetLcdMetrics(uint32_t lineType);
