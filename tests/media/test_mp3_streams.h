// Helpers of the MP3 tests: test streams made at test time by Debian's
// encoders (sox, lame, twolame, ffmpeg) and a small layer I generator,
// edits of valid streams, and decoding by our decoder, by libmpg123 and by
// ffmpeg's decoder.
#pragma once
#include "common/TestEnv.h"
#include "media/MP3Decoder.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <mpg123.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace mp3test {

inline bool RunTool(const QString& program, const QStringList& args)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForFinished(60000))
        return false;
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

inline bool HaveProgram(const QString& name)
{
    return !QStandardPaths::findExecutable(name).isEmpty();
}

inline bool FfmpegHasEncoder(const QString& name)
{
    QProcess p;
    p.start(QStringLiteral("ffmpeg"), {QStringLiteral("-hide_banner"), QStringLiteral("-encoders")});
    if (!p.waitForFinished(30000))
        return false;
    return QString::fromLatin1(p.readAllStandardOutput())
        .contains(QLatin1Char(' ') + name + QLatin1Char(' '));
}

// Test signals (two seconds at most keep the tests fast).
// "tones": two sines per channel; "noise": pink noise; "clicks": a square
// wave with sharp edges (short blocks) under a sine.
inline QString MakeWav(const QString& dir, const QString& kind, int rate, int channels, double seconds = 1.5)
{
    QString path = dir + QStringLiteral("/%1_%2_%3.wav").arg(kind).arg(rate).arg(channels);
    if (QFile::exists(path))
        return path;
    QStringList a = {QStringLiteral("-n"),    QStringLiteral("-r"),      QString::number(rate),
                     QStringLiteral("-c"),    QString::number(channels), path,
                     QStringLiteral("synth"), QString::number(seconds)};
    if (kind == QLatin1String("tones"))
        a << QStringLiteral("sine") << QStringLiteral("440") << QStringLiteral("sine")
          << QStringLiteral("1250");
    else if (kind == QLatin1String("noise"))
        a << QStringLiteral("pinknoise") << QStringLiteral("pinknoise");
    else
        a << QStringLiteral("square") << QStringLiteral("3") << QStringLiteral("sine")
          << QStringLiteral("300");
    a << QStringLiteral("vol") << QStringLiteral("0.5");
    if (!RunTool(QStringLiteral("sox"), a))
        return QString();
    return path;
}

inline QByteArray ReadAll(const QString& path)
{
    return vtest::ReadFileBytes(path);
}

// One frame's interleaved float samples per entry.
using Frames = std::vector<std::vector<float>>;

struct OurDecode {
    Frames frames;
    mp3::TMP3OutputFormat format;
    bool initOk = false;
};

inline OurDecode DecodeOurs(const QByteArray& data, int mask = mp3::DetectedCpuCapabilities(),
                            int flags = mp3::kOutFloat)
{
    OurDecode r;
    const auto* d = reinterpret_cast<const uint8_t*>(data.constData());
    size_t n = size_t(data.size());
    mp3::TMP3FrameHeader h;
    int br = 0, off = 0;
    // Skip an ID3v2 tag as the player does.
    size_t start = 0;
    if (n >= 10 && std::memcmp(d, "ID3", 3) == 0)
        start = 10
            + (size_t(d[6] & 0x7F) << 21 | size_t(d[7] & 0x7F) << 14 | size_t(d[8] & 0x7F) << 7
               | size_t(d[9] & 0x7F));
    if (start >= n)
        return r;
    int len = mp3::FindFirstFrame(d + start, std::min<size_t>(n - start, 1441), h, br, off);
    if (len <= 0)
        return r;
    mp3::TMP3Decoder dec;
    dec.SetCpuCapabilities(mask);
    if (!dec.InitDecoder(h, len, 0, flags))
        return r;
    r.initOk = true;
    dec.GetOutputFormat(r.format);
    std::vector<uint8_t> buf(1152 * 2 * 4);
    size_t pos = start + size_t(off);
    while (pos + 4 <= n) {
        auto res = dec.DecodeFrame(d + pos, n - pos, buf.data(), buf.size());
        if (res.BytesConsumed <= 0)
            break;
        std::vector<float> f;
        if (flags & mp3::kOutFloat) {
            f.assign(reinterpret_cast<float*>(buf.data()),
                     reinterpret_cast<float*>(buf.data() + res.PcmBytes));
        } else {
            const auto* s = reinterpret_cast<const int16_t*>(buf.data());
            for (int i = 0; i < res.PcmBytes / 2; ++i)
                f.push_back(s[i] / 32768.0f);
        }
        r.frames.push_back(std::move(f));
        pos += size_t(res.BytesConsumed);
    }
    return r;
}

