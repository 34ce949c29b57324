#include "core/UIpkts.h"

#include "core/Services.h"
#include "core/SettingKeys.h"
#include "core/UIpktsCore.h"
#include "core/Udebug.h"
#include "core/UnitCommonProc.h"
#include "core/UnitEventProc.h"
#include "core/UnitEventSession.h"
#include "core/UnitGlobals.h"
#include "core/UnitLanguage.h"
#include "platform/NetSocket.h"
#include "sigtrel/Sigtrel.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QStringList>
#include <QThread>
#include <chrono>
#include <cstring>
#include <exception>
#include <pthread.h>

uint8_t gRecvBuffer[1028];
std::atomic<int> gPendingMsgLen{0};
std::atomic<uint8_t> gRecvThreadMode{0};
std::atomic<int> gRecvQueue{0};
std::atomic<int> gSendQueue{0};
std::atomic<int> gRecvMisses{0};
int gResumeWatchdog = 0;
TThreadWinMsg* gRecvThread = nullptr;

namespace {

constexpr int kMaxMisses = 1000;
constexpr int kWatchdogTicks = 30;
constexpr int kLedInterval = 40;

QTimer* gProtMsgTimer = nullptr;
TLedTimer* gLedTimer = nullptr;

// Taking a message into the slot and filling it happen under this lock,
// whether the receive thread or the UI thread does it, so no two messages
// can pass each other on their way into the slot.
std::mutex gSlotLock;

// Takes the next waiting message into the free slot (gSlotLock held): its
// length, 0 when none waits, -1 when the queue failed. In thread mode a
// message in the slot holds the queue's wake-ups: the UI thread takes the
// next ones itself, and the receive thread sleeps on until the slot is
// given back empty (ReleaseSlotLocked).
int FillSlotLocked()
{
    const int n = sigtrel::TryReceive(gRecvQueue.load(), gRecvBuffer, sizeof gRecvBuffer,
                                      gRecvThreadMode.load() == 1);
    if (n > 0)
        gPendingMsgLen.store(n);
    return n;
}

// Frees the slot (gSlotLock held); in thread mode the receive thread may
// be woken by arrivals again.
void ReleaseSlotLocked()
{
    gPendingMsgLen.store(0);
    if (gRecvThreadMode.load() == 1)
        sigtrel::ReleaseWakeups(gRecvQueue.load());
}

void PostDispatch()
{
    // The message that says "a message waits in the buffer"; it carries no data.
    if (QCoreApplication* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, &DispatchProtocolPacket, Qt::QueuedConnection);
}

void OpenPollingQueues()
{
    gRecvQueue.store(dllMsgQOpen(0, 1, 0));
    gSendQueue.store(dllMsgQOpen(4, 2, 0));
}

void CloseQueues()
{
    dllMsgQClose(gRecvQueue.exchange(0));
    dllMsgQClose(gSendQueue.exchange(0));
}

QTimer* MakeTimer(int interval, void (*handler)())
{
    auto* t = new QTimer(QCoreApplication::instance());
    t->setInterval(interval);
    QObject::connect(t, &QTimer::timeout, t, handler);
    return t;
}

} // namespace

QTimer* ProtMsgTimer()
{
    if (!gProtMsgTimer) {
        gProtMsgTimer = MakeTimer(60, &ProtMsgTimerTimer);
        gProtMsgTimer->setObjectName(QStringLiteral("ProtMsgTimer"));
        QObject::connect(gProtMsgTimer, &QObject::destroyed, [] { gProtMsgTimer = nullptr; });
    }
    return gProtMsgTimer;
}

TLedTimer::TLedTimer(QObject* parent) : QObject(parent)
{
    setObjectName(QStringLiteral("LedTimer"));
    m_timer.setObjectName(QStringLiteral("LedTimer"));
    m_timer.setInterval(kLedInterval);
    QObject::connect(&m_timer, &QTimer::timeout, this, &LedTimerTimer);
}

void TLedTimer::start()
{
    m_enabled = true;
    m_timer.start(); // the first tick finds out whether there is work
}

