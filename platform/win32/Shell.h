// ShellExecuteA: starts a program, as the shell does for a file that is a program. The file is a
// Windows path (Paths.h); a host file that exists and may be executed is started as a process of
// its own with the parameters split at blanks, and nothing waits for it. Every call is recorded,
// started or not, so that a test can read what a program asked for.
#pragma once

#include "platform/base/Types.h"

#include <string>
#include <vector>

// Results above 32 mean started.
constexpr ULONG_PTR SE_ERR_FNF = 2;            // the file does not exist
constexpr ULONG_PTR SE_ERR_ACCESSDENIED = 5;   // it exists but cannot be executed
constexpr ULONG_PTR SE_ERR_NOASSOC = 31;       // a verb other than null or "open"
constexpr ULONG_PTR kShellExecuteStarted = 42; // what a start returns

// window and directory are not used. The show command is recorded only (no window is made here).
HINSTANCE ShellExecuteA(HWND window, LPCSTR verb, LPCSTR file, LPCSTR parameters, LPCSTR directory,
                        INT showCommand);

namespace plat {

struct ShellExecution {
    std::string verb; // empty for null
    std::string file;
    std::string parameters;
    int showCommand;
    ULONG_PTR result;
};
std::vector<ShellExecution> ShellExecutions();
void ClearShellExecutions();

} // namespace plat
