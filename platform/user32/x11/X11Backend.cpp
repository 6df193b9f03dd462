// Top-level windows as X windows: properties and hints, mapping, geometry, stacking, focus,
// presenting frame buffers, cursors and the pointer.
#include "platform/user32/x11/X11Backend.h"

#include "platform/base/Utf16.h"
#include "platform/user32/Core.h"
#include "platform/user32/Cursors.h"
#include "platform/user32/Testing.h"
#include "platform/user32/WindowStyles.h"
#include "platform/user32/x11/Clipboard.h"
#include "platform/user32/x11/Pixels.h"

#include <X11/Xatom.h>
#include <X11/cursorfont.h>

#include <algorithm>
#include <cstring>
#include <unistd.h>
#include <vector>

namespace plat::x11 {

namespace {

using plat::user::S;
using plat::user::State;

// The backend that Active returns: set at the end of the constructor and cleared by Stop. Atomic
// because it is read without a lock.
std::atomic<X11Backend*> gActive{nullptr};

// What the layer holds of a top-level window, read under its lock.
struct WindowInfo {
    DWORD style = 0;
    DWORD exStyle = 0;
    std::u16string text;
    std::u16string className;
    RECT client{}; // screen coordinates
    HWND owner = nullptr;
};

// Copies what is needed so that the layer's lock is released before any X call is made. Fails for
// an unknown window and for a child, since child windows get no X window.
bool ReadInfo(HWND window, WindowInfo* info) {
    State& s = S();
    std::lock_guard lock(s.lock);
    plat::user::Window* w = plat::user::Find(s, window);
    if (!w || w->parent)
        return false;
    info->style = w->style;
    info->exStyle = w->exStyle;
    info->text = w->text;
    info->className = w->windowClass ? w->windowClass->name : std::u16string();
    info->client = plat::user::ClientRectLocked(w);
    const POINT origin = plat::user::ClientOriginScreen(w);
    // Client coordinates become screen ones: a 300 by 200 client area whose origin is at 40, 60
    // becomes 40, 60, 340, 260.
    OffsetRect(&info->client, origin.x, origin.y);
    info->owner = w->owner;
    return true;
}

// The fields are long because Xlib takes format-32 property data as an array of longs, also where
// a long has 64 bits.
struct MotifHints {
    long flags, functions, decorations, inputMode, status;
};
// The flag that makes the decorations field count; with that field 0 it asks for a window without
// a frame.
constexpr long kMotifDecorations = 2;

// The font cursor of a system cursor's number.
unsigned FontCursorOf(int systemId) {
    // A system cursor without a counterpart here gets the plain arrow.
    switch (systemId) {
    case 32513:
        return XC_xterm;
    case 32514:
    case 32650:
        return XC_watch;
    case 32515:
        return XC_crosshair;
    case 32516:
        return XC_sb_up_arrow;
    case 32642:
        return XC_bottom_right_corner;
    case 32643:
        return XC_bottom_left_corner;
    case 32644:
        return XC_sb_h_double_arrow;
    case 32645:
        return XC_sb_v_double_arrow;
    case 32646:
        return XC_fleur;
    case 32648:
        return XC_X_cursor;
    case 32649:
        return XC_hand2;
    case 32651:
        return XC_question_arrow;
    default:
        return XC_left_ptr;
    }
}

} // namespace

std::string ProgramName() {
    char path[4096];
    // readlink does not terminate the path, so one byte is kept free for the terminator. A program
    // at /opt/app/editor gives "editor".
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return "program";
    path[n] = '\0';
    const char* base = std::strrchr(path, '/');
    return base ? base + 1 : path;
}

X11Backend* Active() {
    return gActive.load();
}

// Prepares the blank cursor, the clipboard bridge and the screen's properties, and becomes the
// active backend last, when these are ready to use.
X11Backend::X11Backend(std::unique_ptr<Connection> connection, const X11Options&)
    : connection_(std::move(connection)) {
    Display* d = display();
    static char empty[1] = {0};
    Pixmap none = XCreateBitmapFromData(d, connection_->root, empty, 1, 1);
    XColor black{};
    // The one-bit bitmap is zero and also serves as the mask, so no pixel of this cursor is drawn.
    // The server keeps what the cursor needs, so the pixmap can be freed right after.
    blank_ = XCreatePixmapCursor(d, none, none, &black, &black, 0, 0);
    XFreePixmap(d, none);
    clipboard_ = std::make_shared<ClipboardBridge>(*this);
    ReadRootProperties();
    gActive = this;
}

X11Backend::~X11Backend() {
    Stop();
}

void X11Backend::Stop() {
    // Cleared before the connection goes, so that new callers get null, and just if it is this
    // backend, so that stopping an old one leaves a newer one active. The destructor calls this
    // too, after a possible earlier Stop.
    if (gActive.load() == this)
        gActive = nullptr;
    connection_->Stop();
}

// The reverse of XidOf. Created and Destroyed change byId_ and windows_ together under lock_, so
// the two maps stay in step.
HWND X11Backend::WindowOf(Window id) const {
    std::lock_guard lock(lock_);
    auto it = byId_.find(id);
    return it == byId_.end() ? nullptr : it->second;
}

Window X11Backend::XidOf(HWND window) const {
    std::lock_guard lock(lock_);
    auto it = windows_.find(window);
    return it == windows_.end() ? 0 : it->second.id;
}

// An event's serial is that of the last request the server had handled when sending it. If Moved
// recorded 120, a ConfigureNotify with serial 118 still tells the geometry from before that move
// and must not be applied, while one with 120 counts.
bool X11Backend::StaleConfigure(HWND window, unsigned long serial) const {
    std::lock_guard lock(lock_);
    auto it = windows_.find(window);
    return it != windows_.end() && serial < it->second.configureSerial;
}

// Makes the X window of a top-level window with its properties set, but leaves it unmapped until
// Shown. Windows that ReadInfo refuses are passed over.
void X11Backend::Created(HWND window) {
    WindowInfo info;
    if (!connection_->display || !ReadInfo(window, &info))
        return;
    Display* d = display();
    Connection& c = *connection_;
    // X refuses a window of zero width or height, so an empty client area still gets one pixel
    // each way.
    const int width = std::max<int>(info.client.right - info.client.left, 1);
    const int height = std::max<int>(info.client.bottom - info.client.top, 1);
    XSetWindowAttributes a{};
    // The visual may differ from the root window's, and then X demands a colormap and a border
    // pixel of the window's own; inherited ones would make the creation fail.
    a.colormap = c.colormap;
    // Without a background the server does not clear exposed areas, so no blank flash comes before
    // the frame buffer is presented. The bit gravity keeps the old picture at the top left during
    // a resize.
    a.background_pixmap = None;
    a.border_pixel = 0;
    a.bit_gravity = NorthWestGravity;
    a.event_mask = ExposureMask | StructureNotifyMask | KeyPressMask | KeyReleaseMask |
                   ButtonPressMask | ButtonReleaseMask | PointerMotionMask | EnterWindowMask |
                   LeaveWindowMask | FocusChangeMask;
    // Looked up before the display is locked. Where both locks are held, as in Moved, lock_ is
    // taken first; taking it inside the block below would reverse that order and could deadlock.
    Window owner = info.owner ? XidOf(info.owner) : 0;
    Window id;
    {
        DisplayLock hold(d);
        id = XCreateWindow(
            d, c.root, info.client.left, info.client.top, width, height, 0, c.depth, InputOutput,
            c.visual, CWColormap | CWBackPixmap | CWBorderPixel | CWBitGravity | CWEventMask, &a);
        // One context serves all the windows, which share a depth and visual. It is made with the
        // first window because a context belongs to its drawable's depth, and the root window's
        // may differ.
        if (!gc_)
            gc_ = XCreateGC(d, id, 0, nullptr);

        const std::string program = ProgramName();
        std::string className = plat::Utf16ToUtf8(info.className);
        XClassHint hint{const_cast<char*>(program.c_str()), const_cast<char*>(className.c_str())};
        XSetClassHint(d, id, &hint);
        XSetWMProtocols(d, id, &c.atoms.wmDeleteWindow, 1);
        // A long, as format-32 data must be, though the process number is shorter.
        const long pid = getpid();
        XChangeProperty(d, id, c.atoms.netWmPid, XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&pid), 1);
        XWMHints wmHints{};
        wmHints.flags = InputHint | StateHint;
        wmHints.input = True;
        wmHints.initial_state = NormalState;
        XSetWMHints(d, id, &wmHints);
        if (owner)
            XSetTransientForHint(d, id, owner);

        const bool tool = (info.exStyle & WS_EX_TOOLWINDOW) != 0;
        const long type = tool ? c.atoms.netWmWindowTypeSplash : c.atoms.netWmWindowTypeNormal;
        XChangeProperty(d, id, c.atoms.netWmWindowType, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&type), 1);
        WriteStates(id, tool, (info.exStyle & WS_EX_TOPMOST) != 0);
        // WS_CAPTION is made of two bits, so both are compared: a popup with just a border has one
        // of them and still loses its frame.
        if ((info.style & WS_POPUP) && (info.style & WS_CAPTION) != WS_CAPTION) {
            MotifHints motif{kMotifDecorations, 0, 0, 0, 0};
            XChangeProperty(d, id, c.atoms.motifWmHints, c.atoms.motifWmHints, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(&motif), 5);
        }
        SetTitle(id, info.text);
        SetFixedSizeHints(id, !(info.style & WS_THICKFRAME), width, height);
        XFlush(d);
    }
    // Recorded after the window exists on the server; until then WindowOf finds nothing for its
    // id.
    std::lock_guard lock(lock_);
    Record& r = windows_[window];
    r.id = id;
    r.fixedSize = !(info.style & WS_THICKFRAME);
    r.tool = (info.exStyle & WS_EX_TOOLWINDOW) != 0;
    r.above = (info.exStyle & WS_EX_TOPMOST) != 0;
    byId_[id] = window;
}

