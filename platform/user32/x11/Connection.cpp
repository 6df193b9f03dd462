// The display connection: visual, atoms, input method, error handlers and the event thread.
#include "platform/user32/x11/Connection.h"
#include "platform/user32/x11/GlDriver.h"

#include <GL/glx.h>
#include <X11/XKBlib.h>
#include <X11/extensions/Xfixes.h>

#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace plat::x11 {

namespace {

// Brings up the X connection and takes it down again. Open connects, has a visual chosen, interns
// the atoms, creates the hidden window, selects the root and selection events and opens the input
// method, which needs that window. StartEvents then starts the thread that reads events, and Stop
// wakes it, joins it and closes the display, in that order, because the thread uses the display
// until it returns. gClosing is shared with the I/O error handler: Stop sets it so that a
// connection lost during teardown ends the process without a message.
std::atomic<bool> gClosing{false};

int OnError(Display*, XErrorEvent*) {
    // Requests on windows that went meanwhile (a focus on a window unmapped since, a property
    // of a peer that closed) fail harmlessly; nothing depends on their success.
    return 0;
}

// Xlib ends the process itself if this handler returns, so it exits here. _exit skips static
// destructors and atexit handlers, which might otherwise use the dead connection.
int OnIoError(Display*) {
    if (!gClosing.load()) {
        std::fputs("x11: the connection to the X server was lost\n", stderr);
        std::fflush(stderr);
    }
    _exit(-1);
}

bool GlxAttribute(Display* d, GLXFBConfig c, int attribute, int* value) {
    return glXGetFBConfigAttrib(d, c, attribute, value) == Success;
}

// The rank of a GLX configuration as the windows' visual: -1 when it does not qualify (a
// double-buffered RGBA 8-8-8-8 window configuration on a 24-bit TrueColor visual, without
// caveat or multisampling); higher is better: a swap that copies, then a depth buffer.
int Rank(Display* d, GLXFBConfig c, bool swapMethod) {
    int drawable = 0, render = 0, doubled = 0, r = 0, g = 0, b = 0, a = 0, caveat = 0, samples = 0;
    int depthBits = 0, visualId = 0;
    // Visual ID 0 marks a configuration without an X visual, with which no window could be
    // created. A failed query of these attributes disqualifies the configuration.
    if (!GlxAttribute(d, c, GLX_VISUAL_ID, &visualId) || visualId == 0 ||
        !GlxAttribute(d, c, GLX_DRAWABLE_TYPE, &drawable) ||
        !GlxAttribute(d, c, GLX_RENDER_TYPE, &render) ||
        !GlxAttribute(d, c, GLX_DOUBLEBUFFER, &doubled) || !GlxAttribute(d, c, GLX_RED_SIZE, &r) ||
        !GlxAttribute(d, c, GLX_GREEN_SIZE, &g) || !GlxAttribute(d, c, GLX_BLUE_SIZE, &b) ||
        !GlxAttribute(d, c, GLX_ALPHA_SIZE, &a) || !GlxAttribute(d, c, GLX_CONFIG_CAVEAT, &caveat))
        return -1;
    // These two queries may fail without disqualifying: the initial 0 then stands for no
    // multisampling and no depth buffer.
    GlxAttribute(d, c, GLX_SAMPLES, &samples);
    GlxAttribute(d, c, GLX_DEPTH_SIZE, &depthBits);
    if (!(drawable & GLX_WINDOW_BIT) || !(render & GLX_RGBA_BIT) || !doubled || r != 8 || g != 8 ||
        b != 8 || a != 8 || caveat != GLX_NONE || samples > 0)
        return -1;
    // An 8-bit alpha channel also occurs with visuals of depth 32, which compositing managers
    // blend with what lies behind; the depth test keeps those out.
    XVisualInfo* info = glXGetVisualFromFBConfig(d, c);
    const bool fits = info && info->c_class == TrueColor && info->depth == 24;
    if (info)
        XFree(info);
    if (!fits)
        return -1;
    int swap = 0;
    if (swapMethod)
        GlxAttribute(d, c, GLX_SWAP_METHOD_OML, &swap);
    // The copying swap outweighs the depth buffer: a copying configuration without depth ranks
    // 100, a non-copying one with 24 depth bits ranks 10, and one with both ranks 110. A
    // configuration with neither still qualifies with 0.
    return (swap == GLX_SWAP_COPY_OML ? 100 : 0) + (depthBits >= 16 ? 10 : 0);
}

} // namespace

