// What the backend tells a window manager and reads from one: window type, states and Motif
// decorations by style, the icon of WM_SETICON, the work area of _NET_WORKAREA, and, once a
// manager announces itself, activation asked of it and driven by its focus.
#include "tests/platform/user32/x11/RecordingFixture.h"

#include "platform/win32/Modules.h"

#include <X11/Xatom.h>

#include <algorithm>
#include <cairo.h>
#include <poll.h>

namespace x11test {
namespace {

class X11PropertiesTest : public X11RecordingTest {
public:
    void SetUp() override {
        X11RecordingTest::SetUp();
        // A close request is the fence below; it closes nothing.
        recorder.handlers[WM_SYSCOMMAND] = [](HWND, WPARAM, LPARAM) -> LRESULT { return 0; };
    }

    HWND Make(DWORD style, DWORD exStyle, POINT at = {40, 40}) {
        HWND w = CreateWindowExW(exStyle, RecordingClass(u"X11Properties"), u"properties", style,
                                 at.x, at.y, 120, 80, nullptr, nullptr, nullptr, nullptr);
        EXPECT_NE(w, nullptr);
        return w;
    }
    HWND Mapped(DWORD style = WS_POPUP, POINT at = {40, 40}) {
        HWND w = Make(style, 0, at);
        ShowWindow(w, SW_SHOW);
        EXPECT_TRUE(PumpUntil([&] { return Viewable(w); }));
        return w;
    }
    // Returns once the backend has handled every event of what the peer did before: the peer's
    // close request comes after them on its connection, and arrives as WM_SYSCOMMAND.
    void Fence(HWND w) {
        const size_t before = recorder.Messages(w, {WM_SYSCOMMAND}).size();
        peer->RequestClose(XOf(w));
        ASSERT_TRUE(
            PumpUntil([&] { return recorder.Messages(w, {WM_SYSCOMMAND}).size() > before; }));
    }
    // The atoms of a 32-bit atom list property, as names.
    std::vector<std::string> AtomNames(Window w, const char* property) const {
        std::vector<std::string> names;
        for (long a : peer->Longs(w, property)) {
            char* name = XGetAtomName(peer->display(), static_cast<Atom>(a));
            names.emplace_back(name ? name : "");
            if (name)
                XFree(name);
        }
        std::sort(names.begin(), names.end());
        return names;
    }
    // The peer announces itself as a window manager (the check window names itself) and watches
    // the root window for requests; it never redirects anything. Returns the check window.
    Window AnnounceManager(HWND fence) {
        Display* d = peer->display();
        const Window root = DefaultRootWindow(d);
        const Atom check = peer->Intern("_NET_SUPPORTING_WM_CHECK");
        const Window manager = XCreateSimpleWindow(d, root, 600, 400, 60, 40, 0, 0, 0);
        XChangeProperty(d, manager, check, XA_WINDOW, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&manager), 1);
        XChangeProperty(d, root, check, XA_WINDOW, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&manager), 1);
        XSelectInput(d, root, SubstructureNotifyMask);
        XMapWindow(d, manager);
        XSync(d, False);
        Fence(fence);
        return manager;
    }
    void Withdraw(Window manager, HWND fence) {
        Display* d = peer->display();
        const Window root = DefaultRootWindow(d);
        XDeleteProperty(d, root, peer->Intern("_NET_SUPPORTING_WM_CHECK"));
        XDestroyWindow(d, manager);
        XSelectInput(d, root, NoEventMask);
        XSync(d, False);
        Fence(fence);
    }
    void SetTopmost(HWND w, bool topmost) {
        SetWindowPos(w, topmost ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0,
                     SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        XSync(plat::X11Display(), False);
    }
    // The next client message of this type the peer gets on the root window; none after 10 s.
    std::optional<XClientMessageEvent> RootMessage(Atom type) {
        Display* d = peer->display();
        for (int waited = 0; waited < 10;) {
            while (XPending(d)) {
                XEvent e;
                XNextEvent(d, &e);
                if (e.type == ClientMessage && e.xclient.message_type == type)
                    return e.xclient;
            }
            pollfd p{ConnectionNumber(d), POLLIN, 0};
            if (poll(&p, 1, 1000) == 0)
                ++waited;
        }
        return std::nullopt;
    }
};

TEST_F(X11PropertiesTest, TypeStatesAndDecorationsFollowTheStyle) {
    struct Case {
        const char* name;
        DWORD style;
        DWORD exStyle;
        const char* type;
        std::vector<std::string> states;
        bool undecorated;
    };
    const Case cases[] = {
        {"overlapped", WS_OVERLAPPEDWINDOW, 0, "_NET_WM_WINDOW_TYPE_NORMAL", {}, false},
        {"captioned pop-up",
         WS_POPUP | WS_CAPTION | WS_SYSMENU,
         0,
         "_NET_WM_WINDOW_TYPE_NORMAL",
         {},
         false},
        {"captionless pop-up", WS_POPUP | WS_BORDER, 0, "_NET_WM_WINDOW_TYPE_NORMAL", {}, true},
        {"tool window (the splash)",
         WS_POPUP,
         WS_EX_TOOLWINDOW,
         "_NET_WM_WINDOW_TYPE_SPLASH",
         {"_NET_WM_STATE_SKIP_TASKBAR"},
         true},
        {"topmost",
         WS_POPUP | WS_CAPTION,
         WS_EX_TOPMOST,
         "_NET_WM_WINDOW_TYPE_NORMAL",
         {"_NET_WM_STATE_ABOVE"},
         false},
        {"topmost tool window",
         WS_POPUP,
         WS_EX_TOOLWINDOW | WS_EX_TOPMOST,
         "_NET_WM_WINDOW_TYPE_SPLASH",
         {"_NET_WM_STATE_ABOVE", "_NET_WM_STATE_SKIP_TASKBAR"},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HWND w = Make(c.style, c.exStyle);
        XSync(plat::X11Display(), False);
        EXPECT_EQ(AtomNames(XOf(w), "_NET_WM_WINDOW_TYPE"), std::vector<std::string>{c.type});
        EXPECT_EQ(AtomNames(XOf(w), "_NET_WM_STATE"), c.states);
        const std::vector<long> motif = peer->Longs(XOf(w), "_MOTIF_WM_HINTS");
        if (c.undecorated)
            EXPECT_EQ(motif, (std::vector<long>{2, 0, 0, 0, 0})) << "decorations flag, none";
        else
            EXPECT_TRUE(motif.empty());
        DestroyWindow(w);
    }
}

TEST_F(X11PropertiesTest, SetIconWritesTheIconsPixelsAsNetWmIcon) {
    HWND w = Make(WS_POPUP | WS_CAPTION, 0);
    HICON icon = LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(128));
    ASSERT_NE(icon, nullptr);
    SendMessageW(w, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
    XSync(plat::X11Display(), False);
    const std::vector<long> data = peer->Longs(XOf(w), "_NET_WM_ICON");
    ASSERT_EQ(data.size(), 2u + 16 * 16);
    EXPECT_EQ(data[0], 16);
    EXPECT_EQ(data[1], 16);
    // The same pixels as the resource's PNG, not premultiplied.
    cairo_surface_t* png = cairo_image_surface_create_from_png(VX_ICON_PNG);
    ASSERT_EQ(cairo_surface_status(png), CAIRO_STATUS_SUCCESS);
    const auto* pixels = reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(png));
    const int stride = cairo_image_surface_get_stride(png) / 4;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            const std::uint32_t p = pixels[y * stride + x];
            const std::uint32_t a = p >> 24;
            auto channel = [&](int shift) {
                const std::uint32_t v = (p >> shift) & 0xFF;
                return a ? (v * 255 + a / 2) / a : 0;
            };
            const std::uint32_t straight =
                (a << 24) | (channel(16) << 16) | (channel(8) << 8) | channel(0);
            const auto shown = static_cast<std::uint32_t>(data[2 + y * 16 + x]);
            if (a == 0)
                EXPECT_EQ(shown >> 24, 0u) << x << ", " << y;
            else
                EXPECT_EQ(shown, straight) << std::hex << x << ", " << y;
        }
    cairo_surface_destroy(png);
    DestroyWindow(w);
}

