/*
 * Answers IsWow64Process from one process-wide atomic flag, which starts false and changes only
 * through SetWow64Process, so a change made on one thread is seen by later calls on the others.
 */
#include "platform/win32/Kernel32.h"

#include "platform/base/Status.h"
#include "platform/win32/Handles.h"
#include "platform/win32/LastError.h"

#include <atomic>

namespace {

std::atomic<bool> g_wow64{false};

} // namespace

BOOL IsWow64Process(HANDLE process, PBOOL wow64Process) {
    if (!wow64Process) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (process != GetCurrentProcess()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    *wow64Process = g_wow64.load() ? TRUE : FALSE;
    return TRUE;
}

void plat::SetWow64Process(bool wow64) {
    g_wow64.store(wow64);
}
