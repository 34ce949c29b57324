// Reading .xlsx: the zip parts through minizip over the file's bytes in
// memory, each part's XML through QXmlStreamReader.
#include "platform/Workbook.h"

#include "platform/SharedLibrary.h"
#include "platform/Trace.h"

#include <QDateTime>
#include <QHash>
#include <QXmlStreamReader>

#include <minizip/unzip.h>

#include <cstring>
#include <memory>

namespace vplat {

namespace {

// Limits on the zip directory and on the sheet list, checked before the entries or sheets are
// worked through.
constexpr uLong kMaxZipEntries = 10000;
constexpr int kMaxSheets = 4096;

bool Fail(QString* error, const QString& why)
{
    if (error)
        *error = why;
    Trace("workbook: .xlsx refused: " + why.toStdString());
    return false;
}

// ---------------------------------------------------------------- zip in memory

struct MemStream {
    // Borrowed: the byte array must outlive each stream opened on it.
    const QByteArray* data;
    qint64 pos = 0;
};

voidpf ZCALLBACK MemOpen(voidpf opaque, const void*, int mode)
{
    // The archive is only read, so an open for writing is refused. The file name is ignored, since
    // the bytes come through opaque.
    if (mode & ZLIB_FILEFUNC_MODE_WRITE)
        return nullptr;
    return new MemStream{static_cast<const QByteArray*>(opaque)};
}

uLong ZCALLBACK MemRead(voidpf, voidpf stream, void* buf, uLong size)
{
    auto* s = static_cast<MemStream*>(stream);
    // Not negative, because MemSeek keeps pos between 0 and the size. Near the end the copy is cut
    // to what is left, and the short count tells minizip so.
    const qint64 left = s->data->size() - s->pos;
    const qint64 n = std::min<qint64>(left, qint64(size));
    if (n <= 0)
        return 0;
    std::memcpy(buf, s->data->constData() + s->pos, size_t(n));
    s->pos += n;
    return uLong(n);
}

uLong ZCALLBACK MemWrite(voidpf, voidpf, const void*, uLong)
{
    return 0;
}

ZPOS64_T ZCALLBACK MemTell(voidpf, voidpf stream)
{
    return ZPOS64_T(static_cast<MemStream*>(stream)->pos);
}

long ZCALLBACK MemSeek(voidpf, voidpf stream, ZPOS64_T offset, int origin)
{
    auto* s = static_cast<MemStream*>(stream);
    const qint64 size = s->data->size();
    const auto off = qint64(offset); // a move back comes as a negative number
    // Checked before the additions below: with both the offset and pos no larger than the size,
    // neither sum can overflow.
    if (off > size || off < -size)
        return -1;
    qint64 pos = 0;
    switch (origin) {
    case ZLIB_FILEFUNC_SEEK_SET:
        pos = off;
        break;
    case ZLIB_FILEFUNC_SEEK_CUR:
        pos = s->pos + off;
        break;
    case ZLIB_FILEFUNC_SEEK_END:
        pos = size + off;
        break;
    default:
        return -1;
    }
    // A position equal to the size is valid; minizip seeks to the end to learn how long the
    // archive is.
    if (pos < 0 || pos > size)
        return -1;
    s->pos = pos;
    return 0;
}

int ZCALLBACK MemClose(voidpf, voidpf stream)
{
    delete static_cast<MemStream*>(stream);
    return 0;
}

int ZCALLBACK MemError(voidpf, voidpf)
{
    // Memory has no device errors to report; a read past the end shows in the count that MemRead
    // returns.
    return 0;
}

// minizip is opened on the first .xlsx import: few runs read one. Its
// header gives the types; every call goes through this table.
struct MinizipLib {
    decltype(&unzOpen2_64) open2;
    decltype(&unzClose) close;
    decltype(&unzGetGlobalInfo64) getGlobalInfo;
    decltype(&unzLocateFile) locateFile;
    decltype(&unzGetCurrentFileInfo64) getCurrentFileInfo;
    decltype(&unzOpenCurrentFile) openCurrentFile;
    decltype(&unzReadCurrentFile) readCurrentFile;
    decltype(&unzCloseCurrentFile) closeCurrentFile;
};

bool FillMinizip(LibraryFile& f, MinizipLib& t)
{
    return f.Take(t.open2, "unzOpen2_64") && f.Take(t.close, "unzClose")
        && f.Take(t.getGlobalInfo, "unzGetGlobalInfo64") && f.Take(t.locateFile, "unzLocateFile")
        && f.Take(t.getCurrentFileInfo, "unzGetCurrentFileInfo64")
        && f.Take(t.openCurrentFile, "unzOpenCurrentFile") && f.Take(t.readCurrentFile, "unzReadCurrentFile")
        && f.Take(t.closeCurrentFile, "unzCloseCurrentFile");
}

SharedLibrary<MinizipLib>& Minizip()
{
    static auto* lib = new SharedLibrary<MinizipLib>("libminizip.so.1", "workbook: minizip", FillMinizip);
    return *lib;
}

// One open archive and its current entry. Open must have succeeded before Has or Read is called,
// and the byte array given to it must live as long as this object, because minizip reads from it
// on demand.
class ZipParts {
public:
    ~ZipParts()
    {
        if (m_zip)
            m_lib->close(m_zip);
    }

