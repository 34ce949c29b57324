// Fuzzes the engine's receive path: RTP and RTCP, plain and SRTP.
// The first input byte picks the path: bit 0 the SRTP channel, bit 1 RTCP,
// bit 2 "protect the rest first" (so that the parser behind a good SRTP
// tag is reached too); the rest is the datagram.
#include "qvrtp/VoiceEngine.h"

#include <srtp2/srtp.h>

#include <cstring>
#include <vector>

namespace {

const unsigned char kKey[30]
    = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0};

struct Setup {
    qvrtp::VoiceEngine engine{[] {
        qvrtp::VoiceEngine::Options o;
        o.mediaThread = false;
        o.openDevices = false;
        return o;
    }()};
    srtp_t sender = nullptr;
    Setup()
    {
        engine.Init();
        for (int ch = 0; ch < 2; ++ch) {
            engine.CreateChannel();
            engine.SetRecPort(ch, 0, nullptr, "127.0.0.1", 0);
            engine.StartListen(ch);
            engine.StartPlayout(ch);
        }
        engine.EnableSRTP(false, 1, 1, 30, 3, 20, 10, 3, kKey);
        srtp_policy_t p;
        std::memset(&p, 0, sizeof p);
        srtp_crypto_policy_set_aes_cm_128_hmac_sha1_80(&p.rtp);
        srtp_crypto_policy_set_aes_cm_128_hmac_sha1_80(&p.rtcp);
        p.ssrc.type = ssrc_any_outbound;
        unsigned char key[30];
        std::memcpy(key, kKey, 30);
        p.key = key;
        p.allow_repeat_tx = 1;
        srtp_create(&sender, &p);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Setup s;
    if (size < 1)
        return 0;
    uint8_t mode = data[0];
    int ch = mode & 1;
    bool rtcp = mode & 2;
    std::vector<uint8_t> pkt(data + 1, data + size);
    if ((mode & 4) && ch == 1 && pkt.size() >= (rtcp ? 8u : 12u) && pkt.size() < 4000) {
        pkt.resize(pkt.size() + SRTP_MAX_TRAILER_LEN + 4);
        int len = int(size - 1);
        pkt[0] = uint8_t((pkt[0] & 0x3F) | 0x80); // libsrtp wants version 2 to protect
        // One SSRC only: libsrtp keeps a stream per SSRC it has seen.
        std::memset(pkt.data() + (rtcp ? 4 : 8), 0x5A, 4);
        srtp_err_status_t rc
            = rtcp ? srtp_protect_rtcp(s.sender, pkt.data(), &len) : srtp_protect(s.sender, pkt.data(), &len);
        if (rc != srtp_err_status_ok)
            return 0;
        pkt.resize(size_t(len));
    }
    s.engine.ReceiveDatagram(ch, pkt.data(), pkt.size(), rtcp);
    s.engine.Tick();
    return 0;
}
