// The session timers of the main window (log-in delay, forced log-out
// delay, registration, display tick) as the terminal core owns them, so the
// terminal runs without a window. Each behaves like a window timer: an
// enabled flag and an interval; changing the interval of an enabled timer
// starts its period anew; a timer is periodic until its handler stops it.
//
// Time is the one clock of the program (vplat::DefaultClock()). On the real
// clock the event loop fires the timers. On a manual clock nothing fires by
// itself: AdvanceSessionTimers moves the clock and fires every timer that
// falls due on the way, in time order, so a test steps simulated seconds in
// milliseconds.
//
// Threads: everything here runs on the UI thread.
#pragma once
#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>

class QTimer;

namespace vplat {
class Clock;
class ManualClock;
} // namespace vplat

class TSessionTimer : public QObject {
public:
    TSessionTimer(const QString& name, int interval, std::function<void()> handler);
    ~TSessionTimer() override;

    void SetEnabled(bool on);
    bool Enabled() const { return m_enabled; }
    void SetInterval(int ms);
    int Interval() const { return m_interval; }
    // Disabled, then enabled: a fresh period.
    void Restart();
    // The window timer's words, for the main window's timers: start()
    // begins a fresh period (also when running), stop() disables.
    void start() { Restart(); }
    void stop() { SetEnabled(false); }
    bool isActive() const { return m_enabled; }
    int interval() const { return m_interval; }
    void setInterval(int ms) { SetInterval(ms); }

    // When the timer fires next, in microseconds of the clock it was armed
    // on (meaningful while enabled).
    int64_t DueUs() const { return m_dueUs; }
    const vplat::Clock* ArmedOn() const { return m_clock; }
    // Runs the handler as a firing of the timer would.
    void Fire();
    // Arms the timer anew on the default clock (its period starts now).
    void Rearm();

private:
    void Arm();

    int m_interval;
    bool m_enabled = false;
    int64_t m_dueUs = 0;
    // The clock the due time belongs to: a firing armed on another clock
    // (a test changed the default) is not taken.
    const vplat::Clock* m_clock = nullptr;
    std::function<void()> m_handler;
    QTimer* m_timer = nullptr;
};

// Arms every enabled session timer anew on the default clock: after a test
// has installed a manual clock with vplat::SetDefaultClock, or put the real
// one back.
void RearmSessionTimers();

// The earliest due time of an enabled timer on clock, or -1 when none is
// enabled there.
int64_t NextSessionTimerDueUs(const vplat::Clock& clock);

// Moves clock forward by ms, firing every session timer that falls due on
// the way at its due time, in time order. Events that arrived meanwhile
// (the receive thread's hand-offs) are handled before each firing and at
// the end.
void AdvanceSessionTimers(vplat::ManualClock& clock, int64_t ms);
