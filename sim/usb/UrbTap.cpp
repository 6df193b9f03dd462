/*
 * Runs a small driver whose device sits above the target and decides for each internal control
 * request whether to forward it, fail it or park it. DispatchInternal logs and sorts the requests
 * under lock_. Parked IRPs wait in held_ until ReleaseDpc forwards them or CompleteHeldBulkOut
 * finishes them; both take the IRPs out under the lock and act on them after letting it go, so a
 * parked IRP leaves by one way alone.
 */
#include "sim/usb/UrbTap.h"

#include "platform/nt/Sim.h"
#include "platform/usb/UsbBusInterface.h"

#include <atomic>
#include <string>

namespace UsbSim {

namespace {

// The device extension holds nothing but a pointer back to the tap, which the constructor stores
// once the device exists.
UrbTap*& TapOf(PDEVICE_OBJECT device) {
    return *static_cast<UrbTap**>(device->DeviceExtension);
}

} // namespace

NTSTATUS UrbTap::Initialize(PDRIVER_OBJECT driver, PUNICODE_STRING) {
    for (PDRIVER_DISPATCH& dispatch : driver->MajorFunction)
        dispatch = DispatchPassDown;
    driver->MajorFunction[IRP_MJ_INTERNAL_DEVICE_CONTROL] = DispatchInternal;
    return STATUS_SUCCESS;
}

UrbTap::UrbTap(PDEVICE_OBJECT target) : target_(target) {
    // The target stays valid while the tap sends to it, even once its bus has deleted it.
    ObReferenceObject(target_);
    static std::atomic<unsigned> taps{0};
    std::u16string name = u"UrbTap";
    for (char c : std::to_string(taps++))
        name += static_cast<char16_t>(c);
    driver_ = NtSim::CreateDriver(name, Initialize);
    IoCreateDevice(driver_, sizeof(UrbTap*), nullptr, FILE_DEVICE_UNKNOWN, 0, FALSE, &device_);
    TapOf(device_) = this;
    // IRPs allocated for this device need room for the tap's level as well as the target's.
    device_->StackSize = static_cast<CCHAR>(target->StackSize + 1);
    device_->Flags &= ~DO_DEVICE_INITIALIZING;
    KeInitializeTimer(&timer_);
    KeInitializeDpc(&dpc_, ReleaseDpc, this);
}

UrbTap::~UrbTap() {
    KeCancelTimer(&timer_);
    KeFlushQueuedDpcs();
    IoDeleteDevice(device_);
    NtSim::DeleteDriver(driver_);
    ObDereferenceObject(target_);
}

std::vector<UrbTap::Entry> UrbTap::Log() const {
    std::lock_guard guard(lock_);
    return log_;
}

void UrbTap::ClearLog() {
    std::lock_guard guard(lock_);
    log_.clear();
}

void UrbTap::FailIsoStartFrames(ULONG count) {
    std::lock_guard guard(lock_);
    badStartFrames_ = count;
}

void UrbTap::HoldBulkOut(LONGLONG delay) {
    // The new delay counts for URBs that arrive from now on; those already in held_ keep the due
    // time they were given.
    std::lock_guard guard(lock_);
    holdBulkOut_ = delay;
}

size_t UrbTap::HeldUrbs() const {
    std::lock_guard guard(lock_);
    return held_.size();
}

size_t UrbTap::CompleteHeldBulkOut() {
    std::vector<Held> taken;
    {
        std::lock_guard guard(lock_);
        // With held_ emptied under the lock, a ReleaseDpc that is already queued finds nothing to
        // forward, and the next parked URB arms the timer afresh.
        taken.swap(held_);
        KeCancelTimer(&timer_);
    }
    KIRQL old;
    KeRaiseIrql(DISPATCH_LEVEL, &old); // as a bus driver completes
    for (const Held& h : taken) {
        PURB urb =
            static_cast<PURB>(IoGetCurrentIrpStackLocation(h.irp)->Parameters.Others.Argument1);
        urb->UrbHeader.Status = USBD_STATUS_SUCCESS;
        h.irp->IoStatus.Status = STATUS_SUCCESS;
        h.irp->IoStatus.Information = 0;
        IoCompleteRequest(h.irp, IO_NO_INCREMENT);
    }
    KeLowerIrql(old);
    return taken.size();
}

void UrbTap::ReleaseDpc(PKDPC, PVOID context, PVOID, PVOID) {
    UrbTap& tap = *static_cast<UrbTap*>(context);
    std::vector<PIRP> due;
    {
        std::lock_guard guard(tap.lock_);
        const LONGLONG now = NtSim::Now();
        // With a delay of 30000, URBs parked at 100000 and 110000 are due at 130000 and 140000.
        // The DPC at 130000 takes the first and sets the timer 10000 ahead for the second.
        std::erase_if(tap.held_, [&](const Held& h) {
            if (h.due > now)
                return false;
            due.push_back(h.irp);
            return true;
        });
        if (!tap.held_.empty()) {
            LARGE_INTEGER relative;
            relative.QuadPart = -(tap.held_.front().due - now);
            KeSetTimer(&tap.timer_, relative, &tap.dpc_);
        }
    }
    // Sent without the lock: the target may complete an IRP inside the call, and a completion
    // routine that submits again comes back to DispatchInternal, which takes the same
    // non-recursive mutex.
    for (PIRP irp : due) {
        IoSkipCurrentIrpStackLocation(irp);
        IoCallDriver(tap.target_, irp);
    }
}

NTSTATUS UrbTap::DispatchInternal(PDEVICE_OBJECT device, PIRP irp) {
    UrbTap& tap = *TapOf(device);
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    const ULONG code = stack->Parameters.DeviceIoControl.IoControlCode;
    auto* urb = static_cast<PURB>(stack->Parameters.Others.Argument1);
    const bool submit = code == IOCTL_INTERNAL_USB_SUBMIT_URB && urb != nullptr;
    bool fail = false;
    {
        std::lock_guard guard(tap.lock_);
        // Logged before the choice below, so failed and parked URBs appear too, a parked one with
        // its arrival time. The URB is read only for a submit request that carries one.
        tap.log_.push_back(
            {NtSim::Now(), code, submit ? urb->UrbHeader.Function : USHORT{0}, KeGetCurrentIrql()});
        if (submit && urb->UrbHeader.Function == URB_FUNCTION_ISOCH_TRANSFER &&
            tap.badStartFrames_ > 0) {
            --tap.badStartFrames_;
            fail = true;
        }
        if (submit && tap.holdBulkOut_ > 0 &&
            urb->UrbHeader.Function == URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER &&
            (urb->UrbBulkOrInterruptTransfer.TransferFlags & USBD_TRANSFER_DIRECTION_IN) == 0) {
            IoMarkIrpPending(irp);
            tap.held_.push_back({irp, NtSim::Now() + tap.holdBulkOut_});
            // Only the first parked URB starts the timer; ReleaseDpc sets it again for those that
            // remain.
            if (tap.held_.size() == 1) {
                LARGE_INTEGER relative;
                relative.QuadPart = -tap.holdBulkOut_;
                KeSetTimer(&tap.timer_, relative, &tap.dpc_);
            }
            return STATUS_PENDING;
        }
    }
    if (fail) {
        urb->UrbHeader.Status = USBD_STATUS_BAD_START_FRAME;
        irp->IoStatus.Status = STATUS_UNSUCCESSFUL;
        IoCompleteRequest(irp, IO_NO_INCREMENT);
        return STATUS_UNSUCCESSFUL;
    }
    // Skipping reuses the current stack location, so the target sees the caller's parameters and
    // the caller's completion routine stays in place.
    IoSkipCurrentIrpStackLocation(irp);
    return IoCallDriver(tap.target_, irp);
}

NTSTATUS UrbTap::DispatchPassDown(PDEVICE_OBJECT device, PIRP irp) {
    IoSkipCurrentIrpStackLocation(irp);
    return IoCallDriver(TapOf(device)->target_, irp);
}

} // namespace UsbSim
