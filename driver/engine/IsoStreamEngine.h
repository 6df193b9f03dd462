// The isochronous streaming engine of one device: it stands between the USB device runtime, which
// owns the isochronous transfers, and the audio stream clients, which the client manager serves.
//
// Model. Every position is a frame index into the playback ring, a ring in the layout of the
// device's OUT stream. Render clients add their frames into it ahead of the device read position;
// OUT transfers are served from it, in place or through a bounce copy that later writes keep up
// to date; device inputs can be mixed into it through the routing matrix; loopback capture reads
// from it. Frames the device has consumed are overwritten with silence, so a region no client
// writes plays silence. A host mix ring of the same size holds the host playback channels side by
// side for their peak meters. The runtime drives the engine from its transfer completions at
// DISPATCH_LEVEL: SubmitPlaybackTransfer for each OUT transfer, ReleaseBounce when one that used a
// copy is done, ProcessCycle once per device cycle (positions, loopback, monitoring, clients,
// silencing).
//
// Locks, all in-stack queued spin locks: cycleLock for a whole ProcessCycle (and while a
// configuration is taken and reported), then lock (the configuration, rate, rings, positions,
// submit state and bounces), then one of the peak locks or the streaming lock. The listener is
// never called with lock held: ProcessPeriod and ConfigChanged run under cycleLock, RateChanged
// and StreamEvent under none. Nothing on the transfer and cycle paths allocates or waits.
#pragma once

#include "driver/dsp/SampleFormat.h"
#include "driver/engine/IsoStreamEngineListener.h"
#include "driver/engine/PeakTable.h"
#include "driver/engine/StreamConfig.h"
#include "driver/ring/MultiRingBuffer.h"
#include "driver/ring/PoolAllocator.h"
#include "driver/ring/RoutingMatrix.h"
#include "driver/runtime/IUsbDeviceRuntime.h"
#include "platform/nt/SpinLock.h"

#include <atomic>

constexpr ULONG EngineRingTag = PoolTag("XiMw");

class IsoStreamEngine {
public:
    static constexpr ULONG BounceSlots = 64;
    static constexpr ULONG PlaybackGranularity = 4096;
    // ProcessCycle flag of the first served cycle after a reset that interrupted service.
    static constexpr ULONG RestartFlag = 0x100;
    // ProcessPlayback results besides the HRESULTs: writer too far ahead (nothing written, retry
    // next period) and writer fallen behind (nothing written, its frames skipped).
    static constexpr HRESULT TooFarAhead = -1;
    static constexpr HRESULT FellBehind = -2;
    // SetStreamConfig: a ring could not be configured.
    static constexpr HRESULT RingFailed = -3;

    explicit IsoStreamEngine(IUsbDeviceRuntime* runtime);
    ~IsoStreamEngine();
    IsoStreamEngine(const IsoStreamEngine&) = delete;
    IsoStreamEngine& operator=(const IsoStreamEngine&) = delete;

    // Forgets the listener, the rate and the runtime, frees the peak tables and the matrix and
    // destroys both rings.
    void Shutdown();
    // Takes effect between cycles: no cycle runs the old listener after this returns.
    void SetListener(IsoStreamEngineListener* listener);
    void SetStartDelayMs(ULONG ms);

    // Configuration.
    HRESULT GetStreamConfig(StreamConfig* out);
    // 0; 0x80004005 while the runtime is configured for streaming; 0x80070057 for a configuration
    // without rates (nothing changes in either case); -3 when a ring cannot be configured;
    // 0x8007000E when the matrix or a peak table cannot be had (or more than 32 matrix rows are
    // asked for), with the configuration taken all the same.
    HRESULT SetStreamConfig(const StreamConfig* config);
    // Frames of the rings: three minimum leads plus the largest rate's frames over the runtime's
    // transfer delay.
    ULONG GetSafetyFrames();
    // Leading capture sub-streams that hold only device inputs, the loopback sub-streams after
    // them, and the included channels of the input sub-streams (the matrix rows after the host
    // playback rows).
    ULONG InputSubStreams();
    ULONG LoopbackSubStreams();
    ULONG InputChannels();
    // The rate in Hz, with the configuration's generation and the rate index.
    ULONG GetRateIndex(LONG* generation, ULONG* index);
    // Switches to rate `index` of the configuration of *generation; a stale generation, an index
    // at or beyond the rate count or the current index change nothing, and *generation then gets
    // the current generation. Returns the rate after the call.
    ULONG SetRateIndex(LONG* generation, ULONG index);

