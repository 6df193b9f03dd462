// LFreetypeFontRenderer: the font renderer on FreeType 2 and its cache manager. Fonts become
// faces through the font-file list (LFontFileInfo: the file IDs of one path share one face of the
// cache manager, and a face that did not open is not asked for again until the next scan), sizes
// are looked up at 96 DPI, and each glyph is loaded, measured and rasterised only when
// the glyph processor asks for it (grey levels from 8 points up, monochrome below).
//
// The FreeType library, the cache manager and the font-file list are process-wide and shared by
// every FreeType font renderer alive: the first one creates them, each construction scans the
// fonts folder again (dropping the faces and sizes the manager cached), and the last one to go
// releases them and empties the font-file list and font map. UI thread only; nothing is locked.
#pragma once

#include "VXFramework/Renderer/FontRenderer/FontRenderer.h"

namespace VX {

class LFreetypeFontRenderer : public LFontRenderer {
public:
    LFreetypeFontRenderer(const RCPtr<LGlyphProcessor>& firstProcessor,
                          const RCPtr<LGlyphProcessor>& processor);
    ~LFreetypeFontRenderer() override;

    HRESULT GetFontMetrics(const ConstRCPtr<LFont>& font, int* height, int* ascent,
                           int* descent) override;
    LONG ProcessString(const StringT<WCHAR, char>& text, const ConstRCPtr<LFont>& font,
                       const RCPtr<LGlyphProcessor>& processor, LONG start, float widthLimit,
                       int flags) override;

    // Glyphs rasterised by every FreeType font renderer of the process so far (tests and
    // benchmarks count what a frame rasterises).
    static ULONGLONG GetRasterisationCount();
    // FreeType font renderers alive now.
    static int GetUserCount();
};

} // namespace VX
