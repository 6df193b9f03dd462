// Interface discovery: the devices of the client library mapped to their control filters,
// opened, set to one sample rate and numbered into the driver-wide channel map; the reopening of
// one interface and the closing of all.
#include "asio/common/asio/InterfaceRegistry.h"
#include "asio/common/asio/LumenoDriver.h"
#include "platform/win32/MessageBox.h"

#include <algorithm>

namespace {

constexpr char kRateRefusedText[] =
    "The ASIO sample rate is not supported by one of the interfaces!\n"
    "Please check your sync settings in the Control Panel.";
constexpr char kMessageTitle[] = "Veltro ASIO driver";
// Discovery reads the clock-source list for its effect only, with room for this many.
constexpr std::int32_t kDiscoveryClockSources = 5;

// A critical section held for a scope.
class CriticalSectionLock {
public:
    // Waits until the section is free. Only a reference is kept, so the section must outlive the
    // guard.
    explicit CriticalSectionLock(CRITICAL_SECTION& section) : m_section(section) {
        EnterCriticalSection(&m_section);
    }
    ~CriticalSectionLock() { LeaveCriticalSection(&m_section); }
    CriticalSectionLock(const CriticalSectionLock&) = delete;
    CriticalSectionLock& operator=(const CriticalSectionLock&) = delete;

private:
    CRITICAL_SECTION& m_section;
};

} // namespace

// Fills the slots from the front without gaps, using the client of slot 0 to search for all
// devices. If the second of three devices has no readable path, the first and third land in slots
// 0 and 1. Devices beyond kMaxInterfaces are ignored.
ULONG LumenoDriver::EnumerateInterfaces() {
    interfaceCount = 0;
    VX::PellicorInterface& finder = *slots[0].client;
    VX::Variant devices;
    if (finder.FindDevices(nullptr, 0, &devices) < 0)
        return 0;
    const ULONG count = devices.GetElementCount();
    ULONG filled = 0;
    for (ULONG e = 0; e < count && filled < kMaxInterfaces; ++e) {
        VX::Variant device;
        if (devices.GetElement(e, device) != 0)
            continue;
        BYTE info[VX::Xctl::kDeviceInfoSize] = {};
        if (finder.GetDeviceInfo(&device, info) < 0)
            continue;
        InterfaceSlot& slot = slots[filled];
        // filled has not advanced yet, so a device skipped here leaves its slot to the next one.
        if (ReadInstanceLastPath(info, slot.lastPath) != 0)
            continue;
        slot.device.Assign(device);
        ++filled;
    }
    interfaceCount = filled;
    return filled;
}

// The stages build on each other: the slots must be filled before they are opened, and opened
// before the common rate, the largest buffer size and the channel map can be settled. False means
// that the worker did not start, no usable interface was found, or one refused the rate.
bool LumenoDriver::DiscoverInterfaces() {
    if (!worker.Start())
        return false;
    for (InterfaceSlot& slot : slots)
        slot.isOpen = FALSE;
    if (EnumerateInterfaces() == 0)
        return false;

    ULONG found = 0;
    for (ULONG i = 0; i < interfaceCount; ++i) {
        InterfaceSlot& slot = slots[i];
        slot.isOpen = TRUE;
        if (!slot.handle.Open(slot.lastPath)) {
            slot.isOpen = FALSE;
        } else {
            // A failed read counts as an interface without channels.
            slot.info = UaDeviceInfo{};
            // A failed read may have left part of the block written, so it is zeroed again and the
            // channel test below sees no channels.
            if (!KsGetDeviceInfo(i, &slot.info))
                slot.info = UaDeviceInfo{};
            if (slot.info.InputChannels == 0 && slot.info.OutputChannels == 0) {
                slot.handle.Release();
                slot.isOpen = FALSE;
                continue;
            }
            ++found;
            // Slot 0 is preferred whenever it is open. Otherwise the last slot opened wins: with
            // slot 0 closed and slots 1 and 2 open, the result is 2.
            currentInterface = slots[0].isOpen ? 0 : i;
        }
        // A slot whose open failed also gets here and is connected to the callback, while one
        // without channels has left through the continue above. OpenInterface can still open the
        // former later.
        slot.connected =
            slot.client->ConnectDevice(&slot.device, &LumenoDriver::ClientCallback, this) >= 0;
    }
    if (found == 0)
        return false;

    // currentInterface is settled by now. The rate obtained here is then set on each open
    // interface, so that all run alike.
    getSampleRate(&sampleRate);
    const ULONG rate = static_cast<ULONG>(sampleRate);
    for (ULONG i = 0; i < interfaceCount; ++i) {
        if (!slots[i].isOpen)
            continue;
        if (!KsSetDeviceSampleRate(i, rate)) {
            slots[i].isOpen = FALSE;
            // The message box blocks until the user dismisses it, and only then does discovery
            // return.
            MessageBoxA(nullptr, kRateRefusedText, kMessageTitle, MB_OK);
            return false;
        }
    }

    // An interface that cannot report its size is left out. Sizes of 64 and 256 frames give 256,
    // and no answer at all gives 0.
    ULONG largest = 0;
    for (ULONG i = 0; i < interfaceCount; ++i) {
        ULONG frames = 0;
        if (slots[i].isOpen && KsGetDeviceBufferSize(i, &frames))
            largest = std::max(largest, frames);
    }
    maxBufferSize = static_cast<LONG>(largest);

    for (ULONG i = 0; i < interfaceCount; ++i)
        if (slots[i].isOpen)
            KsClearAsioEvents(i);
    BuildChannelMap();

    ASIOClockSource sources[kDiscoveryClockSources];
    std::int32_t capacity = kDiscoveryClockSources;
    getClockSources(sources, &capacity);

    // Both monitoring states off on every interface, whatever was sent before.
    monitorOverride = true;
    // These fields are set to the opposite of what the next call passes, so that the call sees a
    // change of state.
    monitorOverrideRequested = true;
    SetMonitorOverride(false, true);
    monitorEnabled = true;
    SetMonitorEnable(false);
    return true;
}

