// The SSE2 level of the sample kernels, the x86-64 baseline: four working values per vector.
// Without byte shuffles, byte orders are turned with shifts and masks, and 24-bit samples are
// cut out of two overlapping 8-byte loads; the 32-bit multiply is made of two 32 × 32 → 64 ones.
#include "driver/dsp/VectorKernelTables.h"

#if VX_VECTOR_KERNELS

#include <emmintrin.h>

#include <cstring>
#include <type_traits>

#define VX_VECTOR_TARGET
#include "driver/dsp/KernelTableBuilder.h"
#include "driver/dsp/VectorKernels.h"
#include "driver/dsp/VectorSse.h"

namespace {

using VectorKernels::HighWord;
using VectorKernels::IsOneOf;
using VectorKernels::SignedHighWord;

VX_VECTOR_INLINE __m128i LoadLow(const BYTE* p) {
    return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
}

VX_VECTOR_INLINE int Word(const BYTE* p) {
    int w;
    std::memcpy(&w, p, sizeof w);
    return w;
}

// One 32-bit mask per lane.
VX_VECTOR_INLINE __m128i PerLane(int a, int b, int c, int d) {
    return _mm_setr_epi32(a, b, c, d);
}

// Bytes 1 and 3 of each lane exchanged, byte 2 kept, byte 0 cleared: the working value of a
// big-endian 24-bit sample from its bytes read little-endian, and back.
VX_VECTOR_INLINE __m128i SwapBytes13(__m128i x) {
    const __m128i up = _mm_and_si128(_mm_slli_epi32(x, 16), _mm_set1_epi32(0xFF000000));
    const __m128i middle = _mm_and_si128(x, _mm_set1_epi32(0x00FF0000));
    const __m128i down = _mm_and_si128(_mm_srli_epi32(x, 16), _mm_set1_epi32(0x0000FF00));
    return _mm_or_si128(_mm_or_si128(up, middle), down);
}

// Four packed 24-bit little-endian samples (12 bytes), each in the top three bytes of its lane:
// the words at bytes 2, 5 and 8 end with samples 1, 2 and 3, and sample 0 is the word at byte 0
// moved up a byte. Four loads and three unpacks cost fewer vector operations than cutting the
// samples out of two overlapping 8-byte loads.
VX_VECTOR_INLINE __m128i Load24(const BYTE* p) {
    const int first = static_cast<int>(static_cast<unsigned>(Word(p)) << 8);
    const __m128i low =
        _mm_unpacklo_epi32(_mm_cvtsi32_si128(first), _mm_cvtsi32_si128(Word(p + 2)));
    const __m128i high =
        _mm_unpacklo_epi32(_mm_cvtsi32_si128(Word(p + 5)), _mm_cvtsi32_si128(Word(p + 8)));
    return _mm_and_si128(_mm_unpacklo_epi64(low, high),
                         _mm_set1_epi32(static_cast<int>(0xFFFFFF00)));
}

// The top three bytes of each lane as four packed 24-bit little-endian samples.
VX_VECTOR_INLINE void Store24(BYTE* p, __m128i w) {
    const __m128i s = _mm_srli_epi32(w, 8);    // samples s0..s3
    const __m128i next = _mm_srli_si128(s, 4); // s1, s2, s3, 0
    const int all = -1;
    // Bytes 0-3: s0 | s1 << 24; bytes 4-7: s1 >> 8 | s2 << 16; bytes 8-11: s2 >> 16 | s3 << 8.
    const __m128i d0 = _mm_or_si128(s, _mm_slli_epi32(next, 24));
    const __m128i d1 = _mm_or_si128(_mm_srli_epi32(s, 8), _mm_slli_epi32(next, 16));
    const __m128i d2 = _mm_or_si128(_mm_srli_epi32(s, 16), _mm_slli_epi32(next, 8));
    const __m128i bytes = _mm_or_si128(_mm_or_si128(_mm_and_si128(d0, PerLane(all, 0, 0, 0)),
                                                    _mm_and_si128(d1, PerLane(0, all, 0, 0))),
                                       _mm_and_si128(d2, PerLane(0, 0, all, 0)));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), bytes);
    const int last = _mm_cvtsi128_si32(_mm_srli_si128(bytes, 8));
    std::memcpy(p + 8, &last, sizeof last);
}

// The top 16 bits of each lane, packed into the low 8 bytes.
VX_VECTOR_INLINE __m128i PackTop16(__m128i w) {
    const __m128i t = _mm_srai_epi32(w, 16);
    return _mm_packs_epi32(t, t);
}

// The low words of the four lanes of two 32 × 32 → 64 products, even and odd lanes.
VX_VECTOR_INLINE __m128i LowWords(__m128i even, __m128i odd) {
    return _mm_unpacklo_epi32(_mm_shuffle_epi32(even, 0b1000), _mm_shuffle_epi32(odd, 0b1000));
}

struct Sse2 : Sse128 {
    static constexpr bool HasNarrower = false;
    // No 32-bit multiply: 16-bit samples into wider layouts take the product of working values.
    static constexpr bool HasMulLow32 = false;

