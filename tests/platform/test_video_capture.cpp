// The capture layer: the test pattern's frames (rate, numbering, picture),
// the backend choice (never the pattern on its own), "no video device"
// when there is no camera, V4L2 nodes that are not cameras, and a real
// V4L2 stream from a v4l2loopback device where the machine has one.
#include "common/TestEnv.h"
#include "platform/Clock.h"
#include "platform/VideoCapture.h"
#include "platform/VideoCaptureBackends.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/videodev2.h>
#include <mutex>
#include <sys/ioctl.h>
#include <thread>
#include <unistd.h>
#include <vector>

using vplat::VideoCaptureError;
using vplat::VideoFrame;

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Pattern(uint64_t n)
{
    Bytes p(vplat::kQcifI420Size);
    vplat::DrawTestPattern(n, p.data());
    return p;
}

// Frames a stream delivered, copied out of the callback.
struct Collector {
    std::mutex mutex;
    std::vector<VideoFrame> frames; // data pointers cleared: only the facts
    std::vector<Bytes> pictures;
    std::atomic<int> count{0};
    std::thread::id thread;

    vplat::VideoCapture::FrameCallback Callback()
    {
        return [this](const VideoFrame& f) {
            std::lock_guard<std::mutex> lock(mutex);
            VideoFrame facts = f;
            facts.data = nullptr;
            frames.push_back(facts);
            pictures.emplace_back(f.data, f.data + f.length);
            thread = std::this_thread::get_id();
            ++count;
        };
    }
};

class VideoCaptureTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        vplat::PatternVideo::Reset();
        // No test here may find the machine's own cameras by accident.
        noCameras = vtest::MakeTempFolder(QStringLiteral("video-dev"));
        vplat::V4l2Video::SetDevicePattern((noCameras + QStringLiteral("/video%d")).toStdString());
    }
    void TearDown() override
    {
        vplat::PatternVideo::Reset();
        vplat::V4l2Video::SetDevicePattern({});
        vplat::ForgetVideoBackendChoice();
    }
    QString noCameras;
};

TEST_F(VideoCaptureTest, PatternDeliversNumberedQcifFramesAtTheCaptureRate)
{
    ASSERT_TRUE(vplat::SelectVideoBackend("pattern"));
    vplat::ManualClock clock(5000000);
    vplat::PatternVideo::SetClock(&clock);
    VideoCaptureError err = VideoCaptureError::NoDevice;
    auto cap = vplat::OpenVideoCapture(vplat::kFirstVideoDevice, &err);
    ASSERT_TRUE(cap);
    EXPECT_EQ(err, VideoCaptureError::None);
    Collector got;
    ASSERT_TRUE(cap->Start(got.Callback()));
    vplat::PatternVideo::Advance(66);
    EXPECT_EQ(got.count.load(), 0) << "the first frame comes one interval after the start";
    vplat::PatternVideo::Advance(1);
    EXPECT_EQ(got.count.load(), 1);
    vplat::PatternVideo::Advance(933);
    ASSERT_EQ(got.count.load(), 15) << "15 frames a second";
    vplat::PatternVideo::Advance(2000);
    ASSERT_EQ(got.count.load(), 45);
    EXPECT_EQ(cap->FramesDelivered(), 45u);
    for (size_t i = 0; i < got.frames.size(); ++i) {
        const VideoFrame& f = got.frames[i];
        EXPECT_EQ(f.sequence, i);
        EXPECT_EQ(f.width, 176);
        EXPECT_EQ(f.height, 144);
        EXPECT_EQ(f.format, vplat::kVideoFormatI420);
        EXPECT_TRUE(f.keyFrame);
        ASSERT_EQ(got.pictures[i].size(), vplat::kQcifI420Size);
        EXPECT_EQ(got.pictures[i], Pattern(i));
        EXPECT_EQ(vplat::ReadTestPatternNumber(got.pictures[i].data(), 1, 176), int(i));
        if (i > 0) {
            EXPECT_NEAR(double(f.timeUs - got.frames[i - 1].timeUs), 66667.0, 1.0);
        }
    }
    cap->Stop();
    vplat::PatternVideo::Advance(1000);
    EXPECT_EQ(got.count.load(), 45) << "nothing after Stop";
}

