// PointT<T>: the point of all drawing and layout code, x then y; instances for double, float and
// 32-bit integers (LONG), with the conversions between them.
#pragma once

#include "VXFramework/Utilities/Geometry/Conversions.h"

#include <type_traits>

namespace VX {

template <class T>
struct PointT {
    T x;
    T y;

    bool operator==(const PointT&) const = default;

    PointT<LONG> ToLong() const requires std::is_same_v<T, double> {
        return {RoundToLong(x), RoundToLong(y)};
    }
    operator PointT<LONG>() const requires std::is_same_v<T, double> { return ToLong(); }

    // Each coordinate clamped to plus or minus 2^23.
    PointT<float> ToFloat() const requires std::is_same_v<T, double> {
        return {ToFloatCoordinate(x), ToFloatCoordinate(y)};
    }
    operator PointT<float>() const requires std::is_same_v<T, double> { return ToFloat(); }

    PointT<double> ToDouble() const requires std::is_same_v<T, LONG> {
        return {ToDoubleCoordinate(x), ToDoubleCoordinate(y)};
    }
};

} // namespace VX
