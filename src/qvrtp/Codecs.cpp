/*
 * Turns names and payload types into codec kinds, works out how much audio a payload holds, and
 * makes encoders and decoders. G.711 and L16 are converted here sample by sample, while G.729 and
 * G.723.1 go through libraries that may be absent, in which case the factories return nullptr.
 * PayloadSamples is the shared size check: the receive path uses it before buffering, and the two
 * library decoders use it again before they walk the frames. Decoders leave their last output in
 * the base class, from which Conceal fills gaps unless a codec has its own way.
 */
#include "qvrtp/Codecs.h"

#include "platform/ByteOrder.h"
#include "qvrtp/LoadedLibs.h"

#include <algorithm>
#include <cstring>

namespace qvrtp {

CodecKind CodecFromName(const std::string& n)
{
    // The cast below matters: toupper is undefined for a negative char.
    std::string u;
    for (char c : n)
        u += char(std::toupper(static_cast<unsigned char>(c)));
    if (u == "PCMU" || u == "G711U")
        return CodecKind::Pcmu;
    if (u == "PCMA" || u == "G711A")
        return CodecKind::Pcma;
    if (u == "G729" || u == "G729A")
        return CodecKind::G729;
    if (u == "G723" || u == "G7231")
        return CodecKind::G723;
    if (u == "L16")
        return CodecKind::L16;
    return CodecKind::None;
}

CodecKind CodecForPayloadType(int pt, int l16PayloadType)
{
    switch (pt) {
    case 0:
        return CodecKind::Pcmu;
    case 8:
        return CodecKind::Pcma;
    case 18:
        return CodecKind::G729;
    case 4:
        return CodecKind::G723;
    // The fixed types are tried first, so an L16 type of 0, 4, 8 or 18 has no effect.
    default:
        return pt == l16PayloadType ? CodecKind::L16 : CodecKind::None;
    }
}

namespace {

int G723FrameBytes(uint8_t first)
{
    // The two low bits of a frame's first byte give its size: the 6.3 and 5.3 kbit/s speech
    // frames, a 4-byte silence descriptor, or a 1-byte frame that carries no audio.
    switch (first & 3) {
    case 0:
        return 24;
    case 1:
        return 20;
    case 2:
        return 4;
    default:
        return 1;
    }
}

} // namespace

int PayloadSamples(CodecKind kind, const uint8_t* p, size_t len)
{
    if (len == 0)
        return -1;
    switch (kind) {
    case CodecKind::Pcmu:
    case CodecKind::Pcma:
        // One byte is one sample, so 1920 bytes are 240 ms; L16 has the same limit in samples.
        return len <= 1920 ? int(len) : -1;
    case CodecKind::L16:
        return (len % 2 == 0 && len <= 3840) ? int(len / 2) : -1;
    case CodecKind::G729: {
        // 10-byte frames, optionally ending with one 2-byte SID frame.
        if (len % 10 == 0 && len <= 240)
            return int(len / 10) * 80;
        // 22 bytes are two speech frames and an SID frame: 3 * 80 = 240 samples.
        if (len % 10 == 2 && len <= 242)
            return int(len / 10 + 1) * 80;
        return -1;
    }
    case CodecKind::G723: {
        size_t pos = 0;
        int frames = 0;
        while (pos < len) {
            size_t n = size_t(G723FrameBytes(p[pos]));
            // Frame sizes may mix: 24 + 4 bytes are two frames, 480 samples. The walk has to end
            // exactly at len, so a cut frame fails the whole payload, as do a 1-byte frame and a
            // ninth frame. G723Decoder relies on this for its own walk.
            if (pos + n > len || n == 1 || frames >= 8)
                return -1;
            pos += n;
            ++frames;
        }
        return frames * 240;
    }
    default:
        return -1;
    }
}

void VoiceDecoder::Remember(const int16_t* pcm, size_t n)
{
    // Keeps at most the last 10 ms: of 240 decoded samples, 160 to 239 stay. Zeroing the count
    // makes the next loss start its fade from the beginning.
    size_t k = std::min<size_t>(n, 80);
    last_.assign(pcm + n - k, pcm + n);
    concealed_ = 0;
}

void VoiceDecoder::Conceal(int16_t* out, size_t samples)
{
    // Repeat the last 10 ms, fading out over four repeats.
    ++concealed_;
    // The gain is 0.75, 0.5 and 0.25, then 0 from the fourth call in a row. Before anything was
    // decoded last_ is empty and the result is silence.
    float g = concealed_ > 4 ? 0.0f : 1.0f - 0.25f * float(concealed_);
    for (size_t i = 0; i < samples; ++i)
        out[i] = last_.empty() ? 0 : int16_t(float(last_[i % last_.size()]) * g);
}

namespace {

class G711Encoder : public VoiceEncoder {
public:
    explicit G711Encoder(bool ulaw) : ulaw_(ulaw) { }
    size_t Encode(const int16_t* pcm, size_t n, uint8_t* out, size_t cap) override
    {
        n = std::min(n, cap);
        for (size_t i = 0; i < n; ++i)
            out[i] = ulaw_ ? LinearToUlaw(pcm[i]) : LinearToAlaw(pcm[i]);
        return n;
    }

private:
    bool ulaw_;
};

class G711Decoder : public VoiceDecoder {
public:
    explicit G711Decoder(bool ulaw) : ulaw_(ulaw) { }
    int Decode(const uint8_t* p, size_t len, int16_t* out, size_t cap) override
    {
        if (len == 0 || len > cap)
            return -1;
        for (size_t i = 0; i < len; ++i)
            out[i] = ulaw_ ? UlawToLinear(p[i]) : AlawToLinear(p[i]);
        Remember(out, len);
        return int(len);
    }

private:
    bool ulaw_;
};

class L16Encoder : public VoiceEncoder {
public:
    size_t Encode(const int16_t* pcm, size_t n, uint8_t* out, size_t cap) override
    {
        n = std::min(n, cap / 2);
        for (size_t i = 0; i < n; ++i)
            vplat::PutBE16(out + 2 * i, uint16_t(pcm[i]));
        return n * 2;
    }
};

class L16Decoder : public VoiceDecoder {
public:
    int Decode(const uint8_t* p, size_t len, int16_t* out, size_t cap) override
    {
        if (len == 0 || len % 2 || len / 2 > cap)
            return -1;
        for (size_t i = 0; i < len / 2; ++i)
            out[i] = int16_t(vplat::GetBE16(p + 2 * i));
        Remember(out, len / 2);
        return int(len / 2);
    }
};

// libbcg729 (loaded on first use): a codec without its library or its
// context is not made.
class G729Encoder : public VoiceEncoder {
public:
    // ctx_ is made from lib_, so lib_ has to stay declared first. A missing library leaves ctx_
    // null and IfOk then discards the object, which is why Encode uses both without a test. The 0
    // turns voice activity detection off.
    G729Encoder() : lib_(qvrtp::Bcg729()), ctx_(lib_ ? lib_->initEncoder(0) : nullptr) { }
    ~G729Encoder() override
    {
        if (ctx_)
            lib_->closeEncoder(ctx_);
    }
    bool Ok() const { return ctx_ != nullptr; }
    size_t Encode(const int16_t* pcm, size_t n, uint8_t* out, size_t cap) override
    {
        size_t bytes = 0;
        // Asks for 10 free bytes before each frame, the size of a speech frame; samples short of a
        // full 80 are dropped.
        for (size_t f = 0; f + 80 <= n && bytes + 10 <= cap; f += 80) {
            uint8_t len = 0;
            lib_->encode(ctx_, pcm + f, out + bytes, &len);
            bytes += len;
        }
        return bytes;
    }

private:
    const Bcg729Lib* lib_;
    bcg729EncoderChannelContextStruct* ctx_;
};

class G729Decoder : public VoiceDecoder {
public:
    G729Decoder() : lib_(qvrtp::Bcg729()), ctx_(lib_ ? lib_->initDecoder() : nullptr) { }
    ~G729Decoder() override
    {
        if (ctx_)
            lib_->closeDecoder(ctx_);
    }
    bool Ok() const { return ctx_ != nullptr; }
    int Decode(const uint8_t* p, size_t len, int16_t* out, size_t cap) override
    {
        // Only 10-byte frames with perhaps one 2-byte frame at the end pass this check, so the
        // loop lands exactly on len and a remainder of 2 can only be the SID frame.
        int samples = PayloadSamples(CodecKind::G729, p, len);
        if (samples < 0 || size_t(samples) > cap)
            return -1;
        size_t pos = 0, o = 0;
        while (pos < len) {
            bool sid = len - pos == 2;
            lib_->decode(ctx_, p + pos, sid ? 2 : 10, 0, sid ? 1 : 0, 0, out + o);
            pos += sid ? 2 : 10;
            o += 80;
        }
        Remember(out, o);
        return int(o);
    }
    // The decoder fills the gap from its own state, asked by a null frame with the erasure flag
    // set. This replaces the base class's repeat and lets the decoder's state follow the loss.
    // Samples short of a full 80 are left unwritten.
    void Conceal(int16_t* out, size_t samples) override
    {
        for (size_t o = 0; o + 80 <= samples; o += 80)
            lib_->decode(ctx_, nullptr, 0, 1, 0, 0, out + o);
    }

private:
    const Bcg729Lib* lib_;
    bcg729DecoderChannelContextStruct* ctx_;
};

// libavcodec G.723.1 (loaded on first use), one 30 ms frame per call.
class AvG723 {
public:
    bool Ok() const { return ok_; }

protected:
    explicit AvG723(bool encoder) : av_(qvrtp::AvCodec()) { ok_ = av_ && Open(encoder); }
    // Also runs after Open gave up half way: libavcodec's free functions accept pointers that are
    // still null. Without av_ nothing was allocated.
    ~AvG723()
    {
        if (!av_)
            return;
        av_->frameFree(&frame_);
        av_->packetFree(&pkt_);
        av_->freeContext(&ctx_);
    }
    bool Open(bool encoder)
    {
        const AVCodec* c
            = encoder ? av_->findEncoder(AV_CODEC_ID_G723_1) : av_->findDecoder(AV_CODEC_ID_G723_1);
        if (!c)
            return false;
        ctx_ = av_->allocContext(c);
        if (!ctx_)
            return false;
        ctx_->sample_rate = 8000;
        av_->channelLayoutDefault(&ctx_->ch_layout, 1);
        ctx_->sample_fmt = AV_SAMPLE_FMT_S16;
        // At this rate 30 ms take 6300 * 0.03 / 8 = 23.6 bytes, hence the 24-byte frame.
        ctx_->bit_rate = 6300;
        if (av_->open(ctx_, c, nullptr) < 0)
            return false;
        frame_ = av_->frameAlloc();
        pkt_ = av_->packetAlloc();
        return frame_ && pkt_;
    }
    const AvCodecLib* av_;
    AVCodecContext* ctx_ = nullptr;
    AVFrame* frame_ = nullptr;
    AVPacket* pkt_ = nullptr;
    bool ok_ = false;
};

class G723Encoder : public VoiceEncoder, public AvG723 {
public:
    G723Encoder() : AvG723(true) { }
    size_t FrameSamples() const override { return 240; }
    size_t Encode(const int16_t* pcm, size_t n, uint8_t* out, size_t cap) override
    {
        size_t bytes = 0;
        // Takes whole 30 ms frames only: with n = 320 the last 80 samples are dropped, so callers
        // have to pass multiples of FrameSamples.
        for (size_t f = 0; ok_ && f + 240 <= n; f += 240) {
            // Set on every pass, since frameUnref below resets the fields along with the buffer.
            frame_->nb_samples = 240;
            frame_->format = AV_SAMPLE_FMT_S16;
            av_->channelLayoutCopy(&frame_->ch_layout, &ctx_->ch_layout);
            frame_->sample_rate = 8000;
            if (av_->frameGetBuffer(frame_, 0) < 0)
                return bytes;
            std::memcpy(frame_->data[0], pcm + f, 240 * sizeof(int16_t));
            int rc = av_->sendFrame(ctx_, frame_);
            av_->frameUnref(frame_);
            if (rc < 0)
                return bytes;
            // receivePacket fails once the encoder wants more input, which ends the loop. A packet
            // that does not fit is dropped but still released.
            while (av_->receivePacket(ctx_, pkt_) == 0) {
                if (bytes + size_t(pkt_->size) <= cap) {
                    std::memcpy(out + bytes, pkt_->data, size_t(pkt_->size));
                    bytes += size_t(pkt_->size);
                }
                av_->packetUnref(pkt_);
            }
        }
        return bytes;
    }
};

class G723Decoder : public VoiceDecoder, public AvG723 {
public:
    G723Decoder() : AvG723(false) { }
    int Decode(const uint8_t* p, size_t len, int16_t* out, size_t cap) override
    {
        int samples = PayloadSamples(CodecKind::G723, p, len);
        if (!ok_ || samples < 0 || size_t(samples) > cap)
            return -1;
        size_t pos = 0, o = 0;
        while (pos < len) {
            size_t n = size_t(G723FrameBytes(p[pos]));
            // newPacket also allocates the padding libavcodec may read past the data, which the
            // payload buffer does not promise; hence the copy.
            if (av_->newPacket(pkt_, int(n)) < 0)
                return -1;
            std::memcpy(pkt_->data, p + pos, n);
            pos += n;
            int rc = av_->sendPacket(ctx_, pkt_);
            av_->packetUnref(pkt_);
            size_t before = o;
            if (rc >= 0) {
                while (av_->receiveFrame(ctx_, frame_) == 0) {
                    size_t k = std::min<size_t>(size_t(frame_->nb_samples), cap - o);
                    std::memcpy(out + o, frame_->data[0], k * sizeof(int16_t));
                    o += k;
                    av_->frameUnref(frame_);
                }
            }
            // A frame the decoder refused still takes its 30 ms.
            if (o == before) {
                size_t k = std::min<size_t>(240, cap - o);
                std::fill(out + o, out + o + k, 0);
                o += k;
            }
        }
        Remember(out, o);
        return int(o);
    }
};

// The codec when it could be made, else nullptr (G.729 without libbcg729,
// G.723.1 without libavcodec).
template <class Codec, class Base> std::unique_ptr<Base> IfOk(std::unique_ptr<Codec> c)
{
    // An object that is not Ok is destroyed on return, which releases whatever its constructor did
    // get.
    if (!c->Ok())
        return nullptr;
    return c;
}

} // namespace

// Each call makes a new codec with its own state, owned by the caller, so streams do not disturb
// each other. Callers have to expect nullptr; Channel::Send then sends nothing.
std::unique_ptr<VoiceEncoder> MakeEncoder(CodecKind kind)
{
    switch (kind) {
    case CodecKind::Pcmu:
        return std::make_unique<G711Encoder>(true);
    case CodecKind::Pcma:
        return std::make_unique<G711Encoder>(false);
    case CodecKind::G729:
        return IfOk<G729Encoder, VoiceEncoder>(std::make_unique<G729Encoder>());
    case CodecKind::G723:
        return IfOk<G723Encoder, VoiceEncoder>(std::make_unique<G723Encoder>());
    case CodecKind::L16:
        return std::make_unique<L16Encoder>();
    default:
        return nullptr;
    }
}

// Use one decoder per stream: even G.711 keeps its last samples for Conceal, and sharing would
// fill a gap with another stream's sound.
std::unique_ptr<VoiceDecoder> MakeDecoder(CodecKind kind)
{
    switch (kind) {
    case CodecKind::Pcmu:
        return std::make_unique<G711Decoder>(true);
    case CodecKind::Pcma:
        return std::make_unique<G711Decoder>(false);
    case CodecKind::G729:
        return IfOk<G729Decoder, VoiceDecoder>(std::make_unique<G729Decoder>());
    case CodecKind::G723:
        return IfOk<G723Decoder, VoiceDecoder>(std::make_unique<G723Decoder>());
    case CodecKind::L16:
        return std::make_unique<L16Decoder>();
    default:
        return nullptr;
    }
}

} // namespace qvrtp

namespace qvrtp {

// Tells whether the library is there, not that a context can be made, so MakeEncoder and
// MakeDecoder may still return nullptr after a true. ReceiveRtp asks for each RTP packet that
// parses, so the first one of a library codec may cause the load.
bool CodecAvailable(CodecKind kind)
{
    if (kind == CodecKind::None)
        return false;
    if (kind == CodecKind::G729)
        return Bcg729() != nullptr;
    return kind != CodecKind::G723 || AvCodec() != nullptr;
}

} // namespace qvrtp
