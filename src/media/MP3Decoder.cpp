// MPEG audio decoding after ISO/IEC 11172-3 and 13818-3 (and the MPEG-2.5
// extension of layer III): headers, bit allocation, scale factors, Huffman
// decoding, requantization and stereo processing. Everything is floating
// point; the filter banks (MP3DecoderDsp) run four or eight lanes wide by
// the processor mask. This file is past 1,000 lines: it is the one decoder
// state and the bitstream syntax of three layers, which read best together.
#include "MP3Decoder.h"
#include "MP3DecoderDsp.h"
#include "MP3Tables.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define MP3_X86 1
#endif

namespace mp3 {

namespace {

constexpr double kPi = 3.14159265358979323846;

// Bitrates in kbit/s: [lsf][layer - 1][index].
const int kBitrates[2][3][16] = {{{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},
                                  {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
                                  {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0}},
                                 {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},
                                  {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
                                  {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0}}};

// Sampling frequencies: [0 MPEG-1, 1 MPEG-2, 2 MPEG-2.5][index].
const int kSampleRates[3][4] = {{44100, 48000, 32000, 0}, {22050, 24000, 16000, 0}, {11025, 12000, 8000, 0}};

int VersionRow(const TMP3FrameHeader& h)
{
    return h.ID ? 0 : (h.SyncKind == 2 ? 2 : 1);
}

int LayerOf(const TMP3FrameHeader& h)
{
    return 4 - h.LayerField;
}

// Length without padding from the bitrate in bit/s.
int LengthFor(const TMP3FrameHeader& h, long bitrate, int fs)
{
    if (fs <= 0)
        return 0;
    switch (LayerOf(h)) {
    case 1:
        return int(4 * (12 * bitrate / fs));
    case 2:
        return int(144 * bitrate / fs);
    default:
        return int((h.ID ? 144 : 72) * bitrate / fs);
    }
}

bool DecodeHeaderBits(const uint8_t* b, TMP3FrameHeader& h)
{
    if (b[0] != 0xFF)
        return false;
    int hi = b[1] >> 4;
    if (hi == 0xF)
        h.SyncKind = 1;
    else if (hi == 0xE)
        h.SyncKind = 2;
    else
        return false;
    h.ID = (b[1] >> 3) & 1;
    h.LayerField = (b[1] >> 1) & 3;
    h.Protection = b[1] & 1;
    h.BitrateIndex = b[2] >> 4;
    h.SampleRateIndex = (b[2] >> 2) & 3;
    h.Padding = (b[2] >> 1) & 1;
    h.Private = b[2] & 1;
    h.Mode = b[3] >> 6;
    h.ModeExt = (b[3] >> 4) & 3;
    h.Copyright = (b[3] >> 3) & 1;
    h.Original = (b[3] >> 2) & 1;
    h.Emphasis = b[3] & 3;
    if (h.LayerField == 0)
        return false;
    // MPEG-2.5 with the ID bit set is a reserved combination.
    if (h.SyncKind == 2 && h.ID == 1)
        return false;
    return true;
}

int PaddingSlot(const TMP3FrameHeader& h)
{
    return LayerOf(h) == 1 ? 4 : 1;
}

// ---------------------------------------------------------------------------
// Bit reading. The byte buffers behind a reader always have at least 8
// readable bytes past every position a reader may reach.

struct BitReader {
    const uint8_t* base = nullptr;
    size_t pos = 0; // in bits
    size_t end = 0; // in bits; reads past it give zeros (checked reader)

    __attribute__((always_inline)) inline uint32_t Peek32() const
    {
        uint64_t v;
        std::memcpy(&v, base + (pos >> 3), 8);
        v = __builtin_bswap64(v);
        return uint32_t((v << (pos & 7)) >> 32);
    }
    // Unchecked read of n (0..25) bits; the caller bounds pos.
    __attribute__((always_inline)) inline uint32_t Get(int n)
    {
        if (n == 0)
            return 0;
        uint32_t r = Peek32() >> (32 - n);
        pos += size_t(n);
        return r;
    }
    // Checked read: beyond `end` the bits are zero and pos stays at end.
    __attribute__((always_inline)) inline uint32_t GetChecked(int n)
    {
        if (n == 0)
            return 0;
        if (pos + size_t(n) > end) {
            pos = end;
            return 0;
        }
        return Get(n);
    }
};

// A reader of the same bits for the hot loops: a 64-bit window kept in a
// register and topped up to at least 56 bits without a branch (the bytes
// are loaded eight at a time; the bits past the count are the stream's
// next ones, so loading them again changes nothing). Unchecked: the caller
// bounds what it reads, and the buffer has 8 readable bytes past that.
struct BitCache {
    const uint8_t* base;
    const uint8_t* p;  // next byte to load
    uint64_t bits = 0; // the window, first bit in the top bit
    int count = 0;     // valid bits in the window
    explicit BitCache(const BitReader& br) : base(br.base), p(br.base + (br.pos >> 3))
    {
        Refill();
        Skip(uint32_t(br.pos & 7));
    }
    __attribute__((always_inline)) inline void Refill()
    {
        uint64_t v;
        std::memcpy(&v, p, 8);
        bits |= __builtin_bswap64(v) >> count;
        p += (63 - count) >> 3;
        count |= 56;
    }
    // Position of the next bit to read.
    __attribute__((always_inline)) inline size_t Pos() const { return size_t(p - base) * 8 - size_t(count); }
    __attribute__((always_inline)) inline uint32_t Peek32() const { return uint32_t(bits >> 32); }
    // At most the bits in the window (56 after a refill).
    __attribute__((always_inline)) inline void Skip(uint32_t n)
    {
        bits <<= n;
        count -= int(n);
    }
    // n from 1 to 32, without a refill.
    __attribute__((always_inline)) inline uint32_t Take(int n)
    {
        uint32_t r = uint32_t(bits >> (64 - n));
        Skip(uint32_t(n));
        return r;
    }
};

// ---------------------------------------------------------------------------
// Huffman lookup tables derived from the code tables at start-up.

struct HuffTable {
    // Entries: leaf = (signed << 24) | (len << 16) | (x << 4) | y, with len
    // the whole code length and signed that length plus the sign bits of
    // the values that are not 0 (what a pair without escape, or a count-1
    // quadruple, takes);
    // sub-table = 0x80000000 | (bits << 24) | offset. Tables that differ
    // only in their linbits share one store.
    std::shared_ptr<const std::vector<uint32_t>> store;
    const uint32_t* entries = nullptr;
    int linbits = 0;
    bool present = false;
};

// First-level lookup bits: codes up to this length take one lookup.
constexpr int kFirstBits = 10;

// quadruples: a count-1 table, whose values are four 1-bit magnitudes.
HuffTable BuildHuff(const mp3tab::HuffSource& src, bool quadruples = false)
{
    HuffTable t;
    t.linbits = src.linbits;
    if (!src.dim)
        return t;
    t.present = true;
    const int n = src.dim * src.dim;
    std::vector<uint32_t> entries(1u << kFirstBits, 0);
    // Longest code below each first-level prefix decides its sub-table size.
    std::vector<int> subBits(1u << kFirstBits, 0);
    for (int i = 0; i < n; ++i) {
        int len = src.lengths[i];
        if (len > kFirstBits) {
            uint32_t prefix = uint32_t(src.codes[i]) >> (len - kFirstBits);
            subBits[prefix] = std::max(subBits[prefix], len - kFirstBits);
        }
    }
    for (uint32_t p = 0; p < (1u << kFirstBits); ++p) {
        if (subBits[p]) {
            uint32_t off = uint32_t(entries.size());
            entries.resize(off + (1u << subBits[p]), 0);
            entries[p] = 0x80000000u | (uint32_t(subBits[p]) << 24) | off;
        }
    }
    for (int i = 0; i < n; ++i) {
        int len = src.lengths[i];
        uint32_t code = src.codes[i];
        const uint32_t x = uint32_t(i / src.dim), y = uint32_t(i % src.dim);
        const uint32_t withSigns
            = uint32_t(len) + (quadruples ? uint32_t(__builtin_popcount(unsigned(i))) : (x != 0) + (y != 0));
        uint32_t leaf = (withSigns << 24) | (uint32_t(len) << 16) | (x << 4) | y;
        if (len <= kFirstBits) {
            uint32_t first = code << (kFirstBits - len);
            for (uint32_t k = 0; k < (1u << (kFirstBits - len)); ++k)
                entries[first + k] = leaf;
        } else {
            uint32_t prefix = code >> (len - kFirstBits);
            uint32_t e = entries[prefix];
            int sb = int((e >> 24) & 0x1F);
            uint32_t off = e & 0xFFFFFF;
            int rest = len - kFirstBits;
            uint32_t low = code & ((1u << rest) - 1);
            uint32_t first = low << (sb - rest);
            for (uint32_t k = 0; k < (1u << (sb - rest)); ++k)
                entries[off + first + k] = leaf;
        }
    }
    auto store = std::make_shared<const std::vector<uint32_t>>(std::move(entries));
    t.entries = store->data();
    t.store = std::move(store);
    return t;
}

// The values of a count-1 quadruple (v, w, x, y): 0, 1 or -1.
struct Quad {
    float v[4];
};

// A run of lines that share one requantization gain, up to `end`.
struct GainSegment {
    int end;
    float gain;
};

struct Tables {
    HuffTable big[32];
    HuffTable count1[2];
    float pow43[8207 + 16];
    float pow43Signed[31]; // sign(q) |q|^(4/3) for q = -15 .. 15
    Quad quads[16][16];    // count-1 values by code and the four bits after it
    float isRatioL[7], isRatioR[7];
    float layer12Scale[64];
    float pow2Quarter[1024]; // 2^((q - 768) / 4): the gains of layer III requantization
    Tables()
    {
        for (int i = 0; i < 32; ++i) {
            const mp3tab::HuffSource& src = mp3tab::kBigValueSources[i];
            if (i > 0 && src.codes && src.codes == mp3tab::kBigValueSources[i - 1].codes) {
                big[i] = big[i - 1];
                big[i].linbits = src.linbits;
            } else {
                big[i] = BuildHuff(src);
            }
        }
        for (int i = 0; i < 2; ++i)
            count1[i] = BuildHuff(mp3tab::kCount1Sources[i], true);
        for (int i = 0; i < int(sizeof(pow43) / sizeof(pow43[0])); ++i)
            pow43[i] = float(std::pow(double(i), 4.0 / 3.0));
        for (int q = -15; q <= 15; ++q)
            pow43Signed[q + 15] = q < 0 ? -pow43[-q] : pow43[q];
        for (int code = 0; code < 16; ++code)
            for (int next = 0; next < 16; ++next) {
                Quad& qd = quads[code][next];
                int signs = 0;
                for (int k = 0; k < 4; ++k) {
                    qd.v[k] = 0.0f;
                    if ((code >> (3 - k)) & 1)
                        qd.v[k] = ((next >> (3 - signs++)) & 1) ? -1.0f : 1.0f;
                }
            }
        for (int i = 0; i < 7; ++i) {
            double th = i * kPi / 12;
            double s = std::sin(th), co = std::cos(th);
            isRatioL[i] = float(s / (s + co));
            isRatioR[i] = float(co / (s + co));
        }
        for (int i = 0; i < 1024; ++i)
            pow2Quarter[i] = float(std::exp2((i - 768) * 0.25));
        for (int i = 0; i < 63; ++i)
            layer12Scale[i] = float(2.0 * std::pow(2.0, -i / 3.0));
        layer12Scale[63] = 0.0f;
    }
};

const Tables& T()
{
    static const Tables t;
    return t;
}

// Scale-factor band boundaries: [row 0..8 = MPEG-1 44.1/48/32, MPEG-2
// 22.05/24/16, MPEG-2.5 11.025/12/8].
const int kLongBands[9][23]
    = {{0, 4, 8, 12, 16, 20, 24, 30, 36, 44, 52, 62, 74, 90, 110, 134, 162, 196, 238, 288, 342, 418, 576},
       {0, 4, 8, 12, 16, 20, 24, 30, 36, 42, 50, 60, 72, 88, 106, 128, 156, 190, 230, 276, 330, 384, 576},
       {0, 4, 8, 12, 16, 20, 24, 30, 36, 44, 54, 66, 82, 102, 126, 156, 194, 240, 296, 364, 448, 550, 576},
       {0, 6, 12, 18, 24, 30, 36, 44, 54, 66, 80, 96, 116, 140, 168, 200, 238, 284, 336, 396, 464, 522, 576},
       {0, 6, 12, 18, 24, 30, 36, 44, 54, 66, 80, 96, 114, 136, 162, 194, 232, 278, 332, 394, 464, 540, 576},
       {0, 6, 12, 18, 24, 30, 36, 44, 54, 66, 80, 96, 116, 140, 168, 200, 238, 284, 336, 396, 464, 522, 576},
       {0, 6, 12, 18, 24, 30, 36, 44, 54, 66, 80, 96, 116, 140, 168, 200, 238, 284, 336, 396, 464, 522, 576},
       {0, 6, 12, 18, 24, 30, 36, 44, 54, 66, 80, 96, 116, 140, 168, 200, 238, 284, 336, 396, 464, 522, 576},
       {0,   12,  24,  36,  48,  60,  72,  88,  108, 132, 160, 192,
        232, 280, 336, 400, 476, 566, 568, 570, 572, 574, 576}};
const int kShortBands[9][14] = {{0, 4, 8, 12, 16, 22, 30, 40, 52, 66, 84, 106, 136, 192},
                                {0, 4, 8, 12, 16, 22, 28, 38, 50, 64, 80, 100, 126, 192},
                                {0, 4, 8, 12, 16, 22, 30, 42, 58, 78, 104, 138, 180, 192},
                                {0, 4, 8, 12, 18, 24, 32, 42, 56, 74, 100, 132, 174, 192},
                                {0, 4, 8, 12, 18, 26, 36, 48, 62, 80, 104, 136, 180, 192},
                                {0, 4, 8, 12, 18, 26, 36, 48, 62, 80, 104, 134, 174, 192},
                                {0, 4, 8, 12, 18, 26, 36, 48, 62, 80, 104, 134, 174, 192},
                                {0, 4, 8, 12, 18, 26, 36, 48, 62, 80, 104, 134, 174, 192},
                                {0, 8, 16, 24, 36, 52, 72, 96, 124, 160, 162, 164, 166, 192}};
const int kPretab[22] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 3, 3, 3, 2, 0};
const int kSlen1[16] = {0, 0, 0, 0, 3, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4};
const int kSlen2[16] = {0, 1, 2, 3, 0, 1, 2, 3, 1, 2, 3, 1, 2, 3, 2, 3};
const int kLsfSfbCount[6][3][4]
    = {{{6, 5, 5, 5}, {9, 9, 9, 9}, {6, 9, 9, 9}},       {{6, 5, 7, 3}, {9, 9, 12, 6}, {6, 9, 12, 6}},
       {{11, 10, 0, 0}, {18, 18, 0, 0}, {15, 18, 0, 0}}, {{7, 7, 7, 0}, {12, 12, 12, 0}, {6, 15, 12, 0}},
       {{6, 6, 6, 3}, {12, 9, 9, 6}, {6, 12, 9, 6}},     {{8, 8, 5, 0}, {15, 12, 9, 0}, {6, 18, 9, 0}}};
const int kLinbits[32]
    = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 6, 8, 10, 13, 4, 5, 6, 7, 8, 9, 11, 13};

// Layer II allocation: quantization levels per allocation value.
struct L2Row {
    int nbal;
    int levels[16]; // levels[alloc]; 0 for alloc 0
};
const L2Row kRowA0 = {4, {0, 3, 7, 15, 31, 63, 127, 255, 511, 1023, 2047, 4095, 8191, 16383, 32767, 65535}};
const L2Row kRowA3 = {4, {0, 3, 5, 7, 9, 15, 31, 63, 127, 255, 511, 1023, 2047, 4095, 8191, 65535}};
const L2Row kRowA11 = {3, {0, 3, 5, 7, 9, 15, 31, 65535}};
const L2Row kRowA23 = {2, {0, 3, 5, 65535}};
const L2Row kRowC0 = {4, {0, 3, 5, 9, 15, 31, 63, 127, 255, 511, 1023, 2047, 4095, 8191, 16383, 32767}};
const L2Row kRowC2 = {3, {0, 3, 5, 9, 15, 31, 63, 127}};
const L2Row kRowL0 = {4, {0, 3, 5, 7, 9, 15, 31, 63, 127, 255, 511, 1023, 2047, 4095, 8191, 16383}};
const L2Row kRowL4 = {3, {0, 3, 5, 9, 15, 31, 63, 127}};
const L2Row kRowL11 = {2, {0, 3, 5, 9}};

struct L2Table {
    int sblimit;
    const L2Row* rows[32];
    // 2 / levels and -(levels - 1) / levels per subband and allocation.
    float mul[32][16];
    float add[32][16];
};

// The three values of a grouped code (levels 3, 5 and 9), packed 4 bits each.
struct L2Groups {
    uint16_t g3[32], g5[128], g9[1024];
    L2Groups()
    {
        auto fill = [](uint16_t* t, int n, int levels) {
            for (int c = 0; c < n; ++c) {
                int code = c, packed = 0;
                for (int k = 0; k < 3; ++k) {
                    packed |= (code % levels) << (4 * k);
                    code /= levels;
                }
                t[c] = uint16_t(packed);
            }
        };
        fill(g3, 32, 3);
        fill(g5, 128, 5);
        fill(g9, 1024, 9);
    }
};
const L2Groups& Groups()
{
    static const L2Groups g;
    return g;
}

L2Table MakeL2(char which)
{
    L2Table t{};
    switch (which) {
    case 'a':
    case 'b':
        t.sblimit = which == 'a' ? 27 : 30;
        for (int i = 0; i < t.sblimit; ++i)
            t.rows[i] = i < 3 ? &kRowA0 : i < 11 ? &kRowA3 : i < 23 ? &kRowA11 : &kRowA23;
        break;
    case 'c':
    case 'd':
        t.sblimit = which == 'c' ? 8 : 12;
        for (int i = 0; i < t.sblimit; ++i)
            t.rows[i] = i < 2 ? &kRowC0 : &kRowC2;
        break;
    default:
        t.sblimit = 30;
        for (int i = 0; i < t.sblimit; ++i)
            t.rows[i] = i < 4 ? &kRowL0 : i < 11 ? &kRowL4 : &kRowL11;
        break;
    }
    for (int i = 0; i < t.sblimit; ++i)
        for (int a = 0; a < 16; ++a) {
            int levels = t.rows[i]->levels[a];
            t.mul[i][a] = levels > 0 ? 2.0f / float(levels) : 0.0f;
            t.add[i][a] = levels > 0 ? -float(levels - 1) / float(levels) : 0.0f;
        }
    return t;
}

// The MPEG-1 allocation table for a bitrate (kbit/s) and channel count.
char L2TableFor(int kbps, int channels, int fs)
{
    int perCh = kbps / channels;
    if ((fs == 48000 && perCh >= 56) || (perCh >= 56 && perCh <= 80))
        return 'a';
    if (fs != 48000 && perCh >= 96)
        return 'b';
    if (fs != 32000 && perCh <= 48)
        return 'c';
    return 'd';
}

// Free format has its table by sampling frequency alone: the bitrate a
// frame length implies is not the one the encoder chose its table by (a
// 192 kbit/s stereo frame at 44.1 kHz implies 191).
char L2FreeFormatTable(int fs)
{
    return fs == 48000 ? 'a' : 'b';
}

// Bits of one sample (or of one group of three) for a level count.
inline int L2Bits(int levels, bool& grouped)
{
    grouped = levels == 3 || levels == 5 || levels == 9;
    if (levels == 3)
        return 5;
    if (levels == 5)
        return 7;
    if (levels == 9)
        return 10;
    int b = 0;
    while ((1 << b) < levels + 1)
        ++b;
    return b;
}

// ---------------------------------------------------------------------------
// Processor detection.

int DetectCpu()
{
    int mask = 0;
#if MP3_X86
    __builtin_cpu_init();
    if (__builtin_cpu_supports("sse2"))
        mask |= mccMMXBit;
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma"))
        mask |= mcc3DNowBit;
#endif
    return mask;
}

#if MP3_X86
// 16-bit output of n samples per channel: scale, round to nearest, saturate.
__attribute__((target("sse2"))) void Emit16Sse2(const float* l, const float* r, int n, int16_t* out)
{
    const __m128 scale = _mm_set1_ps(32768.0f);
    int i = 0;
    if (r) {
        for (; i + 4 <= n; i += 4) {
            __m128 a = _mm_mul_ps(_mm_loadu_ps(l + i), scale);
            __m128 b = _mm_mul_ps(_mm_loadu_ps(r + i), scale);
            __m128i lo = _mm_cvtps_epi32(_mm_unpacklo_ps(a, b));
            __m128i hi = _mm_cvtps_epi32(_mm_unpackhi_ps(a, b));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * i), _mm_packs_epi32(lo, hi));
        }
    } else {
        for (; i + 8 <= n; i += 8) {
            __m128i lo = _mm_cvtps_epi32(_mm_mul_ps(_mm_loadu_ps(l + i), scale));
            __m128i hi = _mm_cvtps_epi32(_mm_mul_ps(_mm_loadu_ps(l + i + 4), scale));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packs_epi32(lo, hi));
        }
    }
    // n is a multiple of 8 for every frame size; nothing is left over.
}
#endif

