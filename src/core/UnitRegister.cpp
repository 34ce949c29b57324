// Registration request elements (id, length, value; multi-byte values
// big-endian): 01 MAC, 02 IPv4, 06 kind 0x91, 07 signalling port, 08 01,
// 1B 00, 2C 01 14 02 14, [4A device number], 3F flags, 46 30,
// [4C mapped IPv4, 4D mapped port, 09 peer NAT], [68 FF FF, 6A user id,
// 6B password, 6C number], [56 10].
#include "core/UnitRegister.h"

#include "core/UnitEventMessages.h"
#include "core/UnitRequests.h"

#include "core/PbxProtocol.h"
#include "core/Services.h"
#include "core/SettingKeys.h"
#include "core/UIpktsCore.h"
#include "core/Udebug.h"
#include "core/UnitAdapters.h"
#include "core/UnitCommonProc.h"
#include "core/UnitGlobals.h"
#include "core/UnitLcd.h"
#include "core/UnitLogin.h"
#include "core/UnitRegisterTimer.h"
#include "platform/ByteOrder.h"
#include "sigtrel/Sigtrel.h"
#include "sigtrel/SigtrelVideo.h"

#include <algorithm>
#include <cstring>

// The link state of every sent message; written here and by the event
// processor's acknowledgement and reset handling, on the UI thread.
TPbxLink gPbxLink;

// ApplySystemInfo puts 5 back before each walk, so an acknowledgement without the type element
// leaves the station on 5.
uint8_t gSystemType = 5;
QString gSystemVersion;
// Set in AdaptToSystemType alone. It adds the SRTP offer to a log-in registration and a second
// capability element to the terminal information.
bool gLastP5System = false;
// Zero means that no mapping is known; BuildRegistrationBody then leaves out the mapped address,
// the mapped port and the peer NAT element together.
uint32_t gStunMappedIp = 0;
uint16_t gStunMappedPort = 0;
uint8_t gStunPeerNat = 0;
QString gDesiredNumber;
bool gSrtpDisabled = false;

