// Text layout: lines split or wrapped, their rectangles from the alignments, the two caches and
// what empties them, the size questions; measured on the recording renderer (a fixed advance per
// character) and once on the GDI+ renderer with DejaVu Sans.
#include "VXFramework/Renderer/FontText.h"

#include "tests/support/RecordingRenderer.h"
#include "tests/support/RenderKit.h"
#include "tests/support/TestFrameworkApp.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace VX {
namespace {

using test::RecordingRenderer;
using test::TestFrameworkApp;

// Checks how LFontText turns a string, a font and a box into lines and rectangles, and when it
// measures again. The fixture puts a recording renderer into a test application; fonts and texts
// are measured through it, so widths are plain products such as 7 characters times 7 = 49. The
// cache test counts the renderer's MeasureString calls made by GetLineCount after a change. The
// final test repeats one wrap with real GDI+ widths, where the box is derived from what was
// measured.
class FontTextTest : public ::testing::Test {
protected:
    FontTextTest() { app->SetRenderer(renderer); }

    // A font whose metrics are fetched from the recording renderer with this line height (the
    // size keeps fonts of different heights apart).
    ConstRCPtr<LFont> FontOfHeight(int lineHeight) {
        // The metrics must be in place before the font's first getter, because fetched values stay
        // with the font. A height of 16 gives ascent -12 and descent 4.
        renderer->SetFontMetrics(lineHeight, -lineHeight + 4, 4);
        // Height 16 leads to size 116 and height 20 to 120; with one size for both, a font still
        // alive would go on answering with the height it fetched first.
        ConstRCPtr<LFont> font = FindOrCreateFont(u"Layout Face", 100.0f + lineHeight, 0);
        EXPECT_EQ(font->GetLineHeight(), lineHeight);
        return font;
    }

    static std::vector<std::u16string> Lines(LFontText& text) {
        std::vector<std::u16string> lines;
        const ULONG count = text.GetLineCount();
        for (ULONG i = 0; i < count; ++i)
            lines.push_back(text.GetLineText(i).c_str());
        return lines;
    }

