// Which forms of the sample kernels run. Every kernel exists once per instruction-set level: the
// plain C members of Kernels.h (the reference, which defines every result, and the fallback) and
// vector forms for SSE2, SSSE3 with SSE4.1, AVX2 and AVX-512 (F, BW, DQ, VL and VBMI), each
// bit-identical to the reference. A level
// is a table of all 72 convert, 72 mix and 6 peak kernels, of the gather and scatter kernels that
// move groups of mono buffers to and from interleaved frames (and their entries for 1, 2, 4, 6, 8
// and 16 channels, which go straight to the form for that count), of the spread kernels that add
// one channel through a row of gains and of the block kernels that add several through their rows;
// the selectors read the active table.
//
// At start-up the active level is the best one the processor and the operating system offer (the
// AVX-512 level also needs the system to save the mask and 512-bit registers); the environment
// variable VX_DSP_LEVEL ("avx512", "avx2", "sse4.1", "sse2" or "c") forces a lower one (a higher
// one than the processor offers counts as the best it has). Switching is one atomic pointer store,
// so a kernel chosen before a switch stays valid: every level computes the same bytes.
#pragma once

#include "driver/dsp/Kernels.h"

#include <iterator>

// Best last; the order is the order of preference from the bottom up.
enum class KernelLevel : ULONG { Reference, Sse2, Sse41, Avx2, Avx512 };

constexpr KernelLevel AllKernelLevels[] = {KernelLevel::Reference, KernelLevel::Sse2,
                                           KernelLevel::Sse41, KernelLevel::Avx2,
                                           KernelLevel::Avx512};

// The six memory layouts in table order; a table index is source × LayoutCount + destination.
constexpr ULONG LayoutCount = 6;

// The channel counts whose gathers and scatters have entries of their own, and the entry of a
// count (EntryCount for the others, which take the general gather and scatter).
constexpr ULONG EntryChannels[] = {1, 2, 4, 6, 8, 16};
constexpr ULONG EntryCount = std::size(EntryChannels);

constexpr ULONG EntryOf(ULONG channels) {
    ULONG e = 0;
    while (e < EntryCount && EntryChannels[e] != channels)
        ++e;
    return e;
}

struct KernelTable {
    ConvertKernel convert[2][LayoutCount * LayoutCount]; // [add][source × 6 + destination]
    MixKernel mix[2][LayoutCount * LayoutCount];
    PeakKernel peak[LayoutCount];
    GatherKernel gather[2][LayoutCount * LayoutCount];
    ScatterKernel scatter[2][LayoutCount * LayoutCount];
    // The same calls, faster for whole frames of EntryChannels[e] channels without gains (any call
    // is right): [e][add][pair].
    GatherKernel gatherFor[EntryCount][2][LayoutCount * LayoutCount];
    ScatterKernel scatterFor[EntryCount][2][LayoutCount * LayoutCount];
    SpreadKernel spread[2][LayoutCount * LayoutCount];
    BlockKernel block[LayoutCount * LayoutCount]; // adding
};

// The gather and scatter kernels of a table for calls of `channels` channels.
inline GatherKernel GatherKernelFor(const KernelTable& table, bool add, size_t pair,
                                    ULONG channels) {
    const ULONG e = EntryOf(channels);
    return e < EntryCount ? table.gatherFor[e][add][pair] : table.gather[add][pair];
}

inline ScatterKernel ScatterKernelFor(const KernelTable& table, bool add, size_t pair,
                                      ULONG channels) {
    const ULONG e = EntryOf(channels);
    return e < EntryCount ? table.scatterFor[e][add][pair] : table.scatter[add][pair];
}

// The lower-case name that VX_DSP_LEVEL takes for a level ("c" for the reference).
const char* KernelLevelName(KernelLevel level);
// The level named by text; fallback when text is null or names no level.
KernelLevel ParseKernelLevel(const char* text, KernelLevel fallback);

// The best level this processor runs.
KernelLevel SupportedKernelLevel();
// The table of a level; levels above SupportedKernelLevel() must not be called.
const KernelTable& KernelTableAt(KernelLevel level);

const KernelTable& ActiveKernelTable();
KernelLevel ActiveKernelLevel();
// Makes the level active, lowered to SupportedKernelLevel(); returns the level now active.
KernelLevel SetKernelLevel(KernelLevel level);
