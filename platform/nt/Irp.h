// I/O request packets and their stack locations, as drivers see them.
//
// An IRP is one pool block (tag "Irp ") with its stack locations after it, freed at once by
// IoFreeIrp (no caches), so AddressSanitizer reports a use after the free. IofCallDriver moves to
// the next lower location and calls the device's driver; IoCompleteRequest walks back up, calling
// each completion routine at the completing thread's IRQL, and stops where one returns
// STATUS_MORE_PROCESSING_REQUIRED (the IRP then stays with that routine's owner, status and
// all). Past the top location the I/O manager finishes the request: buffered output copied back,
// UserIosb and UserEvent set, the user APC routine called, the IRP freed.
#pragma once

#include "platform/nt/DeviceObject.h"
#include "platform/nt/Dispatcher.h"
#include "platform/nt/PnpTypes.h"
#include "platform/nt/SpinLock.h"

struct MDL;
using PMDL = MDL*;

struct IO_STATUS_BLOCK {
    union {
        NTSTATUS Status;
        PVOID Pointer;
    };
    ULONG_PTR Information;
};
using PIO_STATUS_BLOCK = IO_STATUS_BLOCK*;

using PIO_COMPLETION_ROUTINE = NTSTATUS (*)(PDEVICE_OBJECT deviceObject, PIRP irp, PVOID context);
using IO_COMPLETION_ROUTINE = NTSTATUS(PDEVICE_OBJECT deviceObject, PIRP irp, PVOID context);
using PDRIVER_CANCEL = void (*)(PDEVICE_OBJECT deviceObject, PIRP irp);
using DRIVER_CANCEL = void(PDEVICE_OBJECT deviceObject, PIRP irp);
using PIO_APC_ROUTINE = void (*)(PVOID apcContext, PIO_STATUS_BLOCK ioStatusBlock, ULONG reserved);

// Stack location control bits.
constexpr UCHAR SL_PENDING_RETURNED = 0x01;
constexpr UCHAR SL_INVOKE_ON_CANCEL = 0x20;
constexpr UCHAR SL_INVOKE_ON_SUCCESS = 0x40;
constexpr UCHAR SL_INVOKE_ON_ERROR = 0x80;

// IRP flags the I/O manager acts on when it finishes a request.
constexpr ULONG IRP_BUFFERED_IO = 0x00000010;
constexpr ULONG IRP_DEALLOCATE_BUFFER = 0x00000020;
constexpr ULONG IRP_INPUT_OPERATION = 0x00000040;

#define POINTER_ALIGNMENT alignas(sizeof(void*))

struct IO_STACK_LOCATION {
    UCHAR MajorFunction;
    UCHAR MinorFunction;
    UCHAR Flags;
    UCHAR Control;
    union {
        struct {
            PVOID SecurityContext;
            POINTER_ALIGNMENT ULONG Options;
            POINTER_ALIGNMENT USHORT FileAttributes;
            USHORT ShareAccess;
            POINTER_ALIGNMENT ULONG EaLength;
        } Create;
        struct {
            ULONG Length;
            POINTER_ALIGNMENT ULONG Key;
            LARGE_INTEGER ByteOffset;
        } Read;
        struct {
            ULONG Length;
            POINTER_ALIGNMENT ULONG Key;
            LARGE_INTEGER ByteOffset;
        } Write;
        struct {
            ULONG OutputBufferLength;
            POINTER_ALIGNMENT ULONG InputBufferLength;
            POINTER_ALIGNMENT ULONG IoControlCode;
            PVOID Type3InputBuffer;
        } DeviceIoControl;
        struct {
            DEVICE_RELATION_TYPE Type;
        } QueryDeviceRelations;
        struct {
            const GUID* InterfaceType;
            USHORT Size;
            USHORT Version;
            PINTERFACE Interface;
            PVOID InterfaceSpecificData;
        } QueryInterface;
        struct {
            PDEVICE_CAPABILITIES Capabilities;
        } DeviceCapabilities;
        struct {
            BUS_QUERY_ID_TYPE IdType;
        } QueryId;
        struct {
            PCM_RESOURCE_LIST AllocatedResources;
            PCM_RESOURCE_LIST AllocatedResourcesTranslated;
        } StartDevice;
        struct {
            ULONG SystemContext;
            POINTER_ALIGNMENT POWER_STATE_TYPE Type;
            POINTER_ALIGNMENT POWER_STATE State;
            POINTER_ALIGNMENT POWER_ACTION ShutdownType;
        } Power;
        struct {
            PVOID Argument1;
            PVOID Argument2;
            PVOID Argument3;
            PVOID Argument4;
        } Others;
    } Parameters;
    PDEVICE_OBJECT DeviceObject;
    PFILE_OBJECT FileObject;
    PIO_COMPLETION_ROUTINE CompletionRoutine;
    PVOID Context;
};
using PIO_STACK_LOCATION = IO_STACK_LOCATION*;

