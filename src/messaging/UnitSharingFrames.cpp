/*
 * Turns pictures and input events into the bytes the two ends of a sharing connection exchange,
 * and back. Outgoing, a Bitmap becomes a 32 bpp BMP, then a zlib stream, which BuildFrame can wrap
 * as a payload. Incoming, FrameReceiver collects bytes as they arrive, cuts whole frames off the
 * front and hands out messages; a picture payload can then go through DecompressBitmap. Sizes to
 * allocate and offsets to read both come from ParseBmpHeader, so the two cannot disagree. Only the
 * receive buffer lives on between calls.
 */
#include "messaging/UnitSharingFrames.h"

#include "platform/ByteOrder.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace sharing {

namespace {

constexpr int kFileHeaderSize = 14;
constexpr int kInfoHeaderSize = 40;
constexpr int kBmpHeadersSize = kFileHeaderSize + kInfoHeaderSize;
// The largest info header (BITMAPV5HEADER) plus a full colour table and
// some slack: a pixel offset beyond it is no file of ours or of a capture.
constexpr uint32_t kMaxPixelOffset = 4096;
// deflate cannot shrink data by more than about 1:1032, so a header that
// promises more than that from the bytes given is a lie; refuse it before
// allocating what it asks for.
constexpr uint64_t kMaxInflateRatio = 1032;

const uint8_t* Bytes(const std::string& s)
{
    return reinterpret_cast<const uint8_t*>(s.data());
}

int32_t GetLE32Signed(const uint8_t* p)
{
    return static_cast<int32_t>(vplat::GetLE32(p));
}

// BMP rows are padded to whole 32-bit words. A row of 5 pixels at 24 bpp has 120 bits: (120 + 31)
// / 32 = 4 words, so 16 bytes for 15 bytes of colour.
uint64_t RowStride(int width, int bpp)
{
    return ((uint64_t(width) * uint64_t(bpp) + 31) / 32) * 4;
}

// The fields of the two headers ReadBmp needs, checked against each other.
struct BmpHeader {
    int width = 0;
    int height = 0; // always positive here
    bool topDown = false;
    int bpp = 0;
    uint32_t pixelOffset = 0;
    uint32_t infoSize = 0;
    uint32_t colours = 0; // 8 bpp: colour-table entries
    uint64_t fileSize = 0;
};

// Needs only the 54 header bytes, so DecompressBitmap can call it before the rows exist; whoever
// reads the rows must compare fileSize with what is there. h is filled along the way and means
// something only when the result is true.
bool ParseBmpHeader(const uint8_t* p, size_t n, BmpHeader* h)
{
    if (n < size_t(kBmpHeadersSize) || p[0] != 'B' || p[1] != 'M')
        return false;
    h->pixelOffset = vplat::GetLE32(p + 10);
    h->infoSize = vplat::GetLE32(p + 14);
    const int32_t w = GetLE32Signed(p + 18);
    const int32_t hh = GetLE32Signed(p + 22);
    const int planes = vplat::GetLE16(p + 26);
    h->bpp = vplat::GetLE16(p + 28);
    const uint32_t compression = vplat::GetLE32(p + 30);
    const uint32_t clrUsed = vplat::GetLE32(p + 46);
    // Compression 0 means plain rows. Bit-field files are refused with the rest, which lets
    // ReadBmp take 16 bpp as 5-5-5 without reading masks.
    if (h->infoSize < uint32_t(kInfoHeaderSize) || h->infoSize > 124 || planes != 1 || compression != 0)
        return false;
    if (h->bpp != 32 && h->bpp != 24 && h->bpp != 16 && h->bpp != 8)
        return false;
    // INT32_MIN has no positive height: refused with the rest.
    if (w <= 0 || w > kMaxPictureSide || hh == 0 || hh < -kMaxPictureSide || hh > kMaxPictureSide)
        return false;
    h->width = w;
    h->topDown = hh < 0;
    h->height = hh < 0 ? -hh : hh;
    h->colours = 0;
    if (h->bpp == 8) {
        // In a BMP header a count of 0 stands for the full table of 256 entries.
        h->colours = clrUsed == 0 ? 256 : clrUsed;
        if (h->colours > 256)
            return false;
    }
    // The rows must start behind headers and table: 54 at the earliest, or 14 + 40 + 256 * 4 =
    // 1078 with a full colour table. ReadBmp counts on this when it indexes the table without a
    // check of its own against the file's end.
    const uint64_t tableEnd = uint64_t(kFileHeaderSize) + h->infoSize + uint64_t(h->colours) * 4;
    if (h->pixelOffset < tableEnd || h->pixelOffset > kMaxPixelOffset)
        return false;
    h->fileSize = h->pixelOffset + RowStride(h->width, h->bpp) * uint64_t(h->height);
    return true;
}

uint32_t Rgb(uint8_t r, uint8_t g, uint8_t b)
{
    return (uint32_t(r) << 16) | (uint32_t(g) << 8) | b;
}

} // namespace

