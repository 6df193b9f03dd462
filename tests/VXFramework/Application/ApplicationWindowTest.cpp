// The application base's windows on the offscreen window layer: the main window framed by the
// main control's size limits, with the company name as caption, its saved placement restored
// onto the desktop; secondary windows, modeless and modal, placed by the control and kept in the
// work area; the main window forgotten once it is gone.
#include "VXFramework/Application/ApplicationBaseWin.h"
#include "VXFramework/Application/OSWindow.h"
#include "VXFramework/Application/RootWindow.h"
#include "VXFramework/ControlBase/Control.h"
#include "VXFramework/ControlBase/ControlFactory.h"
#include "VXFramework/Notification/NotificationCenter.h"
#include "VXFramework/Renderer/Renderer.h"
#include "platform/base/RegistryProcess.h"
#include "platform/base/UserFaults.h"
#include "platform/mfc/WinApp.h"
#include "platform/user32/MessageQueue.h"
#include "platform/user32/Messages.h"
#include "platform/user32/Testing.h"
#include "platform/user32/WindowStyles.h"
#include "platform/user32/Windows.h"
#include "platform/win32/MessageBox.h"
#include "platform/win32/Modules.h"
#include "tests/support/ControlHarness.h"
#include "tests/support/RenderKit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace VX {
namespace {

using Text = StringT<WCHAR, char>;

// The smallest application the base accepts here: fixed answers to its questions, plus two members
// a test can change while it runs. The constructor is inherited and private, so instances come
// from Create, already held by an RCPtr.
class WindowTestApp : public LApplicationBase<WindowTestApp> {
public:
    // Has to match the name between the angle brackets in the exception texts that two tests below
    // compare in full.
    static constexpr const char* kTypeName = "class WindowTestApp";
    static RCPtr<WindowTestApp> Create(const RCPtr<LControlFactory>& factory,
                                       const RCPtr<LStringTable>& frameworkStrings,
                                       const Text& commandLine) {
        return RCPtr<WindowTestApp>(new WindowTestApp(factory, frameworkStrings, commandLine));
    }
    // Does double duty: the main window is expected to carry it as its window class, and
    // SavePlacement uses it as the profile section that holds the placement. A change here must be
    // repeated in both places.
    static const WCHAR* GetApplicationClassName() { return u"WindowTestApp_Window"; }

    bool CanExit() override { return true; }
    void GetSettingsVersion(Text& version) override { version = u"1_0_0"; }
    void GetMainControlName(Text& name) override { name = mainControl; }
    LONG OpenSettingsFile(LONG) override { return 0; }
    LONG GetRendererType() override { return kRendererGdiPlus; }
    // The hook runs before the base's pass, so a close it requests is already pending when the
    // base does its own idle work. It also gives a test a way to run code while RunModalWindow has
    // not yet returned.
    bool DoIdleWork(bool first) override {
        if (onIdle)
            onIdle();
        return LApplicationBase::DoIdleWork(first);
    }

