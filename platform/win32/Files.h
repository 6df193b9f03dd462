// Win32 files and folders over host files, for Windows paths (see Paths.h): CreateFile, ReadFile,
// WriteFile, SetFilePointerEx, GetFileSizeEx, CreateDirectory, GetFileAttributes, DeleteFile,
// MoveFileEx.
//
// A file handle is an object of the process's handle table (closed with CloseHandle). Calls
// fail with FALSE (or INVALID_HANDLE_VALUE, INVALID_FILE_ATTRIBUTES) and set the last error as
// Windows does: ERROR_FILE_NOT_FOUND for a missing file, ERROR_PATH_NOT_FOUND for a missing
// folder, ERROR_FILE_EXISTS / ERROR_ALREADY_EXISTS, ERROR_ACCESS_DENIED for a folder opened as a
// file or a handle used beyond the access it was opened with, ERROR_INVALID_NAME for a name
// Windows refuses. Device paths ("\\.\", "\\?\") are not files: CreateFile hands them to the
// device opener that the kernel-streaming layer installs, and fails with ERROR_FILE_NOT_FOUND
// while there is none.
//
// Share modes are enforced between every open of a file, these and _wsopen_s's (FileSharing.h): a
// refused open fails with ERROR_SHARING_VIOLATION.
//
// Limits: file handles are synchronous, and an OVERLAPPED passed to ReadFile or WriteFile only
// gives the position (its event is not signalled); folders cannot be opened as handles; an open
// handle does not keep MoveFileEx from replacing its file (the open file lives on unnamed).
#pragma once

#include "platform/base/Status.h"
#include "platform/base/Types.h"
#include "platform/win32/Handles.h"

struct OVERLAPPED {
    ULONG_PTR Internal;
    ULONG_PTR InternalHigh;
    union {
        struct {
            DWORD Offset;
            DWORD OffsetHigh;
        } s;
        PVOID Pointer;
    } u;
    HANDLE hEvent;
};
using LPOVERLAPPED = OVERLAPPED*;

constexpr DWORD FILE_READ_DATA = 0x0001;
constexpr DWORD FILE_WRITE_DATA = 0x0002;
constexpr DWORD FILE_APPEND_DATA = 0x0004;

constexpr DWORD FILE_SHARE_READ = 0x1;
constexpr DWORD FILE_SHARE_WRITE = 0x2;
constexpr DWORD FILE_SHARE_DELETE = 0x4;

constexpr DWORD CREATE_NEW = 1;
constexpr DWORD CREATE_ALWAYS = 2;
constexpr DWORD OPEN_EXISTING = 3;
constexpr DWORD OPEN_ALWAYS = 4;
constexpr DWORD TRUNCATE_EXISTING = 5;

constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x00000001;
constexpr DWORD FILE_ATTRIBUTE_HIDDEN = 0x00000002;
constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x00000010;
constexpr DWORD FILE_ATTRIBUTE_ARCHIVE = 0x00000020;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x00000080;
constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFF;
constexpr DWORD FILE_FLAG_OVERLAPPED = 0x40000000;
constexpr DWORD FILE_FLAG_DELETE_ON_CLOSE = 0x04000000;
constexpr DWORD FILE_FLAG_BACKUP_SEMANTICS = 0x02000000;

constexpr DWORD MOVEFILE_REPLACE_EXISTING = 0x1;
// MoveFileEx across drives that lie on different host file systems.
constexpr DWORD ERROR_NOT_SAME_DEVICE = 17;

constexpr DWORD FILE_BEGIN = 0;
constexpr DWORD FILE_CURRENT = 1;
constexpr DWORD FILE_END = 2;

HANDLE CreateFileW(LPCWSTR fileName, DWORD desiredAccess, DWORD shareMode,
                   LPSECURITY_ATTRIBUTES security, DWORD creationDisposition,
                   DWORD flagsAndAttributes, HANDLE templateFile);
// The name is UTF-8, the layers' ANSI code page.
HANDLE CreateFileA(LPCSTR fileName, DWORD desiredAccess, DWORD shareMode,
                   LPSECURITY_ATTRIBUTES security, DWORD creationDisposition,
                   DWORD flagsAndAttributes, HANDLE templateFile);
BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD bytesToRead, LPDWORD bytesRead,
              LPOVERLAPPED overlapped);
BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD bytesToWrite, LPDWORD bytesWritten,
               LPOVERLAPPED overlapped);
BOOL SetFilePointerEx(HANDLE file, LARGE_INTEGER distance, PLARGE_INTEGER newPosition,
                      DWORD moveMethod);
BOOL GetFileSizeEx(HANDLE file, PLARGE_INTEGER size);
BOOL CreateDirectoryW(LPCWSTR pathName, LPSECURITY_ATTRIBUTES security);
DWORD GetFileAttributesW(LPCWSTR fileName);
BOOL DeleteFileW(LPCWSTR fileName);
// Renames a file within its drive, in one step: a reader sees the old file or the new one, never
// a part. An existing target is replaced only with MOVEFILE_REPLACE_EXISTING (else
// ERROR_ALREADY_EXISTS), and never when it is a folder or read-only (ERROR_ACCESS_DENIED);
// folders are not moved (ERROR_ACCESS_DENIED). Other flags are ignored.
BOOL MoveFileExW(LPCWSTR existingFileName, LPCWSTR newFileName, DWORD flags);

namespace plat {

// Opens a device path for CreateFile; the kernel-streaming layer installs one. It sets the last
// error itself when it fails.
using DeviceOpener = HANDLE (*)(LPCWSTR path, DWORD desiredAccess, DWORD shareMode,
                                DWORD creationDisposition, DWORD flagsAndAttributes);
void SetDeviceOpener(DeviceOpener opener);

// The Win32 attributes of a host file's status (st_mode of a stat call).
DWORD FileAttributesOf(unsigned int mode);

} // namespace plat
