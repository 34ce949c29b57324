// The RTP H.263 video path against Debian's ffmpeg as a real peer: ffmpeg
// receives and decodes the stream a channel sends, a channel receives and
// our decoder decodes the stream ffmpeg sends, and pictures that ffmpeg
// codes in other sizes are refused. The decoded pictures are checked
// against the test pattern they came from (its frame number and PSNR).
#include <gtest/gtest.h>

#include "common/Ffmpeg.h"
#include "common/TestEnv.h"
#include "common/UdpPeer.h"
#include "platform/Clock.h"
#include "platform/NetSocket.h"
#include "sigtrel/test_video_util.h"

#include <algorithm>
#include <chrono>
#include <thread>

using namespace videotest;
using vtest::Ffmpeg;
using vtest::FreePortPair;
using vtest::HaveFfmpeg;
using vtest::PortTaken;

namespace {

// The tests put a separate H.263 implementation at one end of the stream, so an error shared by
// our own encoder and decoder can't hide. Numbered pattern pictures go through a channel to
// ffmpeg, or from ffmpeg through a channel to our decoder, and ExpectPattern checks their order
// and likeness. A last test feeds the decoder ffmpeg's pictures directly, with no channel
// involved. The fixture skips everything when ffmpeg is absent and resets the process-wide video
// state and clock afterwards. The constant is the PSNR in dB that a decoded picture must exceed.
constexpr double kMinPsnr = 40.0;

// The pictures of an H.263 elementary stream, split at picture start codes
// (ffmpeg starts every picture on a byte).
std::vector<Bytes> SplitPictures(const QByteArray& stream)
{
    std::vector<Bytes> pictures;
    const auto* d = reinterpret_cast<const uint8_t*>(stream.constData());
    const size_t n = size_t(stream.size());
    size_t start = 0;
    // Starting at 1 leaves out the code at offset 0, which would otherwise give an empty first
    // picture. With codes at 0 and 500 in 900 bytes, the loop adds bytes 0 to 499 and the step
    // after it adds the rest.
    for (size_t i = 1; i + 2 < n; ++i) {
        // The picture start code is 22 bits long: sixteen zeros, then 100000. The mask ignores the
        // low two bits of the third byte, which already belong to the next field, so 0x80 to 0x83
        // all match.
        if (d[i] == 0 && d[i + 1] == 0 && (d[i + 2] & 0xFC) == 0x80) {
            pictures.emplace_back(d + start, d + i);
            start = i;
        }
    }
    if (n > start)
        pictures.emplace_back(d + start, d + n);
    return pictures;
}

class VideoFfmpeg : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The skip returns from SetUp at once, but gtest still calls TearDown, which therefore has
        // to work without the setup below.
        if (!HaveFfmpeg())
            GTEST_SKIP() << "ffmpeg is not installed";
        dir = vtest::MakeTempFolder(QStringLiteral("video-ffmpeg"));
        sigtrel::VideoConfig cfg;
        cfg.bindIp = ip;
        cfg.basePort = 0;
        sigtrel::ConfigureVideo(cfg);
        sigtrel::QuietH263CodecLog();
        vplat::SetDefaultClock(&clock);
    }
    void TearDown() override
    {
        sigtrel::ShutdownVideo();
        sigtrel::ConfigureVideo({});
        vplat::SetDefaultClock(nullptr);
    }

    // Checks decoded pictures against the pattern: each carries a frame
    // number, the numbers climb from `first`, and each looks like its frame.
    void ExpectPattern(const std::vector<Bytes>& pictures, int first)
    {
        int expected = first;
        for (const Bytes& rgb : pictures) {
            // The sizes must agree before Psnr reads both pictures over the same length.
            ASSERT_EQ(rgb.size(), size_t(sigtrel::kQcifRgb24Size));
            const int n = NumberOf(rgb);
            EXPECT_EQ(n, expected);
            // A negative number means none could be read. Frame 0 is used instead, because the
            // cast would turn -1 into a huge frame number.
            const Bytes want = PatternRgb(uint64_t(n < 0 ? 0 : n));
            EXPECT_GT(Psnr(rgb.data(), want.data(), want.size()), kMinPsnr) << "frame " << n;
            // Counting resumes from the number found, so a gap is reported once: 0, 1, 3, 4 fails
            // only at 3.
            expected = n + 1;
        }
    }

    uint32_t ip = vtest::RandomLoopback();
    vplat::ManualClock clock{5000000};
    QString dir;
};

