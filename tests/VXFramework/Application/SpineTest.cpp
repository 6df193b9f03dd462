// The application shell's whole run, in spine_app as a child process: the order of start-up,
// idle passes and shutdown, and every failure path of start-up with its boxes and exit code.
#include "platform/user32/MessageQueue.h"
#include "platform/user32/Messages.h"
#include "platform/user32/UserTypes.h"
#include "platform/user32/WindowStyles.h"
#include "platform/user32/Windows.h"
#include "platform/win32/Handles.h"
#include "platform/win32/Modules.h"
#include "platform/win32/Mutexes.h"
#include "platform/win32/Sync.h"
#include "tests/support/ChildProcess.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

constexpr UINT kOutputEnded = 0x8000 + 7; // WM_APP + 7, to the thread

struct SpineRun {
    std::vector<std::string> lines;
    int exitCode = -1000; // the process's exit status as the entry's int (255 is -1); -1000 when
                          // a signal ended it (a child that hangs is killed)
};

// Runs spine_app with the arguments and extra environment variables (the test's own SPINE_
// variables left out); its output lines and exit code once it has ended. With `serveWindows` the
// calling thread dispatches its messages (sent ones included) until the output ends, so that its
// windows answer the child.
SpineRun RunSpine(const std::vector<std::string>& arguments,
                  const std::vector<std::pair<std::string, std::string>>& variables,
                  bool serveWindows = false) {
    SpineRun run;
    std::vector<std::string> set;
    for (const auto& [name, value] : variables)
        set.push_back(name + "=" + value);
    testsupport::ChildProcess child(VX_SPINE_APP, arguments, set, "SPINE_");
    if (!child.Started()) {
        ADD_FAILURE() << "spine_app did not start";
        return run;
    }
    if (serveWindows) {
        const DWORD caller = GetCurrentThreadId();
        std::thread reader([&] {
            run.lines = child.Rest();
            PostThreadMessageW(caller, kOutputEnded, 0, 0);
        });
        MSG message{};
        while (GetMessageW(&message, nullptr, 0, 0) > 0 &&
               !(message.hwnd == nullptr && message.message == kOutputEnded))
            DispatchMessageW(&message);
        reader.join();
    } else {
        run.lines = child.Rest();
    }
    run.exitCode = child.ExitCode();
    return run;
}

using Lines = std::vector<std::string>;

std::string NewTemporaryFolder() {
    std::string folder = (std::filesystem::temp_directory_path() / "vx_spine_XXXXXX").string();
    EXPECT_NE(mkdtemp(folder.data()), nullptr);
    return folder;
}

// A runtime folder (XDG_RUNTIME_DIR) of the runs' own: the main window and the single-instance
// mutex of a run that makes a window are then seen by no other run of these tests, which run side
// by side (another run would find the window and hand its command line over).
struct OwnRuntime {
    ~OwnRuntime() { std::filesystem::remove_all(folder); }
    std::pair<std::string, std::string> Variable() const { return {"XDG_RUNTIME_DIR", folder}; }
    std::string folder = NewTemporaryFolder();
};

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

// A start-up that succeeds: Run makes the main window, builds the main control in it (whose text,
// the skin's label, becomes the window's title) and shows it before the loop; the exit request
// closes it, which saves its place, and the next run shows it there again.
TEST(SpineTest, ARunWithAWindowShowsItBeforeTheLoopAndTheNextRunRestoresItsPlace) {
    const std::filesystem::path registry =
        std::filesystem::temp_directory_path() /
        ("vx_spine_registry_" + std::to_string(getpid()) + ".txt");
    std::filesystem::remove(registry);
    const OwnRuntime runtime;
    const std::vector<std::pair<std::string, std::string>> variables{
        {"SPINE_STARTUP", "base"}, {"VX_REGISTRY_FILE", registry.string()}, runtime.Variable()};
    auto windowLine = [](const SpineRun& run) {
        for (const std::string& line : run.lines)
            if (line.rfind("window ", 0) == 0)
                return line;
        return std::string("no window line");
    };
    auto endsNormally = [](const SpineRun& run) {
        const Lines tail{"exit request",
                         "shutdown",
                         "main window gone",
                         "idle after exit none",
                         "released gdi+ up",
                         "entry returned gdi+ down",
                         "exit 1"};
        Lines last;
        for (const std::string& line : run.lines)
            if (line.rfind("idle ", 0) != 0 || line.rfind("idle after", 0) == 0)
                last.push_back(line);
        return last.size() >= tail.size() &&
               Lines(last.end() - static_cast<std::ptrdiff_t>(tail.size()), last.end()) == tail;
    };

    const SpineRun first = RunSpine({}, variables);
    ASSERT_GE(first.lines.size(), 3u);
    EXPECT_EQ(first.lines[0], "startup");
    EXPECT_EQ(first.lines[2], "window \"Spine Panel\" shown at 0,0 16x40 client mainControl");
    EXPECT_TRUE(endsNormally(first)) << testing::PrintToString(first.lines);
    EXPECT_EQ(first.exitCode, 1);

    std::vector<std::pair<std::string, std::string>> moving = variables;
    moving.emplace_back("SPINE_MOVE", "200,150");
    const SpineRun moved = RunSpine({}, moving);
    EXPECT_TRUE(endsNormally(moved)) << testing::PrintToString(moved.lines);

    const SpineRun next = RunSpine({}, variables);
    EXPECT_EQ(windowLine(next), "window \"Spine Panel\" shown at 200,150 16x40 client mainControl");
    EXPECT_EQ(next.exitCode, 1);
    std::filesystem::remove(registry);
}

