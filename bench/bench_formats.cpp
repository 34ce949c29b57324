// The exchange formats at phonebook size, 100,000 contacts of 13 fields:
//   - .xlsx written (goal: 100,000 contacts out in under 10 s) and read,
//     beside openpyxl writing and reading the same workbook;
//   - a dBase contact table read whole, beside dbfread, and the export's
//     pattern (a search by name and number, then a new record) for every
//     contact;
//   - a vCard file of as many cards parsed, beside vobject.
// The Python peers run as processes; their time includes the interpreter's
// start (about 0.1 s). Run with
//   --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
// so the pairs interleave.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <chrono>
#include <cstdlib>
#include <random>

#include "platform/DBase.h"
#include "platform/VCardBook.h"
#include "platform/Workbook.h"

namespace {

using Clock = std::chrono::steady_clock;
using vplat::Workbook;
using vplat::WorkbookSheet;
// Times the program's own .xlsx, dBase and vCard code against Python libraries doing comparable
// work. The data flows one way: Contacts() makes one set of rows, from which XlsxFile(),
// DBaseFile() and VCardFile() each write an input file on first use, and the paired benchmarks
// then read that same file. The files share one temporary folder and are kept for the whole run,
// so benchmarks can run in any order or be filtered. The program's side is timed around its loop
// body, while the Python side hands in its own seconds through SetIterationTime.
constexpr int kContacts = 100000;

// Made on the first call and removed with its contents when the process ends, so paths under it
// stay valid across benchmarks.
QTemporaryDir& Dir()
{
    static QTemporaryDir dir;
    return dir;
}

// The generator has a fixed seed, so each run gets the same rows; they are built once and later
// calls return them from the static list. A change in the number or order of the rng draws changes
// the data of all later contacts. Field positions matter too: the dBase and vCard writers pick
// fields by index.
QList<QStringList> Contacts()
{
    static QList<QStringList> rows;
    if (!rows.isEmpty())
        return rows;
    std::mt19937 rng(11);
    auto digits = [&](int n) {
        QString s;
        for (int i = 0; i < n; ++i)
            s += QChar('0' + int(rng() % 10));
        return s;
    };
    const char* given[] = {"Min", "Ji", "Anna", "Peter", "Kai", "Lena", "Omar", "Yuki", "Zoë", "Tom"};
    for (int i = 0; i < kContacts; ++i) {
        // The running number makes the name unique, which ExportTable() relies on when it expects
        // its searches to miss.
        const QString name = QString::fromUtf8(given[rng() % 10]) + " Person" + QString::number(i);
        rows << QStringList{name,
                            "+82 (2) " + digits(8),
                            "Company " + QString::number(rng() % 5000),
                            "Sales",
                            digits(8),
                            "",
                            digits(8),
                            "p" + QString::number(i) + "@example.org",
                            QString::number(rng() % 999) + " Main Street, Springfield",
                            digits(8),
                            "010 " + digits(8),
                            "",
                            i % 10 == 0 ? "A memo about this contact, one line long" : ""};
    }
    return rows;
}

// Lays the sheet out as captions in row 1, contacts from row 2, one empty row and an end mark.
Workbook ContactBook()
{
    Workbook book;
    WorkbookSheet s;
    s.name = "Data";
    s.textColumns = 13;
    const QList<QStringList> rows = Contacts();
    for (int c = 1; c <= 13; ++c)
        s.SetCell(1, c, "Caption " + QString::number(c));
    for (int r = 0; r < rows.size(); ++r) {
        for (int c = 0; c < 13; ++c)
            s.SetCell(r + 2, c + 1, rows[r][c]);
    }
    // With 100,000 contacts the data fills rows 2 to 100,001, row 100,002 stays empty and END
    // lands in row 100,003, the kContacts + 3 that BM_XlsxRead checks.
    s.SetCell(rows.size() + 3, 1, "END");
    book.sheets << s;
    return book;
}

// Returns the wall time in seconds from before the process starts until it has ended. The -1 waits
// without a limit, because the default of 30 s could cut off a slow peer. A script that exits with
// an error ends the whole run with its stderr shown, so its time is not reported.
double RunPython(const QString& script, const QStringList& args)
{
    QProcess p;
    const auto t0 = Clock::now();
    p.start("/usr/bin/python3", QStringList{"-c", script} + args);
    p.waitForFinished(-1);
    const double s = std::chrono::duration<double>(Clock::now() - t0).count();
    if (p.exitCode() != 0) {
        fprintf(stderr, "%s\n", p.readAllStandardError().constData());
        std::abort();
    }
    return s;
}

const QString& XlsxFile()
{
    static QString path;
    if (path.isEmpty()) {
        path = Dir().path() + "/contacts.xlsx";
        if (!vplat::WriteXlsxFile(path, ContactBook()))
            std::abort();
    }
    return path;
}

void BM_XlsxWrite(benchmark::State& state)
{
    // Built before the loop, so that filling the cells is not counted as writing.
    const Workbook book = ContactBook();
    for (auto _ : state) {
        if (!vplat::WriteXlsxFile(Dir().path() + "/out.xlsx", book))
            state.SkipWithError("write failed");
    }
}

void BM_OpenpyxlWrite(benchmark::State& state)
{
    const char* script = R"(
import sys, openpyxl
src = openpyxl.load_workbook(sys.argv[1], read_only=True).worksheets[0]
rows = [[c.value for c in r] for r in src.iter_rows()]
import time; t0 = time.monotonic()
wb = openpyxl.Workbook(write_only=True)
ws = wb.create_sheet('Data')
for r in rows: ws.append(r)
wb.save(sys.argv[2])
print(time.monotonic() - t0)
)";
    for (auto _ : state) {
        QProcess p;
        // XlsxFile() may have to write its file here, but that does not count: the iteration's
        // time is the number the script prints.
        p.start("/usr/bin/python3", {"-c", script, XlsxFile(), Dir().path() + "/py.xlsx"});
        p.waitForFinished(-1);
        // Only the writing itself: the script times it after loading.
        state.SetIterationTime(p.readAllStandardOutput().trimmed().toDouble());
    }
}

