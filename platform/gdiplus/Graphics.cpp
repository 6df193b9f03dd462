// Graphics: targets, state, clipping, and the drawing of images and shapes.
#include "platform/gdiplus/Graphics.h"

#include "platform/gdiplus/Brushes.h"
#include "platform/gdiplus/Faults.h"
#include "platform/gdiplus/GraphicsPath.h"
#include "platform/gdiplus/Image.h"
#include "platform/gdiplus/Targets.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace Gdiplus {

namespace {

// Rounded half up, saturated to the int range (device coordinates far outside any surface).
int Round(double v) {
    // The clamp comes before the cast because converting a double outside the int range is
    // undefined. Halves go up for both signs: 2.5 gives 3 and -2.5 gives -2.
    return static_cast<int>(std::clamp(std::floor(v + 0.5), -2147483648.0, 2147483647.0));
}

// Pens thinner than 1 count as 1, the same minimum that Stroke uses, so a pen of width 0 is odd. A
// fractional width is rounded first: 2.4 counts as 2 (even), 2.5 as 3 (odd).
bool OddWidth(const Pen* pen) {
    return static_cast<long long>(std::llround(std::max<double>(pen->GetWidth(), 1.0))) % 2 == 1;
}

// The device box of the current path, filled or stroked.
void PathBox(cairo_t* cr, bool stroke, double box[4]) {
    // The path must still be current here: cairo_stroke and cairo_fill consume it, so callers ask
    // for the box before they paint.
    double x0, y0, x1, y1;
    if (stroke)
        cairo_stroke_extents(cr, &x0, &y0, &x1, &y1);
    else
        cairo_fill_extents(cr, &x0, &y0, &x1, &y1);
    // Cairo gives the extents in user space. Mapping two opposite corners is enough because the
    // transforms used in this layer are translations.
    cairo_user_to_device(cr, &x0, &y0);
    cairo_user_to_device(cr, &x1, &y1);
    box[0] = std::min(x0, x1);
    box[1] = std::min(y0, y1);
    box[2] = std::max(x0, x1);
    box[3] = std::max(y0, y1);
}

// Appends the figures to the current path, each as a subpath of its own. Cairo transforms points
// as they are added, so any translation has to be set before this call.
void AddFigures(cairo_t* cr, const GraphicsPath& path) {
    for (const GraphicsPath::Figure& f : path.Figures()) {
        if (f.points.empty())
            continue;
        cairo_move_to(cr, f.points[0].X, f.points[0].Y);
        for (size_t i = 1; i < f.points.size(); ++i)
            cairo_line_to(cr, f.points[i].X, f.points[i].Y);
        // Closing joins the last point to the first with a mitre; an open figure keeps two flat
        // ends when stroked. A fill treats both alike.
        if (f.closed)
            cairo_close_path(cr);
    }
}

// Source pixel for each destination pixel of one axis: sx + floor((i + 0.5) * sw / dw), for
// the destination pixels [from, to) of a destination starting at d0 with dw pixels; the run of
// those inside [0, limit) is returned as [first, last) with their sources.
void Samples(int d0, int dw, double s0, double sw, int from, int to, int limit, int* first,
             int* last, std::vector<int>* sources) {
    *first = to;
    *last = to;
    sources->clear();
    for (int d = from; d < to; ++d) {
        // The 0.5 samples at the centre of the destination pixel. Two source pixels drawn over
        // four from d0 = 10 give 0.25, 0.75, 1.25 and 1.75, so the sources are 0, 0, 1, 1.
        const double at = s0 + (d - d0 + 0.5) * sw / dw;
        const int s = static_cast<int>(std::floor(at));
        // Callers pass positive sizes, so sources never decrease as d grows: pixels before the
        // image are skipped until one falls inside, and the first one past the limit ends the run.
        if (s < 0)
            continue;
        if (s >= limit)
            break;
        if (sources->empty())
            *first = d;
        *last = d + 1;
        // The run has no holes, so entry k belongs to destination pixel first + k, which the copy
        // loop in DrawImageCore relies on.
        sources->push_back(s);
    }
    if (sources->empty())
        *first = *last = from;
}

} // namespace

