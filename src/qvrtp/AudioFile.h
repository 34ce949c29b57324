// WAV files played into a call: loaded whole at the engine's rate on the
// calling thread, then played 10 ms a tick on the media thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qvrtp {

constexpr int kEngineRate = 8000;
constexpr int kTick = 80; // samples per 10 ms

// A WAV file as 8 kHz mono samples (stereo averaged, other rates converted).
bool LoadAudioFile(const char* file, std::vector<int16_t>& pcm);

struct FilePlayer {
    std::vector<int16_t> pcm;
    size_t pos = 0;
    size_t end = 0;
    bool loop = false;
    float scale = 1.0f;
    bool active = false;
    // Mixes into (mix) or writes (else) kTick samples; false once it ended.
    bool Next(int16_t* out, bool mix);
};

int16_t Clip(float v);

// The loudest sample since it was last taken (the level meters).
class PeakMeter {
public:
    void Add(const int16_t* pcm, int n);
    int Take()
    {
        const int p = m_peak;
        m_peak = 0;
        return p;
    }

private:
    int m_peak = 0;
};

} // namespace qvrtp
