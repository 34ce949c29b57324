// What the wave mixer costs while a ring (ring1.wav on channel 1) and a key
// tone (one.wav on channel 0, with the key-tone flag, looped so that both
// sound the whole time) play at once on a fake device, in percent of one
// core, against the same fake device playing one silent 48 kHz stereo
// stream of its own (what the fake backend costs without the mixer).
//   RealClock: the process's CPU (getrusage) over 3 s of wall time on the
//     fake devices' real-time thread; five rounds, interleaved, medians.
//   ManualClock: the CPU of the thread that runs 60 s of the devices' time
//     on a manual clock (the mixing and the fake's recording, without the
//     thread wake-ups); five rounds, interleaved, medians.
#include "platform/AppPaths.h"
#include "platform/Clock.h"
#include "platform/SoundDevice.h"
#include "platform/WaveMixer.h"

#include <benchmark/benchmark.h>

#include <QFileInfo>

#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

using namespace vplat;

namespace {

double ProcessCpuSeconds()
{
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    auto s = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return s(ru.ru_utime) + s(ru.ru_stime);
}

double ThreadCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

std::string SoundFile(const char* name)
{
    for (const QString& folder : ShippedResourceFolders()) {
        const QString path = folder + "/Sound/" + name;
        if (QFileInfo::exists(path))
            return path.toStdString();
    }
    return {};
}

// One of the two set-ups, running while it lives.
class Load {
public:
    explicit Load(bool mixer)
    {
        if (!mixer) {
            m_out = OpenSoundOutput(0, {48000, 2, 10});
            if (m_out)
                m_out->Start(
                    [](int16_t* pcm, size_t frames) { std::fill(pcm, pcm + frames * 2, int16_t(0)); });
            return;
        }
        m_mix = std::make_unique<TWaveMix>();
        m_mix->SetCurrentDevice(0);
        m_mix->Activate(true);
        const auto ring = m_mix->OpenWave(SoundFile("ring1.wav"));
        const auto key = m_mix->OpenWave(SoundFile("one.wav"));
        m_ok = ring && key && m_mix->Play(1, ring, kWaveMixLoopForever, kWaveMixQueue)
            && m_mix->Play(0, key, kWaveMixLoopForever, kWaveMixPlayNow);
    }
    bool Ok() const { return m_mix ? m_ok : m_out != nullptr; }

private:
    std::unique_ptr<SoundOutput> m_out;
    std::unique_ptr<TWaveMix> m_mix;
    bool m_ok = false;
};

void RealClock(benchmark::State& state)
{
    SelectSoundBackend("fake");
    FakeSound::Reset();
    std::vector<double> base, mixed;
    for (auto _ : state) {
        for (int round = 0; round < 5; ++round) {
            for (bool mixer : {false, true}) {
                Load load(mixer);
                if (!load.Ok()) {
                    state.SkipWithError("the set-up did not start (are the sound files generated?)");
                    return;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                FakeSound::ClearPlayed();
                const double c0 = ProcessCpuSeconds();
                const auto t0 = std::chrono::steady_clock::now();
                std::this_thread::sleep_for(std::chrono::seconds(3));
                const double wall
                    = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
                (mixer ? mixed : base).push_back((ProcessCpuSeconds() - c0) / wall * 100);
            }
        }
    }
    FakeSound::Reset();
    state.counters["fake_stream_pct"] = Median(base);
    state.counters["ring_and_key_pct"] = Median(mixed);
    state.counters["mixer_share_pct"] = Median(mixed) - Median(base);
}
BENCHMARK(RealClock)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void ManualClockRun(benchmark::State& state)
{
    SelectSoundBackend("fake");
    std::vector<double> base, mixed;
    for (auto _ : state) {
        for (int round = 0; round < 5; ++round) {
            for (bool mixer : {false, true}) {
                ManualClock clock;
                FakeSound::Reset();
                FakeSound::SetClock(&clock);
                {
                    Load load(mixer);
                    if (!load.Ok()) {
                        FakeSound::Reset();
                        state.SkipWithError("the set-up did not start (are the sound files generated?)");
                        return;
                    }
                    const double c0 = ThreadCpuSeconds();
                    for (int s = 0; s < 60; ++s) {
                        FakeSound::Advance(1000);
                        FakeSound::ClearPlayed(); // keep the fake's recording small
                    }
                    (mixer ? mixed : base).push_back((ThreadCpuSeconds() - c0) / 60 * 100);
                }
                FakeSound::SetClock(nullptr); // before the clock goes
            }
        }
    }
    FakeSound::Reset();
    state.counters["fake_stream_pct"] = Median(base);
    state.counters["ring_and_key_pct"] = Median(mixed);
    state.counters["mixer_share_pct"] = Median(mixed) - Median(base);
}
BENCHMARK(ManualClockRun)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