// A failed check is stored twice: broken_ stays for the object's life and makes later calls fail,
// while lastStatus_ is what GetLastStatus hands out and resets. target_ stays null in that case.
Graphics::Graphics(Image* image) {
    if (!detail::Started()) {
        broken_ = lastStatus_ = GdiplusNotInitialized;
        return;
    }
    if (!detail::SurfaceAccess::Of(image)) {
        broken_ = lastStatus_ = InvalidParameter;
        return;
    }
    if (detail::GraphicsFails()) {
        broken_ = lastStatus_ = OutOfMemory;
        return;
    }
    target_ = std::make_unique<detail::ImageTarget>(image);
}

// The colour-management flag has no effect. The checks follow the image constructor, with opening
// the window as the last step.
Graphics::Graphics(HWND window, BOOL) {
    if (!detail::Started()) {
        broken_ = lastStatus_ = GdiplusNotInitialized;
        return;
    }
    if (detail::GraphicsFails()) {
        broken_ = lastStatus_ = OutOfMemory;
        return;
    }
    auto target = std::make_unique<detail::WindowTarget>(window);
    // The target is handed to the object only after it opened, so a non-null target_ is always
    // ready for Begin.
    if (!target->Open()) {
        broken_ = lastStatus_ = InvalidParameter;
        return;
    }
    target_ = std::move(target);
}

// The caller owns the result and deletes it. A failed construction still returns an object, so
// success is read from GetLastStatus, not from the pointer.
Graphics* Graphics::FromImage(Image* image) {
    return new Graphics(image);
}

Graphics* Graphics::FromHWND(HWND window, BOOL icm) {
    return new Graphics(window, icm);
}

// Defined here, where Targets.h is included, because deleting through the smart pointer needs the
// complete target type.
Graphics::~Graphics() = default;

// Records failures only, so a later success does not wipe out an error that nobody has read yet.
Status Graphics::SetStatus(Status status) const {
    if (status != Ok)
        lastStatus_ = status;
    return status;
}

// Reading resets the status, so a second call in a row gives Ok. On a broken graphics the next
// operation that calls Ready records the failure again.
Status Graphics::GetLastStatus() const {
    Status s = lastStatus_;
    lastStatus_ = Ok;
    return s;
}

// Drawing methods call this first, before they touch target_, which is null when broken_ is set.
Status Graphics::Ready() const {
    return broken_ == Ok ? Ok : SetStatus(broken_);
}

// Strokes the current path with the pen (mitred joins, flat caps) and gives its device box.
void Graphics::Stroke(cairo_t* cr, const Pen* pen, double box[4]) {
    // The width is in user units, which equal pixels because the transform never scales.
    cairo_set_line_width(cr, std::max<double>(pen->GetWidth(), 1.0));
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
    cairo_set_source(cr, pen->pattern_);
    // Measured before the stroke, which clears the path.
    PathBox(cr, true, box);
    cairo_stroke(cr);
}

// A graphics without a target answers 96, so callers that compute with the DPI never meet a zero.
REAL Graphics::GetDpiX() const {
    return target_ ? static_cast<REAL>(target_->Dpi()) : 96.0f;
}

REAL Graphics::GetDpiY() const {
    return GetDpiX();
}

// A valid mode is stored even on a broken graphics, though the call then returns the failure. Draw
// switches anti-aliasing off whatever is stored.
Status Graphics::SetSmoothingMode(SmoothingMode mode) {
    if (mode < SmoothingModeDefault || mode > SmoothingModeAntiAlias)
        return SetStatus(InvalidParameter);
    smoothing_ = mode;
    return Ready();
}