TEST_F(X11PropertiesTest, TheWorkAreaFollowsNetWorkarea) {
    HWND w = Mapped();
    Display* d = peer->display();
    const Window root = DefaultRootWindow(d);
    const long area[4] = {0, 24, 1280, 976};
    XChangeProperty(d, root, peer->Intern("_NET_WORKAREA"), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(area), 4);
    Fence(w);
    RECT r{};
    ASSERT_TRUE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &r, 0));
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.top, 24);
    EXPECT_EQ(r.right, 1280);
    EXPECT_EQ(r.bottom, 1000);

    XDeleteProperty(d, root, peer->Intern("_NET_WORKAREA"));
    Fence(w);
    ASSERT_TRUE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &r, 0));
    EXPECT_EQ(r.bottom, XvfbServer::kHeight) << "without the property, the whole screen";
    EXPECT_EQ(r.right, XvfbServer::kWidth);
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), XvfbServer::kWidth);
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), XvfbServer::kHeight);
}

TEST_F(X11PropertiesTest, UnderAWindowManagerActivationIsAskedOfItAndFollowsItsFocus) {
    HWND a = Mapped(WS_POPUP, {40, 40});
    HWND b = Mapped(WS_POPUP, {300, 40});
    Display* d = peer->display();
    const Window manager = AnnounceManager(a);

    // Activation is a request to the manager; the program leaves the X focus alone.
    Window focusBefore = 0;
    int revert = 0;
    XGetInputFocus(d, &focusBefore, &revert);
    SetForegroundWindow(b);
    plat::PumpUntilIdle();
    const auto request = RootMessage(peer->Intern("_NET_ACTIVE_WINDOW"));
    ASSERT_TRUE(request.has_value());
    EXPECT_EQ(request->window, XOf(b));
    EXPECT_EQ(request->data.l[0], 1) << "from an application";
    XSync(plat::X11Display(), False);
    Window focusAfter = 0;
    XGetInputFocus(d, &focusAfter, &revert);
    EXPECT_EQ(focusAfter, focusBefore);

    // The manager's focus on a window activates it; its focus on another program's window
    // leaves none of ours active.
    XSetInputFocus(d, XOf(a), RevertToParent, CurrentTime);
    Fence(a);
    EXPECT_EQ(GetForegroundWindow(), a);
    EXPECT_EQ(GetActiveWindow(), a);
    XSetInputFocus(d, manager, RevertToParent, CurrentTime);
    Fence(a);
    EXPECT_EQ(GetForegroundWindow(), nullptr);
    bool inactive = false;
    for (const auto& s : recorder.seen)
        inactive |= s.window == a && s.message == WM_ACTIVATE && LOWORD(s.wParam) == WA_INACTIVE;
    EXPECT_TRUE(inactive);

    // The manager goes: activation gives the focus directly again.
    Withdraw(manager, a);
    SetForegroundWindow(b);
    plat::PumpUntilIdle();
    XSync(plat::X11Display(), False);
    XGetInputFocus(d, &focusAfter, &revert);
    EXPECT_EQ(focusAfter, XOf(b));
}

