// A second UI thread, as a splash screen runs one: its own class, a pop-up window with a
// progress bar, driven only by thread messages, animated by a timer on the stepped clock.
#include "tests/platform/user32/WindowFixture.h"

#include "platform/base/Status.h"
#include "platform/win32/LastError.h"
#include "platform/win32/Sync.h"

#include <cairo.h>
#include <cstdio>
#include <future>
#include <thread>

namespace user32test {
namespace {

// Runs a window with a progress bar on a thread of its own and steers it from the test thread
// through posted thread messages. The loop picks these out before dispatching, because they carry
// no window, and turns them into sends to the splash window or its bar. A range message starts a
// timer that steps the bar four times a second, and a position message stops that timer and sets
// the bar directly. The test moves the stepped clock and waits for the thread to go idle after
// each move, so every tick is handled before the next one falls due.
constexpr UINT kPosition = WM_USER + 2;
constexpr UINT kRange = WM_USER + 4;
constexpr UINT_PTR kAnimation = 10;

// Lives on the splash thread's stack and is reached from the window procedure through
// GWLP_USERDATA. Only that thread touches it, so it needs no lock. The count in remaining is of
// timer ticks still to come.
struct Splash {
    HWND window = nullptr;
    HWND bar = nullptr;
    int remaining = 0;
};

LRESULT CALLBACK SplashProcedure(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    auto* splash = reinterpret_cast<Splash*>(GetWindowLongPtrW(w, GWLP_USERDATA));
    // The pointer is missing while CreateWindowExW sends its first messages, and again once the
    // loop has ended.
    if (!splash)
        return DefWindowProcW(w, m, wp, lp);
    switch (m) {
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(w, &ps);
        HBRUSH white = CreateSolidBrush(RGB(255, 255, 255));
        RECT client;
        GetClientRect(w, &client);
        FillRect(dc, &client, white);
        DeleteObject(white);
        EndPaint(w, &ps);
        ValidateRect(w, nullptr);
        return 0;
    }
    case kPosition:
        // The bar is made on the first position, whichever message brings it. In the 200 by 100
        // client area it sits at (4, 80) and is 192 wide.
        if (!IsWindow(splash->bar)) {
            RECT client;
            GetClientRect(w, &client);
            splash->bar = CreateWindowExW(0, PROGRESS_CLASSW, nullptr, WS_CHILD | WS_VISIBLE, 4,
                                          client.bottom - 20, client.right - 8, 16, w, nullptr,
                                          nullptr, nullptr);
            SendMessageW(splash->bar, PBM_SETRANGE, 0, MAKELPARAM(0, 100));
        }
        SendMessageW(splash->bar, PBM_SETPOS, wp, 0);
        return 0;
    default:
        return DefWindowProcW(w, m, wp, lp);
    }
}

// The splash thread: window up, then the loop; its windows end with the thread.
void SplashThread(std::promise<std::pair<DWORD, HWND>>* started) {
    WNDCLASSW wc{};
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = SplashProcedure;
    wc.hCursor = LoadCursorW(nullptr, IDC_APPSTARTING);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<ULONG_PTR>(COLOR_WINDOW + 1));
    wc.lpszClassName = u"SecondUiThreadSplash";
    ATOM atom = RegisterClassW(&wc);
    // A class outlives the thread that registered it, so a further run in the same process finds
    // it there and uses it.
    EXPECT_TRUE(atom || GetLastError() == ERROR_CLASS_ALREADY_EXISTS);
    Splash splash;
    RECT work;
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    splash.window = CreateWindowExW(
        WS_EX_TOOLWINDOW, wc.lpszClassName, u"", WS_POPUP | WS_CLIPCHILDREN, (work.right - 200) / 2,
        (work.bottom - 100) / 2, 200, 100, nullptr, nullptr, nullptr, nullptr);
    SetWindowLongPtrW(splash.window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&splash));
    ShowWindow(splash.window, SW_SHOWNOACTIVATE);
    MSG msg;
    // Makes sure the thread has a message queue before its id is handed out, since
    // PostThreadMessageW fails for a thread without one.
    PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);
    started->set_value({GetCurrentThreadId(), splash.window});
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        if (msg.message == WM_TIMER && msg.wParam == kAnimation) {
            SendMessageW(splash.bar, PBM_STEPIT, 0, 0);
            // The tick that brings the count to zero also removes the timer, so the bar is stepped
            // exactly as often as was planned.
            if (--splash.remaining == 0)
                KillTimer(splash.window, kAnimation);
            continue;
        }
        // Without a window the message was posted to the thread, and DispatchMessageW would drop
        // it. The timer goes first so that no later tick moves the bar off the new position.
        if (msg.message == kPosition && !msg.hwnd) {
            KillTimer(splash.window, kAnimation);
            SendMessageW(splash.window, kPosition, msg.wParam, 0);
            continue;
        }
        if (msg.message == kRange && !msg.hwnd) {
            const int low = LOWORD(msg.wParam), high = HIWORD(msg.wParam);
            const int seconds = static_cast<int>(msg.lParam);
            // This send has to come before PBM_SETSTEP because it creates the bar if there is none
            // yet.
            SendMessageW(splash.window, kPosition, static_cast<WPARAM>(low), 0);
            // Integer division: a range of 0 to 100 over 8 seconds gives 100 / 32 = 3 a tick, so
            // 32 ticks end at 96 and not at 100. The seconds are a divisor and must not be zero.
            SendMessageW(splash.bar, PBM_SETSTEP, static_cast<WPARAM>((high - low) / (4 * seconds)),
                         0);
            splash.remaining = 4 * seconds;
            SetTimer(splash.window, kAnimation, 250, nullptr);
            continue;
        }
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    // The window lives on until the thread ends, but splash goes out of scope here. With the
    // pointer cleared, late messages fall through to DefWindowProcW.
    SetWindowLongPtrW(splash.window, GWLP_USERDATA, 0);
}