// Numbers the channels of the open interfaces one after another. If the limits cut nothing off and
// the first two open interfaces have 8 and 4 inputs, driver-wide input 9 is local input 1 of the
// second. A closed slot maps no channels and uses up no numbers.
void LumenoDriver::BuildChannelMap() {
    totalInputs = 0;
    totalOutputs = 0;
    for (ULONG i = 0; i < interfaceCount; ++i) {
        InterfaceSlot& slot = slots[i];
        slot.mappedInputs = slot.mappedOutputs = 0;
        if (!slot.isOpen)
            continue;
        // The last operand is the room left in the driver-wide map. It cannot wrap below zero,
        // because each interface adds at most that much to the total.
        slot.mappedInputs = std::min({slot.info.InputChannels, kMaxInterfaceChannels,
                                      kMaxChannels - static_cast<ULONG>(totalInputs)});
        slot.mappedOutputs = std::min({slot.info.OutputChannels, kMaxInterfaceChannels,
                                       kMaxChannels - static_cast<ULONG>(totalOutputs)});
        for (ULONG m = 0; m < slot.mappedInputs; ++m) {
            const ULONG g = static_cast<ULONG>(totalInputs) + m;
            // The map points at the slot's handle object and not at the system handle inside it,
            // so it stays usable when the same slot is reopened.
            inputHandle[g] = &slot.handle;
            inputLocal[g] = static_cast<LONG>(m);
            inputInterface[g] = static_cast<LONG>(i);
        }
        for (ULONG m = 0; m < slot.mappedOutputs; ++m) {
            const ULONG g = static_cast<ULONG>(totalOutputs) + m;
            outputHandle[g] = &slot.handle;
            outputLocal[g] = static_cast<LONG>(m);
            outputInterface[g] = static_cast<LONG>(i);
        }
        // The totals are the base of the numbers computed in both loops, so they may advance only
        // after the loops are done.
        totalInputs += static_cast<LONG>(slot.mappedInputs);
        totalOutputs += static_cast<LONG>(slot.mappedOutputs);
    }
}

// Reopens one slot by the path that discovery stored. False also covers a slot that is already
// open, an index out of range and a driver that is closing.
bool LumenoDriver::OpenInterface(ULONG index) {
    CriticalSectionLock guard(lock);
    if (closing || index >= interfaceCount || slots[index].isOpen)
        return false;
    InterfaceSlot& slot = slots[index];
    if (!slot.handle.Open(slot.lastPath))
        return false;
    slot.isOpen = TRUE;
    // The totals and the channel map stay as discovery left them: the host is told to reset and
    // builds a new object.
    UaDeviceInfo info{};
    KsGetDeviceInfo(index, &info);
    slot.info = info;
    return true;
}

void LumenoDriver::CloseInterfaces() {
    // The device-event thread may itself be waiting for the lock: end it first.
    StopDeviceEventThread();
    CriticalSectionLock guard(lock);
    // Covers all slots, not only the first interfaceCount; releasing a handle that is not held
    // does nothing. A handle with a request in flight is closed when that request finishes.
    for (InterfaceSlot& slot : slots) {
        slot.isOpen = FALSE;
        slot.handle.Release();
    }
    initialized = false;
}

// Asks only the first open interface, which must answer with a nonzero first version part. With
// none open there is nothing to object to, and the result is true.
bool LumenoDriver::CheckDeviceVersion() {
    for (ULONG i = 0; i < kMaxInterfaces; ++i) {
        if (!slots[i].isOpen)
            continue;
        UaDeviceVersion version{};
        return KsGetDeviceVersion(i, &version) && version.Driver[0] != 0;
    }
    return true;
}