// libmpg123 decoding the same bytes, frame by frame, to float.
inline Frames DecodeReference(const QByteArray& data, int rate, int channels)
{
    Frames out;
    mpg123_init();
    int err = 0;
    mpg123_handle* mh = mpg123_new(nullptr, &err);
    if (!mh)
        return out;
    mpg123_param(mh, MPG123_REMOVE_FLAGS, MPG123_GAPLESS, 0);
    mpg123_param(mh, MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_FORCE_FLOAT, 0);
    mpg123_format_none(mh);
    mpg123_format(mh, rate, channels == 2 ? MPG123_STEREO : MPG123_MONO, MPG123_ENC_FLOAT_32);
    mpg123_open_feed(mh);
    mpg123_feed(mh, reinterpret_cast<const unsigned char*>(data.constData()), size_t(data.size()));
    for (;;) {
        off_t num = 0;
        unsigned char* audio = nullptr;
        size_t bytes = 0;
        int rc = mpg123_decode_frame(mh, &num, &audio, &bytes);
        if (rc == MPG123_NEW_FORMAT)
            continue;
        if (rc != MPG123_OK)
            break;
        if (num < 0 || num > 100000)
            break;
        if (size_t(num) >= out.size())
            out.resize(size_t(num) + 1);
        out[size_t(num)].assign(reinterpret_cast<float*>(audio), reinterpret_cast<float*>(audio + bytes));
    }
    mpg123_delete(mh);
    return out;
}

// ffmpeg's decoder on the same bytes (through a file in dir), cut into
// frames of samplesPerFrame interleaved samples. ffmpeg's demuxer cannot
// open free-format streams: those give nothing.
inline Frames DecodeFfmpeg(const QByteArray& data, const QString& dir, int samplesPerFrame)
{
    Frames out;
    const QString in = dir + QStringLiteral("/ffmpeg_input.mp3");
    vtest::WriteFileBytes(in, data);
    QProcess p;
    p.start(QStringLiteral("ffmpeg"),
            {QStringLiteral("-v"), QStringLiteral("quiet"), QStringLiteral("-i"), in, QStringLiteral("-f"),
             QStringLiteral("f32le"), QStringLiteral("-")});
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return out;
    const QByteArray pcm = p.readAllStandardOutput();
    const auto* f = reinterpret_cast<const float*>(pcm.constData());
    const size_t n = size_t(pcm.size()) / sizeof(float);
    for (size_t at = 0; samplesPerFrame > 0 && at + size_t(samplesPerFrame) <= n;
         at += size_t(samplesPerFrame))
        out.emplace_back(f + at, f + at + samplesPerFrame);
    return out;
}

struct Accuracy {
    double rms = 0;
    double maxAbs = 0;
    size_t samples = 0;
    size_t framesCompared = 0;
    size_t framesWithin = 0; // frames with no sample off by more than 2^-14
};

// Frame by frame over the frames both decoders produced in full.
inline Accuracy Compare(const Frames& ours, const Frames& ref)
{
    Accuracy a;
    double se = 0;
    for (size_t i = 0; i < std::min(ours.size(), ref.size()); ++i) {
        if (ref[i].empty() || ref[i].size() != ours[i].size())
            continue;
        ++a.framesCompared;
        double frameMax = 0;
        for (size_t k = 0; k < ref[i].size(); ++k) {
            double e = double(ours[i][k]) - double(ref[i][k]);
            se += e * e;
            frameMax = std::max(frameMax, std::fabs(e));
            ++a.samples;
        }
        a.maxAbs = std::max(a.maxAbs, frameMax);
        if (frameMax <= std::pow(2.0, -14))
            ++a.framesWithin;
    }
    a.rms = a.samples ? std::sqrt(se / double(a.samples)) : 0;
    return a;
}

