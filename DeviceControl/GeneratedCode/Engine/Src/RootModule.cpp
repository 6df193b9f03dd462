/*
 * Keeps the root of the parameter tree between its clients and the device. A value set by a client
 * goes through the module that owns its ID, climbs back here, is cached and published, and is then
 * sent to the device. Values coming from the device take the same climb through
 * ReceiveParamValues. One lock in m_shared covers both directions, and Attach has to run before
 * values can flow.
 */
#include "DeviceControl/GeneratedCode/Engine/Inc/RootModule.h"

#include "DeviceControl/GeneratedCode/Engine/Inc/ParamDefaults.h"
#include "DeviceControl/GeneratedCode/Engine/Inc/SpecialParamIDs.h"

using VX::CAutoLock;
using VX::ParamDescriptor;
using VX::RCPtr;
using VX::Variant;

namespace {

// The cache counts from zero, not from the first parameter ID: with a first ID of 100, parameter
// 103 is stored under 3. The key is kept as it is.
ParamDescriptor CacheDescriptor(std::uint32_t offset, const Variant& key) {
    ParamDescriptor descriptor;
    descriptor.id = static_cast<std::int32_t>(offset);
    descriptor.key = key;
    return descriptor;
}

} // namespace

RCPtr<LRootModule> LRootModule::Create(bool cacheOnly) {
    RCPtr<LRootModule> root(new LRootModule(cacheOnly));
    root->CreateDeviceModule();
    return root;
}

// The receiver is a plain pointer to this root, so it is switched off and taken back before any
// member goes. Without an Attach there is no communication to undo.
LRootModule::~LRootModule() {
    if (m_communication) {
        m_communication->EnableReceiver(false);
        m_communication->SetReceiver(nullptr);
        m_communication->DisconnectDevice();
    }
    m_shared.reset();
    m_cache = nullptr;
    m_communication = nullptr;
    m_deviceModule = nullptr;
}

void LRootModule::CreateDeviceModule() {
    m_deviceModule = LDevice::Create();
}

// IDs below the first one wrap to huge offsets, so a single comparison with kDeviceParamCount
// rejects both sides: with a first ID of 100, ID 99 gives 4294967295.
std::uint32_t LRootModule::OffsetOf(std::int32_t id) const {
    return static_cast<std::uint32_t>(id) - static_cast<std::uint32_t>(GetFirstParamID());
}

int LRootModule::SetParamValueChild(const ParamDescriptor& descriptor, const Variant& value) {
    return UpdateParamValue(descriptor, value);
}

Variant LRootModule::GetParamValue(const ParamDescriptor& descriptor) {
    return GetCachedParamValue(descriptor);
}

Variant LRootModule::GetCachedParamValue(const ParamDescriptor& descriptor) {
    Variant value;
    if (!m_cache ||
        m_cache->GetValue(CacheDescriptor(OffsetOf(descriptor.id), descriptor.key), value) < 0)
        value.Clear();
    return value;
}

int LRootModule::UpdateParamValue(const ParamDescriptor& descriptor, const Variant& value) {
    std::uint32_t offset = OffsetOf(descriptor.id);
    if (offset >= kDeviceParamCount || !m_cache)
        return -1;
    ParamDescriptor cached = CacheDescriptor(offset, descriptor.key);
    Variant current;
    m_cache->GetValue(cached, current);
    // An equal or empty value is dropped without a report, yet the result is still 0. So when the
    // device sends back a 5 that a client has just set, clients do not hear of it twice.
    if (value != current && value.GetType() != VX::VariantType::Empty) {
        m_cache->StoreValue(cached, value, true);
        PublishParamValue(descriptor, value);
    }
    return 0;
}

void LRootModule::PublishParamValue(const ParamDescriptor& descriptor, const Variant& value) {
    // The one-element array is reused by the next publish, so a report must copy what it wants to
    // keep. SetParamValue and ReceiveParamValues hold the lock while it is filled.
    if (m_shared->published.GetCount() != 1)
        m_shared->published.SetCount(1);
    VX::ParamValue& one = m_shared->published.GetAt(0);
    one.id = descriptor.id;
    one.key = descriptor.key;
    one.value = value;
    PublishParamValues(m_shared->published);
}

void LRootModule::PublishParamValues(const VX::IArray<VX::ParamValue>& values) {
    if (m_report)
        m_report(m_reportContext, values);
}

RCPtr<LDeviceCommunicationInterface> LRootModule::GetParamSender() {
    return m_communication;
}

