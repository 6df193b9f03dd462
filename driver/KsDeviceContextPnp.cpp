// The device context's answers to Plug and Play and power requests, and the power work item.
#include "driver/KsDeviceContext.h"
#include "driver/MutexLock.h"

// One deferred power transition. Its address also serves as the remove-lock tag, so acquire and
// release must both use the same pointer.
struct KsDeviceContext::PowerWork {
    PIO_WORKITEM item;
    KsDeviceContext* context;
    bool up;
};

// The state becomes Started on entry, even if the product device then fails, which is recorded in
// the product's own state. Configure needs a started product, and the factories need its
// configuration.
NTSTATUS KsDeviceContext::Start(PIRP, PCM_RESOURCE_LIST translated, PCM_RESOURCE_LIST) {
    EnterState(Started);
    if (device->Started)
        return STATUS_SUCCESS;
    if (product == nullptr)
        return STATUS_INSUFFICIENT_RESOURCES;
    NTSTATUS status = product->Start(translated);
    if (NT_SUCCESS(status))
        status = product->Configure();
    if (NT_SUCCESS(status)) {
        BuildFilterFactories();
        return status;
    }
    product->SetState(UsbAudioDevice::StateFailedStart);
    return status;
}

NTSTATUS KsDeviceContext::PostStart() {
    return product != nullptr ? product->PostStart() : STATUS_SUCCESS;
}

NTSTATUS KsDeviceContext::QueryStop(PIRP) {
    EnterState(StopPending);
    return STATUS_SUCCESS;
}

// Goes back to whatever state QueryStop left, and does nothing if another state has been entered
// since.
void KsDeviceContext::CancelStop(PIRP) {
    if (state.load() == StopPending)
        state.store(previousState.load());
}

NTSTATUS KsDeviceContext::QueryRemove(PIRP) {
    EnterState(RemovePending);
    return STATUS_SUCCESS;
}

void KsDeviceContext::CancelRemove(PIRP) {
    if (state.load() == RemovePending) {
        previousState.store(RemovePending);
        state.store(Started);
    }
}

// Above PASSIVE_LEVEL only the state is marked; Stop finds SurpriseRemoved and does the rest. At
// PASSIVE_LEVEL the state ends as SurpriseStopped, so Stop does not repeat it.
void KsDeviceContext::SurpriseRemoval(PIRP) {
    EnterState(SurpriseRemoved);
    if (KeGetCurrentIrql() != PASSIVE_LEVEL)
        return;
    if (product != nullptr)
        product->SetState(UsbAudioDevice::StateSurpriseRemoved);
    EnterState(SurpriseStopped);
    SignalNotifyEvents();
}

void KsDeviceContext::Stop(PIRP) {
    if (state.load() != SurpriseRemoved) {
        if (product != nullptr)
            product->SetState(UsbAudioDevice::StateStopped);
    } else {
        // A surprise removal seen above PASSIVE_LEVEL is acted on now.
        if (product != nullptr)
            product->SetState(UsbAudioDevice::StateSurpriseRemoved);
        EnterState(SurpriseStopped);
        SignalNotifyEvents();
    }
    RemoveFactories();
    SignalNotifyEvents();
    EnterState(Stopped);
}

NTSTATUS KsDeviceContext::Remove(PIRP irp) {
    EnterState(Removed);
    // The wait needs a hold to give back, so one is taken first. It then blocks until all other
    // holders, queued power items included, have released theirs.
    const NTSTATUS status = IoAcquireRemoveLock(&removeLock, irp);
    // Only a hold of our own may be given back with the wait.
    if (NT_SUCCESS(status))
        IoReleaseRemoveLockAndWait(&removeLock, irp);
    return status;
}

NTSTATUS KsDeviceContext::QueryCapabilities(PIRP, PDEVICE_CAPABILITIES capabilities) {
    capabilities->SurpriseRemovalOK = 1;
    return STATUS_SUCCESS;
}

NTSTATUS KsDeviceContext::QueryPower(PIRP, DEVICE_POWER_STATE, DEVICE_POWER_STATE) {
    return STATUS_SUCCESS;
}

void KsDeviceContext::SetPower(PIRP, DEVICE_POWER_STATE to, DEVICE_POWER_STATE from) {
    // Only crossings of D0 count: D0 to D3 is down, D3 to D0 is up, and D2 to D3 does nothing.
    const bool down = from == PowerDeviceD0 && to != PowerDeviceD0;
    const bool up = from != PowerDeviceD0 && to == PowerDeviceD0;
    if (!down && !up)
        return;
    // A transition applied directly while an older one is queued would be overwritten by it later,
    // so it must queue too.
    if (KeGetCurrentIrql() == PASSIVE_LEVEL && queuedPowerItems.load() == 0) {
        ApplyPowerState(up);
        return;
    }
    auto* work = static_cast<PowerWork*>(
        ExAllocatePoolWithTag(NonPagedPool, sizeof(PowerWork), DeviceWorkTag));
    if (work == nullptr)
        return;
    // This hold keeps Remove waiting, and so the context alive, until the work item has run.
    if (!NT_SUCCESS(AcquireRemoveLock(work))) {
        ExFreePoolWithTag(work, DeviceWorkTag);
        return;
    }
    work->item = IoAllocateWorkItem(device->FunctionalDeviceObject);
    if (work->item == nullptr) {
        ReleaseRemoveLock(work);
        ExFreePoolWithTag(work, DeviceWorkTag);
        return;
    }
    work->context = this;
    work->up = up;
    // Counted before queueing, because the work item may run and count down at once.
    queuedPowerItems.fetch_add(1);
    IoQueueWorkItem(work->item, PowerWorkItem, DelayedWorkQueue, work);
}

void KsDeviceContext::ApplyPowerState(bool up) {
    // Direct calls and work items can meet here; the mutex lets one transition finish before the
    // next starts.
    MutexLock guard(powerMutex);
    if (!up) {
        if (product != nullptr)
            product->SetState(UsbAudioDevice::StatePoweredDown);
        EnterState(PoweredDown);
        return;
    }
    EnterState(Started);
    // Power-up brings no resource list, hence the null. The factories are not rebuilt here.
    if (product != nullptr && NT_SUCCESS(product->Start(nullptr)))
        product->Configure();
}

void KsDeviceContext::PowerWorkItem(PDEVICE_OBJECT, PVOID context) {
    auto* work = static_cast<PowerWork*>(context);
    KsDeviceContext* self = work->context;
    const PIO_WORKITEM item = work->item;
    self->ApplyPowerState(work->up);
    // Counted down only after the transition is applied, so until then SetPower keeps queueing
    // behind it.
    self->queuedPowerItems.fetch_sub(1);
    // Item and context were copied out above; from here on the work pointer is only a tag value
    // and must not be dereferenced.
    ExFreePoolWithTag(work, DeviceWorkTag);
    // The last touch of the context: a waiting Remove may go on from here.
    self->ReleaseRemoveLock(work);
    IoFreeWorkItem(item);
}
