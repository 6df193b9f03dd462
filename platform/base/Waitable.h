// The waitable core shared by user-mode events, mutexes and threads and by the kernel layer's
// dispatcher objects.
//
// Model: a `Waitable` is an Object with a signal state. All waitable state of the process (every
// object's state and wait list, every waiter) is guarded by one dispatcher lock, so that a wait on
// several objects sees and takes them atomically. A `Waiter` is one thread's wait on 1 to 64
// objects, for any of them or for all: its constructor takes what is signalled at once, otherwise
// it links one wait block per object into the objects' wait lists. Whoever changes an object's
// state (SetEvent, a mutex release, a thread's end) calls `WakeWaiters` under the lock, which
// satisfies the waiters in the order they came, acquiring for each what its wait takes (an
// auto-reset event is reset, a mutex becomes owned), so an auto-reset event releases exactly one
// waiter and a wait for any returns the lowest signalled index.
//
// How a thread passes the time until its waiter is satisfied is a `WaitPolicy`. The default
// blocks on the real monotonic clock. The kernel layer passes its own for kernel waits on the
// stepped clock: it runs what falls due, checking `Waiter::Satisfied` between steps, and can block
// in real time with `Waiter::BlockUntil`, which `Waiter::Interrupt` cuts short.
//
// Subclasses (the event and mutex kinds of SyncObjects.h, the thread kind, the kernel layer's own)
// implement `IsSignaledFor` and `Acquire`, both called with the dispatcher lock held, and call
// `WakeWaiters` (lock held) after making themselves signalled. A waitable object may also live
// in storage that its owner manages (a KEVENT inside driver memory): constructed in place, it
// keeps its creator's reference for ever and is never deleted through Release.
#pragma once

#include "platform/base/HandleTable.h"
#include "platform/base/Types.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace plat {

class Waiter;
struct ThreadRecord;

// The calling thread's identifier (the kernel's thread id), as GetCurrentThreadId returns it.
DWORD CurrentThreadId();

// The lock that guards every waitable object's state and wait list.
std::mutex& DispatcherLock();

// Link of a waiter into one object's wait list.
struct WaitBlock {
    Waiter* waiter = nullptr;
    Waitable* object = nullptr;
    ULONG index = 0;
    WaitBlock* prev = nullptr;
    WaitBlock* next = nullptr;
};

class Waitable : public Object {
public:
    explicit Waitable(const ObjectType& type) noexcept : Object(type) {}
    Waitable* AsWaitable() noexcept override { return this; }

    // Whether a wait by the given thread would be satisfied now. Lock held.
    virtual bool IsSignaledFor(DWORD threadId) const = 0;
    // Takes what a satisfied wait takes (resets an auto-reset event, owns a mutex). Returns true
    // when the object was an abandoned mutex. Lock held.
    virtual bool Acquire(ThreadRecord& thread) = 0;

    // Whether any thread waits on the object. Lock held.
    bool HasWaiters() const { return waitHead_ != nullptr; }

protected:
    ~Waitable() override;
    // Satisfies, in arrival order, the waiters that the object's new state allows. Lock held.
    void WakeWaiters();

private:
    friend class Waiter;
    WaitBlock* waitHead_ = nullptr;
    WaitBlock* waitTail_ = nullptr;
};

enum class WaitType { Any, All };

struct WaitResult {
    enum Kind { Satisfied, Abandoned, Timeout, Invalid } kind;
    // The object that satisfied a wait for any (the lowest abandoned one for Abandoned); 0 for a
    // wait for all.
    ULONG index;
};

constexpr ULONG kMaximumWaitObjects = 64;
// A time-out that never ends.
constexpr LONGLONG kInfiniteWait = INT64_MAX;

class Waiter {
public:
    // Registers the calling thread's wait; takes the objects at once when the wait is satisfied
    // now. The objects must stay alive while the waiter exists. Count must be 1 to 64 and a wait
    // for all must not name an object twice (see Valid).
    Waiter(Waitable* const* objects, ULONG count, WaitType type);
    // Withdraws the wait if it is still pending.
    ~Waiter();
    Waiter(const Waiter&) = delete;
    Waiter& operator=(const Waiter&) = delete;

    static bool Valid(Waitable* const* objects, ULONG count, WaitType type);

    bool Satisfied() const;
    // Blocks until satisfied, the deadline passes or Interrupt is called; returns Satisfied().
    bool BlockUntil(std::chrono::steady_clock::time_point deadline);
    // Wakes a BlockUntil in progress (from any thread); it returns with the wait still pending.
    void Interrupt();
    // Withdraws a pending wait. The result once satisfied (it may have been in the meantime),
    // or Timeout.
    WaitResult Finish();

    ULONG Count() const { return count_; }
    Waitable* At(ULONG index) const { return blocks_[index].object; }
    WaitType Type() const { return type_; }

private:
    friend class Waitable;
    bool TrySatisfyLocked(); // any: lowest signalled; all: every one
    void CompleteLocked(ULONG index, bool abandoned);
    void UnlinkLocked();
    bool linked_ = false;

    ULONG count_;
    WaitType type_;
    ThreadRecord& thread_;
    bool satisfied_ = false;
    bool abandoned_ = false;
    bool interrupted_ = false;
    ULONG index_ = 0;
    std::condition_variable wake_;
    WaitBlock blocks_[kMaximumWaitObjects];
};

// How a waiting thread passes the time until its waiter is satisfied.
class WaitPolicy {
public:
    virtual ~WaitPolicy() = default;
    // Returns once the waiter is satisfied or `timeout` (100-ns units from now; kInfiniteWait
    // for none) has passed on the policy's clock. Called without the dispatcher lock.
    virtual void Pass(Waiter& waiter, LONGLONG timeout) = 0;
};

// The default policy: blocks on the real monotonic clock.
WaitPolicy& RealTimeWaitPolicy();

// One complete wait: registers, passes the time with the policy (the real-time one when null),
// withdraws on time-out. Invalid for a count outside 1 to 64 or a wait for all that names an
// object twice.
WaitResult Wait(Waitable* const* objects, ULONG count, WaitType type, LONGLONG timeout,
                WaitPolicy* policy = nullptr);

// Per-thread record of what the thread owns (mutexes), so that its end can abandon them.
struct ThreadRecord {
    DWORD id;
    class MutexObject* ownedHead = nullptr;
    explicit ThreadRecord(DWORD threadId) : id(threadId) {}
    ~ThreadRecord();
};
ThreadRecord& CurrentThreadRecord();
// Abandons the mutexes the calling thread owns, waking their waiters (WAIT_ABANDONED). A thread
// does this as it ends; calling it earlier is harmless when the thread owns nothing.
void AbandonOwnedMutexes();

} // namespace plat
