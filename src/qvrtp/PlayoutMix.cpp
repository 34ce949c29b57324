/*
 * Sums the channels in float and clips to 16 bits at the end, for the speaker and for each sending
 * channel. In a tick PullChannels comes first, as both mixes read recv. The speaker samples stay
 * in m_speaker, where the next tick's capture stage reads them.
 */
#include "qvrtp/PlayoutMix.h"

#include "qvrtp/DeviceBridge.h"

#include <algorithm>
#include <cstdlib>

namespace qvrtp {

// m_device is sized through m_up, so m_up must stay declared before it.
PlayoutMix::PlayoutMix(int deviceRate) : m_up(kEngineRate, deviceRate), m_device(m_up.OutputFor(kTick))
{ }

void PlayoutMix::PullChannels(ChannelMap& channels, int64_t nowMs)
{
    for (auto& [id, c] : channels)
        c->Pull(nowMs);
}

void PlayoutMix::MixSpeaker(ChannelMap& channels, const int16_t* mic, DeviceBridge& devices)
{
    float mix[kTick] = {};
    for (auto& [id, c] : channels) {
        if (c->playing)
            for (int i = 0; i < kTick; ++i)
                mix[i] += float(c->recv[i]) * c->outScale;
        if (c->file.active) {
            int16_t f[kTick] = {};
            c->file.Next(f, true);
            for (int i = 0; i < kTick; ++i)
                mix[i] += float(f[i]);
        }
    }
    for (int i = 0; i < kTick; ++i)
        m_speaker[i] = Clip(mix[i] * float(waveOutVolume) / 255.0f);
    peak.Add(m_speaker, kTick);
    if (callRec.IsOpen()) {
        int16_t both[kTick];
        // Built from mix, not m_speaker, so the wave-out volume does not change the recording.
        for (int i = 0; i < kTick; ++i)
            both[i] = Clip(float(mic[i]) + mix[i]);
        callRec.Write(both, kTick);
    }
    if (devices.OutputUsable()) {
        const size_t n = m_up.Process(m_speaker, kTick, m_device.data(), m_device.size());
        devices.PutOutput(m_device.data(), n);
    }
}

void PlayoutMix::SendMix(const ChannelMap& channels, const Channel& c, const int16_t* mic, int16_t* out)
{
    for (int i = 0; i < kTick; ++i) {
        // Muting drops only the microphone; the other conference channels are still added.
        float v = c.muted ? 0.0f : float(mic[i]);
        if (c.conference)
            for (auto& [oid, o] : channels)
                if (oid != c.id && o->conference)
                    v += float(o->recv[i]);
        out[i] = Clip(v);
    }
}

} // namespace qvrtp
