#include "MP3SoundOut.h"

#include "platform/SoundDevice.h"
#include "platform/Trace.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace mp3 {

std::atomic<int> gMP3WaveOutDevice{0};

void MP3AssertFailed(const char* file, int line, const char* what)
{
    const char* base = std::strrchr(file, '/');
    throw EMP3Assertion(std::string("Assertion failed: ") + what + " (" + (base ? base + 1 : file) + ", line "
                        + std::to_string(line) + ")");
}

namespace {
std::string WaveErrorText(int code)
{
    switch (code) {
    case kWaveBadDevice:
        return "The specified device is not available.";
    case kWaveNoMem:
        return "Unable to allocate or lock memory.";
    case kWaveHandleBusy:
        return "The wave output device is busy.";
    case kWaveDeviceFailed:
        return "The wave output device failed.";
    case kWaveError:
        return "Unspecified wave output error.";
    default:
        return std::string();
    }
}
} // namespace

void CheckWaveOut(int result, const std::string& detail)
{
    if (result == kWaveOk)
        return;
    std::string text = WaveErrorText(result);
    if (text.empty())
        throw EWaveOutError(result, "unknown wave out API error.");
    if (!detail.empty())
        text += " (" + detail + ")";
    throw EWaveOutError(result, text);
}

int SoundOutBufferLength(int rate, int channels, int bits)
{
    int64_t len = int64_t(channels) * (bits / 8) * rate * 2000 / 1000 / 4;
    return int((len + 3) / 4 * 4);
}

// ---------------------------------------------------------------------------

TEvent::TEvent(bool manualReset, bool initialState) : m_manual(manualReset), m_set(initialState)
{ }

void TEvent::SetEvent()
{
    std::function<void()> waker;
    {
        std::lock_guard<std::mutex> g(m_mutex);
        m_set = true;
        waker = m_waker;
    }
    m_cv.notify_all();
    if (waker)
        waker();
}

void TEvent::ResetEvent()
{
    std::lock_guard<std::mutex> g(m_mutex);
    m_set = false;
}

bool TEvent::IsSet() const
{
    std::lock_guard<std::mutex> g(m_mutex);
    return m_set;
}

bool TEvent::WaitFor(int timeoutMs)
{
    std::unique_lock<std::mutex> lk(m_mutex);
    auto ready = [this] { return m_set; };
    bool ok;
    if (timeoutMs < 0) {
        m_cv.wait(lk, ready);
        ok = true;
    } else {
        ok = m_cv.wait_for(lk, std::chrono::milliseconds(timeoutMs), ready);
    }
    if (ok && !m_manual)
        m_set = false;
    return ok;
}

void TEvent::SetWaker(std::function<void()> waker)
{
    std::lock_guard<std::mutex> g(m_mutex);
    m_waker = std::move(waker);
}

// ---------------------------------------------------------------------------

TMPThread::TMPThread(TMPThreadOwner* owner) : m_owner(owner)
{
    m_work.SetWaker([this] {
        // Taken so that a waiter that has just tested the event cannot miss
        // the wake-up.
        std::lock_guard<std::mutex> g(m_mutex);
        m_cv.notify_all();
    });
}

TMPThread::~TMPThread()
{
    Post(kMsgQuit);
    if (!m_started)
        Resume();
    if (m_thread.joinable()) {
        if (OnThread())
            m_thread.detach();
        else
            m_thread.join();
    }
    m_work.SetWaker(nullptr);
}

void TMPThread::Resume()
{
    std::lock_guard<std::mutex> g(m_mutex);
    if (m_started)
        return;
    m_started = true;
    m_thread = std::thread([this] { Run(); });
}

void TMPThread::Post(int msg, intptr_t wParam, intptr_t lParam)
{
    {
        std::lock_guard<std::mutex> g(m_mutex);
        m_queue.push_back({msg, wParam, lParam});
    }
    m_cv.notify_all();
}

void TMPThread::Sync()
{
    if (OnThread())
        return; // everything before is handled already
    if (m_ended)
        return;
    TSimpleEvent done;
    Post(kMsgSync, reinterpret_cast<intptr_t>(&done));
    // The thread ends only on the quit message, so the wait is bounded by
    // what is queued before; check for an ended thread now and then.
    while (!done.WaitFor(200)) {
        if (m_ended)
            return;
    }
}

