// The sample rules written plainly, one format at a time, as the reference that the kernels and
// rings are checked against: the 32-bit working value of each layout, its narrowing store, the
// L24BE label, the gain product rounded at 32 bits, and the peak magnitude.
#pragma once

#include "driver/dsp/SampleFormat.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace Reference {

inline ULONG Load(ULONG format, const BYTE* b) {
    switch (format) {
    case S16LE:
        return (b[1] * 0x100u + b[0]) << 16;
    case S24LE:
        return (b[2] * 0x10000u + b[1] * 0x100u + b[0]) << 8;
    case S32LE:
        return b[3] * 0x1000000u + b[2] * 0x10000u + b[1] * 0x100u + b[0];
    case S16BE:
        return (b[0] * 0x100u + b[1]) << 16;
    case S24BE:
        return (b[0] * 0x10000u + b[1] * 0x100u + b[2]) << 8;
    default: // L24BE, L24BELabelTable: the label byte is ignored
        return (b[1] * 0x10000u + b[2] * 0x100u + b[3]) << 8;
    }
}

inline void Store(ULONG format, BYTE* b, ULONG w) {
    const BYTE top = static_cast<BYTE>(w >> 24);
    const BYTE second = static_cast<BYTE>(w >> 16);
    const BYTE third = static_cast<BYTE>(w >> 8);
    switch (format) {
    case S16LE:
        b[0] = second, b[1] = top;
        break;
    case S24LE:
        b[0] = third, b[1] = second, b[2] = top;
        break;
    case S32LE:
        b[0] = static_cast<BYTE>(w), b[1] = third, b[2] = second, b[3] = top;
        break;
    case S16BE:
        b[0] = top, b[1] = second;
        break;
    case S24BE:
        b[0] = top, b[1] = second, b[2] = third;
        break;
    default:
        b[0] = 0x40, b[1] = top, b[2] = second, b[3] = third;
        break;
    }
}

inline bool IsL24(ULONG format) {
    return format == L24BE || format == L24BELabelTable;
}

// One sample through a conversion kernel.
inline void Convert(ULONG sourceFormat, const BYTE* s, ULONG destinationFormat, BYTE* d, bool add) {
    if (!add && IsL24(sourceFormat) && IsL24(destinationFormat)) {
        std::memcpy(d, s, 4);
        return;
    }
    ULONG w = Load(sourceFormat, s);
    if (add)
        w += Load(destinationFormat, d);
    Store(destinationFormat, d, w);
}

// One sample through a gain-mix kernel (a zero gain in Set mode clears the sample).
inline void Mix(ULONG sourceFormat, const BYTE* s, ULONG destinationFormat, BYTE* d, bool add,
                Gain gain) {
    if (gain == 0) {
        if (!add)
            std::memset(d, 0, BytesPerSample(destinationFormat));
        return;
    }
    const auto value = static_cast<LONG64>(static_cast<LONG>(Load(sourceFormat, s)));
    const ULONG64 product = static_cast<ULONG64>(value) * static_cast<ULONG64>(gain);
    ULONG r = static_cast<ULONG>(product >> 32) + static_cast<ULONG>((product >> 31) & 1);
    if (add)
        r += Load(destinationFormat, d);
    Store(destinationFormat, d, r);
}

// What the dispatchers do for one channel and one gain: unity converts, anything else mixes.
inline void Route(ULONG sourceFormat, const BYTE* s, ULONG destinationFormat, BYTE* d, bool add,
                  Gain gain) {
    if (gain == UnityGain)
        Convert(sourceFormat, s, destinationFormat, d, add);
    else
        Mix(sourceFormat, s, destinationFormat, d, add, gain);
}

inline ULONG Magnitude(ULONG format, const BYTE* s) {
    const auto v = static_cast<LONG64>(static_cast<LONG>(Load(format, s)));
    return static_cast<ULONG>(v >= 0 ? v : -v - 1);
}

template <class Random>
std::vector<BYTE> RandomBytes(Random& rng, size_t n) {
    std::vector<BYTE> bytes(n);
    for (BYTE& b : bytes)
        b = static_cast<BYTE>(rng());
    return bytes;
}

// The first difference of two byte strings with the bytes around it, or "" when equal.
inline std::string Difference(const std::vector<BYTE>& expected, const std::vector<BYTE>& actual) {
    if (expected == actual)
        return "";
    size_t at = 0;
    while (at < expected.size() && at < actual.size() && expected[at] == actual[at])
        ++at;
    std::string text = "sizes " + std::to_string(expected.size()) + "/" +
                       std::to_string(actual.size()) + ", first difference at byte " +
                       std::to_string(at) + "\n";
    const size_t from = at >= 8 ? at - 8 : 0;
    for (const auto* side : {&expected, &actual}) {
        text += side == &expected ? "expected:" : "actual:  ";
        for (size_t i = from; i < from + 24 && i < side->size(); ++i) {
            char hex[8];
            std::snprintf(hex, sizeof hex, i == at ? " [%02X]" : " %02X", (*side)[i]);
            text += hex;
        }
        text += "\n";
    }
    return text;
}

} // namespace Reference
