// The event and mutex kinds of waitable object (platform/base/Waitable.h), shared by the Win32
// layer's CreateEvent/CreateMutex and the kernel layer's KEVENT/KMUTEX: a kernel event obtained
// from a user handle is the same object, so setting it wakes the user-mode waiters.
#pragma once

#include "platform/base/Waitable.h"

#include <atomic>

namespace plat {

class EventObject : public Waitable {
public:
    static const ObjectType kType;

    // A manual-reset event stays signalled until reset; an auto-reset event is reset by the one
    // wait it satisfies.
    EventObject(bool manualReset, bool initialState) noexcept
        : Waitable(kType), manual_(manualReset), state_(initialState ? 1 : 0) {}

    // Both return the state before the call (1 signalled, 0 not).
    LONG Set();
    // A Set by the kernel (KeSetEvent), also counted apart from the others.
    LONG SetFromKernel();
    LONG Reset();
    LONG State() const;
    bool ManualReset() const { return manual_; }

    bool IsSignaledFor(DWORD) const override { return state_ != 0; }
    bool Acquire(ThreadRecord&) override;

    // Every Set counts, whether or not the event was signalled already; the time of the latest
    // is read from the monotonic clock (nanoseconds of std::chrono::steady_clock, 0 before the
    // first). An observer, such as a test host measuring wake-up latency, reads them at any time.
    ULONG SetCount() const { return setCount_.load(std::memory_order_acquire); }
    LONGLONG LastSetNanoseconds() const { return lastSet_.load(std::memory_order_acquire); }
    // The kernel's sets alone, so that an observer tells the kernel's signals from a user-mode
    // waiter's (one that sets an event again to find it at its next wait): their count, and the
    // time of the n-th (from 1) while it is among the last kKeptKernelSets (else 0).
    static constexpr ULONG kKeptKernelSets = 4;
    ULONG KernelSetCount() const { return kernelSetCount_.load(std::memory_order_acquire); }
    LONGLONG KernelSetNanoseconds(ULONG n) const;
    // The time of the kernel's latest set (0 before the first).
    LONGLONG LastKernelSetNanoseconds() const;

private:
    const bool manual_;
    LONG state_;
    std::atomic<LONGLONG> lastSet_{0};
    std::atomic<ULONG> setCount_{0};
    std::atomic<ULONG> kernelSetsBegun_{0};
    std::atomic<ULONG> kernelSetCount_{0};
    std::atomic<LONGLONG> kernelSetTimes_[kKeptKernelSets] = {};
};

// A mutex owned by one thread at a time and recursive for its owner: each acquisition by the
// owner counts, and it is free again after as many releases. When its owner thread ends while
// owning it, the next acquisition is told that it was abandoned.
class MutexObject : public Waitable {
public:
    static const ObjectType kType;

    // Initially owned: owned once by the calling thread.
    explicit MutexObject(bool initiallyOwned = false);

    // Gives up one level of the calling thread's ownership; false when it does not own the mutex.
    bool Leave();
    DWORD Owner() const;
    LONG Recursion() const;

    bool IsSignaledFor(DWORD threadId) const override {
        return recursion_ == 0 || owner_ == threadId;
    }
    bool Acquire(ThreadRecord& thread) override;

private:
    friend void AbandonAll(ThreadRecord& thread);
    void UnlinkOwnerLocked();

    DWORD owner_ = 0;
    LONG recursion_ = 0;
    bool abandoned_ = false;
    ThreadRecord* ownerRecord_ = nullptr;
    MutexObject* ownedPrev_ = nullptr;
    MutexObject* ownedNext_ = nullptr;
};

} // namespace plat
