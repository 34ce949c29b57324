// The sound devices by name, and what is done on them outside the voice
// engine: the wave-out, wave-in and mixer device lists, the mixer that
// belongs to a wave device, the full device names, speaker and microphone
// volumes and mutes set directly on a device's mixer, a WAV file played on a
// chosen output device, and the loop-back echo test through the voice
// engine. The companion programs' audio commands 122 to 129 call these.
//
// Names: a device's short name is its product name (the card's name, at
// most 31 characters, the same as its mixer's); its full name is the one
// the sound layer gives (ALSA's description of the device). The name tables
// are taken when the device-name source is loaded (LoadEndpointApi(true),
// at the main window's creation) or on first use, and kept until it is
// released (LoadEndpointApi(false), at exit): devices plugged in later are
// not in them. Every device is named; there is no limit of slots.
//
// Levels: 0..10 means the mixer value level * 65535 / 10.
//
// Threads: UI thread.
#pragma once
#include <QString>
#include <QStringList>
#include <cstdint>

// gLoopbackTestActive: the loop-back test runs (the main window's level
// meter reads it); gLoopbackChannel: its engine channel, -1 none.
extern bool gLoopbackTestActive;
extern int gLoopbackChannel;

// Loads (true) or releases (false) the device-name tables.
void LoadEndpointApi(bool load);
// Fills the full-name tables (on the first name request).
void LoadEndpointNames();
// The first full render (or capture) name that begins with shortName;
// shortName itself when none does.
QString FindEndpointName(bool render, const QString& shortName);
// The full name of a wave-out (wave-in) device; empty outside the list.
QString GetRenderDeviceName(int waveOutIndex);
QString GetCaptureDeviceName(int waveInIndex);
// The numbers of devices in the tables.
int RenderDeviceCount();
int CaptureDeviceCount();

void LoadDeviceNameTables();
// The first mixer whose product name equals the wave device's; an index
// outside the listed devices counts as device 0; no match gives 0.
int MixerOfWaveOutDevice(int index);
int MixerOfWaveInDevice(int index);

// A RIFF chunk id, a in the low byte.
constexpr uint32_t MakeFourCC(char a, char b, char c, char d)
{
    return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16
        | uint32_t(uint8_t(d)) << 24;
}

// The speakers line of the device's mixer and its wave-out sources: with
// keep every volume stays as it is, otherwise it becomes the level (0..10,
// clamped); the speakers line's own volume is written only with
// applyToSpeakerLine; every mute on the way is cleared. False when a mixer
// call failed (the operation ends there).
bool SetSpeakerDeviceVolume(int waveOutDevice, int level, bool keep, bool applyToSpeakerLine);
// The recording line of the device's mixer (or, without a volume of its
// own, its microphone sources): volume as above, mutes cleared. With keep
// the microphone is first selected for recording.
bool SetMicDeviceVolume(int waveInDevice, int level, bool keep);
// apply: clears the mutes of the speakers line and its wave-out sources.
bool SetSpeakerDeviceMute(int waveOutDevice, bool apply);
// apply: selects the microphone in the recording list (alone, in a
// single-select list).
bool SetMicDeviceMute(int waveInDevice, bool apply);

// Plays a PCM WAV file on a wave-out device, repeating until StopWaveFile;
// ignored while a file plays. False when nothing was started.
bool PlayWaveFileOnDevice(int waveOutDevice, const QString& file);
void StopWaveFile();
bool WaveFilePlaying();

// The loop-back echo test: on, the microphone of waveInDevice is sent to
// 127.0.0.1 and heard on waveOutDevice; off ends it. False when a start
// failed (traced; nothing is left behind).
bool SetLoopbackTest(int waveInDevice, int waveOutDevice, bool on);
// The same on another loop-back address and first port (tests).
bool SetLoopbackTestAt(int waveInDevice, int waveOutDevice, bool on, const char* address, int firstPort);
// The port pair tried first, and how many pairs are tried.
constexpr int kLoopbackFirstPort = 8500;
constexpr int kLoopbackPortTries = 50;

void AudioCommandNop();
