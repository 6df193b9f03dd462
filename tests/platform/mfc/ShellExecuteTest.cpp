// ShellExecuteW's "open": the record of every call, targets that reach the desktop's launcher as
// one argument (a fake launcher on PATH writes what it got), a program started as a process, and
// the failures.
#include "platform/base/Status.h"
#include "platform/base/Utf16.h"
#include "platform/user32/Windows.h"
#include "platform/win32/Paths.h"
#include "platform/win32/Shell.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The fixture gives each test a temporary C: drive, a PATH holding a single fake launcher, and a
// FIFO. ShellExecuteW starts a shell script from there, the script writes its own path and
// arguments into the FIFO, and StartedArgv reads them back for comparison. The shim's list of
// recorded calls is the second thing the tests look at. SetUp turns record-only mode off so that
// programs really start, and TearDown turns it on again.
class ShellExecuteTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "vx_shell_XXXXXX").string();
        // mkdtemp replaces the X's in place, so the string must be writable and holds the real
        // directory name afterwards.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        fs::create_directories(root_ / "drive");
        fs::create_directories(root_ / "bin");
        fs::create_directories(root_ / "empty");
        fifo_ = root_ / "argv";
        ASSERT_EQ(mkfifo(fifo_.c_str(), 0600), 0);
        plat::SetDriveRoot(u'C', (root_ / "drive").string());
        const char* path = std::getenv("PATH");
        // Copied before setenv, which may invalidate the pointer getenv returned.
        savedPath_ = path ? path : "";
        // PATH is replaced rather than extended, so a launcher installed on the machine can't be
        // started by accident.
        setenv("PATH", (root_ / "bin").c_str(), 1);
        WriteArgvScript(root_ / "bin" / "xdg-open");
        plat::SetShellRecordOnly(false);
        plat::ClearShellExecutions();
    }
    void TearDown() override {
        setenv("PATH", savedPath_.c_str(), 1);
        plat::SetShellRecordOnly(true);
        plat::SetDriveRoot(u'C', "");
        fs::remove_all(root_);
    }

    // A program that writes its arguments, each ended by a zero byte, into the FIFO.
    void WriteArgvScript(const fs::path& at) {
        fs::create_directories(at.parent_path());
        // The script sends $0 first, so the path it was started by is checked too. A zero byte
        // after each argument keeps blanks inside an argument distinct from the gap between two.
        // The stream is a temporary and closes at the end of the statement, before anything
        // executes the file.
        std::ofstream(at) << "#!/bin/sh\nfor a in \"$0\" \"$@\"; do printf '%s\\0' \"$a\"; done > '"
                          << fifo_.string() << "'\n";
        fs::permissions(at, fs::perms::owner_all);
    }

    // What the started program wrote: waits for it to open the FIFO and read to its end.
    std::vector<std::string> StartedArgv() {
        // Without O_NONBLOCK this open would block until a writer came, and the deadline below
        // could not end the wait.
        const int fd = open(fifo_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        EXPECT_GE(fd, 0);
        std::string data;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        // A read of zero bytes means the end only after data has arrived; before that it just
        // means no writer has the FIFO open yet.
        for (bool seenWriter = false;;) {
            pollfd p{fd, POLLIN, 0};
            // Worked out anew on each turn, so the 60 seconds bound the whole wait and not each
            // poll.
            const int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                  deadline - std::chrono::steady_clock::now())
                                                  .count());
            if (left <= 0 || poll(&p, 1, left) <= 0) {
                ADD_FAILURE() << "no program wrote its arguments";
                break;
            }
            char buffer[4096];
            const ssize_t n = read(fd, buffer, sizeof buffer);
            if (n > 0) {
                data.append(buffer, static_cast<size_t>(n));
                seenWriter = true;
            } else if (n == 0 && seenWriter) {
                break;
            }
        }
        close(fd);
        std::vector<std::string> argv;
        // Keeps only pieces that end in a zero byte: "a\0b c\0" gives "a" and "b c", and an
        // unfinished tail is dropped.
        for (size_t start = 0, end; (end = data.find('\0', start)) != std::string::npos;
             start = end + 1)
            argv.push_back(data.substr(start, end - start));
        return argv;
    }

    ULONG_PTR Open(const std::u16string& target, LPCWSTR parameters = nullptr,
                   LPCWSTR verb = u"open") {
        // The returned handle is really a number, a status to compare, so it is cast back to an
        // integer.
        return reinterpret_cast<ULONG_PTR>(
            ShellExecuteW(nullptr, verb, target.c_str(), parameters, nullptr, SW_SHOWNORMAL));
    }

    fs::path root_;
    fs::path fifo_;
    std::string savedPath_;
};