void X11Backend::Destroyed(HWND window) {
    Window id;
    {
        std::lock_guard lock(lock_);
        auto it = windows_.find(window);
        if (it == windows_.end())
            return;
        id = it->second.id;
        // The records go before the X window does, so that lookups from here on no longer find an
        // id that is about to become invalid.
        byId_.erase(id);
        windows_.erase(it);
        // Otherwise CursorChanged would set a cursor on a destroyed window.
        if (pointerWindow_ == id)
            pointerWindow_ = 0;
    }
    if (!connection_->display)
        return;
    // Gone from the server when DestroyWindow returns, for every client that looks.
    XDestroyWindow(display(), id);
    XSync(display(), False);
}

void X11Backend::Shown(HWND window, bool shown) {
    Window id = 0;
    bool tool = false, above = false;
    {
        std::lock_guard lock(lock_);
        auto it = windows_.find(window);
        if (it == windows_.end())
            return;
        // This is what the layer asked for; whether the server has really mapped the window is
        // kept apart in mapped, which MappedChanged sets.
        it->second.shown = shown;
        id = it->second.id;
        tool = it->second.tool;
        above = it->second.above;
    }
    if (!connection_->display)
        return;
    Display* d = display();
    DisplayLock hold(d);
    if (shown) {
        // A window manager may have dropped the states when the window was withdrawn; it reads
        // them again as the window is mapped.
        WriteStates(id, tool, above);
        XMapWindow(d, id);
    } else {
        XUnmapWindow(d, id);
    }
    XFlush(d);
}

