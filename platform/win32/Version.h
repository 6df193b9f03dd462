// Version resources: GetFileVersionInfoSizeW, GetFileVersionInfoW and VerQueryValueW over
// VS_VERSIONINFO blocks (resource type RT_VERSION, ID 1).
//
// A block is a tree of nodes. Each node: wLength (its bytes, children included), wValueLength,
// wType (1 text, 0 binary), its key (UTF-16, terminated), padding to a 4-byte boundary, its value
// (wValueLength characters for text, bytes for binary), padding, then its children, each on a
// 4-byte boundary (boundaries count from the start of the block). The root, "VS_VERSION_INFO",
// holds a VS_FIXEDFILEINFO; its children are "StringFileInfo", whose string tables (keyed by
// language and code page as eight hexadecimal digits, "040704B0") hold the strings, and
// "VarFileInfo", whose "Translation" holds pairs of 16-bit language and code page.
//
// A file name is looked for among the loaded modules (the program by its file name included),
// then among the shared objects on the module path (platform/win32/Modules.h), whose resource
// section is read from the file without loading it. Only the name's last component counts.
//
// Fault sites (platform/base/UserFaults.h), by the file name's last component:
// "GetFileVersionInfoSizeW" and "GetFileVersionInfoW" (fail with ERROR_RESOURCE_DATA_NOT_FOUND);
// "VerQueryValueW" by the sub-block text (FALSE, length 0).
#pragma once

#include "platform/base/Types.h"

using PUINT = UINT*;

struct VS_FIXEDFILEINFO {
    DWORD dwSignature; // VS_FFI_SIGNATURE
    DWORD dwStrucVersion;
    DWORD dwFileVersionMS;
    DWORD dwFileVersionLS;
    DWORD dwProductVersionMS;
    DWORD dwProductVersionLS;
    DWORD dwFileFlagsMask;
    DWORD dwFileFlags;
    DWORD dwFileOS;
    DWORD dwFileType;
    DWORD dwFileSubtype;
    DWORD dwFileDateMS;
    DWORD dwFileDateLS;
};
static_assert(sizeof(VS_FIXEDFILEINFO) == 52);

constexpr DWORD VS_FFI_SIGNATURE = 0xFEEF04BD;
constexpr DWORD VS_FFI_STRUCVERSION = 0x00010000;
constexpr DWORD VS_FFI_FILEFLAGSMASK = 0x0000003F;
constexpr DWORD VOS_NT_WINDOWS32 = 0x00040004;
constexpr DWORD VFT_APP = 1;
constexpr DWORD VFT_DLL = 2;

// The size of the file's version block; 0 with ERROR_INVALID_PARAMETER for a null name,
// ERROR_FILE_NOT_FOUND when no module is found by the name, and the error of FindResourceW
// (ERROR_RESOURCE_DATA_NOT_FOUND, ERROR_RESOURCE_TYPE_NOT_FOUND, ...) when it has no version
// block. `handle`, when given, is set to 0.
DWORD GetFileVersionInfoSizeW(LPCWSTR fileName, LPDWORD handle);
// Copies the block, at most `size` bytes; a block cut short has its length cut to what was
// copied, so that queries stay inside the buffer. FALSE with the errors above, and with
// ERROR_INSUFFICIENT_BUFFER for a size below 6 bytes (a node header), ERROR_INVALID_PARAMETER
// for a null buffer. `handle` is ignored.
BOOL GetFileVersionInfoW(LPCWSTR fileName, DWORD handle, DWORD size, LPVOID data);
// The value of the node that `subBlock` names: "\" (or "") the root's VS_FIXEDFILEINFO,
// "\VarFileInfo\Translation", "\StringFileInfo\040704B0\CompanyName". Keys compare without regard
// to letter case; empty components are skipped. The strings of a string table are texts: `length`
// counts characters, as the block records them (the resource compiler counts the terminator);
// every other value's `length` counts bytes. Whatever the block says, only bytes inside it (its
// root's wLength) are read or returned: a value that would pass the end of its node is cut to it.
// FALSE with `length` 0 when no node is found or the block is malformed.
BOOL VerQueryValueW(LPCVOID block, LPCWSTR subBlock, LPVOID* buffer, PUINT length);
