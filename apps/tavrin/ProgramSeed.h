// What an installer and the device-control service leave for the program on the simulated
// machine: the installer's values under the common key and the plugged device's instance with
// the path of its control filter.
#pragma once

namespace MachineSim {
class Machine;
}

namespace Tavrin {

// False when the registry refused a value or the machine has no control filter.
bool SeedProgram(MachineSim::Machine& machine);

} // namespace Tavrin
