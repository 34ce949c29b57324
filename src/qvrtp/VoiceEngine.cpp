// The engine's start and stop, its media thread and the tick that calls
// the stages in turn (see VoiceEngine.h and EngineCore.h).
#include "qvrtp/EngineCore.h"

#include "platform/Trace.h"

#include <pthread.h>
#include <time.h>

#include <algorithm>
#include <cstring>

namespace qvrtp {

int LevelOf(int peak)
{
    // 0..9 on a rough loudness scale.
    static const int steps[9] = {100, 250, 500, 1000, 2000, 4000, 8000, 16000, 28000};
    int l = 0;
    while (l < 9 && peak >= steps[l])
        ++l;
    return l;
}

// ---------------------------------------------------------------- the tick

void VoiceEngine::Impl::DoTick(int64_t nowMs)
{
    ++tickCount;
    devices.TraceFailures();
    int16_t mic[kTick];
    capture.Run(devices, mix.SpeakerRef(), mic);
    PlayoutMix::PullChannels(channels, nowMs);
    mix.MixSpeaker(channels, mic, devices);
    SendChannels(mic, nowMs);
    Meters(nowMs);
}

void VoiceEngine::Impl::SendChannels(const int16_t* mic, int64_t nowMs)
{
    for (auto& [id, c] : channels) {
        if (c->sending) {
            int16_t pcm[kTick];
            PlayoutMix::SendMix(channels, *c, mic, pcm);
            c->Send(pcm);
        }
        // Reports belong to a call: a channel that neither sends nor plays
        // has none, whoever it last talked to.
        if (c->sending || c->playing)
            c->SendRtcpIfDue(nowMs);
    }
}

void VoiceEngine::Impl::Meters(int64_t nowMs)
{
    // Levels every 100 ms; WAV headers every second, so that a recording is
    // a valid file while it runs.
    if (++levelTicks >= 10) {
        levelTicks = 0;
        inputLevel = LevelOf(capture.peak.Take());
        outputLevel = LevelOf(mix.peak.Take());
    }
    if (nowMs >= nextHeaderMs) {
        nextHeaderMs = nowMs + 1000;
        if (capture.micRec.IsOpen())
            capture.micRec.UpdateHeader();
        if (mix.callRec.IsOpen())
            mix.callRec.UpdateHeader();
        for (auto& [id, c] : channels)
            if (c->rec.IsOpen())
                c->rec.UpdateHeader();
    }
}

void VoiceEngine::Impl::GoIdle()
{
    devices.Close();
    devicesTried = false;
    inputLevel = outputLevel = levelTicks = 0;
    capture.peak.Take();
    mix.peak.Take();
    for (auto& [id, c] : channels)
        c->recvPeak = 0;
}

// ---------------------------------------------------------------- media thread

void VoiceEngine::Impl::WaitForTick(std::vector<pollfd>& fds, uint64_t& fdsVersion, int64_t dueUs,
                                    std::unique_lock<std::mutex>& lock)
{
    // Datagrams are taken as they come, so that their arrival times (the
    // jitter estimate) are not rounded to the tick.
    while (running) {
        const int64_t left = clock->UsUntil(dueUs);
        if (left <= 0)
            return;
        if (fdsVersion != socketsVersion) {
            fdsVersion = socketsVersion;
            fds.clear();
            for (auto& [id, c] : channels)
                for (const vplat::UdpSocket* s : {&c->rtp, &c->rtcp})
                    if (s->IsOpen())
                        fds.push_back({s->Fd(), POLLIN, 0});
        }
        lock.unlock();
        const int rc = ::poll(fds.data(), fds.size(), int((left + 999) / 1000));
        lock.lock();
        if (rc > 0)
            DrainSockets(clock->NowMs());
    }
}

void VoiceEngine::Impl::Run()
{
    // Named, so a look at the process's threads tells it apart.
    pthread_setname_np(pthread_self(), "qvrtp media");
    std::vector<pollfd> fds;
    fds.reserve(2 * kMaxChannels);
    uint64_t fdsVersion = ~uint64_t(0);
    std::unique_lock<std::mutex> lock(m);
    int64_t next = clock->NowUs();
    while (running) {
        if (!Busy()) {
            GoIdle();
            sleeping = true;
            wake.wait(lock, [&] { return !running || Busy(); });
            sleeping = false;
            if (!running)
                break;
            // What came while asleep is stale.
            for (auto& [id, c] : channels)
                c->Discard(rx);
            next = clock->NowUs();
        }
        WaitForTick(fds, fdsVersion, next, lock);
        if (!running)
            break;
        const int64_t now = clock->NowMs();
        DrainSockets(now);
        if (Busy() && opt.openDevices && !devicesTried) {
            // The devices start now, their first period 10 ms on: the ticks
            // follow each period by a millisecond, so the microphone's
            // period waits for no tick (ticks in step with the periods
            // would now and then find two at once and keep one as delay).
            EnsureDevices();
            next = clock->NowUs() + kTickUs + kAfterPeriodUs;
            continue;
        }
        if (Busy())
            DoTick(now);
        next += kTickUs;
        if (clock->NowUs() - next > 200 * 1000)
            next = clock->NowUs(); // after a stall, do not race
    }
}

// ---------------------------------------------------------------- API

VoiceEngine::VoiceEngine() : VoiceEngine(Options{})
{ }
VoiceEngine::VoiceEngine(const Options& options) : d_(std::make_unique<Impl>(options))
{ }
VoiceEngine::~VoiceEngine()
{
    Terminate();
}

bool VoiceEngine::SetOptions(const Options& options)
{
    {
        std::lock_guard<std::mutex> lock(d_->m);
        if (d_->initialized)
            return false;
    }
    d_ = std::make_unique<Impl>(options);
    return true;
}

int VoiceEngine::Init()
{
    std::lock_guard<std::mutex> lock(d_->m);
    if (d_->initialized)
        return 0;
    d_->initialized = true;
    d_->lastError = 0;
    d_->nextChannel = 0;
    d_->capture.Prepare();
    if (d_->opt.mediaThread && !d_->clock->IsManual()) {
        d_->running = true;
        d_->thread = std::thread([this] { d_->Run(); });
    }
    vplat::Trace("qvrtp: engine started");
    return 0;
}

int VoiceEngine::Terminate()
{
    {
        std::lock_guard<std::mutex> lock(d_->m);
        if (!d_->initialized)
            return 0;
        d_->initialized = false;
        d_->running = false;
    }
    d_->wake.notify_all();
    if (d_->thread.joinable())
        d_->thread.join();
    std::lock_guard<std::mutex> lock(d_->m);
    d_->channels.clear();
    ++d_->socketsVersion;
    d_->capture.micRec.Close();
    d_->mix.callRec.Close();
    d_->capture.micFile = FilePlayer{};
    d_->GoIdle();
    d_->capture.Release();
    vplat::Trace("qvrtp: engine stopped");
    return 0;
}

ChannelStats VoiceEngine::GetChannelStats(int ch)
{
    std::lock_guard<std::mutex> lock(d_->m);
    Channel* c = d_->Ch(ch);
    if (!c)
        return {};
    ChannelStats s = c->stats;
    const JitterStats& j = c->jb.Stats();
    s.late = j.late;
    s.duplicates = j.duplicates;
    s.concealedMs = j.concealedMs;
    s.jitterResets = j.resets;
    s.jitterTargetMs = j.targetMs;
    s.jitterBufferedMs = j.bufferedMs;
    s.jitterMs = j.jitterMs;
    return s;
}

double VoiceEngine::MediaThreadCpuSeconds()
{
    if (!d_->thread.joinable())
        return 0;
    clockid_t cid;
    timespec ts{};
    if (pthread_getcpuclockid(d_->thread.native_handle(), &cid) != 0 || clock_gettime(cid, &ts) != 0)
        return 0;
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

bool VoiceEngine::IsIdle()
{
    std::lock_guard<std::mutex> lock(d_->m);
    if (d_->Busy() || d_->devices.IsOpen())
        return false;
    return !d_->running || d_->sleeping;
}

void VoiceEngine::ReceiveDatagram(int ch, const uint8_t* data, size_t len, bool rtcp)
{
    std::lock_guard<std::mutex> lock(d_->m);
    Channel* c = d_->Ch(ch);
    if (!c || !c->listening || len > kMaxDatagram)
        return;
    if (len)
        std::memcpy(d_->rx, data, len);
    c->Receive(d_->rx, len, rtcp, d_->clock->NowMs());
}

void VoiceEngine::Tick()
{
    std::lock_guard<std::mutex> lock(d_->m);
    if (!d_->initialized)
        return;
    const int64_t now = d_->clock->NowMs();
    d_->DrainSockets(now);
    if (d_->Busy()) {
        d_->EnsureDevices();
        d_->DoTick(now);
    } else {
        d_->GoIdle();
    }
}

VoiceEngine& DefaultEngine()
{
    static VoiceEngine engine;
    return engine;
}

} // namespace qvrtp
