// The user-mode face of kernel streaming: what a program calls to talk to a device through the
// simulated kernel. CreateFileA/W on a device path ("\\?\..." or "\\.\...", a device interface's
// link in any letter case) opens the device through platform/win32's device branch;
// DeviceIoControl sends a control request (synchronously, or overlapped on a handle opened with
// FILE_FLAG_OVERLAPPED, to be finished with GetOverlappedResult); CancelIoEx cancels a handle's
// requests in flight; CloseHandle sends IRP_MJ_CLEANUP and IRP_MJ_CLOSE; KsCreatePin and
// KsCreateClock open a pin on a filter's handle and a clock on a pin's.
//
// A failed call returns FALSE (or the error) and sets the last error from the request's NTSTATUS
// as Windows maps it (KsNtStatusToWin32Error). Every control code passes its buffers as
// METHOD_NEITHER does; the kernel-streaming codes are of that method. Buffers must be memory of
// the process; the kernel side refuses a null buffer with a length (ERROR_NOACCESS).
//
// A handle keeps its client's pointer width: the process's, or 32-bit for handles opened inside a
// KsSim::ScopedClient32Bit (IoIs32bitProcess answers it for the handle's requests).
#pragma once

#include "platform/base/Status.h"
#include "platform/ks/KsRecords.h"
#include "platform/win32/Files.h"

BOOL DeviceIoControl(HANDLE device, DWORD ioControlCode, LPVOID inBuffer, DWORD inBufferSize,
                     LPVOID outBuffer, DWORD outBufferSize, LPDWORD bytesReturned,
                     LPOVERLAPPED overlapped);
// With wait, blocks until the request is done (the overlapped event, or any completion on the
// handle when it has none); without, ERROR_IO_INCOMPLETE while it runs.
BOOL GetOverlappedResult(HANDLE file, LPOVERLAPPED overlapped, LPDWORD numberOfBytesTransferred,
                         BOOL wait);
// Cancels the handle's requests in flight that use `overlapped` (all of them when null);
// ERROR_NOT_FOUND when there is none.
BOOL CancelIoEx(HANDLE file, LPOVERLAPPED overlapped);

// Win32 error codes (ERROR_SUCCESS on success).
DWORD KsCreatePin(HANDLE filterHandle, PKSPIN_CONNECT connect, ACCESS_MASK desiredAccess,
                  PHANDLE connectionHandle);
DWORD KsCreateClock(HANDLE connectionHandle, PKSCLOCK_CREATE clockCreate, PHANDLE clockHandle);

// The Win32 error of an NTSTATUS (ERROR_MR_MID_NOT_FOUND for one without a mapping).
DWORD KsNtStatusToWin32Error(NTSTATUS status);

namespace KsSim {

// Device handles opened on this thread while it lives have 32-bit clients.
class ScopedClient32Bit {
public:
    ScopedClient32Bit();
    ~ScopedClient32Bit();
    ScopedClient32Bit(const ScopedClient32Bit&) = delete;
    ScopedClient32Bit& operator=(const ScopedClient32Bit&) = delete;

private:
    bool previous_;
};

} // namespace KsSim
