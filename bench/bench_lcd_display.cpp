// From a PBX LCD message's arrival at the terminal's socket to the LCD
// labels holding its text: the main window (logged in to the test PBX on
// loopback, on the real clock) and the on-screen phone take 10,000 LCD
// messages, one at a time, each with a new line 1. Measured from the test
// PBX's send (the datagram is at the socket as sendto returns on loopback)
// to the moment both windows' labels hold the new text, through the whole
// path: receive thread, hand-off to the UI thread, event processor, LCD
// model, display service, labels.
//
// In the same run, interleaved message by message, the same messages with
// the display service replaced by one that only notes the time (the
// terminal without windows): the difference is what the windows cost.
// Reports the median and the 99th percentile of each; the goal is a p99
// under 5 ms.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

#include "common/TestEnv.h"
#include "core/UnitCommonProc.h"
#include "core/UnitGlobals.h"
#include "core/UnitLogin.h"
#include "pbx/TestPbxDisplay.h"
#include "pbx/TestPbxSession.h"
#include "phone/UnitDialbeamMain.h"
#include "phone/UnitIPPhone.h"
#include "phone/UnitPhoneServices.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kMessages = 10000;

// Where a shown line is noticed: the text line 1 must hold, and the loop to
// end when it does.
struct Expect {
    QString line1;
    QEventLoop* loop = nullptr;
    Clock::time_point shownAt;
    bool shown = false;
};
Expect gExpect;

void Notice(const QString& line1)
{
    if (!gExpect.loop || !line1.startsWith(gExpect.line1))
        return;
    gExpect.shownAt = Clock::now();
    gExpect.shown = true;
    gExpect.loop->quit();
}

// The program's display service: the windows paint, then the time is taken
// once both labels hold the text.
class TimedWindows : public TPhoneWindowServices {
public:
    void ShowLcdLines(const QString& line1, const QString& line2) override
    {
        TPhoneWindowServices::ShowLcdLines(line1, line2);
        if (FormIPPhone->cxLabelPhoneLCD1->text() == line1
            && FormDialbeamMain->LabelLCDInfo0->text() == line1.trimmed())
            Notice(line1);
    }
};

// The terminal without windows: the time only.
class BareDisplay : public TPhoneWindowServices {
public:
    void ShowLcdLines(const QString& line1, const QString&) override { Notice(line1); }
};

struct Phone {
    testpbx::TestPbx pbx;
    testpbx::SessionPbx session{pbx};
    TimedWindows windows;
    BareDisplay bare;
    TFormDialbeamMain* main = nullptr;
    bool registered = false;

    Phone()
    {
        InitProgramFolders();
        WriteSetting(QStringLiteral("ZAROIPADDRESS"), QString::fromStdString(pbx.Address()));
        WriteSetting(QStringLiteral("SIGNALPORT"), QStringLiteral("0"));
        WriteSetting(QStringLiteral("NETWORKADAPTER"), QStringLiteral("lo"));
        WriteSetting(QStringLiteral("ZAROMACADDRESS"), QStringLiteral("0A0B0C0D0E0F"));
        WriteSetting(QStringLiteral("USESTUN"), QStringLiteral("FALSE"));
        WriteSetting(QStringLiteral("REMOTEMODE"), QStringLiteral("LOCAL"));
        gPhoneWindowServices = &windows;
        main = new TFormDialbeamMain();
        CreateFormIPPhone();
        main->show();
        main->cxTextEditUserID->setText(QStringLiteral("bench"));
        main->cxTextEditPW->setText(QStringLiteral("bench"));
        main->zwToolbarBtnLogInClick();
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
        main->ToolbarClick(7); // the on-screen phone shown
        QTimer::singleShot(500, &loop, &QEventLoop::quit);
        loop.exec();
    }
    ~Phone()
    {
        main->close();
        delete FormIPPhone;
        delete main;
        gPhoneWindowServices = nullptr;
    }

    // One message to the display, shown or the timeout; microseconds.
    double Once(int n, bool withWindows)
    {
        using namespace testpbx::lcd;
        gPhoneWindowServices = withWindows ? static_cast<PhoneWindowServices*>(&windows)
                                           : static_cast<PhoneWindowServices*>(&bare);
        const QByteArray text = QByteArray(" CALL ") + QByteArray::number(n) + " KIM & LEE";
        const QByteArray message = testpbx::LcdMessage(0x105, Clear(1) + Text(text));
        QEventLoop loop;
        gExpect = Expect{QString::fromLatin1(text), &loop, {}, false};
        QTimer timeout;
        timeout.setSingleShot(true);
        QObject::connect(&timeout, &QTimer::timeout, &loop, &QEventLoop::quit);
        timeout.start(1000);
        const Clock::time_point sent = Clock::now();
        pbx.Send(message);
        loop.exec();
        gExpect.loop = nullptr;
        if (!gExpect.shown)
            return -1;
        return std::chrono::duration<double, std::micro>(gExpect.shownAt - sent).count();
    }
};

double Percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t i = std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5));
    return v[i];
}

std::vector<double> gWindowMedians, gWindowP99, gBareMedians, gBareP99;
// Made at the first run, gone before the application object.
std::unique_ptr<Phone> gPhone;

void BM_LcdMessageToLabels(benchmark::State& state)
{
    if (!gPhone)
        gPhone = std::make_unique<Phone>();
    Phone& phone = *gPhone;
    if (!phone.registered) {
        state.SkipWithError("the terminal did not register with the test PBX");
        return;
    }
    for (auto _ : state) {
        std::vector<double> windows, bare;
        windows.reserve(kMessages);
        bare.reserve(kMessages);
        int lost = 0;
        static int n = 0;
        for (int i = 0; i < kMessages; ++i) {
            // Interleaved: each message of the one kind is followed by one of
            // the other, so both see the same machine.
            const double a = phone.Once(++n, true);
            const double b = phone.Once(++n, false);
            a < 0 ? ++lost : (windows.push_back(a), 0);
            b < 0 ? ++lost : (bare.push_back(b), 0);
        }
        const double wm = Percentile(windows, 0.5), w99 = Percentile(windows, 0.99);
        const double bm = Percentile(bare, 0.5), b99 = Percentile(bare, 0.99);
        gWindowMedians.push_back(wm);
        gWindowP99.push_back(w99);
        gBareMedians.push_back(bm);
        gBareP99.push_back(b99);
        state.counters["windows_median_us"] = wm;
        state.counters["windows_p99_us"] = w99;
        state.counters["bare_median_us"] = bm;
        state.counters["bare_p99_us"] = b99;
        std::printf("%d messages each: windows median %.1f us p99 %.1f us max %.1f us | terminal only median "
                    "%.1f us p99 %.1f us | %d not shown within 1 s\n",
                    kMessages, wm, w99, Percentile(windows, 1.0), bm, b99, lost);
    }
}
BENCHMARK(BM_LcdMessageToLabels)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)->UseRealTime();

double Median(std::vector<double> v)
{
    return Percentile(std::move(v), 0.5);
}

} // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("VOCANTRA_AUDIO", "fake", 1);
    vtest::PrepareProcessFolders();
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    if (!gWindowMedians.empty())
        std::printf("over %zu runs (medians of the runs): windows median %.1f us, p99 %.1f us; terminal only "
                    "median %.1f us, p99 %.1f us\n",
                    gWindowMedians.size(), Median(gWindowMedians), Median(gWindowP99), Median(gBareMedians),
                    Median(gBareP99));
    std::fflush(stdout);
    gPhone.reset();
    benchmark::Shutdown();
    return 0;
}
