// Workbooks: .xlsx written and read, .xls read, cell text rules, damaged and
// hostile files, with openpyxl and xlwt as the peers.
#include "PythonPeer.h"
#include "common/TestEnv.h"
#include "platform/Workbook.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace vplat;

namespace {

// Workbooks are built in memory, written and read back, with a Python library on the other side so
// that an error shared by reader and writer does not hide. PhonebookBook supplies the common sheet
// for the write tests. For the read tests, embedded scripts write complete workbooks, or Sheet,
// Parts and MakeZip assemble a package from raw XML. Nearly every check ends in
// WorkbookSheet::Cell, whose rows and columns count from 1 and which gives empty text for a cell
// that is not there. Each test that touches files has its own temporary folder.
const QStringList kCaptions
    = {"Name",  "Main Number",    "Office",    "Department", "Office Tel.1", "Office Tel.2", "Office FAX",
       "Email", "Office Address", "Home Tel.", "Celluar",    "Home Address", "Memo"};

// The phonebook's layout: captions, contacts, an empty row, "END".
Workbook PhonebookBook(const QList<QStringList>& contacts)
{
    Workbook book;
    WorkbookSheet s;
    s.name = "Data";
    // Gives whole columns the text format, not just the filled cells. The first test sees it as
    // the column range 1-13 with format @.
    s.textColumns = 13;
    for (int c = 0; c < kCaptions.size(); ++c)
        s.SetCell(1, c + 1, kCaptions[c]);
    int row = 2;
    for (const QStringList& contact : contacts) {
        for (int c = 0; c < contact.size(); ++c)
            s.SetCell(row, c + 1, contact[c]);
        ++row;
    }
    // After the loop row is already the first free one, so adding 1 leaves a row empty. Two
    // contacts fill rows 2 and 3, row 4 stays empty and END stands in row 5.
    s.SetCell(row + 1, 1, "END");
    book.sheets << s;
    return book;
}

// The values tempt a writer to change them: 007 looks like a number and =1+1 like a formula,
// blanks at the ends can get lost in XML, and the emoji takes two QChars.
const QList<QStringList> kContacts = {
    {"Ann O Neil", "+1 (555) 0100", "Acme", "Sales", "007", "", "=1+1", "ann@example.org", "1 Main St", "",
     "", "", "  memo with blanks  "},
    {QString::fromUtf8("Zoë 中文 😀"), "200", "", "", "", "", "", "", "", "", "", "", "x"},
};

TEST(Workbook, OpenpyxlReadsThePhonebookLayout)
{
    // A missing module fails the test and does not skip it, so a machine without the peer cannot
    // pass unnoticed.
    ASSERT_TRUE(vtest::HavePythonModules({"openpyxl"})) << "python3-openpyxl is missing";
    const QString path = vtest::MakeTempFolder() + "/out.xlsx";
    QString error;
    ASSERT_TRUE(WriteXlsxFile(path, PhonebookBook(kContacts), &error)) << error.toStdString();
    // The sets of formats and types cover only cells with a value, so one wrong cell among them
    // adds a second entry and breaks the comparison with a one-element array.
    const char* script = R"(
import sys, json, openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
ws = wb.worksheets[0]
rows = [[c.value for c in r] for r in ws.iter_rows(min_row=1, max_row=ws.max_row, max_col=13)]
fmts = sorted({ws.cell(row=r, column=c).number_format for r in range(1, 4) for c in range(1, 14) if ws.cell(row=r, column=c).value is not None})
types = sorted({ws.cell(row=r, column=c).data_type for r in range(1, 4) for c in range(1, 14) if ws.cell(row=r, column=c).value is not None})
print(json.dumps({'sheets': wb.sheetnames, 'rows': rows, 'formats': fmts, 'types': types,
                  'colfmt': ['%d-%d %s' % (d.min, d.max, d.number_format) for d in ws.column_dimensions.values()]}))
)";
    const vtest::PythonResult r = vtest::RunPython(script, {path});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QJsonObject o = QJsonDocument::fromJson(r.out.toUtf8()).object();
    EXPECT_EQ(o["sheets"].toArray(), QJsonArray({"Data"}));
    EXPECT_EQ(o["formats"].toArray(), QJsonArray({"@"}));
    EXPECT_EQ(o["colfmt"].toArray(), QJsonArray({"1-13 @"}))
        << "the thirteen columns carry the text format too";
    EXPECT_EQ(o["types"].toArray(), QJsonArray({"s"})) << "every cell is text, \"=1+1\" and \"007\" too";
    const QJsonArray rows = o["rows"].toArray();
    ASSERT_EQ(rows.size(), 5);
    for (int c = 0; c < 13; ++c) {
        EXPECT_EQ(rows[0].toArray()[c].toString(), kCaptions[c]);
        for (int k = 0; k < 2; ++k) {
            const QJsonValue v = rows[k + 1].toArray()[c];
            // An empty field must leave no value in the file: openpyxl reports None for it, which
            // arrives here as JSON null.
            if (kContacts[k][c].isEmpty())
                EXPECT_TRUE(v.isNull()) << k << "," << c;
            else
                EXPECT_EQ(v.toString(), kContacts[k][c]) << k << "," << c;
        }
    }
    EXPECT_TRUE(rows[3].toArray()[0].isNull()) << "one empty row before END";
    EXPECT_EQ(rows[4].toArray()[0].toString(), "END");
}

