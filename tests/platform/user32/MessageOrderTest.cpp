// The order in which a thread's queue gives its messages, WM_QUIT and timers, and the errors
// of calls on bad handles.
#include "tests/platform/user32/WindowFixture.h"

#include "platform/base/Status.h"
#include "platform/base/UserFaults.h"
#include "platform/win32/LastError.h"

namespace user32test {
namespace {

// Checks what one thread's queue hands out when several kinds of message wait at once, and what
// calls report on handles that are dead or made up. Shown creates a window and leaves the queue
// and the log empty. Tests then post, inject or advance the clock, and either take messages by
// hand with GetMessageW and PeekMessageW or Pump them into the recorder. Timers follow the clock
// that Advance moves, and scoped fault plans make chosen calls fail.
class MessageOrderTest : public WindowFixture {
protected:
    HWND Shown(RECT r = {100, 100, 400, 300}) {
        HWND w = Make(Class(u"OrderTest"), WS_OVERLAPPEDWINDOW, r);
        ShowWindow(w, SW_SHOW);
        Pump();
        recorder.seen.clear();
        return w;
    }
};

TEST_F(MessageOrderTest, PostedQuitInputPaintAndTimerComeInThatOrder) {
    HWND w = Shown();
    plat::InjectMouseMove(200, 200);
    // Delivers the move now, so that the press is the only mouse input waiting later.
    Pump();
    SetTimer(w, 7, 100, nullptr);
    // The timer and the quit are set up before the message is posted, so the order checked below
    // cannot be that of the calls.
    PostQuitMessage(5);
    PostMessageW(w, WM_USER + 1, 11, 12);
    plat::InjectMouseButton(plat::MouseButton::Left, true);
    InvalidateRect(w, nullptr, FALSE);
    // Reaches the 100 ms period exactly, so the timer is due before anything is taken.
    Advance(100);

    MSG msg;
    ASSERT_TRUE(GetMessageW(&msg, nullptr, 0, 0));
    EXPECT_EQ(msg.message, WM_USER + 1u);
    EXPECT_EQ(msg.wParam, 11u);
    // The quit makes GetMessageW return FALSE and carries the exit code, yet the queue goes on
    // working and gives the input after it.
    EXPECT_FALSE(GetMessageW(&msg, nullptr, 0, 0));
    EXPECT_EQ(msg.message, WM_QUIT);
    EXPECT_EQ(msg.wParam, 5u);
    ASSERT_TRUE(GetMessageW(&msg, nullptr, 0, 0));
    EXPECT_EQ(msg.message, WM_LBUTTONDOWN);
    EXPECT_EQ(msg.hwnd, w);
    ASSERT_TRUE(GetMessageW(&msg, nullptr, 0, 0));
    EXPECT_EQ(msg.message, WM_PAINT);
    // Until the window is validated WM_PAINT would be given again, and the timer, which ranks
    // lower, would keep waiting.
    DispatchMessageW(&msg); // validates
    ASSERT_TRUE(GetMessageW(&msg, nullptr, 0, 0));
    EXPECT_EQ(msg.message, WM_TIMER);
    EXPECT_EQ(msg.wParam, 7u);
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
    KillTimer(w, 7);
}

TEST_F(MessageOrderTest, PeekingTheQuitLeavesItAndNoFilterHidesIt) {
    HWND w = Shown();
    PostQuitMessage(3);
    MSG msg;
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(msg.message, WM_QUIT);
    // The range holds WM_USER alone, yet the quit is given, window filter or not.
    ASSERT_TRUE(PeekMessageW(&msg, w, WM_USER, WM_USER, PM_NOREMOVE));
    EXPECT_EQ(msg.message, WM_QUIT);
    EXPECT_EQ(msg.wParam, 3u);
    // A posted message, though filtered out, still comes before the quit.
    PostMessageW(w, WM_USER, 0, 0);
    // The filter shuts out WM_USER. The quit ignores filters but is held back as long as that
    // posted message waits.
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, WM_APP, WM_APP, PM_NOREMOVE));
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_USER);
    EXPECT_EQ(GetMessageW(&msg, nullptr, 0, 0), FALSE);
    // The quit is given once; GetMessageW has taken it.
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
}

TEST_F(MessageOrderTest, MissedTimerPeriodsGiveOneTimerMessage) {
    HWND w = Shown();
    ASSERT_EQ(SetTimer(w, 1, 100, nullptr), 1u);
    // Covers the periods due at 100 and 200 ms, which merge into one message.
    Advance(250);
    MSG msg;
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_TIMER);
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
    // Due times stay on the original grid: counted from the retrieval at 250 ms, the next would be
    // due at 350 and this peek would find nothing.
    Advance(50); // the third period falls due at 300 ms
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_TIMER);
    EXPECT_TRUE(KillTimer(w, 1));
    Advance(500);
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_FALSE(KillTimer(w, 1));
}

