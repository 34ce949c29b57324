/*
 * Keeps contacts and calendar items as one file each in collection folders, and reports changes to
 * them. PimStoreFolders turns a setting into store paths, PimNamespace reads those stores from
 * disk into folders on each call, and a PimCollection made from one of the folders lists, reads,
 * adds and edits its items. Entry ids are file paths, and IsItemOf decides which of them a
 * collection accepts. PimWatcher compares snapshots of a collection's files and emits the
 * differences. Item operations that fail go through Refuse, which traces the reason and hands it
 * to the caller.
 */
#include "platform/PimStore.h"

#include "platform/AppPaths.h"
#include "platform/Crypto.h"
#include "platform/IniFile.h"
#include "platform/PimStorePrivate.h"
#include "platform/Trace.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace vplat {
namespace {

constexpr qsizetype kMaxDisplayNameBytes = 4096;
// inotify watches are a per-user budget shared with other programs: past
// this many items only the folder itself is watched (a file renamed over,
// as every writer of a vdir does, still shows there).
constexpr int kMaxWatchedFiles = 2000;

void TraceStore(const QString& line)
{
    Trace("PimStore: " + line.toStdString());
}

using pimstore::Refuse;

// Only "~" and "~/..." are expanded. A form such as "~name/x" comes back unchanged, and
// PimStoreFolders then skips it as not absolute.
QString ExpandHome(const QString& part)
{
    if (part == QLatin1String("~"))
        return QDir::homePath();
    if (part.startsWith(QLatin1String("~/")))
        return QDir::homePath() + part.mid(1);
    return part;
}

QString ExtensionOf(PimItemType type)
{
    return type == PimItemType::Contact ? QStringLiteral(".vcf") : QStringLiteral(".ics");
}

// The text of a collection's "displayname" file (vdirsyncer's metasync),
// first line; empty when there is none worth taking.
QString DisplayName(const QString& folder)
{
    const QString path = folder + QStringLiteral("/displayname");
    const QFileInfo fi(path);
    // The folder test keeps a displayname that links elsewhere from being read. The read below is
    // bounded too, as the file may grow after its size was checked.
    if (!fi.isFile() || fi.size() > kMaxDisplayNameBytes || !IsInsideFolder(folder, path))
        return QString();
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    const QString text = QString::fromUtf8(f.read(kMaxDisplayNameBytes));
    return text.section(QLatin1Char('\n'), 0, 0).trimmed();
}

// Ids are canonical paths, so a collection has the same id whichever link led to it. FindFolder
// and IsItemOf rely on this when they compare paths as text.
PimFolder ReadStore(const QString& path, PimItemType type)
{
    PimFolder store;
    store.entryId = QFileInfo(path).canonicalFilePath();
    store.name = QFileInfo(store.entryId).fileName();
    const QFileInfoList dirs
        = QDir(store.entryId).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    // Real folders are gathered first because a link may sort before its target: with "a" linking
    // to "work", "a" must be dropped and "work" kept. seen catches two links to one folder that is
    // not itself listed here.
    QSet<QString> real, seen;
    for (const QFileInfo& d : dirs)
        if (!d.isSymLink())
            real.insert(d.canonicalFilePath());
    for (const QFileInfo& d : dirs) {
        if (!IsInsideFolder(store.entryId, d.absoluteFilePath())) {
            TraceStore(QStringLiteral("collection leads outside its store, skipped: ")
                       + d.absoluteFilePath());
            continue;
        }
        PimFolder c;
        c.entryId = d.canonicalFilePath();
        // A link to a collection of the same store is a second name for it.
        if ((d.isSymLink() && real.contains(c.entryId)) || seen.contains(c.entryId))
            continue;
        seen.insert(c.entryId);
        c.name = DisplayName(c.entryId);
        // The name falls back to the one found in the store, which for a link is the link's own
        // name.
        if (c.name.isEmpty())
            c.name = d.fileName();
        c.defaultItemType = type;
        store.folders.push_back(std::move(c));
    }
    return store;
}

// A missing folder gives nullopt, while an existing store without collections gives a folder with
// an empty list.
std::optional<PimFolder> OpenStore(const QString& path, PimItemType type)
{
    if (!QFileInfo(path).isDir()) {
        TraceStore(QStringLiteral("store folder missing: ") + path);
        return std::nullopt;
    }
    return ReadStore(path, type);
}

// A uid as a file name when it is a plain one, else its SHA-1 in hex (as
// vdirsyncer does with uids that are no safe names).
QString ItemBaseName(const QString& uid)
{
    // The slash is not among the allowed characters, so a uid cannot point into another folder:
    // "a/b" becomes 40 hex digits. A leading dot is excluded because IsItemOf refuses such names,
    // and 200 characters plus the extension stay below the usual 255-byte limit for a file name.
    bool plain = !uid.isEmpty() && uid.size() <= 200 && !uid.startsWith('.');
    for (const QChar c : uid)
        plain = plain && c.unicode() < 128 && (c.isLetterOrNumber() || QStringLiteral("@._+=-").contains(c));
    return plain ? uid : QString::fromLatin1(Sha1(uid.toUtf8()).toHex());
}

// What a name in a collection is, without following a link.
enum class Entry { Missing, File, Link, Other };

// lstat looks at the name itself, so a link is reported as Link even when its target is gone. Any
// lstat failure counts as Missing.
Entry EntryKind(const QString& path)
{
    struct stat st;
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return Entry::Missing;
    if (S_ISLNK(st.st_mode))
        return Entry::Link;
    return S_ISREG(st.st_mode) ? Entry::File : Entry::Other;
}

// Reads at most kPimMaxItemBytes of a file that was checked to be inside
// its folder: a plain file is opened without following a link (one put in
// its place since the check is refused), a link checked inside is read at
// its target the same way.
bool ReadBounded(const QString& path, QByteArray& bytes, QString* error)
{
    QString target = path;
    if (EntryKind(path) == Entry::Link)
        target = QFileInfo(path).canonicalFilePath();
    // A link without a target has an empty canonical path and fails here. O_NOFOLLOW guards the
    // last part of the path only.
    const int fd = target.isEmpty()
        ? -1
        : ::open(QFile::encodeName(target).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    QFile f;
    if (fd < 0 || !f.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        // QFile takes over the descriptor only when its open succeeds; until then it has to be
        // closed here.
        if (fd >= 0)
            ::close(fd);
        return Refuse(error, QStringLiteral("cannot read ") + path);
    }
    // Asking for one byte over the limit tells an item of exactly the limit from a larger one,
    // without relying on a size read earlier.
    bytes = f.read(kPimMaxItemBytes + 1);
    if (bytes.size() > kPimMaxItemBytes) {
        bytes.clear();
        return Refuse(error, QStringLiteral("item larger than %1 bytes: ").arg(kPimMaxItemBytes) + path);
    }
    return true;
}

} // namespace

// The constant false lets callers refuse in a single return statement. error may be null; the
// reason is traced either way.
bool pimstore::Refuse(QString* error, const QString& why)
{
    TraceStore(why);
    if (error)
        *error = why;
    return false;
}

// A blank setting selects the default store, which is created with a "default" collection only if
// it does not exist. Its path is returned even when that fails; OpenStore then reports it missing.
// Otherwise the parts keep their order and duplicates go after cleaning: "~/a;;~/a/" yields one
// path.
QStringList PimStoreFolders(const QString& settingValue, const QString& defaultFolder)
{
    QStringList out;
    if (settingValue.trimmed().isEmpty()) {
        if (!QFileInfo::exists(defaultFolder)
            && !(MakePrivateFolder(defaultFolder)
                 && MakePrivateFolder(defaultFolder + QStringLiteral("/default"))))
            TraceStore(QStringLiteral("cannot make ") + defaultFolder);
        out << QDir::cleanPath(defaultFolder);
        return out;
    }
    for (const QString& raw : settingValue.split(QLatin1Char(';'))) {
        const QString part = ExpandHome(raw.trimmed());
        if (part.isEmpty())
            continue;
        if (!QDir::isAbsolutePath(part)) {
            TraceStore(QStringLiteral("store folder is not an absolute path, skipped: ") + part);
            continue;
        }
        const QString clean = QDir::cleanPath(part);
        if (!out.contains(clean))
            out << clean;
    }
    return out;
}

PimNamespace::PimNamespace(const QStringList& contactStores, const QStringList& calendarStores)
    : m_contacts(contactStores), m_calendars(calendarStores)
{ }

// Contact stores come before calendar stores, each group in the order given. Stores that are
// missing are left out.
std::vector<PimFolder> PimNamespace::Folders() const
{
    std::vector<PimFolder> out;
    for (const QString& p : m_contacts)
        if (auto s = OpenStore(p, PimItemType::Contact))
            out.push_back(std::move(*s));
    for (const QString& p : m_calendars)
        if (auto s = OpenStore(p, PimItemType::Appointment))
            out.push_back(std::move(*s));
    return out;
}

// The id must be spelled exactly as ReadStore made it; a path through a link finds nothing. The
// match is moved out because the folder tree is discarded on return.
std::optional<PimFolder> PimNamespace::FindFolder(const QString& entryId) const
{
    if (entryId.isEmpty())
        return std::nullopt;
    for (PimFolder& store : Folders()) {
        if (store.entryId == entryId)
            return std::move(store);
        for (PimFolder& c : store.folders)
            if (c.entryId == entryId)
                return std::move(c);
    }
    return std::nullopt;
}

// The first store that has any collection decides. Its folder named "default" on disk wins,
// whatever its display name, else its first collection by folder name; a "default" in a later
// store is not considered.
std::optional<PimFolder> PimNamespace::DefaultCalendar() const
{
    for (const QString& p : m_calendars) {
        auto store = OpenStore(p, PimItemType::Appointment);
        if (!store || store->folders.empty())
            continue;
        for (PimFolder& c : store->folders)
            if (QFileInfo(c.entryId).fileName() == QLatin1String("default"))
                return std::move(c);
        return std::move(store->folders.front());
    }
    return std::nullopt;
}

// A folder that is not a collection leaves the path empty. IsValid and IsItemOf then return false,
// so listing gives nothing and reading, adding and editing are refused.
PimCollection::PimCollection(const PimFolder& folder)
    : m_path(folder.IsCollection() ? folder.entryId : QString()), m_type(folder.defaultItemType)
{ }

bool PimCollection::IsValid() const
{
    return !m_path.isEmpty() && QFileInfo(m_path).isDir();
}

QString PimCollection::Extension() const
{
    return ExtensionOf(m_type);
}

// The gate for each path that is read or written. An id must already be in clean form, so
// "/s/c/../x.ics" fails, and must sit directly in the folder with a visible name and something
// before the extension. The file need not exist: AddItem tests a path it is about to create.
bool PimCollection::IsItemOf(const QString& entryId) const
{
    if (m_path.isEmpty() || entryId != QDir::cleanPath(entryId))
        return false;
    const QFileInfo fi(entryId);
    if (fi.absolutePath() != m_path || fi.fileName().startsWith('.')
        || !fi.fileName().endsWith(Extension(), Qt::CaseInsensitive)
        || fi.fileName().size() <= Extension().size())
        return false;
    // A name directly in the folder stays inside unless it is a link.
    return EntryKind(entryId) != Entry::Link || IsInsideFolder(m_path, entryId);
}

std::vector<PimItemFile> PimCollection::ItemFiles() const
{
    std::vector<PimItemFile> out;
    if (!IsValid())
        return out;
    const QStringList names = QDir(m_path).entryList(QDir::Files, QDir::Name);
    for (const QString& name : names) {
        const QString path = m_path + '/' + name;
        // Other files, such as displayname, are passed over silently; only a name that looks like
        // an item and is refused gets traced.
        if (!name.endsWith(Extension(), Qt::CaseInsensitive))
            continue;
        if (!IsItemOf(path)) {
            TraceStore(QStringLiteral("item leads outside its collection, skipped: ") + path);
            continue;
        }
        out.push_back({path, name});
    }
    return out;
}

bool PimCollection::ReadItem(const QString& entryId, QByteArray& bytes, QString* error) const
{
    // Cleared first so that a refused read never leaves an earlier item's bytes with the caller.
    bytes.clear();
    if (!IsItemOf(entryId))
        return Refuse(error, QStringLiteral("not an item of ") + m_path + QStringLiteral(": ") + entryId);
    return ReadBounded(entryId, bytes, error);
}

// uid serves only to form the file name; it is not compared with anything inside bytes. An
// existing item is never replaced here, that is ModifyItem's job.
bool PimCollection::AddItem(const QString& uid, const QByteArray& bytes, QString* entryId, QString* error)
{
    if (!IsValid())
        return Refuse(error, QStringLiteral("no collection ") + m_path);
    if (bytes.size() > kPimMaxItemBytes)
        return Refuse(error, QStringLiteral("item too large"));
    const QString path = m_path + '/' + ItemBaseName(uid) + Extension();
    const QFileInfo fi(path);
    // exists() follows links and is false for one whose target is gone, so links are tested
    // separately.
    if (fi.exists() || fi.isSymLink())
        return Refuse(error, QStringLiteral("item exists already: ") + path);
    if (!IsItemOf(path))
        return Refuse(error, QStringLiteral("not an item path: ") + path);
    // Carries the reason out of the callback, so that the message can tell a lost race from a
    // failed write.
    bool existed = false;
    const bool ok = ModifyFileAtomically(path, [&](QByteArray& current) {
        // Another writer may have made it since the check above.
        existed = QFileInfo::exists(path);
        if (existed)
            return false;
        current = bytes;
        return true;
    });
    if (!ok)
        return Refuse(error,
                      (existed ? QStringLiteral("item exists already: ") : QStringLiteral("cannot write "))
                          + path);
    if (entryId)
        *entryId = path;
    return true;
}

// edit receives the current bytes, changes them in place and returns false to give up. Only an
// existing file is accepted, so this never creates an item.
bool PimCollection::ModifyItem(const QString& entryId, const std::function<bool(QByteArray&)>& edit,
                               QString* error)
{
    if (!IsItemOf(entryId) || !QFileInfo(entryId).isFile())
        return Refuse(error, QStringLiteral("not an item of ") + m_path + QStringLiteral(": ") + entryId);
    QString why;
    const bool ok = ModifyFileAtomically(entryId, [&](QByteArray& bytes) {
        if (bytes.size() > kPimMaxItemBytes) {
            why = QStringLiteral("item too large");
            return false;
        }
        if (!edit(bytes)) {
            why = QStringLiteral("item not changed");
            return false;
        }
        // The limit applies after the edit too, as ReadItem would refuse a larger item.
        return bytes.size() <= kPimMaxItemBytes;
    });
    if (!ok)
        return Refuse(
            error, (why.isEmpty() ? QStringLiteral("cannot write") : why) + QStringLiteral(": ") + entryId);
    return true;
}

// Both signals lead to the same scan and their path is not used: comparing snapshots decides what
// happened.
PimWatcher::PimWatcher(QObject* parent) : QObject(parent)
{
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this, &PimWatcher::Rescan);
    connect(&m_watcher, &QFileSystemWatcher::fileChanged, this, &PimWatcher::Rescan);
}

