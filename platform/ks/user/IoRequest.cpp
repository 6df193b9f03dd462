#include "platform/ks/user/IoRequest.h"

#include "platform/nt/Pool.h"

#include <mutex>
#include <type_traits>
#include <utility>

namespace ksuser {

namespace {

// Finished requests kept with their IRPs for the next ones, as the I/O manager takes the IRPs of
// user-mode requests from lookaside lists: a request costs no pool allocation once the list holds
// one of its stack size. The IRPs it keeps are the layer's own and stay out of the pool report.
class RequestLookaside {
public:
    constexpr RequestLookaside() = default;

    Request* Take(CCHAR stackSize) {
        {
            std::lock_guard<std::mutex> guard(lock_);
            for (Request** link = &free_; *link; link = &(*link)->next) {
                Request* request = *link;
                if (request->irp->StackCount == stackSize) {
                    *link = request->next;
                    --depth_;
                    request->next = nullptr;
                    IoReuseIrp(request->irp, STATUS_SUCCESS);
                    return request;
                }
            }
        }
        PIRP irp = nt::AllocateIrp(stackSize);
        if (!irp)
            return nullptr;
        nt::KeepOutOfReport(irp);
        auto* request = new Request;
        request->irp = irp;
        return request;
    }

    // Takes a request whose last reference is gone. Its file is let go only once the request is
    // kept, so that the end of the last file also frees this request.
    void Give(Request* request) {
        plat::Ref<DeviceFile> file = std::move(request->file);
        request->event.Reset();
        request->overlapped = nullptr;
        request->done = false;
        request->phase.store(Request::Sending, std::memory_order_relaxed);
        request->result = {};
        request->refs.store(1, std::memory_order_relaxed);
        {
            std::lock_guard<std::mutex> guard(lock_);
            if (depth_ < kDepth) {
                request->next = free_;
                free_ = request;
                ++depth_;
                return;
            }
        }
        Free(request);
    }

    void FileCreated() {
        std::lock_guard<std::mutex> guard(lock_);
        ++files_;
    }

    // Nothing is kept once no device file is left (a process that closed its handles, a module
    // about to be unloaded).
    void FileDestroyed() {
        Request* kept;
        {
            std::lock_guard<std::mutex> guard(lock_);
            if (--files_ > 0)
                return;
            kept = std::exchange(free_, nullptr);
            depth_ = 0;
        }
        while (Request* request = kept) {
            kept = request->next;
            Free(request);
        }
    }

private:
    static void Free(Request* request) {
        IoFreeIrp(request->irp);
        delete request;
    }

