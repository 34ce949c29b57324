// Voice channels over the voice engine; see the header.
#include "media/UnitGipsVoiceEngineLib.h"

#include "media/UnitAudioHandle.h"
#include "media/UnitTones.h"

#include <sys/socket.h>

#include <cstring>
#include <exception>
#include <memory>
#include <thread>

#include "core/Services.h"
#include "core/UIpkts.h"
#include "core/Udebug.h"
#include "core/UnitCommonProc.h"
#include "core/UnitConnectionMode.h"
#include "core/UnitGlobals.h"
#include "core/UnitLogin.h"
#include "core/UnitRegister.h"
#include "media/UnitUDPServer.h"
#include "platform/Crypto.h"
#include "platform/NetSocket.h"

// Runs the terminal's voice path on top of the _GIPSVE_ engine calls. InitVoiceEngine comes first:
// it starts the engine, finds free port pairs, creates the channels and loads the SRTP wrap key;
// TerminateVoiceEngine undoes this and wipes the keys. In between, codecs, SRTP, playout and
// sending are switched per channel. Sending goes straight to the peer or to a loopback port, whose
// real target is published in the versioned relay variables. The class at the end forwards the
// terminal core's MediaServices calls to these functions.
std::atomic<uint16_t> gRtpPorts[kVoiceChannels];
std::atomic<uint16_t> gRtcpPorts[kVoiceChannels];
std::atomic<uint32_t> g_dwLoopBackUDPBindPort{0};
std::atomic<uint32_t> gRelayRemoteIp[kVoiceChannels];
std::atomic<uint32_t> gRelayRemotePort[kVoiceChannels];
// Even while a channel's ip and port belong together, odd while a write is under way.
std::atomic<uint32_t> gRelayTargetVersion[kVoiceChannels];
std::atomic<uint32_t> gSendTos{16};
std::atomic<bool> gSendTosSet{false};
// 0 before the first use and after TerminateVoiceEngine, -1 after a failed create or a stop. A
// value above 1 marks a live multicast channel, since 0 and 1 are the call channels.
int gMulticastChannel = 0;
VoiceCodecRecord gVoiceCodecRecord{};
uint8_t gSrtpKeyMaterial[40] = {};
// Holds the last unwrapped 16-byte key and 14-byte salt, as handed to the SRTP enable calls; one
// buffer serves both channels and both directions.
uint8_t gSrtpKeySalt[30] = {};

