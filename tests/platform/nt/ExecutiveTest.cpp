// IRQL, spin locks, kernel mutexes, events, remove locks and the checks that stop the run.
#include "tests/support/KernelFixture.h"

#include <gmock/gmock.h>

#include <thread>

namespace {

using NtTest::KernelTest;
using NtTest::RelativeMs;
using NtTest::TestDevice;
using testing::ContainsRegex;

// Exercises the simulated kernel's locks, events and waits on two sides: correct use, checked
// through return values, IRQL and state, and misuse, which must stop the run with a message naming
// the mistake. The ordinary tests run in this process. Misuse runs inside EXPECT_DEATH, in a child
// process, so locks taken or levels raised there leave this process unchanged and the next check
// starts from the same state. Waits use virtual time, which the fixture measures.
class ExecutiveTest : public KernelTest {};
using ExecutiveDeathTest = ExecutiveTest;

TEST_F(ExecutiveTest, SpinLocksRaiseToDispatchLevelAndRestoreTheCallersLevel) {
    KSPIN_LOCK lock;
    KeInitializeSpinLock(&lock);
    KIRQL old;
    // The level before the raise is stored in old, and the release needs it to go back there.
    KeAcquireSpinLock(&lock, &old);
    EXPECT_EQ(old, PASSIVE_LEVEL);
    EXPECT_EQ(KeGetCurrentIrql(), DISPATCH_LEVEL);
    EXPECT_TRUE(NtSim::SpinLockHeld(lock));
    KeReleaseSpinLock(&lock, old);
    EXPECT_EQ(KeGetCurrentIrql(), PASSIVE_LEVEL);
    EXPECT_FALSE(NtSim::SpinLockHeld(lock));

    KLOCK_QUEUE_HANDLE outer, inner;
    KSPIN_LOCK second;
    KeInitializeSpinLock(&second);
    KeAcquireInStackQueuedSpinLock(&lock, &outer);
    // The AtDpcLevel calls leave the IRQL alone, so the level stays at DISPATCH_LEVEL after the
    // inner release; the outer handle is what brings it back to PASSIVE_LEVEL.
    KeAcquireInStackQueuedSpinLockAtDpcLevel(&second, &inner);
    EXPECT_TRUE(NtSim::SpinLockHeld(second));
    KeReleaseInStackQueuedSpinLockFromDpcLevel(&inner);
    EXPECT_EQ(KeGetCurrentIrql(), DISPATCH_LEVEL);
    // Returns 1 because the lock is free again, and leaves it held, so it needs a release of its
    // own.
    EXPECT_EQ(KeTryToAcquireSpinLockAtDpcLevel(&second), 1);
    KeReleaseSpinLockFromDpcLevel(&second);
    KeReleaseInStackQueuedSpinLock(&outer);
    EXPECT_EQ(KeGetCurrentIrql(), PASSIVE_LEVEL);
}

TEST_F(ExecutiveDeathTest, ASpinLockTakenAgainByItsOwnerStopsTheRun) {
    KSPIN_LOCK lock;
    KeInitializeSpinLock(&lock);
    // The second acquire could never succeed on a real spin lock, as the one thread able to
    // release it would be spinning. The simulation stops instead of hanging.
    EXPECT_DEATH(
        {
            KIRQL a;
            KIRQL b;
            KeAcquireSpinLock(&lock, &a);
            KeAcquireSpinLock(&lock, &b);
        },
        "KeBugCheckEx 0x0000000F(.|\n)*spin lock 0x[0-9a-f]+ taken again by the thread that "
        "holds it");
    // A different queue handle does not hide the owner: the check goes by thread and lock.
    EXPECT_DEATH(
        {
            KLOCK_QUEUE_HANDLE h1;
            KLOCK_QUEUE_HANDLE h2;
            KeAcquireInStackQueuedSpinLock(&lock, &h1);
            KeAcquireInStackQueuedSpinLockAtDpcLevel(&lock, &h2);
        },
        "taken again by the thread that holds it");
}

TEST_F(ExecutiveDeathTest, ReleasingAFreeSpinLockOrLoweringToAHigherLevelStopsTheRun) {
    KSPIN_LOCK lock;
    KeInitializeSpinLock(&lock);
    // Nobody holds the lock here; the next case has another holder, and the message tells the two
    // apart.
    EXPECT_DEATH(KeReleaseSpinLock(&lock, PASSIVE_LEVEL),
                 "KeBugCheckEx 0x00000010(.|\n)*released by a thread that does not hold it "
                 "\\(it is free\\)");
    EXPECT_DEATH(
        {
            std::thread holder([&] {
                // The thread ends without releasing, and the join makes sure the lock is already
                // held when this thread tries to release it.
                KIRQL old;
                KeAcquireSpinLock(&lock, &old);
            });
            holder.join();
            KeReleaseSpinLock(&lock, PASSIVE_LEVEL);
        },
        "released by a thread that does not hold it \\(another thread holds it\\)");
    // KeLowerIrql may not be used to raise the level, here from 0 to 2.
    EXPECT_DEATH(KeLowerIrql(DISPATCH_LEVEL), "KeLowerIrql to 2 from the lower IRQL 0");
    EXPECT_DEATH(KeAcquireSpinLockAtDpcLevel(&lock),
                 "KeAcquireSpinLockAtDpcLevel at PASSIVE_LEVEL \\(0\\), below DISPATCH_LEVEL");
}

TEST_F(ExecutiveTest, AKernelMutexIsRecursiveForItsOwner) {
    KMUTEX mutex;
    KeInitializeMutex(&mutex, 0);
    // A state of 1 means free and 0 means owned; a second acquire by the owner leaves it at 0.
    EXPECT_EQ(KeReadStateMutex(&mutex), 1);
    // A time-out of zero makes a wait a poll, which returns at once whether or not the object is
    // signaled.
    LARGE_INTEGER poll{};
    EXPECT_EQ(KeWaitForSingleObject(&mutex, Executive, KernelMode, 0, nullptr), STATUS_SUCCESS);
    EXPECT_EQ(KeWaitForSingleObject(&mutex, Executive, KernelMode, 0, &poll), STATUS_SUCCESS);
    EXPECT_EQ(KeReadStateMutex(&mutex), 0);
    // Each acquire needs its own release: the first of the two returns 1 and the mutex stays
    // owned, the second returns 0 and frees it.
    EXPECT_EQ(KeReleaseMutex(&mutex, 0), 1) << "still owned once";
    EXPECT_EQ(KeReadStateMutex(&mutex), 0);
    EXPECT_EQ(KeReleaseMutex(&mutex, 0), 0);
    EXPECT_EQ(KeReadStateMutex(&mutex), 1);
}

TEST_F(ExecutiveDeathTest, MutexesAndWaitsWithATimeOutAtDispatchLevelStopTheRun) {
    KMUTEX mutex;
    KeInitializeMutex(&mutex, 0);
    KEVENT event;
    KeInitializeEvent(&event, NotificationEvent, 0);
    // Runs a call at DISPATCH_LEVEL and then restores the level. In the death cases the call stops
    // the child before the restore is reached.
    auto atDispatch = [](auto&& call) {
        KIRQL old;
        KeRaiseIrql(DISPATCH_LEVEL, &old);
        call();
        KeLowerIrql(old);
    };
    LARGE_INTEGER tenMs = RelativeMs(10);
    EXPECT_DEATH(
        atDispatch([&] { KeWaitForSingleObject(&event, Executive, KernelMode, 0, &tenMs); }),
        "KeBugCheckEx 0x0000000A(.|\n)*KeWaitForSingleObject with a time-out at "
        "DISPATCH_LEVEL \\(2\\), above APC_LEVEL, on 0x");
    // The mutex is refused at this level even with no time-out given, unlike the event above,
    // where the 10 ms time-out is the reason.
    EXPECT_DEATH(
        atDispatch([&] { KeWaitForSingleObject(&mutex, Executive, KernelMode, 0, nullptr); }),
        "KeWaitForSingleObject on a kernel mutex at DISPATCH_LEVEL");
    EXPECT_DEATH(atDispatch([] { KeFlushQueuedDpcs(); }), "KeFlushQueuedDpcs at DISPATCH_LEVEL");
    EXPECT_DEATH(KeReleaseMutex(&mutex, 0), "kernel mutex 0x[0-9a-f]+ released by a thread that "
                                            "does not own it");
    // A poll is allowed there.
    LARGE_INTEGER poll{};
    // The event is not set, so the poll reports STATUS_TIMEOUT without blocking, and atDispatch
    // gets to restore the level.
    atDispatch([&] {
        EXPECT_EQ(KeWaitForSingleObject(&event, Executive, KernelMode, 0, &poll), STATUS_TIMEOUT);
    });
}

TEST_F(ExecutiveTest, EventsReportTheirPreviousStateAndResetAsTheirTypeSays) {
    KEVENT notification, synchronization;
    KeInitializeEvent(&notification, NotificationEvent, 0);
    KeInitializeEvent(&synchronization, SynchronizationEvent, 1);
    LARGE_INTEGER poll{};
    // KeSetEvent returns the state before the call: 0 the first time, 1 the second.
    EXPECT_EQ(KeSetEvent(&notification, IO_NO_INCREMENT, 0), 0);
    EXPECT_EQ(KeSetEvent(&notification, IO_NO_INCREMENT, 0), 1);
    EXPECT_EQ(KeWaitForSingleObject(&notification, Executive, KernelMode, 0, &poll),
              STATUS_SUCCESS);
    EXPECT_EQ(KeReadStateEvent(&notification), 1) << "a notification event stays set";
    EXPECT_EQ(KeResetEvent(&notification), 1);
    EXPECT_EQ(KeReadStateEvent(&notification), 0);

    // The event was created set, so the first wait succeeds and uses up the signal, and the second
    // finds nothing.
    EXPECT_EQ(KeWaitForSingleObject(&synchronization, Executive, KernelMode, 0, &poll),
              STATUS_SUCCESS);
    EXPECT_EQ(KeReadStateEvent(&synchronization), 0) << "the wait it satisfied reset it";
    EXPECT_EQ(KeWaitForSingleObject(&synchronization, Executive, KernelMode, 0, &poll),
              STATUS_TIMEOUT);
    KeSetEvent(&synchronization, IO_NO_INCREMENT, 0);
    KeClearEvent(&synchronization);
    EXPECT_EQ(KeReadStateEvent(&synchronization), 0);
}

TEST_F(ExecutiveTest, AcquiresAfterRemovalBeganGetDeletePending) {
    IO_REMOVE_LOCK lock;
    IoInitializeRemoveLock(&lock, PoolTag("EDXV"), 0, 1000);
    int tagA = 0, tagB = 0;
    ASSERT_EQ(IoAcquireRemoveLock(&lock, &tagA), STATUS_SUCCESS);
    ASSERT_EQ(IoAcquireRemoveLock(&lock, &tagB), STATUS_SUCCESS);
    // The second hold under tagB is counted with the first, so the report shows 3 holds in all, as
    // x1 and x2.
    ASSERT_EQ(IoAcquireRemoveLock(&lock, &tagB), STATUS_SUCCESS);
    std::string report = NtSim::Report();
    EXPECT_THAT(report, ContainsRegex("remove lock 0x[0-9a-f]+ \\(tag \"EDXV\"\\): 3 held:"));
    EXPECT_THAT(report, ContainsRegex("tag 0x[0-9a-f]+ x1 \\(first at .*ExecutiveTest.cpp\\)"));
    EXPECT_THAT(report, ContainsRegex("tag 0x[0-9a-f]+ x2 "));
    // Both tagB holds have to go first, since the release below waits for all other holds and
    // nobody else would give these up.
    IoReleaseRemoveLock(&lock, &tagB);
    IoReleaseRemoveLock(&lock, &tagB);
    IoReleaseRemoveLockAndWait(&lock, &tagA);
    EXPECT_EQ(IoAcquireRemoveLock(&lock, &tagA), STATUS_DELETE_PENDING);
    // The refused acquire added nothing: the count stays at 0 after the final release.
    EXPECT_EQ(lock.IoCount, 0);
    EXPECT_EQ(NtSim::Report(), "");
}

TEST_F(ExecutiveTest, ARemoveLockWaitReturnsOnlyAfterTheLastHolderReleases) {
    // The last holder is a work item that sleeps 100 ms of virtual time before it releases.
    TestDevice device;
    // Static so that the work item's callback, a plain function without captures, can reach it.
    static IO_REMOVE_LOCK lock;
    IoInitializeRemoveLock(&lock, PoolTag("EDXV"), 0, 1000);
    PIO_WORKITEM item = IoAllocateWorkItem(device.device);
    // The work item's address is both the tag of this hold and the callback's context, so the
    // callback can release with the matching tag.
    ASSERT_EQ(IoAcquireRemoveLock(&lock, item), STATUS_SUCCESS);
    IoQueueWorkItem(
        item,
        [](PDEVICE_OBJECT, PVOID context) {
            LARGE_INTEGER sleep = RelativeMs(100);
            KeDelayExecutionThread(KernelMode, 0, &sleep);
            IoReleaseRemoveLock(&lock, context);
            IoFreeWorkItem(static_cast<PIO_WORKITEM>(context));
        },
        DelayedWorkQueue, item);
    // This thread's own hold, given up by the call that waits. The wait must then last until the
    // work item's release, 100 ms later.
    ASSERT_EQ(IoAcquireRemoveLock(&lock, &lock), STATUS_SUCCESS);
    IoReleaseRemoveLockAndWait(&lock, &lock);
    EXPECT_EQ(ElapsedMs(), 100);
    EXPECT_EQ(IoAcquireRemoveLock(&lock, &lock), STATUS_DELETE_PENDING);
}

TEST_F(ExecutiveDeathTest, ARemoveLockReleaseBelowZeroStopsTheRun) {
    IO_REMOVE_LOCK lock;
    IoInitializeRemoveLock(&lock, PoolTag("EDXV"), 0, 1000);
    int tag = 0;
    EXPECT_DEATH(IoReleaseRemoveLock(&lock, &tag),
                 "remove lock 0x[0-9a-f]+ released with tag 0x[0-9a-f]+, which holds nothing \\(a "
                 "release below zero\\)");
    ASSERT_EQ(IoAcquireRemoveLock(&lock, &tag), STATUS_SUCCESS);
    int other = 0;
    // The lock is held at this point, but under another tag. Holds are matched by tag, not just
    // counted.
    EXPECT_DEATH(IoReleaseRemoveLock(&lock, &other), "which holds nothing");
    // The releases above happened in child processes, so this process still has its hold to give
    // back.
    IoReleaseRemoveLock(&lock, &tag);
}

TEST_F(ExecutiveTest, AFaultPlanFailsRemoveLockAcquiresWithoutTakingAHold) {
    IO_REMOVE_LOCK lock;
    IoInitializeRemoveLock(&lock, PoolTag("EDXV"), 0, 1000);
    // The plan makes the second acquire fail while the fault object is in scope.
    NtSim::ScopedFault fault(NtSim::FaultSite::IoAcquireRemoveLockEx, NtSim::FaultPlan::Nth(2));
    int tag = 0;
    EXPECT_EQ(IoAcquireRemoveLock(&lock, &tag), STATUS_SUCCESS);
    EXPECT_EQ(IoAcquireRemoveLock(&lock, &tag), STATUS_DELETE_PENDING);
    // The count is 1 with no holds, so one successful acquire makes it 2, and the failed one
    // leaves it there.
    EXPECT_EQ(lock.IoCount, 2);
    IoReleaseRemoveLock(&lock, &tag);
    EXPECT_EQ(lock.IoCount, 1);
}

TEST_F(ExecutiveDeathTest, ACallbackReturningWithALockHeldOrAtAnotherLevelStopsTheRun) {
    TestDevice device;
    // Static for the DPC routine, which has no captures.
    static KSPIN_LOCK lock;
    KeInitializeSpinLock(&lock);
    // The number of locks held is compared before and after the routine: 0 when it was called, 1
    // when it returned.
    EXPECT_DEATH(
        {
            static KDPC dpc;
            KeInitializeDpc(
                &dpc, [](PKDPC, PVOID, PVOID, PVOID) { KeAcquireSpinLockAtDpcLevel(&lock); },
                nullptr);
            KeInsertQueueDpc(&dpc, nullptr, nullptr);
            NtSim::RunUntilIdle();
        },
        "DPC routine .* returned holding 1 spin lock\\(s\\) and 0 kernel mutex\\(es\\), called "
        "holding 0 and 0");
    // The same check for the level: this callback raises it from 0 to 2 and returns without
    // lowering it.
    EXPECT_DEATH(
        {
            PIO_WORKITEM item = IoAllocateWorkItem(device.device);
            IoQueueWorkItem(
                item,
                [](PDEVICE_OBJECT, PVOID) {
                    KIRQL old;
                    KeRaiseIrql(DISPATCH_LEVEL, &old);
                },
                DelayedWorkQueue, nullptr);
            NtSim::RunUntilIdle();
        },
        "work item .* returned at DISPATCH_LEVEL \\(2\\), called at PASSIVE_LEVEL \\(0\\)");
}

} // namespace
