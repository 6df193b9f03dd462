// The default processing of messages. On a window that is gone it does nothing and fails with
// ERROR_INVALID_WINDOW_HANDLE (so a WM_CLOSE handler that destroys its window and then asks for
// the default destroys nothing twice).
#include "platform/base/Utf16.h"
#include "platform/user32/Core.h"
#include "platform/user32/Cursors.h"
#include "platform/user32/Input.h"
#include "platform/user32/MessageQueue.h"
#include "platform/user32/Painting.h"

using namespace plat::user;

namespace {

// Supplies the fallback behaviour for messages a window procedure passes on, often by turning one
// message into others: a system key becomes a system command, that becomes a close request, and
// that destroys the window. Each handler copies what it needs from the window record under the
// State lock, releases it, and then sends messages or calls the backend. Since the window may
// vanish between these steps, handlers look it up again rather than rely on the first check. Text
// and icons are stored in the record, and the backend is told of them for top-level windows only.
LRESULT SetText(HWND window, LPCWSTR text) {
    {
        State& s = S();
        std::lock_guard lock(s.lock);
        Window* w = Find(s, window);
        if (!w)
            return FALSE;
        w->text = std::u16string(plat::View(text));
        if (w->parent)
            return TRUE;
    }
    Backend()->TextChanged(window, plat::View(text));
    return TRUE;
}

// Splits one position change into WM_MOVE and then WM_SIZE. Both use values read before either is
// sent, so what a WM_MOVE handler does to the window is not reflected in this WM_SIZE.
LRESULT OnPositionChanged(HWND window, const WINDOWPOS* pos) {
    RECT client{};
    POINT origin{};
    WPARAM type = SIZE_RESTORED;
    {
        State& s = S();
        std::lock_guard lock(s.lock);
        Window* w = Find(s, window);
        if (!w)
            return 0;
        client = ClientRectLocked(w);
        // WM_MOVE carries the client area's origin, not the window's corner: a child at (10, 20)
        // with border 1 and no caption reports (11, 21) in its parent's client coordinates.
        origin = w->parent ? POINT{w->rect.left + w->frame.border,
                                   w->rect.top + w->frame.border + w->frame.caption}
                           : ClientOriginScreen(w);
        // Minimized wins when both flags are set.
        type = w->minimized ? SIZE_MINIMIZED : w->maximized ? SIZE_MAXIMIZED : SIZE_RESTORED;
    }
    // The WORD casts keep the low 16 bits, so a negative origin such as -5 travels as 0xFFFB and
    // reads back as -5 through GET_X_LPARAM.
    if (!(pos->flags & SWP_NOMOVE))
        SendMessageW(window, WM_MOVE, 0,
                     MAKELPARAM(static_cast<WORD>(origin.x), static_cast<WORD>(origin.y)));
    if (!(pos->flags & SWP_NOSIZE))
        SendMessageW(window, WM_SIZE, type,
                     MAKELPARAM(static_cast<WORD>(client.right), static_cast<WORD>(client.bottom)));
    return 0;
}

LRESULT OnEraseBackground(HWND window, HDC dc) {
    HBRUSH brush;
    RECT client{};
    {
        State& s = S();
        std::lock_guard lock(s.lock);
        Window* w = Find(s, window);
        if (!w)
            return 0;
        brush = w->windowClass->background;
        client = ClientRectLocked(w);
    }
    // Returning 0 tells the sender that the background was not erased.
    if (!brush)
        return 0;
    FillRect(dc, &client, brush);
    return 1;
}

LRESULT OnSetCursor(HWND window, HWND target, LPARAM lParam) {
    HWND parent;
    HCURSOR cursor;
    {
        State& s = S();
        std::lock_guard lock(s.lock);
        Window* w = Find(s, window);
        if (!w)
            return FALSE;
        parent = w->parent ? w->parent->handle : nullptr;
        cursor = w->windowClass->cursor;
    }
    // The parent is asked first, and its own default asks its parent in turn, so the outermost
    // window decides first. TRUE from above ends the matter before this window's class cursor is
    // considered.
    if (parent && SendMessageW(parent, WM_SETCURSOR, reinterpret_cast<WPARAM>(target), lParam))
        return TRUE;
    // Signed, because some hit-test codes, such as HTERROR, are negative.
    const SHORT hit = static_cast<SHORT>(LOWORD(lParam));
    if (hit == HTCLIENT) {
        if (cursor)
            SetCursor(cursor);
        return cursor ? TRUE : FALSE;
    }
    if (hit >= HTLEFT && hit <= HTBOTTOMRIGHT) {
        // Indexed in the order of the codes from HTLEFT (10) to HTBOTTOMRIGHT (17): HTTOPLEFT is
        // 13, index 3, which gives 32642, IDC_SIZENWSE.
        static constexpr int kSizing[] = {32644, 32644, 32645, 32642, 32643, 32645, 32643, 32642};
        SetCursor(LoadCursorW(nullptr, MAKEINTRESOURCEW(kSizing[hit - HTLEFT])));
        return TRUE;
    }
    SetCursor(LoadCursorW(nullptr, IDC_ARROW));
    // FALSE although the arrow was set, so a child that asked this window goes on to choose its
    // own cursor.
    return FALSE;
}

} // namespace

