/*
 * Wraps one speexdsp mono resampler, or a plain copy when both rates are equal.
 */
#include "qvrtp/Resample.h"

#include <speex/speex_resampler.h>

#include <algorithm>
#include <cstring>

namespace qvrtp {

Resampler::Resampler(int inRate, int outRate) : m_in(inRate), m_out(outRate)
{
    int err = 0;
    // With equal rates m_state stays null, which Process takes as the sign to copy.
    if (inRate != outRate)
        m_state = speex_resampler_init(1, spx_uint32_t(inRate), spx_uint32_t(outRate), 3, &err);
}

Resampler::~Resampler()
{
    if (m_state)
        speex_resampler_destroy(m_state);
}

size_t Resampler::Process(const int16_t* in, size_t n, int16_t* out, size_t cap)
{
    if (!m_state) {
        const size_t k = std::min(n, cap);
        std::memcpy(out, in, k * sizeof(int16_t));
        return k;
    }
    spx_uint32_t inLen = spx_uint32_t(n), outLen = spx_uint32_t(cap);
    // Both lengths go in as limits and come back as the samples consumed and written.
    speex_resampler_process_int(m_state, 0, in, &inLen, out, &outLen);
    return outLen;
}

} // namespace qvrtp
