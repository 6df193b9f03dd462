// The engine's DISPATCH_LEVEL paths: OUT transfers and their bounce copies, the render writers
// (clients and the monitoring mix), loopback, the device cycle and the meters. Nothing here
// allocates or waits.
#include "driver/engine/IsoStreamEngine.h"

#include "driver/QueuedLock.h"
#include "driver/dsp/Dispatchers.h"
#include "driver/engine/HostLayout.h"
#include "platform/base/Status.h"

#include <algorithm>
#include <cstring>

namespace {

// Granularity of the onePage test in SubmitPlaybackTransfer, which decides whether a transfer may
// be sent from the ring block itself.
constexpr ULONG PageBytes = 4096;

// The bounce table is a ring that keeps one slot empty: bounceHead == bounceTail means empty,
// NextSlot(bounceHead) == bounceTail means full, so at most BounceSlots - 1 copies are live.
ULONG NextSlot(ULONG slot) {
    return (slot + 1) % IsoStreamEngine::BounceSlots;
}

// [a, a + k) and [b, e) share a byte.
bool Intersects(const BYTE* a, ULONG k, const BYTE* b, const BYTE* e) {
    // Ranges that only touch do not count: [0, 4) and [4, 8) give false. A zero k strictly inside
    // [b, e) would give true, which is why SyncBounces tests wrapBytes first.
    return !(a + k <= b || a >= e);
}

// The signed difference of two transfer ids, which wrap like the frame numbers they are.
LONG IdDistance(LONG id, LONG from) {
    // Subtracting as ULONG avoids signed overflow at the wrap: id -2147483648 from 2147483647
    // gives 1, so the newer id still counts as ahead.
    return static_cast<LONG>(static_cast<ULONG>(id) - static_cast<ULONG>(from));
}

} // namespace

// OUT transfers.

void IsoStreamEngine::SubmitPlaybackTransfer(LONG id, ULONG frames, ULONG subStream, void** buffer,
                                             bool forceCopy, LONG previousId,
                                             ULONG previousFrames) {
    // Finds the ring position of a transfer from its id, then picks the address to send from. A
    // null *buffer on entry asks for the ring address itself; otherwise it is the bounce
    // destination, and is replaced by the ring address when no copy is made. It comes back null
    // when there is no storage or the transfer has no place in the ring.
    QueuedLock guard(lock);
    if (!HasStorage()) {
        *buffer = nullptr;
        return;
    }
    // An accepted transfer must not leave lastTransferFrames at 0, because 0 marks the state after
    // a reset.
    if (frames == 0)
        frames = 1;
    // Sub-streams of one transfer may state different lengths. The largest one is kept, since the
    // next transfer starts that many frames further on.
    if (id == lastTransferId && frames > lastTransferFrames)
        lastTransferFrames = frames;
    if (subStream >= playbackRing.SubStreamCount())
        subStream = 0;

    LONG distance = IdDistance(id, lastTransferId);
    // Taking previousId as the last id leads into the consecutive case below, where advancing by 0
    // frames puts this first transfer exactly at submitPosition.
    if (lastTransferFrames == 0) { // the first transfer since the reset
        distance = 1;
        lastTransferId = previousId;
    }
    ULONG position = 0;
    if (distance > 0) {
        // Consecutive transfers follow each other: after 48 frames at position 100 the next one
        // starts at 148.
        if (previousId == lastTransferId) {
            position = Advance(submitPosition, lastTransferFrames);
        } else {
            // The transfer before this one has not been submitted yet, so its place is kept in
            // case it arrives late. With 48-frame transfers and id 5 at 100, id 7 naming 6 as
            // previous saves 148 for 6 and takes 196 itself; a later submit of 6 has distance -1
            // and finds the saved place. One such id is remembered, and other older ids get a null
            // buffer.
            savedTransferId = previousId;
            savedPosition = Advance(submitPosition, previousFrames);
            position = Advance(savedPosition, frames);
        }
        lastTransferId = id;
        lastTransferFrames = frames;
        submitPosition = position;
    } else if (distance == 0) { // another sub-stream of the current transfer
        position = submitPosition;
    } else if (id == savedTransferId) {
        position = savedPosition;
    } else {
        *buffer = nullptr;
        return;
    }

    BYTE* address = nullptr;
    ULONG bytesToEnd = 0;
    BYTE* blockStart = nullptr;
    ULONG bytesBefore = 0;
    if (playbackRing.SubStreamSpan(subStream, position, address, bytesToEnd, blockStart,
                                   bytesBefore) < 0) {
        *buffer = nullptr;
        return;
    }
    if (*buffer == nullptr) {
        *buffer = address;
        return;
    }
    const ULONG bytes = playbackRing.FrameBytes(subStream) * frames;
    // Data within one page of the ring block can be sent from the ring as it is.
    const ULONG offset = bytesBefore;
    // Compares the pages of the first and last byte: 96 bytes at offset 4000 end at 4095 and stay
    // in page 0, while 97 bytes reach page 1 and need a copy.
    const bool onePage = offset / PageBytes == (offset + bytes - 1) / PageBytes;
    // A full table sends from the ring even when a copy is forced: a copy without an entry would
    // be missed by SyncBounces and keep outdated audio.
    if ((!forceCopy && onePage) || NextSlot(bounceHead) == bounceTail) {
        *buffer = address;
        return;
    }
    // The mirrored overhang makes the transfer's bytes contiguous in the block.
    std::memcpy(*buffer, address, bytes);
    // The source is recorded in two parts because writers may reach the wrapped part at the
    // block's start. For 288 bytes with 192 left to the end, firstBytes is 192 and wrapBytes is
    // 96.
    const ULONG firstBytes = std::min(bytes, bytesToEnd);
    bounces[bounceHead] = {subStream, address, firstBytes, blockStart, bytes - firstBytes, *buffer};
    bounceHead = NextSlot(bounceHead);
}

