/*
 * Decodes a WAV file into mono samples at the engine's rate and hands them out tick by tick.
 * Loading touches the caller's vector only once the file has been read. Playback relies on the
 * caller having set the player's samples, range and active flag.
 */
#include "qvrtp/AudioFile.h"

#include "platform/WavFile.h"
#include "qvrtp/Resample.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace qvrtp {

int16_t Clip(float v)
{
    return int16_t(std::clamp(std::lround(v), -32768L, 32767L));
}

void PeakMeter::Add(const int16_t* pcm, int n)
{
    // Widening to int first lets -32768 count as 32768.
    for (int i = 0; i < n; ++i)
        m_peak = std::max(m_peak, std::abs(int(pcm[i])));
}

bool LoadAudioFile(const char* file, std::vector<int16_t>& pcm)
{
    if (!file || !*file)
        return false;
    std::vector<int16_t> raw;
    vplat::WavInfo info;
    if (!vplat::ReadWavFile(file, raw, info))
        return false;
    std::vector<int16_t> mono;
    if (info.channels == 2) {
        mono.resize(raw.size() / 2);
        for (size_t i = 0; i < mono.size(); ++i)
            mono[i] = int16_t((int(raw[2 * i]) + int(raw[2 * i + 1])) / 2);
    } else {
        mono = std::move(raw);
    }
    Resampler r(info.sampleRate, kEngineRate);
    // Sized for the resampler's estimate first, then trimmed to what it really produced.
    pcm.resize(r.OutputFor(mono.size()));
    pcm.resize(r.Process(mono.data(), mono.size(), pcm.data(), pcm.size()));
    return true;
}

bool FilePlayer::Next(int16_t* out, bool mix)
{
    if (!active)
        return false;
    for (int i = 0; i < kTick; ++i) {
        if (pos >= end) {
            // An empty range must not loop, as rewinding would still leave no sample to read.
            if (loop && end > 0) {
                pos = 0;
            } else {
                active = false;
                if (!mix)
                    std::fill(out + i, out + kTick, int16_t(0));
                return false;
            }
        }
        const float v = float(pcm[pos++]) * scale;
        out[i] = mix ? Clip(float(out[i]) + v) : Clip(v);
    }
    return true;
}

} // namespace qvrtp
