// The USB request set of the control filter: one class-interface control request from user mode
// to the device, in (get) or out (set).
#include "driver/ControlFilterItems.h"
#include "driver/KsDeviceContext.h"

#include <cstring>

const KSPROPERTY_ITEM ControlFilter::RequestItems[RequestItemCount] = {
    CONTROL_GET_SET(KSPROPERTY_UAREQUEST_TRANSFER, GetTransferHandler, SetTransferHandler,
                    sizeof(UaRequestTransfer), UaRequestMinData),
};

CONTROL_HANDLER(GetTransfer)
CONTROL_HANDLER(SetTransfer)

NTSTATUS ControlFilter::GetTransfer(PIRP irp, PKSIDENTIFIER request, PVOID data) {
    return Transfer(irp, request, data, true);
}

NTSTATUS ControlFilter::SetTransfer(PIRP irp, PKSIDENTIFIER request, PVOID data) {
    return Transfer(irp, request, data, false);
}

NTSTATUS ControlFilter::Transfer(PIRP irp, PKSIDENTIFIER request, PVOID data, bool in) {
    UsbAudioDevice* device = AnyDevice();
    if (device == nullptr)
        return STATUS_UNSUCCESSFUL;
    if (request == nullptr || data == nullptr)
        return STATUS_INVALID_PARAMETER;
    // The device must not move more bytes than the data buffer holds.
    UaRequestTransfer transfer;
    std::memcpy(&transfer, request, sizeof transfer);
    const ULONG dataLength =
        IoGetCurrentIrpStackLocation(irp)->Parameters.DeviceIoControl.OutputBufferLength;
    if (transfer.Length > dataLength)
        return STATUS_BUFFER_TOO_SMALL;
    return in ? device->ControlRequestIn(request, data) : device->ControlRequestOut(request, data);
}
