/*
 * Carries out the PBX's voice, tone, conference, outside-line, instant-message and recording
 * messages. The handlers pick their elements out of the area behind the message header and act on
 * the sound engine through VoiceControl(), which answers a replaceable control or the built-in
 * engine one. Voice start and stop share the gVoiceChannels bit mask; when a stop empties it, the
 * call's SRTP key material is wiped, so a later call must bring its own wrapped key. Recording
 * start stores the other party's number, which recording end hands to the call record before it
 * stops the recording. InstallVoiceControl registers everything, the sharing handlers included.
 */
#include "core/UnitEventVoice.h"

#include "core/PbxProtocol.h"
#include "core/Services.h"
#include "core/UIpktsCore.h"
#include "core/Udebug.h"
#include "core/UnitBtnEvent.h"
#include "core/UnitCallRecord.h"
#include "core/UnitCommonProc.h"
#include "core/UnitDisplayProc.h"
#include "core/UnitEventSession.h"
#include "core/UnitEventSharing.h"
#include "core/UnitGlobals.h"
#include "core/UnitLamp.h"
#include "media/UnitGipsVoiceEngineLib.h"
#include "platform/NetSocket.h"

#include <algorithm>
#include <cstring>
#include <functional>

bool gDialVolumeActive = false;
bool gPlayoutPending = false;
// Meaningful only while gPlayoutPending is true. It holds the PBX's channel number (1 to 3), not
// the engine's (0 to 2).
int gPlayoutPendingChannel = 0;