// ---------------------------------------------------------------------------
// Pictures

std::string WriteBmp(const Bitmap& bitmap)
{
    // A negative side counts as 0, which gives a file of headers only; ReadBmp refuses such a
    // file.
    const int w = std::max(bitmap.width, 0);
    const int h = std::max(bitmap.height, 0);
    // A 32-bit product, like the header field it goes into. Two sides of kMaxPictureSide give
    // 399,920,004 bytes, well within range.
    const uint32_t imageSize = uint32_t(w) * uint32_t(h) * 4;
    std::string file(size_t(kBmpHeadersSize) + imageSize, '\0');
    auto* p = reinterpret_cast<uint8_t*>(file.data());
    p[0] = 'B';
    p[1] = 'M';
    vplat::PutLE32(p + 2, uint32_t(file.size()));
    vplat::PutLE32(p + 10, kBmpHeadersSize);
    vplat::PutLE32(p + 14, kInfoHeaderSize);
    vplat::PutLE32(p + 18, uint32_t(w));
    vplat::PutLE32(p + 22, uint32_t(h)); // positive: rows bottom-up
    vplat::PutLE16(p + 26, 1);
    vplat::PutLE16(p + 28, 32);
    vplat::PutLE32(p + 34, imageSize);
    vplat::PutLE32(p + 38, 3780); // 96 dpi
    vplat::PutLE32(p + 42, 3780);
    // With fewer pixels than the sides call for, the rows stay zero: the file is a black picture
    // of the stated size, and nothing is read past the vector.
    const bool complete = bitmap.pixels.size() >= size_t(w) * size_t(h);
    uint8_t* out = p + kBmpHeadersSize;
    for (int row = h - 1; row >= 0 && complete; --row) {
        const uint32_t* src = bitmap.pixels.data() + size_t(row) * size_t(w);
        for (int x = 0; x < w; ++x, out += 4)
            vplat::PutLE32(out, src[x] & 0x00FFFFFFu); // B, G, R, 0
    }
    return file;
}

size_t BmpFileSize(const std::string& data)
{
    BmpHeader h;
    if (!ParseBmpHeader(Bytes(data), data.size(), &h))
        return 0;
    return size_t(h.fileSize);
}

bool ReadBmp(const std::string& file, Bitmap* out)
{
    BmpHeader h;
    const uint8_t* p = Bytes(file);
    // The header check passes on headers alone, so the presence of the rows is tested here. Extra
    // bytes behind them are accepted.
    if (!ParseBmpHeader(p, file.size(), &h) || h.fileSize > file.size())
        return false;
    const uint8_t* table = p + kFileHeaderSize + h.infoSize;
    const uint64_t stride = RowStride(h.width, h.bpp);
    Bitmap result;
    result.width = h.width;
    result.height = h.height;
    result.pixels.resize(size_t(h.width) * size_t(h.height));
    for (int row = 0; row < h.height; ++row) {
        const uint8_t* src = p + h.pixelOffset + stride * uint64_t(row);
        // In a bottom-up file of height 3, file row 0 is picture row 2 and file row 2 is picture
        // row 0.
        const int y = h.topDown ? row : h.height - 1 - row;
        uint32_t* dst = result.pixels.data() + size_t(y) * size_t(h.width);
        for (int x = 0; x < h.width; ++x) {
            switch (h.bpp) {
            case 32:
                dst[x] = Rgb(src[x * 4 + 2], src[x * 4 + 1], src[x * 4]);
                break;
            case 24:
                dst[x] = Rgb(src[x * 3 + 2], src[x * 3 + 1], src[x * 3]);
                break;
            case 16: {
                // 5-5-5, each channel widened with its top bits repeated.
                const uint16_t v = vplat::GetLE16(src + x * 2);
                // Spreads 0..31 over the full 0..255: 31 gives 248 | 7 = 255 and 16 gives 128 | 4
                // = 132. A plain shift would leave white at 248.
                const auto widen = [](unsigned c) { return uint8_t((c << 3) | (c >> 2)); };
                dst[x] = Rgb(widen((v >> 10) & 31), widen((v >> 5) & 31), widen(v & 31));
                break;
            }
            default: {
                // An index past the table is black, as on the desktop.
                const uint8_t i = src[x];
                dst[x] = i < h.colours ? Rgb(table[i * 4 + 2], table[i * 4 + 1], table[i * 4]) : 0;
                break;
            }
            }
        }
    }
    *out = std::move(result);
    return true;
}

