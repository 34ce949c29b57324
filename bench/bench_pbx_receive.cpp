// PBX messages through the protocol library, the receive thread and the
// one-slot hand-off into a do-nothing event processor on the UI thread,
// against a bare UDP receive loop on the same kind of socket (the limit of
// the machine). Both runs alternate in one benchmark, so the machine's load
// falls on both alike; each reports its throughput and its CPU per message
// (the process's CPU time over the messages: sender, library, receive thread
// and UI thread for the link; sender and receiver for the bare loop). The
// hand-off latency (send to event processor) is measured with one message
// in flight and with a full window.
//
// The sender keeps at most a window of messages ahead of the processed
// ones and blocks (never spins) when the window is full, so neither side's
// CPU figure carries a waiting loop of the benchmark's own.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <semaphore>
#include <sys/resource.h>
#include <thread>
#include <vector>

#include "BenchMedian.h"
#include "common/UdpPeer.h"
#include "core/UIpkts.h"
#include "core/UnitEventProc.h"
#include "platform/NetSocket.h"
#include "sigtrel/Sigtrel.h"

namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr int kMessages = 20000;
constexpr int kWindow = 128; // messages in flight at most (no loss in the socket buffer)
constexpr int kMessageSize = 19;

int64_t NowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(SteadyClock::now().time_since_epoch())
        .count();
}

// The process's CPU time and its context switches (each a thread that went
// to sleep or was put off the CPU): the cost of waking up is most of what
// a message costs on loopback.
struct ProcessUsage {
    double cpuSeconds = 0;
    double switches = 0;
    static ProcessUsage Now()
    {
        rusage u{};
        getrusage(RUSAGE_SELF, &u);
        return {double(u.ru_utime.tv_sec + u.ru_stime.tv_sec)
                    + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6,
                double(u.ru_nvcsw + u.ru_nivcsw)};
    }
    ProcessUsage operator-(const ProcessUsage& o) const
    {
        return {cpuSeconds - o.cpuSeconds, switches - o.switches};
    }
};

using bench::Median;

double Percentile(std::vector<int64_t> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return double(v[std::min(v.size() - 1, size_t(p * double(v.size())))]);
}

// What every receiver does with a message: count it, note its latency
// when asked, give its window place back and say when the run is done.
struct Run {
    std::counting_semaphore<kWindow> window{0};
    std::binary_semaphore done{0};
    std::atomic<int64_t> processed{0};
    int64_t target = 0;
    bool recordLatency = false;
    std::vector<int64_t> latencyNs;

    void Start(int count, int inFlight, bool latency)
    {
        processed.store(0);
        target = count;
        recordLatency = latency;
        latencyNs.clear();
        latencyNs.reserve(latency ? size_t(count) : 0);
        window.release(inFlight);
    }
    // The message's payload starts with its 9-byte header; bytes 11..18
    // carry the send time.
    void Processed(const uint8_t* message)
    {
        if (recordLatency) {
            int64_t t;
            std::memcpy(&t, message + 11, 8);
            latencyNs.push_back(NowNs() - t);
        }
        window.release();
        if (processed.fetch_add(1, std::memory_order_acq_rel) + 1 == target)
            done.release();
    }
    // Takes back the window places that the last messages returned.
    void Finish(int inFlight)
    {
        for (int i = 0; i < inFlight; ++i)
            window.acquire();
    }
};

Run gRun;

// Sends count messages (9-byte header, element 0x01 of 8 bytes: the send
// time), each once the window has room. A sender that spins for room keeps
// its core awake, as the earlier figures of this benchmark were taken; one
// that blocks leaves the machine idle between messages, as a PBX does.
void Send(const vtest::UdpPeer& sender, vplat::Endpoint to, int count, bool spin = false)
{
    uint8_t m[kMessageSize] = {0, 0, 1, 5, 0, 2, 40, 0, 10, 0x01, 8};
    for (int i = 0; i < count; ++i) {
        if (spin) {
            while (!gRun.window.try_acquire())
                std::this_thread::yield();
        } else {
            gRun.window.acquire();
        }
        const int64_t t = NowNs();
        std::memcpy(m + 11, &t, 8);
        sender.SendTo(m, sizeof m, to);
    }
}

