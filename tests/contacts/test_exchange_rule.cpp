// The import rule every importer applies, the runs with the progress window
// and its Cancel, the import options, the phonebook's dated backups and
// reserved names, the chooser, the menu, and the two windows rendered.
#include "contacts/ExchangeFixture.h"
#include "contacts/UnitExcelExchange.h"
#include "contacts/UnitImportExportType.h"
#include "contacts/UnitPhonebookFiles.h"
#include "contacts/UnitProcessing.h"
#include "contacts/UnitToolbarWin.h"
#include "core/UnitCommonProc.h"
#include "core/UnitDialRules.h"
#include "core/UnitLanguage.h"
#include "ui/DatasetModel.h"
#include "ui/SkinProbe.h"
#include "ui/zwImageBtn.h"
#include "ui/zwToolbarBtn.h"

#include <QAction>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMovie>
#include <QProgressBar>
#include <QRadioButton>
#include <QTableView>
#include <QTimer>

using namespace ctest;

namespace {

// ListRun keeps a bare pointer to log, and the runner is shared by all tests. A failed ASSERT can
// leave a run in the queue, so the log can't be a local of the test body.
class ExchangeRule : public ExchangeTest {
protected:
    // What the runs of ListRun did (outlives a test body that stops early).
    std::vector<QString> log;
};

// A run over a list of contacts merged by the rule, for the runner's tests.
class ListRun : public TExchangeRun {
public:
    // The dataset and the log are borrowed and must outlive the run. The contacts are owned,
    // because the list given by the caller is gone by the time Step reads it.
    ListRun(vplat::Dataset* ds, std::vector<DETAIL_INFO> in, std::vector<QString>* log)
        : m_ds(ds), m_in(std::move(in)), m_log(log)
    { }
    bool IsImport() const override { return true; }
    bool Begin(int& total) override
    {
        // The merger is made when the run begins and not in the constructor: a queued run is
        // constructed while another one is still writing to the table.
        m_merger = std::make_unique<TImportMerger>(m_ds);
        total = int(m_in.size());
        m_log->push_back("begin");
        return true;
    }
    // Records are counted from 1, so record i is m_in[i - 1]. The name is set before the merge, so
    // it is known for a record that fails as well. A failed merge returns Fail, which ends the
    // run.
    TStep Step(int i, QString& name) override
    {
        name = m_in[size_t(i - 1)].NAME;
        return m_merger->Merge(m_in[size_t(i - 1)], true) ? TStep::Next : TStep::Fail;
    }
    void Finish(bool cancelled, bool failed) override
    {
        // The bools print as 0 or 1. A run adds one line when it begins and one when it ends,
        // which is what the tests count on when they index the log.
        m_log->push_back(QString("end cancelled=%1 failed=%2").arg(cancelled).arg(failed));
    }

private:
    vplat::Dataset* m_ds;
    std::vector<DETAIL_INFO> m_in;
    std::vector<QString>* m_log;
    std::unique_ptr<TImportMerger> m_merger;
};

// The names carry the number, as in Contact 10, so ranges that don't overlap give contacts that
// never merge with each other: Many(3, 10) makes 10, 11 and 12.
std::vector<DETAIL_INFO> Many(int n, int from = 0)
{
    std::vector<DETAIL_INFO> v;
    for (int i = 0; i < n; ++i)
        v.push_back(ExchangeTest::Full(from + i));
    return v;
}

} // namespace

