// Solid and texture brushes, and pens.
#include "platform/gdiplus/Brushes.h"

#include "platform/gdiplus/Image.h"
#include "platform/gdiplus/Internal.h"

#include <cmath>

namespace Gdiplus {

Brush::~Brush() {
    if (pattern_)
        cairo_pattern_destroy(pattern_);
}

Status Brush::SetStatus(Status status) const {
    if (status != Ok)
        lastStatus_ = status;
    return status;
}

Status Brush::GetLastStatus() const {
    Status s = lastStatus_;
    lastStatus_ = Ok;
    return s;
}

// Without a started GDI+ the pattern stays null, but GetColor still returns the colour.
SolidBrush::SolidBrush(const Color& color) : color_(color) {
    if (!detail::Started()) {
        lastStatus_ = GdiplusNotInitialized;
        return;
    }
    pattern_ = detail::SolidPattern(color.GetValue());
}

Status SolidBrush::GetColor(Color* color) const {
    if (!color)
        return SetStatus(InvalidParameter);
    *color = color_;
    return Ok;
}

Status SolidBrush::SetColor(const Color& color) {
    // A brush whose construction failed cannot be revived by setting a colour.
    if (!pattern_)
        return SetStatus(lastStatus_ == Ok ? InvalidParameter : lastStatus_);
    color_ = color;
    cairo_pattern_destroy(pattern_);
    pattern_ = detail::SolidPattern(color.GetValue());
    return Ok;
}

TextureBrush::TextureBrush(Image* image, WrapMode wrapMode, const Rect& sourceRect) {
    Make(image, wrapMode,
         RectF(REAL(sourceRect.X), REAL(sourceRect.Y), REAL(sourceRect.Width),
               REAL(sourceRect.Height)));
}

TextureBrush::TextureBrush(Image* image, WrapMode wrapMode, const RectF& sourceRect) {
    Make(image, wrapMode, sourceRect);
}

// Both constructors end here. On failure the pattern stays null and lastStatus_ tells why.
void TextureBrush::Make(Image* image, WrapMode wrapMode, const RectF& sourceRect) {
    if (!detail::Started()) {
        lastStatus_ = GdiplusNotInitialized;
        return;
    }
    cairo_surface_t* source = detail::SurfaceAccess::Of(image);
    if (!source) {
        lastStatus_ = InvalidParameter;
        return;
    }
    if (wrapMode != WrapModeTile) {
        lastStatus_ = NotImplemented;
        return;
    }
    // The rectangle in whole pixels, clipped to the image.
    const int width = cairo_image_surface_get_width(source);
    const int height = cairo_image_surface_get_height(source);
    // The edges are rounded, not the size, with halves going up. X = 2.5 and Width = 4 give x0 = 3
    // and a right edge of 6.5, so x1 = 7; an image 6 wide clips that to 6 and leaves a tile of 3
    // columns.
    const int x0 = std::max(0, static_cast<int>(std::floor(sourceRect.X + 0.5)));
    const int y0 = std::max(0, static_cast<int>(std::floor(sourceRect.Y + 0.5)));
    const int x1 = std::min(width, static_cast<int>(std::floor(sourceRect.GetRight() + 0.5)));
    const int y1 = std::min(height, static_cast<int>(std::floor(sourceRect.GetBottom() + 0.5)));
    // Nothing is left when the rectangle misses the image or both edges round to the same pixel,
    // as 0.6 and 1.4 do.
    if (x1 <= x0 || y1 <= y0) {
        lastStatus_ = InvalidParameter;
        return;
    }
    Status status;
    cairo_surface_t* tile =
        detail::CopySurface(source, x0, y0, x1 - x0, y1 - y0, PixelFormat32bppPARGB, &status);
    if (!tile) {
        lastStatus_ = status;
        return;
    }
    pattern_ = cairo_pattern_create_for_surface(tile);
    // The pattern holds its own reference to the surface; this drops the local one, and the tile
    // then goes with the pattern.
    cairo_surface_destroy(tile);
    cairo_pattern_set_extend(pattern_, CAIRO_EXTEND_REPEAT);
    // Nearest sampling takes tile pixels unblended, also where one repeat meets the next.
    cairo_pattern_set_filter(pattern_, CAIRO_FILTER_NEAREST);
}

// The width is stored as given, without a range check.
Pen::Pen(const Color& color, REAL width) : color_(color), width_(width) {
    if (!detail::Started()) {
        lastStatus_ = GdiplusNotInitialized;
        return;
    }
    pattern_ = detail::SolidPattern(color.GetValue());
}

Pen::~Pen() {
    if (pattern_)
        cairo_pattern_destroy(pattern_);
}

Status Pen::GetColor(Color* color) const {
    if (!color)
        return InvalidParameter;
    *color = color_;
    return Ok;
}

// Reading resets the status, as it does for brushes.
Status Pen::GetLastStatus() const {
    Status s = lastStatus_;
    lastStatus_ = Ok;
    return s;
}

} // namespace Gdiplus
