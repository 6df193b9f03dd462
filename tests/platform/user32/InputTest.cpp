// Injected input as the windows receive it: double clicks, capture, the frame, keys and text,
// focus and activation.
#include "tests/platform/user32/WindowFixture.h"

#include "platform/base/Status.h"
#include "platform/win32/LastError.h"
#include "platform/win32/MessageBox.h"
#include "platform/win32/Modules.h"

#include <cctype>
#include <cstring>

namespace user32test {
namespace {

// Injects mouse, keyboard, text and resize input and checks which window receives which messages,
// along with focus, activation, capture, cursors, message boxes and frame geometry. Open puts up
// two overlapped windows and clears the log; a test then injects input and calls Pump to have it
// delivered. The recorder logs the messages, and a test may hook one by its number to look at
// state while it is handled. Simple input cases are rows of a table run by one parameterized test;
// the others are written out.
class InputTest : public WindowFixture {
public:
    // Two top-level windows: `a` at 100,100 (caption and thick frame) and `b` beside it.
    void Open(UINT classStyle) {
        // Double clicks are a property of the class, so each style needs a class name of its own.
        // Only `a` varies; `b` is plain.
        a = Make(Class(classStyle ? u"InputDbl" : u"InputPlain", classStyle), WS_OVERLAPPEDWINDOW,
                 {100, 100, 400, 300});
        b = Make(Class(u"InputPlain"), WS_OVERLAPPEDWINDOW, {500, 100, 700, 300});
        ShowWindow(b, SW_SHOW);
        // Shown last, so `a` starts active and with the focus, which the keyboard cases rely on.
        ShowWindow(a, SW_SHOW);
        Pump();
        recorder.seen.clear();
    }
    // The client area of `a` starts 4 px in and 24 px down from its corner, so {20, 20} is 124,144
    // on the screen.
    POINT Client(HWND w, POINT p) {
        ClientToScreen(w, &p);
        return p;
    }
    // The caller pumps afterwards. The move comes first because the button calls carry no
    // position.
    void Click(POINT screen) {
        plat::InjectMouseMove(screen.x, screen.y);
        plat::InjectMouseButton(plat::MouseButton::Left, true);
        plat::InjectMouseButton(plat::MouseButton::Left, false);
    }
    void Key(UINT vk, bool down) { plat::InjectKey(vk, down); }

    HWND a = nullptr;
    HWND b = nullptr;
};

struct Expect {
    UINT message;
    WPARAM wParam;
    // False where the wParam is no part of the case, as with the button and key flags of a mouse
    // press.
    bool checkW;
};

struct Case {
    // Also becomes the test's name, so two rows must still differ once punctuation turns into
    // underscores.
    const char* name;
    UINT classStyle;
    std::function<void(InputTest&)> act;
    std::vector<Expect> atA; // messages of these kinds at `a`, in order
    // Only these kinds are compared. Listing one that `atA` lacks asserts that it does not come,
    // as WM_LBUTTONDOWN in the caption case.
    std::vector<UINT> kinds;
};

// GoogleTest finds this by argument lookup and prints the name in place of the raw bytes of the
// struct.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

class InputTable : public InputTest, public ::testing::WithParamInterface<Case> {};

TEST_P(InputTable, WindowsGetWhatTheInputMeans) {
    const Case& c = GetParam();
    Open(c.classStyle);
    c.act(*this);
    Pump();
    std::vector<Seen> got;
    for (const Seen& s : recorder.seen)
        if (s.window == a && std::find(c.kinds.begin(), c.kinds.end(), s.message) != c.kinds.end())
            got.push_back(s);
    // A fatal check, because the loop below reads `atA` at each index of `got`.
    ASSERT_EQ(got.size(), c.atA.size()) << c.name;
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].message, c.atA[i].message) << c.name << " #" << i;
        if (c.atA[i].checkW) {
            EXPECT_EQ(got[i].wParam, c.atA[i].wParam) << c.name << " #" << i;
        }
    }
}

std::vector<UINT> Kinds(std::initializer_list<UINT> k) {
    return std::vector<UINT>(k);
}

