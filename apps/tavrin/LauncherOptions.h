// The launcher's own options of the Tavrin program, taken out of its command line before the rest
// goes to the program's entry: "--help" (the usage, and nothing run), "--offscreen" (no display
// even when DISPLAY is set), "--png FILE" (where the offscreen run writes the main window; default
// "tavrin.png") and "--seconds N" (how long an offscreen run waits for the screens to show the
// device before it writes the window anyway; default 5, any number from 0 to 86400).
#pragma once

#include <string>
#include <vector>

namespace Tavrin {

struct LauncherOptions {
    bool offscreen = false;
    std::string png = "tavrin.png";
    double seconds = 5;
};

struct LauncherArguments {
    LauncherOptions options;
    // The program's own arguments, the program path first.
    std::vector<std::string> program;
    // "--help" was given: the launcher prints its usage and runs nothing.
    bool help = false;
    // Names the refused option and why; empty when everything was read.
    std::string error;
};

LauncherArguments ParseLauncherArguments(int argc, const char* const* argv);

// The launcher's usage: its options, one a line, ending in "\n".
std::string LauncherUsage();

} // namespace Tavrin
