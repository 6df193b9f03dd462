// The sample kernels: one small function per (source layout, destination layout, mode) that
// converts, or mixes with a gain, one channel over `frames` frames, plus the peak meters and the
// clear routines. Kernels are pure functions over caller-owned memory (no state, allocation or
// lock), take byte strides that may exceed the sample size (interleaved buffers), and return 0.
//
// The 72 Convert<Src>To<Dst><Set|Add> and 72 MixGain<Src>To<Dst><Set|Add> members are
// instantiations of the two templates below, so no inner loop branches on a format. Set
// overwrites the destination, Add mixes into it (sums wrap modulo 2^32; nothing clips).
#pragma once

#include "driver/dsp/SampleLayout.h"

#include <cstring>
#include <type_traits>

using ConvertKernel = LONG (*)(const void* source, ULONG sourceStride, void* destination,
                               ULONG destinationStride, ULONG frames);
using MixKernel = LONG (*)(const void* source, ULONG sourceStride, void* destination,
                           ULONG destinationStride, ULONG frames, Gain gain);
using PeakKernel = LONG (*)(const void* source, ULONG stride, ULONG* peak, ULONG frames);
// Moves one channel from each of `channels` mono buffers (packed samples, sourceOffset bytes in)
// into `channels` consecutive samples of each destination frame, channel c converted (gains null,
// or gains[c] exactly unity) or mixed with gains[c].
using GatherKernel = LONG (*)(const void* const* sources, ULONG sourceOffset, void* destination,
                              ULONG destinationStride, ULONG channels, ULONG frames,
                              const Gain* gains);
// The reverse: `channels` consecutive samples of each source frame into one mono buffer each.
using ScatterKernel = LONG (*)(const void* source, ULONG sourceStride, void* const* destinations,
                               ULONG destinationOffset, ULONG channels, ULONG frames,
                               const Gain* gains);
// One source channel into `channels` consecutive samples of each destination frame, channel c of
// them with gains[c] (converted at exactly unity): a routing-matrix row.
using SpreadKernel = LONG (*)(const void* source, ULONG sourceStride, void* destination,
                              ULONG destinationStride, ULONG channels, ULONG frames,
                              const Gain* gains);
// Several source channels, each `rows` of them sources[r] in frame 0 and sourceStride bytes apart
// from frame to frame, added into `channels` consecutive samples of each destination frame,
// channel c through gains[r][c]: a block of routing-matrix rows. What a spread (Add) of each row
// in turn would leave.
using BlockKernel = LONG (*)(const void* const* sources, ULONG sourceStride, ULONG rows,
                             void* destination, ULONG destinationStride, ULONG channels,
                             ULONG frames, const Gain* const* gains);

// Zero one sample of 2, 3 or 4 bytes per frame, frames apart by stride bytes.
LONG ClearSamples16(void* destination, ULONG destinationStride, ULONG frames);
LONG ClearSamples24(void* destination, ULONG destinationStride, ULONG frames);
LONG ClearSamples32(void* destination, ULONG destinationStride, ULONG frames);

namespace KernelDetail {

// Calls op(source sample, destination sample) for each frame. Contiguous samples take a loop with
// constant strides that the compiler can vectorize; the choice is made once per call.
template <ULONG SourceBytes, ULONG DestinationBytes, class Op>
inline void ForEachFrame(const void* source, ULONG sourceStride, void* destination,
                         ULONG destinationStride, ULONG frames, Op op) {
    auto* s = static_cast<const BYTE*>(source);
    auto* d = static_cast<BYTE*>(destination);
    if (sourceStride == SourceBytes && destinationStride == DestinationBytes) {
        const BYTE* __restrict from = s;
        BYTE* __restrict to = d;
        for (size_t i = 0; i < frames; ++i)
            op(from + i * SourceBytes, to + i * DestinationBytes);
        return;
    }
    for (ULONG i = 0; i < frames; ++i, s += sourceStride, d += destinationStride)
        op(s, d);
}

template <class Layout>
inline LONG Clear(void* destination, ULONG destinationStride, ULONG frames) {
    if constexpr (Layout::Bytes == 2)
        return ClearSamples16(destination, destinationStride, frames);
    else if constexpr (Layout::Bytes == 3)
        return ClearSamples24(destination, destinationStride, frames);
    else
        return ClearSamples32(destination, destinationStride, frames);
}

} // namespace KernelDetail

