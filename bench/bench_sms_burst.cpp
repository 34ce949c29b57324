// A burst of 1,000 SMS reports from the test PBX, as a PBX sends a
// station's stored messages at once: from the first datagram sent to the
// last SMS filed in the inbox (the messaging services' recording window),
// through the real protocol library, the receive thread, the slot hand-off
// and the event processor on the UI thread. Goal: under 200 ms, the UI
// thread never held more than 20 ms at a time.
//
// The UI thread's longest stretch is the longest gap between two turns of
// a zero-interval timer on it, so whatever held the loop (handlers, the
// hand-off's inline batches) counts. The same burst into a do-nothing
// event processor runs in turns with the real one, so the machine's load
// falls on both alike; the difference is what handling the SMS costs.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "BenchMedian.h"
#include "core/Services.h"
#include "core/UIpkts.h"
#include "core/UIpktsCore.h"
#include "core/UnitEventProc.h"
#include "core/UnitEventSession.h"
#include "core/UnitGlobals.h"
#include "core/UnitRegister.h"
#include "pbx/TestPbxMessages.h"
#include "platform/NetSocket.h"
#include "sigtrel/Sigtrel.h"

namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr uint32_t kStation = 0x105;
constexpr int kBurst = 1000;

double Ms(SteadyClock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

using bench::Median;

// The inbox: counts what is filed and notes when the burst's last one was.
class Inbox : public MessagingServices {
public:
    bool AddReceivedSMS(const QString&, const QString&, const QString&, const QString& text) override
    {
        filed += text.isEmpty() ? 0 : 1;
        Handled();
        return true;
    }
    void Handled()
    {
        if (++handled == target) {
            last = SteadyClock::now();
            if (loop)
                loop->quit();
        }
    }
    int target = 0;
    int handled = 0;
    int filed = 0;
    SteadyClock::time_point last;
    QEventLoop* loop = nullptr;
};

struct Figures {
    double burstMs = 0;
    double longestTurnMs = 0;
    int handled = 0;
};

// The station: the protocol library on loopback, the receive thread and
// the terminal's event processor; the test PBX on an address of its own.
class Station {
public:
    Station()
    {
        sigtrel::Config cfg;
        cfg.sigPort = 0;
        sigtrel::Configure(cfg);
        dllForceNetAdapterName("lo");
        dllKTSProtInitializeEx(3);
        sigtrel::SetPbxAddress(m_pbx.AddressHost());
        gZaroIpText = QString::fromStdString(m_pbx.Address());
        gZaroIp = m_pbx.AddressHost();
        gStationId = kStation;
        gRegistered = true;
        gSystemType = 4;
        gLastP5System = true;
        gMessagingServices = &m_inbox;
        InstallEventProcessor();
        m_handler = gEventProcessor;
        StartReceiveMode(true);
        while (gRecvQueue.load() == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        m_pbx.SetStation(vplat::kLoopbackIp, dllPktRxGetSigPort());
        m_burst.reserve(kBurst);
        for (int i = 0; i < kBurst; ++i)
            m_burst.push_back(testpbx::StationSms(kStation, "12250930", "message " + QByteArray::number(i),
                                                  "2" + QByteArray::number(100 + i % 50), "Kim"));
    }
    ~Station()
    {
        StopReceiveMode();
        gEventProcessor = nullptr;
        gMessagingServices = nullptr;
        gStationId = kNoStationId;
        gRegistered = false;
        dllKTSProtTerminate();
    }
    bool Ok() const { return m_pbx.Ok(); }

    // One burst; real: the terminal's event processor, else one that only
    // counts the message.
    Figures Burst(bool real)
    {
        gEventProcessor = real ? m_handler : std::function<void(int)>([this](int) { m_inbox.Handled(); });
        m_inbox.target = kBurst;
        m_inbox.handled = 0;
        m_inbox.filed = 0;
        QEventLoop loop;
        m_inbox.loop = &loop;

        SteadyClock::time_point lastTurn = SteadyClock::now();
        SteadyClock::duration longest{};
        QTimer heartbeat;
        heartbeat.setInterval(0);
        QObject::connect(&heartbeat, &QTimer::timeout, [&] {
            const auto now = SteadyClock::now();
            longest = std::max(longest, now - lastTurn);
            lastTurn = now;
        });
        QTimer limit;
        limit.setSingleShot(true);
        QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
        limit.start(5000);

        const SteadyClock::time_point first = SteadyClock::now();
        lastTurn = first;
        heartbeat.start();
        std::thread sender([this] { m_pbx.SendAll(m_burst); });
        loop.exec();
        sender.join();
        heartbeat.stop();
        m_inbox.loop = nullptr;
        // The last stretch ends with the burst.
        longest = std::max(longest, m_inbox.last - lastTurn);
        Figures f;
        f.handled = m_inbox.handled;
        f.burstMs = f.handled == kBurst ? Ms(m_inbox.last - first) : -1;
        f.longestTurnMs = Ms(longest);
        if (real && m_inbox.filed != f.handled)
            f.handled = -m_inbox.filed; // filed fewer than handled: reported as a failure
        // What a lost datagram left behind does not spill into the next run.
        QCoreApplication::processEvents();
        return f;
    }

private:
    testpbx::TestPbx m_pbx;
    Inbox m_inbox;
    std::function<void(int)> m_handler;
    std::vector<QByteArray> m_burst;
};

struct Summary {
    std::vector<double> realMs, realTurnMs, bareMs, bareTurnMs;
    int incomplete = 0;
    double worstTurnMs = 0;
} gSummary;

void BM_SmsBurst(benchmark::State& state)
{
    Station station;
    if (!station.Ok()) {
        state.SkipWithError("the test PBX could not bind");
        return;
    }
    for (auto _ : state) {
        const Figures r = station.Burst(true);
        const Figures b = station.Burst(false);
        if (r.handled != kBurst || b.handled != kBurst) {
            ++gSummary.incomplete;
            continue;
        }
        gSummary.realMs.push_back(r.burstMs);
        gSummary.realTurnMs.push_back(r.longestTurnMs);
        gSummary.bareMs.push_back(b.burstMs);
        gSummary.bareTurnMs.push_back(b.longestTurnMs);
        gSummary.worstTurnMs = std::max(gSummary.worstTurnMs, r.longestTurnMs);
        state.SetIterationTime(r.burstMs / 1000.0);
    }
    state.counters["burst_ms"] = Median(gSummary.realMs);
    state.counters["longest_ui_turn_ms"] = Median(gSummary.realTurnMs);
    state.counters["bare_burst_ms"] = Median(gSummary.bareMs);
    state.counters["bare_longest_ui_turn_ms"] = Median(gSummary.bareTurnMs);
    state.counters["incomplete_runs"] = gSummary.incomplete;
}
BENCHMARK(BM_SmsBurst)->Unit(benchmark::kMillisecond)->Iterations(11)->UseManualTime();

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    const Summary& s = gSummary;
    if (!s.realMs.empty())
        std::printf("%d SMS reports in one burst: filed in %.1f ms, longest UI-thread turn %.2f ms (worst "
                    "%.2f ms); the same burst into a do-nothing event processor %.1f ms, longest turn %.2f "
                    "ms (medians of %zu interleaved runs, %d incomplete)\n",
                    kBurst, Median(s.realMs), Median(s.realTurnMs), s.worstTurnMs, Median(s.bareMs),
                    Median(s.bareTurnMs), s.realMs.size(), s.incomplete);
    benchmark::Shutdown();
    return 0;
}
