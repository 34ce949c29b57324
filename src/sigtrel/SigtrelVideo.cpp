// The RTP video channels behind the dllRtpVideo functions: sockets, peers,
// the RTP header on the way out and its checks on the way in.
#include "sigtrel/SigtrelVideo.h"
#include "sigtrel/H263.h"
#include "sigtrel/Sigtrel.h"
#include "sigtrel/SigtrelInternal.h"

#include "platform/ByteOrder.h"
#include "platform/Clock.h"
#include "platform/NetSocket.h"
#include "platform/Trace.h"

#include <cerrno>
#include <cstring>
#include <mutex>
#include <sys/random.h>
#include <vector>

namespace sigtrel {
namespace {

// Carries video payloads over RTP on a small set of channels, all held in one Video object under
// one lock. Opening a direction, or asking for the local address, makes a channel's sockets;
// frames pass only after a peer is set and the direction is opened and then started. Sending goes
// through SendOn, which writes the RTP header, and receiving through Accept, which checks source,
// size and header and counts what it drops. Closing resets a direction but keeps the sockets,
// which stay until ShutdownVideo.
constexpr uint8_t kKeepAlive[4] = {'T', 'E', 'M', 'P'};
// Room for the largest payload behind an RTP header with a CSRC list and
// a modest extension; anything longer is oversize whatever its header.
constexpr size_t kReceiveRoom = kRtpHeaderSize + 60 + 1024 + kMaxVideoPayload;
// Datagrams one receive call looks at: the ones it drops do not use up
// the caller's one datagram a tick, but a flood cannot hold the caller.
constexpr int kReceiveLookLimit = 64;

// Sending needs both the address and the RTP port; receiving compares the address alone, so a peer
// may send from another port.
struct Peer {
    uint32_t ip = 0;
    uint16_t rtpPort = 0;
    uint16_t rtcpPort = 0;
    bool Known() const { return ip != 0 && rtpPort != 0; }
};

// The defaults here are also what a close returns to, since CloseDirection assigns a fresh
// Direction.
struct Direction {
    bool open = false;
    bool started = false;
    Peer peer;
    bool ssrcSet = false;
    uint32_t ssrc = 0;
    int payloadType = kDefaultVideoPayloadType;
    int frameRate = 8;
};

// The sequence, timestamp base and own SSRC get random values when EnsureSockets makes the
// sockets; receiveBuffer is empty until then, so nothing may be received earlier.
struct Channel {
    vplat::UdpSocket rtp;
    vplat::UdpSocket rtcp;
    Direction rx, tx;
    uint16_t sequence = 0;
    uint32_t timestampBase = 0;
    uint32_t ownSsrc = 0; // until the PBX sets one
    VideoChannelStats stats;
    std::vector<uint8_t> receiveBuffer;
};

struct Video {
    std::mutex lock;
    VideoConfig config;
    Channel channels[kVideoChannels];
};

Video& V()
{
    static Video v;
    return v;
}

uint32_t Random32()
{
    uint32_t r = 0;
    // Falls back to the wall clock when the system gives fewer than four random bytes.
    if (getrandom(&r, sizeof r, 0) != sizeof r)
        r = uint32_t(vplat::RealTime().NowUs()) * 2654435761u;
    return r;
}

// The channels an index names: 0, 1, or both for 2.
struct Range {
    // The default is an empty range, last before first, which ForChannels takes as a bad index.
    int first = 0, last = -1;
};
Range ChannelsOf(int index)
{
    if (index == kVideoBothChannels)
        return {0, kVideoChannels - 1};
    if (index >= 0 && index < kVideoChannels)
        return {index, index};
    return {};
}

// Runs fn on every channel of the index under the lock; -1 for a bad
// index, else -1 when fn failed on any channel.
template <typename Fn> int ForChannels(int index, Fn fn)
{
    const Range r = ChannelsOf(index);
    if (r.last < r.first)
        return -1;
    // The mutex is not recursive, so fn must not call ForChannels or anything else here that takes
    // the lock.
    std::lock_guard<std::mutex> g(V().lock);
    int result = 0;
    for (int i = r.first; i <= r.last; ++i) {
        // A failure does not stop the loop: with both channels named, -1 may mean that one of them
        // was still changed.
        if (fn(V().channels[i], i) < 0)
            result = -1;
    }
    return result;
}

bool OpenPair(Channel& c, uint16_t rtpPort, uint16_t rtcpPort, const VideoConfig& cfg)
{
    vplat::UdpSocket::Options o;
    // Receives run with the lock held, so a blocking socket would stall the other video calls.
    o.nonBlocking = true;
    o.receiveBuffer = cfg.receiveBuffer;
    if (!c.rtp.Open({cfg.bindIp, rtpPort}, o))
        return false;
    vplat::UdpSocket::Options quiet;
    quiet.nonBlocking = true;
    if (!c.rtcp.Open({cfg.bindIp, rtcpPort}, quiet)) {
        // The pair is opened whole or not at all: EnsureSockets looks only at the RTP socket, and
        // would take a half-open pair for a ready one.
        c.rtp.Close();
        return false;
    }
    return true;
}

// Makes the channel's sockets when it has none. Caller holds the lock.
bool EnsureSockets(Channel& c, int index)
{
    if (c.rtp.IsOpen())
        return true;
    const VideoConfig& cfg = V().config;
    bool ok = false;
    // With no base port the system picks both ports, and they need not be neighbours.
    if (cfg.basePort == 0) {
        ok = OpenPair(c, 0, 0, cfg);
    } else {
        for (int i = 0; i < cfg.portPairsTried && !ok; ++i) {
            // RTP takes the even port and RTCP the odd one above it: a base of 5005 tries
            // 5004/5005, then 5006/5007.
            const int port = (cfg.basePort & ~1) + 2 * i;
            // Stops before the casts below could wrap a port past 65535 round to a low number.
            if (port + 1 > 65535)
                break;
            ok = OpenPair(c, uint16_t(port), uint16_t(port + 1), cfg);
        }
    }
    if (!ok) {
        vplat::Trace("sigtrel: video channel " + std::to_string(index)
                     + " has no local ports: " + std::strerror(errno));
        return false;
    }
    c.receiveBuffer.resize(kReceiveRoom);
    c.sequence = uint16_t(Random32());
    c.timestampBase = Random32();
    c.ownSsrc = Random32();
    vplat::Trace("sigtrel: video channel " + std::to_string(index) + " on ports "
                 + std::to_string(c.rtp.Local().port) + "/" + std::to_string(c.rtcp.Local().port));
    return true;
}

// The peer a channel's datagrams must come from and its keep-alives go to.
const Peer& PeerOf(const Channel& c, bool forSending)
{
    // The direction's own peer comes first, the other direction's only when its own address is 0.
    // So one address set for receiving alone also serves sending.
    const Direction& first = forSending ? c.tx : c.rx;
    const Direction& second = forSending ? c.rx : c.tx;
    return first.peer.ip ? first.peer : second.peer;
}

// Multiplying before dividing keeps the fraction: 1000 us give 9000 / 100 = 90 ticks. The cast
// wraps at 32 bits, as RTP timestamps do.
uint32_t TimestampNow(const Channel& c)
{
    // 90 kHz from the library's clock: 90 ticks a millisecond.
    return c.timestampBase + uint32_t(vplat::DefaultClock().NowUs() * 9 / 100);
}

// Sends one payload on a channel. Caller holds the lock.
bool SendOn(Channel& c, int index, const uint8_t* data, int length)
{
    // Judged by content, so a four-byte payload with these bytes counts as a keep-alive even when
    // it comes through dllRtpSendVideoData.
    const bool keepAlive = length == 4 && std::memcmp(data, kKeepAlive, 4) == 0;
    // A keep-alive needs only one open direction, so it can go out on a receive-only channel and
    // before any start; a frame needs sending opened and started.
    const bool open = keepAlive ? (c.rx.open || c.tx.open) : (c.tx.open && c.tx.started);
    const Peer& peer = PeerOf(c, true);
    if (!open || !peer.Known() || !c.rtp.IsOpen()) {
        ++c.stats.sendRefused;
        return false;
    }
    // Sized for the largest payload, so callers must have checked length before the copy below.
    uint8_t datagram[kRtpHeaderSize + kMaxVideoPayload];
    datagram[0] = 0x80;
    // The marker bit is set on frames and clear on keep-alives; the low seven bits hold the
    // payload type, so a frame of type 34 gives 0xA2.
    datagram[1] = uint8_t((keepAlive ? 0 : 0x80) | (c.tx.payloadType & 0x7F));
    // Advances even when the send below fails, and wraps from 65535 to 0.
    vplat::PutBE16(datagram + 2, c.sequence++);
    vplat::PutBE32(datagram + 4, TimestampNow(c));
    vplat::PutBE32(datagram + 8, c.tx.ssrcSet ? c.tx.ssrc : c.ownSsrc);
    std::memcpy(datagram + kRtpHeaderSize, data, size_t(length));
    if (c.rtp.SendTo(datagram, size_t(kRtpHeaderSize + length), {peer.ip, peer.rtpPort}) < 0) {
        detail::TraceDrop("sigtrel: video channel " + std::to_string(index)
                          + " send failed: " + std::strerror(errno));
        ++c.stats.sendRefused;
        return false;
    }
    ++(keepAlive ? c.stats.keepAlivesSent : c.stats.framesSent);
    return true;
}

// payload points into the datagram that was parsed, so a view is good only while that buffer is
// unchanged.
struct RtpView {
    const uint8_t* payload = nullptr;
    size_t length = 0;
    int payloadType = 0;
    uint32_t timestamp = 0;
    uint32_t ssrc = 0;
};

// Checks an RTP datagram's header and finds its payload.
bool ParseRtp(const uint8_t* d, size_t n, RtpView& out)
{
    if (n < size_t(kRtpHeaderSize) || (d[0] >> 6) != 2)
        return false;
    // The low four bits count CSRC entries of four bytes: two of them put the payload at 12 + 8 =
    // 20.
    size_t offset = kRtpHeaderSize + 4 * size_t(d[0] & 0x0F);
    if (d[0] & 0x10) {
        if (offset + 4 > n)
            return false;
        // The extension has a four-byte header whose second half gives its length in 32-bit words,
        // not counting the header.
        offset += 4 + 4 * size_t(vplat::GetBE16(d + offset + 2));
    }
    // Catches a CSRC list or extension running past the datagram; without it the length below
    // would underflow.
    if (offset > n)
        return false;
    if (d[0] & 0x20) {
        // The last byte counts the padding, itself included, so 0 is invalid. With 100 bytes, a
        // payload offset of 12 and a pad of 4, the payload is 84 bytes.
        const size_t pad = d[n - 1];
        if (pad == 0 || offset + pad > n)
            return false;
        n -= pad;
    }
    out.payload = d + offset;
    out.length = n - offset;
    out.payloadType = d[1] & 0x7F;
    out.timestamp = vplat::GetBE32(d + 4);
    out.ssrc = vplat::GetBE32(d + 8);
    return true;
}

// The checks of one received datagram: 1 handed out into buffer, 0
// dropped. Caller holds the lock.
int Accept(Channel& c, int index, uint32_t fromIp, const uint8_t* datagram, size_t n, uint8_t* buffer,
           int capacity, uint32_t* timestamp)
{
    auto where = [index] { return "sigtrel: video channel " + std::to_string(index) + ": "; };
    const Peer& peer = PeerOf(c, false);
    // With no peer set in either direction, everything is dropped here.
    if (!peer.ip || fromIp != peer.ip) {
        ++c.stats.droppedSource;
        detail::TraceDrop(where() + "datagram from " + vplat::DottedText(fromIp) + " dropped (not the peer)");
        return 0;
    }
    // Must come before ParseRtp: for a datagram the socket cut, n is larger than the bytes in the
    // buffer, and parsing would read past them.
    if (n > kReceiveRoom) {
        ++c.stats.droppedOversize;
        detail::TraceDrop(where() + "datagram of " + std::to_string(n) + " bytes dropped (too long)");
        return 0;
    }
    RtpView rtp;
    // An empty payload counts as malformed, since a result of 0 already means dropped.
    if (!ParseRtp(datagram, n, rtp) || rtp.length == 0) {
        ++c.stats.droppedMalformed;
        detail::TraceDrop(where() + "malformed RTP datagram dropped");
        return 0;
    }
    // Checked against the caller's buffer as well, because the copy below takes the whole payload
    // or none of it.
    if (rtp.length > size_t(kMaxVideoPayload) || rtp.length > size_t(capacity)) {
        ++c.stats.droppedOversize;
        detail::TraceDrop(where() + "payload of " + std::to_string(rtp.length) + " bytes dropped (too long)");
        return 0;
    }
    // A wrong SSRC or payload type is only counted; the payload is still handed out.
    if (c.rx.ssrcSet && rtp.ssrc != c.rx.ssrc)
        ++c.stats.ssrcMismatch;
    if (rtp.payloadType != c.rx.payloadType)
        ++c.stats.typeMismatch;
    std::memcpy(buffer, rtp.payload, rtp.length);
    if (timestamp)
        *timestamp = rtp.timestamp;
    ++c.stats.received;
    return int(rtp.length);
}

// One datagram off the channel's socket: its length handed out, 0
// dropped, -1 nothing waiting. Caller holds the lock.
int TakeOne(Channel& c, int index, uint8_t* buffer, int capacity, uint32_t* timestamp)
{
    vplat::Endpoint from;
    const ssize_t n = c.rtp.Receive(c.receiveBuffer.data(), c.receiveBuffer.size(), &from, 0);
    if (n < 0)
        return -1;
    // A datagram longer than the room was cut by the socket: n says how
    // long it was, and Accept() drops it for that.
    return Accept(c, index, from.ip, c.receiveBuffer.data(), size_t(n), buffer, capacity, timestamp);
}

// Reads until nothing waits, but at most 100000 datagrams, so a steady sender cannot keep the lock
// held forever.
void Drain(Channel& c)
{
    vplat::Endpoint from;
    for (int i = 0;
         i < 100000 && c.rtp.Receive(c.receiveBuffer.data(), c.receiveBuffer.size(), &from, 0) >= 0; ++i) {
    }
}

int SetDirectionFlag(int index, bool send, bool Direction::*flag, bool on, bool needOpen)
{
    return ForChannels(index, [&](Channel& c, int) {
        Direction& d = send ? c.tx : c.rx;
        // Only switching on can be refused; switching off works on a closed direction too.
        if (on && needOpen && !d.open)
            return -1;
        d.*flag = on;
        return 0;
    });
}

int OpenDirection(int index, bool send)
{
    return ForChannels(index, [&](Channel& c, int i) {
        if (!EnsureSockets(c, i))
            return -1;
        Direction& d = send ? c.tx : c.rx;
        // Only the step from closed to open drains; opening an open receive direction keeps the
        // datagrams waiting.
        if (!send && !d.open)
            Drain(c); // what waits there belongs to an earlier call
        d.open = true;
        // Opening again also stops the direction, so a start has to follow each open.
        d.started = false;
        return 0;
    });
}

int CloseDirection(int index, bool send)
{
    // Peer, SSRC, payload type and frame rate go back to their defaults, so they must be set again
    // for the next call. The sockets and the other direction are left as they are.
    return ForChannels(index, [&](Channel& c, int) {
        (send ? c.tx : c.rx) = Direction{};
        return 0;
    });
}

int SetSsrc(int index, bool send, uint32_t ssrc)
{
    return ForChannels(index, [&](Channel& c, int) {
        Direction& d = send ? c.tx : c.rx;
        d.ssrc = ssrc;
        // A flag of its own, so that 0 can be set as an SSRC like any other value.
        d.ssrcSet = true;
        return 0;
    });
}

} // namespace

void ConfigureVideo(const VideoConfig& config)
{
    // Applies to sockets made from now on; a channel that already has its pair keeps its ports.
    std::lock_guard<std::mutex> g(V().lock);
    V().config = config;
}

void ShutdownVideo()
{
    {
        // The inner block ends the lock before the H.263 coders are shut down. Statistics are
        // reset with the channels, while the configuration stays.
        std::lock_guard<std::mutex> g(V().lock);
        for (Channel& c : V().channels)
            c = Channel{};
    }
    ShutdownH263Coders();
}

VideoChannelStats GetVideoChannelStats(int channel)
{
    // One result describes one channel, so the index for both is refused and gives zeroed or
    // default statistics.
    if (channel < 0 || channel >= kVideoChannels)
        return {};
    std::lock_guard<std::mutex> g(V().lock);
    return V().channels[channel].stats;
}

// Goes over the named channels twice and counts the successful sends: up to 2 for one channel, 4
// for both, and 0 for a bad index.
int SendVideoKeepAlive(int channel)
{
    int sent = 0;
    for (int i = 0; i < 2; ++i) {
        ForChannels(channel, [&](Channel& c, int index) {
            const bool ok = SendOn(c, index, kKeepAlive, 4);
            sent += ok ? 1 : 0;
            return ok ? 0 : -1;
        });
    }
    return sent;
}

// Runs a datagram the caller already holds through the same checks as one from the socket. Gives
// -1 for bad arguments, 0 when receiving is not started or the datagram is dropped, else the
// payload length.
int ReceiveVideoDatagram(int channel, uint32_t fromIp, const uint8_t* datagram, size_t length,
                         uint8_t* buffer, int capacity)
{
    if (channel < 0 || channel >= kVideoChannels || !datagram || !buffer || capacity <= 0)
        return -1;
    std::lock_guard<std::mutex> g(V().lock);
    Channel& c = V().channels[channel];
    if (!c.rx.open || !c.rx.started)
        return 0;
    return Accept(c, channel, fromIp, datagram, length, buffer, capacity, nullptr);
}

int VideoKeepAlive::Tick(uint16_t rxMask)
{
    // A count of 0 passes the test as well as a multiple of 10000; an empty mask leaves the count
    // untouched.
    if (rxMask == 0 || m_decodeCount % 10000 != 0)
        return 0;
    m_decodeCount = 0;
    // The mask less one is the channel index: 1 gives channel 0, 2 gives channel 1, and 3 gives 2,
    // which names both.
    return SendVideoKeepAlive(int(rxMask) - 1);
}

} // namespace sigtrel

