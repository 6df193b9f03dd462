// Streaming: starting and stopping the transport, rate programming by transport mode, and the
// transport's callbacks into the engine.
#include "driver/runtime/UsbDeviceRuntime.h"

#include "driver/MutexLock.h"

#include "driver/QueuedLock.h"
#include "platform/usb/UsbAudioDescriptors.h"

#include <algorithm>
#include <cstring>

namespace {

const UsbProductRecord kEmptyRecord = {};

// Mode 2's status block: the rate bits of its word at byte 52.
constexpr ULONG kStatusRates[] = {44100, 48000, 88200, 96000};
constexpr UCHAR kClockSourceBase = 41;

} // namespace

// Gets the stream going in up to three steps: product settings, rate, transport. When the rate has
// to be programmed it doesn't start the transport itself but returns StartDeferred, and the queued
// RequestStart continues. A stream already running counts as success and is left untouched.
NTSTATUS UsbDeviceRuntime::StartTransport(const UsbProductRecord* record, ULONG rate,
                                          bool restart) {
    if (!configured.load())
        return E_FAIL;
    if (transport.IsStreaming())
        return STATUS_SUCCESS;
    // From here on, each failing exit calls ClearRings(false) first; a new early return must do
    // the same.
    engine.ResetPositions(restart);
    NTSTATUS status = STATUS_SUCCESS;
    if (applyProduct != 0) {
        status = SelectProductSettings(record);
        if (!NT_SUCCESS(status)) {
            engine.ClearRings(false);
            return status;
        }
    }
    // The parameter only decides whether programming is needed; the index to program is fetched
    // from the engine below.
    if (rate != transport.SampleRate() || forceRate) {
        LONG generation = 0;
        ULONG index = 0;
        engine.GetRateIndex(&generation, &index);
        status = SetRateIndex(config.generation, index);
        // STATUS_PENDING, which SetRateIndex returns when it had to queue the change at raised
        // IRQL, passes this test as a success.
        if (!NT_SUCCESS(status)) {
            engine.ClearRings(false);
            return status;
        }
        // The device settles on its new rate; the start follows from a work item.
        startPending.store(true);
        // startPending is already set at this point because the work item may run before QueueWork
        // returns.
        if (QueueWork(Work::Request, RequestStart))
            return StartDeferred;
        // Nothing will start the stream: it must not count as started.
        startPending.store(false);
        engine.ClearRings(false);
        return STATUS_UNSUCCESSFUL;
    }
    transport.SetWantedSamplesPerTransfer(1);
    // Playback's two callbacks share the first context; the packet and restart callbacks each have
    // their own. All are this object, which must outlive the stream.
    const UsbStreamCallbacks callbacks = {FillPlayback, PlaybackDone,   this, ProcessPacket,
                                          this,         RestartRequest, this};
    status = transport.StartWithCallbacks(callbacks, 0);
    if (!NT_SUCCESS(status))
        engine.ClearRings(false);
    return status;
}

// Does nothing once the runtime is unconfigured, so a stop has to come before the configuration is
// dropped.
void UsbDeviceRuntime::StopTransport(bool) {
    if (!configured.load())
        return;
    transport.StopStreaming();
    // Mode 5 is also put back to the empty product record; the two values the call returns are not
    // needed here.
    if (transportMode == 5) {
        ULONG capture = 0;
        ULONG playback = 0;
        transport.SelectProductSettings(&kEmptyRecord, &capture, &playback);
    }
    // Comes after the transport's stop, as its callbacks work on the engine's buffers while it
    // streams.
    engine.ClearRings(false);
}

// May be called at any IRQL up to DISPATCH_LEVEL: above PASSIVE_LEVEL the mutex can't be waited
// for, so the request is queued with its generation and index, and the caller gets STATUS_PENDING.
NTSTATUS UsbDeviceRuntime::SetRateIndex(LONG generation, ULONG index) {
    if (KeGetCurrentIrql() != PASSIVE_LEVEL)
        return QueueWork(Work::Rate, 0, generation, index) ? STATUS_PENDING : STATUS_UNSUCCESSFUL;
    MutexLock lock(requestMutex);
    // An index only has meaning within the rate list it was chosen from. A request that waited in
    // the queue while the configuration changed carries the old generation and is refused; the
    // test is made under the mutex for that reason.
    if (generation != config.generation)
        return STATUS_UNSUCCESSFUL;
    // With an external clock the device's rate isn't ours to set, so the request succeeds with
    // nothing sent.
    if (!configured.load() || device->HasExternalClock())
        return STATUS_SUCCESS;
    return ProgramRate(generation, index);
}

