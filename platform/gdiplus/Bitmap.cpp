// Images and bitmaps: creation, decoding, single pixels, locked bits and clones.
#include "platform/com/Stream.h"
#include "platform/gdiplus/Faults.h"
#include "platform/gdiplus/Gdiplus.h"
#include "platform/gdiplus/Internal.h"
#include "platform/win32/Paths.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace Gdiplus {

using detail::Premultiply;
using detail::Unpremultiply;

// Callers of LockBits work on this private copy and never on the Cairo surface. The saved
// rectangle, flags and format let UnlockBits convert the copy back without trusting what the
// caller left in BitmapData.
struct Image::Lock {
    Rect rect;
    UINT flags;
    Gdiplus::PixelFormat format;
    // Rows lie back to back with no padding, so row y starts at index y * rect.Width.
    std::vector<std::uint32_t> pixels;
};

namespace {

// Everything here handles pixels as 32-bit words, so a format of another size must not get past
// this check.
bool Supported(Gdiplus::PixelFormat format) {
    return format == PixelFormat32bppARGB || format == PixelFormat32bppPARGB ||
           format == PixelFormat32bppRGB;
}

// The stride counts bytes, so it is added to the byte pointer before the cast. Neither y nor the
// surface is checked: callers test the range and flush the surface first.
std::uint32_t* Row(cairo_surface_t* surface, int y) {
    return reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(surface) +
                                            static_cast<ptrdiff_t>(y) *
                                                cairo_image_surface_get_stride(surface));
}

// Subtracting the size instead of adding it to X keeps the test free of overflow: with width 100,
// X = 2147483647 and Width = 10 compare X with 90 and fail. Empty rectangles are refused.
bool Inside(const Rect& r, int width, int height) {
    return r.Width > 0 && r.Height > 0 && r.X >= 0 && r.Y >= 0 && r.X <= width - r.Width &&
           r.Y <= height - r.Height;
}

// A stored pixel as the format reads it, and a read value as the surface stores it.
std::uint32_t Read(std::uint32_t stored, bool rgbSurface, Gdiplus::PixelFormat format) {
    // The top byte of an RGB24 pixel is undefined in Cairo, so alpha is forced to 255. At full
    // alpha straight and premultiplied values are equal, so the requested format no longer
    // matters.
    if (rgbSurface)
        return 0xFF000000u | (stored & 0xFFFFFF);
    if (format == PixelFormat32bppARGB)
        return Unpremultiply(stored);
    if (format == PixelFormat32bppRGB)
        return 0xFF000000u | (Unpremultiply(stored) & 0xFFFFFF);
    // PixelFormat32bppPARGB is what remains, and it is the layout in which Cairo stores ARGB32.
    return stored;
}
// The reverse of Read. The alpha byte of the input is ignored when either the surface or the
// format has no alpha.
std::uint32_t Write(std::uint32_t value, bool rgbSurface, Gdiplus::PixelFormat format) {
    if (rgbSurface || format == PixelFormat32bppRGB)
        return 0xFF000000u | (value & 0xFFFFFF);
    if (format == PixelFormat32bppARGB)
        return Premultiply(value);
    // Premultiplied values whose colour exceeds the alpha are kept to the alpha.
    const std::uint32_t a = value >> 24;
    // Cairo expects no colour channel above alpha. For 0x80FF4020 the alpha is 0x80, so red FF is
    // cut to 80 while 40 and 20 stay, giving 0x80804020.
    auto cap = [a](std::uint32_t c) { return c > a ? a : c; };
    return (a << 24) | (cap((value >> 16) & 0xFF) << 16) | (cap((value >> 8) & 0xFF) << 8) |
           cap(value & 0xFF);
}

} // namespace

// A lock still open here is dropped, and what was written into its buffer does not reach the
// surface.
Image::~Image() {
    delete lock_;
    if (surface_)
        cairo_surface_destroy(surface_);
}

// Ok leaves an earlier error in place, so the error stays readable until GetLastStatus takes it.
// The argument is returned so that a method can record and return in one statement.
Status Image::SetStatus(Status status) const {
    if (status != Ok)
        lastStatus_ = status;
    return status;
}

// Reading resets the status: a second call in a row gives Ok, even for an image whose construction
// failed.
Status Image::GetLastStatus() const {
    Status s = lastStatus_;
    lastStatus_ = Ok;
    return s;
}

UINT Image::GetWidth() {
    return surface_ ? cairo_image_surface_get_width(surface_) : 0;
}

UINT Image::GetHeight() {
    return surface_ ? cairo_image_surface_get_height(surface_) : 0;
}

