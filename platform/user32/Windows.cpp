// Creating and destroying windows, their relations and their stored values.
#include "platform/user32/Windows.h"

#include "platform/base/Status.h"
#include "platform/base/Utf16.h"
#include "platform/user32/Core.h"
#include "platform/user32/Input.h"
#include "platform/user32/Painting.h"
#include "platform/user32/bridge/Proxies.h"
#include "platform/win32/LastError.h"

#include <algorithm>
#include <unistd.h>

namespace plat::user {

// Creates windows, takes them down and answers questions about their relations and stored values.
// The state's table owns the records, while parent, child and Z-order lists hold plain pointers
// and owners are kept as handles. Functions ending in Locked expect the caller to hold s.lock.
// Creation and destruction release that lock around messages, since a window procedure may call
// back in, and then look the window up again by its handle. Some queries answer for the desktop or
// a proxy of another process's window before they turn to the table.
std::shared_ptr<WindowClass> FindClassLocked(State& s, LPCWSTR name, HINSTANCE instance);
bool CreationFaults(std::u16string_view className);
void ReleaseOwnDcLocked(State& s, Window* w);
void PurgeMessagesLocked(State& s, Window* w);

// The desktop has no record in the table, so calls that accept it compare against this handle
// before any lookup.
const HWND kDesktop = reinterpret_cast<HWND>(static_cast<ULONG_PTR>(0x10010));

namespace {

HWND NewHandleLocked(State& s) {
    HWND handle = reinterpret_cast<HWND>(s.nextHandle);
    s.nextHandle += 4;
    return handle;
}

// The front of the list is the top of the Z-order, with topmost windows first. Adding a normal
// window B to topmost T1, T2 and normal A gives T1, T2, B, A; a new topmost window goes to the
// very front.
void InsertTopLevelLocked(State& s, Window* w) {
    auto at = s.topLevels.begin();
    if (!(w->exStyle & WS_EX_TOPMOST))
        while (at != s.topLevels.end() && ((*at)->exStyle & WS_EX_TOPMOST))
            ++at;
    s.topLevels.insert(at, w);
}

// WM_DESTROY reaches a parent before its children, WM_NCDESTROY the children before the parent.
// Both are sent while the record still exists, so the procedure can still read its window's
// values.
void DestroyTree(HWND window) {
    State& s = S();
    SendMessageW(window, WM_DESTROY, 0, 0);
    std::vector<HWND> children;
    {
        std::lock_guard lock(s.lock);
        // Handles are copied, not pointers, because a child's procedure may destroy its siblings
        // while this list is walked.
        if (Window* w = Find(s, window))
            for (Window* c : w->children)
                children.push_back(c->handle);
    }
    for (HWND child : children)
        DestroyTree(child);
    SendMessageW(window, WM_NCDESTROY, 0, 0);
    WindowRemains remains;
    {
        std::lock_guard lock(s.lock);
        Window* w = Find(s, window);
        // The window may have been removed during the messages, and then nothing is left to do.
        if (!w)
            return;
        remains = RemoveWindowLocked(s, w);
    }
    if (remains.topLevel)
        Backend()->Destroyed(window);
}

// Marks the subtree before any message goes out, so a DestroyWindow call made from inside one of
// the procedures returns at once and title searches skip these windows.
void MarkDestroying(Window* w) {
    w->destroying = true;
    for (Window* c : w->children)
        MarkDestroying(c);
}

// The default value counts only in x and width, and each carries its partner along: with x
// defaulted and y 50 the window lands at 0, 0. A defaulted width gives a top-level window 640 x
// 480 and a child an empty size, whatever height was passed.
RECT DefaultRect(int x, int y, int width, int height, bool topLevel) {
    if (topLevel && x == CW_USEDEFAULT) {
        x = 0;
        y = 0;
    } else if (x == CW_USEDEFAULT) {
        x = y = 0;
    }
    if (topLevel && width == CW_USEDEFAULT) {
        width = 640;
        height = 480;
    } else if (width == CW_USEDEFAULT) {
        width = height = 0;
    }
    return RECT{x, y, x + width, y + height};
}

} // namespace

// Cuts the links to the window and hands back what has to be freed. The caller holds the lock and
// should let the result die after releasing it. `w` stays valid as long as the returned record
// does.
WindowRemains RemoveWindowLocked(State& s, Window* w) {
    WindowRemains remains;
    if (w->parent)
        std::erase(w->parent->children, w);
    else
        std::erase(s.topLevels, w);
    // Children still present are detached, not removed, so callers that want them gone take them
    // out first.
    for (Window* child : w->children)
        child->parent = nullptr;
    // Owners are stored as handles, so windows owned by this one must forget it here or they would
    // name a window that is gone.
    for (auto& [handle, other] : s.windows)
        if (other->owner == w->handle)
            other->owner = nullptr;
    KillTimersOfLocked(s, w->handle, &remains.timers);
    PurgeMessagesLocked(s, w);
    ForgetWindowLocked(s, w->handle);
    ReleaseOwnDcLocked(s, w);
    --w->windowClass->windows;
    if (w->queue)
        --w->queue->windows;
    remains.states = std::move(w->states);
    remains.buffer = std::move(w->buffer);
    remains.topLevel = !w->parent;
    auto it = s.windows.find(w->handle);
    // The record is moved out before the map entry is erased; otherwise the erase would destroy
    // the window under the lock.
    remains.record = std::move(it->second);
    s.windows.erase(it);
    return remains;
}

void RemoveTreeLocked(State& s, Window* w, std::vector<WindowRemains>* out) {
    // Removing a child also erases it from this list, so front() is a new child each time.
    // Children come before their parent in `out`.
    while (!w->children.empty())
        RemoveTreeLocked(s, w->children.front(), out);
    out->push_back(RemoveWindowLocked(s, w));
}

} // namespace plat::user

