// TWaveMix: the wave mixer. Several channels are mixed into one output
// stream of the sound layer (SoundDevice.h) on one wave-out device chosen
// by index. Waves are WAV files (WavFile.h) read whole and converted once,
// when opened, to the mixer's rate (48 kHz unless told otherwise); the
// output is stereo, a mono wave sounds on both sides.
//
// How to use it (the owner's thread, the UI thread):
//   TWaveMix mix;                        // the device list is taken here
//   mix.SetCurrentDevice(ringDevice);    // -1: the default device
//   mix.Activate(true);                  // false: no usable device
//   auto wave = mix.OpenWave(path);      // 0 when the file cannot be used
//   mix.Play(0, wave, kWaveMixLoopForever, kWaveMixQueue);
//   ...  mix.FreeWave(wave);             // stops it wherever it plays
//
// Channels (0..ChannelCount()-1, 8 by default) each play one wave at a
// time; Play with flags kWaveMixQueue (0) queues the wave behind what the
// channel plays, kWaveMixPlayNow (4, the key tones) drops what the channel
// had and starts at once. A wave plays 1 + loops times; loops 65535
// (kWaveMixLoopForever) repeats it until it is stopped. A wave may be
// queued on several channels at once.
//
// The device is held only while something plays: the stream opens at the
// first Play of an active mixer and closes when the last wave is freed or
// stopped (at once), or 100 ms after the last wave played out (so that the
// device's buffer is heard to its end; the close is posted to the owner's
// thread, so it needs that thread's event loop). Activate(false) closes the
// stream and keeps every channel where it is; Activate(true) goes on from
// there; switching on tries the device once and answers false when it
// cannot be opened (no sound device; the mixer stays on and tries again at
// each Play). A device that fails ends its stream with a trace line; the
// next Play, Activate or SetCurrentDevice opens it again.
//
// Threading: every call on the owner's thread; the mixing runs on the sound
// backend's thread under one short lock.
#pragma once
#include "platform/SoundDevice.h"

#include <QObject>

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vplat {

enum : int { kWaveMixLoopForever = 65535 };
enum : int { kWaveMixQueue = 0, kWaveMixPlayNow = 4 };

class TWaveMix : public QObject {
    Q_OBJECT
public:
    using WaveHandle = uint32_t; // 0: none

    struct Options {
        int sampleRate = 48000;
        int channels = 8; // mixer channels
        int idleCloseMs = 100;
    };

    explicit TWaveMix(QObject* owner = nullptr);
    TWaveMix(const Options& options, QObject* owner = nullptr);
    ~TWaveMix() override;

    // The wave-out devices as they were when the mixer was made.
    int DeviceCount() const { return int(m_devices.size()); }
    const std::vector<SoundDeviceInfo>& Devices() const { return m_devices; }
    // The product name of a device (the name its card's mixer has); empty
    // outside the list.
    std::string DeviceName(int index) const;

    bool Activate(bool on);
    bool Active() const { return m_active; }
    // -1 (the default device) or an index of the list; false otherwise.
    bool SetCurrentDevice(int index);
    int CurrentDevice() const { return m_device; }

    WaveHandle OpenWave(const std::string& path, std::string* error = nullptr);
    bool FreeWave(WaveHandle wave);
    // False for a bad channel, wave, loop count or flags, or when an active
    // mixer cannot open its device (nothing is queued then).
    bool Play(int channel, WaveHandle wave, int loops, int flags);
    bool StopChannel(int channel);
    bool ChannelPlaying(int channel) const;
    int ChannelCount() const { return int(m_channels.size()); }
    int SampleRate() const { return m_options.sampleRate; }
    // True while the output stream is open (the device is held).
    bool StreamOpen() const { return m_out != nullptr; }

private:
    struct Wave {
        int channels = 1;
        std::vector<int16_t> pcm; // interleaved, at the mixer's rate
        size_t frames = 0;
    };
    struct Voice {
        WaveHandle handle = 0;
        std::shared_ptr<const Wave> wave;
        size_t pos = 0; // frames played of this pass
        int loopsLeft = 0;
        bool endless = false;
    };

    void Fill(int16_t* out, size_t frames);
    // Caller holds m_mutex.
    bool IdleLocked() const;
    bool OpenStream();
    void CloseStream();
    // A failed stream is dropped (with a trace line).
    void DropFailedStream();
    void CloseIfIdle();

    Options m_options;
    std::vector<SoundDeviceInfo> m_devices;
    int m_device = kDefaultSoundDevice;
    bool m_active = false;
    std::unique_ptr<SoundOutput> m_out; // owner's thread only

    mutable std::mutex m_mutex; // below: shared with the mixing thread
    std::map<WaveHandle, std::shared_ptr<const Wave>> m_waves;
    WaveHandle m_nextHandle = 1;
    std::vector<std::deque<Voice>> m_channels;
    std::vector<int32_t> m_acc;
    int m_silentPeriods = 0;
    bool m_closePosted = false;
};

} // namespace vplat
