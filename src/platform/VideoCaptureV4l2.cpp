// The V4L2 capture backend: a camera through libv4l2, which converts the
// camera's own format (YUYV, MJPEG, ...) to I420 for us. Frames are read
// on a thread of the stream and handed out at most at the capture rate.
#include "platform/Clock.h"
#include "platform/SharedLibrary.h"
#include "platform/Trace.h"
#include "platform/VideoCaptureBackends.h"

#include <libv4l2.h>
#include <linux/videodev2.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace vplat {
namespace {

// Guards gDevicePattern, which SetDevicePattern can replace while another thread is building a
// path from it.
std::mutex gPatternMutex;
std::string gDevicePattern = "/dev/video%d";

// Copies the pattern under the lock and does the string work on the copy, so the lock is held just
// for that copy.
std::string DevicePath(int index)
{
    std::string pattern;
    {
        std::lock_guard<std::mutex> lock(gPatternMutex);
        pattern = gDevicePattern;
    }
    // Plain substitution, never a printf format: the pattern is text.
    const size_t at = pattern.find("%d");
    // A pattern without "%d" gets the number at its end, so each index still has a path of its
    // own: "/tmp/cam" and 2 give "/tmp/cam2".
    if (at == std::string::npos)
        return pattern + std::to_string(index);
    // Only the first "%d" is replaced. For "/dev/video%d" and 2, at is 10, and the two characters
    // from there give way to "2".
    return pattern.substr(0, at) + std::to_string(index) + pattern.substr(at + 2);
}

// libv4l2 is opened with the first camera: linked, it would load with the
// program for video calls that most runs never make. Its header gives the
// types; every call goes through this table.
struct V4l2Lib {
    decltype(&v4l2_fd_open) fdOpen;
    decltype(&v4l2_close) close;
    decltype(&v4l2_ioctl) ioctl;
    decltype(&v4l2_read) read;
};

// The chain stops at the first name that is not found and returns false, so true means that all
// four entries are filled.
bool FillV4l2(LibraryFile& f, V4l2Lib& t)
{
    return f.Take(t.fdOpen, "v4l2_fd_open") && f.Take(t.close, "v4l2_close") && f.Take(t.ioctl, "v4l2_ioctl")
        && f.Take(t.read, "v4l2_read");
}

SharedLibrary<V4l2Lib>& V4l2()
{
    // Never deleted: a DeviceFd keeps a bare pointer to the table, and no destructor at program
    // exit may take it away.
    static auto* lib = new SharedLibrary<V4l2Lib>("libv4l2.so.0", "video: libv4l2", FillV4l2);
    return *lib;
}

// An open device node (plain, or wrapped by libv4l2 once Wrap() succeeded);
// closes itself.
class DeviceFd {
public:
    DeviceFd() = default;
    explicit DeviceFd(int fd) : m_fd(fd) { }
    ~DeviceFd() { Close(); }
    // The source gives up its descriptor, so exactly one object closes it; m_lib goes along so
    // that the close takes the right route.
    DeviceFd(DeviceFd&& o) noexcept : m_fd(o.m_fd), m_lib(o.m_lib) { o.m_fd = -1; }
    DeviceFd& operator=(DeviceFd&&) = delete;
    DeviceFd(const DeviceFd&) = delete;
    int Get() const { return m_fd; }
    // Hands the open descriptor to libv4l2 under the same number. m_lib is set only on success;
    // after a failure Close() still uses the plain close.
    bool Wrap(const V4l2Lib* lib)
    {
        if (lib->fdOpen(m_fd, 0) < 0)
            return false;
        m_lib = lib;
        return true;
    }
    // A wrapped descriptor must be closed through the library, which keeps state for it. Setting
    // m_fd to -1 makes a second call do nothing.
    void Close()
    {
        if (m_fd >= 0) {
            if (m_lib)
                m_lib->close(m_fd);
            else
                ::close(m_fd);
        }
        m_fd = -1;
    }
    // Only on a wrapped node.
    int Ioctl(unsigned long request, void* arg) const
    {
        // Repeats a call that a signal cut short; any other failure goes to the caller, with errno
        // telling why.
        int rc;
        do {
            rc = m_lib->ioctl(m_fd, request, arg);
        } while (rc < 0 && errno == EINTR);
        return rc;
    }
    // Not repeated on EINTR or EAGAIN: Run() handles both by going back to its poll.
    ssize_t Read(void* buf, size_t size) const { return m_lib->read(m_fd, buf, size); }

private:
    int m_fd = -1;
    const V4l2Lib* m_lib = nullptr;
};

// What OpenCaptureNode tells besides the descriptor: error and detail when it fails, the camera's
// name in card when it succeeds.
struct Probe {
    VideoCaptureError error = VideoCaptureError::None;
    std::string detail;
    std::string card;
};

// Opens device `index` and checks that it captures video. On failure the
// descriptor is closed and probe tells why.
DeviceFd OpenCaptureNode(int index, Probe& probe)
{
    const std::string path = DevicePath(index);
    struct stat st { };
    if (stat(path.c_str(), &st) != 0) {
        probe.error = VideoCaptureError::NoDevice;
        probe.detail = path + " does not exist";
        // An empty DeviceFd holds -1; callers test Get() for that to notice a failure.
        return {};
    }
    // The node is checked with plain calls first: libv4l2 writes its own
    // complaints about nodes that are not cameras to stderr.
    DeviceFd fd(open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC));
    if (fd.Get() < 0) {
        // The node can vanish between stat and open, so ENOENT still means no device. Other
        // errors, such as missing permission, mean a node that is there but cannot be used.
        probe.error = errno == ENOENT ? VideoCaptureError::NoDevice : VideoCaptureError::DeviceFailed;
        probe.detail = path + ": " + std::strerror(errno);
        return {};
    }
    v4l2_capability cap{};
    int rc;
    // The descriptor is not wrapped yet, so DeviceFd::Ioctl, which needs m_lib, cannot be used
    // here.
    do {
        rc = ioctl(fd.Get(), VIDIOC_QUERYCAP, &cap);
    } while (rc < 0 && errno == EINTR);
    if (rc < 0) {
        probe.error = VideoCaptureError::NoDevice;
        probe.detail = path + " is not a video device";
        return {};
    }
    // capabilities covers the whole physical device, device_caps just this node. Without the
    // choice, a camera's metadata node would pass as a second camera.
    const uint32_t caps = (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
    // Either way of transfer will do, since libv4l2 emulates read() for drivers that only stream.
    if (!(caps & V4L2_CAP_VIDEO_CAPTURE) || !(caps & (V4L2_CAP_READWRITE | V4L2_CAP_STREAMING))) {
        // A camera's metadata or output node: not a camera of its own.
        probe.error = VideoCaptureError::NoDevice;
        probe.detail = path + " does not capture video";
        return {};
    }
    // Asked for only after the node has passed the checks, so a machine without a camera does not
    // load the library here.
    const V4l2Lib* lib = V4l2().Get();
    if (!lib) {
        probe.error = VideoCaptureError::DeviceFailed;
        probe.detail = path + ": " + V4l2().Reason();
        return {};
    }
    if (!fd.Wrap(lib)) {
        probe.error = VideoCaptureError::DeviceFailed;
        probe.detail = path + ": " + std::strerror(errno);
        return {};
    }
    probe.card = reinterpret_cast<const char*>(cap.card);
    return fd;
}

// One camera's stream. Start() launches a thread that runs Run(): it polls the device and an
// eventfd, reads frames into m_raw and passes them through Deliver() to the callback on that same
// thread. Stop() signals the eventfd and joins.
class V4l2Capture final : public VideoCapture {
public:
    // The buffer holds the larger of the driver's image size and a packed I420 picture: 640 x 480
    // needs 460800 bytes.
    V4l2Capture(VideoDeviceInfo info, DeviceFd fd, int width, int height, size_t imageSize)
        : m_info(std::move(info)),
          m_fd(std::move(fd)),
          m_width(width),
          m_height(height),
          m_frameSize(size_t(width) * height * 3 / 2),
          m_raw(std::max(imageSize, m_frameSize)),
          m_qcif(kQcifI420Size)
    { }
    // The thread uses the buffers and the descriptor, so it has to end before the members are
    // destroyed.
    ~V4l2Capture() override { Stop(); }

