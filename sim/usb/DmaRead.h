// The host controller's fetch of an OUT packet from host memory. The driver may still be writing
// those bytes (frames it sent in place and refreshes until the bus reads them), and nothing on the
// real bus orders the two: only the driver's lead keeps them apart. The fetch is therefore made
// outside the thread checker's view, and a packet caught mid-write arrives torn, as it would on
// the wire, where the device's log shows it.
#pragma once

#include <cstddef>

namespace UsbSim {

void DmaRead(void* to, const void* from, std::size_t bytes);

} // namespace UsbSim
