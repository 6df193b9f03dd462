// DeviceBackend: the driver-backed backend of the stand-in client library ("PellicorDevice"):
// the devices are those the library's service has recorded in the registry, and their values
// are the kernel driver's, read and written through property requests on each device's control
// filter. Connections and their delivery are the core's (ClientCore.h).
//
// Devices. Every key <common key>\<A>\Instances\<B> of the 32-bit view with a text "LastPath"
// is a device; A and B are the 32 hexadecimal digits of bytes 0-15 and 152-167 of its
// information block, and its identity is the text "<A>:<B>". The block is zero but for those
// bytes and the watch flag (byte 252, set: the engine watches the device's connection). The
// device's control filter is opened by its "LastPath" as the registry holds it at that moment,
// as the ASIO driver opens it. A find lists the devices whose filter is open or whose path opens.
//
// Parameters (F = 0, the engine's first ID), read when asked and re-read on every device event:
// - F+0, F+1: KSPROPERTY_UADEVICE_VERSION words 3 and 5 (int32);
// - F+2: BUFFER_SIZE (int32); set: BUFFER_SIZE;
// - F+3: [minimum, maximum, granularity] of KSPROPERTY_UAASIO_BUFFER_SIZE_RANGE (int32), a
//   granularity below 1 as -1;
// - F+4: SAMPLE_RATE as a double; set: SAMPLE_RATE, from an integral number 1 .. 2^32 - 1;
// - F+5: [selected index, locked index or -1, then the rate of every SAMPLE_RATE_ENTRY as a
//   double] from SAMPLE_RATE_STATE (int32 indices; entries of one generation);
// - F+6: CLOCK_SOURCE's third word (int32); set: CLOCK_SOURCE with the first two words read;
// - F+7: one [type code, index] per source (int32), the type code being the first word of its
//   CLOCK_SOURCE_INFO (0 = internal);
// - F+8: SYNC_STATE (int32); F+9: STREAMING (bool); F+10: KEEP_STREAMING (bool).
// - -2 (bool): true once the filter is open and VERSION answers; false when the notification
//   event fires or VERSION fails, after which the filter is opened again once its path opens.
//   A connection's first batch carries it, empty instead while the driver-interface process is
//   missing (the test has made the default remote answer a failure).
// - -8: INFO's function name (UTF-8 text); -244: KSPROPERTY_UAASIO_LATENCIES, 8 bytes.
// - -240, -241, -242: the ASIO driver's monitoring values, held by the library as the scripted
//   backend holds them.
// Any other ID reads nothing and is refused; a set of another ID, of a value of the wrong type,
// or one the driver refuses returns a negative result and delivers nothing. An accepted set is
// echoed: the value read back, with the other values it changed, as one batch.
#pragma once

#include "outside/Pellicor/ClientCore.h"
#include "outside/Pellicor/DriverDevice.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace pellicor {

class DeviceBackend {
public:
    // The one backend of the loaded module; destroyed at the unload.
    static DeviceBackend& Instance();
    DeviceBackend(const DeviceBackend&) = delete;
    DeviceBackend& operator=(const DeviceBackend&) = delete;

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
    // Ends every connection, watch thread and open filter.
    void ReleaseAll();
    // ReleaseAll, and forgets the devices, the remote script and the failures.
    void Reset();

private:
    DeviceBackend();
    ~DeviceBackend();

    // Adds the devices recorded in the registry that are not known yet.
    void ScanRegistry();
    // A known device by identity (a text), scanning the registry when it is not yet known.
    DriverDevice* Find(const VX::Variant& device);
    // The device, connected: 0, else the library's refusal.
    std::int32_t Reach(const VX::Variant& device, DriverDevice*& target);

    // Declared first, so that it outlives the devices and its "unload" line comes last.
    ClientCore m_core;
    // Guards the list; devices are never destroyed but by Reset and the unload.
    std::mutex m_lock;
    std::vector<std::unique_ptr<DriverDevice>> m_devices;
};

} // namespace pellicor
