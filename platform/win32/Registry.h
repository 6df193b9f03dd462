// The user-mode registry calls over the process's registry store (platform/base/RegistryStore.h).
//
// Semantics are those of Windows: results are Win32 error codes (the last error is not set);
// the two-call size protocol (a null data pointer asks for the size; a short buffer gives
// ERROR_MORE_DATA with the size needed and leaves the buffer alone); data comes back exactly as it
// was stored, so a REG_SZ need not end in a terminator; names are limited to 255 (key) and 16383
// (value) characters, and sub-key names need a buffer one larger for the terminator. Access
// rights are checked against the rights asked for at open (generic rights mapped): querying and
// listing values needs KEY_QUERY_VALUE, listing sub-keys KEY_ENUMERATE_SUB_KEYS, setting and
// deleting values KEY_SET_VALUE, creating a new sub-key KEY_CREATE_SUB_KEY. KEY_WOW64_32KEY
// opens the 32-bit view of HKLM\SOFTWARE; the process's own view is the 64-bit one. The
// A functions convert names and text data with the layers' ANSI code page, UTF-8.
//
// Limits: keys carry no class names (queries report an empty class) and no security descriptors;
// HKEY_CLASSES_ROOT is HKLM\SOFTWARE\Classes alone.
#pragma once

#include "platform/base/RegistryTypes.h"
#include "platform/base/Status.h"
#include "platform/win32/Handles.h"

#include <functional>

struct HKEY__;
using HKEY = HKEY__*;
using PHKEY = HKEY*;
using LSTATUS = LONG;

#define VX_PREDEFINED_HKEY(v) (reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(static_cast<LONG>(v))))
#define HKEY_CLASSES_ROOT VX_PREDEFINED_HKEY(0x80000000)
#define HKEY_CURRENT_USER VX_PREDEFINED_HKEY(0x80000001)
#define HKEY_LOCAL_MACHINE VX_PREDEFINED_HKEY(0x80000002)
#define HKEY_USERS VX_PREDEFINED_HKEY(0x80000003)

LSTATUS RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD options, REGSAM desired, PHKEY result);
LSTATUS RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD options, REGSAM desired, PHKEY result);
LSTATUS RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD reserved, LPWSTR keyClass, DWORD options,
                        REGSAM desired, const SECURITY_ATTRIBUTES* security, PHKEY result,
                        LPDWORD disposition);
LSTATUS RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD reserved, LPSTR keyClass, DWORD options,
                        REGSAM desired, const SECURITY_ATTRIBUTES* security, PHKEY result,
                        LPDWORD disposition);
LSTATUS RegCloseKey(HKEY key);

LSTATUS RegQueryValueExW(HKEY key, LPCWSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data,
                         LPDWORD dataSize);
LSTATUS RegQueryValueExA(HKEY key, LPCSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data,
                         LPDWORD dataSize);
LSTATUS RegSetValueExW(HKEY key, LPCWSTR valueName, DWORD reserved, DWORD type, const BYTE* data,
                       DWORD dataSize);
LSTATUS RegSetValueExA(HKEY key, LPCSTR valueName, DWORD reserved, DWORD type, const BYTE* data,
                       DWORD dataSize);
LSTATUS RegDeleteValueW(HKEY key, LPCWSTR valueName);
// Deletes a sub-key without sub-keys of its own; an empty name deletes the key itself.
LSTATUS RegDeleteKeyW(HKEY key, LPCWSTR subKey);

LSTATUS RegQueryInfoKeyW(HKEY key, LPWSTR keyClass, LPDWORD classLength, LPDWORD reserved,
                         LPDWORD subKeys, LPDWORD maxSubKeyLength, LPDWORD maxClassLength,
                         LPDWORD values, LPDWORD maxValueNameLength, LPDWORD maxValueLength,
                         LPDWORD securityDescriptorSize, PFILETIME lastWriteTime);
LSTATUS RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameLength, LPDWORD reserved,
                      LPWSTR keyClass, LPDWORD classLength, PFILETIME lastWriteTime);
LSTATUS RegEnumKeyExA(HKEY key, DWORD index, LPSTR name, LPDWORD nameLength, LPDWORD reserved,
                      LPSTR keyClass, LPDWORD classLength, PFILETIME lastWriteTime);
LSTATUS RegEnumValueW(HKEY key, DWORD index, LPWSTR valueName, LPDWORD valueNameLength,
                      LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD dataSize);

namespace plat {

// Keys open through RegOpenKeyEx/RegCreateKeyEx and not yet closed.
size_t OpenRegistryKeyCount();

// Failure injection for the readers' error paths; the faults hold until they are set again or
// cleared.
struct RegistryFaults {
    // Runs at the start of every RegOpenKeyExW with the sub-key and the rights asked for.
    std::function<void(LPCWSTR subKey, REGSAM desired)> beforeOpenKey;
    // Every RegOpenKeyExW fails with this error (ERROR_SUCCESS: none).
    LSTATUS openKey = ERROR_SUCCESS;
    // Runs at the start of every RegQueryValueExW that asks for the data (a non-null data
    // pointer): a test changes the value there, as another writer would between a reader's size
    // query and its data query. It runs without the layer's locks and may call the registry.
    std::function<void()> beforeDataQuery;
    // Every RegQueryValueExW that asks for the data fails with this error (ERROR_SUCCESS: none).
    LSTATUS dataQuery = ERROR_SUCCESS;
    // RegEnumKeyExW at this index fails with enumKeyError.
    DWORD enumKeyIndex = MAXDWORD;
    LSTATUS enumKeyError = ERROR_SUCCESS;
};
void SetRegistryFaults(RegistryFaults faults);
void ClearRegistryFaults();

} // namespace plat
