// The playout side of the engine, one 10 ms tick at a time: each channel's
// jitter buffer, the speaker mix (the channels that play, at their scale,
// and files played into a channel), the wave-out volume, the output meter,
// the call recording (microphone and speaker together), the speaker's
// samples to the device (resampled) and kept as the echo canceller's far
// end, and the conference mix each sending channel sends. Media thread,
// under the engine's lock.
#pragma once

#include "platform/WavFile.h"
#include "qvrtp/AudioFile.h"
#include "qvrtp/Channel.h"
#include "qvrtp/Resample.h"

#include <cstdint>
#include <vector>

namespace qvrtp {

class DeviceBridge;

class PlayoutMix {
public:
    explicit PlayoutMix(int deviceRate);

    // 10 ms out of every channel's jitter buffer.
    static void PullChannels(ChannelMap& channels, int64_t nowMs);
    // The speaker: mixed, recorded with the microphone, to the device.
    void MixSpeaker(ChannelMap& channels, const int16_t* mic, DeviceBridge& devices);
    // What channel c sends: the microphone (unless muted) and, in a
    // conference, what the other conference channels received.
    static void SendMix(const ChannelMap& channels, const Channel& c, const int16_t* mic, int16_t* out);

    const int16_t* SpeakerRef() const { return m_speaker; }
    int waveOutVolume = 255; // 0..255, 255 unity
    vplat::WavWriter callRec;
    PeakMeter peak; // of the speaker

private:
    Resampler m_up;
    std::vector<int16_t> m_device; // one tick at the device rate
    int16_t m_speaker[kTick] = {};
};

} // namespace qvrtp
