// USB request blocks: the records a client driver sends down with IOCTL_INTERNAL_USB_SUBMIT_URB,
// their function codes, transfer flags and status codes, and the interface and pipe records of
// configuration and interface selection.
//
// The records have their natural x86_64 layout (pointer fields are 8 bytes), so their sizes are
// not the 32-bit ones: code sizes URBs with sizeof and the size macros below, never with fixed
// numbers. The bus checks every URB's Length against the size its content calls for.
#pragma once

#include "platform/base/Status.h"
#include "platform/base/Types.h"
#include "platform/usb/UsbDescriptors.h"

using USBD_STATUS = LONG;
using USBD_PIPE_HANDLE = PVOID;
using USBD_CONFIGURATION_HANDLE = PVOID;
using USBD_INTERFACE_HANDLE = PVOID;

// The high two bits of a USBD status: 00 success, 01 pending, 10 error, 11 error with the
// endpoint halted.
constexpr bool USBD_SUCCESS(USBD_STATUS status) {
    return status >= 0;
}
constexpr bool USBD_PENDING(USBD_STATUS status) {
    return (static_cast<ULONG>(status) >> 30) == 1;
}
constexpr bool USBD_ERROR(USBD_STATUS status) {
    return status < 0;
}
constexpr bool USBD_HALTED(USBD_STATUS status) {
    return (static_cast<ULONG>(status) >> 30) == 3;
}

constexpr USBD_STATUS USBD_STATUS_SUCCESS = 0x00000000;
constexpr USBD_STATUS USBD_STATUS_PENDING = 0x40000000;
constexpr USBD_STATUS USBD_STATUS_STALL_PID = NtStatus(0xC0000004);
constexpr USBD_STATUS USBD_STATUS_DEV_NOT_RESPONDING = NtStatus(0xC0000005);
constexpr USBD_STATUS USBD_STATUS_DATA_OVERRUN = NtStatus(0xC0000008);
constexpr USBD_STATUS USBD_STATUS_INVALID_URB_FUNCTION = NtStatus(0x80000200);
constexpr USBD_STATUS USBD_STATUS_INVALID_PARAMETER = NtStatus(0x80000300);
constexpr USBD_STATUS USBD_STATUS_INVALID_PIPE_HANDLE = NtStatus(0x80000600);
constexpr USBD_STATUS USBD_STATUS_ERROR_SHORT_TRANSFER = NtStatus(0x80000900);
constexpr USBD_STATUS USBD_STATUS_BAD_START_FRAME = NtStatus(0xC0000A00);
constexpr USBD_STATUS USBD_STATUS_ISOCH_REQUEST_FAILED = NtStatus(0xC0000B00);
constexpr USBD_STATUS USBD_STATUS_NOT_SUPPORTED = NtStatus(0xC0000E00);
constexpr USBD_STATUS USBD_STATUS_NOT_ACCESSED = NtStatus(0xC000000F);
constexpr USBD_STATUS USBD_STATUS_DEVICE_GONE = NtStatus(0xC0007000);
constexpr USBD_STATUS USBD_STATUS_CANCELED = NtStatus(0xC0010000);
constexpr USBD_STATUS USBD_STATUS_ISO_TD_ERROR = NtStatus(0xC0030000);
constexpr USBD_STATUS USBD_STATUS_ISO_NOT_ACCESSED_LATE = NtStatus(0xC0050000);

// URB functions.
constexpr USHORT URB_FUNCTION_SELECT_CONFIGURATION = 0x0000;
constexpr USHORT URB_FUNCTION_SELECT_INTERFACE = 0x0001;
constexpr USHORT URB_FUNCTION_ABORT_PIPE = 0x0002;
constexpr USHORT URB_FUNCTION_GET_CURRENT_FRAME_NUMBER = 0x0007;
constexpr USHORT URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER = 0x0009;
constexpr USHORT URB_FUNCTION_ISOCH_TRANSFER = 0x000A;
constexpr USHORT URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE = 0x000B;
constexpr USHORT URB_FUNCTION_CLASS_INTERFACE = 0x001B;
constexpr USHORT URB_FUNCTION_CLASS_ENDPOINT = 0x001C;
constexpr USHORT URB_FUNCTION_SYNC_RESET_PIPE_AND_CLEAR_STALL = 0x001E;
constexpr USHORT URB_FUNCTION_GET_DESCRIPTOR_FROM_ENDPOINT = 0x0024;
constexpr USHORT URB_FUNCTION_GET_DESCRIPTOR_FROM_INTERFACE = 0x0028;

// TransferFlags.
constexpr ULONG USBD_TRANSFER_DIRECTION_OUT = 0x00000000;
constexpr ULONG USBD_TRANSFER_DIRECTION_IN = 0x00000001;
constexpr ULONG USBD_SHORT_TRANSFER_OK = 0x00000002;
constexpr ULONG USBD_START_ISO_TRANSFER_ASAP = 0x00000004;

