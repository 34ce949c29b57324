// The video capture layer: camera frames for the video window's own picture
// and its send path, from a registry of backends ("v4l2" and "pattern").
//
// How to use it
//   - auto cap = OpenVideoCapture(kFirstVideoDevice, &err, &detail);
//     tries devices 0..9 in turn and takes the first that works; nullptr
//     with err == VideoCaptureError::NoDevice means there is no camera (the
//     caller shows its "no video device" message), DeviceFailed that
//     devices exist but none would deliver (detail says why).
//   - cap->Start([](const VideoFrame& f) {...}); frames arrive on the
//     layer's own thread, at most kCaptureFramesPerSecond a second, each a
//     whole QCIF picture in I420 (planar Y, then U, then V; rows top-down,
//     no padding: kQcifI420Size bytes) and marked as a key frame, since
//     nothing here compresses. The frame's bytes are valid only during the
//     call; copy what must outlive it.
//   - Stop() (or the destructor) joins the thread; not from the callback.
//     After Stop() returns no callback runs. A device that fails or vanishes
//     ends its stream: Failed() turns true and the callbacks stop.
//   - Backend choice: VOCANTRA_VIDEO=<name> picks one ("v4l2", "pattern");
//     otherwise the first registered backend that works is used; the test
//     pattern is never chosen on its own. SelectVideoBackend() sets it
//     explicitly (tests).
//   - "v4l2": /dev/video0 .. /dev/video9 through libv4l2, which converts
//     the camera's own format to I420; a camera that will not give 176 x 144
//     is scaled to it here. Device index n is /dev/video<n>.
//   - "pattern": one virtual device whose frames are moving colour bars
//     under a band that carries the frame number in 20 black and white
//     cells (ReadTestPatternNumber reads it back, also from a decoded
//     picture). Its streams run on the one clock (platform/Clock.h): on a
//     real clock a thread per stream delivers each frame as it falls due;
//     on a manual clock the test moves the clock and runs the due frames
//     (PatternVideo::RunDue() or Advance(ms)), delivered in the calling
//     thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vplat {

class Clock;

constexpr int kQcifWidth = 176;
constexpr int kQcifHeight = 144;
constexpr size_t kQcifI420Size = size_t(kQcifWidth) * kQcifHeight * 3 / 2; // 38016

constexpr uint32_t FourCc(char a, char b, char c, char d)
{
    return uint32_t(uint8_t(a)) | (uint32_t(uint8_t(b)) << 8) | (uint32_t(uint8_t(c)) << 16)
        | (uint32_t(uint8_t(d)) << 24);
}
// The format code every frame of this layer carries (V4L2's code for I420).
constexpr uint32_t kVideoFormatI420 = FourCc('Y', 'U', '1', '2');

constexpr int kCaptureFramesPerSecond = 15;
constexpr int kMaxVideoDevices = 10;  // device indexes 0..9
constexpr int kFirstVideoDevice = -1; // "the first of 0..9 that works"

struct VideoFrame {
    const uint8_t* data = nullptr;
    size_t length = 0;
    int width = kQcifWidth;
    int height = kQcifHeight;
    uint32_t format = kVideoFormatI420;
    uint64_t sequence = 0; // frames delivered by this stream before this one
    int64_t timeUs = 0;    // capture time on the backend's clock
    bool keyFrame = true;
};

struct VideoDeviceInfo {
    int index = 0;    // 0..9
    std::string name; // shown to the user
    std::string id;   // backend's own name ("/dev/video0")
};

enum class VideoCaptureError { None, NoDevice, DeviceFailed };
// "no video device", "video device failed" or "".
const char* VideoCaptureErrorText(VideoCaptureError error);

class VideoCapture {
public:
    using FrameCallback = std::function<void(const VideoFrame& frame)>;

    virtual ~VideoCapture() = default;
    virtual const VideoDeviceInfo& Device() const = 0;
    // Starts streaming to the callback; false when the stream cannot start.
    virtual bool Start(FrameCallback callback) = 0;
    // Stops streaming and joins the thread (not from the callback).
    virtual void Stop() = 0;
    virtual bool Failed() const = 0;
    virtual uint64_t FramesDelivered() const = 0;
};

class VideoBackend {
public:
    virtual ~VideoBackend() = default;
    virtual std::string Name() const = 0;
    // True when the backend has a device on this machine.
    virtual bool Works() = 0;
    virtual std::vector<VideoDeviceInfo> Devices() = 0;
    // Opens device index (0..9) and agrees its format; nullptr with the
    // reason in error when it does not exist or will not deliver frames.
    virtual std::unique_ptr<VideoCapture> Open(int index, VideoCaptureError* error, std::string* detail) = 0;
};

using VideoBackendFactory = std::function<std::unique_ptr<VideoBackend>()>;

// Adds a backend (the built-in "v4l2" and "pattern" are always there).
void RegisterVideoBackend(const std::string& name, VideoBackendFactory factory);
std::vector<std::string> VideoBackendNames();
// Makes `name` the current backend; false (and no change) when unknown.
bool SelectVideoBackend(const std::string& name);
// The current backend: chosen on first use as described above.
VideoBackend& CurrentVideoBackend();
std::string CurrentVideoBackendName();
// Tests: the next use chooses the backend again (from the environment).
void ForgetVideoBackendChoice();

// Shorthands on the current backend.
std::vector<VideoDeviceInfo> VideoDevices();
// index 0..9, or kFirstVideoDevice to try 0..9 in turn.
std::unique_ptr<VideoCapture> OpenVideoCapture(int index, VideoCaptureError* error = nullptr,
                                               std::string* detail = nullptr);

// Where the V4L2 backend looks for devices: a printf pattern with one %d
// for the index ("/dev/video%d" by default; tests point it elsewhere).
namespace V4l2Video {
void SetDevicePattern(const std::string& pattern);
std::string DevicePattern();
} // namespace V4l2Video

// Control of the test-pattern backend (tests and VOCANTRA_VIDEO=pattern).
namespace PatternVideo {
// Number of virtual devices (default 1; 0 means no video device).
void SetDeviceCount(int count);
// The clock the streams run on; nullptr (the default) is DefaultClock().
// Read when a stream starts; the clock must outlive the streams on it.
void SetClock(Clock* clock);
// Delivers, in the calling thread, every frame that has fallen due by its
// clock's now to the streams started on a manual clock.
void RunDue();
// When the streams' clock is a ManualClock: moves it by ms, then RunDue().
void Advance(int ms);
// Back to the defaults (one device, the default clock).
void Reset();
} // namespace PatternVideo

// Draws frame `frameNumber` of the test pattern as QCIF I420 into `i420`
// (kQcifI420Size bytes).
void DrawTestPattern(uint64_t frameNumber, uint8_t* i420);
// The frame number (0..1048575, the number modulo 2^20) that a picture of
// the test pattern carries, or -1 when the picture carries none. `plane` is
// the picture's top-left pixel: a luma plane (pixelStep 1) or RGB24
// (pixelStep 3); rowStride is bytes from one row to the next.
int ReadTestPatternNumber(const uint8_t* plane, int pixelStep, int rowStride);

} // namespace vplat
