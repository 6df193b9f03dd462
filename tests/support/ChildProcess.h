// A program run by a test as a child process, with its standard output read line by line while
// it runs: what tests that drive another program, or another instance of a program, use. Waits
// are for lines and for the end of the process, bounded only so that a broken child fails a test
// instead of hanging it (it is killed when the guard runs out or the object goes first).
#pragma once

#include "tests/support/LineReader.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <optional>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

extern char** environ;

namespace testsupport {

class ChildProcess {
public:
    static constexpr std::chrono::seconds kGuard{60};

    // Starts the program with the arguments, in this process's environment with `variables`
    // ("NAME=value") set over it; inherited variables whose names start with `unsetPrefix`
    // (when not empty) are left out.
    ChildProcess(const std::string& program, const std::vector<std::string>& arguments,
                 const std::vector<std::string>& variables = {},
                 const std::string& unsetPrefix = {}) {
        int out[2];
        if (pipe2(out, O_CLOEXEC) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        std::vector<std::string> argumentText{program};
        argumentText.insert(argumentText.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (std::string& a : argumentText)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<std::string> environment;
        for (char** v = environ; *v; ++v) {
            const std::string variable(*v);
            const std::string name = variable.substr(0, variable.find('=') + 1);
            bool replaced = !unsetPrefix.empty() && variable.rfind(unsetPrefix, 0) == 0;
            for (const std::string& set : variables)
                replaced = replaced || set.rfind(name, 0) == 0;
            if (!replaced)
                environment.push_back(variable);
        }
        environment.insert(environment.end(), variables.begin(), variables.end());
        std::vector<char*> envp;
        for (std::string& v : environment)
            envp.push_back(v.data());
        envp.push_back(nullptr);
        if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        out_ = out[0];
    }
    ~ChildProcess() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0)
            close(out_);
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool Started() const { return pid_ > 0; }
    // The next line it says; none when its output ended or the guard ran out (it is then
    // killed).
    std::optional<std::string> Line() {
        ReadLine read = NextLine(out_, buffer_, kGuard);
        if (read.timedOut && pid_ > 0)
            kill(pid_, SIGKILL);
        return read.line;
    }
    // Every line up to the end of its output.
    std::vector<std::string> Rest() {
        std::vector<std::string> lines;
        while (std::optional<std::string> line = Line())
            lines.push_back(*line);
        return lines;
    }
    // Its exit code as a program's int (a status of 255 is -1) once it has ended; -1000 when a
    // signal ended it.
    int ExitCode() {
        int status = 0;
        if (pid_ <= 0 || waitpid(pid_, &status, 0) != pid_)
            return -1000;
        pid_ = -1;
        return WIFEXITED(status) ? static_cast<signed char>(WEXITSTATUS(status)) : -1000;
    }

private:
    pid_t pid_ = -1;
    int out_ = -1;
    std::string buffer_;
};

} // namespace testsupport
