// A reparenting window manager: the window's position and client area stay where the server has
// them while a manager frames it, moves the frame, resizes it inside the frame, answers the
// program's own moves and lets it go again, whether or not the manager announces itself.
#include "tests/platform/user32/x11/RecordingFixture.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <poll.h>

namespace x11test {
namespace {

// A small reparenting manager on a connection of its own, driven step by step by the test. It
// puts a client into a frame with a border and a title bar, places the frame by the client's
// win_gravity (static: the client keeps its position; otherwise the frame takes it), answers the
// client's configure requests the same way, and tells the client where it is on the root window
// with a synthetic ConfigureNotify after each move, as ICCCM asks of a manager.
class FramingManager {
public:
    static constexpr int kBorder = 4, kTitle = 22;

    FramingManager(const std::string& display, bool announce)
        : d_(XOpenDisplay(display.c_str())), root_(DefaultRootWindow(d_)) {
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
        if (frame_)
            Unframe();
        if (check_) {
            XDeleteProperty(d_, root_, XInternAtom(d_, "_NET_SUPPORTING_WM_CHECK", False));
            XDestroyWindow(d_, check_);
        }
        XCloseDisplay(d_);
    }

    void Frame(Window client) {
        client_ = client;
        const RECT at = ClientOnRoot();
        width_ = at.right - at.left;
        height_ = at.bottom - at.top;
        const POINT frame = FrameFor(at.left, at.top);
        frame_ = XCreateSimpleWindow(d_, root_, frame.x, frame.y, Outer(width_),
                                     Outer(height_) - kBorder, 0, 0, 0x808080);
        XSelectInput(d_, frame_, SubstructureRedirectMask | SubstructureNotifyMask);
        XAddToSaveSet(d_, client_);
        XReparentWindow(d_, client_, frame_, kBorder, kTitle);
        XMapWindow(d_, frame_);
        TellClient();
    }
    // The frame moves; the client learns it only from the synthetic event.
    void MoveFrame(int x, int y) {
        XMoveWindow(d_, frame_, x, y);
        TellClient();
    }
    // The client is resized inside the frame: the server's own ConfigureNotify, in the frame's
    // coordinates, is all the client gets.
    void ResizeClient(int width, int height) {
        width_ = width;
        height_ = height;
        XResizeWindow(d_, frame_, Outer(width), Outer(height) - kBorder);
        XResizeWindow(d_, client_, width, height);
        XSync(d_, False);
    }
    // Waits for the client's next request to move or resize and carries it out; false when
    // none came within 10 s. Requests that only restack raise the frame.
    bool AnswerConfigureRequest() {
        for (int waited = 0; waited < 10;) {
            while (XPending(d_)) {
                XEvent e;
                XNextEvent(d_, &e);
                if (e.type != ConfigureRequest || e.xconfigurerequest.window != client_)
                    continue;
                const XConfigureRequestEvent& r = e.xconfigurerequest;
                if (!(r.value_mask & (CWX | CWY | CWWidth | CWHeight))) {
                    XRaiseWindow(d_, frame_);
                    continue;
                }
                RECT at = ClientOnRoot();
                if (r.value_mask & CWWidth)
                    width_ = r.width;
                if (r.value_mask & CWHeight)
                    height_ = r.height;
                const POINT frame =
                    FrameFor(r.value_mask & CWX ? r.x : at.left, r.value_mask & CWY ? r.y : at.top);
                XMoveResizeWindow(d_, frame_, frame.x, frame.y, Outer(width_),
                                  Outer(height_) - kBorder);
                XResizeWindow(d_, client_, width_, height_);
                TellClient();
                return true;
            }
            pollfd p{ConnectionNumber(d_), POLLIN, 0};
            if (poll(&p, 1, 1000) == 0)
                ++waited;
        }
        return false;
    }
    // The manager lets the client go: back on the root window where it is now.
    void Unframe() {
        const RECT at = ClientOnRoot();
        XReparentWindow(d_, client_, root_, at.left, at.top);
        XRemoveFromSaveSet(d_, client_);
        XDestroyWindow(d_, frame_);
        frame_ = 0;
        XSync(d_, False);
    }

