// Decode time of our MPEG audio decoder against libmpg123 on the same
// streams in one process, interleaved: each round decodes the stream once
// with each decoder, the order alternating from round to round, so both
// see the same machine. Per stream the counters are the medians over the
// rounds: ours_ms, mpg123_ms and ratio (ours / libmpg123 in the same round;
// below 1: ours is faster), with the one-minute load average when the row
// started (load). The machine is shared: read the ratios with the load.
// Streams are made at start by sox, lame and twolame in a temporary folder.
#include "media/MP3Decoder.h"

#include <benchmark/benchmark.h>
#include <mpg123.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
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

// Rounds per stream: enough for a stable median on a busy machine.
constexpr int kRounds = 31;

double LoadAverage()
{
    double load = -1;
    if (FILE* f = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(f, "%lf", &load) != 1)
            load = -1;
        std::fclose(f);
    }
    return load;
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v.size() % 2 ? v[v.size() / 2] : 0.5 * (v[v.size() / 2 - 1] + v[v.size() / 2]);
}

void BM_Decode(benchmark::State& state, size_t index)
{
    const QByteArray& data = Streams()[index].data;
    const double load = LoadAverage();
    std::vector<double> ours, ref, ratio;
    size_t pcm = 0;
    auto timed = [](auto&& fn) {
        auto t0 = std::chrono::steady_clock::now();
        fn();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    };
    for (auto _ : state) {
        double a, b;
        if (ours.size() % 2 == 0) {
            a = timed([&] { pcm = DecodeOurs(data); });
            b = timed([&] { DecodeMpg123(data); });
        } else {
            b = timed([&] { DecodeMpg123(data); });
            a = timed([&] { pcm = DecodeOurs(data); });
        }
        ours.push_back(a);
        ref.push_back(b);
        ratio.push_back(b > 0 ? a / b : 0);
        state.SetIterationTime(a);
    }
    state.counters["ours_ms"] = Median(ours) * 1000;
    state.counters["mpg123_ms"] = Median(ref) * 1000;
    state.counters["ratio"] = Median(ratio);
    state.counters["load"] = load;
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
            ->Iterations(kRounds);
    benchmark::AddCustomContext("load_at_start", std::to_string(LoadAverage()));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
