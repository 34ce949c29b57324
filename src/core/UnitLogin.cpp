/*
 * Takes a phone session from the log-in page to log-out and shutdown. The delay timer reads the
 * page, starts the protocol library on the first log-in, stores the user's choices, adds a route
 * to the PBX and calls StartLogin, which prepares sound, video and reception or just starts a new
 * registration cycle. Logout takes the session apart in traced steps, and ShutdownSession also
 * ends the library. Two flags steer this: gProtocolInitialised covers what lasts for the whole
 * run, gSessionInitNeeded what each log-out undoes.
 */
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
#include "media/AMixer.h"
#include "media/UnitGipsVoiceEngineLib.h"
#include "media/UnitTones.h"
#include "platform/NetSocket.h"
#include "platform/SoundDevice.h"
#include "platform/WaveMixer.h"
#include "sigtrel/Sigtrel.h"
#include "sigtrel/SigtrelVideo.h"

#include <QLocale>
#include <QTimer>
#include <algorithm>
#include <exception>

// True before the first log-in and after each Logout or ShutdownSession; StartLogin clears it once
// sound and reception are set up.
bool gSessionInitNeeded = true;
QString gLoginAdapterName;
// The PBX address for which AddPbxRoute has added a route, empty when there is none. Only a route
// noted here is deleted again.
QString gRoutedZaroAddress;
bool gUse12HourClock = false;
std::atomic<uint8_t> gH263State{0};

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
    // A negative index leaves the last known adapter and connection state in place.
    if (index >= 0) {
        gAdapterIndex = index;
        gNetConnected = static_cast<uint32_t>(dllCheckNetIFConnected(index));
    }
}

bool SameSubnet(uint32_t a, uint32_t b, uint32_t mask)
{
    // With mask 0xFFFFFF00 only the first three bytes are compared.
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
    // The delay timer is started again, so the whole log-in runs once more from the page.
    // gProtocolInitialised is still false then, and this function is entered again.
    if (ConnectionHelperRestartsLogin(adapter)) {
        LogInDelayTimer()->SetEnabled(true);
        return false;
    }
    // Read a second time so that a change of the setting during the helper call counts.
    adapter = ReadSetting(ipkts::NETWORKADAPTER);
    if (adapter.isEmpty())
        adapter = kDefaultAdapterName;
    // The adapter is forced before the protocol library starts and the local addresses are read.
    // The default name forces nothing.
    if (adapter != kDefaultAdapterName)
        dllForceNetAdapterName(adapter.toLocal8Bit().constData());
    gLoginAdapterName = adapter;

    if (!StartProtocolLibrary())
        return false; // the signalling port is held: shown and traced
    dllPktCmnGetLocalMACAddr(gLocalMac);
    dllPktCmnGetLocalIPAddr(&gLocalIp);

    // A voice engine that is absent or fails does not stop the log-in; only the protocol library
    // does.
    if (!gMediaServices)
        AddTrace(QStringLiteral("Voice engine start: not available in this build"));
    else if (!gMediaServices->InitVoiceEngine(gLocalIp, 2))
        ShowMsg(QStringLiteral("Check your network card!!"), QStringLiteral("Vocantra"), 2);

    // Set only after the library has started, so a log-in that ended at a held port tries the
    // whole start again next time.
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
    // Created on the first call and kept for the rest of the run, so each caller switches the same
    // timer.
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
    // An empty setting does not count as malformed; only a text that is present and fails the
    // check stops the log-in.
    const QString text = ReadSetting(ipkts::ZAROIPADDRESS).trimmed();
    return !text.isEmpty() && !PbxAddressTextValid(text);
}

