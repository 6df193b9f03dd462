// The OS window on the offscreen window layer: a real root window whose input-logging controls
// show what the window's messages became (wheel notches, keys with their modifiers, buttons and
// the capture), the close paths (system command, WM_CLOSE, Close from idle work, the modal loop),
// the command-line hand-over of WM_COPYDATA, the shared cursor, the idle kicks, the paint frame's
// choice of dirty list, the placement written on destruction and the size limits.
#include "VXFramework/Application/OSWindow.h"
#include "VXFramework/Application/ApplicationBaseWin.h"
#include "VXFramework/Application/InputParams.h"
#include "VXFramework/Notification/NotificationCenter.h"
#include "platform/base/RegistryProcess.h"
#include "platform/mfc/WinApp.h"
#include "platform/user32/Testing.h"
#include "platform/user32/User32.h"
#include "platform/win32/Modules.h"

#include "tests/support/ControlHarness.h"
#include "tests/support/DrawingSkin.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace VX {
namespace {

using test::ControlHarness;
using test::NotificationRecorder;
using test::RecordingControl;
using test::SkinDocument;

// Every input event a logging control got, in order.
std::vector<std::string>& Events() {
    // One log serves every control of every window, so the test clears it wherever earlier input
    // must not count. SetUp empties it between tests.
    static std::vector<std::string> events;
    return events;
}

std::string Hex(ULONG value) {
    // The cast makes the argument match %lx whatever type ULONG is here. Without leading zeros or
    // a prefix, 0 prints as "0".
    char text[16];
    std::snprintf(text, sizeof text, "%lx", static_cast<unsigned long>(value));
    return text;
}

// Turns each input callback into one line of text, so a test can compare both the content and the
// order of what reached the controls. The skin creates it under the class name Test.Input once
// SetUp has registered it.
class InputControl : public RecordingControl {
public:
    InputControl(const RCPtr<LControl>& parent, const Text& name)
        : RecordingControl(parent, name) {}

    HRESULT OnWheel(const RCPtr<LMouseWheelParam>& param) override {
        // The code carries the direction: in the wheel rows, 1 and 0 stand for positive and
        // negative vertical deltas, 3 and 2 for positive and negative horizontal ones.
        Events().push_back("wheel " + std::to_string(param->code));
        return 0;
    }
    HRESULT OnHorizontalWheel(const RCPtr<LMouseWheelParam>& param) override {
        Events().push_back("hwheel " + std::to_string(param->code));
        return 0;
    }
    HRESULT OnKeyDown(const RCPtr<LKeyParam>& key) override {
        // The repeat flag is not part of the text, so two keys that differ only in it log the same
        // event.
        Events().push_back("key " + Hex(key->key.code) + " " + Hex(key->key.sidedModifiers));
        return 0;
    }
    void OnLeftDown(const RCPtr<LMouseButtonParam>& param) override {
        Events().push_back("down " + std::to_string(param->x) + "," + std::to_string(param->y));
    }
    // The position is left out, so a release logs the same text inside and outside the window.
    void OnLeftUp(const RCPtr<LMouseButtonParam>&) override { Events().push_back("up"); }

protected:
    ~InputControl() override = default;
};

// An OS window that counts its destructions.
class CountedWindow : public OSWindow {
public:
    // Returned by reference so that SetUp can set it back to 0. The count is the test's evidence
    // that a window object was deleted, and deleted once, without touching the object.
    static int& Destroyed() {
        static int count = 0;
        return count;
    }
    ~CountedWindow() override { ++Destroyed(); }
};

// The last root, "plain", uses a class other than Test.Input because the harness is built as a
// fixture member, before SetUp registers Test.Input. The other roots are created later, by
// MakeWindow.
const std::string kSkin = test::DrawingSkin(R"(
<SubControl Name="root" Class="Test.Input"><Skin Name="root" LookList="Solid"/>
  <SubControl Name="a" Class="Test.Input" XPosAbs="0" YPosAbs="0" XSizeAbs="50" YSizeAbs="50">
    <Skin Name="a" LookList="Solid"/></SubControl>
  <SubControl Name="b" Class="Test.Input" XPosAbs="100" YPosAbs="0" XSizeAbs="50" YSizeAbs="50">
    <Skin Name="b" LookList="Solid"/></SubControl>
</SubControl>
<SubControl Name="second" Class="Test.Input"><Skin Name="second" LookList="Solid"/></SubControl>
<SubControl Name="limited" Class="Test.Input" XMaxSizeAbs="250" YMinSizeAbs="150">
  <Skin Name="limited" LookList="Solid"/></SubControl>
<SubControl Name="plain" Class="Test.Recording"/>)");

// Owns a harness with an application and a renderer, and puts a real OS window in place of the
// harness's own window. Tests reach the window object through main and send messages through
// mainHandle, which remains usable as a plain value after the object is gone.
class OSWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        Events().clear();
        CountedWindow::Destroyed() = 0;
        // This must come before MakeWindow, which creates a root control of this class from the
        // skin.
        harness.factory->RegisterControlCreateFunction(u"Test.Input", ControlCreator<InputControl>);
        // The OS window's root window is the application's first: the main window.
        harness.app->RemoveRootWindow(harness.window);
        // The window has no parent, so MakeWindow also stores its handle for Send.
        main = MakeWindow(nullptr, u"root", 10, 20);
    }

    void TearDown() override {
        // A test that closes the main window sets main to null, because the object is deleted with
        // its OS window. The handle check covers a window that went away by another path; main is
        // dereferenced only when both hold.
        if (main && ::IsWindow(mainHandle))
            main->Close(0);
        // Drains what closing left in the queue, so that it is not handled during the next test.
        plat::PumpUntilIdle();
    }

    // A shown window of 300 x 200 (client) at the point, with the skin's root control.
    CountedWindow* MakeWindow(HWND parent, const char16_t* rootName, int x, int y) {
        // Nobody deletes this pointer here: the object deletes itself when its OS window is
        // destroyed. Callers must drop the pointer after a close and keep the handle or the root
        // window if they need to look afterwards.
        auto* window = new CountedWindow;
        // With a parent the window is an owned popup with a caption, otherwise an ordinary
        // overlapped window. The two can have frames of different sizes, which matters where frame
        // sizes are calculated.
        const DWORD style = parent ? WS_POPUP | WS_CAPTION : WS_OVERLAPPEDWINDOW;
        EXPECT_TRUE(window->CreateEx(0, nullptr, u"Test", style, x, y, 300, 200, parent, nullptr));
        EXPECT_EQ(window->AttachRenderer(RCPtr<LRenderer>(harness.renderer.Get())), S_OK);
        RCPtr<LRootWindow>(window->GetRootWindow())->CreateRootControl(rootName);
        window->ShowWindow(SW_SHOW);
        plat::PumpUntilIdle();
        // Second windows and dialogs are made with a parent, so they leave the target of Send
        // alone.
        if (!parent)
            mainHandle = window->m_hWnd;
        return window;
    }

    LRESULT Send(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) {
        // SendMessageW returns after the handler has run, so the effects that need no idle pass
        // can be checked on the next line. Pointers passed in lParam need to live no longer than
        // the call.
        return ::SendMessageW(mainHandle, message, wParam, lParam);
    }

    ControlHarness harness{kSkin, u"plain"};
    CountedWindow* main = nullptr;
    // Kept apart from main because several tests ask about the handle, or send to it, after the
    // window object has been deleted.
    HWND mainHandle = nullptr;
};

