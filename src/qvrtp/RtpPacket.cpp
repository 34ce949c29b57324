/*
 * Checks, parses and writes RTP headers over raw bytes. ParseRtp moves a start offset past the
 * optional parts and an end offset back over the padding; it fills its outputs only after every
 * check has passed.
 */
#include "qvrtp/RtpPacket.h"

#include "platform/ByteOrder.h"

namespace qvrtp {

using vplat::GetBE16;
using vplat::GetBE32;

bool HasRtpVersion(const uint8_t* p, size_t len, size_t minimum)
{
    return len >= minimum && len >= 1 && (p[0] >> 6) == 2;
}

bool IsRtcpOnRtpPort(const uint8_t* p, size_t len)
{
    // Byte 1 of an RTP packet is marker and payload type, so marked packets of types 72 to 76 also
    // match.
    return HasRtpVersion(p, len, 2) && p[1] >= 200 && p[1] <= 204;
}

bool ParseRtp(const uint8_t* p, size_t len, RtpHeader& h, RtpPayload& payload)
{
    if (!HasRtpVersion(p, len, kRtpHeaderSize))
        return false;
    // Up to 15 CSRC entries of 4 bytes: the offset runs from 12 to 72.
    size_t pos = kRtpHeaderSize + size_t(p[0] & 0x0F) * 4;
    if (pos > len)
        return false;
    if (p[0] & 0x10) {
        if (pos + 4 > len)
            return false;
        const size_t ext = size_t(GetBE16(p + pos + 2)) * 4;
        if (pos + 4 + ext > len)
            return false;
        pos += 4 + ext;
    }
    size_t end = len;
    if (p[0] & 0x20) {
        const size_t pad = p[len - 1];
        // The pad count includes its own byte, so zero is invalid.
        if (pad == 0 || pad > end - pos)
            return false;
        end -= pad;
    }
    h.payloadType = p[1] & 0x7F;
    h.marker = (p[1] & 0x80) != 0;
    h.seq = GetBE16(p + 2);
    h.ts = GetBE32(p + 4);
    h.ssrc = GetBE32(p + 8);
    payload.offset = pos;
    payload.length = end - pos;
    return true;
}

void WriteRtpHeader(uint8_t* out, const RtpHeader& h)
{
    out[0] = 0x80;
    out[1] = uint8_t((h.marker ? 0x80 : 0) | (h.payloadType & 0x7F));
    vplat::PutBE16(out + 2, h.seq);
    vplat::PutBE32(out + 4, h.ts);
    vplat::PutBE32(out + 8, h.ssrc);
}

} // namespace qvrtp
