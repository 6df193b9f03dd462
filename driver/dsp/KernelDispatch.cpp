#include "driver/dsp/KernelDispatch.h"

#include "driver/dsp/KernelTableBuilder.h"
#include "driver/dsp/VectorKernelTables.h"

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
    template <class Src, class Dst, bool Add>
    static constexpr SpreadKernel spread = &SpreadSamples<Src, Dst, Add>;
    template <class Src, class Dst>
    static constexpr BlockKernel block = &BlockSamples<Src, Dst>;
    template <class Layout>
    static constexpr PeakKernel peak = &PeakSamples<Layout>;
};

constexpr KernelTable ReferenceKernelTable = BuildKernelTable<ReferenceFamily>();

KernelLevel DetectLevel() {
#if VX_VECTOR_KERNELS
    // May run before the constructors that set up the processor model.
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2"))
        return KernelLevel::Avx2;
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

[[maybe_unused]] const KernelLevel startLevel =
    SetKernelLevel(ParseKernelLevel(std::getenv("VX_DSP_LEVEL"), KernelLevel::Avx2));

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
    }
    return "?";
}

KernelLevel ParseKernelLevel(const char* text, KernelLevel fallback) {
    if (text == nullptr)
        return fallback;
    for (KernelLevel level : AllKernelLevels)
        if (std::strcmp(text, KernelLevelName(level)) == 0)
            return level;
    return fallback;
}

KernelLevel SupportedKernelLevel() {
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
#endif
    default:
        return ReferenceKernelTable;
    }
}

const KernelTable& ActiveKernelTable() {
    return *activeTable.load(std::memory_order_acquire);
}

KernelLevel ActiveKernelLevel() {
    return activeLevel.load(std::memory_order_relaxed);
}

KernelLevel SetKernelLevel(KernelLevel level) {
    if (level > SupportedKernelLevel())
        level = SupportedKernelLevel();
    activeLevel.store(level, std::memory_order_relaxed);
    activeTable.store(&KernelTableAt(level), std::memory_order_release);
    return level;
}
