// The pixel-format table and the formats set on windows. Internal to the layer.
#pragma once

#include "platform/user32/UserTypes.h"
#include "platform/wgl/PixelFormat.h"

#include <string>

namespace plat::wgl {

// The descriptor of format `index` (1-based); false when out of range.
bool Describe(int index, PIXELFORMATDESCRIPTOR* descriptor);
std::string Extensions();
// The format set on the window; 0 for none.
int FormatOf(HWND window);
// The window of a window DC, or null with ERROR_INVALID_HANDLE.
HWND WindowOfDc(HDC dc);
// The WGL extension functions by name, when the extension string names them; else null.
using PROC = void (*)();
PROC ExtensionFunction(const char* name);

} // namespace plat::wgl
