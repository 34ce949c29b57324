/*
 * Plays PCM data through a sound device, using four buffers in rotation and a worker thread for
 * the device's notices. Write fills the current buffer, and QueueCurrent converts it to 16-bit
 * samples and hands it over. A done notice travels through the TMPThread queue to Dispatch and
 * BufferDone, which frees the place and wakes waiting threads. The fill and queue state goes with
 * m_queueLock and the last play position with m_posLock, while TMPThread has its own mutex. Open
 * has to precede Write, and Close gives queued sound a limited time to finish.
 */
#include "MP3SoundOut.h"

#include "platform/ByteOrder.h"
#include "platform/SoundDevice.h"
#include "platform/Trace.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace mp3 {

// Read once in Open, so a change takes effect with the next opening and not on a running output.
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

// The detail is added in brackets to known errors; a code without a text of its own gets the
// general message and drops the detail.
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

// A quarter of two seconds of sound, rounded up to a multiple of 4 bytes, the size of a 16-bit
// stereo frame. 44100 Hz, stereo, 16 bits gives 352800 / 4 = 88200; 22050 Hz, mono, 8 bits gives
// 11025, rounded to 11028.
int SoundOutBufferLength(int rate, int channels, int bits)
{
    int64_t len = int64_t(channels) * (bits / 8) * rate * 2000 / 1000 / 4;
    return int((len + 3) / 4 * 4);
}

// ---------------------------------------------------------------------------

TMPThread::TMPThread(TMPThreadOwner* owner) : m_owner(owner)
{ }

// Quit goes through the queue like other messages, so those posted earlier are still dispatched
// and the owner must stay alive until the join returns. A thread not yet started is started here
// to work off its queue.
TMPThread::~TMPThread()
{
    Post(kMsgQuit);
    if (!m_started)
        Resume();
    if (m_thread.joinable()) {
        // A thread cannot join itself, so destruction from within one of its own handlers detaches
        // instead.
        if (OnThread())
            m_thread.detach();
        else
            m_thread.join();
    }
}

void TMPThread::Resume()
{
    std::lock_guard<std::mutex> g(m_mutex);
    if (m_started)
        return;
    m_started = true;
    m_thread = std::thread([this] { Run(); });
}

// Messages posted before Resume are kept and handled once the thread runs.
void TMPThread::Post(int msg, intptr_t wParam, intptr_t lParam)
{
    {
        std::lock_guard<std::mutex> g(m_mutex);
        m_queue.push_back({msg, wParam, lParam});
    }
    m_cv.notify_all();
}

// The worker must have been started, or the wait does not end. The caller must not hold a lock
// that a handler needs, such as m_queueLock, or both wait for each other.
void TMPThread::Sync()
{
    if (OnThread())
        return; // everything before is handled already
    std::unique_lock<std::mutex> lk(m_mutex);
    if (m_ended)
        return;
    // The sync message carries its ticket; the thread takes the queue in
    // order, so every message before it is handled once its ticket is done.
    const uint64_t ticket = ++m_syncPosted;
    m_queue.push_back({kMsgSync, intptr_t(ticket), 0});
    m_cv.notify_all();
    m_syncCv.wait(lk, [&] { return m_syncDone >= ticket || m_ended; });
}

// The work flag is a state, not a message: while it is set, Run sends kMsgWork on each pass
// without waiting. ResetWork has to be called when nothing is left to do, or the loop spins.
void TMPThread::SetWork()
{
    {
        std::lock_guard<std::mutex> g(m_mutex);
        m_work = true;
    }
    m_cv.notify_all();
}

void TMPThread::ResetWork()
{
    std::lock_guard<std::mutex> g(m_mutex);
    m_work = false;
}

bool TMPThread::WorkSet() const
{
    std::lock_guard<std::mutex> g(m_mutex);
    return m_work;
}

void TMPThread::SetTimeout(int ms)
{
    {
        std::lock_guard<std::mutex> g(m_mutex);
        m_timeout = ms;
    }
    m_cv.notify_all();
}

// Keeps exceptions inside the thread, where one that escaped would end the program. A
// std::exception goes to OnException and is traced if the handler leaves handled false; an
// exception thrown by the handler itself is swallowed.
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

// The caller holds m_mutex, so a Sync cannot slip in between its test of m_ended and its wait.
void TMPThread::EndSyncs()
{
    m_ended = true;
    m_syncCv.notify_all();
}

