// Control requests: class requests, sampling frequency, pipe requests, the bus frame and the
// topology address.
#include "driver/usb/UsbTransport.h"

#include "driver/MutexLock.h"

#include "platform/usb/UsbAudioDescriptors.h"

#include <cstring>

namespace {

// Sends control requests down the USB stack and returns once they are finished. Every class
// request goes through SendControl; the three general class-request methods hold requestMutex
// around it, while the rate and clock-selector methods call it directly. SendControl, PipeRequest
// and the passive-level frame query each fill a URB and hand it to SubmitUrbSync, whereas the
// topology query builds and awaits its own IRP. SetRate and ApplyRate program an endpoint or a
// clock source respectively, and share sampleRate and effectiveRate, which change only when no
// request failed.
constexpr ULONG kReadFlags = USBD_TRANSFER_DIRECTION_IN | USBD_SHORT_TRANSFER_OK;
// The control selector belongs in the high byte of wValue, and the low byte stays 0.
// SendEndpointRate and ApplyRate share this value.
constexpr USHORT kSamplingFrequency = USB_AUDIO_SAMPLING_FREQ_CONTROL << 8;

} // namespace

// Takes no lock itself. The URB is freed as soon as SubmitUrbSync returns, and callers pass
// buffers from their own stack, so both rely on the transfer being over by then. Only the status
// comes back: after a short read the caller does not learn how many bytes arrived.
NTSTATUS UsbTransport::SendControl(USHORT function, ULONG flags, UCHAR request, USHORT value,
                                   USHORT index, PVOID buffer, ULONG length) {
    auto* urb = static_cast<PURB>(ExAllocatePoolWithTag(
        NonPagedPool, sizeof(_URB_CONTROL_VENDOR_OR_CLASS_REQUEST), UsbUrbTag));
    if (urb == nullptr)
        return STATUS_INSUFFICIENT_RESOURCES;
    // Clearing the whole block also leaves the MDL and link fields null, so the USB stack takes
    // the data from TransferBuffer.
    std::memset(urb, 0, sizeof(_URB_CONTROL_VENDOR_OR_CLASS_REQUEST));
    _URB_CONTROL_VENDOR_OR_CLASS_REQUEST& c = urb->UrbControlVendorClassRequest;
    c.Hdr.Length = sizeof(_URB_CONTROL_VENDOR_OR_CLASS_REQUEST);
    c.Hdr.Function = function;
    c.TransferFlags = flags;
    c.TransferBuffer = buffer;
    c.TransferBufferLength = length;
    c.Request = request;
    c.Value = value;
    c.Index = index;
    const NTSTATUS status = SubmitUrbSync(urb);
    ExFreePoolWithTag(urb, UsbUrbTag);
    return status;
}

NTSTATUS UsbTransport::ClassRequest(ULONG transferFlags, const UsbClassRequestBlock* block,
                                    PVOID buffer) {
    // The buffer must be non-null even when block->length is 0. Both checks come before the lock,
    // so a bad call never waits for the mutex.
    if (block == nullptr || buffer == nullptr)
        return STATUS_INVALID_PARAMETER;
    MutexLock lock(requestMutex);
    return SendControl(URB_FUNCTION_CLASS_INTERFACE, transferFlags, block->bRequest, block->wValue,
                       block->wIndex, buffer, block->length);
}

NTSTATUS UsbTransport::ClassCurRequest(USHORT value, USHORT index, PVOID buffer, ULONG length,
                                       bool write) {
    MutexLock lock(requestMutex);
    return SendControl(URB_FUNCTION_CLASS_INTERFACE, write ? 0 : kReadFlags, USB_AUDIO_SET_CUR,
                       value, index, buffer, length);
}

NTSTATUS UsbTransport::ClassRequestEx(bool write, UCHAR request, USHORT value, USHORT index,
                                      PVOID buffer, ULONG length) {
    MutexLock lock(requestMutex);
    return SendControl(URB_FUNCTION_CLASS_INTERFACE, write ? 0 : kReadFlags, request, value, index,
                       buffer, length);
}

// The rate travels as three little-endian bytes: 48000 is 0x00BB80 and goes out as 80 BB 00.
// wIndex carries the endpoint address, because the request is directed at an endpoint and not at
// an interface.
NTSTATUS UsbTransport::SendEndpointRate(const UsbPipe* pipe, ULONG rate) {
    UCHAR bytes[3];
    UsbWriteLe24(bytes, rate);
    return SendControl(URB_FUNCTION_CLASS_ENDPOINT, 0, USB_AUDIO_SET_CUR, kSamplingFrequency,
                       pipe->info.EndpointAddress, bytes, sizeof(bytes));
}

