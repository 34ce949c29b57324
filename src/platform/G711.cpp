/*
 * Packs a 16-bit sample into sign, three-bit exponent and four-bit mantissa, and expands such
 * bytes again, each function working alone without state.
 */
#include "platform/G711.h"

#include <algorithm>

namespace vplat {

// G.711 after ITU-T G.711 (segment search, bias 0x84 for mu-law).
uint8_t LinearToUlaw(int16_t s)
{
    int v = s;
    int sign = v < 0 ? 0x80 : 0;
    if (v < 0)
        v = -v;
    // The clip holds the biased value to 32767, so its top bit is at most bit 14; sample 0 becomes
    // 132, exponent 0, mantissa 0 and byte 0xFF.
    v = std::min(v, 32635) + 0x84;
    int exp = 7;
    for (int mask = 0x4000; (v & mask) == 0 && exp > 0; mask >>= 1)
        --exp;
    int mant = (v >> (exp + 3)) & 0x0F;
    return uint8_t(~(sign | (exp << 4) | mant));
}

int16_t UlawToLinear(uint8_t u)
{
    u = ~u;
    int t = ((u & 0x0F) << 3) + 0x84;
    t <<= (u & 0x70) >> 4;
    return int16_t((u & 0x80) ? (0x84 - t) : (t - 0x84));
}

uint8_t LinearToAlaw(int16_t s)
{
    int v = s;
    int sign = v >= 0 ? 0x80 : 0;
    // Taking one less maps -1 to 0 and -32768 to 32767, within 15 bits.
    if (v < 0)
        v = -v - 1;
    v = std::min(v, 32767);
    int exp = 7;
    for (int mask = 0x4000; (v & mask) == 0 && exp > 0; mask >>= 1)
        --exp;
    int mant = exp == 0 ? (v >> 4) & 0x0F : (v >> (exp + 3)) & 0x0F;
    return uint8_t((sign | (exp << 4) | mant) ^ 0x55);
}

int16_t AlawToLinear(uint8_t a)
{
    a ^= 0x55;
    int t = (a & 0x0F) << 4;
    int seg = (a & 0x70) >> 4;
    if (seg == 0)
        t += 8;
    else if (seg == 1)
        t += 0x108;
    else {
        t += 0x108;
        t <<= seg - 1;
    }
    return int16_t((a & 0x80) ? t : -t);
}

} // namespace vplat
