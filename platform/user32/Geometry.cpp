// Window geometry: rectangles, positions, Z-order, showing, placements.
#include "platform/base/Status.h"
#include "platform/user32/Core.h"
#include "platform/user32/Painting.h"
#include "platform/user32/bridge/Proxies.h"
#include "platform/win32/LastError.h"

#include <algorithm>

using namespace plat::user;

namespace {

// Moves, sizes, stacks and shows windows, converts points between client and screen coordinates,
// and does plain rectangle arithmetic. Position changes funnel into SetWindowPos, which edits the
// window record under the state lock and then, with the lock released, tells the backend, sends
// messages and passes activation on. ShowWindow runs its work on the window's own thread, where a
// command becomes state flags plus SetWindowPos calls; placements build on both. Message handlers
// can call back into these functions or destroy the window, so records are looked up again after a
// send.
void Reorder(State& s, Window* w, HWND after) {
    std::vector<Window*>& siblings = w->parent ? w->parent->children : s.topLevels;
    // Take the window out first, so that the band limits and the position found below refer to the
    // list without it. A window named as its own predecessor is then simply not found.
    std::erase(siblings, w);
    if (!w->parent) {
        if (after == HWND_TOPMOST)
            w->exStyle |= WS_EX_TOPMOST;
        else if (after == HWND_NOTOPMOST)
            w->exStyle &= ~WS_EX_TOPMOST;
    }
    // The band follows the flag as it stands now, so HWND_TOP or HWND_BOTTOM on a topmost window
    // keeps it among the topmost ones. Children have no bands and use their whole sibling list.
    const bool topmost = !w->parent && (w->exStyle & WS_EX_TOPMOST);
    auto bandBegin = siblings.begin();
    auto bandEnd = siblings.end();
    if (!w->parent) {
        auto firstPlain = std::find_if(siblings.begin(), siblings.end(),
                                       [](Window* o) { return !(o->exStyle & WS_EX_TOPMOST); });
        // Topmost windows come before plain ones in the list. With T1 and T2 topmost and A and B
        // plain, a topmost window sent to the bottom lands between T2 and A, and a plain one
        // brought to the top lands there too.
        if (topmost)
            bandEnd = firstPlain;
        else
            bandBegin = firstPlain;
    }
    auto at = bandBegin;
    if (after == HWND_BOTTOM) {
        at = bandEnd;
    } else if (after != HWND_TOP && after != HWND_TOPMOST && after != HWND_NOTOPMOST) {
        // The search stays inside the window's own band. A plain window asked to go behind a
        // topmost one does not find it and goes to the front of the plain band, so the two bands
        // never mix.
        auto found =
            std::find_if(bandBegin, bandEnd, [&](Window* o) { return o->handle == after; });
        if (found != bandEnd)
            at = found + 1;
    }
    siblings.insert(at, w);
}

// Recurses because each window's update area is kept in that window's own client coordinates. The
// caller holds the state lock.
void InvalidateWholeLocked(State& s, Window* w) {
    AddUpdateLocked(s, w, ClientRectLocked(w), true);
    for (Window* c : w->children)
        InvalidateWholeLocked(s, c);
}

} // namespace