// Programs the first playback and the first capture pipe. A rate equal to the stored one returns
// early unless force is set, and having neither pipe is an error.
NTSTATUS UsbTransport::SetRate(ULONG rate, bool force) {
    if (rate == sampleRate && !force)
        return STATUS_SUCCESS;
    const UsbPipe* playback = FindPipe([](const UsbPipe& p) { return p.IsAudio() && !p.IsIn(); });
    const UsbPipe* capture = FindPipe([](const UsbPipe& p) { return p.IsAudio() && p.IsIn(); });
    if (playback == nullptr && capture == nullptr)
        return STATUS_UNSUCCESSFUL;
    NTSTATUS status = STATUS_SUCCESS;
    for (const UsbPipe* pipe : {playback, capture}) {
        // A format that lists exactly one discrete rate has nothing to program.
        if (pipe == nullptr || pipe->endpoint.rateCount == 1)
            continue;
        const NTSTATUS sent = SendEndpointRate(pipe, rate);
        // The first failure is the one reported, but the other pipe is still sent its rate. A
        // single failure keeps the old sampleRate, so a repeated call with the new rate sends both
        // again.
        if (NT_SUCCESS(status) && !NT_SUCCESS(sent))
            status = sent;
    }
    if (NT_SUCCESS(status)) {
        sampleRate = rate;
        effectiveRate.store(rate);
    }
    return status;
}

NTSTATUS UsbTransport::ApplyRate(ULONG rate, bool force) {
    if (rate == sampleRate && !force)
        return STATUS_SUCCESS;
    // With no clock source, or one marked as internal and fixed, nothing is sent and the rate is
    // simply recorded as current. Otherwise the source's ID goes in the high byte of wIndex, so ID
    // 0x29 gives 0x2900, and the rate takes four bytes instead of three.
    if (clock.sourceId != 0 && !clock.sourceInternalFixed) {
        UCHAR bytes[4];
        UsbWriteLe32(bytes, rate);
        const NTSTATUS status =
            SendControl(URB_FUNCTION_CLASS_INTERFACE, 0, USB_AUDIO2_CUR, kSamplingFrequency,
                        static_cast<USHORT>(clock.sourceId << 8), bytes, sizeof(bytes));
        if (!NT_SUCCESS(status))
            return status;
    }
    sampleRate = rate;
    effectiveRate.store(rate);
    return STATUS_SUCCESS;
}

// A device without a selector counts as success. The value is cut to one byte, so 256 would be
// sent as 0.
NTSTATUS UsbTransport::SetClockSelector(ULONG value) {
    if (clock.selectorId == 0)
        return STATUS_SUCCESS;
    UCHAR byte = static_cast<UCHAR>(value);
    return SendControl(URB_FUNCTION_CLASS_INTERFACE, 0, USB_AUDIO2_CUR,
                       USB_AUDIO2_CX_CLOCK_SELECTOR_CONTROL << 8,
                       static_cast<USHORT>(clock.selectorId << 8), &byte, 1);
}

NTSTATUS UsbTransport::PipeRequest(UsbPipe* pipe, USHORT function) {
    // The URB lives on this stack frame, which is valid only because SubmitUrbSync does not return
    // before the URB is done with.
    _URB_PIPE_REQUEST request = {};
    request.Hdr.Length = sizeof(_URB_PIPE_REQUEST);
    request.Hdr.Function = function;
    request.PipeHandle = pipe->info.PipeHandle;
    return SubmitUrbSync(reinterpret_cast<PURB>(&request));
}

NTSTATUS UsbTransport::QueryCurrentFrame(ULONG* frame) {
    // Above passive level the thread must not block on a URB, so the frame comes from the bus
    // interface's direct call, and without that interface the query fails. On the URB path *frame
    // is written only on success.
    if (KeGetCurrentIrql() != PASSIVE_LEVEL) {
        if (!haveBusInterface || busInterface.QueryBusTime == nullptr)
            return STATUS_UNSUCCESSFUL;
        return busInterface.QueryBusTime(busInterface.BusContext, frame);
    }
    _URB_GET_CURRENT_FRAME_NUMBER request = {};
    request.Hdr.Length = sizeof(_URB_GET_CURRENT_FRAME_NUMBER);
    request.Hdr.Function = URB_FUNCTION_GET_CURRENT_FRAME_NUMBER;
    const NTSTATUS status = SubmitUrbSync(reinterpret_cast<PURB>(&request));
    if (NT_SUCCESS(status))
        *frame = request.FrameNumber;
    return status;
}

NTSTATUS UsbTransport::GetTopologyAddress(USB_TOPOLOGY_ADDRESS* address) {
    KEVENT done;
    KeInitializeEvent(&done, NotificationEvent, FALSE);
    IO_STATUS_BLOCK result = {};
    PIRP irp = IoBuildDeviceIoControlRequest(IOCTL_INTERNAL_USB_GET_TOPOLOGY_ADDRESS,
                                             owner->GetLowerDeviceObject(), nullptr, 0, nullptr, 0,
                                             TRUE, &done, &result);
    if (irp == nullptr)
        return STATUS_INSUFFICIENT_RESOURCES;
    IoGetNextIrpStackLocation(irp)->Parameters.Others.Argument1 = address;
    // The event's address doubles as the remove-lock tag: it is unique to this call, and the
    // release below must pass the same one.
    NTSTATUS status = owner->AcquireRemoveLock(&done);
    if (!NT_SUCCESS(status)) {
        IoFreeIrp(irp);
        return STATUS_UNSUCCESSFUL;
    }
    status = CallLower(irp);
    if (status == STATUS_PENDING) {
        // The IRP still refers to done and result on this stack, so returning before completion
        // would let the I/O manager write into a dead frame. The final status is then in result,
        // not in what CallLower returned.
        KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, nullptr);
        status = result.Status;
    }
    owner->ReleaseRemoveLock(&done);
    return status;
}
