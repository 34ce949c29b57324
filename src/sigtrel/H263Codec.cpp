// The H.263 encoders and decoders behind the dllH263 functions, over
// libavcodec (loaded on first use, H263Library.h), with libswscale for the
// decoder's RGB24 output.
#include "sigtrel/H263.h"
#include "sigtrel/H263Library.h"
#include "sigtrel/SigtrelInternal.h"
#include "sigtrel/SigtrelVideo.h"

#include "platform/Trace.h"
#include "platform/VideoCapture.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace sigtrel {
namespace {

using h263::CodecLibrary;
using h263::Codecs;

// Encodes QCIF I420 pictures to H.263 and decodes H.263 to QCIF RGB24, with numbered encoders and
// decoders kept in one process-wide table. A call looks up its slot under the table's lock, lets
// that lock go, and then holds the slot's own lock while the coder works, so a slow picture on one
// channel does not hold up another. Slots are shared pointers, so a coder that is ended or
// replaced during a call lives until that call returns. Initialize has to succeed for an index
// before frames can be passed to it.
constexpr int kWidth = vplat::kQcifWidth;
constexpr int kHeight = vplat::kQcifHeight;
constexpr int kRgbStride = kWidth * 3;
// Bounds the interval callers may set and is also the codec's own key frame distance. The two
// belong together: with a shorter distance in the codec, it would add intra frames between ours.
constexpr int kMaxIFrameInterval = 600;

// Shared by all encoders and atomic because it is set without a slot's lock while other threads
// encode. A change counts from the next frame.
std::atomic<int> gIFrameInterval{kDefaultIFrameInterval};

// Converts QCIF planes to RGB24 with one swscale context.
class RgbConverter {
public:
    explicit RgbConverter(const CodecLibrary& c) : m_c(c)
    {
        // May give null, so Ok() has to be asked before Convert. Input and output have the same
        // size; the scaling is there to bring the half-size chroma planes up to full resolution.
        m_sws = c.swsGetContext(kWidth, kHeight, AV_PIX_FMT_YUV420P, kWidth, kHeight, AV_PIX_FMT_RGB24,
                                SWS_BILINEAR, nullptr, nullptr, nullptr);
    }
    ~RgbConverter()
    {
        if (m_sws)
            m_c.swsFreeContext(m_sws);
    }
    // A copy would free the same context twice.
    RgbConverter(const RgbConverter&) = delete;
    RgbConverter& operator=(const RgbConverter&) = delete;

    bool Ok() const { return m_sws != nullptr; }
    void Convert(const uint8_t* const planes[3], const int strides[3], uint8_t* rgb) const
    {
        // RGB24 is packed, so only the first plane is used; its rows are 176 * 3 = 528 bytes apart
        // with no padding.
        uint8_t* dst[4] = {rgb, nullptr, nullptr, nullptr};
        const int dstStride[4] = {kRgbStride, 0, 0, 0};
        m_c.swsScale(m_sws, planes, strides, 0, kHeight, dst, dstStride);
    }

private:
    const CodecLibrary& m_c;
    SwsContext* m_sws = nullptr;
};

// What an encoder and a decoder share: a codec context, a frame, a packet.
class CoderBase {
public:
    explicit CoderBase(const CodecLibrary& c) : m_c(c) { }
    ~CoderBase()
    {
        // These free functions take the pointer's address and accept a null pointer in it, so a
        // coder whose Allocate or Open failed halfway is cleaned up here as well.
        m_c.frameFree(&m_frame);
        m_c.packetFree(&m_packet);
        m_c.freeContext(&m_ctx);
    }
    CoderBase(const CoderBase&) = delete;
    CoderBase& operator=(const CoderBase&) = delete;

protected:
    // Allocates context, frame and packet for `codec`; false when any fails.
    bool Allocate(const AVCodec* codec)
    {
        // The lookup gives null when the loaded library was built without H.263.
        if (!codec)
            return false;
        m_ctx = m_c.allocContext(codec);
        m_frame = m_c.frameAlloc();
        m_packet = m_c.packetAlloc();
        return m_ctx && m_frame && m_packet;
    }

    const CodecLibrary& m_c;
    AVCodecContext* m_ctx = nullptr;
    AVFrame* m_frame = nullptr;
    AVPacket* m_packet = nullptr;
};

class Encoder : public CoderBase {
public:
    using CoderBase::CoderBase;