namespace {

using namespace pbx::media;

constexpr int kVoicePath = 1;
constexpr int kRingPath = 2;
constexpr uint8_t kDirectionReceive = 1;
constexpr uint8_t kDirectionSend = 2;
constexpr uint8_t kBothChannels = 3;
constexpr int kSrtpMaterialSize = 40;
// Mode 2 carries the key wrapped: 24 bytes are unwrapped.
constexpr int kSrtpWrappedMode = 2;
constexpr int kSrtpWrappedLength = 24;

// A key of the current call is in place (set by an unwrapped key, cleared
// when the call's voice ends): only then may another mode reuse it.
bool gCallKeyReady = false;

// Passes each call on to the engine or the media services. The leading :: is essential where names
// match: without it the method would call itself without end. The media-service calls do nothing
// while gMediaServices is null.
class TEngineVoiceControl final : public TVoiceControl {
public:
    void SelectCodec(int ch, int pt, bool send) override { ::SelectCodec(ch, pt, send); }
    void StartVoicePlayout(int ch) override { ::StartVoicePlayout(ch); }
    void StopVoicePlayout(int ch, bool all) override { ::StopVoicePlayout(ch, all); }
    void StartVoiceSend(int ch, uint32_t ip, uint32_t port) override { ::StartVoiceSend(ch, ip, port); }
    void StopVoiceSend(int ch, bool all) override { ::StopVoiceSend(ch, all); }
    void SetMicMute(int ch, bool mute, bool both) override { ::SetMicMute(ch, mute, both); }
    bool EnableSrtpReceive(int ch, const uint8_t (&key)[40], int length, int mode) override
    {
        return ::EnableSrtpReceive(ch, key, length, mode);
    }
    bool EnableSrtpSend(int ch, const uint8_t (&key)[40], int length, int mode) override
    {
        return ::EnableSrtpSend(ch, key, length, mode);
    }
    void DisableSrtpReceive(int ch, bool all) override { ::DisableSrtpReceive(ch, all); }
    void DisableSrtpSend(int ch, bool all) override { ::DisableSrtpSend(ch, all); }
    bool IsMulticastAddress(uint32_t ip) override { return ::IsMulticastAddress(ip); }
    void StartMulticastListen(uint32_t group, uint32_t port) override { ::StartMulticastListen(group, port); }
    void StopMulticastListen() override { ::StopMulticastListen(); }
    int MulticastChannel() override { return gMulticastChannel; }
    void ConferenceMixOn() override { ::ConferenceMixOn(); }
    void ConferenceMixOff() override { ::ConferenceMixOff(); }
    int SetSendSsrc(int ch, uint32_t ssrc) override { return _GIPSVE_SetSendSSRC(ch, ssrc); }
    void StopPlayoutForKeyTone(int ch) override { _GIPSVE_StopPlayout(ch); }
    void SetReceiveSource(int ch, uint32_t ip) override { SetVoiceReceiveSource(ch, ip); }
    void SwitchAudioPath(int path) override
    {
        if (gMediaServices)
            gMediaServices->SwitchAudioPath(path);
    }
    void SetVolumeLevel(int level) override
    {
        if (gMediaServices)
            gMediaServices->SetVolumeLevel(level);
    }
    void PlayToneByType(bool on, int tone) override
    {
        if (gMediaServices)
            gMediaServices->PlayToneByType(on, tone);
    }
    void PlayKeyTone(const QString& file) override
    {
        if (gMediaServices)
            gMediaServices->PlayKeyTone(file);
    }
};

// Null selects the engine's own control; VoiceControl() looks at this on every call, so a change
// counts from the next call on.
TVoiceControl* gVoiceControl = nullptr;

const uint8_t* Area(const uint8_t* msg)
{
    return msg + kPbxHeaderSize;
}

// Element 26: the PBX's channel (1, 2, 3 both) and the direction.
struct ChannelElement {
    bool found = false;
    uint8_t channel = 0;
    uint8_t direction = 0;
    // Engine channel: the PBX's less 1 (2 for both).
    int Engine() const { return int(channel) - 1; }
};

ChannelElement ReadChannel(const uint8_t* area, int n)
{
    const PbxElement e = FindElement(area, n, kChannel);
    ChannelElement c;
    c.found = e.found;
    c.channel = e[0];
    c.direction = e[1];
    return c;
}

// A channel byte outside 1..3 names no voice channel: the message goes.
bool ValidChannel(const ChannelElement& c, const char* what)
{
    if (c.channel >= 1 && c.channel <= kBothChannels)
        return true;
    AddTrace(QStringLiteral("%1: channel %2 is no voice channel, dropped")
                 .arg(QLatin1String(what))
                 .arg(c.channel));
    return false;
}

// The fallback also covers an element that is present but has no value bytes.
uint8_t ByteOr(const uint8_t* area, int n, uint8_t id, uint8_t fallback)
{
    const PbxElement e = FindElement(area, n, id);
    return e.found && e.length >= 1 ? e[0] : fallback;
}

// The address (host order) a voice start names; 0 when it names none.
uint32_t ReadRemoteIp(const uint8_t* area, int n)
{
    const PbxElement e = FindElement(area, n, kRemoteIp);
    return e.found && e.length >= 4 ? ElementNumber(e, 4) : 0;
}

// Splits the engine's "both" value for calls that take a single channel: PBX channel 3 becomes
// engine 2, and f runs for 0 and then 1.
void ForEachEngineChannel(int engineChannel, const std::function<void(int)>& f)
{
    if (engineChannel == 2) {
        f(0);
        f(1);
    } else {
        f(engineChannel);
    }
}

void SwitchToPath(int path)
{
    VoiceControl().SwitchAudioPath(path);
}

// The SRTP step of a voice start. Only key material of this call counts;
// without it the direction stays plain, and the trace says so (never what
// the material is).
void EnableSrtpFor(const uint8_t* area, int n, int engineChannel, bool send)
{
    const PbxElement flags = FindElement(area, n, kMediaFlags);
    // An unset SRTP flag is an ordinary plain call, so nothing is traced here.
    if (!flags.found || (flags[0] & pbx::kMediaFlagSrtp) == 0)
        return;
    const int mode = ByteOr(area, n, kSrtpKeyMode, 0);
    const PbxElement material = FindElement(area, n, kSrtpKeyMaterial);
    const char* direction = send ? "send" : "receive";
    // Mode 2 must bring its own material of at least 24 bytes. Any other mode depends on a key
    // that mode 2 has already put in place during this call, and may come without material.
    if (mode == kSrtpWrappedMode) {
        if (!material.found || material.length < kSrtpWrappedLength) {
            AddTrace(
                QStringLiteral("SRTP %1: key material missing or short (%2 bytes): the channel stays plain")
                    .arg(QLatin1String(direction))
                    .arg(material.found ? material.length : 0));
            return;
        }
    } else if (!gCallKeyReady) {
        AddTrace(QStringLiteral("SRTP %1: mode %2 without a key of this call: the channel stays plain")
                     .arg(QLatin1String(direction))
                     .arg(mode));
        return;
    }
    int length = 0;
    if (material.found) {
        // The wipe comes before the copy so that shorter material leaves no tail of the earlier
        // key: 24 bytes after 40 would otherwise keep the old bytes 24 to 39. The copy is capped
        // at the 40-byte buffer. Without material the buffer stays as it is and length 0 is passed
        // on.
        vplat::SecureWipe(gSrtpKeyMaterial, sizeof gSrtpKeyMaterial);
        length = std::min(material.length, kSrtpMaterialSize);
        std::memcpy(gSrtpKeyMaterial, material.value, size_t(length));
    }
    const bool on = send ? VoiceControl().EnableSrtpSend(engineChannel, gSrtpKeyMaterial, length, mode)
                         : VoiceControl().EnableSrtpReceive(engineChannel, gSrtpKeyMaterial, length, mode);
    // Only a mode 2 key the engine accepted opens the way for the other modes.
    if (mode == kSrtpWrappedMode && on)
        gCallKeyReady = true;
}

// Puts the PBX's mute on the active channels. Mask 1 mutes engine channel 0, mask 2 channel 1, and
// mask 3 both in one call. The mask must not be 0, which would give channel -1; HandleVoiceStart
// adds its channel before it calls this.
void ReapplyPbxMute()
{
    if (!gMicMutedByPbx)
        return;
    const int mask = gVoiceChannels.load();
    if (mask == kBothChannels)
        VoiceControl().SetMicMute(0, true, true);
    else
        VoiceControl().SetMicMute(mask - 1, true, false);
}

} // namespace

