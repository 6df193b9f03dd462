// Input routing, key state, focus, activation and capture (the rules of Input.h).
#include "platform/user32/Input.h"

#include "platform/base/Status.h"
#include "platform/user32/Core.h"
#include "platform/user32/MessageQueue.h"
#include "platform/user32/SystemValues.h"
#include "platform/user32/Testing.h"
#include "platform/user32/bridge/Proxies.h"
#include "platform/win32/LastError.h"
#include "platform/win32/Time.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>

using namespace plat::user;

namespace plat::user {
// Turns injected mouse and keyboard events into queued window messages, and manages focus,
// activation and capture. The Inject functions update the shared asynchronous key state and cursor
// position, choose a target and queue a message. Each queue's own key state changes separately, in
// UpdateKeyStateLocked, from the messages themselves. Focus and active window belong to a thread's
// queue, while foreground and capture are shared. Functions ending in Locked need the state lock
// held; messages are sent after it is released, because handlers may call back in.
Window* WindowAtLocked(const std::vector<Window*>& windows, POINT screen, bool skipDisabled);
bool CursorPosFaults();
} // namespace plat::user

namespace {

constexpr BYTE kDown = 0x80;
constexpr BYTE kToggled = 0x01;

// A disabled ancestor disables the whole subtree, so the walk goes up to the top-level window.
bool Disabled(const Window* w) {
    for (; w; w = w->parent)
        if (w->style & WS_DISABLED)
            return true;
    return false;
}

WPARAM MouseKeys(const BYTE* keys) {
    WPARAM flags = 0;
    if (keys[VK_LBUTTON] & kDown)
        flags |= MK_LBUTTON;
    if (keys[VK_RBUTTON] & kDown)
        flags |= MK_RBUTTON;
    if (keys[VK_MBUTTON] & kDown)
        flags |= MK_MBUTTON;
    if (keys[VK_SHIFT] & kDown)
        flags |= MK_SHIFT;
    if (keys[VK_CONTROL] & kDown)
        flags |= MK_CONTROL;
    return flags;
}

// Holds two bits per key: whether it is down, and a toggle that flips on a press. A release clears
// the down bit and leaves the toggle, so callers pass `toggle` for real presses and not for
// auto-repeat.
void SetKey(BYTE* keys, UINT vk, bool down, bool toggle) {
    if (down) {
        if (toggle)
            keys[vk] ^= kToggled;
        keys[vk] |= kDown;
    } else {
        keys[vk] &= static_cast<BYTE>(~kDown);
    }
}

UINT GenericOf(UINT vk) {
    switch (vk) {
    case VK_LSHIFT:
    case VK_RSHIFT:
        return VK_SHIFT;
    case VK_LCONTROL:
    case VK_RCONTROL:
        return VK_CONTROL;
    case VK_LMENU:
    case VK_RMENU:
        return VK_MENU;
    default:
        return vk;
    }
}

// Updates a left or right modifier together with its generic key. The generic key stays down while
// either side is held: with both Shifts down, releasing the left one leaves VK_SHIFT down.
void SetSidedKey(BYTE* keys, UINT sided, bool down, bool toggle) {
    SetKey(keys, sided, down, toggle);
    UINT generic = GenericOf(sided);
    if (generic != sided) {
        UINT left = generic == VK_SHIFT     ? VK_LSHIFT
                    : generic == VK_CONTROL ? VK_LCONTROL
                                            : VK_LMENU;
        // The right-hand code directly follows the left-hand one for Shift, Control and Alt, hence
        // `left + 1`.
        bool either = (keys[left] & kDown) || (keys[left + 1] & kDown);
        SetKey(keys, generic, either, toggle);
    }
}

struct ScanCode {
    UINT vk;
    BYTE scan;
};
constexpr ScanCode kScanCodes[] = {
    {VK_ESCAPE, 1},    {VK_BACK, 14},     {VK_TAB, 15},       {VK_RETURN, 28},
    {VK_LCONTROL, 29}, {VK_RCONTROL, 29}, {VK_LSHIFT, 42},    {VK_RSHIFT, 54},
    {VK_LMENU, 56},    {VK_RMENU, 56},    {VK_SPACE, 57},     {VK_CAPITAL, 58},
    {VK_HOME, 71},     {VK_UP, 72},       {VK_PRIOR, 73},     {VK_LEFT, 75},
    {VK_RIGHT, 77},    {VK_END, 79},      {VK_DOWN, 80},      {VK_NEXT, 81},
    {VK_INSERT, 82},   {VK_DELETE, 83},   {VK_OEM_MINUS, 12}, {VK_OEM_PLUS, 13},
    {VK_OEM_4, 26},    {VK_OEM_6, 27},    {VK_OEM_1, 39},     {VK_OEM_7, 40},
    {VK_OEM_3, 41},    {VK_OEM_5, 43},    {VK_OEM_COMMA, 51}, {VK_OEM_PERIOD, 52},
    {VK_OEM_2, 53},    {VK_DIVIDE, 53},   {VK_MULTIPLY, 55},  {VK_SUBTRACT, 74},
    {VK_ADD, 78},      {VK_NUMLOCK, 69},  {VK_SCROLL, 70},    {VK_LWIN, 91},
    {VK_RWIN, 92},     {VK_APPS, 93},
};

// Supplies the scan code when the injector gave none. Letters use their own table, digits and the
// first ten function keys are computed ('5' gives 2 + 4 = 6, F3 gives 59 + 2 = 61), and the rest
// are searched for. An unknown key gives 0.
BYTE ScanCodeOf(UINT vk) {
    static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    static constexpr BYTE kLetterScans[] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                            49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};
    if (vk >= 'A' && vk <= 'Z')
        return kLetterScans[vk - 'A'];
    (void)kLetters;
    if (vk >= '1' && vk <= '9')
        return static_cast<BYTE>(2 + vk - '1');
    if (vk == '0')
        return 11;
    if (vk >= VK_F1 && vk < VK_F1 + 10)
        return static_cast<BYTE>(59 + vk - VK_F1);
    if (vk == VK_F1 + 10)
        return 87;
    if (vk == VK_F1 + 11)
        return 88;
    for (const ScanCode& s : kScanCodes)
        if (s.vk == vk)
            return s.scan;
    return 0;
}

