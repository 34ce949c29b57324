// The fake sound backend: virtual devices on the one clock (vplat::Clock).
// Every 10 ms period asks each open output for a period, mixes it into its
// device's recording, and hands each open input a period of its device's
// microphone source. On the real clock a thread of the backend runs the
// periods as they pass, and sleeps while no stream runs; on a manual clock
// the test runs them (RunDue) after moving the clock.
#include "platform/Clock.h"
#include "platform/SoundBackends.h"
#include "platform/Trace.h"
#include "platform/WavFile.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <map>
#include <thread>

namespace vplat {
namespace {

// Simulates speakers and microphones in 10 ms steps, with the state of all devices in one Fake
// object reached through F(). Opening a stream registers a StreamCore, which the stream object
// owns and Fake only watches; once started, Tick serves it. Tick is called by the backend's thread
// on the real clock, or through RunDue and Advance on a manual one, and moves the devices' time
// runUs on by one period per call. Locks are taken in the order tickMutex, cbMutex, mutex, and
// audio callbacks run with the first two held but not the third.
constexpr int kTickMs = 10;
// Length of the recording kept per output device; Tick drops the oldest samples beyond it, so that
// a long run does not grow without bound.
constexpr uint64_t kKeepMs = 5 * 60 * 1000;

// Shared between a stream object and the clock.
struct StreamCore {
    bool output = true;
    int device = 0;
    SoundFormat format;
    // Start, Write, Pause and Stop take it too, so Stop returns only once a running callback is
    // done. It is not recursive: a callback must not call these methods on its own stream.
    std::mutex cbMutex; // held while a callback runs
    // dead is final: Stop sets it, and Start and Write refuse from then on.
    bool started = false, dead = false, paused = false;
    // Set by FailStreamsLocked and not cleared again, so a stream stays failed even when its
    // device comes back; a new one has to be opened.
    std::atomic<bool> failed{false};
    std::atomic<float> volume{1.0f};
    std::atomic<uint64_t> playedFrames{0};
    // Chosen by the first Write. From then on Tick pulls from queue and Start refuses, while a
    // stream that has a fill callback refuses Write, so the two ways of feeding do not mix.
    bool buffered = false;
    SoundOutput::FillCallback fill;
    SoundInput::CaptureCallback capture;
    SoundBufferQueue queue;
    uint64_t periodsRun = 0; // periods at this stream's own 10/20 ms
    uint64_t tickAccum = 0;
};

// Entries are added on first use and do not depend on open streams, so a recording can still be
// read after its stream is closed.
struct OutDev {
    bool haveFormat = false;
    SoundFormat format;
    std::deque<int16_t> played;
    bool failed = false;
};

struct InDev {
    std::vector<int16_t> mic;
    int rate = 8000, channels = 1;
    bool loop = false;
    // The devices' time at which frame 0 of mic is heard. Frames before it are silence.
    int64_t startMs = 0;
    bool failed = false;
};

struct Fake {
    std::mutex mutex;     // state below
    std::mutex tickMutex; // one period at a time
    int outs = 1, ins = 1;
    // Named devices (SetDevices) in place of the counted ones.
    bool named = false;
    std::vector<SoundDeviceInfo> namedOuts, namedIns;
    Clock* clock = nullptr; // nullptr: DefaultClock()
    // The devices' time: every period up to here has run (clock µs).
    int64_t runUs = 0;
    bool haveRunUs = false;
    std::map<int, OutDev> outDevs;
    std::map<int, InDev> inDevs;
    // Weak, so that closing a stream frees its core; Tick removes the expired entries.
    std::vector<std::weak_ptr<StreamCore>> streams;
    // VOCANTRA_FAKE_SPEAKER_WAV: what output device 0 plays also goes to
    // this file, kept valid as it grows (under tickMutex).
    std::string speakerTapPath;
    WavWriter speakerTap;
    int speakerTapTicks = 0;
    std::thread rt;
    std::condition_variable rtCv;
    bool rtStop = false;