// The control is made on the first call and lives until the program ends, so the reference stays
// valid.
TVoiceControl& EngineVoiceControl()
{
    static TEngineVoiceControl engine;
    return engine;
}

// The pointer is kept, not owned: the control must outlive its use here, or be taken out again by
// passing null, which brings the engine's control back.
void SetVoiceControl(TVoiceControl* control)
{
    gVoiceControl = control;
}

TVoiceControl& VoiceControl()
{
    return gVoiceControl ? *gVoiceControl : EngineVoiceControl();
}

// Clears the flag along with the key and salt. After this, SRTP modes other than 2 are refused
// until a new wrapped key has been accepted.
void ForgetCallKeyMaterial()
{
    gCallKeyReady = false;
    vplat::SecureWipe(gSrtpKeyMaterial, sizeof gSrtpKeyMaterial);
    vplat::SecureWipe(gSrtpKeySalt, sizeof gSrtpKeySalt);
}

void HandleVoiceStart(const uint8_t* msg, int n)
{
    const uint8_t* area = Area(msg);
    const uint32_t remote = ReadRemoteIp(area, n);
    // Stored before the channel is checked, so the sharing viewer learns the far end even from a
    // message that is then dropped.
    if (remote != 0)
        gSharingVoicePeer = remote;
    const PbxElement portEl = FindElement(area, n, kRemoteRtpPort);
    const uint32_t port = portEl.found && portEl.length >= 2 ? ElementNumber(portEl, 2) : 0;
    const ChannelElement ch = ReadChannel(area, n);
    const int payload = ByteOr(area, n, kPayloadType, gDefaultPayloadType);
    // Checked before Engine() is used, since channel 0 would turn into engine channel -1.
    if (!ch.found || !ValidChannel(ch, "Voice start"))
        return;
    // Channels add up as bits: a start for 1 followed by one for 2 gives 3. The channel is marked
    // even when the message names no address and the handler ends just below.
    gVoiceChannels = uint16_t(gVoiceChannels.load() | ch.channel);
    if (remote == 0)
        return;
    TVoiceControl& vc = VoiceControl();
    SwitchToPath(kVoicePath);
    vc.SetVolumeLevel(gCoCallActive ? gCoVolumeLevel : gVolumeLevel);
    const int engine = ch.Engine();
    if (ch.direction == kDirectionReceive) {
        // SRTP is set up before playout, and in the other branch before sending, so that the
        // stream does not begin ahead of its key.
        EnableSrtpFor(area, n, engine, false);
        if (vc.IsMulticastAddress(remote)) {
            // A page: the group's traffic, on a channel of its own.
            vc.StartMulticastListen(remote, port);
            gPlayoutPending = false;
        } else {
            vc.SelectCodec(engine, payload, false);
            // SetReceiveSource takes one channel at a time, so "both" is split here, while
            // SelectCodec and StartVoicePlayout are handed the engine's value 2 directly.
            ForEachEngineChannel(engine, [&](int c) { vc.SetReceiveSource(c, remote); });
            if (gDialVolumeActive && gCoCallActive) {
                // Key tones go out at their own volume: the voice waits.
                gPlayoutPendingChannel = ch.channel;
                gPlayoutPending = true;
            } else {
                vc.StartVoicePlayout(engine);
                gPlayoutPending = false;
            }
        }
    } else {
        const PbxElement ssrc = FindElement(area, n, kSsrc);
        // A refused SSRC is only traced; the sending starts all the same.
        if (ssrc.found && ssrc.length >= 4 && vc.SetSendSsrc(engine, ElementNumber(ssrc, 4)) == -1)
            AddTrace(QStringLiteral("SSCR = FAILED"));
        EnableSrtpFor(area, n, engine, true);
        vc.SelectCodec(engine, payload, true);
        vc.StartVoiceSend(engine, remote, port);
    }
    // A mute the PBX ordered earlier has to cover the channel this message has just added, so it
    // is applied again after each start.
    ReapplyPbxMute();
}

