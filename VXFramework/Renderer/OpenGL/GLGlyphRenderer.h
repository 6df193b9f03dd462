// LGLGlyphRenderer: the OpenGL glyph processor. It keeps one glyph sheet per font (LCachedFont:
// a 512-pixel-wide 8-bit alpha image, a power of two high, into which each glyph is rasterised
// once and packed in rows, each glyph in a cell with a one-pixel zero border) and draws each
// glyph as a textured quad cut from its sheet, in the current GL colour, with the string's origin
// at the top of its line. Up to 16 fonts are cached; a 17th evicts the least recently used.
//
// A glyph whose cell does not fit the sheet (wider than 510 pixels, or the sheet would pass
// 16384 rows) is neither placed nor drawn; its advance still moves the pen and it still counts
// in the bounds. Measuring (flags without kKeepTextureCurrent) adds glyphs to the sheet but makes
// no GL call; the next drawing Begin uploads the sheet. UI thread only; drawing needs the
// renderer's GL context current.
#pragma once

#include "VXFramework/Renderer/FontRenderer/GlyphProcessor.h"
#include "VXFramework/Renderer/OpenGL/GLTexture.h"
#include "VXFramework/Utilities/Storage/HashedList.h"
#include "VXFramework/Utilities/Storage/PurgableObjectCache.h"

namespace VX {

class LGLGlyphRenderer : public LGlyphProcessor {
public:
    static constexpr LONG kSheetWidth = 512;
    static constexpr int kFontCacheSize = 16;

    // A font's glyph sheet, its texture and its glyphs.
    class LCachedFont : public LGLTexture {
    public:
        using GlyphList =
            HashedList<SCachedGlyph, LONG, &SCachedGlyph::GetUniqueID, 8, &GetBits<8, 0, LONG>>;

        explicit LCachedFont(const ConstRCPtr<LFont>& font);

        // Makes room for a cell of w x h in the current row, or in a new one when it would
        // reach column 512; grows the sheet to a power of two that holds the row.
        void Reserve(LONG w, LONG h);
        // Whether a cell of w x h fits the sheet after Reserve (and the sheet could be made).
        bool Fits(LONG w, LONG h) const;
        // Copies the glyph image's rows into the sheet with its top-left pixel at x, y.
        void CopyGlyph(const LPixelBuffer<unsigned char>* bitmap, LONG x, LONG y);
        // Moves the row's first free column past a cell placed at it.
        void AdvanceRow(LONG cellWidth) { m_rowX += cellWidth; }
        // Uploads the whole sheet when some of it changed since the last upload.
        void Upload();

        const ConstRCPtr<LFont>& GetFont() const { return m_font; }
        const LPixelBuffer<unsigned char>* GetSheet() const { return m_sheet.Get(); }
        GlyphList& GetGlyphs() { return m_glyphs; }
        LONG GetRowX() const { return m_rowX; }
        LONG GetRowY() const { return m_rowY; }

    private:
        LONG m_rowX = 0;
        LONG m_rowY = 0;
        LONG m_rowHeight = 0;
        ConstRCPtr<LFont> m_font;
        RCPtr<LPixelBuffer<unsigned char>> m_sheet;
        float m_dirtyX = 0, m_dirtyY = 0, m_dirtyWidth = 0, m_dirtyHeight = 0;
        GlyphList m_glyphs;
    };

    LGLGlyphRenderer();

    void Begin(const ConstRCPtr<LFont>& font, int flags) override;
    void End() override;
    int Query(SGlyphInfo& record) override;
    void Emit(const SGlyphInfo& record) override;
    void GetBounds(float* left, float* top, float* right, float* bottom) const override;

    // The cached font of the string being processed; null outside Begin..End.
    const RCPtr<LCachedFont>& GetCurrentFont() const { return m_currentFont; }

private:
    // Puts the working glyph's image into the current font's sheet and sets its position.
    void PlaceGlyph(const LPixelBuffer<unsigned char>* bitmap);

    PurgableObjectCache<LCachedFont, ConstRCPtr<LFont>, int, &LFont::GetUniqueID, 8,
                        &GetBits<8, 4, int>>
        m_fontCache{kFontCacheSize};
    RCPtr<LCachedFont> m_currentFont;
    SCachedGlyph m_working;
    float m_left = 0, m_top = 0, m_right = 0, m_bottom = 0;
    int m_flags = 0;
};

} // namespace VX
