// Isochronous streaming: one-frame transfers kept in flight on the master pipe (capture, else
// playback) and on the slave pipes, planned per transfer index, with explicit or implicit rate
// feedback and a lateness allowance that sizes the queue; every completed transfer is handed to
// the runtime through its callbacks.
#include "driver/usb/UsbTransport.h"

#include "driver/QueuedLock.h"
#include "driver/TimeHelpers.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

namespace {

// Kept positive here and negated where it is used, because a negative kernel timeout is relative:
// 5,000 ms times 10,000 units of 100 ns.
constexpr LONGLONG kStopTimeout = 5'000 * 10'000LL; // 5 s
// Distance from the current bus frame to the first master transfer, which leaves time to build and
// submit the whole queue before its first frame is due.
constexpr ULONG kStartAheadFrames = 8;
// Nesting of feedback submissions that is still tolerated. CompleteFeedback ends the stream when
// the depth goes above it, which also bounds the kernel stack this recursion can use.
constexpr LONG kMaxFeedbackDepth = 4;
constexpr ULONG kMaxOvershoot = 0x7FFFFFFF;
constexpr LONG kLatenessAllowanceCap = 8; // frames of allowance that add transfers

// Only the master uses this wider test. A slave on a lost device ends through the streaming flag,
// which ProcessIsoTransfer has cleared by then.
bool IsMasterTerminal(NTSTATUS status) {
    return IsTerminalStatus(status) || status == USBD_STATUS_DEVICE_GONE;
}

// Lets CancelUnderLock reach the IRP behind an untyped slot pointer. The result is null once
// EndMasterTransfer has taken the IRP out.
PIRP IsoIrp(PVOID transfer) {
    return static_cast<UsbIsoTransfer*>(transfer)->irp;
}

// The completion's transfer, unless the context is missing or belongs to another IRP.
UsbIsoTransfer* TransferOf(PIRP irp, PVOID context) {
    auto* transfer = static_cast<UsbIsoTransfer*>(context);
    return transfer != nullptr && transfer->irp == irp ? transfer : nullptr;
}

} // namespace

// One routine serves the three kinds of transfer. The count around the handler lets a stop wait
// for routines that are still running, not just for transfers. The owner is read before the
// handler runs because the handler may free the transfer.
template <void (UsbTransport::*complete)(UsbIsoTransfer*, PIRP)>
NTSTATUS UsbTransport::IsoCompletion(PDEVICE_OBJECT, PIRP irp, PVOID context) {
    if (UsbIsoTransfer* transfer = TransferOf(irp, context)) {
        UsbTransport* self = transfer->pipe->transport;
        self->EnterCompletion();
        (self->*complete)(transfer, irp);
        self->LeaveCompletion();
    }
    // Keeps the I/O manager away from the IRP: by now the handler has freed it, sent it again or
    // left it for a later stop to free.
    return STATUS_MORE_PROCESSING_REQUIRED;
}

// Objects.

UsbIsoTransfer* UsbTransport::NewIsoTransfer(UsbPipe* pipe, ULONG index) {
    // Nonpaged, since completion routines touch the transfer and its URB at DISPATCH_LEVEL, where
    // a page fault is fatal.
    void* block = ExAllocatePoolWithTag(NonPagedPool, sizeof(UsbIsoTransfer), UsbTransferTag);
    if (block == nullptr)
        return nullptr;
    auto* transfer = new (block) UsbIsoTransfer{};
    transfer->index = index;
    transfer->pipe = pipe;
    transfer->startFrame = -1;
    transfer->irp = NewIrp();
    // The URB is sized for the largest plan, so later rounds can reuse it with a different packet
    // count. Feedback reads one packet at a time.
    const size_t urbBytes = GET_ISO_URB_SIZE(pipe->IsFeedback() ? 1 : packetsPerTransferMax);
    transfer->urb = static_cast<PURB>(ExAllocatePoolWithTag(NonPagedPool, urbBytes, UsbUrbTag));
    // The value-initialised transfer holds null for whichever allocation failed, so
    // FreeIsoTransfer can take it half built.
    if (transfer->irp == nullptr || transfer->urb == nullptr) {
        FreeIsoTransfer(transfer);
        return nullptr;
    }
    std::memset(transfer->urb, 0, urbBytes);
    return transfer;
}

// Requires that the IRP is no longer with the lower driver. The data buffer is not released here,
// because it belongs to the pipe or to the runtime. The explicit destructor call pairs with the
// placement new.
void UsbTransport::FreeIsoTransfer(UsbIsoTransfer* transfer) {
    if (transfer->irp != nullptr)
        IoFreeIrp(transfer->irp);
    if (transfer->urb != nullptr)
        ExFreePoolWithTag(transfer->urb, UsbUrbTag);
    transfer->~UsbIsoTransfer();
    ExFreePoolWithTag(transfer, UsbTransferTag);
}

// Each successful send holds the remove lock until LeaveCompletion gives it back. With count set,
// the send also takes a hold on pipe->outstanding; the master passes false when it resubmits
// because it still has the hold from its first send. On false nothing was sent or counted, and the
// caller still owns the transfer.
bool UsbTransport::SubmitIso(UsbIsoTransfer* transfer, PIO_COMPLETION_ROUTINE routine, bool count) {
    UsbPipe* pipe = transfer->pipe;
    const ULONG index = transfer->index;
    if (!NT_SUCCESS(owner->AcquireRemoveLock(this)))
        return false;
    if (count)
        pipe->outstanding.fetch_add(1);
    PrepareUrbIrp(transfer->irp, transfer->urb, routine, transfer);
    // A completion that runs before IofCallDriver returns sees this thread recorded; the
    // transfer (a slave's) may be gone by then, so nothing of it is touched afterwards.
    PKTHREAD previous = pipe->callingThread[index].exchange(KeGetCurrentThread());
    pipe->callDepth[index].fetch_add(1);
    IofCallDriver(owner->GetLowerDeviceObject(), transfer->irp);
    pipe->callDepth[index].fetch_sub(1);
    pipe->callingThread[index].store(previous);
    return true;
}

// Callers first turn streaming off with an exchange and come here only if it was on, so several
// completions that fail together ask for one restart.
void UsbTransport::Restart() {
    if (callbacks.restart != nullptr)
        callbacks.restart(callbacks.restartContext);
}

// With several interfaces in one direction, each pair of channels is a sub-stream: channel offset
// 4 gives sub-stream 2. With a single interface it is 0 whatever the offset.
ULONG UsbTransport::SubStreamOf(const UsbPipe* pipe) const {
    const ULONG streams = pipe->IsIn() ? captureInterfaces : playbackInterfaces;
    return streams > 1 ? pipe->channelOffset / 2 : 0;
}

bool UsbTransport::ReadFrame(ULONG* frame) {
    return NT_SUCCESS(QueryCurrentFrame(frame));
}

// Start.