TEST_F(VideoCaptureTest, PatternRunsOnTheDefaultClockUnlessGivenOne)
{
    // One clock for everything: a test that steps the program's clock steps
    // the camera with it.
    ASSERT_TRUE(vplat::SelectVideoBackend("pattern"));
    vplat::ManualClock clock;
    vplat::SetDefaultClock(&clock);
    auto cap = vplat::OpenVideoCapture(0);
    ASSERT_TRUE(cap);
    Collector got;
    ASSERT_TRUE(cap->Start(got.Callback()));
    clock.AdvanceMs(200);
    EXPECT_EQ(got.count.load(), 0) << "a manual clock's frames wait for RunDue";
    vplat::PatternVideo::RunDue();
    EXPECT_EQ(got.count.load(), 3);
    EXPECT_EQ(got.thread, std::this_thread::get_id());
    vplat::PatternVideo::Advance(1000);
    EXPECT_EQ(got.count.load(), 18) << "Advance moves the default clock too";
    EXPECT_EQ(clock.NowMs(), 1200);
    cap->Stop();
    vplat::SetDefaultClock(nullptr);
}

TEST_F(VideoCaptureTest, PatternStreamsOnAThreadOfItsOwnInRealTime)
{
    ASSERT_TRUE(vplat::SelectVideoBackend("pattern"));
    auto cap = vplat::OpenVideoCapture(0);
    ASSERT_TRUE(cap);
    Collector got;
    ASSERT_TRUE(cap->Start(got.Callback()));
    EXPECT_FALSE(cap->Start(got.Callback())) << "one stream at a time";
    ASSERT_TRUE(vtest::WaitUntil([&] { return got.count.load() >= 3; }, std::chrono::seconds(5)));
    cap->Stop();
    const int stopped = got.count.load();
    {
        std::lock_guard<std::mutex> lock(got.mutex);
        EXPECT_NE(got.thread, std::this_thread::get_id());
        for (int i = 0; i < stopped; ++i)
            EXPECT_EQ(vplat::ReadTestPatternNumber(got.pictures[size_t(i)].data(), 1, 176), i);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(150)); // two intervals of a stopped stream
    EXPECT_EQ(got.count.load(), stopped);
}

TEST_F(VideoCaptureTest, PatternNumberReadsBack)
{
    for (uint64_t n : {0ull, 1ull, 2ull, 511ull, 512ull, 1048575ull}) {
        const Bytes p = Pattern(n);
        EXPECT_EQ(vplat::ReadTestPatternNumber(p.data(), 1, 176), int(n)) << n;
    }
    EXPECT_EQ(vplat::ReadTestPatternNumber(Pattern(1048576).data(), 1, 176), 0) << "the number wraps";
    // A picture that is not the pattern carries no number.
    Bytes grey(vplat::kQcifI420Size, 128), black(vplat::kQcifI420Size, 16), white(vplat::kQcifI420Size, 235);
    EXPECT_EQ(vplat::ReadTestPatternNumber(grey.data(), 1, 176), -1);
    EXPECT_EQ(vplat::ReadTestPatternNumber(black.data(), 1, 176), -1);
    EXPECT_EQ(vplat::ReadTestPatternNumber(white.data(), 1, 176), -1);
    // RGB24: every third byte of a row, rows 528 bytes apart.
    const Bytes y = Pattern(1234);
    Bytes rgb(176 * 144 * 3);
    for (size_t i = 0; i < 176 * 144; ++i)
        rgb[i * 3] = rgb[i * 3 + 1] = rgb[i * 3 + 2] = y[i];
    EXPECT_EQ(vplat::ReadTestPatternNumber(rgb.data(), 3, 528), 1234);
}

