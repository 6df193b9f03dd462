// shell_test_app: the shell test program as a process of its own. It runs the scenario named by
// the environment variable SHELL_SCENARIO and says what happens on its standard output, one line
// each, ending with the saved placement and "exit <code>"; message boxes are answered OK and said
// as "box <caption>|<text>". Its exit code is the entry's.
//
// Environment besides SHELL_SCENARIO:
//   SHELL_FAULTS         fault sites armed for every call, "site" or "site=argument", separated
//                        by ","
//   SHELL_SPLASH_FOLDER  a folder whose Splash.png is the splash image; after the run the
//                        program says whether a splash is left ("splash left none|shown")
#include "platform/base/UserFaults.h"
#include "platform/base/Utf16.h"
#include "platform/win32/MessageBox.h"
#include "tests/VXFramework/Application/ShellTestApp/ShellTestApp.h"

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <thread>

namespace {

void ArmFaults() {
    const char* faults = std::getenv("SHELL_FAULTS");
    std::istringstream list(faults ? faults : "");
    for (std::string item; std::getline(list, item, ',');) {
        const size_t equals = item.find('=');
        const std::u16string argument =
            equals == std::string::npos ? u"" : plat::Utf8ToUtf16(item.substr(equals + 1));
        plat::SetUserFault(item.substr(0, equals), argument, plat::FaultPlan::Always());
    }
}

// Whether a splash stays after the run. The splash thread destroys its window as it ends, and the
// shell waits only so long for that (a second), so on a loaded machine a stopped splash may still
// be going: a splash stays when its window is still there at the guard.
bool SplashStays() {
    const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (shelltest::SplashWindow()) {
        if (std::chrono::steady_clock::now() >= guard)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

} // namespace

int main(int argc, char** argv) {
    shelltest::SetEcho(true);
    plat::SetMessageBoxHandler([](const plat::MessageBoxCall& call) {
        shelltest::Say("box " + plat::Utf16ToUtf8(call.caption) + "|" +
                       plat::Utf16ToUtf8(call.text));
        return IDOK;
    });
    ArmFaults();
    const char* scenario = std::getenv("SHELL_SCENARIO");
    shelltest::SetScenario(shelltest::NamedScenario(scenario ? scenario : ""));
    const int code = shelltest::RunShell(std::vector<std::string>(argv, argv + argc));
    if (std::getenv("SHELL_SPLASH_FOLDER"))
        shelltest::Say(std::string("splash left ") + (SplashStays() ? "shown" : "none"));
    return code;
}
