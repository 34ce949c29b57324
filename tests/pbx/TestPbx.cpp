/*
 * Turns datagrams into Messages and back, and runs a UDP endpoint that records and answers them.
 * The thread started by the constructor parses each datagram, stores it under m_lock, collects the
 * answers set up for its type and sends them back to the sender. Test threads read that store and
 * set replies, scripts and the station address under the same lock. Reply functions, predicates
 * and the arrival clock run while the lock is held, so calling a method that takes it from inside
 * one of them would deadlock.
 */
#include "pbx/TestPbx.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <random>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace testpbx {

// The pointer leads into elements, so it holds only while this message lives and its vector stays
// unchanged. Of several elements with the same id the first in wire order is found.
const Element* Message::Find(uint8_t id) const
{
    for (const auto& e : elements)
        if (e.id == id)
            return &e;
    return nullptr;
}

QByteArray Message::Value(uint8_t id) const
{
    // An element that carries no value bytes gives an empty array too; Has tells it from an absent
    // one.
    const Element* e = Find(id);
    return e ? e->value : QByteArray();
}

Message ParseMessage(const QByteArray& d, bool wide)
{
    Message m;
    m.raw = d;
    // Too short for the header: only raw is filled, type stays 0 and wellFormed false.
    if (d.size() < 9)
        return m;
    auto u8 = [&](int i) { return static_cast<uint8_t>(d[i]); };
    m.stationId = (uint32_t(u8(0)) << 24) | (uint32_t(u8(1)) << 16) | (uint32_t(u8(2)) << 8) | u8(3);
    m.linkByte = u8(4);
    m.version = u8(5);
    m.type = u8(6);
    m.lengthField = static_cast<uint16_t>((u8(7) << 8) | u8(8));
    m.area = d.mid(9);
    // The type overrides the caller's choice, so Run can parse with the default and still read
    // two-byte lengths here.
    if (m.type == 178)
        wide = true;
    int off = 0;
    bool good = true;
    const int n = m.area.size();
    while (off < n) {
        const uint8_t id = static_cast<uint8_t>(m.area[off]);
        // Has to come before the single-octet test, as 0x91 has its top bit set: the area 91 6E
        // would otherwise give an empty 0x91 and then take 6E as the id of another element. A 0x91
        // in the last byte falls through and is kept without a value.
        if (!wide && m.type == 160 && id == 0x91 && off + 1 < n) {
            // The key message: terminal kind 0x91, then the key code.
            m.elements.push_back({id, m.area.mid(off + 1, 1)});
            off += 2;
            continue;
        }
        if (!wide && (id & 0x80)) {
            m.elements.push_back({id, {}});
            ++off;
            continue;
        }
        const int hdr = wide ? 3 : 2;
        if (off + hdr > n) {
            good = false;
            break;
        }
        const int len = wide
            ? ((static_cast<uint8_t>(m.area[off + 1]) << 8) | static_cast<uint8_t>(m.area[off + 2]))
            : static_cast<uint8_t>(m.area[off + 1]);
        // A value running past the area ends the parse, and the elements before it are kept. The
        // area 05 04 41 has n = 3 but would need 0 + 2 + 4 = 6.
        if (off + hdr + len > n) {
            good = false;
            break;
        }
        m.elements.push_back({id, m.area.mid(off + hdr, len)});
        off += hdr + len;
    }
    // Elements are cut from the bytes that arrived, not by the length field, so a wrong field
    // spoils only this flag.
    m.wellFormed = good && m.lengthField == n;
    return m;
}

QByteArray El(uint8_t id, const QByteArray& value)
{
    QByteArray out;
    out.append(char(id));
    // One length byte holds at most 255; a value of 300 bytes would be announced as 44. ElW takes
    // up to 65535.
    out.append(char(value.size()));
    out.append(value);
    return out;
}

QByteArray ElW(uint8_t id, const QByteArray& value)
{
    QByteArray out;
    out.append(char(id));
    out.append(Be16(static_cast<uint16_t>(value.size())));
    out.append(value);
    return out;
}

