// Spin locks. A KSPIN_LOCK sits on a real mutex that ThreadSanitizer understands, so its
// lock-order detector sees the orders in which drivers nest them. The mutex inherits priority: a
// holder of lower scheduling (a passive-level caller) runs at the class of the highest thread
// waiting for it (a DPC), as a raised IRQL keeps a real holder from being preempted by passive
// work. Acquiring raises the caller to
// DISPATCH_LEVEL (the AtDpcLevel forms require it already) and releasing restores the level the
// caller gives. The lock records its owner: taking it again on the owning thread, or releasing it
// on another thread or when it is free, stops the run naming the lock.
//
// An all-zero KSPIN_LOCK is a free lock, as on Windows; KeInitializeSpinLock makes one free
// whatever its memory held.
#pragma once

#include "platform/nt/Irql.h"

#include <pthread.h>

#include <atomic>
#include <mutex>

namespace NtSim {

// A mutex of the priority-inheritance protocol (all-zero memory is a free mutex of the default
// protocol).
class InheritingMutex {
public:
    InheritingMutex() noexcept;
    ~InheritingMutex() { pthread_mutex_destroy(&m_mutex); }
    InheritingMutex(const InheritingMutex&) = delete;
    InheritingMutex& operator=(const InheritingMutex&) = delete;

    void lock() { pthread_mutex_lock(&m_mutex); }
    bool try_lock() { return pthread_mutex_trylock(&m_mutex) == 0; }
    void unlock() { pthread_mutex_unlock(&m_mutex); }

private:
    pthread_mutex_t m_mutex;
};

} // namespace NtSim

struct KSPIN_LOCK {
    KSPIN_LOCK() noexcept {}
    KSPIN_LOCK(const KSPIN_LOCK&) = delete;
    KSPIN_LOCK& operator=(const KSPIN_LOCK&) = delete;

    NtSim::InheritingMutex Mutex;
    std::atomic<KTHREAD*> Owner{nullptr};
};
using PKSPIN_LOCK = KSPIN_LOCK*;

// The in-stack queued form: the handle lives on the caller's stack and remembers the lock and the
// level to restore.
struct KSPIN_LOCK_QUEUE {
    KSPIN_LOCK_QUEUE* Next;
    PKSPIN_LOCK Lock;
};
struct KLOCK_QUEUE_HANDLE {
    KSPIN_LOCK_QUEUE LockQueue;
    KIRQL OldIrql;
};
using PKLOCK_QUEUE_HANDLE = KLOCK_QUEUE_HANDLE*;

void KeInitializeSpinLock(PKSPIN_LOCK spinLock);

void KeAcquireSpinLock(PKSPIN_LOCK spinLock, PKIRQL oldIrql);
KIRQL KeAcquireSpinLockRaiseToDpc(PKSPIN_LOCK spinLock);
void KeReleaseSpinLock(PKSPIN_LOCK spinLock, KIRQL newIrql);
void KeAcquireSpinLockAtDpcLevel(PKSPIN_LOCK spinLock);
void KeReleaseSpinLockFromDpcLevel(PKSPIN_LOCK spinLock);
// TRUE with the lock held, FALSE (nothing held) when another thread holds it.
BOOLEAN KeTryToAcquireSpinLockAtDpcLevel(PKSPIN_LOCK spinLock);

void KeAcquireInStackQueuedSpinLock(PKSPIN_LOCK spinLock, PKLOCK_QUEUE_HANDLE lockHandle);
void KeReleaseInStackQueuedSpinLock(PKLOCK_QUEUE_HANDLE lockHandle);
void KeAcquireInStackQueuedSpinLockAtDpcLevel(PKSPIN_LOCK spinLock, PKLOCK_QUEUE_HANDLE lockHandle);
void KeReleaseInStackQueuedSpinLockFromDpcLevel(PKLOCK_QUEUE_HANDLE lockHandle);

namespace NtSim {

// Whether the calling thread holds the lock.
bool SpinLockHeld(const KSPIN_LOCK& spinLock);

} // namespace NtSim
