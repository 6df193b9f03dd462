/*
 * Swaps a control request's client buffers for pool copies and undoes the swap at completion.
 * CaptureRequest keeps the sender's completion routine, context and control flags in a Tracker and
 * takes their place in the stack location; TrackerComplete puts the results back and hands on to
 * the sender. The Tracker is freed there, so it must not be used once the IRP has completed.
 */
#include "platform/ks/KsRequest.h"

#include "platform/ks/KsPool.h"

#include <algorithm>

namespace ks {

namespace {

void FreeCaptures(Tracker* tracker) {
    if (tracker->data)
        ExFreePoolWithTag(tracker->data, kDataTag);
    ExFreePoolWithTag(tracker, kRequestTag);
}

NTSTATUS TrackerComplete(PDEVICE_OBJECT device, PIRP irp, PVOID context) {
    auto* tracker = static_cast<Tracker*>(context);
    if (FileContext* owner = __atomic_load_n(&tracker->owner, __ATOMIC_ACQUIRE))
        owner->Untrack(*tracker);
    NTSTATUS status = irp->IoStatus.Status;
    if (tracker->data && tracker->userData && CopiesBack(status)) {
        // Information may exceed the client's buffer: 64 reported against a dataLength of 16
        // copies 16 bytes.
        size_t bytes = std::min<ULONG_PTR>(irp->IoStatus.Information, tracker->dataLength);
        std::memcpy(tracker->userData, tracker->data, bytes);
    }
    irp->AssociatedIrp.SystemBuffer = nullptr;
    // Copied to locals because FreeCaptures releases the tracker before the sender's routine runs.
    PIO_COMPLETION_ROUTINE routine = tracker->senderRoutine;
    PVOID senderContext = tracker->senderContext;
    UCHAR control = tracker->senderControl;
    FreeCaptures(tracker);
    bool invoke = routine && nt::InvokesCompletion(irp, status, control);
    // The sender's result is returned as is, so its STATUS_MORE_PROCESSING_REQUIRED still stops
    // the completion.
    if (invoke)
        return routine(device, irp, senderContext);
    // With no sender routine to do it, the pending mark is passed up here, unless the IRP is
    // already past its top location.
    if (irp->PendingReturned && irp->CurrentLocation <= irp->StackCount)
        IoMarkIrpPending(irp);
    return STATUS_SUCCESS;
}

} // namespace

Tracker* CaptureRequest(PIRP irp, FileContext& owner, ULONG requestLength) {
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    ULONG dataLength = stack->Parameters.DeviceIoControl.OutputBufferLength;
    auto* tracker = static_cast<Tracker*>(
        ExAllocatePoolWithTag(NonPagedPool, sizeof(Tracker) + requestLength, kRequestTag));
    if (!tracker)
        return nullptr;
    PVOID data = nullptr;
    if (dataLength) {
        // Both blocks are allocated before the IRP is touched, so a failure has only the tracker
        // to undo.
        data = ExAllocatePoolWithTag(NonPagedPool, dataLength, kDataTag);
        if (!data) {
            ExFreePoolWithTag(tracker, kRequestTag);
            return nullptr;
        }
        std::memcpy(data, irp->UserBuffer, dataLength);
    }
    std::memset(static_cast<void*>(tracker), 0, sizeof(Tracker));
    if (requestLength)
        std::memcpy(tracker->Request(), stack->Parameters.DeviceIoControl.Type3InputBuffer,
                    requestLength);
    tracker->irp = irp;
    tracker->userData = irp->UserBuffer;
    tracker->dataLength = dataLength;
    tracker->data = data;
    tracker->requestLength = requestLength;
    tracker->senderRoutine = stack->CompletionRoutine;
    tracker->senderContext = stack->Context;
    tracker->senderControl = stack->Control;
    stack->CompletionRoutine = TrackerComplete;
    stack->Context = tracker;
    // Keeps a pending mark already made and asks for the call on every outcome, as the captures
    // are freed only there.
    stack->Control = (stack->Control & SL_PENDING_RETURNED) | SL_INVOKE_ON_SUCCESS |
                     SL_INVOKE_ON_ERROR | SL_INVOKE_ON_CANCEL;
    irp->AssociatedIrp.SystemBuffer = data;
    owner.Track(*tracker);
    return tracker;
}

NTSTATUS CompleteIrp(PIRP irp, NTSTATUS status, ULONG_PTR information) {
    irp->IoStatus.Status = status;
    irp->IoStatus.Information = information;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    // Returns the argument, since the IRP may be gone after IoCompleteRequest.
    return status;
}

} // namespace ks