    bool Open()
    {
        // All context settings below must be made before the codec is opened, as it reads them
        // then.
        if (!Allocate(m_c.findEncoder(AV_CODEC_ID_H263)))
            return false;
        m_ctx->width = kWidth;
        m_ctx->height = kHeight;
        m_ctx->pix_fmt = AV_PIX_FMT_YUV420P;
        // The capture rate; the window sends fewer, which only lowers the
        // bit rate below the target.
        m_ctx->time_base = AVRational{1, vplat::kCaptureFramesPerSecond};
        m_ctx->framerate = AVRational{vplat::kCaptureFramesPerSecond, 1};
        // Without B-frames no picture is held back for a later one, so each frame sent gives its
        // packet at once. Encode depends on that.
        m_ctx->max_b_frames = 0;
        m_ctx->gop_size = kMaxIFrameInterval; // the codec's longest; ours come sooner
        m_ctx->bit_rate = 320000;
        // A frame must fit one datagram: the rate control's buffer is one
        // datagram, and a frame that would overflow it is coded again
        // coarser by libavcodec.
        m_ctx->rc_buffer_size = kMaxVideoFrame * 8;
        m_ctx->rc_max_rate = m_ctx->bit_rate * 2;
        m_ctx->qmin = 2;
        m_ctx->qmax = 31;
        m_ctx->thread_count = 1;
        if (m_c.open(m_ctx, nullptr, nullptr) < 0)
            return false;
        // Format and size must be set before frameGetBuffer, which works out the planes from them.
        // It may pad the rows, which is why CopyPlanes goes by linesize.
        m_frame->format = AV_PIX_FMT_YUV420P;
        m_frame->width = kWidth;
        m_frame->height = kHeight;
        return m_c.frameGetBuffer(m_frame, 0) >= 0;
    }

    int Encode(const uint8_t* picture, int length, uint8_t* out, int* outLength, uint32_t format, bool intra)
    {
        // outLength carries the room in and the size out, so it is read before it is cleared.
        // Every failure after that leaves it at 0.
        const int capacity = *outLength;
        *outLength = 0;
        if (format != vplat::kVideoFormatI420 || length < int(vplat::kQcifI420Size) || !out || capacity <= 0)
            return -1;
        // The codec may still hold a reference to the last picture's buffer. This gives the frame
        // a buffer of its own in that case, so that the copy below does not change a picture in
        // use.
        if (m_c.frameMakeWritable(m_frame) < 0)
            return -1;
        CopyPlanes(picture);
        const int interval = std::clamp(gIFrameInterval.load(), 1, kMaxIFrameInterval);
        // Counts the frames since the last intra one. With an interval of 3 the count is 0 after
        // an intra frame, then 1 and 2 after two predicted ones, and 2 + 1 >= 3 makes the next one
        // intra: I P P I. An interval of 1 makes every frame intra.
        const bool makeIntra = intra || m_forceIntra || m_sinceIntra + 1 >= interval;
        m_frame->pict_type = makeIntra ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_P;
        m_frame->key_frame = makeIntra ? 1 : 0;
        m_frame->pts = m_pts++;
        if (m_c.sendFrame(m_ctx, m_frame) < 0 || m_c.receivePacket(m_ctx, m_packet) < 0)
            return -1;
        // Read from the packet, not from the request, because the codec can choose an intra frame
        // itself, as it does for its first picture. Flags and size are taken before the packet is
        // released.
        const bool isIntra = (m_packet->flags & AV_PKT_FLAG_KEY) != 0;
        const int size = m_packet->size;
        // Two limits apply: the caller's buffer and the largest frame that may go out as one
        // datagram.
        const bool fits = size > 0 && size <= capacity && size <= kMaxVideoFrame;
        if (fits)
            std::memcpy(out, m_packet->data, size_t(size));
        m_c.packetUnref(m_packet);
        // The coder now predicts from this frame: when it does not go out,
        // the next one must not depend on it.
        m_forceIntra = !fits;
        m_sinceIntra = isIntra ? 0 : m_sinceIntra + 1;
        if (!fits) {
            detail::TraceDrop("sigtrel: H.263 frame of " + std::to_string(size) + " bytes does not fit "
                              + std::to_string(std::min(capacity, kMaxVideoFrame)) + ", not sent");
            return -1;
        }
        *outLength = size;
        return isIntra ? 1 : 0;
    }

private:
    void CopyPlanes(const uint8_t* picture)
    {
        const uint8_t* src = picture;
        for (int p = 0; p < 3; ++p) {
            // I420 is the full Y plane followed by U and V at half width and height: 176 * 144 =
            // 25344 bytes, then 88 * 72 = 6336 twice, 38016 in all. The source rows are tightly
            // packed while the frame's may be padded, so each row is copied by itself.
            const int w = p ? kWidth / 2 : kWidth, h = p ? kHeight / 2 : kHeight;
            for (int y = 0; y < h; ++y)
                std::memcpy(m_frame->data[p] + y * m_frame->linesize[p], src + y * w, size_t(w));
            src += w * h;
        }
    }

