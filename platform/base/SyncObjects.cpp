/*
 * Implements signalling for events and ownership for mutexes on top of Waitable. The signal state,
 * owner and recursion count change under DispatcherLock, and Set and Leave wake waiters while
 * still holding it. An event's set counts and times are atomics outside that lock, so an observer
 * can read them without blocking a setter.
 */
#include "platform/base/SyncObjects.h"

#include <chrono>

namespace plat {

const ObjectType EventObject::kType{"Event"};
const ObjectType MutexObject::kType{"Mutex"};

namespace {

LONGLONG MonotonicNanoseconds() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

LONG EventObject::SetFromKernel() {
    // The time goes to the set's slot before the count shows the set.
    const ULONG n = kernelSetsBegun_.fetch_add(1, std::memory_order_relaxed) + 1;
    kernelSetTimes_[n % kKeptKernelSets].store(MonotonicNanoseconds(), std::memory_order_release);
    kernelSetCount_.fetch_add(1, std::memory_order_release);
    return Set();
}

LONGLONG EventObject::KernelSetNanoseconds(ULONG n) const {
    const ULONG count = kernelSetCount_.load(std::memory_order_acquire);
    // With a count of 6, sets 3 to 6 pass and 2 fails, as 6 - 2 is 4. Testing n > count first
    // keeps the unsigned subtraction from wrapping.
    if (n == 0 || n > count || count - n >= kKeptKernelSets)
        return 0;
    const LONGLONG at = kernelSetTimes_[n % kKeptKernelSets].load(std::memory_order_acquire);
    // A slot taken over by a later set while it was read is no longer the n-th's.
    if (kernelSetsBegun_.load(std::memory_order_acquire) - n >= kKeptKernelSets)
        return 0;
    return at;
}

LONGLONG EventObject::LastKernelSetNanoseconds() const {
    for (;;) {
        const ULONG count = KernelSetCount();
        // A 0 with a count above 0 means the slot was overtaken or not yet filled, so the newest
        // count is tried again.
        if (const LONGLONG at = KernelSetNanoseconds(count); at != 0 || count == 0)
            return at;
    }
}

LONG EventObject::Set() {
    lastSet_.store(MonotonicNanoseconds(), std::memory_order_relaxed);
    setCount_.fetch_add(1, std::memory_order_release);
    std::lock_guard lock(DispatcherLock());
    LONG previous = state_;
    if (!previous) {
        state_ = 1;
        WakeWaiters();
    }
    return previous;
}

LONG EventObject::Reset() {
    std::lock_guard lock(DispatcherLock());
    return std::exchange(state_, 0);
}

LONG EventObject::State() const {
    std::lock_guard lock(DispatcherLock());
    return state_;
}

bool EventObject::Acquire(ThreadRecord&) {
    if (!manual_)
        state_ = 0;
    return false;
}

MutexObject::MutexObject(bool initiallyOwned) : Waitable(kType) {
    if (initiallyOwned) {
        std::lock_guard lock(DispatcherLock());
        Acquire(CurrentThreadRecord());
    }
}

// The first acquisition links the mutex into the thread's list and takes a reference; nested ones
// just count. The caller must hold DispatcherLock and know that the mutex is free or already this
// thread's.
bool MutexObject::Acquire(ThreadRecord& thread) {
    if (recursion_ == 0) {
        AddRef(); // ownership keeps the mutex alive until it is released or abandoned
        owner_ = thread.id;
        ownerRecord_ = &thread;
        ownedPrev_ = nullptr;
        ownedNext_ = thread.ownedHead;
        if (ownedNext_)
            ownedNext_->ownedPrev_ = this;
        thread.ownedHead = this;
    }
    ++recursion_;
    return std::exchange(abandoned_, false);
}

// Must run while ownerRecord_ is still set: the first mutex in the list has no predecessor, so the
// thread's ownedHead is moved on instead.
void MutexObject::UnlinkOwnerLocked() {
    (ownedPrev_ ? ownedPrev_->ownedNext_ : ownerRecord_->ownedHead) = ownedNext_;
    if (ownedNext_)
        ownedNext_->ownedPrev_ = ownedPrev_;
    ownedPrev_ = ownedNext_ = nullptr;
    ownerRecord_ = nullptr;
    owner_ = 0;
}

bool MutexObject::Leave() {
    {
        std::lock_guard lock(DispatcherLock());
        if (recursion_ == 0 || owner_ != CurrentThreadId())
            return false;
        if (--recursion_ > 0)
            return true;
        UnlinkOwnerLocked();
        WakeWaiters();
    }
    // Done after the lock's block, as this may be the last reference and destroy the mutex.
    Release(); // the reference the ownership held
    return true;
}

DWORD MutexObject::Owner() const {
    std::lock_guard lock(DispatcherLock());
    return owner_;
}

LONG MutexObject::Recursion() const {
    std::lock_guard lock(DispatcherLock());
    return recursion_;
}

} // namespace plat
