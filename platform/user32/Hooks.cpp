// The thread's creation hooks.
#include "platform/user32/Hooks.h"

#include "platform/base/Status.h"
#include "platform/user32/Core.h"
#include "platform/win32/LastError.h"
#include "platform/win32/Sync.h"

#include <algorithm>
#include <memory>
#include <vector>

// Keeps a per-thread list of creation hooks and passes a window's creation along it.
// CreationHooksAllow calls the newest hook, and older ones run when a hook calls CallNextHookEx.
// No lock is needed, since each thread sees its own list.
struct HHOOK__ {
    HOOKPROC procedure;
};

namespace {

// The calling thread's hooks, the newest first.
thread_local std::vector<std::unique_ptr<HHOOK__>> tHooks;

// Past the last hook the answer is 0, which lets the creation go on.
LRESULT CallFrom(size_t index, int code, WPARAM wParam, LPARAM lParam) {
    if (index >= tHooks.size())
        return 0;
    return tHooks[index]->procedure(code, wParam, lParam);
}

} // namespace

HHOOK SetWindowsHookExW(int hookKind, HOOKPROC procedure, HINSTANCE, DWORD threadId) {
    if (hookKind != WH_CBT || !procedure || (threadId != 0 && threadId != GetCurrentThreadId())) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // Each hook has its own allocation, so its handle stays valid while the list shifts.
    tHooks.insert(tHooks.begin(), std::make_unique<HHOOK__>(HHOOK__{procedure}));
    return tHooks.front().get();
}

BOOL UnhookWindowsHookEx(HHOOK hook) {
    auto it = std::find_if(tHooks.begin(), tHooks.end(), [&](auto& h) { return h.get() == hook; });
    if (it == tHooks.end()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    tHooks.erase(it);
    return TRUE;
}

LRESULT CallNextHookEx(HHOOK hook, int code, WPARAM wParam, LPARAM lParam) {
    auto it = std::find_if(tHooks.begin(), tHooks.end(), [&](auto& h) { return h.get() == hook; });
    // An unknown handle ends the chain with 0.
    const size_t next =
        it == tHooks.end() ? tHooks.size() : static_cast<size_t>(it - tHooks.begin()) + 1;
    return CallFrom(next, code, wParam, lParam);
}

bool plat::user::CreationHooksAllow(HWND window, CREATESTRUCTW* cs) {
    CBT_CREATEWNDW event{cs, HWND_TOP};
    return CallFrom(0, HCBT_CREATEWND, reinterpret_cast<WPARAM>(window),
                    reinterpret_cast<LPARAM>(&event)) == 0;
}
