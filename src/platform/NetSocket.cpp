/*
 * Wraps the kernel's IPv4 datagram calls in a socket object that owns one descriptor, with -1
 * standing for closed. Addresses stay in host order up to the kernel call, and ToSockaddr and
 * FromSockaddr swap the bytes at that edge. Open must succeed before the socket can send, receive
 * or be configured; on a closed one those calls fail without reaching the kernel. Sends and
 * receives start again when a signal interrupts them. Shutdown ends a blocked receive, while Close
 * gives the descriptor back.
 */
#include "platform/NetSocket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vplat {

sockaddr_in ToSockaddr(Endpoint e)
{
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(e.port);
    sa.sin_addr.s_addr = htonl(e.ip);
    return sa;
}

Endpoint FromSockaddr(const sockaddr_in& sa)
{
    return {ntohl(sa.sin_addr.s_addr), ntohs(sa.sin_port)};
}

// Takes the bytes from the top down: 0x7F000001 shifted by 24, 16, 8 and 0 gives 127, 0, 0 and 1.
std::string DottedText(uint32_t ip)
{
    std::string s;
    for (int shift = 24; shift >= 0; shift -= 8) {
        if (shift != 24)
            s += '.';
        s += std::to_string((ip >> shift) & 0xFF);
    }
    return s;
}

std::optional<uint32_t> ParseDotted(std::string_view text)
{
    uint32_t ip = 0;
    const char* p = text.data();
    const char* end = p + text.size();
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            if (p == end || *p != '.')
                return std::nullopt;
            ++p;
        }
        // Digits only: from_chars would take no sign, but an empty part or
        // more than three digits must fail too.
        const char* start = p;
        // Takes up to four digits so that "1234" is recognised as too long below. At most three
        // reach from_chars, so v cannot overflow.
        while (p != end && *p >= '0' && *p <= '9' && p - start < 4)
            ++p;
        if (p == start || p - start > 3)
            return std::nullopt;
        unsigned v = 0;
        std::from_chars(start, p, v);
        if (v > 255)
            return std::nullopt;
        ip = (ip << 8) | v;
    }
    if (p != end)
        return std::nullopt;
    return ip;
}

void SecureWipe(void* p, size_t n)
{
    if (p && n)
        explicit_bzero(p, n);
}

UdpSocket::~UdpSocket()
{
    Close();
}

UdpSocket::UdpSocket(UdpSocket&& o) noexcept : m_fd(o.m_fd)
{
    // The source must forget the descriptor, or its destructor would close it under the new owner.
    o.m_fd = -1;
}

UdpSocket& UdpSocket::operator=(UdpSocket&& o) noexcept
{
    // Without this test a self-move would close the very descriptor it is meant to keep.
    if (this != &o) {
        Close();
        m_fd = o.m_fd;
        o.m_fd = -1;
    }
    return *this;
}

// Only socket and bind decide the result. The options go in before bind because SO_REUSEADDR has
// to be set by then to affect it, and m_fd is set last, so a failed Open leaves the socket closed.
bool UdpSocket::Open(Endpoint local, const Options& options)
{
    Close();
    int flags = SOCK_DGRAM | SOCK_CLOEXEC;
    if (options.nonBlocking)
        flags |= SOCK_NONBLOCK;
    const int fd = ::socket(AF_INET, flags, 0);
    if (fd < 0)
        return false;
    const int on = 1;
    if (options.reuseAddress)
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (options.broadcast)
        setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    if (options.receiveBuffer > 0)
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &options.receiveBuffer, sizeof options.receiveBuffer);
    if (options.tos >= 0)
        setsockopt(fd, IPPROTO_IP, IP_TOS, &options.tos, sizeof options.tos);
    const sockaddr_in sa = ToSockaddr(local);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0) {
        // close may overwrite errno, and the caller needs the reason bind failed.
        const int e = errno;
        ::close(fd);
        errno = e;
        return false;
    }
    m_fd = fd;
    return true;
}

Endpoint UdpSocket::Local() const
{
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    if (m_fd < 0 || getsockname(m_fd, reinterpret_cast<sockaddr*>(&sa), &len) != 0)
        return {};
    return FromSockaddr(sa);
}

bool UdpSocket::SetTos(int tos)
{
    return m_fd >= 0 && setsockopt(m_fd, IPPROTO_IP, IP_TOS, &tos, sizeof tos) == 0;
}

bool UdpSocket::SetNonBlocking(bool on)
{
    if (m_fd < 0)
        return false;
    // The current flags are read first so that only O_NONBLOCK changes.
    const int fl = fcntl(m_fd, F_GETFL);
    return fl >= 0 && fcntl(m_fd, F_SETFL, on ? (fl | O_NONBLOCK) : (fl & ~O_NONBLOCK)) == 0;
}

// An interfaceIp of 0 lets the kernel choose the interface.
bool UdpSocket::JoinMulticast(uint32_t group, uint32_t interfaceIp)
{
    ip_mreq mreq{};
    mreq.imr_multiaddr.s_addr = htonl(group);
    mreq.imr_interface.s_addr = htonl(interfaceIp);
    return m_fd >= 0 && setsockopt(m_fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &mreq, sizeof mreq) == 0;
}

bool UdpSocket::SetMulticastInterface(uint32_t interfaceIp)
{
    in_addr a{};
    a.s_addr = htonl(interfaceIp);
    return m_fd >= 0 && setsockopt(m_fd, IPPROTO_IP, IP_MULTICAST_IF, &a, sizeof a) == 0;
}

