#include "core/UnitLogin.h"

#include "core/Services.h"
#include "core/SettingKeys.h"
#include "core/UIpkts.h"
#include "core/UIpktsCore.h"
#include "core/Udebug.h"
#include "core/UnitAdapters.h"
#include "core/UnitBtnEvent.h"
#include "core/UnitCommonProc.h"
#include "core/UnitConnectionHelper.h"
#include "core/UnitEventCall.h"
#include "core/UnitEventProc.h"
#include "core/UnitEventSession.h"
#include "core/UnitEventVoice.h"
#include "core/UnitGlobals.h"
#include "core/UnitLanguage.h"
#include "core/UnitRegister.h"
#include "core/UnitRegisterTimer.h"
#include "core/UnitSessionTimer.h"
#include "platform/NetSocket.h"
#include "sigtrel/Sigtrel.h"

#include <QLocale>
#include <QTimer>
#include <exception>

bool gSessionInitNeeded = true;
QString gLoginAdapterName;
QString gRoutedZaroAddress;
bool gUse12HourClock = false;

namespace {

QString Flag(bool on)
{
    return on ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
}

void PutLogin(const char* key, const QString& value)
{
    AccessIniValue(false, QString::fromLatin1(key), value, settings::kLogin);
}

// One step of a teardown: a failure is traced and the next step still runs.
template <typename F> void Step(const char* name, F&& f)
{
    try {
        f();
    } catch (const std::exception& e) {
        AddTrace(QStringLiteral("%1 failed: %2").arg(QLatin1String(name), QString::fromLocal8Bit(e.what())));
    } catch (...) {
        AddTrace(QStringLiteral("%1 failed").arg(QLatin1String(name)));
    }
}

void RefreshNetConnected()
{
    // The network may have come back (or gone) since the last log-in.
    const int index = dllGetCurNetAdapterIndex();
    if (index >= 0) {
        gAdapterIndex = index;
        gNetConnected = static_cast<uint32_t>(dllCheckNetIFConnected(index));
    }
}

bool SameSubnet(uint32_t a, uint32_t b, uint32_t mask)
{
    return (a & mask) == (b & mask);
}

void StopSessionTimers()
{
    RegisterTimer()->SetEnabled(false);
    DisplayTimer()->SetEnabled(false);
    LedTimer()->stop();
    ProtMsgTimer()->stop();
}

// The first log-in of a run: the protocol library, the voice engine and
// the relay. False when the log-in stops here: the connection helper
// restarted it, or the signalling port could not be had.
bool FirstLoginInit()
{
    for (int i = 0; i < kAdapterTableRows && !gAdapterTable[i].name.isEmpty(); ++i)
        AddTrace(QStringLiteral("Adapter Info[%1]-> %2 = %3")
                     .arg(i)
                     .arg(gAdapterTable[i].name, gAdapterTable[i].description));
    QString adapter = ReadSetting(ipkts::NETWORKADAPTER);
    AddTrace(QStringLiteral("Adapter Info From ini -> ") + adapter);
    if (adapter.isEmpty()) {
        adapter = kDefaultAdapterName;
        WriteSetting(ipkts::NETWORKADAPTER, adapter);
    }
    if (ConnectionHelperRestartsLogin(adapter)) {
        LogInDelayTimer()->SetEnabled(true);
        return false;
    }
    adapter = ReadSetting(ipkts::NETWORKADAPTER);
    if (adapter.isEmpty())
        adapter = kDefaultAdapterName;
    if (adapter != kDefaultAdapterName)
        dllForceNetAdapterName(adapter.toLocal8Bit().constData());
    gLoginAdapterName = adapter;

    if (!StartProtocolLibrary())
        return false; // the signalling port is held: shown and traced
    dllPktCmnGetLocalMACAddr(gLocalMac);
    dllPktCmnGetLocalIPAddr(&gLocalIp);

    if (!gMediaServices)
        AddTrace(QStringLiteral("Voice engine start: not available in this build"));
    else if (!gMediaServices->InitVoiceEngine(gLocalIp, 2))
        ShowMsg(QStringLiteral("Check your network card!!"), QStringLiteral("Vocantra"), 2);

    gProtocolInitialised = true;
    InitGlobalsFromOptions();
    if (gMediaServices)
        gMediaServices->StartUdpRelay(gLocalIp);
    else
        AddTrace(QStringLiteral("Send relay start: not available in this build"));
    return true;
}

} // namespace

