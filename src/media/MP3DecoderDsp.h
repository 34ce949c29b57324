// The filter banks of the MPEG audio decoder: the polyphase synthesis of
// all layers and the hybrid filter (inverse MDCT with overlap-add and
// frequency inversion) of layer III. One source serves every processor
// path: the kernels are written on the compiler's vector types and built
// four lanes wide (the portable path; SSE2 on x86-64) and eight lanes wide
// (AVX2 with FMA), so the paths compute the same sums and differ only in
// rounding. The synthesis works on several blocks at once and the hybrid
// filter on several subbands at once, one to a lane.
#pragma once

namespace mp3::dsp {

enum class Lanes { Four, Eight };

// Subband-major sample rows: row k holds subband k's samples of successive
// blocks, rows kRowStride apart; a row has room (and zeros) for a whole
// lane group past its last block.
constexpr int kRowStride = 40;
constexpr int kMaxBlocks = 36;

// One channel's synthesis history: the 64 matrixed values of the last 16
// blocks, and of the lane group being windowed. Row r is stored again at
// r + kRing, so that a window reads 16 consecutive rows.
struct SynthHistory {
    static constexpr int kRing = 24;
    alignas(32) float v[2 * kRing][64];
    int pos;
    void Clear();
};

// Synthesis of `blocks` blocks (at most kMaxBlocks) of 32 subband samples,
// in[k * kRowStride + b], into out[32 * b + j]. eq: 32 subband factors, or
// null.
void Synthesize(Lanes lanes, SynthHistory& h, const float* in, int blocks, const float* eq, float* out);

// Alias reduction of layer III over the first `bounds` subband boundaries
// of one channel's 576 lines (subband order): four lanes wide whatever the
// processor mask.
void AliasReduce(float* x, int bounds);

// The hybrid filter's overlap of one channel: 18 time slots of 32 subbands.
struct HybridOverlap {
    alignas(32) float v[18][32];
    void Clear();
};

// The hybrid filter of one channel's granule. in: 576 spectral lines in
// subband order, 18 a subband, those of short-block subbands reordered into
// three windows of six, and 8 readable floats after the last line.
// blockType: 0 normal, 1 start, 2 short, 3 stop; with blockType 2 the
// subbands below longSubbands take the normal long transform (mixed
// blocks). Subbands from `active` on hold only zeros. out: 18 blocks of
// subband-major rows as Synthesize takes them, subbands from `limit` on zero.
void Hybrid(Lanes lanes, const float* in, int blockType, int longSubbands, int active, int limit,
            HybridOverlap& overlap, float* out);

} // namespace mp3::dsp