// The mode is kept as state only; DrawImageCore samples the nearest pixel under every mode.
Status Graphics::SetInterpolationMode(InterpolationMode mode) {
    if (mode < InterpolationModeDefault || mode > InterpolationModeHighQualityBicubic)
        return SetStatus(InvalidParameter);
    interpolation_ = mode;
    return Ready();
}

Status Graphics::SetPixelOffsetMode(PixelOffsetMode mode) {
    if (mode < PixelOffsetModeDefault || mode > PixelOffsetModeHalf)
        return SetStatus(InvalidParameter);
    pixelOffset_ = mode;
    return Ready();
}

Status Graphics::SetCompositingMode(CompositingMode mode) {
    if (mode != CompositingModeSourceOver && mode != CompositingModeSourceCopy)
        return SetStatus(InvalidParameter);
    compositing_ = mode;
    return Ready();
}

Status Graphics::TranslateTransform(REAL dx, REAL dy, MatrixOrder order) {
    if (order != MatrixOrderPrepend && order != MatrixOrderAppend)
        return SetStatus(InvalidParameter);
    // Offsets add up: a move by (10, 0) and then by (5, 2) leaves (15, 2). The order is checked
    // but needs no separate handling, since translations commute.
    translateX_ += dx;
    translateY_ += dy;
    return Ready();
}

// A clip that is already set stays where it is, because clip_ holds device coordinates.
Status Graphics::ResetTransform() {
    translateX_ = translateY_ = 0;
    return Ready();
}

Status Graphics::SetClipCore(double x, double y, double width, double height, CombineMode mode) {
    if (Status s = Ready(); s != Ok)
        return s;
    if (mode != CombineModeReplace && mode != CombineModeIntersect)
        return SetStatus(NotImplemented);
    // The target's origin and the current translation are added now, which fixes the box in device
    // space: x 5 and width 20 under a translation of 10 with origin 0 become 15 to 35.
    const double ox = target_->originX + translateX_, oy = target_->originY + translateY_;
    double box[4] = {x + ox, y + oy, x + width + ox, y + height + oy};
    // A negative size extends to the left or upwards: x 10 with width -4 gives edges 10 and 6,
    // swapped to 6 and 10.
    if (width < 0)
        std::swap(box[0], box[2]);
    if (height < 0)
        std::swap(box[1], box[3]);
    // With no clip set, Intersect acts as Replace. Boxes that do not meet leave a right edge below
    // the left one; that is kept as an empty clip, further intersections cannot widen it, and
    // ApplyClip adds nothing for it.
    if (mode == CombineModeIntersect && clipped_) {
        box[0] = std::max(box[0], clip_[0]);
        box[1] = std::max(box[1], clip_[1]);
        box[2] = std::min(box[2], clip_[2]);
        box[3] = std::min(box[3], clip_[3]);
    }
    std::copy(box, box + 4, clip_);
    clipped_ = true;
    return Ok;
}

Status Graphics::SetClip(const Rect& rect, CombineMode mode) {
    return SetClipCore(rect.X, rect.Y, rect.Width, rect.Height, mode);
}

Status Graphics::SetClip(const RectF& rect, CombineMode mode) {
    return SetClipCore(rect.X, rect.Y, rect.Width, rect.Height, mode);
}

Status Graphics::ResetClip() {
    // Only the caller's clip goes; the boxes of the target itself still limit drawing.
    clipped_ = false;
    return Ready();
}

// Cuts each box of the target with the caller's clip and clips to the union of what is left. The
// boxes are in device space, so this must run before the context is translated.
void Graphics::ApplyClip(cairo_t* cr) const {
    cairo_new_path(cr);
    for (const detail::Target::Box& b : target_->clip) {
        double x0 = b.left, y0 = b.top, x1 = b.right, y1 = b.bottom;
        if (clipped_) {
            x0 = std::max(x0, clip_[0]);
            y0 = std::max(y0, clip_[1]);
            x1 = std::min(x1, clip_[2]);
            y1 = std::min(y1, clip_[3]);
        }
        if (x1 > x0 && y1 > y0)
            cairo_rectangle(cr, x0, y0, x1 - x0, y1 - y0);
    }
    // When no box survives, the path is empty and Cairo then clips away everything, which is the
    // wanted result for an empty clip.
    cairo_clip(cr);
}

