// The device's own answers, read on a control-filter handle of the launcher's own (beside the
// one the program's client library holds): what the screens should be showing.
#pragma once

#include "platform/base/Types.h"

#include <optional>
#include <utility>

namespace MachineSim {
class Machine;
}

namespace Tavrin {

class DeviceAnswers {
public:
    // Opens nothing yet: the handle is opened on the machine's control filter at the first read,
    // and again after a read on a handle of a device that went.
    explicit DeviceAnswers(MachineSim::Machine& machine) : machine_(machine) {}
    ~DeviceAnswers() { Close(); }
    DeviceAnswers(const DeviceAnswers&) = delete;
    DeviceAnswers& operator=(const DeviceAnswers&) = delete;

    // Frames per half buffer, Hz, and the clock's sync state; none when the device does not
    // answer.
    std::optional<ULONG> BufferSize() { return Read(kBufferSize); }
    std::optional<ULONG> SampleRate() { return Read(kSampleRate); }
    std::optional<ULONG> SyncState() { return Read(kSyncState); }
    // The ASIO latencies, input and output frames.
    std::optional<std::pair<ULONG, ULONG>> Latencies();

    void Close();

private:
    static constexpr ULONG kBufferSize = 5;
    static constexpr ULONG kSampleRate = 4;
    static constexpr ULONG kSyncState = 10;

    std::optional<ULONG> Read(ULONG property);
    // A get of the property into `size` bytes at `data`; false when it did not answer them all.
    bool Get(const GUID& set, ULONG property, void* data, DWORD size);

    MachineSim::Machine& machine_;
    HANDLE handle_ = nullptr;
};

} // namespace Tavrin