// The double-click rows sit on both sides of the limits: 500 ms and 2 px count, 501 ms or 3 px do
// not. In the text row U+1F600 needs a surrogate pair: 0x1F600 - 0x10000 is 0xF600, whose upper
// ten bits 0x3D give 0xD83D and lower ten bits 0x200 give 0xDE00, so three characters arrive as
// four messages.
const Case kCases[] = {
    {"second press within 500 ms and 2 px is a double click",
     CS_DBLCLKS,
     [](InputTest& t) {
         t.Click(t.Client(t.a, {20, 20}));
         t.Advance(500);
         t.Click(t.Client(t.a, {22, 18}));
     },
     {{WM_LBUTTONDOWN, 0, false}, {WM_LBUTTONDBLCLK, 0, false}},
     Kinds({WM_LBUTTONDOWN, WM_LBUTTONDBLCLK})},
    {"a third press starts again",
     CS_DBLCLKS,
     [](InputTest& t) {
         // All at the same time and place. The second press completes the pair, so the third
         // cannot double with it.
         for (int i = 0; i < 3; ++i)
             t.Click(t.Client(t.a, {20, 20}));
     },
     {{WM_LBUTTONDOWN, 0, false}, {WM_LBUTTONDBLCLK, 0, false}, {WM_LBUTTONDOWN, 0, false}},
     Kinds({WM_LBUTTONDOWN, WM_LBUTTONDBLCLK})},
    {"without CS_DBLCLKS two presses",
     0,
     [](InputTest& t) {
         t.Click(t.Client(t.a, {20, 20}));
         t.Click(t.Client(t.a, {20, 20}));
     },
     {{WM_LBUTTONDOWN, 0, false}, {WM_LBUTTONDOWN, 0, false}},
     Kinds({WM_LBUTTONDOWN, WM_LBUTTONDBLCLK})},
    {"501 ms apart is no double click",
     CS_DBLCLKS,
     [](InputTest& t) {
         t.Click(t.Client(t.a, {20, 20}));
         t.Advance(501);
         t.Click(t.Client(t.a, {20, 20}));
     },
     {{WM_LBUTTONDOWN, 0, false}, {WM_LBUTTONDOWN, 0, false}},
     Kinds({WM_LBUTTONDOWN, WM_LBUTTONDBLCLK})},
    {"3 px apart is no double click",
     CS_DBLCLKS,
     [](InputTest& t) {
         t.Click(t.Client(t.a, {20, 20}));
         t.Click(t.Client(t.a, {23, 20}));
     },
     {{WM_LBUTTONDOWN, 0, false}, {WM_LBUTTONDOWN, 0, false}},
     Kinds({WM_LBUTTONDOWN, WM_LBUTTONDBLCLK})},
    {"a caption press is non-client",
     0,
     [](InputTest&) {
         // The top of `a` is at 100, so its caption runs from y 104 to 124.
         plat::InjectMouseMove(200, 110); // 4-px border, then the 20-px caption
         plat::InjectMouseButton(plat::MouseButton::Left, true);
         plat::InjectMouseButton(plat::MouseButton::Left, false);
     },
     {{WM_NCLBUTTONDOWN, WPARAM(HTCAPTION), true}, {WM_NCLBUTTONUP, WPARAM(HTCAPTION), true}},
     Kinds({WM_NCLBUTTONDOWN, WM_NCLBUTTONUP, WM_LBUTTONDOWN})},
    {"Shift+A gives the key, then 'A'",
     0,
     [](InputTest& t) {
         // Key state is read while the message is handled. Shift's own key-down passes here too,
         // hence the test for 'A'. VK_SHIFT is injected, yet the left Shift must read as down,
         // which makes the value negative.
         t.recorder.handlers[WM_KEYDOWN] = [](HWND, WPARAM wp, LPARAM) {
             if (wp == 'A') {
                 EXPECT_LT(GetKeyState(VK_LSHIFT), 0);
             }
             return LRESULT(0);
         };
         t.Key(VK_SHIFT, true);
         t.Key('A', true);
         t.Key('A', false);
         t.Key(VK_SHIFT, false);
     },
     {{WM_KEYDOWN, VK_SHIFT, true},
      {WM_KEYDOWN, 'A', true},
      {WM_CHAR, 'A', true},
      {WM_KEYUP, 'A', true},
      {WM_KEYUP, VK_SHIFT, true}},
     Kinds({WM_KEYDOWN, WM_KEYUP, WM_CHAR})},
    {"Alt+F is a system key",
     0,
     [](InputTest& t) {
         // Runs for both key-downs, Alt's own included.
         t.recorder.handlers[WM_SYSKEYDOWN] = [](HWND, WPARAM wp, LPARAM lp) {
             EXPECT_TRUE(HIWORD(lp) & KF_ALTDOWN) << wp;
             return LRESULT(0);
         };
         t.Key(VK_MENU, true);
         t.Key('F', true);
     },
     {{WM_SYSKEYDOWN, VK_MENU, true}, {WM_SYSKEYDOWN, 'F', true}, {WM_SYSCHAR, 'f', true}},
     Kinds({WM_SYSKEYDOWN, WM_SYSCHAR, WM_KEYDOWN, WM_CHAR})},
    {"a held key repeats",
     0,
     [](InputTest& t) {
         t.recorder.handlers[WM_KEYDOWN] = [](HWND, WPARAM, LPARAM lp) {
             // The static count outlives the handler. Calls 0 and 1 expect no repeat, then repeat;
             // as a run makes two calls, the remainder keeps this right when the test is repeated
             // in one process.
             static int n = 0;
             EXPECT_EQ((HIWORD(lp) & KF_REPEAT) != 0, n++ % 2 == 1);
             return LRESULT(0);
         };
         t.Key('Q', true);
         // Pressed again with no release between, which is what sets the repeat flag.
         t.Key('Q', true);
         t.Key('Q', false);
     },
     {{WM_KEYDOWN, 'Q', true}, {WM_KEYDOWN, 'Q', true}, {WM_KEYUP, 'Q', true}},
     Kinds({WM_KEYDOWN, WM_KEYUP})},
    {"text beyond ASCII as four characters",
     0,
     [](InputTest&) { plat::InjectText(u"\u00E9\u20AC\U0001F600"); },
     {{WM_CHAR, 0xE9, true},
      {WM_CHAR, 0x20AC, true},
      {WM_CHAR, 0xD83D, true},
      {WM_CHAR, 0xDE00, true}},
     Kinds({WM_CHAR})},
    {"a disabled window gets nothing",
     0,
     [](InputTest& t) {
         EnableWindow(t.a, FALSE);
         t.Click(t.Client(t.a, {20, 20}));
         t.Key('A', true);
         t.Key('A', false);
         plat::InjectMouseWheel(120);
     },
     {},
     Kinds({WM_LBUTTONDOWN, WM_LBUTTONUP, WM_MOUSEMOVE, WM_KEYDOWN, WM_KEYUP, WM_CHAR,
            WM_MOUSEWHEEL})},
};