// Works in two locked phases with WM_WINDOWPOSCHANGING sent between them. The first fills in the
// values the caller left out, the second applies whatever the handler left in `pos`. What must
// happen outside the lock is noted in local flags during the second phase and carried out at the
// end.
BOOL SetWindowPos(HWND window, HWND insertAfter, int x, int y, int width, int height, UINT flags) {
    State& s = S();
    WINDOWPOS pos{window, insertAfter, x, y, width, height, flags};
    {
        std::lock_guard lock(s.lock);
        Window* w = FindOrFail(s, window);
        if (!w)
            return FALSE;
        // Replace ignored arguments with the current values, so the handler sees real numbers and
        // the code below can use `pos` without testing these flags again.
        if (flags & SWP_NOMOVE) {
            pos.x = w->rect.left;
            pos.y = w->rect.top;
        }
        if (flags & SWP_NOSIZE) {
            pos.cx = w->rect.right - w->rect.left;
            pos.cy = w->rect.bottom - w->rect.top;
        }
    }
    if (!(flags & SWP_NOSENDCHANGING))
        SendMessageW(window, WM_WINDOWPOSCHANGING, 0, reinterpret_cast<LPARAM>(&pos));
    bool moved = false, sized = false, raised = false, shown = false, hidden = false;
    bool topLevel = false, topmost = false, wasActive = false, activate = false;
    RECT windowRect{}, clientRect{};
    {
        // Look the window up again: the handler of WM_WINDOWPOSCHANGING may have destroyed it or
        // changed its rectangle.
        std::lock_guard lock(s.lock);
        Window* w = FindOrFail(s, window);
        if (!w)
            return FALSE;
        topLevel = !w->parent;
        RECT old = w->rect;
        RECT oldClient = ClientRectLocked(w);
        // Negative sizes become zero: x 50 with width -10 gives left 50 and right 50, never an
        // inverted rectangle.
        RECT next{pos.x, pos.y, pos.x + std::max(pos.cx, 0), pos.y + std::max(pos.cy, 0)};
        // Both flags compare real coordinates, so setting the position a window already has counts
        // as no change and the backend is not told of a move.
        moved = next.left != old.left || next.top != old.top;
        sized = (next.right - next.left) != (old.right - old.left) ||
                (next.bottom - next.top) != (old.bottom - old.top);
        w->rect = next;
        // Keep the restore rectangle untouched while the window is minimized or maximized.
        // ShowOnThread relies on this when it places a maximized window.
        if (!w->minimized && !w->maximized)
            w->normalRect = next;
        // The frame has to be renewed before the client rectangle is computed below, since a new
        // border or caption changes the client area.
        if (flags & SWP_FRAMECHANGED)
            w->frame = FrameFor(s, w->style, w->exStyle);
        if (!(flags & SWP_NOZORDER)) {
            Reorder(s, w, pos.hwndInsertAfter);
            raised = true;
        }
        const bool wasVisible = (w->style & WS_VISIBLE) != 0;
        if ((flags & SWP_SHOWWINDOW) && !wasVisible) {
            w->style |= WS_VISIBLE;
            shown = true;
        } else if ((flags & SWP_HIDEWINDOW) && wasVisible) {
            w->style &= ~WS_VISIBLE;
            hidden = true;
            // Remember now whether the window being hidden held the activation; it is handed on at
            // the end, after the messages.
            wasActive = topLevel && (s.foreground == window || w->queue->active == window);
        }
        RECT client = ClientRectLocked(w);
        if (shown || ((flags & SWP_FRAMECHANGED) && IsVisibleLocked(w))) {
            InvalidateWholeLocked(s, w);
        } else if (sized && IsVisibleLocked(w) && !(flags & SWP_NOREDRAW)) {
            // Classes with these styles repaint the whole client area on a size change. Other
            // classes repaint just the strips that were gained.
            if (w->windowClass->style & (CS_HREDRAW | CS_VREDRAW)) {
                AddUpdateLocked(s, w, client, true);
            } else {
                // Growing from 100x80 to 120x90 adds the strips (100,0)-(120,90) and
                // (0,80)-(120,90), which share a corner. Shrinking adds nothing.
                if (client.right > oldClient.right)
                    AddUpdateLocked(s, w, RECT{oldClient.right, 0, client.right, client.bottom},
                                    true);
                if (client.bottom > oldClient.bottom)
                    AddUpdateLocked(s, w, RECT{0, oldClient.bottom, client.right, client.bottom},
                                    true);
            }
        }
        if (w->parent && (moved || sized || hidden) && IsVisibleLocked(w->parent) &&
            !(flags & SWP_NOREDRAW)) {
            RECT uncovered = old;
            OffsetRect(&uncovered, -w->parent->frame.border,
                       -(w->parent->frame.border + w->parent->frame.caption));
            AddUpdateLocked(s, w->parent, uncovered, true);
        }
        // A visible top-level window is activated when its Z-order was set or it has just
        // appeared. A pure move or resize with SWP_NOZORDER does not activate it, and neither does
        // a call on the window that is already in the foreground.
        activate = topLevel && !(flags & SWP_NOACTIVATE) && (w->style & WS_VISIBLE) &&
                   (!(flags & SWP_NOZORDER) || shown) && s.foreground != window;
        topmost = (w->exStyle & WS_EX_TOPMOST) != 0;
        windowRect = WindowRectScreen(w);
        clientRect = ClientRectLocked(w);
        POINT origin = ClientOriginScreen(w);
        OffsetRect(&clientRect, origin.x, origin.y);
        // Report what really happened: WM_WINDOWPOSCHANGED carries these flags, so its handler can
        // skip the work for a move or a resize that changed nothing.
        if (!moved)
            pos.flags |= SWP_NOMOVE;
        if (!sized)
            pos.flags |= SWP_NOSIZE;
    }
    // Children draw into their top-level window's buffer, so buffer and backend are touched for
    // top-level windows alone. The buffer is resized before the backend hears of the new size.
    if (topLevel) {
        if (sized)
            ResizeFrameBuffer(window);
        std::shared_ptr<WindowBackend> backend = Backend();
        if (moved || sized)
            backend->Moved(window, windowRect, clientRect);
        if (raised)
            backend->Raised(window, topmost);
        if (shown || hidden)
            backend->Shown(window, shown);
    }
    // Sent for children as well, and also when neither position nor size changed.
    SendMessageW(window, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&pos));
    if (activate)
        ActivateOnThread(window, WA_ACTIVE);
    // A hidden window must not stay active, so another one is looked for once this window has been
    // told of its change.
    if (wasActive)
        ActivateNextAfter(window);
    return TRUE;
}

