// The contacts window with a phonebook of 100,000 contacts, measured on the
// program's own paths:
//   - creating the window, which opens its four tables and fills the grid
//     (goal: under 1 s), beside the dataset layer opening the same file;
//   - a keystroke in the search box with the window shown: the filter, the
//     grid following, the first row focused and the grid painted (goal: p99
//     under 50 ms), beside the bare dataset filter with its model;
//   - a header click on the name column with the grid painted (goal: under
//     300 ms), beside the table model sorting alone and Qt's sort proxy over
//     the same model;
//   - the caller-name lookup of a number that is in no contact, over the
//     ten written forms, through the contacts services (goal: p99 under
//     10 ms), beside the same ten forms as one SQL query with bound values.
// Per-iteration times give the p50/p99 counters. Run with
//   --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
// so the pairs interleave.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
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
#include "contacts/ContactTables.h"
#include "contacts/UnitConfirmPhoneNumber.h"
#include "contacts/UnitMakeStandardFormat.h"
#include "contacts/UnitPhonebookColumn.h"
#include "contacts/UnitToolbarWin.h"
#include "core/Services.h"
#include "core/UnitCommonProc.h"
#include "ui/DatasetModel.h"

namespace {

using namespace benchpb;
constexpr int kContacts = 100000;

// The program folder with its phonebook of 100,000 contacts, made once.
void PrepareProgramFolder()
{
    static QTemporaryDir dir;
    if (!gAppFolder.isEmpty())
        return;
    qputenv("VOCANTRA_HOME", dir.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (dir.path() + "/config").toLocal8Bit());
    gAppFolder = dir.path();
    QDir().mkpath(gAppFolder + "/Database");
    vplat::Dataset ds;
    ds.CreateInMemory(PhoneBookFields());
    FillPhonebook(ds, kContacts);
    if (!ds.SaveToFile(AppFile(kPhoneBookFile)))
        std::abort();
}

// The contacts windows as the start-up makes them, the tool window shown.
struct Windows {
    Windows()
    {
        PrepareProgramFolder();
        CreateFormConfirmPhoneNumber();
        CreateFormMakeStandardFormat();
        CreateFormPhonebookColumn();
        CreateFormToolbarWin();
        FormToolbarWin->show();
        QApplication::processEvents();
    }
    ~Windows()
    {
        delete FormToolbarWin;
        delete FormPhonebookColumn;
        delete FormMakeStandardFormat;
        delete FormConfirmPhoneNumber;
        gContactsServices = nullptr;
    }
};

// ---------------------------------------------------------------- open

void BM_CreateContactsWindow(benchmark::State& state)
{
    PrepareProgramFolder();
    Samples s;
    for (auto _ : state) {
        Timed(state, s, [&] { CreateFormToolbarWin(); });
        if (FormToolbarWin->ClientDataSetPhoneBook->TotalCount() != kContacts)
            state.SkipWithError("rows missing");
        delete FormToolbarWin;
    }
    s.Report(state);
}
BENCHMARK(BM_CreateContactsWindow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_DatasetOpenAlone(benchmark::State& state)
{
    PrepareProgramFolder();
    Samples s;
    for (auto _ : state) {
        vplat::Dataset ds;
        Timed(state, s, [&] { ds.Open(AppFile(kPhoneBookFile), PhoneBookFields()); });
    }
    s.Report(state);
}
BENCHMARK(BM_DatasetOpenAlone)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// ---------------------------------------------------------------- search keystroke

const QStringList& Keystrokes()
{
    static const QStringList keys
        = {"k", "ki", "kim", "kim ", "kim m", "", "o", "o'", "o'n", "", "p", "pa", "park", "", "z", ""};
    return keys;
}

void BM_SearchKeystrokeInWindow(benchmark::State& state)
{
    Windows w;
    QLineEdit* box = FormToolbarWin->cxTextEditPB_Search;
    QTableView* grid = FormToolbarWin->cxGridPhonebookView;
    Samples s;
    int k = 0;
    for (auto _ : state) {
        const QString t = Keystrokes()[k++ % Keystrokes().size()];
        Timed(state, s, [&] {
            box->setText(t);
            grid->viewport()->repaint();
        });
    }
    s.Report(state);
}
BENCHMARK(BM_SearchKeystrokeInWindow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(160);

void BM_SearchKeystrokeBareFilter(benchmark::State& state)
{
    PrepareProgramFolder();
    vplat::Dataset ds;
    ds.Open(AppFile(kPhoneBookFile), PhoneBookFields());
    vui::DatasetModel model(&ds, {{"PBName", "NAME", "Name"}, {"PBMainNumber", "MAIN_NUM", "Main Number"}});
    const int name = ds.FieldIndex("NAME");
    Samples s;
    int k = 0;
    for (auto _ : state) {
        const QString t = Keystrokes()[k++ % Keystrokes().size()];
        Timed(state, s, [&] {
            if (t.isEmpty())
                ds.ClearFilter();
            else
                ds.SetFilter([name, t](const vplat::RowView& r) {
                    return r.Text(name).startsWith(t, Qt::CaseInsensitive);
                });
        });
    }
    s.Report(state);
}
BENCHMARK(BM_SearchKeystrokeBareFilter)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(160);

// ---------------------------------------------------------------- header click

void BM_HeaderClickInWindow(benchmark::State& state)
{
    Windows w;

    ClickNameHeader(state, *FormToolbarWin->cxGridPhonebookView, true);
}
BENCHMARK(BM_HeaderClickInWindow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_HeaderClickModelAlone(benchmark::State& state)
{
    Windows w;
    vui::DatasetModel* model = FormToolbarWin->DataSourcePhoneBook;
    Samples s;
    int k = 0;
    for (auto _ : state) {
        const Qt::SortOrder order = k++ % 2 ? Qt::DescendingOrder : Qt::AscendingOrder;
        Timed(state, s, [&] { model->sort(0, order); });
    }
    s.Report(state);
}
BENCHMARK(BM_HeaderClickModelAlone)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_HeaderClickQtProxy(benchmark::State& state)
{
    Windows w;
    QSortFilterProxyModel proxy;
    proxy.setSortCaseSensitivity(Qt::CaseInsensitive);
    proxy.setSourceModel(FormToolbarWin->DataSourcePhoneBook);
    QTableView view;
    view.setModel(&proxy);
    view.setSortingEnabled(false);
    view.resize(423, 306);
    view.show();
    QApplication::processEvents();
    ClickNameHeader(state, view, true);
}
BENCHMARK(BM_HeaderClickQtProxy)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// ---------------------------------------------------------------- caller-name lookup

// The ten forms of a number no contact has.
std::vector<TDialDigitsForm> UnknownNumberForms()
{
    const QString n = "76543219", c = "82", a = "02", n2 = n.mid(1);
    return {{n},      {c + n},  {a + n},      {c + a + n}, {n2},
            {c + n2}, {a + n2}, {c + a + n2}, {n, true},   {n2, true}};
}

void BM_LookupUnknownNumber(benchmark::State& state)
{
    Windows w;
    const std::vector<TDialDigitsForm> forms = UnknownNumberForms();
    Samples s;
    for (auto _ : state) {
        QString name;
        Timed(state, s,
              [&] { benchmark::DoNotOptimize(gContactsServices->LookupPhonebookName(forms, name)); });
    }
    s.Report(state);
}
BENCHMARK(BM_LookupUnknownNumber)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(200);

void BM_LookupUnknownNumberSql(benchmark::State& state)
{
    PrepareProgramFolder();
    sqlite3* db = nullptr;
    sqlite3_open_v2(QFile::encodeName(AppFile(kPhoneBookFile)).constData(), &db, SQLITE_OPEN_READONLY,
                    nullptr);
    // Each form over the five columns; the lowest form, then table order.
    QStringList parts;
    const char* cols[] = {"HIDDEN_MAIN_NUM", "HIDDEN_OFFICE_TEL1", "HIDDEN_OFFICE_TEL2", "HIDDEN_HOME_TEL",
                          "HIDDEN_CELLUAR"};
    for (int i = 1; i <= 10; ++i) {
        QStringList any;
        for (const char* c : cols)
            any << (i <= 8 ? QString("%1 = ?%2").arg(c).arg(i) : QString("%1 LIKE '%' || ?%2").arg(c).arg(i));
        parts << QString("WHEN %1 THEN %2").arg(any.join(" OR ")).arg(i);
    }
    const QByteArray sql = ("SELECT NAME, CASE " + parts.join(' ')
                            + " END AS f FROM DATA WHERE f IS NOT NULL "
                              "ORDER BY f, _ORDER LIMIT 1")
                               .toUtf8();
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql.constData(), -1, &st, nullptr) != SQLITE_OK)
        state.SkipWithError(sqlite3_errmsg(db));
    const std::vector<TDialDigitsForm> forms = UnknownNumberForms();
    std::vector<QByteArray> values;
    for (const TDialDigitsForm& f : forms)
        values.push_back(f.Digits.toUtf8());
    TimeSqlStep(state, db, st, [&](sqlite3_stmt* q) {
        for (int i = 0; i < 10; ++i)
            sqlite3_bind_text(q, i + 1, values[size_t(i)].constData(), -1, SQLITE_STATIC);
    });
}
BENCHMARK(BM_LookupUnknownNumberSql)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(50);

} // namespace

int main(int argc, char** argv)
{
    return benchpb::RunWithQt(argc, argv);
}
