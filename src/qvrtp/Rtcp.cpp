/*
 * Reads compound RTCP packets into a summary and builds the one the engine sends. Both directions
 * work with offsets from the start of each sub-packet, whose length field counts 32-bit words less
 * one.
 */
#include "qvrtp/Rtcp.h"

#include "platform/ByteOrder.h"

#include <algorithm>
#include <cstring>

namespace qvrtp {

using vplat::GetBE16;
using vplat::GetBE32;
using vplat::PutBE16;
using vplat::PutBE32;

namespace {
constexpr uint8_t kSr = 200, kRr = 201, kSdes = 202;
constexpr size_t kBlockSize = 24;
} // namespace

bool ParseRtcp(const uint8_t* p, size_t len, uint32_t ourSsrc, RtcpSummary& out)
{
    size_t pos = 0;
    bool any = false;
    while (pos + 4 <= len) {
        const uint8_t* q = p + pos;
        if ((q[0] >> 6) != 2)
            break;
        // A length field of 6 gives 6 * 4 + 4 = 28 bytes, a sender report with no blocks.
        const size_t plen = size_t(GetBE16(q + 2)) * 4 + 4;
        if (pos + plen > len)
            break;
        const int count = q[0] & 0x1F;
        size_t blocks = 8;
        if (q[1] == kSr && plen >= 28) {
            out.haveSr = true;
            // The NTP time fills bytes 8 to 15, so its middle 32 bits start at byte 10.
            out.srNtpMiddle = GetBE32(q + 10);
            blocks = 28;
        }
        if (q[1] == kSr || q[1] == kRr) {
            // The count comes from the packet, so plen bounds the walk as well.
            for (int i = 0; i < count && blocks + kBlockSize <= plen; ++i, blocks += kBlockSize)
                if (GetBE32(q + blocks) == ourSsrc)
                    ++out.blocksAboutOurSsrc;
        }
        any = true;
        pos += plen;
    }
    return any;
}

size_t BuildRtcp(uint8_t* b, uint32_t ssrc, const RtcpSenderInfo* sender, const RtcpReportBlock* block,
                 const char* cname, size_t cnameLength)
{
    size_t pos = 0;
    b[pos++] = uint8_t(0x80 | (block ? 1 : 0));
    b[pos++] = sender ? kSr : kRr;
    // Leaves room for the length, written once the report's size is known.
    pos += 2;
    PutBE32(b + pos, ssrc);
    pos += 4;
    if (sender) {
        vplat::PutBE64(b + pos, sender->ntp);
        PutBE32(b + pos + 8, sender->rtpTs);
        PutBE32(b + pos + 12, sender->packets);
        PutBE32(b + pos + 16, sender->octets);
        pos += 20;
    }
    if (block) {
        // Clamped to the signed 24-bit range before masking, so a large count saturates instead of
        // wrapping; -1 goes out as 0xFFFFFF.
        const int32_t lost = std::clamp<int32_t>(block->cumulativeLost, -0x800000, 0x7FFFFF);
        PutBE32(b + pos, block->ssrc);
        PutBE32(b + pos + 4, uint32_t(block->fractionLost) << 24 | (uint32_t(lost) & 0xFFFFFF));
        PutBE32(b + pos + 8, block->highestSeq);
        PutBE32(b + pos + 12, block->jitter);
        PutBE32(b + pos + 16, block->lastSr);
        PutBE32(b + pos + 20, block->delaySinceLastSr);
        pos += kBlockSize;
    }
    PutBE16(b + 2, uint16_t(pos / 4 - 1));
    // SDES with a CNAME: a compound packet needs one.
    const size_t sdes = pos;
    cnameLength = std::min<size_t>(cnameLength, 255);
    b[pos++] = 0x81;
    b[pos++] = kSdes;
    pos += 2;
    PutBE32(b + pos, ssrc);
    pos += 4;
    b[pos++] = 1; // CNAME
    b[pos++] = uint8_t(cnameLength);
    std::memcpy(b + pos, cname, cnameLength);
    pos += cnameLength;
    b[pos++] = 0; // end of the item list
    // Pads to a 32-bit boundary: a 6-byte name makes 8 + 2 + 6 + 1 = 17 bytes, padded to 20.
    while ((pos - sdes) % 4)
        b[pos++] = 0;
    PutBE16(b + sdes + 2, uint16_t((pos - sdes) / 4 - 1));
    return pos;
}

} // namespace qvrtp
