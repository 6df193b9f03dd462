/*
 * Breaks a text into lines and places each line's rectangle in a box, on demand. The setters empty
 * what a change makes stale: text, font, wrapping and box size drop both the lines and the
 * rectangles, alignment drops the rectangles alone. The line getters go through GetLineCount,
 * which rebuilds what is missing, lines before rectangles, with the application's renderer
 * measuring. GetMaxLineWidth and GetTextHeightForWidth work on local lists instead, so asking
 * about another width leaves the cached layout as it is.
 */
#include "VXFramework/Renderer/FontText.h"

#include "VXFramework/Application/FrameworkApp.h"
#include "VXFramework/Renderer/Renderer.h"

#include <algorithm>
#include <cmath>

namespace VX {

namespace {

const StringT<WCHAR, char>& LineFeed() {
    static const StringT<WCHAR, char>* lineFeed = new StringT<WCHAR, char>(u"\n");
    return *lineFeed;
}

// The application's renderer, which every measurement goes through; null without one.
RCPtr<LRenderer> MeasuringRenderer() {
    LFrameworkApp* app = GetFrameworkApp();
    return app ? app->GetRenderer() : RCPtr<LRenderer>();
}

} // namespace

LFontText::LFontText(const StringT<WCHAR, char>& text, const ConstRCPtr<LFont>& font)
    : m_text(text), m_font(font) {}

LFontText::~LFontText() = default;

RCPtr<LFontText> LFontText::Create(const StringT<WCHAR, char>& text,
                                   const ConstRCPtr<LFont>& font) {
    return RCPtr<LFontText>(new LFontText(text, font));
}

void LFontText::EmptyCaches() {
    m_lines.RemoveAll();
    m_lineRects.RemoveAll();
}

bool LFontText::SetText(const StringT<WCHAR, char>& text) {
    if (text == m_text)
        return false;
    m_text = text;
    EmptyCaches();
    return true;
}

bool LFontText::SetFont(const ConstRCPtr<LFont>& font) {
    const bool changed = (!font != !m_font) || (font && m_font && font->IsDifferent(*m_font));
    // The new object is stored even when it is no different; the caches then stay, as the layout
    // would come out the same.
    m_font = font;
    if (changed)
        EmptyCaches();
    return changed;
}

void LFontText::SetWrap(bool wrap) {
    SetWordWrap(wrap);
}

bool LFontText::SetWordWrap(bool wrap) {
    if (wrap == m_wrap)
        return false;
    m_wrap = wrap;
    EmptyCaches();
    return true;
}

void LFontText::SetHAlign(float hAlign) {
    if (hAlign == m_hAlign)
        return;
    m_hAlign = hAlign;
    m_lineRects.RemoveAll();
}

void LFontText::SetVAlign(float vAlign) {
    if (vAlign == m_vAlign)
        return;
    m_vAlign = vAlign;
    m_lineRects.RemoveAll();
}

void LFontText::SetBoxSize(LONG width, LONG height) {
    if (width == m_boxWidth && height == m_boxHeight)
        return;
    m_boxWidth = width;
    m_boxHeight = height;
    EmptyCaches();
}

RectT<float> LFontText::Measure(LMeasurementRenderer* renderer,
                                const StringT<WCHAR, char>& text) const {
    return renderer ? renderer->MeasureString(text, m_font) : RectT<float>{0, 0, 0, 0};
}

float LFontText::Advance(LMeasurementRenderer* renderer, const StringT<WCHAR, char>& text) const {
    const RectT<float> r = Measure(renderer, text);
    // Counted from the pen's start, not from the left edge of the ink: width 10 gives 12 with x 2,
    // and 9 with x -1.
    return r.x != 0 ? r.x + r.width : r.width;
}

LONG LFontText::LineHeight() const {
    return m_font ? m_font->GetLineHeight() : 0;
}

// Returns how many leading units of s go on one line, cutting a shrinking prefix c at its last
// space or hyphen until it fits. A non-empty s yields at least 1, which WrapText needs to make
// progress; a word with no place to break is returned whole even when it is wider than the box.
ULONG LFontText::FitCharacters(LMeasurementRenderer* renderer, LONG width,
                               const StringT<WCHAR, char>& s) const {
    const float box = static_cast<float>(width);
    if (Advance(renderer, s) < box)
        return s.GetLength();
    StringT<WCHAR, char> c = s;
    for (;;) {
        const LONG space = c.ReverseFind(u' ');
        if (space >= 1) {
            const ULONG i = static_cast<ULONG>(space);
            const StringT<WCHAR, char> u = c.Left(i);
            if (Advance(renderer, u) <= box) {
                // A hyphen after that space allows a longer line: in "foo bar-baz" i is 3 and h is
                // 8, so "foo bar-" is taken if it fits, otherwise "foo".
                const ULONG h = static_cast<ULONG>(c.ReverseFind(u'-') + 1);
                if (h > i && Advance(renderer, c.Left(h)) <= box)
                    return h;
                return i;
            }
            c = u;
            continue;
        }
        const ULONG length = c.GetLength();
        // The last unit is left out of the search because c may already end in the hyphen it was
        // cut at; finding that one again would loop forever.
        const LONG h = length == 0 ? 0 : c.Left(length - 1).ReverseFind(u'-') + 1;
        if (h < 1)
            return length;
        const StringT<WCHAR, char> head = c.Left(static_cast<ULONG>(h));
        if (Advance(renderer, head) <= box)
            return static_cast<ULONG>(h);
        c = head;
    }
}

void LFontText::WrapText(LMeasurementRenderer* renderer, LONG width,
                         StringArrayT<WCHAR, char>& out) const {
    out.RemoveAll();
    StringArrayT<WCHAR, char> paragraphs;
    m_text.Tokenize(paragraphs, LineFeed());
    for (ULONG p = 0; p < paragraphs.GetCount(); ++p) {
        const StringT<WCHAR, char>& paragraph = paragraphs.GetAt(p);
        const ULONG length = paragraph.GetLength();
        ULONG n = FitCharacters(renderer, width, paragraph);
        StringT<WCHAR, char> line = n >= length ? paragraph : paragraph.Left(n);
        ULONG consumed = n;
        StringT<WCHAR, char> rest = paragraph;
        while (consumed < length) {
            rest = rest.Mid(static_cast<int>(std::min(n, rest.GetLength()))).TrimLeft();
            // Only blanks the box could not hold are left: the paragraph ends with this line.
            if (rest.IsEmpty())
                break;
            out.AppendItem(line);
            n = FitCharacters(renderer, width, rest);
            line = rest.Left(n);
            // Trimmed blanks count as consumed too: for "ab cd" broken after "ab", rest is "cd"
            // and n is 2, so 5 - 2 + 2 = 5 ends the loop.
            consumed = (length - rest.GetLength()) + n;
        }
        out.AppendItem(line);
    }
}

void LFontText::BuildLines(LMeasurementRenderer* renderer, LONG width,
                           StringArrayT<WCHAR, char>& out) const {
    if (m_wrap)
        WrapText(renderer, width, out);
    else
        m_text.Tokenize(out, LineFeed());
}

void LFontText::LayoutLines(LMeasurementRenderer* renderer) {
    m_lineRects.RemoveAll();
    // An empty text still gets one line, so the rectangle list does not stay empty, which
    // GetLineCount would take as not yet laid out.
    if (m_lines.GetCount() == 0)
        m_lines.AppendItem(StringT<WCHAR, char>());
    // Lines are spaced by the font's line height, not by their measured heights: with line height
    // 20, box height 100 and vertical alignment 0.5, 3 lines start at 20 and 7 lines at -20.
    const LONG lineHeight = LineHeight();
    const ULONG count = m_lines.GetCount();
    // Signed: a text taller than its box starts above the box's top when aligned to the middle or
    // the bottom.
    const float yOffset =
        static_cast<float>(LONGLONG{m_boxHeight} - LONGLONG{lineHeight} * count) * m_vAlign;
    for (ULONG i = 0; i < count; ++i) {
        RectT<float> measured = Measure(renderer, m_lines.GetAt(i));
        if (measured.x != 0)
            measured.width += measured.x;
        // Alignment is the share of the free width put on the left: (200 - 80) x 0.5 = 60.
        const float x = (static_cast<float>(m_boxWidth) - measured.width) * m_hAlign;
        const float y = static_cast<float>(LONGLONG{lineHeight} * i) + yOffset;
        m_lineRects.AppendItem(RectT<float>{x, y, measured.width, measured.height});
    }
}

ULONG LFontText::GetLineCount() {
    if (m_lines.GetCount() == 0 || m_lineRects.GetCount() == 0) {
        RCPtr<LRenderer> renderer = MeasuringRenderer();
        if (m_lines.GetCount() == 0)
            BuildLines(renderer.Get(), m_boxWidth, m_lines);
        LayoutLines(renderer.Get());
    }
    return m_lineRects.GetCount();
}

RectT<float> LFontText::GetLineRect(ULONG index) {
    return index < GetLineCount() ? m_lineRects.GetAt(index) : RectT<float>{0, 0, 0, 0};
}

const RectT<float>& LFontText::GetLineRectRef(ULONG index) {
    static const RectT<float> kNoLine{0, 0, 0, 0};
    // GetLineCount has to run first, as it fills the list that is then read; the reference is good
    // only until a setter empties that list.
    return index < GetLineCount() ? m_lineRects.GetAt(index) : kNoLine;
}

const StringT<WCHAR, char>& LFontText::GetLineText(ULONG index) {
    return index < GetLineCount() ? m_lines.GetAt(index) : GetEmptyString();
}

PointT<LONG> LFontText::GetTextSize() {
    RectT<float> bounds{0, 0, 0, 0};
    const ULONG count = GetLineCount();
    for (ULONG i = 0; i < count; ++i)
        UnionRect(bounds, bounds, m_lineRects.GetAt(i));
    return {RoundToLong(ToFloatCoordinate(bounds.width)),
            RoundToLong(ToFloatCoordinate(bounds.height))};
}

LONG LFontText::GetMaxLineWidth() {
    RCPtr<LRenderer> renderer = MeasuringRenderer();
    StringArrayT<WCHAR, char> paragraphs;
    m_text.Tokenize(paragraphs, LineFeed());
    float widest = 0;
    for (ULONG i = 0; i < paragraphs.GetCount(); ++i)
        widest = std::max(widest, Advance(renderer.Get(), paragraphs.GetAt(i)));
    // Adding 0.99 before truncating rounds up: 12.3 gives 13, while 12.0 stays 12.
    return static_cast<LONG>(std::trunc(ToFloatCoordinate(widest + 0.99)));
}

LONG LFontText::GetTextHeightForWidth(LONG width) {
    RCPtr<LRenderer> renderer = MeasuringRenderer();
    StringArrayT<WCHAR, char> lines;
    // With wrapping off the width has no effect and only line feeds make lines.
    BuildLines(renderer.Get(), width, lines);
    return LineHeight() * static_cast<LONG>(lines.GetCount());
}

} // namespace VX
