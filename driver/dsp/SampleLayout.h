// The six memory layouts of the sample formats, as types for the kernel templates. Load gives the
// 32-bit working value (left-aligned, two's complement, as an unsigned number so that sums wrap);
// Store narrows it back by keeping its top bits, without rounding or clipping. An L24BE store
// writes the label byte 0x40; an L24BE load ignores the label. Two- and four-byte layouts move
// whole words (byte-swapped for big-endian), so that the compiler can vectorize the kernels.
#pragma once

#include "driver/dsp/SampleFormat.h"

#include <bit>
#include <cstring>

static_assert(std::endian::native == std::endian::little,
              "the layouts assume a little-endian host");

namespace SampleLayout {

namespace Word {

inline USHORT Load16(const BYTE* p) {
    USHORT v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline void Store16(BYTE* p, USHORT v) {
    std::memcpy(p, &v, sizeof v);
}
inline ULONG Load32(const BYTE* p) {
    ULONG v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline void Store32(BYTE* p, ULONG v) {
    std::memcpy(p, &v, sizeof v);
}

} // namespace Word

struct S16LE {
    static constexpr ULONG Bytes = 2;
    static ULONG Load(const BYTE* p) { return ULONG{Word::Load16(p)} << 16; }
    static void Store(BYTE* p, ULONG w) { Word::Store16(p, static_cast<USHORT>(w >> 16)); }
};

struct S24LE {
    static constexpr ULONG Bytes = 3;
    static ULONG Load(const BYTE* p) {
        return (ULONG{p[0]} << 8) | (ULONG{p[1]} << 16) | (ULONG{p[2]} << 24);
    }
    static void Store(BYTE* p, ULONG w) {
        p[0] = static_cast<BYTE>(w >> 8);
        p[1] = static_cast<BYTE>(w >> 16);
        p[2] = static_cast<BYTE>(w >> 24);
    }
};

struct S32LE {
    static constexpr ULONG Bytes = 4;
    static ULONG Load(const BYTE* p) { return Word::Load32(p); }
    static void Store(BYTE* p, ULONG w) { Word::Store32(p, w); }
};

struct S16BE {
    static constexpr ULONG Bytes = 2;
    static ULONG Load(const BYTE* p) { return ULONG{__builtin_bswap16(Word::Load16(p))} << 16; }
    static void Store(BYTE* p, ULONG w) {
        Word::Store16(p, __builtin_bswap16(static_cast<USHORT>(w >> 16)));
    }
};

struct S24BE {
    static constexpr ULONG Bytes = 3;
    static ULONG Load(const BYTE* p) {
        return (ULONG{p[0]} << 24) | (ULONG{p[1]} << 16) | (ULONG{p[2]} << 8);
    }
    static void Store(BYTE* p, ULONG w) {
        p[0] = static_cast<BYTE>(w >> 24);
        p[1] = static_cast<BYTE>(w >> 16);
        p[2] = static_cast<BYTE>(w >> 8);
    }
};

struct L24BE {
    static constexpr ULONG Bytes = 4;
    static ULONG Load(const BYTE* p) { return __builtin_bswap32(Word::Load32(p)) << 8; }
    static void Store(BYTE* p, ULONG w) {
        Word::Store32(p, __builtin_bswap32((w >> 8) | (ULONG{L24Label} << 24)));
    }
};

} // namespace SampleLayout
