// A device object that a test puts between a USB client driver and the PDO it talks to: every
// internal device-control request passes through it to the PDO, logged with its time, and chosen
// isochronous URBs fail at once with USBD_STATUS_BAD_START_FRAME, as a host controller answers a
// start frame it cannot schedule, and bulk OUT URBs can be held back for a while. Plug and Play
// requests pass through unchanged. The tap keeps its target referenced, as a function driver's
// stack keeps its PDO after a surprise removal.
#pragma once

#include "platform/nt/Kernel.h"
#include "platform/usb/Urb.h"

#include <mutex>
#include <vector>

namespace UsbSim {

class UrbTap {
public:
    struct Entry {
        LONGLONG time;   // interrupt time when it passed
        ULONG ioControl; // the internal device-control code
        USHORT function; // the URB's function (SUBMIT_URB only)
        KIRQL irql;
    };

    explicit UrbTap(PDEVICE_OBJECT target);
    ~UrbTap();
    UrbTap(const UrbTap&) = delete;
    UrbTap& operator=(const UrbTap&) = delete;

    // The device to send to instead of the target.
    PDEVICE_OBJECT Device() const { return device_; }

    std::vector<Entry> Log() const;
    void ClearLog();
    // The next `count` isochronous URBs fail inside IofCallDriver with a bad start frame.
    void FailIsoStartFrames(ULONG count);
    // Bulk OUT URBs stay in the tap for `delay` (100-ns units; 0: none) before they go on to the
    // target, as with a bus driver slow to take them: until then no abort or reset reaches them.
    void HoldBulkOut(LONGLONG delay);
    size_t HeldUrbs() const;
    // Completes every held bulk OUT URB with success on the calling thread, as a bus driver
    // completes on a thread of its own, without passing it on; how many it completed.
    size_t CompleteHeldBulkOut();

private:
    static NTSTATUS DispatchInternal(PDEVICE_OBJECT device, PIRP irp);
    static NTSTATUS DispatchPassDown(PDEVICE_OBJECT device, PIRP irp);
    static NTSTATUS Initialize(PDRIVER_OBJECT driver, PUNICODE_STRING);
    static void ReleaseDpc(PKDPC dpc, PVOID context, PVOID, PVOID);

    struct Held {
        PIRP irp;
        LONGLONG due;
    };

    PDEVICE_OBJECT target_;
    PDRIVER_OBJECT driver_ = nullptr;
    PDEVICE_OBJECT device_ = nullptr;
    mutable std::mutex lock_;
    std::vector<Entry> log_;
    ULONG badStartFrames_ = 0;
    LONGLONG holdBulkOut_ = 0;
    std::vector<Held> held_;
    KTIMER timer_;
    KDPC dpc_;
};

} // namespace UsbSim
