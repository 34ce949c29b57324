// Registry of capture backends, the shorthands on the current one, and the
// test pattern's picture.
#include "platform/VideoCapture.h"
#include "platform/BackendRegistry.h"
#include "platform/Trace.h"
#include "platform/VideoCaptureBackends.h"

#include <utility>

namespace vplat {
namespace {

BackendRegistry<VideoBackend>& Reg()
{
    // Built on the first call, so a backend can be registered from another file's static
    // initialiser without depending on initialisation order.
    static BackendRegistry<VideoBackend> r(
        {"video", "VOCANTRA_VIDEO", "pattern", "no camera found"},
        {{"v4l2", MakeV4l2VideoBackend}, {"pattern", MakePatternVideoBackend}}, MakeV4l2VideoBackend);
    return r;
}

} // namespace

const char* VideoCaptureErrorText(VideoCaptureError error)
{
    switch (error) {
    case VideoCaptureError::NoDevice:
        return "no video device";
    case VideoCaptureError::DeviceFailed:
        return "video device failed";
    case VideoCaptureError::None:
        break;
    }
    return "";
}

void RegisterVideoBackend(const std::string& name, VideoBackendFactory factory)
{
    Reg().Register(name, std::move(factory));
}

std::vector<std::string> VideoBackendNames()
{
    return Reg().Names();
}

bool SelectVideoBackend(const std::string& name)
{
    return Reg().Select(name);
}

VideoBackend& CurrentVideoBackend()
{
    return Reg().Current();
}

std::string CurrentVideoBackendName()
{
    // Asks the backend itself, so for a backend added under another name this can differ from the
    // name it was registered with.
    return CurrentVideoBackend().Name();
}

void ForgetVideoBackendChoice()
{
    Reg().Forget();
}

std::vector<VideoDeviceInfo> VideoDevices()
{
    return CurrentVideoBackend().Devices();
}

// Any negative index starts the search, not just kFirstVideoDevice. Both out parameters may be
// null; error is also written on success, as None.
std::unique_ptr<VideoCapture> OpenVideoCapture(int index, VideoCaptureError* error, std::string* detail)
{
    VideoBackend& backend = CurrentVideoBackend();
    VideoCaptureError err = VideoCaptureError::NoDevice;
    std::string why;
    std::unique_ptr<VideoCapture> cap;
    if (index >= 0) {
        cap = backend.Open(index, &err, &why);
    } else {
        // As a camera driver list is searched: the first index that
        // delivers wins; "failed" outranks "absent" in the answer.
        bool anyFailed = false;
        for (int i = 0; i < kMaxVideoDevices && !cap; ++i) {
            VideoCaptureError e = VideoCaptureError::NoDevice;
            std::string w;
            cap = backend.Open(i, &e, &w);
            // Only failed devices leave their reason. If device 0 fails and 1 to 9 are absent, the
            // caller gets DeviceFailed with device 0's detail; if several fail, the last one's
            // reason is kept.
            if (!cap && e == VideoCaptureError::DeviceFailed) {
                anyFailed = true;
                why = w;
            }
        }
        err = anyFailed ? VideoCaptureError::DeviceFailed : VideoCaptureError::NoDevice;
    }
    if (cap)
        err = VideoCaptureError::None;
    else
        Trace(std::string("video: ") + VideoCaptureErrorText(err) + (why.empty() ? "" : ": " + why));
    if (error)
        *error = err;
    if (detail)
        *detail = why;
    return cap;
}

// ---- the test pattern ----

namespace {

// The number band: two rows of eleven 16 x 16 cells, one macroblock each,
// so a lossy coder codes every cell whole. Cell 0 is white and cell 21
// black (the band's marks), cells 1..20 the number's bits, most
// significant first.
constexpr int kCellSize = 16;
// 176 / 16 gives 11 cells a row, so 22 cells in a band 32 rows high, of which 20 carry bits.
constexpr int kCellsPerRow = kQcifWidth / kCellSize;
constexpr int kCells = 2 * kCellsPerRow;
constexpr int kBandHeight = 2 * kCellSize;
constexpr int kNumberBits = kCells - 2;
constexpr uint8_t kWhite = 235, kBlack = 16;

struct Yuv {
    uint8_t y, u, v;
};
// 75 % colour bars in limited-range BT.601.
constexpr Yuv kBars[8] = {{180, 128, 128}, {162, 44, 142}, {131, 156, 44}, {112, 72, 58},
                          {84, 184, 198},  {65, 100, 212}, {35, 212, 114}, {16, 128, 128}};

uint8_t CellLuma(int cell, uint64_t number)
{
    if (cell == 0)
        return kWhite;
    if (cell == kCells - 1)
        return kBlack;
    // Cell 1 holds bit 19 and cell 20 holds bit 0. ReadTestPatternNumber depends on this order.
    const int bit = kNumberBits - cell; // most significant first
    return ((number >> bit) & 1) ? kWhite : kBlack;
}

} // namespace

void DrawTestPattern(uint64_t frameNumber, uint8_t* i420)
{
    constexpr int w = kQcifWidth, h = kQcifHeight, cw = w / 2;
    uint8_t* yPlane = i420;
    uint8_t* uPlane = i420 + w * h;
    uint8_t* vPlane = uPlane + (w / 2) * (h / 2);
    // Twenty bits hold 0 to 1048575, so frame 1048576 shows number 0 again.
    const uint64_t number = frameNumber % (uint64_t(1) << kNumberBits);
    // The bars move two pixels a frame, so the chroma moves whole samples.
    const int shift = int((frameNumber * 2) % w);
    for (int y = 0; y < h; ++y) {
        uint8_t* row = yPlane + y * w;
        // Pixel (40, 20) lies in cell 1 * 11 + 2 = 13. Below the band, eight bars of 22 pixels
        // fill the 176 exactly, so the index stays within 0 to 7; at frame 5 the shift is 10 and
        // pixel 12 is the first of bar 1.
        for (int x = 0; x < w; ++x)
            row[x] = y < kBandHeight ? CellLuma((y / kCellSize) * kCellsPerRow + x / kCellSize, number)
                                     : kBars[((x + shift) % w) / 22].y;
    }
    for (int y = 0; y < h / 2; ++y) {
        for (int x = 0; x < cw; ++x) {
            const bool band = y * 2 < kBandHeight;
            const Yuv& bar = kBars[((x * 2 + shift) % w) / 22];
            // Neutral chroma keeps the cells grey, so after conversion to RGB any one channel
            // shows a cell's brightness.
            uPlane[y * cw + x] = band ? 128 : bar.u;
            vPlane[y * cw + x] = band ? 128 : bar.v;
        }
    }
}

// The picture must be at least 176 x 32 at its original scale, as neither size nor stride is
// checked. With RGB24 only the first byte of each pixel is read.
int ReadTestPatternNumber(const uint8_t* plane, int pixelStep, int rowStride)
{
    if (!plane || pixelStep < 1)
        return -1;
    // The middle of each cell: a lossy coder blurs its edges, never its
    // inside.
    auto bright = [&](int cell) {
        const int top = (cell / kCellsPerRow) * kCellSize, left = (cell % kCellsPerRow) * kCellSize;
        int sum = 0;
        // Skipping 4 pixels on each side leaves 8 x 8 = 64 samples, the divisor below. The
        // threshold lies near the middle between black and white, in limited-range luma (16 and
        // 235) and in full-range RGB alike.
        for (int y = top + 4; y < top + kCellSize - 4; ++y) {
            for (int x = left + 4; x < left + kCellSize - 4; ++x)
                sum += plane[y * rowStride + x * pixelStep];
        }
        return sum / 64 > 128;
    };
    // The two marks reject evenly lit pictures: an all-black one fails the first test and an
    // all-white one the second.
    if (!bright(0) || bright(kCells - 1))
        return -1;
    int number = 0;
    // Frame 5 has only cells 18 and 20 white, which shift in as binary 101.
    for (int cell = 1; cell <= kNumberBits; ++cell)
        number = (number << 1) | (bright(cell) ? 1 : 0);
    return number;
}

void ScaleI420ToQcif(const uint8_t* src, int width, int height, uint8_t* qcif)
{
    // The source planes must follow one another without row padding, each chroma plane being width
    // / 2 by height / 2.
    const uint8_t* planes[3] = {src, src + width * height, src + width * height + (width / 2) * (height / 2)};
    uint8_t* out[3] = {qcif, qcif + kQcifWidth * kQcifHeight,
                       qcif + kQcifWidth * kQcifHeight + (kQcifWidth / 2) * (kQcifHeight / 2)};
    for (int p = 0; p < 3; ++p) {
        const int sw = p ? width / 2 : width, sh = p ? height / 2 : height;
        const int dw = p ? kQcifWidth / 2 : kQcifWidth, dh = p ? kQcifHeight / 2 : kQcifHeight;
        for (int y = 0; y < dh; ++y) {
            // The division rounds down, so the last row and column stay inside the source: from
            // 640 pixels wide, x = 100 reads column 363 and x = 175 reads 636. Width and height
            // are scaled separately, so a picture of another shape is stretched, not cropped.
            const uint8_t* srow = planes[p] + (y * sh / dh) * sw;
            uint8_t* drow = out[p] + y * dw;
            for (int x = 0; x < dw; ++x)
                drow[x] = srow[x * sw / dw];
        }
    }
}

} // namespace vplat
