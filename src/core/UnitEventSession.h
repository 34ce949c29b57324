// The event processor: every message from the PBX is interpreted here. The
// entry copies the message, drops what is not meant for this station,
// dispatches by type and runs the session messages itself (restart, reset,
// registration acknowledgement, log-in result, configuration, keep-alive,
// terminal information, address change, access codes). The handlers of the
// other message types are installed by their units with SetPbxHandler; a
// type without a handler is traced and dropped.
#pragma once
#include <QString>
#include <cstdint>
#include <functional>

// Own station number ("RESET" when the PBX sent an empty one).
extern QString gMyNumber;
// Password of the last password-change request.
extern QString gNewPassword;
extern QString gCoNumPlan;
extern uint8_t gDefaultPacketTime;
extern uint8_t gDefaultPayloadType;
extern uint8_t gFlexLabels[48][33];
extern uint8_t gFlexNumbers[48][9];
extern int gSmsStationCount;

// msg: the 1025-byte work copy (message header at 0, elements at 9);
// areaLength: the element-area length (received bytes less 25).
using PbxHandler = std::function<void(const uint8_t* msg, int areaLength)>;
void SetPbxHandler(uint8_t type, PbxHandler handler);
// Display sub-types of type 160 handled elsewhere (1 ring/mute, 2 lamps,
// 3 LCD, 8 version line): data and its length.
using DisplayHandler = std::function<void(const uint8_t* data, int length)>;
void SetDisplayHandler(uint8_t subType, DisplayHandler handler);
// The lamp model's flash step, which the lamp timer runs every 40 ms while
// it ticks: the lamp model installs it beside its display handlers. It
// answers whether a lamp still flashes (the timer sleeps when none does;
// a lamp that starts to flash calls WakeLedTimer()).
using LampStepHandler = std::function<bool()>;
void SetLedBlinkHandler(LampStepHandler handler);
// One step of the lamp flash patterns; false while no lamp model is there.
bool LedBlinkTick();

// Called on the UI thread with the length of the message in gRecvBuffer
// (queue header included).
void ProcessPbxMessage(int length);
// The same on a message given directly (tests, the polling path).
void ProcessPbxBytes(const uint8_t* received, int length);
// Points the receive hand-off at ProcessPbxMessage and registers the
// handlers of the LCD, the lamps and the key lock-out (InstallKeyTelephone).
void InstallEventProcessor();

// The registration restart shared by restart and reset.
void RegistrationRestart();
// Trace text of a log-in refusal reason (empty for an unknown one).
QString LoginFailReasonText(int reason);
