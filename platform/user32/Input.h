// Keyboard and mouse state, focus, activation and capture.
//
// Input goes to the queue of the window's thread: mouse messages to the capture window (in its
// client coordinates, negative outside), else to the window under the point (non-client
// messages on its frame); keys and the wheel to the focus window of the thread that owns the
// foreground window (keys to its active window as system keys when nothing has the focus).
// A disabled window gets nothing. Activation without a window manager: showing a top-level
// window, BringWindowToTop, SetForegroundWindow and a press make it foreground, active and
// focused; GetActiveWindow is null while the calling thread lacks the foreground.
#pragma once

#include "platform/user32/UserTypes.h"

// The key state of the calling thread as of the last input message it took: bit 15 down,
// bit 0 toggled. Sided keys (VK_LSHIFT ... VK_RMENU) and the mouse buttons included.
SHORT GetKeyState(int virtualKey);
// The state now, whatever the thread took: bit 15 down.
SHORT GetAsyncKeyState(int virtualKey);
BOOL GetCursorPos(LPPOINT point);
BOOL SetCursorPos(int x, int y);

// Only windows of the calling thread (a null window removes the focus); a window whose
// top-level window is not active activates it first. Returns the previous focus.
HWND SetFocus(HWND window);
HWND GetFocus();
HWND GetActiveWindow();
// Activates a top-level window of the calling thread; returns the previous active window.
HWND SetActiveWindow(HWND window);
// The loser gets WM_CAPTURECHANGED with the new capture window as second parameter.
HWND SetCapture(HWND window);
BOOL ReleaseCapture();
// The capture window when it belongs to the calling thread.
HWND GetCapture();
