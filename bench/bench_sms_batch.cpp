// One batch of 1,000 stored SMS entries (type 181) that the PBX sends
// after the station asked for its list: from the first datagram sent to
// the PBX receiving the batch's last acknowledgement (type 164), through
// the real protocol library, the receive thread, the event processor and
// the messaging services on the UI thread into the program's inbox, which
// files every entry as one committed row of "MsgSMS.cds" in a fresh
// program folder (the rows add up over the runs, as in a real inbox).
// Goal: under one second.
//
// In turns with it, so the machine's load falls on all alike: the same
// batch into an inbox that only counts what it is handed (the terminal's
// path up to AddReceivedSMS plus the acknowledgements), and into a
// do-nothing event processor.
#include <benchmark/benchmark.h>

#include <QApplication>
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

#include "BenchMedian.h"
#include "common/TestEnv.h"
#include "core/Services.h"
#include "core/UIpkts.h"
#include "core/UIpktsCore.h"
#include "core/UnitCommonProc.h"
#include "core/UnitEventProc.h"
#include "core/UnitEventSession.h"
#include "core/UnitGlobals.h"
#include "core/UnitRegister.h"
#include "core/UnitRequests.h"
#include "messaging/UnitMessageList.h"
#include "messaging/UnitMessagingServices.h"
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

using bench::Median;

// The program's messaging services, with the filing counted: in filing
// mode every entry goes on to the inbox's table.
class Inbox : public TMessagingServices {
public:
    bool AddReceivedSMS(const QString& date, const QString& name, const QString& sender,
                        const QString& text) override
    {
        const bool ok = !fileRows || TMessagingServices::AddReceivedSMS(date, name, sender, text);
        filed += ok && !text.isEmpty() ? 1 : 0;
        Handled();
        return ok;
    }
    void Handled()
    {
        if (++handled == target) {
            last = SteadyClock::now();
            if (loop)
                loop->quit();
        }
    }
    bool fileRows = false;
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

enum class Path { kInbox, kCounting, kBare };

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
        gAppFolder = m_folders.Home();
        CreateFormMessageList();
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
        delete FormMessageList;
        gStationId = kNoStationId;
        gRegistered = false;
        dllKTSProtTerminate();
    }
    bool Ok() const { return m_pbx.Ok(); }

    // The rows the inbox's table holds.
    static int Rows() { return FormMessageList ? FormMessageList->ClientDataSetMsgSMS->RecordCount() : -1; }

    Figures Batch(Path path)
    {
        const bool real = path != Path::kBare;
        const int rowsBefore = Rows();
        m_inbox.fileRows = path == Path::kInbox;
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
        // Both the last row filed and the last acknowledgement received.
        f.batchMs = Ms(std::max(m_lastAck, m_inbox.last) - first);
        f.complete = m_inbox.filed == kBatch && (path != Path::kInbox || Rows() == rowsBefore + kBatch);
        return f;
    }

private:
    vtest::FreshProgramFolders m_folders{QStringLiteral("smsbatch")};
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
    std::vector<double> inboxMs, realMs, bareMs;
    int rows = 0;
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
        const Figures i = station.Batch(Path::kInbox);
        const Figures r = station.Batch(Path::kCounting);
        const Figures b = station.Batch(Path::kBare);
        QCoreApplication::processEvents();
        if (!i.complete || !r.complete || !b.complete) {
            ++gSummary.incomplete;
            continue;
        }
        gSummary.inboxMs.push_back(i.batchMs);
        gSummary.realMs.push_back(r.batchMs);
        gSummary.bareMs.push_back(b.batchMs);
        state.SetIterationTime(i.batchMs / 1000.0);
    }
    gSummary.rows = Station::Rows();
    state.counters["inbox_batch_ms"] = Median(gSummary.inboxMs);
    state.counters["counting_batch_ms"] = Median(gSummary.realMs);
    state.counters["bare_batch_ms"] = Median(gSummary.bareMs);
    state.counters["incomplete_runs"] = gSummary.incomplete;
}
BENCHMARK(BM_SmsBatch)->Unit(benchmark::kMillisecond)->Iterations(11)->UseManualTime();

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    vtest::PrepareProcessFolders();
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    const Summary& s = gSummary;
    if (!s.realMs.empty())
        std::printf("%d stored SMS in one batch: filed into the inbox (rows committed) and acknowledged in "
                    "%.1f ms; into a counting inbox %.1f ms; into a do-nothing event processor %.1f ms "
                    "(medians of %zu interleaved runs, %d incomplete; %d rows in the inbox at the end)\n",
                    kBatch, Median(s.inboxMs), Median(s.realMs), Median(s.bareMs), s.realMs.size(),
                    s.incomplete, s.rows);
    benchmark::Shutdown();
    return 0;
}
