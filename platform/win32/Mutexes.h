// Win32 mutexes over the mutex kind of platform/base/SyncObjects.h: recursive for the owning
// thread, abandoned when the owner ends while holding it (the next wait returns WAIT_ABANDONED),
// optionally named (NamedObjects.h). Opening an existing name ignores `initialOwner` and leaves
// ERROR_ALREADY_EXISTS as the last error. The A form's name is UTF-8.
//
// Names are case-sensitive; a leading "Local\" is dropped. A named mutex is also seen by the
// user's other processes (SystemNames.h) while this process keeps a handle to it. A name held by
// another process gives a handle to a stand-in that tells only that the mutex exists: no
// ownership here, ReleaseMutex fails with ERROR_NOT_OWNER and a wait with ERROR_NOT_SUPPORTED.
#pragma once

#include "platform/base/HandleTable.h"
#include "platform/base/Types.h"
#include "platform/win32/Handles.h"

HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES attributes, BOOL initialOwner, LPCWSTR name);
HANDLE CreateMutexA(LPSECURITY_ATTRIBUTES attributes, BOOL initialOwner, LPCSTR name);
// A mutex of this process or of another by name; ERROR_FILE_NOT_FOUND when none holds it. The
// access asked for and the inheritance are not used.
HANDLE OpenMutexW(DWORD desiredAccess, BOOL inheritHandle, LPCWSTR name);
// Gives up one level of ownership; ERROR_NOT_OWNER when the caller does not own the mutex,
// ERROR_INVALID_HANDLE for anything but an open mutex handle.
BOOL ReleaseMutex(HANDLE mutex);

constexpr DWORD MUTEX_ALL_ACCESS = 0x1F0001;

namespace plat {

// The kind of the stand-in for a mutex another process holds.
extern const ObjectType kForeignMutexType;

} // namespace plat
