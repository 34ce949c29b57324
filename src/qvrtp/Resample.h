// Mono 16-bit rate conversion between a device's rate and the engine's
// 8 kHz (speexdsp, quality 3). Equal rates copy.
#pragma once

#include <cstddef>
#include <cstdint>

struct SpeexResamplerState_;

namespace qvrtp {

class Resampler {
public:
    Resampler(int inRate, int outRate);
    ~Resampler();
    Resampler(const Resampler&) = delete;
    Resampler& operator=(const Resampler&) = delete;

    // Converts all n input samples, writing at most cap; returns how many.
    size_t Process(const int16_t* in, size_t n, int16_t* out, size_t cap);
    // Output samples n input samples give at most.
    size_t OutputFor(size_t n) const { return n * size_t(m_out) / size_t(m_in) + 16; }

private:
    int m_in, m_out;
    SpeexResamplerState_* m_state = nullptr;
};

} // namespace qvrtp
