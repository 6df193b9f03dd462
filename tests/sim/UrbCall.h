// Sending URBs to a device object by hand, as a client driver does: each call owns its URB and
// IRP, sends with IOCTL_INTERNAL_USB_SUBMIT_URB and records how and where it completed. A call
// may be sent again from its own completion (the IRP is reused).
#pragma once

#include "platform/nt/Kernel.h"
#include "platform/nt/Sim.h"
#include "platform/usb/UsbBusInterface.h"

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

namespace UsbTest {

class UrbCall {
public:
    explicit UrbCall(size_t urbBytes, UCHAR guard = 0xC7)
        : storage_((urbBytes + kGuard + 7) / 8), bytes_(urbBytes) {
        auto* raw = reinterpret_cast<UCHAR*>(storage_.data());
        std::fill(raw, raw + storage_.size() * 8, guard);
        std::fill(raw, raw + urbBytes, 0);
        Urb()->UrbHeader.Length = static_cast<USHORT>(urbBytes);
    }
    ~UrbCall() {
        if (irp_ != nullptr) {
            IoFreeIrp(irp_);
        }
    }
    UrbCall(const UrbCall&) = delete;
    UrbCall& operator=(const UrbCall&) = delete;

    URB* Urb() { return reinterpret_cast<URB*>(storage_.data()); }
    _URB_ISOCH_TRANSFER& Iso() { return Urb()->UrbIsochronousTransfer; }
    // The bytes after the URB's Length are untouched.
    bool GuardIntact(UCHAR guard = 0xC7) const {
        const auto* raw = reinterpret_cast<const UCHAR*>(storage_.data());
        return std::all_of(raw + bytes_, raw + bytes_ + kGuard,
                           [guard](UCHAR b) { return b == guard; });
    }

    // Sends to the device (again, from a completion: the same IRP reused); returns what
    // IofCallDriver returned.
    NTSTATUS Send(PDEVICE_OBJECT device) {
        if (irp_ == nullptr) {
            irp_ = IoAllocateIrp(static_cast<CCHAR>(device->StackSize + 1), FALSE);
        } else {
            IoReuseIrp(irp_, STATUS_SUCCESS);
        }
        completed = false;
        sender_ = std::this_thread::get_id();
        IoSetNextIrpStackLocation(irp_);
        PIO_STACK_LOCATION stack = IoGetNextIrpStackLocation(irp_);
        stack->MajorFunction = IRP_MJ_INTERNAL_DEVICE_CONTROL;
        stack->Parameters.DeviceIoControl.IoControlCode = IOCTL_INTERNAL_USB_SUBMIT_URB;
        stack->Parameters.Others.Argument1 = Urb();
        IoSetCompletionRoutine(irp_, Completed, this, TRUE, TRUE, TRUE);
        inCall_ = true;
        const NTSTATUS status = IoCallDriver(device, irp_);
        inCall_ = false;
        returned = status;
        return status;
    }
    PIRP Irp() const { return irp_; }

    std::atomic<NTSTATUS> returned{0};
    std::atomic<bool> completed{false};
    NTSTATUS status = 0;
    LONGLONG completedAt = 0;
    KIRQL irql = 0;
    bool insideCall = false; // completed inside its own IofCallDriver
    bool onSender = false;   // completed on the thread that sent it
    int completions = 0;
    std::function<void(UrbCall&)> onComplete;
    std::atomic<int> handled{0}; // returns of onComplete: the handler's last touch of the call

private:
    static constexpr size_t kGuard = 32;

    static NTSTATUS Completed(PDEVICE_OBJECT, PIRP irp, PVOID context) {
        auto* call = static_cast<UrbCall*>(context);
        call->status = irp->IoStatus.Status;
        call->completedAt = NtSim::Now();
        call->irql = KeGetCurrentIrql();
        call->insideCall = call->inCall_;
        call->onSender = std::this_thread::get_id() == call->sender_;
        ++call->completions;
        if (!call->onComplete) {
            call->completed = true; // last touch: a waiter may destroy the call once it sees this
            return STATUS_MORE_PROCESSING_REQUIRED;
        }
        call->completed = true;
        call->onComplete(*call);
        ++call->handled;
        return STATUS_MORE_PROCESSING_REQUIRED;
    }

    std::vector<ULONG64> storage_;
    size_t bytes_;
    PIRP irp_ = nullptr;
    std::thread::id sender_;
    std::atomic<bool> inCall_{false};
};

} // namespace UsbTest
