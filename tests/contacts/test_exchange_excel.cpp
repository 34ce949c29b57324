// The phonebook to and from workbooks: the sheet rules (END, empty rows,
// blank names, "end"), the file names, openpyxl and xlwt as the other side,
// round trips, Cancel, a failed save, drops.
#include "contacts/ExchangeFixture.h"
#include "contacts/UnitExcelExchange.h"
#include "contacts/UnitProcessing.h"
#include "contacts/UnitToolbarWin.h"
#include "core/UnitLanguage.h"
#include "platform/PythonPeer.h"

#include <QCoreApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMimeData>
#include <QTableView>
#include <QUrl>

using namespace ctest;

namespace {

// Checks the workbook import and export against hand-made sheets, files from two Python libraries
// and the program's own exports. The window's calls start an exchange that proceeds in turns of
// the event loop, and Finish runs it to its end, so the tests look at rows, options and message
// boxes after that. Imported rows are inserted at the top of the phonebook, which is why many
// expectations here run against the sheet's order.
class ExchangeExcel : public ExchangeTest {
protected:
    // A sheet from rows of column texts (row 1 first).
    QString WriteSheet(const QString& name, const QList<QStringList>& rows)
    {
        vplat::Workbook book;
        vplat::WorkbookSheet s;
        s.name = "Sheet1";
        // Sheet rows and columns count from 1. An empty list sets no cell but still takes up its
        // row, which is how the cases below make blank rows.
        for (int r = 0; r < rows.size(); ++r)
            for (int c = 0; c < rows[r].size(); ++c)
                s.SetCell(r + 1, c + 1, rows[r][c]);
        book.sheets << s;
        const QString path = dir + "/" + name;
        // An ASSERT cannot be used in a function that returns a value, so a failed write is
        // recorded and the path is returned all the same.
        EXPECT_TRUE(vplat::WriteXlsxFile(path, book));
        return path;
    }
};

} // namespace