// Ends the tracking of a bounce copy, found by sub-stream and destination. A transfer that was
// sent straight from the ring has no entry, and the call then does nothing.
void IsoStreamEngine::ReleaseBounce(ULONG_PTR, ULONG_PTR, ULONG subStream,
                                    const void* destination) {
    QueuedLock guard(lock);
    // The same fallback as in SubmitPlaybackTransfer, so that the entry is looked up under the
    // number it was stored with.
    if (subStream >= playbackRing.SubStreamCount())
        subStream = 0;
    ULONG found = bounceTail;
    while (found != bounceHead &&
           (bounces[found].subStream != subStream || bounces[found].destination != destination))
        found = NextSlot(found);
    if (found == bounceHead)
        return;
    // Remove it, keeping the order of the others.
    if (found >= bounceTail) {
        // Older entries move up over the gap and the tail follows. With tail 2, head 6 and found
        // 4, slots 3 and 2 move to 4 and 3 and the tail becomes 3.
        for (ULONG i = found; i > bounceTail; --i)
            bounces[i] = bounces[i - 1];
        bounces[bounceTail] = {};
        bounceTail = NextSlot(bounceTail);
    } else { // the live range wraps and the entry lies below the tail
        // Here the newer entries move down and the head steps back. With 8 slots, tail 6, head 2
        // and found 0, slot 1 moves to 0 and the head becomes 1.
        for (ULONG i = found; NextSlot(i) != bounceHead; i = NextSlot(i))
            bounces[i] = bounces[NextSlot(i)];
        bounceHead = (bounceHead + BounceSlots - 1) % BounceSlots;
        bounces[bounceHead] = {};
    }
}

// Refreshes the bounce copies whose source overlaps the given ring frames, so that audio written
// or withdrawn after SubmitPlaybackTransfer still reaches the copy. It must run after the ring has
// changed and with the engine's lock held, which guards the bounce table.
void IsoStreamEngine::SyncBounces(ULONG position, ULONG frames) {
    if (bounceHead == bounceTail)
        return;
    for (ULONG s = playbackRing.SubStreamCount(); s-- > 0;) {
        BYTE* address = nullptr;
        ULONG bytesToEnd = 0;
        BYTE* blockStart = nullptr;
        ULONG bytesBefore = 0;
        if (playbackRing.SubStreamSpan(s, position, address, bytesToEnd, blockStart, bytesBefore) <
            0)
            continue;
        const ULONG bytes = playbackRing.FrameBytes(s) * frames;
        // The changed range may wrap like a recorded source, so it is split into [address, end1)
        // and [blockStart, end2). Both parts of an entry are tested against both parts of the
        // change.
        const ULONG head = std::min(bytes, bytesToEnd);
        const BYTE* end1 = address + head;
        const BYTE* end2 = blockStart + (bytes - head);
        for (ULONG i = bounceTail; i != bounceHead; i = NextSlot(i)) {
            const BounceEntry& entry = bounces[i];
            if (entry.subStream != s || entry.destination == nullptr)
                continue;
            bool hit = Intersects(entry.source, entry.firstBytes, address, end1) ||
                       (entry.wrapBytes > 0 &&
                        Intersects(entry.wrapSource, entry.wrapBytes, address, end1));
            if (!hit && bytes > head)
                hit = Intersects(entry.source, entry.firstBytes, blockStart, end2) ||
                      (entry.wrapBytes > 0 &&
                       Intersects(entry.wrapSource, entry.wrapBytes, blockStart, end2));
            // The whole transfer is copied again in one piece, its wrapped bytes coming from the
            // overhang behind the ring's end.
            if (hit)
                std::memcpy(entry.destination, entry.source, entry.firstBytes + entry.wrapBytes);
        }
    }
}

