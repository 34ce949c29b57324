#include "platform/AppPaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

#ifndef VOCANTRA_RESOURCE_DIR
#define VOCANTRA_RESOURCE_DIR ""
#endif
#ifndef VOCANTRA_GENERATED_RESOURCE_DIR
#define VOCANTRA_GENERATED_RESOURCE_DIR ""
#endif

namespace vplat {
namespace {
QString Env(const char* name)
{
    const char* v = std::getenv(name);
    return v ? QString::fromLocal8Bit(v) : QString();
}

QString Home()
{
    QString h = Env("HOME");
    return h.isEmpty() ? QDir::homePath() : h;
}

QString Clean(QString p)
{
    while (p.size() > 1 && p.endsWith('/'))
        p.chop(1);
    return p;
}
} // namespace

QString DataFolder()
{
    QString v = Env("VOCANTRA_HOME");
    if (!v.isEmpty())
        return Clean(v);
    QString x = Env("XDG_DATA_HOME");
    if (!x.isEmpty())
        return Clean(x) + "/vocantra";
    return Home() + "/.local/share/vocantra";
}

QString ConfigFolder()
{
    QString x = Env("XDG_CONFIG_HOME");
    if (!x.isEmpty())
        return Clean(x) + "/vocantra";
    return Home() + "/.config/vocantra";
}

namespace {
// Makes every missing folder along path with mode 0700 (QDir::mkpath would
// leave them 0777 less the umask: readable by everyone).
bool MakeMissingFolders(const QString& path)
{
    QStringList missing;
    for (QString p = QDir::cleanPath(QFileInfo(path).absoluteFilePath()); !QFileInfo::exists(p);) {
        missing.prepend(p);
        const int cut = p.lastIndexOf('/');
        if (cut <= 0)
            break;
        p = p.left(cut);
    }
    for (const QString& p : missing) {
        const QByteArray native = QFile::encodeName(p);
        if (::mkdir(native.constData(), 0700) == 0)
            ::chmod(native.constData(), 0700); // whatever the umask says
        else if (errno != EEXIST)
            return false;
    }
    return true;
}

enum class Links { Refused, Followed };

// True when p is a folder of ours; one open to others is made 0700. In a
// place others can write to (Links::Refused) a link is never ours: anyone
// may have put it there.
bool OwnPrivateFolder(const QString& p, Links links)
{
    const QByteArray native = QFile::encodeName(p);
    struct stat st { };
    const int rc
        = links == Links::Refused ? ::lstat(native.constData(), &st) : ::stat(native.constData(), &st);
    if (rc != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        return false;
    return (st.st_mode & 0777) == 0700 || ::chmod(native.constData(), 0700) == 0;
}

QString TempFolder()
{
    const QString t = Env("TMPDIR");
    return t.isEmpty() ? QStringLiteral("/tmp") : Clean(t);
}
} // namespace

bool MakePrivateFolder(const QString& path)
{
    return !path.isEmpty() && MakeMissingFolders(path) && OwnPrivateFolder(path, Links::Followed);
}

QString RuntimeFolder()
{
    // A runtime folder shared with another user, or a temporary folder
    // where another user made our folder first, would let them hold our
    // lock: each place counts only when the folder in it is ours alone.
    const QString x = Env("XDG_RUNTIME_DIR");
    if (!x.isEmpty()) {
        const QString p = Clean(x) + "/vocantra";
        if (MakeMissingFolders(p) && OwnPrivateFolder(p, Links::Refused))
            return p;
    }
    return ChoosePrivateFolder(QString("%1/vocantra-%2").arg(TempFolder()).arg(::getuid()),
                               ConfigFolder() + "/run");
}

QString ChoosePrivateFolder(const QString& preferred, const QString& fallback)
{
    if (MakeMissingFolders(preferred) && OwnPrivateFolder(preferred, Links::Refused))
        return preferred;
    MakePrivateFolder(fallback);
    return fallback;
}

QString ProgramPath(const QString& folder, const QString& windowsName)
{
    QString rel = windowsName;
    rel.replace('\\', '/');
    while (rel.startsWith('/'))
        rel.remove(0, 1);
    if (rel.isEmpty())
        return Clean(folder);
    return Clean(folder) + "/" + rel;
}

QString ShippedResourceFolder()
{
    QString v = Env("VOCANTRA_RESOURCES");
    if (!v.isEmpty())
        return Clean(v);
    if (QCoreApplication::instance()) {
        QString installed = QCoreApplication::applicationDirPath() + "/../share/vocantra";
        if (QFileInfo::exists(installed + "/Language.txt"))
            return QDir::cleanPath(installed);
    }
    return QString::fromUtf8(VOCANTRA_RESOURCE_DIR);
}

QStringList ShippedResourceFolders()
{
    const QString first = ShippedResourceFolder();
    QStringList folders{first};
    // In a build tree the generated files (the tones and rings) stand in
    // the build folder beside the source tree's hand-made ones.
    const QString generated = QString::fromUtf8(VOCANTRA_GENERATED_RESOURCE_DIR);
    if (first == QString::fromUtf8(VOCANTRA_RESOURCE_DIR) && !generated.isEmpty()
        && QFileInfo(generated).isDir())
        folders << generated;
    return folders;
}

bool CopyMissingResources(const QString& from, const QString& to)
{
    if (from.isEmpty() || !QFileInfo(from).isDir())
        return false;
    bool ok = true;
    QDir src(from);
    QDirIterator it(from, QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QString file = it.next();
        QString rel = src.relativeFilePath(file);
        QString target = to + "/" + rel;
        if (QFileInfo::exists(target))
            continue;
        MakePrivateFolder(QFileInfo(target).absolutePath());
        if (!QFile::copy(file, target)) {
            ok = false;
            continue;
        }
        // Shipped files are read-only in the package; the user's copies are theirs.
        QFile::setPermissions(target,
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    }
    return ok;
}

bool IsInsideFolder(const QString& folder, const QString& path)
{
    QString base = QFileInfo(folder).canonicalFilePath();
    if (base.isEmpty())
        return false;
    // Resolve the nearest existing ancestor, then append the rest lexically.
    QString abs = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    QString probe = abs;
    QString tail;
    while (!probe.isEmpty() && !QFileInfo::exists(probe)) {
        int cut = probe.lastIndexOf('/');
        if (cut <= 0) {
            probe.clear();
            break;
        }
        tail = probe.mid(cut) + tail;
        probe = probe.left(cut);
    }
    if (probe.isEmpty())
        probe = "/";
    QString resolved = QFileInfo(probe).canonicalFilePath();
    if (resolved.isEmpty())
        return false;
    resolved = QDir::cleanPath(resolved + tail);
    return resolved == base || resolved.startsWith(base + "/");
}

} // namespace vplat