INSTANTIATE_TEST_SUITE_P(Cases, InputTable, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             // GoogleTest allows only ASCII letters, digits and underscores in a
                             // name: `Alt+F is a system key` becomes `Alt_F_is_a_system_key`.
                             std::string name;
                             for (const char* c = info.param.name; *c; ++c)
                                 name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                             return name;
                         });

TEST_F(InputTest, CaptureRoutesMovesOutsideAndTheLoserHearsOfIt) {
    Open(0);
    SetCapture(a);
    plat::InjectMouseMove(50, 90); // left of and above `a`
    Pump();
    // Without this flag the loop would pass when no move arrived at all.
    bool seen = false;
    for (const Seen& s : recorder.seen)
        if (s.window == a && s.message == WM_MOUSEMOVE) {
            // With the client origin at 104,124 the point is -54,-34. It must be read as signed,
            // or x would come out as 65482.
            EXPECT_LT(GET_X_LPARAM(s.lParam), 0);
            EXPECT_LT(GET_Y_LPARAM(s.lParam), 0);
            seen = true;
        }
    EXPECT_TRUE(seen);
    EXPECT_EQ(SetCapture(b), a);
    Pump();
    ASSERT_EQ(recorder.Count(a, WM_CAPTURECHANGED), 1);
    for (const Seen& s : recorder.seen)
        if (s.message == WM_CAPTURECHANGED && s.window == a) {
            EXPECT_EQ(reinterpret_cast<HWND>(s.lParam), b);
        }
    EXPECT_EQ(GetCapture(), b);
    ReleaseCapture();
    EXPECT_EQ(GetCapture(), nullptr);
    // There is no Pump after the release, so the message has to be sent within the call.
    EXPECT_EQ(recorder.Count(b, WM_CAPTURECHANGED), 1);
}

