// The engine's calls (Gipsve.h): each runs under the engine's lock through
// OnEngine / OnChannel, fails with a reason in GetLastError, and wakes the
// media thread when it started something.
#include "qvrtp/EngineCore.h"

#include "platform/NetSocket.h"
#include "platform/WavFile.h"
#include "qvrtp/AudioFile.h"
#include "qvrtp/Srtp.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

namespace qvrtp {
namespace {

// Turns each public call into a short change of engine or channel state, made while the engine's
// lock is held, so a tick sees either the state before a call or the state after it. Arguments are
// checked first and the fields are set last, which leaves the old settings in force when a check
// refuses a call. A channel has to be created first, then given a receive port before it listens,
// and a destination address and port before it sends. The calls mostly set flags and values that
// the ticks act on later; reading an audio file is done before the lock is taken.
struct CodecEntry {
    int pt;
    const char* name;
    int pacsize;
    int rate;
};
// The position in this table is the public codec index, so rows may not be moved: CreateChannel
// asks for row 5 by number. The packet size is in samples, so at 8 kHz 80 is 10 ms and 240 is 30
// ms; the last number is bits per second, as L16 shows with 8000 * 16 = 128000.
const CodecEntry kCodecs[10] = {
    {0, "PCMU", 80, 64000},  {8, "PCMA", 80, 64000},
    {18, "G729", 80, 8000},  {kL16PayloadType, "L16", 160, 128000},
    {0, "PCMU", 240, 64000}, {0, "PCMU", 160, 64000},
    {8, "PCMA", 160, 64000}, {8, "PCMA", 240, 64000},
    {18, "G729", 160, 8000}, {4, "G723", 240, 6300},
};

std::string RecordName(const VoiceCodecRecord* r)
{
    // The length is bounded by the array, so a name that fills plname without a terminating zero
    // is still read only to its end. The record must not be null; callers check that first.
    return std::string(r->plname, strnlen(r->plname, sizeof r->plname));
}

bool OpenRecording(vplat::WavWriter& w, const char* file, const VoiceCodecRecord* r)
{
    // The record has to be there, but it does not choose the format: the file is opened at the
    // engine's rate with one channel whatever codec it names. A missing name, a missing record and
    // a failed open all look the same to the caller, which reports a file error.
    if (!file || !*file || !r)
        return false;
    return w.Open(file, kEngineRate, 1);
}

bool ValidScale(float scale)
{
    // Both ends are allowed, so 0 silences and 10 is the most. A NaN fails both comparisons and is
    // refused too.
    return scale >= 0.0f && scale <= 10.0f;
}

} // namespace

int VoiceEngine::SetNetworkStatus(int status)
{
    // Only status 0 is accepted, and it changes nothing.
    return d_->OnEngine([&] { return status == 0 ? 0 : d_->Fail(kQvrtpBadArgument); });
}

int VoiceEngine::GetLastError() const
{
    // Takes the lock itself instead of going through OnEngine, and reading the error does not
    // clear it.
    std::lock_guard<std::mutex> lock(d_->m);
    return d_->lastError;
}

int VoiceEngine::CreateChannel()
{
    return d_->OnEngine([&] {
        // The limit counts the channels that exist now, not the numbers given out: ids come from a
        // counter that DeleteChannel does not turn back, so an id can grow past kMaxChannels while
        // few channels are open.
        if (d_->channels.size() >= kMaxChannels)
            return d_->Fail(kQvrtpBadArgument);
        const int id = d_->nextChannel++;
        auto c = std::make_unique<Channel>(id, uint32_t(d_->rng()), uint16_t(d_->rng()), uint32_t(d_->rng()));
        // Row 5 is PCMU with 160 samples, that is 20 ms a packet. The encoder is made here as
        // well, so that StartSend finds one without a SetSendCodec call before it.
        GetCodec(5, &c->sendRecord);
        c->encoder = MakeEncoder(c->sendKind);
        d_->channels[id] = std::move(c);
        return id;
    });
}

int VoiceEngine::DeleteChannel(int ch)
{
    // The channel reference is left unnamed because it dangles once the erase has run.
    return d_->OnChannel(ch, [&](Channel&) {
        d_->channels.erase(ch);
        // Counted up wherever the set of open sockets may have changed: here, after a bind in
        // SetRecPort and when StartSend opens a socket.
        ++d_->socketsVersion;
        return 0;
    });
}

int VoiceEngine::SetRecPort(int ch, int rtpPort, const char* group, const char* localAddress, int rtcpPort)
{
    return d_->OnChannel(ch, [&](Channel& c) {
        // Port 0 passes for both ports here, unlike the send port in SetSendPort.
        if (rtpPort < 0 || rtpPort > 65535 || rtcpPort < 0 || rtcpPort > 65535)
            return d_->Fail(kQvrtpBadArgument);
        // Stays 0 when no local address is given, while an address that does not parse is an error
        // and not the same as none.
        uint32_t local = 0;
        if (localAddress && *localAddress) {
            auto ip = vplat::ParseDotted(localAddress);
            if (!ip)
                return d_->Fail(kQvrtpBadArgument);
            local = *ip;
        }
        std::optional<uint32_t> grp;
        if (group && *group) {
            grp = vplat::ParseDotted(group);
            if (!grp || (*grp >> 28) != 14)
                return d_->Fail(kQvrtpBadArgument);
        }
        const int r = c.BindReceive(rtpPort, grp ? &*grp : nullptr, local, rtcpPort);
        // Done before the result is looked at, so a bind that failed counts as a change too.
        ++d_->socketsVersion;
        return r == kQvrtpOk ? 0 : d_->Fail(r);
    });
}

int VoiceEngine::StartListen(int ch)
{
    return d_->OnChannel(ch, [&](Channel& c) {
        // An open RTP socket is required, so SetRecPort comes first, or a StartSend that opened
        // one.
        if (!c.rtp.IsOpen())
            return d_->Fail(kQvrtpNotListening);
        c.listening = true;
        return 0;
    });
}

int VoiceEngine::StopListen(int ch)
{
    return d_->OnChannel(ch, [&](Channel& c) {
        // The sockets stay open, so StartListen alone resumes. The jitter buffer is emptied so
        // that audio from before the stop is not played after it.
        c.listening = false;
        c.jb.Reset();
        return 0;
    });
}

int VoiceEngine::SetRecSourceAddress(int ch, const char* ip)
{
    return d_->OnChannel(ch, [&](Channel& c) {
        if (!ip) {
            c.source = Channel::Source::Any;
            return 0;
        }
        // The optional tells an address that is 0 from text that does not parse: the first is a
        // valid choice, the second an error that leaves the old source in place.
        const auto a = *ip ? vplat::ParseDotted(ip) : std::optional<uint32_t>(0);
        if (!a)
            return d_->Fail(kQvrtpBadArgument);
        c.source = *a == 0 ? Channel::Source::None : Channel::Source::Only;
        c.sourceIp = *a;
        // What waits from before belongs to no call of the new source.
        c.jb.Reset();
        return 0;
    });
}

int VoiceEngine::SetSendPort(int ch, int port, int rtcpPort)
{
    return d_->OnChannel(ch, [&](Channel& c) {
        if (port <= 0 || port > 65535 || rtcpPort < 0 || rtcpPort > 65535)
            return d_->Fail(kQvrtpBadArgument);
        // Address and port arrive in separate calls, in either order; havePort and haveIp record
        // which have come, and StartSend wants both. RTCP port 0 is accepted and stored as it is.
        c.dest.port = uint16_t(port);
        c.destRtcpPort = rtcpPort;
        c.havePort = true;
        return 0;
    });
}

int VoiceEngine::SetSendIP(int ch, const char* ip)
{
    return d_->OnChannel(ch, [&](Channel& c) {
        auto a = ip ? vplat::ParseDotted(ip) : std::nullopt;
        if (!a)
            return d_->Fail(kQvrtpBadArgument);
        c.dest.ip = *a;
        c.haveIp = true;
        return 0;
    });
}

int VoiceEngine::SetSendTOS(int ch, int dscp)
{
    return d_->OnChannel(ch, [&](Channel& c) {
        // This is the six-bit DSCP, not the whole ToS byte that SendRawFromChannel takes: DSCP 46
        // corresponds to ToS 184, which is 46 shifted left by two.
        if (dscp < 0 || dscp > 63)
            return d_->Fail(kQvrtpBadArgument);
        return c.ApplyTos(dscp) ? 0 : d_->Fail(kQvrtpSocketError);
    });
}

int VoiceEngine::SetSendSSRC(int ch, unsigned int ssrc)
{
    return d_->OnChannel(ch, [&](Channel& c) {
        c.ssrc = ssrc;
        return 0;
    });
}

int VoiceEngine::StartSend(int ch)
{
    return d_->OnChannel(ch, [&](Channel& c) {
        // The sending flag is set only after destination, socket and encoder have all been found
        // good. If the encoder is what is missing, a socket opened on the way stays open and
        // counted.
        if (!c.haveIp || !c.havePort)
            return d_->Fail(kQvrtpNoDestination);
        // Sending without a receive port: an ephemeral socket.
        const bool had = c.rtp.IsOpen();
        if (!c.EnsureSendSocket())
            return d_->Fail(kQvrtpSocketError);
        if (!had)
            ++d_->socketsVersion;
        if (!c.encoder)
            return d_->Fail(kQvrtpBadCodec);
        c.sending = true;
        // The first RTCP report is due one second from now. Calling StartSend again on a sending
        // channel moves that time forward again.
        c.nextRtcpMs = d_->clock->NowMs() + 1000;
        return 0;
    });
}

int VoiceEngine::StopSend(int ch)
{
    return d_->OnChannel(ch, [&](Channel& c) {
        // Destination, codec and socket are kept for the next StartSend. Only the audio gathered
        // for a packet is dropped, so it does not turn up at the head of a later stream.
        c.sending = false;
        c.ClearSendBuffer();
        return 0;
    });
}

int VoiceEngine::StartPlayout(int ch)
{
    return d_->OnChannel(ch, [&](Channel& c) {
        c.playing = true;
        return 0;
    });
}

int VoiceEngine::StopPlayout(int ch)
{
    return d_->OnChannel(ch, [&](Channel& c) {
        // The jitter buffer is not emptied here; StopListen does that.
        c.playing = false;
        return 0;
    });
}

int VoiceEngine::SetChannelOutputVolumeScale(int ch, float scale)
{
    return d_->OnChannel(ch, [&](Channel& c) {
        if (!ValidScale(scale))
            return d_->Fail(kQvrtpBadArgument);
        c.outScale = scale;
        return 0;
    });
}

int VoiceEngine::AddToConference(int ch, int on)
{
    return d_->OnChannel(ch, [&](Channel& c) {
        c.conference = on != 0;
        return 0;
    });
}

int VoiceEngine::GetCodec(int index, VoiceCodecRecord* r)
{
    // Being static, this touches no engine and sets no last error: a bad index or null record just
    // gives -1.
    if (index < 0 || index > 9 || !r)
        return -1;
    const CodecEntry& e = kCodecs[index];
    std::memset(r, 0, sizeof *r);
    r->pltype = e.pt;
    // The record was zeroed above and one byte is held back, so the name always ends in a zero.
    std::strncpy(r->plname, e.name, sizeof r->plname - 1);
    r->plfreq = kEngineRate;
    r->pacsize = e.pacsize;
    r->channels = 1;
    r->rate = e.rate;
    return 0;
}

int VoiceEngine::SetSendCodec(int ch, const VoiceCodecRecord* r)
{
    return d_->OnChannel(ch, [&](Channel& c) {
        if (!r)
            return d_->Fail(kQvrtpBadArgument);
        // The name, not the payload type, decides the codec. The caller's number from 0 to 127,
        // the seven bits RTP has for it, becomes the one used for sending.
        const CodecKind kind = CodecFromName(RecordName(r));
        if (kind == CodecKind::None || r->plfreq != kEngineRate || r->pltype < 0 || r->pltype > 127)
            return d_->Fail(kQvrtpBadCodec);
        // A packet must hold whole codec frames: 240 samples for G.723, one tick for the others.
        // With 80-sample ticks, PCMU with 160 passes and with 200 fails, as 200 % 80 is 40; G.723
        // with 160 is below one frame. The upper limit of 960 is 120 ms at 8 kHz.
        const int frame = kind == CodecKind::G723 ? 240 : kTick;
        if (r->pacsize < frame || r->pacsize > 960 || r->pacsize % frame)
            return d_->Fail(kQvrtpBadCodec);
        // A codec that cannot be made here leaves the channel as it was.
        auto encoder = MakeEncoder(kind);
        if (!encoder)
            return d_->Fail(kQvrtpBadCodec);
        // Nothing can fail from here on, so record, kind, payload type, packet size and encoder
        // change together. The send buffer is cleared because its audio was gathered for the old
        // packet size.
        c.sendRecord = *r;
        c.sendKind = kind;
        c.sendPt = r->pltype;
        c.sendPacSize = r->pacsize;
        c.encoder = std::move(encoder);
        c.ClearSendBuffer();
        return 0;
    });
}

int VoiceEngine::SetRecPayloadType(int ch, const VoiceCodecRecord* r)
{
    return d_->OnChannel(ch, [&](Channel& c) {
        // A null record or a type outside 0 to 127 is a bad argument; a codec that cannot be used
        // here is reported as a bad codec.
        if (!r || r->pltype < 0 || r->pltype > 127)
            return d_->Fail(kQvrtpBadArgument);
        const CodecKind kind = CodecFromName(RecordName(r));
        if (!CodecAvailable(kind))
            return d_->Fail(kQvrtpBadCodec);
        // The static types are always understood; a linear record names its dynamic type.
        if (kind == CodecKind::L16)
            c.recL16Pt = r->pltype;
        return 0;
    });
}

int VoiceEngine::EnableSRTP(bool send, int ch, int cipherType, int cipherKeyLength, int authType,
                            int authKeyLength, int authTagLength, int securityLevel,
                            const unsigned char* keySalt)
{
    return d_->OnChannel(ch, [&](Channel& c) {
        // Only AES-CM-128 with HMAC-SHA1-80, encryption and authentication.
        if (cipherType != 1 || cipherKeyLength != 30 || authType != 3 || authKeyLength != 20
            || authTagLength != 10 || securityLevel != 3 || !keySalt)
            return d_->Fail(kQvrtpBadArgument);
        // The 30 bytes are a 16-byte key followed by a 14-byte salt. Create gets no length, so
        // keySalt must really point to that many. The session is built before the old one is
        // replaced: when it fails, the direction keeps the session it had.
        auto session = SrtpSession::Create(send, keySalt);
        if (!session)
            return d_->Fail(kQvrtpSrtpError);
        (send ? c.srtpSend : c.srtpRecv) = std::move(session);
        return 0;
    });
}

int VoiceEngine::DisableSRTP(bool send, int ch)
{
    return d_->OnChannel(ch, [&](Channel& c) {
        (send ? c.srtpSend : c.srtpRecv).reset();
        return 0;
    });
}

int VoiceEngine::SetSoundDevices(int waveIn, int waveOut)
{
    return d_->OnEngine([&] {
        // -1 is the lowest number taken and passes the count check below even on a machine without
        // devices, where 0 already fails.
        if (waveIn < -1 || waveOut < -1)
            return d_->Fail(kQvrtpBadArgument);
        if (!d_->opt.openDevices) {
            d_->waveIn = waveIn;
            d_->waveOut = waveOut;
            return 0;
        }
        if (waveIn >= vplat::SoundInputDeviceCount() || waveOut >= vplat::SoundOutputDeviceCount())
            return d_->Fail(kQvrtpDeviceError);
        // Stored before the open is tried, so the choice stays even when this call reports a
        // device error.
        d_->waveIn = waveIn;
        d_->waveOut = waveOut;
        // Opened now to tell whether they work; an idle engine closes them
        // again and opens them when a call starts.
        const bool ok = d_->devices.Open(waveIn, waveOut);
        d_->devicesTried = true;
        if (!d_->Busy())
            d_->GoIdle();
        // The result was taken before GoIdle could close the devices, so it tells whether they
        // opened, not whether they are open now.
        return ok ? 0 : d_->Fail(kQvrtpDeviceError);
    });
}

int VoiceEngine::GetMicVolume()
{
    return d_->OnEngine([&] { return d_->capture.micVolume; });
}

int VoiceEngine::SetMicVolume(int v)
{
    return d_->OnEngine([&] {
        if (v < 0 || v > 255)
            return d_->Fail(kQvrtpBadArgument);
        d_->capture.micVolume = v;
        return 0;
    });
}

int VoiceEngine::MuteMic(int ch, int mute)
{
    return d_->OnChannel(ch, [&](Channel& c) {
        // The flag belongs to the channel, so other channels go on sending the same microphone.
        c.muted = mute != 0;
        return 0;
    });
}

int VoiceEngine::GetWaveOutVolume()
{
    return d_->OnEngine([&] { return d_->mix.waveOutVolume; });
}

int VoiceEngine::SetWaveOutVolume(int v)
{
    return d_->OnEngine([&] {
        if (v < 0 || v > 255)
            return d_->Fail(kQvrtpBadArgument);
        d_->mix.waveOutVolume = v;
        return 0;
    });
}

int VoiceEngine::GetInputLevel()
{
    return d_->OnEngine([&] { return d_->inputLevel; });
}

int VoiceEngine::GetOutputLevel(int ch)
{
    return d_->OnEngine([&] {
        // Runs through OnEngine because -1 is a valid argument here, meaning the level of the
        // whole playout. An unknown channel also gives -1, as the return value.
        if (ch == -1)
            return d_->outputLevel;
        Channel* c = d_->Ch(ch);
        return c ? LevelOf(c->recvPeak) : -1;
    });
}

namespace {
// A 0/1 switch of the capture path.
template <class Set> int Switch(int on, int& lastError, Set set)
{
    // Values other than 0 and 1 are refused, where MuteMic and AddToConference take any nonzero
    // value as on. The error goes out by reference because this free function does not know the
    // engine; its callers already hold the lock.
    if (on != 0 && on != 1) {
        lastError = kQvrtpBadArgument;
        return -1;
    }
    set(on != 0);
    return 0;
}
} // namespace

int VoiceEngine::SetNRStatus(int on)
{
    return d_->OnEngine([&] { return Switch(on, d_->lastError, [&](bool v) { d_->capture.SetNoise(v); }); });
}

int VoiceEngine::SetECStatus(int on)
{
    return d_->OnEngine([&] { return Switch(on, d_->lastError, [&](bool v) { d_->capture.SetEcho(v); }); });
}

int VoiceEngine::SetAGCStatus(int on)
{
    return d_->OnEngine(
        [&] { return Switch(on, d_->lastError, [&](bool v) { d_->capture.SetGainControl(v); }); });
}

int VoiceEngine::SetNRpolicy(int policy)
{
    return d_->OnEngine([&] {
        if (policy < 0 || policy > 3)
            return d_->Fail(kQvrtpBadArgument);
        d_->capture.SetNoisePolicy(policy);
        return 0;
    });
}

int VoiceEngine::GetECStatus()
{
    return d_->OnEngine([&] { return d_->capture.Echo() ? 0 : 1; });
}

int VoiceEngine::StartRecordingMicrophone(const char* file, const VoiceCodecRecord* r)
{
    // Microphone, call and channel recordings each have their own writer, so they can run side by
    // side and are stopped separately.
    return d_->OnEngine(
        [&] { return OpenRecording(d_->capture.micRec, file, r) ? 0 : d_->Fail(kQvrtpFileError); });
}

int VoiceEngine::StartRecordingCall(const char* file, const VoiceCodecRecord* r)
{
    return d_->OnEngine(
        [&] { return OpenRecording(d_->mix.callRec, file, r) ? 0 : d_->Fail(kQvrtpFileError); });
}

int VoiceEngine::StartRecording(int ch, const char* file, const VoiceCodecRecord* r)
{
    return d_->OnChannel(
        ch, [&](Channel& c) { return OpenRecording(c.rec, file, r) ? 0 : d_->Fail(kQvrtpFileError); });
}

int VoiceEngine::StopRecordingMicrophone()
{
    return d_->OnEngine([&] { return d_->capture.micRec.Close() ? 0 : d_->Fail(kQvrtpFileError); });
}

int VoiceEngine::StopRecordingCall()
{
    return d_->OnEngine([&] { return d_->mix.callRec.Close() ? 0 : d_->Fail(kQvrtpFileError); });
}

int VoiceEngine::StopRecording(int ch)
{
    return d_->OnChannel(ch, [&](Channel& c) { return c.rec.Close() ? 0 : d_->Fail(kQvrtpFileError); });
}

int VoiceEngine::PlayPCM(int ch, const char* file, int loop, int format, float scale, int startMs, int stopMs)
{
    // The file is read before the lock: the media thread goes on meanwhile.
    std::vector<int16_t> pcm;
    // Another format than 1 skips the loading, so it is later reported as a file error, not as a
    // bad argument.
    const bool loaded = format == 1 && LoadAudioFile(file, pcm);
    return d_->OnChannel(ch, [&](Channel& c) {
        // The outcome of the loading is judged only here because setting the last error needs the
        // lock, and an unknown channel is to be reported first.
        if (!loaded || !ValidScale(scale) || startMs < 0 || stopMs < 0)
            return d_->Fail(loaded ? kQvrtpBadArgument : kQvrtpFileError);
        FilePlayer f;
        f.pcm = std::move(pcm);
        // Milliseconds become samples, multiplied before the division to keep the precision: 500
        // ms at 8 kHz is sample 4000. The product is made in size_t since 300000 ms times 8000
        // would overflow an int. A start beyond the file is cut to its end, and a stop of 0 means
        // play to the end.
        f.pos = std::min(f.pcm.size(), size_t(startMs) * kEngineRate / 1000);
        f.end = stopMs > 0 ? std::min(f.pcm.size(), size_t(stopMs) * kEngineRate / 1000) : f.pcm.size();
        f.loop = loop != 0;
        f.scale = scale;
        f.active = true;
        // The player is filled completely and then moved in, replacing a file that was still
        // playing on the channel.
        c.file = std::move(f);
        return 0;
    });
}

int VoiceEngine::PlayPCMAsMicrophone(int ch, const char* file, int mixWithMic, int loop, int format,
                                     float scale)
{
    std::vector<int16_t> pcm;
    const bool loaded = format == 1 && LoadAudioFile(file, pcm);
    return d_->OnEngine([&] {
        // There is one microphone file for the whole engine. The channel is only checked to exist,
        // or to be -1, and does not limit who hears the file.
        if (ch != -1 && !d_->Ch(ch))
            return -1;
        if (!loaded || !ValidScale(scale))
            return d_->Fail(loaded ? kQvrtpBadArgument : kQvrtpFileError);
        FilePlayer f;
        f.pcm = std::move(pcm);
        f.end = f.pcm.size();
        f.loop = loop != 0;
        f.scale = scale;
        f.active = true;
        d_->capture.micFile = std::move(f);
        d_->capture.micFileMix = mixWithMic != 0;
        return 0;
    });
}

int VoiceEngine::StopPlayingFile(int ch)
{
    return d_->OnChannel(ch, [&](Channel& c) {
        // Only the flag changes; the samples stay in memory until another file replaces them or
        // the channel is deleted.
        c.file.active = false;
        return 0;
    });
}

int VoiceEngine::StopPlayingFileAsMicrophone(int ch)
{
    return d_->OnEngine([&] {
        if (ch != -1 && !d_->Ch(ch))
            return -1;
        d_->capture.micFile.active = false;
        return 0;
    });
}

int VoiceEngine::IsPlayingFileAsMicrophone(int ch)
{
    return d_->OnEngine([&] {
        if (ch != -1 && !d_->Ch(ch))
            return -1;
        return d_->capture.micFile.active ? 1 : 0;
    });
}

int VoiceEngine::GetFileDuration(const char* file, int format)
{
    // Static and without the lock, so failures give a plain -1 and leave the last error alone.
    if (!file || format != 1)
        return -1;
    vplat::WavInfo info;
    if (!vplat::ReadWavInfo(file, info))
        return -1;
    return info.DurationMs();
}

int VoiceEngine::SendRawFromChannel(int ch, const char* ip, int port, const void* data, int len, int tos)
{
    return d_->OnChannel(ch, [&](Channel& c) {
        auto a = ip ? vplat::ParseDotted(ip) : std::nullopt;
        // An empty datagram may come with null data. The ToS is the full byte here, 0 to 255.
        if (!a || port <= 0 || port > 65535 || len < 0 || (len > 0 && !data) || tos < 0 || tos > 255)
            return d_->Fail(kQvrtpBadArgument);
        // No socket is opened for the caller, unlike in StartSend. The bytes then go out as given:
        // no SRTP is applied in this path.
        if (!c.rtp.IsOpen())
            return d_->Fail(kQvrtpNotListening);
        // The ToS goes with this datagram only; the channel keeps its own.
        const ssize_t n = c.rtp.SendTo(data, size_t(len), {*a, uint16_t(port)}, tos);
        // The count fits an int because it cannot exceed len. 0 is a success, the result of
        // sending an empty datagram.
        return n < 0 ? d_->Fail(kQvrtpSocketError) : int(n);
    });
}

int VoiceEngine::LocalRtpPort(int ch)
{
    return d_->OnChannel(ch, [&](Channel& c) { return c.localRtpPort; });
}

int VoiceEngine::LocalRtcpPort(int ch)
{
    return d_->OnChannel(ch, [&](Channel& c) { return c.localRtcpPort; });
}

} // namespace qvrtp