    // Read afresh whenever the main control's name is asked for, so a test can switch to a name
    // the skin lacks and back again on the same application.
    Text mainControl = u"mainControl";
    // Empty means no hook. A lambda that captures a test's locals by reference must be cleared
    // before the test body ends, because TearDown still closes windows and pumps messages
    // afterwards.
    std::function<void()> onIdle;

private:
    using LApplicationBase::LApplicationBase;
};

// The skin: the main control with the given layout attributes, a fixed-size "dialog" and a
// resizable "tool" of 300 x 120 at 40, 30 (labelled "Tools" by the strings).
std::string Skin(const std::string& mainAttributes) {
    // The attributes are pasted unchanged into the mainControl tag, so they must be well-formed
    // and must not repeat a name. "dialog" is fixed in size because its minimum and maximum are
    // both 200 x 100; "tool" sets no limits at all.
    return R"(<?xml version="1.0" encoding="utf-8"?><Skins><Application Name="App"><Skins>)"
           R"(<Skin Name="S" FontName="DejaVu Sans" FontSize="10">)"
           R"(<SubControl Name="mainControl" Class="Framework.Panel" )" +
           mainAttributes + R"(><Skin Name="P"/></SubControl>)" +
           R"(<SubControl Name="dialog" Class="Framework.Panel" XSizeAbs="200" YSizeAbs="100")"
           R"( XMinSizeAbs="200" YMinSizeAbs="100" XMaxSizeAbs="200" YMaxSizeAbs="100">)"
           R"(<Skin Name="P"/></SubControl>)"
           R"(<SubControl Name="tool" Class="Framework.Panel" XPositionAbs="40" YPositionAbs="30")"
           R"( XSizeAbs="300" YSizeAbs="120"><Skin Name="P"/></SubControl>)"
           R"(</Skin></Skins></Application></Skins>)";
}

// Sets a place and a size but no limits, so a test can append its own maximum to it, as the size
// limit test does.
const std::string kResizable =
    R"(XPositionAbs="20" YPositionAbs="10" XSizeAbs="400" YSizeAbs="300")";

// Screen coordinates of the whole window, frame and caption included.
RECT WindowRect(HWND window) {
    RECT rect{};
    ::GetWindowRect(window, &rect);
    return rect;
}

// The client area starts at 0, 0, so right and bottom are its width and height.
RECT ClientRect(HWND window) {
    RECT rect{};
    ::GetClientRect(window, &rect);
    return rect;
}

// Gives position and size instead of four edges, so that a failure reads easily: {100, 200, 600,
// 500} becomes "100,200 500x300".
std::string Describe(const RECT& r) {
    return std::to_string(r.left) + "," + std::to_string(r.top) + " " +
           std::to_string(r.right - r.left) + "x" + std::to_string(r.bottom - r.top);
}

// Reads at most 127 characters and the terminator; a longer caption would come back cut.
std::string TextOf(HWND window) {
    WCHAR text[128]{};
    ::GetWindowTextW(window, text, 128);
    return Text(text).ToNarrow().c_str();
}

// Each test gets a fresh fixture, but the display, registry, message box record and message queue
// outlive it, so SetUp and TearDown have to clear them. A test calls Start first, then usually
// OpenMainWindow; tests that loop over rows call Start and Stop once per row.
class ApplicationWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        LNotificationCenterManager::Restart();
        plat::ResetDisplay();
        // Without this, a placement saved by an earlier test would be restored and move the main
        // window away from the place its skin gives.
        plat::ResetProcessRegistry();
        // The result is dropped on purpose: taking the calls empties the record, so a later count
        // sees only this test's boxes.
        plat::TakeMessageBoxCalls();
        ASSERT_TRUE(AfxWinInit(GetModuleHandleW(nullptr), nullptr, nullptr, SW_SHOW));
        // In MFC this sends profile reads and writes to the registry instead of an INI file, which
        // is where SavePlacement's value has to end up.
        mfcApp.SetRegistryKey(u"VX ApplicationWindowTest");
    }

    // The order matters: windows close while the framework is still up, the pump handles what the
    // closing posted, and AfxWinTerm comes last. Stop does nothing if the test has already stopped
    // its application.
    void TearDown() override {
        Stop();
        plat::PumpUntilIdle();
        // The filter takes a WM_QUIT and nothing else. One left in the thread's queue by an exit
        // request would end the next message loop run on this thread.
        MSG quit{};
        ::PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);
        plat::ResetDisplay();
        AfxWinTerm();
    }

    // An application started on the skin.
    void Start(const std::string& mainAttributes = kResizable) {
        RCPtr<LControlFactory> factory = LControlFactory::Create(u"App");
        // The only string the tests supply. It labels the control "tool", and the modeless window
        // test expects it back as that window's caption.
        const std::string strings = test::StringDocument({{"App|tool", {{"LABEL", "Tools"}}}});
        factory->PrepareStringTableParse(9);
        // A failing ASSERT leaves only Start, not the test that called it, so the test goes on
        // with whatever application it had, which may be null.
        ASSERT_EQ(factory->ParseXML(reinterpret_cast<const BYTE*>(strings.data()),
                                    static_cast<ULONG>(strings.size())),
                  S_OK);
        const std::string document = Skin(mainAttributes);
        factory->PrepareSkinParse();
        ASSERT_EQ(factory->ParseXML(reinterpret_cast<const BYTE*>(document.data()),
                                    static_cast<ULONG>(document.size())),
                  S_OK);
        app = WindowTestApp::Create(factory, LStringTable::Create({}), u"app");
        ASSERT_EQ(app->RunApplicationStartup(), S_OK);
    }

    // The main window as Run makes it: created, its root control built, shown.
    HWND OpenMainWindow() {
        // EXPECT is used because an ASSERT cannot return from a function with a result. The null
        // return lets the caller decide whether to go on.
        EXPECT_EQ(app->CreateMainWindow(kRendererGdiPlus), S_OK);
        if (!app->GetMainWindow())
            return nullptr;
        // CreateMainWindow alone leaves the window without its root control. This second step
        // builds it, and from then on the main control's size limits act on the window.
        EXPECT_EQ(RCPtr<LRootWindow>(app->GetRootWindow(0))->CreateRootControl(u"mainControl"),
                  S_OK);
        const HWND window = app->GetMainWindow()->m_hWnd;
        ::ShowWindow(window, SW_SHOW);
        plat::PumpUntilIdle();
        return window;
    }

    // Every window closed, then the application ended.
    void Stop() {
        if (!app)
            return;
        // Closing a window takes it out of the list, so the walk goes from the back to keep the
        // remaining indexes valid. With a main window at 0 and a tool at 1, the tool closes first
        // and the main window last.
        for (ULONG count = app->GetRootWindowCount(); count > 0; --count)
            if (IWindowOSServices* services = app->GetRootWindow(count - 1)->GetServices())
                services->Close(0);
        EXPECT_EQ(app->GetRootWindowCount(), 0u);
        EXPECT_EQ(app->GetMainWindow(), nullptr);
        app->Shutdown();
        app = nullptr;
    }

    // A control of the skin, made without a window; with a text, that replaces its label.
    RCPtr<LControl> TopLevel(const WCHAR* name, const WCHAR* text = nullptr) {
        RCPtr<LControl> control;
        EXPECT_EQ(app->CreateTopLevelControl(control, name), S_OK);
        if (control && text)
            control->SetTextInternal(text, false);
        return control;
    }

    // Accepts the raw result of CreateModelessWindow. E_FAIL is negative as a LONG, so it is
    // caught before the cast to unsigned and gives a null handle, as does an index past the end.
    HWND WindowOf(LONG index) {
        if (index < 0 || static_cast<ULONG>(index) >= app->GetRootWindowCount())
            return nullptr;
        IWindowOSServices* services = app->GetRootWindow(static_cast<ULONG>(index))->GetServices();
        return services ? services->GetWindowHandle() : nullptr;
    }

    // The byte count can differ from the structure's 44 to make a value of the wrong size: 43
    // drops the last byte, 45 adds a zero after it. Taking the smaller size keeps the copy inside
    // both buffers.
    void SavePlacement(const WINDOWPLACEMENT& placement, UINT bytes = sizeof(WINDOWPLACEMENT)) {
        std::vector<BYTE> value(bytes, 0);
        std::memcpy(value.data(), &placement, std::min<size_t>(bytes, sizeof placement));
        ASSERT_TRUE(mfcApp.WriteProfileBinary(u"WindowTestApp_Window", u"WP", value.data(), bytes));
    }

    // Members are destroyed in reverse order, so the GDI+ session, declared first, outlives the
    // application and the renderer made for it.
    test::GdiplusSession gdiplus;
    CWinApp mfcApp;
    RCPtr<WindowTestApp> app;
};

