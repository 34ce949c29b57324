// The terminal's part of an incoming call: from the PBX's ringing message
// (call information, type 178) at the socket, through the protocol
// library, the receive thread and the hand-off to the UI thread, the call
// information's reading and the call table, to the call shown with the
// caller's name found in a name cache of 100,000 numbers. The windows'
// part (the pop-up) is not in it. Each call is measured alone (one ring in
// flight), its end follows unmeasured.
//
// Two lookups alternate call by call in the same run, so the machine's
// load falls on both alike: the cache as the terminal keeps it (hashed,
// first entry of a number wins) and the cache as a list walked from its
// first entry (the way a string list of entries is searched).
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "common/TestEnv.h"
#include "common/UdpPeer.h"
#include "core/Services.h"
#include "core/UIpkts.h"
#include "core/UnitCallTable.h"
#include "core/UnitCallerName.h"
#include "core/UnitCommonProc.h"
#include "core/UnitEventProc.h"
#include "core/UnitEventSession.h"
#include "core/UnitGlobals.h"
#include "core/UnitRegister.h"
#include "pbx/TestPbxCalls.h"
#include "sigtrel/Sigtrel.h"

namespace {

using SteadyClock = std::chrono::steady_clock;
constexpr int kCacheEntries = 100000;
constexpr int kCallsEach = 1000;
constexpr uint32_t kStation = 0x105;

QString CacheNumber(int i)
{
    return QString::number(1000000 + i);
}

// The call view as far as the terminal goes: the name of a ringing call.
class RingView : public PhoneWindowServices {
public:
    int ExecuteMessageDlg(const QString&, const QString&, int, bool, int, int) override { return 0; }
    void ShowCallInfo(const CallInfo& call) override
    {
        if (call.Status != kCallStatusRinging)
            return;
        QString name;
        if (walkList) {
            for (const auto& [number, n] : list)
                if (number == call.sConnectedID) {
                    name = n;
                    break;
                }
        } else {
            LookupCallerName(name, call.sConnectedID, true);
        }
        shownAt = SteadyClock::now();
        lastName = name;
        loop.quit();
    }
    bool walkList = false;
    std::vector<std::pair<QString, QString>> list;
    SteadyClock::time_point shownAt;
    QString lastName;
    QEventLoop loop;
};

double Percentile(std::vector<double> v, double p)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

void BM_RingToNamedCall(benchmark::State& state)
{
    InitProgramFolders();
    vtest::UdpPeer pbx;
    sigtrel::Config cfg;
    cfg.sigPort = 0;
    sigtrel::Configure(cfg);
    dllForceNetAdapterName("lo");
    dllKTSProtInitializeEx(3);
    sigtrel::SetPbxAddress(pbx.Ip());
    RingView view;
    gPhoneWindowServices = &view;
    InstallEventProcessor();
    gEventProcessor = [](int length) { ProcessPbxMessage(length); };
    gStationId = kStation;
    gSystemType = 5;
    gMyNumber = QStringLiteral("200");
    StartReceiveMode(true);
    while (gRecvQueue.load() == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ClearCallerNameCache();
    view.list.reserve(kCacheEntries);
    for (int i = 0; i < kCacheEntries; ++i) {
        const QString name = QStringLiteral("Contact %1").arg(i);
        AddNameCacheEntry(CacheNumber(i), name);
        view.list.emplace_back(CacheNumber(i), name);
    }
    const vplat::Endpoint terminal{vplat::kLoopbackIp, dllPktRxGetSigPort()};
    uint32_t callId = 1;
    std::vector<double> hashed, walked;
    for (auto _ : state) {
        hashed.clear();
        walked.clear();
        for (int c = 0; c < 2 * kCallsEach; ++c) {
            view.walkList = c % 2 == 1;
            // Numbers spread over the cache, the list's late entries too.
            const QString number = CacheNumber(int((uint64_t(c) * 7919) % kCacheEntries));
            testpbx::CallInfoFields ring;
            ring.callId = ++callId;
            ring.code = 32;
            ring.number = number.toLatin1();
            const QByteArray message = testpbx::CallInformation(kStation, ring);
            const auto sent = SteadyClock::now();
            pbx.SendTo(message.constData(), size_t(message.size()), terminal);
            QTimer::singleShot(2000, &view.loop, [&] { view.loop.quit(); });
            view.loop.exec();
            const double us = std::chrono::duration<double, std::micro>(view.shownAt - sent).count();
            (view.walkList ? walked : hashed).push_back(us);
            testpbx::CallInfoFields end = ring;
            end.code = 33;
            const QByteArray bye = testpbx::CallInformation(kStation, end);
            pbx.SendTo(bye.constData(), size_t(bye.size()), terminal);
            while (CountActiveCalls() != 0)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
    }
    state.counters["hashed_median_us"] = Percentile(hashed, 0.5);
    state.counters["hashed_p99_us"] = Percentile(hashed, 0.99);
    state.counters["list_median_us"] = Percentile(walked, 0.5);
    state.counters["list_p99_us"] = Percentile(walked, 0.99);
    StopReceiveMode();
    gEventProcessor = nullptr;
    dllKTSProtTerminate();
    gPhoneWindowServices = nullptr;
    ClearCallerNameCache();
}
BENCHMARK(BM_RingToNamedCall)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    vtest::PrepareProcessFolders();
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
