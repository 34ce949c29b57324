/*
 * Carries companion frames between programs of one user over a Unix stream socket. On the server
 * side one thread polls a wake descriptor, the listening socket and the open connections, feeds
 * the bytes it reads to each connection's frame reader, and queues finished frames to the context
 * object's thread. Listen() sets up the descriptors before that thread starts, and Close() joins
 * it before releasing them. The sending side writes one frame, ends its half of the stream and
 * waits for the server to close the other half.
 */
#include "platform/CompanionSocket.h"

#include "platform/AppPaths.h"
#include "platform/Trace.h"

#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QObject>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace vplat {

namespace {

std::string Text(const QString& s)
{
    return s.toStdString();
}

std::string ErrnoText()
{
    return std::strerror(errno);
}

// The address of a socket file; false when the name does not fit sun_path.
bool UnixAddress(const QByteArray& native, sockaddr_un& sa)
{
    std::memset(&sa, 0, sizeof sa);
    sa.sun_family = AF_UNIX;
    if (native.isEmpty() || size_t(native.size()) >= sizeof sa.sun_path)
        return false;
    std::memcpy(sa.sun_path, native.constData(), size_t(native.size()));
    return true;
}

// Returns a connected descriptor the caller must close, or -1 with errno telling why. A name that
// does not fit is reported as ENAMETOOLONG, so callers can treat it like a failed system call.
int ConnectTo(const QByteArray& native, bool nonBlocking)
{
    sockaddr_un sa;
    if (!UnixAddress(native, sa)) {
        errno = ENAMETOOLONG;
        return -1;
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | (nonBlocking ? SOCK_NONBLOCK : 0), 0);
    if (fd < 0)
        return -1;
    int rc;
    do {
        rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        // close() may change errno, and both SomeoneListens() and the sender's error text depend
        // on the value connect left.
        const int err = errno;
        ::close(fd);
        errno = err;
        return -1;
    }
    return fd;
}

// True when a server answers on the socket file: a connect succeeds, or its
// queue of waiting connections is full (it is alive, only busy).
bool SomeoneListens(const QByteArray& native)
{
    const int fd = ConnectTo(native, true);
    if (fd >= 0) {
        ::close(fd);
        return true;
    }
    // A non-blocking connect to a Unix socket gives EAGAIN when the listen queue is full. A
    // missing file (ENOENT) or one left by a dead server (ECONNREFUSED) gives false, which lets
    // Listen() go on and replace it.
    return errno == EAGAIN;
}

struct Connection {
    int fd = -1;
    uid_t uid = 0;
    pid_t pid = 0;
    CompanionFrameReader reader;
};

} // namespace

QString CompanionSocketPath()
{
    // RuntimeFolder() may create the folder it returns, so asking for the path can touch the disk.
    return RuntimeFolder() + "/companion.sock";
}

// Apart from the atomic stop flag, nothing here is locked: Listen() fills the fields before
// starting the thread, and Close() changes them only after joining it.
struct CompanionServer::Impl {
    QObject* context = nullptr;
    std::shared_ptr<const Handler> handler;
    QString path;
    int listenFd = -1;
    int wakeFd = -1;
    // Device and inode of the socket file as Listen() left it, by which Close() tells its own file
    // from a later one at the same path.
    dev_t fileDev = 0;
    ino_t fileIno = 0;
    std::thread thread;
    std::atomic<bool> stop{false};
    std::vector<Connection> connections; // the reading thread's alone

    void Run();
    void AcceptAll();
    // Reads what the connection has; false when it is to be closed.
    bool ReadFrom(Connection& c);
    void Deliver(CompanionFrame frame);
    void CloseAll();
};

// Called on the reading thread; the queued call runs the handler later, in the event loop of
// context's thread. The lambda holds its own share of the handler, so a call still waiting in the
// queue stays valid after the server is destroyed.
void CompanionServer::Impl::Deliver(CompanionFrame frame)
{
    QMetaObject::invokeMethod(
        context, [h = handler, f = std::move(frame)]() { (*h)(f); }, Qt::QueuedConnection);
}

// Accepts until the queue is empty or the connection limit is reached. The listening socket is
// non-blocking, so the last accept returns EAGAIN instead of holding up the thread.
void CompanionServer::Impl::AcceptAll()
{
    for (;;) {
        const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR)
                continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK)
                Trace("Companion: accept failed: " + ErrnoText());
            return;
        }
        ucred cred{};
        socklen_t len = sizeof cred;
        if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred) {
            Trace("Companion: connection refused: the sender's user cannot be told (" + ErrnoText() + ")");
            ::close(fd);
            continue;
        }
        // The kernel supplies these credentials, not the sender, so they can decide who gets in.
        // Even root is refused unless this process runs as root too.
        if (cred.uid != ::geteuid()) {
            Trace("Companion: connection of uid " + std::to_string(cred.uid) + " (pid "
                  + std::to_string(cred.pid) + ") refused: only this user's programs may send");
            ::close(fd);
            continue;
        }
        Connection c;
        c.fd = fd;
        c.uid = cred.uid;
        c.pid = cred.pid;
        connections.push_back(std::move(c));
        if (int(connections.size()) >= kMaxConnections)
            return; // the rest wait in the listen queue until one closes
    }
}

