// The X11 backend of the window layer: each top-level window is a real X window on the display
// named by DISPLAY (or given), with its events turned into the layer's input, its frame buffer
// presented with XPutImage, the process's clipboard bridged to the CLIPBOARD selection and
// message boxes shown as modal windows. A program chooses it before its first window; tests
// choose it under a private X server.
#pragma once

#include "platform/user32/UserTypes.h"

#include <cstdint>

struct _XDisplay;

namespace plat {

struct X11Options {
    const char* display = nullptr; // null: DISPLAY
    bool messageBoxes = true;      // show message boxes as windows (else the headless default)
};

// Connects, starts the event thread and makes X11 the window backend. False (with one line on
// standard error) when the display cannot be opened or a window already exists.
bool UseX11Backend(const X11Options& options = {});
// The connection of the X11 backend; null while another backend is in use.
_XDisplay* X11Display();
// The X window of a top-level window (or of a child's top-level window); 0 for none.
unsigned long X11WindowOf(HWND window);
// The visual every top-level X window uses.
unsigned long X11VisualId();

// Writes what the X server shows of the window's client area (for a child, its part of the
// top-level window) as a PNG. False for a window without an X window or a write that fails.
bool ScreenshotWindowPng(HWND window, const char* path);

// Rectangles put to the server since the backend started.
std::uint64_t X11PresentedRectangles();

// How long a read of another program's clipboard text waits for it (default 1000 ms).
void SetX11ClipboardWait(DWORD milliseconds);

// Stops the event thread and closes the connection; later window calls no longer reach the
// server. For the end of tests, before their server goes.
void EndX11Connection();

} // namespace plat
