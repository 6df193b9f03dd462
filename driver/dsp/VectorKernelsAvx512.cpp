// The AVX-512 level of the sample kernels (F, BW, DQ, VL and VBMI): sixteen working values per
// vector. Packed 16- and 24-bit samples and the byte order of the big-endian layouts go through
// one byte permute across the whole vector (vpermb); 24-bit samples load through a byte mask and
// store as 32 and 16 bytes, touching exactly their 48 bytes. The gain product's two halves rejoin
// in one two-source permute, and two vectors of working values pack into one vector of words in
// another.
#include "driver/dsp/VectorKernelTables.h"

#if VX_VECTOR_KERNELS

// GCC 12's 512-bit intrinsics pass an undefined vector as the unused merge source of their
// unmasked forms, which its uninitialised-use analysis reports once they are inlined.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include <immintrin.h>

#include <type_traits>
#include <utility>

#define VX_VECTOR_TARGET __attribute__((target("avx512f,avx512bw,avx512dq,avx512vl,avx512vbmi")))
#include "driver/dsp/KernelTableBuilder.h"
#include "driver/dsp/VectorKernels.h"

namespace {

using VectorKernels::HighWord;
using VectorKernels::IsOneOf;
using VectorKernels::SignedHighWord;

// A 64-byte index vector for the permutes, of byte or wider entries, entry i = At(i).
template <class Entry>
struct IndexVector {
    alignas(64) Entry at[64 / sizeof(Entry)];
};
using Indices = IndexVector<BYTE>;
using QwordIndices = IndexVector<ULONG64>;

template <class Entry = BYTE, class At>
constexpr IndexVector<Entry> MakeIndices(At at) {
    IndexVector<Entry> indices{};
    for (ULONG i = 0; i < 64 / sizeof(Entry); ++i)
        indices.at[i] = static_cast<Entry>(at(i));
    return indices;
}

// Word or dword entries, little-endian.
template <class Entry, class At>
constexpr Indices MakeWideIndices(At at) {
    return MakeIndices(
        [at](ULONG i) { return (at(i / sizeof(Entry)) >> (8 * (i % sizeof(Entry)))) & 0xFF; });
}

// Byte k (1-3) of working value i, the top three bytes of its lane, from a packed 24-bit sample:
// byte k - 1 of sample i (little-endian) or byte 3 - k (big-endian).
constexpr Indices S24LEToLanes =
    MakeIndices([](ULONG i) { return i % 4 == 0 ? 0 : 3 * (i / 4) + i % 4 - 1; });
constexpr Indices S24BEToLanes =
    MakeIndices([](ULONG i) { return i % 4 == 0 ? 0 : 3 * (i / 4) + 3 - i % 4; });
// The reverse: byte j of sample i from byte j + 1 (little-endian) or 3 - j of lane i.
constexpr ULONG LaneByteOfS24LE(ULONG i) {
    return 4 * (i / 3) + 1 + i % 3;
}
constexpr ULONG LaneByteOfS24BE(ULONG i) {
    return 4 * (i / 3) + 3 - i % 3;
}
constexpr Indices LanesToS24LE = MakeIndices(LaneByteOfS24LE);
constexpr Indices LanesToS24BE = MakeIndices(LaneByteOfS24BE);
// Store K (0-2) of four vectors of 24-bit samples, 192 bytes in three stores of 64: byte i is
// byte 64K + i of the four vectors' 48 bytes each, from the two vectors K and K + 1 (bit 6 of an
// entry picks the second).
template <ULONG K, ULONG (*LaneByte)(ULONG)>
constexpr Indices FourToThree = MakeIndices([](ULONG i) {
    const ULONG at = 64 * K + i;
    return (at / 48 == K ? 0 : 64) + LaneByte(at % 48);
});
// Output vector J (0-2) of sixteen frames of four channels, 192 bytes of 24-bit samples: byte q
// is byte i of frame f (64J + q = 12f + i), byte i % 3 of channel i / 3's sample. The permute of
// channels First and First + 1 reads the bytes of those two (bit 6 of an entry picks the
// second); the other two's bytes (LastHalfOfFrames) come from the other permute.
template <ULONG J, ULONG First, ULONG (*LaneByte)(ULONG)>
constexpr Indices FramesOfFour = MakeIndices([](ULONG q) {
    const ULONG o = 64 * J + q;
    const ULONG c = o % 12 / 3;
    return c / 2 == First / 2 ? (c % 2) * 64 + LaneByte(3 * (o / 12) + o % 3) : 0;
});
// The bytes of output vector J that lie in the last half of their frame (Frame bytes long): those
// of the frame's last two of four channels, or last four of eight.
template <ULONG J, ULONG Frame>
constexpr __mmask64 LastHalfOfFrames = [] {
    ULONG64 mask = 0;
    for (ULONG q = 0; q < 64; ++q)
        if ((64 * J + q) % Frame >= Frame / 2)
            mask |= ULONG64{1} << q;
    return mask;
}();
// Two channels' samples of sixteen frames as a run of 96 bytes, a frame's two samples after
// each other: the window from byte 32W of the run (W 0 or 1), 64 bytes.
template <ULONG W, ULONG (*LaneByte)(ULONG)>
constexpr Indices PairRun = MakeIndices([](ULONG q) {
    const ULONG b = 32 * W + q;
    return (b % 6 / 3) * 64 + LaneByte(3 * (b / 6) + b % 3);
});
// Output vector J (0-5) of sixteen frames of eight channels, 384 bytes: byte q is byte i of
// frame f (64J + q = 24f + i), byte i % 6 of the run of channels i / 6 × 2 and i / 6 × 2 + 1.
// Each vector's bytes of a pair lie in one window of its run (PairRun): the first for the
// first three vectors, the second for the last three. The permute of pairs First and First + 1
// reads those two pairs' bytes; the other two's (LastHalfOfFrames) come from the other permute.
template <ULONG J, ULONG First>
constexpr Indices FramesOfEight = MakeIndices([](ULONG q) {
    const ULONG o = 64 * J + q;
    const ULONG pair = o % 24 / 6;
    const ULONG b = 6 * (o / 24) + o % 6;
    return pair / 2 == First / 2 ? (pair % 2) * 64 + b - (J < 3 ? 0 : 32) : 0;
});
// 16-bit samples into the top two bytes of each lane, and back.
constexpr Indices S16LEToLanes =
    MakeIndices([](ULONG i) { return i % 4 < 2 ? 0 : 2 * (i / 4) + i % 4 - 2; });
constexpr Indices S16BEToLanes =
    MakeIndices([](ULONG i) { return i % 4 < 2 ? 0 : 2 * (i / 4) + 3 - i % 4; });
constexpr Indices LanesToS16LE = MakeIndices([](ULONG i) { return 4 * (i / 2) + 2 + i % 2; });
constexpr Indices LanesToS16BE = MakeIndices([](ULONG i) { return 4 * (i / 2) + 3 - i % 2; });
// Bytes 1-3 of each lane reversed: an L24BE sample to the top of its lane, and back.
constexpr Indices ReverseTopBytes =
    MakeIndices([](ULONG i) { return i % 4 == 0 ? i : 4 * (i / 4) + 4 - i % 4; });
// The odd words of a, then of b (two-source word permute): the top words of their lanes.
constexpr Indices TopWords = MakeWideIndices<USHORT>([](ULONG j) { return 2 * j + 1; });
// The words of a and b alternating (two-source word permute), from word Start of each on: the
// first half of their words, or the second.
template <ULONG Start>
constexpr Indices ZippedWords = MakeWideIndices<USHORT>([](ULONG j) {
    return (j % 2) * 32 + Start + j / 2;
});
// The reverse: the even words of a, then of b (their lanes' low words).
constexpr Indices LowWords = MakeWideIndices<USHORT>([](ULONG j) { return 2 * j; });
// The top words of vectors paired by unpacklo/unpackhi_epi16 (within 128-bit blocks): block L of
// the result holds the four top words of block L of a, then of b.
constexpr Indices TopWordsOfBlocks = MakeWideIndices<USHORT>([](ULONG j) {
    const ULONG block = j / 8;
    const ULONG word = j % 8;
    return word < 4 ? 2 * (4 * block + word) + 1 : 32 + 2 * (4 * block + word - 4) + 1;
});
// The top dwords of a's 64-bit lanes into the even lanes, b's into the odd ones.
constexpr Indices TopDwords =
    MakeWideIndices<ULONG>([](ULONG j) { return j % 2 == 0 ? j + 1 : 16 + j; });

// The top words of a and b, a's then b's of each frame as one lane, each 128-bit block holding
// four frames: block b frames b, b + 4, b + 8 and b + 12 for four pairs of channels (FramesApart
// 4), whose transpose within the blocks puts four whole frames in each vector; frames 2b, 2b + 1,
// 2b + 8 and 2b + 9 for two pairs (FramesApart 8), whose unpacking puts eight in each.
template <ULONG FramesApart>
constexpr Indices TopWordsOfBlockFrames = MakeWideIndices<USHORT>([](ULONG j) {
    const ULONG block = j / 8;
    const ULONG lane = j % 8 / 2;
    const ULONG frame = FramesApart == 4 ? block + 4 * lane : 2 * block + lane % 2 + 8 * (lane / 2);
    return (j % 2) * 32 + 2 * frame + 1;
});

// The lanes of a and b alternating, from the first half of each (ZipLow) or the second
// (ZipHigh); and back: the even lanes of a then b (UnzipEven), or the odd ones.
constexpr Indices ZipLow = MakeWideIndices<ULONG>([](ULONG j) { return (j % 2) * 16 + j / 2; });
constexpr Indices ZipHigh =
    MakeWideIndices<ULONG>([](ULONG j) { return (j % 2) * 16 + 8 + j / 2; });
constexpr Indices UnzipEven = MakeWideIndices<ULONG>([](ULONG j) { return 2 * j; });
constexpr Indices UnzipOdd = MakeWideIndices<ULONG>([](ULONG j) { return 2 * j + 1; });

// Three vectors interleaved, as at the AVX2 level with 16 lanes: lane f of vector k lands in lane
// (3f + k) % 16 of its output (lane p from lane 11 × (p - k) % 16, 11 the inverse of 3), and
// LanesOfThird<J, K> marks the lanes of output J that vector K fills.
template <ULONG K>
constexpr Indices ToThirds = MakeWideIndices<ULONG>([](ULONG p) { return 11 * (16 + p - K) % 16; });
template <ULONG K>
constexpr Indices FromThirds = MakeWideIndices<ULONG>([](ULONG f) { return (3 * f + K) % 16; });
// Words Offset + Step × f of a and of b (two-source word permute) as the low and the high word of
// one lane, f the frame that Zip3 permutes into the lane from its vector K (ToThirds<K>): the top
// words of two channels of working values (Step 2, Offset 1), or words f of two channels of 16-bit
// samples from word Offset on (Step 1).
template <ULONG K, ULONG Step, ULONG Offset>
constexpr Indices PairedToThirds = MakeWideIndices<USHORT>([](ULONG j) {
    return (j % 2) * 32 + Offset + Step * (11 * (16 + j / 2 - K) % 16);
});
// The reverse for words: word j of vector a (High 0, the low words) or b (High 1) of the pairs
// of sixteen frames that Unzip3's blends pick for its vector K (PickThird<K>) from the first
// three vectors of frames (a) and from the last three (b), frame j's lane (3j + K) % 16.
template <ULONG K, ULONG High>
constexpr Indices WordsFromThirds = MakeWideIndices<USHORT>([](ULONG j) {
    return (j / 16) * 32 + 2 * ((3 * (j % 16) + K) % 16) + High;
});
template <ULONG J, ULONG K>
constexpr __mmask16 LanesOfThird = [] {
    unsigned mask = 0;
    for (ULONG i = 0; i < 16; ++i)
        if ((16 * J + i) % 3 == K)
            mask |= 1u << i;
    return static_cast<__mmask16>(mask);
}();

// The same for the bytes of a working value that a mask of whole bytes keeps: byte k of even lane
// 2m from byte k + 4 of a's 64-bit lane m, of odd lane 2m + 1 from byte k + 4 of b's.
constexpr Indices TopDwordBytes =
    MakeIndices([](ULONG i) { return (i / 4) % 2 == 0 ? i + 4 : 64 + i; });

template <ULONG Kept>
constexpr __mmask64 BytesKept = [] {
    ULONG64 mask = 0;
    for (ULONG i = 0; i < 64; ++i)
        if (((Kept >> (8 * (i % 4))) & 0xFF) != 0)
            mask |= ULONG64{1} << i;
    return mask;
}();

constexpr __mmask64 TopThreeBytes = 0xEEEEEEEEEEEEEEEE;
constexpr __mmask64 TopTwoBytes = 0xCCCCCCCCCCCCCCCC;
constexpr __mmask64 Bytes48 = 0xFFFFFFFFFFFF;

template <class Entry>
VX_VECTOR_INLINE __m512i Index(const IndexVector<Entry>& indices) {
    return _mm512_load_si512(indices.at);
}

struct Avx512 {
    using Vector = __m512i;
    static constexpr ULONG Lanes = 16;
    // Eight or fewer channels left over from a gather or scatter go as AVX2 would take them.
    static constexpr bool HasNarrower = true;
    static const KernelTable& Narrower() { return Avx2KernelTable; }
    static constexpr bool HasMulLow32 = true;

