// The MP3 player's threads and wave output: TMPThread, a worker thread with
// its own message queue and work event that dispatches to an owner, and
// TSoundOut, which keeps up to four half-second buffers queued on a
// buffered output of the sound layer and reports the bytes played from its
// own thread (the sound thread). Every wait on the device has a time limit.
//
// Threading: every lock is a std::mutex taken in a scope (lock_guard or
// unique_lock), every wait is a condition variable's. No two locks are
// held at once: a TSoundOut's queue and position locks never nest, the
// work event of a waiting thread is set after the queue lock is left, and
// no lock is held while an owner's handler runs.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace vplat {
class SoundOutput;
}

namespace mp3 {

// A broken precondition of the player's units: names the source line.
class EMP3Assertion : public std::logic_error {
public:
    using std::logic_error::logic_error;
};
[[noreturn]] void MP3AssertFailed(const char* file, int line, const char* what);
#define MP3_ASSERT(cond)                                                                                     \
    do {                                                                                                     \
        if (!(cond))                                                                                         \
            ::mp3::MP3AssertFailed(__FILE__, __LINE__, #cond);                                               \
    } while (0)

// A failure of the wave output (device error text).
class EWaveOutError : public std::runtime_error {
public:
    EWaveOutError(int code, const std::string& text) : std::runtime_error(text), m_code(code) { }
    int Code() const { return m_code; }

private:
    int m_code;
};

// Result codes of the wave output (the waveOut numbering where it has one).
enum : int {
    kWaveOk = 0,
    kWaveError = 1,     // unspecified device error
    kWaveBadDevice = 2, // no such device
    kWaveNoMem = 7,
    kWaveHandleBusy = 12, // device busy
    kWaveDeviceFailed = 1001,
};

// Raises EWaveOutError for any result but kWaveOk. A busy device is an
// error like any other (it is not silently passed over).
void CheckWaveOut(int result, const std::string& detail = std::string());

// Message numbers of the worker threads.
enum : int {
    kMsgWomDone = 957,
    kMsgQuit = 1054,
    kMsgWork = 1055,
    kMsgSync = 1056,
    kMsgTimeout = 1057,
};

class TMPThreadOwner {
public:
    virtual ~TMPThreadOwner() = default;
    virtual void Dispatch(int msg, intptr_t wParam, intptr_t lParam) = 0;
};

// A worker thread with its own message queue that dispatches to its owner,
// and a work switch: while it is on, the thread makes up a work message
// (1055) after each pass. Queue, work switch and the sync count share one
// mutex; every wait is on its condition variable.
class TMPThread {
public:
    using ExceptionHandler = std::function<void(TMPThread* sender, const std::exception& e, bool& handled)>;

    // Created suspended; Resume starts it.
    explicit TMPThread(TMPThreadOwner* owner);
    ~TMPThread();
    TMPThread(const TMPThread&) = delete;
    TMPThread& operator=(const TMPThread&) = delete;

    void Resume();
    void Post(int msg, intptr_t wParam = 0, intptr_t lParam = 0);
    // Returns once every message posted before has been handled (or the
    // thread has ended).
    void Sync();
    // The work event: set, the thread runs work steps back to back.
    void SetWork();
    void ResetWork();
    bool WorkSet() const;
    // Wait time-out in ms; negative means no limit.
    void SetTimeout(int ms);
    bool OnThread() const { return std::this_thread::get_id() == m_thread.get_id(); }

    ExceptionHandler OnException;

private:
    struct Msg {
        int msg;
        intptr_t w, l;
    };
    void Run();
    void Guarded(int msg, intptr_t w, intptr_t l);
    void EndSyncs(); // caller holds m_mutex

    TMPThreadOwner* m_owner;
    mutable std::mutex m_mutex;
    std::condition_variable m_cv;     // the thread waits here: messages, work, time-out
    std::condition_variable m_syncCv; // Sync waits here
    std::deque<Msg> m_queue;
    bool m_work = false;
    int m_timeout = -1;
    uint64_t m_syncPosted = 0, m_syncDone = 0;
    bool m_started = false;
    bool m_ended = false;
    std::thread m_thread;
};

// Unit-wide wave-out device index that TSoundOut opens (set by the
// player's AudioID).
extern std::atomic<int> gMP3WaveOutDevice;

class TSoundOut : public TMPThreadOwner {
public:
    using NotifyHandler = std::function<void(TSoundOut* sender, int64_t bytes)>;

    TSoundOut();
    ~TSoundOut() override;

    void Open(); // UI thread; raises EWaveOutError
    void Close();
    // Copies what fits into the free buffers; returns the bytes taken.
    int Write(const void* data, int count);
    void Flush();
    void Pause();
    void Restart();
    void Reset();
    // Waits until the queued audio has played, the wait was aborted, or the
    // time the queued audio needs (plus a margin) has passed.
    void WaitDone();
    // Ends a WaitDone in progress and every later one until the next Open.
    void AbortWaits();
    bool HasFreeBuffer();
    int FreePercent();
    int64_t PlayedDelta();
    // The free-space event: the sound thread sets the work event of
    // `waiter` once a buffer is free (at once when one is free now), then
    // forgets it. nullptr forgets the one held.
    void SetFreeEvent(TMPThread* waiter);
    // The same once nothing is queued any more, so a producer need not
    // block while the last buffers play.
    void SetDoneEvent(TMPThread* waiter);
    bool AllDone() const;
    bool Failed() const;

    void SetSamplesPerSec(int v)
    {
        if (v > 0)
            m_rate = v;
    }
    void SetChannels(int v)
    {
        if (v == 1 || v == 2)
            m_channels = v;
    }
    void SetBits(int v)
    {
        if (v == 8 || v == 16)
            m_bits = v;
    }
    void SetVolume(int v);
    void SetBalance(int v);
    int SamplesPerSec() const { return m_rate; }
    int Channels() const { return m_channels; }
    int Bits() const { return m_bits; }
    int Volume() const { return m_volume; }
    int Balance() const { return m_balance; }
    bool Active() const { return m_active; }
    int BufferLength() const { return m_bufLen; }
    int Queued() const { return m_queued.load(); }
    // Volume of the output device read at creation (0 to 100).
    int DeviceVolume() const { return m_deviceVolume; }
    // Left and right gains (0 to 1) that volume and balance give.
    void Gains(double& left, double& right) const;

    NotifyHandler OnNotify;
    TMPThread::ExceptionHandler OnException;

    void Dispatch(int msg, intptr_t wParam, intptr_t lParam) override;

private:
    void QueueCurrent();
    void ApplyVolume();
    void CheckDevice();
    bool FreeLocked() const; // caller holds m_queueLock
    void BufferDone();       // sound thread: one buffer came back

    int m_rate = 44100, m_channels = 2, m_bits = 16;
    std::atomic<bool> m_active{false};
    int m_volume = 100, m_balance = 0, m_deviceVolume = 100;
    std::unique_ptr<vplat::SoundOutput> m_out;
    std::vector<uint8_t> m_buf[4];
    int m_current = 0;
    int m_filled = 0;
    std::atomic<int> m_queued{0};
    int m_bufLen = 0;
    std::unique_ptr<TMPThread> m_thread;
    // Queue lock: filled count, queued count changes that must agree with
    // it, the free-space and done slots, the all-done state and its waits.
    mutable std::mutex m_queueLock;
    std::condition_variable m_allDoneCv;
    bool m_allDone = true; // no buffer queued
    TMPThread* m_freeWaiter = nullptr;
    TMPThread* m_doneWaiter = nullptr;
    std::atomic<bool> m_abort{false};
    std::mutex m_posLock; // device position and last position
    int64_t m_lastPos = 0;
    std::vector<int16_t> m_conv;
};

// Buffer length in bytes for a format: half a second, a multiple of 4.
int SoundOutBufferLength(int rate, int channels, int bits);

} // namespace mp3
