// The OpenGL renderer drawing into an offscreen window, read back from the window's frame buffer
// after each frame (or from the back buffer inside one): the scissor, bitmaps (tiles, the own
// size, errors), geometry compiled once into display lists, clearing, nested frames, the cache
// purge, surfaces and a failing wglMakeCurrent.
#include "tests/VXFramework/Renderer/GLRendererKit.h"

#include "VXFramework/Utilities/Graphics/Bitmap.h"
#include "platform/gdiplus/Gdiplus.h"
#include "platform/win32/ErrorText.h"

#include <GL/gl.h>

#include <cmath>
#include <string>

namespace VX::test {
namespace {

// Window pixels are compared as 0xRRGGBB without alpha, so transparent black also reads as kBlack;
// tests that need the alpha use BackPixel inside a frame.
constexpr std::uint32_t kRed = 0xFF0000, kBlue = 0x0000FF, kBlack = 0;
const LColorF kRedColor{1, 0, 0, 1};
const LColorF kBlueColor{0, 0, 1, 1};

class GLRendererTest : public GLRendererKit {
protected:
    // MakeRenderer contains an ASSERT, which a constructor cannot use. Called from SetUp, its
    // fatal failure also keeps the test body from running with a null context.
    void SetUp() override { MakeRenderer(); }

    // Clears the whole window to transparent black.
    void Clear() {
        // With false as the last argument FillRect clears instead of filling, so the red passed
        // here must not appear; a test that then expects kBlack would catch it.
        WholeFrame([&] { renderer->FillRect({0, 0, kWidth, kHeight}, kRedColor, false); });
    }

    // 16 x 16 blue with a red top-left pixel, so each drawn copy shows where it starts.
    static ConstRCPtr<LBitmap> CornerBitmap() {
        RCPtr<LBitmap> bitmap = LBitmap::CreateFilledBitmap({16, 16}, kBlueColor);
        {
            // The inner scope ends the pixel access before the bitmap is handed out. Pixels are
            // written as 0xAARRGGBB, unlike the window's colours above.
            LBitmapData data(ConstRCPtr<LBitmap>(bitmap),
                             Gdiplus::ImageLockModeRead | Gdiplus::ImageLockModeWrite);
            *data.GetPixelAddress(0, 0) = static_cast<LONG>(0xFFFF0000u);
        }
        return ConstRCPtr<LBitmap>(bitmap);
    }