NTSTATUS UsbTransport::StartWithCallbacks(const UsbStreamCallbacks& streamCallbacks,
                                          ULONG startDelay) {
    // The previous stream ends first: its late completions read the callbacks and the slots.
    if (!EndLiveStream())
        return STATUS_UNSUCCESSFUL;
    // Replaced only once the old stream has ended. When that fails, the old callbacks stay in
    // place for its late completions.
    callbacks = streamCallbacks;
    playbackStartDelay = startDelay;
    return StartStreaming();
}

// Runs with no audio transfer in flight: it zeroes the outstanding counts and drops the transfer
// pointers without freeing them.
void UsbTransport::ResetIsoState() {
    const ULONG rate = sampleRate;
    effectiveRate.store(rate);
    fractionAccumulator = 0;
    samplePosition.store(0);
    overshoot = 0;
    // The remainder spreads the samples that do not divide evenly. At 44,100 Hz and 1,000 packets
    // a second it is 100 of 1,000, so one packet in ten carries 45 samples instead of 44.
    SetFraction(rate % packetsPerSecond, packetsPerSecond);
    framesInFlight = 0;
    activeAudioPipes = 0;
    // Starts without a real limit and is lowered to the smallest playback pipe's capacity, because
    // all pipes share one plan per slot. A 200-byte packet with 4-byte frames holds 50.
    packetFramesMax = 0xFFFF;
    for (ULONG i = 0; i < pipeCount; ++i) {
        UsbPipe* pipe = pipes[i];
        if (pipe->IsAudio()) {
            ++activeAudioPipes;
            pipe->outstanding.store(0);
            pipe->master = 0;
            KeClearEvent(&pipe->idle);
            std::fill(std::begin(pipe->transfers), std::end(pipe->transfers), nullptr);
            if (!pipe->IsIn()) {
                for (UCHAR* data : pipe->data) {
                    if (data != nullptr)
                        std::memset(data, 0, pipe->dataBytes);
                }
                if (const ULONG frameBytes = pipe->endpoint.FrameBytes())
                    packetFramesMax =
                        std::min<ULONG>(packetFramesMax, pipe->info.MaximumPacketSize / frameBytes);
            }
        }
        if (pipe->IsAudio() || pipe->IsFeedback())
            PipeRequest(pipe, URB_FUNCTION_SYNC_RESET_PIPE_AND_CLEAR_STALL);
    }
    feedbackValid.store(false);
}

// Chooses frames per transfer and queue depth together. The wanted size is halved until at least
// two transfers fit into the allowance plus 7 frames. At 48 kHz with allowance 1 and 256 samples,
// 6 frames give 8 / 6 = 1 transfer; halved to 128 samples, 3 frames give 2.
void UsbTransport::InitIsoSchedule() {
    const ULONG perMs = std::max<ULONG>(sampleRate / 1000, 1);
    const LONG allowance = std::clamp<LONG>(latenessAllowance.load(), 0, kLatenessAllowanceCap);
    ULONG samples = std::max<ULONG>(wantedSamplesPerTransfer.load(std::memory_order_relaxed), 1);
    ULONG frames = 1;
    ULONG transfers = 0;
    for (;;) {
        frames = samples / perMs + 1;
        transfers = (static_cast<ULONG>(allowance) + 7) / frames;
        if (transfers >= 2 || samples <= 1)
            break;
        samples /= 2;
    }
    // A transfer of one frame carries whatever that frame holds, so the size becomes the samples
    // of one millisecond.
    if (frames == 1)
        samples = perMs;
    framesPerTransfer = frames;
    transfersInFlight = std::clamp<ULONG>(transfers, 2, UsbMaxTransfers);
    samplesPerTransfer = samples;
}

NTSTATUS UsbTransport::StartStreaming() {
    // -1 means undecided; the first start-up completion of the master replaces it with a shift of
    // 0 or more.
    startShift = -1;
    NTSTATUS result = STATUS_INVALID_PARAMETER;
    bool started = false;
    starting.store(true);
    windowCounter = LatenessWindowStart;
    windowMaximum = 1;
    ResetIsoState();

    UsbPipe* feedback = FindPipe([](const UsbPipe& p) { return p.IsFeedback(); });
    // Feedback goes first. The stream is marked live before anything is sent, so that a failure
    // further on makes EndFailedStart stop these transfers too.
    if (feedbackEnabled && feedback != nullptr) {
        streamLive = true;
        result = StartFeedback(feedback);
        started = true;
    }

    // The first capture pipe with channels sets the pace, and playback does so only when there is
    // none. The remaining audio pipes with channels become slaves, started later by StartSlaves.
    UsbPipe* master =
        FindPipe([](const UsbPipe& p) { return p.IsAudioWithChannels() && p.IsIn(); });
    if (master == nullptr)
        master = FindPipe([](const UsbPipe& p) { return p.IsAudio() && !p.IsIn(); });
    ULONG frame = 0;
    if (master != nullptr && master->IsAudioWithChannels()) {
        started = true;
        const NTSTATUS query = QueryCurrentFrame(&frame);
        if (!NT_SUCCESS(query)) {
            result = query;
            master = nullptr;
        }
    } else {
        master = nullptr;
    }
    if (master != nullptr) {
        // Empties the capture ring, so the first plans run at the nominal rate or at the one
        // feedback reports, not at sizes left from an earlier stream.
        captureWrite = captureRead = captureSum = captureCount = 0;
        InitIsoSchedule();
        master->master = 1;
        const ULONG transfers = transfersInFlight;
        // Rounds each slot completes before real audio starts, at least one. The delay counts
        // transfers and is divided by the queue depth, rounded up: a delay of 20 with 8 transfers
        // gives (20 + 7) / 8 = 3.
        const ULONG countdown =
            playbackStartDelay > transfers ? (playbackStartDelay + transfers - 1) / transfers : 1;
        ULONG start = frame + kStartAheadFrames;
        bool complete = true;
        for (ULONG i = 0; i < transfers; ++i) {
            UsbTransferSlot& slot = slots[i];
            slot = {};
            master->completions[i] = 0;
            slot.nextStartFrame = start;
            ULONG frames = 0;
            {
                // The feedback pipe runs already and changes the rate's fraction under the lock.
                QueuedLock lock(slotLock);
                frames = FillIsoPackets(i);
            }
            UsbIsoTransfer* transfer = NewIsoTransfer(master, i);
            if (transfer == nullptr) {
                complete = false;
                break;
            }
            // Set before BuildIsoUrb, which sends silence and does not ask the runtime for data
            // while the countdown is not zero.
            transfer->countdown = countdown;
            transfer->startFrame = static_cast<LONG>(start);
            master->transfers[i] = transfer;
            BuildIsoUrb(transfer);
            // Each transfer begins where the one before it ends. QueueIsoTransfer relies on this
            // unbroken run when it derives the next start from framesInFlight.
            start += frames;
            framesInFlight += frames;
        }
        if (!complete) {
            // Nothing of the master goes out without every slot; what was started stops.
            for (PVOID& transfer : master->transfers) {
                if (transfer != nullptr)
                    FreeIsoTransfer(static_cast<UsbIsoTransfer*>(transfer));
                transfer = nullptr;
            }
            return EndFailedStart(STATUS_INSUFFICIENT_RESOURCES);
        }
        // These flags are set before the first send, since a completion may run inside it and
        // would take a cleared streaming flag for a stop.
        streamLive = true;
        statusWord.store(0);
        streaming.store(true);
        // Streaming is checked again each time because a completion of an earlier transfer may
        // already have ended the stream.
        for (ULONG i = 0; i < transfers && streaming.load(); ++i) {
            auto* transfer = static_cast<UsbIsoTransfer*>(master->transfers[i]);
            if (!SubmitIso(transfer, IsoCompletion<&UsbTransport::CompleteMaster>, true)) {
                // Not sent: it ends as a terminal completion would end it.
                IoFreeIrp(std::exchange(transfer->irp, nullptr));
                result = STATUS_DELETE_PENDING;
                continue;
            }
            result = STATUS_PENDING;
        }
        if (master->outstanding.load() == 0)
            KeSetEvent(&master->idle, IO_NO_INCREMENT, FALSE);
    }
    // STATUS_PENDING counts as success here. If a completion has already cleared streaming, the
    // start fails in spite of it.
    if (streaming.load() && NT_SUCCESS(result)) {
        starting.store(false);
        return result;
    }
    if (!started)
        return EndFailedStart(STATUS_INVALID_PARAMETER);
    // A start that reports failure leaves nothing running: the runtime will not stop it.
    const bool error = static_cast<ULONG>(result) >= 0xC0000000u;
    return EndFailedStart(error ? result : STATUS_UNSUCCESSFUL);
}

