// LRenderer: the framework's only drawing interface. Every control, look and text layout draws
// through it; every window owns one render target (an LRenderContextInfo) that the renderer
// draws into between RenderStart and RenderFinish.
//
// Model:
// - Started contexts nest: RenderStart appends a context to the started list and makes it
//   current; RenderFinish must name the current one and removes it. Every state operation acts
//   on the current (last started) context; with none started they do nothing.
// - Each context has a current RenderState (origin offset, clip rectangle, alpha, stencil) and a
//   stack of saved states. PushState saves a copy; PushTranslate and PushClipRect save, then move
//   the origin and clip; PopState restores the saved state through the virtual Translate,
//   SetClipRect and SetStencil, so that renderers re-apply their transform and clip. All drawing
//   coordinates are relative to the current origin.
// - A frame: the window's context receives its dirty rectangles; RenderStart; PushClipRect with
//   the root control's rectangle at 0, 0 clipped to the dirty bounds (absolute); the controls
//   draw, each pushing and popping through CAutoClip; PopState; RenderFinish, where the renderer
//   presents the image. A throw inside a frame leaves the context started; the caller finishes
//   the frame (PopState, RenderFinish) on unwind so that the next frame can start.
// - LRenderer::Create makes the renderer of a window by type: 0 OpenGL, 1 GDI+, 2 the Direct3D 9
//   stub. Everything runs on the UI thread; nothing is locked.
#pragma once

#include "VXFramework/ObjectBase/RefCountedObject.h"
#include "VXFramework/Renderer/FontRenderer/Font.h"
#include "VXFramework/Renderer/RectList.h"
#include "VXFramework/Renderer/Stencil.h"
#include "VXFramework/Utilities/Geometry/PointT.h"
#include "VXFramework/Utilities/Geometry/RectT.h"
#include "VXFramework/Utilities/Graphics/Color.h"
#include "VXFramework/Utilities/Storage/StringT.h"

#include <deque>
#include <memory>
#include <vector>

namespace VX {

class LBitmap;
template <class T>
class PolylineT;
template <class T>
class ColorRectListT;

// How DrawBitmap fits a bitmap into a destination of another size; the skin names the values
// "Stretch", "Tile" and "Center". Any other value reaches the renderer, which refuses it.
enum class ResizeType : LONG { Stretch = 0, Tile = 1, Center = 2 };

// The renderer types of LRenderer::Create and GetRendererType.
enum RendererType : LONG { kRendererOpenGL = 0, kRendererGdiPlus = 1, kRendererD3D9 = 2 };

// One render state: a context's current one, or a saved one on its stack. Copies take a
// reference to the stencil.
class RenderState {
public:
    RenderState() = default;
    RenderState(const RenderState&) = default;
    RenderState& operator=(const RenderState&) = default;
    virtual ~RenderState();

    // The origin of the current coordinate system.
    PointT<double> offset{0, 0};
    // No clipping: the single-precision values of -5e15, -5e15, 1e16, 1e16.
    RectT<double> clip{-5e15f, -5e15f, 1e16f, 1e16f};
    // Opacity that looks and controls apply.
    float alpha = 1.0f;
    // Whether PushClipRect set a stencil in this state.
    bool stencilActive = false;
    ConstRCPtr<LStencil> stencil;
};

// A window's (or an offscreen surface's) render target: its dirty list, viewport and state
// stack. An offscreen context is never copied to a window and may be the source of
// DrawSurfaceRect and DrawSurface.
class LRenderContextInfo : public LRefCountedObject {
public:
    // Takes the window's DC when there is a window (its class owns it, so it is not released).
    LRenderContextInfo(const RectT<LONG>& viewport, HWND window, bool offscreen);
    ~LRenderContextInfo() override;

    // The largest drawable width and height.
    virtual void GetMaxViewportSize(int* width, int* height) const = 0;

