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
// A private folder: made 0700 when missing; an existing one counts only
// when it is a real folder of ours (not a link, not another user's).
bool MakePrivateFolder(const QString& p)
{
    QByteArray native = QFile::encodeName(p);
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) {
        QDir().mkpath(p);
        ::chmod(native.constData(), 0700);
    }
    struct stat st { };
    if (::lstat(native.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
        return false;
    if ((st.st_mode & 0777) != 0700)
        ::chmod(native.constData(), 0700);
    return true;
}
} // namespace

QString RuntimeFolder()
{
    QString x = Env("XDG_RUNTIME_DIR");
    if (!x.isEmpty()) {
        QString p = Clean(x) + "/vocantra";
        MakePrivateFolder(p);
        return p;
    }
    // Without a runtime folder: /tmp, unless another user got there first
    // (they could hold our lock); then a folder below the config folder.
    QDir().mkpath(ConfigFolder());
    return ChoosePrivateFolder(QString("/tmp/vocantra-%1").arg(getuid()), ConfigFolder() + "/run");
}

QString ChoosePrivateFolder(const QString& preferred, const QString& fallback)
{
    if (MakePrivateFolder(preferred))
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
        QDir().mkpath(QFileInfo(target).absolutePath());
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
