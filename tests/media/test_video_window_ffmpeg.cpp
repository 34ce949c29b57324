// The video window against Debian's ffmpeg as a far end: the H.263 QCIF
// stream that ffmpeg codes and sends over RTP is shown by the window frame
// by frame, and ffmpeg decodes the camera's stream that the window sends.
// The pictures are checked against the test pattern they came from.
#include "media/VideoWindowFixture.h"

#include "common/Ffmpeg.h"
#include "common/TestEnv.h"
#include "platform/VideoCapture.h"
#include "sigtrel/H263.h"
#include "sigtrel/test_video_util.h"

#include <QTest>
#include <chrono>
#include <thread>

using namespace videowin;
using videotest::PatternRgb;
using videotest::Psnr;

namespace {

constexpr double kMinPsnr = 35.0;

double PsnrToPattern(const QImage& picture, int n)
{
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB888);
    Bytes rows;
    for (int y = 0; y < rgb.height(); ++y)
        rows.insert(rows.end(), rgb.constScanLine(y), rgb.constScanLine(y) + rgb.width() * 3);
    const Bytes want = PatternRgb(uint64_t(n));
    return rows.size() == want.size() ? Psnr(rows.data(), want.data(), want.size()) : 0;
}

class VideoWindowFfmpeg : public VideoWindowTest {
protected:
    void SetUp() override
    {
        if (!vtest::HaveFfmpeg())
            GTEST_SKIP() << "ffmpeg is not installed";
        VideoWindowTest::SetUp();
        dir = vtest::MakeTempFolder(QStringLiteral("video-window-ffmpeg"));
    }
    QString dir;
};

TEST_F(VideoWindowFfmpeg, TheWindowShowsTheStreamFfmpegSends)
{
    constexpr int kFrames = 30;
    QByteArray yuv;
    for (int n = 0; n < kFrames; ++n) {
        Bytes p(vplat::kQcifI420Size);
        vplat::DrawTestPattern(uint64_t(n), p.data());
        yuv.append(reinterpret_cast<const char*>(p.data()), qsizetype(p.size()));
    }
    const QString in = dir + QStringLiteral("/pattern.yuv");
    vtest::WriteFileBytes(in, yuv);

    // The PBX names ffmpeg's address (it sends from the loopback's own) as
    // the far end of receive channel 1.
    Deliver(88, VideoOpenArea(1, 1, vplat::Endpoint{vplat::kLoopbackIp, 9}));
    ASSERT_EQ(gVideoRxChannels.load(), 1);
    const vplat::Endpoint local = Local(0);

    vtest::Ffmpeg ffmpeg(dir, vtest::H263RtpSendArgs(in, local.ip, local.port));
    ASSERT_EQ(0, ffmpeg.Wait(20000)) << ffmpeg.Log();

    // The window's receive tick takes one datagram a tick: every frame is
    // shown in turn, the pattern's numbers climbing one by one.
    std::vector<int> shown;
    for (int i = 0; i < kFrames; ++i) {
        if (!TickUntilTaken(0))
            break;
        const QImage& picture = window->ImageVideo2->Picture();
        ASSERT_EQ(picture.size(), QSize(176, 144)) << "frame " << i;
        const int n = NumberOf(picture.convertToFormat(QImage::Format_RGB888));
        shown.push_back(n);
        EXPECT_GT(PsnrToPattern(picture, n < 0 ? 0 : n), kMinPsnr) << "frame " << n;
    }
    ASSERT_EQ(int(shown.size()), kFrames) << ffmpeg.Log();
    for (int i = 0; i < kFrames; ++i)
        EXPECT_EQ(shown[size_t(i)], i);
    EXPECT_EQ(sigtrel::GetVideoChannelStats(0).droppedSource, 0u);
}

TEST_F(VideoWindowFfmpeg, FfmpegDecodesTheCamerasStreamTheWindowSends)
{
    const uint16_t port = vtest::FreePortPair();
    ASSERT_NE(port, 0);
    constexpr int kWanted = 12;
    const QString out = dir + QStringLiteral("/out.rgb");
    vtest::Ffmpeg ffmpeg(dir, vtest::H263RtpReceiveArgs(vtest::WriteH263Sdp(dir, port), kWanted, out));
    for (int i = 0; i < 1000 && !vtest::PortTaken(port); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(vtest::PortTaken(port)) << ffmpeg.Log();

    // The camera runs on the window; the PBX opens send channel 1 towards
    // ffmpeg and the window sends 15 frames a second.
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    Deliver(88, VideoOpenArea(1, 2, vplat::Endpoint{vplat::kLoopbackIp, port}));
    window->SendVideoFrame15->trigger();
    Advance(1400);
    ASSERT_EQ(0, ffmpeg.Wait(20000)) << ffmpeg.Log();

    const QByteArray raw = vtest::ReadFileBytes(out);
    ASSERT_EQ(raw.size(), kWanted * sigtrel::kQcifRgb24Size) << ffmpeg.Log();
    int last = -1;
    for (int i = 0; i < kWanted; ++i) {
        const auto* p = reinterpret_cast<const uint8_t*>(raw.constData()) + i * sigtrel::kQcifRgb24Size;
        const int n = vplat::ReadTestPatternNumber(p, 3, 176 * 3);
        EXPECT_GT(n, last) << "picture " << i << ": the camera's frames in order";
        const Bytes want = PatternRgb(uint64_t(n < 0 ? 0 : n));
        EXPECT_GT(Psnr(p, want.data(), want.size()), kMinPsnr) << "frame " << n;
        last = n;
    }
}

} // namespace
