// ShellExecuteW and ShellExecuteA with the verb "open" (or none), as the shell opens a file.
//
// The file is either a web address (http:, https: or mailto:, in any case) or a Windows path
// (Paths.h). A host file that exists and may be executed starts as a process of its own, with the
// parameters split at blanks. A web address, or any other file that exists, goes to the desktop's
// launcher (xdg-open, found on PATH) as its one argument: the launcher is started directly,
// never through a shell, so no text of the target is read as a command. Nothing waits for a
// started process. The A form converts its texts from UTF-8 and calls the W form.
//
// Every call is recorded, started or not, so that a test can read what a program asked for. In
// record-only mode (on by default where the environment sets VX_SHELL_EXECUTE=record, as the
// tests' does, and set with plat::SetShellRecordOnly) a call starts nothing and answers the
// scripted value.
#pragma once

#include "platform/base/Types.h"

#include <string>
#include <vector>

// Results above 32 mean started.
constexpr ULONG_PTR SE_ERR_FNF = 2;            // the file does not exist
constexpr ULONG_PTR SE_ERR_ACCESSDENIED = 5;   // a program that could not be started
constexpr ULONG_PTR SE_ERR_NOASSOC = 31;       // another verb, or no launcher for the target
constexpr ULONG_PTR kShellExecuteStarted = 42; // what a start returns

// window and directory are not used. The show command is recorded only (no window is made here).
HINSTANCE ShellExecuteW(HWND window, LPCWSTR verb, LPCWSTR file, LPCWSTR parameters,
                        LPCWSTR directory, INT showCommand);
HINSTANCE ShellExecuteA(HWND window, LPCSTR verb, LPCSTR file, LPCSTR parameters, LPCSTR directory,
                        INT showCommand);

namespace plat {

// One call, its texts in UTF-8.
struct ShellExecution {
    std::string verb; // empty for null
    std::string file;
    std::string parameters;
    int showCommand;
    ULONG_PTR result;
};
std::vector<ShellExecution> ShellExecutions();
void ClearShellExecutions();

// Record-only mode: every call answers `answer` and starts nothing.
void SetShellRecordOnly(bool recordOnly, ULONG_PTR answer = kShellExecuteStarted);

} // namespace plat
