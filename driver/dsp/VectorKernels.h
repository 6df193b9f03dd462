// The vector forms of the sample kernels, written once over an instruction-set description and
// compiled once per level: a level's source file defines VX_VECTOR_TARGET (the target attribute of
// its functions, so that no other code is built for that level), includes this file, defines its
// Isa and fills its table from VectorFamily<Isa>.
//
// An Isa gives Lanes and a Vector of Lanes 32-bit working values; Load<Layout> and Store<Layout>
// of Lanes packed samples, touching exactly their bytes; Add and And; the gain product
// MulGain<HighWord, Uniform> (Uniform: every lane holds the same value) with its gain forms
// SplitGain (one gain) and GainsOfLanes (a gain per lane); Broadcast of one working value;
// Transpose of Lanes vectors, and Zip and Unzip of two (interleaving their lanes and back), each
// written out step by step so that no vector leaves the registers; whole vectors of 16-bit words
// (LoadWords, StoreWords, AddWords, SwapBytes16, PackTopWords, JoinTopWords and ShiftLeft16 for
// frames of 16-bit samples taken two channels to a lane, and for their gain product
// MulLowWords, MulHighWords, TopBitOfWords, PairLowWords, PairHighWords, MulAddPairs and
// TopWordsOfPairs); when HasMulLow32, MulLow32, ShiftRightSigned16 and LoadSamples16 (16-bit
// samples sign-extended); Magnitude, Max and ReduceMax for the meters; when HasNarrower,
// Narrower(): the table of the next lower vector level; where it has them, StoreFour (four
// vectors of 24-bit samples as three whole stores), StoreFrames (Lanes frames of 4, 6, 8 channels,
// a vector per channel, as whole frames of 24-bit samples, or of 32-bit ones) and LoadFrames (the
// reverse, for the layouts and counts it has), LoadFourTwice and LoadFourTransposed (frames k and
// k + 4 of four channels in the halves of vector k, and those taken apart into a vector per
// channel), ZipWords, ExchangeHalves, LoadHalves and StoreHalves (16-bit samples between 16-bit
// layouts moved as words, zipped within 128-bit halves), Interleave4 and Deinterleave4 (four
// vectors of frames in fewer steps than rounds of zips) and InterleaveTopWords (the top words of 4
// or 8 vectors as whole frames of words, in
// place of joining channel pairs and interleaving them). Packed samples (strides equal to the
// sample widths) go Lanes at a time, gathers and scatters Lanes channels by Lanes frames at a time
// through a transpose (whole frames of fewer channels, a power of two, or of 6 channels, Lanes
// frames at a time through rounds of zips; frames of 2 to 16 16-bit samples, a power of two, as
// half as many channels of two samples each), and spreads and blocks Lanes destination channels per
// frame. The last samples of a call, strided samples and zero gains take the plain kernels
// (channels left over from a gather or scatter, the narrower level's), which define every result,
// so each form is bit-identical to them. Everything here has internal linkage: each level's copy is
// its own.
#pragma once

#ifndef VX_VECTOR_TARGET
#error "define VX_VECTOR_TARGET before including VectorKernels.h"
#endif

#include "driver/dsp/KernelTableBuilder.h"

// The Isa's functions are small steps of the kernels' loops: always inlined into them.
#define VX_VECTOR_INLINE VX_VECTOR_TARGET __attribute__((always_inline)) inline
// A form that an entry point picks by its arguments keeps a frame of its own, so that the entry
// point stays small and a short call pays only for the form it takes.
#define VX_VECTOR_OUTLINE VX_VECTOR_TARGET __attribute__((noinline))

#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

namespace {
namespace VectorKernels {

template <class Layout, class... Layouts>
constexpr bool IsOneOf = (std::is_same_v<Layout, Layouts> || ...);

// A gain g = high × 2^32 + low is also (high + c) × 2^32 + (low - c × 2^32) with c the top bit of
// low: a signed low word and a signed high word. The product's top word is then the top word of
// v × signed low + 2^31 plus the low word of v × signed high, and a signed high word of 0 (gains
// from -0.5 to below 0.5) or 1 (from 0.5 to below 1.5) needs no multiply for it.
enum class HighWord { Zero, One, Any };

inline ULONG SignedHighWord(Gain gain) {
    const auto g = static_cast<ULONG64>(gain);
    return static_cast<ULONG>(g >> 32) + static_cast<ULONG>((g >> 31) & 1);
}

// The per-vector step of a convert (nothing) and of a mix (the gain product).
struct Unchanged {
    template <class Vector>
    VX_VECTOR_INLINE Vector operator()(Vector w) const {
        return w;
    }
};

// Without gains, as a scatter step.
struct UnchangedBuffer {
    template <class Vector>
    VX_VECTOR_INLINE Vector operator()(Vector w, ULONG) const {
        return w;
    }
};

template <class Isa, HighWord High = HighWord::Any>
struct TimesGain {
    typename Isa::GainLanes gain;
    VX_VECTOR_INLINE typename Isa::Vector operator()(typename Isa::Vector w) const {
        return Isa::template MulGain<High>(w, gain);
    }
};

template <class Layout>
constexpr bool IsWord = IsOneOf<Layout, SampleLayout::S16LE, SampleLayout::S16BE>;

// A vector of words in little-endian order stored into (or, with Add, added to) the 16-bit
// samples at `to`.
template <class Isa, class Dst, bool Add>
VX_VECTOR_INLINE void StoreWordsInto(BYTE* to, typename Isa::Vector v) {
    constexpr bool Swapped = std::is_same_v<Dst, SampleLayout::S16BE>;
    if constexpr (Add) {
        auto stored = Isa::LoadWords(to);
        if constexpr (Swapped)
            stored = Isa::SwapBytes16(stored);
        v = Isa::AddWords(v, stored);
    }
    if constexpr (Swapped)
        v = Isa::SwapBytes16(v);
    Isa::StoreWords(to, v);
}

// A vector of the 16-bit samples at `from`, each word in little-endian order.
template <class Isa, class Src>
VX_VECTOR_INLINE typename Isa::Vector LoadWordsOf(const BYTE* from) {
    const auto v = Isa::LoadWords(from);
    if constexpr (std::is_same_v<Src, SampleLayout::S16BE>)
        return Isa::SwapBytes16(v);
    else
        return v;
}

// One vector of words from `from` to `to`, each word in little-endian order changed by step.
template <class Isa, class Src, class Dst, bool Add, class Step>
VX_VECTOR_INLINE void MoveWords(const BYTE* from, BYTE* to, const Step& step) {
    StoreWordsInto<Isa, Dst, Add>(to, step(LoadWordsOf<Isa, Src>(from)));
}

// The gain product between two 16-bit layouts, word by word. A sample s (working value s × 2^16)
// times g stores floor((s × g + 2^15) / 2^32) modulo 2^16, which depends only on g modulo 2^48:
// high × 2^32 + a × 2^16 + b with a and b signed words. Then F = floor((s × b + 2^15) / 2^16) is
// the high word of s × b plus the top bit of its low word, and the sample stored is the top word
// of s × a + F (a 32-bit sum, exact: |s × a| ≤ 2^30) plus the low word of s × high: two 16 × 16
// multiplies and one multiply-add of word pairs per two vectors of working values. A high of 0
// (gains from about -0.5 to 0.5) or 1 (to about 1.5) needs no multiply for its term.
struct WordGainParts {
    USHORT low;  // b
    USHORT mid;  // a
    USHORT high; // modulo 2^16
};

inline WordGainParts SplitWordGain(Gain gain) {
    const auto g = static_cast<ULONG64>(gain);
    const auto b = static_cast<SHORT>(static_cast<USHORT>(g));
    const ULONG64 rest = (g - static_cast<ULONG64>(static_cast<LONG64>(b))) >> 16;
    const auto a = static_cast<SHORT>(static_cast<USHORT>(rest));
    return {static_cast<USHORT>(b), static_cast<USHORT>(a),
            static_cast<USHORT>((rest - static_cast<ULONG64>(static_cast<LONG64>(a))) >> 16)};
}

template <class Isa, HighWord High>
struct TimesGainWords {
    typename Isa::Vector low;   // b in every word
    typename Isa::Vector pairs; // (a, 1) in every pair of words
    typename Isa::Vector high;  // high in every word

    VX_VECTOR_INLINE explicit TimesGainWords(const WordGainParts& parts)
        : low(Isa::Broadcast(ULONG{parts.low} * 0x10001)),
          pairs(Isa::Broadcast(ULONG{parts.mid} | 0x10000)),
          high(Isa::Broadcast(ULONG{parts.high} * 0x10001)) {}

    VX_VECTOR_INLINE typename Isa::Vector operator()(typename Isa::Vector s) const {
        const auto f =
            Isa::AddWords(Isa::MulHighWords(s, low), Isa::TopBitOfWords(Isa::MulLowWords(s, low)));
        const auto top = Isa::TopWordsOfPairs(Isa::MulAddPairs(Isa::PairLowWords(s, f), pairs),
                                              Isa::MulAddPairs(Isa::PairHighWords(s, f), pairs));
        if constexpr (High == HighWord::Zero)
            return top;
        else if constexpr (High == HighWord::One)
            return Isa::AddWords(top, s);
        else
            return Isa::AddWords(top, Isa::MulLowWords(s, high));
    }
};

// The gain product of 16-bit samples into a wider layout, in 32-bit lanes where the Isa multiplies
// 32-bit words (HasMulLow32). The working result floor((s × g + 2^15) / 2^16) modulo 2^32 is, with
// the parts of SplitWordGain, s × (a + high × 2^16) plus (s × b + 2^15) shifted right by 16 (both
// exact in 32 bits): two 32-bit multiplies of the sample itself, sign-extended, in place of the
// two 32 × 32 → 64 products of its working value.
template <class Isa>
struct TimesGainOfSamples {
    static constexpr bool TakesSamples = true; // the step's input: Isa::LoadSamples16
    typename Isa::Vector low;                  // b
    typename Isa::Vector mid;                  // a + high × 2^16
    typename Isa::Vector half;                 // 2^15

    VX_VECTOR_INLINE explicit TimesGainOfSamples(const WordGainParts& parts)
        : low(Isa::Broadcast(static_cast<ULONG>(static_cast<LONG>(static_cast<SHORT>(parts.low))))),
          mid(Isa::Broadcast(static_cast<ULONG>(static_cast<LONG>(static_cast<SHORT>(parts.mid))) +
                             (ULONG{parts.high} << 16))),
          half(Isa::Broadcast(0x8000)) {}

