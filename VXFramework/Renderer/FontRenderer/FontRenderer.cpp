/*
 * Measures a string by running it through the glyph processor without drawing, then stretching the
 * ink's vertical extent to cover the font's ascent and descent. ProcessString has to come before
 * GetBounds, which reports what that run accumulated.
 */
#include "VXFramework/Renderer/FontRenderer/FontRenderer.h"

#include <algorithm>

namespace VX {

LFontRenderer::LFontRenderer(const RCPtr<LGlyphProcessor>& firstProcessor,
                             const RCPtr<LGlyphProcessor>& processor)
    : m_firstProcessor(firstProcessor), m_processor(processor) {}

RectT<float> LFontRenderer::MeasureString(const StringT<WCHAR, char>& text,
                                          const ConstRCPtr<LFont>& font) {
    ProcessString(text, font, m_processor, 0, 0, kMeasureFlags);
    float left = 0, top = 0, right = 0, bottom = 0;
    GetBounds(&left, &top, &right, &bottom);
    const float ascent = font ? static_cast<float>(font->GetAscent()) : 0.0f;
    const float descent = font ? static_cast<float>(font->GetDescent()) : 0.0f;
    // Ascent is negative, so the smaller value is the higher one: top -9 with ascent -12 gives y
    // -12, and bottom 3 with descent 4 then gives height 16.
    const float y = std::min(top, ascent);
    return {left, y, right + 1 - left, std::max(bottom, descent) - y};
}

void LFontRenderer::GetBounds(float* left, float* top, float* right, float* bottom) const {
    if (m_processor) {
        m_processor->GetBounds(left, top, right, bottom);
        return;
    }
    *left = *top = *right = *bottom = 0;
}

} // namespace VX