// Reads until the socket is empty, the peer ends the stream or a frame is refused. The reader in c
// keeps a partly received frame between calls, so a frame may arrive over several polls.
bool CompanionServer::Impl::ReadFrom(Connection& c)
{
    uint8_t buf[4096];
    for (;;) {
        const ssize_t n = ::read(c.fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                return true;
            Trace("Companion: read from pid " + std::to_string(c.pid) + " failed: " + ErrnoText());
            return false;
        }
        if (n == 0) {
            // A stream may end in the middle of a frame; a non-empty text here is the reason to
            // log. The connection is closed either way.
            const std::string cut = c.reader.EndOfStreamText();
            if (!cut.empty())
                Trace("Companion: frame from pid " + std::to_string(c.pid) + " refused: " + cut);
            return false;
        }
        std::vector<CompanionFrame> frames;
        const bool ok = c.reader.Feed(buf, size_t(n), frames);
        // Frames that Feed() handed out are delivered before ok is looked at, so those completed
        // ahead of a bad one in the same read are not lost.
        for (CompanionFrame& f : frames) {
            f.peerPid = c.pid;
            Deliver(std::move(f));
        }
        if (!ok) {
            Trace("Companion: frame from pid " + std::to_string(c.pid) + " refused: " + c.reader.Reason());
            return false;
        }
    }
}

void CompanionServer::Impl::Run()
{
    std::vector<pollfd> fds;
    while (!stop.load()) {
        fds.clear();
        fds.push_back({wakeFd, POLLIN, 0});
        const bool accepting = int(connections.size()) < kMaxConnections;
        // poll() skips a negative descriptor and reports no events for it. At the limit the entry
        // stays in place as -1, which keeps connections at index 2 and up and stops waiting
        // clients from waking the loop again and again.
        fds.push_back({accepting ? listenFd : -1, POLLIN, 0});
        for (const Connection& c : connections)
            fds.push_back({c.fd, POLLIN, 0});
        const int rc = ::poll(fds.data(), fds.size(), -1);
        if (rc < 0) {
            if (errno == EINTR)
                continue;
            Trace("Companion: poll failed: " + ErrnoText());
            return;
        }
        if (fds[0].revents != 0)
            return; // Close() woke us
        // Connections first, in the order they were accepted; fds[2 + i] is
        // connections[i] as it was when poll started.
        std::vector<Connection> kept;
        // The survivors are collected in a second list, so indexes into connections keep matching
        // fds during the loop. With three connections and the second one closed, fds[4] still
        // belongs to the third.
        kept.reserve(connections.size());
        for (size_t i = 0; i < connections.size(); ++i) {
            Connection& c = connections[i];
            if (fds[2 + i].revents != 0 && !ReadFrom(c)) {
                ::close(c.fd);
                continue;
            }
            kept.push_back(std::move(c));
        }
        connections = std::move(kept);
        // Accepting comes last because it appends to connections, and the new entries have no
        // place in this round's fds.
        if (fds[1].revents != 0)
            AcceptAll();
    }
}

void CompanionServer::Impl::CloseAll()
{
    for (Connection& c : connections)
        ::close(c.fd);
    connections.clear();
}

CompanionServer::CompanionServer(QObject* context, Handler handler) : m(std::make_unique<Impl>())
{
    m->context = context;
    m->handler = std::make_shared<const Handler>(std::move(handler));
}

CompanionServer::~CompanionServer()
{
    Close();
}

bool CompanionServer::IsListening() const
{
    return m->listenFd >= 0;
}

QString CompanionServer::Path() const
{
    return m->path;
}