    Fake()
    {
        // The real clock is made first, so that it outlives this object
        // (and its thread) at exit, also when a test's manual clock is the
        // default now and the real one is given later.
        (void)RealTime().NowUs();
        (void)DefaultClock().NowUs();
        CountsFromEnv();
    }
    ~Fake()
    {
        {
            // Set under the mutex so that the thread cannot miss the notice between testing rtStop
            // and going to sleep. Without the join, destroying a joinable std::thread would end
            // the program.
            std::lock_guard<std::mutex> lock(mutex);
            rtStop = true;
        }
        rtCv.notify_all();
        if (rt.joinable())
            rt.join();
    }
    void CountsFromEnv()
    {
        named = false;
        outs = 1;
        ins = 1;
        if (const char* env = std::getenv("VOCANTRA_FAKE_AUDIO_DEVICES")) {
            int o = 0, i = 0;
            // Both numbers must be present and within 0..64, or both counts stay at 1: "2,3" gives
            // two outputs and three inputs, while "2" and "65,1" change nothing.
            if (std::sscanf(env, "%d,%d", &o, &i) == 2 && o >= 0 && i >= 0 && o <= 64 && i <= 64) {
                outs = o;
                ins = i;
            }
        }
        // A program under test gets its microphone and gives its speaker
        // through files (its tests cannot reach into it).
        if (const char* mic = std::getenv("VOCANTRA_FAKE_MIC_WAV")) {
            WavInfo info;
            InDev& d = inDevs[0];
            if (ReadWavFile(mic, d.mic, info)) {
                d.rate = std::max(1, info.sampleRate);
                d.channels = info.channels == 2 ? 2 : 1;
                d.loop = true;
                d.startMs = 0;
            } else {
                Trace(std::string("sound(fake): VOCANTRA_FAKE_MIC_WAV is no WAV file: ") + mic);
            }
        }
        if (const char* tap = std::getenv("VOCANTRA_FAKE_SPEAKER_WAV"))
            speakerTapPath = tap;
    }
    // Caller holds tickMutex.
    void TapSpeaker(const SoundFormat& format, const std::vector<int16_t>& pcm)
    {
        if (speakerTapPath.empty())
            return;
        // Opened at the first mix, because the device's format is not known earlier. On failure
        // the path is cleared, which turns the tap off instead of trying and tracing again every
        // period.
        if (!speakerTap.IsOpen() && !speakerTap.Open(speakerTapPath, format.sampleRate, format.channels)) {
            Trace("sound(fake): cannot write VOCANTRA_FAKE_SPEAKER_WAV " + speakerTapPath);
            speakerTapPath.clear();
            return;
        }
        speakerTap.Write(pcm.data(), pcm.size());
        // Every hundredth mix, about once a second with 10 ms periods, to spare a header update
        // per period.
        if (++speakerTapTicks % 100 == 0)
            speakerTap.UpdateHeader();
    }
    Clock& ClockLocked() const { return clock ? *clock : DefaultClock(); }
    // The devices' time in ms (caller holds mutex).
    int64_t NowMsLocked()
    {
        // Time starts at the first use, from the clock in force then. Later calls return the
        // stored count and not the clock, so time stands still until a period runs or idle time is
        // skipped.
        if (!haveRunUs) {
            runUs = ClockLocked().NowUs();
            haveRunUs = true;
        }
        return runUs / 1000;
    }
    // The devices' time jumps over a stretch in which no stream ran; the
    // microphone sources wait through it (caller holds mutex).
    void SkipIdleLocked(int64_t toUs)
    {
        NowMsLocked();
        // Both ends are cut to milliseconds before subtracting, to match NowMsLocked: from 12700
        // to 15200 µs gives 15 - 12 = 3, and the distance to startMs stays as it was. Subtracting
        // first would give 2 and shift the source by 1 ms.
        const int64_t skippedMs = toUs / 1000 - runUs / 1000;
        runUs = toUs;
        for (auto& [index, dev] : inDevs)
            dev.startMs += skippedMs;
    }
    // A paused stream counts as running, so the devices' time goes on during a pause.
    bool AnyRunningLocked() const
    {
        for (auto& w : streams)
            if (auto s = w.lock())
                if (s->started && !s->dead && !s->failed)
                    return true;
        return false;
    }
    // A stream started: on the real clock the thread runs its periods.
    void WakeLocked()
    {
        if (ClockLocked().IsManual())
            return;
        // One thread serves the whole life of the object: it is made at the first start on the
        // real clock and only woken afterwards.
        if (!rt.joinable()) {
            rtStop = false;
            rt = std::thread([this] { RealTimeLoop(); });
        }
        rtCv.notify_all();
    }
    void RealTimeLoop();
    // Runs every period due by the clock's now (manual clock).
    void RunDue();
    void Tick();
    void FailStreamsLocked();
};

Fake& F()
{
    static Fake f;
    return f;
}

// Linear conversion of one chunk between formats (good enough for a fake).
std::vector<int16_t> Convert(const int16_t* in, size_t inFrames, int inCh, size_t outFrames, int outCh)
{
    std::vector<int16_t> out(outFrames * size_t(outCh), 0);
    if (inFrames == 0)
        return out;
    for (size_t i = 0; i < outFrames; ++i) {
        // Position of output frame i within the input. From 80 to 160 frames, i = 1 gives 0.5,
        // halfway between input frames 0 and 1; i = 159 gives 79.5, where both neighbours are held
        // at frame 79 to stay inside the input.
        double pos = outFrames > 1 ? double(i) * double(inFrames) / double(outFrames) : 0.0;
        size_t a = std::min(inFrames - 1, size_t(pos));
        size_t b = std::min(inFrames - 1, a + 1);
        double frac = pos - double(a);
        for (int c = 0; c < outCh; ++c) {
            auto sample = [&](size_t f) {
                if (inCh == outCh)
                    return double(in[f * inCh + c]);
                if (inCh == 1)
                    return double(in[f]);
                // Reached when the channel counts differ and the input is not mono, so the input
                // is taken as stereo and its two samples are averaged.
                return (double(in[f * 2]) + double(in[f * 2 + 1])) / 2.0;
            };
            out[i * outCh + c] = int16_t(std::lround(sample(a) * (1.0 - frac) + sample(b) * frac));
        }
    }
    return out;
}

// Holds the mutex except while it sleeps or runs Tick. Each pass reads the clock and the streams
// afresh, since both may have changed while the lock was free.
void Fake::RealTimeLoop()
{
    constexpr int64_t kTickUs = kTickMs * 1000;
    std::unique_lock<std::mutex> lock(mutex);
    while (!rtStop) {
        Clock& c = ClockLocked();
        if (c.IsManual() || !AnyRunningLocked()) {
            // Nothing to play (or the test runs the periods): sleep until a
            // stream starts; the time in between is not caught up.
            rtCv.wait(lock);
            // Tested again after waking, because a wait can end without a start, for example on
            // rtStop or a change of clock.
            if (!ClockLocked().IsManual() && AnyRunningLocked())
                SkipIdleLocked(ClockLocked().NowUs());
            continue;
        }
        NowMsLocked();
        // Far behind (the first start, a stall of the debugger or a loaded
        // machine): do not race to catch up.
        if (c.NowUs() - runUs > 200 * 1000)
            SkipIdleLocked(c.NowUs());
        // A lag of up to 200 ms is made up here: at 50 ms behind, left is not positive for five
        // passes, and five ticks follow each other without a wait.
        const int64_t left = c.UsUntil(runUs + kTickUs);
        if (left > 0) {
            // A notice can end this wait early, so the remaining time is computed again rather
            // than running a period too soon.
            rtCv.wait_for(lock, std::chrono::microseconds(left));
            continue;
        }
        // Tick locks the mutex itself, and so do functions such as NowMs that a callback may call.
        lock.unlock();
        Tick();
        lock.lock();
    }
}

// Runs one tick for each full period behind the clock. With the devices' time at 0 and the clock
// at 35 ms it runs three and leaves 5 ms for a later call.
void Fake::RunDue()
{
    constexpr int64_t kTickUs = kTickMs * 1000;
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            Clock& c = ClockLocked();
            NowMsLocked();
            if (runUs + kTickUs > c.NowUs())
                return;
            // The step is rounded down to whole periods to stay on the same 10 ms grid: 35 ms
            // behind moves on by 30 ms.
            if (!AnyRunningLocked()) {
                // Nothing plays: the devices' time moves on in one step.
                SkipIdleLocked(runUs + (c.NowUs() - runUs) / kTickUs * kTickUs);
                return;
            }
        }
        Tick();
    }
}