// Replaces the whole list of states, so both flags have to be given even when one of them changes.
// With neither set the property is removed.
void X11Backend::WriteStates(Window id, bool tool, bool above) {
    Display* d = display();
    const Atoms& atoms = connection_->atoms;
    long states[2];
    int count = 0;
    if (tool)
        states[count++] = static_cast<long>(atoms.netWmStateSkipTaskbar);
    if (above)
        states[count++] = static_cast<long>(atoms.netWmStateAbove);
    if (count)
        XChangeProperty(d, id, atoms.netWmState, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(states), count);
    else
        XDeleteProperty(d, id, atoms.netWmState);
}

// Sends a client message to the root window with the event masks a window manager listens on. The
// message has room for five longs, so data must not hold more; values left out are zero.
void X11Backend::AskManager(Window id, Atom type, std::initializer_list<long> data) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = id;
    e.xclient.message_type = type;
    e.xclient.format = 32;
    std::copy(data.begin(), data.end(), e.xclient.data.l);
    XSendEvent(display(), connection_->root, False,
               SubstructureRedirectMask | SubstructureNotifyMask, &e);
}

// The topmost band as _NET_WM_STATE_ABOVE. A window manager owns the state of a shown window and
// is asked to change it; the property of a withdrawn window, or of any window when no manager
// runs, is the client's to write.
void X11Backend::ChangeAbove(HWND window, bool above) {
    Window id = 0;
    bool shown = false, tool = false;
    {
        std::lock_guard lock(lock_);
        auto it = windows_.find(window);
        // An unchanged state ends here, so Raised can call this each time without troubling the
        // manager.
        if (it == windows_.end() || it->second.above == above)
            return;
        // Recorded even if the connection is gone or the window is hidden; Shown writes the state
        // again from this record.
        it->second.above = above;
        id = it->second.id;
        shown = it->second.shown;
        tool = it->second.tool;
    }
    if (!connection_->display)
        return;
    Display* d = display();
    DisplayLock hold(d);
    if (shown && windowManager_) {
        // Add or remove the state; the request comes from an application.
        AskManager(id, connection_->atoms.netWmState,
                   {above ? 1 : 0, static_cast<long>(connection_->atoms.netWmStateAbove), 0, 1});
    } else {
        WriteStates(id, tool, above);
    }
    XFlush(d);
}

