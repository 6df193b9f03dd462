// LFontRenderer: lays strings out for a renderer that draws text glyph by glyph. It measures a
// font (line height, ascent, descent), walks a string's UTF-16 units through a glyph processor
// (LGlyphProcessor), which keeps and draws the glyphs, and measures a string from the bounds the
// processor accumulated. It holds two processors; the second one does the measuring and the
// drawing (the renderer passes the same processor as both). UI thread only.
#pragma once

#include "VXFramework/ObjectBase/RCPtr.h"
#include "VXFramework/ObjectBase/RefCountedObject.h"
#include "VXFramework/Renderer/FontRenderer/Font.h"
#include "VXFramework/Renderer/FontRenderer/GlyphProcessor.h"
#include "VXFramework/Utilities/Geometry/RectT.h"
#include "VXFramework/Utilities/Storage/StringT.h"

namespace VX {

class LFontRenderer : public virtual LRefCountedObject {
public:
    // Flags of ProcessString for measuring and for drawing (the processor's Begin flags).
    static constexpr int kMeasureFlags = 3;
    static constexpr int kDrawFlags = 15;

    LFontRenderer(const RCPtr<LGlyphProcessor>& firstProcessor,
                  const RCPtr<LGlyphProcessor>& processor);

    // x the left of the ink, y min(top of the glyphs, the font's ascent) relative to the
    // baseline, width right + 1 - left, height down to max(bottom of the glyphs, descent).
    virtual RectT<float> MeasureString(const StringT<WCHAR, char>& text,
                                       const ConstRCPtr<LFont>& font);
    // Pixels: line height, ascent (negative, up from the baseline), descent; E_FAIL when the
    // font's size cannot be had, the outputs then untouched.
    virtual HRESULT GetFontMetrics(const ConstRCPtr<LFont>& font, int* height, int* ascent,
                                   int* descent) = 0;
    // Lays the text out and feeds the processor: Begin (font, flags), Query and Emit per unit
    // that has a glyph, End. Returns the units consumed, 0 for an empty text or when the font's
    // size cannot be had (then the processor is not called). The start is the first record's
    // position; the width limit is not used (callers pass 0).
    virtual LONG ProcessString(const StringT<WCHAR, char>& text, const ConstRCPtr<LFont>& font,
                               const RCPtr<LGlyphProcessor>& processor, LONG start,
                               float widthLimit, int flags) = 0;
    // The processor's bounds of the last string (left, top, right, bottom), or all 0 without
    // a processor.
    virtual void GetBounds(float* left, float* top, float* right, float* bottom) const;

    // The processor that measures and draws.
    const RCPtr<LGlyphProcessor>& GetProcessor() const { return m_processor; }

private:
    RCPtr<LGlyphProcessor> m_firstProcessor; // held, not used
    RCPtr<LGlyphProcessor> m_processor;
};

} // namespace VX
