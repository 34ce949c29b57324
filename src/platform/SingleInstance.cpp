#include "platform/SingleInstance.h"

#include "platform/AppPaths.h"
#include "platform/Trace.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vplat {

namespace {
std::mutex gLockMutex;
int gLockFd = -1;

// True when path is free for our lock file or holds one of ours already.
bool UsableLockPath(const QString& path)
{
    struct stat st { };
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return errno == ENOENT;
    return S_ISREG(st.st_mode) && st.st_uid == ::geteuid();
}

// The lock file, opened: a plain file of ours, or -1 (errno set).
int OpenLockFile(const QString& path)
{
    const int fd
        = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return -1;
    struct stat st { };
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
        ::close(fd);
        errno = EPERM;
        return -1;
    }
    return fd;
}
} // namespace

QString InstanceLockFile(const QString& name)
{
    const QString file = QString("/%1-%2.lock").arg(name).arg(::getuid());
    const QString path = RuntimeFolder() + file;
    if (UsableLockPath(path))
        return path;
    // Someone else's file or link under our name (left while the folder was
    // open to others): obeying it would let them keep us from starting, and
    // removing it would race our own copies starting at the same time, which
    // all come here alike.
    const QString own = ConfigFolder() + "/run";
    MakePrivateFolder(own);
    return own + file;
}

bool IsFirstInstance(const QString& name)
{
    std::lock_guard<std::mutex> guard(gLockMutex);
    if (gLockFd >= 0)
        return true; // this process holds it already
    const QString path = InstanceLockFile(name);
    const int fd = OpenLockFile(path);
    if (fd < 0) {
        Trace("Single instance: cannot open " + path.toStdString() + ": " + std::strerror(errno));
        return true;
    }
    int rc;
    do {
        rc = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        const int err = errno;
        ::close(fd);
        if (err == EWOULDBLOCK)
            return false;
        Trace("Single instance: cannot lock " + path.toStdString() + ": " + std::strerror(err));
        return true;
    }
    gLockFd = fd;
    return true;
}

void ReleaseInstanceLock()
{
    std::lock_guard<std::mutex> guard(gLockMutex);
    if (gLockFd >= 0) {
        ::flock(gLockFd, LOCK_UN);
        ::close(gLockFd);
        gLockFd = -1;
    }
}

} // namespace vplat