    // As the AVX2 level's: the signed low and high words, the odd lanes' low words also in the
    // even lanes.
    struct GainLanes {
        __m512i low;
        __m512i lowOdd;
        __m512i signedHigh;
    };

    VX_VECTOR_INLINE static Vector Add(Vector a, Vector b) { return _mm512_add_epi32(a, b); }
    VX_VECTOR_INLINE static Vector And(Vector a, Vector b) { return _mm512_and_si512(a, b); }

    // Whole vectors of 16-bit words.
    VX_VECTOR_INLINE static Vector LoadWords(const BYTE* p) { return _mm512_loadu_si512(p); }
    VX_VECTOR_INLINE static void StoreWords(BYTE* p, Vector v) { _mm512_storeu_si512(p, v); }
    VX_VECTOR_INLINE static Vector AddWords(Vector a, Vector b) { return _mm512_add_epi16(a, b); }
    // The top words of a's lanes, then of b's.
    VX_VECTOR_INLINE static Vector PackTopWords(Vector a, Vector b) {
        return _mm512_permutex2var_epi16(a, Index(TopWords), b);
    }
    // The words of a and b alternating in order: the first half's pairs in first, the rest in
    // second; and back.
    VX_VECTOR_INLINE static void PairWords(Vector a, Vector b, Vector& first, Vector& second) {
        first = _mm512_permutex2var_epi16(a, Index(ZippedWords<0>), b);
        second = _mm512_permutex2var_epi16(a, Index(ZippedWords<16>), b);
    }
    VX_VECTOR_INLINE static void UnpairWords(Vector first, Vector second, Vector& a, Vector& b) {
        a = _mm512_permutex2var_epi16(first, Index(LowWords), second);
        b = _mm512_permutex2var_epi16(first, Index(TopWords), second);
    }
    VX_VECTOR_INLINE static Vector SwapBytes16(Vector v) {
        return _mm512_shuffle_epi8(v, _mm512_broadcast_i32x4(_mm_setr_epi8(
                                          1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14)));
    }
    VX_VECTOR_INLINE static Vector MulLowWords(Vector a, Vector b) {
        return _mm512_mullo_epi16(a, b);
    }
    VX_VECTOR_INLINE static Vector MulHighWords(Vector a, Vector b) {
        return _mm512_mulhi_epi16(a, b);
    }
    VX_VECTOR_INLINE static Vector TopBitOfWords(Vector v) { return _mm512_srli_epi16(v, 15); }
    // Within each 128-bit block, as the AVX2 level.
    VX_VECTOR_INLINE static Vector PairLowWords(Vector a, Vector b) {
        return _mm512_unpacklo_epi16(a, b);
    }
    VX_VECTOR_INLINE static Vector PairHighWords(Vector a, Vector b) {
        return _mm512_unpackhi_epi16(a, b);
    }
    VX_VECTOR_INLINE static Vector MulAddPairs(Vector a, Vector b) {
        return _mm512_madd_epi16(a, b);
    }
    VX_VECTOR_INLINE static Vector TopWordsOfPairs(Vector low, Vector high) {
        return _mm512_permutex2var_epi16(low, Index(TopWordsOfBlocks), high);
    }
    VX_VECTOR_INLINE static Vector Broadcast(ULONG w) {
        return _mm512_set1_epi32(static_cast<int>(w));
    }
    VX_VECTOR_INLINE static Vector MulLow32(Vector a, Vector b) { return _mm512_mullo_epi32(a, b); }
    VX_VECTOR_INLINE static Vector ShiftRightSigned16(Vector v) { return _mm512_srai_epi32(v, 16); }
    VX_VECTOR_INLINE static Vector ShiftLeft16(Vector v) { return _mm512_slli_epi32(v, 16); }
    // Rows a to d as 4 × 4 blocks within each 128-bit block: out[k], block b, holds the four
    // rows' lane 4b + k.
    VX_VECTOR_INLINE static void TransposeWithinBlocks(Vector a, Vector b, Vector c, Vector d,
                                                       Vector* out) {
        const Vector t0 = _mm512_unpacklo_epi32(a, b);
        const Vector t1 = _mm512_unpackhi_epi32(a, b);
        const Vector t2 = _mm512_unpacklo_epi32(c, d);
        const Vector t3 = _mm512_unpackhi_epi32(c, d);
        out[0] = _mm512_unpacklo_epi64(t0, t2);
        out[1] = _mm512_unpackhi_epi64(t0, t2);
        out[2] = _mm512_unpacklo_epi64(t1, t3);
        out[3] = _mm512_unpackhi_epi64(t1, t3);
    }
    // The top words of four, six or eight vectors of working values, v[c] 16 frames of channel c,
    // as whole frames of words in the first two, three or four (v[j] the j-th run of them): each
    // two channels' words in one two-source permute, then unpacked (two pairs) or transposed (four)
    // within the 128-bit blocks. Two and four permutes where joining the pairs and zipping them
    // take as many shifts and blends and two and eight permutes.
    VX_VECTOR_INLINE static void InterleaveTopWords(Vector (&v)[4]) {
        const Vector index = Index(TopWordsOfBlockFrames<8>);
        const Vector x0 = _mm512_permutex2var_epi16(v[0], index, v[1]);
        const Vector x1 = _mm512_permutex2var_epi16(v[2], index, v[3]);
        v[0] = _mm512_unpacklo_epi32(x0, x1);
        v[1] = _mm512_unpackhi_epi32(x0, x1);
    }
    // Six: each two channels' top words permuted straight into the lanes of Zip3's permute, then
    // its blends.
    VX_VECTOR_INLINE static void InterleaveTopWords(Vector (&v)[6]) {
        const Vector r0 = _mm512_permutex2var_epi16(v[0], Index(PairedToThirds<0, 2, 1>), v[1]);
        const Vector r1 = _mm512_permutex2var_epi16(v[2], Index(PairedToThirds<1, 2, 1>), v[3]);
        const Vector r2 = _mm512_permutex2var_epi16(v[4], Index(PairedToThirds<2, 2, 1>), v[5]);
        v[0] = BlendThirds<0>(r0, r1, r2);
        v[1] = BlendThirds<1>(r0, r1, r2);
        v[2] = BlendThirds<2>(r0, r1, r2);
    }
    // Six channels of 16-bit samples, v[c] 32 samples of channel c, as 32 whole frames, v[j] the
    // j-th 64 bytes of them: each two channels' words of the first 16 frames and of the last
    // paired straight into the lanes of Zip3's permute, then its blends; six two-source permutes
    // where pairing the words and interleaving the pairs take twelve. DeinterleaveSixWords is the
    // reverse: Unzip3's blends, then each channel's words in one permute.
    template <ULONG... K>
    VX_VECTOR_INLINE static void InterleaveSixWords(Vector (&v)[6],
                                                    std::integer_sequence<ULONG, K...>) {
        const Vector first[3] = {
            _mm512_permutex2var_epi16(v[2 * K], Index(PairedToThirds<K, 1, 0>), v[2 * K + 1])...};
        const Vector second[3] = {
            _mm512_permutex2var_epi16(v[2 * K], Index(PairedToThirds<K, 1, 16>), v[2 * K + 1])...};
        ((v[K] = BlendThirds<K>(first[0], first[1], first[2]),
          v[3 + K] = BlendThirds<K>(second[0], second[1], second[2])),
         ...);
    }
    VX_VECTOR_INLINE static void InterleaveSixWords(Vector (&v)[6]) {
        InterleaveSixWords(v, std::make_integer_sequence<ULONG, 3>{});
    }
    template <ULONG... K>
    VX_VECTOR_INLINE static void DeinterleaveSixWords(Vector (&v)[6],
                                                      std::integer_sequence<ULONG, K...>) {
        const Vector first[3] = {PickThird<K>(v[0], v[1], v[2])...};
        const Vector second[3] = {PickThird<K>(v[3], v[4], v[5])...};
        ((v[2 * K] = _mm512_permutex2var_epi16(first[K], Index(WordsFromThirds<K, 0>), second[K]),
          v[2 * K + 1] =
              _mm512_permutex2var_epi16(first[K], Index(WordsFromThirds<K, 1>), second[K])),
         ...);
    }
    VX_VECTOR_INLINE static void DeinterleaveSixWords(Vector (&v)[6]) {
        DeinterleaveSixWords(v, std::make_integer_sequence<ULONG, 3>{});
    }
    VX_VECTOR_INLINE static void InterleaveTopWords(Vector (&v)[8]) {
        const Vector index = Index(TopWordsOfBlockFrames<4>);
        const Vector x0 = _mm512_permutex2var_epi16(v[0], index, v[1]);
        const Vector x1 = _mm512_permutex2var_epi16(v[2], index, v[3]);
        const Vector x2 = _mm512_permutex2var_epi16(v[4], index, v[5]);
        const Vector x3 = _mm512_permutex2var_epi16(v[6], index, v[7]);
        TransposeWithinBlocks(x0, x1, x2, x3, v);
    }

