// An incoming call from the PBX's ringing message (call information, type
// 178) at the socket to the call pop-up painted with the caller's name:
// the protocol library, the receive thread and the hand-off to the UI
// thread, the call information and the call table, the event display with
// the name out of a cache of 100,000 numbers, and the pop-up filled, shown
// and painted on the offscreen platform. Each call is measured alone (one
// ring in flight); its end and the pop-up's close follow unmeasured.
//
// Interleaved call by call in the same run, so the machine's load falls on
// all alike: the pop-up in each of its three styles, and the same ring with
// the pop-up switched off, measured to the end of the event display (the
// terminal's share of the path).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QLabel>
#include <QTimer>
#include <QTreeWidget>
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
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
#include "core/UnitLanguage.h"
#include "core/UnitRegister.h"
#include "pbx/TestPbxCalls.h"
#include "phone/UnitPhoneServices.h"
#include "phone/UnitSimplePopup.h"
#include "sigtrel/Sigtrel.h"

namespace {

using SteadyClock = std::chrono::steady_clock;
constexpr int kCacheEntries = 100000;
constexpr int kCallsEach = 1000;
constexpr uint32_t kStation = 0x105;

enum Variant { kSimple, kGraphic, kMulti, kNoPopup, kVariants };
const char* const kVariantNames[kVariants] = {"simple", "graphic", "multi", "no_popup"};

QString CacheNumber(int i)
{
    return QString::number(1000000 + i);
}

double Percentile(std::vector<double> v, double p)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

// The phone window's services as the program installs them; the event
// display's end is noted for the variant without a pop-up.
class TimedServices : public TPhoneWindowServices {
public:
    void ShowCallInfo(const CallInfo& call) override
    {
        TPhoneWindowServices::ShowCallInfo(call);
        if (call.Status == kCallStatusRinging) {
            displayedAt = SteadyClock::now();
            displayed = true;
        }
    }
    SteadyClock::time_point displayedAt;
    bool displayed = false;
};

// The pop-up's first paint after it was shown, with the name it shows.
class PaintWatch : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && watched == FormSimplePopup && !painted) {
            paintedAt = SteadyClock::now();
            painted = true;
            name = ShownName();
        }
        return false;
    }
    static QString ShownName()
    {
        TFormSimplePopup* p = FormSimplePopup;
        switch (p->Style) {
        case kPopupStyleSimple:
            return p->LabelRealName->text();
        case kPopupStyleGraphic:
            return p->LabelRealName1->text();
        default: {
            const QTreeWidgetItem* row = p->ListViewCallActivate->topLevelItem(0);
            return row ? row->text(0) : QString();
        }
        }
    }
    SteadyClock::time_point paintedAt;
    bool painted = false;
    QString name;
};

void SetVariant(Variant v)
{
    auto set = [](const char* key, bool on) {
        WriteSetting(QLatin1String(key), on ? QStringLiteral("TRUE") : QStringLiteral("FALSE"));
    };
    set("POPUPSIMPLE", v != kNoPopup);
    set("POPUPSIMPLE_SIMPLE", v == kSimple);
    set("POPUPSIMPLE_MULTI", v == kMulti);
}

