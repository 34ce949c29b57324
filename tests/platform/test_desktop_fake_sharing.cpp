// The fake desktop's window-sharing surface: the sharing tests stand on it,
// so its capture clipping and its record of injections must be exact.
#include "platform/Desktop.h"

#include <gtest/gtest.h>

namespace {

using vplat::DesktopInput;
using vplat::DesktopMouse;
using vplat::DesktopRect;
namespace fake = vplat::FakeDesktop;

// Sets a scene through the fake's free functions, acts on it through the backend interface that
// desk() returns, and compares what comes back. The fake's state belongs to the process and not to
// the fixture, so each test begins and ends with a reset, and the backend choice is dropped
// afterwards.
class FakeSharing : public ::testing::Test {
protected:
    void SetUp() override
    {
        fake::Reset();
        // A fatal failure in SetUp makes gtest skip the test body, so no test acts on a real
        // desktop if the fake cannot be selected.
        ASSERT_TRUE(vplat::SelectDesktopBackend("fake"));
    }
    void TearDown() override
    {
        fake::Reset();
        vplat::ForgetDesktopChoice();
    }
    vplat::DesktopBackend& desk() { return vplat::CurrentDesktop(); }
};

TEST_F(FakeSharing, CaptureCopiesTheAreaAndBlacksOutWhatLiesOffScreen)
{
    fake::SetScreen(4, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
    std::vector<uint32_t> px;
    // Pixels are stored row by row, and right and bottom are exclusive: columns 1 and 2 of row 1
    // start at index 1*4+1, giving 6, 7, and row 2 gives 10, 11.
    ASSERT_TRUE(desk().CaptureArea({1, 1, 3, 3}, &px));
    EXPECT_EQ(px, (std::vector<uint32_t>{6, 7, 10, 11}));
    // Only the pixel at (3, 2) of this 2x2 area is on the screen.
    ASSERT_TRUE(desk().CaptureArea({3, 2, 5, 4}, &px));
    EXPECT_EQ(px, (std::vector<uint32_t>{12, 0, 0, 0}));
    // A refused capture also empties the buffer, which still held four pixels.
    EXPECT_FALSE(desk().CaptureArea({0, 0, 0, 5}, &px));
    EXPECT_TRUE(px.empty());
    fake::SetCaptureFails(true);
    EXPECT_FALSE(desk().CaptureArea({0, 0, 1, 1}, &px));
    EXPECT_EQ(desk().ScreenRect(), (DesktopRect{0, 0, 4, 3}));
}

TEST_F(FakeSharing, WindowsMoveAndGoInTheOrderTheyCame)
{
    vplat::DesktopWindow a;
    a.id = 7;
    a.title = "Editor";
    a.frame = {10, 10, 110, 60};
    vplat::DesktopWindow b = a;
    b.id = 9;
    fake::AddWindow(a);
    fake::AddWindow(b);
    fake::SetActiveWindow(9);
    ASSERT_EQ(desk().ListTopWindows().size(), 2u);
    EXPECT_EQ(desk().ListTopWindows()[0].id, 7u);
    EXPECT_EQ(desk().ActiveWindow(), 9u);
    fake::MoveWindow(7, {0, 0, 5, 5}, {1, 1, 4, 4});
    DesktopRect frame, client;
    ASSERT_TRUE(desk().WindowRects(7, &frame, &client));
    EXPECT_EQ(frame, (DesktopRect{0, 0, 5, 5}));
    EXPECT_EQ(client, (DesktopRect{1, 1, 4, 4}));
    fake::RemoveWindow(7);
    EXPECT_FALSE(desk().WindowRects(7, &frame, &client));
}

TEST_F(FakeSharing, RaisingAListedWindowMakesItActiveAndIsRecorded)
{
    vplat::DesktopWindow a;
    a.id = 7;
    fake::AddWindow(a);
    fake::SetActiveWindow(3);
    EXPECT_FALSE(desk().RaiseWindow(9)) << "not listed";
    EXPECT_EQ(desk().ActiveWindow(), 3u);
    EXPECT_TRUE(desk().RaiseWindow(7));
    EXPECT_EQ(desk().ActiveWindow(), 7u);
    // The refused window 9 is here too: the request is recorded, not its success.
    EXPECT_EQ(fake::Raised(), (std::vector<uint64_t>{9, 7}));
    fake::Reset();
    EXPECT_TRUE(fake::Raised().empty());
}

TEST_F(FakeSharing, InjectionsAreRecordedAndLocalInputReachesOnlyAWatcher)
{
    desk().InjectMouse(DesktopMouse::LeftDown, 12, 34);
    desk().InjectKey(65, true);
    const auto got = fake::Injections();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].mouse, DesktopMouse::LeftDown);
    EXPECT_EQ(got[0].x, 12);
    EXPECT_TRUE(got[1].isKey);
    EXPECT_EQ(got[1].virtualKey, 65);

    int seen = 0;
    // Nobody watches yet, so this one is lost rather than kept for the later watcher.
    fake::RaiseLocalInput(DesktopInput::KeyDown);
    ASSERT_TRUE(desk().WatchLocalInput([&](DesktopInput) { ++seen; }));
    EXPECT_TRUE(fake::WatchingLocalInput());
    fake::RaiseLocalInput(DesktopInput::ButtonUp);
    // A null callback ends the watch, so of the three inputs only ButtonUp is counted.
    desk().WatchLocalInput(nullptr);
    fake::RaiseLocalInput(DesktopInput::KeyUp);
    EXPECT_EQ(seen, 1);
}

} // namespace