// ---------------------------------------------------------------------------
// Layer III side information.

struct Granule {
    int part23 = 0, bigValues = 0, globalGain = 0, sfCompress = 0;
    int windowSwitching = 0, blockType = 0, mixed = 0;
    int tableSelect[3] = {}, subblockGain[3] = {};
    int region0 = 0, region1 = 0, preflag = 0, sfScale = 0, count1Table = 0;
};

} // namespace

// ---------------------------------------------------------------------------

struct TMP3Decoder::State {
    const Tables* tab = &T(); // looked up once: the hot loops skip the guard of T()
    bool inited = false;
    TMP3FrameHeader first{};
    int layer = 0;
    int lsf = 0;     // 1: lower sampling frequencies (MPEG-2 / 2.5)
    int bandRow = 0; // scale-factor band table row
    int fs = 0;      // Hz
    int streamChannels = 0;
    int outChannels = 0;
    int channelMode = 0; // kOutBoth .. kOutRight
    int down = 0;
    bool out8 = false, outFloat = false;
    int sbLimit = 32;
    int frameSize = 0;
    int samplesPerChannel = 0; // per frame at the stream's rate
    L2Table l2{};
    char l2Which = 0;

    // Layer III.
    static constexpr int kResCap = 8192 + 1024;
    uint8_t res[kResCap + 64] = {};
    int resHeld = 0;
    // Room after the lines for the filter bank's whole-group reads.
    float xr[2][576 + 8] = {};
    int nonzero[2] = {};
    dsp::HybridOverlap overlap[2] = {};
    int sfLong[2][22] = {};
    int sfShort[2][13][3] = {};
    int scfsi[2][4] = {};
    Granule gr[2][2];
    int reorder[576] = {};      // short-block reorder (non-mixed)
    int reorderMixed[576] = {}; // short-block reorder (mixed)

