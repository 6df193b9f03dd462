// The fonts of the fonts folder, read with FreeType: families by name, and per family the
// face of each style. Internal to the layer.
//
// The folder (SHGetFolderPathW with CSIDL_FONTS) is scanned once, at the first look-up, for
// *.ttf, *.ttc and *.otf files; every face of every file joins the family FreeType names for it,
// in the slot of its bold and italic flags (of two faces for one slot, the one whose weight
// class lies nearer the slot's normal or bold weight). A style without a face of its own uses
// the nearest face that exists, with Cairo synthesising the missing emboldening or slant.
// Faces are opened at first use and kept for the life of the process. Any thread may use them.
#pragma once

#include "platform/base/Types.h"

#include <cairo.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace Gdiplus::detail {

struct FaceMetrics {
    UINT16 em;
    UINT16 ascent;  // OS/2 usWinAscent
    UINT16 descent; // OS/2 usWinDescent
    UINT16 lineSpacing;
    std::int16_t underlinePosition; // post table, up from the baseline
    std::int16_t underlineThickness;
    std::int16_t strikeoutPosition; // OS/2, up from the baseline
    std::int16_t strikeoutSize;
};

class FontFace;

struct FaceSlot {
    std::string path;
    long index = 0;
    int weight = 0;
    std::unique_ptr<FontFace> face; // opened at first use
};

struct FontFamilyRecord {
    std::u16string name;
    FaceSlot slots[4]; // regular, bold, italic, bold italic
};

// A face as the text code uses it: metrics, the character map, design advances and the Cairo
// font face (with the synthesis it needs).
class FontFace {
public:
    ~FontFace();
    const FaceMetrics& Metrics() const { return metrics_; }
    // The glyph of a code point (0 when the face has none) and its advance in design units.
    UINT Glyph(char32_t codePoint);
    int Advance(UINT glyph);
    // Cairo's face for this file with the synthesis flags (CAIRO_FT_SYNTHESIZE_*).
    cairo_font_face_t* CairoFace(unsigned synthesize);

private:
    friend FontFace* OpenFace(FaceSlot& slot);
    FontFace() = default;

    std::mutex lock_;
    void* face_ = nullptr; // FT_Face for metrics and the character map
    std::string path_;
    long index_ = 0;
    FaceMetrics metrics_{};
    std::unordered_map<char32_t, UINT> glyphs_;
    std::unordered_map<UINT, int> advances_;
    void* cairoFaces_[4] = {}; // FT_Face of each synthesis, owned
    cairo_font_face_t* fonts_[4] = {};
};

// The family of a name, compared without regard to letter case; null when none.
const FontFamilyRecord* FindFamily(std::u16string_view name);

struct ResolvedFace {
    FontFace* face;
    unsigned synthesize;
};
// The face for a style (bits 1 bold, 2 italic); face null when the family has no face that opens.
ResolvedFace Resolve(const FontFamilyRecord& family, int style);

} // namespace Gdiplus::detail
