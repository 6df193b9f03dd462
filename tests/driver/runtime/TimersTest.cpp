// The periodic and precision timers on the stepped clock: periods, the remove-lock references
// they hold, and expiries that find the device stopping or the timer stopped.
#include "driver/runtime/PeriodicTimer.h"
#include "driver/runtime/PrecisionTimer.h"
#include "tests/driver/usb/TransportFixture.h"

#include <gtest/gtest.h>

#include <vector>

using TransportTest::TestDeviceContext;

namespace {

// Drives both timer classes on a simulated clock that moves only when a test advances it, so
// expiry times can be checked exactly. Each test hands a timer the fixture's device context
// together with Count and the fixture itself; Count records the time since start and the IRQL it
// ran at. The periodic timer's path goes from its DPC through a work item to the callback, while
// the precision timer calls back from the DPC. An armed timer holds one reference on the context,
// which Stop gives back.
class TimersTest : public NtTest::KernelTest {
protected:
    // The timers are locals of the test bodies and are destroyed by now, so a count above zero is
    // a reference that neither Stop nor a destructor released.
    void TearDown() override {
        EXPECT_EQ(context.Holders(), 0);
        NtTest::KernelTest::TearDown();
    }
    static void Count(PVOID context) {
        auto* self = static_cast<TimersTest*>(context);
        self->fired.push_back(NtSim::Now() - self->start);
        self->irql = KeGetCurrentIrql();
    }
    // Times are in 100 ns units: 7'500'000 / 10'000 = 750 ms.
    LONGLONG Ms(size_t i) const { return fired.at(i) / 10'000; }

    TestDeviceContext context;
    std::vector<LONGLONG> fired;
    // Starts at a level no test expects, so an IRQL check cannot pass unless Count has run.
    KIRQL irql = HIGH_LEVEL;
    LONGLONG start = NtSim::Now();
};

TEST_F(TimersTest, APeriodicTimerKeepsItsPeriodUntilStartedWithAnother) {
    PeriodicTimer timer(&context, 750, Count, this);
    start = NtSim::Now();
    EXPECT_FALSE(timer.Start(0));
    EXPECT_EQ(context.Holders(), 1);
    AdvanceMs(749);
    EXPECT_TRUE(fired.empty());
    AdvanceMs(1);
    ASSERT_EQ(fired.size(), 1u);
    EXPECT_EQ(Ms(0), 750);
    EXPECT_EQ(irql, PASSIVE_LEVEL);
    // Started again while armed: re-programmed, no second reference.
    EXPECT_TRUE(timer.Start(1));
    EXPECT_EQ(context.Holders(), 1);
    AdvanceMs(5);
    ASSERT_EQ(fired.size(), 6u);
    // Entry 0 came from the old period; entries 1 to 5 follow it at 751 to 755 ms.
    for (size_t i = 1; i < fired.size(); ++i)
        EXPECT_EQ(Ms(i), 750 + static_cast<LONGLONG>(i));
    timer.Stop();
    EXPECT_EQ(context.Holders(), 0);
    AdvanceMs(5);
    EXPECT_EQ(fired.size(), 6u);
}

TEST_F(TimersTest, AnExpiryOnAStoppingDeviceQueuesNothing) {
    PeriodicTimer timer(&context, 1, Count, this);
    ASSERT_FALSE(timer.Start(0));
    context.started = false;
    const ULONG64 items = NtSim::PoolStats(PoolTag("PTwk")).allocations;
    AdvanceMs(10);
    EXPECT_TRUE(fired.empty());
    EXPECT_EQ(NtSim::PoolStats(PoolTag("PTwk")).allocations, items);
    // The timer stayed armed through the refused expiries, so it fires again without another
    // Start.
    context.started = true;
    AdvanceMs(2);
    EXPECT_EQ(fired.size(), 2u);
}

TEST_F(TimersTest, AWorkItemThatRunsAfterStopSkipsTheCallback) {
    PeriodicTimer timer(&context, 5, Count, this);
    ASSERT_FALSE(timer.Start(0));
    // A DPC due at the same time, armed after the timer, runs after the timer's DPC has queued
    // its work item and before that item runs: it stops the timer in between.
    struct Stopper {
        KTIMER timer;
        KDPC dpc;
        PeriodicTimer* target;
    } stopper;
    stopper.target = &timer;
    KeInitializeTimer(&stopper.timer);
    KeInitializeDpc(
        &stopper.dpc,
        [](PKDPC, PVOID context, PVOID, PVOID) { static_cast<Stopper*>(context)->target->Stop(); },
        &stopper);
    LARGE_INTEGER due;
    // Negative means relative to now: 50'000 units of 100 ns, or 5 ms.
    due.QuadPart = -5 * 10'000;
    KeSetTimer(&stopper.timer, due, &stopper.dpc);
    const ULONG64 items = NtSim::PoolStats(PoolTag("PTwk")).allocations;
    AdvanceMs(20);
    // Four periods fit into 20 ms, but the stop at the first leaves just one work item allocated.
    EXPECT_EQ(NtSim::PoolStats(PoolTag("PTwk")).allocations, items + 1);
    EXPECT_TRUE(fired.empty());
    EXPECT_FALSE(timer.IsArmed());
}

TEST_F(TimersTest, APeriodicTimerWithoutTheRemoveLockStaysUnarmed) {
    PeriodicTimer timer(&context, 1, Count, this);
    context.BeginRemoval();
    EXPECT_FALSE(timer.Start(0));
    // Start also returns false when it arms an idle timer, so only IsArmed shows the refusal.
    EXPECT_FALSE(timer.IsArmed());
    AdvanceMs(5);
    EXPECT_TRUE(fired.empty());
}

TEST_F(TimersTest, APrecisionTimerRunsItsCallbackInTheDpc) {
    PrecisionTimer timer(&context, Count, this);
    start = NtSim::Now();
    EXPECT_FALSE(timer.Start(10'000, true, true));
    AdvanceMs(3);
    ASSERT_EQ(fired.size(), 3u);
    EXPECT_EQ(Ms(0), 1);
    EXPECT_EQ(Ms(2), 3);
    EXPECT_EQ(irql, DISPATCH_LEVEL);
    EXPECT_TRUE(timer.Stop());
    EXPECT_FALSE(timer.Stop());
}

TEST_F(TimersTest, StoppingAnExpiredOneShotReturnsFalseAndReleasesItsReference) {
    PrecisionTimer timer(&context, Count, this);
    EXPECT_FALSE(timer.Start(-20'000, true, false)); // the magnitude counts
    EXPECT_EQ(context.Holders(), 1);
    AdvanceMs(5);
    EXPECT_EQ(fired.size(), 1u);
    // A one-shot that has fired still counts as armed and keeps its reference until Stop.
    EXPECT_TRUE(timer.IsArmed());
    EXPECT_FALSE(timer.Stop());
    EXPECT_EQ(context.Holders(), 0);
    // Absolute due times are system times.
    LARGE_INTEGER now;
    KeQuerySystemTime(&now);
    EXPECT_FALSE(timer.Start(now.QuadPart + 30'000, false, false));
    // Due 3 ms from now: not yet fired after 2 ms, fired after 4.
    AdvanceMs(2);
    EXPECT_EQ(fired.size(), 1u);
    AdvanceMs(2);
    EXPECT_EQ(fired.size(), 2u);
    timer.Stop();
}

TEST_F(TimersTest, ExpiriesOfAStoppingDeviceDoNothing) {
    PrecisionTimer timer(&context, Count, this);
    ASSERT_FALSE(timer.Start(10'000, true, true));
    context.started = false;
    AdvanceMs(5);
    EXPECT_TRUE(fired.empty());
    timer.Stop();
    context.BeginRemoval();
    EXPECT_FALSE(timer.Start(10'000, true, true));
    EXPECT_FALSE(timer.IsArmed());
}

} // namespace