// Imports one small sheet per rule into an empty phonebook and compares the names. One blank name
// is passed over and the second ends the reading, even with contacts between them. An empty A1
// already uses up the one blank: in that case row 4 is the second, and "C" in row 5 is not
// reached. Names are trimmed before the comparison with END, so " END " stops the import too, but
// the comparison counts letter case.
TEST_F(ExchangeExcel, SheetRules)
{
    struct Case {
        const char* what;
        QList<QStringList> rows;
        QStringList imported; // in sheet order
    } cases[] = {
        {"the exported layout", {{"Name"}, {"A", "1"}, {"B", "2"}, {}, {"END"}}, {"A", "B"}},
        {"END right after the last contact", {{"Name"}, {"A", "1"}, {"B", "2"}, {"END"}}, {"A", "B"}},
        {"no END, empty rows after", {{"Name"}, {"A"}, {"B"}, {}, {}, {"C"}}, {"A", "B"}},
        {"an empty A1", {{""}, {"A"}, {"B"}, {}, {"C"}}, {"A", "B"}},
        {"one empty name is skipped", {{"Name"}, {"A"}, {"", "9"}, {"B"}, {"END"}}, {"A", "B"}},
        {"a second blank name ends the loop",
         {{"Name"}, {"A"}, {" ", "9"}, {"B"}, {"\t"}, {"C"}, {"END"}},
         {"A", "B"}},
        {"end in other letter cases is a name",
         {{"Name"}, {"end", "1"}, {"End", "2"}, {"END"}},
         {"end", "End"}},
        {"END with blanks ends the loop", {{"Name"}, {"A"}, {" END "}, {"B"}, {"END"}}, {"A"}},
        {"names trimmed, apostrophes made blanks", {{"Name"}, {"  O'Neil\t", "100"}, {"END"}}, {"O Neil"}},
        {"only captions", {{"Name"}, {}, {"END"}}, {}},
        {"an empty sheet", {}, {}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Phonebook().EmptyDataSet();
        // The running number gives each case a file of its own: rules0.xlsx, rules1.xlsx and so
        // on.
        win->ImportFromExcel(WriteSheet(QString("rules%1.xlsx").arg(n++), c.rows));
        Finish();
        QStringList names = Names();
        std::reverse(names.begin(), names.end()); // new rows come first
        EXPECT_EQ(names, c.imported);
    }
}

// Tries paths with, without and with an upper-case extension. The options are set to a marker
// before each import, so a path that leads to no file can be seen to leave them alone, while
// "/book" is recorded without the ".xlsx" that was added to find the file.
TEST_F(ExchangeExcel, FileNamesAndTheLastImportOptions)
{
    const QString base = WriteSheet("book.xlsx", {{"Name"}, {"A", "1"}});
    QFile::copy(base, dir + "/other.XLSX");
    struct Case {
        QString path;
        bool imports;
    } cases[] = {
        {dir + "/book.xlsx", true},  {dir + "/book", true}, // ".xlsx" tried
        {dir + "/other.XLSX", true}, {dir + "/missing.xlsx", false}, {dir + "/missing", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        Phonebook().EmptyDataSet();
        SetOption("LastImport", "x");
        SetOption("LastImportPath", "x");
        win->ImportFromExcel(c.path);
        Finish();
        EXPECT_EQ(Phonebook().TotalCount(), c.imports ? 1 : 0);
        EXPECT_EQ(Option("LastImport"), c.imports ? "EXCEL" : "x");
        EXPECT_EQ(Option("LastImportPath"), c.imports ? c.path : "x") << "the path as the caller gave it";
    }
    // The dialog: cancelled imports nothing; a chosen file records an empty path.
    Phonebook().EmptyDataSet();
    win->ImportFromExcel(QString());
    Finish();
    EXPECT_EQ(Phonebook().TotalCount(), 0);
    // An empty path makes the import ask for a file, and this is the answer the dialog gets. What
    // is recorded is the caller's path, not the chosen one, hence the empty option below.
    fileAnswers = {base};
    win->ImportFromExcel(QString());
    Finish();
    EXPECT_EQ(Phonebook().TotalCount(), 1);
    EXPECT_EQ(Option("LastImportPath"), "");
    EXPECT_TRUE(dialogsAsked.last().contains("*.xls")) << dialogsAsked.last().toStdString();
}

TEST_F(ExchangeExcel, AFileThatIsNoWorkbookIsAFailedImportWithItsReason)
{
    QFile f(dir + "/fake.xls");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Plain text under a workbook's name: the extension lets the file through, and the failure
    // comes from its content.
    f.write("name,number\nAnn,100\n");
    f.close();
    win->ImportFromExcel(f.fileName());
    Finish();
    EXPECT_EQ(Phonebook().TotalCount(), 0);
    ASSERT_EQ(phone.boxes.size(), 1u);
    EXPECT_EQ(phone.boxes[0].kind, 2);
    EXPECT_FALSE(phone.boxes[0].text.isEmpty());
    // Painting of the grid must be on again after a failed import as well, or the grid would stop
    // showing changes.
    EXPECT_TRUE(win->cxGridPhonebookView->updatesEnabled());
}

TEST_F(ExchangeExcel, OpenpyxlReadsTheExport)
{
    ASSERT_TRUE(vtest::HavePythonModules({"openpyxl"})) << "python3-openpyxl is missing";
    DETAIL_INFO a = Full(1);
    // Holds both kinds of line break. The export turns each carriage return and each line feed
    // into a blank, so "\r\n" gives two blanks and "\n" gives one.
    a.MEMO = "line one\r\nline two\nthree";
    DETAIL_INFO b = Full(2);
    b.MAIN_NUM = "007";
    // The second contact is added first because new rows go to the top: a lands in sheet row 2 and
    // b in row 3.
    Add(b);
    Add(a);
    win->ExportToExcel(dir + "/out.xls");
    Finish();
    ASSERT_TRUE(QFileInfo::exists(dir + "/out.xlsx")) << "written as .xlsx";
    // Empty cells are turned into empty strings and each row is read to column 13, so the rows
    // have equal length. The number formats of the two contact rows are gathered into a set, so a
    // single "@", the text format, means that all 26 cells have it.
    const char* script = R"(
import sys, json, openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
ws = wb.worksheets[0]
rows = [[('' if c.value is None else c.value) for c in r] for r in ws.iter_rows(min_row=1, max_row=ws.max_row, max_col=13)]
fmts = sorted({ws.cell(row=r, column=c).number_format for r in range(2, 4) for c in range(1, 14)})
print(json.dumps({'sheets': wb.sheetnames, 'rows': rows, 'formats': fmts}))
)";
    const vtest::PythonResult r = vtest::RunPython(script, {dir + "/out.xlsx"});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QJsonObject o = QJsonDocument::fromJson(r.out.toUtf8()).object();
    EXPECT_EQ(o["sheets"].toArray(), QJsonArray({"Data"}));
    EXPECT_EQ(o["formats"].toArray(), QJsonArray({"@"}));
    const QJsonArray rows = o["rows"].toArray();
    // The captions, two contacts, one empty row and the END row.
    ASSERT_EQ(rows.size(), 5);
    for (int c = 0; c < 13; ++c) {
        EXPECT_EQ(rows[0].toArray()[c].toString(), GetText(kContactColumns[c].CaptionKey));
        // The column table gives the caption's key and a pointer to the contact's member, so the
        // one index c checks that sheet columns and fields stay in step.
        QString want = a.*kContactColumns[c].Member;
        if (c == 12)
            want = "line one  line two three";
        EXPECT_EQ(rows[1].toArray()[c].toString(), want) << kContactColumns[c].Field;
    }
    EXPECT_EQ(rows[2].toArray()[1].toString(), "007") << "numbers stay text";
    EXPECT_EQ(rows[3].toArray()[0].toString(), "");
    EXPECT_EQ(rows[4].toArray()[0].toString(), "END");
}

TEST_F(ExchangeExcel, WorkbooksWrittenByOpenpyxlAndXlwtImport)
{
    ASSERT_TRUE(vtest::HavePythonModules({"openpyxl", "xlwt"}))
        << "python3-openpyxl or python3-xlwt is missing";
    // Gives both libraries the same rows with typed cells: a whole number, a fraction, a boolean
    // and a date, to see what text the import makes of them.
    const char* script = R"(
import sys, openpyxl, xlwt, datetime
rows = [['Name', 'Main'], [u'Zo\u00eb O\'Hara', 5550100, 'Acme'], ['Bob', 12.5, True], ['Cy', '', datetime.date(2026, 12, 15)], [], ['END']]
wb = openpyxl.Workbook(); ws = wb.active; ws.title = 'Kontakte'
for r, row in enumerate(rows, 1):
    for c, v in enumerate(row, 1):
        ws.cell(row=r, column=c, value=v)
wb.save(sys.argv[1])
wb = xlwt.Workbook(); ws = wb.add_sheet('S')
for r, row in enumerate(rows):
    for c, v in enumerate(row):
        ws.write(r, c, v)
wb.save(sys.argv[2])
)";
    const vtest::PythonResult r = vtest::RunPython(script, {dir + "/py.xlsx", dir + "/py.xls"});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    for (const char* name : {"/py.xlsx", "/py.xls"}) {
        SCOPED_TRACE(name);
        Phonebook().EmptyDataSet();
        win->ImportFromExcel(dir + name);
        Finish();
        const std::vector<DETAIL_INFO> rows = Rows();
        // The first contact of the sheet is the last row here, so rows[2] is Zoë and rows[0] is
        // Cy.
        ASSERT_EQ(rows.size(), 3u);
        EXPECT_EQ(rows[2].NAME, QString::fromUtf8("Zo\u00eb O Hara"));
        EXPECT_EQ(rows[2].MAIN_NUM, "5550100") << "an integer without .0";
        EXPECT_EQ(rows[2].OFFICE, "Acme");
        EXPECT_EQ(rows[1].MAIN_NUM, "12.5");
        EXPECT_EQ(rows[0].MAIN_NUM, "");
        // The boolean and the date are compared for the .xlsx file only. The xlwt part of the
        // script passes no style, so its date cell carries no date format.
        if (QString(name) == "/py.xlsx") {
            EXPECT_EQ(rows[1].OFFICE, "TRUE");
            EXPECT_EQ(rows[0].OFFICE, "2026-12-15");
        }
    }
}

