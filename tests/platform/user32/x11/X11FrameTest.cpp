// A reparenting window manager: the window's position and client area stay where the server has
// them while a manager frames it, moves the frame, resizes it inside the frame, answers the
// program's own moves and lets it go again, whether or not the manager announces itself; the
// frames of several windows follow the program's Z-order.
#include "tests/platform/user32/x11/RecordingFixture.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <functional>
#include <map>
#include <vector>

#include <poll.h>

namespace x11test {
namespace {

// A small reparenting manager on a connection of its own, driven step by step by the test. It
// owns the root window's redirection, puts each client into a frame with a border and a title bar,
// places the frame by the client's win_gravity (static: the client keeps its position; otherwise
// the frame takes it), answers the clients' configure requests the same way, and tells a client
// where it is on the root window with a synthetic ConfigureNotify after each move, as ICCCM asks
// of a manager. Stacking requests, redirected from a frame or sent to the root window by a client
// whose direct request failed, restack the frames.
class FramingManager {
public:
    static constexpr int kBorder = 4, kTitle = 22;

    FramingManager(const std::string& display, bool announce)
        : d_(XOpenDisplay(display.c_str())), root_(DefaultRootWindow(d_)) {
        XSelectInput(d_, root_, SubstructureRedirectMask);
        XSync(d_, False);
        if (!announce)
            return;
        const Atom check = XInternAtom(d_, "_NET_SUPPORTING_WM_CHECK", False);
        check_ = XCreateSimpleWindow(d_, root_, 0, 0, 1, 1, 0, 0, 0);
        XChangeProperty(d_, check_, check, XA_WINDOW, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&check_), 1);
        XChangeProperty(d_, root_, check, XA_WINDOW, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&check_), 1);
        XSync(d_, False);
    }
    ~FramingManager() {
        // Given up before the connection closes, which the server notices only later: a window
        // mapped meanwhile would be redirected to a manager that is gone.
        XSelectInput(d_, root_, NoEventMask);
        XSync(d_, False);
        while (!clients_.empty())
            Unframe(clients_.begin()->first);
        if (check_) {
            XDeleteProperty(d_, root_, XInternAtom(d_, "_NET_SUPPORTING_WM_CHECK", False));
            XDestroyWindow(d_, check_);
        }
        XCloseDisplay(d_);
    }

    void Frame(Window client) {
        Framed& f = clients_[client];
        const RECT at = ClientOnRoot(client);
        f.width = at.right - at.left;
        f.height = at.bottom - at.top;
        const POINT frame = FrameFor(client, at.left, at.top);
        f.frame = XCreateSimpleWindow(d_, root_, frame.x, frame.y, Outer(f.width),
                                      Outer(f.height) - kBorder, 0, 0, 0x808080);
        XSelectInput(d_, f.frame, SubstructureRedirectMask | SubstructureNotifyMask);
        XAddToSaveSet(d_, client);
        XReparentWindow(d_, client, f.frame, kBorder, kTitle);
        XMapWindow(d_, f.frame);
        TellClient(client);
    }
    // The frame moves; the client learns it only from the synthetic event.
    void MoveFrame(Window client, int x, int y) {
        XMoveWindow(d_, clients_.at(client).frame, x, y);
        TellClient(client);
    }
    // The client is resized inside the frame: the server's own ConfigureNotify, in the frame's
    // coordinates, is all the client gets.
    void ResizeClient(Window client, int width, int height) {
        Framed& f = clients_.at(client);
        f.width = width;
        f.height = height;
        XResizeWindow(d_, f.frame, Outer(width), Outer(height) - kBorder);
        XResizeWindow(d_, client, width, height);
        XSync(d_, False);
    }
    // Waits for a client's next request to move or resize and carries it out; false when none
    // came within 10 s. Stacking requests on the way are carried out too.
    bool AnswerConfigureRequest() {
        for (int waited = 0; waited < 10;) {
            while (XPending(d_)) {
                XEvent e;
                XNextEvent(d_, &e);
                if (Answer(e))
                    return true;
            }
            pollfd p{ConnectionNumber(d_), POLLIN, 0};
            if (poll(&p, 1, 1000) == 0)
                ++waited;
        }
        return false;
    }
    // Carries out every request the server has sent so far.
    void AnswerPending() {
        XSync(d_, False);
        while (XPending(d_)) {
            XEvent e;
            XNextEvent(d_, &e);
            Answer(e);
        }
        XSync(d_, False);
    }
    // The manager lets the client go: back on the root window where it is now.
    void Unframe(Window client) {
        const RECT at = ClientOnRoot(client);
        XReparentWindow(d_, client, root_, at.left, at.top);
        XRemoveFromSaveSet(d_, client);
        XDestroyWindow(d_, clients_.at(client).frame);
        clients_.erase(client);
        XSync(d_, False);
    }

