// H.263 helpers beside the coder (whose calls are in SigtrelVideo.h): the
// picture header as the decoder checks it before decoding, and the I420 to
// RGB24 conversion the decoder uses, for the window's own picture.
#pragma once
#include <cstddef>
#include <cstdint>

namespace sigtrel {

// The start of an H.263 (1996) picture: picture start code, temporal
// reference and PTYPE.
struct H263PictureInfo {
    bool valid = false;   // starts with a picture start code and a sane PTYPE
    int sourceFormat = 0; // 1 sub-QCIF, 2 QCIF, 3 CIF, 4 4CIF, 5 16CIF, 7 extended
    bool intra = false;
    int width = 0; // from the source format; 0 when it is not given here
    int height = 0;
    int temporalReference = 0;
};
H263PictureInfo ParseH263PictureHeader(const uint8_t* data, size_t length);

// One QCIF picture from I420 (38016 bytes) to RGB24 (76032 bytes, rows
// top-down). False when the codec libraries are missing.
bool ConvertQcifI420ToRgb24(const uint8_t* i420, uint8_t* rgb24);

// True when the codec libraries could be loaded (loads them).
bool H263CodecsAvailable();
// Silences the codec libraries' own messages (they go to stderr, which
// nobody reads; a fuzzer's or a benchmark's output stays readable).
void QuietH263CodecLog();

// Ends every encoder and decoder (ShutdownVideo does).
void ShutdownH263Coders();

} // namespace sigtrel
