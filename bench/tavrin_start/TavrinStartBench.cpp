// The Tavrin program's start: each iteration runs the program offscreen in a process of its own
// (`--offscreen`: it closes as soon as a frame of its main window has shown the device) and reads
// the two times it reports from its own start (its exec): "first frame ms", to the first frame of
// its main window presented, and "device shown ms", to the first frame whose screens show the
// device's values (goal: 250 ms or less). The floor, timed in the same run, is the same program
// refused at its first option: the process's start and end with every library loaded, and
// nothing of the machine or the window. Each run has a data folder, registry and runtime folder of
// its own, and no display. The iteration's time is the device shown.
//
// Reading the figures: all are wall times, so on a busy machine they grow with its load (each
// thread waits for a processor); the ratios to the floor and a run on a quiet machine say more
// than one absolute figure. The program counts from its executable's first code, after the
// dynamic loader mapped it and its libraries, which the floor includes. Where the time goes: a
// release build with temporary time stamps, or valgrind --tool=callgrind for the instructions of
// each step (the machine's boot is mostly waiting for its simulated USB frames, and runs beside
// the program's first steps).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

struct Outcome {
    bool started = false;
    int status = -1;
    std::string out;
    double wallMs = 0;
};

// The environment of a run: the caller's without DISPLAY, with the run's own folders.
std::vector<std::string> RunEnvironment(const std::filesystem::path& folder) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        if (name != "DISPLAY" && name != "XDG_DATA_HOME" && name != "XDG_RUNTIME_DIR" &&
            name != "VX_REGISTRY_FILE" && name != "VX_SHELL_EXECUTE")
            env.push_back(entry);
    }
    env.push_back("XDG_DATA_HOME=" + (folder / "data").string());
    env.push_back("XDG_RUNTIME_DIR=" + (folder / "run").string());
    env.push_back("VX_REGISTRY_FILE=");
    env.push_back("VX_SHELL_EXECUTE=record");
    return env;
}

Outcome RunProgram(const std::vector<std::string>& arguments,
                   const std::vector<std::string>& environment) {
    Outcome outcome;
    int out[2];
    if (pipe(out) != 0)
        return outcome;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    // The refused start's usage and any message box go nowhere.
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::vector<char*> argv{const_cast<char*>(TAVRIN_PROGRAM)};
    for (const std::string& a : arguments)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& e : environment)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    pid_t pid = -1;
    const auto start = std::chrono::steady_clock::now();
    const int spawned =
        posix_spawn(&pid, TAVRIN_PROGRAM, &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (spawned == 0) {
        outcome.started = true;
        char buffer[4096];
        for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;)
            outcome.out.append(buffer, static_cast<size_t>(n));
        waitpid(pid, &outcome.status, 0);
    }
    outcome.wallMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    close(out[0]);
    return outcome;
}

// The number after "key: " in the program's lines; negative without one.
double Value(const std::string& out, const std::string& key) {
    const size_t at = out.find("\n" + key + ": ");
    if (at == std::string::npos)
        return -1;
    const char* text = out.c_str() + at + key.size() + 3;
    char* end = nullptr;
    const double value = std::strtod(text, &end);
    return end == text ? -1 : value;
}

void DeviceShown(benchmark::State& state) {
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("tavrin_start_" + std::to_string(getpid()));
    std::filesystem::create_directories(folder / "run");
    const std::vector<std::string> env = RunEnvironment(folder);
    const std::string png = (folder / "start.png").string();
    double firstTotal = 0, shownTotal = 0, floorTotal = 0;
    for (auto _ : state) {
        const Outcome run = RunProgram({"--offscreen", "--seconds", "30", "--png", png}, env);
        const double first = Value("\n" + run.out, "first frame ms");
        const double shown = Value("\n" + run.out, "device shown ms");
        if (!run.started || first < 0 || shown < 0) {
            state.SkipWithError("the program showed no frame with the device");
            break;
        }
        state.SetIterationTime(shown / 1000.0);
        firstTotal += first;
        shownTotal += shown;
        const Outcome refused = RunProgram({"--seconds", "refused"}, env);
        if (!refused.started || !WIFEXITED(refused.status) || WEXITSTATUS(refused.status) != 2) {
            state.SkipWithError("the refused start did not end with 2");
            break;
        }
        floorTotal += refused.wallMs;
    }
    std::filesystem::remove_all(folder);
    const double runs = static_cast<double>(state.iterations());
    if (runs > 0 && floorTotal > 0) {
        state.counters["first_frame_ms"] = firstTotal / runs;
        state.counters["device_shown_ms"] = shownTotal / runs;
        state.counters["floor_ms"] = floorTotal / runs;
        state.counters["first_frame_vs_floor"] = firstTotal / floorTotal;
        state.counters["device_shown_vs_floor"] = shownTotal / floorTotal;
    }
}
BENCHMARK(DeviceShown)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