void BM_XlsxRead(benchmark::State& state)
{
    // Fetched before the loop, so that making the file on first use is not timed.
    const QString path = XlsxFile();
    for (auto _ : state) {
        Workbook book;
        // The row count is looked at only after a successful read, so sheets[0] is not touched
        // when reading fails.
        if (!vplat::ReadWorkbookFile(path, book, nullptr, true) || book.sheets[0].RowCount() != kContacts + 3)
            state.SkipWithError("read failed");
    }
}

void BM_OpenpyxlRead(benchmark::State& state)
{
    const char* script = R"(
import sys, openpyxl
ws = openpyxl.load_workbook(sys.argv[1], read_only=True).worksheets[0]
n = sum(1 for r in ws.iter_rows(values_only=True))
)";
    const QString path = XlsxFile();
    for (auto _ : state)
        state.SetIterationTime(RunPython(script, {path}));
}

// The order is tied to map in ExportTable(), which has one entry per field here; a field added or
// moved needs the same change there.
const QList<vplat::DBaseField> kFields = {
    {"ACCOUNTNO", 'C', 20, 0}, {"CONTACT", 'C', 40, 0},  {"PHONE1", 'C', 25, 0},  {"PHONE2", 'C', 25, 0},
    {"PHONE3", 'C', 25, 0},    {"FAX", 'C', 25, 0},      {"COMPANY", 'C', 40, 0}, {"DEPARTMENT", 'C', 35, 0},
    {"ADDRESS1", 'C', 40, 0},  {"ADDRESS2", 'C', 40, 0}, {"NOTES", 'M', 10, 0},
};

// The export's pattern for every contact: a search on name and number,
// then a new record (the table starts empty, so every search misses).
QString ExportTable(const QString& path)
{
    QFile::remove(path);
    // The memo file goes too, so the new table does not start beside old memos. The path is copied
    // first because replace() changes the string in place, and the match is case-sensitive, so
    // callers must pass a name ending in .DBF.
    QFile::remove(QString(path).replace(".DBF", ".dbt"));
    if (!vplat::DBaseTable::Create(path, kFields))
        std::abort();
    vplat::DBaseTable t;
    if (!t.Open(path))
        std::abort();
    // Contact index for each table field: PHONE2 is field 3 and takes c[9], NOTES is field 10 and
    // takes c[12]. The -1 is never used as an index, since field 0 is put together from name,
    // company and number and the loop starts at 1.
    const int map[] = {-1, 0, 1, 9, 10, 6, 2, 3, 8, 11, 12};
    for (const QStringList& c : Contacts()) {
        if (t.Find({"CONTACT", "PHONE1"}, {c[0], c[1]}) >= 0)
            std::abort();
        vplat::DBaseRecord rec = t.NewRecord();
        t.SetValue(rec, 0, c[0] + c[2] + c[1]);
        for (int f = 1; f < kFields.size(); ++f)
            t.SetValue(rec, f, c[map[f]]);
        if (!t.Post(rec))
            std::abort();
    }
    return path;
}

