// The executive with real threads: spin-lock exclusion, remove-lock waits, kernel events waking
// user-mode waiters, the work queue and timers in real time, and kernel waits of threads other
// than the driving one on the stepped clock. Run under ThreadSanitizer too.
#include "platform/win32/Events.h"
#include "platform/win32/Waits.h"
#include "tests/support/KernelFixture.h"

#include <gmock/gmock.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

using NtTest::RelativeMs;
using NtTest::TestDevice;

class RealTimeTest : public testing::Test {
protected:
    void SetUp() override { NtSim::SetClockMode(NtSim::ClockMode::RealTime); }
    void TearDown() override {
        NtSim::RunUntilIdle();
        NtSim::SetClockMode(NtSim::ClockMode::Stepped);
    }
};

TEST_F(RealTimeTest, SpinLocksExcludeEachOtherAcrossThreads) {
    KSPIN_LOCK lock;
    KeInitializeSpinLock(&lock);
    long counter = 0;
    std::atomic<int> refusals{0};
    auto work = [&] {
        for (int i = 0; i < 20000; ++i) {
            KLOCK_QUEUE_HANDLE handle;
            KeAcquireInStackQueuedSpinLock(&lock, &handle);
            ++counter;
            KeReleaseInStackQueuedSpinLock(&handle);
        }
    };
    std::thread a(work), b(work);
    std::thread tryer([&] {
        KIRQL old = KeRaiseIrqlToDpcLevel();
        for (int i = 0; i < 2000; ++i) {
            if (KeTryToAcquireSpinLockAtDpcLevel(&lock)) {
                ++counter;
                KeReleaseSpinLockFromDpcLevel(&lock);
            } else {
                ++refusals;
            }
        }
        KeLowerIrql(old);
    });
    a.join();
    b.join();
    tryer.join();
    EXPECT_EQ(counter, 40000 + 2000 - refusals.load());
}

TEST_F(RealTimeTest, ARemoveLockWaitReturnsOnlyAfterTheHolderOnAnotherThreadReleases) {
    IO_REMOVE_LOCK lock;
    IoInitializeRemoveLock(&lock, PoolTag("EDXV"), 0, 1000);
    int holderTag = 0;
    ASSERT_EQ(IoAcquireRemoveLock(&lock, &holderTag), STATUS_SUCCESS);
    std::atomic<bool> released{false};
    std::thread holder([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        released = true;
        IoReleaseRemoveLock(&lock, &holderTag);
    });
    ASSERT_EQ(IoAcquireRemoveLock(&lock, &lock), STATUS_SUCCESS);
    IoReleaseRemoveLockAndWait(&lock, &lock);
    EXPECT_TRUE(released);
    EXPECT_EQ(IoAcquireRemoveLock(&lock, &lock), STATUS_DELETE_PENDING);
    holder.join();
}

TEST_F(RealTimeTest, AKernelSetOfAReferencedUserEventWakesItsUserModeWaiters) {
    HANDLE events[2] = {CreateEventW(nullptr, TRUE, FALSE, nullptr),
                        CreateEventW(nullptr, FALSE, FALSE, nullptr)};
    PVOID objects[2];
    for (int i = 0; i < 2; ++i)
        ASSERT_EQ(ObReferenceObjectByHandle(events[i], EVENT_MODIFY_STATE, *ExEventObjectType,
                                            UserMode, &objects[i], nullptr),
                  STATUS_SUCCESS);
    std::atomic<DWORD> woke{0xFFFF};
    std::thread waiter([&] { woke = WaitForMultipleObjects(2, events, FALSE, INFINITE); });
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    KIRQL old = KeRaiseIrqlToDpcLevel();
    KeSetEvent(static_cast<PKEVENT>(objects[1]), IO_SOUND_INCREMENT, 0);
    KeLowerIrql(old);
    waiter.join();
    EXPECT_EQ(woke.load(), WAIT_OBJECT_0 + 1);
    for (PVOID o : objects)
        ObDereferenceObject(o);
    for (HANDLE h : events)
        CloseHandle(h);
    EXPECT_EQ(NtSim::KernelReferenceReport(), "");
}

