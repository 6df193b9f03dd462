#include "VXFramework/Utilities/Geometry/RectT.h"

#include <cmath>

namespace VX {

namespace {

constexpr double kTolerance = 2.220446049250313e-16; // 2^-52

// std::max, std::min and std::clamp's answers compared by value: the intersections run at every
// invalidation and hit test, and the standard ones' reference parameters would keep the edges in
// memory rather than in registers.
template <class T>
T Larger(T a, T b) {
    return a < b ? b : a;
}

template <class T>
T Smaller(T a, T b) {
    return b < a ? b : a;
}

} // namespace

double SnapToPixel(double v) {
    double nudged = v < 0 ? v - (v * kTolerance + 1) : v + v * kTolerance;
    // Truncated through a 64-bit integer, saturated; NaN gives 0.
    if (std::isnan(nudged))
        return 0;
    constexpr double kLimit = 9223372036854775808.0; // 2^63
    if (nudged >= kLimit)
        return kLimit;
    if (nudged < -kLimit)
        return -kLimit;
    return static_cast<double>(static_cast<LONGLONG>(nudged));
}

bool IntersectRect(RectT<LONG>& out, const RectT<LONG>& a, const RectT<LONG>& b) {
    // Edges in 64 bits: a right edge may lie beyond the 32-bit range.
    LONGLONG left = Larger<LONGLONG>(a.x, b.x);
    LONGLONG top = Larger<LONGLONG>(a.y, b.y);
    LONGLONG right = Smaller<LONGLONG>(LONGLONG{a.x} + a.width, LONGLONG{b.x} + b.width);
    LONGLONG bottom = Smaller<LONGLONG>(LONGLONG{a.y} + a.height, LONGLONG{b.y} + b.height);
    out = {SaturateToLong(left), SaturateToLong(top), SaturateToLong(right - left),
           SaturateToLong(bottom - top)};
    return right - left >= 1 && bottom - top >= 1;
}

bool IntersectRect(RectT<double>& out, const RectT<double>& a, const RectT<double>& b) {
    double left = Larger(a.x, b.x);
    double top = Larger(a.y, b.y);
    double right = Smaller(a.x + a.width, b.x + b.width);
    double bottom = Smaller(a.y + a.height, b.y + b.height);
    out = {left, top, right - left, bottom - top};
    return out.width > kTolerance && out.height > kTolerance;
}

bool UnionRect(RectT<float>& out, const RectT<float>& a, const RectT<float>& b) {
    constexpr float kFloatTolerance = 1.1920929e-7f; // 2^-23
    const float left = std::min(a.x, b.x);
    const float top = std::min(a.y, b.y);
    const float right = std::max(a.x + a.width, b.x + b.width);
    const float bottom = std::max(a.y + a.height, b.y + b.height);
    out = {left, top, right - left, bottom - top};
    return out.width > kFloatTolerance && out.height > kFloatTolerance;
}

} // namespace VX
