// Handles of the process's handle table (platform/base/HandleTable.h) as Win32 sees them:
// CloseHandle, the pseudo-handles of the current process and thread, and the security-attributes
// record that the creating calls accept (and ignore: every object has default security here).
#pragma once

#include "platform/base/HandleTable.h"
#include "platform/base/Status.h"
#include "platform/base/Types.h"
#include "platform/win32/LastError.h"

struct SECURITY_ATTRIBUTES {
    DWORD nLength;
    LPVOID lpSecurityDescriptor;
    BOOL bInheritHandle;
};
using PSECURITY_ATTRIBUTES = SECURITY_ATTRIBUTES*;
using LPSECURITY_ATTRIBUTES = SECURITY_ATTRIBUTES*;

// Closes a handle of any kind. A null, closed or never-opened value fails with
// ERROR_INVALID_HANDLE; the pseudo-handles need no closing and succeed without effect.
BOOL CloseHandle(HANDLE handle);

// Pseudo-handles: they name the caller's process (-1) and thread (-2) wherever they are used.
HANDLE GetCurrentProcess();
HANDLE GetCurrentThread();

namespace plat {

inline bool IsPseudoHandle(HANDLE h) {
    return h == GetCurrentProcess() || h == GetCurrentThread();
}

// The object behind an open handle or the current-thread pseudo-handle; null for anything else.
Ref<Object> ReferenceObject(HANDLE handle);

// The object of kind T behind a handle; null, with ERROR_INVALID_HANDLE as the last error, for a
// handle that is not open or is of another kind (Windows reports both alike).
template <class T>
Ref<T> ReferenceHandle(HANDLE handle) {
    Ref<T> object = RefAs<T>(ReferenceObject(handle));
    if (!object)
        SetLastError(ERROR_INVALID_HANDLE);
    return object;
}

} // namespace plat
