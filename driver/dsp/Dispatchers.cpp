/*
 * Moves blocks of interleaved samples between buffers, converting the format, applying gains, and
 * replacing or adding to the destination. RunConvertRun handles one run of adjacent channels.
 * RunMixRun applies a gain matrix between two runs: cell by cell when replacing, through
 * MatrixRoutes when adding, which calls back into RunTransferStep and RunMatrixBlock.
 * TransferLayouts works on lists of sub-streams, either copying whole buffers or planning steps
 * and running each one as it is planned, while RunPlannedStep runs a step of a stored plan with
 * its stored kernels. Nothing is kept between calls, and a call for zero frames touches no buffer.
 */
#include "driver/dsp/Dispatchers.h"

#include "driver/dsp/KernelSelect.h"
#include "driver/dsp/MatrixRoutes.h"
#include "platform/base/Status.h"

#include <algorithm>
#include <type_traits>

namespace {

// A run at least this wide converts frame by frame, a packed call over its channels per frame,
// rather than channel by channel down the strided frames.
constexpr ULONG WideRun = 8;

// bytes of packed samples of one format between two buffers, through the active level's
// same-layout convert (a copy by whole vectors where the buffers do not overlap, else memmove).
void CopySamples(ULONG format, const BYTE* s, BYTE* d, size_t bytes) {
    // The stride equals the sample width on both sides, so the samples lie back to back. bytes
    // must be a whole number of samples, because the division drops any remainder: 288 bytes of a
    // 3-byte format give 96 samples. The count must also fit in a ULONG.
    const ULONG width = BytesPerSample(format);
    SelectConvertKernel(format, format, 0)(s, width, d, width, static_cast<ULONG>(bytes / width));
}

// True when every one of the count gains equals the first (unity without a table); the shared
// gain in *shared.
bool UniformGain(const Gain* gains, ULONG count, Gain* shared) {
    *shared = gains != nullptr && count > 0 ? gains[0] : UnityGain;
    // *shared is already unity here, so callers can use it without testing for a table themselves.
    if (gains == nullptr)
        return true;
    // Entry 0 is the reference, so the comparison starts at 1. With count 0 or 1 the loop does not
    // run and the result is true. After false, *shared holds only the first channel's gain and
    // must not be applied to the others.
    for (ULONG c = 1; c < count; ++c)
        if (gains[c] != *shared)
            return false;
    return true;
}

// A missing or empty table counts as unity. A table that is uniform at some other gain does not,
// hence the second test.
bool AllUnity(const Gain* gains, ULONG count) {
    Gain shared = UnityGain;
    return UniformGain(gains, count, &shared) && shared == UnityGain;
}

// The stride follows the channels of the whole buffer, not the channelCount of the run: a
// 2-channel run in an 8-channel buffer of 4-byte samples steps 32 bytes per frame, not 8.
size_t FrameStride(const ChannelRun* run) {
    return size_t{BytesPerSample(run->format)} * run->channels;
}

// channel counts from the run's first channel and base is the start of a frame: with firstChannel
// 2, channel 1 and 3-byte samples the address is base + 9. The index is not checked against the
// run or the frame.
const BYTE* ChannelAddress(const ChannelRun* run, const void* base, ULONG channel) {
    return static_cast<const BYTE*>(base) +
           size_t{run->firstChannel + channel} * BytesPerSample(run->format);
}

BYTE* ChannelAddress(const ChannelRun* run, void* base, ULONG channel) {
    return static_cast<BYTE*>(base) +
           size_t{run->firstChannel + channel} * BytesPerSample(run->format);
}

// Calls kernel(source, source stride, destination, destination stride, samples) over every
// sample of a run of `channels` channels: once over all frames when both sides hold whole frames
// (one packed run of samples), once per frame over the channels when the run is wide, else once
// per channel down the frames.
template <class Kernel>
void ForEachBlock(ULONG frames, ULONG channels, const ChannelRun* source, const BYTE* s,
                  const ChannelRun* destination, BYTE* d, Kernel kernel) {
    // s and d must already point at the first channel of their runs. Only the format and the frame
    // width are taken from the two run records here.
    const ULONG sourceBytes = BytesPerSample(source->format);
    const ULONG destinationBytes = BytesPerSample(destination->format);
    const auto sourceStride = static_cast<ULONG>(FrameStride(source));
    const auto destinationStride = static_cast<ULONG>(FrameStride(destination));
    // Multiplied in 64 bits because frames times channels can exceed the ULONG count a kernel
    // takes. Such a block falls through to the per-frame or per-channel calls, whose counts do
    // fit.
    const ULONG64 samples = ULONG64{frames} * channels;
    // When both frames are exactly as wide as the run there is no gap between frames, so frame
    // borders can be ignored: 480 frames of 2 channels become one call of 960 samples. If the
    // destination frame had 8 channels, the same run would take two calls of 480 samples.
    if (source->channels == channels && destination->channels == channels && samples <= MAXULONG) {
        kernel(s, sourceBytes, d, destinationBytes, static_cast<ULONG>(samples));
    } else if (channels >= WideRun) {
        // Within a frame the channels are adjacent, so the kernel gets the sample widths as
        // strides and only the outer loop steps by frames: 8 of 16 channels over 480 frames are
        // 480 calls of 8 samples.
        for (ULONG f = 0; f < frames; ++f, s += sourceStride, d += destinationStride)
            kernel(s, sourceBytes, d, destinationBytes, channels);
    } else {
        for (ULONG c = 0; c < channels; ++c, s += sourceBytes, d += destinationBytes)
            kernel(s, sourceStride, d, destinationStride, frames);
    }
}

} // namespace

