/*
 * Checks how waits consume auto-reset events, both when several threads wait on one event and when
 * one thread waits for two. The waiting threads return their wait result as the exit code, which
 * the test reads back once the thread handle is signalled. Short timed waits of 30 ms check that a
 * thread is still blocked.
 */
#include "platform/win32/Events.h"
#include "platform/win32/Mutexes.h"
#include "platform/win32/Threads.h"
#include "platform/win32/Waits.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

namespace {

// Closes its handle at the end of the scope. Threads receive its address or the raw HANDLE rather
// than a copy, since a copy's destructor would close the same handle.
struct Handle {
    HANDLE h;
    explicit Handle(HANDLE handle) : h(handle) { EXPECT_NE(h, nullptr); }
    ~Handle() { CloseHandle(h); }
    operator HANDLE() const { return h; }
};

HANDLE AutoEvent(BOOL initial = FALSE) {
    return CreateEventW(nullptr, FALSE, initial, nullptr);
}

bool IsSet(HANDLE event) { // consumes an auto-reset signal
    return WaitForSingleObject(event, 0) == WAIT_OBJECT_0;
}

} // namespace

TEST(EventWaitTest, AutoResetEventReleasesExactlyOneWaiterPerSet) {
    Handle event(AutoEvent());
    auto waiter = [](LPVOID p) -> DWORD {
        return WaitForSingleObject(*static_cast<Handle*>(p), INFINITE);
    };
    std::vector<HANDLE> waiting;
    for (int i = 0; i < 3; ++i)
        waiting.push_back(CreateThread(nullptr, 0, waiter, &event, 0, nullptr));

    while (!waiting.empty()) {
        ASSERT_TRUE(SetEvent(event));
        DWORD r = WaitForMultipleObjects(DWORD(waiting.size()), waiting.data(), FALSE, INFINITE);
        // WAIT_OBJECT_0 is 0, so the result is directly the index of the thread that ended.
        ASSERT_LT(r, waiting.size());
        // The value 99 cannot be mistaken for WAIT_OBJECT_0 if the exit code is not filled in.
        DWORD code = 99;
        EXPECT_TRUE(GetExitCodeThread(waiting[r], &code));
        EXPECT_EQ(code, WAIT_OBJECT_0);
        CloseHandle(waiting[r]);
        waiting.erase(waiting.begin() + r);
        // A set that released more than one waiter would let another thread end here.
        if (!waiting.empty()) {
            EXPECT_EQ(WaitForMultipleObjects(DWORD(waiting.size()), waiting.data(), FALSE, 30),
                      WAIT_TIMEOUT);
        }
    }
    EXPECT_FALSE(IsSet(event)) << "three sets, three waiters: nothing left over";
}

TEST(EventWaitTest, WaitForAllReturnsOnlyOnceEveryObjectIsSignalled) {
    Handle first(AutoEvent()), second(AutoEvent());
    HANDLE both[] = {first, second};
    auto waitAll = [](LPVOID p) -> DWORD {
        return WaitForMultipleObjects(2, static_cast<HANDLE*>(p), TRUE, INFINITE);
    };
    Handle thread(CreateThread(nullptr, 0, waitAll, both, 0, nullptr));
    ASSERT_TRUE(SetEvent(first));
    // With one of two events set, the wait for all must go on blocking.
    EXPECT_EQ(WaitForSingleObject(thread, 30), WAIT_TIMEOUT);
    ASSERT_TRUE(SetEvent(second));
    ASSERT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
    DWORD result = 99;
    GetExitCodeThread(thread, &result);
    EXPECT_EQ(result, WAIT_OBJECT_0);
    EXPECT_FALSE(IsSet(first)) << "the wait for all took both signals";
    EXPECT_FALSE(IsSet(second));
}