void Fake::FailStreamsLocked()
{
    for (auto& w : streams) {
        auto s = w.lock();
        if (!s)
            continue;
        // The count is tested first, so that a device past the end is not looked up, which would
        // add an entry for it.
        bool gone = s->output ? (s->device >= outs || outDevs[s->device].failed)
                              : (s->device >= ins || inDevs[s->device].failed);
        // exchange returns the old value, so the trace and the end of the queue happen once per
        // stream, although later device changes check it again.
        if (gone && !s->failed.exchange(true)) {
            Trace(std::string("sound(fake): ") + (s->output ? "output " : "input ")
                  + std::to_string(s->device) + " failed");
            s->queue.SetEnded();
        }
    }
}

void Fake::Tick()
{
    std::lock_guard<std::mutex> tick(tickMutex);
    std::vector<std::shared_ptr<StreamCore>> live;
    int64_t t0;
    {
        std::lock_guard<std::mutex> lock(mutex);
        t0 = NowMsLocked();
        // Moved on before the callbacks run: a callback that asks NowMs gets the end of this
        // period, while t0 keeps its start.
        runUs += kTickMs * 1000;
        streams.erase(std::remove_if(streams.begin(), streams.end(), [](auto& w) { return w.expired(); }),
                      streams.end());
        // The strong references keep each core alive through this tick, even if its stream object
        // is destroyed after the mutex is released.
        for (auto& w : streams)
            if (auto s = w.lock())
                live.push_back(std::move(s));
    }
    // Outputs: collect each stream's period, then mix per device.
    std::map<int, std::vector<std::pair<SoundFormat, std::vector<int16_t>>>> mixes;
    for (auto& s : live) {
        std::lock_guard<std::mutex> cb(s->cbMutex);
        if (s->dead || !s->started || s->failed)
            continue;
        // A 20 ms stream runs every second tick, with twice the frames.
        s->tickAccum += kTickMs;
        if (s->tickAccum < uint64_t(s->format.periodMs))
            continue;
        s->tickAccum = 0;
        size_t frames = s->format.PeriodFrames();
        std::vector<int16_t> pcm(frames * size_t(s->format.channels), 0);
        if (s->output) {
            // A paused stream takes nothing from its queue, counts no played frames and adds no
            // silence to the recording.
            if (s->paused)
                continue;
            if (s->buffered)
                s->queue.Pull(pcm.data(), frames, s->format.channels);
            else if (s->fill)
                s->fill(pcm.data(), frames);
            float v = s->volume.load();
            if (v != 1.0f)
                for (auto& x : pcm)
                    x = int16_t(std::clamp(std::lround(x * v), -32768L, 32767L));
            s->playedFrames += frames;
            mixes[s->device].emplace_back(s->format, std::move(pcm));
        } else {
            InDev dev;
            {
                std::lock_guard<std::mutex> lock(mutex);
                // A copy, so that sampling and the capture callback run without the mutex and
                // SetMicrophone can replace the source meanwhile.
                dev = inDevs[s->device];
            }
            // Sample the source at the time of each frame of this period.
            int64_t periodStartMs = t0 + kTickMs - int64_t(s->format.periodMs);
            if (!dev.mic.empty() && dev.rate > 0) {
                size_t srcFrames = dev.mic.size() / size_t(dev.channels);
                for (size_t i = 0; i < frames; ++i) {
                    // The period ends with this tick: at t0 = 100 a 20 ms period starts at 90, and
                    // its frames cover 90 to 110 ms.
                    double tsec = (double(periodStartMs) - double(dev.startMs)) / 1000.0
                        + double(i) / double(s->format.sampleRate);
                    if (tsec < 0)
                        continue;
                    // The small addition keeps a product just under a whole number from being cut
                    // to the frame before. At 8000 Hz, 0.25 s gives frame 2000; a looping source
                    // of 1500 frames then uses frame 500.
                    uint64_t idx = uint64_t(tsec * dev.rate + 1e-9);
                    if (idx >= srcFrames) {
                        if (!dev.loop)
                            continue;
                        idx %= srcFrames;
                    }
                    for (int c = 0; c < s->format.channels; ++c) {
                        int sc = dev.channels == 1 ? 0 : std::min(c, dev.channels - 1);
                        int16_t v = dev.mic[idx * size_t(dev.channels) + size_t(sc)];
                        if (dev.channels == 2 && s->format.channels == 1)
                            v = int16_t((int(dev.mic[idx * 2]) + int(dev.mic[idx * 2 + 1])) / 2);
                        pcm[i * size_t(s->format.channels) + size_t(c)] = v;
                    }
                }
            }
            if (s->capture)
                s->capture(pcm.data(), frames);
        }
    }
    std::lock_guard<std::mutex> lock(mutex);
    for (auto& [index, list] : mixes) {
        OutDev& dev = outDevs[index];
        // The first stream in the mix sets the device's format, which holds until ClearPlayed or
        // Reset; other streams are converted to it.
        if (!dev.haveFormat) {
            dev.haveFormat = true;
            dev.format = list.front().first;
        }
        // Mixed at the device's format; periods of 20 ms streams are mixed as they come.
        size_t devFrames = 0;
        std::vector<int> acc;
        for (auto& [fmt, pcm] : list) {
            size_t inFrames = pcm.size() / size_t(fmt.channels);
            // Keeps the duration: 80 frames at 8000 Hz become 160 on a 16000 Hz device.
            size_t outFrames
                = size_t(std::llround(double(inFrames) * dev.format.sampleRate / fmt.sampleRate));
            auto conv = Convert(pcm.data(), inFrames, fmt.channels, outFrames, dev.format.channels);
            // Sums stay in int and are clamped once after the last stream: 20000 + 20000 - 10000
            // gives 30000, where clamping at each step would give 22767.
            if (acc.size() < conv.size())
                acc.resize(conv.size(), 0);
            for (size_t i = 0; i < conv.size(); ++i)
                acc[i] += conv[i];
            devFrames = std::max(devFrames, outFrames);
        }
        std::vector<int16_t> mixed(acc.size());
        for (size_t i = 0; i < acc.size(); ++i)
            mixed[i] = int16_t(std::clamp(acc[i], -32768, 32767));
        dev.played.insert(dev.played.end(), mixed.begin(), mixed.end());
        if (index == 0)
            TapSpeaker(dev.format, mixed);
        // Counted in samples, not frames: 16000 Hz stereo keeps 16000 * 2 * 300 = 9600000.
        size_t keep = size_t(dev.format.sampleRate) * size_t(dev.format.channels) * (kKeepMs / 1000);
        while (dev.played.size() > keep)
            dev.played.pop_front();
    }
}