TSessionTimer* LogInDelayTimer()
{
    static TSessionTimer* t
        = new TSessionTimer(QStringLiteral("TimerLogInDelay"), 200, &TimerLogInDelayTimer);
    return t;
}

TSessionTimer* ForceLogOutDelayTimer()
{
    static TSessionTimer* t
        = new TSessionTimer(QStringLiteral("TimerForceLogOutDelay"), 200, &TimerForceLogOutDelayTimer);
    return t;
}

bool PbxAddressSettingMalformed()
{
    const QString text = ReadSetting(ipkts::ZAROIPADDRESS).trimmed();
    return !text.isEmpty() && !PbxAddressTextValid(text);
}

bool PbxAddressTextValid(const QString& text)
{
    if (CountDotSeparators(text) != 3)
        return false;
    const auto strict = vplat::ParseDotted(text.toStdString());
    // inet_aton, which the sender uses, reads "010" as octal: such a text
    // would go elsewhere than it says.
    return strict && *strict != 0xFFFFFFFFu && DottedToHost(text) == *strict;
}

void AddPbxRoute()
{
    if (gZaroIpText.isEmpty())
        return;
    if (!gRoutedZaroAddress.isEmpty() && gRoutedZaroAddress != gZaroIpText) {
        dllVkcDeleteFromRTable(gRoutedZaroAddress.toLatin1().constData());
        gRoutedZaroAddress.clear();
    }
    if (gLoginAdapterName == kDefaultAdapterName)
        return;
    const QString local = HostToDotted(gLocalIp);
    for (const AdapterTableRow& row : gAdapterTable) {
        if (row.name.isEmpty())
            break;
        if (row.ip != local)
            continue;
        const uint32_t mask = DottedToHost(row.mask);
        const uint32_t pbx = DottedToHost(gZaroIpText);
        if (pbx != 0xFFFFFFFFu && !SameSubnet(gLocalIp, pbx, mask)) {
            if (dllVkcAddToRTable(gZaroIpText.toLatin1().constData(), local.toLatin1().constData()) == 0)
                gRoutedZaroAddress = gZaroIpText;
            AddTrace(QStringLiteral("Inser Table : NetMask = ") + row.mask);
        }
        return;
    }
}

void StartLoginDelay()
{
    LogInDelayTimer()->SetEnabled(false);
    LogInDelayTimer()->SetEnabled(true);
}

void TimerLogInDelayTimer()
{
    if (gClosing.load())
        return;
    LogInDelayTimer()->SetEnabled(false);

    LoginRequest req;
    if (!gPhoneWindowServices || !gPhoneWindowServices->ReadLoginPage(req))
        return;
    // A set but malformed PBX address would send the password to the
    // broadcast address: the log-in is refused before anything starts.
    if (PbxAddressSettingMalformed()) {
        AddTrace(QStringLiteral("Log-in refused: the PBX address does not parse"));
        ShowMsg(GetText("log_in_failed_message"), QString(), 2);
        return;
    }
    if (!gProtocolInitialised && !FirstLoginInit())
        return;

    const QString userId = req.userId.trimmed();
    if (userId.isEmpty()) {
        ShowMsg(GetText("error_userid_needed"), QString(), 0);
        return;
    }
    if (req.rememberUserId) {
        PutLogin(loginstore::bUserID, Flag(true));
        PutLogin(loginstore::UserID, userId);
    } else {
        PutLogin(loginstore::bUserID, Flag(false));
    }
    if (req.rememberPassword) {
        PutLogin(loginstore::bUserPW, Flag(true));
        PutLogin(loginstore::UserPW, req.password.trimmed());
    } else {
        PutLogin(loginstore::bUserPW, Flag(false));
    }
    PutLogin(loginstore::bAutoLogin, Flag(req.autoLogin));
    PutLogin(loginstore::bTrayStart, Flag(req.trayStart));

    const bool sync = AccessIniValue(true, optiondata::SyncDatabase, QString(), settings::kOptionData)
        == QLatin1String("ON");
    AccessIniValue(false, optiondata::SyncDatabase, sync ? QStringLiteral("ON") : QStringLiteral("OFF"),
                   settings::kOptionData);

    if (gPhoneWindowServices)
        gPhoneWindowServices->ShowAfterLoginLayout();

    Step("Routing", [] { AddPbxRoute(); });

    const QString number = req.registerNumber ? req.number.trimmed() : QString();
    StartLogin(gSessionInitNeeded, userId, req.password, number);

    gUse12HourClock = !QLocale::system().timeFormat().contains(QLatin1Char('H'));
    AddTrace(gUse12HourClock ? QString::fromUtf8("시간제 12") : QString::fromUtf8("시간제 24"));

    if (req.trayStart && gPhoneWindowServices)
        gPhoneWindowServices->HideToTray();
}

