/*
 * Answers version queries with fixed numbers, in whichever of two record layouts the caller's size
 * field announces. The checks all come before the first write, so a failed call leaves the record
 * unchanged and sets the last error.
 */
#include "platform/win32/SystemVersion.h"

#include "platform/base/Status.h"
#include "platform/base/UserFaults.h"
#include "platform/win32/LastError.h"

#include <cstring>

namespace {

plat::UserFaultSite versionSite("GetVersionExW");

} // namespace

BOOL GetVersionExW(LPOSVERSIONINFOW info) {
    if (!info) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const DWORD size = info->dwOSVersionInfoSize;
    const bool extended = size == sizeof(OSVERSIONINFOEXW);
    if (!extended && size != sizeof(OSVERSIONINFOW)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    if (versionSite.Fails(extended ? u"OSVERSIONINFOEXW" : u"OSVERSIONINFOW")) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    // Clearing also wipes the size field, hence the saved copy put back next, and leaves the
    // service pack text empty.
    std::memset(info, 0, size);
    info->dwOSVersionInfoSize = size;
    info->dwMajorVersion = 6;
    info->dwMinorVersion = 2;
    info->dwBuildNumber = 9200;
    info->dwPlatformId = VER_PLATFORM_WIN32_NT;
    // The cast holds only because the size matched the extended record; a plain one ends before
    // wProductType.
    if (extended)
        static_cast<LPOSVERSIONINFOEXW>(info)->wProductType = VER_NT_WORKSTATION;
    return TRUE;
}