TEST_F(InputTest, APressActivatesAndFocusesItsWindow) {
    Open(0);
    EXPECT_EQ(GetActiveWindow(), a);
    EXPECT_EQ(GetFocus(), a);
    Click(Client(b, {10, 10}));
    Pump();
    EXPECT_EQ(GetForegroundWindow(), b);
    EXPECT_EQ(GetActiveWindow(), b);
    EXPECT_EQ(GetFocus(), b);
    EXPECT_EQ(recorder.Count(a, WM_KILLFOCUS), 1);
    EXPECT_EQ(recorder.Count(b, WM_SETFOCUS), 1);
    // Hiding the active window activates the next visible one.
    ShowWindow(b, SW_HIDE);
    Pump();
    EXPECT_EQ(GetActiveWindow(), a);
    plat::DeactivateAll();
    EXPECT_EQ(GetActiveWindow(), nullptr);
    EXPECT_EQ(GetForegroundWindow(), nullptr);
}

TEST_F(InputTest, KeysGoToTheFocusWindowAndWheelsToo) {
    Open(0);
    HWND child = Make(Class(u"InputPlain"), WS_CHILD | WS_VISIBLE, {10, 10, 100, 50}, a);
    SetFocus(child);
    Pump();
    recorder.seen.clear();
    Key('K', true);
    // No mouse position is given: the wheel has to follow the focus, as the key does.
    plat::InjectMouseWheel(-120);
    Pump();
    // The character is posted when the key is translated, and posted messages go ahead of waiting
    // input, so it comes before the wheel.
    EXPECT_EQ(recorder.Messages(child, {WM_KEYDOWN, WM_CHAR, WM_MOUSEWHEEL}),
              (std::vector<UINT>{WM_KEYDOWN, WM_CHAR, WM_MOUSEWHEEL}));
    for (const Seen& s : recorder.seen)
        if (s.message == WM_MOUSEWHEEL) {
            EXPECT_EQ(GET_WHEEL_DELTA_WPARAM(s.wParam), -120);
        }
}

TEST_F(InputTest, AUserResizeAppliesTheRectangleTheSizingHandlerLeaves) {
    Open(0);
    // lParam points at the proposed rectangle itself, so writing to it changes the outcome. The
    // proposal is 500 wide; the handler moves its right edge to 100 + 250 = 350.
    recorder.handlers[WM_SIZING] = [](HWND, WPARAM, LPARAM lp) {
        auto* r = reinterpret_cast<RECT*>(lp);
        r->right = r->left + 250; // a fixed width
        return LRESULT(TRUE);
    };
    plat::InjectUserResize(a, RECT{100, 100, 600, 450});
    RECT r;
    GetWindowRect(a, &r);
    EXPECT_TRUE(EqualRect(&r, std::data({RECT{100, 100, 350, 450}})));
    bool sized = false;
    for (const Seen& s : recorder.seen)
        if (s.window == a && s.message == WM_SIZE) {
            // The message carries the client size: 250 less two 4-px borders is 242, and 350 less
            // the borders and the 20-px caption is 322.
            EXPECT_EQ(LOWORD(s.lParam), 250 - 8);
            EXPECT_EQ(HIWORD(s.lParam), 350 - 8 - 20);
            sized = true;
        }
    EXPECT_TRUE(sized);
}