void StartLogin(bool initNeeded, const QString& userId, const QString& password, const QString& number)
{
    gLoginUserID = userId;
    gLoginPassword = password;
    gDesiredNumber = number;
    gLastP5System = ReadSetting(ipkts::ISLASTP5SYSTEM) == QLatin1String("TRUE");
    RefreshNetConnected();
    if (initNeeded) {
        InitSessionMedia();
        InitReceiveModeAndAudio();
        gSessionInitNeeded = false;
        AddTrace(QStringLiteral("First Login Tray1"));
        return;
    }
    AddTrace(QStringLiteral("First Login Tray2"));
    RememberCurrentAdapter();
    StartRegistrationCycle(500, 1);
    const bool stun = dllPktCmnCheckSTUNEnabled();
    if (stun)
        AddTrace(QStringLiteral("----- Enabled "));
    const int state = dllPktCmnGetSTUNProcState();
    if (stun && state != PT_PKT_CMN_STUN_TEST_STATE_PROCEEDING) {
        dllPktCmnStartSTUNProc(0, gZaroIp, kPbxPort);
        AddTrace(QStringLiteral("Stun Enabled "));
    }
    if (!LedTimer()->isActive() && gNetConnected == 1) {
        LedTimer()->start();
        DisplayTimer()->SetEnabled(true);
    }
}

void InitSessionMedia()
{
    // The wave mixer and the video coders start with their own units.
}

void InitReceiveModeAndAudio()
{
    if (gNetConnected == 1) {
        const bool threadMode = ReadSetting(ipkts::GETPROTOCOLMSG) != QLatin1String("PROTOCOLMSG_TIMER");
        StartReceiveMode(threadMode);
        LedTimer()->start();
        DisplayTimer()->SetEnabled(true);
        RegisterTimer()->SetInterval(300);
    } else {
        RegisterTimer()->SetInterval(1000);
    }
    RegisterTimer()->SetEnabled(true);
}

void Logout()
{
    ForceLogOutDelayTimer()->SetEnabled(false);
    Step("Station label", [] { ShowStationLabel(GetText("lcd_offline"), true); });
    // Level 0 is a level like any other.
    Step("Levels", [] {
        WriteSetting(ipkts::CURRENTVOLLEVEL, QString::number(gVolumeLevel));
        WriteSetting(ipkts::CURRENTCOVOLLEVEL, QString::number(gCoVolumeLevel));
    });
    Step("Speaker key", [] {
        if (gSpeakerOn) {
            const uint8_t press = 110;
            const uint8_t release = 238;
            SendPbxMessage(gStationId.load(), kKeyMessageType, 2, &press, gZaroIpText);
            SendPbxMessage(gStationId.load(), kKeyMessageType, 2, &release, gZaroIpText);
            gSpeakerOn = false;
        }
    });
    Step("Timers", [] { StopSessionTimers(); });
    gRegistrationCycle = {.attempts = 1};
    Step("Log-out notice", [] {
        if (gSendQueue.load() > 0)
            SendLogoutNotice();
    });
    Step("Receive mode", [] { StopReceiveMode(); });
    // A message handed over just before the queues closed is not processed
    // after the log-out.
    gPendingMsgLen.store(0);
    // A recording of the call ends with the call's entry, before its voice.
    Step("Calls", [] { EndAllCalls(); });
    Step("Call pop-up", [] {
        if (gPhoneWindowServices)
            gPhoneWindowServices->CloseCallPopup();
    });
    Step("Desktop windows", [] {
        if (gPhoneWindowServices)
            gPhoneWindowServices->CloseDesktopWindows();
    });
    Step("Voice channels", [] {
        if (gVoiceChannels.load() != 0 && gMediaServices)
            gMediaServices->StopVoiceChannels();
        ForgetCallKeyMaterial();
    });
    gSessionInitNeeded = true;
    Step("Idle view", [] {
        if (!gClosing.load() && gPhoneWindowServices)
            gPhoneWindowServices->ShowLcdIdleView(true);
    });
    Step("Tray", [] {
        if (!gClosing.load() && gPhoneWindowServices)
            gPhoneWindowServices->SetTrayState(false, 0, GetText("tray_disonnect"));
    });
}

