// GL drawables of the offscreen window backend: EGL on Mesa's surfaceless platform, desktop GL
// in the compatibility profile, one pbuffer per window the size of its client area, kept in the
// window layer's per-window state. A swap reads the pbuffer back into the window's frame buffer.
#include "platform/base/Status.h"
#include "platform/user32/FrameBuffer.h"
#include "platform/user32/Painting.h"
#include "platform/user32/Windows.h"
#include "platform/wgl/GlDrawable.h"
#include "platform/wgl/Undefined.h"
#include "platform/win32/LastError.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>

#include <algorithm>
#include <mutex>
#include <vector>

namespace plat::wgl {

namespace {

// A window's pbuffer; destroyed with the window's state.
struct Pbuffer {
    Pbuffer(EGLDisplay d, EGLSurface s, int w, int h)
        : display(d), surface(s), width(w), height(h) {}
    // EGL keeps a surface that is still current until it is released, so a pbuffer may be replaced
    // while a context draws to it.
    ~Pbuffer() { eglDestroySurface(display, surface); }
    // A copy would destroy the same surface a second time.
    Pbuffer(const Pbuffer&) = delete;
    Pbuffer& operator=(const Pbuffer&) = delete;
    EGLDisplay display;
    EGLSurface surface;
    int width;
    int height;
};
const int kPbufferKey = 0;

// One display and one configuration serve all contexts and pbuffers, which keeps them compatible
// with each other. CreateContext starts EGL and has to succeed first, since the other methods use
// display_ and config_ as they are. PixelFormats is not overridden, so the layer's fixed table
// applies.
class EglDrawables : public GlDrawables {
public:
    void* CreateContext() override {
        if (!Start()) {
            SetLastError(ERROR_NOT_SUPPORTED);
            return nullptr;
        }
        // The bound API is per-thread state and starts as OpenGL ES, so without this call the
        // context would not be a desktop GL one.
        eglBindAPI(EGL_OPENGL_API);
        const EGLint attributes[] = {EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                     EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT, EGL_NONE};
        EGLContext context = eglCreateContext(display_, config_, EGL_NO_CONTEXT, attributes);
        if (context == EGL_NO_CONTEXT) {
            SetLastError(ERROR_NOT_SUPPORTED);
            return nullptr;
        }
        return context;
    }

    void DeleteContext(void* context) override { eglDestroyContext(display_, context); }

    bool MakeCurrent(void* context, HWND window, int width, int height) override {
        // An empty client area still gets a 1 x 1 pbuffer, so a context can be made current on it.
        width = std::max(width, 1);
        height = std::max(height, 1);
        auto pbuffer = std::static_pointer_cast<Pbuffer>(GetWindowState(window, &kPbufferKey));
        // A pbuffer cannot change its size, so any difference makes a new one: going from 640 x
        // 480 to 800 x 480 replaces it, and the old picture is not carried over.
        if (!pbuffer || pbuffer->width != width || pbuffer->height != height) {
            const EGLint size[] = {EGL_WIDTH, width, EGL_HEIGHT, height, EGL_NONE};
            EGLSurface surface = eglCreatePbufferSurface(display_, config_, size);
            if (surface == EGL_NO_SURFACE) {
                SetLastError(ERROR_NOT_ENOUGH_MEMORY);
                return false;
            }
            // The new pbuffer replaces the old one in the window's state, while the local
            // reference keeps the surface alive until eglMakeCurrent has used it.
            pbuffer = std::make_shared<Pbuffer>(display_, surface, width, height);
            SetWindowState(window, &kPbufferKey, pbuffer);
        }
        // Bound again because this thread may not be the one that created the context.
        eglBindAPI(EGL_OPENGL_API);
        if (!eglMakeCurrent(display_, pbuffer->surface, pbuffer->surface, context)) {
            SetLastError(ERROR_INVALID_HANDLE);
            return false;
        }
        return true;
    }

    void ReleaseCurrent() override {
        eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    }