// The MaximumTransferSize that USBD_CreateConfigurationRequestEx gives every pipe.
constexpr ULONG USBD_DEFAULT_MAXIMUM_TRANSFER_SIZE = 4096;

enum USBD_PIPE_TYPE : LONG {
    UsbdPipeTypeControl = 0,
    UsbdPipeTypeIsochronous = 1,
    UsbdPipeTypeBulk = 2,
    UsbdPipeTypeInterrupt = 3,
};

// One pipe of a selected interface. MaximumTransferSize is the client's input; the other fields
// are filled by the bus.
struct USBD_PIPE_INFORMATION {
    USHORT MaximumPacketSize;
    UCHAR EndpointAddress;
    UCHAR Interval;
    USBD_PIPE_TYPE PipeType;
    USBD_PIPE_HANDLE PipeHandle;
    ULONG MaximumTransferSize;
    ULONG PipeFlags;
};
using PUSBD_PIPE_INFORMATION = USBD_PIPE_INFORMATION*;

// One interface of a selection: Length (this record with its pipes), InterfaceNumber and
// AlternateSetting are the client's input; the bus fills the class codes, the handle, the pipe
// count and the pipes.
struct USBD_INTERFACE_INFORMATION {
    USHORT Length;
    UCHAR InterfaceNumber;
    UCHAR AlternateSetting;
    UCHAR Class;
    UCHAR SubClass;
    UCHAR Protocol;
    UCHAR Reserved;
    USBD_INTERFACE_HANDLE InterfaceHandle;
    ULONG NumberOfPipes;
    USBD_PIPE_INFORMATION Pipes[1];
};
using PUSBD_INTERFACE_INFORMATION = USBD_INTERFACE_INFORMATION*;

// An entry of the list USBD_CreateConfigurationRequestEx takes; the list ends with an entry whose
// InterfaceDescriptor is null.
struct USBD_INTERFACE_LIST_ENTRY {
    PUSB_INTERFACE_DESCRIPTOR InterfaceDescriptor;
    PUSBD_INTERFACE_INFORMATION Interface; // set to the interface's record in the URB
};
using PUSBD_INTERFACE_LIST_ENTRY = USBD_INTERFACE_LIST_ENTRY*;

// One packet of an isochronous transfer: Offset is the client's input; Length (IN) and Status are
// the bus's output. An OUT packet's length is the distance to the next packet's offset (the
// last one's to TransferBufferLength).
struct USBD_ISO_PACKET_DESCRIPTOR {
    ULONG Offset;
    ULONG Length;
    USBD_STATUS Status;
};
using PUSBD_ISO_PACKET_DESCRIPTOR = USBD_ISO_PACKET_DESCRIPTOR*;

struct MDL;

struct _URB_HEADER {
    USHORT Length; // bytes of the whole URB
    USHORT Function;
    USBD_STATUS Status;
    PVOID UsbdDeviceHandle;
    ULONG UsbdFlags;
};

// Reserved for the host controller.
struct _URB_HCD_AREA {
    PVOID Reserved8[8];
};

struct _URB_SELECT_CONFIGURATION {
    _URB_HEADER Hdr;
    PUSB_CONFIGURATION_DESCRIPTOR ConfigurationDescriptor; // null: no configuration
    USBD_CONFIGURATION_HANDLE ConfigurationHandle;
    USBD_INTERFACE_INFORMATION Interface; // the first of bNumInterfaces records
};

struct _URB_SELECT_INTERFACE {
    _URB_HEADER Hdr;
    USBD_CONFIGURATION_HANDLE ConfigurationHandle;
    USBD_INTERFACE_INFORMATION Interface;
};

// ABORT_PIPE, SYNC_RESET_PIPE_AND_CLEAR_STALL.
struct _URB_PIPE_REQUEST {
    _URB_HEADER Hdr;
    USBD_PIPE_HANDLE PipeHandle;
    ULONG Reserved;
};

struct _URB_GET_CURRENT_FRAME_NUMBER {
    _URB_HEADER Hdr;
    ULONG FrameNumber;
};

struct _URB_CONTROL_TRANSFER {
    _URB_HEADER Hdr;
    USBD_PIPE_HANDLE PipeHandle;
    ULONG TransferFlags;
    ULONG TransferBufferLength;
    PVOID TransferBuffer;
    MDL* TransferBufferMDL;
    struct URB* UrbLink;
    _URB_HCD_AREA hca;
    UCHAR SetupPacket[8];
};

struct _URB_BULK_OR_INTERRUPT_TRANSFER {
    _URB_HEADER Hdr;
    USBD_PIPE_HANDLE PipeHandle;
    ULONG TransferFlags;
    ULONG TransferBufferLength; // in: the buffer's size; out: the bytes moved
    PVOID TransferBuffer;
    MDL* TransferBufferMDL;
    struct URB* UrbLink;
    _URB_HCD_AREA hca;
};

