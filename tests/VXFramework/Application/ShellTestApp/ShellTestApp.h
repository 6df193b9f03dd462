// ShellTestApp: the shell's test program. MFCFrameworkApp<ShellTestApp> runs a small application
// class over the program's embedded resources: a fixed-size main control (300 x 200) with a
// button, a label with a tool tip, a text box and a panel whose child hangs outside it as an
// overlay, and the hot keys "GHK.NID_SHELL_KEY" (Ctrl+F5), "GHK.NID_EDIT_COPY_REQ" (Ctrl+C) and
// "GHK.NID_EDIT_PASTE_REQ" (Ctrl+V).
//
// A scenario drives the running program from its idle passes, as a user would: each step acts
// once (injected input, a close, a move) and is then asked after every idle pass whether the
// state it brings about holds; when it does, the step's line is said and the next step starts.
// A step that has not come about within a guard of 30 s says "stuck <step>" and ends the run, so
// that a broken program fails its test instead of hanging it. What the program says goes to the
// process's log (ShellLog) and, when echoing, to standard output, where a parent process reads
// it. The same program runs in a test's own process (one run per process: the MFC application
// object is the process's) and as a child process (ShellMain.cpp).
#pragma once

#include "VXFramework/Application/ApplicationBaseWin.h"
#include "VXFramework/ControlBase/Control.h"

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace shelltest {

using Text = VX::StringT<WCHAR, char>;

struct Step {
    std::string name;
    std::function<void()> act;  // once, when the step starts; may be empty
    std::function<bool()> done; // after each idle pass; empty: done at once
    // What is said when the step is done, one line per "\n"; empty: the name.
    std::function<std::string()> report;
};
using Scenario = std::vector<Step>;

class ShellTestApp : public VX::LApplicationBase<ShellTestApp> {
public:
    static constexpr const char* kTypeName = "class ShellTestApp";
    static constexpr const WCHAR* kClassName = u"{6E0C7A14-SHELL}_ShellTestApp";
    static VX::RCPtr<ShellTestApp> Create(const VX::RCPtr<VX::LControlFactory>& factory,
                                          const VX::RCPtr<VX::LStringTable>& frameworkStrings,
                                          const Text& commandLine);
    static const WCHAR* GetApplicationClassName() { return kClassName; }

    bool CanExit() override { return true; }
    void GetSettingsVersion(Text& version) override { version = u"1_0_0"; }
    void GetMainControlName(Text& name) override { name = u"mainControl"; }
    LONG OpenSettingsFile(LONG) override { return 0; }
    LONG GetRendererType() override { return 1; }

    // Says "splash at start-up" while a splash is shown; the base's start-up, then the program
    // listens to its hot key and the two edit requests.
    HRESULT RunApplicationStartup() override;
    // The idle work, then the scenario's next steps.
    bool DoIdleWork(bool first) override;
    // Records the button's clicks, the hot key (inside idle work or not) and the edit requests.
    HRESULT OnNotification(const VX::RCPtr<VX::LNotification>& notification) override;
    // Said as "second instance <command line>".
    bool OnSecondInstanceCommandLine(const Text& commandLine) override;

    // What happened so far.
    int clicks = 0;
    int hotKeysAtIdle = 0;
    int hotKeysElsewhere = 0;
    int copyRequests = 0;
    int pasteRequests = 0;
    int secondInstances = 0;

private:
    using LApplicationBase::LApplicationBase;
    void Drive();

    bool insideIdle = false;
    bool listening = false;
    size_t step = 0;
    bool acted = false;
    std::chrono::steady_clock::time_point stepStarted;
};

// The running application (null outside a run).
ShellTestApp* App();

// The log of this process's runs; each line also goes to standard output while echoing.
std::vector<std::string>& ShellLog();
void Say(const std::string& line);
void SetEcho(bool echo);

// The scenario of the next run.
void SetScenario(Scenario scenario);
// A scenario by name, for the child process: "look" (active, style, what the window shows),
// "input" (a click, Tab, a hot key), "clipboard" (Ctrl+C and Ctrl+V through the hot keys), "move
// and close" (moved to 200, 150, then closed from the frame), "where" (the window's place),
// "handover" (covered and minimised, waits for a second instance), "splash" (the splash closed
// once the window shows, then shown again while the program runs). Unknown names give an empty
// scenario, which ends the run at once.
Scenario NamedScenario(const std::string& name);

// The program's whole run: the entry with the command line of the program's arguments, the
// program path first; the entry's exit code. After it, the saved placement of the main window is
// said ("placement <left> <top> <right> <bottom>" of its normal position, or "placement none"),
// then "exit <code>".
int RunShell(std::vector<std::string> argv);

// Helpers for steps.
HWND MainWindow();
// A control by its names from the main control, separated by "/"; null when one is missing.
VX::RCPtr<VX::LControl> Control(const char* path);
// The control's rectangle in the main window's client area.
RECT ClientRectOf(const char* path);
// The screen point of the control's centre.
POINT ScreenCentreOf(const char* path);
// This process's splash window; null when none is shown.
HWND SplashWindow();
// Whether the main window is shown, active and painted (nothing dirty, nothing to repaint).
bool ShownActiveAndPainted();
// Steps every scenario starts with and ends with.
Step WaitUntilShown();
Step RequestExit();

} // namespace shelltest
