/*
 * Runs a multichannel ring over the pool's blocks, with one read and one write position shared by
 * all sub-streams. Configure comes first: it sets the layouts, blocks, silence patterns and the
 * table of included channel runs. Writers, whether plain copies, converting transfers or gain
 * mixes, place frames at the write position in up to two parts, split at the ring end, and
 * CommitWrite then moves the position and refreshes the mirrored head. CopyRun and MixRun leave
 * that commit to the caller. Readers map or copy frames, and AdvanceRead releases what they have
 * used.
 */
#include "driver/ring/MultiRingBuffer.h"

#include "driver/KernelNew.h"
#include "driver/dsp/Dispatchers.h"
#include "driver/dsp/MatrixRoutes.h"
#include "platform/base/Status.h"

#include <algorithm>
#include <cstring>

namespace {

// Configure refuses a layout with more channels, which keeps the index 4 * c in its label pattern
// at 124 or below.
constexpr ULONG MaxChannelsPerSubStream = 32;

} // namespace

MultiRingBuffer::MultiRingBuffer(PoolAllocator* allocator, ULONG granularity)
    : BufferPool(allocator, granularity) {}

MultiRingBuffer::~MultiRingBuffer() {
    ReleaseRunTable();
}

void MultiRingBuffer::ReleaseRunTable() {
    KernelDelete(runTable);
    runTable = nullptr;
    runCount = 0;
}

// The arguments are checked before anything is touched, so E_INVALIDARG leaves the ring as it was.
// After that the old configuration is gone, even if a later step fails.
HRESULT MultiRingBuffer::Configure(ULONG newFrames, ULONG newCount,
                                   const SubStreamLayout* newLayouts, ULONG newOverhang) {
    if (newCount > MaxSubStreams || (newCount > 0 && newLayouts == nullptr))
        return E_INVALIDARG;
    for (ULONG i = 0; i < newCount; ++i)
        if (newLayouts[i].channels > MaxChannelsPerSubStream)
            return E_INVALIDARG;

    ReleaseRunTable();
    // The key of a kept plan holds the host layouts but not the ring's, so plans made for the old
    // ring layouts would still match if they were not forgotten here.
    hostPlans.Forget();
    matrixPlans.Forget();
    writePosition = 0;
    readPosition = 0;
    silenceMode = SilenceWord;
    std::memset(silencePatterns, 0, sizeof silencePatterns);
    if (newCount == 0) {
        FreeAll();
        layoutList.count = 0;
        return S_OK;
    }

    ULONG newFrameBytes[MaxSubStreams];
    for (ULONG i = 0; i < newCount; ++i) {
        layouts[i] = newLayouts[i];
        newFrameBytes[i] = layouts[i].FrameBytes();
    }
    layoutList.count = newCount;
    HRESULT status = Allocate(newFrames, newCount, newFrameBytes, newOverhang);
    // The pool's count is the one that holds now: it is 0 after a failed allocation or for fewer
    // than 2 frames, and the layout list must not name sub-streams without blocks.
    layoutList.count = count;
    if (status < 0)
        return status;

    for (ULONG i = 0; i < count; ++i) {
        if (layouts[i].format != L24BELabelTable)
            continue;
        // The label goes into the first byte of each 4-byte slot and differs for excluded
        // channels; the other bytes stay 0.
        BYTE frame[SilenceSlotBytes] = {};
        for (ULONG c = 0; c < layouts[i].channels; ++c)
            frame[4 * c] = BitSet32::IsClear(layouts[i], c) ? L24Label : L24ExcludedLabel;
        SetFramePattern(i, frame);
    }
    return BuildRunTable();
}