// Writers.

HRESULT IsoStreamEngine::CheckWriteSpace(ULONG position, ULONG frames) {
    // Classifies a write by the frames between position and the read position. With minLeadFrames
    // 32 and 48 frames to write, a space of 20 is FellBehind, 70 would leave 22 and is
    // TooFarAhead, and 80 leaves exactly 32 and passes.
    const ULONG space = playbackRing.FramesFrom(position);
    playbackRing.CommitWrite(position, 0, false);
    if (space < config.minLeadFrames)
        return FellBehind;
    // The difference is taken in 64 bits because it can be negative, as with a space of 40 and 48
    // frames.
    if (LONG64{space} - frames < config.minLeadFrames)
        return TooFarAhead;
    return S_OK;
}

// All or nothing: n when rows first to first + n - 1 exist, otherwise 0, so callers compare the
// result with n. The 64-bit sum cannot wrap.
ULONG IsoStreamEngine::MatrixRowsAvailable(ULONG first, ULONG n) const {
    return ULONG64{first} + n <= matrix.Rows() ? n : 0;
}

// The frame shared by both writers, called with the lock held and a position that is not negative.
// TooFarAhead leaves the position alone, so the same frames can be offered again. FellBehind skips
// the write but still advances, so the writer keeps pace with the device instead of falling back
// further.
template <class Write>
HRESULT IsoStreamEngine::WriteAhead(LONG* position, ULONG frames, Write write) {
    const ULONG at = static_cast<ULONG>(*position);
    HRESULT status = CheckWriteSpace(at, frames);
    if (status == TooFarAhead)
        return status;
    if (status == S_OK) {
        status = write(at);
        SyncBounces(at, frames);
    }
    *position = static_cast<LONG>(Advance(at, frames));
    return status;
}

// Writes a render client's frames at its position, through the matrix once that is in use.
// E_PENDING, for an unplaced client or one of another generation, leaves the position untouched;
// PinStreamClient::EndRefill then keeps the buffer waiting.
HRESULT IsoStreamEngine::ProcessPlayback(LONG generation, LONG* position,
                                         const void* const* hostBuffers, ULONG frames,
                                         ULONG hostFormat, ULONG hostChannels, ULONG firstChannel) {
    if (*position < 0)
        return E_PENDING;
    QueuedLock guard(lock);
    if (generation != config.generation)
        return E_PENDING;
    // Without a ring the frames count as written, so a client's buffers still come back.
    if (!HasStorage())
        return S_OK;
    return WriteAhead(position, frames, [&](ULONG at) -> HRESULT {
        SubStreamLayout layouts[BufferPool::MaxSubStreams];
        const ULONG hostCount =
            BuildHostLayouts(hostFormat, hostChannels, config.hostPlaybackChannels, layouts);
        // With hostChannels 0 there is one mono layout per channel, so the number of layouts is
        // also the number of channels.
        const ULONG count = hostChannels > 0 ? hostChannels : hostCount;
        // The mix ring takes the samples before the matrix is applied; SilenceConsumed meters them
        // into inputPeaks.
        if (mixRing.CommitWrite(at, 0, false) >= 0)
            mixRing.Transfer(frames, true, firstChannel, hostCount, layouts, hostBuffers, 0, count,
                             0);

        // Rows the matrix does not have (it is empty after a failed resize) pass straight
        // through, as they do before the first matrix write.
        const bool mixed = matrixInUse && MatrixRowsAvailable(firstChannel, count) == count;
        // Silent rows add nothing, so the frames are committed without touching samples. This
        // relies on SilenceConsumed having cleared them after they were last played.
        if (mixed && matrix.RowsSilent(firstChannel, count)) {
            playbackRing.CommitWrite(at, frames, false);
            return S_OK;
        }
        if (!mixed || matrix.RowsIdentity(firstChannel, count))
            return playbackRing.Transfer(frames, true, firstChannel, hostCount, layouts,
                                         hostBuffers, 0, count, 0);
        // TransferMixed can return a positive count, which is turned into S_OK because callers
        // expect a status.
        const LONG written = playbackRing.TransferMixed(
            frames, 0, {hostCount, layouts}, hostBuffers, 0, count, matrix.RowsFrom(firstChannel));
        return written < 0 ? written : S_OK;
    });
}

