// Holds a kernel mutex (recursive for its owner) for the lifetime of a scope; PASSIVE_LEVEL.
#pragma once

#include "platform/nt/Dispatcher.h"

class MutexLock {
public:
    explicit MutexLock(KMUTEX& mutex) : mutex(mutex) {
        KeWaitForSingleObject(&mutex, Executive, KernelMode, FALSE, nullptr);
    }
    ~MutexLock() { KeReleaseMutex(&mutex, FALSE); }
    MutexLock(const MutexLock&) = delete;
    MutexLock& operator=(const MutexLock&) = delete;

private:
    KMUTEX& mutex;
};
