#include "core/UnitSessionTimer.h"

#include <QCoreApplication>
#include <QTimer>
#include <algorithm>
#include <vector>

namespace {
bool gVirtual = false;
long long gVirtualNow = 0;
std::vector<TSessionTimer*>& AllTimers()
{
    static std::vector<TSessionTimer*> timers;
    return timers;
}
} // namespace

TSessionTimer::TSessionTimer(const QString& name, int interval, std::function<void()> handler)
    : QObject(QCoreApplication::instance()), m_interval(interval), m_handler(std::move(handler))
{
    setObjectName(name);
    m_timer = new QTimer(this);
    m_timer->setObjectName(name);
    QObject::connect(m_timer, &QTimer::timeout, this, [this] { Fire(); });
    AllTimers().push_back(this);
}

TSessionTimer::~TSessionTimer()
{
    auto& all = AllTimers();
    all.erase(std::remove(all.begin(), all.end(), this), all.end());
}

void TSessionTimer::Arm()
{
    m_timer->stop();
    if (!m_enabled)
        return;
    if (gVirtual)
        m_dueAt = gVirtualNow + std::max(1, m_interval);
    else
        m_timer->start(std::max(1, m_interval));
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
    if (gVirtual)
        m_dueAt = gVirtualNow + std::max(1, m_interval);
    if (m_handler)
        m_handler();
}

void UseVirtualClock(bool on)
{
    if (on == gVirtual)
        return;
    gVirtual = on;
    for (TSessionTimer* t : AllTimers()) {
        if (t->Enabled()) {
            t->SetEnabled(false);
            t->SetEnabled(true);
        }
    }
}

bool VirtualClockOn()
{
    return gVirtual;
}

long long VirtualNow()
{
    return gVirtualNow;
}

void AdvanceVirtualClock(int ms)
{
    const long long end = gVirtualNow + ms;
    for (;;) {
        QCoreApplication::processEvents();
        TSessionTimer* next = nullptr;
        for (TSessionTimer* t : AllTimers())
            if (t->Enabled() && t->DueAt() <= end && (!next || t->DueAt() < next->DueAt()))
                next = t;
        if (!next)
            break;
        gVirtualNow = std::max(gVirtualNow, next->DueAt());
        next->Fire();
    }
    gVirtualNow = end;
    QCoreApplication::processEvents();
}
