// Input from the server as the windows receive it, driven through XTest: clicks and double
// clicks, the wheel's four buttons, keys with their text, system keys, repeats, characters typed
// through a remapped keycode, and drags that keep coming to the capturing window.
#include "platform/base/Utf16.h"
#include "tests/platform/user32/x11/RecordingFixture.h"

#include <X11/XKBlib.h>
#include <X11/keysym.h>

#include <ostream>

namespace x11test {
namespace {

using user32test::Seen;

// An expected value of -1 means "don't compare", so a row can't demand that exact value; for
// wParam it is cast to all bits set.
constexpr LPARAM kAny = -1;

struct Expect {
    UINT message;
    WPARAM wParam = static_cast<WPARAM>(kAny);
    LPARAM lParam = kAny;
    LPARAM lParamMask = 0; // else: (lParam & mask) == lParam's expected bits
};

class X11InputTest : public X11RecordingTest {
public:
    // The cases expect client 50, 40 for screen 150, 140, so they rely on the client area starting
    // at the window's own corner, 100, 100.
    static constexpr RECT kWindow{100, 100, 400, 300};
    static constexpr POINT kInside{150, 140}; // client 50, 40

    // Leaves a focused window, the pointer parked outside it and an empty log, so what a test
    // reads afterwards comes from its own input. It returns void because the ASSERT macros need
    // that.
    void Open(UINT classStyle) {
        // The double-click style belongs to the window class, not the window, so each kind
        // registers under its own name.
        LPCWSTR name = RecordingClass(classStyle ? u"X11InputDbl" : u"X11InputPlain", classStyle);
        window = CreateWindowExW(0, name, u"input", WS_OVERLAPPEDWINDOW, kWindow.left, kWindow.top,
                                 kWindow.right - kWindow.left, kWindow.bottom - kWindow.top,
                                 nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(window, nullptr);
        ShowWindow(window, SW_SHOW);
        // Keys go to whichever window holds the X focus, so input sent before this point could
        // miss the window.
        ASSERT_TRUE(PumpUntil([&] {
            Window focus = 0;
            int revert = 0;
            XGetInputFocus(peer->display(), &focus, &revert);
            return focus == XOf(window);
        }));
        // The pointer starts outside, so that entering gives a move.
        peer->Move(5, 5);
        PumpUntil([&] {
            POINT p{};
            GetCursorPos(&p);
            return p.x == 5 && p.y == 5;
        });
        plat::PumpUntilIdle();
        // Cleared only after the pump above, or late messages from showing the window and parking
        // the pointer would count as the test's.
        recorder.seen.clear();
    }
    // The messages of these kinds that the window got, in order.
    std::vector<Seen> Got(const std::vector<UINT>& kinds) const {
        // Returns copies, so a result stays usable while further pumping adds to the log.
        std::vector<Seen> out;
        for (const Seen& s : recorder.seen)
            if (s.window == window &&
                std::find(kinds.begin(), kinds.end(), s.message) != kinds.end())
                out.push_back(s);
        return out;
    }

    HWND window = nullptr;
};

// The expected list must match in number and order, but only among the message kinds it names;
// others the action causes are ignored.
struct Case {
    const char* name;
    UINT classStyle;
    std::function<void(XPeer&)> act;
    std::vector<Expect> expected;
};

// GoogleTest finds this by argument type and prints the name when a case fails.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

// Going through WORD keeps negative coordinates as 16-bit two's complement: At(-40, -30) is
// 0xFFE2FFD8, y in the high half.
LPARAM At(int x, int y) {
    return MAKELPARAM(static_cast<WORD>(x), static_cast<WORD>(y));
}
// The delta sits in the high word, so -120 gives 0xFF880000; the zero low word says no button or
// modifier is held.
WPARAM Wheel(int delta) {
    return MAKEWPARAM(0, static_cast<WORD>(delta));
}
void Tap(XPeer& p, KeySym k) {
    p.Key(k, true);
    p.Key(k, false);
}

const Case kCases[] = {
    {"a click: down and up at the client point, MK_LBUTTON while down",
     0,
     [](XPeer& p) { p.Click(150, 140); },
     {{WM_LBUTTONDOWN, MK_LBUTTON, At(50, 40)}, {WM_LBUTTONUP, 0, At(50, 40)}}},
    {"two clicks of a CS_DBLCLKS class: the second is a double click",
     CS_DBLCLKS,
     [](XPeer& p) {
         // Back to back at one point, so the pair falls within the double-click time and distance.
         p.Click(150, 140);
         p.Click(150, 140);
     },
     {{WM_LBUTTONDOWN},
      {WM_LBUTTONUP},
      {WM_LBUTTONDBLCLK, MK_LBUTTON, At(50, 40)},
      {WM_LBUTTONUP}}},
    {"two clicks of another class: two presses",
     0,
     [](XPeer& p) {
         // The same input as the case before; only the class style differs.
         p.Click(150, 140);
         p.Click(150, 140);
     },
     {{WM_LBUTTONDOWN}, {WM_LBUTTONUP}, {WM_LBUTTONDOWN}, {WM_LBUTTONUP}}},
    {"right and middle buttons",
     0,
     [](XPeer& p) {
         // X numbers the right button 3 and the middle one 2.
         p.Click(150, 140, Button3);
         p.Click(150, 140, Button2);
     },
     {{WM_RBUTTONDOWN, MK_RBUTTON, At(50, 40)},
      {WM_RBUTTONUP},
      {WM_MBUTTONDOWN, MK_MBUTTON, At(50, 40)},
      {WM_MBUTTONUP}}},
    {"buttons 4 to 7: wheel messages of 120 with the screen point",
     0,
     [](XPeer& p) {
         // X reports the wheel as buttons: 4 up, 5 down, 6 left, 7 right. Four clicks must give
         // four messages, so the releases add none.
         for (unsigned b = 4; b <= 7; ++b)
             p.Click(150, 140, b);
     },
     {{WM_MOUSEWHEEL, Wheel(120), At(150, 140)},
      {WM_MOUSEWHEEL, Wheel(-120), At(150, 140)},
      {WM_MOUSEHWHEEL, Wheel(-120), At(150, 140)},
      {WM_MOUSEHWHEEL, Wheel(120), At(150, 140)}}},
    {"Shift+a: VK 0x41, then 'A'",
     0,
     [](XPeer& p) {
         // Key messages carry the virtual key whatever Shift does; only WM_CHAR shows the case.
         p.Key(XK_Shift_L, true);
         Tap(p, XK_a);
         p.Key(XK_Shift_L, false);
     },
     {{WM_KEYDOWN, VK_SHIFT},
      {WM_KEYDOWN, 0x41},
      {WM_CHAR, 'A'},
      {WM_KEYUP, 0x41},
      {WM_KEYUP, VK_SHIFT}}},
    {"Alt+f: system keys with KF_ALTDOWN, then WM_SYSCHAR",
     0,
     [](XPeer& p) {
         // KF_ALTDOWN shifted by 16 is lParam bit 29. The rows mask it out because lParam also
         // holds the repeat count and scan code.
         p.Key(XK_Alt_L, true);
         Tap(p, XK_f);
         p.Key(XK_Alt_L, false);
     },
     {{WM_SYSKEYDOWN, VK_MENU},
      {WM_SYSKEYDOWN, 'F', LPARAM(KF_ALTDOWN) << 16, LPARAM(KF_ALTDOWN) << 16},
      {WM_SYSCHAR, 'f', LPARAM(KF_ALTDOWN) << 16, LPARAM(KF_ALTDOWN) << 16},
      {WM_SYSKEYUP, 'F'},
      {WM_SYSKEYUP, VK_MENU}}},
    {"the extended bit: arrows and right Ctrl, not the keypad's arrows",
     0,
     [](XPeer& p) {
         // KF_EXTENDED lands in lParam bit 24. Right Ctrl arrives as plain VK_CONTROL, so that bit
         // is what tells it from the left one.
         Tap(p, XK_Left);
         Tap(p, XK_Control_R);
     },
     {{WM_KEYDOWN, VK_LEFT, LPARAM(KF_EXTENDED) << 16, LPARAM(KF_EXTENDED) << 16},
      {WM_KEYUP, VK_LEFT},
      {WM_KEYDOWN, VK_CONTROL, LPARAM(KF_EXTENDED) << 16, LPARAM(KF_EXTENDED) << 16},
      {WM_KEYUP, VK_CONTROL}}},
    {"a remapped keycode types é and €",
     0,
     [](XPeer& p) {
         // Only WM_CHAR is listed, so the key messages around each character are not compared.
         p.TypeKeysym(XK_eacute);
         p.TypeKeysym(XK_EuroSign);
     },
     {{WM_CHAR, 0xE9}, {WM_CHAR, 0x20AC}}},
};

class X11InputTableTest : public X11InputTest, public ::testing::WithParamInterface<Case> {};

TEST_P(X11InputTableTest, ArrivesAsTheWindowsMessages) {
    const Case& c = GetParam();
    Open(c.classStyle);
    // Each kind is kept once, since the list serves as a filter: two clicks name WM_LBUTTONDOWN
    // twice but need it once.
    std::vector<UINT> kinds;
    for (const Expect& e : c.expected)
        if (std::find(kinds.begin(), kinds.end(), e.message) == kinds.end())
            kinds.push_back(e.message);
    c.act(*peer);
    ASSERT_TRUE(PumpUntil([&] { return Got(kinds).size() >= c.expected.size(); }))
        << Got(kinds).size() << " of " << c.expected.size() << " messages";
    const std::vector<Seen> got = Got(kinds);
    // The wait ends at "at least as many", so this catches surplus messages, and it keeps the
    // index into expected in range.
    ASSERT_EQ(got.size(), c.expected.size());
    for (size_t i = 0; i < got.size(); ++i) {
        const Expect& e = c.expected[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(got[i].message, e.message);
        if (e.wParam != static_cast<WPARAM>(kAny)) {
            EXPECT_EQ(got[i].wParam, e.wParam);
        }
        // A mask takes precedence over the exact comparison, and the expected value must then hold
        // no bits outside it.
        if (e.lParamMask) {
            EXPECT_EQ(got[i].lParam & e.lParamMask, e.lParam);
        } else if (e.lParam != kAny) {
            EXPECT_EQ(got[i].lParam, e.lParam);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, X11InputTableTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             // Test names allow only letters, digits and underscores, which the
                             // cases' descriptive names break.
                             return "Case" + std::to_string(info.index);
                         });

TEST_F(X11InputTest, MovesOutsideKeepComingToTheCapturingWindowUntilItReleases) {
    Open(0);
    // Capture is taken while the press is handled, before the pointer leaves the window.
    recorder.handlers[WM_LBUTTONDOWN] = [](HWND w, WPARAM, LPARAM) {
        SetCapture(w);
        return LRESULT(0);
    };
    peer->Move(kInside.x, kInside.y);
    peer->Button(Button1, true);
    ASSERT_TRUE(PumpUntil([&] { return GetCapture() == window; }));
    peer->Move(60, 70); // above and left of the window
    // Looks at the last move only, as the number of moves on the way is not fixed; screen 60, 70
    // less 100, 100 is -40, -30.
    ASSERT_TRUE(PumpUntil([&] {
        std::vector<Seen> moves = Got({WM_MOUSEMOVE});
        return !moves.empty() && moves.back().lParam == At(-40, -30);
    }));
    EXPECT_EQ(Got({WM_MOUSEMOVE}).back().wParam, MK_LBUTTON);
    peer->Move(700, 500); // right of and below it
    ASSERT_TRUE(PumpUntil([&] { return Got({WM_MOUSEMOVE}).back().lParam == At(600, 400); }));
    peer->Button(Button1, false);
    ASSERT_TRUE(PumpUntil([&] { return !Got({WM_LBUTTONUP}).empty(); }));
    EXPECT_EQ(Got({WM_LBUTTONUP}).back().lParam, At(600, 400));

    // The button's release left the capture in place, so the single WM_CAPTURECHANGED comes from
    // this call, with lParam 0 because no window takes over.
    EXPECT_TRUE(ReleaseCapture());
    plat::PumpUntilIdle();
    ASSERT_EQ(Got({WM_CAPTURECHANGED}).size(), 1u);
    EXPECT_EQ(Got({WM_CAPTURECHANGED})[0].lParam, 0);
    EXPECT_EQ(GetCapture(), nullptr);
}

TEST_F(X11InputTest, AHeldKeyRepeatsWithTheRepeatFlagAndNoKeyUpBetween) {
    Open(0);
    // The server repeats a held key; a short delay keeps the test quick.
    XkbSetAutoRepeatRate(peer->display(), XkbUseCoreKbd, 50, 20);
    // Makes sure the server has the new rate, 50 ms before the first repeat and 20 ms between
    // repeats, before the key goes down.
    XSync(peer->display(), False);
    peer->Key(XK_b, true);
    ASSERT_TRUE(PumpUntil([&] { return Got({WM_KEYDOWN}).size() >= 3; }));
    peer->Key(XK_b, false);
    ASSERT_TRUE(PumpUntil([&] { return !Got({WM_KEYUP}).empty(); }));
    const std::vector<Seen> keys = Got({WM_KEYDOWN, WM_KEYUP, WM_CHAR});
    // Three key-downs with a character each, plus the one key-up, make at least seven.
    ASSERT_GE(keys.size(), 7u);
    EXPECT_EQ(keys[0].message, UINT(WM_KEYDOWN));
    // KF_REPEAT is lParam bit 30, set when the key was already down, so the first press must lack
    // it.
    EXPECT_EQ((keys[0].lParam >> 16) & KF_REPEAT, 0);
    // Stops short of the last entry, the key-up. Even entries must be WM_KEYDOWN with 'B', odd
    // ones WM_CHAR with 'b'.
    for (size_t i = 0; i + 1 < keys.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(keys[i].message, UINT(i % 2 ? WM_CHAR : WM_KEYDOWN)) << "a key-up between";
        EXPECT_EQ(keys[i].wParam, WPARAM(i % 2 ? 'b' : 'B'));
        if (i > 0 && keys[i].message == WM_KEYDOWN) {
            EXPECT_EQ((keys[i].lParam >> 16) & KF_REPEAT, KF_REPEAT);
        }
    }
    EXPECT_EQ(keys.back().message, UINT(WM_KEYUP));
    EXPECT_EQ(Got({WM_KEYUP}).size(), 1u);
}

TEST_F(X11InputTest, GetCursorPosReadsThePointerOverOtherWindowsToo) {
    Open(0);
    // Well outside the window, which ends at 400, 300.
    peer->Move(1000, 900);
    POINT p{};
    ASSERT_TRUE(GetCursorPos(&p));
    EXPECT_EQ(p.x, 1000);
    EXPECT_EQ(p.y, 900);
    ASSERT_TRUE(SetCursorPos(321, 123));
    Window root, child;
    int x = 0, y = 0, wx, wy;
    unsigned mask;
    // The peer asks over its own connection, which the server may serve before the program's move,
    // hence polling rather than a single query.
    ASSERT_TRUE(PumpUntil([&] {
        XQueryPointer(peer->display(), DefaultRootWindow(peer->display()), &root, &child, &x, &y,
                      &wx, &wy, &mask);
        return x == 321 && y == 123;
    }));
}

} // namespace
} // namespace x11test
