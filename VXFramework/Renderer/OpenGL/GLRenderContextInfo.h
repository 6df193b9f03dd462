// LGLRenderContextInfo: the OpenGL renderer's state for one window it draws: the base context
// (viewport, dirty list, render states, the window's DC) and the largest viewport GL allows,
// read when the context is made. A window context presents its frame by swapping the buffers
// of the window's DC; an offscreen context is never presented.
#pragma once

#include "VXFramework/Renderer/Renderer.h"

namespace VX {

class LGLRenderContextInfo : public LRenderContextInfo {
public:
    // Reads GL_MAX_VIEWPORT_DIMS when a GL context is current, else the maximum is 0 by 0.
    LGLRenderContextInfo(const RectT<LONG>& viewport, HWND window, bool offscreen);

    void GetMaxViewportSize(int* width, int* height) const override;
    // wglSwapLayerBuffers of the main plane on the window's DC, unless offscreen.
    void SwapBuffers() const;

    HDC GetWindowDC() const { return GetDC(); }

private:
    LONG m_maxViewportWidth = 0;
    LONG m_maxViewportHeight = 0;
};

} // namespace VX