// Writes the title twice, as _NET_WM_NAME for managers that know it and as WM_NAME for the others.
// The callers hold the display lock and flush.
void X11Backend::SetTitle(Window id, std::u16string_view text) {
    Display* d = display();
    const std::string utf8 = plat::Utf16ToUtf8(text);
    XChangeProperty(d, id, connection_->atoms.netWmName, connection_->atoms.utf8String, 8,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(utf8.data()),
                    static_cast<int>(utf8.size()));
    // WM_NAME as Latin-1 (STRING) where the title allows, else as UTF-8 (written here rather than
    // through Xlib's conversions, which depend on the program's locale).
    const bool latin1 = std::all_of(text.begin(), text.end(), [](char16_t c) { return c <= 0xFF; });
    // "Café" fits Latin-1 and goes as four bytes of type STRING; "Łódź" does not and goes as UTF-8
    // in both properties.
    std::string name;
    if (latin1)
        for (char16_t c : text)
            name.push_back(static_cast<char>(c));
    XChangeProperty(d, id, XA_WM_NAME, latin1 ? XA_STRING : connection_->atoms.utf8String, 8,
                    PropModeReplace,
                    reinterpret_cast<const unsigned char*>(latin1 ? name.data() : utf8.data()),
                    static_cast<int>(latin1 ? name.size() : utf8.size()));
}

// Equal minimum and maximum sizes are how a client tells a manager that its window cannot be
// resized. A window that is not fixed gets hints without limits.
void X11Backend::SetFixedSizeHints(Window id, bool fixed, int width, int height) {
    XSizeHints hints{};
    hints.flags = PPosition | PSize | PWinGravity;
    // Static gravity makes positions mean the client area itself, so that a frame added by a
    // manager does not shift it.
    hints.win_gravity = StaticGravity;
    if (fixed) {
        hints.flags |= PMinSize | PMaxSize;
        hints.min_width = hints.max_width = width;
        hints.min_height = hints.max_height = height;
    }
    XSetWMNormalHints(display(), id, &hints);
}

void X11Backend::TextChanged(HWND window, std::u16string_view text) {
    const Window id = XidOf(window);
    if (!id || !connection_->display)
        return;
    DisplayLock hold(display());
    SetTitle(id, text);
    XFlush(display());
}

namespace {
// Set while a change that came from the server is applied to the layer, on that thread.
thread_local bool tFromServer = false;
} // namespace

