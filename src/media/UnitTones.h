// Tones, rings, key tones and volume steps: the PBX's call-progress tones
// and ring files by tone number, the muted rings and the PBX's microphone
// mute of the display command, the key tone that confirms a key, the three
// speaker and ring levels, and the audio path that decides the output device
// and the level the sounds and the call use.
//
// Components: the main window owns the wave mixer (WaveMix1: channel 0 the
// tone, key tone or WAV ring file, channel 1 the muted ring), the mixer
// component (AudioMixer: the levels are set on its playback master line's
// wave-out source) and the MP3 player (MP3Player1: rings whose file ends in
// "MP3"), and hands them over with InstallSoundComponents at its creation.
// Tests of the terminal without windows install components of their own.
// While a component is missing, what would use it is left out (traced).
//
// Calls up to the window (the volume slider, the key-tone end timer) go
// through the phone window's services (core/Services.h).
//
// Threads: everything here runs on the UI thread; the state below is the
// UI thread's.
#pragma once
#include "core/UnitEventVoice.h"

#include <QString>
#include <cstdint>

namespace vplat {
class TWaveMix;
}
namespace mp3 {
class TMP3Player;
}
class TAudioMixer;

struct TSoundComponents {
    vplat::TWaveMix* WaveMix1 = nullptr;
    TAudioMixer* AudioMixer = nullptr;
    mp3::TMP3Player* MP3Player1 = nullptr;
};
// Replaces the components (all three at once; nullptr members: none).
void InstallSoundComponents(const TSoundComponents& components);
const TSoundComponents& SoundComponents();

// The audio path: which output device and which level sounds use.
enum : int { kVoicePath = 1, kRingPath = 2 };
// Loop count of a tone that repeats until it is stopped.
constexpr int kToneLoopForever = 65535;
// Saved call levels while key tones play at the ring level: none saved.
constexpr uint8_t kNoSavedLevel = 255;
// Key-tone end timer (the main window's DtmfTimer) and the microphone
// unmute countdown it starts (lamp-timer ticks).
constexpr int kDtmfTimerMs = 110;
constexpr int kUnmuteCountdownTicks = 7;

// The audio state of the run, set at the first log-in. UI thread.
struct TAudioState {
    int audioPath = kRingPath;
    // Wave-out devices of the voice and the ring path and the wave-in device
    // of calls ("AUDIOOUTVOICE", "AUDIOOUTRING", "AUDIOINMIC"); -1 is the
    // system's default device.
    int voiceOutDevice = 0;
    int ringOutDevice = 0;
    int micDevice = 0;
    // Loop count of the tone on channel 0 (65535 continuous, 0 none).
    int toneLoops = 0;
    // The continuous tone or ring file now playing; a request for the same
    // file does not restart it.
    QString playingSoundFile;
    bool keyTonePlaying = false;
    // The mixer's playback master line and its wave-out source, on which
    // the levels are set (-1: the master line itself, it has no source).
    int volumeDestIndex = 0;
    int waveSourceIndex = -1;
    // The two wave handles of the mixer: the channel-0 wave (tone or key
    // tone) and the muted-ring wave (channel 1); 0 none.
    uint32_t toneWave = 0;
    uint32_t mutedRingWave = 0;
    // Key-by-key dialling plays its keys at the ring level: the call levels
    // saved meanwhile (the deferred playout start and the flag are the
    // voice control's, core/UnitEventVoice.h).
    uint8_t savedVolumeLevel = kNoSavedLevel;
    uint8_t savedCoVolumeLevel = kNoSavedLevel;
};
extern TAudioState gAudio;
// The ring, tone and key-tone level 0..10 ("CURRENTRINGLEVEL") is the
// terminal's gRingLevel (core/UnitGlobals.h).
inline int& gAudioPath = gAudio.audioPath;
inline int& gVoiceOutDevice = gAudio.voiceOutDevice;
inline int& gRingOutDevice = gAudio.ringOutDevice;
inline int& gMicDevice = gAudio.micDevice;
inline int& gToneLoops = gAudio.toneLoops;
inline QString& gPlayingSoundFile = gAudio.playingSoundFile;
inline bool& gKeyTonePlaying = gAudio.keyTonePlaying;
inline int& gVolumeDestIndex = gAudio.volumeDestIndex;
inline int& gWaveSourceIndex = gAudio.waveSourceIndex;
inline uint8_t& gSavedVolumeLevel = gAudio.savedVolumeLevel;
inline uint8_t& gSavedCoVolumeLevel = gAudio.savedCoVolumeLevel;