// Runs with requestMutex held by SetRateIndex, which has also checked the generation. The index is
// still checked against the list.
NTSTATUS UsbDeviceRuntime::ProgramRate(LONG, ULONG index) {
    if (index >= config.rateCount || config.rates == nullptr)
        return STATUS_UNSUCCESSFUL;
    const ULONG rate = config.rates[index];
    const bool changed = rate != transport.SampleRate() || forceRate;
    NTSTATUS status = STATUS_SUCCESS;
    switch (transportMode) {
    case 3:
    case 5:
        // Mode 5 follows the rate the device reported: with 48000 reported, a request for 44100
        // fails, while 0, nothing reported yet, lets any rate through. It is then applied even if
        // unchanged, whereas mode 3 skips an unchanged rate.
        if (transportMode == 5) {
            const ULONG reported = reportedRate.load();
            if (reported != 0 && reported != rate)
                return STATUS_UNSUCCESSFUL;
        } else if (!changed) {
            break;
        }
        status = transport.ApplyRate(rate, true);
        if (NT_SUCCESS(status))
            status = transport.SetClockSelector(clockSelectorValue);
        if (transportMode == 3)
            lastRateTick = TickMs();
        break;
    default:
        if (!changed)
            break;
        status = transport.SetRate(rate, true);
        lastRateTick = TickMs();
        break;
    }
    // The early returns above leave the flag set, so a refused request doesn't use up the forced
    // programming.
    forceRate = false;
    return status;
}

// Callers must check both the status and valid before using rate: a clock that isn't valid is
// still a successful query, and rate may then be unset.
NTSTATUS UsbDeviceRuntime::QueryDeviceRate(ULONG* rate, bool* valid) {
    *valid = false;
    switch (transportMode) {
    case 2: {
        UCHAR block[54];
        std::memset(block, 0, sizeof(block));
        // Bit 0x1000 of this preset means "not valid", so a reply that leaves the word unwritten
        // can't pass for a rate.
        UsbWriteLe16(block + 52, 0xFFFF);
        const NTSTATUS status =
            transport.ClassRequestEx(false, 0x85, 0x0100, 0x0504, block, sizeof(block));
        if (!NT_SUCCESS(status))
            return status;
        // Bits 8 and 9 pick the table entry: 0x0200 is valid and gives entry 2, 88200; 0x1200 has
        // bit 0x1000 set and counts as not valid.
        const USHORT word = UsbReadLe16(block + 52);
        *valid = (word & 0x1000) == 0;
        *rate = kStatusRates[(word >> 8) & 3];
        return STATUS_SUCCESS;
    }
    case 3: {
        // The clock entity of the source selected on the device, which the selector's value
        // (the runtime's own, 0) does not name.
        const ULONG source = device->SelectedClockSource();
        // The entity ID goes in the high byte and interface 1 in the low byte. Source 0 is entity
        // 41, so the index is 0x2901; source 2 gives 0x2B01.
        const auto index = static_cast<USHORT>(((source + kClockSourceBase) << 8) + 1);
        UCHAR clockValid = 0;
        NTSTATUS status = transport.ClassCurRequest(USB_AUDIO2_CS_CLOCK_VALID_CONTROL << 8, index,
                                                    &clockValid, 1, false);
        if (!NT_SUCCESS(status))
            return status;
        *valid = clockValid != 0;
        // The frequency is asked for only when the clock is valid.
        if (*valid) {
            UCHAR bytes[4] = {};
            status = transport.ClassCurRequest(USB_AUDIO2_CS_SAM_FREQ_CONTROL << 8, index, bytes,
                                               sizeof(bytes), false);
            if (!NT_SUCCESS(status))
                return status;
            *rate = UsbReadLe32(bytes);
        }
        return STATUS_SUCCESS;
    }
    case 5: {
        // No request is sent in this mode: the answer is what OnStatusInterrupt last stored.
        const ULONG reported = reportedRate.load();
        *valid = reported != 0;
        if (*valid)
            *rate = reported;
        return STATUS_SUCCESS;
    }
    default:
        return E_NOTIMPL;
    }
}

// The engine's chosen rate is the answer unless a stream runs on an external clock. Then modes 2
// and 3 ask the device, falling back on the engine's rate if the query fails or the clock isn't
// valid, and the other modes use the transport's effective rate.
ULONG UsbDeviceRuntime::GetSampleRate() {
    LONG generation = 0;
    ULONG index = 0;
    const ULONG rate = engine.GetRateIndex(&generation, &index);
    if (!streaming.load() || !device->HasExternalClock())
        return rate;
    if (transportMode == 2 || transportMode == 3) {
        ULONG deviceRate = 0;
        bool valid = false;
        if (NT_SUCCESS(QueryDeviceRate(&deviceRate, &valid)) && valid)
            return deviceRate;
        return rate;
    }
    return transport.EffectiveRate();
}

// Transport callbacks, at DISPATCH_LEVEL.

void UsbDeviceRuntime::FillPlayback(PVOID context, ULONG startFrame, ULONG frames, ULONG subStream,
                                    PVOID* buffer, ULONG, ULONG previousStart,
                                    ULONG previousFrames) {
    auto* self = static_cast<UsbDeviceRuntime*>(context);
    self->engine.SubmitPlaybackTransfer(static_cast<LONG>(startFrame), frames, subStream, buffer,
                                        false, static_cast<LONG>(previousStart), previousFrames);
}