TEST(SpineTest, EachStartUpFailureHasItsBoxAndExitCode) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> variables;
        Lines lines;
        int exitCode;
    };
    const Case cases[] = {
        {"OLE fails",
         {{"SPINE_FAULTS", "AfxOleInit"}},
         {kTableBox, "entry returned gdi+ down", "exit 1"},
         1},
        {"no skin",
         {{"SPINE_FAULTS", "LoadResource=APP_SKINS"}},
         {kBuiltInBox, "entry returned gdi+ down", "exit -1"},
         -1},
        {"AfxWinInit fails",
         {{"SPINE_FAULTS", "AfxWinInit"}},
         {"entry returned gdi+ down", "exit -1"},
         -1},
        {"another negative start-up result",
         {{"SPINE_STARTUP", "80004005"}},
         {"startup", "debug - -1 no console", "shutdown", "released gdi+ up", kTableBox,
          "entry returned gdi+ down", "exit -1"},
         -1},
        {"no main control in the skin",
         {{"SPINE_STARTUP", "base"}, {"SPINE_MAIN", "missing"}},
         {"startup", "debug - -1 no console", "shutdown", "released gdi+ up", kTableBox,
          "entry returned gdi+ down", "exit -1"},
         -1},
        {"the main control cannot be made in its window",
         {{"SPINE_STARTUP", "base"}, {"SPINE_MAIN", "unmade"}},
         {"startup", "debug - -1 no console", "shutdown", "main window gone", "released gdi+ up",
          kTableBox, "entry returned gdi+ down", "exit -1"},
         -1},
        {"GDI+ does not start",
         {{"SPINE_FAULTS", "GdiplusStartup"}},
         {"startup", "debug - -1 no console", "idle 1", "idle 0", "idle 0", "idle 1",
          "exit request", "shutdown", "idle after exit none", "released gdi+ down",
          "entry returned gdi+ down", "exit 1"},
         1},
    };
    for (const Case& c : cases) {
        const OwnRuntime runtime;
        std::vector<std::pair<std::string, std::string>> variables = c.variables;
        variables.push_back(runtime.Variable());
        const SpineRun run = RunSpine({}, variables);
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

// The running instance: a plain window of the program's class, which keeps what WM_COPYDATA
// brings.
struct CopyData {
    ULONG_PTR wParam = 0;
    ULONG_PTR identifier = 0;
    DWORD bytes = 0;
    std::string data;
    int count = 0;
};
CopyData g_copyData;

LRESULT CALLBACK RunningInstanceProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_COPYDATA) {
        const auto* copy = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
        g_copyData.wParam = wParam;
        g_copyData.identifier = copy->dwData;
        g_copyData.bytes = copy->cbData;
        g_copyData.data.assign(static_cast<const char*>(copy->lpData), copy->cbData);
        ++g_copyData.count;
        return TRUE;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

constexpr const WCHAR* kSpineClass = u"{5B1E0C53-SPINE}_SpineTest";

// This process and its child see each other's windows and mutexes only: a runtime folder of
// their own, made before the first window or mutex of this process.
std::string PrivateRuntimeFolder() {
    std::string folder = NewTemporaryFolder();
    setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
    return folder;
}

TEST(SpineSingleInstanceTest, ASecondStartHandsItsCommandLineToTheRunningWindowAndEnds) {
    const std::string runtime = PrivateRuntimeFolder();
    HANDLE mutex = CreateMutexW(nullptr, TRUE, (std::u16string(kSpineClass) + u"Prevent").c_str());
    ASSERT_NE(mutex, nullptr);
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = RunningInstanceProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = kSpineClass;
    ASSERT_NE(RegisterClassW(&windowClass), 0);
    HWND window = CreateWindowExW(0, kSpineClass, u"running", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100,
                                  nullptr, nullptr, windowClass.hInstance, nullptr);
    ASSERT_NE(window, nullptr);
    ShowWindow(window, SW_SHOW);
    ShowWindow(window, SW_MINIMIZE);
    ASSERT_TRUE(IsIconic(window));

    const SpineRun run = RunSpine({"-x", "a b"}, {}, true);
    EXPECT_EQ(run.exitCode, -1);
    EXPECT_EQ(run.lines, (Lines{"entry returned gdi+ down", "exit -1"}));
    EXPECT_EQ(g_copyData.count, 1);
    EXPECT_EQ(g_copyData.identifier, 1125u);
    EXPECT_EQ(g_copyData.wParam, 0u); // a handle of another process names nothing here
    const std::string expected = "\"" + std::string(VX_SPINE_APP) + "\" -x \"a b\"";
    std::string program = expected;
    for (char& c : program)
        if (c == '/')
            c = '\\';
    EXPECT_EQ(g_copyData.data, program + std::string(1, '\0'));
    EXPECT_EQ(g_copyData.bytes, program.size() + 1);
    EXPECT_FALSE(IsIconic(window)); // restored

    DestroyWindow(window);
    CloseHandle(mutex);
    std::filesystem::remove_all(runtime);
}

TEST(SpineSingleInstanceTest, WithTheMutexHeldButNoWindowTheSecondStartRunsNormally) {
    const std::string runtime = PrivateRuntimeFolder();
    HANDLE mutex = CreateMutexW(nullptr, TRUE, (std::u16string(kSpineClass) + u"Prevent").c_str());
    ASSERT_NE(mutex, nullptr);
    const SpineRun run = RunSpine({}, {}, true);
    EXPECT_EQ(run.exitCode, 1);
    ASSERT_FALSE(run.lines.empty());
    EXPECT_EQ(run.lines.front(), "startup");
    CloseHandle(mutex);
    std::filesystem::remove_all(runtime);
}

} // namespace
