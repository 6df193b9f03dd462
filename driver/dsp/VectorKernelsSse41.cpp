// The SSSE3/SSE4.1 level of the sample kernels: four working values per vector. Packed 16- and
// 24-bit samples and the byte order of the big-endian layouts go through byte shuffles; the gain
// product uses the 32-bit multiply of SSE4.1.
#include "driver/dsp/VectorKernelTables.h"

#if VX_VECTOR_KERNELS

#include <immintrin.h>

#include <cstring>
#include <type_traits>

// Defined ahead of the headers below, because the shared 128-bit steps take their instruction set
// from the source file that includes them.
#define VX_VECTOR_TARGET __attribute__((target("ssse3,sse4.1")))
#include "driver/dsp/KernelTableBuilder.h"
#include "driver/dsp/VectorKernels.h"
#include "driver/dsp/VectorSse.h"

namespace {

using VectorKernels::HighWord;
using VectorKernels::IsOneOf;
using VectorKernels::SignedHighWord;

struct Sse41 : Sse128 {
    static constexpr bool HasNarrower = false;
    static constexpr bool HasMulLow32 = true;

    VX_VECTOR_INLINE static Vector MulLow32(Vector a, Vector b) { return _mm_mullo_epi32(a, b); }
    VX_VECTOR_INLINE static Vector ShiftRightSigned16(Vector v) { return _mm_srai_epi32(v, 16); }
    VX_VECTOR_INLINE static Vector JoinTopWords(Vector a, Vector b) {
        // The mask takes the odd words from b and the even ones from the shifted a: a lane of
        // 0x12345678 in a and 0xABCDEF01 in b gives 0xABCD1234.
        return _mm_blend_epi16(_mm_srli_epi32(a, 16), b, 0b10101010);
    }

    VX_VECTOR_INLINE static Vector SwapBytes16(Vector v) {
        return _mm_shuffle_epi8(
            v, _mm_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14));
    }

