/*
 * Moves captured device frames into the buffers of a capture client. Configure prepares the
 * layouts and a copy plan; Transfer then fills the current buffer each cycle, keeps surplus frames
 * in a ring and tells the listener when the buffer is full. SetTransferBuffer supplies the next
 * buffer and first drains the ring into it, so the frames stay in order. A client without channels
 * takes the same path but only counts frames, in ringFill.
 */
#include "driver/engine/RingStreamClient.h"

#include "driver/QueuedLock.h"
#include "driver/dsp/Dispatchers.h"
#include "driver/engine/HostLayout.h"
#include "driver/engine/StreamConfig.h"
#include "platform/base/Status.h"

#include <algorithm>

void RingStreamClient::SetRunning(bool run) {
    QueuedLock guard(lock);
    running = run;
    if (!run) {
        transferred = 0;
        // Frames of this run must not reach the next one, whose first SetTransferBuffer would
        // drain them.
        ring.Clear();
        ringFill = 0;
        position = -1;
        pendingState = 0;
    }
}

HRESULT RingStreamClient::Configure(const StreamConfig& config, ULONG newFrames,
                                    ULONG bytesPerSample, ULONG newChannels, ULONG first, ULONG,
                                    ULONG) {
    QueuedLock guard(lock);
    if (running)
        return E_FAIL;
    generation = config.generation;
    deviceLayout = config.CaptureList();
    frames = newFrames;
    format = HostFormat(bytesPerSample);
    interleaved = newChannels > 0;
    channels = newChannels > 0 ? newChannels : config.hostCaptureChannels;
    firstChannel = first;
    hostLayout.count = BuildHostLayouts(format, interleaved ? channels : 0, channels, hostLayouts);
    // Needs deviceLayout, hostLayout, channels and firstChannel, so it comes after all of them are
    // set.
    PlanCapture();
    const HRESULT status = ring.Configure(frames, hostLayout.count, hostLayouts, 1);
    ringFill = 0;
    return status < 0 ? status : S_OK;
}

HRESULT RingStreamClient::ConfigureChecked(const StreamConfig& config, ULONG newFrames,
                                           ULONG bytesPerSample, ULONG newChannels, ULONG first,
                                           ULONG a, ULONG b) {
    // Uses only the arguments and so needs no lock; Configure takes it itself.
    if (newFrames > config.maxPeriodFrames)
        return E_FAIL;
    return Configure(config, newFrames, bytesPerSample, newChannels, first, a, b);
}

ULONG RingStreamClient::FramesToEnd() {
    QueuedLock guard(lock);
    return FramesToEndLocked();
}

bool RingStreamClient::HasRoom() {
    QueuedLock guard(lock);
    return transferred < frames;
}

RingStreamClient::CycleState RingStreamClient::GetCycleState() {
    QueuedLock guard(lock);
    return {running, generation, position, pendingState, FramesToEndLocked()};
}

ULONG RingStreamClient::FramesToNextEvent() {
    QueuedLock guard(lock);
    // While the buffer fills, the event is its end: 432 of 480 transferred gives 48. Once it is
    // full, the event is a whole period in the ring: 100 waiting gives 380.
    return transferred < frames ? frames - transferred : frames - RingFillLocked();
}

ULONG RingStreamClient::RingFillLocked() {
    if (channels > 0)
        ringFill = ring.FilledFrames();
    return ringFill;
}

ULONG RingStreamClient::RingFill() {
    QueuedLock guard(lock);
    return RingFillLocked();
}

// Free frames of the ring. A client without channels keeps only the count, bounded like a ring of
// one period.
ULONG RingStreamClient::RingSpaceLocked() {
    if (channels > 0)
        return ring.FramesFrom(~ULONG{0});
    // One frame stays unused, as in a ring: with 480 frames and 100 waiting, 379 are free. The
    // test keeps the unsigned difference from wrapping.
    return frames > ringFill + 1 ? frames - ringFill - 1 : 0;
}