// w = source working value; Add: w += destination working value; store w. Identical layouts in Set
// mode copy each sample unchanged (for L24BE the label too).
template <class Src, class Dst, bool Add>
LONG ConvertSamples(const void* source, ULONG sourceStride, void* destination,
                    ULONG destinationStride, ULONG frames) {
    if constexpr (std::is_same_v<Src, Dst> && !Add) {
        if (sourceStride == Src::Bytes && destinationStride == Dst::Bytes) {
            std::memmove(destination, source, size_t{frames} * Src::Bytes);
            return 0;
        }
        KernelDetail::ForEachFrame<Src::Bytes, Dst::Bytes>(
            source, sourceStride, destination, destinationStride, frames,
            [](const BYTE* s, BYTE* d) { std::memcpy(d, s, Src::Bytes); });
    } else {
        KernelDetail::ForEachFrame<Src::Bytes, Dst::Bytes>(source, sourceStride, destination,
                                                           destinationStride, frames,
                                                           [](const BYTE* s, BYTE* d) {
                                                               ULONG w = Src::Load(s);
                                                               if constexpr (Add)
                                                                   w += Dst::Load(d);
                                                               Dst::Store(d, w);
                                                           });
    }
    return 0;
}

// A zero gain adds nothing (Add) or clears the destination samples (Set). Otherwise the source
// working value times the gain, divided by 2^32 and rounded half up at 32 bits, is stored or
// added; narrowing then truncates.
template <class Src, class Dst, bool Add>
LONG MixGainSamples(const void* source, ULONG sourceStride, void* destination,
                    ULONG destinationStride, ULONG frames, Gain gain) {
    if (gain == 0) {
        if constexpr (Add)
            return 0;
        else
            return KernelDetail::Clear<Dst>(destination, destinationStride, frames);
    }
    const auto g = static_cast<ULONG64>(gain);
    KernelDetail::ForEachFrame<Src::Bytes, Dst::Bytes>(
        source, sourceStride, destination, destinationStride, frames, [g](const BYTE* s, BYTE* d) {
            auto v = static_cast<ULONG64>(static_cast<LONG64>(static_cast<LONG>(Src::Load(s))));
            ULONG64 p = v * g;
            ULONG r = static_cast<ULONG>(p >> 32) + static_cast<ULONG>((p >> 31) & 1);
            if constexpr (Add)
                r += Dst::Load(d);
            Dst::Store(d, r);
        });
    return 0;
}

// Raises *peak to the largest magnitude of the samples (v, or ~v for negative v), unsigned.
template <class Layout>
LONG PeakSamples(const void* source, ULONG stride, ULONG* peak, ULONG frames) {
    auto* s = static_cast<const BYTE*>(source);
    ULONG largest = *peak;
    for (ULONG i = 0; i < frames; ++i, s += stride) {
        auto v = static_cast<LONG>(Layout::Load(s));
        auto magnitude = static_cast<ULONG>(v >= 0 ? v : ~v);
        if (magnitude > largest)
            largest = magnitude;
    }
    if (largest != *peak)
        *peak = largest;
    return 0;
}

// Gathering, scattering and spreading a channel at a time: what the convert (or, for a gain other
// than unity, the mix) kernel would do for each channel.
template <class Src, class Dst, bool Add>
LONG MoveChannel(const BYTE* source, ULONG sourceStride, BYTE* destination, ULONG destinationStride,
                 ULONG frames, const Gain* gain) {
    if (gain == nullptr || *gain == UnityGain)
        return ConvertSamples<Src, Dst, Add>(source, sourceStride, destination, destinationStride,
                                             frames);
    return MixGainSamples<Src, Dst, Add>(source, sourceStride, destination, destinationStride,
                                         frames, *gain);
}