    // Transfers and cycles: runtime callbacks at DISPATCH_LEVEL.
    //
    // *buffer in: the runtime's own transfer buffer, or null. Out: the address to send (the ring
    // itself, or *buffer holding a copy), or null when nothing can be sent.
    void SubmitPlaybackTransfer(LONG id, ULONG frames, ULONG subStream, void** buffer,
                                bool forceCopy, LONG previousId, ULONG previousFrames);
    // The transfer whose buffer was `destination` completed.
    void ReleaseBounce(ULONG_PTR, ULONG_PTR, ULONG subStream, const void* destination);
    // captureBuffers: one buffer per capture sub-stream (null without capture); the engine fills
    // in the loopback entries. Returns the listener's answer: frames until the next call, or a
    // negative value when the stream can stop.
    LONG ProcessCycle(LONG id, void** captureBuffers, ULONG cycleFrames, ULONG flags,
                      ULONG consumedFrames, ULONG extraLead);

    // Client side, called by the client manager without the engine's lock.
    //
    // Adds one render client's frames at *position and advances it. 0; -1 and -2 as above;
    // 0x8000000A for a negative position or a stale generation. hostChannels 0 means one mono
    // buffer per host playback channel.
    HRESULT ProcessPlayback(LONG generation, LONG* position, const void* const* hostBuffers,
                            ULONG frames, ULONG hostFormat, ULONG hostChannels, ULONG firstChannel);
    // position + frames in ring frames (a writer that skips frames).
    LONG AdvancePosition(LONG position, ULONG frames);
    // Silences the playback frames from the device position up to `position`, a stopping
    // writer's next frame, when that lies ahead of the device position: a writer placed again
    // writes from the device position and must not add to frames it wrote before.
    void WithdrawAhead(LONG position);
    HRESULT SetStreamingState(LONG state);
    HRESULT ApplyStreaming(bool on);
    bool HasRunningClients();
    HRESULT RequestStreaming(ULONG state);

    // Property side.
    HRESULT GetMatrixRow(ULONG row, ULONG firstColumn, ULONG count, Gain* cells);
    HRESULT SetMatrixRow(ULONG row, ULONG firstColumn, ULONG count, const Gain* cells);
    // count in: words wanted; out: words copied. Returns 1. The first read switches metering on.
    HRESULT GetInputPeaks(ULONG* out, ULONG* count);
    HRESULT GetOutputPeaks(ULONG* out, ULONG* count);
    HRESULT GetKeepStreaming(UCHAR* out);
    HRESULT SetKeepStreaming(ULONG value);
    HRESULT PauseForRateChange();
    HRESULT ResumeAfterRateChange();

    // Resets, from the runtime's start and stop.
    void ResetPositions(bool markDiscontinuity);
    void ClearRings(bool restart);

private:
    struct BounceEntry {
        ULONG subStream;
        const BYTE* source;     // the transfer's first frame in the ring
        ULONG firstBytes;       // bytes from source to the ring's end (at most the transfer's)
        const BYTE* wrapSource; // the ring block's start
        ULONG wrapBytes;        // the rest of the transfer after the wrap
        void* destination;      // the copy; null = released
    };

