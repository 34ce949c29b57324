// The frames of window sharing, shared by the sharer and the viewer: a
// 5-byte magic, a message type and a payload length, then the payload;
// pictures as BMP files compressed with zlib, full or as XOR differences;
// the viewer's input as a short fixed-width text.
//
// Wire layout (little-endian, signed 32-bit integers):
//   offset 0  "ORBEX"
//   offset 5  message type
//   offset 9  payload length
//   offset 13 payload (length bytes)
// Types: 1 mode ("DO_DIRECT" / "DO_VOIME"), 2 full picture (empty from the
// viewer: a request for one), 3 XOR difference, 24 grant control (empty
// direct, "1" or "2" relayed), 25 revoke control, 29 input event text.
//
// Bounds we keep against a hostile peer: a negative length or one above
// kMaxFramePayload drops the connection; pictures are at most
// kMaxPictureSide pixels a side; inflating stops at the size the BMP
// header gives, and that size is checked before anything is allocated.
//
// Pure functions and one receive buffer per connection; no Qt, no sockets.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace sharing {

constexpr char kMagic[] = "ORBEX";
constexpr int kMagicSize = 5;
constexpr int kHeaderSize = 13;
constexpr int32_t kMaxFramePayload = 64 * 1024 * 1024;
constexpr int kMaxPictureSide = 9999;

enum MessageType : int32_t {
    kMsgMode = 1,
    kMsgFullPicture = 2,
    kMsgDifference = 3,
    kMsgGrantControl = 24,
    kMsgRevokeControl = 25,
    kMsgInput = 29,
};

inline const char* const kModeDirect = "DO_DIRECT";
inline const char* const kModeRelayed = "DO_VOIME";

// Input events of type 29.
enum InputEvent {
    kEventMove = 2,
    kEventLeftDown = 3,
    kEventLeftUp = 4,
    kEventRightDown = 5,
    kEventRightUp = 6,
    kEventKeyDown = 8,
    kEventKeyUp = 9,
};

// A picture: 0x00RRGGBB pixels, rows top down (the desktop layer's capture
// layout).
struct Bitmap {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;
    bool Empty() const { return width <= 0 || height <= 0; }
    bool operator==(const Bitmap&) const = default;
};

// ---- Pictures ----

// The bitmap as a 32 bpp BMP file (bottom-up rows, no colour table).
std::string WriteBmp(const Bitmap& bitmap);
// A BMP file of 32, 24, 16 (5-5-5) or 8 bpp (colour table), uncompressed,
// rows bottom-up or top-down. False for anything else, truncated or larger
// than kMaxPictureSide a side; out is then left as it was.
bool ReadBmp(const std::string& file, Bitmap* out);
// What the BMP header at the start of data says the whole file needs
// (pixel offset plus rows), checked: 0 when the header is not one ReadBmp
// takes. data must hold at least the two headers (54 bytes).
size_t BmpFileSize(const std::string& data);

// The bitmap as a BMP file, compressed as one zlib stream at level 9.
std::string CompressBitmap(const Bitmap& bitmap);
// Inflates data (only as far as its BMP header says) and reads the
// picture into bitmap. False when it does not inflate or is no picture we
// take: bitmap then keeps its picture.
bool DecompressBitmap(const std::string& data, Bitmap* bitmap);

// shown ^= diff over the rectangle both cover (from the top left), as the
// raster operation SRCINVERT; a difference of two equal pictures is all 0.
void XorInto(Bitmap* shown, const Bitmap& diff);
// a ^ b of two pictures of one size (a's size when they differ: the part
// b does not cover stays a).
Bitmap XorBitmaps(const Bitmap& a, const Bitmap& b);

// ---- Frames ----

std::string IntToBytes(int32_t value);
std::string BuildFrame(int32_t type, const std::string& payload);
// The length field at offset 9 plus 13; the buffer must hold 13 bytes.
int64_t FrameLength(const std::string& buffer);
bool IsFrameComplete(const std::string& buffer);
// frame = the first FrameLength bytes; the buffer keeps the rest.
void CutFrame(std::string* buffer, std::string* frame);

// A frame without its magic split into its type and payload (the payload
// is everything after the length field; the field itself is not compared).
struct Message {
    int32_t type = 0;
    std::string payload;
};
bool SplitMessage(const std::string& frame, Message* out);

// One connection's receive buffer. Feed appends what arrived and hands out
// every whole frame in order; after each one, a buffer that does not start
// with the magic is emptied (data out of step is dropped).
class FrameReceiver {
public:
    struct Result {
        std::vector<Message> messages;
        // The length field was negative or above kMaxFramePayload: the
        // connection is to be dropped (the buffer is emptied).
        bool fatal = false;
        // Bytes that began with the magic arrived while an unfinished frame
        // was buffered; that frame was thrown away (viewer rule).
        bool brokenFrame = false;
    };
    // restartOnMagic: the viewer's rule, received bytes that begin with the
    // magic start a new frame (the buffer is emptied first).
    explicit FrameReceiver(bool restartOnMagic = false) : m_restartOnMagic(restartOnMagic) { }
    Result Feed(const std::string& bytes);
    void Clear() { m_buffer.clear(); }
    size_t Buffered() const { return m_buffer.size(); }

private:
    bool m_restartOnMagic;
    std::string m_buffer;
};

// ---- Input events ----

// "%2d%4d%4d" of (event, x, y); x and y clamped to 0..9999, the event to
// 0..99, so the text is always 10 characters.
std::string FormatInputEvent(int event, int x, int y);
// Characters 1-2, 3-6 and 7-10 as decimal integers (blanks around them
// allowed). False when the text is shorter or a field is not a number.
bool ParseInputEvent(const std::string& text, int* event, int* x, int* y);

} // namespace sharing
