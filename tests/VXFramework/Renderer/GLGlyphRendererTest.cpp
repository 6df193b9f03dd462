// LGLGlyphRenderer fed by hand-made glyph records, as a font renderer feeds it: packing into
// the glyph sheet, its growth, the uploads, the quads drawn, the bounds, the font cache, and
// glyphs too large for the sheet.
#include "tests/VXFramework/Renderer/GLContext.h"
#include "tests/support/RecordingRenderer.h"
#include "tests/support/TestFrameworkApp.h"

#include "VXFramework/Renderer/OpenGL/GLGlyphRenderer.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace VX::test {
namespace {

using Glyph = LGlyphProcessor::SGlyphInfo;
constexpr int kMeasure = 3;
constexpr int kDrawAll = 15;

// A glyph of w x h pixels whose bytes are 1 + (x + y * w) % 255 (never 0), its box at the
// pen (left 0, top -h) and the given advance in pixels.
struct GlyphSpec {
    std::uint32_t code;
    LONG w, h;
    LONG advance;
};

Glyph MakeGlyph(const GlyphSpec& spec) {
    Glyph g;
    g.code = spec.code;
    g.glyphIndex = spec.code + 1000;
    g.box[0] = 0;
    g.box[1] = static_cast<std::int16_t>(-spec.h);
    g.box[2] = static_cast<std::int16_t>(spec.w);
    g.box[3] = 0;
    g.advance[0] = spec.advance * 64;
    RCPtr<LPixelBuffer<unsigned char>> bitmap(new LPixelBuffer<unsigned char>(
        static_cast<ULONG>(spec.w), static_cast<ULONG>(spec.h), static_cast<ULONG>(spec.w)));
    for (LONG y = 0; y < spec.h; ++y)
        for (LONG x = 0; x < spec.w; ++x)
            *bitmap->GetPixelAddress(static_cast<ULONG>(x), static_cast<ULONG>(y)) =
                static_cast<unsigned char>(1 + (x + y * spec.w) % 255);
    g.bitmap = bitmap;
    return g;
}

class GLGlyphRendererTest : public ::testing::Test {
protected:
    GLGlyphRendererTest() {
        app->SetRenderer(renderer);
        renderer->SetFontMetrics(19, -15, 4);
    }
    ~GLGlyphRendererTest() override { app->SetRenderer(nullptr); }

    // Processes the glyphs as a font renderer does (the pen moves by each advance) and returns
    // what each Query answered; the sheet positions of the glyphs are in `placed`.
    std::vector<int> Process(const ConstRCPtr<LFont>& font, int flags,
                             const std::vector<GlyphSpec>& specs, float penX = 0) {
        std::vector<int> answers;
        placed.clear();
        glyphs->Begin(font, flags);
        for (const GlyphSpec& spec : specs) {
            Glyph record;
            record.code = spec.code;
            record.penX = penX;
            const int needed = glyphs->Query(record);
            answers.push_back(needed);
            if (needed) {
                Glyph made = MakeGlyph(spec);
                made.penX = penX;
                record = made;
            }
            glyphs->Emit(record);
            const auto* cached =
                glyphs->GetCurrentFont()->GetGlyphs().Find(static_cast<LONG>(spec.code), nullptr);
            placed.push_back(cached ? std::to_string(cached->sheetX) + "," +
                                          std::to_string(cached->sheetY)
                                    : "none");
            penX += static_cast<float>(record.advance[0]) / 64;
        }
        sheetHeight = glyphs->GetCurrentFont()->GetSheet()->GetHeight();
        sheet = glyphs->GetCurrentFont()->GetSheet();
        glyphs->End();
        return answers;
    }