void LogOutAction()
{
    // The main window's own action saves its layout and closes the child
    // windows as the log-out label does.
    if (gPhoneWindowServices && gPhoneWindowServices->RunLogOutAction())
        return;
    Logout();
    if (gPhoneWindowServices)
        gPhoneWindowServices->ShowBeforeLoginLayout();
}

void TimerForceLogOutDelayTimer()
{
    ForceLogOutDelayTimer()->SetEnabled(false);
    LogOutAction();
    ShowMsg(GetText("info_file_logged_in_another_pc"), QString(), 0);
}

void ShutdownSession()
{
    gEventProcessor = nullptr;
    LogInDelayTimer()->SetEnabled(false);
    ForceLogOutDelayTimer()->SetEnabled(false);
    if (!gProtocolInitialised) {
        StopSessionTimers();
        return;
    }
    if (gRegistered)
        Logout();
    // In every state (logged in or not, registered or not) the queues and
    // the receive thread end before the library does.
    Step("Timers", [] { StopSessionTimers(); });
    Step("Receive mode", [] { StopReceiveMode(); });
    gPendingMsgLen.store(0);
    Step("Send relay", [] {
        if (gMediaServices)
            gMediaServices->StopUdpRelay();
    });
    Step("Protocol library", [] { dllKTSProtTerminate(); });
    Step("Voice engine", [] {
        if (gMediaServices)
            gMediaServices->TerminateVoiceEngine();
    });
    if (!gRoutedZaroAddress.isEmpty()) {
        dllVkcDeleteFromRTable(gRoutedZaroAddress.toLatin1().constData());
        gRoutedZaroAddress.clear();
    }
    gProtocolInitialised = false;
    gSessionInitNeeded = true;
}

void ShowLoginResult(bool success, const QString& number, int reason)
{
    if (success) {
        if (gPhoneWindowServices) {
            gPhoneWindowServices->SetMainTitle(QStringLiteral("Vocantra - ") + number);
            gPhoneWindowServices->SetCallControlsEnabled(!IsThirdPartyRecording());
        }
        return;
    }
    LogOutAction();
    QString reasonText;
    if ((reason >= 1 && reason <= 15) || (reason >= 20 && reason <= 23))
        reasonText = GetText(QStringLiteral("log_fail_reason_%1").arg(reason, 3, 10, QLatin1Char('0')));
    ShowMsg(GetText("log_in_failed_message") + QStringLiteral(" ") + reasonText
                + QStringLiteral("(%1)").arg(reason),
            QString(), 2);
}

void ShowStationLabel(const QString& text, bool isStatus)
{
    if (!gPhoneWindowServices)
        return;
    if (isStatus) {
        static const char* const map[][2] = {
            {"BUSY", "lcd_callee_in_busy"},      {"ERROR", "lcd_error_raised"}, {"DND", "lcd_callee_in_dnd"},
            {"ACTIVATED", "lcd_dial_activated"}, {"HOLD", "lcd_hold"},          {"RINGBACK", "lcd_ringback"}};
        for (const auto& m : map)
            if (text == QLatin1String(m[0])) {
                gPhoneWindowServices->SetStationLabel(GetText(QLatin1String(m[1])), true);
                return;
            }
        gPhoneWindowServices->SetStationLabel(text, true);
        return;
    }
    const QString own = gMyNumber.trimmed();
    gPhoneWindowServices->SetStationLabel(
        GetText("lcd_station") + QStringLiteral(" ") + (own.isEmpty() ? QStringLiteral("---") : own), false);
}