TEST_F(ApplicationWindowTest, TheMainWindowIsFramedByTheMainControlsLimits) {
    // Covers the caption, border, system menu, sizing frame and both box bits, and leaves out
    // state such as WS_VISIBLE, which says nothing about the frame.
    constexpr DWORD kFrameBits = 0x00FF0000;
    struct Row {
        const char* name;
        std::string attributes;
        DWORD style;
    };
    // Any maximum, even in one direction or named through another control, takes away the maximise
    // box. A minimum equal to the maximum in both directions also takes away the sizing frame. A
    // minimum alone changes nothing.
    const Row rows[] = {
        {"no limits", "", WS_OVERLAPPEDWINDOW},
        {"minimum only", R"(XMinSizeAbs="100" YMinSizeAbs="100")", WS_OVERLAPPEDWINDOW},
        {"minimum and maximum",
         R"(XMinSizeAbs="100" YMinSizeAbs="100" XMaxSizeAbs="400" YMaxSizeAbs="300")",
         WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX},
        {"a named maximum", R"(XMinSizeAbs="100" XMaxSizeToControl="tool")",
         WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX},
        {"minimum equals maximum",
         R"(XMinSizeAbs="295" YMinSizeAbs="185" XMaxSizeAbs="295" YMaxSizeAbs="185")",
         WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX},
        {"all four named",
         R"(XMinSizeToControl="tool" YMinSizeToControl="tool" XMaxSizeToControl="tool")"
         R"( YMaxSizeToControl="tool")",
         WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX},
    };
    for (const Row& row : rows) {
        // The fractions show that values are cut, not rounded: 20.7 gives 20 and 295.9 gives 295
        // in the rectangle expected below.
        Start(R"(XPositionAbs="20.7" YPositionAbs="10" XSizeAbs="295.9" YSizeAbs="185" )" +
              row.attributes);
        ASSERT_EQ(app->CreateMainWindow(kRendererGdiPlus), S_OK) << row.name;
        OSWindow* main = app->GetMainWindow();
        ASSERT_NE(main, nullptr) << row.name;
        const HWND window = main->m_hWnd;
        EXPECT_EQ(static_cast<DWORD>(::GetWindowLongPtrW(window, GWL_STYLE)) & kFrameBits,
                  row.style)
            << row.name;
        // For the main window the skin's size is the outer size, frame included. Secondary windows
        // differ: there the tests expect it as the client area.
        EXPECT_EQ(Describe(WindowRect(window)), "20,10 295x185") << row.name;
        EXPECT_EQ(TextOf(window), "A/B:C") << row.name;
        WCHAR className[64]{};
        ::GetClassNameW(window, className, 64);
        EXPECT_EQ(std::u16string(className), u"WindowTestApp_Window") << row.name;
        EXPECT_EQ(mfcApp.m_pMainWnd, main) << row.name;
        ASSERT_EQ(app->GetRootWindowCount(), 1u) << row.name;
        EXPECT_EQ(app->GetRootWindow(0), main->GetRootWindow()) << row.name;
        EXPECT_NE(app->GetRootWindow(0)->GetRenderer(), nullptr) << row.name;
        Stop();
    }
}