    // Synthesis: subband-major input rows (zero past the blocks in use),
    // history and output of each channel.
    alignas(32) float rows[2][32 * dsp::kRowStride] = {};
    dsp::SynthHistory synth[2] = {};
    float pcm[2][1152] = {};

    // Layer I/II frame copy (with zero padding for the bit reader).
    uint8_t frameCopy[16384 + 64] = {};

    // Equalizer.
    float sbEq[32] = {};
    bool sbEqOn = false;
    float freqEq[576] = {};
    bool freqEqOn = false;

    int cpuMask = 0;
    dsp::Lanes lanes = dsp::Lanes::Four;

    void ChooseSimd() { lanes = (cpuMask & mcc3DNowBit) ? dsp::Lanes::Eight : dsp::Lanes::Four; }

    void Reset()
    {
        resHeld = 0;
        std::memset(xr, 0, sizeof(xr));
        for (int c = 0; c < 2; ++c) {
            overlap[c].Clear();
            synth[c].Clear();
        }
        std::memset(rows, 0, sizeof(rows));
        std::memset(sfLong, 0, sizeof(sfLong));
        std::memset(sfShort, 0, sizeof(sfShort));
    }

    void BuildReorder()
    {
        const int* s = kShortBands[bandRow];
        for (int i = 0; i < 576; ++i)
            reorder[i] = reorderMixed[i] = i;
        for (int sfb = 0; sfb < 13; ++sfb) {
            int width = s[sfb + 1] - s[sfb];
            for (int w = 0; w < 3; ++w)
                for (int i = 0; i < width; ++i) {
                    int b = 3 * s[sfb] + w * width + i;
                    int f = s[sfb] + i;
                    int r = (f / 6) * 18 + w * 6 + (f % 6);
                    reorder[r] = b;
                    if (sfb >= 3)
                        reorderMixed[r] = b;
                }
        }
    }

    // The blocks of channel ch in rows[ch] through the synthesis filter
    // into pcm[ch][at ..].
    void Synth(int ch, int blocks, int at)
    {
        dsp::Synthesize(lanes, synth[ch], rows[ch], blocks, sbEqOn && down == 0 ? sbEq : nullptr,
                        &pcm[ch][at]);
    }

    int PcmBytes() const
    {
        int n = (samplesPerChannel >> down) * outChannels;
        return outFloat ? n * 4 : out8 ? n : n * 2;
    }

