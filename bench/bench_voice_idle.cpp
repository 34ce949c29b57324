// What the voice engine costs at rest: the process's CPU (getrusage) and
// the media thread's over 10 s with the engine started as the log-in starts
// it (two channels listening, echo, noise and gain control on, fake
// devices chosen) and no call, against 10 s with one call running on its
// first channel; three rounds, interleaved, medians reported.
#include "platform/SoundDevice.h"
#include "qvrtp/VoiceEngine.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

using qvrtp::VoiceEngine;

namespace {

double ProcessCpuSeconds()
{
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    auto s = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return s(ru.ru_utime) + s(ru.ru_stime);
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

struct Percent {
    double process = 0, mediaThread = 0;
};

// CPU over `seconds` of wall time, in percent of one core.
Percent Measure(VoiceEngine& e, int seconds)
{
    const double p0 = ProcessCpuSeconds(), m0 = e.MediaThreadCpuSeconds();
    const auto t0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    return {(ProcessCpuSeconds() - p0) / wall * 100, (e.MediaThreadCpuSeconds() - m0) / wall * 100};
}

void IdleVersusCall(benchmark::State& state)
{
    vplat::SelectSoundBackend("fake");
    vplat::FakeSound::Reset();
    vplat::FakeSound::SetDeviceCounts(2, 2);
    std::vector<int16_t> speech(8000);
    for (size_t i = 0; i < speech.size(); ++i)
        speech[i] = int16_t(6000 * std::sin(2 * M_PI * 300 * double(i) / 8000));
    vplat::FakeSound::SetMicrophone(0, speech, 8000, 1, true);
    vplat::FakeSound::SetMicrophone(1, speech, 8000, 1, true);
    std::vector<double> idle, idleThread, call, callThread;
    for (auto _ : state) {
        // The terminal's engine as the log-in leaves it, and a peer.
        VoiceEngine term, peer;
        term.Init();
        term.SetSoundDevices(0, 0);
        for (int ch = 0; ch < 2; ++ch) {
            term.CreateChannel();
            term.SetRecPort(ch, 0, nullptr, "127.0.0.1", 0);
            term.StartListen(ch);
        }
        term.SetNRStatus(1);
        term.SetECStatus(1);
        term.SetAGCStatus(1);
        peer.Init();
        peer.SetSoundDevices(1, 1);
        peer.CreateChannel();
        peer.SetRecPort(0, 0, nullptr, "127.0.0.1", 0);
        VoiceCodecRecord r;
        VoiceEngine::GetCodec(5, &r);
        for (VoiceEngine* e : {&term, &peer}) {
            e->SetSendCodec(0, &r);
            e->SetSendIP(0, "127.0.0.1");
        }
        term.SetSendPort(0, peer.LocalRtpPort(0), 0);
        peer.SetSendPort(0, term.LocalRtpPort(0), 0);
        peer.StartListen(0);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        for (int round = 0; round < 3; ++round) {
            Percent p = Measure(term, 10);
            idle.push_back(p.process);
            idleThread.push_back(p.mediaThread);
            for (VoiceEngine* e : {&term, &peer}) {
                e->StartPlayout(0);
                e->StartSend(0);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            p = Measure(term, 10);
            call.push_back(p.process);
            callThread.push_back(p.mediaThread);
            for (VoiceEngine* e : {&term, &peer}) {
                e->StopSend(0);
                e->StopPlayout(0);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }
        term.Terminate();
        peer.Terminate();
    }
    vplat::FakeSound::Reset();
    state.counters["idle_process_pct"] = Median(idle);
    state.counters["idle_media_thread_pct"] = Median(idleThread);
    state.counters["call_process_pct"] = Median(call);
    state.counters["call_media_thread_pct"] = Median(callThread);
}
BENCHMARK(IdleVersusCall)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