// The frame shared by all drawing calls: it opens the target, prepares a context and runs paint,
// which draws in world coordinates. Paint reports the device box it touched; leaving the box at
// zeros says that nothing changed.
Status Graphics::Draw(const std::function<Status(cairo_t*, double box[4])>& paint) {
    if (Status s = Ready(); s != Ok)
        return s;
    cairo_surface_t* surface = target_->Begin();
    // No surface together with failure Ok means there is nothing to draw on at present, which
    // counts as success.
    if (!surface)
        return target_->failure == Ok ? Ok : SetStatus(target_->failure);
    cairo_t* cr = cairo_create(surface);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    ApplyClip(cr);
    double cx0, cy0, cx1, cy1;
    // Taken before the translation, so these extents are in device pixels like the box from paint.
    cairo_clip_extents(cr, &cx0, &cy0, &cx1, &cy1);
    cairo_translate(cr, target_->originX + translateX_, target_->originY + translateY_);
    cairo_set_operator(cr, compositing_ == CompositingModeSourceCopy ? CAIRO_OPERATOR_SOURCE
                                                                     : CAIRO_OPERATOR_OVER);
    double box[4] = {0, 0, 0, 0};
    const Status status = paint(cr, box);
    cairo_destroy(cr);
    // The touched box is cut to the clip and widened to whole pixels: 10.5 to 20.5 under a clip of
    // 0 to 15 reports 10 to 15.
    const int changed[4] = {static_cast<int>(std::floor(std::max(box[0], cx0))),
                            static_cast<int>(std::floor(std::max(box[1], cy0))),
                            static_cast<int>(std::ceil(std::min(box[2], cx1))),
                            static_cast<int>(std::ceil(std::min(box[3], cy1)))};
    const bool any = changed[2] > changed[0] && changed[3] > changed[1];
    // End follows every Begin that gave a surface, even when paint failed or drew nothing; null
    // then says that no pixels changed.
    target_->End(any ? changed : nullptr);
    return status == Ok ? Ok : SetStatus(status);
}

Status Graphics::Clear(const Color& color) {
    return Draw([&](cairo_t* cr, double box[4]) {
        cairo_pattern_t* pattern = detail::SolidPattern(color.GetValue());
        cairo_set_source(cr, pattern);
        // Overrides the operator chosen by Draw, so a translucent colour replaces the pixels
        // instead of blending with them.
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        cairo_paint(cr);
        cairo_pattern_destroy(pattern);
        // Without a matrix the clip extents come out in device pixels, the space Draw expects for
        // the box.
        cairo_identity_matrix(cr);
        cairo_clip_extents(cr, &box[0], &box[1], &box[2], &box[3]);
        return Ok;
    });
}

// Both intentions do the same, and a graphics without a target ignores the call.
void Graphics::Flush(FlushIntention) {
    if (target_)
        target_->Flush();
}

