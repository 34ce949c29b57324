// The session timers of the main window (log-in delay, forced log-out
// delay, registration, display tick) as the terminal core owns them, so the
// terminal runs without a window. Each behaves like a window timer: an
// enabled flag and an interval; changing the interval of an enabled timer
// starts its period anew.
//
// For tests the timers can run on a virtual clock instead of the event
// loop: UseVirtualClock(true) and then AdvanceVirtualClock(ms) fires every
// timer that falls due, in time order, with the Qt events that arrived in
// between handled before each firing.
#pragma once
#include <QObject>
#include <QString>
#include <functional>

class QTimer;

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

    // Virtual clock: when this timer fires next (ms of virtual time).
    long long DueAt() const { return m_dueAt; }
    void Fire();

private:
    void Arm();

    int m_interval;
    bool m_enabled = false;
    long long m_dueAt = 0;
    std::function<void()> m_handler;
    QTimer* m_timer = nullptr;
};

void UseVirtualClock(bool on);
bool VirtualClockOn();
long long VirtualNow();
// Advances virtual time by ms, firing due timers in order.
void AdvanceVirtualClock(int ms);
