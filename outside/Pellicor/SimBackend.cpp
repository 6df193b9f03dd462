#include "outside/Pellicor/SimBackend.h"

#include "outside/Pellicor/SimFormat.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <pthread.h>

#ifndef PELLICOR_SIM_NAME
#define PELLICOR_SIM_NAME "Pellicor"
#endif

namespace pellicor {

using VX::ParamValue;
using VX::ParamValues;
using VX::Variant;
using VX::VariantType;

namespace {

constexpr std::int32_t kDeviceReady = -2;

std::mutex& SinkLock() {
    static std::mutex lock;
    return lock;
}

} // namespace

SimBackend& SimBackend::Instance() {
    static SimBackend backend;
    return backend;
}

SimBackend::~SimBackend() {
    {
        std::unique_lock lock(m_lock);
        m_connections.clear();
        m_queue.clear();
        StopWorkersLocked(lock);
        // A worker that unloads the module from its own callback cannot be joined.
        for (auto& worker : m_stopped)
            worker->thread.detach();
        m_stopped.clear();
    }
    Log(std::string("unload ") + PELLICOR_SIM_NAME);
}

void SimBackend::SetLogSink(PellicorSimLogSink sink, void* context) {
    std::lock_guard lock(SinkLock());
    m_sink = sink;
    m_sinkContext = context;
}

void SimBackend::Log(const std::string& line) {
    std::lock_guard lock(SinkLock());
    if (m_sink)
        m_sink(m_sinkContext, line.c_str());
}

std::int32_t SimBackend::FailureOf(const char* entry) {
    std::lock_guard lock(m_lock);
    auto found = m_failures.find(entry);
    return found == m_failures.end() ? 0 : found->second;
}

SimDevice* SimBackend::FindLocked(const std::string& identity) {
    for (SimDevice& device : m_devices)
        if (device.Identity() == identity)
            return &device;
    return nullptr;
}

SimDevice* SimBackend::FindLocked(const Variant& device) {
    const char* text = device.GetType() == VariantType::String ? device.GetString() : nullptr;
    return text ? FindLocked(std::string(text)) : nullptr;
}

std::int32_t SimBackend::ReachLocked(const Variant& device, bool connected, SimDevice*& target) {
    target = FindLocked(device);
    if (!target)
        return kUnknownDevice;
    if (!target->IsPlugged())
        return kNotPlugged;
    if (connected && !HasConnectionLocked(target->Identity()))
        return kNotConnected;
    return 0;
}

void SimBackend::QueueLocked(const std::string& identity, const std::vector<ParamValue>& values) {
    ParamValues list;
    if (list.SetValues(values.data(), static_cast<ULONG>(values.size())) == 0)
        QueueLocked(identity, list);
}

bool SimBackend::HasConnectionLocked(const std::string& identity) const {
    return std::any_of(m_connections.begin(), m_connections.end(),
                       [&](const Connection& c) { return c.device == identity; });
}

void SimBackend::QueueLocked(const std::string& identity, const ParamValues& values) {
    for (const Connection& connection : m_connections)
        if (connection.device == identity)
            m_queue.push_back(Batch{connection.id, values});
    m_wake.notify_all();
}

void SimBackend::QueueOneLocked(const std::string& identity, std::int32_t id, const Variant& key,
                                const Variant& value) {
    ParamValues one;
    VX::ParamDescriptor descriptor;
    descriptor.id = id;
    descriptor.key.Assign(key);
    one.SetValue(descriptor, value);
    QueueLocked(identity, one);
}

void SimBackend::DropConnectionsLocked(const std::string& identity,
                                       std::unique_lock<std::mutex>& lock) {
    std::vector<std::uint64_t> dropped;
    std::erase_if(m_connections, [&](const Connection& c) {
        if (c.device != identity)
            return false;
        dropped.push_back(c.id);
        return true;
    });
    auto isDropped = [&](std::uint64_t id) {
        return std::find(dropped.begin(), dropped.end(), id) != dropped.end();
    };
    std::erase_if(m_queue, [&](const Batch& b) { return isDropped(b.connection); });
    m_idle.notify_all();
    // A callback of a dropped connection that runs on another thread is waited out.
    auto self = std::this_thread::get_id();
    auto deliveringElsewhere = [&](const Worker* w) {
        return w && w->thread.get_id() != self && isDropped(w->delivering);
    };
    m_idle.wait(lock, [&] {
        if (deliveringElsewhere(m_worker.get()))
            return false;
        return std::none_of(m_stopped.begin(), m_stopped.end(),
                            [&](const auto& w) { return deliveringElsewhere(w.get()); });
    });
}

void SimBackend::StopWorkersLocked(std::unique_lock<std::mutex>& lock) {
    std::vector<std::unique_ptr<Worker>> workers;
    if (m_worker)
        workers.push_back(std::move(m_worker));
    for (auto& worker : m_stopped)
        workers.push_back(std::move(worker));
    m_stopped.clear();
    // The calling worker ends by itself once its callback returns and stays listed (it may be
    // delivering) until a later stop joins it; the others are joined now.
    std::vector<std::unique_ptr<Worker>> joining;
    auto self = std::this_thread::get_id();
    for (auto& worker : workers) {
        worker->stop = true;
        if (worker->thread.get_id() == self)
            m_stopped.push_back(std::move(worker));
        else
            joining.push_back(std::move(worker));
    }
    m_wake.notify_all();
    m_idle.notify_all();
    lock.unlock();
    for (auto& worker : joining)
        worker->thread.join();
    lock.lock();
}

void SimBackend::DeliveryLoop(Worker* worker) {
    // Named, so that a test can tell that no thread of the library is left.
    pthread_setname_np(pthread_self(), "PellicorDeliver");
    std::unique_lock lock(m_lock);
    for (;;) {
        m_wake.wait(lock, [&] { return worker->stop || !m_queue.empty(); });
        if (worker->stop)
            return;
        Batch batch = m_queue.front();
        m_queue.pop_front();
        auto connection =
            std::find_if(m_connections.begin(), m_connections.end(),
                         [&](const Connection& c) { return c.id == batch.connection; });
        if (connection == m_connections.end()) {
            m_idle.notify_all();
            continue;
        }
        Connection target = *connection;
        worker->delivering = target.id;
        lock.unlock();
        Variant device = TextValue(target.device.c_str());
        Log("deliver " + target.device + " " + FormatIds(batch.values));
        target.callback(target.context, &device, &batch.values);
        lock.lock();
        worker->delivering = 0;
        m_idle.notify_all();
    }
}

std::int32_t SimBackend::FindDevices(Variant& out) {
    std::vector<Variant> found;
    {
        std::lock_guard lock(m_lock);
        for (const SimDevice& device : m_devices)
            if (device.IsPlugged())
                found.push_back(TextValue(device.Identity().c_str()));
    }
    out.SetElements(found.data(), static_cast<ULONG>(found.size()));
    return 0;
}

std::int32_t SimBackend::FindRemoteDevices(Variant& out) {
    RemoteAnswer answer;
    {
        std::lock_guard lock(m_lock);
        if (m_script.empty()) {
            answer = m_remoteDefault;
        } else {
            answer = m_script.front();
            m_script.pop_front();
        }
    }
    if (answer.result < 0)
        return answer.result;
    std::vector<Variant> found;
    for (const std::string& identity : answer.devices)
        found.push_back(TextValue(identity.c_str()));
    out.SetElements(found.data(), static_cast<ULONG>(found.size()));
    return answer.result;
}

std::int32_t SimBackend::Connect(const Variant& device, VX::XctlParamValuesCallback callback,
                                 void* context) {
    std::lock_guard lock(m_lock);
    SimDevice* target = nullptr;
    if (std::int32_t refused = ReachLocked(device, false, target))
        return refused;
    m_connections.push_back(Connection{m_nextConnection++, target->Identity(), callback, context});
    if (!m_worker) {
        m_worker = std::make_unique<Worker>();
        m_worker->thread = std::thread(&SimBackend::DeliveryLoop, this, m_worker.get());
    }
    Variant ready;
    target->Get(kDeviceReady, ready);
    ParamValues first;
    VX::ParamDescriptor descriptor;
    descriptor.id = kDeviceReady;
    first.SetValue(descriptor, ready);
    m_queue.push_back(Batch{m_connections.back().id, first});
    m_wake.notify_all();
    return 0;
}

std::int32_t SimBackend::RequestRanges(const Variant& device, const VX::ParamRanges& ranges) {
    ULONG count = ranges.GetType() == VariantType::List ? ranges.GetElementCount() : 0;
    if (count == 0)
        return kBadArgument;
    std::vector<VX::ParamRange> wanted(count);
    for (ULONG i = 0; i < count; ++i)
        if (ranges.GetRange(i, wanted[i]) != 0 || wanted[i].count < 0)
            return kBadArgument;
    std::lock_guard lock(m_lock);
    SimDevice* target = nullptr;
    if (std::int32_t refused = ReachLocked(device, true, target))
        return refused;
    std::vector<ParamValue> values;
    for (const VX::ParamRange& range : wanted) {
        const std::int64_t end = static_cast<std::int64_t>(range.first) + range.count;
        for (auto it = target->Values().lower_bound(range.first);
             it != target->Values().end() && it->first < end; ++it)
            values.emplace_back(it->first, Variant(), it->second);
    }
    QueueLocked(target->Identity(), values);
    return 0;
}

std::int32_t SimBackend::RequestValues(const Variant& device, const VX::ParamDescriptors& wanted) {
    ULONG count = wanted.GetType() == VariantType::List ? wanted.GetElementCount() : 0;
    if (count == 0)
        return kBadArgument;
    std::vector<ParamValue> asked(count);
    for (ULONG i = 0; i < count; ++i)
        if (wanted.GetDescriptor(i, asked[i].id, asked[i].key) != 0)
            return kBadArgument;
    std::lock_guard lock(m_lock);
    SimDevice* target = nullptr;
    if (std::int32_t refused = ReachLocked(device, true, target))
        return refused;
    std::vector<ParamValue> values;
    for (ParamValue& one : asked)
        if (target->Get(one.id, one.value))
            values.push_back(one);
    QueueLocked(target->Identity(), values);
    return 0;
}

std::int32_t SimBackend::GetValue(const Variant& device, std::int32_t id, Variant& out) {
    Variant value;
    {
        std::lock_guard lock(m_lock);
        SimDevice* target = nullptr;
        if (std::int32_t refused = ReachLocked(device, false, target))
            return refused;
        if (!target->Get(id, value))
            return kRefused;
    }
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
    if (result == 0)
        QueueOneLocked(target->Identity(), descriptor.id, descriptor.key, taken);
    return result;
}

std::int32_t SimBackend::Disconnect(const Variant& device) {
    std::unique_lock lock(m_lock);
    SimDevice* target = FindLocked(device);
    if (!target)
        return kUnknownDevice;
    if (!HasConnectionLocked(target->Identity()))
        return kNotConnected;
    DropConnectionsLocked(target->Identity(), lock);
    return 0;
}

std::int32_t SimBackend::IsConnected(const Variant& device) {
    std::lock_guard lock(m_lock);
    SimDevice* target = FindLocked(device);
    if (!target)
        return kUnknownDevice;
    return target->IsPlugged() ? 0 : 1;
}

std::int32_t SimBackend::GetInfo(const Variant& device, BYTE* info) {
    std::lock_guard lock(m_lock);
    SimDevice* target = FindLocked(device);
    if (!target)
        return kUnknownDevice;
    std::memcpy(info, target->Info(), VX::Xctl::kDeviceInfoSize);
    return 0;
}

void SimBackend::ReleaseAll() {
    std::unique_lock lock(m_lock);
    m_connections.clear();
    m_queue.clear();
    StopWorkersLocked(lock);
}

void SimBackend::Reset() {
    std::unique_lock lock(m_lock);
    m_connections.clear();
    m_queue.clear();
    StopWorkersLocked(lock);
    m_devices.clear();
    m_script.clear();
    m_remoteDefault = RemoteAnswer{};
    m_failures.clear();
}

std::int32_t SimBackend::AddDevice(const char* identity, std::int32_t firstParamId) {
    std::lock_guard lock(m_lock);
    if (!identity || FindLocked(std::string(identity)))
        return kBadArgument;
    m_devices.emplace_back(identity, firstParamId);
    return 0;
}

std::int32_t SimBackend::RemoveDevice(const char* identity) {
    std::unique_lock lock(m_lock);
    if (!identity || !FindLocked(std::string(identity)))
        return kUnknownDevice;
    DropConnectionsLocked(identity, lock);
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
    target->Store(id, value);
    if (deliver)
        QueueOneLocked(target->Identity(), id, Variant(), value);
    return 0;
}

std::int32_t SimBackend::SetPlugged(const char* identity, bool plugged) {
    std::lock_guard lock(m_lock);
    SimDevice* target = identity ? FindLocked(std::string(identity)) : nullptr;
    if (!target)
        return kBadArgument;
    if (target->IsPlugged() == plugged)
        return 0;
    target->SetPlugged(plugged);
    Variant ready = BoolValue(false);
    if (plugged)
        target->Get(kDeviceReady, ready);
    QueueOneLocked(target->Identity(), kDeviceReady, Variant(), ready);
    return 0;
}

void SimBackend::ScriptRemote(std::int32_t result, const char* const* identities,
                              std::int32_t count, bool asDefault) {
    RemoteAnswer answer;
    answer.result = result;
    for (std::int32_t i = 0; identities && i < count; ++i)
        answer.devices.emplace_back(identities[i] ? identities[i] : "");
    std::lock_guard lock(m_lock);
    if (asDefault)
        m_remoteDefault = answer;
    else
        m_script.push_back(answer);
}

void SimBackend::FailEntry(const char* entry, std::int32_t result) {
    if (!entry)
        return;
    std::lock_guard lock(m_lock);
    if (result < 0)
        m_failures[entry] = result;
    else
        m_failures.erase(entry);
}

std::int32_t SimBackend::WaitIdle(std::int32_t timeoutMs) {
    std::unique_lock lock(m_lock);
    auto idle = [&] {
        if (!m_queue.empty() || (m_worker && m_worker->delivering))
            return false;
        return std::none_of(m_stopped.begin(), m_stopped.end(),
                            [](const auto& w) { return w->delivering != 0; });
    };
    return m_idle.wait_for(lock, std::chrono::milliseconds(timeoutMs), idle) ? 0 : -1;
}

} // namespace pellicor
