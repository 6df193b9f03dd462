// The simulated USB bus: a bus driver in the simulated kernel with one physical device object
// (PDO) per plugged device, and the bus's frame clock and schedule.
//
// Model. Frame f of the bus starts at a fixed virtual time, 1 ms after frame f - 1 (eight
// 125-µs microframes each at high speed); frame numbers are 32 bits and start at a settable
// value. A client driver's IRP_MJ_INTERNAL_DEVICE_CONTROL requests reach a PDO: SUBMIT_URB and
// GET_TOPOLOGY_ADDRESS; anything else is not supported. An isochronous URB must start after the
// current frame and within 1024 frames (or as soon as possible, continuing its pipe's schedule);
// at the start of each (micro)frame the bus hands the device that interval's OUT packets, read
// from the transfer buffer then, and fills the IN packets; the URB completes on the DPC thread at
// the end of its last frame plus the port's latency. Control requests (descriptors, selections,
// class requests) are carried out and complete at the end of the next frame, or as the port's
// timing says; bulk and interrupt IN transfers stay pending until the device has data; bulk OUT
// completes at the next frame. Aborts, pipe resets and IoCancelIrp end pending URBs as canceled;
// unplugging ends them as gone and reports the PDO missing to the PnP manager.
//
// The bus's work runs in one DPC, armed on a kernel timer for the next frame that has work; it
// completes IRPs without holding the bus's lock, so completion routines may submit again (and,
// where a port's timing asks, isochronous IN URBs due together on threads of their own). The
// PDOs also answer Plug and Play (IDs from the device descriptor, capabilities, the bus
// interface) and power requests.
#pragma once

#include "platform/nt/Kernel.h"
#include "platform/usb/UsbBusInterface.h"
#include "sim/usb/UsbDevice.h"

#include <memory>
#include <optional>
#include <vector>

namespace UsbSim {

// How the bus completes a port's requests; settable at any time.
struct PortTiming {
    enum class Completion { InsideCall, AfterFrames, Never };

    // Control requests: inside IofCallDriver, at the end of frame current + controlFrames, or
    // never.
    Completion control = Completion::AfterFrames;
    ULONG controlFrames = 1;
    // Bulk OUT: at the start of frame current + bulkOutFrames, or never.
    Completion bulkOut = Completion::AfterFrames;
    ULONG bulkOutFrames = 1;
    // Isochronous URBs complete this long (100-ns units) after the end of their last frame, more
    // for those whose last frame lies in a spike.
    LONGLONG isoLatency = 0;
    struct Spike {
        ULONG firstFrame;
        ULONG lastFrame;
        LONGLONG extra;
    };
    std::vector<Spike> latencySpikes;
    // The next n isochronous URBs complete inside IofCallDriver, at once and empty.
    ULONG synchronousIsoCompletions = 0;
    // Isochronous IN URBs that fall due together complete at once, each on a processor of its
    // own (a thread at DISPATCH_LEVEL), as completions on a multiprocessor do.
    bool isoInCompletionsTogether = false;
    // IRP_MN_QUERY_INTERFACE answers the bus interface; when false it fails, the record untouched.
    bool busInterface = true;
    // GET_TOPOLOGY_ADDRESS answers this address, or fails with topologyStatus when it is empty.
    std::optional<USB_TOPOLOGY_ADDRESS> topology;
    NTSTATUS topologyStatus = STATUS_NOT_SUPPORTED;
};

class UsbBus {
public:
    // A bus whose first frame is numbered firstFrame; on the kernel's clock, from now.
    explicit UsbBus(ULONG firstFrame = 0);
    // Unplugs every device and removes the bus.
    ~UsbBus();
    UsbBus(const UsbBus&) = delete;
    UsbBus& operator=(const UsbBus&) = delete;

    // The bus's own device object, whose children the PnP manager enumerates.
    PDEVICE_OBJECT BusDevice() const;

    // Plugs a device into a port (1 .. 127, free) and reports it; returns its PDO. The default
    // timing has the topology address PCI 0/20/0, root hub port = port, no hubs.
    PDEVICE_OBJECT Plug(std::shared_ptr<UsbDevice> device, ULONG port);
    // Unplugs now: every pending URB ends as gone, and the PnP manager is told.
    void Unplug(ULONG port);
    // Unplugs at a virtual time (100-ns interrupt time), from the bus's DPC.
    void UnplugAt(ULONG port, LONGLONG time);
    // The port's PDO (null when nothing is plugged there).
    PDEVICE_OBJECT Pdo(ULONG port) const;

    PortTiming Timing(ULONG port) const;
    void SetTiming(ULONG port, const PortTiming& timing);

    ULONG CurrentFrame() const;
    // Interrupt time at which the frame with this number starts (the nearest such frame).
    LONGLONG FrameStart(ULONG frame) const;
    // URBs pending on the port (all kinds).
    size_t PendingUrbs(ULONG port) const;
    // In real time, the frame clock keeps its time as hardware does: a thread of its own sleeps
    // until `spinNs` nanoseconds before each frame that has work and waits the rest actively,
    // then queues the bus's DPC as the frame's interrupt and runs it itself as the interrupt ends
    // (platform/nt/Interrupt.h). 0 (the default): the kernel's timers wake it, and a frame may
    // begin as late as they wake.
    void SetPunctualFrameClock(LONGLONG spinNs);

    class Impl;

private:
    std::unique_ptr<Impl> impl_;
};

} // namespace UsbSim
