// The GL drawables of a window backend: how WGL runs GL contexts in the windows of the window
// layer. Offscreen (the default) they are EGL pbuffers on Mesa's surfaceless platform
// (platform/wgl/egl/); a backend with real windows sets its own before the first context.
#pragma once

#include "platform/user32/UserTypes.h"

#include <cstdint>
#include <memory>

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
};

// The colour a back buffer holds after a swap that leaves it undefined.
constexpr std::uint32_t kGlUndefinedColour = 0xFFFF00FF;

// False once a context exists (the choice stays).
bool SetGlDrawables(std::shared_ptr<GlDrawables> drawables);
std::shared_ptr<GlDrawables> GetGlDrawables();

} // namespace plat
