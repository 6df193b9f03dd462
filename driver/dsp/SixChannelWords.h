// Whole frames of six 16-bit samples from six mono buffers, between 16-bit layouts without gains,
// for an Isa that zips words within its 128-bit halves (ZipWords), interleaves three vectors
// (Zip3) and stores a vector's halves apart (StoreHalvesInto): VectorKernels.h's form with one
// cross-half step fewer per pair of channels. Included by a level's source file after
// VectorKernels.h and its Isa.
#pragma once

namespace {
namespace SixChannelWords {

using VectorKernels::AllUnity;
using VectorKernels::IsWord;
using VectorKernels::LoadWordsOf;
using VectorKernels::StoreHalvesInto;
using VectorKernels::StoreWordsInto;

constexpr ULONG Channels = 6;

// 2 × Lanes frames (192 bytes, Lanes = 8) from byte `at` of the mono buffers. Each channel pair's
// words zipped within halves, the halves left where they are: low holds the pair's frames 0-3
// and 8-11, high frames 4-7 and 12-15. Zip3 of the three lows interleaves the pairs of frames
// 0-3 (bytes 0-47 of the frames), then of frames 8-11 (bytes 96-143): the middle vector's halves
// are bytes 32-47 and 96-111. The highs the same 48 bytes on.
template <class Isa, class From, class To, bool Add>
VX_VECTOR_INLINE void GatherBlock(const BYTE* const* s, size_t at, BYTE* d) {
    typename Isa::Vector low[3];
    typename Isa::Vector high[3];
    Isa::ZipWords(LoadWordsOf<Isa, From>(s[0] + at), LoadWordsOf<Isa, From>(s[1] + at), low[0],
                  high[0]);
    Isa::ZipWords(LoadWordsOf<Isa, From>(s[2] + at), LoadWordsOf<Isa, From>(s[3] + at), low[1],
                  high[1]);
    Isa::ZipWords(LoadWordsOf<Isa, From>(s[4] + at), LoadWordsOf<Isa, From>(s[5] + at), low[2],
                  high[2]);
    Isa::Zip3(low);
    Isa::Zip3(high);
    StoreWordsInto<Isa, To, Add>(d, low[0]);
    StoreHalvesInto<Isa, To, Add>(d + 32, d + 96, low[1]);
    StoreWordsInto<Isa, To, Add>(d + 112, low[2]);
    StoreWordsInto<Isa, To, Add>(d + 48, high[0]);
    StoreHalvesInto<Isa, To, Add>(d + 80, d + 144, high[1]);
    StoreWordsInto<Isa, To, Add>(d + 160, high[2]);
}

// Six channels: whole frames without gains other than unity 2 × Lanes at a time; Next serves
// every other call, and the frames after the last whole block.
template <class Isa, class Src, class Dst, bool Add, GatherKernel Next>
VX_VECTOR_TARGET LONG Gather(const void* const* sources, ULONG sourceOffset, void* destination,
                             ULONG destinationStride, ULONG channels, ULONG frames,
                             const Gain* gains) {
    constexpr ULONG Frames = 2 * Isa::Lanes;
    if (channels != Channels || destinationStride != Channels * 2 || !AllUnity(gains, Channels))
        return Next(sources, sourceOffset, destination, destinationStride, channels, frames, gains);
    const BYTE* s[Channels];
    for (ULONG k = 0; k < Channels; ++k)
        s[k] = static_cast<const BYTE*>(sources[k]) + sourceOffset;
    auto* d = static_cast<BYTE*>(destination);
    ULONG f = 0;
    for (; f + Frames <= frames; f += Frames)
        GatherBlock<Isa, Src, Dst, Add>(s, size_t{f} * 2, d + size_t{f} * Channels * 2);
    if (f == frames)
        return 0;
    return Next(sources, sourceOffset + f * Src::Bytes, d + size_t{f} * Channels * 2,
                destinationStride, channels, frames - f, gains);
}

// A family (KernelTableBuilder.h) that is Base with this form in front of the general gather
// and of the entry for six channels, between 16-bit layouts.
template <class Isa, class Base>
struct Family : Base {
    template <class Src, class Dst>
    static constexpr bool Takes = IsWord<Src>&& IsWord<Dst>;

    template <class Src, class Dst, bool Add>
    static constexpr GatherKernel gather =
        Takes<Src, Dst> ? &Gather<Isa, Src, Dst, Add, Base::template gather<Src, Dst, Add>>
                        : Base::template gather<Src, Dst, Add>;
    template <class Src, class Dst, bool Add, ULONG Entry>
    static constexpr GatherKernel gatherFor =
        (Entry == Channels && Takes<Src, Dst>)
            ? &Gather<Isa, Src, Dst, Add, Base::template gatherFor<Src, Dst, Add, Entry>>
            : Base::template gatherFor<Src, Dst, Add, Entry>;
};

} // namespace SixChannelWords
} // namespace
