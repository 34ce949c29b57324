// The library's run state: the signalling socket, its receive worker, the
// queues, the senders and the voice-routing switches.
#include "sigtrel/Sigtrel.h"
#include "sigtrel/SigtrelInternal.h"

#include "platform/Trace.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <map>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <shared_mutex>
#include <sys/eventfd.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace sigtrel {
namespace detail {

namespace {
std::atomic<uint64_t> gDropLines{0};
}

void TraceDrop(const std::string& line)
{
    const uint64_t n = gDropLines.fetch_add(1, std::memory_order_relaxed);
    if (n < 20 || n % 1000 == 0)
        vplat::Trace(line);
}

std::string DottedText(uint32_t a)
{
    return std::to_string((a >> 24) & 255) + "." + std::to_string((a >> 16) & 255) + "."
        + std::to_string((a >> 8) & 255) + "." + std::to_string(a & 255);
}

bool ParseDotted(const std::string& text, uint32_t* hostOrder)
{
    in_addr a{};
    if (inet_pton(AF_INET, text.c_str(), &a) != 1)
        return false;
    *hostOrder = ntohl(a.s_addr);
    return true;
}

} // namespace detail

namespace {

using Clock = std::chrono::steady_clock;

struct Queue {
    int id = 0;
    bool receive = false;
    bool polling = false;
    bool closed = false;
    std::deque<std::vector<uint8_t>> items;
    std::atomic<size_t> count{0}; // items.size(), readable without the lock
    std::condition_variable cv;
};

struct StunRun {
    int state = PT_PKT_CMN_STUN_TEST_STATE_IDLE;
    uint32_t server = 0;
    uint16_t serverPort = 0;
    uint8_t tid[12] = {};
    int sent = 0;
    int timeoutMs = 0;
    Clock::time_point deadline{};
    uint32_t mappedIp = 0;
    uint16_t mappedPort = 0;
    int peerNat = 0;
};

struct Library {
    std::mutex cfgLock;
    Config config; // for the next start
    std::string forcedAdapter;

    std::shared_mutex life; // exclusive: start/stop; shared: senders
    bool running = false;
    Config active;
    int sock = -1;
    int wakeFd = -1;
    std::thread worker;
    // Set only by a stop: other wake-ups (a STUN start) find it clear.
    std::atomic<bool> stopWorker{false};
    uint16_t boundPort = 0;
    std::string adapterName;
    uint32_t localIp = 0;
    uint8_t localMac[6] = {};

    std::atomic<uint32_t> pbxAddr{0};
    std::atomic<bool> learnPending{false};

    std::mutex qLock;
    std::map<int, std::shared_ptr<Queue>> queues;
    int nextQueue = 1;
    uint32_t seq = 0;

    std::mutex stunLock;
    StunRun stun;

    std::mutex countLock;
    Counters counters;

    std::atomic<uint32_t> sysAddr{0};
    std::atomic<uint32_t> sysMask{0};
    std::atomic<bool> directSend{false};
    std::atomic<uint8_t> tos{0};

