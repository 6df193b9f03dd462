#include "apps/tavrin/ProgramSeed.h"

#include "sim/machine/Machine.h"
#include "sim/service/ClientService.h"

namespace Tavrin {

bool SeedProgram(MachineSim::Machine& machine) {
    const std::u16string path = machine.ControlPath();
    return !path.empty() && ServiceSim::SeedInstallerValues() &&
           ServiceSim::RecordInstance(ServiceSim::MakeDeviceInfo(1), path);
}

} // namespace Tavrin
