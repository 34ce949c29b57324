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

#include "SharingScene.h"
#include "platform/Desktop.h"
#include "platform/DesktopBackends.h"

using namespace benchscene;

namespace {

double ProcessCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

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
