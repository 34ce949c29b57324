/*
 * Carries one voice channel between its UDP sockets and 10 ms blocks of PCM. Inbound datagrams go
 * from Drain through Receive to the RTP or RTCP handler, and accepted audio waits in the jitter
 * buffer until Pull takes a tick out. Outbound PCM gathers in Send until a packet is full, then is
 * encoded, protected if a session is set, and sent. SendRtcpIfDue reports on both directions from
 * the counters these steps leave behind. BindReceive or EnsureSendSocket has to succeed before
 * anything can leave.
 */
#include "qvrtp/Channel.h"

#include "platform/ByteOrder.h"
#include "qvrtp/Rtcp.h"
#include "qvrtp/RtpPacket.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

namespace qvrtp {

namespace {

constexpr int kReceiveSocketBuffer = 256 * 1024;
constexpr int kRtcpIntervalMs = 5000;
// Datagrams taken from one socket per drain, so that a flood cannot hold
// the media thread.
constexpr int kDrainLimit = 256;

// The NTP time of now (wall clock, as the reports carry it).
uint64_t NtpNow()
{
    const auto wall = std::chrono::system_clock::now().time_since_epoch();
    const uint64_t us = uint64_t(std::chrono::duration_cast<std::chrono::microseconds>(wall).count());
    // NTP counts seconds from 1900 and the system clock from 1970, hence the offset. The fraction
    // is in units of 1/2^32 second: 500000 us becomes 0x80000000.
    const uint64_t secs = us / 1000000 + 2208988800ull;
    const uint64_t frac = ((us % 1000000) << 32) / 1000000;
    return secs << 32 | frac;
}

} // namespace

Channel::Channel(int id_, uint32_t ssrc_, uint16_t seq_, uint32_t ts_)
    : id(id_), ssrc(ssrc_), seq(seq_), ts(ts_)
{ }

Channel::~Channel()
{
    Close();
}

int Channel::BindReceive(int rtpPort, const uint32_t* group, uint32_t local, int rtcpPort)
{
    // Both sockets are opened in locals and moved into the channel only at the end, so an error
    // return leaves its sockets and port numbers as they were.
    const bool multicast = group != nullptr;
    vplat::UdpSocket::Options o;
    o.nonBlocking = true;
    o.reuseAddress = multicast; // other receivers of the group beside us
    o.receiveBuffer = kReceiveSocketBuffer;
    // A DSCP value fills the upper six bits of the TOS byte: 46 becomes 184.
    o.tos = tos ? tos << 2 : -1;
    const uint32_t bindIp = multicast ? *group : local;
    vplat::UdpSocket newRtp, newRtcp;
    if (!newRtp.Open({bindIp, uint16_t(rtpPort)}, o))
        return kQvrtpSocketError;
    if (multicast && !newRtp.JoinMulticast(*group, local))
        return kQvrtpSocketError;
    const int boundPort = newRtp.Local().port;
    // A port asked for by number must open or the call fails. Otherwise RTP on 5000 tries 5001,
    // RTP on a system-chosen port lets RTCP take one too, and a multicast channel gets no RTCP
    // socket. localRtcpPort is -1 when there is none.
    if (rtcpPort != 0) {
        if (!newRtcp.Open({bindIp, uint16_t(rtcpPort)}, o))
            return kQvrtpSocketError;
    } else if (!multicast && boundPort < 65535) {
        newRtcp.Open({local, uint16_t(rtpPort == 0 ? 0 : boundPort + 1)}, o); // best effort
    }
    rtp = std::move(newRtp);
    rtcp = std::move(newRtcp);
    localRtpPort = boundPort;
    localRtcpPort = rtcp.IsOpen() ? rtcp.Local().port : -1;
    return kQvrtpOk;
}

bool Channel::EnsureSendSocket()
{
    if (rtp.IsOpen())
        return true;
    vplat::UdpSocket::Options o;
    o.nonBlocking = true;
    o.tos = tos ? tos << 2 : -1;
    return rtp.Open({0, 0}, o);
}

bool Channel::ApplyTos(int dscp)
{
    tos = dscp;
    bool ok = true;
    for (vplat::UdpSocket* s : {&rtp, &rtcp})
        if (s->IsOpen() && !s->SetTos(dscp << 2))
            ok = false;
    return ok;
}

void Channel::Close()
{
    rtp.Close();
    rtcp.Close();
    srtpSend.reset();
    srtpRecv.reset();
    rec.Close();
}

void Channel::Drain(uint8_t* buf, int64_t nowMs)
{
    for (int pass = 0; pass < 2; ++pass) {
        vplat::UdpSocket& s = pass == 0 ? rtp : rtcp;
        if (!s.IsOpen())
            continue;
        for (int k = 0; k < kDrainLimit; ++k) {
            vplat::Endpoint from;
            const ssize_t n = s.Receive(buf, kMaxDatagram, &from, 0);
            if (n < 0)
                break;
            // Tested after the read, so that a channel not listening still empties its sockets and
            // old audio does not wait for the next start.
            if (!listening)
                continue;
            if (source == Source::None || (source == Source::Only && from.ip != sourceIp)) {
                ++stats.foreignSource;
                continue;
            }
            if (size_t(n) > kMaxDatagram) { // cut by the buffer: no packet of ours
                ++stats.malformed;
                continue;
            }
            Receive(buf, size_t(n), pass == 1, nowMs);
        }
    }
}

void Channel::Discard(uint8_t* buf)
{
    for (vplat::UdpSocket* s : {&rtp, &rtcp})
        if (s->IsOpen())
            for (int k = 0; k < kDrainLimit && s->Receive(buf, kMaxDatagram, nullptr, 0) >= 0; ++k) {
            }
}

void Channel::Receive(uint8_t* buf, size_t len, bool rtcpPacket, int64_t nowMs)
{
    if (rtcpPacket)
        ReceiveRtcp(buf, len, nowMs);
    else
        ReceiveRtp(buf, len, nowMs);
}

void Channel::ReceiveRtp(uint8_t* buf, size_t len, int64_t nowMs)
{
    // RTCP multiplexed on the RTP port (payload types 200..204) goes there.
    if (IsRtcpOnRtpPort(buf, len)) {
        ReceiveRtcp(buf, len, nowMs);
        return;
    }
    if (!HasRtpVersion(buf, len, kRtpHeaderSize)) {
        ++stats.malformed;
        return;
    }
    // Authentication comes before parsing and before any change to the jitter buffer, so a packet
    // that fails it only raises a counter.
    if (srtpRecv && !srtpRecv->Unprotect(buf, len, false)) {
        ++stats.authFailed;
        return;
    }
    RtpHeader h;
    RtpPayload pl;
    if (!ParseRtp(buf, len, h, pl)) {
        ++stats.malformed;
        return;
    }
    const CodecKind kind = CodecForPayloadType(h.payloadType, recL16Pt);
    if (kind == CodecKind::None || !CodecAvailable(kind)) {
        ++stats.unknownPayload;
        return;
    }
    const uint8_t* payload = buf + pl.offset;
    // The size has to suit the codec, so the jitter buffer gets only payloads of known duration.
    const int samples = PayloadSamples(kind, payload, pl.length);
    if (samples < 0) {
        ++stats.malformed;
        return;
    }
    ++stats.packetsReceived;
    stats.remoteSsrc = h.ssrc;
    jb.Insert(h.ssrc, h.seq, h.ts, kind, payload, pl.length, samples, uint64_t(nowMs));
}

void Channel::ReceiveRtcp(uint8_t* buf, size_t len, int64_t nowMs)
{
    if (!HasRtpVersion(buf, len, 8)) {
        ++stats.malformed;
        return;
    }
    if (srtpRecv && !srtpRecv->Unprotect(buf, len, true)) {
        ++stats.authFailed;
        return;
    }
    RtcpSummary sum;
    if (!ParseRtcp(buf, len, ssrc, sum)) {
        ++stats.malformed;
        return;
    }
    // SendRtcpIfDue echoes this time stamp and the delay since it, from which the far end works
    // out the round trip.
    if (sum.haveSr) {
        lastSrNtpMid = sum.srNtpMiddle;
        lastSrArrivalMs = nowMs;
    }
    stats.rtcpReportsWithOurSsrc += sum.blocksAboutOurSsrc;
    ++stats.rtcpReceived;
}

void Channel::Pull(int64_t nowMs)
{
    std::memset(recv, 0, sizeof recv);
    if (listening)
        jb.Get(recv, uint64_t(nowMs));
    recvPeak = 0;
    for (int16_t s : recv)
        recvPeak = std::max(recvPeak, std::abs(int(s)));
    if (rec.IsOpen())
        rec.Write(recv, kTick);
}

void Channel::Send(const int16_t* pcm)
{
    // With 80-sample ticks and sendPacSize 160, every second call sends a packet. Raising small
    // sizes to a tick also keeps the loop from running with pac 0. The size must not exceed 960,
    // the room m_sendPcm has beside one tick.
    const size_t pac = size_t(std::max(sendPacSize, kTick));
    std::memcpy(m_sendPcm + m_sendFill, pcm, kTick * sizeof(int16_t));
    m_sendFill += kTick;
    while (m_sendFill >= pac) {
        uint8_t pkt[kMaxDatagram];
        RtpHeader h;
        h.payloadType = uint8_t(sendPt & 0x7F);
        h.seq = seq;
        h.ts = ts;
        h.ssrc = ssrc;
        WriteRtpHeader(pkt, h);
        const size_t n = encoder ? encoder->Encode(m_sendPcm, pac, pkt + kRtpHeaderSize, 2000) : 0;
        m_sendFill -= pac;
        std::memmove(m_sendPcm, m_sendPcm + pac, m_sendFill * sizeof(int16_t));
        // The time stamp moves on even when nothing was encoded, while the sequence number does
        // not: the receiver then sees a pause and not a lost packet.
        ts += uint32_t(pac);
        if (n == 0)
            continue;
        // The number is used up even when Protect or SendTo fails, so the next packet does not
        // reuse it.
        ++seq;
        size_t len = kRtpHeaderSize + n;
        if (srtpSend && !srtpSend->Protect(pkt, len, false))
            continue;
        if (rtp.SendTo(pkt, len, dest) > 0) {
            ++stats.packetsSent;
            stats.octetsSent += n;
        }
    }
}

void Channel::SendRtcpIfDue(int64_t nowMs)
{
    if (nowMs < nextRtcpMs)
        return;
    // Set before the checks below, so a channel without a destination is looked at again only
    // after the full interval.
    nextRtcpMs = nowMs + kRtcpIntervalMs;
    if (!haveIp || !havePort || !rtp.IsOpen())
        return;
    RtcpSenderInfo sender;
    if (sending) {
        sender.ntp = NtpNow();
        sender.rtpTs = ts;
        sender.packets = uint32_t(stats.packetsSent);
        sender.octets = uint32_t(stats.octetsSent);
    }
    RtcpReportBlock block;
    const bool report = jb.HaveSsrc();
    if (report) {
        const uint32_t expected = jb.ExpectedSinceStart();
        const uint64_t received = jb.Received();
        const uint32_t expInt = expected - prevExpected;
        const uint64_t recInt = received - prevReceived;
        prevExpected = expected;
        prevReceived = received;
        // Loss since the last report: 50 expected and 40 received give 10 * 256 / 50 = 51.
        // Received can exceed expected, which counts as no loss; a total loss would give 256 and
        // is held at 255.
        const int64_t lostInt = int64_t(expInt) - int64_t(recInt);
        block.ssrc = jb.Ssrc();
        block.fractionLost
            = (expInt == 0 || lostInt <= 0) ? 0 : uint8_t(std::min<int64_t>(255, (lostInt << 8) / expInt));
        // The report field is a signed 24-bit number, hence the limits.
        block.cumulativeLost
            = int32_t(std::clamp<int64_t>(int64_t(expected) - int64_t(received), -0x800000, 0x7FFFFF));
        block.highestSeq = jb.HighestSeq();
        // Jitter is reported in time stamp units, 8 per ms at 8 kHz.
        block.jitter = uint32_t(jb.Stats().jitterMs * 8);
        block.lastSr = lastSrNtpMid;
        // In units of 1/65536 second: 1500 ms gives 98304. It is 0 while no sender report has
        // come.
        block.delaySinceLastSr = lastSrArrivalMs ? uint32_t((nowMs - lastSrArrivalMs) * 65536 / 1000) : 0;
    }
    char cname[32];
    const int cnameLen = std::snprintf(cname, sizeof cname, "qvrtp@%u", unsigned(ssrc));
    uint8_t b[kRtcpMaxSize + kSrtpTrailerRoom];
    size_t len
        = BuildRtcp(b, ssrc, sending ? &sender : nullptr, report ? &block : nullptr, cname, size_t(cnameLen));
    if (srtpSend && !srtpSend->Protect(b, len, true))
        return;
    vplat::Endpoint to = dest;
    // Without a port set for RTCP the report goes to the one above dest.port, and without an RTCP
    // socket it leaves from the RTP one.
    to.port = uint16_t(destRtcpPort ? destRtcpPort : dest.port + 1);
    const vplat::UdpSocket& from = rtcp.IsOpen() ? rtcp : rtp;
    if (from.SendTo(b, len, to) > 0)
        ++stats.rtcpSent;
}

} // namespace qvrtp