// Keys that share a scan code with another key and differ by the extended bit, such as right
// Control and left Control (both 29), along with others that carry the bit. Right Shift is absent
// because its scan code, 54, already tells it apart.
bool IsExtended(UINT vk) {
    switch (vk) {
    case VK_RCONTROL:
    case VK_RMENU:
    case VK_INSERT:
    case VK_DELETE:
    case VK_HOME:
    case VK_END:
    case VK_PRIOR:
    case VK_NEXT:
    case VK_LEFT:
    case VK_RIGHT:
    case VK_UP:
    case VK_DOWN:
    case VK_DIVIDE:
    case VK_NUMLOCK:
    case VK_LWIN:
    case VK_RWIN:
    case VK_APPS:
    case VK_SNAPSHOT:
        return true;
    default:
        return false;
    }
}

void PushInput(State& s, Window* target, MSG msg, std::u16string text = {}) {
    ThreadQueue& q = *target->queue;
    // A move replaces the last queued entry when that is the same kind of move for the same
    // window, so a slow reader gets the latest position instead of a backlog. Just the last entry
    // is looked at, so a move never jumps over a click queued between.
    if (msg.message == WM_MOUSEMOVE || msg.message == WM_NCMOUSEMOVE) {
        if (!q.input.empty() && q.input.back().msg.message == msg.message &&
            q.input.back().msg.hwnd == msg.hwnd) {
            q.input.back().msg = msg;
            Wake(s, q);
            return;
        }
    }
    q.input.push_back(InputMessage{msg, std::move(text)});
    Wake(s, q);
}

// The window a mouse event at the cursor reaches, and whether it lands in the client area.
Window* MouseTargetLocked(State& s, bool* client, LRESULT* hit) {
    // Capture wins over the position: the capturing window gets client messages even when the
    // cursor is outside it. A disabled target gives null, and the callers then drop the event.
    Window* target = nullptr;
    if (s.capture) {
        target = Find(s, s.capture);
        *client = true;
        *hit = HTCLIENT;
    } else {
        target = WindowAtLocked(s.topLevels, s.cursorPos, false);
        if (target) {
            *hit = HitTestLocked(target, s.cursorPos);
            *client = *hit == HTCLIENT;
        }
    }
    return target && !Disabled(target) ? target : nullptr;
}

// Each coordinate keeps its low 16 bits, so -5 travels as 0xFFFB and the reader has to sign-extend
// it.
LPARAM PointParam(POINT p) {
    return MAKELPARAM(static_cast<WORD>(p.x), static_cast<WORD>(p.y));
}

