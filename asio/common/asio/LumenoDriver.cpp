// LumenoDriver's construction and destruction, and the object's creation function.
#include "asio/common/asio/LumenoDriver.h"

#include "asio/common/asio/InterfaceRegistry.h"
#include "platform/base/UserMemory.h"

#include <cstdlib>
#include <cstring>
#include <new>

IUnknown* CreateLumenoDriver(IUnknown* outer, HRESULT*) {
    auto* driver = new (std::nothrow) LumenoDriver(outer);
    return driver ? static_cast<ComObjectBase*>(driver) : nullptr;
}

LumenoDriver::LumenoDriver(IUnknown* outer) : ComObjectBase(outer) {
    InitInterfaceSlots();
    InitializeCriticalSection(&lock);
    for (ULONG k = 0; k < kMaxChannels; ++k) {
        activeInputs[k] = static_cast<LONG>(k);
        activeOutputs[k] = static_cast<LONG>(k);
    }
    interfacesFound = DiscoverInterfaces();
    if (interfacesFound && (!StartDeviceEventThread() || !CheckDeviceVersion())) {
        interfacesFound = FALSE;
        CloseInterfaces();
    }
}

LumenoDriver::~LumenoDriver() {
    // No client callback, device event or queued request may reach the object from here on: a
    // queued monitoring request would otherwise land after the final offs below.
    EnterCriticalSection(&lock);
    closing = true;
    LeaveCriticalSection(&lock);
    worker.Stop();
    StopDeviceEventThread();

    // Monitoring off while the devices still take sets, then the devices go.
    if (interfacesFound) {
        SetMonitorOverride(false, true);
        SetMonitorEnable(false);
    }
    for (ULONG i = 0; i < interfaceCount; ++i) {
        InterfaceSlot& slot = slots[i];
        if (slot.connected)
            slot.client->DisconnectDevice(&slot.device);
        slot.connected = false;
    }

    // Buffers a host made go also when init failed. A buffer-switch thread still inside a host
    // call that outlasted stop's wait is waited for first: it uses the object, and the host's
    // callback may still write into the channel buffers.
    stop();
    EndBufferSwitchThread(INFINITE);
    disposeBuffers();
    if (interfacesFound)
        CloseInterfaces();
    DeleteCriticalSection(&lock);
    ReleaseInterfaceSlots();
}

IUnknown* LumenoDriver::FindInterface(REFIID iid) {
    if (IsEqualIID(iid, CLSID_Lumeno))
        return static_cast<IASIO*>(this);
    return nullptr;
}

void LumenoDriver::InitInterfaceSlots() {
    const char* library = GetDeviceInterfaceLibPath();
    for (InterfaceSlot& slot : slots) {
        slot.handle.Close();
        slot.device.Clear();
        slot.client.emplace(library);
    }
}

void LumenoDriver::ReleaseInterfaceSlots() {
    for (ULONG i = kMaxInterfaces; i-- > 0;) {
        InterfaceSlot& slot = slots[i];
        slot.client.reset();
        slot.device.Clear();
        slot.handle.Close();
    }
}

void* AllocateChannelBlock(size_t bytes) {
    void* block = std::calloc(1, bytes);
    if (block)
        plat::RegisterUserMemory(block, bytes);
    return block;
}

void FreeChannelBlock(void* block) {
    if (!block)
        return;
    plat::UnregisterUserMemory(block);
    std::free(block);
}