Gdiplus::PixelFormat Image::GetPixelFormat() {
    return format_;
}

Status Image::GetBounds(RectF* bounds, Unit* unit) {
    if (!bounds || !unit)
        return SetStatus(InvalidParameter);
    // An image without a surface repeats its unread creation error. Once GetLastStatus has reset
    // that error, the answer becomes InvalidParameter. The other methods that need a surface
    // follow the same rule.
    if (!surface_)
        return SetStatus(lastStatus_ == Ok ? InvalidParameter : lastStatus_);
    *bounds = RectF(0, 0, static_cast<REAL>(GetWidth()), static_cast<REAL>(GetHeight()));
    *unit = UnitPixel;
    return Ok;
}

REAL Image::GetHorizontalResolution() {
    return dpi_;
}

REAL Image::GetVerticalResolution() {
    return dpi_;
}

// The cast is valid only while every Image that gets here really is a Bitmap.
Image* Image::Clone() {
    return static_cast<Bitmap*>(this)->Clone();
}

// Shared by the two constructors that take a size. Each early return comes before surface_ is
// assigned, and the reason goes to lastStatus_. The format is stored first, so GetPixelFormat
// gives the requested one even after a failure.
void Bitmap::Create(INT width, INT height, Gdiplus::PixelFormat format) {
    format_ = format;
    if (!detail::Started()) {
        lastStatus_ = GdiplusNotInitialized;
        return;
    }
    if (!Supported(format)) {
        lastStatus_ = InvalidParameter;
        return;
    }
    if (detail::BitmapFails()) {
        lastStatus_ = OutOfMemory;
        return;
    }
    Status status;
    // Width and height are passed on unchecked; NewSurface decides about them and its status is
    // stored as it is.
    surface_ = detail::NewSurface(width, height, format, &status);
    lastStatus_ = status;
}

Bitmap::Bitmap(INT width, INT height, Gdiplus::PixelFormat format) {
    Create(width, height, format);
}

// The target only lends its resolution. Its pixels are not copied.
Bitmap::Bitmap(INT width, INT height, Graphics* target) {
    if (!target) {
        lastStatus_ = InvalidParameter;
        return;
    }
    Create(width, height, PixelFormat32bppPARGB);
    dpi_ = target->GetDpiX();
}

// The common end of the file and stream constructors, which have already checked that GDI+ is
// started. Empty input arrives with size 0, and the status then comes from DecodePng.
void Bitmap::Decode(const BYTE* bytes, size_t size) {
    if (detail::BitmapFails()) {
        lastStatus_ = OutOfMemory;
        return;
    }
    Status status;
    // The pixel format is an output of the decoder, not a choice of the caller.
    surface_ = detail::DecodePng(bytes, size, &format_, &status);
    lastStatus_ = status;
}

Bitmap::Bitmap(const WCHAR* filename, BOOL) {
    if (!detail::Started()) {
        lastStatus_ = GdiplusNotInitialized;
        return;
    }
    plat::HostPath host;
    if (!filename || plat::MapWindowsPath(filename, host) != ERROR_SUCCESS) {
        lastStatus_ = InvalidParameter;
        return;
    }
    // The deleter closes the file on every return below and is not called for a null pointer.
    std::unique_ptr<FILE, int (*)(FILE*)> file(
        host.exists ? std::fopen(host.path.c_str(), "rb") : nullptr, std::fclose);
    // A file that exists but cannot be opened also ends here.
    if (!file) {
        lastStatus_ = FileNotFound;
        return;
    }
    std::vector<BYTE> bytes;
    BYTE chunk[65536];
    // A file of 150000 bytes arrives in pieces of 65536, 65536 and 18928. A result of 0 means the
    // end or an error, which is why ferror is asked after the loop.
    for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, file.get())) > 0;)
        bytes.insert(bytes.end(), chunk, chunk + n);
    if (std::ferror(file.get())) {
        lastStatus_ = Win32Error;
        return;
    }
    Decode(bytes.data(), bytes.size());
}

Bitmap::Bitmap(IStream* stream, BOOL) {
    if (!detail::Started()) {
        lastStatus_ = GdiplusNotInitialized;
        return;
    }
    if (!stream) {
        lastStatus_ = InvalidParameter;
        return;
    }
    std::vector<BYTE> bytes;
    BYTE chunk[65536];
    // A short read does not end the loop; only a successful read of 0 bytes does. A stream may
    // therefore deliver its data in pieces of any size up to the chunk.
    for (;;) {
        ULONG read = 0;
        const HRESULT hr = stream->Read(chunk, sizeof chunk, &read);
        if (FAILED(hr)) {
            lastStatus_ = hr == E_OUTOFMEMORY ? OutOfMemory : Win32Error;
            return;
        }
        if (read == 0)
            break;
        bytes.insert(bytes.end(), chunk, chunk + read);
    }
    Decode(bytes.data(), bytes.size());
}

