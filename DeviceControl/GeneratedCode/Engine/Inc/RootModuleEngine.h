// LRootModuleEngine: the headless device-control engine that the control panel keeps for its
// whole life. Initialize builds and wires the device communication, the parameter cache, the root
// module and the module tree, finds the devices through the client library and connects the
// first. From then on it is the screens' one entry to the device: they read and set parameters
// through it, and it tells them about changes by notifications posted to the "application"
// center ("NID_PARAM_MODULE_STATE_CHANGE", "NID_DEVICE_CONNECTION_STATE_CHANGE",
// "NID_REMOTE_DEVICE_LIST_CHANGE").
//
// A watch thread runs while a connected device is marked as watched (byte 252 of its
// information block) or remote polling is on: it re-checks the watched device's connection every
// cycle and polls for remote devices. It never reconnects: the connection state is only 0 (not
// connected) or 3 (connected).
//
// Threads: the UI thread calls every public operation; the watch thread runs Run; the report
// callback runs on whichever thread changed a value. The engine lock guards the device identity,
// the remote devices, the connection sequence and state; it comes before the device
// communication's device lock, and the engine never waits for the root lock while holding it.
// Library calls that may wait run outside it. Every wait goes through EngineSleep.
#pragma once

#include "DeviceControl/GeneratedCode/Engine/Inc/RootModule.h"
#include "VXFramework/Notification/NotificationClient.h"
#include "VXFramework/Notification/NotificationHandler.h"
#include "VXFramework/Utilities/Threading/RetriggerableThreader.h"

#include <atomic>
#include <memory>

class LRootModuleEngine : public VX::LNotificationClient,
                          public VX::LThreadWorker,
                          public virtual VX::LRefCountedObject {
public:
    enum DeviceConnectionState : std::int32_t {
        kDeviceNotConnected = 0,
        kDeviceConnected = 3,
    };

    static VX::RCPtr<LRootModuleEngine> Create();

    // Passed to the handler once initialized.
    HRESULT ReceiveNotification(const VX::RCPtr<VX::LNotificationDistributor>& sender,
                                const VX::RCPtr<VX::LNotification>& notification) override;
    HRESULT Unsubscribe(const VX::RCPtr<VX::LNotificationDistributor>& sender,
                        const WCHAR* id) override;
    // The watch loop.
    int Run(VX::RCPtr<VX::LRefCountedObject>& parameter) override;
    // Stops watching and leaves every notification registration.
    HRESULT ReleaseReferences() override;

    // 0, or E_FAIL without a notification handler; throws when it cannot register for
    // "NID_PARAM_MODULE_CHANGE_REQ".
    int Initialize(std::int32_t firstParamId);
    int GetFirstParamID();
    // The cached or module value of a device parameter; for a negative ID the library's.
    int GetParamValue(const VX::ParamDescriptor& descriptor, VX::Variant& value);
    // E_FAIL unless connected; a failure re-checks the connection.
    int SetParamValue(const VX::ParamDescriptor& descriptor, const VX::Variant& value);
    // The remote devices polled while polling is on, else one fresh query.
    int GetRemoteDevices(VX::IArray<VX::Variant>& devices);
    // 0 when unchanged. On: a first probe (kept once it succeeded), then watching; its result.
    int SetRemoteDevicePolling(bool on);
    // Returns once every list the device communication had queued is reported (its notifications
    // posted); at once before Initialize.
    void WaitForDeliveries();

    // The root module's report callback: up to two values are posted one by one as
    // descriptor/value pairs, more as one list.
    static void PostParamValues(void* context, const VX::IArray<VX::ParamValue>& values);

protected:
    LRootModuleEngine();
    ~LRootModuleEngine() override;

private:
    // Accepts "NID_PARAM_MODULE_CHANGE_REQ": sets the pair's value while connected; 1.
    HRESULT OnParamModuleChangeRequest(const VX::RCPtr<VX::LNotificationDistributor>& sender,
                                       const VX::RCPtr<VX::LNotification>& notification);
    int ConnectToDevice(const VX::Variant& device);
    void UpdateConnectionState();
    int StartWatching();
    bool StopWatching();
    void StopWatchingIfIdle();
    bool IsWatchThreadRunning();
    // Whether the device's information block reads with its watch flag set.
    bool IsWatched(const VX::Variant& device);
    // Under the engine lock: whether the remembered device is watched.
    bool IsRememberedDeviceWatched();
    void PostRemoteDeviceCount(ULONG count);

    VX::RCPtr<VX::LNotificationHandler<LRootModuleEngine>> m_handler;
    std::atomic<bool> m_initialized{false};
    bool m_offline = false;
    std::atomic<bool> m_stopWatching{true};
    std::atomic<bool> m_remotePolling{false};
    bool m_remoteProbeDone = false;
    std::int32_t m_remoteProbeResult = 0;
    std::atomic<bool> m_connecting{false};
    std::atomic<DeviceConnectionState> m_connectionState{kDeviceNotConnected};
    VX::Array<VX::Variant> m_remoteDevices;
    VX::Variant m_device;
    VX::RCPtr<LDeviceCommunicationInterface> m_communication;
    VX::RCPtr<LParamCache> m_cache;
    VX::RCPtr<LRootModule> m_root;
    std::unique_ptr<VX::RetriggerableThreader> m_watch;
    VX::Mutex m_lock;
};
