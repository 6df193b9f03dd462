// A GL context current on an offscreen test window for the tests of the OpenGL pieces, with
// the window's pixel grid as the projection (origin top-left, y down), and the back buffer read
// back pixel by pixel.
#pragma once

#include "tests/support/RenderKit.h"

#include "VXFramework/Renderer/OpenGL/GLTexture.h"
#include "platform/wgl/Wgl.h"

#include <GL/gl.h>

#include <cstdint>
#include <stdexcept>

namespace VX::test {

class GLContext {
public:
    GLContext(int width, int height) : m_window(width, height), m_width(width), m_height(height) {
        m_dc = GetDC(m_window.Get());
        PIXELFORMATDESCRIPTOR wanted{};
        wanted.nSize = sizeof wanted;
        wanted.nVersion = 1;
        wanted.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER | PFD_SWAP_COPY;
        wanted.iPixelType = PFD_TYPE_RGBA;
        wanted.cColorBits = 32;
        const int format = ChoosePixelFormat(m_dc, &wanted);
        if (!format || !SetPixelFormat(m_dc, format, &wanted) ||
            !(m_context = wglCreateContext(m_dc)) || !wglMakeCurrent(m_dc, m_context))
            throw std::runtime_error("no GL context for the test");
        glViewport(0, 0, width, height);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(0, width, height, 0, -1, 1);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    ~GLContext() {
        wglMakeCurrent(nullptr, nullptr);
        wglDeleteContext(m_context);
        LGLTexture::ForgetDeferred(m_context);
    }
    GLContext(const GLContext&) = delete;
    GLContext& operator=(const GLContext&) = delete;

    // The back buffer's pixel at x, y (y down) as 0xAARRGGBB.
    std::uint32_t Pixel(int x, int y) const {
        std::uint32_t pixel = 0;
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        glPixelStorei(GL_PACK_ROW_LENGTH, 0);
        glReadPixels(x, m_height - 1 - y, 1, 1, GL_BGRA, GL_UNSIGNED_BYTE, &pixel);
        return pixel;
    }
    HWND Window() const { return m_window.Get(); }
    // The window's own pixel (what was presented) as 0xRRGGBB.
    std::uint32_t WindowPixel(int x, int y) const { return m_window.Pixel(x, y); }
    int Width() const { return m_width; }
    int Height() const { return m_height; }

private:
    TestWindow m_window;
    int m_width;
    int m_height;
    HDC m_dc = nullptr;
    HGLRC m_context = nullptr;
};

} // namespace VX::test
