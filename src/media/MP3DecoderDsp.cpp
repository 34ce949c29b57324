// The decoder's filter banks on the compiler's vector types (GCC and Clang
// vector extensions). Each kernel is a template over the vector type and
// is instantiated for four lanes in the default target and for eight lanes
// in an AVX2 + FMA function, which the caller picks by the processor mask.
#include "MP3DecoderDsp.h"
#include "MP3Tables.h"

#include <cmath>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#define MP3_DSP_X86 1
#endif

// The eight-lane helpers are only ever inlined into AVX2 functions; the
// compilers still note that their by-value vectors would change the ABI
// elsewhere.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace mp3::dsp {

namespace {

typedef float F4 __attribute__((vector_size(16)));
typedef float F8 __attribute__((vector_size(32)));
typedef int I4 __attribute__((vector_size(16)));
typedef int I8 __attribute__((vector_size(32)));

template <class V> struct Traits;
template <> struct Traits<F4> {
    static constexpr int kLanes = 4;
    using Int = I4;
};
template <> struct Traits<F8> {
    static constexpr int kLanes = 8;
    using Int = I8;
};

#define MP3_INLINE inline __attribute__((always_inline))

template <class V> MP3_INLINE V Load(const float* p)
{
    V v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
template <class V> MP3_INLINE void Store(float* p, const V& v)
{
    std::memcpy(p, &v, sizeof v);
}
// A broadcast (V{} + x would be an addition: 0 + x is not x for x = -0).
template <class V> MP3_INLINE V Splat(float x);
template <> MP3_INLINE F4 Splat<F4>(float x)
{
    return F4{x, x, x, x};
}
template <> MP3_INLINE F8 Splat<F8>(float x)
{
    return F8{x, x, x, x, x, x, x, x};
}

// In-place transposes of a square of lane vectors.
MP3_INLINE void Transpose(F4* r)
{
    F4 t0 = __builtin_shufflevector(r[0], r[1], 0, 4, 1, 5);
    F4 t1 = __builtin_shufflevector(r[0], r[1], 2, 6, 3, 7);
    F4 t2 = __builtin_shufflevector(r[2], r[3], 0, 4, 1, 5);
    F4 t3 = __builtin_shufflevector(r[2], r[3], 2, 6, 3, 7);
    r[0] = __builtin_shufflevector(t0, t2, 0, 1, 4, 5);
    r[1] = __builtin_shufflevector(t0, t2, 2, 3, 6, 7);
    r[2] = __builtin_shufflevector(t1, t3, 0, 1, 4, 5);
    r[3] = __builtin_shufflevector(t1, t3, 2, 3, 6, 7);
}

MP3_INLINE void Transpose(F8* r)
{
    F8 t[8], u[8];
#pragma GCC unroll 64
    for (int i = 0; i < 8; i += 2) {
        t[i] = __builtin_shufflevector(r[i], r[i + 1], 0, 8, 1, 9, 4, 12, 5, 13);
        t[i + 1] = __builtin_shufflevector(r[i], r[i + 1], 2, 10, 3, 11, 6, 14, 7, 15);
    }
#pragma GCC unroll 64
    for (int i = 0; i < 8; i += 4) {
        u[i] = __builtin_shufflevector(t[i], t[i + 2], 0, 1, 8, 9, 4, 5, 12, 13);
        u[i + 1] = __builtin_shufflevector(t[i], t[i + 2], 2, 3, 10, 11, 6, 7, 14, 15);
        u[i + 2] = __builtin_shufflevector(t[i + 1], t[i + 3], 0, 1, 8, 9, 4, 5, 12, 13);
        u[i + 3] = __builtin_shufflevector(t[i + 1], t[i + 3], 2, 3, 10, 11, 6, 7, 14, 15);
    }
#pragma GCC unroll 64
    for (int i = 0; i < 4; ++i) {
        r[i] = __builtin_shufflevector(u[i], u[i + 4], 0, 1, 2, 3, 8, 9, 10, 11);
        r[i + 4] = __builtin_shufflevector(u[i], u[i + 4], 4, 5, 6, 7, 12, 13, 14, 15);
    }
}

MP3_INLINE F4 Reverse(const F4& v)
{
    return __builtin_shufflevector(v, v, 3, 2, 1, 0);
}
MP3_INLINE F8 Reverse(const F8& v)
{
    return __builtin_shufflevector(v, v, 7, 6, 5, 4, 3, 2, 1, 0);
}

constexpr double kPi = 3.14159265358979323846;

struct Tables {
    // cos(pi (2k + 1) / (4 h)) of the odd half of an h-point split, at
    // [h + k] (h = 1, 2, 4, 8, 16).
    float dctOdd[32];
    // The synthesis window with the signs of the matrixed history folded
    // in (the history keeps the 32 matrixing outputs without their signs).
    alignas(32) float window[512];
    // The 18-point DCT-IV of the long inverse MDCT, [n][k].
    float dct18[18][18];
    // The long windows of block types 0, 1 and 3 (2 unused) with the signs
    // of the inverse MDCT's symmetry: output i is window[type][i] times
    // the transform's value LongIndex(i).
    float longWindow[4][36];
    // The 6-point DCT-IV of a short window, and its window with signs.
    float dct6[6][6];
    float shortWindow[12];
    // The alias-reduction butterflies: cs = 1 / sqrt(1 + c^2), ca = c cs.
    alignas(32) float aliasCs[8];
    alignas(32) float aliasCa[8];
    Tables()
    {
        const double c[8] = {-0.6, -0.535, -0.33, -0.185, -0.095, -0.041, -0.0142, -0.0037};
        for (int i = 0; i < 8; ++i) {
            aliasCs[i] = float(1.0 / std::sqrt(1.0 + c[i] * c[i]));
            aliasCa[i] = float(c[i] / std::sqrt(1.0 + c[i] * c[i]));
        }
        for (int h = 1; h <= 16; h *= 2)
            for (int k = 0; k < h; ++k)
                dctOdd[h + k] = float(std::cos(kPi * (2 * k + 1) / (4.0 * h)));
        for (int i = 0; i < 512; ++i) {
            int j = i <= 256 ? i : 512 - i;
            double d = mp3tab::kSynthWindowHalf[j] / 65536.0;
            if ((i / 64) & 1)
                d = -d;
            // The history row is x[16..31], 0, x[31..0], x[1..15]: the
            // standard's values there are those with the signs + 0 - -.
            const int col = i % 64;
            if (col == 16)
                d = 0.0;
            else if (col > 16)
                d = -d;
            window[i] = float(d);
        }
        for (int n = 0; n < 18; ++n)
            for (int k = 0; k < 18; ++k)
                dct18[n][k] = float(std::cos(kPi / 72 * (2 * n + 1) * (2 * k + 1)));
        double win[4][36];
        for (int i = 0; i < 36; ++i)
            win[0][i] = win[2][i] = std::sin(kPi / 36 * (i + 0.5));
        for (int i = 0; i < 36; ++i) {
            win[1][i] = i < 18 ? std::sin(kPi / 36 * (i + 0.5))
                : i < 24       ? 1.0
                : i < 30       ? std::sin(kPi / 12 * (i - 18 + 0.5))
                               : 0.0;
            win[3][i] = i < 6 ? 0.0
                : i < 12      ? std::sin(kPi / 12 * (i - 6 + 0.5))
                : i < 18      ? 1.0
                              : std::sin(kPi / 36 * (i + 0.5));
        }
        // Outputs 0..8 are +Z[i + 9], 9..26 are -Z[26 - i], 27..35 -Z[i - 27].
        for (int b = 0; b < 4; ++b)
            for (int i = 0; i < 36; ++i)
                longWindow[b][i] = float(i < 9 ? win[b][i] : -win[b][i]);
        for (int n = 0; n < 6; ++n)
            for (int k = 0; k < 6; ++k)
                dct6[n][k] = float(std::cos(kPi / 24 * (2 * n + 1) * (2 * k + 1)));
        // Outputs 0..2 are +Z[i + 3], 3..8 are -Z[8 - i], 9..11 -Z[i - 9].
        for (int i = 0; i < 12; ++i)
            shortWindow[i] = float((i < 3 ? 1.0 : -1.0) * std::sin(kPi / 12 * (i + 0.5)));
    }
};

const Tables& T()
{
    static const Tables t;
    return t;
}

constexpr int LongIndex(int i)
{
    return i < 9 ? i + 9 : i < 27 ? 26 - i : i - 27;
}
constexpr int ShortIndex(int i)
{
    return i < 3 ? i + 3 : i < 9 ? 8 - i : i - 9;
}

// y[m] = sum over k of x[k] cos(pi (2k + 1) m / (2N)), lanes apart: the
// even outputs are the half-size transform of the mirrored sums, the odd
// ones a half-size DCT-IV of the differences, done as a transform of the
// differences weighted by cos(pi (2k + 1) / (4h)) and the recurrence
// Z[m] = 2 Y[m] - Z[m - 1] (Z[0] = Y[0]).
template <class V, int N> MP3_INLINE void DctII(const V* x, V* y, const float* odd)
{
    if constexpr (N == 1) {
        y[0] = x[0];
    } else {
        constexpr int H = N / 2;
        V a[H], b[H], ya[H], yb[H];
#pragma GCC unroll 64
        for (int k = 0; k < H; ++k) {
            a[k] = x[k] + x[N - 1 - k];
            b[k] = (x[k] - x[N - 1 - k]) * Splat<V>(odd[H + k]);
        }
        DctII<V, H>(a, ya, odd);
        DctII<V, H>(b, yb, odd);
        V z = yb[0];
        y[0] = ya[0];
        y[1] = z;
#pragma GCC unroll 64
        for (int m = 1; m < H; ++m) {
            z = yb[m] + yb[m] - z;
            y[2 * m] = ya[m];
            y[2 * m + 1] = z;
        }
    }
}

template <class V>
MP3_INLINE void SynthesizeT(SynthHistory& h, const float* in, int blocks, const float* eq, float* out)
{
    constexpr int W = Traits<V>::kLanes;
    constexpr int R = SynthHistory::kRing;
    const Tables& t = T();
    for (int b0 = 0; b0 < blocks; b0 += W) {
        V s[32], x[32];
#pragma GCC unroll 64
        for (int k = 0; k < 32; ++k) {
            s[k] = Load<V>(in + k * kRowStride + b0);
            if (eq)
                s[k] *= Splat<V>(eq[k]);
        }
        DctII<V, 32>(s, x, t.dctOdd);
        // The history row of a block, lane-wise: x[16..31], 0, x[31..0],
        // x[1..15]; transposed a square at a time into the blocks' rows.
        const int valid = blocks - b0 < W ? blocks - b0 : W;
        int rowOf[W];
        for (int b = 0; b < valid; ++b) {
            h.pos = h.pos == 0 ? R - 1 : h.pos - 1;
            rowOf[b] = h.pos;
        }
#pragma GCC unroll 64
        for (int c0 = 0; c0 < 64; c0 += W) {
            V sq[W];
#pragma GCC unroll 64
            for (int c = 0; c < W; ++c) {
                const int i = c0 + c;
                sq[c] = i < 16 ? x[16 + i] : i == 16 ? V{} : i <= 48 ? x[48 - i] : x[i - 48];
            }
            Transpose(sq);
            for (int b = 0; b < valid; ++b) {
                Store(&h.v[rowOf[b]][c0], sq[b]);
                Store(&h.v[rowOf[b] + R][c0], sq[b]);
            }
        }
        // Windowing: 16 consecutive rows from the block's own, the even and
        // the odd rows in sums of their own (two chains of products each).
        for (int b = 0; b < valid; ++b) {
            const float* base = h.v[rowOf[b]];
            V even[32 / W] = {}, odd[32 / W] = {};
#pragma GCC unroll 8
            for (int k = 0; k < 8; ++k) {
                const float* va = base + 128 * k;
                const float* vb = base + 128 * k + 64 + 32;
                const float* da = t.window + 64 * k;
                const float* db = t.window + 64 * k + 32;
#pragma GCC unroll 8
                for (int q = 0; q < 32 / W; ++q) {
                    even[q] += Load<V>(da + W * q) * Load<V>(va + W * q);
                    odd[q] += Load<V>(db + W * q) * Load<V>(vb + W * q);
                }
            }
#pragma GCC unroll 8
            for (int q = 0; q < 32 / W; ++q)
                Store(out + 32 * (b0 + b) + W * q, even[q] + odd[q]);
        }
    }
}

// Z[n] = sum over k of x[k] c[n][k] for an n x n table, lanes apart.
template <class V, int N> MP3_INLINE void DctIV(const V* x, V* z, const float (*c)[N])
{
#pragma GCC unroll 64
    for (int n = 0; n < N; ++n) {
        V acc = x[0] * Splat<V>(c[n][0]);
#pragma GCC unroll 64
        for (int k = 1; k < N; ++k)
            acc += x[k] * Splat<V>(c[n][k]);
        z[n] = acc;
    }
}

// Each boundary's 8 butterflies join line 17 - i of the lower subband with
// line i of the upper one; the lower lines are read and written reversed.
template <class V> MP3_INLINE void AliasReduceT(float* x, int bounds)
{
    constexpr int W = Traits<V>::kLanes;
    const Tables& t = T();
    for (int b = 0; b < bounds; ++b) {
        float* mid = x + 18 * (b + 1);
#pragma GCC unroll 2
        for (int i0 = 0; i0 < 8; i0 += W) {
            const V cs = Load<V>(t.aliasCs + i0), ca = Load<V>(t.aliasCa + i0);
            const V lo = Reverse(Load<V>(mid - i0 - W)), hi = Load<V>(mid + i0);
            Store(mid - i0 - W, Reverse(lo * cs - hi * ca));
            Store(mid + i0, hi * cs + lo * ca);
        }
    }
}

template <class V> MP3_INLINE V Select(const typename Traits<V>::Int& mask, const V& a, const V& b)
{
    using I = typename Traits<V>::Int;
    return (V)(((I)a & mask) | ((I)b & ~mask));
}

template <class V>
MP3_INLINE void HybridT(const float* in, int blockType, int longSubbands, int active, int limit,
                        HybridOverlap& ov, float* out)
{
    constexpr int W = Traits<V>::kLanes;
    using I = typename Traits<V>::Int;
    const Tables& t = T();
    // Frequency inversion: odd time slots of odd subbands change sign.
    V oddSign;
    I laneIndex;
#pragma GCC unroll 64
    for (int l = 0; l < W; ++l) {
        oddSign[l] = (l & 1) ? -1.0f : 1.0f;
        laneIndex[l] = l;
    }
    for (int sb0 = 0; sb0 < 32; sb0 += W) {
        V o[24];
        if (sb0 >= active) {
#pragma GCC unroll 64
            for (int i = 0; i < 18; ++i) {
                o[i] = Load<V>(&ov.v[i][sb0]);
                Store(&ov.v[i][sb0], V{});
            }
        } else {
            // The group's 18 lines, a subband to a lane.
            V x[24];
#pragma GCC unroll 64
            for (int k0 = 0; k0 < 18; k0 += W) {
#pragma GCC unroll 64
                for (int l = 0; l < W; ++l)
                    x[k0 + l] = Load<V>(in + (sb0 + l) * 18 + k0);
                Transpose(x + k0);
            }
            const bool anyShort = blockType == 2 && sb0 + W > longSubbands;
            const bool anyLong = !anyShort || sb0 < longSubbands;
            V next[18] = {}; // the overlap for the next granule
            if (anyLong) {
                V z[18];
                DctIV<V, 18>(x, z, t.dct18);
                const float* w = t.longWindow[blockType == 2 ? 0 : blockType];
#pragma GCC unroll 64
                for (int i = 0; i < 18; ++i) {
                    o[i] = z[LongIndex(i)] * Splat<V>(w[i]) + Load<V>(&ov.v[i][sb0]);
                    next[i] = z[LongIndex(18 + i)] * Splat<V>(w[18 + i]);
                }
            }
            if (anyShort) {
                // Three windowed 12-point transforms, six apart, overlapped.
                V s[36];
#pragma GCC unroll 64
                for (int i = 0; i < 36; ++i)
                    s[i] = V{};
#pragma GCC unroll 64
                for (int win = 0; win < 3; ++win) {
                    V z[6];
                    DctIV<V, 6>(x + 6 * win, z, t.dct6);
#pragma GCC unroll 64
                    for (int i = 0; i < 12; ++i)
                        s[6 + 6 * win + i] += z[ShortIndex(i)] * Splat<V>(t.shortWindow[i]);
                }
                // Mixed blocks: the lanes below longSubbands keep the long result.
                const I isLong = laneIndex < (longSubbands - sb0);
#pragma GCC unroll 64
                for (int i = 0; i < 18; ++i) {
                    const V out = s[i] + Load<V>(&ov.v[i][sb0]);
                    o[i] = anyLong ? Select(isLong, o[i], out) : out;
                    next[i] = anyLong ? Select(isLong, next[i], s[18 + i]) : s[18 + i];
                }
            }
#pragma GCC unroll 64
            for (int i = 0; i < 18; ++i)
                Store(&ov.v[i][sb0], next[i]);
        }
#pragma GCC unroll 64
        for (int i = 1; i < 18; i += 2)
            o[i] *= oddSign;
#pragma GCC unroll 64
        for (int i = 18; i < 24; ++i)
            o[i] = V{};
// Back to a subband to a row, the time slots along it.
#pragma GCC unroll 64
        for (int i0 = 0; i0 < 18; i0 += W) {
            Transpose(o + i0);
#pragma GCC unroll 64
            for (int l = 0; l < W; ++l)
                Store(out + (sb0 + l) * kRowStride + i0, sb0 + l < limit ? o[i0 + l] : V{});
        }
    }
}

} // namespace

void SynthHistory::Clear()
{
    std::memset(v, 0, sizeof v);
    pos = 0;
}

void HybridOverlap::Clear()
{
    std::memset(v, 0, sizeof v);
}

#if MP3_DSP_X86
__attribute__((target("avx2,fma"))) void SynthesizeWide(SynthHistory& h, const float* in, int blocks,
                                                        const float* eq, float* out)
{
    SynthesizeT<F8>(h, in, blocks, eq, out);
}

__attribute__((target("avx2,fma"))) void HybridWide(const float* in, int blockType, int longSubbands,
                                                    int active, int limit, HybridOverlap& ov, float* out)
{
    HybridT<F8>(in, blockType, longSubbands, active, limit, ov, out);
}
#endif

void Synthesize(Lanes lanes, SynthHistory& h, const float* in, int blocks, const float* eq, float* out)
{
#if MP3_DSP_X86
    if (lanes == Lanes::Eight) {
        SynthesizeWide(h, in, blocks, eq, out);
        return;
    }
#endif
    (void)lanes;
    SynthesizeT<F4>(h, in, blocks, eq, out);
}

void AliasReduce(float* x, int bounds)
{
    AliasReduceT<F4>(x, bounds);
}

void Hybrid(Lanes lanes, const float* in, int blockType, int longSubbands, int active, int limit,
            HybridOverlap& overlap, float* out)
{
#if MP3_DSP_X86
    if (lanes == Lanes::Eight) {
        HybridWide(in, blockType, longSubbands, active, limit, overlap, out);
        return;
    }
#endif
    (void)lanes;
    HybridT<F4>(in, blockType, longSubbands, active, limit, overlap, out);
}

} // namespace mp3::dsp
