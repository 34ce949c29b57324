/*
 * Drives registration from two timers on the UI thread. RegisterTimer works as a one-shot: each
 * tick switches it off, does one step (poll STUN, send a request or report failure) and switches
 * it on again only if another step is due. The display tick counts silence through SilentTickStep
 * and registers again without going through that cycle. Both paths store the STUN result in the
 * globals that SendRegistration reads, so the result must be taken before the request is built.
 */
#include "core/UnitRegisterTimer.h"

#include "core/Services.h"
#include "core/SettingKeys.h"
#include "core/UIpktsCore.h"
#include "core/Udebug.h"
#include "core/UnitAdapters.h"
#include "core/UnitCommonProc.h"
#include "core/UnitDisplayProc.h"
#include "core/UnitEventCall.h"
#include "core/UnitGlobals.h"
#include "core/UnitLamp.h"
#include "core/UnitLanguage.h"
#include "core/UnitLcd.h"
#include "core/UnitLogin.h"
#include "core/UnitRegister.h"
#include "core/UnitSessionTimer.h"
#include "sigtrel/Sigtrel.h"

// The registration cycle: reset by assignment at each trigger (UI thread).
TRegistrationCycle gRegistrationCycle;
uint16_t gSilentTicks = 0;
bool gSoftRestart = false;

namespace {
constexpr int kRegisterRetryMs = 4500;
constexpr int kStunPollMs = 300;
// 180 ticks of 500 ms are 90 seconds without a message.
constexpr int kSilentTicksLimit = 180;

// Called only in the MAPPED state; the three values belong together and go out in the next
// registration.
void TakeStunResult()
{
    gStunMappedIp = dllPktCmnGetSTUNCurMappedIPAddr();
    gStunMappedPort = dllPktCmnGetSTUNCurMappedPort();
    gStunPeerNat = static_cast<uint8_t>(dllPktCmnCheckSTUNRepPeerNATEnv());
}

void TrayOffline()
{
    if (gPhoneWindowServices)
        gPhoneWindowServices->SetTrayState(false, 0, GetText("tray_disonnect"));
}
} // namespace

TSessionTimer* RegisterTimer()
{
    static TSessionTimer* t = new TSessionTimer(QStringLiteral("RegisterTimer"), 300, &RegisterTimerTimer);
    return t;
}

TSessionTimer* DisplayTimer()
{
    static TSessionTimer* t = new TSessionTimer(QStringLiteral("DisplayTimer"), 500, &DisplayTimerTimer);
    return t;
}

// The attempts value sets how many requests remain: 0 allows two, 1 allows one. The timer is
// stopped first so that no tick meets a half-reset cycle, and the assignment returns all other
// cycle members to their defaults.
void StartRegistrationCycle(int intervalMs, int attempts)
{
    RegisterTimer()->SetEnabled(false);
    gRegistrationCycle = {.attempts = attempts};
    gStunWanted = true;
    RegisterTimer()->SetInterval(intervalMs);
    RegisterTimer()->SetEnabled(true);
}

void RegisterTimerTimer()
{
    if (gClosing.load())
        return;
    // Read again on each tick, so an address changed in the settings takes effect with the next
    // request.
    gZaroIpText = ReadSetting(ipkts::ZAROIPADDRESS);
    TSessionTimer* timer = RegisterTimer();
    timer->SetEnabled(false);
    if (gNetConnected != 1)
        return;
    gEchoTag.store(0);
    if (dllPktCmnCheckSTUNEnabled() && gStunWanted) {
        switch (dllPktCmnGetSTUNProcState()) {
        case PT_PKT_CMN_STUN_TEST_STATE_IDLE:
            // The first tick only starts the test; later ticks poll every 300 ms, and no request
            // goes out until the test has ended.
            dllPktCmnStartSTUNProc(0, gZaroIp, kPbxPort);
            timer->SetInterval(kStunPollMs);
            timer->SetEnabled(true);
            return;
        case PT_PKT_CMN_STUN_TEST_STATE_PROCEEDING:
            timer->SetInterval(kStunPollMs);
            timer->SetEnabled(true);
            return;
        case PT_PKT_CMN_STUN_TEST_STATE_MAPPED:
            TakeStunResult();
            break;
        case PT_PKT_CMN_STUN_TEST_STATE_FAILED:
            // The old mapping is dropped, so this request goes out without STUN elements, while a
            // new test runs for a later one.
            gStunMappedIp = 0;
            gStunMappedPort = 0;
            dllPktCmnStartSTUNProc(0, gZaroIp, kPbxPort);
            break;
        default:
            break;
        }
    }
    // From 0 the requests go out on the first tick and 4500 ms later; the tick after another 4500
    // ms finds 2 and reports failure.
    if (gRegisterAttempts < 2) {
        SendRegistration();
        timer->SetInterval(kRegisterRetryMs);
        timer->SetEnabled(true);
        ++gRegisterAttempts;
        // A new registration after anything but a soft restart: the calls
        // the PBX had are gone, and the call display goes back to idle.
        if (!gSoftRestart) {
            EndAllCalls();
            DP_LCDinIdleStats(true);
        }
        return;
    }
    gRegisterAttempts = 0;
    // A station that was registered is marked offline first and then gets the same failure report
    // as one that never was.
    if (gRegistered) {
        gRegistered = false;
        TrayOffline();
        ShowStationLabel(GetText("lcd_offline"), true);
    } else if (g_bSetCallID.load()) {
        // Acknowledged but refused: the log-in result said why already.
        return;
    }
    AddTrace(QString::fromUtf8("연결 실패..."));
    if (gPhoneWindowServices)
        gPhoneWindowServices->ShowNetConnection();
    TrayOffline();
    ShowMsg(GetText("log_in_failed_no_response"), QString(), 2);
}

void SetLcdLineType()
{
    gLcdLineType = 2;
    WriteSetting(ipkts::LCDLINE_TYPE, QStringLiteral("GRAPHIC"));
    // Starting at 1 leaves a single request in this cycle before failure is reported.
    gRegistrationCycle = {.attempts = 1};
    RegisterTimer()->SetInterval(100);
    RegisterTimer()->SetEnabled(true);
}

void SilentTickStep()
{
    ++gSilentTicks;
    if (gSilentTicks < kSilentTicksLimit)
        return;
    if (dllPktCmnCheckSTUNEnabled()) {
        // The exact comparison starts the test once, at tick 180. While it runs the count goes on
        // to 181, 182 and so on, and each tick returns early.
        if (gSilentTicks == kSilentTicksLimit
            && dllPktCmnGetSTUNProcState() != PT_PKT_CMN_STUN_TEST_STATE_PROCEEDING)
            dllPktCmnStartSTUNProc(0, gZaroIp, kPbxPort);
        switch (dllPktCmnGetSTUNProcState()) {
        case PT_PKT_CMN_STUN_TEST_STATE_PROCEEDING:
            return;
        case PT_PKT_CMN_STUN_TEST_STATE_MAPPED:
            TakeStunResult();
            break;
        case PT_PKT_CMN_STUN_TEST_STATE_FAILED:
            gStunMappedIp = 0;
            gStunMappedPort = 0;
            break;
        default:
            break;
        }
    }
    // The line lamps show the station is looking for its PBX again.
    SetLamp(24, 10, 0);
    SetLamp(25, 10, 0);
    // Counting resumes at 1, so if the PBX stays silent the next request follows after 179 ticks,
    // about 89.5 seconds.
    gSilentTicks = 1;
    SendRegistration();
}

void DisplayTimerTimer()
{
    if (gClosing.load())
        return;
    DisplayTimerTick();
}
