// GL drawables of the X11 backend: the top-level X windows themselves, through GLX. Every
// top-level X window has the one 24-bit TrueColor visual the backend chose for GLX, so a context
// made on the framebuffer configuration of that visual can be current on any of them (a hidden
// probe window too). The window's front buffer is GL's front buffer: a swap is glXSwapBuffers,
// and what a program copies to the front buffer shows without a swap once it is flushed.
#include "platform/base/Status.h"
#include "platform/user32/Windows.h"
#include "platform/user32/x11/Connection.h"
#include "platform/user32/x11/GlDriver.h"
#include "platform/user32/x11/X11.h"
#include "platform/wgl/GlDrawable.h"
#include "platform/wgl/Testing.h"
#include "platform/wgl/Undefined.h"
#include "platform/win32/LastError.h"

#include <GL/gl.h>
#include <GL/glx.h>

#include <vector>

namespace plat::wgl {

namespace {

bool Attribute(Display* d, GLXFBConfig c, int attribute, int* value) {
    return glXGetFBConfigAttrib(d, c, attribute, value) == Success;
}

// The descriptor of a window configuration of the visual, or none (returns false) when it is
// not double-buffered RGBA 8-8-8-8.
bool DescribeConfig(Display* d, GLXFBConfig c, VisualID visual, bool swapMethod,
                    PIXELFORMATDESCRIPTOR* descriptor) {
    int id = 0, drawable = 0, render = 0, doubled = 0, r = 0, g = 0, b = 0, a = 0;
    if (!Attribute(d, c, GLX_VISUAL_ID, &id) || static_cast<VisualID>(id) != visual ||
        !Attribute(d, c, GLX_DRAWABLE_TYPE, &drawable) ||
        !Attribute(d, c, GLX_RENDER_TYPE, &render) ||
        !Attribute(d, c, GLX_DOUBLEBUFFER, &doubled) || !Attribute(d, c, GLX_RED_SIZE, &r) ||
        !Attribute(d, c, GLX_GREEN_SIZE, &g) || !Attribute(d, c, GLX_BLUE_SIZE, &b) ||
        !Attribute(d, c, GLX_ALPHA_SIZE, &a))
        return false;
    if (!(drawable & GLX_WINDOW_BIT) || !(render & GLX_RGBA_BIT) || !doubled || r != 8 || g != 8 ||
        b != 8 || a != 8)
        return false;
    DWORD flags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
    int swap = 0;
    if (swapMethod && Attribute(d, c, GLX_SWAP_METHOD_OML, &swap)) {
        if (swap == GLX_SWAP_COPY_OML)
            flags |= PFD_SWAP_COPY;
        else if (swap == GLX_SWAP_EXCHANGE_OML)
            flags |= PFD_SWAP_EXCHANGE;
    }
    *descriptor = RgbaPixelFormat(flags);
    int depth = 0, stencil = 0;
    Attribute(d, c, GLX_DEPTH_SIZE, &depth);
    Attribute(d, c, GLX_STENCIL_SIZE, &stencil);
    descriptor->cDepthBits = static_cast<BYTE>(depth);
    descriptor->cStencilBits = static_cast<BYTE>(stencil);
    return true;
}

class GlxDrawables : public GlDrawables {
public:
    GlxDrawables(Display* display, GLXFBConfig config, std::vector<PIXELFORMATDESCRIPTOR> formats)
        : display_(display), config_(config), formats_(std::move(formats)) {}

    void* CreateContext() override {
        GLXContext context = glXCreateNewContext(display_, config_, GLX_RGBA_TYPE, nullptr, True);
        if (!context) {
            SetLastError(ERROR_NOT_SUPPORTED);
            return nullptr;
        }
        x11::KeepGlDriverLoaded();
        return context;
    }

    void DeleteContext(void* context) override {
        glXDestroyContext(display_, static_cast<GLXContext>(context));
    }

    bool MakeCurrent(void* context, HWND window, int, int) override {
        const GLXDrawable id = TopLevelX(window);
        if (!id || !glXMakeCurrent(display_, id, static_cast<GLXContext>(context))) {
            SetLastError(ERROR_INVALID_HANDLE);
            return false;
        }
        return true;
    }

    void ReleaseCurrent() override { glXMakeCurrent(display_, None, nullptr); }

    bool Present(HWND window, bool undefine) override {
        const GLXDrawable id = TopLevelX(window);
        if (!id || glXGetCurrentDrawable() != id) {
            SetLastError(ERROR_INVALID_HANDLE);
            return false;
        }
        glXSwapBuffers(display_, id);
        if (undefine) {
            GLint drawBuffer = GL_BACK;
            glGetIntegerv(GL_DRAW_BUFFER, &drawBuffer);
            glDrawBuffer(GL_BACK);
            FillUndefined();
            glDrawBuffer(static_cast<GLenum>(drawBuffer));
        }
        XFlush(display_);
        return true;
    }

    void ShowUnswapped(HWND) override {
        glFlush();
        XFlush(display_);
    }

    std::vector<PIXELFORMATDESCRIPTOR> PixelFormats() const override { return formats_; }

private:
    // The X window of a top-level window; 0 for a child (GL draws to whole X windows only).
    static GLXDrawable TopLevelX(HWND window) {
        if (GetAncestor(window, GA_ROOT) != window)
            return 0;
        return static_cast<GLXDrawable>(X11WindowOf(window));
    }

    Display* display_;
    GLXFBConfig config_;
    std::vector<PIXELFORMATDESCRIPTOR> formats_;
};

} // namespace

// Null when the server's GLX offers no double-buffered RGBA configuration of the windows' visual
// (WGL then stays on EGL pbuffers copied into the frame buffers).
std::shared_ptr<GlDrawables> MakeGlxDrawables() {
    Display* d = X11Display();
    int errorBase = 0, eventBase = 0;
    if (!d || !glXQueryExtension(d, &errorBase, &eventBase))
        return nullptr;
    const int screen = DefaultScreen(d);
    const bool swapMethod =
        x11::HasWord(glXQueryExtensionsString(d, screen), "GLX_OML_swap_method");
    const auto visual = static_cast<VisualID>(X11VisualId());
    int count = 0;
    GLXFBConfig* configs = glXGetFBConfigs(d, screen, &count);
    std::vector<PIXELFORMATDESCRIPTOR> formats;
    GLXFBConfig first = nullptr;
    for (int i = 0; i < count; ++i) {
        PIXELFORMATDESCRIPTOR f;
        if (!DescribeConfig(d, configs[i], visual, swapMethod, &f))
            continue;
        if (!first)
            first = configs[i];
        formats.push_back(f);
    }
    if (configs)
        XFree(configs);
    if (!first)
        return nullptr;
    return std::make_shared<GlxDrawables>(d, first, std::move(formats));
}

} // namespace plat::wgl
