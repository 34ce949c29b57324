// Fuzzes the engine's receive path without an engine: the RTP and RTCP
// parsers, SRTP unprotection, and what the jitter buffer and the decoders
// make of a packet that parses.
// The first input byte picks the path: bit 0 through an SRTP session, bit 1
// RTCP, bit 2 "protect the rest first" (so that the parser behind a good
// SRTP tag is reached too); the rest is the datagram.
#include "qvrtp/Codecs.h"
#include "qvrtp/JitterBuffer.h"
#include "qvrtp/Rtcp.h"
#include "qvrtp/RtpPacket.h"
#include "qvrtp/Srtp.h"

#include <cstring>
#include <memory>
#include <vector>

namespace {

const unsigned char kKey[30]
    = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0};

struct Setup {
    std::unique_ptr<qvrtp::SrtpSession> sender = qvrtp::SrtpSession::Create(true, kKey);
    std::unique_ptr<qvrtp::SrtpSession> receiver = qvrtp::SrtpSession::Create(false, kKey);
    qvrtp::JitterBuffer jb;
    uint64_t nowMs = 0;
};

void Receive(Setup& s, uint8_t* p, size_t len, bool rtcp)
{
    if (rtcp || qvrtp::IsRtcpOnRtpPort(p, len)) {
        qvrtp::RtcpSummary sum;
        qvrtp::ParseRtcp(p, len, 0x5A5A5A5A, sum);
        return;
    }
    qvrtp::RtpHeader h;
    qvrtp::RtpPayload pl;
    if (!qvrtp::ParseRtp(p, len, h, pl))
        return;
    const qvrtp::CodecKind kind = qvrtp::CodecForPayloadType(h.payloadType, 97);
    if (kind == qvrtp::CodecKind::None)
        return;
    const int samples = qvrtp::PayloadSamples(kind, p + pl.offset, pl.length);
    if (samples < 0)
        return;
    s.jb.Insert(h.ssrc, h.seq, h.ts, kind, p + pl.offset, pl.length, samples, s.nowMs);
    int16_t out[80];
    for (int i = 0; i < 3; ++i, s.nowMs += 10)
        s.jb.Get(out, s.nowMs);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Setup s;
    if (size < 1 || size > 8192)
        return 0;
    const uint8_t mode = data[0];
    const bool srtp = mode & 1;
    const bool rtcp = mode & 2;
    std::vector<uint8_t> pkt(data + 1, data + size);
    size_t len = pkt.size();
    pkt.resize(len + qvrtp::kSrtpTrailerRoom);
    if (srtp && s.sender && s.receiver) {
        if ((mode & 4) && len >= (rtcp ? 8u : 12u) && len < 4000) {
            pkt[0] = uint8_t((pkt[0] & 0x3F) | 0x80); // libsrtp wants version 2 to protect
            // One SSRC only: libsrtp keeps a stream per SSRC it has seen.
            std::memset(pkt.data() + (rtcp ? 4 : 8), 0x5A, 4);
            if (!s.sender->Protect(pkt.data(), len, rtcp))
                return 0;
        }
        if (!s.receiver->Unprotect(pkt.data(), len, rtcp))
            return 0;
    }
    Receive(s, pkt.data(), len, rtcp);
    return 0;
}
