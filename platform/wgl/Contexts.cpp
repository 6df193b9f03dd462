// WGL contexts over the window backend's GL drawables.
#include "platform/wgl/Contexts.h"

#include "platform/base/UserFaults.h"
#include "platform/base/Utf16.h"
#include "platform/user32/Painting.h"
#include "platform/user32/Windows.h"
#include "platform/user32/x11/X11.h"
#include "platform/wgl/Formats.h"
#include "platform/wgl/GlDrawable.h"
#include "platform/win32/LastError.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <unordered_set>

namespace plat::wgl {
std::shared_ptr<GlDrawables> MakeEglDrawables();
std::shared_ptr<GlDrawables> MakeGlxDrawables();
} // namespace plat::wgl

// The thread, window and dc fields are written under Contexts::lock. The native handle comes from
// the drawables in use at creation and goes back to them for every operation.
struct HGLRC__ {
    void* native = nullptr;
    int format = 0;
    DWORD thread = 0; // the thread it is current on, 0 when none
    HWND window = nullptr;
    HDC dc = nullptr;
    bool swapped = false; // a swap since it was made current
};

namespace {

plat::UserFaultSite createSite("wglCreateContext");
plat::UserFaultSite makeCurrentSite("wglMakeCurrent");
plat::UserFaultSite procSite("wglGetProcAddress");

// The mutex is not recursive, and Drawables() and Live() take it themselves, so neither may be
// called while it is held.
struct Contexts {
    std::mutex lock;
    std::unordered_set<HGLRC> live;
    std::shared_ptr<plat::GlDrawables> drawables;
};
Contexts& C() {
    // Never deleted, so calls made during static destruction still find the table.
    static Contexts* contexts = new Contexts;
    return *contexts;
}

thread_local HGLRC tCurrent = nullptr;

// A private counter rather than the system's thread id: the first thread to ask gets 1, the next
// 2, which leaves 0 free to mean "current nowhere".
DWORD ThisThread() {
    static std::atomic<DWORD> next{1};
    thread_local DWORD id = next++;
    return id;
}

// Picks the implementation on first use and keeps it. GLX is tried when there is an X11 display;
// EGL serves when there is none or GLX yields null.
std::shared_ptr<plat::GlDrawables> Drawables() {
    Contexts& c = C();
    std::lock_guard lock(c.lock);
    if (!c.drawables && plat::X11Display())
        c.drawables = plat::wgl::MakeGlxDrawables();
    if (!c.drawables)
        c.drawables = plat::wgl::MakeEglDrawables();
    return c.drawables;
}

// Compares the pointer without reading through it, so a deleted handle can be passed.
bool Live(HGLRC context) {
    Contexts& c = C();
    std::lock_guard lock(c.lock);
    return c.live.count(context) != 0;
}

// Whether a swap of the window's format leaves the back buffer undefined.
bool SwapUndefines(HWND window) {
    PIXELFORMATDESCRIPTOR d;
    if (!plat::wgl::Describe(plat::wgl::FormatOf(window), &d))
        return false;
    // PFD_DOUBLEBUFFER alone gives true; together with PFD_SWAP_COPY it gives false, as does a
    // single-buffered format.
    return (d.dwFlags & PFD_DOUBLEBUFFER) && !(d.dwFlags & PFD_SWAP_COPY);
}

// Releases the thread's context, showing what it drew when it never swapped.
void ReleaseCurrent() {
    HGLRC current = tCurrent;
    if (!current)
        return;
    auto drawables = Drawables();
    // Must run while the context is still current and its window still recorded. The window may
    // have been destroyed meanwhile, hence IsWindow.
    if (!current->swapped && IsWindow(current->window))
        drawables->ShowUnswapped(current->window);
    drawables->ReleaseCurrent();
    {
        // Cleared only after the native release: a zero thread lets another thread claim the
        // context.
        Contexts& c = C();
        std::lock_guard lock(c.lock);
        current->thread = 0;
        current->window = nullptr;
        current->dc = nullptr;
    }
    tCurrent = nullptr;
}

} // namespace

bool plat::SetGlDrawables(std::shared_ptr<GlDrawables> drawables) {
    Contexts& c = C();
    std::lock_guard lock(c.lock);
    // Live contexts hold native handles of the present drawables, so a replacement is refused
    // until the last one is deleted.
    if (!drawables || !c.live.empty())
        return false;
    c.drawables = std::move(drawables);
    return true;
}