    // A square filled with the tessellator.
    static PolylineT<float> Square(float x, float y, float size) {
        // The square covers x up to but not including x + size, and y likewise: Square(4, 4, 10)
        // fills pixels 4 to 13.
        return PolylineT<float>({{x, y}, {x + size, y}, {x + size, y + size}, {x, y + size}}, 1);
    }
};

// GL counts the scissor's y from the bottom, so a clip at y 4 of height 5 in the 48-pixel window
// starts at 48 - (4 + 5) = 39. A clip with nothing visible, including an empty one or a NaN,
// becomes the single pixel at x 64, just right of the viewport, where nothing drawn can show. In
// the halves case the flip comes before the rounding: 48 - (3.5 + 1.5) is exactly 43, whereas
// rounding 3.5 and 1.5 first would give 42.
TEST_F(GLRendererTest, TheScissorIsCutToTheViewport) {
    const struct {
        const char* name;
        double x, y, w, h;
        GLint box[4]; // x, y from the bottom, width, height
    } cases[] = {
        {"inside", 3, 4, 10, 5, {3, 39, 10, 5}},
        {"wholly above", 0, -100, 10, 50, {kWidth, 0, 1, 1}},
        {"wholly below", 0, 60, 10, 10, {kWidth, 0, 1, 1}},
        {"wholly right", 70, 0, 10, 10, {kWidth, 0, 1, 1}},
        {"reaching left", -5, 10, 20, 10, {0, 28, 15, 10}},
        {"reaching above", 2, -5, 4, 10, {2, 43, 4, 5}},
        {"reaching right and below", 60, 40, 10, 10, {60, 0, 4, 8}},
        {"the default clip", -5e15f, -5e15f, 1e16f, 1e16f, {0, 0, kWidth, kHeight}},
        {"halves round away from zero", 2.5, 3.5, 4.5, 1.5, {3, 43, 5, 2}},
        {"empty", 5, 5, 0, 10, {kWidth, 0, 1, 1}},
        {"not a number", std::nan(""), 0, 10, 10, {kWidth, 0, 1, 1}},
    };
    WholeFrame([&] {
        for (const auto& c : cases) {
            renderer->ApplyScissor(c.x, c.y, c.w, c.h);
            GLint box[4] = {-1, -1, -1, -1};
            // Read inside the frame, since the query needs the current context, and preset to -1
            // so that a failed query cannot pass for a result.
            glGetIntegerv(GL_SCISSOR_BOX, box);
            EXPECT_EQ(std::vector<GLint>(box, box + 4), std::vector<GLint>(c.box, c.box + 4))
                << c.name;
        }
    });
}

TEST_F(GLRendererTest, TilesStepByTheBitmapSizeAndOnlyTheClipCutsTheLastOnes) {
    const ConstRCPtr<LBitmap> bitmap = CornerBitmap();
    Clear();
    // A 40 x 20 rectangle takes columns at 0, 16 and 32 and rows at 0 and 16. Tiles are drawn
    // whole, so they cover 48 x 32 and run past the rectangle.
    WholeFrame([&] { renderer->DrawBitmap(bitmap, {0, 0, 40, 20}, ResizeType::Tile); });
    for (int x : {0, 16, 32})
        for (int y : {0, 16}) {
            EXPECT_EQ(window.Pixel(x, y), kRed) << x << "," << y;
            EXPECT_EQ(window.Pixel(x + 1, y + 1), kBlue) << x << "," << y;
        }
    EXPECT_EQ(window.Pixel(47, 31), kBlue); // the last tiles reach 48 and 32
    EXPECT_EQ(window.Pixel(48, 5), kBlack);
    EXPECT_EQ(window.Pixel(5, 32), kBlack);

    // A clip that starts inside the second column: the first column is skipped, the second
    // is cut by the scissor.
    Clear();
    // The clip covers x 20 to 63. The second column still starts at 16, so its red corner is cut
    // off and 20 shows blue; the tile origin does not move with the clip.
    Frame({20, 0, 44, 48}, [&] { renderer->DrawBitmap(bitmap, {0, 0, 40, 20}, ResizeType::Tile); });
    EXPECT_EQ(window.Pixel(19, 5), kBlack);
    EXPECT_EQ(window.Pixel(20, 5), kBlue);
    EXPECT_EQ(window.Pixel(32, 16), kRed);
}

TEST_F(GLRendererTest, TheBitmapsOwnSizeDrawsOneUnscaledQuadWhateverTheResizeType) {
    const ConstRCPtr<LBitmap> bitmap = CornerBitmap();
    // 9 is no known resize type, yet it is accepted here because a destination of the bitmap's own
    // size is handled before the type matters. With another size it throws, as the test of unknown
    // types shows.
    for (LONG type : {0, 1, 2, 9}) {
        Clear();
        WholeFrame([&] { renderer->DrawBitmap(bitmap, {5, 5, 16, 16}, ResizeType(type)); });
        EXPECT_EQ(window.Pixel(5, 5), kRed) << type;
        EXPECT_EQ(window.Pixel(20, 20), kBlue) << type;
        EXPECT_EQ(window.Pixel(21, 21), kBlack) << type;
        EXPECT_EQ(window.Pixel(4, 4), kBlack) << type;
    }
    Clear();
    // The margins are (41 - 16) / 2 = 12.5 and (21 - 16) / 2 = 2.5; the fractions are dropped, so
    // the bitmap starts at 12, 2 on whole pixels.
    WholeFrame([&] { renderer->DrawBitmap(bitmap, {0, 0, 41, 21}, ResizeType::Center); });
    EXPECT_EQ(window.Pixel(12, 2), kRed);
    EXPECT_EQ(window.Pixel(11, 2), kBlack);
}

// An image wider than the largest texture is scaled into it: the caller's source rectangle, in
// the bitmap's own pixels, still names the same part of the image.
TEST_F(GLRendererTest, ARescaledTextureDrawsTheSourceRectangleOfTheImage) {
    RCPtr<LBitmap> wide = LBitmap::CreateFilledBitmap({20000, 2}, kRedColor);
    {
        LBitmapData data(ConstRCPtr<LBitmap>(wide),
                         Gdiplus::ImageLockModeRead | Gdiplus::ImageLockModeWrite);
        // The left 10000 columns stay red and the right 10000 turn blue, so the place of the
        // colour change tells which part of the image was drawn.
        for (ULONG y = 0; y < 2; ++y)
            for (ULONG x = 10000; x < 20000; ++x)
                *data.GetPixelAddress(x, y) = static_cast<LONG>(0xFF0000FFu);
    }
    const ConstRCPtr<LBitmap> whole(wide);
    // The boundary is where image column 10000 lands. For the quarter, which spans 7500 to 12499,
    // that is (10000 - 7500) / 5000 * 40 = 20. A source rectangle applied to the scaled texture
    // without conversion would shift it.
    const struct {
        const char* name;
        ConstRCPtr<LBitmap> bitmap;
        LONG width;
        LONG boundary; // first blue column
    } cases[] = {
        {"the whole image into 200", whole, 200, 100},
        {"its left half into 50", ConstRCPtr<LBitmap>(wide->CreateSubBitmap(0, 0, 10000, 2)), 50,
         50},
        {"its right half into 50", ConstRCPtr<LBitmap>(wide->CreateSubBitmap(10000, 0, 10000, 2)),
         50, 0},
        {"a quarter across the middle into 40",
         ConstRCPtr<LBitmap>(wide->CreateSubBitmap(7500, 0, 5000, 2)), 40, 20},
    };
    // The fixture's window is only 64 pixels wide, so a strip of 200 is made for the same
    // renderer, with a render context of its own.
    TestWindow strip(200, 2);
    RCPtr<LRenderContextInfo> stripContext;
    ASSERT_EQ(renderer->InitRenderContextInfo({0, 0, 200, 2}, strip.Get(), false, stripContext),
              S_OK);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RenderFrame(renderer, stripContext, {0, 0, 200, 2}, [&] {
            renderer->FillRect({0, 0, 200, 2}, kRedColor, false);
            renderer->DrawBitmap(c.bitmap, {0, 0, c.width, 2}, ResizeType::Stretch);
        });
        std::string wrong;
        for (LONG x = 0; x < c.width; ++x)
            if (strip.Pixel(x, 1) != (x < c.boundary ? kRed : kBlue))
                wrong += std::to_string(x) + " ";
        EXPECT_EQ(wrong, "");
        // Where the strip has a column past the destination, it must still be clear. The first
        // case fills all 200 columns and has none.
        if (c.width < 200) {
            EXPECT_EQ(strip.Pixel(c.width, 1), kBlack);
        }
    }
}

TEST_F(GLRendererTest, ANullBitmapOrAnUnknownResizeTypeThrows) {
    // The exceptions are caught inside the draw callback: one that escaped would skip the PopState
    // and RenderFinish calls of RenderFrame and leave the frame open. The texts are compared after
    // the frame.
    std::string nullBitmap, unknownType;
    WholeFrame([&] {
        try {
            renderer->DrawBitmap(nullptr, {0, 0, 16, 16}, ResizeType::Stretch);
        } catch (const std::exception& error) {
            nullBitmap = error.what();
        }
        try {
            // The width of 17 is deliberate: at 16 x 16 the destination would equal the bitmap's
            // size and the unknown type would be drawn without complaint.
            renderer->DrawBitmap(CornerBitmap(), {0, 0, 17, 16}, ResizeType(9));
        } catch (const std::logic_error& error) {
            unknownType = error.what();
        }
    });
    // The whole text is compared, function and source position included, so a change to any part
    // of the message breaks this test.
    EXPECT_EQ(nullBitmap, "Failed Result : VXRESULT = 80070057 : VX::LGLRenderer::DrawBitmap : "
                          "Renderer\\OpenGL\\GLRenderer : Line 1102");
    EXPECT_EQ(unknownType,
              "Logic Error : Invalid ResizeType passed to DrawBitmap! : "
              "VX::LGLRenderer::DrawBitmap : Renderer\\OpenGL\\GLRenderer : Line 1152");
}

TEST_F(GLRendererTest, CachedGeometryIsCompiledOnceAndReplayedUntilItChanges) {
    PolylineT<float> square = Square(4, 4, 10);
    // The compile count is shared by all display lists of the process, so only differences from
    // this start value mean anything.
    const ULONG start = LGLDisplayList::GetCompileCount();
    // Each fill starts from a cleared window, so a pixel found red was drawn by this call and not
    // left by an earlier one, which matters when a list is replayed.
    auto fill = [&](bool useCache) {
        Clear();
        WholeFrame([&] { renderer->FillPolygon(square, kRedColor, {2, 0}, {1, 1}, useCache); });
    };
    fill(true);
    EXPECT_EQ(LGLDisplayList::GetCompileCount() - start, 1u);
    // The square's 4 to 13 moves by 2 in x only, to columns 6 to 15 and rows 4 to 13.
    EXPECT_EQ(window.Pixel(6, 4), kRed); // moved by the translation
    EXPECT_EQ(window.Pixel(5, 4), kBlack);
    fill(true);
    EXPECT_EQ(LGLDisplayList::GetCompileCount() - start, 1u);
    EXPECT_EQ(window.Pixel(15, 13), kRed); // replayed
    EXPECT_EQ(window.Pixel(16, 13), kBlack);

    // A change seen by the outline drops the fill's list too: the next fill shows the new shape.
    square.SetPoints({{4, 4}, {24, 4}, {24, 24}, {4, 24}});
    // The outline compiles a list of its own, the second. As it notices the new points first, it
    // must also invalidate the fill's list; otherwise the next fill would replay the old 10-pixel
    // square, and 25, 23 would stay black.
    WholeFrame([&] { renderer->DrawPolygonVariant(square, kBlueColor, {0, 0}, {1, 1}, true); });
    EXPECT_EQ(LGLDisplayList::GetCompileCount() - start, 2u);
    fill(true);
    EXPECT_EQ(LGLDisplayList::GetCompileCount() - start, 3u);
    EXPECT_EQ(window.Pixel(25, 23), kRed);

    // Without the cache nothing is compiled and the entry goes.
    fill(false);
    // An uncached fill draws directly, so the count stays at 3. It also discards the cached entry,
    // which is why the cached fill after it compiles a fourth list although the points are
    // unchanged.
    EXPECT_EQ(LGLDisplayList::GetCompileCount() - start, 3u);
    EXPECT_EQ(window.Pixel(25, 23), kRed);
    fill(true);
    EXPECT_EQ(LGLDisplayList::GetCompileCount() - start, 4u);

    // Scaled: the geometry's coordinates are multiplied before the translation.
    Clear();
    // Square(1, 1, 4) spans 1 to 5; scaled by 2 and 3 it covers x 2 to 9 and y 3 to 14.
    WholeFrame([&] { renderer->FillPolygon(Square(1, 1, 4), kBlueColor, {0, 0}, {2, 3}, false); });
    EXPECT_EQ(window.Pixel(2, 3), kBlue);
    EXPECT_EQ(window.Pixel(9, 14), kBlue);
    EXPECT_EQ(window.Pixel(10, 14), kBlack);
    EXPECT_EQ(window.Pixel(9, 15), kBlack);
}

TEST_F(GLRendererTest, ColourRectanglesAreScaledAndFilledFromTheLastToTheFirst) {
    ColorRectListT<float> list;
    list.AddRect({0, 0, 10, 10}, 0xFFFF0000);
    list.AddRect({5, 5, 10, 10}, 0xFF0000FF);
    // Scaled by 2 and moved by 1, the first rectangle covers 1 to 20 and the second 11 to 30. They
    // overlap from 11 to 20, where the drawing order decides the colour.
    list.SetScale(2, 2);
    const ULONG start = LGLDisplayList::GetCompileCount();
    for (int frame = 0; frame < 2; ++frame) {
        Clear();
        WholeFrame([&] { renderer->FillColorRectList(list, {1, 1}, true); });
        EXPECT_EQ(window.Pixel(1, 1), kRed);
        EXPECT_EQ(window.Pixel(20, 20), kRed); // the first rectangle is drawn last, on top
        EXPECT_EQ(window.Pixel(21, 21), kBlue);
        EXPECT_EQ(window.Pixel(30, 30), kBlue);
        EXPECT_EQ(window.Pixel(31, 31), kBlack);
        EXPECT_EQ(window.Pixel(0, 0), kBlack);
    }
    // Two frames but one compile: the second frame replays the list, and the pixel checks in the
    // loop hold for the replay too.
    EXPECT_EQ(LGLDisplayList::GetCompileCount() - start, 1u);
}

TEST_F(GLRendererTest, ClearingLeavesTransparentBlackAndRestoresTheClip) {
    WholeFrame([&] {
        // The window is filled with opaque white first, so cleared pixels differ from untouched
        // ones in alpha as well as colour.
        renderer->FillRect({0, 0, kWidth, kHeight}, {1, 1, 1, 1}, true);
        renderer->PushTranslate({2, 2}); // the origin moves the cleared rectangle
        // The translation puts the rectangle at 10, 10, and its size of 20 makes 29 the last
        // cleared pixel; 9 and 30 must stay white.
        renderer->FillRect({8, 8, 20, 20}, kRedColor, false);
        EXPECT_EQ(BackPixel(10, 10), 0x00000000u);
        EXPECT_EQ(BackPixel(29, 29), 0x00000000u);
        EXPECT_EQ(BackPixel(9, 9), 0xFFFFFFFFu);
        EXPECT_EQ(BackPixel(30, 30), 0xFFFFFFFFu);
        // The scissor is the whole clip again.
        renderer->FillRect({-2, -2, kWidth, kHeight}, {0, 1, 0, 1}, true);
        EXPECT_EQ(BackPixel(0, 0), 0xFF00FF00u);
        EXPECT_EQ(BackPixel(15, 15), 0xFF00FF00u);
        renderer->PopState();
    });
}

TEST_F(GLRendererTest, ANestedFrameGivesBackTheOuterViewportAndClip) {
    TestWindow small(32, 16);
    RCPtr<LRenderContextInfo> inner;
    // The inner context belongs to another window but to the same renderer, so beginning its frame
    // replaces the current context and viewport that the outer frame is using.
    renderer->InitRenderContextInfo({0, 0, 32, 16}, small.Get(), false, inner);
    Clear();
    WholeFrame([&] {
        RenderFrame(renderer, inner, {0, 0, 32, 16}, [&] {
            renderer->FillRect({0, 0, 32, 16}, kBlueColor, true);
        });
        GLint viewport[4] = {0, 0, 0, 0};
        glGetIntegerv(GL_VIEWPORT, viewport);
        EXPECT_EQ(viewport[2], kWidth);
        EXPECT_EQ(viewport[3], kHeight);
        // This rectangle lies wholly outside the inner frame's 32 x 16, so a viewport or clip left
        // over from that frame would hide or misplace it.
        renderer->FillRect({50, 40, 10, 5}, kRedColor, true);
    });
    EXPECT_EQ(small.Pixel(31, 15), kBlue);
    EXPECT_EQ(window.Pixel(50, 40), kRed);
    EXPECT_EQ(window.Pixel(59, 44), kRed);
    EXPECT_EQ(window.Pixel(60, 44), kBlack);
}

TEST_F(GLRendererTest, UnusedCacheEntriesArePurgedWithTheirListsAfterThePeriod) {
    // An entry goes at a purge only if it was not used since the purge before. b, last drawn at
    // 1000, therefore survives the first purge and goes at the second, while a is drawn again at
    // 300002, after the first, and stays.
    PolylineT<float> a = Square(0, 0, 4), b = Square(8, 0, 4);
    auto draw = [&](ULONG now, bool drawA, bool drawB) {
        app->SetMilliseconds(now);
        WholeFrame([&] {
            if (drawA)
                renderer->FillPolygon(a, kRedColor, {0, 0}, {1, 1}, true);
            if (drawB)
                renderer->FillPolygon(b, kRedColor, {0, 0}, {1, 1}, true);
        });
    };
    const ULONG start = LGLDisplayList::GetCompileCount();
    draw(1000, true, true);    // a gets list 1, b list 2
    draw(300001, true, false); // a purge: nothing is older than the first mark
    draw(300002, true, false);
    draw(600001, false, false); // 299999 ms after the last purge: none
    draw(600002, false, false); // b, unused since the previous purge, goes
    EXPECT_EQ(LGLDisplayList::GetCompileCount() - start, 2u);
    // glIsList needs a current context, hence the frame. The names 1 and 2 rely on a and b being
    // the first lists this test's renderer allocates, in that order.
    WholeFrame([&] {
        EXPECT_TRUE(glIsList(1));
        EXPECT_FALSE(glIsList(2)); // deleted in GL, not only dropped
    });
    // a is replayed and only b is compiled again, which makes three in all.
    draw(600003, true, true);
    EXPECT_EQ(LGLDisplayList::GetCompileCount() - start, 3u);
}

TEST_F(GLRendererTest, TheClockMayWrapBetweenPurges) {
    // The clock is set before the renderer is made, because its first period counts from its
    // creation. 0xFFFFFF00 lies 0x100 ms before the 32-bit clock wraps to 0.
    app->SetMilliseconds(0xFFFFFF00u);
    RCPtr<LGLRenderer> late(new LGLRenderer(nullptr, window.Get()));
    PolylineT<float> a = Square(0, 0, 4), b = Square(8, 0, 4);
    auto draw = [&](ULONG now, bool drawB) {
        app->SetMilliseconds(now);
        RenderFrame(late, context, {0, 0, kWidth, kHeight}, [&] {
            late->FillPolygon(a, kRedColor, {0, 0}, {1, 1}, true);
            if (drawB)
                late->FillPolygon(b, kRedColor, {0, 0}, {1, 1}, true);
        });
    };
    const ULONG start = LGLDisplayList::GetCompileCount();
    draw(0xFFFFFF01u, true);
    // The times after the wrap subtract those 0x100 ms: 299744 - 0xFFFFFF00 is 300000 in unsigned
    // arithmetic. A purge needs more than 300000, so comparing the times directly instead of their
    // difference would go wrong here.
    draw(300000 - 0x100, false); // exactly 300000 ms later: no purge yet
    draw(300001 - 0x100, false); // first purge
    draw(600002 - 0x100, false); // b goes
    draw(600003 - 0x100, true);
    // Two lists from the first frame and one for b after its purge. A count of 2 would mean that b
    // was never purged, and 4 that a was dropped as well.
    EXPECT_EQ(LGLDisplayList::GetCompileCount() - start, 3u);
}

TEST_F(GLRendererTest, SurfacesComeOnlyFromOffscreenContexts) {
    TestWindow other(32, 16);
    RCPtr<LRenderContextInfo> offscreen;
    // Only the offscreen flag distinguishes this context from the window's; the renderer refuses
    // the latter, and a null one, with E_INVALIDARG instead of throwing.
    renderer->InitRenderContextInfo({0, 0, 32, 16}, other.Get(), true, offscreen);
    Clear();
    WholeFrame([&] {
        EXPECT_EQ(renderer->DrawSurface(context, {0, 0}), E_INVALIDARG);
        EXPECT_EQ(renderer->DrawSurfaceRect(context, {0, 0}, {0, 0, 8, 8}), E_INVALIDARG);
        EXPECT_EQ(renderer->DrawSurfaceRect(nullptr, {0, 0}, {0, 0, 8, 8}), E_INVALIDARG);
        // No image of the offscreen context is kept: a white quad of the rectangle's size.
        EXPECT_EQ(renderer->DrawSurfaceRect(offscreen, {4, 4}, {2, 2, 8, 6}), S_OK);
        EXPECT_EQ(renderer->DrawSurface(offscreen, {0, 0}), S_OK);
        // Drawing a surface must leave the window's context current, or the red rectangle that
        // follows would not reach this window.
        EXPECT_EQ(renderer->GetCurrentContext(), context);
        renderer->FillRect({50, 40, 4, 4}, kRedColor, true);
    });
    // The quad takes its place from the first argument pair and only its size from the rectangle:
    // 8 x 6 at 4, 4 ends at pixel 11, 9. The 2, 2 does not shift it.
    EXPECT_EQ(window.Pixel(4, 4), 0xFFFFFFu);
    EXPECT_EQ(window.Pixel(11, 9), 0xFFFFFFu);
    EXPECT_EQ(window.Pixel(12, 10), kBlack);
    EXPECT_EQ(window.Pixel(50, 40), kRed);
}

TEST_F(GLRendererTest, AFailingMakeCurrentShowsOneBoxAndTheFrameMakesNoGLCall) {
    Clear();
    {
        // The fault lasts as long as this object, so wglMakeCurrent works again once the scope
        // closes. The window was cleared before it, which gives the black pixel check a known
        // start.
        plat::ScopedUserFault failing("wglMakeCurrent", plat::FaultPlan::Always());
        // Two frames fail but only one box is expected below: the error is reported once, not at
        // each frame.
        for (int frame = 0; frame < 2; ++frame) {
            WholeFrame([&] {
                renderer->FillRect({0, 0, kWidth, kHeight}, kRedColor, true);
                renderer->DrawBitmap(CornerBitmap(), {0, 0, 16, 16}, ResizeType::Stretch);
            });
            EXPECT_FALSE(renderer->GetCurrentContext());
            // The clip pushed and popped by RenderFrame must stay balanced even without a current
            // context, or saved states would pile up with each failed frame.
            EXPECT_EQ(context->GetSavedStateCount(), 0);
        }
        EXPECT_EQ(window.Pixel(30, 30), kBlack);
    }
    std::vector<plat::MessageBoxCall> boxes = plat::TakeMessageBoxCalls();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].owner, nullptr);
    EXPECT_EQ(boxes[0].caption, u"OpenGL Error");
    EXPECT_EQ(boxes[0].type, 0x30u);
    WCHAR system[256] = {};
    // The system's own wording for error 6 is fetched at run time and not written out, so the
    // expected text follows the platform's message table.
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, ERROR_INVALID_HANDLE,
                                        0, system, 256, nullptr);
    EXPECT_EQ(boxes[0].text, u"wglMakeCurrent failed with error 6: " +
                                 std::u16string(system, length) +
                                 u".Updating your video card driver, with the latest driver "
                                 u"from the manufacturer of your video card, may solve this "
                                 u"issue.");
    // With the fault gone the same renderer and context draw again, so a failed frame does not
    // disable the renderer for good.
    WholeFrame([&] { renderer->FillRect({0, 0, kWidth, kHeight}, kRedColor, true); });
    EXPECT_EQ(window.Pixel(30, 30), kRed);
}

} // namespace
} // namespace VX::test
