// The backend under the window core: what a display system must do for the core's windows.
//
// The core (windows, queues, routing, painting, clipboard) keeps all state itself; a backend
// shows top-level windows, presents their frame buffers, shows the cursor, and feeds input
// back through the injection calls of platform/user32/Testing.h, which any thread may call.
// Child windows never reach the backend. Notifications come without the core's lock held, on
// the thread that made the change, so a backend may call into the core; Present comes with the
// window's frame buffer locked. The offscreen backend (platform/user32/offscreen/) is the
// default; the backend is chosen before the first window.
#pragma once

#include "platform/user32/FrameBuffer.h"
#include "platform/user32/UserTypes.h"

#include <memory>
#include <string_view>

namespace plat {

class WindowBackend {
public:
    virtual ~WindowBackend() = default;

    // The frame around the client area of a window of this style: caption height and border
    // width (the border lies on all four sides, the caption below the top border).
    struct Frame {
        int caption;
        int border;
    };
    virtual Frame FrameOf(DWORD style, DWORD exStyle) const = 0;

    virtual void Created(HWND) {}
    virtual void Destroyed(HWND) {}
    virtual void Shown(HWND, bool) {}
    // The window and client rectangles in screen coordinates.
    virtual void Moved(HWND, const RECT&, const RECT&) {}
    virtual void TextChanged(HWND, std::u16string_view) {}
    // Raised to the top of its band (topmost or not).
    virtual void Raised(HWND, bool) {}
    virtual void Activated(HWND) {}
    virtual void IconChanged(HWND, WPARAM, HICON) {}
    // The rectangles (buffer coordinates) of the buffer that changed since the last present.
    virtual void Present(HWND, const FrameBuffer&, const RECT*, UINT) {}
    // The cursor to show, or none while the display count is negative.
    virtual void CursorChanged(HCURSOR, bool) {}
    // SetCursorPos; false refuses the move.
    virtual bool WarpCursor(POINT) { return true; }
    // GetCursorPos from the display, where the pointer may be over other programs' windows;
    // false leaves it to the layer's own position.
    virtual bool CursorPosition(POINT*) { return false; }
};

// False once a window exists (the choice stays) or for an empty backend.
bool SetWindowBackend(std::shared_ptr<WindowBackend> backend);
std::shared_ptr<WindowBackend> GetWindowBackend();

} // namespace plat
