/*
 * Turns handles into waitable objects, passes them to the core's Wait and maps its result to the
 * WAIT_* codes. WaitForSingleObject is the same path with a count of 1, so both share the checks
 * and errors.
 */
#include "platform/win32/Waits.h"

#include "platform/base/Waitable.h"
#include "platform/win32/Handles.h"
#include "platform/win32/Mutexes.h"

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds) {
    if (!handles || count == 0 || count > MAXIMUM_WAIT_OBJECTS) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    // These references keep the objects alive during the wait even if a handle is closed
    // meanwhile; `objects` holds bare pointers.
    plat::Ref<plat::Object> held[MAXIMUM_WAIT_OBJECTS];
    plat::Waitable* objects[MAXIMUM_WAIT_OBJECTS];
    for (DWORD i = 0; i < count; ++i) {
        held[i] = plat::ReferenceObject(handles[i]);
        objects[i] = held[i] ? held[i]->AsWaitable() : nullptr;
        // One bad handle fails the call before the wait begins, so no object has been taken.
        if (!objects[i]) {
            // A mutex that another process holds cannot be waited on from here.
            const bool foreign = held[i] && held[i]->Is(plat::kForeignMutexType);
            SetLastError(foreign ? ERROR_NOT_SUPPORTED : ERROR_INVALID_HANDLE);
            return WAIT_FAILED;
        }
    }
    auto type = waitAll ? plat::WaitType::All : plat::WaitType::Any;
    // Converts to 100-ns units in 64 bits: 500,000 ms becomes 5,000,000,000, too large for a
    // DWORD.
    LONGLONG timeout =
        milliseconds == INFINITE ? plat::kInfiniteWait : LONGLONG{milliseconds} * 10'000;
    plat::WaitResult r = plat::Wait(objects, count, type, timeout);
    switch (r.kind) {
    case plat::WaitResult::Satisfied:
        return WAIT_OBJECT_0 + r.index;
    case plat::WaitResult::Abandoned:
        return WAIT_ABANDONED_0 + r.index;
    case plat::WaitResult::Timeout:
        return WAIT_TIMEOUT;
    case plat::WaitResult::Invalid:
        break;
    }
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
    return WaitForMultipleObjects(1, &handle, FALSE, milliseconds);
}