    // Per lane: a's top word as the low word, b's as the high word.
    VX_VECTOR_INLINE static Vector JoinTopWords(Vector a, Vector b) {
        return _mm512_mask_blend_epi16(0xAAAAAAAA, _mm512_srli_epi32(a, 16), b);
    }

    template <class Layout>
    VX_VECTOR_INLINE static Vector Load(const BYTE* p) {
        if constexpr (std::is_same_v<Layout, SampleLayout::S32LE>) {
            return _mm512_loadu_si512(p);
        } else if constexpr (IsOneOf<Layout, SampleLayout::S16LE, SampleLayout::S16BE>) {
            const __m512i x =
                _mm512_castsi256_si512(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)));
            return _mm512_maskz_permutexvar_epi8(
                TopTwoBytes,
                Index(std::is_same_v<Layout, SampleLayout::S16LE> ? S16LEToLanes : S16BEToLanes),
                x);
        } else if constexpr (std::is_same_v<Layout, SampleLayout::L24BE>) {
            return _mm512_maskz_permutexvar_epi8(TopThreeBytes, Index(ReverseTopBytes),
                                                 _mm512_loadu_si512(p));
        } else {
            // The 48 bytes of the samples and none beyond them.
            const __m512i x = _mm512_maskz_loadu_epi8(Bytes48, p);
            return _mm512_maskz_permutexvar_epi8(
                TopThreeBytes,
                Index(std::is_same_v<Layout, SampleLayout::S24LE> ? S24LEToLanes : S24BEToLanes),
                x);
        }
    }

    template <class Layout>
    VX_VECTOR_INLINE static Vector LoadSamples16(const BYTE* p) {
        return _mm512_srai_epi32(Load<Layout>(p), 16);
    }

    template <class Layout>
    VX_VECTOR_INLINE static void Store(BYTE* p, Vector w) {
        if constexpr (std::is_same_v<Layout, SampleLayout::S32LE>) {
            _mm512_storeu_si512(p, w);
        } else if constexpr (IsOneOf<Layout, SampleLayout::S16LE, SampleLayout::S16BE>) {
            const __m512i packed = _mm512_permutexvar_epi8(
                Index(std::is_same_v<Layout, SampleLayout::S16LE> ? LanesToS16LE : LanesToS16BE),
                w);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), _mm512_castsi512_si256(packed));
        } else if constexpr (std::is_same_v<Layout, SampleLayout::L24BE>) {
            // The label byte from the merge source, the sample's bytes reversed.
            const __m512i labels = _mm512_set1_epi32(static_cast<int>(L24Label));
            _mm512_storeu_si512(
                p, _mm512_mask_permutexvar_epi8(labels, TopThreeBytes, Index(ReverseTopBytes), w));
        } else {
            // Two plain stores of exactly the 48 bytes: a load of the next samples that a masked
            // store's 64 bytes overlapped would wait for that store to retire.
            const __m512i packed = _mm512_permutexvar_epi8(
                Index(std::is_same_v<Layout, SampleLayout::S24LE> ? LanesToS24LE : LanesToS24BE),
                w);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), _mm512_castsi512_si256(packed));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 32),
                             _mm512_extracti32x4_epi32(packed, 2));
        }
    }

    // Four vectors of 24-bit samples as three whole stores, each a two-source byte permute.
    template <class Layout>
    static constexpr bool HasStoreFour = IsOneOf<Layout, SampleLayout::S24LE, SampleLayout::S24BE>;

    template <class Layout>
    VX_VECTOR_INLINE static void StoreFour(BYTE* p, Vector a, Vector b, Vector c, Vector d) {
        constexpr auto LaneByte =
            std::is_same_v<Layout, SampleLayout::S24LE> ? LaneByteOfS24LE : LaneByteOfS24BE;
        _mm512_storeu_si512(p, _mm512_permutex2var_epi8(a, Index(FourToThree<0, LaneByte>), b));
        _mm512_storeu_si512(p + 64,
                            _mm512_permutex2var_epi8(b, Index(FourToThree<1, LaneByte>), c));
        _mm512_storeu_si512(p + 128,
                            _mm512_permutex2var_epi8(c, Index(FourToThree<2, LaneByte>), d));
    }

    // Sixteen frames of four or eight channels (v[c] channel c) as 24-bit samples, whole stores
    // of exactly their bytes, without interleaving the working values first: each output vector
    // is a blend of two two-source byte permutes, one of channels 0 and 1 and one of 2 and 3
    // (four channels); eight channels pair first, each pair's run of 96 bytes as two windows,
    // and each output vector takes the windows of two pairs in each permute.
    template <class Layout, ULONG Channels>
    static constexpr bool HasStoreFrames = HasStoreFour<Layout> && (Channels == 4 || Channels == 8);

    template <class Layout, ULONG J>
    VX_VECTOR_INLINE static Vector FramesOfFourAt(const Vector (&v)[4]) {
        constexpr auto LaneByte =
            std::is_same_v<Layout, SampleLayout::S24LE> ? LaneByteOfS24LE : LaneByteOfS24BE;
        return _mm512_mask_blend_epi8(
            LastHalfOfFrames<J, 12>,
            _mm512_permutex2var_epi8(v[0], Index(FramesOfFour<J, 0, LaneByte>), v[1]),
            _mm512_permutex2var_epi8(v[2], Index(FramesOfFour<J, 2, LaneByte>), v[3]));
    }

    template <ULONG J>
    VX_VECTOR_INLINE static Vector FramesOfEightAt(const Vector (&run)[4][2]) {
        constexpr ULONG W = J < 3 ? 0 : 1;
        return _mm512_mask_blend_epi8(
            LastHalfOfFrames<J, 24>,
            _mm512_permutex2var_epi8(run[0][W], Index(FramesOfEight<J, 0>), run[1][W]),
            _mm512_permutex2var_epi8(run[2][W], Index(FramesOfEight<J, 2>), run[3][W]));
    }

    template <class Layout, ULONG Channels>
    VX_VECTOR_INLINE static void StoreFrames(BYTE* p, const Vector (&v)[Channels]) {
        if constexpr (Channels == 4) {
            _mm512_storeu_si512(p, FramesOfFourAt<Layout, 0>(v));
            _mm512_storeu_si512(p + 64, FramesOfFourAt<Layout, 1>(v));
            _mm512_storeu_si512(p + 128, FramesOfFourAt<Layout, 2>(v));
        } else {
            constexpr auto LaneByte =
                std::is_same_v<Layout, SampleLayout::S24LE> ? LaneByteOfS24LE : LaneByteOfS24BE;
            const Vector first = Index(PairRun<0, LaneByte>);
            const Vector second = Index(PairRun<1, LaneByte>);
            const Vector run[4][2] = {{_mm512_permutex2var_epi8(v[0], first, v[1]),
                                       _mm512_permutex2var_epi8(v[0], second, v[1])},
                                      {_mm512_permutex2var_epi8(v[2], first, v[3]),
                                       _mm512_permutex2var_epi8(v[2], second, v[3])},
                                      {_mm512_permutex2var_epi8(v[4], first, v[5]),
                                       _mm512_permutex2var_epi8(v[4], second, v[5])},
                                      {_mm512_permutex2var_epi8(v[6], first, v[7]),
                                       _mm512_permutex2var_epi8(v[6], second, v[7])}};
            _mm512_storeu_si512(p, FramesOfEightAt<0>(run));
            _mm512_storeu_si512(p + 64, FramesOfEightAt<1>(run));
            _mm512_storeu_si512(p + 128, FramesOfEightAt<2>(run));
            _mm512_storeu_si512(p + 192, FramesOfEightAt<3>(run));
            _mm512_storeu_si512(p + 256, FramesOfEightAt<4>(run));
            _mm512_storeu_si512(p + 320, FramesOfEightAt<5>(run));
        }
    }

    // One gain in every lane.
    VX_VECTOR_INLINE static GainLanes SplitGain(Gain gain) {
        const __m512i low = _mm512_set1_epi32(static_cast<int>(static_cast<ULONG>(gain)));
        return {low, low, _mm512_set1_epi32(static_cast<int>(SignedHighWord(gain)))};
    }

    // The gains' words, lane by lane.
    VX_VECTOR_INLINE static GainLanes GainsOfLanes(const ULONG* low, const ULONG*,
                                                   const ULONG* signedHigh) {
        const __m512i l = _mm512_loadu_si512(low);
        return {l, _mm512_srli_epi64(l, 32), _mm512_loadu_si512(signedHigh)};
    }

    // As in the AVX2 level; the top dwords of the even and odd lanes' 64-bit products rejoin in
    // one permute.
    template <HighWord High, bool Uniform = false>
    VX_VECTOR_INLINE static Vector MulGain(Vector w, const GainLanes& g) {
        const __m512i half = _mm512_set1_epi64(0x80000000);
        const __m512i even = _mm512_add_epi64(_mm512_mul_epi32(w, g.low), half);
        const __m512i odds = Uniform ? w : _mm512_srli_epi64(w, 32);
        const __m512i odd = _mm512_add_epi64(_mm512_mul_epi32(odds, g.lowOdd), half);
        const __m512i top = _mm512_permutex2var_epi32(even, Index(TopDwords), odd);
        if constexpr (High == HighWord::Zero)
            return top;
        else if constexpr (High == HighWord::One)
            return _mm512_add_epi32(top, w);
        else
            return _mm512_add_epi32(top, _mm512_mullo_epi32(w, g.signedHigh));
    }

    // MulGain<High, true> and Kept: with no high word to add, the permute that rejoins the
    // halves keeps only the bytes that Kept keeps.
    template <HighWord High, ULONG Kept>
    VX_VECTOR_INLINE static Vector MulGainKept(Vector w, const GainLanes& g) {
        if constexpr (High == HighWord::Zero) {
            const __m512i half = _mm512_set1_epi64(0x80000000);
            const __m512i even = _mm512_add_epi64(_mm512_mul_epi32(w, g.low), half);
            const __m512i odd = _mm512_add_epi64(_mm512_mul_epi32(w, g.lowOdd), half);
            return _mm512_maskz_permutex2var_epi8(BytesKept<Kept>, even, Index(TopDwordBytes), odd);
        } else {
            return And(MulGain<High, true>(w, g), Broadcast(Kept));
        }
    }

    // The lanes of a and b alternating, a's first: the first half of each in low, the second in
    // high. Unzip is the reverse.
    VX_VECTOR_INLINE static void Zip(Vector a, Vector b, Vector& low, Vector& high) {
        low = _mm512_permutex2var_epi32(a, Index(ZipLow), b);
        high = _mm512_permutex2var_epi32(a, Index(ZipHigh), b);
    }
    VX_VECTOR_INLINE static void Unzip(Vector low, Vector high, Vector& a, Vector& b) {
        a = _mm512_permutex2var_epi32(low, Index(UnzipEven), high);
        b = _mm512_permutex2var_epi32(low, Index(UnzipOdd), high);
    }

    // The lanes of three vectors interleaved (a0 b0 c0 a1 ...) into three, in place; and back.
    template <ULONG J>
    VX_VECTOR_INLINE static Vector BlendThirds(Vector of0, Vector of1, Vector of2) {
        return _mm512_mask_blend_epi32(LanesOfThird<J, 2>,
                                       _mm512_mask_blend_epi32(LanesOfThird<J, 1>, of0, of1), of2);
    }
    template <ULONG K>
    VX_VECTOR_INLINE static Vector PickThird(Vector out0, Vector out1, Vector out2) {
        return _mm512_mask_blend_epi32(
            LanesOfThird<2, K>, _mm512_mask_blend_epi32(LanesOfThird<1, K>, out0, out1), out2);
    }
    VX_VECTOR_INLINE static void Zip3(Vector (&v)[3]) {
        const Vector r0 = _mm512_permutexvar_epi32(Index(ToThirds<0>), v[0]);
        const Vector r1 = _mm512_permutexvar_epi32(Index(ToThirds<1>), v[1]);
        const Vector r2 = _mm512_permutexvar_epi32(Index(ToThirds<2>), v[2]);
        v[0] = BlendThirds<0>(r0, r1, r2);
        v[1] = BlendThirds<1>(r0, r1, r2);
        v[2] = BlendThirds<2>(r0, r1, r2);
    }
    VX_VECTOR_INLINE static void Unzip3(Vector (&v)[3]) {
        const Vector a =
            _mm512_permutexvar_epi32(Index(FromThirds<0>), PickThird<0>(v[0], v[1], v[2]));
        const Vector b =
            _mm512_permutexvar_epi32(Index(FromThirds<1>), PickThird<1>(v[0], v[1], v[2]));
        const Vector c =
            _mm512_permutexvar_epi32(Index(FromThirds<2>), PickThird<2>(v[0], v[1], v[2]));
        v[0] = a;
        v[1] = b;
        v[2] = c;
    }

    // The transpose below, a quarter of each step at a time (I = 0 to 3).
    // Rows 4I to 4I + 3: 4 × 4 blocks within each 128-bit block; u[4I + k], block b, holds rows
    // 4I to 4I + 3 of column 4b + k.
    template <int I>
    VX_VECTOR_INLINE static void TransposeBlocks(const Vector (&v)[16], Vector (&u)[16]) {
        TransposeWithinBlocks(v[4 * I], v[4 * I + 1], v[4 * I + 2], v[4 * I + 3], &u[4 * I]);
    }
    // Columns I, 4 + I, 8 + I and 12 + I: the blocks moved to their places in two rounds of
    // 128-bit shuffles.
    template <int I>
    VX_VECTOR_INLINE static void PlaceBlocks(const Vector (&u)[16], Vector (&v)[16]) {
        const __m512i evenLow = _mm512_shuffle_i32x4(u[I], u[4 + I], 0x88);
        const __m512i oddLow = _mm512_shuffle_i32x4(u[I], u[4 + I], 0xDD);
        const __m512i evenHigh = _mm512_shuffle_i32x4(u[8 + I], u[12 + I], 0x88);
        const __m512i oddHigh = _mm512_shuffle_i32x4(u[8 + I], u[12 + I], 0xDD);
        v[I] = _mm512_shuffle_i32x4(evenLow, evenHigh, 0x88);
        v[4 + I] = _mm512_shuffle_i32x4(oddLow, oddHigh, 0x88);
        v[8 + I] = _mm512_shuffle_i32x4(evenLow, evenHigh, 0xDD);
        v[12 + I] = _mm512_shuffle_i32x4(oddLow, oddHigh, 0xDD);
    }
    template <int... I>
    VX_VECTOR_INLINE static void TransposeIn(Vector (&v)[16], std::integer_sequence<int, I...>) {
        __m512i u[16];
        (TransposeBlocks<I>(v, u), ...);
        (PlaceBlocks<I>(u, v), ...);
    }

    // v[i] lane j becomes v[j] lane i.
    VX_VECTOR_INLINE static void Transpose(Vector (&v)[16]) {
        TransposeIn(v, std::make_integer_sequence<int, 4>{});
    }

    VX_VECTOR_INLINE static Vector Magnitude(Vector w) {
        return _mm512_xor_si512(w, _mm512_srai_epi32(w, 31));
    }
    VX_VECTOR_INLINE static Vector Max(Vector a, Vector b) { return _mm512_max_epi32(a, b); }
    VX_VECTOR_INLINE static ULONG ReduceMax(Vector v) {
        return static_cast<ULONG>(_mm512_reduce_max_epi32(v));
    }
};

