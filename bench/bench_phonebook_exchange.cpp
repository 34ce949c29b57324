// The phonebook exchange at size: a 10,000-row workbook (half of it
// contacts the phonebook has, half new) imported into a phonebook of
// 100,000 contacts through the tool window, and the 100,000 contacts
// exported to .xlsx. Each is measured against its floor in the same run,
// interleaved iteration by iteration: the workbook layer alone reading the
// same file, or writing the same cells. Goal: each run under 10 s.
#include "BenchPhonebook.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "contacts/UnitConfirmPhoneNumber.h"
#include "contacts/UnitExcelExchange.h"
#include "contacts/UnitImportExport.h"
#include "contacts/UnitMakeStandardFormat.h"
#include "contacts/UnitPhonebookColumn.h"
#include "contacts/UnitProcessing.h"
#include "contacts/UnitToolbarWin.h"
#include "core/UnitCommonProc.h"

namespace {

using namespace benchpb;
constexpr int kContacts = 100000;
constexpr int kRows = 10000;
// The phonebook's size after the import: the new rows, and the updated
// ones whose name has an apostrophe (imported with a blank, so new too).
int gExpectedAfterImport = 0;

QString Pristine()
{
    return gAppFolder + "/pristine.cds";
}

QString WorkbookPath()
{
    return gAppFolder + "/import.xlsx";
}

// The program folder with a phonebook of 100,000 contacts and the
// workbook to import, made once.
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
    if (!ds.SaveToFile(Pristine()))
        std::abort();
    // The even rows are every 20th contact again (updated), the odd ones new.
    vplat::Workbook book;
    book.sheets.append(vplat::WorkbookSheet());
    vplat::WorkbookSheet& s = book.sheets.first();
    s.name = "Data";
    s.textColumns = 13;
    s.SetCell(1, 1, "Name");
    const std::vector<vplat::Bookmark> all = ds.AllBookmarks();
    gExpectedAfterImport = kContacts;
    for (int i = 0; i < kRows; ++i) {
        const int row = i + 2;
        if (i % 2 == 0) {
            const vplat::RowView r = ds.Row(all[size_t(i) * 10]);
            s.SetCell(row, 1, r.FieldByName("NAME").AsString());
            if (r.FieldByName("NAME").AsString().contains('\''))
                ++gExpectedAfterImport;
            s.SetCell(row, 2, r.FieldByName("MAIN_NUM").AsString());
        } else {
            s.SetCell(row, 1, QString("New Contact %1").arg(i));
            ++gExpectedAfterImport;
            s.SetCell(row, 2, QString("+82 (31) %1").arg(70000000 + i));
        }
        s.SetCell(row, 3, "Imported Co.");
        s.SetCell(row, 8, QString("new%1@example.com").arg(i));
        s.SetCell(row, 11, QString("+82 10 5555 %1").arg(i, 4, 10, QChar('0')));
        s.SetCell(row, 13, "imported from the sheet");
    }
    s.SetCell(kRows + 3, 1, "END");
    if (!vplat::WriteXlsxFile(WorkbookPath(), book))
        std::abort();
}

// The contacts windows as the start-up makes them, on a fresh copy of the
// 100,000 contacts, the tool window shown.
struct Windows {
    Windows()
    {
        PrepareProgramFolder();
        QFile::remove(AppFile(kPhoneBookFile));
        QFile::copy(Pristine(), AppFile(kPhoneBookFile));
        CreateFormConfirmPhoneNumber();
        CreateFormMakeStandardFormat();
        CreateFormPhonebookColumn();
        CreateFormToolbarWin();
        FormToolbarWin->show();
        QApplication::processEvents();
    }
    ~Windows()
    {
        delete FormProcessing;
        delete FormToolbarWin;
        delete FormPhonebookColumn;
        delete FormMakeStandardFormat;
        delete FormConfirmPhoneNumber;
        gContactsServices = nullptr;
    }
};

// Even iterations: the import through the tool window, progress window
// and all; odd: the workbook layer reading the same file (the floor).
void BM_ImportWorkbookInto100k(benchmark::State& state)
{
    PrepareProgramFolder();
    Samples full, floor;
    int k = 0;
    for (auto _ : state) {
        if (k++ % 2 == 0) {
            Windows w;
            Timed(state, full, [&] {
                FormToolbarWin->ImportFromExcel(WorkbookPath());
                WaitForExchangeRuns();
            });
            if (FormToolbarWin->ClientDataSetPhoneBook->TotalCount() != gExpectedAfterImport)
                state.SkipWithError("rows missing");
        } else {
            Timed(state, floor, [&] {
                vplat::Workbook book;
                vplat::ReadWorkbookFile(WorkbookPath(), book, nullptr, true);
            });
        }
    }
    state.counters["import_p50_ms"] = full.Pct(0.5);
    state.counters["read_only_p50_ms"] = floor.Pct(0.5);
}
BENCHMARK(BM_ImportWorkbookInto100k)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(6);

// Even iterations: the export of 100,000 contacts through the tool window;
// odd: the workbook layer writing the same cells (the floor).
void BM_Export100kToXlsx(benchmark::State& state)
{
    Windows w;
    const QString out = gAppFolder + "/export.xlsx";
    // The floor's book: the cells the export writes.
    vplat::Workbook book;
    book.sheets.append(vplat::WorkbookSheet());
    vplat::WorkbookSheet& s = book.sheets.first();
    s.name = "Data";
    s.textColumns = 13;
    const std::vector<DETAIL_INFO> rows = CopyPhonebook(*FormToolbarWin->ClientDataSetPhoneBook);
    for (size_t i = 0; i < rows.size(); ++i)
        for (int c = 0; c < 13; ++c)
            s.SetCell(int(i) + 2, c + 1, rows[i].*kContactColumns[c].Member);
    Samples full, floor;
    int k = 0;
    for (auto _ : state) {
        QFile::remove(out);
        if (k++ % 2 == 0) {
            Timed(state, full, [&] {
                FormToolbarWin->ExportToExcel(out);
                WaitForExchangeRuns();
            });
            if (!QFile::exists(out))
                state.SkipWithError("no workbook");
        } else {
            Timed(state, floor, [&] { vplat::WriteXlsxFile(out, book); });
        }
    }
    state.counters["export_p50_ms"] = full.Pct(0.5);
    state.counters["write_only_p50_ms"] = floor.Pct(0.5);
}
BENCHMARK(BM_Export100kToXlsx)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(6);

} // namespace

int main(int argc, char** argv)
{
    return benchpb::RunWithQt(argc, argv);
}
