/*
 * Supplies a time in 100-ns ticks that either follows the steady clock or moves only when stepped,
 * and runs timer callbacks when they fall due. Queued timers sit in a heap guarded by lock_. In
 * real time a thread started on demand fires them; in stepped mode StepTo fires them on its
 * caller's thread. Both use FireTopLocked, which releases the lock during the callback, so a timer
 * being destroyed first waits for its own callback to finish on another thread.
 */
#include "platform/base/VirtualClock.h"

#include "platform/base/ThreadScheduling.h"
#include "platform/base/WakeJournal.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace plat {

namespace {

using Ticks = std::chrono::duration<LONGLONG, std::ratio<1, 10'000'000>>;

// 100-ns units from 1 January 1601 to 1 January 1970.
constexpr LONGLONG kUnixEpochInFileTime = 116'444'736'000'000'000;
// About 3.15e16 ticks; the LL on the first factor keeps the whole product in 64 bits.
constexpr LONGLONG kCentury = 100LL * 365 * 24 * 3600 * 10'000'000;

LONGLONG MonotonicTicks() {
    return std::chrono::duration_cast<Ticks>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "VirtualClock: %s\n", what);
    std::abort();
}

} // namespace

// clock_ stays set after a timer fires or is cancelled, so the destructor still waits for a
// callback in progress.
ClockTimer::~ClockTimer() {
    if (clock_)
        clock_->Withdraw(*this);
}

bool ClockTimer::Queued() const {
    if (!clock_)
        return false;
    std::lock_guard lock(clock_->lock_);
    return slot_ != kNotQueued;
}

VirtualClock& VirtualClock::Process() {
    // Never destroyed: timers may still be queued and threads may read it while the process exits.
    static VirtualClock& clock = *new VirtualClock;
    return clock;
}

VirtualClock::VirtualClock(Mode mode) : stepped_(mode == Mode::Stepped) {
    // The kernel's timer thread takes it, and so do callers of every scheduling.
    InheritPriority(lock_);
    // Makes real time start near 0. systemBase_ is then the wall-clock time at that zero, so later
    // changes to the system clock do not show in SystemTime.
    realOffset_ = -MonotonicTicks();
    systemBase_ =
        std::chrono::duration_cast<Ticks>(std::chrono::system_clock::now().time_since_epoch())
            .count() +
        kUnixEpochInFileTime;
}

VirtualClock::~VirtualClock() {
    {
        std::lock_guard lock(lock_);
        stop_ = true;
        changed_.notify_all();
        // Detaches the timers that are still queued, so that their destructors do not call into a
        // dead clock.
        for (ClockTimer* t : heap_) {
            t->slot_ = ClockTimer::kNotQueued;
            t->clock_ = nullptr;
        }
        heap_.clear();
    }
    // Joined outside the lock, because the thread must take lock_ to see stop_ and leave.
    if (thread_.joinable())
        thread_.join();
}

VirtualClock::Mode VirtualClock::GetMode() const {
    return stepped_.load(std::memory_order_acquire) ? Mode::Stepped : Mode::RealTime;
}

void VirtualClock::SetMode(Mode mode) {
    std::lock_guard lock(lock_);
    bool stepped = mode == Mode::Stepped;
    if (stepped == stepped_.load(std::memory_order_relaxed))
        return;
    if (stepped) {
        // stepped_ is still false here, so Now() gives the real time at which stepping begins.
        steppedNow_.store(Now(), std::memory_order_relaxed);
    } else {
        // Time continues from the stepped value: at 500 with the steady clock at 2000, the offset
        // becomes -1500.
        realOffset_.store(steppedNow_.load(std::memory_order_relaxed) - MonotonicTicks(),
                          std::memory_order_relaxed);
    }
    stepped_.store(stepped, std::memory_order_release);
    // Timers queued while stepping may have no thread to fire them yet.
    if (!stepped && !heap_.empty())
        EnsureThreadLocked();
    // Wakes the timer thread so that it drops a wait based on the old mode or offset.
    changed_.notify_all();
}

LONGLONG VirtualClock::Now() const {
    if (stepped_.load(std::memory_order_acquire))
        return steppedNow_.load(std::memory_order_acquire);
    return MonotonicTicks() + realOffset_.load(std::memory_order_relaxed);
}