using namespace sigtrel;

int dllRtpVideoGetLocalAddr(int channel, uint32_t* address, uint16_t* rtpPort, uint16_t* rtcpPort)
{
    if (channel < 0 || channel >= kVideoChannels || !address || !rtpPort || !rtcpPort)
        return -1;
    uint32_t libraryIp = 0;
    // Asked before the video lock is taken, so the two are not held together.
    dllPktCmnGetLocalIPAddr(&libraryIp);
    std::lock_guard<std::mutex> g(V().lock);
    Channel& c = V().channels[channel];
    // Makes the sockets if needed, so the ports can be told to the other side before either
    // direction is opened.
    if (!EnsureSockets(c, channel))
        return -1;
    const vplat::Endpoint local = c.rtp.Local();
    *address = libraryIp ? libraryIp : local.ip;
    *rtpPort = local.port;
    *rtcpPort = c.rtcp.Local().port;
    return 0;
}

int dllRtpVideoSetRxSSRC(int channel, uint32_t ssrc)
{
    return SetSsrc(channel, false, ssrc);
}

int dllRtpVideoSetTxSSRC(int channel, uint32_t ssrc)
{
    return SetSsrc(channel, true, ssrc);
}

int dllRtpModifyVideoType(int channel, int payloadType, int frameRate, int send)
{
    if (payloadType < 0 || payloadType > 127)
        return -1;
    return ForChannels(channel, [&](Channel& c, int) {
        Direction& d = send ? c.tx : c.rx;
        d.payloadType = payloadType;
        // A rate outside 1 to 15 is replaced, not refused: 30 becomes 8.
        d.frameRate = (frameRate >= 1 && frameRate <= 15) ? frameRate : 8;
        return 0;
    });
}