// ---- streams ----

void Started()
{
    auto& f = F();
    std::lock_guard<std::mutex> lock(f.mutex);
    // Callers set started first. In the other order the thread could wake, find nothing running
    // and go back to sleep.
    f.WakeLocked();
}

class FakeOutput : public SoundOutput {
public:
    explicit FakeOutput(std::shared_ptr<StreamCore> c) : c_(std::move(c)) { }
    ~FakeOutput() override { Stop(); }
    const SoundFormat& Format() const override { return c_->format; }
    bool Start(FillCallback fill) override
    {
        std::lock_guard<std::mutex> cb(c_->cbMutex);
        if (c_->failed || c_->dead || c_->buffered)
            return false;
        c_->fill = std::move(fill);
        c_->started = true;
        Started();
        return true;
    }
    bool Write(const int16_t* pcm, size_t frames, uint64_t tag) override
    {
        {
            std::lock_guard<std::mutex> cb(c_->cbMutex);
            if (c_->failed || c_->dead || c_->fill)
                return false;
            c_->buffered = true;
            c_->started = true;
        }
        Started();
        c_->queue.Push(pcm, frames * size_t(c_->format.channels), frames, tag);
        return true;
    }
    void SetDoneCallback(DoneCallback done) override { c_->queue.SetDone(std::move(done)); }
    size_t QueuedFrames() const override { return c_->queue.QueuedFrames(); }
    bool WaitQueueBelow(size_t frames, int timeoutMs) override
    {
        if (c_->failed)
            return false;
        // The stream can fail during the wait, which also ends the queue; the second test tells
        // that apart from a queue that has drained.
        return c_->queue.WaitBelow(frames, timeoutMs) && !c_->failed;
    }
    bool WaitIdle(int timeoutMs) override
    {
        if (c_->failed)
            return false;
        return c_->queue.WaitBelow(0, timeoutMs) && !c_->failed;
    }
    void Reset() override { c_->queue.Drop(); }
    void Pause(bool paused) override
    {
        std::lock_guard<std::mutex> cb(c_->cbMutex);
        c_->paused = paused;
    }
    void SetVolume(float gain) override { c_->volume = std::clamp(gain, 0.0f, 1.0f); }
    uint64_t PlayedFrames() const override { return c_->playedFrames; }
    bool Failed() const override { return c_->failed; }
    // Also run by the destructor, and a repeated call returns early. fill is cleared under
    // cbMutex, so the caller may free what the callback uses once this returns.
    void Stop() override
    {
        {
            std::lock_guard<std::mutex> cb(c_->cbMutex);
            if (c_->dead)
                return;
            c_->dead = true;
            c_->fill = nullptr;
        }
        c_->queue.SetEnded();
        c_->queue.Drop();
    }

private:
    std::shared_ptr<StreamCore> c_;
};

