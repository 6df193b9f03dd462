/*
 * Checks mutex ownership with real threads: repeated holds by one owner, refusal to others, and
 * what a wait reports after an owner has ended. RunAndJoin runs a routine on a second thread and
 * hands back its exit code, so the wait result or error that thread saw can be compared on the
 * test's own thread.
 */
#include "platform/win32/Events.h"
#include "platform/win32/Mutexes.h"
#include "platform/win32/Threads.h"
#include "platform/win32/Waits.h"

#include <gtest/gtest.h>

namespace {

DWORD TryTake(LPVOID mutex) {
    // The zero timeout makes this a probe that cannot block. A successful probe releases again,
    // since a thread that ends while owning would abandon the mutex.
    DWORD r = WaitForSingleObject(static_cast<HANDLE>(mutex), 0);
    if (r == WAIT_OBJECT_0)
        ReleaseMutex(static_cast<HANDLE>(mutex));
    return r;
}

DWORD RunAndJoin(LPTHREAD_START_ROUTINE routine, LPVOID parameter) {
    HANDLE t = CreateThread(nullptr, 0, routine, parameter, 0, nullptr);
    EXPECT_EQ(WaitForSingleObject(t, INFINITE), WAIT_OBJECT_0);
    DWORD code = 0;
    GetExitCodeThread(t, &code);
    CloseHandle(t);
    return code;
}

} // namespace

TEST(MutexThreadsTest, RecursiveForItsOwnerAndExclusiveForOthers) {
    HANDLE m = CreateMutexW(nullptr, TRUE, nullptr);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(m, INFINITE), WAIT_OBJECT_0);
    // Creation as owner plus two waits make three holds, so the other thread must time out at
    // levels 3, 2 and 1.
    for (int level = 3; level > 0; --level) {
        EXPECT_EQ(RunAndJoin(TryTake, m), WAIT_TIMEOUT) << "still owned " << level << " times";
        EXPECT_TRUE(ReleaseMutex(m));
    }
    EXPECT_EQ(RunAndJoin(TryTake, m), WAIT_OBJECT_0);
    SetLastError(0);
    EXPECT_FALSE(ReleaseMutex(m));
    EXPECT_EQ(GetLastError(), ERROR_NOT_OWNER);

    ASSERT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);
    auto releaseByOther = [](LPVOID p) -> DWORD {
        return ReleaseMutex(static_cast<HANDLE>(p)) ? 0 : GetLastError();
    };
    EXPECT_EQ(RunAndJoin(releaseByOther, m), ERROR_NOT_OWNER);
    EXPECT_TRUE(ReleaseMutex(m));
    CloseHandle(m);
}

TEST(MutexThreadsTest, AnOwnerThatEndsAbandonsTheMutex) {
    HANDLE m = CreateMutexW(nullptr, FALSE, nullptr);
    HANDLE e = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    auto takeAndEnd = [](LPVOID p) -> DWORD {
        return WaitForSingleObject(static_cast<HANDLE>(p), 0);
    };
    ASSERT_EQ(RunAndJoin(takeAndEnd, m), WAIT_OBJECT_0);
    HANDLE objects[] = {e, m};
    // The unset event is index 0 and the mutex index 1. This wait also takes ownership, the first
    // of the two holds released below.
    EXPECT_EQ(WaitForMultipleObjects(2, objects, FALSE, 0), WAIT_ABANDONED_0 + 1);
    EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0) << "reported once, then owned as usual";
    EXPECT_TRUE(ReleaseMutex(m));
    EXPECT_TRUE(ReleaseMutex(m));
    CloseHandle(m);
    CloseHandle(e);
}