TEST(Workbook, ReadsBackWhatItWrites)
{
    const QString dir = vtest::MakeTempFolder();
    Workbook book = PhonebookBook(kContacts);
    // Longer than a cell may be. The writer does not refuse it; the comparison below expects the
    // text cut to kWorkbookMaxCellText.
    book.sheets[0].SetCell(3, 13, QString("long ").repeated(7000)); // 35,000 characters
    // XML 1.0 cannot hold the character 1, so it needs an escape of the _xHHHH_ kind. The literal
    // _x0041_ looks like such an escape and has to be protected, or it would come back as the
    // letter A.
    book.sheets[0].SetCell(2, 12, QString("tab\there\nline\x01") + "_x0041_");
    WorkbookSheet second;
    second.name = "Other";
    second.SetCell(2, 3, "second sheet");
    book.sheets << second;
    ASSERT_TRUE(WriteXlsxFile(dir + "/own.xlsx", book));
    Workbook back;
    QString error;
    ASSERT_TRUE(ReadWorkbookFile(dir + "/own.xlsx", back, &error)) << error.toStdString();
    ASSERT_EQ(back.sheets.size(), 2);
    const WorkbookSheet& s = back.sheets[0];
    EXPECT_EQ(s.name, "Data");
    // Column 12 of this row holds the text with the control character, so this loop checks the
    // escaping as well.
    for (int c = 1; c <= 12; ++c)
        EXPECT_EQ(s.Cell(2, c), book.sheets[0].Cell(2, c)) << c;
    EXPECT_EQ(s.Cell(2, 13), "  memo with blanks  ");
    EXPECT_EQ(s.Cell(3, 1), QString::fromUtf8("Zoë 中文 😀"));
    EXPECT_EQ(s.Cell(3, 13), QString("long ").repeated(7000).left(kWorkbookMaxCellText));
    EXPECT_EQ(s.Cell(5, 1), "END");
    EXPECT_EQ(s.Cell(4, 1), "");
    EXPECT_EQ(s.Cell(99, 99), "");
    EXPECT_EQ(back.sheets[1].Cell(2, 3), "second sheet");

    Workbook first;
    // The last argument stops after the first sheet, though the file has two.
    ASSERT_TRUE(ReadWorkbookFile(dir + "/own.xlsx", first, nullptr, true));
    EXPECT_EQ(first.sheets.size(), 1);
    // The kind comes from the content, not the name.
    QFile::copy(dir + "/own.xlsx", dir + "/named.xls");
    // The copy holds the same .xlsx bytes under an .xls name, so a reader that chose by extension
    // would fail here.
    EXPECT_TRUE(ReadWorkbookFile(dir + "/named.xls", first));
}

