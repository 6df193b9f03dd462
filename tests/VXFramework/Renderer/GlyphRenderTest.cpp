// The FreeType font renderer with DejaVu Sans from the host's fonts folder, feeding the OpenGL
// glyph processor through a probe that records what reaches it: metrics, monochrome and grey
// rasterising, measuring, kerning and the first glyph's shift, characters the face lacks,
// glyphs too large for the sheet, what is rasterised and uploaded when, and the shared FreeType
// state. The fonts' own metrics come from the same font renderer, as on the OpenGL path.
#include "tests/VXFramework/Renderer/GLContext.h"
#include "tests/support/RecordingRenderer.h"
#include "tests/support/TestFrameworkApp.h"

#include "VXFramework/Renderer/FontRenderer/FontFileInfo.h"
#include "VXFramework/Renderer/FontRenderer/FreetypeFontRenderer.h"
#include "VXFramework/Renderer/OpenGL/GLGlyphRenderer.h"
#include "platform/win32/ShellFolders.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace VX::test {
namespace {

// Forwards to an OpenGL glyph processor and records each emitted glyph.
class ProbeProcessor : public LGlyphProcessor {
public:
    struct Emitted {
        std::uint32_t code;
        float penX;
        std::int16_t box[4];
        LONG advance;
        int needed;                    // what Query answered
        std::set<unsigned char> bytes; // of the glyph image, when one was rasterised
        int sheetX, sheetY;            // where the processor placed it (0, 0: not placed)
    };

    void Begin(const ConstRCPtr<LFont>& font, int flags) override {
        emitted.clear();
        ++begins;
        inner->Begin(font, flags);
    }
    void End() override { inner->End(); }
    int Query(SGlyphInfo& record) override { return m_needed = inner->Query(record); }
    void Emit(const SGlyphInfo& record) override {
        inner->Emit(record);
        Emitted e{record.code, record.penX, {}, record.advance[0], m_needed, {}, 0, 0};
        std::copy(std::begin(record.box), std::end(record.box), e.box);
        if (const LPixelBuffer<unsigned char>* image = record.bitmap.Get())
            for (ULONG y = 0; y < image->GetHeight(); ++y)
                for (ULONG x = 0; x < image->GetWidth(); ++x)
                    e.bytes.insert(*image->GetPixelAddress(x, y));
        if (const auto* cached = inner->GetCurrentFont()->GetGlyphs().Find(
                static_cast<LONG>(record.code), nullptr)) {
            e.sheetX = cached->sheetX;
            e.sheetY = cached->sheetY;
        }
        emitted.push_back(e);
    }
    void GetBounds(float* left, float* top, float* right, float* bottom) const override {
        inner->GetBounds(left, top, right, bottom);
    }

    RCPtr<LGLGlyphRenderer> inner{new LGLGlyphRenderer};
    std::vector<Emitted> emitted;
    int begins = 0;

private:
    int m_needed = 0;
};

// The application's renderer: fonts ask it for their metrics, and it asks the font renderer.
class MetricsRenderer : public RecordingRenderer {
public:
    HRESULT GetFontMetrics(const ConstRCPtr<LFont>& font, int* height, int* ascent,
                           int* descent) override {
        return fonts ? fonts->GetFontMetrics(font, height, ascent, descent) : E_FAIL;
    }
    RCPtr<LFontRenderer> fonts;
};

class GlyphRenderTest : public ::testing::Test {
protected:
    GlyphRenderTest() {
        plat::SetShellFolder(CSIDL_FONTS, "");
        app->SetRenderer(metrics);
        metrics->fonts = fonts;
    }
    ~GlyphRenderTest() override {
        metrics->fonts = nullptr;
        app->SetRenderer(nullptr);
    }

    static ConstRCPtr<LFont> Sans(float size) { return FindOrCreateFont(u"DejaVu Sans", size, 0); }
    LONG Process(const char16_t* text, float size, int flags = LFontRenderer::kMeasureFlags) {
        return fonts->ProcessString(text, Sans(size), probe, 0, 0, flags);
    }

