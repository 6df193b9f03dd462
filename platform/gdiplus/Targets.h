// The targets of a graphics: a bitmap, or a window's frame buffer. Internal to the layer.
#pragma once

#include "platform/gdiplus/Internal.h"
#include "platform/user32/UserTypes.h"

#include <vector>

namespace Gdiplus::detail {

class ImageTarget : public Target {
public:
    explicit ImageTarget(Image* bitmap);
    cairo_surface_t* Begin() override;
    void End(const int* changed) override;
    double Dpi() const override;
};

// Wraps the frame buffer as RGB24 for each call; the changed rectangles wait for Flush.
class WindowTarget : public Target {
public:
    explicit WindowTarget(HWND window);
    ~WindowTarget() override;
    // Takes the window's DC clip and DPI; false for a window that is gone.
    bool Open();
    cairo_surface_t* Begin() override;
    void End(const int* changed) override;
    void Flush() override;
    double Dpi() const override;

private:
    HWND window_;
    HWND topLevel_ = nullptr;
    double dpi_ = 96;
    cairo_surface_t* surface_ = nullptr;
    std::vector<RECT> changed_;
};

} // namespace Gdiplus::detail
