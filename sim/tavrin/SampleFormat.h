// PCM samples as the device carries them: `bits` significant bits, left-justified in a
// little-endian subframe of 1 to 4 bytes, two's complement; frames of `channels` subframes.
#pragma once

#include "platform/base/Types.h"

namespace TavrinSim {

struct SampleFormat {
    UCHAR channels = 0;
    UCHAR subframe = 0; // bytes per sample
    UCHAR bits = 0;

    ULONG FrameBytes() const { return ULONG{channels} * subframe; }
    bool operator==(const SampleFormat&) const = default;
};

// The value wrapped to `bits` bits (two's complement).
inline LONG WrapSample(LONG64 value, UCHAR bits) {
    const auto shift = 64 - bits;
    return static_cast<LONG>(static_cast<LONG64>(static_cast<ULONG64>(value) << shift) >> shift);
}

inline void EncodeSample(UCHAR* at, LONG value, const SampleFormat& f) {
    const auto word = static_cast<ULONG>(value) << (8 * f.subframe - f.bits);
    for (UCHAR i = 0; i < f.subframe; ++i) {
        at[i] = static_cast<UCHAR>(word >> (8 * i));
    }
}

inline LONG DecodeSample(const UCHAR* at, const SampleFormat& f) {
    ULONG word = 0;
    for (UCHAR i = 0; i < f.subframe; ++i) {
        word |= static_cast<ULONG>(at[i]) << (8 * i);
    }
    // Sign-extend from the subframe, then drop the unused low bits.
    const auto shift = 32 - 8 * f.subframe;
    const auto full = static_cast<LONG>(word << shift) >> shift;
    return full >> (8 * f.subframe - f.bits);
}

} // namespace TavrinSim
