/*
 * Turns triggers into Process calls, either directly or through a DPC or work item. Each attempt
 * enters the run-down and leaves it once its Run has ended, which is what Close waits for. All
 * routes meet in Run, where gate_ lets one caller loop and the others just leave a mark.
 */
#include "platform/ks/KsProcessing.h"

#include "platform/ks/KsDevice.h"
#include "platform/ks/KsPin.h"
#include "platform/ks/KsPool.h"

namespace ks {

namespace {

struct WorkContext {
    PIO_WORKITEM item;
    Processing* processing;
};

} // namespace

Processing::Processing(Pin& pin) : pin_(pin) {
    KeInitializeDpc(&dpc_, DpcRoutine, this);
}

bool Processing::DispatchLevel() const {
    return pin_.Descriptor().Flags & KSPIN_FLAG_DISPATCH_LEVEL_PROCESSING;
}

void Processing::Attempt(bool asynchronous) {
    if (!rundown_.Enter())
        return;
    bool dispatchLevel = DispatchLevel();
    if (!asynchronous && (dispatchLevel || KeGetCurrentIrql() == PASSIVE_LEVEL)) {
        Run();
        rundown_.Leave();
        return;
    }
    // The queued attempt keeps the run-down entered until it has run.
    if (dispatchLevel) {
        // An attempt made while the DPC is still queued is covered by it, so it gives its run-down
        // entry back.
        if (dpcQueued_.exchange(true, std::memory_order_acq_rel))
            rundown_.Leave();
        else
            KeInsertQueueDpc(&dpc_, nullptr, nullptr);
        return;
    }
    auto* work = static_cast<WorkContext*>(
        ExAllocatePoolWithTag(NonPagedPool, sizeof(WorkContext), kWorkTag));
    PIO_WORKITEM item =
        work ? IoAllocateWorkItem(pin_.header.device->pub.FunctionalDeviceObject) : nullptr;
    if (!item) {
        if (work)
            ExFreePoolWithTag(work, kWorkTag);
        rundown_.Leave();
        return;
    }
    *work = WorkContext{item, this};
    IoQueueWorkItem(item, WorkRoutine, DelayedWorkQueue, work);
}

void Processing::DpcRoutine(PKDPC, PVOID context, PVOID, PVOID) {
    auto* processing = static_cast<Processing*>(context);
    // Cleared before Run, so a trigger arriving during the call queues a new DPC instead of being
    // lost.
    processing->dpcQueued_.store(false, std::memory_order_release);
    processing->Run();
    processing->rundown_.Leave();
}

void Processing::WorkRoutine(PDEVICE_OBJECT, PVOID context) {
    // Copied out because the block is freed before the work runs.
    WorkContext work = *static_cast<WorkContext*>(context);
    ExFreePoolWithTag(context, kWorkTag);
    IoFreeWorkItem(work.item);
    work.processing->Run();
    work.processing->rundown_.Leave();
}

void Processing::Run() {
    LONG state = gate_.load(std::memory_order_acquire);
    for (;;) {
        if (state == 0) {
            if (gate_.compare_exchange_weak(state, 1, std::memory_order_acq_rel))
                break;
        } else if (state == 2 || gate_.compare_exchange_weak(state, 2, std::memory_order_acq_rel)) {
            return; // the running call goes round once more
        }
    }
    KIRQL old = KeGetCurrentIrql();
    bool raise = DispatchLevel() && old < DISPATCH_LEVEL;
    if (raise)
        KeRaiseIrql(DISPATCH_LEVEL, &old);
    for (;;) {
        if (pin_.MayProcess())
            pin_.Descriptor().Dispatch->Process(&pin_.pub);
        // If a trigger moved the gate from 1 to 2 during Process, this exchange fails, the gate
        // returns to 1 and the loop repeats. Several triggers in one call cost a single extra
        // round.
        LONG running = 1;
        if (gate_.compare_exchange_strong(running, 0, std::memory_order_acq_rel))
            break;
        gate_.store(1, std::memory_order_release);
    }
    if (raise)
        KeLowerIrql(old);
}

void Processing::Close() {
    rundown_.Close();
    // The DPC's routine may still be on its way out.
    KeFlushQueuedDpcs();
}

} // namespace ks