TEST(Workbook, AThousandContactsRoundTripThroughOpenpyxl)
{
    ASSERT_TRUE(vtest::HavePythonModules({"openpyxl"})) << "python3-openpyxl is missing";
    QList<QStringList> contacts;
    for (int i = 0; i < 1000; ++i) {
        QStringList c;
        for (int k = 0; k < 13; ++k)
            c << ((i + k) % 5 == 0 ? QString() : QString::fromUtf8("c%1 ü %2").arg(i).arg(k));
        c[0] = QString("Name %1").arg(i);
        // Contact 7 gets 007, which would lose its zeros if either side took it for a number.
        c[1] = QString("00%1").arg(i); // digits stay text
        contacts << c;
    }
    const QString dir = vtest::MakeTempFolder();
    ASSERT_TRUE(WriteXlsxFile(dir + "/k.xlsx", PhonebookBook(contacts)));
    Workbook back;
    ASSERT_TRUE(ReadWorkbookFile(dir + "/k.xlsx", back));
    // The script turns None into empty text, so both readers' rows can be compared with the source
    // list directly.
    const vtest::PythonResult r = vtest::RunPython(
        "import sys, json, openpyxl\nws = openpyxl.load_workbook(sys.argv[1]).worksheets[0]\n"
        "print(json.dumps([[c.value or '' for c in r] for r in ws.iter_rows(min_row=2, max_row=1001, "
        "max_col=13)]))",
        {dir + "/k.xlsx"});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QJsonArray theirs = QJsonDocument::fromJson(r.out.toUtf8()).array();
    ASSERT_EQ(theirs.size(), 1000);
    for (int i = 0; i < 1000; ++i) {
        // Both lists start at sheet row 2, below the captions, so contact i is row i + 2 for Cell
        // and entry i in the peer's array.
        QStringList ours, py;
        for (int c = 1; c <= 13; ++c)
            ours << back.sheets[0].Cell(i + 2, c);
        for (const QJsonValue& v : theirs[i].toArray())
            py << v.toString();
        ASSERT_EQ(ours, contacts[i]) << i;
        ASSERT_EQ(py, contacts[i]) << i;
    }
    // Contacts fill rows 2 to 1001 and row 1002 is empty.
    EXPECT_EQ(back.sheets[0].Cell(1003, 1), "END");
}

TEST(Workbook, ReadsWorkbooksOpenpyxlWrites)
{
    ASSERT_TRUE(vtest::HavePythonModules({"openpyxl"})) << "python3-openpyxl is missing";
    const QString path = vtest::MakeTempFolder() + "/theirs.xlsx";
    const char* script = R"(
import sys, datetime, openpyxl
wb = openpyxl.Workbook()
ws = wb.active
ws.title = 'Contacts'
ws.append(['Name', 'Number'])
ws.append(['Ann', 42, 0.1, 1e20, -3.5, True, False])
ws.append([datetime.date(2024, 2, 29), datetime.datetime(2024, 2, 29, 13, 45, 10), datetime.time(8, 30),
           123456789012, 2.5e-7, '  spaced  '])
ws['A5'] = 'after a gap'
ws['C6'] = '=SUM(B2:B3)'
ws['D7'] = 'custom date'
ws['E7'] = datetime.datetime(2001, 1, 2)
ws['E7'].number_format = 'dd/mm/yyyy'
ws['F7'] = 0.75
ws['F7'].number_format = '[h]:mm'
ws['G7'] = 44000
ws['G7'].number_format = '#,##0 "days"'
wb.create_sheet('Second')['A1'] = 'not read first'
wb.save(sys.argv[1])
)";
    const vtest::PythonResult r = vtest::RunPython(script, {path});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    Workbook book;
    QString error;
    ASSERT_TRUE(ReadWorkbookFile(path, book, &error, true)) << error.toStdString();
    ASSERT_EQ(book.sheets.size(), 1);
    const WorkbookSheet& s = book.sheets[0];
    EXPECT_EQ(s.name, "Contacts");
    // Expected text follows the kind of value, not the cell's display format: a dd/mm/yyyy date
    // reads as 2001-01-02. The number 0.75 under [h]:mm is a time, three quarters of a day, or
    // 18:00:00. The format with "days" in quotes holds date letters only inside the quoted text,
    // so 44000 has to stay a number.
    const struct {
        int row, col;
        QString text;
    } cells[] = {
        {1, 1, "Name"},       {2, 1, "Ann"},
        {2, 2, "42"},         {2, 3, "0.1"},
        {2, 4, "1e+20"},      {2, 5, "-3.5"},
        {2, 6, "TRUE"},       {2, 7, "FALSE"},
        {3, 1, "2024-02-29"}, {3, 2, "2024-02-29 13:45:10"},
        {3, 3, "08:30:00"},   {3, 4, "123456789012"},
        {3, 5, "2.5e-07"},    {3, 6, "  spaced  "},
        {4, 1, ""},           {5, 1, "after a gap"},
        {6, 3, ""}, // a formula without a cached value
        {7, 5, "2001-01-02"}, {7, 6, "18:00:00"},
        {7, 7, "44000"},
    };
    for (const auto& c : cells)
        EXPECT_EQ(s.Cell(c.row, c.col), c.text) << c.row << "," << c.col;
}

