/*
 * Reads and writes dBase III and IV tables, keeping a whole copy of the table file and its memo
 * file in memory beside the open devices. Open and OpenInMemory both lead to Attach, which reads
 * the table, has ParseHeader check it, loads the memo file if a field needs one and picks the text
 * codec. Reads are served from the memory copies by way of the list of live rows. An edit works on
 * a separate record: Edit or NewRecord, then SetValue, then Post, which writes to the devices
 * first and updates the memory copies and search indexes afterwards.
 */
#include "platform/DBase.h"

#include "platform/ByteOrder.h"
#include "platform/TextCodec.h"
#include "platform/Trace.h"

#include <QBuffer>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>

namespace vplat {

namespace {

constexpr int kHeaderSize = 32;
constexpr int kDescriptorSize = 32;
constexpr char kTerminator = 0x0D;
constexpr char kEndOfFile = 0x1A;
constexpr int kMemoBlockNumberWidth = 10;
constexpr qint64 kDBase3MemoBlock = 512;

bool KnownVersion(uint8_t v)
{
    return v == 0x03 || v == 0x04 || v == 0x05 || v == 0x83 || v == 0x8B;
}

// Decides the memo format for the whole table. Any other accepted version with a memo field, 0x04
// included, is handled as dBase III: 512-byte blocks, text up to 0x1A.
bool IsDBase4Memo(uint8_t version)
{
    return version == 0x8B;
}

// Strips blanks and NULs from the right end only; leading blanks belong to the value and stay.
QString TrimRight(const QString& s)
{
    qsizetype n = s.size();
    while (n > 0 && (s[n - 1] == u' ' || s[n - 1] == QChar(0)))
        --n;
    return s.left(n);
}

// Trims both ends, because numbers are padded on the left while other fields are padded on the
// right.
QByteArray AsciiTrimmed(const char* p, int n)
{
    return QByteArray(p, n).trimmed();
}

// The block number of a memo field: 0 for none, -1 when it is no number.
qint64 MemoBlock(const char* p)
{
    const QByteArray t = AsciiTrimmed(p, kMemoBlockNumberWidth);
    if (t.isEmpty())
        return 0;
    // Ten digits reach at most 9,999,999,999, so the sum cannot overflow a qint64. Nine blanks or
    // fewer before the digits are fine, but a blank between digits gives -1.
    qint64 v = 0;
    for (char c : t) {
        if (c < '0' || c > '9')
            return -1;
        v = v * 10 + (c - '0');
    }
    return v;
}

// The longest prefix of text whose encoding fits in width bytes.
QByteArray EncodeCut(const TextCodec* codec, const QString& text, int width)
{
    QByteArray b = codec->Encode(text);
    if (b.size() <= width)
        return b;
    // Cut characters, not bytes, so a double-byte page keeps whole letters.
    qsizetype lo = 0, hi = text.size();
    // Binary search on the prefix length: lo is a length known to fit, hi the longest still
    // possible. With four two-byte letters and width 5, mid 2 takes 4 bytes and fits, mid 3 takes
    // 6 and does not, so two letters remain. Rounding mid up is what ends the loop: with lo 2 and
    // hi 3, rounding down would try 2 for ever.
    while (lo < hi) {
        qsizetype mid = (lo + hi + 1) / 2;
        // A cut right after a high surrogate would leave half a character, so the cut moves to
        // before the pair.
        if (mid < text.size() && text[mid - 1].isHighSurrogate())
            --mid;
        if (mid <= lo) {
            hi = lo;
            break;
        }
        if (codec->Encode(QStringView(text).left(mid)).size() <= width)
            lo = mid;
        else
            hi = mid - 1;
    }
    return codec->Encode(QStringView(text).left(lo));
}

QString Describe(const QString& path)
{
    return QFileInfo(path).fileName();
}

// Only file devices have a buffer to flush; a QBuffer takes its bytes at once and counts as
// flushed.
bool Flush(QIODevice& d)
{
    auto* f = dynamic_cast<QFileDevice*>(&d);
    return !f || f->flush();
}

} // namespace

// The memo file beside an open table. data mirrors the file and must change together with it,
// since MemoText reads only data. nextFree is the block where the next memo goes, and blockSize
// turns block numbers into byte offsets.
struct DBaseTable::Memo {
    QString path;
    std::unique_ptr<QIODevice> file;
    QByteArray data;
    bool dbase4 = false;
    qint64 blockSize = kDBase3MemoBlock;
    qint64 nextFree = 1;
};

// Gives only a name. Attach looks it up and falls back to CP1252 when no codec answers to it, so a
// driver byte never causes a table to be refused.
QByteArray CodePageOf(uint8_t ld)
{
    switch (ld) {
    case 0x01:
    case 0x09:
    case 0x0B:
    case 0x0D:
    case 0x0F:
    case 0x11:
    case 0x15:
    case 0x18:
    case 0x19:
    case 0x1B:
        return "CP437";
    case 0x02:
    case 0x0A:
    case 0x0E:
    case 0x10:
    case 0x12:
    case 0x14:
    case 0x16:
    case 0x1A:
    case 0x1D:
    case 0x25:
    case 0x37:
        return "CP850";
    case 0x04:
        return "MACINTOSH";
    case 0x08:
    case 0x17:
    case 0x66:
        return "CP865";
    case 0x13:
    case 0x7B:
        return "CP932";
    case 0x1C:
    case 0x6C:
        return "CP863";
    case 0x1F:
    case 0x22:
    case 0x23:
    case 0x40:
    case 0x64:
    case 0x87:
        return "CP852";
    case 0x24:
        return "CP860";
    case 0x26:
    case 0x65:
        return "CP866";
    case 0x4D:
    case 0x7A:
        return "CP936";
    case 0x4E:
    case 0x79:
        return "CP949";
    case 0x4F:
    case 0x78:
        return "CP950";
    case 0x50:
    case 0x7C:
        return "CP874";
    case 0x67:
        return "CP861";
    case 0x6A:
    case 0x86:
        return "CP737";
    case 0x6B:
    case 0x88:
        return "CP857";
    case 0x7D:
        return "CP1255";
    case 0x7E:
        return "CP1256";
    case 0xC8:
        return "CP1250";
    case 0xC9:
        return "CP1251";
    case 0xCA:
        return "CP1254";
    case 0xCB:
        return "CP1253";
    case 0xCC:
        return "CP1257";
    default:
        return "CP1252"; // 0x00 (no driver), 0x03, 0x57 and the unknown
    }
}

QString FindFileNoCase(const QString& folder, const QString& name)
{
    QDir dir(folder);
    // A folder can bear the wanted name too, hence the isFile test before the exact match is
    // taken.
    if (dir.exists(name) && QFileInfo(dir.filePath(name)).isFile())
        return dir.filePath(name);
    // Sorting by name makes the choice repeatable when several files differ only in letter case.
    const QStringList entries = dir.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    for (const QString& e : entries) {
        if (e.compare(name, Qt::CaseInsensitive) == 0)
            return dir.filePath(e);
    }
    return QString();
}

// Defined here and not in the header, because destroying the unique_ptr members needs the complete
// types of Memo and QIODevice.
DBaseTable::DBaseTable() = default;
DBaseTable::~DBaseTable() = default;

bool DBaseTable::Create(const QString& path, const QList<DBaseField>& fields, uint8_t languageDriver,
                        QString* error)
{
    auto fail = [&](const QString& why) {
        if (error)
            *error = why;
        Trace("dBase: cannot create " + Describe(path).toStdString() + ": " + why.toStdString());
        return false;
    };
    if (fields.isEmpty())
        return fail("no fields");
    if (QFileInfo::exists(path))
        return fail("the file exists");
    bool memo = false;
    // Starts at 1 for the deleted flag that precedes the fields of each record.
    qint64 recordLength = 1;
    QByteArray desc;
    for (const DBaseField& f : fields) {
        const QByteArray name = f.name.toLatin1();
        bool okLength = f.length >= 1 && f.length <= 254;
        if (f.type == 'D')
            okLength = f.length == 8;
        else if (f.type == 'L')
            okLength = f.length == 1;
        else if (f.type == 'M')
            okLength = f.length == kMemoBlockNumberWidth;
        else if (f.type != 'C' && f.type != 'N' && f.type != 'F')
            return fail("field " + f.name + " has an unknown type");
        // Ten bytes of name at most leave byte 10 of the descriptor as the closing NUL. N and F
        // allow decimals up to length - 1, capped at 15: length 5 allows 4, length 20 allows 15.
        // Other types must have none.
        if (name.isEmpty() || name.size() > 10 || !okLength || f.decimals < 0
            || f.decimals > (f.type == 'N' || f.type == 'F' ? std::min(15, f.length - 1) : 0))
            return fail("field " + f.name + " is not valid");
        memo = memo || f.type == 'M';
        QByteArray d(kDescriptorSize, '\0');
        std::copy(name.begin(), name.end(), d.begin());
        d[11] = f.type;
        d[16] = char(f.length);
        d[17] = char(f.decimals);
        desc += d;
        recordLength += f.length;
    }
    // The header stores the record length in 16 bits.
    if (recordLength > 0xFFFF)
        return fail("records are too long");
    QByteArray head(kHeaderSize, '\0');
    auto* h = reinterpret_cast<uint8_t*>(head.data());
    const QDate today = QDate::currentDate();
    h[0] = memo ? 0x83 : 0x03;
    h[1] = uint8_t(today.year() - 1900);
    h[2] = uint8_t(today.month());
    h[3] = uint8_t(today.day());
    PutLE32(h + 4, 0);
    // Counts the header, the descriptors and the terminator: two fields give 32 + 64 + 1 = 97,
    // which is also where the first record will start.
    PutLE16(h + 8, uint16_t(kHeaderSize + desc.size() + 1));
    PutLE16(h + 10, uint16_t(recordLength));
    h[29] = languageDriver;
    const QByteArray bytes = head + desc + kTerminator + kEndOfFile;
    QFile f(path);
    // NewOnly makes the open itself fail if the file has appeared since the check above, so
    // another program's new table is not overwritten.
    if (!f.open(QIODevice::WriteOnly | QIODevice::NewOnly) || f.write(bytes) != bytes.size() || !f.flush())
        return fail(f.errorString());
    if (memo) {
        QFileInfo info(path);
        QFile m(info.dir().filePath(info.completeBaseName() + ".dbt"));
        QByteArray block(kDBase3MemoBlock, '\0');
        // Block 0 is the memo file's header, so the first free block is 1.
        PutLE32(reinterpret_cast<uint8_t*>(block.data()), 1);
        block[16] = 0x03;
        if (!m.open(QIODevice::WriteOnly | QIODevice::Truncate) || m.write(block) != block.size()
            || !m.flush())
            return fail(m.errorString());
    }
    return true;
}

// Ends a failed opening: keeps the reason, writes it to the trace and closes what was loaded so
// far. It returns false so that callers can return its result directly. Close clears m_data and
// m_fields, so nothing pointing into them may be used afterwards.
bool DBaseTable::Refuse(const QString& why)
{
    m_error = why;
    Trace("dBase: " + Describe(m_path).toStdString() + " refused: " + why.toStdString());
    Close();
    return false;
}

bool DBaseTable::IsOpen() const
{
    return m_file != nullptr;
}

// Leaves m_error and m_path alone, which lets Refuse close the table and still report the reason.
// The indexes must go too: they are keyed by field numbers and would otherwise answer for the next
// table opened.
void DBaseTable::Close()
{
    m_file.reset();
    m_memo.reset();
    m_data.clear();
    m_fields.clear();
    m_offsets.clear();
    m_rows.clear();
    m_indexes.clear();
    m_indexFields.clear();
    m_recordCount = 0;
}

bool DBaseTable::Open(const QString& path)
{
    Close();
    m_path = path;
    m_error.clear();
    auto file = std::make_unique<QFile>(path);
    m_readOnly = false;
    if (!file->open(QIODevice::ReadWrite)) {
        // Set before Attach runs, as the memo opener below takes its mode from it.
        m_readOnly = true;
        if (!file->open(QIODevice::ReadOnly))
            return Refuse(file->errorString());
    }
    return Attach(std::move(file), [this, path]() -> std::unique_ptr<QIODevice> {
        const QFileInfo info(path);
        const QString memoPath = FindFileNoCase(info.absolutePath(), info.completeBaseName() + ".dbt");
        if (memoPath.isEmpty())
            return nullptr;
        auto memo = std::make_unique<QFile>(memoPath);
        // Post writes both files, so a table open for writing needs a memo file that can be
        // written too; if it cannot, the table is refused rather than opened read only.
        if (!memo->open(m_readOnly ? QIODevice::ReadOnly : QIODevice::ReadWrite))
            return nullptr;
        return memo;
    });
}

bool DBaseTable::OpenInMemory(const QByteArray& table, const QByteArray& memo)
{
    Close();
    m_path = QStringLiteral("(memory)");
    m_error.clear();
    m_readOnly = false;
    auto buffer = std::make_unique<QBuffer>();
    buffer->setData(table);
    buffer->open(QIODevice::ReadWrite);
    return Attach(std::move(buffer), [memo]() -> std::unique_ptr<QIODevice> {
        // Null and empty differ here: an empty but non-null memo counts as a file, and Attach
        // refuses it for having no header when the table has a memo field.
        if (memo.isNull())
            return nullptr;
        auto m = std::make_unique<QBuffer>();
        m->setData(memo);
        m->open(QIODevice::ReadWrite);
        return m;
    });
}

// Gives an empty array when the table is closed or rests on a real file.
QByteArray DBaseTable::MemoryTable() const
{
    auto* b = dynamic_cast<QBuffer*>(m_file.get());
    return b ? b->data() : QByteArray();
}

QByteArray DBaseTable::MemoryMemo() const
{
    auto* b = m_memo ? dynamic_cast<QBuffer*>(m_memo->file.get()) : nullptr;
    return b ? b->data() : QByteArray();
}

// Common end of both ways to open; the caller must have called Close first, as ParseHeader appends
// to the field and row lists. The memo comes as a function because only the parsed header tells
// whether one is needed, so a table without memo fields opens whether or not a memo file exists.
bool DBaseTable::Attach(std::unique_ptr<QIODevice> table,
                        const std::function<std::unique_ptr<QIODevice>()>& openMemo)
{
    const qint64 size = table->size();
    // Checked before readAll, so an oversized file is never loaded.
    if (size > kDBaseMaxFileSize)
        return Refuse(QString("larger than %1 bytes").arg(kDBaseMaxFileSize));
    m_data = table->readAll();
    if (m_data.size() != size)
        return Refuse("cannot be read whole");
    if (!ParseHeader(m_data, size))
        return false;
    // From here on IsOpen is true; a later failure has to go through Refuse to close the table
    // again.
    m_file = std::move(table);

    bool hasMemo = false;
    for (const DBaseField& f : m_fields)
        hasMemo = hasMemo || f.type == 'M';
    if (hasMemo) {
        auto memo = std::make_unique<Memo>();
        memo->file = openMemo();
        if (!memo->file)
            return Refuse("its memo file (.dbt) is missing or cannot be opened");
        if (auto* f = dynamic_cast<QFile*>(memo->file.get()))
            memo->path = f->fileName();
        if (memo->file->size() > kDBaseMaxFileSize)
            return Refuse("the memo file is too large");
        memo->data = memo->file->readAll();
        // The header fields read below end at byte 21, so 24 bytes cover them.
        if (memo->data.size() < 24)
            return Refuse("the memo file has no header");
        const auto* mh = reinterpret_cast<const uint8_t*>(memo->data.constData());
        memo->dbase4 = IsDBase4Memo(m_version);
        if (memo->dbase4) {
            const qint64 bs = GetLE16(mh + 20);
            memo->blockSize = bs == 0 ? kDBase3MemoBlock : bs;
            if (memo->blockSize < 32)
                return Refuse("the memo file's block size is not valid");
        }
        // New memos go after the last block in the file: a next-free number
        // below it would overwrite memos, one beyond it would grow the file
        // by what may be gigabytes of nothing.
        const qint64 used = (memo->data.size() + memo->blockSize - 1) / memo->blockSize;
        if (GetLE32(mh) != used)
            Trace("dBase: " + Describe(memo->path).toStdString() + ": next free block "
                  + std::to_string(GetLE32(mh)) + " taken as " + std::to_string(used));
        memo->nextFree = std::max<qint64>(used, 1);
        // Every memo a live record points at must start inside the file.
        for (qint64 rec : m_rows) {
            const char* r = RecordPtr(rec);
            for (int i = 0; i < m_fields.size(); ++i) {
                if (m_fields[i].type != 'M')
                    continue;
                const qint64 b = MemoBlock(r + m_offsets[i]);
                // With 1300 bytes in blocks of 512 the file has blocks 0 to 2, so 3 is refused.
                // Zero means no memo and passes. MemoText relies on this check and does not repeat
                // it.
                if (b < 0 || (b > 0 && b >= (memo->data.size() + memo->blockSize - 1) / memo->blockSize))
                    return Refuse(QString("record %1 points outside the memo file").arg(rec + 1));
            }
        }
        m_memo = std::move(memo);
    }
    const QByteArray page = CodePageOf(m_languageDriver);
    m_codec = TextCodec::ForName(page);
    if (!m_codec) {
        Trace("dBase: code page " + page.toStdString() + " unknown here; reading as CP1252");
        m_codec = TextCodec::ForName("CP1252");
    }
    return true;
}

// Fills the layout members, the field list and the list of live rows from the table bytes. data is
// m_data itself when Attach calls this, and Refuse clears m_data, so each refusal must return at
// once.
bool DBaseTable::ParseHeader(const QByteArray& data, qint64 size)
{
    if (size < kHeaderSize + 1)
        return Refuse("shorter than a dBase header");
    const auto* h = reinterpret_cast<const uint8_t*>(data.constData());
    m_version = h[0];
    if (!KnownVersion(m_version))
        return Refuse(
            QString("not a dBase III or IV table (version byte 0x%1)").arg(m_version, 2, 16, QChar('0')));
    if (h[15] != 0)
        return Refuse("the table is encrypted");
    m_recordCount = GetLE32(h + 4);
    m_headerLength = GetLE16(h + 8);
    m_recordLength = GetLE16(h + 10);
    m_languageDriver = h[29];
    if (m_headerLength < kHeaderSize + 1 || m_headerLength > size)
        return Refuse("the header length is not valid");

    qint64 pos = kHeaderSize;
    qint64 recordSum = 1;
    while (true) {
        // The terminator needs one byte and a descriptor 32, hence two bounds checks. The
        // terminator may come before the header length; records start at the header length all the
        // same.
        if (pos >= m_headerLength)
            return Refuse("the field list has no end");
        if (data[pos] == kTerminator)
            break;
        if (pos + kDescriptorSize > m_headerLength)
            return Refuse("a field descriptor runs past the header");
        const char* d = data.constData() + pos;
        int nameLen = 0;
        while (nameLen < 11 && d[nameLen] != '\0')
            ++nameLen;
        DBaseField f;
        f.name = QString::fromLatin1(d, nameLen);
        // Lower-case type letters are accepted. The cast to uint8_t keeps bytes from 0x80 up from
        // turning into huge numbers through sign extension.
        f.type = char(QChar::toUpper(uint(uint8_t(d[11]))));
        f.length = uint8_t(d[16]);
        f.decimals = uint8_t(d[17]);
        bool nameOk = nameLen > 0;
        // Blanks, control bytes and bytes from 0x7F up are refused, whether char is signed or not.
        for (int i = 0; i < nameLen; ++i)
            nameOk = nameOk && d[i] > 0x20 && d[i] < 0x7F;
        if (!nameOk)
            return Refuse(QString("field %1 has no valid name").arg(m_fields.size() + 1));
        bool ok = true;
        switch (f.type) {
        case 'C':
            // A length byte of 44 with a decimals byte of 1 means 44 + 256 = 300 bytes.
            f.length += 256 * f.decimals; // Clipper's wide text fields
            f.decimals = 0;
            ok = f.length > 0;
            break;
        case 'N':
        case 'F':
            ok = f.length > 0 && f.decimals < f.length;
            break;
        case 'D':
            ok = f.length == 8;
            break;
        case 'L':
            ok = f.length == 1;
            break;
        case 'M':
            ok = f.length == kMemoBlockNumberWidth;
            break;
        default:
            return Refuse("field " + f.name + " has a type this program does not read (" + QChar(f.type)
                          + ")");
        }
        if (!ok)
            return Refuse("field " + f.name + " has a length its type cannot have");
        // Offsets count from the deleted flag: fields of 20 and 10 bytes lie at 1 and 21, and the
        // record is 31 bytes long.
        m_offsets.append(int(recordSum));
        recordSum += f.length;
        m_fields.append(f);
        pos += kDescriptorSize;
    }
    if (m_fields.isEmpty())
        return Refuse("the table has no fields");
    if (recordSum != m_recordLength)
        return Refuse(QString("the record length %1 does not match its fields (%2)")
                          .arg(m_recordLength)
                          .arg(recordSum));
    // The count has 32 bits and the record length 16, so the product stays below 2^48 and cannot
    // overflow. Bytes after the last record are allowed. RecordPtr depends on this check.
    if (m_headerLength + m_recordCount * m_recordLength > size)
        return Refuse(QString("its %1 records run past the end of the file").arg(m_recordCount));
    // Only "*" marks a deleted record; any other flag counts as live. A row number is an index
    // into m_rows and differs from the record number once a deleted record has been skipped.
    for (qint64 r = 0; r < m_recordCount; ++r) {
        if (data[m_headerLength + r * m_recordLength] != '*')
            m_rows.append(r);
    }
    return true;
}

int DBaseTable::FieldIndex(const QString& name) const
{
    for (int i = 0; i < m_fields.size(); ++i) {
        if (m_fields[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

// Takes a record number, not a row, and checks nothing. The pointer holds only until m_data
// changes, so fetch it again after a Post.
const char* DBaseTable::RecordPtr(qint64 record) const
{
    return m_data.constData() + m_headerLength + record * m_recordLength;
}

// A bad row or field gives a null string, which is also how an unknown name ends: FieldIndex
// returns -1 and the range check catches it.
QString DBaseTable::Value(int row, int field) const
{
    if (!IsOpen() || row < 0 || row >= m_rows.size() || field < 0 || field >= m_fields.size())
        return QString();
    return FieldText(RecordPtr(m_rows[row]), field);
}

QString DBaseTable::Value(int row, const QString& field) const
{
    return Value(row, FieldIndex(field));
}

QString DBaseTable::FieldText(const char* rec, int field) const
{
    const DBaseField& f = m_fields[field];
    const char* p = rec + m_offsets[field];
    switch (f.type) {
    case 'C':
        return TrimRight(m_codec->Decode(p, f.length));
    case 'L': {
        // Anything but T, Y, F or N, such as a blank or "?", reads as empty, meaning not set.
        const char c = char(QChar::toUpper(uint(uint8_t(*p))));
        if (c == 'T' || c == 'Y')
            return QStringLiteral("T");
        if (c == 'F' || c == 'N')
            return QStringLiteral("F");
        return QString();
    }
    case 'M':
        return MemoText(rec, field);
    default:
        // Numbers and dates are returned as stored, without being parsed.
        return QString::fromLatin1(AsciiTrimmed(p, f.length));
    }
}

QString DBaseTable::MemoText(const char* rec, int field) const
{
    if (!m_memo)
        return QString();
    const qint64 block = MemoBlock(rec + m_offsets[field]);
    if (block <= 0)
        return QString();
    const QByteArray& m = m_memo->data;
    qint64 start = block * m_memo->blockSize; // checked at open: inside the file
    qint64 end = m.size();
    const auto* p = reinterpret_cast<const uint8_t*>(m.constData());
    // The size test comes first because the other tests read the block's first bytes. A block
    // without this mark is read as text up to 0x1A even in a dBase IV file.
    if (m_memo->dbase4 && start + 8 <= end && p[start] == 0xFF && p[start + 1] == 0xFF && p[start + 2] == 0x08
        && p[start + 3] == 0x00) {
        // The stored length includes the 8 bytes before the text: 108 means 100 bytes of text.
        const qint64 len = qint64(GetLE32(p + start + 4)) - 8;
        start += 8;
        if (len < 0 || len > end - start) {
            Trace("dBase: " + Describe(m_memo->path).toStdString()
                  + ": a memo's length runs past the file; cut");
        } else {
            end = start + len;
        }
    } else {
        const qsizetype stop = m.indexOf(kEndOfFile, start);
        if (stop >= 0)
            end = stop;
    }
    if (end - start > kDBaseMaxMemo) {
        Trace("dBase: a memo longer than the limit is cut");
        end = start + kDBaseMaxMemo;
    }
    return m_codec->Decode(m.constData() + start, end - start);
}

// Joins the case-folded field texts, each closed by a NUL, so that "ab" + "c" and "a" + "bc" give
// different keys. Find builds its search key the same way; the two must stay alike or lookups
// miss.
QString DBaseTable::IndexKey(int row, const QList<int>& fields) const
{
    QString key;
    const char* rec = RecordPtr(m_rows[row]);
    for (int f : fields) {
        key += FieldText(rec, f).toCaseFolded();
        key += QChar(0); // no field text holds a NUL after trimming
    }
    return key;
}

int DBaseTable::Find(const QStringList& fields, const QStringList& values) const
{
    if (!IsOpen() || fields.isEmpty() || fields.size() != values.size())
        return -1;
    QList<int> idx;
    QString name;
    for (const QString& f : fields) {
        const int i = FieldIndex(f);
        if (i < 0)
            return -1;
        idx.append(i);
        // Names the index by field numbers in the order asked, such as "2,5,"; the same fields in
        // another order get an index of their own.
        name += QString::number(i) + ",";
    }
    auto it = m_indexes.find(name);
    if (it == m_indexes.end()) {
        QHash<QString, QList<int>> index;
        // Rows are visited in ascending order, so each list starts with the first matching row,
        // which is the one Find returns.
        for (int r = 0; r < m_rows.size(); ++r)
            index[IndexKey(r, idx)].append(r);
        it = m_indexes.insert(name, index);
        m_indexFields.insert(name, idx);
    }
    // Each value as it would be stored: cut to its field and through the
    // code page, so a name longer than the field finds the row it was
    // written to.
    QString key;
    for (int k = 0; k < idx.size(); ++k) {
        const DBaseField& f = m_fields[idx[k]];
        const QString v
            = f.type == 'C' ? m_codec->Decode(EncodeCut(m_codec, values[k], f.length)) : values[k];
        key += TrimRight(v).toCaseFolded();
        key += QChar(0);
    }
    auto hit = it->constFind(key);
    // A list can be empty although its key exists, because Post takes rows out of their old keys
    // without deleting the key.
    return hit == it->constEnd() || hit->isEmpty() ? -1 : hit->first();
}

// Enters the row in every index built so far. m_rows and m_data must already hold the new record,
// since the key is computed from them. Inserting at the lower bound keeps each list ascending.
void DBaseTable::IndexRow(int row)
{
    for (auto it = m_indexes.begin(); it != m_indexes.end(); ++it) {
        QList<int>& rows = (*it)[IndexKey(row, m_indexFields.value(it.key()))];
        rows.insert(std::lower_bound(rows.begin(), rows.end(), row), row);
    }
}

DBaseRecord DBaseTable::Edit(int row) const
{
    DBaseRecord r;
    if (!IsOpen() || row < 0 || row >= m_rows.size())
        return r;
    r.m_record = m_rows[row];
    r.m_row = row;
    // A copy, so nothing the table shows changes until Post.
    r.m_bytes = QByteArray(RecordPtr(r.m_record), m_recordLength);
    return r;
}

DBaseRecord DBaseTable::NewRecord() const
{
    DBaseRecord r;
    // A blank flag marks a live record, and blanks in a field read as empty, for a memo as no
    // block.
    r.m_bytes = QByteArray(m_recordLength, ' ');
    return r;
}

bool DBaseTable::SetValue(DBaseRecord& rec, const QString& field, const QString& text) const
{
    return SetValue(rec, FieldIndex(field), text);
}

bool DBaseTable::SetValue(DBaseRecord& rec, int field, const QString& text) const
{
    // Edit returns a record without bytes when the row is bad; the size test turns that away here.
    if (!IsOpen() || field < 0 || field >= m_fields.size() || rec.m_bytes.size() != m_recordLength)
        return false;
    const DBaseField& f = m_fields[field];
    QByteArray value;
    const QString t = text.trimmed();
    switch (f.type) {
    case 'C':
        value = EncodeCut(m_codec, text, f.length);
        break;
    case 'N':
    case 'F': {
        if (t.isEmpty())
            break;
        bool ok = false;
        const double v = t.toDouble(&ok);
        if (!ok || !std::isfinite(v))
            return false;
        // Rounds to the field's decimals: 3.14159 in a field of length 8 with 2 decimals becomes
        // "3.14" after four blanks.
        value = QByteArray::number(v, 'f', f.decimals);
        if (value.size() > f.length)
            return false;
        value = QByteArray(f.length - value.size(), ' ') + value;
        break;
    }
    case 'D': {
        if (t.isEmpty())
            break;
        QDate d = QDate::fromString(t, "yyyyMMdd");
        if (!d.isValid())
            d = QDate::fromString(t, "yyyy-MM-dd");
        if (!d.isValid() || d.year() < 1 || d.year() > 9999)
            return false;
        value = d.toString("yyyyMMdd").toLatin1();
        break;
    }
    case 'L': {
        const QString u = t.toUpper();
        if (u == "T" || u == "Y" || u == "TRUE")
            value = "T";
        else if (u == "F" || u == "N" || u == "FALSE")
            value = "F";
        else if (!u.isEmpty() && u != "?")
            return false;
        break;
    }
    case 'M':
        // The text waits in the record until Post, because its block number is known only once it
        // is written. An empty text is kept as well, and Post then clears the field.
        rec.m_memo.insert(field, text);
        return true;
    default:
        return false;
    }
    // Fills the rest with blanks, so a shorter value leaves nothing of the old one. For an empty
    // number, date or logical the whole field becomes blank.
    value.append(QByteArray(f.length - value.size(), ' '));
    std::copy(value.begin(), value.end(), rec.m_bytes.begin() + m_offsets[field]);
    return true;
}

// Writes and flushes in one step, so the bytes have left the file's own buffer before the next
// write starts. Post relies on this to put a record down before the count that includes it. m_data
// is left for the caller to update.
bool DBaseTable::WriteAt(qint64 offset, const QByteArray& bytes)
{
    if (m_failWrites || !m_file->seek(offset) || m_file->write(bytes) != bytes.size() || !Flush(*m_file)) {
        m_error = "cannot write: " + m_file->errorString();
        Trace("dBase: " + Describe(m_path).toStdString() + ": " + m_error.toStdString());
        return false;
    }
    return true;
}

bool DBaseTable::WriteHeaderUpdate(qint64 count)
{
    // Covers header bytes 1 to 7 in one write: three for the date, four for the record count.
    QByteArray h(7, '\0');
    auto* p = reinterpret_cast<uint8_t*>(h.data());
    const QDate today = QDate::currentDate();
    p[0] = uint8_t(std::clamp(today.year() - 1900, 0, 255));
    p[1] = uint8_t(today.month());
    p[2] = uint8_t(today.day());
    PutLE32(p + 3, uint32_t(count));
    if (!WriteAt(1, h))
        return false;
    m_data.replace(1, h.size(), h);
    return true;
}

// Writes memos, then the record, then the header, and changes the table's memory copy after the
// device writes succeed. It works on a copy of the record's bytes, so rec keeps its changes after
// a failure and can be posted again; memos already written then go to further new blocks.
bool DBaseTable::Post(DBaseRecord& rec)
{
    if (!IsOpen() || rec.m_bytes.size() != m_recordLength) {
        m_error = "no record to post";
        return false;
    }
    if (m_readOnly) {
        m_error = "the table is read only";
        return false;
    }
    // The count in the header has 32 bits.
    if (rec.IsNew() && m_recordCount >= 0xFFFFFFFFLL) {
        m_error = "the table is full";
        return false;
    }
    QByteArray bytes = rec.m_bytes;
    bytes[0] = ' ';
    // Memos first: a record never points at a memo that is not written yet.
    for (auto it = rec.m_memo.cbegin(); it != rec.m_memo.cend(); ++it) {
        // Stays blank when the text is empty, which MemoBlock reads as 0, no memo.
        QByteArray number(kMemoBlockNumberWidth, ' ');
        const QByteArray text = m_codec->Encode(it.value());
        if (!text.isEmpty() && m_memo) {
            Memo& m = *m_memo;
            QByteArray block;
            if (m.dbase4) {
                block.resize(8);
                auto* b = reinterpret_cast<uint8_t*>(block.data());
                b[0] = 0xFF;
                b[1] = 0xFF;
                b[2] = 0x08;
                b[3] = 0x00;
                PutLE32(b + 4, uint32_t(text.size() + 8));
                block += text;
            } else {
                block = text + kEndOfFile + kEndOfFile;
            }
            // Rounds up to whole blocks: 1000 bytes of text and two end marks make 1002, which
            // takes two blocks of 512 and 22 bytes of padding. With nextFree at 3, the next memo
            // then goes to block 5.
            const qint64 blocks = (block.size() + m.blockSize - 1) / m.blockSize;
            block.append(QByteArray(blocks * m.blockSize - block.size(), '\0'));
            const qint64 at = m.nextFree;
            const QByteArray next = QByteArray::number(at).rightJustified(kMemoBlockNumberWidth, ' ');
            QByteArray head(4, '\0');
            PutLE32(reinterpret_cast<uint8_t*>(head.data()), uint32_t(at + blocks));
            // The size limit is the one Attach applies, so the memo file does not grow past what
            // can be opened again. The text is written before the next-free number in block 0.
            if (m_failWrites || at * m.blockSize + block.size() > kDBaseMaxFileSize
                || !m.file->seek(at * m.blockSize) || m.file->write(block) != block.size() || !m.file->seek(0)
                || m.file->write(head) != 4 || !Flush(*m.file)) {
                m_error = "cannot write the memo file";
                Trace("dBase: " + Describe(m.path).toStdString() + ": " + m_error.toStdString());
                return false;
            }
            // The old file may end inside a block: after 1300 bytes the new memo starts at 1536,
            // and the copy needs the gap filled to keep the same offsets as the file.
            if (m.data.size() < at * m.blockSize)
                m.data.append(QByteArray(at * m.blockSize - m.data.size(), '\0'));
            m.data.replace(at * m.blockSize, block.size(), block);
            m.data.replace(0, 4, head);
            m.nextFree = at + blocks;
            number = next;
        }
        std::copy(number.begin(), number.end(), bytes.begin() + m_offsets[it.key()]);
    }

    if (rec.IsNew()) {
        const qint64 offset = m_headerLength + m_recordCount * m_recordLength;
        // The new record starts where the old 0x1A stood, and a new 0x1A goes down with it. With a
        // header of 97 bytes and three records of 31, that is byte 190.
        if (!WriteAt(offset, bytes + kEndOfFile) || !WriteHeaderUpdate(m_recordCount + 1))
            return false;
        if (m_data.size() < offset + m_recordLength + 1)
            m_data.resize(offset + m_recordLength + 1);
        m_data.replace(offset, m_recordLength, bytes);
        m_data[offset + m_recordLength] = kEndOfFile;
        // Gives rec its number and row, so it is no longer new and a second Post rewrites this
        // record instead of adding another.
        rec.m_record = m_recordCount++;
        rec.m_row = int(m_rows.size());
        m_rows.append(rec.m_record);
        IndexRow(rec.m_row);
    } else {
        const qint64 offset = m_headerLength + rec.m_record * m_recordLength;
        // The count stays the same; the header is written for its date.
        if (!WriteAt(offset, bytes) || !WriteHeaderUpdate(m_recordCount))
            return false;
        // Must run before m_data is replaced, as the old key is computed from the old bytes. An
        // old memo can still be read for it, because changed memos go to new blocks.
        for (auto it = m_indexes.begin(); it != m_indexes.end(); ++it) {
            QList<int>& rows = (*it)[IndexKey(rec.m_row, m_indexFields.value(it.key()))];
            rows.removeOne(rec.m_row);
        }
        m_data.replace(offset, m_recordLength, bytes);
        IndexRow(rec.m_row);
    }
    rec.m_bytes = bytes;
    rec.m_memo.clear();
    return true;
}

} // namespace vplat