std::string CompressBitmap(const Bitmap& bitmap)
{
    const std::string bmp = WriteBmp(bitmap);
    // compressBound is the worst case, so the output cannot run out of room. compress2 then
    // overwrites size with the length really used, and the string is cut to it.
    uLongf size = compressBound(uLong(bmp.size()));
    std::string packed(size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(packed.data()), &size, Bytes(bmp), uLong(bmp.size()), 9) != Z_OK)
        return {};
    packed.resize(size);
    return packed;
}

// Inflates in two stages on one stream: the 54 header bytes, then exactly as many more as the
// checked header calls for.
bool DecompressBitmap(const std::string& data, Bitmap* bitmap)
{
    z_stream z{};
    if (inflateInit(&z) != Z_OK)
        return false;
    // Frees the inflate state on each return below, early ones included.
    struct End {
        z_stream* z;
        ~End() { inflateEnd(z); }
    } end{&z};
    z.next_in = const_cast<Bytef*>(Bytes(data));
    z.avail_in = uInt(std::min<size_t>(data.size(), UINT32_MAX));

    // The headers first: they say how much is to come.
    std::string file(kBmpHeadersSize, '\0');
    z.next_out = reinterpret_cast<Bytef*>(file.data());
    z.avail_out = kBmpHeadersSize;
    int rc = Z_OK;
    // inflate leaves Z_OK at the stream's end, on bad data, and when it can make no more progress,
    // so truncated input ends the loop instead of spinning in it.
    while (z.avail_out > 0 && rc == Z_OK)
        rc = inflate(&z, Z_NO_FLUSH);
    // The room left decides, not rc: the stream may end on the very call that fills the buffer.
    if (z.avail_out > 0)
        return false;
    const size_t need = BmpFileSize(file);
    // For 100 bytes of input the limit is 100 * 1032 + 4096 = 107,296 bytes.
    if (need == 0 || need > uint64_t(data.size()) * kMaxInflateRatio + kMaxPixelOffset)
        return false;

    // Growing keeps the 54 bytes already inflated but may move the string's storage, so next_out
    // is taken anew from data().
    file.resize(need);
    z.next_out = reinterpret_cast<Bytef*>(file.data()) + kBmpHeadersSize;
    z.avail_out = uInt(need - kBmpHeadersSize);
    while (z.avail_out > 0 && rc == Z_OK)
        rc = inflate(&z, Z_NO_FLUSH);
    // What follows the picture in the stream is not read.
    if (z.avail_out > 0)
        return false;
    return ReadBmp(file, bitmap);
}

void XorInto(Bitmap* shown, const Bitmap& diff)
{
    // Each picture is stepped through by its own width, so differing sizes still line up from the
    // top left. Since p ^ (p ^ c) = c, applying a difference to the picture it was made from
    // yields the newer one.
    const int w = std::min(shown->width, diff.width);
    const int h = std::min(shown->height, diff.height);
    if (w <= 0 || h <= 0 || shown->pixels.size() < size_t(shown->width) * size_t(shown->height)
        || diff.pixels.size() < size_t(diff.width) * size_t(diff.height))
        return;
    for (int y = 0; y < h; ++y) {
        uint32_t* dst = shown->pixels.data() + size_t(y) * size_t(shown->width);
        const uint32_t* src = diff.pixels.data() + size_t(y) * size_t(diff.width);
        for (int x = 0; x < w; ++x)
            dst[x] ^= src[x];
    }
}

Bitmap XorBitmaps(const Bitmap& a, const Bitmap& b)
{
    Bitmap result = a;
    XorInto(&result, b);
    return result;
}

// ---------------------------------------------------------------------------
// Frames

std::string IntToBytes(int32_t value)
{
    std::string s(4, '\0');
    vplat::PutLE32(reinterpret_cast<uint8_t*>(s.data()), static_cast<uint32_t>(value));
    return s;
}

// The payload's length is not checked here. It has to stay within kMaxFramePayload, as a
// FrameReceiver treats a longer one as fatal.
std::string BuildFrame(int32_t type, const std::string& payload)
{
    std::string frame(kMagic, kMagicSize);
    frame += IntToBytes(type);
    frame += IntToBytes(int32_t(payload.size()));
    frame += payload;
    return frame;
}