    RCPtr<TestFrameworkApp> app = TestFrameworkApp::Create();
    RCPtr<RecordingRenderer> renderer = RecordingRenderer::Create();
    // A test that draws makes its context here: the sheets, below, go while it is still current.
    std::optional<GLContext> gl;
    RCPtr<LGLGlyphRenderer> glyphs{new LGLGlyphRenderer};
    ConstRCPtr<LFont> font12 = FindOrCreateFont(u"DejaVu Sans", 12, 0);
    std::vector<std::string> placed;
    ULONG sheetHeight = 0;
    const LPixelBuffer<unsigned char>* sheet = nullptr;
};

TEST_F(GLGlyphRendererTest, GlyphsArePackedInRowsAndTheSheetGrowsKeepingThem) {
    Process(font12, kMeasure, {});
    EXPECT_EQ(sheetHeight, 16u); // 12 points start a 12-row band, rounded up

    // Cells of 252 x 14: two to a row, a third would reach column 512.
    Process(font12, kMeasure, {{'a', 250, 12, 10}, {'b', 250, 12, 10}, {'c', 250, 12, 10}});
    EXPECT_EQ(placed, (std::vector<std::string>{"1,1", "253,1", "1,15"}));
    EXPECT_EQ(sheetHeight, 32u);
    Process(font12, kMeasure, {{'d', 250, 12, 10}, {'e', 250, 12, 10}});
    EXPECT_EQ(placed, (std::vector<std::string>{"253,15", "1,29"}));
    EXPECT_EQ(sheetHeight, 64u);

    // Every glyph's bytes are where its record says, inside a zero border, after both growths.
    ASSERT_NE(sheet, nullptr);
    const struct { LONG x, y; } origins[] = {{1, 1}, {253, 1}, {1, 15}, {253, 15}, {1, 29}};
    int wrong = 0;
    for (const auto& o : origins) {
        for (LONG y = -1; y <= 12; ++y)
            for (LONG x = -1; x <= 250; ++x) {
                const bool ink = x >= 0 && x < 250 && y >= 0 && y < 12;
                const unsigned char expected =
                    ink ? static_cast<unsigned char>(1 + (x + y * 250) % 255) : 0;
                wrong += *sheet->GetPixelAddress(static_cast<ULONG>(o.x + x),
                                                 static_cast<ULONG>(o.y + y)) != expected;
            }
    }
    EXPECT_EQ(wrong, 0);

    // A cell that would end exactly at column 512 opens a row too.
    ConstRCPtr<LFont> font10 = FindOrCreateFont(u"DejaVu Sans", 10, 0);
    Process(font10, kMeasure, {{'a', 10, 8, 10}, {'b', 498, 8, 10}});
    EXPECT_EQ(placed, (std::vector<std::string>{"1,1", "1,11"}));
}

TEST_F(GLGlyphRendererTest, AGlyphCachedByCodeIsAnsweredWithoutFreetypeAndMeasured) {
    std::vector<int> answers =
        Process(font12, kMeasure, {{'A', 8, 9, 7}, {'V', 6, 9, 8}, {'A', 8, 9, 7}});
    EXPECT_EQ(answers, (std::vector<int>{7, 7, 0}));
    float left, top, right, bottom;
    glyphs->GetBounds(&left, &top, &right, &bottom);
    EXPECT_EQ(left, 0);
    EXPECT_EQ(top, -9);
    EXPECT_EQ(right, 22); // the last pen 15 plus advance 7
    EXPECT_EQ(bottom, 0);

    glyphs->Begin(font12, kMeasure);
    Glyph record;
    record.code = 'V';
    EXPECT_EQ(glyphs->Query(record), 0);
    EXPECT_EQ(record.glyphIndex, 'V' + 1000u);
    EXPECT_EQ(record.advance[0], 8 * 64);
    EXPECT_EQ(record.box[1], -9);
    EXPECT_EQ(record.box[2], 6);
    glyphs->End();
    // Outside Begin..End nothing is answered or kept.
    EXPECT_EQ(glyphs->Query(record), 0);
    glyphs->Emit(MakeGlyph({'Z', 3, 3, 3}));
}

TEST_F(GLGlyphRendererTest, TheSeventeenthFontEvictsTheLeastRecentlyUsed) {
    std::vector<ConstRCPtr<LFont>> fonts;
    for (int i = 0; i < 17; ++i)
        fonts.push_back(FindOrCreateFont(u"DejaVu Sans", 20.0f + static_cast<float>(i), 0));
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(Process(fonts[static_cast<size_t>(i)], kMeasure, {{'x', 5, 5, 5}}),
                  std::vector<int>{7});
    // Font 0 used again: font 1 is now the least recently used.
    EXPECT_EQ(Process(fonts[0], kMeasure, {{'x', 5, 5, 5}}), std::vector<int>{0});
    EXPECT_EQ(Process(fonts[16], kMeasure, {{'x', 5, 5, 5}}), std::vector<int>{7});
    EXPECT_EQ(Process(fonts[0], kMeasure, {{'x', 5, 5, 5}}), std::vector<int>{0});
    EXPECT_EQ(Process(fonts[2], kMeasure, {{'x', 5, 5, 5}}), std::vector<int>{0});
    EXPECT_EQ(Process(fonts[1], kMeasure, {{'x', 5, 5, 5}}), std::vector<int>{7});
}

TEST_F(GLGlyphRendererTest, AGlyphTooLargeForTheSheetIsNotPlacedButMovesThePen) {
    // 511 wide needs a 513-pixel cell; 20000 high would pass the largest sheet.
    Process(font12, kMeasure,
            {{'a', 10, 10, 12}, {'W', 511, 20, 518}, {'T', 4, 20000, 5}, {'b', 10, 10, 12}});
    EXPECT_EQ(placed, (std::vector<std::string>{"1,1", "0,0", "0,0", "13,1"}));
    EXPECT_EQ(sheetHeight, 16u);
    float left, top, right, bottom;
    glyphs->GetBounds(&left, &top, &right, &bottom);
    EXPECT_EQ(right, 12 + 518 + 5 + 12);
    EXPECT_EQ(top, -20000);

    // A glyph exactly as wide as a cell allows (510) is placed, on a row of its own.
    Process(font12, kMeasure, {{'M', 510, 10, 520}});
    EXPECT_EQ(placed, (std::vector<std::string>{"1,13"}));
}

TEST_F(GLGlyphRendererTest, DrawingUploadsOnlyNewGlyphsAndDrawsEachAsAQuadBelowTheLineTop) {
    gl.emplace(64, 32);
    glColor4f(1, 1, 1, 1);

    // Measuring adds the glyph but uploads nothing; the next drawing Begin uploads once.
    const ULONG before = LGLTexture::GetUploadCount();
    Process(font12, kMeasure, {{'a', 4, 3, 6}});
    EXPECT_EQ(LGLTexture::GetUploadCount(), before);
    Process(font12, kDrawAll, {{'a', 4, 3, 6}}, 5);
    EXPECT_EQ(LGLTexture::GetUploadCount(), before + 1);
    // Cached glyphs upload nothing; a new one once, when placed.
    Process(font12, kDrawAll, {{'a', 4, 3, 6}}, 5);
    EXPECT_EQ(LGLTexture::GetUploadCount(), before + 1);
    Process(font12, kDrawAll, {{'a', 4, 3, 6}, {'b', 2, 2, 3}, {'W', 511, 3, 9}}, 5);
    EXPECT_EQ(LGLTexture::GetUploadCount(), before + 2);

    // 'a' at pen 5: box (0, -3, 4, 0) below the line top, ascent -15: x 5..8, y 12..14.
    // 'b' at pen 11: x 11..12, y 13..14. 'W' is not drawn.
    // Without blending each pixel keeps the texel's coverage as its alpha.
    glClear(GL_COLOR_BUFFER_BIT);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    Process(font12, kDrawAll, {{'a', 4, 3, 6}, {'b', 2, 2, 3}, {'W', 511, 3, 9}}, 5);
    std::string wrong;
    for (int y = 0; y < gl->Height(); ++y)
        for (int x = 0; x < gl->Width(); ++x) {
            const bool ink =
                (x >= 5 && x < 9 && y >= 12 && y < 15) || (x >= 11 && x < 13 && y >= 13 && y < 15);
            const std::uint32_t pixel = gl->Pixel(x, y);
            if (ink != (pixel != 0))
                wrong += std::to_string(x) + "," + std::to_string(y) + " ";
        }
    EXPECT_EQ(wrong, "");
    // The texel of 'a' at (0, 0) is byte 1, its last (3, 2) byte 12: white of that coverage.
    EXPECT_EQ(gl->Pixel(5, 12), 0x01FFFFFFu);
    EXPECT_EQ(gl->Pixel(8, 14), 0x0CFFFFFFu);
}

} // namespace
} // namespace VX::test
