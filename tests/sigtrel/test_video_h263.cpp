// The H.263 coder: the test pattern through encoder and decoder, intra
// frames where asked and where the interval forces them, the frame-size
// limit, the picture header check, and what a decoder refuses (inter
// frames before its first intra frame, pictures that are not QCIF).
#include <gtest/gtest.h>

#include "sigtrel/test_video_util.h"

#include <algorithm>
#include <random>

using namespace videotest;

namespace {

// Drives the H.263 coder with generated QCIF pictures and checks the results, the coded bytes and
// the decoder's counters. The fixture opens encoders and decoders 0 and 1 before each test and
// shuts the video part down after it, so no test builds on another's pictures. Within a test the
// order of calls counts: an encoder predicts from the frame it coded before, and a decoder needs
// an intra frame before it gives any picture. The last test opens no coder and feeds hand-written
// bytes to the header parser.
class H263 : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(sigtrel::H263CodecsAvailable());
        sigtrel::QuietH263CodecLog();
        // The interval is set without an encoder index and one test lowers it to 4, so it is put
        // back both before and after each test.
        dllH263SetIFrameInterval(sigtrel::kDefaultIFrameInterval);
        // Index 2 is never opened; the refusal tests use it as the instance that does not exist.
        for (int i = 0; i < 2; ++i) {
            ASSERT_EQ(0, dllH263InitializeEncoder(i, 0));
            ASSERT_EQ(0, dllH263InitializeDecoder(i, 0));
        }
    }
    void TearDown() override
    {
        sigtrel::ShutdownVideo();
        dllH263SetIFrameInterval(sigtrel::kDefaultIFrameInterval);
    }
};

TEST_F(H263, TestPatternSurvivesTheRoundTrip)
{
    // The window's cycle: the 9th, 18th, 27th... frame intra; the coder's
    // very first frame is intra whatever was asked.
    double worst = 99;
    // Asked intra frames fall at 8, 17 and 26. The check on the result is exact, so it also needs
    // a default interval that forces no intra frame within those gaps.
    for (int n = 0; n < 30; ++n) {
        const bool askIntra = n % 9 == 8;
        const Encoded e = Encode(0, PatternI420(n), askIntra);
        ASSERT_GE(e.result, 0) << "frame " << n;
        EXPECT_EQ(e.result == 1, n == 0 || askIntra) << "frame " << n;
        ASSERT_GT(e.frame.size(), 0u);
        ASSERT_LE(e.frame.size(), size_t(sigtrel::kMaxVideoFrame));
        const Bytes rgb = Decode(0, e.frame.data(), e.frame.size());
        ASSERT_EQ(rgb.size(), size_t(sigtrel::kQcifRgb24Size)) << "frame " << n;
        // The number is read back out of the decoded picture, which shows that this frame arrived
        // and not a repeat of an earlier one.
        EXPECT_EQ(NumberOf(rgb), n);
        // The reference takes the same step from I420 to RGB, so the colour subsampling is not
        // counted as coding loss.
        const Bytes want = PatternRgb(n);
        // Psnr gives 99 for equal pictures. A single byte off by one in 76032 gives about 96.9, so
        // 99 is a fit start for the minimum.
        worst = std::min(worst, Psnr(rgb.data(), want.data(), want.size()));
    }
    EXPECT_GT(worst, 40.0);
    const auto stats = sigtrel::GetH263DecoderStats(0);
    EXPECT_EQ(stats.decoded, 30u);
    EXPECT_EQ(stats.droppedBeforeIntra + stats.droppedNotQcif + stats.failed, 0u);
}

TEST_F(H263, IntervalForcesIntraFramesBetweenTheAskedOnes)
{
    ASSERT_EQ(0, dllH263SetIFrameInterval(4));
    std::vector<int> kinds;
    // Twelve frames tell a count since the last intra frame from fixed multiples of 4, which would
    // put an intra frame at 8 and not at 10.
    for (int n = 0; n < 12; ++n)
        kinds.push_back(Encode(1, PatternI420(n), n == 6).result);
    // Intra at 0 (first), 4 (interval), 6 (asked), 10 (interval since 6).
    EXPECT_EQ(kinds, (std::vector<int>{1, 0, 0, 0, 1, 0, 1, 0, 0, 0, 1, 0}));
}

