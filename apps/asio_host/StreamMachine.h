// The real-time simulated machine a host streams on (the test host and the half-buffer benchmark):
// the bus's frame clock keeps time as hardware does, and the device's OUT log keeps only the
// packet it records, so that a run of any length neither grows it nor allocates on the bus's
// frame path (the host checks each packet as it arrives).
#pragma once

#include "sim/machine/Machine.h"

namespace AsioHost {

// `base` (the device variant and its options) made a real-time streaming machine.
MachineSim::MachineOptions StreamMachineOptions(MachineSim::MachineOptions base = {});

} // namespace AsioHost