// Undoes a voice start for one direction, on one channel or on both. The microphone mute is lifted
// and the channel leaves the mask whichever direction is named.
void HandleVoiceStop(const uint8_t* msg, int n)
{
    const ChannelElement ch = ReadChannel(Area(msg), n);
    if (!ch.found || !ValidChannel(ch, "Voice stop"))
        return;
    TVoiceControl& vc = VoiceControl();
    // For both channels the engine calls get channel 0 with the "all" flag; SetReceiveSource has
    // no such flag and is called for each channel.
    if (ch.channel == kBothChannels) {
        gVoiceChannels = 0;
        vc.SetMicMute(0, false, true);
        if (ch.direction == kDirectionReceive) {
            vc.StopVoicePlayout(0, true);
            vc.DisableSrtpReceive(0, true);
            vc.SetReceiveSource(0, 0);
            vc.SetReceiveSource(1, 0);
        } else if (ch.direction == kDirectionSend) {
            vc.StopVoiceSend(0, true);
            vc.DisableSrtpSend(0, true);
        }
    } else {
        const int engine = ch.Engine();
        vc.SetMicMute(engine, false, false);
        // Clears only this channel's bit: mask 3 less channel 1 leaves 2, so the other channel
        // goes on and the key is kept.
        if (gVoiceChannels.load() != 0)
            gVoiceChannels = uint16_t(gVoiceChannels.load() & ~ch.channel);
        if (ch.direction == kDirectionReceive) {
            // Engine channels 0 and 1 carry calls, so a number above 1 means a page is being
            // heard. The stop then ends the page and leaves the channel's playout and receive
            // source alone.
            if (vc.MulticastChannel() > 1) {
                vc.StopMulticastListen();
            } else {
                vc.StopVoicePlayout(engine, false);
                vc.SetReceiveSource(engine, 0);
            }
            vc.DisableSrtpReceive(engine, false);
        } else if (ch.direction == kDirectionSend) {
            vc.StopVoiceSend(engine, false);
            vc.DisableSrtpSend(engine, false);
        }
    }
    // Runs last, after SRTP has been switched off above, and only when no channel is left, because
    // a remaining channel may still need the key.
    if (gVoiceChannels.load() == 0)
        ForgetCallKeyMaterial();
}

void HandleTone(const uint8_t* msg, int n)
{
    const PbxElement e = FindElement(Area(msg), n, kToneOrKey);
    if (!e.found || e.length < 1)
        return;
    const uint8_t tone = e[0];
    // A tone byte with the top bit set is ignored altogether; a tone already playing goes on.
    if (tone & 0x80)
        return;
    TVoiceControl& vc = VoiceControl();
    if (tone == 0) {
        vc.PlayToneByType(false, 0);
        return;
    }
    // Numbers outside the list, such as 36 or 50, are dropped without stopping the current tone.
    // Tone 0 was handled above as a plain stop.
    const bool known = (tone >= 1 && tone <= 35) || tone == 37 || (tone >= 61 && tone <= 64);
    if (!known)
        return;
    if (e[1] == 0) {
        vc.PlayToneByType(false, 0);
        return;
    }
    // Path and level are set before the tone starts, so that it does not begin on the voice path
    // or at the call volume.
    SwitchToPath(kRingPath);
    vc.SetVolumeLevel(gRingLevel);
    vc.PlayToneByType(true, tone);
}