// strstr also finds the word inside longer names, so both neighbours of a hit are checked. Looking
// for "GLX_A" in "GLX_AB GLX_A", the first hit is followed by 'B' and skipped, and the second ends
// at the terminator and counts. A null list gives false; the word must not be empty, since the
// search advances by its length.
bool HasWord(const char* words, const char* word) {
    const size_t n = std::strlen(word);
    for (const char* p = words; p && (p = std::strstr(p, word)); p += n)
        if ((p == words || p[-1] == ' ') && (p[n] == ' ' || p[n] == '\0'))
            return true;
    return false;
}

// Reads at most 1024 items; a longer property is cut there. For format 32 Xlib hands back an array
// of C longs, 8 bytes apiece on 64-bit Linux, so the copy steps by long and not by a 32-bit type.
// A property of another type or format gives an empty result, like an absent one, but its buffer
// is still freed.
std::vector<long> LongProperty(Display* d, Window window, Atom property, Atom type) {
    Atom actual = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<long> values;
    if (XGetWindowProperty(d, window, property, 0, 1024, False, type, &actual, &format, &count,
                           &after, &data) == Success &&
        actual == type && format == 32 && data)
        values.assign(reinterpret_cast<long*>(data), reinterpret_cast<long*>(data) + count);
    if (data)
        XFree(data);
    return values;
}

Connection* Connection::Open(const char* name) {
    // Has to come before the other Xlib calls, since the display is used from several threads and
    // XLockDisplay has no effect without it.
    XInitThreads();
    Display* d = XOpenDisplay(name);
    if (!d) {
        const char* shown = name ? name : std::getenv("DISPLAY");
        std::fprintf(stderr, "x11: cannot open display %s\n", shown ? shown : "(DISPLAY unset)");
        return nullptr;
    }
    XSetErrorHandler(OnError);
    XSetIOErrorHandler(OnIoError);
    auto* c = new Connection;
    c->display = d;
    c->screen = DefaultScreen(d);
    c->root = RootWindow(d, c->screen);
    c->ChooseVisual();

    // The order must match the members of Atoms one for one, because XInternAtoms writes its
    // results straight over that struct. The assertion below catches a differing count but not two
    // swapped names, so a new atom goes at the same position in both lists.
    static const char* const kNames[] = {"WM_PROTOCOLS",
                                         "WM_DELETE_WINDOW",
                                         "WM_STATE",
                                         "_NET_WM_NAME",
                                         "UTF8_STRING",
                                         "_NET_WM_PID",
                                         "_NET_WM_WINDOW_TYPE",
                                         "_NET_WM_WINDOW_TYPE_SPLASH",
                                         "_NET_WM_WINDOW_TYPE_NORMAL",
                                         "_NET_WM_STATE",
                                         "_NET_WM_STATE_SKIP_TASKBAR",
                                         "_NET_WM_STATE_ABOVE",
                                         "_MOTIF_WM_HINTS",
                                         "_NET_WM_ICON",
                                         "_NET_SUPPORTING_WM_CHECK",
                                         "_NET_WORKAREA",
                                         "_NET_ACTIVE_WINDOW",
                                         "CLIPBOARD",
                                         "TARGETS",
                                         "TEXT",
                                         "INCR",
                                         "_VX_WAKE",
                                         "_VX_TRANSFER0",
                                         "_VX_TRANSFER1",
                                         "_VX_TRANSFER2",
                                         "_VX_TRANSFER3"};
    constexpr int kCount = sizeof kNames / sizeof kNames[0];
    static_assert(sizeof(Atoms) == kCount * sizeof(Atom));
    XInternAtoms(d, const_cast<char**>(kNames), kCount, False, reinterpret_cast<Atom*>(&c->atoms));

    // An InputOnly window takes no visual or border of its own and shows nothing. It selects
    // property changes, and since this client creates it, an event sent to it with an empty mask
    // comes back to this connection, which Stop relies on.
    XSetWindowAttributes attributes{};
    attributes.event_mask = PropertyChangeMask;
    c->hidden = XCreateWindow(d, c->root, -10, -10, 1, 1, 0, CopyFromParent, InputOnly,
                              CopyFromParent, CWEventMask, &attributes);
    // Root property changes tell the event loop that the window manager's check window or the work
    // area has changed.
    XSelectInput(d, c->root, PropertyChangeMask);
    int fixesError = 0, fixesEvent = 0;
    // Extension event numbers are assigned by the server at run time, so the base is kept for
    // HandleEvent to compare against. Without the extension it stays -1.
    if (XFixesQueryExtension(d, &fixesEvent, &fixesError)) {
        c->xfixesEvent = fixesEvent;
        XFixesSelectSelectionInput(d, c->root, c->atoms.clipboard,
                                   XFixesSetSelectionOwnerNotifyMask);
    }
    Bool supported = False;
    // A held key then repeats as presses alone, without a release before each repeat that would
    // look like the key being let go.
    XkbSetDetectableAutoRepeat(d, True, &supported);
    c->OpenInputMethod();
    XFlush(d);
    return c;
}

