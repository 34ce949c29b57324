// The generated tone, ring and key-tone files: found by the settings store
// in a fresh program folder after the shipped resources were copied, and
// each checked for its length, its cadence (on and off parts of 5 ms
// frames) and its frequencies (the strongest peaks of an FFT of its first
// on part), against a table of what each sound is meant to be.
#include "common/TestEnv.h"
#include "core/SettingKeys.h"
#include "core/UnitCommonProc.h"
#include "platform/AppPaths.h"
#include "platform/WavFile.h"

#include <QFileInfo>
#include <gtest/gtest.h>

#include <cmath>
#include <complex>

namespace {

constexpr double kPi = 3.14159265358979323846;

struct Segment {
    bool on;
    int ms;
};

struct Expected {
    const char* file;
    int ms;
    std::vector<Segment> cadence;
    std::vector<double> freqs; // the strongest peaks of the first on part
};

std::vector<Segment> Repeat(std::vector<Segment> part, int times)
{
    std::vector<Segment> all;
    for (int i = 0; i < times; ++i)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

std::vector<Expected> Table()
{
    const std::vector<double> dial{350, 440}, busy{480, 620}, ringback{440, 480}, ringer{1000, 1200};
    std::vector<Expected> t = {
        {"dialtone.wav", 1000, {{true, 1000}}, dial},
        {"dialwarningtone.wav",
         2000,
         {{true, 100}, {false, 100}, {true, 100}, {false, 100}, {true, 100}, {false, 100}, {true, 1400}},
         dial},
        {"busytone.wav", 1000, {{true, 500}, {false, 500}}, busy},
        {"errortone.wav", 500, {{true, 250}, {false, 250}}, busy},
        {"ringbacktone.wav", 6000, {{true, 2000}, {false, 4000}}, ringback},
        {"dndtone.wav", 500, {{true, 250}, {false, 250}}, {400}},
        {"conftone.wav", 500, {{true, 200}, {false, 300}}, {1000}},
        {"confirmtone.wav", 600, Repeat({{true, 100}, {false, 100}}, 3), dial},
        {"warningtone.wav", 1000, {{true, 500}, {false, 500}}, {1400}},
        {"holdtone.wav", 5000, {{true, 200}, {false, 200}, {true, 200}, {false, 4400}}, {440}},
        {"queuetone.wav", 4000, {{true, 500}, {false, 500}, {true, 500}, {false, 2500}}, ringback},
        {"alarmtone.wav", 1000, {{true, 1000}}, {800, 1000}},
        {"ring1.wav", 6000, {{true, 2000}, {false, 4000}}, ringer},
        {"ring2.wav", 6000, {{true, 800}, {false, 400}, {true, 800}, {false, 4000}}, ringer},
        {"ring3.wav",
         6000,
         {{true, 400}, {false, 200}, {true, 400}, {false, 200}, {true, 800}, {false, 4000}},
         ringer},
        {"ring4.wav",
         6000,
         {{true, 300}, {false, 200}, {true, 1000}, {false, 200}, {true, 300}, {false, 4000}},
         ringer},
        {"mutedring1.wav", 4000, {{true, 500}, {false, 3500}}, ringer},
        {"mutedring2.wav", 4000, {{true, 250}, {false, 250}, {true, 250}, {false, 3250}}, ringer},
    };
    const struct {
        const char* file;
        double low, high;
    } keys[] = {{"one.wav", 697, 1209},   {"two.wav", 697, 1336},   {"three.wav", 697, 1477},
                {"four.wav", 770, 1209},  {"five.wav", 770, 1336},  {"six.wav", 770, 1477},
                {"seven.wav", 852, 1209}, {"eight.wav", 852, 1336}, {"nine.wav", 852, 1477},
                {"star.wav", 941, 1209},  {"zero.wav", 941, 1336},  {"pound.wav", 941, 1477}};
    for (auto& k : keys)
        t.push_back({k.file, 100, {{true, 100}}, {k.low, k.high}});
    return t;
}

// On and off parts of 5 ms frames: on while a frame's RMS is above a fifth
// of the loudest frame's.
std::vector<Segment> Cadence(const std::vector<int16_t>& s, int rate)
{
    const size_t frame = size_t(rate) / 200;
    std::vector<double> rms;
    for (size_t i = 0; i + frame <= s.size(); i += frame) {
        double sum = 0;
        for (size_t j = 0; j < frame; ++j)
            sum += double(s[i + j]) * s[i + j];
        rms.push_back(std::sqrt(sum / double(frame)));
    }
    const double top = *std::max_element(rms.begin(), rms.end());
    std::vector<Segment> runs;
    for (double r : rms) {
        const bool on = r > top / 5;
        if (runs.empty() || runs.back().on != on)
            runs.push_back({on, 0});
        runs.back().ms += 5;
    }
    return runs;
}

void Fft(std::vector<std::complex<double>>& a)
{
    const size_t n = a.size();
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(a[i], a[j]);
    }
    for (size_t len = 2; len <= n; len <<= 1) {
        const std::complex<double> w = std::polar(1.0, -2 * kPi / double(len));
        for (size_t i = 0; i < n; i += len) {
            std::complex<double> wk = 1;
            for (size_t k = 0; k < len / 2; ++k) {
                const auto u = a[i + k], v = a[i + k + len / 2] * wk;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
                wk *= w;
            }
        }
    }
}

// The `count` strongest peaks (Hz, lowest first) of samples [from, to), Hann
// windowed; each peak hides its main lobe and a little more.
std::vector<double> Peaks(const std::vector<int16_t>& s, size_t from, size_t to, int rate, size_t count)
{
    const size_t len = to - from;
    size_t n = 16384;
    while (n < len)
        n <<= 1;
    std::vector<std::complex<double>> a(n);
    for (size_t i = 0; i < len; ++i)
        a[i] = double(s[from + i]) * (0.5 - 0.5 * std::cos(2 * kPi * double(i) / double(len - 1)));
    Fft(a);
    std::vector<double> mag(n / 2);
    for (size_t i = 0; i < n / 2; ++i)
        mag[i] = std::abs(a[i]);
    const double hz = double(rate) / double(n);
    const double hide = 2.5 * 2.0 * rate / double(len);
    std::vector<double> peaks;
    for (size_t p = 0; p < count; ++p) {
        const size_t at = size_t(std::max_element(mag.begin(), mag.end()) - mag.begin());
        peaks.push_back(double(at) * hz);
        for (size_t i = 0; i < mag.size(); ++i)
            if (std::abs(double(i) - double(at)) * hz < hide)
                mag[i] = 0;
    }
    std::sort(peaks.begin(), peaks.end());
    return peaks;
}

class GeneratedTones : public ::testing::Test {
protected:
    void SetUp() override
    {
        gAppFolder.clear();
        InitProgramFolders(); // copies the shipped resources, the generated ones among them
        ASSERT_EQ(gAppFolder, folders_.Home());
    }
    void TearDown() override { gAppFolder.clear(); }
    vtest::FreshProgramFolders folders_{"tones"};
};

TEST_F(GeneratedTones, EveryToneKeyNamesAFileThatPlays)
{
    const char* const keys[] = {
#define TONE_KEY(key, file) ipkts::key,
        VOCANTRA_TONE_KEYS(TONE_KEY)
#undef TONE_KEY
    };
    EXPECT_EQ(std::size(keys), 26u);
    for (const char* key : keys) {
        const QString path = ReadSetting(key);
        std::vector<int16_t> pcm;
        vplat::WavInfo info;
        std::string why;
        EXPECT_TRUE(vplat::ReadWavFile(path.toStdString(), pcm, info, &why)) << key << ": " << why;
        EXPECT_GT(info.frames, 0u) << key;
    }
    // The four default ring files that an empty ring setting falls back to.
    for (int i = 1; i <= 4; ++i)
        EXPECT_TRUE(QFileInfo(gAppFolder + "/Sound/ring" + QString::number(i) + ".wav").isFile()) << i;
}

TEST_F(GeneratedTones, LengthsCadencesAndFrequencies)
{
    int16_t ringPeak = 0, mutedPeak = 0;
    for (const Expected& e : Table()) {
        SCOPED_TRACE(e.file);
        std::vector<int16_t> s;
        vplat::WavInfo info;
        ASSERT_TRUE(vplat::ReadWavFile((gAppFolder + "/Sound/" + e.file).toStdString(), s, info));
        EXPECT_EQ(info.channels, 1);
        EXPECT_EQ(info.bitsPerSample, 16);
        EXPECT_EQ(info.DurationMs(), e.ms);
        const int rate = info.sampleRate;

        const std::vector<Segment> runs = Cadence(s, rate);
        ASSERT_EQ(runs.size(), e.cadence.size());
        for (size_t i = 0; i < runs.size(); ++i) {
            EXPECT_EQ(runs[i].on, e.cadence[i].on) << i;
            EXPECT_NEAR(runs[i].ms, e.cadence[i].ms, 10) << i;
        }
        // The first on part without its edges.
        const size_t edge = size_t(rate) / 100;
        const size_t to = size_t(e.cadence[0].ms) * size_t(rate) / 1000;
        const auto peaks = Peaks(s, edge, to - edge, rate, e.freqs.size());
        for (size_t i = 0; i < peaks.size(); ++i)
            EXPECT_NEAR(peaks[i], e.freqs[i], 5) << i;

        // Where the file starts again after its end, nothing clicks.
        int maxStep = 0;
        for (size_t i = 1; i < s.size(); ++i)
            maxStep = std::max(maxStep, std::abs(int(s[i]) - int(s[i - 1])));
        EXPECT_LE(std::abs(int(s.back()) - int(s.front())), maxStep);

        const int16_t peak = *std::max_element(s.begin(), s.end());
        if (std::string(e.file) == "ring1.wav")
            ringPeak = peak;
        if (std::string(e.file) == "mutedring1.wav")
            mutedPeak = peak;
        EXPECT_LT(peak, 32000); // no clipping
    }
    EXPECT_GT(ringPeak, 10 * mutedPeak); // the muted ring is 20 dB down
}

} // namespace