// peaks is indexed from the run's first channel, not from the frame's: a run starting at channel 4
// hands peaks[0] to the kernel for that channel. The caller provides channelCount entries, and
// none is cleared here. Zero frames succeed even with a null buffer, since that test comes first.
HRESULT UpdatePeaks(ULONG frames, const ChannelRun* run, const void* buffer, ULONG* peaks) {
    if (frames == 0)
        return S_OK;
    if (buffer == nullptr)
        return E_INVALIDARG;
    PeakKernel kernel = SelectPeakKernel(run->format);
    auto stride = static_cast<ULONG>(FrameStride(run));
    for (ULONG c = 0; c < run->channelCount; ++c)
        kernel(ChannelAddress(run, buffer, c), stride, &peaks[c], frames);
    return S_OK;
}

HRESULT RunConvertRun(ULONG frames, bool add, const ChannelRun* source, const void* sourceBase,
                      const ChannelRun* destination, void* destinationBase, const Gain* gains) {
    if (frames == 0)
        return S_OK;
    // The source run alone sets the width. The destination's channelCount is not read, so its
    // frame must have room for this many channels from its firstChannel on. gains is indexed from
    // the first channel of the run.
    const ULONG channels = source->channelCount;
    const auto sourceStride = static_cast<ULONG>(FrameStride(source));
    const auto destinationStride = static_cast<ULONG>(FrameStride(destination));
    const BYTE* s = ChannelAddress(source, sourceBase, 0);
    BYTE* d = ChannelAddress(destination, destinationBase, 0);

    Gain shared = UnityGain;
    // A gain common to all channels is looked for first, because only then can one kernel call
    // span several channels.
    if (UniformGain(gains, channels, &shared)) {
        if (shared == UnityGain) {
            // A plain copy is right only when replacing, with equal formats and with both frames
            // filled by the run. In a wider frame it would also overwrite channels outside the
            // run.
            if (!add && source->format == destination->format && source->channels == channels &&
                destination->channels == channels) {
                CopySamples(source->format, s, d, size_t{sourceStride} * frames);
                return S_OK;
            }
            ForEachBlock(frames, channels, source, s, destination, d,
                         SelectConvertKernel(destination->format, source->format, add));
            return S_OK;
        }
        // Every channel at the same gain: the same calls through the mix kernel.
        const MixKernel mix = SelectMixKernel(destination->format, source->format, add);
        // ForEachBlock calls its kernel with five arguments, so the lambda supplies the sixth, the
        // shared gain.
        ForEachBlock(frames, channels, source, s, destination, d,
                     [&](const BYTE* from, ULONG fromStride, BYTE* to, ULONG toStride, ULONG n) {
                         mix(from, fromStride, to, toStride, n, shared);
                     });
        return S_OK;
    }
    const ULONG sourceBytes = BytesPerSample(source->format);
    const ULONG destinationBytes = BytesPerSample(destination->format);
    ConvertKernel convert = SelectConvertKernel(destination->format, source->format, add);
    MixKernel mix = SelectMixKernel(destination->format, source->format, add);
    // gains cannot be null here, since UniformGain reports a missing table as uniform. The
    // channels go one at a time, each with its own kernel: gains of 1.0, 1.0 and 0.5 give two
    // convert calls and one mix call.
    for (ULONG c = 0; c < channels; ++c, s += sourceBytes, d += destinationBytes) {
        if (gains[c] == UnityGain)
            convert(s, sourceStride, d, destinationStride, frames);
        else
            mix(s, sourceStride, d, destinationStride, frames, gains[c]);
    }
    return S_OK;
}

