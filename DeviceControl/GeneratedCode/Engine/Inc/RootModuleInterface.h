// The generated parameter-module interfaces. The device's eleven parameters F..F+10 are described
// by a fixed tree: a root module owns one device module, which owns three leaves (versions at
// F+0, driver standard properties at F+2, audio status at F+9), each responsible for its run of
// IDs. Modules answer which module owns an ID, check IDs, give defaults, and pass every set or get
// up to the root, where the values are kept. The control-panel screens implement the same
// interfaces on the UI side, so the order of the operations and their contracts are shared.
//
// Parents own their children by counted pointers; children hold plain parent pointers. Modules
// keep no lock: the root's lock (engine side) or the UI thread (screen side) serialises them.
#pragma once

#include "VXFramework/ObjectBase/RefCountedObject.h"
#include "VXFramework/Utilities/Storage/ParamLists.h"

#include <atomic>
#include <cstdint>

class LDeviceCommunicationInterface;

class LParameterizedModule : public virtual VX::LRefCountedObject {
public:
    explicit LParameterizedModule(ULONG parameterCount = 0) : m_parameterCount(parameterCount) {}

    // Stores the position in the tree.
    virtual void SetFirstParamID(LParameterizedModule* parent, std::int32_t firstParamId,
                                 std::int32_t tag);
    virtual VX::ConstRCPtr<LParameterizedModule> GetConstModuleForParamID(std::int32_t id);
    // The module owning the ID, or null; the base answers itself.
    virtual VX::RCPtr<LParameterizedModule> GetModuleForParamID(std::int32_t id);
    // The base passes the value to the parent's SetParamValueChild (-1 without a parent); a
    // module without parameters throws for IDs outside -256..-129.
    virtual int SetParamValueLocal(const VX::ParamDescriptor& descriptor, const VX::Variant& value,
                                   bool fromDevice);
    // The parent's GetParamValue (empty without a parent), with the same check.
    virtual VX::Variant GetParamValueLocal(const VX::ParamDescriptor& descriptor);
    // A child reports a value upwards: the parent's SetParamValueChild, -1 at the top.
    virtual int SetParamValueChild(const VX::ParamDescriptor& descriptor, const VX::Variant& value);
    virtual VX::Variant GetParamValue(const VX::ParamDescriptor& descriptor);
    virtual VX::Variant GetParamValueDefault(std::int32_t id);
    virtual void OnDeviceReady();
    virtual void OnDeviceRelease();
    // 1 in every module.
    virtual int QueryParamSupport(std::int32_t what);
    // Passed up to the root, where nothing happens.
    virtual void ForwardToParent(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d);
    virtual void ForwardToRoot(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d);
    // The parent's UpdateParamValue; E_FAIL at the top.
    virtual int UpdateParamValue(const VX::ParamDescriptor& descriptor, const VX::Variant& value);
    virtual VX::Variant GetCachedParamValue(const VX::ParamDescriptor& descriptor);

    LParameterizedModule* GetParent() const { return m_parent; }
    ULONG GetParameterCount() const { return m_parameterCount; }
    std::int32_t GetFirstParamID() const { return m_firstParamId; }
    std::int32_t GetTag() const { return m_tag; }
    // The top of the parent chain.
    LParameterizedModule* GetRoot();
    // Whether the ID lies in f .. f + N - 1, compared as an unsigned offset.
    bool IsOwnParamID(std::int32_t id) const;

private:
    LParameterizedModule* m_parent = nullptr;
    ULONG m_parameterCount;
    std::int32_t m_firstParamId = 0;
    std::int32_t m_tag = 0;
};

// The leaves' interfaces: modules of 2, 7 and 2 parameters.
class IVersions : public LParameterizedModule {
public:
    IVersions() : LParameterizedModule(2) {}
};

class IDriverStandardProperties : public LParameterizedModule {
public:
    IDriverStandardProperties() : LParameterizedModule(7) {}
};

class IAudioStatus : public LParameterizedModule {
public:
    IAudioStatus() : LParameterizedModule(2) {}
};

// The device module: it owns the three leaves and routes IDs to them.
class IDevice : public LParameterizedModule {
public:
    // Stores the position, then places the leaves at F, F + 2 and F + 9.
    void SetFirstParamID(LParameterizedModule* parent, std::int32_t firstParamId,
                         std::int32_t tag) override;
    // Offset ID - F (unsigned): below 2 the versions, below 9 the driver standard properties,
    // below 11 the audio status; else, or without that leaf, null.
    VX::RCPtr<LParameterizedModule> GetModuleForParamID(std::int32_t id) override;
    // To each existing leaf in order.
    void OnDeviceReady() override;
    void OnDeviceRelease() override;

    virtual VX::ConstRCPtr<IVersions> GetConstVersions();
    virtual VX::RCPtr<IVersions> GetVersions() = 0;
    virtual VX::ConstRCPtr<IDriverStandardProperties> GetConstDriverStandardProperties();
    virtual VX::RCPtr<IDriverStandardProperties> GetDriverStandardProperties() = 0;
    virtual VX::ConstRCPtr<IAudioStatus> GetConstAudioStatus();
    virtual VX::RCPtr<IAudioStatus> GetAudioStatus() = 0;
};

// The root: the meeting point of values from the device, sets of the user and reads.
class IRootModule : public LParameterizedModule {
public:
    explicit IRootModule(bool cacheOnly = false) : m_cacheOnly(cacheOnly) {}

    using LParameterizedModule::GetParamValue;

    // Stores the position, then places the device module at F.
    void SetFirstParamID(LParameterizedModule* parent, std::int32_t firstParamId,
                         std::int32_t tag) override;
    // The device module's answer for offsets below 11; else null.
    VX::RCPtr<LParameterizedModule> GetModuleForParamID(std::int32_t id) override;
    void OnDeviceReady() override;
    void OnDeviceRelease() override;

    // Reports one value to whoever listens.
    virtual void PublishParamValue(const VX::ParamDescriptor& descriptor,
                                   const VX::Variant& value) = 0;
    // Where values go to the device; may be null on the UI side.
    virtual VX::RCPtr<LDeviceCommunicationInterface> GetParamSender() = 0;
    virtual VX::ConstRCPtr<LParameterizedModule> GetConstModuleForNegativeParamID(std::int32_t id);
    // No module of this system claims -256..-129.
    virtual VX::RCPtr<LParameterizedModule> GetModuleForNegativeParamID(std::int32_t id);
    // Cache-only: the cache alone. Other negative IDs go to the device; module IDs are stored
    // and published through their module first, then sent.
    virtual int SetParamValue(const VX::ParamDescriptor& descriptor, const VX::Variant& value);
    // Cache-only: the cache. Else the owning module's value; E_FAIL (value empty) without one.
    virtual int GetParamValue(const VX::ParamDescriptor& descriptor, VX::Variant& value);
    virtual VX::ConstRCPtr<IDevice> GetConstDeviceModule();
    virtual VX::RCPtr<IDevice> GetDeviceModule() = 0;

    bool IsCacheOnly() const { return m_cacheOnly; }
    void SetCacheOnly(bool cacheOnly) { m_cacheOnly = cacheOnly; }

private:
    std::atomic<bool> m_cacheOnly;
};

// Whether an ID lies in the band that negative-ID translators may claim.
inline bool IsTranslatableParamID(std::int32_t id) {
    return id >= -256 && id <= -129;
}
