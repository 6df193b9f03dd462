/*
 * Acts on the X server as a second client, with two connections that must not be mixed. The
 * caller's thread uses display_ for input, window queries and reading the selection, while owner_
 * belongs to the clipboard owner. Own starts a thread that answers requests on owner_, so the
 * caller may block elsewhere meanwhile. Disown stops that thread before it closes the connection,
 * and both ways of taking the selection, as well as the destructor, begin with it.
 */
#include "tests/support/XPeer.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <chrono>
#include <cstring>
#include <poll.h>
#include <stdexcept>
#include <unistd.h>

namespace x11test {

namespace {

// Waits for an event that matches, reading the connection until the deadline.
bool WaitForEvent(Display* d, int type, XEvent* out, int waitMs) {
    // Fixed once, so that a stream of unrelated events cannot prolong the wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    for (;;) {
        // The queue has to be empty before poll, which sees only the socket: an event that Xlib
        // has already buffered would not wake it. Events of other types are read and dropped here.
        while (XPending(d)) {
            XNextEvent(d, out);
            if (out->type == type)
                return true;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        // The remainder is cut to whole milliseconds, so 0.9 ms left counts as 0 and ends the
        // wait.
        if (left <= 0)
            return false;
        pollfd p{ConnectionNumber(d), POLLIN, 0};
        poll(&p, 1, static_cast<int>(left));
    }
}

} // namespace

XPeer::XPeer(const std::string& display) {
    XInitThreads();
    display_ = XOpenDisplay(display.c_str());
    if (!display_)
        throw std::runtime_error("cannot open " + display);
    window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1, 1, 0, 0, 0);
    XSelectInput(display_, window_, PropertyChangeMask);
    XSync(display_, False);
}

XPeer::~XPeer() {
    // Goes first because the serving thread uses this object's members, and destroying a
    // std::thread that is still joinable terminates the process.
    Disown();
    // The keyboard map belongs to the server and would outlive this client, so each borrowed
    // keycode is emptied again.
    for (int code : remapped_) {
        KeySym none[2] = {NoSymbol, NoSymbol};
        XChangeKeyboardMapping(display_, code, 2, none, 1);
    }
    XCloseDisplay(display_);
}

void XPeer::Move(int x, int y) {
    XTestFakeMotionEvent(display_, DefaultScreen(display_), x, y, CurrentTime);
    XSync(display_, False);
}

void XPeer::Button(unsigned button, bool down) {
    XTestFakeButtonEvent(display_, button, down, CurrentTime);
    XSync(display_, False);
}

void XPeer::Click(int x, int y, unsigned button) {
    Move(x, y);
    Button(button, true);
    Button(button, false);
}

KeyCode XPeer::CodeOf(KeySym keysym) const {
    return XKeysymToKeycode(display_, keysym);
}

void XPeer::Key(KeySym keysym, bool down) {
    // Only the key itself is sent, without modifiers. On a usual layout 'A' and 'a' share one
    // keycode, so a caller who wants the capital presses Shift separately.
    XTestFakeKeyEvent(display_, CodeOf(keysym), down, CurrentTime);
    XSync(display_, False);
}

void XPeer::TypeKeysym(KeySym keysym) {
    int low = 0, high = 0, perCode = 0;
    XDisplayKeycodes(display_, &low, &high);
    KeySym* map =
        XGetKeyboardMapping(display_, static_cast<KeyCode>(low), high - low + 1, &perCode);
    int spare = 0;
    // The map holds perCode entries for each keycode, starting at low: with low 8 and perCode 7,
    // keycode 10 begins at index 14. A keycode is spare when its whole row is NoSymbol. Zero can
    // mean "none found" because X keycodes start at 8.
    for (int code = high; code >= low && !spare; --code) {
        bool empty = true;
        for (int i = 0; i < perCode; ++i)
            empty = empty && map[(code - low) * perCode + i] == NoSymbol;
        if (empty)
            spare = code;
    }
    XFree(map);
    if (!spare)
        throw std::runtime_error("no spare keycode");
    // The same keysym on both levels, so that a held Shift does not change the character.
    KeySym mapped[2] = {keysym, keysym};
    XChangeKeyboardMapping(display_, spare, 2, mapped, 1);
    XSync(display_, False);
    XTestFakeKeyEvent(display_, static_cast<unsigned>(spare), True, CurrentTime);
    XTestFakeKeyEvent(display_, static_cast<unsigned>(spare), False, CurrentTime);
    XSync(display_, False);
    // The keycode is no longer empty, so the next call takes another one, even for the same
    // keysym. Each call uses up one spare until the destructor returns them.
    remapped_.push_back(spare);
}

