// The phonebook to and from workbooks: the export writes .xlsx, the import
// reads .xlsx and .xls (told by content), dropped workbooks are imported.
//
// Layout, both ways: the first sheet ("Data" when written, every column in
// the text format "@"); row 1 the grid's captions; one contact per row from
// row 2 in thirteen columns, NAME to MEMO in table order; after the last
// contact one empty row and "END" in column 1.
//
// Reading: a count pass over column 1 from row 1 stops at "END" (exactly,
// letter case counting) or at the second empty first cell; every row from
// 2 up to the row above the stop is read. In the row loop the name (column
// 1, blanks and control characters trimmed) "END" ends the import, a second
// empty name ends it too, a single empty name is skipped. No spreadsheet
// program is involved.
#pragma once
#include "contacts/UnitImportExport.h"
#include "platform/Workbook.h"

// The name the export writes: ".xlsx" put on a name without it, ".xls"
// made ".xlsx" (any letter case).
QString ExcelExportFileName(const QString& path);
// The workbook an import reads for path: path itself when it exists, else,
// for a name without a workbook extension, path + ".xlsx", then + ".xls";
// empty when none exists.
QString ExcelImportFileName(const QString& path);
// A dropped file is a workbook: ".xlsx" or ".xls" in any letter case.
bool IsWorkbookFileName(const QString& path);

// The rows a sheet's count pass gives to the row loop.
int ExcelRowsToRead(const vplat::WorkbookSheet& sheet);

// The run of an import from a workbook into the phonebook; lastImportPath
// is what the caller gave ("LastImportPath").
std::unique_ptr<TExchangeRun> MakeExcelImportRun(vplat::Dataset* phonebook, const QString& file,
                                                 const QString& lastImportPath);
// The run of an export of every contact to a new .xlsx at file.
std::unique_ptr<TExchangeRun> MakeExcelExportRun(const vplat::Dataset* phonebook, const QString& file);
