// Graphics: drawing into a bitmap or into a window, by the pixel rules of Gdiplus.h.
//
// The world transform is a translation (TranslateTransform, ResetTransform). The clip is a
// rectangle fixed in device space by the transform current when it is set, intersected with
// what the target allows: the whole bitmap, or for a window its client area less what its DC
// may not draw (ancestors, and visible children under WS_CLIPCHILDREN), as at creation.
// A window graphics draws into the window's frame buffer (platform/user32/FrameBuffer.h), one
// lock per call, and hands the rectangles it changed to the window layer at Flush and at
// destruction, one rectangle per drawing call.
#pragma once

#include "platform/gdiplus/GdiplusTypes.h"

#include <functional>
#include <memory>

struct HWND__;
using HWND = HWND__*;
struct _cairo;

namespace Gdiplus {

class Image;
class CachedBitmap;
class Brush;
class Pen;
class GraphicsPath;
class Font;
class StringFormat;
class Region;

namespace detail {
class Target;
}

class Graphics {
public:
    explicit Graphics(Image* image);
    explicit Graphics(HWND window, BOOL icm = FALSE);
    static Graphics* FromImage(Image* image);
    static Graphics* FromHWND(HWND window, BOOL icm = FALSE);
    ~Graphics();
    Graphics(const Graphics&) = delete;
    Graphics& operator=(const Graphics&) = delete;

    REAL GetDpiX() const;
    REAL GetDpiY() const;

    // Kept and answered; shapes are never anti-aliased and images are always sampled at the
    // nearest pixel, whatever they say.
    Status SetSmoothingMode(SmoothingMode mode);
    SmoothingMode GetSmoothingMode() const { return smoothing_; }
    Status SetInterpolationMode(InterpolationMode mode);
    InterpolationMode GetInterpolationMode() const { return interpolation_; }
    Status SetPixelOffsetMode(PixelOffsetMode mode);
    PixelOffsetMode GetPixelOffsetMode() const { return pixelOffset_; }
    // SourceOver blends (Cairo's OVER), SourceCopy replaces (Cairo's SOURCE).
    Status SetCompositingMode(CompositingMode mode);
    CompositingMode GetCompositingMode() const { return compositing_; }

    Status TranslateTransform(REAL dx, REAL dy, MatrixOrder order = MatrixOrderPrepend);
    Status ResetTransform();
    // CombineModeReplace or CombineModeIntersect.
    Status SetClip(const Rect& rect, CombineMode mode = CombineModeReplace);
    Status SetClip(const RectF& rect, CombineMode mode = CombineModeReplace);
    Status ResetClip();

    // Every pixel inside the clip becomes the colour.
    Status Clear(const Color& color);
    void Flush(FlushIntention intention = FlushIntentionFlush);

    // The image at the point in its own size.
    Status DrawImage(Image* image, INT x, INT y);
    Status DrawImage(Image* image, REAL x, REAL y);
    // The image into the rectangle.
    Status DrawImage(Image* image, INT x, INT y, INT width, INT height);
    Status DrawImage(Image* image, REAL x, REAL y, REAL width, REAL height);
    Status DrawImage(Image* image, const Rect& dest);
    Status DrawImage(Image* image, const RectF& dest);
    // The source rectangle (pixels of the image) at the point, unscaled.
    Status DrawImage(Image* image, INT x, INT y, INT srcX, INT srcY, INT srcWidth, INT srcHeight,
                     Unit srcUnit);
    Status DrawImage(Image* image, REAL x, REAL y, REAL srcX, REAL srcY, REAL srcWidth,
                     REAL srcHeight, Unit srcUnit);
    // The source rectangle into the destination rectangle. Image attributes and the abort
    // callback are not supported (they must be null).
    Status DrawImage(Image* image, const Rect& dest, INT srcX, INT srcY, INT srcWidth,
                     INT srcHeight, Unit srcUnit, const void* imageAttributes = nullptr,
                     void* callback = nullptr, void* callbackData = nullptr);
    Status DrawImage(Image* image, const RectF& dest, REAL srcX, REAL srcY, REAL srcWidth,
                     REAL srcHeight, Unit srcUnit, const void* imageAttributes = nullptr,
                     void* callback = nullptr, void* callbackData = nullptr);
    Status DrawCachedBitmap(CachedBitmap* cachedBitmap, INT x, INT y);

