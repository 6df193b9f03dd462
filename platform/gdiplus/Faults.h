// The fault sites of the GDI+ layer (named in Gdiplus.h). Internal to the layer.
#pragma once

namespace Gdiplus::detail {

bool StartupFails();
bool BitmapFails();
bool GraphicsFails();
bool DrawImageFails();
bool DrawCachedBitmapFails();

} // namespace Gdiplus::detail
