// Helpers of the video tests: the test pattern as the coder sees it and
// as a decoded picture should look, picture comparison, and the coder
// calls with their buffers.
#pragma once
#include "platform/VideoCapture.h"
#include "sigtrel/H263.h"
#include "sigtrel/SigtrelVideo.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace videotest {

using Bytes = std::vector<uint8_t>;

inline Bytes PatternI420(uint64_t n)
{
    Bytes p(vplat::kQcifI420Size);
    vplat::DrawTestPattern(n, p.data());
    return p;
}

inline Bytes PatternRgb(uint64_t n)
{
    Bytes rgb(sigtrel::kQcifRgb24Size);
    sigtrel::ConvertQcifI420ToRgb24(PatternI420(n).data(), rgb.data());
    return rgb;
}

// Peak signal-to-noise ratio of two pictures of the same size, in dB.
inline double Psnr(const uint8_t* a, const uint8_t* b, size_t n)
{
    double se = 0;
    for (size_t i = 0; i < n; ++i) {
        const double d = double(a[i]) - double(b[i]);
        se += d * d;
    }
    if (se == 0)
        return 99;
    return 10 * std::log10(255.0 * 255.0 * double(n) / se);
}

// The frame number an RGB24 picture of the pattern carries (-1 none).
inline int NumberOf(const Bytes& rgb)
{
    return vplat::ReadTestPatternNumber(rgb.data(), 3, 176 * 3);
}

// One encoded frame: the coder's result (1 intra, 0 inter, -1 failed) and
// the bytes.
struct Encoded {
    int result = -1;
    Bytes frame;
};

inline Encoded Encode(int encoder, const Bytes& picture, bool intra, int capacity = sigtrel::kMaxVideoFrame)
{
    Encoded e;
    e.frame.resize(size_t(capacity));
    int length = capacity;
    e.result = dllH263EncodeFrame(encoder, picture.data(), int(picture.size()), e.frame.data(), &length,
                                  vplat::kVideoFormatI420, intra ? 1 : 0, 1);
    e.frame.resize(size_t(length));
    return e;
}

// The payload a frame travels as: the 4-byte header, then the frame.
inline Bytes Payload(const Encoded& e)
{
    Bytes p = {0x00, e.result == 1 ? sigtrel::kVideoIntraMark : sigtrel::kVideoInterMark, 0x00, 0x00};
    p.insert(p.end(), e.frame.begin(), e.frame.end());
    return p;
}

// Decodes into a fresh picture; empty when the decoder refused.
inline Bytes Decode(int decoder, const uint8_t* data, size_t length)
{
    Bytes rgb(80001);
    const int n = dllH263DecodeFrame(decoder, data, int(length), rgb.data(), int(rgb.size()), 1);
    if (n < 0)
        return {};
    rgb.resize(size_t(n));
    return rgb;
}

// The local RTP port of a channel (made on first use).
inline uint16_t LocalRtpPort(int channel)
{
    uint32_t address = 0;
    uint16_t rtp = 0, rtcp = 0;
    dllRtpVideoGetLocalAddr(channel, &address, &rtp, &rtcp);
    return rtp;
}

} // namespace videotest
