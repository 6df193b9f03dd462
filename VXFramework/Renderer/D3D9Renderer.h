// LD3D9Renderer: the renderer of type 2, a stub that uses no Direct3D. Its contexts answer a
// maximum viewport of 0 by 0; it draws nothing, records no started context (so the base state
// operations find none and do nothing) and refuses the surface operations with E_NOTIMPL.
#pragma once

#include "VXFramework/Renderer/Renderer.h"

namespace VX {

// The inherited constructors pass viewport, window and offscreen flag straight to the base; only
// the viewport limit differs.
class LD3D9RenderContextInfo : public LRenderContextInfo {
public:
    using LRenderContextInfo::LRenderContextInfo;
    // Both pointers are written without a null test, so the caller must supply both.
    void GetMaxViewportSize(int* width, int* height) const override;
};

// Keeps no data of its own, so results do not depend on the order of calls. A void drawing call
// gives the caller no sign that nothing was drawn.
class LD3D9Renderer : public LRenderer {
public:
    // Leaves the outputs unchanged.
    HRESULT GetFontMetrics(const ConstRCPtr<LFont>& font, int* height, int* ascent,
                           int* descent) override;
    // Looks at neither text nor font, so a null font is accepted and the rectangle has zero width
    // and height whatever the text.
    RectT<float> MeasureString(const StringT<WCHAR, char>& text,
                               const ConstRCPtr<LFont>& font) override;
    int GetRendererType() override { return kRendererD3D9; }
    // Replaces what out held with a new context. A counted object starts at 0 references, so the
    // counted pointer must take the first one before anything else uses it.
    HRESULT InitRenderContextInfo(const RectT<LONG>& viewport, HWND window, bool offscreen,
                                  RCPtr<LRenderContextInfo>& out) override;
    // The context is not looked at, so null succeeds too, and a start without a matching finish
    // goes unnoticed here.
    HRESULT RenderStart(const RCPtr<LRenderContextInfo>& context) override;
    HRESULT RenderFinish(const RCPtr<LRenderContextInfo>& context) override;

    // These overrides have empty bodies and ignore their arguments, including null fonts and
    // bitmaps.
    void DrawText(const StringT<WCHAR, char>&, const ConstRCPtr<LFont>&, const PointT<LONG>&,
                  const LColorF&) override {}
    void DrawRect(const RectT<LONG>&, const LColorF&, float) override {}
    void FillRect(const RectT<LONG>&, const LColorF&, bool) override {}
    void DrawFilledRect(const RectT<LONG>&, const LColorF&, const LColorF&, float) override {}
    void FillColorRectList(const ColorRectListT<float>&, const PointT<double>&, bool) override {}
    void DrawLine(const PointT<float>&, const PointT<float>&, const LColorF&, float) override {}
    void DrawPolyline(const PolylineT<float>&, const LColorF&, const PointT<float>&,
                      const PointT<float>&, bool) override {}
    void DrawPolygon(const PolylineT<float>&, const LColorF&, const PointT<float>&,
                     const PointT<float>&, bool) override {}
    void DrawPolygonVariant(const PolylineT<float>&, const LColorF&, const PointT<float>&,
                            const PointT<float>&, bool) override {}
    void FillPolygon(const PolylineT<float>&, const LColorF&, const PointT<float>&,
                     const PointT<float>&, bool) override {}
    void DrawBitmap(const ConstRCPtr<LBitmap>&, const RectT<LONG>&, ResizeType) override {}
    // Unlike the void calls, the surface operations return a status, so a caller that checks it
    // can tell that no pixels were copied.
    HRESULT DrawSurfaceRect(const RCPtr<LRenderContextInfo>& source,
                            const PointT<LONG>& destination,
                            const RectT<LONG>& sourceRect) override;
    HRESULT DrawSurface(const RCPtr<LRenderContextInfo>& source,
                        const PointT<LONG>& offset) override;
};

} // namespace VX