int dllRtpVideoOpenRx(int channel)
{
    return OpenDirection(channel, false);
}

int dllRtpVideoOpenTx(int channel)
{
    return OpenDirection(channel, true);
}

int dllRtpVideoStartRx(int channel)
{
    // Fails on a channel whose receive direction is not open.
    return SetDirectionFlag(channel, false, &Direction::started, true, true);
}

int dllRtpVideoStartTx(int channel)
{
    return SetDirectionFlag(channel, true, &Direction::started, true, true);
}

int dllRtpVideoStopRx(int channel)
{
    return SetDirectionFlag(channel, false, &Direction::started, false, false);
}

int dllRtpVideoStopTx(int channel)
{
    return SetDirectionFlag(channel, true, &Direction::started, false, false);
}

int dllRtpVideoCloseRx(int channel)
{
    return CloseDirection(channel, false);
}

int dllRtpVideoCloseTx(int channel)
{
    return CloseDirection(channel, true);
}

int dllRtpVideoSetAddrInfo(int channel, uint32_t address, uint16_t rtpPort, uint16_t rtcpPort, int send)
{
    // An address of 0 clears this direction's peer, and PeerOf then falls back to the other one's.
    return ForChannels(channel, [&](Channel& c, int) {
        (send ? c.tx : c.rx).peer = Peer{address, rtpPort, rtcpPort};
        return 0;
    });
}

