/*
 * Drives a clock that moves only when told to and compares what its timers log with the expected
 * order and times. The fixture owns the clock, the log and the timers; a callback adds its name
 * and the time it sees, then runs an optional follow-up that may schedule more. The last test also
 * switches the clock between stepped and real time.
 */
#include "platform/base/VirtualClock.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace plat;

namespace {

struct SteppedClock : ::testing::Test {
    VirtualClock clock{VirtualClock::Mode::Stepped};
    std::vector<std::pair<std::string, LONGLONG>> log; // timer name, Now() when it ran
    // Held by pointer so that a timer stays at one address while the vector grows, since the clock
    // is handed a reference to it. Declared after the clock, so the timers are destroyed first.
    std::vector<std::unique_ptr<ClockTimer>> timers;

    ClockTimer& Timer(std::string name, std::function<void()> then = {}) {
        // Name and follow-up are captured by copy because the callback runs long after this call
        // has returned.
        timers.push_back(std::make_unique<ClockTimer>([this, name, then] {
            log.emplace_back(name, clock.Now());
            if (then)
                then();
        }));
        return *timers.back();
    }
    void At(LONGLONG due, std::string name, std::function<void()> then = {}) {
        clock.Schedule(Timer(std::move(name), std::move(then)), due);
    }
    using Log = std::vector<std::pair<std::string, LONGLONG>>;
};

} // namespace

TEST_F(SteppedClock, FiresDueCallbacksOnceEachInTimeOrderAndNothingEarly) {
    At(300, "c");
    At(100, "a");
    At(200, "b");
    At(100, "a2"); // same time as "a", queued after it
    At(301, "d");
    // Each callback sees its own due time as Now(), but the clock ends at the requested 250, not
    // at 200 where the last one ran.
    clock.Advance(250);
    EXPECT_EQ(log, (Log{{"a", 100}, {"a2", 100}, {"b", 200}}));
    EXPECT_EQ(clock.Now(), 250);
    // 250 + 50 reaches 300 exactly, and a timer due at the very end of an advance is included.
    clock.Advance(50);
    EXPECT_EQ(log.back(), (std::pair<std::string, LONGLONG>{"c", 300}));
    EXPECT_EQ(log.size(), 4u) << "d is due a tick later";
    clock.AdvanceTo(300);
    clock.Advance(0);
    EXPECT_EQ(log.size(), 4u) << "nothing runs twice, and stepping to the past does nothing";
    EXPECT_EQ(clock.Now(), 300);
    clock.Advance(1000);
    EXPECT_EQ(log.size(), 5u);
    EXPECT_FALSE(clock.NextDueTime());
}

TEST_F(SteppedClock, CallbacksQueueMoreWorkWithinTheSameAdvance) {
    // The follow-up adds to the timers vector while one of its own timers is running; that works
    // because only the pointers move.
    At(100, "first", [&] {
        At(150, "later");
        At(100, "same time");
        At(40, "past"); // runs at the current time, never earlier; first, as the earliest due
        At(900, "beyond");
    });
    clock.Advance(500);
    EXPECT_EQ(log, (Log{{"first", 100}, {"past", 100}, {"same time", 100}, {"later", 150}}));
    EXPECT_EQ(clock.NextDueTime(), 900);
}

TEST_F(SteppedClock, CancelRescheduleAndDestroyTakeATimerOffTheQueue) {
    ClockTimer& cancelled = Timer("cancelled");
    ClockTimer& moved = Timer("moved");
    clock.Schedule(cancelled, 10);
    clock.Schedule(moved, 20);
    At(15, "kept");
    EXPECT_TRUE(clock.Cancel(cancelled));
    EXPECT_FALSE(clock.Cancel(cancelled));
    EXPECT_FALSE(cancelled.Queued());
    // Scheduling a queued timer moves it from 20 to 5 instead of queueing it twice, so it appears
    // once in the log.
    clock.Schedule(moved, 5);
    {
        ClockTimer gone([&] { log.emplace_back("gone", clock.Now()); });
        // This would be the earliest timer, but its destructor takes it off the queue, leaving 5
        // as the next due time.
        clock.Schedule(gone, 1);
    }
    EXPECT_EQ(clock.NextDueTime(), 5);
    // A step stops at the next due time and returns true: first 5, then 15. With nothing left
    // before 100 it goes straight there and returns false.
    EXPECT_TRUE(clock.StepTo(100));
    EXPECT_EQ(clock.Now(), 5);
    EXPECT_TRUE(clock.StepTo(100));
    EXPECT_FALSE(clock.StepTo(100));
    EXPECT_EQ(clock.Now(), 100);
    EXPECT_EQ(log, (Log{{"moved", 5}, {"kept", 15}}));
    EXPECT_FALSE(clock.Cancel(moved)) << "a timer that ran is no longer queued";
}

TEST_F(SteppedClock, PerformanceCounterScalesTheClockWithoutOverflow) {
    EXPECT_EQ(clock.PerformanceFrequency(), 10'000'000);
    clock.Advance(12'345);
    EXPECT_EQ(clock.PerformanceCounter(), 12'345);
    clock.SetPerformanceFrequency(24'000'000);
    clock.AdvanceTo(3600LL * 10'000'000); // one hour
    EXPECT_EQ(clock.PerformanceCounter(), 86'400'000'000);
    clock.AdvanceTo(LONGLONG{1} << 60);
    // 2^60 times 24,000,000 does not fit 64 bits, so the expected value scales whole seconds and
    // the remainder apart; 12 / 5 is 24,000,000 / 10,000,000 reduced.
    EXPECT_EQ(clock.PerformanceCounter(), ((LONGLONG{1} << 60) / 10'000'000) * 24'000'000 +
                                              ((LONGLONG{1} << 60) % 10'000'000) * 12 / 5);
}

TEST_F(SteppedClock, ModeChangesKeepTheTime) {
    clock.Advance(5'000'000);
    LONGLONG system = clock.SystemTime();
    clock.SetMode(VirtualClock::Mode::RealTime);
    EXPECT_GE(clock.Now(), 5'000'000);
    EXPECT_GE(clock.SystemTime(), system);
    clock.SetMode(VirtualClock::Mode::Stepped);
    LONGLONG frozen = clock.Now();
    EXPECT_GE(frozen, 5'000'000);
    EXPECT_EQ(clock.Now(), frozen);
    clock.SetMode(VirtualClock::Mode::RealTime);
    EXPECT_DEATH(clock.Advance(1), "stepped mode");
}
