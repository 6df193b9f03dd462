#include "platform/user32/Windows.h"

#include "platform/base/Status.h"
#include "platform/win32/LastError.h"

#include <algorithm>
#include <mutex>

namespace {

constexpr DWORD kInvalidWindowHandle = 1400; // ERROR_INVALID_WINDOW_HANDLE

struct Window {
    HWND handle;
    std::string className;
    std::string title;
    bool visible = false;
};

struct WindowTable {
    std::mutex lock;
    std::vector<Window> windows;
    std::vector<plat::WindowCall> calls;
    HWND foreground = nullptr;
    ULONG_PTR nextHandle = 0x10010;
};

WindowTable& Table() {
    static WindowTable& table = *new WindowTable;
    return table;
}

bool SameClassName(const std::string& a, const char* b) {
    return std::equal(a.begin(), a.end(), b, b + std::char_traits<char>::length(b),
                      [](char x, char y) {
                          auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; };
                          return lower(x) == lower(y);
                      });
}

Window* FindLocked(WindowTable& table, HWND handle) {
    auto found = std::find_if(table.windows.begin(), table.windows.end(),
                              [&](const Window& w) { return w.handle == handle; });
    return found == table.windows.end() ? nullptr : &*found;
}

} // namespace

HWND FindWindowA(LPCSTR className, LPCSTR windowName) {
    WindowTable& table = Table();
    std::lock_guard guard(table.lock);
    HWND found = nullptr;
    for (const Window& w : table.windows) {
        if ((!className || SameClassName(w.className, className)) &&
            (!windowName || w.title == windowName)) {
            found = w.handle;
            break;
        }
    }
    table.calls.push_back({"FindWindowA", found, 0});
    if (!found)
        SetLastError(ERROR_FILE_NOT_FOUND);
    return found;
}

BOOL ShowWindow(HWND window, int showCommand) {
    WindowTable& table = Table();
    std::lock_guard guard(table.lock);
    table.calls.push_back({"ShowWindow", window, showCommand});
    Window* w = FindLocked(table, window);
    if (!w) {
        SetLastError(kInvalidWindowHandle);
        return FALSE;
    }
    const bool wasVisible = w->visible;
    w->visible = showCommand != SW_HIDE && showCommand != SW_MINIMIZE;
    return wasVisible ? TRUE : FALSE;
}

BOOL SetForegroundWindow(HWND window) {
    WindowTable& table = Table();
    std::lock_guard guard(table.lock);
    table.calls.push_back({"SetForegroundWindow", window, 0});
    if (!FindLocked(table, window))
        return FALSE;
    table.foreground = window;
    return TRUE;
}

HWND GetForegroundWindow() {
    WindowTable& table = Table();
    std::lock_guard guard(table.lock);
    return table.foreground;
}

BOOL IsWindowVisible(HWND window) {
    WindowTable& table = Table();
    std::lock_guard guard(table.lock);
    const Window* w = FindLocked(table, window);
    return w && w->visible ? TRUE : FALSE;
}

HWND plat::AddTopLevelWindow(const std::string& className, const std::string& title) {
    WindowTable& table = Table();
    std::lock_guard guard(table.lock);
    HWND handle = reinterpret_cast<HWND>(table.nextHandle);
    table.nextHandle += 4;
    table.windows.push_back({handle, className, title});
    return handle;
}

void plat::RemoveTopLevelWindow(HWND window) {
    WindowTable& table = Table();
    std::lock_guard guard(table.lock);
    std::erase_if(table.windows, [&](const Window& w) { return w.handle == window; });
    if (table.foreground == window)
        table.foreground = nullptr;
}

std::vector<plat::WindowCall> plat::WindowCalls() {
    WindowTable& table = Table();
    std::lock_guard guard(table.lock);
    return table.calls;
}

void plat::ResetWindows() {
    WindowTable& table = Table();
    std::lock_guard guard(table.lock);
    table.windows.clear();
    table.calls.clear();
    table.foreground = nullptr;
}
