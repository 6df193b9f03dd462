/*
 * Decides which instruction-set level of sample kernels the program uses and publishes that
 * level's table through one atomic pointer. Static initialisation reads the environment, parses
 * the name to a level and passes it to SetKernelLevel, which lowers it to what detection found and
 * stores the level and then the table. Readers load the pointer without a lock, so a later switch
 * needs no other coordination with them.
 */
#include "driver/dsp/KernelDispatch.h"

#include "driver/dsp/KernelTableBuilder.h"
#include "driver/dsp/VectorKernelTables.h"

#if VX_VECTOR_KERNELS
#include <cpuid.h>
#endif

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace {

// The named members of Kernels.h.
struct ReferenceFamily {
    template <class Src, class Dst, bool Add>
    static constexpr ConvertKernel convert = &ConvertSamples<Src, Dst, Add>;
    template <class Src, class Dst, bool Add>
    static constexpr MixKernel mix = &MixGainSamples<Src, Dst, Add>;
    template <class Src, class Dst, bool Add>
    static constexpr GatherKernel gather = &GatherSamples<Src, Dst, Add>;
    template <class Src, class Dst, bool Add>
    static constexpr ScatterKernel scatter = &ScatterSamples<Src, Dst, Add>;
    // The reference has no form of its own per channel count: Channels is ignored, so each count's
    // entry holds the same function as the general gather.
    template <class Src, class Dst, bool Add, ULONG Channels>
    static constexpr GatherKernel gatherFor = &GatherSamples<Src, Dst, Add>;
    template <class Src, class Dst, bool Add, ULONG Channels>
    static constexpr ScatterKernel scatterFor = &ScatterSamples<Src, Dst, Add>;
    template <class Src, class Dst, bool Add>
    static constexpr SpreadKernel spread = &SpreadSamples<Src, Dst, Add>;
    template <class Src, class Dst>
    static constexpr BlockKernel block = &BlockSamples<Src, Dst>;
    template <class Layout>
    static constexpr PeakKernel peak = &PeakSamples<Layout>;
};

// Built at compile time, so its address can initialise activeTable before any dynamic initialiser
// runs.
constexpr KernelTable ReferenceKernelTable = BuildKernelTable<ReferenceFamily>();

#if VX_VECTOR_KERNELS
// Whether the operating system saves and restores the AVX-512 state (XCR0: the SSE and AVX
// registers, the mask registers and both halves of the 512-bit registers), without which the
// instructions fault even where the processor has them.
bool SystemSavesAvx512State() {
    unsigned eax = 0;
    unsigned ebx = 0;
    unsigned ecx = 0;
    unsigned edx = 0;
    // The OSXSAVE bit must be tested first, because xgetbv itself faults when the system has not
    // enabled it.
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0 || (ecx & bit_OSXSAVE) == 0)
        return false;
    unsigned low = 0;
    unsigned high = 0;
    __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    constexpr unsigned Avx512State = 0b1110'0110; // SSE, AVX, opmask, ZMM0-15 high, ZMM16-31
    // All five bits must be set. A system that saves only SSE and AVX state gives low = 0b111,
    // which masks to 0b110, so the answer is false and detection goes on to AVX2.
    return (low & Avx512State) == Avx512State;
}
#endif

KernelLevel DetectLevel() {
#if VX_VECTOR_KERNELS
    // May run before the constructors that set up the processor model.
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
        __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vl") &&
        __builtin_cpu_supports("avx512vbmi") && SystemSavesAvx512State())
        return KernelLevel::Avx512;
    if (__builtin_cpu_supports("avx2"))
        return KernelLevel::Avx2;
    // Both features are needed: a processor with SSSE3 but no SSE4.1 gets the SSE2 level.
    if (__builtin_cpu_supports("ssse3") && __builtin_cpu_supports("sse4.1"))
        return KernelLevel::Sse41;
    return KernelLevel::Sse2;
#else
    return KernelLevel::Reference;
#endif
}

// Starts on the reference, which is right before anything else has run; the level chosen at
// start-up replaces it during static initialisation.
constinit std::atomic<const KernelTable*> activeTable{&ReferenceKernelTable};
constinit std::atomic<KernelLevel> activeLevel{KernelLevel::Reference};

// Exists for the side effect of its initialiser. With the variable unset or unrecognised the
// request is Avx512, which SetKernelLevel lowers, for example to Avx2 on a processor whose best is
// AVX2.
[[maybe_unused]] const KernelLevel startLevel =
    SetKernelLevel(ParseKernelLevel(std::getenv("VX_DSP_LEVEL"), KernelLevel::Avx512));

} // namespace

const char* KernelLevelName(KernelLevel level) {
    switch (level) {
    case KernelLevel::Reference:
        return "c";
    case KernelLevel::Sse2:
        return "sse2";
    case KernelLevel::Sse41:
        return "sse4.1";
    case KernelLevel::Avx2:
        return "avx2";
    case KernelLevel::Avx512:
        return "avx512";
    }
    return "?";
}

KernelLevel ParseKernelLevel(const char* text, KernelLevel fallback) {
    if (text == nullptr)
        return fallback;
    // The match is exact and case-sensitive: "avx2" is found, "AVX2" gives the fallback.
    for (KernelLevel level : AllKernelLevels)
        if (std::strcmp(text, KernelLevelName(level)) == 0)
            return level;
    return fallback;
}

KernelLevel SupportedKernelLevel() {
    // A function-local static is detected once, on first use, so the call made during static
    // initialisation already gets a finished value.
    static const KernelLevel supported = DetectLevel();
    return supported;
}

const KernelTable& KernelTableAt(KernelLevel level) {
    switch (level) {
#if VX_VECTOR_KERNELS
    case KernelLevel::Sse2:
        return Sse2KernelTable;
    case KernelLevel::Sse41:
        return Sse41KernelTable;
    case KernelLevel::Avx2:
        return Avx2KernelTable;
    case KernelLevel::Avx512:
        return Avx512KernelTable;
#endif
    // Takes Reference, and every level in a build without vector kernels.
    default:
        return ReferenceKernelTable;
    }
}

const KernelTable& ActiveKernelTable() {
    // Acquire pairs with the release store in SetKernelLevel.
    return *activeTable.load(std::memory_order_acquire);
}

KernelLevel ActiveKernelLevel() {
    return activeLevel.load(std::memory_order_relaxed);
}

KernelLevel SetKernelLevel(KernelLevel level) {
    // Relies on the enum running from worst to best.
    if (level > SupportedKernelLevel())
        level = SupportedKernelLevel();
    activeLevel.store(level, std::memory_order_relaxed);
    activeTable.store(&KernelTableAt(level), std::memory_order_release);
    return level;
}