    VX_VECTOR_INLINE typename Isa::Vector operator()(typename Isa::Vector s) const {
        return Isa::Add(Isa::MulLow32(s, mid),
                        Isa::ShiftRightSigned16(Isa::Add(Isa::MulLow32(s, low), half)));
    }
};

// Lanes samples of Src from p as step takes them: working values, or the 16-bit samples
// themselves, sign-extended, for a step that TakesSamples.
template <class Isa, class Src, class Step>
VX_VECTOR_INLINE typename Isa::Vector LoadForStep(const BYTE* p) {
    if constexpr (requires { Step::TakesSamples; })
        return Isa::template LoadSamples16<Src>(p);
    else
        return Isa::template Load<Src>(p);
}

// 0 .. Count - 1, for the steps over a block's vectors: written as one expression per step (a fold
// over the sequence), so that every index is a constant and the vectors stay in registers.
template <ULONG Count>
using Sequence = std::make_integer_sequence<ULONG, Count>;

// The stored working value w of one vector into (or, with Add, added to) the samples at `at`.
template <class Isa, class To, bool Add>
VX_VECTOR_INLINE void StoreInto(BYTE* at, typename Isa::Vector w) {
    if constexpr (Add)
        w = Isa::Add(w, Isa::template Load<To>(at));
    Isa::template Store<To>(at, w);
}

// Whether the Isa stores four vectors of Layout's samples in one step (StoreFour: 24-bit samples
// as three whole vectors, where a vector's own store takes two part stores).
template <class Isa, class Layout>
constexpr bool StoresFour = requires {
    requires Isa::template HasStoreFour<Layout>;
};

// Whether the Isa stores a vector of Layout's samples as one whole vector that runs past them
// (StoreOver: 24-bit samples, where the exact store takes two part stores).
template <class Isa, class Layout>
constexpr bool StoresOver = requires {
    requires Isa::template HasStoreOver<Layout>;
};

// The stored working value w of one vector into the samples at `at`; with Over, by a whole-vector
// store where the Isa has one, which may overwrite up to a vector of bytes after the samples:
// only where the caller writes those bytes again afterwards (a Set, never an Add).
template <class Isa, class To, bool Add, bool Over>
VX_VECTOR_INLINE void StoreInto(BYTE* at, typename Isa::Vector w) {
    if constexpr (Over && StoresOver<Isa, To>) {
        static_assert(!Add);
        Isa::template StoreOver<To>(at, w);
    } else {
        StoreInto<Isa, To, Add>(at, w);
    }
}

template <class Isa, class To, ULONG N, ULONG... K>
VX_VECTOR_INLINE void StoreFours(BYTE* at, const typename Isa::Vector (&v)[N],
                                 std::integer_sequence<ULONG, K...>) {
    constexpr size_t Bytes = Isa::Lanes * To::Bytes;
    (Isa::template StoreFour<To>(at + 4 * K * Bytes, v[4 * K], v[4 * K + 1], v[4 * K + 2],
                                 v[4 * K + 3]),
     ...);
}

// N vectors of working values stored into (or, with Add, added to) consecutive samples from
// `at`, four at a time where the Isa stores four in one step (all loaded before any is stored).
template <class Isa, class To, bool Add, ULONG N, ULONG... K>
VX_VECTOR_INLINE void StoreRun(BYTE* at, typename Isa::Vector (&v)[N],
                               std::integer_sequence<ULONG, K...>) {
    constexpr size_t Bytes = Isa::Lanes * To::Bytes;
    if constexpr (StoresFour<Isa, To> && N >= 4) {
        if constexpr (Add)
            ((v[K] = Isa::Add(v[K], Isa::template Load<To>(at + K * Bytes))), ...);
        StoreFours<Isa, To>(at, v, Sequence<N / 4>{});
        ((K >= N / 4 * 4 ? Isa::template Store<To>(at + K * Bytes, v[K]) : void()), ...);
    } else {
        (StoreInto<Isa, To, Add>(at + K * Bytes, v[K]), ...);
    }
}

// Four vectors of packed samples from s changed by step, stored (or added) from d in one run.
template <class Isa, class Src, class Dst, bool Add, class Step, ULONG... K>
VX_VECTOR_INLINE void StoreFourSteps(const BYTE* s, BYTE* d, const Step& step,
                                     std::integer_sequence<ULONG, K...> run) {
    typename Isa::Vector v[sizeof...(K)] = {
        step(LoadForStep<Isa, Src, Step>(s + K * Isa::Lanes * Src::Bytes))...};
    StoreRun<Isa, Dst, Add>(d, v, run);
}

// Vectors of words K of a run: each the top words of two vectors of working values from s,
// changed by step, stored (or added) whole from d.
template <class Isa, class Src, class Dst, bool Add, class Step, ULONG... K>
VX_VECTOR_INLINE void StoreTopWordsRun(const BYTE* s, BYTE* d, const Step& step,
                                       std::integer_sequence<ULONG, K...>) {
    constexpr ULONG Lanes = Isa::Lanes;
    (StoreWordsInto<Isa, Dst, Add>(
         d + K * 4 * Lanes,
         Isa::PackTopWords(
             step(LoadForStep<Isa, Src, Step>(s + 2 * K * Lanes * Src::Bytes)),
             step(LoadForStep<Isa, Src, Step>(s + (2 * K + 1) * Lanes * Src::Bytes)))),
     ...);
}

// Runs the packed samples from s and d four vectors at a time (where the Isa stores four in one
// step), two, then one, moving s and d past them; returns the samples left for the plain kernel.
// A 16-bit destination stores the top word of each working value, and adding adds that word to
// the stored sample modulo 2^16 (the stored sample's working value has a low word of 0): two
// vectors of working values are packed into one vector of words and stored, or added to the
// stored words, whole, four such vectors a step while they last (a loop of one runs at two
// thirds of the speed), and a last single vector stored as it is.
template <class Isa, class Src, class Dst, bool Add, class Step>
VX_VECTOR_TARGET ULONG PackedBody(const BYTE*& s, BYTE*& d, ULONG frames, const Step& step) {
    constexpr ULONG Lanes = Isa::Lanes;
    ULONG left = frames;
    if constexpr (IsWord<Dst>) {
        for (; left >= 8 * Lanes; left -= 8 * Lanes, s += 8 * Lanes * Src::Bytes, d += 16 * Lanes)
            StoreTopWordsRun<Isa, Src, Dst, Add>(s, d, step, Sequence<4>{});
        for (; left >= 2 * Lanes; left -= 2 * Lanes, s += 2 * Lanes * Src::Bytes, d += 4 * Lanes)
            StoreTopWordsRun<Isa, Src, Dst, Add>(s, d, step, Sequence<1>{});
        if (left < Lanes)
            return left;
    }
    if constexpr (StoresFour<Isa, Dst>)
        for (; left >= 4 * Lanes;
             left -= 4 * Lanes, s += 4 * Lanes * Src::Bytes, d += 4 * Lanes * Dst::Bytes)
            StoreFourSteps<Isa, Src, Dst, Add>(s, d, step, Sequence<4>{});
    for (; left >= 2 * Lanes;
         left -= 2 * Lanes, s += 2 * Lanes * Src::Bytes, d += 2 * Lanes * Dst::Bytes) {
        auto a = step(LoadForStep<Isa, Src, Step>(s));
        auto b = step(LoadForStep<Isa, Src, Step>(s + Lanes * Src::Bytes));
        if constexpr (Add) {
            a = Isa::Add(a, Isa::template Load<Dst>(d));
            b = Isa::Add(b, Isa::template Load<Dst>(d + Lanes * Dst::Bytes));
        }
        Isa::template Store<Dst>(d, a);
        Isa::template Store<Dst>(d + Lanes * Dst::Bytes, b);
    }
    if (left >= Lanes) {
        auto a = step(LoadForStep<Isa, Src, Step>(s));
        if constexpr (Add)
            a = Isa::Add(a, Isa::template Load<Dst>(d));
        Isa::template Store<Dst>(d, a);
        left -= Lanes;
        s += Lanes * Src::Bytes;
        d += Lanes * Dst::Bytes;
    }
    return left;
}

// Between two 16-bit layouts a sample is the top word of its working value, whose low word is 0,
// so adding working values adds the samples modulo 2^16: whole vectors of words move (twice the
// samples of a step of working values), put in little-endian order to be added and in the
// destination's order to be stored, each vector changed by step on the way (nothing in a convert,
// the word gain product in a mix). Runs the samples from s and d two vectors at a time, moving s
// and d past them; returns the samples left for the plain kernel.
template <class Isa, class Src, class Dst, bool Add, class Step>
VX_VECTOR_TARGET ULONG WordsBody(const BYTE*& s, BYTE*& d, ULONG frames, const Step& step) {
    constexpr ULONG Words = 2 * Isa::Lanes;
    ULONG left = frames;
    for (; left >= 2 * Words; left -= 2 * Words, s += 4 * Words, d += 4 * Words) {
        MoveWords<Isa, Src, Dst, Add>(s, d, step);
        MoveWords<Isa, Src, Dst, Add>(s + 2 * Words, d + 2 * Words, step);
    }
    if (left >= Words) {
        MoveWords<Isa, Src, Dst, Add>(s, d, step);
        left -= Words;
        s += 2 * Words;
        d += 2 * Words;
    }
    return left;
}

// n bytes from s to d (buffers apart) as whole vectors, four at a time, the last one ending where
// the bytes end (over part of the one before). Returns whether it copied: not for fewer bytes than
// a vector, nor for buffers that overlap, nor at a level of 16-byte vectors. In place of memmove,
// whose string move runs at a twentieth of its speed on some processors when the destination lies
// a few bytes past the source modulo 4096, and whose call costs more than a short copy; 16-byte
// vectors, though, copy more slowly than the library, which moves the widest the processor has.
template <class Isa>
VX_VECTOR_INLINE bool CopyVectors(const BYTE* s, BYTE* d, size_t n) {
    constexpr size_t Bytes = 4 * Isa::Lanes;
    if constexpr (Bytes == 16)
        return false;
    const auto from = reinterpret_cast<uintptr_t>(s);
    const auto to = reinterpret_cast<uintptr_t>(d);
    if (n < Bytes || (to < from + n && from < to + n))
        return false;
    size_t i = 0;
    for (; i + 4 * Bytes < n; i += 4 * Bytes) {
        const auto a = Isa::LoadWords(s + i);
        const auto b = Isa::LoadWords(s + i + Bytes);
        const auto c = Isa::LoadWords(s + i + 2 * Bytes);
        const auto e = Isa::LoadWords(s + i + 3 * Bytes);
        Isa::StoreWords(d + i, a);
        Isa::StoreWords(d + i + Bytes, b);
        Isa::StoreWords(d + i + 2 * Bytes, c);
        Isa::StoreWords(d + i + 3 * Bytes, e);
    }
    for (; i + Bytes < n; i += Bytes)
        Isa::StoreWords(d + i, Isa::LoadWords(s + i));
    Isa::StoreWords(d + n - Bytes, Isa::LoadWords(s + n - Bytes));
    return true;
}

template <class Isa, class Src, class Dst, bool Add>
VX_VECTOR_TARGET LONG Convert(const void* source, ULONG sourceStride, void* destination,
                              ULONG destinationStride, ULONG frames) {
    if (sourceStride != Src::Bytes || destinationStride != Dst::Bytes)
        return ConvertSamples<Src, Dst, Add>(source, sourceStride, destination, destinationStride,
                                             frames);
    if constexpr (std::is_same_v<Src, Dst> && !Add) {
        const size_t bytes = size_t{frames} * Src::Bytes;
        if (!CopyVectors<Isa>(static_cast<const BYTE*>(source), static_cast<BYTE*>(destination),
                              bytes))
            std::memmove(destination, source, bytes);
        return 0;
    } else {
        auto* s = static_cast<const BYTE*>(source);
        auto* d = static_cast<BYTE*>(destination);
        ULONG left = 0;
        if constexpr (IsWord<Src> && IsWord<Dst>)
            left = WordsBody<Isa, Src, Dst, Add>(s, d, frames, Unchanged{});
        else
            left = PackedBody<Isa, Src, Dst, Add>(s, d, frames, Unchanged{});
        if (left == 0)
            return 0;
        // The last samples: whole vectors of the narrower level (where there is one).
        if constexpr (Isa::HasNarrower)
            return Isa::Narrower().convert[Add][PairIndexOf<Src, Dst>](s, Src::Bytes, d, Dst::Bytes,
                                                                       left);
        else
            return ConvertSamples<Src, Dst, Add>(s, Src::Bytes, d, Dst::Bytes, left);
    }
}

template <class Isa, class Src, class Dst, bool Add>
VX_VECTOR_TARGET LONG MixGain(const void* source, ULONG sourceStride, void* destination,
                              ULONG destinationStride, ULONG frames, Gain gain) {
    if (gain == 0 || sourceStride != Src::Bytes || destinationStride != Dst::Bytes)
        return MixGainSamples<Src, Dst, Add>(source, sourceStride, destination, destinationStride,
                                             frames, gain);
    auto* s = static_cast<const BYTE*>(source);
    auto* d = static_cast<BYTE*>(destination);
    ULONG left = 0;
    if constexpr (IsWord<Src> && IsWord<Dst>) {
        const WordGainParts parts = SplitWordGain(gain);
        left = parts.high == 0 ? WordsBody<Isa, Src, Dst, Add>(
                                     s, d, frames, TimesGainWords<Isa, HighWord::Zero>(parts))
               : parts.high == 1
                   ? WordsBody<Isa, Src, Dst, Add>(s, d, frames,
                                                   TimesGainWords<Isa, HighWord::One>(parts))
                   : WordsBody<Isa, Src, Dst, Add>(s, d, frames,
                                                   TimesGainWords<Isa, HighWord::Any>(parts));
    } else if constexpr (IsWord<Src> && Isa::HasMulLow32) {
        left = PackedBody<Isa, Src, Dst, Add>(s, d, frames,
                                              TimesGainOfSamples<Isa>(SplitWordGain(gain)));
    } else {
        const auto g = Isa::SplitGain(gain);
        const ULONG high = SignedHighWord(gain);
        left = high == 0
                   ? PackedBody<Isa, Src, Dst, Add>(s, d, frames, TimesGain<Isa, HighWord::Zero>{g})
               : high == 1
                   ? PackedBody<Isa, Src, Dst, Add>(s, d, frames, TimesGain<Isa, HighWord::One>{g})
                   : PackedBody<Isa, Src, Dst, Add>(s, d, frames, TimesGain<Isa>{g});
    }
    return MixGainSamples<Src, Dst, Add>(s, Src::Bytes, d, Dst::Bytes, left, gain);
}

// The layout that a gather or scatter loads or stores in place of Layout when it converts: an
// L24BE copy keeps its labels, so it moves as raw 32-bit words.
template <class Layout, class Src, class Dst, bool Add>
using MovedAs = std::conditional_t<std::is_same_v<Src, SampleLayout::L24BE> &&
                                       std::is_same_v<Dst, SampleLayout::L24BE> && !Add,
                                   SampleLayout::S32LE, Layout>;

// Byte `offset` of each of the first Count buffers, one expression per pointer, so that the
// pointers stay in registers: a loop over them the compiler turns into vector adds stored to a
// realigned stack and loaded back, a fixed cost of every call.
template <class Byte, ULONG Count, class Buffer, ULONG... K>
VX_VECTOR_INLINE void OffsetPointers(Byte* (&p)[Count], Buffer* const* buffers, size_t offset,
                                     std::integer_sequence<ULONG, K...>) {
    ((p[K] = static_cast<Byte*>(buffers[K]) + offset), ...);
}

inline bool AllUnity(const Gain* gains, ULONG count) {
    for (ULONG k = 0; gains != nullptr && k < count; ++k)
        if (gains[k] != UnityGain)
            return false;
    return true;
}

// Whether the vector product gives what the plain kernels give for each of these gains: into
// L24BE a zero gain leaves the label (Add) or clears it (Set), and a unity gain in a Set copy
// from L24BE keeps it, where the vector product writes the label 0x40.
template <class Src, class Dst, bool Add>
bool ProductMatches(const Gain* gains, ULONG count) {
    if constexpr (std::is_same_v<Dst, SampleLayout::L24BE>) {
        for (ULONG k = 0; k < count; ++k)
            if (gains[k] == 0 ||
                (std::is_same_v<Src, SampleLayout::L24BE> && !Add && gains[k] == UnityGain))
                return false;
    }
    return true;
}

// The gains of Lanes channels, one per lane: their low, high and signed high words.
template <class Isa>
VX_VECTOR_INLINE typename Isa::GainLanes LaneGains(const Gain* gains) {
    ULONG low[Isa::Lanes];
    ULONG high[Isa::Lanes];
    ULONG signedHigh[Isa::Lanes];
    for (ULONG k = 0; k < Isa::Lanes; ++k) {
        low[k] = static_cast<ULONG>(gains[k]);
        high[k] = static_cast<ULONG>(static_cast<ULONG64>(gains[k]) >> 32);
        signedHigh[k] = SignedHighWord(gains[k]);
    }
    return Isa::GainsOfLanes(low, high, signedHigh);
}

// Lanes frames from byte `at` of Lanes mono buffers, transposed into Lanes frames of the group's
// channels from d on, each lane's gain applied by step.
// Over: each frame's store may run past the group's samples (StoreInto), into channels of the
// frame that the caller writes afterwards.
// Where the Isa stores Lanes vectors of Lanes channels transposed into Layout's frames in one step
// (StoreTransposed, exactly their bytes), a Set without gains takes that step.
template <class Isa, class Layout>
constexpr bool StoresTransposed = requires {
    requires Isa::template HasStoreTransposed<Layout>;
};

template <class Isa, class From, class To, bool Add, bool Over = false, class Step, class Buffer,
          ULONG... K>
VX_VECTOR_INLINE void GatherBlock(const Buffer* s, size_t at, BYTE* d, ULONG stride,
                                  const Step& step, std::integer_sequence<ULONG, K...>) {
    typename Isa::Vector v[Isa::Lanes] = {
        Isa::template Load<From>(static_cast<const BYTE*>(s[K]) + at)...};
    if constexpr (!Add && StoresTransposed<Isa, To> && std::is_same_v<Step, Unchanged>) {
        Isa::template StoreTransposed<To, Over>(d, stride, v);
    } else {
        Isa::Transpose(v);
        (StoreInto<Isa, To, Add, Over>(d + K * size_t{stride}, step(v[K])), ...);
    }
}

// Lanes mono buffers into Lanes consecutive channels of each frame, Lanes frames at a time.
// Returns the frames done.
template <class Isa, class From, class To, bool Add, bool Over = false, class Step>
VX_VECTOR_TARGET ULONG GatherFrames(const BYTE* const* s, BYTE* d, ULONG stride, ULONG frames,
                                    const Step& step) {
    constexpr ULONG Lanes = Isa::Lanes;
    // The pointers are held in locals: a store through d may alias s[], which would otherwise be
    // read again for every block.
    const BYTE* p[Lanes];
    for (ULONG k = 0; k < Lanes; ++k)
        p[k] = s[k];
    const size_t block = size_t{Lanes} * stride;
    ULONG f = 0;
    for (; f + Lanes <= frames; f += Lanes, d += block)
        GatherBlock<Isa, From, To, Add, Over>(p, size_t{f} * From::Bytes, d, stride, step,
                                              Sequence<Lanes>{});
    return f;
}

// Whether a Set into Layout of the group of Lanes channels from channel c of `channels` may store
// each frame as a whole vector (StoreOver): the bytes it runs over are those of the next channels
// of the call (a vector's width at most: Lanes × 4 - Lanes × Layout::Bytes bytes), which the
// groups after it, or the rest of the call, write afterwards.
template <class Isa, class Layout, bool Add>
constexpr bool MayStoreOver(ULONG c, ULONG channels) {
    if constexpr (Add || !StoresOver<Isa, Layout>) {
        return false;
    } else {
        constexpr ULONG Past = Isa::Lanes * (4 - Layout::Bytes);
        return (channels - c - Isa::Lanes) * Layout::Bytes >= Past;
    }
}

// How many of `groups` groups of Lanes channels from channel `first` on, of a call of `channels`,
// may store over their samples (MayStoreOver): the first ones, up to the first that may not.
template <class Isa, class Layout, bool Add>
constexpr ULONG OverGroups(ULONG first, ULONG groups, ULONG channels) {
    ULONG g = 0;
    while (g < groups && MayStoreOver<Isa, Layout, Add>(first + g * Isa::Lanes, channels))
        ++g;
    return g;
}

// Where the Isa builds one channel's vector straight from Lanes frames of Layout (LoadColumn),
// a scatter takes no transpose.
template <class Isa, class Layout>
constexpr bool LoadsColumns = requires {
    requires Isa::template HasLoadColumn<Layout>;
};

// Where the Isa loads four samples into each half of a vector (LoadFourTwice), eight frames of
// eight 24-bit channels load as frames k and k + 4 of the first four channels in one vector and
// of the last four in another, each four vectors taken apart within the halves
// (LoadFourTransposed): a vector per channel with no step across the halves, which a whole
// transpose takes after loads of its own as many.
template <class Isa, class Layout>
constexpr bool LoadsFrameHalves = Isa::Lanes == 8 && Layout::Bytes == 3 && requires {
    requires Isa::template HasLoadFourTwice<Layout>;
};

template <class Isa, class From, ULONG... K>
VX_VECTOR_INLINE void LoadFrameHalves(const BYTE* s, size_t stride, typename Isa::Vector (&v)[8],
                                      std::integer_sequence<ULONG, K...>) {
    typename Isa::Vector first[4];
    typename Isa::Vector last[4];
    Isa::template LoadFourTransposed<From>(s, stride, first);
    Isa::template LoadFourTransposed<From>(s + 4 * From::Bytes, stride, last);
    ((v[K] = first[K], v[K + 4] = last[K]), ...);
}

// The reverse: Lanes frames of the group's channels from s on transposed into Lanes frames from
// byte `at` of each mono buffer, buffer k's gain applied by step(v, k).
template <class Isa, class From, class To, bool Add, class Step, class Buffer, ULONG... K>
VX_VECTOR_INLINE void ScatterBlock(const BYTE* s, ULONG stride, Buffer* const* d, size_t at,
                                   const Step& step, std::integer_sequence<ULONG, K...>) {
    if constexpr (LoadsColumns<Isa, From>) {
        const typename Isa::Vector v[Isa::Lanes] = {
            Isa::template LoadColumn<From>(s + K * From::Bytes, stride)...};
        (StoreInto<Isa, To, Add>(static_cast<BYTE*>(d[K]) + at, step(v[K], K)), ...);
    } else if constexpr (LoadsFrameHalves<Isa, From>) {
        typename Isa::Vector v[Isa::Lanes];
        LoadFrameHalves<Isa, From>(s, stride, v, Sequence<4>{});
        (StoreInto<Isa, To, Add>(static_cast<BYTE*>(d[K]) + at, step(v[K], K)), ...);
    } else {
        typename Isa::Vector v[Isa::Lanes] = {Isa::template Load<From>(s + K * size_t{stride})...};
        Isa::Transpose(v);
        (StoreInto<Isa, To, Add>(static_cast<BYTE*>(d[K]) + at, step(v[K], K)), ...);
    }
}

template <class Isa, class From, class To, bool Add, class Step>
VX_VECTOR_TARGET ULONG ScatterFrames(const BYTE* s, ULONG stride, BYTE* const* d, ULONG frames,
                                     const Step& step) {
    constexpr ULONG Lanes = Isa::Lanes;
    // As GatherFrames: the stores through d[] may alias d[] itself.
    BYTE* p[Lanes];
    for (ULONG k = 0; k < Lanes; ++k)
        p[k] = d[k];
    const size_t block = size_t{Lanes} * stride;
    ULONG f = 0;
    for (; f + Lanes <= frames; f += Lanes, s += block)
        ScatterBlock<Isa, From, To, Add>(s, stride, p, size_t{f} * To::Bytes, step,
                                         Sequence<Lanes>{});
    return f;
}

// The frames of one pass of the groups below. Where a group's pointers fit in registers (four
// lanes), as many blocks of Lanes frames as keep the pass's frames within 16 KB, at least one
// block: each group writes (or reads) its part of every frame of the pass in turn while the pass's
// frames stay in the level-one cache. Wider levels go a block at a time, reading each group's
// pointers for each block: holding sixteen, or eight, for a pass cost more than it saved.
template <class Isa>
constexpr bool PassHoldsPointers = Isa::Lanes <= 4;

template <class Isa>
VX_VECTOR_INLINE ULONG PassFrames(ULONG stride) {
    constexpr ULONG Lanes = Isa::Lanes;
    if constexpr (!PassHoldsPointers<Isa>) {
        return Lanes;
    } else {
        constexpr size_t PassBytes = 16384;
        const size_t blocks = PassBytes / (size_t{Lanes} * stride);
        return static_cast<ULONG>(blocks > 0 ? blocks : 1) * Lanes;
    }
}

// `groups` groups of Lanes channels side by side without gains (channel k from byte `offset` of
// buffer s[k]) into frames from d on, stride bytes apart, a pass of frames at a time. Returns the
// frames done.
// The first overGroups groups' stores may run past their samples (StoreInto's Over), into the
// next channels of the frame, which the groups after them write afterwards.
// s is __restrict: the stores through d do not reach the pointers.
template <class Isa, class From, class To, bool Add, bool Over>
VX_VECTOR_INLINE void GatherGroupPass(const void* const* __restrict s, size_t offset, BYTE* d,
                                      ULONG stride, ULONG frames) {
    constexpr ULONG Lanes = Isa::Lanes;
    const size_t block = size_t{Lanes} * stride;
    if constexpr (PassHoldsPointers<Isa>) {
        const BYTE* p[Lanes];
        for (ULONG k = 0; k < Lanes; ++k)
            p[k] = static_cast<const BYTE*>(s[k]) + offset;
        const size_t end = size_t{frames} * From::Bytes;
        for (size_t at = 0; at < end; at += Lanes * From::Bytes, d += block)
            GatherBlock<Isa, From, To, Add, Over>(p, at, d, stride, Unchanged{}, Sequence<Lanes>{});
    } else {
        for (ULONG f = 0; f < frames; f += Lanes, d += block)
            GatherBlock<Isa, From, To, Add, Over>(s, offset + size_t{f} * From::Bytes, d, stride,
                                                  Unchanged{}, Sequence<Lanes>{});
    }
}

// Where the Isa stores Lanes frames of two groups of Lanes channels side by side (v[c] channel c)
// as whole frames of Layout's samples, stride bytes apart, in one step (StoreGroupPair, exactly
// their bytes), a Set of two groups without gains takes it in place of a step per group.
// Whole: the frames are the two groups' channels only, one after another (stride unused), so the
// Isa may store them as one run.
template <class Isa, class Layout>
constexpr bool StoresGroupPairs = requires {
    requires Isa::template HasStoreGroupPair<Layout>;
};

template <class Isa, class From, class To, bool Whole = false, class Buffer, ULONG... K>
VX_VECTOR_INLINE void GatherGroupPairBlock(const Buffer* s, size_t at, BYTE* d, ULONG stride,
                                           std::integer_sequence<ULONG, K...>) {
    const typename Isa::Vector v[2 * Isa::Lanes] = {
        Isa::template Load<From>(static_cast<const BYTE*>(s[K]) + at)...};
    Isa::template StoreGroupPair<To, Whole>(d, stride, v);
}

template <class Isa, class Src, class Dst, bool Add>
VX_VECTOR_TARGET ULONG GatherBlockMajor(const void* const* __restrict s, size_t offset, BYTE* d,
                                        ULONG stride, ULONG groups, ULONG overGroups,
                                        ULONG frames) {
    constexpr ULONG Lanes = Isa::Lanes;
    using From = MovedAs<Src, Src, Dst, Add>;
    using To = MovedAs<Dst, Src, Dst, Add>;
    const ULONG whole = frames / Lanes * Lanes;
    const ULONG pass = PassFrames<Isa>(stride);
    for (ULONG f = 0; f < whole; f += pass) {
        const ULONG n = !PassHoldsPointers<Isa> ? Lanes : whole - f < pass ? whole - f : pass;
        const size_t at = offset + size_t{f} * Src::Bytes;
        BYTE* frame = d + size_t{f} * stride;
        ULONG g = 0;
        if constexpr (!Add && StoresGroupPairs<Isa, To>)
            for (; g + 1 < groups; g += 2)
                for (ULONG k = 0; k < n; k += Lanes)
                    GatherGroupPairBlock<Isa, From, To>(s + g * Lanes, at + size_t{k} * From::Bytes,
                                                        frame + k * size_t{stride} +
                                                            g * Lanes * Dst::Bytes,
                                                        stride, Sequence<2 * Lanes>{});
        for (; g < overGroups; ++g)
            GatherGroupPass<Isa, From, To, Add, !Add>(s + g * Lanes, at,
                                                      frame + g * Lanes * Dst::Bytes, stride, n);
        for (; g < groups; ++g)
            GatherGroupPass<Isa, From, To, Add, false>(s + g * Lanes, at,
                                                       frame + g * Lanes * Dst::Bytes, stride, n);
    }
    return whole;
}

template <class Isa, class From, class To, bool Add>
VX_VECTOR_INLINE void ScatterGroupPass(const BYTE* s, ULONG stride, void* const* __restrict d,
                                       size_t offset, ULONG frames) {
    constexpr ULONG Lanes = Isa::Lanes;
    const size_t block = size_t{Lanes} * stride;
    if constexpr (PassHoldsPointers<Isa>) {
        BYTE* p[Lanes];
        for (ULONG k = 0; k < Lanes; ++k)
            p[k] = static_cast<BYTE*>(d[k]) + offset;
        const size_t end = size_t{frames} * To::Bytes;
        for (size_t at = 0; at < end; at += Lanes * To::Bytes, s += block)
            ScatterBlock<Isa, From, To, Add>(s, stride, p, at, UnchangedBuffer{},
                                             Sequence<Lanes>{});
    } else {
        for (ULONG f = 0; f < frames; f += Lanes, s += block)
            ScatterBlock<Isa, From, To, Add>(s, stride, d, offset + size_t{f} * To::Bytes,
                                             UnchangedBuffer{}, Sequence<Lanes>{});
    }
}

template <class Isa, class Src, class Dst, bool Add>
VX_VECTOR_TARGET ULONG ScatterBlockMajor(const BYTE* s, ULONG stride, void* const* __restrict d,
                                         size_t offset, ULONG groups, ULONG frames) {
    constexpr ULONG Lanes = Isa::Lanes;
    using From = MovedAs<Src, Src, Dst, Add>;
    using To = MovedAs<Dst, Src, Dst, Add>;
    const ULONG whole = frames / Lanes * Lanes;
    const ULONG pass = PassFrames<Isa>(stride);
    for (ULONG f = 0; f < whole; f += pass) {
        const ULONG n = !PassHoldsPointers<Isa> ? Lanes : whole - f < pass ? whole - f : pass;
        const BYTE* frame = s + size_t{f} * stride;
        const size_t at = offset + size_t{f} * Dst::Bytes;
        for (ULONG g = 0; g < groups; ++g)
            ScatterGroupPass<Isa, From, To, Add>(frame + g * Lanes * Src::Bytes, stride,
                                                 d + g * Lanes, at, n);
    }
    return whole;
}

// Interleaving Channels vectors (a power of two below Lanes) of Lanes frames each, v[c] channel
// c: rounds of Isa::Zip, each pairing v[i] with v[i + Channels / 2] into w[2i] and w[2i + 1],
// leave w[j] holding samples j × Lanes onwards of the interleaved frames. Unzip undoes a round.
// Words: the Isa's zip of the 16-bit words within each 128-bit block (ZipWords, below).
template <class Isa, bool Words>
VX_VECTOR_INLINE void ZipTwo(typename Isa::Vector a, typename Isa::Vector b,
                             typename Isa::Vector& low, typename Isa::Vector& high) {
    if constexpr (Words)
        Isa::ZipWords(a, b, low, high);
    else
        Isa::Zip(a, b, low, high);
}

template <class Isa, ULONG Channels, bool Words, ULONG... I>
VX_VECTOR_INLINE void ZipRound(typename Isa::Vector (&v)[Channels],
                               std::integer_sequence<ULONG, I...>) {
    typename Isa::Vector w[Channels];
    (ZipTwo<Isa, Words>(v[I], v[I + Channels / 2], w[2 * I], w[2 * I + 1]), ...);
    ((v[I] = w[I], v[I + Channels / 2] = w[I + Channels / 2]), ...);
}

template <class Isa, ULONG Channels, ULONG... I>
VX_VECTOR_INLINE void UnzipRound(typename Isa::Vector (&v)[Channels],
                                 std::integer_sequence<ULONG, I...>) {
    typename Isa::Vector w[Channels];
    (Isa::Unzip(v[2 * I], v[2 * I + 1], w[I], w[I + Channels / 2]), ...);
    ((v[I] = w[I], v[I + Channels / 2] = w[I + Channels / 2]), ...);
}

// Whether the Isa interleaves three vectors (Zip3) and takes them apart again (Unzip3).
template <class Isa>
constexpr bool HasZip3 = requires(typename Isa::Vector (&v)[3]) {
    Isa::Zip3(v);
    Isa::Unzip3(v);
};

// log2(Channels) rounds, one per instantiation; three channels in one step of the Isa's; six as
// two threes (the even channels and the odd ones) zipped together; Lanes channels, a vector per
// frame, by the Isa's transpose, and four by its own step where it has one (Interleave4,
// Deinterleave4): fewer steps than rounds of zips that cross the vector's halves.
template <class Isa, ULONG Channels, ULONG Round = 1>
VX_VECTOR_INLINE void Interleave(typename Isa::Vector (&v)[Channels]) {
    if constexpr (Channels == Isa::Lanes) {
        Isa::Transpose(v);
    } else if constexpr (Channels == 4 && requires { Isa::Interleave4(v); }) {
        Isa::Interleave4(v);
    } else if constexpr (Channels == 3) {
        Isa::Zip3(v);
    } else if constexpr (Channels == 6) {
        typename Isa::Vector even[3] = {v[0], v[2], v[4]};
        typename Isa::Vector odd[3] = {v[1], v[3], v[5]};
        Isa::Zip3(even);
        Isa::Zip3(odd);
        Isa::Zip(even[0], odd[0], v[0], v[1]);
        Isa::Zip(even[1], odd[1], v[2], v[3]);
        Isa::Zip(even[2], odd[2], v[4], v[5]);
    } else if constexpr (Round < Channels) {
        ZipRound<Isa, Channels, false>(v, Sequence<Channels / 2>{});
        Interleave<Isa, Channels, 2 * Round>(v);
    }
}

template <class Isa, ULONG Channels, ULONG Round = 1>
VX_VECTOR_INLINE void Deinterleave(typename Isa::Vector (&v)[Channels]) {
    if constexpr (Channels == Isa::Lanes) {
        Isa::Transpose(v);
    } else if constexpr (Channels == 4 && requires { Isa::Deinterleave4(v); }) {
        Isa::Deinterleave4(v);
    } else if constexpr (Channels == 3) {
        Isa::Unzip3(v);
    } else if constexpr (Channels == 6) {
        typename Isa::Vector even[3];
        typename Isa::Vector odd[3];
        Isa::Unzip(v[0], v[1], even[0], odd[0]);
        Isa::Unzip(v[2], v[3], even[1], odd[1]);
        Isa::Unzip(v[4], v[5], even[2], odd[2]);
        Isa::Unzip3(even);
        Isa::Unzip3(odd);
        for (ULONG k = 0; k < 3; ++k) {
            v[2 * k] = even[k];
            v[2 * k + 1] = odd[k];
        }
    } else if constexpr (Round < Channels) {
        UnzipRound<Isa, Channels>(v, Sequence<Channels / 2>{});
        Deinterleave<Isa, Channels, 2 * Round>(v);
    }
}

// Whole frames of Channels (fewer than Lanes) channels from Channels mono buffers, Lanes frames
// at a time: each buffer's Lanes frames loaded, changed by step(v, c) and interleaved into
// Channels vectors.
template <class Isa, class From, ULONG Channels, class Step, ULONG... K>
VX_VECTOR_INLINE void InterleavedFrames(typename Isa::Vector (&v)[Channels], const BYTE* const* s,
                                        size_t at, const Step& step,
                                        std::integer_sequence<ULONG, K...>) {
    ((v[K] = step(Isa::template Load<From>(s[K] + at), K)), ...);
    Interleave<Isa, Channels>(v);
}

template <class Isa, class From, ULONG Channels, ULONG Blocks, class Step, ULONG... B>
VX_VECTOR_INLINE void InterleavedBlocks(typename Isa::Vector (&block)[Blocks][Channels],
                                        const BYTE* const* s, size_t at, const Step& step,
                                        std::integer_sequence<ULONG, B...>) {
    (InterleavedFrames<Isa, From>(block[B], s, at + B * Isa::Lanes * From::Bytes, step,
                                  Sequence<Channels>{}),
     ...);
}

// Whether the Isa stores Lanes frames of Channels channels, v[c] channel c, as whole frames of
// Layout's samples in one step (StoreFrames, exactly their bytes), interleaving on the way.
template <class Isa, class Layout, ULONG Channels>
constexpr bool StoresFrames = requires {
    requires Isa::template HasStoreFrames<Layout, Channels>;
};

// Whether the Isa gathers whole frames of Channels channels of working values (32-bit samples as
// the mono buffers hold them) straight into Layout's frames, in a loop of its own over as many
// frames at a time as it takes (GatherFrames: returns the frames done, exactly their bytes
// stored).
template <class Isa, class From, class To, ULONG Channels>
constexpr bool GathersFrames = requires {
    requires std::is_same_v<From, SampleLayout::S32LE>;
    requires Isa::template HasGatherFrames<To, Channels>;
};

// A Set of Lanes frames of Lanes channels where the Isa has a store for the vectors as the
// transpose leaves them, and no StoreFrames for them (which takes them first).
template <class Isa, class To, bool Add, ULONG Channels, ULONG Blocks>
constexpr bool StoresUntransposed = !Add && Blocks == 1 && Channels == Isa::Lanes &&
                                    StoresTransposed<Isa, To> && !StoresFrames<Isa, To, Channels>;

// Over: each frame's store may overwrite the 8 bytes after it (StoreTransposed), which the next
// frame's store, or the next block's, writes again.
template <class Isa, class From, class To, bool Add, ULONG Channels, ULONG Blocks,
          bool Over = false, class Step, ULONG... K>
VX_VECTOR_INLINE void GatherFramesBlock(const BYTE* const* s, size_t at, BYTE* d, const Step& step,
                                        std::integer_sequence<ULONG, K...> run) {
    if constexpr (!Add && Blocks == 1 && StoresFrames<Isa, To, Channels>) {
        const typename Isa::Vector v[Channels] = {step(Isa::template Load<From>(s[K] + at), K)...};
        Isa::template StoreFrames<To, Channels>(d, v);
        return;
    } else if constexpr (StoresUntransposed<Isa, To, Add, Channels, Blocks>) {
        typename Isa::Vector v[Channels] = {step(Isa::template Load<From>(s[K] + at), K)...};
        Isa::template StoreTransposed<To, Over>(d, Channels * To::Bytes, v);
        return;
    }
    typename Isa::Vector block[Blocks][Channels];
    InterleavedBlocks<Isa, From>(block, s, at, step, Sequence<Blocks>{});
    typename Isa::Vector v[Blocks * Channels] = {block[K / Channels][K % Channels]...};
    StoreRun<Isa, To, Add>(d, v, run);
}

// Whether the Isa loads Lanes frames of Channels channels of Layout's samples as a vector per
// channel in one step (LoadFrames, reading exactly their bytes), deinterleaving on the way.
template <class Isa, class Layout, ULONG Channels>
constexpr bool LoadsFrames = requires {
    requires Isa::template HasLoadFrames<Layout, Channels>;
};

template <class Isa, class From, class To, bool Add, ULONG Channels, class Step, ULONG... K>
VX_VECTOR_INLINE void ScatterFramesBlock(const BYTE* s, BYTE* const* d, size_t at, const Step& step,
                                         std::integer_sequence<ULONG, K...>) {
    if constexpr (LoadsFrames<Isa, From, Channels>) {
        typename Isa::Vector v[Channels];
        Isa::template LoadFrames<From, Channels>(s, v);
        (StoreInto<Isa, To, Add>(d[K] + at, step(v[K], K)), ...);
    } else if constexpr (LoadsColumns<Isa, From>) {
        const typename Isa::Vector v[Channels] = {
            Isa::template LoadColumn<From>(s + K * From::Bytes, Channels * From::Bytes)...};
        (StoreInto<Isa, To, Add>(d[K] + at, step(v[K], K)), ...);
    } else if constexpr (Channels == Isa::Lanes && LoadsFrameHalves<Isa, From>) {
        typename Isa::Vector v[Channels];
        LoadFrameHalves<Isa, From>(s, Channels * From::Bytes, v, Sequence<4>{});
        (StoreInto<Isa, To, Add>(d[K] + at, step(v[K], K)), ...);
    } else {
        typename Isa::Vector v[Channels] = {
            Isa::template Load<From>(s + K * Isa::Lanes * From::Bytes)...};
        Deinterleave<Isa, Channels>(v);
        (StoreInto<Isa, To, Add>(d[K] + at, step(v[K], K)), ...);
    }
}

// Two channels two blocks at a time where the Isa stores four vectors in one step, then one.
// The loops step a byte offset into the mono buffers and a pointer into the frames, with no frame
// count for each block to multiply into both.
template <class Isa, class From, class To, bool Add, ULONG Channels, class Step>
VX_VECTOR_INLINE ULONG GatherWholeFrames(const BYTE* const* s, BYTE* d, ULONG frames,
                                         const Step& step) {
    constexpr size_t Block = Isa::Lanes * From::Bytes;
    constexpr size_t FrameBlock = Isa::Lanes * Channels * To::Bytes;
    constexpr ULONG Blocks = StoresFour<Isa, To> && Channels == 2 ? 2 : 1;
    ULONG f = 0;
    if constexpr (!Add && std::is_same_v<Step, UnchangedBuffer> &&
                  GathersFrames<Isa, From, To, Channels>)
        f = Isa::template GatherFrames<To, Channels>(s, d, frames);
    const size_t end = size_t{frames} * From::Bytes;
    size_t at = size_t{f} * From::Bytes;
    d += size_t{f} * Channels * To::Bytes;
    if constexpr (Channels == Isa::Lanes && StoresUntransposed<Isa, To, Add, Channels, 1>) {
        // Every block but the last stores over the next block's first frame.
        for (; at + Block < end; at += Block, d += FrameBlock)
            GatherFramesBlock<Isa, From, To, Add, Channels, 1, true>(s, at, d, step,
                                                                     Sequence<Channels>{});
    }
    for (; at + Blocks * Block <= end; at += Blocks * Block, d += Blocks * FrameBlock)
        GatherFramesBlock<Isa, From, To, Add, Channels, Blocks>(s, at, d, step,
                                                                Sequence<Blocks * Channels>{});
    if (Blocks > 1 && at + Block <= end) {
        GatherFramesBlock<Isa, From, To, Add, Channels, 1>(s, at, d, step, Sequence<Channels>{});
        at += Block;
    }
    return static_cast<ULONG>(at / From::Bytes);
}

// Frames of Lanes / 2 channels where the Isa loads a frame into each half of a vector
// (LoadFourTwice): frames k and k + Lanes / 2 of a block in vector k, taken apart within the
// halves (LoadFourTransposed), with no step across them. The loads read only the block's frames, so
// a call of whole blocks takes no narrower level for its last frames.
template <class Isa, class Layout>
constexpr bool LoadsFourTwice = requires {
    requires Isa::template HasLoadFourTwice<Layout>;
};

template <class Isa, class From, class To, bool Add, ULONG Channels, class Step, ULONG... K>
VX_VECTOR_INLINE void ScatterHalvesBlock(const BYTE* s, BYTE* const* d, size_t at, const Step& step,
                                         std::integer_sequence<ULONG, K...>) {
    typename Isa::Vector v[Channels];
    Isa::template LoadFourTransposed<From>(s, Channels * From::Bytes, v);
    (StoreInto<Isa, To, Add>(d[K] + at, step(v[K], K)), ...);
}

// Four 32-bit channels load whole vectors and take them apart (Deinterleave4): a load per frame
// and its insert (LoadFourTwice) take twice the loads, which then bind the loop.
template <class Isa, class From, class To, bool Add, ULONG Channels, class Step>
VX_VECTOR_INLINE ULONG ScatterWholeFrames(const BYTE* s, BYTE* const* d, ULONG frames,
                                          const Step& step) {
    constexpr size_t FrameBlock = Isa::Lanes * Channels * From::Bytes;
    constexpr size_t Block = Isa::Lanes * To::Bytes;
    const size_t end = size_t{frames / Isa::Lanes} * Block;
    size_t at = 0;
    if constexpr (2 * Channels == Isa::Lanes && Channels == 4 &&
                  !std::is_same_v<From, SampleLayout::S32LE> && LoadsFourTwice<Isa, From>) {
        for (; at < end; at += Block, s += FrameBlock)
            ScatterHalvesBlock<Isa, From, To, Add, Channels>(s, d, at, step, Sequence<Channels>{});
    } else {
        for (; at < end; at += Block, s += FrameBlock)
            ScatterFramesBlock<Isa, From, To, Add, Channels>(s, d, at, step, Sequence<Channels>{});
    }
    return frames / Isa::Lanes * Isa::Lanes;
}

// A gain per mono buffer of a scatter.
template <class Isa, ULONG Count = Isa::Lanes>
struct TimesBufferGain {
    typename Isa::GainLanes gains[Count];
    VX_VECTOR_INLINE typename Isa::Vector operator()(typename Isa::Vector w, ULONG k) const {
        return Isa::template MulGain<HighWord::Any>(w, gains[k]);
    }
};

template <class Isa, ULONG Count = Isa::Lanes>
VX_VECTOR_INLINE TimesBufferGain<Isa, Count> BufferGains(const Gain* gains) {
    TimesBufferGain<Isa, Count> step;
    for (ULONG k = 0; k < Count; ++k)
        step.gains[k] = Isa::SplitGain(gains[k]);
    return step;
}

// The frames or channels that a vector form leaves: the narrower level's (its entry for Entry
// channels where Entry is not 0, where there is a narrower level), else the plain kernels'.
template <class Isa, class Src, class Dst, bool Add, ULONG Entry = 0>
VX_VECTOR_TARGET LONG GatherRest(const void* const* sources, ULONG sourceOffset, BYTE* d,
                                 ULONG stride, ULONG channels, ULONG frames, const Gain* gains) {
    if constexpr (!Isa::HasNarrower)
        return GatherSamples<Src, Dst, Add>(sources, sourceOffset, d, stride, channels, frames,
                                            gains);
    else if constexpr (Entry != 0)
        return Isa::Narrower().gatherFor[EntryOf(Entry)][Add][PairIndexOf<Src, Dst>](
            sources, sourceOffset, d, stride, channels, frames, gains);
    else
        return Isa::Narrower().gather[Add][PairIndexOf<Src, Dst>](sources, sourceOffset, d, stride,
                                                                  channels, frames, gains);
}

template <class Isa, class Src, class Dst, bool Add, ULONG Entry = 0>
VX_VECTOR_TARGET LONG ScatterRest(const BYTE* s, ULONG stride, void* const* destinations,
                                  ULONG destinationOffset, ULONG channels, ULONG frames,
                                  const Gain* gains) {
    if constexpr (!Isa::HasNarrower)
        return ScatterSamples<Src, Dst, Add>(s, stride, destinations, destinationOffset, channels,
                                             frames, gains);
    else if constexpr (Entry != 0)
        return Isa::Narrower().scatterFor[EntryOf(Entry)][Add][PairIndexOf<Src, Dst>](
            s, stride, destinations, destinationOffset, channels, frames, gains);
    else
        return Isa::Narrower().scatter[Add][PairIndexOf<Src, Dst>](
            s, stride, destinations, destinationOffset, channels, frames, gains);
}

// Whole frames of Channels channels (a power of two below Lanes, or 6) from as many mono buffers,
// Lanes frames at a time: Channels vectors of interleaved samples. The frames after the last whole
// Lanes take the narrower level (where there is one) or the plain kernels, as does a call whose
// gains the vector product cannot reproduce.
template <class Isa, class Src, class Dst, bool Add, ULONG Channels>
VX_VECTOR_OUTLINE LONG GatherWhole(const void* const* sources, ULONG sourceOffset, BYTE* d,
                                   ULONG frames, const Gain* gains) {
    const BYTE* s[Channels];
    OffsetPointers(s, sources, sourceOffset, Sequence<Channels>{});
    ULONG done = 0;
    if (AllUnity(gains, Channels)) {
        done = GatherWholeFrames<Isa, MovedAs<Src, Src, Dst, Add>, MovedAs<Dst, Src, Dst, Add>, Add,
                                 Channels>(s, d, frames, UnchangedBuffer{});
    } else if (ProductMatches<Src, Dst, Add>(gains, Channels)) {
        done = GatherWholeFrames<Isa, Src, Dst, Add, Channels>(s, d, frames,
                                                               BufferGains<Isa, Channels>(gains));
    }
    if (done == frames)
        return 0;
    return GatherRest<Isa, Src, Dst, Add>(sources, sourceOffset + done * Src::Bytes,
                                          d + size_t{done} * Channels * Dst::Bytes,
                                          Channels * Dst::Bytes, Channels, frames - done, gains);
}

template <class Isa, class Src, class Dst, bool Add, ULONG Channels>
VX_VECTOR_OUTLINE LONG ScatterWhole(const BYTE* s, void* const* destinations,
                                    ULONG destinationOffset, ULONG frames, const Gain* gains) {
    BYTE* d[Channels];
    OffsetPointers(d, destinations, destinationOffset, Sequence<Channels>{});
    ULONG done = 0;
    if (AllUnity(gains, Channels)) {
        done = ScatterWholeFrames<Isa, MovedAs<Src, Src, Dst, Add>, MovedAs<Dst, Src, Dst, Add>,
                                  Add, Channels>(s, d, frames, UnchangedBuffer{});
    } else if (ProductMatches<Src, Dst, Add>(gains, Channels)) {
        done = ScatterWholeFrames<Isa, Src, Dst, Add, Channels>(s, d, frames,
                                                                BufferGains<Isa, Channels>(gains));
    }
    if (done == frames)
        return 0;
    return ScatterRest<Isa, Src, Dst, Add>(
        s + size_t{done} * Channels * Src::Bytes, Channels * Src::Bytes, destinations,
        destinationOffset + done * Dst::Bytes, Channels, frames - done, gains);
}

// Whole frames of more than Lanes / 2 channels but fewer than Lanes, Lanes frames at a time
// through the transpose: buffer k < channels in lane k, the last buffer again in the lanes above.
// Each frame's store of Lanes samples runs into the next frame, which the next store (or the
// frames after the last block, done after it) writes again; adding, the lanes above the channels
// add nothing, so the next frame's load sees its samples unchanged. So a block needs a frame after
// it: the blocks stop short of the last frame.
template <class Isa, class From, class To, bool Add, class Step, ULONG... K>
VX_VECTOR_INLINE void GatherPartBlock(const BYTE* const* s, size_t at, BYTE* d, ULONG stride,
                                      const Step& step, typename Isa::Vector kept,
                                      std::integer_sequence<ULONG, K...>) {
    typename Isa::Vector v[Isa::Lanes] = {step(Isa::template Load<From>(s[K] + at), K)...};
    Isa::Transpose(v);
    if constexpr (Add)
        (StoreInto<Isa, To, Add>(d + K * size_t{stride}, Isa::And(v[K], kept)), ...);
    else
        (StoreInto<Isa, To, Add>(d + K * size_t{stride}, v[K]), ...);
}

template <class Isa, class From, class To, bool Add, class Step>
VX_VECTOR_TARGET ULONG GatherPartFrames(const BYTE* const* s, BYTE* d, ULONG stride, ULONG frames,
                                        typename Isa::Vector kept, const Step& step) {
    constexpr ULONG Lanes = Isa::Lanes;
    ULONG f = 0;
    for (; f + Lanes < frames; f += Lanes)
        GatherPartBlock<Isa, From, To, Add>(s, size_t{f} * From::Bytes, d + size_t{f} * stride,
                                            stride, step, kept, Sequence<Lanes>{});
    return f;
}

// The reverse: each frame's load of Lanes samples runs into the next frame, whose samples land in
// lanes that are not stored.
template <class Isa, class From, class To, bool Add, class Step, ULONG... K>
VX_VECTOR_INLINE void ScatterPartBlock(const BYTE* s, ULONG stride, BYTE* const* d, size_t at,
                                       ULONG channels, const Step& step,
                                       std::integer_sequence<ULONG, K...>) {
    typename Isa::Vector v[Isa::Lanes] = {Isa::template Load<From>(s + K * size_t{stride})...};
    Isa::Transpose(v);
    ((K < channels ? StoreInto<Isa, To, Add>(d[K] + at, step(v[K], K)) : void()), ...);
}

template <class Isa, class From, class To, bool Add, class Step>
VX_VECTOR_TARGET ULONG ScatterPartFrames(const BYTE* s, ULONG stride, BYTE* const* d,
                                         ULONG channels, ULONG frames, const Step& step) {
    constexpr ULONG Lanes = Isa::Lanes;
    ULONG f = 0;
    for (; f + Lanes < frames; f += Lanes)
        ScatterPartBlock<Isa, From, To, Add>(s + size_t{f} * stride, stride, d,
                                             size_t{f} * To::Bytes, channels, step,
                                             Sequence<Lanes>{});
    return f;
}

// A gain per lane for the part forms: the channels' own, the last channel's above them.
template <class Isa>
VX_VECTOR_INLINE TimesBufferGain<Isa> PartGains(const Gain* gains, ULONG channels) {
    TimesBufferGain<Isa> step;
    for (ULONG k = 0; k < Isa::Lanes; ++k)
        step.gains[k] = Isa::SplitGain(gains[k < channels ? k : channels - 1]);
    return step;
}

template <class Isa, class Src, class Dst, bool Add>
VX_VECTOR_OUTLINE LONG GatherPart(const void* const* sources, ULONG sourceOffset, BYTE* d,
                                  ULONG channels, ULONG frames, const Gain* gains) {
    constexpr ULONG Lanes = Isa::Lanes;
    const BYTE* s[Lanes];
    ULONG kept[Lanes];
    for (ULONG k = 0; k < Lanes; ++k) {
        s[k] = static_cast<const BYTE*>(sources[k < channels ? k : channels - 1]) + sourceOffset;
        kept[k] = k < channels ? 0xFFFFFFFF : 0;
    }
    const auto keptLanes =
        Isa::template Load<SampleLayout::S32LE>(reinterpret_cast<const BYTE*>(kept));
    const ULONG stride = channels * Dst::Bytes;
    ULONG done = 0;
    if (AllUnity(gains, channels))
        done = GatherPartFrames<Isa, MovedAs<Src, Src, Dst, Add>, MovedAs<Dst, Src, Dst, Add>, Add>(
            s, d, stride, frames, keptLanes, UnchangedBuffer{});
    else if (ProductMatches<Src, Dst, Add>(gains, channels))
        done = GatherPartFrames<Isa, Src, Dst, Add>(s, d, stride, frames, keptLanes,
                                                    PartGains<Isa>(gains, channels));
    if (done == frames)
        return 0;
    return GatherRest<Isa, Src, Dst, Add>(sources, sourceOffset + done * Src::Bytes,
                                          d + size_t{done} * stride, stride, channels,
                                          frames - done, gains);
}

template <class Isa, class Src, class Dst, bool Add>
VX_VECTOR_OUTLINE LONG ScatterPart(const BYTE* s, void* const* destinations,
                                   ULONG destinationOffset, ULONG channels, ULONG frames,
                                   const Gain* gains) {
    constexpr ULONG Lanes = Isa::Lanes;
    BYTE* d[Lanes];
    for (ULONG k = 0; k < Lanes; ++k)
        d[k] =
            static_cast<BYTE*>(destinations[k < channels ? k : channels - 1]) + destinationOffset;
    const ULONG stride = channels * Src::Bytes;
    ULONG done = 0;
    if (AllUnity(gains, channels))
        done =
            ScatterPartFrames<Isa, MovedAs<Src, Src, Dst, Add>, MovedAs<Dst, Src, Dst, Add>, Add>(
                s, stride, d, channels, frames, UnchangedBuffer{});
    else if (ProductMatches<Src, Dst, Add>(gains, channels))
        done = ScatterPartFrames<Isa, Src, Dst, Add>(s, stride, d, channels, frames,
                                                     PartGains<Isa>(gains, channels));
    if (done == frames)
        return 0;
    return ScatterRest<Isa, Src, Dst, Add>(s + size_t{done} * stride, stride, destinations,
                                           destinationOffset + done * Dst::Bytes, channels,
                                           frames - done, gains);
}

// The whole-frame forms for the channel counts that have one (below Lanes, powers of two; 6
// where the Isa has Zip3); -1 for the others.
template <class Isa, class Src, class Dst, bool Add, ULONG Channels = 1>
VX_VECTOR_TARGET LONG GatherWholeOf(const void* const* sources, ULONG sourceOffset, BYTE* d,
                                    ULONG channels, ULONG frames, const Gain* gains) {
    if constexpr (Channels == 1 && HasZip3<Isa>)
        if (channels == 6)
            return GatherWhole<Isa, Src, Dst, Add, 6>(sources, sourceOffset, d, frames, gains);
    if constexpr (Channels >= Isa::Lanes) {
        return -1;
    } else {
        if (channels == Channels)
            return GatherWhole<Isa, Src, Dst, Add, Channels>(sources, sourceOffset, d, frames,
                                                             gains);
        return GatherWholeOf<Isa, Src, Dst, Add, 2 * Channels>(sources, sourceOffset, d, channels,
                                                               frames, gains);
    }
}

template <class Isa, class Src, class Dst, bool Add, ULONG Channels = 1>
VX_VECTOR_TARGET LONG ScatterWholeOf(const BYTE* s, void* const* destinations,
                                     ULONG destinationOffset, ULONG channels, ULONG frames,
                                     const Gain* gains) {
    if constexpr (Channels == 1 && HasZip3<Isa>)
        if (channels == 6)
            return ScatterWhole<Isa, Src, Dst, Add, 6>(s, destinations, destinationOffset, frames,
                                                       gains);
    if constexpr (Channels >= Isa::Lanes) {
        return -1;
    } else {
        if (channels == Channels)
            return ScatterWhole<Isa, Src, Dst, Add, Channels>(s, destinations, destinationOffset,
                                                              frames, gains);
        return ScatterWholeOf<Isa, Src, Dst, Add, 2 * Channels>(s, destinations, destinationOffset,
                                                                channels, frames, gains);
    }
}

// Frames of 2 × Pairs 16-bit samples (Pairs a power of two, or 3) hold each two channels' samples
// as one 32-bit word: a gather joins the two channels' top words into one lane and interleaves the
// Pairs vectors of joined words as whole frames of Pairs channels, each vector then stored (or
// added, modulo 2^16 per sample) whole as words; a scatter takes the words apart again (the low
// word shifted up, the high word masked), each a working value.
// Lanes frames of channels 2k and 2k + 1 from byte `at` of their mono buffers, each changed by
// step, joined into one vector of word pairs.
template <class Isa, class From, class Step, class Buffer>
VX_VECTOR_INLINE typename Isa::Vector JoinedPair(const Buffer* s, size_t at, const Step& step,
                                                 ULONG k) {
    return Isa::JoinTopWords(
        step(Isa::template Load<From>(static_cast<const BYTE*>(s[2 * k]) + at), 2 * k),
        step(Isa::template Load<From>(static_cast<const BYTE*>(s[2 * k + 1]) + at), 2 * k + 1));
}

// The reverse: a vector of word pairs into channels 2k and 2k + 1.
template <class Isa, class To, bool Add, class Step, class Buffer>
VX_VECTOR_INLINE void StorePair(Buffer* const* d, size_t at, typename Isa::Vector v,
                                typename Isa::Vector high, const Step& step, ULONG k) {
    StoreInto<Isa, To, Add>(static_cast<BYTE*>(d[2 * k]) + at, step(Isa::ShiftLeft16(v), 2 * k));
    StoreInto<Isa, To, Add>(static_cast<BYTE*>(d[2 * k + 1]) + at,
                            step(Isa::And(v, high), 2 * k + 1));
}

// Whether the Isa takes the top words of 2 × Pairs vectors of working values straight into
// Pairs vectors of whole frames (InterleaveTopWords), in place of joining each two channels and
// interleaving the joined vectors.
template <class Isa, ULONG Pairs>
constexpr bool InterleavesTopWords = requires(typename Isa::Vector (&v)[2 * Pairs]) {
    Isa::InterleaveTopWords(v);
};

template <class Isa, class From, class To, bool Add, ULONG Pairs, class Step, ULONG... K>
VX_VECTOR_INLINE void GatherTopWordsBlock(const BYTE* const* s, size_t at, BYTE* d,
                                          const Step& step, std::integer_sequence<ULONG, K...>) {
    typename Isa::Vector v[2 * Pairs] = {step(Isa::template Load<From>(s[K] + at), K)...};
    Isa::InterleaveTopWords(v);
    ((K < Pairs ? StoreWordsInto<Isa, To, Add>(d + K * Isa::Lanes * 4, v[K]) : void()), ...);
}

template <class Isa, class From, class To, bool Add, ULONG Pairs, class Step, ULONG... K>
VX_VECTOR_INLINE void GatherPairsBlock(const BYTE* const* s, size_t at, BYTE* d, const Step& step,
                                       std::integer_sequence<ULONG, K...>) {
    if constexpr (InterleavesTopWords<Isa, Pairs>) {
        GatherTopWordsBlock<Isa, From, To, Add, Pairs>(s, at, d, step, Sequence<2 * Pairs>{});
    } else {
        typename Isa::Vector v[Pairs] = {JoinedPair<Isa, From>(s, at, step, K)...};
        Interleave<Isa, Pairs>(v);
        (StoreWordsInto<Isa, To, Add>(d + K * Isa::Lanes * 4, v[K]), ...);
    }
}

template <class Isa, class From, class To, bool Add, ULONG Pairs, class Step, ULONG... K>
VX_VECTOR_INLINE void ScatterPairsBlock(const BYTE* s, BYTE* const* d, size_t at, const Step& step,
                                        typename Isa::Vector high,
                                        std::integer_sequence<ULONG, K...>) {
    typename Isa::Vector v[Pairs] = {LoadWordsOf<Isa, From>(s + K * Isa::Lanes * 4)...};
    Deinterleave<Isa, Pairs>(v);
    (StorePair<Isa, To, Add>(d, at, v[K], high, step, K), ...);
}

// Two channels (one pair) go two blocks a step on a frame count, which sets up in fewer registers
// than a byte offset and its end, for the shortest calls; more pairs step a byte offset into the
// mono buffers and a pointer into the frames, up to the offset after the last whole block.
template <class Isa, class From, class To, bool Add, ULONG Pairs, class Step>
VX_VECTOR_INLINE ULONG GatherPairFrames(const BYTE* const* s, BYTE* d, ULONG frames,
                                        const Step& step) {
    constexpr ULONG Lanes = Isa::Lanes;
    if constexpr (Pairs == 1) {
        ULONG f = 0;
        for (; f + 2 * Lanes <= frames; f += 2 * Lanes)
            for (ULONG b = 0; b < 2; ++b)
                GatherPairsBlock<Isa, From, To, Add, 1>(s, size_t{f + b * Lanes} * From::Bytes,
                                                        d + size_t{f + b * Lanes} * 4, step,
                                                        Sequence<1>{});
        if (f + Lanes <= frames) {
            GatherPairsBlock<Isa, From, To, Add, 1>(s, size_t{f} * From::Bytes, d + size_t{f} * 4,
                                                    step, Sequence<1>{});
            f += Lanes;
        }
        return f;
    } else {
        constexpr size_t Block = Lanes * From::Bytes;
        const size_t end = size_t{frames / Lanes} * Block;
        size_t at = 0;
        for (; at < end; at += Block, d += Lanes * Pairs * 4)
            GatherPairsBlock<Isa, From, To, Add, Pairs>(s, at, d, step, Sequence<Pairs>{});
        return static_cast<ULONG>(at / From::Bytes);
    }
}

template <class Isa, class From, class To, bool Add, ULONG Pairs, class Step>
VX_VECTOR_INLINE ULONG ScatterPairFrames(const BYTE* s, BYTE* const* d, ULONG frames,
                                         const Step& step) {
    constexpr ULONG Lanes = Isa::Lanes;
    const auto high = Isa::Broadcast(0xFFFF0000);
    if constexpr (Pairs == 1) {
        ULONG f = 0;
        for (; f + 2 * Lanes <= frames; f += 2 * Lanes)
            for (ULONG b = 0; b < 2; ++b)
                ScatterPairsBlock<Isa, From, To, Add, 1>(s + size_t{f + b * Lanes} * 4, d,
                                                         size_t{f + b * Lanes} * To::Bytes, step,
                                                         high, Sequence<1>{});
        if (f + Lanes <= frames) {
            ScatterPairsBlock<Isa, From, To, Add, 1>(s + size_t{f} * 4, d, size_t{f} * To::Bytes,
                                                     step, high, Sequence<1>{});
            f += Lanes;
        }
        return f;
    } else {
        constexpr size_t Block = Lanes * To::Bytes;
        const size_t end = size_t{frames / Lanes} * Block;
        size_t at = 0;
        for (; at < end; at += Block, s += Lanes * Pairs * 4)
            ScatterPairsBlock<Isa, From, To, Add, Pairs>(s, d, at, step, high, Sequence<Pairs>{});
        return static_cast<ULONG>(at / To::Bytes);
    }
}

// Between two 16-bit layouts without gains, whole frames of Channels (a power of two) channels
// move as whole vectors of words, 2 × Lanes frames at a time, where the Isa zips words within its
// 128-bit blocks (ZipWords) and exchanges blocks between two vectors (ExchangeHalves). A zip round
// (each v[i] zipped with v[i + Channels / 2] into w[2i] and w[2i + 1]) rotates the bits of a word's
// place (its vector, then its word within the block) left by one: log2(Channels) rounds interleave
// each block's frames, and 3 more (a block holds 8 words) take them apart again. The two blocks
// of a vector hold frames f to f + 7 and f + 8 to f + 15; exchanging halves puts them in order.
// Frames at a frame stride take 3 rounds over 8 channels (the transpose within each block), each
// block then one frame's 8 samples, loaded and stored where the frame lies (LoadHalves,
// StoreHalves).
template <class Isa>
constexpr bool ZipsWords = requires(typename Isa::Vector a, typename Isa::Vector& r, BYTE* p) {
    Isa::ZipWords(a, a, r, r);
    Isa::ExchangeHalves(a, a, r, r);
    Isa::StoreHalves(p, p, a);
    r = Isa::LoadHalves(p, p);
};

template <class Isa, ULONG Channels, ULONG Rounds>
VX_VECTOR_INLINE void WordZipRounds(typename Isa::Vector (&v)[Channels]) {
    if constexpr (Rounds > 0) {
        ZipRound<Isa, Channels, true>(v, Sequence<Channels / 2>{});
        WordZipRounds<Isa, Channels, Rounds - 1>(v);
    }
}

// Gathering, the halves of v[2k] and v[2k + 1] into v[k] and v[k + Channels / 2]; scattering
// (Split), the reverse.
template <class Isa, ULONG Channels, bool Split, ULONG... K>
VX_VECTOR_INLINE void ExchangeHalves(typename Isa::Vector (&v)[Channels],
                                     std::integer_sequence<ULONG, K...>) {
    typename Isa::Vector w[Channels];
    if constexpr (Split) {
        (Isa::ExchangeHalves(v[K], v[K + Channels / 2], w[2 * K], w[2 * K + 1]), ...);
    } else {
        (Isa::ExchangeHalves(v[2 * K], v[2 * K + 1], w[K], w[K + Channels / 2]), ...);
    }
    ((v[K] = w[K], v[K + Channels / 2] = w[K + Channels / 2]), ...);
}

constexpr ULONG Log2(ULONG n) {
    return n <= 1 ? 0 : 1 + Log2(n / 2);
}

template <class Isa, class From, class To, bool Add, ULONG Channels, ULONG... K>
VX_VECTOR_INLINE void GatherWordsBlock(const BYTE* const* s, size_t at, BYTE* d,
                                       std::integer_sequence<ULONG, K...> channels) {
    typename Isa::Vector v[Channels] = {LoadWordsOf<Isa, From>(s[K] + at)...};
    WordZipRounds<Isa, Channels, Log2(Channels)>(v);
    ExchangeHalves<Isa, Channels, false>(v, Sequence<Channels / 2>{});
    (StoreWordsInto<Isa, To, Add>(d + K * Isa::Lanes * 4, v[K]), ...);
    (void)channels;
}

template <class Isa, class From, class To, bool Add, ULONG Channels, ULONG... K>
VX_VECTOR_INLINE void ScatterWordsBlock(const BYTE* s, BYTE* const* d, size_t at,
                                        std::integer_sequence<ULONG, K...> channels) {
    typename Isa::Vector v[Channels] = {LoadWordsOf<Isa, From>(s + K * Isa::Lanes * 4)...};
    ExchangeHalves<Isa, Channels, true>(v, Sequence<Channels / 2>{});
    WordZipRounds<Isa, Channels, 3>(v);
    (StoreWordsInto<Isa, To, Add>(d[K] + at, v[K]), ...);
    (void)channels;
}

// The 16 bytes of each half of a vector of words as the samples at low and high (each word in
// little-endian order), and the reverse.
template <class Isa, class From>
VX_VECTOR_INLINE typename Isa::Vector LoadHalvesOf(const BYTE* low, const BYTE* high) {
    const auto v = Isa::LoadHalves(low, high);
    if constexpr (std::is_same_v<From, SampleLayout::S16BE>)
        return Isa::SwapBytes16(v);
    else
        return v;
}

template <class Isa, class To, bool Add>
VX_VECTOR_INLINE void StoreHalvesInto(BYTE* low, BYTE* high, typename Isa::Vector v) {
    if constexpr (Add)
        v = Isa::AddWords(v, LoadHalvesOf<Isa, To>(low, high));
    if constexpr (std::is_same_v<To, SampleLayout::S16BE>)
        v = Isa::SwapBytes16(v);
    Isa::StoreHalves(low, high, v);
}

// 2 × Lanes frames of 8 channels, frames stride bytes apart: frames j and j + Lanes are a
// vector's halves after the rounds.
template <class Isa, class From, class To, bool Add, class Buffer, ULONG... K>
VX_VECTOR_INLINE void GatherWordGroupBlock(const Buffer* s, size_t at, BYTE* d, ULONG stride,
                                           std::integer_sequence<ULONG, K...>) {
    typename Isa::Vector v[8] = {LoadWordsOf<Isa, From>(static_cast<const BYTE*>(s[K]) + at)...};
    WordZipRounds<Isa, 8, 3>(v);
    (StoreHalvesInto<Isa, To, Add>(d + K * size_t{stride}, d + (K + Isa::Lanes) * size_t{stride},
                                   v[K]),
     ...);
}

// Two groups side by side, into a vector per frame of their 16 channels: each group's frames j
// and j + Lanes exchange halves with the other's into frames j and j + Lanes, one whole store
// each, where storing each group's halves takes two.
template <class Isa, class From, class To, bool Add, class Buffer, ULONG... K>
VX_VECTOR_INLINE void GatherWordGroupPairBlock(const Buffer* s, size_t at, BYTE* d, ULONG stride,
                                               std::integer_sequence<ULONG, K...>) {
    typename Isa::Vector first[8] = {
        LoadWordsOf<Isa, From>(static_cast<const BYTE*>(s[K]) + at)...};
    typename Isa::Vector second[8] = {
        LoadWordsOf<Isa, From>(static_cast<const BYTE*>(s[K + 8]) + at)...};
    WordZipRounds<Isa, 8, 3>(first);
    WordZipRounds<Isa, 8, 3>(second);
    typename Isa::Vector early[8];
    typename Isa::Vector late[8];
    (Isa::ExchangeHalves(first[K], second[K], early[K], late[K]), ...);
    (StoreWordsInto<Isa, To, Add>(d + K * size_t{stride}, early[K]), ...);
    (StoreWordsInto<Isa, To, Add>(d + (K + Isa::Lanes) * size_t{stride}, late[K]), ...);
}

template <class Isa, class From, class To, bool Add, class Buffer, ULONG... K>
VX_VECTOR_INLINE void ScatterWordGroupBlock(const BYTE* s, ULONG stride, Buffer* const* d,
                                            size_t at, std::integer_sequence<ULONG, K...>) {
    typename Isa::Vector v[8] = {
        LoadHalvesOf<Isa, From>(s + K * size_t{stride}, s + (K + Isa::Lanes) * size_t{stride})...};
    WordZipRounds<Isa, 8, 3>(v);
    (StoreWordsInto<Isa, To, Add>(static_cast<BYTE*>(d[K]) + at, v[K]), ...);
}

// Two groups side by side, a vector per frame of their 16 channels: frames j and j + Lanes
// exchange halves into the first group's vector j and the second's, each group then taken apart as
// above. One whole load per frame, where loading each group's halves takes two.
template <class Isa, class From, class To, bool Add, class Buffer, ULONG... K>
VX_VECTOR_INLINE void ScatterWordGroupPairBlock(const BYTE* s, ULONG stride, Buffer* const* d,
                                                size_t at, std::integer_sequence<ULONG, K...>) {
    typename Isa::Vector first[8];
    typename Isa::Vector second[8];
    (Isa::ExchangeHalves(LoadWordsOf<Isa, From>(s + K * size_t{stride}),
                         LoadWordsOf<Isa, From>(s + (K + Isa::Lanes) * size_t{stride}), first[K],
                         second[K]),
     ...);
    WordZipRounds<Isa, 8, 3>(first);
    (StoreWordsInto<Isa, To, Add>(static_cast<BYTE*>(d[K]) + at, first[K]), ...);
    WordZipRounds<Isa, 8, 3>(second);
    (StoreWordsInto<Isa, To, Add>(static_cast<BYTE*>(d[K + 8]) + at, second[K]), ...);
}

// `groups` groups of 8 channels side by side (channel k from byte `offset` of buffer s[k]) into
// frames from d on, stride bytes apart: every group of a block of frames before the next block,
// so that each frame's bytes are written together. Returns the frames done.
template <class Isa, class From, class To, bool Add, class Buffer>
VX_VECTOR_INLINE ULONG GatherWordGroupFrames(const Buffer* s, size_t offset, BYTE* d, ULONG stride,
                                             ULONG groups, ULONG frames) {
    constexpr ULONG Frames = 2 * Isa::Lanes;
    ULONG f = 0;
    for (; f + Frames <= frames; f += Frames) {
        ULONG g = 0;
        for (; g + 2 <= groups; g += 2)
            GatherWordGroupPairBlock<Isa, From, To, Add>(s + 8 * g, offset + size_t{f} * 2,
                                                         d + size_t{f} * stride + 16 * g, stride,
                                                         Sequence<8>{});
        if (g < groups)
            GatherWordGroupBlock<Isa, From, To, Add>(s + 8 * g, offset + size_t{f} * 2,
                                                     d + size_t{f} * stride + 16 * g, stride,
                                                     Sequence<8>{});
    }
    return f;
}

template <class Isa, class From, class To, bool Add, class Buffer>
VX_VECTOR_INLINE ULONG ScatterWordGroupFrames(const BYTE* s, ULONG stride, Buffer* const* d,
                                              size_t offset, ULONG groups, ULONG frames) {
    constexpr ULONG Frames = 2 * Isa::Lanes;
    ULONG f = 0;
    for (; f + Frames <= frames; f += Frames) {
        ULONG g = 0;
        for (; g + 2 <= groups; g += 2)
            ScatterWordGroupPairBlock<Isa, From, To, Add>(s + size_t{f} * stride + 16 * g, stride,
                                                          d + 8 * g, offset + size_t{f} * 2,
                                                          Sequence<8>{});
        if (g < groups)
            ScatterWordGroupBlock<Isa, From, To, Add>(s + size_t{f} * stride + 16 * g, stride,
                                                      d + 8 * g, offset + size_t{f} * 2,
                                                      Sequence<8>{});
    }
    return f;
}

// Whether the Isa zips two vectors of words into pairs in frame order and takes them apart again
// (PairWords, UnpairWords), and interleaves three vectors: six channels of 16-bit words move as
// words, 2 × Lanes frames at a time, each two channels' words paired into one lane per frame and
// the three vectors of pairs of each Lanes frames interleaved (Zip3); a scatter the reverse.
template <class Isa>
constexpr bool PairsSixWords = HasZip3<Isa>&& requires(typename Isa::Vector a,
                                                       typename Isa::Vector& r) {
    Isa::PairWords(a, a, r, r);
    Isa::UnpairWords(a, a, r, r);
};

// Six channels' 2 × Lanes words (v[c] channel c) as 2 × Lanes whole frames (v[j] the j-th
// vector of them): the Isa's own step where it has one (InterleaveSixWords), else each two
// channels paired and the pairs of each Lanes frames interleaved.
template <class Isa>
VX_VECTOR_INLINE void InterleaveSixWords(typename Isa::Vector (&v)[6]) {
    if constexpr (requires { Isa::InterleaveSixWords(v); }) {
        Isa::InterleaveSixWords(v);
    } else {
        typename Isa::Vector first[3];
        typename Isa::Vector second[3];
        Isa::PairWords(v[0], v[1], first[0], second[0]);
        Isa::PairWords(v[2], v[3], first[1], second[1]);
        Isa::PairWords(v[4], v[5], first[2], second[2]);
        Isa::Zip3(first);
        Isa::Zip3(second);
        v[0] = first[0];
        v[1] = first[1];
        v[2] = first[2];
        v[3] = second[0];
        v[4] = second[1];
        v[5] = second[2];
    }
}

// The reverse (DeinterleaveSixWords where the Isa has it).
template <class Isa>
VX_VECTOR_INLINE void DeinterleaveSixWords(typename Isa::Vector (&v)[6]) {
    if constexpr (requires { Isa::DeinterleaveSixWords(v); }) {
        Isa::DeinterleaveSixWords(v);
    } else {
        typename Isa::Vector first[3] = {v[0], v[1], v[2]};
        typename Isa::Vector second[3] = {v[3], v[4], v[5]};
        Isa::Unzip3(first);
        Isa::Unzip3(second);
        Isa::UnpairWords(first[0], second[0], v[0], v[1]);
        Isa::UnpairWords(first[1], second[1], v[2], v[3]);
        Isa::UnpairWords(first[2], second[2], v[4], v[5]);
    }
}

template <class Isa, class From, class To, bool Add, ULONG... K>
VX_VECTOR_INLINE void GatherSixWordsBlock(const BYTE* const* s, size_t at, BYTE* d,
                                          std::integer_sequence<ULONG, K...>) {
    typename Isa::Vector v[6] = {LoadWordsOf<Isa, From>(s[K] + at)...};
    InterleaveSixWords<Isa>(v);
    (StoreWordsInto<Isa, To, Add>(d + K * Isa::Lanes * 4, v[K]), ...);
}

template <class Isa, class From, class To, bool Add, ULONG... K>
VX_VECTOR_INLINE void ScatterSixWordsBlock(const BYTE* s, BYTE* const* d, size_t at,
                                           std::integer_sequence<ULONG, K...>) {
    typename Isa::Vector v[6] = {LoadWordsOf<Isa, From>(s + K * Isa::Lanes * 4)...};
    DeinterleaveSixWords<Isa>(v);
    (StoreWordsInto<Isa, To, Add>(d[K] + at, v[K]), ...);
}

// The bytes of a block of 2 × Lanes 16-bit samples of a mono buffer, and the byte offset after
// the last whole block of `frames`.
template <class Isa>
constexpr size_t WordBlock = 4 * Isa::Lanes;

template <class Isa>
VX_VECTOR_INLINE size_t WordBlocksEnd(ULONG frames) {
    return size_t{frames / (2 * Isa::Lanes)} * WordBlock<Isa>;
}

// 2, 4 or 8: more channels would take more vectors than the registers hold.
constexpr bool IsPowerOfTwoUpTo8(ULONG channels) {
    return channels == 2 || channels == 4 || channels == 8;
}

// Whole frames of 16-bit samples without gains: as words where the Isa zips them, between two
// 16-bit layouts (2, 4 or 8 channels at once, 16 as two groups of 8), else as pairs of channels.
// Return the frames done.
template <class Isa, class Src, class Dst, bool Add, ULONG Channels>
VX_VECTOR_INLINE ULONG GatherUnchangedWords(const BYTE* const* s, BYTE* d, ULONG frames) {
    // The loops step a byte offset into the mono buffers (WordBlock a block) and a pointer into
    // the frames.
    if constexpr (ZipsWords<Isa> && IsWord<Src> && IsPowerOfTwoUpTo8(Channels)) {
        constexpr size_t Block = WordBlock<Isa>;
        const size_t end = WordBlocksEnd<Isa>(frames);
        size_t at = 0;
        for (; at < end; at += Block, d += Block * Channels)
            GatherWordsBlock<Isa, Src, Dst, Add, Channels>(s, at, d, Sequence<Channels>{});
        return static_cast<ULONG>(at / 2);
    } else if constexpr (PairsSixWords<Isa> && IsWord<Src> && Channels == 6) {
        constexpr size_t Block = WordBlock<Isa>;
        const size_t end = WordBlocksEnd<Isa>(frames);
        size_t at = 0;
        for (; at < end; at += Block, d += Block * Channels)
            GatherSixWordsBlock<Isa, Src, Dst, Add>(s, at, d, Sequence<6>{});
        // A last Lanes frames as pairs of working values, sparing a short call the narrower
        // level's entry.
        if (frames % (2 * Isa::Lanes) >= Isa::Lanes) {
            GatherPairsBlock<Isa, Src, Dst, Add, 3>(s, at, d, UnchangedBuffer{}, Sequence<3>{});
            at += Block / 2;
        }
        return static_cast<ULONG>(at / 2);
    } else if constexpr (ZipsWords<Isa> && IsWord<Src> && Channels % 8 == 0) {
        return GatherWordGroupFrames<Isa, Src, Dst, Add>(s, 0, d, Channels * 2, Channels / 8,
                                                         frames);
    } else {
        return GatherPairFrames<Isa, Src, Dst, Add, Channels / 2>(s, d, frames, UnchangedBuffer{});
    }
}

// Blocks blocks of 2 × Lanes frames from s and byte `at` of the mono buffers on, one after
// another.
template <class Isa, class Src, class Dst, bool Add, ULONG Channels, ULONG... B>
VX_VECTOR_INLINE void ScatterWordsBlocks(const BYTE* s, BYTE* const* d, size_t at,
                                         std::integer_sequence<ULONG, B...>) {
    constexpr size_t Block = WordBlock<Isa>;
    (ScatterWordsBlock<Isa, Src, Dst, Add, Channels>(s + B * Block * Channels, d, at + B * Block,
                                                     Sequence<Channels>{}),
     ...);
}

template <class Isa, class Src, class Dst, bool Add, ULONG Channels>
VX_VECTOR_INLINE ULONG ScatterUnchangedWords(const BYTE* s, BYTE* const* d, ULONG frames) {
    // The loops step a pointer into the frames and a byte offset into the mono buffers.
    if constexpr (ZipsWords<Isa> && IsWord<Dst> && IsPowerOfTwoUpTo8(Channels)) {
        // Two channels take two blocks a step: one block's loop is so short that its speed
        // swings with where it lands against the boundaries of the instruction fetch.
        constexpr ULONG Blocks = Channels == 2 ? 2 : 1;
        constexpr size_t Block = WordBlock<Isa>;
        const size_t end = WordBlocksEnd<Isa>(frames);
        size_t at = 0;
        for (; at + (Blocks - 1) * Block < end;
             at += Blocks * Block, s += Blocks * Block * Channels)
            ScatterWordsBlocks<Isa, Src, Dst, Add, Channels>(s, d, at, Sequence<Blocks>{});
        if (Blocks > 1 && at < end) {
            ScatterWordsBlocks<Isa, Src, Dst, Add, Channels>(s, d, at, Sequence<1>{});
            at += Block;
        }
        return static_cast<ULONG>(at / 2);
    } else if constexpr (PairsSixWords<Isa> && IsWord<Dst> && Channels == 6) {
        constexpr size_t Block = WordBlock<Isa>;
        const size_t end = WordBlocksEnd<Isa>(frames);
        size_t at = 0;
        for (; at < end; at += Block, s += Block * Channels)
            ScatterSixWordsBlock<Isa, Src, Dst, Add>(s, d, at, Sequence<6>{});
        if (frames % (2 * Isa::Lanes) >= Isa::Lanes) {
            ScatterPairsBlock<Isa, Src, Dst, Add, 3>(s, d, at, UnchangedBuffer{},
                                                     Isa::Broadcast(0xFFFF0000), Sequence<3>{});
            at += Block / 2;
        }
        return static_cast<ULONG>(at / 2);
    } else if constexpr (ZipsWords<Isa> && IsWord<Dst> && Channels % 8 == 0) {
        return ScatterWordGroupFrames<Isa, Src, Dst, Add>(s, Channels * 2, d, 0, Channels / 8,
                                                          frames);
    } else {
        return ScatterPairFrames<Isa, Src, Dst, Add, Channels / 2>(s, d, frames, UnchangedBuffer{});
    }
}

// The frames after the last whole Lanes take the narrower level (where there is one) or the plain
// kernels. Into 16-bit samples every gain has the vector product.
template <class Isa, class Src, class Dst, bool Add, ULONG Pairs>
VX_VECTOR_OUTLINE LONG GatherPairs(const void* const* sources, ULONG sourceOffset, BYTE* d,
                                   ULONG frames, const Gain* gains) {
    constexpr ULONG Channels = 2 * Pairs;
    const BYTE* s[Channels];
    for (ULONG k = 0; k < Channels; ++k)
        s[k] = static_cast<const BYTE*>(sources[k]) + sourceOffset;
    const ULONG done = AllUnity(gains, Channels)
                           ? GatherUnchangedWords<Isa, Src, Dst, Add, Channels>(s, d, frames)
                           : GatherPairFrames<Isa, Src, Dst, Add, Pairs>(
                                 s, d, frames, BufferGains<Isa, Channels>(gains));
    if (done == frames)
        return 0;
    return GatherRest<Isa, Src, Dst, Add>(sources, sourceOffset + done * Src::Bytes,
                                          d + size_t{done} * Channels * 2, Channels * 2, Channels,
                                          frames - done, gains);
}

template <class Isa, class Src, class Dst, bool Add, ULONG Pairs>
VX_VECTOR_OUTLINE LONG ScatterPairs(const BYTE* s, void* const* destinations,
                                    ULONG destinationOffset, ULONG frames, const Gain* gains) {
    constexpr ULONG Channels = 2 * Pairs;
    BYTE* d[Channels];
    for (ULONG k = 0; k < Channels; ++k)
        d[k] = static_cast<BYTE*>(destinations[k]) + destinationOffset;
    ULONG done = 0;
    if (AllUnity(gains, Channels))
        done = ScatterUnchangedWords<Isa, Src, Dst, Add, Channels>(s, d, frames);
    else if (ProductMatches<Src, Dst, Add>(gains, Channels))
        done = ScatterPairFrames<Isa, Src, Dst, Add, Pairs>(s, d, frames,
                                                            BufferGains<Isa, Channels>(gains));
    if (done == frames)
        return 0;
    return ScatterRest<Isa, Src, Dst, Add>(s + size_t{done} * Channels * 2, Channels * 2,
                                           destinations, destinationOffset + done * Dst::Bytes,
                                           Channels, frames - done, gains);
}

// The pair forms for 2, 4, 8 and 16 channels, and 6 where the Isa has Zip3; -1 for the others.
constexpr ULONG MaxPairs = 8;

template <class Isa, class Src, class Dst, bool Add, ULONG Pairs = 1>
VX_VECTOR_TARGET LONG GatherPairsOf(const void* const* sources, ULONG sourceOffset, BYTE* d,
                                    ULONG channels, ULONG frames, const Gain* gains) {
    if constexpr (Pairs > MaxPairs) {
        return -1;
    } else {
        if constexpr (Pairs == 2 && HasZip3<Isa>)
            if (channels == 6)
                return GatherPairs<Isa, Src, Dst, Add, 3>(sources, sourceOffset, d, frames, gains);
        if (channels == 2 * Pairs)
            return GatherPairs<Isa, Src, Dst, Add, Pairs>(sources, sourceOffset, d, frames, gains);
        return GatherPairsOf<Isa, Src, Dst, Add, 2 * Pairs>(sources, sourceOffset, d, channels,
                                                            frames, gains);
    }
}

template <class Isa, class Src, class Dst, bool Add, ULONG Pairs = 1>
VX_VECTOR_TARGET LONG ScatterPairsOf(const BYTE* s, void* const* destinations,
                                     ULONG destinationOffset, ULONG channels, ULONG frames,
                                     const Gain* gains) {
    if constexpr (Pairs > MaxPairs) {
        return -1;
    } else {
        if constexpr (Pairs == 2 && HasZip3<Isa>)
            if (channels == 6)
                return ScatterPairs<Isa, Src, Dst, Add, 3>(s, destinations, destinationOffset,
                                                           frames, gains);
        if (channels == 2 * Pairs)
            return ScatterPairs<Isa, Src, Dst, Add, Pairs>(s, destinations, destinationOffset,
                                                           frames, gains);
        return ScatterPairsOf<Isa, Src, Dst, Add, 2 * Pairs>(s, destinations, destinationOffset,
                                                             channels, frames, gains);
    }
}

// Groups of 2 × Lanes channels of 16-bit samples at any frame stride: each two channels joined
// into one lane as in the pair forms, the Lanes joined vectors transposed into Lanes frames of
// the group's words, each stored (or added) whole; and the reverse. Return the channels done
// (whole groups); a group's frames after the last whole Lanes take the plain kernels.
template <class Isa, class From, class To, bool Add, class Step, class Buffer, ULONG... K>
VX_VECTOR_INLINE void GatherPairGroupBlock(const Buffer* s, size_t at, BYTE* d, ULONG stride,
                                           const Step& step, std::integer_sequence<ULONG, K...>) {
    typename Isa::Vector v[Isa::Lanes] = {JoinedPair<Isa, From>(s, at, step, K)...};
    Isa::Transpose(v);
    (StoreWordsInto<Isa, To, Add>(d + K * size_t{stride}, v[K]), ...);
}

template <class Isa, class From, class To, bool Add, class Step, class Buffer, ULONG... K>
VX_VECTOR_INLINE void ScatterPairGroupBlock(const BYTE* s, ULONG stride, Buffer* const* d,
                                            size_t at, const Step& step, typename Isa::Vector high,
                                            std::integer_sequence<ULONG, K...>) {
    typename Isa::Vector v[Isa::Lanes] = {LoadWordsOf<Isa, From>(s + K * size_t{stride})...};
    Isa::Transpose(v);
    (StorePair<Isa, To, Add>(d, at, v[K], high, step, K), ...);
}

template <class Isa, class From, class To, bool Add, class Step>
VX_VECTOR_TARGET ULONG GatherPairGroupFrames(const BYTE* const* s, BYTE* d, ULONG stride,
                                             ULONG frames, const Step& step) {
    constexpr ULONG Lanes = Isa::Lanes;
    ULONG f = 0;
    for (; f + Lanes <= frames; f += Lanes)
        GatherPairGroupBlock<Isa, From, To, Add>(s, size_t{f} * From::Bytes, d + size_t{f} * stride,
                                                 stride, step, Sequence<Lanes>{});
    return f;
}

template <class Isa, class From, class To, bool Add, class Step>
VX_VECTOR_TARGET ULONG ScatterPairGroupFrames(const BYTE* s, ULONG stride, BYTE* const* d,
                                              ULONG frames, const Step& step) {
    constexpr ULONG Lanes = Isa::Lanes;
    const auto high = Isa::Broadcast(0xFFFF0000);
    ULONG f = 0;
    for (; f + Lanes <= frames; f += Lanes)
        ScatterPairGroupBlock<Isa, From, To, Add>(s + size_t{f} * stride, stride, d,
                                                  size_t{f} * To::Bytes, step, high,
                                                  Sequence<Lanes>{});
    return f;
}

// Calls of several groups of 2 × Lanes channels without gains from PairGroupPassesFrom frames
// on: every group of a pass of PairGroupPass frames before the next pass. Measured faster than
// a block of frames through every group at a time at 4096 frames, slower at 1024. Returns the
// frames done.
constexpr ULONG PairGroupPass = 64;
constexpr ULONG PairGroupPassesFrom = 2048;

template <class Isa, class Src, class Dst, bool Add>
VX_VECTOR_INLINE ULONG GatherPairGroupPasses(const void* const* sources, ULONG sourceOffset,
                                             BYTE* d, ULONG stride, ULONG groups, ULONG frames) {
    constexpr ULONG Channels = 2 * Isa::Lanes;
    const ULONG whole = frames / Isa::Lanes * Isa::Lanes;
    for (ULONG f = 0; f < whole; f += PairGroupPass) {
        const ULONG end = whole - f < PairGroupPass ? whole : f + PairGroupPass;
        for (ULONG g = 0; g < groups; ++g)
            for (ULONG k = f; k < end; k += Isa::Lanes)
                GatherPairGroupBlock<Isa, Src, Dst, Add>(
                    sources + g * Channels, sourceOffset + size_t{k} * Src::Bytes,
                    d + size_t{k} * stride + g * Channels * Dst::Bytes, stride, UnchangedBuffer{},
                    Sequence<Isa::Lanes>{});
    }
    return whole;
}

template <class Isa, class Src, class Dst, bool Add>
VX_VECTOR_INLINE ULONG GatherPairGroups(const void* const* sources, ULONG sourceOffset, BYTE* d,
                                        ULONG stride, ULONG channels, ULONG frames,
                                        const Gain* gains) {
    constexpr ULONG Channels = 2 * Isa::Lanes;
    const ULONG groups = channels / Channels;
    if (gains == nullptr && groups > 1) {
        // Every group of a block of frames before the next block, as GatherBlockMajor (long calls
        // a pass of frames at a time).
        ULONG f = 0;
        if (frames >= PairGroupPassesFrom)
            f = GatherPairGroupPasses<Isa, Src, Dst, Add>(sources, sourceOffset, d, stride, groups,
                                                          frames);
        else
            for (; f + Isa::Lanes <= frames; f += Isa::Lanes)
                for (ULONG g = 0; g < groups; ++g)
                    GatherPairGroupBlock<Isa, Src, Dst, Add>(
                        sources + g * Channels, sourceOffset + size_t{f} * Src::Bytes,
                        d + size_t{f} * stride + g * Channels * Dst::Bytes, stride,
                        UnchangedBuffer{}, Sequence<Isa::Lanes>{});
        if (f < frames)
            GatherSamples<Src, Dst, Add>(sources, sourceOffset + f * Src::Bytes,
                                         d + size_t{f} * stride, stride, groups * Channels,
                                         frames - f, nullptr);
        return groups * Channels;
    }
    ULONG c = 0;
    for (; c + Channels <= channels; c += Channels, d += Channels * Dst::Bytes) {
        const void* const* group = sources + c;
        const BYTE* s[Channels];
        for (ULONG k = 0; k < Channels; ++k)
            s[k] = static_cast<const BYTE*>(group[k]) + sourceOffset;
        const Gain* g = gains != nullptr ? gains + c : nullptr;
        const ULONG done =
            AllUnity(g, Channels)
                ? GatherPairGroupFrames<Isa, Src, Dst, Add>(s, d, stride, frames, UnchangedBuffer{})
                : GatherPairGroupFrames<Isa, Src, Dst, Add>(s, d, stride, frames,
                                                            BufferGains<Isa, Channels>(g));
        if (done < frames)
            GatherSamples<Src, Dst, Add>(sources + c, sourceOffset + done * Src::Bytes,
                                         d + size_t{done} * stride, stride, Channels, frames - done,
                                         g);
    }
    return c;
}

template <class Isa, class Src, class Dst, bool Add>
VX_VECTOR_INLINE ULONG ScatterPairGroups(const BYTE* s, ULONG stride, void* const* destinations,
                                         ULONG destinationOffset, ULONG channels, ULONG frames,
                                         const Gain* gains) {
    constexpr ULONG Channels = 2 * Isa::Lanes;
    const ULONG groups = channels / Channels;
    if (gains == nullptr && groups > 1) {
        const auto high = Isa::Broadcast(0xFFFF0000);
        ULONG f = 0;
        for (; f + Isa::Lanes <= frames; f += Isa::Lanes)
            for (ULONG g = 0; g < groups; ++g)
                ScatterPairGroupBlock<Isa, Src, Dst, Add>(
                    s + size_t{f} * stride + g * Channels * Src::Bytes, stride,
                    destinations + g * Channels, destinationOffset + size_t{f} * Dst::Bytes,
                    UnchangedBuffer{}, high, Sequence<Isa::Lanes>{});
        if (f < frames)
            ScatterSamples<Src, Dst, Add>(s + size_t{f} * stride, stride, destinations,
                                          destinationOffset + f * Dst::Bytes, groups * Channels,
                                          frames - f, nullptr);
        return groups * Channels;
    }
    ULONG c = 0;
    for (; c + Channels <= channels; c += Channels, s += Channels * Src::Bytes) {
        void* const* group = destinations + c;
        BYTE* d[Channels];
        for (ULONG k = 0; k < Channels; ++k)
            d[k] = static_cast<BYTE*>(group[k]) + destinationOffset;
        const Gain* g = gains != nullptr ? gains + c : nullptr;
        ULONG done = 0;
        if (AllUnity(g, Channels))
            done =
                ScatterPairGroupFrames<Isa, Src, Dst, Add>(s, stride, d, frames, UnchangedBuffer{});
        else if (ProductMatches<Src, Dst, Add>(g, Channels))
            done = ScatterPairGroupFrames<Isa, Src, Dst, Add>(s, stride, d, frames,
                                                              BufferGains<Isa, Channels>(g));
        if (done < frames)
            ScatterSamples<Src, Dst, Add>(s + size_t{done} * stride, stride, destinations + c,
                                          destinationOffset + done * Dst::Bytes, Channels,
                                          frames - done, g);
    }
    return c;
}

// Groups of 8 channels of 16-bit samples between 16-bit layouts without gains, at any frame
// stride, as words (where the Isa zips them); the frames after the last whole 2 × Lanes take the
// plain kernels. Return the channels done (whole groups).
template <class Isa, class Src, class Dst, bool Add>
VX_VECTOR_TARGET ULONG GatherWordGroups(const void* const* sources, ULONG sourceOffset, BYTE* d,
                                        ULONG stride, ULONG channels, ULONG frames) {
    const ULONG groups = channels / 8;
    const ULONG done =
        GatherWordGroupFrames<Isa, Src, Dst, Add>(sources, sourceOffset, d, stride, groups, frames);
    if (groups > 0 && done < frames)
        GatherSamples<Src, Dst, Add>(sources, sourceOffset + done * Src::Bytes,
                                     d + size_t{done} * stride, stride, 8 * groups, frames - done,
                                     nullptr);
    return 8 * groups;
}

template <class Isa, class Src, class Dst, bool Add>
VX_VECTOR_TARGET ULONG ScatterWordGroups(const BYTE* s, ULONG stride, void* const* destinations,
                                         ULONG destinationOffset, ULONG channels, ULONG frames) {
    const ULONG groups = channels / 8;
    const ULONG done = ScatterWordGroupFrames<Isa, Src, Dst, Add>(
        s, stride, destinations, destinationOffset, groups, frames);
    if (groups > 0 && done < frames)
        ScatterSamples<Src, Dst, Add>(s + size_t{done} * stride, stride, destinations,
                                      destinationOffset + done * Dst::Bytes, 8 * groups,
                                      frames - done, nullptr);
    return 8 * groups;
}

// Groups of Lanes mono buffers into Lanes consecutive channels of each frame (first groups of
// 2 × Lanes into 16-bit samples, two channels to a lane). A group whose gains
// the vector product cannot reproduce, the frames after the last whole Lanes, and channels after
// the last whole group (the narrower level's, where there is one) take the plain kernels. Calls
// without gains other than unity take a form of their own (Unity), which keeps no gains.
template <class Isa, class Src, class Dst, bool Add, bool Unity = false>
VX_VECTOR_OUTLINE LONG GatherGroups(const void* const* sources, ULONG sourceOffset, BYTE* d,
                                    ULONG destinationStride, ULONG channels, ULONG frames,
                                    const Gain* gains) {
    if constexpr (Unity)
        gains = nullptr;
    else if (AllUnity(gains, channels))
        return GatherGroups<Isa, Src, Dst, Add, true>(sources, sourceOffset, d, destinationStride,
                                                      channels, frames, nullptr);
    constexpr ULONG Lanes = Isa::Lanes;
    ULONG c = 0;
    if constexpr (IsWord<Dst>) {
        if constexpr (ZipsWords<Isa> && IsWord<Src>)
            if (AllUnity(gains, channels))
                c = GatherWordGroups<Isa, Src, Dst, Add>(sources, sourceOffset, d,
                                                         destinationStride, channels, frames);
        if (c == 0)
            c = GatherPairGroups<Isa, Src, Dst, Add>(sources, sourceOffset, d, destinationStride,
                                                     channels, frames, gains);
        d += c * Dst::Bytes;
    }
    if constexpr (Unity) {
        const ULONG groups = (channels - c) / Lanes;
        if (groups > 1) {
            const ULONG overGroups = OverGroups<Isa, Dst, Add>(c, groups, channels);
            const ULONG done = GatherBlockMajor<Isa, Src, Dst, Add>(
                sources + c, sourceOffset, d, destinationStride, groups, overGroups, frames);
            if (done < frames)
                GatherSamples<Src, Dst, Add>(sources + c, sourceOffset + done * Src::Bytes,
                                             d + size_t{done} * destinationStride,
                                             destinationStride, groups * Lanes, frames - done,
                                             nullptr);
            c += groups * Lanes;
            d += groups * Lanes * Dst::Bytes;
        }
    }
    for (; c + Lanes <= channels; c += Lanes, d += Lanes * Dst::Bytes) {
        const void* const* group = sources + c;
        const BYTE* s[Lanes];
        for (ULONG k = 0; k < Lanes; ++k)
            s[k] = static_cast<const BYTE*>(group[k]) + sourceOffset;
        const Gain* g = gains != nullptr ? gains + c : nullptr;
        ULONG done = 0;
        const bool over = MayStoreOver<Isa, Dst, Add>(c, channels);
        if (AllUnity(g, Lanes) && over)
            done = GatherFrames<Isa, MovedAs<Src, Src, Dst, Add>, MovedAs<Dst, Src, Dst, Add>, Add,
                                !Add>(s, d, destinationStride, frames, Unchanged{});
        else if (AllUnity(g, Lanes))
            done = GatherFrames<Isa, MovedAs<Src, Src, Dst, Add>, MovedAs<Dst, Src, Dst, Add>, Add>(
                s, d, destinationStride, frames, Unchanged{});
        else if (ProductMatches<Src, Dst, Add>(g, Lanes))
            done = GatherFrames<Isa, Src, Dst, Add>(s, d, destinationStride, frames,
                                                    TimesGain<Isa>{LaneGains<Isa>(g)});
        if (done < frames) {
            const void* rest[Lanes];
            for (ULONG k = 0; k < Lanes; ++k)
                rest[k] = s[k];
            GatherSamples<Src, Dst, Add>(rest, done * Src::Bytes,
                                         d + size_t{done} * destinationStride, destinationStride,
                                         Lanes, frames - done, g);
        }
    }
    if (c == channels)
        return 0;
    return GatherRest<Isa, Src, Dst, Add>(sources + c, sourceOffset, d, destinationStride,
                                          channels - c, frames,
                                          gains != nullptr ? gains + c : nullptr);
}

// Whole frames of fewer channels than Lanes, and frames of 16-bit samples two channels to a lane,
// take the forms for them where there is one, everything else the groups.
template <class Isa, class Src, class Dst, bool Add>
VX_VECTOR_TARGET LONG Gather(const void* const* sources, ULONG sourceOffset, void* destination,
                             ULONG destinationStride, ULONG channels, ULONG frames,
                             const Gain* gains) {
    auto* d = static_cast<BYTE*>(destination);
    if (destinationStride == channels * Dst::Bytes) {
        if constexpr (IsWord<Dst>) {
            const LONG pairs = GatherPairsOf<Isa, Src, Dst, Add>(sources, sourceOffset, d, channels,
                                                                 frames, gains);
            if (pairs >= 0)
                return pairs;
        }
        const LONG whole =
            GatherWholeOf<Isa, Src, Dst, Add>(sources, sourceOffset, d, channels, frames, gains);
        if (whole >= 0)
            return whole;
        if (2 * channels > Isa::Lanes && channels < Isa::Lanes)
            return GatherPart<Isa, Src, Dst, Add>(sources, sourceOffset, d, channels, frames,
                                                  gains);
    }
    return GatherGroups<Isa, Src, Dst, Add>(sources, sourceOffset, d, destinationStride, channels,
                                            frames, gains);
}

// The reverse of GatherGroups.
template <class Isa, class Src, class Dst, bool Add, bool Unity = false>
VX_VECTOR_OUTLINE LONG ScatterGroups(const BYTE* s, ULONG sourceStride, void* const* destinations,
                                     ULONG destinationOffset, ULONG channels, ULONG frames,
                                     const Gain* gains) {
    if constexpr (Unity)
        gains = nullptr;
    else if (AllUnity(gains, channels))
        return ScatterGroups<Isa, Src, Dst, Add, true>(
            s, sourceStride, destinations, destinationOffset, channels, frames, nullptr);
    constexpr ULONG Lanes = Isa::Lanes;
    ULONG c = 0;
    if constexpr (IsWord<Src>) {
        if constexpr (ZipsWords<Isa> && IsWord<Dst>)
            if (AllUnity(gains, channels))
                c = ScatterWordGroups<Isa, Src, Dst, Add>(s, sourceStride, destinations,
                                                          destinationOffset, channels, frames);
        if (c == 0)
            c = ScatterPairGroups<Isa, Src, Dst, Add>(s, sourceStride, destinations,
                                                      destinationOffset, channels, frames, gains);
        s += c * Src::Bytes;
    }
    if constexpr (Unity) {
        const ULONG groups = (channels - c) / Lanes;
        if (groups > 1) {
            const ULONG done = ScatterBlockMajor<Isa, Src, Dst, Add>(
                s, sourceStride, destinations + c, destinationOffset, groups, frames);
            if (done < frames)
                ScatterSamples<Src, Dst, Add>(
                    s + size_t{done} * sourceStride, sourceStride, destinations + c,
                    destinationOffset + done * Dst::Bytes, groups * Lanes, frames - done, nullptr);
            c += groups * Lanes;
            s += groups * Lanes * Src::Bytes;
        }
    }
    for (; c + Lanes <= channels; c += Lanes, s += Lanes * Src::Bytes) {
        void* const* group = destinations + c;
        BYTE* d[Lanes];
        for (ULONG k = 0; k < Lanes; ++k)
            d[k] = static_cast<BYTE*>(group[k]) + destinationOffset;
        const Gain* g = gains != nullptr ? gains + c : nullptr;
        ULONG done = 0;
        if (AllUnity(g, Lanes)) {
            done =
                ScatterFrames<Isa, MovedAs<Src, Src, Dst, Add>, MovedAs<Dst, Src, Dst, Add>, Add>(
                    s, sourceStride, d, frames, UnchangedBuffer{});
        } else if (ProductMatches<Src, Dst, Add>(g, Lanes)) {
            done =
                ScatterFrames<Isa, Src, Dst, Add>(s, sourceStride, d, frames, BufferGains<Isa>(g));
        }
        if (done < frames) {
            void* rest[Lanes];
            for (ULONG k = 0; k < Lanes; ++k)
                rest[k] = d[k];
            ScatterSamples<Src, Dst, Add>(s + size_t{done} * sourceStride, sourceStride, rest,
                                          done * Dst::Bytes, Lanes, frames - done, g);
        }
    }
    if (c == channels)
        return 0;
    return ScatterRest<Isa, Src, Dst, Add>(s, sourceStride, destinations + c, destinationOffset,
                                           channels - c, frames,
                                           gains != nullptr ? gains + c : nullptr);
}

// The reverse of Gather.
template <class Isa, class Src, class Dst, bool Add>
VX_VECTOR_TARGET LONG Scatter(const void* source, ULONG sourceStride, void* const* destinations,
                              ULONG destinationOffset, ULONG channels, ULONG frames,
                              const Gain* gains) {
    auto* s = static_cast<const BYTE*>(source);
    if (sourceStride == channels * Src::Bytes) {
        if constexpr (IsWord<Src>) {
            const LONG pairs = ScatterPairsOf<Isa, Src, Dst, Add>(
                s, destinations, destinationOffset, channels, frames, gains);
            if (pairs >= 0)
                return pairs;
        }
        const LONG whole = ScatterWholeOf<Isa, Src, Dst, Add>(s, destinations, destinationOffset,
                                                              channels, frames, gains);
        if (whole >= 0)
            return whole;
        if (2 * channels > Isa::Lanes && channels < Isa::Lanes)
            return ScatterPart<Isa, Src, Dst, Add>(s, destinations, destinationOffset, channels,
                                                   frames, gains);
    }
    return ScatterGroups<Isa, Src, Dst, Add>(s, sourceStride, destinations, destinationOffset,
                                             channels, frames, gains);
}

// Whole frames of a multiple of Lanes channels above Lanes, Lanes channels at a time through the
// transpose, every group of a block of frames before the next block (return the frames done): a
// gather at every such count, where the transposes take fewer steps than rounds of zips over all
// the channels; a scatter only at 16, as 8 channels of 4 lanes unzip faster in rounds (or the
// Isa's LoadFrames).
template <class Isa, ULONG Channels, bool Gather>
constexpr bool InGroups = (Channels > Isa::Lanes) && Channels % Isa::Lanes == 0 &&
                          (Gather || Channels == 16);

// Where a group's pointers fit in registers but not every group's (more than two groups), a call
// whose frames (of Layout's samples) fit in one pass takes each group's part of them in turn, as
// the calls of more channels do; longer calls go a block of frames through every group at a time.
// Gathers into 24-bit frames keep the block at a time, which measured faster for them.
template <class Isa, ULONG Channels, class Layout>
VX_VECTOR_INLINE bool PassesGroups(ULONG frames) {
    if constexpr (!PassHoldsPointers<Isa> || Channels <= 2 * Isa::Lanes)
        return false;
    else
        return frames <= PassFrames<Isa>(Channels * Layout::Bytes);
}

template <class Isa, class From, class To, bool Add, ULONG Channels>
VX_VECTOR_INLINE ULONG GatherGroupFrames(const BYTE* const* s, BYTE* d, ULONG frames) {
    constexpr ULONG Lanes = Isa::Lanes;
    constexpr ULONG Stride = Channels * To::Bytes;
    ULONG f = 0;
    if constexpr (!Add && Channels == 2 * Lanes && StoresGroupPairs<Isa, To>) {
        for (; f + Lanes <= frames; f += Lanes)
            GatherGroupPairBlock<Isa, From, To, true>(
                s, size_t{f} * From::Bytes, d + size_t{f} * Stride, Stride, Sequence<2 * Lanes>{});
        return f;
    }
    for (; f + Lanes <= frames; f += Lanes) {
        ULONG g = 0;
        for (; g + Lanes < Channels; g += Lanes)
            GatherBlock<Isa, From, To, Add, !Add>(s + g, size_t{f} * From::Bytes,
                                                  d + size_t{f} * Stride + g * To::Bytes, Stride,
                                                  Unchanged{}, Sequence<Lanes>{});
        GatherBlock<Isa, From, To, Add>(s + g, size_t{f} * From::Bytes,
                                        d + size_t{f} * Stride + g * To::Bytes, Stride, Unchanged{},
                                        Sequence<Lanes>{});
    }
    return f;
}

template <class Isa, class From, class To, bool Add, ULONG Channels>
VX_VECTOR_INLINE ULONG ScatterGroupFrames(const BYTE* s, BYTE* const* d, ULONG frames) {
    constexpr ULONG Lanes = Isa::Lanes;
    constexpr ULONG Stride = Channels * From::Bytes;
    ULONG f = 0;
    for (; f + Lanes <= frames; f += Lanes)
        for (ULONG g = 0; g < Channels; g += Lanes)
            ScatterBlock<Isa, From, To, Add>(s + size_t{f} * Stride + g * From::Bytes, Stride,
                                             d + g, size_t{f} * To::Bytes, UnchangedBuffer{},
                                             Sequence<Lanes>{});
    return f;
}

// The entries for Channels (EntryChannels, 1 to 16) channels: whole frames of that many channels
// without gains (or at unity) go straight to the form for them, inlined, with no frame of their
// own; the frames after the last whole vectors take the narrower level's entry (where there is
// one) or the plain kernels, and every other call the general entry. One channel is a convert
// (or, through a gain other than unity, a mix) at any stride.
template <class Isa, class Src, class Dst, bool Add, ULONG Channels>
VX_VECTOR_TARGET LONG GatherFor(const void* const* sources, ULONG sourceOffset, void* destination,
                                ULONG destinationStride, ULONG channels, ULONG frames,
                                const Gain* gains) {
    if constexpr (Channels == 1) {
        if (channels == 1) {
            const BYTE* s = static_cast<const BYTE*>(sources[0]) + sourceOffset;
            if (gains == nullptr || gains[0] == UnityGain)
                return Convert<Isa, Src, Dst, Add>(s, Src::Bytes, destination, destinationStride,
                                                   frames);
            return MixGain<Isa, Src, Dst, Add>(s, Src::Bytes, destination, destinationStride,
                                               frames, gains[0]);
        }
    } else if (channels == Channels && destinationStride == Channels * Dst::Bytes &&
               AllUnity(gains, Channels)) {
        const BYTE* s[Channels];
        OffsetPointers(s, sources, sourceOffset, Sequence<Channels>{});
        auto* d = static_cast<BYTE*>(destination);
        ULONG done = 0;
        if constexpr (IsWord<Dst>)
            done = GatherUnchangedWords<Isa, Src, Dst, Add, Channels>(s, d, frames);
        else if constexpr (InGroups<Isa, Channels, true>)
            done =
                Dst::Bytes == 4 && PassesGroups<Isa, Channels, Dst>(frames)
                    ? GatherBlockMajor<Isa, Src, Dst, Add>(
                          sources, sourceOffset, d, Channels * Dst::Bytes, Channels / Isa::Lanes,
                          OverGroups<Isa, Dst, Add>(0, Channels / Isa::Lanes, Channels), frames)
                    : GatherGroupFrames<Isa, MovedAs<Src, Src, Dst, Add>,
                                        MovedAs<Dst, Src, Dst, Add>, Add, Channels>(s, d, frames);
        else
            done = GatherWholeFrames<Isa, MovedAs<Src, Src, Dst, Add>, MovedAs<Dst, Src, Dst, Add>,
                                     Add, Channels>(s, d, frames, UnchangedBuffer{});
        if (done == frames)
            return 0;
        return GatherRest<Isa, Src, Dst, Add, Channels>(
            sources, sourceOffset + done * Src::Bytes, d + size_t{done} * Channels * Dst::Bytes,
            destinationStride, Channels, frames - done, nullptr);
    }
    return Gather<Isa, Src, Dst, Add>(sources, sourceOffset, destination, destinationStride,
                                      channels, frames, gains);
}

template <class Isa, class Src, class Dst, bool Add, ULONG Channels>
VX_VECTOR_TARGET LONG ScatterFor(const void* source, ULONG sourceStride, void* const* destinations,
                                 ULONG destinationOffset, ULONG channels, ULONG frames,
                                 const Gain* gains) {
    if constexpr (Channels == 1) {
        if (channels == 1) {
            BYTE* d = static_cast<BYTE*>(destinations[0]) + destinationOffset;
            if (gains == nullptr || gains[0] == UnityGain)
                return Convert<Isa, Src, Dst, Add>(source, sourceStride, d, Dst::Bytes, frames);
            return MixGain<Isa, Src, Dst, Add>(source, sourceStride, d, Dst::Bytes, frames,
                                               gains[0]);
        }
    } else if (channels == Channels && sourceStride == Channels * Src::Bytes &&
               AllUnity(gains, Channels)) {
        auto* s = static_cast<const BYTE*>(source);
        BYTE* d[Channels];
        OffsetPointers(d, destinations, destinationOffset, Sequence<Channels>{});
        ULONG done = 0;
        if constexpr (IsWord<Src>)
            done = ScatterUnchangedWords<Isa, Src, Dst, Add, Channels>(s, d, frames);
        else if constexpr (InGroups<Isa, Channels, false>)
            done =
                PassesGroups<Isa, Channels, Src>(frames)
                    ? ScatterBlockMajor<Isa, Src, Dst, Add>(s, Channels * Src::Bytes, destinations,
                                                            destinationOffset,
                                                            Channels / Isa::Lanes, frames)
                    : ScatterGroupFrames<Isa, MovedAs<Src, Src, Dst, Add>,
                                         MovedAs<Dst, Src, Dst, Add>, Add, Channels>(s, d, frames);
        else
            done = ScatterWholeFrames<Isa, MovedAs<Src, Src, Dst, Add>, MovedAs<Dst, Src, Dst, Add>,
                                      Add, Channels>(s, d, frames, UnchangedBuffer{});
        if (done == frames)
            return 0;
        return ScatterRest<Isa, Src, Dst, Add, Channels>(
            s + size_t{done} * Channels * Src::Bytes, sourceStride, destinations,
            destinationOffset + done * Dst::Bytes, Channels, frames - done, nullptr);
    }
    return Scatter<Isa, Src, Dst, Add>(source, sourceStride, destinations, destinationOffset,
                                       channels, frames, gains);
}

// One source channel through Lanes gains at a time into Lanes consecutive channels of each
// frame: the source's working value in every lane, times each lane's gain. Groups whose gains
// the vector product cannot reproduce, and channels after the last whole group (the narrower
// level's, where there is one), take the plain kernels.
template <class Isa, class Src, class Dst, bool Add>
VX_VECTOR_TARGET LONG Spread(const void* source, ULONG sourceStride, void* destination,
                             ULONG destinationStride, ULONG channels, ULONG frames,
                             const Gain* gains) {
    constexpr ULONG Lanes = Isa::Lanes;
    auto* d = static_cast<BYTE*>(destination);
    ULONG c = 0;
    for (; c + Lanes <= channels; c += Lanes, d += Lanes * Dst::Bytes) {
        if (!ProductMatches<Src, Dst, Add>(gains + c, Lanes)) {
            SpreadSamples<Src, Dst, Add>(source, sourceStride, d, destinationStride, Lanes, frames,
                                         gains + c);
            continue;
        }
        const auto g = LaneGains<Isa>(gains + c);
        const auto* s = static_cast<const BYTE*>(source);
        BYTE* at = d;
        for (ULONG f = 0; f < frames; ++f, s += sourceStride, at += destinationStride) {
            auto w = Isa::template MulGain<HighWord::Any, true>(Isa::Broadcast(Src::Load(s)), g);
            if constexpr (Add)
                w = Isa::Add(w, Isa::template Load<Dst>(at));
            Isa::template Store<Dst>(at, w);
        }
    }
    if (c == channels)
        return 0;
    if constexpr (Isa::HasNarrower)
        return Isa::Narrower().spread[Add][PairIndexOf<Src, Dst>](
            source, sourceStride, d, destinationStride, channels - c, frames, gains + c);
    else
        return SpreadSamples<Src, Dst, Add>(source, sourceStride, d, destinationStride,
                                            channels - c, frames, gains + c);
}

// The bits of a working value that a store into Layout keeps: adding products cut to them, then
// the destination, stores what adding each product into the destination in turn would.
template <class Layout>
constexpr ULONG KeptBits = Layout::Bytes == 2                            ? 0xFFFF0000
                           : std::is_same_v<Layout, SampleLayout::S32LE> ? 0xFFFFFFFF
                                                                         : 0xFFFFFF00;

// The gain product of a sample in every lane, cut to Kept bits: the Isa's own form where it has
// one (MulGainKept), else the product and a mask.
template <class Isa, HighWord High, ULONG Kept>
VX_VECTOR_INLINE typename Isa::Vector
KeptProduct(typename Isa::Vector w, const typename Isa::GainLanes& g, typename Isa::Vector kept) {
    if constexpr (requires { Isa::template MulGainKept<High, Kept>(w, g); })
        return Isa::template MulGainKept<High, Kept>(w, g);
    else if constexpr (Kept == 0xFFFFFFFF)
        return Isa::template MulGain<High, true>(w, g);
    else
        return Isa::And(Isa::template MulGain<High, true>(w, g), kept);
}

// Frames consecutive frames of Lanes destination channels from byte `at` of each row: the rows'
// products summed in a vector per frame (each row's gains loaded once for all of them), cut to the
// destination's bits, then added into the destination once.
template <class Isa, class Src, class Dst, HighWord High, ULONG Frames>
VX_VECTOR_INLINE void AddFrames(const BYTE* const* sources, size_t at, ULONG sourceStride,
                                ULONG rows, BYTE* d, ULONG destinationStride,
                                const typename Isa::GainLanes* gains, typename Isa::Vector kept) {
    typename Isa::Vector sum[Frames];
    for (ULONG k = 0; k < Frames; ++k)
        sum[k] = Isa::Broadcast(0);
    for (ULONG r = 0; r < rows; ++r) {
        const typename Isa::GainLanes g = gains[r];
        for (ULONG k = 0; k < Frames; ++k)
            sum[k] = Isa::Add(
                sum[k], KeptProduct<Isa, High, KeptBits<Dst>>(
                            Isa::Broadcast(Src::Load(sources[r] + at + k * size_t{sourceStride})),
                            g, kept));
    }
    for (ULONG k = 0; k < Frames; ++k, d += destinationStride)
        Isa::template Store<Dst>(d, Isa::Add(sum[k], Isa::template Load<Dst>(d)));
}

// Every frame, two at a time.
template <class Isa, class Src, class Dst, HighWord High>
VX_VECTOR_TARGET void BlockFrames(const BYTE* const* sources, ULONG sourceStride, ULONG rows,
                                  BYTE* d, ULONG destinationStride, ULONG frames,
                                  const typename Isa::GainLanes* gains) {
    const auto kept = Isa::Broadcast(KeptBits<Dst>);
    ULONG f = 0;
    for (; f + 2 <= frames; f += 2, d += 2 * size_t{destinationStride})
        AddFrames<Isa, Src, Dst, High, 2>(sources, size_t{f} * sourceStride, sourceStride, rows, d,
                                          destinationStride, gains, kept);
    if (f < frames)
        AddFrames<Isa, Src, Dst, High, 1>(sources, size_t{f} * sourceStride, sourceStride, rows, d,
                                          destinationStride, gains, kept);
}

// Lanes destination channels at a time through every row. Groups whose gains the vector product
// cannot reproduce, and channels after the last whole group (the narrower level's, where there is
// one), take the plain kernels.
template <class Isa, class Src, class Dst>
VX_VECTOR_TARGET LONG Block(const void* const* sources, ULONG sourceStride, ULONG rows,
                            void* destination, ULONG destinationStride, ULONG channels,
                            ULONG frames, const Gain* const* gains) {
    constexpr ULONG Lanes = Isa::Lanes;
    constexpr ULONG MaxRows = 32;
    for (; rows > MaxRows; rows -= MaxRows, sources += MaxRows, gains += MaxRows)
        Block<Isa, Src, Dst>(sources, sourceStride, MaxRows, destination, destinationStride,
                             channels, frames, gains);
    if (rows == 0) // an L24BE store would relabel what no row adds to
        return 0;
    const BYTE* s[MaxRows];
    for (ULONG r = 0; r < rows; ++r)
        s[r] = static_cast<const BYTE*>(sources[r]);
    auto* d = static_cast<BYTE*>(destination);
    ULONG c = 0;
    for (; c + Lanes <= channels; c += Lanes, d += Lanes * Dst::Bytes) {
        const Gain* g[MaxRows];
        bool matches = true;
        // Any bit set when some signed high word is not 0, or not 1: g + 2^31 and g - 2^31 have
        // a top word of 0 exactly then (SignedHighWord).
        ULONG64 notZero = 0;
        ULONG64 notOne = 0;
        for (ULONG r = 0; r < rows; ++r) {
            g[r] = gains[r] + c;
            matches = matches && ProductMatches<Src, Dst, true>(g[r], Lanes);
            for (ULONG k = 0; k < Lanes; ++k) {
                const auto u = static_cast<ULONG64>(g[r][k]);
                notZero |= (u + 0x80000000) >> 32;
                notOne |= (u - 0x80000000) >> 32;
            }
        }
        const bool zero = notZero == 0;
        const bool one = notOne == 0;
        if (!matches) {
            BlockSamples<Src, Dst>(sources, sourceStride, rows, d, destinationStride, Lanes, frames,
                                   g);
            continue;
        }
        typename Isa::GainLanes lanes[MaxRows];
        for (ULONG r = 0; r < rows; ++r)
            lanes[r] = LaneGains<Isa>(g[r]);
        if (zero)
            BlockFrames<Isa, Src, Dst, HighWord::Zero>(s, sourceStride, rows, d, destinationStride,
                                                       frames, lanes);
        else if (one)
            BlockFrames<Isa, Src, Dst, HighWord::One>(s, sourceStride, rows, d, destinationStride,
                                                      frames, lanes);
        else
            BlockFrames<Isa, Src, Dst, HighWord::Any>(s, sourceStride, rows, d, destinationStride,
                                                      frames, lanes);
    }
    if (c == channels)
        return 0;
    const Gain* rest[MaxRows];
    for (ULONG r = 0; r < rows; ++r)
        rest[r] = gains[r] + c;
    if constexpr (Isa::HasNarrower)
        return Isa::Narrower().block[PairIndexOf<Src, Dst>](
            sources, sourceStride, rows, d, destinationStride, channels - c, frames, rest);
    else
        return BlockSamples<Src, Dst>(sources, sourceStride, rows, d, destinationStride,
                                      channels - c, frames, rest);
}

template <class Isa, class Layout>
VX_VECTOR_TARGET LONG Peak(const void* source, ULONG stride, ULONG* peak, ULONG frames) {
    if (stride != Layout::Bytes || frames < Isa::Lanes)
        return PeakSamples<Layout>(source, stride, peak, frames);
    auto* s = static_cast<const BYTE*>(source);
    auto largest = Isa::Magnitude(Isa::template Load<Layout>(s));
    ULONG left = frames - Isa::Lanes;
    for (s += Isa::Lanes * Layout::Bytes; left >= Isa::Lanes;
         left -= Isa::Lanes, s += Isa::Lanes * Layout::Bytes)
        largest = Isa::Max(largest, Isa::Magnitude(Isa::template Load<Layout>(s)));
    const ULONG m = Isa::ReduceMax(largest);
    if (m > *peak)
        *peak = m;
    return PeakSamples<Layout>(s, stride, peak, left);
}

// The members' addresses for KernelTableBuilder.h.
template <class Isa>
struct VectorFamily {
    template <class Src, class Dst, bool Add>
    static constexpr ConvertKernel convert = &Convert<Isa, Src, Dst, Add>;
    template <class Src, class Dst, bool Add>
    static constexpr MixKernel mix = &MixGain<Isa, Src, Dst, Add>;
    template <class Src, class Dst, bool Add>
    static constexpr GatherKernel gather = &Gather<Isa, Src, Dst, Add>;
    template <class Src, class Dst, bool Add>
    static constexpr ScatterKernel scatter = &Scatter<Isa, Src, Dst, Add>;
    template <class Src, class Dst, bool Add, ULONG Channels>
    static constexpr GatherKernel gatherFor = &GatherFor<Isa, Src, Dst, Add, Channels>;
    template <class Src, class Dst, bool Add, ULONG Channels>
    static constexpr ScatterKernel scatterFor = &ScatterFor<Isa, Src, Dst, Add, Channels>;
    template <class Src, class Dst, bool Add>
    static constexpr SpreadKernel spread = &Spread<Isa, Src, Dst, Add>;
    template <class Src, class Dst>
    static constexpr BlockKernel block = &Block<Isa, Src, Dst>;
    template <class Layout>
    static constexpr PeakKernel peak = &Peak<Isa, Layout>;
};

} // namespace VectorKernels
} // namespace
