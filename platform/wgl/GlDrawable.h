// The GL drawables of a window backend: how WGL runs GL contexts in the windows of the window
// layer. Offscreen they are EGL pbuffers on Mesa's surfaceless platform (platform/wgl/egl/),
// copied into the windows' frame buffers; under the X11 backend they are the top-level X windows
// themselves through GLX (platform/wgl/glx/), when the server's GLX can draw to their visual.
// The choice is made at the first use of WGL; a test may set its own before the first context.
#pragma once

#include "platform/user32/UserTypes.h"
#include "platform/wgl/PixelFormat.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace plat {

class GlDrawables {
public:
    virtual ~GlDrawables() = default;
    // A desktop GL context (compatibility profile) for the RGBA formats of the table; null with
    // the last error set when the driver refuses.
    virtual void* CreateContext() = 0;
    virtual void DeleteContext(void* context) = 0;
    // Makes the context current on the calling thread, drawing into the window's drawable, which
    // is made or resized to width x height first. False with the last error set.
    virtual bool MakeCurrent(void* context, HWND window, int width, int height) = 0;
    virtual void ReleaseCurrent() = 0;
    // Shows the current drawable in its window; then, with `undefine`, fills it with
    // kGlUndefinedColour.
    virtual bool Present(HWND window, bool undefine) = 0;
    // Shows what the current drawable holds when a context is released without a swap, as a
    // single-buffered window shows what was drawn: a drawable apart from its window is copied in
    // as a present does; a drawable that is the window already shows its front buffer and only
    // has its drawing flushed to the server.
    virtual void ShowUnswapped(HWND window) { Present(window, false); }
    // The pixel formats the drawables offer; empty for the layer's fixed table.
    virtual std::vector<PIXELFORMATDESCRIPTOR> PixelFormats() const { return {}; }
};

// The colour a back buffer holds after a swap that leaves it undefined.
constexpr std::uint32_t kGlUndefinedColour = 0xFFFF00FF;

// False once a context exists (the choice stays).
bool SetGlDrawables(std::shared_ptr<GlDrawables> drawables);
std::shared_ptr<GlDrawables> GetGlDrawables();

} // namespace plat
