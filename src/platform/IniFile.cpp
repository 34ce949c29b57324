#include "platform/IniFile.h"

#include "platform/Trace.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace vplat {
namespace {

enum class Kind { Other, Section, Key };

struct Line {
    QByteArray raw; // the line's bytes without its line break
    Kind kind = Kind::Other;
    QString name;  // section or key name, trimmed
    QString value; // key value, trimmed
};

struct Document {
    std::vector<Line> lines;
    QByteArray eol = "\n";
};

Line Classify(const QByteArray& raw, bool first)
{
    Line l;
    l.raw = raw;
    QByteArray body = raw;
    if (first && body.startsWith("\xEF\xBB\xBF"))
        body.remove(0, 3);
    const QString s = QString::fromUtf8(body).trimmed();
    if (s.startsWith('[')) {
        int close = s.indexOf(']');
        l.kind = Kind::Section;
        l.name = (close < 0 ? s.mid(1) : s.mid(1, close - 1)).trimmed();
        return l;
    }
    if (s.isEmpty() || s.startsWith(';'))
        return l;
    int eq = s.indexOf('=');
    if (eq <= 0)
        return l;
    l.name = s.left(eq).trimmed();
    if (l.name.isEmpty())
        return l;
    l.kind = Kind::Key;
    l.value = s.mid(eq + 1).trimmed();
    return l;
}

Document Parse(const QByteArray& bytes)
{
    Document d;
    if (bytes.contains("\r\n"))
        d.eol = "\r\n";
    const QList<QByteArray> parts = bytes.split('\n');
    const qsizetype n = parts.size();
    for (qsizetype i = 0; i < n; ++i) {
        QByteArray raw = parts[i];
        if (i == n - 1 && raw.isEmpty())
            break; // the text after the last line break
        if (raw.endsWith('\r'))
            raw.chop(1);
        d.lines.push_back(Classify(raw, i == 0));
    }
    return d;
}

QByteArray Serialize(const Document& d)
{
    QByteArray out;
    for (const Line& l : d.lines) {
        out += l.raw;
        out += d.eol;
    }
    return out;
}

bool SameName(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// Index range [begin, end) of the first section named `section` (begin is
// the header line); begin = -1 when missing.
std::pair<int, int> FindSection(const Document& d, const QString& section)
{
    const int n = static_cast<int>(d.lines.size());
    for (int i = 0; i < n; ++i) {
        if (d.lines[i].kind == Kind::Section && SameName(d.lines[i].name, section)) {
            int j = i + 1;
            while (j < n && d.lines[j].kind != Kind::Section)
                ++j;
            return {i, j};
        }
    }
    return {-1, -1};
}

int FindKey(const Document& d, std::pair<int, int> range, const QString& key)
{
    if (range.first < 0)
        return -1;
    for (int i = range.first + 1; i < range.second; ++i)
        if (d.lines[i].kind == Kind::Key && SameName(d.lines[i].name, key))
            return i;
    return -1;
}

bool ReadWhole(const QString& path, QByteArray& bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    bytes = f.readAll();
    return true;
}

QString CutValue(const QString& v)
{
    if (v.size() <= kIniMaxValueLength)
        return v;
    int n = kIniMaxValueLength;
    if (v.at(n - 1).isHighSurrogate())
        --n;
    return v.left(n);
}

// The file a write really replaces: a symbolic link is followed, so the
// rename does not put a plain file where the link was.
QString WriteTarget(const QString& file)
{
    QFileInfo fi(file);
    if (fi.isSymLink()) {
        QString canon = fi.canonicalFilePath();
        if (!canon.isEmpty())
            return canon;
        QString target = fi.symLinkTarget();
        if (!target.isEmpty())
            return QDir::cleanPath(target);
    }
    return QDir::cleanPath(fi.absoluteFilePath());
}

std::mutex& PathMutex(const QString& path)
{
    static std::mutex mapMutex;
    static std::map<QString, std::unique_ptr<std::mutex>> mutexes;
    std::lock_guard<std::mutex> g(mapMutex);
    auto& slot = mutexes[path];
    if (!slot)
        slot = std::make_unique<std::mutex>();
    return *slot;
}

// The temporary file of a write is ".<name>" + this, beside the file; the
// X's are mkostemp's, each a letter or a digit.
const char kTemporarySuffix[] = ".XXXXXX";
constexpr int kTemporarySuffixLength = 7;

// The name of the file whose write made the temporary file `name`; empty
// when name is not of that form.
QString TargetOfTemporary(const QString& name)
{
    const qsizetype n = name.size();
    if (n < kTemporarySuffixLength + 2 || !name.startsWith('.') || name.at(n - kTemporarySuffixLength) != '.')
        return QString();
    for (qsizetype i = n - kTemporarySuffixLength + 1; i < n; ++i) {
        const QChar c = name.at(i);
        if (!(c.isDigit() || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')))
            return QString();
    }
    return name.mid(1, n - kTemporarySuffixLength - 1);
}

// The hidden lock file beside path that every write of path locks.
QString LockFileOf(const QString& path)
{
    const QFileInfo fi(path);
    return fi.absolutePath() + "/." + fi.fileName() + ".lock";
}

// Holds the in-process mutex and the cross-process flock of one file.
class FileLock {
public:
    enum Mode { Wait, TryOnly };
    explicit FileLock(const QString& path, Mode mode = Wait) : m_guard(PathMutex(path), std::defer_lock)
    {
        if (mode == Wait)
            m_guard.lock();
        else if (!m_guard.try_lock())
            return;
        // Next to the file, so every process that writes it meets the same
        // lock whatever its environment says.
        m_fd = ::open(QFile::encodeName(LockFileOf(path)).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (m_fd < 0) {
            Trace("IniFile: no lock file for " + path.toStdString() + ": " + std::strerror(errno));
            return;
        }
        const int op = mode == Wait ? LOCK_EX : LOCK_EX | LOCK_NB;
        int rc;
        while ((rc = ::flock(m_fd, op)) != 0 && errno == EINTR) {
        }
        m_locked = rc == 0;
    }
    ~FileLock()
    {
        if (m_fd >= 0) {
            if (m_locked)
                ::flock(m_fd, LOCK_UN);
            ::close(m_fd);
        }
    }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    // Both the mutex and the flock are held.
    bool Locked() const { return m_locked; }

private:
    std::unique_lock<std::mutex> m_guard;
    int m_fd = -1;
    bool m_locked = false;
};

bool WriteAll(int fd, const QByteArray& bytes)
{
    const char* p = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        ssize_t w = ::write(fd, p, static_cast<size_t>(left));
        if (w < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += w;
        left -= w;
    }
    return true;
}

// Replaces path by bytes: temporary file in the same folder, fsync, rename.
// The replaced file's mode is kept; a new file gets newMode (private to the
// user unless asked otherwise).
bool AtomicReplace(const QString& path, const QByteArray& bytes, mode_t newMode = 0600)
{
    const QFileInfo fi(path);
    const QByteArray native = QFile::encodeName(path);
    QByteArray tmpl = QFile::encodeName(fi.absolutePath() + "/." + fi.fileName() + kTemporarySuffix);
    int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
    if (fd < 0)
        return false;
    mode_t mode = newMode;
    struct stat st;
    if (::stat(native.constData(), &st) == 0)
        mode = st.st_mode & 07777;
    bool ok = WriteAll(fd, bytes) && ::fchmod(fd, mode) == 0 && ::fsync(fd) == 0;
    if (::close(fd) != 0)
        ok = false;
    if (ok && ::rename(tmpl.constData(), native.constData()) != 0)
        ok = false;
    if (!ok) {
        ::unlink(tmpl.constData());
        return false;
    }
    int dfd = ::open(QFile::encodeName(fi.absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return true;
}

// Runs edit on the parsed file under the lock and writes the result back
// when edit reports a change.
template <typename Edit> bool Modify(const QString& file, Edit edit)
{
    if (file.isEmpty())
        return false;
    const QString path = WriteTarget(file);
    if (!QFileInfo(QFileInfo(path).absolutePath()).isDir())
        return false;
    FileLock lock(path);
    QByteArray bytes;
    const bool existed = QFileInfo::exists(path);
    if (existed && !ReadWhole(path, bytes))
        return false;
    Document d = Parse(bytes);
    bool changed = false;
    if (!edit(d, changed))
        return false;
    if (!changed && existed)
        return true;
    return AtomicReplace(path, Serialize(d));
}

bool ValidSection(const QString& s)
{
    return !s.trimmed().isEmpty() && !s.contains(']') && !s.contains('\n') && !s.contains('\r');
}

bool ValidKey(const QString& k)
{
    const QString t = k.trimmed();
    return !t.isEmpty() && !k.contains('=') && !k.contains('\n') && !k.contains('\r') && !t.startsWith('[')
        && !t.startsWith(';');
}

} // namespace

bool ModifyFileAtomically(const QString& path, const std::function<bool(QByteArray& bytes)>& edit,
                          int newMode)
{
    if (path.isEmpty() || !QFileInfo(QFileInfo(path).absolutePath()).isDir())
        return false;
    const QString target = WriteTarget(path);
    FileLock lock(target);
    QByteArray bytes;
    const bool existed = QFileInfo::exists(target);
    if (existed && !ReadWhole(target, bytes))
        return false;
    const QByteArray before = bytes;
    if (!edit(bytes))
        return false;
    // The same bytes again are already on disk: rewriting them would only
    // cost two fsyncs (several files are saved unchanged at every start).
    if (existed && bytes == before)
        return true;
    return AtomicReplace(target, bytes, static_cast<mode_t>(newMode));
}

bool WriteFileAtomically(const QString& path, const QByteArray& bytes, int newMode)
{
    return ModifyFileAtomically(
        path,
        [&](QByteArray& b) {
            b = bytes;
            return true;
        },
        newMode);
}

int RemoveLeftoverTemporaries(const QString& folder)
{
    const QDir dir(folder);
    const QStringList names
        = dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    int removed = 0;
    for (const QString& name : names) {
        const QString target = TargetOfTemporary(name);
        if (target.isEmpty())
            continue;
        const QString targetPath = QDir::cleanPath(dir.absoluteFilePath(target));
        // Only beside a file this layer writes (its lock file is there): a
        // name of this form may be someone else's elsewhere.
        if (!QFileInfo::exists(LockFileOf(targetPath)))
            continue;
        // A writer holds the lock from making its temporary file to renaming
        // it, so under the lock every temporary file is a dead write's. A
        // lock that is taken means a live write: its file is left alone.
        FileLock lock(targetPath, FileLock::TryOnly);
        if (!lock.Locked())
            continue;
        const QByteArray native = QFile::encodeName(dir.absoluteFilePath(name));
        struct stat st { };
        if (::lstat(native.constData(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid()
            && ::unlink(native.constData()) == 0)
            ++removed;
    }
    if (removed > 0)
        Trace("IniFile: removed " + std::to_string(removed) + " temporary file(s) of interrupted writes in "
              + folder.toStdString());
    return removed;
}

QString IniReadString(const QString& file, const QString& section, const QString& key, const QString& def)
{
    QByteArray bytes;
    if (file.isEmpty() || !ReadWhole(file, bytes))
        return def;
    const Document d = Parse(bytes);
    const int k = FindKey(d, FindSection(d, section.trimmed()), key.trimmed());
    if (k < 0)
        return def;
    return CutValue(d.lines[k].value);
}

namespace {
QString OneLineValue(const QString& value)
{
    QString v = value;
    v.replace(QLatin1String("\r\n"), QLatin1String(" "));
    v.replace('\r', ' ');
    v.replace('\n', ' ');
    return v;
}

// Sets key = v in section sec of the parsed file (names already checked).
void SetKey(Document& d, const QString& sec, const QString& k, const QString& v, bool& changed)
{
    auto range = FindSection(d, sec);
    const int at = FindKey(d, range, k);
    if (at >= 0) {
        Line& l = d.lines[at];
        QByteArray raw = (l.name + "=" + v).toUtf8();
        if (raw != l.raw) {
            l = Classify(raw, false);
            changed = true;
        }
        return;
    }
    changed = true;
    Line line = Classify((k + "=" + v).toUtf8(), false);
    if (range.first < 0) {
        if (!d.lines.empty() && !d.lines.back().raw.trimmed().isEmpty())
            d.lines.push_back(Classify(QByteArray(), false));
        d.lines.push_back(Classify(("[" + sec + "]").toUtf8(), false));
        d.lines.push_back(line);
        return;
    }
    // After the section's last non-blank line, so blank separators stay last.
    int insert = range.second;
    while (insert - 1 > range.first && d.lines[insert - 1].raw.trimmed().isEmpty())
        --insert;
    d.lines.insert(d.lines.begin() + insert, line);
}
} // namespace

bool IniWriteString(const QString& file, const QString& section, const QString& key, const QString& value)
{
    if (!ValidSection(section) || !ValidKey(key))
        return false;
    const QString v = OneLineValue(value);
    const QString sec = section.trimmed();
    const QString k = key.trimmed();
    return Modify(file, [&](Document& d, bool& changed) {
        SetKey(d, sec, k, v, changed);
        return true;
    });
}

bool IniWriteStrings(const QString& file, const QString& section,
                     const QList<QPair<QString, QString>>& values)
{
    if (!ValidSection(section))
        return false;
    for (const auto& kv : values) {
        if (!ValidKey(kv.first))
            return false;
    }
    const QString sec = section.trimmed();
    return Modify(file, [&](Document& d, bool& changed) {
        for (const auto& kv : values)
            SetKey(d, sec, kv.first.trimmed(), OneLineValue(kv.second), changed);
        return true;
    });
}

QStringList IniReadSectionKeys(const QString& file, const QString& section)
{
    QStringList keys;
    QByteArray bytes;
    if (file.isEmpty() || !ReadWhole(file, bytes))
        return keys;
    const Document d = Parse(bytes);
    auto range = FindSection(d, section.trimmed());
    if (range.first < 0)
        return keys;
    for (int i = range.first + 1; i < range.second; ++i) {
        const Line& l = d.lines[i];
        if (l.kind == Kind::Key && !keys.contains(l.name, Qt::CaseInsensitive))
            keys << l.name;
    }
    return keys;
}

QStringList IniReadSections(const QString& file)
{
    QStringList names;
    QByteArray bytes;
    if (file.isEmpty() || !ReadWhole(file, bytes))
        return names;
    const Document d = Parse(bytes);
    for (const Line& l : d.lines)
        if (l.kind == Kind::Section && !names.contains(l.name, Qt::CaseInsensitive))
            names << l.name;
    return names;
}

bool IniDeleteKey(const QString& file, const QString& section, const QString& key)
{
    if (!QFileInfo::exists(file))
        return true;
    const QString sec = section.trimmed();
    const QString k = key.trimmed();
    return Modify(file, [&](Document& d, bool& changed) {
        const int at = FindKey(d, FindSection(d, sec), k);
        if (at >= 0) {
            d.lines.erase(d.lines.begin() + at);
            changed = true;
        }
        return true;
    });
}

bool IniEraseSection(const QString& file, const QString& section)
{
    if (!QFileInfo::exists(file))
        return true;
    const QString sec = section.trimmed();
    return Modify(file, [&](Document& d, bool& changed) {
        auto range = FindSection(d, sec);
        if (range.first >= 0) {
            d.lines.erase(d.lines.begin() + range.first, d.lines.begin() + range.second);
            changed = true;
        }
        return true;
    });
}

} // namespace vplat