// All DrawImage overloads end here. Destination values are in world coordinates, source values in
// image pixels. The image is checked before the sizes, so a missing or locked image is an error
// even for an empty draw.
Status Graphics::DrawImageCore(Image* image, double x, double y, double width, double height,
                               double srcX, double srcY, double srcWidth, double srcHeight) {
    if (Status s = Ready(); s != Ok)
        return s;
    cairo_surface_t* source = detail::SurfaceAccess::Of(image);
    if (!source)
        return SetStatus(InvalidParameter);
    if (detail::SurfaceAccess::Locked(image))
        return SetStatus(WrongState);
    if (detail::DrawImageFails())
        return SetStatus(GenericError);
    // Written as a negated test so that a NaN size, for which every comparison is false, also
    // draws nothing.
    if (!(width > 0 && height > 0 && srcWidth > 0 && srcHeight > 0))
        return Ok;
    return Draw([&](cairo_t* cr, double box[4]) -> Status {
        double ox = 0, oy = 0;
        // Mapping the point 0, 0 yields the whole translation, origin included.
        cairo_user_to_device(cr, &ox, &oy);
        // Each edge is rounded by itself rather than the width, so neighbours stay flush: images
        // over 0 to 10.5 and 10.5 to 21 both meet at 11, with no gap or overlap.
        const int dx0 = Round(x + ox), dx1 = Round(x + width + ox);
        const int dy0 = Round(y + oy), dy1 = Round(y + height + oy);
        if (dx1 <= dx0 || dy1 <= dy0)
            return Ok;
        double cx0, cy0, cx1, cy1;
        cairo_identity_matrix(cr);
        cairo_clip_extents(cr, &cx0, &cy0, &cx1, &cy1);
        // Only the visible part is sampled, which keeps the index lists and the temporary surface
        // within the clip even for a huge destination.
        const int fromX = std::max(dx0, static_cast<int>(std::floor(cx0)));
        const int toX = std::min(dx1, static_cast<int>(std::ceil(cx1)));
        const int fromY = std::max(dy0, static_cast<int>(std::floor(cy0)));
        const int toY = std::min(dy1, static_cast<int>(std::ceil(cy1)));
        if (toX <= fromX || toY <= fromY)
            return Ok;
        // Cairo requires a flush before the pixel memory is read directly.
        cairo_surface_flush(source);
        const int imageWidth = cairo_image_surface_get_width(source);
        const int imageHeight = cairo_image_surface_get_height(source);
        std::vector<int> columns, rows;
        int x0, x1, y0, y1;
        Samples(dx0, dx1 - dx0, srcX, srcWidth, fromX, toX, imageWidth, &x0, &x1, &columns);
        Samples(dy0, dy1 - dy0, srcY, srcHeight, fromY, toY, imageHeight, &y0, &y1, &rows);
        if (columns.empty() || rows.empty())
            return Ok;
        const int w = x1 - x0, h = y1 - y0;
        // True when the sources run one by one, so the image can be drawn unscaled without a copy.
        // Steps along an axis differ by at most one, so a repeat cannot be hidden by a skip: 3, 4,
        // 5 gives 5 - 3 = 2 = w - 1, while 0, 0, 1, 1 gives 1, not 3.
        const bool straight =
            columns.back() - columns.front() == w - 1 && rows.back() - rows.front() == h - 1;
        cairo_surface_t* drawn = source;
        int sx = columns.front(), sy = rows.front();
        if (!straight) {
            // A scaled draw samples into a surface of the destination's size first.
            drawn = cairo_image_surface_create(cairo_image_surface_get_format(source), w, h);
            if (cairo_surface_status(drawn) != CAIRO_STATUS_SUCCESS) {
                cairo_surface_destroy(drawn);
                return OutOfMemory;
            }
            cairo_surface_flush(drawn);
            const unsigned char* in = cairo_image_surface_get_data(source);
            const int inStride = cairo_image_surface_get_stride(source);
            unsigned char* out = cairo_image_surface_get_data(drawn);
            const int outStride = cairo_image_surface_get_stride(drawn);
            for (int j = 0; j < h; ++j) {
                // Both surfaces have the same format, so whole 32-bit pixels are copied as stored,
                // with no alpha conversion.
                const auto* from = reinterpret_cast<const std::uint32_t*>(in + rows[j] * inStride);
                auto* to = reinterpret_cast<std::uint32_t*>(out + j * outStride);
                for (int i = 0; i < w; ++i)
                    to[i] = from[columns[i]];
            }
            // Tells Cairo that the pixels were changed behind its back; it could otherwise use
            // stale contents.
            cairo_surface_mark_dirty(drawn);
            sx = sy = 0;
        }
        // The surface is placed so that its pixel sx, sy lands on x0, y0: with x0 100 and sx 30
        // its left edge goes to 70. The offsets are whole, so pixels map one to one.
        cairo_set_source_surface(cr, drawn, x0 - sx, y0 - sy);
        cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
        cairo_rectangle(cr, x0, y0, w, h);
        cairo_fill(cr);
        // The context holds its own reference through its source, so releasing the temporary here
        // is in order.
        if (drawn != source)
            cairo_surface_destroy(drawn);
        box[0] = x0;
        box[1] = y0;
        box[2] = x1;
        box[3] = y1;
        return Ok;
    });
}