// Finds the target through the foreground window's thread: its focus window, or else its active
// window. In the second case `system` is set, which turns plain keys into WM_SYSKEY messages. It
// is never cleared here, so the caller must initialise it. A disabled focus window ends the search
// without falling back to the active window.
Window* KeyTargetLocked(State& s, bool* system) {
    Window* fg = Find(s, s.foreground);
    if (!fg)
        return nullptr;
    if (Window* focus = Find(s, fg->queue->focus))
        return Disabled(focus) ? nullptr : focus;
    Window* active = Find(s, fg->queue->active);
    *system = true;
    return active && !Disabled(active) ? active : nullptr;
}

} // namespace

namespace plat::user {

LRESULT HitTestLocked(const Window* w, POINT screen) {
    RECT r = WindowRectScreen(w);
    if (!PtInRect(&r, screen))
        return HTNOWHERE;
    POINT origin = ClientOriginScreen(w);
    RECT client = ClientRectLocked(w);
    OffsetRect(&client, origin.x, origin.y);
    if (PtInRect(&client, screen))
        return HTCLIENT;
    // What remains is the frame. The edge tests use the border width on each side, and two of them
    // together make a corner.
    const int border = w->frame.border;
    const bool left = screen.x < r.left + border, right = screen.x >= r.right - border;
    const bool top = screen.y < r.top + border, bottom = screen.y >= r.bottom - border;
    // Inside the border but outside the client area: above the client area it is the caption.
    if (!left && !right && !top && !bottom)
        return screen.y < client.top ? HTCAPTION : HTBORDER;
    if (!(w->style & WS_THICKFRAME))
        return HTBORDER;
    if (top)
        return left ? HTTOPLEFT : right ? HTTOPRIGHT : HTTOP;
    if (bottom)
        return left ? HTBOTTOMLEFT : right ? HTBOTTOMRIGHT : HTBOTTOM;
    return left ? HTLEFT : HTRIGHT;
}

// Applies one message to a queue's own key state. That state can lag behind asyncKeys, which the
// Inject functions change at once.
void UpdateKeyStateLocked(ThreadQueue& q, const MSG& msg) {
    const UINT m = msg.message;
    // The character messages lie between the key codes in the numeric range and have to be
    // excluded, as they press or release nothing.
    if (m >= WM_KEYDOWN && m <= WM_SYSKEYUP && m != WM_CHAR && m != WM_SYSCHAR &&
        m != WM_DEADCHAR) {
        const bool down = m == WM_KEYDOWN || m == WM_SYSKEYDOWN;
        const bool extended = (HIWORD(msg.lParam) & KF_EXTENDED) != 0;
        const bool repeat = (HIWORD(msg.lParam) & KF_REPEAT) != 0;
        UINT vk = static_cast<UINT>(msg.wParam) & 0xFF;
        // Key messages carry the generic modifier, so the side is recovered from lParam: scan code
        // 54 means right Shift, and the extended bit means right Control or right Alt.
        if (vk == VK_SHIFT)
            vk = ((msg.lParam >> 16) & 0xFF) == 54 ? VK_RSHIFT : VK_LSHIFT;
        else if (vk == VK_CONTROL)
            vk = extended ? VK_RCONTROL : VK_LCONTROL;
        else if (vk == VK_MENU)
            vk = extended ? VK_RMENU : VK_LMENU;
        SetSidedKey(q.keys, vk, down, down && !repeat);
        return;
    }
    if (m >= WM_MOUSEFIRST && m <= WM_MOUSELAST) {
        // Wheel messages hold the button flags in the low word of wParam, with the wheel distance
        // in the high word.
        const WPARAM keys =
            m == WM_MOUSEWHEEL || m == WM_MOUSEHWHEEL ? LOWORD(msg.wParam) : msg.wParam;
        auto set = [&](UINT vk, WPARAM flag) {
            bool down = (keys & flag) != 0;
            // Each client mouse message repeats the state of the buttons. Acting on differences
            // alone makes the toggle flip once per press and not on every move.
            if (down != ((q.keys[vk] & kDown) != 0))
                SetKey(q.keys, vk, down, down);
        };
        set(VK_LBUTTON, MK_LBUTTON);
        set(VK_RBUTTON, MK_RBUTTON);
        set(VK_MBUTTON, MK_MBUTTON);
        return;
    }
    if (m >= WM_NCLBUTTONDOWN && m <= WM_NCMBUTTONDBLCLK) {
        static constexpr UINT kButtons[] = {VK_LBUTTON, VK_RBUTTON, VK_MBUTTON};
        // The non-client codes run in threes per button. WM_NCRBUTTONUP is 4 above
        // WM_NCLBUTTONDOWN, so index is 1 (right) and kind is 1 (up).
        const UINT index = (m - WM_NCLBUTTONDOWN) / 3;
        const UINT kind = (m - WM_NCLBUTTONDOWN) % 3; // down, up, double click
        SetKey(q.keys, kButtons[index], kind != 1, kind != 1);
    }
}

// Does what a mouse message causes beyond its delivery: a press activates the window's top-level
// window, and then WM_SETCURSOR is sent to the window under the cursor. The client range ends
// before the wheel messages, so those cause neither.
void OnInputTaken(const MSG& msg) {
    const UINT m = msg.message;
    const bool clientMouse = m >= WM_MOUSEFIRST && m <= WM_MBUTTONDBLCLK;
    const bool ncMouse = m >= WM_NCMOUSEMOVE && m <= WM_NCMBUTTONDBLCLK;
    if (!clientMouse && !ncMouse)
        return;
    const bool press = m == WM_LBUTTONDOWN || m == WM_RBUTTONDOWN || m == WM_MBUTTONDOWN ||
                       m == WM_LBUTTONDBLCLK || m == WM_RBUTTONDBLCLK || m == WM_MBUTTONDBLCLK ||
                       (ncMouse && m != WM_NCMOUSEMOVE && (m - WM_NCLBUTTONDOWN) % 3 != 1);
    HWND top = nullptr;
    bool captured;
    {
        State& s = S();
        std::lock_guard lock(s.lock);
        Window* w = Find(s, msg.hwnd);
        if (!w)
            return;
        Window* t = TopLevelOf(w);
        // Both are checked because a window can be active in its own queue while another thread's
        // window is in the foreground.
        if (press && (s.foreground != t->handle || t->queue->active != t->handle))
            top = t->handle;
        captured = s.capture != nullptr;
    }
    if (top)
        ActivateOnThread(top, WA_CLICKACTIVE);
    // During capture no cursor message is sent. For a non-client message the hit code is already
    // in wParam.
    if (!captured) {
        const LRESULT hit = clientMouse ? HTCLIENT : static_cast<LRESULT>(msg.wParam);
        SendMessageW(msg.hwnd, WM_SETCURSOR, reinterpret_cast<WPARAM>(msg.hwnd),
                     MAKELPARAM(static_cast<WORD>(hit), static_cast<WORD>(m)));
    }
}

// Clears each reference to the handle from the shared input state and from every queue. Disarming
// the last click keeps the next press from completing a double click begun on this window.
void ForgetWindowLocked(State& s, HWND window) {
    if (s.foreground == window)
        s.foreground = nullptr;
    if (s.capture == window)
        s.capture = nullptr;
    if (s.lastClick.window == window)
        s.lastClick.armed = false;
    for (auto& [id, q] : s.queues) {
        if (q->active == window)
            q->active = nullptr;
        if (q->focus == window)
            q->focus = nullptr;
    }
}

namespace {

// False when the window was the active and foreground window already (nothing was sent).
bool ActivateFrom(HWND top, WORD how, HWND previous, bool previousGiven) {
    // Switches the active window in two stages: the records change under the lock, then the old
    // and the new window are told. `previous` is passed in when the caller has already overwritten
    // s.foreground or knows which window is leaving; otherwise the current foreground window
    // counts as the old one.
    State& s = S();
    HWND old;
    HWND oldSameThread = nullptr;
    bool otherThread = false;
    bool minimized;
    ThreadQueue* oldQueue = nullptr;
    {
        std::lock_guard lock(s.lock);
        Window* w = Find(s, top);
        if (!w)
            return false;
        w = TopLevelOf(w);
        top = w->handle;
        old = previousGiven ? previous : s.foreground;
        // Every request counts as the latest activation, even of the active window: other
        // processes' windows may have been activated meanwhile (the window bridge's finds).
        w->activated =
            static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                           std::chrono::steady_clock::now().time_since_epoch())
                                           .count());
        if (old == top && w->queue->active == top && s.foreground == top)
            return false;
        Window* oldWindow = Find(s, old);
        // A window on another thread is deactivated there, through DeactivateThread. The queue
        // pointer is kept because the work is handed to that thread.
        if (oldWindow && oldWindow != w && oldWindow->queue != w->queue) {
            otherThread = true;
            oldQueue = oldWindow->queue;
        }
        // This thread may have an active window of its own besides the old foreground window, and
        // that one has to be told as well.
        if (w->queue->active && w->queue->active != top)
            oldSameThread = w->queue->active;
        s.foreground = top;
        w->queue->active = top;
        // Move the window to the front of its band. From topmost T and plain A and B, activating B
        // gives T, B, A.
        std::erase(s.topLevels, w);
        auto at = s.topLevels.begin();
        if (!(w->exStyle & WS_EX_TOPMOST))
            while (at != s.topLevels.end() && ((*at)->exStyle & WS_EX_TOPMOST))
                ++at;
        s.topLevels.insert(at, w);
        if (Window* owner = Find(s, w->owner))
            owner->lastActivePopup = top;
        minimized = w->minimized;
    }
    if (otherThread) {
        RunOnWindowThread(
            old, [oldQueue, top] { DeactivateThread(oldQueue, top); }, false);
    }
    if (oldSameThread) {
        // The old window hears of its deactivation before the new one hears of its activation. The
        // records already name the new window, so a handler that asks sees the new state.
        SendMessageW(oldSameThread, WM_NCACTIVATE, FALSE, 0);
        SendMessageW(oldSameThread, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, 0),
                     reinterpret_cast<LPARAM>(top));
    }
    SendMessageW(top, WM_NCACTIVATE, TRUE, 0);
    SendMessageW(top, WM_ACTIVATE, MAKEWPARAM(how, minimized ? 1 : 0),
                 reinterpret_cast<LPARAM>(old));
    std::shared_ptr<WindowBackend> backend = Backend();
    backend->Raised(top, false);
    backend->Activated(top);
    return true;
}

} // namespace