TEST_F(InputTest, GeometryFollowsTheFrameMetrics) {
    RECT r{0, 0, 100, 50};
    AdjustWindowRectEx(&r, WS_OVERLAPPEDWINDOW, FALSE, 0);
    // A thick frame adds 4 px on each side and the caption another 20 at the top, so the top is 0
    // - 4 - 20 = -24.
    EXPECT_TRUE(EqualRect(&r, std::data({RECT{-4, -24, 104, 54}})));
    // The call writes its result into `r`, so the client rectangle is set again. Without a thick
    // frame the border is 1 px, and the top becomes 0 - 1 - 20 = -21.
    r = RECT{0, 0, 100, 50};
    AdjustWindowRectEx(&r, WS_CAPTION | WS_SYSMENU, FALSE, 0);
    EXPECT_TRUE(EqualRect(&r, std::data({RECT{-1, -21, 101, 51}})));
    RECT work;
    ASSERT_TRUE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0));
    EXPECT_TRUE(EqualRect(&work, std::data({RECT{0, 0, 1920, 1040}})));
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1920);
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 1080);
    LOGFONTW font;
    ASSERT_TRUE(SystemParametersInfoW(SPI_GETICONTITLELOGFONT, sizeof(font), &font, 0));
    EXPECT_EQ(font.lfHeight, -12);
    EXPECT_EQ(std::u16string(font.lfFaceName), u"DejaVu Sans");

    Open(0);
    WINDOWPLACEMENT wp{};
    wp.length = sizeof(wp);
    ASSERT_TRUE(GetWindowPlacement(a, &wp));
    EXPECT_EQ(wp.showCmd, UINT(SW_SHOWNORMAL));
    // Reaches past the left edge and, at 1200, past the bottom of the 1080-px screen, so a clamped
    // rectangle would fail the comparison.
    wp.rcNormalPosition = RECT{-50, 900, 250, 1200}; // applied as given
    ASSERT_TRUE(SetWindowPlacement(a, &wp));
    GetWindowRect(a, &r);
    EXPECT_TRUE(EqualRect(&r, &wp.rcNormalPosition));
    ShowWindow(a, SW_MINIMIZE);
    EXPECT_TRUE(IsIconic(a));
    ASSERT_TRUE(GetWindowPlacement(a, &wp));
    EXPECT_EQ(wp.showCmd, UINT(SW_SHOWMINIMIZED));
    ShowWindow(a, SW_RESTORE);
    EXPECT_FALSE(IsIconic(a));
    EXPECT_TRUE(IsWindowVisible(a));
}

TEST_F(InputTest, TheClassCursorIsSetOverTheClientArea) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = Recorder::Procedure;
    wc.hCursor = LoadCursorW(nullptr, IDC_HAND);
    wc.lpszClassName = u"InputCursor";
    // A class registration can outlast one test, and a second one under the same name fails, so
    // the class is looked up first.
    if (!GetClassInfoW(nullptr, wc.lpszClassName, &wc))
        RegisterClassW(&wc);
    HWND w = Make(u"InputCursor", WS_POPUP | WS_VISIBLE, {0, 0, 100, 100});
    Pump();
    plat::InjectMouseMove(50, 50);
    Pump();
    EXPECT_EQ(plat::CurrentCursor(), LoadCursorW(nullptr, IDC_HAND));
    // ShowCursor returns a counter, here starting from 0; below 0 the cursor is hidden and
    // CurrentCursor gives null.
    EXPECT_EQ(ShowCursor(FALSE), -1);
    EXPECT_EQ(plat::CurrentCursor(), nullptr);
    EXPECT_EQ(ShowCursor(TRUE), 0);
    SetClassLongPtrW(w, GCLP_HCURSOR, reinterpret_cast<LONG_PTR>(LoadCursorW(nullptr, IDC_IBEAM)));
    // The new class cursor is picked up on a mouse move, hence the one pixel.
    plat::InjectMouseMove(51, 50);
    Pump();
    EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, IDC_IBEAM));
    EXPECT_EQ(LoadCursorW(nullptr, MAKEINTRESOURCEW(1)), nullptr);
}

} // namespace
} // namespace user32test

namespace user32test {
namespace {

TEST_F(InputTest, AMessageBoxDisablesItsOwnerWhileItIsUp) {
    Open(0);
    // Starts as true, so the check below also fails if the handler never runs.
    bool enabledDuring = true;
    // Answers in place of a user while the box is up. It captures a local, so it has to be removed
    // before the test ends.
    plat::SetMessageBoxHandler([&](const plat::MessageBoxCall& call) {
        enabledDuring = IsWindowEnabled(call.owner) != FALSE;
        return IDNO;
    });
    // Drops calls logged earlier, so that the final count covers just the four boxes of this test.
    plat::TakeMessageBoxCalls();
    EXPECT_EQ(MessageBoxW(a, u"text", u"caption", MB_YESNO), IDNO);
    EXPECT_FALSE(enabledDuring);
    EXPECT_TRUE(IsWindowEnabled(a));
    // An owner that was disabled already stays disabled.
    EnableWindow(a, FALSE);
    MessageBoxW(a, u"text", u"caption", MB_OK);
    EXPECT_FALSE(IsWindowEnabled(a));
    plat::SetMessageBoxHandler({});
    // One scripted answer for two boxes: the first takes it, the second falls back to IDOK.
    plat::ScriptMessageBoxes({IDCANCEL});
    EXPECT_EQ(MessageBoxW(nullptr, u"t", u"c", MB_OKCANCEL), IDCANCEL);
    EXPECT_EQ(MessageBoxW(nullptr, u"t", u"c", MB_OKCANCEL), IDOK); // then the default
    plat::SetMessageBoxHandler({});
    EXPECT_EQ(plat::TakeMessageBoxCalls().size(), 4u);
}

} // namespace
} // namespace user32test

