// An ASIO client of the machine's control filter as a host starts one: a handle of its own, an
// input list without buffers (the product has no inputs), output buffers in simulated user
// memory, then START; Stop and Close end it. The handle closes before the buffers go, and must
// close before the machine shuts down.
#pragma once

#include "platform/base/Types.h"

#include <vector>

namespace MachineSim {
class Machine;
}

namespace tavrintest {

class AsioStream {
public:
    AsioStream() = default;
    ~AsioStream() { Close(); }
    AsioStream(const AsioStream&) = delete;
    AsioStream& operator=(const AsioStream&) = delete;

    // Opens, maps `channels` outputs of two halves of `frames` and starts; false when a step
    // failed (what it opened stays until Close).
    bool Start(MachineSim::Machine& machine, ULONG channels = 4, ULONG frames = 512);
    // STOP on the running stream; false when the driver refused it or nothing was started.
    bool Stop();
    // Closes the handle (which stops and unmaps whatever runs), then frees the buffers.
    void Close();

private:
    bool Set(ULONG property, void* data, ULONG size);

    HANDLE handle_ = nullptr;
    std::vector<LONG> samples_;
};

} // namespace tavrintest