    HWND GetWindow() const { return m_window; }
    bool IsOffscreen() const { return m_offscreen != 0; }
    HDC GetDC() const { return m_dc; }
    LRectList& GetDirtyList() { return m_dirtyList; }
    const LRectList& GetDirtyList() const { return m_dirtyList; }
    const RectT<LONG>& GetViewport() const { return m_viewport; }
    // The window's client area changed size (outside any frame).
    void SetViewport(const RectT<LONG>& viewport) { m_viewport = viewport; }
    RenderState& GetCurrentState() { return m_currentState; }
    const RenderState& GetCurrentState() const { return m_currentState; }
    int GetSavedStateCount() const { return static_cast<int>(m_savedStates.size()); }

private:
    friend class LRenderer;

    HWND m_window;
    LONG m_offscreen;
    LRectList m_dirtyList;
    RectT<LONG> m_viewport;
    RenderState m_currentState;
    std::deque<std::unique_ptr<RenderState>> m_savedStates;
    HDC m_dc = nullptr;
};

// What fonts and text layout measure with: the application's renderer.
class LMeasurementRenderer {
public:
    // The font's line height, ascent (negative, up from the baseline) and descent in pixels.
    virtual HRESULT GetFontMetrics(const ConstRCPtr<LFont>& font, int* height, int* ascent,
                                   int* descent) = 0;
    // x 0, y the ascent, the text's width, the line height; all zero for an empty text.
    virtual RectT<float> MeasureString(const StringT<WCHAR, char>& text,
                                       const ConstRCPtr<LFont>& font) = 0;

protected:
    ~LMeasurementRenderer() = default;
};

class LRenderer : public LMeasurementRenderer, public virtual LRefCountedObject {
public:
    // The renderer of a window: 0 OpenGL (with a FreeType font renderer; throws when no pixel
    // format or GL context can be had), 1 GDI+, 2 the Direct3D 9 stub; any other type throws the
    // domain error. The client rectangle is not used. GDI+ must be started.
    static RCPtr<LRenderer> Create(int type, const RectT<LONG>& clientRect, HWND window);

    virtual int GetRendererType() = 0;
    // Makes a render target for the window; 0 when `out` was set, else E_FAIL.
    virtual HRESULT InitRenderContextInfo(const RectT<LONG>& viewport, HWND window, bool offscreen,
                                          RCPtr<LRenderContextInfo>& out) = 0;
    // Stores the viewport in the current context.
    virtual HRESULT SetViewport(const RectT<LONG>& viewport);
    // Replaces the current state's stencil.
    virtual HRESULT SetStencil(const ConstRCPtr<LStencil>& stencil);
    // Throws for a null context or one already started; else it becomes current.
    virtual HRESULT RenderStart(const RCPtr<LRenderContextInfo>& context);
    // Throws unless the context is the current one; else the previous one is current again.
    virtual HRESULT RenderFinish(const RCPtr<LRenderContextInfo>& context);

    // One line of text at the position.
    virtual void DrawText(const StringT<WCHAR, char>& text, const ConstRCPtr<LFont>& font,
                          const PointT<LONG>& position, const LColorF& color) = 0;
    // The outline of the rectangle with a pen of the width.
    virtual void DrawRect(const RectT<LONG>& rect, const LColorF& color, float lineWidth) = 0;
    // Fills the rectangle; with blend false the colour replaces the pixels, alpha included.
    virtual void FillRect(const RectT<LONG>& rect, const LColorF& color, bool blend) = 0;
    // FillRect (blend true) when the fill is visible, then DrawRect when the border is.
    virtual void DrawFilledRect(const RectT<LONG>& rect, const LColorF& fill, const LColorF& border,
                                float borderWidth);
    // Every rectangle of the list in its own colour, moved by the offset.
    virtual void FillColorRectList(const ColorRectListT<float>& list, const PointT<double>& offset,
                                   bool useCache) = 0;
    virtual void DrawLine(const PointT<float>& from, const PointT<float>& to, const LColorF& color,
                          float width) = 0;
    // Independent segments from consecutive point pairs.
    virtual void DrawPolyline(const PolylineT<float>& line, const LColorF& color,
                              const PointT<float>& offset, const PointT<float>& scale,
                              bool keepCached) = 0;
    // One open line through all points.
    virtual void DrawPolygon(const PolylineT<float>& line, const LColorF& color,
                             const PointT<float>& offset, const PointT<float>& scale,
                             bool keepCached) = 0;
    // The outline through all points (closed or open by renderer).
    virtual void DrawPolygonVariant(const PolylineT<float>& line, const LColorF& color,
                                    const PointT<float>& offset, const PointT<float>& scale,
                                    bool keepCached) = 0;
    virtual void FillPolygon(const PolylineT<float>& line, const LColorF& color,
                             const PointT<float>& offset, const PointT<float>& scale,
                             bool keepCached) = 0;
    // The bitmap's own rectangle into the destination, fitted by the resize type.
    virtual void DrawBitmap(const ConstRCPtr<LBitmap>& bitmap, const RectT<LONG>& destination,
                            ResizeType resizeType) = 0;
    // Copies a rectangle of an offscreen context of this renderer's kind to a point of the
    // current target: 0, E_INVALIDARG for another source, E_FAIL when drawing failed.
    virtual HRESULT DrawSurfaceRect(const RCPtr<LRenderContextInfo>& source,
                                    const PointT<LONG>& destination,
                                    const RectT<LONG>& sourceRect) = 0;
    // Moves the whole content of an offscreen context by the offset inside that context.
    virtual HRESULT DrawSurface(const RCPtr<LRenderContextInfo>& source,
                                const PointT<LONG>& offset) = 0;

