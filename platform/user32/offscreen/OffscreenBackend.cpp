/*
 * Supplies fixed frame sizes and a count of presented rectangles in place of a real display.
 */
#include "platform/user32/offscreen/OffscreenBackend.h"

#include "platform/user32/WindowStyles.h"

namespace plat {

namespace {

constexpr int kCaption = 20;
constexpr int kThickBorder = 4;
constexpr int kThinBorder = 1;

} // namespace

WindowBackend::Frame OffscreenBackend::FrameOf(DWORD style, DWORD) const {
    Frame frame{0, 0};
    // WS_CAPTION is WS_BORDER and WS_DLGFRAME together, so both bits must be set; WS_BORDER alone
    // gives only the thin border.
    if ((style & WS_CAPTION) == WS_CAPTION)
        frame.caption = kCaption;
    if (style & WS_THICKFRAME)
        frame.border = kThickBorder;
    else if (style & (WS_BORDER | WS_DLGFRAME))
        frame.border = kThinBorder;
    return frame;
}

void OffscreenBackend::Present(HWND, const FrameBuffer&, const RECT*, UINT count) {
    presented_ += count;
}

} // namespace plat