    bool Open(const QByteArray& bytes, QString* error)
    {
        m_bytes = &bytes;
        m_lib = Minizip().Get();
        if (!m_lib)
            return Fail(error, QString::fromStdString(Minizip().Reason()));
        zlib_filefunc64_def f{};
        f.zopen64_file = MemOpen;
        f.zread_file = MemRead;
        f.zwrite_file = MemWrite;
        f.ztell64_file = MemTell;
        f.zseek64_file = MemSeek;
        f.zclose_file = MemClose;
        f.zerror_file = MemError;
        // The cast only fits the void pointer of the table; MemOpen turns it back into a pointer
        // to const.
        f.opaque = const_cast<QByteArray*>(&bytes);
        // The name is a mere label, as MemOpen does not look at it. If a later check in this
        // method fails, the destructor still closes the archive.
        m_zip = m_lib->open2("workbook", &f);
        if (!m_zip)
            return Fail(error, "not a zip archive");
        unz_global_info64 info{};
        if (m_lib->getGlobalInfo(m_zip, &info) != UNZ_OK)
            return Fail(error, "the zip directory cannot be read");
        if (info.number_entry > kMaxZipEntries)
            return Fail(error, QString("more than %1 zip entries").arg(kMaxZipEntries));
        return true;
    }

    // The 2 asks minizip to compare names without regard to case. A hit also makes that entry the
    // current one, so Read locates its own part again instead of relying on an earlier call.
    bool Has(const QByteArray& name) { return m_lib->locateFile(m_zip, name.constData(), 2) == UNZ_OK; }

