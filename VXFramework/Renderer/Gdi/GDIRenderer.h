// LGDIRenderer: the renderer of type 1 (the default), drawing with GDI+ into the front surface
// of the current LGDIRenderContextInfo; RenderFinish presents only the dirty rectangles.
//
// Caches, both of 256 entries and living as long as the renderer:
// - bitmaps: one device-compatible cached bitmap per (LBitmap, destination size), so a skin part
//   is resized or tiled once and then blitted. The first resize type drawn for a bitmap and size
//   is what later draws of them show. Every RenderFinish after more than 300000 ms of the
//   application's clock (an unsigned 32-bit difference: the clock wraps) empties the entries not
//   used since the previous purge; an emptied entry keeps its key until it is reused;
// - paths: one GDI+ path per polyline handle, shared by the four polyline operations, rebuilt
//   when the polyline reports a change and dropped after a draw that does not keep it.
//
// Text goes through GDI+ fonts. Measuring and drawing fall back to the generic sans-serif family
// for a face that is not installed, so both agree; font metrics follow a fixed rounding R(v)
// (v + 0.5 truncated for v >= 0, v - 0.5 below) so that layouts match between the renderers.
// Drawing does nothing while no context is current (or while its surface could not be made),
// except DrawBitmap, which throws. UI thread only.
#pragma once

#include "VXFramework/Renderer/Gdi/GDIRenderContextInfo.h"
#include "VXFramework/Renderer/Polyline.h"
#include "VXFramework/Utilities/Graphics/Bitmap.h"
#include "VXFramework/Utilities/Storage/PurgableObjectCache.h"

#include <memory>

namespace Gdiplus {
class Brush;
class CachedBitmap;
class GraphicsPath;
class Matrix;
class Pen;
} // namespace Gdiplus

namespace VX {

class LGDIRenderer : public LRenderer {
public:
    // One GDI+ cached bitmap, made for the graphics it is drawn to.
    class LCachedBitmap : public virtual LRefCountedObject {
    public:
        LCachedBitmap(Gdiplus::Bitmap* bitmap, Gdiplus::Graphics* graphics);
        ~LCachedBitmap() override;
        Gdiplus::CachedBitmap* Get() const { return m_cached.get(); }

    private:
        std::unique_ptr<Gdiplus::CachedBitmap> m_cached;
    };

    // One GDI+ path in alternate fill mode. With a matrix, a transformed clone is drawn.
    class LGraphicsPath : public virtual LRefCountedObject {
    public:
        LGraphicsPath();
        ~LGraphicsPath() override;
        Gdiplus::GraphicsPath* Get() const { return m_path.get(); }
        void Fill(Gdiplus::Graphics* graphics, const Gdiplus::Brush* brush,
                  const Gdiplus::Matrix* matrix) const;
        void Draw(Gdiplus::Graphics* graphics, const Gdiplus::Pen* pen,
                  const Gdiplus::Matrix* matrix) const;

    private:
        std::unique_ptr<Gdiplus::GraphicsPath> m_path;
    };

    // The bitmap cache's key: a bitmap and a destination size.
    template <int Bits>
    struct CashableBitmapDescriptor {
        ConstRCPtr<LBitmap> bitmap;
        LONG width = 0;
        LONG height = 0;

        bool operator==(const CashableBitmapDescriptor& other) const {
            return bitmap == other.bitmap && width == other.width && height == other.height;
        }
        // Bits 4 to 4 + Bits - 1 of the address of the bitmap's owning GDI+ bitmap.
        static ULONG GetHashBits(const CashableBitmapDescriptor& key) {
            auto address =
                reinterpret_cast<UINT_PTR>(key.bitmap ? key.bitmap->GetGdiplusBitmap() : nullptr);
            return GetBits<Bits, 4, UINT_PTR>(address);
        }
    };
    using BitmapKey = CashableBitmapDescriptor<8>;
    using BitmapCache = PurgableObjectCache<LCachedBitmap, BitmapKey, BitmapKey,
                                            &GetSelf<BitmapKey>, 8, &BitmapKey::GetHashBits>;
    using PathCache =
        PurgableObjectCache<LGraphicsPath, int, int, &GetSelf<int>, 8, &GetBits<8, 0, int>>;

