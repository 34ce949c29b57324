/*
 * Drives voice engines on simulated time and supplies signals, measurements, WAV files, ports and
 * child processes to tests. The stepper's clock feeds both the fake sound devices and the engines
 * built from its options, so one loop moves them together. Added engines are held as plain
 * pointers and must outlive the stepping. The correlation functions build on each other, from one
 * lag, to the best lag, to the best per window, to the median. Child processes go from spawning to
 * waiting or killing, with the pid in the handle telling whether there is still one to reap.
 */
#include "VoiceTestUtil.h"

#include "platform/NetSocket.h"
#include "platform/SoundDevice.h"
#include "platform/WavFile.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <random>
#include <thread>

namespace vtvoice {

Stepper::Stepper()
{
    vplat::FakeSound::SetClock(&m_clock);
}

Stepper::~Stepper()
{
    // The devices hold a pointer to m_clock, which dies with this object.
    vplat::FakeSound::SetClock(nullptr);
}

qvrtp::VoiceEngine::Options Stepper::EngineOptions(bool devices)
{
    qvrtp::VoiceEngine::Options o;
    o.mediaThread = false;
    o.openDevices = devices;
    o.clock = &m_clock;
    return o;
}

void Stepper::Run(int ms)
{
    // Time moves in whole steps, so Run(25) advances 30 ms. The clock goes first so that devices
    // and engines see the same new time.
    for (int t = 0; t < ms; t += 10) {
        m_clock.AdvanceMs(10);
        vplat::FakeSound::RunDue();
        for (auto* e : m_engines)
            e->Tick();
        if (OnStep)
            OnStep();
    }
}

bool Stepper::RunUntil(const std::function<bool()>& pred, int maxMs)
{
    // With maxMs = 20, pred is checked at 0, 10, 20 and finally 30 ms.
    for (int t = 0; t <= maxMs; t += 10) {
        if (pred())
            return true;
        Run(10);
    }
    return pred();
}

std::vector<int16_t> TestSignal(int rate, int ms, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    size_t n = size_t(rate) * size_t(ms) / 1000;
    std::vector<int16_t> v(n);
    double f[4] = {220 + 200 * u(rng), 530 + 300 * u(rng), 1100 + 400 * u(rng), 2100 + 600 * u(rng)};
    double ph[4] = {};
    double env = 0.5, envTarget = 0.5;
    for (size_t i = 0; i < n; ++i) {
        // A new loudness target every 40 ms, 320 samples at 8000 Hz. The rate must be at least 25,
        // or the divisor becomes zero.
        if (i % size_t(rate / 25) == 0)
            envTarget = 0.15 + 0.85 * u(rng);
        env += (envTarget - env) * 0.002;
        double s = 0;
        for (int k = 0; k < 4; ++k) {
            ph[k] += 2 * M_PI * f[k] / rate;
            s += std::sin(ph[k]) / (k + 1);
        }
        // The four tones sum to at most 1 + 1/2 + 1/3 + 1/4, about 2.08, and env stays below 1, so
        // the peak is under 18751 and fits 16 bits.
        v[i] = int16_t(std::lround(s * env * 9000.0));
    }
    return v;
}

static double Corr(const std::vector<int16_t>& ref, const std::vector<int16_t>& got, long lag, bool circular,
                   size_t step)
{
    // got[i] compares with ref[i + lag]
    double sxy = 0, sxx = 0, syy = 0;
    size_t n = got.size();
    for (size_t i = 0; i < n; i += step) {
        long j = long(i) + lag;
        if (circular)
            j = ((j % long(ref.size())) + long(ref.size())) % long(ref.size());
        else if (j < 0 || j >= long(ref.size()))
            continue;
        double x = ref[size_t(j)], y = got[i];
        sxy += x * y;
        sxx += x * x;
        syy += y * y;
    }
    // Silence on either side scores 0 instead of dividing by zero.
    return (sxx > 0 && syy > 0) ? sxy / std::sqrt(sxx * syy) : 0.0;
}

double BestCorrelation(const std::vector<int16_t>& ref, const std::vector<int16_t>& got, bool circular,
                       long* lagOut)
{
    if (ref.empty() || got.empty())
        return 0;
    long lo = circular ? 0 : -long(got.size());
    long hi = long(ref.size());
    // Coarse search on every other lag and a sample subset, then a fine one around the best.
    long best = 0;
    double bestC = -2;
    size_t stride = got.size() > 4000 ? 8 : 2;
    for (long lag = lo; lag < hi; lag += 2) {
        double c = Corr(ref, got, lag, circular, stride);
        if (c > bestC) {
            bestC = c;
            best = lag;
        }
    }
    long center = best;
    // The coarse score came from a subset of samples and can't be compared with full ones, so the
    // maximum starts afresh.
    bestC = -2;
    for (long lag = center - 8; lag <= center + 8; ++lag) {
        double c = Corr(ref, got, lag, circular, 1);
        if (c > bestC) {
            bestC = c;
            best = lag;
        }
    }
    // Circular lags may lie up to 8 outside ref, such as -3, since the fine search runs past both
    // ends. Empty input returns earlier and leaves lagOut untouched.
    if (lagOut)
        *lagOut = best;
    return bestC;
}

std::vector<double> WindowCorrelations(const std::vector<int16_t>& ref, const std::vector<int16_t>& got,
                                       size_t window, bool circular)
{
    std::vector<double> c;
    // A trailing partial window is ignored: 2500 samples in windows of 1000 give two results. The
    // window must not be zero, or i would never advance.
    for (size_t i = 0; i + window <= got.size(); i += window) {
        std::vector<int16_t> w(got.begin() + long(i), got.begin() + long(i + window));
        c.push_back(BestCorrelation(ref, w, circular));
    }
    return c;
}

double MedianWindowCorrelation(const std::vector<int16_t>& ref, const std::vector<int16_t>& got,
                               size_t window)
{
    std::vector<double> c = WindowCorrelations(ref, got, window, true);
    if (c.empty())
        return 0;
    std::sort(c.begin(), c.end());
    // For an even count this is the upper of the two middle values.
    return c[c.size() / 2];
}

int FreePortPair()
{
    std::mt19937 rng(std::random_device{}());
    for (int attempt = 0; attempt < 200; ++attempt) {
        // Even ports from 20000 to 59998, which leaves room for the odd neighbour.
        const int port = 20000 + int(rng() % 20000) * 2;
        vplat::UdpSocket a, b;
        if (a.Open({vplat::kLoopbackIp, uint16_t(port)}) && b.Open({vplat::kLoopbackIp, uint16_t(port + 1)}))
            return port;
    }
    return -1;
}

bool WriteWav(const std::string& path, const std::vector<int16_t>& pcm, int rate)
{
    vplat::WavWriter w;
    return w.Open(path, rate, 1) && w.Write(pcm.data(), pcm.size()) && w.Close();
}

std::vector<int16_t> ReadWav(const std::string& path, int* rate)
{
    std::vector<int16_t> pcm;
    vplat::WavInfo info;
    if (!vplat::ReadWavFile(path, pcm, info))
        return {};
    if (rate)
        *rate = info.sampleRate;
    return pcm;
}

Proc Spawn(const std::vector<std::string>& argv, const std::string& logFile)
{
    Proc p;
    pid_t pid = fork();
    if (pid == 0) {
        int fd = open(logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd >= 0) {
            dup2(fd, 1);
            dup2(fd, 2);
        }
        int nul = open("/dev/null", O_RDONLY);
        if (nul >= 0)
            dup2(nul, 0);
        std::vector<char*> args;
        for (auto& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        // Reached only when execvp fails; WaitProc then returns 127. _exit skips the exit handlers
        // and stdio buffers copied from the parent.
        _exit(127);
    }
    p.pid = pid;
    return p;
}

int WaitProc(Proc& p, int timeoutMs)
{
    if (p.pid <= 0)
        return -1;
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < until) {
        int st = 0;
        pid_t r = waitpid(p.pid, &st, WNOHANG);
        if (r == p.pid) {
            // Once reaped, the pid may be reused by the system, so it is forgotten and a later
            // KillProc does nothing.
            p.pid = -1;
            return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    KillProc(p);
    return -1;
}

void KillProc(Proc& p)
{
    if (p.pid <= 0)
        return;
    kill(p.pid, SIGKILL);
    int st = 0;
    // Collects the killed child so that no zombie stays behind.
    waitpid(p.pid, &st, 0);
    p.pid = -1;
}

bool HaveFfmpeg()
{
    return system("ffmpeg -hide_banner -version >/dev/null 2>&1") == 0;
}

std::string Base64(const unsigned char* d, size_t n)
{
    static const char* t = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string s;
    for (size_t i = 0; i < n; i += 3) {
        // Missing bytes count as zero and their characters become padding: the single byte 0x4D
        // gives "TQ==".
        uint32_t v
            = uint32_t(d[i]) << 16 | (i + 1 < n ? uint32_t(d[i + 1]) << 8 : 0) | (i + 2 < n ? d[i + 2] : 0);
        s += t[(v >> 18) & 63];
        s += t[(v >> 12) & 63];
        s += i + 1 < n ? t[(v >> 6) & 63] : '=';
        s += i + 2 < n ? t[v & 63] : '=';
    }
    return s;
}

} // namespace vtvoice
