// A plain UDP peer for the protocol library's tests, and the library's start
// on the loopback adapter with an ephemeral signalling port.
#pragma once
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <random>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "sigtrel/Sigtrel.h"

namespace sigtest {

inline uint32_t RandomLoopback()
{
    static std::mt19937 rng(std::random_device{}() ^ static_cast<unsigned>(getpid()));
    std::uniform_int_distribution<int> d(1, 254);
    return (127u << 24) | (uint32_t(d(rng)) << 16) | (uint32_t(d(rng)) << 8) | uint32_t(d(rng));
}

inline std::string AddressText(uint32_t a)
{
    return std::to_string(a >> 24) + "." + std::to_string((a >> 16) & 255) + "."
        + std::to_string((a >> 8) & 255) + "." + std::to_string(a & 255);
}

inline sockaddr_in Addr(uint32_t host, uint16_t port)
{
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(host);
    sa.sin_port = htons(port);
    return sa;
}

struct Peer {
    int fd = -1;
    uint32_t address = 0;
    uint16_t port = 0;
    // Binds address:port; address 0 picks a random loopback address.
    explicit Peer(uint32_t addr = 0, uint16_t p = 5588)
    {
        for (int i = 0; i < 20 && fd < 0; ++i) {
            const uint32_t a = addr ? addr : RandomLoopback();
            const int s = socket(AF_INET, SOCK_DGRAM, 0);
            sockaddr_in sa = Addr(a, p);
            if (bind(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0) {
                socklen_t l = sizeof sa;
                getsockname(s, reinterpret_cast<sockaddr*>(&sa), &l);
                fd = s;
                address = a;
                port = ntohs(sa.sin_port);
            } else
                close(s);
            if (addr)
                break;
        }
    }
    ~Peer()
    {
        if (fd >= 0)
            close(fd);
    }
    bool SendTo(const std::vector<uint8_t>& d, uint32_t host, uint16_t p) const
    {
        sockaddr_in to = Addr(host, p);
        return sendto(fd, d.data(), d.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to)
            == static_cast<ssize_t>(d.size());
    }
    // Receives one datagram within ms; empty when none.
    std::vector<uint8_t> Receive(int ms, sockaddr_in* from = nullptr) const
    {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, ms) <= 0)
            return {};
        std::vector<uint8_t> buf(65536);
        sockaddr_in f{};
        socklen_t fl = sizeof f;
        const ssize_t n = recvfrom(fd, buf.data(), buf.size(), 0, reinterpret_cast<sockaddr*>(&f), &fl);
        if (n < 0)
            return {};
        buf.resize(n);
        if (from)
            *from = f;
        return buf;
    }
};

// Starts the library on the loopback adapter, ephemeral signalling port.
inline bool StartOnLoopback(sigtrel::Config cfg = {})
{
    cfg.sigPort = 0;
    sigtrel::Configure(cfg);
    dllForceNetAdapterName("lo");
    return dllKTSProtInitializeEx(3) == 0;
}

// A message of the protocol: header with a true length, then the area.
inline std::vector<uint8_t> Msg(uint8_t type, std::vector<uint8_t> area, uint32_t station = 0x01020304)
{
    // Built by push_back: an initializer list followed by insert trips
    // GCC 12's false array-bounds warning.
    std::vector<uint8_t> m;
    m.reserve(9 + area.size());
    for (int shift = 24; shift >= 0; shift -= 8)
        m.push_back(uint8_t(station >> shift));
    for (uint8_t b : {uint8_t(0), uint8_t(2), type, uint8_t(area.size() >> 8), uint8_t(area.size())})
        m.push_back(b);
    m.insert(m.end(), area.begin(), area.end());
    return m;
}

inline std::vector<uint8_t> AddressBlock(uint32_t host, uint16_t port)
{
    return {0x02, 0x04, uint8_t(host), uint8_t(host >> 8), uint8_t(host >> 16), uint8_t(host >> 24),
            0x07, 0x02, uint8_t(port), uint8_t(port >> 8)};
}

} // namespace sigtest