    // Output of the frame: channel choice, rate reduction, sample format.
    int Emit(void* output, size_t capacity, bool silent)
    {
        int bytes = PcmBytes();
        if (size_t(bytes) > capacity)
            return -1;
        int n = samplesPerChannel >> down;
        int step = 1 << down;
        int chIn = streamChannels;
#if MP3_X86
        // A NaN from a damaged frame becomes the integer minimum and then
        // saturates: still a bounded sample.
        if (!silent && !outFloat && !out8 && down == 0 && (cpuMask & mccMMXBit)
            && (outChannels == 2 || chIn == 1)) {
            Emit16Sse2(pcm[0], outChannels == 2 ? pcm[1] : nullptr, n, static_cast<int16_t*>(output));
            return bytes;
        }
#endif
        for (int i = 0; i < n; ++i) {
            for (int c = 0; c < outChannels; ++c) {
                float v;
                if (silent)
                    v = 0.0f;
                else if (chIn == 1)
                    v = pcm[0][i * step];
                else if (outChannels == 2)
                    v = pcm[c][i * step];
                else if (channelMode == kOutMix)
                    v = 0.5f * (pcm[0][i * step] + pcm[1][i * step]);
                else if (channelMode == kOutRight)
                    v = pcm[1][i * step];
                else
                    v = pcm[0][i * step];
                int idx = i * outChannels + c;
                if (outFloat) {
                    static_cast<float*>(output)[idx] = v;
                    continue;
                }
                float s = v * 32768.0f;
                int q;
                if (s != s)
                    q = 0; // a damaged frame may give NaN
                else if (s >= 32767.0f)
                    q = 32767;
                else if (s <= -32768.0f)
                    q = -32768;
                else
                    q = s >= 0 ? int(s + 0.5f) : -int(-s + 0.5f);
                if (out8)
                    static_cast<uint8_t*>(output)[idx] = uint8_t(((q >> 8) & 0xFF) ^ 0x80);
                else
                    static_cast<int16_t*>(output)[idx] = int16_t(q);
            }
        }
        return bytes;
    }

    TMP3DecodeResult DecodeLayer12(const uint8_t* frame, size_t frameBytes, void* output, size_t cap);
    TMP3DecodeResult DecodeLayer3(const uint8_t* frame, size_t frameBytes, void* output, size_t cap);
    void Layer3Granule(int g, const TMP3FrameHeader& h, BitReader& br, size_t mainStartBits,
                       size_t mainEndBits, int nch);
    void ReadScaleFactorsMpeg1(BitReader& br, int g, int ch);
    void ReadScaleFactorsLsf(BitReader& br, int ch, bool isRight);
    int HuffmanDecode(BitReader& br, const Granule& gi, size_t partEnd, float* out, const GainSegment* seg);
    void LineGains(int ch, const Granule& gi, GainSegment* seg);
    void Stereo(const TMP3FrameHeader& h, const Granule& gl, const Granule& gr1);
    void Hybrid(int ch, const Granule& gi, int slot);
};

// ---------------------------------------------------------------------------
// Header parsing.

int ParseHeader(const uint8_t* bytes, size_t size, int available, TMP3FrameHeader& h)
{
    if (!bytes || size < 4)
        return 0;
    TMP3FrameHeader hd;
    if (!DecodeHeaderBits(bytes, hd))
        return 0;
    h = hd;
    int fs = SampleRateHz(hd);
    if (hd.BitrateIndex == 15 || fs <= 0)
        return 0;
    if (hd.BitrateIndex != 0)
        return LengthFor(hd, long(BitrateKbps(hd)) * 1000, fs);
    // Free format: find the next frame start with the same first two bytes.
    if (available < 0 || available > 10000)
        available = 10000;
    if (size_t(available) > size)
        available = int(size);
    if (available <= 0)
        return 0;
    const int limit = available - 3;
    for (int p = 24; p < limit && p < 2000; ++p) {
        if (bytes[p] != bytes[0] || bytes[p + 1] != bytes[1])
            continue;
        int cand = p - hd.Padding * PaddingSlot(hd);
        if (cand <= 0)
            continue;
        // Walk on with the candidate length; at least one more frame must match.
        int at = p, matched = 0;
        bool ok = true;
        while (at < limit) {
            if (bytes[at] != bytes[0] || bytes[at + 1] != bytes[1]) {
                ok = false;
                break;
            }
            ++matched;
            int pad = (bytes[at + 2] >> 1) & 1;
            at += cand + pad * PaddingSlot(hd);
        }
        if (ok && matched >= 1)
            return cand;
    }
    return 0;
}

int BitrateKbps(const TMP3FrameHeader& h)
{
    if (h.LayerField < 1 || h.LayerField > 3 || h.BitrateIndex < 0 || h.BitrateIndex > 15)
        return 0;
    return kBitrates[h.ID ? 0 : 1][LayerOf(h) - 1][h.BitrateIndex];
}

int SampleRateHz(const TMP3FrameHeader& h)
{
    if (h.SampleRateIndex < 0 || h.SampleRateIndex > 3)
        return 0;
    return kSampleRates[VersionRow(h)][h.SampleRateIndex];
}

int ParseFrameInfo(const uint8_t* bytes, size_t size, int available, TMP3FrameHeader& header, int& bitrate)
{
    int len = ParseHeader(bytes, size, available, header);
    bitrate = 0;
    if (len <= 0)
        return len;
    if (header.BitrateIndex != 0) {
        bitrate = BitrateKbps(header) * 1000;
    } else {
        int fs = SampleRateHz(header);
        int div = LayerOf(header) == 1 ? 48 : (LayerOf(header) == 2 || header.ID) ? 144 : 72;
        bitrate = int(int64_t(fs) * len / div);
    }
    return len;
}

int FindFirstFrame(const uint8_t* bytes, size_t count, TMP3FrameHeader& header, int& bitrate, int& offset)
{
    offset = 0;
    bitrate = 0;
    if (!bytes)
        return 0;
    for (size_t i = 0; i + 1 < count; ++i) {
        if (bytes[i] == 0xFF && (bytes[i + 1] & 0xE0) == 0xE0
            && ((bytes[i + 1] >> 4) == 0xF || (bytes[i + 1] >> 4) == 0xE)) {
            offset = int(i);
            return ParseFrameInfo(bytes + i, count - i, int(std::min<size_t>(count - i, 10000)), header,
                                  bitrate);
        }
    }
    return 0;
}

int DetectedCpuCapabilities()
{
    static const int mask = DetectCpu();
    return mask;
}

// ---------------------------------------------------------------------------

TMP3Decoder::TMP3Decoder() : s_(std::make_unique<State>())
{ }
TMP3Decoder::~TMP3Decoder() = default;

void TMP3Decoder::SetCpuCapabilities(int mask)
{
    s_->cpuMask = mask & DetectedCpuCapabilities() & 0xF;
    s_->ChooseSimd();
}
int TMP3Decoder::GetCpuCapabilities() const
{
    return s_->cpuMask;
}

float& TMP3Decoder::SubbandEqFactor(int i)
{
    return s_->sbEq[std::clamp(i, 0, 31)];
}
bool& TMP3Decoder::SubbandEqSwitch()
{
    return s_->sbEqOn;
}
float& TMP3Decoder::FreqEqFactor(int i)
{
    return s_->freqEq[std::clamp(i, 0, 575)];
}
bool& TMP3Decoder::FreqEqSwitch()
{
    return s_->freqEqOn;
}

int TMP3Decoder::InitDecoder(const TMP3FrameHeader& h, int frameSize, int downSample, int flags,
                             int frequencyLimit)
{
    State& s = *s_;
    (void)T();
    s.inited = false;
    if (h.LayerField < 1 || h.LayerField > 3 || h.SampleRateIndex < 0 || h.SampleRateIndex > 2)
        return 0;
    if (h.SyncKind != 1 && h.SyncKind != 2)
        return 0;
    if (frameSize < 1 || frameSize > 16384 - 8)
        return 0;
    s.layer = LayerOf(h);
    if (s.layer != 3 && h.SyncKind != 1)
        return 0;
    s.lsf = h.ID ? 0 : 1;
    s.fs = SampleRateHz(h);
    if (s.fs <= 0)
        return 0;
    s.bandRow = VersionRow(h) * 3 + h.SampleRateIndex;
    s.streamChannels = h.Mode == 3 ? 1 : 2;
    s.down = std::clamp(downSample, 0, 2);
    if (frequencyLimit < 1000)
        frequencyLimit = 1000;
    // The whole band is decoded when the limit reaches half the sampling
    // frequency, as the standards' full-accuracy decoding requires.
    int limit = int((int64_t(frequencyLimit) * 64 + s.fs / 2) / s.fs);
    s.sbLimit = std::min(limit, 32 >> s.down);
    if (s.layer == 2) {
        if (s.lsf) {
            s.l2Which = 'l';
            s.l2 = MakeL2('l');
        } else {
            if (h.BitrateIndex != 0) {
                static const bool okStereo[16] = {1, 0, 0, 0, 1, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0};
                static const bool okMono[16] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0};
                if (s.streamChannels == 2 ? !okStereo[h.BitrateIndex] : !okMono[h.BitrateIndex])
                    return 0;
            }
            s.l2Which = h.BitrateIndex == 0 ? L2FreeFormatTable(s.fs)
                                            : L2TableFor(BitrateKbps(h), s.streamChannels, s.fs);
            s.l2 = MakeL2(s.l2Which);
        }
    }
    s.frameSize = frameSize;
    s.first = h;
    s.channelMode = flags & kOutChannelMask;
    s.out8 = (flags & kOut8Bit) != 0;
    s.outFloat = (flags & kOutFloat) != 0;
    s.outChannels = (s.streamChannels == 1 || s.channelMode != kOutBoth) ? 1 : 2;
    s.samplesPerChannel = s.layer == 1 ? 384 : (s.layer == 2 || !s.lsf) ? 1152 : 576;
    s.BuildReorder();
    s.Reset();
    s.ChooseSimd();
    s.inited = true;
    return 1;
}

