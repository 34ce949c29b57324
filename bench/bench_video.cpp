// CPU of one video call's pipeline at the capture rate (15 frames a
// second), in percent of one core: the video window itself (offscreen)
// with the test-pattern camera and its preview, the H.263 encoder, the RTP
// channel sending over loopback, the other channel received on the
// window's 10 ms tick, the decoder with its RGB24 output, and the picture
// shown in the window. Beside it, in the same run and interleaved with it:
// ffmpeg encoding the same QCIF frames to H.263 at the same rate (-re),
// piped into a second ffmpeg that decodes them to RGB24. Both are measured
// over the same steady-state window (start-up excluded); the figures are
// the medians of several pairs of runs, with the machine's load.
#include "core/UnitLogin.h"
#include "media/UnitVideoFrame.h"
#include "platform/VideoCapture.h"
#include "sigtrel/H263.h"
#include "sigtrel/SigtrelVideo.h"

#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <signal.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kRuns = 5;
constexpr int kSteadySeconds = 6;
constexpr double kWarmUpSeconds = 1.0;

double ProcessCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// utime + stime of a running process, in seconds.
double ChildCpuSeconds(pid_t pid)
{
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    const size_t close = stat.rfind(')');
    if (close == std::string::npos)
        return 0;
    // Fields after the name: state is field 3; utime and stime are 14 and 15.
    std::vector<std::string> fields;
    size_t pos = close + 2;
    while (pos < stat.size()) {
        const size_t end = stat.find(' ', pos);
        fields.push_back(stat.substr(pos, end - pos));
        if (end == std::string::npos)
            break;
        pos = end + 1;
    }
    if (fields.size() < 13)
        return 0;
    return (std::stod(fields[11]) + std::stod(fields[12])) / double(sysconf(_SC_CLK_TCK));
}

