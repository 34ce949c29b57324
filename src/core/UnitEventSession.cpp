/*
 * Turns a queued PBX message into changes of registration, configuration and login state.
 * ProcessPbxBytes copies the message into a zeroed work buffer, filters it by station id and hands
 * it to Dispatch, which switches on the type at byte 6. Session types are handled here; the rest
 * go through a handler table that other units fill through SetPbxHandler, and display sub-types go
 * through a second table. The handlers share g_bSetCallID (acknowledged), g_bSetCadence (ready
 * step done), gStationId and gZaroIpText. Registration restarts run through RegistrationRestart,
 * and the acknowledgement stops its timer again. InstallEventProcessor must run before messages
 * can arrive here through gEventProcessor.
 */
#include "core/UnitEventSession.h"

#include "core/PbxProtocol.h"
#include "core/Services.h"
#include "core/SettingKeys.h"
#include "core/UIpkts.h"
#include "core/UIpktsCore.h"
#include "core/Udebug.h"
#include "core/UnitBtnEvent.h"
#include "core/UnitCommonProc.h"
#include "core/UnitConnectionMode.h"
#include "core/UnitDisplayProc.h"
#include "core/UnitEventCall.h"
#include "core/UnitEventMessages.h"
#include "core/UnitEventProc.h"
#include "core/UnitEventVoice.h"
#include "core/UnitGlobals.h"
#include "core/UnitLamp.h"
#include "core/UnitLanguage.h"
#include "core/UnitLogin.h"
#include "core/UnitRegister.h"
#include "core/UnitRegisterTimer.h"
#include "core/UnitRequests.h"
#include "core/UnitSessionTimer.h"
#include "media/UnitTones.h"
#include "platform/ByteOrder.h"
#include "sigtrel/Sigtrel.h"

#include <algorithm>
#include <cstring>
#include <map>

// Holds "RESET", not an empty text, after the PBX has sent an empty number.
QString gMyNumber;
QString gNewPassword;
QString gCoNumPlan;
uint8_t gDefaultPacketTime = 0;
uint8_t gDefaultPayloadType = 0;
// Both tables keep one byte more than is ever copied in (32 and 8), so a full entry still ends in
// a zero.
uint8_t gFlexLabels[48][33] = {};
uint8_t gFlexNumbers[48][9] = {};
int gSmsStationCount = 0;

