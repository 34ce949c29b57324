// PBX messages per second from a UDP socket through the protocol library,
// the receive thread and the one-slot hand-off into a do-nothing event
// processor on the UI thread; beside it a bare UDP receive loop on the same
// kind of socket (the limit of the machine), the ratio of the two, and the
// hand-off latency (send to event processor) with one message in flight.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <netinet/in.h>
#include <random>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "core/UIpkts.h"
#include "core/UnitEventProc.h"
#include "sigtrel/Sigtrel.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kMessages = 20000;
constexpr int kWindow = 128; // messages in flight at most (no loss in the socket buffer)

std::atomic<int64_t> gProcessed{0};
std::vector<int64_t> gLatencyNs;
double gLinkRate = 0;
double gBareRate = 0;

int64_t NowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

uint32_t RandomLoopback()
{
    std::mt19937 rng(std::random_device{}());
    std::uniform_int_distribution<int> d(1, 254);
    return (127u << 24) | (uint32_t(d(rng)) << 16) | (uint32_t(d(rng)) << 8) | uint32_t(d(rng));
}

sockaddr_in Addr(uint32_t host, uint16_t port)
{
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(host);
    sa.sin_port = htons(port);
    return sa;
}

// A PBX message carrying its send time: 9-byte header, element 0x01 of 8 bytes.
struct Sender {
    int fd = -1;
    uint32_t address = 0;
    Sender()
    {
        fd = socket(AF_INET, SOCK_DGRAM, 0);
        for (int i = 0; i < 20; ++i) {
            address = RandomLoopback();
            sockaddr_in sa = Addr(address, 0);
            if (bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0)
                break;
        }
    }
    ~Sender() { close(fd); }
    // Sends count messages keeping at most window of them ahead of processed.
    void Run(uint16_t port, int count, int window, const std::atomic<int64_t>& processed, int64_t base)
    {
        uint8_t m[19] = {0, 0, 1, 5, 0, 2, 40, 0, 10, 0x01, 8};
        const sockaddr_in to = Addr(0x7F000001, port);
        for (int i = 0; i < count; ++i) {
            while (base + i - processed.load(std::memory_order_acquire) >= window)
                std::this_thread::yield();
            const int64_t t = NowNs();
            memcpy(m + 11, &t, 8);
            sendto(fd, m, sizeof m, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
        }
    }
};

struct Link {
    Sender sender;
    Link()
    {
        sigtrel::Config cfg;
        cfg.sigPort = 0;
        sigtrel::Configure(cfg);
        dllForceNetAdapterName("lo");
        dllKTSProtInitializeEx(3);
        sigtrel::SetPbxAddress(sender.address);
        gEventProcessor = [](int length) {
            if (length >= 16 + 19) {
                int64_t t;
                memcpy(&t, gRecvBuffer + 16 + 11, 8);
                gLatencyNs.push_back(NowNs() - t);
            }
            gProcessed.fetch_add(1, std::memory_order_release);
        };
        StartReceiveMode(true);
        while (gRecvQueue.load() == 0)
            std::this_thread::yield();
    }
    ~Link()
    {
        StopReceiveMode();
        dllKTSProtTerminate();
    }
    // Runs count messages through; the UI thread dispatches while it waits.
    void Pump(int count, int window)
    {
        const int64_t base = gProcessed.load();
        std::thread t([&] { sender.Run(dllPktRxGetSigPort(), count, window, gProcessed, base); });
        while (gProcessed.load() < base + count)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        t.join();
    }
};

Link& TheLink()
{
    static Link link;
    return link;
}

void BM_ReceiveThreadHandOff(benchmark::State& state)
{
    Link& link = TheLink();
    int64_t total = 0;
    const auto t0 = Clock::now();
    for (auto _ : state) {
        gLatencyNs.clear();
        link.Pump(kMessages, kWindow);
        total += kMessages;
    }
    const double secs = std::chrono::duration<double>(Clock::now() - t0).count();
    gLinkRate = total / secs;
    state.SetItemsProcessed(total);
    state.counters["msg_per_s"] = gLinkRate;
}
BENCHMARK(BM_ReceiveThreadHandOff)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void BM_BareUdpReceive(benchmark::State& state)
{
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    int rcv = 1 << 20;
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &rcv, sizeof rcv);
    sockaddr_in sa = Addr(INADDR_ANY, 0);
    bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    socklen_t l = sizeof sa;
    getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &l);
    const uint16_t port = ntohs(sa.sin_port);
    Sender sender;
    std::atomic<int64_t> processed{0};
    std::atomic<bool> stop{false};
    std::thread receiver([&] {
        uint8_t buf[2048];
        while (!stop.load()) {
            if (recv(fd, buf, sizeof buf, 0) > 0)
                processed.fetch_add(1, std::memory_order_release);
        }
    });
    int64_t total = 0;
    const auto t0 = Clock::now();
    for (auto _ : state) {
        const int64_t base = processed.load();
        sender.Run(port, kMessages, kWindow, processed, base);
        while (processed.load() < base + kMessages)
            std::this_thread::yield();
        total += kMessages;
    }
    const double secs = std::chrono::duration<double>(Clock::now() - t0).count();
    gBareRate = total / secs;
    stop = true;
    const uint8_t wake = 0;
    const sockaddr_in self = Addr(0x7F000001, port);
    sendto(sender.fd, &wake, 1, 0, reinterpret_cast<const sockaddr*>(&self), sizeof self);
    receiver.join();
    close(fd);
    state.SetItemsProcessed(total);
    state.counters["msg_per_s"] = gBareRate;
}
BENCHMARK(BM_BareUdpReceive)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

double Percentile(std::vector<int64_t> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return double(v[std::min(v.size() - 1, size_t(p * double(v.size())))]);
}

void BM_HandOffLatency(benchmark::State& state)
{
    Link& link = TheLink();
    const int window = static_cast<int>(state.range(0));
    std::vector<int64_t> all;
    for (auto _ : state) {
        gLatencyNs.clear();
        link.Pump(5000, window);
        all.insert(all.end(), gLatencyNs.begin(), gLatencyNs.end());
    }
    state.counters["p50_us"] = Percentile(all, 0.50) / 1000.0;
    state.counters["p99_us"] = Percentile(all, 0.99) / 1000.0;
    state.counters["max_us"] = Percentile(all, 1.0) / 1000.0;
    std::printf("hand-off latency, %d in flight: p50 %.1f us, p99 %.1f us, max %.1f us (%zu messages)\n",
                window, Percentile(all, 0.50) / 1000.0, Percentile(all, 0.99) / 1000.0,
                Percentile(all, 1.0) / 1000.0, all.size());
}
BENCHMARK(BM_HandOffLatency)
    ->Arg(1)
    ->Arg(kWindow)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    if (gLinkRate > 0 && gBareRate > 0)
        std::printf("PBX link %.0f msg/s, bare UDP receive %.0f msg/s, ratio %.2f\n", gLinkRate, gBareRate,
                    gLinkRate / gBareRate);
    benchmark::Shutdown();
    return 0;
}