    RCPtr<TestFrameworkApp> app = TestFrameworkApp::Create();
    RCPtr<RecordingRenderer> renderer = RecordingRenderer::Create();
};

TEST_F(FontTextTest, LinesAndTheirRectangles) {
    struct Case {
        const char* name;
        const char16_t* text;
        bool wrap;
        LONG boxWidth;
        LONG boxHeight;
        float hAlign;
        float vAlign;
        float advance;
        int lineHeight;
        std::vector<std::u16string> lines;
        // The first line's rectangle, when checked.
        std::optional<RectT<float>> first;
    };
    // With an advance of 7, "one two-" is 56 wide and fits in 60, so the hyphen wins there; "a "
    // is 14 and fits in 20, while a second blank would make 21. The rectangles follow (box - text)
    // * alignment: centred (100 - 40) * 0.5 = 30, bottom 50 - 24 = 26, right 50 - 70 = -20, middle
    // (10 - 32) * 0.5 = -11. Empty text still has one line, but its rectangle has height 0, not
    // the line height.
    const Case cases[] = {
        {"a space breaks", u"one two", true, 30, 0, 0, 0, 7, 16, {u"one", u"two"}, {}},
        {"a word too wide stays whole", u"abcdefgh", true, 20, 0, 0, 0, 7, 16, {u"abcdefgh"}, {}},
        {"after a hyphen", u"abc-def", true, 30, 0, 0, 0, 7, 16, {u"abc-", u"def"}, {}},
        {"a hyphen beats the space",
         u"one two-three",
         true,
         60,
         0,
         0,
         0,
         7,
         16,
         {u"one two-", u"three"},
         {}},
        {"a trailing hyphen is no break", u"abc-", true, 20, 0, 0, 0, 7, 16, {u"abc-"}, {}},
        {"one of two spaces is kept", u"a  b", true, 20, 0, 0, 0, 7, 16, {u"a ", u"b"}, {}},
        {"an empty paragraph", u"a\n\nb", false, 100, 0, 0, 0, 7, 16, {u"a", u"", u"b"}, {}},
        {"a final line feed", u"a\n", false, 100, 0, 0, 0, 7, 16, {u"a"}, {}},
        {"a first line feed", u"\nb", false, 100, 0, 0, 0, 7, 16, {u"", u"b"}, {}},
        {"empty text", u"", false, 100, 50, 0.5f, 0, 7, 16, {u""}, RectT<float>{50, 0, 0, 0}},
        {"centred",
         u"abcd",
         false,
         100,
         0,
         0.5f,
         0,
         10,
         16,
         {u"abcd"},
         RectT<float>{30, 0, 40, 16}},
        {"bottom",
         u"ab\ncd",
         false,
         100,
         50,
         0,
         1,
         7,
         12,
         {u"ab", u"cd"},
         RectT<float>{0, 26, 14, 12}},
        {"wider than the box, right",
         u"abcdefghij",
         false,
         50,
         20,
         1,
         0,
         7,
         16,
         {u"abcdefghij"},
         RectT<float>{-20, 0, 70, 16}},
        // Mended: the offset is signed, so a text taller than its box starts above it.
        {"taller than the box, middle",
         u"ab\ncd",
         false,
         50,
         10,
         0,
         0.5f,
         7,
         16,
         {u"ab", u"cd"},
         RectT<float>{0, -11, 14, 16}},
        {"the first line keeps its blanks",
         u"  one two",
         true,
         40,
         0,
         0,
         0,
         7,
         16,
         {u"  one", u"two"},
         {}},
        {"wrapped paragraphs",
         u"one two\nthree",
         true,
         30,
         0,
         0,
         0,
         7,
         16,
         {u"one", u"two", u"three"},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        renderer->SetAdvance(c.advance);
        RCPtr<LFontText> text = LFontText::Create(c.text, FontOfHeight(c.lineHeight));
        text->SetWrap(c.wrap);
        text->SetBoxSize(c.boxWidth, c.boxHeight);
        text->SetHAlign(c.hAlign);
        text->SetVAlign(c.vAlign);
        EXPECT_EQ(Lines(*text), c.lines);
        if (c.first) {
            EXPECT_EQ(text->GetLineRect(0), *c.first);
        }
        // Each further line lies one line height below the one before.
        for (ULONG i = 1; i < text->GetLineCount(); ++i)
            EXPECT_EQ(text->GetLineRect(i).y, text->GetLineRect(i - 1).y + c.lineHeight);
    }
}

TEST_F(FontTextTest, WrappingEndsOnBlanksAndNeverSplitsAWordAtWidthZero) {
    RCPtr<LFontText> text = LFontText::Create(u"ab      \ncd", FontOfHeight(16));
    text->SetWrap(true);
    text->SetBoxSize(20, 100); // "ab" fits, "ab " does not
    EXPECT_EQ(Lines(*text), (std::vector<std::u16string>{u"ab", u"cd"}));
    // Here "ab " is 21 wide and does not fit in 20, so neither blank stays on the first line, and
    // the blanks at the end open no third line.
    text->SetText(u"ab  cd    ");
    EXPECT_EQ(Lines(*text), (std::vector<std::u16string>{u"ab", u"cd"}));

    text->SetText(u"one two  three");
    // No word fits in width 0, yet each stands whole on its own line, and the double blank adds no
    // empty one: 3 lines of 16 make the 48 below.
    text->SetBoxSize(0, 100);
    EXPECT_EQ(Lines(*text), (std::vector<std::u16string>{u"one", u"two", u"three"}));
    EXPECT_EQ(text->GetTextHeightForWidth(0), 48);
}

TEST_F(FontTextTest, CachesEmptyOnlyWhenSomethingChanges) {
    RCPtr<LFontText> text = LFontText::Create(u"one two three", FontOfHeight(16));
    text->SetWrap(true);
    text->SetBoxSize(60, 100);
    ASSERT_EQ(Lines(*text), (std::vector<std::u16string>{u"one two", u"three"}));
    // Runs the change first and starts counting after it, so the result is what GetLineCount had
    // to measure to bring the lines up to date.
    auto measuresFor = [&](auto change) {
        change();
        const int before = renderer->GetMeasureStringCalls();
        text->GetLineCount();
        return renderer->GetMeasureStringCalls() - before;
    };
    // Cached: nothing is measured again.
    EXPECT_EQ(measuresFor([] {}), 0);
    EXPECT_FALSE(text->SetText(StringT<WCHAR, char>(u"one two three")));
    // Size 116 is what FontOfHeight(16) uses, and the face compares without letter case, so this
    // is the font the text already has.
    EXPECT_FALSE(text->SetFont(FindOrCreateFont(u"LAYOUT FACE", 116.0f, 0)));
    EXPECT_EQ(measuresFor([&] { text->SetWrap(true); }), 0);
    EXPECT_EQ(measuresFor([&] { text->SetBoxSize(60, 100); }), 0);
    EXPECT_EQ(measuresFor([&] { text->SetHAlign(0); }), 0);
    // An alignment moves the lines only: one measurement per line.
    EXPECT_EQ(measuresFor([&] { text->SetHAlign(1); }), 2);
    EXPECT_EQ(text->GetLineRect(0).x, 60 - 49);
    EXPECT_EQ(measuresFor([&] { text->SetVAlign(0.5f); }), 2);
    EXPECT_EQ(text->GetLineRect(0).y, (100 - 32) * 0.5f);
    // Wrapping again costs more than the rectangles.
    EXPECT_GT(measuresFor([&] { text->SetBoxSize(61, 100); }), 2);
    EXPECT_GT(measuresFor([&] { EXPECT_TRUE(text->SetText(u"one two three ")); }), 2);
    EXPECT_GT(measuresFor([&] { EXPECT_TRUE(text->SetFont(FontOfHeight(20))); }), 2);
    EXPECT_GT(measuresFor([&] { EXPECT_TRUE(text->SetFont(nullptr)); }), 2);
    EXPECT_GT(measuresFor([&] { text->SetWrap(false); }), 0);
    EXPECT_EQ(Lines(*text), (std::vector<std::u16string>{u"one two three "}));
}

TEST_F(FontTextTest, SizeQuestions) {
    RCPtr<LFontText> text = LFontText::Create(u"one two", FontOfHeight(16));
    text->SetWrap(true);
    text->SetBoxSize(30, 40);
    ASSERT_EQ(text->GetLineCount(), 2u);
    const int measured = renderer->GetMeasureStringCalls();
    // Asked afresh at another width, the caches stay.
    EXPECT_EQ(text->GetTextHeightForWidth(1000), 16);
    EXPECT_EQ(text->GetTextHeightForWidth(10), 32);
    EXPECT_GT(renderer->GetMeasureStringCalls(), measured);
    const int afterQuestions = renderer->GetMeasureStringCalls();
    EXPECT_EQ(text->GetLineCount(), 2u);
    EXPECT_EQ(renderer->GetMeasureStringCalls(), afterQuestions);
    EXPECT_EQ(text->GetTextSize(), (PointT<LONG>{21, 32}));
    // Beyond the lines: the zero record and the empty text.
    EXPECT_EQ(text->GetLineRect(2), (RectT<float>{0, 0, 0, 0}));
    EXPECT_TRUE(text->GetLineText(2).IsEmpty());

    // A line sticking out to the left and above still leaves the origin inside the size.
    text->SetWrap(false);
    text->SetHAlign(1);
    text->SetVAlign(1);
    text->SetBoxSize(20, 10);
    // Unwrapped, the text is 49 by 16 in a box of 20 by 10: 20 - 49 = -29 and 10 - 16 = -6.
    EXPECT_EQ(text->GetLineRect(0), (RectT<float>{-29, -6, 49, 16}));
    EXPECT_EQ(text->GetTextSize(), (PointT<LONG>{49, 16}));

    // The widest paragraph, rounded up from 0.01 above a whole number.
    renderer->SetAdvance(3.4f);
    text->SetText(u"abc\nab");
    EXPECT_EQ(text->GetMaxLineWidth(), 11); // 10.2
    renderer->SetAdvance(2.5f);
    text->SetText(u"abcd\nabc");
    EXPECT_EQ(text->GetMaxLineWidth(), 10);
    renderer->SetAdvance(2.0f);
    text->SetWrap(true);
    text->SetBoxSize(1, 10);
    text->SetText(u"a b c d e");
    // Nine characters of 2 make 18: neither wrapping nor the box of width 1 narrows the paragraph.
    EXPECT_EQ(text->GetMaxLineWidth(), 18);
}

TEST_F(FontTextTest, WithoutARendererNothingIsMeasured) {
    app->SetRenderer(nullptr);
    RCPtr<LFontText> text =
        LFontText::Create(u"one two\nthree", FindOrCreateFont(u"Unmeasured", 9, 0));
    text->SetWrap(true);
    text->SetBoxSize(10, 10);
    // A measured width of zero fits in the box of 10, so only the line feed splits the text.
    EXPECT_EQ(Lines(*text), (std::vector<std::u16string>{u"one two", u"three"}));
    // Every measurement is zero; the font's line height could not be fetched (-1).
    EXPECT_EQ(text->GetLineRect(1), (RectT<float>{0, -1, 0, 0}));
    EXPECT_EQ(text->GetMaxLineWidth(), 0);
}

TEST(FontTextGdiTest, OneTwoWrapsBetweenItsMeasuredWidths) {
    // Declared first, the session is destroyed last, after the renderer, the font and the text
    // that were made while it ran.
    test::GdiplusSession gdiplus;
    RCPtr<TestFrameworkApp> app = TestFrameworkApp::Create();
    RCPtr<LRenderer> renderer = LRenderer::Create(kRendererGdiPlus, {0, 0, 1, 1}, nullptr);
    app->SetRenderer(renderer);
    ConstRCPtr<LFont> font = FindOrCreateFont(u"DejaVu Sans", 12, 0);
    const RectT<float> one = renderer->MeasureString(u"one", font);
    const RectT<float> whole = renderer->MeasureString(u"one two", font);
    // The box has to fall between the two widths; the gap of more than 2 leaves room for a
    // midpoint that is truncated to a whole number.
    ASSERT_LT(one.x + one.width + 2, whole.x + whole.width);
    const LONG width = static_cast<LONG>((one.width + whole.width) / 2);

    RCPtr<LFontText> text = LFontText::Create(u"one two", font);
    text->SetWrap(true);
    text->SetBoxSize(width, 100);
    ASSERT_EQ(text->GetLineCount(), 2u);
    EXPECT_EQ(text->GetLineText(0), u"one");
    EXPECT_EQ(text->GetLineText(1), u"two");
    EXPECT_EQ(text->GetLineRect(1).y, static_cast<float>(font->GetLineHeight()));
    // The cast drops the fraction, so the 1 makes the box wider than the measured text, which then
    // needs a single line.
    EXPECT_EQ(text->GetTextHeightForWidth(static_cast<LONG>(whole.width) + 1),
              font->GetLineHeight());
}

} // namespace
} // namespace VX