// Where the two reference decoders agree within 2^-14 on a frame, ours must
// too. Samples beyond full scale count as full scale: the player's output
// saturates there, and the float rounding of a frame far beyond full scale
// (edited streams make such frames) grows with its amplitude.
struct Agreement {
    size_t framesCompared = 0;
    size_t referencesAgree = 0;
    size_t oursOdd = 0; // frames where the references agree and ours does not
};

inline double FrameMaxDiff(const std::vector<float>& a, const std::vector<float>& b)
{
    double m = 0;
    for (size_t k = 0; k < a.size(); ++k) {
        double x = std::clamp(double(a[k]), -1.0, 1.0), y = std::clamp(double(b[k]), -1.0, 1.0);
        m = std::max(m, std::fabs(x - y));
    }
    return m;
}

inline Agreement CompareWithReferences(const Frames& ours, const Frames& refA, const Frames& refB)
{
    Agreement g;
    const double limit = std::pow(2.0, -14);
    for (size_t i = 0; i < std::min({ours.size(), refA.size(), refB.size()}); ++i) {
        if (ours[i].empty() || ours[i].size() != refA[i].size() || ours[i].size() != refB[i].size())
            continue;
        ++g.framesCompared;
        if (FrameMaxDiff(refA[i], refB[i]) > limit)
            continue;
        ++g.referencesAgree;
        if (FrameMaxDiff(ours[i], refA[i]) > limit)
            ++g.oursOdd;
    }
    return g;
}

// ISO/IEC 11172-4 full accuracy (full scale -1 .. 1).
inline double RmsLimit()
{
    return std::pow(2.0, -15) / std::sqrt(12.0);
}
inline double MaxLimit()
{
    return std::pow(2.0, -14);
}

// --- stream edits ----------------------------------------------------------

struct FrameRef {
    size_t pos;
    int len;
    mp3::TMP3FrameHeader h;
};

inline std::vector<FrameRef> WalkFrames(const QByteArray& data)
{
    std::vector<FrameRef> out;
    const auto* d = reinterpret_cast<const uint8_t*>(data.constData());
    size_t n = size_t(data.size()), pos = 0;
    while (pos + 4 <= n) {
        mp3::TMP3FrameHeader h;
        int len = mp3::ParseHeader(d + pos, n - pos, 0, h);
        if (len <= 0) {
            ++pos;
            continue;
        }
        int total = len + h.Padding * (h.LayerField == 3 ? 4 : 1);
        if (pos + size_t(total) > n)
            break;
        out.push_back({pos, total, h});
        pos += size_t(total);
    }
    return out;
}

inline void SetBits(uint8_t* p, size_t bitPos, int nbits, uint32_t v)
{
    for (int i = 0; i < nbits; ++i) {
        size_t b = bitPos + size_t(i);
        int bit = (v >> (nbits - 1 - i)) & 1;
        p[b >> 3] = uint8_t((p[b >> 3] & ~(0x80 >> (b & 7))) | (bit << (7 - (b & 7))));
    }
}
inline uint32_t GetBits(const uint8_t* p, size_t bitPos, int nbits)
{
    uint32_t v = 0;
    for (int i = 0; i < nbits; ++i) {
        size_t b = bitPos + size_t(i);
        v = (v << 1) | ((p[b >> 3] >> (7 - (b & 7))) & 1);
    }
    return v;
}

// Turns the intensity-stereo switch on in every joint-stereo frame.
inline QByteArray WithIntensityStereo(QByteArray data, bool keepMs)
{
    for (const FrameRef& f : WalkFrames(data)) {
        if (f.h.Mode != 1)
            continue;
        uint8_t& b3 = reinterpret_cast<uint8_t*>(data.data())[f.pos + 3];
        int ext = (b3 >> 4) & 3;
        ext = 1 | (keepMs ? (ext & 2) : 0);
        b3 = uint8_t((b3 & 0xCF) | (ext << 4));
    }
    return data;
}

