#include "driver/dsp/KernelSelect.h"

#include "platform/nt/BugCheck.h"

#include <array>
#include <tuple>
#include <utility>

namespace {

// Table order: a layout's index is its place in this list.
using Layouts = std::tuple<SampleLayout::S16LE, SampleLayout::S24LE, SampleLayout::S32LE,
                           SampleLayout::S16BE, SampleLayout::S24BE, SampleLayout::L24BE>;
constexpr size_t LayoutCount = std::tuple_size_v<Layouts>;

template <size_t I>
using LayoutAt = std::tuple_element_t<I, Layouts>;

size_t LayoutIndex(ULONG format) {
    switch (format) {
    case S16LE:
        return 0;
    case S24LE:
        return 1;
    case S32LE:
        return 2;
    case S16BE:
        return 3;
    case S24BE:
        return 4;
    case L24BE:
    case L24BELabelTable:
        return 5;
    }
    KeBugCheckEx(UnknownSampleFormatBugCheck, 0, 0, 0, 0);
}

// Tables of [source × LayoutCount + destination], one per mode.
template <bool Add, size_t... I>
constexpr std::array<ConvertKernel, sizeof...(I)> ConvertRow(std::index_sequence<I...>) {
    return {&ConvertSamples<LayoutAt<I / LayoutCount>, LayoutAt<I % LayoutCount>, Add>...};
}

template <bool Add, size_t... I>
constexpr std::array<MixKernel, sizeof...(I)> MixRow(std::index_sequence<I...>) {
    return {&MixGainSamples<LayoutAt<I / LayoutCount>, LayoutAt<I % LayoutCount>, Add>...};
}

template <size_t... I>
constexpr std::array<PeakKernel, sizeof...(I)> PeakRow(std::index_sequence<I...>) {
    return {&PeakSamples<LayoutAt<I>>...};
}

using Pairs = std::make_index_sequence<LayoutCount * LayoutCount>;
constexpr std::array<ConvertKernel, LayoutCount* LayoutCount> ConvertSet =
    ConvertRow<false>(Pairs{});
constexpr std::array<ConvertKernel, LayoutCount* LayoutCount> ConvertAdd =
    ConvertRow<true>(Pairs{});
constexpr std::array<MixKernel, LayoutCount* LayoutCount> MixSet = MixRow<false>(Pairs{});
constexpr std::array<MixKernel, LayoutCount* LayoutCount> MixAdd = MixRow<true>(Pairs{});
constexpr std::array<PeakKernel, LayoutCount> Peaks =
    PeakRow(std::make_index_sequence<LayoutCount>{});

size_t PairIndex(ULONG destinationFormat, ULONG sourceFormat) {
    size_t destination = LayoutIndex(destinationFormat);
    return LayoutIndex(sourceFormat) * LayoutCount + destination;
}

} // namespace

ConvertKernel SelectConvertKernel(ULONG destinationFormat, ULONG sourceFormat, ULONG add) {
    size_t pair = PairIndex(destinationFormat, sourceFormat);
    return add != 0 ? ConvertAdd[pair] : ConvertSet[pair];
}

MixKernel SelectMixKernel(ULONG destinationFormat, ULONG sourceFormat, ULONG add) {
    size_t pair = PairIndex(destinationFormat, sourceFormat);
    return add != 0 ? MixAdd[pair] : MixSet[pair];
}

PeakKernel SelectPeakKernel(ULONG format) {
    return Peaks[LayoutIndex(format)];
}
