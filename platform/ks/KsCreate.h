// IRP_MJ_CREATE on a KS device: a filter from a reference string, a pin on a filter's file object
// (KSSTRING_Pin, then "\" and the KSPIN_CONNECT with its format), a clock on a pin's
// (KSSTRING_Clock, then "\" and the KSCLOCK_CREATE).
#pragma once

#include "platform/ks/KsObject.h"

namespace ks {

// Creates the object and completes the request.
NTSTATUS CreateObject(Device& device, PIRP irp);

} // namespace ks