// A failed load still gives an object, so the caller has to ask GetLastStatus and not rely on a
// null test. The caller owns the result.
Bitmap* Bitmap::FromFile(const WCHAR* filename, BOOL useIcm) {
    return new Bitmap(filename, useIcm);
}

Bitmap* Bitmap::FromStream(IStream* stream, BOOL useIcm) {
    return new Bitmap(stream, useIcm);
}

Status Bitmap::GetPixel(INT x, INT y, Color* color) {
    if (!surface_)
        return SetStatus(lastStatus_ == Ok ? InvalidParameter : lastStatus_);
    if (!color || x < 0 || y < 0 || x >= INT(GetWidth()) || y >= INT(GetHeight()))
        return SetStatus(InvalidParameter);
    // While a lock is open the newest pixels may be in its buffer and not in the surface, so
    // single pixels are refused.
    if (lock_)
        return SetStatus(WrongState);
    // Pending Cairo drawing must reach the pixel memory before it is read directly.
    cairo_surface_flush(surface_);
    const bool rgb = cairo_image_surface_get_format(surface_) == CAIRO_FORMAT_RGB24;
    // The format is fixed to ARGB, so the colour comes back with straight alpha whatever format
    // the bitmap has.
    color->SetValue(Read(Row(surface_, y)[x], rgb, PixelFormat32bppARGB));
    return Ok;
}

Status Bitmap::SetPixel(INT x, INT y, const Color& color) {
    if (!surface_)
        return SetStatus(lastStatus_ == Ok ? InvalidParameter : lastStatus_);
    if (x < 0 || y < 0 || x >= INT(GetWidth()) || y >= INT(GetHeight()))
        return SetStatus(InvalidParameter);
    if (lock_)
        return SetStatus(WrongState);
    cairo_surface_flush(surface_);
    const bool rgb = cairo_image_surface_get_format(surface_) == CAIRO_FORMAT_RGB24;
    Row(surface_, y)[x] = Write(color.GetValue(), rgb, PixelFormat32bppARGB);
    // Cairo may hold on to earlier contents, so it has to be told of each direct change to the
    // memory.
    cairo_surface_mark_dirty_rectangle(surface_, x, y, 1, 1);
    return Ok;
}

// Gives the caller a converted copy of a rectangle. Only one lock can be open at a time, and the
// BitmapData is filled in only after every check and the allocation have succeeded.
Status Bitmap::LockBits(const Rect* rect, UINT flags, Gdiplus::PixelFormat format,
                        BitmapData* data) {
    if (!surface_)
        return SetStatus(lastStatus_ == Ok ? InvalidParameter : lastStatus_);
    const int width = GetWidth(), height = GetHeight();
    const Rect area = rect ? *rect : Rect(0, 0, width, height);
    if (!data || !Supported(format) || !Inside(area, width, height) ||
        (flags & (ImageLockModeRead | ImageLockModeWrite)) == 0)
        return SetStatus(InvalidParameter);
    if (flags & ImageLockModeUserInputBuf)
        return SetStatus(NotImplemented);
    if (lock_)
        return SetStatus(WrongState);
    auto lock = std::make_unique<Lock>();
    lock->rect = area;
    lock->flags = flags;
    lock->format = format;
    try {
        // The new values are zero. A lock for writing alone therefore starts at zero, and since
        // UnlockBits writes the whole area, pixels the caller leaves alone turn transparent black,
        // or opaque black without alpha.
        lock->pixels.resize(static_cast<size_t>(area.Width) * area.Height);
    } catch (const std::bad_alloc&) {
        return SetStatus(OutOfMemory);
    }
    if (flags & ImageLockModeRead) {
        cairo_surface_flush(surface_);
        const bool rgb = cairo_image_surface_get_format(surface_) == CAIRO_FORMAT_RGB24;
        for (int y = 0; y < area.Height; ++y) {
            const std::uint32_t* in = Row(surface_, area.Y + y) + area.X;
            std::uint32_t* out = lock->pixels.data() + static_cast<size_t>(y) * area.Width;
            for (int x = 0; x < area.Width; ++x)
                out[x] = Read(in[x], rgb, format);
        }
    }
    data->Width = area.Width;
    data->Height = area.Height;
    data->Stride = area.Width * 4;
    data->PixelFormat = format;
    // The pointer goes into the vector, which is not resized after this, so it holds until
    // UnlockBits or the destruction of the image.
    data->Scan0 = lock->pixels.data();
    // UnlockBits compares this value with lock_ to see that the BitmapData belongs to the open
    // lock.
    data->Reserved = reinterpret_cast<UINT_PTR>(lock.get());
    // Ownership passes to the image last, so an earlier return frees the lock and leaves the image
    // unlocked.
    lock_ = lock.release();
    return Ok;
}