class FakeInput : public SoundInput {
public:
    explicit FakeInput(std::shared_ptr<StreamCore> c) : c_(std::move(c)) { }
    ~FakeInput() override { Stop(); }
    const SoundFormat& Format() const override { return c_->format; }
    bool Start(CaptureCallback capture) override
    {
        std::lock_guard<std::mutex> cb(c_->cbMutex);
        if (c_->failed || c_->dead)
            return false;
        c_->capture = std::move(capture);
        c_->started = true;
        Started();
        return true;
    }
    bool Failed() const override { return c_->failed; }
    void Stop() override
    {
        // Waits for a running capture callback, which makes the same promise as the output's Stop.
        std::lock_guard<std::mutex> cb(c_->cbMutex);
        c_->dead = true;
        c_->capture = nullptr;
    }

private:
    std::shared_ptr<StreamCore> c_;
};

class FakeBackend : public SoundBackend {
public:
    std::string Name() const override { return "fake"; }
    bool Works() override { return true; }
    std::vector<SoundDeviceInfo> OutputDevices() override { return List(true); }
    std::vector<SoundDeviceInfo> InputDevices() override { return List(false); }
    std::unique_ptr<SoundOutput> OpenOutput(int index, const SoundFormat& format, std::string* error) override
    {
        auto c = Open(true, index, format, error);
        return c ? std::make_unique<FakeOutput>(std::move(c)) : nullptr;
    }
    std::unique_ptr<SoundInput> OpenInput(int index, const SoundFormat& format, std::string* error) override
    {
        auto c = Open(false, index, format, error);
        return c ? std::make_unique<FakeInput>(std::move(c)) : nullptr;
    }

private:
    static std::vector<SoundDeviceInfo> List(bool output)
    {
        auto& f = F();
        std::lock_guard<std::mutex> lock(f.mutex);
        if (f.named)
            return output ? f.namedOuts : f.namedIns;
        std::vector<SoundDeviceInfo> v;
        int n = output ? f.outs : f.ins;
        // Indexes and ids count from 0 but names from 1: device 0 is "Fake Speaker 1" with the id
        // "fake:out0".
        for (int i = 0; i < n; ++i)
            v.push_back({i,
                         std::string(output ? "Fake Speaker " : "Fake Microphone ") + std::to_string(i + 1),
                         std::string(output ? "fake:out" : "fake:in") + std::to_string(i), kFakeCardName, 0});
        return v;
    }
    static std::shared_ptr<StreamCore> Open(bool output, int index, const SoundFormat& format,
                                            std::string* error)
    {
        if (!ValidSoundFormat(format, error))
            return nullptr;
        auto& f = F();
        std::lock_guard<std::mutex> lock(f.mutex);
        int n = output ? f.outs : f.ins;
        if (index == kDefaultSoundDevice)
            index = 0;
        if (index < 0 || index >= n) {
            if (error)
                *error = "no such sound device";
            return nullptr;
        }
        // Tested under the same lock that registers the stream, so FailDevice cannot slip in
        // between and miss it.
        if (output ? f.outDevs[index].failed : f.inDevs[index].failed) {
            if (error)
                *error = "sound device failed";
            return nullptr;
        }
        auto c = std::make_shared<StreamCore>();
        c->output = output;
        c->device = index;
        c->format = format;
        f.streams.push_back(c);
        return c;
    }
};

} // namespace