// Walks the layouts twice, first to count the runs of included channels and then to fill a table
// of exactly that size. A sub-stream of 6 channels with channel 2 excluded gives two entries,
// start 0 with length 2 and start 3 with length 3. The entries stand in sub-stream and channel
// order, which MixRun relies on for its gain columns.
HRESULT MultiRingBuffer::BuildRunTable() {
    ULONG runs = 0;
    for (ULONG s = 0; s < count; ++s) {
        ULONG start = 0;
        ULONG length = 0;
        for (ULONG ch = 0; BitSet32::NextRun(layouts[s], ch, start, length); ch = start + length)
            ++runs;
    }
    if (runs == 0)
        return S_OK;
    runTable =
        static_cast<ChannelRunEntry*>(KernelNew(runs * sizeof(ChannelRunEntry), NonPagedPool));
    if (runTable == nullptr) {
        // The ring is not left half configured: the blocks go too, and with frames at 0 Transfer
        // and TransferMixed refuse.
        FreeAll();
        layoutList.count = 0;
        return E_OUTOFMEMORY;
    }
    runCount = runs;
    ULONG entry = 0;
    for (ULONG s = 0; s < count; ++s) {
        ULONG start = 0;
        ULONG length = 0;
        for (ULONG ch = 0; BitSet32::NextRun(layouts[s], ch, start, length); ch = start + length)
            runTable[entry++] = {{layouts[s].format, layouts[s].channels, start, length}, s};
    }
    return S_OK;
}

HRESULT MultiRingBuffer::SetFramePattern(ULONG subStream, const BYTE* frame) {
    if (subStream >= count)
        return E_FAIL;
    // In word mode the first two bytes of pattern 0 hold the silence word, so the switch to frame
    // patterns clears the patterns first. Sub-streams that get no pattern of their own are then
    // filled with zeros.
    if (silenceMode != SilenceFramePatterns) {
        for (ULONG i = 0; i < count; ++i)
            std::memset(silencePatterns[i], 0, std::min(frameBytes[i], SilenceSlotBytes));
        silenceMode = SilenceFramePatterns;
    }
    std::memcpy(silencePatterns[subStream], frame,
                std::min(frameBytes[subStream], SilenceSlotBytes));
    return S_OK;
}

// Equal positions mean an empty ring, so at most frames - 1 frames can be filled. With 8 frames,
// write 2 and read 6 the result is (2 + 8 - 6) % 8 = 4.
ULONG MultiRingBuffer::FilledFrames() const {
    if (frames == 0)
        return 0;
    return (writePosition + frames - readPosition) % frames;
}

// Counts the frames from position on that can be filled while the one before the read position
// stays free. With 8 frames and read 3, position 5 gives 3 + 8 - 5 - 1 = 5. A position outside the
// ring stands for the write position.
ULONG MultiRingBuffer::FramesFrom(ULONG position) const {
    if (frames == 0)
        return 0;
    if (position < frames)
        return position < readPosition ? readPosition - position - 1
                                       : readPosition + frames - position - 1;
    return frames - FilledFrames() - 1;
}

// Returns the write position, with the free frames up to the ring end in first and those from
// frame 0 on in second. Together they are frames - 1 less the filled frames: with 8 frames, write
// 6 and read 3 they are 2 and 2.
ULONG MultiRingBuffer::WritableSpan(ULONG& first, ULONG& second) const {
    first = 0;
    second = 0;
    if (frames == 0)
        return writePosition;
    if (writePosition >= readPosition) {
        if (readPosition > 0) {
            first = frames - writePosition;
            second = readPosition - 1;
        } else {
            // With the read position at 0, the frame that must stay free is the last of the ring,
            // and nothing can be written at the start.
            first = frames - writePosition - 1;
        }
    } else {
        first = readPosition - writePosition - 1;
    }
    return writePosition;
}

// position must lie below frames, or the subtraction from frames wraps; MapPacket checks this
// before it calls. wholeRing disregards the write position and offers frames - 1 frames.
ULONG MultiRingBuffer::ReadableFrom(ULONG position, ULONG& first, ULONG& second, bool noOverhang,
                                    bool wholeRing) const {
    first = 0;
    second = 0;
    if (frames == 0)
        return position;
    const ULONG total = wholeRing ? frames - 1 : (writePosition + frames - position) % frames;
    first = std::min(total, frames - position);
    second = total - first;
    if (!noOverhang) {
        // Frames that wrap onto the mirrored head can be read straight on behind the ring end.
        // With 8 frames, an overhang of 2, position 6 and write 3, the spans 2 and 3 become 4 and
        // 1.
        const ULONG folded = std::min(overhang, second);
        first += folded;
        second -= folded;
    }
    return position;
}

