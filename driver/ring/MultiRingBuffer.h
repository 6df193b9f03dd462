// A ring of audio frames kept as one sample block per sub-stream (each in its own format and
// channel count), all of the same length in frames, with one read and one write position shared
// by every sub-stream. Filled frames = (write - read) mod frames; one frame always stays free, so
// write = read means empty.
//
// Behind each block lie `overhang` frames that mirror frames 0 .. overhang - 1: every write
// refreshes the mirrored copies of the frames it wrote and silencing silences them, so that a span
// of up to overhang + 1 frames can be read contiguously from any position (USB transfers point
// straight into the ring). Samples move through the kernels; exactly matching layouts move with
// one block copy per sub-stream. The runs of included channels are precomputed once per
// configuration; their order gives the routing-matrix columns. The plans of the last few host
// layouts written with Transfer are kept (TransferPlan.h), and the routes of the last few written
// through a gain matrix with TransferMixed, until the matrix changes (MatrixPlan.h), so that a
// client's channels are not walked run by run, nor the matrix cell by cell, every period; a new
// configuration forgets them.
//
// The ring has no lock: its owner's spin lock is held around every call, at DISPATCH_LEVEL.
// Nothing here allocates except Configure.
#pragma once

#include "driver/dsp/MatrixPlan.h"
#include "driver/dsp/SampleFormat.h"
#include "driver/dsp/TransferPlan.h"
#include "driver/ring/BufferPool.h"
#include "driver/ring/KeptPlans.h"
#include "driver/ring/SubStreamLayout.h"

class MultiRingBuffer : public BufferPool {
public:
    static constexpr ULONG SilenceSlotBytes = 128;
    // silenceMode values.
    static constexpr ULONG SilenceFramePatterns = 0; // each sub-stream repeats its slot's frame
    static constexpr ULONG SilenceWord = 2;          // every byte range repeats slot 0's first word

    MultiRingBuffer(PoolAllocator* allocator, ULONG granularity);
    ~MultiRingBuffer();

    // Sets the layout (at most 32 sub-streams of at most 32 channels: else E_INVALIDARG and
    // nothing changes), allocates zeroed blocks for `frames` frames with overhang - 1 mirrored
    // frames, builds the silence patterns of labelled sub-streams and the run table, and rewinds
    // both positions. E_OUTOFMEMORY leaves the ring without storage. No sub-streams, or fewer than
    // 2 frames, leave it without storage too.
    HRESULT Configure(ULONG frames, ULONG count, const SubStreamLayout* layouts, ULONG overhang);

    // Queries.
    ULONG FilledFrames() const;
    // Frames writable from position before the read position, one kept free; any position at or
    // beyond the ring's frames (callers pass -1) means the write position.
    ULONG FramesFrom(ULONG position) const;
    ULONG WritableSpan(ULONG& first, ULONG& second) const;
    // Frames readable from the read position (to the write position, or to the frame before the
    // read position with wholeRing), split at the ring end; unless noOverhang, the second part is
    // folded into the first as far as the mirror reaches.
    ULONG ReadableSpan(ULONG& first, ULONG& second, bool noOverhang, bool wholeRing) const;
    HRESULT SubStreamSpan(ULONG subStream, ULONG position, BYTE*& address, ULONG& bytesToEnd,
                          BYTE*& blockStart, ULONG& bytesBefore) const;
    // ReadableSpan as if the read position were position, in bytes of the sub-stream; the wrap
    // part starts at the block start (noOverhang) or at the first frame after the mirrored ones,
    // and is null when there is none.
    HRESULT MapPacket(ULONG subStream, ULONG position, BYTE*& address, ULONG& firstBytes,
                      BYTE*& wrapAddress, ULONG& wrapBytes, bool noOverhang, bool wholeRing) const;

    // Positions.
    // Sets the write position to position mod frames, then advances it by frames and refreshes
    // the mirror. Unless force, E_INVALIDARG (and the old position) when frames do not fit.
    LONG CommitWrite(ULONG position, ULONG frames, bool force);
    LONG AdvanceRead(ULONG frames, bool silenceBehind, bool force);
    void Clear();