namespace {

constexpr int kWorkSize = 1025;

// The map is built on the first call, so a handler can be registered even during another unit's
// static initialisation.
std::map<int, PbxHandler>& Handlers()
{
    static std::map<int, PbxHandler> h;
    return h;
}

std::map<int, DisplayHandler>& DisplayHandlers()
{
    static std::map<int, DisplayHandler> h;
    return h;
}

// Two upper-case digits per byte without separators, the form compared with ElementMacText: bytes
// 00, 1a, ff give "001AFF".
QString LocalMacText()
{
    QString s;
    for (uint8_t b : gLocalMac)
        s += QStringLiteral("%1").arg(b, 2, 16, QLatin1Char('0')).toUpper();
    return s;
}

// Callers test g_bSetCadence first, so this runs once until the flag is cleared, as HandleReset
// does in mode 2.
void ReadyStep()
{
    gSilentTicks = 0;
    g_bSetCadence.store(true);
    if (gMediaServices) {
        gMediaServices->SetMicMute(0, false);
        gMediaServices->SetMicMute(1, false);
    }
    ApplyConnectionMode();
}

// Type 1.
void HandleRestart(const uint8_t* area, int n)
{
    const PbxElement kind = FindElement(area, n, pbx::restart::kRestartKind);
    if (kind.found && kind.length >= 1 && kind[0] == 1) {
        gSoftRestart = true;
        AddTrace(QStringLiteral("Soft Restart"));
    } else {
        gSoftRestart = false;
        AddTrace(kind.found ? QStringLiteral("Hard Restart with IE")
                            : QStringLiteral("Hard Restart with No IE"));
    }
    // A restart that names another terminal's MAC is not for us; one without the element goes on
    // to the PBX check below.
    const PbxElement mac = FindElement(area, n, pbx::restart::kMac);
    if (mac.found && ElementMacText(mac) != LocalMacText())
        return;
    const PbxElement modeEl = FindElement(area, n, pbx::restart::kMode);
    const int mode = modeEl.found ? modeEl[0] : 0;
    bool restarted = false;
    // Mode 2 identifies the PBX by its IP address. Any other mode, a missing element included,
    // identifies it by MAC, so there the address may have changed and is taken from the message
    // before registering again.
    if (mode == 2) {
        const PbxElement addr = FindElement(area, n, pbx::restart::kPbxIp);
        if (addr.found && addr.length >= 4 && ElementDotted(addr) == gZaroIpText) {
            dllDeleteArpEntryAll();
            RegistrationRestart();
            restarted = true;
        }
    } else {
        const PbxElement zmac = FindElement(area, n, pbx::restart::kPbxMac);
        if (zmac.found && zmac.length >= 6 && ElementMacText(zmac) == gZaroMacText) {
            ApplyNewZaroAddress(n, area);
            dllDeleteArpEntryAll();
            RegistrationRestart();
            restarted = true;
        }
    }
    // Only a hard restart ends the voice channels and drops the call keys; a soft one leaves
    // running calls their media.
    if (restarted && !gSoftRestart) {
        if (gMediaServices)
            gMediaServices->StopVoiceChannels();
        ForgetCallKeyMaterial();
    }
    // The soft mark may outlive this message only when a registration restart really followed.
    if (!restarted)
        gSoftRestart = false;
}

// Type 7.
void HandleConfiguration(const uint8_t* area, int n)
{
    // The flex labels and numbers carry a count in their length byte, not
    // a byte length: their entries run on to the end of the element area.
    const PbxElement labels = FindElement(area, n, pbx::config::kFlexLabels);
    if (labels.found) {
        memset(gFlexLabels, 0, sizeof gFlexLabels);
        // The byte before the value is the element's length byte, used here as the entry count.
        // Each entry is a length byte plus text: count 2 with bytes 3 'A' 'B' 'C' 0 gives "ABC" in
        // slot 0, moves off to 4 and leaves slot 1 empty.
        const int count = labels.value[-1];
        const int avail = static_cast<int>(area + n - labels.value);
        int off = 0;
        int taken = 0;
        while (taken < 48 && taken < count && off < avail) {
            const int len = labels.value[off];
            // An entry that runs past the area ends the walk; the labels already taken stay.
            if (off + 1 + len > avail)
                break;
            // Longer texts are cut to 32 bytes, but off still advances by the full length, so the
            // next entry is found: length 40 copies 32 and skips 41.
            memcpy(gFlexLabels[taken], labels.value + off + 1, std::min(len, 32));
            ShowFlexLabel(taken,
                          PbxBytesToText(TrimPbx(QByteArray(
                              reinterpret_cast<const char*>(gFlexLabels[taken]),
                              int(strnlen(reinterpret_cast<const char*>(gFlexLabels[taken]), 32))))));
            ++taken;
            off += 1 + len;
        }
        RepaintAllLamps();
        return;
    }
    const PbxElement numbers = FindElement(area, n, pbx::config::kFlexNumbers);
    if (numbers.found) {
        memset(gFlexNumbers, 0, sizeof gFlexNumbers);
        const int avail = static_cast<int>(area + n - numbers.value);
        // Bounded by the claimed count, the table and the whole 8-byte entries present: with 20
        // bytes left and a count of 5, only 2 are copied.
        const int count = std::min({int(numbers.value[-1]), 48, avail / 8});
        for (int i = 0; i < count; ++i)
            memcpy(gFlexNumbers[i], numbers.value + 8 * i, 8);
        // Once per registration, as for the ready message: the PBX sends
        // the numbers again whenever they change, and each time would
        // unmute the microphones and restart the silence count.
        if (!g_bSetCadence.load())
            ReadyStep();
        return;
    }
    const PbxElement plan = FindElement(area, n, pbx::config::kCoNumPlan);
    if (plan.found) {
        gCoNumPlan = ElementText(plan);
        WriteSetting(ipkts::CO_NUMPLAN, gCoNumPlan);
    }
    // Packet time and payload type are set by each message that gets this far, so a missing
    // element puts back 20 and 0 and does not keep the earlier value.
    const PbxElement packet = FindElement(area, n, pbx::config::kPacketTime);
    gDefaultPacketTime = packet.found && packet.length >= 1 ? packet[0] : 20;
    const PbxElement payload = FindElement(area, n, pbx::config::kPayloadType);
    gDefaultPayloadType = payload.found && payload.length >= 1 ? payload[0] : 0;
    const PbxElement tosEl = FindElement(area, n, pbx::config::kTos);
    if (tosEl.found && tosEl.length >= 1) {
        // The value belongs in the upper six bits of the IP TOS byte: 46 becomes 184. The cast
        // drops what the shift pushes beyond eight bits.
        const uint8_t tos = static_cast<uint8_t>(tosEl[0] << 2);
        dllPktTxSetIPToSValueAll(tos);
        if (gMediaServices)
            gMediaServices->SetSendTos(tos);
    }
}

// Without the element the number stays as it was. An empty one sets "RESET" and leaves the station
// label alone. loginResult chooses only the trace wording.
void TakeOwnNumber(const uint8_t* area, int n, bool loginResult)
{
    const PbxElement number = FindElement(area, n, pbx::login::kOwnNumber);
    if (!number.found)
        return;
    const QString text = ElementText(number, false);
    if (text.isEmpty()) {
        gMyNumber = QStringLiteral("RESET");
    } else {
        gMyNumber = text;
        ShowStationLabel(gMyNumber, false);
    }
    AddTrace((loginResult ? QStringLiteral("My Number ") : QStringLiteral("Change My Number ")) + gMyNumber);
}

// Type 26.
void HandleLoginResult(const uint8_t* area, int n)
{
    const PbxElement addr = FindElement(area, n, pbx::login::kPbxIp);
    if (addr.found && addr.length >= 4) {
        gZaroIp = ElementNumber(addr, 4);
        const QString dotted = ElementDotted(addr);
        const QString stored = ReadSetting(ipkts::ZAROIPADDRESS);
        // The dotted text and the setting follow the message only if nothing is stored or the same
        // address is; a different stored address is kept. The numeric gZaroIp is taken in either
        // case.
        if (stored.isEmpty() || stored == dotted) {
            gZaroIpText = dotted;
            WriteSetting(ipkts::ZAROIPADDRESS, dotted);
        }
    }
    const PbxElement result = FindElement(area, n, pbx::login::kResult);
    // Without a result element this is only a change of our number, shown as a successful login if
    // the number element is there; gRegistered is not touched.
    if (!result.found || result.length < 1) {
        const bool had = FindElement(area, n, pbx::login::kOwnNumber).found;
        TakeOwnNumber(area, n, false);
        if (had)
            ShowLoginResult(true, gMyNumber, 0);
        return;
    }
    switch (result[0]) {
    case 0:
        gRegistered = true;
        AddTrace(QStringLiteral("LOGIN_OK_RESULT"));
        TakeOwnNumber(area, n, true);
        ShowLoginResult(true, gMyNumber, 0);
        break;
    case 1: {
        gRegistered = false;
        AddTrace(QStringLiteral("LOGIN_FAIL_RESULT"));
        const PbxElement reason = FindElement(area, n, pbx::login::kFailReason);
        if (!reason.found || reason.length < 1)
            break;
        // Reasons without a text, such as 16, give no trace line, but the failure is still shown
        // with its number.
        const QString text = LoginFailReasonText(reason[0]);
        if (!text.isEmpty())
            AddTrace(text);
        ShowLoginResult(false, QString::number(reason[0]), reason[0]);
        break;
    }
    // Results 2 and 3 answer a password change and leave the login state alone.
    case 2:
        PasswordChangeAnswered(true, 0);
        break;
    case 3: {
        const PbxElement reason = FindElement(area, n, pbx::login::kFailReason);
        PasswordChangeAnswered(false, reason.found ? reason[0] : 0);
        break;
    }
    // Switched off first, so that a repeated result while the timer is enabled switches it on
    // afresh.
    case 4:
        ForceLogOutDelayTimer()->SetEnabled(false);
        ForceLogOutDelayTimer()->SetEnabled(true);
        break;
    default:
        break;
    }
}

// Type 30.
void HandleReset(const uint8_t* area, int n)
{
    // Only the last byte of our MAC is compared. A reset without this element is not limited to
    // one terminal.
    const PbxElement last = FindElement(area, n, pbx::restart::kMacLastByte);
    if (last.found && last[0] != gLocalMac[5])
        return;
    const PbxElement modeEl = FindElement(area, n, pbx::restart::kMode);
    const int mode = modeEl.found ? modeEl[0] : 0;
    if (mode == 2) {
        const PbxElement addr = FindElement(area, n, pbx::restart::kPbxIp);
        if (!addr.found || addr.length < 4)
            return;
        // While no PBX address is known, a mode 2 reset from any address is accepted, and the
        // address is then taken from it below.
        if (ElementDotted(addr) != gZaroIpText && !gZaroIpText.isEmpty())
            return;
        // Clearing these flags makes the next acknowledgement count as a first one and lets the
        // ready step run again.
        g_bSetCallID.store(false);
        g_bSetCadence.store(false);
        gRegistered = false;
        ShowStationLabel(GetText("lcd_offline"), true);
        if (gZaroIpText.isEmpty())
            ApplyNewZaroAddress(n, area);
        // From here ProcessPbxBytes drops the types that need a station id, until a new id has
        // been stored.
        gStationId.store(kNoStationId);
        // Saved and put back around the restart, so the restart cannot change whether the station
        // id element is appended.
        const bool keepIdElement = gAppendStationIdIE.load();
        RegistrationRestart();
        gAppendStationIdIE.store(keepIdElement);
        return;
    }
    const PbxElement zmac = FindElement(area, n, pbx::restart::kPbxMac);
    const PbxElement count = FindElement(area, n, pbx::restart::kResetCount);
    if (!zmac.found || zmac.length < 6 || ElementMacText(zmac) != gZaroMacText || !count.found
        || count.length < 2)
        return;
    // The two count bytes become four upper-case hex digits: 0x01 and 0x2c give "012C".
    const QString text = QStringLiteral("%1%2")
                             .arg(count[0], 2, 16, QLatin1Char('0'))
                             .arg(count[1], 2, 16, QLatin1Char('0'))
                             .toUpper();
    // The count tells a repeated reset from a new one. The same count is ignored while we are
    // acknowledged; without an acknowledgement it restarts the registration anyway. It is stored
    // before the restart, so that later repeats are recognised.
    gResetCountText = ReadSetting(ipkts::RESETCOUNT);
    if (g_bSetCallID.load() && text == gResetCountText)
        return;
    WriteSetting(ipkts::RESETCOUNT, text);
    gResetCountText = text;
    ApplyNewZaroAddress(n, area);
    gStationId.store(kNoStationId);
    RegistrationRestart();
}

// Type 31.
void HandleAcknowledgement(const uint8_t* msg, const uint8_t* area, int n)
{
    const PbxElement mac = FindElement(area, n, pbx::reg::kMac);
    if (mac.found && ElementMacText(mac) != LocalMacText())
        return;
    // An acknowledgement for another local address registers nothing here
    // and gives us no station id.
    if (AcknowledgementForOtherAddress(n, area)) {
        AddTrace(QStringLiteral("Registration acknowledgement for another address ignored"));
        return;
    }
    const PbxElement echo = FindElement(area, n, pbx::reg::kEchoTag);
    const uint16_t echoValue = echo.found ? static_cast<uint16_t>(ElementNumber(echo, 2)) : 0;
    // Used for the first acknowledgement and for a repeated one from the same address. The timer
    // stops first, since the registration has been answered; msg[4] is a header byte, not an
    // element.
    auto apply = [&] {
        RegisterTimer()->SetEnabled(false);
        gLinkByte.store(msg[4]);
        gEchoTag.store(echoValue);
        ApplySystemInfo(n, area);
    };
    // Already acknowledged: only the PBX address matters now. A different one is answered with an
    // address change and leaves the timer, link byte and echo tag as they are; a message without
    // an address is ignored.
    if (g_bSetCallID.load()) {
        const PbxElement addr = FindElement(area, n, pbx::reg::kPbxIp);
        if (!addr.found || addr.length < 4)
            return;
        const QString dotted = ElementDotted(addr);
        if (dotted != gZaroIpText)
            SendAddressChange(dotted);
        else
            apply();
        return;
    }
    // The link byte, echo tag and system information are in place before the flags announce the
    // registration.
    apply();
    g_bSetCallID.store(true);
    gRegistered = true;
    if (gPhoneWindowServices)
        gPhoneWindowServices->SetTrayState(false, 1, GetText("tray_connect"));
    if (gContactsServices)
        gContactsServices->RestartScheduleDial();
}

// Type 160.
void HandleDisplay(const uint8_t* msg, int n)
{
    // Sub-type and data length are the first two bytes of the element area. They can be read
    // before the check because the work buffer is zero-filled beyond a short message. With n = 10
    // the data may be at most 8 bytes long.
    const uint8_t sub = msg[9];
    const int length = msg[10];
    const uint8_t* data = msg + 11;
    // The data length byte may not claim more than the message holds.
    if (n < 2 || length > n - 2) {
        AddTrace(QStringLiteral("Display sub-type %1: data length %2 beyond the message, dropped")
                     .arg(sub)
                     .arg(length));
        return;
    }
    // Our own id coming back ends the appending of the station id element; another id changes
    // nothing.
    if (sub == +pbx::DisplaySub::OwnStationId) {
        // Big-endian, as in the header and in the acknowledgement.
        if (vplat::GetBE32(data) == gStationId.load())
            gAppendStationIdIE.store(false);
        return;
    }
    // The second test matters because calling an empty std::function throws. A sub-type without
    // handler or name is dropped without a trace.
    auto it = DisplayHandlers().find(sub);
    if (it != DisplayHandlers().end() && it->second) {
        it->second(data, length);
        return;
    }
    if (const char* name = pbx::DisplaySubName(sub))
        AddTrace(QStringLiteral("Display sub-type %1 (%2): no handler yet, dropped")
                     .arg(sub)
                     .arg(QLatin1String(name)));
}

// Type 188.
void HandleAccessCodes(const uint8_t* area, int n)
{
    // The area code only fills a setting that is empty or "NULL", so a stored code is not
    // overwritten. The access code below replaces the stored one whenever it is neither empty nor
    // "....".
    const PbxElement areaCode = FindElement(area, n, pbx::access::kAreaCode);
    if (areaCode.found) {
        const QString text = ElementBcdText(areaCode);
        const QString stored = ReadSetting(ipkts::MYAREACODE);
        if (!text.isEmpty() && (stored.isEmpty() || stored == QLatin1String("NULL")))
            WriteSetting(ipkts::MYAREACODE, text);
    }
    const PbxElement access = FindElement(area, n, pbx::access::kCoAccessCode);
    if (access.found) {
        const QString text = ElementBcdText(access);
        if (!text.isEmpty() && text != QLatin1String("...."))
            WriteSetting(ipkts::COACCESSCODE, text);
    }
}

// Types with a case here never reach the handler table, so a handler installed for one of them has
// no effect.
void Dispatch(const uint8_t* msg, int n)
{
    using pbx::RxType;
    const uint8_t type = msg[6];
    const uint8_t* area = msg + kPbxHeaderSize;
    switch (static_cast<RxType>(type)) {
    case RxType::TerminalInfoRequest:
        SendTerminalInfo();
        return;
    case RxType::Restart:
        HandleRestart(area, n);
        return;
    case RxType::NoEffect5:
        return;
    case RxType::Ready:
        if (n >= 1 && area[0] == 22 && !g_bSetCadence.load())
            ReadyStep();
        return;
    case RxType::Configuration:
        HandleConfiguration(area, n);
        return;
    case RxType::PbxAddressChange:
        ApplyNewZaroAddress(n, area);
        return;
    case RxType::LoginResult:
        HandleLoginResult(area, n);
        return;
    case RxType::KeepAlive:
        SendKeepAliveReply();
        // ProcessPbxBytes restarts the silence count only for types that need a station id, so it
        // is done here as well.
        gSilentTicks = 1;
        return;
    case RxType::Reset:
        HandleReset(area, n);
        return;
    case RxType::RegistrationAck:
        HandleAcknowledgement(msg, area, n);
        return;
    case RxType::Display:
        HandleDisplay(msg, n);
        return;
    case RxType::NoEffect162:
        return;
    case RxType::SmsStationNumbers: {
        // Each station is two BCD bytes, four digits in all: 0x12 0x34 is traced as "1234". An odd
        // last byte is ignored; n = 7 gives 3 stations.
        gSmsStationCount = n / 2;
        for (int i = 0; i + 1 < n; i += 2) {
            char a[3];
            char b[3];
            BcdByteToDigits(a, area[i]);
            BcdByteToDigits(b, area[i + 1]);
            AddTrace(QStringLiteral(" CMD_SMS_STANUM_LIST ") + QString::fromLatin1(a)
                     + QString::fromLatin1(b));
        }
        return;
    }
    case RxType::AccessCodes:
        HandleAccessCodes(area, n);
        return;
    case RxType::NoEffect191:
        return;
    default:
        break;
    }
    // A type the list does not give to another unit is dropped, whatever
    // handler may have been installed for it.
    if (!pbx::HandledElsewhere(type))
        return;
    // Types of the newer generation are dropped unless the system is marked as such, even with a
    // handler installed.
    if (pbx::NewerGenerationOnly(type) && !gLastP5System)
        return;
    auto it = Handlers().find(type);
    if (it != Handlers().end() && it->second) {
        it->second(msg, n);
        return;
    }
    AddTrace(QStringLiteral("PBX message type %1 (%2): no handler yet, dropped")
                 .arg(type)
                 .arg(QLatin1String(pbx::RxTypeName(type))));
}

LampStepHandler& LampStep()
{
    static LampStepHandler step;
    return step;
}

} // namespace

