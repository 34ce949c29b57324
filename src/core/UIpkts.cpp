#include "core/UIpkts.h"

#include "core/Services.h"
#include "core/UIpktsCore.h"
#include "core/Udebug.h"
#include "core/UnitCommonProc.h"
#include "core/UnitEventProc.h"
#include "core/UnitEventSession.h"
#include "core/UnitGlobals.h"
#include "sigtrel/Sigtrel.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QStringList>
#include <QTimer>
#include <chrono>
#include <exception>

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
constexpr int kSpinMicroseconds = 50;

QTimer* gProtMsgTimer = nullptr;
QTimer* gLedTimer = nullptr;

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

QTimer* LedTimer()
{
    if (!gLedTimer) {
        gLedTimer = MakeTimer(40, &LedTimerTimer);
        gLedTimer->setObjectName(QStringLiteral("LedTimer"));
        QObject::connect(gLedTimer, &QObject::destroyed, [] { gLedTimer = nullptr; });
    }
    return gLedTimer;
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

void TThreadWinMsg::Execute()
{
    gRecvQueue.store(dllMsgQOpen(0, 0, 0));
    gSendQueue.store(dllMsgQOpen(4, 2, 0));
    gRecvMisses.store(0);
    if (dllPktCmnCheckSTUNEnabled())
        dllPktCmnStartSTUNProc(0, m_stunServer, kPbxPort);
    while (gRecvThreadMode.load() == 1 && !m_stop.load()) {
        // In a burst the UI thread frees the slot within microseconds; a
        // short spin saves a sleep and a wake-up per message.
        const auto spinEnd = std::chrono::steady_clock::now() + std::chrono::microseconds(kSpinMicroseconds);
        for (int i = 0; gPendingMsgLen.load() > 0 && !m_stop.load(); ++i) {
            if ((i & 63) == 63 && std::chrono::steady_clock::now() > spinEnd)
                break;
            std::this_thread::yield();
        }
        {
            // Suspended while the slot is taken; a resume only lets us look again.
            std::unique_lock<std::mutex> g(m_lock);
            m_cv.wait(g, [this] { return m_stop.load() || gPendingMsgLen.load() <= 0; });
        }
        if (m_stop.load() || gRecvThreadMode.load() != 1)
            break;
        const int n = dllMsgQReceive(gRecvQueue.load(), gRecvBuffer, sizeof gRecvBuffer);
        if (n > 0) {
            gPendingMsgLen.store(n);
            gRecvMisses.store(0);
            PostDispatch();
            continue;
        }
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
        const uint32_t v = ReadSetting(QString::fromLatin1(key)).trimmed().toUInt(&ok);
        return ok && v <= 65535 ? static_cast<uint16_t>(v) : fallback;
    };
    cfg.sigPort = number("SIGNALPORT", 5588);
    const QString group = ReadSetting(QStringLiteral("MULTICASTADDRESS")).trimmed();
    if (!group.isEmpty())
        cfg.multicastGroup = group.toStdString();
    cfg.multicastPort = number("MULTICASTPORT", 5588);
    cfg.stunEnabled = ReadSetting(QStringLiteral("USESTUN")) == QLatin1String("TRUE");
    sigtrel::Configure(cfg);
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

void DispatchOne(int n)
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
    gPendingMsgLen.store(0);
    if (gRecvThreadMode.load() == 1)
        ResumeReceiveThread();
}

// In a burst the receive thread refills the slot within microseconds; the
// next message is then handed over at once instead of after a round through
// the event loop (whose posted call for it finds the slot empty or newer).
// Bounded, so that the window keeps painting during a flood.
constexpr int kInlineSpinMicroseconds = 20;
constexpr int kInlineMaxMessages = 64;

int WaitForNext()
{
    if (gRecvThreadMode.load() != 1)
        return 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::microseconds(kInlineSpinMicroseconds);
    for (int i = 0;; ++i) {
        const int n = gPendingMsgLen.load();
        if (n > 0)
            return n;
        if ((i & 15) == 15 && std::chrono::steady_clock::now() > end)
            return 0;
        std::this_thread::yield();
    }
}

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
    for (int handed = 0; n > 0 && handed < kInlineMaxMessages; ++handed) {
        DispatchOne(n);
        n = WaitForNext();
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
    const int n = dllMsgQReceive(gRecvQueue.load(), gRecvBuffer, sizeof gRecvBuffer);
    QTimer* t = ProtMsgTimer();
    if (n > 0) {
        t->setInterval(20);
        gPendingMsgLen.store(n);
        PostDispatch();
    } else {
        t->setInterval(60);
    }
}

void LedTimerTimer()
{
    if (gClosing.load())
        return;
    LedBlinkTick();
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
}