HRESULT RingStreamClient::SetTransferBuffer(void* const* newBuffers, ULONG newFrames) {
    QueuedLock guard(lock);
    // A stopped client takes its first target whatever it held before.
    if (running && transferred < frames)
        return E_FAIL;
    if (newFrames > 0)
        frames = newFrames;
    buffers = newBuffers;
    const ULONG waiting = RingFillLocked();
    // With 100 frames waiting and a buffer of 480, the buffer starts with those 100 and
    // transferred becomes 100, so the next Transfer continues behind them.
    const ULONG n = std::min(frames, waiting);
    if (n > 0) {
        if (channels > 0)
            ring.ReadToHost(buffers, 0, n, false, false);
        else
            ringFill -= n;
    }
    transferred = n;
    return S_OK;
}

// Prepares the copy once instead of in each cycle. If no plan can be built, CaptureToHost falls
// back to TransferLayouts.
void RingStreamClient::PlanCapture() {
    capturePlanChannel = firstChannel;
    capturePlanned = channels > 0 && capturePlan.Build(deviceLayout, firstChannel, hostLayout, 0,
                                                       channels, true, false);
}

void RingStreamClient::CaptureToHost(ULONG n, void* const* captureBuffers) {
    if (capturePlanChannel != firstChannel) // moved by SetFirstChannel
        PlanCapture();
    if (!capturePlanned) {
        TransferLayouts(n, channels, false, true, deviceLayout, captureBuffers, firstChannel, 0,
                        hostLayout, buffers, 0, transferred, nullptr);
        return;
    }
    for (ULONG i = 0; i < capturePlan.stepCount; ++i)
        RunPlannedStep(n, capturePlan, i, deviceLayout, captureBuffers, 0, hostLayout, buffers,
                       transferred, S_OK);
}

// Takes one cycle of capture frames. They go to the host buffer first, and what does not fit goes
// to the ring.
LONG RingStreamClient::Transfer(ULONG cycleFrames, void* const* captureBuffers,
                                LONG cycleGeneration) {
    bool done = false;
    bool overflow = false;
    {
        QueuedLock guard(lock);
        if (cycleGeneration != generation)
            return E_FAIL;
        const bool moves = channels > 0;
        if (moves && deviceLayout.IncludedChannels() == 0)
            return S_FALSE;
        if (moves && captureBuffers == nullptr)
            return E_FAIL;
        if (cycleFrames == 0)
            return S_OK;

        ULONG rest = cycleFrames;
        ULONG sourceOffset = 0;
        const ULONG missing = FramesToEndLocked();
        if (missing > 0) {
            // With 460 of 480 transferred and a cycle of 48, 20 frames complete the buffer and the
            // other 28 go to the ring from source offset 20.
            const ULONG k = std::min(cycleFrames, missing);
            if (moves)
                CaptureToHost(k, captureBuffers);
            transferred += k;
            if (transferred >= frames) {
                done = true;
                rest = cycleFrames - k;
                sourceOffset = k;
            }
        } else {
            // The full buffer has not been replaced yet, so the whole cycle goes to the ring and
            // the listener is called again.
            done = true;
        }

        // The frames beyond a full host buffer wait in the ring for the next one.
        if (done && rest > 0) {
            const ULONG space = RingSpaceLocked();
            // When the ring is short of space, the newest frames are dropped and the older ones
            // kept.
            if (space < rest) {
                overflow = true;
                rest = space;
            }
            if (moves)
                ring.Transfer(rest, false, 0, deviceLayout.count, deviceLayout.layouts,
                              captureBuffers, firstChannel, channels, sourceOffset);
            else
                ringFill += rest;
        }
    }
    // Both calls come after the lock is released, so the listener can call methods that take it,
    // such as SetTransferBuffer.
    if (overflow)
        NotifyStatus(StreamClientListener::StatusOverflow);
    if (done && listener != nullptr)
        listener->ProcessPeriod(this);
    return static_cast<LONG>(cycleFrames);
}

void RingStreamClient::NotifyStatus(ULONG bits) {
    if (listener != nullptr)
        listener->StatusChanged(this, bits);
}
