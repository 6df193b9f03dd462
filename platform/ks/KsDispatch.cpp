/*
 * Routes a device-control IRP by its control code, between an EnterRequest and a LeaveRequest on
 * the file's context. Property and event handlers work on that context, while streaming and reset
 * go to the Pin and are refused on objects that aren't pins. Each refusal completes the IRP on the
 * spot.
 */
#include "platform/ks/KsDispatch.h"

#include "platform/ks/KsPin.h"
#include "platform/ks/KsRequest.h"

namespace ks {

namespace {

NTSTATUS HandleMethod(PIRP irp) {
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    if (stack->Parameters.DeviceIoControl.InputBufferLength < sizeof(KSMETHOD))
        return CompleteIrp(irp, STATUS_INVALID_PARAMETER);
    // No object of the layer has method sets.
    return CompleteIrp(irp, STATUS_PROPSET_NOT_FOUND);
}

NTSTATUS HandleReset(PIRP irp, Pin& pin) {
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    const void* input = stack->Parameters.DeviceIoControl.Type3InputBuffer;
    if (stack->Parameters.DeviceIoControl.InputBufferLength < sizeof(KSRESET))
        return CompleteIrp(irp, STATUS_INVALID_PARAMETER);
    if (!input)
        return CompleteIrp(irp, STATUS_ACCESS_VIOLATION);
    // Copied once, so the value that pin.Reset acts on stays fixed even if the client rewrites its
    // buffer meanwhile.
    KSRESET reset;
    std::memcpy(&reset, input, sizeof reset);
    return CompleteIrp(irp, pin.Reset(reset));
}

} // namespace

NTSTATUS DispatchDeviceControl(PIRP irp) {
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    Header* header = HeaderOfFile(stack->FileObject);
    FileContext* context = FileContextOf(header);
    if (!context)
        return CompleteIrp(irp, STATUS_INVALID_DEVICE_REQUEST);
    if (!context->EnterRequest())
        return CompleteIrp(irp, STATUS_FILE_CLOSED);
    // Null when the object isn't a pin, which the stream and reset cases test before using it.
    Pin* pin = AsPin(header);
    NTSTATUS status;
    switch (stack->Parameters.DeviceIoControl.IoControlCode) {
    case IOCTL_KS_PROPERTY:
        status = HandleProperty(irp, *context);
        break;
    case IOCTL_KS_ENABLE_EVENT:
        status = HandleEnableEvent(irp, *context);
        break;
    case IOCTL_KS_DISABLE_EVENT:
        status = HandleDisableEvent(irp, *context);
        break;
    case IOCTL_KS_METHOD:
        status = HandleMethod(irp);
        break;
    case IOCTL_KS_WRITE_STREAM:
    case IOCTL_KS_READ_STREAM:
        status = pin ? pin->Stream(irp, stack->Parameters.DeviceIoControl.IoControlCode ==
                                            IOCTL_KS_WRITE_STREAM)
                     : CompleteIrp(irp, STATUS_INVALID_DEVICE_REQUEST);
        break;
    case IOCTL_KS_RESET_STATE:
        status = pin ? HandleReset(irp, *pin) : CompleteIrp(irp, STATUS_INVALID_DEVICE_REQUEST);
        break;
    default:
        status = CompleteIrp(irp, STATUS_INVALID_DEVICE_REQUEST);
        break;
    }
    // Every case breaks to here, because a return from inside the switch would leave EnterRequest
    // unpaired. The IRP may already be completed, so neither irp nor stack may be used from here
    // on.
    context->LeaveRequest();
    return status;
}

} // namespace ks