// Silences what has been written between the device position and the given position, in both rings
// and in the bounce copies already handed out.
void IsoStreamEngine::WithdrawAhead(LONG position) {
    if (position < 0)
        return;
    QueuedLock guard(lock);
    const ULONG ring = playbackRing.Frames();
    if (ring == 0 || static_cast<ULONG>(position) >= ring)
        return;
    // Distance ahead of the device, modulo the ring: with 480 frames, the device at 470 and
    // position 20 it is 30. Adding ring first keeps the unsigned difference from wrapping below
    // zero.
    const ULONG ahead = (static_cast<ULONG>(position) + ring - devicePosition) % ring;
    // A position behind the device (or from before a ring clear) has nothing left to withdraw.
    if (ahead == 0 || ahead > playbackRing.FramesFrom(devicePosition))
        return;
    playbackRing.SilenceAll(devicePosition, ahead);
    mixRing.SilenceAll(devicePosition, ahead);
    SyncBounces(devicePosition, ahead);
}

// Writes the monitoring mix of the capture inputs. It takes no lock itself: FeedInputs calls it
// inside ProcessCycle's hold. The matrix rows of the inputs follow those of the host playback
// channels, hence the row offset host.
HRESULT IsoStreamEngine::MixInputsToPlayback(LONG* position, void* const* captureBuffers,
                                             ULONG frames) {
    if (!HasStorage())
        return S_OK;
    return WriteAhead(position, frames, [&](ULONG at) -> HRESULT {
        const ULONG host = config.hostPlaybackChannels;
        const ULONG n = inputChannelCount;
        // Rows the matrix does not have route nowhere.
        if (captureBuffers == nullptr || n == 0 || MatrixRowsAvailable(host, n) != n ||
            matrix.RowsSilent(host, n)) {
            playbackRing.CommitWrite(at, frames, false);
            return S_OK;
        }
        const LONG written =
            playbackRing.TransferMixed(frames, 0, {inputSubStreams, config.captureSubStreams},
                                       captureBuffers, 0, n, matrix.RowsFrom(host));
        return written < 0 ? written : S_OK;
    });
}

// Loopback needs no copy: the capture buffers from inputSubStreams on are pointed into the
// playback ring. The frames there must therefore stay intact until the clients have read them.
void IsoStreamEngine::PrepareLoopback(LONG* position, void** captureBuffers, ULONG frames) {
    if (!HasStorage())
        return;
    const ULONG at = static_cast<ULONG>(*position);
    if (captureBuffers != nullptr) {
        for (ULONG j = inputSubStreams; j < config.captureSubStreamCount; ++j) {
            BYTE* address = nullptr;
            ULONG bytesToEnd = 0;
            BYTE* blockStart = nullptr;
            ULONG bytesBefore = 0;
            if (playbackRing.SubStreamSpan(j, at, address, bytesToEnd, blockStart, bytesBefore) >=
                0)
                captureBuffers[j] = address;
        }
    }
    *position = static_cast<LONG>(Advance(at, frames));
}

// The device cycle.

