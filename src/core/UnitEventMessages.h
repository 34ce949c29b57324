// The event processor's messages, rooms and group calls: new-SMS counts and
// the fixed-line SMS availability (type 180), received SMS (181, 189), SMS
// results (186), the station list (187), voice-mail counts (189 on system
// type 5, 196), the voice-mail backup's answers (190), conference-room
// results and members (193 to 195), the group conference's start (197)
// and the newer generation's extension message (202: member events,
// invitations, room list, codec choice, message counts). What the user
// sees goes through the event display (UnitDisplayProc.h); the only
// message sent back is the next voice-mail backup request after a 190.
//
// Every count and length is checked against the message: a record or pair
// that runs past the element area ends the walk with a trace line, and the
// member list is bounded by its own slots, not by the counts a message
// claims.
//
// UI thread only, inside the event processor.
#pragma once
#include <QString>
#include <cstdint>

// The three new-message counts of the extension message: new voice mails
// of the voice storage, new external voice mails, new messages of the
// messaging server. Each registration request resets them.
extern int gNewVoiceMailCounts[3];
void ResetNewMessageCounts();

// The time text of a message entry: element 22's "MMDDhhmm" as
// "MM/DD/yyyy hh:mm" with the current year, or the current time when the
// element is absent (raw: its value, null when absent).
QString MessageTimeText(const QByteArray& raw, bool present);

// Each handler takes the work copy of the message (header at 0) and the
// length of its element area.
void HandleNewSmsCount(const uint8_t* msg, int areaLength);             // 180
void HandleMessageEntry(const uint8_t* msg, int areaLength);            // 181
void HandleSmsSendResult(const uint8_t* msg, int areaLength);           // 186
void HandleStationList(const uint8_t* msg, int areaLength);             // 187
void HandleMessageOrVoiceMailCount(const uint8_t* msg, int areaLength); // 189
void HandleVoiceMailBackupRecord(const uint8_t* msg, int areaLength);   // 190
void HandleConfRoomResult(const uint8_t* msg, int areaLength);          // 193, 195
void HandleConfRoomMembers(const uint8_t* msg, int areaLength);         // 194
void HandleVoiceMailCounts(const uint8_t* msg, int areaLength);         // 196
void HandleGroupConferenceResult(const uint8_t* msg, int areaLength);   // 197
void ProcessExtensionMessage(const uint8_t* msg, int areaLength);       // 202

// Registers every type of this unit with the event processor.
void InstallMessageEvents();