// Carries a geometry reported by the server into the layer. When SetWindowPos leads back to Moved
// on this thread, the flag makes Moved return, so the change is not sent to the server again. The
// flag belongs to the thread, so moves made by others at the same time still go out.
void ApplyServerGeometry(HWND window, const RECT& client) {
    tFromServer = true;
    SetWindowPos(window, nullptr, client.left, client.top, client.right - client.left,
                 client.bottom - client.top, SWP_NOZORDER | SWP_NOACTIVATE);
    tFromServer = false;
}

void X11Backend::Moved(HWND window, const RECT&, const RECT& client) {
    if (tFromServer || !connection_->display)
        return;
    const int width = std::max<int>(client.right - client.left, 1);
    const int height = std::max<int>(client.bottom - client.top, 1);
    std::lock_guard lock(lock_);
    auto it = windows_.find(window);
    if (it == windows_.end())
        return;
    Display* d = display();
    DisplayLock hold(d);
    // The number the next request will get, which is the move below. The display lock keeps other
    // threads from slipping a request in between, and lock_ is held throughout, so StaleConfigure
    // cannot see the new geometry under the old serial.
    it->second.configureSerial = NextRequest(d);
    XMoveResizeWindow(d, it->second.id, client.left, client.top, width, height);
    // The limits hold the size itself, so they have to follow it, or they would still name the old
    // one.
    if (it->second.fixedSize)
        SetFixedSizeHints(it->second.id, true, width, height);
    XFlush(d);
}

// Brings the X stacking order in line with the layer's, from the top window down: for A, B, C it
// raises A, puts B below A and then C below B. The order is copied under the layer's lock and
// matched to X windows under lock_, so the two locks are not held together.
void X11Backend::Restack() {
    std::vector<HWND> order;
    {
        State& s = S();
        std::lock_guard lock(s.lock);
        for (plat::user::Window* w : s.topLevels)
            order.push_back(w->handle);
    }
    std::vector<Window> ids;
    std::vector<bool> framed;
    {
        std::lock_guard lock(lock_);
        for (HWND h : order) {
            auto it = windows_.find(h);
            // Unmapped windows are left out; MappedChanged calls this again when one appears. The
            // two lists run in parallel, so framed[i] belongs to ids[i].
            if (it != windows_.end() && it->second.mapped) {
                ids.push_back(it->second.id);
                framed.push_back(it->second.framed);
            }
        }
    }
    if (ids.empty() || !connection_->display)
        return;
    Display* d = display();
    DisplayLock hold(d);
    XRaiseWindow(d, ids.front());
    // Each window goes just below the one above it. Two windows a manager put into frames are no
    // longer siblings and the server would refuse the request, so the manager is asked, with the
    // synthetic ConfigureRequest to the root window that ICCCM gives a reparented window.
    for (size_t i = 1; i < ids.size(); ++i) {
        // The direct request needs both windows of the pair to be children of the root; one frame
        // among them is enough to go through the manager.
        if (!framed[i] && !framed[i - 1]) {
            XWindowChanges below{};
            below.sibling = ids[i - 1];
            below.stack_mode = Below;
            XConfigureWindow(d, ids[i], CWSibling | CWStackMode, &below);
            continue;
        }
        XEvent e{};
        XConfigureRequestEvent& r = e.xconfigurerequest;
        r.type = ConfigureRequest;
        r.display = d;
        r.parent = connection_->root;
        r.window = ids[i];
        r.above = ids[i - 1];
        r.detail = Below;
        r.value_mask = CWSibling | CWStackMode;
        XSendEvent(d, connection_->root, False, SubstructureRedirectMask | SubstructureNotifyMask,
                   &e);
    }
    XFlush(d);
}

// The topmost state comes first, so that a manager knows the window's band before it is asked to
// order the windows within it.
void X11Backend::Raised(HWND window, bool topmost) {
    ChangeAbove(window, topmost);
    Restack();
}

