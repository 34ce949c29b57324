#include "qvrtp/VoiceEngine.h"

#include "platform/SoundDevice.h"
#include "platform/Trace.h"
#include "platform/WavFile.h"
#include "qvrtp/Codecs.h"
#include "qvrtp/JitterBuffer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <speex/speex_echo.h>
#include <speex/speex_preprocess.h>
#include <speex/speex_resampler.h>
#include <srtp2/srtp.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <random>
#include <thread>

namespace qvrtp {
namespace {

constexpr int kRate = 8000;
constexpr int kTick = 80; // samples per 10 ms
constexpr int kL16PayloadType = 97;
constexpr size_t kMaxDatagram = 8192;

struct CodecEntry {
    int pt;
    const char* name;
    int pacsize;
    int rate;
};
const CodecEntry kCodecs[10] = {
    {0, "PCMU", 80, 64000},  {8, "PCMA", 80, 64000},
    {18, "G729", 80, 8000},  {kL16PayloadType, "L16", 160, 128000},
    {0, "PCMU", 240, 64000}, {0, "PCMU", 160, 64000},
    {8, "PCMA", 160, 64000}, {8, "PCMA", 240, 64000},
    {18, "G729", 160, 8000}, {4, "G723", 240, 6300},
};

std::once_flag gSrtpOnce;
bool gSrtpOk = false;

uint64_t NowMs()
{
    return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count());
}

int16_t Clip(float v)
{
    return int16_t(std::clamp(std::lround(v), -32768L, 32767L));
}

int LevelOf(int peak)
{
    // 0..9 on a rough loudness scale.
    static const int steps[9] = {100, 250, 500, 1000, 2000, 4000, 8000, 16000, 28000};
    int l = 0;
    while (l < 9 && peak >= steps[l])
        ++l;
    return l;
}

void Wipe(void* p, size_t n)
{
    volatile unsigned char* v = static_cast<volatile unsigned char*>(p);
    while (n--)
        *v++ = 0;
}

struct Resampler {
    SpeexResamplerState* st = nullptr;
    Resampler(int in, int out)
    {
        int err = 0;
        if (in != out)
            st = speex_resampler_init(1, spx_uint32_t(in), spx_uint32_t(out), 3, &err);
    }
    ~Resampler()
    {
        if (st)
            speex_resampler_destroy(st);
    }
    // Converts everything in `in`, appending to out.
    void Run(const int16_t* in, size_t n, std::vector<int16_t>& out, int inRate, int outRate)
    {
        if (!st) {
            out.insert(out.end(), in, in + n);
            return;
        }
        size_t cap = n * size_t(outRate) / size_t(inRate) + 16;
        size_t base = out.size();
        out.resize(base + cap);
        spx_uint32_t inLen = spx_uint32_t(n), outLen = spx_uint32_t(cap);
        speex_resampler_process_int(st, 0, in, &inLen, out.data() + base, &outLen);
        out.resize(base + outLen);
    }
};

struct FilePlayer {
    std::vector<int16_t> pcm;
    size_t pos = 0;
    bool loop = false;
    float scale = 1.0f;
    size_t end = 0;
    bool active = false;
    // Mixes (or writes) 80 samples; false once it ended.
    bool Next(int16_t* out, bool mix)
    {
        if (!active)
            return false;
        for (int i = 0; i < kTick; ++i) {
            if (pos >= end) {
                if (loop && end > 0)
                    pos = 0;
                else {
                    active = false;
                    if (!mix)
                        std::fill(out + i, out + kTick, int16_t(0));
                    return false;
                }
            }
            float v = float(pcm[pos++]) * scale;
            out[i] = mix ? Clip(float(out[i]) + v) : Clip(v);
        }
        return true;
    }
};

bool LoadAudioFile(const char* file, std::vector<int16_t>& pcm)
{
    if (!file || !*file)
        return false;
    std::vector<int16_t> raw;
    vplat::WavInfo info;
    if (!vplat::ReadWavFile(file, raw, info))
        return false;
    std::vector<int16_t> mono;
    if (info.channels == 2) {
        mono.resize(raw.size() / 2);
        for (size_t i = 0; i < mono.size(); ++i)
            mono[i] = int16_t((int(raw[2 * i]) + int(raw[2 * i + 1])) / 2);
    } else {
        mono = std::move(raw);
    }
    pcm.clear();
    Resampler r(info.sampleRate, kRate);
    r.Run(mono.data(), mono.size(), pcm, info.sampleRate, kRate);
    return true;
}

struct Channel {
    int id = 0;
    int rtpFd = -1, rtcpFd = -1;
    int localRtpPort = -1, localRtcpPort = -1;
    bool listening = false, sending = false, playing = false;
    bool conference = false, muted = false;
    float outScale = 1.0f;
    sockaddr_in dest{};
    bool haveIp = false, havePort = false;
    int destRtcpPort = 0;
    int tos = 0;
    uint32_t ssrc = 0;
    uint16_t seq = 0;
    uint32_t ts = 0;
    VoiceCodecRecord sendRecord{};
    CodecKind sendKind = CodecKind::Pcmu;
    int sendPt = 0;
    int sendPacSize = 160;
    std::unique_ptr<VoiceEncoder> encoder;
    std::vector<int16_t> sendPcm;
    int recL16Pt = kL16PayloadType;
    JitterBuffer jb;
    int16_t recv[kTick] = {};
    int recvPeak = 0;
    srtp_t srtpSend = nullptr, srtpRecv = nullptr;
    ChannelStats stats;
    vplat::WavWriter rec;
    FilePlayer file;
    uint64_t nextRtcpMs = 0;
    uint32_t lastSrNtpMid = 0;
    uint64_t lastSrArrivalMs = 0;
    uint32_t prevExpected = 0;
    uint64_t prevReceived = 0;
};

void CloseFd(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

} // namespace

struct VoiceEngine::Impl {
    Options opt;
    mutable std::mutex m;
    bool initialized = false;
    int lastError = 0;
    std::map<int, std::unique_ptr<Channel>> channels;
    int nextChannel = 0;
    std::mt19937 rng{std::random_device{}()};

    // Processing switches.
    bool ec = false, ns = false, agc = false;
    int nrPolicy = 0;
    int micVolume = 255, waveOutVolume = 255;
    int inputPeak = 0, outputPeak = 0;
    int inputLevel = 0, outputLevel = 0;
    int levelTicks = 0;
    SpeexEchoState* echo = nullptr;
    SpeexPreprocessState* pre = nullptr;
    int16_t speakerRef[kTick] = {};

    // Devices.
    int waveIn = vplat::kDefaultSoundDevice, waveOut = vplat::kDefaultSoundDevice;
    std::unique_ptr<vplat::SoundInput> in;
    std::unique_ptr<vplat::SoundOutput> out;
    bool inFailedTraced = false, outFailedTraced = false;
    std::mutex ringMutex;
    std::deque<int16_t> inRing, outRing; // device-rate samples
    std::unique_ptr<Resampler> upS, downS;

