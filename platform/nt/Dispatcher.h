// Dispatcher objects: kernel events and mutexes, and the waits on them.
//
// A KEVENT or KMUTEX holds, in place, the waitable object of platform/base/SyncObjects.h that the
// user-mode CreateEvent/CreateMutex objects are made of: one dispatcher lock and one wait model
// for both, so that an event obtained from a user handle (ObReferenceObjectByHandle) is a KEVENT
// and KeSetEvent on it wakes WaitForSingleObject in user mode. The object pointer that
// ObReferenceObjectByHandle returns for an event can be passed wherever a PKEVENT is taken.
//
// Waits follow the execution model of platform/nt/Sim.h: on the stepped clock a kernel wait runs
// what falls due until it is satisfied or reaches its deadline; in real time it blocks. A wait
// with a time-out other than zero at DISPATCH_LEVEL, or any wait for a mutex there, stops the
// run. Time-outs are in 100-ns units: negative relative, positive an absolute system time, zero a
// poll, null none.
#pragma once

#include "platform/base/Status.h"
#include "platform/base/SyncObjects.h"
#include "platform/nt/Irql.h"

enum EVENT_TYPE { NotificationEvent, SynchronizationEvent };

enum KWAIT_REASON {
    Executive = 0,
    FreePage,
    PageIn,
    PoolAllocation,
    DelayExecution,
    Suspended,
    UserRequest,
};

struct KEVENT {
    KEVENT() noexcept {}
    KEVENT(const KEVENT&) = delete;
    KEVENT& operator=(const KEVENT&) = delete;

    // The platform event, made by KeInitializeEvent.
    alignas(plat::EventObject) unsigned char Object[sizeof(plat::EventObject)];
};
using PKEVENT = KEVENT*;
using PRKEVENT = KEVENT*;

// Recursive for its owner: each acquisition by the owning thread counts.
struct KMUTEX {
    KMUTEX() noexcept {}
    KMUTEX(const KMUTEX&) = delete;
    KMUTEX& operator=(const KMUTEX&) = delete;

    alignas(plat::MutexObject) unsigned char Object[sizeof(plat::MutexObject)];
};
using PKMUTEX = KMUTEX*;
using PRKMUTEX = KMUTEX*;
using KMUTANT = KMUTEX;

constexpr KPRIORITY IO_NO_INCREMENT = 0;
constexpr KPRIORITY EVENT_INCREMENT = 1;
constexpr KPRIORITY IO_SOUND_INCREMENT = 8;

void KeInitializeEvent(PRKEVENT event, EVENT_TYPE type, BOOLEAN state);
// The previous state (nonzero when it was signalled). `wait` is accepted and has no effect.
LONG KeSetEvent(PRKEVENT event, KPRIORITY increment, BOOLEAN wait);
void KeClearEvent(PRKEVENT event);
LONG KeResetEvent(PRKEVENT event);
LONG KeReadStateEvent(PRKEVENT event);

// `level` is accepted and has no effect.
void KeInitializeMutex(PRKMUTEX mutex, ULONG level);
// Gives up one level of ownership; 0 when the mutex is free afterwards. Releasing a mutex the
// thread does not own stops the run.
LONG KeReleaseMutex(PRKMUTEX mutex, BOOLEAN wait);
// 1 when the mutex is free.
LONG KeReadStateMutex(PRKMUTEX mutex);

// STATUS_SUCCESS, STATUS_TIMEOUT, or STATUS_ABANDONED_WAIT_0 for a mutex whose owner ended.
// `object` is a KEVENT, a KMUTEX or an event from ObReferenceObjectByHandle.
NTSTATUS KeWaitForSingleObject(PVOID object, KWAIT_REASON waitReason, KPROCESSOR_MODE waitMode,
                               BOOLEAN alertable, PLARGE_INTEGER timeout);
// Sleeps for the interval (negative: relative; positive: until that system time). STATUS_SUCCESS.
NTSTATUS KeDelayExecutionThread(KPROCESSOR_MODE waitMode, BOOLEAN alertable,
                                PLARGE_INTEGER interval);
