// The conversions between the number types of the geometry records: doubles (and floats) become
// 32-bit integers rounded half away from zero and saturated; integers become doubles clamped to
// plus or minus 2^52 and floats clamped to plus or minus 2^23.
#pragma once

#include "platform/base/Types.h"

#include <algorithm>
#include <cmath>

namespace VX {

constexpr double kMaxDoubleCoordinate = 4503599627370496.0; // 2^52
constexpr double kMaxFloatCoordinate = 8388608.0;           // 2^23

// Below -2^31 (NaN included) gives -2^31, above 2^31 - 1 gives 2^31 - 1; otherwise x - 0.5 or
// x + 0.5 truncated toward zero: 2.5 gives 3, -2.5 gives -3, -0.4 gives 0.
inline LONG RoundToLong(double value) {
    if (!(value >= -2147483648.0))
        return -2147483647 - 1;
    if (value > 2147483647.0)
        return 2147483647;
    return static_cast<LONG>(value < 0 ? value - 0.5 : value + 0.5);
}

// A 64-bit integer saturated to the 32-bit range, compared by value: intersections and hit tests
// call this at every step, and std::clamp's reference parameters would keep the value in memory.
inline LONG SaturateToLong(LONGLONG value) {
    constexpr LONGLONG kLow = -2147483647 - 1;
    constexpr LONGLONG kHigh = 2147483647;
    return static_cast<LONG>(value < kLow ? kLow : (kHigh < value ? kHigh : value));
}

// Clamped to plus or minus 2^52 as std::clamp would (NaN stays NaN), compared by value: layouts
// and invalidations call this at every step, and std::clamp's reference parameters would keep the
// callers' numbers in memory rather than in registers.
inline double ToDoubleCoordinate(double value) {
    return value < -kMaxDoubleCoordinate
               ? -kMaxDoubleCoordinate
               : (kMaxDoubleCoordinate < value ? kMaxDoubleCoordinate : value);
}

// Half away from zero to a whole number, the sign bit deciding (-0.0 counts as negative): the
// value minus or plus 0.5 truncated toward zero into 64 bits. Clamped to plus or minus 2^52
// first; NaN gives 0.
inline double RoundToWhole(double value) {
    if (value != value)
        return 0;
    double limited = ToDoubleCoordinate(value);
    return static_cast<double>(std::signbit(limited) ? static_cast<LONGLONG>(limited - 0.5)
                                                     : static_cast<LONGLONG>(limited + 0.5));
}

// NaN stays NaN.
inline float ToFloatCoordinate(double value) {
    return static_cast<float>(value < -kMaxFloatCoordinate
                                  ? -kMaxFloatCoordinate
                                  : (value > kMaxFloatCoordinate ? kMaxFloatCoordinate : value));
}

} // namespace VX
