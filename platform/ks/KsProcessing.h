// A pin's processing: one Process call at a time, a trigger during a call running it once more,
// synchronous attempts on the caller's thread and asynchronous ones on the DPC thread (a work item
// for pins that process at PASSIVE_LEVEL). The rules of when a pin processes are in KsStream.h.
#pragma once

#include "platform/ks/KsRundown.h"
#include "platform/nt/Kernel.h"

#include <atomic>

namespace ks {

class Pin;

class Processing {
public:
    explicit Processing(Pin& pin);
    Processing(const Processing&) = delete;
    Processing& operator=(const Processing&) = delete;

    void Attempt(bool asynchronous);
    // Refuses further attempts and waits until calls and queued attempts have ended.
    // PASSIVE_LEVEL.
    void Close();

private:
    void Run();
    bool DispatchLevel() const;
    static void DpcRoutine(PKDPC dpc, PVOID context, PVOID, PVOID);
    static void WorkRoutine(PDEVICE_OBJECT device, PVOID context);

    Pin& pin_;
    Rundown rundown_;
    std::atomic<LONG> gate_{0}; // 0 idle, 1 running, 2 running and asked again
    std::atomic<bool> dpcQueued_{false};
    KDPC dpc_;
};

} // namespace ks