    // Recording and files.
    vplat::WavWriter micRec, callRec;
    FilePlayer micFile;
    bool micFileMix = false;
    uint64_t nextHeaderMs = 0;

    std::thread thread;
    std::atomic<bool> running{false};
    uint64_t tickCount = 0;

    int Fail(int code)
    {
        lastError = code;
        return -1;
    }
    Channel* Ch(int ch)
    {
        auto it = channels.find(ch);
        if (it == channels.end()) {
            lastError = initialized ? kQvrtpBadChannel : kQvrtpNotInitialized;
            return nullptr;
        }
        return it->second.get();
    }

    void SetupProcessing();
    void OpenDevices();
    void CloseDevices();
    void Run();
    void DoTick(uint64_t now);
    void DrainSockets(uint64_t now);
    void HandleRtp(Channel& c, uint8_t* buf, size_t len, uint64_t now);
    void HandleRtcp(Channel& c, uint8_t* buf, size_t len, uint64_t now);
    void SendPackets(Channel& c, const int16_t* pcm);
    void SendRtcp(Channel& c, uint64_t now);
    void FreeChannel(Channel& c);
};

// ---------------------------------------------------------------- helpers

void VoiceEngine::Impl::SetupProcessing()
{
    if (!echo) {
        echo = speex_echo_state_init(kTick, kTick * 12); // 120 ms tail: room, device and ring delays
        int rate = kRate;
        speex_echo_ctl(echo, SPEEX_ECHO_SET_SAMPLING_RATE, &rate);
    }
    if (!pre)
        pre = speex_preprocess_state_init(kTick, kRate);
    int on = ns ? 1 : 0;
    speex_preprocess_ctl(pre, SPEEX_PREPROCESS_SET_DENOISE, &on);
    int levels[4] = {-15, -20, -25, -30};
    int sup = levels[std::clamp(nrPolicy, 0, 3)];
    speex_preprocess_ctl(pre, SPEEX_PREPROCESS_SET_NOISE_SUPPRESS, &sup);
    int a = agc ? 1 : 0;
    speex_preprocess_ctl(pre, SPEEX_PREPROCESS_SET_AGC, &a);
    float agcLevel = 12000.0f;
    speex_preprocess_ctl(pre, SPEEX_PREPROCESS_SET_AGC_LEVEL, &agcLevel);
    speex_preprocess_ctl(pre, SPEEX_PREPROCESS_SET_ECHO_STATE, ec ? echo : nullptr);
}

void VoiceEngine::Impl::OpenDevices()
{
    CloseDevices();
    if (!opt.openDevices)
        return;
    vplat::SoundFormat f;
    f.sampleRate = opt.deviceRate;
    f.channels = 1;
    f.periodMs = 10;
    std::string err;
    upS = std::make_unique<Resampler>(kRate, opt.deviceRate);
    downS = std::make_unique<Resampler>(opt.deviceRate, kRate);
    in = vplat::OpenSoundInput(waveIn, f, &err);
    if (!in || !in->Start([this](const int16_t* pcm, size_t n) {
            std::lock_guard<std::mutex> lock(ringMutex);
            inRing.insert(inRing.end(), pcm, pcm + n);
            // The media clock takes 10 ms each tick: more than 30 ms waiting
            // is delay gained from clock drift or a stall, given back here.
            size_t period = size_t(opt.deviceRate) / 100;
            if (inRing.size() > 3 * period)
                inRing.erase(inRing.begin(), inRing.end() - long(period));
        })) {
        vplat::Trace("qvrtp: microphone " + std::to_string(waveIn) + " not opened: " + err);
        in.reset();
    }
    err.clear();
    out = vplat::OpenSoundOutput(waveOut, f, &err);
    if (!out || !out->Start([this](int16_t* pcm, size_t n) {
            std::lock_guard<std::mutex> lock(ringMutex);
            size_t k = std::min(n, outRing.size());
            std::copy(outRing.begin(), outRing.begin() + long(k), pcm);
            outRing.erase(outRing.begin(), outRing.begin() + long(k));
            std::fill(pcm + k, pcm + n, int16_t(0));
        })) {
        vplat::Trace("qvrtp: speaker " + std::to_string(waveOut) + " not opened: " + err);
        out.reset();
    }
    inFailedTraced = outFailedTraced = false;
}

void VoiceEngine::Impl::CloseDevices()
{
    if (in)
        in->Stop();
    if (out)
        out->Stop();
    in.reset();
    out.reset();
    std::lock_guard<std::mutex> lock(ringMutex);
    inRing.clear();
    outRing.clear();
}

void VoiceEngine::Impl::FreeChannel(Channel& c)
{
    CloseFd(c.rtpFd);
    CloseFd(c.rtcpFd);
    if (c.srtpSend)
        srtp_dealloc(c.srtpSend);
    if (c.srtpRecv)
        srtp_dealloc(c.srtpRecv);
    c.srtpSend = c.srtpRecv = nullptr;
    c.rec.Close();
}

// ---------------------------------------------------------------- media thread

void VoiceEngine::Impl::Run()
{
    auto next = std::chrono::steady_clock::now();
    while (running) {
        next += std::chrono::milliseconds(10);
        std::vector<pollfd> fds;
        auto collect = [&] {
            fds.clear();
            std::lock_guard<std::mutex> lock(m);
            for (auto& [id, c] : channels) {
                if (c->rtpFd >= 0)
                    fds.push_back({c->rtpFd, POLLIN, 0});
                if (c->rtcpFd >= 0)
                    fds.push_back({c->rtcpFd, POLLIN, 0});
            }
        };
        collect();
        for (;;) {
            auto now = std::chrono::steady_clock::now();
            if (now >= next || !running)
                break;
            int wait = int(std::chrono::duration_cast<std::chrono::milliseconds>(next - now).count()) + 1;
            int rc = ::poll(fds.data(), fds.size(), std::min(wait, 10));
            if (rc > 0) {
                {
                    std::lock_guard<std::mutex> lock(m);
                    DrainSockets(NowMs());
                }
                // A socket was closed by the API meanwhile: poll the current set.
                for (auto& p : fds)
                    if (p.revents & POLLNVAL) {
                        collect();
                        break;
                    }
            }
            if (rc <= 0 && fds.empty())
                std::this_thread::sleep_until(next);
        }
        if (!running)
            break;
        {
            std::lock_guard<std::mutex> lock(m);
            DrainSockets(NowMs());
            DoTick(NowMs());
        }
        auto now = std::chrono::steady_clock::now();
        if (now - next > std::chrono::milliseconds(200))
            next = now; // after a stall, do not race
    }
}

void VoiceEngine::Impl::DrainSockets(uint64_t now)
{
    uint8_t buf[kMaxDatagram + 64];
    for (auto& [id, cp] : channels) {
        Channel& c = *cp;
        for (int pass = 0; pass < 2; ++pass) {
            int fd = pass == 0 ? c.rtpFd : c.rtcpFd;
            if (fd < 0)
                continue;
            for (int k = 0; k < 256; ++k) {
                ssize_t n = ::recv(fd, buf, kMaxDatagram, MSG_DONTWAIT);
                if (n < 0)
                    break;
                if (!c.listening)
                    continue;
                if (pass == 0)
                    HandleRtp(c, buf, size_t(n), now);
                else
                    HandleRtcp(c, buf, size_t(n), now);
            }
        }
    }
}

void VoiceEngine::Impl::HandleRtp(Channel& c, uint8_t* buf, size_t len, uint64_t now)
{
    // RTCP multiplexed on the RTP port (payload types 200..204) goes there.
    if (len >= 2 && (buf[0] >> 6) == 2 && buf[1] >= 200 && buf[1] <= 204) {
        HandleRtcp(c, buf, len, now);
        return;
    }
    if (len < 12 || (buf[0] >> 6) != 2) {
        ++c.stats.malformed;
        return;
    }
    if (c.srtpRecv) {
        int l = int(len);
        if (srtp_unprotect(c.srtpRecv, buf, &l) != srtp_err_status_ok) {
            ++c.stats.authFailed;
            return;
        }
        len = size_t(l);
        if (len < 12) {
            ++c.stats.malformed;
            return;
        }
    }
    size_t cc = buf[0] & 0x0F;
    size_t pos = 12 + cc * 4;
    if (pos > len) {
        ++c.stats.malformed;
        return;
    }
    if (buf[0] & 0x10) {
        if (pos + 4 > len) {
            ++c.stats.malformed;
            return;
        }
        size_t ext = (size_t(buf[pos + 2]) << 8 | buf[pos + 3]) * 4;
        if (pos + 4 + ext > len) {
            ++c.stats.malformed;
            return;
        }
        pos += 4 + ext;
    }
    size_t end = len;
    if (buf[0] & 0x20) {
        size_t pad = buf[len - 1];
        if (pad == 0 || pad > end - pos) {
            ++c.stats.malformed;
            return;
        }
        end -= pad;
    }
    int pt = buf[1] & 0x7F;
    CodecKind kind = CodecForPayloadType(pt, c.recL16Pt);
    if (kind == CodecKind::None) {
        ++c.stats.unknownPayload;
        return;
    }
    int samples = PayloadSamples(kind, buf + pos, end - pos);
    if (samples < 0) {
        ++c.stats.malformed;
        return;
    }
    uint16_t seq = uint16_t(buf[2] << 8 | buf[3]);
    uint32_t ts = uint32_t(buf[4]) << 24 | uint32_t(buf[5]) << 16 | uint32_t(buf[6]) << 8 | buf[7];
    uint32_t ssrc = uint32_t(buf[8]) << 24 | uint32_t(buf[9]) << 16 | uint32_t(buf[10]) << 8 | buf[11];
    ++c.stats.packetsReceived;
    c.stats.remoteSsrc = ssrc;
    c.jb.Insert(ssrc, seq, ts, kind, buf + pos, end - pos, samples, now);
}

void VoiceEngine::Impl::HandleRtcp(Channel& c, uint8_t* buf, size_t len, uint64_t now)
{
    if (len < 8 || (buf[0] >> 6) != 2) {
        ++c.stats.malformed;
        return;
    }
    if (c.srtpRecv) {
        int l = int(len);
        if (srtp_unprotect_rtcp(c.srtpRecv, buf, &l) != srtp_err_status_ok) {
            ++c.stats.authFailed;
            return;
        }
        len = size_t(l);
    }
    // Walk the compound packet; every length is checked against what is left.
    size_t pos = 0;
    bool any = false;
    while (pos + 4 <= len) {
        const uint8_t* p = buf + pos;
        if ((p[0] >> 6) != 2)
            break;
        size_t plen = (size_t(p[2]) << 8 | p[3]) * 4 + 4;
        if (pos + plen > len)
            break;
        int count = p[0] & 0x1F;
        size_t blocks = 8;
        if (p[1] == 200 && plen >= 28) { // SR: keep the middle of its NTP time
            c.lastSrNtpMid = uint32_t(p[10]) << 24 | uint32_t(p[11]) << 16 | uint32_t(p[12]) << 8 | p[13];
            c.lastSrArrivalMs = now;
            blocks = 28;
        }
        if (p[1] == 200 || p[1] == 201) {
            for (int i = 0; i < count && blocks + 24 <= plen; ++i, blocks += 24) {
                const uint8_t* b = p + blocks;
                uint32_t s = uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
                if (s == c.ssrc)
                    ++c.stats.rtcpReportsWithOurSsrc;
            }
        }
        any = true;
        pos += plen;
    }
    if (any)
        ++c.stats.rtcpReceived;
    else
        ++c.stats.malformed;
}

void VoiceEngine::Impl::SendPackets(Channel& c, const int16_t* pcm)
{
    c.sendPcm.insert(c.sendPcm.end(), pcm, pcm + kTick);
    size_t pac = size_t(std::max(c.sendPacSize, kTick));
    while (c.sendPcm.size() >= pac) {
        uint8_t pkt[kMaxDatagram];
        pkt[0] = 0x80;
        pkt[1] = uint8_t(c.sendPt & 0x7F);
        pkt[2] = uint8_t(c.seq >> 8);
        pkt[3] = uint8_t(c.seq);
        for (int i = 0; i < 4; ++i) {
            pkt[4 + i] = uint8_t(c.ts >> (24 - 8 * i));
            pkt[8 + i] = uint8_t(c.ssrc >> (24 - 8 * i));
        }
        size_t n = c.encoder ? c.encoder->Encode(c.sendPcm.data(), pac, pkt + 12, 2000) : 0;
        c.sendPcm.erase(c.sendPcm.begin(), c.sendPcm.begin() + long(pac));
        c.ts += uint32_t(pac);
        if (n == 0)
            continue;
        ++c.seq;
        int len = int(12 + n);
        if (c.srtpSend && srtp_protect(c.srtpSend, pkt, &len) != srtp_err_status_ok)
            continue;
        if (::sendto(c.rtpFd, pkt, size_t(len), 0, reinterpret_cast<sockaddr*>(&c.dest), sizeof c.dest) > 0) {
            ++c.stats.packetsSent;
            c.stats.octetsSent += n;
        }
    }
}

void VoiceEngine::Impl::SendRtcp(Channel& c, uint64_t now)
{
    if (now < c.nextRtcpMs)
        return;
    c.nextRtcpMs = now + 5000;
    bool haveDest = c.haveIp && c.havePort;
    if (!haveDest || c.rtpFd < 0)
        return;
    uint8_t b[256];
    size_t pos = 0;
    auto put32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b[pos++] = uint8_t(v >> (24 - 8 * i));
    };
    bool report = c.jb.HaveSsrc();
    bool sr = c.sending;
    size_t start = pos;
    b[pos++] = uint8_t(0x80 | (report ? 1 : 0));
    b[pos++] = sr ? 200 : 201;
    pos += 2;
    put32(c.ssrc);
    if (sr) {
        auto wall = std::chrono::system_clock::now().time_since_epoch();
        uint64_t us = uint64_t(std::chrono::duration_cast<std::chrono::microseconds>(wall).count());
        uint64_t secs = us / 1000000 + 2208988800ull;
        uint64_t frac = ((us % 1000000) << 32) / 1000000;
        put32(uint32_t(secs));
        put32(uint32_t(frac));
        put32(c.ts);
        put32(uint32_t(c.stats.packetsSent));
        put32(uint32_t(c.stats.octetsSent));
    }
    if (report) {
        uint32_t expected = c.jb.ExpectedSinceStart();
        uint64_t received = c.jb.Received();
        int64_t lost = int64_t(expected) - int64_t(received);
        uint32_t expInt = expected - c.prevExpected;
        uint64_t recInt = received - c.prevReceived;
        c.prevExpected = expected;
        c.prevReceived = received;
        int64_t lostInt = int64_t(expInt) - int64_t(recInt);
        uint8_t fraction
            = (expInt == 0 || lostInt <= 0) ? 0 : uint8_t(std::min<int64_t>(255, (lostInt << 8) / expInt));
        put32(c.jb.Ssrc());
        lost = std::clamp<int64_t>(lost, -0x800000, 0x7FFFFF);
        put32(uint32_t(fraction) << 24 | (uint32_t(lost) & 0xFFFFFF));
        put32(c.jb.HighestSeq());
        put32(uint32_t(c.jb.Stats().jitterMs * 8));
        put32(c.lastSrNtpMid);
        uint32_t dlsr = c.lastSrArrivalMs ? uint32_t((now - c.lastSrArrivalMs) * 65536 / 1000) : 0;
        put32(dlsr);
    }
    size_t words = (pos - start) / 4 - 1;
    b[start + 2] = uint8_t(words >> 8);
    b[start + 3] = uint8_t(words);
    // SDES with a CNAME, as a compound packet needs one.
    std::string cname = "qvrtp@" + std::to_string(c.ssrc);
    size_t sdes = pos;
    b[pos++] = 0x81;
    b[pos++] = 202;
    pos += 2;
    put32(c.ssrc);
    b[pos++] = 1;
    b[pos++] = uint8_t(cname.size());
    std::memcpy(b + pos, cname.data(), cname.size());
    pos += cname.size();
    b[pos++] = 0;
    while ((pos - sdes) % 4)
        b[pos++] = 0;
    words = (pos - sdes) / 4 - 1;
    b[sdes + 2] = uint8_t(words >> 8);
    b[sdes + 3] = uint8_t(words);
    int len = int(pos);
    if (c.srtpSend && srtp_protect_rtcp(c.srtpSend, b, &len) != srtp_err_status_ok)
        return;
    sockaddr_in to = c.dest;
    to.sin_port = htons(uint16_t(c.destRtcpPort ? c.destRtcpPort : ntohs(c.dest.sin_port) + 1));
    int fd = c.rtcpFd >= 0 ? c.rtcpFd : c.rtpFd;
    if (::sendto(fd, b, size_t(len), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) > 0)
        ++c.stats.rtcpSent;
}