    const VideoDeviceInfo& Device() const override { return m_info; }
    bool Failed() const override { return m_failed.load(); }
    uint64_t FramesDelivered() const override { return m_delivered.load(); }

    bool Start(FrameCallback callback) override
    {
        // A thread that ended by itself stays joinable until Stop(), and m_failed is never
        // cleared, so a failed stream cannot be started again.
        if (m_thread.joinable() || !callback || m_failed.load())
            return false;
        // Nobody reads the eventfd, so once written it stays readable: a stop signalled before the
        // thread reaches its poll is not lost.
        m_stopFd = eventfd(0, EFD_CLOEXEC);
        if (m_stopFd < 0)
            return false;
        // Set before the thread exists, so the thread can use it without a lock.
        m_callback = std::move(callback);
        m_thread = std::thread([this] { Run(); });
        return true;
    }

    // Must not be called from the frame callback, which runs on the very thread being joined.
    // Repeated calls do nothing.
    void Stop() override
    {
        if (m_thread.joinable()) {
            const uint64_t one = 1;
            (void)!write(m_stopFd, &one, sizeof one);
            m_thread.join();
        }
        // Closed after the join, because Run() polls this descriptor until it returns.
        if (m_stopFd >= 0)
            close(m_stopFd);
        m_stopFd = -1;
    }

private:
    void Fail(const std::string& why)
    {
        m_failed.store(true);
        Trace("video: " + m_info.id + " stopped: " + why);
    }