int LRootModule::SetParamValue(const ParamDescriptor& descriptor, const Variant& value) {
    CAutoLock lock(&m_shared->lock);
    // Tokens bypass tree and cache. The failure result 1 is positive, so LRootModuleEngine does
    // not take it for a failed set and does not recheck the connection.
    if (descriptor.id == kSyncTokenParamID)
        return m_communication && m_communication->PostSyncToken(value.GetInt64()) ? S_OK : 1;
    int result = IRootModule::SetParamValue(descriptor, value);
    // The value was published before the device answered; when the device refuses it, its own
    // value is asked for, so that it flows back and replaces the refused one.
    if (result < 0 && !IsCacheOnly() && m_communication &&
        OffsetOf(descriptor.id) < kDeviceParamCount)
        m_communication->RequestParamValue(descriptor);
    return result;
}

int LRootModule::GetParamValue(const ParamDescriptor& descriptor, Variant& value) {
    CAutoLock lock(&m_shared->lock);
    if (descriptor.id < 0)
        return m_communication ? m_communication->GetParamValue(descriptor, value) : E_FAIL;
    return IRootModule::GetParamValue(descriptor, value);
}

void LRootModule::ReceiveParamValues(const VX::ParamValues& values) {
    CAutoLock lock(&m_shared->lock);
    ULONG count = values.GetElementCount();
    for (ULONG i = 0; i < count; ++i) {
        ParamDescriptor descriptor;
        Variant value;
        if (values.GetParamValue(i, value, descriptor.id, descriptor.key) < 0)
            continue;
        RCPtr<LParameterizedModule> module;
        if (descriptor.id >= 0)
            module = GetModuleForParamID(descriptor.id);
        else if (IsTranslatableParamID(descriptor.id))
            module = GetModuleForNegativeParamID(descriptor.id);
        else if (descriptor.id == kDeviceReadyParamID && value.GetBool())
            OnDeviceReady();
        // With a module, the value climbs to UpdateParamValue and is published only if it changed.
        // Without one, as for the ready signal, nothing is cached and the value is published every
        // time, with its key cleared.
        if (module) {
            module->SetParamValueLocal(descriptor, value, true);
        } else {
            descriptor.key.Clear();
            PublishParamValue(descriptor, value);
        }
    }
}

HRESULT LRootModule::ReceiveOther(std::int32_t, std::int32_t, std::int32_t) {
    return E_FAIL;
}

// The order matters: first IDs are handed out before modules are looked up by ID, and the defaults
// are stored before the receiver is enabled, so they cannot overwrite values from the device.
// Cache and communication must not be null.
int LRootModule::Attach(ParamValuesReport report, void* context, const RCPtr<LParamCache>& cache,
                        const RCPtr<LDeviceCommunicationInterface>& communication,
                        std::int32_t firstParamId) {
    m_report = report;
    m_reportContext = context;
    m_cache = cache;
    m_communication = communication;
    SetFirstParamID(nullptr, firstParamId, 0);
    for (std::uint32_t i = 0; i < kDeviceParamCount; ++i) {
        auto id = static_cast<std::int32_t>(static_cast<std::uint32_t>(firstParamId) + i);
        if (RCPtr<LParameterizedModule> module = GetModuleForParamID(id))
            m_cache->StoreValue(CacheDescriptor(i, Variant()), module->GetParamValueDefault(id),
                                false);
    }
    m_cache->EnableChangeHook(true);
    m_communication->SetReceiver(this);
    m_communication->EnableReceiver(true);
    m_communication->OnReceiverAttached();
    return S_OK;
}

int LRootModule::Detach() {
    if (m_communication)
        m_communication->EnableReceiver(false);
    return S_OK;
}

int LRootModule::ConnectDevice(const Variant& device) {
    m_communication->DisconnectDevice();
    int result = m_communication->ConnectDevice(device);
    if (result < 0) {
        // With no device, later sets change only the cache and reads still return what it holds.
        SetCacheOnly(true);
        return result;
    }
    SetCacheOnly(false);
    VX::ParamRanges ranges;
    VX::ParamRange all{GetFirstParamID(), static_cast<std::int32_t>(kDeviceParamCount)};
    ranges.SetRanges(&all, 1);
    m_communication->RequestParamRanges(ranges);
    ParamDescriptor name;
    name.id = kDeviceNameParamID;
    m_communication->RequestParamValue(name);
    return result;
}
