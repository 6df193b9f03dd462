// Window objects and message maps: the most derived handler wins, parameters are cracked, an
// unlisted message gets the default processing (the class's own procedure, then
// DefWindowProcW), Default() inside a handler, the object attached before WM_NCCREATE,
// PreCreateWindow's changes, a window that destroys and deletes itself on WM_CLOSE, failed
// creations, window classes and frames.
#include "platform/mfc/Mfc.h"
#include "tests/platform/user32/WindowFixture.h"

#include <string>
#include <vector>

namespace {

using user32test::WindowFixture;

// The handlers append one text line per call, so a test can check order and cracked parameters in
// a single comparison. It is shared by the whole program, which is why the fixture's constructor
// empties it before each test.
std::vector<std::string> gLog;

class BaseWnd : public CWnd {
public:
    // The handler is not virtual. DerivedWnd wins only because its own message map is searched
    // before this one, so a "base lbutton" line in the log would mean a wrong search order.
    afx_msg void OnLButtonDown(UINT, CPoint) { gLog.push_back("base lbutton"); }
    afx_msg void OnKeyDown(UINT key, UINT repeat, UINT flags) {
        gLog.push_back("key " + std::to_string(key) + " " + std::to_string(repeat) + " " +
                       std::to_string(flags));
    }
    // Folds both parameters into one number so that the result shows each arrived in its place: 3
    // and 4 give 3 * 1000 + 4 = 3004, while swapped they would give 4003.
    afx_msg LRESULT OnUser(WPARAM wParam, LPARAM lParam) {
        return static_cast<LRESULT>(wParam * 1000 + static_cast<WPARAM>(lParam));
    }

    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(BaseWnd, CWnd)
ON_WM_LBUTTONDOWN()
ON_WM_KEYDOWN()
ON_MESSAGE(WM_USER, OnUser)
END_MESSAGE_MAP()

class DerivedWnd : public BaseWnd {
public:
    ~DerivedWnd() override { ++destroyed; }

    // Static so that it can still be read after the object has deleted itself. It keeps counting
    // from test to test, so a test that checks it sets it to 0 first.
    static inline int destroyed = 0;
    std::vector<UINT> procMessages; // what WindowProc saw, in order
    bool attachedAtNcCreate = false;
    int postNcDestroyCalls = 0;
    // Starts as a non-null marker. Finding null here later proves both that PostNcDestroy ran and
    // that m_hWnd was already cleared by then.
    HWND handleAtPostNcDestroy = reinterpret_cast<HWND>(1);
    LRESULT defaultAfterDestroy = -1;
    bool deleteOnClose = false;
    COPYDATASTRUCT* copyData = nullptr;
    CWnd* copySender = nullptr;

    // Records before dispatching, because OnClose may delete the object inside the base call.
    // Nothing of the object may be touched once that call returns.
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        procMessages.push_back(message);
        if (message == WM_NCCREATE)
            attachedAtNcCreate = CWnd::FromHandlePermanent(m_hWnd) == this;
        return CWnd::WindowProc(message, wParam, lParam);
    }
    // Neither calls the base nor deletes the object, so a DerivedWnd can live on the stack and its
    // counters can be read after its window is gone.
    void PostNcDestroy() override {
        ++postNcDestroyCalls;
        handleAtPostNcDestroy = m_hWnd;
    }

