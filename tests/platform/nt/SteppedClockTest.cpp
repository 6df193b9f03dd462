// Waits on the stepped clock: they run what falls due until satisfied or at their deadline, and
// a wait that nothing can satisfy stops the run as a deadlock.
#include "tests/support/KernelFixture.h"

#include <gmock/gmock.h>

namespace {

using NtTest::KernelTest;
using NtTest::RelativeMs;

class SteppedClockTest : public KernelTest {};
using SteppedClockDeathTest = SteppedClockTest;

TEST_F(SteppedClockTest, AWaitThatNothingSatisfiesTimesOutAtItsVirtualDeadline) {
    KEVENT event;
    KeInitializeEvent(&event, NotificationEvent, 0);
    LARGE_INTEGER fiveSeconds = RelativeMs(5000);
    // No timer is armed, so the clock jumps straight to the deadline and the five seconds pass in
    // virtual time only.
    EXPECT_EQ(KeWaitForSingleObject(&event, Executive, KernelMode, 0, &fiveSeconds),
              STATUS_TIMEOUT);
    EXPECT_EQ(ElapsedMs(), 5000);

    LARGE_INTEGER absolute;
    KeQuerySystemTime(&absolute);
    // A positive time-out is an absolute system time in units of 100 ns, so 20,000 of them are 2
    // ms from now.
    absolute.QuadPart += 20'000;
    EXPECT_EQ(KeWaitForSingleObject(&event, Executive, KernelMode, 0, &absolute), STATUS_TIMEOUT);
    EXPECT_EQ(ElapsedMs(), 5002) << "an absolute deadline 2 ms ahead";
}

struct Setter {
    KEVENT event;
    KTIMER timer;
    KDPC dpc;
};

TEST_F(SteppedClockTest, AWaitSatisfiedByATimerDpcReturnsWhenTheDpcRuns) {
    Setter s;
    KeInitializeEvent(&s.event, SynchronizationEvent, 0);
    KeInitializeTimer(&s.timer);
    KeInitializeDpc(
        &s.dpc,
        [](PKDPC, PVOID context, PVOID, PVOID) {
            KeSetEvent(static_cast<PKEVENT>(context), IO_NO_INCREMENT, 0);
        },
        &s.event);
    KeSetTimer(&s.timer, RelativeMs(3), &s.dpc);
    LARGE_INTEGER fiveSeconds = RelativeMs(5000);
    EXPECT_EQ(KeWaitForSingleObject(&s.event, Executive, KernelMode, 0, &fiveSeconds),
              STATUS_SUCCESS);
    // The wait ends at the timer's 3 ms, not at its own deadline of 5000 ms.
    EXPECT_EQ(ElapsedMs(), 3);
    // A synchronization event resets itself when it satisfies a wait, so it reads as not signaled
    // again.
    EXPECT_EQ(KeReadStateEvent(&s.event), 0) << "the wait took the synchronization event";
}

TEST_F(SteppedClockTest, AdvanceRunsEverythingDueOnTheWayInTimeOrder) {
    struct Step {
        KTIMER timer;
        KDPC dpc;
        int id;
        std::vector<int>* order;
    };
    std::vector<int> order;
    Step steps[] = {{{}, {}, 3, &order}, {{}, {}, 1, &order}, {{}, {}, 2, &order}};
    // Steps 3, 1 and 2 are due at 7, 2 and 5 ms. They are armed out of order, so the sequence 1,
    // 2, 3 can only come from the due times.
    LONGLONG dueMs[] = {7, 2, 5};
    for (int i = 0; i < 3; ++i) {
        KeInitializeTimer(&steps[i].timer);
        KeInitializeDpc(
            &steps[i].dpc,
            [](PKDPC, PVOID context, PVOID, PVOID) {
                auto* s = static_cast<Step*>(context);
                s->order->push_back(s->id);
            },
            &steps[i]);
        KeSetTimer(&steps[i].timer, RelativeMs(dueMs[i]), &steps[i].dpc);
    }
    NtSim::RunUntilIdle();
    EXPECT_TRUE(order.empty()) << "RunUntilIdle does not move the clock";
    // Reaches the timers at 2 and 5 ms but not the one at 7.
    AdvanceMs(6);
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    EXPECT_EQ(ElapsedMs(), 6);
    AdvanceMs(1);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3})) << "a timer due exactly at the end runs";
}

