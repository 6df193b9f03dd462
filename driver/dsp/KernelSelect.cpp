/*
 * Turns format codes into kernel pointers. Each selector maps its codes to layout indexes,
 * combines source and destination into a pair index where there are two, and reads the entry from
 * the table active at that moment. Nothing is cached here, so a selector called after a level
 * switch returns the new level's kernel.
 */
#include "driver/dsp/KernelSelect.h"

#include "driver/dsp/KernelDispatch.h"
#include "platform/nt/BugCheck.h"

namespace {

// A layout's place in the tables (KernelTableBuilder.h).
size_t LayoutIndex(ULONG format) {
    // These numbers must follow the order of the Layouts tuple; a mismatch would silently pick a
    // kernel for another layout.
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

// Source S24LE (1) to destination S32LE (2) gives 1 × 6 + 2 = 8; swapping the two gives 13, the
// opposite conversion.
size_t PairIndex(ULONG destinationFormat, ULONG sourceFormat) {
    size_t destination = LayoutIndex(destinationFormat);
    return LayoutIndex(sourceFormat) * LayoutCount + destination;
}

} // namespace

ConvertKernel SelectConvertKernel(ULONG destinationFormat, ULONG sourceFormat, ULONG add) {
    size_t pair = PairIndex(destinationFormat, sourceFormat);
    // Any non-zero add must become 1, since the table has just two modes.
    return ActiveKernelTable().convert[add != 0 ? 1 : 0][pair];
}

MixKernel SelectMixKernel(ULONG destinationFormat, ULONG sourceFormat, ULONG add) {
    size_t pair = PairIndex(destinationFormat, sourceFormat);
    return ActiveKernelTable().mix[add != 0 ? 1 : 0][pair];
}

PeakKernel SelectPeakKernel(ULONG format) {
    return ActiveKernelTable().peak[LayoutIndex(format)];
}

GatherKernel SelectGatherKernel(ULONG destinationFormat, ULONG sourceFormat, ULONG add,
                                ULONG channels) {
    // Six channels take the entry for that count, three the general gather.
    return GatherKernelFor(ActiveKernelTable(), add != 0,
                           PairIndex(destinationFormat, sourceFormat), channels);
}

ScatterKernel SelectScatterKernel(ULONG destinationFormat, ULONG sourceFormat, ULONG add,
                                  ULONG channels) {
    return ScatterKernelFor(ActiveKernelTable(), add != 0,
                            PairIndex(destinationFormat, sourceFormat), channels);
}

SpreadKernel SelectSpreadKernel(ULONG destinationFormat, ULONG sourceFormat, ULONG add) {
    size_t pair = PairIndex(destinationFormat, sourceFormat);
    return ActiveKernelTable().spread[add != 0 ? 1 : 0][pair];
}

BlockKernel SelectBlockKernel(ULONG destinationFormat, ULONG sourceFormat) {
    // No mode to choose: block kernels only add.
    return ActiveKernelTable().block[PairIndex(destinationFormat, sourceFormat)];
}