ULONG MultiRingBuffer::ReadableSpan(ULONG& first, ULONG& second, bool noOverhang,
                                    bool wholeRing) const {
    return ReadableFrom(readPosition, first, second, noOverhang, wholeRing);
}

// Splits the ring part of a block at position, without regard to the fill or the mirror; the two
// byte counts add up to frames times the frame size.
HRESULT MultiRingBuffer::SubStreamSpan(ULONG subStream, ULONG position, BYTE*& address,
                                       ULONG& bytesToEnd, BYTE*& blockStart,
                                       ULONG& bytesBefore) const {
    if (subStream >= count || position >= frames)
        return E_FAIL;
    address = FrameAddress(subStream, position);
    bytesToEnd = (frames - position) * frameBytes[subStream];
    blockStart = blocks[subStream];
    bytesBefore = frames * frameBytes[subStream] - bytesToEnd;
    return S_OK;
}

HRESULT MultiRingBuffer::MapPacket(ULONG subStream, ULONG position, BYTE*& address,
                                   ULONG& firstBytes, BYTE*& wrapAddress, ULONG& wrapBytes,
                                   bool noOverhang, bool wholeRing) const {
    if (subStream >= count || position >= frames)
        return E_FAIL;
    ULONG first = 0;
    ULONG second = 0;
    ReadableFrom(position, first, second, noOverhang, wholeRing);
    address = FrameAddress(subStream, position);
    firstBytes = first * frameBytes[subStream];
    wrapBytes = second * frameBytes[subStream];
    // Frames read from the mirror already count in the first part, so the wrapped part starts at
    // frame overhang; with noOverhang it starts at frame 0.
    if (second == 0)
        wrapAddress = nullptr;
    else
        wrapAddress = noOverhang ? blocks[subStream] : FrameAddress(subStream, overhang);
    return S_OK;
}

// Copies the written frames that lie in the mirrored head to their place behind the ring end. With
// 8 frames and an overhang of 3, 7 frames written from 2 end at 1: head and wrapped are both 1, so
// frame 2 goes to 10 and frame 0 to 8.
void MultiRingBuffer::RefreshMirror(ULONG start, ULONG written) {
    if (overhang == 0 || written == 0)
        return;
    ULONG head = 0;    // frames written before the wrap that lie in the mirrored head
    ULONG wrapped = 0; // frames written at the ring start
    // A write of a full lap or more has renewed the whole head, wherever it began.
    if (written >= frames) {
        start = 0;
        head = overhang;
    } else {
        const ULONG end = (start + written) % frames;
        head = start < overhang ? std::min(overhang - start, written) : 0;
        wrapped = end < start ? std::min(overhang, end) : 0;
    }
    for (ULONG i = 0; i < count; ++i) {
        const size_t bytes = frameBytes[i];
        std::memcpy(FrameAddress(i, frames + start), FrameAddress(i, start), bytes * head);
        std::memcpy(FrameAddress(i, frames), FrameAddress(i, 0), bytes * wrapped);
    }
}

// Returns the new write position, or a negative status. position need not be the present write
// position and is taken modulo the ring; force skips the check for free space.
LONG MultiRingBuffer::CommitWrite(ULONG position, ULONG written, bool force) {
    if (frames == 0)
        return E_INVALIDARG;
    const ULONG previous = writePosition;
    // Fits takes only the frame count, so the new position is in place before it is asked, and a
    // refusal puts the old one back.
    writePosition = position % frames;
    if (!force && !Fits(written)) {
        writePosition = previous;
        return E_INVALIDARG;
    }
    const ULONG start = writePosition;
    writePosition = static_cast<ULONG>((ULONG64{start} + written) % frames);
    // The mirror is copied from the ring itself, so a writer must have its samples in place before
    // it commits.
    RefreshMirror(start, written);
    return static_cast<LONG>(writePosition);
}

