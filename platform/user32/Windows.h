// Window classes, windows and their geometry.
//
// Model: every window is a record of one process-wide table, owned by the thread that created
// it; top-level windows (no parent) lie in one Z-order with a topmost band above the rest, and
// child windows in their parent's. A window's procedure runs only on its own thread. Calls on
// a handle that names no window (never made, or destroyed) do nothing and fail with
// ERROR_INVALID_WINDOW_HANDLE; a window is valid up to the return of its WM_NCDESTROY.
//
// Coordinates: a top-level window's rectangle is in screen coordinates, a child's in its
// parent's client coordinates. The frame around the client area is the backend's (offscreen:
// a 20-pixel caption for WS_CAPTION, a border of 4 pixels with WS_THICKFRAME, of 1 with
// WS_BORDER or WS_DLGFRAME, none otherwise).
//
// The calls FindWindowA, ShowWindow and SetForegroundWindow are recorded (plat::WindowCalls)
// so that a test can read what a program did with its windows; plat::AddTopLevelWindow adds a
// hidden top-level window of a class that needs no registration.
#pragma once

#include "platform/user32/Messages.h"
#include "platform/user32/UserTypes.h"
#include "platform/user32/WindowStyles.h"

#include <string>
#include <vector>

constexpr int SW_HIDE = 0;
constexpr int SW_SHOWNORMAL = 1;
constexpr int SW_NORMAL = 1;
constexpr int SW_SHOWMINIMIZED = 2;
constexpr int SW_SHOWMAXIMIZED = 3;
constexpr int SW_MAXIMIZE = 3;
constexpr int SW_SHOWNOACTIVATE = 4;
constexpr int SW_SHOW = 5;
constexpr int SW_MINIMIZE = 6;
constexpr int SW_SHOWMINNOACTIVE = 7;
constexpr int SW_SHOWNA = 8;
constexpr int SW_RESTORE = 9;
constexpr int SW_SHOWDEFAULT = 10;

// Classes. A class belongs to the module that registers it (names compare without regard to
// letter case); CS_GLOBALCLASS classes and the system classes ("STATIC",
// "msctls_progress32") are found from every module. ERROR_CLASS_ALREADY_EXISTS for a second
// registration in one module; the result is the class atom.
ATOM RegisterClassW(const WNDCLASSW* windowClass);
ATOM RegisterClassExW(const WNDCLASSEXW* windowClass);
// ERROR_CLASS_DOES_NOT_EXIST when not found, ERROR_CLASS_HAS_WINDOWS while windows use it.
BOOL UnregisterClassW(LPCWSTR className, HINSTANCE instance);
BOOL GetClassInfoW(HINSTANCE instance, LPCWSTR className, WNDCLASSW* windowClass);
BOOL GetClassInfoExW(HINSTANCE instance, LPCWSTR className, WNDCLASSEXW* windowClass);
ULONG_PTR GetClassLongPtrW(HWND window, int index);
// Returns the previous value; 0 with ERROR_INVALID_INDEX for an unknown index.
ULONG_PTR SetClassLongPtrW(HWND window, int index, LONG_PTR value);
int GetClassNameW(HWND window, LPWSTR className, int size);

// Sends WM_NCCREATE (FALSE fails the call), WM_CREATE (-1 fails it and destroys the window),
// WM_SIZE and WM_MOVE; WS_VISIBLE then shows it as SW_SHOW does. ERROR_CANNOT_FIND_WND_CLASS
// for an unknown class, ERROR_TLW_WITH_WSCHILD for WS_CHILD without a parent. A parent or
// owner must belong to this process; an owner is always a top-level window.
HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x,
                     int y, int width, int height, HWND parent, HMENU menu, HINSTANCE instance,
                     LPVOID param);
