// The video window from the main window: the call panel's video label
// opens it beside the main window (its camera with it) and closes it again,
// and the log-out label closes it.
#include <gtest/gtest.h>

#include <QTest>
#include <memory>

#include "common/TestEnv.h"
#include "core/UnitCommonProc.h"
#include "core/UnitGlobals.h"
#include "media/UnitVideoFrame.h"
#include "media/UnitVideoLarge.h"
#include "media/VideoCap.h"
#include "phone/UnitDialbeamMain.h"
#include "phone/UnitPhoneServices.h"
#include "platform/VideoCapture.h"

namespace {

// The fixture builds the main window and both video windows on fresh folders with the pattern
// video backend. The test then drives the main window's click handler directly and reads the
// outcome from the video window and the global capture state.
class VideoFromTheMainWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        folders = std::make_unique<vtest::FreshProgramFolders>("video-main");
        setenv("VOCANTRA_SECRET_BACKEND", "file", 1);
        gClosing = false;
        gAppFolder.clear();
        InitProgramFolders();
        // Selected before any window exists, so the test needs no real camera.
        ASSERT_TRUE(vplat::SelectVideoBackend("pattern"));
        InstallPhoneWindowServices();
        main = std::make_unique<TFormDialbeamMain>();
        large = std::make_unique<TFormVideoLarge>();
        video = std::make_unique<TFormVideoFrame>();
        main->show();
        main->ShowAfterLoginLayout();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(main.get()));
    }
    void TearDown() override
    {
        video.reset();
        large.reset();
        // A failed assertion in SetUp still leads here, so main can be null.
        if (main && !main->CloseDone())
            main->close();
        main.reset();
        // These globals outlive the fixture and would leak into the next test of the same process.
        gPhoneWindowServices = nullptr;
        gClosing = false;
        vplat::ForgetVideoBackendChoice();
    }
    // Declared first, so destroyed last, after any window still held.
    std::unique_ptr<vtest::FreshProgramFolders> folders;
    std::unique_ptr<TFormDialbeamMain> main;
    std::unique_ptr<TFormVideoLarge> large;
    std::unique_ptr<TFormVideoFrame> video;
};

TEST_F(VideoFromTheMainWindow, TheVideoLabelOpensItBesideTheMainWindowAndClosesIt)
{
    main->cxLabelMainBtnClick(3);
    ASSERT_TRUE(video->isVisible());
    // With the main window at x 100 and 400 wide, the video window must be at x 500, same y.
    EXPECT_EQ(video->pos(), QPoint(main->x() + main->width(), main->y()));
    EXPECT_TRUE(CaptureDelivers()) << "its camera runs";
    main->cxLabelMainBtnClick(3);
    EXPECT_FALSE(video->isVisible());
    EXPECT_FALSE(CaptureWindow()) << "closing ends the camera";

    // Reopened because the log-out checks would pass trivially on a closed window.
    main->cxLabelMainBtnClick(3);
    ASSERT_TRUE(video->isVisible());
    main->cxLabelMainBtnClick(1); // log-out
    EXPECT_FALSE(video->isVisible());
    EXPECT_FALSE(CaptureWindow());
}

} // namespace