Status Graphics::DrawImage(Image* image, INT x, INT y) {
    return DrawImage(image, REAL(x), REAL(y));
}

Status Graphics::DrawImage(Image* image, REAL x, REAL y) {
    // Checked before the core does it because the image's size and resolution are read below. A
    // broken graphics reports its own failure ahead of the bad image.
    if (!detail::SurfaceAccess::Of(image))
        return Ready() == Ok ? SetStatus(InvalidParameter) : Ready();
    // At the image's own physical size: its pixels scaled by the graphics' DPI over its own.
    const double scale = GetDpiX() / image->GetHorizontalResolution();
    // On a graphics of 144 DPI an image of 96 DPI has scale 1.5, so 100 pixels are drawn 150 wide.
    const double w = image->GetWidth(), h = image->GetHeight();
    return DrawImageCore(image, x, y, w * scale, h * scale, 0, 0, w, h);
}

Status Graphics::DrawImage(Image* image, INT x, INT y, INT width, INT height) {
    return DrawImage(image, REAL(x), REAL(y), REAL(width), REAL(height));
}

Status Graphics::DrawImage(Image* image, REAL x, REAL y, REAL width, REAL height) {
    if (!detail::SurfaceAccess::Of(image))
        return Ready() == Ok ? SetStatus(InvalidParameter) : Ready();
    return DrawImageCore(image, x, y, width, height, 0, 0, image->GetWidth(), image->GetHeight());
}

Status Graphics::DrawImage(Image* image, const Rect& dest) {
    return DrawImage(image, REAL(dest.X), REAL(dest.Y), REAL(dest.Width), REAL(dest.Height));
}

Status Graphics::DrawImage(Image* image, const RectF& dest) {
    return DrawImage(image, dest.X, dest.Y, dest.Width, dest.Height);
}

Status Graphics::DrawImage(Image* image, INT x, INT y, INT srcX, INT srcY, INT srcWidth,
                           INT srcHeight, Unit srcUnit) {
    return DrawImage(image, REAL(x), REAL(y), REAL(srcX), REAL(srcY), REAL(srcWidth),
                     REAL(srcHeight), srcUnit);
}

Status Graphics::DrawImage(Image* image, REAL x, REAL y, REAL srcX, REAL srcY, REAL srcWidth,
                           REAL srcHeight, Unit srcUnit) {
    if (srcUnit != UnitPixel)
        return SetStatus(NotImplemented);
    // The destination takes the source's size in pixels, so no DPI scaling happens here, unlike
    // the overload that takes only a position.
    return DrawImageCore(image, x, y, srcWidth, srcHeight, srcX, srcY, srcWidth, srcHeight);
}

Status Graphics::DrawImage(Image* image, const Rect& dest, INT srcX, INT srcY, INT srcWidth,
                           INT srcHeight, Unit srcUnit, const void* imageAttributes, void* callback,
                           void* callbackData) {
    return DrawImage(image, RectF(REAL(dest.X), REAL(dest.Y), REAL(dest.Width), REAL(dest.Height)),
                     REAL(srcX), REAL(srcY), REAL(srcWidth), REAL(srcHeight), srcUnit,
                     imageAttributes, callback, callbackData);
}