LONGLONG VirtualClock::SystemTime() const {
    return systemBase_ + Now();
}

void VirtualClock::SetPerformanceFrequency(LONGLONG countsPerSecond) {
    if (countsPerSecond <= 0)
        Fail("the performance frequency must be above 0");
    frequency_.store(countsPerSecond, std::memory_order_relaxed);
}

LONGLONG VirtualClock::PerformanceCounter() const {
    // At 10,000,000 counts per second a 64-bit product would overflow after about 25.6 hours.
    __int128 counts = static_cast<__int128>(Now()) * PerformanceFrequency() / 10'000'000;
    return static_cast<LONGLONG>(counts);
}

// The queue is a binary min-heap on (due time, queueing order); each timer knows its slot.
bool VirtualClock::Earlier(const ClockTimer& a, const ClockTimer& b) {
    // Timers due at the same tick fire in the order they were queued.
    return a.due_ != b.due_ ? a.due_ < b.due_ : a.order_ < b.order_;
}

void VirtualClock::SwapLocked(size_t a, size_t b) {
    std::swap(heap_[a], heap_[b]);
    heap_[a]->slot_ = a;
    heap_[b]->slot_ = b;
}

void VirtualClock::SiftUpLocked(size_t i) {
    while (i > 0) {
        size_t parent = (i - 1) / 2;
        if (!Earlier(*heap_[i], *heap_[parent]))
            break;
        SwapLocked(i, parent);
        i = parent;
    }
}

void VirtualClock::SiftDownLocked(size_t i) {
    for (;;) {
        size_t best = i;
        for (size_t child : {2 * i + 1, 2 * i + 2}) {
            if (child < heap_.size() && Earlier(*heap_[child], *heap_[best]))
                best = child;
        }
        if (best == i)
            return;
        SwapLocked(i, best);
        i = best;
    }
}

void VirtualClock::PushLocked(ClockTimer& timer) {
    timer.slot_ = heap_.size();
    heap_.push_back(&timer);
    SiftUpLocked(timer.slot_);
}

void VirtualClock::RemoveLocked(ClockTimer& timer) {
    size_t i = timer.slot_;
    size_t last = heap_.size() - 1;
    if (i != last)
        SwapLocked(i, last);
    heap_.pop_back();
    timer.slot_ = ClockTimer::kNotQueued;
    if (i < heap_.size()) {
        // The timer moved into the gap may belong higher or lower. If it moves up, the one that
        // takes slot i already precedes everything below, and the second call does nothing.
        SiftUpLocked(i);
        SiftDownLocked(i);
    }
}

void VirtualClock::Schedule(ClockTimer& timer, LONGLONG dueTime) {
    // Done before taking this clock's lock, so the two clocks' locks are never held together here.
    if (timer.clock_ && timer.clock_ != this)
        timer.clock_->Cancel(timer);
    std::lock_guard lock(lock_);
    if (timer.slot_ != ClockTimer::kNotQueued)
        RemoveLocked(timer);
    timer.clock_ = this;
    timer.due_ = dueTime;
    timer.order_ = nextOrder_++;
    PushLocked(timer);
    if (!stepped_.load(std::memory_order_relaxed)) {
        EnsureThreadLocked();
        // Only a new earliest timer can shorten the thread's wait. If the front moved later
        // instead, the thread wakes at the old time and computes a new wait.
        if (heap_.front() == &timer)
            changed_.notify_all();
    }
}

// Does not wait for a callback: a timer leaves the queue before it fires, so this returns false
// while its callback runs, unless it was scheduled again.
bool VirtualClock::Cancel(ClockTimer& timer) {
    std::lock_guard lock(lock_);
    if (timer.clock_ != this || timer.slot_ == ClockTimer::kNotQueued)
        return false;
    RemoveLocked(timer);
    return true;
}

void VirtualClock::Withdraw(ClockTimer& timer) {
    std::unique_lock lock(lock_);
    if (timer.slot_ != ClockTimer::kNotQueued)
        RemoveLocked(timer);
    WaitWhileFiringLocked(timer, lock);
    timer.clock_ = nullptr;
}

void VirtualClock::WaitWhileFiring(ClockTimer& timer) {
    std::unique_lock lock(lock_);
    WaitWhileFiringLocked(timer, lock);
}