QByteArray Single(uint8_t id)
{
    return QByteArray(1, char(id));
}

QByteArray Be16(uint16_t v)
{
    QByteArray b;
    b.append(char(v >> 8));
    b.append(char(v));
    return b;
}

QByteArray Be32(uint32_t v)
{
    QByteArray b;
    b.append(char(v >> 24));
    b.append(char(v >> 16));
    b.append(char(v >> 8));
    b.append(char(v));
    return b;
}

QByteArray Bytes(std::initializer_list<int> bytes)
{
    QByteArray b;
    for (int x : bytes)
        b.append(char(x));
    return b;
}

QByteArray Hex(const char* hex)
{
    QByteArray clean(hex);
    clean.replace(' ', "");
    return QByteArray::fromHex(clean);
}

QByteArray Build(uint32_t stationId, uint8_t type, const QByteArray& area, uint8_t linkByte, uint8_t version)
{
    QByteArray m = Be32(stationId);
    m.append(char(linkByte));
    m.append(char(version));
    m.append(char(type));
    m.append(Be16(static_cast<uint16_t>(area.size())));
    m.append(area);
    return m;
}

QByteArray Display(uint32_t stationId, uint8_t subType, const QByteArray& data)
{
    QByteArray area;
    // Laid out like El: sub-type 5 with the data AB gives the area 05 02 41 42 and a length field
    // of 4.
    area.append(char(subType));
    area.append(char(data.size()));
    area.append(data);
    return Build(stationId, 160, area);
}

std::string AddressText(uint32_t a)
{
    return std::to_string((a >> 24) & 255) + "." + std::to_string((a >> 16) & 255) + "."
        + std::to_string((a >> 8) & 255) + "." + std::to_string(a & 255);
}

uint32_t ParseAddress(const std::string& dotted)
{
    in_addr a{};
    if (inet_pton(AF_INET, dotted.c_str(), &a) != 1)
        return 0;
    return ntohl(a.s_addr);
}

std::string RandomLoopbackAddress()
{
    // The generator is shared by the whole process, so drawing from it needs the lock. The process
    // id in the seed helps parallel test processes draw different addresses.
    static std::mutex lock;
    static std::mt19937 rng(std::random_device{}() ^ static_cast<unsigned>(getpid()));
    std::lock_guard<std::mutex> g(lock);
    std::uniform_int_distribution<int> d(1, 254);
    return "127." + std::to_string(d(rng)) + "." + std::to_string(d(rng)) + "." + std::to_string(d(rng));
}

