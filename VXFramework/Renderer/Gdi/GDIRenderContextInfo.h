// The GDI+ renderer's render target. It never draws straight into a window: each context holds
// two window-compatible offscreen surfaces (a GDI+ bitmap and the graphics drawing into it). A
// frame draws into the front surface; Present copies only the context's dirty rectangles from it
// to the window, so pixels outside them keep what earlier frames drew. The back surface serves to
// move an offscreen context's content (the renderer's DrawSurface). Both surfaces are recreated
// when the window's size changes or the whole window is to be repainted.
//
// A surface whose bitmap could not be created (a size GDI+ refuses) has neither bitmap nor
// graphics: its size reads 0 by 0, nothing draws into it, and the next frame tries again.
// UI thread only.
#pragma once

#include "VXFramework/Renderer/Renderer.h"

#include <memory>

namespace Gdiplus {
class Bitmap;
class Graphics;
} // namespace Gdiplus

namespace VX {

class LGDIRendererOffscreenSurface : public virtual LRefCountedObject {
public:
    // A surface for the window (which may be null), then SetSize.
    static RCPtr<LGDIRendererOffscreenSurface> Create(HWND window, LONG width, LONG height);
    ~LGDIRendererOffscreenSurface() override;

    // Replaces the bitmap and its graphics by new ones of the size (0 or less counts as 1),
    // compatible with the window's graphics. Result 0.
    HRESULT SetSize(LONG width, LONG height);
    // The bitmap's width and height; 0, 0 without a bitmap.
    PointT<LONG> GetSize() const;
    // Draws the bitmap's rectangle (x, y, width, height) at the point into the graphics, unit
    // pixel; the GDI+ status.
    int DrawTo(Gdiplus::Graphics* graphics, const PointT<LONG>& point,
               const RectT<LONG>& source) const;

    Gdiplus::Bitmap* GetBitmap() const { return m_bitmap.get(); }
    Gdiplus::Graphics* GetGraphics() const { return m_graphics.get(); }

private:
    explicit LGDIRendererOffscreenSurface(HWND window);

    HWND m_window;
    std::unique_ptr<Gdiplus::Graphics> m_graphics;
    std::unique_ptr<Gdiplus::Bitmap> m_bitmap;
};

class LGDIRenderContextInfo : public LRenderContextInfo {
public:
    // The base context, then the front and the back surface of the viewport's size.
    LGDIRenderContextInfo(const RectT<LONG>& viewport, HWND window, bool offscreen);
    ~LGDIRenderContextInfo() override;

    // 4096 by 4096.
    void GetMaxViewportSize(int* width, int* height) const override;

    // The front surface's graphics, which every drawing call of the renderer goes to; null when
    // the surface could not be created.
    Gdiplus::Graphics* GetGraphics() const;
    const RCPtr<LGDIRendererOffscreenSurface>& GetFrontSurface() const { return m_front; }
    const RCPtr<LGDIRendererOffscreenSurface>& GetBackSurface() const { return m_back; }
    void SwapSurfaces() { std::swap(m_front, m_back); }

    // Recreates both surfaces at the viewport's size when the front one differs from it, or
    // when the dirty list is exactly one rectangle covering the whole viewport.
    void UpdateSurfaceSize();
    // Flushes the front graphics; for a window context, copies each dirty rectangle (last to
    // first) from the front bitmap to the same place of the window.
    void Present();

private:
    RCPtr<LGDIRendererOffscreenSurface> m_front;
    RCPtr<LGDIRendererOffscreenSurface> m_back;
};

} // namespace VX