void TLedTimer::stop()
{
    m_enabled = false;
    m_timer.stop();
}

void TLedTimer::Wake()
{
    if (m_enabled && !m_timer.isActive())
        m_timer.start();
}

void TLedTimer::ParkWhenIdle(bool lampFlashing)
{
    const bool watchdogDue = gRecvThreadMode.load() == 1 && gPendingMsgLen.load() > 0;
    if (!lampFlashing && gUnmuteCountdown <= 0 && !watchdogDue)
        m_timer.stop();
}

TLedTimer* LedTimer()
{
    if (!gLedTimer) {
        gLedTimer = new TLedTimer(QCoreApplication::instance());
        QObject::connect(gLedTimer, &QObject::destroyed, [] { gLedTimer = nullptr; });
    }
    return gLedTimer;
}

void WakeLedTimer()
{
    TLedTimer* t = LedTimer();
    if (QThread::currentThread() == t->thread())
        t->Wake();
    else
        QMetaObject::invokeMethod(
            t, [t] { t->Wake(); }, Qt::QueuedConnection);
}

void StartUnmuteCountdown(int ticks)
{
    gUnmuteCountdown = ticks;
    WakeLedTimer();
}

TThreadWinMsg::TThreadWinMsg(uint32_t stunServer) : m_stunServer(stunServer)
{
    m_thread = std::thread(&TThreadWinMsg::Execute, this);
}

TThreadWinMsg::~TThreadWinMsg()
{
    Terminate();
}

void TThreadWinMsg::Resume()
{
    {
        std::lock_guard<std::mutex> g(m_lock);
    }
    m_cv.notify_one();
}

void TThreadWinMsg::RequestStop()
{
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_stop.store(true);
    }
    m_cv.notify_one();
}

void TThreadWinMsg::Terminate()
{
    RequestStop();
    if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id())
        m_thread.join();
}

bool TThreadWinMsg::WaitStop(int ms)
{
    std::unique_lock<std::mutex> g(m_lock);
    return m_cv.wait_for(g, std::chrono::milliseconds(ms), [this] { return m_stop.load(); });
}

bool TThreadWinMsg::WaitSlotFree()
{
    // Suspended while the slot is taken; a resume only lets us look again.
    std::unique_lock<std::mutex> g(m_lock);
    m_cv.wait(g, [this] { return m_stop.load() || gPendingMsgLen.load() <= 0; });
    return !m_stop.load();
}

void TThreadWinMsg::Execute()
{
    pthread_setname_np(pthread_self(), "pbx-receive");
    gRecvQueue.store(dllMsgQOpen(0, 0, 0));
    gSendQueue.store(dllMsgQOpen(4, 2, 0));
    gRecvMisses.store(0);
    if (dllPktCmnCheckSTUNEnabled())
        dllPktCmnStartSTUNProc(0, m_stunServer, kPbxPort);
    while (gRecvThreadMode.load() == 1 && !m_stop.load()) {
        // Blocks until a message waits or the queue is closed. While a
        // message is in the slot the queue's wake-ups are held (the UI
        // thread takes the next ones itself), so this wakes only once the
        // slot has been given back.
        int n = sigtrel::WaitMessage(gRecvQueue.load());
        if (m_stop.load())
            break;
        if (n > 0) {
            if (!WaitSlotFree() || gRecvThreadMode.load() != 1)
                break;
            std::lock_guard<std::mutex> g(gSlotLock);
            // The UI thread may have taken it into the slot meanwhile.
            n = gPendingMsgLen.load() > 0 ? 0 : FillSlotLocked();
        }
        if (n > 0) {
            gRecvMisses.store(0);
            PostDispatch();
            continue;
        }
        if (n == 0)
            continue;
        if (gRecvMisses.fetch_add(1) + 1 > kMaxMisses) {
            // The queue keeps failing: hand over to the polling timer until
            // the next log-out.
            gRecvThreadMode.store(0);
            CloseQueues();
            if (WaitStop(100))
                break;
            OpenPollingQueues();
            if (QCoreApplication* app = QCoreApplication::instance())
                QMetaObject::invokeMethod(
                    app,
                    [] {
                        if (gRecvQueue.load() <= 0)
                            return; // logged out meanwhile
                        QTimer* t = ProtMsgTimer();
                        t->setInterval(60);
                        t->start();
                        AddTrace(QStringLiteral("Receive thread: no messages, polling timer takes over"));
                    },
                    Qt::QueuedConnection);
            break;
        }
    }
    m_finished.store(true);
}

