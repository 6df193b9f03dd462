// The kernel's registry calls, on the process's registry store (platform/base/RegistryStore.h):
// values that ZwSetValueKey writes are what RegQueryValueExW reads, and the other way round.
// Names are kernel paths ("\Registry\Machine\Software\..."), absolute or relative to an open
// key; keys are kernel handles (platform/nt/ObjectRef.h) closed with ZwClose. A key grants the
// rights asked for when it was opened, and calls without the right they need fail with
// STATUS_ACCESS_DENIED. Every call stops the run above PASSIVE_LEVEL.
//
// The query calls follow the size protocol: a buffer smaller than the record's fixed part gives
// STATUS_BUFFER_TOO_SMALL, one that holds the fixed part but not the whole record gives
// STATUS_BUFFER_OVERFLOW with the fixed part filled; both store the size needed in *resultLength.
#pragma once

#include "platform/base/RegistryStore.h"
#include "platform/base/RegistryTypes.h"
#include "platform/base/Status.h"
#include "platform/nt/Strings.h"

#include <string>

constexpr ULONG OBJ_INHERIT = 0x00000002;
constexpr ULONG OBJ_CASE_INSENSITIVE = 0x00000040;
constexpr ULONG OBJ_OPENIF = 0x00000080;
constexpr ULONG OBJ_KERNEL_HANDLE = 0x00000200;

constexpr NTSTATUS STATUS_OBJECT_PATH_SYNTAX_BAD = NtStatus(0xC000003B);
constexpr NTSTATUS STATUS_KEY_DELETED = NtStatus(0xC000017C);
constexpr NTSTATUS STATUS_CHILD_MUST_BE_VOLATILE = NtStatus(0xC0000181);

struct OBJECT_ATTRIBUTES {
    ULONG Length;
    HANDLE RootDirectory;
    PUNICODE_STRING ObjectName;
    ULONG Attributes;
    PVOID SecurityDescriptor;
    PVOID SecurityQualityOfService;
};
using POBJECT_ATTRIBUTES = OBJECT_ATTRIBUTES*;

inline void InitializeObjectAttributes(POBJECT_ATTRIBUTES attributes, PUNICODE_STRING name,
                                       ULONG flags, HANDLE root, PVOID securityDescriptor) {
    attributes->Length = sizeof(OBJECT_ATTRIBUTES);
    attributes->RootDirectory = root;
    attributes->ObjectName = name;
    attributes->Attributes = flags;
    attributes->SecurityDescriptor = securityDescriptor;
    attributes->SecurityQualityOfService = nullptr;
}

enum KEY_VALUE_INFORMATION_CLASS {
    KeyValueBasicInformation = 0,
    KeyValueFullInformation = 1,
    KeyValuePartialInformation = 2,
};

struct KEY_VALUE_BASIC_INFORMATION {
    ULONG TitleIndex;
    ULONG Type;
    ULONG NameLength; // bytes
    WCHAR Name[1];
};
// The data follows the name at DataOffset from the record's start, 8-byte aligned.
struct KEY_VALUE_FULL_INFORMATION {
    ULONG TitleIndex;
    ULONG Type;
    ULONG DataOffset;
    ULONG DataLength;
    ULONG NameLength;
    WCHAR Name[1];
};
struct KEY_VALUE_PARTIAL_INFORMATION {
    ULONG TitleIndex;
    ULONG Type;
    ULONG DataLength;
    UCHAR Data[1];
};
using PKEY_VALUE_BASIC_INFORMATION = KEY_VALUE_BASIC_INFORMATION*;
using PKEY_VALUE_FULL_INFORMATION = KEY_VALUE_FULL_INFORMATION*;
using PKEY_VALUE_PARTIAL_INFORMATION = KEY_VALUE_PARTIAL_INFORMATION*;

enum KEY_INFORMATION_CLASS { KeyBasicInformation = 0, KeyNodeInformation = 1 };

struct KEY_BASIC_INFORMATION {
    LARGE_INTEGER LastWriteTime;
    ULONG TitleIndex;
    ULONG NameLength; // bytes
    WCHAR Name[1];
};
// Keys here have no class: ClassOffset points past the name and ClassLength is 0.
struct KEY_NODE_INFORMATION {
    LARGE_INTEGER LastWriteTime;
    ULONG TitleIndex;
    ULONG ClassOffset;
    ULONG ClassLength;
    ULONG NameLength;
    WCHAR Name[1];
};
using PKEY_BASIC_INFORMATION = KEY_BASIC_INFORMATION*;
using PKEY_NODE_INFORMATION = KEY_NODE_INFORMATION*;

// STATUS_OBJECT_NAME_NOT_FOUND when the key (or a key on its path) does not exist.
NTSTATUS ZwOpenKey(PHANDLE keyHandle, ACCESS_MASK desiredAccess,
                   POBJECT_ATTRIBUTES objectAttributes);
// Opens the key or creates its last component; the keys before it must exist
// (STATUS_OBJECT_NAME_NOT_FOUND otherwise). *disposition, when asked, is REG_CREATED_NEW_KEY or
// REG_OPENED_EXISTING_KEY. createOptions: REG_OPTION_VOLATILE or 0.
NTSTATUS ZwCreateKey(PHANDLE keyHandle, ACCESS_MASK desiredAccess,
                     POBJECT_ATTRIBUTES objectAttributes, ULONG titleIndex,
                     PUNICODE_STRING keyClass, ULONG createOptions, PULONG disposition);
// STATUS_OBJECT_NAME_NOT_FOUND for a missing value; a null or empty name is the default value.
NTSTATUS ZwQueryValueKey(HANDLE keyHandle, PUNICODE_STRING valueName,
                         KEY_VALUE_INFORMATION_CLASS keyValueInformationClass,
                         PVOID keyValueInformation, ULONG length, PULONG resultLength);
NTSTATUS ZwSetValueKey(HANDLE keyHandle, PUNICODE_STRING valueName, ULONG titleIndex, ULONG type,
                       PVOID data, ULONG dataSize);
// The index-th sub-key in enumeration order; STATUS_NO_MORE_ENTRIES past the last.
NTSTATUS ZwEnumerateKey(HANDLE keyHandle, ULONG index, KEY_INFORMATION_CLASS keyInformationClass,
                        PVOID keyInformation, ULONG length, PULONG resultLength);

namespace nt {

// A kernel handle to an open key of the store (for the layer's own callers).
NTSTATUS OpenKeyHandle(const std::u16string& path, ACCESS_MASK access, bool create,
                       PHANDLE keyHandle);

} // namespace nt

namespace nt {

// The store's key behind a kernel key handle; STATUS_INVALID_HANDLE for anything else.
NTSTATUS KeyOfHandle(HANDLE keyHandle, plat::RegKey& key);
// A RegResult as the kernel reports it.
NTSTATUS RegistryStatus(plat::RegResult result);

} // namespace nt
