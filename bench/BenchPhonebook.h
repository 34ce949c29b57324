// What the phonebook benchmarks share: a phonebook of made-up contacts in
// the program's 26 fields, and per-iteration timing with its percentiles.
#pragma once
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QHeaderView>
#include <QString>
#include <QTableView>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <random>
#include <sqlite3.h>
#include <vector>

#include "contacts/ContactTables.h"
#include "platform/Dataset.h"

namespace benchpb {

using Clock = std::chrono::steady_clock;

inline QString Digits(std::mt19937& rng, int n)
{
    QString s;
    for (int i = 0; i < n; ++i)
        s += QChar('0' + int(rng() % 10));
    return s;
}

// n contacts appended to ds (in memory): names from a few given and family
// names, a main number in standard form, half with a mobile, a third with
// an office number, company, mail and address; each number with its dial
// digits beside it.
inline void FillPhonebook(vplat::Dataset& ds, int n)
{
    const char* given[]
        = {"Min", "Ji", "Seo", "Hyun", "Anna", "Peter", "Kai", "Lena", "Omar", "Yuki", "Sara", "Tom"};
    const char* family[]
        = {"Kim", "Lee", "Park", "Choi", "Jung", "Smith", "Müller", "O'Neil", "Garcia", "Rossi"};
    std::mt19937 rng(42);
    for (int i = 0; i < n; ++i) {
        vplat::Record r = ds.NewRecord();
        const QString name = QString("%1 %2%3 %4")
                                 .arg(family[rng() % std::size(family)], given[rng() % std::size(given)],
                                      QString::fromLatin1(given[rng() % std::size(given)]).toLower())
                                 .arg(i);
        const QString local = Digits(rng, 8);
        r.SetAsString("NAME", name);
        r.SetAsString("MAIN_NUM", "+82 (2) " + local);
        r.SetAsString("HIDDEN_MAIN_NUM", "02" + local);
        if (rng() % 2) {
            const QString cell = "10" + Digits(rng, 8);
            r.SetAsString("CELLUAR", "+82 " + cell);
            r.SetAsString("HIDDEN_CELLUAR", "0" + cell);
        }
        if (rng() % 3 == 0) {
            const QString office = Digits(rng, 4);
            r.SetAsString("OFFICE_TEL1", office);
            r.SetAsString("HIDDEN_OFFICE_TEL1", office);
            r.SetAsString("OFFICE", "Company " + QString::number(rng() % 500));
            r.SetAsString("EMAIL_ADDR", QString("user%1@example.com").arg(i));
            r.SetAsString("OFFICE_ADDR", QString("%1 Main Street, Seoul").arg(rng() % 900));
        }
        r.SetAsInteger("RELATED_WND", 0);
        ds.Append(r);
    }
}

struct Samples {
    std::vector<double> ms;
    void Add(Clock::duration d) { ms.push_back(std::chrono::duration<double, std::milli>(d).count()); }
    double Pct(double p)
    {
        std::vector<double> s = ms;
        std::sort(s.begin(), s.end());
        return s.empty() ? 0 : s[std::min(s.size() - 1, size_t(p * (s.size() - 1) + 0.5))];
    }
    void Report(benchmark::State& state)
    {
        state.counters["p50_ms"] = Pct(0.5);
        state.counters["p99_ms"] = Pct(0.99);
        state.counters["max_ms"] = Pct(1.0);
    }
};

// Runs f once as one iteration of state, its time also in s.
template <typename F> void Timed(benchmark::State& state, Samples& s, F f)
{
    const auto t0 = Clock::now();
    f();
    const auto d = Clock::now() - t0;
    s.Add(d);
    state.SetIterationTime(std::chrono::duration<double>(d).count());
}

// One step of a prepared read per iteration, bind(st) before it included;
// then the statement and the file are closed.
template <typename Bind> void TimeSqlStep(benchmark::State& state, sqlite3* db, sqlite3_stmt* st, Bind bind)
{
    Samples s;
    for (auto _ : state) {
        Timed(state, s, [&] {
            bind(st);
            benchmark::DoNotOptimize(sqlite3_step(st));
            sqlite3_reset(st);
        });
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    s.Report(state);
}

// Header clicks on the name column, ascending and descending in turn, as a
// click does them: the header's sort indicator moves and a grid that sorts
// follows it (sortByColumn would sort such a grid twice); one that does not
// is sorted directly. With paint, the grid is painted after each.
inline void ClickNameHeader(benchmark::State& state, QTableView& view, bool paint)
{
    Samples s;
    int k = 0;
    for (auto _ : state) {
        const Qt::SortOrder order = k++ % 2 ? Qt::DescendingOrder : Qt::AscendingOrder;
        Timed(state, s, [&] {
            if (view.isSortingEnabled())
                view.horizontalHeader()->setSortIndicator(0, order);
            else
                view.sortByColumn(0, order);
            if (paint)
                view.viewport()->repaint();
        });
    }
    s.Report(state);
}

// A benchmark program's main: Qt's application on the offscreen platform
// (unless the caller chose another), then the benchmarks.
inline int RunWithQt(int argc, char** argv)
{
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace benchpb