// Gives the window the input focus, through the manager if one runs and directly otherwise.
void X11Backend::Activated(HWND window) {
    if (!connection_->display)
        return;
    Window id = 0;
    bool mapped = false;
    {
        std::lock_guard lock(lock_);
        auto it = windows_.find(window);
        if (it == windows_.end())
            return;
        id = it->second.id;
        mapped = it->second.mapped;
        // X refuses the focus to a window that is not viewable, so the wish is kept here and
        // MappedChanged fulfils it.
        it->second.focusWhenMapped = !mapped;
    }
    Display* d = display();
    if (windowManager_) {
        // Asked by an application, at no particular time.
        AskManager(id, connection_->atoms.netActiveWindow, {1, CurrentTime});
    } else if (mapped) {
        Restack();
        XSetInputFocus(d, id, RevertToParent, CurrentTime);
    }
    XFlush(d);
}

// Records what the server reports, then does what had to wait for the window to be mapped: its
// place in the stacking order and a focus asked for earlier. The wish for focus is used up or
// dropped by either change.
void X11Backend::MappedChanged(HWND window, bool mapped) {
    bool focus = false;
    {
        std::lock_guard lock(lock_);
        auto it = windows_.find(window);
        if (it == windows_.end())
            return;
        it->second.mapped = mapped;
        focus = mapped && it->second.focusWhenMapped;
        it->second.focusWhenMapped = false;
    }
    if (!mapped)
        return;
    Restack();
    if (focus && !windowManager_) {
        // Asked again now, because another window may have been activated between the request and
        // the mapping.
        HWND foreground = GetForegroundWindow();
        const Window id = XidOf(window);
        if (foreground == window && id) {
            XSetInputFocus(display(), id, RevertToParent, CurrentTime);
            XFlush(display());
        }
    }
}

// A manager that frames a window gives it a parent other than the root; going back to the root
// clears the mark. Restack decides by it how to order the window.
void X11Backend::Reparented(HWND window, Window parent) {
    std::lock_guard lock(lock_);
    auto it = windows_.find(window);
    if (it != windows_.end())
        it->second.framed = parent != connection_->root;
}

bool X11Backend::Framed(HWND window) const {
    std::lock_guard lock(lock_);
    auto it = windows_.find(window);
    return it != windows_.end() && it->second.framed;
}

void X11Backend::IconChanged(HWND window, WPARAM, HICON icon) {
    const Window id = XidOf(window);
    plat::CursorImage image{};
    if (!id || !connection_->display || !icon || !plat::DescribeCursor(icon, &image) || !image.png)
        return;
    Argb argb = DecodePng(image.png, image.pngSize);
    if (argb.width <= 0)
        return;
    // The property is one list of width, height and then the pixels row by row, as unpremultiplied
    // ARGB, which is what DecodePng gives. A 32 by 32 icon takes 1026 longs, one per pixel though
    // each has just 32 bits.
    std::vector<long> data;
    data.reserve(2 + argb.pixels.size());
    data.push_back(argb.width);
    data.push_back(argb.height);
    for (std::uint32_t p : argb.pixels)
        data.push_back(static_cast<long>(p));
    XChangeProperty(display(), id, connection_->atoms.netWmIcon, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(data.data()),
                    static_cast<int>(data.size()));
    XFlush(display());
}

// Sends one rectangle. It must lie inside the buffer, which Present ensures by clipping, since
// nothing is checked here; Present also holds the display lock.
void X11Backend::PutRect(Window id, const FrameBuffer& buffer, const RECT& r) {
    Display* d = display();
    Connection& c = *connection_;
    const int w = r.right - r.left, h = r.bottom - r.top;
    // The visual's pixels match the buffer's words, so the image is laid over the buffer and the
    // server gets the rectangle without a conversion.
    if (c.directPixels) {
        XImage* image =
            XCreateImage(d, c.visual, 24, ZPixmap, 0, reinterpret_cast<char*>(buffer.pixels),
                         buffer.width, buffer.height, 32, buffer.stride);
        if (!image)
            return;
        XPutImage(d, id, gc_, image, r.left, r.top, r.left, r.top, w, h);
        // XDestroyImage frees the image's data as well, and these pixels belong to the frame
        // buffer.
        image->data = nullptr;
        XDestroyImage(image);
        return;
    }
    // Otherwise a converted copy is made, no larger than the rectangle, so it is read from 0, 0
    // and not from the rectangle's place. The zero stride lets Xlib compute its own.
    XImage* image = XCreateImage(d, c.visual, c.depth, ZPixmap, 0, nullptr, w, h, 32, 0);
    if (!image)
        return;
    // Allocated with malloc because XDestroyImage releases it with free.
    image->data = static_cast<char*>(std::malloc(static_cast<size_t>(image->bytes_per_line) * h));
    if (image->data) {
        const PixelMasks masks = MasksOf(c.visual);
        for (int y = 0; y < h; ++y) {
            const auto* row = reinterpret_cast<const std::uint32_t*>(
                reinterpret_cast<const BYTE*>(buffer.pixels) + (r.top + y) * buffer.stride);
            for (int x = 0; x < w; ++x)
                XPutPixel(image, x, y, masks.FromArgb(row[r.left + x]));
        }
        XPutImage(d, id, gc_, image, 0, 0, r.left, r.top, w, h);
    }
    XDestroyImage(image);
}

