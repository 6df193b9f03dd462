// Timers against their DPCs in real time: a DPC that is already queued when a timer is stopped
// or destroyed has run by the time the stop or the destructor returns. The DPC thread is held
// busy by a DPC of the test's own while the timer's DPC queues behind it, and let go from another
// thread while the stop waits.
#include "driver/runtime/PeriodicTimer.h"
#include "driver/runtime/PrecisionTimer.h"
#include "tests/driver/runtime/DpcBlocker.h"
#include "tests/driver/runtime/RuntimeDoubles.h"
#include "tests/support/KernelFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace std::chrono_literals;
using RuntimeTest::DpcBlocker;
using RuntimeTest::TestDeviceContext;

namespace {

class TimerThreadsTest : public testing::Test {
protected:
    void SetUp() override { NtSim::SetClockMode(NtSim::ClockMode::RealTime); }
    void TearDown() override {
        NtSim::RunUntilIdle();
        EXPECT_EQ(context.Holders(), 0);
        NtSim::SetClockMode(NtSim::ClockMode::Stepped);
    }
    static void Tick(PVOID context) { ++*static_cast<std::atomic<int>*>(context); }

    TestDeviceContext context;
    std::atomic<int> ticks{0};
};

TEST_F(TimerThreadsTest, APrecisionTimerDestroyedWithItsDpcQueuedWaitsForIt) {
    for (int round = 0; round < 5; ++round) {
        auto* timer = new PrecisionTimer(&context, Tick, &ticks);
        ASSERT_FALSE(timer->Start(10'000, true, true));
        std::this_thread::sleep_for(3ms);
        DpcBlocker blocker;
        blocker.Block();
        ASSERT_TRUE(DpcBlocker::WaitUntilQueuedBehind(1)) << "the timer's DPC never queued";
        const ULONG asked = context.startedQueries.load();
        std::thread release = blocker.ReleaseAfter(20ms);
        delete timer; // a DPC that ran after this would touch freed memory
        release.join();
        EXPECT_GT(context.startedQueries.load(), asked) << "the queued DPC ran before the delete";
        const ULONG after = context.startedQueries.load();
        std::this_thread::sleep_for(5ms);
        EXPECT_EQ(context.startedQueries.load(), after);
    }
}

TEST_F(TimerThreadsTest, APeriodicTimerDestroyedWithItsDpcQueuedWaitsForItsWorkItem) {
    for (int round = 0; round < 5; ++round) {
        auto* timer = new PeriodicTimer(&context, 1, Tick, &ticks);
        ASSERT_FALSE(timer->Start(0));
        std::this_thread::sleep_for(3ms);
        DpcBlocker blocker;
        blocker.Block();
        ASSERT_TRUE(DpcBlocker::WaitUntilQueuedBehind(1)) << "the timer's DPC never queued";
        std::thread release = blocker.ReleaseAfter(20ms);
        delete timer;
        release.join();
        EXPECT_EQ(context.Holders(), 0);
    }
    EXPECT_GT(ticks.load(), 0);
}

// The capture pin stops its timer outside the lock under which the engine starts it. However a
// Stop falls against a Start, the timer ends either armed with its reference or not armed at
// all: a kernel timer left armed behind a cleared flag would stop the run when it is destroyed.
TEST_F(TimerThreadsTest, APeriodicTimerStoppedWhileItIsStartedIsLeftArmedOnlyWithItsOwner) {
    for (int round = 0; round < 2000; ++round) {
        auto* timer = new PeriodicTimer(&context, 1000, Tick, &ticks);
        const bool armedFirst = round % 2 == 0; // re-programming an armed timer, or arming it
        if (armedFirst) {
            ASSERT_FALSE(timer->Start(0));
        }
        std::atomic<int> ready{0};
        std::thread stopper([&] {
            ready.fetch_add(1);
            while (ready.load() < 2)
                std::this_thread::yield();
            timer->Stop();
        });
        ready.fetch_add(1);
        while (ready.load() < 2)
            std::this_thread::yield();
        timer->Start(0);
        stopper.join();
        ASSERT_EQ(context.Holders(), timer->IsArmed() ? 1 : 0) << "round " << round;
        delete timer; // stops the run when its kernel timer is still armed without the flag
        ASSERT_EQ(context.Holders(), 0) << "round " << round;
    }
}

} // namespace
