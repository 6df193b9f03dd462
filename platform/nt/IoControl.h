// Device I/O control requests that drivers build for the drivers below them.
#pragma once

#include "platform/base/IoControlCodes.h"
#include "platform/nt/Irp.h"

// An IRP for IRP_MJ_DEVICE_CONTROL (or IRP_MJ_INTERNAL_DEVICE_CONTROL), its next stack location
// set up for deviceObject, with the transfer method of the code: METHOD_BUFFERED copies the input
// into a system buffer and the output back at completion; the direct methods pass the input
// buffered and lock the output in an MDL; METHOD_NEITHER passes both pointers as they are
// (Type3InputBuffer and UserBuffer). When the request completes the I/O manager stores the
// status in *ioStatusBlock, sets the event and frees the IRP. Null when no IRP can be allocated.
PIRP IoBuildDeviceIoControlRequest(ULONG ioControlCode, PDEVICE_OBJECT deviceObject,
                                   PVOID inputBuffer, ULONG inputBufferLength, PVOID outputBuffer,
                                   ULONG outputBufferLength, BOOLEAN internalDeviceIoControl,
                                   PKEVENT event, PIO_STATUS_BLOCK ioStatusBlock);
