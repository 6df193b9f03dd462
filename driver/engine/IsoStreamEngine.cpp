// Construction, configuration, rates, the routing matrix, streaming control and resets. The
// transfer and cycle paths are in IsoStreamEngineCycle.cpp.
#include "driver/engine/IsoStreamEngine.h"

#include "driver/QueuedLock.h"
#include "platform/base/Status.h"

#include <algorithm>

// Holds the engine's control side: taking a configuration, switching rates, editing the routing
// matrix, starting and stopping the stream, and resetting positions and rings. Taking a
// configuration sizes both rings, the matrix and the peak tables from it, and then tells the
// listener and the runtime. Code that needs several locks takes the cycle lock first, then the
// engine lock, then a peak lock or the streaming lock. Results the listener needs are copied to
// locals under the engine lock and reported once it is released. Stream requests combine two
// wishes, the kept-streaming setting and running clients, and either one keeps the stream on.
IsoStreamEngine::IsoStreamEngine(IUsbDeviceRuntime* runtime) : runtime(runtime) {
    KeInitializeSpinLock(&lock);
    KeInitializeSpinLock(&cycleLock);
    KeInitializeSpinLock(&inputPeaksLock);
    KeInitializeSpinLock(&outputPeaksLock);
    KeInitializeSpinLock(&streamingLock);
}

IsoStreamEngine::~IsoStreamEngine() {
    Shutdown();
}

// Taking the cycle lock first waits out a running cycle, so none can be using the rings, matrix or
// runtime pointer while they go away.
void IsoStreamEngine::Shutdown() {
    QueuedLock cycle(cycleLock);
    QueuedLock guard(lock);
    listener = nullptr;
    rate = 0;
    runtime = nullptr;
    {
        QueuedLock peaks(inputPeaksLock);
        inputPeaks.Free();
    }
    {
        QueuedLock peaks(outputPeaksLock);
        outputPeaks.Free();
    }
    matrix.Free();
    playbackRing.Configure(0, 0, nullptr, 0);
    mixRing.Configure(0, 0, nullptr, 0);
}

void IsoStreamEngine::SetListener(IsoStreamEngineListener* newListener) {
    QueuedLock cycle(cycleLock);
    QueuedLock guard(lock);
    listener = newListener;
}

void IsoStreamEngine::SetStartDelayMs(ULONG ms) {
    QueuedLock cycle(cycleLock);
    startDelayMs = ms;
}

// The pointer is loaded once, so the null check and the call see the same listener even if it is
// replaced in between.
void IsoStreamEngine::Report(ULONG code) {
    if (IsoStreamEngineListener* l = listener.load())
        l->StreamEvent(code);
}

// The 64-bit sum cannot wrap before the modulo: in a ring of 1000 frames, position 990 plus 25
// gives 15. Without a ring the plain sum is returned, which avoids a division by zero.
ULONG IsoStreamEngine::Advance(ULONG position, ULONG64 frames) const {
    const ULONG ringFrames = playbackRing.Frames();
    if (ringFrames == 0)
        return static_cast<ULONG>(position + frames);
    return static_cast<ULONG>((position + frames) % ringFrames);
}

// A negative position marks a writer that has no place in the ring yet, so it is passed through
// unchanged.
LONG IsoStreamEngine::AdvancePosition(LONG position, ULONG frames) {
    if (position < 0)
        return position;
    QueuedLock guard(lock);
    return static_cast<LONG>(Advance(static_cast<ULONG>(position), frames));
}

// Configuration.

namespace {

constexpr ULONG MixSubStreamChannels = 32;

} // namespace

HRESULT IsoStreamEngine::GetStreamConfig(StreamConfig* out) {
    QueuedLock guard(lock);
    *out = config;
    return S_OK;
}

// Lock held. The delay counts in milliseconds: a minimum lead of 64, a last rate of 192000 and a
// delay of 5 give 192 + 960 = 1152 frames. Using the last table entry instead of the current rate
// lets SetRateIndex switch rates without resizing the rings, but relies on the highest rate being
// last.
ULONG IsoStreamEngine::SafetyFramesLocked() {
    ULONG frames = 3 * config.minLeadFrames;
    if (config.rateCount > 0) {
        const ULONG delay = runtime != nullptr ? runtime->GetTransferDelay() : 0;
        // A signed 32-bit product and a truncating division.
        const LONG product = static_cast<LONG>(config.rates[config.rateCount - 1] * delay);
        frames += static_cast<ULONG>(product / 1000);
    }
    return frames;
}

