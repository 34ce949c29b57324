/*
 * Moves contacts between the phonebook and a workbook held in memory, as two runs that the
 * exchange runner drives through Begin, Step and Finish. The import loads the first sheet in Begin
 * and hands one row per Step to a TImportMerger; the export copies the phonebook in Begin, fills a
 * sheet row by row and writes the file in Finish. Both use kContactColumns by position, so that
 * table's order is the column order of the sheet. The tool window's entries settle the file name
 * first and then start a run.
 */
#include "contacts/UnitExcelExchange.h"

#include "contacts/UnitImportExportType.h"
#include "contacts/UnitToolbarWin.h"
#include "core/Udebug.h"
#include "core/UnitLanguage.h"

#include <QDir>
#include <QFileInfo>

namespace {

// Must equal the number of entries in kContactColumns, which the loops below index with it; the
// export also relies on the last entry being MEMO.
constexpr int kColumns = 13;

bool HasSuffix(const QString& path, const char* suffix)
{
    return path.endsWith(QLatin1String(suffix), Qt::CaseInsensitive);
}

class TExcelImport : public TExchangeRun {
public:
    TExcelImport(vplat::Dataset* ds, QString file, QString lastPath)
        : m_ds(ds), m_file(std::move(file)), m_lastPath(std::move(lastPath))
    { }
    bool IsImport() const override { return true; }

    bool Begin(int& total) override
    {
        // Comes before the checks that can fail, because Finish unfreezes the grid in every case,
        // also after a Begin that returned false.
        FreezePhonebookGrid(true);
        if (!m_ds->IsOpen()) {
            m_error = QStringLiteral("The phonebook is not open");
            return false;
        }
        vplat::Workbook book;
        if (!vplat::ReadWorkbookFile(m_file, book, &m_error, true))
            return false;
        if (!book.sheets.isEmpty())
            m_sheet = book.sheets.constFirst();
        // Also the sign of a successful start: Finish takes a null m_merger to mean that Begin
        // gave up.
        m_merger = std::make_unique<TImportMerger>(m_ds);
        total = ExcelRowsToRead(m_sheet);
        return true;
    }

    TStep Step(int i, QString& name) override
    {
        // Steps count from 1 and row 1 holds the captions, so step 1 reads row 2.
        const int row = i + 1;
        DETAIL_INFO d;
        for (int c = 0; c < kColumns; ++c)
            d.*kContactColumns[c].Member = m_sheet.Cell(row, c + 1);
        d.NAME = TrimmedText(d.NAME);
        // The count pass looked at the raw cell, this test at the trimmed name, so a cell of
        // blanks counts as empty here though it did not there. m_empty runs over the whole import:
        // the second empty name stops it even when contacts lie between the two.
        if (d.NAME.isEmpty() && ++m_empty > 1)
            return TStep::Stop;
        if (d.NAME == QLatin1String("END"))
            return TStep::Stop;
        d.NAME.replace(QLatin1Char('\''), QLatin1Char(' '));
        name = d.NAME;
        if (d.NAME.isEmpty())
            return TStep::Next;
        // The sheet has a column for OFFICE_TEL2, so that field is written too, and an empty cell
        // clears it in a matched contact. A failed write ends the run; contacts merged before it
        // stay.
        return m_merger->Merge(d, true) ? TStep::Next : TStep::Fail;
    }

    void Finish(bool cancelled, bool failed) override
    {
        FreezePhonebookGrid(false);
        if (!m_merger) {
            // The workbook could not be read: told with its own reason, and
            // remembered as the last import, as a failed open is.
            AddTrace("Import from " + m_file + " refused: " + m_error);
            if (!cancelled)
                WriteLastImport(kImportExcel, m_lastPath);
            ShowMsg(m_error, QString(), 2);
            return;
        }
        // A run cancelled or failed after its start leaves the remembered import as it was.
        if (!cancelled && !failed)
            WriteLastImport(kImportExcel, m_lastPath);
    }

private:
    vplat::Dataset* m_ds;
    QString m_file;
    QString m_lastPath;
    QString m_error;
    vplat::WorkbookSheet m_sheet;
    std::unique_ptr<TImportMerger> m_merger;
    int m_empty = 0;
};

class TExcelExport : public TExchangeRun {
public:
    TExcelExport(const vplat::Dataset* ds, QString file) : m_ds(ds), m_file(std::move(file)) { }
    bool IsImport() const override { return false; }

    bool Begin(int& total) override
    {
        // The run works on this copy, so changes made to the phonebook while it goes on neither
        // shift the row numbers nor reach the file.
        m_rows = CopyPhonebook(*m_ds);
        total = int(m_rows.size());
        // With a total of 0 the runner goes straight to Finish, which returns on the same test, so
        // no file is written for an empty phonebook.
        if (m_rows.empty())
            return true;
        m_book.sheets.append(vplat::WorkbookSheet());
        vplat::WorkbookSheet& sheet = m_book.sheets.first();
        sheet.name = QStringLiteral("Data");
        // As text, a number such as 0123 keeps its leading zero.
        sheet.textColumns = kColumns;
        for (int c = 0; c < kColumns; ++c)
            sheet.SetCell(1, c + 1, GetText(QString::fromLatin1(kContactColumns[c].CaptionKey)));
        return true;
    }

