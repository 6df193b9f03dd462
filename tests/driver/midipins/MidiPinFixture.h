// The booted machine with helpers for the MIDI filters: the path of a MIDI factory's interface,
// its interface values, node and filter property requests on a filter handle, the connection
// formats of the MIDI pins, and the packets the simulated device has seen on its bulk OUT.
#pragma once

#include "driver/MidiFilterFactory.h"
#include "platform/base/UserMemory.h"
#include "platform/ks/client/KsStreamClient.h"
#include "platform/nt/DeviceInterface.h"
#include "platform/nt/KernelRegistry.h"
#include "tests/driver/MachineFixture.h"

#include <cstring>
#include <string>
#include <vector>

namespace MidiPinTest {

// The product's one MIDI factory and its pins.
inline constexpr char16_t kProductReference[] = u"TAVRINAUDIO";
enum ProductPin : ULONG {
    kMusicRenderPin = 0,
    kDirectMusicRenderPin = 1,
    kRenderBridge = 2,
    kCaptureBridge = 3,
    kCapturePin = 4,
};

// A pin connection format: a bare KSDATAFORMAT of music with the sub-format.
inline KSDATAFORMAT MusicFormat(const GUID& subFormat) {
    KSDATAFORMAT format{};
    format.FormatSize = sizeof format;
    format.MajorFormat = KSDATAFORMAT_TYPE_MUSIC;
    format.SubFormat = subFormat;
    format.Specifier = KSDATAFORMAT_SPECIFIER_NONE;
    return format;
}

class MidiPinFixture : public MachineTest::MachineFixture {
protected:
    // The enabled link of a factory's interface of the category, as a user-mode path ("" when
    // there is none).
    static std::u16string FactoryPath(const char16_t* reference,
                                      const GUID& category = KSCATEGORY_AUDIO) {
        const std::u16string suffix = std::u16string(u"\\") + reference;
        for (const std::u16string& link : NtSim::EnabledDeviceInterfaces(category)) {
            if (link.size() > suffix.size() &&
                link.compare(link.size() - suffix.size(), suffix.size(), suffix) == 0)
                return u"\\\\?\\" + link.substr(4);
        }
        return {};
    }
    // A string value of the factory's interface key ("" when it cannot be read).
    static std::u16string InterfaceValue(const char16_t* reference, const char16_t* name) {
        const std::u16string suffix = std::u16string(u"\\") + reference;
        for (std::u16string link : NtSim::EnabledDeviceInterfaces(KSCATEGORY_AUDIO)) {
            if (link.size() <= suffix.size() ||
                link.compare(link.size() - suffix.size(), suffix.size(), suffix) != 0)
                continue;
            UNICODE_STRING linkName{static_cast<USHORT>(link.size() * 2),
                                    static_cast<USHORT>(link.size() * 2), link.data()};
            HANDLE key = nullptr;
            if (!NT_SUCCESS(IoOpenDeviceInterfaceRegistryKey(&linkName, KEY_READ, &key)))
                return {};
            std::u16string valueName = name;
            UNICODE_STRING value{static_cast<USHORT>(valueName.size() * 2),
                                 static_cast<USHORT>(valueName.size() * 2), valueName.data()};
            alignas(8) BYTE buffer[512]{};
            ULONG length = 0;
            NTSTATUS status = ZwQueryValueKey(key, &value, KeyValuePartialInformation, buffer,
                                              sizeof buffer, &length);
            ZwClose(key);
            if (!NT_SUCCESS(status))
                return {};
            auto* info = reinterpret_cast<KEY_VALUE_PARTIAL_INFORMATION*>(buffer);
            return std::u16string(reinterpret_cast<const char16_t*>(info->Data));
        }
        return {};
    }

    // A property request on a handle: ERROR_SUCCESS or the last error, with the bytes returned.
    static DWORD Request(HANDLE handle, void* request, ULONG requestLength, void* data,
                         ULONG dataLength, DWORD* bytes = nullptr) {
        DWORD returned = 0;
        const BOOL ok = DeviceIoControl(handle, IOCTL_KS_PROPERTY, request, requestLength, data,
                                        dataLength, &returned, nullptr);
        if (bytes != nullptr)
            *bytes = returned;
        return ok ? ERROR_SUCCESS : GetLastError();
    }
    static KSNODEPROPERTY NodeRequest(const GUID& set, ULONG id, ULONG node,
                                      ULONG flags = KSPROPERTY_TYPE_GET) {
        KSNODEPROPERTY request{};
        request.Property.Set = set;
        request.Property.Id = id;
        request.Property.Flags = flags | KSPROPERTY_TYPE_TOPOLOGY;
        request.NodeId = node;
        return request;
    }

    // Closes a streaming client and lets the runtime's MIDI cycle stop (it stops at its next tick
    // once no client runs); true when it stopped or the device is gone.
    bool CloseAndSettle(KsStreamClient& client) {
        client.Close();
        if (!machine || Context()->State() > KsDeviceContext::Started)
            return true;
        return machine->SettleUntil([&] { return !Device()->GetRuntime()->IsMidiActive(); }, 100);
    }

    // The MIDI OUT packets seen so far.
    std::vector<TavrinSim::MidiPacket> OutPackets() {
        return machine->Tavrin().Midi().OutPackets();
    }
};

} // namespace MidiPinTest
