// The camera of the video window: the capture window on the own-picture
// panel with its preview, "error_no_video_device" only when no camera
// delivers, closing and reopening, and the camera's frames through the
// send path to a peer while the PBX has a send channel open.
#include "media/VideoWindowFixture.h"

#include "core/UnitSessionTimer.h"
#include "media/VideoCap.h"
#include "platform/VideoCapture.h"
#include "sigtrel/H263.h"

#include <QTest>

using namespace videowin;

namespace {

// A camera that delivers no frame: its stream starts or will not.
class SilentCamera final : public vplat::VideoCapture {
public:
    SilentCamera(bool starts, vplat::VideoDeviceInfo info) : m_starts(starts), m_info(std::move(info)) { }
    const vplat::VideoDeviceInfo& Device() const override { return m_info; }
    bool Start(FrameCallback) override { return m_starts; }
    void Stop() override { }
    bool Failed() const override { return false; }
    uint64_t FramesDelivered() const override { return 0; }

private:
    bool m_starts;
    vplat::VideoDeviceInfo m_info;
};

// A camera that opens but whose stream will not start, and one whose
// device is there but fails to open.
class BrokenBackend final : public vplat::VideoBackend {
public:
    // One flag picks the point of failure: with true, camera 0 opens and its Start returns false;
    // with false, Open itself already returns null.
    explicit BrokenBackend(bool opens) : m_opens(opens) { }
    std::string Name() const override { return m_opens ? "test-no-stream" : "test-fails"; }
    bool Works() override { return true; }
    std::vector<vplat::VideoDeviceInfo> Devices() override { return {{0, "Broken", "broken:0"}}; }
    std::unique_ptr<vplat::VideoCapture> Open(int index, vplat::VideoCaptureError* error,
                                              std::string* detail) override
    {
        if (m_opens && index == 0)
            return std::make_unique<SilentCamera>(false, vplat::VideoDeviceInfo{0, "Broken", "broken:0"});
        // Camera 0 gets here only when the backend does not open, so it reports DeviceFailed;
        // other indexes report NoDevice under both flags.
        if (error)
            *error = index == 0 ? vplat::VideoCaptureError::DeviceFailed : vplat::VideoCaptureError::NoDevice;
        if (detail)
            *detail = "broken";
        return nullptr;
    }

private:
    bool m_opens;
};

// Cameras 0 and 1 absent, camera 2 there: its stream starts. The indexes asked for are kept.
class ThirdCameraBackend final : public vplat::VideoBackend {
public:
    std::string Name() const override { return "test-third"; }
    bool Works() override { return true; }
    std::vector<vplat::VideoDeviceInfo> Devices() override { return {{2, "Third", "third:2"}}; }
    std::unique_ptr<vplat::VideoCapture> Open(int index, vplat::VideoCaptureError* error,
                                              std::string*) override
    {
        asked.push_back(index);
        if (index == 2)
            return std::make_unique<SilentCamera>(true, vplat::VideoDeviceInfo{2, "Third", "third:2"});
        if (error)
            *error = vplat::VideoCaptureError::NoDevice;
        return nullptr;
    }
    // Static because the registered factory makes the backend and the test holds no instance of
    // it. The list therefore outlives a test and has to be cleared before use.
    static inline std::vector<int> asked;
};

class VideoCapture : public VideoWindowTest {
protected:
    // This hides the base suite's function of the same name, and GoogleTest calls just this one,
    // so the base has to be called by hand. Registering only makes the names known; a test picks
    // one with SelectVideoBackend.
    static void SetUpTestSuite()
    {
        VideoWindowTest::SetUpTestSuite();
        vplat::RegisterVideoBackend("test-no-stream", [] { return std::make_unique<BrokenBackend>(true); });
        vplat::RegisterVideoBackend("test-fails", [] { return std::make_unique<BrokenBackend>(false); });
        vplat::RegisterVideoBackend("test-third", [] { return std::make_unique<ThirdCameraBackend>(); });
    }
    void ShowWindow()
    {
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    }
    int Boxes(const QString& text) const
    {
        int n = 0;
        for (const Box& b : phone.boxes)
            n += b.text == text && b.kind == 2 ? 1 : 0;
        return n;
    }
    vtest::UdpPeer peer;
};

const QString kNoVideoDevice = QStringLiteral("No video device was found.");

TEST_F(VideoCapture, ShowingStartsTheCameraAndItsPreview)
{
    ShowWindow();
    TVideoImage* capture = CaptureWindow();
    ASSERT_TRUE(capture);
    EXPECT_EQ(capture->parentWidget(), window->ImagePanelVideo1);
    EXPECT_EQ(capture->geometry(), QRect(0, 0, 120, 98));
    EXPECT_TRUE(CaptureDelivers());
    EXPECT_TRUE(CaptureStreaming()) << "the showing starts streaming too";
    EXPECT_EQ(gCaptureFormat.biWidth, 176);
    EXPECT_EQ(gCaptureFormat.biHeight, 144);
    EXPECT_EQ(gCaptureFormat.biCompression, vplat::kVideoFormatI420);
    EXPECT_TRUE(phone.boxes.empty());
    EXPECT_FALSE(capture->HasPicture());
    // Camera frames every 66.7 ms, the preview every 66 ms: the preview
    // at 396 ms shows frame 4 (333 ms), the one at 594 ms frame 7.
    Advance(400);
    // Frame numbers start at 0 and the first frame comes at 66.7 ms, so frame n comes at (n + 1) x
    // 66.7 ms. Frame 5 at 400 ms is too late for the preview at 396 ms.
    EXPECT_EQ(NumberOf(capture->Picture()), 4);
    Advance(200);
    EXPECT_EQ(NumberOf(capture->Picture()), 7);
}

TEST_F(VideoCapture, NoVideoDeviceOnlyWhenTheCameraDoesNotDeliver)
{
    struct Case {
        const char* backend;
        int patternDevices;
        bool saysNoDevice;
    };
    const Case cases[]
        = {{"pattern", 1, false}, {"pattern", 0, true}, {"test-no-stream", 0, true}, {"test-fails", 0, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.backend + std::string(" ") + std::to_string(c.patternDevices));
        // The backend and its device count have to be set before the window shows, because showing
        // it is what opens the camera.
        ASSERT_TRUE(vplat::SelectVideoBackend(c.backend));
        vplat::PatternVideo::SetDeviceCount(c.patternDevices);
        // Boxes of the case before would add to the count.
        phone.boxes.clear();
        ShowWindow();
        EXPECT_EQ(Boxes(kNoVideoDevice), c.saysNoDevice ? 1 : 0);
        EXPECT_EQ(CaptureDelivers(), !c.saysNoDevice);
        EXPECT_TRUE(CaptureWindow()) << "the capture window stands also without a camera";
        // Closing takes the capture window away, so the next showing opens a camera of the newly
        // chosen backend. A window that is just hidden would keep the old one.
        window->close();
    }
}

TEST_F(VideoCapture, TheFirstCameraThatOpensIsUsed)
{
    ASSERT_TRUE(vplat::SelectVideoBackend("test-third"));
    ThirdCameraBackend::asked.clear();
    ShowWindow();
    // The search goes upward from 0 and ends at the first camera that opens: no index 3 follows,
    // and none is tried twice.
    EXPECT_EQ(ThirdCameraBackend::asked, std::vector<int>({0, 1, 2}));
    // SilentCamera hands over no frame, so delivering here means that the stream started, not that
    // a picture came.
    EXPECT_TRUE(CaptureDelivers());
    EXPECT_TRUE(phone.boxes.empty());
}

TEST_F(VideoCapture, ClosingStopsTheCameraAndReopeningStartsItAgain)
{
    ShowWindow();
    Advance(200);
    ASSERT_TRUE(CaptureWindow());
    window->close();
    EXPECT_FALSE(CaptureWindow());
    EXPECT_FALSE(CaptureStreaming());
    ShowWindow();
    ASSERT_TRUE(CaptureWindow());
    EXPECT_FALSE(CaptureWindow()->HasPicture()) << "a new capture window";
    Advance(200);
    // Preview ticks fall at 66, 132 and 198 ms; frame 1 comes at 133 ms and frame 2 at 200 ms,
    // just after the last tick.
    EXPECT_EQ(NumberOf(CaptureWindow()->Picture()), 1) << "its camera's frames count from 0 again";
    // A window hidden without closing and shown again keeps one camera.
    window->hide();
    ShowWindow();
    EXPECT_TRUE(CaptureDelivers());
    EXPECT_TRUE(phone.boxes.empty());
}

TEST_F(VideoCapture, CameraFramesReachThePeerWhileTheSendChannelIsOpen)
{
    ShowWindow();
    Open(1, 2, peer);
    EXPECT_TRUE(CaptureStreaming());
    window->SendVideoFrame15->trigger();
    Advance(1000);
    std::vector<Bytes> got = Drain(peer, true);
    // At 15 frames a second the camera gives 1000 / 66.7 = 15 frames, which is the upper bound;
    // the lower one allows for two frames not sent.
    ASSERT_GE(got.size(), 13u);
    EXPECT_LE(got.size(), 15u);
    // Our own decoder reads them: the camera's frames, numbers climbing.
    ASSERT_EQ(0, dllH263InitializeDecoder(1, 0));
    int last = -1;
    for (const Bytes& d : got) {
        const Bytes p = PayloadOf(d);
        Bytes rgb(80001);
        // The four payload bytes before the H.263 data are skipped. Each datagram has to decode to
        // a whole picture on its own.
        const int n = dllH263DecodeFrame(1, p.data() + 4, int(p.size()) - 4, rgb.data(), int(rgb.size()), 1);
        ASSERT_EQ(n, sigtrel::kQcifRgb24Size);
        const int number = vplat::ReadTestPatternNumber(rgb.data(), 3, 176 * 3);
        EXPECT_GT(number, last);
        last = number;
    }
    // Frame 13 comes at 14 x 66.7 = 933 ms, so this shows that sending went on to the end of the
    // second.
    EXPECT_GE(last, 13);

    // The PBX closes the last send channel: the streaming stops.
    Close(1, 2);
    EXPECT_FALSE(CaptureStreaming());
    Advance(500);
    EXPECT_TRUE(Drain(peer, true, 100).empty());
    EXPECT_TRUE(CaptureDelivers()) << "the preview goes on";
}

TEST_F(VideoCapture, OnlyKeyFramesWhileStreamingGoToTheSendPath)
{
    ShowWindow();
    Open(1, 2, peer);
    window->SendVideoFrame15->trigger();
    Bytes picture(vplat::kQcifI420Size);
    vplat::DrawTestPattern(3, picture.data());
    vplat::VideoFrame f;
    f.data = picture.data();
    f.length = picture.size();
    struct Case {
        bool keyFrame;
        bool streaming;
        bool sent;
    };
    // The last case is the control: it differs from each of the others in one flag and is sent, so
    // channel, peer and pacing are not what stopped them.
    const Case cases[] = {{false, true, false}, {true, false, false}, {true, true, true}};
    for (const Case& c : cases) {
        // One send interval at 15 frames a second is 1000 div 15 = 66 ms. Without this step the
        // pacing could hold a frame back and hide the reason the case tests.
        clock.AdvanceMs(66);
        f.keyFrame = c.keyFrame;
        c.streaming ? StartVideoCapture() : StopVideoCapture();
        VideoStreamCallback(f);
        EXPECT_EQ(Drain(peer, true, 100).size(), c.sent ? 1u : 0u)
            << "key frame " << c.keyFrame << ", streaming " << c.streaming;
    }
}

} // namespace