    bool HasStorage() const { return playbackRing.Frames() != 0; }
    ULONG Advance(ULONG position, ULONG64 frames) const;
    ULONG SafetyFramesLocked();
    // Steps of SetStreamConfig under lock: the copy, the rings, the matrix, the meters, the rate.
    HRESULT TakeConfigLocked(const StreamConfig& newConfig, ULONG overhang, bool& rateChanged);
    void UpdateDerivedCounts();
    // The space rule of every writer at position: 0 when frames fit ahead of the read position
    // with minLeadFrames to spare, -1 when too far ahead, -2 when fallen behind.
    HRESULT CheckWriteSpace(ULONG position, ULONG frames);
    // A writer's frames at *position under the space rule: write(position) writes them when they
    // fit, live copies of the frames are refreshed, and the position advances unless the writer
    // is too far ahead. Lock held.
    template <class Write>
    HRESULT WriteAhead(LONG* position, ULONG frames, Write write);
    ULONG MatrixRowsAvailable(ULONG first, ULONG n) const;
    void SyncBounces(ULONG position, ULONG frames);

    // The cycle's steps, with lock held (and cycleLock).
    struct CycleStart {
        ULONG readBefore; // the read position before the cycle
        ULONG toSilence;  // consumed frames to silence at the end of the cycle
        LONG generation;
        ULONG devicePosition; // where newly placed render clients write
        ULONG rate;
        ULONG flags; // the cycle's, with the restart flag after a discontinuity
    };
    // Positions and totals, the silence debt and the start gate.
    CycleStart BeginCycle(ULONG cycleFrames, ULONG consumedFrames, ULONG extraLead, ULONG flags);
    // Loopback, capture meters and the monitoring mix of a served cycle.
    void FeedInputs(ULONG readBefore, void** captureBuffers, ULONG frames);
    HRESULT MixInputsToPlayback(LONG* position, void* const* captureBuffers, ULONG frames);
    void PrepareLoopback(LONG* position, void** captureBuffers, ULONG frames);
    // Meters the frames the device consumed and overwrites them with silence.
    void SilenceConsumed(ULONG frames);
    // Both with the peak table's lock held; the ring's measure also with lock.
    void UpdateCapturePeaks(const SubStreamList& capture, ULONG firstPeak, ULONG frames,
                            void* const* captureBuffers);
    void MeasureRingPeaks(const MultiRingBuffer& ring, ULONG position, ULONG frames,
                          PeakTable& table);
    HRESULT TakePeaks(PeakTable& table, KSPIN_LOCK& tableLock, ULONG* out, ULONG* count);
    void Report(ULONG code);

    KSPIN_LOCK lock;
    KSPIN_LOCK cycleLock;
    std::atomic<IsoStreamEngineListener*> listener{nullptr};
    StreamConfig config;
    ULONG rateIndex = 0;
    ULONG rate = 0;
    PoolAllocator ringAllocator{EngineRingTag};
    MultiRingBuffer playbackRing{&ringAllocator, PlaybackGranularity};
    TypedPoolAllocator mixAllocator{NonPagedPool, EngineRingTag};
    MultiRingBuffer mixRing{&mixAllocator, 1};
    IUsbDeviceRuntime* runtime;
    LONG monitorPosition = -1;
    LONG loopbackPosition = -1;
    ULONG silencePosition = 0;
    ULONG silenceDebt = 0;
    ULONG devicePosition = 0;
    LONG lastTransferId = -1;
    ULONG lastTransferFrames = 0;
    ULONG submitPosition = 0;
    LONG savedTransferId = 0;
    ULONG savedPosition = 0;
    ULONG framesCaptured = 0;
    ULONG framesPlayed = 0;
    bool started = false;
    ULONG startDelayMs = 0;
    BounceEntry bounces[BounceSlots] = {};
    ULONG bounceHead = 0;
    ULONG bounceTail = 0;
    bool discontinuity = false;
    RoutingMatrix matrix;
    PeakTable inputPeaks;
    PeakTable outputPeaks;
    KSPIN_LOCK inputPeaksLock;
    KSPIN_LOCK outputPeaksLock;
    KSPIN_LOCK streamingLock;
    UCHAR keepStreaming = 0;
    // Read without the lock of the writer on the cycle path.
    std::atomic<bool> streamingApplied{false};
    std::atomic<bool> peaksInUse{false};
    std::atomic<bool> matrixInUse{false};
    // Derived from the configuration under lock.
    ULONG inputSubStreams = 0;
    ULONG inputChannelCount = 0;
};
