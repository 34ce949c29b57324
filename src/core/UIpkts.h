// The receive path from the protocol library to the event processor: a
// receive thread (or the polling timer) fills the one receive buffer and the
// UI thread hands the message to the event processor, one at a time.
//
// Threads and waits (nothing spins; every wait blocks until data or a stop):
// - The receive thread waits for the slot to be free (a condition variable:
//   the UI thread's hand-off and the lamp timer's watchdog resume it), then
//   for a message in the library's receive queue, takes it into the slot
//   and posts the hand-off to the UI thread.
// - The UI thread hands the slot to the event processor, frees it and, in
//   thread mode, takes the next waiting message into the slot itself when
//   one is already queued (never waiting for one), so a burst is handed
//   over without a wake-up of the receive thread per message; at most 64 in
//   a row, then the event loop runs.
// - The slot is taken and filled under one lock by whichever of the two
//   does it, so messages reach the event processor in their queue order.
#pragma once
#include <QObject>
#include <QTimer>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

// Receive buffer: 16-byte queue header, then the message.
extern uint8_t gRecvBuffer[1028];
// Bytes waiting in gRecvBuffer (header included); 0 = the slot is free.
extern std::atomic<int> gPendingMsgLen;
// 1 receive thread (also its run flag), 0 polling timer.
extern std::atomic<uint8_t> gRecvThreadMode;
// Library queue handles.
extern std::atomic<int> gRecvQueue;
extern std::atomic<int> gSendQueue;
// Receives in a row that returned no message.
extern std::atomic<int> gRecvMisses;
// Lamp-timer ticks since the watchdog last resumed the thread.
extern int gResumeWatchdog;

// The receive thread: blocks in the library, fills the slot, hands it to
// the UI thread and waits until the slot is free again. Stopping never
// blocks on the UI thread.
class TThreadWinMsg {
public:
    // Starts at once (the log-in creates it running).
    explicit TThreadWinMsg(uint32_t stunServer);
    ~TThreadWinMsg();
    TThreadWinMsg(const TThreadWinMsg&) = delete;
    TThreadWinMsg& operator=(const TThreadWinMsg&) = delete;

    // Lets the thread look at the slot again.
    void Resume();
    // Asks the loop to end (does not wait).
    void RequestStop();
    // Ends the loop and joins; safe to call more than once. The caller
    // closes the receive queue first when the thread may wait in it.
    void Terminate();
    bool Finished() const { return m_finished.load(); }

private:
    void Execute();
    bool WaitStop(int ms);
    // Waits until the slot is free (false: stop).
    bool WaitSlotFree();

    uint32_t m_stunServer;
    std::mutex m_lock;
    std::condition_variable m_cv;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_finished{false};
    std::thread m_thread;
};

extern TThreadWinMsg* gRecvThread;

// The lamp timer (40 ms): lamp flash steps, the receive thread's watchdog
// and the microphone unmute countdown. The log-in enables it and the
// log-out disables it, as a window timer (start, stop, isActive); while
// enabled it ticks only while a tick has work: a lamp flashes, a message
// waits in the slot, or the unmute countdown runs. So an idle terminal
// does not wake 25 times a second. Whoever gives it work wakes it: the
// lamp model with WakeLedTimer() when a lamp starts to flash, the key tone
// through StartUnmuteCountdown().
class TLedTimer : public QObject {
public:
    explicit TLedTimer(QObject* parent);
    void start();
    void stop();
    bool isActive() const { return m_enabled; }
    int interval() const { return m_timer.interval(); }
    // Ticking now (enabled and with work).
    bool Ticking() const { return m_timer.isActive(); }
    void Wake();
    // After a tick: stops ticking when nothing is left to do.
    void ParkWhenIdle(bool lampFlashing);

private:
    QTimer m_timer;
    bool m_enabled = false;
};

// The main window's polling and lamp timers (created on first use, owned by
// the application object; both off until the log-in enables them).
QTimer* ProtMsgTimer();
TLedTimer* LedTimer();
// UI thread.
void WakeLedTimer();
// Sets the unmute countdown (lamp-timer ticks) and wakes the lamp timer.
void StartUnmuteCountdown(int ticks);

// Hands the protocol library its settings before it is started:
// "SIGNALPORT" (local signalling port, default 5588, 0 = any free port),
// "SIGNALADDRESS" (local address of the signalling socket: empty = the
// network adapter's address, "0.0.0.0" = any address; a station of its own
// on a loopback address, e.g. two stations on one machine),
// "MULTICASTADDRESS" and "MULTICASTPORT" (where a registration without a
// PBX address goes; default 239.192.55.88 and 5588) and "USESTUN" ("TRUE"
// runs STUN towards the PBX before registering).
void ConfigureProtocolLibrary();
// The first log-in's start of the library: configures and starts it.
// False when the signalling socket cannot be had (its address and port
// held by another program, or not ours): traced with the address and
// port, the log-in failure text shown, and the log-in must stop there.
bool StartProtocolLibrary();

// Receive mode of the log-in: thread mode creates and runs gRecvThread;
// polling mode opens the polling queues, enables ProtMsgTimer and starts
// STUN when the library uses it.
void StartReceiveMode(bool threadMode);
// Log-out and exit: closes both queues, ends the receive thread (thread
// mode) and disables the polling timer.
void StopReceiveMode();

// Hands the waiting message to the event processor (UI thread).
void DispatchProtocolPacket();
// Timer handlers (UI thread).
void ProtMsgTimerTimer();
void LedTimerTimer();
// Wakes the receive thread, if there is one.
void ResumeReceiveThread();
