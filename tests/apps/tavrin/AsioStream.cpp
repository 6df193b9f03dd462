/*
 * Drives an output stream through KS property requests on one handle. Set sends each request on
 * handle_, so Start must open it first. One zeroed block, samples_, holds the halves of all
 * channels and stays registered as user memory until Close. Start refuses while a handle is open,
 * so Close must come before another Start.
 */
#include "tests/apps/tavrin/AsioStream.h"

#include "driver/UsbAudioProtocol.h"
#include "platform/base/UserMemory.h"
#include "platform/ks/user/KsUser.h"
#include "platform/win32/Handles.h"
#include "sim/machine/Machine.h"
#include "tests/driver/midiport/ControlSetRequests.h"

namespace tavrintest {

bool AsioStream::Set(ULONG property, void* data, ULONG size) {
    KSPROPERTY request{};
    return MachineTest::SetProperty(handle_, KSPROPSETID_UsbAudioAsio, property,
                                    KSPROPERTY_TYPE_SET, &request, sizeof request, data,
                                    size) == ERROR_SUCCESS;
}

bool AsioStream::Start(MachineSim::Machine& machine, ULONG channels, ULONG frames) {
    if (handle_ || channels > UaAsioMaxChannels || frames == 0)
        return false;
    const std::u16string path = machine.ControlPath();
    const HANDLE opened =
        CreateFileW(reinterpret_cast<LPCWSTR>(path.c_str()), GENERIC_READ | GENERIC_WRITE, 0,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    if (opened == INVALID_HANDLE_VALUE)
        return false;
    // Stored only once valid, because INVALID_HANDLE_VALUE is not null and would pass for an open
    // handle.
    handle_ = opened;
    samples_.assign(static_cast<size_t>(channels) * 2 * frames, 0);
    plat::RegisterUserMemory(samples_.data(), samples_.size() * sizeof(LONG));

    UaAsioBufferList inputs{};
    inputs.BytesPerHalf = frames * 4;
    UaAsioBufferList outputs{};
    outputs.BytesPerHalf = frames * 4;
    // With 512 frames, entry 3 points at sample 1536.
    for (ULONG half = 0; half < channels * 2; ++half)
        outputs.Buffers[half] = reinterpret_cast<ULONG_PTR>(&samples_[half * frames]);
    ULONG none = 0;
    return Set(KSPROPERTY_UAASIO_INPUT_BUFFERS, &inputs, sizeof inputs) &&
           Set(KSPROPERTY_UAASIO_OUTPUT_BUFFERS, &outputs, sizeof outputs) &&
           Set(KSPROPERTY_UAASIO_START, &none, sizeof none);
}

bool AsioStream::Stop() {
    ULONG none = 0;
    return handle_ && Set(KSPROPERTY_UAASIO_STOP, &none, sizeof none);
}

void AsioStream::Close() {
    if (handle_)
        CloseHandle(handle_);
    handle_ = nullptr;
    if (!samples_.empty())
        plat::UnregisterUserMemory(samples_.data());
    // Assigning a new vector gives the storage back, which clear() need not do.
    samples_ = std::vector<LONG>();
}

} // namespace tavrintest
