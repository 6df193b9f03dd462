#include "apps/asio_host/ProductSeed.h"

#include "outside/Pellicor/PellicorSim.h"
#include "platform/win32/Modules.h"
#include "sim/service/ClientService.h"

namespace AsioHost {

bool SeedProductDevice(const std::u16string& controlPath, HMODULE& clientLibrary) {
    constexpr char kDevice[] = "dev-1";
    clientLibrary = LoadLibraryW(u"Pellicor.dll");
    pellicor::PellicorSimControl control(clientLibrary);
    // clientLibrary is already assigned here, so the caller has it on failure too.
    if (!control.IsBound())
        return false;
    control.Reset();
    const ServiceSim::DeviceInfoBlock info = ServiceSim::MakeDeviceInfo(1);
    return control.AddDevice(kDevice, 0) == 0 && control.SetInfo(kDevice, info.data()) == 0 &&
           ServiceSim::SeedInstallerValues() && ServiceSim::RecordInstance(info, controlPath);
}

} // namespace AsioHost