    TStep Step(int i, QString& name) override
    {
        const DETAIL_INFO& d = m_rows[size_t(i - 1)];
        vplat::WorkbookSheet& sheet = m_book.sheets.first();
        for (int c = 0; c < kColumns; ++c) {
            QString text = d.*kContactColumns[c].Member;
            // The memo is put on one line: "a", CR, LF, "b" becomes "a", two blanks, "b".
            if (c == kColumns - 1) {
                text.replace(QLatin1Char('\r'), QLatin1Char(' '));
                text.replace(QLatin1Char('\n'), QLatin1Char(' '));
            }
            sheet.SetCell(i + 1, c + 1, text);
        }
        // Finish places the end marker by this count, which after a cancel is smaller than the
        // number of contacts copied.
        m_written = i;
        name = d.NAME;
        return TStep::Next;
    }

    // The cancel flag is ignored: a cancelled export still writes the contacts done so far. After
    // 3 contacts, in rows 2 to 4, row 5 stays empty and "END" goes to row 6.
    void Finish(bool, bool failed) override
    {
        if (m_rows.empty() || failed)
            return;
        // One empty row between the contacts written and the end marker.
        m_book.sheets.first().SetCell(m_written + 3, 1, QStringLiteral("END"));
        QString error;
        if (!vplat::WriteXlsxFile(m_file, m_book, &error)) {
            AddTrace("Export to " + m_file + " failed: " + error);
            ShowMsg(GetText(QStringLiteral("error_application_exception")), QString(), 2);
        }
    }

private:
    const vplat::Dataset* m_ds;
    QString m_file;
    std::vector<DETAIL_INFO> m_rows;
    vplat::Workbook m_book;
    int m_written = 0;
};

} // namespace

QString ExcelExportFileName(const QString& path)
{
    if (path.isEmpty() || HasSuffix(path, ".xlsx"))
        return path;
    // The added letter follows the case of the last one: "A.XLS" becomes "A.XLSX", "a.xls" becomes
    // "a.xlsx".
    if (HasSuffix(path, ".xls"))
        return path + QLatin1Char(path.endsWith(QLatin1String("S")) ? 'X' : 'x');
    return path + QStringLiteral(".xlsx");
}

QString ExcelImportFileName(const QString& path)
{
    if (path.isEmpty())
        return QString();
    if (QFileInfo(path).isFile())
        return path;
    // A missing "a.xlsx" ends here, so "a.xlsx.xlsx" is not tried.
    if (IsWorkbookFileName(path))
        return QString();
    for (const char* suffix : {".xlsx", ".xls"}) {
        const QString name = path + QLatin1String(suffix);
        if (QFileInfo(name).isFile())
            return name;
    }
    return QString();
}

bool IsWorkbookFileName(const QString& path)
{
    return HasSuffix(path, ".xlsx") || HasSuffix(path, ".xls");
}

// For captions in row 1, contacts in rows 2 to 4, an empty row 5 and "END" in row 6 the result is
// 4: steps 1 to 4 read rows 2 to 5, and the empty one is skipped there. "END" in row 1 gives -1,
// which the runner treats like 0. The loop has no row limit and relies on cells past the data
// being empty.
int ExcelRowsToRead(const vplat::WorkbookSheet& sheet)
{
    int empty = 0;
    for (int row = 1;; ++row) {
        const QString v = sheet.Cell(row, 1);
        // Every row above the stop row is read (from row 2).
        if (v.isEmpty() && ++empty > 1)
            return row - 2;
        if (v == QLatin1String("END"))
            return row - 2;
    }
}

std::unique_ptr<TExchangeRun> MakeExcelImportRun(vplat::Dataset* phonebook, const QString& file,
                                                 const QString& lastImportPath)
{
    return std::make_unique<TExcelImport>(phonebook, file, lastImportPath);
}

std::unique_ptr<TExchangeRun> MakeExcelExportRun(const vplat::Dataset* phonebook, const QString& file)
{
    return std::make_unique<TExcelExport>(phonebook, file);
}

// ---- The tool window's entries --------------------------------------------------

void TFormToolbarWin::ImportFromExcel(const QString& path)
{
    EnsureBuilt();
    QString file = path;
    if (file.isEmpty()) {
        file = ChooseExchangeFile(false, QDir::currentPath(), ExchangeFilter(kSourceExcel));
        if (file.isEmpty())
            return;
    }
    file = ExcelImportFileName(file);
    if (file.isEmpty())
        return;
    // The remembered path is the caller's, not the resolved file, so it is empty when the file
    // came from the dialog.
    StartExchangeRun(MakeExcelImportRun(ClientDataSetPhoneBook, file, path));
}

void TFormToolbarWin::ExportToExcel(const QString& path)
{
    EnsureBuilt();
    // Unlike the import, an empty path opens no dialog here.
    if (path.isEmpty())
        return;
    StartExchangeRun(MakeExcelExportRun(ClientDataSetPhoneBook, ExcelExportFileName(path)));
}
