// Audio pins driven as the system's audio engine drives them: the filter opened by its reference
// string, properties sent on the filter or the pin, formats from WaveFormats.h.
#pragma once

#include "platform/ks/client/KsStreamClient.h"
#include "tests/driver/audio/AudioFixture.h"
#include "tests/driver/audio/WaveFormats.h"

#include <cstring>
#include <vector>

namespace AudioTest {

class PinFixture : public AudioFixture {
protected:
    // Opens the endpoint's filter; the test fails when it cannot.
    void OpenFilter(KsStreamClient& client, const std::u16string& reference) {
        const std::u16string path = FilterPath(reference);
        ASSERT_FALSE(path.empty())
            << "no filter " << std::string(reference.begin(), reference.end());
        ASSERT_EQ(client.Open(path), ERROR_SUCCESS);
    }
    static DWORD Connect(KsStreamClient& client, ULONG pinId, const std::vector<BYTE>& format) {
        return client.Connect(pinId, format.data(), static_cast<ULONG>(format.size()));
    }
    // A property request on a handle: ERROR_SUCCESS or the last error; *bytes the bytes returned.
    static DWORD Request(HANDLE handle, const void* request, ULONG requestSize, void* data,
                         ULONG dataSize, DWORD* bytes = nullptr) {
        DWORD returned = 0;
        const BOOL ok = DeviceIoControl(handle, IOCTL_KS_PROPERTY, const_cast<void*>(request),
                                        requestSize, data, dataSize, &returned, nullptr);
        if (bytes != nullptr)
            *bytes = returned;
        return ok ? ERROR_SUCCESS : GetLastError();
    }
    // KSPROPERTY_PIN_DATAINTERSECTION with one range into a buffer of `outSize` bytes.
    static DWORD RawIntersect(HANDLE filter, ULONG pinId, const void* range, ULONG rangeSize,
                              std::vector<BYTE>* out, ULONG outSize, DWORD* bytes) {
        std::vector<BYTE> request(sizeof(KSP_PIN) + sizeof(KSMULTIPLE_ITEM) + rangeSize);
        KSP_PIN pin{};
        pin.Property.Set = KSPROPSETID_Pin;
        pin.Property.Id = KSPROPERTY_PIN_DATAINTERSECTION;
        pin.Property.Flags = KSPROPERTY_TYPE_GET;
        pin.PinId = pinId;
        const KSMULTIPLE_ITEM items{static_cast<ULONG>(sizeof(KSMULTIPLE_ITEM) + rangeSize), 1};
        std::memcpy(request.data(), &pin, sizeof pin);
        std::memcpy(request.data() + sizeof pin, &items, sizeof items);
        std::memcpy(request.data() + sizeof pin + sizeof items, range, rangeSize);
        out->assign(outSize, 0);
        return Request(filter, request.data(), static_cast<ULONG>(request.size()),
                       outSize ? out->data() : nullptr, outSize, bytes);
    }
    static DWORD ProposeFormat(HANDLE filter, ULONG pinId, std::vector<BYTE> format) {
        KSP_PIN pin{};
        pin.Property.Set = KSPROPSETID_Pin;
        pin.Property.Id = KSPROPERTY_PIN_PROPOSEDATAFORMAT;
        pin.Property.Flags = KSPROPERTY_TYPE_SET;
        pin.PinId = pinId;
        return Request(filter, &pin, sizeof pin, format.data(), static_cast<ULONG>(format.size()));
    }
    static DWORD Position(HANDLE pin, ULONG flags, KSAUDIO_POSITION* position) {
        KSPROPERTY request{};
        request.Set = KSPROPSETID_Audio;
        request.Id = KSPROPERTY_AUDIO_POSITION;
        request.Flags = flags;
        return Request(pin, &request, sizeof request, position, sizeof *position);
    }
    static DWORD SetPinFormat(HANDLE pin, std::vector<BYTE> format) {
        KSPROPERTY request{};
        request.Set = KSPROPSETID_Connection;
        request.Id = KSPROPERTY_CONNECTION_DATAFORMAT;
        request.Flags = KSPROPERTY_TYPE_SET;
        return Request(pin, &request, sizeof request, format.data(),
                       static_cast<ULONG>(format.size()));
    }
    // Settles a millisecond at a time until the client's frames have all completed.
    bool SettleUntilDone(KsStreamClient& client, std::vector<KsStreamClient::Completion>* done,
                         ULONG maxMs = 3000) {
        return machine->SettleUntil(
            [&] {
                client.Poll(done);
                return client.InFlight() == 0;
            },
            maxMs);
    }
};

} // namespace AudioTest
