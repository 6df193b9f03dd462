// PNG decoding with Cairo's reader, from bytes in memory.
#include "platform/gdiplus/Internal.h"

#include <cstring>

namespace Gdiplus::detail {

namespace {

// Turns a PNG held in memory into a Cairo surface. DecodePng checks the signature and the header's
// dimensions, then lets Cairo pull the bytes through Read, with a Reader keeping the position. The
// status is set on every path, the format only on success.
constexpr BYTE kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

struct Reader {
    const BYTE* bytes;
    size_t size;
    // Never exceeds size, so the subtraction in Read cannot wrap.
    size_t at;
};

cairo_status_t Read(void* closure, unsigned char* data, unsigned int length) {
    auto* r = static_cast<Reader*>(closure);
    // A request beyond the remaining bytes fails whole, which makes Cairo report truncated data as
    // an error.
    if (length > r->size - r->at)
        return CAIRO_STATUS_READ_ERROR;
    std::memcpy(data, r->bytes + r->at, length);
    r->at += length;
    return CAIRO_STATUS_SUCCESS;
}

// Bytes are widened before shifting, so a top byte of 0x80 or more does not overflow a signed int.
// 00 00 01 00 gives 256.
std::uint32_t BigEndian32(const BYTE* p) {
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) |
           p[3];
}

} // namespace

cairo_surface_t* DecodePng(const BYTE* bytes, size_t size, PixelFormat* format, Status* status) {
    if (size < sizeof kSignature || std::memcmp(bytes, kSignature, sizeof kSignature) != 0) {
        *status = UnknownImageFormat;
        return nullptr;
    }
    // The header chunk first: the size is checked before the reader allocates anything.
    if (size < 33 || std::memcmp(bytes + 12, "IHDR", 4) != 0) {
        *status = InvalidParameter;
        return nullptr;
    }
    // The 33 bytes required above cover the 8-byte signature and the whole IHDR chunk (4 + 4 + 13
    // + 4), so these reads stay in bounds.
    const std::uint32_t width = BigEndian32(bytes + 16), height = BigEndian32(bytes + 20);
    if (width == 0 || height == 0 || width > 0x7FFFFFFF || height > 0x7FFFFFFF) {
        *status = InvalidParameter;
        return nullptr;
    }
    // Well-formed dimensions that are merely too large report OutOfMemory, unlike malformed ones.
    if (!SizeAllowed(width, height)) {
        *status = OutOfMemory;
        return nullptr;
    }
    Reader reader{bytes, size, 0};
    cairo_surface_t* surface = cairo_image_surface_create_from_png_stream(Read, &reader);
    const cairo_status_t result = cairo_surface_status(surface);
    if (result != CAIRO_STATUS_SUCCESS) {
        // Cairo returns an error surface rather than null, and it is released like any other.
        cairo_surface_destroy(surface);
        *status = result == CAIRO_STATUS_NO_MEMORY ? OutOfMemory : InvalidParameter;
        return nullptr;
    }
    const cairo_format_t kind = cairo_image_surface_get_format(surface);
    if (kind != CAIRO_FORMAT_ARGB32 && kind != CAIRO_FORMAT_RGB24) {
        // Cairo's reader gives one of the two; anything else would be a reader this layer
        // does not know.
        cairo_surface_destroy(surface);
        *status = UnknownImageFormat;
        return nullptr;
    }
    *format = kind == CAIRO_FORMAT_RGB24 ? PixelFormat32bppRGB : PixelFormat32bppARGB;
    *status = Ok;
    // The caller owns the surface and must destroy it.
    return surface;
}

} // namespace Gdiplus::detail
