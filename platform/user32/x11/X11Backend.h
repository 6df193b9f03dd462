// The X11 window backend (internal): one X window per top-level window of the layer, all of one
// 24-bit TrueColor visual that GLX can draw to.
//
// A window's X window is made at once, at its client rectangle (the frame is a window manager's),
// and mirrors what the layer does to it: shown, moved, raised, its title, icon and hints. What
// comes back from the server goes the other way on the event thread (Events.cpp): a move or
// resize made by someone else becomes SetWindowPos on the window's thread, marked so that it is
// not sent back. A configure event older than the last configure request of our own is stale and
// ignored (its serial is below the request's). Windows ask for static gravity: under a
// reparenting manager, the place a window requests is its client area's place on the screen, the
// place the manager reports back, and the frame around it is the manager's; the server's own
// configure events of a framed window give its place in the frame and are translated; framed
// windows are restacked by asking the manager, as they are no longer siblings. Without a
// window manager, activation raises the window and gives it the input focus once it is mapped;
// with one, activation is asked of the manager and its focus changes drive the layer's activation.
#pragma once

#include "platform/user32/Backend.h"
#include "platform/user32/x11/Connection.h"
#include "platform/user32/x11/X11.h"

#include <atomic>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace plat::x11 {

class ClipboardBridge;

class X11Backend : public WindowBackend {
public:
    X11Backend(std::unique_ptr<Connection> connection, const X11Options& options);
    ~X11Backend() override;

    Frame FrameOf(DWORD, DWORD) const override { return Frame{0, 0}; }
    void Created(HWND window) override;
    void Destroyed(HWND window) override;
    void Shown(HWND window, bool shown) override;
    void Moved(HWND window, const RECT& windowRect, const RECT& clientRect) override;
    void TextChanged(HWND window, std::u16string_view text) override;
    void Raised(HWND window, bool topmost) override;
    void Activated(HWND window) override;
    void IconChanged(HWND window, WPARAM which, HICON icon) override;
    void Present(HWND window, const FrameBuffer& buffer, const RECT* rects, UINT count) override;
    void CursorChanged(HCURSOR cursor, bool shown) override;
    bool WarpCursor(POINT point) override;
    bool CursorPosition(POINT* point) override;

    Connection& connection() { return *connection_; }
    Display* display() const { return connection_->display; }
    ClipboardBridge& clipboard() { return *clipboard_; }
    void Stop();

    // For the event thread.
    HWND WindowOf(Window id) const;
    Window XidOf(HWND window) const;
    // Whether a configure event of this serial is older than our last request for the window.
    bool StaleConfigure(HWND window, unsigned long serial) const;
    void MappedChanged(HWND window, bool mapped);
    // A window manager put the window into a frame of its own, or back on the root window.
    void Reparented(HWND window, Window parent);
    // Whether the window's parent is a manager's frame: the server's own configure events then
    // give its place in the frame, not on the screen.
    bool Framed(HWND window) const;
    void PointerEntered(Window id);
    bool windowManager() const { return windowManager_.load(); }
    // Reads the window manager's presence and the work area from the root window.
    void ReadRootProperties();

    std::atomic<std::uint64_t> presented{0};

private:
    struct Record {
        Window id = 0;
        bool mapped = false;
        bool focusWhenMapped = false;
        unsigned long configureSerial = 0;
        bool fixedSize = false;
        bool framed = false;
        // Shown by the layer: from then on a window manager owns the window's state.
        bool shown = false;
        bool tool = false;
        bool above = false;
    };

    void SetTitle(Window id, std::u16string_view text);
    void SetFixedSizeHints(Window id, bool fixed, int width, int height);
    void WriteStates(Window id, bool tool, bool above);
    void ChangeAbove(HWND window, bool above);
    // A client message about a window to the window manager, through the root window.
    void AskManager(Window id, Atom type, std::initializer_list<long> data);
    void Restack();
    Cursor CursorFor(HCURSOR cursor);
    void PutRect(Window id, const FrameBuffer& buffer, const RECT& r);

    std::unique_ptr<Connection> connection_;
    std::shared_ptr<ClipboardBridge> clipboard_;
    mutable std::mutex lock_;
    std::unordered_map<HWND, Record> windows_;
    std::unordered_map<Window, HWND> byId_;
    std::unordered_map<HCURSOR, Cursor> cursors_;
    Cursor blank_ = 0;
    Cursor shownCursor_ = 0;
    Window pointerWindow_ = 0;
    std::atomic<bool> windowManager_{false};
    GC gc_ = nullptr;
};

// The running X11 backend; null under another backend.
X11Backend* Active();

// Applies a geometry the server reports to the layer, on the window's thread, without sending it
// back to the server.
void ApplyServerGeometry(HWND window, const RECT& client);

// Events to the window layer's input (Events.cpp).
void HandleEvent(X11Backend& backend, XEvent& event);

// The application name for WM_CLASS.
std::string ProgramName();

} // namespace plat::x11