TEST(Workbook, ReadsXlsWorkbooksXlwtWrites)
{
    ASSERT_TRUE(vtest::HavePythonModules({"xlwt"})) << "python3-xlwt is missing";
    const QString path = vtest::MakeTempFolder() + "/theirs.xls";
    // xlwt counts rows and columns from 0 and Cell counts from 1, so the script's write(1, 0) is
    // Cell(2, 1) below.
    const char* script = R"(
import sys, datetime, xlwt
wb = xlwt.Workbook(encoding='utf-8')
ws = wb.add_sheet('Data')
for c, v in enumerate(['Name', 'Main Number', 'Memo']):
    ws.write(0, c, v)
ws.write(1, 0, 'Zoë Ångström')
ws.write(1, 1, '+46 (8) 123')
ws.write(1, 2, 'memo')
ws.write(2, 0, 'Num')
ws.write(2, 1, 42)
ws.write(2, 2, 3.25)
ws.write(3, 0, 'Date')
ws.write(3, 1, datetime.date(2024, 2, 29), xlwt.easyxf(num_format_str='yyyy-mm-dd'))
ws.write(3, 2, datetime.datetime(2024, 2, 29, 13, 45, 10), xlwt.easyxf(num_format_str='yyyy-mm-dd hh:mm:ss'))
ws.write(4, 1, True)
ws.write(4, 2, 1e20)
ws.write(5, 0, 'END')
wb.add_sheet('Second').write(0, 0, 'other')
wb.save(sys.argv[1])
)";
    const vtest::PythonResult r = vtest::RunPython(script, {path});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    Workbook book;
    QString error;
    ASSERT_TRUE(ReadWorkbookFile(path, book, &error)) << error.toStdString();
    ASSERT_EQ(book.sheets.size(), 2);
    const WorkbookSheet& s = book.sheets[0];
    EXPECT_EQ(s.name, "Data");
    EXPECT_EQ(s.Cell(1, 2), "Main Number");
    EXPECT_EQ(s.Cell(2, 1), QString::fromUtf8("Zoë Ångström"));
    EXPECT_EQ(s.Cell(2, 2), "+46 (8) 123");
    EXPECT_EQ(s.Cell(3, 2), "42");
    EXPECT_EQ(s.Cell(3, 3), "3.25");
    EXPECT_EQ(s.Cell(4, 2), "2024-02-29");
    EXPECT_EQ(s.Cell(4, 3), "2024-02-29 13:45:10");
    // The script never writes the first column of this row, so the reader must keep the gap and
    // not move the next values to the left.
    EXPECT_EQ(s.Cell(5, 1), "");
    EXPECT_EQ(s.Cell(5, 2), "1") << "freexl gives an .xls Boolean as the integer it stores";
    EXPECT_EQ(s.Cell(5, 3), "1e+20");
    EXPECT_EQ(s.Cell(6, 1), "END");
    EXPECT_EQ(book.sheets[1].Cell(1, 1), "other");
}