    bool Present(HWND window, bool undefine) override {
        auto pbuffer = std::static_pointer_cast<Pbuffer>(GetWindowState(window, &kPbufferKey));
        // glReadPixels reads from whatever is current on this thread, so the window's own pbuffer
        // must be the current surface or another window's picture would be copied.
        if (!pbuffer || eglGetCurrentSurface(EGL_DRAW) != pbuffer->surface) {
            SetLastError(ERROR_INVALID_HANDLE);
            return false;
        }
        const int w = pbuffer->width, h = pbuffer->height;
        std::vector<std::uint32_t> pixels(static_cast<size_t>(w) * h);
        GLint packAlignment, packRowLength;
        glGetIntegerv(GL_PACK_ALIGNMENT, &packAlignment);
        glGetIntegerv(GL_PACK_ROW_LENGTH, &packRowLength);
        // The program's own pack settings are saved and put back around the read. With alignment 4
        // and row length 0 the rows are w * 4 bytes apart, as the vector expects; a larger row
        // length would write beyond its end.
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        glPixelStorei(GL_PACK_ROW_LENGTH, 0);
        // On a little-endian machine BGRA bytes read as 0xAARRGGBB words. The first row in the
        // vector is the bottom row of the picture.
        glReadPixels(0, 0, w, h, GL_BGRA, GL_UNSIGNED_BYTE, pixels.data());
        glPixelStorei(GL_PACK_ALIGNMENT, packAlignment);
        glPixelStorei(GL_PACK_ROW_LENGTH, packRowLength);
        Show(window, pixels, w, h);
        // The fill must follow the read, or the window would show the fill colour instead of the
        // drawing.
        if (undefine)
            FillUndefined();
        return true;
    }

private:
    // Runs the set-up once per object, with concurrent callers waiting for it. A failure is final:
    // display_ goes back to EGL_NO_DISPLAY, and every later call returns false without another
    // try.
    bool Start() {
        std::call_once(started_, [this] {
            display_ =
                eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
            if (display_ == EGL_NO_DISPLAY || !eglInitialize(display_, nullptr, nullptr)) {
                display_ = EGL_NO_DISPLAY;
                return;
            }
            const EGLint wanted[] = {EGL_SURFACE_TYPE,
                                     EGL_PBUFFER_BIT,
                                     EGL_RENDERABLE_TYPE,
                                     EGL_OPENGL_BIT,
                                     EGL_RED_SIZE,
                                     8,
                                     EGL_GREEN_SIZE,
                                     8,
                                     EGL_BLUE_SIZE,
                                     8,
                                     EGL_ALPHA_SIZE,
                                     8,
                                     EGL_NONE};
            EGLint count = 0;
            // The sizes in the list are minimums, and the first configuration EGL returns is
            // taken.
            if (!eglChooseConfig(display_, wanted, &config_, 1, &count) || count < 1)
                display_ = EGL_NO_DISPLAY;
        });
        return display_ != EGL_NO_DISPLAY;
    }

    // Copies the rows, bottom row of GL last, into the window's client area as its DC clips it.
    static void Show(HWND window, const std::vector<std::uint32_t>& pixels, int w, int h) {
        HDC dc = GetDC(window);
        DcTarget target;
        const bool found = GetDcTarget(dc, &target);
        // The DC is needed only to find the target; the pixels are written straight to the frame
        // buffer of the top-level window.
        ReleaseDC(window, dc);
        FrameBuffer fb;
        if (!found || !LockFrameBuffer(target.topLevel, &fb))
            return;
        std::vector<RECT> changed;
        const RECT bounds{0, 0, fb.width, fb.height};
        // The pbuffer's place in the top-level window: with origin (10, 30) and a size of 100 x 50
        // it is 10, 30, 110, 80.
        const RECT drawn{target.origin.x, target.origin.y, target.origin.x + w,
                         target.origin.y + h};
        for (const RECT& clip : target.clip) {
            RECT r;
            // Cutting to both rectangles keeps the two indexes below in range: bounds protects the
            // frame buffer, drawn the pixel vector.
            if (!IntersectRect(&r, &clip, &bounds) || !IntersectRect(&r, &r, &drawn))
                continue;
            for (LONG y = r.top; y < r.bottom; ++y) {
                // Flips the rows: with h 50 and origin.y 30, y 30 reads row 49 and y 79 reads row
                // 0.
                const std::uint32_t* from =
                    pixels.data() + static_cast<size_t>(h - 1 - (y - target.origin.y)) * w;
                // The stride counts bytes, so the row is found through a byte pointer before the
                // cast to pixels.
                auto* to = reinterpret_cast<std::uint32_t*>(reinterpret_cast<BYTE*>(fb.pixels) +
                                                            y * fb.stride);
                for (LONG x = r.left; x < r.right; ++x)
                    to[x] = 0xFF000000u | from[x - target.origin.x];
            }
            changed.push_back(r);
        }
        // Reached even when every clip rectangle was skipped, since the lock taken above has to be
        // given back.
        UnlockFrameBuffer(target.topLevel, changed.data(), static_cast<UINT>(changed.size()));
    }

    std::once_flag started_;
    EGLDisplay display_ = EGL_NO_DISPLAY;
    EGLConfig config_ = nullptr;
};

} // namespace

// Makes no EGL call; the display starts with the first CreateContext, and that is where a failure
// shows.
std::shared_ptr<GlDrawables> MakeEglDrawables() {
    return std::make_shared<EglDrawables>();
}

} // namespace plat::wgl