TEST_F(ExchangeRule, MergesByNameAndMainNumberInAnyLetterCase)
{
    // Name and main number must both match. The incoming name is normalised first: O'Neil becomes
    // O Neil and so finds the stored o neil. Case is ignored but spaces are not: "Ann " and "Ann"
    // stay two contacts. storedName is the name in the top row afterwards, which takes the
    // incoming letter case after an edit.
    struct Case {
        const char* existingName;
        const char* existingMain;
        const char* incomingName;
        const char* incomingMain;
        bool edits;
        const char* storedName;
    } cases[] = {
        {"O Neil", "100", "O'Neil", "100", true, "O Neil"},
        {"o neil", "100", "O'Neil", "100", true, "O Neil"},
        {"ANN", "ab1", "ann", "AB1", true, "ann"},
        {"Ann", "100", "Ann", "101", false, "Ann"},
        {"Ann", "100", "Anne", "100", false, "Anne"},
        {"Ann ", "100", "Ann", "100", false, "Ann"}, // whole values only
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.incomingName);
        Phonebook().EmptyDataSet();
        DETAIL_INFO old = Contact(c.existingName, c.existingMain);
        old.IMG_PATH = "/pictures/ann.png";
        old.OFFICE_TEL2 = "555";
        old.EMAIL_ADDR = "old@example.org";
        const vplat::Bookmark b = Add(old);
        TImportMerger merger(&Phonebook());
        DETAIL_INFO in = Contact(c.incomingName, c.incomingMain);
        in.OFFICE_TEL2 = "999";
        // The false says that the source has no OFFICE_TEL2. The 999 set above must therefore
        // reach neither an edited row, which keeps 555, nor a new one, which stays empty.
        ASSERT_TRUE(merger.Merge(in, false));
        ASSERT_EQ(Phonebook().TotalCount(), c.edits ? 1 : 2);
        const vplat::Bookmark top = Phonebook().AllBookmarks().front();
        EXPECT_EQ(Field(top, "NAME"), c.storedName);
        if (c.edits) {
            // The same bookmark shows that the row was edited in place and not deleted and added
            // again.
            EXPECT_EQ(top, b);
            EXPECT_EQ(Field(b, "IMG_PATH"), "/pictures/ann.png") << "an edited row keeps its picture";
            EXPECT_EQ(Field(b, "OFFICE_TEL2"), "555") << "a source without it keeps OFFICE_TEL2";
            EXPECT_EQ(Field(b, "EMAIL_ADDR"), "")
                << "a column the source brings is overwritten, also with empty";
        } else {
            EXPECT_NE(top, b) << "new rows come first";
            EXPECT_EQ(Field(top, "IMG_PATH"), "");
            EXPECT_EQ(Field(top, "OFFICE_TEL2"), "");
        }
    }
}

TEST_F(ExchangeRule, RecomputesTheDialDigitTwinsAndReleasesTheRow)
{
    WriteSetting("MYCOUNTRYCODE", "44");
    DETAIL_INFO old = Contact("Ann", "100");
    old.OFFICE_TEL2 = "+44 (20) 7946 0000";
    const vplat::Bookmark b = Add(old);
    // A twin left stale by another program.
    vplat::Record r = Phonebook().RecordAt(b);
    // OFFICE_TEL2 isn't part of this merge, yet its twin must be put right as well. Recomputing
    // just the numbers that the source brings would leave this one stale.
    r.SetAsString("HIDDEN_OFFICE_TEL2", "stale");
    ASSERT_TRUE(Phonebook().Post(b, r));
    TImportMerger merger(&Phonebook());
    DETAIL_INFO in = Contact("Ann", "100");
    in.OFFICE_TEL1 = "+44 (20) 7946 0001";
    in.HOME_TEL = "(020) 7946 0002";
    in.CELLUAR = "07700 900123";
    ASSERT_TRUE(merger.Merge(in, false));
    // The expected value is worked out from the stored number by the same rules, so no digits are
    // fixed here. The two arrays run in parallel: index i names a number field and its hidden
    // twin.
    for (size_t i = 0; i < kNumberFields.size(); ++i)
        EXPECT_EQ(Field(b, kHiddenNumberFields[i]), ApplyDialingRules(Field(b, kNumberFields[i])))
            << kHiddenNumberFields[i];
    EXPECT_NE(Field(b, "HIDDEN_OFFICE_TEL2"), "stale");
    // RELATED_WND has to read 0 once the row has been written, or it would still look taken.
    EXPECT_EQ(Field(b, "RELATED_WND"), "0");
}