void ActivateOnThread(HWND topLevel, WORD how) {
    ActivateFrom(topLevel, how, nullptr, false);
}

// Clears a thread's active window and focus and tells the windows concerned. The fields are
// emptied before the messages go out, so a handler that asks for the focus finds none.
void DeactivateThread(ThreadQueue* q, HWND newActive) {
    State& s = S();
    HWND active, focus;
    {
        std::lock_guard lock(s.lock);
        // The queue may have ended between the request and this call.
        if (!q->alive)
            return;
        active = q->active;
        focus = q->focus;
        if (Find(s, s.foreground) && s.foreground == active)
            return; // activated again meanwhile
        q->active = nullptr;
        q->focus = nullptr;
    }
    if (focus)
        SendMessageW(focus, WM_KILLFOCUS, 0, 0);
    if (active) {
        SendMessageW(active, WM_NCACTIVATE, FALSE, 0);
        SendMessageW(active, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, 0),
                     reinterpret_cast<LPARAM>(newActive));
    }
}

// Picks a successor for a window that is hidden or going away: the frontmost top-level window that
// is visible, enabled, not minimized and not being destroyed. It does nothing when another
// existing window already holds the foreground.
void ActivateNextAfter(HWND gone) {
    State& s = S();
    HWND next = nullptr;
    ThreadQueue* goneQueue = nullptr;
    {
        std::lock_guard lock(s.lock);
        if (s.foreground && s.foreground != gone && Find(s, s.foreground))
            return;
        for (Window* w : s.topLevels)
            if (w->handle != gone && (w->style & WS_VISIBLE) && !w->minimized &&
                !(w->style & WS_DISABLED) && !w->destroying) {
                next = w->handle;
                break;
            }
        if (Window* g = Find(s, gone))
            goneQueue = g->queue;
        // With no successor nothing is in the foreground, and the old window's thread is told so
        // below, provided that window can still be found.
        if (!next)
            s.foreground = nullptr;
    }
    if (next) {
        // `gone` is passed as the previous window, since s.foreground may have been cleared by
        // now. Both handles are captured by value, so the closure does not depend on this stack
        // frame.
        RunOnWindowThread(
            next, [next, gone] { ActivateFrom(next, WA_ACTIVE, gone, true); }, false);
    } else if (goneQueue) {
        RunOnWindowThread(
            gone, [goneQueue] { DeactivateThread(goneQueue, nullptr); }, false);
    }
}

} // namespace plat::user