void VirtualClock::WaitWhileFiringLocked(ClockTimer& timer, std::unique_lock<std::mutex>& lock) {
    // The firing thread itself passes at once; otherwise a callback that withdraws its own timer
    // would wait for itself forever.
    fired_.wait(lock,
                [&] { return firing_ != &timer || firingThread_ == std::this_thread::get_id(); });
}

std::optional<LONGLONG> VirtualClock::NextDueTime() const {
    std::lock_guard lock(lock_);
    if (heap_.empty())
        return std::nullopt;
    return heap_.front()->due_;
}

void VirtualClock::FireTopLocked(std::unique_lock<std::mutex>& lock) {
    ClockTimer* timer = heap_.front();
    // Taken off the queue before the callback, which may therefore schedule the same timer again.
    RemoveLocked(*timer);
    // A callback may step the clock and fire further timers, so the outer firing is saved and
    // restored afterwards.
    ClockTimer* outer = firing_;
    std::thread::id outerThread = firingThread_;
    firing_ = timer;
    firingThread_ = std::this_thread::get_id();
    lock.unlock();
    timer->callback_();
    lock.lock();
    firing_ = outer;
    firingThread_ = outerThread;
    fired_.notify_all();
}

// Moves to the next due time within limit, or to limit itself when none is left. With now 100,
// limit 200 and timers at 150, 150 and 300, the first call fires both at 150 and returns true; the
// second sets 200 and returns false.
bool VirtualClock::StepTo(LONGLONG limit) {
    std::unique_lock lock(lock_);
    if (!stepped_.load(std::memory_order_relaxed))
        Fail("stepping needs the stepped mode");
    LONGLONG now = steppedNow_.load(std::memory_order_relaxed);
    if (heap_.empty() || heap_.front()->due_ > limit) {
        if (limit > now)
            steppedNow_.store(limit, std::memory_order_release);
        return false;
    }
    // An overdue timer fires at the current time, so time does not run backwards.
    LONGLONG at = std::max(heap_.front()->due_, now);
    steppedNow_.store(at, std::memory_order_release);
    // The front is read afresh each round, so a timer that a callback schedules for this time or
    // earlier fires in the same step.
    while (!heap_.empty() && heap_.front()->due_ <= at)
        FireTopLocked(lock);
    return true;
}

void VirtualClock::AdvanceTo(LONGLONG time) {
    while (StepTo(time)) {
    }
}

void VirtualClock::Advance(LONGLONG duration) {
    AdvanceTo(Now() + duration);
}

void VirtualClock::EnsureThreadLocked() {
    // The caller holds lock_, so two callers cannot both start a thread; the new one waits for
    // that lock before reading the queue.
    if (!thread_.joinable())
        thread_ = std::thread([this] { RunTimerThread(); });
}

void VirtualClock::RunTimerThread() {
    // The kernel's timers fire from here, above every user-mode thread.
    SetCurrentThreadClass(SchedulingClass::Kernel);
    RecordThreadScheduling("kernel timers", SchedulingClass::Kernel);
    std::unique_lock lock(lock_);
    while (!stop_) {
        if (stepped_.load(std::memory_order_relaxed) || heap_.empty()) {
            changed_.wait(lock);
            continue;
        }
        LONGLONG due = heap_.front()->due_;
        if (const LONGLONG now = Now(); due <= now) {
            // Lateness is passed in nanoseconds: 25 ticks late gives 2500.
            WakeJournal::Record(WakeSource::KernelTimers, (now - due) * 100);
            FireTopLocked(lock);
            continue;
        }
        // Undoes the offset in Now(): with offset -1500, due time 800 is 2300 on the steady clock.
        LONGLONG monotonicDue = due - realOffset_.load(std::memory_order_relaxed);
        // Far enough ahead (a century), a due time is only reached by a change of the queue.
        if (monotonicDue - MonotonicTicks() > kCentury) {
            // Waiting without a limit also avoids converting a huge due time to finer clock units,
            // which could overflow.
            changed_.wait(lock);
            continue;
        }
        // A timeout, a notification and a spurious wake are handled alike: the loop checks
        // everything again.
        changed_.wait_until(lock,
                            std::chrono::steady_clock::time_point(
                                std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                    Ticks(monotonicDue))));
    }
}

} // namespace plat
