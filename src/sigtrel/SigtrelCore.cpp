// A library's run: the signalling socket and its worker, the receive
// filter, the queues, the senders and the voice-routing switches.
#include "platform/ByteOrder.h"
#include "platform/Clock.h"
#include "platform/Trace.h"
#include "sigtrel/SigtrelInternal.h"

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace sigtrel {

namespace detail {

namespace {
// Shared by every drop reason and every Library in the process, so a flood of one kind also thins
// out the lines of the others.
std::atomic<uint64_t> gDropLines{0};
}

void TraceDrop(const std::string& line)
{
    // fetch_add returns the count before this line, so numbers 0 to 19 are traced, then 1000, 2000
    // and so on. A stream of bad datagrams cannot flood the trace, while the counters still show
    // the full number.
    const uint64_t n = gDropLines.fetch_add(1, std::memory_order_relaxed);
    if (n < 20 || n % 1000 == 0)
        vplat::Trace(line);
}

std::string EndpointText(vplat::Endpoint e)
{
    return vplat::DottedText(e.ip) + ":" + std::to_string(e.port);
}

} // namespace detail

namespace {

constexpr int kMaxSendLength = 1025;
// 1 MiB, asked for so that bursts wait in the system while the reading thread is busy; the system
// may grant less.
constexpr int kReceiveSocketBuffer = 1 << 20;
constexpr uint32_t kLoopbackNet = 0x7F000000u;

bool IsLoopback(uint32_t ip)
{
    return (ip & 0xFF000000u) == kLoopbackNet;
}

// The adapter the library works on: the forced one when it exists, else
// the first connected adapter with an address that is not a loopback, else
// the first loopback.
bool ChooseAdapter(const std::string& forced, const std::vector<Adapter>& list, Adapter* out)
{
    // "Windows Default Adapter" counts as no choice. A forced adapter is taken by name alone, even
    // if it is not connected or has address 0; Start then binds to any address.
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
    // Lets a machine without a network still start. The connected flag is not asked for here.
    for (const auto& a : list)
        if (a.loopback && a.ip != 0) {
            *out = a;
            return true;
        }
    return false;
}

} // namespace

vplat::Clock& Library::Impl::Clock() const
{
    return clock ? *clock : vplat::DefaultClock();
}

void Library::Impl::Wake() const
{
    // Adds to the event's counter, which makes the worker's poll return. Several wake-ups before
    // the worker looks merge into one, so the worker must recheck its state rather than count
    // them. The descriptor is -1 while the library is stopped.
    if (wakeFd >= 0) {
        const uint64_t one = 1;
        (void)!write(wakeFd, &one, sizeof one);
    }
}

void Library::Impl::WakeReader() const
{
    // The same for the receiver that polls the socket. Callers hold qLock, under which Start and
    // Stop change this descriptor.
    if (readerWakeFd >= 0) {
        const uint64_t one = 1;
        (void)!write(readerWakeFd, &one, sizeof one);
    }
}

std::shared_ptr<Queue> Library::Impl::FindQueue(int id) const
{
    // The shared pointer keeps the queue alive after CloseQueue or Stop has removed it from the
    // map. A caller must therefore look at closed again once it holds qLock.
    std::lock_guard<std::mutex> g(qLock);
    auto it = queues.find(id);
    return it == queues.end() ? nullptr : it->second;
}

// ---- receive path (the worker, or the receiver reading the socket) ----

bool Library::Impl::IsOwn(vplat::Endpoint from) const
{
    if (from.port != bound.port)
        return false;
    // Bound to one address, our datagrams carry exactly that address; another station on this
    // machine with the same port but its own address is not ourselves.
    if (bound.ip != 0)
        return from.ip == bound.ip;
    // Bound to any address: no other socket can hold our port on any local
    // address, so a local sender at our port is ourselves.
    if (IsLoopback(from.ip))
        return true;
    for (uint32_t a : ownAddresses)
        if (a == from.ip)
            return true;
    return false;
}

void Library::Impl::Deliver(const uint8_t* data, int n, vplat::Endpoint from)
{
    // The item is a queue header followed by the message as received. Header bytes 0 to 3 are the
    // mark, 4 to 7 the sender's address, 8 and 9 its port, 10 and 11 the message length, 12 to 15
    // the sequence number, with the numbers big-endian.
    std::vector<uint8_t> item(kQueueHeaderSize + n);
    uint8_t* h = item.data();
    memcpy(h, "SQH1", 4);
    vplat::PutBE32(h + 4, from.ip);
    vplat::PutBE16(h + 8, from.port);
    vplat::PutBE16(h + 10, static_cast<uint16_t>(n));
    memcpy(h + kQueueHeaderSize, data, n);

    bool delivered = false;
    bool full = false;
    // Woken after the lock is let go, so a receiver does not wake into a
    // lock still held.
    std::vector<std::shared_ptr<Queue>> wake;
    {
        std::lock_guard<std::mutex> g(qLock);
        // Counted under the lock so that queue order and number order agree. It moves on even when
        // no queue takes the message, so a gap tells a receiver that something was lost. The first
        // message after a start has number 1.
        vplat::PutBE32(h + 12, ++seq);
        for (auto& [id, q] : queues) {
            if (!q->receive || q->closed)
                continue;
            // A full queue loses the new message and keeps the older ones. The other queues still
            // get their copy.
            if (q->items.size() >= active.queueLimit) {
                full = true;
                continue;
            }
            // Only the step from empty to non-empty needs a wake-up: waiters check for items
            // before they sleep. While wake-ups are held, ReleaseWakeups does the waking instead.
            if (q->items.empty() && !q->wakeupsHeld)
                wake.push_back(q);
            q->items.push_back(item);
            delivered = true;
        }
    }
    for (auto& q : wake)
        q->cv.notify_all();
    // Counted once per message, however many queues took it. A message that one queue took and
    // another was too full for counts as accepted.
    if (delivered) {
        AtomicCounters::Add(counters.accepted);
    } else {
        AtomicCounters::Add(counters.droppedQueue);
        detail::TraceDrop(full ? "sigtrel: receive queue full, message dropped"
                               : "sigtrel: no receive queue open, message dropped");
    }
}

void Library::Impl::HandleDatagram(const uint8_t* data, int n, int realLength, vplat::Endpoint from)
{
    if (IsOwn(from)) {
        // The system delivers our own multicast registration back to us
        // (another socket of the machine is in the group): never the PBX.
        AtomicCounters::Add(counters.droppedOwn);
        detail::TraceDrop("sigtrel: dropped our own datagram from " + detail::EndpointText(from));
        return;
    }
    // Asked before the sender check, because a STUN server's answer does not come from the PBX
    // address and would be dropped there.
    if (StunTake(data, static_cast<size_t>(n)))
        return;
    const uint32_t pbx = pbxAddr.load();
    const uint32_t before = pbxAddrBefore.load();
    // Two senders are heard: the current PBX address and the one it replaced, where 0 in the
    // second means there is none.
    if (from.ip != pbx && (before == 0 || from.ip != before)) {
        // An unknown PBX is learned from the first datagram that comes from the multicast port
        // after a send has asked for it. Clearing the flag ends the learning, so a second answer
        // from another address is dropped. The learned datagram itself goes on through the checks
        // below.
        if ((pbx == 0 || pbx == 0xFFFFFFFFu) && learnPending.load() && from.port == active.multicastPort) {
            pbxAddr.store(from.ip);
            learnPending.store(false);
            vplat::Trace("sigtrel: PBX answered from " + detail::EndpointText(from));
        } else {
            AtomicCounters::Add(counters.droppedSender);
            detail::TraceDrop("sigtrel: dropped datagram from " + detail::EndpointText(from)
                              + " (not the PBX)");
            return;
        }
    }
    // Tests the length on the wire, not the part kept in the buffer. A datagram too long for the
    // buffer is thus dropped rather than delivered cut off.
    if (realLength < kMessageHeaderSize || realLength > kMaxMessageSize) {
        AtomicCounters::Add(counters.droppedSize);
        detail::TraceDrop("sigtrel: dropped datagram of " + std::to_string(realLength) + " bytes from "
                          + detail::EndpointText(from));
        return;
    }
    if (data[5] != 2) {
        AtomicCounters::Add(counters.droppedSize);
        detail::TraceDrop("sigtrel: dropped message of protocol version " + std::to_string(data[5]) + " from "
                          + detail::EndpointText(from));
        return;
    }
    // The field counts the bytes after the message header. With 40 such bytes received, a field of
    // 50 is dropped as truncated, while one of 30 passes and the message is delivered with its
    // surplus bytes.
    const int claimed = vplat::GetBE16(data + 7);
    if (claimed > n - kMessageHeaderSize) {
        AtomicCounters::Add(counters.droppedSize);
        detail::TraceDrop("sigtrel: dropped truncated message (length field " + std::to_string(claimed) + ", "
                          + std::to_string(n - kMessageHeaderSize) + " element bytes) from "
                          + detail::EndpointText(from));
        return;
    }
    Deliver(data, n, from);
}

// The caller must hold the reader role but not qLock, since Deliver takes that lock for each
// message.
void Library::Impl::ReadBatch(std::vector<vplat::UdpSocket::Datagram>& batch)
{
    // A burst is read in few calls.
    for (int round = 0; round < 4; ++round) {
        // A batch that is not full means the socket is drained. Four rounds are the limit, 64
        // datagrams with the worker's batch of 16, so that under steady traffic the caller still
        // gets to look at its stop and close conditions.
        const int got = sock.ReceiveBatch(batch);
        for (int i = 0; i < got; ++i) {
            const vplat::UdpSocket::Datagram& g = batch[i];
            // The length may exceed the buffer when the datagram was cut: the handler gets the
            // bytes present as n and the true length beside it.
            const int kept
                = g.length > g.data.size() ? static_cast<int>(g.data.size()) : static_cast<int>(g.length);
            HandleDatagram(g.data.data(), kept, static_cast<int>(g.length), g.from);
        }
        if (got < static_cast<int>(batch.size()))
            break;
    }
}

// Called with qLock held by the thread that had the reader role. Stop waits on readerDone before
// it closes the socket.
void Library::Impl::ReleaseReaderLocked()
{
    readerBusy = false;
    readerDone.notify_all();
    // Another receiver waiting in a blocking queue may take the role now.
    for (auto& [id, q] : queues)
        if (q->receive && !q->polling)
            q->cv.notify_all();
}

// Waits until ready(q) holds, and returns false once q is closed. The lock g is held on entry and
// on return, but let go in between. One blocked receiver at a time polls the socket and delivers
// for all queues; the others sleep on their own condition variable.
bool Library::Impl::WaitReady(Queue& q, std::unique_lock<std::mutex>& g, bool (*ready)(const Queue&))
{
    for (;;) {
        if (q.closed)
            return false;
        if (ready(q))
            return true;
        // readerAllowed is false while the library is stopped. A receiver may therefore wait here
        // before the start, and Start wakes it.
        if (readerBusy || !readerAllowed) {
            q.cv.wait(g); // a delivery, a close, or the reader role free
            continue;
        }
        readerBusy = true;
        // Copied under the lock, because Stop resets the member. The descriptor stays open while
        // readerBusy is set, as Stop waits for that flag before closing it.
        const int wakeFdNow = readerWakeFd;
        // Polling and delivering run without the lock: Deliver takes it itself and would block on
        // this thread's own hold.
        g.unlock();
        for (;;) {
            // There is no timeout, so a close, a stop or released wake-ups must go through
            // WakeReader to be noticed here.
            pollfd fds[2] = {{sock.Fd(), POLLIN, 0}, {wakeFdNow, POLLIN, 0}};
            const int r = poll(fds, 2, -1);
            if (r < 0 && errno != EINTR) {
                vplat::Trace("sigtrel: poll failed: " + std::string(strerror(errno)));
                break;
            }
            if (r > 0 && (fds[1].revents & POLLIN)) {
                // Resets the event's counter; left set, it would make every later poll return at
                // once.
                uint64_t v;
                (void)!read(wakeFdNow, &v, sizeof v);
            }
            if (r > 0 && (fds[0].revents & POLLIN))
                ReadBatch(readerBatch);
            std::lock_guard<std::mutex> check(qLock);
            // Messages for other queues do not end the loop. This receiver goes on reading for
            // them until its own queue is ready or closed, or the library stops.
            if (q.closed || ready(q) || !readerAllowed)
                break;
        }
        // The state may have changed between the check and this lock, so the outer loop tests
        // closed and ready again after giving the role back.
        g.lock();
        ReleaseReaderLocked();
    }
}

void Library::Impl::WorkerLoop()
{
    pthread_setname_np(pthread_self(), "sigtrel");
    std::vector<vplat::UdpSocket::Datagram> batch(16);
    for (;;) {
        // While a blocking queue is open its receiver reads the socket.
        const int socketFd = workerReadsSocket.load() ? sock.Fd() : -1;
        // poll skips a negative descriptor, so with socketFd at -1 the worker wakes for its event
        // and for the STUN timeout alone.
        pollfd fds[2] = {{socketFd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
        // StunTimers supplies the timeout, so timed STUN work goes on when no datagram arrives.
        const int r = poll(fds, 2, StunTimers());
        if (r < 0) {
            if (errno == EINTR)
                continue;
            vplat::Trace("sigtrel: poll failed: " + std::string(strerror(errno)));
            return;
        }
        if (fds[1].revents & POLLIN) {
            uint64_t v;
            (void)!read(wakeFd, &v, sizeof v);
            // Other wake-ups (a STUN start, a blocking queue opened or
            // closed) only make the worker look again: only the stop flag
            // ends it.
            if (stopWorker.load())
                return;
        }
        if (fds[0].revents & POLLIN) {
            std::unique_lock<std::mutex> g(qLock);
            // A blocking queue may have opened since poll was set up. The datagram then stays in
            // the socket for the receiver that reads next.
            if (readerBusy || blockingOpen > 0)
                continue;
            // Taken under the lock and held across the unlocked read, so a receiver that arrives
            // meanwhile waits in WaitReady instead of reading the same socket.
            readerBusy = true;
            g.unlock();
            ReadBatch(batch);
            g.lock();
            ReleaseReaderLocked();
        }
    }
}

// ---- the instance ----

Library::Library(vplat::Clock* clock) : d_(std::make_unique<Impl>(clock))
{ }

Library::~Library()
{
    // The worker uses Impl, and destroying a std::thread that was not joined would end the
    // process. Stop returns at once if the library is not running.
    Stop();
}

void Library::Configure(const Config& config)
{
    std::lock_guard<std::mutex> g(d_->cfgLock);
    // Start copies this into active, so a change made while the library runs waits for the next
    // start.
    d_->config = config;
}

Config Library::CurrentConfig() const
{
    std::lock_guard<std::mutex> g(d_->cfgLock);
    return d_->config;
}

void Library::ForceAdapter(const std::string& name)
{
    std::lock_guard<std::mutex> g(d_->cfgLock);
    d_->forcedAdapter = name;
}

int Library::Start(int mode)
{
    Impl& d = *d_;
    // Held for the whole start, so senders and getters see either the stopped library or the
    // complete one.
    std::unique_lock<std::shared_mutex> lk(d.life);
    if (d.running)
        return 0;
    Config cfg;
    std::string forced;
    {
        std::lock_guard<std::mutex> g(d.cfgLock);
        cfg = d.config;
        forced = d.forcedAdapter;
    }
    const std::vector<Adapter> adapters = ListAdapters();
    Adapter a;
    if (ChooseAdapter(forced, adapters, &a)) {
        // Finding no adapter is no failure: localIp stays 0 and the socket is bound to any
        // address.
        d.adapterName = a.name;
        d.localIp = a.ip;
        memcpy(d.localMac, a.mac, 6);
    } else {
        d.adapterName.clear();
        d.localIp = 0;
        memset(d.localMac, 0, 6);
        vplat::Trace("sigtrel: no network adapter with an IPv4 address");
    }
    // A local address of its own (two stations on one machine) is also the
    // one the station reports.
    const uint32_t bindIp = cfg.bindAddress ? *cfg.bindAddress : d.localIp;
    // A configured address of 0 means any address. It is no address to report, so the adapter's
    // own is kept.
    if (cfg.bindAddress && *cfg.bindAddress != 0)
        d.localIp = *cfg.bindAddress;

    vplat::UdpSocket::Options o;
    o.broadcast = true;
    o.receiveBuffer = kReceiveSocketBuffer;
    const int tos = d.tos.load();
    if (tos)
        o.tos = tos;
    bool open = d.sock.Open({bindIp, cfg.sigPort}, o);
    // Only an address taken from the adapter may be replaced. If a configured one cannot be bound,
    // the start fails.
    if (!open && errno == EADDRNOTAVAIL && !cfg.bindAddress) {
        // The adapter's address is not (or no longer) on the machine: any
        // address then, still a port no one else can share.
        vplat::Trace("sigtrel: adapter address " + vplat::DottedText(bindIp)
                     + " cannot be bound, taking any address");
        open = d.sock.Open({0, cfg.sigPort}, o);
    }
    if (!open) {
        // Names the address tried first, even when the second attempt with any address failed too;
        // the error is then that of the second.
        d.startFailure = {errno, bindIp, cfg.sigPort};
        vplat::Trace("sigtrel: signalling port " + detail::EndpointText({bindIp, cfg.sigPort})
                     + " not available: " + strerror(errno));
        return -1;
    }
    // Two events, so that the worker and the reading receiver cannot consume each other's
    // wake-ups. They do not block, so reading one already cleared returns at once.
    const int w = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    const int rw = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (w < 0 || rw < 0) {
        // Emptied because this failure is not about the port, and an older port failure must not
        // be reported for it.
        d.startFailure = {};
        d.sock.Close();
        if (w >= 0)
            close(w);
        if (rw >= 0)
            close(rw);
        return -1;
    }
    if (d.localIp != 0)
        d.sock.SetMulticastInterface(d.localIp);
    d.sock.SetMulticastLoop(false);
    // Read back from the socket, since the fallback may have bound another address than bindIp.
    // IsOwn depends on it.
    d.bound = d.sock.Local();
    d.ownAddresses.clear();
    for (const Adapter& x : adapters)
        if (x.ip != 0)
            d.ownAddresses.push_back(x.ip);
    d.active = cfg;
    d.wakeFd = w;
    d.startFailure = {};
    {
        std::lock_guard<std::mutex> g(d.stunLock);
        d.stun = StunRun{};
    }
    {
        std::lock_guard<std::mutex> g(d.qLock);
        d.seq = 0;
        d.readerWakeFd = rw;
        d.readerAllowed = true;
        // Queues may be opened before the start. If a blocking one is among them, its receiver
        // reads the socket from the beginning and the worker does not.
        d.workerReadsSocket.store(d.blockingOpen == 0);
        // Receivers that waited in a blocking queue before the start may
        // read the socket now.
        for (auto& [id, q] : d.queues)
            q->cv.notify_all();
    }
    d.running = true;
    // Cleared before the thread starts: left over from an earlier stop, the flag would end the new
    // worker at its first wake-up.
    d.stopWorker.store(false);
    d.worker = std::thread(&Impl::WorkerLoop, &d);
    vplat::Trace("sigtrel: started (mode " + std::to_string(mode) + ") on "
                 + (d.adapterName.empty() ? "no adapter" : d.adapterName) + " " + vplat::DottedText(d.localIp)
                 + ", signalling " + detail::EndpointText(d.bound));
    return 0;
}

void Library::Stop()
{
    Impl& d = *d_;
    std::thread worker;
    {
        std::unique_lock<std::shared_mutex> lk(d.life);
        if (!d.running)
            return;
        // From here SendTo refuses messages, and a second Stop returns at once without waiting for
        // this one to finish.
        d.running = false;
        // Set before the wake-up. The other way round, the worker could wake, find the flag clear
        // and go back to sleep.
        d.stopWorker.store(true);
        d.Wake();
        worker = std::move(d.worker);
    }
    // Joined without the lock: senders that wait for it meet a stopped library.
    if (worker.joinable())
        worker.join();
    {
        // Closing the queues ends every receive; a receiver reading the
        // socket leaves it before the socket closes.
        std::unique_lock<std::mutex> g(d.qLock);
        // Cleared before the receivers are woken, so none of them can take the reader role again.
        d.readerAllowed = false;
        for (auto& [id, q] : d.queues) {
            q->closed = true;
            q->items.clear();
            q->cv.notify_all();
        }
        d.WakeReader();
        // The wait lets go of qLock, which the reading receiver needs to give its role back.
        // Without this wait the socket could be closed while that receiver still polls it.
        d.readerDone.wait(g, [&] { return !d.readerBusy; });
        // Receivers still on their way out hold shared pointers, so their queue objects outlive
        // the map. The ids are void after a stop, and queues must be opened again.
        d.queues.clear();
        d.blockingOpen = 0;
        d.workerReadsSocket.store(true);
        close(d.readerWakeFd);
        d.readerWakeFd = -1;
    }
    // Taken again before closing: senders hold it shared while they use the socket, so this waits
    // for those under way.
    std::unique_lock<std::shared_mutex> lk(d.life);
    d.sock.Close();
    close(d.wakeFd);
    d.wakeFd = -1;
    d.bound = {};
    {
        std::lock_guard<std::mutex> g(d.udpLock);
        d.udpSockets.clear();
    }
    // The next run starts without a PBX and must be told one or learn it again.
    d.pbxAddr.store(0);
    d.pbxAddrBefore.store(0);
    d.learnPending.store(false);
    vplat::Trace("sigtrel: stopped");
}

bool Library::Running() const
{
    std::shared_lock<std::shared_mutex> lk(d_->life);
    return d_->running;
}

StartFailure Library::LastStartFailure() const
{
    std::shared_lock<std::shared_mutex> lk(d_->life);
    return d_->startFailure;
}

void Library::LocalMac(uint8_t mac[6]) const
{
    std::shared_lock<std::shared_mutex> lk(d_->life);
    memcpy(mac, d_->localMac, 6);
}

uint32_t Library::LocalIp() const
{
    std::shared_lock<std::shared_mutex> lk(d_->life);
    return d_->localIp;
}

void Library::SetLocalMac(const uint8_t mac[6])
{
    std::unique_lock<std::shared_mutex> lk(d_->life);
    // Holds until the next successful or failed start, which writes the adapter's address or zeros
    // again.
    memcpy(d_->localMac, mac, 6);
}

uint16_t Library::SigPort() const
{
    std::shared_lock<std::shared_mutex> lk(d_->life);
    return d_->running ? d_->bound.port : 0;
}

uint32_t Library::BoundAddress() const
{
    std::shared_lock<std::shared_mutex> lk(d_->life);
    return d_->running ? d_->bound.ip : 0;
}

std::string Library::AdapterName() const
{
    std::shared_lock<std::shared_mutex> lk(d_->life);
    return d_->adapterName;
}

int Library::CurrentAdapterIndex() const
{
    std::string name;
    {
        std::shared_lock<std::shared_mutex> lk(d_->life);
        if (!d_->running)
            return -1;
        // Copied so that the adapter list is fetched without the lock. The index refers to the
        // list as it is now, not as it was at the start.
        name = d_->adapterName;
    }
    if (name.empty())
        return -1;
    const auto list = ListAdapters();
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].name == name)
            return static_cast<int>(i);
    return -1;
}

void Library::SetPbxAddress(uint32_t a)
{
    d_->pbxAddr.store(a);
    // An address set here is the only one heard; a previous PBX is not kept, unlike after a send
    // to a new address.
    d_->pbxAddrBefore.store(0);
}

uint32_t Library::PbxAddress() const
{
    return d_->pbxAddr.load();
}

Counters Library::GetCounters() const
{
    const AtomicCounters& c = d_->counters;
    // The counters are read one after another while traffic may go on, so their sum can be off by
    // messages in flight.
    Counters out;
    out.accepted = c.accepted.load();
    out.droppedSender = c.droppedSender.load();
    out.droppedOwn = c.droppedOwn.load();
    out.droppedSize = c.droppedSize.load();
    out.droppedQueue = c.droppedQueue.load();
    out.sent = c.sent.load();
    out.sendFailed = c.sendFailed.load();
    return out;
}

// ---- queues ----

int Library::OpenQueue(int kind, int mode)
{
    auto q = std::make_shared<Queue>();
    // Three pairs are accepted: 0/0 is a blocking receive queue, 0/1 a polling one and 4/2 a send
    // queue.
    if (kind == 0 && (mode == 0 || mode == 1)) {
        q->receive = true;
        q->polling = mode == 1;
    } else if (kind == 4 && mode == 2) {
        q->receive = false;
    } else {
        vplat::Trace("sigtrel: unknown queue kind " + std::to_string(kind) + "/" + std::to_string(mode));
        return 0;
    }
    std::lock_guard<std::mutex> g(d_->qLock);
    q->id = d_->nextQueue++;
    d_->queues[q->id] = q;
    // The increment is reached for blocking receive queues alone. The first one takes the socket
    // away from the worker, and the wake-up gets the worker out of a poll that still includes it.
    if (q->receive && !q->polling && ++d_->blockingOpen == 1) {
        d_->workerReadsSocket.store(false);
        d_->Wake();
    }
    return q->id;
}

int Library::CloseQueue(int queue)
{
    std::shared_ptr<Queue> q;
    {
        std::lock_guard<std::mutex> g(d_->qLock);
        auto it = d_->queues.find(queue);
        if (it == d_->queues.end())
            return -1;
        q = it->second;
        q->closed = true;
        // Messages not yet received are lost with the queue.
        q->items.clear();
        d_->queues.erase(it);
        if (q->receive && !q->polling) {
            d_->WakeReader(); // its receiver may be the one reading the socket
            // When the last blocking queue goes, the worker must read the socket again, or nothing
            // would reach the polling queues.
            if (--d_->blockingOpen == 0) {
                d_->workerReadsSocket.store(true);
                d_->Wake();
            }
        }
    }
    q->cv.notify_all();
    return 0;
}

namespace {

// Takes the oldest message of q into buffer (the queues' lock held).
int TakeLocked(Queue& q, std::unique_lock<std::mutex>& g, uint8_t* buffer, int size)
{
    // Returns -1 for a closed queue, 0 for an empty one, else the bytes copied, queue header
    // included. The lock is let go once a message has been taken out, and kept otherwise.
    if (q.closed)
        return -1;
    if (q.items.empty())
        return 0;
    std::vector<uint8_t> item = std::move(q.items.front());
    q.items.pop_front();
    g.unlock();
    // The message has already left the queue, so it is lost and a retry with a larger buffer gets
    // the next one. The buffer must have room for the queue header as well as the message.
    if (static_cast<int>(item.size()) > size) {
        detail::TraceDrop("sigtrel: receive buffer of " + std::to_string(size)
                          + " bytes too small, message dropped");
        return -1;
    }
    memcpy(buffer, item.data(), item.size());
    return static_cast<int>(item.size());
}

} // namespace

namespace {
bool HasItems(const Queue& q)
{
    return !q.items.empty();
}
// WaitMessage waits with this test, Receive with the plain one above: held wake-ups silence the
// first and do not stop the second.
bool HasItemsToWakeFor(const Queue& q)
{
    return !q.items.empty() && !q.wakeupsHeld;
}
} // namespace

int Library::Receive(int queue, uint8_t* buffer, int size)
{
    auto q = d_->FindQueue(queue);
    if (!q || !q->receive || !buffer)
        return -1;
    std::unique_lock<std::mutex> g(d_->qLock);
    // A polling queue skips the wait, so Receive returns 0 when it is empty. The queue may have
    // closed since it was found; WaitReady and TakeLocked both check that under the lock.
    if (!q->polling && !d_->WaitReady(*q, g, &HasItems))
        return -1;
    return TakeLocked(*q, g, buffer, size);
}

int Library::TryReceive(int queue, uint8_t* buffer, int size, bool holdWakeups)
{
    auto q = d_->FindQueue(queue);
    if (!q || !q->receive || !buffer)
        return -1;
    std::unique_lock<std::mutex> g(d_->qLock);
    // Set only when there is a message to take; after a call that found nothing, the next arrival
    // must still wake the waiter. With three messages queued, this call takes one and WaitMessage
    // sleeps on despite the two left, until ReleaseWakeups.
    if (holdWakeups && !q->closed && !q->items.empty())
        q->wakeupsHeld = true;
    return TakeLocked(*q, g, buffer, size);
}

void Library::ReleaseWakeups(int queue)
{
    auto q = d_->FindQueue(queue);
    if (!q)
        return;
    std::lock_guard<std::mutex> g(d_->qLock);
    // Messages that came during the hold woke nobody, so the waiter must be woken for them now.
    // Without it, later arrivals would find the queue non-empty and not wake it either.
    const bool wake = q->wakeupsHeld && !q->items.empty();
    q->wakeupsHeld = false;
    if (wake) {
        q->cv.notify_all();
        // The waiter may be in poll as the reader rather than on the condition variable, so both
        // are signalled.
        d_->WakeReader();
    }
}

int Library::WaitMessage(int queue)
{
    auto q = d_->FindQueue(queue);
    if (!q || !q->receive)
        return -1;
    std::unique_lock<std::mutex> g(d_->qLock);
    // On a polling queue the waiter never reads the socket itself; it relies on the worker or a
    // blocking queue's receiver to deliver.
    if (q->polling)
        q->cv.wait(g, [&] { return q->closed || HasItemsToWakeFor(*q); });
    else if (!d_->WaitReady(*q, g, &HasItemsToWakeFor))
        return -1;
    return q->closed ? -1 : 1;
}

// ---- sending ----

namespace {

// Shared by both signalling senders, before any PBX address is changed, so a refused message
// leaves the known PBX alone.
bool ValidSend(Library::Impl& d, int queue, const uint8_t* message, int length)
{
    auto q = d.FindQueue(queue);
    if (!q || q->receive || q->closed) {
        AtomicCounters::Add(d.counters.sendFailed);
        detail::TraceDrop("sigtrel: send on queue " + std::to_string(queue)
                          + " that is not an open send queue");
        return false;
    }
    if (!message || length < kMessageHeaderSize || length > kMaxSendLength) {
        AtomicCounters::Add(d.counters.sendFailed);
        detail::TraceDrop("sigtrel: message of " + std::to_string(length) + " bytes refused");
        return false;
    }
    return true;
}

int SendTo(Library::Impl& d, const uint8_t* message, int length, vplat::Endpoint to)
{
    // Shared, so several threads may send at once, while Stop cannot close the socket under them.
    std::shared_lock<std::shared_mutex> lk(d.life);
    if (!d.running) {
        AtomicCounters::Add(d.counters.sendFailed);
        vplat::Trace("sigtrel: send while the library is stopped, message lost");
        return -1;
    }
    if (d.sock.SendTo(message, static_cast<size_t>(length), to) < 0) {
        AtomicCounters::Add(d.counters.sendFailed);
        detail::TraceDrop("sigtrel: send to " + detail::EndpointText(to) + " failed: " + strerror(errno));
        return -1;
    }
    AtomicCounters::Add(d.counters.sent);
    return 0;
}

} // namespace

int Library::SendAddressed(int queue, const uint8_t* block, int blockLength, const uint8_t* message,
                           int length)
{
    if (!ValidSend(*d_, queue, message, length))
        return -1;
    uint32_t addr = 0;
    uint16_t port = 0;
    if (!ParseAddressBlock(block, blockLength, &addr, &port)) {
        AtomicCounters::Add(d_->counters.sendFailed);
        vplat::Trace("sigtrel: malformed address block, message lost");
        return -1;
    }
    // The message is still sent to this address below; just the PBX address is left as it is.
    if (addr == 0xFFFFFFFFu || addr == 0) {
        // A destination that did not parse: the PBX learned so far stays
        // the PBX; only a library that knows none learns from the answer.
        if (d_->pbxAddr.load() == 0)
            d_->learnPending.store(true);
    } else {
        // A send elsewhere (the address-change notice to the address an
        // acknowledgement named) keeps the PBX it leaves heard as well.
        const uint32_t last = d_->pbxAddr.exchange(addr);
        if (last != 0 && last != addr)
            d_->pbxAddrBefore.store(last);
    }
    return SendTo(*d_, message, length, {addr, port});
}

int Library::SendMulticast(int queue, const uint8_t* message, int length)
{
    if (!ValidSend(*d_, queue, message, length))
        return -1;
    vplat::Endpoint group;
    {
        // Guards active, which Start replaces. It is let go before SendTo, which takes the same
        // lock and must not do so twice in one thread.
        std::shared_lock<std::shared_mutex> lk(d_->life);
        const auto ip = vplat::ParseDotted(d_->active.multicastGroup);
        if (!ip) {
            vplat::Trace("sigtrel: multicast group " + d_->active.multicastGroup + " is not an address");
            return -1;
        }
        group = {*ip, d_->active.multicastPort};
    }
    // Set before the send, because the answer may be handled on another thread before SendTo
    // returns.
    if (d_->pbxAddr.load() == 0)
        d_->learnPending.store(true);
    return SendTo(*d_, message, length, group);
}

// ---- voice routing ----

void Library::RegisterSystemAddr(uint32_t addr, uint32_t mask)
{
    // The pair is kept for the getters; SendUdp and the signalling senders do not consult it. Stop
    // leaves it in place, so it outlasts a restart.
    d_->sysAddr.store(addr);
    d_->sysMask.store(mask);
}

void Library::EnableDirectSendToZaro(bool on)
{
    d_->directSend.store(on);
}

int Library::SetToS(uint8_t tos)
{
    // Stored first, so that sockets opened later by Start or SendUdp pick it up; the ones already
    // open are changed below.
    d_->tos.store(tos);
    std::shared_lock<std::shared_mutex> lk(d_->life);
    if (d_->running)
        d_->sock.SetTos(tos);
    std::lock_guard<std::mutex> g(d_->udpLock);
    for (auto& [k, s] : d_->udpSockets)
        s.SetTos(tos);
    return 0;
}

uint32_t Library::RegisteredSystemAddr() const
{
    return d_->sysAddr.load();
}

uint32_t Library::RegisteredSystemMask() const
{
    return d_->sysMask.load();
}

bool Library::DirectSendToZaro() const
{
    return d_->directSend.load();
}

uint8_t Library::ToS() const
{
    return d_->tos.load();
}

int Library::SendUdp(uint32_t localAddr, uint16_t localPort, uint32_t remoteAddr, uint16_t remotePort,
                     const uint8_t* data, int length, int tos)
{
    // 65507 is the largest UDP payload over IPv4: 65535 less 20 bytes of IP header and 8 of UDP
    // header.
    if (!data || length <= 0 || length > 65507 || remotePort == 0)
        return -1;
    const uint64_t key = (static_cast<uint64_t>(localAddr) << 16) | localPort;
    std::lock_guard<std::mutex> g(d_->udpLock);
    auto it = d_->udpSockets.find(key);
    if (it == d_->udpSockets.end()) {
        vplat::UdpSocket s;
        vplat::UdpSocket::Options o;
        const int libraryTos = d_->tos.load();
        if (libraryTos)
            o.tos = libraryTos;
        if (!s.Open({localAddr, localPort}, o)) {
            // The port is held (by the voice channel itself): send from a
            // port of the system's choice rather than not at all.
            detail::TraceDrop("sigtrel: UDP sender cannot bind "
                              + detail::EndpointText({localAddr, localPort}) + ": " + strerror(errno));
            if (!s.Open({0, 0}, o))
                return -1;
        }
        // Kept under the endpoint asked for, even if the system chose another port. Later sends
        // reuse this socket and do not try the wanted port again until Stop clears the map.
        it = d_->udpSockets.emplace(key, std::move(s)).first;
    }
    const ssize_t n
        = it->second.SendTo(data, static_cast<size_t>(length), {remoteAddr, remotePort}, tos ? tos : -1);
    return n == length ? 0 : -1;
}

bool ParseAddressBlock(const uint8_t* b, int length, uint32_t* addr, uint16_t* port)
{
    if (!b || length < 10 || b[0] != 0x02 || b[1] != 0x04 || b[6] != 0x07 || b[7] != 0x02)
        return false;
    *addr = vplat::GetLE32(b + 2);
    *port = vplat::GetLE16(b + 8);
    return true;
}

} // namespace sigtrel
