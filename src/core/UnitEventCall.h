// The event processor's call information (message type 178): the call's
// identity, numbers and line are read from the message, its code is
// classified, and the call table (UnitCallTable) takes the ring, connect,
// conference drop or end. The handling also keeps the number that names
// the current call's recording and stops a recording of ours when its
// call ends; a conference room's start and end go to the event display.
// Nothing is sent back to the PBX.
//
// Threads: UI thread only, inside the event processor.
#pragma once
#include <QString>
#include <cstdint>

// What one call-information message says, as read (empty texts and zero
// values for what it does not carry). Filled by ReadCallInformation.
struct TCallInformation {
    bool valid = false; // the element area could be read
    bool hasCallId = false;
    uint32_t callId = 0; // up to 4 bytes, as stored (compared for equality)
    uint8_t code = 0;    // 0: element 2 absent
    QString number;
    QString dialled;
    QString extraDigits;
    QString line;
    uint8_t direction = 0;
    bool hasCallKind = false;
    uint8_t callKind = 0; // 44 paging, 68 conference room
    bool hasRoom = false;
    QString room;
};

// The call kinds of element 254.
constexpr uint8_t kCallKindPaging = 44;
constexpr uint8_t kCallKindRoom = 68;

// Reads a type-178 message (msg: the work copy, header at 0; areaLength:
// the element area's length) by the reading rules, without acting on it.
TCallInformation ReadCallInformation(const uint8_t* msg, int areaLength);
// The whole handling of one type-178 message.
void HandleCallInformation(const uint8_t* msg, int areaLength);

// The step shared by the end of a call, a conference drop and the end of
// a room: a recording of ours (not one the PBX started) is finished.
void StopOwnRecordingAtCallEnd();

// Every call still in the table goes to the call log and the table is
// emptied; a recording that runs is finished (log-out, a new registration
// that is not a soft restart's).
void EndAllCalls();

// Registers type 178 with the event processor.
void InstallCallInformation();
