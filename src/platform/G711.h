// G.711 mu-law and A-law sample conversion, shared by the voice engine's
// codecs and the WAV reader.
#pragma once
#include <cstdint>

namespace vplat {

uint8_t LinearToUlaw(int16_t s);
int16_t UlawToLinear(uint8_t u);
uint8_t LinearToAlaw(int16_t s);
int16_t AlawToLinear(uint8_t a);

} // namespace vplat