TEST_F(ApplicationWindowTest, WithoutTheMainControlOrAWindowThereIsNoMainWindow) {
    Start();
    app->mainControl = u"missing";
    // The unknown name has to fail before anything is registered, since the same application is
    // used again below and must still have no main window.
    try {
        app->CreateMainWindow(kRendererGdiPlus);
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Runtime Error : Null Pointer : Invalid Control Name : "
                                   "VX::LApplicationBase<class WindowTestApp>::CreateMainWindow : "
                                   "Application\\ApplicationBaseWin : Line 1234");
    }
    EXPECT_EQ(app->GetMainWindow(), nullptr);
    EXPECT_EQ(mfcApp.m_pMainWnd, nullptr);

    app->mainControl = u"mainControl";
    {
        // The fault lasts only as long as this block, and every CreateWindowExW call inside it
        // fails. This failure is reported by a result, not by an exception.
        plat::ScopedUserFault fault("CreateWindowExW", plat::FaultPlan::Always());
        EXPECT_EQ(app->CreateMainWindow(kRendererGdiPlus), E_FAIL);
    }
    EXPECT_EQ(app->GetMainWindow(), nullptr);
    EXPECT_EQ(mfcApp.m_pMainWnd, nullptr);
    EXPECT_EQ(app->GetRootWindowCount(), 0u);
}