void TMP3Decoder::GetOutputFormat(TMP3OutputFormat& f) const
{
    const State& s = *s_;
    f = TMP3OutputFormat{};
    if (!s.inited)
        return;
    f.Channels = s.outChannels;
    f.SamplesPerFrame = (s.samplesPerChannel >> s.down) * s.outChannels;
    f.SampleRate = s.fs >> s.down;
    f.BitsPerSample = s.outFloat ? 32 : s.out8 ? 8 : 16;
    f.FrameSize = s.frameSize;
}

int TMP3Decoder::PcmBytesPerFrame() const
{
    return s_->inited ? s_->PcmBytes() : 0;
}

TMP3DecodeResult TMP3Decoder::DecodeFrame(const uint8_t* frame, size_t frameBytes, void* output,
                                          size_t outputCapacity)
{
    State& s = *s_;
    if (!s.inited || !frame || !output || frameBytes < 4)
        return {};
    if (s.layer == 3)
        return s.DecodeLayer3(frame, frameBytes, output, outputCapacity);
    return s.DecodeLayer12(frame, frameBytes, output, outputCapacity);
}

// ---------------------------------------------------------------------------
// Layers I and II.

TMP3DecodeResult TMP3Decoder::State::DecodeLayer12(const uint8_t* frame, size_t frameBytes, void* output,
                                                   size_t cap)
{
    TMP3FrameHeader h;
    if (!DecodeHeaderBits(frame, h) || h.SyncKind != 1 || LayerOf(h) != layer)
        return {};
    if (h.ID != first.ID || h.SampleRateIndex != first.SampleRateIndex)
        return {};
    // Each frame is sized by its own bitrate index, so a change of bitrate
    // keeps sync; free format uses the size found at the start.
    int len = h.BitrateIndex == 0 ? frameSize : LengthFor(h, long(BitrateKbps(h)) * 1000, fs);
    if (h.BitrateIndex == 15 || len <= 0)
        return {};
    int total = len + h.Padding * PaddingSlot(h);
    if (size_t(total) > frameBytes || total > 16384)
        return {};
    if (size_t(PcmBytes()) > cap)
        return {};
    std::memcpy(frameCopy, frame, size_t(total));
    std::memset(frameCopy + total, 0, 16);
    const int nchFrame = h.Mode == 3 ? 1 : 2;
    if (nchFrame != streamChannels)
        return {};
    if (layer == 2 && !lsf && h.BitrateIndex != 0) {
        // The allocation table follows the frame's own bitrate and mode.
        char which = L2TableFor(BitrateKbps(h), nchFrame, fs);
        if (which != l2Which) {
            l2 = MakeL2(which);
            l2Which = which;
        }
    }
    BitReader br;
    br.base = frameCopy;
    br.pos = 32 + (h.Protection ? 0 : 16);
    br.end = size_t(total) * 8;
    const int nch = h.Mode == 3 ? 1 : 2;
    int bound = h.Mode == 1 ? (h.ModeExt + 1) * 4 : 32;
    if (nch == 1)
        bound = 32;
    const float* scale = tab->layer12Scale;
    for (int c = 0; c < nch; ++c)
        std::memset(rows[c], 0, sizeof(rows[c]));

    if (layer == 1) {
        int alloc[2][32] = {};
        int sf[2][32] = {};
        for (int i = 0; i < 32; ++i) {
            if (i < bound) {
                for (int c = 0; c < nch; ++c)
                    alloc[c][i] = int(br.GetChecked(4));
            } else {
                alloc[0][i] = alloc[1][i] = int(br.GetChecked(4));
            }
        }
        for (int i = 0; i < 32; ++i)
            for (int c = 0; c < nch; ++c) {
                if (alloc[c][i] == 15)
                    alloc[c][i] = 0; // forbidden value
                if (alloc[c][i])
                    sf[c][i] = int(br.GetChecked(6));
            }
        for (int blk = 0; blk < 12; ++blk) {
            for (int i = 0; i < 32; ++i) {
                int shared = -1;
                for (int c = 0; c < nch; ++c) {
                    int a = alloc[c][i];
                    float v = 0.0f;
                    if (a && i < sbLimit) {
                        int nb = a + 1;
                        int code = (i >= bound && c == 1) ? shared : int(br.GetChecked(nb));
                        if (i >= bound && c == 0)
                            shared = code;
                        int n = (1 << nb) - 1;
                        v = float(2 * code - (n - 1)) / float(n) * scale[sf[c][i]];
                    } else if (a && !(i >= bound && c == 1)) {
                        // Above the subband limit the bits are still read.
                        int code = int(br.GetChecked(a + 1));
                        if (i >= bound)
                            shared = code;
                    }
                    rows[c][i * dsp::kRowStride + blk] = v;
                }
            }
        }
        for (int c = 0; c < nch; ++c)
            Synth(c, 12, 0);
    } else {
        const int limit = l2.sblimit;
        const int sbLimitHere = std::min(sbLimit, limit);
        int b2 = std::min(bound, limit);
        int alloc[2][32] = {};
        int scfsi[2][32] = {};
        int sf[2][32][3] = {};
        for (int i = 0; i < limit; ++i) {
            int nbal = l2.rows[i]->nbal;
            if (i < b2) {
                for (int c = 0; c < nch; ++c)
                    alloc[c][i] = int(br.GetChecked(nbal));
            } else {
                alloc[0][i] = alloc[1][i] = int(br.GetChecked(nbal));
            }
        }
        for (int i = 0; i < limit; ++i)
            for (int c = 0; c < nch; ++c)
                if (alloc[c][i])
                    scfsi[c][i] = int(br.GetChecked(2));
        for (int i = 0; i < limit; ++i)
            for (int c = 0; c < nch; ++c) {
                if (!alloc[c][i])
                    continue;
                int* f = sf[c][i];
                switch (scfsi[c][i]) {
                case 0:
                    f[0] = int(br.GetChecked(6));
                    f[1] = int(br.GetChecked(6));
                    f[2] = int(br.GetChecked(6));
                    break;
                case 1:
                    f[0] = f[1] = int(br.GetChecked(6));
                    f[2] = int(br.GetChecked(6));
                    break;
                case 2:
                    f[0] = f[1] = f[2] = int(br.GetChecked(6));
                    break;
                default:
                    f[0] = int(br.GetChecked(6));
                    f[1] = f[2] = int(br.GetChecked(6));
                    break;
                }
            }
        // The subbands that carry samples, in bitstream order, each with its
        // sample bits, grouping and dequantization factors per third of the
        // frame: (2 code - (levels - 1)) / levels times the scale factor.
        struct Step {
            int bits;
            const uint16_t* grouping;
            bool shared; // above the bound: channel 0's codes again
            float* row;  // null above the subband limit (bits still read)
            float mul[3], add[3];
        };
        Step steps[64];
        int nsteps = 0;
        size_t granuleBits = 0;
        const L2Groups& gt = Groups();
        for (int i = 0; i < limit; ++i)
            for (int c = 0; c < nch; ++c) {
                const int a = alloc[c][i];
                const int levels = a ? l2.rows[i]->levels[a] : 0;
                if (levels <= 0)
                    continue;
                Step& st = steps[nsteps++];
                bool grouped;
                st.bits = L2Bits(levels, grouped);
                st.grouping = !grouped ? nullptr : levels == 3 ? gt.g3 : levels == 5 ? gt.g5 : gt.g9;
                st.shared = i >= b2 && c == 1;
                st.row = i < sbLimitHere ? rows[c] + i * dsp::kRowStride : nullptr;
                for (int part = 0; part < 3; ++part) {
                    const float f = scale[sf[c][i][part]];
                    st.mul[part] = f * l2.mul[i][a];
                    st.add[part] = f * l2.add[i][a];
                }
                if (!st.shared)
                    granuleBits += size_t(grouped ? st.bits : 3 * st.bits);
            }
        // One granule's samples through a reader of n bits; prepare() comes
        // before each subband's codes (at most 3 x 16 bits).
        auto granule = [&](int g, auto&& prepare, auto&& get) {
            int codes[3] = {};
            for (int n = 0; n < nsteps; ++n) {
                const Step& st = steps[n];
                if (!st.shared) {
                    prepare();
                    if (st.grouping) {
                        const int packed = st.grouping[get(st.bits)];
                        codes[0] = packed & 15;
                        codes[1] = (packed >> 4) & 15;
                        codes[2] = packed >> 8;
                    } else {
                        codes[0] = int(get(st.bits));
                        codes[1] = int(get(st.bits));
                        codes[2] = int(get(st.bits));
                    }
                }
                if (st.row) {
                    float* r = st.row + 3 * g;
                    const float m = st.mul[g / 4], a = st.add[g / 4];
                    r[0] = float(codes[0]) * m + a;
                    r[1] = float(codes[1]) * m + a;
                    r[2] = float(codes[2]) * m + a;
                }
            }
        };
        for (int g = 0; g < 12; ++g) {
            if (br.pos + granuleBits <= br.end) {
                // The granule ends within the frame: read without checks.
                BitCache bc(br);
                granule(
                    g, [&bc] { bc.Refill(); }, [&bc](int n) { return bc.Take(n); });
                br.pos = bc.Pos();
            } else {
                // It runs past the frame's end: reads there give zeros.
                granule(
                    g, [] {}, [&br](int n) { return br.GetChecked(n); });
            }
        }
        for (int c = 0; c < nch; ++c)
            Synth(c, 36, 0);
    }
    int produced = Emit(output, cap, false);
    if (produced < 0)
        return {};
    return {total, produced};
}

