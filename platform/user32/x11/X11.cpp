// Starting the X11 backend, and its calls for programs and tests (X11.h).
#include "platform/user32/x11/X11.h"

#include "platform/user32/Clipboard.h"
#include "platform/user32/Core.h"
#include "platform/user32/x11/Clipboard.h"
#include "platform/user32/x11/MessageBoxWindow.h"
#include "platform/user32/x11/Pixels.h"
#include "platform/user32/x11/X11Backend.h"

#include <cairo.h>

#include <algorithm>
#include <cstring>

namespace plat {

using x11::Active;

// Each step depends on the ones before: the backend must be installed before events start, since
// their handler works on it, and the clipboard and message boxes follow once the window backend is
// accepted.
bool UseX11Backend(const X11Options& options) {
    {
        // Windows made under another backend would have no X window, so the switch is refused once
        // one exists.
        user::State& s = user::S();
        std::lock_guard lock(s.lock);
        if (!s.windows.empty())
            return false;
    }
    std::unique_ptr<x11::Connection> connection(x11::Connection::Open(options.display));
    if (!connection)
        return false;
    // Taken before the connection is moved into the backend, which owns it from then on.
    x11::Connection* c = connection.get();
    auto backend = std::make_shared<x11::X11Backend>(std::move(connection), options);
    if (!SetWindowBackend(backend)) {
        // The backend's constructor already made it the active one, so a refused backend is
        // stopped to undo that.
        backend->Stop();
        return false;
    }
    x11::X11Backend* raw = backend.get();
    // The handler holds a plain pointer: a shared one would make the connection keep alive the
    // backend that owns it.
    c->StartEvents([raw](XEvent& event) { x11::HandleEvent(*raw, event); });
    // This shared pointer points to the clipboard bridge but shares ownership of the backend, so
    // the bridge cannot outlive it.
    SetClipboardBackend(std::shared_ptr<ClipboardBackend>(backend, &backend->clipboard()));
    if (options.messageBoxes)
        x11::InstallMessageBoxes();
    return true;
}

_XDisplay* X11Display() {
    x11::X11Backend* b = Active();
    return b ? b->display() : nullptr;
}

unsigned long X11WindowOf(HWND window) {
    x11::X11Backend* b = Active();
    if (!b)
        return 0;
    HWND top = GetAncestor(window, GA_ROOT);
    return top ? b->XidOf(top) : 0;
}

unsigned long X11VisualId() {
    x11::X11Backend* b = Active();
    return b ? XVisualIDFromVisual(b->connection().visual) : 0;
}

std::uint64_t X11PresentedRectangles() {
    x11::X11Backend* b = Active();
    return b ? b->presented.load() : 0;
}

// Does nothing without an active backend, so it has to follow UseX11Backend.
void SetX11ClipboardWait(DWORD milliseconds) {
    if (x11::X11Backend* b = Active())
        b->clipboard().SetWait(milliseconds);
}

// Stop also clears the active backend, so a second call finds none and does nothing.
void EndX11Connection() {
    if (x11::X11Backend* b = Active())
        b->Stop();
}

bool ScreenshotWindowPng(HWND window, const char* path) {
    x11::X11Backend* b = Active();
    HWND top = GetAncestor(window, GA_ROOT);
    const Window id = b && top ? b->XidOf(top) : 0;
    if (!id || !path)
        return false;
    RECT area{};
    GetClientRect(window, &area);
    // The rectangle is mapped as two points from the window to its top-level window, whose X
    // window holds the picture of its children too.
    MapWindowPoints(window, top, reinterpret_cast<POINT*>(&area), 2);
    Display* d = b->display();
    XWindowAttributes attributes{};
    // XGetImage fails with a protocol error on a window that is not viewable, so that is ruled out
    // first.
    if (!XGetWindowAttributes(d, id, &attributes) || attributes.map_state != IsViewable)
        return false;
    RECT bounds{0, 0, attributes.width, attributes.height};
    // The part outside the X window is cut off, as its pixels cannot be asked for; with nothing
    // left there is no picture.
    if (!IntersectRect(&area, &area, &bounds))
        return false;
    const int w = area.right - area.left, h = area.bottom - area.top;
    XImage* image = XGetImage(d, id, area.left, area.top, static_cast<unsigned>(w),
                              static_cast<unsigned>(h), AllPlanes, ZPixmap);
    if (!image)
        return false;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
    bool written = false;
    if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS) {
        const x11::PixelMasks masks = x11::MasksOf(attributes.visual);
        cairo_surface_flush(surface);
        unsigned char* data = cairo_image_surface_get_data(surface);
        const int stride = cairo_image_surface_get_stride(surface);
        for (int y = 0; y < h; ++y) {
            auto* row = reinterpret_cast<std::uint32_t*>(data + y * stride);
            // XGetPixel copes with the image's depth and byte order, and the masks then turn the
            // visual's pixel into the word cairo stores.
            for (int x = 0; x < w; ++x)
                row[x] = masks.ToArgb(XGetPixel(image, x, y));
        }
        // Cairo has to be told that its pixels were written directly.
        cairo_surface_mark_dirty(surface);
        written = cairo_surface_write_to_png(surface, path) == CAIRO_STATUS_SUCCESS;
    }
    cairo_surface_destroy(surface);
    XDestroyImage(image);
    return written;
}

} // namespace plat
