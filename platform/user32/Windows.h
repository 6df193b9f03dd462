// The process's top-level windows: each has a class name and a title and is shown or hidden;
// one of them is the foreground window. FindWindowA looks them up; ShowWindow and
// SetForegroundWindow act on them, and every call of the three is recorded so that a test can
// read what a program did with its windows. The window layer's creation calls add to this table;
// until then a test or a program adds windows with plat::AddTopLevelWindow.
#pragma once

#include "platform/base/Types.h"

#include <string>
#include <vector>

constexpr int SW_HIDE = 0;
constexpr int SW_SHOWNORMAL = 1;
constexpr int SW_NORMAL = 1;
constexpr int SW_SHOWMINIMIZED = 2;
constexpr int SW_SHOWMAXIMIZED = 3;
constexpr int SW_SHOWNOACTIVATE = 4;
constexpr int SW_SHOW = 5;
constexpr int SW_MINIMIZE = 6;
constexpr int SW_SHOWMINNOACTIVE = 7;
constexpr int SW_SHOWNA = 8;
constexpr int SW_RESTORE = 9;
constexpr int SW_SHOWDEFAULT = 10;

// The first top-level window (oldest first) whose class name equals className (case ignored, as
// class names are on Windows) and whose title equals windowName; a null className or windowName
// matches any. Null with ERROR_FILE_NOT_FOUND when there is none.
HWND FindWindowA(LPCSTR className, LPCSTR windowName);
// Show commands SW_HIDE to SW_SHOWDEFAULT; hiding commands (SW_HIDE, SW_MINIMIZE) leave the window
// hidden. Nonzero when the window was visible before; FALSE with ERROR_INVALID_WINDOW_HANDLE for a
// handle that names no window.
BOOL ShowWindow(HWND window, int showCommand);
// Makes the window the foreground window; FALSE for a handle that names no window.
BOOL SetForegroundWindow(HWND window);
HWND GetForegroundWindow();
BOOL IsWindowVisible(HWND window);

namespace plat {

// Adds a hidden top-level window; RemoveTopLevelWindow takes it away.
HWND AddTopLevelWindow(const std::string& className, const std::string& title);
void RemoveTopLevelWindow(HWND window);

struct WindowCall {
    std::string function; // "FindWindowA", "ShowWindow", "SetForegroundWindow"
    HWND window;          // the window found or acted on (null when none)
    int argument;         // the show command; 0 for the others
};
std::vector<WindowCall> WindowCalls();
// Forgets the recorded calls and every window.
void ResetWindows();

} // namespace plat