TEST(Workbook, CellTextOfNumbersAndDates)
{
    // Negative zero loses its sign. 1e15 is still written out in full while 1e20 takes an
    // exponent, and one third gets 16 digits.
    const struct {
        double v;
        const char* text;
    } numbers[] = {{0, "0"},
                   {-0.0, "0"},
                   {42, "42"},
                   {-7, "-7"},
                   {1e15, "1000000000000000"},
                   {0.1, "0.1"},
                   {1.0 / 3, "0.3333333333333333"},
                   {1e20, "1e+20"},
                   {2.5e-7, "2.5e-07"}};
    for (const auto& n : numbers)
        EXPECT_EQ(WorkbookNumberText(n.v), n.text) << n.v;
    // Serial 1 is 1900-01-01 and counting on evenly would make 61 the 2nd of March, but Excel's
    // calendar has a 29 February 1900 at serial 60, so 61 is the 1st. With the 1904 base, day 0 is
    // 1904-01-01. In 45351.999999 less than a tenth of a second is missing to midnight; rounding
    // has to carry into the date as well, and the time is then dropped.
    const struct {
        double serial;
        bool d1904, timeOnly;
        const char* text;
    } dates[] = {
        {45351, false, false, "2024-02-29"},
        {45351.5, false, false, "2024-02-29 12:00:00"},
        {1, false, false, "1900-01-01"},
        {61, false, false, "1900-03-01"},
        {0, true, false, "1904-01-01"},
        {0.25, false, true, "06:00:00"},
        {45351.999999, false, false, "2024-03-01"}, // rounds to the next midnight
    };
    for (const auto& d : dates)
        EXPECT_EQ(WorkbookDateText(d.serial, d.d1904, d.timeOnly), d.text) << d.serial;
}

// ------------------------------------------------------------------ hostile files

const char* kZipMaker = R"(
import sys, json, zipfile
layout = json.loads(sys.argv[2])
with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_STORED if layout.get('stored') else zipfile.ZIP_DEFLATED) as z:
    for name, text in layout['parts'].items():
        z.writestr(name, text)
    for i in range(layout.get('extra', 0)):
        z.writestr('pad/%d' % i, '')
)";

// The r:id rId1 is looked up in the relationships part below, which names the sheet's file. The
// two constants have to agree on it.
const char* kWorkbookXml
    = R"(<?xml version="1.0"?><workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" )"
      R"(xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheets>)"
      R"(<sheet name="S" sheetId="1" r:id="rId1"/></sheets></workbook>)";
// The target is relative to the xl folder, so it means xl/worksheets/sheet1.xml, the name under
// which Parts stores the sheet.
const char* kRelsXml
    = R"(<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
      R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" )"
      R"(Target="worksheets/sheet1.xml"/></Relationships>)";

// The cells go in as raw XML without escaping, which lets a test pass broken markup on purpose.
QString Sheet(const QString& cells)
{
    return R"(<?xml version="1.0"?><worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)"
           "<sheetData>"
        + cells + "</sheetData></worksheet>";
}

// Python's zipfile builds the archive, so the input does not depend on the writer under test. The
// parts travel as a JSON argument; extra adds that many empty entries, and stored leaves the bytes
// uncompressed so that a test can find and change them.
QString MakeZip(const QString& dir, const QString& name, const QJsonObject& parts, int extra = 0,
                bool stored = false)
{
    const QString path = dir + "/" + name;
    QJsonObject layout{{"parts", parts}, {"extra", extra}, {"stored", stored}};
    const vtest::PythonResult r = vtest::RunPython(
        kZipMaker, {path, QString::fromUtf8(QJsonDocument(layout).toJson(QJsonDocument::Compact))});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    return path;
}

QJsonObject Parts(const QString& sheet, const QString& shared = QString())
{
    QJsonObject p{{"xl/workbook.xml", kWorkbookXml},
                  {"xl/_rels/workbook.xml.rels", kRelsXml},
                  {"xl/worksheets/sheet1.xml", sheet}};
    // Without shared text the part is left out altogether, which is what the case of the missing
    // shared string needs.
    if (!shared.isEmpty())
        p["xl/sharedStrings.xml"] = shared;
    return p;
}