TEST_F(RealTimeTest, WorkItemsAndTimersRunByThemselves) {
    TestDevice device;
    struct State {
        std::atomic<int> items{0};
        std::atomic<int> dpcs{0};
        KEVENT done;
        KTIMER timer;
        KDPC dpc;
    };
    static State s;
    KeInitializeEvent(&s.done, NotificationEvent, 0);
    KeInitializeTimer(&s.timer);
    KeInitializeDpc(
        &s.dpc,
        [](PKDPC, PVOID, PVOID, PVOID) {
            if (++s.dpcs == 5)
                KeSetEvent(&s.done, IO_NO_INCREMENT, 0);
        },
        nullptr);
    KeSetTimerEx(&s.timer, RelativeMs(1), 1, &s.dpc);
    for (int i = 0; i < 20; ++i) {
        PIO_WORKITEM item = IoAllocateWorkItem(device.device);
        IoQueueWorkItem(
            item,
            [](PDEVICE_OBJECT, PVOID context) {
                ++s.items;
                IoFreeWorkItem(static_cast<PIO_WORKITEM>(context));
            },
            DelayedWorkQueue, item);
    }
    LARGE_INTEGER timeout = RelativeMs(5000);
    EXPECT_EQ(KeWaitForSingleObject(&s.done, Executive, KernelMode, 0, &timeout), STATUS_SUCCESS);
    KeCancelTimer(&s.timer);
    KeFlushQueuedDpcs();
    NtSim::RunUntilIdle();
    EXPECT_EQ(s.items, 20);
    EXPECT_GE(s.dpcs, 5);
}

TEST_F(RealTimeTest, APeriodicTimerFiringLateFiresOnceAndKeepsItsSchedule) {
    struct State {
        KTIMER timer;
        KDPC dpc;
        std::atomic<int> runs{0};
    };
    static State s;
    KeInitializeTimer(&s.timer);
    KeInitializeDpc(
        &s.dpc, [](PKDPC, PVOID, PVOID, PVOID) { ++s.runs; }, nullptr);
    LONGLONG start = NtSim::Now();
    KeSetTimerEx(&s.timer, RelativeMs(10), 10, &s.dpc);
    LONGLONG firstDue = s.timer.DueTime;
    // Hold the clock's timer thread for 45 ms so the timer falls four periods behind.
    plat::ClockTimer blocker([] { std::this_thread::sleep_for(std::chrono::milliseconds(45)); });
    plat::VirtualClock::Process().Schedule(blocker, start + 5 * 10'000);
    while (NtSim::Now() < start + 60 * 10'000)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    KeCancelTimer(&s.timer);
    KeFlushQueuedDpcs();
    LONGLONG due = s.timer.DueTime;
    EXPECT_EQ((due - firstDue) % 100'000, 0) << "the schedule kept its phase";
    EXPECT_LE(s.runs, 3) << "no burst for the missed periods";
    EXPECT_GE(s.runs, 1);
}

using RealTimeDeathTest = RealTimeTest;

TEST_F(RealTimeDeathTest, FreeingPoolThatHoldsADpcRunningOnTheDpcThreadStopsTheRun) {
    EXPECT_DEATH(
        {
            struct Holder {
                KDPC dpc;
                std::atomic<bool> running;
                std::atomic<bool> release;
            };
            auto* h = static_cast<Holder*>(
                ExAllocatePoolWithTag(NonPagedPool, sizeof(Holder), PoolTag("DpHd")));
            new (&h->running) std::atomic<bool>(false);
            new (&h->release) std::atomic<bool>(false);
            KeInitializeDpc(
                &h->dpc,
                [](PKDPC, PVOID context, PVOID, PVOID) {
                    auto* self = static_cast<Holder*>(context);
                    self->running = true;
                    while (!self->release)
                        std::this_thread::yield();
                },
                h);
            KeInsertQueueDpc(&h->dpc, nullptr, nullptr);
            while (!h->running)
                std::this_thread::yield();
            ExFreePoolWithTag(h, PoolTag("DpHd"));
        },
        "ExFreePoolWithTag: block 0x[0-9a-f]+ \\([0-9]+ bytes\\) holds a running DPC");
}

TEST(SteppedThreadsTest, AKernelWaitOnAnotherThreadEndsWhenTheDrivingThreadMovesPastItsDeadline) {
    NtSim::SetClockMode(NtSim::ClockMode::Stepped);
    KEVENT never;
    KeInitializeEvent(&never, NotificationEvent, 0);
    std::atomic<NTSTATUS> result{STATUS_PENDING};
    std::thread other([&] {
        LARGE_INTEGER timeout = RelativeMs(50);
        result = KeWaitForSingleObject(&never, Executive, KernelMode, 0, &timeout);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(result.load(), STATUS_PENDING) << "virtual time has not moved";
    NtSim::Advance(std::chrono::milliseconds(60));
    other.join();
    EXPECT_EQ(result.load(), STATUS_TIMEOUT);
}

} // namespace