// Starts from the default visual, replaces it with the best-ranked GLX one, and failing that looks
// for a 24-bit TrueColor visual if the default has another depth. The colormap and directPixels
// are derived last because they depend on the final visual.
void Connection::ChooseVisual() {
    Display* d = display;
    visual = DefaultVisual(d, screen);
    depth = DefaultDepth(d, screen);
    int errorBase = 0, eventBase = 0;
    if (glXQueryExtension(d, &errorBase, &eventBase)) {
        const bool swapMethod = HasWord(glXQueryExtensionsString(d, screen), "GLX_OML_swap_method");
        int count = 0;
        GLXFBConfig* configs = glXGetFBConfigs(d, screen, &count);
        KeepGlDriverLoaded();
        int best = -1;
        VisualID chosen = 0;
        for (int i = 0; i < count; ++i) {
            const int rank = Rank(d, configs[i], swapMethod);
            // Starting from -1 shuts out configurations that do not qualify, and the strict
            // comparison keeps the first of equals. If none qualifies, chosen stays 0 and the
            // lookup below is skipped.
            if (rank > best) {
                int id = 0;
                GlxAttribute(d, configs[i], GLX_VISUAL_ID, &id);
                best = rank;
                chosen = static_cast<VisualID>(id);
            }
        }
        if (configs)
            XFree(configs);
        XVisualInfo wanted{};
        wanted.visualid = chosen;
        wanted.screen = screen;
        int n = 0;
        if (XVisualInfo* info =
                chosen ? XGetVisualInfo(d, VisualIDMask | VisualScreenMask, &wanted, &n)
                       : nullptr) {
            visual = info->visual;
            depth = info->depth;
            XFree(info);
        }
    }
    if (visual == DefaultVisual(d, screen) && depth != 24) {
        XVisualInfo info{};
        if (XMatchVisualInfo(d, screen, 24, TrueColor, &info)) {
            visual = info.visual;
            depth = 24;
        }
    }
    // A window's colormap must belong to the same visual as the window, or the server refuses to
    // create it with BadMatch; the default colormap therefore serves the default visual alone.
    colormap = visual == DefaultVisual(d, screen)
                   ? DefaultColormap(d, screen)
                   : XCreateColormap(d, RootWindow(d, screen), visual, AllocNone);
    // Depth does not tell the storage size: 24-bit pixels may be stored in 24 or 32 bits, and rows
    // can be copied unchanged only with 32.
    int formats = 0;
    int bitsPerPixel = 0;
    if (XPixmapFormatValues* f = XListPixmapFormats(d, &formats)) {
        for (int i = 0; i < formats; ++i)
            if (f[i].depth == depth)
                bitsPerPixel = f[i].bits_per_pixel;
        XFree(f);
    }
    // The lowest-addressed byte of a 16-bit 1 is 1 on a little-endian host and 0 on a big-endian
    // one.
    const bool hostLsb = [] {
        const std::uint16_t probe = 1;
        return *reinterpret_cast<const unsigned char*>(&probe) == 1;
    }();
    directPixels = depth == 24 && bitsPerPixel == 32 && visual->c_class == TrueColor &&
                   visual->red_mask == 0xFF0000 && visual->green_mask == 0xFF00 &&
                   visual->blue_mask == 0xFF && (ImageByteOrder(d) == LSBFirst) == hostLsb;
}

