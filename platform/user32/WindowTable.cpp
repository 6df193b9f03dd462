// Finding top-level windows, the recorded calls and the test calls on the window table.
#include "platform/base/Status.h"
#include "platform/base/Utf16.h"
#include "platform/user32/Core.h"
#include "platform/win32/LastError.h"

using namespace plat::user;

namespace {

HWND FindTopLevel(std::u16string_view className, bool anyClass, std::u16string_view title,
                  bool anyTitle) {
    State& s = S();
    std::lock_guard lock(s.lock);
    Window* found = nullptr;
    for (Window* w : s.topLevels)
        if ((anyClass || plat::Utf16EqualNoCase(w->windowClass->name, className)) &&
            (anyTitle || w->text == title) && !w->destroying &&
            (!found || w->serial < found->serial))
            found = w;
    return found ? found->handle : nullptr;
}

void Record(const char* function, HWND window, int argument) {
    State& s = S();
    std::lock_guard lock(s.lock);
    s.calls.push_back({function, window, argument});
}

} // namespace

void plat::user::RecordCall(const char* function, HWND window, int argument) {
    Record(function, window, argument);
}

HWND FindWindowW(LPCWSTR className, LPCWSTR windowName) {
    HWND found =
        FindTopLevel(plat::View(className), !className, plat::View(windowName), !windowName);
    if (!found)
        SetLastError(ERROR_FILE_NOT_FOUND);
    return found;
}

HWND FindWindowA(LPCSTR className, LPCSTR windowName) {
    std::u16string wideClass = plat::Utf8ToUtf16(className ? className : "");
    std::u16string wideTitle = plat::Utf8ToUtf16(windowName ? windowName : "");
    HWND found = FindTopLevel(wideClass, !className, wideTitle, !windowName);
    Record("FindWindowA", found, 0);
    if (!found)
        SetLastError(ERROR_FILE_NOT_FOUND);
    return found;
}

HWND plat::AddTopLevelWindow(const std::string& className, const std::string& title) {
    auto c = std::make_shared<WindowClass>();
    c->name = Utf8ToUtf16(className);
    c->registered = false;
    std::u16string wideTitle = Utf8ToUtf16(title);
    return CreateWindowOfClass(c, 0, c->name.c_str(), wideTitle.c_str(), WS_OVERLAPPED, 0, 0, 0, 0,
                               nullptr, nullptr, nullptr, nullptr);
}

void plat::RemoveTopLevelWindow(HWND window) {
    State& s = S();
    std::vector<WindowRemains> remains;
    std::lock_guard lock(s.lock);
    Window* w = Find(s, window);
    if (w && !w->parent)
        RemoveTreeLocked(s, w, &remains);
    // `remains` goes after the lock (declared before it).
}

std::vector<plat::WindowCall> plat::WindowCalls() {
    State& s = S();
    std::lock_guard lock(s.lock);
    return s.calls;
}

void plat::ResetWindows() {
    State& s = S();
    std::vector<WindowRemains> remains;
    {
        std::lock_guard lock(s.lock);
        while (!s.topLevels.empty())
            RemoveTreeLocked(s, s.topLevels.back(), &remains);
        s.calls.clear();
        s.foreground = nullptr;
        s.capture = nullptr;
        for (auto& [id, q] : s.queues) {
            q->active = q->focus = nullptr;
            q->input.clear();
        }
    }
}