std::optional<std::string> XPeer::Bytes(Window w, const char* property, Atom* type) const {
    Atom actual = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::optional<std::string> out;
    // The length is counted in 32-bit units, so 1 << 20 asks for up to 4 MiB. A property that
    // exists but is empty gives an empty string, not nullopt.
    if (XGetWindowProperty(display_, w, Intern(property), 0, 1 << 20, False, AnyPropertyType,
                           &actual, &format, &count, &after, &data) == Success &&
        actual != None && format == 8)
        out.emplace(reinterpret_cast<const char*>(data), count);
    // Set whatever the outcome, so a caller can tell an absent property (None) from one whose
    // format is not 8.
    if (type)
        *type = actual;
    if (data)
        XFree(data);
    return out;
}

std::vector<long> XPeer::Longs(Window w, const char* property) const {
    Atom actual = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<long> out;
    // Xlib delivers format 32 as an array of C long, 8 bytes each on 64-bit Linux, hence the cast
    // to long and not to a 32-bit type.
    if (XGetWindowProperty(display_, w, Intern(property), 0, 1 << 20, False, AnyPropertyType,
                           &actual, &format, &count, &after, &data) == Success &&
        actual != None && format == 32)
        out.assign(reinterpret_cast<long*>(data), reinterpret_cast<long*>(data) + count);
    if (data)
        XFree(data);
    return out;
}

unsigned long XPeer::Pixel(Window w, int x, int y) const {
    XImage* image = XGetImage(display_, w, x, y, 1, 1, AllPlanes, ZPixmap);
    // Cannot be mistaken for a colour, since real results are masked to 24 bits.
    if (!image)
        return ~0ul;
    const unsigned long p = XGetPixel(image, 0, 0) & 0xFFFFFF;
    XDestroyImage(image);
    return p;
}

std::vector<Window> XPeer::Stacking() const {
    Window root, parent, *children = nullptr;
    unsigned count = 0;
    std::vector<Window> out;
    if (XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &children, &count))
        out.assign(children, children + count);
    if (children)
        XFree(children);
    return out;
}

// Looks among the root's direct children only, so a nested window counts as not existing.
bool XPeer::Exists(Window w) const {
    for (Window c : Stacking())
        if (c == w)
            return true;
    return false;
}

std::optional<std::string> XPeer::ReadSelection(const char* target, Atom* type, int waitMs) {
    const Atom property = Intern("PEER_SELECTION");
    XConvertSelection(display_, Intern("CLIPBOARD"), Intern(target), property, window_,
                      CurrentTime);
    XFlush(display_);
    XEvent e;
    for (;;) {
        if (!WaitForEvent(display_, SelectionNotify, &e, waitMs))
            return std::nullopt;
        if (e.xselection.requestor == window_)
            break;
    }
    // An owner refuses a conversion by answering with property None.
    if (e.xselection.property == None)
        return std::nullopt;
    Atom actual = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::optional<std::string> out;
    // Passing True deletes the property once it is read to its end, so a later conversion does not
    // find old data.
    if (XGetWindowProperty(display_, window_, property, 0, 1 << 20, True, AnyPropertyType, &actual,
                           &format, &count, &after, &data) == Success) {
        // Size in client memory: two atoms of format 32 make 16 bytes where long has 8, and five
        // items of format 8 make 5.
        const size_t bytes = format == 32 ? count * sizeof(long) : count * (format / 8);
        out.emplace(reinterpret_cast<const char*>(data), bytes);
    }
    if (type)
        *type = actual;
    if (data)
        XFree(data);
    return out;
}