void TMPThread::SetTimeout(int ms)
{
    {
        std::lock_guard<std::mutex> g(m_mutex);
        m_timeout = ms;
    }
    m_cv.notify_all();
}

void TMPThread::Guarded(int msg, intptr_t w, intptr_t l)
{
    try {
        m_owner->Dispatch(msg, w, l);
    } catch (const std::exception& e) {
        bool handled = false;
        if (OnException) {
            try {
                OnException(this, e, handled);
            } catch (...) {
            }
        }
        if (!handled)
            vplat::Trace(std::string("MP3 worker thread: ") + e.what());
    } catch (...) {
        vplat::Trace("MP3 worker thread: unknown exception");
    }
}

void TMPThread::Run()
{
    for (;;) {
        bool work = false, timedOut = false;
        std::deque<Msg> batch;
        {
            std::unique_lock<std::mutex> lk(m_mutex);
            auto ready = [this] { return !m_queue.empty() || m_work.IsSet(); };
            if (m_timeout < 0) {
                m_cv.wait(lk, ready);
            } else if (!m_cv.wait_for(lk, std::chrono::milliseconds(m_timeout), ready)) {
                timedOut = true;
            }
            work = !timedOut && m_work.IsSet();
            batch.swap(m_queue);
        }
        if (work)
            Guarded(kMsgWork, 0, 0);
        if (timedOut)
            Guarded(kMsgTimeout, 0, 0);
        for (const Msg& m : batch) {
            if (m.msg == kMsgQuit) {
                m_ended = true;
                // Wake anyone syncing on messages queued behind the quit.
                for (const Msg& r : batch)
                    if (r.msg == kMsgSync && r.w)
                        reinterpret_cast<TEvent*>(r.w)->SetEvent();
                std::lock_guard<std::mutex> g(m_mutex);
                for (const Msg& r : m_queue)
                    if (r.msg == kMsgSync && r.w)
                        reinterpret_cast<TEvent*>(r.w)->SetEvent();
                return;
            }
            if (m.msg == kMsgSync) {
                if (m.w)
                    reinterpret_cast<TEvent*>(m.w)->SetEvent();
                continue;
            }
            Guarded(m.msg, m.w, m.l);
        }
    }
}

// ---------------------------------------------------------------------------

TSoundOut::TSoundOut()
{
    m_allDone.SetEvent();
    // The sound layer keeps no per-device volume to read: the device plays
    // at full level and our gains scale the samples.
    m_deviceVolume = 100;
    m_thread = std::make_unique<TMPThread>(this);
    m_thread->OnException = [this](TMPThread*, const std::exception& e, bool& handled) {
        if (OnException)
            OnException(nullptr, e, handled);
    };
    m_thread->Resume();
}

TSoundOut::~TSoundOut()
{
    try {
        Close();
    } catch (...) {
    }
    m_thread.reset();
}

void TSoundOut::Open()
{
    if (m_active)
        return;
    try {
        m_posLock.Enter();
        m_lastPos = 0;
        m_posLock.Leave();
        vplat::SoundFormat fmt;
        fmt.sampleRate = m_rate;
        fmt.channels = m_channels;
        fmt.periodMs = 10;
        std::string err;
        m_out = vplat::OpenSoundOutput(gMP3WaveOutDevice.load(), fmt, &err);
        if (!m_out)
            CheckWaveOut(kWaveBadDevice, err);
        m_out->SetDoneCallback([this](uint64_t, bool) { m_thread->Post(kMsgWomDone); });
        m_bufLen = SoundOutBufferLength(m_rate, m_channels, m_bits);
        for (auto& b : m_buf)
            b.assign(size_t(m_bufLen), 0);
        ApplyVolume();
        m_thread->SetTimeout(100);
        m_current = 0;
        m_filled = 0;
        m_queued = 0;
        m_abort = false;
        m_allDone.SetEvent();
        m_active = true;
    } catch (...) {
        Close();
        throw;
    }
}

