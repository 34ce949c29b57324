// A UDP peer for tests: bound on a loopback address (a random 127.x.y.z
// unless one is given, so parallel tests never collide), sends datagrams
// and waits for them with a time limit.
#pragma once
#include "platform/NetSocket.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace vtest {

using Bytes = std::vector<uint8_t>;

// A random loopback address 127.a.b.c with a, b, c in 1..254.
uint32_t RandomLoopback();

class UdpPeer {
public:
    // Binds ip:port (port 0 picks a free one; ip 0 picks RandomLoopback()).
    explicit UdpPeer(uint32_t ip = 0, uint16_t port = 0);

    bool Ok() const { return m_sock.IsOpen(); }
    vplat::Endpoint Local() const { return m_local; }
    uint32_t Ip() const { return m_local.ip; }
    uint16_t Port() const { return m_local.port; }
    vplat::UdpSocket& Socket() { return m_sock; }

    bool SendTo(const Bytes& data, vplat::Endpoint to) const;
    bool SendTo(const void* data, size_t length, vplat::Endpoint to) const;
    // One datagram within timeoutMs, or nullopt. tos, when given, gets the
    // datagram's ToS byte (-1 when the kernel did not say).
    std::optional<Bytes> Receive(int timeoutMs, vplat::Endpoint* from = nullptr, int* tos = nullptr) const;
    // Drops whatever is waiting.
    void Drain() const;

private:
    vplat::UdpSocket m_sock;
    vplat::Endpoint m_local;
};

} // namespace vtest
