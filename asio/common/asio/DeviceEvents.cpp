// What reaches the driver object from outside the host's calls: the kernel driver's device
// event (the device removed or stopped), the client library's reports, and the monitoring
// requests that the request worker sends.
#include "asio/common/asio/LumenoDriver.h"
#include "platform/win32/Events.h"
#include "platform/win32/Handles.h"
#include "platform/win32/Threads.h"
#include "platform/win32/Waits.h"

namespace {

VX::Variant BoolValue(bool on) {
    VX::Variant value;
    const BYTE byte = on ? 1 : 0;
    value.Set(VX::VariantType::Bool, &byte, 1);
    return value;
}

} // namespace

bool LumenoDriver::StartDeviceEventThread() {
    deviceEventStop = false;
    deviceEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (!deviceEvent)
        return false;
    DWORD id = 0;
    deviceEventThread =
        CreateThread(nullptr, 0, &LumenoDriver::DeviceEventThreadMain, this, 0, &id);
    if (!deviceEventThread) {
        CloseHandle(deviceEvent);
        deviceEvent = nullptr;
        return false;
    }
    deviceEventThreadId = id;
    for (ULONG i = 0; i < interfaceCount; ++i)
        KsSetDeviceNotifyEvent(i, deviceEvent);
    return true;
}

void LumenoDriver::StopDeviceEventThread() {
    if (!deviceEventStop.exchange(true))
        for (ULONG i = 0; i < interfaceCount; ++i)
            KsClearDeviceNotifyEvent(i);
    // On the thread itself (it closes the interfaces after a device event) there is nothing to
    // wait for: it ends right after, and its handles are closed by the next call from elsewhere.
    if (deviceEventThread && GetCurrentThreadId() == deviceEventThreadId.load())
        return;
    if (deviceEventThread) {
        if (deviceEvent)
            SetEvent(deviceEvent);
        WaitForSingleObject(deviceEventThread, INFINITE);
        CloseHandle(deviceEventThread);
        deviceEventThread = nullptr;
        deviceEventThreadId = 0;
    }
    if (deviceEvent) {
        CloseHandle(deviceEvent);
        deviceEvent = nullptr;
    }
}

DWORD LumenoDriver::DeviceEventThreadMain(LPVOID self) {
    static_cast<LumenoDriver*>(self)->RunDeviceEventThread();
    return 0;
}

void LumenoDriver::RunDeviceEventThread() {
    WaitForSingleObject(deviceEvent, INFINITE);
    if (deviceEventStop)
        return;
    if (initialized) {
        if (ASIOCallbacks* host = hostCallbacks.load()) {
            host->asioMessage(kAsioResetRequest, 0, nullptr, nullptr);
            if (vendorMode)
                host->asioMessage(kVendorMessageDeviceEvent, 0, nullptr, nullptr);
        }
        if (running)
            stop();
    }
    CloseInterfaces();
}

void LumenoDriver::ClientCallback(void* context, const VX::Variant* device,
                                  const VX::Variant* values) {
    if (context && device && values)
        static_cast<LumenoDriver*>(context)->OnClientValues(*device, *values);
}

void LumenoDriver::OnClientValues(const VX::Variant& device, const VX::Variant& values) {
    const VX::ParamValues list(values);
    const ULONG count = list.GetElementCount();
    for (ULONG e = 0; e < count; ++e) {
        VX::Variant value;
        VX::Variant key;
        std::int32_t id = -1;
        if (list.GetParamValue(e, value, id, key) != 0 || id != PARAM_ID_DEVICE_READY ||
            !value.GetBool())
            continue;
        bool reopened = false;
        EnterCriticalSection(&lock);
        if (!closing) {
            for (ULONG i = 0; i < interfaceCount; ++i) {
                if (!slots[i].isOpen && slots[i].device == device) {
                    reopened = OpenInterface(i);
                    break;
                }
            }
        }
        LeaveCriticalSection(&lock);
        // Only an interface that came back changes what the host may use; destruction
        // disconnects the devices, waiting for a callback that runs, before anything goes.
        ASIOCallbacks* host = hostCallbacks.load();
        if (reopened && host)
            host->asioMessage(kAsioResetRequest, 0, nullptr, nullptr);
    }
}

void LumenoDriver::SendToEverySlot(std::int32_t id, bool on) {
    VX::ParamDescriptor descriptor;
    descriptor.id = id;
    const VX::Variant value = BoolValue(on);
    for (ULONG i = 0; i < interfaceCount; ++i)
        slots[i].client->SetParamValue(&slots[i].device, &descriptor, &value);
}

ASIOError LumenoDriver::SetMonitorEnable(bool on) {
    if (on == monitorEnabled)
        return ASE_SUCCESS;
    SendToEverySlot(PARAM_ID_MONITOR_ENABLE, on);
    monitorEnabled = on;
    return ASE_SUCCESS;
}

// Nothing to do only when the device has the value and no queued request will change it: a
// queued request may still be dropped by the worker's stop, so the value last asked for alone
// does not tell what the device has. Requests are numbered; one sent at once makes every older
// queued one stale, so that none of them lands after it.
ASIOError LumenoDriver::SetMonitorOverride(bool on, bool atOnce) {
    ULONG ask = 0;
    {
        std::lock_guard guard(overrideLock);
        if (monitorOverride.load() == on && monitorOverrideRequested == on)
            return ASE_SUCCESS;
        monitorOverrideRequested = on;
        ask = ++overrideAsks;
        if (atOnce) {
            overrideSentAtOnce = ask;
            SendMonitorOverride(on);
            return ASE_SUCCESS;
        }
    }
    worker.Post(&LumenoDriver::SendMonitorOverrideRequest, reinterpret_cast<ULONG_PTR>(this), on,
                ask, 0);
    return ASE_SUCCESS;
}

void LumenoDriver::SendQueuedMonitorOverride(bool on, ULONG ask) {
    std::lock_guard guard(overrideLock);
    if (ask > overrideSentAtOnce)
        SendMonitorOverride(on);
}

void LumenoDriver::SendMonitorOverride(bool on) {
    SendToEverySlot(PARAM_ID_MONITOR_OVERRIDE, on);
    monitorOverride = on;
}

LONG LumenoDriver::SendMonitorOverrideRequest(ULONG64 driver, ULONG64 on, ULONG64 ask, ULONG64) {
    reinterpret_cast<LumenoDriver*>(static_cast<ULONG_PTR>(driver))
        ->SendQueuedMonitorOverride(on != 0, static_cast<ULONG>(ask));
    return 0;
}