// Eight channels of working values, sixteen frames of each in a vector, to and from eight
// vectors of two whole frames each: the channels' dwords paired within 128-bit blocks, then two
// rounds of two-source qword permutes. Its inverse takes the same steps back.
// After the pairing, qword q (0 or 1) of block L of vector k holds channels 2k and 2k + 1 of
// frame 4L + q (the low unpack) or 4L + 2 + q (the high one). The first round joins vectors 0
// and 1 (and 2 and 3): qword j of the first result holds qword (j % 4) / 2 of block j / 4 of
// vector j % 2, the second the same from blocks 2 and 3; the second round joins those of
// channels 0 to 3 and 4 to 7 into frames: qword j of output L (a block's two frames) holds qword
// j / 4 of channel pair 2 × ((j % 4) / 2) + j % 2 of block L.
template <ULONG Half>
constexpr QwordIndices JoinPairs = MakeIndices<ULONG64>([](ULONG j) {
    return (j % 2) * 8 + 2 * (2 * Half + j / 4) + (j % 4) / 2;
});
template <ULONG Block>
constexpr QwordIndices JoinFrames = MakeIndices<ULONG64>([](ULONG j) {
    return ((j % 4) / 2) * 8 + (Block % 2) * 4 + (j / 4) * 2 + j % 2;
});

