// The receive path: the receive thread and the polling timer fill the one
// slot, the UI thread hands each message to the event processor in order
// (a burst already queued in one turn); the polling fallback, the
// lamp-timer watchdog, a lamp timer that sleeps without work, a stop that
// never blocks, and the link's settings.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPlainTextEdit>
#include <QThread>
#include <QTimer>
#include <chrono>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <thread>

#include "common/TestEnv.h"
#include "core/Services.h"
#include "core/UIpkts.h"
#include "core/Udebug.h"
#include "core/UnitCommonProc.h"
#include "core/UnitEventProc.h"
#include "core/UnitEventSession.h"
#include "core/UnitGlobals.h"
#include "pbx/TestPbx.h"
#include "sigtrel/Sigtrel.h"

using Clock = std::chrono::steady_clock;
using testpbx::Build;
using testpbx::El;

namespace {

// The media engine's microphone, as the lamp timer's unmute reaches it.
class MicRecorder : public MediaServices {
public:
    bool InitVoiceEngine(uint32_t, int) override { return true; }
    void TerminateVoiceEngine() override { }
    bool StartUdpRelay(uint32_t) override { return true; }
    void StopUdpRelay() override { }
    void StopVoiceChannels() override { }
    void SetSendTos(uint8_t) override { }
    void SetMicMute(int channel, bool mute) override { calls.push_back({channel, mute}); }
    VoicePorts GetVoicePorts() override { return {}; }
    std::vector<std::pair<int, bool>> calls;
};

struct Seen {
    uint8_t type;
    int seq;
    int length;
    bool onUiThread;
};

class Receive : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(pbx.Ok());
        sigtrel::Config cfg;
        cfg.sigPort = 0;
        sigtrel::Configure(cfg);
        dllForceNetAdapterName("lo");
        ASSERT_EQ(0, dllKTSProtInitializeEx(3));
        sigtrel::SetPbxAddress(pbx.AddressHost());
        pbx.SetStation(0x7F000001, dllPktRxGetSigPort());
        gZaroIp = pbx.AddressHost();
        acceptedBase = sigtrel::GetCounters().accepted;
        gClosing.store(false);
        gPendingMsgLen.store(0);
        gRecvMisses.store(0);
        gResumeWatchdog = 0;
        gEventProcessor = [this](int length) {
            seen.push_back({gRecvBuffer[22], gRecvBuffer[25 + 2], length,
                            QThread::currentThread() == QCoreApplication::instance()->thread()});
        };
    }
    void TearDown() override
    {
        StopReceiveMode();
        gEventProcessor = nullptr;
        SetLedBlinkHandler(nullptr);
        gMediaServices = nullptr;
        QCoreApplication::processEvents();
        gPendingMsgLen.store(0);
        dllKTSProtTerminate();
    }
    // A message whose first element carries a sequence byte.
    static QByteArray Numbered(uint8_t type, int seq)
    {
        return Build(0x11223344, type, El(0x01, QByteArray(1, char(seq))));
    }
    // Thread mode, once the thread has opened its queues (messages that come
    // before that have no queue to go to).
    void StartThreadMode()
    {
        gRecvQueue.store(0);
        StartReceiveMode(true);
        const auto end = Clock::now() + std::chrono::seconds(3);
        while (gRecvQueue.load() == 0 && Clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_GT(gRecvQueue.load(), 0);
    }
    // Waits until the library has queued n messages since the set-up.
    bool WaitAccepted(uint64_t n)
    {
        const auto end = Clock::now() + std::chrono::seconds(3);
        while (sigtrel::GetCounters().accepted < acceptedBase + n && Clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return sigtrel::GetCounters().accepted >= acceptedBase + n;
    }

    testpbx::TestPbx pbx;
    std::vector<Seen> seen;
    uint64_t acceptedBase = 0;
};

TEST_F(Receive, BurstIsHandedOverInOrderOnTheUiThread)
{
    StartThreadMode();
    ASSERT_NE(nullptr, gRecvThread);
    constexpr int kBurst = 600;
    std::vector<QByteArray> burst;
    for (int i = 0; i < kBurst; ++i)
        burst.push_back(Numbered(uint8_t(40 + i % 3), i % 256));
    ASSERT_TRUE(pbx.SendAll(burst));
    ASSERT_TRUE(vtest::WaitUntil([&] { return seen.size() >= size_t(kBurst); }, std::chrono::seconds(10)))
        << seen.size();
    ASSERT_EQ(size_t(kBurst), seen.size());
    for (int i = 0; i < kBurst; ++i) {
        ASSERT_EQ(40 + i % 3, seen[i].type) << i;
        ASSERT_EQ(i % 256, seen[i].seq) << i;
        ASSERT_EQ(16 + 9 + 3, seen[i].length) << i;
        ASSERT_TRUE(seen[i].onUiThread) << i;
    }
    EXPECT_EQ(0, gPendingMsgLen.load());
    const auto t0 = Clock::now();
    StopReceiveMode();
    EXPECT_LT(Clock::now() - t0, std::chrono::milliseconds(200));
    EXPECT_EQ(nullptr, gRecvThread);
    EXPECT_EQ(0, gRecvQueue.load());
    EXPECT_EQ(0, gSendQueue.load());
}

TEST_F(Receive, TraceOfReceivedMessagesSkipsType30)
{
    Tfmdebug* w = EnsureTraceWindow();
    w->show();
    w->SetStarted(true);
    w->Memo1->clear();
    StartThreadMode();
    ASSERT_TRUE(pbx.Send(Build(0x1, 30, El(0x01, QByteArray(6, 'm')))));
    QByteArray area;
    for (int i = 0; i < 16; ++i)
        area.append(char(0xA0 + i));
    ASSERT_TRUE(pbx.Send(Build(0x01020304, 0x41, area)));
    ASSERT_TRUE(vtest::WaitUntil([&] { return seen.size() == 2; }));
    const QString t = w->Memo1->toPlainText();
    w->SetStarted(false);
    w->hide();
    EXPECT_EQ(30, seen[0].type) << "type 30 is dispatched";
    EXPECT_EQ(41, seen[1].length);
    EXPECT_FALSE(t.contains(QStringLiteral("CMD(0x1E)")));
    const QString expected = QStringLiteral("Received : from ->ZARO : CMD(0x41)\n"
                                            "01 02 03 04 00 02 41 00 10 A0 \n"
                                            "A1 A2 A3 A4 A5 A6 A7 A8 A9 AA \n"
                                            "AB AC AD AE AF \n\n");
    EXPECT_TRUE(t.contains(expected)) << t.toStdString();
}

TEST_F(Receive, PollingTimerFetchesEvery20msAndSlowsDownWhenEmpty)
{
    StartReceiveMode(false);
    QTimer* t = ProtMsgTimer();
    EXPECT_TRUE(t->isActive());
    EXPECT_EQ(60, t->interval());
    t->stop(); // driven by hand below
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(pbx.Send(Numbered(50, i)));
    ASSERT_TRUE(WaitAccepted(3));
    for (int i = 0; i < 3; ++i) {
        ProtMsgTimerTimer();
        EXPECT_EQ(20, t->interval()) << i;
        EXPECT_GT(gPendingMsgLen.load(), 0);
        ProtMsgTimerTimer(); // the slot is taken until the dispatch ran
        QCoreApplication::processEvents();
        ASSERT_EQ(size_t(i + 1), seen.size());
        EXPECT_EQ(i, seen[i].seq);
    }
    ProtMsgTimerTimer();
    EXPECT_EQ(60, t->interval());
    EXPECT_EQ(0, gPendingMsgLen.load());

    // Nothing happens while closing or in thread mode.
    ASSERT_TRUE(pbx.Send(Numbered(50, 9)));
    ASSERT_TRUE(WaitAccepted(4));
    gClosing.store(true);
    ProtMsgTimerTimer();
    gClosing.store(false);
    gRecvThreadMode.store(1);
    ProtMsgTimerTimer();
    gRecvThreadMode.store(0);
    EXPECT_EQ(0, gPendingMsgLen.load());
    ProtMsgTimerTimer();
    QCoreApplication::processEvents();
    ASSERT_EQ(4u, seen.size());
    EXPECT_EQ(9, seen[3].seq);
}

TEST_F(Receive, ThreadHandsOverToPollingAfterMoreThan1000FailedReceives)
{
    StartThreadMode();
    ASSERT_TRUE(pbx.Send(Numbered(60, 1)));
    ASSERT_TRUE(vtest::WaitUntil([&] { return seen.size() == 1; }));
    const int firstQueue = gRecvQueue.load();
    // Break the thread's queue underneath it: every receive now fails.
    dllMsgQClose(firstQueue);
    ASSERT_TRUE(vtest::WaitUntil([&] { return gRecvThread->Finished() && ProtMsgTimer()->isActive(); }));
    EXPECT_EQ(0, gRecvThreadMode.load());
    EXPECT_EQ(1001, gRecvMisses.load());
    EXPECT_NE(firstQueue, gRecvQueue.load()) << "fresh queues";
    EXPECT_GT(gRecvQueue.load(), 0);
    EXPECT_GT(gSendQueue.load(), 0);
    EXPECT_EQ(60, ProtMsgTimer()->interval());
    // The polling timer now carries the messages.
    ASSERT_TRUE(pbx.Send(Numbered(60, 2)));
    ASSERT_TRUE(vtest::WaitUntil([&] { return seen.size() == 2; }));
    EXPECT_EQ(2, seen[1].seq);
}

TEST_F(Receive, WatchdogResumeWhileTheSlotIsTakenChangesNothing)
{
    int blinks = 0;
    SetLedBlinkHandler([&] {
        ++blinks;
        return false;
    });
    StartThreadMode();
    ASSERT_TRUE(pbx.Send(Numbered(70, 1)));
    ASSERT_TRUE(pbx.Send(Numbered(70, 2)));
    // The UI thread stays busy: no events are processed here.
    const auto end = Clock::now() + std::chrono::seconds(3);
    while (gPendingMsgLen.load() == 0 && Clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_GT(gPendingMsgLen.load(), 0);
    ASSERT_TRUE(WaitAccepted(2));
    uint8_t before[1028];
    memcpy(before, gRecvBuffer, sizeof before);
    for (int i = 1; i <= 29; ++i) {
        LedTimerTimer();
        ASSERT_EQ(i, gResumeWatchdog);
    }
    LedTimerTimer();
    EXPECT_EQ(0, gResumeWatchdog) << "reached 30: reset and resumed";
    EXPECT_EQ(30, blinks);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(0, memcmp(before, gRecvBuffer, sizeof before)) << "the thread must not touch a taken slot";
    EXPECT_EQ(1, gRecvBuffer[27]);
    ASSERT_TRUE(vtest::WaitUntil([&] { return seen.size() == 2; }));
    EXPECT_EQ(1, seen[0].seq);
    EXPECT_EQ(2, seen[1].seq);
    // With the slot free every tick resets the watchdog.
    LedTimerTimer();
    EXPECT_EQ(0, gResumeWatchdog);
    gClosing.store(true);
    LedTimerTimer();
    gClosing.store(false);
    EXPECT_EQ(31, blinks) << "nothing while closing";
}

TEST_F(Receive, UnmuteCountdownOnTheLampTimer)
{
    MicRecorder mic;
    gMediaServices = &mic;
    std::vector<std::pair<int, bool>>& calls = mic.calls;
    struct Case {
        uint16_t channels;
        bool pbxMuted;
        std::vector<std::pair<int, bool>> expected;
    } cases[] = {
        {3, false, {{0, false}, {1, false}}},
        {2, false, {{1, false}}},
        {1, false, {{0, false}}},
        {0, false, {}},
        {3, true, {}},
    };
    for (const auto& c : cases) {
        calls.clear();
        gVoiceChannels.store(c.channels);
        gMicMutedByPbx = c.pbxMuted;
        gUnmuteCountdown = 2;
        LedTimerTimer();
        EXPECT_TRUE(calls.empty());
        LedTimerTimer();
        EXPECT_EQ(c.expected, calls) << c.channels << " " << c.pbxMuted;
        EXPECT_EQ(0, gUnmuteCountdown);
        LedTimerTimer();
        EXPECT_EQ(c.expected, calls) << "once only";
    }
    gVoiceChannels.store(0);
    gMicMutedByPbx = false;
}

TEST_F(Receive, StopNeverBlocksAndALaterLogInStartsAfresh)
{
    for (int round = 0; round < 3; ++round) {
        StartThreadMode();
        ASSERT_TRUE(pbx.Send(Numbered(80, round)));
        // Stop while the slot is taken and the dispatch not yet run.
        const auto end = Clock::now() + std::chrono::seconds(3);
        while (gPendingMsgLen.load() == 0 && Clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const auto t0 = Clock::now();
        StopReceiveMode();
        EXPECT_LT(Clock::now() - t0, std::chrono::milliseconds(200)) << round;
        QCoreApplication::processEvents(); // the posted dispatch still delivers
        ASSERT_EQ(size_t(round + 1), seen.size());
        EXPECT_EQ(round, seen[round].seq);
    }
    // Stop while blocked in the library with nothing pending.
    StartThreadMode();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const auto t0 = Clock::now();
    StopReceiveMode();
    EXPECT_LT(Clock::now() - t0, std::chrono::milliseconds(200));
    StopReceiveMode(); // twice is harmless
}

TEST_F(Receive, AThrowingEventProcessorDoesNotWedgeTheHandOff)
{
    gEventProcessor = [this](int length) {
        seen.push_back({gRecvBuffer[22], gRecvBuffer[27], length, true});
        if (seen.size() == 1)
            throw std::runtime_error("handler fault");
    };
    StartThreadMode();
    ASSERT_TRUE(pbx.Send(Numbered(90, 1)));
    ASSERT_TRUE(pbx.Send(Numbered(90, 2)));
    ASSERT_TRUE(vtest::WaitUntil([&] { return seen.size() == 2; }));
    EXPECT_EQ(2, seen[1].seq);
}

} // namespace

namespace {

TEST_F(Receive, AHandlerThatRunsPostedCallsDoesNotGetTheSameMessageTwice)
{
    gEventProcessor = [this](int length) {
        seen.push_back({gRecvBuffer[22], gRecvBuffer[27], length, true});
        QCoreApplication::processEvents(); // a handler that pumps events
    };
    // A message in the slot and a stale posted hand-off for it (as left
    // behind when messages were handed over without a round through the
    // event loop).
    const QByteArray m = Numbered(92, 7);
    memcpy(gRecvBuffer + 16, m.constData(), m.size());
    gPendingMsgLen.store(16 + m.size());
    QMetaObject::invokeMethod(QCoreApplication::instance(), &DispatchProtocolPacket, Qt::QueuedConnection);
    DispatchProtocolPacket();
    QCoreApplication::processEvents();
    ASSERT_EQ(1u, seen.size());
    EXPECT_EQ(7, seen[0].seq);
    EXPECT_EQ(0, gPendingMsgLen.load());
}

} // namespace

namespace {

TEST_F(Receive, ABurstAlreadyQueuedIsHandedOverInOneTurn)
{
    StartThreadMode();
    // The UI thread is busy: the receive thread puts the first message in
    // the slot and the others wait in the library's queue.
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(pbx.Send(Numbered(uint8_t(100 + i), i)));
    ASSERT_TRUE(WaitAccepted(5));
    const auto end = Clock::now() + std::chrono::seconds(3);
    while (gPendingMsgLen.load() == 0 && Clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // One hand-off takes them all, in order, without a turn of the event
    // loop or a wake-up of the receive thread between them.
    DispatchProtocolPacket();
    ASSERT_EQ(5u, seen.size());
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(i, seen[i].seq) << i;
    EXPECT_EQ(0, gPendingMsgLen.load());
    QCoreApplication::processEvents(); // the posted hand-off finds the slot empty
    EXPECT_EQ(5u, seen.size());
    // The next message after the burst still comes through the thread.
    ASSERT_TRUE(pbx.Send(Numbered(105, 5)));
    ASSERT_TRUE(vtest::WaitUntil([&] { return seen.size() == 6; }));
    EXPECT_EQ(5, seen[5].seq);
}

TEST_F(Receive, LampTimerTicksOnlyWhileItHasWork)
{
    TLedTimer* t = LedTimer();
    t->start();
    EXPECT_TRUE(t->isActive());
    EXPECT_EQ(40, t->interval());
    LedTimerTimer(); // nothing flashes, nothing counts down, the slot is free
    EXPECT_TRUE(t->isActive()) << "still enabled for the log-in";
    EXPECT_FALSE(t->Ticking());

    // The unmute countdown wakes it; it sleeps again once the countdown ended.
    MicRecorder mic;
    gMediaServices = &mic;
    std::vector<std::pair<int, bool>>& calls = mic.calls;
    gVoiceChannels.store(1);
    StartUnmuteCountdown(2);
    EXPECT_TRUE(t->Ticking());
    LedTimerTimer();
    EXPECT_TRUE(t->Ticking());
    LedTimerTimer();
    EXPECT_EQ((std::vector<std::pair<int, bool>>{{0, false}}), calls);
    EXPECT_FALSE(t->Ticking());
    gVoiceChannels.store(0);

    // A flashing lamp keeps it ticking.
    bool flashing = true;
    SetLedBlinkHandler([&] { return flashing; });
    WakeLedTimer();
    LedTimerTimer();
    EXPECT_TRUE(t->Ticking());
    flashing = false;
    LedTimerTimer();
    EXPECT_FALSE(t->Ticking());

    // Disabled by the log-out, nothing wakes it.
    t->stop();
    WakeLedTimer();
    StartUnmuteCountdown(1);
    EXPECT_FALSE(t->isActive());
    EXPECT_FALSE(t->Ticking());
    gUnmuteCountdown = 0;
}

TEST(LinkSettings, SignalAddressChoosesTheLocalAddress)
{
    struct Case {
        const char* value;
        std::optional<uint32_t> want;
    } cases[] = {
        {"", std::nullopt},            // the adapter's address
        {"0.0.0.0", 0u},               // any address
        {"127.10.20.30", 0x7F0A141Eu}, // a station of its own on one machine
        {" 127.0.0.2 ", 0x7F000002u},  // blanks around it are not part of it
        {"127.0.0", std::nullopt},     // not an address: the default, traced
        {"localhost", std::nullopt},
    };
    for (const auto& c : cases) {
        WriteSetting(QStringLiteral("SIGNALADDRESS"), QString::fromLatin1(c.value));
        ConfigureProtocolLibrary();
        EXPECT_EQ(c.want, sigtrel::CurrentConfig().bindAddress) << c.value;
    }
    WriteSetting(QStringLiteral("SIGNALADDRESS"), QString());
}

} // namespace