    static constexpr int kDepth = 16;
    std::mutex lock_;
    Request* free_ = nullptr;
    int depth_ = 0;
    int files_ = 0;
};

// Static storage that is never destroyed (requests may finish during static destruction) and
// owns no heap block of its own, so unloading the library leaves nothing behind.
static_assert(std::is_trivially_destructible_v<RequestLookaside>);
constinit RequestLookaside lookaside;

RequestLookaside& Lookaside() {
    return lookaside;
}

NTSTATUS Completed(PDEVICE_OBJECT, PIRP irp, PVOID context) {
    auto* request = static_cast<Request*>(context);
    request->result = irp->IoStatus;
    request->file->Untrack(*request);
    if (request->synchronous) {
        // Done before the sender looked: it reads the result without waiting, and the request
        // may be gone once the phase is stored.
        int sending = Request::Sending;
        if (!request->phase.compare_exchange_strong(sending, Request::CompletedWhileSending,
                                                    std::memory_order_acq_rel))
            KeSetEvent(&request->finished, IO_NO_INCREMENT, 0);
        return STATUS_MORE_PROCESSING_REQUIRED;
    }
    if (LPOVERLAPPED overlapped = request->overlapped) {
        __atomic_store_n(&overlapped->InternalHigh, request->result.Information, __ATOMIC_RELEASE);
        __atomic_store_n(&overlapped->Internal,
                         static_cast<ULONG_PTR>(static_cast<ULONG>(request->result.Status)),
                         __ATOMIC_RELEASE);
    }
    if (request->event)
        request->event->Set();
    request->file->completed.Set();
    request->Release();
    return STATUS_MORE_PROCESSING_REQUIRED;
}

NTSTATUS Send(DeviceFile& file, UCHAR major, ULONG code, PVOID in, ULONG inLength, PVOID out,
              ULONG outLength, LPOVERLAPPED overlapped, plat::Ref<plat::EventObject> event,
              ULONG_PTR* information) {
    PDEVICE_OBJECT top = IoGetAttachedDeviceReference(file.DeviceObject);
    Request* request = Lookaside().Take(top->StackSize);
    if (!request) {
        top->Release();
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    PIRP irp = request->irp;
    request->file = plat::Ref<DeviceFile>(&file);
    request->synchronous = !(overlapped && file.Overlapped());
    request->overlapped = overlapped;
    request->event = std::move(event);
    KeInitializeEvent(&request->finished, NotificationEvent, 0);

    irp->IoStatus.Status = STATUS_SUCCESS;
    irp->RequestorMode = UserMode;
    irp->Requestor32Bit = file.Client32();
    irp->UserBuffer = out;
    irp->Tail.Overlay.OriginalFileObject = &file;
    irp->Tail.Overlay.Thread = KeGetCurrentThread();
    PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
    next->MajorFunction = major;
    next->FileObject = &file;
    next->Parameters.DeviceIoControl.OutputBufferLength = outLength;
    next->Parameters.DeviceIoControl.InputBufferLength = inLength;
    next->Parameters.DeviceIoControl.IoControlCode = code;
    next->Parameters.DeviceIoControl.Type3InputBuffer = in;
    IoSetCompletionRoutine(irp, Completed, request, 1, 1, 1);
    if (!request->synchronous) {
        __atomic_store_n(&overlapped->InternalHigh, ULONG_PTR{0}, __ATOMIC_RELAXED);
        __atomic_store_n(&overlapped->Internal, static_cast<ULONG_PTR>(STATUS_PENDING),
                         __ATOMIC_RELEASE);
        if (request->event)
            request->event->Reset();
    }
    bool synchronous = request->synchronous;
    file.Track(*request);
    NTSTATUS status = IoCallDriver(top, irp);
    top->Release();
    if (synchronous) {
        int sending = Request::Sending;
        if (request->phase.compare_exchange_strong(sending, Request::SenderWaits,
                                                   std::memory_order_acq_rel))
            KeWaitForSingleObject(&request->finished, Executive, UserMode, 0, nullptr);
        status = request->result.Status;
        if (information)
            *information = request->result.Information;
        request->Release();
        return status;
    }
    // The request may be done and gone already: its OVERLAPPED tells.
    status = static_cast<NTSTATUS>(__atomic_load_n(&overlapped->Internal, __ATOMIC_ACQUIRE));
    if (status != STATUS_PENDING && information)
        *information = __atomic_load_n(&overlapped->InternalHigh, __ATOMIC_ACQUIRE);
    return status;
}

} // namespace

void DeviceFileCreated() {
    Lookaside().FileCreated();
}

void DeviceFileDestroyed() {
    Lookaside().FileDestroyed();
}

void Request::Release() {
    if (refs.fetch_sub(1, std::memory_order_acq_rel) == 1)
        Lookaside().Give(this);
}

NTSTATUS SendControl(DeviceFile& file, ULONG code, PVOID in, ULONG inLength, PVOID out,
                     ULONG outLength, LPOVERLAPPED overlapped, plat::Ref<plat::EventObject> event,
                     ULONG_PTR* information) {
    return Send(file, IRP_MJ_DEVICE_CONTROL, code, in, inLength, out, outLength, overlapped,
                std::move(event), information);
}

NTSTATUS SendFileRequest(DeviceFile& file, UCHAR major) {
    return Send(file, major, 0, nullptr, 0, nullptr, 0, nullptr, nullptr, nullptr);
}

} // namespace ksuser