    std::mutex udpLock;
    std::map<uint64_t, int> udpSockets;
};

Library& L()
{
    static Library lib;
    return lib;
}

void Count(uint64_t Counters::*field)
{
    std::lock_guard<std::mutex> g(L().countLock);
    ++(L().counters.*field);
}

void Wake()
{
    if (L().wakeFd >= 0) {
        uint64_t one = 1;
        (void)!write(L().wakeFd, &one, sizeof one);
    }
}

sockaddr_in MakeAddr(uint32_t hostOrder, uint16_t port)
{
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(hostOrder);
    sa.sin_port = htons(port);
    return sa;
}

// ---- STUN inside the worker ----

void StunSendLocked(StunRun& s)
{
    const auto req = stun::BuildBindingRequest(s.tid);
    const sockaddr_in to = MakeAddr(s.server, s.serverPort);
    if (sendto(L().sock, req.data(), req.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) < 0)
        vplat::Trace("sigtrel: STUN request not sent: " + std::string(strerror(errno)));
    ++s.sent;
    s.deadline = Clock::now() + std::chrono::milliseconds(s.timeoutMs);
    s.timeoutMs *= 2;
}

// Retransmits or gives up; returns the poll timeout in ms (-1 none pending).
int StunTimers()
{
    std::lock_guard<std::mutex> g(L().stunLock);
    StunRun& s = L().stun;
    if (s.state != PT_PKT_CMN_STUN_TEST_STATE_PROCEEDING)
        return -1;
    auto now = Clock::now();
    if (now >= s.deadline) {
        if (s.sent >= L().active.stunAttempts) {
            s.state = PT_PKT_CMN_STUN_TEST_STATE_FAILED;
            s.mappedIp = 0;
            s.mappedPort = 0;
            s.peerNat = 0;
            vplat::Trace("sigtrel: STUN gave no answer after " + std::to_string(s.sent) + " requests");
            return -1;
        }
        StunSendLocked(s);
        now = Clock::now();
    }
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(s.deadline - now).count();
    return static_cast<int>(ms < 1 ? 1 : ms);
}

// True when the datagram belonged to the STUN run (taken or not).
bool StunTake(const uint8_t* data, size_t n)
{
    if (!stun::LooksLikeStun(data, n))
        return false;
    std::lock_guard<std::mutex> g(L().stunLock);
    StunRun& s = L().stun;
    if (s.state != PT_PKT_CMN_STUN_TEST_STATE_PROCEEDING)
        return true; // a late answer of an ended run
    uint32_t ip = 0;
    uint16_t port = 0;
    if (!stun::ParseBindingResponse(data, n, s.tid, &ip, &port))
        return true;
    s.mappedIp = ip;
    s.mappedPort = port;
    s.peerNat = (ip != L().localIp || port != L().boundPort) ? 1 : 0;
    s.state = PT_PKT_CMN_STUN_TEST_STATE_MAPPED;
    vplat::Trace("sigtrel: STUN mapped address " + detail::DottedText(ip) + ":" + std::to_string(port));
    return true;
}

// ---- receive path ----

void Deliver(const uint8_t* data, int n, const sockaddr_in& from)
{
    std::vector<uint8_t> item(kQueueHeaderSize + n);
    uint8_t* h = item.data();
    memcpy(h, "SQH1", 4);
    memcpy(h + 4, &from.sin_addr.s_addr, 4);
    memcpy(h + 8, &from.sin_port, 2);
    h[10] = static_cast<uint8_t>(n >> 8);
    h[11] = static_cast<uint8_t>(n);
    memcpy(item.data() + kQueueHeaderSize, data, n);

    bool delivered = false;
    bool full = false;
    {
        std::lock_guard<std::mutex> g(L().qLock);
        const uint32_t seq = ++L().seq;
        h[12] = static_cast<uint8_t>(seq >> 24);
        h[13] = static_cast<uint8_t>(seq >> 16);
        h[14] = static_cast<uint8_t>(seq >> 8);
        h[15] = static_cast<uint8_t>(seq);
        for (auto& [id, q] : L().queues) {
            if (!q->receive || q->closed)
                continue;
            if (q->items.size() >= L().active.queueLimit) {
                full = true;
                continue;
            }
            q->items.push_back(item);
            q->count.store(q->items.size());
            delivered = true;
            q->cv.notify_one();
        }
    }
    if (delivered)
        Count(&Counters::accepted);
    else {
        Count(&Counters::droppedQueue);
        detail::TraceDrop(full ? "sigtrel: receive queue full, message dropped"
                               : "sigtrel: no receive queue open, message dropped");
    }
}

void HandleDatagram(const uint8_t* data, int n, int realLength, const sockaddr_in& from)
{
    if (StunTake(data, static_cast<size_t>(n)))
        return;
    const uint32_t sender = ntohl(from.sin_addr.s_addr);
    const uint16_t sport = ntohs(from.sin_port);
    const std::string who = detail::DottedText(sender) + ":" + std::to_string(sport);
    uint32_t pbx = L().pbxAddr.load();
    if (sender != pbx) {
        if ((pbx == 0 || pbx == 0xFFFFFFFFu) && L().learnPending.load()
            && sport == L().active.multicastPort) {
            L().pbxAddr.store(sender);
            L().learnPending.store(false);
            vplat::Trace("sigtrel: PBX answered from " + who);
        } else {
            Count(&Counters::droppedSender);
            detail::TraceDrop("sigtrel: dropped datagram from " + who + " (not the PBX)");
            return;
        }
    }
    if (realLength < kMessageHeaderSize || realLength > kMaxMessageSize) {
        Count(&Counters::droppedSize);
        detail::TraceDrop("sigtrel: dropped datagram of " + std::to_string(realLength) + " bytes from "
                          + who);
        return;
    }
    if (data[5] != 2) {
        Count(&Counters::droppedSize);
        detail::TraceDrop("sigtrel: dropped message of protocol version " + std::to_string(data[5]) + " from "
                          + who);
        return;
    }
    const int claimed = (data[7] << 8) | data[8];
    if (claimed > n - kMessageHeaderSize) {
        Count(&Counters::droppedSize);
        detail::TraceDrop("sigtrel: dropped truncated message (length field " + std::to_string(claimed) + ", "
                          + std::to_string(n - kMessageHeaderSize) + " element bytes) from " + who);
        return;
    }
    Deliver(data, n, from);
}

void WorkerLoop(int sock, int wakeFd)
{
    uint8_t buf[2048];
    for (;;) {
        pollfd fds[2] = {{sock, POLLIN, 0}, {wakeFd, POLLIN, 0}};
        const int timeout = StunTimers();
        const int r = poll(fds, 2, timeout);
        if (r < 0) {
            if (errno == EINTR)
                continue;
            vplat::Trace("sigtrel: poll failed: " + std::string(strerror(errno)));
            return;
        }
        if (fds[1].revents & POLLIN) {
            uint64_t v;
            (void)!read(wakeFd, &v, sizeof v);
            // Any other call may hold the library meanwhile: only the
            // stop flag ends the worker.
            if (L().stopWorker.load())
                return;
        }
        if (fds[0].revents & POLLIN) {
            for (int i = 0; i < 64; ++i) {
                sockaddr_in from{};
                socklen_t fl = sizeof from;
                const ssize_t n = recvfrom(sock, buf, sizeof buf, MSG_DONTWAIT | MSG_TRUNC,
                                           reinterpret_cast<sockaddr*>(&from), &fl);
                if (n < 0)
                    break;
                const int kept = n > static_cast<ssize_t>(sizeof buf) ? static_cast<int>(sizeof buf)
                                                                      : static_cast<int>(n);
                HandleDatagram(buf, kept, static_cast<int>(n), from);
            }
        }
    }
}

int OpenSignallingSocket(uint16_t port, uint16_t* bound)
{
    const int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s < 0)
        return -1;
    int on = 1;
    setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    setsockopt(s, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    int rcv = 1 << 20;
    setsockopt(s, SOL_SOCKET, SO_RCVBUF, &rcv, sizeof rcv);
    const sockaddr_in sa = MakeAddr(INADDR_ANY, port);
    if (bind(s, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) < 0) {
        const int e = errno;
        close(s);
        errno = e;
        return -1;
    }
    sockaddr_in got{};
    socklen_t gl = sizeof got;
    getsockname(s, reinterpret_cast<sockaddr*>(&got), &gl);
    *bound = ntohs(got.sin_port);
    return s;
}

// The adapter the library works on: the forced one when it exists, else
// the first connected adapter with an address that is not a loopback, else
// the first loopback.
bool ChooseAdapter(const std::string& forced, detail::AdapterFacts* out)
{
    const auto list = detail::EnumerateAdapters();
    if (!forced.empty() && forced != "Windows Default Adapter") {
        for (const auto& a : list)
            if (a.name == forced) {
                *out = a;
                return true;
            }
        vplat::Trace("sigtrel: adapter " + forced + " not found, taking the default");
    }
    for (const auto& a : list)
        if (!a.loopback && a.connected && a.ip != 0) {
            *out = a;
            return true;
        }
    for (const auto& a : list)
        if (a.loopback && a.ip != 0) {
            *out = a;
            return true;
        }
    return false;
}

std::shared_ptr<Queue> FindQueue(int id)
{
    std::lock_guard<std::mutex> g(L().qLock);
    auto it = L().queues.find(id);
    return it == L().queues.end() ? nullptr : it->second;
}

int SendTo(const uint8_t* message, int length, uint32_t addr, uint16_t port)
{
    std::shared_lock<std::shared_mutex> lk(L().life);
    if (!L().running) {
        Count(&Counters::sendFailed);
        vplat::Trace("sigtrel: send while the library is stopped, message lost");
        return -1;
    }
    const sockaddr_in to = MakeAddr(addr, port);
    if (sendto(L().sock, message, length, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) < 0) {
        Count(&Counters::sendFailed);
        detail::TraceDrop("sigtrel: send to " + detail::DottedText(addr) + ":" + std::to_string(port)
                          + " failed: " + strerror(errno));
        return -1;
    }
    Count(&Counters::sent);
    return 0;
}

bool ValidSend(int queue, const uint8_t* message, int length)
{
    auto q = FindQueue(queue);
    if (!q || q->receive || q->closed) {
        Count(&Counters::sendFailed);
        detail::TraceDrop("sigtrel: send on queue " + std::to_string(queue)
                          + " that is not an open send queue");
        return false;
    }
    if (!message || length < kMessageHeaderSize || length > 1025) {
        Count(&Counters::sendFailed);
        detail::TraceDrop("sigtrel: message of " + std::to_string(length) + " bytes refused");
        return false;
    }
    return true;
}

} // namespace