template <class Src, class Dst, bool Add>
LONG GatherSamples(const void* const* sources, ULONG sourceOffset, void* destination,
                   ULONG destinationStride, ULONG channels, ULONG frames, const Gain* gains) {
    auto* d = static_cast<BYTE*>(destination);
    for (ULONG c = 0; c < channels; ++c, d += Dst::Bytes)
        MoveChannel<Src, Dst, Add>(static_cast<const BYTE*>(sources[c]) + sourceOffset, Src::Bytes,
                                   d, destinationStride, frames,
                                   gains != nullptr ? gains + c : nullptr);
    return 0;
}

template <class Src, class Dst, bool Add>
LONG ScatterSamples(const void* source, ULONG sourceStride, void* const* destinations,
                    ULONG destinationOffset, ULONG channels, ULONG frames, const Gain* gains) {
    auto* s = static_cast<const BYTE*>(source);
    for (ULONG c = 0; c < channels; ++c, s += Src::Bytes)
        MoveChannel<Src, Dst, Add>(s, sourceStride,
                                   static_cast<BYTE*>(destinations[c]) + destinationOffset,
                                   Dst::Bytes, frames, gains != nullptr ? gains + c : nullptr);
    return 0;
}

template <class Src, class Dst, bool Add>
LONG SpreadSamples(const void* source, ULONG sourceStride, void* destination,
                   ULONG destinationStride, ULONG channels, ULONG frames, const Gain* gains) {
    auto* d = static_cast<BYTE*>(destination);
    for (ULONG c = 0; c < channels; ++c, d += Dst::Bytes)
        MoveChannel<Src, Dst, Add>(static_cast<const BYTE*>(source), sourceStride, d,
                                   destinationStride, frames, gains + c);
    return 0;
}

template <class Src, class Dst>
LONG BlockSamples(const void* const* sources, ULONG sourceStride, ULONG rows, void* destination,
                  ULONG destinationStride, ULONG channels, ULONG frames, const Gain* const* gains) {
    for (ULONG r = 0; r < rows; ++r)
        SpreadSamples<Src, Dst, true>(sources[r], sourceStride, destination, destinationStride,
                                      channels, frames, gains[r]);
    return 0;
}

// The named members.
#define VX_DSP_FOR_EACH_SOURCE(M) M(S16LE) M(S24LE) M(S32LE) M(S16BE) M(S24BE) M(L24BE)
#define VX_DSP_FOR_EACH_DESTINATION(M, Src)                                                        \
    M(Src, S16LE) M(Src, S24LE) M(Src, S32LE) M(Src, S16BE) M(Src, S24BE) M(Src, L24BE)
#define VX_DSP_DECLARE_PAIR(Src, Dst)                                                              \
    inline constexpr auto& Convert##Src##To##Dst##Set =                                            \
        ConvertSamples<SampleLayout::Src, SampleLayout::Dst, false>;                               \
    inline constexpr auto& Convert##Src##To##Dst##Add =                                            \
        ConvertSamples<SampleLayout::Src, SampleLayout::Dst, true>;                                \
    inline constexpr auto& MixGain##Src##To##Dst##Set =                                            \
        MixGainSamples<SampleLayout::Src, SampleLayout::Dst, false>;                               \
    inline constexpr auto& MixGain##Src##To##Dst##Add =                                            \
        MixGainSamples<SampleLayout::Src, SampleLayout::Dst, true>;
#define VX_DSP_DECLARE_SOURCE(Src)                                                                 \
    VX_DSP_FOR_EACH_DESTINATION(VX_DSP_DECLARE_PAIR, Src)                                          \
    inline constexpr auto& Peak##Src = PeakSamples<SampleLayout::Src>;

VX_DSP_FOR_EACH_SOURCE(VX_DSP_DECLARE_SOURCE)

#undef VX_DSP_DECLARE_SOURCE
#undef VX_DSP_DECLARE_PAIR
#undef VX_DSP_FOR_EACH_DESTINATION
#undef VX_DSP_FOR_EACH_SOURCE
