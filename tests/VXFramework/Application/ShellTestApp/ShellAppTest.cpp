// The shell end to end on the offscreen window layer: the test program started, driven by
// injected input and closed, inside this process (one run per process) and as child processes:
// the window starts fixed-size and active and shows its controls; a click, Tab and a hot key
// reach the application; the hot keys Ctrl+C and Ctrl+V copy and paste the text box's text
// through the clipboard service; a close from the frame saves the placement and ends with 1, and
// the next run restores it; a second start hands over its command line and ends with -1, and
// the first instance is raised.
#include "platform/base/Utf16.h"
#include "platform/win32/MessageBox.h"
#include "tests/VXFramework/Application/ShellTestApp/ShellTestApp.h"
#include "tests/support/ChildProcess.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace shelltest {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

// A folder of its own for this process and its children (runtime folder or registry file),
// removed with the object.
struct PrivateFolder {
    PrivateFolder() {
        std::string name = (fs::temp_directory_path() / "vx_shell_XXXXXX").string();
        path = mkdtemp(name.data()) ? name : std::string();
    }
    ~PrivateFolder() {
        if (!path.empty())
            fs::remove_all(path);
    }
    std::string path;
};

// The lines of a run without its placement line, which the test looks at on its own.
std::pair<Lines, std::string> SplitPlacement(const Lines& lines) {
    Lines rest;
    std::string placement;
    for (const std::string& line : lines)
        (line.rfind("placement", 0) == 0 ? placement : rest.emplace_back()) = line;
    return {rest, placement};
}

// A run of the program inside this process. The MFC application object is the process's, so a
// process runs the program once: a test that finds a run made already runs itself again in a
// child process (this test alone) and passes when that child passes.
class ShellInProcessTest : public ::testing::Test {
protected:
    static bool& Ran() {
        static bool ran = false;
        return ran;
    }

    // The scenario's lines and the exit code; false when the test ran in a child instead.
    bool Run(const std::string& scenario, Lines& lines, int& exitCode) {
        if (std::exchange(Ran(), true)) {
            const ::testing::TestInfo* info =
                ::testing::UnitTest::GetInstance()->current_test_info();
            testsupport::ChildProcess self(
                fs::read_symlink("/proc/self/exe").string(),
                {std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name()});
            const Lines output = self.Rest();
            EXPECT_EQ(self.ExitCode(), 0) << ::testing::PrintToString(output);
            return false;
        }
        // Windows and named mutexes of this process alone; the registry in memory.
        setenv("XDG_RUNTIME_DIR", runtime.path.c_str(), 1);
        setenv("VX_REGISTRY_FILE", "", 1);
        plat::SetMessageBoxHandler([](const plat::MessageBoxCall& call) {
            Say("box " + plat::Utf16ToUtf8(call.caption) + "|" + plat::Utf16ToUtf8(call.text));
            return IDOK;
        });
        SetScenario(NamedScenario(scenario));
        exitCode = RunShell({"shell_test_app"});
        lines = ShellLog();
        return true;
    }

    PrivateFolder runtime;
};

TEST_F(ShellInProcessTest, TheWindowStartsFixedSizeAndActiveAndShowsItsControls) {
    Lines lines;
    int exitCode = 0;
    if (!Run("look", lines, exitCode))
        return;
    const auto [rest, placement] = SplitPlacement(lines);
    EXPECT_EQ(rest, (Lines{"shown", "style ca0000", "button drawn", "label drawn", "overlay drawn",
                           "exit requested", "exit 1"}));
    EXPECT_EQ(placement.rfind("placement 0 0 ", 0), 0u) << placement;
    EXPECT_EQ(exitCode, 1);
}

TEST_F(ShellInProcessTest, AClickTabAndAHotKeyReachTheApplication) {
    Lines lines;
    int exitCode = 0;
    if (!Run("input", lines, exitCode))
        return;
    EXPECT_EQ(SplitPlacement(lines).first,
              (Lines{"shown", "clicks 1", "focus buttonGo", "hot key at idle 1, elsewhere 0",
                     "exit requested", "exit 1"}));
    EXPECT_EQ(exitCode, 1);
}

