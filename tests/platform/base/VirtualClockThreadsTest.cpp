/*
 * Runs the clock in real time, where callbacks come from a timer thread and not from the test's
 * own calls. The tests signal through atomics and spin until a callback has been seen, so they
 * depend on order and lower bounds, not on exact timing. They cover firing order, destruction
 * during a callback and the switch from stepped to real time.
 */
#include "platform/base/VirtualClock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

using namespace plat;

TEST(VirtualClockThreadsTest, TheTimerThreadRunsDueTimersInOrderAndNeverEarly) {
    VirtualClock clock;
    std::mutex lock;
    std::vector<std::pair<int, LONGLONG>> ran; // index, lateness
    std::atomic<int> count{0};
    // The timer thread is held in a first callback while the three are scheduled, so that a
    // slow scheduling thread cannot let one fall due before the next is known.
    std::atomic<bool> held{false}, released{false};
    ClockTimer gate([&] {
        held = true;
        while (!released)
            std::this_thread::yield();
    });
    clock.Schedule(gate, clock.Now());
    while (!held)
        std::this_thread::yield();
    LONGLONG start = clock.Now();
    std::vector<std::unique_ptr<ClockTimer>> timers;
    LONGLONG dues[] = {start + 300'000, start + 100'000, start + 200'000}; // 30, 10, 20 ms
    for (int i = 0; i < 3; ++i) {
        // The index is captured by value because the loop changes it; the rest is used by
        // reference and outlives the callbacks.
        timers.push_back(std::make_unique<ClockTimer>([&, i] {
            std::lock_guard l(lock);
            ran.emplace_back(i, clock.Now() - dues[i]);
            // Raised only after the entry is stored, so a count of 3 means that all three results
            // are there.
            ++count;
        }));
        clock.Schedule(*timers.back(), dues[i]);
    }
    released = true;
    while (count < 3)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::lock_guard l(lock);
    ASSERT_EQ(ran.size(), 3u);
    // The indexes follow the due times: 10 ms is index 1, 20 ms is index 2 and 30 ms is index 0.
    EXPECT_EQ(ran[0].first, 1);
    EXPECT_EQ(ran[1].first, 2);
    EXPECT_EQ(ran[2].first, 0);
    for (auto& [index, lateness] : ran)
        EXPECT_GE(lateness, 0) << "timer " << index << " ran early";
}

TEST(VirtualClockThreadsTest, DestroyingATimerWaitsForItsRunningCallback) {
    VirtualClock clock;
    std::atomic<bool> entered{false}, finished{false};
    auto timer = std::make_unique<ClockTimer>([&] {
        entered = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        finished = true;
    });
    clock.Schedule(*timer, clock.Now());
    while (!entered)
        std::this_thread::yield();
    // The callback is still asleep here and sets its flag last, so a destructor that returned
    // early would leave it false.
    timer.reset();
    EXPECT_TRUE(finished);
}

TEST(VirtualClockThreadsTest, SwitchingToRealTimeRunsWhatIsAlreadyDue) {
    VirtualClock clock;
    clock.SetMode(VirtualClock::Mode::Stepped);
    std::atomic<bool> ran{false};
    ClockTimer timer([&] { ran = true; });
    // Due at once, yet in stepped mode nothing runs until the clock is stepped or its mode
    // changes.
    clock.Schedule(timer, clock.Now());
    EXPECT_FALSE(ran);
    clock.SetMode(VirtualClock::Mode::RealTime);
    while (!ran)
        std::this_thread::yield();
    EXPECT_FALSE(timer.Queued());
}
