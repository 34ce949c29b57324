// Reading .xls (Excel 97-2003, BIFF) through freexl.
#include "platform/Workbook.h"

#include "platform/SharedLibrary.h"
#include "platform/Trace.h"

#include <QFile>
#include <QFileInfo>

#include <freexl.h>

namespace vplat {

namespace {

// freexl is opened on the first .xls import: few runs read one. Its
// header gives the types; every call goes through this table.
struct FreeXlLib {
    // decltype only reads the declared type, so naming the functions here does not make the
    // program link against the library.
    decltype(&freexl_open) open;
    decltype(&freexl_close) close;
    decltype(&freexl_get_info) getInfo;
    decltype(&freexl_get_worksheet_name) getWorksheetName;
    decltype(&freexl_select_active_worksheet) selectActiveWorksheet;
    decltype(&freexl_worksheet_dimensions) worksheetDimensions;
    decltype(&freexl_get_cell_value) getCellValue;
};

// Stops at the first name that cannot be taken, so true means that the whole table is filled.
bool FillFreeXl(LibraryFile& f, FreeXlLib& t)
{
    return f.Take(t.open, "freexl_open") && f.Take(t.close, "freexl_close")
        && f.Take(t.getInfo, "freexl_get_info") && f.Take(t.getWorksheetName, "freexl_get_worksheet_name")
        && f.Take(t.selectActiveWorksheet, "freexl_select_active_worksheet")
        && f.Take(t.worksheetDimensions, "freexl_worksheet_dimensions")
        && f.Take(t.getCellValue, "freexl_get_cell_value");
}

SharedLibrary<FreeXlLib>& FreeXl()
{
    // Allocated once and never deleted, so no destructor runs at exit while something might still
    // use the table.
    static auto* lib = new SharedLibrary<FreeXlLib>("libfreexl.so.1", "workbook: freexl", FillFreeXl);
    return *lib;
}

bool Fail(QString* error, const QString& why)
{
    if (error)
        *error = why;
    Trace("workbook: .xls refused: " + why.toStdString());
    return false;
}

// Closes the workbook on every way out of ReadXlsFile. The handle starts as null, so nothing is
// closed if the open never set it.
struct XlsHandle {
    const FreeXlLib* fx;
    const void* h = nullptr;
    ~XlsHandle()
    {
        if (h)
            fx->close(h);
    }
};

QString CellText(const FreeXL_CellValue& v)
{
    switch (v.type) {
    case FREEXL_CELL_INT:
        return QString::number(v.value.int_value);
    case FREEXL_CELL_DOUBLE:
        return WorkbookNumberText(v.value.double_value);
    case FREEXL_CELL_TEXT:
    case FREEXL_CELL_SST_TEXT:
    case FREEXL_CELL_DATE:
    case FREEXL_CELL_TIME:
        return v.value.text_value ? QString::fromUtf8(v.value.text_value) : QString();
    case FREEXL_CELL_DATETIME: {
        // "yyyy-mm-dd hh:mm:ss": a value at midnight has no time of day.
        QString t = v.value.text_value ? QString::fromUtf8(v.value.text_value) : QString();
        // The 9 is the length of the space and the time: "2024-01-01 00:00:00" becomes
        // "2024-01-01".
        if (t.endsWith(u" 00:00:00"))
            t.chop(9);
        return t;
    }
    // Cell types not listed, an empty cell among them, give an empty text, which SetCell does not
    // store past a row's end.
    default:
        return QString();
    }
}

} // namespace

bool ReadXlsFile(const QString& path, Workbook& book, QString* error, bool firstSheetOnly)
{
    book.sheets.clear();
    const QFileInfo info(path);
    if (!info.isFile())
        return Fail(error, info.fileName() + " is no file");
    if (info.size() > kWorkbookMaxFileSize)
        return Fail(error, QString("larger than %1 bytes").arg(kWorkbookMaxFileSize));
    const FreeXlLib* fx = FreeXl().Get();
    if (!fx)
        return Fail(error, QString::fromStdString(FreeXl().Reason()));
    XlsHandle x{fx};
    const int rc = fx->open(QFile::encodeName(path).constData(), &x.h);
    if (rc != FREEXL_OK)
        return Fail(error, QString("not a readable .xls workbook (freexl %1)").arg(rc));
    // Asked before any sheet is touched, so a protected workbook gets this message and not one
    // about an unreadable sheet.
    unsigned int value = 0;
    if (fx->getInfo(x.h, FREEXL_BIFF_PASSWORD, &value) == FREEXL_OK && value == FREEXL_BIFF_OBFUSCATED)
        return Fail(error, "the workbook is protected by a password");
    unsigned int sheets = 0;
    if (fx->getInfo(x.h, FREEXL_BIFF_SHEET_COUNT, &sheets) != FREEXL_OK || sheets == 0)
        return Fail(error, "the workbook has no sheet");
    qint64 cells = 0;
    // freexl takes the sheet index as an unsigned short; the second bound keeps the casts below
    // from wrapping.
    for (unsigned int s = 0; s < sheets && s < 0xFFFF; ++s) {
        WorkbookSheet sheet;
        const char* name = nullptr;
        if (fx->getWorksheetName(x.h, static_cast<unsigned short>(s), &name) == FREEXL_OK && name)
            sheet.name = QString::fromUtf8(name);
        unsigned int rows = 0;
        unsigned short columns = 0;
        // The dimensions and the cell values come from the active sheet, so selecting it has to
        // come first.
        if (fx->selectActiveWorksheet(x.h, static_cast<unsigned short>(s)) != FREEXL_OK
            || fx->worksheetDimensions(x.h, &rows, &columns) != FREEXL_OK) {
            book.sheets.clear();
            return Fail(error, "a sheet cannot be read");
        }
        // Judged on the declared rectangle, before a single cell is read, and summed over the
        // sheets. The product is 64-bit because 1,048,576 * 16,384 is over 17 billion. A first
        // sheet of 10,000 rows by 2,000 columns meets the limit exactly and passes; any further
        // cell is refused.
        if (rows > unsigned(kWorkbookMaxRows) || columns > kWorkbookMaxColumns
            || cells + qint64(rows) * columns > kWorkbookMaxCells) {
            book.sheets.clear();
            return Fail(error, QString("more than %1 cells").arg(kWorkbookMaxCells));
        }
        cells += qint64(rows) * columns;
        for (unsigned int r = 0; r < rows; ++r) {
            for (unsigned short c = 0; c < columns; ++c) {
                FreeXL_CellValue v{};
                if (fx->getCellValue(x.h, r, c, &v) != FREEXL_OK) {
                    // Sheets already finished are dropped as well, so a false return never comes
                    // with part of a workbook.
                    book.sheets.clear();
                    return Fail(error, "a cell cannot be read");
                }
                // freexl counts from 0 and the sheet from 1. The limits checked above keep both
                // numbers within what SetCell accepts.
                sheet.SetCell(int(r) + 1, int(c) + 1, CellText(v));
            }
        }
        book.sheets.append(sheet);
        if (firstSheetOnly)
            break;
    }
    return true;
}

} // namespace vplat
