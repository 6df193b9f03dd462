// File search with a pattern: FindFirstFileW, FindNextFileW, FindClose, over host folders for
// Windows paths (see Paths.h).
//
// The last component of the path is the pattern ("*" any run, "?" one character, "*.*" every
// name), matched without regard to case; a name without wildcards finds that entry alone. The
// folder is read once, at FindFirstFileW, and its entries come back in case-insensitive name
// order, "." and ".." first in folders other than a drive's root. No match gives
// ERROR_FILE_NOT_FOUND, a missing folder ERROR_PATH_NOT_FOUND, the end of the entries
// ERROR_NO_MORE_FILES. Entries carry attributes, size and times; no short names.
#pragma once

#include "platform/win32/Files.h"

struct WIN32_FIND_DATAW {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
    DWORD dwReserved0;
    DWORD dwReserved1;
    WCHAR cFileName[MAX_PATH];
    WCHAR cAlternateFileName[14];
};
static_assert(sizeof(WIN32_FIND_DATAW) == 592);
using PWIN32_FIND_DATAW = WIN32_FIND_DATAW*;
using LPWIN32_FIND_DATAW = WIN32_FIND_DATAW*;

HANDLE FindFirstFileW(LPCWSTR fileName, LPWIN32_FIND_DATAW findData);
BOOL FindNextFileW(HANDLE search, LPWIN32_FIND_DATAW findData);
BOOL FindClose(HANDLE search);