    Status FillRectangle(const Brush* brush, const Rect& rect);
    Status FillRectangle(const Brush* brush, const RectF& rect);
    Status FillRectangle(const Brush* brush, INT x, INT y, INT width, INT height);
    Status FillRectangle(const Brush* brush, REAL x, REAL y, REAL width, REAL height);
    Status DrawRectangle(const Pen* pen, const Rect& rect);
    Status DrawRectangle(const Pen* pen, const RectF& rect);
    Status DrawRectangle(const Pen* pen, INT x, INT y, INT width, INT height);
    Status DrawRectangle(const Pen* pen, REAL x, REAL y, REAL width, REAL height);
    Status DrawLine(const Pen* pen, INT x1, INT y1, INT x2, INT y2);
    Status DrawLine(const Pen* pen, REAL x1, REAL y1, REAL x2, REAL y2);
    Status DrawLine(const Pen* pen, const PointF& a, const PointF& b);
    Status DrawPath(const Pen* pen, const GraphicsPath* path);
    Status FillPath(const Brush* brush, const GraphicsPath* path);

    // One line of text from the layout rectangle's top-left corner (see Gdiplus.h); a length
    // of -1 means up to the terminating zero. The rectangle does not wrap or cut the text.
    Status DrawString(const WCHAR* text, INT length, const Font* font, const RectF& layout,
                      const StringFormat* format, const Brush* brush);
    Status DrawString(const WCHAR* text, INT length, const Font* font, const PointF& origin,
                      const Brush* brush);
    // One region per character range of the format: x the layout's x plus the advances before
    // the range, the advances of the range as width, the layout's y and the line height.
    Status MeasureCharacterRanges(const WCHAR* text, INT length, const Font* font,
                                  const RectF& layout, const StringFormat* format, INT regionCount,
                                  Region* regions) const;

    Status GetLastStatus() const;

private:
    Status SetStatus(Status status) const;
    Status Ready() const;
    Status DrawImageCore(Image* image, double x, double y, double width, double height, double srcX,
                         double srcY, double srcWidth, double srcHeight);
    Status FillRectCore(const Brush* brush, double x, double y, double width, double height);
    Status StrokeRectCore(const Pen* pen, double x, double y, double width, double height);
    Status StrokeLineCore(const Pen* pen, double x1, double y1, double x2, double y2);
    Status SetClipCore(double x, double y, double width, double height, CombineMode mode);
    // Runs one drawing call on the target: `paint` draws with the context set to world
    // coordinates and the clip, and gives the device box it may have changed.
    Status Draw(const std::function<Status(_cairo*, double box[4])>& paint);
    void ApplyClip(_cairo* cr) const;
    static void Stroke(_cairo* cr, const Pen* pen, double box[4]);

    std::unique_ptr<detail::Target> target_;
    Status broken_ = Ok; // why the graphics could not be made
    double translateX_ = 0;
    double translateY_ = 0;
    bool clipped_ = false;
    double clip_[4] = {}; // device x0, y0, x1, y1
    SmoothingMode smoothing_ = SmoothingModeDefault;
    InterpolationMode interpolation_ = InterpolationModeDefault;
    PixelOffsetMode pixelOffset_ = PixelOffsetModeDefault;
    CompositingMode compositing_ = CompositingModeSourceOver;
    mutable Status lastStatus_ = Ok;
    friend class CachedBitmap;
    friend class Bitmap;
};

} // namespace Gdiplus
