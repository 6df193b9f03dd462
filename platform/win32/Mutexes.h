// Win32 mutexes over the mutex kind of platform/base/SyncObjects.h: recursive for the owning
// thread, abandoned when the owner ends while holding it (the next wait returns WAIT_ABANDONED),
// optionally named within the process (NamedObjects.h). Opening an existing name ignores
// `initialOwner` and leaves ERROR_ALREADY_EXISTS as the last error. The A form's name is UTF-8.
#pragma once

#include "platform/base/Types.h"
#include "platform/win32/Handles.h"

HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES attributes, BOOL initialOwner, LPCWSTR name);
HANDLE CreateMutexA(LPSECURITY_ATTRIBUTES attributes, BOOL initialOwner, LPCSTR name);
// Gives up one level of ownership; ERROR_NOT_OWNER when the caller does not own the mutex,
// ERROR_INVALID_HANDLE for anything but an open mutex handle.
BOOL ReleaseMutex(HANDLE mutex);
