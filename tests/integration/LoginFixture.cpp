/*
 * Brings the terminal to a known logged-out state against the PBX on loopback, drives its log-in
 * and takes it down again. The fixture's clock, phone and media objects are reached through
 * process-wide pointers, so SetUp installs them and TearDown has to detach them before they are
 * destroyed. The session timers run on the manual clock while datagrams and threads need real
 * time; some helpers therefore step the clock and others wait.
 */
#include "integration/LoginFixture.h"

#include "common/TestEnv.h"
#include "core/UIpkts.h"
#include "core/UIpktsCore.h"
#include "core/UnitCommonProc.h"
#include "core/UnitEventSession.h"
#include "core/UnitGlobals.h"
#include "core/UnitRegister.h"
#include "core/UnitRegisterTimer.h"
#include "core/UnitSessionTimer.h"
#include "sigtrel/Sigtrel.h"

namespace logintest {

int RecordingPhone::ExecuteMessageDlg(const QString& caption, const QString& text, int, bool, int, int kind)
{
    boxes.push_back({caption, text, kind});
    return 0;
}

void RecordingPhone::SetTrayState(bool, int iconIndex, const QString& tip)
{
    trayIcon = iconIndex;
    trayTip = tip;
}

// These globals outlive a single test in the same process, so whatever an earlier log-in left in
// them would otherwise decide how the next one runs.
void ResetSessionState()
{
    gClosing = false;
    gPbxLink = {};
    gFirstStart = true;
    gSessionInitNeeded = true;
    gProtocolInitialised = false;
    gSystemVersion.clear();
    gLastP5System = false;
    gMyNumber.clear();
    gSilentTicks = 0;
    gSoftRestart = false;
    gSpeakerOn = false;
    gStunMappedIp = 0;
    gStunMappedPort = 0;
}

LoginTest::LoginTest() : session(pbx)
{ }

void LoginTest::SetUp()
{
    ASSERT_TRUE(pbx.Ok());
    InitProgramFolders();
    // The clock is swapped before the timers are rearmed, so that they count from the manual
    // clock; TearDown keeps the same order on the way back.
    vplat::SetDefaultClock(&clock);
    RearmSessionTimers();
    WriteSetting(QStringLiteral("ZAROIPADDRESS"), QString::fromStdString(pbx.Address()));
    WriteSetting(QStringLiteral("SIGNALPORT"), QStringLiteral("0"));
    WriteSetting(QStringLiteral("NETWORKADAPTER"), QStringLiteral("lo"));
    WriteSetting(QStringLiteral("GETPROTOCOLMSG"), QString());
    WriteSetting(QStringLiteral("ZAROMACADDRESS"), QStringLiteral("0A0B0C0D0E0F"));
    WriteSetting(QStringLiteral("RESETCOUNT"), QString());
    WriteSetting(QStringLiteral("ISLASTP5SYSTEM"), QStringLiteral("FALSE"));
    WriteSetting(QStringLiteral("USESTUN"), QStringLiteral("FALSE"));
    WriteSetting(QStringLiteral("REMOTEMODE"), QStringLiteral("LOCAL"));
    WriteSetting(QStringLiteral("LCDLINE_TYPE"), QString());

    ResetSessionState();

    gPhoneWindowServices = &phone;
    gMediaServices = &media;
    InstallEventProcessor();
    // request is a reference to phone.request, so this fills what ReadLoginPage will hand to the
    // log-in.
    request = LoginRequest{};
    request.userId = QStringLiteral("alice");
    request.password = QStringLiteral("s3cret");
}

void LoginTest::TearDown()
{
    // The session ends first, while the services and the clock it may still use are installed.
    ShutdownSession();
    gPhoneWindowServices = nullptr;
    gMediaServices = nullptr;
    vplat::SetDefaultClock(nullptr);
    RearmSessionTimers();
}

void LoginTest::Advance(int64_t ms)
{
    AdvanceSessionTimers(clock, ms);
}

void LoginTest::PressLogin()
{
    StartLoginDelay();
    Advance(200);
    // The receive thread opens the queues as it starts; in real time the
    // 300 ms before the first registration cover that.
    if (gRecvThread)
        vtest::WaitUntil([] { return gRecvQueue.load() > 0 && gSendQueue.load() > 0; });
}

bool LoginTest::WaitRegistered(uint32_t station)
{
    return vtest::WaitUntil(
        [station] { return g_bSetCallID.load() && gRegistered && gStationId.load() == station; });
}

int LoginTest::RegistrationsSeen() const
{
    return session.Registrations();
}

bool LoginTest::WaitRegistrations(int n)
{
    // Waits for at least n but accepts exactly n: with n = 2 and 3 requests already in, the wait
    // ends at once and the result is false.
    return vtest::WaitUntil([this, n] { return RegistrationsSeen() >= n; }) && RegistrationsSeen() == n;
}

uint64_t LoginTest::Sent() const
{
    return sigtrel::GetCounters().sent;
}

void LoginTest::StepKeyWorker(TThreadBtnStrEvent& worker, uint64_t sentBefore)
{
    // At least what the station sent since: a late answer of the log-in
    // (sent before sentBefore was taken) may still arrive after the clear,
    // and only key and dial messages are compared.
    auto arrived = [&] { return pbx.ReceivedCount() >= size_t(Sent() - sentBefore); };
    for (int guard = 0; guard < 200; ++guard) {
        ASSERT_TRUE(vtest::WaitUntil([&] { return worker.Idle() || worker.WaitDueUs() >= 0; }));
        ASSERT_TRUE(vtest::WaitUntil(arrived));
        if (worker.Idle())
            return;
        const int64_t due = worker.WaitDueUs();
        clock.SetUs(due);
        // Setting the clock only makes the wait due. The worker's own thread must move on before
        // the next round, or the same due time would be read again.
        ASSERT_TRUE(vtest::WaitUntil([&] { return worker.WaitDueUs() != due || worker.Idle(); }));
    }
    FAIL() << "the key worker never went idle";
}

} // namespace logintest
