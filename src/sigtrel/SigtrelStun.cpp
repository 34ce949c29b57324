// STUN Binding (RFC 5389) messages: the request we send and the answer we read.
#include "sigtrel/Sigtrel.h"

#include <cstring>

namespace sigtrel::stun {

namespace {
constexpr uint16_t kBindingRequest = 0x0001;
constexpr uint16_t kBindingSuccess = 0x0101;
constexpr uint16_t kAttrMappedAddress = 0x0001;
constexpr uint16_t kAttrXorMappedAddress = 0x0020;

uint16_t Be16(const uint8_t* p)
{
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}
uint32_t Be32(const uint8_t* p)
{
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16)
        | (static_cast<uint32_t>(p[2]) << 8) | p[3];
}
} // namespace

std::vector<uint8_t> BuildBindingRequest(const uint8_t tid[12])
{
    std::vector<uint8_t> m(20, 0);
    m[0] = kBindingRequest >> 8;
    m[1] = kBindingRequest & 0xFF;
    // message length 0: no attributes
    m[4] = kMagicCookie >> 24;
    m[5] = (kMagicCookie >> 16) & 0xFF;
    m[6] = (kMagicCookie >> 8) & 0xFF;
    m[7] = kMagicCookie & 0xFF;
    memcpy(m.data() + 8, tid, 12);
    return m;
}

bool LooksLikeStun(const uint8_t* d, size_t n)
{
    // The two top bits of a STUN message are zero and the cookie is fixed;
    // an IPKTS message has version 2 at byte 5, which the cookie's 0x12 is not.
    return n >= 20 && (d[0] & 0xC0) == 0 && Be32(d + 4) == kMagicCookie && (Be16(d + 2) & 3) == 0;
}

bool ParseBindingResponse(const uint8_t* d, size_t n, const uint8_t tid[12], uint32_t* ip, uint16_t* port)
{
    if (!LooksLikeStun(d, n) || Be16(d) != kBindingSuccess || memcmp(d + 8, tid, 12) != 0)
        return false;
    const size_t bodyLen = Be16(d + 2);
    if (20 + bodyLen > n)
        return false;
    bool haveMapped = false;
    uint32_t mIp = 0;
    uint16_t mPort = 0;
    size_t off = 20;
    while (off + 4 <= 20 + bodyLen) {
        const uint16_t type = Be16(d + off);
        const size_t len = Be16(d + off + 2);
        const uint8_t* v = d + off + 4;
        if (off + 4 + len > 20 + bodyLen)
            return false;
        if ((type == kAttrXorMappedAddress || type == kAttrMappedAddress) && len >= 8 && v[1] == 0x01) {
            uint16_t p = Be16(v + 2);
            uint32_t a = Be32(v + 4);
            if (type == kAttrXorMappedAddress) {
                p ^= static_cast<uint16_t>(kMagicCookie >> 16);
                a ^= kMagicCookie;
                *ip = a;
                *port = p;
                return true; // the XOR form wins over a plain one
            }
            haveMapped = true;
            mIp = a;
            mPort = p;
        }
        off += 4 + ((len + 3) & ~size_t(3));
    }
    if (haveMapped) {
        *ip = mIp;
        *port = mPort;
    }
    return haveMapped;
}

} // namespace sigtrel::stun
