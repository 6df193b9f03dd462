// Pixel formats of windows: the descriptor record, its flags, the calls that choose, set and
// describe a window's format, and the WGL_ARB_pixel_format attribute values.
//
// Offscreen the formats are a fixed table (platform/wgl/Testing.h can install another): 1 draws
// to a window with OpenGL, double-buffered, swapping by copy (0x425), 32-bit RGBA with 8 alpha
// bits; 2 is the same swapping by exchange (0x225); 3 is a generic single-buffered format (0x64).
// No format has depth, stencil or accumulation bits. Under the X11 backend the table is made
// from the GLX framebuffer configurations of the windows' visual (double-buffered RGBA 8-8-8-8,
// in the server's order) with their depth and stencil bits; a format swaps by copy or by
// exchange only where GLX_OML_swap_method says so. A pixel format belongs to the window of the
// DC: it is set once (the same index again succeeds, another fails with
// ERROR_INVALID_PIXEL_FORMAT) and stays for the window's life.
#pragma once

#include "platform/base/Status.h"
#include "platform/base/Types.h"

struct HDC__;
using HDC = HDC__*;

constexpr DWORD ERROR_INVALID_PIXEL_FORMAT = 2000;

struct PIXELFORMATDESCRIPTOR {
    WORD nSize;
    WORD nVersion;
    DWORD dwFlags;
    BYTE iPixelType;
    BYTE cColorBits;
    BYTE cRedBits;
    BYTE cRedShift;
    BYTE cGreenBits;
    BYTE cGreenShift;
    BYTE cBlueBits;
    BYTE cBlueShift;
    BYTE cAlphaBits;
    BYTE cAlphaShift;
    BYTE cAccumBits;
    BYTE cAccumRedBits;
    BYTE cAccumGreenBits;
    BYTE cAccumBlueBits;
    BYTE cAccumAlphaBits;
    BYTE cDepthBits;
    BYTE cStencilBits;
    BYTE cAuxBuffers;
    BYTE iLayerType;
    BYTE bReserved;
    DWORD dwLayerMask;
    DWORD dwVisibleMask;
    DWORD dwDamageMask;
};
static_assert(sizeof(PIXELFORMATDESCRIPTOR) == 40);
using LPPIXELFORMATDESCRIPTOR = PIXELFORMATDESCRIPTOR*;

constexpr DWORD PFD_DOUBLEBUFFER = 0x00000001;
constexpr DWORD PFD_STEREO = 0x00000002;
constexpr DWORD PFD_DRAW_TO_WINDOW = 0x00000004;
constexpr DWORD PFD_DRAW_TO_BITMAP = 0x00000008;
constexpr DWORD PFD_SUPPORT_GDI = 0x00000010;
constexpr DWORD PFD_SUPPORT_OPENGL = 0x00000020;
constexpr DWORD PFD_GENERIC_FORMAT = 0x00000040;
constexpr DWORD PFD_NEED_PALETTE = 0x00000080;
constexpr DWORD PFD_NEED_SYSTEM_PALETTE = 0x00000100;
constexpr DWORD PFD_SWAP_EXCHANGE = 0x00000200;
constexpr DWORD PFD_SWAP_COPY = 0x00000400;
constexpr DWORD PFD_SWAP_LAYER_BUFFERS = 0x00000800;
constexpr DWORD PFD_GENERIC_ACCELERATED = 0x00001000;
constexpr DWORD PFD_SUPPORT_DIRECTDRAW = 0x00002000;
constexpr DWORD PFD_DIRECT3D_ACCELERATED = 0x00004000;
constexpr DWORD PFD_SUPPORT_COMPOSITION = 0x00008000;

constexpr BYTE PFD_TYPE_RGBA = 0;
constexpr BYTE PFD_TYPE_COLORINDEX = 1;
constexpr BYTE PFD_MAIN_PLANE = 0;

// The first format with every requested flag, the requested pixel type and at least the
// requested colour bits; else the first that draws to a window with OpenGL; else 0.
int ChoosePixelFormat(HDC dc, const PIXELFORMATDESCRIPTOR* wanted);
// The descriptor is not looked at.
BOOL SetPixelFormat(HDC dc, int format, const PIXELFORMATDESCRIPTOR* descriptor);
// 0 (ERROR_INVALID_PIXEL_FORMAT) while the window has none.
int GetPixelFormat(HDC dc);
// The number of formats; 0 (ERROR_INVALID_PARAMETER) for an index out of range. Copies at most
// `bytes` of the descriptor; a null descriptor asks only for the number.
int DescribePixelFormat(HDC dc, int format, UINT bytes, LPPIXELFORMATDESCRIPTOR descriptor);

// WGL_ARB_pixel_format: the attributes wglChoosePixelFormatARB answers, and their values.
constexpr int WGL_DRAW_TO_WINDOW_ARB = 0x2001;
constexpr int WGL_SUPPORT_OPENGL_ARB = 0x2010;
constexpr int WGL_DOUBLE_BUFFER_ARB = 0x2011;
constexpr int WGL_PIXEL_TYPE_ARB = 0x2013;
constexpr int WGL_SWAP_METHOD_ARB = 0x2007;
constexpr int WGL_SWAP_EXCHANGE_ARB = 0x2028;
constexpr int WGL_SWAP_COPY_ARB = 0x2029;
constexpr int WGL_SWAP_UNDEFINED_ARB = 0x202A;
constexpr int WGL_TYPE_RGBA_ARB = 0x202B;
constexpr int WGL_TYPE_COLORINDEX_ARB = 0x202C;

// The extension functions as wglGetProcAddress gives them. wglChoosePixelFormatARB lists, in
// table order, up to `maxFormats` formats that have every integer attribute of the zero-ended
// list (the float list must be null or empty); an attribute it does not know fails the call
// with ERROR_INVALID_PARAMETER.
using PFNWGLCHOOSEPIXELFORMATARBPROC = BOOL (*)(HDC dc, const int* intAttributes,
                                                const FLOAT* floatAttributes, UINT maxFormats,
                                                int* formats, UINT* count);
using PFNWGLGETEXTENSIONSSTRINGARBPROC = const char* (*)(HDC dc);