LONG MultiRingBuffer::AdvanceRead(ULONG released, bool silenceBehind, bool force) {
    if (frames == 0)
        return E_INVALIDARG;
    if (!force && released > FilledFrames())
        return E_INVALIDARG;
    if (released == 0)
        return static_cast<LONG>(readPosition);
    // Silencing starts at the old read position and so has to come before the move.
    if (silenceBehind)
        SilenceAll(readPosition, released);
    readPosition = static_cast<ULONG>((ULONG64{readPosition} + released) % frames);
    return static_cast<LONG>(readPosition);
}

void MultiRingBuffer::Clear() {
    writePosition = 0;
    readPosition = 0;
    SilenceAll(0, frames);
}

// firstFrame may lie behind the ring end, since SilenceRange passes mirrored frames too; the
// caller keeps the range inside the block.
void MultiRingBuffer::FillSilence(ULONG subStream, ULONG firstFrame, ULONG n) {
    if (n == 0)
        return;
    BYTE* at = FrameAddress(subStream, firstFrame);
    const size_t frameSize = frameBytes[subStream];
    const size_t bytes = frameSize * n;
    if (silenceMode == SilenceWord) {
        const BYTE low = silencePatterns[0][0];
        const BYTE high = silencePatterns[0][1];
        // Equal bytes allow a single memset; otherwise low goes to the even byte offsets of the
        // range and high to the odd ones.
        if (low == high) {
            std::memset(at, low, bytes);
            return;
        }
        for (size_t b = 0; b < bytes; ++b)
            at[b] = (b & 1) == 0 ? low : high;
        return;
    }
    for (ULONG f = 0; f < n; ++f, at += frameSize)
        std::memcpy(at, silencePatterns[subStream], frameSize);
}

void MultiRingBuffer::SilenceRange(ULONG subStream, ULONG position, ULONG n) {
    if (subStream >= count || position >= frames)
        return;
    // At most one lap is silenced, which keeps the wrapped part from running past position.
    n = std::min(n, frames);
    // The whole mirrored head from position on, whatever n is, when the range starts in it.
    if (position < overhang)
        FillSilence(subStream, frames + position, overhang - position);
    // The mirrored copies of frames that the range wraps onto.
    const ULONG64 end = ULONG64{position} + n;
    if (end > frames)
        FillSilence(subStream, frames, std::min(static_cast<ULONG>(end - frames), overhang));
    // With 8 frames, position 6 and n = 5, frames 6 and 7 are filled first and frames 0 to 2 after
    // them.
    const ULONG first = std::min(n, frames - position);
    FillSilence(subStream, position, first);
    FillSilence(subStream, 0, n - first);
}

void MultiRingBuffer::SilenceAll(ULONG position, ULONG n) {
    for (ULONG i = 0; i < count; ++i)
        SilenceRange(i, position, n);
}

// Copies whole frames without conversion, so the host frames must have the ring's layout, which
// Transfer compares before it calls. A sub-stream without a host buffer keeps its old samples in
// these frames, yet the write position moves on for all.
HRESULT MultiRingBuffer::WriteFromHost(const void* const* hostBuffers, ULONG hostFrameOffset,
                                       ULONG n) {
    ULONG first = 0;
    ULONG second = 0;
    WritableSpan(first, second);
    if (!Fits(n) || n > first + second)
        return E_INVALIDARG;
    if (n == 0)
        return S_OK;
    const ULONG head = std::min(n, first);
    for (ULONG i = 0; i < count; ++i) {
        const BYTE* host =
            hostBuffers != nullptr ? static_cast<const BYTE*>(hostBuffers[i]) : nullptr;
        if (host == nullptr)
            continue;
        const size_t frameSize = frameBytes[i];
        host += frameSize * hostFrameOffset;
        std::memcpy(FrameAddress(i, writePosition), host, frameSize * head);
        std::memcpy(FrameAddress(i, 0), host + frameSize * head, frameSize * (n - head));
    }
    CommitWrite(writePosition, n, false);
    return S_OK;
}