    // Where the server has the client on the root window.
    RECT ClientOnRoot(Window client) const {
        Window root, child;
        int x = 0, y = 0;
        unsigned width = 0, height = 0, border, depth;
        XGetGeometry(d_, client, &root, &x, &y, &width, &height, &border, &depth);
        XTranslateCoordinates(d_, client, root_, 0, 0, &x, &y, &child);
        return RECT{x, y, x + static_cast<LONG>(width), y + static_cast<LONG>(height)};
    }
    // The framed clients in their frames' stacking order on the server, top first.
    std::vector<Window> StackedClients() const {
        Window root, parent, *children = nullptr;
        unsigned count = 0;
        std::vector<Window> top;
        if (XQueryTree(d_, root_, &root, &parent, &children, &count))
            for (unsigned i = count; i-- > 0;)
                if (const Window client = ClientOf(children[i]))
                    top.push_back(client);
        if (children)
            XFree(children);
        return top;
    }

private:
    struct Framed {
        Window frame = 0;
        int width = 0, height = 0;
    };

    static unsigned Outer(int size) { return static_cast<unsigned>(size + kTitle + kBorder); }

    Window ClientOf(Window frame) const {
        for (const auto& [client, f] : clients_)
            if (f.frame == frame)
                return client;
        return 0;
    }

    // Carries out a configure request of a framed client; true when it moved or resized one.
    bool Answer(const XEvent& e) {
        if (e.type != ConfigureRequest || !clients_.count(e.xconfigurerequest.window))
            return false;
        const XConfigureRequestEvent& r = e.xconfigurerequest;
        const Window client = r.window;
        Framed& f = clients_.at(client);
        if (r.value_mask & CWStackMode) {
            XWindowChanges changes{};
            changes.stack_mode = r.detail;
            unsigned mask = CWStackMode;
            if ((r.value_mask & CWSibling) && clients_.count(r.above)) {
                changes.sibling = clients_.at(r.above).frame;
                mask |= CWSibling;
            }
            XConfigureWindow(d_, f.frame, mask, &changes);
        }
        if (!(r.value_mask & (CWX | CWY | CWWidth | CWHeight)))
            return false;
        const RECT at = ClientOnRoot(client);
        if (r.value_mask & CWWidth)
            f.width = r.width;
        if (r.value_mask & CWHeight)
            f.height = r.height;
        const POINT frame =
            FrameFor(client, r.value_mask & CWX ? r.x : at.left, r.value_mask & CWY ? r.y : at.top);
        XMoveResizeWindow(d_, f.frame, frame.x, frame.y, Outer(f.width), Outer(f.height) - kBorder);
        XResizeWindow(d_, client, f.width, f.height);
        TellClient(client);
        return true;
    }

    // The frame's origin for a client wanted at x, y on the root window, by its gravity.
    POINT FrameFor(Window client, int x, int y) const {
        XSizeHints hints{};
        long supplied = 0;
        const bool staticGravity = XGetWMNormalHints(d_, client, &hints, &supplied) &&
                                   (hints.flags & PWinGravity) &&
                                   hints.win_gravity == StaticGravity;
        if (staticGravity)
            return POINT{x - kBorder, y - kTitle};
        return POINT{x, y};
    }

