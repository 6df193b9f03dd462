// Cancelable queues of requests that a driver parks: a list head and a spin lock of the driver's,
// and each parked IRP linked by Tail.Overlay.ListEntry with the queue's spin lock kept in the IRP
// (KSQUEUE_SPINLOCK_IRP_STORAGE). A parked IRP has a cancel routine: the driver's own, or
// KsCancelRoutine, which takes it off its queue and completes it with STATUS_CANCELLED. Taking an
// IRP off the queue "acquires" it: its cancel routine is cleared, so it can no longer be
// cancelled and belongs to the taker.
#pragma once

#include "platform/ks/KsObjects.h"

enum KSLIST_ENTRY_LOCATION { KsListEntryTail = 0, KsListEntryHead = 1 };

enum KSIRP_REMOVAL_OPERATION {
    KsAcquireOnly = 0,                   // clears the cancel routine, leaves the IRP queued
    KsAcquireAndRemove = 1,              // clears it and unlinks the IRP
    KsAcquireOnlySingleItem = 2,         // as KsAcquireOnly, looking at the first IRP only
    KsAcquireAndRemoveOnlySingleItem = 3 // as KsAcquireAndRemove, looking at the first IRP only
};

#define KSQUEUE_SPINLOCK_IRP_STORAGE(irp)                                                          \
    (*reinterpret_cast<PKSPIN_LOCK*>(&(irp)->Tail.Overlay.DriverContext[3]))

// Parks the IRP at the head or tail with driverCancel (KsCancelRoutine when null) as its cancel
// routine. An IRP cancelled before it could be parked is cancelled at once.
void KsAddIrpToCancelableQueue(PLIST_ENTRY queueHead, PKSPIN_LOCK spinLock, PIRP irp,
                               KSLIST_ENTRY_LOCATION listLocation, PDRIVER_CANCEL driverCancel);
// The first IRP from the head or tail that can be acquired (with the SingleItem operations, the
// first IRP only), or null. IRPs being cancelled are passed over.
PIRP KsRemoveIrpFromCancelableQueue(PLIST_ENTRY queueHead, PKSPIN_LOCK spinLock,
                                    KSLIST_ENTRY_LOCATION listLocation,
                                    KSIRP_REMOVAL_OPERATION removalOperation);
// Unlinks an IRP acquired with KsAcquireOnly.
void KsRemoveSpecificIrpFromCancelableQueue(PIRP irp);
// The standard cancel routine: called with the cancel spin lock held, releases it, takes the IRP
// off its queue and completes it with STATUS_CANCELLED.
void KsCancelRoutine(PDEVICE_OBJECT deviceObject, PIRP irp);
// Cancels every IRP of the queue through its cancel routine.
void KsCancelIo(PLIST_ENTRY queueHead, PKSPIN_LOCK spinLock);