// Makes the trip twice: first over the contacts that are still there, where each sheet row must
// find its contact and update it, then into an empty phonebook, where each must be created. The
// picture path serves as a mark of the original rows in the first pass.
TEST_F(ExchangeExcel, AThousandContactsComeBackWithEveryField)
{
    std::vector<DETAIL_INFO> people;
    for (int i = 0; i < 1000; ++i) {
        DETAIL_INFO d = Full(i);
        d.IMG_PATH = "/p/" + QString::number(i);
        people.push_back(d);
    }
    // In table order: the phonebook's inserts go to the top.
    for (auto it = people.rbegin(); it != people.rend(); ++it)
        Add(*it);
    // Given without an extension, the file is written as all.xlsx, the name the imports below use.
    win->ExportToExcel(dir + "/all");
    Finish();
    // Every row edited by the import: nothing added, pictures kept.
    win->ImportFromExcel(dir + "/all.xlsx");
    Finish();
    std::vector<DETAIL_INFO> back = Rows();
    ASSERT_EQ(back.size(), people.size());
    for (size_t i = 0; i < people.size(); ++i) {
        // Updated rows keep their places, so the order is unchanged and the same index serves both
        // sides.
        ExpectSameContact(back[i], people[i], true);
        EXPECT_EQ(back[i].IMG_PATH, people[i].IMG_PATH);
    }
    // Into an empty phonebook: every contact again, in sheet order.
    win->NewPhoneBook();
    win->ImportFromExcel(dir + "/all.xlsx");
    Finish();
    back = Rows();
    ASSERT_EQ(back.size(), people.size());
    // Created rows are inserted at the top, so the contact from the first sheet row is now the
    // last one.
    for (size_t i = 0; i < people.size(); ++i)
        ExpectSameContact(back[people.size() - 1 - i], people[i], true);
}