TEST_F(ShellInProcessTest, TheHotKeysOfCopyAndPasteGoThroughTheClipboardService) {
    Lines lines;
    int exitCode = 0;
    if (!Run("clipboard", lines, exitCode))
        return;
    EXPECT_EQ(SplitPlacement(lines).first,
              (Lines{"shown", "clipboard copy me after 1 copy requests", "text box copy mecopy me",
                     "exit requested", "exit 1"}));
    EXPECT_EQ(exitCode, 1);
}

TEST_F(ShellInProcessTest, ACloseFromTheFrameSavesThePlacementAndEndsWithOne) {
    Lines lines;
    int exitCode = 0;
    if (!Run("move and close", lines, exitCode))
        return;
    const auto [rest, placement] = SplitPlacement(lines);
    EXPECT_EQ(rest, (Lines{"shown", "moved", "exit 1"}));
    EXPECT_EQ(placement.rfind("placement 200 150 ", 0), 0u) << placement;
    EXPECT_EQ(exitCode, 1);
}

// The program as child processes, each with its own scenario, sharing a runtime folder and a
// registry file of their own.
class ShellChildTest : public ::testing::Test {
protected:
    testsupport::ChildProcess Start(const std::string& scenario,
                                    const std::vector<std::string>& arguments = {}) {
        return testsupport::ChildProcess(VX_SHELL_TEST_APP, arguments,
                                         {"SHELL_SCENARIO=" + scenario,
                                          "XDG_RUNTIME_DIR=" + folder.path,
                                          "VX_REGISTRY_FILE=" + folder.path + "/Registry.txt"});
    }

    PrivateFolder folder;
};

TEST_F(ShellChildTest, TheNextRunRestoresThePlacementSavedAtTheClose) {
    Lines placed;
    {
        testsupport::ChildProcess first = Start("move and close");
        const auto [rest, placement] = SplitPlacement(first.Rest());
        EXPECT_EQ(rest, (Lines{"shown", "moved", "exit 1"}));
        EXPECT_EQ(placement.rfind("placement 200 150 ", 0), 0u) << placement;
        EXPECT_EQ(first.ExitCode(), 1);
    }
    testsupport::ChildProcess second = Start("where");
    const auto [rest, placement] = SplitPlacement(second.Rest());
    EXPECT_EQ(rest, (Lines{"shown", "at 200 150", "exit requested", "exit 1"}));
    EXPECT_EQ(second.ExitCode(), 1);
}

TEST_F(ShellChildTest, ASecondStartHandsOverItsCommandLineEndsWithMinusOneAndRaisesTheFirst) {
    testsupport::ChildProcess first = Start("handover");
    EXPECT_EQ(first.Line(), "shown");
    EXPECT_EQ(first.Line(), "covered and minimised");

    testsupport::ChildProcess second = Start("look", {"-x", "a b"});
    EXPECT_EQ(second.Rest(), (Lines{"placement none", "exit -1"}));
    EXPECT_EQ(second.ExitCode(), -1);

    std::string program = VX_SHELL_TEST_APP;
    for (char& c : program)
        if (c == '/')
            c = '\\';
    const auto [rest, placement] = SplitPlacement(first.Rest());
    EXPECT_EQ(rest, (Lines{"second instance \"" + program + "\" -x \"a b\"",
                           "restored, above the cover", "exit requested", "exit 1"}));
    EXPECT_EQ(first.ExitCode(), 1);
}