// False means a transfer or a routine outlived the stop's waits. The stream then still counts as
// live, and StartWithCallbacks refuses a new one until a later stop gets through.
bool UsbTransport::EndLiveStream() {
    if (streamLive)
        StopStreaming();
    return !streamLive;
}

// Starting is cleared last, once the stop has been attempted.
NTSTATUS UsbTransport::EndFailedStart(NTSTATUS status) {
    streaming.store(false);
    EndLiveStream();
    starting.store(false);
    return status;
}

// Planning.

USHORT UsbTransport::Accumulate(ULONG base) {
    // Adds the fraction for one packet and hands out an extra sample when a whole unit is reached.
    // With 100 of 1,000, nine calls return the base and the tenth returns base + 1. One
    // subtraction is enough while the numerator is below the unit. While transfers run, callers
    // hold slotLock.
    fractionAccumulator += fractionNumerator;
    if (fractionAccumulator >= fractionUnit) {
        fractionAccumulator -= fractionUnit;
        return static_cast<USHORT>(base + 1);
    }
    return static_cast<USHORT>(base);
}

void UsbTransport::SetFraction(ULONG numerator, ULONG unit) {
    // Carries the part already accumulated into the new unit, so changing the rate source neither
    // drops nor adds a sample: 500 of 1,000 becomes 8,192 of 16,384. The product is taken in 64
    // bits because it can exceed 32. The old unit must not be zero.
    if (unit != fractionUnit) {
        fractionAccumulator =
            static_cast<ULONG>(ULONG64{fractionAccumulator} * unit / fractionUnit);
        fractionUnit = unit;
    }
    fractionNumerator = numerator;
}

// Plans the packet sizes of a slot's next transfer and returns its length in frames. The caller
// holds slotLock, which covers the fraction, the capture ring and the overshoot used here.
ULONG UsbTransport::FillIsoPackets(ULONG index) {
    UsbTransferSlot& slot = slots[index];
    const ULONG base = effectiveRate.load() / packetsPerSecond;
    ULONG count = 0;
    ULONG planned = 0;
    ULONG frames = 0;
    for (;;) {
        // The captured packet sizes lead the playback sizes when there are enough of them.
        const ULONG held = (captureWrite - captureRead) & (CaptureRingEntries - 1);
        // Decided anew for each frame: high speed needs 8 captured sizes, one per microframe, and
        // full speed needs 1. With fewer, the packets come from the rate and its fraction.
        const bool follow = streaming.load() && held >= (highSpeed ? 8u : 1u);
        for (ULONG p = 0; p < packetsPerFrame; ++p) {
            ULONG size;
            if (follow) {
                const ULONG entry = captureSizes[captureRead];
                captureRead = (captureRead + 1) & (CaptureRingEntries - 1);
                size = entry != 0 ? entry : highSpeed ? Accumulate(base) : base;
                // A captured size more than 2 samples away from the base is replaced, so one odd
                // packet cannot disturb playback; a base of 6 accepts 4 to 8. Adding on both sides
                // avoids an unsigned value wrapping below zero.
                if (size + 2 < base || size > base + 2)
                    size = base;
            } else {
                size = Accumulate(base);
            }
            size = std::min(size, packetFramesMax);
            slot.packetSizes[count++] = static_cast<USHORT>(size);
            planned += size;
        }
        ++frames;
        if (framesPerTransfer == 1)
            break;
        // Whole frames rarely hit the wanted size, so the excess counts towards the next transfer.
        // With 48 samples a frame and 128 wanted, three transfers plan 144, 144 and 96 samples
        // with overshoots of 16, 32 and 0: 384 together, which is 3 times 128.
        if (planned + overshoot >= samplesPerTransfer) {
            overshoot = std::min<ULONG>(planned + overshoot - samplesPerTransfer, kMaxOvershoot);
            break;
        }
        // Stops when another whole frame would not fit in the URB or the slot's size array, even
        // if the wanted samples are not reached.
        if (count + packetsPerFrame > packetsPerTransferMax)
            break;
    }
    slot.packetCount = count;
    slot.samplesPlanned = planned;
    return frames;
}

// Replans a slot once per round, though the master and the slaves each complete a transfer for it.
// Whichever pipe arrives first raises lastCompletionSeen to its own count and plans; the others
// find equal counts and use that plan.
NTSTATUS UsbTransport::QueueIsoTransfer(UsbIsoTransfer* transfer) {
    QueuedLock lock(slotLock);
    UsbTransferSlot& slot = slots[transfer->index];
    const ULONG count = transfer->pipe->completions[transfer->index];
    if (count == slot.lastCompletionSeen)
        return STATUS_SUCCESS; // the other stream planned this slot already
    if (count < slot.lastCompletionSeen)
        return STATUS_INFO_LENGTH_MISMATCH;
    slot.lastCompletionSeen = count;
    const _URB_ISOCH_TRANSFER& iso = transfer->urb->UrbIsochronousTransfer;
    const ULONG before = framesInFlight;
    const ULONG completedFrames = iso.NumberOfPackets / packetsPerFrame;
    // The size of the completed transfer is kept, because a pipe arriving later still has to
    // report it through SamplesOfCompleted.
    slot.previousSamples[1] = slot.previousSamples[0];
    slot.previousSamples[0] = slot.samplesPlanned;
    const ULONG frames = FillIsoPackets(transfer->index);
    framesInFlight = before + frames - completedFrames;
    // The queue is one unbroken run from the completed transfer's start, so the first free frame
    // is that start plus all frames in flight before the replan. With two transfers of 3 frames
    // and a start of 100, the next one starts at 106.
    slot.nextStartFrame = iso.StartFrame + before;
    return STATUS_SUCCESS;
}