TEST_F(ApplicationWindowTest, ASavedPlacementIsRestoredOntoTheDesktop) {
    // The desktop is 1920 x 1080; the main window's own place is 20, 10, 400 x 300.
    struct Row {
        const char* name;
        RECT normal;
        UINT showCommand;
        UINT bytes;
        const char* restored;
    };
    // A rectangle that hangs over an edge is moved and keeps its size: 500 x 400 at 1700, 900 goes
    // to 1920 - 500 = 1420 and 1080 - 400 = 680. Only one larger than the desktop is cut. A value
    // that is not exactly 44 bytes is ignored, so the skin's place stands.
    const Row rows[] = {
        {"on the desktop", {100, 200, 600, 500}, SW_SHOWNORMAL, 44, "100,200 500x300"},
        {"past the right and bottom edges",
         {1700, 900, 2200, 1300},
         SW_SHOWNORMAL,
         44,
         "1420,680 500x400"},
        {"left of and above the desktop", {-300, -50, 200, 250}, SW_SHOWNORMAL, 44, "0,0 500x300"},
        {"larger than the desktop", {100, 100, 2500, 1500}, SW_SHOWNORMAL, 44, "0,0 1920x1080"},
        {"minimised", {100, 200, 600, 500}, SW_SHOWMINIMIZED, 44, "100,200 500x300"},
        {"one byte short", {100, 200, 600, 500}, SW_SHOWNORMAL, 43, "20,10 400x300"},
        {"one byte over", {100, 200, 600, 500}, SW_SHOWNORMAL, 45, "20,10 400x300"},
    };
    for (const Row& row : rows) {
        Start();
        WINDOWPLACEMENT placement{};
        placement.length = sizeof placement;
        placement.showCmd = row.showCommand;
        placement.rcNormalPosition = row.normal;
        // Must come before CreateMainWindow, which reads the value. Writing it in every row also
        // replaces anything the previous row's window left there.
        SavePlacement(placement, row.bytes);
        ASSERT_EQ(app->CreateMainWindow(kRendererGdiPlus), S_OK) << row.name;
        const HWND window = app->GetMainWindow()->m_hWnd;
        EXPECT_FALSE(::IsIconic(window)) << row.name;
        EXPECT_EQ(Describe(WindowRect(window)), row.restored) << row.name;
        Stop();
    }
}

TEST_F(ApplicationWindowTest, ThePlacementSavedAtTheCloseIsTheNextRunsWithinTheSizeLimits) {
    Start(kResizable + R"( XMaxSizeAbs="350" YMaxSizeAbs="250")");
    HWND window = OpenMainWindow();
    ::MoveWindow(window, 300, 200, 320, 240, TRUE);
    // Read back instead of assumed, so the comparison uses the rectangle the window really took
    // after the move.
    const RECT closed = WindowRect(window);
    ::SendMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_FALSE(::IsWindow(window));

    window = OpenMainWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(Describe(WindowRect(window)), Describe(closed));
    // With the root control there, the limits of the main control hold: a saved size beyond
    // them comes back as large as they allow.
    WINDOWPLACEMENT placement{};
    placement.length = sizeof placement;
    ASSERT_TRUE(::GetWindowPlacement(window, &placement));
    // 1000 x 800 fits on the desktop, so only the main control's maximum of 350 x 250 can shrink
    // it. The limit applies to the client area, and the left and top edges stay where they were
    // saved.
    placement.rcNormalPosition = {300, 200, 1300, 1000};
    SavePlacement(placement);
    app->RestoreWindowPlacement();
    const RECT client = ClientRect(window);
    EXPECT_EQ(client.right, 350);
    EXPECT_EQ(client.bottom, 250);
    EXPECT_EQ(WindowRect(window).left, 300);
    EXPECT_EQ(WindowRect(window).top, 200);
}

