// Looks: layout of the client, docked parts and text box; drawing clipped to the dirty pieces on
// the recording renderer; the label's lines; the colour at a point falling through the parts.
#include "VXFramework/ControlBase/Look.h"

#include "VXFramework/Renderer/Renderer.h"
#include "tests/VXFramework/ExceptionMessage.h"
#include "tests/support/RecordingRenderer.h"
#include "tests/support/RenderKit.h"
#include "tests/support/TestFrameworkApp.h"

#include <gtest/gtest.h>

namespace VX {
namespace {

using test::MessageOf;
using test::RecordingRenderer;

// Builds looks from small descriptors in memory, gives them a size and checks the rectangles, draw
// calls and colours that come out. The helpers nest: a solid colorizer goes into a visual part,
// that into a docked part, and a descriptor takes the docked part as its client part or appends it
// to its non-client parts. Drawing tests run the look inside a frame on a renderer that records
// calls, then compare rectangles, origins and clips with numbers worked by hand. Expected
// rectangles are x, y, width, height, while dirty pieces are left, top, right, bottom. A look
// starts at 0 x 0, so SetSize has to come before its layout means anything.
ConstRCPtr<LColorizer> Solid(DWORD argb) {
    return LColorizer::Create(u"solid", LColorizer::kSolidFill, LColorF::FromARGB(argb), {}, 0, 0,
                              0, 0);
}

// The width and height are the part's own size. Layout falls back on them along an axis where the
// docked part neither stretches between two edges nor brings a fixed size.
RCPtr<LVisualPartDescriptor> Fill(DWORD argb, LONG width, LONG height, LONG resizeType = 0) {
    return LVisualPartDescriptor::Create(u"fill", Solid(argb), width, height, resizeType, 1.0f, u"",
                                         {0, 0, 0, 0});
}

// Docked to all four edges, so the offsets alone decide the rectangle. They are added to the
// matching edge of the look, which makes a negative r or b an inset: r = -13 in a look 100 wide
// puts the right edge at 87.
RCPtr<LDockedPart> Client(const ConstRCPtr<LVisualPartDescriptor>& part, LONG l, LONG t, LONG r,
                          LONG b) {
    return LDockedPart::Create(part, LDockedPart::kAll, l, t, r, b, false, 0, false, 0);
}

class LookTest : public ::testing::Test {
protected:
    // The members below are initialized before this body runs, so the application gets a renderer
    // that already exists.
    LookTest() { app->SetRenderer(renderer); }

    // A frame on the recording renderer: a context of 400 x 300, the look drawn at `at` inside
    // a clip of the whole window.
    void Frame(const std::vector<RECT>& dirtyRects, const PointT<double>& at,
               const std::function<void(LRectList&)>& draw) {
        // The draw callback has to run between RenderStart and RenderFinish and inside the pushed
        // clip, since the look takes its position in the window from the renderer's current state.
        // The dirty pieces stay in window coordinates, whatever `at` is.
        RCPtr<LRenderContextInfo> context = test::RecordingContext::Create({0, 0, 400, 300});
        LRectList dirty;
        for (const RECT& r : dirtyRects)
            dirty.AddRect(r);
        renderer->RenderStart(context);
        renderer->PushClipRect({at.x, at.y, 400 - at.x, 300 - at.y}, {0, 0, 400, 300}, nullptr,
                               false);
        draw(dirty);
        renderer->PopState();
        renderer->RenderFinish(context);
    }

