/*
 * Wraps a kernel timer and its DPC: arming takes one remove-lock reference, disarming returns it,
 * and each expiry brackets its callback with another under a separate tag.
 */
#include "driver/runtime/PrecisionTimer.h"

PrecisionTimer::PrecisionTimer(IDeviceContext* owner, Callback callback, PVOID context)
    : owner(owner), callback(callback), context(context) {
    KeInitializeDpc(&dpc, TimerDpc, this);
    KeInitializeTimerEx(&timer, NotificationTimer);
}

PrecisionTimer::~PrecisionTimer() {
    Stop();
    // The cancel does not stop a DPC already queued: it must run before the timer goes.
    if (KeGetCurrentIrql() == PASSIVE_LEVEL)
        KeFlushQueuedDpcs();
}

bool PrecisionTimer::Start(LONGLONG period, bool relative, bool periodic) {
    const LONGLONG magnitude = period < 0 ? -period : period;
    LARGE_INTEGER due;
    // The kernel reads a negative due time as relative: with relative set, 10'000 and -10'000 both
    // become -10'000, 1 ms from now.
    due.QuadPart = relative ? -magnitude : magnitude;
    // Starting while armed re-programs the timer on the reference already held.
    if (!armed.load()) {
        if (!NT_SUCCESS(owner->AcquireRemoveLock(this)))
            return false;
        armed.store(true);
    }
    if (periodic)
        return KeSetTimerEx(&timer, due, static_cast<LONG>(period / 10'000), &dpc) != FALSE;
    return KeSetTimer(&timer, due, &dpc) != FALSE;
}

bool PrecisionTimer::Stop() {
    // The exchange lets one Stop per arming release the reference; a repeated Stop returns here.
    if (!armed.exchange(false))
        return false;
    const bool queued = KeCancelTimer(&timer) != FALSE;
    owner->ReleaseRemoveLock(this);
    return queued;
}

void PrecisionTimer::TimerDpc(PKDPC, PVOID context, PVOID, PVOID) {
    auto* self = static_cast<PrecisionTimer*>(context);
    if (!self->owner->IsStarted() || !NT_SUCCESS(self->owner->AcquireRemoveLock(&self->dpc)))
        return;
    self->callback(self->context);
    self->owner->ReleaseRemoveLock(&self->dpc);
}