// ---------------------------------------------------------------------------
// Layer III.

TMP3DecodeResult TMP3Decoder::State::DecodeLayer3(const uint8_t* frame, size_t frameBytes, void* output,
                                                  size_t cap)
{
    TMP3FrameHeader h;
    if (!DecodeHeaderBits(frame, h) || LayerOf(h) != 3)
        return {};
    if (!lsf && h.SyncKind != 1)
        return {};
    if (h.ID != first.ID || h.SyncKind != first.SyncKind || h.SampleRateIndex != first.SampleRateIndex)
        return {};
    if (h.BitrateIndex == 15)
        return {};
    int len = h.BitrateIndex == 0 ? frameSize : LengthFor(h, long(BitrateKbps(h)) * 1000, fs);
    if (len <= 0)
        return {};
    int total = len + h.Padding;
    if (size_t(total) > frameBytes)
        return {};
    if (size_t(PcmBytes()) > cap)
        return {};
    const int nch = h.Mode == 3 ? 1 : 2;
    // Stream channel count is fixed at initialisation; a frame with another
    // count is refused.
    if (nch != streamChannels)
        return {};
    const int sideBytes = lsf ? (nch == 1 ? 9 : 17) : (nch == 1 ? 17 : 32);
    const int headBytes = 4 + (h.Protection ? 0 : 2);
    const int mainLen = total - headBytes - sideBytes;
    if (mainLen < 0 || mainLen > 8192)
        return {};

    // Side information.
    uint8_t side[40] = {};
    std::memcpy(side, frame + headBytes, size_t(sideBytes));
    BitReader sr;
    sr.base = side;
    sr.pos = 0;
    sr.end = size_t(sideBytes) * 8;
    int mainDataBegin = int(sr.Get(lsf ? 8 : 9));
    sr.pos += size_t(lsf ? (nch == 1 ? 1 : 2) : (nch == 1 ? 5 : 3));
    const int ngr = lsf ? 1 : 2;
    if (!lsf)
        for (int c = 0; c < nch; ++c)
            for (int b = 0; b < 4; ++b)
                scfsi[c][b] = int(sr.Get(1));
    for (int g = 0; g < ngr; ++g)
        for (int c = 0; c < nch; ++c) {
            Granule& gi = gr[g][c];
            gi = Granule{};
            gi.part23 = int(sr.Get(12));
            gi.bigValues = std::min(int(sr.Get(9)), 288);
            gi.globalGain = int(sr.Get(8));
            gi.sfCompress = int(sr.Get(lsf ? 9 : 4));
            gi.windowSwitching = int(sr.Get(1));
            if (gi.windowSwitching) {
                gi.blockType = int(sr.Get(2));
                gi.mixed = int(sr.Get(1));
                gi.tableSelect[0] = int(sr.Get(5));
                gi.tableSelect[1] = int(sr.Get(5));
                for (int w = 0; w < 3; ++w)
                    gi.subblockGain[w] = int(sr.Get(3));
                // Block type 0 with window switching is forbidden; decode it
                // as a normal long block.
                if (gi.blockType == 0)
                    gi.windowSwitching = 0, gi.mixed = 0;
                gi.region0 = (gi.blockType == 2 && !gi.mixed) ? 8 : 7;
                gi.region1 = 20 - gi.region0;
            } else {
                for (int r = 0; r < 3; ++r)
                    gi.tableSelect[r] = int(sr.Get(5));
                gi.region0 = int(sr.Get(4));
                gi.region1 = int(sr.Get(3));
            }
            if (!lsf)
                gi.preflag = int(sr.Get(1));
            gi.sfScale = int(sr.Get(1));
            gi.count1Table = int(sr.Get(1));
        }

    // Reservoir: make room, then append this frame's main data.
    if (resHeld + mainLen > kResCap) {
        int keep = std::min(resHeld, 511);
        std::memmove(res, res + resHeld - keep, size_t(keep));
        resHeld = keep;
    }
    const int before = resHeld;
    std::memcpy(res + resHeld, frame + headBytes + sideBytes, size_t(mainLen));
    resHeld += mainLen;
    std::memset(res + resHeld, 0, 32); // the hot readers load 8 bytes ahead

    if (mainDataBegin > before) {
        // The main data begins in frames we do not have: a frame of silence.
        int produced = Emit(output, cap, true);
        if (produced < 0)
            return {};
        return {total, produced};
    }
    BitReader br;
    br.base = res;
    br.pos = size_t(before - mainDataBegin) * 8;
    br.end = size_t(resHeld) * 8;
    for (int g = 0; g < ngr; ++g)
        Layer3Granule(g, h, br, br.pos, br.end, nch);
    int produced = Emit(output, cap, false);
    if (produced < 0)
        return {};
    return {total, produced};
}

void TMP3Decoder::State::ReadScaleFactorsMpeg1(BitReader& br, int g, int ch)
{
    const Granule& gi = gr[g][ch];
    int slen1 = kSlen1[gi.sfCompress], slen2 = kSlen2[gi.sfCompress];
    if (gi.windowSwitching && gi.blockType == 2) {
        int sfb = 0;
        if (gi.mixed) {
            for (int b = 0; b < 8; ++b)
                sfLong[ch][b] = int(br.Get(slen1));
            sfb = 3;
        }
        for (; sfb < 6; ++sfb)
            for (int w = 0; w < 3; ++w)
                sfShort[ch][sfb][w] = int(br.Get(slen1));
        for (; sfb < 12; ++sfb)
            for (int w = 0; w < 3; ++w)
                sfShort[ch][sfb][w] = int(br.Get(slen2));
        for (int w = 0; w < 3; ++w)
            sfShort[ch][12][w] = 0;
    } else {
        static const int groups[5] = {0, 6, 11, 16, 21};
        for (int q = 0; q < 4; ++q) {
            if (g == 1 && scfsi[ch][q])
                continue; // kept from granule 0
            int bits = q < 2 ? slen1 : slen2;
            for (int b = groups[q]; b < groups[q + 1]; ++b)
                sfLong[ch][b] = int(br.Get(bits));
        }
        sfLong[ch][21] = 0;
    }
}