void VoiceEngine::Impl::DoTick(uint64_t now)
{
    ++tickCount;
    // Devices that failed or vanished: trace once, go on silent.
    if (in && in->Failed() && !inFailedTraced) {
        vplat::Trace("qvrtp: microphone failed; the call goes on without it");
        inFailedTraced = true;
    }
    if (out && out->Failed() && !outFailedTraced) {
        vplat::Trace("qvrtp: speaker failed; the call goes on without it");
        outFailedTraced = true;
    }

    // 1. Microphone.
    int16_t mic[kTick] = {};
    if (in && !inFailedTraced) {
        size_t need = size_t(opt.deviceRate) / 100;
        std::vector<int16_t> dev;
        {
            std::lock_guard<std::mutex> lock(ringMutex);
            if (inRing.size() >= need) {
                dev.assign(inRing.begin(), inRing.begin() + long(need));
                inRing.erase(inRing.begin(), inRing.begin() + long(need));
            }
        }
        if (!dev.empty()) {
            std::vector<int16_t> pcm;
            downS->Run(dev.data(), dev.size(), pcm, opt.deviceRate, kRate);
            std::copy_n(pcm.begin(), std::min<size_t>(kTick, pcm.size()), mic);
        }
    }
    if (micVolume != 255)
        for (auto& s : mic)
            s = Clip(float(s) * float(micVolume) / 255.0f);
    if (micFile.active)
        micFile.Next(mic, micFileMix);
    if (ec || ns || agc) {
        if (!pre)
            SetupProcessing();
        if (ec) {
            int16_t outEc[kTick];
            speex_echo_cancellation(echo, mic, speakerRef, outEc);
            std::memcpy(mic, outEc, sizeof mic);
        }
        speex_preprocess_run(pre, mic);
    }
    for (int16_t s : mic)
        inputPeak = std::max(inputPeak, std::abs(int(s)));
    if (micRec.IsOpen())
        micRec.Write(mic, kTick);

    // 2. Receive side of every channel.
    for (auto& [id, cp] : channels) {
        Channel& c = *cp;
        std::memset(c.recv, 0, sizeof c.recv);
        if (c.listening)
            c.jb.Get(c.recv, now);
        c.recvPeak = 0;
        for (int16_t s : c.recv)
            c.recvPeak = std::max(c.recvPeak, std::abs(int(s)));
        if (c.rec.IsOpen())
            c.rec.Write(c.recv, kTick);
    }

    // 3. Speaker mix.
    float mix[kTick] = {};
    for (auto& [id, cp] : channels) {
        Channel& c = *cp;
        if (c.playing)
            for (int i = 0; i < kTick; ++i)
                mix[i] += float(c.recv[i]) * c.outScale;
        if (c.file.active) {
            int16_t f[kTick] = {};
            c.file.Next(f, true);
            for (int i = 0; i < kTick; ++i)
                mix[i] += float(f[i]);
        }
    }
    int16_t speaker[kTick];
    for (int i = 0; i < kTick; ++i)
        speaker[i] = Clip(mix[i] * float(waveOutVolume) / 255.0f);
    for (int16_t s : speaker)
        outputPeak = std::max(outputPeak, std::abs(int(s)));
    std::memcpy(speakerRef, speaker, sizeof speaker);
    if (callRec.IsOpen()) {
        int16_t both[kTick];
        for (int i = 0; i < kTick; ++i)
            both[i] = Clip(float(mic[i]) + mix[i]);
        callRec.Write(both, kTick);
    }
    if (out && !outFailedTraced) {
        std::vector<int16_t> dev;
        upS->Run(speaker, kTick, dev, kRate, opt.deviceRate);
        std::lock_guard<std::mutex> lock(ringMutex);
        outRing.insert(outRing.end(), dev.begin(), dev.end());
        // Bounded speaker latency: past 30 ms queued, come back to 20.
        size_t period = size_t(opt.deviceRate) / 100;
        if (outRing.size() > 3 * period)
            outRing.erase(outRing.begin(), outRing.end() - long(2 * period));
    }

    // 4. Send side: the microphone, plus in a conference the other party.
    for (auto& [id, cp] : channels) {
        Channel& c = *cp;
        if (c.sending) {
            int16_t pcm[kTick];
            for (int i = 0; i < kTick; ++i) {
                float v = c.muted ? 0.0f : float(mic[i]);
                if (c.conference)
                    for (auto& [oid, op] : channels)
                        if (oid != id && op->conference)
                            v += float(op->recv[i]);
                pcm[i] = Clip(v);
            }
            SendPackets(c, pcm);
        }
        if (c.sending || c.listening)
            SendRtcp(c, now);
    }

    // 5. Meters every 100 ms; WAV headers every second.
    if (++levelTicks >= 10) {
        levelTicks = 0;
        inputLevel = LevelOf(inputPeak);
        outputLevel = LevelOf(outputPeak);
        inputPeak = outputPeak = 0;
    }
    if (now >= nextHeaderMs) {
        nextHeaderMs = now + 1000;
        if (micRec.IsOpen())
            micRec.UpdateHeader();
        if (callRec.IsOpen())
            callRec.UpdateHeader();
        for (auto& [id, cp] : channels)
            if (cp->rec.IsOpen())
                cp->rec.UpdateHeader();
    }
}

