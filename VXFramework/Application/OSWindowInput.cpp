// The OS window's keyboard, mouse, wheel, focus and capture messages, turned into the root
// window's events.
#include "VXFramework/Application/InputParams.h"
#include "VXFramework/Application/OSWindow.h"
#include "VXFramework/Application/RootWindow.h"
#include "platform/user32/User32.h"

namespace VX {

namespace {

// GetKeyState sets the high bit of its SHORT while the key is down, so a negative value means held
// and the low toggle bit is ignored. It answers as of the message being handled, which keeps the
// modifiers in step with queued input.
bool KeyDown(int virtualKey) {
    return ::GetKeyState(virtualKey) < 0;
}

bool AnyButtonDown() {
    return KeyDown(VK_LBUTTON) || KeyDown(VK_MBUTTON) || KeyDown(VK_RBUTTON);
}

// Shift 0x8 (+0x10 left, +0x20 right), Ctrl 0x1 (+0x2 left, +0x4 right), the Windows keys 0x600
// left and 0xA00 right, and with KF_ALTDOWN Alt 0x40 (+0x80 left, +0x100 right).
ULONG KeyModifiers(UINT keyFlags) {
    // Left Ctrl and left Shift held together give 0x1 + 0x2 + 0x8 + 0x10 = 0x1B.
    ULONG modifiers = 0;
    if (KeyDown(VK_SHIFT)) {
        modifiers |= 0x8;
        if (KeyDown(VK_LSHIFT))
            modifiers |= 0x10;
        if (KeyDown(VK_RSHIFT))
            modifiers |= 0x20;
    }
    if (KeyDown(VK_CONTROL)) {
        modifiers |= 0x1;
        if (KeyDown(VK_LCONTROL))
            modifiers |= 0x2;
        if (KeyDown(VK_RCONTROL))
            modifiers |= 0x4;
    }
    // Both Windows keys contain bit 0x200, so holding the two gives 0x600 | 0xA00 = 0xE00.
    if (KeyDown(VK_LWIN))
        modifiers |= 0x600;
    if (KeyDown(VK_RWIN))
        modifiers |= 0xA00;
    // Alt comes from the message's own flag, and the left and right bits are added only under it.
    if (keyFlags & KF_ALTDOWN) {
        modifiers |= 0x40;
        if (KeyDown(VK_LMENU))
            modifiers |= 0x80;
        if (KeyDown(VK_RMENU))
            modifiers |= 0x100;
    }
    return modifiers;
}

// MK_CONTROL 0x1, MK_SHIFT 0x8, Alt held 0x40.
ULONG MouseModifiers(UINT flags) {
    ULONG modifiers = 0;
    if (flags & MK_CONTROL)
        modifiers |= 0x1;
    if (flags & MK_SHIFT)
        modifiers |= 0x8;
    // Mouse messages carry MK_ flags for Ctrl and Shift but none for Alt, so Alt is read from the
    // key state.
    if (KeyDown(VK_MENU))
        modifiers |= 0x40;
    return modifiers;
}

// `root` refers to the OS window's own member, so a counted copy is held for the call: a key
// handler that clears the member cannot destroy the root window while OnKey still runs in it.
void SendKey(const RCPtr<LRootWindow>& root, const KeyCode& key) {
    if (root)
        RCPtr<LRootWindow>(root)->OnKey(LKeyParam::Create(key, true));
}

} // namespace

// Keys

void OSWindow::OnKeyEvent(UINT key, UINT flags, bool down, bool system) {
    const ULONG modifiers = KeyModifiers(flags);
    if (key != 0) {
        // A release always passes repeat as true; for a press, KF_REPEAT tells auto-repeat from
        // the first press.
        const bool repeat = down ? (flags & KF_REPEAT) != 0 : true;
        SendKey(rootWindow, KeyCode::FromVirtualKey(key, down, repeat, modifiers));
    } else if (system || ((modifiers & 0x1) && (modifiers & 0x40))) {
        // A message without a virtual key becomes character 0 with its modifiers, if it is a
        // system key or Ctrl and Alt are both held; otherwise it is dropped.
        SendKey(rootWindow, KeyCode::FromCharacter(0, modifiers));
    }
}

void OSWindow::OnKeyDown(UINT key, UINT, UINT flags) {
    OnKeyEvent(key, flags, true, false);
}

void OSWindow::OnKeyUp(UINT key, UINT, UINT flags) {
    OnKeyEvent(key, flags, false, false);
}

void OSWindow::OnSysKeyDown(UINT key, UINT, UINT flags) {
    OnKeyEvent(key, flags, true, true);
}

void OSWindow::OnSysKeyUp(UINT key, UINT, UINT flags) {
    OnKeyEvent(key, flags, false, true);
}

void OSWindow::OnChar(UINT character, UINT, UINT flags) {
    // With a Windows key held the root window gets no character, but Default still runs.
    if (!KeyDown(VK_LWIN) && !KeyDown(VK_RWIN)) {
        ULONG modifiers = 0;
        if (KeyDown(VK_SHIFT))
            modifiers |= 0x8;
        if (KeyDown(VK_CONTROL))
            modifiers |= 0x1;
        if (flags & KF_ALTDOWN)
            modifiers |= 0x40;
        SendKey(rootWindow, KeyCode::FromCharacter(static_cast<WCHAR>(character), modifiers));
    }
    Default();
}

// Buttons

void OSWindow::OnButtonDown(LONG kind, ULONG button, UINT flags, CPoint point) {
    const PointT<LONG> at{point.x, point.y};
    lastMousePoint = at;
    RCPtr<LRootWindow> root = rootWindow;
    // Taking the OS focus before the press is passed on lets OnSetFocus call OnWindowFocused, so a
    // control can have the focus by the time the button event arrives.
    if (!root || !root->GetFocusControl())
        CWnd::SetFocus();
    // Buttons are single bits, so left (1) and right (4) held together are kept as 5.
    mouseButtons |= button;
    if (root) {
        // The first press takes the capture unless OnMouseMove already did, so that the release
        // arrives even from outside the window. Releases do not lower pressCount: it returns to 0
        // when the capture goes elsewhere or the last button is released over another window.
        if (pressCount++ == 0 && !holdsCapture) {
            ::SetCapture(m_hWnd);
            holdsCapture = true;
        }
        root->OnMouseButton(kind, static_cast<LONG>(button), MouseModifiers(flags), at);
    }
    Default();
}

void OSWindow::OnButtonUp(ULONG button, UINT flags, CPoint point) {
    const PointT<LONG> at{point.x, point.y};
    mouseButtons &= ~button;
    lastMousePoint = at;
    if (RCPtr<LRootWindow> root = rootWindow) {
        const ULONG modifiers = MouseModifiers(flags);
        // The message's point is in client coordinates, but WindowFromPoint expects screen
        // coordinates.
        POINT screen{point.x, point.y};
        ::ClientToScreen(m_hWnd, &screen);
        if (::WindowFromPoint(screen) != m_hWnd && !AnyButtonDown() && pressCount != 0) {
            pressCount = 0;
            holdsCapture = false;
            // The root window gets the release before the capture ends, because ReleaseCapture
            // sends WM_CAPTURECHANGED before it returns and OnCaptureChanged then calls
            // NotifyCaptureLost.
            root->OnMouseButton(1, static_cast<LONG>(button), modifiers, at);
            ::ReleaseCapture();
        } else {
            root->OnMouseButton(1, static_cast<LONG>(button), modifiers, at);
        }
    }
    Default();
}

void OSWindow::OnLButtonDown(UINT flags, CPoint point) {
    OnButtonDown(0, 1, flags, point);
}

void OSWindow::OnMButtonDown(UINT flags, CPoint point) {
    OnButtonDown(0, 2, flags, point);
}

void OSWindow::OnRButtonDown(UINT flags, CPoint point) {
    OnButtonDown(0, 4, flags, point);
}

void OSWindow::OnLButtonDblClk(UINT flags, CPoint point) {
    // Windows sends a double click in place of the second press, so it takes the press path and
    // counts in pressCount; its release follows as usual.
    OnButtonDown(2, 1, flags, point);
}

void OSWindow::OnMButtonDblClk(UINT flags, CPoint point) {
    OnButtonDown(2, 2, flags, point);
}

void OSWindow::OnRButtonDblClk(UINT flags, CPoint point) {
    OnButtonDown(2, 4, flags, point);
}

void OSWindow::OnLButtonUp(UINT flags, CPoint point) {
    OnButtonUp(1, flags, point);
}

void OSWindow::OnMButtonUp(UINT flags, CPoint point) {
    OnButtonUp(2, flags, point);
}

void OSWindow::OnRButtonUp(UINT flags, CPoint point) {
    OnButtonUp(4, flags, point);
}

void OSWindow::OnNcLButtonDown(UINT, CPoint) {
    if (RCPtr<LRootWindow> root = rootWindow)
        root->OnWindowFocused();
    Default();
}

void OSWindow::OnNcMButtonDown(UINT hitTest, CPoint point) {
    OnNcLButtonDown(hitTest, point);
}

void OSWindow::OnNcRButtonDown(UINT hitTest, CPoint point) {
    OnNcLButtonDown(hitTest, point);
}

// Moves and the wheel

void OSWindow::OnMouseMove(UINT flags, CPoint point) {
    const PointT<LONG> at{point.x, point.y};
    RECT client{};
    ::GetClientRect(m_hWnd, &client);
    // Right and bottom are exclusive: in a client area 800 wide, x = 799 is inside and x = 800 is
    // not.
    const bool inClient = point.x >= client.left && point.x < client.right &&
                          point.y >= client.top && point.y < client.bottom;
    if (holdsCapture) {
        // While a button is down the capture stays, so that a drag can leave the window.
        if (!AnyButtonDown()) {
            POINT screen{point.x, point.y};
            ::ClientToScreen(m_hWnd, &screen);
            RECT window{};
            ::GetWindowRect(m_hWnd, &window);
            const bool inWindow = screen.x >= window.left && screen.x < window.right &&
                                  screen.y >= window.top && screen.y < window.bottom;
            // Without a button, the capture is given up over another window or over this window's
            // own border or title bar, which would otherwise get no mouse messages.
            if (::WindowFromPoint(screen) != m_hWnd || (inWindow && !inClient)) {
                holdsCapture = false;
                ::ReleaseCapture();
            }
        }
    } else {
        const HWND foreground = ::GetForegroundWindow();
        const CFrameWnd* frame = GetParentFrame();
        const bool frameForeground = frame ? foreground == frame->m_hWnd : foreground == nullptr;
        // Capture is taken on a plain move too, so that the move that leaves the window is still
        // received; that move then releases it above.
        if (frameForeground || (foreground == m_hWnd && inClient)) {
            ::SetCapture(m_hWnd);
            holdsCapture = true;
        }
    }
    lastMousePoint = at;
    if (RCPtr<LRootWindow> root = rootWindow)
        root->OnMouseMove(at, MouseModifiers(flags));
    Default();
}

void OSWindow::OnWheel(LONG axis, short delta, UINT flags, CPoint screenPoint) {
    // Each axis gathers small deltas until they reach 120: 50, 50 and 50 make 150, which sends one
    // event and keeps 30. A single delta of 360 also sends just one event.
    LONG& remainder = wheelRemainder[axis];
    remainder += delta;
    LONG code = 0;
    if (remainder >= 120) {
        code = axis == 0 ? 1 : 3;
        remainder %= 120;
    } else if (remainder <= -120) {
        code = axis == 0 ? 0 : 2;
        // The negative rest keeps its sign: -150 leaves -30.
        remainder = -(-remainder % 120);
    } else {
        return;
    }
    // Wheel messages give screen coordinates, unlike the other mouse messages here.
    lastMousePoint = ScreenToClient({screenPoint.x, screenPoint.y});
    if (RCPtr<LRootWindow> root = rootWindow)
        root->OnMouseWheel(lastMousePoint, MouseModifiers(flags), code);
}

BOOL OSWindow::OnMouseWheel(UINT flags, short delta, CPoint point) {
    OnWheel(0, delta, flags, point);
    return static_cast<BOOL>(Default());
}

void OSWindow::OnMouseHWheel(UINT flags, short delta, CPoint point) {
    OnWheel(1, delta, flags, point);
}

// Focus and capture

void OSWindow::OnCaptureChanged(CWnd* window) {
    // A SetCapture by the window that already holds the capture is no loss.
    if (window && window->m_hWnd == m_hWnd)
        return;
    pressCount = 0;
    holdsCapture = false;
    if (RCPtr<LRootWindow> root = rootWindow)
        root->NotifyCaptureLost();
}

void OSWindow::OnSetFocus(CWnd* oldWindow) {
    if (RCPtr<LRootWindow> root = rootWindow)
        root->OnWindowFocused();
    CWnd::OnSetFocus(oldWindow);
}

void OSWindow::OnKillFocus(CWnd*) {
    if (holdsCapture) {
        // Cleared before ReleaseCapture, which re-enters OnCaptureChanged; the root window thus
        // hears of the lost capture before the lost focus.
        holdsCapture = false;
        ::ReleaseCapture();
    }
    if (RCPtr<LRootWindow> root = rootWindow)
        root->OnWindowUnfocused();
    Default();
}

} // namespace VX
