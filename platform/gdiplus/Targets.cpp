// The two things a graphics draws into: a bitmap's surface, and a window's frame buffer.
#include "platform/gdiplus/Targets.h"

#include "platform/user32/FrameBuffer.h"
#include "platform/user32/Painting.h"
#include "platform/user32/Windows.h"

#include <algorithm>

namespace Gdiplus::detail {

// Lends drawing code a Cairo surface between Begin and End, over either a bitmap's own surface or
// a window's frame buffer. The bitmap target refuses while its image is locked. The window target
// must be opened first to learn its top-level window, origin and clip; each Begin then locks the
// frame buffer and wraps it, and End drops the wrapper and unlocks. Changed rectangles collect
// until Flush, which the destructor also calls, passes them on together.
ImageTarget::ImageTarget(Image* bitmap) {
    image = bitmap;
    cairo_surface_t* surface = SurfaceAccess::Of(bitmap);
    clip.push_back(
        Box{0, 0, cairo_image_surface_get_width(surface), cairo_image_surface_get_height(surface)});
}

cairo_surface_t* ImageTarget::Begin() {
    if (SurfaceAccess::Locked(image)) {
        failure = WrongState;
        return nullptr;
    }
    return SurfaceAccess::Of(image);
}

void ImageTarget::End(const int*) {
    cairo_surface_flush(SurfaceAccess::Of(image));
}

double ImageTarget::Dpi() const {
    return image->GetHorizontalResolution();
}

WindowTarget::WindowTarget(HWND window) : window_(window) {}

bool WindowTarget::Open() {
    HDC dc = GetDC(window_);
    if (!dc)
        return false;
    plat::DcTarget target;
    const bool found = plat::GetDcTarget(dc, &target);
    dpi_ = GetDeviceCaps(dc, LOGPIXELSX);
    // The DC goes back before the result is tested, so both outcomes release it.
    ReleaseDC(window_, dc);
    if (!found)
        return false;
    topLevel_ = target.topLevel;
    originX = target.origin.x;
    originY = target.origin.y;
    for (const RECT& r : target.clip)
        clip.push_back(Box{r.left, r.top, r.right, r.bottom});
    return true;
}

WindowTarget::~WindowTarget() {
    Flush();
}

cairo_surface_t* WindowTarget::Begin() {
    plat::FrameBuffer buffer;
    if (!plat::LockFrameBuffer(topLevel_, &buffer)) {
        failure = Win32Error;
        return nullptr;
    }
    // The lock itself succeeded here, so it has to be undone before leaving without a surface.
    if (!buffer.pixels) {
        plat::UnlockFrameBuffer(topLevel_, nullptr, 0);
        failure = Ok; // nothing to draw into: the call draws nothing
        return nullptr;
    }
    surface_ = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(buffer.pixels),
                                                   CAIRO_FORMAT_RGB24, buffer.width, buffer.height,
                                                   buffer.stride);
    return surface_;
}

void WindowTarget::End(const int* changed) {
    cairo_surface_flush(surface_);
    // Finishing cuts the surface off from the borrowed pixels, which must happen before the unlock
    // below gives them up.
    cairo_surface_finish(surface_);
    cairo_surface_destroy(surface_);
    surface_ = nullptr;
    plat::UnlockFrameBuffer(topLevel_, nullptr, 0);
    if (changed)
        changed_.push_back(RECT{changed[0], changed[1], changed[2], changed[3]});
}

void WindowTarget::Flush() {
    if (changed_.empty())
        return;
    plat::FrameBuffer buffer;
    if (plat::LockFrameBuffer(topLevel_, &buffer)) {
        RECT bounds{0, 0, buffer.width, buffer.height};
        std::vector<RECT> inside;
        // Rectangles are cut to the buffer's present size: in a 100 x 100 buffer, (90, 90, 120,
        // 120) becomes (90, 90, 100, 100), and one wholly outside is dropped.
        for (const RECT& r : changed_) {
            RECT cut;
            if (IntersectRect(&cut, &r, &bounds))
                inside.push_back(cut);
        }
        plat::UnlockFrameBuffer(topLevel_, inside.data(), static_cast<UINT>(inside.size()));
    }
    changed_.clear();
}

double WindowTarget::Dpi() const {
    return dpi_;
}

} // namespace Gdiplus::detail
