// IRP_MJ_DEVICE_CONTROL on a filter's, pin's or clock's file object: properties, methods, events,
// streaming and reset, each refused once the handle has begun to close.
#pragma once

#include "platform/ks/KsFileContext.h"

namespace ks {

NTSTATUS DispatchDeviceControl(PIRP irp);

// The request kinds; each completes the IRP unless a handler left it pending.
NTSTATUS HandleProperty(PIRP irp, FileContext& context);
NTSTATUS HandleEnableEvent(PIRP irp, FileContext& context);
NTSTATUS HandleDisableEvent(PIRP irp, FileContext& context);

} // namespace ks
