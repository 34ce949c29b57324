// Adaptive jitter buffer of one receive channel, in 8 kHz samples.
// Packets go in as they arrive (any order); Get() takes 10 ms each clock
// tick. The target delay follows the measured inter-arrival jitter between
// 20 and 200 ms; duplicates and packets behind the playout point are
// dropped; a new SSRC or a timestamp jump starts over; gaps are concealed
// by the decoder; with nothing to play the output is silence, never a stall.
// Times come from the engine's clock (the caller passes its now).
//
// Storage is fixed when the buffer is made: a table of packet slots and a
// sample buffer, so that taking packets in and playing them out allocates
// nothing on the media thread (a decoder is made when the codec changes).
#pragma once

#include "qvrtp/Codecs.h"

#include <cstdint>
#include <memory>

namespace qvrtp {

struct JitterStats {
    uint64_t late = 0;
    uint64_t duplicates = 0;
    uint64_t concealedMs = 0;
    uint64_t resets = 0;
    uint64_t dropped = 0; // thrown away to keep the delay bounded
    int targetMs = 0;
    int bufferedMs = 0;
    double jitterMs = 0;
};

class JitterBuffer {
public:
    static constexpr int kMinMs = 20;
    static constexpr int kMaxMs = 200;
    // Packets held at once; beyond, the oldest goes (only a peer sending
    // packets of a few samples gets there within the delay bound).
    static constexpr int kSlots = 64;
    // The largest payload a packet the engine takes can have (240 ms L16).
    static constexpr size_t kMaxPayload = 3840;
    // The most samples one packet stands for (24 G.729 frames and a SID).
    static constexpr int kMaxPacketSamples = 2000;

    JitterBuffer();
    ~JitterBuffer();
    JitterBuffer(const JitterBuffer&) = delete;
    JitterBuffer& operator=(const JitterBuffer&) = delete;

    // `nowMs` is the arrival time on the engine's clock.
    void Insert(uint32_t ssrc, uint16_t seq, uint32_t ts, CodecKind codec, const uint8_t* payload, size_t len,
                int samples, uint64_t nowMs);
    // Writes 80 samples. Returns false when nothing was playing (silence).
    bool Get(int16_t* out80, uint64_t nowMs);
    void Reset();
    const JitterStats& Stats() const { return stats_; }
    uint32_t Ssrc() const { return ssrc_; }
    bool HaveSsrc() const { return haveSsrc_; }
    uint32_t HighestSeq() const { return highestSeq_; }
    uint64_t Received() const { return received_; }
    uint32_t ExpectedSinceStart() const { return haveSeq_ ? uint32_t(highestSeq_ - baseSeq_ + 1) : 0; }

private:
    struct Packet {
        int64_t ts;
        CodecKind codec;
        int samples;
        size_t length;
        uint8_t payload[kMaxPayload];
    };
    // Packets in timestamp order: order_[0..count_) index the slots.
    bool Empty() const { return count_ == 0; }
    Packet& First() { return slots_[size_t(order_[0])]; }
    int Find(int64_t ts) const; // position in order_, or -1
    bool Add(int64_t ts, CodecKind codec, const uint8_t* payload, size_t len, int samples);
    void RemoveAt(int pos);
    void RemoveFirst() { RemoveAt(0); }
    void ClearPackets() { count_ = 0; }

    // Decoded samples not yet played: pcm_[pcmStart_, pcmStart_ + pcmLen_).
    size_t PcmSize() const { return pcmLen_; }
    const int16_t* PcmData() const { return pcm_.get() + pcmStart_; }
    void PcmClear() { pcmStart_ = pcmLen_ = 0; }
    void PcmDrop(size_t n);
    int16_t* PcmAppend(size_t n); // room for n more at the end

    int64_t Unwrap(uint32_t ts) const;
    bool DecodeAt(int64_t ts);

    std::unique_ptr<Packet[]> slots_;
    int order_[kSlots];
    int count_ = 0;
    std::unique_ptr<int16_t[]> pcm_;
    size_t pcmStart_ = 0, pcmLen_ = 0;
    std::unique_ptr<int16_t[]> decoded_; // one packet's decoder output
    std::unique_ptr<VoiceDecoder> decoder_;
    CodecKind decoderKind_ = CodecKind::None;
    bool haveSsrc_ = false, playing_ = false, haveSeq_ = false;
    uint32_t ssrc_ = 0;
    int64_t lastTs_ = 0; // unwrapped timestamp of the newest packet
    int64_t playTs_ = 0; // timestamp of the next sample to play
    uint64_t firstArrivalMs_ = 0;
    uint32_t baseSeq_ = 0, highestSeq_ = 0; // extended sequence numbers
    uint64_t received_ = 0;
    // RFC 3550 jitter estimate, in samples.
    double jitter_ = 0;
    bool haveTransit_ = false;
    int64_t lastTransit_ = 0;
    int silentTicks_ = 0;
    int windowTicks_ = 0;
    int64_t lowWater_ = INT64_MAX;
    int lastSamples_ = 160;
    JitterStats stats_;
};

} // namespace qvrtp
