// The splash on its own thread against the window layer: the animation's ticks on the stepped
// clock, positions, the range without time, a second start, a stop while the thread is still
// painting, a missing image file, and the MFC application object's splash.
#include "VXFramework/Application/Splash.h"

#include "VXFramework/Application/ApplicationBaseWin.h"

#include "VXFramework/Utilities/Graphics/Bitmap.h"
#include "platform/base/VirtualClock.h"
#include "platform/gdiplus/Gdiplus.h"
#include "platform/user32/User32.h"
#include "platform/win32/Paths.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace VX {
namespace {

namespace fs = std::filesystem;

// The test folder is drive S.
StringT<WCHAR, char> WidePath(const char* name) {
    return StringT<WCHAR, char>((std::string("S:\\") + name).c_str());
}

// What the bar was told, as "step <position after>" or "pos <position>".
struct BarLog {
    static BarLog*& Current() {
        static BarLog* current = nullptr;
        return current;
    }
    static LRESULT CALLBACK Procedure(HWND w, UINT m, WPARAM wp, LPARAM lp) {
        BarLog* log = Current();
        LRESULT result = CallWindowProcW(log->original, w, m, wp, lp);
        // Position 0 is left out: the bar is set to it once made, maybe before the test
        // watches it.
        if (m == PBM_STEPIT || (m == PBM_SETPOS && wp != 0)) {
            LRESULT now = CallWindowProcW(log->original, w, PBM_GETPOS, 0, 0);
            std::lock_guard lock(log->mutex);
            log->entries.push_back((m == PBM_STEPIT ? "step " : "pos ") + std::to_string(now));
        }
        return result;
    }
    size_t Count() {
        std::lock_guard lock(mutex);
        return entries.size();
    }
    std::vector<std::string> Take() {
        std::lock_guard lock(mutex);
        return std::exchange(entries, {});
    }
    WNDPROC original = nullptr;
    std::mutex mutex;
    std::vector<std::string> entries;
};

class SplashTest : public ::testing::Test {
protected:
    SplashTest() {
        Gdiplus::GdiplusStartupInput input;
        Gdiplus::GdiplusStartup(&gdiplusToken, &input, nullptr);
        clock().SetMode(plat::VirtualClock::Mode::Stepped);
        folder =
            fs::temp_directory_path() /
            ("splash_test_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
             "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(folder);
        fs::copy_file(fs::path(VX_TEST_IMAGES) / "Logo.png", folder / "Splash.png",
                      fs::copy_options::overwrite_existing);
        plat::SetDriveRoot(u'S', folder.string());
        BarLog::Current() = &bar;
    }
    ~SplashTest() override {
        BarLog::Current() = nullptr;
        clock().SetMode(plat::VirtualClock::Mode::RealTime);
        plat::SetDriveRoot(u'S', {});
        fs::remove_all(folder);
        Gdiplus::GdiplusShutdown(gdiplusToken);
    }
    static plat::VirtualClock& clock() { return plat::VirtualClock::Process(); }
    // This process's splash window (other processes' windows are found after this process's).
    static HWND SplashWindow() {
        HWND window = FindWindowW(u"SplashWnd", nullptr);
        DWORD process = 0;
        GetWindowThreadProcessId(window, &process);
        return window && process == static_cast<DWORD>(getpid()) ? window : nullptr;
    }

    // Waits for a state the splash thread brings about (at most 10 s of real time).
    template <class Predicate>
    static bool WaitFor(Predicate done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::yield();
        }
        return true;
    }
    // One period of the animation's timer.
    static void Advance() { clock().Advance(250 * 10'000); }
    // One period, and the entries the bar then has (waiting for `count` of them).
    std::vector<std::string> Tick(size_t count) {
        Advance();
        EXPECT_TRUE(WaitFor([&] { return bar.Count() >= count; }));
        return bar.Take();
    }
    // The bar's procedure records what it is told from now on.
    HWND WatchBar() {
        EXPECT_TRUE(WaitFor([] { return GetWindow(SplashWindow(), GW_CHILD) != nullptr; }));
        HWND handle = GetWindow(SplashWindow(), GW_CHILD);
        bar.original = reinterpret_cast<WNDPROC>(GetWindowLongPtrW(handle, GWLP_WNDPROC));
        SetWindowLongPtrW(handle, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(BarLog::Procedure));
        return handle;
    }
    // Waits until the range's step is set, and with it the animation's timer: the bar's old step
    // is the expected one (setting it again changes nothing).
    static void WaitForStep(HWND progress, LONG step) {
        EXPECT_TRUE(WaitFor([&] { return SendMessageW(progress, PBM_SETSTEP, step, 0) == step; }));
    }
    std::unique_ptr<LSplashScreen> Started() {
        auto splash = std::make_unique<LSplashScreen>();
        splash->SetImage(LBitmap::GetBitmap(WidePath("Splash.png")));
        splash->Start();
        EXPECT_NE(SplashWindow(), nullptr);
        return splash;
    }

    ULONG_PTR gdiplusToken = 0;
    fs::path folder;
    BarLog bar;
};

TEST_F(SplashTest, TheStartRangeStepsThirtyTwoTimesByThreeThenCloses) {
    std::unique_ptr<LSplashScreen> splash = LSplashScreen::Show(WidePath("Splash.png"));
    ASSERT_TRUE(splash);
    HWND window = SplashWindow();
    ASSERT_NE(window, nullptr);
    RECT rect{};
    GetWindowRect(window, &rect);
    ConstRCPtr<LBitmap> image = LBitmap::GetBitmap(WidePath("Splash.png"));
    EXPECT_EQ(rect.right - rect.left, static_cast<LONG>(image->GetGdiplusBitmap()->GetWidth()));
    EXPECT_EQ(GetWindowLongPtrW(window, GWL_EXSTYLE) & WS_EX_TOOLWINDOW, WS_EX_TOOLWINDOW);

    HWND progress = WatchBar();
    WaitForStep(progress, 3);
    EXPECT_EQ(SendMessageW(progress, PBM_GETPOS, 0, 0), 0);
    EXPECT_EQ(SendMessageW(progress, PBM_GETRANGE, FALSE, 0), 100);
    for (int i = 1; i <= 32; ++i)
        EXPECT_EQ(Tick(1), std::vector<std::string>{"step " + std::to_string(3 * i)});
    // The timer is gone: further periods step nothing.
    for (int i = 0; i < 8; ++i)
        Advance();
    EXPECT_EQ(SendMessageW(progress, PBM_GETPOS, 0, 0), 96);

    LSplashScreen::Close(splash);
    EXPECT_EQ(splash, nullptr);
    EXPECT_EQ(bar.Take(), std::vector<std::string>{"pos 100"});
    EXPECT_FALSE(IsWindow(window));
}

TEST_F(SplashTest, APositionStopsTheAnimation) {
    std::unique_ptr<LSplashScreen> splash = Started();
    splash->PostRange(0, 100, 8);
    HWND progress = WatchBar();
    WaitForStep(progress, 3);
    EXPECT_EQ(Tick(1), std::vector<std::string>{"step 3"});
    splash->PostPosition(50);
    EXPECT_TRUE(WaitFor([&] { return bar.Count() == 1; }));
    EXPECT_EQ(bar.Take(), std::vector<std::string>{"pos 50"});
    for (int i = 0; i < 8; ++i)
        Advance();
    EXPECT_EQ(SendMessageW(progress, PBM_GETPOS, 0, 0), 50);

    // A new range starts a new animation.
    splash->PostRange(20, 60, 1);
    EXPECT_TRUE(WaitFor([&] { return bar.Count() == 1; }));
    EXPECT_EQ(bar.Take(), std::vector<std::string>{"pos 20"});
    WaitForStep(progress, 10);
    for (int value : {30, 40, 50, 60})
        EXPECT_EQ(Tick(1), std::vector<std::string>{"step " + std::to_string(value)});
}

TEST_F(SplashTest, ARangeWithoutTimeShowsItsEndAtOnce) {
    for (LONG seconds : {0, -3}) {
        SCOPED_TRACE(seconds);
        std::unique_ptr<LSplashScreen> splash = Started();
        splash->PostRange(10, 90, seconds);
        HWND progress = WatchBar();
        EXPECT_TRUE(WaitFor([&] { return SendMessageW(progress, PBM_GETPOS, 0, 0) == 90; }));
        Advance();
        EXPECT_EQ(SendMessageW(progress, PBM_GETPOS, 0, 0), 90);
        bar.Take();
    }
}

TEST_F(SplashTest, ASecondStartKeepsTheOneThread) {
    std::unique_ptr<LSplashScreen> splash = Started();
    HWND window = SplashWindow();
    splash->Start();
    EXPECT_EQ(SplashWindow(), window);
    splash->Stop();
    EXPECT_FALSE(splash->IsRunning());
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(SplashWindow(), nullptr) << "a second thread would still show its window";

    // Stopped, it holds no image any more: a start without one shows nothing and does not wait.
    splash->Start();
    EXPECT_EQ(SplashWindow(), nullptr);
}

// The thread is held inside a paint that outlasts Stop's wait; the image it draws afterwards
// must still be there.
TEST_F(SplashTest, StopWhileTheThreadPaintsLeavesItTheImage) {
    struct Painting {
        static Painting*& Current() {
            static Painting* current = nullptr;
            return current;
        }
        static LRESULT CALLBACK Procedure(HWND w, UINT m, WPARAM wp, LPARAM lp) {
            Painting* p = Current();
            if (m == WM_PAINT && !p->held) {
                p->held = true;
                p->entered.set_value();
                p->release.get_future().wait();
            }
            LRESULT result = CallWindowProcW(p->original, w, m, wp, lp);
            if (m == WM_NCDESTROY)
                p->destroyed.set_value();
            return result;
        }
        WNDPROC original = nullptr;
        bool held = false;
        std::promise<void> entered, release, destroyed;
    } painting;
    Painting::Current() = &painting;

    std::unique_ptr<LSplashScreen> splash = Started();
    HWND window = SplashWindow();
    painting.original = reinterpret_cast<WNDPROC>(GetWindowLongPtrW(window, GWLP_WNDPROC));
    SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(Painting::Procedure));
    SendNotifyMessageW(window, WM_PAINT, 0, 0);
    painting.entered.get_future().wait();

    splash->Stop();
    EXPECT_FALSE(splash->IsRunning());
    EXPECT_TRUE(IsWindow(window)) << "the thread is still painting";
    splash.reset();
    painting.release.set_value();
    painting.destroyed.get_future().wait();
    Painting::Current() = nullptr;
}

TEST_F(SplashTest, NoImageFileNoSplash) {
    EXPECT_EQ(LSplashScreen::Show(WidePath("Missing.png")), nullptr);
    EXPECT_EQ(LSplashScreen::Show(u""), nullptr);
    EXPECT_EQ(SplashWindow(), nullptr);
    std::unique_ptr<LSplashScreen> none;
    LSplashScreen::Close(none);
    EXPECT_EQ(none, nullptr);
}

// The MFC application object over an application class it never creates here, with the splash
// image the test names.
struct NoApplication {
    static constexpr const char* kTypeName = "class NoApplication";
    static RCPtr<LFrameworkApp> Create(const RCPtr<LControlFactory>&, const RCPtr<LStringTable>&,
                                       const StringT<WCHAR, char>&) {
        return nullptr;
    }
    static const WCHAR* GetApplicationClassName() { return u"SplashTest_Window"; }
};

class SplashApp : public MFCFrameworkApp<NoApplication> {
public:
    void GetSplashImagePath(Text& path) override { path = image; }
    Text image;
};

TEST_F(SplashTest, TheApplicationObjectShowsOneSplashAndClosesItAtTheEnd) {
    SplashApp app;
    app.ShowSplash();
    EXPECT_EQ(SplashWindow(), nullptr) << "no image path, no splash";
    app.CloseSplash();

    app.image = WidePath("Splash.png");
    app.ShowSplash();
    HWND window = SplashWindow();
    ASSERT_NE(window, nullptr);
    HWND progress = WatchBar();
    WaitForStep(progress, 3); // the start range, 0 to 100 over 8 s
    app.ShowSplash();
    EXPECT_EQ(SplashWindow(), window);

    app.CloseSplash();
    EXPECT_EQ(bar.Take(), std::vector<std::string>{"pos 100"});
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(SplashWindow(), nullptr) << "a second splash would still show its window";
    app.CloseSplash();
}

} // namespace
} // namespace VX