struct Figures {
    double rate = 0;
    double cpuUsPerMessage = 0;
    double switchesPerMessage = 0;
};

// One run of count messages with inFlight of them at most: run() sends
// them (and, for the link, runs the UI thread's event loop meanwhile).
template <typename Body> Figures Measured(int count, int inFlight, bool latency, Body run)
{
    gRun.Start(count, inFlight, latency);
    const ProcessUsage u0 = ProcessUsage::Now();
    const auto t0 = SteadyClock::now();
    run();
    gRun.done.acquire();
    const double secs = std::chrono::duration<double>(SteadyClock::now() - t0).count();
    const ProcessUsage u = ProcessUsage::Now() - u0;
    gRun.Finish(inFlight);
    return {count / secs, u.cpuSeconds / count * 1e6, u.switches / count};
}

// The PBX link: the library on loopback, the receive thread, the UI thread.
class Link {
public:
    Link()
    {
        sigtrel::Config cfg;
        cfg.sigPort = 0;
        sigtrel::Configure(cfg);
        dllForceNetAdapterName("lo");
        dllKTSProtInitializeEx(3);
        sigtrel::SetPbxAddress(m_sender.Ip());
        gEventProcessor = [this](int length) {
            if (length >= 16 + kMessageSize)
                gRun.Processed(gRecvBuffer + 16);
            if (gRun.processed.load(std::memory_order_acquire) == gRun.target)
                m_loop.quit();
        };
        StartReceiveMode(true);
        while (gRecvQueue.load() == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~Link()
    {
        StopReceiveMode();
        gEventProcessor = nullptr;
        dllKTSProtTerminate();
    }
    // Runs count messages through; the UI thread runs its event loop meanwhile.
    Figures Pump(int count, int inFlight, bool latency, bool spinningSender = false)
    {
        return Measured(count, inFlight, latency, [&] {
            std::thread t([&] {
                Send(m_sender, {vplat::kLoopbackIp, dllPktRxGetSigPort()}, count, spinningSender);
            });
            m_loop.exec();
            t.join();
        });
    }

private:
    vtest::UdpPeer m_sender;
    QEventLoop m_loop;
};

// A thread that blocks in recv on a plain socket, nothing else.
class BareLoop {
public:
    BareLoop()
    {
        vplat::UdpSocket::Options o;
        o.receiveBuffer = 1 << 20;
        m_sock.Open({vplat::kLoopbackIp, 0}, o);
        m_receiver = std::thread([this] {
            uint8_t buf[2048];
            for (;;) {
                const ssize_t n = m_sock.Receive(buf, sizeof buf, nullptr);
                if (n < 0 || m_stop.load())
                    return;
                if (n >= kMessageSize)
                    gRun.Processed(buf);
            }
        });
    }
    ~BareLoop()
    {
        m_stop.store(true);
        m_sock.Shutdown();
        m_receiver.join();
    }
    Figures Pump(int count, int inFlight, bool latency = false, bool spinningSender = false)
    {
        return Measured(count, inFlight, latency,
                        [&] { Send(m_sender, m_sock.Local(), count, spinningSender); });
    }

private:
    vplat::UdpSocket m_sock;
    vtest::UdpPeer m_sender;
    std::atomic<bool> m_stop{false};
    std::thread m_receiver;
};

Link& TheLink()
{
    static Link link;
    return link;
}

struct Latency {
    double linkP50 = 0, linkP99 = 0, bareP50 = 0, bareP99 = 0;
};

struct Summary {
    std::vector<double> linkRate, bareRate, linkCpu, bareCpu, linkSwitches, bareSwitches;
    // 1 in flight, a full window; then both with a spinning sender.
    Latency latency[4];
} gSummary;

// One iteration: a run of the link, then one of the bare loop.
void BM_LinkAgainstBareLoop(benchmark::State& state)
{
    Link& link = TheLink();
    BareLoop bare;
    for (auto _ : state) {
        const Figures l = link.Pump(kMessages, kWindow, false);
        const Figures b = bare.Pump(kMessages, kWindow);
        gSummary.linkRate.push_back(l.rate);
        gSummary.linkCpu.push_back(l.cpuUsPerMessage);
        gSummary.bareRate.push_back(b.rate);
        gSummary.bareCpu.push_back(b.cpuUsPerMessage);
        gSummary.linkSwitches.push_back(l.switchesPerMessage);
        gSummary.bareSwitches.push_back(b.switchesPerMessage);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kMessages * 2);
    state.counters["link_msg_per_s"] = Median(gSummary.linkRate);
    state.counters["bare_msg_per_s"] = Median(gSummary.bareRate);
    state.counters["link_cpu_us_per_msg"] = Median(gSummary.linkCpu);
    state.counters["bare_cpu_us_per_msg"] = Median(gSummary.bareCpu);
    state.counters["link_switches_per_msg"] = Median(gSummary.linkSwitches);
    state.counters["bare_switches_per_msg"] = Median(gSummary.bareSwitches);
}
BENCHMARK(BM_LinkAgainstBareLoop)->Unit(benchmark::kMillisecond)->Iterations(15)->UseRealTime();

// Arguments: messages in flight; 1: the sender spins for room. The bare
// loop's latency, measured in turns with the link's, is what one wake-up
// of a sleeping thread costs on this machine.
void BM_HandOffLatency(benchmark::State& state)
{
    Link& link = TheLink();
    BareLoop bare;
    const int inFlight = static_cast<int>(state.range(0));
    const bool spin = state.range(1) != 0;
    std::vector<int64_t> linkAll, bareAll;
    for (auto _ : state) {
        link.Pump(5000, inFlight, true, spin);
        linkAll.insert(linkAll.end(), gRun.latencyNs.begin(), gRun.latencyNs.end());
        bare.Pump(5000, inFlight, true, spin);
        bareAll.insert(bareAll.end(), gRun.latencyNs.begin(), gRun.latencyNs.end());
    }
    Latency& l = gSummary.latency[(inFlight == 1 ? 0 : 1) + (spin ? 2 : 0)];
    l = {Percentile(linkAll, 0.50) / 1000.0, Percentile(linkAll, 0.99) / 1000.0,
         Percentile(bareAll, 0.50) / 1000.0, Percentile(bareAll, 0.99) / 1000.0};
    state.counters["link_p50_us"] = l.linkP50;
    state.counters["link_p99_us"] = l.linkP99;
    state.counters["bare_p50_us"] = l.bareP50;
    state.counters["bare_p99_us"] = l.bareP99;
}
BENCHMARK(BM_HandOffLatency)
    ->Args({1, 0})
    ->Args({kWindow, 0})
    ->Args({1, 1})
    ->Args({kWindow, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    const Summary& s = gSummary;
    if (!s.linkRate.empty()) {
        const double lc = Median(s.linkCpu);
        const double bc = Median(s.bareCpu);
        std::printf(
            "PBX link %.0f msg/s at %.2f us CPU/msg (%.2f context switches/msg); bare UDP receive %.0f "
            "msg/s at %.2f us CPU/msg (%.2f switches/msg); CPU ratio %.2f (medians of %zu interleaved "
            "runs)\n",
            Median(s.linkRate), lc, Median(s.linkSwitches), Median(s.bareRate), bc, Median(s.bareSwitches),
            bc > 0 ? lc / bc : 0.0, s.linkRate.size());
    }
    for (int i = 0; i < 4; ++i) {
        const Latency& l = s.latency[i];
        if (l.linkP50 > 0)
            std::printf(
                "hand-off latency, %s sender, %d in flight: link p50 %.1f us p99 %.1f us; bare loop p50 "
                "%.1f us p99 %.1f us\n",
                i >= 2 ? "spinning" : "blocking", i % 2 ? kWindow : 1, l.linkP50, l.linkP99, l.bareP50,
                l.bareP99);
    }
    benchmark::Shutdown();
    return 0;
}