namespace {

// Writes id, length, value elements one after another into a buffer that the caller owns and that
// must outlive the object. The buffer is zeroed first. An element that does not fit is dropped
// whole and without notice, so Length() counts complete elements only.
class Area {
public:
    Area(uint8_t* buf, int size) : m_buf(buf), m_size(size) { memset(buf, 0, size); }
    void Put(uint8_t id, const uint8_t* value, int length)
    {
        // The 2 stands for the id and length octets. With 251 bytes and m_off at 245, a value of 4
        // still fits (245 + 2 + 4 = 251), while one of 5 is dropped.
        if (m_off + 2 + length > m_size)
            return;
        m_buf[m_off++] = id;
        m_buf[m_off++] = static_cast<uint8_t>(length);
        if (length > 0)
            memcpy(m_buf + m_off, value, length);
        m_off += length;
    }
    // The list may hold at most 16 values, the size of the local copy; the longest one used here
    // has five.
    void Put(uint8_t id, std::initializer_list<uint8_t> bytes)
    {
        uint8_t v[16];
        int n = 0;
        for (uint8_t b : bytes)
            v[n++] = b;
        Put(id, v, n);
    }
    void Be16(uint8_t id, uint16_t v)
    {
        uint8_t b[2];
        vplat::PutBE16(b, v);
        Put(id, b, 2);
    }
    void Be32(uint8_t id, uint32_t v)
    {
        uint8_t b[4];
        vplat::PutBE32(b, v);
        Put(id, b, 4);
    }
    void Text(uint8_t id, const QString& text, int max)
    {
        // The cut comes after the conversion, so max counts octets on the wire. An empty text
        // still yields an element, with length 0.
        const QByteArray b = text.toLatin1().left(max);
        Put(id, reinterpret_cast<const uint8_t*>(b.constData()), b.size());
    }
    int Length() const { return m_off; }

private:
    uint8_t* m_buf;
    int m_size;
    int m_off = 0;
};

// The value is 01 followed by both ports, high octet first: 6796 and 6798 would give 01 1A 8C 1A
// 8E.
void PutPorts(Area& a, uint8_t id, const uint16_t ports[2])
{
    uint8_t b[5] = {0x01};
    vplat::PutBE16(b + 1, ports[0]);
    vplat::PutBE16(b + 3, ports[1]);
    a.Put(id, b, 5);
}

// Counts up to the first zero octet, at most 15. A result of 0 makes both body builders leave the
// device number out.
int DeviceNumberLength()
{
    int n = 0;
    while (n < 15 && gDeviceNumber[n] != 0)
        ++n;
    return n;
}

void SendBody(uint32_t stationId, uint8_t type, const uint8_t* body, int length, const QString& destination)
{
    SendPbxMessage(stationId, type, static_cast<uint16_t>(length), body, destination);
}

// Reads exactly two octets, so the caller checks the length first. The values 0A 03 become "0A03",
// each octet keeping its leading zero.
QString Hex2(const uint8_t* v)
{
    return QStringLiteral("%1%2")
        .arg(v[0], 2, 16, QLatin1Char('0'))
        .arg(v[1], 2, 16, QLatin1Char('0'))
        .toUpper();
}

// Gives twelve upper-case digits without separators, the form in which gZaroMacText is kept and
// compared.
QString MacText(const uint8_t* v)
{
    QString s;
    for (int i = 0; i < 6; ++i)
        s += QStringLiteral("%1").arg(v[i], 2, 16, QLatin1Char('0')).toUpper();
    return s;
}

// Walks id, length, value elements of area (no single-octet ids); each
// element's value is cut to what the area holds.
template <typename F> void WalkElements(const uint8_t* area, int length, F&& each)
{
    int off = 0;
    // An element needs at least its id and length octets; a single octet left at the end is
    // ignored.
    while (off + 1 < length) {
        const uint8_t id = area[off];
        int n = area[off + 1];
        const int start = off + 2;
        const int avail = length - start;
        // With length 10 and an element at offset 6 that claims 5 octets, the value starts at 8
        // and 2 octets are left: the callback gets 2 and whole is false.
        each(id, area + start, n <= avail ? n : (avail > 0 ? avail : 0), n <= avail);
        // The step uses the claimed length, not the cut one, so an element that runs past the area
        // ends the walk. Each step is at least 2, so the loop always ends.
        off = start + n;
    }
}

// Keeps the number, the text and the stored setting in step. The setting matters because
// RegisterTimerTimer reads the text from it again on each tick; without the write the old address
// would return. Needs four readable octets.
void SetZaroAddress(const uint8_t* v)
{
    gZaroIp = vplat::GetBE32(v);
    gZaroIpText = HostToDotted(gZaroIp);
    WriteSetting(ipkts::ZAROIPADDRESS, gZaroIpText);
}

void ShowZaroOnLcd()
{
    const QByteArray text = (QStringLiteral("ZARO:") + gZaroIpText).toLatin1();
    memset(LcdBuffer[0], 0, sizeof LcdBuffer[0]);
    // The text is cut to the LCD's line length and never exceeds 32 characters; the rest of the
    // line stays zero from the clearing above.
    const int n = std::min<int>(text.size(), std::min(gLcdLineLength, 32));
    memcpy(LcdBuffer[0], text.constData(), n);
    ShowLcdBuffer();
}

} // namespace