    void TellClient(Window client) {
        const RECT at = ClientOnRoot(client);
        XEvent e{};
        e.xconfigure.type = ConfigureNotify;
        e.xconfigure.event = client;
        e.xconfigure.window = client;
        e.xconfigure.x = at.left;
        e.xconfigure.y = at.top;
        e.xconfigure.width = at.right - at.left;
        e.xconfigure.height = at.bottom - at.top;
        e.xconfigure.above = None;
        XSendEvent(d_, client, False, StructureNotifyMask, &e);
        XSync(d_, False);
    }

    Display* d_;
    Window root_;
    Window check_ = 0;
    std::map<Window, Framed> clients_;
};

class X11FrameTest : public X11RecordingTest {
public:
    void SetUp() override {
        X11RecordingTest::SetUp();
        // A close request is the fence below; it closes nothing.
        recorder.handlers[WM_SYSCOMMAND] = [](HWND, WPARAM, LPARAM) -> LRESULT { return 0; };
    }
    // Returns once the backend has handled every event the server sent before: the peer's close
    // request comes after them and arrives as WM_SYSCOMMAND.
    void Fence(HWND w) {
        const size_t before = recorder.Messages(w, {WM_SYSCOMMAND}).size();
        peer->RequestClose(XOf(w));
        ASSERT_TRUE(
            PumpUntil([&] { return recorder.Messages(w, {WM_SYSCOMMAND}).size() > before; }));
    }
    // The window's rectangle, client size and last WM_MOVE and WM_SIZE are the client's place
    // on the server.
    void ExpectAt(HWND w, const RECT& server) {
        RECT r{};
        GetWindowRect(w, &r);
        EXPECT_EQ(r.left, server.left);
        EXPECT_EQ(r.top, server.top);
        EXPECT_EQ(r.right, server.right);
        EXPECT_EQ(r.bottom, server.bottom);
        RECT client{};
        GetClientRect(w, &client);
        EXPECT_EQ(client.right, server.right - server.left);
        EXPECT_EQ(client.bottom, server.bottom - server.top);
        LPARAM move = -1, size = -1;
        for (const user32test::Seen& s : recorder.seen)
            if (s.window == w && s.message == WM_MOVE)
                move = s.lParam;
            else if (s.window == w && s.message == WM_SIZE)
                size = s.lParam;
        EXPECT_EQ(move, MAKELPARAM(server.left, server.top));
        EXPECT_EQ(size, MAKELPARAM(server.right - server.left, server.bottom - server.top));
    }
};

