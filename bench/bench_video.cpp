// CPU of one video call's pipeline at the capture rate (15 frames a
// second), in percent of one core: the test-pattern capture, the H.263
// encoder, the RTP channel sending over loopback, the other channel
// receiving on a 10 ms tick as the video window does, and the decoder with
// its RGB24 output. Beside it, in the same run and interleaved with it:
// ffmpeg encoding the same QCIF frames to H.263 at the same rate (-re),
// piped into a second ffmpeg that decodes them to RGB24. Both are measured
// over the same steady-state window (start-up excluded); the figures are
// the medians of several pairs of runs, with the machine's load.
#include "platform/VideoCapture.h"
#include "sigtrel/H263.h"
#include "sigtrel/SigtrelVideo.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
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

// Our pipeline for the warm-up and the steady window; returns the percent
// of one core used in the steady window.
double OurPipeline()
{
    sigtrel::VideoConfig cfg;
    cfg.bindIp = 0x7F000001;
    cfg.basePort = 0;
    sigtrel::ConfigureVideo(cfg);
    dllH263InitializeEncoder(0, 0);
    dllH263InitializeDecoder(1, 0);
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

    vplat::SelectVideoBackend("pattern");
    auto cap = vplat::OpenVideoCapture(0);
    std::atomic<int> frameCount{0};
    std::vector<uint8_t> datagram(sigtrel::kMaxVideoPayload);
    cap->Start([&](const vplat::VideoFrame& f) {
        // The window's send step: every 9th frame intra, header in front.
        const int n = frameCount.fetch_add(1) + 1;
        const bool intra = n % 9 == 0;
        int length = sigtrel::kMaxVideoFrame;
        const int kind = dllH263EncodeFrame(0, f.data, int(f.length), datagram.data() + 4, &length, f.format,
                                            intra ? 1 : 0, 1);
        if (kind < 0 || length == 0)
            return;
        datagram[0] = 0;
        datagram[1] = kind == 1 ? sigtrel::kVideoIntraMark : sigtrel::kVideoInterMark;
        datagram[2] = datagram[3] = 0;
        dllRtpSendVideoData(0, datagram.data(), length + 4);
    });

    std::atomic<bool> stop{false};
    std::atomic<int> decoded{0};
    std::thread tick([&] {
        std::vector<uint8_t> in(11004), picture(80001);
        bool started = false;
        while (!stop.load()) {
            const int n = dllRtpReceiveVideoData(1, in.data(), int(in.size()), nullptr);
            if (n > 4) {
                started = started || in[1] == sigtrel::kVideoIntraMark;
                if (started && dllH263DecodeFrame(1, in.data() + 4, n - 4, picture.data(), 80001, 1) > 0)
                    decoded.fetch_add(1);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });

    Wait(kWarmUpSeconds);
    const double c0 = ProcessCpuSeconds();
    const auto t0 = std::chrono::steady_clock::now();
    const int d0 = decoded.load();
    Wait(kSteadySeconds);
    const double c1 = ProcessCpuSeconds();
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const int d1 = decoded.load();
    stop = true;
    tick.join();
    cap->Stop();
    sigtrel::ShutdownVideo();
    std::fprintf(stderr, "  ours:   %.2f %% of a core, %.1f frames/s decoded\n", (c1 - c0) / wall * 100,
                 (d1 - d0) / wall);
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

BENCHMARK_MAIN();