TEST_F(MessageOrderTest, MovesToOneWindowCoalesce) {
    HWND w = Shown();
    plat::InjectMouseMove(150, 150);
    // Replaces the move still waiting in the queue, so only 160,170 is delivered.
    plat::InjectMouseMove(160, 170);
    Pump();
    const std::vector<UINT> moves = recorder.Messages(w, {WM_MOUSEMOVE});
    ASSERT_EQ(moves.size(), 1u);
    for (const Seen& s : recorder.seen)
        if (s.message == WM_MOUSEMOVE) {
            // With the client origin at 104,124 this becomes 56,46.
            POINT client{160, 170};
            ScreenToClient(w, &client);
            EXPECT_EQ(GET_X_LPARAM(s.lParam), client.x);
            EXPECT_EQ(GET_Y_LPARAM(s.lParam), client.y);
        }
}

TEST_F(MessageOrderTest, CallsOnBadHandlesFailWithTheirErrorCode) {
    HWND live = Shown();
    // A handle that was good once, as against `never`, which is just a number.
    HWND gone = Make(Class(u"OrderTest"), WS_OVERLAPPEDWINDOW, {0, 0, 10, 10});
    ASSERT_TRUE(DestroyWindow(gone));
    const HWND never = reinterpret_cast<HWND>(static_cast<ULONG_PTR>(0x7777));
    struct Case {
        const char* call;
        std::function<LONG_PTR()> run;
        // What the call returns on failure: 0 except for GetMessageW, where 0 would mean a quit
        // and failure is -1.
        LONG_PTR result;
        DWORD error;
    };
    // A dead or made-up window gives 1400; a bad thread id, index, class name or missing parent
    // has a code of its own.
    const Case cases[] = {
        {"PostMessageW", [&] { return LONG_PTR(PostMessageW(gone, WM_USER, 0, 0)); }, 0, 1400},
        {"SendMessageW", [&] { return SendMessageW(never, WM_USER, 0, 0); }, 0, 1400},
        {"GetMessageW filter",
         [&] {
             MSG m;
             return LONG_PTR(GetMessageW(&m, gone, 0, 0));
         },
         -1, 1400},
        {"DispatchMessageW",
         [&] {
             MSG m{gone, WM_USER, 0, 0, 0, {}};
             return DispatchMessageW(&m);
         },
         0, 1400},
        {"DestroyWindow", [&] { return LONG_PTR(DestroyWindow(gone)); }, 0, 1400},
        {"DefWindowProcW", [&] { return DefWindowProcW(gone, WM_CLOSE, 0, 0); }, 0, 1400},
        {"ShowWindow", [&] { return LONG_PTR(ShowWindow(gone, SW_SHOW)); }, 0, 1400},
        {"SetTimer", [&] { return LONG_PTR(SetTimer(gone, 1, 10, nullptr)); }, 0, 1400},
        {"GetClientRect",
         [&] {
             RECT r;
             return LONG_PTR(GetClientRect(gone, &r));
         },
         0, 1400},
        {"SetWindowLongPtrW", [&] { return SetWindowLongPtrW(gone, GWLP_USERDATA, 1); }, 0, 1400},
        {"PostThreadMessageW",
         [&] { return LONG_PTR(PostThreadMessageW(0xFFFFFFF0u, WM_USER, 0, 0)); }, 0, 1444},
        {"GetWindowLongPtrW index", [&] { return GetWindowLongPtrW(live, 1000); }, 0, 1413},
        {"CreateWindowExW class",
         [&] {
             return reinterpret_cast<LONG_PTR>(CreateWindowExW(
                 0, u"NoSuchClass", u"", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr));
         },
         0, 1407},
        {"CreateWindowExW child without parent",
         [&] {
             return reinterpret_cast<LONG_PTR>(CreateWindowExW(
                 0, u"STATIC", u"", WS_CHILD, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr));
         },
         0, 1406},
    };
    for (const Case& c : cases) {
        // Cleared for each row, so a code left by the row before cannot pass for this one's.
        SetLastError(0);
        EXPECT_EQ(c.run(), c.result) << c.call;
        EXPECT_EQ(GetLastError(), c.error) << c.call;
    }
}

