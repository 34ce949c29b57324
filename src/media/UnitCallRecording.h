// Call recording files: the voice engine records into fixed working files
// under "/Recording/" of the program folder, as 16-bit linear samples; a
// finished working file gets its first 64 samples blanked and becomes the
// recording the user keeps, under the name the terminal gives. A spoken
// comment can be put in front of a kept recording.
//
//   working file    what it records                    engine calls
//   _Voice.wav      the call, both directions           StartRecordingCall
//   _VoiceRx.wav    what one voice channel receives     StartRecording
//   _Head.wav       the microphone (a spoken comment)   StartRecordingMicrophone
//
// A working file is never lost: when it cannot become the recording it is
// renamed aside ("_Voice-kept-<time>.wav") instead of being deleted, and a
// recording is replaced only by a complete new file (written beside it and
// renamed over it).
//
// Threads: UI thread only.
#pragma once
#include <QString>

// The engine's wave-out volume while a receive-only recording mutes it.
extern int gSavedWaveOutVolume;

// Full path of a file in the recordings folder (made when missing).
QString RecordingFolderFile(const QString& name);

void StartCallRecording();
void StopCallRecording(const QString& target);
// Records what engine channel `channel` receives, with the speaker muted.
void StartReceiveRecording(int channel);
// Stops recording on both channels whatever the channel given, and gives
// the speaker its volume back.
void StopReceiveRecording(int channel, const QString& target);

void StartCommentRecording();
// Stops the comment; attach: puts it in front of target. "_Head.wav" goes.
void FinishCommentRecording(const QString& target, bool attach);
// Stops the microphone recording only (a comment abandoned).
void StopMicRecording();

// Overwrites `count` bytes from the start of the samples with 0xFE (the
// file grows when it holds fewer). False when the file cannot be written.
bool BlankWaveStart(const QString& file, int count);
// target := head's samples followed by target's, in head's format. False,
// target untouched, when either file is not a WAV file or their sample
// formats differ.
bool PrependWaveFile(const QString& head, const QString& target);