// ---------------------------------------------------------------- API

VoiceEngine::VoiceEngine() : VoiceEngine(Options{})
{ }
VoiceEngine::VoiceEngine(const Options& options) : d_(std::make_unique<Impl>())
{
    d_->opt = options;
}
VoiceEngine::~VoiceEngine()
{
    Terminate();
}

int VoiceEngine::Init()
{
    std::call_once(gSrtpOnce, [] { gSrtpOk = srtp_init() == srtp_err_status_ok; });
    std::lock_guard<std::mutex> lock(d_->m);
    if (d_->initialized)
        return 0;
    d_->initialized = true;
    d_->lastError = 0;
    d_->nextChannel = 0;
    d_->SetupProcessing();
    d_->OpenDevices();
    if (d_->opt.mediaThread) {
        d_->running = true;
        d_->thread = std::thread([this] { d_->Run(); });
    }
    vplat::Trace("qvrtp: engine started");
    return 0;
}

int VoiceEngine::Terminate()
{
    {
        std::lock_guard<std::mutex> lock(d_->m);
        if (!d_->initialized)
            return 0;
        d_->initialized = false;
    }
    d_->running = false;
    if (d_->thread.joinable())
        d_->thread.join();
    std::lock_guard<std::mutex> lock(d_->m);
    for (auto& [id, c] : d_->channels)
        d_->FreeChannel(*c);
    d_->channels.clear();
    d_->micRec.Close();
    d_->callRec.Close();
    d_->micFile = FilePlayer{};
    d_->CloseDevices();
    if (d_->pre)
        speex_preprocess_state_destroy(d_->pre);
    if (d_->echo)
        speex_echo_state_destroy(d_->echo);
    d_->pre = nullptr;
    d_->echo = nullptr;
    vplat::Trace("qvrtp: engine stopped");
    return 0;
}

