// The main window's calendar filled from a calendar folder of 5,000 items
// (goal: the shown month in the day cells in under 500 ms): 4,000 single
// events over three years around today (a tenth all-day), 800 weekly and
// 200 daily series, in UTC, a named zone and floating time.
//   - BM_FillMonthCells: LoadOutlookSchedule of the shown month, as the
//     schedule timer and the options run it: the folder read, parsed,
//     expanded, filtered to the month and put in the cells, the ticker set;
//   - BM_StoreMonthOnly, in the same run: the store's share alone (the
//     month's appointments of the collection), so the cells' share shows.
// Run with
//   --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QFile>

#include <cstdlib>
#include <memory>
#include <random>

#include "common/TestEnv.h"
#include "core/UnitCommonProc.h"
#include "core/UnitGlobals.h"
#include "core/UnitLanguage.h"
#include "phone/UnitDialbeamMain.h"
#include "phone/UnitSchduleSelection.h"
#include "platform/PimStore.h"

namespace {

constexpr int kSingles = 4000, kWeekly = 800, kDaily = 200;

QString Stamp(const QDateTime& t, int zone)
{
    switch (zone % 3) {
    case 0:
        return ":" + t.toUTC().toString("yyyyMMdd'T'HHmmss'Z'");
    case 1:
        return ";TZID=Europe/Berlin:" + t.toString("yyyyMMdd'T'HHmmss");
    default:
        return ":" + t.toString("yyyyMMdd'T'HHmmss");
    }
}

QByteArray Item(const QString& uid, const QString& dates, const QString& more)
{
    return ("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//bench//EN\r\nBEGIN:VEVENT\r\nUID:" + uid
            + "\r\nDTSTAMP:20240101T000000Z\r\n" + dates + more + "SUMMARY:Meeting " + uid
            + "\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n")
        .toUtf8();
}

struct Setup {
    std::unique_ptr<vtest::FreshProgramFolders> folders;
    std::unique_ptr<TFormDialbeamMain> main;
    QString calendar;
};

Setup& World()
{
    static Setup s;
    if (s.main)
        return s;
    s.folders = std::make_unique<vtest::FreshProgramFolders>(QStringLiteral("benchcal"));
    gAppFolder = s.folders->Home();
    InitProgramFolders();
    LoadLanguageFileFrom(vtest::SourceDir() + "/resources/Language.txt");
    const QString store = gAppFolder + "/bench-calendars";
    s.calendar = store + "/default";
    QDir().mkpath(s.calendar);
    WriteSetting("PIM_CALENDARS", store);
    WriteSetting("USEOUTLOOK", "TRUE");
    gUseOutlook = 1;
    std::mt19937 rng(11);
    const QDateTime base = QDateTime(QDate::currentDate().addMonths(-18), QTime(8, 0));
    auto write = [&](const QString& uid, const QByteArray& bytes) {
        QFile f(s.calendar + "/" + uid + ".ics");
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
    };
    for (int i = 0; i < kSingles; ++i) {
        const QDateTime start = base.addSecs(qint64(rng() % (3 * 365 * 24)) * 3600);
        const QString uid = QString("single-%1").arg(i);
        if (i % 10 == 0)
            write(uid, Item(uid, "DTSTART;VALUE=DATE:" + start.toString("yyyyMMdd") + "\r\n", QString()));
        else
            write(uid,
                  Item(uid,
                       "DTSTART" + Stamp(start, i) + "\r\nDTEND" + Stamp(start.addSecs(3600), i) + "\r\n",
                       QString()));
    }
    for (int i = 0; i < kWeekly + kDaily; ++i) {
        const QDateTime start = base.addDays(rng() % 540).addSecs(3600);
        const QString uid = QString("series-%1").arg(i);
        write(uid,
              Item(uid, "DTSTART" + Stamp(start, i) + "\r\nDTEND" + Stamp(start.addSecs(1800), i) + "\r\n",
                   i < kWeekly ? "RRULE:FREQ=WEEKLY;BYDAY=MO,TH\r\n" : "RRULE:FREQ=DAILY;INTERVAL=2\r\n"));
    }
    s.main = std::make_unique<TFormDialbeamMain>();
    s.main->show();
    s.main->ShowAfterLoginLayout();
    CreateFormSchduleSelection();
    return s;
}

void BM_FillMonthCells(benchmark::State& state)
{
    Setup& s = World();
    int shown = 0;
    for (auto _ : state) {
        s.main->LoadOutlookSchedule(gTodayYear, gTodayMonth);
        shown = 0;
        for (const TCalLabel* c : s.main->CalendarCells)
            shown += int(c->Schedule.size());
    }
    state.counters["cell_lines"] = double(shown);
}

void BM_StoreMonthOnly(benchmark::State& state)
{
    Setup& s = World();
    vplat::PimFolder f;
    f.entryId = QDir(s.calendar).canonicalPath();
    f.defaultItemType = vplat::PimItemType::Appointment;
    const vplat::PimCollection cal(f);
    const QDateTime from(QDate(gTodayYear, gTodayMonth, 1), QTime(0, 0));
    size_t n = 0;
    for (auto _ : state) {
        const auto list = cal.Appointments(from, from.addMonths(1));
        n = list.size();
        benchmark::DoNotOptimize(list.data());
    }
    state.counters["appointments"] = double(n);
}

BENCHMARK(BM_FillMonthCells)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StoreMonthOnly)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    ::setenv("TZ", "Europe/Berlin", 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::setenv("VOCANTRA_AUDIO", "fake", 1);
    vtest::PrepareProcessFolders();
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    World();
    benchmark::RunSpecifiedBenchmarks();
    World().main.reset();
    delete FormSchduleSelection;
    benchmark::Shutdown();
    return 0;
}