TEST_F(SteppedClockDeathTest, AWaitNothingCanSatisfyStopsTheRunAsADeadlock) {
    // The grace period is real time, so a short one keeps the test quick. It is a global setting,
    // which is why it is put back at the end.
    NtSim::SetDeadlockGrace(std::chrono::milliseconds(10));
    KEVENT event;
    KeInitializeEvent(&event, NotificationEvent, 0);
    // Without a time-out there is no deadline to move the clock to, and with nothing queued or
    // armed the event can never be set.
    EXPECT_DEATH(KeWaitForSingleObject(&event, Executive, KernelMode, 0, nullptr),
                 "deadlock on the stepped clock(.|\n)*waits on Event 0x[0-9a-f]+ without a "
                 "time-out and nothing is queued, no timer is armed");
    NtSim::SetDeadlockGrace(std::chrono::milliseconds(2000));
}

TEST_F(SteppedClockDeathTest, TheDeadlockReportListsTheWaitingWorkItems) {
    NtSim::SetDeadlockGrace(std::chrono::milliseconds(10));
    // The setup is inside the death statement, so the driver, the device and the held mutex exist
    // only in the child process.
    EXPECT_DEATH(
        {
            PDRIVER_OBJECT driver = NtSim::CreateDriver(u"SteppedClockTest", nullptr);
            PDEVICE_OBJECT device;
            IoCreateDevice(driver, 0, nullptr, FILE_DEVICE_UNKNOWN, 0, 0, &device);
            static KMUTEX mutex;
            KeInitializeMutex(&mutex, 0);
            KeWaitForSingleObject(&mutex, Executive, KernelMode, 0, nullptr);
            IoQueueWorkItem(
                IoAllocateWorkItem(device),
                [](PDEVICE_OBJECT, PVOID) {
                    // The main thread owns the mutex and does not release it, so the work item
                    // blocks here. The main thread then waits on an event that nobody sets, and
                    // the report has to name the work item's wait as well.
                    KeWaitForSingleObject(&mutex, Executive, KernelMode, 0, nullptr);
                },
                DelayedWorkQueue, nullptr);
            KEVENT never;
            KeInitializeEvent(&never, NotificationEvent, 0);
            KeWaitForSingleObject(&never, Executive, KernelMode, 0, nullptr);
        },
        "deadlock on the stepped clock(.|\n)*\n  work-queue thread 0 \\(work item .*\\) waits on "
        "Mutex 0x[0-9a-f]+ \\(owned by thread [0-9]+\\)");
    NtSim::SetDeadlockGrace(std::chrono::milliseconds(2000));
}

TEST_F(SteppedClockTest, TheKernelClocksFollowTheVirtualClock) {
    // Differs from the 10 MHz restored at the end, so a counter that ignored the setting would
    // fail the check.
    NtSim::SetPerformanceFrequency(3'000'000);
    LARGE_INTEGER frequency;
    LONGLONG counter0 = KeQueryPerformanceCounter(&frequency).QuadPart;
    ULONGLONG interrupt0 = KeQueryInterruptTime();
    LARGE_INTEGER system0, ticks0;
    KeQuerySystemTime(&system0);
    KeQueryTickCount(&ticks0);
    AdvanceMs(1000);
    LARGE_INTEGER system1, ticks1;
    KeQuerySystemTime(&system1);
    KeQueryTickCount(&ticks1);
    EXPECT_EQ(frequency.QuadPart, 3'000'000);
    // One virtual second is 3,000,000 counts at 3 MHz, and 10,000,000 units of 100 ns on the
    // interrupt and system clocks.
    EXPECT_EQ(KeQueryPerformanceCounter(nullptr).QuadPart - counter0, 3'000'000);
    EXPECT_EQ(KeQueryInterruptTime() - interrupt0, 10'000'000u);
    EXPECT_EQ(system1.QuadPart - system0.QuadPart, 10'000'000);
    EXPECT_EQ(KeQueryTimeIncrement(), 156'250u);
    // 10,000,000 / 156,250 is 64 ticks. The second may begin in the middle of a tick, so one more
    // or less is allowed.
    EXPECT_NEAR(static_cast<double>(ticks1.QuadPart - ticks0.QuadPart), 64, 1);
    NtSim::SetPerformanceFrequency(10'000'000);
}

} // namespace
