// Frame buffers of top-level windows and per-window state of other layers.
//
// Each top-level window owns a buffer the size of its client area, of 32-bit 0xAARRGGBB words
// (row after row, `stride` bytes apart): the layout of Cairo's RGB24 and ARGB32 image
// surfaces, so that a drawing layer can wrap it without copying. The windows' DCs and any
// other drawing layer write into it between LockFrameBuffer and UnlockFrameBuffer; unlocking
// hands the changed rectangles to the backend, which presents them. The buffer keeps its
// pixels between frames; a resize keeps what still fits and clears the rest.
#pragma once

#include "platform/user32/UserTypes.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace plat {

struct FrameBuffer {
    std::uint32_t* pixels; // null when the client area is empty
    int width;
    int height;
    int stride; // bytes per row
};

// Locks the buffer of the window's top-level window; false for a window that is gone. The lock
// is held until UnlockFrameBuffer (other threads wait; do not lock twice on one thread).
bool LockFrameBuffer(HWND window, FrameBuffer* buffer);
// Changed rectangles in the buffer's coordinates (top-level client coordinates); none when
// nothing changed.
void UnlockFrameBuffer(HWND window, const RECT* changed, UINT count);
// Writes the window's client area (for a child, its part of the top-level buffer) as a PNG.
bool DumpWindowPng(HWND window, const char* path);

// What a DC draws into: its window, the top-level window whose buffer it is, the window's
// client origin in the buffer and the clip rectangles in buffer coordinates. False for the
// screen DC or a DC that is gone.
struct DcTarget {
    HWND window;
    HWND topLevel;
    POINT origin;
    std::vector<RECT> clip;
};
bool GetDcTarget(HDC dc, DcTarget* target);

// State that another layer keeps per window under a key of its own; released after the
// window's WM_NCDESTROY. Setting an empty pointer removes it. False for a window that is gone.
bool SetWindowState(HWND window, const void* key, std::shared_ptr<void> state);
std::shared_ptr<void> GetWindowState(HWND window, const void* key);

} // namespace plat
