/*
 * Routes parameters through a tree with the root on top, the device below it and three leaf
 * modules under that. IDs are resolved downwards: the root checks the range and the device picks
 * the leaf by offset. Values travel upwards through the parent pointers, until a root that
 * overrides the climbing methods stores or reads them. SetFirstParamID must have run down the tree
 * first, as it sets both the parents and the ID ranges.
 */
#include "DeviceControl/GeneratedCode/Engine/Inc/RootModuleInterface.h"

#include "DeviceControl/GeneratedCode/Engine/Inc/DeviceCommunicationInterface.h"
#include "DeviceControl/GeneratedCode/Engine/Inc/ParamDefaults.h"
#include "VXFramework/ObjectBase/Exception.h"

using VX::ConstRCPtr;
using VX::ParamDescriptor;
using VX::RCPtr;
using VX::Variant;

namespace {

constexpr const char* kInterfaceSource =
    "device\\devicecontrol\\generatedcode\\engine\\inc\\RootModuleInterface";

// The unsigned offset of an ID from a first ID; IDs below it wrap to large offsets.
std::uint32_t OffsetOf(std::int32_t id, std::int32_t first) {
    return static_cast<std::uint32_t>(id) - static_cast<std::uint32_t>(first);
}

// first + offset, wrapping as the offsets do.
std::int32_t IdAt(std::int32_t first, std::uint32_t offset) {
    // Adding as unsigned wraps at the end of the range, where a signed addition would be
    // undefined.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(first) + offset);
}

} // namespace

// LParameterizedModule

void LParameterizedModule::SetFirstParamID(LParameterizedModule* parent, std::int32_t firstParamId,
                                           std::int32_t tag) {
    m_parent = parent;
    m_firstParamId = firstParamId;
    m_tag = tag;
}

ConstRCPtr<LParameterizedModule> LParameterizedModule::GetConstModuleForParamID(std::int32_t id) {
    return GetModuleForParamID(id);
}

// A plain module answers for any ID. The range is checked above it, by the overrides in
// IRootModule and IDevice.
RCPtr<LParameterizedModule> LParameterizedModule::GetModuleForParamID(std::int32_t) {
    return RCPtr<LParameterizedModule>(this);
}

// Nothing is stored here. A leaf hands the value to the device module, whose inherited
// SetParamValueChild hands it on to the root, where LRootModule caches and publishes it. Without a
// parent the result is -1.
int LParameterizedModule::SetParamValueLocal(const ParamDescriptor& descriptor,
                                             const Variant& value, bool) {
    // A module without parameters should not be asked for one, so this is treated as a programming
    // error and throws. Translatable IDs are exempt.
    if (m_parameterCount == 0 && !IsTranslatableParamID(descriptor.id))
        VX::ThrowException<std::logic_error>(
            {"LParameterizedModule::SetParamValueLocal", kInterfaceSource, 102});
    RCPtr<LParameterizedModule> parent(m_parent);
    return parent ? parent->SetParamValueChild(descriptor, value) : -1;
}

Variant LParameterizedModule::GetParamValueLocal(const ParamDescriptor& descriptor) {
    if (m_parameterCount == 0 && !IsTranslatableParamID(descriptor.id))
        VX::ThrowException<std::logic_error>(
            {"LParameterizedModule::GetParamValueLocal", kInterfaceSource, 116});
    RCPtr<LParameterizedModule> parent(m_parent);
    // Without a parent the result is an empty Variant, the same as for a value that is missing
    // from the cache.
    return parent ? parent->GetParamValue(descriptor) : Variant();
}

// Passes the value up one level. LRootModule overrides this to end the climb; at a top that does
// not, the set fails with -1.
int LParameterizedModule::SetParamValueChild(const ParamDescriptor& descriptor,
                                             const Variant& value) {
    RCPtr<LParameterizedModule> parent(m_parent);
    return parent ? parent->SetParamValueChild(descriptor, value) : -1;
}

Variant LParameterizedModule::GetParamValue(const ParamDescriptor& descriptor) {
    RCPtr<LParameterizedModule> parent(m_parent);
    return parent ? parent->GetParamValue(descriptor) : Variant();
}