    void Run()
    {
        constexpr int64_t kIntervalUs = 1000000 / kCaptureFramesPerSecond;
        constexpr int kSilentLimitMs = 5000; // a camera that stops sending has gone
        // One interval in the past, so the first frame passes the rate check even if the clock
        // starts at 0.
        int64_t lastUs = -kIntervalUs;
        int silentMs = 0;
        for (;;) {
            pollfd fds[2] = {{m_fd.Get(), POLLIN, 0}, {m_stopFd, POLLIN, 0}};
            // The timeout only serves to count silence; a stop wakes the poll at once through the
            // second descriptor.
            const int rc = poll(fds, 2, 500);
            if (rc < 0 && errno != EINTR)
                return Fail(std::strerror(errno));
            // Looked at before the device, so a stop wins when a frame is ready too.
            if (fds[1].revents)
                return;
            if (rc <= 0) {
                silentMs += 500;
                if (silentMs >= kSilentLimitMs)
                    return Fail("no frame for 5 s");
                continue;
            }
            if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL))
                return Fail("device gone");
            const ssize_t n = m_fd.Read(m_raw.data(), m_raw.size());
            if (n < 0) {
                // The node was opened with O_NONBLOCK, so a read without a complete frame returns
                // EAGAIN instead of blocking the thread out of reach of Stop().
                if (errno == EAGAIN || errno == EINTR)
                    continue;
                return Fail(std::strerror(errno));
            }
            // Any successful read shows that the camera is alive, even if its frame is dropped
            // below.
            silentMs = 0;
            const int64_t now = RealTime().NowUs();
            // A short read is a broken frame; a camera faster than the
            // capture rate has its extra frames dropped here (a little
            // slack, so 15 fps cameras with jitter lose none).
            if (size_t(n) < m_frameSize || now - lastUs < kIntervalUs - 8000)
                continue;
            // Moves on delivered frames only. At a capture rate of 15, the limit is 66666 - 8000 =
            // 58666 us: a 30 fps camera's frame after 33 ms is dropped, the next one at 66 ms is
            // delivered.
            lastUs = now;
            Deliver(now);
        }
    }

    // The frame points into m_raw or m_qcif, which later frames overwrite, so the callback has to
    // finish with the data or copy it before it returns.
    void Deliver(int64_t now)
    {
        const uint8_t* picture = m_raw.data();
        if (m_width != kQcifWidth || m_height != kQcifHeight) {
            ScaleI420ToQcif(m_raw.data(), m_width, m_height, m_qcif.data());
            picture = m_qcif.data();
        }
        VideoFrame f;
        f.data = picture;
        f.length = kQcifI420Size;
        // Numbers start at 0 and count delivered frames, so dropped ones leave no gap. The counter
        // rises after the callback has returned.
        f.sequence = m_delivered.load();
        f.timeUs = now;
        m_callback(f);
        m_delivered.fetch_add(1);
    }

    VideoDeviceInfo m_info;
    DeviceFd m_fd;
    int m_width, m_height;
    // Declared before m_raw, whose size is computed from it: members are initialized in the order
    // of declaration.
    size_t m_frameSize;
    std::vector<uint8_t> m_raw, m_qcif;
    FrameCallback m_callback;
    std::thread m_thread;
    int m_stopFd = -1;
    std::atomic<bool> m_failed{false};
    std::atomic<uint64_t> m_delivered{0};
};

