// Voice codecs of the engine, by RTP payload type (RFC 3551): 0 PCMU and
// 8 PCMA (our G.711), 18 G.729 (bcg729, Annex B SID frames understood),
// 4 G.723.1 (libavcodec, loaded on first use: without it there is no
// G.723.1) and linear 16-bit (dynamic type, network order). All work at
// 8 kHz mono.
#pragma once
#include "platform/G711.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qvrtp {

enum class CodecKind { None, Pcmu, Pcma, G729, G723, L16 };

CodecKind CodecFromName(const std::string& name);
CodecKind CodecForPayloadType(int pt, int l16PayloadType);

using vplat::AlawToLinear;
using vplat::LinearToAlaw;
using vplat::LinearToUlaw;
using vplat::UlawToLinear;

// Samples that a payload of `len` bytes carries, or -1 when the size is not
// one the codec can produce.
int PayloadSamples(CodecKind kind, const uint8_t* payload, size_t len);

class VoiceEncoder {
public:
    virtual ~VoiceEncoder() = default;
    // `samples` is a multiple of 80 (10 ms); returns the payload bytes.
    virtual size_t Encode(const int16_t* pcm, size_t samples, uint8_t* out, size_t outCap) = 0;
    // Samples the encoder needs per call (G.723.1 works in 30 ms frames).
    virtual size_t FrameSamples() const { return 80; }
};

class VoiceDecoder {
public:
    virtual ~VoiceDecoder() = default;
    // Decodes one payload; returns samples written, -1 when malformed.
    virtual int Decode(const uint8_t* payload, size_t len, int16_t* out, size_t cap) = 0;
    // Fills `samples` (80) for a lost stretch.
    virtual void Conceal(int16_t* out, size_t samples);

protected:
    void Remember(const int16_t* pcm, size_t n);
    std::vector<int16_t> last_;
    int concealed_ = 0;
};

// nullptr for a codec that cannot be made here (no G.723.1 library).
std::unique_ptr<VoiceEncoder> MakeEncoder(CodecKind kind);
std::unique_ptr<VoiceDecoder> MakeDecoder(CodecKind kind);
// False for None and for G.723.1 without its library (loads it on first use).
bool CodecAvailable(CodecKind kind);

} // namespace qvrtp