TEST_F(MessageOrderTest, AWindowThatDestroysItselfOnCloseAndAsksForTheDefaultIsDestroyedOnce) {
    HWND w = Shown();
    // The default for WM_CLOSE destroys the window too. Here it meets a handle that is already
    // dead, so it fails with the 1400 checked below and no second WM_DESTROY is sent.
    recorder.handlers[WM_CLOSE] = [](HWND self, WPARAM wp, LPARAM lp) {
        DestroyWindow(self);
        return DefWindowProcW(self, WM_CLOSE, wp, lp);
    };
    plat::InjectClose(w);
    Pump();
    EXPECT_FALSE(IsWindow(w));
    EXPECT_EQ(recorder.Count(w, WM_DESTROY), 1);
    EXPECT_EQ(recorder.Count(w, WM_NCDESTROY), 1);
    EXPECT_EQ(GetLastError(), 1400u);
}

TEST_F(MessageOrderTest, CreationAndDestructionSendTheirMessagesInOrder) {
    HWND parent = Make(Class(u"OrderTest"), WS_OVERLAPPEDWINDOW, {0, 0, 200, 200});
    HWND child = Make(Class(u"OrderTest"), WS_CHILD | WS_VISIBLE, {10, 10, 50, 50}, parent);
    EXPECT_EQ(recorder.Messages(child),
              (std::vector<UINT>{WM_NCCREATE, WM_CREATE, WM_SIZE, WM_MOVE, WM_SHOWWINDOW,
                                 WM_WINDOWPOSCHANGING, WM_WINDOWPOSCHANGED}));
    recorder.seen.clear();
    ASSERT_TRUE(DestroyWindow(parent));
    // Pairs, because the order between the two windows counts and Messages looks at one window
    // only.
    std::vector<std::pair<HWND, UINT>> order;
    for (const Seen& s : recorder.seen)
        if (s.message == WM_DESTROY || s.message == WM_NCDESTROY)
            order.push_back({s.window, s.message});
    // The child goes between the parent's two messages, so it still exists while the parent
    // handles WM_DESTROY and is gone by the parent's WM_NCDESTROY.
    EXPECT_EQ(order, (std::vector<std::pair<HWND, UINT>>{{parent, WM_DESTROY},
                                                         {child, WM_DESTROY},
                                                         {child, WM_NCDESTROY},
                                                         {parent, WM_NCDESTROY}}));
    EXPECT_FALSE(IsWindow(child));
}

TEST_F(MessageOrderTest, UserDataKeepsAWholePointer) {
    HWND w = Shown();
    // Wider than 32 bits: a slot cut to 32 would give back 0x5678ABCD.
    const LONG_PTR pointer = static_cast<LONG_PTR>(0x7FFF12345678ABCDll);
    SetWindowLongPtrW(w, GWLP_USERDATA, pointer);
    EXPECT_EQ(GetWindowLongPtrW(w, GWLP_USERDATA), pointer);
}

} // namespace
} // namespace user32test

namespace user32test {
namespace {

TEST_F(MessageOrderTest, TheLayersFaultSitesFailTheirCalls) {
    HWND w = Shown();
    struct Case {
        const char* site;
        // Narrows the plan by what the call is given: the class name for CreateWindowExW, where
        // `static` also fits STATIC, or the action's number for SystemParametersInfoW, where 48 is
        // SPI_GETWORKAREA.
        std::u16string argument;
        std::function<bool()> fails; // true when the call failed
    };
    const Case cases[] = {
        {"CreateWindowExW", u"static",
         [] {
             return !CreateWindowExW(0, u"STATIC", u"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                                     nullptr, nullptr);
         }},
        {"RegisterClassW", u"",
         [] {
             WNDCLASSW wc{};
             wc.lpfnWndProc = DefWindowProcW;
             wc.lpszClassName = u"FaultedClass";
             return !RegisterClassW(&wc);
         }},
        {"SystemParametersInfoW", u"48",
         [] {
             RECT r;
             return !SystemParametersInfoW(SPI_GETWORKAREA, 0, &r, 0);
         }},
        {"SetCursorPos", u"", [] { return !SetCursorPos(5, 5); }},
        {"RedrawWindow", u"", [w] { return !RedrawWindow(w, nullptr, nullptr, RDW_INVALIDATE); }},
    };
    for (const Case& c : cases) {
        // Made anew in each pass, so the count of calls starts afresh and the plan ends with its
        // row.
        plat::ScopedUserFault fault(c.site, c.argument, plat::FaultPlan::Nth(1));
        EXPECT_TRUE(c.fails()) << c.site;
        EXPECT_FALSE(c.fails()) << c.site; // only the first call
    }
    // A class-name plan leaves other classes alone.
    plat::ScopedUserFault fault("CreateWindowExW", u"OtherClass", plat::FaultPlan::Always());
    HWND still = CreateWindowExW(0, u"STATIC", u"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr,
                                 nullptr);
    EXPECT_NE(still, nullptr);
    DestroyWindow(still);
    // The second, successful call in the RegisterClassW row left this class registered.
    UnregisterClassW(u"FaultedClass", nullptr);
}

} // namespace
} // namespace user32test