// Call after CountCompletion and before the pipe's own QueueIsoTransfer. A count above
// lastCompletionSeen means the slot still holds the completed plan; otherwise another pipe has
// replaced it and the size has moved to previousSamples.
ULONG UsbTransport::SamplesOfCompleted(const UsbIsoTransfer* transfer) const {
    const UsbTransferSlot& slot = slots[transfer->index];
    return transfer->pipe->completions[transfer->index] > slot.lastCompletionSeen
               ? slot.samplesPlanned
               : slot.previousSamples[0];
}

void UsbTransport::BuildIsoUrb(UsbIsoTransfer* transfer) {
    UsbPipe* pipe = transfer->pipe;
    const ULONG index = transfer->index;
    USHORT sizes[UsbMaxPacketsPerTransfer];
    ULONG packets;
    ULONG samples;
    ULONG previousStart;
    ULONG previousSamples;
    {
        // The plan is copied under the lock and used after it, so the runtime's callback below
        // does not run with slotLock held.
        QueuedLock lock(slotLock);
        const UsbTransferSlot& slot = slots[index];
        packets = std::min(slot.packetCount, packetsPerTransferMax);
        samples = slot.samplesPlanned;
        std::copy(slot.packetSizes, slot.packetSizes + packets, sizes);
        // The slot before this one in the ring, wrapping round: with 4 transfers, index 0 looks at
        // slot 3. The maximum keeps the divisor from being zero.
        const UsbTransferSlot& previous =
            slots[(index + transfersInFlight - 1) % std::max<ULONG>(transfersInFlight, 1)];
        previousStart = previous.nextStartFrame;
        previousSamples = previous.samplesPlanned;
    }
    std::memset(transfer->urb, 0, GET_ISO_URB_SIZE(packets));
    _URB_ISOCH_TRANSFER& iso = transfer->urb->UrbIsochronousTransfer;
    iso.Hdr.Length = static_cast<USHORT>(GET_ISO_URB_SIZE(packets));
    iso.Hdr.Function = URB_FUNCTION_ISOCH_TRANSFER;
    iso.PipeHandle = pipe->info.PipeHandle;
    iso.NumberOfPackets = packets;
    iso.StartFrame = static_cast<ULONG>(transfer->startFrame);
    PVOID buffer = pipe->data[index];
    ULONG length = 0;
    if (!pipe->IsIn()) {
        const ULONG frameBytes = pipe->endpoint.FrameBytes();
        // Playback packets lie back to back, so sizes 44 and 45 with 4-byte frames give offsets 0
        // and 176 and a length of 356.
        for (ULONG k = 0; k < packets; ++k) {
            iso.IsoPacket[k].Offset = length;
            length += sizes[k] * frameBytes;
        }
        iso.TransferFlags = USBD_TRANSFER_DIRECTION_OUT;
        if (transfer->countdown == 0 && callbacks.fillPlayback != nullptr) {
            // The buffer is passed by address: the runtime may keep the pipe's buffer, put its own
            // in its place or set null.
            callbacks.fillPlayback(callbacks.playbackContext, iso.StartFrame, samples,
                                   SubStreamOf(pipe), &buffer, 0, previousStart, previousSamples);
            if (buffer == nullptr) {
                // Nothing to send from the runtime: the pipe's own buffer plays silence.
                buffer = pipe->data[index];
                std::memset(buffer, 0, std::min(length, pipe->dataBytes));
            }
        } else {
            std::memset(pipe->data[index], 0, pipe->dataBytes);
        }
    } else {
        // Capture sizes are not known in advance, so each packet gets room for the maximum.
        // PackCapture closes the gaps afterwards.
        const ULONG maxPacket = pipe->info.MaximumPacketSize;
        for (ULONG k = 0; k < packets; ++k)
            iso.IsoPacket[k].Offset = k * maxPacket;
        length = packets * maxPacket;
        iso.TransferFlags = USBD_TRANSFER_DIRECTION_IN | USBD_SHORT_TRANSFER_OK;
    }
    iso.TransferBuffer = buffer;
    iso.TransferBufferLength = length;
    // Remembered for the completion, which packs capture data in it or hands the same pointer back
    // through playbackDone.
    transfer->buffer = buffer;
}

// Completion processing.

bool UsbTransport::TrackLateness(UsbIsoTransfer* transfer, ULONG frames) {
    ULONG now = 0;
    // Without a frame number nothing can be judged, and the stream is left running.
    if (!ReadFrame(&now))
        return true;
    const _URB_ISOCH_TRANSFER& iso = transfer->urb->UrbIsochronousTransfer;
    // 1 means the completion was seen in the first frame after the transfer: start 100, 3 frames
    // and now 103 give 103 - 100 - 3 + 1 = 1. Each further frame of delay adds one.
    const LONG lateness =
        std::min(static_cast<LONG>(now - iso.StartFrame - frames + 1), MaxLatenessAllowance);
    QueuedLock lock(slotLock);
    const UsbTransferSlot& slot = slots[transfer->index];
    // If another pipe has planned this slot already, its start is known. Otherwise it is worked
    // out as QueueIsoTransfer will do it.
    const bool planned = transfer->pipe->completions[transfer->index] == slot.lastCompletionSeen;
    const ULONG next = planned ? slot.nextStartFrame : framesInFlight + iso.StartFrame;
    // The next start must be at least two frames ahead of now: with now at 104, 106 passes and 105
    // does not. The signed difference stays right when the frame counter wraps.
    if (static_cast<LONG>(next - (now + 2)) < 0)
        return false; // underrun: the slot's next transfer would start too late
    // Only the master moves the window on, otherwise several capture pipes would count the same
    // frames more than once.
    if (transfer->pipe->master != 0)
        windowCounter += static_cast<LONG>(frames);
    // While the counter is negative the stream is settling, and lateness does not touch the
    // allowance.
    if (windowCounter < 0)
        return true;
    LONG allowance = latenessAllowance.load();
    // The allowance rises at once but falls only after a full window, and then just to the worst
    // lateness seen in it. InitIsoSchedule reads it at the next start, so the running queue keeps
    // its depth.
    if (lateness > allowance) {
        latenessAllowance.store(lateness);
        windowCounter = 0;
        windowMaximum = 1;
        return true;
    }
    windowMaximum = std::max(windowMaximum, lateness);
    if (windowCounter >= LatenessWindowFrames) {
        if (windowMaximum < allowance)
            latenessAllowance.store(windowMaximum);
        windowCounter = 0;
        windowMaximum = 1;
    }
    return true;
}

