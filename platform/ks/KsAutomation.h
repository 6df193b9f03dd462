// The property sets the layer answers itself: on filters, KSPROPSETID_Pin (CTYPES, CINSTANCES,
// DATAFLOW, DATARANGES, DATAINTERSECTION through the pin's intersect handler) and
// KSPROPSETID_Topology (NODES, CONNECTIONS) from the descriptors; on pins,
// KSPROPSETID_Connection (STATE, DATAFORMAT) and KSPROPSETID_Stream (MASTERCLOCK). A driver's own
// item of the same set and id comes first.
#pragma once

#include "platform/ks/KsObject.h"

namespace ks {

const KSAUTOMATION_TABLE& FilterProperties();
const KSAUTOMATION_TABLE& PinProperties();

// The size protocol of variable data: with no data, the size and STATUS_BUFFER_OVERFLOW; with
// too little, STATUS_BUFFER_TOO_SMALL; otherwise success, Information the size.
NTSTATUS SizeReply(PIRP irp, ULONG needed, ULONG length);

} // namespace ks
