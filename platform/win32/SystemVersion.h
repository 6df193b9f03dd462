// The system version: GetVersionExW with the plain record (276 bytes) or the extended one
// (284 bytes), told apart by dwOSVersionInfoSize as the caller sets it.
//
// The answer is fixed: Windows NT 6.2, build 9200, no service pack, a workstation (what the
// system reports to a program that declares no later version). Any other record size gives FALSE
// with ERROR_INSUFFICIENT_BUFFER; a null record ERROR_INVALID_PARAMETER.
//
// Fault site (platform/base/UserFaults.h): "GetVersionExW", by the record's name,
// "OSVERSIONINFOW" or "OSVERSIONINFOEXW" (FALSE, ERROR_NOT_SUPPORTED); without an argument both
// forms fail.
#pragma once

#include "platform/base/Types.h"

struct OSVERSIONINFOW {
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    WCHAR szCSDVersion[128];
};
static_assert(sizeof(OSVERSIONINFOW) == 276);
using LPOSVERSIONINFOW = OSVERSIONINFOW*;

// The plain record's fields, then the service pack, suite and product type.
struct OSVERSIONINFOEXW : OSVERSIONINFOW {
    WORD wServicePackMajor;
    WORD wServicePackMinor;
    WORD wSuiteMask;
    BYTE wProductType;
    BYTE wReserved;
};
static_assert(sizeof(OSVERSIONINFOEXW) == 284);
using LPOSVERSIONINFOEXW = OSVERSIONINFOEXW*;

constexpr DWORD VER_PLATFORM_WIN32_NT = 2;
constexpr BYTE VER_NT_WORKSTATION = 1;

// Fills the record that dwOSVersionInfoSize names (the extended one is passed through this
// pointer type, as callers do).
BOOL GetVersionExW(LPOSVERSIONINFOW info);