    afx_msg void OnLButtonDown(UINT flags, CPoint point) {
        gLog.push_back("derived lbutton " + std::to_string(flags) + " " + std::to_string(point.x) +
                       "," + std::to_string(point.y));
    }
    afx_msg BOOL OnMouseWheel(UINT flags, short delta, CPoint point) {
        gLog.push_back("wheel " + std::to_string(flags) + " " + std::to_string(delta) + " " +
                       std::to_string(point.x) + "," + std::to_string(point.y));
        // An unusual value, so that finding it as the result of SendMessageW shows the handler's
        // own answer was passed back, not a plain TRUE or a default.
        return 77;
    }
    afx_msg void OnSize(UINT type, int width, int height) {
        gLog.push_back("size " + std::to_string(type) + " " + std::to_string(width) + "x" +
                       std::to_string(height));
    }
    afx_msg void OnMove(int x, int y) {
        gLog.push_back("move " + std::to_string(x) + "," + std::to_string(y));
    }
    afx_msg void OnSysCommand(UINT command, LPARAM) {
        gLog.push_back("syscommand " + std::to_string(command));
        // Takes no arguments: it works on the message now being handled, so the original wParam
        // and lParam go on to the default processing.
        Default();
    }
    afx_msg BOOL OnCopyData(CWnd* sender, COPYDATASTRUCT* data) {
        copySender = sender;
        copyData = data;
        return TRUE;
    }
    afx_msg void OnClose() {
        if (!deleteOnClose) {
            Default();
            return;
        }
        // The whole destruction, WM_DESTROY, WM_NCDESTROY and PostNcDestroy, runs inside this
        // call, so postNcDestroyCalls is already 1 when the log line below is built.
        DestroyWindow();
        // Called on purpose with the window already gone. The member starts at -1, so the 0 in the
        // log must come from this call.
        defaultAfterDestroy = Default();
        gLog.push_back("close " + std::to_string(postNcDestroyCalls) + " " +
                       std::to_string(defaultAfterDestroy));
        // Has to come last, since the log line above still reads members.
        delete this;
    }

    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(DerivedWnd, BaseWnd)
ON_WM_LBUTTONDOWN()
ON_WM_MOUSEWHEEL()
ON_WM_SIZE()
ON_WM_MOVE()
ON_WM_SYSCOMMAND()
ON_WM_COPYDATA()
ON_WM_CLOSE()
END_MESSAGE_MAP()

class MessageMapTest : public WindowFixture {
protected:
    MessageMapTest() { gLog.clear(); }