IsoStreamEngine::CycleStart IsoStreamEngine::BeginCycle(ULONG cycleFrames, ULONG consumedFrames,
                                                        ULONG extraLead, ULONG flags) {
    // Does the bookkeeping of one cycle under the lock and returns a snapshot that ProcessCycle
    // can use after releasing it.
    CycleStart start{};
    start.flags = flags;
    // The totals count without ring storage too: a device without playback channels still opens
    // the start gate for its capture clients.
    framesPlayed += consumedFrames;
    framesCaptured += cycleFrames;
    if (HasStorage()) {
        // Taken before the read position moves, so that loopback starts with the frames this cycle
        // consumed.
        start.readBefore = playbackRing.ReadPosition();
        playbackRing.AdvanceRead(consumedFrames, false, true);
        mixRing.AdvanceRead(consumedFrames, false, true);
        // More frames may have been played than captured, and both totals wrap: the offset is
        // their signed difference, reduced modulo the ring.
        const LONG64 ringFrames = playbackRing.Frames();
        // With 1000 captured, 1040 played and a lead of 96 the offset is 56. With a lead of 24 it
        // is -16, which becomes 464 in a ring of 480 frames.
        LONG64 offset = LONG64{static_cast<LONG>(framesCaptured - framesPlayed)} +
                        config.playbackLeads[rateIndex] + extraLead;
        offset %= ringFrames;
        if (offset < 0)
            offset += ringFrames;
        devicePosition = Advance(playbackRing.ReadPosition(), static_cast<ULONG64>(offset));
    }
    // No more than cycleFrames are cleared per cycle, since loopback also advances by cycleFrames
    // and has yet to read the rest. A cycle of 48 that consumed 56 clears 48 and owes 8; the next,
    // with 40 consumed, clears 40 + 8 and owes nothing.
    if (cycleFrames > consumedFrames) {
        const ULONG repaid = std::min(cycleFrames - consumedFrames, silenceDebt);
        start.toSilence = consumedFrames + repaid;
        silenceDebt -= repaid;
    } else {
        silenceDebt += consumedFrames - cycleFrames;
        start.toSilence = cycleFrames;
    }
    // The gate opens once startDelayMs of audio has been captured: 20 ms at 48000 Hz is 960
    // frames. A pending discontinuity is reported with that cycle alone, as it is cleared here.
    if (!started && framesCaptured >= startDelayMs * rate / 1000) {
        started = true;
        if (discontinuity) {
            start.flags |= RestartFlag;
            discontinuity = false;
        }
    }
    start.generation = config.generation;
    start.devicePosition = devicePosition;
    start.rate = rate;
    return start;
}

void IsoStreamEngine::FeedInputs(ULONG readBefore, void** captureBuffers, ULONG frames) {
    // A negative position means unplaced, here and for monitorPosition below.
    if (loopbackPosition < 0)
        loopbackPosition = static_cast<LONG>(readBefore);
    // Fills in the loopback pointers before ProcessCycle passes captureBuffers on to the listener.
    PrepareLoopback(&loopbackPosition, captureBuffers, frames);
    if (peaksInUse && captureBuffers != nullptr) {
        // Capture channels follow the host playback channels in inputPeaks; the latter are filled
        // from the mix ring in SilenceConsumed.
        QueuedLock peaks(inputPeaksLock);
        UpdateCapturePeaks(config.CaptureList(), config.hostPlaybackChannels, frames,
                           captureBuffers);
    }
    if (monitorPosition < 0)
        monitorPosition = static_cast<LONG>(devicePosition);
    if (matrixInUse)
        MixInputsToPlayback(&monitorPosition, captureBuffers, frames);
}

// Meters the played frames and then clears them; in the other order the meters would read silence.
// Uncleared samples would play again one ring later wherever no writer replaces them.
void IsoStreamEngine::SilenceConsumed(ULONG frames) {
    if (peaksInUse) {
        {
            QueuedLock peaks(inputPeaksLock);
            MeasureRingPeaks(mixRing, silencePosition, frames, inputPeaks);
        }
        QueuedLock peaks(outputPeaksLock);
        MeasureRingPeaks(playbackRing, silencePosition, frames, outputPeaks);
    }
    playbackRing.SilenceAll(silencePosition, frames);
    mixRing.SilenceAll(silencePosition, frames);
    silencePosition = Advance(silencePosition, frames);
}