TEST_F(VideoCaptureTest, ThePatternIsNeverChosenOnItsOwn)
{
    const char* was = std::getenv("VOCANTRA_VIDEO");
    const std::string saved = was ? was : "";
    struct Case {
        const char* env; // nullptr: unset
        const char* backend;
    } cases[]
        = {{nullptr, "v4l2"}, {"", "v4l2"}, {"nonsense", "v4l2"}, {"pattern", "pattern"}, {"v4l2", "v4l2"}};
    for (const Case& c : cases) {
        if (c.env)
            setenv("VOCANTRA_VIDEO", c.env, 1);
        else
            unsetenv("VOCANTRA_VIDEO");
        vplat::ForgetVideoBackendChoice();
        EXPECT_EQ(vplat::CurrentVideoBackendName(), c.backend) << (c.env ? c.env : "(unset)");
    }
    if (was)
        setenv("VOCANTRA_VIDEO", saved.c_str(), 1);
    else
        unsetenv("VOCANTRA_VIDEO");
}

TEST_F(VideoCaptureTest, NoCameraIsNoVideoDevice)
{
    struct Case {
        const char* backend;
        int patternDevices;
        int index;
        bool opens;
    } cases[] = {
        {"v4l2", 1, vplat::kFirstVideoDevice, false},    {"v4l2", 1, 0, false},   {"v4l2", 1, 12, false},
        {"pattern", 0, vplat::kFirstVideoDevice, false}, {"pattern", 3, 2, true}, {"pattern", 3, 3, false},
        {"pattern", 3, vplat::kFirstVideoDevice, true},
    };
    for (const Case& c : cases) {
        vplat::PatternVideo::SetDeviceCount(c.patternDevices);
        ASSERT_TRUE(vplat::SelectVideoBackend(c.backend));
        VideoCaptureError err = VideoCaptureError::DeviceFailed;
        std::string detail;
        auto cap = vplat::OpenVideoCapture(c.index, &err, &detail);
        EXPECT_EQ(bool(cap), c.opens) << c.backend << " " << c.index;
        if (c.opens)
            continue;
        EXPECT_EQ(err, VideoCaptureError::NoDevice) << c.backend << " " << c.index;
        EXPECT_STREQ(vplat::VideoCaptureErrorText(err), "no video device");
    }
    ASSERT_TRUE(vplat::SelectVideoBackend("v4l2"));
    EXPECT_TRUE(vplat::VideoDevices().empty());
}

TEST_F(VideoCaptureTest, V4l2NodesThatAreNotCamerasAreSkipped)
{
    // video0 a plain file, video1 a character device that is no camera,
    // video2 missing, video3 a folder.
    vtest::WriteFileBytes(noCameras + QStringLiteral("/video0"), QByteArray(100, 'x'));
    ASSERT_EQ(0, symlink("/dev/null", (noCameras + QStringLiteral("/video1")).toUtf8().constData()));
    ASSERT_TRUE(QDir(noCameras).mkdir(QStringLiteral("video3")));
    ASSERT_TRUE(vplat::SelectVideoBackend("v4l2"));
    EXPECT_TRUE(vplat::VideoDevices().empty());
    for (int i = 0; i < 4; ++i) {
        VideoCaptureError err = VideoCaptureError::None;
        std::string detail;
        EXPECT_FALSE(vplat::OpenVideoCapture(i, &err, &detail)) << i;
        EXPECT_NE(err, VideoCaptureError::None) << i;
        EXPECT_FALSE(detail.empty()) << i;
    }
    VideoCaptureError err = VideoCaptureError::None;
    EXPECT_FALSE(vplat::OpenVideoCapture(vplat::kFirstVideoDevice, &err));
    EXPECT_NE(err, VideoCaptureError::None);
}

