/*
 * Draws text, shapes and bitmaps with GDI+ into the front surface of the current render context.
 * RenderStart chooses the context, sizes its surfaces and sets the drawing modes; the drawing
 * methods then fetch its graphics through Graphics(), and RenderFinish presents the result. Paths
 * and scaled bitmaps are kept in two caches between calls, and old bitmaps are dropped at the end
 * of a frame once the purge interval has passed. Measuring stands apart: it uses its own 1 by 1
 * bitmap and needs no current context.
 */
#include "VXFramework/Renderer/Gdi/GDIRenderer.h"

#include "VXFramework/Application/FrameworkApp.h"
#include "VXFramework/ObjectBase/Exception.h"
#include "platform/gdiplus/Gdiplus.h"
#include "platform/user32/Painting.h"

#include <algorithm>
#include <cmath>

namespace VX {

namespace {

constexpr const char* kSource = "Renderer\\Gdi\\GDIRenderer";
constexpr double kMaxOffset = 4503599627370496.0; // 2^52
constexpr double kScaleTolerance = 1.1920929e-6;  // a scale this close to 1 is 1

// A GDI+ family for the face, or the generic sans-serif family when the face is not installed,
// so that measuring and drawing use the same family.
Gdiplus::FontFamily FamilyOf(const StringT<WCHAR, char>& face) {
    Gdiplus::FontFamily family(face.c_str());
    return family.IsAvailable() ? family : *Gdiplus::FontFamily::GenericSansSerif();
}

Gdiplus::Color ColorOf(const LColorF& color) {
    return Gdiplus::Color(static_cast<Gdiplus::ARGB>(color.ToARGB()));
}

float ClampToFloat(LONG value) {
    return ToFloatCoordinate(value);
}

} // namespace

// GDI+ stores the pixels in a form suited to this graphics and keeps its own copy, so the source
// bitmap may be freed afterwards.
LGDIRenderer::LCachedBitmap::LCachedBitmap(Gdiplus::Bitmap* bitmap, Gdiplus::Graphics* graphics)
    : m_cached(std::make_unique<Gdiplus::CachedBitmap>(bitmap, graphics)) {}

LGDIRenderer::LCachedBitmap::~LCachedBitmap() = default;

LGDIRenderer::LGraphicsPath::LGraphicsPath()
    : m_path(std::make_unique<Gdiplus::GraphicsPath>(Gdiplus::FillModeAlternate)) {}

LGDIRenderer::LGraphicsPath::~LGraphicsPath() = default;

// The scale goes into a clone, so the cached path keeps its original coordinates and can be drawn
// again at another scale.
void LGDIRenderer::LGraphicsPath::Fill(Gdiplus::Graphics* graphics, const Gdiplus::Brush* brush,
                                       const Gdiplus::Matrix* matrix) const {
    if (!matrix) {
        graphics->FillPath(brush, m_path.get());
        return;
    }
    std::unique_ptr<Gdiplus::GraphicsPath> clone(m_path->Clone());
    clone->Transform(matrix);
    graphics->FillPath(brush, clone.get());
}

// Scaling the points and not the graphics leaves the pen's width as it is: a 2 pixel line stays 2
// pixels wide at any scale.
void LGDIRenderer::LGraphicsPath::Draw(Gdiplus::Graphics* graphics, const Gdiplus::Pen* pen,
                                       const Gdiplus::Matrix* matrix) const {
    if (!matrix) {
        graphics->DrawPath(pen, m_path.get());
        return;
    }
    std::unique_ptr<Gdiplus::GraphicsPath> clone(m_path->Clone());
    clone->Transform(matrix);
    graphics->DrawPath(pen, clone.get());
}

// Needs no window: the bitmap exists only to give MeasureString a graphics. When the screen gives
// no usable resolution, m_screenDpi keeps its initial value.
LGDIRenderer::LGDIRenderer()
    : m_measuringBitmap(std::make_unique<Gdiplus::Bitmap>(1, 1, Gdiplus::PixelFormat32bppARGB)) {
    if (HDC screen = ::GetDC(nullptr)) {
        int dpi = GetDeviceCaps(screen, LOGPIXELSX);
        if (dpi > 0)
            m_screenDpi = dpi;
        ReleaseDC(nullptr, screen);
    }
    // Starts the purge interval now, so the first purge is timed from the renderer's creation.
    if (LFrameworkApp* app = GetFrameworkApp())
        m_lastPurge = app->GetMilliseconds();
}

LGDIRenderer::~LGDIRenderer() = default;

Gdiplus::Graphics* LGDIRenderer::Graphics() const {
    return m_current ? m_current->GetGraphics() : nullptr;
}

// On failure the three outputs are left untouched, so a caller must give them starting values.
HRESULT LGDIRenderer::GetFontMetrics(const ConstRCPtr<LFont>& font, int* height, int* ascent,
                                     int* descent) {
    if (!font)
        return E_INVALIDARG;
    const INT style = static_cast<INT>(font->GetStyle());
    Gdiplus::FontFamily family = FamilyOf(font->GetFaceName());
    Gdiplus::Font gdiFont(&family, font->GetSize(), style, Gdiplus::UnitPixel);
    const double em = family.GetEmHeight(style);
    if (em <= 0)
        return E_FAIL; // not even the fallback family is installed
    // The cell sizes are in design units: dividing by em and multiplying by size gives points, and
    // 96/72 turns these into pixels. The ascent is negative because it lies above the baseline.
    // With em 2048, ascent 1854 and size 12 it is -14.48, which the -0.499 moves to -14.98 before
    // rounding. The 0.499 pushes each value away from zero so that glyphs are not cut off.
    const double size = gdiFont.GetSize();
    *height = RoundToLong(gdiFont.GetHeight(72.0f) * 96.0 / 72.0 + 0.499);
    *ascent = RoundToLong(family.GetCellAscent(style) * size * -96.0 / (em * 72.0) - 0.499);
    *descent = RoundToLong(family.GetCellDescent(style) * size * 96.0 / (em * 72.0) + 0.499);
    return S_OK;
}

// The rectangle is relative to the baseline: x is 0, y the negative ascent, width the advance and
// height the font's line height, whatever glyphs the text has.
RectT<float> LGDIRenderer::MeasureString(const StringT<WCHAR, char>& text,
                                         const ConstRCPtr<LFont>& font) {
    if (text.IsEmpty() || !font)
        return {0, 0, 0, 0};
    Gdiplus::FontFamily family = FamilyOf(font->GetFaceName());
    Gdiplus::Font gdiFont(&family, font->GetSize(), static_cast<INT>(font->GetStyle()),
                          Gdiplus::UnitPoint);
    // These stay 0 if GetFontMetrics fails, which leaves a rectangle with a width but no height.
    int height = 0;
    int ascent = 0;
    int descent = 0;
    GetFontMetrics(font, &height, &ascent, &descent);

    const INT length = static_cast<INT>(text.GetLength());
    Gdiplus::Graphics graphics(m_measuringBitmap.get());
    Gdiplus::StringFormat format(0, LANG_NEUTRAL);
    // One range over the whole text makes GDI+ return a single region, whose bounds enclose all of
    // it.
    Gdiplus::CharacterRange range(0, length);
    format.SetMeasurableCharacterRanges(1, &range);
    format.SetTrimming(Gdiplus::StringTrimmingNone);
    // Without this flag GDI+ leaves out spaces at the end, and a line that was broken after a
    // space would measure too short.
    format.SetFormatFlags(Gdiplus::StringFormatFlagsMeasureTrailingSpaces);
    Gdiplus::Region region;
    Gdiplus::RectF bounds;
    graphics.MeasureCharacterRanges(text.c_str(), length, &gdiFont,
                                    Gdiplus::RectF(0, 0, 9999, 9999), &format, 1, &region);
    region.GetBounds(&bounds, &graphics);
    // The right edge is used and not the width alone, so the gap GDI+ leaves before the first
    // glyph counts too.
    const double right = static_cast<double>(bounds.X) + bounds.Width;
    // At 96 dpi the measured edge is used unrounded. Otherwise it is brought back to 96 dpi with 3
    // pixels to spare: at 120 dpi an edge of 150 gives 9600 / 120 * 150 / 100 + 3 = 123.
    const float width =
        m_screenDpi == 96 ? static_cast<float>(right)
                          : static_cast<float>(RoundToLong(9600.0 / m_screenDpi * right / 100 + 3));
    return {0, static_cast<float>(ascent), width, static_cast<float>(height)};
}

HRESULT LGDIRenderer::InitRenderContextInfo(const RectT<LONG>& viewport, HWND window,
                                            bool offscreen, RCPtr<LRenderContextInfo>& out) {
    out = RCPtr<LRenderContextInfo>(new LGDIRenderContextInfo(viewport, window, offscreen));
    return out ? S_OK : E_FAIL;
}

HRESULT LGDIRenderer::RenderStart(const RCPtr<LRenderContextInfo>& context) {
    LRenderer::RenderStart(context);
    // A context of another kind gives null here, and the drawing methods then find no graphics.
    m_current = RCPtr<LGDIRenderContextInfo>::DynamicCast(context);
    if (!m_current)
        return S_OK;
    // Must come before Graphics() is read, because it may replace the surface and with it the
    // graphics.
    m_current->UpdateSurfaceSize();
    Gdiplus::Graphics* graphics = Graphics();
    if (!graphics)
        return S_OK;
    // Cancels the resolution of the graphics for fonts given in points. At 120 dpi a 12 point font
    // would be 20 pixels high; times 0.8 it is 9.6 points, or 16 pixels, as at 96 dpi.
    m_textScale = 96.0f / graphics->GetDpiX();
    // Set on every start, since a graphics just created by UpdateSurfaceSize has the GDI+
    // defaults.
    graphics->SetSmoothingMode(Gdiplus::SmoothingModeHighSpeed);
    graphics->SetInterpolationMode(Gdiplus::InterpolationModeNearestNeighbor);
    graphics->SetPixelOffsetMode(Gdiplus::PixelOffsetModeHighSpeed);
    graphics->SetCompositingMode(Gdiplus::CompositingModeSourceOver);
    const PointT<double>& offset = m_current->GetCurrentState().offset;
    if (GetStartedCount() == 1 && !(offset.x == 0 && offset.y == 0))
        graphics->TranslateTransform(static_cast<Gdiplus::REAL>(offset.x),
                                     static_cast<Gdiplus::REAL>(offset.y),
                                     Gdiplus::MatrixOrderAppend);
    return S_OK;
}

HRESULT LGDIRenderer::RenderFinish(const RCPtr<LRenderContextInfo>& context) {
    // The base checks first: a mismatched call throws with the current context kept.
    RCPtr<LGDIRenderContextInfo> finishing = m_current;
    LRenderer::RenderFinish(context);
    // Uses the reference taken before the base call, which keeps the finished context alive until
    // its pixels are in the window.
    if (finishing)
        finishing->Present();
    // Read again from the base after finishing, so drawing goes on in whichever context it now
    // holds as current.
    m_current = RCPtr<LGDIRenderContextInfo>::DynamicCast(GetCurrentContext());
    PurgeIfDue();
    return S_OK;
}

// Works in two steps, so that a bitmap gets at least one full interval to be used again. Each
// purge drops what was last used before the previous mark, then moves the mark to the present use
// clock. With the mark at 40 and the clock at 100, entries from before 40 go and 100 becomes the
// next limit.
void LGDIRenderer::PurgeIfDue() {
    LFrameworkApp* app = GetFrameworkApp();
    if (!app)
        return;
    const ULONG now = app->GetMilliseconds();
    if (now - m_lastPurge <= kPurgeInterval)
        return;
    m_bitmapCache.PurgeOlderThan(m_bitmapCache.GetPurgeMark());
    m_bitmapCache.SetPurgeMark(m_bitmapCache.GetUseClock());
    m_lastPurge = now;
}

void LGDIRenderer::DrawText(const StringT<WCHAR, char>& text, const ConstRCPtr<LFont>& font,
                            const PointT<LONG>& position, const LColorF& color) {
    Gdiplus::Graphics* graphics = Graphics();
    if (!graphics || !font)
        return;
    Gdiplus::FontFamily family = FamilyOf(font->GetFaceName());
    // The same scale that RenderStart derived from this graphics, so text comes out at its 96 dpi
    // size.
    Gdiplus::Font gdiFont(&family, font->GetSize() * m_textScale,
                          static_cast<INT>(font->GetStyle()), Gdiplus::UnitPoint);
    Gdiplus::SolidBrush brush(ColorOf(color));
    // A layout rectangle of 0 by 0 sets no bounds in GDI+: the text is neither wrapped nor clipped
    // to it, and only its corner matters. The text is placed one pixel above the given position.
    graphics->DrawString(text.c_str(), static_cast<INT>(text.GetLength()), &gdiFont,
                         Gdiplus::RectF(static_cast<Gdiplus::REAL>(position.x),
                                        static_cast<Gdiplus::REAL>(position.y) - 1, 0, 0),
                         nullptr, &brush);
}

// The outline is centred on the edges, so a 1 pixel line around a width of 10 touches 11 columns,
// the last one at x + width.
void LGDIRenderer::DrawRect(const RectT<LONG>& rect, const LColorF& color, float lineWidth) {
    if (Gdiplus::Graphics* graphics = Graphics()) {
        Gdiplus::Pen pen(ColorOf(color), lineWidth);
        graphics->DrawRectangle(&pen, rect.x, rect.y, rect.width, rect.height);
    }
}

// With blend the colour is laid over what is there according to its alpha. Without it the pixels
// are replaced, alpha included, by writing into the front bitmap directly; the rectangle then
// counts in bitmap coordinates.
void LGDIRenderer::FillRect(const RectT<LONG>& rect, const LColorF& color, bool blend) {
    Gdiplus::Graphics* graphics = Graphics();
    if (!graphics)
        return;
    if (blend) {
        Gdiplus::SolidBrush brush(ColorOf(color));
        graphics->FillRectangle(&brush, rect.x, rect.y, rect.width, rect.height);
        return;
    }
    // Not null here: a surface that has a graphics also has a bitmap.
    Gdiplus::Bitmap* front = m_current->GetFrontSurface()->GetBitmap();
    // LockBits refuses an area outside the bitmap, so the rectangle is cut to it first. The sums
    // are taken in 64 bits because x + width can exceed a LONG. With x -5, width 20 and a bitmap
    // 100 wide, left is 0 and right 15, so 15 columns are filled.
    const LONGLONG left = std::max<LONGLONG>(rect.x, 0);
    const LONGLONG top = std::max<LONGLONG>(rect.y, 0);
    const LONGLONG right = std::min<LONGLONG>(static_cast<LONGLONG>(rect.x) + rect.width,
                                              static_cast<LONGLONG>(front->GetWidth()));
    const LONGLONG bottom = std::min<LONGLONG>(static_cast<LONGLONG>(rect.y) + rect.height,
                                               static_cast<LONGLONG>(front->GetHeight()));
    if (right <= left || bottom <= top)
        return;
    Gdiplus::Rect cut(static_cast<INT>(left), static_cast<INT>(top), static_cast<INT>(right - left),
                      static_cast<INT>(bottom - top));
    Gdiplus::BitmapData data;
    // Write mode does not fetch the old pixels, which is enough because every pixel of the cut is
    // overwritten below.
    if (front->LockBits(&cut, Gdiplus::ImageLockModeWrite, Gdiplus::PixelFormat32bppARGB, &data) !=
        Gdiplus::Ok)
        return;
    const DWORD argb = color.ToARGB();
    // Scan0 is the first pixel of the cut, not of the bitmap. Rows are Stride bytes apart, which
    // may differ from Width * 4, so each row's address is computed anew.
    for (UINT row = 0; row < data.Height; ++row)
        std::fill_n(reinterpret_cast<DWORD*>(static_cast<BYTE*>(data.Scan0) +
                                             static_cast<size_t>(row) * data.Stride),
                    data.Width, argb);
    // Puts the written pixels into the bitmap, converted to its own format where that differs;
    // until then the bitmap stays locked.
    front->UnlockBits(&data);
}

void LGDIRenderer::FillColorRectList(const ColorRectListT<float>& list,
                                     const PointT<double>& offset, bool) {
    if (!Graphics())
        return;
    // The rectangles are relative to offset. The opposite translation below restores the previous
    // state and must stay paired with this one.
    Translate(offset);
    FillScaledColorRects(list);
    Translate({-offset.x, -offset.y});
}

void LGDIRenderer::DrawLine(const PointT<float>& from, const PointT<float>& to,
                            const LColorF& color, float width) {
    if (Gdiplus::Graphics* graphics = Graphics()) {
        Gdiplus::Pen pen(ColorOf(color), width);
        graphics->DrawLine(&pen, Gdiplus::PointF(from.x, from.y), Gdiplus::PointF(to.x, to.y));
    }
}

// Common to the four polyline methods. It finds or builds the path for the line's handle, moves
// the origin by offset, draws or fills at the given scale, and moves back. Position, scale and
// colour are not part of the path, so changing them needs no rebuild.
void LGDIRenderer::DrawPath(const PolylineT<float>& line, const LColorF& color,
                            const PointT<float>& offset, const PointT<float>& scale,
                            bool keepCached, PathKind kind, bool fill) {
    Gdiplus::Graphics* graphics = Graphics();
    if (!graphics)
        return;
    // A reference to the cache slot itself: assigning to path below fills or empties the cache.
    RCPtr<LGraphicsPath>& path = m_pathCache.GetByHandle(line.GetHandle(), false);
    // Changed points make the stored path stale. The flag is cleared here because the path is
    // rebuilt from the current points just below.
    if (line.IsChanged()) {
        line.ClearChanged();
        path = nullptr;
    }
    if (!path) {
        path = RCPtr<LGraphicsPath>(new LGraphicsPath());
        ++m_pathBuilds;
        // Read as GDI+ points without copying; this relies on both types being a pair of floats, x
        // then y.
        const auto* points = reinterpret_cast<const Gdiplus::PointF*>(line.GetPoints());
        static_assert(sizeof(Gdiplus::PointF) == sizeof(PointT<float>));
        const int count = line.GetCount();
        switch (kind) {
        case PathKind::Segments:
            // Points are taken two at a time: five points give the segments 0-1 and 2-3, and the
            // fifth is left out. StartFigure keeps GDI+ from joining the end of one segment to the
            // start of the next.
            for (int i = 0; i + 1 < count; i += 2) {
                path->Get()->StartFigure();
                path->Get()->AddLine(points[i], points[i + 1]);
            }
            break;
        case PathKind::OpenLine:
            path->Get()->AddLines(points, count);
            break;
        case PathKind::Closed:
            path->Get()->AddPolygon(points, count);
            break;
        }
    }
    Gdiplus::Pen pen(ColorOf(color), line.GetLineWidth());
    Gdiplus::SolidBrush brush(ColorOf(color));
    // Up to 2^52 a double still holds whole numbers exactly, so moving there and back returns to
    // the starting offset. With 2^60 added, an offset of 10 would be lost in rounding and come
    // back as 0.
    const PointT<double> moved{std::clamp<double>(offset.x, -kMaxOffset, kMaxOffset),
                               std::clamp<double>(offset.y, -kMaxOffset, kMaxOffset)};
    Translate(moved);
    Gdiplus::Matrix scaling;
    // A scale within the tolerance of 1 on both axes skips the clone: 1.000001 counts as unscaled,
    // 1.00001 does not.
    const bool scaled =
        std::fabs(scale.x - 1.0) >= kScaleTolerance || std::fabs(scale.y - 1.0) >= kScaleTolerance;
    if (scaled)
        scaling.Scale(scale.x, scale.y);
    if (fill)
        path->Fill(graphics, &brush, scaled ? &scaling : nullptr);
    else
        path->Draw(graphics, &pen, scaled ? &scaling : nullptr);
    Translate({-moved.x, -moved.y});
    // Empties the slot, so a line drawn without keepCached is built again the next time.
    if (!keepCached)
        path = nullptr;
}

// Draws separate segments from pairs of points, not one connected line.
void LGDIRenderer::DrawPolyline(const PolylineT<float>& line, const LColorF& color,
                                const PointT<float>& offset, const PointT<float>& scale,
                                bool keepCached) {
    DrawPath(line, color, offset, scale, keepCached, PathKind::Segments, false);
}

// Connects the points in order and leaves the shape open between the last and the first.
void LGDIRenderer::DrawPolygon(const PolylineT<float>& line, const LColorF& color,
                               const PointT<float>& offset, const PointT<float>& scale,
                               bool keepCached) {
    DrawPath(line, color, offset, scale, keepCached, PathKind::OpenLine, false);
}

// Like DrawPolygon, but with the closing edge from the last point to the first.
void LGDIRenderer::DrawPolygonVariant(const PolylineT<float>& line, const LColorF& color,
                                      const PointT<float>& offset, const PointT<float>& scale,
                                      bool keepCached) {
    DrawPath(line, color, offset, scale, keepCached, PathKind::Closed, false);
}

// Paths use the alternate fill mode, so an area the outline encloses twice stays unfilled.
void LGDIRenderer::FillPolygon(const PolylineT<float>& line, const LColorF& color,
                               const PointT<float>& offset, const PointT<float>& scale,
                               bool keepCached) {
    DrawPath(line, color, offset, scale, keepCached, PathKind::Closed, true);
}

void LGDIRenderer::DrawBitmap(const ConstRCPtr<LBitmap>& bitmap, const RectT<LONG>& destination,
                              ResizeType resizeType) {
    // Drawing a bitmap with no current context is treated as a caller's error and throws; a
    // missing bitmap or graphics just draws nothing.
    if (!m_current)
        ThrowException<std::runtime_error>({"VX::LGDIRenderer::DrawBitmap", kSource, 562});
    Gdiplus::Graphics* graphics = Graphics();
    if (!bitmap || !graphics || !bitmap->GetGdiplusBitmap())
        return;
    // Keyed by bitmap and destination size but not by position, so moving a bitmap about reuses
    // the scaled copy.
    RCPtr<LCachedBitmap>& cached =
        m_bitmapCache.Get(BitmapKey{bitmap, destination.width, destination.height}, false);
    if (!cached)
        cached =
            BuildCachedBitmap(*bitmap, destination.width, destination.height, resizeType, graphics);
    // GDI+ draws a cached bitmap only under a translation, not a scale or rotation. The transforms
    // set in RenderStart and Translate are translations, and a new kind of transform would break
    // this call.
    if (cached)
        graphics->DrawCachedBitmap(cached->Get(), destination.x, destination.y);
}

// Renders the bitmap once at its final size into a temporary target and turns that into a cached
// bitmap. Null means that GDI+ refused a step; the slot in DrawBitmap then stays empty and the
// next draw tries again.
RCPtr<LGDIRenderer::LCachedBitmap> LGDIRenderer::BuildCachedBitmap(const LBitmap& bitmap,
                                                                   LONG width, LONG height,
                                                                   ResizeType resizeType,
                                                                   Gdiplus::Graphics* graphics) {
    auto target = std::make_unique<Gdiplus::Bitmap>(width, height, graphics);
    std::unique_ptr<Gdiplus::Graphics> drawing;
    if (target->GetLastStatus() == Gdiplus::Ok)
        drawing = std::make_unique<Gdiplus::Graphics>(target.get());

    Gdiplus::Bitmap* source = bitmap.GetGdiplusBitmap();
    const RectT<LONG>& r = bitmap.GetRect();
    const Gdiplus::RectF from(ClampToFloat(r.x), ClampToFloat(r.y), ClampToFloat(r.width),
                              ClampToFloat(r.height));
    const Gdiplus::REAL w = static_cast<Gdiplus::REAL>(width);
    const Gdiplus::REAL h = static_cast<Gdiplus::REAL>(height);
    // Copies the bitmap's own rectangle to the given place in the target. Without a target it does
    // nothing, but the switch below still runs and still rejects an invalid type.
    auto draw = [&](Gdiplus::REAL x, Gdiplus::REAL y, Gdiplus::REAL dw, Gdiplus::REAL dh) {
        if (drawing)
            drawing->DrawImage(source, Gdiplus::RectF(x, y, dw, dh), from.X, from.Y, from.Width,
                               from.Height, Gdiplus::UnitPixel);
    };

    // At equal size one copy over the whole target is all that is needed, so the type no longer
    // matters and is not checked.
    if (from.Width == w && from.Height == h)
        resizeType = ResizeType::Stretch;
    switch (resizeType) {
    case ResizeType::Stretch:
        draw(0, 0, w, h);
        break;
    case ResizeType::Tile:
        // A tile without width or height would keep the loops below from advancing.
        if (from.Width <= 0 || from.Height <= 0)
            break;
        // Up to three tiles each way are drawn singly. A 100 by 50 tile in a 250 by 120 target
        // gives 2.5 and 2.4, hence x at 0, 100, 200 and y at 0, 50, 100. From a ratio of 3 in
        // either direction, a texture brush repeats the tile in one fill.
        if (w / from.Width < 3 && h / from.Height < 3) {
            for (Gdiplus::REAL x = 0; x < w; x += from.Width)
                for (Gdiplus::REAL y = 0; y < h; y += from.Height)
                    draw(x, y, from.Width, from.Height);
        } else if (drawing) {
            Gdiplus::Bitmap tiled(width, height, Gdiplus::PixelFormat32bppARGB);
            Gdiplus::Graphics tiling(&tiled);
            Gdiplus::TextureBrush brush(source, Gdiplus::WrapModeTile, from);
            tiling.FillRectangle(&brush, 0, 0, width, height);
            // The size is given explicitly, so GDI+ does not rescale for a difference in
            // resolution between the two bitmaps.
            drawing->DrawImage(&tiled, Gdiplus::RectF(0, 0, w, h));
        }
        break;
    case ResizeType::Center:
        // A larger bitmap gets a negative start and is cut evenly: 200 wide in a target of 100
        // starts at -50 and loses 50 pixels on each side.
        draw((w - from.Width) * 0.5f, (h - from.Height) * 0.5f, from.Width, from.Height);
        break;
    default:
        ThrowException<std::invalid_argument>({"VX::LGDIRenderer::DrawBitmap", kSource, 553},
                                              "Invalid ResizeType passed to DrawBitmap.");
    }
    if (!drawing)
        return nullptr;
    // The graphics is released first, so nothing still draws into the target when the cached
    // bitmap is made from it.
    drawing.reset();
    RCPtr<LCachedBitmap> cached(new LCachedBitmap(target.get(), graphics));
    if (cached->Get()->GetLastStatus() != Gdiplus::Ok)
        return nullptr;
    ++m_cachedBitmapBuilds;
    return cached;
}

// Copies from another context's front surface into the current one. Only offscreen contexts are
// accepted as a source; one whose surface has no bitmap ends in E_FAIL through DrawTo.
HRESULT LGDIRenderer::DrawSurfaceRect(const RCPtr<LRenderContextInfo>& source,
                                      const PointT<LONG>& destination,
                                      const RectT<LONG>& sourceRect) {
    RCPtr<LGDIRenderContextInfo> surface = RCPtr<LGDIRenderContextInfo>::DynamicCast(source);
    if (!surface || !surface->IsOffscreen())
        return E_INVALIDARG;
    Gdiplus::Graphics* graphics = Graphics();
    if (!graphics)
        return E_FAIL;
    const int status = surface->GetFrontSurface()->DrawTo(graphics, destination, sourceRect);
    return status == Gdiplus::Ok ? S_OK : E_FAIL;
}

// Shifts an offscreen context's own content by offset. The surfaces are swapped and the old
// picture is drawn into the cleared other one, which avoids copying a bitmap onto itself. With
// offset (0, -20) the content moves up 20 rows and the bottom 20 become transparent.
HRESULT LGDIRenderer::DrawSurface(const RCPtr<LRenderContextInfo>& source,
                                  const PointT<LONG>& offset) {
    RCPtr<LGDIRenderContextInfo> surface = RCPtr<LGDIRenderContextInfo>::DynamicCast(source);
    if (!surface || !surface->IsOffscreen())
        return E_INVALIDARG;
    if (!Graphics())
        return E_FAIL;
    // Held before the swap, because GetFrontSurface returns the other surface afterwards.
    RCPtr<LGDIRendererOffscreenSurface> old = surface->GetFrontSurface();
    surface->SwapSurfaces();
    Gdiplus::Graphics* front = surface->GetGraphics();
    if (!front || !old->GetBitmap())
        return E_FAIL;
    const PointT<LONG> size = old->GetSize();
    if (front->Clear(Gdiplus::Color(0)) != Gdiplus::Ok ||
        old->DrawTo(front, offset, {0, 0, size.x, size.y}) != Gdiplus::Ok)
        return E_FAIL;
    return S_OK;
}

// Replaces the previous clip and does not intersect with it, so a later, larger rectangle can
// widen the drawing area again.
void LGDIRenderer::SetClipRect(const RectT<double>& clip) {
    LRenderer::SetClipRect(clip);
    if (Gdiplus::Graphics* graphics = Graphics())
        graphics->SetClip(Gdiplus::RectF(static_cast<Gdiplus::REAL>(clip.x),
                                         static_cast<Gdiplus::REAL>(clip.y),
                                         static_cast<Gdiplus::REAL>(clip.width),
                                         static_cast<Gdiplus::REAL>(clip.height)),
                          Gdiplus::CombineModeReplace);
}

// Sets the transform anew from the total offset, which the base keeps in doubles. Adding each
// delta to the GDI+ matrix, which holds floats, would let rounding errors build up over the many
// moves there and back.
void LGDIRenderer::Translate(const PointT<double>& delta) {
    LRenderer::Translate(delta);
    if (Gdiplus::Graphics* graphics = Graphics()) {
        const PointT<double>& offset = m_current->GetCurrentState().offset;
        graphics->ResetTransform();
        graphics->TranslateTransform(static_cast<Gdiplus::REAL>(offset.x),
                                     static_cast<Gdiplus::REAL>(offset.y));
    }
}

} // namespace VX
