// The AVX2 level of the sample kernels: eight working values per vector. Packed 16- and 24-bit
// samples and the byte order of the big-endian layouts go through byte shuffles within each
// 128-bit half; 24-bit samples load as two overlapping 16-byte halves and store compacted.
#include "driver/dsp/VectorKernelTables.h"

#if VX_VECTOR_KERNELS

#include <immintrin.h>

#include <cstring>
#include <type_traits>
#include <utility>

#define VX_VECTOR_TARGET __attribute__((target("avx2")))
#include "driver/dsp/KernelTableBuilder.h"
#include "driver/dsp/VectorKernels.h"

namespace {

using VectorKernels::HighWord;
using VectorKernels::IsOneOf;
using VectorKernels::SignedHighWord;

VX_VECTOR_INLINE __m128i Load16Bytes(const BYTE* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// One 16-byte shuffle pattern for both halves: built from the pattern's quadwords, which folds
// into one 32-byte constant, where the compiler keeps a broadcast as a load and an insert for every
// pattern at the start of every call.
VX_VECTOR_INLINE __m256i Both(__m128i pattern) {
    const auto q = reinterpret_cast<__v2di>(pattern);
    return reinterpret_cast<__m256i>(__v4di{q[0], q[1], q[0], q[1]});
}

// Three vectors interleaved: lane i of output j is lane (8j + i) / 3 of vector (8j + i) % 3, so
// lane f of vector k lands in lane (3f + k) % 8. Each vector is put in those lanes by one permute
// (lane p from lane 3 × (p - k) % 8, 3 being its own inverse modulo 8), and each output is a blend
// of the three: LanesOfThird<J, K> marks the lanes of output J that vector K fills.
template <ULONG J, ULONG K>
constexpr int LanesOfThird = [] {
    int mask = 0;
    for (ULONG i = 0; i < 8; ++i)
        if ((8 * J + i) % 3 == K)
            mask |= 1 << i;
    return mask;
}();

template <ULONG K>
VX_VECTOR_INLINE __m256i ToThirds(__m256i v) {
    constexpr auto at = [](int p) { return 3 * (8 + p - static_cast<int>(K)) % 8; };
    return _mm256_permutevar8x32_epi32(
        v, _mm256_setr_epi32(at(0), at(1), at(2), at(3), at(4), at(5), at(6), at(7)));
}

template <ULONG K>
VX_VECTOR_INLINE __m256i FromThirds(__m256i v) {
    constexpr auto at = [](int f) { return (3 * f + static_cast<int>(K)) % 8; };
    return _mm256_permutevar8x32_epi32(
        v, _mm256_setr_epi32(at(0), at(1), at(2), at(3), at(4), at(5), at(6), at(7)));
}

template <ULONG J>
VX_VECTOR_INLINE __m256i BlendThirds(__m256i of0, __m256i of1, __m256i of2) {
    // The blend may be a macro: no template arguments (their commas) inside it.
    constexpr int from1 = LanesOfThird<J, 1>;
    constexpr int from2 = LanesOfThird<J, 2>;
    return _mm256_blend_epi32(_mm256_blend_epi32(of0, of1, from1), of2, from2);
}

// The lanes of output K's vector from the three outputs: lane p from output j where
// (8j + p) % 3 = K.
template <ULONG K>
VX_VECTOR_INLINE __m256i PickThird(__m256i out0, __m256i out1, __m256i out2) {
    constexpr int from1 = LanesOfThird<1, K>;
    constexpr int from2 = LanesOfThird<2, K>;
    return _mm256_blend_epi32(_mm256_blend_epi32(out0, out1, from1), out2, from2);
}

// Three bytes of each lane of a working value into the low 12 bytes of each 128-bit half: a
// 24-bit layout's samples, dwords 0-2 and 4-6.
template <class Layout>
VX_VECTOR_INLINE __m256i Packed24(__m256i w) {
    const __m128i bytes =
        std::is_same_v<Layout, SampleLayout::S24LE>
            ? _mm_setr_epi8(1, 2, 3, 5, 6, 7, 9, 10, 11, 13, 14, 15, -1, -1, -1, -1)
            : _mm_setr_epi8(3, 2, 1, 7, 6, 5, 11, 10, 9, 15, 14, 13, -1, -1, -1, -1);
    return _mm256_shuffle_epi8(w, Both(bytes));
}

// The byte shuffle of Packed24 for four working values whose lane c ^ F holds channel c (as
// TransposeHalvesCrossed leaves frame F): the channels' 12 bytes in order in each half, or with
// Rotated, bytes 4-11 first and bytes 0-3 last (bytes 8-11 of the half cleared).
template <class Layout, int F, bool Rotated>
VX_VECTOR_INLINE __m256i CrossedPacked24() {
    constexpr auto from = [](int i) {
        const int lane = (i / 3) ^ F;
        return static_cast<char>(std::is_same_v<Layout, SampleLayout::S24LE>
                                     ? 4 * lane + 1 + i % 3
                                     : 4 * lane + 3 - i % 3);
    };
    constexpr auto at = [from](int k) {
        if constexpr (Rotated)
            return k < 8 ? from(k + 4) : k < 12 ? static_cast<char>(-1) : from(k - 12);
        else
            return k < 12 ? from(k) : static_cast<char>(-1);
    };
    return Both(_mm_setr_epi8(at(0), at(1), at(2), at(3), at(4), at(5), at(6), at(7), at(8), at(9),
                              at(10), at(11), at(12), at(13), at(14), at(15)));
}

// The byte shuffle that puts run U (0-3) of 12 bytes, four working values of 24-bit samples
// (sample c in lane c ^ F: in lane order, or as TransposeHalvesCrossed leaves frame F), where its
// bytes fall in three 16-byte runs of the four: byte i of the run to byte (12U + i) % 16 of each
// half; the half's other bytes cleared.
template <class Layout, int U, int F = 0>
VX_VECTOR_INLINE __m256i RunOfUnit() {
    constexpr auto at = [](int k) {
        const int i = (k + 16 - 12 * U % 16) % 16;
        if (i >= 12)
            return static_cast<char>(-1);
        const int lane = (i / 3) ^ F;
        return static_cast<char>(std::is_same_v<Layout, SampleLayout::S24LE>
                                     ? 4 * lane + 1 + i % 3
                                     : 4 * lane + 3 - i % 3);
    };
    return Both(_mm_setr_epi8(at(0), at(1), at(2), at(3), at(4), at(5), at(6), at(7), at(8), at(9),
                              at(10), at(11), at(12), at(13), at(14), at(15)));
}

// The byte shuffle of channels 4 and 5 of a frame of six 24-bit samples, in bytes 10-15 of each
// half, into lanes Pair and Pair + 2 of the half as working values, its other lanes cleared.
template <class Layout, int Pair, size_t... P>
VX_VECTOR_INLINE __m256i LastTwoOfSix(std::index_sequence<P...>) {
    constexpr auto at = [](int p) {
        const int lane = p % 16 / 4;
        const int byte = p % 4;
        if (byte == 0 || lane % 2 != Pair)
            return static_cast<char>(-1);
        const int from = 10 + 3 * (lane / 2);
        return static_cast<char>(std::is_same_v<Layout, SampleLayout::S24LE> ? from + byte - 1
                                                                             : from + 3 - byte);
    };
    return _mm256_setr_epi8(at(static_cast<int>(P))...);
}

// Where byte p of a half's 72 bytes of frames of six 24-bit samples (four frames, f = p / 18)
// comes from, for StoreFrames: source f < 4 holds frame f's first four channels in lane order (as
// TransposeHalves leaves them), source 4 + i channels 4 and 5 of frames 2i and 2i + 1 zipped. The
// byte is its place in the source's half.
struct SixChannelByte {
    int source;
    int byte;
};

template <class Layout>
constexpr SixChannelByte SixChannelByteAt(int p) {
    const int frame = p / 18;
    const int channel = p % 18 / 3;
    const int within = std::is_same_v<Layout, SampleLayout::S24LE> ? 1 + p % 3 : 3 - p % 3;
    if (channel < 4)
        return {frame, 4 * channel + within};
    return {4 + frame / 2, 4 * (2 * (frame % 2) + channel - 4) + within};
}

// The byte shuffle of source Source's bytes into run Run (bytes 16 Run to 16 Run + 15 of each
// half's 72), the run's other bytes cleared.
template <class Layout, int Run, int Source>
VX_VECTOR_INLINE __m256i SixChannelRunOf() {
    constexpr auto at = [](int k) {
        const int p = 16 * Run + k;
        if (p >= 72 || SixChannelByteAt<Layout>(p).source != Source)
            return static_cast<char>(-1);
        return static_cast<char>(SixChannelByteAt<Layout>(p).byte);
    };
    return Both(_mm_setr_epi8(at(0), at(1), at(2), at(3), at(4), at(5), at(6), at(7), at(8), at(9),
                              at(10), at(11), at(12), at(13), at(14), at(15)));
}

// Whether every byte of run Run comes from source A or source B.
template <class Layout>
constexpr bool SixChannelRunFrom(int run, int a, int b) {
    for (int p = 16 * run; p < 16 * run + 16 && p < 72; ++p)
        if (SixChannelByteAt<Layout>(p).source != a && SixChannelByteAt<Layout>(p).source != b)
            return false;
    return true;
}

// Stereo frames of 24-bit samples, 6 bytes each: the samples of channel Channel (0 or 1) that
// reach into bytes 16 h to 16 h + 15 of sixteen frames (96 bytes), the first and the last.
constexpr int FirstStereoSample(int h, int channel) {
    const int f = (16 * h - 3 * channel - 2 + 5) / 6;
    return f < 0 ? 0 : f;
}
constexpr int LastStereoSample(int h, int channel) {
    return (16 * h + 15 - 3 * channel) / 6;
}

// Where the 16-byte run of a channel's samples that store K's half Half (bytes 32 K + 16 Half on)
// is shuffled from begins, as a sample of the sixteen: the low half's run ends with its last
// sample, and the high half's begins 4 samples on where that holds its samples (one 32-byte
// load for both), else at its first sample, never past sample 12 (the run ends with the frames).
constexpr int StereoRunStart(int k, int half, int channel) {
    const int low = LastStereoSample(2 * k, channel) < 3 ? 0 : LastStereoSample(2 * k, channel) - 3;
    if (half == 0)
        return low;
    const int first = FirstStereoSample(2 * k + 1, channel);
    if (first >= low + 4 && LastStereoSample(2 * k + 1, channel) <= low + 7 && low + 7 < 16)
        return low + 4;
    return first < 12 ? first : 12;
}

// The byte shuffle of a channel's runs (StereoRunStart) into store K's bytes, the other
// channel's bytes cleared; -2 where a sample falls outside its run.
template <class Layout>
constexpr int StereoByte(int k, int channel, int p) {
    const int g = 32 * k + p;
    const int f = g / 6;
    if (g % 6 / 3 != channel)
        return -1;
    const int i = g % 3;
    const int at = f - StereoRunStart(k, p / 16, channel);
    if (at < 0 || at > 3)
        return -2;
    return 4 * at + (std::is_same_v<Layout, SampleLayout::S24LE> ? 1 + i : 3 - i);
}

template <class Layout, int K, int Channel, size_t... P>
VX_VECTOR_INLINE __m256i StereoBytes(std::index_sequence<P...>) {
    static_assert(((StereoByte<Layout>(K, Channel, P) != -2) && ...));
    return _mm256_setr_epi8(static_cast<char>(StereoByte<Layout>(K, Channel, P))...);
}

struct Avx2 {
    using Vector = __m256i;
    static constexpr ULONG Lanes = 8;
    // Four channels left over from a gather or scatter go four lanes at a time.
    static constexpr bool HasNarrower = true;
    static const KernelTable& Narrower() { return Sse41KernelTable; }
    static constexpr bool HasMulLow32 = true;

    // A gain per lane as a signed low word and a signed high word (VectorKernels.h); the odd
    // lanes' low words also in the even lanes, where the 32 × 32 → 64 multiply reads them.
    struct GainLanes {
        __m256i low;
        __m256i lowOdd;
        __m256i signedHigh;
    };

    VX_VECTOR_INLINE static Vector Add(Vector a, Vector b) { return _mm256_add_epi32(a, b); }
    VX_VECTOR_INLINE static Vector And(Vector a, Vector b) { return _mm256_and_si256(a, b); }

    // Whole vectors of 16-bit words.
    VX_VECTOR_INLINE static Vector LoadWords(const BYTE* p) {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    }
    VX_VECTOR_INLINE static void StoreWords(BYTE* p, Vector v) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
    }
    VX_VECTOR_INLINE static Vector AddWords(Vector a, Vector b) { return _mm256_add_epi16(a, b); }
    // The top words of a's lanes, then of b's (the pack works within 128-bit halves). Each top
    // word is sign-extended by a multiply-add of the lane's words by 1 and 0, not by a shift,
    // which would take the ports of the pack and the permute.
    VX_VECTOR_INLINE static Vector PackTopWords(Vector a, Vector b) {
        const __m256i top = _mm256_set1_epi32(0x10000);
        const __m256i packed =
            _mm256_packs_epi32(_mm256_madd_epi16(a, top), _mm256_madd_epi16(b, top));
        return _mm256_permute4x64_epi64(packed, 0b11011000);
    }
    VX_VECTOR_INLINE static Vector SwapBytes16(Vector v) {
        return _mm256_shuffle_epi8(
            v, Both(_mm_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14)));
    }
    // Word by word: the low and the (signed) high word of the 32-bit product, and the top bit.
    VX_VECTOR_INLINE static Vector MulLowWords(Vector a, Vector b) {
        return _mm256_mullo_epi16(a, b);
    }
    VX_VECTOR_INLINE static Vector MulHighWords(Vector a, Vector b) {
        return _mm256_mulhi_epi16(a, b);
    }
    VX_VECTOR_INLINE static Vector TopBitOfWords(Vector v) { return _mm256_srli_epi16(v, 15); }
    // The words of a and b alternating as 32-bit pairs (a's the low word of each), within each
    // 128-bit half: the first four words of each half, then the last four.
    VX_VECTOR_INLINE static Vector PairLowWords(Vector a, Vector b) {
        return _mm256_unpacklo_epi16(a, b);
    }
    VX_VECTOR_INLINE static Vector PairHighWords(Vector a, Vector b) {
        return _mm256_unpackhi_epi16(a, b);
    }
    // Per 32-bit lane: low word × low word + high word × high word, signed.
    VX_VECTOR_INLINE static Vector MulAddPairs(Vector a, Vector b) {
        return _mm256_madd_epi16(a, b);
    }
    // The top words of the lanes of two vectors made by PairLowWords and PairHighWords, back in
    // the order of the words they were made from (the pack works within halves, as the pairing).
    VX_VECTOR_INLINE static Vector TopWordsOfPairs(Vector low, Vector high) {
        return _mm256_packs_epi32(_mm256_srai_epi32(low, 16), _mm256_srai_epi32(high, 16));
    }
    VX_VECTOR_INLINE static Vector Broadcast(ULONG w) {
        return _mm256_set1_epi32(static_cast<int>(w));
    }
    VX_VECTOR_INLINE static Vector MulLow32(Vector a, Vector b) { return _mm256_mullo_epi32(a, b); }
    VX_VECTOR_INLINE static Vector ShiftRightSigned16(Vector v) { return _mm256_srai_epi32(v, 16); }
    VX_VECTOR_INLINE static Vector ShiftLeft16(Vector v) { return _mm256_slli_epi32(v, 16); }
    // Per lane: a's top word as the low word, b's as the high word. a's top word comes down by a
    // multiply-add of its words by 0 and 1, as in PackTopWords, off the ports of the shuffles
    // that interleave the joined lanes.
    VX_VECTOR_INLINE static Vector JoinTopWords(Vector a, Vector b) {
        return _mm256_blend_epi16(_mm256_madd_epi16(a, _mm256_set1_epi32(0x10000)), b, 0b10101010);
    }

