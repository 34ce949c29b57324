// Window sharing's capture side on the real X11 backend (run it on an X
// display, e.g. under xvfb-run -s "-screen 0 1920x1080x24"): a 1280x720
// window of another client, drawn with blocky four-colour content like a
// page of text and widgets.
//   - Capture/Shm and Capture/GetImage: one picture of the window, through
//     the backend (MIT-SHM) and through plain GetImage, side by side.
//   - DifferenceTick: a tenth of the window (a 72-row band) changes, the
//     window is captured, XORed with the previous picture and the
//     difference deflated at level 9: one tick of the sharer.
//   - FullPicture/<level>: capture and deflate a whole picture at zlib
//     level 9 (the frames' level), and at 6 and 1 for comparison.
// Each reports the bytes deflated and "cpu_at_1Hz", the share of a core
// this process spends at one tick a second (the X server's copy is not in
// it). Benchmarks are interleaved by --benchmark_repetitions; take the
// medians.
#include <benchmark/benchmark.h>

#include <xcb/xcb.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "platform/Desktop.h"
#include "platform/DesktopBackends.h"

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr int kBand = kHeight / 10;

double ProcessCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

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

Scene& TheScene()
{
    static Scene s;
    return s;
}

// The scene, or nullptr with the benchmark skipped.
Scene* Ready(benchmark::State& state)
{
    Scene& s = TheScene();
    if (!s.ok)
        state.SkipWithError("no X display with a 24-bit screen of 1280x720");
    return s.ok ? &s : nullptr;
}

size_t Deflate(const std::vector<uint32_t>& px, std::vector<uint8_t>* out, int level = 9)
{
    const uLong in = uLong(px.size() * 4);
    uLongf size = compressBound(in);
    out->resize(size);
    if (compress2(out->data(), &size, reinterpret_cast<const Bytef*>(px.data()), in, level) != Z_OK)
        return 0;
    return size;
}

void Finish(benchmark::State& state, double cpu, size_t bytes)
{
    const double perTick = cpu / double(state.iterations());
    state.counters["cpu_at_1Hz_pct"] = perTick * 100.0;
    state.counters["deflated_bytes"] = double(bytes);
}

void BM_Capture_Shm(benchmark::State& state)
{
    Scene* scene = Ready(state);
    if (!scene)
        return;
    Scene& s = *scene;
    std::vector<uint32_t> px;
    const double cpu0 = ProcessCpuSeconds();
    for (auto _ : state) {
        if (!vplat::CurrentDesktop().CaptureArea(s.rect, &px))
            state.SkipWithError("capture failed");
        benchmark::DoNotOptimize(px.data());
    }
    Finish(state, ProcessCpuSeconds() - cpu0, 0);
}

void BM_Capture_GetImage(benchmark::State& state)
{
    Scene* scene = Ready(state);
    if (!scene)
        return;
    Scene& s = *scene;
    std::vector<uint32_t> px(size_t(kWidth) * kHeight);
    const vplat::X11PixelFormat f{24, 32, false, 0xFF0000, 0xFF00, 0xFF};
    const double cpu0 = ProcessCpuSeconds();
    for (auto _ : state) {
        // In strips, as the backend's own GetImage path does.
        for (int top = 0; top < kHeight; top += 360) {
            xcb_get_image_reply_t* r
                = xcb_get_image_reply(s.share,
                                      xcb_get_image(s.share, XCB_IMAGE_FORMAT_Z_PIXMAP, s.screen->root, 0,
                                                    int16_t(top), kWidth, 360, ~0u),
                                      nullptr);
            if (!r) {
                state.SkipWithError("GetImage failed");
                return;
            }
            vplat::X11PixelsToRgb(f, xcb_get_image_data(r), size_t(xcb_get_image_data_length(r)), kWidth, 360,
                                  kWidth * 4, px.data() + size_t(top) * kWidth, kWidth);
            std::free(r);
        }
        benchmark::DoNotOptimize(px.data());
    }
    Finish(state, ProcessCpuSeconds() - cpu0, 0);
}

void BM_DifferenceTick(benchmark::State& state)
{
    Scene* scene = Ready(state);
    if (!scene)
        return;
    Scene& s = *scene;
    std::vector<uint32_t> previous, now, diff(size_t(kWidth) * kHeight);
    std::vector<uint8_t> packed;
    vplat::CurrentDesktop().CaptureArea(s.rect, &previous);
    size_t bytes = 0;
    double cpu = 0;
    for (auto _ : state) {
        state.PauseTiming();
        s.Change();
        state.ResumeTiming();
        const double cpu0 = ProcessCpuSeconds();
        vplat::CurrentDesktop().CaptureArea(s.rect, &now);
        for (size_t i = 0; i < now.size(); ++i)
            diff[i] = now[i] ^ previous[i];
        bytes = Deflate(diff, &packed);
        previous.swap(now);
        cpu += ProcessCpuSeconds() - cpu0;
    }
    Finish(state, cpu, bytes);
}

void BM_FullPicture(benchmark::State& state)
{
    Scene* scene = Ready(state);
    if (!scene)
        return;
    Scene& s = *scene;
    std::vector<uint32_t> px;
    std::vector<uint8_t> packed;
    size_t bytes = 0;
    const double cpu0 = ProcessCpuSeconds();
    for (auto _ : state) {
        vplat::CurrentDesktop().CaptureArea(s.rect, &px);
        bytes = Deflate(px, &packed, int(state.range(0)));
    }
    Finish(state, ProcessCpuSeconds() - cpu0, bytes);
}

BENCHMARK(BM_Capture_Shm)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Capture_GetImage)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DifferenceTick)->Unit(benchmark::kMillisecond)->UseRealTime();
// Level 9 is the frames' level; 6 and 1 beside it for the comparison.
BENCHMARK(BM_FullPicture)->Arg(9)->Arg(6)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