// Packs the received packets together in place and returns the number of sample frames. Without
// write, during start-up or after streaming has ended, the data stays where it is, but the sizes
// can still feed the ring.
ULONG UsbTransport::PackCapture(UsbIsoTransfer* transfer, NTSTATUS& result, bool write) {
    UsbPipe* pipe = transfer->pipe;
    _URB_ISOCH_TRANSFER& iso = transfer->urb->UrbIsochronousTransfer;
    const ULONG frameBytes = pipe->endpoint.FrameBytes();
    if (frameBytes == 0)
        return 0;
    auto* buffer = static_cast<UCHAR*>(transfer->buffer);
    const ULONG maxFrames = pipe->info.MaximumPacketSize / frameBytes;
    const ULONG packets = std::min(iso.NumberOfPackets, packetsPerTransferMax);
    USHORT sizes[UsbMaxPacketsPerTransfer];
    bool missing = false;
    ULONG packed = 0;
    QueuedLock lock(slotLock);
    const ULONG base = sampleRate / packetsPerSecond;
    for (ULONG k = 0; k < packets; ++k) {
        const USBD_ISO_PACKET_DESCRIPTOR& packet = iso.IsoPacket[k];
        const bool failed = USBD_ERROR(packet.Status);
        if (packet.Status == USBD_STATUS_BAD_START_FRAME)
            result = USBD_STATUS_BAD_START_FRAME;
        // Whole sample frames only: a partial frame would shift the channels of every later one.
        ULONG frames = failed ? 0 : std::min(packet.Length / frameBytes, maxFrames);
        UCHAR* to = buffer + packed * frameBytes;
        // An empty or failed packet is replaced by as many frames of silence as the rate calls
        // for, so that the recording keeps its length in time.
        if (frames == 0) {
            missing = true;
            frames = std::min<ULONG>(Accumulate(base), maxFrames);
            if (write)
                std::memset(to, 0, frames * frameBytes);
        } else if (write) {
            // The ranges can overlap, hence memmove. Going forward does not overwrite unread
            // packets, because no packet yields more than its reserved space: with 200 bytes
            // reserved and 176 received, the second moves from 200 to 176.
            std::memmove(to, buffer + packet.Offset, frames * frameBytes);
        }
        sizes[k] = static_cast<USHORT>(frames);
        packed += frames;
    }
    if (missing)
        statusWord.fetch_or(CaptureFailed);
    // The first capture pipe's sizes lead the playback sizes and estimate the device's rate.
    const bool leads =
        pipe == FindPipe([](const UsbPipe& p) { return p.IsAudioWithChannels() && p.IsIn(); });
    const ULONG held = (captureWrite - captureRead) & (CaptureRingEntries - 1);
    // Sizes are recorded while the ring has room for a full transfer and no device feedback has
    // been accepted, since feedback then rules the rate. The countdown test leaves out all
    // start-up rounds but the last.
    if (leads && CaptureRingEntries - 1 - held > packetsPerTransferMax && !feedbackValid.load() &&
        transfer->countdown < 2) {
        for (ULONG k = 0; k < packets; ++k) {
            captureSum += sizes[k];
            // A full history replaces its oldest size in the running sum. One cell stays free at
            // captureWrite, so the oldest is the cell after it: in a ring of 8 with write at 5,
            // that is cell 6.
            if (captureCount == CaptureRingEntries - 1)
                captureSum -= captureSizes[(captureWrite + 1) & (CaptureRingEntries - 1)];
            else
                ++captureCount;
            captureSizes[captureWrite] = sizes[k];
            captureWrite = (captureWrite + 1) & (CaptureRingEntries - 1);
        }
        // Waits for four frames of history and skips transfers with made-up sizes. The average
        // then gives the rate: 441 samples in 10 packets at 1,000 packets a second is 44,100, with
        // a base of 44 and a fraction of 100 in 1,000.
        if (!missing && captureCount >= 4 * packetsPerFrame) {
            const auto rate =
                static_cast<ULONG>(ULONG64{captureSum} * packetsPerSecond / captureCount);
            effectiveRate.store(rate);
            SetFraction(rate % packetsPerSecond, packetsPerSecond);
        }
    }
    return packed;
}