void Connection::OpenInputMethod() {
    // A local input method (dead keys and compose sequences from the locale's compose table)
    // in a UTF-8 locale, whatever the program's own locale is; the locale is put back at once,
    // the method keeps what it read.
    const char* current = std::setlocale(LC_CTYPE, nullptr);
    // Copied, because the string setlocale returns may be overwritten by the next call.
    const std::string saved = current ? current : "C";
    const bool utf8 =
        saved.find("UTF-8") != std::string::npos || saved.find("utf8") != std::string::npos;
    if (!utf8)
        std::setlocale(LC_CTYPE, "C.UTF-8");
    if (XSupportsLocale()) {
        // "@im=none" selects Xlib's built-in method instead of an input-method server. If no
        // method or context can be made, ic stays null and Key falls back to XLookupString.
        XSetLocaleModifiers("@im=none");
        im = XOpenIM(display, nullptr, nullptr, nullptr);
        if (im)
            ic = XCreateIC(im, XNInputStyle, XIMPreeditNothing | XIMStatusNothing, XNClientWindow,
                           hidden, nullptr);
    }
    if (!utf8)
        std::setlocale(LC_CTYPE, saved.c_str());
}

// Must not be called again before Stop: assigning over a running std::thread terminates the
// program. The handler runs on the new thread, which ends when the wake message from Stop arrives;
// that message is not passed to the handler.
void Connection::StartEvents(std::function<void(XEvent&)> handler) {
    events_ = std::thread([this, handler = std::move(handler)] {
        for (;;) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == ClientMessage && event.xclient.window == hidden &&
                event.xclient.message_type == atoms.wake)
                return;
            handler(event);
        }
    });
}

// Must not run on the event thread, which cannot join itself. A later call does nothing, because
// the thread is no longer joinable and display is null.
void Connection::Stop() {
    if (events_.joinable()) {
        // The thread may be blocked inside XNextEvent, so it is woken by an event; the flush
        // pushes that event out before the join waits.
        XEvent wake{};
        wake.xclient.type = ClientMessage;
        wake.xclient.window = hidden;
        wake.xclient.message_type = atoms.wake;
        wake.xclient.format = 32;
        XSendEvent(display, hidden, False, NoEventMask, &wake);
        XFlush(display);
        events_.join();
    }
    if (display) {
        gClosing = true;
        // The context belongs to the method and the method to the display, so they are released in
        // that order.
        if (ic)
            XDestroyIC(ic);
        if (im)
            XCloseIM(im);
        XCloseDisplay(display);
        display = nullptr;
    }
}

Connection::~Connection() {
    Stop();
}

} // namespace plat::x11
