// SimBackend: the scripted backend of the stand-in client library: devices that exist only in
// memory, set up and changed by a test through the control API (PellicorSim.h).
//
// Model: a connection gets [-2 = <its -2 value>] first, then one batch per request, per
// accepted set (the value the device took) and per change the test makes. Requests and sets
// reach a connected device only; a device no longer connected refuses them. Connections and
// their delivery are the core's (ClientCore.h); the devices are guarded by the backend's own
// lock, taken before the core's.
#pragma once

#include "outside/Pellicor/ClientCore.h"
#include "outside/Pellicor/SimDevice.h"

#include <mutex>
#include <string>
#include <vector>

namespace pellicor {

class SimBackend {
public:
    // The one backend of the loaded module; destroyed at the unload.
    static SimBackend& Instance();
    SimBackend(const SimBackend&) = delete;
    SimBackend& operator=(const SimBackend&) = delete;

    ClientCore& Core() { return m_core; }

    // The library's operations; the arguments are already checked for null.
    std::int32_t FindDevices(VX::Variant& out);
    std::int32_t Connect(const VX::Variant& device, VX::XctlParamValuesCallback callback,
                         void* context);
    std::int32_t RequestRanges(const VX::Variant& device, const VX::ParamRanges& ranges);
    std::int32_t RequestValues(const VX::Variant& device, const VX::ParamDescriptors& wanted);
    std::int32_t GetValue(const VX::Variant& device, std::int32_t id, VX::Variant& out);
    std::int32_t SetValue(const VX::Variant& device, const VX::ParamDescriptor& descriptor,
                          const VX::Variant& value);
    std::int32_t Disconnect(const VX::Variant& device);
    std::int32_t IsConnected(const VX::Variant& device);
    std::int32_t GetInfo(const VX::Variant& device, BYTE* info);
    void ReleaseAll();

    // The test control API.
    void Reset();
    std::int32_t AddDevice(const char* identity, std::int32_t firstParamId);
    std::int32_t RemoveDevice(const char* identity);
    std::int32_t SetInfo(const char* identity, const BYTE* info);
    std::int32_t SetDeviceValue(const char* identity, std::int32_t id, const VX::Variant& value,
                                bool deliver);
    std::int32_t SetPlugged(const char* identity, bool plugged);

private:
    SimBackend();
    ~SimBackend() = default;

    SimDevice* FindLocked(const VX::Variant& device);
    SimDevice* FindLocked(const std::string& identity);
    // The device, plugged in (and connected when asked): 0, else the library's refusal.
    std::int32_t ReachLocked(const VX::Variant& device, bool connected, SimDevice*& target);

    // Declared first, so that it outlives the devices and its "unload" line comes last.
    ClientCore m_core;
    std::mutex m_lock;
    std::vector<SimDevice> m_devices;
};

} // namespace pellicor
