// How long the programs take to start, side by side in one run with their
// floors: quorvane-cli --help, info and head on a 320 × 240 bitmap against
// /usr/bin/python3 -c pass (and, to show how much of that is Qt's, a program
// that only links Qt Gui: startup/QtGuiProgram.cpp), and the window
// program's time to show its window against a minimal Qt window built in
// this tree (startup/MinimalWindow.cpp).
//
// Each iteration starts the program and its floor one after the other, so
// that both see the same machine; the iteration's time is the program's
// processor time (user + system, from wait4), which other work on a shared
// machine inflates less than the wall clock. Counters: cpu_ms and wall_ms
// for the program, floor_cpu_ms and floor_wall_ms for its floor, and the
// ratios x_floor_cpu and x_floor_wall. Pin the run (taskset -c N) for steadier
// figures; the children inherit the pinning.
//
// The window's time to show is the time from starting the process to the end
// of its first top-level window's first paint: startup/FirstPaint.cpp,
// preloaded into both programs, ends the process there. It runs on Qt's
// offscreen platform (no display needed; the platform plugin is the lightest
// Qt has), and, where Xvfb is installed, on a virtual X display through the
// xcb platform the desktop uses.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

const std::string kBitmap = std::string(QUORVANE_TEST_DATA) + "/photos/astronaut-320x240.bmp";

struct Started {
    double cpuMs = 0;
    double wallMs = 0;
    bool ok = false;
};

// The environment of this process with `extra` (NAME=VALUE) set over it.
std::vector<std::string> environmentWith(const std::vector<std::string>& extra) {
    std::vector<std::string> words;
    for (char** entry = environ; *entry; ++entry) {
        const std::string word = *entry;
        bool replaced = false;
        for (const std::string& set : extra)
            replaced =
                replaced || word.compare(0, set.find('=') + 1, set, 0, set.find('=') + 1) == 0;
        if (!replaced) words.push_back(word);
    }
    words.insert(words.end(), extra.begin(), extra.end());
    return words;
}

std::vector<char*> pointers(std::vector<std::string>& words) {
    std::vector<char*> list;
    for (std::string& word : words)
        list.push_back(word.data());
    list.push_back(nullptr);
    return list;
}

// Runs the program to its end, its output to /dev/null; its processor and
// wall-clock time.
Started run(std::vector<std::string> words, std::vector<std::string> environment) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv = pointers(words), envp = pointers(environment);
    Started started;
    const auto begin = std::chrono::steady_clock::now();
    pid_t child = -1;
    const int failed = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (failed) return started;
    int status = 0;
    rusage usage{};
    if (wait4(child, &status, 0, &usage) != child) return started;
    const auto end = std::chrono::steady_clock::now();
    started.wallMs = std::chrono::duration<double, std::milli>(end - begin).count();
    started.cpuMs = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
                    (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
    started.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return started;
}

struct Program {
    std::vector<std::string> words;
    std::vector<std::string> environment;
};

// The program and its floor, interleaved.
void sideBySide(benchmark::State& state, const Program& program, const Program& floor) {
    const std::vector<std::string> programEnv = environmentWith(program.environment);
    const std::vector<std::string> floorEnv = environmentWith(floor.environment);
    double cpu = 0, wall = 0, floorCpu = 0, floorWall = 0;
    for (auto _ : state) {
        const Started ours = run(program.words, programEnv);
        const Started peer = run(floor.words, floorEnv);
        if (!ours.ok || !peer.ok) {
            state.SkipWithError(!ours.ok ? "the program failed" : "the floor failed");
            return;
        }
        state.SetIterationTime(ours.cpuMs / 1e3);
        cpu += ours.cpuMs, wall += ours.wallMs;
        floorCpu += peer.cpuMs, floorWall += peer.wallMs;
    }
    const double n = double(state.iterations());
    state.counters["cpu_ms"] = cpu / n;
    state.counters["wall_ms"] = wall / n;
    state.counters["floor_cpu_ms"] = floorCpu / n;
    state.counters["floor_wall_ms"] = floorWall / n;
    state.counters["x_floor_cpu"] = cpu / floorCpu;
    state.counters["x_floor_wall"] = wall / floorWall;
}

const Program kPython = {{"/usr/bin/python3", "-c", "pass"}, {}};

void BM_CliHelp(benchmark::State& state) {
    sideBySide(state, {{QUORVANE_CLI, "--help"}, {}}, kPython);
}
void BM_CliInfo(benchmark::State& state) {
    sideBySide(state, {{QUORVANE_CLI, "info", kBitmap}, {}}, kPython);
}
void BM_CliHead(benchmark::State& state) {
    sideBySide(state, {{QUORVANE_CLI, "head", kBitmap}, {}}, kPython);
}
// What of the command line's start is Qt's: loading Qt Core, Qt Gui and what
// they link, and making the application object.
void BM_QtGuiProgram(benchmark::State& state) {
    sideBySide(state, {{QUORVANE_QT_GUI_PROGRAM}, {}}, kPython);
}

// A virtual X display for the run, started once; its name (":N"), or
// nothing where Xvfb is not installed or does not start.
std::optional<std::string> virtualDisplay() {
    static const std::optional<std::string> display = []() -> std::optional<std::string> {
        if (access("/usr/bin/Xvfb", X_OK) != 0) return std::nullopt;
        int pipeEnds[2];
        if (pipe(pipeEnds) != 0) return std::nullopt;
        const std::string fd = std::to_string(pipeEnds[1]);
        std::vector<std::string> words = {"/usr/bin/Xvfb", "-displayfd", fd,  "-nolisten",
                                          "tcp",           "-screen",    "0", "1280x800x24"};
        std::vector<char*> argv = pointers(words);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        static pid_t server = -1;
        const int failed = posix_spawn(&server, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(pipeEnds[1]);
        if (failed) return std::nullopt;
        std::atexit([] { kill(server, SIGTERM), waitpid(server, nullptr, 0); });
        char number[16] = {};
        std::string name;
        for (ssize_t got; (got = read(pipeEnds[0], number, sizeof number)) > 0;) {
            name.append(number, std::size_t(got));
            if (name.find('\n') != std::string::npos) break;
        }
        close(pipeEnds[0]);
        while (!name.empty() && (name.back() == '\n'))
            name.pop_back();
        if (name.empty()) return std::nullopt;
        return ":" + name;
    }();
    return display;
}

void windowShows(benchmark::State& state, bool onX) {
    std::vector<std::string> environment = {"LD_PRELOAD=" QUORVANE_FIRST_PAINT};
    if (onX) {
        const std::optional<std::string> display = virtualDisplay();
        if (!display) {
            state.SkipWithError("Xvfb is not installed or did not start");
            return;
        }
        environment.push_back("DISPLAY=" + *display);
        environment.push_back("QT_QPA_PLATFORM=xcb");
    } else {
        environment.push_back("QT_QPA_PLATFORM=offscreen");
    }
    sideBySide(state, {{QUORVANE_WINDOW}, environment}, {{QUORVANE_MINIMAL_WINDOW}, environment});
}

void BM_WindowShowsOffscreen(benchmark::State& state) {
    windowShows(state, false);
}
void BM_WindowShowsOnXvfb(benchmark::State& state) {
    windowShows(state, true);
}

BENCHMARK(BM_CliHelp)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(40);
BENCHMARK(BM_CliInfo)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(40);
BENCHMARK(BM_CliHead)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(40);
BENCHMARK(BM_QtGuiProgram)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(40);
BENCHMARK(BM_WindowShowsOffscreen)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_WindowShowsOnXvfb)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace
