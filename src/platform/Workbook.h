// Workbooks as sheets of text cells: written as .xlsx (libxlsxwriter), read
// from .xlsx (minizip and QXmlStreamReader over the workbook, its
// relationships, the shared strings, the styles and the sheet parts) and
// from .xls (freexl). The kind is told by the file's first bytes, never by
// its name.
//
// Cell text, whatever the cell holds: text as it stands (inline, shared or
// formula text; rich-text runs joined; phonetic runs and "_xHHHH_" escapes
// resolved); integers without ".0", other numbers in the shortest form that
// reads back to the same double; Booleans "TRUE"/"FALSE"; dates
// "yyyy-mm-dd", with " hh:nn:ss" when the value has a time of day; a time
// alone "hh:nn:ss"; errors as written ("#N/A"). Formulas give their cached
// value. Rows and columns count from 1, as the sheets number them. In .xls
// files freexl reports a Boolean as the integer it stores ("1", "0").
//
// Untrusted files, what is bounded: the file (kWorkbookMaxFileSize), zip
// entries (count; each part read at most kWorkbookMaxPartSize bytes, so a
// lying size or a zip bomb stops there; encrypted entries and CRC errors
// refused), XML (any DTD is refused, so no entity is ever expanded), cell
// references (rows up to 1,048,576, columns up to 16,384) and the cells
// kept (kWorkbookMaxCells). A file past a bound is refused with an error
// and a trace line; nothing in a file is run.
//
// Writing: every cell as a string (an empty cell is left out), in the
// columns given the text format "@"; a text longer than a cell holds
// (32,767 characters) is cut, with a trace line. The file is built under a
// temporary name in the target folder and renamed over the target, so a
// failed write leaves no partial file; it is written in row order, with
// little memory.
//
// Plain values; no function throws; safe from any thread on distinct objects.
#pragma once
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace vplat {

constexpr qint64 kWorkbookMaxFileSize = qint64(256) << 20;
constexpr qint64 kWorkbookMaxPartSize = qint64(512) << 20;
constexpr qint64 kWorkbookMaxCells = 20'000'000;
constexpr int kWorkbookMaxRows = 1'048'576;
constexpr int kWorkbookMaxColumns = 16'384;
constexpr int kWorkbookMaxCellText = 32'767;

class WorkbookSheet {
public:
    QString name;
    // Writing: the columns 1 to textColumns take the text format "@".
    int textColumns = 0;

    int RowCount() const { return int(m_rows.size()); }
    int ColumnCount(int row) const;
    // Empty outside the cells that were set.
    QString Cell(int row, int column) const;
    // Sets a cell (row and column from 1, within the sheet limits); false
    // when outside them. Setting an empty text past the row's end adds nothing.
    bool SetCell(int row, int column, const QString& text);
    // The number of cell places the sheet holds (for the readers' bound).
    qint64 CellSlots() const { return m_slots; }

private:
    QList<QStringList> m_rows;
    qint64 m_slots = 0;
};

struct Workbook {
    QList<WorkbookSheet> sheets; // in workbook order
};

enum class WorkbookKind { Unknown, Xlsx, Xls };
WorkbookKind WorkbookKindOf(const QByteArray& firstBytes);

// Reads path (.xlsx or .xls by its content) into book. With firstSheetOnly
// only the first sheet in workbook order is read. False with *error (and a
// trace line) when the file is refused.
bool ReadWorkbookFile(const QString& path, Workbook& book, QString* error = nullptr,
                      bool firstSheetOnly = false);
bool ReadXlsxBytes(const QByteArray& bytes, Workbook& book, QString* error = nullptr,
                   bool firstSheetOnly = false);
bool ReadXlsFile(const QString& path, Workbook& book, QString* error = nullptr, bool firstSheetOnly = false);

// Writes book as .xlsx to path, replacing a file there. Sheet names must be
// names a workbook can hold (1 to 31 characters, none of []:*?/\).
bool WriteXlsxFile(const QString& path, const Workbook& book, QString* error = nullptr);

// The cell text of a number, and of a date serial (days since 1899-12-30,
// or since 1904-01-01 in workbooks that count so).
QString WorkbookNumberText(double v);
QString WorkbookDateText(double serial, bool date1904, bool timeOnly = false);

} // namespace vplat
