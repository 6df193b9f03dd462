/*
 * Plays the device's side of the stream engine: it keeps a fixed set of transfers in flight,
 * completes the oldest on each cycle and submits it again under the next id. A cycle records what
 * the playback buffers held, fills the capture buffers with a computable pattern and lets the
 * engine process both. Cycles run from a 1 ms timer when the options ask for one; otherwise the
 * caller has to drive them.
 */
#include "tests/driver/engine/TransportStandIn.h"

#include "tests/driver/engine/EngineTestSupport.h"

#include <cstring>

namespace EngineTest {

TransportStandIn::TransportStandIn(IsoStreamEngine& engine, const StreamConfig& config,
                                   Options options)
    : engine(engine), config(config), options(options), transfers(options.inFlight),
      sent(config.playbackSubStreamCount) {
    const SubStreamList playback = config.PlaybackList();
    for (Transfer& transfer : transfers) {
        transfer.sent.assign(playback.count, nullptr);
        for (ULONG s = 0; s < playback.count; ++s)
            transfer.own.emplace_back(playback.layouts[s].FrameBytes() * options.framesPerTransfer);
    }
    inputSubStreams = engine.InputSubStreams();
    const SubStreamList capture = config.CaptureList();
    for (ULONG s = 0; s < capture.count; ++s)
        captureData.emplace_back(capture.layouts[s].FrameBytes() * options.framesPerTransfer);
    captureBuffers.assign(capture.count, nullptr);
    KeInitializeTimer(&timer);
    KeInitializeDpc(&dpc, TimerRoutine, this);
}

TransportStandIn::~TransportStandIn() {
    if (armed)
        Stop();
}

// The engine may replace the pointer it is given, so the value left in buffer is what the transfer
// sends. lastId moves on only after the loop, so every sub-stream is submitted with the same
// previous id.
void TransportStandIn::Submit(Transfer& transfer, LONG id) {
    transfer.id = id;
    for (ULONG s = 0; s < transfer.own.size(); ++s) {
        void* buffer = options.offerBuffers ? transfer.own[s].data() : nullptr;
        engine.SubmitPlaybackTransfer(id, options.framesPerTransfer, s, &buffer, options.forceCopy,
                                      lastId, options.framesPerTransfer);
        transfer.sent[s] = buffer;
    }
    lastId = id;
}

void TransportStandIn::Start(bool restart) {
    engine.ResetPositions(restart);
    AtDispatch([&] {
        for (Transfer& transfer : transfers)
            Submit(transfer, lastId + 1);
    });
    // The loop above gave transfers[0] the lowest id. This must be set before the timer is armed,
    // because the first cycle completes transfers[oldest].
    oldest = 0;
    if (!options.ownTimer)
        return;
    LARGE_INTEGER due;
    due.QuadPart = -10'000; // 1 ms from now
    KeSetTimerEx(&timer, due, 1, &dpc);
    armed = true;
}

void TransportStandIn::Stop() {
    if (armed) {
        // Cancelling first keeps the periodic timer from queuing another DPC; the flush then waits
        // out one already queued or running, so ClearRings cannot overlap a cycle. The flush
        // requires PASSIVE_LEVEL.
        KeCancelTimer(&timer);
        KeFlushQueuedDpcs();
        armed = false;
    }
    engine.ClearRings(false);
}

void TransportStandIn::TimerRoutine(PKDPC, PVOID context, PVOID, PVOID) {
    static_cast<TransportStandIn*>(context)->Cycle();
}

void TransportStandIn::Cycle() {
    const ULONG frames = options.framesPerTransfer;
    Transfer& done = transfers[oldest];
    // What the device reads at the transfer's frame time; a transfer without a buffer plays
    // silence.
    for (ULONG s = 0; s < done.sent.size(); ++s) {
        const size_t bytes = done.own[s].size();
        const BYTE* data = static_cast<const BYTE*>(done.sent[s]);
        if (!options.recordSent)
            break;
        if (data != nullptr)
            sent[s].insert(sent[s].end(), data, data + bytes);
        else
            sent[s].insert(sent[s].end(), bytes, 0);
    }

    const SubStreamList capture = config.CaptureList();
    for (ULONG s = 0; s < capture.count; ++s) {
        if (s >= inputSubStreams) {
            captureBuffers[s] = nullptr; // the engine maps loopback into its ring
            continue;
        }
        const ULONG frameBytes = capture.layouts[s].FrameBytes();
        // The pattern goes by a running frame number, so it continues across transfers: with 8
        // frames per transfer, frame 2 of cycle 3 is frame 26.
        for (ULONG f = 0; f < frames; ++f)
            for (ULONG b = 0; b < frameBytes; ++b)
                captureData[s][f * frameBytes + b] = CaptureByte(s, cycles * frames + f, b);
        captureBuffers[s] = captureData[s].data();
    }
    // Flags apply to one cycle only and are cleared as they are taken.
    const ULONG flags = nextFlags;
    nextFlags = 0;
    lastResult = engine.ProcessCycle(done.id, capture.count > 0 ? captureBuffers.data() : nullptr,
                                     frames, flags, frames, options.extraLead);
    // Copied after the call, so it shows the pointers as ProcessCycle left them.
    lastCaptureBuffers = captureBuffers;
    for (ULONG s = 0; s < done.own.size(); ++s)
        engine.ReleaseBounce(0, 0, s, done.own[s].data());
    // With ids 1 to 3 in flight, transfer 1 returns as 4 and oldest steps to the one holding 2, so
    // completions stay in id order.
    Submit(done, lastId + 1);
    oldest = (oldest + 1) % transfers.size();
    ++cycles;
}

} // namespace EngineTest
