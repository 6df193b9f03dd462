/*
 * Builds a device control IRP ready for IofCallDriver: it allocates the IRP, fills the next stack
 * location, prepares the buffers as the transfer method asks and records where the result goes.
 * The flags, buffer and MDL left in the IRP tell the I/O manager what to copy, free and unlock at
 * completion. A failed allocation undoes the earlier ones before null is returned.
 */
#include "platform/nt/IoControl.h"

#include "platform/nt/Checks.h"
#include "platform/nt/KernelThread.h"
#include "platform/nt/Mdl.h"
#include "platform/nt/Pool.h"

namespace {

constexpr ULONG kBufferTag = PoolTag("IoBf");

} // namespace

PIRP IoBuildDeviceIoControlRequest(ULONG ioControlCode, PDEVICE_OBJECT deviceObject,
                                   PVOID inputBuffer, ULONG inputBufferLength, PVOID outputBuffer,
                                   ULONG outputBufferLength, BOOLEAN internalDeviceIoControl,
                                   PKEVENT event, PIO_STATUS_BLOCK ioStatusBlock) {
    nt::RequireIrqlAtMost(PASSIVE_LEVEL, "IoBuildDeviceIoControlRequest", deviceObject);
    PIRP irp = IoAllocateIrp(deviceObject->StackSize, 0);
    if (!irp)
        return nullptr;
    PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
    next->MajorFunction =
        internalDeviceIoControl ? IRP_MJ_INTERNAL_DEVICE_CONTROL : IRP_MJ_DEVICE_CONTROL;
    next->Parameters.DeviceIoControl.IoControlCode = ioControlCode;
    next->Parameters.DeviceIoControl.InputBufferLength = inputBufferLength;
    next->Parameters.DeviceIoControl.OutputBufferLength = outputBufferLength;
    ULONG method = METHOD_FROM_CTL_CODE(ioControlCode);
    if (method == METHOD_NEITHER) {
        next->Parameters.DeviceIoControl.Type3InputBuffer = inputBuffer;
    } else {
        // A buffered request uses one buffer in both directions, so it must hold the longer of the
        // two: 16 bytes in and 64 out take 64. A direct method buffers its input alone, here 16.
        // When the size is 0, SystemBuffer stays null.
        ULONG bytes = method == METHOD_BUFFERED ? std::max(inputBufferLength, outputBufferLength)
                                                : inputBufferLength;
        if (bytes) {
            PVOID system = ExAllocatePoolWithTag(NonPagedPool, bytes, kBufferTag);
            if (!system) {
                IoFreeIrp(irp);
                return nullptr;
            }
            if (inputBuffer && inputBufferLength)
                std::memcpy(system, inputBuffer, inputBufferLength);
            irp->AssociatedIrp.SystemBuffer = system;
            irp->Flags |= IRP_BUFFERED_IO | IRP_DEALLOCATE_BUFFER;
        }
        // This flag makes completion copy the result back to UserBuffer, so it is left off when no
        // output is expected.
        if (method == METHOD_BUFFERED && outputBufferLength)
            irp->Flags |= IRP_INPUT_OPERATION;
        if (method != METHOD_BUFFERED && outputBuffer && outputBufferLength) {
            // Passing the IRP attaches the MDL to it, where completion finds it to unlock and
            // free.
            PMDL mdl = IoAllocateMdl(outputBuffer, outputBufferLength, 0, 0, irp);
            if (!mdl) {
                // IoFreeIrp frees the IRP's own block and not the system buffer, so the buffer has
                // to go first.
                if (irp->AssociatedIrp.SystemBuffer)
                    ExFreePoolWithTag(irp->AssociatedIrp.SystemBuffer, kBufferTag);
                IoFreeIrp(irp);
                return nullptr;
            }
            // With METHOD_IN_DIRECT the device reads from the second buffer, so read access is
            // enough; otherwise it writes there.
            MmProbeAndLockPages(mdl, KernelMode,
                                method == METHOD_IN_DIRECT ? IoReadAccess : IoWriteAccess);
        }
    }
    irp->UserBuffer = outputBuffer;
    irp->UserEvent = event;
    irp->UserIosb = ioStatusBlock;
    irp->RequestorMode = KernelMode;
    irp->Tail.Overlay.Thread = &nt::CurrentThread();
    return irp;
}