    static constexpr ULONG kPurgeInterval = 300000; // milliseconds

    LGDIRenderer();
    ~LGDIRenderer() override;

    HRESULT GetFontMetrics(const ConstRCPtr<LFont>& font, int* height, int* ascent,
                           int* descent) override;
    RectT<float> MeasureString(const StringT<WCHAR, char>& text,
                               const ConstRCPtr<LFont>& font) override;
    int GetRendererType() override { return kRendererGdiPlus; }
    HRESULT InitRenderContextInfo(const RectT<LONG>& viewport, HWND window, bool offscreen,
                                  RCPtr<LRenderContextInfo>& out) override;
    HRESULT RenderStart(const RCPtr<LRenderContextInfo>& context) override;
    HRESULT RenderFinish(const RCPtr<LRenderContextInfo>& context) override;

    void DrawText(const StringT<WCHAR, char>& text, const ConstRCPtr<LFont>& font,
                  const PointT<LONG>& position, const LColorF& color) override;
    void DrawRect(const RectT<LONG>& rect, const LColorF& color, float lineWidth) override;
    // Blend false: the rectangle, cut to the front bitmap, takes the colour's ARGB value; the
    // origin and the clip do not apply.
    void FillRect(const RectT<LONG>& rect, const LColorF& color, bool blend) override;
    void FillColorRectList(const ColorRectListT<float>& list, const PointT<double>& offset,
                           bool useCache) override;
    void DrawLine(const PointT<float>& from, const PointT<float>& to, const LColorF& color,
                  float width) override;
    void DrawPolyline(const PolylineT<float>& line, const LColorF& color,
                      const PointT<float>& offset, const PointT<float>& scale,
                      bool keepCached) override;
    void DrawPolygon(const PolylineT<float>& line, const LColorF& color,
                     const PointT<float>& offset, const PointT<float>& scale,
                     bool keepCached) override;
    // Closed.
    void DrawPolygonVariant(const PolylineT<float>& line, const LColorF& color,
                            const PointT<float>& offset, const PointT<float>& scale,
                            bool keepCached) override;
    void FillPolygon(const PolylineT<float>& line, const LColorF& color,
                     const PointT<float>& offset, const PointT<float>& scale,
                     bool keepCached) override;
    void DrawBitmap(const ConstRCPtr<LBitmap>& bitmap, const RectT<LONG>& destination,
                    ResizeType resizeType) override;
    // E_FAIL also when no context is started.
    HRESULT DrawSurfaceRect(const RCPtr<LRenderContextInfo>& source,
                            const PointT<LONG>& destination,
                            const RectT<LONG>& sourceRect) override;
    HRESULT DrawSurface(const RCPtr<LRenderContextInfo>& source,
                        const PointT<LONG>& offset) override;

    void SetClipRect(const RectT<double>& clip) override;
    void Translate(const PointT<double>& delta) override;

    // Cached bitmaps and paths built since construction (for tests and benchmarks).
    ULONG GetCachedBitmapBuildCount() const { return m_cachedBitmapBuilds; }
    ULONG GetPathBuildCount() const { return m_pathBuilds; }

private:
    enum class PathKind { Segments, OpenLine, Closed };

    // The current context's graphics, or null.
    Gdiplus::Graphics* Graphics() const;
    // Builds the cached bitmap of a bitmap at a size by the resize type; null when GDI+ fails.
    RCPtr<LCachedBitmap> BuildCachedBitmap(const LBitmap& bitmap, LONG width, LONG height,
                                           ResizeType resizeType, Gdiplus::Graphics* graphics);
    void DrawPath(const PolylineT<float>& line, const LColorF& color, const PointT<float>& offset,
                  const PointT<float>& scale, bool keepCached, PathKind kind, bool fill);
    void PurgeIfDue();

    float m_textScale = 1.0f;
    RCPtr<LGDIRenderContextInfo> m_current;
    std::unique_ptr<Gdiplus::Bitmap> m_measuringBitmap;
    int m_screenDpi = 96;
    BitmapCache m_bitmapCache{256};
    PathCache m_pathCache{256};
    ULONG m_lastPurge = 0;
    ULONG m_cachedBitmapBuilds = 0;
    ULONG m_pathBuilds = 0;
};

} // namespace VX
