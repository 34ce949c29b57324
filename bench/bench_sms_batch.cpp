// One batch of 1,000 stored SMS entries (type 181) that the PBX sends
// after the station asked for its list: from the first datagram sent to
// the PBX receiving the batch's last acknowledgement (type 164), through
// the real protocol library, the receive thread, the event processor and
// the messaging services on the UI thread. The inbox here only counts what
// it is handed (the inbox's own filing into its table is not part of this
// build), so the figure is the terminal's path up to AddReceivedSMS plus
// the acknowledgements. Goal: under one second.
//
// The same batch into a do-nothing event processor runs in turns with the
// real one, so the machine's load falls on both alike.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#include "core/Services.h"
#include "core/UIpkts.h"
#include "core/UIpktsCore.h"
#include "core/UnitEventProc.h"
#include "core/UnitEventSession.h"
#include "core/UnitGlobals.h"
#include "core/UnitRegister.h"
#include "core/UnitRequests.h"
#include "pbx/TestPbxMessages.h"
#include "platform/NetSocket.h"
#include "sigtrel/Sigtrel.h"

namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr uint32_t kStation = 0x105;
constexpr int kBatch = 1000;
// The acknowledgement index is one byte: the last one the station sends.
constexpr int kLastAck = 255;

double Ms(SteadyClock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

double Median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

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
    double batchMs = -1;
    bool complete = false;
};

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
        gSystemType = 7;
        gLastP5System = true;
        gMessagingServices = &m_inbox;
        InstallEventProcessor();
        m_handler = gEventProcessor;
        StartReceiveMode(true);
        while (gRecvQueue.load() == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        m_pbx.SetStation(vplat::kLoopbackIp, dllPktRxGetSigPort());
        // The last acknowledgement's arrival.
        m_pbx.OnRequest(164, [this](const testpbx::Message& m) -> std::vector<QByteArray> {
            if (m.Value(20) == QByteArray(1, char(kLastAck))) {
                std::lock_guard<std::mutex> lk(m_lock);
                m_lastAck = SteadyClock::now();
                m_acked = true;
                m_cv.notify_all();
            }
            return {};
        });
        for (int i = 0; i < kBatch; ++i) {
            using testpbx::El;
            const QByteArray area = El(20, QByteArray(1, char(1 + i % 255))) + El(22, "12250930")
                + El(21, "stored message " + QByteArray::number(i))
                + El(23, testpbx::Bcd("2" + QByteArray::number(100 + i % 50))) + El(24, "Kim");
            m_batch.push_back(testpbx::Build(kStation, testpbx::report::kMessageEntry, area));
        }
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

    Figures Batch(bool real)
    {
        gEventProcessor = real ? m_handler : std::function<void(int)>([this](int) { m_inbox.Handled(); });
        m_inbox.target = kBatch;
        m_inbox.handled = 0;
        m_inbox.filed = 0;
        {
            std::lock_guard<std::mutex> lk(m_lock);
            m_acked = false;
        }
        // The station asks for the batch: the count to acknowledge is set.
        gNewSmsCount = kBatch;
        RequestSmsList();
        QEventLoop loop;
        m_inbox.loop = &loop;
        QTimer limit;
        limit.setSingleShot(true);
        QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
        limit.start(10000);
        const SteadyClock::time_point first = SteadyClock::now();
        std::thread sender([this] { m_pbx.SendAll(m_batch); });
        loop.exec();
        sender.join();
        m_inbox.loop = nullptr;
        Figures f;
        if (m_inbox.handled != kBatch)
            return f;
        if (!real) {
            f.batchMs = Ms(m_inbox.last - first);
            f.complete = true;
            return f;
        }
        std::unique_lock<std::mutex> lk(m_lock);
        if (!m_cv.wait_for(lk, std::chrono::seconds(5), [this] { return m_acked; }))
            return f;
        f.batchMs = Ms(m_lastAck - first);
        f.complete = m_inbox.filed == kBatch;
        return f;
    }

private:
    testpbx::TestPbx m_pbx;
    Inbox m_inbox;
    std::function<void(int)> m_handler;
    std::vector<QByteArray> m_batch;
    std::mutex m_lock;
    std::condition_variable m_cv;
    bool m_acked = false;
    SteadyClock::time_point m_lastAck;
};

struct Summary {
    std::vector<double> realMs, bareMs;
    int incomplete = 0;
} gSummary;

void BM_SmsBatch(benchmark::State& state)
{
    Station station;
    if (!station.Ok()) {
        state.SkipWithError("the test PBX could not bind");
        return;
    }
    for (auto _ : state) {
        const Figures r = station.Batch(true);
        const Figures b = station.Batch(false);
        QCoreApplication::processEvents();
        if (!r.complete || !b.complete) {
            ++gSummary.incomplete;
            continue;
        }
        gSummary.realMs.push_back(r.batchMs);
        gSummary.bareMs.push_back(b.batchMs);
        state.SetIterationTime(r.batchMs / 1000.0);
    }
    state.counters["batch_ms"] = Median(gSummary.realMs);
    state.counters["bare_batch_ms"] = Median(gSummary.bareMs);
    state.counters["incomplete_runs"] = gSummary.incomplete;
}
BENCHMARK(BM_SmsBatch)->Unit(benchmark::kMillisecond)->Iterations(11)->UseManualTime();

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    const Summary& s = gSummary;
    if (!s.realMs.empty())
        std::printf("%d stored SMS in one batch: handed to the inbox and acknowledged in %.1f ms; the same "
                    "batch into a do-nothing event processor %.1f ms (medians of %zu interleaved runs, %d "
                    "incomplete)\n",
                    kBatch, Median(s.realMs), Median(s.bareMs), s.realMs.size(), s.incomplete);
    benchmark::Shutdown();
    return 0;
}
