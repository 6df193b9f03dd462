// The offscreen backend: windows without a display. The frame is the layer's own (a 20-pixel
// caption for WS_CAPTION, a border of 4 pixels with WS_THICKFRAME, of 1 with WS_BORDER or
// WS_DLGFRAME); presenting counts the rectangles, which tests read; input is injected.
#pragma once

#include "platform/user32/Backend.h"

#include <atomic>

namespace plat {

class OffscreenBackend : public WindowBackend {
public:
    Frame FrameOf(DWORD style, DWORD exStyle) const override;
    void Present(HWND, const FrameBuffer&, const RECT*, UINT count) override;

    std::uint64_t PresentedRectangles() const { return presented_.load(); }

private:
    std::atomic<std::uint64_t> presented_{0};
};

} // namespace plat