Variant LParameterizedModule::GetParamValueDefault(std::int32_t) {
    // LRootModule::Attach stores this as the starting value, so a parameter without a default of
    // its own starts out empty.
    return Variant();
}

void LParameterizedModule::OnDeviceReady() {}

void LParameterizedModule::OnDeviceRelease() {}

int LParameterizedModule::QueryParamSupport(std::int32_t) {
    return 1;
}

void LParameterizedModule::ForwardToParent(std::int32_t a, std::int32_t b, std::int32_t c,
                                           std::int32_t d) {
    // A module without a parent drops the call.
    if (m_parent)
        m_parent->ForwardToRoot(a, b, c, d);
}

void LParameterizedModule::ForwardToRoot(std::int32_t a, std::int32_t b, std::int32_t c,
                                         std::int32_t d) {
    if (m_parent)
        m_parent->ForwardToRoot(a, b, c, d);
}

int LParameterizedModule::UpdateParamValue(const ParamDescriptor& descriptor,
                                           const Variant& value) {
    return m_parent ? m_parent->UpdateParamValue(descriptor, value) : E_FAIL;
}

Variant LParameterizedModule::GetCachedParamValue(const ParamDescriptor& descriptor) {
    return m_parent ? m_parent->GetCachedParamValue(descriptor) : Variant();
}

// A module without a parent is its own root.
LParameterizedModule* LParameterizedModule::GetRoot() {
    LParameterizedModule* top = this;
    while (top->m_parent)
        top = top->m_parent;
    return top;
}

bool LParameterizedModule::IsOwnParamID(std::int32_t id) const {
    // With a first ID of 102 and 7 parameters, 102 to 108 are its own. ID 101 wraps to a huge
    // offset and fails the same test, and a module with no parameters owns none.
    return OffsetOf(id, m_firstParamId) < m_parameterCount;
}

// IDevice

void IDevice::SetFirstParamID(LParameterizedModule* parent, std::int32_t firstParamId,
                              std::int32_t tag) {
    LParameterizedModule::SetFirstParamID(parent, firstParamId, tag);
    // The starts 0, 2 and 9 must match the limits in GetModuleForParamID. With a first ID of 100,
    // the versions begin at 100, the driver properties at 102 and the audio status at 109. A
    // missing module is skipped and leaves its range unused.
    if (RCPtr<IVersions> versions = GetVersions())
        versions->SetFirstParamID(this, firstParamId, 0);
    if (RCPtr<IDriverStandardProperties> properties = GetDriverStandardProperties())
        properties->SetFirstParamID(this, IdAt(firstParamId, 2), 0);
    if (RCPtr<IAudioStatus> status = GetAudioStatus())
        status->SetFirstParamID(this, IdAt(firstParamId, 9), 0);
}

RCPtr<LParameterizedModule> IDevice::GetModuleForParamID(std::int32_t id) {
    // Offsets 0 and 1 go to the versions, 2 to 8 to the driver properties and the rest below
    // kDeviceParamCount to the audio status. Any other offset, or a missing leaf, gives null.
    std::uint32_t offset = OffsetOf(id, GetFirstParamID());
    RCPtr<LParameterizedModule> leaf;
    if (offset < 2)
        leaf = GetVersions();
    else if (offset < 9)
        leaf = GetDriverStandardProperties();
    else if (offset < kDeviceParamCount)
        leaf = GetAudioStatus();
    return leaf ? leaf->GetModuleForParamID(id) : nullptr;
}

// LRootModule starts this when the device reports that it is ready, and does so with its lock
// held.
void IDevice::OnDeviceReady() {
    if (RCPtr<IVersions> versions = GetVersions())
        versions->OnDeviceReady();
    if (RCPtr<IDriverStandardProperties> properties = GetDriverStandardProperties())
        properties->OnDeviceReady();
    if (RCPtr<IAudioStatus> status = GetAudioStatus())
        status->OnDeviceReady();
}

