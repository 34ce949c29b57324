#include "common/TestEnv.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QUuid>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

namespace vtest {
namespace {
QString& Root()
{
    static QString root;
    return root;
}

void RemoveRoot()
{
    if (!Root().isEmpty())
        std::filesystem::remove_all(Root().toStdString());
}
} // namespace

void PrepareProcessFolders()
{
    if (!Root().isEmpty())
        return;
    QString base = QDir::tempPath() + "/vocantra-test-" + QString::number(getpid()) + "-"
        + QUuid::createUuid().toString(QUuid::Id128).left(8);
    QDir().mkpath(base);
    Root() = base;
    std::atexit(RemoveRoot);
    auto mk = [&](const char* name) {
        QString p = base + "/" + name;
        QDir().mkpath(p);
        QFile::setPermissions(p, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return p.toStdString();
    };
    setenv("VOCANTRA_HOME", mk("home").c_str(), 1);
    setenv("XDG_CONFIG_HOME", mk("config").c_str(), 1);
    setenv("XDG_DATA_HOME", mk("data").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", mk("runtime").c_str(), 1);
}

QString TempRoot()
{
    PrepareProcessFolders();
    return Root();
}

QString MakeTempFolder(const QString& hint)
{
    QString p = TempRoot() + "/" + hint + "-" + QUuid::createUuid().toString(QUuid::Id128).left(12);
    QDir().mkpath(p);
    return p;
}

QString SourceDir()
{
    const char* s = std::getenv("VOCANTRA_SOURCE_DIR");
    return s ? QString::fromLocal8Bit(s) : QString::fromUtf8(VOCANTRA_SOURCE_DIR_DEFAULT);
}

QString BuildDir()
{
    const char* s = std::getenv("VOCANTRA_BUILD_DIR");
    return s ? QString::fromLocal8Bit(s) : QString::fromUtf8(VOCANTRA_BUILD_DIR_DEFAULT);
}

QByteArray ReadFileBytes(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

void WriteFileBytes(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(bytes);
}

bool WaitUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout)
{
    QElapsedTimer t;
    t.start();
    while (!pred()) {
        if (t.elapsed() > timeout.count())
            return pred();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

} // namespace vtest