LONG MultiRingBuffer::ReadToHost(void* const* hostBuffers, ULONG hostFrameOffset, ULONG n,
                                 bool force, bool silenceBehind) {
    // force allows reading past the filled frames but not a full lap. The first test also refuses
    // a ring without frames, even for n = 0.
    if (n >= frames || (!force && n > FilledFrames()))
        return E_INVALIDARG;
    if (n == 0)
        return static_cast<LONG>(readPosition);
    const ULONG head = std::min(n, frames - readPosition);
    for (ULONG i = 0; i < count; ++i) {
        BYTE* host = hostBuffers != nullptr ? static_cast<BYTE*>(hostBuffers[i]) : nullptr;
        if (host == nullptr)
            continue;
        const size_t frameSize = frameBytes[i];
        host += frameSize * hostFrameOffset;
        std::memcpy(host, FrameAddress(i, readPosition), frameSize * head);
        std::memcpy(host + frameSize * head, FrameAddress(i, 0), frameSize * (n - head));
    }
    // The samples are with the host by now, so AdvanceRead may silence the frames it releases.
    return AdvanceRead(n, silenceBehind, force);
}

// Gives the host address of the first frame, the host stride in bytes and how many of the n frames
// fit before the ring end. Two channels of 4 bytes per sample make a stride of 8, so a frame
// offset of 10 starts 80 bytes in.
MultiRingBuffer::HostFrames MultiRingBuffer::SplitAtRingEnd(const ChannelRun& hostRun,
                                                            const void* hostBuffer,
                                                            ULONG hostFrameOffset, ULONG n) const {
    ULONG first = 0;
    ULONG second = 0;
    WritableSpan(first, second);
    const size_t stride = size_t{BytesPerSample(hostRun.format)} * hostRun.channels;
    return {static_cast<const BYTE*>(hostBuffer) + stride * hostFrameOffset, stride,
            std::min(n, first)};
}

// Converts one host run into one ring run at the write position and moves no position, so several
// runs can go into the same frames before one CommitWrite.
HRESULT MultiRingBuffer::CopyRun(ULONG n, bool add, const ChannelRun& hostRun,
                                 const void* hostBuffer, ULONG hostFrameOffset,
                                 const ChannelRunEntry& ringRun) {
    const ChannelRun& ring = ringRun.run;
    // The ring run is held against the present layout, because one taken before another Configure
    // may no longer match. The channel sums are 64 bits wide so that a large first channel cannot
    // wrap past the test.
    if (hostBuffer == nullptr || hostRun.channelCount != ring.channelCount ||
        ULONG64{hostRun.firstChannel} + hostRun.channelCount > hostRun.channels ||
        ULONG64{ring.firstChannel} + ring.channelCount > ring.channels ||
        ringRun.subStream >= count || ring.format != layouts[ringRun.subStream].format ||
        ring.channels != layouts[ringRun.subStream].channels || !Fits(n))
        return E_INVALIDARG;
    const HostFrames host = SplitAtRingEnd(hostRun, hostBuffer, hostFrameOffset, n);
    HRESULT status = RunConvertRun(host.head, add, &hostRun, host.start, &ring,
                                   FrameAddress(ringRun.subStream, writePosition), nullptr);
    if (n > host.head)
        status = RunConvertRun(n - host.head, add, &hostRun, host.Wrapped(), &ring,
                               FrameAddress(ringRun.subStream, 0), nullptr);
    return status;
}

// No gains are involved, so the key carries null rows and generation 0. The plan lies in a slot of
// hostPlans and is good only until that slot is reused.
const TransferPlan* MultiRingBuffer::PlanFor(const SubStreamList& host, ULONG hostFirstChannel,
                                             ULONG ringFirstChannel, ULONG channels, bool add) {
    return hostPlans.Find({host, hostFirstChannel, ringFirstChannel, channels, nullptr, 0, add},
                          [&](TransferPlan& plan) {
                              return plan.Build(host, hostFirstChannel, layoutList,
                                                ringFirstChannel, channels, true, add);
                          });
}

