// MPEG audio decoder: layers I, II and III of MPEG-1 (ISO/IEC 11172-3),
// of the lower sampling frequencies of MPEG-2 (ISO/IEC 13818-3) and layer
// III of MPEG-2.5. It takes whole frames from the caller and does no
// reading of its own. Every length and index taken from a frame is checked
// against the buffers, so a damaged or hostile stream is decoded as far as
// it goes or refused.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>

namespace mp3 {

// Frame header fields in stream order.
struct TMP3FrameHeader {
    int32_t SyncKind = 0;   // 1: sync 0xFFF, 2: sync 0xFFE (MPEG-2.5)
    int32_t ID = 0;         // 1 MPEG-1, 0 lower sampling frequencies
    int32_t LayerField = 0; // 3 layer I, 2 layer II, 1 layer III
    int32_t Protection = 0; // 0: a 16-bit CRC follows the header
    int32_t BitrateIndex = 0;
    int32_t SampleRateIndex = 0;
    int32_t Padding = 0;
    int32_t Private = 0;
    int32_t Mode = 0; // 0 stereo, 1 joint, 2 dual, 3 single channel
    int32_t ModeExt = 0;
    int32_t Copyright = 0;
    int32_t Original = 0;
    int32_t Emphasis = 0;
};

struct TMP3OutputFormat {
    int32_t Channels = 0;
    int32_t SamplesPerFrame = 0; // all channels counted
    int32_t SampleRate = 0;
    int32_t BitsPerSample = 0; // 8, 16 (32: float output)
    int32_t FrameSize = 0;     // as given to InitDecoder
    int32_t Reserved = 0;
};

struct TMP3DecodeResult {
    int BytesConsumed = 0; // 0: frame refused
    int PcmBytes = 0;
};

// Processor paths of the capability mask. The bit positions keep the
// component's historic meaning; on x86-64 bit 0 (SSE2) selects the SSE2
// conversion of the output to 16 bits, and bit 1 (AVX2 with FMA) the
// eight-lane synthesis and hybrid filter; without it they run four lanes
// wide, the portable path. Bits 2 and 3 are never detected.
enum : int { mccMMXBit = 1, mcc3DNowBit = 2, mccKNIBit = 4, mccE3DNowBit = 8 };

// Decoder output flags (InitDecoder).
enum : int {
    kOutBoth = 0,
    kOutMix = 1,
    kOutLeft = 2,
    kOutRight = 3,
    kOutChannelMask = 3,
    kOut8Bit = 8,
    kOutFloat = 16, // 32-bit float samples (full scale 1.0), for comparisons
};

// Frame length without the padding slot, or 0 when the four bytes are no
// valid header. size is what bytes holds (at least 4 are needed); available
// bounds the look-ahead for a free-format frame (negative or above 10000
// counts as 10000), never beyond size.
int ParseHeader(const uint8_t* bytes, size_t size, int available, TMP3FrameHeader& header);
// ParseHeader plus the bitrate in bit/s.
int ParseFrameInfo(const uint8_t* bytes, size_t size, int available, TMP3FrameHeader& header, int& bitrate);
// Only the first sync candidate in bytes[0, count) is examined.
int FindFirstFrame(const uint8_t* bytes, size_t count, TMP3FrameHeader& header, int& bitrate, int& offset);
// Bitrate table value in kbit/s (0 for free format or invalid).
int BitrateKbps(const TMP3FrameHeader& h);
// Sampling frequency in Hz (0 when reserved).
int SampleRateHz(const TMP3FrameHeader& h);

// Processor features found on this machine (mask bits above).
int DetectedCpuCapabilities();

class TMP3Decoder {
public:
    TMP3Decoder();
    ~TMP3Decoder();
    TMP3Decoder(const TMP3Decoder&) = delete;
    TMP3Decoder& operator=(const TMP3Decoder&) = delete;

    // 1, or 0 when a stream of such frames cannot be decoded.
    int InitDecoder(const TMP3FrameHeader& header, int frameSize, int downSample = 0, int flags = 0,
                    int frequencyLimit = 24000);
    // Decodes one whole frame (header included) of frameBytes bytes into
    // output (outputCapacity bytes).
    TMP3DecodeResult DecodeFrame(const uint8_t* frame, size_t frameBytes, void* output,
                                 size_t outputCapacity);
    void GetOutputFormat(TMP3OutputFormat& format) const;
    // Largest PCM byte count of one frame with the current settings.
    int PcmBytesPerFrame() const;

    void SetCpuCapabilities(int mask);
    int GetCpuCapabilities() const;

    // Equalizer factors, written by the player, read while decoding.
    float& SubbandEqFactor(int i);
    bool& SubbandEqSwitch();
    float& FreqEqFactor(int i);
    bool& FreqEqSwitch();

private:
    struct State;
    std::unique_ptr<State> s_;
};

} // namespace mp3
