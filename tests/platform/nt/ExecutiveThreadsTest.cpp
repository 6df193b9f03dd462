// The executive with real threads: spin-lock exclusion, remove-lock waits, kernel events waking
// user-mode waiters, the work queue and timers in real time, and kernel waits of threads other
// than the driving one on the stepped clock. Run under ThreadSanitizer too.
#include "platform/base/WakeJournal.h"
#include "platform/nt/Interrupt.h"
#include "platform/win32/Events.h"
#include "platform/win32/Waits.h"
#include "tests/support/KernelFixture.h"
#include "tests/support/PriorityBoost.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <thread>
#include <utility>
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

TEST_F(RealTimeTest, ASpinLockHolderRunsAtThePriorityOfTheKernelThreadWaitingForIt) {
    // A passive-level holder of normal scheduling must not keep a kernel thread waiting while
    // other work preempts it, as a raised IRQL would not let it.
    KSPIN_LOCK lock;
    KeInitializeSpinLock(&lock);
    const TestSupport::BoostSeen seen = TestSupport::WatchHolderWhileKernelThreadWaits(
        [&](const std::function<void()>& body) {
            KIRQL old;
            KeAcquireSpinLock(&lock, &old);
            body();
            KeReleaseSpinLock(&lock, old);
        },
        [&] {
            KIRQL old;
            KeAcquireSpinLock(&lock, &old);
            KeReleaseSpinLock(&lock, old);
        });
    if (seen.realTimeRefused)
        GTEST_SKIP() << "the system refuses the kernel's real-time class";
    EXPECT_GE(seen.before, 0);
    EXPECT_LT(seen.during, 0) << "the holder kept its normal priority while a kernel thread waited";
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

// Each DPC reports, as its routine returns, how long after its queueing its work was done (in a
// real-time run, a DPC thread preempted or paused anywhere on the way is late so): a routine that
// held the DPC thread 2 ms, and a DPC of 600 us queued behind another of 600 us, whose wait and
// run are each below the journal's keep floor of 1 ms but together above it.
TEST_F(RealTimeTest, ADpcIsReportedToTheWakeJournalAsDoneLateByItsWaitAndItsRun) {
    struct Case {
        const char* what;
        LONGLONG firstNs;  // 0: no DPC ahead of the measured one
        LONGLONG secondNs; // the measured DPC's routine
        LONGLONG lateAtLeast;
    };
    const Case cases[] = {
        {"a routine that held the DPC thread", 0, 2'000'000, 2'000'000},
        {"a DPC queued behind another", 600'000, 600'000, 1'000'000},
    };
    struct State {
        KEVENT done;
        KDPC first;
        KDPC second;
    };
    static State s;
    // Holds the DPC thread for the nanoseconds the DPC's context gives.
    static constexpr auto spin = [](PVOID ns) {
        const LONGLONG start = plat::WakeJournal::Now();
        while (plat::WakeJournal::Now() - start < reinterpret_cast<LONGLONG>(ns)) {
        }
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KeInitializeEvent(&s.done, NotificationEvent, 0);
        // The first queues the measured one as it begins, so that it waits for the whole run.
        KeInitializeDpc(
            &s.first,
            [](PKDPC, PVOID ns, PVOID, PVOID) {
                KeInsertQueueDpc(&s.second, nullptr, nullptr);
                spin(ns);
            },
            reinterpret_cast<PVOID>(c.firstNs));
        KeInitializeDpc(
            &s.second,
            [](PKDPC, PVOID ns, PVOID, PVOID) {
                spin(ns);
                KeSetEvent(&s.done, IO_NO_INCREMENT, 0);
            },
            reinterpret_cast<PVOID>(c.secondNs));
        plat::WakeJournal::Start(100'000, 1'000'000);
        KeInsertQueueDpc(c.firstNs > 0 ? &s.first : &s.second, nullptr, nullptr);
        LARGE_INTEGER timeout = RelativeMs(5000);
        ASSERT_EQ(KeWaitForSingleObject(&s.done, Executive, KernelMode, 0, &timeout),
                  STATUS_SUCCESS);
        KeFlushQueuedDpcs();
        plat::WakeJournal::Stop();

        const auto kept = plat::WakeJournal::Kept();
        EXPECT_TRUE(std::any_of(kept.begin(), kept.end(), [&](const plat::LateWake& wake) {
            return wake.source == plat::WakeSource::KernelDpcsDone && wake.late >= c.lateAtLeast;
        }));
    }
}

// What the DPCs of the interrupt tests record of the thread that ran them.
struct DpcRun {
    KDPC dpc;
    std::atomic<bool> ran{false};
    std::thread::id thread;
    KIRQL irql = PASSIVE_LEVEL;
    int order = 0;
};
std::atomic<int> dpcRuns{0};

void RecordDpcRun(PKDPC, PVOID context, PVOID, PVOID) {
    auto* run = static_cast<DpcRun*>(context);
    run->thread = std::this_thread::get_id();
    run->irql = KeGetCurrentIrql();
    run->order = ++dpcRuns;
    run->ran = true;
}

// Queues `dpc` in an interrupt on a thread of its own: that thread, and whether `last` had run
// as the interrupt ended.
std::pair<std::thread::id, bool> QueueInAnInterrupt(KDPC& dpc, const DpcRun& last) {
    std::pair<std::thread::id, bool> result;
    std::thread([&] {
        result.first = std::this_thread::get_id();
        {
            nt::InterruptScope interrupt;
            KeInsertQueueDpc(&dpc, nullptr, nullptr);
        }
        result.second = last.ran;
    }).join();
    return result;
}

// A hardware thread's interrupt runs the DPCs queued on it (and those their routines queue) on
// that thread at DISPATCH_LEVEL as it ends, with no other thread woken; a DPC queued from
// elsewhere runs on the DPC thread.
TEST_F(RealTimeTest, ADpcQueuedInAnInterruptRunsOnItsThreadAsTheInterruptEnds) {
    static DpcRun first, chained, elsewhere;
    KeInitializeDpc(&chained.dpc, RecordDpcRun, &chained);
    KeInitializeDpc(
        &first.dpc,
        [](PKDPC dpc, PVOID context, PVOID a, PVOID b) {
            KeInsertQueueDpc(&chained.dpc, nullptr, nullptr);
            RecordDpcRun(dpc, context, a, b);
        },
        &first);
    KeInitializeDpc(&elsewhere.dpc, RecordDpcRun, &elsewhere);
    const auto [hardware, ranAsItEnded] = QueueInAnInterrupt(first.dpc, chained);
    KeInsertQueueDpc(&elsewhere.dpc, nullptr, nullptr);
    KeFlushQueuedDpcs();

    EXPECT_TRUE(ranAsItEnded);
    EXPECT_EQ(first.thread, hardware);
    EXPECT_EQ(chained.thread, hardware);
    EXPECT_EQ(first.irql, DISPATCH_LEVEL);
    EXPECT_EQ(chained.irql, DISPATCH_LEVEL);
    EXPECT_LT(first.order, chained.order);
    ASSERT_TRUE(elsewhere.ran);
    EXPECT_NE(elsewhere.thread, hardware);
    EXPECT_NE(elsewhere.thread, std::this_thread::get_id());
}

// DPCs run one at a time and in queue order: an interrupt that ends while the DPC thread runs a
// DPC leaves its own to the DPC thread, which runs it after that one.
TEST_F(RealTimeTest, AnInterruptEndingWhileTheDpcThreadRunsLeavesItsDpcToThatThreadInOrder) {
    static DpcRun held, queued;
    static std::atomic<bool> holding{false}, release{false};
    holding = false;
    release = false;
    KeInitializeDpc(
        &held.dpc,
        [](PKDPC dpc, PVOID context, PVOID a, PVOID b) {
            holding = true;
            while (!release) {
            }
            RecordDpcRun(dpc, context, a, b);
        },
        &held);
    KeInitializeDpc(&queued.dpc, RecordDpcRun, &queued);
    KeInsertQueueDpc(&held.dpc, nullptr, nullptr);
    while (!holding) {
    }
    const auto [hardware, ranAsItEnded] = QueueInAnInterrupt(queued.dpc, queued);
    release = true;
    KeFlushQueuedDpcs();

    EXPECT_FALSE(ranAsItEnded);
    ASSERT_TRUE(queued.ran);
    EXPECT_EQ(queued.thread, held.thread);
    EXPECT_NE(queued.thread, hardware);
    EXPECT_LT(held.order, queued.order);
}

TEST_F(RealTimeTest, APeriodicTimerFiringLateFiresOnceAndKeepsItsSchedule) {
    constexpr LONGLONG kPeriod = 10 * 10'000;
    struct State {
        KTIMER timer;
        KDPC dpc;
        std::atomic<int> runs{0};
        std::atomic<LONGLONG> expiredAt[2]; // system time of the expiry, from the DPC's arguments
        std::atomic<bool> blocking{false};
        // Read by the first DPC itself, so a test thread that wakes late cannot count later,
        // regular expiries as part of a burst.
        std::atomic<ULONG> expiriesAtFirstRun{0};
        std::atomic<LONGLONG> firstRunAt{0}; // interrupt time when the first DPC ran
    };
    static State s;
    KeInitializeTimer(&s.timer);
    KeInitializeDpc(
        &s.dpc,
        [](PKDPC, PVOID, PVOID low, PVOID high) {
            int run = s.runs++;
            if (run == 0) {
                s.expiriesAtFirstRun = NtSim::TimerExpiries(s.timer);
                s.firstRunAt = NtSim::Now();
            }
            if (run < 2)
                s.expiredAt[run] = static_cast<LONGLONG>(reinterpret_cast<ULONG_PTR>(low) |
                                                         reinterpret_cast<ULONG_PTR>(high) << 32);
        },
        nullptr);
    LARGE_INTEGER system;
    KeQuerySystemTime(&system);
    LONGLONG systemToInterrupt = system.QuadPart - NtSim::Now();
    // The clock's timer thread is held for 100 ms from before the timer is armed, so its first
    // expiry comes several periods late.
    plat::ClockTimer blocker([] {
        s.blocking = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    });
    plat::VirtualClock::Process().Schedule(blocker, NtSim::Now());
    while (!s.blocking)
        std::this_thread::yield();
    KeSetTimerEx(&s.timer, RelativeMs(10), 10, &s.dpc);
    LONGLONG firstDue = NtSim::TimerDueTime(s.timer);
    for (int i = 0; i < 5000 && s.runs < 2; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    LONGLONG due = NtSim::TimerDueTime(s.timer);
    KeCancelTimer(&s.timer);
    KeFlushQueuedDpcs();
    ASSERT_GE(s.runs, 2);
    LONGLONG first = s.expiredAt[0] - systemToInterrupt;
    LONGLONG second = s.expiredAt[1] - systemToInterrupt;
    EXPECT_GE(first - firstDue, 2 * kPeriod) << "the first expiry came late";
    // The first DPC ran at once; by then the missed periods would have been fired too.
    // Regular slots that passed while the DPC waited for its thread may add expiries; a burst
    // would add the periods missed before the late one (nine here) at once.
    const LONGLONG regularSince = (s.firstRunAt - first) / kPeriod;
    EXPECT_LE(static_cast<LONGLONG>(s.expiriesAtFirstRun.load()), 2 + regularSince)
        << "no burst of the missed periods";
    // A late timer does not make up the missed periods: the next expiry waits for the first slot
    // of the schedule after the late one (1 ms allowed for reading the two clocks apart).
    LONGLONG nextSlot = firstDue + kPeriod * ((first - firstDue) / kPeriod + 1);
    EXPECT_GE(second, nextSlot - 10'000);
    EXPECT_EQ((due - firstDue) % kPeriod, 0) << "the schedule kept its phase";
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
    std::atomic<LONGLONG> began{-1};
    LONGLONG ended = 0;
    std::thread other([&] {
        LARGE_INTEGER timeout = RelativeMs(50);
        began = NtSim::Now();
        result = KeWaitForSingleObject(&never, Executive, KernelMode, 0, &timeout);
        ended = NtSim::Now();
    });
    while (began.load() < 0)
        std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(result.load(), STATUS_PENDING) << "virtual time has not moved";
    // On a loaded machine the other thread may enter the wait only after a first turn of the
    // clock, with its deadline counted from then: the clock moves on until the wait ends.
    for (int turn = 0; turn < 5000 && result.load() == STATUS_PENDING; ++turn) {
        NtSim::Advance(std::chrono::milliseconds(60));
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    other.join();
    EXPECT_EQ(result.load(), STATUS_TIMEOUT);
    EXPECT_GE(ended - began.load(), 50 * 10'000) << "the wait ended before its deadline";
}

} // namespace