void X11Backend::Present(HWND window, const FrameBuffer& buffer, const RECT* rects, UINT count) {
    const Window id = XidOf(window);
    if (!id || !buffer.pixels || !connection_->display)
        return;
    const RECT bounds{0, 0, buffer.width, buffer.height};
    Display* d = display();
    DisplayLock hold(d);
    std::uint64_t put = 0;
    for (UINT i = 0; i < count; ++i) {
        RECT r;
        // Cuts the rectangle to the buffer: 250, 150, 400, 300 in a buffer of 300 by 200 becomes
        // 250, 150, 300, 200. One that lies outside is skipped and not counted.
        if (!IntersectRect(&r, &rects[i], &bounds))
            continue;
        PutRect(id, buffer, r);
        ++put;
    }
    // One flush after the whole batch sends the rectangles together.
    XFlush(d);
    presented += put;
}

// The X cursor for a handle, made on first use and kept. The caller holds lock_, which guards the
// cache.
Cursor X11Backend::CursorFor(HCURSOR cursor) {
    auto it = cursors_.find(cursor);
    if (it != cursors_.end())
        return it->second;
    plat::CursorImage image{};
    Cursor made = 0;
    Display* d = display();
    if (plat::DescribeCursor(cursor, &image)) {
        if (image.systemId != 0) {
            made = XCreateFontCursor(d, FontCursorOf(image.systemId));
        } else if (image.png) {
            const Argb argb = DecodePng(image.png, image.pngSize);
            if (argb.width > 0) {
                // A two-colour cursor: opaque pixels are shown, dark ones black, light ones white.
                const int w = argb.width, h = argb.height, rowBytes = (w + 7) / 8;
                // X bitmaps pad each row to whole bytes and keep the leftmost pixel in the lowest
                // bit. With a width of 10 a row takes 2 bytes, and pixel 9 is bit 0x02 of the
                // second.
                std::vector<char> source(static_cast<size_t>(rowBytes) * h),
                    mask(static_cast<size_t>(rowBytes) * h);
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x) {
                        const std::uint32_t p = argb.pixels[static_cast<size_t>(y) * w + x];
                        // Weights of 3, 6 and 1 tenths: pure red gives 255 * 3 / 10 = 76 and
                        // counts as dark. Transparent pixels are dark too, but their mask bit
                        // stays clear, so they do not show.
                        const unsigned luminance =
                            (((p >> 16) & 0xFF) * 3 + ((p >> 8) & 0xFF) * 6 + (p & 0xFF)) / 10;
                        const char bit = static_cast<char>(1 << (x % 8));
                        if ((p >> 24) >= 0x80)
                            mask[static_cast<size_t>(y) * rowBytes + x / 8] |= bit;
                        if (luminance < 0x80)
                            source[static_cast<size_t>(y) * rowBytes + x / 8] |= bit;
                    }
                Pixmap s = XCreateBitmapFromData(d, connection_->root, source.data(), w, h);
                Pixmap m = XCreateBitmapFromData(d, connection_->root, mask.data(), w, h);
                XColor black{}, white{};
                white.red = white.green = white.blue = 0xFFFF;
                // Set source bits take the first colour, black. The hot spot is clamped because X
                // refuses one outside the bitmap.
                made = XCreatePixmapCursor(
                    d, s, m, &black, &white,
                    static_cast<unsigned>(std::clamp<LONG>(image.hotSpot.x, 0, w - 1)),
                    static_cast<unsigned>(std::clamp<LONG>(image.hotSpot.y, 0, h - 1)));
                XFreePixmap(d, s);
                XFreePixmap(d, m);
            }
        }
    }
    // The arrow stands in for a cursor that cannot be described or decoded. It is cached like the
    // others, so the failed work is not repeated.
    if (!made)
        made = XCreateFontCursor(d, XC_left_ptr);
    cursors_[cursor] = made;
    return made;
}