// Sets the mixed-block flag of every short-block granule of a stereo layer
// III stream (MPEG-1, MPEG-2 or 2.5); counts the granules changed.
inline QByteArray WithMixedBlocks(QByteArray data, int* changed)
{
    *changed = 0;
    for (const FrameRef& f : WalkFrames(data)) {
        if (f.h.LayerField != 1 || f.h.Mode == 3)
            continue;
        uint8_t* side = reinterpret_cast<uint8_t*>(data.data()) + f.pos + 4 + (f.h.Protection ? 0 : 2);
        // main_data_begin and private bits (and scfsi in MPEG-1), then one
        // entry per granule and channel.
        size_t bit = f.h.ID ? 20 : 10;
        const int entries = f.h.ID ? 4 : 2;
        const int sfcBits = f.h.ID ? 4 : 9;
        for (int gc = 0; gc < entries; ++gc) {
            size_t ws = bit + 12 + 9 + 8 + size_t(sfcBits);
            if (GetBits(side, ws, 1) && GetBits(side, ws + 1, 2) == 2) {
                SetBits(side, ws + 3, 1, 1);
                ++*changed;
            }
            bit += size_t(f.h.ID ? 59 : 63);
        }
    }
    return data;
}

// In every intensity-coded frame of a stereo MPEG-2 or 2.5 layer III
// stream, sets each scale factor of the right channel (its intensity
// positions) to the largest value its length holds. Lengths and bit
// positions stay as they were, so the frames still parse. Counts the frames
// changed.
inline QByteArray WithLargestIntensityPositions(QByteArray data, int* changed)
{
    *changed = 0;
    auto* d = reinterpret_cast<uint8_t*>(data.data());
    std::vector<size_t> mainBytes; // file position of every main-data byte so far
    // Scale factors per length group: [table][block kind: long, short, mixed][group].
    static const int kCounts[3][3][4] = {{{7, 7, 7, 0}, {12, 12, 12, 0}, {6, 15, 12, 0}},
                                         {{6, 6, 6, 3}, {12, 9, 9, 6}, {6, 12, 9, 6}},
                                         {{8, 8, 5, 0}, {15, 12, 9, 0}, {6, 18, 9, 0}}};
    for (const FrameRef& f : WalkFrames(data)) {
        if (f.h.ID || f.h.LayerField != 1 || f.h.Mode == 3)
            continue;
        const size_t side = f.pos + 4 + (f.h.Protection ? 0 : 2);
        const size_t sideBytes = 17;
        const int mainDataBegin = int(GetBits(d + side, 0, 8));
        const long begin = long(mainBytes.size()) - mainDataBegin;
        for (size_t p = side + sideBytes; p < f.pos + size_t(f.len); ++p)
            mainBytes.push_back(p);
        if (f.h.Mode != 1 || !(f.h.ModeExt & 1) || begin < 0)
            continue;
        const size_t left = 10, right = 10 + 63;
        const uint32_t part23Left = GetBits(d + side, left, 12);
        const uint32_t part23Right = GetBits(d + side, right, 12);
        int isc = int(GetBits(d + side, right + 29, 9)) >> 1;
        const bool shortBlock = GetBits(d + side, right + 38, 1) && GetBits(d + side, right + 39, 2) == 2;
        const int kind = shortBlock ? (GetBits(d + side, right + 41, 1) ? 2 : 1) : 0;
        int slen[4] = {}, table;
        if (isc < 180) {
            slen[0] = isc / 36, slen[1] = isc % 36 / 6, slen[2] = isc % 6, table = 0;
        } else if (isc < 244) {
            isc -= 180;
            slen[0] = isc % 64 >> 4, slen[1] = isc % 16 >> 2, slen[2] = isc % 4, table = 1;
        } else {
            isc -= 244;
            slen[0] = isc / 3, slen[1] = isc % 3, table = 2;
        }
        size_t bits = 0;
        for (int q = 0; q < 4; ++q)
            bits += size_t(slen[q] * kCounts[table][kind][q]);
        if (bits == 0 || bits > part23Right)
            continue;
        const size_t start = size_t(begin) * 8 + part23Left;
        if ((start + bits + 7) / 8 > mainBytes.size())
            continue;
        for (size_t b = start; b < start + bits; ++b)
            SetBits(d + mainBytes[b / 8], b % 8, 1, 1);
        ++*changed;
    }
    return data;
}

