/*
 * Builds the kernel's spin-lock calls on a mutex plus an owner record. The acquire forms raise or
 * check the IRQL, then go through Lock or TryLock, which take the mutex, record the calling thread
 * and count the lock in its KTHREAD. The release forms go through Unlock, which clears the record
 * before it lets the mutex go. Misuse of ownership goes to nt::Violation before the mutex is
 * touched.
 */
#include "platform/nt/SpinLock.h"

#include "platform/nt/Checks.h"
#include "platform/nt/KernelThread.h"

#include <new>

namespace {

void Lock(PKSPIN_LOCK spinLock, const char* call) {
    KTHREAD& self = nt::CurrentThread();
    // A relaxed load is enough: a thread stores only its own address here and clears it before
    // unlocking, so the value equals &self just when this thread holds the lock. Testing before
    // Mutex.lock() reports the mistake where the thread would otherwise wait for itself.
    if (spinLock->Owner.load(std::memory_order_relaxed) == &self)
        nt::Violation(SPIN_LOCK_ALREADY_OWNED, reinterpret_cast<ULONG_PTR>(spinLock), 0, 0,
                      "%s: spin lock %p taken again by the thread that holds it", call, spinLock);
    spinLock->Mutex.lock();
    spinLock->Owner.store(&self, std::memory_order_relaxed);
    ++self.spinLocksHeld;
}

bool TryLock(PKSPIN_LOCK spinLock, const char* call) {
    KTHREAD& self = nt::CurrentThread();
    if (spinLock->Owner.load(std::memory_order_relaxed) == &self)
        nt::Violation(SPIN_LOCK_ALREADY_OWNED, reinterpret_cast<ULONG_PTR>(spinLock), 0, 0,
                      "%s: spin lock %p taken again by the thread that holds it", call, spinLock);
    // A busy mutex leaves Owner and the held count as they were, so a failed try must not be
    // followed by a release.
    if (!spinLock->Mutex.try_lock())
        return false;
    spinLock->Owner.store(&self, std::memory_order_relaxed);
    ++self.spinLocksHeld;
    return true;
}

void Unlock(PKSPIN_LOCK spinLock, const char* call) {
    KTHREAD& self = nt::CurrentThread();
    KTHREAD* owner = spinLock->Owner.load(std::memory_order_relaxed);
    if (owner != &self)
        nt::Violation(SPIN_LOCK_NOT_OWNED, reinterpret_cast<ULONG_PTR>(spinLock),
                      reinterpret_cast<ULONG_PTR>(owner), 0,
                      "%s: spin lock %p released by a thread that does not hold it (%s)", call,
                      spinLock, owner ? "another thread holds it" : "it is free");
    // Owner is cleared while the mutex is still held. Cleared after the unlock, it could wipe the
    // record of the thread that took the lock next.
    spinLock->Owner.store(nullptr, std::memory_order_relaxed);
    --self.spinLocksHeld;
    spinLock->Mutex.unlock();
}

} // namespace

NtSim::InheritingMutex::InheritingMutex() noexcept {
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    // The protocol is fixed when the mutex is initialised, so it goes into the attributes first;
    // the mutex does not need them afterwards.
    pthread_mutexattr_setprotocol(&attributes, PTHREAD_PRIO_INHERIT);
    pthread_mutex_init(&m_mutex, &attributes);
    pthread_mutexattr_destroy(&attributes);
}

void KeInitializeSpinLock(PKSPIN_LOCK spinLock) {
    // Placement new builds both members over the bytes already there and runs no destructor on
    // them. The lock must not be held or waited for at this point, since its mutex and owner are
    // overwritten.
    new (&spinLock->Mutex) NtSim::InheritingMutex;
    new (&spinLock->Owner) std::atomic<KTHREAD*>(nullptr);
}

void KeAcquireSpinLock(PKSPIN_LOCK spinLock, PKIRQL oldIrql) {
    *oldIrql = KeAcquireSpinLockRaiseToDpc(spinLock);
}

