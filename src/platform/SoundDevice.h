// The sound layer: PCM playback and capture devices, device lists and a
// registry of backends ("alsa" and "fake").
//
// How to use it
//   - Device lists: SoundOutputDevices() / SoundInputDevices() give the
//     wave-out and wave-in devices by index (0..n-1) with their names;
//     SoundOutputDeviceCount() is the cheap probe start-up uses. Index -1
//     (kDefaultSoundDevice) always means "the system's default device".
//   - Playback: auto out = OpenSoundOutput(index, {48000, 1}, &err);
//       callback-driven:  out->Start([](int16_t* pcm, size_t frames){...});
//                         the backend asks for one period (10 ms) at a time
//                         from its own thread; fill every frame.
//       buffered writer:  out->SetDoneCallback(...); out->Write(pcm, frames, tag);
//                         buffers play in order; the done callback gets each
//                         tag once, with played=false when Reset() dropped it
//                         (played=true means handed to the device, which may
//                         hold a few periods more before they are heard).
//                         WaitIdle / WaitQueueBelow wait with a time limit.
//     A stream is either callback-driven or buffered, not both.
//   - Capture: auto in = OpenSoundInput(index, {48000, 1}, &err);
//       in->Start([](const int16_t* pcm, size_t frames){...}); one period a call.
//   - Callbacks run on the backend's thread. Reset(), Write(), Pause() and
//     SetVolume() may be called from anywhere, callbacks included; Stop() and
//     the destructor must not be called from a callback of the same stream
//     (they join that thread). After Stop() returns no callback runs.
//   - A device that fails or vanishes ends its stream: Failed() turns true and
//     the callbacks stop; nothing blocks. Samples are signed 16-bit,
//     interleaved when channels == 2.
//   - Backend choice: VOCANTRA_AUDIO=<name> picks one ("fake", "alsa");
//     otherwise the first registered backend that works is used (ALSA first;
//     the fake is never chosen on its own). SelectSoundBackend() sets it
//     explicitly (tests).
//   - The fake backend (namespace FakeSound) has virtual devices (count set by
//     VOCANTRA_FAKE_AUDIO_DEVICES="out,in" or SetDeviceCounts) that run on
//     the one clock (platform/Clock.h): on the real clock a thread of the
//     backend plays each 10 ms period as it passes, and sleeps while no
//     stream runs; on a manual clock a test moves the clock and runs the
//     periods (SetClock(&manual), then RunDue() or Advance(ms)). It records
//     what each output device played, and plays a sample buffer or a WAV
//     file as a microphone. For a program under test, whose calls a test
//     cannot make, two settings of the environment stand in for them:
//     VOCANTRA_FAKE_MIC_WAV=<file> plays the file, looped, as input device
//     0, and VOCANTRA_FAKE_SPEAKER_WAV=<file> writes what output device 0
//     plays into that WAV file, valid as it grows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vplat {

class Clock;

constexpr int kDefaultSoundDevice = -1;

struct SoundFormat {
    int sampleRate = 48000;
    int channels = 1;  // 1 or 2
    int periodMs = 10; // callback period; 10 or 20
    size_t PeriodFrames() const { return size_t(sampleRate) * size_t(periodMs) / 1000; }
};

struct SoundDeviceInfo {
    int index = 0;    // wave-out / wave-in index
    std::string name; // shown to the user: the full name (ALSA: the hint's description)
    std::string id;   // backend's own name (e.g. "plughw:CARD=PCH,DEV=0")
    // The short product name: the card's name, at most 31 characters, the
    // same for every device of the card and equal to the product name of
    // the card's mixer device (platform/SoundMixer.h), so that the mixer of
    // a wave device is found by name. -1: the card is not known.
    std::string productName;
    int card = -1;
};

class SoundOutput {
public:
    using FillCallback = std::function<void(int16_t* pcm, size_t frames)>;
    using DoneCallback = std::function<void(uint64_t tag, bool played)>;

    virtual ~SoundOutput() = default;
    virtual const SoundFormat& Format() const = 0;

    // Callback-driven mode. False when the stream cannot start.
    virtual bool Start(FillCallback fill) = 0;

    // Buffered mode. The stream starts on the first Write. The samples are
    // copied. False when the stream has failed or is callback-driven.
    virtual bool Write(const int16_t* pcm, size_t frames, uint64_t tag) = 0;
    virtual void SetDoneCallback(DoneCallback done) = 0;
    virtual size_t QueuedFrames() const = 0;
    // True once fewer than `frames` frames are queued; false on time-out.
    virtual bool WaitQueueBelow(size_t frames, int timeoutMs) = 0;
    // True once every queued buffer has played (or was dropped).
    virtual bool WaitIdle(int timeoutMs) = 0;
    // Drops every queued buffer (their done callbacks run with played=false).
    virtual void Reset() = 0;

