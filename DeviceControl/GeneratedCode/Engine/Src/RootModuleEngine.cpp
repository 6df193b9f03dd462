/*
 * Runs the parameter engine: it creates the communication, the cache and the root module, turns
 * their reports into application notifications and follows the device connection. Initialize
 * builds these parts and must come before connecting or polling. A watch thread, running in Run,
 * rechecks the connection of a watched device and looks for remote devices while polling is on.
 * The thread and the callers share m_device, m_remoteDevices and m_connectionState under m_lock,
 * and steer the thread through flags such as m_stopWatching.
 */
#include "DeviceControl/GeneratedCode/Engine/Inc/RootModuleEngine.h"

#include "DeviceControl/GeneratedCode/Engine/Inc/EngineSleep.h"
#include "DeviceControl/GeneratedCode/Engine/Inc/ParamDefaults.h"
#include "DeviceControl/GeneratedCode/Engine/Inc/PellicorInterface.h"
#include "VXFramework/Notification/NotificationCenter.h"
#include "VXFramework/ObjectBase/Exception.h"
#include "VXFramework/ObjectBase/Holder.h"
#include "VXFramework/ObjectBase/Wrapper.h"
#include "VXFramework/Utilities/Storage/ParamPair.h"
#include "platform/win32/Threads.h"

#include <vector>

using VX::CAutoLock;
using VX::ParamDescriptor;
using VX::RCPtr;
using VX::Variant;

namespace {

// The engine posts the first three notifications and listens for the last one.
constexpr const WCHAR* kStateChange = u"NID_PARAM_MODULE_STATE_CHANGE";
constexpr const WCHAR* kConnectionStateChange = u"NID_DEVICE_CONNECTION_STATE_CHANGE";
constexpr const WCHAR* kRemoteDeviceListChange = u"NID_REMOTE_DEVICE_LIST_CHANGE";
constexpr const WCHAR* kChangeRequest = u"NID_PARAM_MODULE_CHANGE_REQ";

constexpr DWORD kCyclePause = 1500; // a watch cycle without polling, and after a single query
constexpr DWORD kPollBudget = 1500; // one polled cycle
constexpr int kPolledCycles = 8;    // polled cycles before a single query
constexpr DWORD kStopCheck = 1;     // between checks whether the watch thread has ended
constexpr int kStopChecks = 10000;

using ParamPair = VX::LPair<ParamDescriptor, Variant, VX::ParamDescriptorToString>;

// Without an application notification center the notification is silently dropped.
void Post(const WCHAR* name, const RCPtr<VX::LRefCountedObject>& parameter) {
    if (const RCPtr<VX::LNotificationCenter>& center = VX::GetApplicationNotificationCenter())
        center->PostNamedNotification(name, parameter);
}

} // namespace

RCPtr<LRootModuleEngine> LRootModuleEngine::Create() {
    return RCPtr<LRootModuleEngine>(new LRootModuleEngine());
}

LRootModuleEngine::LRootModuleEngine()
    : m_watch(std::make_unique<VX::RetriggerableThreader>(VX::StringT<WCHAR, char>())) {}

// The root reports with a plain pointer to this engine, so its receiver is switched off first. The
// watcher goes before the communication and the device list, which Run uses.
LRootModuleEngine::~LRootModuleEngine() {
    if (m_root)
        m_root->Detach();
    m_watch.reset();
    m_root = nullptr;
    m_cache = nullptr;
    m_communication = nullptr;
    m_device.Clear();
    m_remoteDevices.RemoveAll();
    m_handler = nullptr;
}

HRESULT LRootModuleEngine::ReceiveNotification(const RCPtr<VX::LNotificationDistributor>& sender,
                                               const RCPtr<VX::LNotification>& notification) {
    // The handler is registered early in Initialize, before the root exists. Requests arriving
    // until m_initialized is set are answered with S_OK and ignored, so none reaches a null
    // m_root.
    if (!m_initialized || !m_handler)
        return S_OK;
    return m_handler->ReceiveNotification(sender, notification);
}

HRESULT LRootModuleEngine::Unsubscribe(const RCPtr<VX::LNotificationDistributor>& sender,
                                       const WCHAR* id) {
    if (m_handler)
        m_handler->RemoveHandler(sender, id);
    return UnregisterForNotification(sender, id);
}

HRESULT LRootModuleEngine::ReleaseReferences() {
    // The running watch thread holds a reference to this engine, so it is asked to end before the
    // other references are given up.
    StopWatching();
    return LNotificationClient::ReleaseReferences();
}

