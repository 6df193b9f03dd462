// RectT<T>: the rectangle of all drawing and layout code: x (left), y (top), width, height; right
// is x + width and bottom y + height. Negative sizes are allowed (SnapToPixels normalises them).
// Instances for double, float and 32-bit integers (LONG), with the conversions between them.
#pragma once

#include "VXFramework/Utilities/Geometry/Conversions.h"

#include <type_traits>

namespace VX {

// The floor of v with a relative tolerance of 2^-52: a value that lies within it below a whole
// number gives that number.
double SnapToPixel(double v);

template <class T>
struct RectT {
    T x;
    T y;
    T width;
    T height;

    bool operator==(const RectT&) const = default;

    // Each value rounded half away from zero and saturated.
    RectT<LONG> ToLong() const requires(std::is_same_v<T, double> || std::is_same_v<T, float>) {
        return {RoundToLong(x), RoundToLong(y), RoundToLong(width), RoundToLong(height)};
    }

    RectT<double> ToDouble() const requires std::is_same_v<T, LONG> {
        return {ToDoubleCoordinate(x), ToDoubleCoordinate(y), ToDoubleCoordinate(width),
                ToDoubleCoordinate(height)};
    }

    // Each value as a float clamped to plus or minus 2^23.
    RectT<float> ToFloatRect() const requires std::is_same_v<T, LONG> {
        return {ToFloatCoordinate(x), ToFloatCoordinate(y), ToFloatCoordinate(width),
                ToFloatCoordinate(height)};
    }

    // Whole-pixel edges: right and bottom rounded from the far edges, x and y rounded, the sizes
    // recomputed (RoundToWhole).
    void RoundEdges() requires std::is_same_v<T, double> {
        double right = RoundToWhole(x + width);
        double bottom = RoundToWhole(y + height);
        x = RoundToWhole(x);
        y = RoundToWhole(y);
        width = right - x;
        height = bottom - y;
    }
    // Normalises negative sizes, then moves each edge to the whole pixel at or below it (a value
    // within a relative 2^-52 below a whole number counts as that number).
    void SnapToPixels() requires std::is_same_v<T, double> {
        if (width < 0) {
            x += width;
            width = -width;
        }
        if (height < 0) {
            y += height;
            height = -height;
        }
        double right = SnapToPixel(x + width);
        double bottom = SnapToPixel(y + height);
        x = SnapToPixel(x);
        y = SnapToPixel(y);
        width = right - x;
        height = bottom - y;
    }
};

// out := the intersection of a and b, written even when empty (a size may be zero or negative);
// true when it is not empty: both sizes at least 1 for integers, above 2^-52 for doubles. out
// may be a or b.
bool IntersectRect(RectT<LONG>& out, const RectT<LONG>& a, const RectT<LONG>& b);
bool IntersectRect(RectT<double>& out, const RectT<double>& a, const RectT<double>& b);
// out := the bounding box of a and b (either may be empty: its corner still counts); true when
// both its sizes exceed 2^-23. out may be a or b.
bool UnionRect(RectT<float>& out, const RectT<float>& a, const RectT<float>& b);

} // namespace VX