#define QV_LOCK std::lock_guard<std::mutex> lock(d_->m)
#define QV_INIT                                                                                              \
    if (!d_->initialized)                                                                                    \
    return d_->Fail(kQvrtpNotInitialized)
#define QV_CH(ch)                                                                                            \
    QV_INIT;                                                                                                 \
    Channel* c = d_->Ch(ch);                                                                                 \
    if (!c)                                                                                                  \
    return -1

int VoiceEngine::SetNetworkStatus(int status)
{
    QV_LOCK;
    QV_INIT;
    return status == 0 ? 0 : d_->Fail(kQvrtpBadArgument);
}

int VoiceEngine::GetLastError() const
{
    std::lock_guard<std::mutex> lock(d_->m);
    return d_->lastError;
}

int VoiceEngine::CreateChannel()
{
    QV_LOCK;
    QV_INIT;
    if (d_->channels.size() >= 32)
        return d_->Fail(kQvrtpBadArgument);
    int id = d_->nextChannel++;
    auto c = std::make_unique<Channel>();
    c->id = id;
    c->ssrc = uint32_t(d_->rng());
    c->seq = uint16_t(d_->rng());
    c->ts = uint32_t(d_->rng());
    GetCodec(5, &c->sendRecord);
    c->encoder = MakeEncoder(c->sendKind);
    d_->channels[id] = std::move(c);
    return id;
}

int VoiceEngine::DeleteChannel(int ch)
{
    QV_LOCK;
    QV_CH(ch);
    d_->FreeChannel(*c);
    d_->channels.erase(ch);
    return 0;
}