// Waits on the UI thread's loop until done() holds or 2 s have passed.
template <typename Done> bool RunUntil(Done done)
{
    const auto give_up = SteadyClock::now() + std::chrono::seconds(2);
    while (!done()) {
        if (SteadyClock::now() > give_up)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

struct Figures {
    std::array<std::vector<double>, kVariants> medians, p99s;
};
Figures gFigures;

void BM_RingToPopupWithName(benchmark::State& state)
{
    InitProgramFolders();
    LoadLanguageFileFrom(vtest::SourceDir() + "/resources/Language.txt");
    vtest::UdpPeer pbx;
    sigtrel::Config cfg;
    cfg.sigPort = 0;
    sigtrel::Configure(cfg);
    dllForceNetAdapterName("lo");
    dllKTSProtInitializeEx(3);
    sigtrel::SetPbxAddress(pbx.Ip());
    TimedServices services;
    gPhoneWindowServices = &services;
    CreateFormSimplePopup();
    PaintWatch watch;
    FormSimplePopup->installEventFilter(&watch);
    InstallEventProcessor();
    gEventProcessor = [](int length) { ProcessPbxMessage(length); };
    gStationId = kStation;
    gSystemType = 5;
    gMyNumber = QStringLiteral("200");
    gSpeakerOn = false;
    WriteSetting(QStringLiteral("POPUPRINGING"), QStringLiteral("TRUE"));
    StartReceiveMode(true);
    while (gRecvQueue.load() == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ClearCallerNameCache();
    for (int i = 0; i < kCacheEntries; ++i)
        AddNameCacheEntry(CacheNumber(i), QStringLiteral("Contact %1").arg(i));

    const vplat::Endpoint terminal{vplat::kLoopbackIp, dllPktRxGetSigPort()};
    uint32_t callId = 1;
    int lost = 0, misnamed = 0;
    for (auto _ : state) {
        std::array<std::vector<double>, kVariants> us;
        for (int c = 0; c < kVariants * kCallsEach; ++c) {
            const auto variant = Variant(c % kVariants);
            SetVariant(variant);
            // Numbers spread over the whole cache.
            const int entry = int((uint64_t(c) * 7919) % kCacheEntries);
            testpbx::CallInfoFields ring;
            ring.callId = ++callId;
            ring.code = 32;
            ring.number = CacheNumber(entry).toLatin1();
            const QByteArray message = testpbx::CallInformation(kStation, ring);
            services.displayed = false;
            watch.painted = false;
            const auto sent = SteadyClock::now();
            pbx.SendTo(message.constData(), size_t(message.size()), terminal);
            const bool shown = variant == kNoPopup ? RunUntil([&] { return services.displayed; })
                                                   : RunUntil([&] { return watch.painted; });
            if (!shown) {
                ++lost;
            } else {
                const auto at = variant == kNoPopup ? services.displayedAt : watch.paintedAt;
                us[variant].push_back(std::chrono::duration<double, std::micro>(at - sent).count());
                if (variant != kNoPopup && !watch.name.contains(QStringLiteral("Contact %1").arg(entry)))
                    ++misnamed;
            }
            testpbx::CallInfoFields end = ring;
            end.code = 33;
            const QByteArray bye = testpbx::CallInformation(kStation, end);
            pbx.SendTo(bye.constData(), size_t(bye.size()), terminal);
            RunUntil([] { return CountActiveCalls() == 0; });
            // The close check, at once instead of after its 500 ms.
            if (FormSimplePopup->isVisible()) {
                FormSimplePopup->TimerCloseTimerTimer();
                RunUntil([] { return !FormSimplePopup->isVisible(); });
            }
        }
        std::printf("%d calls each:", kCallsEach);
        for (int v = 0; v < kVariants; ++v) {
            const double m = Percentile(us[v], 0.5), p = Percentile(us[v], 0.99);
            gFigures.medians[v].push_back(m);
            gFigures.p99s[v].push_back(p);
            state.counters[std::string(kVariantNames[v]) + "_median_us"] = m;
            state.counters[std::string(kVariantNames[v]) + "_p99_us"] = p;
            std::printf(" %s median %.0f us p99 %.0f us max %.0f us |", kVariantNames[v], m, p,
                        Percentile(us[v], 1.0));
        }
        std::printf(" %d not shown within 2 s, %d with another name\n", lost, misnamed);
    }
    StopReceiveMode();
    gEventProcessor = nullptr;
    dllKTSProtTerminate();
    FormSimplePopup->removeEventFilter(&watch);
    delete FormSimplePopup;
    gPhoneWindowServices = nullptr;
    ClearCallerNameCache();
    if (lost || misnamed)
        state.SkipWithError("a pop-up was not shown or showed another name");
}
BENCHMARK(BM_RingToPopupWithName)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5)
    ->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("VOCANTRA_AUDIO", "fake", 1);
    vtest::PrepareProcessFolders();
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    if (!gFigures.medians[0].empty()) {
        std::printf("over %zu runs (medians of the runs):", gFigures.medians[0].size());
        for (int v = 0; v < kVariants; ++v)
            std::printf(" %s median %.0f us p99 %.0f us;", kVariantNames[v],
                        Percentile(gFigures.medians[v], 0.5), Percentile(gFigures.p99s[v], 0.5));
        std::printf("\n");
    }
    std::fflush(stdout);
    benchmark::Shutdown();
    return 0;
}
