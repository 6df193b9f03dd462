// Images: Image, the one kind of image there is (Bitmap), and CachedBitmap.
//
// A bitmap is one Cairo image surface: ARGB32 (premultiplied) for PixelFormat32bppARGB and
// PixelFormat32bppPARGB, RGB24 (alpha read as 255) for PixelFormat32bppRGB. Files and streams
// are PNG only (see Gdiplus.h). Every object records the status of its last failing call;
// GetLastStatus returns it and resets it to Ok.
#pragma once

#include "platform/gdiplus/GdiplusTypes.h"

class IStream;
struct _cairo_surface;

namespace Gdiplus {

class Graphics;
namespace detail {
struct SurfaceAccess;
}

class Image {
public:
    virtual ~Image();
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;

    UINT GetWidth();
    UINT GetHeight();
    Gdiplus::PixelFormat GetPixelFormat();
    // 0, 0, width, height in UnitPixel.
    Status GetBounds(RectF* bounds, Unit* unit);
    REAL GetHorizontalResolution();
    REAL GetVerticalResolution();
    // A copy of the whole image in its format; null (and this image's status) on failure.
    virtual Image* Clone();
    Status GetLastStatus() const;

protected:
    Image() = default;
    Status SetStatus(Status status) const;

    _cairo_surface* surface_ = nullptr; // null when construction failed
    Gdiplus::PixelFormat format_ = PixelFormat32bppARGB;
    REAL dpi_ = 96;
    struct Lock;
    Lock* lock_ = nullptr; // the LockBits in force
    mutable Status lastStatus_ = Ok;

    friend class Graphics;
    friend class CachedBitmap;
    friend class TextureBrush;
    friend struct detail::SurfaceAccess;
};

class Bitmap : public Image {
public:
    Bitmap(INT width, INT height, Gdiplus::PixelFormat format = PixelFormat32bppARGB);
    // A bitmap to draw with the graphics: PixelFormat32bppPARGB at the graphics' DPI.
    Bitmap(INT width, INT height, Graphics* target);
    Bitmap(const WCHAR* filename, BOOL useIcm = FALSE);
    // Reads the stream from its position to its end; the stream is not kept.
    Bitmap(IStream* stream, BOOL useIcm = FALSE);
    static Bitmap* FromFile(const WCHAR* filename, BOOL useIcm = FALSE);
    static Bitmap* FromStream(IStream* stream, BOOL useIcm = FALSE);

    Status GetPixel(INT x, INT y, Color* color);
    Status SetPixel(INT x, INT y, const Color& color);
    // ImageLockModeRead and/or ImageLockModeWrite, in one of the three 32-bit formats; the
    // rectangle (null: the whole bitmap) must lie inside the bitmap. One lock at a time.
    Status LockBits(const Rect* rect, UINT flags, Gdiplus::PixelFormat format, BitmapData* data);
    Status UnlockBits(BitmapData* data);
    // A new bitmap of the rectangle, which must lie inside this one; null on failure.
    Bitmap* Clone(const Rect& rect, Gdiplus::PixelFormat format);
    Bitmap* Clone(INT x, INT y, INT width, INT height, Gdiplus::PixelFormat format);
    Bitmap* Clone() override;

private:
    Bitmap() = default;
    void Create(INT width, INT height, Gdiplus::PixelFormat format);
    void Decode(const BYTE* bytes, size_t size);
};

// A snapshot of a bitmap as it was when made, for fast unscaled drawing
// (Graphics::DrawCachedBitmap). Later changes of the bitmap do not reach it.
class CachedBitmap {
public:
    CachedBitmap(Bitmap* bitmap, Graphics* graphics);
    ~CachedBitmap();
    CachedBitmap(const CachedBitmap&) = delete;
    CachedBitmap& operator=(const CachedBitmap&) = delete;
    Status GetLastStatus() const;

private:
    _cairo_surface* surface_ = nullptr;
    mutable Status lastStatus_ = Ok;
    friend class Graphics;
};

} // namespace Gdiplus
