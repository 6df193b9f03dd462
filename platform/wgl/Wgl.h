// The WGL layer in one include: pixel formats (platform/wgl/PixelFormat.h) and contexts
// (platform/wgl/Contexts.h) of the window layer's windows. OpenGL 1.x and GLU themselves are
// Mesa's (<GL/gl.h>, <GL/glu.h>), reached through GLVND.
//
// Fault sites (platform/base/UserFaults.h), each failing its call as a refusing driver does:
// "ChoosePixelFormat" (0), "SetPixelFormat" (FALSE, ERROR_INVALID_PIXEL_FORMAT),
// "wglCreateContext" (null, ERROR_INVALID_PIXEL_FORMAT), "wglMakeCurrent" (FALSE,
// ERROR_INVALID_HANDLE) and "wglGetProcAddress" by function name (null, ERROR_PROC_NOT_FOUND).
// Plans count calls, so a test reaches the probe DC's call, the window DC's or the window
// set-up's by its number.
#pragma once

#include "platform/wgl/Contexts.h"
#include "platform/wgl/PixelFormat.h"
