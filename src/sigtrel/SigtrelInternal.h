// Inner pieces of the protocol library shared by its units: the state a
// Library instance holds, grouped by the lock that guards it (the lock
// order is written at the top of Sigtrel.h).
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/NetSocket.h"
#include "sigtrel/Sigtrel.h"

namespace sigtrel {

namespace detail {
// Rate-limited trace for drops: the first few lines, then every 1000th.
void TraceDrop(const std::string& line);
// "a.b.c.d:port" of an endpoint, for trace lines.
std::string EndpointText(vplat::Endpoint e);
} // namespace detail

struct Queue {
    int id = 0;
    bool receive = false;
    bool polling = false;
    bool closed = false;
    bool wakeupsHeld = false; // a consumer takes messages itself meanwhile
    std::deque<std::vector<uint8_t>> items;
    std::condition_variable cv; // waits with the queues' lock
};

struct StunRun {
    int state = PT_PKT_CMN_STUN_TEST_STATE_IDLE;
    vplat::Endpoint server;
    uint8_t tid[12] = {};
    int sent = 0;
    int timeoutMs = 0;
    int64_t dueUs = 0; // on the library's clock
    uint32_t mappedIp = 0;
    uint16_t mappedPort = 0;
    int peerNat = 0;
};

struct AtomicCounters {
    std::atomic<uint64_t> accepted{0};
    std::atomic<uint64_t> droppedSender{0};
    std::atomic<uint64_t> droppedOwn{0};
    std::atomic<uint64_t> droppedSize{0};
    std::atomic<uint64_t> droppedQueue{0};
    std::atomic<uint64_t> sent{0};
    std::atomic<uint64_t> sendFailed{0};

    static void Add(std::atomic<uint64_t>& c) { c.fetch_add(1, std::memory_order_relaxed); }
};

struct Library::Impl {
    explicit Impl(vplat::Clock* c) : clock(c) { }
    vplat::Clock& Clock() const;

    vplat::Clock* clock; // nullptr: vplat::DefaultClock()

    // 1. lifecycle. Written only under the exclusive lock while the worker
    // is not running, so the worker reads these without a lock.
    mutable std::shared_mutex life;
    bool running = false;
    Config active;
    vplat::UdpSocket sock;
    int wakeFd = -1;
    std::thread worker;
    std::atomic<bool> stopWorker{false}; // set only by a stop
    vplat::Endpoint bound;               // the socket's address (ip 0: any) and port
    std::vector<uint32_t> ownAddresses;  // local addresses, when bound to any
    std::string adapterName;
    uint32_t localIp = 0;
    uint8_t localMac[6] = {};
    StartFailure startFailure;

    std::atomic<uint32_t> pbxAddr{0};
    // The PBX's address before the last addressed send went elsewhere
    // (the configured interface module after an address change), still
    // accepted; 0 none.
    std::atomic<uint32_t> pbxAddrBefore{0};
    std::atomic<bool> learnPending{false};

    // 2. settings
    mutable std::mutex cfgLock;
    Config config;
    std::string forcedAdapter;

    // 3. STUN run
    mutable std::mutex stunLock;
    StunRun stun;

    // 4. queues
    mutable std::mutex qLock;
    std::map<int, std::shared_ptr<Queue>> queues;
    int nextQueue = 1;
    uint32_t seq = 0;
    int blockingOpen = 0;       // open blocking receive queues: their waiters read the socket
    bool readerBusy = false;    // a thread is reading the socket (the reader role)
    bool readerAllowed = false; // running, and not stopping
    std::condition_variable readerDone;
    std::atomic<bool> workerReadsSocket{true}; // no blocking queue is open
    int readerWakeFd = -1;                     // wakes the reading receiver out of poll()
    std::vector<vplat::UdpSocket::Datagram> readerBatch = std::vector<vplat::UdpSocket::Datagram>(16);

    // 5. UDP sender sockets, by local address and port
    std::mutex udpLock;
    std::map<uint64_t, vplat::UdpSocket> udpSockets;

    AtomicCounters counters;
    std::atomic<uint32_t> sysAddr{0};
    std::atomic<uint32_t> sysMask{0};
    std::atomic<bool> directSend{false};
    std::atomic<uint8_t> tos{0};

    // The worker (SigtrelCore.cpp).
    void WorkerLoop();
    void HandleDatagram(const uint8_t* data, int kept, int realLength, vplat::Endpoint from);
    void Deliver(const uint8_t* data, int n, vplat::Endpoint from);
    bool IsOwn(vplat::Endpoint from) const;
    void Wake() const;
    void WakeReader() const;
    std::shared_ptr<Queue> FindQueue(int id) const;
    // Reads what the socket holds, in one call (the reader role held).
    void ReadBatch(std::vector<vplat::UdpSocket::Datagram>& batch);
    // A receiver's wait on a blocking queue: reads the socket while it may
    // take the reader role, else waits for a delivery, a close or the role.
    // ready is tested with the queues' lock held.
    bool WaitReady(Queue& q, std::unique_lock<std::mutex>& g, bool (*ready)(const Queue&));
    // Gives the reader role back (queues' lock held).
    void ReleaseReaderLocked();

    // STUN (SigtrelStun.cpp). Each *Locked runs with the STUN lock held and
    // the socket open.
    void StunSendLocked();
    void StunFailLocked();
    // Retransmits or gives up when due; the worker's poll timeout in ms
    // (-1: nothing pending).
    int StunTimers();
    // True when the datagram belonged to STUN (taken or not).
    bool StunTake(const uint8_t* data, size_t n);
};

} // namespace sigtrel
