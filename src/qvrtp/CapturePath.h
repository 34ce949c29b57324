// The capture path of the engine, one 10 ms tick at a time: the microphone
// from the device (resampled to 8 kHz), the microphone gain, a file played
// as (or into) the microphone, echo cancellation against what the speaker
// played, noise suppression and gain control (speexdsp), the input meter
// and the microphone recording. Media thread, under the engine's lock.
#pragma once

#include "platform/WavFile.h"
#include "qvrtp/AudioFile.h"
#include "qvrtp/Resample.h"

#include <cstdint>
#include <vector>

struct SpeexEchoState_;
struct SpeexPreprocessState_;

namespace qvrtp {

class DeviceBridge;

class CapturePath {
public:
    explicit CapturePath(int deviceRate);
    ~CapturePath();
    CapturePath(const CapturePath&) = delete;
    CapturePath& operator=(const CapturePath&) = delete;

    // Processing switches; each applies at once.
    void SetEcho(bool on);
    void SetNoise(bool on);
    void SetGainControl(bool on);
    void SetNoisePolicy(int policy); // 0..3, stronger suppression upward
    bool Echo() const { return m_ec; }
    void Prepare(); // makes the speexdsp states (engine start)
    void Release(); // frees them (engine stop)

    // One tick: 10 ms of microphone into mic, processed. speakerRef is what
    // the speaker played last tick (the echo canceller's far end).
    void Run(DeviceBridge& devices, const int16_t* speakerRef, int16_t* mic);

    int micVolume = 255; // 0..255, 255 unity
    FilePlayer micFile;  // a file as the microphone
    bool micFileMix = false;
    vplat::WavWriter micRec;
    PeakMeter peak; // of what is sent

private:
    bool m_ec = false, m_ns = false, m_agc = false;
    int m_policy = 0;
    SpeexEchoState_* m_echo = nullptr;
    SpeexPreprocessState_* m_pre = nullptr;
    Resampler m_down;
    std::vector<int16_t> m_device; // one device period
};

} // namespace qvrtp