void TMP3Decoder::State::ReadScaleFactorsLsf(BitReader& br, int ch, bool isRight)
{
    const Granule& gi = gr[0][ch];
    int slen[4] = {};
    int row;
    int sfc = gi.sfCompress;
    if (!isRight) {
        if (sfc < 400) {
            slen[0] = (sfc >> 4) / 5;
            slen[1] = (sfc >> 4) % 5;
            slen[2] = (sfc & 15) >> 2;
            slen[3] = sfc & 3;
            row = 0;
        } else if (sfc < 500) {
            sfc -= 400;
            slen[0] = (sfc >> 2) / 5;
            slen[1] = (sfc >> 2) % 5;
            slen[2] = sfc & 3;
            row = 1;
        } else {
            sfc -= 500;
            slen[0] = sfc / 3;
            slen[1] = sfc % 3;
            row = 2;
            gr[0][ch].preflag = 1;
        }
    } else {
        int isc = sfc >> 1;
        if (isc < 180) {
            slen[0] = isc / 36;
            slen[1] = (isc % 36) / 6;
            slen[2] = (isc % 36) % 6;
            row = 3;
        } else if (isc < 244) {
            isc -= 180;
            slen[0] = (isc % 64) >> 4;
            slen[1] = (isc % 16) >> 2;
            slen[2] = isc % 4;
            row = 4;
        } else {
            isc -= 244;
            slen[0] = isc / 3;
            slen[1] = isc % 3;
            row = 5;
        }
    }
    int kind = (gi.windowSwitching && gi.blockType == 2) ? (gi.mixed ? 2 : 1) : 0;
    const int* counts = kLsfSfbCount[row][kind];
    int p = 0;
    std::memset(sfLong[ch], 0, sizeof(sfLong[ch]));
    std::memset(sfShort[ch], 0, sizeof(sfShort[ch]));
    for (int q = 0; q < 4; ++q) {
        int bits = slen[q];
        for (int k = 0; k < counts[q]; ++k, ++p) {
            int v = int(br.Get(bits));
            if (kind == 0) {
                if (p < 22)
                    sfLong[ch][p] = v;
            } else if (kind == 2 && p < 6) {
                sfLong[ch][p] = v;
            } else {
                int qn = p - (kind == 2 ? 6 : 0);
                int sfb = qn / 3 + (kind == 2 ? 3 : 0);
                if (sfb < 13)
                    sfShort[ch][sfb][qn % 3] = v;
            }
        }
    }
}

// Huffman decoding with the requantization folded in: each value v becomes
// sign(v) |v|^(4/3) times the gain of its line, from the gain segments.
int TMP3Decoder::State::HuffmanDecode(BitReader& br, const Granule& gi, size_t partEnd, float* out,
                                      const GainSegment* seg)
{
    const Tables& t = *tab;
    const float* p43 = t.pow43;
    const float* p43s = t.pow43Signed + 15;
    auto escaped = [p43](int q, float g) {
        // Branch-free: signs are random, so a branch would mispredict.
        int a = std::min(q < 0 ? -q : q, 8206);
        float v = p43[a] * g;
        uint32_t bits;
        std::memcpy(&bits, &v, 4);
        bits |= uint32_t(q) & 0x80000000u;
        std::memcpy(&v, &bits, 4);
        return v;
    };
    const int* lb = kLongBands[bandRow];
    const int* sbnd = kShortBands[bandRow];
    int bigEnd = gi.bigValues * 2;
    int r1, r2;
    if (gi.windowSwitching) {
        // Short blocks, mixed or not, end the first region at the third
        // short band (line 36; 72 at 8 kHz), as the reference decoders do.
        r1 = gi.blockType == 2 ? 3 * sbnd[3] : lb[8];
        r2 = 576;
    } else {
        r1 = lb[std::min(gi.region0 + 1, 22)];
        r2 = lb[std::min(gi.region0 + gi.region1 + 2, 22)];
    }
    r1 = std::min(r1, bigEnd);
    r2 = std::min(r2, bigEnd);
    BitCache c(br);
    int i = 0;
    for (int region = 0; region < 3; ++region) {
        int stop = region == 0 ? r1 : region == 1 ? r2 : bigEnd;
        int tsel = gi.tableSelect[region];
        const HuffTable& ht = t.big[tsel];
        if (!ht.present) {
            for (; i < stop; ++i)
                out[i] = 0.0f;
            continue;
        }
        const uint32_t* e = ht.entries;
        const int lin = kLinbits[tsel];
        // Band by band: boundaries are even, so a pair never straddles two
        // gains.
        while (i < stop) {
            while (i >= seg->end)
                ++seg;
            const int bandStop = std::min(stop, seg->end);
            const float g = seg->gain;
            for (; i < bandStop; i += 2) {
                if (c.Pos() > partEnd) {
                    out[i] = out[i + 1] = 0.0f;
                    continue;
                }
                // A pair without escape takes at most 21 bits: the window is
                // topped up only when it holds fewer, every second pair or so,
                // which keeps the load off the chain from code to code.
                if (c.count < 21)
                    c.Refill();
                uint32_t w = c.Peek32();
                uint32_t en = e[w >> (32 - kFirstBits)];
                if (en & 0x80000000u) {
                    int sb = int((en >> 24) & 0x1F);
                    uint32_t off = en & 0xFFFFFF;
                    en = e[off + ((w << kFirstBits) >> (32 - sb))];
                }
                const uint32_t len = (en >> 16) & 0x1F;
                int x = int((en >> 4) & 15), y = int(en & 15);
                if (!lin || (x < 15 && y < 15)) {
                    // No escape: the sign bits follow in the word already read
                    // (codes are at most 19 bits long). The skip comes straight
                    // from the entry, so the next code does not wait for them.
                    c.Skip(en >> 24);
                    uint32_t rest = w << len;
                    // Branch-free sign bits: a value that is not 0 takes one.
                    int hx = x != 0, hy = y != 0;
                    int sx = -int((rest >> 31) & uint32_t(hx));
                    rest <<= hx;
                    int sy = -int((rest >> 31) & uint32_t(hy));
                    x = (x ^ sx) - sx;
                    y = (y ^ sy) - sy;
                    out[i] = p43s[x] * g;
                    out[i + 1] = p43s[y] * g;
                } else {
                    // Code, linbits and signs all fit a refilled window (at
                    // most 19 + 2 x (13 + 1) bits).
                    if (c.count < 47) {
                        c.Refill();
                        w = c.Peek32();
                    }
                    c.Skip(len);
                    if (x == 15)
                        x += int(c.Take(lin));
                    if (x && c.Take(1))
                        x = -x;
                    if (y == 15)
                        y += int(c.Take(lin));
                    if (y && c.Take(1))
                        y = -y;
                    out[i] = escaped(x, g);
                    out[i + 1] = escaped(y, g);
                }
            }
        }
    }
    // Count-1 region: quadruples of 0 and +-1 while bits remain; the code
    // and the next four bits give the values and the sign bits taken.
    const HuffTable& c1 = t.count1[gi.count1Table];
    size_t endPos = 0;
    bool overran = false;
    while (i + 4 <= 576 && c.Pos() < partEnd) {
        const size_t start = c.Pos();
        c.Refill();
        uint32_t w = c.Peek32();
        uint32_t en = c1.entries[w >> (32 - kFirstBits)];
        uint32_t len = (en >> 16) & 0x1F;
        const Quad& q = t.quads[((en >> 4) & 3) * 4 + (en & 3)][(w << len) >> 28];
        c.Skip(en >> 24); // code and sign bits, without waiting for q
        if (c.Pos() > partEnd) {
            // This quadruple overran the channel's bits: drop it.
            endPos = start;
            overran = true;
            break;
        }
        while (i >= seg->end)
            ++seg;
        if (i + 4 <= seg->end) {
            // One band holds the quadruple (bands are at least 4 lines).
            const float g = seg->gain;
            out[i] = q.v[0] * g;
            out[i + 1] = q.v[1] * g;
            out[i + 2] = q.v[2] * g;
            out[i + 3] = q.v[3] * g;
            i += 4;
        } else {
            for (int k = 0; k < 4; ++k, ++i) {
                while (i >= seg->end)
                    ++seg;
                out[i] = q.v[k] * seg->gain;
            }
        }
    }
    br.pos = overran ? endPos : c.Pos();
    int count = i;
    std::memset(out + i, 0, size_t(576 - i) * sizeof(float));
    while (count > 0 && out[count - 1] == 0.0f)
        --count;
    return count;
}

// The requantization gains of the granule's bands, in line order: global
// gain, sub-block gain, scale factor and pre-emphasis. The last segment
// reaches past every line.
void TMP3Decoder::State::LineGains(int ch, const Granule& gi, GainSegment* seg)
{
    const int* lb = kLongBands[bandRow];
    const int* sbnd = kShortBands[bandRow];
    const int base = gi.globalGain - 210;
    const int mul = 2 * (1 + gi.sfScale);
    const float* p2 = tab->pow2Quarter;
    auto Gain = [p2](int q) { return p2[std::clamp(q + 768, 0, 1023)]; };
    bool shortBlock = gi.windowSwitching && gi.blockType == 2;
    int longEndBand = shortBlock ? (gi.mixed ? (lsf ? 6 : 8) : 0) : 22;
    for (int sfb = 0; sfb < longEndBand; ++sfb) {
        int sf = sfLong[ch][sfb] + (gi.preflag ? kPretab[sfb] : 0);
        *seg++ = {lb[sfb + 1], Gain(base - mul * sf)};
    }
    if (shortBlock) {
        int sfb = gi.mixed ? 3 : 0;
        int i = 3 * sbnd[sfb];
        for (; sfb < 13; ++sfb) {
            int width = sbnd[sfb + 1] - sbnd[sfb];
            for (int w = 0; w < 3; ++w) {
                i += width;
                *seg++ = {i, Gain(base - 8 * gi.subblockGain[w] - mul * sfShort[ch][sfb][w])};
            }
        }
    }
    seg[-1].end = 1 << 30;
}