void Configure(const Config& config)
{
    std::lock_guard<std::mutex> g(L().cfgLock);
    L().config = config;
}

Config CurrentConfig()
{
    std::lock_guard<std::mutex> g(L().cfgLock);
    return L().config;
}

void SetPbxAddress(uint32_t a)
{
    L().pbxAddr.store(a);
}

uint32_t PbxAddress()
{
    return L().pbxAddr.load();
}

Counters GetCounters()
{
    std::lock_guard<std::mutex> g(L().countLock);
    return L().counters;
}

bool ParseAddressBlock(const uint8_t* b, int length, uint32_t* addr, uint16_t* port)
{
    if (!b || length < 10 || b[0] != 0x02 || b[1] != 0x04 || b[6] != 0x07 || b[7] != 0x02)
        return false;
    *addr = static_cast<uint32_t>(b[2]) | (static_cast<uint32_t>(b[3]) << 8)
        | (static_cast<uint32_t>(b[4]) << 16) | (static_cast<uint32_t>(b[5]) << 24);
    *port = static_cast<uint16_t>(b[8] | (b[9] << 8));
    return true;
}

} // namespace sigtrel

using namespace sigtrel;

int dllForceNetAdapterName(const char* adapterName)
{
    std::lock_guard<std::mutex> g(L().cfgLock);
    L().forcedAdapter = adapterName ? adapterName : "";
    return 0;
}

