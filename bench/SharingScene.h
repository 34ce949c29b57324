// The scene the window-sharing benchmarks capture on the real X11 backend:
// a 1280x720 override-redirect window of another client, drawn with blocky
// four-colour content like a page of text and widgets; Change() redraws a
// tenth of it (one 72-row band) with new content. The backend works on a
// connection of its own, as the program's does on the toolkit's.
#pragma once
#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/Desktop.h"
#include "platform/DesktopBackends.h"

namespace benchscene {

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr int kBand = kHeight / 10;

// The window and its drawing, on a connection of its own; the backend
// works on another, as the program's does on the toolkit's.
struct Scene {
    xcb_connection_t* draw = nullptr;
    xcb_connection_t* share = nullptr;
    xcb_screen_t* screen = nullptr;
    xcb_window_t window = 0;
    xcb_gcontext_t gc = 0;
    vplat::DesktopRect rect{0, 0, kWidth, kHeight};
    unsigned frame = 0;
    bool ok = false;

    Scene()
    {
        draw = xcb_connect(nullptr, nullptr);
        share = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(draw) || xcb_connection_has_error(share))
            return;
        screen = xcb_setup_roots_iterator(xcb_get_setup(draw)).data;
        if (screen->width_in_pixels < kWidth || screen->height_in_pixels < kHeight
            || screen->root_depth != 24)
            return;
        window = xcb_generate_id(draw);
        const uint32_t values[] = {1};
        xcb_create_window(draw, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, kWidth, kHeight, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_OVERRIDE_REDIRECT,
                          values);
        xcb_map_window(draw, window);
        gc = xcb_generate_id(draw);
        xcb_create_gc(draw, gc, window, 0, nullptr);
        Sync();
        for (int top = 0; top < kHeight; top += kBand)
            Paint(top);
        Sync();
        vplat::UseX11Connection(share);
        vplat::ForgetDesktopChoice();
        ok = vplat::SelectDesktopBackend("x11");
    }
    ~Scene()
    {
        vplat::ForgetDesktopChoice();
        vplat::UseX11Connection(nullptr);
        xcb_disconnect(share);
        xcb_disconnect(draw);
    }
    void Sync() { std::free(xcb_get_input_focus_reply(draw, xcb_get_input_focus(draw), nullptr)); }
    // A band of 72 rows in blocks of 3x3 pixels from four colours.
    void Paint(int top)
    {
        static const uint32_t palette[] = {0xFFFFFF, 0x202020, 0x3366CC, 0xE0E0E0};
        std::vector<uint32_t> px(size_t(kWidth) * kBand);
        for (int y = 0; y < kBand; ++y)
            for (int x = 0; x < kWidth; ++x) {
                uint32_t h
                    = uint32_t(x / 3) * 73856093u ^ uint32_t((top + y) / 3) * 19349663u ^ frame * 83492791u;
                h ^= h >> 13;
                px[size_t(y) * kWidth + size_t(x)] = palette[(h * 0x5bd1e995u >> 28) & 3];
            }
        xcb_put_image(draw, XCB_IMAGE_FORMAT_Z_PIXMAP, window, gc, kWidth, kBand, 0, int16_t(top), 0, 24,
                      uint32_t(px.size() * 4), reinterpret_cast<const uint8_t*>(px.data()));
    }
    // A tenth of the window changes: the next band, new content.
    void Change()
    {
        ++frame;
        Paint(int(frame % 10) * kBand);
        Sync();
    }
};

} // namespace benchscene