// Fills the element area and returns the octets used. Even with every optional element at full
// length this is 118 of the 251 bytes, so Area drops nothing here.
int BuildRegistrationBody(uint8_t (&buf)[251])
{
    using namespace pbx::reg;
    Area a(buf, sizeof buf);
    a.Put(kMac, gLocalMac, 6);
    a.Be32(kLocalIp, gLocalIp);
    a.Put(pbx::reg::kTerminalKind, {pbx::kTerminalKindValue});
    a.Be16(kSignalPort, gSigPort);
    a.Put(kFixed08, {0x01});
    a.Put(kFixed1B, {0x00});
    a.Put(kFixed2C, {0x01, 0x14, 0x02, 0x14});
    if (const int n = DeviceNumberLength())
        a.Put(kDeviceNumber, reinterpret_cast<const uint8_t*>(gDeviceNumber), n);
    // The bits add up: 0x08 is always set, so a remote station with LCD line type 2 sends 0x08 +
    // 0x02 + 0x04 = 0x0E.
    uint8_t flags = 0x08;
    if (ReadSetting(ipkts::REMOTEMODE) == QLatin1String("REMOTE"))
        flags |= 0x02;
    if (gLcdLineType == 2)
        flags |= 0x04;
    a.Put(kTerminalFlags, {flags});
    a.Put(kFixed46, {0x30});
    if (dllPktCmnCheckSTUNEnabled() && gStunMappedIp != 0) {
        a.Be32(kStunMappedIp, gStunMappedIp);
        a.Be16(kStunMappedPort, gStunMappedPort);
        // Any NAT result other than 1 goes out as 0.
        a.Put(kStunPeerNat, {uint8_t(gStunPeerNat == 1 ? 1 : 0)});
    }
    // The log-in elements go along only while gFirstStart is set. SendRegistration clears it when
    // there is no user id, so such a registration carries neither user id nor password.
    if (gFirstStart) {
        a.Put(kLoginMarker, {0xFF, 0xFF});
        a.Text(kLoginUserId, gLoginUserID, 12);
        a.Text(kLoginPassword, gLoginPassword, 12);
        if (!gDesiredNumber.isEmpty())
            a.Text(kDesiredNumber, gDesiredNumber, 12);
        // The generation is learned from an acknowledgement, so an early registration may lack the
        // offer; AdaptToSystemType has the station register again when the generation changes.
        if (!gSrtpDisabled && gLastP5System)
            a.Put(kSrtpOffer, {0x10});
    }
    return a.Length();
}

// Describes the station's ports and abilities to the PBX. Apart from the port queries it reads
// globals that ApplySystemInfo fills, above all gLastP5System, so it belongs after the
// acknowledgement has been applied.
int BuildTerminalInfoBody(uint8_t (&buf)[251])
{
    using namespace pbx::reg;
    const VoicePorts voice = gMediaServices ? gMediaServices->GetVoicePorts() : VoicePorts{};
    uint16_t videoRtp[2] = {0, 0};
    uint16_t videoRtcp[2] = {0, 0};
    if (gH263State.load() == 2) {
        // The two port arrays have two entries each, so kVideoChannels must not exceed 2.
        for (int channel = 0; channel < sigtrel::kVideoChannels; ++channel) {
            uint32_t address = 0;
            // When the query fails both ports of the channel go back to 0, so no half-filled pair
            // is sent.
            if (dllRtpVideoGetLocalAddr(channel, &address, &videoRtp[channel], &videoRtcp[channel]) != 0)
                videoRtp[channel] = videoRtcp[channel] = 0;
        }
    }
    Area a(buf, sizeof buf);
    a.Put(pbx::reg::kTerminalKind, {pbx::kTerminalKindValue});
    PutPorts(a, kVoiceRtpPorts, voice.rtp);
    PutPorts(a, kVoiceRtcpPorts, voice.rtcp);
    PutPorts(a, kVideoRtpPorts, videoRtp);
    PutPorts(a, kVideoRtcpPorts, videoRtcp);
    a.Put(kExtraPorts, {0x01, 0x1A, 0x8C, 0x1A, 0x8E}); // 6796 and 6798
    a.Put(kFixed1B, {0x00, 0x22, 0x04});
    a.Put(kMac, gLocalMac, 6);
    a.Be32(kLocalIp, gLocalIp);
    a.Be16(kSignalPort, gSigPort);
    a.Put(kFixed08, {0x01});
    a.Text(kSoftwareVersion, QStringLiteral("50Ae"), 4);
    a.Text(kSoftwareDate, QStringLiteral("(21/APR/08)"), 11);
    a.Put(kFixed46, {0x30});
    if (const int n = DeviceNumberLength())
        a.Put(kDeviceNumber, reinterpret_cast<const uint8_t*>(gDeviceNumber), n);
    a.Put(kCapability, {0x02, 0x01, uint8_t(gLastP5System ? 0x05 : 0x01)});
    // A second element with the same id; its first octet, 05 instead of 02, tells the two apart.
    // SetIpBridge writes the setting and then registers again, which brings the new value here.
    if (gLastP5System)
        a.Put(kCapability,
              {0x05, 0x01, uint8_t(ReadSetting(ipkts::IPBRIDGE) == QLatin1String("TRUE") ? 1 : 0)});
    return a.Length();
}