// Each check that fails leaves the server not listening, with the reason in the trace. The socket
// is bound under a temporary name and renamed once it listens, so a client never finds a file of
// ours that does not answer yet.
bool CompanionServer::Listen(const QString& path)
{
    if (IsListening()) {
        Trace("Companion: already listening on " + Text(m->path));
        return false;
    }
    if (!m->context) {
        Trace("Companion: no thread to hand frames to; not listening");
        return false;
    }
    const QByteArray native = QFile::encodeName(path);
    const QByteArray temp = native + ".new-" + QByteArray::number(qint64(::getpid()));
    sockaddr_un sa;
    // The temporary name is the longer of the two, so if it fits, the final one does. With Linux's
    // 108-byte sun_path and process id 12345 the suffix takes 10 bytes, which leaves at most 97
    // for the path itself.
    if (!UnixAddress(temp, sa)) {
        Trace("Companion: socket path too long for a Unix socket: " + Text(path));
        return false;
    }
    const QString folder = QFileInfo(path).absolutePath();
    if (!QFileInfo::exists(folder) && !MakePrivateFolder(folder)) {
        Trace("Companion: cannot make the folder " + Text(folder));
        return false;
    }
    // This must come before the rename, which would silently replace a live server's file.
    if (SomeoneListens(native)) {
        Trace("Companion: another program listens on " + Text(path) + "; not taking it over");
        return false;
    }
    struct stat st { };
    // lstat looks at the entry itself: a link is not taken for a folder, and the rename replaces
    // the link, not its target.
    if (::lstat(native.constData(), &st) == 0 && S_ISDIR(st.st_mode)) {
        Trace("Companion: a folder stands at " + Text(path) + "; not listening");
        return false;
    }

    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        Trace("Companion: socket failed: " + ErrnoText());
        return false;
    }
    ::unlink(temp.constData()); // left by a run of ours that died between bind and rename
    // The folder is private, so the moment between bind and chmod exposes
    // nothing; the rename then puts the finished socket in place whole.
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0
        || ::chmod(temp.constData(), 0600) != 0 || ::listen(fd, kMaxConnections) != 0
        || ::rename(temp.constData(), native.constData()) != 0) {
        Trace("Companion: cannot listen on " + Text(path) + ": " + ErrnoText());
        ::close(fd);
        ::unlink(temp.constData());
        return false;
    }
    if (::lstat(native.constData(), &st) == 0) {
        m->fileDev = st.st_dev;
        m->fileIno = st.st_ino;
    }
    m->wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m->wakeFd < 0) {
        Trace("Companion: eventfd failed: " + ErrnoText());
        ::close(fd);
        ::unlink(native.constData());
        return false;
    }
    // IsListening() goes by listenFd, so it is set only when nothing that returns false is left to
    // fail.
    m->listenFd = fd;
    m->path = path;
    // Close() leaves the flag set; without this a second Listen() would start a thread that ends
    // at once.
    m->stop.store(false);
    m->thread = std::thread([impl = m.get()] { impl->Run(); });
    return true;
}

// Does nothing when not listening, so the destructor may call it after an explicit Close(). The
// path is kept, and Path() still gives the last one used.
void CompanionServer::Close()
{
    if (!IsListening())
        return;
    m->stop.store(true);
    const uint64_t one = 1;
    // The thread polls without a timeout, so the flag alone would not be seen until some socket
    // stirred; the write makes wakeFd readable and ends the wait.
    if (::write(m->wakeFd, &one, sizeof one) != sizeof one)
        Trace("Companion: cannot wake the reading thread: " + ErrnoText());
    if (m->thread.joinable())
        m->thread.join();
    // Only after the join may this thread touch connections.
    m->CloseAll();
    ::close(m->listenFd);
    ::close(m->wakeFd);
    m->listenFd = m->wakeFd = -1;
    // Remove the file only while it is ours: a later server may have put its
    // own in its place.
    const QByteArray native = QFile::encodeName(m->path);
    struct stat st { };
    if (::lstat(native.constData(), &st) == 0 && st.st_dev == m->fileDev && st.st_ino == m->fileIno)
        ::unlink(native.constData());
}

// Blocks the caller while connecting and sending; timeoutMs bounds only the wait after that. True
// means that the frame was written and the other end has closed, not that the server accepted the
// frame.
bool SendCompanionFrame(const QString& path, uint32_t kind, const QByteArray& record, std::string* error,
                        int timeoutMs)
{
    auto fail = [&](const std::string& why) {
        if (error)
            *error = why;
        return false;
    };
    const int fd = ConnectTo(QFile::encodeName(path), false);
    if (fd < 0)
        return fail("cannot reach " + Text(path) + ": " + ErrnoText());
    const QByteArray frame = BuildCompanionFrame(kind, record);
    // send() may take only part of the frame, so the loop goes on from what was sent. MSG_NOSIGNAL
    // turns a closed peer into an error return instead of a SIGPIPE that would end the program.
    for (qsizetype sent = 0; sent < frame.size();) {
        const ssize_t n = ::send(fd, frame.constData() + sent, size_t(frame.size() - sent), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            const std::string why = "the terminal closed the connection: " + ErrnoText();
            ::close(fd);
            return fail(why);
        }
        sent += n;
    }
    // Wait until the server has read everything and closed its end.
    ::shutdown(fd, SHUT_WR);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        pollfd p{fd, POLLIN, 0};
        // The time left is worked out anew each round: with 2000 ms allowed and 500 ms gone, poll
        // gets 1500. A negative value would make poll wait forever, so a passed deadline becomes
        // 0.
        const int rc = ::poll(&p, 1, left > 0 ? int(left) : 0);
        if (rc < 0 && errno == EINTR)
            continue;
        if (rc <= 0) {
            ::close(fd);
            return fail("the terminal did not finish reading within " + std::to_string(timeoutMs) + " ms");
        }
        char sink[256];
        const ssize_t n = ::read(fd, sink, sizeof sink);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break; // closed (a reset counts as closed too)
    }
    ::close(fd);
    return true;
}

} // namespace vplat
