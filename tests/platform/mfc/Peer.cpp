/*
 * Starts the peer program with pipes as its standard input and output and trades lines with it.
 * Before the tests run, a global gtest environment points XDG_RUNTIME_DIR at a fresh temporary
 * folder, which peers started later inherit through the environment. The constructor returns only
 * after the peer's "ready" line; the destructor closes the input, which ends the peer, and checks
 * its exit code.
 */
#include "tests/platform/mfc/Peer.h"

#include "tests/support/LineReader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <spawn.h>
#include <string_view>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

// The private runtime folder of the process and its peers.
class PrivateRuntime : public ::testing::Environment {
public:
    void SetUp() override {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "vx_bridge_XXXXXX").string();
        // mkdtemp writes the final name into the pattern, so folder_ may only be copied
        // afterwards.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
        setenv("XDG_RUNTIME_DIR", folder_.c_str(), 1);
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

private:
    std::string folder_;
};

// Registered during static initialisation, before main runs the tests. gtest owns the object and
// deletes it.
[[maybe_unused]] ::testing::Environment* const gRuntime =
    ::testing::AddGlobalTestEnvironment(new PrivateRuntime);

} // namespace

namespace {

// `environ` with `changes` made.
std::vector<std::string> ChangedEnvironment(const Peer::Environment& changes) {
    std::vector<std::string> variables;
    for (char** v = environ; *v; ++v) {
        const std::string_view variable(*v);
        const bool changed = std::any_of(changes.begin(), changes.end(), [&](const auto& change) {
            // The "=" is part of the comparison, so a change to "HOME" drops "HOME=/x" but leaves
            // "HOMEPAGE=/y" alone.
            return variable.substr(0, change.first.size() + 1) == change.first + "=";
        });
        if (!changed)
            variables.emplace_back(variable);
    }
    for (const auto& [name, value] : changes)
        if (value)
            variables.push_back(name + "=" + *value);
    return variables;
}

} // namespace

Peer::Peer(const Environment& changes) {
    int in[2], out[2];
    // Without O_CLOEXEC the peer would inherit the write end of its own input and never see it
    // end. The dup2 copies on 0 and 1 do stay open.
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "no pipes";
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    char program[] = VX_MFC_PEER;
    char* argv[] = {program, nullptr};
    std::vector<std::string> variables = ChangedEnvironment(changes);
    std::vector<char*> envp;
    for (std::string& v : variables)
        envp.push_back(v.data());
    envp.push_back(nullptr);
    const int spawned = posix_spawn(&pid, program, &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The peer's ends are closed here, so that reading out_ reports the end once the peer exits.
    close(in[0]);
    close(out[1]);
    in_ = in[1];
    out_ = out[0];
    if (spawned != 0) {
        pid = -1;
        ADD_FAILURE() << "mfc_peer did not start";
        return;
    }
    const std::string ready = Line();
    EXPECT_EQ(ready, "ready " + std::to_string(pid));
}

Peer::~Peer() {
    // Must precede waitpid: the peer runs until its input ends, so waiting first would block
    // forever.
    if (in_ >= 0)
        close(in_);
    if (pid > 0) {
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    }
    if (out_ >= 0)
        close(out_);
}

void Peer::Send(const std::string& command) {
    const std::string line = command + "\n";
    ASSERT_EQ(write(in_, line.data(), line.size()), static_cast<ssize_t>(line.size()));
}

std::string Peer::Line() {
    testsupport::ReadLine read = testsupport::NextLine(out_, buffer_, std::chrono::seconds(60));
    if (!read.line) {
        ADD_FAILURE() << (read.timedOut ? "the peer said nothing" : "the peer's output ended");
        return {};
    }
    return *read.line;
}

void Peer::Kill() {
    if (pid <= 0)
        return;
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    // Tells the destructor that the peer is already reaped, so it neither waits again nor fails
    // over the SIGKILL status.
    pid = -1;
}
