// LGLRenderer: the renderer of type 0, drawing with fixed-function OpenGL 1.x through WGL.
//
// Model:
// - One GL context per renderer, made at construction for a pixel format chosen once: the
//   renderer asks for a double-buffered format that swaps by copying, because frames redraw only
//   their dirty rectangles and the back buffer must keep its content; when the first choice does
//   not swap by copying it asks WGL_ARB_pixel_format for one, and when it still has none it
//   copies the back buffer to the front after each frame (CopyBackToFront).
// - Each window gets an LGLRenderContextInfo (InitRenderContextInfo sets the window's format and
//   the default GL state). The GL context is current only inside a frame (RenderStart ..
//   RenderFinish) and during window set-up. A frame whose wglMakeCurrent fails makes no GL call;
//   its bookkeeping (contexts, states, origin, clip) runs as usual, and the failure is shown in
//   one message box per renderer.
// - An orthographic projection with the origin at the top-left corner, y down; clipping by the
//   scissor, computed in double and cut to the viewport; an empty clip scissors to one pixel just
//   right of the viewport, so nothing is drawn.
// - Cacheable geometry is compiled once into a display list (five caches of 256, keyed by the
//   geometry's handle) and replayed until the geometry reports a change; bitmaps are uploaded once
//   into textures (a cache of 64, keyed by the owner bitmap, so the sub-bitmaps of one image share
//   a texture). Every 300000 ms of the application's clock, checked when the outermost frame
//   ends, entries unused since the previous purge are dropped.
// - Text is laid out by the font renderer and drawn by its glyph processor. Colours reach GL
//   unchanged (not multiplied by the state's alpha). UI thread only; nothing is locked.
#pragma once

#include "VXFramework/Renderer/FontRenderer/FontRenderer.h"
#include "VXFramework/Renderer/OpenGL/GLDisplayList.h"
#include "VXFramework/Renderer/OpenGL/GLRenderContextInfo.h"
#include "VXFramework/Renderer/OpenGL/GLTexture.h"
#include "VXFramework/Renderer/Polyline.h"
#include "VXFramework/Utilities/Storage/PurgableObjectCache.h"

#include "platform/wgl/Wgl.h"

#include <string>
#include <vector>

namespace VX {

class LGLRenderer : public LRenderer {
public:
    using DisplayListCache =
        PurgableObjectCache<LGLDisplayList, int, int, &GetSelf<int>, 8, &GetBits<8, 0, int>>;
    using TextureCache =
        PurgableObjectCache<LGLTexture, ConstRCPtr<LBitmap>, ULONG_PTR, &LBitmap::GetHandle>;

    static constexpr int kDisplayListCacheSize = 256;
    static constexpr int kTextureCacheSize = 64;
    static constexpr ULONG kPurgeInterval = 300000; // milliseconds

    // Chooses the window's pixel format and makes the GL context; shows a message box and throws
    // the runtime error of the step that failed.
    LGLRenderer(const RCPtr<LFontRenderer>& fontRenderer, HWND window);
    ~LGLRenderer() override;

    HRESULT GetFontMetrics(const ConstRCPtr<LFont>& font, int* height, int* ascent,
                           int* descent) override;
    RectT<float> MeasureString(const StringT<WCHAR, char>& text,
                               const ConstRCPtr<LFont>& font) override;
    int GetRendererType() override { return kRendererOpenGL; }
    // Sets the window's pixel format (box and runtime error when it cannot be) and applies the
    // default GL state.
    HRESULT InitRenderContextInfo(const RectT<LONG>& viewport, HWND window, bool offscreen,
                                  RCPtr<LRenderContextInfo>& out) override;
    HRESULT SetViewport(const RectT<LONG>& viewport) override;
    HRESULT RenderStart(const RCPtr<LRenderContextInfo>& context) override;
    HRESULT RenderFinish(const RCPtr<LRenderContextInfo>& context) override;

    void DrawText(const StringT<WCHAR, char>& text, const ConstRCPtr<LFont>& font,
                  const PointT<LONG>& position, const LColorF& color) override;
    void DrawRect(const RectT<LONG>& rect, const LColorF& color, float lineWidth) override;
    // Blend false clears the rectangle to transparent black, whatever the colour.
    void FillRect(const RectT<LONG>& rect, const LColorF& color, bool blend) override;
    void FillColorRectList(const ColorRectListT<float>& list, const PointT<double>& offset,
                           bool useCache) override;
    void DrawLine(const PointT<float>& from, const PointT<float>& to, const LColorF& color,
                  float width) override;
    void DrawPolyline(const PolylineT<float>& line, const LColorF& color,
                      const PointT<float>& offset, const PointT<float>& scale,
                      bool useCache) override;
    void DrawPolygon(const PolylineT<float>& line, const LColorF& color,
                     const PointT<float>& offset, const PointT<float>& scale,
                     bool useCache) override;
    // Open, in immediate mode.
    void DrawPolygonVariant(const PolylineT<float>& line, const LColorF& color,
                            const PointT<float>& offset, const PointT<float>& scale,
                            bool useCache) override;
    void FillPolygon(const PolylineT<float>& line, const LColorF& color,
                     const PointT<float>& offset, const PointT<float>& scale,
                     bool useCache) override;
    // Throws for a null bitmap and for an unknown resize type (unless the destination has the
    // bitmap's own size, which always draws one unscaled quad). A tile of a bitmap with no width
    // or height draws nothing; tiles wholly outside the clip are skipped.
    void DrawBitmap(const ConstRCPtr<LBitmap>& bitmap, const RectT<LONG>& destination,
                    ResizeType resizeType) override;
    // The source must be an offscreen OpenGL context; this renderer keeps no image of one, so
    // the quad is drawn with texture name 0.
    HRESULT DrawSurfaceRect(const RCPtr<LRenderContextInfo>& source,
                            const PointT<LONG>& destination,
                            const RectT<LONG>& sourceRect) override;
    HRESULT DrawSurface(const RCPtr<LRenderContextInfo>& source,
                        const PointT<LONG>& offset) override;