    // Inside an outer push only: saves the state, moves the origin by the offset rounded half
    // away from zero and keeps the clip on the same area.
    virtual void PushTranslate(const PointT<double>& offset);
    // Saves the state, clips (relative: to rect and the current clip, in current coordinates)
    // and moves the origin to the rectangle's corner; a stencil is set or replaced.
    virtual void PushClipRect(const RectT<double>& rect, const RectT<double>& clip,
                              const ConstRCPtr<LStencil>& stencil, bool relative);
    virtual void PushState();
    // Restores the last saved state; nothing when none is saved.
    virtual void PopState();
    virtual void SetClipRect(const RectT<double>& clip);
    // Adds the delta to the current origin.
    virtual void Translate(const PointT<double>& delta);

    // The last started context, or null.
    const RCPtr<LRenderContextInfo>& GetCurrentContext() const {
        return m_started.empty() ? m_noContext : m_started.back();
    }

protected:
    LRenderer() = default;
    ~LRenderer() override;

    // The current context's state, or null with no context started.
    RenderState* CurrentState();
    // FillRect (blend true) of every rectangle of the list, from the last to the first, each
    // scaled by the list's factors and rounded, in its own colour.
    void FillScaledColorRects(const ColorRectListT<float>& list);
    int GetStartedCount() const { return static_cast<int>(m_started.size()); }

private:
    std::vector<RCPtr<LRenderContextInfo>> m_started;
    static const RCPtr<LRenderContextInfo> m_noContext;
};

// The record a CAutoClip is built from. Flavours: 0 push the state, 1 push a clip rectangle,
// 2 push a translation.
struct ClipParams {
    ClipParams(const RectT<double>& rect, const RectT<double>& clip,
               const ConstRCPtr<LStencil>& stencil);

    LONG flavor = 1;
    RectT<double> rect;
    RectT<double> clip;
    ConstRCPtr<LStencil> stencil;
    bool relative = true;
    PointT<double> translation{0, 0};
};

// Pushes on construction and pops (PopState) on destruction, holding the renderer meanwhile.
class CAutoClip {
public:
    // PushState.
    explicit CAutoClip(const RCPtr<LRenderer>& renderer);
    // PushClipRect, relative.
    CAutoClip(const RCPtr<LRenderer>& renderer, const RectT<double>& rect,
              const RectT<double>& clip, const ConstRCPtr<LStencil>& stencil);
    CAutoClip(const RCPtr<LRenderer>& renderer, const RectT<double>& rect,
              const RectT<double>& clip, const ConstRCPtr<LStencil>& stencil, bool relative);
    // By the record's flavour; another flavour throws (and pushes nothing).
    CAutoClip(const RCPtr<LRenderer>& renderer, const ClipParams& params);
    ~CAutoClip();
    CAutoClip(const CAutoClip&) = delete;
    CAutoClip& operator=(const CAutoClip&) = delete;

private:
    RCPtr<LRenderer> m_renderer;
};

} // namespace VX