void X11Backend::CursorChanged(HCURSOR cursor, bool shown) {
    if (!connection_->display)
        return;
    std::lock_guard lock(lock_);
    const Cursor x = shown && cursor ? CursorFor(cursor) : blank_;
    // Kept even when the pointer is over none of the windows, as PointerEntered applies it when it
    // comes in. A hidden or null cursor is shown as the blank one, since an undefined cursor would
    // let the parent's show through.
    shownCursor_ = x;
    if (pointerWindow_) {
        XDefineCursor(display(), pointerWindow_, x);
        XFlush(display());
    }
}

void X11Backend::PointerEntered(Window id) {
    std::lock_guard lock(lock_);
    if (pointerWindow_ == id)
        return;
    // Remembered as the window whose cursor CursorChanged sets. Other windows may keep an outdated
    // cursor until the pointer enters them.
    pointerWindow_ = id;
    if (shownCursor_ && byId_.count(id)) {
        XDefineCursor(display(), id, shownCursor_);
        XFlush(display());
    }
}

bool X11Backend::WarpCursor(POINT point) {
    if (!connection_->display)
        return true;
    XWarpPointer(display(), None, connection_->root, 0, 0, 0, 0, point.x, point.y);
    // Waits until the server has handled the move, so that a position read afterwards already
    // reflects it.
    XSync(display(), False);
    return true;
}

bool X11Backend::CursorPosition(POINT* point) {
    if (!connection_->display)
        return false;
    Window rootReturn, child;
    int rootX = 0, rootY = 0, x, y;
    unsigned mask;
    // Fails when the pointer is on another screen of the display.
    if (!XQueryPointer(display(), connection_->root, &rootReturn, &child, &rootX, &rootY, &x, &y,
                       &mask))
        return false;
    *point = POINT{rootX, rootY};
    return true;
}

// Learns whether a window manager runs, which decides between asking it and acting directly in
// ChangeAbove, Activated and MappedChanged, and tells the layer the sizes of the screen and work
// area.
void X11Backend::ReadRootProperties() {
    Display* d = display();
    Connection& c = *connection_;
    bool manager = false;
    std::vector<long> check = LongProperty(d, c.root, c.atoms.netSupportingWmCheck, XA_WINDOW);
    if (!check.empty()) {
        const auto child = static_cast<Window>(check[0]);
        // The root names a window of the manager, and that window must name itself. This second
        // look tells a running manager from a property left behind by one that has ended.
        std::vector<long> again = LongProperty(d, child, c.atoms.netSupportingWmCheck, XA_WINDOW);
        manager = !again.empty() && static_cast<Window>(again[0]) == child;
    }
    windowManager_ = manager;
    const int width = DisplayWidth(d, c.screen), height = DisplayHeight(d, c.screen);
    plat::SetScreenSize(width, height);
    std::vector<long> area = LongProperty(d, c.root, c.atoms.netWorkarea, XA_CARDINAL);
    // The property holds x, y, width and height for each desktop, of which the first is used: 0,
    // 27, 1920, 1053 becomes the rectangle 0, 27, 1920, 1080. Without it the whole screen is the
    // work area.
    if (area.size() >= 4)
        plat::SetWorkArea(RECT{static_cast<LONG>(area[0]), static_cast<LONG>(area[1]),
                               static_cast<LONG>(area[0] + area[2]),
                               static_cast<LONG>(area[1] + area[3])});
    else
        plat::SetWorkArea(RECT{0, 0, width, height});
}

} // namespace plat::x11