// A second registration for the same type replaces the first, so the order of the install calls
// decides who handles it.
void SetPbxHandler(uint8_t type, PbxHandler handler)
{
    Handlers()[type] = std::move(handler);
}

void SetDisplayHandler(uint8_t subType, DisplayHandler handler)
{
    DisplayHandlers()[subType] = std::move(handler);
}

void SetLedBlinkHandler(LampStepHandler handler)
{
    LampStep() = std::move(handler);
}

// Returns false while no lamp handler is installed.
bool LedBlinkTick()
{
    return LampStep() && LampStep()();
}

// Takes the message with its queue header and works on a private copy without it, so handlers do
// not depend on the receive buffer. The copy is zero-filled: header bytes that a short message
// lacks read as 0. Input shorter than the queue header is dropped, and what exceeds the work
// buffer is cut off.
void ProcessPbxBytes(const uint8_t* received, int length)
{
    if (!received || length < kPbxQueueHeaderSize)
        return;
    uint8_t msg[kWorkSize] = {};
    const int bytes = std::min(length - kPbxQueueHeaderSize, kWorkSize);
    memcpy(msg, received + kPbxQueueHeaderSize, bytes);
    const uint8_t type = msg[6];
    const int n = ElementAreaLength(length);
    // Types that need a registration must carry our station id in their first four bytes,
    // big-endian. The silence count restarts only after that match, so messages for other stations
    // do not hide a silent PBX.
    if (!pbx::PassesUnregistered(type)) {
        if (gStationId.load() == kNoStationId)
            return;
        if (vplat::GetBE32(msg) != gStationId.load())
            return;
        gSilentTicks = 1;
    }
    if (type > pbx::kHighestRxType)
        return;
    Dispatch(msg, n);
}

