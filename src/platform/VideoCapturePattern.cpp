// The test-pattern capture backend: virtual devices whose frames are the
// test pattern, numbered from 0 in each stream, at the capture rate.
#include "platform/Clock.h"
#include "platform/VideoCaptureBackends.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace vplat {
namespace {

constexpr int64_t kUsPerSecond = 1000000;

// Frame n of a stream falls due one interval after frame n-1, the first
// one interval after the start, counted from the start so the rate never
// drifts.
int64_t DueUs(int64_t startUs, uint64_t n)
{
    return startUs + int64_t(n + 1) * kUsPerSecond / kCaptureFramesPerSecond;
}

// One stream's state; shared with the virtual clock's stream list, so that
// Advance() never delivers into a stream that is gone.
struct Stream {
    std::mutex deliver; // held while a frame is being handed out
    VideoCapture::FrameCallback callback;
    bool stopped = false;
    int64_t startUs = 0;
    std::atomic<uint64_t> delivered{0};
    std::vector<uint8_t> picture = std::vector<uint8_t>(kQcifI420Size);

    // Caller holds `deliver`.
    void DeliverLocked(int64_t timeUs)
    {
        const uint64_t n = delivered.load();
        DrawTestPattern(n, picture.data());
        VideoFrame f;
        f.data = picture.data();
        f.length = picture.size();
        f.sequence = n;
        f.timeUs = timeUs;
        callback(f);
        delivered.store(n + 1);
    }
};

struct PatternState {
    std::mutex mutex;
    int deviceCount = 1;
    bool virtualClock = false;
    int64_t virtualNowUs = 0;
    std::vector<std::shared_ptr<Stream>> virtualStreams;
};

PatternState& State()
{
    static PatternState s;
    return s;
}

class PatternCapture final : public VideoCapture {
public:
    explicit PatternCapture(VideoDeviceInfo info) : m_info(std::move(info)) { }
    ~PatternCapture() override { Stop(); }

    const VideoDeviceInfo& Device() const override { return m_info; }
    bool Failed() const override { return false; }
    uint64_t FramesDelivered() const override { return m_stream ? m_stream->delivered.load() : 0; }

    bool Start(FrameCallback callback) override
    {
        if (m_stream || !callback)
            return false;
        m_stream = std::make_shared<Stream>();
        m_stream->callback = std::move(callback);
        PatternState& s = State();
        std::lock_guard<std::mutex> lock(s.mutex);
        if (s.virtualClock) {
            m_stream->startUs = s.virtualNowUs;
            s.virtualStreams.push_back(m_stream);
            return true;
        }
        m_stream->startUs = RealTime().NowUs();
        m_stop = false;
        m_thread = std::thread([this, stream = m_stream] { Run(*stream); });
        return true;
    }

    void Stop() override
    {
        if (!m_stream)
            return;
        {
            PatternState& s = State();
            std::lock_guard<std::mutex> lock(s.mutex);
            auto& v = s.virtualStreams;
            v.erase(std::remove(v.begin(), v.end(), m_stream), v.end());
        }
        {
            std::lock_guard<std::mutex> lock(m_waitMutex);
            m_stop = true;
        }
        m_wake.notify_all();
        if (m_thread.joinable())
            m_thread.join();
        std::lock_guard<std::mutex> lock(m_stream->deliver); // waits out a frame in Advance()
        m_stream->stopped = true;
        m_stream.reset();
    }

private:
    void Run(Stream& stream)
    {
        for (;;) {
            const int64_t due = DueUs(stream.startUs, stream.delivered.load());
            {
                std::unique_lock<std::mutex> lock(m_waitMutex);
                while (!m_stop && !RealTime().Reached(due))
                    m_wake.wait_for(lock, std::chrono::microseconds(RealTime().UsUntil(due)));
                if (m_stop)
                    return;
            }
            std::lock_guard<std::mutex> lock(stream.deliver);
            stream.DeliverLocked(RealTime().NowUs());
        }
    }

    VideoDeviceInfo m_info;
    std::shared_ptr<Stream> m_stream;
    std::thread m_thread;
    std::mutex m_waitMutex;
    std::condition_variable m_wake;
    bool m_stop = false;
};

class PatternBackend final : public VideoBackend {
public:
    std::string Name() const override { return "pattern"; }
    bool Works() override { return !Devices().empty(); }

    std::vector<VideoDeviceInfo> Devices() override
    {
        int count = 0;
        {
            std::lock_guard<std::mutex> lock(State().mutex);
            count = State().deviceCount;
        }
        std::vector<VideoDeviceInfo> list;
        for (int i = 0; i < count; ++i)
            list.push_back({i, i ? "Test pattern " + std::to_string(i + 1) : "Test pattern",
                            "pattern:" + std::to_string(i)});
        return list;
    }

    std::unique_ptr<VideoCapture> Open(int index, VideoCaptureError* error, std::string* detail) override
    {
        for (auto& d : Devices()) {
            if (d.index == index)
                return std::make_unique<PatternCapture>(d);
        }
        if (error)
            *error = VideoCaptureError::NoDevice;
        if (detail)
            *detail = "no test pattern device " + std::to_string(index);
        return nullptr;
    }
};

} // namespace

std::unique_ptr<VideoBackend> MakePatternVideoBackend()
{
    return std::make_unique<PatternBackend>();
}

namespace PatternVideo {

void SetDeviceCount(int count)
{
    std::lock_guard<std::mutex> lock(State().mutex);
    State().deviceCount = std::clamp(count, 0, kMaxVideoDevices);
}

void SetVirtualClock(bool on)
{
    std::lock_guard<std::mutex> lock(State().mutex);
    State().virtualClock = on;
}

void Advance(int ms)
{
    std::vector<std::shared_ptr<Stream>> streams;
    int64_t now = 0;
    {
        std::lock_guard<std::mutex> lock(State().mutex);
        State().virtualNowUs += int64_t(std::max(ms, 0)) * 1000;
        now = State().virtualNowUs;
        streams = State().virtualStreams;
    }
    for (auto& stream : streams) {
        std::lock_guard<std::mutex> lock(stream->deliver);
        while (!stream->stopped && DueUs(stream->startUs, stream->delivered.load()) <= now)
            stream->DeliverLocked(DueUs(stream->startUs, stream->delivered.load()));
    }
}

void Reset()
{
    std::lock_guard<std::mutex> lock(State().mutex);
    State().deviceCount = 1;
    State().virtualClock = false;
}

} // namespace PatternVideo
} // namespace vplat
