/*
 * Keeps every live timer in one list and gives each a due time on the default clock. On the real
 * clock a QTimer fires it; on a manual clock AdvanceSessionTimers picks the earliest due timer,
 * sets the clock to that moment and fires it. Both routes end in Fire, which sets the next due
 * time and then calls the handler.
 */
#include "core/UnitSessionTimer.h"

#include "platform/Clock.h"

#include <QCoreApplication>
#include <QTimer>
#include <algorithm>
#include <vector>

namespace {
// Never destroyed: timers owned by a static application object outlive
// every other static and unregister themselves in their destructors.
std::vector<TSessionTimer*>& AllTimers()
{
    static auto* timers = new std::vector<TSessionTimer*>;
    return *timers;
}

// An interval of 0 or less counts as 1 ms (1000 us). Without that floor a due time would not move
// forward and AdvanceSessionTimers would fire the same timer endlessly.
int64_t PeriodUs(int intervalMs)
{
    return int64_t(std::max(1, intervalMs)) * 1000;
}
} // namespace

TSessionTimer::TSessionTimer(const QString& name, int interval, std::function<void()> handler)
    : QObject(QCoreApplication::instance()), m_interval(interval), m_handler(std::move(handler))
{
    setObjectName(name);
    m_timer = new QTimer(this);
    m_timer->setObjectName(name);
    QObject::connect(m_timer, &QTimer::timeout, this, [this] {
        // The event loop's firing belongs to the real clock only.
        if (m_clock != &vplat::DefaultClock() || m_clock->IsManual())
            return;
        Fire();
    });
    AllTimers().push_back(this);
}

TSessionTimer::~TSessionTimer()
{
    auto& all = AllTimers();
    all.erase(std::remove(all.begin(), all.end(), this), all.end());
}

void TSessionTimer::Arm()
{
    // Stopped before the checks, so that a timer now disabled or on a manual clock has no event
    // loop firing left.
    m_timer->stop();
    if (!m_enabled)
        return;
    const vplat::Clock& clock = vplat::DefaultClock();
    m_clock = &clock;
    m_dueUs = clock.NowUs() + PeriodUs(m_interval);
    if (!clock.IsManual())
        m_timer->start(std::max(1, m_interval));
}

void TSessionTimer::Rearm()
{
    Arm();
}

void TSessionTimer::SetEnabled(bool on)
{
    if (on == m_enabled)
        return;
    m_enabled = on;
    Arm();
}

void TSessionTimer::SetInterval(int ms)
{
    if (ms == m_interval)
        return;
    m_interval = ms;
    Arm();
}

void TSessionTimer::Restart()
{
    m_enabled = true;
    Arm();
}

void TSessionTimer::Fire()
{
    if (!m_enabled)
        return;
    // Periodic like a window timer: the next period starts before the
    // handler, which may change it.
    if (m_clock)
        m_dueUs = m_clock->NowUs() + PeriodUs(m_interval);
    if (m_handler)
        m_handler();
}

void RearmSessionTimers()
{
    for (TSessionTimer* t : AllTimers())
        if (t->Enabled())
            t->Rearm();
}

namespace {
TSessionTimer* NextDue(const vplat::Clock& clock, int64_t byUs)
{
    TSessionTimer* next = nullptr;
    for (TSessionTimer* t : AllTimers()) {
        if (!t->Enabled() || t->ArmedOn() != &clock || t->DueUs() > byUs)
            continue;
        // The strict comparison lets the timer created first win when two are due at the same
        // time.
        if (!next || t->DueUs() < next->DueUs())
            next = t;
    }
    return next;
}
} // namespace

int64_t NextSessionTimerDueUs(const vplat::Clock& clock)
{
    TSessionTimer* t = NextDue(clock, INT64_MAX);
    return t ? t->DueUs() : -1;
}

void AdvanceSessionTimers(vplat::ManualClock& clock, int64_t ms)
{
    const int64_t end = clock.NowUs() + ms * 1000;
    // The search starts afresh after each firing, because handlers and events may enable, disable
    // or destroy timers. A 400 ms timer just armed and advanced by 1000 ms fires at 400 and 800;
    // the clock then stops at 1000 with 1200 as the next due time.
    for (;;) {
        QCoreApplication::processEvents();
        TSessionTimer* next = NextDue(clock, end);
        if (!next)
            break;
        clock.SetUs(next->DueUs());
        next->Fire();
    }
    clock.SetUs(end);
    QCoreApplication::processEvents();
}