// Rows are source channels and columns are destination channels, both counted from the first
// channel of their run: source i reaches destination j at gainRows[rowBase + i][columnBase + j].
HRESULT RunMixRun(ULONG frames, bool add, const Gain* const* gainRows, const ChannelRun* source,
                  const void* sourceBase, ULONG rowBase, const ChannelRun* destination,
                  void* destinationBase, ULONG columnBase) {
    if (frames == 0)
        return S_OK;
    if (!add) { // every cell, in order: a later row overwrites an earlier one
        ConvertKernel convert = SelectConvertKernel(destination->format, source->format, add);
        MixKernel mix = SelectMixKernel(destination->format, source->format, add);
        const auto sourceStride = static_cast<ULONG>(FrameStride(source));
        const auto destinationStride = static_cast<ULONG>(FrameStride(destination));
        // Cells with gain zero are run too, because each write must replace what an earlier row
        // left in that channel. With two source channels the destination ends up holding only the
        // second one, at its gains; a sum needs add.
        for (ULONG i = 0; i < source->channelCount; ++i) {
            const Gain* row = gainRows[rowBase + i] + columnBase;
            const BYTE* s = ChannelAddress(source, sourceBase, i);
            for (ULONG j = 0; j < destination->channelCount; ++j) {
                BYTE* d = ChannelAddress(destination, destinationBase, j);
                if (row[j] == UnityGain)
                    convert(s, sourceStride, d, destinationStride, frames);
                else
                    mix(s, sourceStride, d, destinationStride, frames, row[j]);
            }
        }
        return S_OK;
    }

    // Sums do not depend on their order: the cells go by MatrixRoutes, as runs, gathers,
    // spreads and blocks over the one source and one destination run.
    const SubStreamLayout from{source->format, source->channels, 0, 0};
    const SubStreamLayout to{destination->format, destination->channels, 0, 0};
    // Each buffer is presented as a list of one sub-stream, so the steps can run through the same
    // functions as a transfer between sub-streams. The layouts describe whole frames, which is why
    // AddRow below gets the source channel with firstChannel included.
    const SubStreamList sourceList{1, &from};
    const SubStreamList destinationList{1, &to};
    const ChannelRunEntry columnRun{*destination, 0};
    const void* const sources[] = {sourceBase};
    void* const destinations[] = {destinationBase};
    MatrixRoutes routes(
        sourceList, &columnRun, 1,
        [&](const TransferStep& step, const Gain* gains) {
            // add is fixed at true because only the adding path gets here. The step's result is
            // dropped, and RunMixRun reports S_OK.
            RunTransferStep(frames, true, step, sourceList, sources, 0, destinationList,
                            destinations, 0, gains, S_OK);
        },
        [&](const MatrixBlock& block) {
            RunMatrixBlock(frames, block, sourceList, sources, 0, destinationList, destinations, 0);
        });
    // The two callbacks use this function's lists and buffer arrays by reference, so the rows and
    // the Flush after them must run while those locals are in scope.
    for (ULONG i = 0; i < source->channelCount; ++i)
        routes.AddRow(0, source->firstChannel + i, gainRows[rowBase + i] + columnBase);
    routes.Flush();
    return S_OK;
}