bool UdpSocket::SetMulticastLoop(bool on)
{
    const unsigned char v = on ? 1 : 0;
    return m_fd >= 0 && setsockopt(m_fd, IPPROTO_IP, IP_MULTICAST_LOOP, &v, sizeof v) == 0;
}

bool UdpSocket::SetMulticastTtl(int ttl)
{
    // The value is passed as one byte, so ttl must be within 0..255.
    const unsigned char v = static_cast<unsigned char>(ttl);
    return m_fd >= 0 && setsockopt(m_fd, IPPROTO_IP, IP_MULTICAST_TTL, &v, sizeof v) == 0;
}

ssize_t UdpSocket::SendTo(const void* data, size_t length, Endpoint to, int tos) const
{
    if (m_fd < 0) {
        errno = EBADF;
        return -1;
    }
    sockaddr_in sa = ToSockaddr(to);
    // iovec has no const form; sendmsg only reads through the pointer.
    iovec iov{const_cast<void*>(data), length};
    msghdr mh{};
    mh.msg_name = &sa;
    mh.msg_namelen = sizeof sa;
    mh.msg_iov = &iov;
    mh.msg_iovlen = 1;
    // The per-datagram ToS travels as ancillary data, so the socket's own
    // ToS is never changed under another sender.
    alignas(cmsghdr) unsigned char control[CMSG_SPACE(sizeof(int))];
    // 0 is a real ToS value, so only a negative one means none; the message then carries no
    // control data and the socket's own ToS applies.
    if (tos >= 0) {
        std::memset(control, 0, sizeof control);
        mh.msg_control = control;
        mh.msg_controllen = sizeof control;
        cmsghdr* c = CMSG_FIRSTHDR(&mh);
        c->cmsg_level = IPPROTO_IP;
        c->cmsg_type = IP_TOS;
        c->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(c), &tos, sizeof(int));
    }
    ssize_t n;
    do {
        n = ::sendmsg(m_fd, &mh, MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    return n;
}

ssize_t UdpSocket::Receive(void* buf, size_t capacity, Endpoint* from, int timeoutMs) const
{
    if (m_fd < 0) {
        errno = EBADF;
        return -1;
    }
    // MSG_TRUNC makes the kernel return the real length: a 3000-byte datagram read into 2048 bytes
    // returns 3000, which tells the caller it was cut.
    int flags = MSG_TRUNC;
    if (timeoutMs == 0)
        flags |= MSG_DONTWAIT;
    if (timeoutMs > 0) {
        pollfd pfd{m_fd, POLLIN, 0};
        int r;
        do {
            r = ::poll(&pfd, 1, timeoutMs);
        } while (r < 0 && errno == EINTR);
        if (r == 0) {
            // poll sets no errno when time runs out, so a timeout is made to look like an empty
            // non-blocking socket.
            errno = EAGAIN;
            return -1;
        }
        if (r < 0)
            return -1;
        // A datagram that poll announced can be gone by now, for instance dropped for a bad
        // checksum; the read must not block past the timeout then.
        flags |= MSG_DONTWAIT;
    }
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    ssize_t n;
    do {
        n = ::recvfrom(m_fd, buf, capacity, flags, reinterpret_cast<sockaddr*>(&sa), &len);
    } while (n < 0 && errno == EINTR);
    if (n >= 0 && from)
        *from = FromSockaddr(sa);
    return n;
}

// The caller sizes batch beforehand; it is never resized, and only the first n entries are written
// to when n is returned.
int UdpSocket::ReceiveBatch(std::vector<Datagram>& batch) const
{
    if (m_fd < 0) {
        errno = EBADF;
        return -1;
    }
    constexpr size_t kMax = 64;
    // One call takes at most 64 datagrams, the size of the arrays on the stack: a batch of 100
    // needs a second call to get more.
    const size_t count = batch.size() < kMax ? batch.size() : kMax;
    mmsghdr msgs[kMax];
    iovec iovs[kMax];
    sockaddr_in names[kMax];
    std::memset(msgs, 0, sizeof(mmsghdr) * count);
    for (size_t i = 0; i < count; ++i) {
        iovs[i] = {batch[i].data.data(), batch[i].data.size()};
        msgs[i].msg_hdr.msg_iov = &iovs[i];
        msgs[i].msg_hdr.msg_iovlen = 1;
        msgs[i].msg_hdr.msg_name = &names[i];
        msgs[i].msg_hdr.msg_namelen = sizeof names[i];
    }
    int n;
    do {
        n = ::recvmmsg(m_fd, msgs, static_cast<unsigned>(count), MSG_DONTWAIT | MSG_TRUNC, nullptr);
    } while (n < 0 && errno == EINTR);
    if (n < 0)
        return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
    for (int i = 0; i < n; ++i) {
        batch[i].length = msgs[i].msg_len; // the full length (MSG_TRUNC)
        batch[i].from = FromSockaddr(names[i]);
    }
    return n;
}

// m_fd stays as it is: closing here could let the kernel give the same number to another file
// while a receiving thread still uses it.
void UdpSocket::Shutdown()
{
    if (m_fd >= 0)
        ::shutdown(m_fd, SHUT_RDWR);
}

void UdpSocket::Close()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

// The caller must close the returned descriptor; the destructor no longer will. A closed socket
// returns -1.
int UdpSocket::Release()
{
    const int fd = m_fd;
    m_fd = -1;
    return fd;
}

} // namespace vplat