    template <class Layout>
    VX_VECTOR_INLINE static Vector Load(const BYTE* p) {
        if constexpr (std::is_same_v<Layout, SampleLayout::S32LE>) {
            return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        } else if constexpr (std::is_same_v<Layout, SampleLayout::S16LE>) {
            return _mm256_slli_epi32(_mm256_cvtepu16_epi32(Load16Bytes(p)), 16);
        } else if constexpr (std::is_same_v<Layout, SampleLayout::S16BE>) {
            const __m256i words = _mm256_cvtepu16_epi32(Load16Bytes(p));
            return _mm256_shuffle_epi8(words, Both(_mm_setr_epi8(-1, -1, 1, 0, -1, -1, 5, 4, -1, -1,
                                                                 9, 8, -1, -1, 13, 12)));
        } else if constexpr (std::is_same_v<Layout, SampleLayout::L24BE>) {
            const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
            return _mm256_shuffle_epi8(
                x, Both(_mm_setr_epi8(-1, 3, 2, 1, -1, 7, 6, 5, -1, 11, 10, 9, -1, 15, 14, 13)));
        } else {
            // The high half's 16 bytes end with the 24: nothing beyond them is read.
            return Samples24<Layout>(LoadHalves(p, p + 8));
        }
    }

    // The working values of four 24-bit samples in bytes 0-11 of the low half and four in bytes
    // 4-15 of the high half.
    template <class Layout>
    VX_VECTOR_INLINE static Vector Samples24(Vector x) {
        if constexpr (std::is_same_v<Layout, SampleLayout::S24LE>)
            return _mm256_shuffle_epi8(x, _mm256_setr_epi8(-1, 0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8,
                                                           -1, 9, 10, 11, -1, 4, 5, 6, -1, 7, 8, 9,
                                                           -1, 10, 11, 12, -1, 13, 14, 15));
        else
            return _mm256_shuffle_epi8(x, _mm256_setr_epi8(-1, 2, 1, 0, -1, 5, 4, 3, -1, 8, 7, 6,
                                                           -1, 11, 10, 9, -1, 6, 5, 4, -1, 9, 8, 7,
                                                           -1, 12, 11, 10, -1, 15, 14, 13));
    }

