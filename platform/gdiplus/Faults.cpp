// The fault sites of the GDI+ layer.
#include "platform/gdiplus/Faults.h"

#include "platform/base/UserFaults.h"

namespace Gdiplus::detail {

namespace {

// The sites are private to this file; the rest of the layer reaches them only through the
// functions below.
plat::UserFaultSite startupSite("GdiplusStartup");
plat::UserFaultSite bitmapSite("Bitmap");
plat::UserFaultSite graphicsSite("Graphics");
plat::UserFaultSite drawImageSite("DrawImage");
plat::UserFaultSite drawCachedBitmapSite("DrawCachedBitmap");

} // namespace

bool StartupFails() {
    return startupSite.Fails();
}
// Creating, decoding and cloning a bitmap all ask this one site, each before it makes its surface.
bool BitmapFails() {
    return bitmapSite.Fails();
}
bool GraphicsFails() {
    return graphicsSite.Fails();
}
bool DrawImageFails() {
    return drawImageSite.Fails();
}
bool DrawCachedBitmapFails() {
    return drawCachedBitmapSite.Fails();
}

} // namespace Gdiplus::detail
