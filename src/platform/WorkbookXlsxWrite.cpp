// Writing .xlsx through libxlsxwriter, in its constant-memory mode (rows
// are flushed as they are written), under a temporary name in the target
// folder that is renamed over the target at the end.
#include "platform/Workbook.h"

#include "platform/SharedLibrary.h"
#include "platform/Trace.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <xlsxwriter.h>

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace vplat {

namespace {

// libxlsxwriter is opened on the first export: few runs write a workbook.
// Its header gives the types; every call goes through this table.
struct XlsxWriterLib {
    decltype(&workbook_new_opt) newOpt;
    decltype(&workbook_add_format) addFormat;
    decltype(&format_set_num_format) setNumFormat;
    decltype(&workbook_validate_sheet_name) validateSheetName;
    decltype(&workbook_add_worksheet) addWorksheet;
    decltype(&worksheet_set_column) setColumn;
    decltype(&worksheet_write_string) writeString;
    decltype(&workbook_close) close;
    decltype(&lxw_strerror) strerror;
};

bool FillXlsxWriter(LibraryFile& f, XlsxWriterLib& t)
{
    // Each string has to name the function whose type its member carries, as the compiler cannot
    // check the pair. The chain stops at the first symbol that Take fails on.
    return f.Take(t.newOpt, "workbook_new_opt") && f.Take(t.addFormat, "workbook_add_format")
        && f.Take(t.setNumFormat, "format_set_num_format")
        && f.Take(t.validateSheetName, "workbook_validate_sheet_name")
        && f.Take(t.addWorksheet, "workbook_add_worksheet") && f.Take(t.setColumn, "worksheet_set_column")
        && f.Take(t.writeString, "worksheet_write_string") && f.Take(t.close, "workbook_close")
        && f.Take(t.strerror, "lxw_strerror");
}

SharedLibrary<XlsxWriterLib>& XlsxWriter()
{
    // Created once on the first call and never deleted, so the table stays usable even while other
    // statics are being destroyed.
    static auto* lib
        = new SharedLibrary<XlsxWriterLib>("libxlsxwriter.so.4", "workbook: libxlsxwriter", FillXlsxWriter);
    return *lib;
}

bool Fail(QString* error, const QString& why)
{
    // error may be null; the reason is traced either way. The constant false lets a caller fail in
    // one return statement.
    if (error)
        *error = why;
    Trace("workbook: .xlsx not written: " + why.toStdString());
    return false;
}

// A text that itself reads "_xHHHH_" gets its underscore escaped, or a
// reader would take it for an escaped character.
QString EscapeLiteralEscapes(const QString& text)
{
    if (!text.contains(u"_x"))
        return text;
    QString out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // The pattern is seven characters long, so i + 6 must still lie inside the text.
        if (text[i] == u'_' && i + 6 < text.size() && text[i + 1] == u'x' && text[i + 6] == u'_') {
            bool hex = true;
            for (int k = 2; k < 6; ++k)
                hex = hex && isxdigit(text[i + k].unicode()) && text[i + k].unicode() < 128;
            if (hex) {
                // Only the underscore is replaced: "_x0041_" becomes "_x005F_x0041_", which a
                // reader turns back into the original. The scan goes on at the x, so a closing
                // underscore that opens another such pattern is escaped as well.
                out += u"_x005F_";
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

QByteArray CellBytes(const QString& text)
{
    QString t = text;
    if (t.size() > kWorkbookMaxCellText) {
        // The limit counts characters; never split a surrogate pair.
        qsizetype n = kWorkbookMaxCellText;
        if (t[n - 1].isHighSurrogate())
            --n;
        Trace("workbook: a cell text longer than 32767 characters is cut");
        t = t.left(n);
    }
    // Escaping follows the cut, so the cut cannot split an inserted "_x005F_".
    return EscapeLiteralEscapes(t).toUtf8();
}

} // namespace

bool WriteXlsxFile(const QString& path, const Workbook& book, QString* error)
{
    if (book.sheets.isEmpty())
        return Fail(error, "no sheet to write");
    // Without the library the export ends here, before a file has been created.
    const XlsxWriterLib* x = XlsxWriter().Get();
    if (!x)
        return Fail(error, QString::fromStdString(XlsxWriter().Reason()));
    const QFileInfo target(path);
    const QString folder = target.absolutePath();
    QString temp;
    {
        // Sharing the target's folder keeps the later rename within one file system. The object
        // only reserves a unique name: with auto-removal off the file outlives this block, which
        // closes it before the library opens it by name.
        QTemporaryFile t(folder + "/." + target.fileName() + ".XXXXXX");
        t.setAutoRemove(false);
        if (!t.open())
            return Fail(error, folder + ": " + t.errorString());
        temp = t.fileName();
    }
    const QByteArray tempName = QFile::encodeName(temp);
    const QByteArray tmpDir = QFile::encodeName(folder);
    // For use only while no workbook is open, that is before one has started or after it was
    // closed.
    auto drop = [&](const QString& why) {
        QFile::remove(temp);
        return Fail(error, why);
    };

    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    // The library's own scratch files go to the target folder too; tmpDir has to outlive the
    // workbook, as only its pointer is handed over.
    options.tmpdir = const_cast<char*>(tmpDir.constData());
    lxw_workbook* wb = x->newOpt(tempName.constData(), &options);
    if (!wb)
        return drop("the workbook cannot be started");
    lxw_format* text = x->addFormat(wb);
    // "@" is the text number format: a cell that has it keeps an entry such as 007 as typed.
    x->setNumFormat(text, "@");
    QString failure;
    for (const WorkbookSheet& s : book.sheets) {
        const QByteArray name = s.name.toUtf8();
        // The check needs the workbook because a name already taken by one of its sheets is
        // refused too.
        if (x->validateSheetName(wb, name.constData()) != LXW_NO_ERROR) {
            failure = "the sheet name \"" + s.name + "\" is not valid";
            break;
        }
        lxw_worksheet* ws = x->addWorksheet(wb, name.constData());
        if (!ws) {
            failure = "a sheet cannot be added";
            break;
        }
        // The format covers whole leading columns, empty cells included: a textColumns of 3 sets
        // the zero-based columns 0 to 2.
        const int columns = std::min(s.textColumns, kWorkbookMaxColumns);
        if (columns > 0
            && x->setColumn(ws, 0, lxw_col_t(columns - 1), LXW_DEF_COL_WIDTH, text) != LXW_NO_ERROR) {
            failure = "the text format cannot be set";
            break;
        }
        // Rows must go in ascending order, since constant-memory mode has already flushed the
        // earlier ones. Sheet indices start at 1 and the library's at 0, so cell 1,1 is written to
        // 0,0. The failure test is what ends this loop, because the break below leaves only the
        // column loop.
        for (int r = 1; r <= s.RowCount() && failure.isEmpty(); ++r) {
            for (int c = 1; c <= s.ColumnCount(r); ++c) {
                const QString v = s.Cell(r, c);
                if (v.isEmpty())
                    continue;
                // The temporary from CellBytes lives to the end of this statement, so its pointer
                // is valid throughout the call.
                const lxw_error e = x->writeString(ws, lxw_row_t(r - 1), lxw_col_t(c - 1),
                                                   CellBytes(v).constData(), c <= columns ? text : nullptr);
                if (e != LXW_NO_ERROR) {
                    failure = QString("cell %1,%2: %3").arg(r).arg(c).arg(QString::fromUtf8(x->strerror(e)));
                    break;
                }
            }
        }
        if (!failure.isEmpty())
            break;
    }
    // Runs after a failure as well, or the workbook would leak. Closing also writes the file, so
    // the temporary can be removed only afterwards.
    const lxw_error closed = x->close(wb); // also frees it
    if (!failure.isEmpty())
        return drop(failure);
    if (closed != LXW_NO_ERROR)
        return drop(QString::fromUtf8(x->strerror(closed)));
    // QTemporaryFile creates its file for the owner alone; this widens it to 0644 before it takes
    // the target's name.
    QFile::setPermissions(temp, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    // A POSIX rename replaces an existing target in one step, so a reader finds either the old
    // workbook or the new one.
    if (std::rename(tempName.constData(), QFile::encodeName(target.absoluteFilePath()).constData()) != 0)
        return drop(target.fileName() + " cannot be replaced");
    return true;
}

} // namespace vplat