int dllKTSProtInitializeEx(int mode)
{
    std::unique_lock<std::shared_mutex> lk(L().life);
    if (L().running)
        return 0;
    Config cfg;
    std::string forced;
    {
        std::lock_guard<std::mutex> g(L().cfgLock);
        cfg = L().config;
        forced = L().forcedAdapter;
    }
    detail::AdapterFacts a;
    if (ChooseAdapter(forced, &a)) {
        L().adapterName = a.name;
        L().localIp = a.ip;
        memcpy(L().localMac, a.mac, 6);
    } else {
        L().adapterName.clear();
        L().localIp = 0;
        memset(L().localMac, 0, 6);
        vplat::Trace("sigtrel: no network adapter with an IPv4 address");
    }
    uint16_t bound = 0;
    const int s = OpenSignallingSocket(cfg.sigPort, &bound);
    if (s < 0) {
        vplat::Trace("sigtrel: signalling port " + std::to_string(cfg.sigPort)
                     + " not available: " + strerror(errno));
        return -1;
    }
    const int w = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (w < 0) {
        close(s);
        return -1;
    }
    const int tos = L().tos.load();
    if (tos)
        setsockopt(s, IPPROTO_IP, IP_TOS, &tos, sizeof tos);
    if (L().localIp != 0) {
        in_addr ifa{};
        ifa.s_addr = htonl(L().localIp);
        setsockopt(s, IPPROTO_IP, IP_MULTICAST_IF, &ifa, sizeof ifa);
    }
    L().active = cfg;
    L().sock = s;
    L().wakeFd = w;
    L().boundPort = bound;
    {
        std::lock_guard<std::mutex> g(L().stunLock);
        L().stun = StunRun{};
    }
    {
        std::lock_guard<std::mutex> g(L().qLock);
        L().seq = 0;
    }
    L().running = true;
    L().stopWorker.store(false);
    L().worker = std::thread(WorkerLoop, s, w);
    vplat::Trace("sigtrel: started (mode " + std::to_string(mode) + ") on "
                 + (L().adapterName.empty() ? "no adapter" : L().adapterName) + " "
                 + detail::DottedText(L().localIp) + ", signalling port " + std::to_string(bound));
    return 0;
}

