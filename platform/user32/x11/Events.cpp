// X events to the window layer, on the event thread: exposure to invalidation, geometry to
// SetWindowPos, pointer and keys to injected input, focus to activation, the close request to
// SC_CLOSE, selection events to the clipboard bridge. The event thread never waits for a window's
// thread: what must run there is queued to it.
#include "platform/base/Utf16.h"
#include "platform/user32/Core.h"
#include "platform/user32/Painting.h"
#include "platform/user32/Testing.h"
#include "platform/user32/x11/Clipboard.h"
#include "platform/user32/x11/Keys.h"
#include "platform/user32/x11/X11Backend.h"

#include <X11/XKBlib.h>
#include <X11/extensions/Xfixes.h>
#include <X11/keysym.h>

namespace plat::x11 {

namespace {

using plat::user::S;
using plat::user::State;

// Translates X events into calls on the window layer. HandleEvent is the entry point: it runs an
// event through the input method, handles the XFixes selection notice, whose number is known only
// at run time, and then dispatches on the type to the helpers above it. Those map the X window to
// an HWND through the backend and inject input, or queue work to the window's thread. The layer's
// state is read under its lock, which is released before injecting or queueing. The remembered
// focus window needs no lock, being used on the event thread alone.
constexpr unsigned kButtonMasks = Button1Mask | Button2Mask | Button3Mask;
constexpr int kLeftControlScan = 29;

// Moves the layer's pointer to a screen point unless it is there already.
void PointerAt(int x, int y) {
    POINT now;
    {
        State& s = S();
        std::lock_guard lock(s.lock);
        now = s.cursorPos;
    }
    if (now.x != x || now.y != y)
        plat::InjectMouseMove(x, y);
}

// Moves the pointer first, so that the button acts where the event happened even if no motion
// event preceded it.
void Button(X11Backend& b, XButtonEvent& e, bool down) {
    PointerAt(e.x_root, e.y_root);
    switch (e.button) {
    case Button1:
    case Button2:
    case Button3: {
        const plat::MouseButton button = e.button == Button1   ? plat::MouseButton::Left
                                         : e.button == Button2 ? plat::MouseButton::Middle
                                                               : plat::MouseButton::Right;
        plat::InjectMouseButton(button, down);
        // Drags outside keep coming while a button is held; the grab ends with the last one.
        const unsigned mask = Button1Mask << (e.button - Button1);
        // The state field of a button event holds the buttons as they were before it. Pressing
        // left with nothing held gives 0 and starts the grab. Releasing left while right is held
        // leaves Button3Mask after removing left's own bit, so the grab stays; releasing right
        // afterwards leaves 0 and ends it.
        const unsigned held = e.state & kButtonMasks;
        if (down && !held)
            XGrabPointer(b.display(), e.window, True,
                         ButtonPressMask | ButtonReleaseMask | PointerMotionMask, GrabModeAsync,
                         GrabModeAsync, None, None, e.time);
        else if (!down && (held & ~mask) == 0)
            XUngrabPointer(b.display(), e.time);
        XFlush(b.display());
        break;
    }
    // X reports a wheel notch as a press and release of buttons 4 to 7, so the press alone is
    // counted. Button 4 gives +120 (up) and 5 gives -120; 6 gives -120 (left) and 7 gives +120 on
    // the horizontal wheel.
    case 4:
    case 5:
        if (down)
            plat::InjectMouseWheel(e.button == 4 ? 120 : -120, false);
        break;
    case 6:
    case 7:
        if (down)
            plat::InjectMouseWheel(e.button == 6 ? -120 : 120, true);
        break;
    default:
        break;
    }
}

// Which modifier bit carries Num Lock depends on the keyboard map. It is looked up on the first
// call and kept for the life of the process.
unsigned NumLockMask(Display* d) {
    static const unsigned mask = XkbKeysymToModifiers(d, XK_Num_Lock);
    return mask;
}

// A key with no text for TranslateMessage to make.
const std::u16string kNoText(1, u'\0');

// Turns one X key event into an injected key with its text. A press that the input method consumed
// (filtered) still reports the key but carries no text; the composed result comes later as an
// event with keycode 0 and is injected as text alone.
void Key(X11Backend& b, XKeyEvent& e, bool down, bool filtered) {
    Connection& c = b.connection();
    if (e.keycode != 0 && XLookupKeysym(&e, 0) == NoSymbol) {
        // A key the map we hold does not know: the map may have changed with the notice still
        // on its way (the server can send it after the key), so the key's entry is read again.
        XMappingEvent refresh{};
        refresh.type = MappingNotify;
        refresh.display = e.display;
        refresh.request = MappingKeyboard;
        refresh.first_keycode = static_cast<int>(e.keycode);
        refresh.count = 1;
        XRefreshKeyboardMapping(&refresh);
    }
    std::u16string text;
    // Xutf8LookupString is defined for presses only, so releases skip the text lookup and go out
    // with kNoText.
    if (down && !filtered) {
        char buffer[256];
        KeySym keysym = NoSymbol;
        int n = 0;
        if (c.ic) {
            Status status = 0;
            n = Xutf8LookupString(c.ic, &e, buffer, sizeof buffer, &keysym, &status);
            // With any other status the buffer holds no usable text. On overflow, for instance,
            // the returned count is the size that would be needed, not what was written.
            if (status != XLookupChars && status != XLookupBoth)
                n = 0;
        } else {
            // Without an input context the bytes are Latin-1, where a byte's value is its code
            // point: 0xE9 becomes U+00E9. Clearing n afterwards keeps the block below from
            // decoding the raw bytes again as UTF-8.
            n = XLookupString(&e, buffer, sizeof buffer, &keysym, nullptr);
            std::string utf8;
            for (int i = 0; i < n; ++i)
                utf8 += plat::Utf16ToUtf8(std::u16string(1, static_cast<unsigned char>(buffer[i])));
            text = plat::Utf8ToUtf16(utf8);
            n = 0;
        }
        if (n > 0)
            text = plat::Utf8ToUtf16(std::string_view(buffer, static_cast<size_t>(n)));
    }
    if (e.keycode == 0) {
        // The composed text of an input-method sequence, without a key of its own.
        if (!text.empty())
            plat::InjectText(text);
        return;
    }
    // Levels 0 and 1 of the key are both passed on because a keypad key has its navigation symbol
    // on one and its digit on the other, and the Num Lock state is needed to tell which applies.
    const KeySym unshifted = XLookupKeysym(&e, 0);
    const KeySym numLockLevel = XLookupKeysym(&e, 1);
    const VirtualKey vk =
        VirtualKeyOf(unshifted, numLockLevel, (e.state & NumLockMask(b.display())) != 0);
    // X gives Delete the text 0x7F, whereas on Windows the key produces no character message.
    if (vk.vk == VK_DELETE)
        text.clear();
    // X keycodes on Linux are the kernel's codes plus 8: the left Control key, keycode 37, gives
    // 29, the value of kLeftControlScan. Bit 0x100 marks an extended key.
    const int scan = static_cast<int>((e.keycode - 8) & 0xFF) | (vk.extended ? 0x100 : 0);
    // Windows presents AltGr as left Control together with right Alt, so a Control is injected
    // around the key: pressed before it and released after it.
    const bool altGr = unshifted == XK_ISO_Level3_Shift;
    if (altGr && down)
        plat::InjectKey(VK_LCONTROL, true, kNoText, kLeftControlScan);
    plat::InjectKey(vk.vk, down, text.empty() ? kNoText : text, scan);
    if (altGr && !down)
        plat::InjectKey(VK_LCONTROL, false, kNoText, kLeftControlScan);
}

// Brings a geometry change made on the server into the window layer. The new client rectangle is
// worked out in screen coordinates, compared with what the layer already has, and handed to the
// window's thread if it differs.
void Configure(X11Backend& b, XConfigureEvent& e) {
    HWND window = b.WindowOf(e.window);
    if (!window || b.StaleConfigure(window, e.serial))
        return;
    int x = e.x, y = e.y;
    // A real ConfigureNotify gives the position relative to the parent, which for a framed window
    // is the window manager's frame, so it is translated to the root. One sent by the window
    // manager already carries root coordinates.
    if (!e.send_event && b.Framed(window)) {
        Window child;
        XTranslateCoordinates(b.display(), e.window, b.connection().root, 0, 0, &x, &y, &child);
    }
    RECT client{x, y, x + e.width, y + e.height};
    {
        State& s = S();
        std::lock_guard lock(s.lock);
        plat::user::Window* w = plat::user::Find(s, window);
        if (!w)
            return;
        RECT now = plat::user::ClientRectLocked(w);
        const POINT origin = plat::user::ClientOriginScreen(w);
        // An empty client area is a 1 x 1 X window.
        if (now.left == now.right && e.width == 1)
            client.right = client.left;
        if (now.top == now.bottom && e.height == 1)
            client.bottom = client.top;
        OffsetRect(&now, origin.x, origin.y);
        // Equal rectangles are typically the echo of a change the layer made itself; applying them
        // again would be pointless work.
        if (EqualRect(&now, &client))
            return;
    }
    plat::user::RunOnWindowThread(
        window, [window, client] { ApplyServerGeometry(window, client); }, false);
}

// A window manager's focus moved to one of our windows, or away from all of them.
void Focus(X11Backend& b, XFocusChangeEvent& e, bool in) {
    // Grabs move the focus for a moment and give it back, and the inferior and pointer details do
    // not mean that the window itself gained or lost it; acting on them would cause spurious
    // activation changes.
    if (!b.windowManager() || e.mode == NotifyGrab || e.mode == NotifyUngrab ||
        e.detail == NotifyInferior || e.detail == NotifyPointer)
        return;
    HWND window = b.WindowOf(e.window);
    if (!window)
        return;
    if (in) {
        plat::user::RunOnWindowThread(
            window, [window] { plat::user::ActivateOnThread(window, WA_ACTIVE); }, false);
        return;
    }
    // A focus-out does not say where the focus went, so the server is asked for the present
    // holder.
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(b.display(), &focus, &revert);
    if (b.WindowOf(focus))
        return; // to another of our windows, which activates itself
    State& s = S();
    HWND foreground;
    plat::user::ThreadQueue* queue = nullptr;
    {
        // The foreground window is cleared in the same locked step that reads its queue, so no
        // other thread can change it in between. The deactivation is queued after the lock is
        // released, and is skipped if the foreground window no longer exists.
        std::lock_guard lock(s.lock);
        foreground = s.foreground;
        if (plat::user::Window* w = plat::user::Find(s, foreground)) {
            queue = w->queue;
            s.foreground = nullptr;
        }
    }
    if (queue)
        plat::user::RunOnWindowThread(
            foreground, [queue] { plat::user::DeactivateThread(queue, nullptr); }, false);
}

} // namespace

// Runs on the event thread for each event but the wake message. The order of the first steps
// matters: the input context must know the focused window before XFilterEvent sees the key, and
// filtering must come before dispatch.
void HandleEvent(X11Backend& b, XEvent& event) {
    Connection& c = b.connection();
    if ((event.type == KeyPress || event.type == KeyRelease) && c.ic) {
        // The input method filters the keys of the window that has them.
        static Window focus = 0;
        // The context is updated only when keys start arriving for a different window, not on each
        // keystroke.
        if (focus != event.xkey.window) {
            focus = event.xkey.window;
            XSetICValues(c.ic, XNFocusWindow, focus, nullptr);
            XSetICFocus(c.ic);
        }
    }
    const bool filtered = XFilterEvent(&event, None) == True;
    // An event the input method consumed goes no further, except for keys: programs still expect
    // the key-down and key-up, and Key leaves out the text.
    if (filtered && event.type != KeyPress && event.type != KeyRelease)
        return;
    // Tested ahead of the switch because the number is the base found at connection time plus an
    // offset, and so cannot be a case label.
    if (c.xfixesEvent >= 0 && event.type == c.xfixesEvent + XFixesSelectionNotify) {
        auto& notify = reinterpret_cast<XFixesSelectionNotifyEvent&>(event);
        b.clipboard().OwnerChanged(notify.owner);
        return;
    }
    switch (event.type) {
    case Expose: {
        if (HWND window = b.WindowOf(event.xexpose.window)) {
            const XExposeEvent& e = event.xexpose;
            RECT r{e.x, e.y, e.x + e.width, e.y + e.height};
            InvalidateRect(window, &r, TRUE);
        }
        break;
    }
    case ConfigureNotify:
        Configure(b, event.xconfigure);
        break;
    case ReparentNotify:
        if (HWND window = b.WindowOf(event.xreparent.window))
            b.Reparented(window, event.xreparent.parent);
        break;
    case MapNotify:
    case UnmapNotify:
        if (HWND window = b.WindowOf(event.xany.window))
            b.MappedChanged(window, event.type == MapNotify);
        break;
    // The pointer may have travelled outside our windows without motion events, so entering brings
    // the layer's position up to date.
    case EnterNotify:
        if (b.WindowOf(event.xcrossing.window)) {
            b.PointerEntered(event.xcrossing.window);
            PointerAt(event.xcrossing.x_root, event.xcrossing.y_root);
        }
        break;
    case MotionNotify:
        if (b.WindowOf(event.xmotion.window))
            PointerAt(event.xmotion.x_root, event.xmotion.y_root);
        break;
    case ButtonPress:
    case ButtonRelease:
        if (b.WindowOf(event.xbutton.window))
            Button(b, event.xbutton, event.type == ButtonPress);
        break;
    case KeyPress:
    case KeyRelease:
        // The hidden window is the input context's client window, so keys that name it are
        // accepted too.
        if (b.WindowOf(event.xkey.window) || event.xkey.window == c.hidden)
            Key(b, event.xkey, event.type == KeyPress, filtered);
        break;
    case FocusIn:
    case FocusOut:
        Focus(b, event.xfocus, event.type == FocusIn);
        break;
    case ClientMessage:
        // WM_PROTOCOLS messages carry the protocol's atom in the first data item; other protocols
        // are ignored.
        if (event.xclient.message_type == c.atoms.wmProtocols &&
            static_cast<Atom>(event.xclient.data.l[0]) == c.atoms.wmDeleteWindow)
            if (HWND window = b.WindowOf(event.xclient.window))
                plat::InjectClose(window);
        break;
    case MappingNotify:
        // Refreshes Xlib's cached keyboard map, which XLookupKeysym in Key reads.
        XRefreshKeyboardMapping(&event.xmapping);
        break;
    case PropertyNotify:
        // These arrive because Open selected property changes on the root. Changes on the hidden
        // window, which are selected as well, are ignored here.
        if (event.xproperty.window == c.root &&
            (event.xproperty.atom == c.atoms.netSupportingWmCheck ||
             event.xproperty.atom == c.atoms.netWorkarea))
            b.ReadRootProperties();
        break;
    case SelectionRequest:
        b.clipboard().Request(event.xselectionrequest);
        break;
    case SelectionClear:
        b.clipboard().Cleared(event.xselectionclear);
        break;
    case SelectionNotify:
        b.clipboard().Notified(event.xselection);
        break;
    default:
        break;
    }
}

} // namespace plat::x11
