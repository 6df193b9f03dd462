// The host program as a user meets it: its exit code and the exact words on stdout and stderr for
// --help, a refused argument, a module folder without the modules, and a buffer size that the
// driver refuses.
#include "apps/asio_host/HostArguments.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// POSIX leaves this declaration to the program. It stands outside the unnamed namespace, where it
// would name a variable other than the C library's.
extern char** environ;

namespace {

// An exit status is 0 to 255, so an exitCode of -1 means that the program did not start or did not
// exit normally, and it fails a check for any real code.
struct Outcome {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// A file that cannot be opened reads as empty text.
std::string ReadAll(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class HostProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test's name keep tests that run side by side apart. Removing the
        // folder first clears what an earlier process with the same id may have left.
        dir_ = std::filesystem::temp_directory_path() /
               ("vx_asio_host_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    // Runs the program with the arguments, and VX_MODULE_PATH set to modulePath unless null.
    Outcome Run(std::vector<std::string> args, const char* modulePath = nullptr) {
        // env and args own the text, while envp and argv hold pointers into it. Both string
        // vectors must therefore be complete before the first pointer is taken, since a later
        // insert could move the strings.
        std::vector<std::string> env;
        // The inherited VX_MODULE_PATH is left out when a new one follows; otherwise the program
        // would get two entries of that name.
        for (char** e = environ; *e != nullptr; ++e)
            if (modulePath == nullptr || std::string(*e).rfind("VX_MODULE_PATH=", 0) != 0)
                env.push_back(*e);
        if (modulePath != nullptr)
            env.push_back(std::string("VX_MODULE_PATH=") + modulePath);
        args.insert(args.begin(), ASIO_HOST_PROGRAM);
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (std::string& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);

        // Files, unlike pipes, let the program write any amount while nobody reads. They are
        // truncated on opening because a test may run the program twice, and a shorter second text
        // would keep the tail of the first.
        const std::filesystem::path out = dir_ / "out";
        const std::filesystem::path err = dir_ / "err";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        pid_t pid = 0;
        Outcome outcome;
        // posix_spawn does not search PATH, so argv[0] must be the program's path. It returns the
        // error number, with 0 for success.
        const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        // An ASSERT would not compile here, as it returns without a value, so the failure is
        // recorded and the function returns by hand.
        EXPECT_EQ(spawned, 0);
        if (spawned != 0)
            return outcome;
        int status = 0;
        // The output is read after the wait, when the program has finished writing it.
        waitpid(pid, &status, 0);
        outcome.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        outcome.out = ReadAll(out);
        outcome.err = ReadAll(err);
        return outcome;
    }

    std::filesystem::path dir_;
};

TEST_F(HostProgramTest, HelpPrintsTheUsageAndExitsZero) {
    const Outcome help = Run({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_EQ(help.out, AsioHost::UsageText());
    EXPECT_EQ(help.err, "");
}

TEST_F(HostProgramTest, ARefusedArgumentIsNamedOnStderrWithTheUsage) {
    // A valid option comes first, so the refusal is for a later argument. Exit code 2 is for
    // refused arguments; the failures after them, tested below, give 1.
    const Outcome unknown = Run({"--seconds", "1", "--bogus"});
    EXPECT_EQ(unknown.exitCode, 2);
    EXPECT_EQ(unknown.out, "");
    EXPECT_EQ(unknown.err, "asio_host: unknown argument \"--bogus\"\n" + AsioHost::UsageText());

    const Outcome size = Run({"--buffer-size", "0"});
    EXPECT_EQ(size.exitCode, 2);
    EXPECT_EQ(size.err, "asio_host: --buffer-size \"0\" is not a whole number of frames from 1 "
                        "to 65536\n" +
                            AsioHost::UsageText());
}

// Without its modules the host runs nothing and says which module it looked for, and where.
TEST_F(HostProgramTest, AMissingModuleIsNamedWithTheFoldersSearched) {
    const Outcome none = Run({"--seconds", "1"}, "/nonexistent");
    EXPECT_EQ(none.exitCode, 1);
    EXPECT_EQ(none.out, "");
    EXPECT_EQ(none.err, "asio_host: module Lumeno.dll not found: no Lumeno.so in /nonexistent "
                        "(VX_MODULE_PATH)\n");

    // A folder with the ASIO driver but not the client library's stand-in.
    const char* modules = std::getenv("VX_MODULE_PATH");
    // The real Lumeno.so is linked from this folder, and a path must not be built from null.
    ASSERT_NE(modules, nullptr);
    std::filesystem::create_symlink(std::filesystem::path(modules) / "Lumeno.so",
                                    dir_ / "Lumeno.so");
    // Lumeno is found in the second folder, so the search does not stop at a folder that lacks it,
    // and Pellicor becomes the module named.
    const std::string folders = "/nonexistent:" + dir_.string();
    const Outcome partial = Run({"--seconds", "1"}, folders.c_str());
    EXPECT_EQ(partial.exitCode, 1);
    EXPECT_EQ(partial.err, "asio_host: module Pellicor.dll not found: no Pellicor.so in "
                           "/nonexistent, " +
                               dir_.string() + " (VX_MODULE_PATH)\n");
}

// A size the driver refuses ends the run before streaming, with the sizes the driver accepts.
TEST_F(HostProgramTest, ARefusedBufferSizeSaysWhichSizesTheDriverAccepts) {
    // 100 passes the argument check, which allows 1 to 65536, so the refusal is the driver's: 100
    // is 36 above the least size of 64, not a multiple of 32. It is reported on stdout as the
    // run's result.
    const Outcome refused = Run({"--seconds", "1", "--buffer-size", "100"});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_TRUE(refused.out.ends_with("\nresult: FAIL: the driver refuses a buffer size of 100 "
                                      "frames: it accepts 64 to 4096 frames in steps of 32 "
                                      "(preferred 512)\n"))
        << refused.out;
    // The newlines on both sides make this match a whole line of the report.
    EXPECT_NE(refused.out.find("\nswitches: 0\n"), std::string::npos) << refused.out;
}

} // namespace