// Clears per-session state, then sends one request. It neither waits nor repeats:
// RegisterTimerTimer and SilentTickStep decide when to call it again. The message counts and the
// speaker flag are reset even if the address check then stops the sending.
void SendRegistration()
{
    AddTrace(QStringLiteral("Reg_IPKTS_Msg not CanDisplay Conf Ind"));
    ResetNewMessageCounts();
    gSpeakerOn = false;
    if (gLoginUserID.isEmpty())
        gFirstStart = false;
    // A PBX address that is set but does not parse would go out as the
    // broadcast address, with the password in it: never sent.
    if (!gZaroIpText.isEmpty() && DottedToHost(gZaroIpText) == 0xFFFFFFFFu) {
        AddTrace(QStringLiteral("Registration not sent: the PBX address does not parse"));
        // The caller is not told. RegisterTimerTimer still counts the attempt, so the cycle runs
        // on to its normal failure message.
        return;
    }
    uint8_t body[251];
    const int n = BuildRegistrationBody(body);
    // The request goes out without a station id, because the id comes with the acknowledgement.
    SendBody(kNoStationId, kRegistrationType, body, n, gZaroIpText);
}

// Uses the id that ApplySystemInfo has just stored. On a newer PBX the request for element 24
// follows directly, after the terminal information.
void SendTerminalInfo()
{
    uint8_t body[251];
    const int n = BuildTerminalInfoBody(body);
    SendBody(gStationId.load(), +pbx::TxType::TerminalInfo, body, n, gZaroIpText);
    RequestElement24IfLatest();
}

void SendKeepAliveReply()
{
    SendBody(gStationId.load(), +pbx::TxType::KeepAliveReply, nullptr, 0, gZaroIpText);
}

// Shares its message type with the log-out notice; the body differs, with the local address after
// the MAC here. It goes to newAddress, not to gZaroIpText, and carries no station id. The 14
// octets are 8 for the MAC element and 6 for the address.
void SendAddressChange(const QString& newAddress)
{
    uint8_t body[14];
    body[0] = pbx::reg::kMac;
    body[1] = 6;
    memcpy(body + 2, gLocalMac, 6);
    body[8] = pbx::reg::kLocalIp;
    body[9] = 4;
    vplat::PutBE32(body + 10, gLocalIp);
    SendBody(kNoStationId, +pbx::TxType::AddressChangeOrLogOut, body, sizeof body, newAddress);
}

// The 11 octets are 8 for the MAC element and 3 for the terminal kind. Unlike an address change it
// names the station id, so that id must still be in place when this is called.
void SendLogoutNotice()
{
    uint8_t body[11];
    body[0] = pbx::reg::kMac;
    body[1] = 6;
    memcpy(body + 2, gLocalMac, 6);
    body[8] = pbx::reg::kTerminalKind;
    body[9] = 1;
    body[10] = pbx::kTerminalKindValue;
    SendBody(gStationId.load(), +pbx::TxType::AddressChangeOrLogOut, body, sizeof body, gZaroIpText);
}

