// Waits on event, mutex and thread handles, over the waitable core of platform/base/Waitable.h,
// on the real monotonic clock. A wait for any returns WAIT_OBJECT_0 + the lowest signalled index
// and takes only that object; a wait for all takes every object at once when all are signalled;
// a mutex whose owner ended without releasing it gives WAIT_ABANDONED_0 + its index. Time-outs in
// milliseconds, 0 to poll, INFINITE for none. WAIT_FAILED with ERROR_INVALID_HANDLE for a handle
// that is not open or cannot be waited on, ERROR_INVALID_PARAMETER for a count outside 1 to 64,
// a null array or a wait for all that names one object twice.
#pragma once

#include "platform/base/Status.h"
#include "platform/base/Types.h"

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);
DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds);