    // Returns the object with its own type, so a test can create and keep it in one line. The
    // check is an EXPECT because gtest's ASSERT macros only work in functions that return void.
    template <class W>
    W* Create(W* w, DWORD style = WS_OVERLAPPEDWINDOW, HWND parent = nullptr) {
        EXPECT_TRUE(w->CreateEx(0, Class(u"MfcRecorded"), u"title", style, 10, 20, 300, 200, parent,
                                nullptr));
        return w;
    }
};

TEST_F(MessageMapTest, TheMostDerivedHandlerAnswersWithItsParametersCracked) {
    DerivedWnd* w = Create(new DerivedWnd);
    // Kept apart from the object, as the handle is still needed for IsWindow after the object has
    // been deleted.
    const HWND h = w->m_hWnd;
    EXPECT_TRUE(w->attachedAtNcCreate);
    ASSERT_FALSE(w->procMessages.empty());
    EXPECT_EQ(w->procMessages.front(), WM_NCCREATE) << "the object saw the window's first message";
    // Drops whatever size and move lines the creation itself logged, so that the comparison below
    // covers just the messages sent here.
    gLog.clear();

    // MK_LBUTTON | MK_SHIFT is 1 + 4 = 5. The x of -5 travels as the word 0xFFFB and must be
    // sign-extended again; read as unsigned it would be logged as 65531.
    SendMessageW(h, WM_LBUTTONDOWN, MK_LBUTTON | MK_SHIFT, MAKELPARAM(static_cast<WORD>(-5), 7));
    // The low word 0x0003 is the repeat count 3 and the high word 0x401C gives the flags 16412.
    // DerivedWnd lists no WM_KEYDOWN, so this also shows the search going on into BaseWnd's map.
    SendMessageW(h, WM_KEYDOWN, VK_RETURN, static_cast<LPARAM>(0x401C0003));
    // The high word of wParam is the signed wheel distance and the low word the keys, so -240 and
    // MK_CONTROL (8) must come out as separate arguments.
    EXPECT_EQ(SendMessageW(h, WM_MOUSEWHEEL, MAKEWPARAM(MK_CONTROL, static_cast<WORD>(-240)),
                           MAKELPARAM(100, static_cast<WORD>(-3))),
              77);
    SendMessageW(h, WM_SIZE, SIZE_MAXIMIZED, MAKELPARAM(640, 480));
    SendMessageW(h, WM_MOVE, 0, MAKELPARAM(static_cast<WORD>(-8), 30));
    EXPECT_EQ(SendMessageW(h, WM_USER, 3, 4), 3004);
    EXPECT_EQ(gLog,
              (std::vector<std::string>{"derived lbutton 5 -5,7", "key 13 3 16412",
                                        "wheel 8 -240 100,-3", "size 2 640x480", "move -8,30"}));

    // A window argument comes as an object: the attached one, or a temporary for any other.
    HWND other = Make(Class(u"MfcRecorded"), WS_OVERLAPPED, {0, 0, 10, 10});
    char bytes[] = "abc";
    COPYDATASTRUCT data{1125, 4, bytes};
    EXPECT_EQ(SendMessageW(h, WM_COPYDATA, reinterpret_cast<WPARAM>(other),
                           reinterpret_cast<LPARAM>(&data)),
              TRUE);
    EXPECT_EQ(w->copyData, &data);
    ASSERT_NE(w->copySender, nullptr);
    EXPECT_EQ(w->copySender->m_hWnd, other);
    // A temporary object stays out of the permanent map, so wrapping a foreign handle does not
    // make the window look attached.
    EXPECT_EQ(CWnd::FromHandlePermanent(other), nullptr);
    EXPECT_EQ(CWnd::FromHandle(other), w->copySender) << "one temporary per handle";
    // With the window as its own sender, the lookup must find the attached object itself and not
    // make a temporary beside it.
    SendMessageW(h, WM_COPYDATA, reinterpret_cast<WPARAM>(h), reinterpret_cast<LPARAM>(&data));
    EXPECT_EQ(w->copySender, w);
    delete w;
    EXPECT_FALSE(IsWindow(h)) << "an attached object takes its window with it";
}

TEST_F(MessageMapTest, UnlistedMessagesAndDefaultReachTheClassProcedureThenDefWindowProc) {
    DerivedWnd* w = Create(new DerivedWnd);
    const HWND h = w->m_hWnd;
    recorder.seen.clear();

    // Goes from WindowProc through both maps without a match, then to the recording class
    // procedure, and at last to DefWindowProcW, which stores the text that is read back below.
    EXPECT_TRUE(SetWindowTextW(h, u"set by default")); // not listed anywhere
    WCHAR text[32];
    GetWindowTextW(h, text, 32);
    EXPECT_EQ(std::u16string(text), u"set by default");
    EXPECT_EQ(recorder.Count(h, WM_SETTEXT), 1);

    SendMessageW(h, WM_LBUTTONDOWN, 0, 0); // handled without Default
    // A handler that does not call Default ends the message there, so the class procedure must not
    // see it.
    EXPECT_EQ(recorder.Count(h, WM_LBUTTONDOWN), 0);

    SendMessageW(h, WM_SYSCOMMAND, SC_MINIMIZE, 0); // the handler asks for the default
    EXPECT_EQ(recorder.Count(h, WM_SYSCOMMAND), 1);
    EXPECT_TRUE(IsIconic(h));
    delete w;
}

TEST_F(MessageMapTest, AWindowThatDestroysItselfOnCloseAndDeletesItsObjectDoesSoOnce) {
    DerivedWnd::destroyed = 0;
    DerivedWnd* w = Create(new DerivedWnd);
    // Copied before the close, because w dangles once WM_CLOSE has been sent; from then on only
    // the handle and the static counter may be used.
    const HWND h = w->m_hWnd;
    w->deleteOnClose = true;
    recorder.seen.clear();
    EXPECT_EQ(SendMessageW(h, WM_CLOSE, 0, 0), 0);
    EXPECT_EQ(gLog.back(), "close 1 0") << "detached with PostNcDestroy before Default";
    EXPECT_EQ(DerivedWnd::destroyed, 1);
    EXPECT_FALSE(IsWindow(h));
    EXPECT_EQ(CWnd::FromHandlePermanent(h), nullptr);
    // Comparing the full filtered list catches a second destruction as well as a wrong order,
    // which checking for mere presence would miss.
    EXPECT_EQ(recorder.Messages(h, {WM_DESTROY, WM_NCDESTROY}),
              (std::vector<UINT>{WM_DESTROY, WM_NCDESTROY}));
}

class ChangingWnd : public DerivedWnd {
public:
    // Edits the creation parameters before the window exists. The class name is replaced as well,
    // so the one passed to CreateEx need not exist. Returning FALSE gives up before a window is
    // made.
    BOOL PreCreateWindow(CREATESTRUCTW& cs) override {
        if (refuse)
            return FALSE;
        cs.lpszName = u"changed";
        cs.cx = 321;
        cs.style |= WS_VISIBLE;
        cs.dwExStyle |= WS_EX_TOPMOST;
        cs.lpszClass = AfxRegisterWndClass(CS_DBLCLKS | CS_HREDRAW);
        return TRUE;
    }
    // Copies the name out, as it shows what the window was really created with. Answering -1 to
    // WM_CREATE makes the creation fail after the object was attached.
    afx_msg int OnCreate(CREATESTRUCTW* cs) {
        createdAs = cs->lpszName;
        return failCreate ? -1 : 0;
    }
    bool refuse = false;
    bool failCreate = false;
    std::u16string createdAs;

    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(ChangingWnd, DerivedWnd)
ON_WM_CREATE()
END_MESSAGE_MAP()

TEST_F(MessageMapTest, PreCreateWindowChangesWhatIsCreated) {
    // May live on the stack because PostNcDestroy does not delete it; its destructor takes the
    // window along at the end of the test.
    ChangingWnd w;
    ASSERT_TRUE(w.CreateEx(0, u"NoSuchClassAtAll", u"asked", WS_OVERLAPPED, 0, 0, 100, 100, nullptr,
                           nullptr));
    EXPECT_EQ(w.createdAs, u"changed");
    WCHAR name[64];
    GetClassNameW(w.m_hWnd, name, 64);
    // Asking again with the same style must give the same name, which is how the class chosen
    // inside PreCreateWindow is recognised here.
    EXPECT_EQ(std::u16string(name), std::u16string(AfxRegisterWndClass(CS_DBLCLKS | CS_HREDRAW)));
    RECT r;
    GetWindowRect(w.m_hWnd, &r);
    EXPECT_EQ(r.right - r.left, 321);
    EXPECT_TRUE(IsWindowVisible(w.m_hWnd));
    EXPECT_TRUE(w.GetExStyle() & WS_EX_TOPMOST);
    EXPECT_EQ(GetClassLongPtrW(w.m_hWnd, GCL_STYLE), CS_DBLCLKS | CS_HREDRAW);
}

TEST_F(MessageMapTest, AFailedCreationLeavesNoObjectOnAnyHandle) {
    ChangingWnd refused;
    refused.refuse = true;
    EXPECT_FALSE(refused.CreateEx(0, Class(u"MfcRecorded"), u"", 0, 0, 0, 1, 1, nullptr, nullptr));
    // PostNcDestroy runs even though no window ever existed, so an object that frees itself there
    // is not leaked by a refused creation.
    EXPECT_EQ(refused.postNcDestroyCalls, 1);
    EXPECT_EQ(refused.m_hWnd, nullptr);

    DerivedWnd unknown;
    EXPECT_FALSE(
        unknown.CreateEx(0, u"MfcNoSuchClass", u"", WS_OVERLAPPED, 0, 0, 1, 1, nullptr, nullptr));
    EXPECT_EQ(unknown.postNcDestroyCalls, 1);
    EXPECT_EQ(unknown.m_hWnd, nullptr);
    EXPECT_TRUE(unknown.procMessages.empty());

    ChangingWnd failing;
    failing.failCreate = true;
    EXPECT_FALSE(failing.CreateEx(0, nullptr, u"", WS_OVERLAPPED, 0, 0, 1, 1, nullptr, nullptr));
    EXPECT_EQ(failing.postNcDestroyCalls, 1);
    EXPECT_EQ(failing.handleAtPostNcDestroy, nullptr) << "detached before PostNcDestroy";
    EXPECT_EQ(failing.m_hWnd, nullptr);
    // This window got as far as WM_CREATE, so unlike the two cases above it is torn down with
    // messages, and the object stays attached until the last of them.
    EXPECT_EQ(failing.procMessages.back(), WM_NCDESTROY);

    // Another creation hook refuses the window after the object was attached: it goes without
    // messages, and the object is detached all the same.
    static HHOOK refusing;
    // A nonzero answer to HCBT_CREATEWND refuses the window; other codes get 0 and pass.
    refusing = SetWindowsHookExW(
        WH_CBT, [](int code, WPARAM, LPARAM) -> LRESULT { return code == HCBT_CREATEWND; }, nullptr,
        0);
    ASSERT_NE(refusing, nullptr);
    DerivedWnd hooked;
    EXPECT_FALSE(hooked.CreateEx(0, Class(u"MfcRecorded"), u"", WS_OVERLAPPED, 0, 0, 1, 1, nullptr,
                                 nullptr));
    // Removed before anything else is created, since the hook would refuse those windows too.
    UnhookWindowsHookEx(refusing);
    EXPECT_TRUE(hooked.procMessages.empty());
    EXPECT_EQ(hooked.postNcDestroyCalls, 1);
    EXPECT_EQ(hooked.m_hWnd, nullptr);
    // CreateEx returned no handle to look up, so the handles the recorder has seen are checked
    // instead, and none may still lead to the object.
    for (const user32test::Seen& seen : recorder.seen)
        EXPECT_NE(CWnd::FromHandlePermanent(seen.window), &hooked);
}

TEST_F(MessageMapTest, ClassesFramesAndWindowRectangles) {
    const LPCWSTR a = AfxRegisterWndClass(CS_OWNDC, LoadCursorW(nullptr, IDC_ARROW));
    // Compares pointers, not text: equal arguments must return the very same string.
    EXPECT_EQ(AfxRegisterWndClass(CS_OWNDC, LoadCursorW(nullptr, IDC_ARROW)), a);
    EXPECT_NE(std::u16string(AfxRegisterWndClass(CS_OWNDC, LoadCursorW(nullptr, IDC_IBEAM))),
              std::u16string(a));
    EXPECT_NE(std::u16string(AfxRegisterWndClass(CS_OWNDC)), std::u16string(a));
    WNDCLASSW info{};
    ASSERT_TRUE(GetClassInfoW(AfxGetInstanceHandle(), a, &info));
    EXPECT_EQ(info.style, static_cast<UINT>(CS_OWNDC));
    EXPECT_EQ(info.hCursor, LoadCursorW(nullptr, IDC_ARROW));

    CFrameWnd frame;
    ASSERT_TRUE(
        frame.CreateEx(0, nullptr, u"", WS_OVERLAPPEDWINDOW, 0, 0, 200, 200, nullptr, nullptr));
    CWnd child;
    ASSERT_TRUE(child.CreateEx(0, nullptr, u"", WS_CHILD, 0, 0, 20, 20, frame.m_hWnd, nullptr));
    CWnd grandChild;
    ASSERT_TRUE(grandChild.CreateEx(0, nullptr, u"", WS_CHILD, 0, 0, 5, 5, child.m_hWnd, nullptr));
    // The search climbs from the grandchild past the plain CWnd in between to the frame. It starts
    // at the parent, so the frame itself, which has none, yields null below.
    EXPECT_EQ(grandChild.GetParentFrame(), &frame);
    EXPECT_EQ(frame.GetParentFrame(), nullptr);

    // A client area of 100 by 50. CalcWindowRect must grow it in place to the outer rectangle, so
    // the height ends up above 50.
    RECT r{10, 10, 110, 60};
    RECT expected = r;
    AdjustWindowRectEx(&expected, frame.GetStyle(), FALSE, frame.GetExStyle());
    frame.CalcWindowRect(&r);
    EXPECT_TRUE(EqualRect(&r, &expected));
    EXPECT_GT(r.bottom - r.top, 50) << "the frame's caption and borders are added";
}

} // namespace