NTSTATUS UsbTransport::ProcessIsoTransfer(UsbIsoTransfer* transfer, NTSTATUS irpStatus) {
    UsbPipe* pipe = transfer->pipe;
    _URB_ISOCH_TRANSFER& iso = transfer->urb->UrbIsochronousTransfer;
    const bool capture = pipe->IsIn();
    const ULONG failedBit = capture ? CaptureFailed : PlaybackFailed;
    NTSTATUS result = STATUS_SUCCESS;
    USBD_STATUS urbStatus = iso.Hdr.Status;
    // Failures count only while streaming; the cancelled IRPs of an ordinary stop must not show up
    // as stream errors.
    if (!NT_SUCCESS(irpStatus) && streaming.load())
        statusWord.fetch_or(failedBit);
    if (irpStatus == STATUS_NO_SUCH_DEVICE || irpStatus == STATUS_DEVICE_NOT_CONNECTED)
        urbStatus = USBD_STATUS_DEVICE_GONE;
    // A lost device ends the stream without asking for a restart. Other URB errors below are noted
    // in the status word, and processing goes on.
    if (urbStatus == USBD_STATUS_DEVICE_GONE) {
        streaming.store(false);
        result = USBD_STATUS_DEVICE_GONE;
    } else if (urbStatus == USBD_STATUS_CANCELED) {
        // Cancelled transfers leave before any callback runs.
        return irpStatus;
    } else if (USBD_ERROR(urbStatus)) {
        result = urbStatus;
        statusWord.fetch_or(failedBit);
    }

    const bool startup = transfer->countdown != 0;
    // True when the completion runs on a thread still inside the submission of this slot, so the
    // request came back at once. After start-up this, like a bad start frame, means the schedule
    // is lost and the stream must be restarted.
    const bool inCall = pipe->callingThread[transfer->index].load() == KeGetCurrentThread();
    if (!startup && (inCall || urbStatus == USBD_STATUS_BAD_START_FRAME)) {
        result = STATUS_UNSUCCESSFUL;
        if (streaming.exchange(false))
            Restart();
    }

    const ULONG frames = iso.NumberOfPackets / packetsPerFrame;
    const bool master = pipe->master != 0;
    if (streaming.load() && master && startup) {
        LONG shift = startShift.load();
        if (shift == -1) {
            // The first start-up completion decides; one completing inside its submission on the
            // starting thread may run beside one on the DPC thread.
            ULONG now = 0;
            LONG lateness =
                ReadFrame(&now) ? static_cast<LONG>(now - iso.StartFrame - frames + 1) : 1;
            // The exchange succeeds only if the allowance is still 0, so a value learned earlier
            // is not overwritten.
            LONG unset = 0;
            latenessAllowance.compare_exchange_strong(unset,
                                                      std::min(lateness, MaxLatenessAllowance));
            // A late first completion means the frames already queued may be missed too, so the
            // shift also skips the whole queue. With start 100, 3 frames, now 105 and 2 transfers,
            // lateness 3 becomes 9 and the shift 8. On time, the shift is 0.
            if (lateness < 1)
                lateness = 1;
            else if (lateness > 1)
                lateness += static_cast<LONG>(framesPerTransfer * transfersInFlight);
            shift = lateness - 1;
            LONG undecided = -1;
            // The loser of a race takes the winner's value: all slots must move by the same shift,
            // or their transfers would overlap or leave gaps.
            if (!startShift.compare_exchange_strong(undecided, shift))
                shift = undecided;
        }
        // Changed in the completed URB because QueueIsoTransfer derives the slot's next start from
        // it.
        iso.StartFrame += static_cast<ULONG>(shift);
    }
    // Capture pipes watch for lateness, and playback does so only when there is no capture
    // interface. After an underrun this transfer is not delivered through any callback.
    if (streaming.load() && !startup && (capture || captureInterfaces == 0) &&
        !TrackLateness(transfer, frames)) {
        if (streaming.exchange(false))
            Restart();
        return result;
    }

    if (capture) {
        const bool deliver = streaming.load() && !startup;
        // Runs during start-up as well, so captured sizes are already in the ring when playback
        // begins to follow them.
        const ULONG packed = PackCapture(transfer, result, deliver);
        if (deliver) {
            const bool playback =
                FindPipe([](const UsbPipe& p) { return p.IsAudio() && !p.IsIn(); });
            // With a playback pipe present, the runtime is also told how many samples were planned
            // for the same slot, which may differ from the number captured.
            const ULONG planned = playback ? SamplesOfCompleted(transfer) : packed;
            if (callbacks.period != nullptr)
                callbacks.period(callbacks.periodContext, iso.StartFrame, packed, SubStreamOf(pipe),
                                 transfer->buffer, statusWord.load(), planned,
                                 latenessAllowance.load());
            if (master)
                samplePosition.fetch_add(packed);
        }
        return result;
    }
    const ULONG samples = SamplesOfCompleted(transfer);
    if (streaming.load() && !startup) {
        if (samples == 0)
            statusWord.fetch_or(PlaybackFailed);
        if (master) {
            samplePosition.fetch_add(samples);
            // With playback as master there is no captured data, so the period callback gets a
            // null buffer and the planned count twice.
            if (callbacks.period != nullptr)
                callbacks.period(callbacks.periodContext, iso.StartFrame, samples,
                                 SubStreamOf(pipe), nullptr, statusWord.load(), samples,
                                 latenessAllowance.load());
        }
    }
    // Start-up transfers of the master carried silence that the runtime never supplied, so they
    // are not reported. Others that get this far are, even if streaming has just ended.
    if (!(master && startup) && callbacks.playbackDone != nullptr)
        callbacks.playbackDone(callbacks.playbackContext, iso.StartFrame, samples,
                               SubStreamOf(pipe), transfer->buffer);
    return result;
}

// Completions.

void UsbTransport::CountCompletion(UsbIsoTransfer* transfer) {
    QueuedLock lock(slotLock);
    ++transfer->pipe->completions[transfer->index];
}

void UsbTransport::EnterCompletion() {
    completionsRunning.fetch_add(1);
}

void UsbTransport::LeaveCompletion() {
    // Copied before the count drops: once a waiter may have gone on, releasing the remove lock
    // needs no member of this object.
    IDeviceContext* context = owner;
    if (completionsRunning.fetch_sub(1) == 1)
        KeSetEvent(&completionsIdle, IO_NO_INCREMENT, FALSE);
    context->ReleaseRemoveLock(this);
}

bool UsbTransport::WaitForCompletions() {
    // Called once no transfer is outstanding: no routine enters any more, so the count only
    // falls, and the one that brings it to 0 sets the event after this clear.
    if (KeGetCurrentIrql() != PASSIVE_LEVEL)
        return completionsRunning.load() == 0;
    KeClearEvent(&completionsIdle);
    if (completionsRunning.load() == 0)
        return true;
    LARGE_INTEGER timeout;
    timeout.QuadPart = -kStopTimeout;
    // After a time-out the count is read once more, in case the last routine left at that moment.
    return KeWaitForSingleObject(&completionsIdle, Executive, KernelMode, FALSE, &timeout) !=
               STATUS_TIMEOUT ||
           completionsRunning.load() == 0;
}

void UsbTransport::EndMasterTransfer(UsbIsoTransfer* transfer) {
    UsbPipe* pipe = transfer->pipe;
    KIRQL oldIrql;
    // The IRP is taken out under the lock that a cancel also uses, so a stop cannot cancel an IRP
    // that is being freed. The transfer stays in its slot for AbortPipe. Once the count is 0 a
    // waiting stop may free it, so only locals and the pipe are used from there on.
    const bool held = LockEnd(&oldIrql);
    PIRP irp = std::exchange(transfer->irp, nullptr);
    const LONG left = pipe->outstanding.fetch_sub(1) - 1;
    UnlockEnd(held, oldIrql);
    if (left == 0)
        KeSetEvent(&pipe->idle, IO_NO_INCREMENT, FALSE);
    if (irp != nullptr)
        IoFreeIrp(irp);
}

void UsbTransport::EndFeedbackOrSlave(UsbPipe* pipe) {
    if (pipe->outstanding.fetch_sub(1) == 1)
        KeSetEvent(&pipe->idle, IO_NO_INCREMENT, FALSE);
}

// Called once per slot, on its last start-up round and after the master has planned the next one,
// so the slaves begin on the same frame as the master's next transfer.
NTSTATUS UsbTransport::StartSlaves(UsbIsoTransfer* master) {
    const ULONG index = master->index;
    ULONG start;
    {
        QueuedLock lock(slotLock);
        start = slots[index].nextStartFrame;
    }
    for (ULONG i = 0; i < pipeCount; ++i) {
        UsbPipe* pipe = pipes[i];
        if (pipe == master->pipe || !pipe->IsAudioWithChannels())
            continue;
        UsbIsoTransfer* slave = NewIsoTransfer(pipe, index);
        if (slave == nullptr)
            return STATUS_INSUFFICIENT_RESOURCES;
        slave->startFrame = static_cast<LONG>(start);
        // Gives the slave pipe the master's count for this slot, so both reach the same number in
        // the next round and QueueIsoTransfer can tell that they share a plan.
        pipe->completions[index] = master->pipe->completions[index];
        // Stored before the send, because a completion running inside it clears the slot itself.
        pipe->transfers[index] = slave;
        BuildIsoUrb(slave);
        if (!SubmitIso(slave, IsoCompletion<&UsbTransport::CompleteSlave>, true)) {
            pipe->transfers[index] = nullptr;
            FreeIsoTransfer(slave);
        }
    }
    return STATUS_SUCCESS;
}

