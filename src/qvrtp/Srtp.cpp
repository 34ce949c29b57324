/*
 * Wraps a libsrtp2 session for one direction, calling the library through the table from Srtp().
 * Create sets up the policy and key; Apply then picks one of four functions by direction and
 * packet kind.
 */
#include "qvrtp/Srtp.h"

#include "platform/NetSocket.h"
#include "qvrtp/LoadedLibs.h"

#include <cstring>

namespace qvrtp {

static_assert(kSrtpTrailerRoom >= SRTP_MAX_TRAILER_LEN, "room for the SRTP trailer");

std::unique_ptr<SrtpSession> SrtpSession::Create(bool outbound, const unsigned char* keySalt)
{
    const SrtpLib* lib = Srtp();
    if (!lib || !keySalt)
        return nullptr;
    srtp_policy_t p;
    std::memset(&p, 0, sizeof p);
    lib->setRtpDefault(&p.rtp); // AES-CM-128, HMAC-SHA1-80
    lib->setRtcpDefault(&p.rtcp);
    // A wildcard, so one session serves whatever SSRCs appear in its direction.
    p.ssrc.type = outbound ? ssrc_any_outbound : ssrc_any_inbound;
    unsigned char key[30];
    std::memcpy(key, keySalt, sizeof key);
    p.key = key;
    p.window_size = 1024;
    p.allow_repeat_tx = 0;
    srtp_t s = nullptr;
    const srtp_err_status_t rc = lib->create(&s, &p);
    // Wiped before rc is looked at, so that a refused key does not stay on the stack either.
    vplat::SecureWipe(key, sizeof key);
    if (rc != srtp_err_status_ok)
        return nullptr;
    std::unique_ptr<SrtpSession> session(new SrtpSession);
    session->m_lib = lib;
    session->m_session = s;
    return session;
}

SrtpSession::~SrtpSession()
{
    if (m_session)
        m_lib->dealloc(static_cast<srtp_t>(m_session));
}

bool SrtpSession::Apply(uint8_t* packet, size_t& len, bool rtcp, bool protect)
{
    using Fn = srtp_err_status_t (*)(srtp_t, void*, int*);
    const Fn fn = protect ? (rtcp ? m_lib->protectRtcp : m_lib->protect)
                          : (rtcp ? m_lib->unprotectRtcp : m_lib->unprotect);
    int l = int(len);
    if (fn(static_cast<srtp_t>(m_session), packet, &l) != srtp_err_status_ok)
        return false;
    // Reached only on success; after a failure the caller's len is unchanged, though the packet
    // bytes may not be.
    len = size_t(l);
    return true;
}

} // namespace qvrtp