TEST(VideoCaptureScale, OtherSizesBecomeQcif)
{
    // The pattern doubled to CIF comes back exactly.
    const Bytes qcif = Pattern(77);
    Bytes cif(352 * 288 * 3 / 2);
    const uint8_t* src[3] = {qcif.data(), qcif.data() + 176 * 144, qcif.data() + 176 * 144 * 5 / 4};
    uint8_t* dst[3] = {cif.data(), cif.data() + 352 * 288, cif.data() + 352 * 288 * 5 / 4};
    for (int p = 0; p < 3; ++p) {
        const int w = p ? 88 : 176, h = p ? 72 : 144;
        for (int y = 0; y < 2 * h; ++y)
            for (int x = 0; x < 2 * w; ++x)
                dst[p][y * 2 * w + x] = src[p][(y / 2) * w + x / 2];
    }
    Bytes back(vplat::kQcifI420Size);
    vplat::ScaleI420ToQcif(cif.data(), 352, 288, back.data());
    EXPECT_EQ(back, qcif);
}

// The index of a v4l2loopback device among /dev/video0..9, or -1.
int FindLoopbackDevice()
{
    for (int i = 0; i < vplat::kMaxVideoDevices; ++i) {
        const std::string path = "/dev/video" + std::to_string(i);
        const int fd = open(path.c_str(), O_RDWR | O_NONBLOCK);
        if (fd < 0)
            continue;
        v4l2_capability cap{};
        const bool loopback = ioctl(fd, VIDIOC_QUERYCAP, &cap) == 0
            && std::string(reinterpret_cast<char*>(cap.driver)) == "v4l2 loopback";
        close(fd);
        if (loopback)
            return i;
    }
    return -1;
}

TEST_F(VideoCaptureTest, V4l2StreamFromALoopbackDevice)
{
    vplat::V4l2Video::SetDevicePattern({});
    const int index = FindLoopbackDevice();
    if (index < 0)
        GTEST_SKIP() << "no v4l2loopback device among /dev/video0..9 (the v4l2loopback module is not "
                        "loaded on this machine), so the V4L2 stream cannot be tested here";
    if (QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty())
        GTEST_SKIP() << "ffmpeg, which feeds the loopback device, is not installed";
    // ffmpeg writes a CIF test source into the device; the layer reads it
    // back as QCIF I420.
    QProcess feeder;
    feeder.start(QStringLiteral("ffmpeg"),
                 {QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                  QStringLiteral("-re"), QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                  QStringLiteral("testsrc=size=352x288:rate=30"), QStringLiteral("-t"), QStringLiteral("10"),
                  QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"), QStringLiteral("-f"),
                  QStringLiteral("v4l2"), QStringLiteral("/dev/video%1").arg(index)});
    ASSERT_TRUE(feeder.waitForStarted(5000));
    ASSERT_TRUE(vplat::SelectVideoBackend("v4l2"));
    std::unique_ptr<vplat::VideoCapture> cap;
    ASSERT_TRUE(vtest::WaitUntil([&] { return bool(cap = vplat::OpenVideoCapture(index)); }));
    Collector got;
    ASSERT_TRUE(cap->Start(got.Callback()));
    ASSERT_TRUE(vtest::WaitUntil([&] { return got.count.load() >= 10; }, std::chrono::seconds(8)));
    const auto start = std::chrono::steady_clock::now();
    const int before = got.count.load();
    ASSERT_TRUE(vtest::WaitUntil([&] { return got.count.load() >= before + 15; }, std::chrono::seconds(5)));
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    cap->Stop();
    feeder.kill();
    feeder.waitForFinished(5000);
    EXPECT_FALSE(cap->Failed());
    EXPECT_GT(secs, 0.8) << "a 30 fps source is handed out at 15 fps at most";
    std::lock_guard<std::mutex> lock(got.mutex);
    for (const Bytes& p : got.pictures)
        ASSERT_EQ(p.size(), vplat::kQcifI420Size);
    const Bytes& last = got.pictures.back();
    EXPECT_FALSE(std::all_of(last.begin(), last.end(), [&](uint8_t b) { return b == last[0]; }))
        << "a picture, not a flat frame";
}

} // namespace