inline HWND CreateWindowW(LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y,
                          int width, int height, HWND parent, HMENU menu, HINSTANCE instance,
                          LPVOID param) {
    return CreateWindowExW(0, className, windowName, style, x, y, width, height, parent, menu,
                           instance, param);
}
// Only on the window's own thread (else ERROR_ACCESS_DENIED). Owned windows of the thread go
// first; then WM_DESTROY to the window and, in turn, to its children, WM_NCDESTROY children
// first. A window being destroyed is destroyed once.
BOOL DestroyWindow(HWND window);
BOOL IsWindow(HWND window);
BOOL IsChild(HWND parent, HWND window);
// The parent of a child window, the owner of a WS_POPUP window, else null.
HWND GetParent(HWND window);
HWND GetWindow(HWND window, UINT relation);
HWND GetAncestor(HWND window, UINT flags);
constexpr UINT GA_PARENT = 1;
constexpr UINT GA_ROOT = 2;
constexpr UINT GA_ROOTOWNER = 3;
// The desktop: the parent of every top-level window, its client area the whole screen.
HWND GetDesktopWindow();
LONG_PTR GetWindowLongPtrW(HWND window, int index);
// Returns the previous value (SetLastError(0) first, so 0 is told from a failure).
LONG_PTR SetWindowLongPtrW(HWND window, int index, LONG_PTR value);
// WM_SETTEXT / WM_GETTEXT through the window's procedure.
BOOL SetWindowTextW(HWND window, LPCWSTR text);
int GetWindowTextW(HWND window, LPWSTR text, int size);
int GetWindowTextLengthW(HWND window);
// Returns whether the window was disabled before; disabling the focus window removes the focus.
BOOL EnableWindow(HWND window, BOOL enable);
BOOL IsWindowEnabled(HWND window);
BOOL IsIconic(HWND window);
BOOL IsZoomed(HWND window);
// Top-level windows of this process, oldest first; class names without regard to letter case,
// titles exactly; a null name matches any. Then those of the user's other processes (the window
// bridge, platform/user32/bridge/Bridge.h): a proxy handle of the match activated most
// recently. Null with ERROR_FILE_NOT_FOUND when none matches.
HWND FindWindowW(LPCWSTR className, LPCWSTR windowName);
HWND FindWindowA(LPCSTR className, LPCSTR windowName);
// The window's thread, and its process in processId when not null; 0 for no window.
DWORD GetWindowThreadProcessId(HWND window, LPDWORD processId);
// The owned pop-up of the window that was active last, when it still is a visible window;
// else the window itself.
HWND GetLastActivePopup(HWND window);
// The deepest visible, enabled window at the screen point; null over the desktop.
HWND WindowFromPoint(POINT point);
// No window here is a dialog box: TRUE for any window, and nothing else happens.
BOOL EndDialog(HWND window, INT_PTR result);
// The default processing of every message.
LRESULT DefWindowProcW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Calls a procedure that GetWindowLongPtrW(GWLP_WNDPROC) returned.
LRESULT CallWindowProcW(WNDPROC procedure, HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Show commands SW_HIDE to SW_SHOWDEFAULT (else ERROR_INVALID_SHOWWIN_COMMAND). Showing a
// top-level window activates it unless the command is SW_SHOWNOACTIVATE, SW_SHOWNA or
// SW_SHOWMINNOACTIVE; the minimising commands leave the window hidden and iconic; hiding the
// active window activates the next visible top-level window. Nonzero when the window was
// visible before.
BOOL ShowWindow(HWND window, int showCommand);
// Makes the window's top-level window the foreground window and activates it on its thread.
BOOL SetForegroundWindow(HWND window);
HWND GetForegroundWindow();
// Visible: the window and all its ancestors are shown.
BOOL IsWindowVisible(HWND window);

// Geometry.
BOOL GetClientRect(HWND window, LPRECT rect);
BOOL GetWindowRect(HWND window, LPRECT rect);
BOOL ClientToScreen(HWND window, LPPOINT point);
BOOL ScreenToClient(HWND window, LPPOINT point);
int MapWindowPoints(HWND from, HWND to, LPPOINT points, UINT count);
BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint);
// WM_WINDOWPOSCHANGING (whose record the procedure may change), then WM_WINDOWPOSCHANGED,
// whose default processing sends WM_MOVE and WM_SIZE for what changed. A size change
// repaints the whole window for CS_HREDRAW/CS_VREDRAW classes, else what it uncovered.
BOOL SetWindowPos(HWND window, HWND insertAfter, int x, int y, int width, int height, UINT flags);
// Raises the window to the top of its band; a top-level window is activated too.
BOOL BringWindowToTop(HWND window);
// Positions in work-area coordinates; SetWindowPlacement applies the normal rectangle as
// given (no clamping to the screen) and shows the window with showCmd.
BOOL GetWindowPlacement(HWND window, WINDOWPLACEMENT* placement);
BOOL SetWindowPlacement(HWND window, const WINDOWPLACEMENT* placement);
// Grows a client rectangle to the window rectangle of the style.
BOOL AdjustWindowRectEx(LPRECT rect, DWORD style, BOOL menu, DWORD exStyle);
BOOL AdjustWindowRect(LPRECT rect, DWORD style, BOOL menu);

// Rectangle helpers.
BOOL SetRect(LPRECT rect, int left, int top, int right, int bottom);
BOOL SetRectEmpty(LPRECT rect);
BOOL IsRectEmpty(const RECT* rect);
BOOL PtInRect(const RECT* rect, POINT point);
BOOL OffsetRect(LPRECT rect, int dx, int dy);
BOOL InflateRect(LPRECT rect, int dx, int dy);
BOOL IntersectRect(LPRECT result, const RECT* a, const RECT* b);
BOOL UnionRect(LPRECT result, const RECT* a, const RECT* b);
BOOL EqualRect(const RECT* a, const RECT* b);

namespace plat {

// Adds a hidden top-level window of the calling thread whose class (className, which needs no
// registration) uses the default procedure; RemoveTopLevelWindow takes it away silently.
HWND AddTopLevelWindow(const std::string& className, const std::string& title);
void RemoveTopLevelWindow(HWND window);

struct WindowCall {
    std::string function; // "FindWindowA", "ShowWindow", "SetForegroundWindow"
    HWND window;          // the window found or acted on (null when none)
    int argument;         // the show command; 0 for the others
};
std::vector<WindowCall> WindowCalls();
// Forgets the recorded calls and every window (without messages), with the foreground,
// focus and capture.
void ResetWindows();

} // namespace plat