// With `repaint` false, SWP_NOREDRAW keeps a resize from marking the newly gained strips for
// painting.
BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint) {
    return SetWindowPos(window, nullptr, x, y, width, height,
                        SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0 : SWP_NOREDRAW));
}

// There is no SWP_NOACTIVATE here, so a visible top-level window is activated as well as raised.
BOOL BringWindowToTop(HWND window) {
    if (bridge::IsProxy(window))
        return bridge::BringProxyToTop(window);
    return SetWindowPos(window, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

namespace {

// Runs on the window's thread and returns whether the window was visible before the command. The
// values read under the lock are a snapshot: the helpers below decide by the state at the start,
// not by what handlers change on the way.
BOOL ShowOnThread(HWND window, int command) {
    State& s = S();
    bool wasVisible, topLevel, minimized, maximized;
    RECT restore{}, work{};
    WindowBackend::Frame frame{};
    {
        std::lock_guard lock(s.lock);
        Window* w = FindOrFail(s, window);
        if (!w)
            return FALSE;
        wasVisible = (w->style & WS_VISIBLE) != 0;
        topLevel = !w->parent;
        minimized = w->minimized;
        maximized = w->maximized;
        restore = w->normalRect;
        work = s.workArea;
        frame = w->frame;
    }
    // Keeps the two flags and the matching style bits in step. It must run before `place`, because
    // SetWindowPos decides by the flags whether to overwrite normalRect. A window destroyed by an
    // earlier message is skipped.
    auto setState = [&](bool min, bool max) {
        std::lock_guard lock(s.lock);
        if (Window* w = Find(s, window)) {
            w->minimized = min;
            w->maximized = max;
            w->style = (w->style & ~(WS_MINIMIZE | WS_MAXIMIZE)) | (min ? WS_MINIMIZE : 0) |
                       (max ? WS_MAXIMIZE : 0);
        }
    };
    auto hide = [&] {
        if (!wasVisible)
            return;
        SendMessageW(window, WM_SHOWWINDOW, FALSE, 0);
        SetWindowPos(window, nullptr, 0, 0, 0, 0,
                     SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_HIDEWINDOW);
    };
    auto show = [&](bool activate) {
        if (!wasVisible) {
            SendMessageW(window, WM_SHOWWINDOW, TRUE, 0);
            SetWindowPos(window, nullptr, 0, 0, 0, 0,
                         SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_SHOWWINDOW);
        }
        // Activation is requested even when the window was visible already, so SW_SHOW brings a
        // visible window forward. Children are never activated.
        if (activate && topLevel)
            ActivateOnThread(window, WA_ACTIVE);
    };
    // WM_WINDOWPOSCHANGED's default processing sends WM_SIZE with the new state's type.
    auto place = [&](const RECT& r) {
        SetWindowPos(window, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
    };
    switch (command) {
    case SW_HIDE:
        hide();
        break;
    case SW_MINIMIZE:
    case SW_SHOWMINIMIZED:
    case SW_SHOWMINNOACTIVE:
        // A minimized window is simply hidden and flagged, and its rectangle stays as it was. No
        // size change occurs, so WM_SIZE is sent by hand, and not repeated for a window that was
        // minimized before.
        setState(true, false);
        hide();
        if (!minimized)
            SendMessageW(window, WM_SIZE, SIZE_MINIMIZED, 0);
        break;
    case SW_SHOWMAXIMIZED:
        setState(false, true);
        // The borders are pushed outside the work area. With a work area of 1920x1040 at (0,0) and
        // a border of 4, the window spans (-4,-4) to (1924,1044).
        place(RECT{work.left - frame.border, work.top - frame.border, work.right + frame.border,
                   work.bottom + frame.border});
        show(true);
        break;
    case SW_SHOWNORMAL:
    case SW_RESTORE:
    case SW_SHOWDEFAULT:
    case SW_SHOWNOACTIVATE:
        // Clear the flags first, so that placing the window at its restore rectangle also records
        // it as the normal one. It is placed before it is shown and thus appears at its final
        // position.
        if (minimized || maximized) {
            setState(false, false);
            place(restore);
        }
        show(command != SW_SHOWNOACTIVATE);
        break;
    case SW_SHOW:
        show(true);
        break;
    case SW_SHOWNA:
        show(false);
        break;
    default:
        break;
    }
    return wasVisible ? TRUE : FALSE;
}

} // namespace

BOOL ShowWindow(HWND window, int showCommand) {
    RecordCall("ShowWindow", window, showCommand);
    if (showCommand < SW_HIDE || showCommand > SW_SHOWDEFAULT) {
        Fail(kInvalidShowCommand);
        return FALSE;
    }
    if (bridge::IsProxy(window))
        return bridge::ShowProxy(window, showCommand);
    if (!IsWindow(window) || window == kDesktop) {
        Fail(kInvalidWindowHandle);
        return FALSE;
    }
    // The closure writes `result` by reference, so the call has to finish before the return; the
    // final `true` asks for that.
    BOOL result = FALSE;
    RunOnWindowThread(
        window, [&] { result = ShowOnThread(window, showCommand); }, true);
    return result;
}

BOOL IsWindowVisible(HWND window) {
    if (bridge::IsProxy(window))
        return bridge::IsProxyVisible(window);
    State& s = S();
    std::lock_guard lock(s.lock);
    Window* w = Find(s, window);
    return w && IsVisibleLocked(w) ? TRUE : FALSE;
}

namespace {

// A rectangle of the window (the desktop's: the screen), by `of`.
BOOL RectOf(HWND window, LPRECT rect, RECT (*of)(const Window*)) {
    if (!rect) {
        Fail(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    State& s = S();
    std::lock_guard lock(s.lock);
    if (window == kDesktop) {
        *rect = RECT{0, 0, s.screen.cx, s.screen.cy};
        return TRUE;
    }
    Window* w = FindOrFail(s, window);
    if (!w)
        return FALSE;
    *rect = of(w);
    return TRUE;
}

} // namespace

BOOL GetClientRect(HWND window, LPRECT rect) {
    return RectOf(window, rect, ClientRectLocked);
}

BOOL GetWindowRect(HWND window, LPRECT rect) {
    return RectOf(window, rect, WindowRectScreen);
}

namespace {

// Null and the desktop both mean the screen, whose origin is (0,0). The caller holds the lock.
bool OriginOf(State& s, HWND window, POINT* origin) {
    if (!window || window == kDesktop) {
        *origin = POINT{0, 0};
        return true;
    }
    Window* w = FindOrFail(s, window);
    if (!w)
        return false;
    *origin = ClientOriginScreen(w);
    return true;
}

} // namespace

namespace {

// Moves points from one window's client coordinates to another's (null: the screen); false when
// a window is gone.
bool ShiftPoints(HWND from, HWND to, LPPOINT points, UINT count, POINT* delta) {
    State& s = S();
    std::lock_guard lock(s.lock);
    POINT a, b;
    // Both origins are found before any point is touched, so a failure leaves the points
    // unchanged. With origins (100,50) and (30,20) the shift is (70,30), and point (5,5) becomes
    // (75,35).
    if (!OriginOf(s, from, &a) || !OriginOf(s, to, &b))
        return false;
    *delta = POINT{a.x - b.x, a.y - b.y};
    for (UINT i = 0; i < count; ++i) {
        points[i].x += delta->x;
        points[i].y += delta->y;
    }
    return true;
}

} // namespace

BOOL ClientToScreen(HWND window, LPPOINT point) {
    POINT delta;
    return point && ShiftPoints(window, nullptr, point, 1, &delta) ? TRUE : FALSE;
}

BOOL ScreenToClient(HWND window, LPPOINT point) {
    POINT delta;
    return point && ShiftPoints(nullptr, window, point, 1, &delta) ? TRUE : FALSE;
}

int MapWindowPoints(HWND from, HWND to, LPPOINT points, UINT count) {
    POINT delta;
    if (!ShiftPoints(from, to, points, count, &delta))
        return 0;
    // A shift of zero also returns 0, so the error is cleared to let callers tell it from a
    // failure. The result packs x in the low word and y in the high word: (70,30) gives
    // 0x001E0046.
    SetLastError(0);
    return static_cast<int>(MAKELONG(static_cast<WORD>(delta.x), static_cast<WORD>(delta.y)));
}

BOOL GetWindowPlacement(HWND window, WINDOWPLACEMENT* placement) {
    if (!placement) {
        Fail(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    State& s = S();
    std::lock_guard lock(s.lock);
    Window* w = FindOrFail(s, window);
    if (!w)
        return FALSE;
    placement->length = sizeof(WINDOWPLACEMENT);
    placement->flags = 0;
    placement->showCmd = w->minimized   ? SW_SHOWMINIMIZED
                         : w->maximized ? SW_SHOWMAXIMIZED
                                        : SW_SHOWNORMAL;
    placement->ptMinPosition = POINT{-1, -1};
    placement->ptMaxPosition = POINT{-1, -1};
    // The restore rectangle is reported, not the current one, so a maximized window still tells
    // where it will return to. For top-level windows it is relative to the work area: with the
    // work area starting at y 30, a top of 100 is reported as 70. SetWindowPlacement adds the
    // offset back.
    RECT normal = w->normalRect;
    if (!w->parent)
        OffsetRect(&normal, -s.workArea.left, -s.workArea.top);
    placement->rcNormalPosition = normal;
    return TRUE;
}

BOOL SetWindowPlacement(HWND window, const WINDOWPLACEMENT* placement) {
    if (!placement || placement->length != sizeof(WINDOWPLACEMENT)) {
        Fail(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    RECT normal = placement->rcNormalPosition;
    {
        State& s = S();
        std::lock_guard lock(s.lock);
        Window* w = FindOrFail(s, window);
        if (!w)
            return FALSE;
        if (!w->parent)
            OffsetRect(&normal, s.workArea.left, s.workArea.top);
        // Stored before any ShowWindow call below, because restoring reads this rectangle.
        w->normalRect = normal;
    }
    UINT command = placement->showCmd;
    bool minimizing =
        command == SW_MINIMIZE || command == SW_SHOWMINIMIZED || command == SW_SHOWMINNOACTIVE;
    // For SW_SHOWMAXIMIZED the rectangle is just stored, as ShowWindow then places the window over
    // the work area. Otherwise a minimized or maximized window is restored first, so that the move
    // applies to its normal state.
    if (!minimizing && command != SW_SHOWMAXIMIZED) {
        if (IsIconic(window) || IsZoomed(window))
            ShowWindow(window, SW_RESTORE);
        SetWindowPos(window, nullptr, normal.left, normal.top, normal.right - normal.left,
                     normal.bottom - normal.top, SWP_NOZORDER | SWP_NOACTIVATE);
    } else if (minimizing) {
        SetWindowPos(window, nullptr, normal.left, normal.top, normal.right - normal.left,
                     normal.bottom - normal.top, SWP_NOZORDER | SWP_NOACTIVATE);
    }
    // The command is unsigned, so values beyond the known range are skipped here instead of
    // failing in ShowWindow.
    if (command <= static_cast<UINT>(SW_SHOWDEFAULT))
        ShowWindow(window, static_cast<int>(command));
    return TRUE;
}

BOOL AdjustWindowRectEx(LPRECT rect, DWORD style, BOOL, DWORD exStyle) {
    if (!rect) {
        Fail(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    WindowBackend::Frame frame;
    {
        State& s = S();
        std::lock_guard lock(s.lock);
        frame = FrameFor(s, style, exStyle);
    }
    // Grows a client rectangle to its window rectangle. With a border of 4 and a caption of 20,
    // (0,0)-(200,100) becomes (-4,-24)-(204,104); the caption counts at the top alone.
    rect->left -= frame.border;
    rect->top -= frame.border + frame.caption;
    rect->right += frame.border;
    rect->bottom += frame.border;
    return TRUE;
}

BOOL AdjustWindowRect(LPRECT rect, DWORD style, BOOL menu) {
    return AdjustWindowRectEx(rect, style, menu, 0);
}

BOOL SetRect(LPRECT rect, int left, int top, int right, int bottom) {
    if (!rect)
        return FALSE;
    *rect = RECT{left, top, right, bottom};
    return TRUE;
}

BOOL SetRectEmpty(LPRECT rect) {
    return SetRect(rect, 0, 0, 0, 0);
}

// Null, zero-sized and inverted rectangles all count as empty.
BOOL IsRectEmpty(const RECT* rect) {
    return !rect || rect->right <= rect->left || rect->bottom <= rect->top;
}

// Right and bottom edges lie outside: (0,0)-(10,10) contains (9,9) but not (10,10), so adjoining
// rectangles never share a point.
BOOL PtInRect(const RECT* rect, POINT point) {
    return rect && point.x >= rect->left && point.x < rect->right && point.y >= rect->top &&
           point.y < rect->bottom;
}

BOOL OffsetRect(LPRECT rect, int dx, int dy) {
    if (!rect)
        return FALSE;
    rect->left += dx;
    rect->right += dx;
    rect->top += dy;
    rect->bottom += dy;
    return TRUE;
}

// Negative amounts shrink, and may invert: (0,0)-(10,10) by -6 gives (6,6)-(4,4), which
// IsRectEmpty treats as empty.
BOOL InflateRect(LPRECT rect, int dx, int dy) {
    if (!rect)
        return FALSE;
    rect->left -= dx;
    rect->right += dx;
    rect->top -= dy;
    rect->bottom += dy;
    return TRUE;
}

BOOL IntersectRect(LPRECT result, const RECT* a, const RECT* b) {
    if (!result || !a || !b)
        return FALSE;
    // Computed in a local first, so `result` may be one of the inputs. Rectangles that merely
    // touch, such as (0,0)-(10,10) and (10,0)-(20,10), give a zero rectangle and FALSE.
    RECT r{std::max(a->left, b->left), std::max(a->top, b->top), std::min(a->right, b->right),
           std::min(a->bottom, b->bottom)};
    if (IsRectEmpty(&r)) {
        *result = RECT{};
        return FALSE;
    }
    *result = r;
    return TRUE;
}

BOOL UnionRect(LPRECT result, const RECT* a, const RECT* b) {
    if (!result || !a || !b)
        return FALSE;
    // An empty rectangle adds nothing, wherever it lies; otherwise its coordinates would stretch
    // the result.
    if (IsRectEmpty(a)) {
        *result = IsRectEmpty(b) ? RECT{} : *b;
    } else if (IsRectEmpty(b)) {
        *result = *a;
    } else {
        *result = RECT{std::min(a->left, b->left), std::min(a->top, b->top),
                       std::max(a->right, b->right), std::max(a->bottom, b->bottom)};
    }
    return !IsRectEmpty(result);
}

// Compares coordinates, so two empty rectangles at different places are not equal.
BOOL EqualRect(const RECT* a, const RECT* b) {
    return a && b && a->left == b->left && a->top == b->top && a->right == b->right &&
           a->bottom == b->bottom;
}