std::shared_ptr<plat::GlDrawables> plat::GetGlDrawables() {
    return Drawables();
}

HGLRC wglCreateContext(HDC dc) {
    HWND window = plat::wgl::WindowOfDc(dc);
    if (!window)
        return nullptr;
    const int format = plat::wgl::FormatOf(window);
    if (format == 0 || createSite.Fails()) {
        SetLastError(ERROR_INVALID_PIXEL_FORMAT);
        return nullptr;
    }
    void* native = Drawables()->CreateContext();
    if (!native)
        return nullptr;
    auto* context = new HGLRC__;
    context->native = native;
    context->format = format;
    Contexts& c = C();
    std::lock_guard lock(c.lock);
    c.live.insert(context);
    return context;
}

BOOL wglDeleteContext(HGLRC context) {
    {
        Contexts& c = C();
        std::lock_guard lock(c.lock);
        if (!c.live.count(context)) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        // A context current on the calling thread passes and is released below; one current on
        // another thread is busy.
        if (context->thread != 0 && context->thread != ThisThread()) {
            SetLastError(ERROR_BUSY);
            return FALSE;
        }
    }
    if (tCurrent == context)
        ReleaseCurrent();
    Drawables()->DeleteContext(context->native);
    {
        Contexts& c = C();
        std::lock_guard lock(c.lock);
        // Erased after the native context is gone, so SetGlDrawables cannot swap the drawables in
        // between.
        c.live.erase(context);
    }
    delete context;
    return TRUE;
}

BOOL wglMakeCurrent(HDC dc, HGLRC context) {
    if (!context) {
        ReleaseCurrent();
        return TRUE;
    }
    if (!Live(context)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    HWND window = plat::wgl::WindowOfDc(dc);
    if (!window)
        return FALSE;
    if (makeCurrentSite.Fails()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // A context made for format 3 is refused on a window of format 5.
    if (plat::wgl::FormatOf(window) != context->format) {
        SetLastError(ERROR_INVALID_PIXEL_FORMAT);
        return FALSE;
    }
    {
        Contexts& c = C();
        std::lock_guard lock(c.lock);
        if (context->thread != 0 && context->thread != ThisThread()) {
            SetLastError(ERROR_BUSY);
            return FALSE;
        }
    }
    // The checks above leave the previous context current when they fail. From here it is gone, so
    // a failing MakeCurrent leaves the thread with none.
    ReleaseCurrent();
    RECT client{};
    GetClientRect(window, &client);
    // A client rectangle starts at 0,0, so right and bottom are its width and height.
    if (!Drawables()->MakeCurrent(context->native, window, client.right, client.bottom))
        return FALSE;
    Contexts& c = C();
    std::lock_guard lock(c.lock);
    context->thread = ThisThread();
    context->window = window;
    context->dc = dc;
    context->swapped = false;
    tCurrent = context;
    return TRUE;
}

HGLRC wglGetCurrentContext() {
    return tCurrent;
}

HDC wglGetCurrentDC() {
    return tCurrent ? tCurrent->dc : nullptr;
}

PROC wglGetProcAddress(LPCSTR name) {
    PROC function = nullptr;
    if (name && !procSite.Fails(plat::Utf8ToUtf16(name)))
        function = plat::wgl::ExtensionFunction(name);
    if (!function)
        SetLastError(ERROR_PROC_NOT_FOUND);
    return function;
}

BOOL wglSwapLayerBuffers(HDC dc, UINT planes) {
    HWND window = plat::wgl::WindowOfDc(dc);
    if (!window)
        return FALSE;
    HGLRC current = tCurrent;
    // Windows are compared, not DCs, so another DC of the same window may swap.
    if (!current || current->window != window) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // A request without the main plane succeeds but presents nothing and leaves swapped unset.
    if (!(planes & WGL_SWAP_MAIN_PLANE))
        return TRUE;
    if (!Drawables()->Present(window, SwapUndefines(window)))
        return FALSE;
    // Set only after a successful present; otherwise ReleaseCurrent still shows the drawing.
    current->swapped = true;
    return TRUE;
}
