// Window sharing's whole path for one picture, on the real X11 backend (run
// it on an X display, e.g. under xvfb-run -s "-screen 0 1920x1080x24"):
// the sharer captures the 1280x720 window, XORs it with the last picture
// sent (a difference) or takes it whole (a full picture), writes the BMP,
// deflates it at level 9 and sends the frame over loopback TCP; the viewer
// cuts the frame from its receive buffer, inflates, reads the BMP and
// XORs it into the picture it shows. Timed from the start of the capture
// to the viewer's picture being whole again, one picture at a time.
//
// Each round, so the machine's load falls on all alike: one difference
// tick (a tenth of the window changed), one full picture, and the full
// picture's BMP deflated at level 1 beside it (what the level costs).
// The sharer's stages are timed on their own to say what dominates. CPU
// per side is each thread's own CPU time per picture, so at one tick a
// second the share of a core is that time over one second (the X server's
// copy is in neither side).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "BenchMedian.h"
#include "SharingScene.h"
#include "messaging/UnitSharingFrames.h"

using namespace benchscene;

namespace {

using SteadyClock = std::chrono::steady_clock;
constexpr int kRounds = 15;

double ThreadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) * 1e-6;
}

double MsSince(SteadyClock::time_point from)
{
    return std::chrono::duration<double, std::milli>(SteadyClock::now() - from).count();
}

using bench::Median;

bool SendAll(int fd, const std::string& bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    return true;
}

