/*
 * Carries an IRP through its life: allocation, the trip down the driver stack, cancellation and
 * completion. IofCallDriver moves the IRP one stack location down and calls that driver's dispatch
 * routine; IofCompleteRequest climbs back up, running the completion routines on the way, and
 * FinishRequest then delivers the result and frees the IRP. CurrentLocation drives both
 * directions, and a completion routine can halt the climb to keep the IRP. The cancel routine is
 * always swapped atomically, so that cancelling and completing threads cannot both take it.
 */
#include "platform/nt/Irp.h"

#include "platform/nt/Checks.h"
#include "platform/nt/FaultSites.h"
#include "platform/nt/KernelThread.h"
#include "platform/nt/Mdl.h"
#include "platform/nt/ObjectRef.h"
#include "platform/nt/Pool.h"
#include "platform/nt/Symbols.h"

#include <new>

namespace {

constexpr ULONG kIrpTag = PoolTag("Irp ");
constexpr ULONG kCompletionTag = PoolTag("IoCx");
constexpr CSHORT kIrpType = 6;

// The IRP and its stack locations share one block, with the locations directly behind the header,
// so a single free releases both.
size_t IrpBytes(CCHAR stackSize) {
    return sizeof(IRP) + static_cast<size_t>(stackSize) * sizeof(IO_STACK_LOCATION);
}

PIO_STACK_LOCATION StackBase(PIRP irp) {
    return reinterpret_cast<PIO_STACK_LOCATION>(irp + 1);
}

void Initialize(PIRP irp, CCHAR stackSize) {
    std::memset(static_cast<void*>(irp), 0, IrpBytes(stackSize));
    irp->Type = kIrpType;
    irp->Size = static_cast<USHORT>(IrpBytes(stackSize));
    irp->StackCount = stackSize;
    // The IRP starts one past its top location. With a stack of 3, CurrentLocation is 4 and the
    // pointer is base + 3, which is not a usable location; the first IofCallDriver moves them to 3
    // and base + 2.
    irp->CurrentLocation = static_cast<CHAR>(stackSize + 1);
    irp->Tail.Overlay.CurrentStackLocation = StackBase(irp) + stackSize;
    // An entry that points to itself is an empty list, so unlinking it does no harm.
    irp->ThreadListEntry.Flink = irp->ThreadListEntry.Blink = &irp->ThreadListEntry;
}

PIRP NewIrp(CCHAR stackSize) {
    // CCHAR is signed, so this also keeps a negative size out of the byte calculation.
    if (stackSize < 1)
        return nullptr;
    auto* irp =
        static_cast<PIRP>(ExAllocatePoolWithTag(NonPagedPool, IrpBytes(stackSize), kIrpTag));
    if (irp)
        Initialize(irp, stackSize);
    return irp;
}

// What IoSetCompletionRoutineEx puts between the IRP and the caller's routine.
struct CompletionEx {
    PIO_COMPLETION_ROUTINE routine;
    PVOID context;
    PDEVICE_OBJECT device;
};

// Copies the record and frees it before calling the routine, which may keep or free the IRP. The
// device is released through the record because deviceObject is null when the routine was set in
// the top location, and only afterwards, so that the device outlives the routine.
NTSTATUS CompleteEx(PDEVICE_OBJECT deviceObject, PIRP irp, PVOID context) {
    CompletionEx ex = *static_cast<CompletionEx*>(context);
    ExFreePoolWithTag(context, kCompletionTag);
    NTSTATUS status = ex.routine(deviceObject, irp, ex.context);
    ex.device->Release();
    return status;
}

// Past the top location: the I/O manager's part of finishing a request.
void FinishRequest(PIRP irp) {
    if ((irp->Flags & IRP_BUFFERED_IO) && irp->AssociatedIrp.SystemBuffer) {
        // Output is copied back only for a successful status, and Information gives the number of
        // bytes, so the driver must set it to what it really produced.
        if ((irp->Flags & IRP_INPUT_OPERATION) && irp->UserBuffer &&
            NT_SUCCESS(irp->IoStatus.Status))
            std::memcpy(irp->UserBuffer, irp->AssociatedIrp.SystemBuffer,
                        irp->IoStatus.Information);
        if (irp->Flags & IRP_DEALLOCATE_BUFFER)
            ExFreePool(irp->AssociatedIrp.SystemBuffer);
        irp->AssociatedIrp.SystemBuffer = nullptr;
    }
    while (PMDL mdl = irp->MdlAddress) {
        // The next link is read before the MDL is freed, as it lies inside the MDL.
        irp->MdlAddress = mdl->Next;
        if (mdl->MdlFlags & MDL_PAGES_LOCKED)
            MmUnlockPages(mdl);
        IoFreeMdl(mdl);
    }
    if (irp->UserIosb)
        *irp->UserIosb = irp->IoStatus;
    if (irp->AsynchronousParameters.UserApcRoutine) {
        IO_STATUS_BLOCK status = irp->IoStatus;
        irp->AsynchronousParameters.UserApcRoutine(irp->AsynchronousParameters.UserApcContext,
                                                   irp->UserIosb ? irp->UserIosb : &status, 0);
    }
    // The event pointer is taken before the IRP that holds it is freed. Setting the event comes
    // last, so a thread it wakes finds the status block written and the buffers and IRP already
    // released.
    PKEVENT event = irp->UserEvent;
    IoFreeIrp(irp);
    if (event)
        KeSetEvent(event, IO_NO_INCREMENT, 0);
}

KSPIN_LOCK& CancelLock() {
    static KSPIN_LOCK& lock = *new KSPIN_LOCK;
    return lock;
}

} // namespace

