/*
 * Wraps a bound UDP socket for tests, with whole-datagram sends and timed receives. The
 * constructor binds, notes the real address and asks the kernel for ToS bytes; Receive then takes
 * the plain socket path, or recvmsg when the caller wants the ToS. A failed bind shows only in
 * Ok(), so tests check that first.
 */
#include "common/UdpPeer.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <random>

namespace vtest {

uint32_t RandomLoopback()
{
    static thread_local std::mt19937 rng{std::random_device{}()};
    std::uniform_int_distribution<int> d(1, 254);
    // The address is in host byte order: 1, 2 and 3 give 0x7F010203, which is 127.1.2.3.
    return (127u << 24) | (uint32_t(d(rng)) << 16) | (uint32_t(d(rng)) << 8) | uint32_t(d(rng));
}

UdpPeer::UdpPeer(uint32_t ip, uint16_t port)
{
    // A random address may already be taken at that port by another test:
    // try a few before giving up.
    for (int attempt = 0; attempt < 8 && !m_sock.IsOpen(); ++attempt)
        m_sock.Open({ip ? ip : RandomLoopback(), port});
    // The address is read back because port 0 and ip 0 are settled only by the bind.
    if (m_sock.IsOpen()) {
        m_local = m_sock.Local();
        // Tests look at the ToS byte of what they receive.
        const int on = 1;
        setsockopt(m_sock.Fd(), IPPROTO_IP, IP_RECVTOS, &on, sizeof on);
    }
}

bool UdpPeer::SendTo(const Bytes& data, vplat::Endpoint to) const
{
    return SendTo(data.data(), data.size(), to);
}

bool UdpPeer::SendTo(const void* data, size_t length, vplat::Endpoint to) const
{
    return m_sock.SendTo(data, length, to) == static_cast<ssize_t>(length);
}

std::optional<Bytes> UdpPeer::Receive(int timeoutMs, vplat::Endpoint* from, int* tos) const
{
    // Larger than any UDP payload over IPv4, so no datagram is cut short. An empty datagram gives
    // an empty vector, not nullopt.
    Bytes buf(65536);
    if (!tos) {
        const ssize_t n = m_sock.Receive(buf.data(), buf.size(), from, timeoutMs);
        if (n < 0)
            return std::nullopt;
        buf.resize(size_t(n) < buf.size() ? size_t(n) : buf.size());
        return buf;
    }
    // With the ToS: the byte comes as ancillary data, so recvmsg directly.
    pollfd p{m_sock.Fd(), POLLIN, 0};
    if (::poll(&p, 1, timeoutMs < 0 ? -1 : timeoutMs) != 1)
        return std::nullopt;
    sockaddr_in sa{};
    iovec iov{buf.data(), buf.size()};
    // The CMSG macros read headers in place, so the buffer needs the alignment of cmsghdr.
    alignas(cmsghdr) unsigned char control[64];
    msghdr mh{};
    mh.msg_name = &sa;
    mh.msg_namelen = sizeof sa;
    mh.msg_iov = &iov;
    mh.msg_iovlen = 1;
    mh.msg_control = control;
    mh.msg_controllen = sizeof control;
    // The kernel may still drop a datagram after poll reported it, for a bad checksum say;
    // MSG_DONTWAIT then gives nullopt instead of blocking past the limit.
    const ssize_t n = ::recvmsg(m_sock.Fd(), &mh, MSG_DONTWAIT);
    if (n < 0)
        return std::nullopt;
    buf.resize(size_t(n));
    if (from)
        *from = vplat::FromSockaddr(sa);
    *tos = -1;
    for (cmsghdr* c = CMSG_FIRSTHDR(&mh); c; c = CMSG_NXTHDR(&mh, c))
        if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_TOS)
            *tos = *CMSG_DATA(c);
    return buf;
}

void UdpPeer::Drain() const
{
    uint8_t b[2048];
    // Empty datagrams return 0 and count as received, so only a negative result ends the loop.
    while (m_sock.Receive(b, sizeof b, nullptr, 0) >= 0) {
    }
}

} // namespace vtest
