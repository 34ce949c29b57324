// The X11 backend's pure parts: reading an X image's pixels in the layouts
// a screen may have, the keysyms replayed keys are sent as, and what it
// answers without an X connection.
#include "platform/DesktopBackends.h"
#include "platform/Trace.h"

#include <gtest/gtest.h>

#include <Qt>

namespace {

using vplat::X11PixelFormat;

constexpr X11PixelFormat kDepth24{24, 32, false, 0xFF0000, 0xFF00, 0xFF};

TEST(X11Pixels, LayoutsReadAndNot)
{
    // One pixel 0x00123456 in the bytes of each layout.
    struct Case {
        const char* name;
        X11PixelFormat format;
        std::vector<uint8_t> bytes;
        bool readable;
        uint32_t expected;
    } const cases[] = {
        {"depth 24, LSB first", kDepth24, {0x56, 0x34, 0x12, 0x00}, true, 0x123456},
        {"depth 24, padding byte set", kDepth24, {0x56, 0x34, 0x12, 0xFF}, true, 0x123456},
        {"depth 32 (alpha)",
         {32, 32, false, 0xFF0000, 0xFF00, 0xFF},
         {0x56, 0x34, 0x12, 0x80},
         true,
         0x123456},
        {"MSB first", {24, 32, true, 0xFF0000, 0xFF00, 0xFF}, {0x00, 0x12, 0x34, 0x56}, true, 0x123456},
        {"blue and red swapped",
         {24, 32, false, 0xFF, 0xFF00, 0xFF0000},
         {0x12, 0x34, 0x56, 0},
         true,
         0x123456},
        {"10 bits a channel",
         {32, 32, false, 0x3FF00000, 0xFFC00, 0x3FF},
         {0x58, 0x41, 0x83, 0x04},
         true,
         0x123456},
        {"depth 16", {16, 16, false, 0xF800, 0x7E0, 0x1F}, {0, 0, 0, 0}, false, 0},
        {"depth 8", {8, 8, false, 0, 0, 0}, {0, 0, 0, 0}, false, 0},
        {"depth 24 packed in 24 bits", {24, 24, false, 0xFF0000, 0xFF00, 0xFF}, {0, 0, 0, 0}, false, 0},
        {"no colour masks", {24, 32, false, 0, 0, 0}, {0, 0, 0, 0}, false, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(vplat::X11PixelFormatReadable(c.format), c.readable) << c.name;
        uint32_t out = 0xDEADBEEF;
        EXPECT_EQ(vplat::X11PixelsToRgb(c.format, c.bytes.data(), c.bytes.size(), 1, 1, 4, &out, 1),
                  c.readable)
            << c.name;
        if (c.readable) {
            EXPECT_EQ(out, c.expected) << c.name;
        }
    }
}

TEST(X11Pixels, RowsWithPaddingLandAtTheirStride)
{
    // 2x2 pixels, rows 12 bytes apart, written into rows 3 pixels apart.
    const std::vector<uint8_t> data = {1, 0, 0, 0, 2, 0, 0, 0, 9, 9, 9, 9, //
                                       3, 0, 0, 0, 4, 0, 0, 0};
    std::vector<uint32_t> out(6, 7);
    ASSERT_TRUE(vplat::X11PixelsToRgb(kDepth24, data.data(), data.size(), 2, 2, 12, out.data(), 3));
    EXPECT_EQ(out, (std::vector<uint32_t>{1, 2, 7, 3, 4, 7}));
    // One byte short, a stride below a row, no rows: refused.
    EXPECT_FALSE(vplat::X11PixelsToRgb(kDepth24, data.data(), data.size() - 1, 2, 2, 12, out.data(), 3));
    EXPECT_FALSE(vplat::X11PixelsToRgb(kDepth24, data.data(), data.size(), 2, 2, 4, out.data(), 3));
    EXPECT_FALSE(vplat::X11PixelsToRgb(kDepth24, data.data(), data.size(), 2, 0, 12, out.data(), 3));
}

TEST(X11Keys, VirtualKeysToKeysyms)
{
    const struct {
        int vk;
        uint32_t keysym;
    } cases[] = {
        {0x41, 0x61},   // A: the lower-case letter
        {0x5A, 0x7A},   // Z
        {0x30, 0x30},   // 0
        {0x20, 0x20},   // space
        {0x0D, 0xFF0D}, // Return
        {0x08, 0xFF08}, // Backspace
        {0x1B, 0xFF1B}, // Escape
        {0x25, 0xFF51}, // Left
        {0x2E, 0xFFFF}, // Delete
        {0x10, 0xFFE1}, // Shift
        {0x11, 0xFFE3}, // Control
        {0x12, 0xFFE9}, // Alt (menu)
        {0x70, 0xFFBE}, // F1
        {0x7B, 0xFFC9}, // F12
        {0x60, 0xFFB0}, // keypad 0
        {0x6B, 0xFFAB}, // keypad +
        {0xBA, 0x3B},   // ;
        {0x07, 0},      // no key
        {0, 0},         {300, 0}, {-5, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(vplat::X11KeysymOfVirtualKey(c.vk), c.keysym) << c.vk;
}

} // namespace

namespace {

// Outside X (no connection handed over) every sharing call says no.
TEST(X11Sharing, WithoutAConnectionNothingIsAvailable)
{
    vplat::UseX11Connection(nullptr);
    std::vector<std::string> traces;
    vplat::SetTraceSink([&](const std::string& line) { traces.push_back(line); });
    std::unique_ptr<vplat::DesktopBackend> x11 = vplat::MakeX11DesktopBackend();
    EXPECT_FALSE(x11->Works());
    EXPECT_TRUE(x11->ListTopWindows().empty());
    vplat::DesktopRect frame, client;
    EXPECT_FALSE(x11->WindowRects(1, &frame, &client));
    EXPECT_EQ(x11->ActiveWindow(), 0u);
    EXPECT_EQ(x11->ScreenRect(), vplat::DesktopRect{});
    std::vector<uint32_t> px = {1};
    EXPECT_FALSE(x11->CaptureArea({0, 0, 10, 10}, &px));
    EXPECT_TRUE(px.empty());
    EXPECT_FALSE(x11->InjectMouse(vplat::DesktopMouse::LeftDown, 1, 1));
    EXPECT_FALSE(x11->InjectKey(0x41, true));
    EXPECT_FALSE(x11->WatchLocalInput([](vplat::DesktopInput) {}));
    EXPECT_TRUE(x11->WatchLocalInput(nullptr));
    vplat::SetTraceSink(nullptr);
    ASSERT_FALSE(traces.empty());
    EXPECT_EQ(traces[0], "desktop: window list not available (no X connection)") << "once, then quiet";
}

} // namespace
