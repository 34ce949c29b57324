// Reading and writing multi-byte integers at byte positions. The PBX
// protocol, RTP, STUN and the file formats are big-endian; the address
// block beside a sent message, WAV headers and companion frames are
// little-endian. Every layer reads and writes them through these, never by
// hand-written shifts, so a wrong order has one place to be wrong in.
#pragma once
#include <cstdint>

namespace vplat {

constexpr uint16_t GetBE16(const uint8_t* p)
{
    return uint16_t((uint16_t(p[0]) << 8) | p[1]);
}
constexpr uint32_t GetBE24(const uint8_t* p)
{
    return (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
}
constexpr uint32_t GetBE32(const uint8_t* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}
constexpr uint64_t GetBE64(const uint8_t* p)
{
    return (uint64_t(GetBE32(p)) << 32) | GetBE32(p + 4);
}
constexpr uint16_t GetLE16(const uint8_t* p)
{
    return uint16_t(p[0] | (uint16_t(p[1]) << 8));
}
constexpr uint32_t GetLE32(const uint8_t* p)
{
    return p[0] | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

constexpr void PutBE16(uint8_t* p, uint16_t v)
{
    p[0] = uint8_t(v >> 8);
    p[1] = uint8_t(v);
}
constexpr void PutBE24(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v >> 16);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v);
}
constexpr void PutBE32(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}
constexpr void PutBE64(uint8_t* p, uint64_t v)
{
    PutBE32(p, uint32_t(v >> 32));
    PutBE32(p + 4, uint32_t(v));
}
constexpr void PutLE16(uint8_t* p, uint16_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
constexpr void PutLE32(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

} // namespace vplat
