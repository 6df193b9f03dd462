// The run-time library's registry calls: one call that reads several values of a key into the
// caller's variables or through a callback, and one that writes a value.
//
// Keys are named relative to a base: RTL_REGISTRY_ABSOLUTE (a kernel path), RTL_REGISTRY_SERVICES
// (...\CurrentControlSet\Services), RTL_REGISTRY_CONTROL (...\CurrentControlSet\Control),
// RTL_REGISTRY_WINDOWS_NT (...\Microsoft\Windows NT\CurrentVersion), RTL_REGISTRY_DEVICEMAP, or
// RTL_REGISTRY_HANDLE (the path is an open key handle); RTL_REGISTRY_OPTIONAL makes a missing key
// a success.
//
// A RTL_QUERY_REGISTRY_DIRECT entry stores the value at EntryContext by the documented rules:
// REG_SZ, REG_EXPAND_SZ and REG_MULTI_SZ into the UNICODE_STRING there (a null Buffer gets a
// pool buffer the caller frees with RtlFreeUnicodeString; a buffer too small for the text and its
// terminator gives STATUS_BUFFER_TOO_SMALL); other values of at most 4 bytes into the ULONG there;
// longer ones into a buffer whose first LONG gives its size: negative, the data alone is stored;
// positive, a ULONG length and a ULONG type come first (STATUS_BUFFER_TOO_SMALL when it does not
// fit). RTL_QUERY_REGISTRY_TYPECHECK takes the expected type from the top byte of DefaultType.
// Environment strings are not expanded.
#pragma once

#include "platform/nt/KernelRegistry.h"

constexpr ULONG RTL_REGISTRY_ABSOLUTE = 0;
constexpr ULONG RTL_REGISTRY_SERVICES = 1;
constexpr ULONG RTL_REGISTRY_CONTROL = 2;
constexpr ULONG RTL_REGISTRY_WINDOWS_NT = 3;
constexpr ULONG RTL_REGISTRY_DEVICEMAP = 4;
constexpr ULONG RTL_REGISTRY_HANDLE = 0x40000000;
constexpr ULONG RTL_REGISTRY_OPTIONAL = 0x80000000;

constexpr ULONG RTL_QUERY_REGISTRY_SUBKEY = 0x00000001;
constexpr ULONG RTL_QUERY_REGISTRY_TOPKEY = 0x00000002;
constexpr ULONG RTL_QUERY_REGISTRY_REQUIRED = 0x00000004;
constexpr ULONG RTL_QUERY_REGISTRY_NOVALUE = 0x00000008;
constexpr ULONG RTL_QUERY_REGISTRY_NOEXPAND = 0x00000010;
constexpr ULONG RTL_QUERY_REGISTRY_DIRECT = 0x00000020;
constexpr ULONG RTL_QUERY_REGISTRY_DELETE = 0x00000040;
constexpr ULONG RTL_QUERY_REGISTRY_TYPECHECK = 0x00000100;
constexpr ULONG RTL_QUERY_REGISTRY_TYPECHECK_SHIFT = 24;

using PRTL_QUERY_REGISTRY_ROUTINE = NTSTATUS (*)(PWSTR valueName, ULONG valueType, PVOID valueData,
                                                 ULONG valueLength, PVOID context,
                                                 PVOID entryContext);

// A table ends with an entry whose QueryRoutine and Name are both null.
struct RTL_QUERY_REGISTRY_TABLE {
    PRTL_QUERY_REGISTRY_ROUTINE QueryRoutine;
    ULONG Flags;
    PWSTR Name;
    PVOID EntryContext;
    ULONG DefaultType;
    PVOID DefaultData;
    ULONG DefaultLength;
};
using PRTL_QUERY_REGISTRY_TABLE = RTL_QUERY_REGISTRY_TABLE*;

NTSTATUS RtlQueryRegistryValues(ULONG relativeTo, PCWSTR path, PRTL_QUERY_REGISTRY_TABLE queryTable,
                                PVOID context, PVOID environment);
// Sets the value, creating the path's last key when it is missing (the keys before it must
// exist).
NTSTATUS RtlWriteRegistryValue(ULONG relativeTo, PCWSTR path, PCWSTR valueName, ULONG valueType,
                               PVOID valueData, ULONG valueLength);
