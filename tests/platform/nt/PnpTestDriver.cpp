// A small Plug and Play driver, written as a Windows driver is, for the PnP manager's tests: it
// attaches to its PDO, registers a device interface, and while started runs a 1-ms periodic timer
// whose DPC queues a work item under the device's remove lock.
#include "tests/platform/nt/PnpTestDriver.h"
#include "platform/nt/Kernel.h"

namespace {

// The test names this same tag in its pool fault, so the two must change together.
constexpr ULONG kWorkTag = PoolTag("PTwk");
constexpr ULONG kIdTag = PoolTag("PTid");

// One set for the whole module, shared by all its devices. The test clears it after loading the
// module and reads it through PnpTestDriverStats.
PnpTestDriverCounters g_counters;

// Lives in the device object's extension, so it goes away with IoDeleteDevice. Whatever still uses
// it must hold the remove lock until then.
struct Extension {
    PDEVICE_OBJECT self;
    PDEVICE_OBJECT lower;
    PDEVICE_OBJECT pdo;
    // Held once by the timer while it is armed and once by each queued work item. REMOVE waits for
    // these references before it takes the device apart.
    IO_REMOVE_LOCK removeLock;
    KTIMER timer;
    KDPC dpc;
    // True between StartTimer and StopTimer. It keeps the timer to a single remove lock reference
    // and makes a repeated stop harmless. It starts out false because IoCreateDevice zeroes the
    // extension.
    bool armed;
    UNICODE_STRING link;
};

// Its address also serves as the remove lock tag, so the acquire in TimerDpc and the release in
// Work must name the same context.
struct WorkContext {
    PIO_WORKITEM item;
    Extension* extension;
};

void Work(PDEVICE_OBJECT, PVOID context) {
    auto* work = static_cast<WorkContext*>(context);
    Extension* e = work->extension;
    InterlockedIncrement(&g_counters.workRuns);
    IoReleaseRemoveLock(&e->removeLock, work);
    IoFreeWorkItem(work->item);
    ExFreePoolWithTag(work, kWorkTag);
}

// Runs at DISPATCH_LEVEL, hence the nonpaged pool. Each expiry either queues one work item, which
// then owns the context and the lock reference, or undoes what it took so far and counts as
// skipped.
void TimerDpc(PKDPC, PVOID context, PVOID, PVOID) {
    auto* e = static_cast<Extension*>(context);
    InterlockedIncrement(&g_counters.expiries);
    auto* work = static_cast<WorkContext*>(
        ExAllocatePoolWithTag(NonPagedPool, sizeof(WorkContext), kWorkTag));
    if (!work) {
        InterlockedIncrement(&g_counters.skipped);
        return;
    }
    // This fails once REMOVE has begun to wait on the lock, so no new work starts on a device that
    // is going away.
    if (!NT_SUCCESS(IoAcquireRemoveLock(&e->removeLock, work))) {
        ExFreePoolWithTag(work, kWorkTag);
        InterlockedIncrement(&g_counters.skipped);
        return;
    }
    work->extension = e;
    work->item = IoAllocateWorkItem(e->self);
    if (!work->item) {
        IoReleaseRemoveLock(&e->removeLock, work);
        ExFreePoolWithTag(work, kWorkTag);
        InterlockedIncrement(&g_counters.skipped);
        return;
    }
    IoQueueWorkItem(work->item, Work, DelayedWorkQueue, work);
}

void StartTimer(Extension* e) {
    // The timer's address is the tag of its reference, which StopTimer gives back. An armed timer
    // returns here, so a second START takes no second reference.
    if (e->armed || !NT_SUCCESS(IoAcquireRemoveLock(&e->removeLock, &e->timer)))
        return;
    e->armed = true;
    LARGE_INTEGER due;
    // A negative due time is relative, in units of 100 ns: 10,000 of them make 1 ms, the same as
    // the period.
    due.QuadPart = -10'000;
    KeSetTimerEx(&e->timer, due, 1, &e->dpc);
}

// Stops the timer and waits for a DPC already on its way; the work items it queued hold the
// remove lock on their own.
void StopTimer(Extension* e) {
    if (!e->armed)
        return;
    e->armed = false;
    KeCancelTimer(&e->timer);
    // KeCancelTimer does not take back a DPC that is already queued, so the flush has to come
    // after it and before the timer's lock reference is released. The flush also confines this
    // function to PASSIVE_LEVEL.
    KeFlushQueuedDpcs();
    IoReleaseRemoveLock(&e->removeLock, &e->timer);
}

NTSTATUS SignalDone(PDEVICE_OBJECT, PIRP, PVOID context) {
    KeSetEvent(static_cast<PKEVENT>(context), IO_NO_INCREMENT, 0);
    // Stops the completion here, so the IRP still belongs to the dispatch routine, which must
    // finish it with Complete.
    return STATUS_MORE_PROCESSING_REQUIRED;
}

// For requests the lower driver must handle first. The stack location is copied, not skipped,
// because the completion routine needs a location of its own. On return the IRP is not yet
// completed, and the caller has to do that.
NTSTATUS ForwardAndWait(Extension* e, PIRP irp) {
    KEVENT done;
    KeInitializeEvent(&done, NotificationEvent, 0);
    IoCopyCurrentIrpStackLocationToNext(irp);
    IoSetCompletionRoutine(irp, SignalDone, &done, 1, 1, 1);
    if (IoCallDriver(e->lower, irp) == STATUS_PENDING)
        KeWaitForSingleObject(&done, Executive, KernelMode, 0, nullptr);
    return irp->IoStatus.Status;
}

NTSTATUS Complete(PIRP irp, NTSTATUS status) {
    irp->IoStatus.Status = status;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    // Returns the argument, because the IRP may no longer exist once it has been completed.
    return status;
}

// For requests that need no work on the way back up. The IRP belongs to the lower driver after the
// call, so callers must not touch it again.
NTSTATUS PassDown(Extension* e, PIRP irp) {
    IoSkipCurrentIrpStackLocation(irp);
    return IoCallDriver(e->lower, irp);
}

// Requests reach the driver on several threads at once (two removals); the test reads the last.
void NoteRequest(PIO_STACK_LOCATION stack) {
    __atomic_store_n(&g_counters.lastMinor, stack->MinorFunction, __ATOMIC_RELAXED);
    __atomic_store_n(&g_counters.lastIrql, static_cast<UCHAR>(KeGetCurrentIrql()),
                     __ATOMIC_RELAXED);
}

NTSTATUS DispatchPnp(PDEVICE_OBJECT device, PIRP irp) {
    auto* e = static_cast<Extension*>(device->DeviceExtension);
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    NoteRequest(stack);
    switch (stack->MinorFunction) {
    case IRP_MN_START_DEVICE: {
        // The devices below must have started before this driver uses its own, so the timer and
        // the interface wait for their success.
        NTSTATUS status = ForwardAndWait(e, irp);
        if (NT_SUCCESS(status)) {
            InterlockedIncrement(&g_counters.starts);
            StartTimer(e);
            IoSetDeviceInterfaceState(&e->link, 1);
        }
        return Complete(irp, status);
    }
    case IRP_MN_STOP_DEVICE:
    case IRP_MN_SURPRISE_REMOVAL:
        // Above PASSIVE_LEVEL this waits for REMOVE.
        if (KeGetCurrentIrql() == PASSIVE_LEVEL) {
            // StopTimer flushes DPCs, which is allowed at PASSIVE_LEVEL only.
            StopTimer(e);
            if (stack->MinorFunction == IRP_MN_SURPRISE_REMOVAL)
                IoSetDeviceInterfaceState(&e->link, 0);
        }
        irp->IoStatus.Status = STATUS_SUCCESS;
        return PassDown(e, irp);
    case IRP_MN_REMOVE_DEVICE: {
        // Does nothing if STOP or surprise removal has already stopped the timer. An orderly
        // removal, or a surprise removal above PASSIVE_LEVEL, leaves the work to this call.
        StopTimer(e);
        IoSetDeviceInterfaceState(&e->link, 0);
        // IoReleaseRemoveLockAndWait gives up one reference of the caller's before it waits for
        // the others, so one has to be taken first.
        IoAcquireRemoveLock(&e->removeLock, irp);
        IoReleaseRemoveLockAndWait(&e->removeLock, irp);
        irp->IoStatus.Status = STATUS_SUCCESS;
        NTSTATUS status = PassDown(e, irp);
        // Detaching comes after the IRP has gone down, since PassDown still needs the lower
        // device. The extension dies with IoDeleteDevice, so the link is freed before that.
        IoDetachDevice(e->lower);
        RtlFreeUnicodeString(&e->link);
        IoDeleteDevice(device);
        return status;
    }
    case IRP_MN_QUERY_STOP_DEVICE:
    case IRP_MN_CANCEL_STOP_DEVICE:
    case IRP_MN_QUERY_REMOVE_DEVICE:
    case IRP_MN_CANCEL_REMOVE_DEVICE:
        irp->IoStatus.Status = STATUS_SUCCESS;
        return PassDown(e, irp);
    case IRP_MN_QUERY_CAPABILITIES: {
        // The lower driver fills in the structure first, and the flag is added on the way back so
        // that it cannot be overwritten.
        NTSTATUS status = ForwardAndWait(e, irp);
        if (NT_SUCCESS(status))
            stack->Parameters.DeviceCapabilities.Capabilities->SurpriseRemovalOK = 1;
        return Complete(irp, status);
    }
    default:
        // The status is left as it came, because a driver must not change it for a request it does
        // not handle.
        return PassDown(e, irp);
    }
}

NTSTATUS DispatchPower(PDEVICE_OBJECT device, PIRP irp) {
    auto* e = static_cast<Extension*>(device->DeviceExtension);
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    NoteRequest(stack);
    __atomic_store_n(&g_counters.lastPowerState, stack->Parameters.Power.State.DeviceState,
                     __ATOMIC_RELAXED);
    // Must come before the IRP is passed down, while the current stack location is still this
    // driver's.
    PoStartNextPowerIrp(irp);
    IoSkipCurrentIrpStackLocation(irp);
    return PoCallDriver(e->lower, irp);
}

NTSTATUS DispatchFile(PDEVICE_OBJECT, PIRP irp) {
    return Complete(irp, STATUS_SUCCESS);
}

// The attach comes after the steps that can fail, so their error paths have only the device object
// to delete.
NTSTATUS AddDevice(PDRIVER_OBJECT driver, PDEVICE_OBJECT pdo) {
    InterlockedIncrement(&g_counters.adds);
    if (g_counters.onAdd)
        g_counters.onAdd(pdo);
    PDEVICE_OBJECT device;
    NTSTATUS status =
        IoCreateDevice(driver, sizeof(Extension), nullptr, FILE_DEVICE_UNKNOWN, 0, 0, &device);
    if (!NT_SUCCESS(status))
        return status;
    auto* e = static_cast<Extension*>(device->DeviceExtension);
    e->self = device;
    e->pdo = pdo;
    IoInitializeRemoveLock(&e->removeLock, PoolTag("PTrl"), 0, 1000);
    KeInitializeTimer(&e->timer);
    KeInitializeDpc(&e->dpc, TimerDpc, e);
    UNICODE_STRING reference = RTL_CONSTANT_STRING(u"Wave");
    status = IoRegisterDeviceInterface(pdo, &kPnpTestInterface, &reference, &e->link);
    if (!NT_SUCCESS(status)) {
        IoDeleteDevice(device);
        return status;
    }
    ULONG length = 0;
    // The first call, without a buffer, only learns the length. The second fetches the list into a
    // block of that size.
    if (IoGetDeviceProperty(pdo, DevicePropertyHardwareID, 0, nullptr, &length) ==
        STATUS_BUFFER_TOO_SMALL) {
        PVOID ids = ExAllocatePoolWithTag(PagedPool, length, kIdTag);
        if (ids &&
            NT_SUCCESS(IoGetDeviceProperty(pdo, DevicePropertyHardwareID, length, ids, &length))) {
            g_counters.hardwareIdBytes = length;
            RtlCopyMemory(g_counters.hardwareIds, ids,
                          length < sizeof g_counters.hardwareIds ? length
                                                                 : sizeof g_counters.hardwareIds);
        }
        if (ids)
            ExFreePoolWithTag(ids, kIdTag);
    }
    e->lower = IoAttachDeviceToDeviceStack(device, pdo);
    // The I/O manager sets this flag on a device made outside DriverEntry, and the driver has to
    // clear it once the device is ready.
    device->Flags &= ~DO_DEVICE_INITIALIZING;
    return STATUS_SUCCESS;
}

// Has nothing to free, since REMOVE has already deleted each device.
void Unload(PDRIVER_OBJECT) {
    InterlockedIncrement(&g_counters.unloads);
}

} // namespace

extern "C" NTSTATUS DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING) {
    InterlockedIncrement(&g_counters.entries);
    driver->DriverExtension->AddDevice = AddDevice;
    driver->DriverUnload = Unload;
    driver->MajorFunction[IRP_MJ_PNP] = DispatchPnp;
    driver->MajorFunction[IRP_MJ_POWER] = DispatchPower;
    driver->MajorFunction[IRP_MJ_CREATE] = DispatchFile;
    driver->MajorFunction[IRP_MJ_CLEANUP] = DispatchFile;
    driver->MajorFunction[IRP_MJ_CLOSE] = DispatchFile;
    return STATUS_SUCCESS;
}

// C linkage keeps the name unmangled, so the fixture can find it with dlsym.
extern "C" PnpTestDriverCounters* PnpTestDriverStats() {
    return &g_counters;
}
