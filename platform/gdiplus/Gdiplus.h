// The GDI+ layer: the classes and calls of the flat GDI+ API that the program uses, drawn with
// Cairo. One include for callers: `#include "platform/gdiplus/Gdiplus.h"`, namespace Gdiplus.
//
// Model. Every bitmap is one Cairo image surface; a graphics draws into a bitmap's surface or,
// for a window, into the window's frame buffer wrapped as an RGB24 surface. Objects created
// while the layer is not started (GdiplusStartup) carry GdiplusNotInitialized and draw nothing.
//
// Pixels.
// - Storage is premultiplied ARGB. GetPixel and LockBits in PixelFormat32bppARGB un-premultiply:
//   c = (p * 255 + a / 2) / a, at most 255, and a pixel of alpha 0 reads 0, 0, 0, 0. SetPixel and
//   a written UnlockBits premultiply: p = (c * a + 127) / 255, in integers, the rounding of
//   Cairo's compositing. Opaque pixels are exact both ways; a translucent pixel reads back as
//   its stored value un-premultiplied, which can differ from the colour written by less than one
//   level times the alpha (GDI+ would keep the colour written; this layer does not).
//   PixelFormat32bppPARGB locks copy the stored values; PixelFormat32bppRGB reads alpha 255.
// - Shapes are never anti-aliased. An integer rectangle fills exactly [x, x + w) x [y, y + h).
//   A pen of odd width sits half a pixel in: a width-1 DrawRectangle(x, y, w, h) covers columns
//   x to x + w and rows y to y + h, and a width-1 line covers its pixels from the start point up
//   to the end point, which it leaves out. Paths fill at pixel centres, even-odd for
//   FillModeAlternate (winding for FillModeWinding).
// - Images are sampled at the nearest pixel: destination pixel i of a draw reads source pixel
//   sx + floor((i + 0.5) * sw / dw); destination edges round to whole pixels; a source rectangle
//   is clipped to the image (what falls outside is not drawn, and nothing outside the pixels is
//   read). A TextureBrush tiles from world point 0, 0.
// - SourceOver is Cairo's OVER, SourceCopy its SOURCE. Clear replaces every pixel inside the
//   clip. A clip is fixed in device space by the transform current when it is set.
//
// Text. A font's pixel size is its size for UnitPixel, points x DPI / 72 for UnitPoint. Metrics
// come from the face's tables (Text.h); Font::GetHeight(dpi) = pixel size x line spacing / em.
// DrawString lays the glyphs out itself: the character map, unhinted design advances, no
// kerning, the line's top at the layout y and the baseline at y + ascent; glyphs are drawn by
// Cairo from the FreeType face with grey anti-aliasing, so measuring and drawing agree.
// MeasureCharacterRanges gives x 0 (plus the advances before the range) and the advance sum;
// trailing spaces count only with StringFormatFlagsMeasureTrailingSpaces; no padding. Text is one
// line: no wrapping, trimming or clipping to the layout rectangle.
//
// Images. PNG only, read by Cairo (8 and 16 bits, palette, grey, alpha, interlaced); anything
// else gives UnknownImageFormat, a damaged PNG InvalidParameter. A PNG with alpha becomes
// PixelFormat32bppARGB, one without PixelFormat32bppRGB. Bitmaps are limited to 32767 pixels a
// side and 2^26 pixels in all (OutOfMemory beyond). Files are named by Windows paths
// (platform/win32/Paths.h). An image's DPI is 96, a bitmap made for a graphics takes the
// graphics' DPI, and a window graphics has the DPI of the window's DC (LOGPIXELSX).
//
// Fault sites (platform/base/UserFaults.h): "GdiplusStartup" (GenericError), "Bitmap" and
// "Graphics" creation (OutOfMemory), "DrawImage" and "DrawCachedBitmap" (GenericError).
#pragma once

#include "platform/gdiplus/Brushes.h"
#include "platform/gdiplus/GdiplusTypes.h"
#include "platform/gdiplus/Graphics.h"
#include "platform/gdiplus/GraphicsPath.h"
#include "platform/gdiplus/Image.h"
#include "platform/gdiplus/Text.h"

namespace Gdiplus {

// Starts the layer for version 1 or 2 (UnsupportedGdiplusVersion otherwise). Starts nest: each
// successful start returns its own token, and the layer stays started until every token was
// shut down. The output, when given, receives hooks that do nothing.
Status GdiplusStartup(ULONG_PTR* token, const GdiplusStartupInput* input,
                      GdiplusStartupOutput* output);
// Ends the start that returned the token; a token that no successful start returned (0 after a
// failed start) is ignored.
void GdiplusShutdown(ULONG_PTR token);

} // namespace Gdiplus
