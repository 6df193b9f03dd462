/*
 * Answers the client library's calls from a list of devices in memory and hands everything a
 * connection should receive to the core as batches. Client calls find their device by identity,
 * check that it can be reached, read or change it, and queue the outcome; the test's calls change
 * the same devices without the client's checks. One lock guards the list and is held while a batch
 * is queued, so batches enter the core in the order of the changes they report. Calls that end
 * connections go to the core with that lock free.
 */
#include "outside/Pellicor/SimBackend.h"

#include <cstring>

#ifndef PELLICOR_SIM_NAME
#define PELLICOR_SIM_NAME "Pellicor"
#endif

namespace pellicor {

using VX::ParamValue;
using VX::ParamValues;
using VX::Variant;
using VX::VariantType;

SimBackend& SimBackend::Instance() {
    static SimBackend backend;
    return backend;
}

SimBackend::SimBackend() : m_core(PELLICOR_SIM_NAME) {}

// The caller holds m_lock and keeps it while using the result: the pointer leads into the vector,
// whose elements move when a device is added or removed.
SimDevice* SimBackend::FindLocked(const std::string& identity) {
    for (SimDevice& device : m_devices)
        if (device.Identity() == identity)
            return &device;
    return nullptr;
}

SimDevice* SimBackend::FindLocked(const Variant& device) {
    // A value of another type, or a string without text, finds no device, which callers report
    // like an unknown identity.
    const char* text = device.GetType() == VariantType::String ? device.GetString() : nullptr;
    return text ? FindLocked(std::string(text)) : nullptr;
}

// The order of the tests decides the answer: an unplugged device gives kNotPlugged whether or not
// it is connected. target is set in that case too, so callers go by the result and not by the
// pointer.
std::int32_t SimBackend::ReachLocked(const Variant& device, bool connected, SimDevice*& target) {
    target = FindLocked(device);
    if (!target)
        return kUnknownDevice;
    if (!target->IsPlugged())
        return kNotPlugged;
    if (connected && !m_core.IsConnected(target->Identity()))
        return kNotConnected;
    return 0;
}

std::int32_t SimBackend::FindDevices(Variant& out) {
    std::vector<Variant> found;
    {
        // The identities are copied under the lock, and the caller's variant is filled after it is
        // released.
        std::lock_guard lock(m_lock);
        for (const SimDevice& device : m_devices)
            if (device.IsPlugged())
                found.push_back(TextValue(device.Identity().c_str()));
    }
    out.SetElements(found.data(), static_cast<ULONG>(found.size()));
    return 0;
}

std::int32_t SimBackend::Connect(const Variant& device, VX::XctlParamValuesCallback callback,
                                 void* context) {
    std::lock_guard lock(m_lock);
    SimDevice* target = nullptr;
    // Passes false for connected, since the connection is only being made here.
    if (std::int32_t refused = ReachLocked(device, false, target))
        return refused;
    Variant ready;
    // Read under the same lock that covers the connect, so that SetPlugged cannot change the state
    // between the two and leave the first batch out of date.
    target->Get(kDeviceReady, ready);
    m_core.Connect(target->Identity(), callback, context, ready);
    return 0;
}

std::int32_t SimBackend::RequestRanges(const Variant& device, const VX::ParamRanges& ranges) {
    std::vector<VX::ParamRange> wanted;
    // The caller's ranges are copied and checked before the lock is taken; a bad one refuses the
    // whole request.
    if (!ReadRanges(ranges, wanted))
        return kBadArgument;
    std::lock_guard lock(m_lock);
    SimDevice* target = nullptr;
    if (std::int32_t refused = ReachLocked(device, true, target))
        return refused;
    std::vector<ParamValue> values;
    for (const VX::ParamRange& range : wanted) {
        // Computed in 64 bits, since a first ID near the top of the 32-bit range plus its count
        // would overflow. The end is exclusive: first 100 with count 11 gives 111 and covers 100
        // to 110. IDs without a value are skipped, and overlapping ranges list a value twice.
        const std::int64_t end = static_cast<std::int64_t>(range.first) + range.count;
        for (auto it = target->Values().lower_bound(range.first);
             it != target->Values().end() && it->first < end; ++it)
            values.emplace_back(it->first, Variant(), it->second);
    }
    m_core.Queue(target->Identity(), values);
    return 0;
}

std::int32_t SimBackend::RequestValues(const Variant& device, const VX::ParamDescriptors& wanted) {
    std::vector<ParamValue> asked;
    if (!ReadDescriptors(wanted, asked))
        return kBadArgument;
    std::lock_guard lock(m_lock);
    SimDevice* target = nullptr;
    if (std::int32_t refused = ReachLocked(device, true, target))
        return refused;
    std::vector<ParamValue> values;
    // An ID the device has no value for is left out of the batch and does not fail the request.
    for (ParamValue& one : asked)
        if (target->Get(one.id, one.value))
            values.push_back(one);
    m_core.Queue(target->Identity(), values);
    return 0;
}

std::int32_t SimBackend::GetValue(const Variant& device, std::int32_t id, Variant& out) {
    Variant value;
    {
        std::lock_guard lock(m_lock);
        SimDevice* target = nullptr;
        // Needs a plugged device but no connection, unlike the two requests above.
        if (std::int32_t refused = ReachLocked(device, false, target))
            return refused;
        if (!target->Get(id, value))
            return kRefused;
    }
    // Reached on success alone, so a refused call leaves out as it was.
    out.Assign(value);
    return 0;
}

std::int32_t SimBackend::SetValue(const Variant& device, const VX::ParamDescriptor& descriptor,
                                  const Variant& value) {
    std::lock_guard lock(m_lock);
    SimDevice* target = nullptr;
    // A set goes to a connected device only, as a real library may require.
    if (std::int32_t refused = ReachLocked(device, true, target))
        return refused;
    Variant taken;
    std::int32_t result = target->SetFromClient(descriptor.id, value, taken);
    // The batch carries what the device took, not what was asked: with the default range a buffer
    // size of 100 is reported as 128. It also carries the caller's key. A refused set queues
    // nothing.
    if (result == 0)
        m_core.QueueOne(target->Identity(), descriptor.id, descriptor.key, taken);
    return result;
}

std::int32_t SimBackend::Disconnect(const Variant& device) {
    std::string identity;
    {
        std::lock_guard lock(m_lock);
        SimDevice* target = FindLocked(device);
        if (!target)
            return kUnknownDevice;
        // Copied, because target must not be used once the lock is released.
        identity = target->Identity();
    }
    // Without the lock: a callback being waited out may call in.
    return m_core.Drop(identity) ? 0 : kNotConnected;
}

std::int32_t SimBackend::IsConnected(const Variant& device) {
    std::lock_guard lock(m_lock);
    SimDevice* target = FindLocked(device);
    if (!target)
        return kUnknownDevice;
    // 0 for a plugged device and 1 for an unplugged one; the core's connections are not consulted.
    return target->IsPlugged() ? 0 : 1;
}

std::int32_t SimBackend::GetInfo(const Variant& device, BYTE* info) {
    std::lock_guard lock(m_lock);
    SimDevice* target = FindLocked(device);
    if (!target)
        return kUnknownDevice;
    // The caller's buffer must hold kDeviceInfoSize bytes. An unplugged device still gives its
    // block.
    std::memcpy(info, target->Info(), VX::Xctl::kDeviceInfoSize);
    return 0;
}

void SimBackend::ReleaseAll() {
    m_core.ReleaseAll();
}

void SimBackend::Reset() {
    // Done before m_lock is taken, because a callback still running may call in and need that
    // lock.
    m_core.Reset();
    std::lock_guard lock(m_lock);
    m_devices.clear();
}

std::int32_t SimBackend::AddDevice(const char* identity, std::int32_t firstParamId) {
    std::lock_guard lock(m_lock);
    // Identities stay unique, which FindLocked relies on when it returns the first match.
    if (!identity || FindLocked(std::string(identity)))
        return kBadArgument;
    m_devices.emplace_back(identity, firstParamId);
    return 0;
}

std::int32_t SimBackend::RemoveDevice(const char* identity) {
    {
        std::lock_guard lock(m_lock);
        if (!identity || !FindLocked(std::string(identity)))
            return kUnknownDevice;
    }
    // The connection goes before the device, with the lock free for the same reason as in
    // Disconnect. The result is ignored, as a device need not be connected to be removed.
    m_core.Drop(identity);
    std::lock_guard lock(m_lock);
    // Searches again by identity, since the list may have changed while the lock was free; if the
    // device has already gone, nothing is erased.
    std::erase_if(m_devices, [&](const SimDevice& d) { return d.Identity() == identity; });
    return 0;
}

std::int32_t SimBackend::SetInfo(const char* identity, const BYTE* info) {
    std::lock_guard lock(m_lock);
    SimDevice* target = identity ? FindLocked(std::string(identity)) : nullptr;
    if (!target || !info)
        return kBadArgument;
    std::memcpy(target->Info(), info, VX::Xctl::kDeviceInfoSize);
    return 0;
}

std::int32_t SimBackend::SetDeviceValue(const char* identity, std::int32_t id, const Variant& value,
                                        bool deliver) {
    std::lock_guard lock(m_lock);
    SimDevice* target = identity ? FindLocked(std::string(identity)) : nullptr;
    if (!target)
        return kBadArgument;
    // Stored as given, without the type and range checks of SetFromClient, so a test can set
    // values a client could not, such as a new buffer size range. The device may be unplugged.
    target->Store(id, value);
    if (deliver)
        m_core.QueueOne(target->Identity(), id, Variant(), value);
    return 0;
}

std::int32_t SimBackend::SetPlugged(const char* identity, bool plugged) {
    std::lock_guard lock(m_lock);
    SimDevice* target = identity ? FindLocked(std::string(identity)) : nullptr;
    if (!target)
        return kBadArgument;
    // Repeating the current state queues no second batch.
    if (target->IsPlugged() == plugged)
        return 0;
    target->SetPlugged(plugged);
    // Unplugging reports false whatever -2 value is stored; plugging in reports the stored one,
    // which a test may have changed.
    Variant ready = BoolValue(false);
    if (plugged)
        target->Get(kDeviceReady, ready);
    m_core.QueueOne(target->Identity(), kDeviceReady, Variant(), ready);
    return 0;
}

} // namespace pellicor