ULONG IsoStreamEngine::GetSafetyFrames() {
    QueuedLock guard(lock);
    return SafetyFramesLocked();
}

// Must run after each change of the configuration, because the matrix size and the loopback count
// are computed from these two values. The offset is only there for Locate to fill in.
void IsoStreamEngine::UpdateDerivedCounts() {
    const SubStreamList capture = config.CaptureList();
    ULONG offset = 0;
    inputSubStreams = capture.Locate(config.inputChannels, offset);
    inputChannelCount = capture.CountRange(0, inputSubStreams);
}

ULONG IsoStreamEngine::InputSubStreams() {
    QueuedLock guard(lock);
    return inputSubStreams;
}

ULONG IsoStreamEngine::LoopbackSubStreams() {
    QueuedLock guard(lock);
    return config.captureSubStreamCount - inputSubStreams;
}

ULONG IsoStreamEngine::InputChannels() {
    QueuedLock guard(lock);
    return inputChannelCount;
}

// Needs the cycle lock and the engine lock. A failed step sets the status but does not stop the
// later ones, so the configuration and rate are taken in any case; when several steps fail, the
// last failure is returned.
HRESULT IsoStreamEngine::TakeConfigLocked(const StreamConfig& newConfig, ULONG overhang,
                                          bool& rateChanged) {
    HRESULT status = S_OK;
    matrix.Resize(0, 0);
    config = newConfig;
    // Keeps the selected index when the new table still has it: index 5 with four rates becomes 3.
    // The subtraction relies on a non-zero rate count, which SetStreamConfig checks.
    if (rateIndex >= config.rateCount)
        rateIndex = config.rateCount - 1;
    UpdateDerivedCounts();
    // Reads the configuration copied above, so it cannot move ahead of that copy.
    const ULONG frames = SafetyFramesLocked();
    const ULONG host = config.hostPlaybackChannels;

    HRESULT ringStatus = S_OK;
    if (host == 0) {
        mixRing.Configure(0, 0, nullptr, overhang);
        ringStatus = playbackRing.Configure(0, 0, nullptr, overhang);
    } else {
        // The host channels side by side in 32-bit samples, in sub-streams of at most 32
        // channels; channel numbers run across them.
        const ULONG mixCount = (host + MixSubStreamChannels - 1) / MixSubStreamChannels;
        // 40 host channels give a mixCount of (40 + 31) / 32 = 2, with layouts of 32 and 8
        // channels.
        SubStreamLayout mixLayouts[BufferPool::MaxSubStreams];
        for (ULONG i = 0; i < std::min(mixCount, BufferPool::MaxSubStreams); ++i)
            mixLayouts[i] = {S32LE, std::min(MixSubStreamChannels, host - i * MixSubStreamChannels),
                             0, 0};
        ringStatus = mixRing.Configure(frames, mixCount, mixLayouts, overhang);
        // The playback ring is configured only if the mix ring succeeded, so a mix ring failure is
        // not overwritten by a later success.
        if (ringStatus >= 0)
            ringStatus = playbackRing.Configure(frames, config.playbackSubStreamCount,
                                                config.playbackSubStreams, overhang);
    }
    if (ringStatus < 0)
        status = RingFailed;

    // Host channel i to output channel i at unity; device inputs go nowhere. More than 32 rows
    // cannot be had: the matrix then stays empty.
    const ULONG columns = playbackRing.TotalChannels();
    // The column count comes from the ring just configured, so this has to follow it. Host rows
    // come first: with 8 host channels and 4 device inputs, the inputs are rows 8 to 11.
    if (!matrix.Resize(host + inputChannelCount, columns)) {
        status = E_OUTOFMEMORY;
    } else {
        matrix.FillPattern(0, host, 0, columns, 1, UnityGain);
        matrix.FillPattern(host, inputChannelCount, 0, columns, 0, 0);
    }
    {
        QueuedLock peaks(inputPeaksLock);
        // One entry per host capture channel plus one per host playback channel.
        if (!inputPeaks.Allocate(config.hostCaptureChannels + host))
            status = E_OUTOFMEMORY;
    }
    {
        QueuedLock peaks(outputPeaksLock);
        if (!outputPeaks.Allocate(config.PlaybackList().IncludedChannels()))
            status = E_OUTOFMEMORY;
    }

    const ULONG newRate = config.rates[rateIndex];
    // Compares rates in Hz, not indexes, so the same rate at another index is not reported as a
    // change. Before the first configuration the rate is 0.
    rateChanged = newRate != rate;
    rate = newRate;
    return status;
}