void ApplyNewZaroAddress(int areaLength, const uint8_t* area)
{
    uint8_t work[251] = {};
    // A negative length counts as 0 and a longer area is cut to the copy's size. If the address
    // element occurs twice, the last one stays.
    const int n = std::clamp(areaLength, 0, int(sizeof work));
    if (n > 0)
        memcpy(work, area, n);
    WalkElements(work, n, [](uint8_t id, const uint8_t* v, int len, bool) {
        if (id == pbx::reg::kPbxIp && len >= 4)
            SetZaroAddress(v);
    });
}

// Changes no state, so it can be asked before anything of the acknowledgement is applied. An area
// without the local address element, or with fewer than four octets in it, gives false.
bool AcknowledgementForOtherAddress(int areaLength, const uint8_t* area)
{
    uint8_t work[501] = {};
    const int n = std::clamp(areaLength, 0, int(sizeof work));
    if (n > 0)
        memcpy(work, area, n);
    bool other = false;
    WalkElements(work, n, [&other](uint8_t id, const uint8_t* v, int len, bool) {
        if (id == pbx::reg::kLocalIp && len >= 4 && vplat::GetBE32(v) != gLocalIp)
            other = true;
    });
    return other;
}

// Walks the acknowledgement once and stores each known element in its global or setting, then
// answers with the terminal information. Unknown ids are skipped. What follows the walk depends on
// values that the walk has set.
void ApplySystemInfo(int areaLength, const uint8_t* area)
{
    using namespace pbx::reg;
    gSystemType = 5;
    uint8_t work[501] = {};
    const int n = std::clamp(areaLength, 0, int(sizeof work));
    if (n > 0)
        memcpy(work, area, n);
    bool otherAddress = false;
    // An element whose value runs past the area is not applied.
    WalkElements(work, n, [&otherAddress](uint8_t id, const uint8_t* v, int len, bool whole) {
        if (!whole)
            return;
        switch (id) {
        // The MAC in the element is not compared; its presence alone makes the current adapter the
        // remembered one.
        case kMac:
            RememberCurrentAdapter();
            break;
        // Only a flag is set here, so the walk goes on; the flag holds back a station id that
        // follows and, after the walk, the answer.
        case kLocalIp:
            if (len >= 4 && vplat::GetBE32(v) != gLocalIp)
                otherAddress = true;
            break;
        // The value has five octets and the id is the last four, high octet first: 01 00 00 00 2A
        // stores 42.
        case kAssignedStationId:
            // Never the id of a station registered for another address.
            if (len >= 5 && !otherAddress)
                gStationId.store(vplat::GetBE32(v + 1));
            break;
        case kSubnetMask:
            if (len >= 4)
                gSubnetMask = vplat::GetBE32(v);
            break;
        case kSystemAddress:
            if (len >= 4)
                gSystemAddr = vplat::GetBE32(v);
            break;
        case kCountryCode: {
            QByteArray code;
            for (int i = 0; i < len; ++i) {
                // Two digits per octet, high half first; 15 is filler. The octets 82 FF give the
                // halves 8 and 2 and nothing more.
                for (uint8_t nib : {uint8_t(v[i] >> 4), uint8_t(v[i] & 0x0F)}) {
                    if (nib == 15)
                        continue;
                    if (const char c = BcdNibbleToChar(nib))
                        code.append(c);
                }
            }
            if (!code.isEmpty())
                WriteSetting(ipkts::MYCOUNTRYCODE, QString::fromLatin1(code));
            break;
        }
        case kPbxMac:
            if (len >= 6) {
                const QString mac = MacText(v);
                // Acknowledgements come again with each registration; the setting is written only
                // when the MAC has changed.
                if (mac != gZaroMacText) {
                    gZaroMacText = mac;
                    WriteSetting(ipkts::ZAROMACADDRESS, mac);
                }
            }
            break;
        case kPbxIp:
            if (len >= 4) {
                SetZaroAddress(v);
                // The address line appears only while g_bSetCallID is clear and no soft restart
                // runs, so otherwise the LCD keeps what it shows.
                if (!g_bSetCallID.load() && !gSoftRestart)
                    ShowZaroOnLcd();
            }
            break;
        case kResetCount:
            if (len >= 2)
                WriteSetting(ipkts::RESETCOUNT, Hex2(v));
            break;
        // The text ends at a zero octet, at the element's end or after 21 characters.
        // AdaptToSystemType reads it when the type element is met, so the version must stand
        // before the type to count in the same walk.
        case kSystemVersion: {
            int t = 0;
            while (t < len && t < 21 && v[t] != 0)
                ++t;
            gSystemVersion = QString::fromLatin1(reinterpret_cast<const char*>(v), t);
            AddTrace(QStringLiteral("System Version ") + gSystemVersion);
            break;
        }
        case kDeviceNumber: {
            // Cleared first so that a shorter number leaves nothing of the old one: "200" over
            // "12345" would otherwise read "20045".
            memset(gDeviceNumber, 0, sizeof gDeviceNumber);
            int t = 0;
            while (t < len && t < 15 && v[t] != 0)
                ++t;
            memcpy(gDeviceNumber, v, t);
            WriteSetting(ipkts::DEVICENUMBER, QString::fromLatin1(gDeviceNumber));
            break;
        }
        case kSystemType:
            if (len >= 1) {
                const uint8_t t = v[0];
                // Types 2, 3 and 4 are treated as 4; 1, 6 and 7 are kept; any other value becomes
                // 5. So 3 gives 4 and 9 gives 5.
                gSystemType = (t == 2 || t == 3 || t == 4) ? 4 : (t == 1 || t == 6 || t == 7) ? t : 5;
                AdaptToSystemType();
            }
            break;
        default:
            break;
        }
    });
    // The acknowledgement belongs to a station at another address, so no terminal information is
    // sent in answer to it.
    if (otherAddress)
        return;
    // Compared after the walk, when gStationId holds the newly assigned id. Equality switches on
    // gAppendStationIdIE.
    const PbxElement id = FindElement(work, n, kStationId);
    if (id.found && id.length >= 4 && ElementNumber(id, 4) == gStationId.load())
        gAppendStationIdIE.store(true);
    SetLcdMetrics(gLcdLineType);
    SendTerminalInfo();
}