TEST_F(ApplicationWindowTest, AModelessWindowStandsWhereItsControlIsInTheActiveWindow) {
    Start();
    const HWND main = OpenMainWindow();
    // The skin's 40, 30 for the tool counts from the main window's client area, not from its outer
    // corner, so that point is taken in screen coordinates first.
    POINT origin{0, 0};
    ::ClientToScreen(main, &origin);
    // The caption is the control's text: the label the skin's strings give it.
    RCPtr<LControl> tool = TopLevel(u"tool");
    const LONG index = app->CreateModelessWindow(tool, true, true, false);
    ASSERT_EQ(index, 1);
    const HWND window = WindowOf(index);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(TextOf(window), "Tools");
    EXPECT_EQ(app->GetRootWindow(1)->GetRootControl(), tool);
    EXPECT_EQ(app->GetRootWindow(1)->GetRenderer(), app->GetRootWindow(0)->GetRenderer());
    POINT clientOrigin{0, 0};
    ::ClientToScreen(window, &clientOrigin);
    EXPECT_EQ(clientOrigin.x, origin.x + 40);
    EXPECT_EQ(clientOrigin.y, origin.y + 30);
    const RECT client = ClientRect(window);
    EXPECT_EQ(client.right, 300);
    EXPECT_EQ(client.bottom, 120);
    EXPECT_EQ(::GetWindowLongPtrW(window, GWL_EXSTYLE) & WS_EX_DLGMODALFRAME, 0);
    // For a popup GetParent gives the owner, so null shows that a modeless window, unlike a modal
    // one, is not owned by the main window.
    EXPECT_EQ(::GetParent(window), nullptr);
    WCHAR className[64]{};
    ::GetClassNameW(window, className, 64);
    EXPECT_NE(std::u16string(className), u"WindowTestApp_Window");
    EXPECT_EQ(::GetClassLongPtrW(window, GCL_STYLE),
              static_cast<ULONG_PTR>(CS_OWNDC | CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW));
}

TEST_F(ApplicationWindowTest, SecondaryWindowStylesFollowTheBoxesAndTheControlsLimits) {
    constexpr DWORD kFrameBits =
        WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
    struct Row {
        const WCHAR* control;
        bool systemMenu, minimizeBox, maximizeBox;
        DWORD style;
    };
    // Either box brings the system menu with it, even when none was asked for. The sizing frame
    // depends only on the control: the fixed "dialog" never gets it and "tool" does in every row.
    const Row rows[] = {
        {u"dialog", false, false, false, WS_POPUP | WS_CAPTION},
        {u"tool", false, false, false, WS_POPUP | WS_CAPTION | WS_THICKFRAME},
        {u"dialog", false, false, true, WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MAXIMIZEBOX},
        {u"dialog", false, true, false, WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX},
        {u"tool", true, true, true, kFrameBits},
    };
    Start();
    OpenMainWindow();
    for (const Row& row : rows) {
        const std::string name = Text(row.control).ToNarrow().c_str();
        const LONG index = app->CreateModelessWindow(TopLevel(row.control), row.systemMenu,
                                                     row.minimizeBox, row.maximizeBox);
        ASSERT_EQ(index, 1) << name;
        EXPECT_EQ(static_cast<DWORD>(::GetWindowLongPtrW(WindowOf(index), GWL_STYLE)) & kFrameBits,
                  row.style)
            << name << " " << row.systemMenu << row.minimizeBox << row.maximizeBox;
        // The close takes effect at once, so the next row's window gets index 1 again.
        app->GetRootWindow(1)->GetServices()->Close(0);
        ASSERT_EQ(app->GetRootWindowCount(), 1u);
    }
}