    RCPtr<test::TestFrameworkApp> app = test::TestFrameworkApp::Create();
    RCPtr<RecordingRenderer> renderer = RecordingRenderer::Create();
    // The same object as renderer, held through the base type that the look's draw methods are
    // given; the calls are read back through renderer.
    RCPtr<LRenderer> base = renderer;
};

TEST_F(LookTest, LayoutOfClientPartsAndText) {
    struct Case {
        const char* name;
        LONG l, t, r, b;
        PointT<LONG> size;
        RectT<LONG> client;
    };
    // Offsets are applied first and the edges then limited to the look. Case two: right 100 + 30
    // is capped at 100 and bottom 20 + 5 at 20, which leaves 96 x 18 from (4, 2). Case four: right
    // 100 - 95 = 5 lies before left 10, and the width becomes 0, not -5.
    const Case clients[] = {
        {"right offset inwards", 4, 0, -13, 0, {100, 20}, {4, 0, 83, 20}},
        {"positive right offset capped", 4, 2, 30, 5, {100, 20}, {4, 2, 96, 18}},
        {"left offset beyond the width", 120, 0, 0, 0, {100, 20}, {100, 0, 0, 20}},
        {"right edge before the left", 10, 0, -95, 0, {100, 20}, {10, 0, 0, 20}},
    };
    for (const Case& c : clients) {
        SCOPED_TRACE(c.name);
        RCPtr<LLookDescriptor> d = LLookDescriptor::Create(u"look");
        d->SetClientPart(Client(Fill(0xFF0000FF, 1, 1), c.l, c.t, c.r, c.b));
        RCPtr<LLook> look = LLook::CreateFromDescriptor(d, false);
        EXPECT_EQ(look->GetSize(), (PointT<LONG>{0, 0}));
        look->SetSize(c.size);
        EXPECT_EQ(look->GetClientRect(), c.client);
    }

    RCPtr<LLookDescriptor> d = LLookDescriptor::Create(u"docked");
    d->SetClientPart(Client(Fill(0xFF0000FF, 1, 1), 0, 0, 0, 0));
    // Docked left and right, so the width is stretched: 200 - 10 - 10 = 180, and the fill's own
    // width of 5 plays no part. The height is not stretched and stays the fill's 24.
    d->nonClientParts.AppendItem(LDockedPart::Create(
        Fill(0xFF00FF00, 5, 24), LDockedPart::kLeft | LDockedPart::kTop | LDockedPart::kRight, 10,
        0, -10, 0, false, 0, false, 0));
    // No docking flags: the part keeps its own size and is centred on both axes. In 200 x 50 that
    // gives x = (200 - 25) / 2 = 87, with the half dropped, and y = (50 - 10) / 2 = 20.
    d->nonClientParts.AppendItem(
        LDockedPart::Create(Fill(0xFFFF0000, 25, 10), 0, 0, 0, 0, 0, false, 0, false, 0));
    // The fixed sizes 8 and 6 replace the fill's 25 x 10. The part hangs from the far edges: x =
    // 200 - 5 - 8 = 187 and y = 50 - 5 - 6 = 39.
    d->nonClientParts.AppendItem(LDockedPart::Create(Fill(0xFFFF0000, 25, 10),
                                                     LDockedPart::kRight | LDockedPart::kBottom, 0,
                                                     0, -5, -5, true, 8, true, 6));
    // Each edge of the text box is a share of the look's size plus an offset. At 100 x 20 the left
    // edge is 0 * 100 + 7 = 7, the right edge 1 * 100 - 16 = 84 and the top 2, hence the width 77
    // and the origin (7, 2) expected below.
    d->SetTextProperties(0, 7, 1, -16, 0, 0, 2, 1, -2, 0, Fill(0xFF000000, 1, 1));
    RCPtr<LLook> look = LLook::CreateFromDescriptor(d, true);
    look->SetSize({200, 50});
    EXPECT_EQ(look->GetPartRect(0), (RectT<LONG>{10, 0, 180, 24}));
    EXPECT_EQ(look->GetPartRect(1), (RectT<LONG>{87, 20, 25, 10}));
    EXPECT_EQ(look->GetPartRect(2), (RectT<LONG>{187, 39, 8, 6}));
    look->SetSize({100, 20});
    EXPECT_EQ(look->GetPartRect(1).x, 37); // (100 - 25) / 2
    EXPECT_EQ(look->GetFontText()->GetBoxWidth(), 77);
    EXPECT_EQ(look->GetTextOrigin(), (PointT<LONG>{7, 2}));
    EXPECT_TRUE(look->GetFontText()->GetWrap());

    // The same size again changes nothing, even after the rectangles were moved behind its back.
    look->GetFontText()->SetBoxSize(1, 1);
    EXPECT_TRUE(look->SetSize({100, 20}));
    EXPECT_EQ(look->GetFontText()->GetBoxWidth(), 1);
    // A descriptor again lays the look out again at its size.
    look->SetDescriptor(d, false);
    // 77 again although the size did not change, so SetDescriptor does not take the shortcut that
    // SetSize takes. Its second argument also replaces the wrap setting, which was true until
    // here.
    EXPECT_EQ(look->GetFontText()->GetBoxWidth(), 77);
    EXPECT_FALSE(look->GetFontText()->GetWrap());
}

// The skin accepts text properties up to the largest float: the text box and its origin
// saturate to the 32-bit range instead of overflowing.
TEST_F(LookTest, ExtremeTextPropertiesSaturateTheTextBoxAndItsOrigin) {
    // The minimum is written as a subtraction because 2147483648 does not fit a 32-bit LONG, even
    // before the minus sign is applied to it.
    constexpr LONG kMax = 2147483647, kMin = -kMax - 1;
    constexpr float kHuge = 3.4028235e38f; // the largest float
    const struct {
        const char* name;
        float leftRel, topRel, rightRel;
        PointT<LONG> origin;
        LONG width;
    } cases[] = {
        {"left 1e10 of the width", 1e10f, 0, 1, {kMax, 0}, kMin},
        {"left -1e10 of the width", -1e10f, 0, 1, {kMin, 0}, kMax},
        {"top the largest float", 0, kHuge, 1, {0, kMax}, 100},
        {"top minus the largest float", 0, -kHuge, 1, {0, kMin}, 100},
        {"both edges infinitely far right", kHuge, 0, kHuge, {kMax, 0}, kMin},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RCPtr<LLookDescriptor> d = LLookDescriptor::Create(u"look");
        d->SetClientPart(Client(Fill(0xFF0000FF, 1, 1), 0, 0, 0, 0));
        // Right and bottom shares default to the full size, so the rows that move only the top
        // keep the width 100.
        d->SetTextProperties(c.leftRel, 0, c.rightRel, 0, 0, c.topRel, 0, 1, 0, 0,
                             Fill(0xFF000000, 1, 1));
        RCPtr<LLook> look = LLook::CreateFromDescriptor(d, false);
        look->SetSize({100, 20});
        EXPECT_EQ(look->GetTextOrigin(), c.origin);
        EXPECT_EQ(look->GetFontText()->GetBoxWidth(), c.width);
    }
}

TEST_F(LookTest, PartsAreDrawnOncePerDirtyPieceTheyMeet) {
    RCPtr<LLookDescriptor> d = LLookDescriptor::Create(u"look");
    // In a look of 100 x 50 the client area is 80 x 30 at (10, 10). With the look at (50, 20) it
    // covers x 60 to 140 and y 30 to 60 in the window; the top bar covers x 50 to 150 and y 20 to
    // 30.
    d->SetClientPart(Client(Fill(0xFF0000FF, 1, 1), 10, 10, -10, -10));
    d->nonClientParts.AppendItem(LDockedPart::Create(
        Fill(0xFF00FF00, 1, 10), LDockedPart::kLeft | LDockedPart::kTop | LDockedPart::kRight, 0, 0,
        0, 0, false, 0, false, 0));
    RCPtr<LLook> look = LLook::CreateFromDescriptor(d, false);
    look->SetSize({100, 50});
    // The look at 50, 20 in the window; two dirty pieces meet the client area, one only the top
    // bar, one nothing.
    Frame({{60, 40, 70, 50}, {130, 50, 150, 65}, {55, 20, 65, 25}, {300, 200, 310, 210}}, {50, 20},
          [&](LRectList& dirty) {
              look->DrawClientArea(base, dirty);
              look->DrawNonClientParts(base, dirty);
          });
    const auto& calls = renderer->GetCalls();
    // Two client draws and one bar draw. The piece at (300, 200) meets neither target and must not
    // add a call.
    ASSERT_EQ(calls.size(), 3u);
    // Each draw at the target's corner (window coordinates), clipped to its piece (the clip is
    // kept in the target's coordinates).
    EXPECT_EQ(calls[0].op, "FillRect");
    EXPECT_EQ(calls[0].rect, (RectT<LONG>{0, 0, 80, 30}));
    EXPECT_EQ(calls[0].origin, (PointT<double>{60, 30}));
    EXPECT_EQ(calls[1].origin, (PointT<double>{60, 30}));
    // Sorted by x so that the test does not depend on the order in which the dirty list hands out
    // its pieces.
    std::vector<RectT<double>> clips{calls[0].clip, calls[1].clip};
    std::sort(clips.begin(), clips.end(), [](const auto& a, const auto& b) { return a.x < b.x; });
    EXPECT_EQ(clips[0], (RectT<double>{0, 10, 10, 10}));
    // The piece from (130, 50) to (150, 65) is cut to the client area's end at (140, 60). Less the
    // target's corner (60, 30), that leaves 10 x 10 at (70, 20).
    EXPECT_EQ(clips[1], (RectT<double>{70, 20, 10, 10}));
    EXPECT_EQ(calls[2].rect, (RectT<LONG>{0, 0, 100, 10}));
    EXPECT_EQ(calls[2].clip, (RectT<double>{5, 0, 10, 5}));

    // Outside the current clip nothing is drawn, dirty or not.
    renderer->ClearCalls();
    RCPtr<LRenderContextInfo> context = test::RecordingContext::Create({0, 0, 400, 300});
    LRectList everything;
    everything.AddRect(0, 0, 400, 300);
    renderer->RenderStart(context);
    // The second rectangle is relative to the first one's corner: it runs from x -50 to 5 in the
    // look. The client area begins at x 10 and falls outside, while the bar begins at 0. The bar's
    // call still carries its full 100 x 10, because clipping does not change the rectangle drawn.
    renderer->PushClipRect({50, 20, 100, 50}, {-50, -20, 55, 300}, nullptr, false);
    look->DrawClientArea(base, everything);
    look->DrawNonClientParts(base, everything);
    renderer->PopState();
    renderer->RenderFinish(context);
    ASSERT_EQ(renderer->GetCalls().size(), 1u); // only the top bar reaches left of x 5
    EXPECT_EQ(renderer->GetCalls()[0].rect, (RectT<LONG>{0, 0, 100, 10}));

    // A region narrows the pieces: only what lies in it is drawn.
    renderer->ClearCalls();
    // The region is in the look's own coordinates. It ends at x 30 and the client area begins at x
    // 10, so 20 x 30 is left at the client area's corner, even though the whole look is dirty.
    look->GetRegion().AddRect(0, 0, 30, 50);
    Frame({{50, 20, 150, 70}}, {50, 20},
          [&](LRectList& dirty) { look->DrawClientArea(base, dirty); });
    ASSERT_EQ(renderer->GetCalls().size(), 1u);
    EXPECT_EQ(renderer->GetCalls()[0].clip, (RectT<double>{0, 0, 20, 30}));
}

TEST_F(LookTest, LabelLinesInTheForegroundColour) {
    // The expected positions below depend on these metrics: the second line lies 12 under the
    // first.
    renderer->SetFontMetrics(12, -9, 3);
    ConstRCPtr<LFont> font = FindOrCreateFont(u"Look Face", 31, 0);
    RCPtr<LLookDescriptor> d = LLookDescriptor::Create(u"label");
    d->SetClientPart(Client(Fill(0xFF0000FF, 1, 1), 0, 0, 0, 0));
    d->SetTextProperties(0, 4, 1, -4, 0.5f, 0, 2, 1, -2, 0, Fill(0xFF336699, 1, 1));
    RCPtr<LLook> look = LLook::CreateFromDescriptor(d, false);
    look->SetSize({100, 40});
    look->SetFont(font);
    // The result tells whether the text changed, so the same text a second time gives false.
    EXPECT_TRUE(look->SetText(u"ab\ncdef"));
    EXPECT_FALSE(look->SetText(u"ab\ncdef"));
    // The last argument is a text offset that is subtracted from each line's position. With 3 in y
    // the first line lands at -3, above the box, and the second at 12 - 3 = 9.
    Frame({{0, 0, 400, 300}}, {10, 10}, [&](LRectList& dirty) {
        EXPECT_EQ(look->DrawLabelText(base, dirty, {0.5, 3}), S_OK);
    });
    const auto& calls = renderer->GetCalls();
    ASSERT_EQ(calls.size(), 2u);
    // Box 92 wide at 4, 2: "ab" (14) centred at 39, "cdef" (28) at 32; minus the offset, rounded.
    EXPECT_EQ(calls[0].text, u"ab");
    EXPECT_EQ(calls[0].position, (PointT<LONG>{39, -3})); // 38.5 rounds away from zero
    EXPECT_EQ(calls[1].position, (PointT<LONG>{32, 9}));
    // The text box's corner in the window: the look at (10, 10) plus the box origin (4, 2).
    EXPECT_EQ(calls[0].origin, (PointT<double>{14, 12}));
    EXPECT_EQ(calls[0].color.ToARGB(), 0xFF336699u);
    EXPECT_EQ(calls[0].font, font.Get());

    // Without a font text: 1, nothing drawn.
    RCPtr<LLookDescriptor> plain = LLookDescriptor::Create(u"plain");
    RCPtr<LLook> noText = LLook::CreateFromDescriptor(plain, false);
    EXPECT_TRUE(noText->SetText(u"x"));
    Frame({{0, 0, 400, 300}}, {0, 0}, [&](LRectList& dirty) {
        EXPECT_EQ(noText->DrawLabelText(base, dirty, {0, 0}), 1);
    });
    // The calls were not cleared after the first label, so 2 means that this frame added none.
    EXPECT_EQ(renderer->GetCalls().size(), 2u);
}

TEST_F(LookTest, AnImageForegroundThrowsAtTheFirstPieceOnly) {
    // Declared before the look, so it is destroyed after it; GDI+ has to be running while bitmaps
    // are in use.
    test::GdiplusSession gdiplus;
    RCPtr<LLookDescriptor> d = LLookDescriptor::Create(u"label");
    d->SetTextProperties(0, 0, 1, 0, 0, 0, 0, 1, 0, 0,
                         LVisualPartDescriptor::Create(u"image", u"::Tile.png", {0, 0, 10, 10}, 0,
                                                       nullptr, 1.0f, u"", {0, 0, 0, 0}));
    RCPtr<LLook> look = LLook::CreateFromDescriptor(d, false);
    look->SetSize({50, 20});
    look->SetText(u"text");
    // Nothing dirty over the text box: nothing thrown.
    Frame({{300, 200, 310, 210}}, {0, 0}, [&](LRectList& dirty) {
        EXPECT_EQ(look->DrawLabelText(base, dirty, {0, 0}), S_OK);
    });
    RCPtr<LRenderContextInfo> context = test::RecordingContext::Create({0, 0, 400, 300});
    LRectList dirty;
    dirty.AddRect(0, 0, 10, 10);
    // The frame is opened by hand because Frame would not get to its PopState and RenderFinish if
    // the draw call threw through it. Without a pushed clip the look sits at the window's corner,
    // where the dirty piece meets its text box.
    renderer->RenderStart(context);
    // The whole message is compared, including the place it was thrown from, so moving the
    // throwing statement means updating this text.
    EXPECT_EQ(MessageOf([&] {
                  look->DrawLabelText(base, dirty, {0, 0});
              }),
              "Domain Error : Bitmap fill for text foreground part not yet implemented. : "
              "VX::LLook::DrawLabelText : ControlBase\\Look : Line 293");
    // The exception can leave states saved on the context. They are popped here so that the frame
    // can be finished with a balanced stack.
    while (context->GetSavedStateCount() > 0)
        renderer->PopState();
    renderer->RenderFinish(context);
}

TEST_F(LookTest, TheColourAtAPointFallsThroughTransparentParts) {
    test::GdiplusSession gdiplus;
    RCPtr<LLookDescriptor> d = LLookDescriptor::Create(u"look");
    d->SetClientPart(Client(Fill(0xFF0000FF, 1, 1), 0, 0, 0, 0));
    // Covers the whole look but has alpha 0. It must be passed over wherever it is hit, or the
    // point (20, 20) would give red with no opacity instead of the client's blue.
    d->nonClientParts.AppendItem(LDockedPart::Create(Fill(0x00FF0000, 1, 1), LDockedPart::kAll, 0,
                                                     0, 0, 0, false, 0, false, 0));
    d->nonClientParts.AppendItem(LDockedPart::Create(Fill(0xFF00FF00, 1, 1),
                                                     LDockedPart::kLeft | LDockedPart::kTop, 0, 0,
                                                     0, 0, true, 10, true, 10));
    RCPtr<LLook> look = LLook::CreateFromDescriptor(d, false);
    look->SetSize({40, 40});
    EXPECT_EQ(look->GetColorAtPoint({5, 5}), 0xFF00FF00u);   // the second part
    EXPECT_EQ(look->GetColorAtPoint({20, 20}), 0xFF0000FFu); // through to the client part
    EXPECT_EQ(look->SetClientImage(LBitmap::GetBitmap(u"::Tile.png"), 2, false), S_OK);
    EXPECT_EQ(look->GetColorAtPoint({20, 20}), 0xFF000000u | (125u << 16) | (125u << 8) | 90u);
    // The client image does not hide the client part where it does not reach; the fill's colour
    // comes back there.
    EXPECT_EQ(look->GetColorAtPoint({2, 30}), 0xFF0000FFu); // outside the centred image
    EXPECT_EQ(look->SetClientImage(nullptr, 0, false), S_OK);
    // S_FALSE reports that there was no image left to remove.
    EXPECT_EQ(look->SetClientImage(nullptr, 0, false), S_FALSE);
    // x 50 lies outside the look's width of 40. Such a point gives white with alpha 0, which a
    // caller can tell from an opaque white part.
    EXPECT_EQ(look->GetColorAtPoint({50, 5}), 0x00FFFFFFu);
}

} // namespace
} // namespace VX
