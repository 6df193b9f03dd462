// The fault sites of the GDI+ layer.
#include "platform/gdiplus/Faults.h"

namespace Gdiplus::detail {

bool StartupFails() {
    return false;
}
bool BitmapFails() {
    return false;
}
bool GraphicsFails() {
    return false;
}
bool DrawImageFails() {
    return false;
}
bool DrawCachedBitmapFails() {
    return false;
}

} // namespace Gdiplus::detail