int LRootModuleEngine::Initialize(std::int32_t firstParamId) {
    m_handler = VX::LNotificationHandler<LRootModuleEngine>::Create(this);
    if (!m_handler)
        return E_FAIL;
    HRESULT registered =
        m_handler->AddHandler(&LRootModuleEngine::OnParamModuleChangeRequest,
                              VX::GetApplicationNotificationCenter(), kChangeRequest, 0);
    // A failed registration throws, while a handler that cannot be created is only returned as
    // E_FAIL.
    if (FAILED(registered))
        VX::ThrowFailedResult(
            registered,
            {"LRootModuleEngine::Initialize",
             "..\\..\\DeviceControl\\GeneratedCode\\Engine\\Src\\RootModuleEngine", 237});

    m_communication = LDeviceCommunicationInterface::Create();
    m_cache = LParamCache::Create(kDeviceParamCount);
    VX::Array<Variant> devices;
    if (m_communication->Initialize() < 0) {
        // Communication that cannot start does not fail Initialize: the root is created
        // cache-only, so reads return the defaults, and no device is looked for.
        m_offline = true;
    } else {
        VX::Array<GUID> noFilter;
        m_communication->FindDevices(noFilter, devices);
    }
    {
        CAutoLock lock(&m_lock);
        m_root = LRootModule::Create(m_offline);
        m_root->Attach(&PostParamValues, this, m_cache, m_communication, firstParamId);
    }
    m_initialized = true;

    // The starting values, all in one notification.
    VX::ParamDescriptors all(
        VX::ParamRange{firstParamId, static_cast<std::int32_t>(kDeviceParamCount)});
    std::vector<VX::ParamValue> values(all.GetElementCount());
    for (ULONG i = 0; i < values.size(); ++i) {
        VX::ParamValue& value = values[i];
        all.GetDescriptor(i, value.id, value.key);
        ParamDescriptor descriptor;
        descriptor.id = value.id;
        descriptor.key = value.key;
        // The result is not checked: a parameter that cannot be read still takes its place in the
        // list.
        m_root->GetParamValue(descriptor, value.value);
    }
    VX::Array<VX::ParamValue> starting;
    for (const VX::ParamValue& value : values)
        starting.AppendItem(value);
    PostParamValues(this, starting);

    // Connecting comes after the starting values are posted, so values from the device follow the
    // defaults. Only the first device found is tried, and Initialize returns S_OK even if that
    // fails.
    if (!m_offline && devices.GetCount() > 0)
        ConnectToDevice(devices.GetAt(0));
    return S_OK;
}

int LRootModuleEngine::GetFirstParamID() {
    return m_root ? m_root->GetFirstParamID() : 0;
}

int LRootModuleEngine::GetParamValue(const ParamDescriptor& descriptor, Variant& value) {
    return m_root ? m_root->GetParamValue(descriptor, value) : E_FAIL;
}

int LRootModuleEngine::SetParamValue(const ParamDescriptor& descriptor, const Variant& value) {
    // Sets are refused while no device is connected, even when the root is cache-only and could
    // store them. Reads have no such condition.
    if (m_connectionState != kDeviceConnected)
        return E_FAIL;
    int result = m_root->SetParamValue(descriptor, value);
    // A failed set may mean that the device is gone, so the connection is checked at once and a
    // change is posted.
    if (result < 0)
        UpdateConnectionState();
    return result;
}

HRESULT
LRootModuleEngine::OnParamModuleChangeRequest(const RCPtr<VX::LNotificationDistributor>&,
                                              const RCPtr<VX::LNotification>& notification) {
    RCPtr<ParamPair> pair = RCPtr<ParamPair>::DynamicCast(notification->GetParameter());
    // A parameter that is not a ParamPair, or a request without a connected device, is ignored
    // with S_OK. A request that was passed on returns 1, whether or not the set succeeded.
    if (!pair || m_connectionState != kDeviceConnected)
        return S_OK;
    if (m_root->SetParamValue(pair->GetKey(), pair->GetValue()) < 0)
        UpdateConnectionState();
    return 1;
}

void LRootModuleEngine::WaitForDeliveries() {
    if (m_communication)
        m_communication->WaitForDeliveries();
}

void LRootModuleEngine::PostParamValues(void* context, const VX::IArray<VX::ParamValue>& values) {
    if (!context)
        return;
    ULONG count = values.GetCount();
    // Receivers must expect two forms of this notification: three or more values arrive as one
    // list, while one or two arrive as separate pairs. An empty array posts nothing.
    if (count > 2) {
        auto list = VX::LWrapper<VX::ParamValues>::Create();
        list->SetValues(values.GetData(), count);
        Post(kStateChange, list);
        return;
    }
    for (ULONG i = 0; i < count; ++i) {
        const VX::ParamValue& value = values.GetAt(i);
        ParamDescriptor descriptor;
        descriptor.id = value.id;
        descriptor.key = value.key;
        Post(kStateChange, ParamPair::Create(descriptor, value.value));
    }
}

