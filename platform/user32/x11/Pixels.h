// Pixel conversions of the X11 backend: frame-buffer words to and from a visual's pixels, and
// PNG images (icons, cursors) to unpremultiplied ARGB.
#pragma once

#include <X11/Xlib.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace plat::x11 {

// A TrueColor visual's channel masks, as shifts and widths.
struct PixelMasks {
    int shift[3];
    int bits[3];
    unsigned long FromArgb(std::uint32_t argb) const;
    std::uint32_t ToArgb(unsigned long pixel) const;
};
PixelMasks MasksOf(const Visual* visual);

struct Argb {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels; // unpremultiplied 0xAARRGGBB, row after row
};
// Empty (width 0) for data that is not a PNG Cairo can read.
Argb DecodePng(const void* png, size_t size);

} // namespace plat::x11
