// Program folders for a fuzz target: a private folder of this process on a
// memory file system where there is one (settings writes end in fsync,
// which on a disk would make each input cost milliseconds), the program's
// environment pointed at it, the key file as the secrets' backend, and a Qt
// core application for the units that want one. Removed at exit.
#pragma once
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <cstdlib>
#include <unistd.h>

namespace fuzz {

inline QString PrepareFolders(const char* name)
{
    static QString root;
    if (!root.isEmpty())
        return root;
    const QString base
        = QFileInfo(QStringLiteral("/dev/shm")).isWritable() ? QStringLiteral("/dev/shm") : QDir::tempPath();
    root = QStringLiteral("%1/vocantra-fuzz-%2-%3").arg(base, QLatin1String(name)).arg(getpid());
    for (const char* sub : {"/home/Database", "/home/Recording", "/config", "/runtime"})
        QDir().mkpath(root + QLatin1String(sub));
    ::setenv("VOCANTRA_HOME", QFile::encodeName(root + "/home").constData(), 1);
    ::setenv("XDG_CONFIG_HOME", QFile::encodeName(root + "/config").constData(), 1);
    ::setenv("XDG_RUNTIME_DIR", QFile::encodeName(root + "/runtime").constData(), 1);
    ::setenv("VOCANTRA_SECRET_BACKEND", "file", 1);
    std::atexit([] { QDir(root).removeRecursively(); });
    static int argc = 1;
    static char arg0[] = "fuzz";
    static char* argv[] = {arg0, nullptr};
    static QCoreApplication app(argc, argv);
    return root;
}

// The input as the whole content of a file; false when it cannot be written.
inline bool WriteInput(const QString& path, const char* data, size_t size)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data, qint64(size)) == qint64(size);
}

} // namespace fuzz
