// The folder store with a calendar of 5,000 items, as the month view loads
// it (goal: a month of a 5,000-event calendar in under 500 ms, cells
// included; this is the store's share):
//   - the month's appointments of the collection: every item file read,
//     parsed by libical and expanded over the month (4,000 single events
//     over three years, 800 weekly and 200 daily series, in UTC, in a named
//     zone, floating and all-day);
//   - beside it, in the same run: only reading the 5,000 files, and reading
//     and parsing them without expanding, so the share of each step shows.
// Run with
//   --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
// so the three interleave.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdlib>
#include <random>

#include "platform/ICalendar.h"
#include "platform/PimStore.h"

namespace {

constexpr int kSingles = 4000, kWeekly = 800, kDaily = 200;

QString Stamp(const QDateTime& t, const char* zone)
{
    if (QLatin1String(zone) == QLatin1String("Z"))
        return ":" + t.toUTC().toString("yyyyMMdd'T'HHmmss'Z'");
    if (QLatin1String(zone) == QLatin1String("floating"))
        return ":" + t.toString("yyyyMMdd'T'HHmmss");
    return QString(";TZID=%1:").arg(zone) + t.toString("yyyyMMdd'T'HHmmss");
}

QByteArray Series(int i, const QDateTime& start, const char* zone, const char* rule)
{
    return QString(
               "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//bench//EN\r\nBEGIN:VEVENT\r\nUID:series-%1\r\n"
               "DTSTAMP:20240101T000000Z\r\nDTSTART%2\r\nDTEND%3\r\nRRULE:%4\r\nSUMMARY:Series %1\r\n"
               "END:VEVENT\r\nEND:VCALENDAR\r\n")
        .arg(i)
        .arg(Stamp(start, zone), Stamp(start.addSecs(1800), zone), rule)
        .toUtf8();
}

// The collection, made once per run.
const vplat::PimFolder& Calendar()
{
    static QTemporaryDir dir;
    static vplat::PimFolder folder;
    if (!folder.entryId.isEmpty())
        return folder;
    QDir().mkpath(dir.path() + "/cal");
    folder.entryId = QDir(dir.path() + "/cal").canonicalPath();
    folder.defaultItemType = vplat::PimItemType::Appointment;
    std::mt19937 rng(7);
    const QDateTime base(QDate(2023, 1, 1), QTime(8, 0));
    const char* zones[] = {"Z", "Europe/Berlin", "floating", "America/New_York"};
    auto write = [&](const QString& name, const QByteArray& bytes) {
        QFile f(folder.entryId + "/" + name + ".ics");
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
    };
    for (int i = 0; i < kSingles; ++i) {
        const QDateTime start = base.addSecs(qint64(rng() % (3 * 365 * 24)) * 3600);
        if (i % 10 == 0) {
            const QString day = start.toString("yyyyMMdd");
            write(QString("allday-%1").arg(i),
                  QString("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//bench//EN\r\nBEGIN:VEVENT\r\n"
                          "UID:allday-%1\r\nDTSTART;VALUE=DATE:%2\r\nSUMMARY:Day %1\r\nEND:VEVENT\r\n"
                          "END:VCALENDAR\r\n")
                      .arg(i)
                      .arg(day)
                      .toUtf8());
        } else {
            const QString uid = QString("single-%1").arg(i);
            write(uid,
                  vplat::NewAppointmentItem(uid, QString("Meeting %1").arg(i), start, start.addSecs(3600)));
        }
    }
    for (int i = 0; i < kWeekly + kDaily; ++i) {
        const QDateTime start = QDateTime(QDate(2020, 1, 1), QTime(9, 0)).addDays(rng() % (4 * 365));
        const bool weekly = i < kWeekly;
        write(QString("series-%1").arg(i),
              Series(i, start, zones[i % 4], weekly ? "FREQ=WEEKLY;BYDAY=MO,TH" : "FREQ=DAILY;INTERVAL=2"));
    }
    return folder;
}

const QDateTime kFrom(QDate(2024, 3, 1), QTime(0, 0));
const QDateTime kTo(QDate(2024, 4, 1), QTime(0, 0));

void BM_MonthAppointments(benchmark::State& state)
{
    const vplat::PimCollection cal(Calendar());
    size_t n = 0;
    for (auto _ : state) {
        const auto list = cal.Appointments(kFrom, kTo);
        n = list.size();
        benchmark::DoNotOptimize(list.data());
    }
    state.counters["appointments"] = double(n);
}

void BM_ReadFilesOnly(benchmark::State& state)
{
    const vplat::PimCollection cal(Calendar());
    for (auto _ : state) {
        qint64 bytes = 0;
        for (const auto& f : cal.ItemFiles()) {
            QByteArray b;
            cal.ReadItem(f.entryId, b);
            bytes += b.size();
        }
        benchmark::DoNotOptimize(bytes);
    }
}

void BM_ReadAndParseOnly(benchmark::State& state)
{
    const vplat::PimCollection cal(Calendar());
    for (auto _ : state) {
        int ok = 0;
        for (const auto& f : cal.ItemFiles()) {
            QByteArray b;
            vplat::IcsItem item;
            ok += cal.ReadItem(f.entryId, b) && vplat::IcsItem::Parse(b, item);
        }
        benchmark::DoNotOptimize(ok);
    }
}

BENCHMARK(BM_MonthAppointments)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadFilesOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadAndParseOnly)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    ::setenv("TZ", "Europe/Berlin", 1);
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    Calendar();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