namespace {

// Frame frameOffset of sub-stream i's buffer, or null when it has none.
template <class Buffer>
auto FrameOf(const SubStreamList& list, Buffer* const* buffers, ULONG i, ULONG frameOffset) {
    using Byte = std::conditional_t<std::is_const_v<Buffer>, const BYTE, BYTE>;
    // Both a missing array and a missing entry give null, so callers need a single test. The
    // offset counts whole frames of this sub-stream: with 12-byte frames, frameOffset 10 lies 120
    // bytes in. i is not checked against the list's count.
    Buffer* buffer = buffers != nullptr ? buffers[i] : nullptr;
    return buffer != nullptr
               ? static_cast<Byte*>(buffer) + size_t{list.layouts[i].FrameBytes()} * frameOffset
               : nullptr;
}

// Moves a gather or scatter step in one call of kernel, the step's gather or scatter kernel, when
// every buffer it reads and writes is present; false, with nothing moved, when one is missing.
bool RunWholeStep(ULONG frames, const TransferStep& step, StepKernel kernel,
                  const SubStreamList& source, const void* const* sourceBuffers,
                  ULONG sourceFrameOffset, const SubStreamList& destination,
                  void* const* destinationBuffers, ULONG destinationFrameOffset,
                  const Gain* gains) {
    // A gather joins consecutive source sub-streams into adjacent channels of one destination, and
    // a scatter does the reverse. Any kind other than Gather is handled as a scatter, so callers
    // must pass only these two.
    const bool gather = step.kind == TransferStep::Gather;
    const BYTE* s = FrameOf(source, sourceBuffers, step.sourceSubStream, sourceFrameOffset);
    BYTE* d =
        FrameOf(destination, destinationBuffers, step.destinationSubStream, destinationFrameOffset);
    // s and d cover the first sub-stream on each side, so the loop starts at 1. Their being
    // non-null also proves that the buffer arrays exist before they are indexed.
    bool whole = s != nullptr && d != nullptr;
    for (ULONG k = 1; whole && k < step.channels; ++k)
        whole = gather ? sourceBuffers[step.sourceSubStream + k] != nullptr
                       : destinationBuffers[step.destinationSubStream + k] != nullptr;
    if (!whole)
        return false;
    const SubStreamLayout& from = source.layouts[step.sourceSubStream];
    const SubStreamLayout& to = destination.layouts[step.destinationSubStream];
    // The kernel receives the array of buffer pointers itself, so the frame offset goes along in
    // bytes. It is scaled by one sample, not by a frame, as the joined sub-streams are one channel
    // wide: offset 10 with 4-byte samples is 40. The format of the first sub-stream is used for
    // all of them.
    if (gather)
        kernel.gather(sourceBuffers + step.sourceSubStream,
                      sourceFrameOffset * BytesPerSample(from.format),
                      d + size_t{step.destinationChannel} * BytesPerSample(to.format),
                      to.FrameBytes(), step.channels, frames, gains);
    else
        kernel.scatter(s + size_t{step.sourceChannel} * BytesPerSample(from.format),
                       from.FrameBytes(), destinationBuffers + step.destinationSubStream,
                       destinationFrameOffset * BytesPerSample(to.format), step.channels, frames,
                       gains);
    return true;
}

} // namespace

HRESULT RunMatrixBlock(ULONG frames, const MatrixBlock& block, const SubStreamList& source,
                       const void* const* sourceBuffers, ULONG sourceFrameOffset,
                       const SubStreamList& destination, void* const* destinationBuffers,
                       ULONG destinationFrameOffset) {
    BYTE* d = FrameOf(destination, destinationBuffers, block.destinationSubStream,
                      destinationFrameOffset);
    // An empty block must leave before sourceSubStreams[0] is read below.
    if (frames == 0 || block.rows == 0 || d == nullptr)
        return S_OK;
    // The first row's layout supplies the sample format and frame stride for every row, even if
    // that row's own buffer is missing, so all rows of a block must share them.
    const SubStreamLayout& from = source.layouts[block.sourceSubStreams[0]];
    const SubStreamLayout& to = destination.layouts[block.destinationSubStream];
    // Fixed arrays, so block.rows must not exceed MaxRows.
    const void* rows[MatrixBlock::MaxRows];
    const Gain* gains[MatrixBlock::MaxRows];
    ULONG present = 0;
    // Rows without a buffer are squeezed out, and each remaining row keeps its own gains: if row 1
    // of 3 is missing, slots 0 and 1 hold rows 0 and 2 and the kernel is told 2 rows.
    for (ULONG k = 0; k < block.rows; ++k) {
        const BYTE* s =
            FrameOf(source, sourceBuffers, block.sourceSubStreams[k], sourceFrameOffset);
        if (s == nullptr)
            continue;
        rows[present] = s + size_t{block.sourceChannels[k]} * BytesPerSample(from.format);
        gains[present++] = block.gains[k] + block.gainColumn;
    }
    if (present == 0)
        return S_OK;
    SelectBlockKernel(to.format,
                      from.format)(rows, from.FrameBytes(), present,
                                   d + size_t{block.destinationChannel} * BytesPerSample(to.format),
                                   to.FrameBytes(), block.channels, frames, gains);
    return S_OK;
}