std::unique_ptr<SoundBackend> MakeFakeSoundBackend()
{
    return std::make_unique<FakeBackend>();
}

namespace FakeSound {

void SetDeviceCounts(int outputs, int inputs)
{
    auto& f = F();
    {
        std::lock_guard<std::mutex> lock(f.mutex);
        f.named = false;
        // Numbers out of range are clamped here, while the environment setting ignores them.
        // Streams on devices that fall away fail, and raising the count later does not revive
        // them.
        f.outs = std::clamp(outputs, 0, 64);
        f.ins = std::clamp(inputs, 0, 64);
        f.FailStreamsLocked();
    }
    ResetFakeMixer(); // its cards follow the counted devices again
}

void SetDevices(std::vector<SoundDeviceInfo> outputs, std::vector<SoundDeviceInfo> inputs)
{
    auto& f = F();
    std::lock_guard<std::mutex> lock(f.mutex);
    outputs.resize(std::min<size_t>(outputs.size(), 64));
    inputs.resize(std::min<size_t>(inputs.size(), 64));
    // The caller's index is overwritten with the position in the list, because that is what
    // OpenOutput and OpenInput take.
    for (size_t i = 0; i < outputs.size(); ++i)
        outputs[i].index = int(i);
    for (size_t i = 0; i < inputs.size(); ++i)
        inputs[i].index = int(i);
    f.named = true;
    f.outs = int(outputs.size());
    f.ins = int(inputs.size());
    f.namedOuts = std::move(outputs);
    f.namedIns = std::move(inputs);
    f.FailStreamsLocked();
}

// The clock is not owned and must stay alive while it is set; nullptr goes back to the default
// clock.
void SetClock(Clock* clock)
{
    auto& f = F();
    {
        std::lock_guard<std::mutex> lock(f.mutex);
        // The devices' time goes on from the new clock's now; a microphone
        // source keeps its place.
        f.NowMsLocked();
        f.clock = clock;
        // With the devices' time at 5000 ms, a source started at 4000 and a new clock at 0,
        // startMs moves by -5000 to -1000, and the source is still 1000 ms in.
        f.SkipIdleLocked(f.ClockLocked().NowUs());
        if (f.AnyRunningLocked())
            f.WakeLocked();
    }
    // WakeLocked does nothing on a manual clock, so the thread is told here to look at the new
    // clock instead of sleeping on by the old one.
    f.rtCv.notify_all();
}

void RunDue()
{
    auto& f = F();
    {
        std::lock_guard<std::mutex> lock(f.mutex);
        // On the real clock the thread runs the periods, so this does nothing. The lock is
        // released before RunDue, which takes it again.
        if (!f.ClockLocked().IsManual())
            return;
    }
    f.RunDue();
}

void Advance(int ms)
{
    auto& f = F();
    {
        std::lock_guard<std::mutex> lock(f.mutex);
        auto* manual = dynamic_cast<ManualClock*>(&f.ClockLocked());
        if (!manual)
            return;
        manual->AdvanceMs(ms);
    }
    f.RunDue();
}

// The devices' time, not the clock's: after a manual clock is moved it changes only when the due
// periods run.
uint64_t NowMs()
{
    auto& f = F();
    std::lock_guard<std::mutex> lock(f.mutex);
    return uint64_t(f.NowMsLocked());
}

int RunningStreams()
{
    auto& f = F();
    std::lock_guard<std::mutex> lock(f.mutex);
    int n = 0;
    for (auto& w : f.streams)
        if (auto s = w.lock())
            n += s->started && !s->dead && !s->failed;
    return n;
}

// Returns a copy of interleaved samples in the format PlayedFormat gives, and leaves the recording
// in place. A device without an entry gives an empty result.
std::vector<int16_t> Played(int outputIndex)
{
    auto& f = F();
    std::lock_guard<std::mutex> lock(f.mutex);
    if (outputIndex == kDefaultSoundDevice)
        outputIndex = 0;
    auto it = f.outDevs.find(outputIndex);
    if (it == f.outDevs.end())
        return {};
    return std::vector<int16_t>(it->second.played.begin(), it->second.played.end());
}

SoundFormat PlayedFormat(int outputIndex)
{
    auto& f = F();
    std::lock_guard<std::mutex> lock(f.mutex);
    if (outputIndex == kDefaultSoundDevice)
        outputIndex = 0;
    auto it = f.outDevs.find(outputIndex);
    return it == f.outDevs.end() ? SoundFormat{} : it->second.format;
}

void ClearPlayed()
{
    auto& f = F();
    std::lock_guard<std::mutex> lock(f.mutex);
    for (auto& [i, d] : f.outDevs) {
        d.played.clear();
        // Lets the next stream set the format anew; the failed mark stays.
        d.haveFormat = false;
    }
}

void SetMicrophone(int inputIndex, std::vector<int16_t> pcm, int sampleRate, int channels, bool loop)
{
    auto& f = F();
    std::lock_guard<std::mutex> lock(f.mutex);
    if (inputIndex == kDefaultSoundDevice)
        inputIndex = 0;
    // The limit is the highest possible count, not the current one, so a source can be set before
    // its device exists.
    if (inputIndex < 0 || inputIndex >= 64)
        return;
    InDev& d = f.inDevs[inputIndex];
    d.mic = std::move(pcm);
    d.rate = std::max(1, sampleRate);
    d.channels = channels == 2 ? 2 : 1;
    // Drops an incomplete last frame: 7 samples of stereo become 6.
    d.mic.resize(d.mic.size() / size_t(d.channels) * size_t(d.channels));
    d.loop = loop;
    d.startMs = f.NowMsLocked();
}

bool SetMicrophoneWav(int inputIndex, const std::string& path, bool loop)
{
    std::vector<int16_t> pcm;
    WavInfo info;
    if (!ReadWavFile(path, pcm, info))
        return false;
    SetMicrophone(inputIndex, std::move(pcm), info.sampleRate, info.channels, loop);
    return true;
}

// The mark stays on the device until Reset, so opening it fails as well, and a device not present
// yet can be marked ahead.
void FailDevice(bool output, int index)
{
    auto& f = F();
    std::lock_guard<std::mutex> lock(f.mutex);
    if (index == kDefaultSoundDevice)
        index = 0;
    if (index < 0 || index >= 64)
        return;
    if (output)
        f.outDevs[index].failed = true;
    else
        f.inDevs[index].failed = true;
    f.FailStreamsLocked();
}

void Reset()
{
    auto& f = F();
    {
        std::lock_guard<std::mutex> lock(f.mutex);
        f.CountsFromEnv();
        f.clock = nullptr;
        // The next use takes its starting time from the default clock, instead of carrying on the
        // count of the clock just removed.
        f.haveRunUs = false;
        f.outDevs.clear();
        f.inDevs.clear();
        // Streams beyond the restored counts fail; the others stay open and go on, hence the wake
        // below.
        f.FailStreamsLocked();
        if (f.AnyRunningLocked())
            f.WakeLocked();
    }
    f.rtCv.notify_all();
    ResetFakeMixer();
}

} // namespace FakeSound
} // namespace vplat