void ResumeReceiveThread()
{
    if (gRecvThread)
        gRecvThread->Resume();
}

void ConfigureProtocolLibrary()
{
    sigtrel::Config cfg;
    auto number = [](const char* key, uint16_t fallback) {
        bool ok = false;
        const uint32_t v = ReadSetting(key).trimmed().toUInt(&ok);
        return ok && v <= 65535 ? static_cast<uint16_t>(v) : fallback;
    };
    cfg.sigPort = number(ipkts::SIGNALPORT, 5588);
    const QString bind = ReadSetting(ipkts::SIGNALADDRESS).trimmed();
    if (!bind.isEmpty()) {
        if (const auto ip = vplat::ParseDotted(bind.toStdString()))
            cfg.bindAddress = *ip;
        else
            AddTrace(QStringLiteral("SIGNALADDRESS %1 is not an address: the adapter's address is used")
                         .arg(bind));
    }
    const QString group = ReadSetting(ipkts::MULTICASTADDRESS).trimmed();
    if (!group.isEmpty())
        cfg.multicastGroup = group.toStdString();
    cfg.multicastPort = number(ipkts::MULTICASTPORT, 5588);
    cfg.stunEnabled = ReadSetting(ipkts::USESTUN) == QLatin1String("TRUE");
    sigtrel::Configure(cfg);
}

bool StartProtocolLibrary()
{
    ConfigureProtocolLibrary();
    if (dllKTSProtInitializeEx(3) == 0)
        return true;
    AddTrace(QStringLiteral("dllKTSProtInitialize Error"));
    const sigtrel::StartFailure f = sigtrel::LastStartFailure();
    if (f.error == 0)
        return true; // not the socket: the log-in goes on, as it always did
    const QString where
        = QString::fromStdString(vplat::DottedText(f.address)) + QLatin1Char(':') + QString::number(f.port);
    if (f.error == EADDRINUSE)
        AddTrace(QStringLiteral("Signalling port %1 is held by another program").arg(where));
    else
        AddTrace(QStringLiteral("Signalling port %1 not available: %2")
                     .arg(where, QString::fromLocal8Bit(strerror(f.error))));
    ShowMsg(GetText("log_in_failed_message"), QString(), 2);
    return false;
}

void StartReceiveMode(bool threadMode)
{
    if (threadMode) {
        if (gRecvThread)
            StopReceiveMode();
        gRecvThreadMode.store(1);
        gRecvThread = new TThreadWinMsg(gZaroIp);
        return;
    }
    gRecvThreadMode.store(0);
    OpenPollingQueues();
    QTimer* t = ProtMsgTimer();
    t->setInterval(60);
    t->start();
    if (dllPktCmnCheckSTUNEnabled())
        dllPktCmnStartSTUNProc(0, gZaroIp, kPbxPort);
}

void StopReceiveMode()
{
    if (gProtMsgTimer)
        gProtMsgTimer->stop();
    // Mode first, so the thread does not count the closed queue as misses.
    gRecvThreadMode.store(0);
    if (gRecvThread)
        gRecvThread->RequestStop(); // wakes it from the slot wait
    CloseQueues();                  // wakes it from the library's receive
    if (gRecvThread) {
        gRecvThread->Terminate();
        delete gRecvThread;
        gRecvThread = nullptr;
        // A hand-over to polling that was under way opened new queues.
        CloseQueues();
    }
}