    void SetClipRect(const RectT<double>& clip) override;
    // glTranslatef unless the delta is exactly (0, 0).
    void Translate(const PointT<double>& delta) override;

    // Whether the DC's WGL extension string names the extension as a whole word. An empty name or
    // one with a space is false without asking; a failed look-up of the extension string shows a
    // plain box and is false.
    bool HasWglExtension(HDC dc, const char* name);
    // Copies the read buffer to the draw buffer over the whole viewport (type GL_COLOR, ...),
    // pixel for pixel: blending, the alpha test and texturing are off for the copy.
    void CopyBackToFront(GLenum readBuffer, GLenum drawBuffer, GLenum type);
    // Drops, in every cache, the entries not used since the previous purge.
    void PurgeCaches();
    // The scissor of a window rectangle (y down), cut to the viewport.
    void ApplyScissor(double x, double y, double width, double height);

    bool IsDoubleBuffered() const { return m_doubleBuffered; }
    bool SwapsCopies() const { return m_swapCopies; }
    int GetPixelFormat() const { return m_pixelFormat; }
    const PIXELFORMATDESCRIPTOR& GetPixelFormatDescriptor() const {
        return m_pixelFormatDescriptor;
    }
    HGLRC GetGLContext() const { return m_glContext; }

private:
    // The geometry kinds that have a display-list cache each.
    enum Slot { kPolygonFill, kPolygonOutline, kPolyline, kPolygon, kColorRects, kSlotCount };

    // Makes a context for the extension's format and gives the window that format, or keeps the
    // first choice when no context can be made; shows the box and throws when the format cannot
    // be set.
    void AdoptExtensionFormat(HDC windowDC, int format, const PIXELFORMATDESCRIPTOR& described);
    // Makes the GL context current on the DC; on failure shows the renderer's one box.
    bool MakeCurrent(HDC dc);
    // Whether the current frame draws (a context is started and the GL context became current).
    bool Live() const { return !m_frameLive.empty() && m_frameLive.back(); }
    // The scissor of the current clip rectangle, moved by the origin.
    void ApplyCurrentClip();
    // The message box of a failed step: the text of the identifier followed by the update text.
    void ShowFailureBox(const char16_t* messageId) const;
    // Compiles (or replays) the geometry's display list in the slot's cache and draws it; pair
    // is the other cache of the polygon outline and fill, or kSlotCount.
    template <class Draw>
    void DrawCached(Slot slot, Slot pair, const GeometryHandle& geometry, bool useCache,
                    const Draw& draw);
    void DrawPolylineGeometry(Slot slot, Slot pair, const PolylineT<float>& line,
                              const LColorF& color, const PointT<float>& offset,
                              const PointT<float>& scale, bool useCache, bool texturingOff,
                              void (*draw)(const PolylineT<float>&));
    // The quad of an offscreen context's area, texture name 0.
    void DrawSurfaceQuad(const LGLRenderContextInfo& source, const PointT<LONG>& destination,
                         const RectT<LONG>& sourceRect);

    RCPtr<LFontRenderer> m_fontRenderer;
    HWND m_window;
    bool m_doubleBuffered = true;
    bool m_swapCopies = true;
    ULONG m_lastPurge = 0;
    DisplayListCache m_lists[kSlotCount] = {
        DisplayListCache(kDisplayListCacheSize), DisplayListCache(kDisplayListCacheSize),
        DisplayListCache(kDisplayListCacheSize), DisplayListCache(kDisplayListCacheSize),
        DisplayListCache(kDisplayListCacheSize)};
    TextureCache m_textures{kTextureCacheSize};
    HGLRC m_glContext = nullptr;
    PIXELFORMATDESCRIPTOR m_pixelFormatDescriptor{};
    int m_pixelFormat = 0;

    std::u16string m_caption;
    std::u16string m_updateDriver;
    bool m_makeCurrentReported = false;
    std::vector<bool> m_frameLive; // one per started context
};

} // namespace VX
