// Helpers of the voice engine tests: engines stepped on one manual clock,
// signals, correlation, free ports and running ffmpeg.
#pragma once

#include "platform/Clock.h"
#include "qvrtp/VoiceEngine.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vtvoice {

// Engines without a media thread and the fake sound devices on one manual
// clock: Run() steps simulated time 10 ms at a time (the clock, the
// devices' periods, then every engine's tick, then OnStep) over the real
// loopback sockets, as fast as the machine goes.
class Stepper {
public:
    Stepper();  // the fake devices take the clock
    ~Stepper(); // and give it back
    Stepper(const Stepper&) = delete;
    Stepper& operator=(const Stepper&) = delete;

    vplat::ManualClock& Clock() { return m_clock; }
    // Options of an engine on this clock (without devices when asked).
    qvrtp::VoiceEngine::Options EngineOptions(bool devices = true);
    // Engines ticked by Run(), in the order added.
    void Add(qvrtp::VoiceEngine& engine) { m_engines.push_back(&engine); }
    void Run(int ms);
    // Steps until pred holds or maxMs of simulated time have passed.
    bool RunUntil(const std::function<bool()>& pred, int maxMs = 5000);
    // Runs after the engines' ticks in each step (a test's own peer).
    std::function<void()> OnStep;

private:
    vplat::ManualClock m_clock;
    std::vector<qvrtp::VoiceEngine*> m_engines;
};

// A speech-like test signal: a few tones under a slow, uneven envelope.
std::vector<int16_t> TestSignal(int rate, int ms, unsigned seed = 1);
// Best normalised correlation of `got` against `ref` (both at the same
// rate) over every lag; ref is taken circularly when `circular`.
double BestCorrelation(const std::vector<int16_t>& ref, const std::vector<int16_t>& got, bool circular,
                       long* lagOut = nullptr);
// Median over windows of `window` samples of `got`, each at its own best
// lag in the circular `ref`: the codec path's quality, whatever the device
// clocks did between the windows.
double MedianWindowCorrelation(const std::vector<int16_t>& ref, const std::vector<int16_t>& got,
                               size_t window);
// The best correlation of each window of `got` against `ref`.
std::vector<double> WindowCorrelations(const std::vector<int16_t>& ref, const std::vector<int16_t>& got,
                                       size_t window, bool circular);
// An even UDP port on 127.0.0.1 whose odd neighbour was free too.
int FreePortPair();
bool WriteWav(const std::string& path, const std::vector<int16_t>& pcm, int rate);
std::vector<int16_t> ReadWav(const std::string& path, int* rate = nullptr);
// Runs a program; returns its exit code, -1 when it had to be killed.
struct Proc {
    int pid = -1;
};
Proc Spawn(const std::vector<std::string>& argv, const std::string& logFile);
int WaitProc(Proc& p, int timeoutMs);
void KillProc(Proc& p);
bool HaveFfmpeg();
std::string Base64(const unsigned char* data, size_t n);

} // namespace vtvoice
