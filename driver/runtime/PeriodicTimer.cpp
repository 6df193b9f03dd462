#include "driver/runtime/PeriodicTimer.h"

#include "driver/QueuedLock.h"
#include "driver/TimeHelpers.h"

namespace {

constexpr ULONG kExpiryTag = PoolTag("PTwk");

} // namespace

// What one expiry hands to its work item.
struct PeriodicTimer::Expiry {
    PIO_WORKITEM item;
    PeriodicTimer* timer;
};

PeriodicTimer::PeriodicTimer(IDeviceContext* owner, ULONG periodMs, Callback callback,
                             PVOID context)
    : owner(owner), periodMs(periodMs), callback(callback), context(context) {
    KeInitializeDpc(&dpc, TimerDpc, this);
    KeInitializeTimerEx(&timer, NotificationTimer);
    KeInitializeSpinLock(&armLock);
}

PeriodicTimer::~PeriodicTimer() {
    Stop();
    // A DPC already queued still runs after the cancel, and it may queue a work item.
    if (KeGetCurrentIrql() != PASSIVE_LEVEL)
        return;
    KeFlushQueuedDpcs();
    while (queued.load())
        SleepMs(1);
}

void PeriodicTimer::SetCallback(Callback newCallback, PVOID newContext) {
    context.store(newContext);
    callback.store(newCallback);
}

BOOLEAN PeriodicTimer::Start(ULONG newPeriodMs) {
    // One lock over the armed flag, the remove-lock reference and the kernel timer: a Stop
    // between the check and the arming would leave the timer armed with no owner.
    QueuedLock hold(armLock);
    if (newPeriodMs != 0)
        periodMs = newPeriodMs;
    if (!armed.load()) {
        if (!NT_SUCCESS(owner->AcquireRemoveLock(this)))
            return FALSE;
        armed.store(true);
    }
    LARGE_INTEGER due;
    due.QuadPart = -static_cast<LONGLONG>(periodMs) * 10'000;
    return KeSetTimerEx(&timer, due, static_cast<LONG>(periodMs), &dpc);
}

void PeriodicTimer::Stop() {
    QueuedLock hold(armLock);
    if (!armed.exchange(false))
        return;
    KeCancelTimer(&timer);
    owner->ReleaseRemoveLock(this);
}

void PeriodicTimer::TimerDpc(PKDPC, PVOID context, PVOID, PVOID) {
    auto* self = static_cast<PeriodicTimer*>(context);
    IDeviceContext* owner = self->owner;
    if (!owner->IsStarted() || !NT_SUCCESS(owner->AcquireRemoveLock(&self->queued)))
        return;
    if (self->queued.exchange(true)) {
        owner->ReleaseRemoveLock(&self->queued); // the last expiry's work is still to come
        return;
    }
    auto* expiry =
        static_cast<Expiry*>(ExAllocatePoolWithTag(NonPagedPool, sizeof(Expiry), kExpiryTag));
    PIO_WORKITEM item =
        expiry != nullptr ? IoAllocateWorkItem(owner->GetFunctionalDeviceObject()) : nullptr;
    if (item == nullptr) {
        if (expiry != nullptr)
            ExFreePoolWithTag(expiry, kExpiryTag);
        self->queued.store(false);
        owner->ReleaseRemoveLock(&self->queued);
        return;
    }
    expiry->item = item;
    expiry->timer = self;
    IoQueueWorkItem(item, WorkItem, DelayedWorkQueue, expiry);
}

void PeriodicTimer::WorkItem(PDEVICE_OBJECT, PVOID context) {
    auto* expiry = static_cast<Expiry*>(context);
    PeriodicTimer* self = expiry->timer;
    IoFreeWorkItem(expiry->item);
    ExFreePoolWithTag(expiry, kExpiryTag);
    if (self->armed.load() && self->owner->IsStarted()) {
        if (Callback run = self->callback.load())
            run(self->context.load());
    }
    self->owner->ReleaseRemoveLock(&self->queued);
    self->queued.store(false); // last: the timer may be destroyed once it is clear
}