// The inverse of the two-source permutes First and Second (their results a and b): the qwords of
// source Source (0 or 1), each from where First or Second put it.
template <const QwordIndices& First, const QwordIndices& Second, ULONG Source>
constexpr QwordIndices Unjoin = MakeIndices<ULONG64>([](ULONG i) {
    for (ULONG j = 0; j < 8; ++j) {
        if (First.at[j] == Source * 8 + i)
            return j;
        if (Second.at[j] == Source * 8 + i)
            return 8 + j;
    }
    return ULONG{0};
});

// The dwords of a and b alternating within each 128-bit block, from their first two (High false)
// or last two.
template <bool High>
VX_VECTOR_INLINE __m512i Pair(__m512i a, __m512i b) {
    return High ? _mm512_unpackhi_epi32(a, b) : _mm512_unpacklo_epi32(a, b);
}

// Four of the eight outputs from the pairs of one unpack (High: the frames 4L + 2 and 4L + 3).
template <bool High>
VX_VECTOR_INLINE void JoinEight(const __m512i (&x)[8], __m512i (&out)[8]) {
    const __m512i a0 = Pair<High>(x[0], x[1]);
    const __m512i a1 = Pair<High>(x[2], x[3]);
    const __m512i a2 = Pair<High>(x[4], x[5]);
    const __m512i a3 = Pair<High>(x[6], x[7]);
    const __m512i low = Index(JoinPairs<0>), high = Index(JoinPairs<1>);
    const __m512i b01 = _mm512_permutex2var_epi64(a0, low, a1);
    const __m512i b01h = _mm512_permutex2var_epi64(a0, high, a1);
    const __m512i b23 = _mm512_permutex2var_epi64(a2, low, a3);
    const __m512i b23h = _mm512_permutex2var_epi64(a2, high, a3);
    const __m512i even = Index(JoinFrames<0>), odd = Index(JoinFrames<1>);
    out[High + 0] = _mm512_permutex2var_epi64(b01, even, b23);
    out[High + 2] = _mm512_permutex2var_epi64(b01, odd, b23);
    out[High + 4] = _mm512_permutex2var_epi64(b01h, even, b23h);
    out[High + 6] = _mm512_permutex2var_epi64(b01h, odd, b23h);
}