namespace {

// Hands the slot to the event processor and frees it. In thread mode,
// with takeNext, the next message already queued goes into the slot at
// once (true); otherwise the receive thread is resumed to wait for one.
bool DispatchOne(int n, bool takeNext)
{
    if (TraceActive() && gRecvBuffer[22] != 30) {
        AddTrace(QStringLiteral("Received : from ->ZARO : CMD(0x")
                 + QStringLiteral("%1").arg(gRecvBuffer[22], 2, 16, QLatin1Char('0')).toUpper()
                 + QStringLiteral(")"));
        const int bytes
            = n > static_cast<int>(sizeof gRecvBuffer) ? static_cast<int>(sizeof gRecvBuffer) - 16 : n - 16;
        for (const QString& line : MaskedMessageDump(gRecvBuffer + 16, bytes))
            AddTrace(line);
        AddTrace(QString());
        AddTrace(QString());
    }
    try {
        if (gEventProcessor)
            gEventProcessor(n);
    } catch (const std::exception& e) {
        AddTrace(QStringLiteral("Event processor failed: %1").arg(QString::fromLocal8Bit(e.what())));
    } catch (...) {
        AddTrace(QStringLiteral("Event processor failed"));
    }
    const bool threadMode = gRecvThreadMode.load() == 1;
    bool refilled = false;
    {
        std::lock_guard<std::mutex> g(gSlotLock);
        gPendingMsgLen.store(0);
        if (threadMode && takeNext)
            refilled = FillSlotLocked() > 0;
        if (!refilled)
            ReleaseSlotLocked();
    }
    if (threadMode && !refilled)
        ResumeReceiveThread();
    return refilled;
}

// A burst is handed over without a round through the event loop per
// message; bounded, so that the window keeps painting during a flood.
constexpr int kInlineMaxMessages = 64;

} // namespace

void DispatchProtocolPacket()
{
    // A handler that let posted calls run would otherwise hand the same
    // message over a second time; the outer call goes on with the next.
    static bool inDispatch = false;
    if (inDispatch)
        return;
    struct Guard {
        Guard() { inDispatch = true; }
        ~Guard() { inDispatch = false; }
    } guard;
    int n = gPendingMsgLen.load();
    for (int handed = 1; n > 0; ++handed) {
        if (!DispatchOne(n, handed < kInlineMaxMessages))
            break;
        n = gPendingMsgLen.load();
    }
}

void ProtMsgTimerTimer()
{
    if (gClosing.load() || gRecvThreadMode.load() == 1)
        return;
    if (TraceActive())
        AddTrace(QStringLiteral("ProtMsgTimerTimer = true"), gRecvMisses.load());
    // The slot is ours only while it is free (the posted dispatch normally
    // runs before the next tick).
    if (gPendingMsgLen.load() > 0)
        return;
    int n;
    {
        std::lock_guard<std::mutex> g(gSlotLock);
        n = FillSlotLocked();
    }
    QTimer* t = ProtMsgTimer();
    if (n > 0) {
        t->setInterval(20);
        PostDispatch();
    } else {
        t->setInterval(60);
    }
}

void LedTimerTimer()
{
    if (gClosing.load())
        return;
    const bool lampFlashing = LedBlinkTick();
    ++gResumeWatchdog;
    if (gPendingMsgLen.load() == 0 || gResumeWatchdog >= kWatchdogTicks) {
        gResumeWatchdog = 0;
        if (gRecvThreadMode.load() == 1)
            ResumeReceiveThread();
    }
    if (gUnmuteCountdown > 0) {
        --gUnmuteCountdown;
        if (gUnmuteCountdown == 0 && !gMicMutedByPbx && gMediaServices) {
            const uint16_t v = gVoiceChannels.load();
            if (v == 3) {
                gMediaServices->SetMicMute(0, false);
                gMediaServices->SetMicMute(1, false);
            } else if (v != 0) {
                gMediaServices->SetMicMute(v - 1, false);
            }
        }
    }
    if (gLedTimer)
        gLedTimer->ParkWhenIdle(lampFlashing);
}