void TSoundOut::Close()
{
    m_queueLock.Enter();
    m_freeEvent = nullptr;
    m_doneEvent = nullptr;
    m_queueLock.Leave();
    if (m_out) {
        m_thread->SetTimeout(-1);
        if (m_active) {
            // A failed device cannot keep the output from closing.
            try {
                Flush();
                WaitDone();
            } catch (const std::exception& e) {
                vplat::Trace(std::string("MP3 sound output: ") + e.what());
            }
        }
        // Whatever has not played by now is dropped.
        m_out->Reset();
        m_out->Stop();
        m_thread->Sync();
        m_out.reset();
    }
    m_active = false;
    m_queued = 0;
    m_allDone.SetEvent();
    for (auto& b : m_buf)
        std::vector<uint8_t>().swap(b);
}

bool TSoundOut::Failed() const
{
    return m_out && m_out->Failed();
}

void TSoundOut::CheckDevice()
{
    if (m_out && m_out->Failed())
        CheckWaveOut(kWaveDeviceFailed);
}

bool TSoundOut::HasFreeBuffer()
{
    m_queueLock.Enter();
    bool free = m_active && m_queued.load() < 4 && m_filled < m_bufLen;
    m_queueLock.Leave();
    return free;
}

int TSoundOut::Write(const void* data, int count)
{
    const uint8_t* p = static_cast<const uint8_t*>(data);
    int taken = 0;
    while (count > 0 && HasFreeBuffer()) {
        int n = std::min(count, m_bufLen - m_filled);
        std::memcpy(m_buf[m_current].data() + m_filled, p, size_t(n));
        m_filled += n;
        p += n;
        count -= n;
        taken += n;
        if (m_filled >= m_bufLen)
            QueueCurrent();
    }
    return taken;
}

void TSoundOut::QueueCurrent()
{
    MP3_ASSERT(m_out != nullptr);
    int len;
    m_queueLock.Enter();
    int q = ++m_queued;
    if (q > 4) {
        --m_queued;
        m_queueLock.Leave();
        MP3_ASSERT(q <= 4);
    }
    m_allDone.ResetEvent();
    len = m_filled;
    m_filled = 0;
    m_queueLock.Leave();
    CheckDevice();
    const uint8_t* src = m_buf[m_current].data();
    double gl, gr;
    Gains(gl, gr);
    // The sound layer plays signed 16-bit samples; balance scales the sides.
    size_t samples = m_bits == 16 ? size_t(len) / 2 : size_t(len);
    m_conv.resize(samples);
    double top = std::max(gl, gr);
    double rl = top > 0 ? gl / top : 0.0, rr = top > 0 ? gr / top : 0.0;
    for (size_t i = 0; i < samples; ++i) {
        int v;
        if (m_bits == 16) {
            int16_t s;
            std::memcpy(&s, src + 2 * i, 2);
            v = s;
        } else {
            v = (int(src[i]) - 128) << 8;
        }
        if (m_channels == 2)
            v = int(v * ((i & 1) ? rr : rl));
        m_conv[i] = int16_t(std::clamp(v, -32768, 32767));
    }
    size_t frames = samples / size_t(m_channels);
    if (!m_out->Write(m_conv.data(), frames, uint64_t(m_current))) {
        --m_queued;
        if (m_queued < 1)
            m_allDone.SetEvent();
        CheckWaveOut(kWaveDeviceFailed);
    }
    m_current = (m_current + 1) % 4;
}

void TSoundOut::Flush()
{
    if (!m_active)
        return;
    m_queueLock.Enter();
    bool any = m_filled > 0;
    m_queueLock.Leave();
    if (!any)
        return;
    QueueCurrent();
    m_thread->Sync();
}

void TSoundOut::Pause()
{
    if (m_active && m_out)
        m_out->Pause(true);
}

void TSoundOut::Restart()
{
    if (m_active && m_out)
        m_out->Pause(false);
}

void TSoundOut::Reset()
{
    m_queueLock.Enter();
    m_filled = 0;
    m_queueLock.Leave();
    if (m_active && m_out)
        m_out->Reset();
    m_posLock.Enter();
    m_lastPos = m_out ? int64_t(m_out->PlayedFrames()) * m_channels * (m_bits / 8) : 0;
    m_posLock.Leave();
}