// Reads the calling thread's queue state, which follows the messages, whereas GetAsyncKeyState
// reads the state as injected. Down is the top bit, making the result negative, and the toggle is
// bit 0.
SHORT GetKeyState(int virtualKey) {
    State& s = S();
    std::lock_guard lock(s.lock);
    BYTE state = CurrentQueue(s).keys[virtualKey & 0xFF];
    return static_cast<SHORT>(((state & kDown) ? 0x8000 : 0) | (state & kToggled));
}

SHORT GetAsyncKeyState(int virtualKey) {
    State& s = S();
    std::lock_guard lock(s.lock);
    return static_cast<SHORT>((s.asyncKeys[virtualKey & 0xFF] & kDown) ? 0x8000 : 0);
}

BOOL GetCursorPos(LPPOINT point) {
    if (!point) {
        Fail(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The backend's answer is preferred; the last injected position serves when it has none.
    if (Backend()->CursorPosition(point))
        return TRUE;
    State& s = S();
    std::lock_guard lock(s.lock);
    *point = s.cursorPos;
    return TRUE;
}

BOOL SetCursorPos(int x, int y) {
    if (CursorPosFaults()) {
        Fail(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    POINT p;
    {
        State& s = S();
        std::lock_guard lock(s.lock);
        // Keep the position on the screen: at a width of 1920, x 2500 becomes 1919.
        p = POINT{std::clamp<LONG>(x, 0, s.screen.cx - 1), std::clamp<LONG>(y, 0, s.screen.cy - 1)};
    }
    if (!Backend()->WarpCursor(p)) {
        Fail(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    // Queue the move as well, so cursorPos and the window at the new position learn of it.
    plat::InjectMouseMove(p.x, p.y);
    return TRUE;
}

namespace {

// The window when it is the calling thread's; else null with the error.
Window* OwnWindowLocked(State& s, HWND window) {
    Window* w = FindOrFail(s, window);
    if (w && w->threadId != CurrentThread()) {
        Fail(kWindowOfOtherThread);
        return nullptr;
    }
    return w;
}

} // namespace

// Activates the window's top-level window first when needed, then moves the focus and tells the
// old and the new window. Null takes the focus away. Returns the previous focus window.
HWND SetFocus(HWND window) {
    State& s = S();
    HWND activate = nullptr;
    if (window) {
        std::lock_guard lock(s.lock);
        Window* w = OwnWindowLocked(s, window);
        if (!w)
            return nullptr;
        Window* top = TopLevelOf(w);
        if (s.foreground != top->handle || w->queue->active != top->handle)
            activate = top->handle;
    }
    if (activate)
        ActivateOnThread(activate, WA_ACTIVE);
    HWND old;
    {
        // Activation sent messages, so a handler may have destroyed the window or moved the focus
        // already. Both are read again here, and no focus messages are sent when the window has it
        // by now.
        std::lock_guard lock(s.lock);
        if (window && !Find(s, window))
            return nullptr;
        ThreadQueue& q = CurrentQueue(s);
        old = q.focus;
        if (old == window)
            return old;
        q.focus = window;
    }
    if (old)
        SendMessageW(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(window), 0);
    if (window)
        SendMessageW(window, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
    return old;
}

HWND GetFocus() {
    State& s = S();
    std::lock_guard lock(s.lock);
    return CurrentQueue(s).focus;
}

HWND GetActiveWindow() {
    State& s = S();
    std::lock_guard lock(s.lock);
    ThreadQueue& q = CurrentQueue(s);
    Window* fg = Find(s, s.foreground);
    // A thread has no active window in this sense while the foreground belongs to another thread,
    // even if its queue remembers one.
    return fg && fg->queue == &q ? q.active : nullptr;
}

HWND SetActiveWindow(HWND window) {
    HWND previous;
    {
        State& s = S();
        std::lock_guard lock(s.lock);
        Window* w = OwnWindowLocked(s, window);
        if (!w)
            return nullptr;
        // Read before activating, which overwrites it.
        previous = w->queue->active;
    }
    ActivateOnThread(window, WA_ACTIVE);
    return previous;
}

BOOL SetForegroundWindow(HWND window) {
    RecordCall("SetForegroundWindow", window, 0);
    if (bridge::IsProxy(window))
        return bridge::SetProxyForeground(window);
    State& s = S();
    HWND top, previous;
    {
        std::lock_guard lock(s.lock);
        Window* w = FindOrFail(s, window);
        if (!w)
            return FALSE;
        top = TopLevelOf(w)->handle;
        // The foreground changes at once, so GetForegroundWindow answers with the new window
        // before its thread has run the activation. That hides the old value from ActivateFrom, so
        // it is handed over explicitly.
        previous = s.foreground;
        s.foreground = top;
    }
    // The active window too is brought to the front: other programs' windows may lie above it.
    RunOnWindowThread(
        top,
        [top, previous] {
            if (!ActivateFrom(top, WA_ACTIVE, previous, true)) {
                std::shared_ptr<WindowBackend> backend = Backend();
                backend->Raised(top, false);
                backend->Activated(top);
            }
        },
        false);
    return TRUE;
}

HWND GetForegroundWindow() {
    State& s = S();
    std::lock_guard lock(s.lock);
    return s.foreground;
}

HWND SetCapture(HWND window) {
    State& s = S();
    HWND old;
    {
        std::lock_guard lock(s.lock);
        if (!FindOrFail(s, window))
            return nullptr;
        old = s.capture;
        s.capture = window;
    }
    // Setting the capture again to the same window sends nothing.
    if (old && old != window)
        SendNotifyMessageW(old, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(window));
    return old;
}

BOOL ReleaseCapture() {
    State& s = S();
    HWND old;
    {
        std::lock_guard lock(s.lock);
        old = s.capture;
        Window* w = Find(s, old);
        // A thread can release the capture of its own windows alone. With no capture, or another
        // thread's, this still reports success and changes nothing.
        if (!w || w->threadId != CurrentThread())
            return TRUE;
        // Cleared before the message, so a handler that asks for the capture sees none.
        s.capture = nullptr;
    }
    SendMessageW(old, WM_CAPTURECHANGED, 0, 0);
    return TRUE;
}

HWND GetCapture() {
    State& s = S();
    std::lock_guard lock(s.lock);
    Window* w = Find(s, s.capture);
    return w && w->threadId == CurrentThread() ? s.capture : nullptr;
}

void plat::InjectMouseMove(int x, int y) {
    State& s = S();
    std::lock_guard lock(s.lock);
    // Recorded even when no window takes the event, since later buttons and wheel turns use this
    // position.
    s.cursorPos = POINT{x, y};
    bool client = false;
    LRESULT hit = HTNOWHERE;
    Window* target = MouseTargetLocked(s, &client, &hit);
    if (!target)
        return;
    MSG msg{target->handle, WM_MOUSEMOVE, MouseKeys(s.asyncKeys), 0, timeGetTime(), s.cursorPos};
    if (client) {
        POINT origin = ClientOriginScreen(target);
        msg.lParam = PointParam(POINT{x - origin.x, y - origin.y});
    } else {
        // Outside the client area the message changes its form: wParam is the hit code instead of
        // the buttons, and lParam holds screen coordinates instead of client ones.
        msg.message = WM_NCMOUSEMOVE;
        msg.wParam = static_cast<WPARAM>(hit);
        msg.lParam = PointParam(s.cursorPos);
    }
    PushInput(s, target, msg);
}

void plat::InjectMouseButton(MouseButton button, bool down) {
    static constexpr UINT kKeys[] = {VK_LBUTTON, VK_RBUTTON, VK_MBUTTON};
    static constexpr UINT kDownMessages[] = {WM_LBUTTONDOWN, WM_RBUTTONDOWN, WM_MBUTTONDOWN};
    static constexpr UINT kNcDownMessages[] = {WM_NCLBUTTONDOWN, WM_NCRBUTTONDOWN,
                                               WM_NCMBUTTONDOWN};
    const int index = static_cast<int>(button);
    State& s = S();
    std::lock_guard lock(s.lock);
    // Updated before the message is built, so a press includes its own button in wParam and a
    // release does not.
    SetKey(s.asyncKeys, kKeys[index], down, down);
    bool client = false;
    LRESULT hit = HTNOWHERE;
    Window* target = MouseTargetLocked(s, &client, &hit);
    if (!target)
        return;
    const DWORD now = timeGetTime();
    // 0 press, 1 release, 2 double click: the message's offset from the button's press.
    UINT kind = down ? 0 : 1;
    if (down) {
        // A second press makes a double click if it hits the same window with the same button, in
        // time, and within 2 pixels of the first on each axis.
        LastClick& last = s.lastClick;
        if (last.armed && last.window == target->handle && last.button == kKeys[index] &&
            now - last.time <= GetDoubleClickTime() &&
            std::abs(s.cursorPos.x - last.point.x) <= 2 &&
            std::abs(s.cursorPos.y - last.point.y) <= 2) {
            // Disarmed so that a third quick press starts a new pair instead of making another
            // double click. This happens even when the class lacks CS_DBLCLKS and gets an ordinary
            // press; outside the client area that style is not asked for.
            last.armed = false;
            if (!client || (target->windowClass->style & CS_DBLCLKS))
                kind = 2;
        } else {
            last = LastClick{target->handle, kKeys[index], now, s.cursorPos, true};
        }
    }
    MSG msg{target->handle, 0, 0, 0, now, s.cursorPos};
    if (client) {
        POINT origin = ClientOriginScreen(target);
        msg.message = kDownMessages[index] + kind;
        msg.wParam = MouseKeys(s.asyncKeys);
        msg.lParam = PointParam(POINT{s.cursorPos.x - origin.x, s.cursorPos.y - origin.y});
    } else {
        msg.message = kNcDownMessages[index] + kind;
        msg.wParam = static_cast<WPARAM>(hit);
        msg.lParam = PointParam(s.cursorPos);
    }
    PushInput(s, target, msg);
}

// The wheel follows the keyboard focus, not the window under the cursor. lParam holds screen
// coordinates, and a negative distance occupies the high word of wParam in two's complement: -120
// is 0xFF88.
void plat::InjectMouseWheel(int delta, bool horizontal) {
    State& s = S();
    std::lock_guard lock(s.lock);
    bool system = false;
    Window* target = KeyTargetLocked(s, &system);
    if (!target)
        return;
    MSG msg{target->handle,
            horizontal ? WM_MOUSEHWHEEL : WM_MOUSEWHEEL,
            MAKEWPARAM(static_cast<WORD>(MouseKeys(s.asyncKeys)), static_cast<WORD>(delta)),
            PointParam(s.cursorPos),
            timeGetTime(),
            s.cursorPos};
    PushInput(s, target, msg);
}

// Queues one key press or release for the focus window. A generic modifier is taken as its left
// key. `scanCode` carries the extended flag in bit 0x100; a negative value means that both are
// looked up from the key.
void plat::InjectKey(UINT virtualKey, bool down, std::u16string_view text, int scanCode) {
    UINT sided = virtualKey & 0xFF;
    if (sided == VK_SHIFT)
        sided = VK_LSHIFT;
    else if (sided == VK_CONTROL)
        sided = VK_LCONTROL;
    else if (sided == VK_MENU)
        sided = VK_LMENU;
    const UINT generic = GenericOf(sided);
    State& s = S();
    std::lock_guard lock(s.lock);
    // Must be read before the update: it tells a first press from auto-repeat, which may not flip
    // the toggle again.
    const bool wasDown = (s.asyncKeys[sided] & kDown) != 0;
    SetSidedKey(s.asyncKeys, sided, down, down && !wasDown);
    const bool alt = (s.asyncKeys[VK_MENU] & kDown) != 0;
    const bool ctrl = (s.asyncKeys[VK_CONTROL] & kDown) != 0;
    // Alt makes a system key unless Control is held too. F10 counts by itself, and so does the Alt
    // key, whose own release arrives when `alt` is already false.
    bool system = (alt && !ctrl) || generic == VK_F10 || (generic == VK_MENU && !ctrl);
    Window* target = KeyTargetLocked(s, &system);
    if (!target)
        return;
    const LPARAM scan = scanCode >= 0 ? (scanCode & 0xFF) : ScanCodeOf(sided);
    const bool extended = scanCode >= 0 ? (scanCode & 0x100) != 0 : IsExtended(sided);
    // Packs the repeat count 1, the scan code from bit 16, the extended flag in bit 24 and Alt in
    // bit 29. A first press of C (scan code 46) gives 0x002E0001, and the right arrow (77,
    // extended) gives 0x014D0001.
    LPARAM lParam = 1 | (scan << 16) | (extended ? (1 << 24) : 0) | (alt ? (1 << 29) : 0);
    // Bit 30 says the key was down before: true for auto-repeat and set for each release. With bit
    // 31 for the release, letting go of C gives 0xC02E0001.
    if (down ? wasDown : true)
        lParam |= 1 << 30;
    if (!down)
        lParam |= static_cast<LPARAM>(1u << 31);
    const UINT message =
        down ? (system ? WM_SYSKEYDOWN : WM_KEYDOWN) : (system ? WM_SYSKEYUP : WM_KEYUP);
    // The message names the generic key; UpdateKeyStateLocked finds the side again from the scan
    // code and extended bit. The text travels with the press alone.
    MSG msg{target->handle, message, generic, lParam, timeGetTime(), s.cursorPos};
    PushInput(s, target, msg, down ? std::u16string(text) : std::u16string());
}

void plat::InjectText(std::u16string_view text) {
    // Each UTF-16 unit becomes its own press and release, so a character outside the basic plane
    // arrives as two presses, one per surrogate.
    for (char16_t unit : text) {
        InjectKey(VK_PACKET, true, std::u16string_view(&unit, 1));
        InjectKey(VK_PACKET, false);
    }
}