void ProcessPbxMessage(int length)
{
    // The given length may not exceed the receive buffer, or the copy would read past its end.
    ProcessPbxBytes(gRecvBuffer, std::min(length, int(sizeof gRecvBuffer)));
}

void InstallEventProcessor()
{
    gEventProcessor = [](int length) { ProcessPbxMessage(length); };
    InstallKeyTelephone();
    // After the key telephone: the recording messages' whole handling
    // (the key lock-out among it) is the voice control's.
    InstallCallInformation();
    InstallVoiceControl();
    InstallToneHandlers();
    InstallMessageEvents();
}

// Starts a new registration cycle; the timer then runs until HandleAcknowledgement disables it.
// STUN is started only when enabled and not already proceeding, so restarts in quick succession do
// not start it over a running test. Callers that take a new PBX address do so before this call,
// since gZaroIp is passed on here.
void RegistrationRestart()
{
    gRegistrationCycle = {};
    gStunWanted = true;
    RegisterTimer()->SetInterval(500);
    RegisterTimer()->Restart();
    if (dllPktCmnCheckSTUNEnabled() && dllPktCmnGetSTUNProcState() != PT_PKT_CMN_STUN_TEST_STATE_PROCEEDING)
        dllPktCmnStartSTUNProc(0, gZaroIp, kPbxPort);
}