int VoiceEngine::SetRecPort(int ch, int rtpPort, const char* group, const char* localAddress, int rtcpPort)
{
    QV_LOCK;
    QV_CH(ch);
    if (rtpPort < 0 || rtpPort > 65535 || rtcpPort < 0 || rtcpPort > 65535)
        return d_->Fail(kQvrtpBadArgument);
    in_addr local{};
    local.s_addr = htonl(INADDR_ANY);
    if (localAddress && *localAddress && inet_pton(AF_INET, localAddress, &local) != 1)
        return d_->Fail(kQvrtpBadArgument);
    in_addr grp{};
    bool multicast = group && *group;
    if (multicast && (inet_pton(AF_INET, group, &grp) != 1 || (ntohl(grp.s_addr) >> 28) != 14))
        return d_->Fail(kQvrtpBadArgument);
    auto bindUdp = [&](int port, in_addr addr) {
        int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0)
            return -1;
        if (multicast) {
            int one = 1;
            setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        }
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(uint16_t(port));
        sa.sin_addr = addr;
        if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
            ::close(fd);
            return -1;
        }
        int buf = 256 * 1024;
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &buf, sizeof buf);
        return fd;
    };
    in_addr bindAddr = multicast ? grp : local;
    int rtp = bindUdp(rtpPort, bindAddr);
    if (rtp < 0)
        return d_->Fail(kQvrtpSocketError);
    if (multicast) {
        ip_mreq mreq{};
        mreq.imr_multiaddr = grp;
        mreq.imr_interface = local;
        if (setsockopt(rtp, IPPROTO_IP, IP_ADD_MEMBERSHIP, &mreq, sizeof mreq) != 0) {
            ::close(rtp);
            return d_->Fail(kQvrtpSocketError);
        }
    }
    sockaddr_in sa{};
    socklen_t sl = sizeof sa;
    getsockname(rtp, reinterpret_cast<sockaddr*>(&sa), &sl);
    int boundPort = ntohs(sa.sin_port);
    int rtcp = -1;
    if (rtcpPort != 0) {
        rtcp = bindUdp(rtcpPort, bindAddr);
        if (rtcp < 0) {
            ::close(rtp);
            return d_->Fail(kQvrtpSocketError);
        }
    } else if (!multicast && boundPort < 65535) {
        rtcp = bindUdp(rtpPort == 0 ? 0 : boundPort + 1, local); // best effort
    }
    CloseFd(c->rtpFd);
    CloseFd(c->rtcpFd);
    c->rtpFd = rtp;
    c->rtcpFd = rtcp;
    c->localRtpPort = boundPort;
    c->localRtcpPort = -1;
    if (rtcp >= 0) {
        sl = sizeof sa;
        getsockname(rtcp, reinterpret_cast<sockaddr*>(&sa), &sl);
        c->localRtcpPort = ntohs(sa.sin_port);
    }
    if (c->tos) {
        int t = c->tos << 2;
        setsockopt(rtp, IPPROTO_IP, IP_TOS, &t, sizeof t);
    }
    return 0;
}

int VoiceEngine::StartListen(int ch)
{
    QV_LOCK;
    QV_CH(ch);
    if (c->rtpFd < 0)
        return d_->Fail(kQvrtpNotListening);
    c->listening = true;
    return 0;
}

int VoiceEngine::StopListen(int ch)
{
    QV_LOCK;
    QV_CH(ch);
    c->listening = false;
    c->jb.Reset();
    return 0;
}

int VoiceEngine::SetSendPort(int ch, int port, int rtcpPort)
{
    QV_LOCK;
    QV_CH(ch);
    if (port <= 0 || port > 65535 || rtcpPort < 0 || rtcpPort > 65535)
        return d_->Fail(kQvrtpBadArgument);
    c->dest.sin_family = AF_INET;
    c->dest.sin_port = htons(uint16_t(port));
    c->destRtcpPort = rtcpPort;
    c->havePort = true;
    return 0;
}

int VoiceEngine::SetSendIP(int ch, const char* ip)
{
    QV_LOCK;
    QV_CH(ch);
    in_addr a{};
    if (!ip || inet_pton(AF_INET, ip, &a) != 1)
        return d_->Fail(kQvrtpBadArgument);
    c->dest.sin_family = AF_INET;
    c->dest.sin_addr = a;
    c->haveIp = true;
    return 0;
}

int VoiceEngine::SetSendTOS(int ch, int dscp)
{
    QV_LOCK;
    QV_CH(ch);
    if (dscp < 0 || dscp > 63)
        return d_->Fail(kQvrtpBadArgument);
    c->tos = dscp;
    int t = dscp << 2;
    for (int fd : {c->rtpFd, c->rtcpFd})
        if (fd >= 0 && setsockopt(fd, IPPROTO_IP, IP_TOS, &t, sizeof t) != 0)
            return d_->Fail(kQvrtpSocketError);
    return 0;
}

int VoiceEngine::SetSendSSRC(int ch, unsigned int ssrc)
{
    QV_LOCK;
    QV_CH(ch);
    c->ssrc = ssrc;
    return 0;
}

int VoiceEngine::StartSend(int ch)
{
    QV_LOCK;
    QV_CH(ch);
    if (!c->haveIp || !c->havePort)
        return d_->Fail(kQvrtpNoDestination);
    if (c->rtpFd < 0) {
        // Sending without a receive port: an ephemeral socket.
        int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0)
            return d_->Fail(kQvrtpSocketError);
        c->rtpFd = fd;
        if (c->tos) {
            int t = c->tos << 2;
            setsockopt(fd, IPPROTO_IP, IP_TOS, &t, sizeof t);
        }
    }
    if (!c->encoder)
        return d_->Fail(kQvrtpBadCodec);
    c->sending = true;
    c->nextRtcpMs = NowMs() + 1000;
    return 0;
}

int VoiceEngine::StopSend(int ch)
{
    QV_LOCK;
    QV_CH(ch);
    c->sending = false;
    c->sendPcm.clear();
    return 0;
}

int VoiceEngine::StartPlayout(int ch)
{
    QV_LOCK;
    QV_CH(ch);
    c->playing = true;
    return 0;
}

int VoiceEngine::StopPlayout(int ch)
{
    QV_LOCK;
    QV_CH(ch);
    c->playing = false;
    return 0;
}

int VoiceEngine::SetChannelOutputVolumeScale(int ch, float scale)
{
    QV_LOCK;
    QV_CH(ch);
    if (!(scale >= 0.0f && scale <= 10.0f))
        return d_->Fail(kQvrtpBadArgument);
    c->outScale = scale;
    return 0;
}

int VoiceEngine::AddToConference(int ch, int on)
{
    QV_LOCK;
    QV_CH(ch);
    c->conference = on != 0;
    return 0;
}

int VoiceEngine::GetCodec(int index, VoiceCodecRecord* r)
{
    if (index < 0 || index > 9 || !r)
        return -1;
    const CodecEntry& e = kCodecs[index];
    std::memset(r, 0, sizeof *r);
    r->pltype = e.pt;
    std::strncpy(r->plname, e.name, sizeof r->plname - 1);
    r->plfreq = kRate;
    r->pacsize = e.pacsize;
    r->channels = 1;
    r->rate = e.rate;
    return 0;
}

namespace {
std::string RecordName(const VoiceCodecRecord* r)
{
    return std::string(r->plname, strnlen(r->plname, sizeof r->plname));
}
} // namespace

int VoiceEngine::SetSendCodec(int ch, const VoiceCodecRecord* r)
{
    QV_LOCK;
    QV_CH(ch);
    if (!r)
        return d_->Fail(kQvrtpBadArgument);
    CodecKind kind = CodecFromName(RecordName(r));
    if (kind == CodecKind::None || r->plfreq != kRate || r->pltype < 0 || r->pltype > 127)
        return d_->Fail(kQvrtpBadCodec);
    int frame = kind == CodecKind::G723 ? 240 : kTick;
    if (r->pacsize < frame || r->pacsize > 960 || r->pacsize % frame)
        return d_->Fail(kQvrtpBadCodec);
    c->sendRecord = *r;
    c->sendKind = kind;
    c->sendPt = r->pltype;
    c->sendPacSize = r->pacsize;
    c->encoder = MakeEncoder(kind);
    c->sendPcm.clear();
    return c->encoder ? 0 : d_->Fail(kQvrtpBadCodec);
}