void UsbDeviceRuntime::PlaybackDone(PVOID context, ULONG, ULONG, ULONG subStream, PVOID buffer) {
    static_cast<UsbDeviceRuntime*>(context)->engine.ReleaseBounce(0, 0, subStream, buffer);
}

void UsbDeviceRuntime::RestartRequest(PVOID context) {
    // Only files a request; the restart itself isn't carried out in the callback.
    static_cast<UsbDeviceRuntime*>(context)->Request(RequestRestart);
}

// Collects one packet per input sub-stream and, with the last of them, runs one engine cycle.
// Packets that leave their slot incomplete return early, so the code after the gather block runs
// once per completed slot, or once per packet while no slots are allocated.
void UsbDeviceRuntime::ProcessPacket(PVOID context, ULONG startFrame, ULONG frames, ULONG subStream,
                                     PVOID captureBuffer, ULONG status, ULONG plannedSamples,
                                     LONG allowance) {
    auto* self = static_cast<UsbDeviceRuntime*>(context);
    // The exchange lets just one packet after a configure carry the restart status.
    if (self->restartAfterConfigure.exchange(false))
        status |= RestartStatus;
    // Capture sub-streams of one start frame meet in a gather slot; the engine gets them
    // together once every input sub-stream has come. A transfer of one input sub-stream (or of
    // none, with loopback only) completes its slot at once: it still takes a slot of its own, as
    // two completing at once must not hand the engine one array (the engine adds the loopback
    // entries to it).
    void* single[1] = {captureBuffer};
    void** buffers = single;
    GatherSlot* complete = nullptr;
    {
        QueuedLock lock(self->gatherLock);
        const ULONG inputs = self->inputSubStreams;
        if (self->gather[0].buffers != nullptr) {
            GatherSlot* slot = nullptr;
            // A slot is in use while received isn't 0; its startFrame means nothing otherwise,
            // hence both tests.
            for (GatherSlot& s : self->gather) {
                if (s.received != 0 && s.startFrame == startFrame)
                    slot = &s;
            }
            for (GatherSlot& s : self->gather) {
                if (slot == nullptr && s.received == 0)
                    slot = &s;
            }
            // With every slot taken, the oldest incomplete set is given up. The signed difference
            // keeps the order across the 32-bit wrap: 0xFFFFFFFE against 3 gives -5, so the former
            // is older.
            if (slot == nullptr) {
                slot = &self->gather[0];
                for (GatherSlot& s : self->gather) {
                    if (static_cast<LONG>(s.startFrame - slot->startFrame) < 0)
                        slot = &s;
                }
                slot->received = 0;
                slot->status = 0;
            }
            slot->startFrame = startFrame;
            // A sub-stream number beyond the inputs is neither stored nor counted. With no inputs
            // the packet counts but its buffer isn't stored, as there is no entry for it.
            if (subStream < inputs || inputs == 0) {
                if (subStream < inputs)
                    slot->buffers[subStream] = captureBuffer;
                slot->status |= status;
                ++slot->received;
            }
            // With two inputs the first packet leaves received at 1 and returns; the second brings
            // it to 2 and goes on. The maximum with 1 makes a setup without inputs wait for one
            // packet too.
            if (slot->received < std::max<ULONG>(inputs, 1))
                return;
            // The combined status is passed on, so a flag seen on one sub-stream holds for the
            // whole cycle.
            status = slot->status;
            buffers = slot->buffers;
            complete = slot;
        }
    }
    LONG generation = 0;
    const ULONG index = self->device->GetRateIndex(&generation);
    const StreamConfig& config = self->config;
    const ULONG perRate = config.playbackLeads != nullptr && index < config.rateCount
                              ? config.playbackLeads[index]
                              : 0;
    // The allowance is limited before it is multiplied by the rate's lead: -2 counts as 0 and adds
    // nothing, while 2 with a lead of 48 gives 96, if the maximum allows 2.
    const auto bounded =
        static_cast<ULONG>(std::clamp<LONG>(allowance, 0, UsbTransport::MaxLatenessAllowance));
    // Called without gatherLock, so other packets can be gathered meanwhile. The slot keeps its
    // received count until the call is over, which stops the search for a free slot from picking
    // it while the engine uses its array.
    const LONG result = self->engine.ProcessCycle(static_cast<LONG>(startFrame), buffers, frames,
                                                  status, plannedSamples, bounded * perRate);
    if (complete != nullptr) {
        QueuedLock lock(self->gatherLock);
        complete->received = 0;
        complete->status = 0;
    }
    // A negative result asks for a stop through a request, as the stream can't be stopped from
    // inside its own callback at DISPATCH_LEVEL.
    self->framesUntilNextEvent.store(result);
    if (result < 0)
        self->Request(RequestStop);
    else
        self->transport.SetWantedSamplesPerTransfer(1);
}
