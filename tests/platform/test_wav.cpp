// WAV reading and writing: canonical header, sizes kept current, formats,
// and files that lie about themselves.
#include "common/TestEnv.h"
#include "platform/ByteOrder.h"
#include "platform/WavFile.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace vplat;

namespace {

// Audio files are checked from both ends: what WavWriter puts on disk is compared byte by byte,
// and hand-built byte vectors are fed to ParseWav. The writer test reads the file through
// FileBytes while it is still open, then appends, closes and reads it back with ReadWavFile. The
// parser test takes its input from Build, which can state a data size that differs from the bytes
// that follow. A last test covers a missing file and a writer that was never opened.
std::vector<uint8_t> FileBytes(const std::string& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}
// The offset is not checked here, so the caller first has to make sure that four bytes follow it;
// the writer test does so by asserting the file size.
uint32_t Le32(const std::vector<uint8_t>& b, size_t o)
{
    return vplat::GetLE32(b.data() + o);
}

TEST(WavFile, WriterKeepsTheCanonicalHeaderCurrent)
{
    std::string path = (vtest::MakeTempFolder() + "/w.wav").toStdString();
    WavWriter w;
    ASSERT_TRUE(w.Open(path, 8000, 1));
    std::vector<int16_t> s(1000);
    // The ramp stays inside 16 bits: it runs from -15000 to 999 * 31 - 15000 = 15969, so nearly
    // every sample differs from its neighbours and a shifted read would show.
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = int16_t(i * 31 - 15000);
    ASSERT_TRUE(w.Write(s.data(), s.size()));
    // This has to come before the file is read from outside, since the size fields are checked
    // while the writer is still open.
    ASSERT_TRUE(w.UpdateHeader());
    auto b = FileBytes(path); // while still open: valid up to here
    ASSERT_EQ(b.size(), 44u + 2000u);
    EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "RIFF");
    // The RIFF size leaves out its own first 8 bytes: 2044 - 8 = 2036.
    EXPECT_EQ(Le32(b, 4), 36u + 2000u);
    EXPECT_EQ(std::string(b.begin() + 8, b.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(Le32(b, 16), 16u);
    EXPECT_EQ(Le32(b, 24), 8000u);
    // Bytes a second: 8000 frames of one 2-byte sample.
    EXPECT_EQ(Le32(b, 28), 16000u);
    EXPECT_EQ(std::string(b.begin() + 36, b.begin() + 40), "data");
    EXPECT_EQ(Le32(b, 40), 2000u);
    // Writing after UpdateHeader must carry on at the end of the samples, not behind the header,
    // and Close must bring the sizes up to date once more.
    ASSERT_TRUE(w.Write(s.data(), 10));
    ASSERT_TRUE(w.Close());
    std::vector<int16_t> back;
    WavInfo info;
    ASSERT_TRUE(ReadWavFile(path, back, info));
    EXPECT_EQ(info.frames, 1010u);
    // 1010 frames at 8000 a second are 126.25 ms; the fraction is dropped.
    EXPECT_EQ(info.DurationMs(), 126);
    EXPECT_EQ(back[999], s[999]);
    EXPECT_EQ(CanonicalWavHeader(8000, 1, 0).size(), 44u);
}

// Builds a WAV image in memory. The size written into the data chunk is claimedData, whatever the
// length of data, and the RIFF size stays 0, so the good cases also show that the parser does not
// insist on that field.
std::vector<uint8_t> Build(uint16_t tag, uint16_t ch, uint32_t rate, uint16_t bits, std::vector<uint8_t> data,
                           uint32_t claimedData, bool extraChunk = false)
{
    std::vector<uint8_t> b = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
    auto p32 = [&](uint32_t v) {
        // Grow first, then take data(): the resize may move the buffer, and an address taken
        // earlier would dangle.
        b.resize(b.size() + 4);
        vplat::PutLE32(b.data() + b.size() - 4, v);
    };
    auto p16 = [&](uint16_t v) {
        b.resize(b.size() + 2);
        vplat::PutLE16(b.data() + b.size() - 2, v);
    };
    if (extraChunk) {
        b.insert(b.end(), {'L', 'I', 'S', 'T'});
        // The chunk states 3 bytes but takes 4 in the file. A parser that skips only 3 would look
        // for the next chunk one byte early and miss the format.
        p32(3);
        b.insert(b.end(), {'a', 'b', 'c', 0}); // odd size plus pad byte
    }
    b.insert(b.end(), {'f', 'm', 't', ' '});
    p32(16);
    p16(tag);
    p16(ch);
    p32(rate);
    p32(rate * ch * bits / 8);
    p16(uint16_t(ch * bits / 8));
    p16(bits);
    b.insert(b.end(), {'d', 'a', 't', 'a'});
    p32(claimedData);
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

TEST(WavFile, ParsesFormatsAndRefusesBadFiles)
{
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        bool ok;
        // Counts values, not frames: the stereo case holds one frame, 1 on the left and 2 on the
        // right, and expects 2. Where the data chunk claims 1000000 bytes, the 4 present bytes
        // give 2 samples; 3 bytes of 16-bit data give 1.
        size_t samples;
        int16_t first;
    } cases[] = {
        {"pcm16", Build(1, 1, 8000, 16, {0x34, 0x12, 0xff, 0xff}, 4), true, 2, 0x1234},
        {"pcm8", Build(1, 1, 8000, 8, {0x80, 0xff}, 2), true, 2, 0},
        {"mulaw", Build(7, 1, 8000, 8, {0xff, 0x00}, 2), true, 2, 0},
        {"alaw", Build(6, 1, 8000, 8, {0xd5}, 1), true, 1, 8},
        {"stereo", Build(1, 2, 8000, 16, {1, 0, 2, 0}, 4, true), true, 2, 1},
        {"data size lies", Build(1, 1, 8000, 16, {1, 0, 2, 0}, 1000000), true, 2, 1},
        {"odd trailing byte", Build(1, 1, 8000, 16, {1, 0, 2}, 3), true, 1, 1},
        {"float", Build(3, 1, 8000, 32, {0, 0, 0, 0}, 4), false, 0, 0},
        {"no channels", Build(1, 0, 8000, 16, {0, 0}, 2), false, 0, 0},
        {"rate zero", Build(1, 1, 0, 16, {0, 0}, 2), false, 0, 0},
        {"not riff", {'R', 'I', 'F', 'X', 0, 0, 0, 0, 'W', 'A', 'V', 'E'}, false, 0, 0},
        {"truncated", {'R', 'I', 'F', 'F'}, false, 0, 0},
    };
    for (auto& c : cases) {
        std::vector<int16_t> pcm;
        WavInfo info;
        bool ok = ParseWav(c.bytes.data(), c.bytes.size(), pcm, info);
        EXPECT_EQ(ok, c.ok) << c.what;
        if (ok) {
            EXPECT_EQ(pcm.size(), c.samples) << c.what;
            if (!pcm.empty()) {
                EXPECT_EQ(pcm[0], c.first) << c.what;
            }
        }
    }
    // Every truncation of a good file is either parsed or refused, never read past.
    auto good = Build(1, 1, 8000, 16, std::vector<uint8_t>(64, 7), 64, true);
    // The image is 120 bytes long: 12 for the RIFF start, 12 for the LIST chunk, 24 for the
    // format, 8 for the data header and 64 of samples. The loop thus cuts inside every one of
    // these parts.
    for (size_t n = 0; n < good.size(); ++n) {
        std::vector<int16_t> pcm;
        WavInfo info;
        ParseWav(good.data(), n, pcm, info);
    }
}

TEST(WavFile, MissingFileAndBadWriterArguments)
{
    WavInfo info;
    std::string err;
    EXPECT_FALSE(ReadWavInfo("/nonexistent/x.wav", info, &err));
    EXPECT_FALSE(err.empty());
    WavWriter w;
    EXPECT_FALSE(w.Open((vtest::MakeTempFolder() + "/x.wav").toStdString(), 8000, 3));
    EXPECT_FALSE(w.Open("/nonexistent/dir/x.wav", 8000, 1));
    // A writer that is not open refuses even an empty write, while Close with nothing open counts
    // as success.
    EXPECT_FALSE(w.Write(nullptr, 0));
    EXPECT_TRUE(w.Close());
}

} // namespace