void PimWatcher::Watch(const PimCollection& collection)
{
    // QFileSystemWatcher warns when given an empty list, hence the tests.
    if (!m_watcher.files().isEmpty())
        m_watcher.removePaths(m_watcher.files());
    if (!m_watcher.directories().isEmpty())
        m_watcher.removePaths(m_watcher.directories());
    m_seen.clear();
    m_path = collection.IsValid() ? collection.EntryID() : QString();
    m_ext = collection.Extension();
    if (m_path.isEmpty())
        return;
    // The folder is watched before the first snapshot. In the other order, a change made between
    // the two would raise no signal and go unreported until the next one. Items present now form
    // the baseline and are not announced as added.
    m_watcher.addPath(m_path);
    m_seen = Snapshot();
    WatchFiles();
}

// Lists through a PimCollection rebuilt from the path and extension, so the watcher sees exactly
// the items that ItemFiles gives.
QHash<QString, PimWatcher::Seen> PimWatcher::Snapshot() const
{
    QHash<QString, Seen> out;
    PimFolder folder;
    folder.entryId = m_path;
    folder.defaultItemType = m_ext == QLatin1String(".vcf") ? PimItemType::Contact : PimItemType::Appointment;
    for (const PimItemFile& f : PimCollection(folder).ItemFiles()) {
        struct stat st;
        // A file that vanished since the listing is left out and so counts as removed.
        if (::stat(QFile::encodeName(f.entryId).constData(), &st) != 0)
            continue;
        // The inode shows a file that was renamed over the old one even if size and time are
        // equal. The time is in nanoseconds: 2 s and 5 ns make 2000000005.
        out.insert(f.entryId,
                   {qint64(st.st_size), qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
                    quint64(st.st_ino)});
    }
    return out;
}