    // Each sample ends up at the top of its 32-bit lane, with zeros below the narrower ones. A
    // shuffle index of -1 writes a zero byte: the big-endian bytes 12 34 become 0x12340000.
    template <class Layout>
    VX_VECTOR_INLINE static Vector Load(const BYTE* p) {
        if constexpr (std::is_same_v<Layout, SampleLayout::S32LE>) {
            return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        } else if constexpr (std::is_same_v<Layout, SampleLayout::S16LE>) {
            return _mm_unpacklo_epi16(_mm_setzero_si128(),
                                      _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
        } else if constexpr (std::is_same_v<Layout, SampleLayout::S16BE>) {
            return _mm_shuffle_epi8(
                _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)),
                _mm_setr_epi8(-1, -1, 1, 0, -1, -1, 3, 2, -1, -1, 5, 4, -1, -1, 7, 6));
        } else if constexpr (std::is_same_v<Layout, SampleLayout::L24BE>) {
            return _mm_shuffle_epi8(
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)),
                _mm_setr_epi8(-1, 3, 2, 1, -1, 7, 6, 5, -1, 11, 10, 9, -1, 15, 14, 13));
        } else {
            // Four packed 24-bit samples are 12 bytes, read as 8 and 4, so nothing past the last
            // sample is touched; a 16-byte load would reach 4 bytes further. Store splits its
            // write the same way.
            int last;
            std::memcpy(&last, p + 8, sizeof last);
            const __m128i x =
                _mm_insert_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), last, 2);
            if constexpr (std::is_same_v<Layout, SampleLayout::S24LE>)
                return _mm_shuffle_epi8(
                    x, _mm_setr_epi8(-1, 0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11));
            else
                return _mm_shuffle_epi8(
                    x, _mm_setr_epi8(-1, 2, 1, 0, -1, 5, 4, 3, -1, 8, 7, 6, -1, 11, 10, 9));
        }
    }

    // Unlike Load, this gives the plain sign-extended value: 0xFFFE becomes -2, not 0xFFFE0000.
    // Any layout other than S16LE is taken as big-endian.
    template <class Layout>
    VX_VECTOR_INLINE static Vector LoadSamples16(const BYTE* p) {
        if constexpr (std::is_same_v<Layout, SampleLayout::S16LE>)
            return _mm_cvtepi16_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
        else
            return _mm_cvtepi16_epi32(
                SwapBytes16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))));
    }

    // Narrower layouts keep the top bytes of each lane and drop the rest without rounding, so any
    // rounding must already be in w.
    template <class Layout>
    VX_VECTOR_INLINE static void Store(BYTE* p, Vector w) {
        if constexpr (std::is_same_v<Layout, SampleLayout::S32LE>) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(p), w);
        } else if constexpr (IsOneOf<Layout, SampleLayout::S16LE, SampleLayout::S16BE>) {
            const __m128i top =
                std::is_same_v<Layout, SampleLayout::S16LE>
                    ? _mm_setr_epi8(2, 3, 6, 7, 10, 11, 14, 15, -1, -1, -1, -1, -1, -1, -1, -1)
                    : _mm_setr_epi8(3, 2, 7, 6, 11, 10, 15, 14, -1, -1, -1, -1, -1, -1, -1, -1);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_shuffle_epi8(w, top));
        } else if constexpr (std::is_same_v<Layout, SampleLayout::L24BE>) {
            const __m128i swapped = _mm_shuffle_epi8(
                w, _mm_setr_epi8(-1, 3, 2, 1, -1, 7, 6, 5, -1, 11, 10, 9, -1, 15, 14, 13));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(p),
                             _mm_or_si128(swapped, _mm_set1_epi32(static_cast<int>(L24Label))));
        } else {
            const __m128i bytes =
                std::is_same_v<Layout, SampleLayout::S24LE>
                    ? _mm_setr_epi8(1, 2, 3, 5, 6, 7, 9, 10, 11, 13, 14, 15, -1, -1, -1, -1)
                    : _mm_setr_epi8(3, 2, 1, 7, 6, 5, 11, 10, 9, 15, 14, 13, -1, -1, -1, -1);
            const __m128i packed = _mm_shuffle_epi8(w, bytes);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(p), packed);
            const int last = _mm_extract_epi32(packed, 2);
            std::memcpy(p + 8, &last, sizeof last);
        }
    }

    // As in the AVX2 level: the top word of v × signed low + 2^31, plus v times the signed
    // high word.
    template <HighWord High, bool Uniform = false>
    VX_VECTOR_INLINE static Vector MulGain(Vector w, const GainLanes& g) {
        // Half of the low word's range, so that taking the upper 32 bits rounds to nearest. With w
        // 100, a signed low word of -2^31 and a signed high word of 1 (a gain of one half), top is
        // -50 and the sum 50.
        const __m128i half = _mm_set1_epi64x(0x80000000);
        const __m128i even = _mm_add_epi64(_mm_mul_epi32(w, g.low), half);
        // The multiply reads even lanes only, so the odd lanes are moved down first. Uniform skips
        // the move and needs each odd lane of w to equal the even lane before it.
        const __m128i odds = Uniform ? w : _mm_srli_epi64(w, 32);
        const __m128i odd = _mm_add_epi64(_mm_mul_epi32(odds, g.lowOdd), half);
        // The odd product's upper half already lies in the odd lane; only the even one has to be
        // shifted before the blend.
        const __m128i top = _mm_blend_epi16(_mm_srli_epi64(even, 32), odd, 0b11001100);
        if constexpr (High == HighWord::Zero)
            return top;
        else if constexpr (High == HighWord::One)
            return _mm_add_epi32(top, w);
        else
            return _mm_add_epi32(top, _mm_mullo_epi32(w, g.signedHigh));
    }

    VX_VECTOR_INLINE static Vector Max(Vector a, Vector b) { return _mm_max_epi32(a, b); }
    VX_VECTOR_INLINE static ULONG ReduceMax(Vector m) {
        // Halves are exchanged, then neighbours: 1 7 3 5 becomes 3 7 3 7 and then 7 in each lane.
        // The comparison is signed, so the lanes must be magnitudes no greater than 0x7FFFFFFF.
        m = _mm_max_epi32(m, _mm_shuffle_epi32(m, 0b01001110));
        m = _mm_max_epi32(m, _mm_shuffle_epi32(m, 0b10110001));
        return static_cast<ULONG>(_mm_cvtsi128_si32(m));
    }
};

} // namespace

// constinit rejects a table that would need code to run at start-up.
constinit const KernelTable Sse41KernelTable =
    BuildKernelTable<VectorKernels::VectorFamily<Sse41>>();

#endif