HRESULT IsoStreamEngine::SetStreamConfig(const StreamConfig* newConfig) {
    if (runtime != nullptr && runtime->IsConfigured())
        return E_FAIL;
    // Every configuration has a rate: the rate index and the per-rate tables depend on it.
    if (newConfig == nullptr || newConfig->rateCount == 0)
        return E_INVALIDARG;
    // Any transfer of up to this many frames can be read contiguously from any ring position.
    const ULONG overhang = runtime != nullptr ? runtime->GetFrameTime() : 0;

    HRESULT status = S_OK;
    bool rateChanged = false;
    ULONG takenRate = 0;
    StreamConfig taken;
    {
        // No cycle runs while a configuration is taken and reported: the listener hears of each
        // in order, before the rings are cleared, and may call back into the engine.
        QueuedLock cycle(cycleLock);
        {
            // The inner scope ends before the listener is called, because its callback may use
            // engine methods that take this lock, and a spin lock cannot be taken twice by its
            // holder.
            QueuedLock guard(lock);
            status = TakeConfigLocked(*newConfig, overhang, rateChanged);
            taken = config;
            takenRate = rate;
        }
        if (IsoStreamEngineListener* l = listener.load())
            l->ConfigChanged(&taken);
    }
    // ClearRings takes the cycle lock itself, so it has to wait until the scope above has released
    // it.
    ClearRings(false);
    if (runtime != nullptr)
        runtime->SetStreamConfig(taken);
    if (rateChanged)
        if (IsoStreamEngineListener* l = listener.load())
            l->RateChanged(taken.generation, takenRate);
    return status;
}

// Rates.

ULONG IsoStreamEngine::GetRateIndex(LONG* generation, ULONG* index) {
    QueuedLock guard(lock);
    if (generation != nullptr)
        *generation = config.generation;
    if (index != nullptr)
        *index = rateIndex;
    return rate;
}

// The engine lock is held across pause, switch and resume, so no configuration can be taken in
// between and the index stays valid for the generation checked.
ULONG IsoStreamEngine::SetRateIndex(LONG* generation, ULONG index) {
    bool changed = false;
    LONG current = 0;
    ULONG result = 0;
    {
        QueuedLock guard(lock);
        if (*generation == config.generation && index < config.rateCount && index != rateIndex) {
            PauseForRateChange();
            const NTSTATUS status = runtime != nullptr ? runtime->SetRateIndex(*generation, index)
                                                       : STATUS_UNSUCCESSFUL;
            // Index and rate move only after the runtime has accepted the switch. On refusal, or
            // without a runtime, the old rate stays and streaming is resumed all the same.
            if (NT_SUCCESS(status)) {
                rateIndex = index;
                rate = config.rates[index];
                changed = true;
            }
            ResumeAfterRateChange();
        } else {
            *generation = config.generation;
        }
        current = config.generation;
        result = rate;
    }
    if (changed)
        if (IsoStreamEngineListener* l = listener.load())
            l->RateChanged(current, result);
    return result;
}

// The routing matrix.

HRESULT IsoStreamEngine::GetMatrixRow(ULONG row, ULONG firstColumn, ULONG count, Gain* cells) {
    QueuedLock guard(lock);
    // The sum is widened to 64 bits because in 32 bits a first column of 0xFFFFFFFF with a count
    // of 2 would wrap to 1 and pass the check.
    if (row >= matrix.Rows() || ULONG64{firstColumn} + count > matrix.Columns())
        return E_INVALIDARG;
    for (ULONG c = 0; c < count; ++c)
        cells[c] = matrix.Cell(row, firstColumn + c);
    return S_OK;
}

