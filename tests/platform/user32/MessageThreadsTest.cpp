// Messages between threads: sends served inside the receiver's get and the sender's wait.
#include "tests/platform/user32/WindowFixture.h"

#include "platform/win32/LastError.h"
#include "platform/win32/Sync.h"

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

namespace user32test {
namespace {

LRESULT CALLBACK Answer(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    if (m == WM_USER)
        return static_cast<LRESULT>(wp) + 1;
    if (m == WM_USER + 1) // asks the window named in lp, then adds its answer
        return SendMessageW(reinterpret_cast<HWND>(lp), WM_USER, wp * 10, 0) + 1000;
    return DefWindowProcW(w, m, wp, lp);
}

LPCWSTR AnswerClass() {
    WNDCLASSW wc{};
    wc.lpfnWndProc = Answer;
    wc.lpszClassName = u"ThreadsAnswer";
    if (!GetClassInfoW(nullptr, wc.lpszClassName, &wc))
        RegisterClassW(&wc);
    return wc.lpszClassName;
}

TEST(MessageOrderTest, TwoThreadsSendingToEachOtherBothComplete) {
    LPCWSTR cls = AnswerClass();
    HWND mine =
        CreateWindowExW(0, cls, u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    std::promise<std::pair<HWND, DWORD>> made;
    std::thread other([&] {
        HWND theirs = CreateWindowExW(0, cls, u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                      nullptr, nullptr);
        made.set_value({theirs, GetCurrentThreadId()});
        MSG msg;
        while (GetMessageW(&msg, nullptr, 0, 0) > 0)
            DispatchMessageW(&msg);
        // Ending the thread ends its windows.
    });
    auto [theirs, threadId] = made.get_future().get();
    // Their procedure sends back to this window while this thread waits for its answer.
    EXPECT_EQ(SendMessageW(theirs, WM_USER + 1, 4, reinterpret_cast<LPARAM>(mine)), 41 + 1000);
    // And a send from the other thread served while this thread waits in GetMessageW.
    std::promise<LRESULT> answer;
    std::thread third([&] { answer.set_value(SendMessageW(mine, WM_USER, 6, 0)); });
    auto future = answer.get_future();
    MSG msg;
    while (future.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
        PostMessageW(nullptr, WM_NULL, 0, 0); // the wait below ends after serving the send
        GetMessageW(&msg, nullptr, 0, 0);
    }
    EXPECT_EQ(future.get(), 7);
    third.join();
    EXPECT_TRUE(PostThreadMessageW(threadId, WM_QUIT, 0, 0));
    other.join();
    EXPECT_FALSE(IsWindow(theirs));
    SetLastError(0);
    EXPECT_FALSE(PostThreadMessageW(threadId, WM_USER, 0, 0));
    EXPECT_EQ(GetLastError(), 1444u);
    DestroyWindow(mine);
}

LRESULT CALLBACK Mark(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    if (m == WM_USER) {
        *reinterpret_cast<std::atomic<bool>*>(lp) = true;
        return 0;
    }
    return DefWindowProcW(w, m, wp, lp);
}

// A pump that waits for a state a sent message changes must wake for it: WaitMessage returns
// once it has served what another thread sent, with nothing posted.
TEST(MessageOrderTest, WaitMessageReturnsAfterServingASentMessage) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = Mark;
    wc.lpszClassName = u"ThreadsMark";
    RegisterClassW(&wc);
    HWND mine = CreateWindowExW(0, wc.lpszClassName, u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                nullptr, nullptr);
    const DWORD me = GetCurrentThreadId();
    std::atomic<bool> marked{false};
    std::atomic<bool> returned{false};
    std::atomic<bool> rescued{false};
    std::thread sender([&] {
        plat::WaitUntilThreadIdle(me);
        SendNotifyMessageW(mine, WM_USER, 0, reinterpret_cast<LPARAM>(&marked));
        // Only a wait that never returns meets this bound; the posted message then ends it.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!returned && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        if (!returned) {
            rescued = true;
            PostThreadMessageW(me, WM_NULL, 0, 0);
        }
    });
    EXPECT_TRUE(WaitMessage());
    returned = true;
    sender.join();
    EXPECT_TRUE(marked);
    EXPECT_FALSE(rescued);
    DestroyWindow(mine);
}

} // namespace
} // namespace user32test