// v[c] sixteen frames of channel c into v[m] frames 2m and 2m + 1.
VX_VECTOR_INLINE void Interleave8(__m512i (&v)[8]) {
    const __m512i x[8] = {v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]};
    JoinEight<false>(x, v);
    JoinEight<true>(x, v);
}

// The reverse: the pairs of one unpack from four of the vectors of frames.
template <bool High>
VX_VECTOR_INLINE void SplitEight(const __m512i (&v)[8], __m512i (&a)[4]) {
    const __m512i b01 = _mm512_permutex2var_epi64(
        v[High + 0], Index(Unjoin<JoinFrames<0>, JoinFrames<1>, 0>), v[High + 2]);
    const __m512i b23 = _mm512_permutex2var_epi64(
        v[High + 0], Index(Unjoin<JoinFrames<0>, JoinFrames<1>, 1>), v[High + 2]);
    const __m512i b01h = _mm512_permutex2var_epi64(
        v[High + 4], Index(Unjoin<JoinFrames<0>, JoinFrames<1>, 0>), v[High + 6]);
    const __m512i b23h = _mm512_permutex2var_epi64(
        v[High + 4], Index(Unjoin<JoinFrames<0>, JoinFrames<1>, 1>), v[High + 6]);
    const __m512i first = Index(Unjoin<JoinPairs<0>, JoinPairs<1>, 0>);
    const __m512i second = Index(Unjoin<JoinPairs<0>, JoinPairs<1>, 1>);
    a[0] = _mm512_permutex2var_epi64(b01, first, b01h);
    a[1] = _mm512_permutex2var_epi64(b01, second, b01h);
    a[2] = _mm512_permutex2var_epi64(b23, first, b23h);
    a[3] = _mm512_permutex2var_epi64(b23, second, b23h);
}

// Dwords 0 and 2 (Odd 0) or 1 and 3 of each 128-bit block of low, then of high: a channel back
// from its pairs.
template <int Odd>
VX_VECTOR_INLINE __m512i Unpair(__m512i low, __m512i high) {
    return _mm512_castps_si512(
        _mm512_shuffle_ps(_mm512_castsi512_ps(low), _mm512_castsi512_ps(high), Odd ? 0xDD : 0x88));
}

VX_VECTOR_INLINE void Deinterleave8(__m512i (&v)[8]) {
    __m512i low[4];
    __m512i high[4];
    SplitEight<false>(v, low);
    SplitEight<true>(v, high);
    v[0] = Unpair<0>(low[0], high[0]);
    v[1] = Unpair<1>(low[0], high[0]);
    v[2] = Unpair<0>(low[1], high[1]);
    v[3] = Unpair<1>(low[1], high[1]);
    v[4] = Unpair<0>(low[2], high[2]);
    v[5] = Unpair<1>(low[2], high[2]);
    v[6] = Unpair<0>(low[3], high[3]);
    v[7] = Unpair<1>(low[3], high[3]);
}

// Whole frames of 8 channels without gains between working values (or, scattering, 24-bit samples)
// and as many mono buffers of working values, 16 frames a step through Interleave8 and
// Deinterleave8 (fewer steps than three rounds of two-source dword zips); the frames after the
// last 16 take the narrower level's entry.
template <class Src, class Dst, bool Add>
constexpr bool GathersEight =
    !Add && std::is_same_v<Src, SampleLayout::S32LE> && std::is_same_v<Dst, SampleLayout::S32LE>;
template <class Src, class Dst, bool Add>
constexpr bool ScattersEight =
    !Add && IsOneOf<Src, SampleLayout::S32LE, SampleLayout::S24LE, SampleLayout::S24BE> &&
    std::is_same_v<Dst, SampleLayout::S32LE>;

template <ULONG... K>
VX_VECTOR_INLINE void GatherEightBlock(const BYTE* const* s, size_t at, BYTE* d,
                                       std::integer_sequence<ULONG, K...>) {
    __m512i v[8] = {_mm512_loadu_si512(s[K] + at)...};
    Interleave8(v);
    (_mm512_storeu_si512(d + 64 * K, v[K]), ...);
}

template <class From, ULONG... K>
VX_VECTOR_INLINE void ScatterEightBlock(const BYTE* s, BYTE* const* d, size_t at,
                                        std::integer_sequence<ULONG, K...>) {
    __m512i v[8] = {Avx512::Load<From>(s + 16 * From::Bytes * K)...};
    Deinterleave8(v);
    (_mm512_storeu_si512(d[K] + at, v[K]), ...);
}

// Whole frames of 8 channels of 16-bit samples into as many mono buffers of 16-bit samples without
// gains, 16 frames a step as bytes: four vectors of four frames each in, and out one vector per
// two channels (16 words each), a blend of two two-source byte permutes, one of frames 0 to 7 and
// one of 8 to 15. A change of byte order is part of the permute. The frames after the last 16 go
// through the same step under masks, so a call of any length is one call.
template <class Src, class Dst, bool Add>
constexpr bool MovesEightWords = !Add && VectorKernels::IsWord<Src> && VectorKernels::IsWord<Dst>;

// Byte q of the vector of channels 2K and 2K + 1: byte b of frame f of channel c, from the vector
// of frames 4 × (f / 4) (bit 6 picks the second of the permute's two).
template <ULONG K, bool Swap>
constexpr Indices WordChannelsOfEight = MakeIndices([](ULONG q) {
    const ULONG c = 2 * K + q / 32;
    const ULONG f = q % 32 / 2;
    const ULONG b = Swap ? 1 - q % 2 : q % 2;
    return (f % 8 / 4) * 64 + 2 * (8 * (f % 4) + c) + b;
});
constexpr __mmask64 LastEightFrames = 0xFFFF0000FFFF0000;

// The first n of 64 bytes (n may be below 0 or above 64).
VX_VECTOR_INLINE __mmask64 FirstBytes(LONG n) {
    if (n <= 0)
        return 0;
    return n >= 64 ? ~__mmask64{0} : (__mmask64{1} << n) - 1;
}

template <class Src, class Dst>
constexpr bool SwapsWords = !std::is_same_v<Src, Dst>;

template <bool Whole>
VX_VECTOR_INLINE void StoreWordPair(BYTE* a, BYTE* b, __m512i pair, ULONG frames) {
    if constexpr (Whole) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(a), _mm512_castsi512_si256(pair));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(b), _mm512_extracti64x4_epi64(pair, 1));
    } else {
        const auto kept = static_cast<__mmask16>((1u << frames) - 1);
        _mm256_mask_storeu_epi16(a, kept, _mm512_castsi512_si256(pair));
        _mm256_mask_storeu_epi16(b, kept, _mm512_extracti64x4_epi64(pair, 1));
    }
}

// Vector M of 16 frames' bytes (the first `bytes` of them where not Whole).
template <bool Whole, ULONG M>
VX_VECTOR_INLINE __m512i LoadFrames(const BYTE* p, ULONG bytes) {
    if constexpr (Whole)
        return _mm512_loadu_si512(p + 64 * M);
    else
        return _mm512_maskz_loadu_epi8(FirstBytes(static_cast<LONG>(bytes) - 64 * M), p + 64 * M);
}