// A connected pair of TCP sockets on loopback.
struct Link {
    int sharer = -1;
    int viewer = -1;
    Link()
    {
        const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0
            || ::listen(listener, 1) != 0
            || ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
            if (listener >= 0)
                ::close(listener);
            return;
        }
        sharer = ::socket(AF_INET, SOCK_STREAM, 0);
        if (::connect(sharer, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0)
            viewer = ::accept(listener, nullptr, nullptr);
        ::close(listener);
        const int one = 1;
        ::setsockopt(sharer, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    ~Link()
    {
        if (sharer >= 0)
            ::close(sharer);
        if (viewer >= 0)
            ::close(viewer);
    }
    bool Ok() const { return sharer >= 0 && viewer >= 0; }
};

// The viewer: its receive buffer and shown picture, on a thread of its own.
class Viewer {
public:
    explicit Viewer(int fd) : m_fd(fd), m_thread([this] { Run(); }) { }
    ~Viewer()
    {
        ::shutdown(m_fd, SHUT_RDWR);
        m_thread.join();
    }
    // Waits for the n-th picture in all; false on a broken stream.
    bool WaitFor(int n, double* cpuMs, SteadyClock::time_point* at)
    {
        std::unique_lock<std::mutex> lk(m_lock);
        m_cv.wait_for(lk, std::chrono::seconds(10), [&] { return m_pictures >= n || m_broken; });
        *cpuMs = m_lastCpuMs;
        *at = m_lastAt;
        return m_pictures >= n && !m_broken;
    }
    sharing::Bitmap Shown()
    {
        std::lock_guard<std::mutex> lk(m_lock);
        return m_shown;
    }

private:
    void Run()
    {
        sharing::FrameReceiver receiver(true);
        std::string chunk(1 << 16, '\0');
        double cpuStart = ThreadCpuMs();
        for (;;) {
            const ssize_t n = ::recv(m_fd, chunk.data(), chunk.size(), 0);
            if (n <= 0)
                break;
            const sharing::FrameReceiver::Result r = receiver.Feed(chunk.substr(0, size_t(n)));
            for (const sharing::Message& m : r.messages) {
                sharing::Bitmap picture;
                bool ok = sharing::DecompressBitmap(m.payload, &picture);
                std::lock_guard<std::mutex> lk(m_lock);
                if (ok && m.type == sharing::kMsgFullPicture)
                    m_shown = std::move(picture);
                else if (ok && m.type == sharing::kMsgDifference)
                    sharing::XorInto(&m_shown, picture);
                m_broken = m_broken || !ok || r.fatal;
                const double cpuNow = ThreadCpuMs();
                m_lastCpuMs = cpuNow - cpuStart;
                m_lastAt = SteadyClock::now();
                ++m_pictures;
                m_cv.notify_all();
                // The thread sleeps in recv between pictures: what it spends
                // from here to the next picture is that picture's.
                cpuStart = cpuNow;
            }
        }
        std::lock_guard<std::mutex> lk(m_lock);
        m_broken = true;
        m_cv.notify_all();
    }

    int m_fd;
    std::mutex m_lock;
    std::condition_variable m_cv;
    sharing::Bitmap m_shown;
    int m_pictures = 0;
    bool m_broken = false;
    double m_lastCpuMs = 0;
    SteadyClock::time_point m_lastAt;
    std::thread m_thread;
};

struct Stages {
    std::vector<double> capture, xorMs, bmp, deflate9, deflate1, send;
};

struct PathFigures {
    std::vector<double> totalMs, sharerCpuMs, viewerCpuMs, bytes;
};

struct Sharer {
    Scene& scene;
    int fd;
    Viewer& viewer;
    sharing::Bitmap sent;
    int pictures = 0;
    Stages stages;

    bool Capture(sharing::Bitmap* out)
    {
        out->width = kWidth;
        out->height = kHeight;
        return vplat::CurrentDesktop().CaptureArea(scene.rect, &out->pixels);
    }

    // One picture down the whole path; whole = a full picture.
    bool Send(bool whole, PathFigures* f)
    {
        const SteadyClock::time_point start = SteadyClock::now();
        const double cpu0 = ThreadCpuMs();
        sharing::Bitmap now;
        if (!Capture(&now))
            return false;
        const double t1 = MsSince(start);
        const sharing::Bitmap picture = whole ? now : sharing::XorBitmaps(now, sent);
        const double t2 = MsSince(start);
        const std::string payload = sharing::CompressBitmap(picture);
        const double t3 = MsSince(start);
        const std::string frame
            = sharing::BuildFrame(whole ? sharing::kMsgFullPicture : sharing::kMsgDifference, payload);
        if (!SendAll(fd, frame))
            return false;
        const double t4 = MsSince(start);
        const double sharerCpu = ThreadCpuMs() - cpu0;
        sent = std::move(now);
        double viewerCpu = 0;
        SteadyClock::time_point shownAt;
        if (!viewer.WaitFor(++pictures, &viewerCpu, &shownAt))
            return false;
        f->totalMs.push_back(std::chrono::duration<double, std::milli>(shownAt - start).count());
        f->sharerCpuMs.push_back(sharerCpu);
        f->viewerCpuMs.push_back(viewerCpu);
        f->bytes.push_back(double(frame.size()));
        if (whole) {
            stages.capture.push_back(t1);
            stages.deflate9.push_back(t3 - t2);
            stages.send.push_back(t4 - t3);
            // The BMP alone and level 1, off the timed path.
            const SteadyClock::time_point b = SteadyClock::now();
            const std::string bmp = sharing::WriteBmp(picture);
            stages.bmp.push_back(MsSince(b));
            uLongf size = compressBound(uLong(bmp.size()));
            std::string packed(size, '\0');
            const SteadyClock::time_point d = SteadyClock::now();
            compress2(reinterpret_cast<Bytef*>(packed.data()), &size,
                      reinterpret_cast<const Bytef*>(bmp.data()), uLong(bmp.size()), 1);
            stages.deflate1.push_back(MsSince(d));
        } else {
            stages.xorMs.push_back(t2 - t1);
        }
        return true;
    }
};

void Print(const char* what, const PathFigures& f)
{
    const double total = Median(f.totalMs);
    std::printf("%-34s %8.1f ms  %6.1f pictures/s  sharer %6.1f ms CPU (%5.2f %% of a core at 1/s)  viewer "
                "%6.1f ms CPU (%5.2f %%)  %8.0f bytes\n",
                what, total, total > 0 ? 1000.0 / total : 0.0, Median(f.sharerCpuMs),
                Median(f.sharerCpuMs) / 10.0, Median(f.viewerCpuMs), Median(f.viewerCpuMs) / 10.0,
                Median(f.bytes));
}

} // namespace

int main()
{
    Scene scene;
    if (!scene.ok) {
        std::fprintf(stderr, "no X display with a 24-bit screen of 1280x720 and the X11 backend\n");
        return 1;
    }
    Link link;
    if (!link.Ok()) {
        std::fprintf(stderr, "no loopback TCP connection\n");
        return 1;
    }
    Viewer viewer(link.viewer);
    Sharer sharer{scene, link.sharer, viewer, {}, 0, {}};
    PathFigures difference, full;
    // The viewer starts from a full picture, as after a request.
    PathFigures warmUp;
    if (!sharer.Send(true, &warmUp)) {
        std::fprintf(stderr, "the first picture did not arrive\n");
        return 1;
    }
    bool same = true;
    for (int round = 0; round < kRounds; ++round) {
        scene.Change();
        if (!sharer.Send(false, &difference) || !sharer.Send(true, &full)) {
            std::fprintf(stderr, "a picture did not arrive (round %d)\n", round);
            return 1;
        }
        same = same && viewer.Shown().pixels == sharer.sent.pixels;
    }
    std::printf("1280x720 window, real X11 backend, loopback TCP, zlib 9; medians of %d interleaved rounds\n",
                kRounds);
    Print("difference (a tenth changed)", difference);
    Print("full picture", full);
    const Stages& s = sharer.stages;
    std::printf("full picture's sharer stages: capture %.1f ms, BMP+deflate 9 %.1f ms (BMP alone %.1f ms; "
                "deflate 1 of the same BMP %.1f ms), send %.1f ms; difference's XOR %.1f ms\n",
                Median(s.capture), Median(s.deflate9), Median(s.bmp), Median(s.deflate1), Median(s.send),
                Median(s.xorMs));
    std::printf("viewer's picture equal to the window after every round: %s\n", same ? "yes" : "NO");
    return same ? 0 : 1;
}