TEST_F(X11FrameTest, TheWindowStaysWhereTheServerHasItInAManagersFrame) {
    for (const bool announced : {true, false}) {
        SCOPED_TRACE(announced ? "manager announced" : "manager not announced");
        HWND w = CreateWindowExW(0, RecordingClass(u"X11Frame"), u"framed", WS_OVERLAPPEDWINDOW, 40,
                                 50, 120, 80, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(w, nullptr);
        ShowWindow(w, SW_SHOWNOACTIVATE);
        ASSERT_TRUE(PumpUntil([&] { return Viewable(w); }));
        FramingManager manager(XvfbServer::Process()->display(), announced);
        Fence(w);

        manager.Frame(XOf(w));
        Fence(w);
        SCOPED_TRACE("framed");
        ExpectAt(w, manager.ClientOnRoot(XOf(w)));
        EXPECT_EQ(manager.ClientOnRoot(XOf(w)).left, 40) << "the program's place, inside the frame";
        EXPECT_EQ(manager.ClientOnRoot(XOf(w)).top, 50);

        manager.MoveFrame(XOf(w), 300, 200);
        Fence(w);
        SCOPED_TRACE("frame moved");
        ExpectAt(w, manager.ClientOnRoot(XOf(w)));
        EXPECT_EQ(manager.ClientOnRoot(XOf(w)).left, 300 + FramingManager::kBorder);

        manager.ResizeClient(XOf(w), 200, 150);
        Fence(w);
        SCOPED_TRACE("resized inside the frame");
        ExpectAt(w, manager.ClientOnRoot(XOf(w)));
        EXPECT_EQ(manager.ClientOnRoot(XOf(w)).right - manager.ClientOnRoot(XOf(w)).left, 200);

        // The program's own move is a request the manager carries out: the client lands where
        // the program put it, and the program's idea of it stays.
        MoveWindow(w, 100, 120, 160, 100, TRUE);
        ASSERT_TRUE(manager.AnswerConfigureRequest());
        Fence(w);
        SCOPED_TRACE("moved by the program");
        ExpectAt(w, manager.ClientOnRoot(XOf(w)));
        EXPECT_EQ(manager.ClientOnRoot(XOf(w)).left, 100);
        EXPECT_EQ(manager.ClientOnRoot(XOf(w)).top, 120);

        manager.Unframe(XOf(w));
        Fence(w);
        SCOPED_TRACE("let go");
        ExpectAt(w, manager.ClientOnRoot(XOf(w)));
        DestroyWindow(w);
    }
}

// The program's Z-order reaches the frames: our framed windows are no longer siblings, so each
// is restacked by asking the manager, not only the top one raised.
TEST_F(X11FrameTest, FramedWindowsAreStackedInTheProgramsOrder) {
    for (const bool announced : {true, false}) {
        SCOPED_TRACE(announced ? "manager announced" : "manager not announced");
        HWND w[3]{};
        for (int i = 0; i < 3; ++i) {
            w[i] = CreateWindowExW(0, RecordingClass(u"X11Frame"), u"framed", WS_OVERLAPPEDWINDOW,
                                   40 + 30 * i, 50 + 30 * i, 120, 80, nullptr, nullptr, nullptr,
                                   nullptr);
            ASSERT_NE(w[i], nullptr);
            ShowWindow(w[i], SW_SHOWNOACTIVATE);
        }
        ASSERT_TRUE(PumpUntil([&] {
            for (HWND h : w) {
                XWindowAttributes a{};
                if (!XGetWindowAttributes(peer->display(), XOf(h), &a) || a.map_state != IsViewable)
                    return false;
            }
            return true;
        }));
        const Window a = XOf(w[0]), b = XOf(w[1]), c = XOf(w[2]);
        FramingManager manager(XvfbServer::Process()->display(), announced);
        for (HWND h : w)
            manager.Frame(XOf(h));
        Fence(w[2]);
        ASSERT_EQ(manager.StackedClients(), (std::vector<Window>{c, b, a}));

        struct Step {
            const char* what;
            std::function<void()> change;
            std::vector<Window> topFirst;
        };
        const Step steps[] = {
            {"c just below a",
             [&] {
                 SetWindowPos(w[2], w[0], 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
             },
             {b, a, c}},
            {"c to the foreground", [&] { SetForegroundWindow(w[2]); }, {c, b, a}},
            {"b to the bottom",
             [&] {
                 SetWindowPos(w[1], HWND_BOTTOM, 0, 0, 0, 0,
                              SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
             },
             {c, a, b}},
            {"a to the top",
             [&] {
                 SetWindowPos(w[0], HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
             },
             {a, c, b}},
        };
        for (const Step& step : steps) {
            SCOPED_TRACE(step.what);
            step.change();
            // A round trip on the program's connection: the server has handled every request it
            // made, so whatever they asked of the manager is already on its way there.
            POINT fence{};
            ASSERT_TRUE(GetCursorPos(&fence));
            manager.AnswerPending();
            EXPECT_EQ(manager.StackedClients(), step.topFirst);
        }
        for (HWND h : w)
            DestroyWindow(h);
    }
}

} // namespace
} // namespace x11test