void UsbTransport::CompleteMaster(UsbIsoTransfer* transfer, PIRP irp) {
    lastMasterCompletion.store(PerfCounterNow100ns());
    // Must come before ProcessIsoTransfer and QueueIsoTransfer: both compare this count with
    // lastCompletionSeen to learn whether the slot has been planned again.
    CountCompletion(transfer);
    const NTSTATUS result = ProcessIsoTransfer(transfer, irp->IoStatus.Status);
    if (IsMasterTerminal(result) || !streaming.load()) {
        EndMasterTransfer(transfer);
        return;
    }
    QueueIsoTransfer(transfer);
    // The order matters: the plan exists before the slaves read it, and the countdown drops to 0
    // afterwards, so the BuildIsoUrb below is the first to ask the runtime for this slot's data.
    if (transfer->countdown == 1 && !NT_SUCCESS(StartSlaves(transfer))) {
        EndMasterTransfer(transfer);
        if (streaming.exchange(false))
            Restart();
        return;
    }
    if (transfer->countdown != 0)
        --transfer->countdown;
    {
        QueuedLock lock(slotLock);
        transfer->startFrame = static_cast<LONG>(slots[transfer->index].nextStartFrame);
    }
    BuildIsoUrb(transfer);
    {
        // A stop cancels the pipe's IRPs under the end lock; the IRP is not reset under it.
        KIRQL oldIrql;
        const bool held = LockEnd(&oldIrql);
        IoReuseIrp(irp, STATUS_SUCCESS);
        UnlockEnd(held, oldIrql);
    }
    // Not counted again, because the transfer still has the hold on outstanding from its first
    // send. EndMasterTransfer gives that hold up.
    if (!SubmitIso(transfer, IsoCompletion<&UsbTransport::CompleteMaster>, false)) {
        EndMasterTransfer(transfer);
        return;
    }
    // The send that completed gives its remove-lock hold back as the routine leaves.
    KeSetEvent(&masterCompleted, IO_SOUND_INCREMENT, FALSE);
}

void UsbTransport::CompleteSlave(UsbIsoTransfer* transfer, PIRP irp) {
    UsbPipe* pipe = transfer->pipe;
    const ULONG index = transfer->index;
    CountCompletion(transfer);
    const NTSTATUS result = ProcessIsoTransfer(transfer, irp->IoStatus.Status);
    // Done even when the transfer is about to end, since the plan needs its URB and must be made
    // before the transfer is freed.
    QueueIsoTransfer(transfer);
    pipe->transfers[index] = nullptr;
    if (IsTerminalStatus(result) || !streaming.load()) {
        FreeIsoTransfer(transfer);
        EndFeedbackOrSlave(pipe);
        return;
    }
    // The transfer goes out again for the slot's next frames: nothing is allocated on the way.
    {
        QueuedLock lock(slotLock);
        transfer->startFrame = static_cast<LONG>(slots[index].nextStartFrame);
    }
    IoReuseIrp(irp, STATUS_SUCCESS);
    pipe->transfers[index] = transfer;
    BuildIsoUrb(transfer);
    // The new send takes its own hold before the completed one is dropped below, so outstanding
    // does not touch 0 in between and wake a stop too early.
    if (!SubmitIso(transfer, IsoCompletion<&UsbTransport::CompleteSlave>, true)) {
        pipe->transfers[index] = nullptr;
        FreeIsoTransfer(transfer);
    }
    EndFeedbackOrSlave(pipe);
}

// Feedback.

NTSTATUS UsbTransport::StartFeedback(UsbPipe* pipe) {
    pipe->outstanding.store(1); // a guard while both start
    KeClearEvent(&pipe->idle);
    pipe->lastFeedbackStart = -1;
    pipe->feedbackInterval = FeedbackIntervalFrames;
    std::fill(std::begin(pipe->transfers), std::end(pipe->transfers), nullptr);
    streaming.store(true);
    NTSTATUS result = STATUS_SUCCESS;
    for (ULONG i = 0; i < feedbackTransfers; ++i)
        result = SubmitFeedback(pipe, i, -1);
    // Drops the guard. If no feedback transfer is left in flight by now, this sets the idle event.
    if (pipe->outstanding.fetch_sub(1) == 1)
        KeSetEvent(&pipe->idle, IO_NO_INCREMENT, FALSE);
    return result;
}

