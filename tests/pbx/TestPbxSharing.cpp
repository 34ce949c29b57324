/*
 * Builds the window-sharing messages and pairs a relay, which copies bytes between TCP
 * connections, with a switch that answers the stations' sharing requests. A start request turns
 * into connect data for both parties of the current call, naming either each other's address or
 * the relay's. On the relay path a waiting thread watches the relay's connection count and sends
 * the go once both ends have arrived. The relay's thread alone handles the list of connections;
 * other threads learn of it through an atomic count. The relay must be started before the switch
 * uses it, because its address and port go into the messages.
 */
#include "pbx/TestPbxSharing.h"

#include "pbx/TestPbx.h"
#include "pbx/TestPbxCalls.h"
#include "pbx/TestPbxMessages.h"
#include "pbx/TestPbxSession.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

namespace testpbx {

namespace {

// A field left at zero or empty adds no element, so a default SharingData gives element 26 alone,
// and nothing at all with withDestination false.
QByteArray Area(const SharingData& d, bool withDestination = true)
{
    QByteArray a;
    if (d.port)
        a += El(93, Be16(d.port));
    if (withDestination)
        a += El(26, Bytes({d.destination, d.role}));
    if (d.address)
        a += El(2, Be32(d.address));
    if (!d.peer.isEmpty())
        a += El(31, Bcd(d.peer));
    return a;
}

} // namespace

QByteArray SharingConnect(uint32_t station, const SharingData& d)
{
    return Build(station, 89, Area(d));
}

QByteArray SharingDirectConnect(uint32_t station, const SharingData& d)
{
    return Build(station, 92, Area(d));
}

QByteArray SharingDisconnect(uint32_t station, const SharingData& d, bool withDestination)
{
    return Build(station, 91, Area(d, withDestination));
}

QByteArray SharingStartSending(uint32_t station)
{
    return Build(station, 93, QByteArray());
}

SharingRelay::~SharingRelay()
{
    Stop();
}

bool SharingRelay::Start(uint32_t ip)
{
    m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listen < 0)
        return false;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(ip);
    socklen_t n = sizeof a;
    // Port 0 in the zeroed address lets the kernel choose a free port, which getsockname writes
    // back into a. The pipe comes last in the chain, so on a failure the listening socket is the
    // one descriptor to close.
    if (::bind(m_listen, reinterpret_cast<sockaddr*>(&a), n) != 0 || ::listen(m_listen, 8) != 0
        || ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &n) != 0 || ::pipe(m_wake) != 0) {
        ::close(m_listen);
        m_listen = -1;
        return false;
    }
    m_port = ntohs(a.sin_port);
    m_ip = ip;
    m_thread = std::thread(&SharingRelay::Run, this);
    return true;
}

