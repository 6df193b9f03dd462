// The vector forms of the sample kernels, written once over an instruction-set description and
// compiled once per level: a level's source file defines VX_VECTOR_TARGET (the target attribute of
// its functions, so that no other code is built for that level), defines its Isa, includes this
// file and fills its table from VectorFamily<Isa>.
//
// An Isa gives Lanes and a Vector of Lanes 32-bit working values; Load<Layout> and Store<Layout>
// of Lanes packed samples, touching exactly their bytes; Add; the gain product MulGain with its
// gain form SplitGain; and Magnitude, Max and ReduceMax for the meters. Packed samples (strides
// equal to the sample widths) go Lanes at a time. The last samples of a call, strided samples and
// zero gains take the plain kernels, which define every result, so each form is bit-identical to
// them. Everything here has internal linkage: each level's copy is its own.
#pragma once

#ifndef VX_VECTOR_TARGET
#error "define VX_VECTOR_TARGET before including VectorKernels.h"
#endif

#include "driver/dsp/Kernels.h"

// The Isa's functions are small steps of the kernels' loops: always inlined into them.
#define VX_VECTOR_INLINE VX_VECTOR_TARGET __attribute__((always_inline)) inline

#include <cstring>
#include <type_traits>

namespace {
namespace VectorKernels {

template <class Layout, class... Layouts>
constexpr bool IsOneOf = (std::is_same_v<Layout, Layouts> || ...);

// The per-vector step of a convert (nothing) and of a mix (the gain product).
struct Unchanged {
    template <class Vector>
    VX_VECTOR_INLINE Vector operator()(Vector w) const {
        return w;
    }
};

template <class Isa>
struct TimesGain {
    typename Isa::GainLanes gain;
    VX_VECTOR_INLINE typename Isa::Vector operator()(typename Isa::Vector w) const {
        return Isa::MulGain(w, gain);
    }
};

// Runs the packed samples from s and d two vectors at a time, then one, moving s and d past
// them; returns the samples left for the plain kernel.
template <class Isa, class Src, class Dst, bool Add, class Step>
VX_VECTOR_TARGET ULONG PackedBody(const BYTE*& s, BYTE*& d, ULONG frames, const Step& step) {
    constexpr ULONG Lanes = Isa::Lanes;
    ULONG left = frames;
    for (; left >= 2 * Lanes;
         left -= 2 * Lanes, s += 2 * Lanes * Src::Bytes, d += 2 * Lanes * Dst::Bytes) {
        auto a = step(Isa::template Load<Src>(s));
        auto b = step(Isa::template Load<Src>(s + Lanes * Src::Bytes));
        if constexpr (Add) {
            a = Isa::Add(a, Isa::template Load<Dst>(d));
            b = Isa::Add(b, Isa::template Load<Dst>(d + Lanes * Dst::Bytes));
        }
        Isa::template Store<Dst>(d, a);
        Isa::template Store<Dst>(d + Lanes * Dst::Bytes, b);
    }
    if (left >= Lanes) {
        auto a = step(Isa::template Load<Src>(s));
        if constexpr (Add)
            a = Isa::Add(a, Isa::template Load<Dst>(d));
        Isa::template Store<Dst>(d, a);
        left -= Lanes;
        s += Lanes * Src::Bytes;
        d += Lanes * Dst::Bytes;
    }
    return left;
}

template <class Isa, class Src, class Dst, bool Add>
VX_VECTOR_TARGET LONG Convert(const void* source, ULONG sourceStride, void* destination,
                              ULONG destinationStride, ULONG frames) {
    if (sourceStride != Src::Bytes || destinationStride != Dst::Bytes)
        return ConvertSamples<Src, Dst, Add>(source, sourceStride, destination, destinationStride,
                                             frames);
    if constexpr (std::is_same_v<Src, Dst> && !Add) {
        std::memmove(destination, source, size_t{frames} * Src::Bytes);
        return 0;
    } else {
        auto* s = static_cast<const BYTE*>(source);
        auto* d = static_cast<BYTE*>(destination);
        const ULONG left = PackedBody<Isa, Src, Dst, Add>(s, d, frames, Unchanged{});
        return ConvertSamples<Src, Dst, Add>(s, Src::Bytes, d, Dst::Bytes, left);
    }
}

template <class Isa, class Src, class Dst, bool Add>
VX_VECTOR_TARGET LONG MixGain(const void* source, ULONG sourceStride, void* destination,
                              ULONG destinationStride, ULONG frames, Gain gain) {
    if (gain == 0 || sourceStride != Src::Bytes || destinationStride != Dst::Bytes)
        return MixGainSamples<Src, Dst, Add>(source, sourceStride, destination, destinationStride,
                                             frames, gain);
    auto* s = static_cast<const BYTE*>(source);
    auto* d = static_cast<BYTE*>(destination);
    const ULONG left =
        PackedBody<Isa, Src, Dst, Add>(s, d, frames, TimesGain<Isa>{Isa::SplitGain(gain)});
    return MixGainSamples<Src, Dst, Add>(s, Src::Bytes, d, Dst::Bytes, left, gain);
}

template <class Isa, class Layout>
VX_VECTOR_TARGET LONG Peak(const void* source, ULONG stride, ULONG* peak, ULONG frames) {
    if (stride != Layout::Bytes || frames < Isa::Lanes)
        return PeakSamples<Layout>(source, stride, peak, frames);
    auto* s = static_cast<const BYTE*>(source);
    auto largest = Isa::Magnitude(Isa::template Load<Layout>(s));
    ULONG left = frames - Isa::Lanes;
    for (s += Isa::Lanes * Layout::Bytes; left >= Isa::Lanes;
         left -= Isa::Lanes, s += Isa::Lanes * Layout::Bytes)
        largest = Isa::Max(largest, Isa::Magnitude(Isa::template Load<Layout>(s)));
    const ULONG m = Isa::ReduceMax(largest);
    if (m > *peak)
        *peak = m;
    return PeakSamples<Layout>(s, stride, peak, left);
}

// The members' addresses for KernelTableBuilder.h.
template <class Isa>
struct VectorFamily {
    template <class Src, class Dst, bool Add>
    static constexpr ConvertKernel convert = &Convert<Isa, Src, Dst, Add>;
    template <class Src, class Dst, bool Add>
    static constexpr MixKernel mix = &MixGain<Isa, Src, Dst, Add>;
    template <class Layout>
    static constexpr PeakKernel peak = &Peak<Isa, Layout>;
};

} // namespace VectorKernels
} // namespace
