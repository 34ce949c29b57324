// The cost at rest: the terminal (without windows, with the voice engine
// on the fake sound backend, as the program runs it) logs in to the test
// PBX on loopback on the real clock, and then, registered, with no call and
// no PBX traffic, the process's CPU time is measured over 10 s windows. Each
// window reports the process's share of one core and every thread that ran
// (its name and its own CPU time from the scheduler), so the PBX link's
// share and the media engine's can be told apart; --without-voice-engine
// logs in without starting the voice engine at all.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

#include "common/TestEnv.h"
#include "core/Services.h"
#include "core/UIpkts.h"
#include "core/UnitCommonProc.h"
#include "core/UnitEventSession.h"
#include "core/UnitGlobals.h"
#include "core/UnitLogin.h"
#include "media/UnitGipsVoiceEngineLib.h"
#include "pbx/TestPbxSession.h"

namespace {

constexpr int kWindowMs = 10000;
bool gWithVoiceEngine = true;

double ProcessCpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec)
        + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Every thread's name and its time on a CPU in ns (schedstat's first field).
std::map<int, std::pair<std::string, uint64_t>> ThreadTimes()
{
    std::map<int, std::pair<std::string, uint64_t>> out;
    DIR* d = opendir("/proc/self/task");
    if (!d)
        return out;
    while (dirent* e = readdir(d)) {
        const int tid = std::atoi(e->d_name);
        if (tid <= 0)
            continue;
        const std::string base = std::string("/proc/self/task/") + e->d_name;
        std::string name;
        std::ifstream(base + "/comm") >> name;
        uint64_t ns = 0;
        std::ifstream(base + "/schedstat") >> ns;
        out[tid] = {name, ns};
    }
    closedir(d);
    return out;
}

// The phone window as far as the log-in needs it: boxes are only counted.
class SilentPhone : public PhoneWindowServices {
public:
    int ExecuteMessageDlg(const QString&, const QString& text, int, bool, int, int) override
    {
        std::fprintf(stderr, "message box: %s\n", text.toLocal8Bit().constData());
        ++boxes;
        return 0;
    }
    bool ReadLoginPage(LoginRequest& r) override
    {
        r.userId = QStringLiteral("idle");
        r.password = QStringLiteral("idle");
        return true;
    }
    int boxes = 0;
};

struct Terminal {
    testpbx::TestPbx pbx;
    testpbx::SessionPbx session{pbx};
    SilentPhone phone;
    bool registered = false;

    Terminal()
    {
        InitProgramFolders();
        WriteSetting(QStringLiteral("ZAROIPADDRESS"), QString::fromStdString(pbx.Address()));
        WriteSetting(QStringLiteral("SIGNALPORT"), QStringLiteral("0"));
        WriteSetting(QStringLiteral("NETWORKADAPTER"), QStringLiteral("lo"));
        WriteSetting(QStringLiteral("ZAROMACADDRESS"), QStringLiteral("0A0B0C0D0E0F"));
        WriteSetting(QStringLiteral("USESTUN"), QStringLiteral("FALSE"));
        WriteSetting(QStringLiteral("REMOTEMODE"), QStringLiteral("LOCAL"));
        gPhoneWindowServices = &phone;
        InstallEventProcessor();
        if (gWithVoiceEngine)
            InstallVoiceChannelHooks();
        StartLoginDelay();
        QEventLoop loop;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (g_bSetCallID.load() && gRegistered)
                loop.quit();
        });
        poll.start(20);
        QTimer::singleShot(10000, &loop, &QEventLoop::quit);
        loop.exec();
        registered = g_bSetCallID.load() && gRegistered;
        // Let the log-in's one-off work (first sounds, the acknowledgement's
        // follow-ups) end before anything is measured.
        QTimer::singleShot(1000, &loop, &QEventLoop::quit);
        loop.exec();
    }
    ~Terminal()
    {
        ShutdownSession();
        gPhoneWindowServices = nullptr;
    }
};

std::unique_ptr<Terminal> gTerminal;
std::vector<double> gPercent;
std::vector<double> gLinkPercent;

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

void BM_IdleRegistered(benchmark::State& state)
{
    // Made once and ended in main while the application still exists: its
    // session timers are the application's objects.
    if (!gTerminal)
        gTerminal = std::make_unique<Terminal>();
    Terminal& terminal = *gTerminal;
    if (!terminal.registered) {
        state.SkipWithError("the terminal did not register with the test PBX");
        return;
    }
    for (auto _ : state) {
        const auto before = ThreadTimes();
        const int packets = int(terminal.pbx.ReceivedCount());
        const double cpu0 = ProcessCpuSeconds();
        const auto t0 = std::chrono::steady_clock::now();
        QEventLoop loop;
        QTimer::singleShot(kWindowMs, &loop, &QEventLoop::quit);
        loop.exec();
        const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        const double cpu = ProcessCpuSeconds() - cpu0;
        const auto after = ThreadTimes();
        const double percent = cpu / secs * 100.0;
        // The PBX link's threads: the UI thread (the main one), the
        // library's worker, the receive thread and the test PBX.
        double linkPercent = 0;
        std::string lines;
        for (const auto& [tid, nt] : after) {
            const auto b = before.find(tid);
            const uint64_t ns = nt.second - (b != before.end() ? b->second.second : 0);
            const double p = double(ns) / 1e9 / secs * 100.0;
            const bool link = tid == getpid() || nt.first == "sigtrel" || nt.first == "pbx-receive"
                || nt.first == "testpbx";
            if (link)
                linkPercent += p;
            if (ns > 0) {
                char line[128];
                std::snprintf(line, sizeof line, "  thread %d %-16s %.3f %%%s\n", tid, nt.first.c_str(), p,
                              tid == getpid() ? " (UI)" : "");
                lines += line;
            }
        }
        gPercent.push_back(percent);
        gLinkPercent.push_back(linkPercent);
        state.counters["cpu_percent_of_a_core"] = percent;
        state.counters["link_threads_percent"] = linkPercent;
        std::printf(
            "idle %.1f s: process %.3f %% of a core (PBX link threads %.3f %%, others %.3f %%), %d messages "
            "to the PBX meanwhile\n%s",
            secs, percent, linkPercent, percent - linkPercent, int(terminal.pbx.ReceivedCount()) - packets,
            lines.c_str());
    }
}
BENCHMARK(BM_IdleRegistered)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("VOCANTRA_AUDIO", "fake", 1);
    vtest::PrepareProcessFolders();
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]) == "--without-voice-engine")
            gWithVoiceEngine = false;
    benchmark::RunSpecifiedBenchmarks();
    gTerminal.reset();
    if (!gPercent.empty())
        std::printf(
            "idle registered: median %.3f %% of a core (PBX link threads %.3f %%) over %zu windows of %d s\n",
            Median(gPercent), Median(gLinkPercent), gPercent.size(), kWindowMs / 1000);
    benchmark::Shutdown();
    return 0;
}
