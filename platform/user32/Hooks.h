// Window hooks: the computer-based-training hook of a thread, for the one event an application
// framework needs, a window's creation (HCBT_CREATEWND). The hook runs on the creating thread
// once the window exists and before it gets any message; a non-zero answer fails the creation
// (the window goes without messages and CreateWindowExW returns null). Hooks are per thread,
// the newest first; CallNextHookEx passes the event to the next. Other hook kinds and events are
// not supported (SetWindowsHookExW fails with ERROR_INVALID_PARAMETER).
#pragma once

#include "platform/user32/UserTypes.h"

struct HHOOK__;
using HHOOK = HHOOK__*;
using HOOKPROC = LRESULT (*)(int code, WPARAM wParam, LPARAM lParam);

constexpr int WH_CBT = 5;
constexpr int HCBT_CREATEWND = 3;

// The HCBT_CREATEWND event's second parameter; the first is the new window.
struct CBT_CREATEWNDW {
    CREATESTRUCTW* lpcs;
    HWND hwndInsertAfter;
};

// threadId must be the calling thread's (0 means it too); module is not used.
HHOOK SetWindowsHookExW(int hookKind, HOOKPROC procedure, HINSTANCE module, DWORD threadId);
// Only on the thread that set the hook.
BOOL UnhookWindowsHookEx(HHOOK hook);
LRESULT CallNextHookEx(HHOOK hook, int code, WPARAM wParam, LPARAM lParam);
