// The call table: every call the PBX reports in its call-information
// messages, from its first ring or connect to its end, in the 41 entries of
// gCallInfos (UnitGlobals). A finished call becomes one call-log record
// (start key, number, call-type letters, duration, outside line) handed to
// the event display (PhoneWindowServices::PassCallToCallLog), and every
// change is shown at once (PhoneWindowServices::ShowCallInfo). Also the two
// code tables of the call-information codes: the call-log letter and the
// trace name.
//
// An entry is free while its call id is 0. Searches take the first match;
// entry order means nothing else. Call id 0 is never a call: every
// operation given it does nothing, so no free entry is touched by mistake.
// A live entry is never dropped without its record: a full table logs the
// entry it reuses, and a call that an earlier entry took over (same number,
// another call id) is logged when it ends under either id.
//
// Threads: UI thread only (the event processor and the timers run there).
#pragma once
#include "core/UnitGlobals.h"

#include <QString>
#include <cstdint>

// The call-information codes the table acts on by name.
namespace cti {
constexpr uint8_t kIcmRing = 32;
constexpr uint8_t kIcmDisconnected = 33;
constexpr uint8_t kIcmAnswered = 34;
constexpr uint8_t kXferedIcm = 38;
constexpr uint8_t kOnConf = 43;
constexpr uint8_t kConfDrop = 44;
constexpr uint8_t kCoRing = 45;
constexpr uint8_t kCoDisconnected = 46;
constexpr uint8_t kIcmConnected = 54;
constexpr uint8_t kCoConnected = 55;
constexpr uint8_t kIcmRingBack = 69;
constexpr uint8_t kOnCoConf = 71;
constexpr uint8_t kIcmRingBack2 = 72;
constexpr uint8_t kCoOutgoing = 88;
} // namespace cti

// dwConnect of an answered call.
constexpr uint32_t kCallAnswered = 54;
// Status values.
constexpr uint32_t kCallStatusNone = 0;
constexpr uint32_t kCallStatusRinging = 1;
constexpr uint32_t kCallStatusConnected = 2;
constexpr uint32_t kCallStatusDisconnected = 3;
// The longest number of a call-log record.
constexpr int kCallLogNumberLength = 25;

// A call rings (or is reported in a conference or transferred in).
void RegisterCallRing(uint32_t callId, uint8_t code, QString number, QString line);
// A call is answered; direction '1' marks an incoming call.
void RegisterCallConnect(uint32_t callId, uint8_t code, QString number, QString line, uint8_t direction);
// The call left a conference: every entry of the id is logged and freed.
void RegisterConfDrop(uint32_t callId, QString number);
// The call ended: its record is logged and its entry freed. Returns the
// duration text of the record handed over, empty when none was.
QString RegisterCallDisconnect(uint32_t callId, const QString& number, const QString& dialled,
                               const QString& extraDigits, QString line);
// Frees the first entry of the id (start time and key stay).
void ClearCallEntry(uint32_t callId);
// Every occupied entry is logged, then all are cleared (registration reset,
// log-out, a reset of the video calls).
void Com_opCallClearInitAll();

// The call-log letter of a code ("Z" for a code the table does not list).
QString CallTypeLetter(int code);
// The trace name of a code ("NONE" for one the list does not name).
QString CtiMessageName(int code);
// Entries whose call id is not 0.
int CountActiveCalls();
// The time of a call so far as "hhnnss" (hours modulo a day).
QString CallDurationText(const CallInfo& call);
