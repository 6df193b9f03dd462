// The test host's output pattern: every sample names its host frame and channel, so that each
// frame the device plays can be traced back to the frame the host wrote. Channel 0 carries the
// frame index in its top 16 bits and channel 1 its complement (so that no written frame is
// silence); the others a hash of index and channel. The low 16 bits are never 0, so that the
// narrowing to the device's format (the top bits kept, no rounding) is checked too.
#pragma once

#include <cstdint>

namespace AsioHost {

inline std::uint32_t Mix(std::uint64_t x) {
    x ^= x >> 33;
    x *= 0xFF51AFD7ED558CCDull;
    x ^= x >> 33;
    return static_cast<std::uint32_t>(x);
}

// The 32-bit sample the host writes for frame `index` (from 0) of channel `channel`.
inline std::int32_t PatternSample(std::uint64_t index, std::uint32_t channel) {
    const std::uint32_t low = (Mix(index * 131 + channel) & 0xFFFF) | 1;
    std::uint32_t high;
    if (channel == 0)
        high = static_cast<std::uint32_t>(index) & 0xFFFF;
    else if (channel == 1)
        high = ~static_cast<std::uint32_t>(index) & 0xFFFF;
    else
        high = Mix(index * 0x9E3779B97F4A7C15ull + channel) >> 16;
    return static_cast<std::int32_t>(high << 16 | low);
}

// What a device sample of `bits` bits holds for a host sample: its top bits, sign kept.
inline std::int32_t Narrowed(std::int32_t sample, unsigned bits) {
    return sample >> (32 - bits);
}

} // namespace AsioHost
