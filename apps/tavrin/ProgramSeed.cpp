/*
 * Fills the simulated machine's registry in two steps: the installer's values through a seed hook,
 * and later the device's instance, which needs the machine's control path.
 */
#include "apps/tavrin/ProgramSeed.h"

#include "sim/service/ClientService.h"

#include <iostream>

namespace Tavrin {

MachineSim::MachineOptions ProgramMachineOptions() {
    MachineSim::MachineOptions options;
    options.clock = NtSim::ClockMode::RealTime;
    options.seed = [] {
        // The hook returns nothing, so a refusal is only printed.
        if (!ServiceSim::SeedInstallerValues(ServiceSim::ProgramInstallerValues()))
            std::cerr << "Tavrin: the registry refused the installer's values\n";
    };
    return options;
}

bool RecordPluggedDevice(MachineSim::Machine& machine) {
    const std::u16string path = machine.ControlPath();
    return !path.empty() && ServiceSim::RecordInstance(ServiceSim::MakeDeviceInfo(1), path);
}

} // namespace Tavrin
