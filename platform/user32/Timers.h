// Window timers on the process's virtual clock: a due timer marks itself pending, and its
// thread's queue makes one WM_TIMER from it (however many periods went by) after everything
// else. In the stepped mode timers fall due only as the clock is stepped.
#pragma once

#include "platform/user32/UserTypes.h"

constexpr UINT USER_TIMER_MINIMUM = 10;
constexpr UINT USER_TIMER_MAXIMUM = 0x7FFFFFFF;

// With a window (of the calling thread): replaces a timer of the same identifier and returns
// the identifier. Without one: a new timer of the thread with an identifier of its own, unless
// `id` names such a timer, which is replaced. Periods are clamped to the two limits. 0 with
// ERROR_INVALID_WINDOW_HANDLE for a window that is gone or of another thread.
UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT elapse, TIMERPROC procedure);
// FALSE when there is no such timer; a pending WM_TIMER of it goes too.
BOOL KillTimer(HWND window, UINT_PTR id);
