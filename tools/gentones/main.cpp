// vocantra-gentones: writes the program's tone, ring and key-tone files
// (16 kHz, mono, 16-bit PCM) into one folder; the build runs it into the
// build tree's resources/Sound. The sounds are ours: call-progress tones
// on the North American frequency pairs with their usual cadences, four
// distinctive ring patterns of a warbling ringer, two soft "muted" rings,
// and the twelve keys as their DTMF pairs. Every on-part starts and ends
// with a short ramp, so no file clicks where it loops.
//
//   vocantra-gentones <folder>
#include "platform/WavFile.h"

#include <QDir>
#include <QString>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int kRate = 16000;
constexpr double kPi = 3.14159265358979323846;
constexpr int kRampMs = 5;

// One part of a sound: a sum of sines (none: silence), or a ringer's warble
// between two frequencies every warbleMs.
struct Segment {
    int ms = 0;
    std::vector<double> freqs;
    double amplitude = 0.0; // of each frequency, of full scale
    bool ramps = true;      // raised-cosine edges
    int warbleMs = 0;       // > 0: freqs[0] and freqs[1] alternate
};

Segment On(int ms, std::vector<double> freqs, double amplitude = 0.3)
{
    return Segment{ms, std::move(freqs), amplitude, true, 0};
}

Segment Off(int ms)
{
    return Segment{ms, {}, 0.0, false, 0};
}

Segment Ringer(int ms, double amplitude = 0.5)
{
    // 25 and 30 whole cycles a switch: the two tones keep their phase.
    return Segment{ms, {1000.0, 1200.0}, amplitude, true, 25};
}

void Render(const Segment& p, std::vector<int16_t>& out)
{
    const size_t n = size_t(p.ms) * kRate / 1000;
    const size_t ramp = size_t(kRampMs) * kRate / 1000;
    double phase = 0.0; // of the warble, kept continuous across its switches
    for (size_t i = 0; i < n; ++i) {
        double v = 0.0;
        const double t = double(i) / kRate;
        if (p.warbleMs > 0) {
            const size_t half = size_t(p.warbleMs) * kRate / 1000;
            const double f = p.freqs[(i / half) % 2];
            phase += 2.0 * kPi * f / kRate;
            v = p.amplitude * std::sin(phase);
        } else {
            for (double f : p.freqs)
                v += p.amplitude * std::sin(2.0 * kPi * f * t);
        }
        if (p.ramps && !p.freqs.empty()) {
            const size_t edge = std::min(i, n - 1 - i);
            if (edge < ramp)
                v *= 0.5 - 0.5 * std::cos(kPi * double(edge) / double(ramp));
        }
        out.push_back(int16_t(std::lround(std::clamp(v, -1.0, 1.0) * 32767.0)));
    }
}

struct Sound {
    const char* file;
    std::vector<Segment> parts;
};

std::vector<Sound> Sounds()
{
    const std::vector<double> dial{350, 440}, busy{480, 620}, ringback{440, 480};
    std::vector<Sound> s = {
        // Continuous: whole cycles of both frequencies, no ramps, so the loop is seamless.
        {"dialtone.wav", {Segment{1000, dial, 0.3, false, 0}}},
        {"dialwarningtone.wav",
         {On(100, dial), Off(100), On(100, dial), Off(100), On(100, dial), Off(100), On(1400, dial)}},
        {"busytone.wav", {On(500, busy), Off(500)}},
        {"errortone.wav", {On(250, busy), Off(250)}},
        {"ringbacktone.wav", {On(2000, ringback), Off(4000)}},
        {"dndtone.wav", {On(250, {400}, 0.5), Off(250)}},
        {"conftone.wav", {On(200, {1000}, 0.5), Off(300)}},
        {"confirmtone.wav", {On(100, dial), Off(100), On(100, dial), Off(100), On(100, dial), Off(100)}},
        {"warningtone.wav", {On(500, {1400}, 0.5), Off(500)}},
        {"holdtone.wav", {On(200, {440}, 0.5), Off(200), On(200, {440}, 0.5), Off(4400)}},
        {"queuetone.wav", {On(500, ringback), Off(500), On(500, ringback), Off(2500)}},
        {"alarmtone.wav",
         {On(250, {800}, 0.5), On(250, {1000}, 0.5), On(250, {800}, 0.5), On(250, {1000}, 0.5)}},
        // Rings: the distinctive patterns, then the muted rings.
        {"ring1.wav", {Ringer(2000), Off(4000)}},
        {"ring2.wav", {Ringer(800), Off(400), Ringer(800), Off(4000)}},
        {"ring3.wav", {Ringer(400), Off(200), Ringer(400), Off(200), Ringer(800), Off(4000)}},
        {"ring4.wav", {Ringer(300), Off(200), Ringer(1000), Off(200), Ringer(300), Off(4000)}},
        {"mutedring1.wav", {Ringer(500, 0.05), Off(3500)}},
        {"mutedring2.wav", {Ringer(250, 0.05), Off(250), Ringer(250, 0.05), Off(3250)}},
    };
    // The keys: row and column frequencies of DTMF, 100 ms each.
    const struct {
        const char* file;
        double low, high;
    } keys[] = {{"one.wav", 697, 1209},   {"two.wav", 697, 1336},   {"three.wav", 697, 1477},
                {"four.wav", 770, 1209},  {"five.wav", 770, 1336},  {"six.wav", 770, 1477},
                {"seven.wav", 852, 1209}, {"eight.wav", 852, 1336}, {"nine.wav", 852, 1477},
                {"star.wav", 941, 1209},  {"zero.wav", 941, 1336},  {"pound.wav", 941, 1477}};
    for (const auto& k : keys)
        s.push_back({k.file, {On(100, {k.low, k.high}, 0.25)}});
    return s;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: vocantra-gentones <folder>\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    if (!QDir().mkpath(folder)) {
        std::fprintf(stderr, "vocantra-gentones: cannot create %s\n", argv[1]);
        return 1;
    }
    for (const Sound& sound : Sounds()) {
        std::vector<int16_t> pcm;
        for (const Segment& p : sound.parts)
            Render(p, pcm);
        const std::string path = (folder + "/" + sound.file).toStdString();
        vplat::WavWriter w;
        if (!w.Open(path, kRate, 1) || !w.Write(pcm.data(), pcm.size()) || !w.Close()) {
            std::fprintf(stderr, "vocantra-gentones: cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
