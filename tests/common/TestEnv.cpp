/*
 * Gives a test process one temporary root, points the program's environment variables below it,
 * and offers the file and waiting helpers built on that. Every temporary folder comes from
 * MakeTempFolder, which makes the root on demand, so a single removal at exit clears them all.
 * FreshProgramFolders lays a second set of folders over the process-wide ones for as long as it
 * lives.
 */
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
    // PrepareProcessFolders calls this before it registers RemoveRoot with atexit, so the string
    // is built first and destroyed last, and is still valid when RemoveRoot reads it.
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
    // A second call changes nothing, which lets TempRoot call this every time.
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
    // The environment variable wins over the path compiled in, so a moved tree can be tested
    // without a rebuild.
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
    // A file that can't be opened gives the same empty result as an empty one. Slapd::Start relies
    // on this while it polls for a log that may not exist yet.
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

namespace {
QString PrivateFolder(const QString& path)
{
    QDir().mkpath(path);
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}
} // namespace

FreshProgramFolders::FreshProgramFolders(const QString& hint)
{
    const QString base = MakeTempFolder(hint);
    m_home = PrivateFolder(base + "/home");
    m_config = PrivateFolder(base + "/config");
    m_data = PrivateFolder(base + "/data");
    m_runtime = PrivateFolder(base + "/runtime");
    // names and values go by the same index, so both must keep their order.
    const char* names[4] = {"VOCANTRA_HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR"};
    const QString* values[4] = {&m_home, &m_config, &m_data, &m_runtime};
    for (int i = 0; i < 4; ++i) {
        const char* old = std::getenv(names[i]);
        // The old value is copied before setenv, which may invalidate the pointer from getenv. The
        // flag keeps an unset variable apart from an empty one, so the destructor can unset it
        // again.
        m_saved[i] = {names[i], old ? QByteArray(old) : QByteArray(), old != nullptr};
        setenv(names[i], values[i]->toLocal8Bit().constData(), 1);
    }
}

FreshProgramFolders::~FreshProgramFolders()
{
    // Objects that overlap must go in reverse order of creation, or an older one's values come
    // back too early. The folders themselves stay until the process exits.
    for (const Saved& s : m_saved) {
        if (s.set)
            setenv(s.name, s.value.constData(), 1);
        else
            unsetenv(s.name);
    }
}

bool WaitUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout)
{
    QElapsedTimer t;
    t.start();
    while (!pred()) {
        // pred is asked once more after the time limit, so a condition met during the last pause
        // still counts.
        if (t.elapsed() > timeout.count())
            return pred();
        if (QCoreApplication::instance())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // processEvents returns at once when nothing is pending, so this sleep keeps the loop from
        // spinning; without an application object it is the whole wait.
        QThread::msleep(1);
    }
    return true;
}

} // namespace vtest
