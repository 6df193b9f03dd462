// LGlyphProcessor: what consumes a string laid out by a font renderer. Per string the font
// renderer calls Begin, then for each UTF-16 unit Query (which says what the processor still
// needs of the glyph: load it, measure its box, rasterise it, or nothing because it filled the
// record from its own cache) and, when the unit has a glyph, Emit with the pen position; then
// End. GetBounds answers for the last string until the next Begin.
//
// Boxes are whole pixels relative to the pen on the baseline, y down; advances are 26.6 fixed
// point. Both are wider than 8 and 16 bits so that glyphs of any size keep their true box and
// advance. UI thread only.
#pragma once

#include "VXFramework/ObjectBase/RefCountedObject.h"
#include "VXFramework/Renderer/FontRenderer/Font.h"
#include "VXFramework/Utilities/Storage/PixelBuffer.h"

#include <cstdint>

namespace VX {

class LGlyphProcessor : public virtual LRefCountedObject {
public:
    // Bits of Query's answer.
    static constexpr int kLoad = 1;
    static constexpr int kMeasure = 2;
    static constexpr int kRasterise = 4;

    // Flags of Begin.
    static constexpr int kAccumulateBounds = 2;
    static constexpr int kKeepTextureCurrent = 4;
    static constexpr int kDraw = 8;

    // One character of a string on its way through the processor.
    struct SGlyphInfo {
        LONG position = 0; // units consumed before this one
        std::uint32_t code = 0;
        float penX = 0;
        float penY = 0;
        std::int16_t box[4] = {};                       // left, top, right, bottom
        LONG advance[2] = {};                           // x, y
        std::uint32_t glyphIndex = 0;                   // 0: no glyph
        ConstRCPtr<LPixelBuffer<unsigned char>> bitmap; // coverage bytes, top row first
    };

    // A glyph the processor keeps, keyed by its code (0 marks an empty record).
    struct SCachedGlyph {
        static LONG GetUniqueID(const SCachedGlyph& glyph) { return static_cast<LONG>(glyph.code); }

        std::uint32_t code = 0;
        std::uint32_t glyphIndex = 0;
        std::int16_t box[4] = {};
        LONG advance[2] = {};
        std::uint16_t sheetX = 0; // 0: not in the sheet (a placed glyph starts at column 1)
        std::uint16_t sheetY = 0;
    };

    virtual void Begin(const ConstRCPtr<LFont>& font, int flags) = 0;
    virtual void End() = 0;
    // Needed bits (kLoad | kMeasure | kRasterise), or 0 when the record's box, advance and
    // glyph index were filled in by the processor.
    virtual int Query(SGlyphInfo& record) = 0;
    virtual void Emit(const SGlyphInfo& record) = 0;
    virtual void GetBounds(float* left, float* top, float* right, float* bottom) const = 0;
};

} // namespace VX
