// STUN Binding (RFC 5389): the request we send, the answer we read, and a
// library's test run on its signalling socket with bounded retransmissions
// on its clock.
#include "platform/ByteOrder.h"
#include "platform/Clock.h"
#include "platform/Trace.h"
#include "sigtrel/SigtrelInternal.h"

#include <cerrno>
#include <cstring>
#include <random>
#include <sys/random.h>

namespace sigtrel {

namespace stun {

namespace {
// Builds and reads STUN Binding messages and drives one test run at a time on the signalling
// socket, with the run's state in Impl::stun under stunLock. StartStun arms the run and sends the
// first request; StunTimers then resends with doubled waits until the attempts are used up, and
// StunTake ends the run when an answer carries its transaction id. The getters read the outcome
// under the same lock.
constexpr uint16_t kBindingRequest = 0x0001;
constexpr uint16_t kBindingSuccess = 0x0101;
constexpr uint16_t kAttrMappedAddress = 0x0001;
constexpr uint16_t kAttrXorMappedAddress = 0x0020;
constexpr size_t kHeaderSize = 20;
} // namespace

std::vector<uint8_t> BuildBindingRequest(const uint8_t tid[12])
{
    std::vector<uint8_t> m(kHeaderSize, 0);
    vplat::PutBE16(m.data(), kBindingRequest);
    // message length 0: no attributes
    vplat::PutBE32(m.data() + 4, kMagicCookie);
    memcpy(m.data() + 8, tid, 12);
    return m;
}

bool LooksLikeStun(const uint8_t* d, size_t n)
{
    // The two top bits of a STUN message are zero and the cookie is fixed;
    // an IPKTS message has version 2 at byte 5, which the cookie's 0x12 is not.
    return n >= kHeaderSize && (d[0] & 0xC0) == 0 && vplat::GetBE32(d + 4) == kMagicCookie
        && (vplat::GetBE16(d + 2) & 3) == 0;
}

bool ParseBindingResponse(const uint8_t* d, size_t n, const uint8_t tid[12], uint32_t* ip, uint16_t* port)
{
    // LooksLikeStun must come first: it proves the 20 header bytes are there before the type and
    // the transaction id at bytes 8 to 19 are read.
    if (!LooksLikeStun(d, n) || vplat::GetBE16(d) != kBindingSuccess || memcmp(d + 8, tid, 12) != 0)
        return false;
    const size_t end = kHeaderSize + vplat::GetBE16(d + 2);
    // A header that promises more than arrived is refused, so the walk below, bounded by end,
    // stays inside the datagram. Bytes after end are ignored.
    if (end > n)
        return false;
    bool haveMapped = false;
    uint32_t mIp = 0;
    uint16_t mPort = 0;
    size_t off = kHeaderSize;
    while (off + 4 <= end) {
        const uint16_t type = vplat::GetBE16(d + off);
        const size_t len = vplat::GetBE16(d + off + 2);
        const uint8_t* v = d + off + 4;
        // The value must fit before v is read; a cut attribute rejects the whole answer, even
        // after a plain address was found.
        if (off + 4 + len > end)
            return false;
        // Eight bytes hold a reserved byte, the family, the port and an IPv4 address; family 0x01
        // is IPv4, others are skipped.
        if ((type == kAttrXorMappedAddress || type == kAttrMappedAddress) && len >= 8 && v[1] == 0x01) {
            uint16_t p = vplat::GetBE16(v + 2);
            uint32_t a = vplat::GetBE32(v + 4);
            if (type == kAttrXorMappedAddress) {
                // The port is XORed with the cookie's upper half, 0x2112: port 5060 (0x13C4)
                // arrives as 0x32D6 and is turned back here.
                p ^= static_cast<uint16_t>(kMagicCookie >> 16);
                a ^= kMagicCookie;
                *ip = a;
                *port = p;
                return true; // the XOR form wins over a plain one
            }
            // Kept as a fallback while the walk goes on looking for the XOR form.
            haveMapped = true;
            mIp = a;
            mPort = p;
        }
        // Values are padded to four bytes: a length of 5 moves off by 4 + 8 = 12.
        off += 4 + ((len + 3) & ~size_t(3));
    }
    if (haveMapped) {
        *ip = mIp;
        *port = mPort;
    }
    return haveMapped;
}

} // namespace stun

namespace {
// How often the worker looks at a manual clock's time while a run is under
// way (real milliseconds): a test moves the clock, nothing tells the worker.
constexpr int kManualClockLookMs = 5;

void NewTransactionId(uint8_t tid[12])
{
    if (getrandom(tid, 12, 0) == 12)
        return;
    static thread_local std::mt19937 rng{std::random_device{}()};
    for (int i = 0; i < 12; ++i)
        tid[i] = static_cast<uint8_t>(rng());
}
} // namespace

// A failed send still counts as an attempt and is retried at the next due time. The wait is set
// before it doubles, so a first timeout of 200 ms gives waits of 200, 400 and 800 ms.
void Library::Impl::StunSendLocked()
{
    const auto req = stun::BuildBindingRequest(stun.tid);
    if (sock.SendTo(req.data(), req.size(), stun.server) < 0)
        vplat::Trace("sigtrel: STUN request not sent: " + std::string(strerror(errno)));
    ++stun.sent;
    stun.dueUs = Clock().DueInMs(stun.timeoutMs);
    stun.timeoutMs *= 2;
}

void Library::Impl::StunFailLocked()
{
    stun.state = PT_PKT_CMN_STUN_TEST_STATE_FAILED;
    stun.mappedIp = 0;
    stun.mappedPort = 0;
    stun.peerNat = 0;
}

int Library::Impl::StunTimers()
{
    std::lock_guard<std::mutex> g(stunLock);
    if (stun.state != PT_PKT_CMN_STUN_TEST_STATE_PROCEEDING)
        return -1;
    const vplat::Clock& c = Clock();
    if (c.Reached(stun.dueUs)) {
        // Tested only once the wait is over, so the last request gets its full time too: with 3
        // attempts from 200 ms, requests go at 0, 200 and 600 ms and the run fails at 1400 ms.
        if (stun.sent >= active.stunAttempts) {
            StunFailLocked();
            vplat::Trace("sigtrel: STUN gave no answer after " + std::to_string(stun.sent) + " requests");
            return -1;
        }
        StunSendLocked();
    }
    if (c.IsManual())
        return kManualClockLookMs;
    const int64_t leftUs = c.UsUntil(stun.dueUs);
    // Rounded up, so poll() does not return just before the due time: 1500 us gives 2 ms. The
    // minimum of 1 also covers a due time already past.
    return static_cast<int>(leftUs < 1000 ? 1 : (leftUs + 999) / 1000);
}

bool Library::Impl::StunTake(const uint8_t* data, size_t n)
{
    if (!stun::LooksLikeStun(data, n))
        return false;
    std::lock_guard<std::mutex> g(stunLock);
    if (stun.state != PT_PKT_CMN_STUN_TEST_STATE_PROCEEDING)
        return true; // a late answer of an ended run
    uint32_t ip = 0;
    uint16_t port = 0;
    // An answer with another id or an error leaves the run proceeding, so the timers go on
    // resending.
    if (!stun::ParseBindingResponse(data, n, stun.tid, &ip, &port))
        return true;
    stun.mappedIp = ip;
    stun.mappedPort = port;
    stun.peerNat = (ip != localIp || port != bound.port) ? 1 : 0;
    stun.state = PT_PKT_CMN_STUN_TEST_STATE_MAPPED;
    vplat::Trace("sigtrel: STUN mapped address " + detail::EndpointText({ip, port}));
    return true;
}

bool Library::StunEnabled() const
{
    std::shared_lock<std::shared_mutex> lk(d_->life);
    return d_->running && d_->active.stunEnabled;
}

int Library::StartStun(uint32_t server, uint16_t port)
{
    // Lifecycle lock before STUN lock, the order RunDueTimers also follows; holding it shared
    // keeps the socket from being closed during the send.
    std::shared_lock<std::shared_mutex> lk(d_->life);
    std::lock_guard<std::mutex> g(d_->stunLock);
    if (!d_->running || server == 0) {
        d_->StunFailLocked();
        vplat::Trace("sigtrel: STUN not started ("
                     + std::string(d_->running ? "no server address" : "library stopped") + ")");
        return -1;
    }
    StunRun& s = d_->stun;
    s.server = {server, port};
    NewTransactionId(s.tid);
    s.sent = 0;
    // Set afresh for each run, because sending doubles it.
    s.timeoutMs = d_->active.stunFirstTimeoutMs > 0 ? d_->active.stunFirstTimeoutMs : 200;
    s.state = PT_PKT_CMN_STUN_TEST_STATE_PROCEEDING;
    d_->StunSendLocked();
    d_->Wake(); // the worker's poll timeout follows the new due time
    return 0;
}

int Library::StunState() const
{
    std::lock_guard<std::mutex> g(d_->stunLock);
    return d_->stun.state;
}

uint32_t Library::StunMappedIp() const
{
    std::lock_guard<std::mutex> g(d_->stunLock);
    return d_->stun.mappedIp;
}

uint16_t Library::StunMappedPort() const
{
    std::lock_guard<std::mutex> g(d_->stunLock);
    return d_->stun.mappedPort;
}

int Library::StunPeerNat() const
{
    std::lock_guard<std::mutex> g(d_->stunLock);
    return d_->stun.peerNat;
}

void Library::RunDueTimers()
{
    std::shared_lock<std::shared_mutex> lk(d_->life);
    if (d_->running)
        d_->StunTimers();
}

} // namespace sigtrel
