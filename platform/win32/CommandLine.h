// The process's command line and the entry that makes it.
//
// A program's main calls RunWinMain after its own set-up, with its argv (UTF-8; ill-formed bytes
// become U+FFFD). That makes the one Windows command line of the process: the program path first,
// always quoted and written with "\" separators (so that no "/" of a host path reads as an
// option to a scan of the whole line), then each argument, quoted by the Windows rules when it
// is empty or holds a blank, a tab or a quote (a run of backslashes before a quote or before the
// closing quote is doubled, the quote escaped). A quote inside the program path cannot be written
// in the program-name field and is dropped. Before RunWinMain runs, the line is made by the same
// rule from the process's own arguments.
#pragma once

#include "platform/base/Types.h"

#include <string>

// The command line; the pointer stays valid for the life of the process. The A form is UTF-8.
LPWSTR GetCommandLineW();
LPSTR GetCommandLineA();

// A program's wWinMain: module, previous instance (always null), the command line after the
// program path, the show command.
using WinMainEntry = int (*)(HINSTANCE instance, HINSTANCE previous, LPWSTR commandLine,
                             int showCommand);

// Makes the command line from argv, then runs entry with the program's module, the tail after
// the program path and SW_SHOWDEFAULT; its result is the exit code. An exception that escapes
// entry is caught: its message goes to standard error and to the debug output, and the exit
// code is -1.
int RunWinMain(int argc, char** argv, WinMainEntry entry);

namespace plat {

// The command line of argv by the rules above, and the offset of the tail within it.
struct CommandLine {
    std::u16string text;
    size_t tail = 0;
};
CommandLine MakeCommandLine(int argc, const char* const* argv);

} // namespace plat
