#include "driver/dsp/Dispatchers.h"

#include "driver/dsp/KernelSelect.h"
#include "platform/base/Status.h"

#include <algorithm>
#include <cstring>

namespace {

bool AllUnity(const Gain* gains, ULONG count) {
    if (gains == nullptr)
        return true;
    for (ULONG c = 0; c < count; ++c)
        if (gains[c] != UnityGain)
            return false;
    return true;
}

size_t FrameStride(const ChannelRun* run) {
    return size_t{BytesPerSample(run->format)} * run->channels;
}

const BYTE* ChannelAddress(const ChannelRun* run, const void* base, ULONG channel) {
    return static_cast<const BYTE*>(base) +
           size_t{run->firstChannel + channel} * BytesPerSample(run->format);
}

BYTE* ChannelAddress(const ChannelRun* run, void* base, ULONG channel) {
    return static_cast<BYTE*>(base) +
           size_t{run->firstChannel + channel} * BytesPerSample(run->format);
}

} // namespace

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
    const ULONG channels = source->channelCount;
    const auto sourceStride = static_cast<ULONG>(FrameStride(source));
    const auto destinationStride = static_cast<ULONG>(FrameStride(destination));
    const BYTE* s = ChannelAddress(source, sourceBase, 0);
    BYTE* d = ChannelAddress(destination, destinationBase, 0);
    const ULONG sourceBytes = BytesPerSample(source->format);
    const ULONG destinationBytes = BytesPerSample(destination->format);

    if (AllUnity(gains, channels)) {
        if (!add && source->format == destination->format && source->channels == channels &&
            destination->channels == channels) {
            std::memmove(d, s, size_t{sourceStride} * frames);
            return S_OK;
        }
        ConvertKernel convert = SelectConvertKernel(destination->format, source->format, add);
        // Whole frames on both sides are one contiguous run of samples: one kernel call.
        const ULONG64 samples = ULONG64{frames} * channels;
        if (source->channels == channels && destination->channels == channels &&
            samples <= MAXULONG) {
            convert(s, sourceBytes, d, destinationBytes, static_cast<ULONG>(samples));
            return S_OK;
        }
        for (ULONG c = 0; c < channels; ++c, s += sourceBytes, d += destinationBytes)
            convert(s, sourceStride, d, destinationStride, frames);
        return S_OK;
    }
    ConvertKernel convert = SelectConvertKernel(destination->format, source->format, add);
    MixKernel mix = SelectMixKernel(destination->format, source->format, add);
    for (ULONG c = 0; c < channels; ++c, s += sourceBytes, d += destinationBytes) {
        if (gains[c] == UnityGain)
            convert(s, sourceStride, d, destinationStride, frames);
        else
            mix(s, sourceStride, d, destinationStride, frames, gains[c]);
    }
    return S_OK;
}

HRESULT RunMixRun(ULONG frames, bool add, const Gain* const* gainRows, const ChannelRun* source,
                  const void* sourceBase, ULONG rowBase, const ChannelRun* destination,
                  void* destinationBase, ULONG columnBase) {
    if (frames == 0)
        return S_OK;
    ConvertKernel convert = SelectConvertKernel(destination->format, source->format, add);
    MixKernel mix = SelectMixKernel(destination->format, source->format, add);
    const auto sourceStride = static_cast<ULONG>(FrameStride(source));
    const auto destinationStride = static_cast<ULONG>(FrameStride(destination));
    for (ULONG i = 0; i < source->channelCount; ++i) {
        const BYTE* s = ChannelAddress(source, sourceBase, i);
        const Gain* row = gainRows[rowBase + i] + columnBase;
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

HRESULT TransferLayouts(ULONG frames, ULONG channels, bool add, bool matchRuns,
                        const SubStreamList& source, const void* const* sourceBuffers,
                        ULONG sourceFirstChannel, ULONG sourceFrameOffset,
                        const SubStreamList& destination, void* const* destinationBuffers,
                        ULONG destinationFirstChannel, ULONG destinationFrameOffset,
                        const Gain* gains) {
    if (frames == 0)
        return S_OK;
    auto sourceBuffer = [&](ULONG i) -> const BYTE* {
        return sourceBuffers != nullptr ? static_cast<const BYTE*>(sourceBuffers[i]) : nullptr;
    };
    auto destinationBuffer = [&](ULONG i) -> BYTE* {
        return destinationBuffers != nullptr ? static_cast<BYTE*>(destinationBuffers[i]) : nullptr;
    };

    if (SubStreamLayout::ListsEqual(source, destination) && sourceFirstChannel == 0 &&
        destinationFirstChannel == 0 && channels == source.ChannelCount() && !add &&
        (!matchRuns || source.ExcludedChannels() == 0) && AllUnity(gains, channels)) {
        for (ULONG i = 0; i < source.count; ++i) {
            const BYTE* s = sourceBuffer(i);
            BYTE* d = destinationBuffer(i);
            if (s == nullptr || d == nullptr)
                continue;
            const size_t frameBytes = source.layouts[i].FrameBytes();
            std::memmove(d + frameBytes * destinationFrameOffset,
                         s + frameBytes * sourceFrameOffset, frameBytes * frames);
        }
        return S_OK;
    }

    HRESULT last = S_OK; // of the last RunConvertRun; runs without buffers leave it
    return ForEachSharedRun(
        source, sourceFirstChannel, destination, destinationFirstChannel, channels, matchRuns,
        [&](ULONG sourceSubStream, ULONG sourceChannel, ULONG destinationSubStream,
            ULONG destinationChannel, ULONG n) {
            const SubStreamLayout& from = source.layouts[sourceSubStream];
            const SubStreamLayout& to = destination.layouts[destinationSubStream];
            const BYTE* s = sourceBuffer(sourceSubStream);
            BYTE* d = destinationBuffer(destinationSubStream);
            const Gain* runGains = gains;
            if (gains != nullptr)
                gains += n;
            if (s == nullptr || d == nullptr)
                return last;
            ChannelRun sourceRun{from.format, from.channels, sourceChannel, n};
            ChannelRun destinationRun{to.format, to.channels, destinationChannel, n};
            last = RunConvertRun(frames, add, &sourceRun,
                                 s + size_t{from.FrameBytes()} * sourceFrameOffset, &destinationRun,
                                 d + size_t{to.FrameBytes()} * destinationFrameOffset, runGains);
            return last;
        });
}
