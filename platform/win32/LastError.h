// The calling thread's last-error code, as the Win32 calls of every layer set it on failure.
#pragma once

#include "platform/base/Types.h"

DWORD GetLastError();
void SetLastError(DWORD error);