int LRootModuleEngine::ConnectToDevice(const Variant& device) {
    // While this is set, StopWatchingIfIdle leaves the watch thread alone, although the device is
    // briefly disconnected below.
    m_connecting = true;
    {
        CAutoLock lock(&m_lock);
        // With the remembered device cleared, the watch thread skips its connection check until
        // the new device is in place.
        m_device.Clear();
        m_communication->DisconnectDevice();
    }
    int result;
    bool watch = false;
    {
        CAutoLock lock(&m_lock);
        result = m_root->ConnectDevice(device);
        if (result >= 0) {
            m_device = device;
            watch = device.GetType() != VX::VariantType::Empty && IsWatched(device);
        } else {
            m_device.Clear();
        }
    }
    // Outside the lock: restarting may wait for a watch thread that waits for the lock.
    if (watch)
        StartWatching();
    // The order counts: StopWatchingIfIdle returns early while m_connecting is set, and it judges
    // by the state that UpdateConnectionState has just refreshed.
    m_connecting = false;
    UpdateConnectionState();
    StopWatchingIfIdle();
    return result;
}

void LRootModuleEngine::UpdateConnectionState() {
    CAutoLock lock(&m_lock);
    DeviceConnectionState state = m_communication && m_communication->IsDeviceConnected()
                                      ? kDeviceConnected
                                      : kDeviceNotConnected;
    // Callers may ask as often as they like, since only a change is posted. State and notification
    // change under one lock, so two threads cannot post them in the wrong order.
    if (state == m_connectionState)
        return;
    m_connectionState = state;
    auto holder = VX::LHolder<DeviceConnectionState>::Create();
    holder->SetValue(state);
    Post(kConnectionStateChange, holder);
}

// A device whose information cannot be read counts as not watched. Both callers hold m_lock.
bool LRootModuleEngine::IsWatched(const Variant& device) {
    BYTE info[VX::Xctl::kDeviceInfoSize] = {};
    return m_communication->GetDeviceInfo(device, info) >= 0 &&
           info[VX::Xctl::kDeviceInfoWatchFlag] != 0;
}

bool LRootModuleEngine::IsRememberedDeviceWatched() {
    CAutoLock lock(&m_lock);
    return m_device.GetType() != VX::VariantType::Empty && IsWatched(m_device);
}

void LRootModuleEngine::PostRemoteDeviceCount(ULONG count) {
    auto holder = VX::LHolder<unsigned>::Create();
    holder->SetValue(count);
    Post(kRemoteDeviceListChange, holder);
}

bool LRootModuleEngine::IsWatchThreadRunning() {
    return m_watch && m_watch->IsBusy();
}

// Returns 1 when a thread is already watching and S_OK when a new one was started. A thread that
// is still stopping is waited for first, and E_FAIL means it did not end in time.
int LRootModuleEngine::StartWatching() {
    if (IsWatchThreadRunning()) {
        if (!m_stopWatching)
            return 1;
        StopWatching();
        if (IsWatchThreadRunning())
            return E_FAIL;
    }
    // Cleared only once the old thread has ended; otherwise its loop would see the flag fall and
    // carry on.
    m_stopWatching = false;
    // The watch thread's reference to this engine, given back when its loop ends.
    AddInternalReferences(1);
    HRESULT triggered =
        m_watch->Trigger(RCPtr<VX::LThreadWorker>(this), nullptr, THREAD_PRIORITY_NORMAL);
    if (FAILED(triggered)) {
        // Run will not be called after a failed trigger, so the reference it would have given back
        // is returned here. It has to be taken before the trigger because a short run may end at
        // once.
        RemoveInternalReferences(1);
        m_stopWatching = true;
        return triggered;
    }
    return S_OK;
}

// Waits for at most kStopChecks sleeps and returns whether the thread has ended. Do not call it
// with m_lock held, since the thread may need that lock to reach its next check of the flag.
bool LRootModuleEngine::StopWatching() {
    if (!IsWatchThreadRunning())
        return true;
    m_stopWatching = true;
    for (int check = 0; check < kStopChecks && IsWatchThreadRunning(); ++check)
        EngineSleep(kStopCheck);
    return !IsWatchThreadRunning();
}

// Only raises the flag and does not wait; the thread leaves at its next check. It stays for remote
// polling, for a connection being made and for a connected device that is watched.
void LRootModuleEngine::StopWatchingIfIdle() {
    if (!IsWatchThreadRunning() || m_stopWatching || m_remotePolling || m_connecting)
        return;
    DeviceConnectionState state = m_connectionState;
    if (state == kDeviceNotConnected || (state == kDeviceConnected && !IsRememberedDeviceWatched()))
        m_stopWatching = true;
}