// The topmost band changed later: without a manager, and for a window not shown, the property is
// written; a manager is asked for a shown window with a _NET_WM_STATE request, and the property
// is left to it.
TEST_F(X11PropertiesTest, TopmostLaterIsWrittenOrAskedOfTheWindowManager) {
    using States = std::vector<std::string>;
    const States none, above{"_NET_WM_STATE_ABOVE"},
        toolAbove{"_NET_WM_STATE_ABOVE", "_NET_WM_STATE_SKIP_TASKBAR"},
        tool{"_NET_WM_STATE_SKIP_TASKBAR"};
    HWND shown = Mapped(WS_POPUP, {40, 40});
    HWND hidden = Make(WS_POPUP, WS_EX_TOOLWINDOW, {300, 40});
    SetTopmost(shown, true);
    EXPECT_EQ(AtomNames(XOf(shown), "_NET_WM_STATE"), above) << "no manager: written";
    SetTopmost(hidden, true);
    EXPECT_EQ(AtomNames(XOf(hidden), "_NET_WM_STATE"), toolAbove);
    SetTopmost(shown, false);
    SetTopmost(hidden, false);
    EXPECT_EQ(AtomNames(XOf(shown), "_NET_WM_STATE"), none);
    EXPECT_EQ(AtomNames(XOf(hidden), "_NET_WM_STATE"), tool);

    const Window manager = AnnounceManager(shown);
    const Atom netWmState = peer->Intern("_NET_WM_STATE");
    // Withdrawn, the window's own property; its request would come before the shown one's.
    SetTopmost(hidden, true);
    EXPECT_EQ(AtomNames(XOf(hidden), "_NET_WM_STATE"), toolAbove);
    for (const bool topmost : {true, false}) {
        SCOPED_TRACE(topmost);
        SetTopmost(shown, topmost);
        const auto request = RootMessage(netWmState);
        ASSERT_TRUE(request.has_value());
        EXPECT_EQ(request->window, XOf(shown));
        EXPECT_EQ(request->format, 32);
        EXPECT_EQ(request->data.l[0], topmost ? 1 : 0) << "add or remove";
        EXPECT_EQ(static_cast<Atom>(request->data.l[1]), peer->Intern("_NET_WM_STATE_ABOVE"));
        EXPECT_EQ(request->data.l[2], 0);
        EXPECT_EQ(request->data.l[3], 1) << "from an application";
        EXPECT_EQ(AtomNames(XOf(shown), "_NET_WM_STATE"), none) << "the manager's to write";
    }
    // The same band again asks nothing; the next request is the hidden window's, once shown
    // with the states written for the manager to read as it maps it.
    SetTopmost(shown, false);
    XDeleteProperty(peer->display(), XOf(hidden), netWmState);
    XSync(peer->display(), False);
    ShowWindow(hidden, SW_SHOWNOACTIVATE);
    XSync(plat::X11Display(), False);
    EXPECT_EQ(AtomNames(XOf(hidden), "_NET_WM_STATE"), toolAbove);
    SetTopmost(hidden, false);
    const auto request = RootMessage(netWmState);
    ASSERT_TRUE(request.has_value());
    EXPECT_EQ(request->window, XOf(hidden));
    EXPECT_EQ(request->data.l[0], 0);
    Withdraw(manager, shown);
}

} // namespace
} // namespace x11test