template <ULONG K, bool Swap>
VX_VECTOR_INLINE __m512i WordChannelsAt(__m512i v0, __m512i v1, __m512i v2, __m512i v3) {
    const __m512i index = Index(WordChannelsOfEight<K, Swap>);
    return _mm512_mask_blend_epi8(LastEightFrames, _mm512_permutex2var_epi8(v0, index, v1),
                                  _mm512_permutex2var_epi8(v2, index, v3));
}

template <bool Whole, bool Swap, ULONG... K>
VX_VECTOR_INLINE void ScatterEightWordsBlock(const BYTE* s, BYTE* const* d, size_t at, ULONG frames,
                                             std::integer_sequence<ULONG, K...>) {
    const __m512i v0 = LoadFrames<Whole, 0>(s, 16 * frames);
    const __m512i v1 = LoadFrames<Whole, 1>(s, 16 * frames);
    const __m512i v2 = LoadFrames<Whole, 2>(s, 16 * frames);
    const __m512i v3 = LoadFrames<Whole, 3>(s, 16 * frames);
    (StoreWordPair<Whole>(d[2 * K] + at, d[2 * K + 1] + at, WordChannelsAt<K, Swap>(v0, v1, v2, v3),
                          frames),
     ...);
}

// Frames of 16 channels of 16-bit samples to and from as many mono buffers of 16-bit samples,
// without gains, 16 frames a step as two groups of 8. Gathering, each two channels' 16 words load
// as one vector (the first in its low half), each group's vector of four frames is a blend of two
// two-source byte permutes (one of channels 0 to 3, one of 4 to 7), and output vector J (frames 2J
// and 2J + 1) takes its halves of frames from the two groups' vectors in one two-source qword
// permute. Scattering takes the frames apart into the groups' vectors the same way, then each
// group goes as 8 channels above. The frames after the last 16 go through the same step under
// masks, so a call of any length is one call.

// Byte q of output vector M of a group of 8: byte b of frame 4M + q / 16 of channel q % 16 / 2,
// from the vector of its pair of channels (bit 6 picks the second of the permute's two).
template <ULONG M, bool Swap>
constexpr Indices FramesOfEightWords = MakeIndices([](ULONG q) {
    const ULONG c = q % 16 / 2;
    const ULONG f = 4 * M + q / 16;
    const ULONG b = Swap ? 1 - q % 2 : q % 2;
    return (c % 4 / 2) * 64 + (c % 2) * 32 + 2 * f + b;
});
constexpr __mmask64 LastFourChannels = 0xFF00FF00FF00FF00;

// The frames 2J and 2J + 1 of 16 channels (Half = J % 2) from the groups' vectors of frames
// 4 × (J / 2) onwards: qword j from block 2 × Half + j / 4 of the first group's (j / 2 even)
// or the second's.
template <ULONG Half>
constexpr QwordIndices JoinGroups = MakeIndices<ULONG64>([](ULONG j) {
    return (j / 2 % 2) * 8 + 4 * Half + (j / 4) * 2 + j % 2;
});
// The reverse: the first group's (Group 0) four frames from the vectors of frames 2J and 2J + 1
// (J even) and of 2J + 2 and 2J + 3.
template <ULONG Group>
constexpr QwordIndices SplitGroups = MakeIndices<ULONG64>([](ULONG j) {
    return (j / 4) * 8 + (j / 2 % 2) * 4 + 2 * Group + j % 2;
});

// Channels a and b's 16 samples (the first `frames` where not Whole) as one vector.
template <bool Whole>
VX_VECTOR_INLINE __m512i LoadWordPair(const BYTE* a, const BYTE* b, ULONG frames) {
    if constexpr (Whole) {
        return _mm512_inserti64x4(
            _mm512_castsi256_si512(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(a))),
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b)), 1);
    } else {
        const auto kept = static_cast<__mmask16>((1u << frames) - 1);
        return _mm512_inserti64x4(_mm512_castsi256_si512(_mm256_maskz_loadu_epi16(kept, a)),
                                  _mm256_maskz_loadu_epi16(kept, b), 1);
    }
}

// Vector M of frames (the first `bytes` of them where not Whole).
template <bool Whole, ULONG M>
VX_VECTOR_INLINE void StoreFrameBytes(BYTE* p, __m512i v, ULONG bytes) {
    if constexpr (Whole)
        _mm512_storeu_si512(p + 64 * M, v);
    else
        _mm512_mask_storeu_epi8(p + 64 * M, FirstBytes(static_cast<LONG>(bytes) - 64 * M), v);
}

template <ULONG M, bool Swap>
VX_VECTOR_INLINE __m512i FramesOfEightWordsAt(const __m512i (&pairs)[4]) {
    const __m512i index = Index(FramesOfEightWords<M, Swap>);
    return _mm512_mask_blend_epi8(LastFourChannels,
                                  _mm512_permutex2var_epi8(pairs[0], index, pairs[1]),
                                  _mm512_permutex2var_epi8(pairs[2], index, pairs[3]));
}

// The four vectors of frames of the group of 8 channels from s on.
template <bool Whole, bool Swap, ULONG... M>
VX_VECTOR_INLINE void EightWordFrames(const BYTE* const* s, size_t at, ULONG frames,
                                      __m512i (&v)[4], std::integer_sequence<ULONG, M...>) {
    const __m512i pairs[4] = {LoadWordPair<Whole>(s[2 * M] + at, s[2 * M + 1] + at, frames)...};
    ((v[M] = FramesOfEightWordsAt<M, Swap>(pairs)), ...);
}

template <bool Whole, bool Swap, ULONG... J>
VX_VECTOR_INLINE void GatherSixteenWordsBlock(const BYTE* const* s, size_t at, BYTE* d,
                                              ULONG frames, std::integer_sequence<ULONG, J...>) {
    __m512i first[4];
    __m512i second[4];
    EightWordFrames<Whole, Swap>(s, at, frames, first, VectorKernels::Sequence<4>{});
    EightWordFrames<Whole, Swap>(s + 8, at, frames, second, VectorKernels::Sequence<4>{});
    const __m512i even = Index(JoinGroups<0>);
    const __m512i odd = Index(JoinGroups<1>);
    (StoreFrameBytes<Whole, J>(
         d, _mm512_permutex2var_epi64(first[J / 2], J % 2 == 0 ? even : odd, second[J / 2]),
         32 * frames),
     ...);
}

template <class Src, class Dst>
VX_VECTOR_INLINE LONG GatherSixteenWords(const void* const* sources, ULONG sourceOffset, BYTE* d,
                                         ULONG frames) {
    constexpr bool Swap = SwapsWords<Src, Dst>;
    const BYTE* s[16];
    for (ULONG k = 0; k < 16; ++k)
        s[k] = static_cast<const BYTE*>(sources[k]) + sourceOffset;
    ULONG f = 0;
    for (; f + 16 <= frames; f += 16)
        GatherSixteenWordsBlock<true, Swap>(s, size_t{f} * 2, d + size_t{f} * 32, 16,
                                            VectorKernels::Sequence<8>{});
    if (f < frames)
        GatherSixteenWordsBlock<false, Swap>(s, size_t{f} * 2, d + size_t{f} * 32, frames - f,
                                             VectorKernels::Sequence<8>{});
    return 0;
}

template <bool Whole, bool Swap, ULONG... K>
VX_VECTOR_INLINE void ScatterSixteenWordsBlock(const BYTE* s, BYTE* const* d, size_t at,
                                               ULONG frames, std::integer_sequence<ULONG, K...>) {
    const ULONG bytes = 32 * frames;
    const __m512i v[8] = {LoadFrames<Whole, 0>(s, bytes), LoadFrames<Whole, 1>(s, bytes),
                          LoadFrames<Whole, 2>(s, bytes), LoadFrames<Whole, 3>(s, bytes),
                          LoadFrames<Whole, 4>(s, bytes), LoadFrames<Whole, 5>(s, bytes),
                          LoadFrames<Whole, 6>(s, bytes), LoadFrames<Whole, 7>(s, bytes)};
    const __m512i firstIndex = Index(SplitGroups<0>);
    const __m512i secondIndex = Index(SplitGroups<1>);
    const __m512i first[4] = {_mm512_permutex2var_epi64(v[2 * K], firstIndex, v[2 * K + 1])...};
    const __m512i second[4] = {_mm512_permutex2var_epi64(v[2 * K], secondIndex, v[2 * K + 1])...};
    (StoreWordPair<Whole>(d[2 * K] + at, d[2 * K + 1] + at,
                          WordChannelsAt<K, Swap>(first[0], first[1], first[2], first[3]), frames),
     ...);
    (StoreWordPair<Whole>(d[8 + 2 * K] + at, d[9 + 2 * K] + at,
                          WordChannelsAt<K, Swap>(second[0], second[1], second[2], second[3]),
                          frames),
     ...);
}