    RCPtr<TestFrameworkApp> app = TestFrameworkApp::Create();
    RCPtr<MetricsRenderer> metrics{new MetricsRenderer};
    // A test that draws makes its context here: the glyph sheets, below, go while it is still
    // current.
    std::optional<GLContext> gl;
    RCPtr<ProbeProcessor> probe{new ProbeProcessor};
    RCPtr<LFreetypeFontRenderer> fonts{new LFreetypeFontRenderer(probe, probe)};
};

TEST_F(GlyphRenderTest, MetricsAndMeasuringTheEmptyText) {
    int height = 0, ascent = 0, descent = 0;
    ASSERT_EQ(fonts->GetFontMetrics(Sans(12), &height, &ascent, &descent), S_OK);
    EXPECT_EQ(height, 19);
    EXPECT_EQ(ascent, -15);
    EXPECT_EQ(descent, 4);

    // The bounds stay at the origin: x 0, y the ascent, width 1, height descent - ascent.
    EXPECT_EQ(fonts->MeasureString(u"", Sans(12)), (RectT<float>{0, -15, 1, 19}));
    EXPECT_EQ(Process(u"", 12), 0);
    EXPECT_TRUE(probe->emitted.empty());

    // A measured string spans its ink and at least the line.
    const RectT<float> ab = fonts->MeasureString(u"ab", Sans(12));
    EXPECT_EQ(ab.x, 0);
    EXPECT_EQ(ab.y, -15);
    EXPECT_EQ(ab.height, 19);
    EXPECT_GT(ab.width, fonts->MeasureString(u"a", Sans(12)).width);
}

TEST_F(GlyphRenderTest, SizesFreetypeCannotProvideAndFacesWithoutAFile) {
    int height = 7, ascent = 7, descent = 7;
    for (float size : {-1.0f, 1e30f, std::numeric_limits<float>::quiet_NaN()}) {
        SCOPED_TRACE(size);
        EXPECT_EQ(fonts->GetFontMetrics(Sans(size), &height, &ascent, &descent), E_FAIL);
        EXPECT_EQ(height, 7);
        const int begins = probe->begins;
        EXPECT_EQ(Process(u"abc", size), 0);
        EXPECT_EQ(probe->begins, begins); // the processor is not called
    }

    // Neither the face nor the system font has a file: the file ID's error comes out.
    app->SetSystemFont(u"No Such Family", 9, 0);
    const ConstRCPtr<LFont> missing = FindOrCreateFont(u"Not Here Either", 12, 0);
    EXPECT_THROW(fonts->GetFontMetrics(missing, &height, &ascent, &descent), std::runtime_error);
    EXPECT_THROW(fonts->ProcessString(u"a", missing, probe, 0, 0, 3), std::runtime_error);
    EXPECT_EQ(probe->inner->GetCurrentFont(), nullptr);
}

TEST_F(GlyphRenderTest, SmallSizesAreMonochromeAndLargerOnesGrey) {
    ASSERT_EQ(Process(u"ag", 7.5f), 2);
    ASSERT_EQ(probe->emitted.size(), 2u);
    for (const auto& glyph : probe->emitted) {
        EXPECT_EQ(glyph.bytes, (std::set<unsigned char>{0, 255})) << char(glyph.code);
    }
    ASSERT_EQ(Process(u"ag", 8), 2);
    for (const auto& glyph : probe->emitted)
        EXPECT_GT(glyph.bytes.size(), 2u) << char(glyph.code);
}

TEST_F(GlyphRenderTest, KerningAndTheFirstGlyphsShift) {
    // "J" reaches 3 pixels left of its pen: as the first glyph in a face with kerning it is moved
    // right by that much.
    ASSERT_EQ(Process(u"J", 40), 1);
    ASSERT_EQ(probe->emitted.size(), 1u);
    EXPECT_EQ(probe->emitted[0].box[0], -3);
    EXPECT_EQ(probe->emitted[0].penX, 3);
    // The first glyph of a new cached font sits at (1, 1) of its sheet.
    EXPECT_EQ(probe->emitted[0].sheetX, 1);
    EXPECT_EQ(probe->emitted[0].sheetY, 1);

    // A face without kerning leaves the first glyph where it is.
    ASSERT_EQ(fonts->ProcessString(u"J", FindOrCreateFont(u"DejaVu Math TeX Gyre", 40, 0), probe, 0,
                                   0, LFontRenderer::kMeasureFlags),
              1);
    ASSERT_EQ(probe->emitted.size(), 1u);
    EXPECT_LT(probe->emitted[0].box[0], 0);
    EXPECT_EQ(probe->emitted[0].penX, 0);

    // "A" advances 11 and "AV" kerns by -1.
    ASSERT_EQ(Process(u"AV", 12), 2);
    ASSERT_EQ(probe->emitted.size(), 2u);
    EXPECT_EQ(probe->emitted[0].penX, 0);
    EXPECT_EQ(probe->emitted[0].advance >> 6, 11);
    EXPECT_EQ(probe->emitted[1].penX, 10);
}

TEST_F(GlyphRenderTest, CharactersTheFaceLacksAreLeftOut) {
    const RectT<float> av = fonts->MeasureString(u"AV", Sans(12));
    // U+4E00 has no glyph in DejaVu Sans, nor has either half of a surrogate pair: each adds no
    // width and no glyph, and "V" still kerns against "A".
    for (const char16_t* text : {u"A\u4E00V", u"A\U0001F600V", u"\U0001F600AV"}) {
        SCOPED_TRACE(std::u16string(text).size());
        EXPECT_EQ(fonts->MeasureString(text, Sans(12)), av);
        ASSERT_EQ(probe->emitted.size(), 2u);
        EXPECT_EQ(probe->emitted[0].code, u'A');
        EXPECT_EQ(probe->emitted[1].penX, 10);
    }
    EXPECT_EQ(Process(u"\U0001F600", 12), 2); // both units consumed
    EXPECT_TRUE(probe->emitted.empty());
}

TEST_F(GlyphRenderTest, LargeGlyphsKeepTheirBoxAndTooLargeOnesAreNotPlaced) {
    // "W" at 100 points is 128 pixels wide, past what eight bits could hold.
    ASSERT_EQ(Process(u"W", 100), 1);
    ASSERT_EQ(probe->emitted.size(), 1u);
    EXPECT_EQ(probe->emitted[0].box[2], 128);
    EXPECT_EQ(probe->emitted[0].sheetX, 1);

    // At 420 points its 518-pixel cell does not fit the sheet: neither placed nor drawn, and
    // the pen still moves past it.
    gl.emplace(64, 64);
    glColor4f(1, 1, 1, 1);
    ASSERT_EQ(Process(u"WA", 420, LFontRenderer::kDrawFlags), 2);
    ASSERT_EQ(probe->emitted.size(), 2u);
    const auto& w = probe->emitted[0];
    EXPECT_GT(w.box[2] - w.box[0], 510);
    EXPECT_EQ(w.sheetX, 0);
    EXPECT_GT(probe->emitted[1].penX, 300);
    EXPECT_NE(probe->emitted[1].sheetX, 0);
    for (int y = 0; y < gl->Height(); y += 3)
        for (int x = 0; x < gl->Width(); x += 3)
            ASSERT_EQ(gl->Pixel(x, y), 0u) << x << "," << y; // "A" lies far right of the window
    float left, top, right, bottom;
    fonts->GetBounds(&left, &top, &right, &bottom);
    EXPECT_GT(right, 518);

    // At 20000 points "W" would be about 27000 pixels wide, more than any texture holds: it is
    // not rasterised and is left out like a glyph that fails to render; "." still is.
    const ULONGLONG rasterised = LFreetypeFontRenderer::GetRasterisationCount();
    ASSERT_EQ(Process(u"W.", 20000), 2);
    EXPECT_EQ(LFreetypeFontRenderer::GetRasterisationCount() - rasterised, 1u);
    ASSERT_EQ(probe->emitted.size(), 1u);
    EXPECT_EQ(probe->emitted[0].code, u'.');
}

TEST_F(GlyphRenderTest, GlyphsAreRasterisedOncePerCachedFontAndUploadedAtTheNextDrawing) {
    gl.emplace(200, 40);
    glColor4f(1, 1, 1, 1);
    const ULONGLONG rasterised = LFreetypeFontRenderer::GetRasterisationCount();
    const ULONG uploads = LGLTexture::GetUploadCount();

    fonts->MeasureString(u"Hello", Sans(12));
    EXPECT_EQ(LFreetypeFontRenderer::GetRasterisationCount() - rasterised, 4u); // H e l o
    EXPECT_EQ(LGLTexture::GetUploadCount(), uploads);                           // measuring
    EXPECT_EQ(probe->emitted[3].needed, 0); // the second "l" came from the processor's cache

    glTranslatef(0, 10, 0); // the line's top at y 10
    Process(u"Hello", 12, LFontRenderer::kDrawFlags);
    EXPECT_EQ(LGLTexture::GetUploadCount() - uploads, 1u);
    EXPECT_EQ(LFreetypeFontRenderer::GetRasterisationCount() - rasterised, 4u);
    Process(u"Hello", 12, LFontRenderer::kDrawFlags);
    EXPECT_EQ(LGLTexture::GetUploadCount() - uploads, 1u);

    // The ink lies in the line box: from the top of the line (the string's origin) down to the
    // baseline (15 below it) plus the descent (4).
    int inkAbove = 0, inkInside = 0, inkBelow = 0;
    for (int y = 0; y < gl->Height(); ++y)
        for (int x = 0; x < gl->Width(); ++x)
            if (gl->Pixel(x, y) >> 24)
                ++(y < 10 ? inkAbove : y < 29 ? inkInside : inkBelow);
    EXPECT_GT(inkInside, 50);
    EXPECT_EQ(inkAbove + inkBelow, 0);

    // Sixteen other fonts evict this one; its glyphs are then rasterised again.
    for (int i = 0; i < 16; ++i)
        fonts->MeasureString(u"H", Sans(20.0f + static_cast<float>(i)));
    const ULONGLONG before = LFreetypeFontRenderer::GetRasterisationCount();
    Process(u"Hello", 12);
    EXPECT_EQ(LFreetypeFontRenderer::GetRasterisationCount() - before, 4u);
}

TEST(GlyphRenderStateTest, TheFreetypeStateLivesWhileAnyFontRendererDoes) {
    plat::SetShellFolder(CSIDL_FONTS, "");
    RCPtr<TestFrameworkApp> app = TestFrameworkApp::Create();
    RCPtr<LGLGlyphRenderer> glyphs(new LGLGlyphRenderer);
    const ConstRCPtr<LFont> font = FindOrCreateFont(u"DejaVu Sans", 12, 0);
    const int users = LFreetypeFontRenderer::GetUserCount();
    int height = 0, ascent = 0, descent = 0;
    {
        RCPtr<LFreetypeFontRenderer> first(new LFreetypeFontRenderer(glyphs, glyphs));
        {
            RCPtr<LFreetypeFontRenderer> second(new LFreetypeFontRenderer(glyphs, glyphs));
            EXPECT_EQ(LFreetypeFontRenderer::GetUserCount(), users + 2);
            EXPECT_EQ(second->GetFontMetrics(font, &height, &ascent, &descent), S_OK);
        }
        // The second one went; the first still measures, and the font files are still known.
        EXPECT_GT(LFontFileInfo::GetRecordCount(), 0u);
        height = 0;
        EXPECT_EQ(first->GetFontMetrics(font, &height, &ascent, &descent), S_OK);
        EXPECT_EQ(height, 19);
    }
    if (users == 0) {
        EXPECT_EQ(LFontFileInfo::GetRecordCount(), 0u); // the last one emptied the list
    }
    RCPtr<LFreetypeFontRenderer> again(new LFreetypeFontRenderer(glyphs, glyphs));
    height = 0;
    EXPECT_EQ(again->GetFontMetrics(font, &height, &ascent, &descent), S_OK);
    EXPECT_EQ(height, 19);
}

} // namespace
} // namespace VX::test