namespace nt {

PIRP AllocateIrp(CCHAR stackSize) {
    // The exemption lasts for the whole allocation. Going to NewIrp directly also bypasses the
    // IoAllocateIrp fault site, so these IRPs do not use up its call numbers.
    PoolFaultExemption exempt;
    return NewIrp(stackSize);
}

} // namespace nt

PIRP IoAllocateIrp(CCHAR stackSize, BOOLEAN) {
    if (NtSim::ShouldFail(NtSim::FaultSite::IoAllocateIrp))
        return nullptr;
    return NewIrp(stackSize);
}

void IoFreeIrp(PIRP irp) {
    ExFreePoolWithTag(irp, kIrpTag);
}

void IoReuseIrp(PIRP irp, NTSTATUS status) {
    if (irp->CancelRoutine)
        nt::Violation(CANCEL_STATE_IN_COMPLETED_IRP, reinterpret_cast<ULONG_PTR>(irp), 0, 0,
                      "IoReuseIrp: IRP %p still has a cancel routine", static_cast<void*>(irp));
    BOOLEAN is32 = irp->Requestor32Bit;
    // Everything but Requestor32Bit is wiped, including the buffer and MDL pointers, so the caller
    // must have released what they refer to. StackCount is passed by value and therefore survives
    // the wipe.
    Initialize(irp, irp->StackCount);
    irp->Requestor32Bit = is32;
    irp->IoStatus.Status = status;
}

void IoSetCompletionRoutine(PIRP irp, PIO_COMPLETION_ROUTINE completionRoutine, PVOID context,
                            BOOLEAN invokeOnSuccess, BOOLEAN invokeOnError,
                            BOOLEAN invokeOnCancel) {
    // The routine goes into the location of the driver about to be called, and completion runs it
    // on leaving that location. It must be set before IofCallDriver, which makes that location
    // current.
    PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
    next->CompletionRoutine = completionRoutine;
    next->Context = context;
    // Plain assignment drops any flags left from an earlier use of the location, a pending mark
    // included.
    next->Control = 0;
    if (invokeOnSuccess)
        next->Control |= SL_INVOKE_ON_SUCCESS;
    if (invokeOnError)
        next->Control |= SL_INVOKE_ON_ERROR;
    if (invokeOnCancel)
        next->Control |= SL_INVOKE_ON_CANCEL;
}