TEST_F(OSWindowTest, WheelDeltasBecomeOneEventPerMessageThatCrossesANotch) {
    // The remainder is the part of the summed deltas that has not made a full notch of 120, sign
    // included, after the last message of the row.
    struct Row {
        bool horizontal;
        std::vector<short> deltas;
        std::vector<std::string> events;
        LONG remainder;
    };
    // Deltas add up until they reach 120 in either direction; the message that gets there gives
    // one event however many notches it covers, and the rest is kept. For {32767, -32768}: 32767
    // is 273 notches and 7 over, then 7 - 32768 = -32761 is -273 notches and -1 over. In {200,
    // -80} the 80 left by the first message cancels the second, so only one event appears.
    const Row rows[] = {
        {false, {60, 60}, {"wheel 1"}, 0},
        {false, {360}, {"wheel 1"}, 0},
        {false, {-119}, {}, -119},
        {false, {-119, -1}, {"wheel 0"}, 0},
        {false, {-250}, {"wheel 0"}, -10},
        {false, {200, -80}, {"wheel 1"}, 0},
        {false, {32767, -32768}, {"wheel 1", "wheel 0"}, -1},
        {true, {120}, {"hwheel 3"}, 0},
        {true, {-130}, {"hwheel 2"}, -10},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::PrintToString(row.deltas));
        // Both remainders back to 0 with notches that reach no control.
        Events().clear();
        // Sending the negated remainder brings the sum to exactly 0: after -119 a delta of 119 is
        // sent. Axis 0 is the vertical wheel and axis 1 the horizontal one, and each keeps its own
        // sum.
        for (LONG axis = 0; axis < 2; ++axis)
            if (LONG rest = main->GetWheelRemainder(axis))
                Send(axis ? WM_MOUSEHWHEEL : WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-rest)),
                     MAKELPARAM(60, 80));
        // The log is emptied again after the reset messages, so the comparison below sees the
        // row's own deltas alone.
        Events().clear();
        // Wheel messages carry screen coordinates, unlike button messages, so the client point has
        // to be converted for the event to reach a control.
        POINT screen{60, 70};
        ::ClientToScreen(mainHandle, &screen);
        for (short delta : row.deltas) {
            // The cast to WORD keeps the bits of a negative delta, so -119 travels as 0xFF89 in
            // the high word and is read back as signed.
            const LRESULT result =
                Send(row.horizontal ? WM_MOUSEHWHEEL : WM_MOUSEWHEEL,
                     MAKEWPARAM(0, static_cast<WORD>(delta)), MAKELPARAM(screen.x, screen.y));
            if (row.horizontal) {
                EXPECT_EQ(result, 0);
            }
        }
        EXPECT_EQ(Events(), row.events);
        EXPECT_EQ(main->GetWheelRemainder(row.horizontal ? 1 : 0), row.remainder);
    }
}

