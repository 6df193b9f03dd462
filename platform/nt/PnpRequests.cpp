/*
 * Builds the manager's IRPs, sends them down a device stack and waits for the answers. PnP and
 * power requests go through SendRequest, while opening and closing a file build their own IRPs
 * because these carry a file object. Both ways end in CallAndWaitAt, whose completion routine
 * stops completion and wakes the waiter, so the IRP still belongs to the sender, who reads the
 * result and then frees it.
 */
#include "platform/nt/PnpManager.h"

#include "platform/nt/Pool.h"

namespace nt {

namespace {

// STATUS_MORE_PROCESSING_REQUIRED ends completion processing here. Without it the I/O manager
// would go on to finish the IRP while the waiter still reads its status and frees it.
NTSTATUS SignalDone(PDEVICE_OBJECT, PIRP, PVOID context) {
    KeSetEvent(static_cast<PKEVENT>(context), IO_NO_INCREMENT, 0);
    return STATUS_MORE_PROCESSING_REQUIRED;
}

} // namespace

NTSTATUS CallAndWaitAt(PDEVICE_OBJECT device, PIRP irp, NtSim::Irql irql) {
    KEVENT done;
    KeInitializeEvent(&done, NotificationEvent, 0);
    // The three flags ask for the routine on success, error and cancel alike; a case left out
    // would leave the wait below without its signal.
    IoSetCompletionRoutine(irp, SignalDone, &done, 1, 1, 1);
    KIRQL old = PASSIVE_LEVEL;
    if (irql == NtSim::Irql::Dispatch)
        KeRaiseIrql(DISPATCH_LEVEL, &old);
    // The return value is ignored because it may be STATUS_PENDING; the final status is read from
    // the IRP after the wait.
    IoCallDriver(device, irp);
    // The level is lowered before waiting, since a thread may not block at DISPATCH_LEVEL. Only
    // the dispatch call itself runs raised.
    if (irql == NtSim::Irql::Dispatch)
        KeLowerIrql(old);
    KeWaitForSingleObject(&done, Executive, KernelMode, 0, nullptr);
    return irp->IoStatus.Status;
}

NTSTATUS SendRequest(PDEVICE_OBJECT device, UCHAR major, UCHAR minor, NtSim::Irql irql,
                     const std::function<void(PIO_STACK_LOCATION)>& setup, ULONG_PTR* information) {
    // The reference keeps the top device alive until the IRP is freed, and its StackSize gives the
    // IRP one stack location for each driver below.
    PDEVICE_OBJECT top = IoGetAttachedDeviceReference(device);
    PIRP irp = AllocateIrp(top->StackSize);
    if (!irp) {
        top->Release();
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    irp->IoStatus.Status = STATUS_NOT_SUPPORTED;
    PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
    next->MajorFunction = major;
    next->MinorFunction = minor;
    setup(next);
    NTSTATUS status = CallAndWaitAt(top, irp, irql);
    // Information is copied out before the IRP that holds it is freed.
    if (information)
        *information = irp->IoStatus.Information;
    IoFreeIrp(irp);
    top->Release();
    return status;
}

} // namespace nt

namespace NtSim {

NTSTATUS QueryInterface(PDEVICE_OBJECT pdo, const GUID& type, USHORT size, USHORT version,
                        PINTERFACE interface, PVOID interfaceSpecificData, Irql irql) {
    return nt::SendRequest(
        pdo, IRP_MJ_PNP, IRP_MN_QUERY_INTERFACE, irql, [&](PIO_STACK_LOCATION s) {
            s->Parameters.QueryInterface.InterfaceType = &type;
            s->Parameters.QueryInterface.Size = size;
            s->Parameters.QueryInterface.Version = version;
            s->Parameters.QueryInterface.Interface = interface;
            s->Parameters.QueryInterface.InterfaceSpecificData = interfaceSpecificData;
        });
}

NTSTATUS QueryId(PDEVICE_OBJECT pdo, BUS_QUERY_ID_TYPE type, std::u16string* id) {
    ULONG_PTR information = 0;
    NTSTATUS status = nt::SendRequest(
        pdo, IRP_MJ_PNP, IRP_MN_QUERY_ID, Irql::Passive,
        [type](PIO_STACK_LOCATION s) { s->Parameters.QueryId.IdType = type; }, &information);
    // Cleared first, so a failed request or an answer without text leaves an empty string.
    id->clear();
    auto* text = reinterpret_cast<PWSTR>(information);
    if (!NT_SUCCESS(status) || !text)
        return status;
    bool multi = type == BusQueryHardwareIDs || type == BusQueryCompatibleIDs;
    size_t units = 0;
    // A multi-string ends at the second of two NULs in a row. For "A\0B\0\0" the loop stops at
    // units 4, and 5 units are kept, both final NULs included. A single string such as "0000"
    // gives 4 units and drops its NUL. The units > 0 test stops an empty multi-string at its first
    // NUL.
    while (text[units] != 0 || (multi && units > 0 && text[units - 1] != 0))
        ++units;
    id->assign(text, multi ? units + 1 : units);
    // The bus allocated the text from pool and passed it to the requester, who frees it once it is
    // copied.
    ExFreePool(text);
    return status;
}

NTSTATUS SetDevicePower(PDEVICE_OBJECT pdo, DEVICE_POWER_STATE state, Irql irql) {
    return nt::SendRequest(pdo, IRP_MJ_POWER, IRP_MN_SET_POWER, irql,
                           [state](PIO_STACK_LOCATION s) {
                               s->Parameters.Power.Type = DevicePowerState;
                               s->Parameters.Power.State.DeviceState = state;
                               s->Parameters.Power.ShutdownType = PowerActionNone;
                           });
}

NTSTATUS QueryDevicePower(PDEVICE_OBJECT pdo, DEVICE_POWER_STATE state, Irql irql) {
    return nt::SendRequest(pdo, IRP_MJ_POWER, IRP_MN_QUERY_POWER, irql,
                           [state](PIO_STACK_LOCATION s) {
                               s->Parameters.Power.Type = DevicePowerState;
                               s->Parameters.Power.State.DeviceState = state;
                               s->Parameters.Power.ShutdownType = PowerActionNone;
                           });
}

PFILE_OBJECT OpenDevice(PDEVICE_OBJECT pdo, const std::u16string& fileName, NTSTATUS* status,
                        PFILE_OBJECT relatedFileObject) {
    PDEVICE_OBJECT top = IoGetAttachedDeviceReference(pdo);
    PFILE_OBJECT file = IoCreateFileObjectFor(top, fileName, relatedFileObject);
    PIRP irp = nt::AllocateIrp(top->StackSize);
    // This is the status reported when no IRP could be allocated.
    NTSTATUS result = STATUS_INSUFFICIENT_RESOURCES;
    if (irp) {
        irp->IoStatus.Status = STATUS_SUCCESS;
        irp->Tail.Overlay.OriginalFileObject = file;
        PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
        next->MajorFunction = IRP_MJ_CREATE;
        next->FileObject = file;
        result = nt::CallAndWaitAt(top, irp, Irql::Passive);
        IoFreeIrp(irp);
    }
    top->Release();
    if (status)
        *status = result;
    // A failed create gets no CLEANUP or CLOSE; only the file object's reference is dropped.
    if (!NT_SUCCESS(result)) {
        file->Release();
        return nullptr;
    }
    return file;
}

// CLEANUP has to come before CLOSE. The top of the stack is looked up again for each, so a device
// attached in between sees the second request. Neither status is reported, and the file is
// released last because both IRPs point to it.
void CloseDevice(PFILE_OBJECT file) {
    for (UCHAR major : {IRP_MJ_CLEANUP, IRP_MJ_CLOSE}) {
        PDEVICE_OBJECT top = IoGetAttachedDeviceReference(file->DeviceObject);
        PIRP irp = nt::AllocateIrp(top->StackSize);
        if (irp) {
            irp->IoStatus.Status = STATUS_SUCCESS;
            irp->Tail.Overlay.OriginalFileObject = file;
            PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
            next->MajorFunction = major;
            next->FileObject = file;
            nt::CallAndWaitAt(top, irp, Irql::Passive);
            IoFreeIrp(irp);
        }
        top->Release();
    }
    file->Release();
}

// The IRP goes to the device given, not to the top of its stack, and remains the caller's to free.
NTSTATUS CallAndWait(PDEVICE_OBJECT device, PIRP irp) {
    return nt::CallAndWaitAt(device, irp, Irql::Passive);
}

} // namespace NtSim
