/*
 * Covers waits that need a second thread: interrupting and waking a blocked waiter, handing a
 * mutex to a waiting thread, abandoning one at thread end, and lending priority through the
 * dispatcher lock. Results written by a helper thread are read only after it has been joined.
 */
#include "platform/base/SyncObjects.h"
#include "tests/support/PriorityBoost.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

using namespace plat;

TEST(WaitableThreadsTest, InterruptCutsABlockShortWithTheWaitStillPending) {
    auto event = MakeRef<EventObject>(false, false);
    Waitable* objects[] = {event.Get()};
    Waiter waiter(objects, 1, WaitType::Any);
    // Nothing orders this against the block below, so an interrupt that comes first must be
    // remembered; otherwise the block, which has no deadline, would never return.
    std::thread interrupter([&] { waiter.Interrupt(); });
    EXPECT_FALSE(waiter.BlockUntil(std::chrono::steady_clock::time_point::max()));
    interrupter.join();
    // The same waiter is still queued on the event, so the signal reaches it without a new wait.
    std::thread setter([&] { event->Set(); });
    EXPECT_TRUE(waiter.BlockUntil(std::chrono::steady_clock::time_point::max()));
    setter.join();
    EXPECT_EQ(waiter.Finish().kind, WaitResult::Satisfied);
}

TEST(WaitableThreadsTest, AMutexIsTakenOverFromItsReleasingOwner) {
    auto mutex = MakeRef<MutexObject>(true);
    Waitable* objects[] = {mutex.Get()};
    DWORD ownerSeen = 0;
    std::thread other([&] {
        EXPECT_EQ(Wait(objects, 1, WaitType::Any, kInfiniteWait).kind, WaitResult::Satisfied);
        ownerSeen = mutex->Owner();
        EXPECT_TRUE(mutex->Leave());
    });
    // Spins until the other thread is queued, reading the waiter list under the dispatcher lock.
    // Releasing earlier would let that thread find a free mutex, and no handover would take place.
    while (![&] {
        std::lock_guard lock(DispatcherLock());
        return mutex->HasWaiters();
    }())
        std::this_thread::yield();
    EXPECT_TRUE(mutex->Leave());
    other.join();
    EXPECT_NE(ownerSeen, 0u);
    EXPECT_NE(ownerSeen, CurrentThreadId());
    EXPECT_EQ(mutex->Owner(), 0u);
    EXPECT_EQ(mutex->References(), 1);
}

TEST(WaitableThreadsTest, AThreadEndingWithAMutexAbandonsIt) {
    auto mutex = MakeRef<MutexObject>(false);
    Waitable* objects[] = {mutex.Get()};
    std::thread([&] {
        EXPECT_EQ(Wait(objects, 1, WaitType::Any, 0).kind, WaitResult::Satisfied);
        // The owner takes the mutex a second time and then ends without releasing either hold.
        EXPECT_EQ(Wait(objects, 1, WaitType::Any, 0).kind, WaitResult::Satisfied);
    }).join();
    WaitResult r = Wait(objects, 1, WaitType::Any, 0);
    EXPECT_EQ(r.kind, WaitResult::Abandoned);
    // The new owner starts from one hold and does not inherit the two of the ended thread. The
    // wait below adds a second, so two releases succeed and a third is refused.
    EXPECT_EQ(mutex->Recursion(), 1);
    EXPECT_EQ(Wait(objects, 1, WaitType::Any, 0).kind, WaitResult::Satisfied)
        << "abandonment is reported once";
    EXPECT_TRUE(mutex->Leave());
    EXPECT_TRUE(mutex->Leave());
    EXPECT_FALSE(mutex->Leave());
}

TEST(WaitableThreadsTest, TheDispatcherLockLendsAKernelThreadsPriorityToItsHolder) {
    // A kernel thread setting an event must not wait behind a preempted normal-priority holder.
    auto event = MakeRef<EventObject>(false, false);
    // The first function runs the watched body while holding the lock; the second makes the kernel
    // thread contend for that lock through Set. The holder's priority is sampled before and during
    // that wait, and a value below zero shows that it was raised.
    const TestSupport::BoostSeen seen = TestSupport::WatchHolderWhileKernelThreadWaits(
        [](const std::function<void()>& body) {
            std::lock_guard lock(DispatcherLock());
            body();
        },
        [&] { event->Set(); });
    if (seen.realTimeRefused)
        GTEST_SKIP() << "the system refuses the real-time class";
    EXPECT_GE(seen.before, 0);
    EXPECT_LT(seen.during, 0) << "the holder kept its normal priority while a kernel thread waited";
}
