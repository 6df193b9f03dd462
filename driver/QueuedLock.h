// Holds an in-stack queued spin lock for the lifetime of a scope.
#pragma once

#include "platform/nt/SpinLock.h"

class QueuedLock {
public:
    explicit QueuedLock(KSPIN_LOCK& lock) { KeAcquireInStackQueuedSpinLock(&lock, &handle); }
    ~QueuedLock() { KeReleaseInStackQueuedSpinLock(&handle); }
    QueuedLock(const QueuedLock&) = delete;
    QueuedLock& operator=(const QueuedLock&) = delete;

private:
    KLOCK_QUEUE_HANDLE handle;
};