Status Graphics::DrawImage(Image* image, const RectF& dest, REAL srcX, REAL srcY, REAL srcWidth,
                           REAL srcHeight, Unit srcUnit, const void* imageAttributes,
                           void* callback, void*) {
    // Attributes and callbacks are refused rather than ignored, so a caller learns that they would
    // have no effect. The callback data alone is not checked.
    if (srcUnit != UnitPixel || imageAttributes || callback)
        return SetStatus(NotImplemented);
    return DrawImageCore(image, dest.X, dest.Y, dest.Width, dest.Height, srcX, srcY, srcWidth,
                         srcHeight);
}

Status Graphics::DrawCachedBitmap(CachedBitmap* cachedBitmap, INT x, INT y) {
    if (Status s = Ready(); s != Ok)
        return s;
    if (!cachedBitmap || !cachedBitmap->surface_)
        return SetStatus(InvalidParameter);
    if (detail::DrawCachedBitmapFails())
        return SetStatus(GenericError);
    cairo_surface_t* surface = cachedBitmap->surface_;
    return Draw([&](cairo_t* cr, double box[4]) {
        double ox = x, oy = y;
        cairo_user_to_device(cr, &ox, &oy);
        // Only the corner is rounded; the size stays that of the surface, so its pixels are copied
        // without resampling.
        const int dx = Round(ox), dy = Round(oy);
        const int w = cairo_image_surface_get_width(surface);
        const int h = cairo_image_surface_get_height(surface);
        cairo_identity_matrix(cr);
        cairo_set_source_surface(cr, surface, dx, dy);
        cairo_rectangle(cr, dx, dy, w, h);
        cairo_fill(cr);
        box[0] = dx;
        box[1] = dy;
        // Added as doubles, because Round may return a corner at the very end of the int range,
        // where an int sum would overflow.
        box[2] = static_cast<double>(dx) + w;
        box[3] = static_cast<double>(dy) + h;
        return Ok;
    });
}

Status Graphics::FillRectCore(const Brush* brush, double x, double y, double width, double height) {
    if (Status s = Ready(); s != Ok)
        return s;
    if (!brush || !brush->pattern_)
        return SetStatus(InvalidParameter);
    // Empty, negative and NaN sizes succeed without drawing, but only after the brush was checked.
    if (!(width > 0 && height > 0))
        return Ok;
    return Draw([&](cairo_t* cr, double box[4]) {
        cairo_rectangle(cr, x, y, width, height);
        // Set while the translation is active, so a pattern is anchored to world coordinates and
        // moves with the transform.
        cairo_set_source(cr, brush->pattern_);
        PathBox(cr, false, box);
        cairo_fill(cr);
        return Ok;
    });
}

Status Graphics::FillRectangle(const Brush* brush, const Rect& r) {
    return FillRectCore(brush, r.X, r.Y, r.Width, r.Height);
}

Status Graphics::FillRectangle(const Brush* brush, const RectF& r) {
    return FillRectCore(brush, r.X, r.Y, r.Width, r.Height);
}

Status Graphics::FillRectangle(const Brush* brush, INT x, INT y, INT width, INT height) {
    return FillRectCore(brush, x, y, width, height);
}

Status Graphics::FillRectangle(const Brush* brush, REAL x, REAL y, REAL width, REAL height) {
    return FillRectCore(brush, x, y, width, height);
}

Status Graphics::StrokeRectCore(const Pen* pen, double x, double y, double width, double height) {
    if (Status s = Ready(); s != Ok)
        return s;
    if (!pen || !pen->pattern_)
        return SetStatus(InvalidParameter);
    // Only negative sizes are dropped; a zero width or height goes on to the stroke, unlike in
    // FillRectCore.
    if (width < 0 || height < 0)
        return Ok;
    return Draw([&](cairo_t* cr, double box[4]) {
        // A stroke lies half on each side of its path. At x 10 a width of 1 would cover 9.5 to
        // 10.5; shifted it covers 10 to 11, one whole column. A width of 2 already covers 9 to 11
        // and needs no shift.
        if (OddWidth(pen))
            cairo_translate(cr, 0.5, 0.5);
        cairo_rectangle(cr, x, y, width, height);
        Stroke(cr, pen, box);
        return Ok;
    });
}

