// One clock for everything that waits: session timers, the fake sound
// devices, the voice engine, the jitter buffer and retries. The real clock
// is the monotonic system clock; the manual clock moves only when a test
// moves it, so a test steps simulated seconds in milliseconds over real
// sockets instead of sleeping.
//
// Threading: NowUs() may be called from any thread on either clock. A
// ManualClock is moved by one thread (the test's); readers on other threads
// see each move whole. Nothing here blocks: a unit that must wait for a due
// time on the real clock waits on its own condition variable (so its stop
// flag can wake it); on a manual clock such units are stepped by the test
// (the voice engine's Tick(), the fake sound backend's Advance()).
#pragma once
#include <atomic>
#include <cstdint>

namespace vplat {

class Clock {
public:
    virtual ~Clock() = default;
    // Monotonic microseconds; the origin is the clock's own.
    virtual int64_t NowUs() const = 0;
    // True for a clock that only a test moves.
    virtual bool IsManual() const { return false; }

    int64_t NowMs() const { return NowUs() / 1000; }
    // The due time `ms` from now, in the clock's microseconds.
    int64_t DueInMs(int64_t ms) const { return NowUs() + ms * 1000; }
    bool Reached(int64_t dueUs) const { return NowUs() >= dueUs; }
    // Microseconds left until dueUs (0 once reached).
    int64_t UsUntil(int64_t dueUs) const
    {
        const int64_t left = dueUs - NowUs();
        return left > 0 ? left : 0;
    }
};

class RealClock final : public Clock {
public:
    int64_t NowUs() const override;
};

class ManualClock final : public Clock {
public:
    explicit ManualClock(int64_t startUs = 0) : m_now(startUs) { }
    int64_t NowUs() const override { return m_now.load(std::memory_order_acquire); }
    bool IsManual() const override { return true; }

    // Time never goes back: a smaller value is ignored.
    void SetUs(int64_t us);
    void AdvanceUs(int64_t us) { SetUs(NowUs() + us); }
    void AdvanceMs(int64_t ms) { AdvanceUs(ms * 1000); }

private:
    std::atomic<int64_t> m_now;
};

// The process's real clock.
Clock& RealTime();

// The clock that units without a clock of their own read (the session
// timers, the protocol library's retries). Real unless a test installs
// another with SetDefaultClock; nullptr puts the real one back. The clock
// installed must outlive its use.
Clock& DefaultClock();
void SetDefaultClock(Clock* clock);

} // namespace vplat