// Runs one device cycle in three steps: bookkeeping and inputs under the lock, the listener
// without it, then clearing under it again. cycleLock is held throughout, so cycles cannot
// overlap. Returns 1 until the start gate has opened, and -1 when nothing needs the stream.
LONG IsoStreamEngine::ProcessCycle(LONG, void** captureBuffers, ULONG cycleFrames, ULONG flags,
                                   ULONG consumedFrames, ULONG extraLead) {
    QueuedLock cycle(cycleLock);
    CycleStart start;
    bool serve = false;
    {
        QueuedLock guard(lock);
        start = BeginCycle(cycleFrames, consumedFrames, extraLead, flags);
        serve = started;
        if (serve)
            FeedInputs(start.readBefore, captureBuffers, cycleFrames);
    }

    LONG result = 1;
    if (serve) {
        // Loaded once, so that the pointer tested is the one called. The engine's lock is free
        // here because ProcessPlayback takes it.
        IsoStreamEngineListener* l = listener.load();
        if (l != nullptr && HasRunningClients())
            result = l->ProcessPeriod(start.generation, captureBuffers, cycleFrames,
                                      start.devicePosition, start.flags);
        else if (streamingApplied)
            result = static_cast<LONG>(start.rate / 1000); // keeps the stream alive
        else
            result = -1;
    }

    // Clearing waits until the listener has returned, as the loopback buffers point at these very
    // frames.
    QueuedLock guard(lock);
    SilenceConsumed(start.toSilence);
    return result;
}

// Meters.

void IsoStreamEngine::UpdateCapturePeaks(const SubStreamList& capture, ULONG firstPeak,
                                         ULONG frames, void* const* captureBuffers) {
    // The caller holds inputPeaksLock. Find gives the first included channel, and later
    // sub-streams are scanned from channel 0.
    ULONG subStream = 0;
    ULONG channel = 0;
    if (capture.Find(subStream, channel) < 0)
        return;
    ULONG* peaks = inputPeaks.Values();
    ULONG peak = firstPeak;
    for (; subStream < capture.count; ++subStream, channel = 0) {
        const SubStreamLayout& layout = capture.layouts[subStream];
        ULONG start = 0;
        ULONG length = 0;
        for (; BitSet32::NextRun(layout, channel, start, length); channel = start + length) {
            // Stops before writing past the table, which may also be empty.
            if (ULONG64{peak} + length > inputPeaks.Count())
                return;
            const ChannelRun run{layout.format, layout.channels, start, length};
            // Each run of adjacent channels takes the next words: from peak 8, a run of 2 fills 8
            // and 9 and the next run starts at 10.
            UpdatePeaks(frames, &run, captureBuffers[subStream], peaks + peak);
            peak += length;
        }
    }
}

// Meters a span of the ring, with words numbered in run table order. The caller holds the lock of
// the table.
void IsoStreamEngine::MeasureRingPeaks(const MultiRingBuffer& ring, ULONG position, ULONG frames,
                                       PeakTable& table) {
    if (ring.Frames() == 0 || frames == 0)
        return;
    ULONG* peaks = table.Values();
    ULONG peak = 0;
    for (ULONG e = 0; e < ring.RunCount(); ++e) {
        const ChannelRunEntry& entry = ring.RunTable()[e];
        if (ULONG64{peak} + entry.run.channelCount > table.Count())
            return;
        BYTE* address = nullptr;
        ULONG firstBytes = 0;
        BYTE* wrapAddress = nullptr;
        ULONG wrapBytes = 0;
        if (ring.MapPacket(entry.subStream, position, address, firstBytes, wrapAddress, wrapBytes,
                           false, true) < 0)
            return;
        // A span that crosses the ring's end is metered in two parts into the same words: 192
        // bytes at 8 per frame give 24 frames, and the other 24 of 48 come from wrapAddress.
        const ULONG head = std::min(frames, firstBytes / ring.FrameBytes(entry.subStream));
        UpdatePeaks(head, &entry.run, address, peaks + peak);
        if (frames > head && wrapAddress != nullptr)
            UpdatePeaks(frames - head, &entry.run, wrapAddress, peaks + peak);
        peak += entry.run.channelCount;
    }
}

// Asking for peaks also turns metering on for the coming cycles. The locks are taken in the order
// SilenceConsumed uses, engine lock first and table lock second; reversing them could deadlock.
// count carries the capacity in and the words copied out.
HRESULT IsoStreamEngine::TakePeaks(PeakTable& table, KSPIN_LOCK& tableLock, ULONG* out,
                                   ULONG* count) {
    peaksInUse = true;
    QueuedLock guard(lock);
    QueuedLock peaks(tableLock);
    *count = table.Take(out, *count);
    return S_FALSE;
}

HRESULT IsoStreamEngine::GetInputPeaks(ULONG* out, ULONG* count) {
    return TakePeaks(inputPeaks, inputPeaksLock, out, count);
}

HRESULT IsoStreamEngine::GetOutputPeaks(ULONG* out, ULONG* count) {
    return TakePeaks(outputPeaks, outputPeaksLock, out, count);
}