HRESULT IsoStreamEngine::SetMatrixRow(ULONG row, ULONG firstColumn, ULONG count,
                                      const Gain* cells) {
    matrixInUse = true;
    QueuedLock guard(lock);
    if (row >= matrix.Rows() || ULONG64{firstColumn} + count > matrix.Columns())
        return E_INVALIDARG;
    matrix.SetCells(row, cells, firstColumn, count);
    return S_OK;
}

// Streaming control.

HRESULT IsoStreamEngine::RequestStreaming(ULONG state) {
    if (runtime != nullptr)
        runtime->RequestStreaming(state);
    return S_OK;
}

bool IsoStreamEngine::HasRunningClients() {
    IsoStreamEngineListener* l = listener.load();
    return l != nullptr && l->IsStreaming();
}

// Callers hold the streaming lock. Switching off while clients run only records the wish; the
// stream goes on for them, and the last client's stop then finds the flag clear in
// SetStreamingState and ends it.
HRESULT IsoStreamEngine::ApplyStreaming(bool on) {
    streamingApplied = on;
    if (!on && HasRunningClients())
        return S_OK;
    return RequestStreaming(on ? 1 : 0);
}

HRESULT IsoStreamEngine::SetStreamingState(LONG state) {
    switch (state) {
    case 0: {
        // Kept streaming wins over the last client's stop.
        QueuedLock streaming(streamingLock);
        if (!streamingApplied)
            RequestStreaming(0);
        return S_OK;
    }
    case 1:
    case 2:
        return RequestStreaming(static_cast<ULONG>(state));
    default:
        return E_FAIL;
    }
}

HRESULT IsoStreamEngine::GetKeepStreaming(UCHAR* out) {
    QueuedLock streaming(streamingLock);
    *out = keepStreaming;
    return S_OK;
}

HRESULT IsoStreamEngine::SetKeepStreaming(ULONG value) {
    QueuedLock streaming(streamingLock);
    // Only the low byte counts, so 256 is taken as 0.
    const UCHAR keep = static_cast<UCHAR>(value);
    if (keep == keepStreaming)
        return S_OK;
    keepStreaming = keep;
    return ApplyStreaming(keep != 0);
}

// SetRateIndex calls this with the engine lock held, which is why the running-client query behind
// it has to be lock-free. Without kept streaming there is nothing to pause.
HRESULT IsoStreamEngine::PauseForRateChange() {
    QueuedLock streaming(streamingLock);
    return keepStreaming != 0 ? ApplyStreaming(false) : S_OK;
}

HRESULT IsoStreamEngine::ResumeAfterRateChange() {
    QueuedLock streaming(streamingLock);
    return keepStreaming != 0 ? ApplyStreaming(true) : S_OK;
}

// Resets.

void IsoStreamEngine::ResetPositions(bool markDiscontinuity) {
    {
        QueuedLock cycle(cycleLock);
        QueuedLock guard(lock);
        lastTransferId = -1;
        lastTransferFrames = 0;
        framesCaptured = 0;
        framesPlayed = 0;
        bounceHead = 0;
        bounceTail = 0;
        // Must precede the clearing of the started flag below: only a reset that interrupts a
        // started stream counts as a discontinuity.
        if (markDiscontinuity && started)
            discontinuity = true;
        started = false;
        monitorPosition = -1;
        loopbackPosition = -1;
        silencePosition = 0;
        silenceDebt = 0;
    }
    // Sent after both locks are released, so the listener may call back into the engine.
    Report(IsoStreamEngineListener::PositionsReset);
}

// The restart argument changes only the event reported; the clearing is the same. Both rings and
// the submit position are reset under one hold of the locks, so no cycle or submission sees a
// half-cleared state.
void IsoStreamEngine::ClearRings(bool restart) {
    {
        QueuedLock cycle(cycleLock);
        QueuedLock guard(lock);
        playbackRing.Clear();
        mixRing.Clear();
        submitPosition = 0;
        // Transfers of the cleared rings need no more syncing, and a stopped transport may free
        // the buffers their entries point into.
        bounceHead = 0;
        bounceTail = 0;
    }
    Report(restart ? IsoStreamEngineListener::RingsClearedForRestart
                   : IsoStreamEngineListener::RingsCleared);
}
