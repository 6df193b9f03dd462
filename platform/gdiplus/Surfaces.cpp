// Surfaces and solid colours of the GDI+ layer.
#include "platform/gdiplus/Internal.h"

#include <cstring>

namespace Gdiplus::detail {

namespace {

// Builds the Cairo surfaces and patterns that the layer draws with. New surfaces are size-checked,
// created in one of two 32-bit formats, and Cairo's error state is turned into a GDI+ status, with
// null returned on failure. Copies use the same creation and then move pixels directly, while a
// solid colour becomes a repeating one-pixel pattern. The caller owns what is returned.
constexpr long long kMaxSide = 32767;
constexpr long long kMaxPixels = 1LL << 26;

cairo_format_t CairoFormat(PixelFormat format) {
    return format == PixelFormat32bppRGB ? CAIRO_FORMAT_RGB24 : CAIRO_FORMAT_ARGB32;
}

} // namespace

bool SizeAllowed(long long width, long long height) {
    // Both limits apply: 8192 x 8192 is exactly 1 << 26 pixels and passes, while 8193 x 8192 fails
    // although each side is short enough.
    return width > 0 && height > 0 && width <= kMaxSide && height <= kMaxSide &&
           width * height <= kMaxPixels;
}

Status StatusOf(cairo_status_t status) {
    switch (status) {
    case CAIRO_STATUS_SUCCESS:
        return Ok;
    case CAIRO_STATUS_NO_MEMORY:
    case CAIRO_STATUS_INVALID_SIZE:
    case CAIRO_STATUS_INVALID_STRIDE:
        return OutOfMemory;
    default:
        return GenericError;
    }
}

cairo_surface_t* NewSurface(int width, int height, PixelFormat format, Status* status) {
    if (!SizeAllowed(width, height)) {
        *status = width <= 0 || height <= 0 ? InvalidParameter : OutOfMemory;
        return nullptr;
    }
    cairo_surface_t* surface = cairo_image_surface_create(CairoFormat(format), width, height);
    *status = StatusOf(cairo_surface_status(surface));
    // Cairo reports a failed creation through a surface in an error state, not a null pointer, so
    // that object is released here.
    if (*status != Ok) {
        cairo_surface_destroy(surface);
        return nullptr;
    }
    return surface;
}

cairo_surface_t* CopySurface(cairo_surface_t* source, int x, int y, int width, int height,
                             PixelFormat format, Status* status) {
    cairo_surface_t* copy = NewSurface(width, height, format, status);
    if (!copy)
        return nullptr;
    // Pending drawing must reach memory before the pixels are read directly.
    cairo_surface_flush(source);
    const bool toRgb = format == PixelFormat32bppRGB;
    const unsigned char* from = cairo_image_surface_get_data(source);
    const int fromStride = cairo_image_surface_get_stride(source);
    unsigned char* to = cairo_image_surface_get_data(copy);
    const int toStride = cairo_image_surface_get_stride(copy);
    const bool fromRgb = cairo_image_surface_get_format(source) == CAIRO_FORMAT_RGB24;
    for (int row = 0; row < height; ++row) {
        // The stride counts bytes, so the row is found before the cast; x then counts whole
        // pixels. The rectangle must lie within the source, since only its size is checked.
        const auto* in = reinterpret_cast<const std::uint32_t*>(from + (y + row) * fromStride) + x;
        auto* out = reinterpret_cast<std::uint32_t*>(to + row * toStride);
        if (fromRgb || toRgb) {
            // An opaque source, or an opaque copy: colours un-premultiplied onto alpha 255.
            for (int i = 0; i < width; ++i)
                out[i] = 0xFF000000u | ((fromRgb ? in[i] : Unpremultiply(in[i])) & 0xFFFFFF);
        } else {
            std::memcpy(out, in, static_cast<size_t>(width) * 4);
        }
    }
    cairo_surface_mark_dirty(copy);
    return copy;
}

cairo_pattern_t* SolidPattern(ARGB color) {
    // A 1 x 1 repeated surface holds the colour premultiplied by the layer's own rule, which
    // Cairo's solid colours (16-bit channels truncated) would not always match.
    cairo_surface_t* pixel = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
    cairo_surface_flush(pixel);
    *reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(pixel)) = Premultiply(color);
    cairo_surface_mark_dirty(pixel);
    cairo_pattern_t* pattern = cairo_pattern_create_for_surface(pixel);
    // The pattern holds its own reference, so this drops only the local one.
    cairo_surface_destroy(pixel);
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_REPEAT);
    cairo_pattern_set_filter(pattern, CAIRO_FILTER_NEAREST);
    return pattern;
}

} // namespace Gdiplus::detail
