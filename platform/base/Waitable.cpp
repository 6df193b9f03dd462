/*
 * Runs the waits of the process on objects whose state and wait lists one dispatcher lock guards.
 * A wait passes through Valid, a Waiter's constructor, which takes the objects or links itself, a
 * policy that passes the time, and Finish, which reads the outcome or withdraws. Signalling goes
 * the other way: WakeWaiters walks an object's list and completes the waiters it can satisfy.
 * Methods ending in Locked expect the caller to hold the lock. A thread's record, its own or one
 * it acts as, tells whose wait it is and leads to the mutexes abandoned when the record dies.
 */
#include "platform/base/Waitable.h"

#include "platform/base/ActAsThread.h"
#include "platform/base/SyncObjects.h"
#include "platform/base/ThreadScheduling.h"

#include <cstdio>
#include <cstdlib>
#include <sys/syscall.h>
#include <unistd.h>

namespace plat {

namespace {

// The record this thread stands in for, or null while it is itself; both the current id and the
// current record follow it.
thread_local ThreadRecord* acting = nullptr;

} // namespace

DWORD CurrentThreadId() {
    static thread_local DWORD id = static_cast<DWORD>(::syscall(SYS_gettid));
    return acting != nullptr ? acting->id : id;
}

std::mutex& DispatcherLock() {
    // Never destroyed: threads may still wait or signal while the process exits. It inherits
    // priority: a kernel thread setting an event does not wait behind a preempted holder of
    // lower scheduling.
    static std::mutex& lock = []() -> std::mutex& {
        auto* made = new std::mutex;
        InheritPriority(*made);
        return *made;
    }();
    return lock;
}

Waitable::~Waitable() {
    // The linked blocks would keep pointing at the dead object and later write into it, so the
    // process stops here instead.
    if (waitHead_) {
        std::fprintf(stderr, "waitable object %s destroyed while a thread waits on it\n",
                     Type().name);
        std::abort();
    }
}

// Each restart follows a completion that removed at least one block from this list, so the walk
// ends. A waiter that cannot be satisfied keeps its place and the walk moves on to the next.
void Waitable::WakeWaiters() {
    for (WaitBlock* b = waitHead_; b;) {
        Waiter* w = b->waiter;
        bool done = false;
        if (IsSignaledFor(w->thread_.id)) {
            if (w->type_ == WaitType::Any) {
                bool abandoned = Acquire(w->thread_);
                w->CompleteLocked(b->index, abandoned);
                done = true;
            } else {
                // A wait for all needs its other objects too; when one is not signalled nothing is
                // taken and the waiter stays linked.
                done = w->TrySatisfyLocked();
            }
        }
        // A completed waiter left every list, perhaps taking b->next with it: start over.
        b = done ? waitHead_ : b->next;
    }
}

Waiter::Waiter(Waitable* const* objects, ULONG count, WaitType type)
    : count_(count), type_(type), thread_(CurrentThreadRecord()) {
    for (ULONG i = 0; i < count_; ++i) {
        blocks_[i].waiter = this;
        blocks_[i].object = objects[i];
        blocks_[i].index = i;
    }
    std::lock_guard lock(DispatcherLock());
    if (TrySatisfyLocked())
        return;
    // The failed try and the linking share one hold of the lock, so no signal can fall between
    // them. Blocks join at the tail, which keeps arrival order.
    for (ULONG i = 0; i < count_; ++i) {
        WaitBlock& b = blocks_[i];
        Waitable& o = *b.object;
        b.prev = o.waitTail_;
        b.next = nullptr;
        (o.waitTail_ ? o.waitTail_->next : o.waitHead_) = &b;
        o.waitTail_ = &b;
    }
    linked_ = true;
}

Waiter::~Waiter() {
    // The blocks live inside this waiter, so they must leave the objects' lists before its memory
    // goes.
    std::lock_guard lock(DispatcherLock());
    UnlinkLocked();
}

bool Waiter::Valid(Waitable* const* objects, ULONG count, WaitType type) {
    if (!objects || count == 0 || count > kMaximumWaitObjects)
        return false;
    for (ULONG i = 0; i < count; ++i) {
        if (!objects[i])
            return false;
        // TrySatisfyLocked checks every object before it takes one, so an auto-reset event named
        // twice would pass both checks yet be taken twice. At 64 objects this costs 2016
        // comparisons.
        if (type == WaitType::All)
            for (ULONG j = 0; j < i; ++j)
                if (objects[j] == objects[i])
                    return false;
    }
    return true;
}

bool Waiter::TrySatisfyLocked() {
    if (type_ == WaitType::Any) {
        for (ULONG i = 0; i < count_; ++i) {
            Waitable& o = *blocks_[i].object;
            if (o.IsSignaledFor(thread_.id)) {
                CompleteLocked(i, o.Acquire(thread_));
                return true;
            }
        }
        return false;
    }
    // For a wait for all, a first pass only looks and a second acquires, so a wait that fails here
    // has taken nothing.
    for (ULONG i = 0; i < count_; ++i)
        if (!blocks_[i].object->IsSignaledFor(thread_.id))
            return false;
    bool abandoned = false;
    ULONG abandonedIndex = 0;
    // Acquire stands first in the condition so that it runs for every object, even after an
    // abandoned one was found. With abandoned mutexes at 1 and 3 the index stays 1; with none it
    // is 0.
    for (ULONG i = 0; i < count_; ++i)
        if (blocks_[i].object->Acquire(thread_) && !abandoned) {
            abandoned = true;
            abandonedIndex = i;
        }
    CompleteLocked(abandonedIndex, abandoned);
    return true;
}

// The caller has already acquired the objects. Notifying under the lock keeps the waiter alive
// during the call, since its destructor needs the same lock.
void Waiter::CompleteLocked(ULONG index, bool abandoned) {
    UnlinkLocked();
    satisfied_ = true;
    abandoned_ = abandoned;
    index_ = index;
    wake_.notify_one();
}

void Waiter::UnlinkLocked() {
    // Makes a second call harmless, and covers a waiter satisfied in its constructor, which never
    // linked.
    if (!linked_)
        return;
    for (ULONG i = 0; i < count_; ++i) {
        WaitBlock& b = blocks_[i];
        Waitable& o = *b.object;
        (b.prev ? b.prev->next : o.waitHead_) = b.next;
        (b.next ? b.next->prev : o.waitTail_) = b.prev;
        b.prev = b.next = nullptr;
    }
    linked_ = false;
}

bool Waiter::Satisfied() const {
    std::lock_guard lock(DispatcherLock());
    return satisfied_;
}

bool Waiter::BlockUntil(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(DispatcherLock());
    while (!satisfied_ && !interrupted_) {
        // The largest time point stands for no deadline.
        if (deadline == std::chrono::steady_clock::time_point::max())
            wake_.wait(lock);
        else if (wake_.wait_until(lock, deadline) == std::cv_status::timeout)
            break;
    }
    // An interrupt that came before the call ends it at once; clearing the flag here lets it cut
    // short one call only. After a time-out, satisfied_ is still read under the lock, so a wake
    // that came just then counts.
    interrupted_ = false;
    return satisfied_;
}

void Waiter::Interrupt() {
    std::lock_guard lock(DispatcherLock());
    interrupted_ = true;
    wake_.notify_one();
}

WaitResult Waiter::Finish() {
    std::lock_guard lock(DispatcherLock());
    // A signal may arrive after the policy gave up and before this lock; the objects are then
    // already taken, so the result must say so.
    if (!satisfied_) {
        UnlinkLocked();
        return {WaitResult::Timeout, 0};
    }
    return {abandoned_ ? WaitResult::Abandoned : WaitResult::Satisfied, index_};
}

namespace {

class RealTimePolicy final : public WaitPolicy {
public:
    void Pass(Waiter& waiter, LONGLONG timeout) override {
        using namespace std::chrono;
        // Beyond a century a time-out is as good as infinite, and the deadline cannot overflow.
        constexpr LONGLONG kCentury = 100LL * 365 * 24 * 3600 * 10'000'000;
        if (timeout >= kCentury) {
            // BlockUntil also returns on an interrupt, which does not end this wait, hence the
            // loop.
            while (!waiter.BlockUntil(steady_clock::time_point::max())) {
            }
            return;
        }
        // From 100-ns units to nanoseconds: 10,000 becomes 1,000,000, or 1 ms. Below the century
        // limit the product stays under 3.2e18, within 64 bits.
        auto deadline = steady_clock::now() + nanoseconds(timeout * 100);
        while (!waiter.BlockUntil(deadline) && steady_clock::now() < deadline) {
        }
    }
};

} // namespace

WaitPolicy& RealTimeWaitPolicy() {
    static RealTimePolicy& policy = *new RealTimePolicy;
    return policy;
}

WaitResult Wait(Waitable* const* objects, ULONG count, WaitType type, LONGLONG timeout,
                WaitPolicy* policy) {
    if (!Waiter::Valid(objects, count, type) || timeout < 0)
        return {WaitResult::Invalid, 0};
    Waiter waiter(objects, count, type);
    // A zero time-out is a poll: the constructor tries once, no policy runs, and Finish withdraws.
    if (timeout != 0 && !waiter.Satisfied())
        (policy ? *policy : RealTimeWaitPolicy()).Pass(waiter, timeout);
    return waiter.Finish();
}

// Takes one mutex per hold of the lock until the list is empty, relying on UnlinkOwnerLocked to
// move ownedHead on. The state is cleared before WakeWaiters, which may hand the mutex to its next
// owner at once.
void AbandonAll(ThreadRecord& thread) {
    for (;;) {
        MutexObject* mutex;
        {
            std::lock_guard lock(DispatcherLock());
            mutex = thread.ownedHead;
            if (!mutex)
                return;
            mutex->UnlinkOwnerLocked();
            mutex->recursion_ = 0;
            mutex->abandoned_ = true;
            mutex->WakeWaiters();
        }
        mutex->Release(); // the reference its ownership held
    }
}

ThreadRecord::~ThreadRecord() {
    AbandonAll(*this);
}

ThreadRecord& CurrentThreadRecord() {
    if (acting != nullptr)
        return *acting;
    // Made at the thread's first use and destroyed as the thread ends, which abandons the mutexes
    // it still owns.
    static thread_local ThreadRecord record(CurrentThreadId());
    return record;
}

ActAsThread::ActAsThread(ThreadRecord& record) : previous_(acting) {
    acting = &record;
}

ActAsThread::~ActAsThread() {
    acting = previous_;
}

void AbandonOwnedMutexes() {
    AbandonAll(CurrentThreadRecord());
}

} // namespace plat