KIRQL KeAcquireSpinLockRaiseToDpc(PKSPIN_LOCK spinLock) {
    nt::RequireIrqlAtMost(DISPATCH_LEVEL, "KeAcquireSpinLock", spinLock);
    // Raising comes before locking, so the thread does not hold the lock below DISPATCH_LEVEL.
    KIRQL old = KeRaiseIrqlToDpcLevel();
    Lock(spinLock, "KeAcquireSpinLock");
    return old;
}

void KeReleaseSpinLock(PKSPIN_LOCK spinLock, KIRQL newIrql) {
    // Unlocking comes before lowering for the same reason as the raise comes first on acquire.
    Unlock(spinLock, "KeReleaseSpinLock");
    KeLowerIrql(newIrql);
}

void KeAcquireSpinLockAtDpcLevel(PKSPIN_LOCK spinLock) {
    nt::RequireDispatchLevel("KeAcquireSpinLockAtDpcLevel", spinLock);
    Lock(spinLock, "KeAcquireSpinLockAtDpcLevel");
}

void KeReleaseSpinLockFromDpcLevel(PKSPIN_LOCK spinLock) {
    nt::RequireDispatchLevel("KeReleaseSpinLockFromDpcLevel", spinLock);
    Unlock(spinLock, "KeReleaseSpinLockFromDpcLevel");
}

BOOLEAN KeTryToAcquireSpinLockAtDpcLevel(PKSPIN_LOCK spinLock) {
    nt::RequireDispatchLevel("KeTryToAcquireSpinLockAtDpcLevel", spinLock);
    return TryLock(spinLock, "KeTryToAcquireSpinLockAtDpcLevel") ? 1 : 0;
}

void KeAcquireInStackQueuedSpinLock(PKSPIN_LOCK spinLock, PKLOCK_QUEUE_HANDLE lockHandle) {
    nt::RequireIrqlAtMost(DISPATCH_LEVEL, "KeAcquireInStackQueuedSpinLock", spinLock);
    lockHandle->LockQueue.Next = nullptr;
    // The release call gets only the handle and finds the lock through it, so the handle must stay
    // alive and unchanged until then.
    lockHandle->LockQueue.Lock = spinLock;
    lockHandle->OldIrql = KeRaiseIrqlToDpcLevel();
    Lock(spinLock, "KeAcquireInStackQueuedSpinLock");
}

void KeReleaseInStackQueuedSpinLock(PKLOCK_QUEUE_HANDLE lockHandle) {
    Unlock(lockHandle->LockQueue.Lock, "KeReleaseInStackQueuedSpinLock");
    KeLowerIrql(lockHandle->OldIrql);
}

void KeAcquireInStackQueuedSpinLockAtDpcLevel(PKSPIN_LOCK spinLock,
                                              PKLOCK_QUEUE_HANDLE lockHandle) {
    nt::RequireDispatchLevel("KeAcquireInStackQueuedSpinLockAtDpcLevel", spinLock);
    lockHandle->LockQueue.Next = nullptr;
    lockHandle->LockQueue.Lock = spinLock;
    // The caller is already at DISPATCH_LEVEL, so that is the level recorded as the one to return
    // to.
    lockHandle->OldIrql = DISPATCH_LEVEL;
    Lock(spinLock, "KeAcquireInStackQueuedSpinLockAtDpcLevel");
}

void KeReleaseInStackQueuedSpinLockFromDpcLevel(PKLOCK_QUEUE_HANDLE lockHandle) {
    nt::RequireDispatchLevel("KeReleaseInStackQueuedSpinLockFromDpcLevel",
                             lockHandle->LockQueue.Lock);
    // OldIrql is not read here: the caller stays at its level.
    Unlock(lockHandle->LockQueue.Lock, "KeReleaseInStackQueuedSpinLockFromDpcLevel");
}

namespace NtSim {

bool SpinLockHeld(const KSPIN_LOCK& spinLock) {
    return spinLock.Owner.load(std::memory_order_relaxed) == &nt::CurrentThread();
}

} // namespace NtSim
