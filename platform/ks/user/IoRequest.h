// Requests from user mode to a device: the IRP, sent on the caller's thread, and the record that
// outlives it until its completion has been seen. A synchronous request waits in the kernel's
// wait model (the stepped clock runs while the driving thread waits); an overlapped one reports
// through its OVERLAPPED and event.
#pragma once

#include "platform/ks/user/DeviceFile.h"
#include "platform/win32/Files.h"

#include <atomic>

namespace ksuser {

struct Request {
    std::atomic<LONG> refs{1};
    PIRP irp = nullptr;
    plat::Ref<DeviceFile> file;
    LPOVERLAPPED overlapped = nullptr;
    plat::Ref<plat::EventObject> event;
    bool synchronous = true;
    bool done = false; // guarded by the file's lock
    // A synchronous request: the sender waits on `finished` only when the completion has not come
    // by the time the driver returned (as a request completed at once is not waited for).
    enum Phase : int { Sending, SenderWaits, CompletedWhileSending };
    std::atomic<int> phase{Sending};
    KEVENT finished;
    IO_STATUS_BLOCK result{};
    Request* next = nullptr; // the file's requests in flight

    void AddRef() { refs.fetch_add(1, std::memory_order_relaxed); }
    // The last reference frees the IRP and the record.
    void Release();
};

// A control request: synchronous, or overlapped when the file is and `overlapped` is given.
// STATUS_PENDING when an overlapped request is still in flight; otherwise its final status and
// bytes.
NTSTATUS SendControl(DeviceFile& file, ULONG code, PVOID in, ULONG inLength, PVOID out,
                     ULONG outLength, LPOVERLAPPED overlapped, plat::Ref<plat::EventObject> event,
                     ULONG_PTR* information);

// Finished requests are kept with their IRPs for the next ones while a device file lives; the end
// of the last one frees them.
void DeviceFileCreated();
void DeviceFileDestroyed();

// IRP_MJ_CREATE, IRP_MJ_CLEANUP, IRP_MJ_CLOSE.
NTSTATUS SendFileRequest(DeviceFile& file, UCHAR major);

} // namespace ksuser