// Without a transfer it allocates one; with one it reuses its IRP and URB. If the send fails the
// transfer is freed here, so the caller must not touch it after the call.
NTSTATUS UsbTransport::SubmitFeedback(UsbPipe* pipe, ULONG index, LONG startFrame,
                                      UsbIsoTransfer* transfer) {
    if (transfer != nullptr) {
        IoReuseIrp(transfer->irp, STATUS_SUCCESS);
        std::memset(transfer->urb, 0, GET_ISO_URB_SIZE(1));
    } else if ((transfer = NewIsoTransfer(pipe, index)) == nullptr) {
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    transfer->startFrame = startFrame;
    transfer->buffer = pipe->feedbackData[index];
    _URB_ISOCH_TRANSFER& iso = transfer->urb->UrbIsochronousTransfer;
    iso.Hdr.Length = static_cast<USHORT>(GET_ISO_URB_SIZE(1));
    iso.Hdr.Function = URB_FUNCTION_ISOCH_TRANSFER;
    iso.PipeHandle = pipe->info.PipeHandle;
    // A negative start means that no schedule is known yet, and the bus driver picks the next
    // possible frame.
    iso.TransferFlags = USBD_TRANSFER_DIRECTION_IN | USBD_SHORT_TRANSFER_OK |
                        (startFrame < 0 ? USBD_START_ISO_TRANSFER_ASAP : 0);
    iso.StartFrame = startFrame < 0 ? 0 : static_cast<ULONG>(startFrame);
    iso.NumberOfPackets = 1;
    iso.IsoPacket[0].Offset = 0;
    iso.TransferBuffer = pipe->feedbackData[index];
    iso.TransferBufferLength = sizeof(pipe->feedbackData[index]);
    pipe->transfers[index] = transfer;
    if (!SubmitIso(transfer, IsoCompletion<&UsbTransport::CompleteFeedback>, true)) {
        pipe->transfers[index] = nullptr;
        FreeIsoTransfer(transfer);
        return STATUS_DELETE_PENDING;
    }
    return STATUS_PENDING;
}

bool UsbTransport::HandleFeedback(ULONG value, ULONG length) {
    const ULONG64 rate = sampleRate;
    ULONG whole;
    ULONG fractionBits;
    ULONG perSecond;
    ULONG64 divisor;
    if (length == 3) { // full speed: 10.14 samples per frame
        whole = (value >> 14) & 0x3FF;
        fractionBits = 14;
        perSecond = 1000;
        divisor = 100'000;
    } else if (length == 4) { // high speed: 16.16 samples per microframe
        whole = value >> 16;
        fractionBits = 16;
        perSecond = 8000;
        divisor = 800'000;
    } else {
        return false;
    }
    // Rejects values outside a band around the nominal rate. The divisor joins the percentage with
    // the packets per second: at 44,100 Hz full speed, a limit of 90 percent would be 44,100 * 90
    // / 100,000 = 39 samples.
    if (whole < rate * FeedbackLowPercent / divisor || whole > rate * FeedbackHighPercent / divisor)
        return false;
    const ULONG fraction = value & ((1u << fractionBits) - 1);
    QueuedLock lock(slotLock);
    // At full speed 722,534 stands for about 44.1: whole is 44 and the fraction 1,638 of 16,384.
    // The stored rate is 44,000 + 99 = 44,099, cut off but still with a base of 44, while
    // SetFraction keeps the exact fraction for the packet sizes.
    effectiveRate.store(whole * perSecond +
                        static_cast<ULONG>((ULONG64{fraction} * perSecond) >> fractionBits));
    SetFraction(fraction, 1u << fractionBits);
    return true;
}

void UsbTransport::CompleteFeedback(UsbIsoTransfer* transfer, PIRP irp) {
    UsbPipe* pipe = transfer->pipe;
    const ULONG index = transfer->index;
    const _URB_ISOCH_TRANSFER& iso = transfer->urb->UrbIsochronousTransfer;
    // The first failure wins, looking at the IRP, then the URB, then its single packet.
    NTSTATUS status = irp->IoStatus.Status;
    if (NT_SUCCESS(status))
        status = iso.Hdr.Status;
    if (NT_SUCCESS(status))
        status = iso.IsoPacket[0].Status;
    // Read now, because the URB is cleared when the transfer goes out again.
    const ULONG thisStart = iso.StartFrame;
    const ULONG length = iso.IsoPacket[0].Length;
    pipe->transfers[index] = nullptr;
    if (!IsTerminalStatus(status) && pipe->callDepth[index].load() > kMaxFeedbackDepth) {
        // Completing inside its own submission again and again: the stream cannot keep up.
        FreeIsoTransfer(transfer);
        if (streaming.exchange(false))
            Restart();
        EndFeedbackOrSlave(pipe);
        return;
    }
    bool accepted = false;
    if (NT_SUCCESS(status) && (length == 3 || length == 4)) {
        const UCHAR* bytes = pipe->feedbackData[index];
        const ULONG value = length == 3 ? UsbReadLe24(bytes) : UsbReadLe32(bytes);
        accepted = HandleFeedback(value, length);
    }
    if (accepted)
        feedbackValid.store(true);
    LONG next = -1;
    {
        // Both feedback transfers schedule from the last start; a stop's abort completes one on
        // the stopping thread while the other completes on the DPC thread.
        QueuedLock lock(slotLock);
        const LONG last = pipe->lastFeedbackStart;
        // Once a start is known, each completion moves it on by one interval, even after a bad
        // value. With last at 100 and an interval of 4, the two transfers go to 104 and 108.
        // Before the first accepted value it stays -1, which means as soon as possible.
        if (accepted || last != -1)
            next = (last != -1 ? last : static_cast<LONG>(thisStart)) +
                   static_cast<LONG>(pipe->feedbackInterval);
        if (next != -1)
            pipe->lastFeedbackStart = next;
    }
    if (streaming.load() && !IsTerminalStatus(status))
        SubmitFeedback(pipe, index, next, transfer); // the completed transfer goes out again
    else
        FreeIsoTransfer(transfer);
    EndFeedbackOrSlave(pipe);
}

// Stop.

bool UsbTransport::AbortPipe(UsbPipe* pipe) {
    // Only the master's IRPs are cancelled one by one. Slaves are left to finish their frames, and
    // with streaming off they are not sent again.
    if (pipe->master != 0)
        CancelUnderLock(pipe, UsbMaxTransfers, IsoIrp);
    // Feedback is ended by a request to the pipe, which needs PASSIVE_LEVEL.
    if (pipe->IsFeedback() && KeGetCurrentIrql() == PASSIVE_LEVEL)
        PipeRequest(pipe, URB_FUNCTION_ABORT_PIPE);
    bool inTime = true;
    if (pipe->outstanding.load() > 0) {
        if (KeGetCurrentIrql() == PASSIVE_LEVEL) {
            LARGE_INTEGER timeout;
            timeout.QuadPart = -kStopTimeout;
            // The count decides, not the event, so a wake-up with transfers still out leads to
            // another wait. Each wait has the full time-out.
            while (pipe->outstanding.load() > 0 && inTime)
                inTime = KeWaitForSingleObject(&pipe->idle, Executive, KernelMode, FALSE,
                                               &timeout) != STATUS_TIMEOUT;
        } else {
            inTime = false;
        }
    }
    // The master's transfers outlive their completions and are freed here. Slave and feedback
    // transfers are freed by their own completion handlers.
    if (pipe->master != 0) {
        // After a time-out a late completion could still use them: they are only forgotten.
        for (PVOID& transfer : pipe->transfers) {
            if (transfer != nullptr && inTime)
                FreeIsoTransfer(static_cast<UsbIsoTransfer*>(transfer));
            transfer = nullptr;
        }
    }
    return inTime;
}

void UsbTransport::StopStreaming() {
    // Cleared before any pipe is aborted, so that completions from here on end their transfers and
    // do not send them again.
    streaming.store(false);
    bool ended = true;
    UsbPipe* master = FindPipe([](const UsbPipe& p) { return p.master != 0; });
    // The master goes first because its completions can still start slaves; after it has drained,
    // no new ones appear.
    if (master != nullptr)
        ended = AbortPipe(master);
    for (ULONG i = 0; i < pipeCount; ++i) {
        if (pipes[i] != master && pipes[i]->IsAudio())
            ended = AbortPipe(pipes[i]) && ended;
    }
    if (feedbackEnabled) {
        if (UsbPipe* feedback = FindPipe([](const UsbPipe& p) { return p.IsFeedback(); }))
            ended = AbortPipe(feedback) && ended;
    }
    // Cleared only after the abort, since AbortPipe and the completions use it to tell the master
    // from the slaves.
    if (master != nullptr)
        master->master = 0;
    // Every transfer has ended; the stream is over once the last routine has returned.
    if (ended && WaitForCompletions())
        streamLive = false;
}

ULONG UsbTransport::TakeStatus() {
    // Reads and clears in one step, so a flag set at the same moment shows up in this call or the
    // next. Flags found after the stream has ended are dropped.
    const ULONG status = statusWord.exchange(0);
    return streaming.load() ? status : 0;
}