void TMP3Decoder::State::Stereo(const TMP3FrameHeader& h, const Granule& gl, const Granule& gright)
{
    const bool ms = h.Mode == 1 && (h.ModeExt & 2);
    const bool intensity = h.Mode == 1 && (h.ModeExt & 1);
    if (!ms && !intensity)
        return;
    float* l = xr[0];
    float* r = xr[1];
    const int nz = std::max(nonzero[0], nonzero[1]);
    const float invSqrt2 = 0.70710678118654752f;
    auto msRange = [&](int a, int b) {
        if (!ms)
            return;
        b = std::min(b, nz);
        for (int i = a; i < b; ++i) {
            float m = l[i], s = r[i];
            l[i] = (m + s) * invSqrt2;
            r[i] = (m - s) * invSqrt2;
        }
    };
    // Intensity ratios of one position; false when the position is illegal
    // (7 in MPEG-1). The lower sampling frequencies have no illegal
    // position: the reference decoders agree that the largest value a
    // scale-factor length can hold (0 for a length of 0) is a position too.
    const int iscale = gright.sfCompress & 1;
    auto isFactors = [&](int pos, float& kl, float& kr) {
        if (!lsf) {
            if (pos >= 7 || pos < 0)
                return false;
            kl = tab->isRatioL[pos];
            kr = tab->isRatioR[pos];
            return true;
        }
        double io = iscale ? 0.70710678118654752 : 0.84089641525371454;
        if (pos == 0)
            kl = kr = 1.0f;
        else if (pos & 1)
            kl = float(std::pow(io, (pos + 1) / 2)), kr = 1.0f;
        else
            kl = 1.0f, kr = float(std::pow(io, pos / 2));
        return true;
    };
    auto isRange = [&](int a, int b, float kl, float kr) {
        for (int i = a; i < b; ++i) {
            float v = l[i];
            l[i] = v * kl;
            r[i] = v * kr;
        }
    };
    const int* lb = kLongBands[bandRow];
    const int* sbnd = kShortBands[bandRow];
    const bool shortBlock = gright.windowSwitching && gright.blockType == 2;
    if (!shortBlock) {
        // Intensity from the band above the right channel's last non-zero line.
        int startSfb = 22;
        if (intensity) {
            int last = nonzero[1] - 1;
            while (last >= 0 && r[last] == 0.0f)
                --last;
            startSfb = 0;
            while (startSfb < 22 && lb[startSfb + 1] <= last)
                ++startSfb;
            if (last >= 0)
                ++startSfb; // the band holding `last` is not intensity coded
        }
        for (int sfb = 0; sfb < 22; ++sfb) {
            int a = lb[sfb], b = lb[sfb + 1];
            if (a >= nz)
                break;
            float kl, kr;
            int src = sfb == 21 ? 20 : sfb;
            if (intensity && sfb >= startSfb && isFactors(sfLong[1][src], kl, kr)) {
                isRange(a, std::min(b, nz), kl, kr);
            } else {
                msRange(a, b);
            }
        }
    } else {
        const int longBands = gright.mixed ? (lsf ? 6 : 8) : 0;
        int maxShort[3] = {-1, -1, -1};
        bool anyShortNonzero = false;
        if (intensity) {
            for (int sfb = gright.mixed ? 3 : 0; sfb < 13; ++sfb) {
                int width = sbnd[sfb + 1] - sbnd[sfb];
                for (int w = 0; w < 3; ++w) {
                    int a = 3 * sbnd[sfb] + w * width;
                    for (int i = a; i < a + width; ++i)
                        if (r[i] != 0.0f) {
                            maxShort[w] = sfb;
                            anyShortNonzero = true;
                            break;
                        }
                }
            }
        }
        if (longBands) {
            int lastLong = -1;
            if (intensity && !anyShortNonzero) {
                for (int sfb = 0; sfb < longBands; ++sfb)
                    for (int i = lb[sfb]; i < lb[sfb + 1]; ++i)
                        if (r[i] != 0.0f)
                            lastLong = sfb;
            }
            for (int sfb = 0; sfb < longBands; ++sfb) {
                float kl, kr;
                if (intensity && !anyShortNonzero && sfb > lastLong && isFactors(sfLong[1][sfb], kl, kr))
                    isRange(lb[sfb], lb[sfb + 1], kl, kr);
                else
                    msRange(lb[sfb], lb[sfb + 1]);
            }
        }
        for (int sfb = gright.mixed ? 3 : 0; sfb < 13; ++sfb) {
            int width = sbnd[sfb + 1] - sbnd[sfb];
            int src = sfb == 12 ? 11 : sfb;
            for (int w = 0; w < 3; ++w) {
                int a = 3 * sbnd[sfb] + w * width;
                float kl, kr;
                if (intensity && sfb > maxShort[w] && isFactors(sfShort[1][src][w], kl, kr))
                    isRange(a, a + width, kl, kr);
                else
                    msRange(a, a + width);
            }
        }
    }
    (void)gl;
    // Beyond the larger count both channels are zero (intensity copies only
    // lines of the left channel, which has none there).
    nonzero[0] = nonzero[1] = nz;
}

void TMP3Decoder::State::Hybrid(int ch, const Granule& gi, int slot)
{
    float* x = xr[ch];
    const bool shortBlock = gi.windowSwitching && gi.blockType == 2;
    const int longSb = shortBlock ? (gi.mixed ? kLongBands[bandRow][lsf ? 6 : 8] / 18 : 0) : 32;
    int nz = nonzero[ch];
    // Alias reduction between long-block subbands.
    int bounds = shortBlock ? (gi.mixed ? std::max(0, longSb - 1) : 0) : std::min(31, (nz + 7) / 18);
    if (shortBlock && gi.mixed)
        bounds = std::min(bounds, std::min(31, (nz + 7) / 18 + 1));
    dsp::AliasReduce(x, bounds);
    if (!shortBlock)
        nz = std::max(nz, std::min(576, 18 * bounds + 8));
    if (shortBlock && nz > 0) {
        // Lines interleave the three windows band by band: the band that
        // holds the last non-zero line bounds the frequencies in use.
        const int* sb3 = kShortBands[bandRow];
        int sfb = 0;
        while (sfb < 12 && 3 * sb3[sfb + 1] < nz)
            ++sfb;
        nz = std::max(nz, std::min(576, 18 * ((sb3[sfb + 1] + 5) / 6)));
        if (gi.mixed)
            nz = std::max(nz, 18 * longSb);
    }
    if (freqEqOn)
        for (int i = 0; i < nz; ++i)
            x[i] *= freqEq[i];
    int active = std::min(32, (nz + 17) / 18);
    // Short-block reordering into subband / window / line order.
    alignas(32) float ro[576 + 8];
    const float* in = x;
    if (shortBlock) {
        const int* map = gi.mixed ? reorderMixed : reorder;
        for (int i = 18 * longSb; i < 576; ++i)
            ro[i] = x[map[i]];
        for (int i = 0; i < 18 * longSb; ++i)
            ro[i] = x[i];
        std::memset(ro + 576, 0, 8 * sizeof(float));
        in = ro;
    }
    const int type = shortBlock ? 2 : gi.windowSwitching ? gi.blockType : 0;
    dsp::Hybrid(lanes, in, type, longSb, active, sbLimit, overlap[ch], rows[ch]);
    Synth(ch, 18, slot);
}

void TMP3Decoder::State::Layer3Granule(int g, const TMP3FrameHeader& h, BitReader& br, size_t mainStartBits,
                                       size_t mainEndBits, int nch)
{
    (void)mainStartBits;
    // At most 8 long and 30 short bands, or 22 long or 39 short ones.
    GainSegment gains[40];
    const bool intensity = h.Mode == 1 && (h.ModeExt & 1);
    for (int c = 0; c < nch; ++c) {
        Granule& gi = gr[g][c];
        size_t start = br.pos;
        size_t partEnd = std::min(start + size_t(gi.part23), mainEndBits);
        if (!lsf)
            ReadScaleFactorsMpeg1(br, g, c);
        else
            ReadScaleFactorsLsf(br, c, intensity && c == 1);
        int count = 0;
        if (br.pos <= partEnd) {
            LineGains(c, gi, gains);
            count = HuffmanDecode(br, gi, partEnd, xr[c], gains);
            if (br.pos > partEnd + 32)
                count = 0; // the channel's data overran its bits
        }
        if (count == 0)
            std::memset(xr[c], 0, sizeof(xr[c]));
        nonzero[c] = count;
        br.pos = std::min(start + size_t(gi.part23), mainEndBits);
    }
    if (nch == 2)
        Stereo(h, gr[g][0], gr[g][1]);
    for (int c = 0; c < nch; ++c)
        Hybrid(c, gr[g][c], g * 576);
}

} // namespace mp3
