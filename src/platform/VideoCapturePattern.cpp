// The test-pattern capture backend: virtual devices whose frames are the
// test pattern, numbered from 0 in each stream, at the capture rate, on the
// one clock (vplat::Clock). On a real clock each stream has a thread that
// waits for its frames' due times; on a manual clock the test moves the
// clock and runs the due frames (RunDue) in its own thread.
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

// One stream's state; shared with the manual clock's stream list, so that
// RunDue() never delivers into a stream that is gone.
struct Stream {
    std::mutex deliver; // held while a frame is being handed out
    VideoCapture::FrameCallback callback;
    bool stopped = false;
    const Clock* clock = nullptr; // the clock the stream was started on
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
    Clock* clock = nullptr; // nullptr: DefaultClock()
    // Streams started on a manual clock, run by RunDue().
    std::vector<std::shared_ptr<Stream>> manualStreams;

    // Caller holds `mutex`.
    Clock& ClockLocked() const { return clock ? *clock : DefaultClock(); }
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
        const Clock& clock = s.ClockLocked();
        m_stream->clock = &clock;
        m_stream->startUs = clock.NowUs();
        if (clock.IsManual()) {
            s.manualStreams.push_back(m_stream);
            return true;
        }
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
            auto& v = s.manualStreams;
            v.erase(std::remove(v.begin(), v.end(), m_stream), v.end());
        }
        {
            std::lock_guard<std::mutex> lock(m_waitMutex);
            m_stop = true;
        }
        m_wake.notify_all();
        if (m_thread.joinable())
            m_thread.join();
        std::lock_guard<std::mutex> lock(m_stream->deliver); // waits out a frame in RunDue()
        m_stream->stopped = true;
        m_stream.reset();
    }

private:
    void Run(Stream& stream)
    {
        const Clock& clock = *stream.clock;
        for (;;) {
            const int64_t due = DueUs(stream.startUs, stream.delivered.load());
            {
                std::unique_lock<std::mutex> lock(m_waitMutex);
                while (!m_stop && !clock.Reached(due))
                    m_wake.wait_for(lock, std::chrono::microseconds(clock.UsUntil(due)));
                if (m_stop)
                    return;
            }
            std::lock_guard<std::mutex> lock(stream.deliver);
            stream.DeliverLocked(clock.NowUs());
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

void SetClock(Clock* clock)
{
    std::lock_guard<std::mutex> lock(State().mutex);
    State().clock = clock;
}

void RunDue()
{
    std::vector<std::shared_ptr<Stream>> streams;
    {
        std::lock_guard<std::mutex> lock(State().mutex);
        streams = State().manualStreams;
    }
    for (auto& stream : streams) {
        std::lock_guard<std::mutex> lock(stream->deliver);
        const int64_t now = stream->clock->NowUs();
        while (!stream->stopped && DueUs(stream->startUs, stream->delivered.load()) <= now)
            stream->DeliverLocked(DueUs(stream->startUs, stream->delivered.load()));
    }
}

void Advance(int ms)
{
    {
        std::lock_guard<std::mutex> lock(State().mutex);
        auto* manual = dynamic_cast<ManualClock*>(&State().ClockLocked());
        if (!manual)
            return;
        manual->AdvanceMs(std::max(ms, 0));
    }
    RunDue();
}

void Reset()
{
    std::lock_guard<std::mutex> lock(State().mutex);
    State().deviceCount = 1;
    State().clock = nullptr;
}

} // namespace PatternVideo
} // namespace vplat
