// Pixel conversions between the frame buffer's 0xAARRGGBB words and a visual's pixels.
#include "platform/user32/x11/Pixels.h"

#include <cairo.h>

#include <cstring>

namespace plat::x11 {

namespace {

// Splits a channel mask into its lowest set bit's position and the length of the run from there:
// 0xF800 gives shift 11 and 5 bits. A zero mask returns early, as the first loop would not end on
// it.
void ShiftAndBits(unsigned long mask, int* shift, int* bits) {
    *shift = 0;
    *bits = 0;
    if (!mask)
        return;
    while (!(mask & 1)) {
        mask >>= 1;
        ++*shift;
    }
    while (mask & 1) {
        mask >>= 1;
        ++*bits;
    }
}

} // namespace

// The order red, green, blue matters: FromArgb and ToArgb find channel i at bit 16 - 8 * i of the
// ARGB word.
PixelMasks MasksOf(const Visual* visual) {
    PixelMasks m{};
    const unsigned long masks[3] = {visual->red_mask, visual->green_mask, visual->blue_mask};
    for (int i = 0; i < 3; ++i)
        ShiftAndBits(masks[i], &m.shift[i], &m.bits[i]);
    return m;
}

// Alpha is dropped, and narrow channels lose their low bits. With a 5-6-5 visual 0xFFFF8000 gives
// 31 << 11 | 32 << 5 = 0xFC00. A channel without bits is shifted out entirely and adds nothing.
unsigned long PixelMasks::FromArgb(std::uint32_t argb) const {
    unsigned long pixel = 0;
    for (int i = 0; i < 3; ++i) {
        const unsigned channel = (argb >> (16 - 8 * i)) & 0xFF;
        const unsigned value = bits[i] >= 8 ? channel << (bits[i] - 8) : channel >> (8 - bits[i]);
        pixel |= static_cast<unsigned long>(value) << shift[i];
    }
    return pixel;
}

std::uint32_t PixelMasks::ToArgb(unsigned long pixel) const {
    std::uint32_t argb = 0xFF000000u;
    for (int i = 0; i < 3; ++i) {
        // A channel the visual lacks stays 0; going on would divide by zero below.
        if (bits[i] == 0)
            continue;
        const unsigned long value = (pixel >> shift[i]) & ((1ul << bits[i]) - 1);
        // Narrow channels are scaled by 255 over their largest value: of 5 bits, 16 becomes 16 *
        // 255 / 31 = 131 and 31 becomes 255.
        unsigned channel;
        if (bits[i] >= 8)
            channel = static_cast<unsigned>(value >> (bits[i] - 8));
        else // widen by repeating the high bits, so that the largest value is 255
            channel = static_cast<unsigned>((value * 255) / ((1ul << bits[i]) - 1));
        argb |= channel << (16 - 8 * i);
    }
    return argb;
}

namespace {

struct Reader {
    const unsigned char* data;
    size_t size;
    size_t at;
};

cairo_status_t Read(void* closure, unsigned char* out, unsigned int length) {
    auto* r = static_cast<Reader*>(closure);
    // Compared as what remains, since at + length could wrap; at does not pass size, so the
    // subtraction cannot. A short read is an error, as cairo expects the full length.
    if (r->size - r->at < length)
        return CAIRO_STATUS_READ_ERROR;
    std::memcpy(out, r->data + r->at, length);
    r->at += length;
    return CAIRO_STATUS_SUCCESS;
}

} // namespace

Argb DecodePng(const void* png, size_t size) {
    Argb out;
    if (!png || size == 0)
        return out;
    Reader reader{static_cast<const unsigned char*>(png), size, 0};
    cairo_surface_t* surface = cairo_image_surface_create_from_png_stream(Read, &reader);
    if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS) {
        cairo_surface_flush(surface);
        const int w = cairo_image_surface_get_width(surface);
        const int h = cairo_image_surface_get_height(surface);
        const int stride = cairo_image_surface_get_stride(surface);
        // An image without alpha has an undefined top byte, so it is treated as opaque.
        const bool alpha = cairo_image_surface_get_format(surface) == CAIRO_FORMAT_ARGB32;
        const unsigned char* data = cairo_image_surface_get_data(surface);
        out.width = w;
        out.height = h;
        out.pixels.resize(static_cast<size_t>(w) * h);
        for (int y = 0; y < h; ++y) {
            const auto* row = reinterpret_cast<const std::uint32_t*>(data + y * stride);
            for (int x = 0; x < w; ++x) {
                std::uint32_t p = row[x];
                // Cairo stores colours multiplied by alpha, and dividing undoes that: with alpha
                // 0x80 a red of 0x40 becomes 64 * 255 / 128 = 127. Alpha 0 is handled apart, as it
                // cannot be divided by.
                const unsigned a = alpha ? p >> 24 : 0xFF;
                if (a == 0) {
                    p = 0;
                } else if (a < 0xFF) {
                    const unsigned r = ((p >> 16) & 0xFF) * 255 / a;
                    const unsigned g = ((p >> 8) & 0xFF) * 255 / a;
                    const unsigned b = (p & 0xFF) * 255 / a;
                    p = (a << 24) | (r << 16) | (g << 8) | b;
                } else {
                    p |= 0xFF000000u;
                }
                out.pixels[static_cast<size_t>(y) * w + x] = p;
            }
        }
    }
    cairo_surface_destroy(surface);
    return out;
}

} // namespace plat::x11