int VoiceEngine::SetRecPayloadType(int ch, const VoiceCodecRecord* r)
{
    QV_LOCK;
    QV_CH(ch);
    if (!r || r->pltype < 0 || r->pltype > 127)
        return d_->Fail(kQvrtpBadArgument);
    CodecKind kind = CodecFromName(RecordName(r));
    if (kind == CodecKind::None)
        return d_->Fail(kQvrtpBadCodec);
    // The static types are always understood; a linear record names its dynamic type.
    if (kind == CodecKind::L16)
        c->recL16Pt = r->pltype;
    return 0;
}

int VoiceEngine::EnableSRTP(bool send, int ch, int cipherType, int cipherKeyLength, int authType,
                            int authKeyLength, int authTagLength, int securityLevel,
                            const unsigned char* keySalt)
{
    QV_LOCK;
    QV_CH(ch);
    // Only AES-CM-128 with HMAC-SHA1-80, encryption and authentication.
    if (cipherType != 1 || cipherKeyLength != 30 || authType != 3 || authKeyLength != 20
        || authTagLength != 10 || securityLevel != 3 || !keySalt)
        return d_->Fail(kQvrtpBadArgument);
    if (!gSrtpOk)
        return d_->Fail(kQvrtpSrtpError);
    srtp_policy_t p;
    std::memset(&p, 0, sizeof p);
    srtp_crypto_policy_set_aes_cm_128_hmac_sha1_80(&p.rtp);
    srtp_crypto_policy_set_aes_cm_128_hmac_sha1_80(&p.rtcp);
    p.ssrc.type = send ? ssrc_any_outbound : ssrc_any_inbound;
    unsigned char key[30];
    std::memcpy(key, keySalt, 30);
    p.key = key;
    p.window_size = 1024;
    p.allow_repeat_tx = 0;
    srtp_t s = nullptr;
    srtp_err_status_t rc = srtp_create(&s, &p);
    Wipe(key, sizeof key);
    if (rc != srtp_err_status_ok)
        return d_->Fail(kQvrtpSrtpError);
    srtp_t& slot = send ? c->srtpSend : c->srtpRecv;
    if (slot)
        srtp_dealloc(slot);
    slot = s;
    return 0;
}

int VoiceEngine::DisableSRTP(bool send, int ch)
{
    QV_LOCK;
    QV_CH(ch);
    srtp_t& slot = send ? c->srtpSend : c->srtpRecv;
    if (slot)
        srtp_dealloc(slot);
    slot = nullptr;
    return 0;
}

int VoiceEngine::SetSoundDevices(int waveIn, int waveOut)
{
    QV_LOCK;
    QV_INIT;
    if (waveIn < -1 || waveOut < -1)
        return d_->Fail(kQvrtpBadArgument);
    if (d_->opt.openDevices) {
        if (waveIn >= vplat::SoundInputDeviceCount() || waveOut >= vplat::SoundOutputDeviceCount())
            return d_->Fail(kQvrtpDeviceError);
    }
    d_->waveIn = waveIn;
    d_->waveOut = waveOut;
    d_->OpenDevices();
    if (d_->opt.openDevices && (!d_->in || !d_->out))
        return d_->Fail(kQvrtpDeviceError);
    return 0;
}

int VoiceEngine::GetMicVolume()
{
    QV_LOCK;
    QV_INIT;
    return d_->micVolume;
}

int VoiceEngine::SetMicVolume(int v)
{
    QV_LOCK;
    QV_INIT;
    if (v < 0 || v > 255)
        return d_->Fail(kQvrtpBadArgument);
    d_->micVolume = v;
    return 0;
}

int VoiceEngine::MuteMic(int ch, int mute)
{
    QV_LOCK;
    QV_CH(ch);
    c->muted = mute != 0;
    return 0;
}

int VoiceEngine::GetWaveOutVolume()
{
    QV_LOCK;
    QV_INIT;
    return d_->waveOutVolume;
}

int VoiceEngine::SetWaveOutVolume(int v)
{
    QV_LOCK;
    QV_INIT;
    if (v < 0 || v > 255)
        return d_->Fail(kQvrtpBadArgument);
    d_->waveOutVolume = v;
    return 0;
}

int VoiceEngine::GetInputLevel()
{
    QV_LOCK;
    QV_INIT;
    return d_->inputLevel;
}

int VoiceEngine::GetOutputLevel(int ch)
{
    QV_LOCK;
    QV_INIT;
    if (ch == -1)
        return d_->outputLevel;
    Channel* c = d_->Ch(ch);
    if (!c)
        return -1;
    return LevelOf(c->recvPeak);
}

int VoiceEngine::SetNRStatus(int on)
{
    QV_LOCK;
    QV_INIT;
    if (on != 0 && on != 1)
        return d_->Fail(kQvrtpBadArgument);
    d_->ns = on;
    d_->SetupProcessing();
    return 0;
}

int VoiceEngine::SetECStatus(int on)
{
    QV_LOCK;
    QV_INIT;
    if (on != 0 && on != 1)
        return d_->Fail(kQvrtpBadArgument);
    if (on && !d_->ec && d_->echo)
        speex_echo_state_reset(d_->echo);
    d_->ec = on;
    d_->SetupProcessing();
    return 0;
}

int VoiceEngine::SetAGCStatus(int on)
{
    QV_LOCK;
    QV_INIT;
    if (on != 0 && on != 1)
        return d_->Fail(kQvrtpBadArgument);
    d_->agc = on;
    d_->SetupProcessing();
    return 0;
}

int VoiceEngine::SetNRpolicy(int policy)
{
    QV_LOCK;
    QV_INIT;
    if (policy < 0 || policy > 3)
        return d_->Fail(kQvrtpBadArgument);
    d_->nrPolicy = policy;
    d_->SetupProcessing();
    return 0;
}

int VoiceEngine::GetECStatus()
{
    QV_LOCK;
    QV_INIT;
    return d_->ec ? 0 : 1;
}

static bool OpenRecording(vplat::WavWriter& w, const char* file, const VoiceCodecRecord* r)
{
    if (!file || !*file || !r)
        return false;
    return w.Open(file, kRate, 1);
}

int VoiceEngine::StartRecordingMicrophone(const char* file, const VoiceCodecRecord* r)
{
    QV_LOCK;
    QV_INIT;
    return OpenRecording(d_->micRec, file, r) ? 0 : d_->Fail(kQvrtpFileError);
}

int VoiceEngine::StartRecordingCall(const char* file, const VoiceCodecRecord* r)
{
    QV_LOCK;
    QV_INIT;
    return OpenRecording(d_->callRec, file, r) ? 0 : d_->Fail(kQvrtpFileError);
}