bool PbxAddressTextValid(const QString& text)
{
    // inet_aton also accepts shorter forms with fewer dots, so all four parts are demanded first.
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
    // When the PBX address has changed, the route to the old one goes first; otherwise it would
    // stay behind with nothing left to name it.
    if (!gRoutedZaroAddress.isEmpty() && gRoutedZaroAddress != gZaroIpText) {
        dllVkcDeleteFromRTable(gRoutedZaroAddress.toLatin1().constData());
        gRoutedZaroAddress.clear();
    }
    // With the default adapter the system's own routing is used and no route is added.
    if (gLoginAdapterName == kDefaultAdapterName)
        return;
    const QString local = HostToDotted(gLocalIp);
    for (const AdapterTableRow& row : gAdapterTable) {
        if (row.name.isEmpty())
            break;
        // The row of the local address supplies the subnet mask. A route is needed only when the
        // PBX lies outside that subnet, and the search ends at the first matching row.
        if (row.ip != local)
            continue;
        const uint32_t mask = DottedToHost(row.mask);
        const uint32_t pbx = DottedToHost(gZaroIpText);
        if (pbx != 0xFFFFFFFFu && !SameSubnet(gLocalIp, pbx, mask)) {
            // The address is noted only when the call reports success with 0, so a route that was
            // not added is not deleted later.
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
    // Switched off first, which makes the timer fire once per request; FirstLoginInit may switch
    // it on again for another round.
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
    // Comes before the user ID check: a log-in refused for an empty ID leaves the library running,
    // and the next attempt skips this step.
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

    // Any value but "ON", a missing one included, counts as off and is written back as "OFF".
    const bool sync = AccessIniValue(true, optiondata::SyncDatabase, QString(), settings::kOptionData)
        == QLatin1String("ON");
    AccessIniValue(false, optiondata::SyncDatabase, sync ? QStringLiteral("ON") : QStringLiteral("OFF"),
                   settings::kOptionData);
    if (sync && gContactsServices)
        gContactsServices->SyncDatabaseOnLogin();

    if (gPhoneWindowServices)
        gPhoneWindowServices->ShowAfterLoginLayout();

    // The route is set before StartLogin begins to talk to the PBX. A failure here is traced and
    // the log-in goes on.
    Step("Routing", [] { AddPbxRoute(); });

    // An empty number means that no particular one is asked for.
    const QString number = req.registerNumber ? req.number.trimmed() : QString();
    StartLogin(gSessionInitNeeded, userId, req.password, number);

    // In Qt's time formats 'H' is the 24-hour hour: "HH:mm:ss" gives false here and "h:mm:ss AP"
    // gives true.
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
        // The order matters: InitSessionMedia sets gNoSoundDevice, and InitReceiveModeAndAudio
        // tells the user about it. That call also switches on RegisterTimer, so this branch starts
        // no registration cycle itself.
        InitSessionMedia();
        InitReceiveModeAndAudio();
        gSessionInitNeeded = false;
        AddTrace(QStringLiteral("First Login Tray1"));
        return;
    }
    // Reached when a log-in follows another without a Logout in between: sound and reception are
    // still set up, and only the registration starts over.
    AddTrace(QStringLiteral("First Login Tray2"));
    RememberCurrentAdapter();
    StartRegistrationCycle(500, 1);
    const bool stun = dllPktCmnCheckSTUNEnabled();
    if (stun)
        AddTrace(QStringLiteral("----- Enabled "));
    const int state = dllPktCmnGetSTUNProcState();
    // A STUN run that is still in progress is left to finish instead of being started a second
    // time.
    if (stun && state != PT_PKT_CMN_STUN_TEST_STATE_PROCEEDING) {
        dllPktCmnStartSTUNProc(0, gZaroIp, kPbxPort);
        AddTrace(QStringLiteral("Stun Enabled "));
    }
    // Catches up for a first log-in without a network, where InitReceiveModeAndAudio left these
    // two timers off.
    if (!LedTimer()->isActive() && gNetConnected == 1) {
        LedTimer()->start();
        DisplayTimer()->SetEnabled(true);
    }
}

namespace {

// Once a run: the video channels, bound to the station's own address (so a
// peer sees their datagrams come from the address the PBX gives it), and
// the H.263 coders of channels 0 and 1.
void InitVideoOnce()
{
    if (gH263State.load() == 2)
        return;
    sigtrel::VideoConfig video;
    video.bindIp = gLocalIp;
    sigtrel::ConfigureVideo(video);
    // Stored before the coders are set up, so a coder that fails is traced once and not tried
    // again at each log-in. ShutdownSession puts the state back to 0.
    gH263State.store(2);
    for (int channel = 0; channel < sigtrel::kVideoChannels; ++channel) {
        if (dllH263InitializeEncoder(channel, 0) != 0)
            AddTrace(QStringLiteral("dllH263InitializeEncoder Error"), channel);
        if (dllH263InitializeDecoder(channel, 0) != 0)
            AddTrace(QStringLiteral("dllH263InitializeDecoder Error"), channel);
    }
}

} // namespace

void InitSessionMedia()
{
    // Cleared here, not after this: a session whose wave mixer finds no
    // usable device must say so and play no tone.
    gNoSoundDevice = false;
    ResetToneState();
    vplat::TWaveMix* mix = SoundComponents().WaveMix1;
    // A missing mixer component leaves gNoSoundDevice false and is only traced; a mixer that
    // cannot be activated sets it, which leads to the message box and makes Logout leave the mixer
    // alone.
    if (!mix) {
        AddTrace(QStringLiteral("Wave mixer: not available in this build"));
    } else if (!mix->Activate(true)) {
        gNoSoundDevice = true;
        AddTrace(QStringLiteral("No usable sound device: no tone is played"));
    }
    InitVideoOnce();
}

namespace {

// A wave device index of the settings: empty is device 0 (written back
// where asked), a device that is no longer there (a headset unplugged) the
// default device, with a trace line; the stored choice stays for its
// return.
int DeviceSetting(const char* key, int count, bool writeEmpty, const char* what)
{
    const QString value = ReadSetting(QLatin1String(key));
    if (value.trimmed().isEmpty()) {
        if (writeEmpty)
            WriteSetting(QLatin1String(key), QStringLiteral("0"));
        return count > 0 ? 0 : vplat::kDefaultSoundDevice;
    }
    return DeviceIndexFromSetting(value, count, what);
}

void ChooseSoundDevices()
{
    // The device counts come from the sound components where they exist and otherwise from the
    // platform. DeviceSetting checks the stored indexes against them.
    const TSoundComponents& c = SoundComponents();
    const int outs = c.WaveMix1 ? c.WaveMix1->DeviceCount() : vplat::SoundOutputDeviceCount();
    const int ins = c.AudioMixer ? c.AudioMixer->WaveInDeviceCount() : vplat::SoundInputDeviceCount();
    gVoiceOutDevice = DeviceSetting(ipkts::AUDIOOUTVOICE, outs, true, "Voice output");
    gRingOutDevice = DeviceSetting(ipkts::AUDIOOUTRING, outs, false, "Ring output");
    gMicDevice = DeviceSetting(ipkts::AUDIOINMIC, ins, true, "Microphone");
    if (SelectSoundDevices(gVoiceOutDevice, gMicDevice) != 0)
        AddTrace(QStringLiteral("The voice engine refused the sound devices %1 and %2")
                     .arg(gVoiceOutDevice)
                     .arg(gMicDevice));
}

uint8_t RingLevelFromSetting()
{
    bool ok = false;
    const int level = ReadSetting(ipkts::CURRENTRINGLEVEL).trimmed().toInt(&ok);
    // "15" becomes 10 and "-3" becomes 0, while an empty or non-numeric setting gives level 2.
    return ok ? static_cast<uint8_t>(std::clamp(level, 0, 10)) : 2;
}

void SelectRingPathMixer()
{
    gAudioPath = kRingPath;
    TAudioMixer* mixer = SoundComponents().AudioMixer;
    // Without the component the ring level is still read, because PutSoundOnRingDevice applies it
    // next. When the component finds no mixer at all, the level keeps its earlier value.
    if (!mixer) {
        AddTrace(QStringLiteral("Mixer component: not available in this build"));
        gRingLevel = RingLevelFromSetting();
        return;
    }
    if (mixer->MixerCount() == 0) {
        ShowMsg(QStringLiteral("NO Mixer exists in the system! "), QStringLiteral("Vocantra"), 2);
        return;
    }
    // The mixer of the ring device is chosen before FindMasterLines, so that the lines looked up
    // belong to that device.
    mixer->SetMixerId(MixerIdOfWaveDevice(gRingOutDevice));
    FindMasterLines();
    gRingLevel = RingLevelFromSetting();
}

void PutSoundOnRingDevice()
{
    PointSoundAtDevice(gRingOutDevice);
    SetVolumeLevel(gRingLevel);
    TAudioMixer* mixer = SoundComponents().AudioMixer;
    bool muted = false;
    // A wave line found muted is opened again, since the ring would otherwise stay silent at any
    // level. The index checks come first, so GetMute is asked only for a line that was found.
    if (mixer && mixer->MixerId() >= 0 && gWaveSourceIndex >= 0
        && mixer->GetMute(gVolumeDestIndex, gWaveSourceIndex, muted) && muted)
        mixer->SetMute(gVolumeDestIndex, gWaveSourceIndex, false);
}

} // namespace

void InitReceiveModeAndAudio()
{
    // Each step uses what the one before has set: the chosen devices, then the mixer lines and
    // ring level, then the volume on the ring device. A step that fails is traced and the others
    // still run.
    Step("Sound devices", [] { ChooseSoundDevices(); });
    Step("Ring path", [] { SelectRingPathMixer(); });
    Step("Ring device", [] { PutSoundOnRingDevice(); });
    if (gNoSoundDevice.load())
        ShowMsg(GetText("error_no_sound_card"), QString(), 2);
    if (gNetConnected == 1) {
        // Only the exact value PROTOCOLMSG_TIMER turns thread mode off; an empty or unknown value
        // keeps it on.
        const bool threadMode = ReadSetting(ipkts::GETPROTOCOLMSG) != QLatin1String("PROTOCOLMSG_TIMER");
        StartReceiveMode(threadMode);
        LedTimer()->start();
        DisplayTimer()->SetEnabled(true);
        RegisterTimer()->SetInterval(300);
    } else {
        // The registration timer runs without a network too, only at a longer interval.
        RegisterTimer()->SetInterval(1000);
    }
    RegisterTimer()->SetEnabled(true);
}

// Ends the session in a fixed order. What still has to reach the PBX, the speaker key and the
// log-out notice, goes out before StopReceiveMode; calls end before their voice channels stop.
// Each part is its own Step, so one that throws does not keep the rest from running.
void Logout()
{
    ForceLogOutDelayTimer()->SetEnabled(false);
    Step("Station label", [] { ShowStationLabel(GetText("lcd_offline"), true); });
    // Level 0 is a level like any other.
    Step("Levels", [] {
        WriteSetting(ipkts::CURRENTVOLLEVEL, QString::number(gVolumeLevel));
        WriteSetting(ipkts::CURRENTCOVOLLEVEL, QString::number(gCoVolumeLevel));
        WriteSetting(ipkts::CURRENTRINGLEVEL, QString::number(gRingLevel));
    });
    Step("Speaker key", [] {
        if (gSpeakerOn) {
            // The release code is the press code with the top bit set: 110 + 128 = 238. Both are
            // sent, as for a real key stroke, so that the PBX does not keep the speaker on.
            const uint8_t press = 110;
            const uint8_t release = 238;
            SendPbxMessage(gStationId.load(), kKeyMessageType, 2, &press, gZaroIpText);
            SendPbxMessage(gStationId.load(), kKeyMessageType, 2, &release, gZaroIpText);
            gSpeakerOn = false;
        }
    });
    Step("Wave mixer", [] {
        vplat::TWaveMix* mix = SoundComponents().WaveMix1;
        if (gNoSoundDevice.load() || !mix)
            return;
        mix->Activate(false);
        // The handles are set to 0 after freeing, so a second Logout does not free them again.
        for (uint32_t* wave : {&gAudio.toneWave, &gAudio.mutedRingWave}) {
            if (*wave)
                mix->FreeWave(*wave);
            *wave = 0;
        }
    });
    Step("Timers", [] { StopSessionTimers(); });
    // A spoken comment being recorded is dropped; no plan is asked for
    // while logged out.
    Step("Contacts", [] {
        if (gContactsServices) {
            gContactsServices->StopCommentRecording();
            gContactsServices->StopScheduleDial();
        }
    });
    // Starts the next cycle from the defaults with one attempt, so no count from this session
    // carries over.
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
    Step("Message windows", [] {
        if (gMessagingServices)
            gMessagingServices->CloseMessageWindows();
    });
    Step("Voice channels", [] {
        // The key material is dropped even when no voice channel was open.
        if (gVoiceChannels.load() != 0 && gMediaServices)
            gMediaServices->StopVoiceChannels();
        ForgetCallKeyMaterial();
    });
    // Logout has taken down the mixer and the receive mode, so the next StartLogin must go through
    // the full set-up again.
    gSessionInitNeeded = true;
    Step("Idle view", [] {
        // While the program closes, the idle view and the tray are left alone.
        if (!gClosing.load() && gPhoneWindowServices)
            gPhoneWindowServices->ShowLcdIdleView(true);
    });
    Step("Tray", [] {
        if (!gClosing.load() && gPhoneWindowServices)
            gPhoneWindowServices->SetTrayState(false, 0, GetText("tray_disonnect"));
    });
    Step("Level meter", [] {
        if (gPhoneWindowServices)
            gPhoneWindowServices->SetOutputLevelTimer(false);
    });
}

// RunLogOutAction returns true when the main window has handled the log-out; without a window, or
// when it returns false, the session is ended here directly.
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
    // Switched off first so that it fires once. The message comes after the log-out, when the
    // before-login view is already back.
    ForceLogOutDelayTimer()->SetEnabled(false);
    LogOutAction();
    ShowMsg(GetText("info_file_logged_in_another_pc"), QString(), 0);
}

