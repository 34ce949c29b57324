/*
 * Holds the sheet model that the readers fill, picks the reader for a file, and turns numbers and
 * date serials into cell text. ReadWorkbookFile checks the size, looks at the first bytes and
 * hands over to ReadXlsxBytes or ReadXlsFile, which report their own failures. Rows are stored as
 * lists of different lengths, and a sheet counts its cell places as they grow so that a reader can
 * limit them.
 */
#include "platform/Workbook.h"

#include "platform/Trace.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include <cmath>

namespace vplat {

int WorkbookSheet::ColumnCount(int row) const
{
    return row >= 1 && row <= m_rows.size() ? int(m_rows[row - 1].size()) : 0;
}

QString WorkbookSheet::Cell(int row, int column) const
{
    if (row < 1 || row > m_rows.size())
        return QString();
    const QStringList& r = m_rows[row - 1];
    return column >= 1 && column <= r.size() ? r[column - 1] : QString();
}

bool WorkbookSheet::SetCell(int row, int column, const QString& text)
{
    if (row < 1 || row > kWorkbookMaxRows || column < 1 || column > kWorkbookMaxColumns)
        return false;
    // The row test comes first and guards the index after it. An empty text inside the row still
    // goes on to overwrite the old one.
    if (text.isEmpty() && (row > m_rows.size() || column > m_rows[row - 1].size()))
        return true;
    if (row > m_rows.size())
        m_rows.resize(row);
    QStringList& r = m_rows[row - 1];
    if (column > r.size()) {
        // Counts the padding too: cell (5, 3) on an empty sheet makes five rows, four of them
        // without cells, and adds 3 places.
        m_slots += column - r.size();
        r.resize(column);
    }
    r[column - 1] = text;
    return true;
}

WorkbookKind WorkbookKindOf(const QByteArray& b)
{
    if (b.startsWith("PK\x03\x04"))
        return WorkbookKind::Xlsx;
    if (b.startsWith(QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8)))
        return WorkbookKind::Xls;
    return WorkbookKind::Unknown;
}

bool ReadWorkbookFile(const QString& path, Workbook& book, QString* error, bool firstSheetOnly)
{
    book.sheets.clear();
    auto fail = [&](const QString& why) {
        if (error)
            *error = why;
        Trace("workbook: " + QFileInfo(path).fileName().toStdString() + " refused: " + why.toStdString());
        return false;
    };
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return fail(f.errorString());
    if (f.size() > kWorkbookMaxFileSize)
        return fail(QString("larger than %1 bytes").arg(kWorkbookMaxFileSize));
    // peek leaves the read position at 0, so the .xlsx branch still reads the file from its first
    // byte.
    switch (WorkbookKindOf(f.peek(8))) {
    case WorkbookKind::Xlsx:
        return ReadXlsxBytes(f.read(kWorkbookMaxFileSize), book, error, firstSheetOnly);
    case WorkbookKind::Xls:
        f.close();
        return ReadXlsFile(path, book, error, firstSheetOnly);
    case WorkbookKind::Unknown:
        break;
    }
    return fail("not a workbook (.xlsx or .xls)");
}

QString WorkbookNumberText(double v)
{
    if (!std::isfinite(v))
        return QString::number(v);
    if (v == std::floor(v) && std::fabs(v) < 9007199254740992.0) // 2^53: every integer exact
        return QString::number(qint64(v));
    return QString::number(v, 'g', QLocale::FloatingPointShortest);
}

QString WorkbookDateText(double serial, bool date1904, bool timeOnly)
{
    if (!std::isfinite(serial) || serial < 0 || serial > 2958466.0) // past 9999-12-31
        return WorkbookNumberText(serial);
    // Rounded to whole seconds before the split, so a value a fraction below midnight moves to the
    // next day instead of showing 24:00:00.
    qint64 seconds = qint64(std::llround(serial * 86400.0));
    qint64 days = seconds / 86400;
    const qint64 secs = seconds % 86400;
    const QTime t = QTime(0, 0).addSecs(int(secs));
    // A time format on a serial of one day or more still shows its date: 0.75 gives "18:00:00",
    // but 1.5 gives "1900-01-01 12:00:00".
    if (timeOnly && days == 0)
        return t.toString("hh:mm:ss");
    // Serials before 1900-03-01 count a 29 February 1900 that never was.
    const QDate epoch = date1904 ? QDate(1904, 1, 1) : QDate(1899, 12, 30);
    // Serial 1 becomes 2 days after 1899-12-30, which is 1900-01-01, and 59 becomes 1900-02-28.
    // From 61 on the epoch fits without a shift.
    if (!date1904 && days < 61 && days > 0)
        days += 1;
    const QDate d = epoch.addDays(days);
    QString text = d.toString("yyyy-MM-dd");
    if (secs != 0)
        text += u' ' + t.toString("hh:mm:ss");
    return text;
}

} // namespace vplat
