// Fills a KernelTable from one family of kernel templates. A family names its members' addresses
// as Family::template convert<Src, Dst, Add>, mix, gather, scatter and spread alike,
// gatherFor<Src, Dst, Add, Channels> and scatterFor, block<Src, Dst> and peak<Layout>, over the six
// layout types in table order.
#pragma once

#include "driver/dsp/KernelDispatch.h"

#include <tuple>
#include <type_traits>
#include <utility>

namespace KernelTableDetail {

using Layouts = std::tuple<SampleLayout::S16LE, SampleLayout::S24LE, SampleLayout::S32LE,
                           SampleLayout::S16BE, SampleLayout::S24BE, SampleLayout::L24BE>;
static_assert(std::tuple_size_v<Layouts> == LayoutCount);

template <size_t I>
using LayoutAt = std::tuple_element_t<I, Layouts>;

template <class Layout, size_t I = 0>
constexpr size_t IndexOf() {
    if constexpr (std::is_same_v<Layout, LayoutAt<I>>)
        return I;
    else
        return IndexOf<Layout, I + 1>();
}

// The entries for the count EntryChannels[E], of every pair.
template <class Family, bool Add, size_t E, size_t... I>
constexpr void FillEntry(KernelTable& table, std::index_sequence<I...>) {
    ((table.gatherFor[E][Add][I] =
          Family::template gatherFor<LayoutAt<I / LayoutCount>, LayoutAt<I % LayoutCount>, Add,
                                     EntryChannels[E]>),
     ...);
    ((table.scatterFor[E][Add][I] =
          Family::template scatterFor<LayoutAt<I / LayoutCount>, LayoutAt<I % LayoutCount>, Add,
                                      EntryChannels[E]>),
     ...);
}

template <class Family, bool Add, size_t... E>
constexpr void FillEntries(KernelTable& table, std::index_sequence<E...>) {
    (FillEntry<Family, Add, E>(table, std::make_index_sequence<LayoutCount * LayoutCount>{}), ...);
}

// The pair members of one mode, source × LayoutCount + destination.
template <class Family, bool Add, size_t... I>
constexpr void FillPairs(KernelTable& table, std::index_sequence<I...>) {
    ((table.convert[Add][I] =
          Family::template convert<LayoutAt<I / LayoutCount>, LayoutAt<I % LayoutCount>, Add>),
     ...);
    ((table.mix[Add][I] =
          Family::template mix<LayoutAt<I / LayoutCount>, LayoutAt<I % LayoutCount>, Add>),
     ...);
    ((table.gather[Add][I] =
          Family::template gather<LayoutAt<I / LayoutCount>, LayoutAt<I % LayoutCount>, Add>),
     ...);
    ((table.scatter[Add][I] =
          Family::template scatter<LayoutAt<I / LayoutCount>, LayoutAt<I % LayoutCount>, Add>),
     ...);
    FillEntries<Family, Add>(table, std::make_index_sequence<EntryCount>{});
    ((table.spread[Add][I] =
          Family::template spread<LayoutAt<I / LayoutCount>, LayoutAt<I % LayoutCount>, Add>),
     ...);
    if constexpr (Add)
        ((table.block[I] =
              Family::template block<LayoutAt<I / LayoutCount>, LayoutAt<I % LayoutCount>>),
         ...);
}

template <class Family, size_t... I>
constexpr void FillPeaks(PeakKernel* peak, std::index_sequence<I...>) {
    ((peak[I] = Family::template peak<LayoutAt<I>>), ...);
}

} // namespace KernelTableDetail

// The table index of a pair of layout types.
template <class Src, class Dst>
constexpr size_t PairIndexOf = KernelTableDetail::IndexOf<Src>() * LayoutCount
                               + KernelTableDetail::IndexOf<Dst>();

template <class Family>
constexpr KernelTable BuildKernelTable() {
    using Pairs = std::make_index_sequence<LayoutCount * LayoutCount>;
    KernelTable table{};
    KernelTableDetail::FillPairs<Family, false>(table, Pairs{});
    KernelTableDetail::FillPairs<Family, true>(table, Pairs{});
    KernelTableDetail::FillPeaks<Family>(table.peak, std::make_index_sequence<LayoutCount>{});
    return table;
}