TEST_F(ExchangeRule, TheFirstOfTwinsInTableOrderIsEditedAndLaterWritersAreSeen)
{
    // Two rows equal on NAME and MAIN_NUM (written by another program).
    vplat::Record twin = Phonebook().NewRecord();
    twin.SetAsString("NAME", "Ann");
    twin.SetAsString("MAIN_NUM", "100");
    const vplat::Bookmark second = Phonebook().Append(twin);
    // This row is created after the other but stands before it, so the test can tell table order
    // from the order of creation.
    const vplat::Bookmark first = Phonebook().InsertBefore(second, twin);
    TImportMerger merger(&Phonebook());
    DETAIL_INFO in = Contact("ann", "100");
    in.OFFICE = "Acme";
    ASSERT_TRUE(merger.Merge(in, true));
    EXPECT_EQ(Field(first, "OFFICE"), "Acme");
    EXPECT_EQ(Field(second, "OFFICE"), "");
    // A row added by the editor during the run is matched, one deleted is not.
    const vplat::Bookmark bob = Add("Bob", "200");
    // The merger was made before Bob was added. A lookup built once at the start would miss him
    // and insert a second Bob.
    ASSERT_TRUE(merger.Merge(Contact("BOB", "200"), true));
    EXPECT_EQ(Field(bob, "NAME"), "BOB");
    ASSERT_TRUE(Phonebook().Delete(bob));
    // Bob's row is gone by now, so the merge must insert him anew rather than write to a deleted
    // row. The total of 3 is the two Anns and this Bob.
    ASSERT_TRUE(merger.Merge(Contact("Bob", "200"), true));
    EXPECT_EQ(Phonebook().TotalCount(), 3);
}

TEST_F(ExchangeRule, AFailedWriteStopsTheRunAndKeepsWhatWasPosted)
{
    // The fake table: the third write fails as a full disk would.
    vplat::Dataset mem;
    ASSERT_TRUE(mem.CreateInMemory(PhoneBookFields()));
    mem.SimulateWriteFailures(0);
    TExchangeRunner::Instance().Submit(std::make_unique<ListRun>(&mem, Many(2), &log));
    Finish();
    // One write fails, the first of this run. If the run went on, its other two records would be
    // stored and the total would be 4 and not 2.
    mem.SimulateWriteFailures(1);
    TExchangeRunner::Instance().Submit(std::make_unique<ListRun>(&mem, Many(3, 10), &log));
    Finish();
    EXPECT_EQ(mem.TotalCount(), 2);
    // Two lines per run: a run that fails still gets its Finish, with failed set.
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[3], "end cancelled=0 failed=1");
}

TEST_F(ExchangeRule, ProgressCountsEachRecordAndCancelStopsAfterTheRecordInHand)
{
    // One record for each turn of the event loop makes the run countable: three calls of
    // processEvents handle three records.
    TExchangeRunner::Instance().SetRecordsPerTurn(1);
    TExchangeRunner::Instance().Submit(std::make_unique<ListRun>(&Phonebook(), Many(120), &log));
    // Submit creates the window at once, so it can be checked before the event loop has run.
    ASSERT_TRUE(FormProcessing);
    EXPECT_FALSE(FormProcessing->isVisible()) << "shown by the first record, not before";
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
    EXPECT_TRUE(FormProcessing->isVisible());
    EXPECT_EQ(FormProcessing->LabelCurrentTotal->text(), "3 / 120");
    // The third record is Contact 2, because the names count from 0 and the label from 1.
    EXPECT_EQ(FormProcessing->LabelContents->text(), "Contact 2");
    // 3 of 120 is 2.5 percent, which the whole-number bar shows as 2.
    EXPECT_EQ(FormProcessing->cxProgressBar->value(), 2); // 3 / 120 x 100
    EXPECT_TRUE(FormProcessing->IsImport);
    // Cancel hides the window right away, but the run ends later, in Finish, where its closing log
    // line is written.
    FormProcessing->btnCancelClick();
    EXPECT_FALSE(FormProcessing->isVisible()) << "the window closes at once";
    Finish();
    // The three records already written stay: cancelling doesn't take anything back.
    EXPECT_EQ(Phonebook().TotalCount(), 3) << "no record is read after Cancel";
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[1], "end cancelled=1 failed=0");
    // The bar is filled at the end of a cancelled run too.
    EXPECT_EQ(FormProcessing->cxProgressBar->value(), 100);
}

