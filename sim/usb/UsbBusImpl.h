// The inside of the simulated bus (sim/usb/UsbBus.h): ports, pipes and pending requests, shared
// by the bus driver's dispatch (UsbBus.cpp), URB submission (UsbBusUrbs.cpp) and the frame
// schedule (UsbBusSchedule.cpp). Everything below is guarded by the bus lock, which is never held
// while an IRP is completed.
#pragma once

#include "sim/usb/UsbBus.h"

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace UsbSim {

constexpr LONGLONG kFrameTime = 10'000; // 1 ms in 100-ns units
constexpr ULONG kMaxStartAhead = 1024;  // frames an iso URB may start ahead of the current one

struct BusPort;

// An interface setting of a configuration: its descriptor and its endpoints.
struct SettingInfo {
    const USB_INTERFACE_DESCRIPTOR* interface = nullptr;
    std::vector<const USB_ENDPOINT_DESCRIPTOR*> endpoints;
};
// The setting (number, alternate) of a configuration's bytes, walked within them.
std::optional<SettingInfo> FindSetting(const std::vector<UCHAR>& bytes, UCHAR number,
                                       UCHAR setting);

struct BusPipe {
    UCHAR endpoint;
    UCHAR type; // USB_ENDPOINT_TYPE_*
    USHORT maxPacket;
    UCHAR interval; // bInterval
    UCHAR interfaceNumber;
    // The interval after the last packet scheduled on the pipe (ASAP continues there).
    std::optional<ULONG64> nextInterval;
};

enum class RequestKind { Control, BulkOut, BulkIn, Iso };

// A URB that the bus holds pending.
struct BusRequest {
    PIRP irp;
    PURB urb;
    RequestKind kind;
    ULONG64 pipe = 0;        // 0: the default control pipe
    LONGLONG due = 0;        // control, bulk OUT: when carried out; iso: completion, once all sent
    bool waiting = false;    // a control request the device left unanswered, a NAKed bulk OUT
    bool poll = true;        // bulk IN: try at the next frame
    bool cancelable = false; // a cancel routine is set
    bool cancelling = false; // the cancel routine owns it
    bool finished = false;   // completed; deleted once the bus is done with this pass
    bool referenced = false; // holds a reference on the PDO until its completion has run
    // Isochronous schedule.
    ULONG64 firstInterval = 0;
    ULONG period = 1; // intervals between packets
    ULONG packets = 0;
    ULONG sent = 0;
    ULONG errors = 0;
};

struct BusPort final : UsbDeviceSite {
    UsbBus::Impl* bus = nullptr;
    ULONG number = 0;
    std::shared_ptr<UsbDevice> device;
    bool highSpeed = false;
    PDEVICE_OBJECT pdo = nullptr;
    bool unplugged = false;
    bool removed = false;
    std::optional<LONGLONG> unplugAt;
    PortTiming timing;
    ULONG64 configurationHandle = 0; // 0: not configured
    UCHAR configurationValue = 0;
    std::map<UCHAR, UCHAR> settings; // interface → setting
    std::map<ULONG64, BusPipe> pipes;
    std::vector<BusRequest*> requests;
    ULONG64 nextFrame = 0; // the first absolute frame not yet run for this port
    std::atomic<LONG> interfaceReferences{0};

    void DataReady() override;
};

// A completion to run once the lock is released.
struct Completion {
    PIRP irp;
    NTSTATUS status;
    PDEVICE_OBJECT reference = nullptr; // dropped once the completion has run
    bool together = false; // runs beside the others so marked, each on a thread of its own
};

class UsbBus::Impl {
public:
    explicit Impl(ULONG firstFrame);
    ~Impl();

    // Time and frames: absolute frames count from the bus's start.
    LONGLONG Now() const;
    ULONG64 AbsoluteFrame(LONGLONG time) const {
        return static_cast<ULONG64>((time - start_) / kFrameTime);
    }
    LONGLONG StartOf(ULONG64 absoluteFrame) const {
        return start_ + static_cast<LONGLONG>(absoluteFrame) * kFrameTime;
    }
    ULONG FrameNumber(ULONG64 absoluteFrame) const {
        return firstFrame_ + static_cast<ULONG>(absoluteFrame);
    }
    ULONG CurrentFrame() const { return FrameNumber(AbsoluteFrame(Now())); }
    LONGLONG FrameStart(ULONG frame) const;

    PDEVICE_OBJECT Plug(std::shared_ptr<UsbDevice> device, ULONG port);
    void Unplug(ULONG port, bool fromDpc);
    void UnplugAt(ULONG port, LONGLONG time);
    BusPort* Find(ULONG port) const;

    // Dispatch (UsbBus.cpp).
    static NTSTATUS DispatchInternal(PDEVICE_OBJECT device, PIRP irp);
    static NTSTATUS DispatchPnp(PDEVICE_OBJECT device, PIRP irp);
    static NTSTATUS DispatchPower(PDEVICE_OBJECT device, PIRP irp);
    NTSTATUS PdoPnp(BusPort& port, PIRP irp);
    NTSTATUS QueryId(BusPort& port, PIO_STACK_LOCATION stack, ULONG_PTR* information);
    NTSTATUS QueryBusInterface(BusPort& port, PIO_STACK_LOCATION stack);

    // URBs (UsbBusUrbs.cpp).
    NTSTATUS Submit(BusPort& port, PIRP irp, PURB urb);
    void SubmitIsoLocked(BusPort& port, PIRP irp, PURB urb, LONGLONG now,
                         std::vector<Completion>& done, NTSTATUS& result);
    static void CancelRoutine(PDEVICE_OBJECT device, PIRP irp);
    // Carries out a control request now; false when the device left it unanswered.
    bool RunControlLocked(BusPort& port, BusRequest& request, std::vector<Completion>& done);
    void CompleteLocked(BusPort& port, BusRequest* request, USBD_STATUS urbStatus,
                        NTSTATUS irpStatus, std::vector<Completion>& done);
    void ClosePipesLocked(BusPort& port, std::optional<UCHAR> interfaceNumber,
                          std::vector<Completion>& done);
    void EndRequestsLocked(BusPort& port, std::optional<ULONG64> pipe, USBD_STATUS urbStatus,
                           NTSTATUS irpStatus, std::vector<Completion>& done);
    static void Complete(const std::vector<Completion>& done);
    // A request record for a URB held pending: a spare one when there is one.
    BusRequest* NewRequestLocked(PIRP irp, PURB urb, RequestKind kind);
    // Finished requests become spares.
    void ReapLocked();
    // Opens the setting's pipes and fills its interface record (whose size the caller checked).
    void OpenSettingLocked(BusPort& port, USBD_INTERFACE_INFORMATION& info,
                           const SettingInfo& setting);
    // Holds the request pending (cancel routine set); false when it was cancelled already.
    void PendLocked(BusPort& port, BusRequest* request, std::vector<Completion>& done);
    ULONG64 NewHandle() { return 0x5B000000ull + 16 * nextHandle_++; }

    // The frame schedule (UsbBusSchedule.cpp).
    static void FrameDpc(PKDPC dpc, PVOID context, PVOID, PVOID);
    void RunFrames();
    void RunPortLocked(BusPort& port, ULONG64 nowFrame, LONGLONG now,
                       std::vector<Completion>& done);
    void RunIsoPacketLocked(BusPort& port, BusRequest& request, const UsbBusTime& at);
    void FinishIsoLocked(BusPort& port, BusRequest* request, std::vector<Completion>& done);
    std::optional<LONGLONG> NextDueLocked() const;
    void ArmLocked(LONGLONG due);
    void Kick();
    // The punctual frame clock (real time, when asked for).
    void StartFrameClock(LONGLONG spinNs);
    void StopFrameClock();
    void RunFrameClock();
    // Reports, in real time, how late the frame work due at `due` was done.
    void ReportFrameWork(LONGLONG due);

    mutable std::mutex lock_;
    PDRIVER_OBJECT driver_ = nullptr;
    PDEVICE_OBJECT busDevice_ = nullptr;
    ULONG firstFrame_;
    LONGLONG start_;
    std::vector<std::unique_ptr<BusPort>> ports_; // removed ports stay until the bus goes
    ULONG64 nextHandle_ = 1;
    KTIMER timer_;
    KDPC dpc_;
    std::optional<LONGLONG> armedFor_;
    std::vector<BusRequest*> retired_; // finished requests, made spares by ReapLocked
    // Request records kept for the next URBs: a running stream reuses those of the URBs it
    // resubmits, as the hardware reuses its transfer descriptors.
    std::vector<BusRequest*> spareRequests_;
    // The frame schedule's own lists, kept with their storage from frame to frame. RunFrames is
    // the bus's one DPC, which never runs twice at once; RunPortLocked runs under the lock.
    std::vector<Completion> frameDone_;
    std::vector<ULONG> frameUnplugs_;
    std::vector<BusRequest*> portRequests_; // the port's requests as a frame began
    std::atomic<bool> pollBulkIn_{false};
    std::vector<UCHAR> outPacket_; // the OUT packet being run, as fetched from host memory

    // The punctual frame clock: the due time it waits for (0: none), under its own lock, which is
    // taken inside the bus lock and never around it.
    std::mutex clockLock_;
    std::condition_variable clockChanged_;
    std::atomic<LONGLONG> clockDue_{0};
    // The due time the clock last queued the frame work for, and how late (nanoseconds).
    std::atomic<LONGLONG> kickedDue_{0};
    std::atomic<LONGLONG> kickedLateNs_{0};
    std::atomic<bool> clockStop_{false};
    LONGLONG clockSpinNs_ = 0;
    std::thread clockThread_;
};

// What a PDO's or the bus device's extension holds.
struct BusExtension {
    UsbBus::Impl* bus;
    BusPort* port; // null for the bus device
};

} // namespace UsbSim