TEST_F(ApplicationWindowTest, ASecondaryWindowIsMovedIntoTheWorkArea) {
    // A work area from x = 100 to 900 and y = 50 to 650.
    struct Row {
        const char* name;
        int mainX, mainY;
        const char* edges; // which edges meet the work area's: l, t, r, b
    };
    // The tool wants to stand about 40, 30 inside the main window. With the main window at x = 700
    // it would reach past 740 + 300 = 1040, so its right edge is pulled back to 900; at x = 10 it
    // would start near 50 and is pushed to 100.
    const Row rows[] = {
        {"past the right edge", 700, 60, "r"},
        {"left of the work area", 10, 60, "l"},
        {"above and past the bottom", 150, 560, "b"},
        {"inside", 150, 60, ""},
    };
    for (const Row& row : rows) {
        Start();
        plat::SetWorkArea({100, 50, 900, 650});
        const HWND main = OpenMainWindow();
        ::MoveWindow(main, row.mainX, row.mainY, 400, 300, TRUE);
        const LONG index = app->CreateModelessWindow(TopLevel(u"tool"), false, false, false);
        ASSERT_EQ(index, 1) << row.name;
        const RECT rect = WindowRect(WindowOf(index));
        const RECT client = ClientRect(WindowOf(index));
        EXPECT_EQ(client.right, 300) << row.name;
        EXPECT_EQ(client.bottom, 120) << row.name;
        const std::string edges = row.edges;
        // Compared in both directions: a named edge must lie exactly on the work area's, and an
        // unnamed one must not. This catches a window that is moved without need.
        EXPECT_EQ(rect.left == 100, edges.find('l') != std::string::npos) << row.name;
        EXPECT_EQ(rect.right == 900, edges.find('r') != std::string::npos) << row.name;
        EXPECT_EQ(rect.bottom == 650, edges.find('b') != std::string::npos) << row.name;
        EXPECT_GE(rect.left, 100) << row.name;
        EXPECT_LE(rect.right, 900) << row.name;
        EXPECT_GE(rect.top, 50) << row.name;
        EXPECT_LE(rect.bottom, 650) << row.name;
        Stop();
    }
}

TEST_F(ApplicationWindowTest, AModalWindowRunsOwnedByTheActiveWindowAndGivesItsCloseValue) {
    Start();
    const HWND main = OpenMainWindow();
    HWND dialog = nullptr;
    std::vector<std::string> seen;
    // RunModalWindow returns only after the dialog has closed, so its state is looked at from the
    // idle hook and the findings are compared afterwards.
    app->onIdle = [&] {
        // Idle passes repeat. The count waits until the dialog is there beside the main window,
        // and the stored handle keeps the findings and the close request to one time.
        if (app->GetRootWindowCount() != 2 || dialog)
            return;
        dialog = WindowOf(1);
        seen.push_back(TextOf(dialog));
        seen.push_back(::GetParent(dialog) == main ? "owned" : "not owned");
        seen.push_back(::IsWindowEnabled(main) ? "main enabled" : "main disabled");
        seen.push_back(::IsWindowVisible(dialog) ? "shown" : "hidden");
        const auto style = static_cast<DWORD>(::GetWindowLongPtrW(dialog, GWL_STYLE));
        // "tool" is resizable, yet as a modal window it must have no sizing frame; the system menu
        // comes from the call's second argument.
        seen.push_back((style & (WS_SYSMENU | WS_THICKFRAME)) == WS_SYSMENU ? "system menu only"
                                                                            : "other frame");
        seen.push_back(::GetWindowLongPtrW(dialog, GWL_EXSTYLE) & WS_EX_DLGMODALFRAME
                           ? "modal frame"
                           : "plain frame");
        // Only marks the dialog for closing. The value 5 then comes back as the result of
        // RunModalWindow.
        app->GetRootWindow(1)->RequestClose(5);
    };
    EXPECT_EQ(app->RunModalWindow(TopLevel(u"tool", u"Question"), true), 5);
    EXPECT_EQ(seen, (std::vector<std::string>{"Question", "owned", "main disabled", "shown",
                                              "system menu only", "modal frame"}));
    EXPECT_FALSE(::IsWindow(dialog));
    EXPECT_TRUE(::IsWindowEnabled(main));
    EXPECT_EQ(app->GetRootWindowCount(), 1u);
    // The hook refers to locals of this test, which are gone by the time TearDown runs.
    app->onIdle = nullptr;
}