TEST_F(ExchangeRule, ARunHandedOverDuringAnotherWaitsForIt)
{
    TExchangeRunner::Instance().SetRecordsPerTurn(1);
    TExchangeRunner::Instance().Submit(std::make_unique<ListRun>(&Phonebook(), Many(5), &log));
    QCoreApplication::processEvents();
    // This call just queues the run. Its contacts start at 100, so none merges with those of the
    // first run, and the total is 5 + 5 = 10.
    TExchangeRunner::Instance().Submit(std::make_unique<ListRun>(&Phonebook(), Many(5, 100), &log));
    EXPECT_EQ(log.size(), 1u) << "the second run has not begun";
    bool idle = false;
    // The callback is registered while one run is under way and another is queued. It holds idle
    // by reference, so the queue has to be drained before the test ends.
    TExchangeRunner::Instance().WhenIdle([&] { idle = true; });
    Finish();
    EXPECT_TRUE(idle);
    ASSERT_EQ(log.size(), 4u);
    // The first run must have ended before the second logs its begin, so the two never write to
    // the table by turns.
    EXPECT_EQ(log[1], "end cancelled=0 failed=0");
    EXPECT_EQ(log[2], "begin");
    EXPECT_EQ(Phonebook().TotalCount(), 10);
}

TEST_F(ExchangeRule, BackupNamesAndStamps)
{
    EXPECT_EQ(SanitizeFileName("2026-12-15 09:26:11"), "2026-12-15 09_26_11");
    // An asterisk becomes a dot, the other characters that file names can't hold become
    // underscores. Spaces and hyphens stay, as the stamp above shows.
    EXPECT_EQ(SanitizeFileName("a*b\\c/d:e?f\"g<h>i|j"), "a.b_c_d_e_f_g_h_i_j");
    const QDateTime when(QDate(2026, 12, 15), QTime(9, 26, 11));
    const QLocale c(QLocale::C);
    // The date part follows the locale's short format, so just that part and the space after it
    // are compared.
    EXPECT_TRUE(BackupStamp(when, c).startsWith(c.toString(when.date(), QLocale::ShortFormat) + " "));
    EXPECT_EQ(BackupFileName(dir, "2026-12-15 09:26:11"), dir + "/PhoneBook_2026-12-15 09_26_11.cds");
    // The plain name and the one numbered 2 are taken. Counting starts at 2, so the next free name
    // is number 3.
    for (const char* taken : {"PhoneBook_x.cds", "PhoneBook_x (2).cds"}) {
        QFile f(dir + "/" + taken);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    EXPECT_EQ(BackupFileName(dir, "x"), dir + "/PhoneBook_x (3).cds");
}

TEST_F(ExchangeRule, NewKeepsTheOldRowsInABackupAndTwiceKeepsBoth)
{
    Add("Ann", "100");
    Add("Bob", "200");
    win->NewPhoneBook();
    EXPECT_EQ(Phonebook().TotalCount(), 0);
    EXPECT_EQ(Phonebook().FileName(), AppFile(kPhoneBookFile));
    Add("Cid", "300");
    // Both backups can fall within one second and so get the same stamp. The number added to a
    // taken name keeps the second from replacing the first.
    win->NewPhoneBook();
    const QStringList backups = QDir(QFileInfo(AppFile(kPhoneBookFile)).absolutePath())
                                    .entryList({"PhoneBook_*.cds"}, QDir::Files, QDir::Time | QDir::Reversed);
    ASSERT_EQ(backups.size(), 2) << backups.join(", ").toStdString();
    std::vector<int> counts;
    for (const QString& b : backups) {
        vplat::Dataset ds;
        ASSERT_TRUE(ds.Open(QFileInfo(AppFile(kPhoneBookFile)).absolutePath() + "/" + b));
        counts.push_back(ds.TotalCount());
    }
    // The two files may carry the same time, so their order in the listing isn't reliable and the
    // counts are sorted: 1 for Cid, 2 for Ann and Bob.
    std::sort(counts.begin(), counts.end());
    EXPECT_EQ(counts, (std::vector<int>{1, 2}));
    // The grid's model has to follow the emptied table, not just the dataset.
    EXPECT_EQ(win->DataSourcePhoneBook->rowCount(), 0);
}

TEST_F(ExchangeRule, OpenAndSaveAsRefuseTheProgramsOtherFiles)
{
    Add("Ann", "100");
    const QString db = QFileInfo(AppFile(kPhoneBookFile)).absolutePath();
    // The reserved names count in any letter case and also in a path that goes through "..".
    // Opening one is refused as a wrong format, saving over one as a file that exists. The last
    // case is an ordinary name and goes through.
    struct Case {
        QString path;
        bool save;
        const char* message; // empty: accepted
    } cases[] = {
        {db + "/CALLLOG.CDS", false, "error_not_phonebook_format"},
        {db + "/../Database/msgsms.cds", false, "error_not_phonebook_format"},
        {db + "/Phonebook.cds", true, "error_file_found_existed_key"},
        {db + "/PHONEBOOK.CDS", true, "error_file_found_existed_key"},
        {db + "/RecList.cds", true, "error_file_found_existed_key"},
        {dir + "/copy.cds", true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        // The boxes of the case before are dropped, so the text compared below belongs to this
        // case alone.
        phone.boxes.clear();
        fileAnswers = {c.path};
        if (c.save)
            win->SavePhoneBookAs();
        else
            win->OpenPhoneBookFile();
        EXPECT_EQ(phone.Texts(), QString(c.message).isEmpty() ? QString() : GetText(c.message));
        // Save As writes a copy: even after it succeeds the phonebook stays on its default file.
        EXPECT_EQ(Phonebook().FileName(), AppFile(kPhoneBookFile));
    }
    vplat::Dataset copy;
    ASSERT_TRUE(copy.Open(dir + "/copy.cds", PhoneBookFields()));
    EXPECT_EQ(copy.TotalCount(), 1);
}

TEST_F(ExchangeRule, OpenTakesAnotherPhonebookAndRefusesAnythingElse)
{
    Add("Ann", "100");
    // Another phonebook: its rows show, the default file gets them, later
    // edits go to the opened file.
    {
        vplat::Dataset other;
        ASSERT_TRUE(other.CreateDataSet(dir + "/other.cds", PhoneBookFields()));
        vplat::Record r = other.NewRecord();
        r.SetAsString("NAME", "Zed");
        ASSERT_NE(other.Append(r), vplat::kNoBookmark);
    }
    fileAnswers = {dir + "/other.cds"};
    win->OpenPhoneBookFile();
    EXPECT_TRUE(phone.boxes.empty());
    EXPECT_EQ(Names(), QStringList{"Zed"});
    EXPECT_EQ(Phonebook().FileName(), dir + "/other.cds");
    Add("Yan", "5");
    // Closed first, so that both files can be opened on their own and their contents compared.
    Phonebook().Close();
    {
        vplat::Dataset def;
        ASSERT_TRUE(def.Open(AppFile(kPhoneBookFile)));
        // The default file got Zed when the other file was opened, in place of Ann. Yan was added
        // afterwards and went to other.cds alone, which therefore has two rows.
        EXPECT_EQ(def.TotalCount(), 1);
        vplat::Dataset other;
        ASSERT_TRUE(def.IsOpen());
        def.Close();
        ASSERT_TRUE(other.Open(dir + "/other.cds"));
        EXPECT_EQ(other.TotalCount(), 2);
    }
    win->OpenPhoneBook();
    // A call log and a file that is no dataset: refused, back to the default.
    vplat::Dataset log;
    // This is a sound dataset with the wrong fields, while junk.cds can't be read as a dataset at
    // all. Both must end in the same message and leave the default phonebook open.
    ASSERT_TRUE(log.CreateDataSet(dir + "/log.cds", CallLogFields()));
    log.Close();
    QFile junk(dir + "/junk.cds");
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("not a table");
    junk.close();
    for (const char* name : {"/log.cds", "/junk.cds"}) {
        phone.boxes.clear();
        fileAnswers = {dir + name};
        win->OpenPhoneBookFile();
        EXPECT_EQ(phone.Texts(), GetText("error_not_phonebook_format")) << name;
        EXPECT_EQ(Phonebook().FileName(), AppFile(kPhoneBookFile));
        EXPECT_EQ(Names(), QStringList{"Zed"});
    }
    QFile junkAfter(dir + "/junk.cds");
    ASSERT_TRUE(junkAfter.open(QIODevice::ReadOnly));
    EXPECT_EQ(junkAfter.readAll(), QByteArray("not a table")) << "the chosen file is never touched";
}

TEST_F(ExchangeRule, ChooserPathControlsAndExcelExportName)
{
    CreateFormImportExportType();
    TFormImportExportType* f = FormImportExportType;
    // Each source enables its own path control and disables the other two. Source 0 takes no path,
    // so all three are off.
    struct Case {
        int source;
        bool act, goldMine, excel;
    } cases[] = {
        {0, false, false, false}, {1, true, false, false}, {2, false, true, false}, {3, false, false, true}};
    for (const Case& c : cases) {
        f->RadioOf(c.source)->click();
        EXPECT_EQ(f->EditActPath->isEnabled(), c.act) << c.source;
        EXPECT_EQ(f->btnGoldMinePath->isEnabled(), c.goldMine) << c.source;
        EXPECT_EQ(f->EditExcelPath->isEnabled(), c.excel) << c.source;
    }
    // An .xls ending gets one more x in its own letter case, so B.XLS becomes B.XLSX. A foreign
    // ending is kept as part of the name: d.txt becomes d.txt.xlsx.
    struct Name {
        const char* in;
        const char* out;
    } names[] = {{"a", "a.xlsx"},
                 {"a.xls", "a.xlsx"},
                 {"B.XLS", "B.XLSX"},
                 {"c.XLSX", "c.XLSX"},
                 {"d.txt", "d.txt.xlsx"}};
    for (const Name& n : names)
        EXPECT_EQ(ExcelExportFileName(n.in), n.out);
    // Export to a file that exists (by the name the export writes): OK is
    // refused, the edit emptied, the dialog stays.
    QFile(dir + "/taken.xlsx").open(QIODevice::WriteOnly);
    f->IsImport = false;
    f->RadioButtonExcel->click();
    // The typed name ends in .xls and has blanks around it. It must be trimmed and turned into
    // taken.xlsx before the check, or the existing file would go unnoticed.
    f->EditExcelPath->setText("  " + dir + "/taken.xls \t");
    f->show();
    f->btnOKClick();
    EXPECT_EQ(phone.Texts(), GetText("error_file_found_existed"));
    EXPECT_TRUE(f->EditExcelPath->text().isEmpty());
    EXPECT_TRUE(f->isVisible());
    // The path button of the export, a name that exists: cleared as well.
    phone.boxes.clear();
    fileAnswers = {dir + "/taken.xlsx"};
    f->btnPathClick(kSourceExcel);
    EXPECT_EQ(phone.Texts(), GetText("error_file_found_existed"));
    EXPECT_TRUE(f->Path.isEmpty());
    // The export asks with a save dialog.
    EXPECT_TRUE(dialogsAsked.last().startsWith("save "));
    // An import path: trimmed, taken as typed.
    f->IsImport = true;
    // The same file that blocked the export is accepted here, because an import needs a file that
    // exists.
    f->EditExcelPath->setText("  " + dir + "/taken.xlsx \n");
    f->btnOKClick();
    EXPECT_EQ(f->Type, kSourceExcel);
    EXPECT_EQ(f->Path, dir + "/taken.xlsx");
    EXPECT_EQ(f->result(), QDialog::Accepted);
}

TEST_F(ExchangeRule, ImportThroughTheChooserLocksTheEditingControlsWhileItRuns)
{
    std::vector<DETAIL_INFO> people = Many(3);
    vplat::Workbook book;
    vplat::WorkbookSheet s;
    s.SetCell(1, 1, "Name");
    // Cells count from 1 and row 1 holds the heading, so contact i goes to row i + 2. Each column
    // finds its field through the member pointer in kContactColumns.
    for (int i = 0; i < 3; ++i)
        for (int c = 0; c < 13; ++c)
            s.SetCell(i + 2, c + 1, people[size_t(i)].*kContactColumns[c].Member);
    // The contacts fill rows 2 to 4 and row 5 stays blank. END must not come in as a fourth
    // contact.
    s.SetCell(6, 1, "END");
    book.sheets << s;
    ASSERT_TRUE(vplat::WriteXlsxFile(dir + "/in.xlsx", book));
    win->cxTextEditPB_Search->setText("zzz");
    // With one record per turn the run is still going when the click returns, so the locked
    // controls can be seen.
    TExchangeRunner::Instance().SetRecordsPerTurn(1);
    CreateFormImportExportType();
    // The answer has to be set up before the click, because dxBarImportClick returns only after
    // the chooser has been closed.
    WhenChooserShown([this] {
        FormImportExportType->RadioButtonExcel->click();
        FormImportExportType->EditExcelPath->setText(dir + "/in.xlsx");
        FormImportExportType->btnOKClick();
    });
    dxBarImportClick();
    EXPECT_FALSE(FormImportExportType->isVisible());
    EXPECT_TRUE(win->cxTextEditPB_Search->text().isEmpty());
    EXPECT_FALSE(win->btnPB_New->isEnabled());
    EXPECT_FALSE(win->cxGridPhonebookView->isEnabled());
    Finish();
    EXPECT_TRUE(win->btnPB_New->isEnabled());
    EXPECT_TRUE(win->cxGridPhonebookView->isEnabled());
    EXPECT_EQ(Names(), (QStringList{"Contact 2", "Contact 1", "Contact 0"})) << "each new row at the top";
    EXPECT_EQ(Option("LastImport"), "EXCEL");
    EXPECT_EQ(Option("LastImportPath"), dir + "/in.xlsx");
    // Cancelled chooser: nothing happens.
    WhenChooserShown([] { FormImportExportType->btnCancelClick(); });
    // A marker that a finished import would overwrite: it shows that a cancelled chooser starts no
    // run.
    SetOption("LastImport", "none");
    dxBarImportClick();
    Finish();
    EXPECT_TRUE(win->btnPB_New->isEnabled());
    EXPECT_EQ(Option("LastImport"), "none");
}

TEST_F(ExchangeRule, TheMenuItemsAndTheSyncSwitch)
{
    QMenu tools;
    tools.addAction("Hotkeys");
    const TPhonebookMenu m = AddPhonebookManagementMenu(&tools);
    EXPECT_EQ(tools.actions().first(), m.dxBarSubItemPhoneBookManager->menuAction());
    EXPECT_EQ(m.dxBarSubItemPhoneBookManager->title(), GetText("menu_tools_phonebook_manage"));
    ASSERT_EQ(m.dxBarSubItemPhoneBookManager->actions().size(), 6);
    m.dxBarSync->trigger();
    EXPECT_EQ(Option("SyncDatabase"), "ON");
    m.dxBarSync->trigger();
    EXPECT_EQ(Option("SyncDatabase"), "OFF");
    SetOption("SyncDatabase", "ON");
    // The option was changed behind the menu's back, so the check mark is still off. It is read
    // again when the menu is about to open, a signal sent by hand here.
    emit tools.aboutToShow();
    EXPECT_TRUE(m.dxBarSync->isChecked()) << "the check follows the option";
    m.dxBarSubItemPhoneBookManager->popup(QPoint(0, 0));
    const QImage img = m.dxBarSubItemPhoneBookManager->grab().toImage();
    skinprobe::SaveRender(img, "exchange_phonebook_menu.png");
    EXPECT_GT(img.height(), 6 * 16) << "six items";
    m.dxBarSubItemPhoneBookManager->hide();
    Add("Ann", "100");
    m.dxBarNew->trigger();
    EXPECT_EQ(Phonebook().TotalCount(), 0);
}

TEST_F(ExchangeRule, SyncAtLogInRunsTheLastImportAgain)
{
    vplat::Workbook book;
    vplat::WorkbookSheet s;
    s.SetCell(1, 1, "Name");
    s.SetCell(2, 1, "Ann");
    s.SetCell(2, 2, "100");
    book.sheets << s;
    ASSERT_TRUE(vplat::WriteXlsxFile(dir + "/sync.xlsx", book));
    // A run starts only when the switch is ON and the last source is one that can be repeated,
    // here EXCEL. That case comes last because the phonebook isn't emptied between cases: its row
    // would spoil a later count of 0.
    struct Case {
        const char* sync;
        const char* last;
        int rows;
    } cases[] = {{"OFF", "EXCEL", 0}, {"ON", "OUTLOOK", 0}, {"ON", "other", 0}, {"ON", "EXCEL", 1}};
    for (const Case& c : cases) {
        SetOption("SyncDatabase", c.sync);
        SetOption("LastImport", c.last);
        // The path has no extension, yet the import must find sync.xlsx.
        SetOption("LastImportPath", dir + "/sync");
        SyncDatabaseOnLogin();
        QCoreApplication::processEvents();
        Finish();
        EXPECT_EQ(Phonebook().TotalCount(), c.rows) << c.sync << " " << c.last;
    }
    EXPECT_EQ(Option("LastImportPath"), dir + "/sync") << "recorded as given, without the extension";
}

TEST_F(ExchangeRule, RenderTheChooserAndTheProgressWindowMidRun)
{
    CreateFormImportExportType();
    TFormImportExportType* f = FormImportExportType;
    f->IsImport = true;
    f->RadioButtonExcel->click();
    f->EditExcelPath->setText("/home/user/Contacts/phonebook.xlsx");
    f->show();
    f->FormShow();
    QImage img = f->grab().toImage();
    ASSERT_EQ(img.size(), QSize(293, 182));
    skinprobe::SaveRender(img, "exchange_chooser.png");
    skinprobe::ExpectSkinFrame(img, 150);
    f->hide();

    TExchangeRunner::Instance().SetRecordsPerTurn(1);
    TExchangeRunner::Instance().Submit(std::make_unique<ListRun>(&Phonebook(), Many(120), &log));
    // 45 turns of one record each bring the label to 45 / 120.
    for (int i = 0; i < 45; ++i)
        QCoreApplication::processEvents();
    ASSERT_TRUE(FormProcessing->isVisible());
    ASSERT_TRUE(FormProcessing->Movie()) << "the import clip is found in the program's Resource folder";
    EXPECT_TRUE(FormProcessing->Movie()->isValid());
    EXPECT_GT(FormProcessing->Movie()->frameCount(), 10);
    // A fixed frame makes the picture independent of how long the run took. The check above makes
    // sure that frame 9 exists.
    FormProcessing->Movie()->jumpToFrame(9);
    img = FormProcessing->grab().toImage();
    ASSERT_EQ(img.size(), QSize(337, 144));
    skinprobe::SaveRender(img, "exchange_progress.png");
    skinprobe::ExpectSkinFrame(img, 150);
    EXPECT_EQ(FormProcessing->LabelCurrentTotal->text(), "45 / 120");
    // The clip is drawn: its place is not the plain panel.
    const QPoint clip = FormProcessing->AnimateImportExport->geometry().center();
    // The point lies 30 pixels left of the clip's centre, where the chosen frame must show
    // something other than the panel's colour.
    EXPECT_FALSE(skinprobe::Is(img, clip + QPoint(-30, 0), skin::kPanelBack, 10));
    // Cancelled so that the other 75 contacts aren't worked through.
    FormProcessing->btnCancelClick();
}