TestPbx::TestPbx(std::string address, uint16_t port, uint32_t multicastGroup)
{
    const bool pick = address.empty();
    // A given address gets one try; only a picked one is drawn again after a failed bind. m_sock
    // is set on success alone, which is what Ok reports.
    for (int attempt = 0; attempt < 20; ++attempt) {
        const std::string a = pick ? RandomLoopbackAddress() : address;
        const int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (pick && attempt >= 10 && port != 0) {
            // Ten random addresses all taken at that port: another program
            // holds the port on every address with address reuse (an older
            // terminal did). Our own address beside it still gets our
            // datagrams, being the more exact bind.
            const int on = 1;
            setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        }
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(port);
        sa.sin_addr.s_addr = htonl(ParseAddress(a));
        if (bind(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0) {
            // With port 0 the system chooses the port, so the real one is read back from the
            // socket.
            socklen_t l = sizeof sa;
            getsockname(s, reinterpret_cast<sockaddr*>(&sa), &l);
            m_sock = s;
            m_address = a;
            m_port = ntohs(sa.sin_port);
            break;
        }
        close(s);
        if (!pick)
            break;
    }
    if (m_sock < 0)
        return;
    if (multicastGroup != 0) {
        // Bound to the group's own address: only the group's datagrams.
        const int g = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in ga{};
        ga.sin_family = AF_INET;
        // Uses the port just bound, not the argument, which may be 0. If joining fails the PBX
        // still works on its own address and InGroup is false.
        ga.sin_port = htons(m_port);
        ga.sin_addr.s_addr = htonl(multicastGroup);
        ip_mreq join{};
        join.imr_multiaddr.s_addr = htonl(multicastGroup);
        join.imr_interface.s_addr = htonl(INADDR_LOOPBACK);
        if (bind(g, reinterpret_cast<sockaddr*>(&ga), sizeof ga) == 0
            && setsockopt(g, IPPROTO_IP, IP_ADD_MEMBERSHIP, &join, sizeof join) == 0)
            m_groupSock = g;
        else
            close(g);
    }
    // Started last: Run reads the three descriptors without the lock, so they must not change once
    // the thread is up.
    m_wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    m_thread = std::thread(&TestPbx::Run, this);
}

TestPbx::~TestPbx()
{
    // The order matters: wake the thread, join it, then close. Closing first could leave poll
    // watching descriptor numbers already reused elsewhere. After a failed bind there is neither
    // thread nor eventfd, hence the checks.
    if (m_wake >= 0) {
        uint64_t one = 1;
        (void)!write(m_wake, &one, sizeof one);
    }
    if (m_thread.joinable())
        m_thread.join();
    if (m_sock >= 0)
        close(m_sock);
    if (m_groupSock >= 0)
        close(m_groupSock);
    if (m_wake >= 0)
        close(m_wake);
}

void TestPbx::SetArrivalClock(std::function<int64_t()> now)
{
    std::lock_guard<std::mutex> g(m_lock);
    m_now = std::move(now);
}

void TestPbx::Run()
{
    pthread_setname_np(pthread_self(), "testpbx");
    char buf[4096];
    for (;;) {
        // A negative descriptor (no group) is passed over by poll.
        pollfd fds[3] = {{m_sock, POLLIN, 0}, {m_wake, POLLIN, 0}, {m_groupSock, POLLIN, 0}};
        if (poll(fds, 3, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        // Tested before the sockets, so the destructor is not held up by datagrams still queued.
        if (fds[1].revents & POLLIN)
            return;
        // One datagram is read per pass, the group's first. The other socket stays readable, so
        // the next poll returns at once for it.
        const int from_sock = (fds[2].revents & POLLIN) ? m_groupSock : m_sock;
        sockaddr_in from{};
        socklen_t fl = sizeof from;
        // Does not block even if poll's report proves stale; a blocked thread would miss the
        // wake-up and hang the destructor.
        const ssize_t n
            = recvfrom(from_sock, buf, sizeof buf, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &fl);
        if (n < 0)
            continue;
        Message m = ParseMessage(QByteArray(buf, static_cast<int>(n)));
        m.fromAddress = ntohl(from.sin_addr.s_addr);
        m.fromPort = ntohs(from.sin_port);
        std::vector<QByteArray> answers;
        {
            std::lock_guard<std::mutex> g(m_lock);
            m.arrivalUs = m_now ? m_now()
                                : std::chrono::duration_cast<std::chrono::microseconds>(
                                      std::chrono::steady_clock::now().time_since_epoch())
                                      .count();
            // The latest sender becomes the station that Send writes to, replacing what SetStation
            // gave.
            m_stationAddr = m.fromAddress;
            m_stationPort = m.fromPort;
            m_received.push_back(m);
            auto r = m_replies.find(m.type);
            if (r != m_replies.end())
                answers = r->second(m);
            // Script messages follow the reply's own answers. The script is erased here, so it
            // plays for one request only.
            auto s = m_scripts.find(m.type);
            if (s != m_scripts.end()) {
                for (auto& x : s->second)
                    answers.push_back(x);
                m_scripts.erase(s);
            }
        }
        // Waiters are woken before the answers go out, so a test may get the request from Next
        // while its answer is still unsent.
        m_cv.notify_all();
        // Each request is answered where it came from (two stations may
        // share the PBX).
        for (const auto& a : answers)
            SendTo(a, m.fromAddress, m.fromPort);
    }
}

std::vector<Message> TestPbx::Received() const
{
    std::lock_guard<std::mutex> g(m_lock);
    return m_received;
}

size_t TestPbx::ReceivedCount() const
{
    std::lock_guard<std::mutex> g(m_lock);
    return m_received.size();
}

void TestPbx::ClearReceived()
{
    std::lock_guard<std::mutex> g(m_lock);
    m_received.clear();
    // Goes back together with the list; an old index would make Next pass over the first new
    // messages.
    m_nextIndex = 0;
}

std::optional<Message> TestPbx::Next(std::chrono::milliseconds timeout,
                                     const std::function<bool(const Message&)>& pred)
{
    std::unique_lock<std::mutex> g(m_lock);
    // Fixed once, so arrivals that do not match cannot stretch the wait.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        while (m_nextIndex < m_received.size()) {
            // The index moves on past rejected messages too. After types 31 and 160, asking for
            // 160 uses up the 31, and a later Next will not return it; Received still lists it.
            const Message& m = m_received[m_nextIndex++];
            if (!pred || pred(m))
                return m;
        }
        // A message may arrive just as the time runs out, so the list is looked at once more
        // before giving up.
        if (m_cv.wait_until(g, deadline) == std::cv_status::timeout && m_nextIndex >= m_received.size())
            return std::nullopt;
    }
}

std::optional<Message> TestPbx::NextOfType(uint8_t type, std::chrono::milliseconds timeout)
{
    return Next(timeout, [type](const Message& m) { return m.type == type; });
}

void TestPbx::SetStation(uint32_t a, uint16_t p)
{
    std::lock_guard<std::mutex> g(m_lock);
    m_stationAddr = a;
    m_stationPort = p;
}

uint32_t TestPbx::StationAddress() const
{
    std::lock_guard<std::mutex> g(m_lock);
    return m_stationAddr;
}

uint16_t TestPbx::StationPort() const
{
    std::lock_guard<std::mutex> g(m_lock);
    return m_stationPort;
}

bool TestPbx::Send(const QByteArray& d)
{
    uint32_t a;
    uint16_t p;
    {
        // Address and port are copied under one lock so they belong to the same station; the
        // sending itself needs no lock.
        std::lock_guard<std::mutex> g(m_lock);
        a = m_stationAddr;
        p = m_stationPort;
    }
    return SendTo(d, a, p);
}

bool TestPbx::SendTo(const QByteArray& d, uint32_t a, uint16_t p)
{
    // Port 0 means no station has been heard or set yet.
    if (m_sock < 0 || p == 0)
        return false;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(p);
    to.sin_addr.s_addr = htonl(a);
    return sendto(m_sock, d.constData(), d.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to)
        == d.size();
}

bool TestPbx::SendAll(const std::vector<QByteArray>& ds)
{
    bool ok = true;
    for (const auto& d : ds)
        ok = Send(d) && ok;
    return ok;
}

bool TestPbx::SendFromOtherPort(const QByteArray& d)
{
    const int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    // The port is left 0, so the system picks a free one: same address as the PBX, different
    // source port.
    sa.sin_addr.s_addr = htonl(AddressHost());
    bind(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(StationPort());
    to.sin_addr.s_addr = htonl(StationAddress());
    const bool ok
        = sendto(s, d.constData(), d.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) == d.size();
    close(s);
    return ok;
}

void TestPbx::OnRequest(uint8_t type, Reply reply)
{
    std::lock_guard<std::mutex> g(m_lock);
    // Replaces an earlier reply for the type; scripts are kept apart and stay.
    m_replies[type] = std::move(reply);
}

void TestPbx::PlayScript(int triggerType, std::vector<QByteArray> script)
{
    if (triggerType < 0) {
        SendAll(script);
        return;
    }
    std::lock_guard<std::mutex> g(m_lock);
    // A second script for a type still waiting is added behind the first, and both play on the
    // same request.
    auto& s = m_scripts[triggerType];
    for (auto& x : script)
        s.push_back(std::move(x));
}

} // namespace testpbx