TEST_F(H263, HeaderOfTheEncodedFrameSaysWhatItIs)
{
    const Encoded intra = Encode(0, PatternI420(0), true);
    // This has to follow the intra frame on the same encoder, because a first frame comes out
    // intra even when not asked.
    const Encoded inter = Encode(0, PatternI420(1), false);
    const auto i = sigtrel::ParseH263PictureHeader(intra.frame.data(), intra.frame.size());
    const auto p = sigtrel::ParseH263PictureHeader(inter.frame.data(), inter.frame.size());
    ASSERT_TRUE(i.valid);
    ASSERT_TRUE(p.valid);
    EXPECT_TRUE(i.intra);
    EXPECT_FALSE(p.intra);
    EXPECT_EQ(i.sourceFormat, 2);
    EXPECT_EQ(i.width, 176);
    EXPECT_EQ(i.height, 144);
}

TEST_F(H263, NoiseStaysWithinOneDatagram)
{
    // The hardest picture for the coder: every pixel random, every frame
    // intra. Each frame either fits the limit or is refused, never longer.
    std::mt19937 rng(7);
    // The seed is fixed and the sequence of std::mt19937 is set by the C++ standard, so each run
    // codes the same ten pictures.
    Bytes noise(vplat::kQcifI420Size);
    int fitted = 0;
    for (int n = 0; n < 10; ++n) {
        for (auto& b : noise)
            b = uint8_t(rng());
        const Encoded e = Encode(0, noise, true);
        if (e.result >= 0) {
            ++fitted;
            EXPECT_LE(e.frame.size(), size_t(sigtrel::kMaxVideoFrame));
        } else {
            EXPECT_TRUE(e.frame.empty());
        }
    }
    // If all ten were refused, the size check above would never have run.
    EXPECT_GT(fitted, 0);
}

TEST_F(H263, FrameThatDoesNotFitIsRefusedAndTheNextIsIntra)
{
    Encode(0, PatternI420(0), true);
    // The capacity of 50 bytes is what makes this frame fail; the same call with the default
    // capacity works elsewhere.
    const Encoded small = Encode(0, PatternI420(1), true, 50);
    EXPECT_EQ(small.result, -1);
    EXPECT_TRUE(small.frame.empty());
    // The receiver never got that frame: the next must not predict from it.
    EXPECT_EQ(Encode(0, PatternI420(2), false).result, 1);
    // Only one frame is forced: once an intra frame has gone out, prediction starts again.
    EXPECT_EQ(Encode(0, PatternI420(3), false).result, 0);
}

TEST_F(H263, EncoderRefusesWhatIsNotOneQcifPicture)
{
    const Bytes picture = PatternI420(0);
    Bytes out(sigtrel::kMaxVideoFrame);
    struct Case {
        const char* name;
        int encoder;
        int length;
        uint32_t format;
    } cases[] = {
        {"short picture", 0, int(picture.size()) - 1, vplat::kVideoFormatI420},
        {"unknown format", 0, int(picture.size()), vplat::FourCc('Y', 'U', 'Y', 'V')},
        {"no such encoder", 2, int(picture.size()), vplat::kVideoFormatI420},
        {"negative encoder", -1, int(picture.size()), vplat::kVideoFormatI420},
    };
    for (const Case& c : cases) {
        // The length goes in as the buffer's capacity and must come back as 0, so it is set anew
        // for each case.
        int length = int(out.size());
        EXPECT_EQ(
            -1, dllH263EncodeFrame(c.encoder, picture.data(), c.length, out.data(), &length, c.format, 1, 1))
            << c.name;
        EXPECT_EQ(length, 0) << c.name;
    }
    EXPECT_EQ(0, dllH263TerminateEncoder(0));
    int length = int(out.size());
    EXPECT_EQ(-1,
              dllH263EncodeFrame(0, picture.data(), int(picture.size()), out.data(), &length,
                                 vplat::kVideoFormatI420, 1, 1))
        << "terminated encoder";
}

TEST_F(H263, DecoderDropsInterFramesUntilItsFirstIntraFrame)
{
    // Encoder 0 runs on while decoder 1 joins late, as a receiver that
    // opened its channel mid-stream.
    std::vector<Encoded> frames;
    for (int n = 0; n < 12; ++n)
        frames.push_back(Encode(0, PatternI420(n), n == 9));
    // Frame 0 is left out on purpose. It is intra, as an encoder's first frame, and would let
    // decoder 1 start at once.
    for (int n = 1; n < 9; ++n)
        EXPECT_TRUE(Decode(1, frames[n].frame.data(), frames[n].frame.size()).empty()) << "frame " << n;
    EXPECT_EQ(sigtrel::GetH263DecoderStats(1).droppedBeforeIntra, 8u);
    for (int n = 9; n < 12; ++n) {
        // Frames 10 and 11 are inter frames, so they also show that decoder 1 predicts correctly
        // from frame 9.
        const Bytes rgb = Decode(1, frames[n].frame.data(), frames[n].frame.size());
        ASSERT_FALSE(rgb.empty()) << "frame " << n;
        EXPECT_EQ(NumberOf(rgb), n);
    }
}