HRESULT RunTransferStep(ULONG frames, bool add, const TransferStep& step,
                        const SubStreamList& source, const void* const* sourceBuffers,
                        ULONG sourceFrameOffset, const SubStreamList& destination,
                        void* const* destinationBuffers, ULONG destinationFrameOffset,
                        const Gain* gains, HRESULT previous) {
    if (frames == 0)
        return previous;
    // gains covers the whole transfer, and the step's share begins at firstGain. A null table
    // stays null instead of becoming an offset from null.
    const Gain* stepGains = gains != nullptr ? gains + step.firstGain : nullptr;
    auto sourceAt = [&](ULONG i) { return FrameOf(source, sourceBuffers, i, sourceFrameOffset); };
    auto destinationAt = [&](ULONG i) {
        return FrameOf(destination, destinationBuffers, i, destinationFrameOffset);
    };
    // n channels from channel ca of source sub-stream a to channel cb of destination b.
    auto run = [&](ULONG a, ULONG ca, ULONG b, ULONG cb, ULONG n, const Gain* runGains) {
        const BYTE* s = sourceAt(a);
        BYTE* d = destinationAt(b);
        if (s == nullptr || d == nullptr)
            return;
        // s and d are frame starts, and RunConvertRun adds the channel offsets ca and cb from
        // these records. previous changes only when both buffers exist, so a skipped run leaves
        // the earlier result standing.
        const ChannelRun from{source.layouts[a].format, source.layouts[a].channels, ca, n};
        const ChannelRun to{destination.layouts[b].format, destination.layouts[b].channels, cb, n};
        previous = RunConvertRun(frames, add, &from, s, &to, d, runGains);
    };
    if (step.kind == TransferStep::Run) {
        run(step.sourceSubStream, step.sourceChannel, step.destinationSubStream,
            step.destinationChannel, step.channels, stepGains);
        return previous;
    }
    if (step.kind == TransferStep::Spread) {
        const BYTE* s = sourceAt(step.sourceSubStream);
        BYTE* d = destinationAt(step.destinationSubStream);
        // A spread has no default gain: without a table it moves nothing and returns previous,
        // unlike a Run, where a missing table means unity.
        if (s == nullptr || d == nullptr || stepGains == nullptr)
            return previous;
        const SubStreamLayout& from = source.layouts[step.sourceSubStream];
        const SubStreamLayout& to = destination.layouts[step.destinationSubStream];
        SelectSpreadKernel(to.format, from.format, add)(
            s + size_t{step.sourceChannel} * BytesPerSample(from.format), from.FrameBytes(),
            d + size_t{step.destinationChannel} * BytesPerSample(to.format), to.FrameBytes(),
            step.channels, frames, stepGains);
        return S_OK;
    }

    // A gather or scatter with every buffer present is one kernel call.
    if (RunWholeStep(frames, step, PickStepKernel(step, source, destination, add), source,
                     sourceBuffers, sourceFrameOffset, destination, destinationBuffers,
                     destinationFrameOffset, stepGains))
        return S_OK;
    // With buffers missing, channel by channel.
    const bool gather = step.kind == TransferStep::Gather;
    // run skips a channel whose buffer is missing and moves the rest: a gather of 4 whose third
    // source is missing writes the first, second and fourth destination channels and leaves the
    // third as it was.
    for (ULONG k = 0; k < step.channels; ++k) {
        // Each channel gets a table of one gain, which RunConvertRun always finds uniform.
        const Gain* channelGain = stepGains != nullptr ? stepGains + k : nullptr;
        if (gather)
            run(step.sourceSubStream + k, 0, step.destinationSubStream, step.destinationChannel + k,
                1, channelGain);
        else
            run(step.sourceSubStream, step.sourceChannel + k, step.destinationSubStream + k, 0, 1,
                channelGain);
    }
    return previous;
}