// Follows a system close command by two routes: on the main window it becomes a request to the
// application and the window stays, on another window it becomes a close request carried out
// during idle work.
TEST_F(OSWindowTest, TheCloseCommandAsksTheApplicationForTheMainWindowAndClosesOthers) {
    RCPtr<NotificationRecorder> recorder = NotificationRecorder::Create();
    recorder->RegisterForNotification(
        RCPtr<LNotificationDistributor>(GetApplicationNotificationCenter().Get()),
        u"NID_APP_EXIT_REQ", 0);
    CountedWindow* second = MakeWindow(mainHandle, u"second", 400, 20);
    // This reference keeps the root window alive after its OS window is deleted, so its state can
    // still be read.
    RCPtr<LRootWindow> secondRoot = second->GetRootWindow();

    Send(WM_SYSCOMMAND, SC_CLOSE, 0);
    ::SendMessageW(second->m_hWnd, WM_SYSCOMMAND, SC_CLOSE, 0);
    // The exit request is counted after an idle pass, when posted notifications have been
    // delivered.
    harness.Idle();
    // One request from two close commands: the one sent to the second window did not ask the
    // application to exit.
    EXPECT_EQ(recorder->events.size(), 1u);
    EXPECT_TRUE(::IsWindow(mainHandle));
    EXPECT_TRUE(secondRoot->IsCloseRequested());

    // The next idle pass closes the second window; the main window stays.
    harness.app->DoIdleWork(true);
    EXPECT_EQ(CountedWindow::Destroyed(), 1);
    // The root window outlives its OS window here, and the null services show that the link to the
    // deleted object was cut.
    EXPECT_EQ(secondRoot->GetServices(), nullptr);
    EXPECT_EQ(harness.app->GetRootWindowCount(), 1u);

    // Extra low bits: the default processing, which closes the window (WM_CLOSE) at once.
    Send(WM_SYSCOMMAND, SC_CLOSE | 1, 0);
    // The handler compares the whole parameter, low bits included, so 0xF061 is not its close
    // command 0xF060. The system's default processing ignores the low four bits and still closes.
    EXPECT_FALSE(::IsWindow(mainHandle));
    EXPECT_EQ(CountedWindow::Destroyed(), 2);
    harness.Idle();
    // Still the one request from before: closing through WM_CLOSE does not ask the application to
    // exit.
    EXPECT_EQ(recorder->events.size(), 1u);
    recorder->UnregisterAll();
    // The object is gone, so TearDown must not use the pointer.
    main = nullptr;
}

TEST_F(OSWindowTest, WmCloseDeletesTheWindowOnceAndAnotherCloseFindsNothing) {
    RCPtr<LRootWindow> root = main->GetRootWindow();
    Send(WM_CLOSE);
    EXPECT_FALSE(::IsWindow(mainHandle));
    EXPECT_EQ(CountedWindow::Destroyed(), 1);
    EXPECT_EQ(root->GetServices(), nullptr);
    EXPECT_EQ(harness.app->GetRootWindowCount(), 0u);
    // The handle no longer names a window: a send returns 0 and a post fails, so neither reaches
    // the deleted object.
    EXPECT_EQ(Send(WM_CLOSE), 0);
    EXPECT_EQ(::PostMessageW(mainHandle, WM_CLOSE, 0, 0), FALSE);
    plat::PumpUntilIdle();
    // The count is read again after the queue is drained, to catch a second deletion by a message
    // that was still waiting.
    EXPECT_EQ(CountedWindow::Destroyed(), 1);
    main = nullptr;
}

