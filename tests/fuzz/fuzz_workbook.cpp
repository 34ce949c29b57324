// Arbitrary bytes as an .xlsx workbook: the reader stays inside its input
// and its bounds, and a workbook it reads gives every cell it holds.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "FuzzFolders.h"
#include "platform/Workbook.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::PrepareFolders("workbook");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<char> copy(data, data + size);
    const QByteArray bytes = QByteArray::fromRawData(copy.data(), qsizetype(copy.size()));
    vplat::Workbook book;
    QString error;
    const bool ok = vplat::ReadXlsxBytes(bytes, book, &error);
    if (!ok && (error.isEmpty() || !book.sheets.isEmpty()))
        abort(); // a refusal says why and keeps nothing
    qint64 cells = 0;
    for (const vplat::WorkbookSheet& s : book.sheets) {
        for (int r = 1; r <= s.RowCount(); ++r) {
            for (int c = 1; c <= s.ColumnCount(r); ++c)
                cells += s.Cell(r, c).size() >= 0;
        }
    }
    if (cells > vplat::kWorkbookMaxCells)
        abort();
    return 0;
}
