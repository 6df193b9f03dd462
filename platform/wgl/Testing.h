// The pixel-format table as tests set it: other formats and another extension string, to reach
// each branch of a program's format choice.
#pragma once

#include "platform/wgl/PixelFormat.h"

#include <string>
#include <vector>

namespace plat {

// A descriptor of the table's kind (32-bit RGBA, 8 alpha bits) with the given flags.
PIXELFORMATDESCRIPTOR RgbaPixelFormat(DWORD flags);
// Installs formats 1..n and the extension string that wglGetExtensionsStringARB answers.
void SetPixelFormatTable(std::vector<PIXELFORMATDESCRIPTOR> formats, std::string extensions);
// Makes format `format` of the current table swap by exchange instead of by copy, as a driver
// without a copying swap offers it; false for an index out of range.
bool MarkPixelFormatExchanging(int format);
// Back to the default table (the drawables' formats, else the fixed table).
void ResetPixelFormatTable();

} // namespace plat
