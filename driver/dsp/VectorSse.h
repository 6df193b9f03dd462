// The steps that the two 128-bit levels (SSE2 and SSSE3/SSE4.1) share, in SSE2 instructions: the
// vector of four working values, adding, vectors of 16-bit words, the gain form, magnitudes, the
// interleaves of two and three vectors and the 4 × 4 transpose. Each
// level's source file includes it after VectorKernels.h, so the steps take that level's target.
#pragma once

#include <emmintrin.h>

#include <type_traits>

namespace {

using VectorKernels::SignedHighWord;

struct Sse128 {
    using Vector = __m128i;
    static constexpr ULONG Lanes = 4;

    // A gain per lane, split into its words (the high one also signed, VectorKernels.h); the odd
    // lanes' words also in the even lanes, where the 32 × 32 → 64 multiplies read them.
    struct GainLanes {
        __m128i low;
        __m128i lowOdd;
        __m128i high;
        __m128i highOdd;
        __m128i signedHigh;
    };

    VX_VECTOR_INLINE static Vector Add(Vector a, Vector b) { return _mm_add_epi32(a, b); }
    VX_VECTOR_INLINE static Vector And(Vector a, Vector b) { return _mm_and_si128(a, b); }

    // Whole vectors of 16-bit words: loaded and stored as they stand, added word by word, and
    // their two bytes exchanged.
    VX_VECTOR_INLINE static Vector LoadWords(const BYTE* p) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    }
    VX_VECTOR_INLINE static void StoreWords(BYTE* p, Vector v) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
    }
    VX_VECTOR_INLINE static Vector AddWords(Vector a, Vector b) { return _mm_add_epi16(a, b); }
    // The top words of a's lanes, then of b's.
    VX_VECTOR_INLINE static Vector PackTopWords(Vector a, Vector b) {
        return _mm_packs_epi32(_mm_srai_epi32(a, 16), _mm_srai_epi32(b, 16));
    }
    VX_VECTOR_INLINE static Vector SwapBytes16(Vector v) {
        return _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
    }
    // Per lane: a's top word as the low word, b's as the high word.
    VX_VECTOR_INLINE static Vector JoinTopWords(Vector a, Vector b) {
        return _mm_or_si128(_mm_srli_epi32(a, 16),
                            _mm_and_si128(b, _mm_set1_epi32(static_cast<int>(0xFFFF0000))));
    }
    VX_VECTOR_INLINE static Vector ShiftLeft16(Vector v) { return _mm_slli_epi32(v, 16); }
    // Word by word: the low and the (signed) high word of the 32-bit product, and the top bit.
    VX_VECTOR_INLINE static Vector MulLowWords(Vector a, Vector b) { return _mm_mullo_epi16(a, b); }
    VX_VECTOR_INLINE static Vector MulHighWords(Vector a, Vector b) {
        return _mm_mulhi_epi16(a, b);
    }
    VX_VECTOR_INLINE static Vector TopBitOfWords(Vector v) { return _mm_srli_epi16(v, 15); }
    // The words of a and b alternating as 32-bit pairs (a's the low word of each): the first
    // half of each vector's words, then the second.
    VX_VECTOR_INLINE static Vector PairLowWords(Vector a, Vector b) {
        return _mm_unpacklo_epi16(a, b);
    }
    VX_VECTOR_INLINE static Vector PairHighWords(Vector a, Vector b) {
        return _mm_unpackhi_epi16(a, b);
    }
    // Per 32-bit lane: low word × low word + high word × high word, signed.
    VX_VECTOR_INLINE static Vector MulAddPairs(Vector a, Vector b) { return _mm_madd_epi16(a, b); }
    // The top words of the lanes of two vectors made by PairLowWords and PairHighWords, back in
    // the order of the words they were made from.
    VX_VECTOR_INLINE static Vector TopWordsOfPairs(Vector low, Vector high) {
        return PackTopWords(low, high);
    }
    VX_VECTOR_INLINE static Vector Broadcast(ULONG w) {
        return _mm_set1_epi32(static_cast<int>(w));
    }

    // One gain in every lane.
    VX_VECTOR_INLINE static GainLanes SplitGain(Gain gain) {
        const auto g = static_cast<ULONG64>(gain);
        const __m128i low = _mm_set1_epi32(static_cast<int>(static_cast<ULONG>(g)));
        const __m128i high = _mm_set1_epi32(static_cast<int>(static_cast<ULONG>(g >> 32)));
        return {low, low, high, high, _mm_set1_epi32(static_cast<int>(SignedHighWord(gain)))};
    }

    // The gains' words, lane by lane.
    VX_VECTOR_INLINE static GainLanes GainsOfLanes(const ULONG* low, const ULONG* high,
                                                   const ULONG* signedHigh) {
        const __m128i l = _mm_loadu_si128(reinterpret_cast<const __m128i*>(low));
        const __m128i h = _mm_loadu_si128(reinterpret_cast<const __m128i*>(high));
        return {l, _mm_srli_epi64(l, 32), h, _mm_srli_epi64(h, 32),
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(signedHigh))};
    }

    // v, or ~v when v is negative: never above 0x7FFFFFFF, so signed maxima order them.
    VX_VECTOR_INLINE static Vector Magnitude(Vector w) {
        return _mm_xor_si128(w, _mm_srai_epi32(w, 31));
    }

    // The lanes of a and b alternating, a's first: the first half of each in low, the second in
    // high. Unzip is the reverse: the even lanes of low then high in a, the odd ones in b.
    VX_VECTOR_INLINE static void Zip(Vector a, Vector b, Vector& low, Vector& high) {
        low = _mm_unpacklo_epi32(a, b);
        high = _mm_unpackhi_epi32(a, b);
    }
    VX_VECTOR_INLINE static void Unzip(Vector low, Vector high, Vector& a, Vector& b) {
        const __m128 l = _mm_castsi128_ps(low);
        const __m128 h = _mm_castsi128_ps(high);
        a = _mm_castps_si128(_mm_shuffle_ps(l, h, _MM_SHUFFLE(2, 0, 2, 0)));
        b = _mm_castps_si128(_mm_shuffle_ps(l, h, _MM_SHUFFLE(3, 1, 3, 1)));
    }

    // The lanes of three vectors a, b, c interleaved (a0 b0 c0 a1 | b1 c1 a2 b2 | c2 a3 b3 c3)
    // into three, in place; and back. Pairs of lanes unpacked, then two of each pair picked.
    VX_VECTOR_INLINE static void Zip3(Vector (&v)[3]) {
        const __m128 ab = _mm_castsi128_ps(_mm_unpacklo_epi32(v[0], v[1]));     // a0 b0 a1 b1
        const __m128 ca = _mm_castsi128_ps(_mm_unpacklo_epi32(v[2], v[0]));     // c0 a0 c1 a1
        const __m128 bc = _mm_castsi128_ps(_mm_unpacklo_epi32(v[1], v[2]));     // b0 c0 b1 c1
        const __m128 abHigh = _mm_castsi128_ps(_mm_unpackhi_epi32(v[0], v[1])); // a2 b2 a3 b3
        const __m128 caHigh = _mm_castsi128_ps(_mm_unpackhi_epi32(v[2], v[0])); // c2 a2 c3 a3
        const __m128 bcHigh = _mm_castsi128_ps(_mm_unpackhi_epi32(v[1], v[2])); // b2 c2 b3 c3
        v[0] = _mm_castps_si128(_mm_shuffle_ps(ab, ca, _MM_SHUFFLE(3, 0, 1, 0)));
        v[1] = _mm_castps_si128(_mm_shuffle_ps(bc, abHigh, _MM_SHUFFLE(1, 0, 3, 2)));
        v[2] = _mm_castps_si128(_mm_shuffle_ps(caHigh, bcHigh, _MM_SHUFFLE(3, 2, 3, 0)));
    }
    VX_VECTOR_INLINE static void Unzip3(Vector (&v)[3]) {
        const __m128 o0 = _mm_castsi128_ps(v[0]);
        const __m128 o1 = _mm_castsi128_ps(v[1]);
        const __m128 o2 = _mm_castsi128_ps(v[2]);
        const __m128 a23 = _mm_shuffle_ps(o1, o2, _MM_SHUFFLE(1, 1, 2, 2)); // a2 a2 a3 a3
        const __m128 b01 = _mm_shuffle_ps(o0, o1, _MM_SHUFFLE(0, 0, 1, 1)); // b0 b0 b1 b1
        const __m128 b23 = _mm_shuffle_ps(o1, o2, _MM_SHUFFLE(2, 2, 3, 3)); // b2 b2 b3 b3
        const __m128 c01 = _mm_shuffle_ps(o0, o1, _MM_SHUFFLE(1, 1, 2, 2)); // c0 c0 c1 c1
        v[0] = _mm_castps_si128(_mm_shuffle_ps(o0, a23, _MM_SHUFFLE(2, 0, 3, 0)));
        v[1] = _mm_castps_si128(_mm_shuffle_ps(b01, b23, _MM_SHUFFLE(2, 0, 2, 0)));
        v[2] = _mm_castps_si128(_mm_shuffle_ps(c01, o2, _MM_SHUFFLE(3, 0, 2, 0)));
    }

    // v[i] lane j becomes v[j] lane i.
    VX_VECTOR_INLINE static void Transpose(Vector (&v)[4]) {
        const __m128i t0 = _mm_unpacklo_epi32(v[0], v[1]);
        const __m128i t1 = _mm_unpackhi_epi32(v[0], v[1]);
        const __m128i t2 = _mm_unpacklo_epi32(v[2], v[3]);
        const __m128i t3 = _mm_unpackhi_epi32(v[2], v[3]);
        v[0] = _mm_unpacklo_epi64(t0, t2);
        v[1] = _mm_unpackhi_epi64(t0, t2);
        v[2] = _mm_unpacklo_epi64(t1, t3);
        v[3] = _mm_unpackhi_epi64(t1, t3);
    }

    // Lanes frames of 6 channels of 32-bit samples, v[c] channel c, stored as whole frames:
    // channels 0 to 3 through the transpose, a frame's 16 bytes each, and channels 4 and 5 zipped,
    // two frames to a vector, a frame's 8 bytes from each half; fewer steps than interleaving the
    // six vectors.
    template <class Layout, ULONG Channels>
    static constexpr bool HasStoreFrames =
        Channels == 6 && std::is_same_v<Layout, SampleLayout::S32LE>;

    template <class Layout, ULONG Channels>
    VX_VECTOR_INLINE static void StoreFrames(BYTE* d, const Vector (&v)[Channels]) {
        Vector first[4] = {v[0], v[1], v[2], v[3]};
        Transpose(first);
        Vector low;
        Vector high;
        Zip(v[4], v[5], low, high);
        StoreWords(d, first[0]);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(d + 16), low);
        StoreWords(d + 24, first[1]);
        _mm_storeh_pi(reinterpret_cast<__m64*>(d + 40), _mm_castsi128_ps(low));
        StoreWords(d + 48, first[2]);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(d + 64), high);
        StoreWords(d + 72, first[3]);
        _mm_storeh_pi(reinterpret_cast<__m64*>(d + 88), _mm_castsi128_ps(high));
    }

    // The reverse, for 6 and 8 channels of 32-bit samples: each frame's channels 0 to 3 (and 4 to
    // 7) through a transpose; of 6, channels 4 and 5 from the frames' last 16 bytes (channels 2 to
    // 5), two frames' top halves unpacked together, their halves then split.
    template <class Layout, ULONG Channels>
    static constexpr bool HasLoadFrames = std::is_same_v<Layout, SampleLayout::S32LE> &&
                                          (Channels == 6 || Channels == 8);

    template <class Layout, ULONG Channels>
    VX_VECTOR_INLINE static void LoadFrames(const BYTE* s, Vector (&v)[Channels]) {
        constexpr size_t Frame = Channels * 4;
        Vector first[4] = {LoadWords(s), LoadWords(s + Frame), LoadWords(s + 2 * Frame),
                           LoadWords(s + 3 * Frame)};
        Transpose(first);
        Vector last[4] = {LoadWords(s + Frame - 16), LoadWords(s + 2 * Frame - 16),
                          LoadWords(s + 3 * Frame - 16), LoadWords(s + 4 * Frame - 16)};
        if constexpr (Channels == 8) {
            Transpose(last);
            for (ULONG k = 0; k < 4; ++k) {
                v[k] = first[k];
                v[k + 4] = last[k];
            }
        } else {
            const __m128i early =
                _mm_unpackhi_epi32(last[0], last[1]); // frames 0, 1 of 4, then of 5
            const __m128i late =
                _mm_unpackhi_epi32(last[2], last[3]); // frames 2, 3 of 4, then of 5
            for (ULONG k = 0; k < 4; ++k)
                v[k] = first[k];
            v[4] = _mm_unpacklo_epi64(early, late);
            v[5] = _mm_unpackhi_epi64(early, late);
        }
    }
};

} // namespace
