// Tones for voice tests: a sine to play as a microphone, and how strongly
// one frequency stands in a stretch of samples (Goertzel), so a test can
// tell which tone a speaker or a recording carries.
#pragma once
#include <cmath>
#include <cstdint>
#include <vector>

namespace vtest {

inline std::vector<int16_t> SineTone(double hz, int samples, int rate = 8000, double amplitude = 8000)
{
    std::vector<int16_t> v(static_cast<size_t>(samples));
    for (int i = 0; i < samples; ++i)
        v[size_t(i)] = int16_t(amplitude * std::sin(2 * M_PI * hz * i / rate));
    return v;
}

// The RMS of the frequency's component in the samples (a sine of
// amplitude A gives about A / sqrt 2).
inline double ToneStrength(const std::vector<int16_t>& pcm, double hz, int rate)
{
    if (pcm.empty() || rate <= 0)
        return 0;
    const double w = 2 * M_PI * hz / rate;
    const double c = 2 * std::cos(w);
    double s1 = 0, s2 = 0;
    for (int16_t x : pcm) {
        const double s = x + c * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    const double power = s1 * s1 + s2 * s2 - c * s1 * s2;
    return std::sqrt(2 * std::max(0.0, power)) / double(pcm.size());
}

// The last `ms` of the samples (all of them when there are fewer).
inline std::vector<int16_t> LastMs(const std::vector<int16_t>& pcm, int ms, int rate)
{
    const size_t n = size_t(ms) * size_t(rate) / 1000;
    return n >= pcm.size() ? pcm : std::vector<int16_t>(pcm.end() - long(n), pcm.end());
}

} // namespace vtest
