// LFont: a font as a shared value (face name, size in points, style bits), one object per
// distinct value in one process-wide list, so that looks, text layouts and controls share it.
// The list's reference is counted as an internal reference of the font: when the last outside
// reference goes, the font leaves the list and is destroyed. Its metrics (line height, ascent,
// descent) are asked once from the application's renderer; a failed fetch, or no renderer,
// leaves the line height at -1 and the metrics are asked again at the next request.
//
// Style bits: 1 bold, 2 italic, 4 underline, 8 strike-out; all four are part of the value.
// UI thread only; nothing is locked.
#pragma once

#include "VXFramework/ObjectBase/RefCountedObject.h"
#include "VXFramework/Utilities/Storage/StringT.h"

namespace VX {

class LFont : public virtual LRefCountedObject {
public:
    // The font's unique ID (1 for the first font of the process, then one more for each new
    // one), the key of the glyph renderer's font cache; 0 for a null pointer.
    static int GetUniqueID(const ConstRCPtr<LFont>& font);

    const StringT<WCHAR, char>& GetFaceName() const { return m_faceName; }
    float GetSize() const { return m_size; }
    LONG GetStyle() const { return m_style; }

    // Pixels; -1 while the metrics could not be fetched.
    LONG GetLineHeight() const;
    // Pixels from the baseline up, negative.
    LONG GetAscent() const;
    // Pixels from the baseline down.
    LONG GetDescent() const;

    // Whether the face (ignoring letter case), the size or the style differ.
    bool IsDifferent(const LFont& other) const;

    // Leaves the font list; E_FAIL when the font is not in it, else 0.
    HRESULT ReleaseReferences() override;

private:
    friend ConstRCPtr<LFont> FindOrCreateFont(const StringT<WCHAR, char>&, float, LONG);

    LFont(const StringT<WCHAR, char>& faceName, float size, LONG style);
    // Asks the application's renderer when the line height is still negative.
    void FetchMetrics() const;

    StringT<WCHAR, char> m_faceName;
    float m_size;
    LONG m_style;
    mutable LONG m_lineHeight = -1;
    mutable LONG m_ascent = 0;
    mutable LONG m_descent = 0;
    int m_uniqueID;
};

// The shared font of that face (compared without regard to letter case), exactly that size and
// that style; a new one, with the next unique ID, when none exists.
ConstRCPtr<LFont> FindOrCreateFont(const StringT<WCHAR, char>& faceName, float size, LONG style);

// Fonts in the list now.
int GetFontCount();

} // namespace VX
