// The MP3 player's threads and wave output: TMPThread, a worker thread with
// its own message queue that dispatches to an owner; small event and lock
// wrappers; and TSoundOut, which keeps up to four half-second buffers queued
// on a device of the sound layer and reports the bytes played from its own
// thread. Every wait on the device has a time limit.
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

// Manual- or auto-reset event. Waiters of several objects (the worker
// thread) register a wake-up that Set calls under their own lock.
class TEvent {
public:
    explicit TEvent(bool manualReset = true, bool initialState = false);
    virtual ~TEvent() = default;
    void SetEvent();
    void ResetEvent();
    bool IsSet() const;
    // True when set within timeoutMs (negative: no limit).
    bool WaitFor(int timeoutMs);
    // Wake-up hook for a thread that waits on this event and on its queue.
    void SetWaker(std::function<void()> waker);

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_manual;
    bool m_set;
    std::function<void()> m_waker;
};

class TSimpleEvent : public TEvent {
public:
    TSimpleEvent() : TEvent(true, false) { }
};

class TCriticalSection {
public:
    void Enter() { m_mutex.lock(); }
    void Leave() { m_mutex.unlock(); }

private:
    std::recursive_mutex m_mutex;
};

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
    TEvent& WorkEvent() { return m_work; }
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

    TMPThreadOwner* m_owner;
    TEvent m_work{true, false};
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::deque<Msg> m_queue;
    int m_timeout = -1;
    bool m_started = false;
    std::atomic<bool> m_ended{false};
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
    void SetFreeEvent(TEvent* event);
    // Sets event once nothing is queued any more (at once when that holds
    // now), so a producer need not block while the last buffers play.
    void SetDoneEvent(TEvent* event);
    bool AllDone() const { return m_allDone.IsSet(); }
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
    TCriticalSection m_queueLock;
    TEvent* m_freeEvent = nullptr;
    TEvent* m_doneEvent = nullptr;
    TSimpleEvent m_allDone;
    std::atomic<bool> m_abort{false};
    TCriticalSection m_posLock;
    int64_t m_lastPos = 0;
    std::vector<int16_t> m_conv;
};

// Buffer length in bytes for a format: half a second, a multiple of 4.
int SoundOutBufferLength(int rate, int channels, int bits);

} // namespace mp3