int LRootModuleEngine::Run(RCPtr<VX::LRefCountedObject>&) {
    if (VX::GetApplicationNotificationCenter()) {
        VX::Array<GUID> noFilter;
        VX::Array<Variant> found;
        int polledCycles = 0;
        bool singleMode = false;
        while (!m_stopWatching) {
            if (IsRememberedDeviceWatched())
                UpdateConnectionState();
            if (!m_remotePolling) {
                // Polling is off, so the thread runs only for the connected device and the pause
                // sets how often that is checked.
                EngineSleep(kCyclePause);
            } else if (!singleMode && polledCycles < kPolledCycles) {
                ++polledCycles;
                {
                    CAutoLock lock(&m_lock);
                    // The search starts from the list already known, which lets it wait for a
                    // difference. Working on a copy keeps the lock free during the wait.
                    found.Assign(m_remoteDevices);
                }
                // Re-queries every 250 ms while nothing changes: the cycle's own pause.
                if (m_communication->FindRemoteDevicesPolled(noFilter, found, kPollBudget) == 0 &&
                    !m_stopWatching) {
                    ULONG count;
                    {
                        CAutoLock lock(&m_lock);
                        m_remoteDevices.Assign(found);
                        count = m_remoteDevices.GetCount();
                    }
                    PostRemoteDeviceCount(count);
                }
            } else {
                polledCycles = 0;
                found.RemoveAll();
                int result = m_communication->FindRemoteDevices(noFilter, found);
                // The query may have taken a while, so a stop raised meanwhile discards its
                // result.
                if (m_stopWatching)
                    break;
                // A failed query keeps the known list and the mode. A result of 1 selects single
                // mode, and a later 0 returns to polled cycles.
                if (result >= 0) {
                    singleMode = result == 1;
                    bool changed;
                    ULONG count;
                    {
                        CAutoLock lock(&m_lock);
                        changed = !found.IsEqual(m_remoteDevices);
                        if (changed)
                            m_remoteDevices.Assign(found);
                        count = m_remoteDevices.GetCount();
                    }
                    if (changed)
                        PostRemoteDeviceCount(count);
                }
                EngineSleep(kCyclePause);
            }
        }
    }
    // This must stay the last use of the engine here, because giving back the reference may
    // release it.
    RemoveInternalReferences(1);
    return 0;
}

int LRootModuleEngine::SetRemoteDevicePolling(bool on) {
    if (on == m_remotePolling)
        return S_OK;
    if (!m_communication)
        return E_FAIL;
    // Set before the calls below: switching off lets StopWatchingIfIdle end the thread, and
    // switching on keeps it from being stopped as idle. A thread already watching a device takes
    // up polling in its next cycle.
    m_remotePolling = on;
    if (!on) {
        StopWatchingIfIdle();
        return S_OK;
    }
    if (!m_remoteProbeDone) {
        // The probe has no time budget and its device list is discarded; only the result counts,
        // and once it is not negative it is reused each time polling is switched on.
        VX::Array<GUID> noFilter;
        VX::Array<Variant> probe;
        m_remoteProbeResult = m_communication->FindRemoteDevicesPolled(noFilter, probe, 0);
        // A failed probe is not kept, so that switching on again asks once more.
        m_remoteProbeDone = m_remoteProbeResult >= 0;
    }
    if (m_remoteProbeResult < 0) {
        m_remotePolling = false;
        return m_remoteProbeResult;
    }
    StartWatching();
    return m_remoteProbeResult;
}

// While polling is on, the caller gets a copy of the list the watch thread maintains, without a
// new query. Otherwise the devices are queried now, and a failure empties the shared list but
// leaves the caller's array as it was.
int LRootModuleEngine::GetRemoteDevices(VX::IArray<Variant>& devices) {
    if (m_remotePolling) {
        CAutoLock lock(&m_lock);
        devices.Assign(m_remoteDevices);
        return S_OK;
    }
    if (!m_communication)
        return E_FAIL;
    // Queried into a list of its own, so that a watch cycle still finishing sees the shared list
    // only whole.
    VX::Array<GUID> noFilter;
    VX::Array<Variant> found;
    int result = m_communication->FindRemoteDevicesPolled(noFilter, found, 0);
    CAutoLock lock(&m_lock);
    if (result < 0) {
        m_remoteDevices.RemoveAll();
        return result;
    }
    m_remoteDevices.Assign(found);
    devices.Assign(m_remoteDevices);
    return S_OK;
}
