// The control filter's client handles on a machine booted once, for the targets that send it
// requests: one from a 64-bit and one from a 32-bit client, closed and opened again now and then,
// and the machine's shutdown at exit with nothing left referenced.
#pragma once

#include "fuzz/FuzzCheck.h"
#include "platform/ks/user/KsUser.h"
#include "platform/nt/Sim.h"
#include "platform/win32/Handles.h"
#include "sim/machine/Machine.h"

#include <string>

namespace FuzzControl {

struct ClientHandles {
    HANDLE handles[2] = {INVALID_HANDLE_VALUE, INVALID_HANDLE_VALUE}; // 64-bit, 32-bit client

    // `flags`: the CreateFileW flags, FILE_FLAG_OVERLAPPED or 0.
    void Open(MachineSim::Machine& machine, DWORD flags) {
        handles[0] = OpenOne(machine, flags);
        {
            KsSim::ScopedClient32Bit client32;
            handles[1] = OpenOne(machine, flags);
        }
        FUZZ_CHECK(handles[0] != INVALID_HANDLE_VALUE && handles[1] != INVALID_HANDLE_VALUE);
    }

    void Close() {
        for (HANDLE& h : handles) {
            CloseHandle(h);
            h = INVALID_HANDLE_VALUE;
        }
    }

private:
    static HANDLE OpenOne(MachineSim::Machine& machine, DWORD flags) {
        const std::u16string path = machine.ControlPath();
        return CreateFileW(reinterpret_cast<LPCWSTR>(path.c_str()), GENERIC_READ | GENERIC_WRITE, 0,
                           nullptr, OPEN_EXISTING, flags, nullptr);
    }
};

// Stops and removes the device once every handle is closed: nothing may stay referenced.
inline void ShutDown(MachineSim::Machine& machine) {
    // Stopped first: a device removed while its streams run (KEEP_STREAMING) is not stopped by
    // the removal and keeps its isochronous transfers.
    machine.QueryStop();
    machine.Stop();
    // The device's own requests hold references until it is gone.
    const std::string report = machine.Shutdown() + NtSim::KernelReferenceReport();
    if (!report.empty())
        __builtin_fprintf(stderr, "%s\n", report.c_str());
    FUZZ_CHECK(report.empty());
}

} // namespace FuzzControl
