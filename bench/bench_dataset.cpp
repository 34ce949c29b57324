// The dataset layer and its grid model with a phonebook of 100,000 contacts
// in the phonebook's 26 fields:
//   - opening the file (goal: under 1 s), beside a bare SQLite read of the
//     same rows into strings;
//   - a search keystroke: a case-insensitive NAME prefix filter over every
//     row with the model and a shown grid following (goal: p99 under 50 ms),
//     beside the same search as an SQL LIKE query on the file;
//   - a header click: the model sorted by NAME (goal: under 300 ms), beside
//     Qt's sort proxy over the same model;
//   - a caller-number scan over the five HIDDEN_ fields for a number that
//     is not there (goal: p99 under 10 ms), with one form and with the ten
//     forms of the caller-name lookup in one pass, beside the SQL query.
// Per-iteration times give the p50/p99 counters. Run with
//   --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
// so the pairs interleave.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QFile>
#include <QHeaderView>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <random>
#include <sqlite3.h>
#include <vector>

#include "BenchPhonebook.h"
#include "platform/Dataset.h"
#include "platform/test_dataset_tables.h"
#include "ui/DatasetModel.h"

namespace {

using namespace benchpb;
constexpr int kContacts = 100000;
const char* const kHidden[]
    = {"HIDDEN_MAIN_NUM", "HIDDEN_OFFICE_TEL1", "HIDDEN_OFFICE_TEL2", "HIDDEN_HOME_TEL", "HIDDEN_CELLUAR"};

// The phonebook file, made once per run.
const QString& PhoneBookFile()
{
    static QTemporaryDir dir;
    static QString path;
    if (!path.isEmpty())
        return path;
    path = dir.path() + "/PhoneBook.cds";
    vplat::Dataset ds;
    ds.CreateInMemory(PhoneBookFields());
    FillPhonebook(ds, kContacts);
    if (!ds.SaveToFile(path))
        std::abort();
    return path;
}

// The phonebook grid: a model over the table shown in a table view.
struct Grid {
    vplat::Dataset ds;
    std::unique_ptr<vui::DatasetModel> model;
    QTableView view;
    Grid()
    {
        ds.Open(PhoneBookFile(), PhoneBookFields());
        model = std::make_unique<vui::DatasetModel>(&ds,
                                                    std::vector<vui::DatasetModel::Column>{
                                                        {"PBName", "NAME", "Name"},
                                                        {"PBMainNumber", "MAIN_NUM", "Main Number"},
                                                        {"PBOffice", "OFFICE", "Office"},
                                                    });
        view.setModel(model.get());
        view.resize(423, 306);
        view.show();
        QApplication::processEvents();
    }
};

// ---------------------------------------------------------------- open

void BM_OpenPhoneBook(benchmark::State& state)
{
    PhoneBookFile();
    Samples s;
    for (auto _ : state) {
        vplat::Dataset ds;
        Timed(state, s, [&] { ds.Open(PhoneBookFile(), PhoneBookFields()); });
        if (ds.RecordCount() != kContacts)
            state.SkipWithError("rows missing");
    }
    s.Report(state);
}
BENCHMARK(BM_OpenPhoneBook)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_OpenBareSqliteRead(benchmark::State& state)
{
    PhoneBookFile();
    Samples s;
    for (auto _ : state) {
        Timed(state, s, [&] {
            sqlite3* db = nullptr;
            sqlite3_open_v2(QFile::encodeName(PhoneBookFile()).constData(), &db, SQLITE_OPEN_READONLY,
                            nullptr);
            sqlite3_stmt* st = nullptr;
            sqlite3_prepare_v2(db, "SELECT * FROM DATA ORDER BY _ORDER", -1, &st, nullptr);
            std::vector<QString> cells;
            cells.reserve(size_t(kContacts) * 27);
            while (sqlite3_step(st) == SQLITE_ROW)
                for (int c = 0; c < 27; ++c)
                    cells.push_back(
                        QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, c)),
                                          sqlite3_column_bytes(st, c)));
            benchmark::DoNotOptimize(cells.data());
            sqlite3_finalize(st);
            sqlite3_close(db);
        });
    }
    s.Report(state);
}
BENCHMARK(BM_OpenBareSqliteRead)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// ---------------------------------------------------------------- search keystroke

// What a user types: growing prefixes, then the box emptied (every row).
const QStringList& Keystrokes()
{
    static const QStringList keys
        = {"k", "ki", "kim", "kim ", "kim m", "", "o", "o'", "o'n", "", "p", "pa", "park", ""};
    return keys;
}

void BM_SearchKeystroke(benchmark::State& state)
{
    Grid grid;
    const int name = grid.ds.FieldIndex("NAME");
    Samples s;
    int k = 0;
    for (auto _ : state) {
        const QString t = Keystrokes()[k++ % Keystrokes().size()];
        Timed(state, s, [&] {
            if (t.isEmpty())
                grid.ds.ClearFilter();
            else
                grid.ds.SetFilter([name, t](const vplat::RowView& r) {
                    return r.Text(name).startsWith(t, Qt::CaseInsensitive);
                });
        });
    }
    s.Report(state);
}
BENCHMARK(BM_SearchKeystroke)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(140);