TEST_F(OSWindowTest, CopyDataHandsOnATerminatedTextOnlyToAnEnabledWindow) {
    struct Row {
        const char* name;
        ULONG_PTR id;
        std::vector<char> bytes;
        DWORD size; // how much of the bytes cbData names
        bool enabled;
        std::vector<std::u16string> handed;
    };
    // The terminator is at index 7 and a 'y' follows it. A size of 8 just includes the terminator,
    // 7 just misses it, and with 9 the 'y' must not show up in the text.
    const std::vector<char> hello{'-', 'o', 'p', 'e', 'n', ' ', 'x', '\0', 'y'};
    // Text is handed on only with the identifier 1125, an enabled window and a terminator within
    // the named size. Bad UTF-8 does not reject it: 0xFF and an 0xC3 followed by 'b' each become
    // one U+FFFD and the 'b' survives, while 0xC3 0xA9 decodes to U+00E9. In the cut sequence 0xE2
    // 0x82, each of the two bytes gives its own U+FFFD.
    const Row rows[] = {
        {"a command line", 1125, hello, 9, true, {u"-open x"}},
        {"another identifier", 1126, hello, 9, true, {}},
        {"a disabled window", 1125, hello, 9, false, {}},
        {"no bytes", 1125, hello, 0, true, {}},
        {"no terminator inside cbData", 1125, hello, 7, true, {}},
        {"the terminator the last byte", 1125, hello, 8, true, {u"-open x"}},
        {"invalid UTF-8",
         1125,
         {'a', '\xff', '\xc3', 'b', '\xc3', '\xa9', '\0'},
         7,
         true,
         {u"a\ufffd\ufffdb\u00e9"}},
        {"a cut sequence at the end",
         1125,
         {'a', '\xe2', '\x82', '\0'},
         4,
         true,
         {u"a\ufffd\ufffd"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The application appends to this list, so lines from the previous row have to go first.
        harness.app->secondInstanceLines.clear();
        ::EnableWindow(mainHandle, row.enabled);
        // The block sits exactly at the end of its own allocation, so reading past cbData is
        // caught.
        std::vector<char> block(row.bytes.begin(), row.bytes.begin() + row.size);
        // With a size of 0 the pointer is null as well, so the handler must check the size before
        // it looks at a byte.
        COPYDATASTRUCT data{row.id, row.size, block.empty() ? nullptr : block.data()};
        Send(WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data));
        // The lines are copied into standard strings so that a failure prints and compares by
        // content.
        std::vector<std::u16string> handed;
        for (const auto& line : harness.app->secondInstanceLines)
            handed.emplace_back(line.c_str());
        EXPECT_EQ(handed, row.handed);
    }
    ::EnableWindow(mainHandle, TRUE);
}

TEST_F(OSWindowTest, TheCaptureFollowsPressesReleasesAndMoves) {
    // Injected moves take screen coordinates and are queued, so the point is converted and the
    // queue pumped before anything is checked.
    auto moveTo = [&](LONG x, LONG y) {
        POINT screen{x, y};
        ::ClientToScreen(mainHandle, &screen);
        plat::InjectMouseMove(screen.x, screen.y);
        plat::PumpUntilIdle();
    };
    // The injected button has no position of its own; it acts where the last move left the
    // pointer.
    auto button = [](bool down) {
        plat::InjectMouseButton(plat::MouseButton::Left, down);
        plat::PumpUntilIdle();
    };
    // A move inside the active window takes the capture; a press counts.
    moveTo(20, 30);
    // The window's own flag and the system's capture are both checked, because one could change
    // without the other.
    EXPECT_TRUE(main->HoldsCapture());
    EXPECT_EQ(::GetCapture(), mainHandle);
    button(true);
    EXPECT_EQ(main->GetPressCount(), 1u);
    EXPECT_EQ(main->GetMouseButtons(), 1u);
    // While capturing, GetCursorPos answers the last point even after the pointer moved without
    // a message.
    ::SetCursorPos(5, 5);
    PointT<LONG> point{0, 0};
    main->GetCursorPos(point);
    // The answer is the point of the last move the window handled, (20, 30), and not the screen
    // position (5, 5) set just now.
    EXPECT_EQ(point, (PointT<LONG>{20, 30}));

    // A release inside keeps the capture and the count.
    moveTo(25, 30);
    button(false);
    EXPECT_TRUE(main->HoldsCapture());
    // The press count is not the number of buttons held: it survives a release inside the window,
    // and the next press raises it to 2. It returns to 0 when the capture is let go.
    EXPECT_EQ(main->GetPressCount(), 1u);

    // A release outside with every button up lets it go and resets the count.
    button(true);
    EXPECT_EQ(main->GetPressCount(), 2u);
    moveTo(-200, -200);
    // With a button down the capture has to survive leaving the window, or the release outside
    // would be lost to the control.
    EXPECT_TRUE(main->HoldsCapture()) << "a button is down";
    button(false);
    EXPECT_FALSE(main->HoldsCapture());
    EXPECT_EQ(main->GetPressCount(), 0u);
    EXPECT_EQ(::GetCapture(), nullptr);
    // The second "up" came from a release outside the window; it still reached the control because
    // the capture was let go only after it.
    EXPECT_EQ(Events(), (std::vector<std::string>{"down 20,30", "up", "down 25,30", "up"}));

    // Taken again by a move inside; a move over nothing with the buttons up lets it go.
    moveTo(40, 40);
    EXPECT_TRUE(main->HoldsCapture());
    moveTo(-500, 40);
    EXPECT_FALSE(main->HoldsCapture());
    EXPECT_EQ(::GetCapture(), nullptr);
    // Without the capture the system pointer is read, and kept as the last point.
    main->GetCursorPos(point);
    // The expected point is read from the system instead of being written as (-500, 40), so the
    // check holds even if the pointer was kept within the screen.
    POINT expected{0, 0};
    ::GetCursorPos(&expected);
    ::ScreenToClient(mainHandle, &expected);
    EXPECT_EQ(point, (PointT<LONG>{expected.x, expected.y}));
}

// The current cursor is shared by both windows, and SetCursor returns the one that was current
// before the call.
TEST_F(OSWindowTest, TwoWindowsRewriteTheClassCursorOnlyWhenTheCursorChanges) {
    CountedWindow* second = MakeWindow(mainHandle, u"second", 400, 20);
    const HCURSOR a = ::LoadCursorW(nullptr, IDC_IBEAM);
    const HCURSOR b = ::LoadCursorW(nullptr, IDC_WAIT);
    const HCURSOR start = OSWindow::CurrentCursor();
    EXPECT_EQ(main->SetCursor(a), start);
    EXPECT_EQ(reinterpret_cast<HCURSOR>(::GetClassLongPtrW(mainHandle, GCL_HCURSOR)), a);
    // Someone else changes the class cursor: the same cursor again does not rewrite it.
    const HCURSOR other = ::LoadCursorW(nullptr, IDC_CROSS);
    ::SetClassLongPtrW(second->m_hWnd, GCL_HCURSOR, reinterpret_cast<LONG_PTR>(other));
    // The cursor is already current although the other window set it, so the call returns it and
    // leaves the class cursor alone. The foreign cursor still in place on the next line proves
    // that nothing was written.
    EXPECT_EQ(second->SetCursor(a), a);
    EXPECT_EQ(reinterpret_cast<HCURSOR>(::GetClassLongPtrW(second->m_hWnd, GCL_HCURSOR)), other);
    EXPECT_EQ(second->SetCursor(b), a);
    EXPECT_EQ(reinterpret_cast<HCURSOR>(::GetClassLongPtrW(second->m_hWnd, GCL_HCURSOR)), b);
    EXPECT_EQ(OSWindow::CurrentCursor(), b);
    second->Close(0);
}

// The last parameter of the message is the pass number. Passes 0 and 1 return 1 while the
// application reports more work; pass 2 returns 0 even so, which ends the idle loop.
TEST_F(OSWindowTest, IdleKicksDoTheApplicationsIdleWorkAndStopAtTheThirdPass) {
    harness.app->moreIdleWork = true;
    harness.app->idleCalls.clear();
    EXPECT_EQ(Send(WM_KICKIDLE, 0, 0), 1);
    EXPECT_EQ(Send(WM_KICKIDLE, 0, 1), 1);
    EXPECT_EQ(Send(WM_KICKIDLE, 0, 2), 0);
    harness.app->moreIdleWork = false;
    // With no more work, even the first pass returns 0.
    EXPECT_EQ(Send(WM_KICKIDLE, 0, 0), 0);
    // The application is told true only for pass 0, the start of an idle period, and false for
    // passes 1 and 2. The last entry is true because the fourth message started again at 0.
    EXPECT_EQ(harness.app->idleCalls, (std::vector<bool>{true, false, false, true}));
}

TEST_F(OSWindowTest, LosingTheClipboardDropsTheApplicationsCachedContent) {
    // Any text object will do, since the test checks only whether the application still holds one.
    harness.app->SetClipboardText(LStringTable::Create({}));
    ASSERT_TRUE(harness.app->GetClipboardText());
    Send(WM_DESTROYCLIPBOARD);
    EXPECT_FALSE(harness.app->GetClipboardText());
    // The delayed formats need nothing rendered.
    EXPECT_EQ(Send(WM_RENDERFORMAT, 512), 0);
    EXPECT_EQ(Send(WM_RENDERALLFORMATS), 0);
}

TEST_F(OSWindowTest, KeysCarryTheirModifiers) {
    // The held keys are injected before the message is sent, and the key flags go into the high
    // word of its lParam. An empty event list means that no control may see the key.
    struct Row {
        const char* name;
        std::vector<UINT> held;
        UINT message;
        UINT key;
        WORD keyFlags;
        std::vector<std::string> events;
    };
    // The expected text is built with the same KeyCode functions, so the rows test which modifiers
    // the window derives from key state and flags, not how a code is laid out.
    auto key = [](ULONG virtualKey, bool down, bool repeat, ULONG modifiers) {
        KeyCode code = KeyCode::FromVirtualKey(virtualKey, down, repeat, modifiers);
        return "key " + Hex(code.code) + " " + Hex(code.sidedModifiers);
    };
    auto character = [](WCHAR c, ULONG modifiers) {
        KeyCode code = KeyCode::FromCharacter(c, modifiers);
        return "key " + Hex(code.code) + " " + Hex(code.sidedModifiers);
    };
    // Key messages name the side as well: left Shift is 0x8 + 0x10 = 0x18 and left Windows is
    // 0x200 + 0x400 = 0x600. Alt counts only when the message's flag says so, and the held key
    // then supplies the side, 0x40 + 0x80 = 0xC0. Characters carry Shift and Alt without a side.
    // Key 0 becomes a character when Ctrl and Alt are both held or when it arrives as a system
    // key; with Ctrl alone it is dropped.
    const Row rows[] = {
        {"plain", {}, WM_KEYDOWN, 'A', 0, {key('A', true, false, 0)}},
        {"repeat", {}, WM_KEYDOWN, 'A', KF_REPEAT, {key('A', true, true, 0)}},
        {"key up", {}, WM_KEYUP, 'A', 0, {key('A', false, true, 0)}},
        {"left Shift", {VK_LSHIFT}, WM_KEYDOWN, 'A', 0, {key('A', true, false, 0x18)}},
        {"right Shift", {VK_RSHIFT}, WM_KEYDOWN, 'A', 0, {key('A', true, false, 0x28)}},
        {"left Ctrl", {VK_LCONTROL}, WM_KEYDOWN, 'A', 0, {key('A', true, false, 0x3)}},
        {"right Ctrl", {VK_RCONTROL}, WM_KEYDOWN, 'A', 0, {key('A', true, false, 0x5)}},
        {"left Windows", {VK_LWIN}, WM_KEYDOWN, 'A', 0, {key('A', true, false, 0x600)}},
        {"right Windows", {VK_RWIN}, WM_KEYDOWN, 'A', 0, {key('A', true, false, 0xA00)}},
        {"Alt by the flag",
         {VK_LMENU},
         WM_SYSKEYDOWN,
         'A',
         KF_ALTDOWN,
         {key('A', true, false, 0xC0)}},
        {"right Alt by the flag",
         {VK_RMENU},
         WM_SYSKEYDOWN,
         'A',
         KF_ALTDOWN,
         {key('A', true, false, 0x140)}},
        {"Alt held without the flag", {VK_LMENU}, WM_KEYDOWN, 'A', 0, {key('A', true, false, 0)}},
        {"key 0 with Ctrl and Alt",
         {VK_LCONTROL, VK_LMENU},
         WM_KEYDOWN,
         0,
         KF_ALTDOWN,
         {character(0, 0xC3)}},
        {"key 0 with Ctrl only", {VK_LCONTROL}, WM_KEYDOWN, 0, 0, {}},
        {"system key 0", {}, WM_SYSKEYDOWN, 0, 0, {character(0, 0)}},
        {"character with Shift", {VK_LSHIFT}, WM_CHAR, 'a', 0, {character('a', 0x8)}},
        {"character with Alt flag", {}, WM_CHAR, 'a', KF_ALTDOWN, {character('a', 0x40)}},
        {"character with a Windows key", {VK_RWIN}, WM_CHAR, 'a', 0, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        for (UINT held : row.held)
            plat::InjectKey(held, true);
        // Pressing the held keys produces key messages too. They must be handled before the log is
        // cleared, or they would be counted as events of this row.
        plat::PumpUntilIdle();
        Events().clear();
        Send(row.message, row.key, MAKELPARAM(1, row.keyFlags));
        EXPECT_EQ(Events(), row.events);
        // The keys are let go and the queue drained, so that no modifier stays down for the next
        // row.
        for (UINT held : row.held)
            plat::InjectKey(held, false);
        plat::PumpUntilIdle();
    }
}

// The clip the root control was drawn with: the bounds of the list the window painted.
RectT<double> RootClip() {
    // The first match is the paint under test only if the draw log was cleared before it. If the
    // root was not drawn, the empty rectangle below makes the comparison fail.
    for (const auto& call : RecordingControl::DrawLog())
        if (call.name == "root" && call.hook == "DrawContent")
            return call.clip;
    return {0, 0, 0, 0};
}

TEST_F(OSWindowTest, ThePaintFrameDrawsTheWindowsListUnlessTheContextHoldsTheWholeViewport) {
    // Paints still waiting from the window's creation are finished first, so the log then holds
    // just the one forced below.
    plat::PumpUntilIdle();
    RecordingControl::DrawLog().clear();
    // The root window's own rectangle and a system rectangle elsewhere: both enter the context's
    // list, the controls are drawn with the root window's.
    RCPtr<LRootWindow>(main->GetRootWindow())->InvalidateRect({0, 0, 50, 50});
    // Set apart from the first rectangle on purpose: the root window's list ends at 50 and the
    // context's at 150, so the root's clip tells which list was used.
    const RECT elsewhere{100, 0, 150, 50};
    ::InvalidateRect(mainHandle, &elsewhere, FALSE);
    ::UpdateWindow(mainHandle);
    EXPECT_EQ(RootClip(), (RectT<double>{0, 0, 50, 50}));
    RECT bounds{};
    ASSERT_TRUE(main->GetRenderContext()->GetDirtyList().GetBounds(bounds));
    // The right edge of 150 shows that the system's rectangle did enter the context's list,
    // although the controls were not drawn with it.
    EXPECT_EQ(bounds.right, 150);

    // Only the system's whole-window rectangle: the context's list is exactly the viewport, and
    // the controls are drawn with it.
    RecordingControl::DrawLog().clear();
    ::InvalidateRect(mainHandle, nullptr, FALSE);
    ::UpdateWindow(mainHandle);
    // The client size is read from the window, so the expected clip does not depend on the size
    // the frame left over.
    RectT<LONG> client{0, 0, 0, 0};
    main->GetClientRect(client);
    EXPECT_EQ(RootClip(), (RectT<double>{0, 0, static_cast<double>(client.width),
                                         static_cast<double>(client.height)}));
    EXPECT_EQ(main->GetRenderContext()->GetViewport(), client);
}

TEST_F(OSWindowTest, RunModalReturnsCloseValueWithTheWindowGoneAndMinusOneOnAQuit) {
    CountedWindow* dialog = MakeWindow(mainHandle, u"second", 60, 60);
    // RunModal deletes the dialog when it closes, so the handle and the root window are fetched
    // beforehand for the checks after it.
    const HWND dialogHandle = dialog->m_hWnd;
    RCPtr<LRootWindow> dialogRoot = dialog->GetRootWindow();
    // The close request runs at the loop's first idle kick.
    dialogRoot->RequestClose(7);
    EXPECT_EQ(dialog->RunModal(), 7);
    EXPECT_EQ(CountedWindow::Destroyed(), 1);
    EXPECT_FALSE(::IsWindow(dialogHandle));
    // The parent has to be enabled again on both ways out of the loop, or the user could no longer
    // reach it.
    EXPECT_TRUE(::IsWindowEnabled(mainHandle));
    EXPECT_EQ(dialogRoot->GetServices(), nullptr);

    // A quit message ends the loop with -1, is posted again and leaves the window.
    dialog = MakeWindow(mainHandle, u"second", 60, 60);
    ::PostQuitMessage(3);
    EXPECT_EQ(dialog->RunModal(), -1);
    EXPECT_TRUE(::IsWindow(dialog->m_hWnd));
    EXPECT_FALSE(dialog->IsModal());
    EXPECT_TRUE(::IsWindowEnabled(mainHandle));
    MSG quit{};
    // The quit message is removed here, which also keeps it from ending a later message loop in
    // this thread. Its parameter must still be the 3 that was posted.
    EXPECT_TRUE(::PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    EXPECT_EQ(quit.wParam, 3u);
    // The quit ended the loop without closing the dialog, so it is closed here; together with the
    // first dialog that makes two deletions.
    dialog->Close(0);
    EXPECT_EQ(CountedWindow::Destroyed(), 2);
}

TEST_F(OSWindowTest, AModelessWindowClosingFromItsOwnIdleWorkGoesAfterTheCall) {
    CountedWindow* second = MakeWindow(mainHandle, u"second", 400, 20);
    const HWND handle = second->m_hWnd;
    RCPtr<LRootWindow> root = second->GetRootWindow();
    root->RequestClose(0);
    // Only the root window's own idle work holds it while the window closes.
    LRootWindow* raw = root.Get();
    // Once this reference is dropped, the close inside DoIdleWork could free the root window while
    // its own method is still running, so the method has to hold itself. The raw pointer must not
    // be used after the call.
    root = nullptr;
    EXPECT_FALSE(raw->DoIdleWork(true));
    EXPECT_EQ(CountedWindow::Destroyed(), 1);
    EXPECT_FALSE(::IsWindow(handle));
    EXPECT_EQ(harness.app->GetRootWindowCount(), 1u);
}

TEST_F(OSWindowTest, TheMainWindowWritesItsPlacementWhenDestroyed) {
    // Starts from an empty registry, so a value found later was written by this test's window.
    plat::ResetProcessRegistry();
    CWinApp mfcApp;
    ASSERT_TRUE(AfxWinInit(GetModuleHandleW(nullptr), nullptr, nullptr, SW_SHOW));
    // With a registry key set, the profile functions use the registry instead of an INI file.
    mfcApp.SetRegistryKey(u"VX OSWindowTest");
    // The class name doubles as the profile section in which the placement is stored, as the read
    // below shows.
    SetWindowClassName(u"OSWindowTestClass");
    WINDOWPLACEMENT before{};
    // The call requires the structure's size to be filled in first.
    before.length = sizeof(before);
    ASSERT_TRUE(::GetWindowPlacement(mainHandle, &before));
    // The placement above was read before this, because the handle is no longer valid once the
    // window is closed.
    main->Close(0);
    main = nullptr;
    LPBYTE data = nullptr;
    UINT bytes = 0;
    ASSERT_TRUE(mfcApp.GetProfileBinary(u"OSWindowTestClass", u"WP", &data, &bytes));
    // 44 bytes is a whole WINDOWPLACEMENT: three 4-byte values, two points of 8 bytes and a
    // rectangle of 16.
    ASSERT_EQ(bytes, 44u);
    EXPECT_EQ(std::memcmp(data, &before, 44), 0);
    // GetProfileBinary allocates the buffer with new[] and leaves it to the caller.
    delete[] data;
    // The class name is global to the process, so it is put back to null for the tests that
    // follow.
    SetWindowClassName(nullptr);
    AfxWinTerm();
}

TEST_F(OSWindowTest, WindowsGetTheirClassStyleAndTheClippingStyles) {
    EXPECT_EQ(::GetClassLongPtrW(mainHandle, GCL_STYLE),
              static_cast<ULONG_PTR>(CS_OWNDC | CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW));
    const LONG_PTR style = ::GetWindowLongPtrW(mainHandle, GWL_STYLE);
    // The style MakeWindow passes contains neither clipping flag, so both were added while the
    // window was created. The mask leaves the other style bits out of the comparison.
    EXPECT_EQ(style & (WS_CLIPSIBLINGS | WS_CLIPCHILDREN), WS_CLIPSIBLINGS | WS_CLIPCHILDREN);
    // The application's class name gets its own class, registered once.
    SetWindowClassName(u"OSWindowTestApp");
    auto* first = new OSWindow;
    ASSERT_TRUE(
        first->CreateEx(0, u"OSWindowTestApp", u"A", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr));
    // The second window uses the name when the class already exists, so its creation must not fail
    // on a repeated registration.
    auto* second = new OSWindow;
    ASSERT_TRUE(
        second->CreateEx(0, u"OSWindowTestApp", u"B", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr));
    WCHAR name[64]{};
    ::GetClassNameW(second->m_hWnd, name, 64);
    EXPECT_EQ(std::u16string(name), u"OSWindowTestApp");
    EXPECT_EQ(::GetClassLongPtrW(second->m_hWnd, GCL_STYLE),
              static_cast<ULONG_PTR>(CS_OWNDC | CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW));
    first->Close(0);
    second->Close(0);
    SetWindowClassName(nullptr);
}

TEST_F(OSWindowTest, TheClientSizeFollowsTheRootControlsLimitsAndIsAtLeastOnePixel) {
    // Dragging the frame to nothing keeps one client pixel.
    RECT window{};
    ::GetWindowRect(mainHandle, &window);
    RECT client{};
    ::GetClientRect(mainHandle, &client);
    // A client rectangle starts at 0, 0, so its right and bottom are its width and height; what
    // remains of the window rectangle is the frame.
    const LONG frameWidth = (window.right - window.left) - client.right;
    const LONG frameHeight = (window.bottom - window.top) - client.bottom;
    // An empty rectangle stands for a frame dragged to nothing; the handler corrects it in place
    // through the pointer in the message.
    RECT dragged{window.left, window.top, window.left, window.top};
    Send(WM_SIZING, WMSZ_BOTTOMRIGHT, reinterpret_cast<LPARAM>(&dragged));
    EXPECT_EQ(dragged.right - dragged.left, frameWidth + 1);
    EXPECT_EQ(dragged.bottom - dragged.top, frameHeight + 1);

    // A root control with a maximum width and a minimum height: the dragged rectangle keeps its
    // left and top and gets the client size they allow.
    CountedWindow* limited = MakeWindow(mainHandle, u"limited", 400, 20);
    ::GetWindowRect(limited->m_hWnd, &window);
    ::GetClientRect(limited->m_hWnd, &client);
    // Asks for a client area of 400 x 100. The maximum width cuts 400 to 250 and the minimum
    // height raises 100 to 150. The frame was measured again because this window is a popup, not
    // an overlapped window.
    RECT wide{50, 60, 50 + 400 + (window.right - window.left) - client.right,
              60 + 100 + (window.bottom - window.top) - client.bottom};
    limited->ConstrainWindowRect(wide);
    EXPECT_EQ(wide.left, 50);
    EXPECT_EQ(wide.top, 60);
    EXPECT_EQ(wide.right - wide.left, 250 + (window.right - window.left) - client.right);
    EXPECT_EQ(wide.bottom - wide.top, 150 + (window.bottom - window.top) - client.bottom);
    limited->Close(0);
}

// The window's remaining handlers and services, one row each: what the row does to the main
// window, and what must hold afterwards.
TEST_F(OSWindowTest, FocusMovesDisplayPowerTitleTopmostAndFrameArithmetic) {
    RCPtr<LRootWindow> root(main->GetRootWindow());
    // True when the bounds of the root window's dirty list are exactly the client area. The check
    // takes the rectangles out of the list, so it can be asked once per change.
    auto wholeClientDirty = [&] {
        LRectList dirty;
        root->TakeDirtyRects(dirty);
        RECT bounds{};
        const PointT<LONG> size = root->GetClientSize();
        return dirty.GetBounds(bounds) && bounds.left == 0 && bounds.top == 0 &&
               bounds.right == size.x && bounds.bottom == size.y;
    };
    // Pumps first, because handling waiting messages can add rectangles, and then takes what is
    // left so that a row starts with an empty list.
    auto clean = [&] {
        plat::PumpUntilIdle();
        LRectList dirty;
        root->TakeDirtyRects(dirty);
    };
    auto placeAt = [&](int x, int y) {
        ::SetWindowPos(mainHandle, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    };
    struct Row {
        const char* what;
        std::function<void()> act;
        std::function<bool()> holds;
    };
    // The rows run in order on the same window and nothing is reset between them, so "topmost off"
    // undoes the row before it and a move starts where the last one ended.
    const Row rows[] = {
        {"focus loss releases the capture",
         [&] {
             POINT inside{20, 30};
             ::ClientToScreen(mainHandle, &inside);
             plat::InjectMouseMove(inside.x, inside.y);
             plat::PumpUntilIdle();
             EXPECT_TRUE(main->HoldsCapture());
             Send(WM_KILLFOCUS);
         },
         [&] { return !main->HoldsCapture() && ::GetCapture() == nullptr; }},
        {"back from off the work area the whole window is repainted",
         [&] {
             const RectT<LONG> area = GetFrameworkApp()->GetWorkArea();
             // The left edge goes 40 pixels beyond the work area. Cleaning before the move back
             // means that the dirty list checked afterwards comes from the return alone.
             placeAt(area.x - 40, area.y + 20);
             clean();
             placeAt(area.x + 10, area.y + 20);
         },
         wholeClientDirty},
        {"a move inside the work area repaints nothing",
         [&] {
             const RectT<LONG> area = GetFrameworkApp()->GetWorkArea();
             // Both positions are inside the work area. In the check the empty test has to come
             // first, because the other one takes the list's contents.
             placeAt(area.x + 20, area.y + 20);
             clean();
             placeAt(area.x + 30, area.y + 20);
         },
         [&] { return root->GetDirtyList().IsEmpty() && !wholeClientDirty(); }},
        {"a display change invalidates the client",
         [&] {
             clean();
             Send(WM_DISPLAYCHANGE, 32, MAKELPARAM(1024, 768));
         },
         wholeClientDirty},
        {"a power message invalidates the client",
         [&] {
             clean();
             Send(WM_POWERBROADCAST, 0x12); // resumed
         },
         wholeClientDirty},
        {"topmost on", [&] { EXPECT_EQ(main->SetTopmost(true), S_OK); },
         [&] { return (::GetWindowLongPtrW(mainHandle, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0; }},
        {"topmost off", [&] { EXPECT_EQ(main->SetTopmost(false), S_OK); },
         [&] { return (::GetWindowLongPtrW(mainHandle, GWL_EXSTYLE) & WS_EX_TOPMOST) == 0; }},
        {"a window rectangle is the client's, the frame around it",
         [&] {
             // The rectangle is given as left, top, width and height in screen coordinates and
             // describes the client area, so the window's own edges must end up left of 40 and
             // above 60.
             EXPECT_EQ(main->SetWindowRect({40, 60, 200, 100}), S_OK);
         },
         [&] {
             RECT client{};
             ::GetClientRect(mainHandle, &client);
             POINT origin{0, 0};
             ::ClientToScreen(mainHandle, &origin);
             RECT window{};
             ::GetWindowRect(mainHandle, &window);
             return origin.x == 40 && origin.y == 60 && client.right == 200 &&
                    client.bottom == 100 && window.left < 40 && window.top < 60;
         }},
    };
    for (const Row& row : rows) {
        row.act();
        EXPECT_TRUE(row.holds()) << row.what;
    }

    // A child window's title names its frame too; a popup's does not.
    CFrameWnd frame;
    ASSERT_TRUE(frame.CreateEx(0, nullptr, u"Frame", WS_OVERLAPPEDWINDOW, 0, 0, 400, 300, nullptr,
                               nullptr));
    auto* child = new OSWindow;
    ASSERT_TRUE(
        child->CreateEx(0, nullptr, u"Child", WS_CHILD, 0, 0, 100, 100, frame.m_hWnd, nullptr));
    EXPECT_EQ(child->SetWindowTitle(u"Titled"), S_OK);
    auto title = [](HWND window) {
        WCHAR text[64] = {};
        ::GetWindowTextW(window, text, 64);
        return std::u16string(text);
    };
    EXPECT_EQ(title(child->m_hWnd), u"Titled");
    // The frame was created as "Frame", so this title can only have come through the child.
    EXPECT_EQ(title(frame.m_hWnd), u"Titled");
    child->Close(0);
    auto* popup = new OSWindow;
    ASSERT_TRUE(
        popup->CreateEx(0, nullptr, u"Popup", WS_POPUP, 0, 0, 100, 100, frame.m_hWnd, nullptr));
    EXPECT_EQ(popup->SetWindowTitle(u"Popped"), S_OK);
    // The frame keeps the title the child gave it, although it was passed as the popup's parent as
    // well.
    EXPECT_EQ(title(frame.m_hWnd), u"Titled");
    popup->Close(0);
    frame.DestroyWindow();
    // Handles what the destroyed windows left in the queue before the fixture closes the main
    // window.
    plat::PumpUntilIdle();
}

} // namespace
} // namespace VX
