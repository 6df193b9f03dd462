// The bus's frame schedule: one DPC, armed for the next frame that has work, runs every frame
// that has started since it last ran. At the start of each (micro)frame it hands the device that
// interval's isochronous packets; then it completes the URBs whose time has come, carries out
// due control requests and bulk OUT transfers, and polls bulk IN transfers that may have data.
#include "platform/base/SpinPause.h"
#include "platform/base/ThreadScheduling.h"
#include "platform/base/VirtualClock.h"
#include "platform/base/WakeJournal.h"
#include "platform/nt/Interrupt.h"
#include "sim/usb/DmaRead.h"
#include "sim/usb/ProcessorKeeper.h"
#include "sim/usb/UsbBusImpl.h"

#include <algorithm>
#include <chrono>
#include <optional>

namespace UsbSim {

void UsbBus::Impl::FrameDpc(PKDPC, PVOID context, PVOID, PVOID) {
    static_cast<Impl*>(context)->RunFrames();
}

void UsbBus::Impl::Kick() {
    KeInsertQueueDpc(&dpc_, nullptr, nullptr);
}

void UsbBus::Impl::ArmLocked(LONGLONG due) {
    if (armedFor_ && *armedFor_ <= due) {
        return;
    }
    // With a frame clock, even a frame already due is the clock's interrupt: no other thread
    // runs frame work, whoever submitted late. Such work is due when it was asked for, so that the
    // clock is late only by its own wake.
    if (clockThread_.joinable() &&
        plat::VirtualClock::Process().GetMode() == plat::VirtualClock::Mode::RealTime) {
        due = std::max(due, Now());
        armedFor_ = due;
        std::lock_guard guard(clockLock_);
        clockDue_.store(due, std::memory_order_release);
        clockChanged_.notify_one();
        return;
    }
    armedFor_ = due;
    const LONGLONG wait = due - Now();
    if (wait <= 0) {
        Kick();
        return;
    }
    LARGE_INTEGER relative;
    relative.QuadPart = -wait;
    KeSetTimer(&timer_, relative, &dpc_);
}

void UsbBus::Impl::StartFrameClock(LONGLONG spinNs) {
    std::lock_guard guard(lock_);
    if (clockThread_.joinable() || spinNs <= 0)
        return;
    clockSpinNs_ = spinNs;
    clockThread_ = std::thread([this] { RunFrameClock(); });
    // A frame armed on the kernel's timer before the clock started is the clock's from now on.
    if (armedFor_ && KeCancelTimer(&timer_)) {
        const LONGLONG due = *armedFor_;
        armedFor_.reset();
        ArmLocked(due);
    }
}

void UsbBus::Impl::StopFrameClock() {
    if (!clockThread_.joinable())
        return;
    {
        std::lock_guard guard(clockLock_);
        clockStop_ = true;
        clockChanged_.notify_one();
    }
    clockThread_.join();
}

// The hardware's clock does not sleep past a frame: the thread sleeps to just before the due time
// (an idle processor may take long to wake) and waits the rest actively, above every kernel
// thread, so that no DPC, timer or work item keeps it waiting. Each frame is an interrupt: the
// frame work runs on this thread, as a processor runs the DPC its interrupt queued. As an
// interrupt is routed to one processor, the thread keeps to the one it starts on, so that its
// timer fires on the processor it sleeps on: a wake-up sent from another processor can wait for
// the next interrupt of the one it goes to (a millisecond or more on a busy virtual machine).
// While frames have work, that processor does not halt as the clock sleeps (ProcessorKeeper): a
// halted processor can take milliseconds to wake, and a clock woken that late brings the frames it
// missed at once, so that the kernel reads a half moments after it told the host to fill it.
void UsbBus::Impl::RunFrameClock() {
    std::optional<ProcessorKeeper> keeper;
    if (plat::SetCurrentThreadClass(plat::SchedulingClass::Hardware) &&
        plat::KeepToCurrentProcessor())
        keeper.emplace(std::chrono::milliseconds(2));
    plat::RecordThreadScheduling("bus frame clock", plat::SchedulingClass::Hardware);
    std::unique_lock lock(clockLock_);
    while (!clockStop_) {
        const LONGLONG due = clockDue_.load(std::memory_order_acquire);
        if (due == 0) {
            clockChanged_.wait(lock);
            continue;
        }
        if (keeper)
            keeper->Busy();
        const LONGLONG sleepNs = (due - Now()) * 100 - clockSpinNs_;
        if (sleepNs > 0) {
            clockChanged_.wait_for(lock, std::chrono::nanoseconds(sleepNs));
            continue;
        }
        lock.unlock();
        while (Now() < due && clockDue_.load(std::memory_order_acquire) == due &&
               !clockStop_.load(std::memory_order_relaxed)) {
            plat::SpinPause();
        }
        lock.lock();
        if (clockStop_ || clockDue_.load(std::memory_order_acquire) != due)
            continue;
        clockDue_.store(0, std::memory_order_release);
        lock.unlock();
        kickedLateNs_.store((Now() - due) * 100, std::memory_order_relaxed);
        kickedDue_.store(due, std::memory_order_release);
        {
            // The frame work runs as the interrupt ends, with no other thread to wake. Late by as
            // much as the work was queued after its time, waits for the locks included.
            nt::InterruptScope interrupt;
            Kick();
            plat::WakeJournal::Record(plat::WakeSource::BusFrameClock, (Now() - due) * 100);
        }
        lock.lock();
    }
}

std::optional<LONGLONG> UsbBus::Impl::NextDueLocked() const {
    std::optional<LONGLONG> next;
    auto consider = [&next](LONGLONG t) { next = next ? std::min(*next, t) : t; };
    for (const auto& port : ports_) {
        if (port->unplugged || port->removed) {
            continue;
        }
        if (port->unplugAt) {
            consider(*port->unplugAt);
        }
        const ULONG64 perFrame = port->highSpeed ? 8 : 1;
        for (const BusRequest* r : port->requests) {
            if (r->cancelling || r->waiting) {
                continue;
            }
            switch (r->kind) {
            case RequestKind::Iso:
                consider(r->sent < r->packets
                             ? StartOf((r->firstInterval + ULONG64{r->sent} * r->period) / perFrame)
                             : r->due);
                break;
            case RequestKind::BulkIn:
                if (r->poll) {
                    consider(r->due);
                }
                break;
            default:
                consider(r->due);
            }
        }
    }
    return next;
}

// The frame work is late from its due time to the end of its completions (which set a stream's
// half events): the frame clock's share, until it queued the work, and the kernel's, until the
// work was done. Each is reported by its own thread; two shares under a bus frame each can
// still make the work a frame late.
void UsbBus::Impl::ReportFrameWork(LONGLONG due) {
    if (!plat::WakeJournal::Started() ||
        plat::VirtualClock::Process().GetMode() != plat::VirtualClock::Mode::RealTime)
        return;
    const LONGLONG late = (Now() - due) * 100;
    if (late <= 0)
        return; // run early, for a new request
    const LONGLONG clock =
        kickedDue_.load(std::memory_order_acquire) == due
            ? std::clamp<LONGLONG>(kickedLateNs_.load(std::memory_order_relaxed), 0, late)
            : 0;
    plat::WakeJournal::KeepShares(plat::WakeSource::BusFrameClock, clock,
                                  plat::WakeSource::KernelDpcsDone, late - clock);
}

void UsbBus::Impl::RunFrames() {
    std::vector<Completion>& done = frameDone_;
    std::vector<ULONG>& unplugs = frameUnplugs_;
    std::optional<LONGLONG> due;
    {
        std::lock_guard guard(lock_);
        due = armedFor_;
        armedFor_.reset();
        const LONGLONG now = Now();
        const ULONG64 frame = AbsoluteFrame(now);
        const bool poll = pollBulkIn_.exchange(false);
        for (const auto& port : ports_) {
            if (port->unplugged || port->removed) {
                continue;
            }
            if (port->unplugAt && *port->unplugAt <= now) {
                unplugs.push_back(port->number);
                continue;
            }
            if (poll) {
                for (BusRequest* r : port->requests) {
                    if (r->kind == RequestKind::BulkIn && !r->poll) {
                        r->poll = true;
                        r->due = StartOf(frame + 1);
                    }
                }
            }
            RunPortLocked(*port, frame, now, done);
        }
        ReapLocked();
        if (std::optional<LONGLONG> next = NextDueLocked()) {
            ArmLocked(*next);
        }
    }
    Complete(done);
    if (due)
        ReportFrameWork(*due);
    for (ULONG number : unplugs) {
        Unplug(number, true);
    }
    done.clear();
    unplugs.clear();
}

void UsbBus::Impl::RunIsoPacketLocked(BusPort& port, BusRequest& request, const UsbBusTime& at) {
    _URB_ISOCH_TRANSFER& iso = request.urb->UrbIsochronousTransfer;
    const BusPipe& pipe = port.pipes.at(request.pipe);
    const ULONG k = request.sent++;
    auto* buffer = static_cast<UCHAR*>(
        iso.TransferBuffer != nullptr
            ? iso.TransferBuffer
            : MmGetSystemAddressForMdlSafe(iso.TransferBufferMDL, NormalPagePriority));
    USBD_ISO_PACKET_DESCRIPTOR& packet = iso.IsoPacket[k];
    const ULONG end =
        k + 1 < request.packets ? iso.IsoPacket[k + 1].Offset : iso.TransferBufferLength;
    const ULONG room = end - packet.Offset;
    UsbPacketResult result;
    if (USB_ENDPOINT_DIRECTION_IN(pipe.endpoint)) {
        const ULONG capacity = std::min<ULONG>(room, pipe.maxPacket);
        result = port.device->IsoIn(pipe.endpoint, buffer + packet.Offset, capacity, at);
        packet.Length = std::min(result.length, capacity);
    } else {
        // The device gets the bytes as the controller fetched them at the packet's interval.
        outPacket_.resize(room);
        DmaRead(outPacket_.data(), buffer + packet.Offset, room);
        result = port.device->IsoOut(pipe.endpoint, outPacket_.data(), room, at);
    }
    packet.Status = result.status;
    if (!USBD_SUCCESS(result.status)) {
        ++request.errors;
    }
}

void UsbBus::Impl::FinishIsoLocked(BusPort& port, BusRequest* request,
                                   std::vector<Completion>& done) {
    _URB_ISOCH_TRANSFER& iso = request->urb->UrbIsochronousTransfer;
    iso.ErrorCount = request->errors;
    if (USB_ENDPOINT_DIRECTION_IN(port.pipes.at(request->pipe).endpoint)) {
        ULONG total = 0;
        for (ULONG k = 0; k < request->packets; ++k) {
            total += iso.IsoPacket[k].Length;
        }
        iso.TransferBufferLength = total;
    }
    const bool failed = request->errors == request->packets;
    CompleteLocked(port, request, failed ? USBD_STATUS_ISOCH_REQUEST_FAILED : USBD_STATUS_SUCCESS,
                   failed ? STATUS_UNSUCCESSFUL : STATUS_SUCCESS, done);
}

void UsbBus::Impl::RunPortLocked(BusPort& port, ULONG64 nowFrame, LONGLONG now,
                                 std::vector<Completion>& done) {
    const ULONG64 perFrame = port.highSpeed ? 8 : 1;
    // Completions take requests off the port's list while the frame runs over them.
    std::vector<BusRequest*>& requests = portRequests_;
    requests.assign(port.requests.begin(), port.requests.end());
    auto live = [](const BusRequest* r) { return !r->finished && !r->cancelling; };

    // Isochronous packets, interval by interval, from the first frame not yet run.
    for (ULONG64 f = port.nextFrame; f <= nowFrame; ++f) {
        for (ULONG64 m = 0; m < perFrame; ++m) {
            UsbBusTime at;
            at.frame = FrameNumber(f);
            at.microframe = static_cast<UCHAR>(m);
            at.interval = f * perFrame + m;
            at.time = StartOf(f) + static_cast<LONGLONG>(m) * (kFrameTime / 8);
            bool started = false;
            for (BusRequest* r : requests) {
                if (!live(r) || r->kind != RequestKind::Iso || r->sent == r->packets ||
                    r->firstInterval + ULONG64{r->sent} * r->period != at.interval) {
                    continue;
                }
                if (!started) {
                    port.device->StartOfFrame(at);
                    started = true;
                }
                RunIsoPacketLocked(port, *r, at);
                if (r->sent == r->packets) {
                    // Done at the end of its last frame, plus the port's latency.
                    r->due = StartOf(f + 1) + port.timing.isoLatency;
                    for (const PortTiming::Spike& spike : port.timing.latencySpikes) {
                        if (at.frame - spike.firstFrame <= spike.lastFrame - spike.firstFrame) {
                            r->due += spike.extra;
                        }
                    }
                }
            }
        }
    }
    port.nextFrame = std::max(port.nextFrame, nowFrame + 1);

    // Bulk transactions happen now, in the current frame.
    UsbBusTime at;
    at.frame = FrameNumber(nowFrame);
    at.interval = nowFrame * perFrame;
    at.time = now;
    for (BusRequest* r : requests) {
        if (!live(r) || r->waiting) {
            continue;
        }
        switch (r->kind) {
        case RequestKind::Iso:
            if (r->sent == r->packets && r->due <= now) {
                FinishIsoLocked(port, r, done);
            }
            break;
        case RequestKind::Control:
            if (r->due <= now) {
                RunControlLocked(port, *r, done);
            }
            break;
        case RequestKind::BulkOut:
            if (r->due <= now) {
                _URB_BULK_OR_INTERRUPT_TRANSFER& b = r->urb->UrbBulkOrInterruptTransfer;
                const BusPipe& pipe = port.pipes.at(r->pipe);
                const UsbTransferResult result =
                    port.device->BulkOut(pipe.endpoint, static_cast<UCHAR*>(b.TransferBuffer),
                                         b.TransferBufferLength, at);
                if (result.answer == UsbAnswer::NoAnswer) {
                    r->due = StartOf(nowFrame + 1); // NAKed: again next frame
                } else {
                    CompleteLocked(
                        port, r, result.status,
                        USBD_SUCCESS(result.status) ? STATUS_SUCCESS : STATUS_UNSUCCESSFUL, done);
                }
            }
            break;
        case RequestKind::BulkIn:
            if (r->poll && r->due <= now) {
                _URB_BULK_OR_INTERRUPT_TRANSFER& b = r->urb->UrbBulkOrInterruptTransfer;
                const BusPipe& pipe = port.pipes.at(r->pipe);
                const ULONG asked = b.TransferBufferLength;
                const UsbTransferResult result = port.device->BulkIn(
                    pipe.endpoint, static_cast<UCHAR*>(b.TransferBuffer), asked, at);
                if (result.answer == UsbAnswer::NoAnswer) {
                    r->poll = false; // until the device has data
                    break;
                }
                USBD_STATUS status = result.status;
                b.TransferBufferLength = USBD_SUCCESS(status) ? std::min(result.length, asked) : 0;
                if (USBD_SUCCESS(status) && result.length < asked &&
                    (b.TransferFlags & USBD_SHORT_TRANSFER_OK) == 0) {
                    status = USBD_STATUS_ERROR_SHORT_TRANSFER;
                }
                CompleteLocked(port, r, status,
                               USBD_SUCCESS(status) ? STATUS_SUCCESS : STATUS_UNSUCCESSFUL, done);
            }
            break;
        }
    }
}

} // namespace UsbSim
