// The end-to-end tests' rig: a scenario of steps, each waiting for a state of the running program
// and then acting on it, and a fixture that runs the Tavrin program once in the test's process
// (offscreen, with a data folder, registry and runtime folder of the test's own), holding the
// driver-backed client library's control API and call log for the run.
#pragma once

#include "apps/tavrin/TavrinLauncher.h"
#include "platform/base/Types.h"
#include "tests/apps/tavrin/AsioStream.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace tavrintest {

class Scenario {
public:
    using Condition = std::function<bool(Tavrin::Session&)>;
    using Action = std::function<void(Tavrin::Session&)>;

    // A step: once `until` holds, `act` runs and the next step is waited for.
    Scenario& Then(std::string name, Condition until, Action act = {});
    // On each tick of the program: runs the steps whose states hold; true once all ran.
    bool Tick(Tavrin::Session& session);
    bool Done() const { return next == steps.size(); }
    // The step waited for; empty when all ran.
    std::string Pending() const { return Done() ? std::string() : steps[next].name; }

private:
    struct Step {
        std::string name;
        Condition until;
        Action act;
    };
    std::vector<Step> steps;
    std::size_t next = 0;
};

// One run of the program for a test: folders of the test's own, the client library's log, the
// run's lines and pictures.
class ProgramRig {
public:
    // False when this process ran the program already (a test then skips: ctest runs each test
    // in a process of its own).
    bool Prepare();
    // Removes the test's folders, unless it failed (they show what happened).
    void CleanUp(bool failed);

    // Runs the program with the scenario; the program ends when the scenario is done (offscreen:
    // the launcher's end, the picture and the exit request), by itself, or at the guard.
    Tavrin::RunResult Run(Scenario& scenario);

    // The value of a line of the run; "(no line)" when it has none.
    static std::string Line(const Tavrin::RunResult& result, const std::string& key);
    // Whether the file is a PNG of that size.
    static bool IsPng(const std::string& path, int width, int height);
    // The distinct colours of the PNG inside the rectangle (client coordinates).
    static std::size_t ColoursIn(const std::string& path, const RECT& rect);
    // The control's rectangle in the main window's client area.
    static RECT RectInWindow(Tavrin::Session& session, const std::string& path);

    // The client library's requests of a parameter that reached it (the log's sets of the ID).
    std::size_t Sets(std::int32_t id) const;
    // Its buffer-size requests (ID 2).
    std::size_t BufferSizeSets() const { return Sets(2); }
    // The client library's log, one call a line.
    std::string Log() const;
    // The lines the client library has logged so far, while the program runs.
    static std::vector<std::string> LogSoFar();
    // A file in the test's folder.
    std::string File(const char* name) const { return (folder / name).string(); }

    Tavrin::LauncherOptions options;
    // Changes the options of the machine the program runs on (a device variant).
    std::function<void(MachineSim::MachineOptions&)> machineOptions;
    std::vector<std::string> program{"Tavrin.exe"};
    // The driver-interface process missing: the client library's remote queries fail.
    bool missingDriverInterface = false;
    // Stored in the application settings before the start (1: asked for with "-renderer_gdi").
    LONG rendererType = -1;
    // The screen tests' skin with the sample-rate panel and its rate buttons shown, added as the
    // program's second skin (index 1) once its own is loaded.
    bool rateButtonsSkin = false;
    // Stored in the user settings as the skin to start with (none when negative).
    LONG skinIndex = -1;
    // A streaming client a scenario may start; closed before the machine shuts down.
    AsioStream stream;
    RECT labelRect{};

    // The client library's disconnects and its release as it logged them, each with whether
    // GDI+ was still running at that moment and the file objects then open on the device of the
    // control filter (the kernel's count; -1 without the device).
    struct ShutdownNote {
        std::string line;
        bool gdiplusRunning;
        LONG controlFilesOpen;
    };
    std::vector<ShutdownNote> ShutdownNotes() const;
    // The file objects open on the device of the control filter now (on the UI thread, while the
    // program runs), and once the program and the launcher's reading of the device ended.
    static LONG ControlFilesOpenNow();
    LONG controlFilesOpenAtEnd = -1;
    // After the run: whether the client library was unloaded once the test let its own reference
    // go (the program freed its own).
    bool libraryUnloaded = false;

private:
    std::filesystem::path folder;
    std::vector<std::string> log;
};

class TavrinEndToEndTest : public ::testing::Test, public ProgramRig {
protected:
    using ProgramRig::Run;
    void SetUp() override {
        if (!Prepare())
            GTEST_SKIP() << "one scenario a process: ctest runs each test alone";
    }
    void TearDown() override { CleanUp(HasFailure()); }
};

} // namespace tavrintest