struct IRP {
    CSHORT Type;
    USHORT Size;
    PMDL MdlAddress;
    ULONG Flags;
    union {
        IRP* MasterIrp;
        LONG IrpCount;
        PVOID SystemBuffer;
    } AssociatedIrp;
    LIST_ENTRY ThreadListEntry;
    IO_STATUS_BLOCK IoStatus;
    KPROCESSOR_MODE RequestorMode;
    BOOLEAN PendingReturned;
    CHAR StackCount;
    CHAR CurrentLocation; // StackCount + 1 before the first IofCallDriver, 1 at the bottom
    BOOLEAN Cancel;
    KIRQL CancelIrql;
    PIO_STATUS_BLOCK UserIosb;
    PKEVENT UserEvent;
    struct {
        PIO_APC_ROUTINE UserApcRoutine;
        PVOID UserApcContext;
    } AsynchronousParameters;
    PDRIVER_CANCEL CancelRoutine;
    PVOID UserBuffer;
    struct {
        struct {
            PVOID DriverContext[4];
            PETHREAD Thread;
            LIST_ENTRY ListEntry;
            PIO_STACK_LOCATION CurrentStackLocation;
            PFILE_OBJECT OriginalFileObject;
        } Overlay;
    } Tail;
    // The layer's: the requestor's pointer width (IoIs32bitProcess).
    BOOLEAN Requestor32Bit;
};

// The stack locations follow the IRP in its block.
inline PIO_STACK_LOCATION IoGetCurrentIrpStackLocation(PIRP irp) {
    return irp->Tail.Overlay.CurrentStackLocation;
}
inline PIO_STACK_LOCATION IoGetNextIrpStackLocation(PIRP irp) {
    return irp->Tail.Overlay.CurrentStackLocation - 1;
}
inline void IoSkipCurrentIrpStackLocation(PIRP irp) {
    ++irp->CurrentLocation;
    ++irp->Tail.Overlay.CurrentStackLocation;
}
inline void IoSetNextIrpStackLocation(PIRP irp) {
    --irp->CurrentLocation;
    --irp->Tail.Overlay.CurrentStackLocation;
}
// Copies everything but the completion routine and its context to the next location.
inline void IoCopyCurrentIrpStackLocationToNext(PIRP irp) {
    PIO_STACK_LOCATION current = IoGetCurrentIrpStackLocation(irp);
    PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
    std::memcpy(static_cast<void*>(next), current, offsetof(IO_STACK_LOCATION, CompletionRoutine));
    next->Control = 0;
}
inline void IoMarkIrpPending(PIRP irp) {
    IoGetCurrentIrpStackLocation(irp)->Control |= SL_PENDING_RETURNED;
}
inline CCHAR IoGetStackLimit(PIRP irp) {
    return irp->StackCount;
}

// A new IRP with stackSize locations (null when the fault plan fails the call or pool runs out).
PIRP IoAllocateIrp(CCHAR stackSize, BOOLEAN chargeQuota);
void IoFreeIrp(PIRP irp);
// Makes a completed IRP new again for another request, with IoStatus.Status = status.
void IoReuseIrp(PIRP irp, NTSTATUS status);
// IoGetNextIrpStackLocation's completion routine, invoked as the flags say.
void IoSetCompletionRoutine(PIRP irp, PIO_COMPLETION_ROUTINE completionRoutine, PVOID context,
                            BOOLEAN invokeOnSuccess, BOOLEAN invokeOnError, BOOLEAN invokeOnCancel);
// As IoSetCompletionRoutine, keeping deviceObject referenced until the routine has run.
NTSTATUS IoSetCompletionRoutineEx(PDEVICE_OBJECT deviceObject, PIRP irp,
                                  PIO_COMPLETION_ROUTINE completionRoutine, PVOID context,
                                  BOOLEAN invokeOnSuccess, BOOLEAN invokeOnError,
                                  BOOLEAN invokeOnCancel);
NTSTATUS IofCallDriver(PDEVICE_OBJECT deviceObject, PIRP irp);
inline NTSTATUS IoCallDriver(PDEVICE_OBJECT deviceObject, PIRP irp) {
    return IofCallDriver(deviceObject, irp);
}
void IofCompleteRequest(PIRP irp, CCHAR priorityBoost);
inline void IoCompleteRequest(PIRP irp, CCHAR priorityBoost) {
    IofCompleteRequest(irp, priorityBoost);
}

// The previous cancel routine.
PDRIVER_CANCEL IoSetCancelRoutine(PIRP irp, PDRIVER_CANCEL cancelRoutine);
// Marks the IRP cancelled and, when it has a cancel routine, calls it once with the cancel spin
// lock held (the routine releases it). TRUE when a routine was called.
BOOLEAN IoCancelIrp(PIRP irp);
void IoAcquireCancelSpinLock(PKIRQL irql);
void IoReleaseCancelSpinLock(KIRQL irql);

namespace nt {

// An IRP for the layer's own requests, which fault plans do not fail.
PIRP AllocateIrp(CCHAR stackSize);

// Whether a completion routine set with `control` runs for the IRP ending with `status`. A cancel
// on another thread may be setting the IRP's flag meanwhile.
inline bool InvokesCompletion(PIRP irp, NTSTATUS status, UCHAR control) {
    return (NT_SUCCESS(status) && (control & SL_INVOKE_ON_SUCCESS)) ||
           (!NT_SUCCESS(status) && (control & SL_INVOKE_ON_ERROR)) ||
           (__atomic_load_n(&irp->Cancel, __ATOMIC_ACQUIRE) && (control & SL_INVOKE_ON_CANCEL));
}

} // namespace nt

// Whether the request came from a 32-bit client (a handle opened with that pointer width).
BOOLEAN IoIs32bitProcess(PIRP irp);