// --- a small layer I generator --------------------------------------------
// Frames of MPEG-1 layer I with valid allocations, scale factors and samples
// (a slowly moving pattern, no forbidden codes), for a decoder comparison.
inline QByteArray MakeLayer1(int frames, int bitrateIndex, int fsIndex, int mode, int modeExt, uint32_t seed)
{
    static const int kRates[3] = {44100, 48000, 32000};
    static const int kL1[15] = {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448};
    const int fs = kRates[fsIndex];
    const int br = kL1[bitrateIndex] * 1000;
    std::mt19937 rng(seed);
    QByteArray out;
    const int nch = mode == 3 ? 1 : 2;
    const int bound = mode == 1 ? (modeExt + 1) * 4 : 32;
    long rest = 0; // for the padding of 44.1 kHz
    for (int fr = 0; fr < frames; ++fr) {
        int nslots = 12 * br / fs;
        rest += (12L * br) % fs;
        int padding = 0;
        if (rest >= fs) {
            rest -= fs;
            padding = 1;
        }
        int bytes = (nslots + padding) * 4;
        std::vector<uint8_t> f(size_t(bytes) + 8, 0);
        f[0] = 0xFF;
        f[1] = 0xFF; // MPEG-1, layer I, no CRC
        f[2] = uint8_t(bitrateIndex << 4 | fsIndex << 2 | padding << 1);
        f[3] = uint8_t(mode << 6 | modeExt << 4);
        size_t bit = 32;
        const size_t budget = size_t(bytes) * 8;
        int alloc[2][32] = {};
        // Greedy allocation that fits the frame.
        size_t need = 32 + size_t(bound * nch + (32 - std::min(bound, 32)) * (nch == 2 ? 1 : 0)) * 4;
        if (nch == 1)
            need = 32 + 32 * 4;
        for (int sb = 0; sb < 24; ++sb) {
            for (int c = 0; c < nch; ++c) {
                if (sb >= bound && c == 1) {
                    alloc[1][sb] = alloc[0][sb];
                    continue;
                }
                int a = int(rng() % 12) + 1;
                if (sb > 16)
                    a = std::min(a, 3);
                size_t cost = 6 + size_t(12 * (a + 1));
                if (sb >= bound && nch == 2)
                    cost += 6; // the second scale factor
                if (need + cost > budget)
                    continue;
                need += cost;
                alloc[c][sb] = a;
                if (sb >= bound && nch == 2)
                    alloc[1][sb] = a;
            }
        }
        for (int sb = 0; sb < 32; ++sb) {
            if (sb < bound) {
                for (int c = 0; c < nch; ++c)
                    SetBits(f.data(), bit, 4, uint32_t(alloc[c][sb])), bit += 4;
            } else {
                SetBits(f.data(), bit, 4, uint32_t(alloc[0][sb]));
                bit += 4;
            }
        }
        for (int sb = 0; sb < 32; ++sb)
            for (int c = 0; c < nch; ++c)
                if (alloc[c][sb])
                    SetBits(f.data(), bit, 6, 8 + uint32_t(rng() % 30)), bit += 6;
        for (int s = 0; s < 12; ++s)
            for (int sb = 0; sb < 32; ++sb)
                for (int c = 0; c < nch; ++c) {
                    if (sb >= bound && c == 1)
                        continue;
                    int a = alloc[c][sb];
                    if (!a)
                        continue;
                    int nb = a + 1;
                    uint32_t maxv = (1u << nb) - 2; // all ones is forbidden
                    double ph = std::sin(0.3 * (fr * 12 + s) + sb);
                    uint32_t v = uint32_t(std::lround((ph * 0.5 + 0.5) * maxv));
                    SetBits(f.data(), bit, nb, std::min(v, maxv));
                    bit += size_t(nb);
                }
        out.append(reinterpret_cast<const char*>(f.data()), bytes);
    }
    return out;
}

} // namespace mp3test
