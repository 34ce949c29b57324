// Constant tables of MPEG audio decoding (ISO/IEC 11172-3, 13818-3).
#pragma once
#include <cstdint>

namespace mp3tab {

// One Huffman code table as the standard lists it: for each (x, y) pair in
// x-major order (x * dim + y) the code value and its length in bits.
struct HuffSource {
    const uint16_t* codes;
    const uint8_t* lengths;
    int dim;     // values per coordinate (0: no code table)
    int linbits; // escape bits for the value dim - 1 (tables 16 to 31)
};

extern const HuffSource kBigValueSources[32];
// Count-1 tables A and B, indexed v * 8 + w * 4 + x * 2 + y.
extern const HuffSource kCount1Sources[2];
extern const int32_t kSynthWindowHalf[257];

} // namespace mp3tab