void XPeer::Own(const std::string& utf8) {
    // The old thread must be gone before text_ changes, because Serve reads it without a lock.
    Disown();
    text_ = utf8;
    owner_ = XOpenDisplay(DisplayString(display_));
    ownerWindow_ = XCreateSimpleWindow(owner_, DefaultRootWindow(owner_), 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(owner_, XInternAtom(owner_, "CLIPBOARD", False), ownerWindow_, CurrentTime);
    XSync(owner_, False);
    if (pipe(wake_) != 0)
        throw std::runtime_error("pipe");
    // Cleared before the thread starts; left over from an earlier Disown, it would end Serve at
    // once.
    stop_ = false;
    serving_ = std::thread([this] { Serve(); });
}

void XPeer::OwnSilently() {
    // No thread is started here: requests pile up unread on owner_, and the requestor runs into
    // its own timeout.
    Disown();
    owner_ = XOpenDisplay(DisplayString(display_));
    ownerWindow_ = XCreateSimpleWindow(owner_, DefaultRootWindow(owner_), 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(owner_, XInternAtom(owner_, "CLIPBOARD", False), ownerWindow_, CurrentTime);
    XSync(owner_, False);
}

void XPeer::Disown() {
    if (serving_.joinable()) {
        // The flag is set before the byte is written, since Serve may be asleep in a poll without
        // timeout: the byte wakes it and it then finds the flag. The pipe and the connection are
        // closed only after the join, as the thread uses both.
        stop_ = true;
        const char c = 0;
        (void)!write(wake_[1], &c, 1);
        serving_.join();
        close(wake_[0]);
        close(wake_[1]);
    }
    if (owner_) {
        // Closing the connection destroys ownerWindow_ too, and with it the ownership of the
        // selection.
        XCloseDisplay(owner_);
        owner_ = nullptr;
    }
}

void XPeer::Serve() {
    const Atom targets = XInternAtom(owner_, "TARGETS", False);
    const Atom utf8 = XInternAtom(owner_, "UTF8_STRING", False);
    while (!stop_) {
        while (XPending(owner_)) {
            XEvent e;
            XNextEvent(owner_, &e);
            // Losing the selection to another client is skipped here as well, so the thread runs
            // on until Disown.
            if (e.type != SelectionRequest)
                continue;
            const XSelectionRequestEvent& r = e.xselectionrequest;
            XSelectionEvent reply{};
            reply.type = SelectionNotify;
            reply.requestor = r.requestor;
            reply.selection = r.selection;
            reply.target = r.target;
            reply.time = r.time;
            // Stays None, the refusal, unless one of the two known targets fills the property
            // below.
            reply.property = None;
            if (r.target == targets) {
                Atom list[] = {targets, utf8};
                XChangeProperty(owner_, r.requestor, r.property, XA_ATOM, 32, PropModeReplace,
                                reinterpret_cast<unsigned char*>(list), 2);
                reply.property = r.property;
            } else if (r.target == utf8) {
                XChangeProperty(owner_, r.requestor, r.property, utf8, 8, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(text_.data()),
                                static_cast<int>(text_.size()));
                reply.property = r.property;
            }
            // Sent after the property is written, because the requestor reads it as soon as this
            // event arrives. With an empty event mask it goes to the client that created the
            // requestor window.
            XSendEvent(owner_, r.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
            XFlush(owner_);
        }
        pollfd p[2] = {{ConnectionNumber(owner_), POLLIN, 0}, {wake_[0], POLLIN, 0}};
        poll(p, 2, -1);
    }
}

void XPeer::RequestClose(Window w) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = Intern("WM_PROTOCOLS");
    e.xclient.format = 32;
    // This only asks: the window's client decides whether to close it, so it may still exist on
    // return.
    e.xclient.data.l[0] = static_cast<long>(Intern("WM_DELETE_WINDOW"));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(display_, w, False, NoEventMask, &e);
    XSync(display_, False);
}

void XPeer::Configure(Window w, int x, int y, int width, int height) {
    XMoveResizeWindow(display_, w, x, y, static_cast<unsigned>(width),
                      static_cast<unsigned>(height));
    // The server has handled the request by now, but the window's own client may not have seen the
    // change yet.
    XSync(display_, False);
}

} // namespace x11test