double Load1()
{
    std::ifstream f("/proc/loadavg");
    double load = 0;
    f >> load;
    return load;
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

void Wait(double seconds)
{
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

// Runs the event loop (the window's timers, its painting) for a while.
void RunEventLoop(double seconds)
{
    QEventLoop loop;
    QTimer::singleShot(int(seconds * 1000), &loop, &QEventLoop::quit);
    loop.exec();
}

// Our pipeline for the warm-up and the steady window, as a video call runs
// it: the video window shown with the test pattern as camera and its own
// preview, sending 15 frames a second on channel 0 to channel 1, which its
// 10 ms receive tick decodes and paints; returns the percent of one core
// used in the steady window.
double OurPipeline()
{
    sigtrel::VideoConfig cfg;
    cfg.bindIp = 0x7F000001;
    cfg.basePort = 0;
    sigtrel::ConfigureVideo(cfg);
    dllH263InitializeEncoder(0, 0);
    dllH263InitializeDecoder(1, 0);
    gH263State = 2;
    uint32_t ip;
    uint16_t rtp0, rtcp0, rtp1, rtcp1;
    dllRtpVideoGetLocalAddr(0, &ip, &rtp0, &rtcp0);
    dllRtpVideoGetLocalAddr(1, &ip, &rtp1, &rtcp1);
    dllRtpVideoOpenTx(0);
    dllRtpVideoSetAddrInfo(0, ip, rtp1, rtcp1, 1);
    dllRtpVideoStartTx(0);
    dllRtpVideoOpenRx(1);
    dllRtpVideoSetAddrInfo(1, ip, rtp0, rtcp0, 0);
    dllRtpVideoStartRx(1);
    gVideoTxChannels = 1; // sends on channel 1 ...
    gVideoRxChannels = 2; // ... and shows what channel 2 receives

    vplat::SelectVideoBackend("pattern");
    auto* window = new TFormVideoFrame();
    window->show();
    window->SendVideoFrame15->trigger();
    window->StartKeepAlive();

    RunEventLoop(kWarmUpSeconds);
    const double c0 = ProcessCpuSeconds();
    const auto t0 = std::chrono::steady_clock::now();
    const uint64_t d0 = sigtrel::GetH263DecoderStats(1).decoded;
    RunEventLoop(kSteadySeconds);
    const double c1 = ProcessCpuSeconds();
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const uint64_t d1 = sigtrel::GetH263DecoderStats(1).decoded;
    const bool shown = vplat::ReadTestPatternNumber(window->ImageVideo2->Picture().constBits(), 3,
                                                    int(window->ImageVideo2->Picture().bytesPerLine()))
        >= 0;
    window->close();
    delete window;
    gVideoTxChannels = 0;
    gVideoRxChannels = 0;
    sigtrel::ShutdownVideo();
    std::fprintf(stderr, "  ours:   %.2f %% of a core, %.1f frames/s decoded and shown%s\n",
                 (c1 - c0) / wall * 100, double(d1 - d0) / wall, shown ? "" : " (NOTHING SHOWN)");
    return (c1 - c0) / wall * 100;
}

// Starts a program with stdin from `in` and stdout to `out` (-1 keeps
// ours); `unused` are closed in the child, so a pipe ends when its writer
// does.
pid_t Spawn(const std::vector<std::string>& argv, int in, int out, const int unused[2])
{
    const pid_t pid = fork();
    if (pid == 0) {
        if (in >= 0)
            dup2(in, 0);
        if (out >= 0)
            dup2(out, 1);
        close(unused[0]);
        close(unused[1]);
        std::vector<char*> args;
        for (const auto& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    return pid;
}

// ffmpeg encoding the same frames at the same rate into a second ffmpeg
// that decodes them; returns the percent of one core both used in the
// steady window.
double FfmpegPipeline(const std::string& yuvFile)
{
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        return 0;
    const std::string quiet[] = {"-hide_banner", "-loglevel", "error", "-nostdin"};
    std::vector<std::string> enc
        = {"ffmpeg",   quiet[0],  quiet[1],   quiet[2],  quiet[3], "-re",  "-f",    "rawvideo",
           "-pix_fmt", "yuv420p", "-s",       "176x144", "-r",     "15",   "-i",    yuvFile,
           "-threads", "1",       "-c:v",     "h263",    "-g",     "9",    "-b:v",  "320k",
           "-maxrate", "640k",    "-bufsize", "88000",   "-f",     "h263", "pipe:1"};
    std::vector<std::string> dec
        = {"ffmpeg", quiet[0], quiet[1], quiet[2],   quiet[3],   "-threads", "1",  "-f",       "h263",
           "-i",     "pipe:0", "-f",     "rawvideo", "-pix_fmt", "rgb24",    "-y", "/dev/null"};
    const pid_t e = Spawn(enc, -1, pipeFds[1], pipeFds);
    const pid_t d = Spawn(dec, pipeFds[0], -1, pipeFds);
    close(pipeFds[0]);
    close(pipeFds[1]);
    Wait(kWarmUpSeconds);
    const double c0 = ChildCpuSeconds(e) + ChildCpuSeconds(d);
    const auto t0 = std::chrono::steady_clock::now();
    Wait(kSteadySeconds);
    const double c1 = ChildCpuSeconds(e) + ChildCpuSeconds(d);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    kill(e, SIGKILL);
    kill(d, SIGKILL);
    waitpid(e, nullptr, 0);
    waitpid(d, nullptr, 0);
    std::fprintf(stderr, "  ffmpeg: %.2f %% of a core\n", (c1 - c0) / wall * 100);
    return (c1 - c0) / wall * 100;
}

void VideoCallCpu(benchmark::State& state)
{
    sigtrel::QuietH263CodecLog();
    // The frames ffmpeg reads: the pattern the capture makes, long enough
    // for the whole measured window at 15 frames a second.
    char dir[] = "/tmp/bench-video-XXXXXX";
    if (!mkdtemp(dir)) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const std::string yuv = std::string(dir) + "/pattern.yuv";
    {
        std::ofstream f(yuv, std::ios::binary);
        std::vector<uint8_t> picture(vplat::kQcifI420Size);
        const int frames = int((kWarmUpSeconds + kSteadySeconds + 3) * vplat::kCaptureFramesPerSecond);
        for (int n = 0; n < frames; ++n) {
            vplat::DrawTestPattern(uint64_t(n), picture.data());
            f.write(reinterpret_cast<const char*>(picture.data()), std::streamsize(picture.size()));
        }
    }
    std::vector<double> ours, theirs, loads;
    for (auto _ : state) {
        for (int r = 0; r < kRuns; ++r) {
            loads.push_back(Load1());
            std::fprintf(stderr, "run %d (load %.2f)\n", r + 1, loads.back());
            ours.push_back(OurPipeline());
            theirs.push_back(FfmpegPipeline(yuv));
        }
    }
    loads.push_back(Load1());
    unlink(yuv.c_str());
    rmdir(dir);
    const double o = Median(ours), t = Median(theirs);
    state.counters["ours_percent_of_core"] = o;
    state.counters["ffmpeg_percent_of_core"] = t;
    state.counters["ratio_ours_to_ffmpeg"] = t > 0 ? o / t : 0;
    state.counters["load1_min"] = *std::min_element(loads.begin(), loads.end());
    state.counters["load1_max"] = *std::max_element(loads.begin(), loads.end());
}
BENCHMARK(VideoCallCpu)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    // The window paints on the offscreen platform, as in the tests.
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