NTSTATUS IoSetCompletionRoutineEx(PDEVICE_OBJECT deviceObject, PIRP irp,
                                  PIO_COMPLETION_ROUTINE completionRoutine, PVOID context,
                                  BOOLEAN invokeOnSuccess, BOOLEAN invokeOnError,
                                  BOOLEAN invokeOnCancel) {
    auto* ex = static_cast<CompletionEx*>(
        ExAllocatePoolWithTag(NonPagedPool, sizeof(CompletionEx), kCompletionTag));
    if (!ex)
        return STATUS_INSUFFICIENT_RESOURCES;
    *ex = CompletionEx{completionRoutine, context, deviceObject};
    // This reference keeps the device alive until CompleteEx has run the caller's routine and
    // releases it.
    deviceObject->AddRef();
    IoSetCompletionRoutine(irp, CompleteEx, ex, invokeOnSuccess, invokeOnError, invokeOnCancel);
    return STATUS_SUCCESS;
}

NTSTATUS IofCallDriver(PDEVICE_OBJECT deviceObject, PIRP irp) {
    nt::RequireIrqlAtMost(DISPATCH_LEVEL, "IofCallDriver", irp);
    // Location 1 is the lowest, so moving down from it would leave the stack array.
    if (irp->CurrentLocation <= 1)
        nt::Violation(NO_MORE_IRP_STACK_LOCATIONS, reinterpret_cast<ULONG_PTR>(irp), 0, 0,
                      "IofCallDriver: IRP %p has no stack location left for device %p",
                      static_cast<void*>(irp), static_cast<void*>(deviceObject));
    IoSetNextIrpStackLocation(irp);
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    stack->DeviceObject = deviceObject;
    // The major function comes from the location the caller filled in as the next one, which has
    // just become current.
    PDRIVER_DISPATCH dispatch = deviceObject->DriverObject->MajorFunction[stack->MajorFunction];
    nt::CallbackCheck check("dispatch routine", reinterpret_cast<const void*>(dispatch), irp);
    // The driver may complete the IRP inside this call, and completion may free it, so the IRP's
    // fields must not be read from here on.
    NTSTATUS status = dispatch(deviceObject, irp);
    check.Verify();
    return status;
}

void IofCompleteRequest(PIRP irp, CCHAR) {
    nt::RequireIrqlAtMost(DISPATCH_LEVEL, "IoCompleteRequest", irp);
    // With a StackCount of 2, locations up to 3 are accepted and 4 is refused. Location 3 belongs
    // to an IRP that was never sent down; it skips the loop and goes straight to FinishRequest.
    if (irp->CurrentLocation > irp->StackCount + 1 || irp->Type != kIrpType)
        nt::Violation(MULTIPLE_IRP_COMPLETE_REQUESTS, reinterpret_cast<ULONG_PTR>(irp), 0, 0,
                      "IoCompleteRequest: IRP %p completed twice", static_cast<void*>(irp));
    if (__atomic_load_n(&irp->CancelRoutine, __ATOMIC_ACQUIRE))
        nt::Violation(CANCEL_STATE_IN_COMPLETED_IRP, reinterpret_cast<ULONG_PTR>(irp), 0, 0,
                      "IoCompleteRequest: IRP %p completed with its cancel routine still set",
                      static_cast<void*>(irp));
    if (irp->IoStatus.Status == STATUS_PENDING)
        nt::Violation(DRIVER_VERIFIER_DETECTED_VIOLATION, 0x1010, reinterpret_cast<ULONG_PTR>(irp),
                      0, "IoCompleteRequest: IRP %p completed with STATUS_PENDING",
                      static_cast<void*>(irp));
    // With two locations and the IRP at 1, the first pass runs the routine stored in location 1
    // with the device of location 2. The second runs the one in location 2 with a null device, as
    // nothing lies above, and leaves CurrentLocation at 3, which ends the loop.
    while (irp->CurrentLocation <= irp->StackCount) {
        PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
        irp->PendingReturned = (stack->Control & SL_PENDING_RETURNED) != 0;
        PIO_COMPLETION_ROUTINE routine = stack->CompletionRoutine;
        PVOID context = stack->Context;
        UCHAR control = stack->Control;
        // The fields needed are copied out first. Moving up before the call lets the routine see
        // the location of the driver that set it as the current one.
        std::memset(static_cast<void*>(stack), 0, sizeof *stack);
        IoSkipCurrentIrpStackLocation(irp);
        // Read again on each pass, because a routine may have changed the status for those above
        // it.
        NTSTATUS status = irp->IoStatus.Status;
        bool invoke = routine && nt::InvokesCompletion(irp, status, control);
        bool top = irp->CurrentLocation > irp->StackCount;
        if (invoke) {
            PDEVICE_OBJECT device = top ? nullptr : IoGetCurrentIrpStackLocation(irp)->DeviceObject;
            nt::CallbackCheck check("completion routine", reinterpret_cast<const void*>(routine),
                                    irp);
            NTSTATUS result = routine(device, irp, context);
            check.Verify();
            // The routine has taken the IRP back and may already have freed it, so nothing may
            // touch it here. If it is completed again later, the climb resumes from the location
            // it had reached.
            if (result == STATUS_MORE_PROCESSING_REQUIRED)
                return;
        } else if (irp->PendingReturned && !top) {
            // With no routine to pass the pending mark on, it is copied to the location above; at
            // the top there is none to mark.
            IoMarkIrpPending(irp);
        }
    }
    FinishRequest(irp);
}

