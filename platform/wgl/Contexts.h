// WGL contexts: creation on a window DC with a pixel format, making current, buffer swaps and
// the extension look-up.
//
// A context is made for the pixel format of the DC's window and may be made current on any
// window of that format, on one thread at a time. Its drawable is the window's client area: the
// window backend's GL drawable (platform/wgl/GlDrawable.h), made or resized at wglMakeCurrent.
// Offscreen, wglSwapLayerBuffers copies the drawable into the window's frame buffer (rows
// flipped, bottom row of GL at the bottom of the window); under the X11 backend the drawable is
// the top-level X window itself (GL's front buffer is what the window shows) and a swap is
// GLX's. For a double-buffered format that does not swap by copy, the swap then fills the back
// buffer with plat::kGlUndefinedColour: after such a swap its content is undefined. Releasing a
// context (wglMakeCurrent with no context, another window or context, wglDeleteContext) when
// there was no swap since it was made current shows what was drawn, as a single-buffered format
// does: offscreen the drawable is copied into the window; an X window has what was drawn to its
// front buffer flushed to the server (its back buffer stays unseen until a swap or a copy to
// the front). Under X11, a context is made current on top-level windows only (a child window
// fails with ERROR_INVALID_HANDLE).
//
// wglGetProcAddress answers "wglGetExtensionsStringARB" and "wglChoosePixelFormatARB" when the
// extension string names their extensions, nothing else (ERROR_PROC_NOT_FOUND). When the GL
// driver cannot start, wglCreateContext fails with ERROR_NOT_SUPPORTED.
#pragma once

#include "platform/wgl/PixelFormat.h"

struct HGLRC__;
using HGLRC = HGLRC__*;
using PROC = void (*)();

constexpr UINT WGL_SWAP_MAIN_PLANE = 0x00000001;

HGLRC wglCreateContext(HDC dc);
BOOL wglDeleteContext(HGLRC context);
// With a null context: the calling thread's context is released (the DC is not looked at).
BOOL wglMakeCurrent(HDC dc, HGLRC context);
HGLRC wglGetCurrentContext();
HDC wglGetCurrentDC();
PROC wglGetProcAddress(LPCSTR name);
// The window of the DC must be the current context's.
BOOL wglSwapLayerBuffers(HDC dc, UINT planes);