void HandleKeyTone(const uint8_t* msg, int n)
{
    const PbxElement e = FindElement(Area(msg), n, kToneOrKey);
    if (!e.found || e.length < 1)
        return;
    const uint8_t k = e[0];
    QString key;
    // The byte becomes a setting name: 5 gives NUM_5, while 10 stands for the digit 0 and gives
    // NUM_0. Anything outside 1 to 12 is dropped.
    if (k >= 1 && k <= 9)
        key = QStringLiteral("NUM_%1").arg(k);
    else if (k == 10)
        key = QStringLiteral("NUM_0");
    else if (k == 11)
        key = QStringLiteral("NUM_S");
    else if (k == 12)
        key = QStringLiteral("NUM_P");
    else
        return;
    // The setting's value is the sound file's name. With no name, no sound device or no such file
    // the handler ends here, before the voice playout is touched.
    const QString file = ReadSetting(key);
    if (file.isEmpty() || gNoSoundDevice.load() || FileExistsInFolder(file).isEmpty())
        return;
    TVoiceControl& vc = VoiceControl();
    // Playout on engine channel 0 stops before the key tone plays, and the phone window is told
    // straight after the stop.
    vc.StopPlayoutForKeyTone(0);
    if (gPhoneWindowServices)
        gPhoneWindowServices->RestartRecoverSendPlayOut();
    AddTrace(QStringLiteral("Key tone ") + key);
    vc.PlayKeyTone(file);
}

void HandleCodecChange(const uint8_t* msg, int n)
{
    const uint8_t* area = Area(msg);
    const ChannelElement ch = ReadChannel(area, n);
    const int payload = ByteOr(area, n, kPayloadType, gDefaultPayloadType);
    // Only directions 1 and 2 pass, so the test for send in the call below is enough to tell them
    // apart.
    if (ch.direction != kDirectionReceive && ch.direction != kDirectionSend)
        return;
    if (!ValidChannel(ch, "Codec change"))
        return;
    VoiceControl().SelectCodec(ch.Engine(), payload, ch.direction == kDirectionSend);
}

// Walks the elements itself because the channel element may come more than once, one for each
// direction, and FindElement answers a single one.
void HandleConferenceMixOn(const uint8_t* msg, int n)
{
    const uint8_t* area = Area(msg);
    int payload = gDefaultPayloadType;
    uint8_t sendChannel = 0;
    uint8_t otherChannel = 0;
    // Every element in order, each id, length, value.
    for (int off = 0; off + 2 <= n;) {
        const uint8_t id = area[off];
        const int len = area[off + 1];
        const uint8_t* v = area + off + 2;
        // An element that runs past the area ends the walk; what was read before it still counts.
        // For example, the bytes 26, 2, 1, 2 name channel 1 for sending and move off on by 4.
        if (off + 2 + len > n)
            break;
        if (id == kChannel && len >= 2) {
            if (v[1] == kDirectionSend)
                sendChannel = v[0];
            else
                otherChannel = v[0];
        } else if (id == kPayloadType && len >= 1) {
            payload = v[0];
        }
        off += 2 + len;
    }
    (void)otherChannel; // the engine mixes both channels
    TVoiceControl& vc = VoiceControl();
    // Channel 3 is allowed and becomes engine 2, both channels. Without a valid send channel no
    // codec is selected, yet the mixing is still switched on.
    if (sendChannel >= 1 && sendChannel <= kBothChannels)
        vc.SelectCodec(sendChannel - 1, payload, true);
    else
        AddTrace(QStringLiteral("Conference mix: no send channel named"));
    vc.ConferenceMixOn();
}

void HandleConferenceMixOff(const uint8_t* msg, int n)
{
    const ChannelElement ch = ReadChannel(Area(msg), n);
    if (ch.found && (ch.direction == kDirectionReceive || ch.direction == kDirectionSend))
        VoiceControl().ConferenceMixOff();
}

// Reads the area as two plain bytes, not as elements: the first must be 0, and a second of 1 means
// the line is seized. gCoCallActive is only ever set here; a release clears gCoLineSeized alone.
// HandleVoiceStart uses gCoCallActive to choose the volume and to hold back playout.
void HandleOutsideLineState(const uint8_t* msg, int n)
{
    const uint8_t* area = Area(msg);
    if (n < 1 || area[0] != 0)
        return;
    if (n >= 2 && area[1] == 1) {
        gCoCallActive = true;
        gCoLineSeized = true;
    } else {
        gCoLineSeized = false;
    }
}

