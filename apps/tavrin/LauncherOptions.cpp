/*
 * Splits the command line in one pass into the launcher's options and the arguments kept, in
 * order, for the program. Parsing stops at --help or at the first bad value and leaves the rest
 * unread, so help and error have to be looked at before anything else in the result. A repeated
 * option replaces its earlier value.
 */
#include "apps/tavrin/LauncherOptions.h"

#include <cstdlib>
#include <cstring>

namespace Tavrin {

namespace {

bool ReadSeconds(const char* text, double& seconds) {
    char* end = nullptr;
    const double value = std::strtod(text, &end);
    // end == text means that no number was read, and a character left over refuses "5s". The range
    // test is negated so that NaN, for which both comparisons are false, is refused too.
    if (end == text || *end != '\0' || !(value >= 0 && value <= 86400))
        return false;
    seconds = value;
    return true;
}

} // namespace

LauncherArguments ParseLauncherArguments(int argc, const char* const* argv) {
    LauncherArguments arguments;
    if (argc > 0)
        arguments.program.emplace_back(argv[0]);
    for (int i = 1; i < argc; ++i) {
        const char* argument = argv[i];
        const bool hasValue = i + 1 < argc;
        if (std::strcmp(argument, "--help") == 0) {
            arguments.help = true;
            return arguments;
        } else if (std::strcmp(argument, "--offscreen") == 0) {
            arguments.options.offscreen = true;
        } else if (std::strcmp(argument, "--png") == 0) {
            // Whatever follows is taken as the file name, even if it looks like an option.
            if (!hasValue || argv[i + 1][0] == '\0') {
                arguments.error = "--png needs a file name";
                return arguments;
            }
            arguments.options.png = argv[++i];
        } else if (std::strcmp(argument, "--seconds") == 0) {
            // hasValue is tested first, since past the last argument there is no text for strtod
            // to read.
            if (!hasValue || !ReadSeconds(argv[i + 1], arguments.options.seconds)) {
                arguments.error = "--seconds needs a number of seconds from 0 to 86400";
                return arguments;
            }
            ++i;
        } else {
            // An unknown argument is no error here, so a misspelt launcher option goes to the
            // program.
            arguments.program.emplace_back(argument);
        }
    }
    return arguments;
}

std::string LauncherUsage() {
    return "usage: Tavrin [--help] [--offscreen] [--png FILE] [--seconds N] [program options]\n"
           "Runs the control panel on the simulated machine, then prints what its screens showed\n"
           "as \"key: value\" lines.\n"
           "  --help        this text\n"
           "  --offscreen   an offscreen window even when DISPLAY is set\n"
           "  --png FILE    where an offscreen run writes the window (default tavrin.png)\n"
           "  --seconds N   how long an offscreen run waits for the screens to show the device\n"
           "                (0 to 86400, default 5)\n"
           "Other arguments go to the program (for example -renderer_gdi).\n";
}

} // namespace Tavrin