void TMPThread::Run()
{
    for (;;) {
        bool work = false, timedOut = false;
        std::deque<Msg> batch;
        {
            std::unique_lock<std::mutex> lk(m_mutex);
            auto ready = [this] { return !m_queue.empty() || m_work; };
            // A negative timeout waits without limit. Otherwise wait_for returns false when the
            // whole time passed with neither a message nor work, so a steady flow of either holds
            // back kMsgTimeout.
            if (m_timeout < 0)
                m_cv.wait(lk, ready);
            else if (!m_cv.wait_for(lk, std::chrono::milliseconds(m_timeout), ready))
                timedOut = true;
            work = !timedOut && m_work;
            // Taking the whole queue at once lets handlers run without the lock and post new
            // messages, which wait for the next pass.
            batch.swap(m_queue);
        }
        if (work)
            Guarded(kMsgWork, 0, 0);
        if (timedOut)
            Guarded(kMsgTimeout, 0, 0);
        for (const Msg& m : batch) {
            if (m.msg == kMsgQuit) {
                // Anyone syncing on messages queued behind the quit returns.
                std::lock_guard<std::mutex> g(m_mutex);
                EndSyncs();
                return;
            }
            if (m.msg == kMsgSync) {
                {
                    std::lock_guard<std::mutex> g(m_mutex);
                    m_syncDone = std::max(m_syncDone, uint64_t(m.w));
                }
                m_syncCv.notify_all();
                continue;
            }
            Guarded(m.msg, m.w, m.l);
        }
    }
}

// ---------------------------------------------------------------------------

TSoundOut::TSoundOut()
{
    // The sound layer keeps no per-device volume to read: the device plays
    // at full level and our gains scale the samples.
    m_deviceVolume = 100;
    m_thread = std::make_unique<TMPThread>(this);
    // Set before Resume, so the worker cannot be running while the handler is assigned. Its thread
    // argument is passed on as null.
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
    // The worker calls back into this object, so it is ended here, while the locks and buffers it
    // uses still exist.
    m_thread.reset();
}

// Does nothing when already open. If a step throws, Close undoes what was done and the error goes
// on to the caller.
void TSoundOut::Open()
{
    if (m_active)
        return;
    try {
        {
            std::lock_guard<std::mutex> g(m_posLock);
            m_lastPos = 0;
        }
        vplat::SoundFormat fmt;
        fmt.sampleRate = m_rate;
        fmt.channels = m_channels;
        fmt.periodMs = 10;
        std::string err;
        m_out = vplat::OpenSoundOutput(gMP3WaveOutDevice.load(), fmt, &err);
        if (!m_out)
            CheckWaveOut(kWaveBadDevice, err);
        // The callback just posts; the counting in BufferDone then happens on the worker, in order
        // with the other messages.
        m_out->SetDoneCallback([this](uint64_t, bool) { m_thread->Post(kMsgWomDone); });
        m_bufLen = SoundOutBufferLength(m_rate, m_channels, m_bits);
        for (auto& b : m_buf)
            b.assign(size_t(m_bufLen), 0);
        ApplyVolume();
        m_thread->SetTimeout(100);
        m_current = 0;
        m_abort = false;
        {
            std::lock_guard<std::mutex> g(m_queueLock);
            m_filled = 0;
            m_queued = 0;
            m_allDone = true;
        }
        m_allDoneCv.notify_all();
        // Set last: until then FreeLocked refuses data and kMsgTimeout is ignored.
        m_active = true;
    } catch (...) {
        Close();
        throw;
    }
}

// Can be called repeatedly and after a failed Open, where m_active is still false and the flush
// and wait are left out.
void TSoundOut::Close()
{
    {
        std::lock_guard<std::mutex> g(m_queueLock);
        m_freeWaiter = nullptr;
        m_doneWaiter = nullptr;
    }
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
        // Whatever has not played by now is dropped; the sound thread then
        // takes the last buffer-done notices before the output goes.
        m_out->Reset();
        m_out->Stop();
        m_thread->Sync();
        m_out.reset();
    }
    m_active = false;
    {
        std::lock_guard<std::mutex> g(m_queueLock);
        m_queued = 0;
        m_allDone = true;
        // A waiter handed over while the last notices came is forgotten too.
        m_freeWaiter = nullptr;
        m_doneWaiter = nullptr;
    }
    m_allDoneCv.notify_all();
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

// The caller holds m_queueLock. The count tells whether one of the four buffers is not with the
// device, the fill level whether the current one has room.
bool TSoundOut::FreeLocked() const
{
    return m_active && m_queued.load() < 4 && m_filled < m_bufLen;
}

bool TSoundOut::HasFreeBuffer()
{
    std::lock_guard<std::mutex> g(m_queueLock);
    return FreeLocked();
}