// A missing sender or text is passed on as an empty string; the message is forwarded either way.
void HandleInstantMessage(const uint8_t* msg, int n)
{
    const uint8_t* area = Area(msg);
    const PbxElement sender = FindElement(area, n, kFarEndNumber);
    const PbxElement text = FindElement(area, n, kImText);
    ForwardReceivedIM(sender.found ? ElementBcdText(sender) : QString(),
                      text.found ? ElementText(text, false) : QString());
}

void HandlePbxRecordingStarted(const uint8_t* msg, int n)
{
    const uint8_t* area = Area(msg);
    // Our own number is the default owner, replaced below when the PBX names a recorded extension.
    gRecordOwner = gMyNumber;
    const PbxElement owner = FindElement(area, n, kRecordedExtension);
    if (owner.found) {
        const QString text = ElementText(owner);
        AddTrace(QStringLiteral("IPS_IE_VP_UNCONREC_EXT_NO  ") + text);
        gRecordOwner = text;
        // The mere presence of this element marks the call as our own; its value is not read.
        const bool ownCall = FindElement(area, n, kRecordOwnCall).found;
        AddTrace(ownCall ? QStringLiteral("IPS_IE_VP_UNCONREC_BOTH")
                         : QStringLiteral("IPS_IE_VP_UNCONREC_RX"));
        // The key lock-out and the call controls follow (another party's
        // call only: both locked).
        SetPbxRecording(true, ownCall);
        SetRecording(true, QString(), ownCall);
    } else {
        // With no extension named, the recording starts as one of our own call and the PBX
        // recording state is off.
        SetPbxRecording(false, true);
        SetRecording(true, QString(), true);
    }
    const PbxElement party = FindElement(area, n, kRecordedOtherExtension);
    if (party.found) {
        gRecordPartyNumber = ElementText(party);
        AddTrace(QStringLiteral("IPS_IE_VP_UNCONREC_ASCEXT_NO  ") + gRecordPartyNumber);
        // The other party is an extension here, so a line left from an earlier outside call must
        // not stay beside its number.
        gRecordPartyCoLine.clear();
    }
    const PbxElement trunk = FindElement(area, n, kRecordedTrunkCallerId);
    if (trunk.found) {
        const QString text = ElementText(trunk);
        AddTrace(QStringLiteral("IPS_IE_VP_UNCONREC_ASCTRKCID_NO  ") + text);
        // Comes after the extension on purpose: when both are named, the outside caller's number
        // wins and the line becomes "CO 1". An empty caller number keeps what was set above.
        if (!text.isEmpty()) {
            gRecordPartyNumber = text;
            gRecordPartyCoLine = QStringLiteral("CO 1");
        }
    }
}

void HandlePbxRecordingEnded(const uint8_t*, int)
{
    if (gRecording) {
        // The party is copied before RecordCallOnOff(false), so the number is in place when the
        // recording closes. Without a party the call's own number and line stay.
        if (!gRecordPartyNumber.isEmpty()) {
            gRecordCallNumber = gRecordPartyNumber;
            gRecordCallCoLine = gRecordPartyCoLine;
        }
        RecordCallOnOff(false);
    }
    // The end lifts the key lock-out of a recording of other parties and
    // gives the call controls back, whether or not a recording ran here.
    SetPbxRecording(false, false);
}

// Registers this unit's handlers and, at the end, the sharing unit's, so one call sets up both.
void InstallVoiceControl()
{
    using pbx::RxType;
    SetPbxHandler(+RxType::VoiceStart, &HandleVoiceStart);
    SetPbxHandler(+RxType::VoiceStop, &HandleVoiceStop);
    SetPbxHandler(+RxType::Tone, &HandleTone);
    SetPbxHandler(+RxType::KeyTone, &HandleKeyTone);
    SetPbxHandler(+RxType::CodecChange, &HandleCodecChange);
    SetPbxHandler(+RxType::ConferenceMixOn, &HandleConferenceMixOn);
    SetPbxHandler(+RxType::ConferenceMixOff, &HandleConferenceMixOff);
    SetPbxHandler(+RxType::OutsideLineState, &HandleOutsideLineState);
    SetPbxHandler(+RxType::InstantMessage, &HandleInstantMessage);
    SetPbxHandler(+RxType::PbxRecordingStarted, &HandlePbxRecordingStarted);
    SetPbxHandler(+RxType::PbxRecordingEnded, &HandlePbxRecordingEnded);
    // Video open and close (types 88, 90) are the video window's unit's
    // (InstallVideoHandlers, when the window is made).
    InstallSharingHandlers();
}