    int64_t m_pts = 0;
    int m_sinceIntra = 0;
    bool m_forceIntra = false;
};

class Decoder : public CoderBase {
public:
    explicit Decoder(const CodecLibrary& c) : CoderBase(c), m_rgb(c) { }

    bool Open()
    {
        if (!m_rgb.Ok() || !Allocate(m_c.findDecoder(AV_CODEC_ID_H263)))
            return false;
        // Low delay and a single thread make the decoder hand out a picture as soon as its packet
        // is in. Decode asks for exactly one frame after each packet.
        m_ctx->flags |= AV_CODEC_FLAG_LOW_DELAY;
        m_ctx->thread_count = 1;
        return m_c.open(m_ctx, nullptr, nullptr) >= 0;
    }

    int Decode(const uint8_t* data, int length, uint8_t* out, int capacity)
    {
        // Gives the RGB size on success. Every failure returns -1 and raises exactly one of the
        // counters, so the statistics account for each call that reached the decoder.
        if (!data || length <= 0 || !out || capacity < kQcifRgb24Size)
            return Count(m_stats.failed);
        const H263PictureInfo info = ParseH263PictureHeader(data, size_t(length));
        if (!info.valid)
            return Count(m_stats.failed);
        // Judged from the header, so a picture of another size never reaches libavcodec and cannot
        // disturb its reference picture. The extended format has width 0 here and is dropped the
        // same way.
        if (info.width != kWidth || info.height != kHeight)
            return Count(m_stats.droppedNotQcif);
        // A predicted picture builds on an earlier one, so nothing is shown until the first intra
        // picture has been decoded.
        if (!m_started && !info.intra)
            return Count(m_stats.droppedBeforeIntra);
        // libavcodec reads a little past the end of its input: the frame
        // is copied into a buffer with the zeroed room it wants.
        m_input.assign(size_t(length) + AV_INPUT_BUFFER_PADDING_SIZE, 0);
        std::memcpy(m_input.data(), data, size_t(length));
        m_packet->data = m_input.data();
        m_packet->size = length;
        const int sent = m_c.sendPacket(m_ctx, m_packet);
        // The packet only borrowed m_input. Its pointer is cleared because the vector may move its
        // storage when the next, larger frame is assigned.
        m_packet->data = nullptr;
        m_packet->size = 0;
        if (sent < 0 || m_c.receiveFrame(m_ctx, m_frame) < 0)
            return Count(m_stats.failed);
        // Only this picture's buffers are let go when done; m_frame is kept.
        struct Unref {
            const CodecLibrary& c;
            AVFrame* f;
            // Runs on each return below, and on success only after Convert has read the planes.
            ~Unref() { c.frameUnref(f); }
        } release{m_c, m_frame};
        const AVFrame* picture = m_frame;
        // The decoded picture is checked again because the converter reads fixed QCIF dimensions,
        // and the header check alone does not prove what the decoder produced.
        if (picture->width != kWidth || picture->height != kHeight || picture->format != AV_PIX_FMT_YUV420P)
            return Count(m_stats.droppedNotQcif);
        if (!m_started && picture->pict_type != AV_PICTURE_TYPE_I)
            return Count(m_stats.droppedBeforeIntra);
        // Never set back: a decoder waits for an intra picture again only when Initialize puts a
        // new one in the slot.
        m_started = true;
        const uint8_t* planes[3] = {picture->data[0], picture->data[1], picture->data[2]};
        const int strides[3] = {picture->linesize[0], picture->linesize[1], picture->linesize[2]};
        m_rgb.Convert(planes, strides, out);
        ++m_stats.decoded;
        return kQcifRgb24Size;
    }

