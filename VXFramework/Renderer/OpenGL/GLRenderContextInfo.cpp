/*
 * Asks GL once for its viewport limits, keeps them for GetMaxViewportSize, and swaps a window's
 * buffers when RenderFinish presents by swapping.
 */
#include "VXFramework/Renderer/OpenGL/GLRenderContextInfo.h"

#include "platform/wgl/Wgl.h"

#include <GL/gl.h>

namespace VX {

LGLRenderContextInfo::LGLRenderContextInfo(const RectT<LONG>& viewport, HWND window, bool offscreen)
    : LRenderContextInfo(viewport, window, offscreen) {
    // glGetIntegerv needs a current context; without one the limits keep their zeros.
    if (!wglGetCurrentContext())
        return;
    GLint dims[2] = {0, 0};
    glGetIntegerv(GL_MAX_VIEWPORT_DIMS, dims);
    m_maxViewportWidth = dims[0];
    m_maxViewportHeight = dims[1];
}

void LGLRenderContextInfo::GetMaxViewportSize(int* width, int* height) const {
    *width = m_maxViewportWidth;
    *height = m_maxViewportHeight;
}

void LGLRenderContextInfo::SwapBuffers() const {
    if (!IsOffscreen())
        wglSwapLayerBuffers(GetWindowDC(), WGL_SWAP_MAIN_PLANE);
}

} // namespace VX
