// The display settings, activation, pumping and waiting calls of Testing.h.
#include "platform/user32/Testing.h"

#include "platform/user32/Core.h"
#include "platform/user32/Input.h"
#include "platform/user32/MessageQueue.h"
#include "platform/user32/offscreen/OffscreenBackend.h"
#include "platform/win32/MessageBox.h"

#include <deque>

using namespace plat::user;

// Writes display settings into the shared window state under its lock, and drives windows with the
// ordinary window calls. Setting changes are plain assignments, so no window is sent a message
// about them here. Resizing and activation go through RunOnWindowThread, because those steps
// belong to the thread that owns the window. The pumping and idle-waiting calls work on thread
// queues, and scripted message-box answers live in the handler that serves them.
void plat::SetScreenSize(int width, int height) {
    State& s = S();
    std::lock_guard lock(s.lock);
    s.screen = SIZE{width, height};
}

void plat::SetWorkArea(const RECT& workArea) {
    State& s = S();
    std::lock_guard lock(s.lock);
    s.workArea = workArea;
}

void plat::SetScreenDpi(int dpi) {
    State& s = S();
    std::lock_guard lock(s.lock);
    s.dpi = dpi;
}

void plat::SetIconTitleFont(const LOGFONTW& font) {
    State& s = S();
    std::lock_guard lock(s.lock);
    s.iconFont = font;
}

// The default values come from a newly built State, so they are written down in one place.
// Windows, queued messages and timers are left as they are.
void plat::ResetDisplay() {
    State fresh;
    State& s = S();
    std::lock_guard lock(s.lock);
    s.screen = fresh.screen;
    s.workArea = fresh.workArea;
    s.dpi = fresh.dpi;
    s.iconFont = DefaultIconFont();
    s.cursorPos = POINT{0, 0};
    std::fill(std::begin(s.asyncKeys), std::end(s.asyncKeys), 0);
    // Key state is kept twice, once for the process and once in each thread's queue, so both
    // copies are cleared.
    for (auto& [id, q] : s.queues)
        std::fill(std::begin(q->keys), std::end(q->keys), 0);
    s.lastClick = LastClick{};
    s.cursorCount = 0;
}

void plat::InjectClose(HWND window) {
    PostMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0);
}

void plat::InjectUserResize(HWND window, const RECT& windowRect) {
    RunOnWindowThread(
        window,
        [window, windowRect] {
            // The captured rectangle is const inside the lambda, so r is the copy that the window
            // procedure may edit through lParam. SetWindowPos must come after WM_SIZING to pick up
            // that edit.
            RECT r = windowRect;
            SendMessageW(window, WM_ENTERSIZEMOVE, 0, 0);
            SendMessageW(window, WM_SIZING, WMSZ_BOTTOMRIGHT, reinterpret_cast<LPARAM>(&r));
            SetWindowPos(window, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
                         SWP_NOZORDER | SWP_NOACTIVATE);
            SendMessageW(window, WM_EXITSIZEMOVE, 0, 0);
        },
        true);
}

void plat::Activate(HWND window) {
    // A child handle is resolved to its top-level window first, and a handle with no root does
    // nothing.
    HWND top = GetAncestor(window, GA_ROOT);
    if (top)
        RunOnWindowThread(
            top, [top] { ActivateOnThread(top, WA_ACTIVE); }, true);
}

void plat::DeactivateAll() {
    State& s = S();
    HWND foreground;
    ThreadQueue* queue = nullptr;
    {
        std::lock_guard lock(s.lock);
        foreground = s.foreground;
        s.foreground = nullptr;
        // The queue is looked up while the old foreground handle is still known. With no
        // foreground window it stays null and nothing is run.
        if (Window* w = Find(s, foreground))
            queue = w->queue;
    }
    if (queue)
        RunOnWindowThread(
            foreground, [queue] { DeactivateThread(queue, nullptr); }, true);
}

bool plat::PumpUntilIdle() {
    MSG msg;
    // Looks before taking, so that a waiting WM_QUIT stays in the queue.
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE)) {
        if (msg.message == WM_QUIT)
            return true;
        if (!PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
            break;
        // The second peek may return a different message from the first. A WM_QUIT taken this way
        // is posted again with its exit code.
        if (msg.message == WM_QUIT) {
            PostQuitMessage(static_cast<int>(msg.wParam));
            return true;
        }
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return false;
}

void plat::WaitUntilThreadIdle(DWORD threadId) {
    State& s = S();
    std::unique_lock lock(s.lock);
    for (;;) {
        // Looked up again on each pass, because the wait releases the lock and the queue may go
        // meanwhile. A thread without a queue counts as idle.
        ThreadQueue* q = QueueOf(s, threadId);
        if (!q || q->idle)
            return;
        s.idleChanged.wait(lock);
    }
}

void plat::ScriptMessageBoxes(std::vector<int> answers) {
    // The deque is shared, so copies of the handler use up one script. With answers 6 and 7 the
    // first box gets 6, the second 7 and the third the default answer.
    auto script = std::make_shared<std::deque<int>>(answers.begin(), answers.end());
    SetMessageBoxHandler([script](const MessageBoxCall& call) {
        if (script->empty())
            return DefaultMessageBoxAnswer(call.type);
        int answer = script->front();
        script->pop_front();
        return answer;
    });
}

std::uint64_t plat::PresentedRectangles() {
    auto offscreen = std::dynamic_pointer_cast<OffscreenBackend>(Backend());
    return offscreen ? offscreen->PresentedRectangles() : 0;
}