TEST_F(ShellExecuteTest, RecordOnlyAnswersTheScriptedValueAndRecordsTheCall) {
    plat::SetShellRecordOnly(true, 33);
    EXPECT_EQ(Open(u"https://example.test/support"), 33u);
    // The file does not exist, yet the answer is still 33: record-only mode does not look the
    // target up. The null verb is recorded as an empty string.
    EXPECT_EQ(reinterpret_cast<ULONG_PTR>(ShellExecuteA(
                  nullptr, nullptr, "C:\\missing \xc3\xa9.txt", "-x", nullptr, SW_SHOW)),
              33u);
    const std::vector<plat::ShellExecution> calls = plat::ShellExecutions();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].verb, "open");
    EXPECT_EQ(calls[0].file, "https://example.test/support");
    EXPECT_EQ(calls[0].parameters, "");
    EXPECT_EQ(calls[0].showCommand, SW_SHOWNORMAL);
    EXPECT_EQ(calls[0].result, 33u);
    EXPECT_EQ(calls[1].verb, "");
    EXPECT_EQ(calls[1].file, "C:\\missing \xc3\xa9.txt");
    EXPECT_EQ(calls[1].parameters, "-x");
    EXPECT_EQ(calls[1].showCommand, SW_SHOW);
}

TEST_F(ShellExecuteTest, AddressesAndDocumentsReachTheLauncherAsOneUnchangedArgument) {
    std::ofstream(root_ / "drive" / "read me.txt") << "text";
    struct Row {
        const char* what;
        std::u16string target;
        std::string argument;
    };
    // The document row asks for READ ME.TXT while the disk has "read me.txt"; the launcher must
    // get the host path in the spelling on disk.
    const Row rows[] = {
        {"a web address with blanks, quotes, a semicolon and a substitution",
         u"https://example.test/q?a=1 b \"c\";$(x)`id`",
         "https://example.test/q?a=1 b \"c\";$(x)`id`"},
        {"mail, in upper case", u"MAILTO:someone@example.test", "MAILTO:someone@example.test"},
        {"an existing document", u"C:\\READ ME.TXT", (root_ / "drive" / "read me.txt").string()},
    };
    const std::string launcher = (root_ / "bin" / "xdg-open").string();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(Open(row.target), kShellExecuteStarted);
        // Reading to the end before the next row starts keeps two launchers from mixing their
        // output in the one FIFO.
        EXPECT_EQ(StartedArgv(), (std::vector<std::string>{launcher, row.argument}));
    }
    const std::vector<plat::ShellExecution> calls = plat::ShellExecutions();
    ASSERT_EQ(calls.size(), 3u);
    // The record keeps the target as the caller wrote it.
    EXPECT_EQ(calls[0].file, plat::Utf16ToUtf8(rows[0].target));
    EXPECT_EQ(calls[0].showCommand, SW_SHOWNORMAL);
    EXPECT_EQ(calls[0].result, kShellExecuteStarted);
}

TEST_F(ShellExecuteTest, AProgramStartsAsAProcessWithItsParameters) {
    WriteArgvScript(root_ / "drive" / "Tools" / "tool");
    // Directory and file name both differ in case from the disk. The two blanks between the
    // parameters separate them once and yield no empty argument.
    EXPECT_EQ(Open(u"C:\\tools\\TOOL", u"one  two"), kShellExecuteStarted);
    EXPECT_EQ(StartedArgv(), (std::vector<std::string>{
                                 (root_ / "drive" / "Tools" / "tool").string(), "one", "two"}));
}

TEST_F(ShellExecuteTest, MissingFilesOtherVerbsAndNoLauncherFail) {
    EXPECT_EQ(Open(u"C:\\nowhere\\file.txt"), SE_ERR_FNF);
    EXPECT_EQ(Open(u"C:\\bad|name"), SE_ERR_FNF);
    // The launcher is still on PATH here, so it is the verb that makes this call fail.
    EXPECT_EQ(Open(u"https://example.test", nullptr, u"print"), SE_ERR_NOASSOC);
    setenv("PATH", (root_ / "empty").c_str(), 1);
    EXPECT_EQ(Open(u"https://example.test"), SE_ERR_NOASSOC);
    std::vector<ULONG_PTR> results;
    // Failed calls are recorded as well, in the order they were made.
    for (const plat::ShellExecution& call : plat::ShellExecutions())
        results.push_back(call.result);
    EXPECT_EQ(results,
              (std::vector<ULONG_PTR>{SE_ERR_FNF, SE_ERR_FNF, SE_ERR_NOASSOC, SE_ERR_NOASSOC}));
}

} // namespace
