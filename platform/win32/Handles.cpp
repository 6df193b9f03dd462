/*
 * Closes handles and finds their objects through the process's handle table, around two fixed
 * pseudo-handle values.
 */
#include "platform/win32/Handles.h"

#include "platform/win32/Threads.h"

BOOL CloseHandle(HANDLE handle) {
    if (plat::IsPseudoHandle(handle))
        return TRUE;
    if (!plat::HandleTable::Process().Close(handle)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

HANDLE GetCurrentProcess() {
    return reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-1));
}

HANDLE GetCurrentThread() {
    return reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-2));
}

plat::Ref<plat::Object> plat::ReferenceObject(HANDLE handle) {
    // Only the thread's pseudo-handle is resolved here; the process's goes to the table like an
    // ordinary value.
    if (handle == GetCurrentThread())
        return CurrentThreadObject();
    return HandleTable::Process().Reference(handle);
}
