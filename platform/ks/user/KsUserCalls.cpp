// DeviceIoControl, GetOverlappedResult, CancelIoEx, KsCreatePin and KsCreateClock.
#include "platform/ks/user/IoRequest.h"
#include "platform/ks/user/KsUser.h"
#include "platform/ks/user/UserFace.h"

#include <string>

namespace {

BOOL Fail(DWORD error) {
    SetLastError(error);
    return FALSE;
}

// Stores the byte count before looking at the status, so a failed request reports its count too.
BOOL Finish(NTSTATUS status, ULONG_PTR information, LPDWORD bytes) {
    if (bytes)
        *bytes = static_cast<DWORD>(information);
    if (NT_SUCCESS(status))
        return TRUE;
    return Fail(KsNtStatusToWin32Error(status));
}

// Opens a child object (a pin, a clock) on a parent's handle: the name, "\" and the record.
DWORD CreateChild(HANDLE parentHandle, const char16_t* objectName, const void* record,
                  size_t length, PHANDLE handle) {
    plat::Ref<ksuser::DeviceFile> parent = ksuser::DeviceFile::FromHandle(parentHandle);
    if (!parent)
        return ERROR_INVALID_HANDLE;
    std::u16string name = objectName;
    name += u'\\';
    // Rounds the record up to whole characters: 5 bytes take (5 + 1) / 2 = 3 characters, whose
    // last byte stays zero.
    std::u16string bytes((length + 1) / sizeof(WCHAR), u'\0');
    std::memcpy(bytes.data(), record, length);
    name += bytes;
    // Counts the child's create as a send on the parent, so the parent's IRP_MJ_CLOSE waits until
    // the create has returned.
    if (!parent->BeginSend())
        return ERROR_INVALID_HANDLE;
    // The child takes over the parent's pointer width, whatever the thread's current setting, and
    // is opened overlapped.
    DWORD error = ksuser::OpenFile(parent->DeviceObject, std::move(name), parent.Get(),
                                   parent->Client32(), true, handle);
    parent->EndSend();
    return error;
}

} // namespace

BOOL DeviceIoControl(HANDLE device, DWORD ioControlCode, LPVOID inBuffer, DWORD inBufferSize,
                     LPVOID outBuffer, DWORD outBufferSize, LPDWORD bytesReturned,
                     LPOVERLAPPED overlapped) {
    plat::Ref<ksuser::DeviceFile> file = ksuser::DeviceFile::FromHandle(device);
    if (!file)
        return Fail(ERROR_INVALID_HANDLE);
    plat::Ref<plat::EventObject> event;
    // The event matters only when the request will really run overlapped; on a synchronous handle
    // hEvent is ignored.
    if (overlapped && file->Overlapped() && overlapped->hEvent &&
        !(event = plat::ReferenceHandle<plat::EventObject>(overlapped->hEvent)))
        return FALSE;
    if (!file->BeginSend())
        return Fail(ERROR_INVALID_HANDLE);
    ULONG_PTR information = 0;
    NTSTATUS status =
        ksuser::SendControl(*file, ioControlCode, inBuffer, inBufferSize, outBuffer, outBufferSize,
                            overlapped, std::move(event), &information);
    // Ends the send once the driver has returned, not once the request is complete, so a pending
    // request does not hold up the close by itself.
    file->EndSend();
    // Pending counts as a failure with its own error code, and bytesReturned is left untouched.
    if (status == STATUS_PENDING)
        return Fail(ERROR_IO_PENDING);
    return Finish(status, information, bytesReturned);
}

BOOL GetOverlappedResult(HANDLE handle, LPOVERLAPPED overlapped, LPDWORD bytes, BOOL wait) {
    plat::Ref<ksuser::DeviceFile> file = ksuser::DeviceFile::FromHandle(handle);
    if (!file)
        return Fail(ERROR_INVALID_HANDLE);
    if (!overlapped)
        return Fail(ERROR_INVALID_PARAMETER);
    plat::Ref<plat::EventObject> event;
    if (overlapped->hEvent &&
        !(event = plat::ReferenceHandle<plat::EventObject>(overlapped->hEvent)))
        return FALSE;
    for (;;) {
        // Completion stores InternalHigh before it releases Internal, so a final status read here
        // guarantees that the byte count read next belongs to it.
        auto status =
            static_cast<NTSTATUS>(__atomic_load_n(&overlapped->Internal, __ATOMIC_ACQUIRE));
        if (status != STATUS_PENDING)
            return Finish(status, __atomic_load_n(&overlapped->InternalHigh, __ATOMIC_ACQUIRE),
                          bytes);
        if (!wait)
            return Fail(ERROR_IO_INCOMPLETE);
        if (event) {
            // A wake-up is only a hint: the loop reads the status again, as the event may have
            // been set for something else.
            KeWaitForSingleObject(event.Get(), Executive, UserMode, 0, nullptr);
        } else {
            // Any completion on the handle sets its event; look again at least every millisecond.
            LARGE_INTEGER timeout;
            // Negative means relative, in units of 100 ns: 10,000 of them make 1 ms.
            timeout.QuadPart = -10'000;
            KeWaitForSingleObject(&file->completed, Executive, UserMode, 0, &timeout);
        }
    }
}

BOOL CancelIoEx(HANDLE handle, LPOVERLAPPED overlapped) {
    plat::Ref<ksuser::DeviceFile> file = ksuser::DeviceFile::FromHandle(handle);
    if (!file)
        return Fail(ERROR_INVALID_HANDLE);
    // The references keep each IRP from being recycled for another request while it is being
    // cancelled, even if it completes meanwhile.
    std::vector<ksuser::Request*> requests = file->InFlight(overlapped);
    for (ksuser::Request* request : requests) {
        IoCancelIrp(request->irp);
        request->Release();
    }
    // TRUE means that requests were found and asked to cancel; their outcome still arrives through
    // their own completion.
    return requests.empty() ? Fail(ERROR_NOT_FOUND) : TRUE;
}

DWORD KsCreatePin(HANDLE filterHandle, PKSPIN_CONNECT connect, ACCESS_MASK,
                  PHANDLE connectionHandle) {
    if (!connect || !connectionHandle)
        return ERROR_INVALID_PARAMETER;
    // The data format follows the connect record directly and starts with its own size. With a
    // size of 64, the child's name carries the connect record plus 64 bytes.
    ULONG formatSize;
    std::memcpy(&formatSize, connect + 1, sizeof formatSize);
    return CreateChild(filterHandle, KSSTRING_Pin, connect, sizeof(KSPIN_CONNECT) + formatSize,
                       connectionHandle);
}

DWORD KsCreateClock(HANDLE connectionHandle, PKSCLOCK_CREATE clockCreate, PHANDLE clockHandle) {
    if (!clockCreate || !clockHandle)
        return ERROR_INVALID_PARAMETER;
    // The clock record has a fixed size, so nothing behind it is read.
    return CreateChild(connectionHandle, KSSTRING_Clock, clockCreate, sizeof(KSCLOCK_CREATE),
                       clockHandle);
}
