// The Tavrin program on the simulated machine: the launcher boots the machine in real time with
// the device plugged and the installer's values seeded, picks the window backend (X11 when
// DISPLAY is set, else or with --offscreen the offscreen one), runs the program's wWinMain, then
// shuts the machine down in order and reports what the program showed as "key: value" lines.
// The machine boots beside the program's first steps (libraries, string tables, skin); the
// program waits for it before its start-up looks for the device.
//
// The launcher notes two times from the program's start (apps/tavrin/ProcessClock.h): the first
// frame presented, and the first frame presented while the screens showed the device (the
// attached text, and the device's own buffer size in the buffer panel). Offscreen each frame is
// noted as it is presented; on X11 at the next tick of the watch.
//
// While the program runs, a timer of its thread (the UI thread) watches the main window and keeps
// a reading of the screens' texts. Offscreen, once a frame has shown the device (and the scenario
// of a test is done) or after the options' seconds, it writes the main window as a PNG and asks
// the program to exit (NID_APP_EXIT_REQ), as a user closing the window would. With a display the
// window stays until the user closes it.
//
// In-process callers (the end-to-end tests) add hooks: one on the machine's options, one after
// the boot, one once the program's skins are loaded, one on each tick of the UI thread that
// drives a scenario through the Session until it reports done; the offscreen end follows it.
// The program's application object is this process's one MFCFrameworkApp, so a process runs the
// program once.
#pragma once

#include "VXFramework/ControlBase/Control.h"
#include "apps/tavrin/DeviceAnswers.h"
#include "apps/tavrin/LauncherOptions.h"

#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

namespace MachineSim {
class Machine;
struct MachineOptions;
} // namespace MachineSim

namespace VX {
class LControlFactory;
}

namespace Tavrin {

// The UI thread's view of the running program.
class Session {
public:
    Session(MachineSim::Machine& machine, DeviceAnswers& device)
        : machine(machine), device(device) {}

    // The program's main window; null before it exists and after it went.
    HWND MainWindow() const;
    // A control by its names below the main control, separated by "/"; null when one is missing.
    VX::RCPtr<VX::LControl> Find(const std::string& path) const;
    // Its text (UTF-8); empty for a missing control.
    std::string Text(const std::string& path) const;
    // The text of a string ID in the application's string table (UTF-8); empty without it.
    std::string AppString(const char16_t* id) const;
    // A left press and release at the centre of the control, injected as the user's input (it
    // reaches the program through its message loop). False for a missing control or window.
    bool Click(const std::string& path) const;
    // The same at the centre of a control of the main window (a row of a drop-down list).
    bool Click(const VX::RCPtr<VX::LControl>& control) const;
    // The buffer size the buffer panel shows: the value label in linear mode, the combo box's
    // text in powers-of-two mode.
    std::string BufferSizeShown() const;
    // The attached text, and the device's own buffer size shown.
    bool ShowsDevice() const;
    // Asks the program to end (NID_APP_EXIT_REQ), as closing the window does.
    void RequestExit() const;

    MachineSim::Machine& machine;
    DeviceAnswers& device;
};

struct Line {
    std::string key;
    std::string value;
};

struct RunHooks {
    // Before the boot: a test changes the machine's options (a device variant).
    std::function<void(MachineSim::MachineOptions&)> machineOptions;
    // After the boot and the seeding, on the program's thread before its start-up (and so the
    // device-control engine) begins.
    std::function<void(MachineSim::Machine&)> booted;
    // Once the program has loaded its own skins, before its application object starts (and
    // chooses the saved skin): a test adds skins of its own to the control factory.
    std::function<void(VX::LControlFactory&)> skinsLoaded;
    // On the UI thread at each tick while the main window exists, until it answers true.
    std::function<bool(Session&)> tick;
    // After the program ended, before the machine shuts down.
    std::function<void(MachineSim::Machine&)> ended;
};

struct RunResult {
    int exitCode = -1;
    std::vector<Line> lines;
    // The machine's pool report at shutdown; empty when nothing was left.
    std::string poolReport;
};

// One run of the program with the launcher's options and the program's own arguments (the
// program path first). A machine that does not boot ends the run with exit code 1 and no lines.
RunResult Run(const LauncherOptions& options, const std::vector<std::string>& program,
              const RunHooks& hooks = {});

void PrintLines(const std::vector<Line>& lines, std::ostream& out);

// The program's main: options, Run, the lines on standard output. 0 after --help (the usage on
// standard output), 2 for a refused launcher option.
int Main(int argc, char** argv);

} // namespace Tavrin
