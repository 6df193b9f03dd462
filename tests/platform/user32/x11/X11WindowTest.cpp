// Top-level windows as X windows: what the server shows of them (class, titles, hints, PID),
// activation and keys without a window manager, geometry both ways, destruction.
#include "platform/base/Utf16.h"
#include "tests/platform/user32/x11/RecordingFixture.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <unistd.h>

namespace x11test {
namespace {

// Checks windows made through Win32 calls from two sides: `peer` reads what the X server holds and
// injects keys and configure requests, while `recorder` keeps the messages the windows received. A
// test starts with Show, which pumps until the server has the window viewable, then acts on one
// side and looks at the other. Changes cross between the two asynchronously, so tests wait with
// PumpUntil instead of checking at once. Where new messages matter, the recorder is cleared first,
// or those from showing the window would satisfy the wait.
class X11WindowTest : public X11RecordingTest {
public:
    // `r` holds edges, not a size: {100, 120, 400, 320} asks for 300 x 200 at (100, 120). The
    // expectations do not stop the test, so the handle is returned even when one fails.
    HWND Show(LPCWSTR title, DWORD style, RECT r) {
        HWND w =
            CreateWindowExW(0, RecordingClass(u"X11Window"), title, style, r.left, r.top,
                            r.right - r.left, r.bottom - r.top, nullptr, nullptr, nullptr, nullptr);
        EXPECT_NE(w, nullptr);
        ShowWindow(w, SW_SHOW);
        EXPECT_TRUE(PumpUntil([&] { return Viewable(w); }));
        return w;
    }
    RECT Geometry(HWND w) const {
        Window root, child;
        int x = 0, y = 0;
        unsigned width = 0, height = 0, border, depth;
        XGetGeometry(peer->display(), XOf(w), &root, &x, &y, &width, &height, &border, &depth);
        // XGetGeometry gives a position relative to the parent window. Translating the window's
        // own origin to the root replaces x and y with screen coordinates, comparable with those
        // given to MoveWindow.
        XTranslateCoordinates(peer->display(), XOf(w), root, 0, 0, &x, &y, &child);
        return RECT{x, y, x + static_cast<LONG>(width), y + static_cast<LONG>(height)};
    }
    // The last WM_SIZE and WM_MOVE the window got, as lParams.
    LPARAM Last(HWND w, UINT message) const {
        // -1 means that no such message was recorded, which the geometry test uses as its wait
        // condition.
        LPARAM last = -1;
        for (const user32test::Seen& s : recorder.seen)
            if (s.window == w && s.message == message)
                last = s.lParam;
        return last;
    }
};

TEST_F(X11WindowTest, AShownWindowIsMappedWithItsClassTitlesPidAndFixedSizeHints) {
    // The dash and the euro sign are outside Latin-1, which forces UTF-8 for WM_NAME; the ê alone
    // would not.
    const char16_t title[] = u"Fenêtre – Tavrin €";
    HWND w = Show(title, WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU, {100, 120, 400, 320});
    const Window x = XOf(w);
    ASSERT_NE(x, 0u);

    const std::optional<std::string> wmClass = peer->Bytes(x, "WM_CLASS");
    ASSERT_TRUE(wmClass);
    // WM_CLASS is two NUL-terminated strings, instance then class. Cutting at the first NUL gives
    // the instance, and the rest keeps its own final NUL, hence the one in the expected value.
    const std::string instance = wmClass->substr(0, wmClass->find('\0'));
    EXPECT_EQ(instance, "platform_x11_test");
    EXPECT_EQ(wmClass->substr(instance.size() + 1), std::string("X11Window") + '\0');

    Atom type = None;
    EXPECT_EQ(peer->Bytes(x, "_NET_WM_NAME", &type), plat::Utf16ToUtf8(title));
    EXPECT_EQ(type, peer->Intern("UTF8_STRING"));
    // WM_NAME too: UTF-8 where Latin-1 cannot hold the title.
    EXPECT_EQ(peer->Bytes(x, "WM_NAME", &type), plat::Utf16ToUtf8(title));
    EXPECT_EQ(type, peer->Intern("UTF8_STRING"));

    EXPECT_EQ(peer->Longs(x, "_NET_WM_PID"), std::vector<long>{getpid()});
    const std::vector<long> protocols = peer->Longs(x, "WM_PROTOCOLS");
    EXPECT_EQ(protocols, std::vector<long>{static_cast<long>(peer->Intern("WM_DELETE_WINDOW"))});

    XSizeHints hints{};
    long supplied = 0;
    ASSERT_TRUE(XGetWMNormalHints(peer->display(), x, &hints, &supplied));
    // A style without a sizing border is expressed as equal minimum and maximum sizes: 400 - 100 =
    // 300 and 320 - 120 = 200.
    ASSERT_TRUE((hints.flags & PMinSize) && (hints.flags & PMaxSize));
    EXPECT_EQ(hints.min_width, 300);
    EXPECT_EQ(hints.max_width, 300);
    EXPECT_EQ(hints.min_height, 200);
    EXPECT_EQ(hints.max_height, 200);
    // No frame of our own: the client area is the whole window.
    RECT client{};
    GetClientRect(w, &client);
    EXPECT_EQ(client.right, 300);
    EXPECT_EQ(client.bottom, 200);
}

TEST_F(X11WindowTest, ASizableWindowHasNoFixedSizeHintsAndALatin1TitleIsAString) {
    HWND w = Show(u"sizable \u00e9", WS_OVERLAPPEDWINDOW, {100, 100, 300, 250});
    Atom type = None;
    // In Latin-1 the é is the single byte E9; UTF-8 would need two bytes.
    EXPECT_EQ(peer->Bytes(XOf(w), "WM_NAME", &type), "sizable \xe9") << "Latin-1";
    EXPECT_EQ(type, XA_STRING);
    XSizeHints hints{};
    long supplied = 0;
    ASSERT_TRUE(XGetWMNormalHints(peer->display(), XOf(w), &hints, &supplied));
    EXPECT_FALSE(hints.flags & (PMinSize | PMaxSize));
}

TEST_F(X11WindowTest, WithoutAWindowManagerAShownWindowIsActiveHasTheFocusAndGetsKeys) {
    HWND w = Show(u"keys", WS_OVERLAPPEDWINDOW, {50, 50, 350, 250});
    EXPECT_EQ(GetForegroundWindow(), w);
    EXPECT_EQ(GetActiveWindow(), w);
    // The checks above read the Win32 side. This one asks the server, and must hold before keys
    // are sent.
    ASSERT_TRUE(PumpUntil([&] {
        Window focus = 0;
        int revert = 0;
        XGetInputFocus(peer->display(), &focus, &revert);
        return focus == XOf(w);
    }));
    recorder.seen.clear();
    peer->Key(XK_q, true);
    peer->Key(XK_q, false);
    ASSERT_TRUE(PumpUntil([&] { return recorder.Count(w, WM_KEYUP) == 1; }));
    EXPECT_EQ(recorder.Messages(w, {WM_KEYDOWN, WM_CHAR, WM_KEYUP}),
              (std::vector<UINT>{WM_KEYDOWN, WM_CHAR, WM_KEYUP}));
    for (const user32test::Seen& s : recorder.seen)
        if (s.message == WM_KEYDOWN) {
            EXPECT_EQ(s.wParam, WPARAM('Q'));
            // Bits 16 to 23 of lParam carry the scan code, and X keycodes lie 8 above it: keycode
            // 24 would give 16.
            EXPECT_EQ((s.lParam >> 16) & 0xFF, peer->CodeOf(XK_q) - 8) << "scan code";
        } else if (s.message == WM_CHAR) {
            EXPECT_EQ(s.wParam, WPARAM('q'));
        }
}

TEST_F(X11WindowTest, MovesOfOursReachTheServerAndMovesOfOthersArriveAsMoveAndSize) {
    HWND w = Show(u"geometry", WS_OVERLAPPEDWINDOW, {100, 100, 400, 300});
    MoveWindow(w, 200, 150, 320, 240, TRUE);
    ASSERT_TRUE(PumpUntil([&] {
        RECT g = Geometry(w);
        return g.left == 200 && g.top == 150 && g.right == 520 && g.bottom == 390;
    }));
    recorder.seen.clear();

    // Configure takes a size, so the edges become 40 + 410 = 450 and 60 + 330 = 390.
    peer->Configure(XOf(w), 40, 60, 410, 330);
    ASSERT_TRUE(PumpUntil([&] { return Last(w, WM_SIZE) != -1 && Last(w, WM_MOVE) != -1; }));
    EXPECT_EQ(Last(w, WM_SIZE), MAKELPARAM(410, 330));
    EXPECT_EQ(Last(w, WM_MOVE), MAKELPARAM(40, 60));
    RECT r{};
    GetWindowRect(w, &r);
    EXPECT_EQ(r.left, 40);
    EXPECT_EQ(r.top, 60);
    EXPECT_EQ(r.right, 450);
    EXPECT_EQ(r.bottom, 390);
    // Nothing of it went back to the server as a request of ours.
    EXPECT_EQ(Geometry(w).right, 450);
}

TEST_F(X11WindowTest, DestroyingAWindowRemovesItsXWindow) {
    HWND w = Show(u"gone", WS_OVERLAPPEDWINDOW, {10, 10, 110, 110});
    // The id is kept before the destruction, because XOf gives 0 afterwards and the server could
    // no longer be asked about it.
    const Window x = XOf(w);
    ASSERT_TRUE(peer->Exists(x));
    DestroyWindow(w);
    EXPECT_EQ(XOf(w), 0u);
    EXPECT_TRUE(PumpUntil([&] { return !peer->Exists(x); }));
}

} // namespace
} // namespace x11test
