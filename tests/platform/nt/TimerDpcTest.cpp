// Timers, DPCs and work items on the stepped clock.
#include "platform/base/Waitable.h"
#include "platform/nt/PoolControl.h"
#include "tests/support/KernelFixture.h"

#include <vector>

namespace {

using NtTest::KernelTest;
using NtTest::RelativeMs;
using NtTest::TestDevice;

// A timer whose DPC counts its runs and notes the IRQL and time of each.
struct CountingTimer {
    // Passes this as the DPC context, which ties the DPC to this object's address: the object must
    // stay in place until the timer is disarmed and the DPC has run.
    CountingTimer() {
        KeInitializeTimer(&timer);
        KeInitializeDpc(&dpc, Dpc, this);
    }
    // The context must point to a live CountingTimer because it is dereferenced unchecked. The
    // death tests pass null, which works there because the run stops before the DPC does.
    static void Dpc(PKDPC, PVOID context, PVOID, PVOID) {
        auto* self = static_cast<CountingTimer*>(context);
        ++self->runs;
        self->irql = KeGetCurrentIrql();
        // Times are in units of 100 ns, so 10'000 is one millisecond.
        self->times.push_back(NtSim::Now());
    }
    KTIMER timer;
    KDPC dpc;
    int runs = 0;
    KIRQL irql = PASSIVE_LEVEL;
    std::vector<LONGLONG> times;
};

// Adds nothing to the fixture. Its alias lets the same fixture serve a suite whose name ends in
// DeathTest, which GoogleTest runs ahead of ordinary suites.
class TimerDpcTest : public KernelTest {};
using TimerDpcDeathTest = TimerDpcTest;

TEST_F(TimerDpcTest, APeriodicTimerFiresOncePerPeriodAndNeverAfterCancel) {
    CountingTimer t;
    // First due after 1 ms and then every 1 ms, so the 10 ms below hold runs at 1, 2 and so on up
    // to 10. The 0 returned means the timer was not armed before.
    EXPECT_EQ(KeSetTimerEx(&t.timer, RelativeMs(1), 1, &t.dpc), 0);
    AdvanceMs(10);
    EXPECT_EQ(t.runs, 10);
    EXPECT_EQ(t.irql, DISPATCH_LEVEL);
    for (size_t i = 1; i < t.times.size(); ++i)
        EXPECT_EQ(t.times[i] - t.times[i - 1], 10'000) << "run " << i;
    // A periodic timer stays armed after it fires, so this cancel reports 1, and the second one
    // further down reports 0.
    EXPECT_EQ(KeCancelTimer(&t.timer), 1);
    AdvanceMs(10);
    EXPECT_EQ(t.runs, 10);
    EXPECT_EQ(KeCancelTimer(&t.timer), 0);
}

TEST_F(TimerDpcTest, CancellingReportsWhetherTheTimerWasStillArmed) {
    CountingTimer t;
    KeSetTimer(&t.timer, RelativeMs(5), &t.dpc);
    // The new due time of 2 ms replaces the 5 ms one. The clock later reaches 7 ms in all, so a
    // surviving first due time would give a second run.
    EXPECT_EQ(KeSetTimer(&t.timer, RelativeMs(2), &t.dpc), 1) << "re-arming an armed timer";
    AdvanceMs(2);
    EXPECT_EQ(t.runs, 1);
    // Expiry leaves the timer signalled; setting it again, as done below, clears that state.
    EXPECT_EQ(KeReadStateTimer(&t.timer), 1);
    EXPECT_EQ(KeCancelTimer(&t.timer), 0) << "an expired one-shot";
    AdvanceMs(5);
    EXPECT_EQ(t.runs, 1) << "re-arming replaced the first due time";

    LARGE_INTEGER absolute;
    KeQuerySystemTime(&absolute);
    // A positive due time is an absolute system time. It is read from the clock first, and 30'000
    // units of 100 ns put it 3 ms ahead: nothing at 2 ms, one more run at 3 ms.
    absolute.QuadPart += 30'000;
    KeSetTimer(&t.timer, absolute, &t.dpc);
    EXPECT_EQ(KeReadStateTimer(&t.timer), 0);
    AdvanceMs(2);
    EXPECT_EQ(t.runs, 1);
    AdvanceMs(1);
    EXPECT_EQ(t.runs, 2) << "an absolute due time 3 ms ahead";
}

TEST_F(TimerDpcTest, ADpcQueuedAtCancelStillRunsAndAFlushWaitsForIt) {
    CountingTimer t;
    KeSetTimer(&t.timer, RelativeMs(1), &t.dpc);
    // Moving the clock alone expires the timer and queues its DPC without running it.
    plat::VirtualClock::Process().Advance(10'000);
    // The timer has already expired, so there is nothing left to cancel. The 0 does not mean its
    // DPC has run: an owner about to free the memory must still flush.
    EXPECT_EQ(KeCancelTimer(&t.timer), 0);
    EXPECT_EQ(t.runs, 0);
    EXPECT_NE(NtSim::Report().find("DPC"), std::string::npos);
    KeFlushQueuedDpcs();
    EXPECT_EQ(t.runs, 1);
    EXPECT_EQ(ElapsedMs(), 1) << "a flush runs what is queued without moving the clock";
}

TEST_F(TimerDpcTest, ADpcIsQueuedOnceUntilItRuns) {
    CountingTimer t;
    int a = 1, b = 2;
    EXPECT_EQ(KeInsertQueueDpc(&t.dpc, &a, nullptr), 1);
    // A DPC that is already queued is left alone: the call returns 0 and its argument b is
    // dropped, so SystemArgument1 still points to a.
    EXPECT_EQ(KeInsertQueueDpc(&t.dpc, &b, nullptr), 0);
    EXPECT_EQ(t.dpc.SystemArgument1, &a);
    NtSim::RunUntilIdle();
    EXPECT_EQ(t.runs, 1);
    // Once the DPC has run it can be queued again.
    EXPECT_EQ(KeInsertQueueDpc(&t.dpc, &b, nullptr), 1);
    NtSim::RunUntilIdle();
    EXPECT_EQ(t.runs, 2);
}

// What a DPC sees of the thread it runs on, and whether its allocation was refused.
struct ThreadProbe {
    ThreadProbe() { KeInitializeDpc(&dpc, Dpc, this); }
    static void Dpc(PKDPC, PVOID context, PVOID, PVOID) {
        auto* self = static_cast<ThreadProbe*>(context);
        // Notes are kept in the probe and judged later by the test, on the thread that steps the
        // clock.
        self->thread = KeGetCurrentThread();
        self->irql = KeGetCurrentIrql();
        // Tries the pool under the tag that the test makes fail. A block that is granted after all
        // is given back, so the probe leaks nothing.
        void* block = ExAllocatePoolWithTag(NonPagedPool, 8, kProbeTag);
        self->refused = block == nullptr;
        if (block != nullptr)
            ExFreePoolWithTag(block, kProbeTag);
    }
    static constexpr ULONG kProbeTag = PoolTag("TdPr");
    KDPC dpc;
    PKTHREAD thread = nullptr;
    KIRQL irql = PASSIVE_LEVEL;
    bool refused = false;
};

// The thread that steps the clock runs the DPCs, as the DPC thread: its own record (IRQL, kind,
// pool fault exemptions) is neither seen nor changed by them.
TEST_F(TimerDpcTest, ADpcRunsAsTheDpcThreadWhateverThreadStepsTheClock) {
    // The fault comes first and the exemption second. The allocation that follows succeeds just
    // because of the exemption, which proves that a refusal inside a DPC comes from running as
    // another thread.
    NtSim::ScopedPoolFault refuse(ThreadProbe::kProbeTag, NtSim::FaultPlan::Always());
    nt::PoolFaultExemption exempt;
    void* mine = ExAllocatePoolWithTag(NonPagedPool, 8, ThreadProbe::kProbeTag);
    EXPECT_NE(mine, nullptr) << "the stepping thread is exempt";
    // The two probes take different routes to the DPC thread: first is queued directly and run by
    // RunUntilIdle, second is queued when a timer expires during AdvanceMs.
    ThreadProbe first, second;
    KeInsertQueueDpc(&first.dpc, nullptr, nullptr);
    NtSim::RunUntilIdle();
    KTIMER timer;
    KeInitializeTimer(&timer);
    KeSetTimer(&timer, RelativeMs(2), &second.dpc);
    AdvanceMs(2);
    for (ThreadProbe* probe : {&first, &second}) {
        EXPECT_NE(probe->thread, nullptr);
        EXPECT_NE(probe->thread, KeGetCurrentThread());
        EXPECT_EQ(probe->irql, DISPATCH_LEVEL);
        EXPECT_TRUE(probe->refused) << "a DPC is not exempted by the stepping thread's scope";
    }
    EXPECT_EQ(first.thread, second.thread) << "one DPC thread";
    EXPECT_EQ(KeGetCurrentIrql(), PASSIVE_LEVEL);
    ExFreePoolWithTag(mine, ThreadProbe::kProbeTag);
}

// One finished run of Work; start and end are clock readings in units of 100 ns.
struct WorkRecord {
    int id;
    KIRQL irql;
    PKTHREAD thread;
    LONGLONG start;
    LONGLONG end;
};
// Filled by Work and shared by the tests that queue it, so they clear it before queueing. Records
// are added at the end of a run, which makes this the order of completion, not of starting.
std::vector<WorkRecord> g_work;

// Context for one run of Work. It carries its own work item so that the routine can free it, and
// it must outlive the run.
struct Item {
    int id;
    LONGLONG sleepMs;
    PIO_WORKITEM item;
};

// Notes the start before the optional sleep and the end after it, then frees the work item as its
// last step. The queueing test must not free the item again, and a null context would be
// dereferenced.
void Work(PDEVICE_OBJECT, PVOID context) {
    auto* self = static_cast<Item*>(context);
    WorkRecord record{self->id, KeGetCurrentIrql(), KeGetCurrentThread(), NtSim::Now(), 0};
    if (self->sleepMs) {
        LARGE_INTEGER sleep = RelativeMs(self->sleepMs);
        KeDelayExecutionThread(KernelMode, 0, &sleep);
    }
    record.end = NtSim::Now();
    g_work.push_back(record);
    IoFreeWorkItem(self->item);
}

TEST_F(TimerDpcTest, WorkItemsRunFirstInFirstOutAtPassiveLevelOnTheWorkQueue) {
    TestDevice device;
    g_work.clear();
    Item items[] = {{1, 0, nullptr}, {2, 0, nullptr}, {3, 0, nullptr}};
    // Iterates by reference because the address of the array element becomes the context; a copy
    // would be gone before Work runs.
    for (Item& i : items) {
        i.item = IoAllocateWorkItem(device.device);
        IoQueueWorkItem(i.item, Work, DelayedWorkQueue, &i);
    }
    EXPECT_TRUE(g_work.empty()) << "nothing runs before the clock is driven";
    NtSim::RunUntilIdle();
    ASSERT_EQ(g_work.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(g_work[i].id, i + 1);
        EXPECT_EQ(g_work[i].irql, PASSIVE_LEVEL);
        EXPECT_NE(g_work[i].thread, KeGetCurrentThread());
    }
}

TEST_F(TimerDpcTest, ASleepingWorkItemYieldsAndResumesWhenItsTimeComes) {
    TestDevice device;
    g_work.clear();
    Item sleeper{1, 100, IoAllocateWorkItem(device.device)};
    Item next{2, 0, IoAllocateWorkItem(device.device)};
    IoQueueWorkItem(sleeper.item, Work, DelayedWorkQueue, &sleeper);
    IoQueueWorkItem(next.item, Work, DelayedWorkQueue, &next);
    // The sleeper starts at 0 and is due at 100 ms. At 99 ms just the second item has finished,
    // and the last millisecond completes the first.
    AdvanceMs(99);
    ASSERT_EQ(g_work.size(), 1u);
    EXPECT_EQ(g_work[0].id, 2) << "the next item ran while the first slept";
    AdvanceMs(1);
    ASSERT_EQ(g_work.size(), 2u);
    EXPECT_EQ(g_work[1].id, 1);
    EXPECT_EQ(g_work[1].end - g_work[1].start, 100 * 10'000);
}

// A work item runs on the thread that drives the clock, yet as its own work-queue thread: a mutex
// it holds while it sleeps is not the driving thread's, and its thread id is its own.
TEST_F(TimerDpcTest, AWorkItemHoldsAMutexAsItsOwnThreadWhileItSleeps) {
    TestDevice device;
    // Shared between the test and the queued routine, which has no captures and reaches it through
    // the context pointer.
    struct Holder {
        KMUTEX mutex;
        PIO_WORKITEM item;
        DWORD threadId;
        bool released;
    } h{{}, IoAllocateWorkItem(device.device), 0, false};
    KeInitializeMutex(&h.mutex, 0);
    IoQueueWorkItem(
        h.item,
        [](PDEVICE_OBJECT, PVOID context) {
            auto* self = static_cast<Holder*>(context);
            self->threadId = plat::CurrentThreadId();
            KeWaitForSingleObject(&self->mutex, Executive, KernelMode, 0, nullptr);
            LARGE_INTEGER sleep = RelativeMs(10);
            KeDelayExecutionThread(KernelMode, 0, &sleep);
            KeReleaseMutex(&self->mutex, 0);
            self->released = true;
            IoFreeWorkItem(self->item);
        },
        DelayedWorkQueue, &h);
    // Long enough for the item to start and take the mutex, but short of the 10 ms at which it
    // wakes. The nonzero thread id below confirms that it has started.
    AdvanceMs(5);
    ASSERT_NE(h.threadId, 0u);
    EXPECT_NE(h.threadId, plat::CurrentThreadId());
    // A zero timeout polls without waiting. A mutex can be taken again by its owner, so this poll
    // would succeed if the item ran under the driving thread's identity.
    LARGE_INTEGER now{};
    EXPECT_EQ(KeWaitForSingleObject(&h.mutex, Executive, KernelMode, 0, &now), STATUS_TIMEOUT)
        << "the sleeping work item owns the mutex";
    // The limit of 1000 ms is far above need: the wait ends at 10 ms, when the item releases the
    // mutex.
    LARGE_INTEGER second = RelativeMs(1000);
    EXPECT_EQ(KeWaitForSingleObject(&h.mutex, Executive, KernelMode, 0, &second), STATUS_SUCCESS);
    EXPECT_TRUE(h.released);
    EXPECT_EQ(ElapsedMs(), 10) << "the wait turned the clock until the item let go";
    // The successful wait made this thread the owner, so it must release the mutex.
    KeReleaseMutex(&h.mutex, 0);
}

TEST_F(TimerDpcTest, TimerResolutionRequestsAreCounted) {
    ULONG before = NtSim::TimerResolutionRequests();
    EXPECT_EQ(ExSetTimerResolution(10'000, 1), 10'000u);
    // The finest request wins: asking for 20'000 while 10'000 is in force leaves 10'000.
    EXPECT_EQ(ExSetTimerResolution(20'000, 1), 10'000u);
    EXPECT_EQ(NtSim::TimerResolutionRequests(), before + 2);
    // Each request needs its own clear. After two, the count is back where it began and the
    // resolution returns to 156'250, which is 15.625 ms.
    ExSetTimerResolution(0, 0);
    ExSetTimerResolution(0, 0);
    EXPECT_EQ(NtSim::TimerResolutionRequests(), before);
    EXPECT_EQ(NtSim::TimerResolution(), 156'250u);
    EXPECT_EQ(ExSetTimerResolution(0, 0), 156'250u) << "a clear without a request changes nothing";
}

TEST_F(TimerDpcDeathTest, FreeingPoolThatHoldsAnArmedTimerOrAQueuedDpcStopsTheRun) {
    // Keeps timer and DPC inside one pool block, so that freeing the block would take away memory
    // still in use by the queues.
    struct Holder {
        KTIMER timer;
        KDPC dpc;
    };
    // GoogleTest runs the body of a death test in a child process, so the armed timer and the pool
    // block never reach this one. The pattern is matched against what the child writes to standard
    // error.
    EXPECT_DEATH(
        {
            auto* h = static_cast<Holder*>(
                ExAllocatePoolWithTag(NonPagedPool, sizeof(Holder), PoolTag("TmHd")));
            KeInitializeTimer(&h->timer);
            KeInitializeDpc(&h->dpc, CountingTimer::Dpc, nullptr);
            KeSetTimer(&h->timer, RelativeMs(1), &h->dpc);
            ExFreePoolWithTag(h, PoolTag("TmHd"));
        },
        "KeBugCheckEx 0x000000C7(.|\n)*ExFreePoolWithTag: block 0x[0-9a-f]+ \\([0-9]+ bytes\\) "
        "holds an armed timer");
    // Leaves the timer member unused, so the queued DPC is the reason for the stop.
    EXPECT_DEATH(
        {
            auto* h = static_cast<Holder*>(
                ExAllocatePoolWithTag(NonPagedPool, sizeof(Holder), PoolTag("TmHd")));
            KeInitializeDpc(&h->dpc, CountingTimer::Dpc, nullptr);
            KeInsertQueueDpc(&h->dpc, nullptr, nullptr);
            ExFreePool(h);
        },
        // The routine by name where the symbol is exported, else by module and offset.
        "holds a queued DPC 0x[0-9a-f]+ \\(routine (.*Dpc|[^ ]+\\+0x[0-9a-f]+)\\)");
    // The null context is never dereferenced, because a queued item does not run before the clock
    // is driven.
    EXPECT_DEATH(
        {
            TestDevice device;
            PIO_WORKITEM item = IoAllocateWorkItem(device.device);
            IoQueueWorkItem(item, Work, DelayedWorkQueue, nullptr);
            IoFreeWorkItem(item);
        },
        "holds a queued work item");
}

} // namespace