// The first lookup sets the last error for a dead window. Its lock must be gone before the switch,
// because the cases take the same non-recursive mutex again.
LRESULT DefWindowProcW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    {
        State& s = S();
        std::lock_guard lock(s.lock);
        if (!FindOrFail(s, window))
            return 0;
    }
    switch (message) {
    case WM_NCCREATE: {
        auto* cs = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        if (cs && cs->lpszName)
            SetText(window, cs->lpszName);
        // TRUE lets the creation go on.
        return TRUE;
    }
    case WM_CLOSE:
        DestroyWindow(window);
        return 0;
    case WM_SYSCOMMAND:
        // The low four bits of the command are used by the system, so they are masked off: 0xF063
        // still counts as SC_CLOSE (0xF060).
        switch (wParam & 0xFFF0) {
        case SC_CLOSE:
            // Sent rather than destroying directly, so the window's procedure can refuse to close.
            SendMessageW(window, WM_CLOSE, 0, 0);
            break;
        case SC_MINIMIZE:
            ShowWindow(window, SW_MINIMIZE);
            break;
        case SC_MAXIMIZE:
            ShowWindow(window, SW_SHOWMAXIMIZED);
            break;
        case SC_RESTORE:
            ShowWindow(window, SW_RESTORE);
            break;
        default:
            break;
        }
        return 0;
    case WM_SYSKEYDOWN:
        if (wParam == VK_F4 && (HIWORD(lParam) & KF_ALTDOWN))
            SendMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0);
        return 0;
    // The empty Begin/End pair validates the update region; without it the window would keep
    // asking to be painted.
    case WM_PAINT: {
        PAINTSTRUCT paint;
        BeginPaint(window, &paint);
        EndPaint(window, &paint);
        return 0;
    }
    case WM_ERASEBKGND:
        return OnEraseBackground(window, reinterpret_cast<HDC>(wParam));
    case WM_NCHITTEST: {
        State& s = S();
        std::lock_guard lock(s.lock);
        Window* w = Find(s, window);
        // The coordinates are read as signed, since screen points can be negative.
        return w ? HitTestLocked(w, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}) : HTNOWHERE;
    }
    case WM_SETCURSOR:
        return OnSetCursor(window, reinterpret_cast<HWND>(wParam), lParam);
    case WM_SETTEXT:
        return SetText(window, reinterpret_cast<LPCWSTR>(lParam));
    case WM_GETTEXT:
    case WM_GETTEXTLENGTH: {
        State& s = S();
        std::lock_guard lock(s.lock);
        Window* w = Find(s, window);
        if (!w)
            return 0;
        if (message == WM_GETTEXTLENGTH)
            return static_cast<LRESULT>(w->text.size());
        // wParam is the buffer's capacity in characters.
        if (wParam == 0 || !lParam)
            return 0;
        return static_cast<LRESULT>(
            plat::Utf16Copy(reinterpret_cast<WCHAR*>(lParam), wParam, w->text.c_str()));
    }
    case WM_WINDOWPOSCHANGED:
        return OnPositionChanged(window, reinterpret_cast<const WINDOWPOS*>(lParam));
    case WM_ACTIVATE:
        // A nonzero high word means the window is minimized, and then it takes no focus.
        if (LOWORD(wParam) != WA_INACTIVE && !HIWORD(wParam))
            SetFocus(window);
        return 0;
    case WM_NCACTIVATE:
        return TRUE;
    case WM_MOUSEACTIVATE:
        return 1; // MA_ACTIVATE
    case WM_CANCELMODE:
        if (GetCapture() == window)
            ReleaseCapture();
        return 0;
    case WM_SETICON:
    case WM_GETICON: {
        HICON old;
        bool topLevel;
        {
            State& s = S();
            std::lock_guard lock(s.lock);
            Window* w = Find(s, window);
            if (!w)
                return 0;
            // Anything but ICON_BIG uses the small slot. The reference points into the record, so
            // it is used only under the lock.
            HICON& slot = wParam == ICON_BIG ? w->bigIcon : w->smallIcon;
            old = slot;
            // Gives null when no icon was set on the window; the class icon is not consulted.
            if (message == WM_GETICON)
                return reinterpret_cast<LRESULT>(old);
            slot = reinterpret_cast<HICON>(lParam);
            topLevel = !w->parent;
        }
        if (topLevel)
            Backend()->IconChanged(window, wParam, reinterpret_cast<HICON>(lParam));
        return reinterpret_cast<LRESULT>(old);
    }
    default:
        return 0;
    }
}
