/*
 * Turns the glyphs of a string into sheet cells and textured quads. Begin selects the font's sheet
 * and clears the bounds; then, for each glyph, Query reports what still has to be loaded and Emit
 * stores, draws and measures it; End lets go of the font. Query and Emit share m_working, so an
 * Emit must follow the Query of the same glyph.
 */
#include "VXFramework/Renderer/OpenGL/GLGlyphRenderer.h"

#include <algorithm>
#include <cstring>

namespace VX {

namespace {

constexpr LONG kLargestSheetHeight = LGLTexture::kLargestSize;
constexpr float kDirtyEpsilon = 1.1920929e-7f; // 2^-23

} // namespace

LGLGlyphRenderer::LCachedFont::LCachedFont(const ConstRCPtr<LFont>& font) : m_font(font) {
    // The first row is as high as the size in points, within what a sheet can hold.
    const float size = font ? font->GetSize() : 0.0f;
    LONG rows = 0;
    if (size >= static_cast<float>(kLargestSheetHeight))
        rows = kLargestSheetHeight;
    else if (size > 0)
        rows = static_cast<LONG>(size);
    // A cell of width 0 makes the sheet without using up a column: size 12 starts with 12 rows,
    // which Reserve then grows to 16.
    Reserve(0, rows);
}

// Predicts the row that Reserve would choose without changing anything, so its wrap test and row
// step must stay the same as there.
bool LGLGlyphRenderer::LCachedFont::Fits(LONG w, LONG h) const {
    if (w > kSheetWidth || h > kLargestSheetHeight)
        return false;
    const LONG rowY = m_rowX + w >= kSheetWidth ? m_rowY + std::max(m_rowHeight, h) : m_rowY;
    return static_cast<LONGLONG>(rowY) + h <= kLargestSheetHeight;
}

// Reaching the right edge exactly also wraps: at column 500 a cell 12 wide gives 512 and starts a
// new row. The row height takes in the new cell before the wrap, so the step down is the larger of
// the old row and the new cell.
void LGLGlyphRenderer::LCachedFont::Reserve(LONG w, LONG h) {
    m_rowHeight = std::max(m_rowHeight, h);
    if (m_rowX + w >= kSheetWidth) {
        m_rowX = 0;
        m_rowY += m_rowHeight;
        m_rowHeight = h;
    }
    if (!m_sheet)
        m_sheet = RCPtr<LPixelBuffer<unsigned char>>(new LPixelBuffer<unsigned char>(
            kSheetWidth, static_cast<ULONG>(m_rowHeight), kSheetWidth));
    const LONG needed = m_rowY + h;
    if (needed >= static_cast<LONG>(m_sheet->GetHeight())) {
        const LONG height = NextPowerOfTwo(needed);
        // After a change of height the whole sheet counts as dirty. When SetHeight fails the old
        // height stays, which PlaceGlyph checks before it copies.
        if (m_sheet->SetHeight(static_cast<ULONG>(height)) == S_OK) {
            m_dirtyX = m_dirtyY = 0;
            m_dirtyWidth = static_cast<float>(kSheetWidth);
            m_dirtyHeight = static_cast<float>(height);
        }
    }
}

void LGLGlyphRenderer::LCachedFont::CopyGlyph(const LPixelBuffer<unsigned char>* bitmap, LONG x,
                                              LONG y) {
    if (!bitmap || bitmap->GetHeight() == 0)
        return;
    const LONG w = static_cast<LONG>(bitmap->GetWidth());
    const LONG h = static_cast<LONG>(bitmap->GetHeight());
    for (LONG row = 0; row < h; ++row) {
        unsigned char* to =
            m_sheet->GetPixelAddress(static_cast<ULONG>(x), static_cast<ULONG>(y + row));
        const unsigned char* from = bitmap->GetPixelAddress(0, static_cast<ULONG>(row));
        if (to && from && w > 0)
            std::memcpy(to, from, static_cast<size_t>(w));
    }
    // Widens the dirty rectangle to the glyph and its one-pixel border: an image 8 wide at x 11
    // adds columns 10 to 20. After an upload the rectangle is empty at 0, 0, so it grows from that
    // corner.
    const float left = std::min(m_dirtyX, static_cast<float>(x - 1));
    const float top = std::min(m_dirtyY, static_cast<float>(y - 1));
    const float right = std::max(m_dirtyX + m_dirtyWidth, static_cast<float>(x - 1 + w + 2));
    const float bottom = std::max(m_dirtyY + m_dirtyHeight, static_cast<float>(y - 1 + h + 2));
    m_dirtyX = left;
    m_dirtyY = top;
    m_dirtyWidth = right - left;
    m_dirtyHeight = bottom - top;
}

void LGLGlyphRenderer::LCachedFont::Upload() {
    if (!(m_dirtyWidth > kDirtyEpsilon && m_dirtyHeight > kDirtyEpsilon) || !m_sheet)
        return;
    LGLTextureImage image;
    image.SetExternal(m_sheet->GetPixelAddress(0, 0), kSheetWidth, 1, kSheetWidth,
                      static_cast<LONG>(m_sheet->GetHeight()), GL_ALPHA, GL_UNSIGNED_BYTE);
    LGLTexture::Upload(std::move(image), GL_ALPHA, kNearest, 1.0f);
    m_dirtyX = m_dirtyY = m_dirtyWidth = m_dirtyHeight = 0;
}

LGLGlyphRenderer::LGLGlyphRenderer() = default;

// The bounds restart at zero, so they take in the string's origin even when all glyphs lie to one
// side of it.
void LGLGlyphRenderer::Begin(const ConstRCPtr<LFont>& font, int flags) {
    m_flags = flags;
    m_left = m_top = m_right = m_bottom = 0;
    RCPtr<LCachedFont>& entry = m_fontCache.Get(font, false);
    // The entry is a reference into the cache, so this assignment is what stores the new font
    // there.
    if (!entry)
        entry = RCPtr<LCachedFont>(new LCachedFont(font));
    m_currentFont = entry;
    if (flags & kKeepTextureCurrent)
        m_currentFont->Upload();
}

void LGLGlyphRenderer::End() {
    m_currentFont = nullptr;
}

// Returns the steps the caller must still carry out, or 0 when the glyph is cached or no font is
// current. A miss leaves m_working with code 0, which tells Emit to store the glyph.
int LGLGlyphRenderer::Query(SGlyphInfo& record) {
    if (!m_currentFont)
        return 0;
    const SCachedGlyph* found =
        m_currentFont->GetGlyphs().Find(static_cast<LONG>(record.code), nullptr);
    m_working = found ? *found : SCachedGlyph{};
    if (!found)
        return kLoad | kMeasure | kRasterise;
    std::copy(std::begin(found->box), std::end(found->box), record.box);
    record.advance[0] = found->advance[0];
    record.advance[1] = found->advance[1];
    record.glyphIndex = found->glyphIndex;
    return 0;
}

void LGLGlyphRenderer::Emit(const SGlyphInfo& record) {
    if (!m_currentFont)
        return;
    if (m_working.code == 0) {
        m_working.code = record.code;
        m_working.glyphIndex = record.glyphIndex;
        std::copy(std::begin(record.box), std::end(record.box), m_working.box);
        m_working.advance[0] = record.advance[0];
        m_working.advance[1] = record.advance[1];
        PlaceGlyph(record.bitmap.Get());
        // Added even when PlaceGlyph found no room, so the glyph is not rasterised again. Its
        // sheetX then stays 0, which no placed glyph can have because of the border, and the
        // drawing below skips it.
        m_currentFont->GetGlyphs().Add(m_working);
    }
    if (!(m_flags & (kAccumulateBounds | kDraw)))
        return;
    const float l = m_working.box[0], t = m_working.box[1];
    const float r = m_working.box[2], b = m_working.box[3];
    if ((m_flags & kDraw) && m_working.sheetX != 0) {
        const float sx = m_working.sheetX, sy = m_working.sheetY;
        const float ascent = static_cast<float>(m_currentFont->GetFont()->GetAscent());
        m_currentFont->Draw({sx, sy, sx + r - l, sy + b - t},
                            {l + record.penX, t - (ascent + record.penY), r + record.penX,
                             b - (ascent + record.penY)});
    }
    if (m_flags & kAccumulateBounds) {
        const float x = record.penX, y = t + record.penY;
        // The advance is in 64ths of a pixel: 640 >> 6 is 10 pixels. The bounds use it in place of
        // the image's width, so blanks count too.
        const float width = static_cast<float>(m_working.advance[0] >> 6), height = b - t;
        const float right = std::max(m_right, x + width), bottom = std::max(m_bottom, y + height);
        m_left = std::min(m_left, x);
        m_top = std::min(m_top, y);
        m_right = right;
        m_bottom = bottom;
    }
}

void LGLGlyphRenderer::GetBounds(float* left, float* top, float* right, float* bottom) const {
    *left = m_left;
    *top = m_top;
    *right = m_right;
    *bottom = m_bottom;
}

// Takes a cell two pixels larger each way than the image: a 10 by 12 glyph gets 12 by 14, with the
// image one pixel in from the cell's corner. A null image still takes a 2 by 2 cell.
void LGLGlyphRenderer::PlaceGlyph(const LPixelBuffer<unsigned char>* bitmap) {
    const LONG w = bitmap ? static_cast<LONG>(bitmap->GetWidth()) : 0;
    const LONG h = bitmap ? static_cast<LONG>(bitmap->GetHeight()) : 0;
    LCachedFont& font = *m_currentFont;
    if (!font.Fits(w + 2, h + 2))
        return;
    font.Reserve(w + 2, h + 2);
    if (!font.GetSheet() ||
        static_cast<LONG>(font.GetSheet()->GetHeight()) < font.GetRowY() + h + 2)
        return; // the sheet could not grow
    m_working.sheetX = static_cast<std::uint16_t>(font.GetRowX() + 1);
    m_working.sheetY = static_cast<std::uint16_t>(font.GetRowY() + 1);
    font.CopyGlyph(bitmap, font.GetRowX() + 1, font.GetRowY() + 1);
    font.AdvanceRow(w + 2);
    // Emit may draw this glyph next, so the texture must already hold it.
    if (m_flags & kKeepTextureCurrent)
        font.Upload();
}

} // namespace VX
