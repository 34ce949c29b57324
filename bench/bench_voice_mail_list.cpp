// The voice-mail page's list rebuilt over 1,000 backed-up voice files of
// the chosen station (each header read, each row filed at the top of the
// voice-mail table on its dataset file). Goal: under one second.
//
// Interleaved in the same run, round by round: the bare floor of the same
// work, the folder listed and every header read with nothing filed, so
// the machine's load falls on both alike; the difference is what the table
// costs.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "common/TestEnv.h"
#include "core/Services.h"
#include "core/UnitCommonProc.h"
#include "core/UnitEventSession.h"
#include "messaging/UnitMessageList.h"
#include "messaging/UnitVoiceMail.h"
#include "ui/DatasetModel.h"

namespace {

constexpr int kFiles = 1000;

QByteArray VoiceFile(int i)
{
    QByteArray b(kJovHeaderSize, '\0');
    // Mailbox 1005 (byte 9 first), caller station 3xx, a caller number
    // for every other file.
    b[9] = char(0x1A);
    b[8] = char(0xA5);
    b[19] = char(0x3A);
    b[18] = char(0x10 + (i % 9));
    if (i % 2) {
        const QByteArray n = "02155" + QByteArray::number(10000 + i);
        b.replace(20, n.size(), n);
    }
    b[124] = char(1 + i % 28);
    b[125] = char(1 + i % 12);
    b[126] = char(26);
    b[128] = char(i % 24);
    b[129] = char(i % 60);
    b.append(QByteArray(16000, '\x01')); // one second of voice
    return b;
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n == 0 ? 0 : (n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2);
}

void BM_VoiceMailListRebuild(benchmark::State& state)
{
    const QString home = vtest::MakeTempFolder("vmbench");
    gAppFolder = home;
    gMyNumber = "301";
    TFormMessageList* inbox = CreateFormMessageList();
    const QString folder = TFormMessageList::BackupFolder();
    QDir().mkpath(folder);
    for (int i = 0; i < kFiles; ++i)
        vtest::WriteFileBytes(folder + QStringLiteral("/1005_%1.PCM").arg(i, 4, 10, QLatin1Char('0')),
                              VoiceFile(i));
    gMessagingServices->SetVoiceMailCount("1005", kFiles);

    std::vector<double> rebuild, floor;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        inbox->RebuildVoiceMailList();
        const double ms = double(t.nsecsElapsed()) / 1e6;
        state.SetIterationTime(ms / 1000);
        rebuild.push_back(ms);
        if (inbox->DataSourceVM->rowCount() != kFiles)
            state.SkipWithError("not every file was listed");

        t.restart();
        int read = 0;
        for (const QFileInfo& f : QDir(folder).entryInfoList(QDir::Files, QDir::Name)) {
            JOVINFOHEADER h;
            read += ReadJovHeader(f.filePath(), h) ? 1 : 0;
        }
        floor.push_back(double(t.nsecsElapsed()) / 1e6);
        benchmark::DoNotOptimize(read);
    }
    state.counters["rebuild_median_ms"] = Median(rebuild);
    state.counters["headers_only_median_ms"] = Median(floor);
    delete FormMessageList;
}
BENCHMARK(BM_VoiceMailListRebuild)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(9);

} // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
