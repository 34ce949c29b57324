// The companion command interface: records that the user's other programs
// (the instant-messaging plug-in, headset helpers, scripts through
// vocantra-command) send over the companion socket (platform/
// CompanionSocket.h) drive the terminal: a call request (dwData 200), a
// numbered command 100..134 (500) and the plug-in's dial and contact
// commands (1000). One-way: nothing goes back to the sender.
//
// The socket takes records only from programs of the same user; a record
// of the wrong size, a length past its field or a text without its end is
// refused with a trace line before any of it is used. Beyond that:
// - command 108 starts our own backup helper whatever base folder the
//   record names (the folder names the backup folder only);
// - command 101 attaches a comment only to a recording inside the
//   recordings folder (checked after resolving ".." and links);
// - a failure inside an action is caught and traced; the sender is never
//   told.
//
// UI thread: the server hands each whole record over by a queued call.
#pragma once
#include "platform/CompanionSocketRecords.h"

#include <QString>

class QObject;

// Starts listening on the companion socket; context: the object on whose
// thread the records are handled (the main window). False, traced, when
// the socket cannot be had (another copy of the program holds it).
bool StartCompanionServer(QObject* context);
// Stops listening and removes the socket (the program's exit).
void StopCompanionServer();
bool CompanionServerListening();

// One whole record as the socket delivered it (the WM_COPYDATA handler).
void HandleCompanionFrame(const vplat::CompanionFrame& frame);

void ProcessCallRequest(const vplat::CallRequest& request);
void ProcessExternalCommand(const vplat::ExternalCommand& command);
void ProcessSametimeCommand(const vplat::ContactCommand& command);

// The part after the first ":" trimmed of characters below 33, or the whole
// text without a colon ("tel:1234" gives "1234").
QString NumberAfterColon(const QString& text);
// Commands 120 and 121 on the group-call member list.
void SetGroupCallMembers(const vplat::ExternalCommand& command);
void AddLateGroupCallMembers(const vplat::ExternalCommand& command);
// Command 132: a WAV file into the call, heard here and at the far end
// (mixed with the microphone when mix is set); off stops it.
void PlayFileToCall(bool on, const QString& file, bool mix);
// The edit pair of command 1011: true while the next is the first half.
bool ContactEditIsFirst();
