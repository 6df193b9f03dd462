/*
 * Answers the library's operations by finding the device for an identity and passing the work to
 * its DriverDevice, while the core holds the connections. Find and FindDevices fill the device
 * list from the registry; requests and sets then also need a connection, which Reach checks.
 * m_lock guards only the list, and lookups release it before they call a device. It must not be
 * held while the core stops its delivery thread, because a callback may call back in here and need
 * it.
 */
#include "outside/Pellicor/DeviceBackend.h"

#include "outside/Pellicor/ServiceRegistry.h"

#include <algorithm>
#include <cstring>

#ifndef PELLICOR_SIM_NAME
// Used when the build defines no name; the core puts it in its unload line.
#define PELLICOR_SIM_NAME "PellicorDevice"
#endif

namespace pellicor {

using VX::ParamValue;
using VX::ParamValues;
using VX::Variant;
using VX::VariantType;

namespace {

// The IDs a range request can reach, ascending.
constexpr std::int32_t kSpecialIds[] = {kLatencies, -242, -241, -240, kDeviceName, kDeviceReady};

// Null for a device that is not given as a text, which Find then treats as unknown.
const char* IdentityOf(const Variant& device) {
    return device.GetType() == VariantType::String ? device.GetString() : nullptr;
}

} // namespace

DeviceBackend& DeviceBackend::Instance() {
    static DeviceBackend backend;
    return backend;
}

DeviceBackend::DeviceBackend() : m_core(PELLICOR_SIM_NAME) {}

DeviceBackend::~DeviceBackend() {
    // Delivery ends while the devices still exist, since a running callback may call in and use
    // them. The devices then go before m_core, to which each was given a reference.
    m_core.ReleaseAll();
    m_devices.clear();
}

void DeviceBackend::ScanRegistry() {
    // The registry is read before the lock is taken, so other lookups do not wait for it.
    std::vector<Registration> registrations = ReadRegistrations();
    std::lock_guard lock(m_lock);
    for (const Registration& registration : registrations) {
        // The list includes the entries added earlier in this loop, so a repeated identity is
        // added once. A known device keeps the information it was created with, and one whose
        // registration is gone stays in the list.
        const bool known = std::any_of(m_devices.begin(), m_devices.end(), [&](const auto& d) {
            return d->Identity() == registration.identity;
        });
        if (!known)
            m_devices.push_back(
                std::make_unique<DriverDevice>(registration.identity, registration.info, m_core));
    }
}

DriverDevice* DeviceBackend::Find(const Variant& device) {
    const char* identity = IdentityOf(device);
    if (!identity)
        return nullptr;
    // The first pass searches the known devices and only a miss pays for a registry scan. The lock
    // is taken anew in each pass because ScanRegistry locks it too. The pointer returned stays
    // good while the list grows, as the list holds pointers to the devices, but not past Reset.
    for (int pass = 0; pass < 2; ++pass) {
        if (pass == 1)
            ScanRegistry();
        std::lock_guard lock(m_lock);
        for (const auto& known : m_devices)
            if (known->Identity() == identity)
                return known.get();
    }
    return nullptr;
}

std::int32_t DeviceBackend::Reach(const Variant& device, DriverDevice*& target) {
    target = Find(device);
    if (!target)
        return kUnknownDevice;
    if (!m_core.IsConnected(target->Identity()))
        return kNotConnected;
    return 0;
}

std::int32_t DeviceBackend::FindDevices(Variant& out) {
    ScanRegistry();
    std::vector<DriverDevice*> devices;
    {
        // Only the pointers are copied under the lock; IsPresent is then asked without it, so a
        // slow device does not block other lookups.
        std::lock_guard lock(m_lock);
        for (const auto& device : m_devices)
            devices.push_back(device.get());
    }
    std::vector<Variant> found;
    for (DriverDevice* device : devices)
        if (device->IsPresent())
            found.push_back(TextValue(device->Identity().c_str()));
    out.SetElements(found.data(), static_cast<ULONG>(found.size()));
    return 0;
}

std::int32_t DeviceBackend::Connect(const Variant& device, VX::XctlParamValuesCallback callback,
                                    void* context) {
    DriverDevice* target = Find(device);
    if (!target)
        return kUnknownDevice;
    return target->Connect(callback, context, !m_core.RemoteProcessMissing()) ? 0 : kNotPlugged;
}

std::int32_t DeviceBackend::RequestRanges(const Variant& device, const VX::ParamRanges& ranges) {
    std::vector<VX::ParamRange> wanted;
    // Arguments are read before the device is looked up, so a bad range on an unknown device gives
    // kBadArgument.
    if (!ReadRanges(ranges, wanted))
        return kBadArgument;
    DriverDevice* target = nullptr;
    if (std::int32_t refused = Reach(device, target))
        return refused;
    // Only the IDs a device has are looked for, so that a huge range costs nothing more.
    std::vector<std::int32_t> ids(std::begin(kSpecialIds), std::end(kSpecialIds));
    for (std::uint32_t offset = 0; offset < kParamCount; ++offset)
        ids.push_back(kFirstDeviceParam + static_cast<std::int32_t>(offset));
    std::vector<ParamValue> asked;
    for (const VX::ParamRange& range : wanted) {
        // The end is exclusive and computed in 64 bits, so a range that reaches past the largest
        // 32-bit ID does not wrap. A range of 3 from -242 ends at -239 and picks -242, -241 and
        // -240. An ID covered by two ranges is asked for twice.
        const std::int64_t end = static_cast<std::int64_t>(range.first) + range.count;
        for (std::int32_t id : ids)
            if (id >= range.first && id < end)
                asked.emplace_back(id, Variant(), Variant());
    }
    target->Deliver(asked);
    return 0;
}

std::int32_t DeviceBackend::RequestValues(const Variant& device,
                                          const VX::ParamDescriptors& wanted) {
    std::vector<ParamValue> asked;
    if (!ReadDescriptors(wanted, asked))
        return kBadArgument;
    DriverDevice* target = nullptr;
    if (std::int32_t refused = Reach(device, target))
        return refused;
    target->Deliver(asked);
    return 0;
}

std::int32_t DeviceBackend::GetValue(const Variant& device, std::int32_t id, Variant& out) {
    // Find and not Reach: a value can be read without a connection.
    DriverDevice* target = Find(device);
    if (!target)
        return kUnknownDevice;
    Variant value;
    if (std::int32_t refused = target->Get(id, value))
        return refused;
    // Reached only when the read succeeded, so out keeps its content on a refusal.
    out.Assign(value);
    return 0;
}

std::int32_t DeviceBackend::SetValue(const Variant& device, const VX::ParamDescriptor& descriptor,
                                     const Variant& value) {
    DriverDevice* target = nullptr;
    if (std::int32_t refused = Reach(device, target))
        return refused;
    // Set's own result is passed on, so a refusal by the device reaches the caller unchanged.
    return target->Set(descriptor, value);
}

std::int32_t DeviceBackend::Disconnect(const Variant& device) {
    DriverDevice* target = Find(device);
    if (!target)
        return kUnknownDevice;
    // Drop removes all connections of the device and, unless called from the delivery thread,
    // waits for a running callback of theirs, so the device is stopped only after that.
    if (!m_core.Drop(target->Identity()))
        return kNotConnected;
    // The last connection gone, nothing watches the device or holds its filter open.
    if (!m_core.IsConnected(target->Identity())) {
        // A connection found by the test above was made since the drop. Another can still arrive
        // before the stop, and this point lets a test place one in that gap.
        m_core.Pause("last connection gone");
        target->StopUnlessConnected();
    }
    return 0;
}

std::int32_t DeviceBackend::IsConnected(const Variant& device) {
    DriverDevice* target = Find(device);
    if (!target)
        return kUnknownDevice;
    // The answer is 0 for an open device and 1 for one that is not, and it comes from the device
    // itself, not from the core's connections.
    return target->IsOpen() ? 0 : 1;
}

std::int32_t DeviceBackend::GetInfo(const Variant& device, BYTE* info) {
    DriverDevice* target = Find(device);
    if (!target)
        return kUnknownDevice;
    // The caller's buffer must hold kDeviceInfoSize bytes; no length is passed in to check.
    std::memcpy(info, target->Info(), VX::Xctl::kDeviceInfoSize);
    return 0;
}

void DeviceBackend::ReleaseAll() {
    // Comes before the lock: it may join the delivery thread, whose callback could be waiting for
    // m_lock in Find.
    m_core.ReleaseAll();
    std::lock_guard lock(m_lock);
    for (const auto& device : m_devices)
        device->StopUnlessConnected();
}

void DeviceBackend::Reset() {
    // The same order as in ReleaseAll, for the same reason. Clearing the list then destroys the
    // devices, so no pointer from Find may be in use by then.
    m_core.Reset();
    std::lock_guard lock(m_lock);
    m_devices.clear();
}

} // namespace pellicor