    H263DecoderStats Stats() const { return m_stats; }

private:
    static int Count(uint64_t& counter)
    {
        // Returns -1 so that a caller can count and fail in one statement.
        ++counter;
        return -1;
    }

    RgbConverter m_rgb;
    std::vector<uint8_t> m_input;
    bool m_started = false;
    H263DecoderStats m_stats;
};

// A coder slot: the coder and the lock its calls hold.
template <typename Coder> struct Slot {
    // Held for a whole encode or decode, since a coder's context, frame and packet serve one call
    // at a time.
    std::mutex lock;
    std::unique_ptr<Coder> coder;
};

struct Coders {
    // Guards only the pointers in the arrays and is held just long enough to copy or swap one.
    std::mutex tableLock;
    std::shared_ptr<Slot<Encoder>> encoders[kVideoChannels];
    std::shared_ptr<Slot<Decoder>> decoders[kVideoChannels];
};

Coders& Table()
{
    static Coders t;
    return t;
}

bool ValidIndex(int index)
{
    return index >= 0 && index < kVideoChannels;
}

template <typename Coder>
int Initialize(std::shared_ptr<Slot<Coder>> (&slots)[kVideoChannels], int index, const char* what)
{
    if (!ValidIndex(index))
        return -1;
    // Library loading and opening happen before the table's lock is taken, so other channels do
    // not wait for them. When either fails, the coder already in the slot stays.
    const CodecLibrary* c = Codecs();
    if (!c)
        return -1;
    auto coder = std::make_unique<Coder>(*c);
    if (!coder->Open()) {
        vplat::Trace(std::string("sigtrel: H.263 ") + what + " " + std::to_string(index) + " not opened");
        return -1;
    }
    auto slot = std::make_shared<Slot<Coder>>();
    slot->coder = std::move(coder);
    std::lock_guard<std::mutex> g(Table().tableLock);
    slots[index] = std::move(slot); // a coder in use elsewhere ends when that call returns
    return 0;
}

template <typename Coder> int Terminate(std::shared_ptr<Slot<Coder>> (&slots)[kVideoChannels], int index)
{
    if (!ValidIndex(index))
        return -1;
    std::lock_guard<std::mutex> g(Table().tableLock);
    // An empty slot is fine and also gives 0, so ending a coder twice does no harm.
    slots[index].reset();
    return 0;
}

template <typename Coder>
std::shared_ptr<Slot<Coder>> Find(std::shared_ptr<Slot<Coder>> (&slots)[kVideoChannels], int index)
{
    if (!ValidIndex(index))
        return nullptr;
    std::lock_guard<std::mutex> g(Table().tableLock);
    // The copy is made under the lock, and it keeps the slot alive for the caller after another
    // thread has emptied the table entry.
    return slots[index];
}

} // namespace

H263PictureInfo ParseH263PictureHeader(const uint8_t* data, size_t length)
{
    H263PictureInfo info;
    // PSC (22 bits), TR (8), then PTYPE: "1", "0", split screen, document
    // camera, freeze release, source format (3), picture coding type.
    if (!data || length < 5 || data[0] != 0 || data[1] != 0 || (data[2] & 0xFC) != 0x80 || (data[3] & 3) != 2)
        return info;
    // For a fifth byte of 0x08 the shift gives 2, QCIF, and bit 1 is clear, so the picture is
    // intra; 0x0A is QCIF as well but predicted. Format 0 is forbidden and 6 reserved, so both
    // leave the result invalid.
    info.sourceFormat = (data[4] >> 2) & 7;
    if (info.sourceFormat == 0 || info.sourceFormat == 6)
        return info;
    info.valid = true;
    // The eight bits straddle two bytes: the low two of the third byte are the upper ones. 0x81
    // and 0x16 give (1 << 6) | 5 = 69.
    info.temporalReference = ((data[2] & 3) << 6) | (data[3] >> 2);
    static const int kSizes[6][2] = {{0, 0}, {128, 96}, {176, 144}, {352, 288}, {704, 576}, {1408, 1152}};
    // Format 7 keeps its size and coding type in later fields that are not read here, so it stays
    // valid with size 0 and intra false.
    if (info.sourceFormat <= 5) {
        info.width = kSizes[info.sourceFormat][0];
        info.height = kSizes[info.sourceFormat][1];
        info.intra = ((data[4] >> 1) & 1) == 0;
    }
    return info;
}