    // The part's bytes, at most kWorkbookMaxPartSize of them.
    bool Read(const QByteArray& name, QByteArray& out, QString* error)
    {
        out.clear();
        if (m_lib->locateFile(m_zip, name.constData(), 2) != UNZ_OK)
            return Fail(error, "part " + QString::fromUtf8(name) + " is missing");
        unz_file_info64 info{};
        if (m_lib->getCurrentFileInfo(m_zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
            return Fail(error, "part " + QString::fromUtf8(name) + " cannot be read");
        // Bit 0 of a zip entry's flags marks encryption.
        if (info.flag & 1)
            return Fail(error, "part " + QString::fromUtf8(name) + " is encrypted");
        if (info.uncompressed_size > ZPOS64_T(kWorkbookMaxPartSize))
            return Fail(error, "part " + QString::fromUtf8(name) + " is too large");
        if (m_lib->openCurrentFile(m_zip) != UNZ_OK)
            return Fail(error, "part " + QString::fromUtf8(name) + " cannot be opened");
        // The declared size is only a hint, so at most 64 MiB is set aside up front; a larger part
        // grows as its data really arrives.
        out.reserve(qsizetype(std::min<ZPOS64_T>(info.uncompressed_size, 64u << 20)));
        char buf[65536];
        while (true) {
            const int n = m_lib->readCurrentFile(m_zip, buf, sizeof buf);
            if (n < 0) {
                m_lib->closeCurrentFile(m_zip);
                out.clear();
                return Fail(error, "part " + QString::fromUtf8(name) + " is damaged");
            }
            if (n == 0)
                break;
            // The check above trusted the declared size; this one counts the bytes that come out,
            // and runs before they are appended, so out never exceeds the limit.
            if (out.size() + n > kWorkbookMaxPartSize) {
                m_lib->closeCurrentFile(m_zip);
                out.clear();
                return Fail(error, "part " + QString::fromUtf8(name) + " unpacks past the limit");
            }
            out.append(buf, n);
        }
        // minizip compares the checksum on closing, and only after the entry was read to its end.
        // That is why the loop runs until it gets 0 and why this result counts, unlike in the
        // error branches.
        if (m_lib->closeCurrentFile(m_zip) != UNZ_OK) {
            out.clear();
            return Fail(error, "part " + QString::fromUtf8(name) + " fails its checksum");
        }
        return true;
    }

private:
    const QByteArray* m_bytes = nullptr;
    const MinizipLib* m_lib = nullptr;
    unzFile m_zip = nullptr;
};

// ---------------------------------------------------------------- XML

// Steps to the next token; false at the end or on an error (a DTD is one).
bool Next(QXmlStreamReader& x, QString* error, bool& failed)
{
    // False stands for the normal end as well as for an error. When this function reports an error
    // it also sets failed, which callers look at after their loop.
    if (x.atEnd())
        return false;
    const auto t = x.readNext();
    // Refused as soon as the token appears, before the document's content is reached, so no entity
    // declared there comes into use.
    if (t == QXmlStreamReader::DTD) {
        failed = true;
        return Fail(error, "a part declares a DTD");
    }
    if (x.hasError()) {
        failed = true;
        return Fail(error, "XML error: " + x.errorString());
    }
    return t != QXmlStreamReader::EndDocument;
}

bool Is(const QXmlStreamReader& x, QStringView name)
{
    // Compares the local name, so an element matches whatever namespace prefix the writer chose.
    return x.name() == name;
}

QString Attr(const QXmlStreamReader& x, QStringView name)
{
    // Local names again: asking for "id" finds the "r:id" of a sheet element. An attribute that is
    // absent gives the same empty text as an empty one.
    for (const QXmlStreamAttribute& a : x.attributes()) {
        if (a.name() == name)
            return a.value().toString();
    }
    return QString();
}

// "_xHHHH_" stands for a character XML cannot carry.
QString DecodeEscapes(const QString& s)
{
    if (!s.contains(u"_x"))
        return s;
    QString out;
    out.reserve(s.size());
    for (qsizetype i = 0; i < s.size(); ++i) {
        // The bound covers the closing underscore at i + 6. "_x000D_" becomes one carriage return
        // and the loop goes on behind it. In "_x005F_x000D_" the first seven characters give "_"
        // and the rest no longer begins with an underscore, so the result is the literal
        // "_x000D_".
        if (s[i] == u'_' && i + 6 < s.size() && s[i + 1] == u'x' && s[i + 6] == u'_') {
            bool ok = false;
            const uint v = QStringView(s).mid(i + 2, 4).toUInt(&ok, 16);
            if (ok) {
                out += QChar(char16_t(v));
                i += 6;
                continue;
            }
        }
        out += s[i];
    }
    return out;
}

// The text of a string item (<si> or <is>): its <t>, or the <t> of its
// runs; phonetic runs left out. The reader stands on the item's start.
bool ReadStringItem(QXmlStreamReader& x, QString& text, QString* error, bool& failed)
{
    text.clear();
    // Counts the open elements, beginning with the item itself. Skipped elements and <t> consume
    // their own end tags, so only others, such as a run, raise it. Two runs take it 1, 2, 1, 2, 1
    // and the item's end to 0, which leaves the reader on that end tag.
    int depth = 1;
    while (depth > 0 && Next(x, error, failed)) {
        if (x.isStartElement()) {
            if (Is(x, u"rPh") || Is(x, u"phoneticPr")) {
                x.skipCurrentElement();
                continue;
            }
            if (Is(x, u"t")) {
                // Text in nested elements is taken along; without this option a child element
                // would be an error.
                text += x.readElementText(QXmlStreamReader::IncludeChildElements);
                if (x.hasError()) {
                    failed = true;
                    return Fail(error, "XML error: " + x.errorString());
                }
                continue;
            }
            ++depth;
        } else if (x.isEndElement()) {
            --depth;
        }
    }
    if (failed)
        return false;
    text = DecodeEscapes(text);
    return true;
}

// ---------------------------------------------------------------- parts

QByteArray ResolvePart(const QByteArray& base, const QString& target)
{
    QByteArray t = target.toUtf8();
    // A target with a leading slash starts at the package root, any other at base:
    // "worksheets/sheet1.xml" with base "xl/" gives "xl/worksheets/sheet1.xml".
    QByteArray path = t.startsWith('/') ? t.mid(1) : base + t;
    QList<QByteArray> out;
    for (const QByteArray& seg : path.split('/')) {
        if (seg.isEmpty() || seg == ".")
            continue;
        if (seg == "..") {
            // A ".." at the root is ignored, so the path cannot climb out of the package. Zip
            // entry names have no leading slash, and neither has the result.
            if (!out.isEmpty())
                out.removeLast();
            continue;
        }
        out.append(seg);
    }
    QByteArray joined;
    for (const QByteArray& s : out) {
        if (!joined.isEmpty())
            joined += '/';
        joined += s;
    }
    return joined;
}

QByteArray FolderOf(const QByteArray& part)
{
    const qsizetype slash = part.lastIndexOf('/');
    // Keeps the slash so that names can be appended directly; a part at the root gives an empty
    // folder.
    return slash < 0 ? QByteArray() : part.left(slash + 1);
}

QByteArray RelsOf(const QByteArray& part)
{
    const qsizetype slash = part.lastIndexOf('/');
    // "xl/workbook.xml" gives "xl/_rels/workbook.xml.rels".
    return FolderOf(part) + "_rels/" + part.mid(slash + 1) + ".rels";
}

struct Relation {
    QString type, target;
};

bool ReadRelations(ZipParts& zip, const QByteArray& rels, QHash<QString, Relation>& out, QString* error)
{
    out.clear();
    // A missing relationships part is no error: the map stays empty and ReadXlsxBytes falls back
    // on the customary part names.
    if (!zip.Has(rels))
        return true;
    QByteArray bytes;
    if (!zip.Read(rels, bytes, error))
        return false;
    QXmlStreamReader x(bytes);
    bool failed = false;
    while (Next(x, error, failed)) {
        // Keyed by Id for the lookup from a sheet; if an Id occurs twice, the later entry replaces
        // the earlier one.
        if (x.isStartElement() && Is(x, u"Relationship"))
            out.insert(Attr(x, u"Id"), {Attr(x, u"Type"), Attr(x, u"Target")});
    }
    return !failed;
}

// How a numeric cell is to be shown. Date also covers formats with both a date and a time, because
// WorkbookDateText adds the time of day when there is one.
enum class NumberKind { Number, Date, Time };

// Classifies the format numbers that a file may use without declaring a code for them. 22 has a
// date and a time and so counts as a date.
NumberKind KindOfBuiltin(int id)
{
    if ((id >= 18 && id <= 21) || (id >= 45 && id <= 47))
        return NumberKind::Time;
    if ((id >= 14 && id <= 17) || id == 22 || (id >= 27 && id <= 36) || (id >= 50 && id <= 58))
        return NumberKind::Date;
    return NumberKind::Number;
}

// Scans a format code for date and time letters outside quoted text. An "m" may be a month or
// minutes, so it is only noted and settled at the end: "mm:ss" has an "s" and is a time, while
// "mmm" alone is a date. 0 "days" stays a number because its letters are quoted.
NumberKind KindOfCode(const QString& code)
{
    bool date = false, time = false, month = false;
    bool quoted = false;
    for (qsizetype i = 0; i < code.size(); ++i) {
        const QChar c = code[i];
        if (quoted) {
            quoted = c != u'"';
            continue;
        }
        if (c == u'"') {
            quoted = true;
        } else if (c == u'\\' || c == u'_' || c == u'*') {
            ++i; // the next character stands for itself (or is padding)
        } else if (c == u';') {
            break; // the first section decides
        } else if (c == u'[') {
            const qsizetype close = code.indexOf(u']', i);
            if (close < 0)
                break;
            const QString inner = code.mid(i + 1, close - i - 1).toLower();
            if (!inner.isEmpty() && (inner[0] == u'h' || inner[0] == u'm' || inner[0] == u's'))
                time = true; // elapsed time: [h]:mm
            // Jumps to the closing bracket, so the letters of a bracketed part are not read as
            // format letters.
            i = close;
        } else {
            const QChar l = c.toLower();
            if (l == u'y' || l == u'd' || l == u'e')
                date = true;
            else if (l == u'h' || l == u's')
                time = true;
            else if (l == u'm')
                month = true;
        }
    }
    if (date || (month && !time))
        return NumberKind::Date;
    if (time)
        return NumberKind::Time;
    return NumberKind::Number;
}

bool ReadStyles(ZipParts& zip, const QByteArray& part, QList<NumberKind>& kinds, QString* error)
{
    kinds.clear();
    // Without a styles part the list stays empty, and CellText then shows each numeric cell as a
    // plain number.
    if (part.isEmpty() || !zip.Has(part))
        return true;
    QByteArray bytes;
    if (!zip.Read(part, bytes, error))
        return false;
    QHash<int, NumberKind> custom;
    QXmlStreamReader x(bytes);
    bool failed = false;
    bool inXfs = false;
    while (Next(x, error, failed)) {
        if (x.isStartElement()) {
            if (Is(x, u"numFmt"))
                custom.insert(Attr(x, u"numFmtId").toInt(), KindOfCode(Attr(x, u"formatCode")));
            else if (Is(x, u"cellXfs"))
                inXfs = true;
            else if (inXfs && Is(x, u"xf")) {
                const int id = Attr(x, u"numFmtId").toInt();
                // A code declared in the file goes before the built-in meaning of the same number.
                // The format keeps numFmts ahead of cellXfs, so the codes are known by now.
                kinds.append(custom.contains(id) ? custom.value(id) : KindOfBuiltin(id));
                if (kinds.size() > 65536)
                    return Fail(error, "too many cell styles");
            }
        } else if (x.isEndElement() && Is(x, u"cellXfs")) {
            inXfs = false;
        }
    }
    return !failed;
}

bool ReadSharedStrings(ZipParts& zip, const QByteArray& part, QStringList& strings, QString* error)
{
    strings.clear();
    if (part.isEmpty() || !zip.Has(part))
        return true;
    QByteArray bytes;
    if (!zip.Read(part, bytes, error))
        return false;
    QXmlStreamReader x(bytes);
    bool failed = false;
    while (Next(x, error, failed)) {
        if (x.isStartElement() && Is(x, u"si")) {
            QString s;
            // Reads through the item's end tag, so the loop continues with the next item.
            if (!ReadStringItem(x, s, error, failed))
                return false;
            if (strings.size() >= kWorkbookMaxCells)
                return Fail(error, "too many shared strings");
            // Empty items are kept too, because cells name their string by its position in this
            // list.
            strings.append(s);
        }
    }
    return !failed;
}

// "BC12" -> column 55, row 12; false when it is no reference in range.
bool ParseCellRef(QStringView ref, int& row, int& column)
{
    qsizetype i = 0;
    int c = 0;
    while (i < ref.size() && ref[i].isLetter() && ref[i].unicode() < 128) {
        // Letters are digits from 1 to 26 with no zero: "BC" is 2 * 26 + 3 = 55, and "XFD" is (24
        // * 26 + 6) * 26 + 4 = 16384, the last column allowed.
        c = c * 26 + (ref[i].toUpper().unicode() - 'A' + 1);
        if (++i > 3)
            return false;
    }
    if (i == 0 || c > kWorkbookMaxColumns)
        return false;
    int r = 0;
    const qsizetype digits = i;
    while (i < ref.size() && ref[i] >= u'0' && ref[i] <= u'9') {
        r = r * 10 + (ref[i].unicode() - '0');
        // Gives up at the eighth digit, when r is at most 99,999,999 and still fits an int.
        if (i - digits >= 7)
            return false;
        ++i;
    }
    // Anything left over, as in "A1:B2", makes the reference invalid. The outputs are written only
    // after this test, so a failure leaves the caller's row and column alone.
    if (i == digits || i != ref.size() || r < 1 || r > kWorkbookMaxRows)
        return false;
    row = r;
    column = c;
    return true;
}

// What all sheets of a workbook share while their cells are read. The lists are borrowed and have
// to outlive the context.
struct SheetContext {
    const QStringList* shared;
    const QList<NumberKind>* styles;
    bool date1904;
};

// Turns one cell into text by its type attribute; a cell without a listed type is treated as a
// number. The flag bad is set only for a shared string index that is no number or out of range, so
// that the caller can tell it from an empty cell.
QString CellText(const SheetContext& ctx, const QString& type, int style, const QString& v,
                 const QString& inlineText, bool& bad)
{
    if (type == u"s") {
        bool ok = false;
        const qint64 i = v.trimmed().toLongLong(&ok);
        if (!ok || i < 0 || i >= ctx.shared->size()) {
            bad = true;
            return QString();
        }
        return ctx.shared->at(i);
    }
    if (type == u"inlineStr")
        return inlineText;
    if (type == u"str" || type == u"e")
        return DecodeEscapes(v);
    if (type == u"b")
        return v.trimmed() == u"1" || v.trimmed().compare(u"true", Qt::CaseInsensitive) == 0
            ? QStringLiteral("TRUE")
            : QStringLiteral("FALSE");
    if (type == u"d") {
        const QDateTime dt = QDateTime::fromString(v.trimmed(), Qt::ISODate);
        // A date that does not parse is kept as written, and so is a number that does not parse
        // further down, rather than lost.
        if (!dt.isValid())
            return v;
        return dt.time() == QTime(0, 0) ? dt.date().toString("yyyy-MM-dd")
                                        : dt.toString("yyyy-MM-dd hh:mm:ss");
    }
    if (v.isEmpty())
        return QString();
    bool ok = false;
    const double d = v.trimmed().toDouble(&ok);
    if (!ok)
        return v;
    // A cell without a style comes in as -1; that and a style past the list both mean a plain
    // number.
    const NumberKind kind
        = style >= 0 && style < ctx.styles->size() ? ctx.styles->at(style) : NumberKind::Number;
    if (kind == NumberKind::Date)
        return WorkbookDateText(d, ctx.date1904, false);
    if (kind == NumberKind::Time)
        return WorkbookDateText(d, ctx.date1904, true);
    return WorkbookNumberText(d);
}

// Walks the sheet once and keeps a current row and column, since the references on rows and cells
// are optional. The count in cells runs on over all sheets of the workbook.
bool ReadSheet(ZipParts& zip, const QByteArray& part, const SheetContext& ctx, WorkbookSheet& sheet,
               qint64& cells, QString* error)
{
    QByteArray bytes;
    if (!zip.Read(part, bytes, error))
        return false;
    QXmlStreamReader x(bytes);
    bool failed = false;
    int row = 0, column = 0;
    bool inData = false;
    while (Next(x, error, failed)) {
        if (x.isEndElement() && Is(x, u"sheetData"))
            inData = false;
        if (!x.isStartElement())
            continue;
        if (Is(x, u"sheetData")) {
            inData = true;
            continue;
        }
        if (!inData)
            continue;
        if (Is(x, u"row")) {
            const QString r = Attr(x, u"r");
            bool ok = true;
            // A row without a number follows the one before: after row 5 comes 6.
            const int n = r.isEmpty() ? row + 1 : r.toInt(&ok);
            if (!ok || n < 1 || n > kWorkbookMaxRows)
                return Fail(error, "a row number is out of range");
            row = n;
            // Back to 0, so the first cell without a reference lands in column 1.
            column = 0;
            continue;
        }
        if (!Is(x, u"c"))
            continue;
        const QString ref = Attr(x, u"r");
        const QString type = Attr(x, u"t");
        const QString s = Attr(x, u"s");
        const int style = s.isEmpty() ? -1 : s.toInt();
        if (ref.isEmpty()) {
            if (row < 1)
                row = 1;
            // Continues from the last column, even one set by a reference: a cell without one
            // after "C4" goes to column 4.
            ++column;
            if (column > kWorkbookMaxColumns)
                return Fail(error, "a cell lies past the last column");
        } else if (!ParseCellRef(ref, row, column)) {
            // A valid reference sets both counters, so it overrules the number of the enclosing
            // row.
            return Fail(error, "a cell reference is not valid");
        }
        QString v, inlineText;
        // Each child handled below consumes its own end tag, so the next end tag seen here is that
        // of the cell.
        int depth = 1;
        while (depth > 0 && Next(x, error, failed)) {
            if (x.isStartElement()) {
                if (Is(x, u"v")) {
                    v = x.readElementText();
                } else if (Is(x, u"is")) {
                    if (!ReadStringItem(x, inlineText, error, failed))
                        return false;
                } else {
                    // The formula itself is passed over; what the cell shows is the cached result
                    // in <v>.
                    x.skipCurrentElement(); // formulas and extensions
                }
                if (x.hasError())
                    return Fail(error, "XML error: " + x.errorString());
            } else if (x.isEndElement()) {
                --depth;
            }
        }
        if (failed)
            return false;
        bool bad = false;
        const QString text = CellText(ctx, type, style, v, inlineText, bad);
        if (bad)
            return Fail(error, "a cell names a shared string that does not exist");
        // Counted as growth in places, not as cells, because SetCell pads the row: a lone cell in
        // column 16384 of an empty row costs 16,384. The limit is tested after each cell, so it is
        // passed by no more than one row's width.
        const qint64 before = sheet.CellSlots();
        sheet.SetCell(row, column, text);
        cells += sheet.CellSlots() - before;
        if (cells > kWorkbookMaxCells)
            return Fail(error, QString("more than %1 cells").arg(kWorkbookMaxCells));
    }
    return !failed;
}

} // namespace

bool ReadXlsxBytes(const QByteArray& bytes, Workbook& book, QString* error, bool firstSheetOnly)
{
    book.sheets.clear();
    if (bytes.size() > kWorkbookMaxFileSize)
        return Fail(error, QString("larger than %1 bytes").arg(kWorkbookMaxFileSize));
    // Reads through bytes without copying them, so the caller's array has to stay unchanged until
    // this function returns.
    ZipParts zip;
    if (!zip.Open(bytes, error))
        return false;

    // The workbook part, as the package's relationships name it.
    QHash<QString, Relation> rels;
    if (!ReadRelations(zip, "_rels/.rels", rels, error))
        return false;
    QByteArray workbookPart = "xl/workbook.xml";
    for (const Relation& r : rels) {
        // Only the end of the type is compared, as its beginning differs between the two variants
        // of the format. Without a match the customary name above stays.
        if (r.type.endsWith(u"/officeDocument"))
            workbookPart = ResolvePart(QByteArray(), r.target);
    }
    QByteArray wb;
    if (!zip.Read(workbookPart, wb, error))
        return false;
    struct SheetRef {
        QString name, rid, sheetId;
    };
    QList<SheetRef> refs;
    bool date1904 = false;
    {
        QXmlStreamReader x(wb);
        bool failed = false;
        while (Next(x, error, failed)) {
            if (!x.isStartElement())
                continue;
            if (Is(x, u"workbookPr")) {
                const QString v = Attr(x, u"date1904");
                date1904 = v == u"1" || v.compare(u"true", Qt::CaseInsensitive) == 0;
            } else if (Is(x, u"sheet")) {
                if (refs.size() >= kMaxSheets)
                    return Fail(error, "too many sheets");
                // The order of these elements is the sheet order in the workbook, which
                // firstSheetOnly and book.sheets follow; part names may run differently.
                refs.append({Attr(x, u"name"), Attr(x, u"id"), Attr(x, u"sheetId")});
            }
        }
        if (failed)
            return false;
    }
    if (refs.isEmpty())
        return Fail(error, "the workbook has no sheet");

    QHash<QString, Relation> wbRels;
    if (!ReadRelations(zip, RelsOf(workbookPart), wbRels, error))
        return false;
    // Targets in the workbook's relationships are relative to the folder of the workbook part, not
    // to the package root.
    const QByteArray base = FolderOf(workbookPart);
    QByteArray sharedPart, stylesPart;
    for (const Relation& r : wbRels) {
        if (r.type.endsWith(u"/sharedStrings"))
            sharedPart = ResolvePart(base, r.target);
        else if (r.type.endsWith(u"/styles"))
            stylesPart = ResolvePart(base, r.target);
    }
    // The customary names stand in when no relationship names these parts. Both readers accept a
    // part that does not exist and leave their list empty.
    if (sharedPart.isEmpty())
        sharedPart = base + "sharedStrings.xml";
    if (stylesPart.isEmpty())
        stylesPart = base + "styles.xml";
    QStringList shared;
    QList<NumberKind> styles;
    // Both lists must be complete before the first sheet, because cells are turned into text as
    // they are read.
    if (!ReadSharedStrings(zip, sharedPart, shared, error) || !ReadStyles(zip, stylesPart, styles, error))
        return false;

    const SheetContext ctx{&shared, &styles, date1904};
    qint64 cells = 0;
    for (const SheetRef& ref : refs) {
        QByteArray part;
        // A sheet whose relationship is missing is looked for under its sheetId, so id 3 gives
        // "worksheets/sheet3.xml". Unlike the strings and styles, a sheet part that cannot be
        // found refuses the workbook.
        if (wbRels.contains(ref.rid))
            part = ResolvePart(base, wbRels.value(ref.rid).target);
        else
            part = base + "worksheets/sheet" + ref.sheetId.toUtf8() + ".xml";
        WorkbookSheet sheet;
        sheet.name = ref.name;
        if (!ReadSheet(zip, part, ctx, sheet, cells, error)) {
            book.sheets.clear();
            return false;
        }
        book.sheets.append(sheet);
        if (firstSheetOnly)
            break;
    }
    return true;
}

} // namespace vplat
