// LRootModule: the engine's root of the parameter-module tree and the meeting point of the three
// ways values move: from the device (delivered by the device communication's worker), from the
// user (sets through the engine), and reads. It routes each value by ID to the owning module,
// keeps the eleven device parameters in the parameter cache, reports every value that changed
// through its report callback, and sends the user's changes to the device.
//
// The root lock serialises ReceiveParamValues, SetParamValue and GetParamValue and everything
// they call (the cache and the one-element publish list included); the report callback runs under
// it. Lock order: the device communication's delivery lock, the root lock, its device lock.
#pragma once

#include "DeviceControl/GeneratedCode/Engine/Inc/Device.h"
#include "DeviceControl/GeneratedCode/Engine/Inc/DeviceCommunicationInterface.h"
#include "DeviceControl/GeneratedCode/Engine/Inc/ParamCache.h"
#include "VXFramework/Utilities/Storage/Array.h"
#include "VXFramework/Utilities/Storage/Mutex.h"

// Receives the values that changed, on the thread that changed them, under the root lock.
using ParamValuesReport = void (*)(void* context, const VX::IArray<VX::ParamValue>& values);

class LRootModule : public IRootModule, public DeviceCommunicationReceiver {
public:
    // The root with its device module and leaves.
    static VX::RCPtr<LRootModule> Create(bool cacheOnly);
    ~LRootModule() override;

    using IRootModule::GetParamValue;

    // Leaves report here: UpdateParamValue.
    int SetParamValueChild(const VX::ParamDescriptor& descriptor,
                           const VX::Variant& value) override;
    // The cache's value for {ID - F, qualifier}, empty when it has none.
    VX::Variant GetParamValue(const VX::ParamDescriptor& descriptor) override;
    // -1 outside the device's IDs; else stores and publishes a non-empty value that differs from
    // the cached one; 0.
    int UpdateParamValue(const VX::ParamDescriptor& descriptor, const VX::Variant& value) override;
    VX::Variant GetCachedParamValue(const VX::ParamDescriptor& descriptor) override;
    void PublishParamValue(const VX::ParamDescriptor& descriptor,
                           const VX::Variant& value) override;
    VX::RCPtr<LDeviceCommunicationInterface> GetParamSender() override;
    // Under the root lock; -4 posts a sync token. A device ID that the device refuses is asked
    // for again, so that the device's own value replaces the one published at once.
    int SetParamValue(const VX::ParamDescriptor& descriptor, const VX::Variant& value) override;
    // Under the root lock: negative IDs from the device communication, others as IRootModule.
    int GetParamValue(const VX::ParamDescriptor& descriptor, VX::Variant& value) override;
    VX::RCPtr<IDevice> GetDeviceModule() override { return m_deviceModule; }

    // Each element in order: to its module (which passes it up to UpdateParamValue), or, for IDs
    // no module owns, published as it came without its qualifier; [-2 = true] first calls
    // OnDeviceReady. Elements that do not read are skipped.
    void ReceiveParamValues(const VX::ParamValues& values) override;
    HRESULT ReceiveOther(std::int32_t a, std::int32_t b, std::int32_t c) override;

    virtual VX::RCPtr<LParamCache> GetParamCache() { return m_cache; }
    // Calls the report callback with the list.
    virtual void PublishParamValues(const VX::IArray<VX::ParamValue>& values);
    virtual void CreateDeviceModule();

    // Places the tree at F, fills the cache with the defaults and becomes the device
    // communication's receiver; 0.
    int Attach(ParamValuesReport report, void* context, const VX::RCPtr<LParamCache>& cache,
               const VX::RCPtr<LDeviceCommunicationInterface>& communication,
               std::int32_t firstParamId);
    // Stops deliveries (waiting out one in progress); 0.
    int Detach();
    // Reconnects to the device: on failure cache-only mode and the result; on success requests
    // the eleven values and the device name.
    int ConnectDevice(const VX::Variant& device);

protected:
    explicit LRootModule(bool cacheOnly) : IRootModule(cacheOnly) {}

private:
    // The device's offset of an ID, or kDeviceParamCount and above outside it.
    std::uint32_t OffsetOf(std::int32_t id) const;

    struct Shared {
        VX::Mutex lock;
        VX::Array<VX::ParamValue> published; // one element
    };

    VX::RCPtr<LDevice> m_deviceModule;
    ParamValuesReport m_report = nullptr;
    void* m_reportContext = nullptr;
    VX::RCPtr<LDeviceCommunicationInterface> m_communication;
    VX::RCPtr<LParamCache> m_cache;
    std::unique_ptr<Shared> m_shared = std::make_unique<Shared>();
};