void SharingRelay::Stop()
{
    // The poll in Run has no timeout, so a byte in the pipe is what wakes it. The join comes
    // before the closes so that the thread never polls a closed descriptor.
    if (m_thread.joinable()) {
        const char c = 0;
        (void)!::write(m_wake[1], &c, 1);
        m_thread.join();
    }
    for (int* fd : {&m_listen, &m_wake[0], &m_wake[1]}) {
        // The -1 marks a descriptor as closed, so a second Stop, such as the destructor's after an
        // explicit one, closes nothing twice.
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
}

void SharingRelay::Run()
{
    std::vector<int> conns;
    for (;;) {
        // Rebuilt each round because the connections change: slot 0 is the wake pipe, slot 1 the
        // listener, and connections start at slot 2.
        std::vector<pollfd> fds{{m_wake[0], POLLIN, 0}, {m_listen, POLLIN, 0}};
        for (int c : conns)
            fds.push_back({c, POLLIN, 0});
        if (::poll(fds.data(), fds.size(), -1) < 0)
            break;
        if (fds[0].revents)
            break;
        if (fds[1].revents & POLLIN) {
            const int c = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (c >= 0) {
                conns.push_back(c);
                ++m_connections;
            }
        }
        for (size_t i = 2; i < fds.size(); ++i) {
            if (!fds[i].revents)
                continue;
            char buf[65536];
            const ssize_t got = ::read(fds[i].fd, buf, sizeof buf);
            if (got <= 0) {
                // One side gone: the relay closes the session for all.
                for (int c : conns)
                    ::close(c);
                conns.clear();
                m_connections = 0;
                // The rest of fds still names descriptors that were just closed, so this round
                // must not go on to read them.
                break;
            }
            for (int c : conns) {
                if (c == fds[i].fd)
                    continue;
                ssize_t off = 0;
                while (off < got) {
                    // A send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a
                    // broken connection into an error return instead of a SIGPIPE that would end
                    // the process.
                    const ssize_t w = ::send(c, buf + off, size_t(got - off), MSG_NOSIGNAL);
                    if (w <= 0)
                        break;
                    off += w;
                }
            }
            // Counted once per read, not per receiver: 100 bytes passed to two others add 100.
            m_forwarded += got;
        }
    }
    for (int c : conns)
        ::close(c);
}

SharingSwitch::SharingSwitch(TestPbx& pbx, SessionPbx& session, CallPbx& calls)
    : m_pbx(pbx), m_session(session), m_calls(calls)
{
    m_pbx.OnRequest(67, [this](const Message& m) { return OnStart(m); });
    m_pbx.OnRequest(68, [this](const Message& m) { return OnStop(m); });
}

SharingSwitch::~SharingSwitch()
{
    // The installed handlers capture this, so they are replaced by ones that answer nothing before
    // the object goes away.
    for (uint8_t type : {67, 68})
        m_pbx.OnRequest(type, [](const Message&) { return std::vector<QByteArray>{}; });
    m_quit = true;
    JoinWaiter();
}

void SharingSwitch::SetRelay(SharingRelay* relay)
{
    std::lock_guard<std::mutex> g(m_lock);
    m_relay = relay;
}

void SharingSwitch::SetNumber(uint32_t station, const QByteArray& number)
{
    std::lock_guard<std::mutex> g(m_lock);
    m_numbers[station] = number;
}

uint32_t SharingSwitch::PeerOf(uint32_t station) const
{
    // A held call still counts as a call. The result is 0 without one, or when the station is not
    // a party to it.
    const CallPbx::State s = m_calls.CallState();
    if (s != CallPbx::State::Connected && s != CallPbx::State::Held)
        return 0;
    if (station == m_calls.Caller())
        return m_calls.Callee();
    if (station == m_calls.Callee())
        return m_calls.Caller();
    return 0;
}

void SharingSwitch::JoinWaiter()
{
    if (m_waiter.joinable())
        m_waiter.join();
}

std::vector<QByteArray> SharingSwitch::OnStart(const Message& m)
{
    const uint32_t sharer = m.stationId;
    const uint32_t viewer = PeerOf(sharer);
    if (viewer == 0)
        return {}; // no call: a PBX sets nothing up
    ++m_starts;
    std::lock_guard<std::mutex> g(m_lock);
    SharingData toSharer, toViewer;
    toSharer.role = 2;
    toViewer.role = 1;
    // A station without a set number yields an empty string here, and Area then leaves out element
    // 31.
    toSharer.peer = m_numbers[viewer];
    toViewer.peer = m_numbers[sharer];
    if (!m_relay) {
        toSharer.address = m_session.StationEndpoint(viewer).first;
        toViewer.address = m_session.StationEndpoint(sharer).first;
        // The viewer first: it must listen for the sharer before it connects.
        m_session.SendToStation(viewer, SharingDirectConnect(viewer, toViewer));
        m_session.SendToStation(sharer, SharingDirectConnect(sharer, toSharer));
        return {};
    }
    toSharer.address = toViewer.address = m_relay->Address();
    toSharer.port = toViewer.port = m_relay->Port();
    // Read before either message goes out, so that a station connecting at once is still counted
    // as new. From 0 the waiter needs 2, from 1 it needs 3.
    const int before = m_relay->Connections();
    m_session.SendToStation(viewer, SharingConnect(viewer, toViewer));
    m_session.SendToStation(sharer, SharingConnect(sharer, toSharer));
    // The go only once both ends are at the relay, so the first picture
    // reaches the viewer; not from the PBX's thread, which must go on.
    JoinWaiter();
    // Cleared only after the join, since an earlier waiter could otherwise set it to true again
    // for the previous start.
    m_goSent = false;
    // The thread gets its own copy of the pointer and never takes m_lock, so joining it while the
    // lock is held cannot deadlock.
    SharingRelay* relay = m_relay;
    m_waiter = std::thread([this, relay, before, sharer] {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!m_quit && relay->Connections() < before + 2 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // On shutdown, or after ten seconds without both ends, no go is sent and m_goSent stays
        // false.
        if (m_quit || relay->Connections() < before + 2)
            return;
        m_session.SendToStation(sharer, SharingStartSending(sharer));
        m_goSent = true;
    });
    return {};
}

std::vector<QByteArray> SharingSwitch::OnStop(const Message& m)
{
    const uint32_t sharer = m.stationId;
    // This is 0 once the call is over; the sharer is then still told to disconnect, and the loop
    // skips the absent viewer.
    const uint32_t viewer = PeerOf(sharer);
    ++m_stops;
    std::lock_guard<std::mutex> g(m_lock);
    const SharingData none;
    for (uint32_t station : {sharer, viewer})
        if (station != 0)
            m_session.SendToStation(station, SharingDisconnect(station, none, false));
    return {};
}

} // namespace testpbx