void TSoundOut::WaitDone()
{
    // Bounded by the audio that is queued: four buffers of half a second
    // at most, plus a margin for a slow device.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(2000 + 500 * 4);
    while (!m_abort && !m_allDone.IsSet()) {
        if (m_out && m_out->Failed())
            return;
        if (std::chrono::steady_clock::now() >= limit) {
            vplat::Trace("MP3 sound output: the device did not finish playing in time");
            return;
        }
        m_allDone.WaitFor(20);
    }
}

void TSoundOut::AbortWaits()
{
    m_abort = true;
    m_allDone.SetEvent();
}

int TSoundOut::FreePercent()
{
    if (!m_active || m_bufLen <= 0)
        return 0;
    m_queueLock.Enter();
    int64_t free = int64_t(3 - m_queued.load()) * m_bufLen + (m_bufLen - m_filled);
    m_queueLock.Leave();
    return int(free * 100 / (4 * int64_t(m_bufLen)));
}

int64_t TSoundOut::PlayedDelta()
{
    m_posLock.Enter();
    int64_t delta = 0;
    if (m_out) {
        int64_t pos = int64_t(m_out->PlayedFrames()) * m_channels * (m_bits / 8);
        delta = pos - m_lastPos;
        m_lastPos = pos;
    }
    m_posLock.Leave();
    if (m_out && m_out->Failed())
        CheckWaveOut(kWaveDeviceFailed);
    return delta;
}

void TSoundOut::SetFreeEvent(TEvent* event)
{
    m_queueLock.Enter();
    m_freeEvent = event;
    bool free = event && m_active && m_queued.load() < 4 && m_filled < m_bufLen;
    if (free)
        m_freeEvent = nullptr;
    m_queueLock.Leave();
    // A buffer may have come back between the caller's test and now.
    if (free)
        event->SetEvent();
}

void TSoundOut::SetDoneEvent(TEvent* event)
{
    m_queueLock.Enter();
    m_doneEvent = event;
    bool done = event && m_queued.load() < 1;
    if (done)
        m_doneEvent = nullptr;
    m_queueLock.Leave();
    if (done)
        event->SetEvent();
}

void TSoundOut::Gains(double& left, double& right) const
{
    double level = m_volume / 100.0;
    left = right = level;
    if (m_balance < 0)
        right = level * (100 + m_balance) / 100.0;
    else if (m_balance > 0)
        left = level * (100 - m_balance) / 100.0;
}

void TSoundOut::ApplyVolume()
{
    if (!m_out)
        return;
    double gl, gr;
    Gains(gl, gr);
    m_out->SetVolume(float(m_channels == 2 ? std::max(gl, gr) : gl));
}

void TSoundOut::SetVolume(int v)
{
    if (v < 0 || v > 100)
        return;
    m_volume = v;
    if (m_active)
        ApplyVolume();
}

void TSoundOut::SetBalance(int v)
{
    if (v < -100 || v > 100)
        return;
    m_balance = v;
    if (m_active)
        ApplyVolume();
}

void TSoundOut::Dispatch(int msg, intptr_t, intptr_t)
{
    if (msg == kMsgWomDone) {
        int q = --m_queued;
        if (q < 1) {
            if (q < 0)
                m_queued = 0;
            m_allDone.SetEvent();
            m_thread->SetTimeout(-1);
        } else {
            m_thread->SetTimeout(100);
        }
        TEvent* ev = nullptr;
        TEvent* done = nullptr;
        m_queueLock.Enter();
        if (m_freeEvent && m_active && m_queued.load() < 4 && m_filled < m_bufLen) {
            ev = m_freeEvent;
            m_freeEvent = nullptr;
        }
        if (m_doneEvent && m_queued.load() < 1) {
            done = m_doneEvent;
            m_doneEvent = nullptr;
        }
        m_queueLock.Leave();
        if (ev)
            ev->SetEvent();
        if (done)
            done->SetEvent();
        int64_t d = PlayedDelta();
        if (d > 0 && OnNotify)
            OnNotify(this, d);
    } else if (msg == kMsgTimeout) {
        if (!m_active)
            return;
        int64_t d = PlayedDelta();
        if (OnNotify)
            OnNotify(this, d);
    }
}

} // namespace mp3
