// DriverFilter: one open handle of a device's control filter, with the two events the driver
// sets on it (its device event, KSEVENTSETID_UsbAudioDevice, after every change; its
// notification event, KSPROPERTY_UADEVICE_NOTIFY_EVENT, when the device is removed or stopped),
// and the reading and writing of the parameters through the handle's property requests (the
// mapping is DeviceBackend.h's). No lock: the owner serialises every call.
#pragma once

#include "outside/Pellicor/Values.h"
#include "platform/ks/KsRecords.h"

#include <map>
#include <string>

namespace pellicor {

// The device's parameters run from 0: the first ID of the control panel's engine.
constexpr std::int32_t kFirstDeviceParam = 0;

class DriverFilter {
public:
    // The two auto-reset events live as long as this object.
    DriverFilter();
    ~DriverFilter();
    DriverFilter(const DriverFilter&) = delete;
    DriverFilter& operator=(const DriverFilter&) = delete;

    // Opens the path and enables both events, the events reset first; false (closed) when any
    // step fails.
    bool Open(const std::u16string& path);
    // Disables both events and closes the handle.
    void Close();
    bool IsOpen() const { return m_handle != INVALID_HANDLE_VALUE; }
    HANDLE DeviceEvent() const { return m_deviceEvent; }
    HANDLE NotifyEvent() const { return m_notifyEvent; }

    // Whether VERSION answers.
    bool Answers();
    // Every device parameter that reads, by ID (F+0 .. F+10).
    std::map<std::int32_t, VX::Variant> ReadAll();
    // One device parameter, -8 or -244: 0, or kRefused for an ID the driver does not answer or a
    // request that fails.
    std::int32_t Read(std::int32_t id, VX::Variant& out);
    // A client's set of F+2, F+4 or F+6: 0, or kRefused for another ID, a value of the wrong
    // type or range, or a request the driver refuses.
    std::int32_t Write(std::int32_t id, const VX::Variant& value);

private:
    bool Get(const GUID& set, ULONG id, void* data, ULONG size) {
        return Property(set, id, KSPROPERTY_TYPE_GET, data, size);
    }
    bool Set(const GUID& set, ULONG id, void* data, ULONG size) {
        return Property(set, id, KSPROPERTY_TYPE_SET, data, size);
    }
    // A get of the device set's entry at index.
    bool GetAt(ULONG id, ULONG index, void* data, ULONG size);
    bool Property(const GUID& set, ULONG id, ULONG flags, void* data, ULONG size);
    bool Send(const void* request, ULONG requestSize, void* data, ULONG size);
    bool EnableDeviceEvent();

    // The parameters, one reading each; false when the request fails.
    bool ReadVersion(std::int32_t id, VX::Variant& out);
    bool ReadBufferSizeRange(VX::Variant& out);
    bool ReadSampleRates(VX::Variant& out);
    bool ReadClockSources(VX::Variant& out);
    bool ReadUnsigned(ULONG property, VX::Variant& out, bool asBool);

    HANDLE m_handle = INVALID_HANDLE_VALUE;
    HANDLE m_deviceEvent = nullptr;
    HANDLE m_notifyEvent = nullptr;
    bool m_eventEnabled = false;
    bool m_notifySet = false;
    KSEVENTDATA m_eventData{};
};

} // namespace pellicor