void BM_DBaseExport(benchmark::State& state)
{
    for (auto _ : state)
        ExportTable(Dir().path() + "/EXPORT.DBF");
}

const QString& DBaseFile()
{
    static QString path;
    // A different name from BM_DBaseExport's EXPORT.DBF, which is deleted and rewritten in each
    // iteration.
    if (path.isEmpty())
        path = ExportTable(Dir().path() + "/CONTACT1.DBF");
    return path;
}

void BM_DBaseRead(benchmark::State& state)
{
    const QString path = DBaseFile();
    for (auto _ : state) {
        vplat::DBaseTable t;
        if (!t.Open(path))
            state.SkipWithError("open failed");
        // Adding up the lengths makes the loop fetch every value, and DoNotOptimize keeps the
        // compiler from dropping the sum.
        qint64 n = 0;
        for (int r = 0; r < t.RowCount(); ++r) {
            for (int f = 0; f < t.Fields().size(); ++f)
                n += t.Value(r, f).size();
        }
        benchmark::DoNotOptimize(n);
    }
}

void BM_DbfreadRead(benchmark::State& state)
{
    const char* script = R"(
import sys, dbfread
n = sum(len(str(v)) for r in dbfread.DBF(sys.argv[1]) for v in r.values())
)";
    const QString path = DBaseFile();
    for (auto _ : state)
        state.SetIterationTime(RunPython(script, {path}));
}

const QString& VCardFile()
{
    static QString path;
    if (path.isEmpty()) {
        path = Dir().path() + "/contacts.vcf";
        QList<vplat::VCard> cards;
        // Read in pairs with cols: at k = 5, card field 36 takes c[10], the number starting with
        // 010. Contact fields 4 and 5 are not written to the card.
        const int ids[] = {26, 35, 25, 88, 36, 38, 200, 28, 37, 27, 201};
        const int cols[] = {0, 1, 2, 3, 6, 10, 7, 8, 9, 11, 12};
        for (const QStringList& c : Contacts()) {
            vplat::VCard card;
            for (int k = 0; k < 11; ++k)
                vplat::SetVCardField(card, ids[k], c[cols[k]]);
            cards << card;
        }
        if (!vplat::WriteVCardFile(path, cards))
            std::abort();
    }
    return path;
}

void BM_VCardRead(benchmark::State& state)
{
    const QString path = VCardFile();
    // A new book per iteration, so each one parses the file from the start.
    for (auto _ : state) {
        vplat::VCardBook book;
        if (!book.Open(path) || book.Count() != kContacts)
            state.SkipWithError("read failed");
    }
}

void BM_VobjectRead(benchmark::State& state)
{
    const char* script = R"(
import sys, vobject
n = sum(1 for c in vobject.readComponents(open(sys.argv[1], encoding='utf-8').read()))
)";
    const QString path = VCardFile();
    for (auto _ : state)
        state.SetIterationTime(RunPython(script, {path}));
}

// The Python peers need UseManualTime(), without which the times they set would be ignored. One
// iteration is fixed because a single pass already handles the full 100,000 contacts.
BENCHMARK(BM_XlsxWrite)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_OpenpyxlWrite)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
BENCHMARK(BM_XlsxRead)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_OpenpyxlRead)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
BENCHMARK(BM_DBaseExport)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_DBaseRead)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_DbfreadRead)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
BENCHMARK(BM_VCardRead)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_VobjectRead)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

} // namespace

int main(int argc, char** argv)
{
    // No event loop is run; the Python processes are driven by the blocking waitForFinished()
    // calls.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
