// LFontText: the label text of a look, laid out in its text box. The text is split into lines at
// line feeds, or word-wrapped to the box width (breaking after spaces and, when that fills the
// line better, after hyphens; a word wider than the box stays whole). Each line gets a rectangle
// in box coordinates: its size measured, its position from the alignments (0 left or top, 0.5
// centre, 1 right or bottom, any factor allowed).
//
// Two caches, filled lazily by GetLineCount: the lines, and their rectangles. Every change that
// can move text between lines (text, font, wrap, box size) empties both; an alignment change
// empties the rectangles only. Drawing reads them without measuring again.
//
// All measuring goes through the application's renderer (LFrameworkApp::GetRenderer); without
// one every measurement is (0, 0, 0, 0) and no call is made. UI thread only.
#pragma once

#include "VXFramework/ObjectBase/RefCountedObject.h"
#include "VXFramework/Renderer/FontRenderer/Font.h"
#include "VXFramework/Utilities/Geometry/PointT.h"
#include "VXFramework/Utilities/Geometry/RectT.h"
#include "VXFramework/Utilities/Storage/ArrayBuffer.h"
#include "VXFramework/Utilities/Storage/StringT.h"

namespace VX {

class LMeasurementRenderer;

class LFontText : public virtual LRefCountedObject {
public:
    // Alignments 0, no wrapping, a box of 0 x 0, caches empty.
    static RCPtr<LFontText> Create(const StringT<WCHAR, char>& text, const ConstRCPtr<LFont>& font);
    ~LFontText() override;

    // false when the text is equal to the current one; else stores it, empties both caches.
    bool SetText(const StringT<WCHAR, char>& text);
    // Stores the font; true (and both caches emptied) when exactly one of old and new is null or
    // the two differ in face, size or style.
    bool SetFont(const ConstRCPtr<LFont>& font);
    // The look's settings: each stores a changed value and empties what it can move (both caches
    // for wrap and box size, the rectangles for the alignments; floats compared exactly).
    void SetWrap(bool wrap);
    // As SetWrap; true when the flag changed.
    bool SetWordWrap(bool wrap);
    void SetHAlign(float hAlign);
    void SetVAlign(float vAlign);
    void SetBoxSize(LONG width, LONG height);

    const StringT<WCHAR, char>& GetText() const { return m_text; }
    const ConstRCPtr<LFont>& GetFont() const { return m_font; }
    bool GetWrap() const { return m_wrap; }
    float GetHAlign() const { return m_hAlign; }
    float GetVAlign() const { return m_vAlign; }
    LONG GetBoxWidth() const { return m_boxWidth; }
    LONG GetBoxHeight() const { return m_boxHeight; }

    // Lays out what is not cached; the number of lines (at least 1).
    ULONG GetLineCount();
    // Line i's rectangle (x, y, width, height in box coordinates) and text, laid out when needed;
    // a zero rectangle and an empty text beyond the lines.
    RectT<float> GetLineRect(ULONG index);
    // The line rectangle at index (laid out when needed), or a shared (0, 0, 0, 0) that nothing
    // writes beyond the lines.
    const RectT<float>& GetLineRectRef(ULONG index);
    const StringT<WCHAR, char>& GetLineText(ULONG index);
    // Width and height of the union of (0, 0, 0, 0) and every line rectangle, each clamped to
    // plus or minus 2^23 and rounded.
    PointT<LONG> GetTextSize();
    // The widest line-feed-separated paragraph, whatever the wrapping, rounded up from 0.01
    // above a whole number (trunc(width + 0.99)).
    LONG GetMaxLineWidth();
    // The height the lines take at that width; measures afresh, the caches stay.
    LONG GetTextHeightForWidth(LONG width);

    // The wrapped lines of the text at a box width, into out.
    void WrapText(LMeasurementRenderer* renderer, LONG width, StringArrayT<WCHAR, char>& out) const;
    // How many leading characters of s go on one line of that width.
    ULONG FitCharacters(LMeasurementRenderer* renderer, LONG width,
                        const StringT<WCHAR, char>& s) const;
    // Fills the rectangles from the lines (one empty line when there is none).
    void LayoutLines(LMeasurementRenderer* renderer);

private:
    LFontText(const StringT<WCHAR, char>& text, const ConstRCPtr<LFont>& font);

    // Lines at a box width: the wrapped lines, or the line-feed-separated paragraphs.
    void BuildLines(LMeasurementRenderer* renderer, LONG width,
                    StringArrayT<WCHAR, char>& out) const;
    // The measured advance of a text (x + width when x is not 0).
    float Advance(LMeasurementRenderer* renderer, const StringT<WCHAR, char>& text) const;
    RectT<float> Measure(LMeasurementRenderer* renderer, const StringT<WCHAR, char>& text) const;
    LONG LineHeight() const;
    void EmptyCaches();

    StringT<WCHAR, char> m_text;
    ConstRCPtr<LFont> m_font;
    float m_hAlign = 0;
    float m_vAlign = 0;
    bool m_wrap = false;
    LONG m_boxWidth = 0;
    LONG m_boxHeight = 0;
    StringArrayT<WCHAR, char> m_lines;
    ArrayBuffer<RectT<float>, 1, 0, 1, 8> m_lineRects;
};

} // namespace VX