HRESULT MultiRingBuffer::Transfer(ULONG n, bool add, ULONG ringFirstChannel, ULONG hostCount,
                                  const SubStreamLayout* hostLayouts,
                                  const void* const* hostBuffers, ULONG hostFirstChannel,
                                  ULONG channels, ULONG hostFrameOffset) {
    if (frames == 0 || !Fits(n))
        return E_INVALIDARG;
    const SubStreamList host{hostCount, hostLayouts};
    // With equal layouts, all channels taken from the first on, and nothing excluded or added, no
    // conversion is needed and plain copies do. WriteFromHost commits by itself.
    if (SubStreamLayout::ListsEqual(host, layoutList) && ringFirstChannel == 0 &&
        hostFirstChannel == 0 && channels == host.ChannelCount() && host.ExcludedChannels() == 0 &&
        layoutList.ExcludedChannels() == 0 && !add)
        return WriteFromHost(hostBuffers, hostFrameOffset, n);

    // Every step moves the frames up to the ring end from the write position, then the rest
    // from frame 0.
    void* ring[MaxSubStreams];
    // The steps take the ring as a list of buffers with a frame offset, the same form as the host
    // side.
    for (ULONG i = 0; i < count; ++i)
        ring[i] = blocks[i];
    ULONG first = 0;
    ULONG second = 0;
    WritableSpan(first, second);
    const ULONG head = std::min(n, first);
    HRESULT status = S_OK; // of the last run moved; runs without a host buffer leave it
    auto move = [&](const TransferStep& step) {
        status = RunTransferStep(head, add, step, host, hostBuffers, hostFrameOffset, layoutList,
                                 ring, writePosition, nullptr, status);
        status = RunTransferStep(n - head, add, step, host, hostBuffers, hostFrameOffset + head,
                                 layoutList, ring, 0, nullptr, status);
    };
    // A plan that fits is replayed step by step; without one, PlanTransfer works the steps out
    // again and move runs them as they come.
    if (const TransferPlan* plan = PlanFor(host, hostFirstChannel, ringFirstChannel, channels, add))
        for (ULONG i = 0; i < plan->stepCount; ++i) {
            status = RunPlannedStep(head, *plan, i, host, hostBuffers, hostFrameOffset, layoutList,
                                    ring, writePosition, status);
            status = RunPlannedStep(n - head, *plan, i, host, hostBuffers, hostFrameOffset + head,
                                    layoutList, ring, 0, status);
        }
    else
        PlanTransfer(host, hostFirstChannel, layoutList, ringFirstChannel, channels, true, move);
    // The steps above all start from the write position, so it may move only after the last of
    // them.
    CommitWrite(writePosition, n, false);
    return status;
}

// Adds one host run to the included ring channels, run by run, through the gain rows. The write
// position stays, so the caller can mix further host runs into the same frames and commit once. A
// null host buffer mixes nothing and gives S_FALSE.
HRESULT MultiRingBuffer::MixRun(ULONG n, ULONG hostFrameOffset, const ChannelRun& hostRun,
                                const void* hostBuffer, ULONG rowBase,
                                const Gain* const* gainRows) {
    if (hostBuffer == nullptr)
        return S_FALSE;
    if (ULONG64{hostRun.firstChannel} + hostRun.channelCount > hostRun.channels || !Fits(n))
        return E_INVALIDARG;
    const HostFrames host = SplitAtRingEnd(hostRun, hostBuffer, hostFrameOffset, n);
    ULONG columnBase = 0;
    HRESULT status = S_OK;
    for (ULONG e = 0; e < runCount; ++e) {
        const ChannelRunEntry& entry = runTable[e];
        status = RunMixRun(host.head, true, gainRows, &hostRun, host.start, rowBase, &entry.run,
                           FrameAddress(entry.subStream, writePosition), columnBase);
        if (n > host.head)
            status = RunMixRun(n - host.head, true, gainRows, &hostRun, host.Wrapped(), rowBase,
                               &entry.run, FrameAddress(entry.subStream, 0), columnBase);
        // Gain columns count the included ring channels across the runs: runs of 2 and 3 channels
        // start at columns 0 and 2.
        columnBase += entry.run.channelCount;
    }
    return status;
}

