// Start-up time: from process start to the main window's first paint, the
// program beside a minimal Qt program showing a comparable log-in dialog
// (the goal: at most 1.5 times its time) and beside a bare Qt window, all
// on the offscreen platform, measured in turns in one run. A fourth child,
// an empty program loading the program's shared libraries, gives the part
// of the time spent before the program's first line (loader and library
// initialisers). Each child prints a mark after its first paint
// (VOCANTRA_EXIT_AFTER_SHOW=1) and ends; the time runs from the spawn to the
// mark, so the child's exit is not counted.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

fs::path BenchDir()
{
    return fs::read_symlink("/proc/self/exe").parent_path();
}

struct ChildFolders {
    fs::path root;
    ChildFolders()
    {
        root = fs::temp_directory_path() / ("vocantra-bench-startup-" + std::to_string(getpid()));
        for (const char* sub : {"home", "config", "runtime"})
            fs::create_directories(root / sub);
        fs::permissions(root / "runtime", fs::perms::owner_all, fs::perm_options::replace);
    }
    ~ChildFolders()
    {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
};

std::vector<std::string> ChildEnvironment(const ChildFolders& f)
{
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string s(*e);
        for (const char* drop : {"QT_QPA_PLATFORM=", "VOCANTRA_", "XDG_RUNTIME_DIR=", "XDG_CONFIG_HOME="})
            if (s.rfind(drop, 0) == 0)
                s.clear();
        if (!s.empty())
            env.push_back(s);
    }
    env.push_back("QT_QPA_PLATFORM=offscreen");
    env.push_back("VOCANTRA_EXIT_AFTER_SHOW=1");
    env.push_back("VOCANTRA_AUDIO=fake");
    env.push_back("VOCANTRA_SECRET_BACKEND=file");
    env.push_back("VOCANTRA_HOME=" + (f.root / "home").string());
    env.push_back("XDG_CONFIG_HOME=" + (f.root / "config").string());
    env.push_back("XDG_RUNTIME_DIR=" + (f.root / "runtime").string());
    return env;
}

// Seconds from the spawn to the child's mark; negative on failure.
double TimeToShown(const std::string& program, const std::vector<std::string>& env)
{
    int out[2];
    if (pipe(out) != 0)
        return -1;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_addclose(&fa, out[0]);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> envp;
    for (const std::string& s : env)
        envp.push_back(const_cast<char*>(s.c_str()));
    envp.push_back(nullptr);
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};

    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, program.c_str(), &fa, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&fa);
    close(out[1]);
    if (rc != 0) {
        close(out[0]);
        return -1;
    }
    std::string got;
    double seconds = -1;
    char buf[256];
    for (;;) {
        pollfd p{out[0], POLLIN, 0};
        if (poll(&p, 1, 30000) <= 0)
            break;
        const ssize_t n = read(out[0], buf, sizeof buf);
        if (n <= 0)
            break;
        got.append(buf, size_t(n));
        if (got.find("VOCANTRA_SHOWN") != std::string::npos) {
            seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            break;
        }
    }
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return seconds;
}

void BM_StartupToMainWindow(benchmark::State& state)
{
    ChildFolders folders;
    const auto env = ChildEnvironment(folders);
    const std::string program = (BenchDir().parent_path() / "src" / "vocantra").string();
    const std::string bare = (BenchDir() / "bare_window").string();
    const std::string dialog = (BenchDir() / "login_dialog").string();
    const std::string libraries = (BenchDir() / "libraries_only").string();
    // The first start copies the shipped files into the data folder; the
    // figures are for the usual start, so do that once outside the timing.
    if (TimeToShown(program, env) < 0) {
        state.SkipWithError("the program did not show its main window");
        return;
    }
    std::vector<double> program_s, dialog_s, bare_s, libraries_s;
    for (auto _ : state) {
        const double d = TimeToShown(dialog, env);
        const double b = TimeToShown(bare, env);
        const double l = TimeToShown(libraries, env);
        const double p = TimeToShown(program, env);
        if (d < 0 || b < 0 || l < 0 || p < 0) {
            state.SkipWithError("a child did not show its window");
            return;
        }
        dialog_s.push_back(d);
        bare_s.push_back(b);
        libraries_s.push_back(l);
        program_s.push_back(p);
        state.SetIterationTime(p);
    }
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    const double pm = median(program_s);
    const double dm = median(dialog_s);
    const double bm = median(bare_s);
    state.counters["program_ms"] = pm * 1000;
    state.counters["login_dialog_ms"] = dm * 1000;
    state.counters["bare_ms"] = bm * 1000;
    state.counters["libraries_only_ms"] = median(libraries_s) * 1000;
    state.counters["ratio_to_dialog"] = pm / dm;
    state.counters["ratio_to_bare"] = pm / bm;
}

} // namespace

BENCHMARK(BM_StartupToMainWindow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

BENCHMARK_MAIN();
