/*
 * Shows an image with a progress bar from a second thread, which owns the window and does its
 * painting. Start hands that thread its own counted reference to the shared state, then waits
 * until the window exists or the thread has ended. After that the UI thread only posts thread
 * messages; the loop turns them into calls on the window, whose procedure makes the bar on first
 * use. The image must be set before Start, because the thread reads it once at its beginning and
 * without a lock. Stop posts WM_QUIT, waits briefly and replaces the shared state with a fresh
 * one.
 */
#include "VXFramework/Application/Splash.h"

#include "VXFramework/Utilities/Graphics/Bitmap.h"
#include "platform/gdiplus/Gdiplus.h"
#include "platform/user32/User32.h"
#include "platform/win32/DebugOutput.h"
#include "platform/win32/Events.h"
#include "platform/win32/Handles.h"
#include "platform/win32/LastError.h"
#include "platform/win32/Modules.h"
#include "platform/win32/Threads.h"
#include "platform/win32/Waits.h"

#include <algorithm>

namespace VX {

// What the splash thread works with. The object and the thread each hold it, so that a thread
// that outlives Stop's wait still paints a live image.
struct LSplashScreen::Shared {
    // Runs when the last holder lets go, be it the object or the thread, so the event handle stays
    // valid for a thread that is slow to signal it.
    ~Shared() {
        if (started)
            CloseHandle(started);
    }
    // Auto-reset event made by Start and signalled by the thread once its window is up and can be
    // posted to.
    HANDLE started = nullptr;
    std::unique_ptr<Gdiplus::Image> image;
    HWND window = nullptr;
    StringT<WCHAR, char> title;
    HWND progressBar = nullptr;
};

namespace {

constexpr WCHAR kClassName[] = u"SplashWnd";
constexpr UINT kTickMilliseconds = 250;

// Null until SplashThread has stored the pointer, so the messages sent during window creation get
// default handling.
LSplashScreen::Shared* SharedOf(HWND window) {
    return reinterpret_cast<LSplashScreen::Shared*>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

// The bar along the bottom of the window, made on the first position, range 0 to 100.
void SetBarPosition(HWND window, LSplashScreen::Shared& shared, WPARAM position) {
    // IsWindow covers both a bar not made yet and one already destroyed. In a client area of 400
    // by 300 the bar sits at (4, 280), 392 wide and 16 high, which leaves a margin of 4 on the
    // sides and below.
    if (!IsWindow(shared.progressBar)) {
        RECT client{};
        GetClientRect(window, &client);
        shared.progressBar =
            CreateWindowExW(0, PROGRESS_CLASSW, u"", WS_CHILD | WS_VISIBLE, 4, client.bottom - 20,
                            client.right - 8, 16, window, nullptr, nullptr, nullptr);
        SendMessageW(shared.progressBar, PBM_SETRANGE, 0, MAKELPARAM(0, 100));
    }
    SendMessageW(shared.progressBar, PBM_SETPOS, position, 0);
}

LRESULT CALLBACK SplashProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    LSplashScreen::Shared* shared = SharedOf(window);
    if (!shared)
        return DefWindowProcW(window, message, wParam, lParam);
    switch (message) {
    case WM_PAINT:
        if (shared->image) {
            Gdiplus::Graphics graphics(window);
            // The explicit size draws one image pixel per screen pixel; without it GDI+ would
            // scale by the image's stored resolution.
            graphics.DrawImage(shared->image.get(), 0, 0,
                               static_cast<INT>(shared->image->GetWidth()),
                               static_cast<INT>(shared->image->GetHeight()));
        }
        // No BeginPaint is used here, so the update region has to be cleared by hand, or WM_PAINT
        // would keep coming.
        ValidateRect(window, nullptr);
        return 0;
    case LSplashScreen::kPositionMessage:
        SetBarPosition(window, *shared, wParam);
        return 0;
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

bool RegisterSplashClass() {
    HINSTANCE module = GetModuleHandleW(nullptr);
    WNDCLASSW windowClass{};
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = SplashProcedure;
    windowClass.hInstance = module;
    windowClass.hIcon = LoadIconW(module, MAKEINTRESOURCEW(32512));
    windowClass.hCursor = LoadCursorW(nullptr, IDC_APPSTARTING);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_WINDOW + 1));
    windowClass.lpszClassName = kClassName;
    // A later splash in the same process finds the class already registered, which counts as
    // success.
    return RegisterClassW(&windowClass) || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

// The thread's loop: the animation's ticks and the UI thread's messages, then the window goes.
void RunLoop(LSplashScreen::Shared& shared) {
    LONGLONG stepsLeft = 0;
    MSG message;
    for (;;) {
        BOOL got = GetMessageW(&message, nullptr, 0, 0);
        // Zero means WM_QUIT, which Stop posts.
        if (got == 0)
            break;
        if (got == -1)
            continue;
        switch (message.message) {
        case WM_TIMER:
            if (message.wParam != LSplashScreen::kAnimationTimer)
                break;
            SendMessageW(shared.progressBar, PBM_STEPIT, 0, 0);
            // Counts down the ticks set by the last range message and ends the timer with the
            // final one.
            if (--stepsLeft <= 0)
                KillTimer(shared.window, LSplashScreen::kAnimationTimer);
            continue;
        case LSplashScreen::kPositionMessage:
            // Thread messages carry no window. One that has a window, such as the position message
            // addressed to the splash window, belongs to its procedure and is dispatched below.
            if (message.hwnd)
                break;
            KillTimer(shared.window, LSplashScreen::kAnimationTimer);
            SendMessageW(shared.window, LSplashScreen::kPositionMessage, message.wParam, 0);
            continue;
        case LSplashScreen::kRangeMessage: {
            if (message.hwnd)
                break;
            // Undoes PostRange's packing: a wParam of 0x640000 gives low 0 and high 100.
            const LONG low = LOWORD(message.wParam);
            const LONG high = HIWORD(message.wParam);
            const LONGLONG seconds = static_cast<LONG>(message.lParam);
            KillTimer(shared.window, LSplashScreen::kAnimationTimer);
            if (seconds <= 0) {
                // No time to animate over: the bar shows the end at once.
                SendMessageW(shared.window, LSplashScreen::kPositionMessage, high, 0);
                continue;
            }
            // Besides setting the start, this makes the bar if there is none yet, which the step
            // message below needs.
            SendMessageW(shared.window, LSplashScreen::kPositionMessage, low, 0);
            // Four ticks of 250 ms make a second. For 0 to 100 over 8 seconds that is 32 steps of
            // 100 / 32 = 3 in whole numbers, so the animation ends at 96 and the position posted
            // by Close fills the rest.
            stepsLeft = 4 * seconds;
            SetTimer(shared.window, LSplashScreen::kAnimationTimer, kTickMilliseconds, nullptr);
            SendMessageW(shared.progressBar, PBM_SETSTEP,
                         static_cast<WPARAM>((high - low) / stepsLeft), 0);
            continue;
        }
        case LSplashScreen::kBarColorMessage:
            if (message.hwnd)
                break;
            // The colour needs a bar to act on; sending position 0 makes one.
            if (!IsWindow(shared.progressBar))
                SendMessageW(shared.window, LSplashScreen::kPositionMessage, 0, 0);
            SendMessageW(shared.progressBar, PBM_SETBARCOLOR, message.wParam, message.lParam);
            continue;
        default:
            break;
        }
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

unsigned SplashThread(void* argument) {
    // Takes over the heap-allocated reference from Start, so every return path below releases it,
    // and the shared state lives at least as long as this function.
    std::unique_ptr<std::shared_ptr<LSplashScreen::Shared>> held(
        static_cast<std::shared_ptr<LSplashScreen::Shared>*>(argument));
    LSplashScreen::Shared& shared = **held;
    // The early returns leave the event unsignalled; Start notices them because it waits on the
    // thread handle as well.
    if (!shared.image)
        return 0;
    if (!RegisterSplashClass()) {
        OutputDebugStringW(u"Unable to register class SplashWnd\n");
        return 0;
    }
    RECT area{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
    const LONG width = static_cast<LONG>(shared.image->GetWidth());
    const LONG height = static_cast<LONG>(shared.image->GetHeight());
    // Centred in the work area, which leaves out the taskbar: from 0 to 1920 with an image 600
    // wide, x is 660.
    const LONG x = (area.left + area.right - width) / 2;
    const LONG y = (area.top + area.bottom - height) / 2;
    // Without a title the tool window style keeps the splash off the taskbar. WS_CLIPCHILDREN
    // stops the image from being painted over the bar.
    shared.window = CreateWindowExW(shared.title.IsEmpty() ? WS_EX_TOOLWINDOW : 0, kClassName,
                                    shared.title.c_str(), WS_POPUP | WS_CLIPCHILDREN, x, y, width,
                                    height, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (!shared.window) {
        OutputDebugStringW(u"Unable to create SplashWnd\n");
        return 0;
    }
    // Stored before the window is shown, so the first WM_PAINT already finds the image.
    SetWindowLongPtrW(shared.window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&shared));
    ShowWindow(shared.window, SW_SHOWNOACTIVATE);
    MSG peeked;
    // Makes sure the thread has a message queue before the event is set, because
    // PostThreadMessageW fails for a thread without one.
    PeekMessageW(&peeked, nullptr, 0, 0, PM_NOREMOVE);
    SetEvent(shared.started);
    RunLoop(shared);
    // A window can be destroyed only by the thread that created it, so this happens here and not
    // in Stop.
    DestroyWindow(shared.window);
    return 0;
}

} // namespace

LSplashScreen::LSplashScreen() : shared(std::make_shared<Shared>()) {}

LSplashScreen::~LSplashScreen() {
    Stop();
}

std::unique_ptr<LSplashScreen> LSplashScreen::Show(const StringT<WCHAR, char>& path) {
    if (path.IsEmpty())
        return nullptr;
    ConstRCPtr<LBitmap> bitmap = LBitmap::GetBitmap(path);
    if (!bitmap || !bitmap->GetGdiplusBitmap())
        return nullptr;
    auto splash = std::make_unique<LSplashScreen>();
    // The order matters: the thread ends at once if it finds no image, and PostRange needs the
    // thread id that Start stores.
    splash->SetImage(bitmap);
    splash->Start();
    splash->PostRange(0, 100, 8);
    return splash;
}

void LSplashScreen::Close(std::unique_ptr<LSplashScreen>& splash) {
    if (!splash)
        return;
    // Posted ahead of Stop's WM_QUIT in the same queue, so the full bar is set before the loop
    // ends.
    splash->PostPosition(100);
    splash->Stop();
    splash.reset();
}

void LSplashScreen::SetImage(const ConstRCPtr<LBitmap>& bitmap) {
    if (shared->image || !bitmap || !bitmap->GetGdiplusBitmap())
        return;
    // The clone belongs to the shared state, so the thread does not depend on the lifetime of the
    // LBitmap.
    shared->image.reset(bitmap->GetGdiplusBitmap()->Clone());
}

void LSplashScreen::Start() {
    if (thread)
        return;
    shared->started = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    // The thread function takes a plain pointer, so the reference travels in a heap object. The
    // thread deletes it; if no thread was made, it is deleted here.
    auto* argument = new std::shared_ptr<Shared>(shared);
    unsigned id = 0;
    thread = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, SplashThread, argument, 0, &id));
    if (!thread) {
        delete argument;
        return;
    }
    threadId = id;
    // The thread's end also ends the wait: it gave up before its window was up.
    const HANDLE waits[] = {shared->started, thread};
    if (WaitForMultipleObjects(2, waits, FALSE, 5000) == WAIT_TIMEOUT)
        OutputDebugStringW(u"Error starting SplashThread\n");
}

void LSplashScreen::PostRange(LONG low, LONG high, LONG seconds) {
    // Each bound is cut to 16 bits and both share wParam: low 0 and high 100 give 0x640000.
    PostThreadMessageW(threadId, kRangeMessage,
                       (static_cast<WPARAM>(high & 0xFFFF) << 16) | (low & 0xFFFF),
                       static_cast<LPARAM>(seconds));
}

void LSplashScreen::PostPosition(LONG position) {
    PostThreadMessageW(threadId, kPositionMessage, static_cast<WPARAM>(position), 0);
}

void LSplashScreen::Stop() {
    if (thread) {
        PostThreadMessageW(threadId, WM_QUIT, 0, 0);
        WaitForSingleObject(thread, 1000);
        // Closing the handle does not end the thread; one that outlasted the wait runs on until it
        // reaches WM_QUIT.
        CloseHandle(thread);
    }
    thread = nullptr;
    threadId = 0;
    // A thread still running keeps its own reference; this one starts over without image or
    // title.
    shared = std::make_shared<Shared>();
}

} // namespace VX
