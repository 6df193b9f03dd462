#include "sim/usb/UrbTap.h"

#include "platform/nt/Sim.h"
#include "platform/usb/UsbBusInterface.h"

#include <atomic>
#include <string>

namespace UsbSim {

namespace {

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
    device_->StackSize = static_cast<CCHAR>(target->StackSize + 1);
    device_->Flags &= ~DO_DEVICE_INITIALIZING;
}

UrbTap::~UrbTap() {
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

NTSTATUS UrbTap::DispatchInternal(PDEVICE_OBJECT device, PIRP irp) {
    UrbTap& tap = *TapOf(device);
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    const ULONG code = stack->Parameters.DeviceIoControl.IoControlCode;
    auto* urb = static_cast<PURB>(stack->Parameters.Others.Argument1);
    const bool submit = code == IOCTL_INTERNAL_USB_SUBMIT_URB && urb != nullptr;
    bool fail = false;
    {
        std::lock_guard guard(tap.lock_);
        tap.log_.push_back(
            {NtSim::Now(), code, submit ? urb->UrbHeader.Function : USHORT{0}, KeGetCurrentIrql()});
        if (submit && urb->UrbHeader.Function == URB_FUNCTION_ISOCH_TRANSFER &&
            tap.badStartFrames_ > 0) {
            --tap.badStartFrames_;
            fail = true;
        }
    }
    if (fail) {
        urb->UrbHeader.Status = USBD_STATUS_BAD_START_FRAME;
        irp->IoStatus.Status = STATUS_UNSUCCESSFUL;
        IoCompleteRequest(irp, IO_NO_INCREMENT);
        return STATUS_UNSUCCESSFUL;
    }
    IoSkipCurrentIrpStackLocation(irp);
    return IoCallDriver(tap.target_, irp);
}

NTSTATUS UrbTap::DispatchPassDown(PDEVICE_OBJECT device, PIRP irp) {
    IoSkipCurrentIrpStackLocation(irp);
    return IoCallDriver(TapOf(device)->target_, irp);
}

} // namespace UsbSim
