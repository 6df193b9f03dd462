// Font families, fonts, string formats and regions: what text drawing and measuring take.
//
// Families come from the faces of the fonts folder (platform/gdiplus/FontRegistry.h), found by
// name without regard to letter case; GenericSansSerif is "DejaVu Sans". Metrics are in design
// units of the family's face for the style: em height = head.unitsPerEm, cell ascent and descent
// = OS/2 usWinAscent and usWinDescent, line spacing = ascent + descent + the part of the hhea
// line gap that the hhea ascender and descender do not already cover.
#pragma once

#include "platform/gdiplus/GdiplusTypes.h"

#include <vector>

namespace Gdiplus {

namespace detail {
struct FontFamilyRecord;
}

class FontCollection;
class Graphics;

class FontFamily {
public:
    FontFamily();
    explicit FontFamily(const WCHAR* name, const FontCollection* collection = nullptr);
    FontFamily(const FontFamily& other);
    FontFamily& operator=(const FontFamily& other);

    static const FontFamily* GenericSansSerif();

    Status GetFamilyName(WCHAR name[32], LANGID language = LANG_NEUTRAL) const;
    BOOL IsAvailable() const { return record_ != nullptr; }
    BOOL IsStyleAvailable(INT style) const;
    UINT16 GetEmHeight(INT style) const;
    UINT16 GetCellAscent(INT style) const;
    UINT16 GetCellDescent(INT style) const;
    UINT16 GetLineSpacing(INT style) const;
    Status GetLastStatus() const;

private:
    Status SetStatus(Status status) const;
    const detail::FontFamilyRecord* record_ = nullptr;
    mutable Status lastStatus_ = Ok;
    friend class Font;
};

class Font {
public:
    // Units: UnitPixel (size in pixels) or UnitPoint (size x DPI / 72 pixels); UnitWorld counts
    // as UnitPixel. Style: FontStyle bits.
    Font(const FontFamily* family, REAL emSize, INT style = FontStyleRegular,
         Unit unit = UnitPoint);
    Font(const WCHAR* familyName, REAL emSize, INT style = FontStyleRegular, Unit unit = UnitPoint,
         const FontCollection* collection = nullptr);
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;

    REAL GetSize() const { return size_; }
    INT GetStyle() const { return style_; }
    Unit GetUnit() const { return unit_; }
    Status GetFamily(FontFamily* family) const;
    // Line spacing in pixels at the DPI: size x line spacing / em, times dpi / 72 for points.
    REAL GetHeight(REAL dpi) const;
    REAL GetHeight(const Graphics* graphics) const;
    BOOL IsAvailable() const { return family_.IsAvailable(); }
    Status GetLastStatus() const;

    // Pixels per em at the DPI.
    REAL PixelSize(REAL dpi) const;
    const FontFamily& Family() const { return family_; }

private:
    void Init(const FontFamily& family, REAL emSize, INT style, Unit unit);
    FontFamily family_;
    REAL size_ = 0;
    INT style_ = 0;
    Unit unit_ = UnitPoint;
    mutable Status lastStatus_ = Ok;
};

class StringFormat {
public:
    explicit StringFormat(INT formatFlags = 0, LANGID language = LANG_NEUTRAL);
    StringFormat(const StringFormat&) = delete;
    StringFormat& operator=(const StringFormat&) = delete;

    Status SetFormatFlags(INT flags);
    INT GetFormatFlags() const { return flags_; }
    Status SetTrimming(StringTrimming trimming);
    StringTrimming GetTrimming() const { return trimming_; }
    Status SetMeasurableCharacterRanges(INT count, const CharacterRange* ranges);
    INT GetMeasurableCharacterRangeCount() const { return static_cast<INT>(ranges_.size()); }
    const std::vector<CharacterRange>& Ranges() const { return ranges_; }
    Status GetLastStatus() const;

private:
    INT flags_;
    StringTrimming trimming_ = StringTrimmingCharacter;
    std::vector<CharacterRange> ranges_;
    mutable Status lastStatus_ = Ok;
};

// A region as MeasureCharacterRanges fills it: one rectangle (empty at first).
class Region {
public:
    Region() = default;
    explicit Region(const RectF& rect) : rect_(rect) {}
    Status GetBounds(RectF* bounds, const Graphics* graphics) const;
    Status GetBounds(Rect* bounds, const Graphics* graphics) const;
    Status GetLastStatus() const;

private:
    RectF rect_;
    mutable Status lastStatus_ = Ok;
    friend class Graphics;
};

} // namespace Gdiplus