    template <class Layout>
    VX_VECTOR_INLINE static Vector LoadSamples16(const BYTE* p) {
        if constexpr (std::is_same_v<Layout, SampleLayout::S16LE>)
            return _mm256_cvtepi16_epi32(Load16Bytes(p));
        else
            return _mm256_cvtepi16_epi32(
                _mm_shuffle_epi8(Load16Bytes(p), _mm_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10,
                                                               13, 12, 15, 14)));
    }

    template <class Layout>
    VX_VECTOR_INLINE static void Store(BYTE* p, Vector w) {
        if constexpr (std::is_same_v<Layout, SampleLayout::S32LE>) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), w);
        } else if constexpr (IsOneOf<Layout, SampleLayout::S16LE, SampleLayout::S16BE>) {
            // The top two bytes of each lane, packed into the low 8 bytes of each half.
            const __m128i top =
                std::is_same_v<Layout, SampleLayout::S16LE>
                    ? _mm_setr_epi8(2, 3, 6, 7, 10, 11, 14, 15, -1, -1, -1, -1, -1, -1, -1, -1)
                    : _mm_setr_epi8(3, 2, 7, 6, 11, 10, 15, 14, -1, -1, -1, -1, -1, -1, -1, -1);
            const __m256i packed = _mm256_shuffle_epi8(w, Both(top));
            const __m256i joined = _mm256_permute4x64_epi64(packed, 0b1000);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm256_castsi256_si128(joined));
        } else if constexpr (std::is_same_v<Layout, SampleLayout::L24BE>) {
            const __m256i swapped = _mm256_shuffle_epi8(
                w, Both(_mm_setr_epi8(-1, 3, 2, 1, -1, 7, 6, 5, -1, 11, 10, 9, -1, 15, 14, 13)));
            const __m256i labelled =
                _mm256_or_si256(swapped, _mm256_set1_epi32(static_cast<int>(L24Label)));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), labelled);
        } else {
            // The two halves' 12 bytes joined into the low 24 bytes.
            const __m256i joined = _mm256_permutevar8x32_epi32(
                Packed24<Layout>(w), _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm256_castsi256_si128(joined));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(p + 16),
                             _mm256_extracti128_si256(joined, 1));
        }
    }

    // Four vectors of 24-bit samples, 96 bytes, as three whole stores: each vector's six dwords
    // of samples (dwords 0-2 and 4-6 once packed) moved to where its stores take them, and each
    // store a blend of two vectors.
    template <class Layout>
    static constexpr bool HasStoreFour = IsOneOf<Layout, SampleLayout::S24LE, SampleLayout::S24BE>;

    template <class Layout>
    VX_VECTOR_INLINE static void StoreFour(BYTE* p, Vector a, Vector b, Vector c, Vector d) {
        const __m256i q0 = _mm256_permutevar8x32_epi32(Packed24<Layout>(a),
                                                       _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 3));
        const __m256i q1 = _mm256_permutevar8x32_epi32(Packed24<Layout>(b),
                                                       _mm256_setr_epi32(2, 4, 5, 6, 3, 3, 0, 1));
        const __m256i q2 = _mm256_permutevar8x32_epi32(Packed24<Layout>(c),
                                                       _mm256_setr_epi32(5, 6, 3, 3, 0, 1, 2, 4));
        const __m256i q3 = _mm256_permutevar8x32_epi32(Packed24<Layout>(d),
                                                       _mm256_setr_epi32(3, 3, 0, 1, 2, 4, 5, 6));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), _mm256_blend_epi32(q0, q1, 0b11000000));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(p + 32),
                            _mm256_blend_epi32(q1, q2, 0b11110000));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(p + 64),
                            _mm256_blend_epi32(q2, q3, 0b11111100));
    }

    // Four vectors of 24-bit samples, 96 bytes, as a transpose within halves leaves four frames
    // of four channels (TransposeHalves): v[j] holds frame j in its low half and frame j + 4 in
    // its high half. The halves' runs (FrameRuns) are the frames' 16-byte runs two by two: the
    // first and the last two runs join across the halves, the middle two are one blend.
    template <class Layout>
    VX_VECTOR_INLINE static void StoreFourHalves(BYTE* p, Vector a, Vector b, Vector c, Vector d) {
        Vector run[3];
        FrameRuns<Layout>(a, b, c, d, run);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(p),
                            _mm256_permute2x128_si256(run[0], run[1], 0x20));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(p + 32),
                            _mm256_blend_epi32(run[2], run[0], 0b11110000));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(p + 64),
                            _mm256_permute2x128_si256(run[1], run[2], 0x31));
    }

    // Four 12-byte runs of four channels' samples (u[k] run k of each half's 48 bytes, channel c
    // in lane c ^ F) as the three 16-byte runs of those bytes, in each half: each run's byte
    // shuffle puts its bytes where they fall in the 48, and the runs' neighbours meet in one
    // blend of whole lanes (run k starts at byte 12k, a lane boundary).
    template <class Layout, int F = 0>
    VX_VECTOR_INLINE static void FrameRuns(Vector u0, Vector u1, Vector u2, Vector u3,
                                           Vector (&run)[3]) {
        const __m256i g0 = _mm256_shuffle_epi8(u0, RunOfUnit<Layout, 0, F>());
        const __m256i g1 = _mm256_shuffle_epi8(u1, RunOfUnit<Layout, 1, F>());
        const __m256i g2 = _mm256_shuffle_epi8(u2, RunOfUnit<Layout, 2, F>());
        const __m256i g3 = _mm256_shuffle_epi8(u3, RunOfUnit<Layout, 3, F>());
        run[0] = _mm256_blend_epi32(g0, g1, 0b10001000);
        run[1] = _mm256_blend_epi32(g1, g2, 0b11001100);
        run[2] = _mm256_blend_epi32(g2, g3, 0b11101110);
    }

    // Eight frames of four or eight channels (v[c] channel c) as whole frames of 24-bit samples,
    // three or six whole stores. Four channels: each half transposed (TransposeHalves), then
    // StoreFourHalves. Eight: each half of the first four vectors and of the last four
    // transposed, so that a frame is the same half of two vectors, 12 bytes in each; the low
    // halves' 96 bytes and the high halves' as 16-byte runs (FrameRuns), joined two by two
    // across the halves.
    // Six: each half of the first four vectors transposed, channels 4 and 5 zipped, and each
    // half's 72 bytes as four 16-byte runs and 8 bytes, each from two of those vectors
    // (SixChannelRun); the halves' runs joined two by two.
    template <class Layout, ULONG Channels>
    static constexpr bool HasStoreFrames = HasStoreFour<Layout> &&
                                           (Channels == 4 || Channels == 6 || Channels == 8);

    template <class Layout, ULONG Channels>
    VX_VECTOR_INLINE static void StoreFrames(BYTE* p, const Vector (&v)[Channels]) {
        if constexpr (Channels == 4) {
            Vector frames[4] = {v[0], v[1], v[2], v[3]};
            TransposeHalves(frames);
            StoreFourHalves<Layout>(p, frames[0], frames[1], frames[2], frames[3]);
        } else if constexpr (Channels == 6) {
            Vector first[4] = {v[0], v[1], v[2], v[3]};
            TransposeHalves(first);
            const Vector u[6] = {first[0],
                                 first[1],
                                 first[2],
                                 first[3],
                                 _mm256_unpacklo_epi32(v[4], v[5]),
                                 _mm256_unpackhi_epi32(v[4], v[5])};
            const __m256i r0 = SixChannelRun<Layout, 0, 0, 4>(u);
            const __m256i r1 = SixChannelRun<Layout, 1, 1, 4>(u);
            const __m256i r2 = SixChannelRun<Layout, 2, 2, 4>(u);
            const __m256i r3 = SixChannelRun<Layout, 3, 3, 5>(u);
            const __m256i r4 = SixChannelRun<Layout, 4, 3, 5>(u);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(p),
                                _mm256_permute2x128_si256(r0, r1, 0x20));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(p + 32),
                                _mm256_permute2x128_si256(r2, r3, 0x20));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(p + 64), _mm256_castsi256_si128(r4));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(p + 72),
                                _mm256_permute2x128_si256(r0, r1, 0x31));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(p + 104),
                                _mm256_permute2x128_si256(r2, r3, 0x31));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(p + 136), _mm256_extracti128_si256(r4, 1));
        } else {
            Vector first[4] = {v[0], v[1], v[2], v[3]};
            Vector last[4] = {v[4], v[5], v[6], v[7]};
            TransposeHalves(first);
            TransposeHalves(last);
            Vector low[3];
            Vector high[3];
            FrameRuns<Layout>(first[0], last[0], first[1], last[1], low);
            FrameRuns<Layout>(first[2], last[2], first[3], last[3], high);
            auto* out = reinterpret_cast<__m256i*>(p);
            _mm256_storeu_si256(out, _mm256_permute2x128_si256(low[0], low[1], 0x20));
            _mm256_storeu_si256(out + 1, _mm256_permute2x128_si256(low[2], high[0], 0x20));
            _mm256_storeu_si256(out + 2, _mm256_permute2x128_si256(high[1], high[2], 0x20));
            _mm256_storeu_si256(out + 3, _mm256_permute2x128_si256(low[0], low[1], 0x31));
            _mm256_storeu_si256(out + 4, _mm256_permute2x128_si256(low[2], high[0], 0x31));
            _mm256_storeu_si256(out + 5, _mm256_permute2x128_si256(high[1], high[2], 0x31));
        }
    }

    // Eight frames of two groups of eight channels side by side (v[c] channel c) as whole frames
    // of 24-bit samples, stride bytes apart: each half of each four vectors transposed
    // (TransposeHalves), so that a frame's four runs of four channels are the same half of four
    // vectors, 12 bytes each; the frame's 48 bytes as three 16-byte runs of that half
    // (FrameRuns), frame j in the low halves and frame j + 4 in the high halves, each stored as
    // a 32-byte and a 16-byte store.
    // Whole (frames of the sixteen channels only, one after another): the eight frames' 384 bytes
    // as twelve 32-byte stores of two runs each, in place of sixteen stores of which two in eight
    // cross a line where the frames start at a line; and the halves transposed by
    // TransposeHalvesCrossed (half the shuffles, the rest blends), FrameRuns putting the crossed
    // lanes in order. Between wider frames the crossed transpose measured slower.
    template <class Layout>
    static constexpr bool HasStoreGroupPair = HasStoreFour<Layout>;

    template <class Layout, bool Whole>
    VX_VECTOR_INLINE static void StoreGroupPair(BYTE* p, size_t stride, const Vector (&v)[16]) {
        Vector q0[4] = {v[0], v[1], v[2], v[3]};
        Vector q1[4] = {v[4], v[5], v[6], v[7]};
        Vector q2[4] = {v[8], v[9], v[10], v[11]};
        Vector q3[4] = {v[12], v[13], v[14], v[15]};
        if constexpr (Whole) {
            TransposeHalvesCrossed(q0);
            TransposeHalvesCrossed(q1);
            TransposeHalvesCrossed(q2);
            TransposeHalvesCrossed(q3);
            Vector run[4][3];
            FrameRuns<Layout, 0>(q0[0], q1[0], q2[0], q3[0], run[0]);
            FrameRuns<Layout, 1>(q0[1], q1[1], q2[1], q3[1], run[1]);
            FrameRuns<Layout, 2>(q0[2], q1[2], q2[2], q3[2], run[2]);
            FrameRuns<Layout, 3>(q0[3], q1[3], q2[3], q3[3], run[3]);
            StoreRunPairs<0x20>(p, run);
            StoreRunPairs<0x31>(p + 192, run);
        } else {
            TransposeHalves(q0);
            TransposeHalves(q1);
            TransposeHalves(q2);
            TransposeHalves(q3);
            StoreWideFrames<Layout>(p, p + 4 * stride, q0[0], q1[0], q2[0], q3[0]);
            StoreWideFrames<Layout>(p + stride, p + 5 * stride, q0[1], q1[1], q2[1], q3[1]);
            StoreWideFrames<Layout>(p + 2 * stride, p + 6 * stride, q0[2], q1[2], q2[2], q3[2]);
            StoreWideFrames<Layout>(p + 3 * stride, p + 7 * stride, q0[3], q1[3], q2[3], q3[3]);
        }
    }

    // The twelve 16-byte runs of four frames (run[j][k] run k of frame j, in the halves that
    // Halves picks: 0x20 the low ones, 0x31 the high ones) stored in order from p, two a store.
    template <int Halves>
    VX_VECTOR_INLINE static void StoreRunPairs(BYTE* p, const Vector (&run)[4][3]) {
        auto* out = reinterpret_cast<__m256i*>(p);
        _mm256_storeu_si256(out, _mm256_permute2x128_si256(run[0][0], run[0][1], Halves));
        _mm256_storeu_si256(out + 1, _mm256_permute2x128_si256(run[0][2], run[1][0], Halves));
        _mm256_storeu_si256(out + 2, _mm256_permute2x128_si256(run[1][1], run[1][2], Halves));
        _mm256_storeu_si256(out + 3, _mm256_permute2x128_si256(run[2][0], run[2][1], Halves));
        _mm256_storeu_si256(out + 4, _mm256_permute2x128_si256(run[2][2], run[3][0], Halves));
        _mm256_storeu_si256(out + 5, _mm256_permute2x128_si256(run[3][1], run[3][2], Halves));
    }

    // The 48 bytes of a frame of sixteen channels from each half of four vectors of four of its
    // channels, the low halves' frame at low and the high halves' at high.
    template <class Layout>
    VX_VECTOR_INLINE static void StoreWideFrames(BYTE* low, BYTE* high, Vector u0, Vector u1,
                                                 Vector u2, Vector u3) {
        Vector run[3];
        FrameRuns<Layout>(u0, u1, u2, u3, run);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(low),
                            _mm256_permute2x128_si256(run[0], run[1], 0x20));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(low + 32), _mm256_castsi256_si128(run[2]));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(high),
                            _mm256_permute2x128_si256(run[0], run[1], 0x31));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(high + 32),
                         _mm256_extracti128_si256(run[2], 1));
    }

    template <class Layout, int Run, int A, int B>
    VX_VECTOR_INLINE static __m256i SixChannelRun(const Vector (&u)[6]) {
        static_assert(SixChannelRunFrom<Layout>(Run, A, B));
        return _mm256_or_si256(_mm256_shuffle_epi8(u[A], SixChannelRunOf<Layout, Run, A>()),
                               _mm256_shuffle_epi8(u[B], SixChannelRunOf<Layout, Run, B>()));
    }

    // Two channels of working values, s[c] channel c, as 24-bit frames, sixteen frames (96 bytes)
    // at a time in three whole stores: each half of a store is a byte shuffle of a 16-byte run of
    // each channel's samples (the three that reach into it), the two joined. A store's two runs
    // of a channel come from one 32-byte load, put in the halves by a permute where they do not
    // lie 16 bytes apart: four steps across the halves, where interleaving the channels first
    // and then packing the samples takes eight.
    // Four channels go as StoreFrames, two blocks of eight frames a step of the loop.
    template <class Layout, ULONG Channels>
    static constexpr bool
        HasGatherFrames = (Channels == 2 || Channels == 4) && HasStoreFour<Layout>;

    template <class Layout, ULONG Channels>
    VX_VECTOR_INLINE static ULONG GatherFrames(const BYTE* const* s, BYTE* d, ULONG frames) {
        if constexpr (Channels == 4) {
            ULONG f = 0;
            for (; f + 16 <= frames; f += 16, d += 192) {
                const size_t at = size_t{f} * 4;
                const Vector first[4] = {
                    Load<SampleLayout::S32LE>(s[0] + at), Load<SampleLayout::S32LE>(s[1] + at),
                    Load<SampleLayout::S32LE>(s[2] + at), Load<SampleLayout::S32LE>(s[3] + at)};
                const Vector second[4] = {Load<SampleLayout::S32LE>(s[0] + at + 32),
                                          Load<SampleLayout::S32LE>(s[1] + at + 32),
                                          Load<SampleLayout::S32LE>(s[2] + at + 32),
                                          Load<SampleLayout::S32LE>(s[3] + at + 32)};
                StoreFrames<Layout, 4>(d, first);
                StoreFrames<Layout, 4>(d + 96, second);
            }
            return f;
        }
        const BYTE* a = s[0];
        const BYTE* b = s[1];
        ULONG f = 0;
        for (; f + 16 <= frames; f += 16, a += 64, b += 64, d += 96) {
            StereoStore<Layout, 0>(a, b, d);
            StereoStore<Layout, 1>(a, b, d);
            StereoStore<Layout, 2>(a, b, d);
        }
        return f;
    }

    template <class Layout, int K>
    VX_VECTOR_INLINE static void StereoStore(const BYTE* a, const BYTE* b, BYTE* d) {
        const __m256i left = _mm256_shuffle_epi8(
            StereoRuns<K, 0>(a), StereoBytes<Layout, K, 0>(std::make_index_sequence<32>{}));
        const __m256i right = _mm256_shuffle_epi8(
            StereoRuns<K, 1>(b), StereoBytes<Layout, K, 1>(std::make_index_sequence<32>{}));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + 32 * K), _mm256_or_si256(left, right));
    }

    template <int K, int Channel>
    VX_VECTOR_INLINE static __m256i StereoRuns(const BYTE* p) {
        constexpr int Low = StereoRunStart(K, 0, Channel);
        constexpr int High = StereoRunStart(K, 1, Channel);
        // One 32-byte load that holds both runs, ending with the sixteen samples at the latest.
        constexpr int From = High < 4 ? 0 : High - 4;
        static_assert(From <= Low && From + 8 <= 16);
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 4 * From));
        if constexpr (High == Low + 4 && From == Low)
            return x;
        else
            return _mm256_permutevar8x32_epi32(
                x,
                _mm256_setr_epi32(Low - From, Low - From + 1, Low - From + 2, Low - From + 3,
                                  High - From, High - From + 1, High - From + 2, High - From + 3));
    }

    // Eight vectors of working values, v[k] eight frames of channel k, stored as eight frames of
    // eight 24-bit samples, stride bytes apart: each half of the first four vectors and of the
    // last four transposed on its own, so that a frame's first four channels are a half of one
    // vector and its last four the same half of another. A frame is its first four samples and 4
    // bytes of the rest (blended in from a byte shuffle that puts them last) and the other 8
    // bytes: with Over, one 32-byte store that overwrites the 8 bytes after the frame (for a
    // caller that writes them again afterwards), else a 16-byte and an 8-byte store.
    template <class Layout>
    static constexpr bool HasStoreTransposed = HasStoreFour<Layout>;

    template <class Layout, bool Over>
    VX_VECTOR_INLINE static void StoreTransposed(BYTE* p, size_t stride, Vector (&v)[8]) {
        Vector first[4] = {v[0], v[1], v[2], v[3]};
        Vector last[4] = {v[4], v[5], v[6], v[7]};
        TransposeHalvesCrossed(first);
        TransposeHalvesCrossed(last);
        Vector head[4];
        Vector rest[4];
        FramePair<Layout, 0>(first[0], last[0], head[0], rest[0]);
        FramePair<Layout, 1>(first[1], last[1], head[1], rest[1]);
        FramePair<Layout, 2>(first[2], last[2], head[2], rest[2]);
        FramePair<Layout, 3>(first[3], last[3], head[3], rest[3]);
        // In frame order, so that each frame's store over the next comes before the next's.
        StoreFrame<Over, 0>(p, head[0], rest[0]);
        StoreFrame<Over, 0>(p + stride, head[1], rest[1]);
        StoreFrame<Over, 0>(p + 2 * stride, head[2], rest[2]);
        StoreFrame<Over, 0>(p + 3 * stride, head[3], rest[3]);
        StoreFrame<Over, 1>(p + 4 * stride, head[0], rest[0]);
        StoreFrame<Over, 1>(p + 5 * stride, head[1], rest[1]);
        StoreFrame<Over, 1>(p + 6 * stride, head[2], rest[2]);
        StoreFrame<Over, 1>(p + 7 * stride, head[3], rest[3]);
    }

    // Frames j and j + 4 of eight channels from TransposeHalvesCrossed's vectors of their first
    // four channels and their last four: each half of head the frame's first 16 bytes, the low 8
    // bytes of each half of rest its last 8.
    template <class Layout, int J>
    VX_VECTOR_INLINE static void FramePair(Vector first, Vector last, Vector& head, Vector& rest) {
        rest = _mm256_shuffle_epi8(last, CrossedPacked24<Layout, J, true>());
        head = _mm256_blend_epi32(_mm256_shuffle_epi8(first, CrossedPacked24<Layout, J, false>()),
                                  rest, 0b10001000);
    }

    template <bool Over, int Half>
    VX_VECTOR_INLINE static void StoreFrame(BYTE* p, Vector head, Vector rest) {
        if constexpr (Over) {
            const __m256i frame = _mm256_permute2x128_si256(head, rest, Half == 0 ? 0x20 : 0x31);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), frame);
        } else {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm256_extracti128_si256(head, Half));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(p + 16),
                             _mm256_extracti128_si256(rest, Half));
        }
    }

    // A vector of 24-bit samples as one whole store, the 8 bytes after its 24 overwritten: for a
    // caller that writes them again afterwards.
    template <class Layout>
    static constexpr bool HasStoreOver = HasStoreFour<Layout>;

    template <class Layout>
    VX_VECTOR_INLINE static void StoreOver(BYTE* p, Vector w) {
        const __m256i joined = _mm256_permutevar8x32_epi32(
            Packed24<Layout>(w), _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), joined);
    }

    // One gain in every lane.
    VX_VECTOR_INLINE static GainLanes SplitGain(Gain gain) {
        const __m256i low = _mm256_set1_epi32(static_cast<int>(static_cast<ULONG>(gain)));
        return {low, low, _mm256_set1_epi32(static_cast<int>(SignedHighWord(gain)))};
    }

    // The gains' words, lane by lane.
    VX_VECTOR_INLINE static GainLanes GainsOfLanes(const ULONG* low, const ULONG*,
                                                   const ULONG* signedHigh) {
        const __m256i l = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(low));
        return {l, _mm256_srli_epi64(l, 32),
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(signedHigh))};
    }

    // Per lane, with g = signed high × 2^32 + signed low (VectorKernels.h): the top word of
    // v × g (modulo 2^64) plus its bit 31 is the top word of v × signed low + 2^31, which 64 bits
    // hold exactly, plus the low word of v × signed high.
    template <HighWord High, bool Uniform = false>
    VX_VECTOR_INLINE static Vector MulGain(Vector w, const GainLanes& g) {
        const __m256i half = _mm256_set1_epi64x(0x80000000);
        const __m256i even = _mm256_add_epi64(_mm256_mul_epi32(w, g.low), half);
        const __m256i odds = Uniform ? w : _mm256_srli_epi64(w, 32);
        const __m256i odd = _mm256_add_epi64(_mm256_mul_epi32(odds, g.lowOdd), half);
        const __m256i top = _mm256_blend_epi32(_mm256_srli_epi64(even, 32), odd, 0b10101010);
        if constexpr (High == HighWord::Zero)
            return top;
        else if constexpr (High == HighWord::One)
            return _mm256_add_epi32(top, w);
        else
            return _mm256_add_epi32(top, _mm256_mullo_epi32(w, g.signedHigh));
    }

    // The lanes of a and b alternating, a's first: the first half of each in low, the second in
    // high (unpacked within 128-bit halves, then the halves rejoined). Unzip is the reverse.
    VX_VECTOR_INLINE static void Zip(Vector a, Vector b, Vector& low, Vector& high) {
        const __m256i l = _mm256_unpacklo_epi32(a, b);
        const __m256i h = _mm256_unpackhi_epi32(a, b);
        low = _mm256_permute2x128_si256(l, h, 0x20);
        high = _mm256_permute2x128_si256(l, h, 0x31);
    }
    VX_VECTOR_INLINE static void Unzip(Vector low, Vector high, Vector& a, Vector& b) {
        const __m256 l = _mm256_castsi256_ps(low);
        const __m256 h = _mm256_castsi256_ps(high);
        // Within halves: the even (odd) lanes of low's half, then of high's; then the 64-bit
        // quarters put in order.
        const __m256i even = _mm256_castps_si256(_mm256_shuffle_ps(l, h, _MM_SHUFFLE(2, 0, 2, 0)));
        const __m256i odd = _mm256_castps_si256(_mm256_shuffle_ps(l, h, _MM_SHUFFLE(3, 1, 3, 1)));
        a = _mm256_permute4x64_epi64(even, 0b11011000);
        b = _mm256_permute4x64_epi64(odd, 0b11011000);
    }

    // Within each 128-bit half, the words of a and b alternating, a's first: those of the first
    // four words of each half in low, of the last four in high.
    VX_VECTOR_INLINE static void ZipWords(Vector a, Vector b, Vector& low, Vector& high) {
        low = _mm256_unpacklo_epi16(a, b);
        high = _mm256_unpackhi_epi16(a, b);
    }
    // The words of a and b alternating in order: the first half's pairs in first, the rest in
    // second (zipped within halves, the halves then put in order); and back: each half's low
    // words gathered into its low 8 bytes and its top words into its high 8 (one byte shuffle
    // each, where shifts and packs take five), first's and second's joined by quadword, and the
    // quadwords put in order.
    VX_VECTOR_INLINE static void PairWords(Vector a, Vector b, Vector& first, Vector& second) {
        Vector low;
        Vector high;
        ZipWords(a, b, low, high);
        ExchangeHalves(low, high, first, second);
    }
    VX_VECTOR_INLINE static void UnpairWords(Vector first, Vector second, Vector& a, Vector& b) {
        const __m256i split =
            Both(_mm_setr_epi8(0, 1, 4, 5, 8, 9, 12, 13, 2, 3, 6, 7, 10, 11, 14, 15));
        const __m256i f = _mm256_shuffle_epi8(first, split);
        const __m256i s = _mm256_shuffle_epi8(second, split);
        a = _mm256_permute4x64_epi64(_mm256_unpacklo_epi64(f, s), 0b11011000);
        b = _mm256_permute4x64_epi64(_mm256_unpackhi_epi64(f, s), 0b11011000);
    }
    // The low halves of a and b in x, their high halves in y; done twice, the vectors are back.
    VX_VECTOR_INLINE static void ExchangeHalves(Vector a, Vector b, Vector& x, Vector& y) {
        x = _mm256_permute2x128_si256(a, b, 0x20);
        y = _mm256_permute2x128_si256(a, b, 0x31);
    }
    // The low half from the 16 bytes at low, the high half from those at high; and back.
    VX_VECTOR_INLINE static Vector LoadHalves(const BYTE* low, const BYTE* high) {
        return _mm256_inserti128_si256(_mm256_castsi128_si256(Load16Bytes(low)), Load16Bytes(high),
                                       1);
    }
    VX_VECTOR_INLINE static void StoreHalves(BYTE* low, BYTE* high, Vector v) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(low), _mm256_castsi256_si128(v));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(high), _mm256_extracti128_si256(v, 1));
    }

    // The lanes of three vectors interleaved (a0 b0 c0 a1 ...) into three, in place; and back.
    VX_VECTOR_INLINE static void Zip3(Vector (&v)[3]) {
        const __m256i r0 = ToThirds<0>(v[0]);
        const __m256i r1 = ToThirds<1>(v[1]);
        const __m256i r2 = ToThirds<2>(v[2]);
        v[0] = BlendThirds<0>(r0, r1, r2);
        v[1] = BlendThirds<1>(r0, r1, r2);
        v[2] = BlendThirds<2>(r0, r1, r2);
    }
    VX_VECTOR_INLINE static void Unzip3(Vector (&v)[3]) {
        const __m256i a = FromThirds<0>(PickThird<0>(v[0], v[1], v[2]));
        const __m256i b = FromThirds<1>(PickThird<1>(v[0], v[1], v[2]));
        const __m256i c = FromThirds<2>(PickThird<2>(v[0], v[1], v[2]));
        v[0] = a;
        v[1] = b;
        v[2] = c;
    }

    // Four samples from low into the lanes of the low half and four from high into those of the
    // high half, as working values, for layouts of 3 and 4 bytes; 24-bit samples read the 4
    // bytes after those at low and the 4 before those at high, so that a block's last frame
    // reads nothing after it.
    template <class Layout>
    static constexpr bool HasLoadFourTwice =
        !IsOneOf<Layout, SampleLayout::S16LE, SampleLayout::S16BE>;

    template <class Layout>
    VX_VECTOR_INLINE static Vector LoadFourTwice(const BYTE* low, const BYTE* high) {
        if constexpr (std::is_same_v<Layout, SampleLayout::S32LE>)
            return LoadHalves(low, high);
        else if constexpr (std::is_same_v<Layout, SampleLayout::L24BE>)
            return _mm256_shuffle_epi8(
                LoadHalves(low, high),
                Both(_mm_setr_epi8(-1, 3, 2, 1, -1, 7, 6, 5, -1, 11, 10, 9, -1, 15, 14, 13)));
        else
            return Samples24<Layout>(LoadHalves(low, high - 4));
    }

    // LoadFourTwice's four vectors of frames k and k + 4 (stride bytes apart from p), taken apart
    // into a vector per channel by a transpose within the halves.
    template <class Layout>
    VX_VECTOR_INLINE static void LoadFourTransposed(const BYTE* p, size_t stride, Vector (&v)[4]) {
        // The second four frames addressed from the fifth's start, so that the row offsets serve
        // both halves and stay in registers in the loops over groups.
        const BYTE* h = p + 4 * stride;
        v[0] = LoadFourTwice<Layout>(p, h);
        v[1] = LoadFourTwice<Layout>(p + stride, h + stride);
        v[2] = LoadFourTwice<Layout>(p + 2 * stride, h + 2 * stride);
        v[3] = LoadFourTwice<Layout>(p + 3 * stride, h + 3 * stride);
        TransposeHalves(v);
    }

    // Eight stereo frames of 24-bit samples: frames 0-1 and 4-5 in the halves of one vector, 2-3
    // and 6-7 in another, so that the even lanes of the two, and the odd, are the channels in
    // order with no step across the halves.
    template <class Layout, ULONG Channels>
    static constexpr bool HasLoadFrames = (Channels == 6 && HasStoreFour<Layout>) ||
                                          (Channels == 2 && Layout::Bytes == 3);

    template <class Layout, ULONG Channels>
    VX_VECTOR_INLINE static void LoadFrames(const BYTE* p, Vector (&v)[Channels]) {
        if constexpr (Channels == 2) {
            const __m256 a = _mm256_castsi256_ps(LoadFourTwice<Layout>(p, p + 24));
            const __m256 b = _mm256_castsi256_ps(LoadFourTwice<Layout>(p + 12, p + 36));
            v[0] = _mm256_castps_si256(_mm256_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
            v[1] = _mm256_castps_si256(_mm256_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)));
        } else {
            LoadSixFrames<Layout>(p, v);
        }
    }

    // Eight frames of six 24-bit channels as a vector per channel: the first four channels as
    // LoadFourTransposed takes them from the 16 bytes at each frame, channels 4 and 5 from the 16
    // bytes that end with each frame (frames k and k + 4 in the halves of one vector), two frames'
    // byte shuffled into one vector and its quadwords taken apart: 26 shuffles within the halves
    // and 2 blends, where deinterleaving vectors of consecutive samples takes 30 shuffles (12 of
    // them across the halves) and 15 blends.
    template <class Layout>
    VX_VECTOR_INLINE static void LoadSixFrames(const BYTE* p, Vector (&v)[6]) {
        constexpr size_t Frame = 18;
        Vector first[4];
        LoadFourTransposed<Layout>(p, Frame, first);
        // Lanes: channel 4 of two frames, then channel 5 of them. (The blend may be a macro: no
        // template arguments inside it.)
        const __m256i w0 = LastTwoOfFrames<Layout, 0>(p);
        const __m256i w1 = LastTwoOfFrames<Layout, 1>(p);
        const __m256i w2 = LastTwoOfFrames<Layout, 2>(p);
        const __m256i w3 = LastTwoOfFrames<Layout, 3>(p);
        const __m256i early = _mm256_blend_epi32(w0, w1, 0b10101010);
        const __m256i late = _mm256_blend_epi32(w2, w3, 0b10101010);
        v[0] = first[0];
        v[1] = first[1];
        v[2] = first[2];
        v[3] = first[3];
        v[4] = _mm256_unpacklo_epi64(early, late);
        v[5] = _mm256_unpackhi_epi64(early, late);
    }

    template <class Layout, int K>
    VX_VECTOR_INLINE static Vector LastTwoOfFrames(const BYTE* p) {
        constexpr size_t Frame = 18;
        return _mm256_shuffle_epi8(LoadHalves(p + K * Frame + 2, p + (K + 4) * Frame + 2),
                                   LastTwoOfSix<Layout, K % 2>(std::make_index_sequence<32>{}));
    }

    // v[i] lane j of each 128-bit half becomes v[j] lane i of that half: two 4 × 4 blocks, no
    // lane leaving its half.
    VX_VECTOR_INLINE static void TransposeHalves(Vector (&v)[4]) {
        const __m256i t0 = _mm256_unpacklo_epi32(v[0], v[1]);
        const __m256i t1 = _mm256_unpackhi_epi32(v[0], v[1]);
        const __m256i t2 = _mm256_unpacklo_epi32(v[2], v[3]);
        const __m256i t3 = _mm256_unpackhi_epi32(v[2], v[3]);
        v[0] = _mm256_unpacklo_epi64(t0, t2);
        v[1] = _mm256_unpackhi_epi64(t0, t2);
        v[2] = _mm256_unpacklo_epi64(t1, t3);
        v[3] = _mm256_unpackhi_epi64(t1, t3);
    }

    // Four vectors of eight frames, v[c] channel c, interleaved: v[j] frames 2j and 2j + 1. Each
    // half transposed (v[j] frame j, then frame j + 4), then the halves put in frame order: 12
    // steps where two rounds of zips take 16. Deinterleave4 is the reverse.
    VX_VECTOR_INLINE static void Interleave4(Vector (&v)[4]) {
        TransposeHalves(v);
        Vector w[4];
        ExchangeHalves(v[0], v[1], w[0], w[2]);
        ExchangeHalves(v[2], v[3], w[1], w[3]);
        v[0] = w[0];
        v[1] = w[1];
        v[2] = w[2];
        v[3] = w[3];
    }
    VX_VECTOR_INLINE static void Deinterleave4(Vector (&v)[4]) {
        Vector w[4];
        ExchangeHalves(v[0], v[2], w[0], w[1]);
        ExchangeHalves(v[1], v[3], w[2], w[3]);
        v[0] = w[0];
        v[1] = w[1];
        v[2] = w[2];
        v[3] = w[3];
        TransposeHalves(v);
    }

    // v[i] lane j of each 128-bit half becomes v[j] lane i ^ j of that half: TransposeHalves with
    // each result's lanes in an order of its own, by four lane swaps and eight blends in place of
    // eight two-vector shuffles. For a byte shuffle afterwards, which puts the lanes in order.
    VX_VECTOR_INLINE static void TransposeHalvesCrossed(Vector (&v)[4]) {
        const __m256i s1 = _mm256_shuffle_epi32(v[1], _MM_SHUFFLE(2, 3, 0, 1));
        const __m256i s3 = _mm256_shuffle_epi32(v[3], _MM_SHUFFLE(2, 3, 0, 1));
        const __m256i a01 = _mm256_blend_epi32(v[0], s1, 0b10101010); // 00 10 02 12
        const __m256i b01 = _mm256_blend_epi32(s1, v[0], 0b10101010); // 11 01 13 03
        const __m256i a23 = _mm256_blend_epi32(v[2], s3, 0b10101010); // 20 30 22 32
        const __m256i b23 = _mm256_blend_epi32(s3, v[2], 0b10101010); // 31 21 33 23
        const __m256i sa = _mm256_shuffle_epi32(a23, _MM_SHUFFLE(1, 0, 3, 2));
        const __m256i sb = _mm256_shuffle_epi32(b23, _MM_SHUFFLE(1, 0, 3, 2));
        v[0] = _mm256_blend_epi32(a01, sa, 0b11001100); // 00 10 20 30
        v[1] = _mm256_blend_epi32(b01, sb, 0b11001100); // 11 01 31 21
        v[2] = _mm256_blend_epi32(sa, a01, 0b11001100); // 22 32 02 12
        v[3] = _mm256_blend_epi32(sb, b01, 0b11001100); // 33 23 13 03
    }

    // v[i] lane j becomes v[j] lane i: within each 128-bit half as four 4 × 4 blocks, then the
    // halves exchanged. Every step written out, so that nothing leaves the registers.
    VX_VECTOR_INLINE static void Transpose(Vector (&v)[8]) {
        const __m256i t0 = _mm256_unpacklo_epi32(v[0], v[1]);
        const __m256i t1 = _mm256_unpackhi_epi32(v[0], v[1]);
        const __m256i t2 = _mm256_unpacklo_epi32(v[2], v[3]);
        const __m256i t3 = _mm256_unpackhi_epi32(v[2], v[3]);
        const __m256i t4 = _mm256_unpacklo_epi32(v[4], v[5]);
        const __m256i t5 = _mm256_unpackhi_epi32(v[4], v[5]);
        const __m256i t6 = _mm256_unpacklo_epi32(v[6], v[7]);
        const __m256i t7 = _mm256_unpackhi_epi32(v[6], v[7]);
        const __m256i u0 = _mm256_unpacklo_epi64(t0, t2);
        const __m256i u1 = _mm256_unpackhi_epi64(t0, t2);
        const __m256i u2 = _mm256_unpacklo_epi64(t1, t3);
        const __m256i u3 = _mm256_unpackhi_epi64(t1, t3);
        const __m256i u4 = _mm256_unpacklo_epi64(t4, t6);
        const __m256i u5 = _mm256_unpackhi_epi64(t4, t6);
        const __m256i u6 = _mm256_unpacklo_epi64(t5, t7);
        const __m256i u7 = _mm256_unpackhi_epi64(t5, t7);
        v[0] = _mm256_permute2x128_si256(u0, u4, 0x20);
        v[1] = _mm256_permute2x128_si256(u1, u5, 0x20);
        v[2] = _mm256_permute2x128_si256(u2, u6, 0x20);
        v[3] = _mm256_permute2x128_si256(u3, u7, 0x20);
        v[4] = _mm256_permute2x128_si256(u0, u4, 0x31);
        v[5] = _mm256_permute2x128_si256(u1, u5, 0x31);
        v[6] = _mm256_permute2x128_si256(u2, u6, 0x31);
        v[7] = _mm256_permute2x128_si256(u3, u7, 0x31);
    }

    // v, or ~v when v is negative: never above 0x7FFFFFFF, so signed maxima order them.
    VX_VECTOR_INLINE static Vector Magnitude(Vector w) {
        return _mm256_xor_si256(w, _mm256_srai_epi32(w, 31));
    }
    VX_VECTOR_INLINE static Vector Max(Vector a, Vector b) { return _mm256_max_epi32(a, b); }
    VX_VECTOR_INLINE static ULONG ReduceMax(Vector v) {
        __m128i m = _mm_max_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
        m = _mm_max_epi32(m, _mm_shuffle_epi32(m, 0b01001110));
        m = _mm_max_epi32(m, _mm_shuffle_epi32(m, 0b10110001));
        return static_cast<ULONG>(_mm_cvtsi128_si32(m));
    }
};

} // namespace

constinit const KernelTable Avx2KernelTable = BuildKernelTable<VectorKernels::VectorFamily<Avx2>>();

#endif
