// Spin locks. A KSPIN_LOCK sits on a real mutex that ThreadSanitizer understands, so its
// lock-order detector sees the orders in which drivers nest them. Acquiring raises the caller to
// DISPATCH_LEVEL (the AtDpcLevel forms require it already) and releasing restores the level the
// caller gives. The lock records its owner: taking it again on the owning thread, or releasing it
// on another thread or when it is free, stops the run naming the lock.
//
// An all-zero KSPIN_LOCK is a free lock, as on Windows; KeInitializeSpinLock makes one free
// whatever its memory held.
#pragma once

#include "platform/nt/Irql.h"

#include <atomic>
#include <mutex>

struct KSPIN_LOCK {
    KSPIN_LOCK() noexcept {}
    KSPIN_LOCK(const KSPIN_LOCK&) = delete;
    KSPIN_LOCK& operator=(const KSPIN_LOCK&) = delete;

    std::mutex Mutex;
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
