// The call log's add with a full log of 1,000 rows and a phonebook of
// 100,000 contacts, on the program's own path (goal: p99 under 20 ms):
// AddCallLog of a number that is in no contact, the caller-name cache
// emptied first so that every add searches the whole phonebook over its
// written forms, the row inserted, the recent-calls menu rebuilt and the
// oldest row deleted, with the call-log grid shown. Beside it, in the same
// run: the dataset's insert and delete of the same row alone.
// Run with
//   --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
// so the pair interleaves.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QTableView>
#include <QTemporaryDir>

#include "BenchPhonebook.h"
#include "contacts/ContactTables.h"
#include "contacts/UnitConfirmPhoneNumber.h"
#include "contacts/UnitMakeStandardFormat.h"
#include "contacts/UnitPhonebookColumn.h"
#include "contacts/UnitToolbarWin.h"
#include "core/Services.h"
#include "core/UnitCommonProc.h"

namespace {

using namespace benchpb;
constexpr int kContacts = 100000;
constexpr int kLogRows = 1000;

// The program folder with its phonebook and a full call log, made once.
void PrepareProgramFolder()
{
    static QTemporaryDir dir;
    if (!gAppFolder.isEmpty())
        return;
    qputenv("VOCANTRA_HOME", dir.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (dir.path() + "/config").toLocal8Bit());
    gAppFolder = dir.path();
    QDir().mkpath(gAppFolder + "/Database");
    vplat::Dataset pb;
    pb.CreateInMemory(PhoneBookFields());
    FillPhonebook(pb, kContacts);
    if (!pb.SaveToFile(AppFile(kPhoneBookFile)))
        std::abort();
    vplat::Dataset log;
    log.CreateInMemory(CallLogFields());
    const QDateTime base(QDate(2026, 1, 1), QTime(8, 0, 0));
    for (int i = 0; i < kLogRows; ++i) {
        vplat::Record r = log.NewRecord();
        r.SetAsString("CALL_TYPE", i % 3 ? "IN" : "OUT");
        r.SetAsDateTime("DATE_TIME", base.addSecs(qint64(kLogRows - i) * 600));
        r.SetAsString("NAME", QString("Caller %1").arg(i));
        r.SetAsString("PHONE_NUMBER", QString("0215%1").arg(i, 6, 10, QChar('0')));
        r.SetAsString("DURATION", "00:01:30");
        log.Append(r);
    }
    if (!log.SaveToFile(AppFile(kCallLogFile)))
        std::abort();
}

struct Windows {
    Windows()
    {
        PrepareProgramFolder();
        CreateFormConfirmPhoneNumber();
        CreateFormMakeStandardFormat();
        CreateFormPhonebookColumn();
        CreateFormToolbarWin();
        FormToolbarWin->SelectPageByTag(2);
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

QString StartKey(int i)
{
    return QDateTime(QDate(2026, 12, 26), QTime(0, 0, 0)).addSecs(i).toString("yyyyMMddHHmmss");
}

void BM_AddCallLogFullLog(benchmark::State& state)
{
    Windows w;
    vplat::Dataset& log = *FormToolbarWin->ClientDataSetCallLog;
    if (log.RecordCount() != kLogRows)
        state.SkipWithError("call log not full");
    Samples s;
    int i = 0;
    for (auto _ : state) {
        ClearCallerNameCache();
        const QString number = QString("0319%1").arg(i, 6, 10, QChar('0'));
        Timed(state, s, [&] {
            FormToolbarWin->AddCallLog(StartKey(i), number, "A1", "000130", "CO1");
            FormToolbarWin->cxGridCallLogView->viewport()->repaint();
        });
        ++i;
    }
    if (log.RecordCount() != kLogRows)
        state.SkipWithError("the cap did not hold");
    s.Report(state);
}
BENCHMARK(BM_AddCallLogFullLog)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(200);

void BM_CallLogInsertDeleteAlone(benchmark::State& state)
{
    PrepareProgramFolder();
    vplat::Dataset log;
    if (!log.Open(AppFile(kCallLogFile), CallLogFields()))
        state.SkipWithError("no call log");
    Samples s;
    int i = 0;
    for (auto _ : state) {
        Timed(state, s, [&] {
            log.First();
            vplat::Record r = log.NewRecord();
            r.SetAsString("CALL_TYPE", "IN");
            r.SetAsDateTime("DATE_TIME", DecodeCallLogStart(StartKey(i)));
            r.SetAsString("NAME", "Unknown");
            r.SetAsString("PHONE_NUMBER", QString("0319%1").arg(i, 6, 10, QChar('0')));
            r.SetAsString("DURATION", "00:01:30");
            r.SetAsString("COLINE", "CO1");
            log.Insert(r);
            log.Delete(log.BookmarkAt(log.RecordCount() - 1));
        });
        ++i;
    }
    s.Report(state);
}
BENCHMARK(BM_CallLogInsertDeleteAlone)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(200);

} // namespace

int main(int argc, char** argv)
{
    return benchpb::RunWithQt(argc, argv);
}