// Works out the generation from type and version, stores it, tells the windows, and registers
// again if the generation changed. It runs in the middle of ApplySystemInfo's walk.
void AdaptToSystemType()
{
    const bool before = gLastP5System;
    bool newer = false;
    if (gSystemVersion.isEmpty()) {
        WriteSetting(ipkts::ISLASTP5SYSTEM, QStringLiteral("FALSE"));
    } else if (gSystemType == 5) {
        // Looks at the fourth to sixth characters: "123-E.4" gives "-E." and counts as newer,
        // while "123-A.4" does not.
        const QString mid = gSystemVersion.mid(3, 3);
        newer = mid == QLatin1String("-E.") || mid == QLatin1String("-5.");
        WriteSetting(ipkts::ISLASTP5SYSTEM, newer ? QStringLiteral("TRUE") : QStringLiteral("FALSE"));
    } else if (gSystemType == 7) {
        // Type 7 is newer whatever its version text says, provided there is one.
        newer = true;
    } else {
        WriteSetting(ipkts::ISLASTP5SYSTEM, QStringLiteral("FALSE"));
    }
    gLastP5System = newer;
    // The next registration reads this setting and then sets 0x02 in its flags.
    if (gSystemType == 1 || gSystemType == 6)
        WriteSetting(ipkts::REMOTEMODE, QStringLiteral("REMOTE"));
    if (gPhoneWindowServices)
        gPhoneWindowServices->AdaptToSystemType(gSystemType, newer);
    // The comparison keeps this from looping: the registration started here brings another
    // acknowledgement, which finds the generation unchanged and starts nothing.
    if (before != newer)
        SetLcdLineType();
}
