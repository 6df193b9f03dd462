/*
 * Reads device properties over one control-filter handle, opened when first needed and kept
 * between reads. Read and Latencies go through Get, which opens the handle, sends the request and,
 * if that fails, closes it and tries once more; they turn its false into an empty optional.
 */
#include "apps/tavrin/DeviceAnswers.h"

#include "driver/UsbAudioProtocol.h"
#include "platform/ks/user/KsUser.h"
#include "platform/win32/Handles.h"
#include "sim/machine/Machine.h"

// The class's private constants repeat these ids as plain numbers, so a changed id stops the build
// here instead of reading another property.
static_assert(KSPROPERTY_UADEVICE_BUFFER_SIZE == 5 && KSPROPERTY_UADEVICE_SAMPLE_RATE == 4 &&
              KSPROPERTY_UADEVICE_SYNC_STATE == 10);

namespace Tavrin {

void DeviceAnswers::Close() {
    if (handle_)
        CloseHandle(handle_);
    handle_ = nullptr;
}

bool DeviceAnswers::Get(const GUID& set, ULONG property, void* data, DWORD size) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        // The path is asked for anew at each opening; while a handle is open, the empty string
        // skips that step.
        const std::u16string path = handle_ ? std::u16string() : machine_.ControlPath();
        if (!path.empty()) {
            HANDLE opened =
                CreateFileW(reinterpret_cast<LPCWSTR>(path.c_str()), GENERIC_READ | GENERIC_WRITE,
                            0, nullptr, OPEN_EXISTING, 0, nullptr);
            // CreateFileW reports failure as INVALID_HANDLE_VALUE, which is not null and would
            // pass the tests of handle_.
            handle_ = opened == INVALID_HANDLE_VALUE ? nullptr : opened;
        }
        if (!handle_)
            return false;
        KSPROPERTY request{};
        request.Set = set;
        request.Id = property;
        request.Flags = KSPROPERTY_TYPE_GET;
        DWORD returned = 0;
        // A short answer fails as well: a ULONG read needs all 4 bytes, so no partly filled value
        // reaches the caller.
        if (DeviceIoControl(handle_, IOCTL_KS_PROPERTY, &request, sizeof request, data, size,
                            &returned, nullptr) &&
            returned == size)
            return true;
        // A handle of a device that was unplugged answers nothing again: open anew once.
        Close();
    }
    return false;
}

std::optional<ULONG> DeviceAnswers::Read(ULONG property) {
    ULONG value = 0;
    if (!Get(KSPROPSETID_UsbAudioDevice, property, &value, sizeof value))
        return std::nullopt;
    return value;
}

std::optional<std::pair<ULONG, ULONG>> DeviceAnswers::Latencies() {
    UaAsioLatencies latencies{};
    if (!Get(KSPROPSETID_UsbAudioAsio, KSPROPERTY_UAASIO_LATENCIES, &latencies, sizeof latencies))
        return std::nullopt;
    return std::make_pair(latencies.Input, latencies.Output);
}

} // namespace Tavrin
