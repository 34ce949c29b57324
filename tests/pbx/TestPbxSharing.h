// The test PBX's window sharing: the connect data it hands each station
// (type 89 through its relay, 92 direct), the disconnect (91), the go for
// relayed sending (93), and the TCP relay itself.
//
// Layouts, written from the protocol's description alone (one-byte element
// lengths): 93 the relay's port (2 bytes, big-endian), 26 the destination
// (1 or 2) and the role (2: the station that shares), 2 the other side's
// IPv4 address (4 bytes, big-endian), 31 the peer station (BCD).
//
// The relay accepts any number of TCP connections at its address and port
// and passes every byte one sends to all the others, as they come (the
// sharing frames go through untouched).
//
// Threads: the builders anywhere; the relay runs a thread of its own.
#pragma once
#include <QByteArray>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace testpbx {

struct SharingData {
    uint8_t destination = 1;
    uint8_t role = 2;     // 2: the receiving station shares
    uint32_t address = 0; // host order; 0: no element 2
    QByteArray peer;      // digits; empty: no element 31
    uint16_t port = 0;    // 0: no element 93
};
QByteArray SharingConnect(uint32_t station, const SharingData& d);       // 89
QByteArray SharingDirectConnect(uint32_t station, const SharingData& d); // 92
// withDestination false: no element 26 (every destination ends).
QByteArray SharingDisconnect(uint32_t station, const SharingData& d, bool withDestination = true); // 91
QByteArray SharingStartSending(uint32_t station);                                                  // 93

class SharingRelay {
public:
    SharingRelay() = default;
    ~SharingRelay();
    SharingRelay(const SharingRelay&) = delete;
    SharingRelay& operator=(const SharingRelay&) = delete;
    // Listens at ip (host order) on a free port; false when it cannot.
    bool Start(uint32_t ip);
    void Stop();
    uint16_t Port() const { return m_port; }
    int Connections() const { return m_connections.load(); }
    // Bytes passed on so far.
    int64_t Forwarded() const { return m_forwarded.load(); }

private:
    void Run();
    int m_listen = -1;
    int m_wake[2] = {-1, -1};
    uint16_t m_port = 0;
    std::atomic<int> m_connections{0};
    std::atomic<int64_t> m_forwarded{0};
    std::thread m_thread;
};

} // namespace testpbx
