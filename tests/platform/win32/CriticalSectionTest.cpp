/*
 * Checks critical sections for recursion, ownership and mutual exclusion, and the interlocked
 * functions beside them. Helper threads stand in for the other contenders, and they are joined
 * before their results are read, so the captured locals need no lock of their own.
 */
#include "platform/win32/Sync.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

TEST(CriticalSectionTest, RecursiveForItsOwnerAndExclusiveForOthers) {
    CRITICAL_SECTION cs;
    InitializeCriticalSection(&cs);
    EnterCriticalSection(&cs);
    EXPECT_TRUE(TryEnterCriticalSection(&cs));
    EXPECT_EQ(cs.RecursionCount, 2);
    EXPECT_EQ(cs.OwningThread, GetCurrentThreadId());

    BOOL otherGotIt = TRUE;
    // The attempt needs another thread, because the owner's own attempt would succeed and only
    // deepen the recursion.
    std::thread([&] { otherGotIt = TryEnterCriticalSection(&cs); }).join();
    EXPECT_FALSE(otherGotIt);

    // Two leaves pair with the Enter and the successful TryEnter, taking the count from 2 to 0.
    LeaveCriticalSection(&cs);
    LeaveCriticalSection(&cs);
    std::thread([&] {
        otherGotIt = TryEnterCriticalSection(&cs);
        if (otherGotIt)
            LeaveCriticalSection(&cs);
    }).join();
    EXPECT_TRUE(otherGotIt);
    DeleteCriticalSection(&cs);
}

TEST(CriticalSectionTest, LeavingWithoutOwnershipStopsTheProcess) {
    CRITICAL_SECTION cs;
    InitializeCriticalSection(&cs);
    // The death test runs the statement in a child process, so this process carries on to delete
    // its section.
    EXPECT_DEATH(LeaveCriticalSection(&cs), "not owned");
    DeleteCriticalSection(&cs);
}

TEST(CriticalSectionTest, InterlockedCountsAndCriticalSectionAgreeUnderContention) {
    CRITICAL_SECTION cs;
    InitializeCriticalSection(&cs);
    LONG interlocked = 0;
    long long guarded = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 10000; ++i) {
                InterlockedIncrement(&interlocked);
                EnterCriticalSection(&cs);
                ++guarded;
                LeaveCriticalSection(&cs);
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(interlocked, 40000);
    EXPECT_EQ(guarded, 40000);
    EXPECT_EQ(InterlockedCompareExchange(&interlocked, 7, 40000), 40000);
    EXPECT_EQ(interlocked, 7);
    // The value returned is the one found, swapped or not: 7 differs from 40000, so 9 is not
    // stored.
    EXPECT_EQ(InterlockedCompareExchange(&interlocked, 9, 40000), 7);
    EXPECT_EQ(interlocked, 7);
    DeleteCriticalSection(&cs);
}