    template <class Layout>
    VX_VECTOR_INLINE static Vector Load(const BYTE* p) {
        if constexpr (std::is_same_v<Layout, SampleLayout::S32LE>)
            return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        else if constexpr (std::is_same_v<Layout, SampleLayout::S16LE>)
            return _mm_unpacklo_epi16(_mm_setzero_si128(), LoadLow(p));
        else if constexpr (std::is_same_v<Layout, SampleLayout::S16BE>)
            return _mm_unpacklo_epi16(_mm_setzero_si128(), SwapBytes16(LoadLow(p)));
        else if constexpr (std::is_same_v<Layout, SampleLayout::L24BE>)
            return SwapBytes13(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
        else if constexpr (std::is_same_v<Layout, SampleLayout::S24LE>)
            return Load24(p);
        else
            return SwapBytes13(Load24(p));
    }

    // One channel's 24-bit samples over four frames, stride bytes apart, each read as a 32-bit
    // word (a byte past the sample) and moved to the top three bytes of its lane.
    template <class Layout>
    static constexpr bool HasLoadColumn = IsOneOf<Layout, SampleLayout::S24LE, SampleLayout::S24BE>;

    template <class Layout>
    VX_VECTOR_INLINE static Vector LoadColumn(const BYTE* p, size_t stride) {
        const __m128i words =
            _mm_setr_epi32(Word(p), Word(p + stride), Word(p + 2 * stride), Word(p + 3 * stride));
        const __m128i top = _mm_slli_epi32(words, 8);
        if constexpr (std::is_same_v<Layout, SampleLayout::S24LE>)
            return top;
        else
            return SwapBytes13(top);
    }

    template <class Layout>
    VX_VECTOR_INLINE static void Store(BYTE* p, Vector w) {
        if constexpr (std::is_same_v<Layout, SampleLayout::S32LE>) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(p), w);
        } else if constexpr (std::is_same_v<Layout, SampleLayout::S16LE>) {
            _mm_storel_epi64(reinterpret_cast<__m128i*>(p), PackTop16(w));
        } else if constexpr (std::is_same_v<Layout, SampleLayout::S16BE>) {
            _mm_storel_epi64(reinterpret_cast<__m128i*>(p), SwapBytes16(PackTop16(w)));
        } else if constexpr (std::is_same_v<Layout, SampleLayout::L24BE>) {
            const __m128i labelled =
                _mm_or_si128(SwapBytes13(w), _mm_set1_epi32(static_cast<int>(L24Label)));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(p), labelled);
        } else if constexpr (std::is_same_v<Layout, SampleLayout::S24LE>) {
            Store24(p, w);
        } else {
            Store24(p, SwapBytes13(w));
        }
    }

    // Per lane, with w the working value v as unsigned and g = high × 2^32 + low (both words
    // unsigned: SSE2 multiplies only unsigned 32-bit words): the top word of v × g plus its bit
    // 31 is the top word of w × low + 2^31, less low when v is negative, plus the low word of
    // w × high. Every high word takes the one form.
    template <HighWord, bool Uniform = false>
    VX_VECTOR_INLINE static Vector MulGain(Vector w, const GainLanes& g) {
        const __m128i half = _mm_set1_epi64x(0x80000000);
        const __m128i odds = Uniform ? w : _mm_srli_epi64(w, 32);
        const __m128i even = _mm_add_epi64(_mm_mul_epu32(w, g.low), half);
        const __m128i odd = _mm_add_epi64(_mm_mul_epu32(odds, g.lowOdd), half);
        const __m128i top = _mm_or_si128(_mm_srli_epi64(even, 32),
                                         _mm_and_si128(odd, _mm_set1_epi64x(~0xFFFFFFFFULL)));
        const __m128i negative = _mm_and_si128(_mm_srai_epi32(w, 31), g.low);
        const __m128i cross = LowWords(_mm_mul_epu32(w, g.high), _mm_mul_epu32(odds, g.highOdd));
        return _mm_add_epi32(_mm_sub_epi32(top, negative), cross);
    }

    VX_VECTOR_INLINE static Vector Max(Vector a, Vector b) {
        const __m128i greater = _mm_cmpgt_epi32(a, b);
        return _mm_or_si128(_mm_and_si128(greater, a), _mm_andnot_si128(greater, b));
    }
    VX_VECTOR_INLINE static ULONG ReduceMax(Vector m) {
        m = Max(m, _mm_shuffle_epi32(m, 0b01001110));
        m = Max(m, _mm_shuffle_epi32(m, 0b10110001));
        return static_cast<ULONG>(_mm_cvtsi128_si32(m));
    }
};

// Without a byte shuffle, 16-bit samples set into big-endian 24-bit ones take more vector
// operations than the plain form's byte moves: those converts stay plain.
struct Sse2Family : VectorKernels::VectorFamily<Sse2> {
    template <class Src, class Dst, bool Add>
    static constexpr ConvertKernel convert =
        std::is_same_v<Dst, SampleLayout::S24BE> && !Add && VectorKernels::IsWord<Src>
            ? &ConvertSamples<Src, Dst, Add>
            : VectorKernels::VectorFamily<Sse2>::convert<Src, Dst, Add>;
};

} // namespace

constinit const KernelTable Sse2KernelTable = BuildKernelTable<Sse2Family>();

#endif
