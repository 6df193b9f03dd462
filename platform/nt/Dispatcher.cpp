/*
 * Implements the kernel event, mutex, wait and delay calls on platform objects that live inside
 * the storage of KEVENT and KMUTEX. Initialisation constructs the object there with placement new,
 * and the later calls reach it by a cast, so an event or mutex must be initialised before any
 * other use. Both waiting calls go through WaitFor, which waits under the scheduler's policy and
 * turns the outcome into an NTSTATUS. Mutex waits and releases also keep the current thread's
 * mutexesHeld count in step.
 */
#include "platform/nt/Dispatcher.h"

#include "platform/nt/Checks.h"
#include "platform/nt/KernelThread.h"
#include "platform/nt/Scheduler.h"
#include "platform/nt/Time.h"

#include <new>

namespace {

plat::EventObject* EventOf(PRKEVENT event) {
    // The object was created by placement new in a byte array, so std::launder is needed to get a
    // usable pointer to it from the array's address.
    return std::launder(reinterpret_cast<plat::EventObject*>(event->Object));
}

plat::MutexObject* MutexOf(PRKMUTEX mutex) {
    return std::launder(reinterpret_cast<plat::MutexObject*>(mutex->Object));
}

// Never signalled: what KeDelayExecutionThread waits on. One for the process: a work item may
// sleep on a fiber and resume on another thread than it started on. Never destroyed.
plat::EventObject& SleepEvent() {
    static plat::EventObject& event = *new plat::EventObject(true, false);
    return event;
}

// Only one object is ever passed, so an abandoned wait has index 0 and maps to
// STATUS_ABANDONED_WAIT_0.
NTSTATUS WaitFor(plat::Waitable& object, LONGLONG timeout) {
    plat::Waitable* objects[] = {&object};
    plat::WaitResult r =
        plat::Wait(objects, 1, plat::WaitType::Any, timeout, &nt::Scheduler::Instance().Policy());
    switch (r.kind) {
    case plat::WaitResult::Satisfied:
        return STATUS_SUCCESS;
    case plat::WaitResult::Abandoned:
        return STATUS_ABANDONED_WAIT_0;
    case plat::WaitResult::Timeout:
        return STATUS_TIMEOUT;
    case plat::WaitResult::Invalid:
        break;
    }
    return STATUS_INVALID_PARAMETER;
}

} // namespace

void KeInitializeEvent(PRKEVENT event, EVENT_TYPE type, BOOLEAN state) {
    // A notification event stays signalled until it is reset; a synchronization event is used up
    // by the wait it satisfies. Any nonzero state starts the event signalled.
    new (event->Object) plat::EventObject(type == NotificationEvent, state != 0);
}

LONG KeSetEvent(PRKEVENT event, KPRIORITY, BOOLEAN) {
    nt::RequireIrqlAtMost(DISPATCH_LEVEL, "KeSetEvent", event);
    return EventOf(event)->SetFromKernel();
}

void KeClearEvent(PRKEVENT event) {
    nt::RequireIrqlAtMost(DISPATCH_LEVEL, "KeClearEvent", event);
    EventOf(event)->Reset();
}

LONG KeResetEvent(PRKEVENT event) {
    nt::RequireIrqlAtMost(DISPATCH_LEVEL, "KeResetEvent", event);
    return EventOf(event)->Reset();
}

LONG KeReadStateEvent(PRKEVENT event) {
    nt::RequireIrqlAtMost(DISPATCH_LEVEL, "KeReadStateEvent", event);
    return EventOf(event)->State();
}

void KeInitializeMutex(PRKMUTEX mutex, ULONG) {
    new (mutex->Object) plat::MutexObject(false);
}

LONG KeReleaseMutex(PRKMUTEX mutex, BOOLEAN) {
    nt::RequireIrqlAtMost(DISPATCH_LEVEL, "KeReleaseMutex", mutex);
    plat::MutexObject* object = MutexOf(mutex);
    if (!object->Leave())
        nt::Violation(
            DRIVER_VERIFIER_DETECTED_VIOLATION, 0x1002, reinterpret_cast<ULONG_PTR>(mutex), 0,
            "KeReleaseMutex: kernel mutex %p released by a thread that does not own it", mutex);
    // The count goes down once per level, as KeWaitForSingleObject raises it once per acquisition,
    // recursive ones included.
    --nt::CurrentThread().mutexesHeld;
    // Once this thread has let go, another may take the mutex at once, so a nonzero recursion
    // alone does not mean the caller still holds it. After two acquisitions the first release
    // returns 1 and the second 0.
    return object->Recursion() > 0 && object->Owner() == plat::CurrentThreadId() ? 1 : 0;
}

LONG KeReadStateMutex(PRKMUTEX mutex) {
    return MutexOf(mutex)->Recursion() == 0 ? 1 : 0;
}

NTSTATUS KeWaitForSingleObject(PVOID object, KWAIT_REASON, KPROCESSOR_MODE, BOOLEAN,
                               PLARGE_INTEGER timeout) {
    // Object is the first member of KEVENT and KMUTEX, so the address of either is also that of
    // the platform object inside it. A null pointer and an object that cannot be waited on end in
    // the same violation.
    auto* header = static_cast<plat::Object*>(object);
    plat::Waitable* waitable = header ? header->AsWaitable() : nullptr;
    if (!waitable)
        nt::Violation(DRIVER_VERIFIER_DETECTED_VIOLATION, 0x1003,
                      reinterpret_cast<ULONG_PTR>(object), 0,
                      "KeWaitForSingleObject on %p, which is not a dispatcher object", object);
    bool isMutex = header->Is(plat::MutexObject::kType);
    LONGLONG relative = nt::RelativeTimeout(timeout);
    // Only a poll of something other than a mutex is allowed at DISPATCH_LEVEL; a mutex is held to
    // APC_LEVEL even with a zero time-out.
    if (relative != 0 || isMutex)
        nt::RequireIrqlAtMost(APC_LEVEL,
                              isMutex ? "KeWaitForSingleObject on a kernel mutex"
                                      : "KeWaitForSingleObject with a time-out",
                              object);
    else
        nt::RequireIrqlAtMost(DISPATCH_LEVEL, "KeWaitForSingleObject", object);
    NTSTATUS status = WaitFor(*waitable, relative);
    // An abandoned mutex also passes to the waiter, so it counts as held just as after
    // STATUS_SUCCESS; a time-out acquires nothing.
    if (isMutex && status != STATUS_TIMEOUT)
        ++nt::CurrentThread().mutexesHeld;
    return status;
}

NTSTATUS KeDelayExecutionThread(KPROCESSOR_MODE, BOOLEAN, PLARGE_INTEGER interval) {
    nt::RequireIrqlAtMost(APC_LEVEL, "KeDelayExecutionThread", interval);
    // Nothing sets this event, so the wait ends by its deadline and its status carries no news for
    // the caller.
    WaitFor(SleepEvent(), nt::RelativeTimeout(interval));
    return STATUS_SUCCESS;
}