    virtual void Pause(bool paused) = 0;
    virtual void SetVolume(float gain) = 0; // 0.0 .. 1.0 software gain
    virtual uint64_t PlayedFrames() const = 0;
    virtual bool Failed() const = 0;
    // Stops the stream and joins its thread (not from its own callbacks).
    virtual void Stop() = 0;
};

class SoundInput {
public:
    using CaptureCallback = std::function<void(const int16_t* pcm, size_t frames)>;

    virtual ~SoundInput() = default;
    virtual const SoundFormat& Format() const = 0;
    virtual bool Start(CaptureCallback capture) = 0;
    virtual bool Failed() const = 0;
    virtual void Stop() = 0;
};

// One backend of the registry.
class SoundBackend {
public:
    virtual ~SoundBackend() = default;
    virtual std::string Name() const = 0;
    // True when the backend can be used on this machine.
    virtual bool Works() = 0;
    virtual std::vector<SoundDeviceInfo> OutputDevices() = 0;
    virtual std::vector<SoundDeviceInfo> InputDevices() = 0;
    virtual std::unique_ptr<SoundOutput> OpenOutput(int index, const SoundFormat& format, std::string* error)
        = 0;
    virtual std::unique_ptr<SoundInput> OpenInput(int index, const SoundFormat& format, std::string* error)
        = 0;
};

using SoundBackendFactory = std::function<std::unique_ptr<SoundBackend>()>;

// Adds a backend (the built-in "alsa" and "fake" are always there).
void RegisterSoundBackend(const std::string& name, SoundBackendFactory factory);
std::vector<std::string> SoundBackendNames();
// Makes `name` the current backend; false (and no change) when unknown.
bool SelectSoundBackend(const std::string& name);
// The current backend: chosen on first use as described above.
SoundBackend& CurrentSoundBackend();
std::string CurrentSoundBackendName();

// Shorthands on the current backend.
std::vector<SoundDeviceInfo> SoundOutputDevices();
std::vector<SoundDeviceInfo> SoundInputDevices();
int SoundOutputDeviceCount();
int SoundInputDeviceCount();
std::unique_ptr<SoundOutput> OpenSoundOutput(int index, const SoundFormat& format,
                                             std::string* error = nullptr);
std::unique_ptr<SoundInput> OpenSoundInput(int index, const SoundFormat& format,
                                           std::string* error = nullptr);

// Control of the fake backend (tests and VOCANTRA_AUDIO=fake).
namespace FakeSound {
// Number of virtual devices; 0 is allowed. Devices removed while a stream
// is open make that stream fail. Default: 1 output, 1 input. Counted
// devices are "Fake Speaker N" and "Fake Microphone N" of one card, "Fake
// Sound Card" (card 0).
void SetDeviceCounts(int outputs, int inputs);
// The clock the devices run on; nullptr (the default) is DefaultClock().
// The clock must outlive its use (Reset() puts the default back).
void SetClock(Clock* clock);
// Manual clock only: runs, in the calling thread, every 10 ms period of
// every running stream up to the clock's now.
void RunDue();
// Manual clock only: moves it by `ms` and runs the periods up to then.
void Advance(int ms);
// The devices' time: where the periods run so far end, in the clock's ms.
uint64_t NowMs();
// Streams started and neither stopped nor failed.
int RunningStreams();
// What an output device played since the last ClearPlayed, in the format
// of the first stream opened on it (others are converted); mixed when
// several streams share the device. Keeps the last five minutes.
std::vector<int16_t> Played(int outputIndex);
SoundFormat PlayedFormat(int outputIndex);
void ClearPlayed();
// Microphone source of an input device (converted to each stream's
// format); silence once it ends unless loop.
void SetMicrophone(int inputIndex, std::vector<int16_t> pcm, int sampleRate, int channels, bool loop);
bool SetMicrophoneWav(int inputIndex, const std::string& path, bool loop);
// Explicit device lists (names, product names and cards; the indexes are
// renumbered 0..n-1) in place of the counted ones; SetDeviceCounts and
// Reset go back to counted devices. The fake mixer's cards set them
// (FakeMixer::SetCards, platform/SoundMixer.h).
void SetDevices(std::vector<SoundDeviceInfo> outputs, std::vector<SoundDeviceInfo> inputs);
// Makes a device fail (as if unplugged) without changing the count.
void FailDevice(bool output, int index);
// Back to the defaults (device counts from the environment, the default
// clock, nothing recorded, silent microphones).
void Reset();
} // namespace FakeSound

} // namespace vplat
