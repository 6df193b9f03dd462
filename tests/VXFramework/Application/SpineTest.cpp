// The application shell's whole run, in spine_app as a child process: the order of start-up,
// idle passes and shutdown, and every failure path of start-up with its boxes and exit code.
#include "tests/support/LineReader.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

extern char** environ;

namespace {

struct SpineRun {
    std::vector<std::string> lines;
    int exitCode = -1000; // the process's exit status as the entry's int (255 is -1)
};

// Runs spine_app with the arguments and extra environment variables; its output lines and exit
// code once it has ended.
SpineRun RunSpine(const std::vector<std::string>& arguments,
             const std::vector<std::pair<std::string, std::string>>& variables) {
    SpineRun run;
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "no pipe";
        return run;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::vector<std::string> argumentText{VX_SPINE_APP};
    argumentText.insert(argumentText.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& a : argumentText)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> environment;
    for (char** v = environ; *v; ++v) {
        const std::string variable(*v);
        if (variable.rfind("SPINE_", 0) != 0)
            environment.push_back(variable);
    }
    for (const auto& [name, value] : variables)
        environment.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (std::string& v : environment)
        envp.push_back(v.data());
    envp.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, VX_SPINE_APP, &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (spawned != 0) {
        close(out[0]);
        ADD_FAILURE() << "spine_app did not start";
        return run;
    }
    std::string buffer;
    while (true) {
        testsupport::ReadLine read =
            testsupport::NextLine(out[0], buffer, std::chrono::seconds(60));
        if (!read.line) {
            EXPECT_FALSE(read.timedOut) << "spine_app hangs";
            if (read.timedOut)
                kill(pid, SIGKILL);
            break;
        }
        run.lines.push_back(*read.line);
    }
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status))
        run.exitCode = static_cast<signed char>(WEXITSTATUS(status));
    return run;
}

using Lines = std::vector<std::string>;

const std::string kBuiltInBox =
    "box Error|The application encountered problems during startup and will now close.";
const std::string kTableBox = "box Spine start-up|Spine could not start.";

TEST(SpineTest, AWindowlessRunEndsAtTheQuitWithTheShutdownInOrderAndGdiplusLast) {
    const SpineRun run = RunSpine({}, {});
    EXPECT_EQ(run.lines, (Lines{"startup", "debug - -1 no console", "idle 1", "idle 0", "idle 0",
                                "idle 1", "exit request", "shutdown", "idle after exit none",
                                "released gdi+ up", "entry returned gdi+ down", "exit 1"}));
    EXPECT_EQ(run.exitCode, 1);
}

TEST(SpineTest, EachStartUpFailureHasItsBoxAndExitCode) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> variables;
        Lines lines;
        int exitCode;
    };
    const Case cases[] = {
        {"OLE fails", {{"SPINE_FAULTS", "AfxOleInit"}}, {kTableBox, "entry returned gdi+ down", "exit 1"}, 1},
        {"no skin", {{"SPINE_FAULTS", "LoadResource=APP_SKINS"}}, {kBuiltInBox, "entry returned gdi+ down", "exit -1"}, -1},
        {"AfxWinInit fails", {{"SPINE_FAULTS", "AfxWinInit"}}, {"entry returned gdi+ down", "exit -1"}, -1},
        {"another negative start-up result",
         {{"SPINE_STARTUP", "80004005"}},
         {"startup", "debug - -1 no console", "shutdown", "released gdi+ up",
          kTableBox, "entry returned gdi+ down", "exit -1"},
         -1},
        {"GDI+ does not start",
         {{"SPINE_FAULTS", "GdiplusStartup"}},
         {"startup", "debug - -1 no console", "idle 1", "idle 0", "idle 0", "idle 1", "exit request",
          "shutdown", "idle after exit none", "released gdi+ down", "entry returned gdi+ down",
          "exit 1"},
         1},
    };
    for (const Case& c : cases) {
        const SpineRun run = RunSpine({}, c.variables);
        EXPECT_EQ(run.lines, c.lines) << c.name;
        EXPECT_EQ(run.exitCode, c.exitCode) << c.name;
    }
}

TEST(SpineTest, TheDebugOptionsOfTheCommandLineInAnyCase) {
    struct Case {
        std::vector<std::string> arguments;
        std::string debugLine;
    };
    const Case cases[] = {
        {{"-debug_console"}, "debug - -1 console"},
        {{"-debug_console:9999:myhost"}, "debug MYHOST 9999 no console"},
        {{"-DEBUG_CONSOLE:9999"}, "debug - 9999 no console"},
        {{"-DEBUG_CONSOLE:9"}, "debug - -1 no console"},
        {{"-DEBUG_CONSOLE:99999:myhost"}, "debug - -1 no console"},
    };
    for (const Case& c : cases) {
        const SpineRun run = RunSpine(c.arguments, {});
        ASSERT_GE(run.lines.size(), 2u) << c.arguments[0];
        EXPECT_EQ(run.lines[1], c.debugLine) << c.arguments[0];
        EXPECT_EQ(run.exitCode, 1) << c.arguments[0];
    }
}

} // namespace
