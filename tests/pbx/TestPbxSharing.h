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
// The switch answers a station's sharing start (67) while it is in a call
// by sending the connect data to both parties on its own: the sharer gets
// destination 1 with role 2 and the viewer's address, the viewer role 1
// and the sharer's address (92), or both the relay's address and port
// (89), the sharer's go (93) once both have reached the relay. The stop
// (68) ends sharing at both (91 without a destination).
//
// Threads: the builders anywhere; the relay runs a thread of its own; the
// switch answers on the test PBX's thread and waits for the relay on one
// of its own.
#pragma once
#include <QByteArray>
#include <atomic>
#include <cstdint>
#include <map>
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
    uint32_t Address() const { return m_ip; } // host order
    int Connections() const { return m_connections.load(); }
    // Bytes passed on so far.
    int64_t Forwarded() const { return m_forwarded.load(); }

private:
    void Run();
    int m_listen = -1;
    int m_wake[2] = {-1, -1};
    uint16_t m_port = 0;
    uint32_t m_ip = 0;
    std::atomic<int> m_connections{0};
    std::atomic<int64_t> m_forwarded{0};
    std::thread m_thread;
};

struct Message;
class TestPbx;
class SessionPbx;
class CallPbx;

class SharingSwitch {
public:
    SharingSwitch(TestPbx& pbx, SessionPbx& session, CallPbx& calls);
    ~SharingSwitch();
    SharingSwitch(const SharingSwitch&) = delete;
    SharingSwitch& operator=(const SharingSwitch&) = delete;
    // Through this relay (started, outliving the switch); nullptr: direct.
    void SetRelay(SharingRelay* relay);
    // The number each party is shown as the other's peer.
    void SetNumber(uint32_t station, const QByteArray& number);
    int Starts() const { return m_starts.load(); }
    int Stops() const { return m_stops.load(); }
    // The go for relayed sending went to the sharer.
    bool RelayedGoSent() const { return m_goSent.load(); }

private:
    std::vector<QByteArray> OnStart(const Message& m);
    std::vector<QByteArray> OnStop(const Message& m);
    uint32_t PeerOf(uint32_t station) const;
    void JoinWaiter();

    TestPbx& m_pbx;
    SessionPbx& m_session;
    CallPbx& m_calls;
    mutable std::mutex m_lock;
    SharingRelay* m_relay = nullptr;
    std::map<uint32_t, QByteArray> m_numbers;
    std::atomic<int> m_starts{0};
    std::atomic<int> m_stops{0};
    std::atomic<bool> m_goSent{false};
    std::atomic<bool> m_quit{false};
    std::thread m_waiter;
};

} // namespace testpbx
