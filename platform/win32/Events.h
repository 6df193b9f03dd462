// Win32 events over the event kind of platform/base/SyncObjects.h: manual- or auto-reset, with an
// initial state, optionally named (names shared with mutexes, see NamedObjects.h). The A form's
// name is UTF-8, the layers' ANSI code page.
#pragma once

#include "platform/base/Types.h"
#include "platform/win32/Handles.h"

HANDLE CreateEventW(LPSECURITY_ATTRIBUTES attributes, BOOL manualReset, BOOL initialState,
                    LPCWSTR name);
HANDLE CreateEventA(LPSECURITY_ATTRIBUTES attributes, BOOL manualReset, BOOL initialState,
                    LPCSTR name);
// Both fail with ERROR_INVALID_HANDLE on anything but an open event handle.
BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);