void BM_SearchKeystrokeSqlLike(benchmark::State& state)
{
    sqlite3* db = nullptr;
    sqlite3_open_v2(QFile::encodeName(PhoneBookFile()).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT rowid FROM DATA WHERE NAME LIKE ?1 ESCAPE '\\' ORDER BY _ORDER", -1, &st,
                       nullptr);
    Samples s;
    int k = 0;
    for (auto _ : state) {
        QString t = Keystrokes()[k++ % Keystrokes().size()];
        t.replace("\\", "\\\\").replace("%", "\\%").replace("_", "\\_");
        const QByteArray like = (t + "%").toUtf8();
        Timed(state, s, [&] {
            std::vector<sqlite3_int64> ids;
            sqlite3_bind_text(st, 1, like.constData(), int(like.size()), SQLITE_TRANSIENT);
            while (sqlite3_step(st) == SQLITE_ROW)
                ids.push_back(sqlite3_column_int64(st, 0));
            sqlite3_reset(st);
            benchmark::DoNotOptimize(ids.data());
        });
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    s.Report(state);
}
BENCHMARK(BM_SearchKeystrokeSqlLike)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(140);

// ---------------------------------------------------------------- header click

void BM_HeaderClickSort(benchmark::State& state)
{
    Grid grid;
    ClickNameHeader(state, grid.view, false);
}
BENCHMARK(BM_HeaderClickSort)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_HeaderClickSortQtProxy(benchmark::State& state)
{
    Grid grid;
    QSortFilterProxyModel proxy;
    proxy.setSortCaseSensitivity(Qt::CaseInsensitive);
    proxy.setSourceModel(grid.model.get());
    grid.view.setModel(&proxy);
    ClickNameHeader(state, grid.view, false);
}
BENCHMARK(BM_HeaderClickSortQtProxy)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// ---------------------------------------------------------------- caller number

// The phonebook opened, with the indexes of its five HIDDEN_ fields.
std::vector<int> OpenWithHiddenColumns(vplat::Dataset& ds)
{
    ds.Open(PhoneBookFile(), PhoneBookFields());
    std::vector<int> cols;
    for (const char* h : kHidden)
        cols.push_back(ds.FieldIndex(h));
    return cols;
}

void BM_NumberScanOneForm(benchmark::State& state)
{
    vplat::Dataset ds;
    const std::vector<int> cols = OpenWithHiddenColumns(ds);
    const QString number = "0299999999x"; // in no row: the whole table is read
    Samples s;
    for (auto _ : state) {
        Timed(state, s, [&] {
            const vplat::Bookmark b = ds.Find([&](const vplat::RowView& r) {
                for (int c : cols)
                    if (r.Text(c) == number)
                        return true;
                return false;
            });
            benchmark::DoNotOptimize(b);
        });
    }
    s.Report(state);
}
BENCHMARK(BM_NumberScanOneForm)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(200);

// The lookup's ten forms (eight whole numbers, two number endings) tried
// on every row in one pass; the first row of the lowest form that matches
// would win.
void BM_NumberScanTenForms(benchmark::State& state)
{
    vplat::Dataset ds;
    const std::vector<int> cols = OpenWithHiddenColumns(ds);
    const QString n = "7654321x", c = "82", a = "2", n2 = n.mid(1);
    const QString whole[] = {n, c + n, a + n, c + a + n, n2, c + n2, a + n2, c + a + n2};
    const QString endings[] = {n, n2};
    Samples s;
    for (auto _ : state) {
        Timed(state, s, [&] {
            int best = 10;
            vplat::Bookmark found = vplat::kNoBookmark;
            ds.Find([&](const vplat::RowView& r) {
                for (int col : cols) {
                    const QStringView v = r.Text(col);
                    if (v.isEmpty())
                        continue;
                    for (int i = 0; i < best && i < 8; ++i)
                        if (v == whole[i]) {
                            best = i;
                            found = r.GetBookmark();
                        }
                    for (int i = 8; i < best; ++i)
                        if (v.endsWith(endings[i - 8])) {
                            best = i;
                            found = r.GetBookmark();
                        }
                }
                return best == 0;
            });
            benchmark::DoNotOptimize(found);
        });
    }
    s.Report(state);
}
BENCHMARK(BM_NumberScanTenForms)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(200);

void BM_NumberScanSql(benchmark::State& state)
{
    sqlite3* db = nullptr;
    sqlite3_open_v2(QFile::encodeName(PhoneBookFile()).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(
        db,
        "SELECT NAME FROM DATA WHERE HIDDEN_MAIN_NUM=?1 OR HIDDEN_OFFICE_TEL1=?1 OR "
        "HIDDEN_OFFICE_TEL2=?1 OR HIDDEN_HOME_TEL=?1 OR HIDDEN_CELLUAR=?1 ORDER BY _ORDER LIMIT 1",
        -1, &st, nullptr);
    TimeSqlStep(state, db, st,
                [](sqlite3_stmt* q) { sqlite3_bind_text(q, 1, "0299999999x", -1, SQLITE_STATIC); });
}
BENCHMARK(BM_NumberScanSql)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(200);

} // namespace

int main(int argc, char** argv)
{
    return benchpb::RunWithQt(argc, argv);
}
