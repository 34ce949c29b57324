/*
 * Writes an upload through a raw descriptor and gives it its final name as the last step. Open
 * comes first, then Write as often as needed, then Commit; whatever isn't committed is removed by
 * Discard, from the destructor or the next Open.
 */
#include "UploadFile.h"

#include <QFile>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vmbackup {

UploadFile::~UploadFile()
{
    Discard();
}

void UploadFile::Discard()
{
    if (m_fd >= 0)
        ::close(m_fd);
    // An unnamed file vanishes on close; only a named one needs unlinking.
    if (!m_name.isEmpty())
        ::unlink(m_name.constData());
    m_fd = -1;
    m_name.clear();
}

bool UploadFile::Open(const QString& folder)
{
    Discard();
    m_folder = QFile::encodeName(folder);
    m_size = 0;
    m_fd = ::open(m_folder.constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (m_fd >= 0)
        return true;
    QByteArray templ = m_folder + "/" + kPartPrefix + "XXXXXX.part";
    // The 5 is the length of ".part", which follows the six characters to be replaced.
    m_fd = ::mkostemps(templ.data(), 5, O_CLOEXEC); // mode 0600
    if (m_fd < 0)
        return false;
    m_name = templ;
    return true;
}

bool UploadFile::Write(const char* data, qint64 n)
{
    while (n > 0) {
        const ssize_t w = ::write(m_fd, data, size_t(n));
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;
        // write may take only part of the data, so the loop carries on with the rest.
        data += w;
        n -= w;
        m_size += w;
    }
    return true;
}

bool UploadFile::NameIt()
{
    if (!m_name.isEmpty())
        return true;
    const QByteArray proc = "/proc/self/fd/" + QByteArray::number(m_fd);
    for (int attempt = 0; attempt < 100; ++attempt) {
        QByteArray name = m_folder + "/" + kPartPrefix + "XXXXXX.part";
        // mkstemps only to draw a free name: the name is taken over by the link.
        const int probe = ::mkostemps(name.data(), 5, O_CLOEXEC);
        if (probe < 0)
            return false;
        ::close(probe);
        ::unlink(name.constData());
        // Following the /proc link reaches the open file itself. EEXIST means the name was taken
        // after the unlink, so another is drawn.
        if (::linkat(AT_FDCWD, proc.constData(), AT_FDCWD, name.constData(), AT_SYMLINK_FOLLOW) == 0) {
            m_name = name;
            return true;
        }
        if (errno != EEXIST)
            return false;
    }
    return false;
}

bool UploadFile::Commit(const QString& target)
{
    // Data is flushed before the rename; if a step fails, Discard still cleans up.
    if (m_fd < 0 || ::fsync(m_fd) != 0 || !NameIt())
        return false;
    if (::rename(m_name.constData(), QFile::encodeName(target).constData()) != 0)
        return false;
    m_name.clear(); // it is the target now
    ::close(m_fd);
    m_fd = -1;
    return true;
}

} // namespace vmbackup