int64_t FrameLength(const std::string& buffer)
{
    // Added in 64 bits, because a length field near INT32_MAX plus 13 would overflow an int32_t.
    return int64_t(GetLE32Signed(Bytes(buffer) + 9)) + kHeaderSize;
}

bool IsFrameComplete(const std::string& buffer)
{
    if (buffer.size() < size_t(kHeaderSize))
        return false;
    const int64_t n = FrameLength(buffer);
    // The first test turns down a negative length field, which would give a frame shorter than its
    // own header.
    return n >= kHeaderSize && int64_t(buffer.size()) >= n;
}

void CutFrame(std::string* buffer, std::string* frame)
{
    // Call only after IsFrameComplete said yes: the length is read from the buffer and used
    // unchecked.
    const auto n = size_t(FrameLength(*buffer));
    *frame = buffer->substr(0, n);
    buffer->erase(0, n);
}

bool SplitMessage(const std::string& frame, Message* out)
{
    if (frame.size() < size_t(kHeaderSize))
        return false;
    out->type = GetLE32Signed(Bytes(frame) + kMagicSize);
    out->payload = frame.substr(kHeaderSize);
    return true;
}

namespace {
// The buffer's first bytes are the magic, as far as it holds any.
bool StartsWithMagic(const std::string& buffer)
{
    // Compares just the bytes present, so "ORB" or an empty buffer still counts as a possible
    // start. A magic split over two reads therefore survives until the rest arrives.
    const size_t n = std::min<size_t>(buffer.size(), kMagicSize);
    return std::memcmp(buffer.data(), kMagic, n) == 0;
}
} // namespace

// Reads need not match frames: one and a half frames give one message now, and the half waits in
// m_buffer for the next call.
FrameReceiver::Result FrameReceiver::Feed(const std::string& bytes)
{
    Result r;
    if (m_restartOnMagic && bytes.size() >= size_t(kMagicSize)
        && std::memcmp(bytes.data(), kMagic, kMagicSize) == 0 && !m_buffer.empty()) {
        r.brokenFrame = true;
        m_buffer.clear();
    }
    m_buffer += bytes;
    for (;;) {
        if (!StartsWithMagic(m_buffer)) {
            m_buffer.clear();
            break;
        }
        if (m_buffer.size() < size_t(kHeaderSize))
            break;
        // Judged as soon as the header is in, before waiting for the payload; otherwise an absurd
        // length would keep the buffer growing. Messages cut earlier in this call are still
        // returned.
        const int32_t length = GetLE32Signed(Bytes(m_buffer) + 9);
        if (length < 0 || length > kMaxFramePayload) {
            r.fatal = true;
            m_buffer.clear();
            break;
        }
        if (!IsFrameComplete(m_buffer))
            break;
        std::string frame;
        CutFrame(&m_buffer, &frame);
        Message m;
        SplitMessage(frame, &m);
        r.messages.push_back(std::move(m));
    }
    return r;
}

// ---------------------------------------------------------------------------
// Input events

std::string FormatInputEvent(int event, int x, int y)
{
    // Ten characters and the terminator fit because of the clamping. Event 3 at (120, 45) becomes
    // " 3 120  45".
    char text[16];
    std::snprintf(text, sizeof text, "%2d%4d%4d", std::clamp(event, 0, 99), std::clamp(x, 0, 9999),
                  std::clamp(y, 0, 9999));
    return text;
}

namespace {
// Takes blanks around the number and one sign. A blank inside, a lone sign or an empty field
// fails. The caller passes at most 4 characters, so v cannot overflow.
bool ParseField(const std::string& field, int* value)
{
    size_t b = field.find_first_not_of(' ');
    const size_t e = field.find_last_not_of(' ');
    if (b == std::string::npos)
        return false;
    bool negative = false;
    if (field[b] == '-' || field[b] == '+') {
        negative = field[b] == '-';
        ++b;
    }
    if (b > e)
        return false;
    int v = 0;
    for (size_t i = b; i <= e; ++i) {
        if (field[i] < '0' || field[i] > '9')
            return false;
        v = v * 10 + (field[i] - '0');
    }
    *value = negative ? -v : v;
    return true;
}
} // namespace

bool ParseInputEvent(const std::string& text, int* event, int* x, int* y)
{
    // Text beyond the tenth character is ignored. The outputs are written only once all three
    // fields have parsed.
    if (text.size() < 10)
        return false;
    int e = 0, px = 0, py = 0;
    if (!ParseField(text.substr(0, 2), &e) || !ParseField(text.substr(2, 4), &px)
        || !ParseField(text.substr(6, 4), &py))
        return false;
    *event = e;
    *x = px;
    *y = py;
    return true;
}

} // namespace sharing