bool ConvertQcifI420ToRgb24(const uint8_t* i420, uint8_t* rgb24)
{
    const CodecLibrary* c = Codecs();
    if (!c || !i420 || !rgb24)
        return false;
    // One context per thread: the window's thread converts every preview.
    thread_local RgbConverter converter(*c);
    // A context that could not be made is not tried again on this thread, since the converter is
    // constructed only once per thread.
    if (!converter.Ok())
        return false;
    // The planes follow each other: U starts at 25344 and V at 25344 * 5 / 4 = 31680.
    const uint8_t* planes[3] = {i420, i420 + kWidth * kHeight, i420 + kWidth * kHeight * 5 / 4};
    const int strides[3] = {kWidth, kWidth / 2, kWidth / 2};
    converter.Convert(planes, strides, rgb24);
    return true;
}

bool H263CodecsAvailable()
{
    return Codecs() != nullptr;
}

void QuietH263CodecLog()
{
    // The level is global to the library, so it also applies to coders that are already open.
    if (const CodecLibrary* c = Codecs())
        c->logSetLevel(AV_LOG_QUIET);
}

H263DecoderStats GetH263DecoderStats(int decoder)
{
    auto slot = Find(Table().decoders, decoder);
    if (!slot)
        return {};
    // Taken so that the counters are not copied while a decode is changing them. They start from
    // zero with each new decoder.
    std::lock_guard<std::mutex> g(slot->lock);
    return slot->coder->Stats();
}

void ShutdownH263Coders()
{
    // Terminate takes the table's lock for each entry, so it must not be held around this loop:
    // the mutex is not recursive. A call still running finishes with its own reference to the
    // slot.
    for (int i = 0; i < kVideoChannels; ++i) {
        Terminate(Table().encoders, i);
        Terminate(Table().decoders, i);
    }
}

} // namespace sigtrel

using namespace sigtrel;

int dllH263InitializeEncoder(int encoder, int /*reserved*/)
{
    return Initialize(Table().encoders, encoder, "encoder");
}

int dllH263InitializeDecoder(int decoder, int /*reserved*/)
{
    return Initialize(Table().decoders, decoder, "decoder");
}

int dllH263TerminateEncoder(int encoder)
{
    return Terminate(Table().encoders, encoder);
}

int dllH263TerminateDecoder(int decoder)
{
    return Terminate(Table().decoders, decoder);
}

int dllH263SetIFrameInterval(int frames)
{
    // Out-of-range values are pulled in, not refused: 0 becomes 1, which makes every frame intra,
    // and 5000 becomes 600.
    gIFrameInterval.store(std::clamp(frames, 1, kMaxIFrameInterval));
    return 0;
}

int dllH263EncodeFrame(int encoder, const uint8_t* picture, int length, uint8_t* out, int* outLength,
                       uint32_t format, int intra, int /*reserved*/)
{
    // Without it the room in the output buffer is unknown.
    if (!outLength)
        return -1;
    auto slot = Find(Table().encoders, encoder);
    if (!slot || !picture) {
        *outLength = 0;
        return -1;
    }
    // Declared after slot, so it is destroyed first: the mutex is unlocked before the last
    // reference to the slot, and the mutex with it, can go away. Keep this order here and in the
    // other calls that lock a slot.
    std::lock_guard<std::mutex> g(slot->lock);
    return slot->coder->Encode(picture, length, out, outLength, format, intra != 0);
}

int dllH263DecodeFrame(int decoder, const uint8_t* data, int length, uint8_t* out, int capacity,
                       int /*reserved*/)
{
    auto slot = Find(Table().decoders, decoder);
    if (!slot)
        return -1;
    std::lock_guard<std::mutex> g(slot->lock);
    return slot->coder->Decode(data, length, out, capacity);
}
