// RTP packets (RFC 3550) as the engine reads and writes them: pure
// functions over bytes, no state, so that the fuzz target reaches them
// directly. Every length in a packet is checked against what is there.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qvrtp {

constexpr size_t kRtpHeaderSize = 12;

struct RtpHeader {
    uint8_t payloadType = 0;
    bool marker = false;
    uint16_t seq = 0;
    uint32_t ts = 0;
    uint32_t ssrc = 0;
};

// Where the payload lies in a parsed packet.
struct RtpPayload {
    size_t offset = 0;
    size_t length = 0;
};

// Version 2 and the first bytes of a header: worth unprotecting and parsing.
bool HasRtpVersion(const uint8_t* p, size_t len, size_t minimum);
// RTCP sent on the RTP port (RFC 5761): version 2, packet type 200..204.
bool IsRtcpOnRtpPort(const uint8_t* p, size_t len);
// Reads the fixed header and finds the payload behind the CSRC list and the
// header extension, before the padding. False when any of them lies about
// its length (or the packet is shorter than a header, or not version 2).
bool ParseRtp(const uint8_t* p, size_t len, RtpHeader& header, RtpPayload& payload);
// Writes the 12-byte fixed header (version 2, no padding, extension or CSRC).
void WriteRtpHeader(uint8_t* out, const RtpHeader& header);

} // namespace qvrtp