TEST_F(ApplicationWindowTest, WithoutARootWindowOrADescriptorNoSecondaryWindowIsMade) {
    Start();
    RCPtr<LControl> tool = TopLevel(u"tool");
    // No main window exists yet, so there is no root window to build on, and both kinds of
    // secondary window fail with a result instead of an exception.
    EXPECT_EQ(app->CreateModelessWindow(tool, true, false, false), E_FAIL);
    EXPECT_EQ(app->RunModalWindow(tool, true), E_FAIL);
    EXPECT_EQ(app->CreateModelessWindow(nullptr, true, false, false), E_FAIL);
    EXPECT_EQ(app->GetRootWindowCount(), 0u);

    OpenMainWindow();
    // Built directly and not through CreateTopLevelControl, so it has no descriptor from the skin.
    RCPtr<LControl> loose(new LControl(nullptr, u"nowhere"));
    try {
        app->CreateModelessWindow(loose, true, false, false);
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Runtime Error : Null Pointer : Control descriptor is null : "
                                   "VX::LApplicationBase<class WindowTestApp>::CreateRootWindow : "
                                   "Application\\ApplicationBaseWin : Line 943");
    }
    // A modal window never asks for the descriptor; a failed window is no window.
    {
        plat::ScopedUserFault fault("CreateWindowExW", plat::FaultPlan::Always());
        EXPECT_EQ(app->CreateModelessWindow(tool, true, false, false), E_FAIL);
        EXPECT_EQ(app->RunModalWindow(loose, true), E_FAIL);
    }
    // Neither the exception nor the failed creations may leave a root window behind; only the main
    // window's remains.
    EXPECT_EQ(app->GetRootWindowCount(), 1u);
}

TEST_F(ApplicationWindowTest, TheMainWindowIsForgottenOnceItIsGone) {
    Start();
    const HWND main = OpenMainWindow();
    const LONG index = app->CreateModelessWindow(TopLevel(u"tool"), true, false, false);
    ASSERT_EQ(index, 1);
    const HWND tool = WindowOf(index);
    ::ShowWindow(tool, SW_SHOW);
    // The tool is made the active window, so the null owner checked below holds even while another
    // window of the application is active.
    plat::Activate(tool);
    plat::PumpUntilIdle();

    ::SendMessageW(main, WM_CLOSE, 0, 0);
    EXPECT_FALSE(::IsWindow(main));
    EXPECT_EQ(app->GetMainWindow(), nullptr);
    EXPECT_EQ(mfcApp.m_pMainWnd, nullptr);
    ASSERT_EQ(app->GetRootWindowCount(), 1u);

    // A box now has no owner, and an exit request posts no close to a window that is gone.
    app->ShowMessageBox(u"text", u"caption", MB_OK);
    const std::vector<plat::MessageBoxCall> boxes = plat::TakeMessageBoxCalls();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].owner, nullptr);
    // Posted, not sent, so it takes effect only when the idle pass below delivers it.
    GetApplicationNotificationCenter()->PostNamedNotification(u"NID_APP_EXIT_REQ", nullptr);
    app->DoIdleWork(true);
    EXPECT_TRUE(app->IsExiting());
    std::vector<UINT> waiting;
    MSG message{};
    // The bound is needed because PeekMessage does not remove a WM_PAINT while the window still
    // has an area to repaint. Nothing paints in this loop, so it could otherwise go on forever.
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE) && waiting.size() < 100)
        waiting.push_back(message.message);
    EXPECT_EQ(std::count(waiting.begin(), waiting.end(), WM_CLOSE), 0);
    EXPECT_EQ(std::count(waiting.begin(), waiting.end(), WM_QUIT), 1);
}

TEST_F(ApplicationWindowTest, AModelessWindowClosingFromItsOwnIdleWorkIsGoneAfterTheIdlePass) {
    Start();
    OpenMainWindow();
    const LONG index = app->CreateModelessWindow(TopLevel(u"tool"), true, false, false);
    ASSERT_EQ(index, 1);
    // Only the plain handle is kept, since an RCPtr held here would keep the root window alive and
    // hide what the test is about.
    const HWND tool = WindowOf(index);
    // Only the application holds the window's root window and control when it closes.
    EXPECT_EQ(app->GetRootWindow(1)->RequestClose(3), S_OK);
    // One pass must be enough: it runs the requested close and drops the root window while the
    // application is still going through its idle work.
    app->DoIdleWork(true);
    EXPECT_FALSE(::IsWindow(tool));
    EXPECT_EQ(app->GetRootWindowCount(), 1u);
    EXPECT_NE(app->GetMainWindow(), nullptr);
}

} // namespace
} // namespace VX