int dllKTSProtInitialize()
{
    return dllKTSProtInitializeEx(0);
}

void dllKTSProtTerminate()
{
    std::thread worker;
    {
        std::unique_lock<std::shared_mutex> lk(L().life);
        if (!L().running)
            return;
        L().running = false;
        L().stopWorker.store(true);
        Wake();
        worker = std::move(L().worker);
    }
    if (worker.joinable())
        worker.join();
    std::unique_lock<std::shared_mutex> lk(L().life);
    close(L().sock);
    close(L().wakeFd);
    L().sock = -1;
    L().wakeFd = -1;
    {
        std::lock_guard<std::mutex> g(L().qLock);
        for (auto& [id, q] : L().queues) {
            q->closed = true;
            q->cv.notify_all();
        }
        L().queues.clear();
    }
    {
        std::lock_guard<std::mutex> g(L().udpLock);
        for (auto& [k, fd] : L().udpSockets)
            close(fd);
        L().udpSockets.clear();
    }
    L().pbxAddr.store(0);
    L().learnPending.store(false);
    vplat::Trace("sigtrel: stopped");
}

int dllPktCmnGetLocalMACAddr(uint8_t mac[6])
{
    std::shared_lock<std::shared_mutex> lk(L().life);
    memcpy(mac, L().localMac, 6);
    return 0;
}

int dllPktCmnGetLocalIPAddr(uint32_t* a)
{
    std::shared_lock<std::shared_mutex> lk(L().life);
    *a = L().localIp;
    return 0;
}

int dllPktCmnSetLocalMACAddr(const uint8_t mac[6])
{
    std::unique_lock<std::shared_mutex> lk(L().life);
    memcpy(L().localMac, mac, 6);
    return 0;
}

uint16_t dllPktRxGetSigPort()
{
    std::shared_lock<std::shared_mutex> lk(L().life);
    return L().running ? L().boundPort : 0;
}

int dllMsgQOpen(int kind, int mode, int)
{
    auto q = std::make_shared<Queue>();
    if (kind == 0 && (mode == 0 || mode == 1)) {
        q->receive = true;
        q->polling = mode == 1;
    } else if (kind == 4 && mode == 2) {
        q->receive = false;
    } else {
        vplat::Trace("sigtrel: unknown queue kind " + std::to_string(kind) + "/" + std::to_string(mode));
        return 0;
    }
    std::lock_guard<std::mutex> g(L().qLock);
    q->id = L().nextQueue++;
    L().queues[q->id] = q;
    return q->id;
}

int dllMsgQClose(int queue)
{
    std::lock_guard<std::mutex> g(L().qLock);
    auto it = L().queues.find(queue);
    if (it == L().queues.end())
        return -1;
    it->second->closed = true;
    it->second->items.clear();
    it->second->count.store(0);
    it->second->cv.notify_all();
    L().queues.erase(it);
    return 0;
}