// Pairs host channels with gain rows and stops when the rows or the host channels run out. If
// Locate finds sub-stream 0, channel 1 in a host of two full stereo sub-streams, rows 0, 1 and 2
// go to channel 1 of the first and channels 0 and 1 of the second.
template <class Routes>
void MultiRingBuffer::AddHostRows(Routes& routes, const SubStreamList& host, ULONG hostFirstChannel,
                                  ULONG channels, const Gain* const* gainRows) {
    // The included host channels from the first one on are the rows from 0 on.
    ULONG channel = 0;
    ULONG row = 0;
    for (ULONG s = host.Locate(hostFirstChannel, channel); s < host.count && row < channels;
         ++s, channel = 0) {
        ULONG start = 0;
        ULONG length = 0;
        for (; row < channels && BitSet32::NextRun(host.layouts[s], channel, start, length);
             channel = start + length)
            for (ULONG c = start; c < start + length && row < channels; ++c)
                routes.AddRow(s, c, gainRows[row++]);
    }
}

// Mixes host channels into the ring through gain rows, adding to what the frames hold. Success
// returns the new write position, not S_OK as in Transfer.
LONG MultiRingBuffer::TransferMixed(ULONG n, ULONG hostFrameOffset, const SubStreamList& hostList,
                                    const void* const* hostBuffers, ULONG hostFirstChannel,
                                    ULONG channels, const MatrixRows& gains) {
    if (frames == 0 || !Fits(n))
        return E_INVALIDARG;
    // Every step moves the frames up to the ring end from the write position, then the rest
    // from frame 0.
    void* ring[MaxSubStreams];
    for (ULONG i = 0; i < count; ++i)
        ring[i] = blocks[i];
    ULONG first = 0;
    ULONG second = 0;
    WritableSpan(first, second);
    const ULONG head = std::min(n, first);
    auto emit = [&](const TransferStep& step, const Gain* stepGains) {
        RunTransferStep(head, true, step, hostList, hostBuffers, hostFrameOffset, layoutList, ring,
                        writePosition, stepGains, S_OK);
        RunTransferStep(n - head, true, step, hostList, hostBuffers, hostFrameOffset + head,
                        layoutList, ring, 0, stepGains, S_OK);
    };
    auto emitBlock = [&](const MatrixBlock& block) {
        RunMatrixBlock(head, block, hostList, hostBuffers, hostFrameOffset, layoutList, ring,
                       writePosition);
        RunMatrixBlock(n - head, block, hostList, hostBuffers, hostFrameOffset + head, layoutList,
                       ring, 0);
    };
    const MatrixPlan* plan = nullptr;
    // Generation 0 bypasses the kept plans. A plan is found by the address and generation of the
    // rows, not by their cells, so gains changed in place need a new generation to take effect.
    if (gains.generation != 0)
        plan = matrixPlans.Find(
            {hostList, hostFirstChannel, 0, channels, gains.rows, gains.generation},
            [&](MatrixPlan& kept) {
                return kept.Build(hostList, runTable, runCount, [&](auto& routes) {
                    AddHostRows(routes, hostList, hostFirstChannel, channels, gains.rows);
                });
            });
    if (plan != nullptr) {
        plan->Run(emit, emitBlock);
    } else {
        // Reached for generation 0 or when the plan does not fit: the same rows are routed
        // straight to emit and emitBlock, and nothing is kept.
        MatrixRoutes routes(hostList, runTable, runCount, emit, emitBlock);
        AddHostRows(routes, hostList, hostFirstChannel, channels, gains.rows);
        routes.Flush();
    }
    return CommitWrite(writePosition, n, false);
}

ULONG MultiRingBuffer::SubStreamChannels(ULONG i) const {
    return i < layoutList.count ? layouts[i].channels : 0;
}

// Counts excluded channels too. Layouts of 2, 6 and 2 channels put sub-stream 2 at channel 8; an
// index past the last gives the sum of all.
ULONG MultiRingBuffer::FirstChannelOf(ULONG i) const {
    ULONG sum = 0;
    for (ULONG s = 0; s < std::min(i, layoutList.count); ++s)
        sum += layouts[s].channels;
    return sum;
}

bool MultiRingBuffer::IsChannelIncluded(ULONG channel) const {
    return layoutList.IsIncluded(channel);
}

// Leaves excluded channels out, so the result can be less than the sum of SubStreamChannels.
ULONG MultiRingBuffer::TotalChannels() const {
    return layoutList.IncludedChannels();
}
