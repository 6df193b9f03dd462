/*
 * Parks IRPs on a caller's list and settles who owns each one through IoSetCancelRoutine, an
 * atomic swap: whoever gets the non-null routine back owns the IRP, and others leave it alone.
 * List links change only under the queue's spin lock. Cancel routines are called after that lock
 * is dropped, because the standard one takes it again to unlink the IRP.
 */
#include "platform/ks/KsQueue.h"

#include "platform/ks/KsObject.h"

namespace {

PLIST_ENTRY IrpLink(PIRP irp) {
    return &irp->Tail.Overlay.ListEntry;
}

PIRP IrpOf(PLIST_ENTRY link) {
    return CONTAINING_RECORD(link, IRP, Tail.Overlay.ListEntry);
}

// An IRP not yet sent down has no current stack location: with StackCount 2, CurrentLocation 3
// gives null and 2 gives that location's device.
PDEVICE_OBJECT DeviceOf(PIRP irp) {
    return irp->CurrentLocation <= irp->StackCount ? IoGetCurrentIrpStackLocation(irp)->DeviceObject
                                                   : nullptr;
}

} // namespace

void KsAddIrpToCancelableQueue(PLIST_ENTRY queueHead, PKSPIN_LOCK spinLock, PIRP irp,
                               KSLIST_ENTRY_LOCATION listLocation, PDRIVER_CANCEL driverCancel) {
    PDRIVER_CANCEL routine = driverCancel ? driverCancel : KsCancelRoutine;
    // Stored before the cancel routine is set: from then on KsCancelRoutine may run, and it finds
    // the lock through this field.
    KSQUEUE_SPINLOCK_IRP_STORAGE(irp) = spinLock;
    KIRQL irql;
    KeAcquireSpinLock(spinLock, &irql);
    if (listLocation == KsListEntryHead)
        ks::InsertHead(*queueHead, *IrpLink(irp));
    else
        ks::InsertTail(*queueHead, *IrpLink(irp));
    // Set before Cancel is read. IoCancelIrp writes Cancel before it takes the routine, so at
    // least one side notices the other.
    IoSetCancelRoutine(irp, routine);
    // Cancelled before its routine was set: nobody called it, so cancel it now.
    bool cancelNow = irp->Cancel && IoSetCancelRoutine(irp, nullptr);
    KeReleaseSpinLock(spinLock, irql);
    if (cancelNow) {
        IoAcquireCancelSpinLock(&irp->CancelIrql);
        routine(DeviceOf(irp), irp);
    }
}

PIRP KsRemoveIrpFromCancelableQueue(PLIST_ENTRY queueHead, PKSPIN_LOCK spinLock,
                                    KSLIST_ENTRY_LOCATION listLocation,
                                    KSIRP_REMOVAL_OPERATION removalOperation) {
    bool remove = removalOperation == KsAcquireAndRemove ||
                  removalOperation == KsAcquireAndRemoveOnlySingleItem;
    bool single = removalOperation == KsAcquireOnlySingleItem ||
                  removalOperation == KsAcquireAndRemoveOnlySingleItem;
    PIRP found = nullptr;
    KIRQL irql;
    KeAcquireSpinLock(spinLock, &irql);
    for (PLIST_ENTRY link = listLocation == KsListEntryHead ? queueHead->Flink : queueHead->Blink;
         link != queueHead; link = listLocation == KsListEntryHead ? link->Flink : link->Blink) {
        PIRP irp = IrpOf(link);
        // An IRP whose cancel routine is gone is being cancelled: it is not ours to take.
        if (IoSetCancelRoutine(irp, nullptr)) {
            if (remove)
                ks::Unlink(*link);
            found = irp;
            break;
        }
        // Reached when the IRP had no routine left; a SingleItem operation then returns null
        // instead of trying the next one.
        if (single)
            break;
    }
    KeReleaseSpinLock(spinLock, irql);
    return found;
}

void KsRemoveSpecificIrpFromCancelableQueue(PIRP irp) {
    PKSPIN_LOCK spinLock = KSQUEUE_SPINLOCK_IRP_STORAGE(irp);
    KIRQL irql;
    KeAcquireSpinLock(spinLock, &irql);
    ks::Unlink(*IrpLink(irp));
    KeReleaseSpinLock(spinLock, irql);
}

void KsCancelRoutine(PDEVICE_OBJECT, PIRP irp) {
    // Released first, so that neither the queue lock nor the completion is entered with the
    // system-wide cancel lock held.
    IoReleaseCancelSpinLock(irp->CancelIrql);
    KsRemoveSpecificIrpFromCancelableQueue(irp);
    irp->IoStatus.Status = STATUS_CANCELLED;
    irp->IoStatus.Information = 0;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
}

void KsCancelIo(PLIST_ENTRY queueHead, PKSPIN_LOCK spinLock) {
    for (;;) {
        PIRP irp = nullptr;
        PDRIVER_CANCEL routine = nullptr;
        KIRQL irql;
        KeAcquireSpinLock(spinLock, &irql);
        for (PLIST_ENTRY link = queueHead->Flink; link != queueHead && !routine;
             link = link->Flink) {
            irp = IrpOf(link);
            routine = IoSetCancelRoutine(irp, nullptr);
        }
        if (routine)
            irp->Cancel = 1;
        KeReleaseSpinLock(spinLock, irql);
        // A whole pass found no routine to take, so IRPs acquired with KsAcquireOnly stay queued.
        // Otherwise the next pass restarts at the head, as the list may change while unlocked.
        if (!routine)
            return;
        // The routine takes the IRP off the queue, as a cancel through IoCancelIrp would.
        IoAcquireCancelSpinLock(&irp->CancelIrql);
        routine(DeviceOf(irp), irp);
    }
}
