// Finding top-level windows, the recorded calls and the test calls on the window table.
#include "platform/base/Status.h"
#include "platform/base/Utf16.h"
#include "platform/user32/Core.h"
#include "platform/user32/bridge/Proxies.h"
#include "platform/win32/LastError.h"

using namespace plat::user;

namespace {

// Searches the table of top-level windows by class and title, and lets tests add, remove and reset
// its windows. A search covers this process first and asks the bridge for other processes' windows
// only when that finds nothing. Class names compare without regard to case, titles exactly, and
// windows being destroyed are passed over. Among several local matches the lowest serial, the one
// created first, wins. The table and the list of recorded calls are read and changed under the
// state's lock.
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

// This process's windows first, then the other processes'.
HWND FindAnywhere(const std::optional<std::u16string>& className,
                  const std::optional<std::u16string>& title) {
    // The flags tell a name that was not given from one that was, so the substituted text is not
    // compared. The temporary strings last until the call returns, which is as long as the views
    // are used.
    HWND found = FindTopLevel(className.value_or(u""), !className, title.value_or(u""), !title);
    if (!found)
        found = plat::user::bridge::FindRemote(className, title);
    if (!found)
        SetLastError(ERROR_FILE_NOT_FOUND);
    return found;
}

std::optional<std::u16string> Optional(LPCWSTR text) {
    return text ? std::optional<std::u16string>(text) : std::nullopt;
}

} // namespace

void plat::user::RecordCall(const char* function, HWND window, int argument) {
    Record(function, window, argument);
}

// Prefers the match with the highest activated value and breaks ties by the lowest serial. A
// window with activated 5 and serial 9 beats one with 3 and 1; if both have 0, serial 1 wins. The
// value is returned with the handle, so the caller can rank this match against others.
PeerMatch plat::user::FindTopLevelForPeer(const std::optional<std::u16string>& className,
                                          const std::optional<std::u16string>& title) {
    State& s = S();
    std::lock_guard lock(s.lock);
    const Window* found = nullptr;
    for (const Window* w : s.topLevels)
        if ((!className || plat::Utf16EqualNoCase(w->windowClass->name, *className)) &&
            (!title || w->text == *title) && !w->destroying &&
            (!found || w->activated > found->activated ||
             (w->activated == found->activated && w->serial < found->serial)))
            found = w;
    return found ? PeerMatch{found->handle, found->activated} : PeerMatch{};
}

HWND FindWindowW(LPCWSTR className, LPCWSTR windowName) {
    // A class atom names a class of this process only.
    if (className && IS_INTRESOURCE(className)) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    return FindAnywhere(Optional(className), Optional(windowName));
}

HWND FindWindowA(LPCSTR className, LPCSTR windowName) {
    // Narrow text is read as UTF-8, and null stays "any".
    auto wide = [](LPCSTR text) {
        return text ? std::optional<std::u16string>(plat::Utf8ToUtf16(text)) : std::nullopt;
    };
    HWND found = FindAnywhere(wide(className), wide(windowName));
    // A failed search is recorded too, with a null handle.
    Record("FindWindowA", found, 0);
    return found;
}

// The class is handed over directly and not registered, so no class lookup by name takes place.
// The window still goes through the usual creation steps and messages.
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
    // Child windows are ignored. The tree is taken out without WM_DESTROY or WM_NCDESTROY.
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
        // Each removal erases the window from topLevels, which is what ends the loop.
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
    // The backend is called after the lock is released. The records are still held in `remains`,
    // so their handles can be read; children have topLevel false and are skipped.
    for (const WindowRemains& r : remains)
        if (r.topLevel && r.record)
            Backend()->Destroyed(r.record->handle);
}