using namespace plat::user;

HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x,
                     int y, int width, int height, HWND parent, HMENU menu, HINSTANCE instance,
                     LPVOID param) {
    // A null class means that it is looked up by name and instance.
    return CreateWindowOfClass(nullptr, exStyle, className, windowName, style, x, y, width, height,
                               parent, menu, instance, param);
}

// Builds and links the record under the lock, then asks the hooks, tells the backend and sends
// WM_NCCREATE, WM_CREATE, WM_SIZE and WM_MOVE in that order, and shows the window last. The handle
// works from the first message on, so the procedure can already use it. A refusal at any stage
// removes the window again and returns null.
HWND plat::user::CreateWindowOfClass(std::shared_ptr<WindowClass> windowClass, DWORD exStyle,
                                     LPCWSTR className, LPCWSTR windowName, DWORD style, int x,
                                     int y, int width, int height, HWND parent, HMENU menu,
                                     HINSTANCE instance, LPVOID param) {
    if (!className) {
        Fail(kCannotFindClass);
        return nullptr;
    }
    // The desktop as parent means no parent. This comes before the child check, so WS_CHILD under
    // the desktop fails just as it does under null.
    if (parent == kDesktop)
        parent = nullptr;
    const bool child = (style & WS_CHILD) != 0;
    if (child && !parent) {
        Fail(kTopLevelWithChild);
        return nullptr;
    }
    // A class atom is a number and must not be read as text, so it is tested first.
    if (!IS_INTRESOURCE(className) && CreationFaults(plat::View(className))) {
        Fail(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    State& s = S();
    HWND handle;
    CREATESTRUCTW cs{};
    {
        std::lock_guard lock(s.lock);
        std::shared_ptr<WindowClass> c =
            windowClass ? windowClass : FindClassLocked(s, className, instance);
        if (!c) {
            Fail(kCannotFindClass);
            return nullptr;
        }
        Window* parentWindow = nullptr;
        // A null parent skips the lookup; a handle that was given has to be found.
        if (parent && !(parentWindow = FindOrFail(s, parent)))
            return nullptr;
        auto record = std::make_unique<Window>();
        Window* w = record.get();
        handle = NewHandleLocked(s);
        w->handle = handle;
        w->windowClass = c;
        w->queue = &CurrentQueue(s);
        w->threadId = w->queue->threadId;
        w->serial = s.nextSerial++;
        w->exStyle = exStyle;
        // The window starts hidden even if the caller asked for WS_VISIBLE. ShowWindow at the end
        // makes the change, after the creation messages.
        w->style = style & ~WS_VISIBLE;
        // A top-level window without WS_POPUP gets a caption even if none was asked for. This has
        // to precede FrameFor, which works from the adjusted style.
        if (!child) {
            w->style |= WS_CLIPSIBLINGS;
            if (!(style & WS_POPUP))
                w->style |= WS_CAPTION;
        }
        w->procedure = c->procedure;
        w->instance = instance;
        w->extra.assign(static_cast<size_t>(c->windowExtra), 0);
        w->rect = DefaultRect(x, y, width, height, !child);
        w->normalRect = w->rect;
        w->frame = FrameFor(s, w->style, w->exStyle);
        if (child) {
            w->parent = parentWindow;
            // For a child the menu argument carries its identifier.
            w->id = reinterpret_cast<LONG_PTR>(menu);
            // A new child goes on top of its siblings, since index 0 is the top of the Z-order.
            parentWindow->children.insert(parentWindow->children.begin(), w);
        } else {
            // A child given as parent is replaced by its top-level window, so the owner set here
            // is a top-level window.
            w->owner = parentWindow ? TopLevelOf(parentWindow)->handle : nullptr;
            InsertTopLevelLocked(s, w);
            w->buffer = std::make_shared<FrameBufferData>();
        }
        ++c->windows;
        ++w->queue->windows;
        // The map takes ownership. The pointers already put into the child or top-level list stay
        // good, because the record itself does not move.
        s.windows.emplace(handle, std::move(record));
        // The style here is the caller's and not the adjusted one, so the procedure still sees
        // WS_VISIBLE if it was requested.
        cs = CREATESTRUCTW{
            param,      instance,  menu,   parent, height, width, y, x, static_cast<LONG>(style),
            windowName, className, exStyle};
    }
    // At this point the window has had no creation message and the backend does not know it, so it
    // is taken straight out of the table without the destroy messages.
    if (!CreationHooksAllow(handle, &cs)) {
        std::vector<WindowRemains> remains;
        std::lock_guard lock(s.lock);
        if (Window* w = Find(s, handle))
            RemoveTreeLocked(s, w, &remains);
        return nullptr;
    }
    // Only top-level windows have a frame buffer and a backend window. Both are set up before
    // WM_NCCREATE, the first creation message.
    if (!child) {
        ResizeFrameBuffer(handle);
        Backend()->Created(handle);
        bridge::Listen();
    }
    // The two messages refuse differently: WM_NCCREATE with zero, WM_CREATE with -1. A zero from
    // WM_CREATE means success.
    if (!SendMessageW(handle, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs))) {
        DestroyWindow(handle);
        return nullptr;
    }
    {
        std::lock_guard lock(s.lock);
        Window* w = Find(s, handle);
        // The procedure may have destroyed its own window while it handled the message.
        if (!w)
            return nullptr;
        w->created = true;
    }
    if (SendMessageW(handle, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
        DestroyWindow(handle);
        return nullptr;
    }
    RECT client{};
    POINT origin{};
    {
        std::lock_guard lock(s.lock);
        Window* w = Find(s, handle);
        if (!w)
            return nullptr;
        client = ClientRectLocked(w);
        // WM_MOVE carries the client area's corner, relative to the parent for a child and in
        // screen coordinates otherwise. A child at 10, 20 with a border of 1 and no caption
        // reports 11, 21.
        origin = w->parent ? POINT{w->rect.left + w->frame.border,
                                   w->rect.top + w->frame.border + w->frame.caption}
                           : ClientOriginScreen(w);
    }
    SendMessageW(handle, WM_SIZE, SIZE_RESTORED,
                 MAKELPARAM(static_cast<WORD>(client.right), static_cast<WORD>(client.bottom)));
    SendMessageW(handle, WM_MOVE, 0,
                 MAKELPARAM(static_cast<WORD>(origin.x), static_cast<WORD>(origin.y)));
    if (style & WS_VISIBLE)
        ShowWindow(handle, SW_SHOW);
    // The procedure can still destroy the window during the last messages or ShowWindow, so the
    // handle is checked before it is returned.
    return IsWindow(handle) ? handle : nullptr;
}

// Works only from the window's own thread. Owned windows go first, then the window is hidden, its
// tree destroyed, and activation passed on last if it was active.
BOOL DestroyWindow(HWND window) {
    State& s = S();
    std::vector<HWND> owned;
    bool wasActive = false;
    bool wasVisible = false;
    {
        std::lock_guard lock(s.lock);
        Window* w = FindOrFail(s, window);
        if (!w)
            return FALSE;
        if (w->threadId != CurrentThread()) {
            Fail(ERROR_ACCESS_DENIED);
            return FALSE;
        }
        // Destruction is already under way further up the call stack, so this counts as success
        // and sends nothing twice.
        if (w->destroying)
            return TRUE;
        MarkDestroying(w);
        // Collected as handles because destroying them changes the map being walked. Owned windows
        // of other threads are left out, since DestroyWindow would refuse them; they lose their
        // owner when the record is removed.
        for (auto& [handle, other] : s.windows)
            if (other->owner == window && other->threadId == w->threadId && !other->destroying)
                owned.push_back(handle);
        wasVisible = (w->style & WS_VISIBLE) != 0;
        w->style &= ~WS_VISIBLE;
        // Read before any message is sent, because the steps that follow may change the active and
        // foreground windows.
        wasActive = !w->parent && (w->queue->active == window || s.foreground == window);
    }
    for (HWND o : owned)
        DestroyWindow(o);
    if (wasVisible)
        Backend()->Shown(window, false);
    DestroyTree(window);
    if (wasActive)
        ActivateNextAfter(window);
    return TRUE;
}

BOOL IsWindow(HWND window) {
    if (window == kDesktop)
        return TRUE;
    // Proxies stand for other processes' windows and have no record here, so the bridge answers
    // for them.
    if (bridge::IsProxy(window))
        return bridge::IsProxyWindow(window);
    State& s = S();
    std::lock_guard lock(s.lock);
    return Find(s, window) ? TRUE : FALSE;
}

BOOL IsChild(HWND parent, HWND window) {
    State& s = S();
    std::lock_guard lock(s.lock);
    Window* p = Find(s, parent);
    Window* w = Find(s, window);
    return p && w && IsDescendant(p, w) ? TRUE : FALSE;
}

HWND GetParent(HWND window) {
    State& s = S();
    std::lock_guard lock(s.lock);
    Window* w = FindOrFail(s, window);
    if (!w)
        return nullptr;
    if (w->parent)
        return w->parent->handle;
    // An owner is reported only for a popup. An overlapped window gives null even when it has one;
    // GetWindow with GW_OWNER tells it.
    return (w->style & WS_POPUP) ? w->owner : nullptr;
}

HWND GetAncestor(HWND window, UINT flags) {
    State& s = S();
    std::lock_guard lock(s.lock);
    Window* w = FindOrFail(s, window);
    if (!w)
        return nullptr;
    switch (flags) {
    case GA_PARENT:
        return w->parent ? w->parent->handle : kDesktop;
    case GA_ROOT:
        return TopLevelOf(w)->handle;
    case GA_ROOTOWNER: {
        Window* top = TopLevelOf(w);
        // Climbs from owner to owner and stops at the last one that can still be found.
        while (top->owner)
            if (Window* o = Find(s, top->owner))
                top = o;
            else
                break;
        return top->handle;
    }
    default:
        Fail(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
}

HWND GetWindow(HWND window, UINT relation) {
    State& s = S();
    std::lock_guard lock(s.lock);
    Window* w = FindOrFail(s, window);
    if (!w)
        return nullptr;
    // Both lists run from top to bottom, so "next" is the window just below and "previous" the one
    // just above.
    const std::vector<Window*>& siblings = w->parent ? w->parent->children : s.topLevels;
    auto at = std::find(siblings.begin(), siblings.end(), w);
    switch (relation) {
    case GW_HWNDFIRST:
        return siblings.front()->handle;
    case GW_HWNDLAST:
        return siblings.back()->handle;
    case GW_HWNDNEXT:
        return at + 1 != siblings.end() ? (*(at + 1))->handle : nullptr;
    case GW_HWNDPREV:
        return at != siblings.begin() ? (*(at - 1))->handle : nullptr;
    case GW_OWNER:
        return w->owner;
    case GW_CHILD:
        return w->children.empty() ? nullptr : w->children.front()->handle;
    case GW_ENABLEDPOPUP:
        // Takes the topmost match, and gives null, not the window itself, when no owned window is
        // both visible and enabled.
        for (Window* t : s.topLevels)
            if (t->owner == window && (t->style & WS_VISIBLE) && !(t->style & WS_DISABLED))
                return t->handle;
        return nullptr;
    default:
        Fail(1443);
        return nullptr; // ERROR_INVALID_GW_COMMAND
    }
}

HWND GetDesktopWindow() {
    return kDesktop;
}

LONG_PTR GetWindowLongPtrW(HWND window, int index) {
    State& s = S();
    std::lock_guard lock(s.lock);
    Window* w = FindOrFail(s, window);
    if (!w)
        return 0;
    switch (index) {
    case GWLP_WNDPROC:
        return reinterpret_cast<LONG_PTR>(w->procedure);
    case GWLP_HINSTANCE:
        return reinterpret_cast<LONG_PTR>(w->instance);
    case GWLP_HWNDPARENT:
        // A child reports its parent and a top-level window its owner; the two share this index.
        return reinterpret_cast<LONG_PTR>(w->parent ? w->parent->handle : w->owner);
    case GWLP_ID:
        return w->id;
    case GWL_STYLE:
        return static_cast<LONG_PTR>(w->style);
    case GWL_EXSTYLE:
        return static_cast<LONG_PTR>(w->exStyle);
    case GWLP_USERDATA:
        return w->userData;
    default: {
        // Other indices address the extra storage of the window. The value starts at 0, so that is
        // the result when nothing is read.
        LONG_PTR value = 0;
        ExtraValue(w->extra, index, &value);
        return value;
    }
    }
}

LONG_PTR SetWindowLongPtrW(HWND window, int index, LONG_PTR value) {
    State& s = S();
    std::lock_guard lock(s.lock);
    Window* w = FindOrFail(s, window);
    if (!w)
        return 0;
    // The old value may rightly be 0, which is also the failure result. Clearing the error first
    // lets the caller tell the two apart.
    SetLastError(0);
    LONG_PTR old = 0;
    switch (index) {
    case GWLP_WNDPROC:
        old = reinterpret_cast<LONG_PTR>(w->procedure);
        w->procedure = reinterpret_cast<WNDPROC>(value);
        return old;
    case GWLP_HINSTANCE:
        old = reinterpret_cast<LONG_PTR>(w->instance);
        w->instance = reinterpret_cast<HINSTANCE>(value);
        return old;
    case GWLP_HWNDPARENT:
        // This index changes the owner of a top-level window; a child's parent cannot be replaced
        // through it.
        if (w->parent) {
            Fail(ERROR_INVALID_PARAMETER);
            return 0;
        }
        old = reinterpret_cast<LONG_PTR>(w->owner);
        w->owner = reinterpret_cast<HWND>(value);
        return old;
    case GWLP_ID:
        old = w->id;
        w->id = value;
        return old;
    case GWL_STYLE:
        old = static_cast<LONG_PTR>(w->style);
        // Only the stored bits change. The frame worked out at creation is not recalculated here,
        // and no message is sent.
        w->style = static_cast<DWORD>(value);
        return old;
    case GWL_EXSTYLE:
        old = static_cast<LONG_PTR>(w->exStyle);
        w->exStyle = static_cast<DWORD>(value);
        return old;
    case GWLP_USERDATA:
        old = w->userData;
        w->userData = value;
        return old;
    default:
        ExtraValue(w->extra, index, &old, &value);
        return old;
    }
}

BOOL SetWindowTextW(HWND window, LPCWSTR text) {
    // IsWindow accepts the desktop, so it has to be excluded separately.
    if (!IsWindow(window) || window == kDesktop) {
        Fail(kInvalidWindowHandle);
        return FALSE;
    }
    return SendMessageW(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)) ? TRUE : FALSE;
}

int GetWindowTextW(HWND window, LPWSTR text, int size) {
    if (!text || size <= 0)
        return 0;
    // Ends the text before anything can fail, so the caller finds an empty string and not old
    // contents.
    text[0] = 0;
    if (!IsWindow(window) || window == kDesktop) {
        Fail(kInvalidWindowHandle);
        return 0;
    }
    return static_cast<int>(SendMessageW(window, WM_GETTEXT, static_cast<WPARAM>(size),
                                         reinterpret_cast<LPARAM>(text)));
}

int GetWindowTextLengthW(HWND window) {
    if (!IsWindow(window) || window == kDesktop) {
        Fail(kInvalidWindowHandle);
        return 0;
    }
    return static_cast<int>(SendMessageW(window, WM_GETTEXTLENGTH, 0, 0));
}

// Returns whether the window was disabled before, not whether the call worked.
BOOL EnableWindow(HWND window, BOOL enable) {
    State& s = S();
    bool wasDisabled;
    bool dropFocus = false;
    {
        std::lock_guard lock(s.lock);
        Window* w = FindOrFail(s, window);
        if (!w)
            return FALSE;
        wasDisabled = (w->style & WS_DISABLED) != 0;
        // Nothing changes when the window is already in the wanted state, and WM_ENABLE is not
        // sent. Disabling a disabled window gives TRUE, enabling an enabled one FALSE.
        if (wasDisabled == !enable)
            return wasDisabled ? TRUE : FALSE;
        if (enable) {
            w->style &= ~WS_DISABLED;
        } else {
            w->style |= WS_DISABLED;
            Window* focus = Find(s, w->queue->focus);
            // A disabled window must not keep the keyboard, either itself or through a descendant.
            dropFocus = focus && (focus == w || IsDescendant(w, focus));
            if (s.capture == window)
                s.capture = nullptr;
        }
    }
    // Focus belongs to the queue of the window's thread, so it has to be cleared there and not on
    // the calling thread.
    if (dropFocus)
        RunOnWindowThread(
            window, [] { SetFocus(nullptr); }, true);
    SendMessageW(window, WM_ENABLE, enable ? TRUE : FALSE, 0);
    return wasDisabled ? TRUE : FALSE;
}

BOOL IsWindowEnabled(HWND window) {
    State& s = S();
    std::lock_guard lock(s.lock);
    Window* w = FindOrFail(s, window);
    return w && !(w->style & WS_DISABLED) ? TRUE : FALSE;
}

BOOL IsIconic(HWND window) {
    if (bridge::IsProxy(window))
        return bridge::IsProxyIconic(window);
    State& s = S();
    std::lock_guard lock(s.lock);
    Window* w = FindOrFail(s, window);
    return w && w->minimized ? TRUE : FALSE;
}

BOOL IsZoomed(HWND window) {
    State& s = S();
    std::lock_guard lock(s.lock);
    Window* w = FindOrFail(s, window);
    return w && w->maximized ? TRUE : FALSE;
}

DWORD GetWindowThreadProcessId(HWND window, LPDWORD processId) {
    if (bridge::IsProxy(window))
        return bridge::ProxyThreadProcessId(window, processId);
    State& s = S();
    std::lock_guard lock(s.lock);
    Window* w = FindOrFail(s, window);
    if (!w)
        return 0;
    // The process identifier is optional. For a window that is not found it is left untouched and
    // the result is 0.
    if (processId)
        *processId = static_cast<DWORD>(getpid());
    return w->threadId;
}

HWND GetLastActivePopup(HWND window) {
    if (bridge::IsProxy(window))
        return bridge::ProxyLastActivePopup(window);
    State& s = S();
    std::lock_guard lock(s.lock);
    Window* w = FindOrFail(s, window);
    if (!w)
        return nullptr;
    Window* popup = Find(s, w->lastActivePopup);
    // The remembered popup counts only while it exists, is visible and still belongs to this
    // window; otherwise the window itself is the answer.
    if (popup && (popup->style & WS_VISIBLE) && popup->owner == window)
        return popup->handle;
    return window;
}

namespace plat::user {

// The deepest visible window at the screen point among `windows` (Z-order, top first).
Window* WindowAtLocked(const std::vector<Window*>& windows, POINT screen, bool skipDisabled) {
    for (Window* w : windows) {
        if (!(w->style & WS_VISIBLE) || w->minimized)
            continue;
        RECT r = WindowRectScreen(w);
        if (!PtInRect(&r, screen))
            continue;
        // A disabled child passes the hit to its parent. A disabled top-level window ends the
        // search with null, so the point does not fall through to a window behind it.
        if (skipDisabled && (w->style & WS_DISABLED))
            return w->parent ? w->parent : nullptr;
        POINT origin = ClientOriginScreen(w);
        RECT client = ClientRectLocked(w);
        OffsetRect(&client, origin.x, origin.y);
        // Children are searched only inside the client area, so a point on the frame or caption
        // belongs to this window even if a child reaches beneath it.
        if (PtInRect(&client, screen))
            if (Window* inner = WindowAtLocked(w->children, screen, skipDisabled))
                return inner;
        return w;
    }
    return nullptr;
}

} // namespace plat::user

HWND WindowFromPoint(POINT point) {
    State& s = S();
    std::lock_guard lock(s.lock);
    Window* w = WindowAtLocked(s.topLevels, point, true);
    return w ? w->handle : nullptr;
}

BOOL EndDialog(HWND window, INT_PTR) {
    return IsWindow(window) && window != kDesktop ? TRUE : (Fail(kInvalidWindowHandle), FALSE);
}

LRESULT CallWindowProcW(WNDPROC procedure, HWND window, UINT message, WPARAM wParam,
                        LPARAM lParam) {
    // Runs the procedure directly on the calling thread, bypassing the queue. A null procedure
    // gives 0.
    return procedure ? procedure(window, message, wParam, lParam) : 0;
}