TEST_F(ExchangeExcel, CancelKeepsWhatWasDoneBothWays)
{
    for (int i = 0; i < 10; ++i)
        Add(Full(i));
    // One contact per turn of the event loop makes the number of processEvents calls below equal
    // to the number of contacts handled before the cancel.
    TExchangeRunner::Instance().SetRecordsPerTurn(1);
    win->ExportToExcel(dir + "/part.xlsx");
    for (int i = 0; i < 4; ++i)
        QCoreApplication::processEvents();
    // Closing the progress window counts as a cancel, just as its Cancel button does in the import
    // below.
    FormProcessing->zwImageBtnCloseClick();
    Finish();
    vplat::Workbook book;
    ASSERT_TRUE(vplat::ReadWorkbookFile(dir + "/part.xlsx", book));
    const vplat::WorkbookSheet& s = book.sheets[0];
    // Contact 9 was added last and is at the top, so four turns write contacts 9, 8, 7 and 6 to
    // rows 2 to 5. Row 6 stays empty and END follows in row 7.
    EXPECT_EQ(s.Cell(5, 1), "Contact 6");
    EXPECT_EQ(s.Cell(6, 1), "");
    EXPECT_EQ(s.Cell(7, 1), "END") << "END after one empty row, behind what was written";

    Phonebook().EmptyDataSet();
    SetOption("LastImport", "ACT");
    // No such file exists, with or without ".xlsx". The attempt must leave nothing running, since
    // the next import starts without a Finish between them.
    win->ImportFromExcel(dir + "/all_missing");
    QFile::copy(dir + "/part.xlsx", dir + "/in.xlsx");
    win->ImportFromExcel(dir + "/in.xlsx");
    for (int i = 0; i < 2; ++i)
        QCoreApplication::processEvents();
    FormProcessing->btnCancelClick();
    Finish();
    // Two turns brought in two of the four contacts in the file, and the cancel does not take them
    // back.
    EXPECT_EQ(Phonebook().TotalCount(), 2);
    EXPECT_EQ(Option("LastImport"), "ACT") << "a cancelled import is not remembered";
}

TEST_F(ExchangeExcel, AFailedSaveIsToldAndLeavesNoFile)
{
    Add(Full(1));
    win->ExportToExcel(dir + "/no such folder/out.xlsx");
    Finish();
    EXPECT_EQ(phone.Texts(), GetText("error_application_exception"));
    // Looks for temporary files as well as workbooks, so a half-written file would also be
    // noticed.
    EXPECT_TRUE(QDir(dir).entryList({"*.xlsx*", "*.tmp*"}, QDir::Files).isEmpty());
    // An empty phonebook or an empty path writes nothing and says nothing.
    phone.boxes.clear();
    Phonebook().EmptyDataSet();
    win->ExportToExcel(dir + "/empty.xlsx");
    win->ExportToExcel(QString());
    Finish();
    EXPECT_FALSE(QFileInfo::exists(dir + "/empty.xlsx"));
    EXPECT_TRUE(phone.boxes.empty());
}

// Drops three files at once: an .xlsx, an .XLS in capitals and a workbook named .txt. The last has
// valid content, so its absence from the result shows that the extension decides what is taken.
TEST_F(ExchangeExcel, DroppedWorkbooksAreImportedInOrder)
{
    const QString a = WriteSheet("a.xlsx", {{"Name"}, {"A"}});
    // Written with xlwt because WriteSheet produces the .xlsx format, and this file has to be a
    // genuine .xls.
    const QString b = dir + "/b.XLS";
    ASSERT_TRUE(vtest::HavePythonModules({"xlwt"}));
    const vtest::PythonResult r
        = vtest::RunPython("import sys, xlwt\nwb = xlwt.Workbook(); ws = wb.add_sheet('S')\nws.write(0, 0, "
                           "'Name'); ws.write(1, 0, 'B')\n"
                           "wb.save(sys.argv[1])\n",
                           {b});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QString c = WriteSheet("c.txt", {{"Name"}, {"C"}});
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(a), QUrl::fromLocalFile(b), QUrl::fromLocalFile(c)});
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(win, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(win, &drop);
    Finish();
    // B is above A because it was imported after it. Had c.txt been taken, "C" would be on top and
    // its path would be the one remembered.
    EXPECT_EQ(Names(), (QStringList{"B", "A"}));
    EXPECT_EQ(Option("LastImportPath"), b);
}
