// The sharing frames byte for byte: the receive buffer's rules over a table
// of streams (the wire's cases and hostile ones), the input text both ways,
// XOR, the BMP writer against ImageMagick and the checked reader over
// hand-made files of each depth, the bounded inflate.
#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <zlib.h>

#include "common/TestEnv.h"
#include "messaging/UnitSharingFrames.h"
#include "platform/ByteOrder.h"

namespace {

using namespace sharing;

std::string Le32(int32_t v)
{
    return IntToBytes(v);
}

// Writes the 13 bytes before a payload: 5 of magic, 4 of type, 4 of length. Unlike BuildFrame() it
// takes the length as given, so a case can claim one that is negative, too large or not matched by
// any data.
std::string Header(int32_t type, int32_t length)
{
    return std::string("ORBEX", 5) + Le32(type) + Le32(length);
}

// The same size and seed give the same picture every time, so a test can make its expected value
// again. Another seed gives other colours at the same size.
Bitmap Pattern(int w, int h, uint32_t seed = 1)
{
    Bitmap b;
    b.width = w;
    b.height = h;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            b.pixels.push_back(((uint32_t(x) * 37 + uint32_t(y) * 101 + seed * 7919) * 2654435761u)
                               & 0xFFFFFF);
    return b;
}

// Packs any bytes, so the tests can hand DecompressBitmap() streams that CompressBitmap() would
// not produce. The buffer starts at zlib's worst-case size; compress2() then puts the real length
// into n, and the rest is cut off.
std::string Zip(const std::string& raw, int level = 9)
{
    uLongf n = compressBound(uLong(raw.size()));
    std::string out(n, '\0');
    compress2(reinterpret_cast<Bytef*>(out.data()), &n, reinterpret_cast<const Bytef*>(raw.data()),
              uLong(raw.size()), level);
    out.resize(n);
    return out;
}

TEST(SharingFrames, FrameLayout)
{
    const std::string f = BuildFrame(3, "abc");
    // The length 16 must be given, as the text holds zero bytes that would otherwise end it early:
    // 13 bytes of header and 3 of payload.
    EXPECT_EQ(f, std::string("ORBEX\x03\0\0\0\x03\0\0\0abc", 16));
    EXPECT_EQ(FrameLength(f), 16);
    // Lowest byte first in two's complement: 256 - 13 = 243, which is F3, and the upper bytes are
    // all FF.
    EXPECT_EQ(IntToBytes(-13), std::string("\xF3\xFF\xFF\xFF", 4));
    Message m;
    ASSERT_TRUE(SplitMessage(f, &m));
    EXPECT_EQ(m.type, 3);
    EXPECT_EQ(m.payload, "abc");
}

// One stream as the receiver gets it, with all that should come of it. A new rule for the buffer
// can be tried by adding a row.
struct StreamCase {
    const char* name;
    // Each string is one call of Feed(), so the cuts between the strings are the borders between
    // reads.
    std::vector<std::string> reads;
    // Picks the side the receiver plays. The two sides differ on a frame start that arrives inside
    // an unfinished frame.
    bool viewer;
    std::vector<std::pair<int32_t, std::string>> expected;
    bool fatal;
    bool broken;
    // Bytes still held after the last read; zero means that all was delivered or dropped.
    size_t leftBuffered;
};

TEST(SharingFrames, ReceiveTable)
{
    // The three frames the streams are cut from: 13 bytes with no payload, 22 with "DO_DIRECT",
    // and 313 with 300 letters.
    const std::string req = BuildFrame(2, "");
    const std::string mode = BuildFrame(1, "DO_DIRECT");
    const std::string big = BuildFrame(3, std::string(300, 'x'));
    // The cuts follow the header: the length sits at offsets 9 to 12, so a cut at 11 splits it in
    // two. With 12 bytes the length is never whole, so even a huge claim just waits. The size
    // limit itself is still allowed; one more byte is fatal. On the sharer's side a frame start
    // inside an unfinished frame is payload, so 50 + 13 = 63 bytes stay buffered, while the viewer
    // drops the 50 and delivers the new frame.
    const std::vector<StreamCase> cases = {
        {"empty request is 13 bytes and complete", {req}, false, {{2, ""}}, false, false, 0},
        {"two frames in one read, in order",
         {mode + req},
         false,
         {{1, "DO_DIRECT"}, {2, ""}},
         false,
         false,
         0},
        {"a frame split over two reads",
         {mode.substr(0, 7), mode.substr(7)},
         false,
         {{1, "DO_DIRECT"}},
         false,
         false,
         0},
        {"split inside the length field",
         {big.substr(0, 11), big.substr(11, 100), big.substr(111)},
         false,
         {{3, std::string(300, 'x')}},
         false,
         false,
         0},
        {"12 bytes are never complete", {Header(2, 0).substr(0, 12)}, false, {}, false, false, 12},
        {"12 bytes claiming a huge frame stay waiting",
         {Header(2, 1 << 20).substr(0, 12)},
         false,
         {},
         false,
         false,
         12},
        {"negative length drops the connection", {Header(2, -1) + "zz"}, false, {}, true, false, 0},
        {"length -13 drops the connection", {Header(2, -13)}, false, {}, true, false, 0},
        {"length above 64 MiB drops the connection",
         {Header(2, kMaxFramePayload + 1)},
         false,
         {},
         true,
         false,
         0},
        {"length of exactly 64 MiB waits", {Header(2, kMaxFramePayload)}, false, {}, false, false, 13},
        {"a stray byte after a frame empties the buffer",
         {req + "Z" + req},
         false,
         {{2, ""}},
         false,
         false,
         0},
        {"a stray byte before a frame drops the read", {"Z" + req}, false, {}, false, false, 0},
        {"garbage without magic is dropped", {"hello world, no frame"}, false, {}, false, false, 0},
        {"a partial magic waits", {"ORB", "EX" + Header(2, 0).substr(5)}, false, {{2, ""}}, false, false, 0},
        {"sharer: a new frame start inside an unfinished one is read as data",
         {big.substr(0, 50), req},
         false,
         {},
         false,
         false,
         63},
        {"viewer: a new frame start throws the unfinished one away",
         {big.substr(0, 50), req},
         true,
         {{2, ""}},
         false,
         true,
         0},
        {"viewer: a frame in pieces is not broken",
         {mode.substr(0, 6), mode.substr(6)},
         true,
         {{1, "DO_DIRECT"}},
         false,
         false,
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A receiver of its own for each case, since bytes left over from one stream would change
        // how the next is read.
        FrameReceiver rx(c.viewer);
        std::vector<std::pair<int32_t, std::string>> got;
        bool fatal = false, broken = false;
        for (const auto& read : c.reads) {
            const auto r = rx.Feed(read);
            for (const auto& m : r.messages)
                got.emplace_back(m.type, m.payload);
            // Gathered with "or" over all reads: the flags belong to a single Feed() call, and a
            // later quiet read must not wipe out an earlier report.
            fatal |= r.fatal;
            broken |= r.brokenFrame;
        }
        EXPECT_EQ(got, c.expected);
        EXPECT_EQ(fatal, c.fatal);
        EXPECT_EQ(broken, c.broken);
        EXPECT_EQ(rx.Buffered(), c.leftBuffered);
    }
}

TEST(SharingFrames, IsFrameCompleteNeedsHeaderAndPayload)
{
    EXPECT_FALSE(IsFrameComplete(std::string(12, '\0')));
    EXPECT_TRUE(IsFrameComplete(Header(2, 0)));
    EXPECT_FALSE(IsFrameComplete(Header(2, 1)));
    EXPECT_TRUE(IsFrameComplete(Header(2, 1) + "x"));
    // 13 bytes of header plus a length of -13 make 0, so a bare comparison of sizes would call
    // this frame complete. A negative length has to be refused on its own.
    EXPECT_FALSE(IsFrameComplete(Header(2, -13)));
    std::string buffer = Header(2, 1) + "xREST";
    std::string frame;
    // Moves the first frame out of the buffer and leaves what follows it in place, so the next
    // frame can be cut from the front again.
    CutFrame(&buffer, &frame);
    EXPECT_EQ(frame, Header(2, 1) + "x");
    EXPECT_EQ(buffer, "REST");
}

TEST(SharingFrames, InputTextBothWays)
{
    struct Row {
        int e, x, y;
        const char* text;
    };
    // Three fields of fixed width, 2, 4 and 4 characters, padded on the left with blanks. With
    // full fields nothing separates them: 2, 9999 and 9999 run together as " 299999999".
    const Row rows[] = {
        {3, 15, 240, " 3  15 240"},    {8, 65, 0, " 8  65   0"},
        {2, 9999, 9999, " 299999999"}, {2, 12345, -7, " 29999   0"}, // clamped by the sender
        {9, 0, 0, " 9   0   0"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.text);
        const std::string t = FormatInputEvent(r.e, r.x, r.y);
        EXPECT_EQ(t, r.text);
        EXPECT_EQ(t.size(), 10u);
        int e = -1, x = -1, y = -1;
        ASSERT_TRUE(ParseInputEvent(t, &e, &x, &y));
        EXPECT_EQ(e, r.e);
        // The values come back as the sender limited them, not as they were passed in: 12345
        // returns as 9999 and -7 as 0.
        EXPECT_EQ(x, std::clamp(r.x, 0, 9999));
        EXPECT_EQ(y, std::clamp(r.y, 0, 9999));
    }
    int e, x, y;
    EXPECT_FALSE(ParseInputEvent(" 3  15 24", &e, &x, &y));   // 9 characters
    EXPECT_FALSE(ParseInputEvent(" 3  1x 240", &e, &x, &y));  // not a number
    EXPECT_FALSE(ParseInputEvent(" 3      240", &e, &x, &y)); // blank field
    ASSERT_TRUE(ParseInputEvent(" 3  -1 240", &e, &x, &y));   // another sender's negative
    // The reader does not limit values itself, so code that uses the result must be ready for a
    // negative position.
    EXPECT_EQ(x, -1);
    ASSERT_TRUE(ParseInputEvent(" 3  15 240extra", &e, &x, &y)); // fixed positions only
    EXPECT_EQ(y, 240);
}

TEST(SharingFrames, XorDifferenceRoundTrip)
{
    const Bitmap prev = Pattern(31, 17, 1);
    Bitmap cur = prev;
    // Changes 50 pixels in the middle, from row 1, column 9 to row 2, column 27, in all three
    // colour bytes. The rows above and below stay equal, so the difference is zero there.
    for (int i = 40; i < 90; ++i)
        cur.pixels[size_t(i)] ^= 0x00A5C3E1;
    const Bitmap diff = XorBitmaps(cur, prev);
    Bitmap shown = prev;
    Bitmap decoded;
    ASSERT_TRUE(DecompressBitmap(CompressBitmap(diff), &decoded));
    // Applying the difference to the old picture gives the new one, because a ^ b ^ b = a. This
    // works only if the viewer holds exactly the picture that the difference was made against.
    XorInto(&shown, decoded);
    EXPECT_EQ(shown, cur);

    // Two equal pictures: an all-zero difference that leaves the picture.
    const Bitmap zero = XorBitmaps(prev, prev);
    for (uint32_t p : zero.pixels)
        ASSERT_EQ(p, 0u);
    // Without packing this would be 54 + 31 * 17 * 4 = 2162 bytes, so a screen that did not change
    // costs very little to send.
    EXPECT_LT(CompressBitmap(zero).size(), 200u);
    shown = prev;
    XorInto(&shown, zero);
    EXPECT_EQ(shown, prev);

    // A smaller difference acts on its own rectangle only.
    Bitmap small;
    // A 2 by 1 difference on a picture 31 wide. Index 2 is the pixel right of it and index 31 the
    // first of the second row; both must stay, which fails if the rows of the two pictures are
    // stepped through with the same width.
    small.width = 2;
    small.height = 1;
    small.pixels = {0xFF, 0xFF00};
    shown = prev;
    XorInto(&shown, small);
    EXPECT_EQ(shown.pixels[0], prev.pixels[0] ^ 0xFF);
    EXPECT_EQ(shown.pixels[1], prev.pixels[1] ^ 0xFF00);
    EXPECT_EQ(shown.pixels[2], prev.pixels[2]);
    EXPECT_EQ(shown.pixels[31], prev.pixels[31]);
}

TEST(SharingFrames, WrittenBmpIsWhatImageMagickSees)
{
    const Bitmap pic = Pattern(23, 11);
    const std::string bmp = WriteBmp(pic);
    // Four bytes for each pixel, so rows need no padding: 54 + 1012 = 1066 bytes.
    EXPECT_EQ(bmp.size(), 54u + 23 * 11 * 4);
    const QString dir = vtest::MakeTempFolder("bmp");
    const QString path = dir + "/p.bmp";
    vtest::WriteFileBytes(path, QByteArray(bmp.data(), qsizetype(bmp.size())));
    QProcess identify;
    identify.start("identify",
                   {"-format",
                    "%m %w %h %[fx:int(255*p{4,2}.r)] %[fx:int(255*p{4,2}.g)] "
                    "%[fx:int(255*p{4,2}.b)]",
                    path});
    // Also false when the program cannot be started, hence the hint about what has to be
    // installed.
    ASSERT_TRUE(identify.waitForFinished(20000)) << "ImageMagick (imagemagick) is needed";
    ASSERT_EQ(identify.exitCode(), 0) << identify.readAllStandardError().toStdString();
    // Index 2 * 23 + 4 = 50 is column 4 of row 2 counted from the top, the same point as p{4,2}
    // above. Since the file keeps its rows bottom-up, a writer that forgot to turn them round
    // would give another colour here.
    const uint32_t px = pic.pixels[2 * 23 + 4];
    // BMP3: the Windows 3 layout (a 40-byte information header).
    const QString want
        = QStringLiteral("BMP3 23 11 %1 %2 %3").arg(px >> 16).arg((px >> 8) & 255).arg(px & 255);
    EXPECT_EQ(QString::fromUtf8(identify.readAllStandardOutput()).trimmed().toStdString(),
              want.toStdString());

    Bitmap back;
    ASSERT_TRUE(ReadBmp(bmp, &back));
    EXPECT_EQ(back, pic);
}

// A BMP file of our own making at the given depth, rows bottom-up.
std::string HandBmp(int w, int h, int bpp, const std::vector<uint8_t>& rows, int colours = 0,
                    int32_t hField = 0)
{
    std::string f(54, '\0');
    auto* p = reinterpret_cast<uint8_t*>(f.data());
    p[0] = 'B';
    p[1] = 'M';
    // The pixels start behind the headers and the colour table, 4 bytes for each colour: with two
    // colours at 54 + 8 = 62. Only the headers are returned, so the caller must append first the
    // table and then the rows.
    const uint32_t offset = 54 + uint32_t(colours) * 4;
    vplat::PutLE32(p + 2, offset + uint32_t(rows.size()));
    vplat::PutLE32(p + 10, offset);
    vplat::PutLE32(p + 14, 40);
    vplat::PutLE32(p + 18, uint32_t(w));
    // A value in hField replaces the height, which lets a test write a negative one for rows
    // stored top-down.
    vplat::PutLE32(p + 22, uint32_t(hField ? hField : h));
    vplat::PutLE16(p + 26, 1);
    vplat::PutLE16(p + 28, uint16_t(bpp));
    vplat::PutLE32(p + 46, uint32_t(colours));
    return f;
}

TEST(SharingFrames, ReaderDepthsTable)
{
    // 24 bpp 2x2: rows padded to 8 bytes, bottom row first.
    {
        std::string f = HandBmp(2, 2, 24, {});
        // Each row is 2 * 3 = 6 bytes and 2 of padding. A pixel is stored blue, green, red, so 0A
        // 0B 0C reads as 0x0C0B0A; it comes first in the result because the second row in the file
        // is the top one.
        const uint8_t rows[]
            = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0, 0, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0, 0};
        f.append(reinterpret_cast<const char*>(rows), sizeof rows);
        Bitmap b;
        ASSERT_TRUE(ReadBmp(f, &b));
        EXPECT_EQ(b.pixels, (std::vector<uint32_t>{0x0C0B0A, 0x0F0E0D, 0x030201, 0x060504}));
    }
    // 16 bpp 5-5-5: pure red, green, blue, white in one row (8 bytes).
    {
        std::string f = HandBmp(4, 1, 16, {});
        // Little-endian words 7C00, 03E0, 001F and 7FFF. A full 5-bit value of 31 must become 255,
        // not 248 as a plain shift by three would give.
        const uint8_t rows[] = {0x00, 0x7C, 0xE0, 0x03, 0x1F, 0x00, 0xFF, 0x7F};
        f.append(reinterpret_cast<const char*>(rows), sizeof rows);
        Bitmap b;
        ASSERT_TRUE(ReadBmp(f, &b));
        EXPECT_EQ(b.pixels, (std::vector<uint32_t>{0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF}));
    }
    // 8 bpp, two colours, top-down (negative height); index 5 is past the
    // table: black.
    {
        std::string f = HandBmp(3, 2, 8, {}, 2, -2);
        const uint8_t table[] = {0x10, 0x20, 0x30, 0, 0xAA, 0xBB, 0xCC, 0};
        f.append(reinterpret_cast<const char*>(table), sizeof table);
        // Three index bytes and one of padding for each row. With the negative height the first
        // row in the file is already the top one, so the result follows the order of the bytes.
        const uint8_t rows[] = {0, 1, 5, 0, 1, 1, 0, 0};
        f.append(reinterpret_cast<const char*>(rows), sizeof rows);
        Bitmap b;
        ASSERT_TRUE(ReadBmp(f, &b));
        EXPECT_EQ(b.pixels, (std::vector<uint32_t>{0x302010, 0xCCBBAA, 0, 0xCCBBAA, 0xCCBBAA, 0x302010}));
    }
}

TEST(SharingFrames, ReaderRefusalsLeaveThePicture)
{
    const Bitmap keep = Pattern(3, 3);
    const std::string good = WriteBmp(Pattern(4, 2));
    // Copies the good file and overwrites a single header field at the given offset, 4 bytes or 2.
    // Each row of the table therefore differs from a readable file in one place, and that place is
    // the reason for the refusal.
    auto with = [&](int at, uint32_t v, int width = 4) {
        std::string f = good;
        auto* p = reinterpret_cast<uint8_t*>(f.data()) + at;
        if (width == 2)
            vplat::PutLE16(p, uint16_t(v));
        else
            vplat::PutLE32(p, v);
        return f;
    };
    struct Row {
        const char* name;
        std::string file;
    };
    const Row rows[] = {
        {"truncated by a byte", good.substr(0, good.size() - 1)},
        {"no magic", "XM" + good.substr(2)},
        {"headers only", good.substr(0, 40)},
        {"width 0", with(18, 0)},
        {"negative width", with(18, uint32_t(-4))},
        {"width 10000", with(18, 10000)},
        {"height 10000", with(22, 10000)},
        {"height INT32_MIN", with(22, 0x80000000u)},
        {"run-length coded", with(30, 1)},
        {"12 bpp", with(28, 12, 2)},
        {"two planes", with(26, 2, 2)},
        {"pixels inside the headers", with(10, 20)},
        {"pixels far away", with(10, 1u << 30)},
        {"info header too small", with(14, 12)},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        // Starts from a known picture, because a refused file must leave the target as it was; the
        // viewer's picture could otherwise be half overwritten.
        Bitmap b = keep;
        EXPECT_FALSE(ReadBmp(r.file, &b));
        EXPECT_EQ(b, keep);
        // The same file once more, packed this time, so the way through the inflate has to refuse
        // it by the same rules.
        EXPECT_FALSE(DecompressBitmap(Zip(r.file), &b));
        EXPECT_EQ(b, keep);
    }
    // The largest side we take reads.
    Bitmap wide;
    // The limit itself is still allowed. With a height of 1 the check stays cheap and tries only
    // the width.
    wide.width = kMaxPictureSide;
    wide.height = 1;
    wide.pixels.assign(kMaxPictureSide, 0x123456);
    Bitmap b;
    ASSERT_TRUE(DecompressBitmap(CompressBitmap(wide), &b));
    EXPECT_EQ(b, wide);
}

TEST(SharingFrames, InflateIsBoundedByTheHeader)
{
    const Bitmap pic = Pattern(16, 8);
    const std::string bmp = WriteBmp(pic);
    Bitmap b;
    // Trailing data in the stream beyond the picture is not read.
    ASSERT_TRUE(DecompressBitmap(Zip(bmp + std::string(1 << 20, '\0')), &b));
    EXPECT_EQ(b, pic);
    // The stream cut short: nothing changes.
    const Bitmap keep = Pattern(2, 2);
    // Set once for the refusals that follow; the comparison at the end covers all of them, as any
    // one that wrote to b would leave it changed.
    b = keep;
    const std::string z = Zip(bmp);
    EXPECT_FALSE(DecompressBitmap(z.substr(0, z.size() / 2), &b));
    EXPECT_FALSE(DecompressBitmap("not zlib at all", &b));
    EXPECT_FALSE(DecompressBitmap("", &b));
    // A header that promises 9999 x 9999 from a few bytes is refused
    // before the room for it is asked for.
    std::string liar = bmp.substr(0, 54);
    // 9999 * 9999 * 4 is about 400 million bytes. The stream holds just the 54 header bytes, so
    // the promise has to be weighed against the data at hand.
    vplat::PutLE32(reinterpret_cast<uint8_t*>(liar.data()) + 18, 9999);
    vplat::PutLE32(reinterpret_cast<uint8_t*>(liar.data()) + 22, 9999);
    EXPECT_FALSE(DecompressBitmap(Zip(liar), &b));
    EXPECT_EQ(b, keep);
    // Level 9 zlib with its RFC 1950 header.
    const std::string c = CompressBitmap(pic);
    ASSERT_GE(c.size(), 2u);
    // The two bytes stand for deflate with a 32 KiB window and the strongest level. Read as one
    // number, 0x78DA is 30938 = 31 * 998, the multiple of 31 that a zlib header must be.
    EXPECT_EQ(uint8_t(c[0]), 0x78);
    EXPECT_EQ(uint8_t(c[1]), 0xDA);
}

} // namespace