class SecondUiThreadTest : public WindowFixture {};

TEST_F(SecondUiThreadTest, ThreadMessagesDriveTheBarAndTheQuitEndsThreadAndWindows) {
    std::promise<std::pair<DWORD, HWND>> started;
    std::thread thread(SplashThread, &started);
    auto [threadId, window] = started.get_future().get();
    EXPECT_FALSE(IsWindowEnabled(window) == FALSE);
    EXPECT_NE(GetForegroundWindow(), window); // shown without activation

    ASSERT_TRUE(PostThreadMessageW(threadId, kRange, MAKEWPARAM(0, 100), 8));
    // The bar exists only after the thread has handled the range message, so looking for the child
    // earlier could find nothing.
    plat::WaitUntilThreadIdle(threadId);
    HWND bar = GetWindow(window, GW_CHILD);
    ASSERT_NE(bar, nullptr);
    // 32 steps of 250 ms make up the 8 seconds asked for.
    for (int tick = 0; tick < 32; ++tick) {
        Advance(250);
        plat::WaitUntilThreadIdle(threadId);
    }
    EXPECT_EQ(SendMessageW(bar, PBM_GETPOS, 0, 0), 96);
    Advance(1000); // the animation timer is gone
    plat::WaitUntilThreadIdle(threadId);
    EXPECT_EQ(SendMessageW(bar, PBM_GETPOS, 0, 0), 96);

    // The dump shows the bar at 96 % of the inner width of its frame.
    const std::string path = ::testing::TempDir() + "second_ui_thread.png";
    ASSERT_TRUE(plat::DumpWindowPng(window, path.c_str()));
    cairo_surface_t* png = cairo_image_surface_create_from_png(path.c_str());
    ASSERT_EQ(cairo_surface_status(png), CAIRO_STATUS_SUCCESS);
    const int stride = cairo_image_surface_get_stride(png) / 4;
    const auto* pixels = reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(png));
    RECT barRect;
    GetWindowRect(bar, &barRect);
    // The pop-up has no frame, so its client coordinates are also pixel positions in the dump.
    POINT origin{barRect.left, barRect.top};
    ScreenToClient(window, &origin);
    const int row = origin.y + 8;
    // One pixel of frame on each side leaves 190 of 192, of which 96 * 190 / 100 = 182 are filled.
    const int innerWidth = (barRect.right - barRect.left) - 2;
    int filled = 0;
    for (int x = origin.x + 1; x < origin.x + 1 + innerWidth; ++x)
        filled += (pixels[row * stride + x] & 0xFFFFFF) == 0x0078D7u;
    EXPECT_EQ(filled, 96 * innerWidth / 100);
    EXPECT_EQ(pixels[row * stride + origin.x + 1 + filled] & 0xFFFFFF, 0xF0F0F0u);
    cairo_surface_destroy(png);
    std::remove(path.c_str());

    // A position stops nothing further and sets the bar at once.
    ASSERT_TRUE(PostThreadMessageW(threadId, kPosition, 100, 0));
    plat::WaitUntilThreadIdle(threadId);
    EXPECT_EQ(SendMessageW(bar, PBM_GETPOS, 0, 0), 100);

    ASSERT_TRUE(PostThreadMessageW(threadId, WM_QUIT, 0, 0));
    thread.join();
    EXPECT_FALSE(IsWindow(window));
    EXPECT_FALSE(IsWindow(bar));
}

TEST_F(SecondUiThreadTest, StepItWrapsPastTheHighEnd) {
    HWND bar = CreateWindowExW(0, PROGRESS_CLASSW, nullptr, WS_POPUP, 0, 0, 100, 16, nullptr,
                               nullptr, nullptr, nullptr);
    ASSERT_NE(bar, nullptr);
    // The setters answer with the value they replace, so these results also check the defaults:
    // range 0 to 100 and step 10.
    EXPECT_EQ(SendMessageW(bar, PBM_SETRANGE, 0, MAKELPARAM(10, 50)), MAKELRESULT(0, 100));
    EXPECT_EQ(SendMessageW(bar, PBM_SETSTEP, 15, 0), 10);
    SendMessageW(bar, PBM_SETPOS, 40, 0);
    // 40 + 15 = 55 passes the high end by 5, which lands at 10 + 5 = 15. The call itself returns
    // the position before the step.
    EXPECT_EQ(SendMessageW(bar, PBM_STEPIT, 0, 0), 40);
    EXPECT_EQ(SendMessageW(bar, PBM_GETPOS, 0, 0), 15); // 55 starts over from 10
    EXPECT_EQ(SendMessageW(bar, PBM_SETPOS, 99, 0), 15);
    EXPECT_EQ(SendMessageW(bar, PBM_GETPOS, 0, 0), 50); // clamped
    EXPECT_EQ(SendMessageW(bar, PBM_SETBARCOLOR, 0, RGB(1, 2, 3)), LRESULT(CLR_DEFAULT));
    INITCOMMONCONTROLSEX icc{sizeof(icc), ICC_PROGRESS_CLASS};
    EXPECT_TRUE(InitCommonControlsEx(&icc));
    InitCommonControls();
    DestroyWindow(bar);
}

} // namespace
} // namespace user32test
