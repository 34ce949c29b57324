// Decode time of our MPEG audio decoder against libmpg123 on the same
// streams in one run; the "ratio" counter is ours / libmpg123 per stream
// (below 1: ours is faster). Streams are made at start by sox, lame and
// twolame in a temporary folder.
#include "media/MP3Decoder.h"

#include <benchmark/benchmark.h>
#include <mpg123.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

namespace {

bool RunTool(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    return p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

struct Stream {
    const char* name;
    QByteArray data;
};

std::vector<Stream>& Streams()
{
    static std::vector<Stream> s;
    return s;
}

bool MakeStreams(const QString& dir)
{
    QString wav = dir + QStringLiteral("/music.wav");
    // Ten seconds of a busy signal: noise under tones with sharp edges.
    if (!RunTool(QStringLiteral("sox"),
                 {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("44100"), QStringLiteral("-c"),
                  QStringLiteral("2"), wav, QStringLiteral("synth"), QStringLiteral("10"),
                  QStringLiteral("pinknoise"), QStringLiteral("square"), QStringLiteral("3"),
                  QStringLiteral("vol"), QStringLiteral("0.4")}))
        return false;
    struct Enc {
        const char* name;
        const char* tool;
        QStringList args;
    };
    const Enc encs[] = {
        {"L3_44k_128", "lame", {QStringLiteral("-b"), QStringLiteral("128")}},
        {"L3_44k_320", "lame", {QStringLiteral("-b"), QStringLiteral("320")}},
        {"L3_44k_VBR", "lame", {QStringLiteral("-V"), QStringLiteral("2")}},
        {"L2_44k_192", "twolame", {QStringLiteral("-b"), QStringLiteral("192")}},
        {"L3_MPEG2_22k_64",
         "lame",
         {QStringLiteral("-b"), QStringLiteral("64"), QStringLiteral("--resample"), QStringLiteral("22.05")}},
    };
    for (const Enc& e : encs) {
        QString out = dir + QLatin1Char('/') + QString::fromLatin1(e.name) + QStringLiteral(".mp3");
        QStringList a = {QStringLiteral("--quiet")};
        if (QString::fromLatin1(e.tool) == QLatin1String("lame"))
            a << QStringLiteral("-t");
        a << e.args << wav << out;
        if (!RunTool(QString::fromLatin1(e.tool), a))
            return false;
        QFile f(out);
        if (!f.open(QIODevice::ReadOnly))
            return false;
        Streams().push_back({e.name, f.readAll()});
    }
    return true;
}

// The player's way: 16-bit output, every processor path the machine has.
size_t DecodeOurs(const QByteArray& data)
{
    const auto* d = reinterpret_cast<const uint8_t*>(data.constData());
    size_t n = size_t(data.size());
    mp3::TMP3FrameHeader h;
    int br = 0, off = 0;
    int len = mp3::FindFirstFrame(d, std::min<size_t>(n, 1441), h, br, off);
    static mp3::TMP3Decoder dec;
    dec.SetCpuCapabilities(0xF);
    if (len <= 0 || !dec.InitDecoder(h, len, 0, 0, 24000))
        return 0;
    std::vector<int16_t> out(2304);
    size_t pos = size_t(off), bytes = 0;
    while (pos + 4 <= n) {
        auto r = dec.DecodeFrame(d + pos, n - pos, out.data(), out.size() * 2);
        if (r.BytesConsumed <= 0)
            break;
        pos += size_t(r.BytesConsumed);
        bytes += size_t(r.PcmBytes);
    }
    benchmark::DoNotOptimize(out.data());
    return bytes;
}

// libmpg123 with its defaults (16-bit output, its fastest decoder).
size_t DecodeMpg123(const QByteArray& data)
{
    int err = 0;
    mpg123_handle* mh = mpg123_new(nullptr, &err);
    if (!mh)
        return 0;
    mpg123_param(mh, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
    mpg123_open_feed(mh);
    mpg123_feed(mh, reinterpret_cast<const unsigned char*>(data.constData()), size_t(data.size()));
    size_t total = 0;
    for (;;) {
        off_t num;
        unsigned char* audio;
        size_t bytes;
        int rc = mpg123_decode_frame(mh, &num, &audio, &bytes);
        if (rc == MPG123_NEW_FORMAT)
            continue;
        if (rc != MPG123_OK)
            break;
        total += bytes;
        benchmark::DoNotOptimize(audio);
    }
    mpg123_delete(mh);
    return total;
}

void BM_Decode(benchmark::State& state, size_t index)
{
    const QByteArray& data = Streams()[index].data;
    double ours = 0, ref = 0;
    size_t pcm = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        pcm = DecodeOurs(data);
        auto t1 = std::chrono::steady_clock::now();
        DecodeMpg123(data);
        auto t2 = std::chrono::steady_clock::now();
        double a = std::chrono::duration<double>(t1 - t0).count();
        ours += a;
        ref += std::chrono::duration<double>(t2 - t1).count();
        state.SetIterationTime(a);
    }
    double it = double(state.iterations());
    state.counters["ours_ms"] = ours / it * 1000;
    state.counters["mpg123_ms"] = ref / it * 1000;
    state.counters["ratio"] = ref > 0 ? ours / ref : 0;
    state.SetBytesProcessed(int64_t(pcm) * int64_t(state.iterations()));
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    mpg123_init();
    QTemporaryDir dir;
    if (!dir.isValid() || !MakeStreams(dir.path())) {
        fprintf(stderr, "bench_mp3: cannot make the test streams (sox, lame, twolame)\n");
        return 1;
    }
    for (size_t i = 0; i < Streams().size(); ++i)
        benchmark::RegisterBenchmark((std::string("MP3Decode/") + Streams()[i].name).c_str(),
                                     [i](benchmark::State& s) { BM_Decode(s, i); })
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond)
            ->MinTime(1.0);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
