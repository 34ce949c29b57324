// IPv4 UDP sockets for every layer that speaks on the network (the PBX
// link, the voice engine, the send relay, tests' peers), with the address
// helpers they share.
//
// Addresses are IPv4 in host byte order (uint32_t) beside a port; only this
// unit converts to and from sockaddr_in. A UdpSocket owns its descriptor:
// it closes on destruction and moves, never copies.
//
// Threading: one thread receives on a socket while others may send on it
// (the kernel serialises datagrams). Shutdown() may be called from any
// thread and wakes a receive blocked in another; Close() only from the
// owner once no other thread uses the socket.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

struct sockaddr_in;

namespace vplat {

struct Endpoint {
    uint32_t ip = 0; // host order; 0 = any
    uint16_t port = 0;
    friend bool operator==(const Endpoint&, const Endpoint&) = default;
};

constexpr uint32_t kLoopbackIp = 0x7F000001;

sockaddr_in ToSockaddr(Endpoint e);
Endpoint FromSockaddr(const sockaddr_in& sa);

// "a.b.c.d" of a host-order address.
std::string DottedText(uint32_t ip);
// Strict dotted quad (four decimal parts 0..255, nothing else); nullopt otherwise.
std::optional<uint32_t> ParseDotted(std::string_view text);

// Overwrites memory that held a secret; the compiler may not drop it.
void SecureWipe(void* p, size_t n);

class UdpSocket {
public:
    struct Options {
        bool nonBlocking = false;
        // Address reuse lets another socket bind the same port beside this
        // one (and take its datagrams): only for multicast receivers.
        bool reuseAddress = false;
        bool broadcast = false;
        int receiveBuffer = 0; // bytes; 0 keeps the system's
        int tos = -1;          // IP_TOS byte; -1 keeps the default
    };

    UdpSocket() = default;
    ~UdpSocket();
    UdpSocket(UdpSocket&& o) noexcept;
    UdpSocket& operator=(UdpSocket&& o) noexcept;
    UdpSocket(const UdpSocket&) = delete;
    UdpSocket& operator=(const UdpSocket&) = delete;

    // Creates and binds (port 0 picks a free one). On failure the socket is
    // closed and errno tells why.
    bool Open(Endpoint local, const Options& options);
    bool Open(Endpoint local) { return Open(local, Options{}); }
    bool IsOpen() const { return m_fd >= 0; }
    int Fd() const { return m_fd; }
    // The bound address and port (the chosen port after binding port 0).
    Endpoint Local() const;

    bool SetTos(int tos);
    bool SetNonBlocking(bool on);
    bool JoinMulticast(uint32_t group, uint32_t interfaceIp);
    bool SetMulticastInterface(uint32_t interfaceIp);
    bool SetMulticastLoop(bool on);
    bool SetMulticastTtl(int ttl);

    // Sends one datagram; tos >= 0 sets the ToS byte of this datagram only.
    // Returns the bytes sent or -1 (errno set).
    ssize_t SendTo(const void* data, size_t length, Endpoint to, int tos = -1) const;

    // Receives one datagram into buf. timeoutMs < 0 waits as the socket's
    // mode says, 0 never waits, > 0 waits at most that long. Returns the
    // datagram's full length (more than capacity when it was cut: only
    // capacity bytes are in buf) or -1 (errno: EAGAIN on timeout, or the
    // error; 0-byte datagrams return 0). `from` gets the sender.
    ssize_t Receive(void* buf, size_t capacity, Endpoint* from, int timeoutMs = -1) const;

    // One datagram of ReceiveBatch: its bytes (cut at the buffer's size),
    // its full length and its sender.
    struct Datagram {
        std::array<uint8_t, 2048> data;
        size_t length = 0;
        Endpoint from;
    };
    // Receives the datagrams waiting, up to batch.size(), in one call,
    // never waiting; returns how many (0 when none waits, -1 on an error).
    int ReceiveBatch(std::vector<Datagram>& batch) const;

    // Makes a receive blocked in another thread return at once; later
    // receives fail. The descriptor stays open until Close().
    void Shutdown();
    void Close();
    // Gives up ownership of the descriptor.
    int Release();

private:
    int m_fd = -1;
};

} // namespace vplat