HRESULT RunPlannedStep(ULONG frames, const TransferPlan& plan, ULONG index,
                       const SubStreamList& source, const void* const* sourceBuffers,
                       ULONG sourceFrameOffset, const SubStreamList& destination,
                       void* const* destinationBuffers, ULONG destinationFrameOffset,
                       HRESULT previous) {
    if (frames == 0)
        return previous;
    // steps and kernels run in parallel, so one index serves both, and no kernel is looked up for
    // a run, or for a gather or scatter with all its buffers.
    const TransferStep& step = plan.steps[index];
    const StepKernel kernel = plan.kernels[index];
    if (step.kind == TransferStep::Run) {
        const BYTE* s = FrameOf(source, sourceBuffers, step.sourceSubStream, sourceFrameOffset);
        BYTE* d = FrameOf(destination, destinationBuffers, step.destinationSubStream,
                          destinationFrameOffset);
        if (s == nullptr || d == nullptr)
            return previous;
        const SubStreamLayout& from = source.layouts[step.sourceSubStream];
        const SubStreamLayout& to = destination.layouts[step.destinationSubStream];
        const ChannelRun fromRun{from.format, from.channels, step.sourceChannel, step.channels};
        const ChannelRun toRun{to.format, to.channels, step.destinationChannel, step.channels};
        // Planned steps carry no gains, so the convert kernel is enough. plan.add is not passed
        // here, so the stored kernel must already be the replacing or adding one that the plan
        // calls for.
        ForEachBlock(frames, step.channels, &fromRun, ChannelAddress(&fromRun, s, 0), &toRun,
                     ChannelAddress(&toRun, d, 0), kernel.convert);
        return S_OK;
    }
    // RunWholeStep would take a Spread for a scatter, so the kind is tested first. A gather or
    // scatter with a missing buffer goes on to RunTransferStep, which moves the channels that are
    // present.
    const bool joined = step.kind == TransferStep::Gather || step.kind == TransferStep::Scatter;
    if (joined && RunWholeStep(frames, step, kernel, source, sourceBuffers, sourceFrameOffset,
                               destination, destinationBuffers, destinationFrameOffset, nullptr))
        return S_OK;
    return RunTransferStep(frames, plan.add, step, source, sourceBuffers, sourceFrameOffset,
                           destination, destinationBuffers, destinationFrameOffset, nullptr,
                           previous);
}

HRESULT TransferLayouts(ULONG frames, ULONG channels, bool add, bool matchRuns,
                        const SubStreamList& source, const void* const* sourceBuffers,
                        ULONG sourceFirstChannel, ULONG sourceFrameOffset,
                        const SubStreamList& destination, void* const* destinationBuffers,
                        ULONG destinationFirstChannel, ULONG destinationFrameOffset,
                        const Gain* gains) {
    if (frames == 0)
        return S_OK;
    // Whole buffers can be copied only if nothing about the transfer is selective: same layouts,
    // every channel from 0, replacing, unity gain. With matchRuns there must also be no excluded
    // channels, because a whole-frame copy would carry them along. gains is read last and must
    // hold an entry for each of the channels.
    if (SubStreamLayout::ListsEqual(source, destination) && sourceFirstChannel == 0 &&
        destinationFirstChannel == 0 && channels == source.ChannelCount() && !add &&
        (!matchRuns || source.ExcludedChannels() == 0) && AllUnity(gains, channels)) {
        for (ULONG i = 0; i < source.count; ++i) {
            const void* s = sourceBuffers != nullptr ? sourceBuffers[i] : nullptr;
            void* d = destinationBuffers != nullptr ? destinationBuffers[i] : nullptr;
            if (s == nullptr || d == nullptr)
                continue;
            // Offsets and lengths scale with this sub-stream's own frame: with 8-byte frames,
            // offset 48 and 480 frames, 3840 bytes are copied from byte 384 on.
            const size_t frameBytes = source.layouts[i].FrameBytes();
            CopySamples(source.layouts[i].format,
                        static_cast<const BYTE*>(s) + frameBytes * sourceFrameOffset,
                        static_cast<BYTE*>(d) + frameBytes * destinationFrameOffset,
                        frameBytes * frames);
        }
        return S_OK;
    }

    HRESULT last = S_OK; // of the last RunConvertRun; steps without buffers leave it
    // Each step runs as soon as it is planned, and its kernels are looked up at that moment,
    // whereas RunPlannedStep takes them from a stored plan. last goes in as the previous result
    // and comes back, so a step that moves nothing does not alter it.
    PlanTransfer(source, sourceFirstChannel, destination, destinationFirstChannel, channels,
                 matchRuns, [&](const TransferStep& step) {
                     last = RunTransferStep(frames, add, step, source, sourceBuffers,
                                            sourceFrameOffset, destination, destinationBuffers,
                                            destinationFrameOffset, gains, last);
                 });
    return last;
}