template <ULONG Channels, bool Whole, bool Swap>
VX_VECTOR_INLINE void ScatterWordChannelsBlock(const BYTE* s, BYTE* const* d, size_t at,
                                               ULONG frames) {
    if constexpr (Channels == 8)
        ScatterEightWordsBlock<Whole, Swap>(s, d, at, frames, VectorKernels::Sequence<4>{});
    else
        ScatterSixteenWordsBlock<Whole, Swap>(s, d, at, frames, VectorKernels::Sequence<4>{});
}

// Frames of 8 or 16 channels of 16-bit samples to as many mono buffers, 16 frames a block and the
// frames after the last whole block under masks.
template <ULONG Channels, class Src, class Dst>
VX_VECTOR_INLINE LONG ScatterWordChannels(const BYTE* s, void* const* destinations,
                                          ULONG destinationOffset, ULONG frames) {
    constexpr bool Swap = SwapsWords<Src, Dst>;
    BYTE* d[Channels];
    for (ULONG k = 0; k < Channels; ++k)
        d[k] = static_cast<BYTE*>(destinations[k]) + destinationOffset;
    ULONG f = 0;
    for (; f + 16 <= frames; f += 16)
        ScatterWordChannelsBlock<Channels, true, Swap>(s + size_t{f} * 2 * Channels, d,
                                                       size_t{f} * 2, 16);
    if (f < frames)
        ScatterWordChannelsBlock<Channels, false, Swap>(s + size_t{f} * 2 * Channels, d,
                                                        size_t{f} * 2, frames - f);
    return 0;
}

template <class Src, class Dst, bool Add, ULONG Channels>
VX_VECTOR_TARGET LONG GatherForOf(const void* const* sources, ULONG sourceOffset, void* destination,
                                  ULONG destinationStride, ULONG channels, ULONG frames,
                                  const Gain* gains) {
    if constexpr (Channels == 16 && MovesEightWords<Src, Dst, Add>) {
        if (channels == 16 && destinationStride == 32 && VectorKernels::AllUnity(gains, 16))
            return GatherSixteenWords<Src, Dst>(sources, sourceOffset,
                                                static_cast<BYTE*>(destination), frames);
    }
    if constexpr (Channels == 8 && GathersEight<Src, Dst, Add>) {
        if (channels == 8 && destinationStride == 32 && VectorKernels::AllUnity(gains, 8)) {
            const BYTE* s[8];
            for (ULONG k = 0; k < 8; ++k)
                s[k] = static_cast<const BYTE*>(sources[k]) + sourceOffset;
            auto* d = static_cast<BYTE*>(destination);
            ULONG f = 0;
            for (; f + 16 <= frames; f += 16)
                GatherEightBlock(s, size_t{f} * 4, d + size_t{f} * 32,
                                 VectorKernels::Sequence<8>{});
            if (f == frames)
                return 0;
            return VectorKernels::GatherRest<Avx512, Src, Dst, Add, 8>(
                sources, sourceOffset + f * 4, d + size_t{f} * 32, destinationStride, 8, frames - f,
                nullptr);
        }
    }
    return VectorKernels::GatherFor<Avx512, Src, Dst, Add, Channels>(
        sources, sourceOffset, destination, destinationStride, channels, frames, gains);
}

template <class Src, class Dst, bool Add, ULONG Channels>
VX_VECTOR_TARGET LONG ScatterForOf(const void* source, ULONG sourceStride,
                                   void* const* destinations, ULONG destinationOffset,
                                   ULONG channels, ULONG frames, const Gain* gains) {
    if constexpr (Channels == 16 && MovesEightWords<Src, Dst, Add>) {
        if (channels == 16 && sourceStride == 32 && VectorKernels::AllUnity(gains, 16))
            return ScatterWordChannels<16, Src, Dst>(static_cast<const BYTE*>(source), destinations,
                                                     destinationOffset, frames);
    }
    if constexpr (Channels == 8 && MovesEightWords<Src, Dst, Add>) {
        if (channels == 8 && sourceStride == 16 && VectorKernels::AllUnity(gains, 8))
            return ScatterWordChannels<8, Src, Dst>(static_cast<const BYTE*>(source), destinations,
                                                    destinationOffset, frames);
    }
    if constexpr (Channels == 8 && ScattersEight<Src, Dst, Add>) {
        constexpr ULONG Frame = 8 * Src::Bytes;
        if (channels == 8 && sourceStride == Frame && VectorKernels::AllUnity(gains, 8)) {
            auto* s = static_cast<const BYTE*>(source);
            BYTE* d[8];
            for (ULONG k = 0; k < 8; ++k)
                d[k] = static_cast<BYTE*>(destinations[k]) + destinationOffset;
            ULONG f = 0;
            for (; f + 16 <= frames; f += 16)
                ScatterEightBlock<Src>(s + size_t{f} * Frame, d, size_t{f} * 4,
                                       VectorKernels::Sequence<8>{});
            if (f == frames)
                return 0;
            return VectorKernels::ScatterRest<Avx512, Src, Dst, Add, 8>(
                s + size_t{f} * Frame, sourceStride, destinations, destinationOffset + f * 4, 8,
                frames - f, nullptr);
        }
    }
    return VectorKernels::ScatterFor<Avx512, Src, Dst, Add, Channels>(
        source, sourceStride, destinations, destinationOffset, channels, frames, gains);
}

// Frames of more than 16 channels without gains, of 24-bit samples into the working layout and of
// 16-bit samples into 16-bit mono buffers, take the AVX2 level's scatter (groups of 8 channels),
// which runs them faster than this level's groups of 16 and less swayed by where the buffers
// lie; every other call takes this level's.
template <class Src, class Dst, bool Add>
constexpr bool ScattersNarrower =
    !Add && ((IsOneOf<Src, SampleLayout::S24LE, SampleLayout::S24BE> &&
              std::is_same_v<Dst, SampleLayout::S32LE>) ||
             (VectorKernels::IsWord<Src> && VectorKernels::IsWord<Dst>));

template <class Src, class Dst, bool Add>
VX_VECTOR_TARGET LONG ScatterOf(const void* source, ULONG sourceStride, void* const* destinations,
                                ULONG destinationOffset, ULONG channels, ULONG frames,
                                const Gain* gains) {
    if constexpr (ScattersNarrower<Src, Dst, Add>)
        if (channels > 16 && VectorKernels::AllUnity(gains, channels))
            return Avx2KernelTable.scatter[Add][PairIndexOf<Src, Dst>](
                source, sourceStride, destinations, destinationOffset, channels, frames, gains);
    return VectorKernels::Scatter<Avx512, Src, Dst, Add>(
        source, sourceStride, destinations, destinationOffset, channels, frames, gains);
}

struct Avx512Family : VectorKernels::VectorFamily<Avx512> {
    template <class Src, class Dst, bool Add, ULONG Channels>
    static constexpr GatherKernel gatherFor = &GatherForOf<Src, Dst, Add, Channels>;
    template <class Src, class Dst, bool Add, ULONG Channels>
    static constexpr ScatterKernel scatterFor = &ScatterForOf<Src, Dst, Add, Channels>;
    template <class Src, class Dst, bool Add>
    static constexpr ScatterKernel scatter = &ScatterOf<Src, Dst, Add>;
};

} // namespace

constinit const KernelTable Avx512KernelTable = BuildKernelTable<Avx512Family>();

#endif
