/*
 * Answers the renderer interface with fixed results: text measures as empty, starting and
 * finishing succeed without effect, and surface copies fail. Only InitRenderContextInfo produces
 * an object.
 */
#include "VXFramework/Renderer/D3D9Renderer.h"

namespace VX {

void LD3D9RenderContextInfo::GetMaxViewportSize(int* width, int* height) const {
    *width = 0;
    *height = 0;
}

// Success with untouched outputs leaves the caller its own presets: LFont::FetchMetrics starts the
// height at -1, so the line height stays -1 and the next request asks again.
HRESULT LD3D9Renderer::GetFontMetrics(const ConstRCPtr<LFont>&, int*, int*, int*) {
    return S_OK;
}

RectT<float> LD3D9Renderer::MeasureString(const StringT<WCHAR, char>&, const ConstRCPtr<LFont>&) {
    return {0, 0, 0, 0};
}

HRESULT LD3D9Renderer::InitRenderContextInfo(const RectT<LONG>& viewport, HWND window,
                                             bool offscreen, RCPtr<LRenderContextInfo>& out) {
    out = RCPtr<LRenderContextInfo>(new LD3D9RenderContextInfo(viewport, window, offscreen));
    return S_OK;
}

HRESULT LD3D9Renderer::RenderStart(const RCPtr<LRenderContextInfo>&) {
    return S_OK;
}

HRESULT LD3D9Renderer::RenderFinish(const RCPtr<LRenderContextInfo>&) {
    return S_OK;
}

HRESULT LD3D9Renderer::DrawSurfaceRect(const RCPtr<LRenderContextInfo>&, const PointT<LONG>&,
                                       const RectT<LONG>&) {
    return E_NOTIMPL;
}

HRESULT LD3D9Renderer::DrawSurface(const RCPtr<LRenderContextInfo>&, const PointT<LONG>&) {
    return E_NOTIMPL;
}

} // namespace VX