Status Bitmap::UnlockBits(BitmapData* data) {
    // With no lock open the result is WrongState. A null or foreign BitmapData during a lock gives
    // InvalidParameter, and the lock stays open for a correct call.
    if (!data || !lock_ || data->Reserved != reinterpret_cast<UINT_PTR>(lock_))
        return SetStatus(lock_ ? InvalidParameter : WrongState);
    // The local pointer becomes the sole owner, so the buffer is freed on return and Scan0 is no
    // longer valid.
    std::unique_ptr<Lock> lock(lock_);
    lock_ = nullptr;
    // Changes made under a lock for reading alone are discarded.
    if (lock->flags & ImageLockModeWrite) {
        const Rect& area = lock->rect;
        cairo_surface_flush(surface_);
        const bool rgb = cairo_image_surface_get_format(surface_) == CAIRO_FORMAT_RGB24;
        for (int y = 0; y < area.Height; ++y) {
            const std::uint32_t* in = lock->pixels.data() + static_cast<size_t>(y) * area.Width;
            std::uint32_t* out = Row(surface_, area.Y + y) + area.X;
            for (int x = 0; x < area.Width; ++x)
                out[x] = Write(in[x], rgb, lock->format);
        }
        cairo_surface_mark_dirty_rectangle(surface_, area.X, area.Y, area.Width, area.Height);
    }
    return Ok;
}

// Errors are recorded on the source bitmap, since there is no clone to ask when the result is
// null.
Bitmap* Bitmap::Clone(const Rect& rect, Gdiplus::PixelFormat format) {
    if (!surface_) {
        SetStatus(lastStatus_ == Ok ? InvalidParameter : lastStatus_);
        return nullptr;
    }
    if (!Supported(format) || !Inside(rect, GetWidth(), GetHeight())) {
        SetStatus(InvalidParameter);
        return nullptr;
    }
    if (lock_) {
        SetStatus(WrongState);
        return nullptr;
    }
    if (detail::BitmapFails()) {
        SetStatus(OutOfMemory);
        return nullptr;
    }
    Status status;
    cairo_surface_t* copy =
        detail::CopySurface(surface_, rect.X, rect.Y, rect.Width, rect.Height, format, &status);
    if (!copy) {
        SetStatus(status);
        return nullptr;
    }
    // The clone takes over the copied surface and shares no pixels with its source.
    auto* clone = new Bitmap;
    clone->surface_ = copy;
    clone->format_ = format;
    clone->dpi_ = dpi_;
    return clone;
}

Bitmap* Bitmap::Clone(INT x, INT y, INT width, INT height, Gdiplus::PixelFormat format) {
    return Clone(Rect(x, y, width, height), format);
}

Bitmap* Bitmap::Clone() {
    return Clone(Rect(0, 0, GetWidth(), GetHeight()), format_);
}

// Takes a snapshot in premultiplied form, so later changes to the bitmap do not show in it. The
// graphics object is only tested for null.
CachedBitmap::CachedBitmap(Bitmap* bitmap, Graphics* graphics) {
    if (!detail::Started()) {
        lastStatus_ = GdiplusNotInitialized;
        return;
    }
    cairo_surface_t* source = detail::SurfaceAccess::Of(bitmap);
    if (!source || !graphics) {
        lastStatus_ = InvalidParameter;
        return;
    }
    // An open lock may hold pixels that have not been written back, which the copy would miss.
    if (detail::SurfaceAccess::Locked(bitmap)) {
        lastStatus_ = WrongState;
        return;
    }
    Status status;
    surface_ =
        detail::CopySurface(source, 0, 0, cairo_image_surface_get_width(source),
                            cairo_image_surface_get_height(source), PixelFormat32bppPARGB, &status);
    lastStatus_ = status;
}

CachedBitmap::~CachedBitmap() {
    if (surface_)
        cairo_surface_destroy(surface_);
}

Status CachedBitmap::GetLastStatus() const {
    Status s = lastStatus_;
    lastStatus_ = Ok;
    return s;
}

} // namespace Gdiplus