TEST_F(VideoFfmpeg, FfmpegDecodesTheStreamWeSend)
{
    const uint16_t port = FreePortPair();
    ASSERT_NE(port, 0);
    // More frames are sent than ffmpeg is asked for, so it can reach its 27 and exit without
    // depending on the last ones sent.
    constexpr int kFrames = 36, kWanted = 27;
    const QString out = dir + QStringLiteral("/out.rgb");
    Ffmpeg ffmpeg(dir, vtest::H263RtpReceiveArgs(vtest::WriteH263Sdp(dir, port), kWanted, out));
    // ffmpeg is listening once it holds its port.
    for (int i = 0; i < 1000 && !PortTaken(port); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(PortTaken(port)) << ffmpeg.Log();

    ASSERT_EQ(0, dllH263InitializeEncoder(0, 0));
    // 34 is the static RTP payload type for H.263.
    ASSERT_EQ(0, dllRtpModifyVideoType(0, 34, 15, 1));
    ASSERT_EQ(0, dllRtpVideoOpenTx(0));
    ASSERT_EQ(0, dllRtpVideoSetAddrInfo(0, vplat::kLoopbackIp, port, uint16_t(port + 1), 1));
    ASSERT_EQ(0, dllRtpVideoStartTx(0));
    for (int n = 0; n < kFrames; ++n) {
        // Intra pictures are requested for frames 8, 17, 26 and 35.
        const Encoded e = Encode(0, PatternI420(n), n % 9 == 8);
        ASSERT_GE(e.result, 0);
        const Bytes payload = Payload(e);
        ASSERT_GT(dllRtpSendVideoData(0, payload.data(), int(payload.size())), 0);
        // Spaces the timestamps by 66666 µs, close to 6000 ticks at 90 kHz. Only the manual clock
        // moves; the loop itself sends without pausing.
        clock.AdvanceUs(1000000 / 15);
    }
    ASSERT_EQ(0, ffmpeg.Wait(20000)) << ffmpeg.Log();

    const QByteArray raw = vtest::ReadFileBytes(out);
    // The exact size shows that ffmpeg wrote 27 whole pictures, which the loop below relies on
    // when it cuts the file by offset.
    ASSERT_EQ(raw.size(), kWanted * sigtrel::kQcifRgb24Size) << ffmpeg.Log();
    std::vector<Bytes> pictures;
    for (int i = 0; i < kWanted; ++i) {
        const auto* p = reinterpret_cast<const uint8_t*>(raw.constData()) + i * sigtrel::kQcifRgb24Size;
        pictures.emplace_back(p, p + sigtrel::kQcifRgb24Size);
    }
    ExpectPattern(pictures, 0);
}

TEST_F(VideoFfmpeg, WeDecodeTheStreamFfmpegSends)
{
    constexpr int kFrames = 30;
    QByteArray yuv;
    for (int n = 0; n < kFrames; ++n) {
        const Bytes p = PatternI420(n);
        yuv.append(reinterpret_cast<const char*>(p.data()), qsizetype(p.size()));
    }
    const QString in = dir + QStringLiteral("/pattern.yuv");
    vtest::WriteFileBytes(in, yuv);

    const uint16_t port = LocalRtpPort(1);
    ASSERT_EQ(0, dllH263InitializeDecoder(1, 0));
    ASSERT_EQ(0, dllRtpModifyVideoType(1, 34, 15, 0));
    ASSERT_EQ(0, dllRtpVideoOpenRx(1));
    // ffmpeg sends from the loopback's own address.
    ASSERT_EQ(0, dllRtpVideoSetAddrInfo(1, vplat::kLoopbackIp, 9, 10, 0));
    // Receiving starts before ffmpeg is launched, so its first datagrams find a waiting socket.
    ASSERT_EQ(0, dllRtpVideoStartRx(1));

    // RFC 2190 mode A, one frame a datagram, an intra frame every 9th.
    Ffmpeg ffmpeg(dir, vtest::H263RtpSendArgs(in, ip, port));
    // ffmpeg has finished before the first read, so the whole stream is buffered until the loop
    // below drains it.
    ASSERT_EQ(0, ffmpeg.Wait(20000)) << ffmpeg.Log();

    std::vector<Bytes> pictures;
    int intraMarks = 0;
    Bytes buf(11001);
    // `idle` counts empty reads over the whole loop and isn't reset by a frame. At 2 ms each, 500
    // of them end the wait after about a second when frames are missing.
    for (int idle = 0; idle < 500 && int(pictures.size()) < kFrames;) {
        const int n = dllRtpReceiveVideoData(1, buf.data(), int(buf.size()), nullptr);
        // Four bytes or fewer hold no picture data after the mode A header, so they count as idle,
        // as do empty reads and errors.
        if (n <= 4) {
            ++idle;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            continue;
        }
        EXPECT_EQ(buf[0], 0x00) << "mode A";
        EXPECT_EQ(buf[1] & 0xE0, 0x40) << "QCIF";
        // An exact 0x40 means that the inter bit and the option bits beside it are clear.
        intraMarks += buf[1] == 0x40 ? 1 : 0;
        Bytes rgb = Decode(1, buf.data() + 4, size_t(n - 4));
        ASSERT_FALSE(rgb.empty()) << "frame " << pictures.size();
        pictures.push_back(std::move(rgb));
    }
    ASSERT_EQ(int(pictures.size()), kFrames) << ffmpeg.Log();
    EXPECT_EQ(intraMarks, 4); // frames 0, 9, 18, 27
    // ffmpeg's source port isn't the 9 named above, so this also shows that the peer is matched by
    // address alone.
    EXPECT_EQ(sigtrel::GetVideoChannelStats(1).droppedSource, 0u);
    ExpectPattern(pictures, 0);
}

TEST_F(VideoFfmpeg, PicturesOfOtherSizesAreRefused)
{
    ASSERT_EQ(0, dllH263InitializeDecoder(0, 0));
    // These are CIF and sub-QCIF, both valid H.263 sizes, so the pictures are refused for their
    // size and not for broken data.
    for (const char* size : {"352x288", "128x96"}) {
        const QString file = dir + QStringLiteral("/other.h263");
        Ffmpeg ffmpeg(dir,
                      {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                       QStringLiteral("testsrc=size=%1:rate=15").arg(QLatin1String(size)),
                       QStringLiteral("-frames:v"), QStringLiteral("3"), QStringLiteral("-c:v"),
                       QStringLiteral("h263"), QStringLiteral("-f"), QStringLiteral("h263"),
                       QStringLiteral("-y"), file});
        ASSERT_EQ(0, ffmpeg.Wait(20000)) << ffmpeg.Log();
        const auto pictures = SplitPictures(vtest::ReadFileBytes(file));
        ASSERT_EQ(pictures.size(), 3u) << size;
        for (const Bytes& p : pictures) {
            // The buffer is filled with a marker value, so any write by a refused decode would
            // show.
            Bytes out(80001, 0x5C);
            EXPECT_EQ(-1, dllH263DecodeFrame(0, p.data(), int(p.size()), out.data(), int(out.size()), 1))
                << size;
            EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](uint8_t b) { return b == 0x5C; })) << size;
        }
    }
    // Two sizes with three pictures each make 6 refusals, and none may count as decoded.
    EXPECT_EQ(sigtrel::GetH263DecoderStats(0).droppedNotQcif, 6u);
    EXPECT_EQ(sigtrel::GetH263DecoderStats(0).decoded, 0u);
}

} // namespace