    // Data in and out. Host buffers are one per host sub-stream; null entries are skipped.
    HRESULT Transfer(ULONG frames, bool add, ULONG ringFirstChannel, ULONG hostCount,
                     const SubStreamLayout* hostLayouts, const void* const* hostBuffers,
                     ULONG hostFirstChannel, ULONG channels, ULONG hostFrameOffset);
    HRESULT CopyRun(ULONG frames, bool add, const ChannelRun& hostRun, const void* hostBuffer,
                    ULONG hostFrameOffset, const ChannelRunEntry& ringRun);
    // Adds the host channels into every included ring channel through the gain rows (row i for the
    // i-th included host channel from hostFirstChannel on, a cell per included ring channel). The
    // routes are kept for the rows' generation (MatrixPlan.h) until the rows or the host layout
    // change; rows of generation 0 are routed afresh on every call.
    LONG TransferMixed(ULONG frames, ULONG hostFrameOffset, const SubStreamList& hostList,
                       const void* const* hostBuffers, ULONG hostFirstChannel, ULONG channels,
                       const MatrixRows& gains);
    HRESULT MixRun(ULONG frames, ULONG hostFrameOffset, const ChannelRun& hostRun,
                   const void* hostBuffer, ULONG rowBase, const Gain* const* gainRows);
    HRESULT WriteFromHost(const void* const* hostBuffers, ULONG hostFrameOffset, ULONG frames);
    LONG ReadToHost(void* const* hostBuffers, ULONG hostFrameOffset, ULONG frames, bool force,
                    bool silenceBehind);

    // Silence.
    void SilenceRange(ULONG subStream, ULONG position, ULONG frames);
    void SilenceAll(ULONG position, ULONG frames);
    // Switches to per-sub-stream frame patterns (the other slots' frames become zero) and sets
    // sub-stream i's frame of silence; E_FAIL for a sub-stream out of range.
    HRESULT SetFramePattern(ULONG subStream, const BYTE* frame);

    // Layout.
    const SubStreamList& LayoutList() const { return layoutList; }
    ULONG SubStreamChannels(ULONG i) const;
    ULONG FirstChannelOf(ULONG i) const;
    bool IsChannelIncluded(ULONG channel) const;
    ULONG TotalChannels() const;
    const ChannelRunEntry* RunTable() const { return runTable; }
    ULONG RunCount() const { return runCount; }

    ULONG WritePosition() const { return writePosition; }
    ULONG ReadPosition() const { return readPosition; }
    ULONG SilenceMode() const { return silenceMode; }

private:
    static constexpr ULONG HostPlans = 4;

    // The kept plan for these arguments and mode, worked out now when there is none; null when
    // the transfer takes more steps than a plan holds.
    const TransferPlan* PlanFor(const SubStreamList& host, ULONG hostFirstChannel,
                                ULONG ringFirstChannel, ULONG channels, bool add);
    // Calls routes.AddRow for the included host channels from hostFirstChannel on, `channels` of
    // them, with gain rows from 0 on.
    template <class Routes>
    static void AddHostRows(Routes& routes, const SubStreamList& host, ULONG hostFirstChannel,
                            ULONG channels, const Gain* const* gainRows);

    // A host run's frames from its frame offset on, and how many of them fit before the ring end
    // from the write position (the head); the rest go to frame 0.
    struct HostFrames {
        const BYTE* start;
        size_t stride;
        ULONG head;
        const BYTE* Wrapped() const { return start + stride * head; }
    };
    HostFrames SplitAtRingEnd(const ChannelRun& hostRun, const void* hostBuffer,
                              ULONG hostFrameOffset, ULONG n) const;
    ULONG ReadableFrom(ULONG position, ULONG& first, ULONG& second, bool noOverhang,
                       bool wholeRing) const;
    void RefreshMirror(ULONG start, ULONG frames);
    void FillSilence(ULONG subStream, ULONG firstFrame, ULONG frames);
    void ReleaseRunTable();
    HRESULT BuildRunTable();
    bool Fits(ULONG frames) const { return frames <= FramesFrom(~ULONG{0}); }
    BYTE* FrameAddress(ULONG subStream, ULONG frame) const {
        return blocks[subStream] + size_t{frameBytes[subStream]} * frame;
    }

    ULONG writePosition = 0;
    ULONG readPosition = 0;
    BYTE silencePatterns[MaxSubStreams][SilenceSlotBytes] = {};
    ULONG silenceMode = SilenceWord;
    SubStreamLayout layouts[MaxSubStreams] = {};
    SubStreamList layoutList{0, layouts};
    ChannelRunEntry* runTable = nullptr;
    ULONG runCount = 0;
    KeptPlans<TransferPlan, HostPlans> hostPlans;
    KeptPlans<MatrixPlan, HostPlans> matrixPlans;
};
