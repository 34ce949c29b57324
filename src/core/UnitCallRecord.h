// The call recording switch of the terminal: the request to the PBX to
// record the current call, the start and stop of the recording file when
// the PBX reports it (the media engine's call recording files write it),
// and the end of a recording: its file named after the other party and the
// time, and its row for the recordings list.
//
// The file name carries the year and the second, and a name already taken
// gets a counter, so a new recording never replaces an old one.
//
// Threads: UI thread only.
#pragma once
#include <QDateTime>
#include <QString>

// Number and line text that name the current call's recording when it is
// finished (the call information and the room start keep them current).
extern QString gRecordCallNumber;
extern QString gRecordCallCoLine;
// Extension whose call the PBX records (the own number when empty).
extern QString gRecordOwner;
// The other party of the PBX's recording and its line text ("CO 1" for an
// outside caller id, else empty).
extern QString gRecordPartyNumber;
extern QString gRecordPartyCoLine;

// start: asks the PBX to record the call (message type 165; only while a
// voice channel is up and no recording runs); the recording starts when
// the PBX reports it. Stop: finishes the file and lists it.
void RecordCallOnOff(bool start);
// The recording itself: start (only while a voice channel is up) records
// the whole call (ownCall) or only what the far end sends; stop writes
// gAppFolder + "/Recording/" + name + ".wav".
void SetRecording(bool start, const QString& name, bool ownCall);
// The file name (without folder and extension) of a recording of party
// ended at `when`: the party, "_", "yyyymmddhhnnss", with every character
// a file name cannot hold made "_"; a counter follows when the name is
// taken in the recordings folder.
QString RecordingFileName(const QString& party, const QDateTime& when);