namespace user32test {
namespace {

TEST_F(InputTest, OwnedPopupsAndPointsFindTheirWindows) {
    Open(0);
    // A WS_POPUP window with `a` as the parent argument is owned by `a` and is not its child.
    // Position and size give the square from 150 to 200.
    HWND popup = CreateWindowExW(0, Class(u"InputPlain"), u"", WS_POPUP | WS_VISIBLE, 150, 150, 50,
                                 50, a, nullptr, nullptr, nullptr);
    ASSERT_NE(popup, nullptr);
    Pump();
    EXPECT_EQ(GetParent(popup), a);
    EXPECT_EQ(GetWindow(popup, GW_OWNER), a);
    EXPECT_EQ(GetLastActivePopup(a), popup);
    EXPECT_EQ(WindowFromPoint(POINT{160, 160}), popup); // above its owner
    // Inside `a`, which ends at 400,300, and outside the popup.
    EXPECT_EQ(WindowFromPoint(POINT{390, 290}), a);
    EXPECT_EQ(WindowFromPoint(POINT{5, 5}), nullptr);
    EXPECT_EQ(FindWindowW(u"inputplain", nullptr), a); // oldest first, any letter case
    DestroyWindow(popup);
    EXPECT_EQ(GetLastActivePopup(a), a);
    // Destroying an owner takes its owned windows first.
    HWND owned = CreateWindowExW(0, Class(u"InputPlain"), u"", WS_POPUP, 0, 0, 5, 5, a, nullptr,
                                 nullptr, nullptr);
    DestroyWindow(a);
    EXPECT_FALSE(IsWindow(owned));
    EXPECT_EQ(GetActiveWindow(), b);
}

} // namespace
} // namespace user32test

namespace user32test {
namespace {

TEST_F(InputTest, ModuleCursorsAndIconsComeFromTheProgramsResources) {
    // A null name gives the running program itself, whose resources hold the cursor and icon used
    // here.
    HMODULE program = GetModuleHandleW(nullptr);
    HCURSOR cursor = LoadCursorW(program, MAKEINTRESOURCEW(102));
    ASSERT_NE(cursor, nullptr);
    EXPECT_EQ(LoadCursorW(program, u"#102"), cursor); // one handle per name
    plat::CursorImage image{};
    ASSERT_TRUE(plat::DescribeCursor(cursor, &image));
    // Zero for a cursor from the program's resources; the system's IDC_WAIT gives 32514 below.
    EXPECT_EQ(image.systemId, 0);
    EXPECT_EQ(image.hotSpot.x, 3);
    EXPECT_EQ(image.hotSpot.y, 7);
    // Eight bytes is the length of the PNG signature, of which the first four are compared.
    ASSERT_GE(image.pngSize, 8u);
    EXPECT_EQ(std::memcmp(image.png, "\x89PNG", 4), 0);
    HICON icon = LoadIconW(program, MAKEINTRESOURCEW(128));
    ASSERT_TRUE(plat::DescribeCursor(icon, &image));
    EXPECT_EQ(image.hotSpot.x, 8);
    SetLastError(0);
    EXPECT_EQ(LoadCursorW(program, MAKEINTRESOURCEW(103)), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_RESOURCE_NAME_NOT_FOUND));
    EXPECT_EQ(LoadIconW(program, MAKEINTRESOURCEW(102)), nullptr); // a cursor, not an icon
    SetCursor(cursor);
    EXPECT_EQ(plat::CurrentCursor(), cursor);
    ASSERT_TRUE(plat::DescribeCursor(LoadCursorW(nullptr, IDC_WAIT), &image));
    EXPECT_EQ(image.systemId, 32514);
}

} // namespace
} // namespace user32test