int dllMsgQReceive(int queue, uint8_t* buffer, int size)
{
    auto q = FindQueue(queue);
    if (!q || !q->receive || !buffer)
        return -1;
    if (!q->polling) {
        // A message is often a few microseconds away in a burst: look a
        // little before sleeping.
        const auto end = Clock::now() + std::chrono::microseconds(30);
        for (int i = 0; q->count.load() == 0; ++i) {
            if ((i & 63) == 63 && Clock::now() > end)
                break;
            std::this_thread::yield();
        }
    }
    std::unique_lock<std::mutex> g(L().qLock);
    if (!q->polling)
        q->cv.wait(g, [&] { return q->closed || !q->items.empty(); });
    if (q->closed)
        return -1;
    if (q->items.empty())
        return 0;
    std::vector<uint8_t> item = std::move(q->items.front());
    q->items.pop_front();
    q->count.store(q->items.size());
    g.unlock();
    if (static_cast<int>(item.size()) > size) {
        detail::TraceDrop("sigtrel: receive buffer of " + std::to_string(size)
                          + " bytes too small, message dropped");
        return -1;
    }
    memcpy(buffer, item.data(), item.size());
    return static_cast<int>(item.size());
}

int dllMsgQSendType3Msg(int queue, int, int, int, const uint8_t* block, int blockLength,
                        const uint8_t* message, int length)
{
    if (!ValidSend(queue, message, length))
        return -1;
    uint32_t addr = 0;
    uint16_t port = 0;
    if (!ParseAddressBlock(block, blockLength, &addr, &port)) {
        Count(&Counters::sendFailed);
        vplat::Trace("sigtrel: malformed address block, message lost");
        return -1;
    }
    if (addr == 0xFFFFFFFFu || addr == 0) {
        L().pbxAddr.store(0);
        L().learnPending.store(true);
    } else {
        L().pbxAddr.store(addr);
    }
    return SendTo(message, length, addr, port);
}

int dllMsgQSendMPPPEvtMC(int queue, int, const uint8_t* message, int length)
{
    if (!ValidSend(queue, message, length))
        return -1;
    uint32_t group = 0;
    uint16_t port = 0;
    {
        std::shared_lock<std::shared_mutex> lk(L().life);
        if (!detail::ParseDotted(L().active.multicastGroup, &group)) {
            vplat::Trace("sigtrel: multicast group " + L().active.multicastGroup + " is not an address");
            return -1;
        }
        port = L().active.multicastPort;
    }
    if (L().pbxAddr.load() == 0)
        L().learnPending.store(true);
    return SendTo(message, length, group, port);
}

bool dllPktCmnCheckSTUNEnabled()
{
    std::shared_lock<std::shared_mutex> lk(L().life);
    return L().running && L().active.stunEnabled;
}

int dllPktCmnStartSTUNProc(int, uint32_t server, uint16_t port)
{
    std::shared_lock<std::shared_mutex> lk(L().life);
    std::lock_guard<std::mutex> g(L().stunLock);
    StunRun& s = L().stun;
    if (!L().running || server == 0) {
        s.state = PT_PKT_CMN_STUN_TEST_STATE_FAILED;
        s.mappedIp = 0;
        s.mappedPort = 0;
        vplat::Trace("sigtrel: STUN not started ("
                     + std::string(L().running ? "no server address" : "library stopped") + ")");
        return -1;
    }
    s.server = server;
    s.serverPort = port;
    if (getrandom(s.tid, sizeof s.tid, 0) != static_cast<ssize_t>(sizeof s.tid)) {
        for (auto& b : s.tid)
            b = static_cast<uint8_t>(rand());
    }
    s.sent = 0;
    s.timeoutMs = L().active.stunFirstTimeoutMs > 0 ? L().active.stunFirstTimeoutMs : 200;
    s.state = PT_PKT_CMN_STUN_TEST_STATE_PROCEEDING;
    StunSendLocked(s);
    Wake();
    return 0;
}