    // Where the server has the client on the root window.
    RECT ClientOnRoot() const {
        Window root, child;
        int x = 0, y = 0;
        unsigned width = 0, height = 0, border, depth;
        XGetGeometry(d_, client_, &root, &x, &y, &width, &height, &border, &depth);
        XTranslateCoordinates(d_, client_, root_, 0, 0, &x, &y, &child);
        return RECT{x, y, x + static_cast<LONG>(width), y + static_cast<LONG>(height)};
    }

private:
    static unsigned Outer(int size) { return static_cast<unsigned>(size + kTitle + kBorder); }

    // The frame's origin for a client wanted at x, y on the root window, by its gravity.
    POINT FrameFor(int x, int y) const {
        XSizeHints hints{};
        long supplied = 0;
        const bool staticGravity = XGetWMNormalHints(d_, client_, &hints, &supplied) &&
                                   (hints.flags & PWinGravity) &&
                                   hints.win_gravity == StaticGravity;
        if (staticGravity)
            return POINT{x - kBorder, y - kTitle};
        return POINT{x, y};
    }

    void TellClient() {
        const RECT at = ClientOnRoot();
        XEvent e{};
        e.xconfigure.type = ConfigureNotify;
        e.xconfigure.event = client_;
        e.xconfigure.window = client_;
        e.xconfigure.x = at.left;
        e.xconfigure.y = at.top;
        e.xconfigure.width = at.right - at.left;
        e.xconfigure.height = at.bottom - at.top;
        e.xconfigure.above = None;
        XSendEvent(d_, client_, False, StructureNotifyMask, &e);
        XSync(d_, False);
    }

    Display* d_;
    Window root_;
    Window check_ = 0;
    Window frame_ = 0;
    Window client_ = 0;
    int width_ = 0, height_ = 0;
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
        ASSERT_TRUE(PumpUntil([&] {
            XWindowAttributes a{};
            return XGetWindowAttributes(peer->display(), XOf(w), &a) && a.map_state == IsViewable;
        }));
        FramingManager manager(XvfbServer::Process()->display(), announced);
        Fence(w);

        manager.Frame(XOf(w));
        Fence(w);
        SCOPED_TRACE("framed");
        ExpectAt(w, manager.ClientOnRoot());
        EXPECT_EQ(manager.ClientOnRoot().left, 40) << "the program's place, inside the frame";
        EXPECT_EQ(manager.ClientOnRoot().top, 50);

        manager.MoveFrame(300, 200);
        Fence(w);
        SCOPED_TRACE("frame moved");
        ExpectAt(w, manager.ClientOnRoot());
        EXPECT_EQ(manager.ClientOnRoot().left, 300 + FramingManager::kBorder);

        manager.ResizeClient(200, 150);
        Fence(w);
        SCOPED_TRACE("resized inside the frame");
        ExpectAt(w, manager.ClientOnRoot());
        EXPECT_EQ(manager.ClientOnRoot().right - manager.ClientOnRoot().left, 200);

        // The program's own move is a request the manager carries out: the client lands where
        // the program put it, and the program's idea of it stays.
        MoveWindow(w, 100, 120, 160, 100, TRUE);
        ASSERT_TRUE(manager.AnswerConfigureRequest());
        Fence(w);
        SCOPED_TRACE("moved by the program");
        ExpectAt(w, manager.ClientOnRoot());
        EXPECT_EQ(manager.ClientOnRoot().left, 100);
        EXPECT_EQ(manager.ClientOnRoot().top, 120);

        manager.Unframe();
        Fence(w);
        SCOPED_TRACE("let go");
        ExpectAt(w, manager.ClientOnRoot());
        DestroyWindow(w);
    }
}

} // namespace
} // namespace x11test
