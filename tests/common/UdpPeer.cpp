#include "common/UdpPeer.h"

#include <random>

namespace vtest {

uint32_t RandomLoopback()
{
    static thread_local std::mt19937 rng{std::random_device{}()};
    std::uniform_int_distribution<int> d(1, 254);
    return (127u << 24) | (uint32_t(d(rng)) << 16) | (uint32_t(d(rng)) << 8) | uint32_t(d(rng));
}

UdpPeer::UdpPeer(uint32_t ip, uint16_t port)
{
    // A random address may already be taken at that port by another test:
    // try a few before giving up.
    for (int attempt = 0; attempt < 8 && !m_sock.IsOpen(); ++attempt)
        m_sock.Open({ip ? ip : RandomLoopback(), port});
    if (m_sock.IsOpen())
        m_local = m_sock.Local();
}

bool UdpPeer::SendTo(const Bytes& data, vplat::Endpoint to) const
{
    return SendTo(data.data(), data.size(), to);
}

bool UdpPeer::SendTo(const void* data, size_t length, vplat::Endpoint to) const
{
    return m_sock.SendTo(data, length, to) == static_cast<ssize_t>(length);
}

std::optional<Bytes> UdpPeer::Receive(int timeoutMs, vplat::Endpoint* from) const
{
    Bytes buf(65536);
    const ssize_t n = m_sock.Receive(buf.data(), buf.size(), from, timeoutMs);
    if (n < 0)
        return std::nullopt;
    buf.resize(size_t(n) < buf.size() ? size_t(n) : buf.size());
    return buf;
}

void UdpPeer::Drain() const
{
    uint8_t b[2048];
    while (m_sock.Receive(b, sizeof b, nullptr, 0) >= 0) {
    }
}

} // namespace vtest
