/*
 * Supplies the monotonic real clock, the forward-only setter of the manual one, and a process-wide
 * pointer that decides which clock DefaultClock() hands out.
 */
#include "platform/Clock.h"

#include <chrono>

namespace vplat {
namespace {
std::atomic<Clock*> gDefault{nullptr};
} // namespace

int64_t RealClock::NowUs() const
{
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

void ManualClock::SetUs(int64_t us)
{
    int64_t cur = m_now.load(std::memory_order_relaxed);
    // A failed exchange reloads cur, so the loop ends once the stored time has reached us.
    while (us > cur && !m_now.compare_exchange_weak(cur, us, std::memory_order_acq_rel)) {
    }
}

Clock& RealTime()
{
    static RealClock real;
    return real;
}

Clock& DefaultClock()
{
    Clock* c = gDefault.load(std::memory_order_acquire);
    return c ? *c : RealTime();
}

void SetDefaultClock(Clock* clock)
{
    gDefault.store(clock, std::memory_order_release);
}

} // namespace vplat