// Keeps a watch on each item file (for writes in place), up to the budget.
void PimWatcher::WatchFiles()
{
    const QStringList watched = m_watcher.files();
    const QSet<QString> watchedSet(watched.begin(), watched.end());
    QStringList gone, fresh;
    for (const QString& path : watchedSet)
        if (!m_seen.contains(path))
            gone << path;
    if (!gone.isEmpty())
        m_watcher.removePaths(gone);
    // Removed items free their share first: with 2000 watched and 3 gone, count is 1997 and three
    // new files fit. A file that was renamed over loses its watch in Qt and is added again here as
    // fresh.
    qsizetype count = watchedSet.size() - gone.size();
    for (auto it = m_seen.cbegin(); it != m_seen.cend() && count < kMaxWatchedFiles; ++it)
        if (!watchedSet.contains(it.key())) {
            fresh << it.key();
            ++count;
        }
    if (!fresh.isEmpty())
        m_watcher.addPaths(fresh);
}

void PimWatcher::Rescan()
{
    // A signal may still arrive after Watch was given an invalid collection.
    if (m_path.isEmpty())
        return;
    // m_seen holds the new state before anything is emitted, so a scan started from within a slot
    // does not report the same changes again.
    const QHash<QString, Seen> before = std::exchange(m_seen, Snapshot());
    WatchFiles();
    // Locals: a slot may watch another collection meanwhile.
    const QHash<QString, Seen> now = m_seen;
    // Removals go out before additions and changes: renaming a.ics to b.ics gives ItemRemove for
    // the first, then ItemAdd for the second.
    for (auto it = before.cbegin(); it != before.cend(); ++it)
        if (!now.contains(it.key()))
            emit ItemRemove(it.key());
    for (auto it = now.cbegin(); it != now.cend(); ++it) {
        const auto old = before.find(it.key());
        if (old == before.cend())
            emit ItemAdd(it.key());
        else if (!(old.value() == it.value()))
            emit ItemChange(it.key());
    }
}

} // namespace vplat