int dllPktCmnGetSTUNProcState()
{
    std::lock_guard<std::mutex> g(L().stunLock);
    return L().stun.state;
}

uint32_t dllPktCmnGetSTUNCurMappedIPAddr()
{
    std::lock_guard<std::mutex> g(L().stunLock);
    return L().stun.mappedIp;
}

uint16_t dllPktCmnGetSTUNCurMappedPort()
{
    std::lock_guard<std::mutex> g(L().stunLock);
    return L().stun.mappedPort;
}

int dllPktCmnCheckSTUNRepPeerNATEnv()
{
    std::lock_guard<std::mutex> g(L().stunLock);
    return L().stun.peerNat;
}

int dllGetCurNetAdapterIndex()
{
    std::string name;
    {
        std::shared_lock<std::shared_mutex> lk(L().life);
        if (!L().running)
            return -1;
        name = L().adapterName;
    }
    if (name.empty())
        return -1;
    const auto list = detail::EnumerateAdapters();
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].name == name)
            return static_cast<int>(i);
    return -1;
}

int dllPktTxSetIPToSValueAll(uint8_t tos)
{
    L().tos.store(tos);
    std::shared_lock<std::shared_mutex> lk(L().life);
    int v = tos;
    if (L().running)
        setsockopt(L().sock, IPPROTO_IP, IP_TOS, &v, sizeof v);
    std::lock_guard<std::mutex> g(L().udpLock);
    for (auto& [k, fd] : L().udpSockets)
        setsockopt(fd, IPPROTO_IP, IP_TOS, &v, sizeof v);
    return 0;
}

int dllRegSystemAddr(uint32_t addr, uint32_t mask)
{
    L().sysAddr.store(addr);
    L().sysMask.store(mask);
    return 0;
}

int dllKTSProtEnableDirectSendToZARO(int on)
{
    L().directSend.store(on != 0);
    return 0;
}

uint32_t sigtrelRegisteredSystemAddr()
{
    return L().sysAddr.load();
}
uint32_t sigtrelRegisteredSystemMask()
{
    return L().sysMask.load();
}
bool sigtrelDirectSendToZaro()
{
    return L().directSend.load();
}
uint8_t sigtrelToS()
{
    return L().tos.load();
}

int dllSendUDPPacket(uint32_t localAddr, uint16_t localPort, uint32_t remoteAddr, uint16_t remotePort,
                     const uint8_t* data, int length, int tos, int)
{
    if (!data || length <= 0 || length > 65507 || remotePort == 0)
        return -1;
    const uint64_t key = (static_cast<uint64_t>(localAddr) << 16) | localPort;
    int fd = -1;
    {
        std::lock_guard<std::mutex> g(L().udpLock);
        auto it = L().udpSockets.find(key);
        if (it != L().udpSockets.end())
            fd = it->second;
        else {
            fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            if (fd < 0)
                return -1;
            int on = 1;
            setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
            setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on);
            const sockaddr_in sa = MakeAddr(localAddr, localPort);
            if (bind(fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) < 0) {
                // The port is held by a socket that does not share it: send
                // from an address of the system's choice rather than not at all.
                detail::TraceDrop("sigtrel: UDP sender cannot bind " + detail::DottedText(localAddr) + ":"
                                  + std::to_string(localPort) + ": " + strerror(errno));
                const sockaddr_in any = MakeAddr(INADDR_ANY, 0);
                bind(fd, reinterpret_cast<const sockaddr*>(&any), sizeof any);
            }
            int v = L().tos.load();
            if (v)
                setsockopt(fd, IPPROTO_IP, IP_TOS, &v, sizeof v);
            L().udpSockets[key] = fd;
        }
        if (tos) {
            int v = tos;
            setsockopt(fd, IPPROTO_IP, IP_TOS, &v, sizeof v);
        }
        const sockaddr_in to = MakeAddr(remoteAddr, remotePort);
        const ssize_t n = sendto(fd, data, length, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
        return n == length ? 0 : -1;
    }
}