// One row of the tone table: the setting key of the file, the loop count
// and the status word shown on the station label (nullptr: none). A tone
// type without a row plays nothing.
struct TToneEntry {
    const char* settingKey = nullptr;
    int loops = 0;
    const char* statusWord = nullptr;
    // 1..4 for the distinctive rings ("RINGFILE1".."RINGFILE4"), else 0.
    int ringFile = 0;
};
// The row of a tone type; false for a type without one (0, 36, 38..60,
// 65 and above).
bool ToneEntryOfType(int toneType, TToneEntry& entry);

// on: plays the tone of the table for toneType; off: stops tones and ring
// files. Nothing while gNoSoundDevice.
void PlayToneByType(bool on, int toneType);
// The display command of sub-type 1: high nibble 0x60 of data[0] the PBX's
// microphone mute (bit 0 of data[1]), 0x70 the ring commands of data[1].
void HandleRingMuteDisplay(int length, const uint8_t* data);
// Plays a key tone once on the ring device and restarts the key-tone end
// timer.
void PlayKeyTone(const QString& file);
// The key-tone end (the DtmfTimer's work once it has stopped itself): the
// key tone's wave freed (a muted ring plays on), the audio path's device
// and level back, a continuous WAV tone resumed, and the microphone
// unmuted 7 lamp-timer ticks later while a voice channel is active.
void EndKeyTone();
// level 0..10 (clamped): the level of the current path; -1: the PBX's
// volume step in the direction of the pending volume key. Sets the mixer
// line and moves the main window's speaker slider.
void SetVolumeLevel(int level);
// The level of the current path (ring level, or the call's).
int CurrentPathLevel();
// The mixer whose product name equals the name of the wave-out device as
// WaveMix1 lists it; 0 when none does (and for the default device -1).
int MixerIdOfWaveDevice(int waveOutDevice);
// Puts WaveMix1 and AudioMixer on a wave-out device (its mixer, with the
// master line and wave-out source found anew on it). A device outside the
// list becomes the default device, with a trace line.
void PointSoundAtDevice(int waveOutDevice);
// Switches the audio path (1 voice, 2 ring) when it is another one: the
// path's device on the wave mixer and the mixer component.
void SwitchAudioPath(int path);
// Chooses the devices: voice out, ring out, microphone. The voice engine
// gets the call devices first; when it refuses them (non-zero, its result)
// nothing changes. Otherwise they are stored in the settings, a ringing MP3
// moves to the new ring device and the wave mixer and the mixer component
// take the active path's device; 0.
int SelectAudioDevices(int voiceOut, int ringOut, int mic);
// Finds the master line ("VOLUME" in its name) and its wave-out source on
// the open mixer into gVolumeDestIndex and gWaveSourceIndex.
void FindMasterLines();
// A device index from a setting: the index itself when it lies in
// 0..count-1, the default device -1 (with a trace line naming what) when
// it does not.
int DeviceIndexFromSetting(const QString& value, int count, const char* what);

// The MP3 ring failed on the decoder thread (the player ended it with a
// failure): the built-in ring of the same row plays instead, and the
// failure is shown once.
void RingFileFailed(const QString& file, const QString& why);
// Registers the ring and mute display command (type 160, sub-type 1) and
// the PBX's volume step (type 163) with the event processor.
void InstallToneHandlers();
// Clears the tone state and the wave handles (the log-in's media start and
// the tests).
void ResetToneState();