// Unknown reasons return a null text, which HandleLoginResult takes as nothing to trace.
QString LoginFailReasonText(int reason)
{
    switch (reason) {
    case 0:
        return QStringLiteral("Login Ok ");
    case 1:
        return QStringLiteral("Login Fail: MAC and ID is Empty");
    case 2:
        return QStringLiteral("Login Fail: MAC is default(0xffffffffffff)");
    case 3:
    case 4:
        return QStringLiteral("Login Fail: New Remote Registration Fail, Empty or Not Matched MAC");
    case 5:
        return QStringLiteral("Login Fail: New Remote Registration Fail, Password Not Matched ");
    case 6:
        return QStringLiteral("Login Fail: Remote Registered Device Login Fail, Password Not Matched");
    case 7:
        return QStringLiteral("Login Fail: Not Allowed Device Registration Information in system ");
    case 8:
        return QStringLiteral("Login Fail: SLT is not allowed for remote linked station");
    case 9:
        return QStringLiteral("Login Fail: User Login Password is Not Matched ");
    case 10:
        return QStringLiteral("Login Fail: User Login Identity is Not Registered ");
    case 11:
        return QStringLiteral("Login Fail: Abnormal by System 001 - New Registration by User Login Identity");
    case 12:
        return QStringLiteral("Login Fail: Abnormal by System 002 - Unresolved Master Slave Identification ");
    case 13:
        return QStringLiteral("Login Fail: Abnormal by System 003");
    case 14:
        return QStringLiteral("Login Fail: Extension Logical Number Cannot be assigned, Registration Fail ");
    case 15:
        return QStringLiteral(
            " Login Fail: Extension Logical Number Cannot be assigned, Registration OK (Logical "
            "number was assigned by system");
    case 20:
        return QStringLiteral("Login Fail: ZQM Client Reserved ID");
    case 21:
        return QStringLiteral("Login Fail: Linked Pair Login Failed by Previous Linked Extension");
    case 22:
        return QStringLiteral("Login Fail: * Login Fail: Wrong Device Type*");
    default:
        return QString();
    }
}
