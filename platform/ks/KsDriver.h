// The drivers that KsInitializeDriver registered, with their device descriptors, and the layer's
// dispatch routines that their driver objects carry.
#pragma once

#include "platform/ks/KsObjects.h"

namespace ks {

// The descriptor the driver registered (null when it gave none or never registered).
const KSDEVICE_DESCRIPTOR* RegisteredDescriptor(PDRIVER_OBJECT driver);

} // namespace ks
