/*
 * Keeps the bitmaps a frame is drawn into and copies the finished parts to the window. A context
 * is used in a fixed order: UpdateSurfaceSize, then drawing through GetGraphics, then Present. The
 * dirty list ties the two ends together: it helps decide whether the surfaces are replaced at the
 * start, and it names the rectangles that reach the window at the end. A surface holds both a
 * bitmap and its graphics or neither, so a null graphics is the sign of failure to test for.
 */
#include "VXFramework/Renderer/Gdi/GDIRenderContextInfo.h"

#include "VXFramework/Utilities/Storage/ArrayBuffer.h"
#include "platform/gdiplus/Gdiplus.h"

namespace VX {

LGDIRendererOffscreenSurface::LGDIRendererOffscreenSurface(HWND window) : m_window(window) {}

// The graphics draws into the bitmap and must go first. Default member destruction would free the
// bitmap first, since it is declared last.
LGDIRendererOffscreenSurface::~LGDIRendererOffscreenSurface() {
    m_graphics.reset();
    m_bitmap.reset();
}

RCPtr<LGDIRendererOffscreenSurface> LGDIRendererOffscreenSurface::Create(HWND window, LONG width,
                                                                         LONG height) {
    RCPtr<LGDIRendererOffscreenSurface> surface(new LGDIRendererOffscreenSurface(window));
    surface->SetSize(width, height);
    return surface;
}

HRESULT LGDIRendererOffscreenSurface::SetSize(LONG width, LONG height) {
    m_graphics.reset();
    m_bitmap.reset();
    {
        Gdiplus::Graphics windowGraphics(m_window);
        m_bitmap = std::make_unique<Gdiplus::Bitmap>(width > 0 ? width : 1, height > 0 ? height : 1,
                                                     &windowGraphics);
    }
    // A refused size still returns S_OK; callers notice it by the null graphics and the size of 0
    // by 0.
    if (m_bitmap->GetLastStatus() != Gdiplus::Ok) {
        m_bitmap.reset();
        return S_OK;
    }
    m_graphics = std::make_unique<Gdiplus::Graphics>(m_bitmap.get());
    if (m_graphics->GetLastStatus() != Gdiplus::Ok) {
        m_graphics.reset();
        m_bitmap.reset();
    }
    return S_OK;
}

PointT<LONG> LGDIRendererOffscreenSurface::GetSize() const {
    if (!m_bitmap)
        return {0, 0};
    return {static_cast<LONG>(m_bitmap->GetWidth()), static_cast<LONG>(m_bitmap->GetHeight())};
}

int LGDIRendererOffscreenSurface::DrawTo(Gdiplus::Graphics* graphics, const PointT<LONG>& point,
                                         const RectT<LONG>& source) const {
    if (!m_bitmap)
        return Gdiplus::InvalidParameter;
    return graphics->DrawImage(m_bitmap.get(), point.x, point.y, source.x, source.y, source.width,
                               source.height, Gdiplus::UnitPixel);
}

LGDIRenderContextInfo::LGDIRenderContextInfo(const RectT<LONG>& viewport, HWND window,
                                             bool offscreen)
    : LRenderContextInfo(viewport, window, offscreen),
      m_front(LGDIRendererOffscreenSurface::Create(window, viewport.width, viewport.height)),
      m_back(LGDIRendererOffscreenSurface::Create(window, viewport.width, viewport.height)) {}

LGDIRenderContextInfo::~LGDIRenderContextInfo() {
    m_back = nullptr;
    m_front = nullptr;
}

void LGDIRenderContextInfo::GetMaxViewportSize(int* width, int* height) const {
    *width = 4096;
    *height = 4096;
}

Gdiplus::Graphics* LGDIRenderContextInfo::GetGraphics() const {
    return m_front ? m_front->GetGraphics() : nullptr;
}

void LGDIRenderContextInfo::UpdateSurfaceSize() {
    const RectT<LONG>& viewport = GetViewport();
    if (m_front->GetSize() == PointT<LONG>{viewport.width, viewport.height}) {
        const RectNode* only = GetDirtyList().GetFirst();
        if (!only || only->next)
            return;
        // The sides are subtracted in 64 bits, as right - left can exceed a LONG. With a viewport
        // of (0, 0, 800, 600), a single dirty rectangle from (0, 0) to (800, 600) renews both
        // surfaces; a smaller one keeps them.
        const RECT& r = only->rect;
        if (!(r.left == viewport.x && r.top == viewport.y &&
              static_cast<LONGLONG>(r.right) - r.left == viewport.width &&
              static_cast<LONGLONG>(r.bottom) - r.top == viewport.height))
            return;
    }
    m_front->SetSize(viewport.width, viewport.height);
    m_back->SetSize(viewport.width, viewport.height);
}

void LGDIRenderContextInfo::Present() {
    // Waits until GDI+ has finished the pending drawing, so that the copies below read complete
    // pixels.
    if (Gdiplus::Graphics* graphics = GetGraphics())
        graphics->Flush(Gdiplus::FlushIntentionSync);
    if (IsOffscreen())
        return;
    Gdiplus::Graphics window(GetWindow());
    ArrayBuffer<RectT<LONG>, 16> rects;
    GetDirtyList().GetRects(rects);
    for (ULONG i = rects.GetCount(); i-- > 0;) {
        const RectT<LONG>& r = rects.GetAt(i);
        m_front->DrawTo(&window, {r.x, r.y}, r);
    }
}

} // namespace VX