void IDevice::OnDeviceRelease() {
    if (RCPtr<IVersions> versions = GetVersions())
        versions->OnDeviceRelease();
    if (RCPtr<IDriverStandardProperties> properties = GetDriverStandardProperties())
        properties->OnDeviceRelease();
    if (RCPtr<IAudioStatus> status = GetAudioStatus())
        status->OnDeviceRelease();
}

ConstRCPtr<IVersions> IDevice::GetConstVersions() {
    return GetVersions();
}

ConstRCPtr<IDriverStandardProperties> IDevice::GetConstDriverStandardProperties() {
    return GetDriverStandardProperties();
}

ConstRCPtr<IAudioStatus> IDevice::GetConstAudioStatus() {
    return GetAudioStatus();
}

// IRootModule

void IRootModule::SetFirstParamID(LParameterizedModule* parent, std::int32_t firstParamId,
                                  std::int32_t tag) {
    LParameterizedModule::SetFirstParamID(parent, firstParamId, tag);
    // The device module must exist by now, or the leaves get neither parent nor first ID.
    // LRootModule::Create makes it before Attach calls this.
    if (RCPtr<IDevice> device = GetDeviceModule())
        device->SetFirstParamID(this, firstParamId, 0);
}

RCPtr<LParameterizedModule> IRootModule::GetModuleForParamID(std::int32_t id) {
    RCPtr<IDevice> device = GetDeviceModule();
    // Callers rely on null for IDs outside the block: LRootModule::ReceiveParamValues then
    // publishes the value without caching it.
    if (!device || OffsetOf(id, GetFirstParamID()) >= kDeviceParamCount)
        return nullptr;
    return device->GetModuleForParamID(id);
}

void IRootModule::OnDeviceReady() {
    if (RCPtr<IDevice> device = GetDeviceModule())
        device->OnDeviceReady();
}

void IRootModule::OnDeviceRelease() {
    if (RCPtr<IDevice> device = GetDeviceModule())
        device->OnDeviceRelease();
}

ConstRCPtr<LParameterizedModule> IRootModule::GetConstModuleForNegativeParamID(std::int32_t id) {
    return GetModuleForNegativeParamID(id);
}

RCPtr<LParameterizedModule> IRootModule::GetModuleForNegativeParamID(std::int32_t) {
    // No module takes translatable IDs here, so SetParamValue sends them to the device without a
    // local update.
    return nullptr;
}

int IRootModule::SetParamValue(const ParamDescriptor& descriptor, const Variant& value) {
    // Cache-only mode ends here: the value is stored and published, and no device is involved.
    if (m_cacheOnly)
        return UpdateParamValue(descriptor, value);
    const bool translatable = IsTranslatableParamID(descriptor.id);
    RCPtr<LDeviceCommunicationInterface> sender = GetParamSender();
    if (descriptor.id < 0 && !translatable)
        return sender ? sender->SetParamValue(descriptor, value) : E_FAIL;
    RCPtr<LParameterizedModule> module = translatable ? GetModuleForNegativeParamID(descriptor.id)
                                                      : GetModuleForParamID(descriptor.id);
    // The local update comes first and its result is ignored, so clients see the value before the
    // device has answered. The result returned is the device's, and LRootModule uses a negative
    // one to ask for the device's own value.
    if (module)
        module->SetParamValueLocal(descriptor, value, false);
    return sender ? sender->SetParamValue(descriptor, value) : E_FAIL;
}

int IRootModule::GetParamValue(const ParamDescriptor& descriptor, Variant& value) {
    // In cache-only mode an unknown ID still returns S_OK, with an empty value. Otherwise an ID
    // without a module clears the value and returns E_FAIL.
    if (m_cacheOnly) {
        value = GetCachedParamValue(descriptor);
        return S_OK;
    }
    RCPtr<LParameterizedModule> module = GetModuleForParamID(descriptor.id);
    if (!module) {
        value.Clear();
        return E_FAIL;
    }
    value = module->GetParamValueLocal(descriptor);
    return S_OK;
}

ConstRCPtr<IDevice> IRootModule::GetConstDeviceModule() {
    return GetDeviceModule();
}
