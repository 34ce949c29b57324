// The receive path from the protocol library to the event processor: a
// receive thread (or the polling timer) fills the one receive buffer and the
// UI thread hands the message to the event processor, one at a time.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

class QTimer;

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

    uint32_t m_stunServer;
    std::mutex m_lock;
    std::condition_variable m_cv;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_finished{false};
    std::thread m_thread;
};

extern TThreadWinMsg* gRecvThread;

// The main window's polling and lamp timers (created on first use, owned by
// the application object; both off until the log-in enables them).
QTimer* ProtMsgTimer();
QTimer* LedTimer();

// Hands the protocol library its settings before it is started:
// "SIGNALPORT" (local signalling port, default 5588, 0 = any free port),
// "MULTICASTADDRESS" and "MULTICASTPORT" (where a registration without a
// PBX address goes; default 239.192.55.88 and 5588) and "USESTUN" ("TRUE"
// runs STUN towards the PBX before registering). The log-in calls it right
// before dllKTSProtInitializeEx.
void ConfigureProtocolLibrary();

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
