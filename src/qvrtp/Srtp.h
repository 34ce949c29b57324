// One SRTP direction of a channel: AES-CM-128 with HMAC-SHA1-80 for RTP and
// RTCP (RFC 3711), over libsrtp2 loaded on first use (LoadedLibs.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace qvrtp {

struct SrtpLib;

// Bytes protection may add behind a packet (libsrtp's trailer at most).
constexpr size_t kSrtpTrailerRoom = 144;

class SrtpSession {
public:
    // keySalt: the 16-byte master key then the 14-byte master salt; the
    // copy handed to the library is wiped. nullptr when SRTP is unavailable
    // or the library refuses the key.
    static std::unique_ptr<SrtpSession> Create(bool outbound, const unsigned char* keySalt);
    ~SrtpSession();
    SrtpSession(const SrtpSession&) = delete;
    SrtpSession& operator=(const SrtpSession&) = delete;

    // In place; `len` grows by the tag (the buffer must have
    // kSrtpTrailerRoom bytes behind the packet). False on failure.
    bool Protect(uint8_t* packet, size_t& len, bool rtcp) { return Apply(packet, len, rtcp, true); }
    // In place; `len` shrinks to the plain packet. False when the packet
    // fails authentication or replay checks.
    bool Unprotect(uint8_t* packet, size_t& len, bool rtcp) { return Apply(packet, len, rtcp, false); }

private:
    SrtpSession() = default;
    bool Apply(uint8_t* packet, size_t& len, bool rtcp, bool protect);
    const SrtpLib* m_lib = nullptr; // the table it was made with
    void* m_session = nullptr;      // srtp_t
};

} // namespace qvrtp