void ShutdownSession()
{
    gEventProcessor = nullptr;
    LogInDelayTimer()->SetEnabled(false);
    ForceLogOutDelayTimer()->SetEnabled(false);
    // If the library was never started there is nothing but timers to stop.
    if (!gProtocolInitialised) {
        StopSessionTimers();
        return;
    }
    // Logout runs only for a registered station. The steps below repeat the timers and the receive
    // mode because, in the other states, nothing has stopped them yet.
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
    Step("Video", [] {
        sigtrel::ShutdownVideo();
        gH263State.store(0);
    });
    if (!gRoutedZaroAddress.isEmpty()) {
        dllVkcDeleteFromRTable(gRoutedZaroAddress.toLatin1().constData());
        gRoutedZaroAddress.clear();
    }
    // Both flags go back to their starting values, so a later log-in would begin with
    // FirstLoginInit again.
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
    // The session is ended before the message appears, so the box stands over the before-login
    // view.
    LogOutAction();
    QString reasonText;
    // Only these codes have a text: 7 looks up "log_fail_reason_007", while 18 shows just the
    // general message and "(18)".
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
    // As a status, one of the six words in the table is translated and any other text is shown as
    // given. Otherwise text is ignored and the label is built from the station's own number, or
    // "---" while that is empty.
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