struct _URB_ISOCH_TRANSFER {
    _URB_HEADER Hdr;
    USBD_PIPE_HANDLE PipeHandle;
    ULONG TransferFlags;
    ULONG TransferBufferLength;
    PVOID TransferBuffer;
    MDL* TransferBufferMDL;
    struct URB* UrbLink;
    _URB_HCD_AREA hca;
    ULONG StartFrame; // in unless START_ISO_TRANSFER_ASAP; out: the frame the bus started at
    ULONG NumberOfPackets;
    ULONG ErrorCount; // out: the packets that failed
    USBD_ISO_PACKET_DESCRIPTOR IsoPacket[1];
};

// GET_DESCRIPTOR_FROM_DEVICE, _FROM_INTERFACE, _FROM_ENDPOINT.
struct _URB_CONTROL_DESCRIPTOR_REQUEST {
    _URB_HEADER Hdr;
    PVOID Reserved;
    ULONG Reserved0;
    ULONG TransferBufferLength; // in: bytes asked; out: bytes returned
    PVOID TransferBuffer;
    MDL* TransferBufferMDL;
    struct URB* UrbLink;
    _URB_HCD_AREA hca;
    USHORT Reserved1;
    UCHAR Index;
    UCHAR DescriptorType;
    USHORT LanguageId; // the interface or endpoint for _FROM_INTERFACE and _FROM_ENDPOINT
    USHORT Reserved2;
};

// CLASS_INTERFACE, CLASS_ENDPOINT (and the other vendor and class recipients).
struct _URB_CONTROL_VENDOR_OR_CLASS_REQUEST {
    _URB_HEADER Hdr;
    PVOID Reserved;
    ULONG TransferFlags; // USBD_TRANSFER_DIRECTION_IN for a device-to-host request
    ULONG TransferBufferLength;
    PVOID TransferBuffer;
    MDL* TransferBufferMDL;
    struct URB* UrbLink;
    _URB_HCD_AREA hca;
    UCHAR RequestTypeReservedBits;
    UCHAR Request;
    USHORT Value;
    USHORT Index;
    USHORT Reserved1;
};

struct URB {
    union {
        _URB_HEADER UrbHeader;
        _URB_SELECT_INTERFACE UrbSelectInterface;
        _URB_SELECT_CONFIGURATION UrbSelectConfiguration;
        _URB_PIPE_REQUEST UrbPipeRequest;
        _URB_GET_CURRENT_FRAME_NUMBER UrbGetCurrentFrameNumber;
        _URB_CONTROL_TRANSFER UrbControlTransfer;
        _URB_BULK_OR_INTERRUPT_TRANSFER UrbBulkOrInterruptTransfer;
        _URB_ISOCH_TRANSFER UrbIsochronousTransfer;
        _URB_CONTROL_DESCRIPTOR_REQUEST UrbControlDescriptorRequest;
        _URB_CONTROL_VENDOR_OR_CLASS_REQUEST UrbControlVendorClassRequest;
    };
};
using PURB = URB*;

// The size of an interface record with numEndpoints pipes (its fixed part alone for none).
#define GET_USBD_INTERFACE_SIZE(numEndpoints)                                                      \
    (sizeof(USBD_INTERFACE_INFORMATION) +                                                          \
     static_cast<SIZE_T>(numEndpoints) * sizeof(USBD_PIPE_INFORMATION) -                           \
     sizeof(USBD_PIPE_INFORMATION))
// The size of a SELECT_INTERFACE URB for an interface of totalPipes pipes.
#define GET_SELECT_INTERFACE_REQUEST_SIZE(totalPipes)                                              \
    (sizeof(_URB_SELECT_INTERFACE) +                                                               \
     static_cast<SIZE_T>(totalPipes) * sizeof(USBD_PIPE_INFORMATION) -                             \
     sizeof(USBD_PIPE_INFORMATION))
// The size of an isochronous URB of numberOfPackets packets.
#define GET_ISO_URB_SIZE(numberOfPackets)                                                          \
    (sizeof(_URB_ISOCH_TRANSFER) +                                                                 \
     static_cast<SIZE_T>(numberOfPackets) * sizeof(USBD_ISO_PACKET_DESCRIPTOR) -                   \
     sizeof(USBD_ISO_PACKET_DESCRIPTOR))

static_assert(sizeof(USBD_PIPE_INFORMATION) == 24);
static_assert(offsetof(USBD_INTERFACE_INFORMATION, Pipes) == 24);
static_assert(sizeof(_URB_HEADER) == 24);
static_assert(sizeof(USBD_ISO_PACKET_DESCRIPTOR) == 12);
static_assert(offsetof(_URB_CONTROL_VENDOR_OR_CLASS_REQUEST, RequestTypeReservedBits) ==
              offsetof(_URB_CONTROL_TRANSFER, SetupPacket));