Status Graphics::DrawRectangle(const Pen* pen, const Rect& r) {
    return StrokeRectCore(pen, r.X, r.Y, r.Width, r.Height);
}

Status Graphics::DrawRectangle(const Pen* pen, const RectF& r) {
    return StrokeRectCore(pen, r.X, r.Y, r.Width, r.Height);
}

Status Graphics::DrawRectangle(const Pen* pen, INT x, INT y, INT width, INT height) {
    return StrokeRectCore(pen, x, y, width, height);
}

Status Graphics::DrawRectangle(const Pen* pen, REAL x, REAL y, REAL width, REAL height) {
    return StrokeRectCore(pen, x, y, width, height);
}

Status Graphics::StrokeLineCore(const Pen* pen, double x1, double y1, double x2, double y2) {
    if (Status s = Ready(); s != Ok)
        return s;
    if (!pen || !pen->pattern_)
        return SetStatus(InvalidParameter);
    const double length = std::hypot(x2 - x1, y2 - y1);
    // Leaves before the division by the length below; a line without length has no direction and
    // no pixels.
    if (length == 0)
        return Ok;
    return Draw([&](cairo_t* cr, double box[4]) {
        if (OddWidth(pen)) {
            // To pixel centres, then half a pixel back along the line: the pixels from the
            // start up to, and without, the end.
            const double ux = (x2 - x1) / length, uy = (y2 - y1) / length;
            // From (2, 5) to (6, 5) the shift is (0, 0.5), which covers columns 2 to 5 of row 5.
            // Drawn the other way it is (1, 0.5), which covers columns 6 down to 3, so the end
            // point is left out in both directions.
            cairo_translate(cr, 0.5 - 0.5 * ux, 0.5 - 0.5 * uy);
        }
        cairo_move_to(cr, x1, y1);
        cairo_line_to(cr, x2, y2);
        Stroke(cr, pen, box);
        return Ok;
    });
}

Status Graphics::DrawLine(const Pen* pen, INT x1, INT y1, INT x2, INT y2) {
    return StrokeLineCore(pen, x1, y1, x2, y2);
}

Status Graphics::DrawLine(const Pen* pen, REAL x1, REAL y1, REAL x2, REAL y2) {
    return StrokeLineCore(pen, x1, y1, x2, y2);
}

Status Graphics::DrawLine(const Pen* pen, const PointF& a, const PointF& b) {
    return StrokeLineCore(pen, a.X, a.Y, b.X, b.Y);
}

Status Graphics::DrawPath(const Pen* pen, const GraphicsPath* path) {
    if (Status s = Ready(); s != Ok)
        return s;
    if (!pen || !pen->pattern_ || !path)
        return SetStatus(InvalidParameter);
    return Draw([&](cairo_t* cr, double box[4]) {
        // The shift comes before AddFigures so that it applies to every point of the path.
        if (OddWidth(pen))
            cairo_translate(cr, 0.5, 0.5);
        AddFigures(cr, *path);
        Stroke(cr, pen, box);
        return Ok;
    });
}

Status Graphics::FillPath(const Brush* brush, const GraphicsPath* path) {
    if (Status s = Ready(); s != Ok)
        return s;
    if (!brush || !brush->pattern_ || !path)
        return SetStatus(InvalidParameter);
    return Draw([&](cairo_t* cr, double box[4]) {
        AddFigures(cr, *path);
        // The rule has to be set before PathBox, because Cairo's fill extents depend on it as the
        // fill itself does.
        cairo_set_fill_rule(cr, path->GetFillMode() == FillModeAlternate ? CAIRO_FILL_RULE_EVEN_ODD
                                                                         : CAIRO_FILL_RULE_WINDING);
        cairo_set_source(cr, brush->pattern_);
        PathBox(cr, false, box);
        cairo_fill(cr);
        return Ok;
    });
}

} // namespace Gdiplus
