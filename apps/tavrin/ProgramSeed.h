// What an installer and the device-control service leave for the program on the simulated
// machine: the installer's values under the common key (the driver-backed client library
// "PellicorDevice.dll", the product code and its uninstall entry), seeded as the machine boots,
// and the plugged device's instance with the path of its control filter, recorded once the
// filter is there (again after a re-plug).
#pragma once

#include "sim/machine/Machine.h"

namespace Tavrin {

// Real time, the installer's values seeded at the boot.
MachineSim::MachineOptions ProgramMachineOptions();

// The service's step for the machine's device; false when the registry refused the value or the
// machine has no control filter.
bool RecordPluggedDevice(MachineSim::Machine& machine);

} // namespace Tavrin
