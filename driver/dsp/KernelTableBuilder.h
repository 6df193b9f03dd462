// Fills a KernelTable from one family of kernel templates. A family names its members' addresses
// as Family::template convert<Src, Dst, Add>, mix<Src, Dst, Add> and peak<Layout>, over the six
// layout types in table order.
#pragma once

#include "driver/dsp/KernelDispatch.h"

#include <tuple>
#include <utility>

namespace KernelTableDetail {

using Layouts = std::tuple<SampleLayout::S16LE, SampleLayout::S24LE, SampleLayout::S32LE,
                           SampleLayout::S16BE, SampleLayout::S24BE, SampleLayout::L24BE>;
static_assert(std::tuple_size_v<Layouts> == LayoutCount);

template <size_t I>
using LayoutAt = std::tuple_element_t<I, Layouts>;

template <class Family, bool Add, size_t... I>
constexpr void FillPairs(ConvertKernel* convert, MixKernel* mix, std::index_sequence<I...>) {
    ((convert[I] =
          Family::template convert<LayoutAt<I / LayoutCount>, LayoutAt<I % LayoutCount>, Add>),
     ...);
    ((mix[I] = Family::template mix<LayoutAt<I / LayoutCount>, LayoutAt<I % LayoutCount>, Add>),
     ...);
}

template <class Family, size_t... I>
constexpr void FillPeaks(PeakKernel* peak, std::index_sequence<I...>) {
    ((peak[I] = Family::template peak<LayoutAt<I>>), ...);
}

} // namespace KernelTableDetail

template <class Family>
constexpr KernelTable BuildKernelTable() {
    using Pairs = std::make_index_sequence<LayoutCount * LayoutCount>;
    KernelTable table{};
    KernelTableDetail::FillPairs<Family, false>(table.convert[0], table.mix[0], Pairs{});
    KernelTableDetail::FillPairs<Family, true>(table.convert[1], table.mix[1], Pairs{});
    KernelTableDetail::FillPeaks<Family>(table.peak, std::make_index_sequence<LayoutCount>{});
    return table;
}