int VoiceEngine::StartRecording(int ch, const char* file, const VoiceCodecRecord* r)
{
    QV_LOCK;
    QV_CH(ch);
    return OpenRecording(c->rec, file, r) ? 0 : d_->Fail(kQvrtpFileError);
}

int VoiceEngine::StopRecordingMicrophone()
{
    QV_LOCK;
    QV_INIT;
    return d_->micRec.Close() ? 0 : d_->Fail(kQvrtpFileError);
}

int VoiceEngine::StopRecordingCall()
{
    QV_LOCK;
    QV_INIT;
    return d_->callRec.Close() ? 0 : d_->Fail(kQvrtpFileError);
}

int VoiceEngine::StopRecording(int ch)
{
    QV_LOCK;
    QV_CH(ch);
    return c->rec.Close() ? 0 : d_->Fail(kQvrtpFileError);
}

int VoiceEngine::PlayPCM(int ch, const char* file, int loop, int format, float scale, int startMs, int stopMs)
{
    std::vector<int16_t> pcm;
    bool loaded = format == 1 && LoadAudioFile(file, pcm);
    QV_LOCK;
    QV_CH(ch);
    if (!loaded || !(scale >= 0.0f && scale <= 10.0f) || startMs < 0 || stopMs < 0)
        return d_->Fail(loaded ? kQvrtpBadArgument : kQvrtpFileError);
    FilePlayer f;
    f.pcm = std::move(pcm);
    f.pos = std::min(f.pcm.size(), size_t(startMs) * kRate / 1000);
    f.end = stopMs > 0 ? std::min(f.pcm.size(), size_t(stopMs) * kRate / 1000) : f.pcm.size();
    f.loop = loop != 0;
    f.scale = scale;
    f.active = true;
    c->file = std::move(f);
    return 0;
}

int VoiceEngine::PlayPCMAsMicrophone(int ch, const char* file, int mixWithMic, int loop, int format,
                                     float scale)
{
    std::vector<int16_t> pcm;
    bool loaded = format == 1 && LoadAudioFile(file, pcm);
    QV_LOCK;
    QV_INIT;
    if (ch != -1 && !d_->Ch(ch))
        return -1;
    if (!loaded || !(scale >= 0.0f && scale <= 10.0f))
        return d_->Fail(loaded ? kQvrtpBadArgument : kQvrtpFileError);
    FilePlayer f;
    f.pcm = std::move(pcm);
    f.end = f.pcm.size();
    f.loop = loop != 0;
    f.scale = scale;
    f.active = true;
    d_->micFile = std::move(f);
    d_->micFileMix = mixWithMic != 0;
    return 0;
}

int VoiceEngine::StopPlayingFile(int ch)
{
    QV_LOCK;
    QV_CH(ch);
    c->file.active = false;
    return 0;
}

int VoiceEngine::StopPlayingFileAsMicrophone(int ch)
{
    QV_LOCK;
    QV_INIT;
    if (ch != -1 && !d_->Ch(ch))
        return -1;
    d_->micFile.active = false;
    return 0;
}

int VoiceEngine::IsPlayingFileAsMicrophone(int ch)
{
    QV_LOCK;
    QV_INIT;
    if (ch != -1 && !d_->Ch(ch))
        return -1;
    return d_->micFile.active ? 1 : 0;
}

int VoiceEngine::GetFileDuration(const char* file, int format)
{
    if (!file || format != 1)
        return -1;
    vplat::WavInfo info;
    if (!vplat::ReadWavInfo(file, info))
        return -1;
    return info.DurationMs();
}

int VoiceEngine::SendRawFromChannel(int ch, const char* ip, int port, const void* data, int len, int tos)
{
    QV_LOCK;
    QV_CH(ch);
    in_addr a{};
    if (!ip || inet_pton(AF_INET, ip, &a) != 1 || port <= 0 || port > 65535 || len < 0 || (len > 0 && !data)
        || tos < 0 || tos > 255)
        return d_->Fail(kQvrtpBadArgument);
    if (c->rtpFd < 0)
        return d_->Fail(kQvrtpNotListening);
    setsockopt(c->rtpFd, IPPROTO_IP, IP_TOS, &tos, sizeof tos);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr = a;
    to.sin_port = htons(uint16_t(port));
    ssize_t n = ::sendto(c->rtpFd, data, size_t(len), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    int own = c->tos << 2;
    setsockopt(c->rtpFd, IPPROTO_IP, IP_TOS, &own, sizeof own);
    return n < 0 ? d_->Fail(kQvrtpSocketError) : int(n);
}

int VoiceEngine::LocalRtpPort(int ch)
{
    QV_LOCK;
    QV_CH(ch);
    return c->localRtpPort;
}

int VoiceEngine::LocalRtcpPort(int ch)
{
    QV_LOCK;
    QV_CH(ch);
    return c->localRtcpPort;
}

ChannelStats VoiceEngine::GetChannelStats(int ch)
{
    std::lock_guard<std::mutex> lock(d_->m);
    Channel* c = d_->Ch(ch);
    if (!c)
        return {};
    ChannelStats s = c->stats;
    const JitterStats& j = c->jb.Stats();
    s.late = j.late;
    s.duplicates = j.duplicates;
    s.concealedMs = j.concealedMs;
    s.jitterResets = j.resets;
    s.jitterTargetMs = j.targetMs;
    s.jitterBufferedMs = j.bufferedMs;
    s.jitterMs = j.jitterMs;
    return s;
}

double VoiceEngine::MediaThreadCpuSeconds()
{
    if (!d_->thread.joinable())
        return 0;
    clockid_t cid;
    timespec ts{};
    if (pthread_getcpuclockid(d_->thread.native_handle(), &cid) != 0 || clock_gettime(cid, &ts) != 0)
        return 0;
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

void VoiceEngine::ReceiveDatagram(int ch, const uint8_t* data, size_t len, bool rtcp)
{
    std::lock_guard<std::mutex> lock(d_->m);
    Channel* c = d_->Ch(ch);
    if (!c || !c->listening || len > kMaxDatagram)
        return;
    // Room behind the data as a socket buffer would have.
    std::vector<uint8_t> buf(data, data + len);
    buf.resize(len + 64);
    if (rtcp)
        d_->HandleRtcp(*c, buf.data(), len, d_->tickCount * 10);
    else
        d_->HandleRtp(*c, buf.data(), len, d_->tickCount * 10);
}

void VoiceEngine::Tick()
{
    std::lock_guard<std::mutex> lock(d_->m);
    if (!d_->initialized)
        return;
    d_->DoTick(d_->opt.mediaThread ? NowMs() : d_->tickCount * 10);
}

VoiceEngine& DefaultEngine()
{
    static VoiceEngine engine;
    return engine;
}

} // namespace qvrtp