int dllRtpSendVideoData(int channel, const uint8_t* data, int length)
{
    if (!data || length <= 0 || length > kMaxVideoPayload) {
        if (length > kMaxVideoPayload)
            detail::TraceDrop("sigtrel: video payload of " + std::to_string(length)
                              + " bytes not sent (too long)");
        // A bad payload is counted as refused on every channel the index names; a bad index counts
        // nothing.
        ForChannels(channel, [](Channel& c, int) {
            ++c.stats.sendRefused;
            return 0;
        });
        return -1;
    }
    bool any = false;
    ForChannels(channel, [&](Channel& c, int index) {
        const bool ok = SendOn(c, index, data, length);
        any = any || ok;
        return ok ? 0 : -1;
    });
    // One successful channel is enough: with both named and one refused, the caller still gets
    // length, and only the statistics show the refusal.
    return any ? length : -1;
}

int dllRtpReceiveVideoData(int channel, uint8_t* buffer, int capacity, uint32_t* rtpTimestamp)
{
    if (channel < 0 || channel >= kVideoChannels || !buffer || capacity <= 0)
        return -1;
    std::lock_guard<std::mutex> g(V().lock);
    Channel& c = V().channels[channel];
    if (!c.rx.open || !c.rx.started || !c.rtp.IsOpen())
        return 0;
    for (int i = 0; i < kReceiveLookLimit; ++i) {
        const int n = TakeOne(c, channel, buffer, capacity, rtpTimestamp);
        if (n < 0)
            return 0;
        // A result of 0 was a dropped datagram, so the next one is tried at once.
        if (n > 0)
            return n;
    }
    // Reached after a full round of drops; what still waits is left for the next call.
    return 0;
}