PDRIVER_CANCEL IoSetCancelRoutine(PIRP irp, PDRIVER_CANCEL cancelRoutine) {
    // The exchange hands the old routine to exactly one caller. A driver that gets null back from
    // clearing its own routine knows that a cancel has taken it.
    return __atomic_exchange_n(&irp->CancelRoutine, cancelRoutine, __ATOMIC_ACQ_REL);
}

void IoAcquireCancelSpinLock(PKIRQL irql) {
    KeAcquireSpinLock(&CancelLock(), irql);
}

void IoReleaseCancelSpinLock(KIRQL irql) {
    KeReleaseSpinLock(&CancelLock(), irql);
}

BOOLEAN IoCancelIrp(PIRP irp) {
    nt::RequireIrqlAtMost(DISPATCH_LEVEL, "IoCancelIrp", irp);
    KIRQL irql;
    IoAcquireCancelSpinLock(&irql);
    // Cancel is set before the routine is taken, so a driver that installs its routine just too
    // late for this exchange can still find the flag.
    __atomic_store_n(&irp->Cancel, BOOLEAN{1}, __ATOMIC_RELEASE);
    PDRIVER_CANCEL routine = IoSetCancelRoutine(irp, nullptr);
    if (!routine) {
        IoReleaseCancelSpinLock(irql);
        return 0;
    }
    // Tells the cancel routine which IRQL to restore when it releases the lock.
    irp->CancelIrql = irql;
    // An IRP above its top location is with no driver, so it has no device to pass.
    PDEVICE_OBJECT device = irp->CurrentLocation <= irp->StackCount
                                ? IoGetCurrentIrpStackLocation(irp)->DeviceObject
                                : nullptr;
    // The routine releases the cancel spin lock, so it returns holding one lock fewer.
    KTHREAD& self = nt::CurrentThread();
    LONG held = self.spinLocksHeld;
    routine(device, irp);
    // The routine may have completed and freed the IRP, so this check uses only thread state and
    // saved values; the IRP's address serves just for the message.
    if (self.spinLocksHeld != held - 1 || KeGetCurrentIrql() != irql)
        nt::Violation(DRIVER_VERIFIER_DETECTED_VIOLATION, 0x1011, reinterpret_cast<ULONG_PTR>(irp),
                      reinterpret_cast<ULONG_PTR>(routine),
                      "cancel routine %s for IRP %p did not release the cancel spin lock to the "
                      "IRQL it was called at",
                      nt::DescribeAddress(reinterpret_cast<const void*>(routine)).c_str(),
                      static_cast<void*>(irp));
    return 1;
}

BOOLEAN IoIs32bitProcess(PIRP irp) {
    // A null IRP is reported as not 32-bit.
    return irp && irp->Requestor32Bit;
}