TEST(Workbook, ReadsAHandMadeMinimalWorkbook)
{
    const QString dir = vtest::MakeTempFolder();
    // Entry 1 is split into two runs that have to be joined, with the trailing blank kept and the
    // phonetic text left out: "rich ". In entry 2 the _x000D_ is an escaped carriage return.
    const QString sst
        = R"(<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)"
          R"(<si><t>plain</t></si><si><r><t>ri</t></r><r><rPr><b/></rPr><t xml:space="preserve">ch </t></r>)"
          R"(<rPh><t>PHONETIC</t></rPh></si><si><t>a_x000D_b</t></si></sst>)";
    const QString path = MakeZip(
        dir, "min.xlsx",
        Parts(
            Sheet(
                R"(<row r="2"><c r="B2" t="s"><v>1</v></c><c t="s"><v>0</v></c><c t="inlineStr"><is><t>in</t></is></c>)"
                R"(<c r="E2" t="s"><v>2</v></c><c r="F2" t="b"><v>0</v></c><c r="G2" t="e"><v>#N/A</v></c></row>)"
                R"(<row><c><v>7</v></c></row>)"),
            sst));
    Workbook book;
    QString error;
    ASSERT_TRUE(ReadWorkbookFile(path, book, &error)) << error.toStdString();
    const WorkbookSheet& s = book.sheets[0];
    EXPECT_EQ(s.name, "S");
    // Cells without a reference follow the one before them: after B2 come C2 and D2. In the same
    // way, the row without a number follows row 2 and becomes row 3, and its first cell falls into
    // column 1.
    EXPECT_EQ(s.Cell(2, 2), "rich ");
    EXPECT_EQ(s.Cell(2, 3), "plain");
    EXPECT_EQ(s.Cell(2, 4), "in");
    EXPECT_EQ(s.Cell(2, 5), "a\rb");
    EXPECT_EQ(s.Cell(2, 6), "FALSE");
    EXPECT_EQ(s.Cell(2, 7), "#N/A");
    EXPECT_EQ(s.Cell(3, 1), "7");
}

TEST(Workbook, RefusesDamagedAndHostileFiles)
{
    const QString dir = vtest::MakeTempFolder();
    // Three expansions of one entity inside another, the small form of a file that grows without
    // limit when read. The document has to be refused, not expanded.
    const QString laughs
        = R"(<?xml version="1.0"?><!DOCTYPE lolz [<!ENTITY lol "lol"><!ENTITY lol2 "&lol;&lol;&lol;">]>)"
          R"(<worksheet><sheetData><row><c t="inlineStr"><is><t>&lol2;</t></is></c></row></sheetData></worksheet>)";
    QJsonObject noWorkbook = Parts(Sheet(""));
    noWorkbook.remove("xl/workbook.xml");
    // The limits are tested one step beyond: XFE follows XFD, column 16384, and row 1048577 is
    // 2^20 + 1. Shared string 5 is asked for without any table and -1 with a table of one entry.
    // The last case adds 10001 empty entries to an otherwise good package.
    const struct {
        const char* what;
        QString path;
    } cases[] = {
        {"a DTD with entities", MakeZip(dir, "dtd.xlsx", Parts(laughs))},
        {"a shared string that is not there",
         MakeZip(dir, "sst.xlsx", Parts(Sheet(R"(<row><c t="s"><v>5</v></c></row>)")))},
        {"a negative shared string",
         MakeZip(dir, "neg.xlsx",
                 Parts(Sheet(R"(<row><c t="s"><v>-1</v></c></row>)"), "<sst><si><t>a</t></si></sst>"))},
        {"a cell past the last column",
         MakeZip(dir, "col.xlsx", Parts(Sheet(R"(<row><c r="XFE1"><v>1</v></c></row>)")))},
        {"a row past the last row",
         MakeZip(dir, "row.xlsx", Parts(Sheet(R"(<row r="1048577"><c><v>1</v></c></row>)")))},
        {"a reference that is none",
         MakeZip(dir, "ref.xlsx", Parts(Sheet(R"(<row><c r="1A"><v>1</v></c></row>)")))},
        {"broken XML", MakeZip(dir, "xml.xlsx", Parts(Sheet("<row><c><v>1</row>")))},
        {"no workbook part", MakeZip(dir, "nowb.xlsx", noWorkbook)},
        {"a missing sheet part",
         MakeZip(dir, "nosheet.xlsx",
                 [] {
                     // Takes out the part that the relationship still points to, so the workbook
                     // names a sheet the archive does not hold.
                     QJsonObject p = Parts(Sheet(""));
                     p.remove("xl/worksheets/sheet1.xml");
                     return p;
                 }())},
        {"too many zip entries", MakeZip(dir, "many.xlsx", Parts(Sheet("")), 10001)},
    };
    for (const auto& c : cases) {
        Workbook book;
        QString error;
        EXPECT_FALSE(ReadWorkbookFile(c.path, book, &error)) << c.what;
        EXPECT_FALSE(error.isEmpty()) << c.what;
        // A refused file must leave no half-read sheets for the caller, and the error text has to
        // say something.
        EXPECT_TRUE(book.sheets.isEmpty()) << c.what;
    }

    // A stored part whose bytes were changed fails its checksum; an entry
    // marked as encrypted is refused.
    const QString crc = MakeZip(dir, "crc.xlsx", Parts(Sheet(R"(<row><c><v>12345</v></c></row>)")), 0, true);
    QByteArray b = vtest::ReadFileBytes(crc);
    // The digits can be found in the file only because the part was stored; compressed, they would
    // not appear as plain text.
    const qsizetype at = b.indexOf("12345");
    ASSERT_GT(at, 0);
    // 92345 is just as good a number and the XML stays well formed, so only the checksum can tell
    // that the part was changed.
    b[at] = '9';
    vtest::WriteFileBytes(crc, b);
    QByteArray enc = vtest::ReadFileBytes(MakeZip(dir, "enc.xlsx", Parts(Sheet("")), 0, true));
    // Bit 0 of a zip entry's flags marks it as encrypted. The flags stand at offset 6 in the local
    // header here and at offset 8 in the central directory record below. Both copies are set so
    // that the entry is marked wherever a reader looks.
    for (qsizetype p = enc.indexOf("PK\x03\x04"); p >= 0; p = enc.indexOf("PK\x03\x04", p + 4))
        enc[p + 6] = char(enc[p + 6] | 1);
    for (qsizetype p = enc.indexOf("PK\x01\x02"); p >= 0; p = enc.indexOf("PK\x01\x02", p + 4))
        enc[p + 8] = char(enc[p + 8] | 1);
    vtest::WriteFileBytes(dir + "/enc.xlsx", enc);
    vtest::WriteFileBytes(dir + "/text.xlsx", "Name;Number\n");
    vtest::WriteFileBytes(dir + "/fakexls.xls",
                          QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + QByteArray(600, 'x'));
    // The first 60 bytes of the archive, which leaves out the directory at its end.
    vtest::WriteFileBytes(dir + "/cut.xlsx", vtest::ReadFileBytes(dir + "/crc.xlsx").left(60));
    // The last name was never written, so a missing file has to give an error text like the
    // damaged ones.
    for (const char* name : {"crc.xlsx", "enc.xlsx", "text.xlsx", "fakexls.xls", "cut.xlsx", "none.xlsx"}) {
        Workbook book;
        QString error;
        EXPECT_FALSE(ReadWorkbookFile(dir + "/" + name, book, &error)) << name;
        EXPECT_FALSE(error.isEmpty()) << name;
    }
}