class V4l2Backend final : public VideoBackend {
public:
    std::string Name() const override { return "v4l2"; }
    bool Works() override { return !Devices().empty(); }

    std::vector<VideoDeviceInfo> Devices() override
    {
        std::vector<VideoDeviceInfo> list;
        // Goes through every index instead of stopping at a gap, since nodes that are not cameras
        // can lie between cameras. The stored index is the node's number, which Open() takes, not
        // the position in the list.
        for (int i = 0; i < kMaxVideoDevices; ++i) {
            Probe probe;
            if (OpenCaptureNode(i, probe).Get() >= 0)
                list.push_back({i, probe.card, DevicePath(i)});
        }
        return list;
    }

    std::unique_ptr<VideoCapture> Open(int index, VideoCaptureError* error, std::string* detail) override
    {
        Probe probe;
        // Both out-parameters are optional; the null return lets each failing step end in a single
        // statement.
        auto fail = [&](VideoCaptureError e, const std::string& why) -> std::unique_ptr<VideoCapture> {
            if (error)
                *error = e;
            if (detail)
                *detail = why;
            return nullptr;
        };
        if (index < 0 || index >= kMaxVideoDevices)
            return fail(VideoCaptureError::NoDevice, "no video device " + std::to_string(index));
        DeviceFd fd = OpenCaptureNode(index, probe);
        if (fd.Get() < 0)
            return fail(probe.error, probe.detail);
        const std::string path = DevicePath(index);

        v4l2_format fmt{};
        fmt.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        fmt.fmt.pix.width = kQcifWidth;
        fmt.fmt.pix.height = kQcifHeight;
        fmt.fmt.pix.pixelformat = V4L2_PIX_FMT_YUV420;
        fmt.fmt.pix.field = V4L2_FIELD_ANY;
        // The driver may change the request to what it supports and writes the result into fmt, so
        // everything below reads fmt again instead of the wished values.
        if (fd.Ioctl(VIDIOC_S_FMT, &fmt) < 0)
            return fail(VideoCaptureError::DeviceFailed, path + ": format refused: " + std::strerror(errno));
        const v4l2_pix_format& pix = fmt.fmt.pix;
        // I420 halves the chroma in both directions, so both sides must be even: 175 | 144 is odd
        // and is refused. Padded rows are refused too, as the stream takes rows to be exactly
        // width bytes long.
        if (pix.pixelformat != V4L2_PIX_FMT_YUV420 || pix.width < 2 || pix.height < 2 || pix.width > 4096
            || pix.height > 4096 || (pix.width | pix.height) % 2 != 0
            || (pix.bytesperline != 0 && pix.bytesperline != pix.width))
            return fail(VideoCaptureError::DeviceFailed, path + ": cannot deliver packed I420");
        if (pix.width != kQcifWidth || pix.height != kQcifHeight)
            Trace("video: " + path + " gives " + std::to_string(pix.width) + " x "
                  + std::to_string(pix.height) + ", scaled to 176 x 144");

        // The capture rate; a driver that keeps its own still works (extra
        // frames are dropped by the stream).
        v4l2_streamparm parm{};
        parm.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        parm.parm.capture.timeperframe.numerator = 1;
        parm.parm.capture.timeperframe.denominator = kCaptureFramesPerSecond;
        (void)fd.Ioctl(VIDIOC_S_PARM, &parm);

        VideoDeviceInfo info{index, probe.card, path};
        // The descriptor moves into the capture here; until then, every early return closes it
        // through DeviceFd.
        return std::make_unique<V4l2Capture>(info, std::move(fd), int(pix.width), int(pix.height),
                                             pix.sizeimage);
    }
};

} // namespace

std::unique_ptr<VideoBackend> MakeV4l2VideoBackend()
{
    return std::make_unique<V4l2Backend>();
}

namespace V4l2Video {

// An empty pattern restores the default. Cameras already open keep their descriptors; the new
// pattern counts from the next probe.
void SetDevicePattern(const std::string& pattern)
{
    std::lock_guard<std::mutex> lock(gPatternMutex);
    gDevicePattern = pattern.empty() ? "/dev/video%d" : pattern;
}

std::string DevicePattern()
{
    std::lock_guard<std::mutex> lock(gPatternMutex);
    return gDevicePattern;
}

} // namespace V4l2Video
} // namespace vplat