// A second start that hands its command line over ends with its splash closed.
TEST_F(ShellChildTest, ASecondStartThatHandsOverLeavesNoSplash) {
    testsupport::ChildProcess first = Start("handover");
    EXPECT_EQ(first.Line(), "shown");
    EXPECT_EQ(first.Line(), "covered and minimised");

    fs::copy_file(fs::path(VX_TEST_IMAGES) / "Logo.png", fs::path(folder.path) / "Splash.png");
    testsupport::ChildProcess second(VX_SHELL_TEST_APP, {"-y"},
                                     {"SHELL_SCENARIO=look", "XDG_RUNTIME_DIR=" + folder.path,
                                      "VX_REGISTRY_FILE=" + folder.path + "/Registry.txt",
                                      "SHELL_SPLASH_FOLDER=" + folder.path});
    EXPECT_EQ(second.Rest(), (Lines{"placement none", "exit -1", "splash left none"}));
    EXPECT_EQ(second.ExitCode(), -1);
    EXPECT_EQ(SplitPlacement(first.Rest()).first.back(), "exit 1");
    EXPECT_EQ(first.ExitCode(), 1);
}

// InitInstance fails (OLE does not start): the run ends with the box, and the splash of the
// start-up goes with it.
TEST_F(ShellChildTest, AFailedInitInstanceEndsTheRunWithTheBoxAndNoSplashLeft) {
    fs::copy_file(fs::path(VX_TEST_IMAGES) / "Logo.png", fs::path(folder.path) / "Splash.png");
    testsupport::ChildProcess run(VX_SHELL_TEST_APP, {},
                                  {"SHELL_SCENARIO=look", "XDG_RUNTIME_DIR=" + folder.path,
                                   "VX_REGISTRY_FILE=", "SHELL_SPLASH_FOLDER=" + folder.path,
                                   "SHELL_FAULTS=AfxOleInit"});
    EXPECT_EQ(run.Rest(), (Lines{"box Shell start-up|Shell could not start.", "placement none",
                                 "exit 1", "splash left none"}));
    EXPECT_EQ(run.ExitCode(), 1);
}

// The splash of a program whose resources are files: shown through start-up, closed once the
// window shows; one shown again while the program runs goes at the end of the run.
TEST_F(ShellChildTest, TheSplashLastsThroughStartUpAndNoneOutlivesTheRun) {
    fs::copy_file(fs::path(VX_TEST_IMAGES) / "Logo.png", fs::path(folder.path) / "Splash.png");
    testsupport::ChildProcess run =
        testsupport::ChildProcess(VX_SHELL_TEST_APP, {},
                                  {"SHELL_SCENARIO=splash", "XDG_RUNTIME_DIR=" + folder.path,
                                   "VX_REGISTRY_FILE=", "SHELL_SPLASH_FOLDER=" + folder.path});
    EXPECT_EQ(SplitPlacement(run.Rest()).first,
              (Lines{"splash at start-up", "shown", "splash closed", "splash shown again",
                     "exit requested", "exit 1", "splash left none"}));
    EXPECT_EQ(run.ExitCode(), 1);
}

// The main window cannot be made: the run ends with the start-up error box and -1, and the
// splash of the start-up does not stay behind.
TEST_F(ShellChildTest, AMainWindowThatCannotBeMadeEndsTheRunWithTheBoxAndNoSplashLeft) {
    fs::copy_file(fs::path(VX_TEST_IMAGES) / "Logo.png", fs::path(folder.path) / "Splash.png");
    testsupport::ChildProcess run = testsupport::ChildProcess(
        VX_SHELL_TEST_APP, {},
        {"SHELL_SCENARIO=look", "XDG_RUNTIME_DIR=" + folder.path,
         "VX_REGISTRY_FILE=", "SHELL_SPLASH_FOLDER=" + folder.path,
         "SHELL_FAULTS=CreateWindowExW=" + plat::Utf16ToUtf8(ShellTestApp::kClassName)});
    EXPECT_EQ(run.Rest(), (Lines{"splash at start-up", "box Shell start-up|Shell could not start.",
                                 "placement none", "exit -1", "splash left none"}));
    EXPECT_EQ(run.ExitCode(), -1);
}

} // namespace
} // namespace shelltest
