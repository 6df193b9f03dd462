// What the GDI+ layer's files share: the started state, the pixel rules, surfaces and solid
// patterns, the fault sites and the drawing targets of a graphics. Internal to the layer.
#pragma once

#include "platform/gdiplus/GdiplusTypes.h"
#include "platform/gdiplus/Image.h"

#include <cairo.h>

#include <cstdint>
#include <vector>

struct RECT;

namespace Gdiplus::detail {

bool Started();

// Premultiplies a straight 0xAARRGGBB colour and un-premultiplies a stored one (Gdiplus.h).
inline std::uint32_t Premultiply(std::uint32_t argb) {
    const std::uint32_t a = argb >> 24;
    if (a == 255)
        return argb;
    auto mul = [a](std::uint32_t c) { return (c * a + 127) / 255; };
    return (a << 24) | (mul((argb >> 16) & 0xFF) << 16) | (mul((argb >> 8) & 0xFF) << 8) |
           mul(argb & 0xFF);
}
inline std::uint32_t Unpremultiply(std::uint32_t stored) {
    const std::uint32_t a = stored >> 24;
    if (a == 255)
        return stored;
    if (a == 0)
        return 0;
    auto div = [a](std::uint32_t p) {
        const std::uint32_t c = (p * 255 + a / 2) / a;
        return c > 255 ? 255u : c;
    };
    return (a << 24) | (div((stored >> 16) & 0xFF) << 16) | (div((stored >> 8) & 0xFF) << 8) |
           div(stored & 0xFF);
}

// The largest bitmap: 32767 pixels a side, 2^26 pixels in all.
bool SizeAllowed(long long width, long long height);
// A new cleared surface for the format (RGB24 for PixelFormat32bppRGB, else ARGB32); null
// with the status on failure.
cairo_surface_t* NewSurface(int width, int height, PixelFormat format, Status* status);
// A copy of a rectangle of a surface in the format's surface kind; null with the status.
cairo_surface_t* CopySurface(cairo_surface_t* source, int x, int y, int width, int height,
                             PixelFormat format, Status* status);
// A pattern that paints the colour exactly as the pixel rules store it.
cairo_pattern_t* SolidPattern(ARGB color);
Status StatusOf(cairo_status_t status);

struct SurfaceAccess {
    static cairo_surface_t* Of(Image* image) { return image ? image->surface_ : nullptr; }
    static bool Locked(Image* image) { return image->lock_ != nullptr; }
};

// Decodes a PNG held in memory; null with the status when it is not one or is damaged.
cairo_surface_t* DecodePng(const BYTE* bytes, size_t size, PixelFormat* format, Status* status);

// What a graphics draws into. A call runs between Begin and End: Begin gives the surface (null
// when the target is gone), End takes the device rectangle that changed (or none).
class Target {
public:
    virtual ~Target() = default;
    virtual cairo_surface_t* Begin() = 0;
    virtual void End(const int* changed) = 0; // left, top, right, bottom
    virtual void Flush() {}
    virtual double Dpi() const = 0;

    // World 0, 0 in device pixels, and the rectangles the target lets a call draw into.
    int originX = 0;
    int originY = 0;
    struct Box {
        int left, top, right, bottom;
    };
    std::vector<Box> clip;
    Image* image = nullptr; // the bitmap drawn into, if any
    Status failure = Ok;    // why Begin gave no surface
};

} // namespace Gdiplus::detail