bool TSoundOut::AllDone() const
{
    std::lock_guard<std::mutex> g(m_queueLock);
    return m_allDone;
}

// Returns the number of bytes accepted, which may be less than count or 0; the caller keeps the
// rest. With 88200-byte buffers, three queued, 88000 bytes filled and 1000 offered, 200 bytes
// complete the last buffer and Write returns 200.
int TSoundOut::Write(const void* data, int count)
{
    const uint8_t* p = static_cast<const uint8_t*>(data);
    int taken = 0;
    while (count > 0 && HasFreeBuffer()) {
        int n = std::min(count, m_bufLen - m_filled);
        std::memcpy(m_buf[m_current].data() + m_filled, p, size_t(n));
        {
            std::lock_guard<std::mutex> g(m_queueLock);
            m_filled += n;
        }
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
    int len = 0;
    {
        std::lock_guard<std::mutex> g(m_queueLock);
        // Counted before the device gets the buffer, because a done notice may follow at once and
        // BufferDone has to find it counted.
        const int q = ++m_queued;
        if (q > 4)
            --m_queued;
        else {
            m_allDone = false;
            len = m_filled;
            m_filled = 0;
        }
        MP3_ASSERT(q <= 4);
    }
    CheckDevice();
    const uint8_t* src = m_buf[m_current].data();
    double gl, gr;
    Gains(gl, gr);
    // The sound layer plays signed 16-bit samples; balance scales the sides.
    size_t samples = m_bits == 16 ? size_t(len) / 2 : size_t(len);
    m_conv.resize(samples);
    // ApplyVolume gives the louder side to the device as its volume, so the samples get just the
    // ratio between the sides. Volume 80 and balance -50 give gains 0.8 and 0.4, hence factors 1
    // and 0.5. The test of top avoids a division by zero at volume 0.
    double top = std::max(gl, gr);
    double rl = top > 0 ? gl / top : 0.0, rr = top > 0 ? gr / top : 0.0;
    for (size_t i = 0; i < samples; ++i) {
        int v;
        // Eight-bit PCM is unsigned with silence at 128: 0 becomes -32768, 128 becomes 0 and 255
        // becomes 32512.
        if (m_bits == 16)
            v = int16_t(vplat::GetLE16(src + 2 * i));
        else
            v = (int(src[i]) - 128) << 8;
        // Stereo samples alternate, left at even and right at odd indexes. Balance is fixed here,
        // so a later change does not touch buffers already queued.
        if (m_channels == 2)
            v = int(v * ((i & 1) ? rr : rl));
        m_conv[i] = int16_t(std::clamp(v, -32768, 32767));
    }
    size_t frames = samples / size_t(m_channels);
    if (!m_out->Write(m_conv.data(), frames, uint64_t(m_current))) {
        {
            std::lock_guard<std::mutex> g(m_queueLock);
            // A refused buffer is taken out of the count again, and m_current stays where it is.
            if (--m_queued < 1)
                m_allDone = true;
        }
        m_allDoneCv.notify_all();
        CheckWaveOut(kWaveDeviceFailed);
    }
    m_current = (m_current + 1) % 4;
}

// Sends a partly filled buffer as a short one. The Sync lets the worker deal with the messages
// posted so far before the caller goes on.
void TSoundOut::Flush()
{
    if (!m_active)
        return;
    {
        std::lock_guard<std::mutex> g(m_queueLock);
        if (m_filled <= 0)
            return;
    }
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
    {
        std::lock_guard<std::mutex> g(m_queueLock);
        m_filled = 0;
    }
    if (m_active && m_out)
        m_out->Reset();
    std::lock_guard<std::mutex> g(m_posLock);
    // The position is kept in bytes, so a 16-bit stereo frame counts 4. Taking it as the new base
    // keeps PlayedDelta from reporting sound from before the reset.
    m_lastPos = m_out ? int64_t(m_out->PlayedFrames()) * m_channels * (m_bits / 8) : 0;
}

// Returns without an error on abort, device failure and timeout alike; AllDone and Failed tell
// them apart from a finished queue. BufferDone sets m_allDone on the worker, so a wait made on
// that thread holds it up.
void TSoundOut::WaitDone()
{
    // Bounded by the audio that is queued: four buffers of half a second
    // at most, plus a margin for a slow device. A device that fails sends
    // no more notices, so the wait looks at it now and then.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(2000 + 500 * 4);
    std::unique_lock<std::mutex> lk(m_queueLock);
    while (!m_abort && !m_allDone) {
        if (m_out && m_out->Failed())
            return;
        if (std::chrono::steady_clock::now() >= limit) {
            lk.unlock();
            vplat::Trace("MP3 sound output: the device did not finish playing in time");
            return;
        }
        m_allDoneCv.wait_for(lk, std::chrono::milliseconds(20));
    }
}

// The abort stays in force until the next Open, so later waits, the one in Close included, return
// at once.
void TSoundOut::AbortWaits()
{
    {
        std::lock_guard<std::mutex> g(m_queueLock);
        m_abort = true;
    }
    m_allDoneCv.notify_all();
}

int TSoundOut::FreePercent()
{
    if (!m_active || m_bufLen <= 0)
        return 0;
    int64_t free;
    {
        std::lock_guard<std::mutex> g(m_queueLock);
        // The current buffer counts with its unfilled part, the other unqueued ones in full. With
        // one queued and the current half full, 2.5 of 4 are free and the result is 62. With four
        // queued and nothing filled, the first term is minus one buffer and cancels the second.
        free = int64_t(3 - m_queued.load()) * m_bufLen + (m_bufLen - m_filled);
    }
    return int(free * 100 / (4 * int64_t(m_bufLen)));
}

// Reading and storing the position under one lock keeps two threads from counting the same bytes
// twice. On a failed device it throws after the position has been stored.
int64_t TSoundOut::PlayedDelta()
{
    int64_t delta = 0;
    {
        std::lock_guard<std::mutex> g(m_posLock);
        if (m_out) {
            int64_t pos = int64_t(m_out->PlayedFrames()) * m_channels * (m_bits / 8);
            delta = pos - m_lastPos;
            m_lastPos = pos;
        }
    }
    if (m_out && m_out->Failed())
        CheckWaveOut(kWaveDeviceFailed);
    return delta;
}

// The registration serves once: BufferDone clears it when it signals the thread, and null cancels
// it.
void TSoundOut::SetFreeEvent(TMPThread* waiter)
{
    bool now;
    {
        std::lock_guard<std::mutex> g(m_queueLock);
        // A buffer may have come back between the caller's test and now.
        now = waiter && FreeLocked();
        m_freeWaiter = now ? nullptr : waiter;
    }
    if (now)
        waiter->SetWork();
}

void TSoundOut::SetDoneEvent(TMPThread* waiter)
{
    bool now;
    {
        std::lock_guard<std::mutex> g(m_queueLock);
        // Data in the unqueued current buffer does not count here, so a caller that wants it
        // played has to call Flush first.
        now = waiter && m_queued.load() < 1;
        m_doneWaiter = now ? nullptr : waiter;
    }
    if (now)
        waiter->SetWork();
}

// Balance lowers one side and leaves the other at the full level. Volume 80 and balance 25 give
// left 0.8 * 75 / 100 = 0.6 and right 0.8.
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

// Values out of range are ignored, not clamped. One set while closed is kept and applied by Open.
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

// Waiters are picked under the lock but signalled after it, so the other thread's mutex is not
// taken while m_queueLock is held.
void TSoundOut::BufferDone()
{
    TMPThread* freeWaiter = nullptr;
    TMPThread* doneWaiter = nullptr;
    bool idle;
    {
        std::lock_guard<std::mutex> g(m_queueLock);
        if (--m_queued < 1) {
            // A notice handled after the count was already zeroed would leave it negative.
            m_queued = 0;
            m_allDone = true;
        }
        idle = m_allDone;
        if (m_freeWaiter && FreeLocked())
            std::swap(freeWaiter, m_freeWaiter);
        if (m_doneWaiter && idle)
            std::swap(doneWaiter, m_doneWaiter);
    }
    if (idle)
        m_allDoneCv.notify_all();
    // While sound is queued, the timeout makes Run send kMsgTimeout between notices, so progress
    // can be reported more often than once per buffer.
    m_thread->SetTimeout(idle ? -1 : 100);
    if (freeWaiter)
        freeWaiter->SetWork();
    if (doneWaiter)
        doneWaiter->SetWork();
}

void TSoundOut::Dispatch(int msg, intptr_t, intptr_t)
{
    if (msg == kMsgWomDone) {
        // The bookkeeping comes first: PlayedDelta throws on a failed device, and the waiters have
        // to be woken by then. The exception is caught in Guarded, which passes it to OnException.
        BufferDone();
        int64_t d = PlayedDelta();
        if (d > 0 && OnNotify)
            OnNotify(this, d);
    } else if (msg == kMsgTimeout) {
        if (!m_active)
            return;
        // A delta of 0 is reported here too, unlike after a done notice.
        int64_t d = PlayedDelta();
        if (OnNotify)
            OnNotify(this, d);
    }
}

} // namespace mp3