namespace {

bool gEngineStarted = false;
// The wrap key as configured; empty when the setting is not 24 characters.
QByteArray gSrtpWrapKey;
std::unique_ptr<vplat::TripleDesCbc> gSrtpKeyCipher;

QByteArray DottedBytes(uint32_t ip)
{
    return QByteArray::fromStdString(vplat::DottedText(ip));
}

bool ValidChannel(int ch)
{
    return ch >= 0 && ch < kVoiceChannels;
}

// One write of a relay target, fenced by the version (see ReadRelayTarget).
void WriteRelayTarget(int ch, uint32_t ip, uint32_t port)
{
    // The first increment makes the version odd and the second makes it even again, for example 4,
    // 5, 6. This works with one writer only: two overlapping writers could show an even number in
    // mid-write.
    gRelayTargetVersion[ch].fetch_add(1);
    gRelayRemotePort[ch] = port;
    gRelayRemoteIp[ch] = ip;
    gRelayTargetVersion[ch].fetch_add(1);
}

// Binds a fresh UDP socket to ip:port and closes it again (linger 0: the
// probe holds nothing afterwards).
bool ProbeBind(uint32_t ip, int port)
{
    // Checked while the port is still an int: 65536 would become 0 as uint16_t, and binding port 0
    // succeeds on a port of the system's choice.
    if (port <= 0 || port > 65535)
        return false;
    vplat::UdpSocket probe;
    if (!probe.Open({ip, uint16_t(port)}))
        return false;
    const linger lg{1, 0};
    setsockopt(probe.Fd(), SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
    return true;
}

bool EnableSrtp(bool send, int channel, const uint8_t (&keyMaterial)[40], int mode)
{
    if (!gLastP5System)
        return false;
    // Mode 2 brings wrapped key material, of which the first 24 bytes are unwrapped. The result
    // goes to a local buffer first, so a failure leaves gSrtpKeySalt as it was.
    if (mode == 2) {
        uint8_t keySalt[30];
        if (!UnwrapSrtpKeyMaterial(gSrtpWrapKey, keyMaterial, keySalt)) {
            AddTrace(QStringLiteral("SRTP key material not unwrapped: no valid wrap key in \"%1\"")
                         .arg(QLatin1String(kSrtpWrapKeySetting)));
            return false;
        }
        std::memcpy(gSrtpKeySalt, keySalt, sizeof keySalt);
        vplat::SecureWipe(keySalt, sizeof keySalt);
    }
    const int r = send ? _GIPSVE_EnableSRTPSend(channel, 1, 30, 3, 20, 10, 3, gSrtpKeySalt)
                       : _GIPSVE_EnableSRTPReceive(channel, 1, 30, 3, 20, 10, 3, gSrtpKeySalt);
    AddTrace(QStringLiteral("%1%2 = %3")
                 .arg(send ? QStringLiteral("GIPSVE_EnableSRTPSend ")
                           : QStringLiteral("GIPSVE_EnableSRTPReceive "))
                 .arg(r)
                 .arg(_GIPSVE_GetLastError()));
    return r == 0;
}

} // namespace

bool VoiceEngineStarted()
{
    return gEngineStarted;
}

// RTP takes the even port and RTCP the odd one above it. An odd start is rounded up: 5001 tests
// 5002 and 5003 and returns 5004, the place to go on from. When either port is taken the result is
// 0 and both out parameters keep their values.
int TryPortPair(uint32_t localIp, int startPort, uint16_t& rtpPort, uint16_t& rtcpPort)
{
    const int even = (startPort % 2) ? startPort + 1 : startPort;
    // Both probes run whatever the first gave; each socket is closed again.
    const bool first = ProbeBind(localIp, even);
    const bool second = first && ProbeBind(localIp, even + 1);
    if (!first || !second)
        return 0;
    rtpPort = uint16_t(even);
    rtcpPort = uint16_t(even + 1);
    return even + 2;
}

// Finds the voice pairs, then one more pair whose even port becomes the relay's loopback port.
// With 5000 to 5005 free and a start of 5000, the voice pairs are 5000/5001 and 5002/5003;
// lastPairProbe is 5002, so the last search begins at 5004. Ports are only tested here, not held.
bool ReserveVoicePorts(uint32_t localIp, int startPort, int pairCount)
{
    if (pairCount > kVoiceChannels)
        pairCount = kVoiceChannels;
    int found = 0;
    int port = startPort;
    int lastPairProbe = startPort;
    for (int probe = 0; probe < 100 && found < pairCount; ++probe) {
        uint16_t rtp = 0, rtcp = 0;
        const int next = TryPortPair(localIp, port, rtp, rtcp);
        if (next) {
            gRtpPorts[found] = rtp;
            gRtcpPorts[found] = rtcp;
            ++found;
            lastPairProbe = port;
            port = next;
        } else {
            ++port;
        }
    }
    if (found < pairCount)
        return false;
    port = lastPairProbe + 2;
    for (int probe = 0; probe < 100; ++probe, ++port) {
        uint16_t rtp = 0, rtcp = 0;
        if (TryPortPair(localIp, port, rtp, rtcp)) {
            g_dwLoopBackUDPBindPort = rtp;
            break;
        }
    }
    return true;
}

bool InitVoiceEngine(uint32_t localIp, int channelCount, int startPort)
{
    if (_GIPSVE_Init() == -1) {
        AddTrace(QStringLiteral("GIPSVE_Init Failed"));
        return false;
    }
    // Set as soon as the engine itself is up. A later failure returns false with this still true,
    // and TerminateVoiceEngine is what shuts the engine down and clears it.
    gEngineStarted = true;
    if (!ReserveVoicePorts(localIp, startPort, kVoiceChannels)) {
        AddTrace(QStringLiteral("ReservePortForVoiceRTP Failed"));
        return false;
    }
    const QByteArray local = DottedBytes(localIp);
    for (int i = 0; i < channelCount; ++i) {
        const int ch = _GIPSVE_CreateChannel();
        if (ch == -1) {
            AddTrace(QStringLiteral("GIPSVE_CreateChannel Failed"));
            return false;
        }
        // Only the two channels of the port table get ports.
        if (!ValidChannel(ch)
            || _GIPSVE_SetRecPort(ch, gRtpPorts[ch], nullptr, local.constData(), gRtcpPorts[ch]) == -1) {
            AddTrace(QStringLiteral("GIPSVE_SetRecPort Failed With ==> ") + QString::number(i));
            return false;
        }
        if (_GIPSVE_StartListen(ch) == -1) {
            AddTrace(QStringLiteral("GIPSVE_StartListen Failed With ==> ") + QString::number(ch));
            return false;
        }
        // Until the PBX names a call's peer, nobody's packets count.
        SetVoiceReceiveSource(ch, 0);
    }
    ApplyVoiceProcessing();
    // Three 8-byte DES keys make 24 bytes. A value of another length counts as not configured: the
    // start still succeeds, and EnableSrtp fails later in mode 2.
    const QByteArray wrap = ReadSetting(QLatin1String(kSrtpWrapKeySetting)).toLatin1();
    gSrtpWrapKey = wrap.size() == 24 ? wrap : QByteArray();
    if (gSrtpWrapKey.isEmpty())
        AddTrace(
            QStringLiteral("SRTP wrap key not configured (\"%1\")").arg(QLatin1String(kSrtpWrapKeySetting)));
    gSrtpKeyCipher = std::make_unique<vplat::TripleDesCbc>();
    return true;
}

void TerminateVoiceEngine()
{
    // The multicast channel is deleted while the engine still runs; after _GIPSVE_Terminate there
    // would be no engine to delete it from.
    if (gMulticastChannel > 1)
        StopMulticastListen();
    _GIPSVE_Terminate();
    gEngineStarted = false;
    if (gSrtpKeyCipher)
        gSrtpKeyCipher->Burn();
    gSrtpKeyCipher.reset();
    vplat::SecureWipe(gSrtpWrapKey);
    vplat::SecureWipe(gSrtpKeySalt, sizeof gSrtpKeySalt);
    vplat::SecureWipe(gSrtpKeyMaterial, sizeof gSrtpKeyMaterial);
    for (int i = 0; i < kVoiceChannels; ++i) {
        gRtpPorts[i] = 0;
        gRtcpPorts[i] = 0;
        WriteRelayTarget(i, 0, 0);
    }
    g_dwLoopBackUDPBindPort = 0;
    gMulticastChannel = 0;
}

// Noise reduction and echo control are on unless their setting reads exactly FALSE; other text,
// lower-case "false" included, means on. A noise type that is not a number becomes 0. A failed
// engine call is traced and the remaining settings are still applied.
void ApplyVoiceProcessing()
{
    if (_GIPSVE_SetNetworkStatus(0) == -1)
        AddTrace(QStringLiteral("GIPSVE_SetNetworkStatus Failed"));
    if (ReadSetting(QStringLiteral("TW_NOISEON")) == QLatin1String("FALSE")) {
        if (_GIPSVE_SetNRStatus(0) == -1)
            AddTrace(QStringLiteral("GIPSVE_SetNRStatus Off Failed"));
    } else if (_GIPSVE_SetNRStatus(1) == -1) {
        AddTrace(QStringLiteral("GIPSVE_SetNRStatus ON Failed"));
    }
    bool ok = false;
    int policy = ReadSetting(QStringLiteral("TW_NOISETYPE")).toInt(&ok);
    if (!ok)
        policy = 0;
    if (_GIPSVE_SetNRpolicy(policy) == -1)
        AddTrace(QStringLiteral("GIPSVE_SetNRpolicy Failed"), policy);
    if (ReadSetting(QStringLiteral("TW_ECHOON")) == QLatin1String("FALSE")) {
        if (_GIPSVE_SetECStatus(0) == -1)
            AddTrace(QStringLiteral("GIPSVE_SetECStatus Off Failed"));
    } else if (_GIPSVE_SetECStatus(1) == -1) {
        AddTrace(QStringLiteral("GIPSVE_SetECStatus On Failed"));
    }
    if (_GIPSVE_SetAGCStatus(1) == -1)
        AddTrace(QStringLiteral("GIPSVE_SetAGCStatus On Failed"));
}

int CodecIndexForPayloadType(int payloadType, bool newerPbx)
{
    switch (payloadType) {
    case 0:
        return 5;
    case 4:
        return 9;
    case 8:
        return 6;
    case 18:
        return newerPbx ? 8 : -1;
    default:
        return 5;
    }
}

void SelectCodec(int channel, int payloadType, bool send)
{
    const int index = CodecIndexForPayloadType(payloadType, gLastP5System);
    if (index < 0)
        return;
    _GIPSVE_GetCodec(index, &gVoiceCodecRecord);
    if (send) {
        AddTrace(QStringLiteral("Codec Type ") + QString::number(payloadType));
        if (_GIPSVE_SetSendCodec(channel, &gVoiceCodecRecord) == -1)
            AddTrace(QStringLiteral("GIPSVE_SetSendCodec = FAILED"));
    } else {
        _GIPSVE_SetRecPayloadType(int16_t(channel), &gVoiceCodecRecord);
    }
}

void StartVoicePlayout(int channel)
{
    _GIPSVE_StartPlayout(channel);
    _GIPSVE_SetChannelOutputVolumeScale(channel, 2.0f);
}

// The conference mix joins channels 0 and 1, so it is switched off even when just one of them
// stops. With all set, channel is ignored.
void StopVoicePlayout(int channel, bool all)
{
    if (all) {
        _GIPSVE_StopPlayout(0);
        _GIPSVE_StopPlayout(1);
    } else {
        _GIPSVE_StopPlayout(channel);
    }
    ConferenceMixOff();
}

void StartVoiceSend(int channel, uint32_t remoteIp, uint32_t remotePort)
{
    const QByteArray peer = DottedBytes(remoteIp);
    // On false the engine sends to the peer itself, so the channel gets the peer's real port and
    // address.
    if (!IsDirectSendMode(remoteIp)) {
        _GIPSVE_SetSendPort(channel, int(remotePort & 0xFFFF), 0);
        _GIPSVE_SetSendIP(channel, peer.constData());
        // The engine gets the upper six bits of the ToS byte, the DSCP: 184 >> 2 = 46. Without an
        // earlier SetSendTos nothing is set.
        if (gSendTosSet)
            AddTrace(QStringLiteral("GIPSVE_SetSendTOS = Return ")
                     + QString::number(_GIPSVE_SetSendTOS(channel, int(gSendTos.load() >> 2))));
        _GIPSVE_StartSend(channel);
        AddTrace(QStringLiteral("***DirectSend NOK = Channel") + QString::number(channel));
        return;
    }
    // Through the own relay, which forwards from the channel's RTP port
    // with the ToS byte; the engine gets no ToS on this path.
    if (_GIPSVE_SetSendPort(channel, int(g_dwLoopBackUDPBindPort.load()), 0) != 0)
        AddTrace(QStringLiteral("GIPSVE_SetSendPort Fail "));
    if (_GIPSVE_SetSendIP(channel, DottedBytes(gLocalIp).constData()) != 0)
        AddTrace(QStringLiteral("GIPSVE_SetSendIP Fail "));
    // The target is published before the engine starts to send, so the first packets reaching the
    // relay already have their peer.
    SetRelayTarget(channel, remoteIp, remotePort);
    if (_GIPSVE_StartSend(channel) == -1) {
        AddTrace(QStringLiteral("***GIPSVE_StartSend Failed"));
        AddTrace(QStringLiteral("GIPSVE_StartSend ") + QString::number(_GIPSVE_GetLastError()));
    } else {
        AddTrace(QStringLiteral("***GIPSVE_StartSend OK"));
    }
    AddTrace(QStringLiteral("***DirectSend OK = Channel") + QString::number(channel));
}

// The relay target is cleared whichever way StartVoiceSend took, as no state here records that
// choice.
void StopVoiceSend(int channel, bool all)
{
    if (all) {
        ClearRelayTarget(0);
        ClearRelayTarget(1);
        _GIPSVE_StopSend(0);
        _GIPSVE_StopSend(1);
    } else {
        ClearRelayTarget(channel);
        _GIPSVE_StopSend(channel);
    }
}

void SetRelayTarget(int channel, uint32_t remoteIp, uint32_t remotePort)
{
    if (!ValidChannel(channel)) {
        AddTrace(QStringLiteral("Relay target for an unknown channel dropped"), channel);
        return;
    }
    WriteRelayTarget(channel, remoteIp, remotePort);
}

void ClearRelayTarget(int channel)
{
    if (!ValidChannel(channel))
        return;
    WriteRelayTarget(channel, 0, 0);
}

// Gives ip and port as one matching pair, or 0 and 0 for an invalid channel. An odd version means
// a write is under way. If the version was 6 before the two loads and 8 after them, the values may
// be mixed and are read again.
void ReadRelayTarget(int channel, uint32_t& remoteIp, uint32_t& remotePort)
{
    remoteIp = 0;
    remotePort = 0;
    if (!ValidChannel(channel))
        return;
    // Two separate values change under the relay: read them again until no
    // write came between (the writer is the UI thread, and rare).
    for (;;) {
        const uint32_t version = gRelayTargetVersion[channel].load();
        if (version & 1) {
            std::this_thread::yield();
            continue;
        }
        remoteIp = gRelayRemoteIp[channel].load();
        remotePort = gRelayRemotePort[channel].load();
        if (gRelayTargetVersion[channel].load() == version)
            return;
    }
}

void SetSendTos(uint32_t tos)
{
    // The value is stored before the flag, so a reader that sees the flag also finds the value.
    // For the engine it takes effect at the next StartVoiceSend.
    gSendTos = tos;
    gSendTosSet = true;
}

// Only a first byte of 239 counts; the other multicast first bytes, 224 to 238, give false.
bool IsMulticastAddress(uint32_t ip)
{
    return DottedBytes(ip).startsWith("239.");
}

// The group gets an engine channel of its own beside the two call channels. Failures after the
// create are just traced and the id is kept, so StopMulticastListen can still delete the channel.
void StartMulticastListen(uint32_t groupIp, uint32_t port)
{
    // A second page without its voice-off first would leave the old channel
    // behind in the engine.
    if (gMulticastChannel > 1)
        StopMulticastListen();
    gMulticastChannel = _GIPSVE_CreateChannel();
    if (gMulticastChannel == -1) {
        AddTrace(QStringLiteral("Mutlcast Channel Create Failed"));
        return;
    }
    const QByteArray group = DottedBytes(groupIp);
    const QByteArray local = DottedBytes(gLocalIp);
    if (_GIPSVE_SetRecPort(gMulticastChannel, int(port & 0xFFFF), group.constData(), local.constData(), 0)
        == -1)
        AddTrace(QStringLiteral("Mutlcast GIPSVE_SetRecPort Failed With ")
                 + QString::number(gMulticastChannel));
    if (_GIPSVE_StartListen(gMulticastChannel) == -1)
        AddTrace(QStringLiteral("Mutlcast GIPSVE_StartListen Failed With ==> ")
                 + QString::number(gMulticastChannel));
    StartVoicePlayout(gMulticastChannel);
}

void StopMulticastListen()
{
    // The test protects call channels 0 and 1 from deletion; the -1 set afterwards makes a second
    // stop do nothing in the engine.
    if (gMulticastChannel > 1) {
        AddTrace(QStringLiteral("Mutlcast VE_StopPlayOutFromMulticast"));
        _GIPSVE_StopPlayout(gMulticastChannel);
        _GIPSVE_StopListen(gMulticastChannel);
        _GIPSVE_DeleteChannel(gMulticastChannel);
    }
    gMulticastChannel = -1;
}

// material24 must point to at least 24 bytes. out is written only on success, as 16 key bytes
// followed by 14 salt bytes. The cipher is set up from wrapKey on each call, so the local one can
// stand in when InitVoiceEngine has not made the shared one.
bool UnwrapSrtpKeyMaterial(const QByteArray& wrapKey, const uint8_t* material24, uint8_t (&out)[30])
{
    if (wrapKey.size() != 24 || !material24)
        return false;
    vplat::TripleDesCbc local;
    vplat::TripleDesCbc& cipher = gSrtpKeyCipher ? *gSrtpKeyCipher : local;
    if (!cipher.Init(wrapKey, wrapKey.left(8)))
        return false;
    QByteArray plain;
    const QByteArray wrapped(reinterpret_cast<const char*>(material24), 24);
    const bool ok = cipher.Decrypt(wrapped, plain) && plain.size() == 24;
    cipher.Burn();
    if (ok) {
        std::memcpy(out, plain.constData(), 16);
        std::memcpy(out + 16, plain.constData() + 8, 14);
    }
    vplat::SecureWipe(plain);
    return ok;
}

bool EnableSrtpReceive(int channel, const uint8_t (&keyMaterial)[40], int, int mode)
{
    return EnableSrtp(false, channel, keyMaterial, mode);
}

bool EnableSrtpSend(int channel, const uint8_t (&keyMaterial)[40], int, int mode)
{
    return EnableSrtp(true, channel, keyMaterial, mode);
}

void SetVoiceReceiveSource(int channel, uint32_t ip)
{
    if (!ValidChannel(channel))
        return;
    // 0: no call, no sender.
    _GIPSVE_SetRecSourceAddress(channel, ip ? DottedBytes(ip).constData() : "");
}

void DisableSrtpReceive(int channel, bool all)
{
    if (!gLastP5System)
        return;
    if (all) {
        _GIPSVE_DisableSRTPReceive(0);
        _GIPSVE_DisableSRTPReceive(1);
    } else {
        _GIPSVE_DisableSRTPReceive(channel);
    }
}

void DisableSrtpSend(int channel, bool all)
{
    if (!gLastP5System)
        return;
    if (all) {
        _GIPSVE_DisableSRTPSend(0);
        _GIPSVE_DisableSRTPSend(1);
    } else {
        _GIPSVE_DisableSRTPSend(channel);
    }
}

void ConferenceMixOn()
{
    _GIPSVE_AddToConference(0, 1, 0, 0);
    _GIPSVE_AddToConference(1, 1, 0, 0);
}

void ConferenceMixOff()
{
    _GIPSVE_AddToConference(0, 0, 0, 0);
    _GIPSVE_AddToConference(1, 0, 0, 0);
}

// The engine call takes the recording device first, the reverse of the parameter order here.
int SelectSoundDevices(int waveOutDevice, int waveInDevice)
{
    return _GIPSVE_SetSoundDevices(waveInDevice, waveOutDevice, 0, 0, 0);
}

void SetMicMute(int channel, bool mute, bool both)
{
    if (both) {
        _GIPSVE_MuteMic(0, mute ? 1 : 0);
        _GIPSVE_MuteMic(1, mute ? 1 : 0);
    } else {
        _GIPSVE_MuteMic(channel, mute ? 1 : 0);
    }
}

// Maps engine volumes 0 to 255 onto levels 0 to 15 by whole division: 255 gives 15, 200 gives 11.
// A negative engine result reads as level 0.
int GetMicLevel()
{
    int v = _GIPSVE_GetMicVolume();
    if (v < 0)
        v = 0;
    return v / 17;
}

// Counterpart of GetMicLevel: level 7 sets 119, which reads back as 7. Levels outside 0 to 15 are
// dropped, not clamped.
void SetMicLevel(int level)
{
    if (level < 0 || level > 15)
        return;
    _GIPSVE_SetMicVolume(level * 17);
}

// Brings both call channels to rest while the engine, its ports and listening stay up, so the next
// call needs no new InitVoiceEngine. The receive sources are reset before the rest is taken down.
// A multicast channel is not touched.
void StopVoiceChannels()
{
    SetVoiceReceiveSource(0, 0);
    SetVoiceReceiveSource(1, 0);
    StopVoicePlayout(0, true);
    StopVoiceSend(0, true);
    DisableSrtpReceive(0, true);
    DisableSrtpSend(0, true);
}

namespace {
// The media engine's side of the services the terminal core calls.
class TVoiceChannelServices final : public MediaServices {
public:
    bool InitVoiceEngine(uint32_t localIp, int channelCount) override
    {
        // The leading :: matters throughout this class: without it the name would find the method
        // itself and not the free function.
        return ::InitVoiceEngine(localIp, channelCount);
    }
    void TerminateVoiceEngine() override { ::TerminateVoiceEngine(); }
    bool StartUdpRelay(uint32_t localIp) override
    {
        // Exceptions end here, so the core sees a plain false. The port is chosen by
        // InitVoiceEngine, which therefore has to run before the relay starts.
        try {
            ::StartUdpRelay(localIp, g_dwLoopBackUDPBindPort.load());
            return true;
        } catch (const std::exception& e) {
            AddTrace(QString::fromLatin1(e.what()));
            return false;
        }
    }
    void StopUdpRelay() override { ::StopUdpRelay(); }
    void StopVoiceChannels() override { ::StopVoiceChannels(); }
    void SetSendTos(uint8_t tos) override { ::SetSendTos(tos); }
    // The core's microphone unmute (PBX ready, unmute countdown).
    void SetMicMute(int channel, bool mute) override { ::SetMicMute(channel, mute, false); }
    VoicePorts GetVoicePorts() override
    {
        VoicePorts p;
        for (int i = 0; i < kVoiceChannels; ++i) {
            p.rtp[i] = gRtpPorts[i];
            p.rtcp[i] = gRtcpPorts[i];
        }
        return p;
    }
    // The sound layer's part of the calls.
    void SwitchAudioPath(int path) override { ::SwitchAudioPath(path); }
    void SetVolumeLevel(int level) override { ::SetVolumeLevel(level); }
    void PlayToneByType(bool on, int tone) override { ::PlayToneByType(on, tone); }
    void PlayKeyTone(const QString& file) override { ::PlayKeyTone(file); }
    // The companion programs' audio commands.
    void SetSpeakerDeviceVolume(int device, int level, bool keep, bool speakerLine) override
    {
        ::SetSpeakerDeviceVolume(device, level, keep, speakerLine);
    }
    void SetMicDeviceVolume(int device, int level, bool keep) override
    {
        ::SetMicDeviceVolume(device, level, keep);
    }
    void SetSpeakerDeviceMute(int device, bool apply) override { ::SetSpeakerDeviceMute(device, apply); }
    void SetMicDeviceMute(int device, bool apply) override { ::SetMicDeviceMute(device, apply); }
    void PlayWaveFileOnDevice(int device, const QString& file) override
    {
        ::PlayWaveFileOnDevice(device, file);
    }
    void StopWaveFile() override { ::StopWaveFile(); }
    void SetLoopbackTest(int inDevice, int outDevice, bool on) override
    {
        ::SetLoopbackTest(inDevice, outDevice, on);
    }
};
} // namespace

void InstallVoiceChannelHooks()
{
    // A function-local static lives until the program ends, so the stored pointer stays valid;
    // calling this again stores the same address.
    static TVoiceChannelServices services;
    gMediaServices = &services;
}
