// Voice engine figures: CPU of the media thread per call-second (two
// engines in one call on loopback, echo cancellation, noise suppression and
// gain on, fake devices) and the added delay from a click into one engine's
// fake microphone to its arrival at the other's fake speaker.
#include "platform/SoundDevice.h"
#include "qvrtp/VoiceEngine.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

using qvrtp::VoiceEngine;

namespace {

// Two engines calling each other over loopback from construction to destruction. Engine i uses
// fake microphone i and fake speaker i, so sound put into microphone 0 is looked for on speaker 1.
struct Call {
    std::unique_ptr<VoiceEngine> e[2];
    int ch[2] = {};
    explicit Call(int codecIndex, bool processing)
    {
        vplat::SelectSoundBackend("fake");
        vplat::FakeSound::Reset();
        vplat::FakeSound::SetDeviceCounts(2, 2);
        for (int i = 0; i < 2; ++i) {
            e[i] = std::make_unique<VoiceEngine>();
            e[i]->Init();
            e[i]->SetSoundDevices(i, i);
            e[i]->SetECStatus(processing);
            e[i]->SetNRStatus(processing);
            e[i]->SetAGCStatus(processing);
            ch[i] = e[i]->CreateChannel();
            e[i]->SetRecPort(ch[i], 0, nullptr, "127.0.0.1", 0);
        }
        VoiceCodecRecord r;
        VoiceEngine::GetCodec(codecIndex, &r);
        // This needs a second loop: each engine sends to the port the other one reports through
        // LocalRtpPort, so both channels must have their receive ports set before either is wired
        // up.
        for (int i = 0; i < 2; ++i) {
            e[i]->SetSendCodec(ch[i], &r);
            e[i]->SetSendPort(ch[i], e[1 - i]->LocalRtpPort(ch[1 - i]), 0);
            e[i]->SetSendIP(ch[i], "127.0.0.1");
            e[i]->StartListen(ch[i]);
            e[i]->StartPlayout(ch[i]);
            e[i]->StartSend(ch[i]);
        }
    }
    ~Call()
    {
        // Both engines are terminated before the fake is reset; the engine objects themselves are
        // freed after this body, when the members are destroyed.
        for (auto& x : e)
            x->Terminate();
        vplat::FakeSound::Reset();
    }
};

void CpuPerCallSecond(benchmark::State& state)
{
    int codec = int(state.range(0));
    // Two different talkers, so that neither echo canceller sees its own far end.
    std::vector<int16_t> speech[2];
    // One second per talker at 8000 Hz: 300 Hz for k = 0 and 470 Hz for k = 1. The slow envelope
    // stays between 0 and 1, so samples keep within ±6000 and fit int16_t.
    for (int k = 0; k < 2; ++k) {
        speech[k].resize(8000);
        for (size_t i = 0; i < speech[k].size(); ++i)
            speech[k][i] = int16_t(6000 * std::sin(2 * M_PI * (300 + 170 * k) * double(i) / 8000)
                                   * (0.5 + 0.5 * std::sin(double(i) / (900 + 300 * k))));
    }
    double perEngine = 0;
    for (auto _ : state) {
        Call call(codec, true);
        vplat::FakeSound::SetMicrophone(0, speech[0], 8000, 1, true);
        vplat::FakeSound::SetMicrophone(1, speech[1], 8000, 1, true);
        // Lets the call settle, so that the CPU spent on setting it up falls before c0 and is not
        // counted.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        double c0 = call.e[0]->MediaThreadCpuSeconds() + call.e[1]->MediaThreadCpuSeconds();
        auto t0 = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(5));
        // The CPU is divided by the time measured, since sleep_for may last longer than the 5 s
        // asked for.
        double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        double c1 = call.e[0]->MediaThreadCpuSeconds() + call.e[1]->MediaThreadCpuSeconds();
        // Mean of the two engines: 0.1 s of CPU for both over 5 s gives 0.01, reported as 1
        // percent of a core.
        perEngine = (c1 - c0) / 2 / secs;
    }
    state.counters["cpu_percent_of_core_per_call"] = perEngine * 100;
}
// The argument is the index handed to GetCodec. One iteration is enough, as it already samples 5 s
// of call.
BENCHMARK(CpuPerCallSecond)->Arg(5)->ArgName("G711")->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(CpuPerCallSecond)->Arg(8)->ArgName("G729")->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void ClickDelay(benchmark::State& state)
{
    std::vector<double> delays;
    for (auto _ : state) {
        Call call(5, false);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        for (int k = 0; k < 5; ++k) {
            // A click 200 ms into a silent microphone source.
            std::vector<int16_t> src(8000 * 1, 0);
            // Sixteen samples of alternating sign make a 2 ms burst; index 1600 is 200 ms at 8000
            // Hz.
            for (int i = 0; i < 16; ++i)
                src[1600 + size_t(i)] = int16_t(i % 2 ? -20000 : 20000);
            // Emptied right before t0 is taken, so that index 0 of the played samples can be
            // counted from t0.
            vplat::FakeSound::ClearPlayed();
            uint64_t t0 = vplat::FakeSound::NowMs();
            vplat::FakeSound::SetMicrophone(0, src, 8000, 1, false);
            uint64_t t1 = vplat::FakeSound::NowMs();
            std::this_thread::sleep_for(std::chrono::milliseconds(600));
            auto played = vplat::FakeSound::Played(1);
            int rate = vplat::FakeSound::PlayedFormat(1).sampleRate;
            for (size_t i = 0; i < played.size(); ++i) {
                if (std::abs(int(played[i])) > 3000) {
                    // With t0 equal to t1 and a rate of 8000, a hit at index 2000 arrives at 250
                    // ms; less the 200 ms of leading silence, the delay is 50 ms.
                    double arrive = double(t0) + double(i) * 1000.0 / rate;
                    delays.push_back(arrive - double(t1 + 200));
                    break;
                }
            }
        }
    }
    double sum = 0;
    for (double d : delays)
        sum += d;
    // -1 means no click arrived; the test also keeps min_element and max_element from being
    // dereferenced on an empty list.
    state.counters["delay_ms"] = delays.empty() ? -1 : sum / double(delays.size());
    state.counters["delay_min_ms"] = delays.empty() ? -1 : *std::min_element(delays.begin(), delays.end());
    state.counters["delay_max_ms"] = delays.empty() ? -1 : *std::max_element(delays.begin(), delays.end());
    state.counters["clicks_found"] = double(delays.size());
}
BENCHMARK(ClickDelay)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
