#include "platform/SingleInstance.h"

#include "platform/AppPaths.h"
#include "platform/Trace.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <unistd.h>

namespace vplat {

namespace {
std::mutex gLockMutex;
int gLockFd = -1;
} // namespace

bool IsFirstInstance(const QString& name)
{
    std::lock_guard<std::mutex> guard(gLockMutex);
    if (gLockFd >= 0)
        return true; // this process holds it already
    const QString path = RuntimeFolder() + "/" + name + ".lock";
    const QByteArray native = QFile::encodeName(path);
    int fd = ::open(native.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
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
