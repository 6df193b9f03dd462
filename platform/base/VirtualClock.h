// The virtual clock: the one time base of the platform layers, in 100-ns units.
//
// Model: time starts at 0 when the clock is made and never goes back. In real-time mode (the
// default) it follows the monotonic clock, and a timer thread of the clock runs each queued
// `ClockTimer` once its due time has come. In stepped mode time moves only when someone steps it
// (`StepTo`, `AdvanceTo`, `Advance`): each step moves to the earliest due time within its limit,
// runs every timer due then on the stepping thread, and goes on from there, so callbacks run once
// each, in due-time order (timers due at the same time in the order they were queued), and
// `Now()` reads exactly their due time while they run; nothing runs early. A timer queued for a
// time already past runs at the next step, or at once on the timer thread in real time.
// Callbacks run without the clock's lock: they may queue, cancel and read the clock.
//
// The kernel layer builds its timers and its stepped waits on this: a KTIMER holds a ClockTimer
// whose callback queues the DPC, and a wait on the stepped clock calls `StepTo` with its deadline
// between checks of its waiter. The performance counter (user and kernel mode alike) is the same
// time scaled to a frequency of 10 MHz unless a test sets another. System time (wall-clock, in
// FILETIME units) is the wall clock read when the clock was made, plus `Now()`.
#pragma once

#include "platform/base/Types.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace plat {

class VirtualClock;

// A callback run once at a due time; owned by its user, queued on one clock at a time.
class ClockTimer {
public:
    explicit ClockTimer(std::function<void()> callback) : callback_(std::move(callback)) {}
    // Cancels the timer and, when its callback runs on another thread, waits for it to return.
    ~ClockTimer();
    ClockTimer(const ClockTimer&) = delete;
    ClockTimer& operator=(const ClockTimer&) = delete;

    bool Queued() const;

private:
    friend class VirtualClock;
    static constexpr size_t kNotQueued = static_cast<size_t>(-1);
    std::function<void()> callback_;
    VirtualClock* clock_ = nullptr;
    LONGLONG due_ = 0;
    ULONGLONG order_ = 0;
    size_t slot_ = kNotQueued; // place in the clock's heap
};

class VirtualClock {
public:
    enum class Mode { RealTime, Stepped };

    // The clock of the process, which every layer reads.
    static VirtualClock& Process();

    // Starts at time 0 in the given mode.
    explicit VirtualClock(Mode mode = Mode::RealTime);
    ~VirtualClock();
    VirtualClock(const VirtualClock&) = delete;
    VirtualClock& operator=(const VirtualClock&) = delete;

    Mode GetMode() const;
    // Switching keeps the current time; meant for set-up, while nothing else reads the clock.
    void SetMode(Mode mode);

    LONGLONG Now() const;
    // 100-ns units since 1 January 1601 UTC.
    LONGLONG SystemTime() const;

    // Queues the timer for an absolute due time (re-queues it when it was queued).
    void Schedule(ClockTimer& timer, LONGLONG dueTime);
    // True when the timer was queued and now is not; false when it was not queued (it ran, is
    // running, or was never queued).
    bool Cancel(ClockTimer& timer);
    // Returns once the timer's callback is not running on another thread: after a cancel, its
    // owner may free it.
    void WaitWhileFiring(ClockTimer& timer);
    std::optional<LONGLONG> NextDueTime() const;

    // Stepped mode only (in real time they stop the process with a message). When a timer is
    // due by `limit`, moves to the earliest due time, runs every timer due then and returns true;
    // otherwise moves to `limit` (when it is ahead) and returns false.
    bool StepTo(LONGLONG limit);
    // Steps until `time`, running everything due on the way.
    void AdvanceTo(LONGLONG time);
    void Advance(LONGLONG duration);

    LONGLONG PerformanceFrequency() const { return frequency_.load(std::memory_order_relaxed); }
    // Counts per second, above 0.
    void SetPerformanceFrequency(LONGLONG countsPerSecond);
    // Now() in counts of the performance frequency.
    LONGLONG PerformanceCounter() const;

private:
    friend class ClockTimer;
    static bool Earlier(const ClockTimer& a, const ClockTimer& b);
    void PushLocked(ClockTimer& timer);
    void RemoveLocked(ClockTimer& timer);
    void SwapLocked(size_t a, size_t b);
    void SiftUpLocked(size_t i);
    void SiftDownLocked(size_t i);
    // Runs the earliest timer's callback without the lock; returns with the lock held again.
    void FireTopLocked(std::unique_lock<std::mutex>& lock);
    void Withdraw(ClockTimer& timer);
    void WaitWhileFiringLocked(ClockTimer& timer, std::unique_lock<std::mutex>& lock);
    void EnsureThreadLocked();
    void RunTimerThread();

    std::atomic<bool> stepped_{false};
    std::atomic<LONGLONG> steppedNow_{0};
    std::atomic<LONGLONG> realOffset_{0}; // Now() = monotonic time in 100 ns + offset
    std::atomic<LONGLONG> frequency_{10'000'000};
    LONGLONG systemBase_ = 0;

    mutable std::mutex lock_;
    std::condition_variable changed_; // wakes the timer thread
    std::condition_variable fired_;   // a callback returned
    std::vector<ClockTimer*> heap_;
    ULONGLONG nextOrder_ = 0;
    ClockTimer* firing_ = nullptr;
    std::thread::id firingThread_;
    std::thread thread_;
    bool stop_ = false;
};

} // namespace plat