TEST_F(H263, DecoderRefusesBadInputWithoutTouchingTheOutput)
{
    const Encoded intra = Encode(0, PatternI420(0), true);
    Bytes cut(intra.frame.begin(), intra.frame.begin() + 3);
    Bytes cifHeader = intra.frame;
    // Bits 2 to 4 of the fifth byte hold the source format: 0x08 (2, QCIF) becomes 0x0C (3, CIF)
    // and the other bits stay.
    cifHeader[4] = uint8_t((cifHeader[4] & ~0x1C) | (3 << 2)); // source format CIF
    Bytes extended = intra.frame;
    extended[4] = uint8_t(extended[4] | 0x1C); // extended PTYPE
    Bytes garbage(300, 0xA5);
    struct Case {
        const char* name;
        const Bytes* data;
        int capacity;
    } cases[] = {
        {"three bytes", &cut, 80001},
        {"CIF picture", &cifHeader, 80001},
        {"extended type", &extended, 80001},
        {"no start code", &garbage, 80001},
        {"output too small", &intra.frame, sigtrel::kQcifRgb24Size - 1},
    };
    for (const Case& c : cases) {
        // The whole buffer is filled with a known byte, so that any other value written by a
        // refused call shows.
        Bytes out(80001, 0x5C);
        EXPECT_EQ(-1, dllH263DecodeFrame(0, c.data->data(), int(c.data->size()), out.data(), c.capacity, 1))
            << c.name;
        EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](uint8_t b) { return b == 0x5C; })) << c.name;
    }
    // The null output goes with a claimed capacity of 80001, so the index has to be refused before
    // anything is written.
    EXPECT_EQ(-1, dllH263DecodeFrame(2, intra.frame.data(), int(intra.frame.size()), nullptr, 80001, 1));
}

// The 8 bits of TR straddle two bytes, after the 22-bit start code: the low 2 bits of the third
// byte and the high 6 of the fourth. 0x83 0xFE gives 11 and 111111, so 0xFF, and the last two
// bits, 10, are the start of PTYPE. In the fifth byte 0x02 marks an inter picture: 0x08 is intra,
// 0x0A inter.
TEST(H263Header, PictureHeaderFields)
{
    struct Case {
        const char* name;
        Bytes data;
        bool valid;
        int format;
        bool intra;
        int tr;
    } cases[] = {
        // PSC, TR = 0x2A, PTYPE 1 0 | 000 010 0 (QCIF, intra)
        {"QCIF intra", {0x00, 0x00, 0x80, 0xAA, 0x08}, true, 2, true, 0x2A},
        {"QCIF inter", {0x00, 0x00, 0x80, 0x02, 0x0A}, true, 2, false, 0},
        {"sub-QCIF", {0x00, 0x00, 0x80, 0x02, 0x04}, true, 1, true, 0},
        {"CIF", {0x00, 0x00, 0x83, 0xFE, 0x0C}, true, 3, true, 0xFF},
        {"extended", {0x00, 0x00, 0x80, 0x02, 0x1C}, true, 7, false, 0},
        {"forbidden format 0", {0x00, 0x00, 0x80, 0x02, 0x00}, false, 0, false, 0},
        {"reserved format 6", {0x00, 0x00, 0x80, 0x02, 0x18}, false, 6, false, 0},
        {"marker bit clear", {0x00, 0x00, 0x80, 0x00, 0x08}, false, 0, false, 0},
        {"H.261 bit set", {0x00, 0x00, 0x80, 0x03, 0x08}, false, 0, false, 0},
        {"GOB start code", {0x00, 0x00, 0x84, 0x02, 0x08}, false, 0, false, 0},
        {"too short", {0x00, 0x00, 0x80, 0x02}, false, 0, false, 0},
    };
    for (const Case& c : cases) {
        const auto info = sigtrel::ParseH263PictureHeader(c.data.data(), c.data.size());
        EXPECT_EQ(info.valid, c.valid) << c.name;
        // In the rows that are not valid the other columns are fillers and are not compared. The
        // extended type does count as valid here; it is the decoder that refuses it.
        if (!c.valid)
            continue;
        EXPECT_EQ(info.sourceFormat, c.format) << c.name;
        EXPECT_EQ(info.intra, c.intra) << c.name;
        EXPECT_EQ(info.temporalReference, c.tr) << c.name;
    }
}

} // namespace