TEST(Workbook, AFailedWriteLeavesNoFile)
{
    const QString dir = vtest::MakeTempFolder();
    const QString target = dir + "/keep.xlsx";
    vtest::WriteFileBytes(target, "old bytes");
    Workbook bad = PhonebookBook(kContacts);
    // A slash is not allowed in a sheet name, so the write fails while the target file already
    // exists.
    bad.sheets[0].name = "no/slash";
    QString error;
    EXPECT_FALSE(WriteXlsxFile(target, bad, &error));
    EXPECT_FALSE(error.isEmpty());
    // The old content must survive the failed write, so the target cannot be emptied before the
    // new workbook is complete.
    EXPECT_EQ(vtest::ReadFileBytes(target), "old bytes");
    // Hidden files are listed too, or a leftover temporary file with a leading dot would go
    // unseen.
    EXPECT_EQ(QDir(dir).entryList(QDir::Files | QDir::Hidden), QStringList{"keep.xlsx"})
        << "no temporary file left";
    EXPECT_FALSE(WriteXlsxFile(dir + "/missing/folder.xlsx", PhonebookBook(kContacts)));
    // A workbook without sheets is refused, and the next check makes sure that no empty file is
    // left in its place.
    EXPECT_FALSE(WriteXlsxFile(dir + "/empty.xlsx", Workbook{}));
    EXPECT_FALSE(QFileInfo::exists(dir + "/empty.xlsx"));
    // A good write replaces the file.
    ASSERT_TRUE(WriteXlsxFile(target, PhonebookBook(kContacts)));
    // PK opens a zip archive, so the new package has taken the place of the old bytes.
    EXPECT_TRUE(vtest::ReadFileBytes(target).startsWith("PK"));
    EXPECT_EQ(QDir(dir).entryList(QDir::Files | QDir::Hidden), QStringList{"keep.xlsx"});
}

} // namespace
