// RTCP (RFC 3550) as the engine reads and writes it: a walk over a compound
// packet that checks every length, and the one compound packet the engine
// sends (a sender or receiver report, then SDES with a CNAME). Pure
// functions over bytes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qvrtp {

// What a received compound packet told us.
struct RtcpSummary {
    bool haveSr = false;
    uint32_t srNtpMiddle = 0;   // middle 32 bits of the last sender report's NTP time
    int blocksAboutOurSsrc = 0; // report blocks about the stream we send
};

// Walks the compound packet up to its first broken part. False when not one
// whole packet is in it (the caller counts it as malformed).
bool ParseRtcp(const uint8_t* p, size_t len, uint32_t ourSsrc, RtcpSummary& out);

struct RtcpSenderInfo {
    uint64_t ntp = 0; // 32.32 fixed point seconds since 1900
    uint32_t rtpTs = 0;
    uint32_t packets = 0;
    uint32_t octets = 0;
};

struct RtcpReportBlock {
    uint32_t ssrc = 0;
    uint8_t fractionLost = 0;
    int32_t cumulativeLost = 0; // 24 bits on the wire
    uint32_t highestSeq = 0;
    uint32_t jitter = 0;
    uint32_t lastSr = 0;
    uint32_t delaySinceLastSr = 0; // 1/65536 s
};

// The largest packet BuildRtcp writes.
constexpr size_t kRtcpMaxSize = 8 + 20 + 24 + 8 + 2 + 255 + 1 + 3;

// A sender report (with sender info) or a receiver report, with at most one
// block, then SDES with the CNAME (at most 255 bytes). Returns the length.
size_t BuildRtcp(uint8_t* out, uint32_t ssrc, const RtcpSenderInfo* sender, const RtcpReportBlock* block,
                 const char* cname, size_t cnameLength);

} // namespace qvrtp
