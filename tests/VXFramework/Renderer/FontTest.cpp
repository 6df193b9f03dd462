// Fonts: one shared object per value, leaving the list with the last holder, and metrics asked
// once from the application's renderer.
#include "VXFramework/Renderer/FontRenderer/Font.h"
#include "tests/support/RecordingRenderer.h"
#include "tests/support/TestFrameworkApp.h"

#include <gtest/gtest.h>

namespace VX {
namespace {

using test::RecordingRenderer;
using test::TestFrameworkApp;

// Exercises the shared font list: FindOrCreateFont hands out one object per face, size and style,
// and the object leaves the list when its last outside holder lets go. Counts are compared with
// the count at the start, so fonts held elsewhere do not disturb them. The last test takes one
// font through no application, no renderer, a failing renderer and a working one, in that order,
// because metrics once fetched stay with the object.
TEST(FontTest, EqualValuesAreOneObjectWhateverTheFacesLetterCase) {
    const int before = GetFontCount();
    ConstRCPtr<LFont> font = FindOrCreateFont(u"DejaVu Sans", 10.0f, 0);
    EXPECT_EQ(FindOrCreateFont(u"dejavu SANS", 10.0f, 0), font);
    EXPECT_EQ(GetFontCount(), before + 1);

    struct Case {
        const char16_t* face;
        float size;
        LONG style;
    };
    const Case others[] = {
        {u"DejaVu Sans", 10.5f, 0}, {u"DejaVu Sans", 10.0f, 1},  {u"DejaVu Sans", 10.0f, 4},
        {u"DejaVu Sans", 10.0f, 8}, {u"DejaVu Serif", 10.0f, 0},
    };
    std::vector<ConstRCPtr<LFont>> kept;
    for (const Case& c : others) {
        ConstRCPtr<LFont> other = FindOrCreateFont(c.face, c.size, c.style);
        EXPECT_NE(other, font) << c.size << " " << c.style;
        EXPECT_TRUE(other->IsDifferent(*font));
        EXPECT_EQ(FindOrCreateFont(c.face, c.size, c.style), other);
        kept.push_back(other);
    }
    // The first font plus five others make six; the repeated look-ups in the loop and the one in
    // other letter case added none.
    EXPECT_EQ(GetFontCount(), before + 6);
    EXPECT_EQ(font->GetFaceName(), u"DejaVu Sans"); // the first spelling is kept
    EXPECT_EQ(font->GetSize(), 10.0f);
    EXPECT_EQ(font->GetStyle(), 0);
    EXPECT_FALSE(font->IsDifferent(*font));
    // IDs grow with creation, so the last font made has a greater one than the first; null gives
    // 0.
    EXPECT_GT(LFont::GetUniqueID(kept.back()), LFont::GetUniqueID(font));
    EXPECT_EQ(LFont::GetUniqueID(nullptr), 0);
}

TEST(FontTest, AReleasedFontLeavesTheListAndComesBackWithANewID) {
    const int before = GetFontCount();
    ConstRCPtr<LFont> font = FindOrCreateFont(u"Released Face", 12.0f, 2);
    ConstRCPtr<LFont> second = font;
    const int id = LFont::GetUniqueID(font);
    EXPECT_EQ(GetFontCount(), before + 1);
    font = nullptr;
    EXPECT_EQ(GetFontCount(), before + 1); // still held
    second = nullptr;
    EXPECT_EQ(GetFontCount(), before);

    ConstRCPtr<LFont> again = FindOrCreateFont(u"Released Face", 12.0f, 2);
    EXPECT_GT(LFont::GetUniqueID(again), id);
    EXPECT_EQ(again->GetReferenceCount(), 2); // the caller and the list
    EXPECT_EQ(again->GetInternalReferenceCount(), 1);
}

TEST(FontTest, MetricsAreFetchedOnceAndAgainAfterAFailureOrWithoutARenderer) {
    ConstRCPtr<LFont> font = FindOrCreateFont(u"Metrics Face", 9.0f, 0);
    // No application at all: nothing to ask.
    EXPECT_EQ(font->GetLineHeight(), -1);

    RCPtr<TestFrameworkApp> app = TestFrameworkApp::Create();
    EXPECT_EQ(font->GetLineHeight(), -1); // an application without renderer

    RCPtr<RecordingRenderer> renderer = RecordingRenderer::Create();
    app->SetRenderer(renderer);
    renderer->SetFontMetrics(15, -11, 3, E_FAIL);
    // A failed fetch keeps nothing: each getter asks again, hence two calls, and they answer -1
    // and 0 rather than the 15 and -11 the renderer was given.
    EXPECT_EQ(font->GetLineHeight(), -1);
    EXPECT_EQ(font->GetAscent(), 0);
    EXPECT_EQ(renderer->GetFontMetricsCalls(), 2);

    renderer->SetFontMetrics(15, -11, 3);
    EXPECT_EQ(font->GetLineHeight(), 15);
    EXPECT_EQ(font->GetAscent(), -11);
    EXPECT_EQ(font->GetDescent(), 3);
    // One call after the two failed ones fills all three values.
    EXPECT_EQ(renderer->GetFontMetricsCalls(), 3);

    app->SetRenderer(nullptr);
    EXPECT_EQ(font->GetLineHeight(), 15); // kept
    app = nullptr;
    EXPECT_EQ(GetFrameworkApp(), nullptr);
}

} // namespace
} // namespace VX
