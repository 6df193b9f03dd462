// The GDI+ renderer and its render contexts, read through an offscreen window's frame buffer:
// surfaces, presenting dirty rectangles, bitmaps and their cache, fills, paths, surfaces, text,
// a whole frame end to end, and bad input.
#include "VXFramework/Renderer/Gdi/GDIRenderer.h"
#include "platform/base/UserFaults.h"
#include "platform/gdiplus/Gdiplus.h"
#include "platform/user32/Testing.h"
#include "tests/VXFramework/ExceptionMessage.h"
#include "tests/support/Printers.h"
#include "tests/support/RenderKit.h"
#include "tests/support/TestFrameworkApp.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace VX {
namespace {

using test::MessageOf;

// Drives the renderer through whole frames on a 300 by 200 window and judges the result by pixels.
// A test hands its drawing to the fixture's frame helper, which fills the context's dirty list,
// starts the context, pushes the clip, draws, pops and finishes; the test then reads the window,
// or a context's front surface where alpha or unpresented content matters. Build counters on the
// renderer show whether cached bitmaps and paths were reused. The application object supplies the
// clock and the renderer that fonts ask for metrics, so both are set up before a test body runs.
constexpr DWORD kWhite = 0xFFFFFFFF;
constexpr DWORD kRed = 0xFFFF0000;
constexpr DWORD kBlue = 0xFF0000FF;
constexpr DWORD kGreen = 0xFF00FF00;

LColorF Argb(DWORD argb) {
    return LColorF::FromARGB(argb);
}

// Reaches the surfaces and the graphics object, which the tests can't get through the general
// context type.
RCPtr<LGDIRenderContextInfo> Gdi(const RCPtr<LRenderContextInfo>& context) {
    return RCPtr<LGDIRenderContextInfo>::DynamicCast(context);
}

// A pixel of a GDI+ bitmap as 0xAARRGGBB (un-premultiplied).
DWORD BitmapPixel(Gdiplus::Bitmap* bitmap, int x, int y) {
    Gdiplus::Color color;
    // A failed read yields a value that none of the tests expects, so it shows up as a mismatch
    // and can't pass for transparent black.
    return bitmap->GetPixel(x, y, &color) == Gdiplus::Ok ? color.GetValue() : 0xDEADBEEF;
}

// Owns one window context and the renderer that made it. Tests add offscreen contexts of their own
// or replace the renderer, and the frame helper uses whichever renderer the member holds at that
// moment.
class GdiRendererTest : public ::testing::Test {
protected:
    static constexpr ULONG kStart = 1000;

    GdiRendererTest() {
        // The clock is set before the renderer is made, so the renderer's whole life runs on a
        // known time; the cache purge test keeps the same order.
        app->SetMilliseconds(kStart);
        renderer = RCPtr<LGDIRenderer>(new LGDIRenderer());
        app->SetRenderer(renderer);
        EXPECT_EQ(renderer->InitRenderContextInfo({0, 0, 300, 200}, window.Get(), false, context),
                  S_OK);
    }
    ~GdiRendererTest() override {
        // The application's reference goes first, so that the renderer can be released with the
        // fixture's members. Faults and display settings reach beyond one fixture, and a leftover
        // 120 DPI or bitmap fault would change the next test.
        app->SetRenderer(nullptr);
        plat::ClearUserFaults();
        plat::ResetDisplay();
    }

    // A frame as a window host runs it: the dirty list, RenderStart, the absolute push of the
    // viewport clipped to the dirty bounds, the drawing, PopState, RenderFinish.
    void Frame(const std::vector<RECT>& dirty, const std::function<void()>& draw = {},
               const RCPtr<LRenderContextInfo>& target = nullptr) {
        // Without a target the frame goes to the fixture's window context.
        const RCPtr<LRenderContextInfo>& ctx = target ? target : context;
        LRectList& list = ctx->GetDirtyList();
        // The list belongs to the context and is filled by hand here, so rectangles from an
        // earlier frame must go before the new ones are added.
        list.Clear();
        for (const RECT& r : dirty)
            list.AddRect(r);
        RECT bounds{};
        list.GetBounds(bounds);
        const RectT<LONG>& viewport = ctx->GetViewport();
        // RECT holds edges while the clip holds a position and a size: {100, 60, 110, 64} becomes
        // x 100, y 60, width 10, height 4.
        RectT<double> clip{static_cast<double>(bounds.left), static_cast<double>(bounds.top),
                           static_cast<double>(bounds.right - bounds.left),
                           static_cast<double>(bounds.bottom - bounds.top)};
        // Cuts the clip to the viewport in the viewport's own coordinates, which start at 0, 0.
        // The viewport is a reference into the context, but a draw callback that changes it runs
        // after the last use here.
        IntersectRect(clip, clip,
                      RectT<double>{0, 0, static_cast<double>(viewport.width),
                                    static_cast<double>(viewport.height)});
        renderer->RenderStart(ctx);
        renderer->PushClipRect(
            {0, 0, static_cast<double>(viewport.width), static_cast<double>(viewport.height)}, clip,
            nullptr, false);
        if (draw)
            draw();
        // Undoes the clip push, so the callback must leave its own pushes balanced or this would
        // pop the wrong state.
        renderer->PopState();
        renderer->RenderFinish(ctx);
    }
    // Blending is on, so the fill obeys the current translation and clip. Filling the default
    // rectangle in a frame with a small dirty area therefore doesn't repaint the whole surface.
    void Fill(DWORD argb, RectT<LONG> rect = {0, 0, 300, 200}) {
        renderer->FillRect(rect, Argb(argb), true);
    }
    // Every window pixel is `inside` where the predicate holds, else `outside` (RGB compared).
    void ExpectWindow(const std::function<bool(int, int)>& inside, DWORD in, DWORD out) {
        // Each wrong pixel is counted but just the first five are reported; a wholly wrong window
        // would otherwise print 60000 failures.
        int failures = 0;
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 300; ++x) {
                // Window pixels carry no alpha, so the top byte of the expected colour is masked
                // off: 0xFFFF0000 is compared as 0xFF0000.
                const DWORD expected = (inside(x, y) ? in : out) & 0xFFFFFF;
                if (window.Pixel(x, y) != expected && ++failures <= 5)
                    ADD_FAILURE() << "pixel " << x << ", " << y << ": " << std::hex
                                  << window.Pixel(x, y) << " not " << expected;
            }
    }

    // Declared first, so it is destroyed last: GDI+ has to be running until the context's surfaces
    // and the renderer's cached bitmaps are gone.
    test::GdiplusSession gdiplus;
    RCPtr<test::TestFrameworkApp> app = test::TestFrameworkApp::Create();
    test::TestWindow window{300, 200};
    RCPtr<LGDIRenderer> renderer;
    RCPtr<LRenderContextInfo> context;
};

TEST_F(GdiRendererTest, AZeroViewportHasOnePixelSurfaces) {
    RCPtr<LRenderContextInfo> empty;
    // A zero size is accepted and raised to one pixel, because GDI+ can't make an empty bitmap. A
    // surface that failed to be made reports 0, 0 instead, so the two cases stay distinct.
    ASSERT_EQ(renderer->InitRenderContextInfo({0, 0, 0, 0}, window.Get(), false, empty), S_OK);
    EXPECT_EQ(Gdi(empty)->GetFrontSurface()->GetSize(), (PointT<LONG>{1, 1}));
    EXPECT_EQ(Gdi(empty)->GetBackSurface()->GetSize(), (PointT<LONG>{1, 1}));
    int width = 0, height = 0;
    empty->GetMaxViewportSize(&width, &height);
    EXPECT_EQ(width, 4096);
    EXPECT_EQ(height, 4096);
    EXPECT_EQ(renderer->GetRendererType(), 1);
    // The type number passed to the factory is the same one the created renderer reports.
    EXPECT_EQ(LRenderer::Create(1, {0, 0, 1, 1}, nullptr)->GetRendererType(), 1);
}

TEST_F(GdiRendererTest, AWholeRepaintOrAResizeRecreatesBothSurfacesASmallerRepaintKeepsThem) {
    auto gdi = Gdi(context);
    // A mark in both surfaces tells whether they were recreated (new ones are transparent).
    auto mark = [&] {
        // The frames that follow draw nothing, so a surface that is kept still has its mark even
        // where the dirty list covers this pixel.
        for (const auto& surface : {gdi->GetFrontSurface(), gdi->GetBackSurface()})
            surface->GetBitmap()->SetPixel(1, 1, Gdiplus::Color(kRed));
    };
    auto marked = [&](const RCPtr<LGDIRendererOffscreenSurface>& surface) {
        return BitmapPixel(surface->GetBitmap(), 1, 1) == kRed;
    };
    mark();
    Frame({{10, 10, 50, 50}});
    EXPECT_TRUE(marked(gdi->GetFrontSurface()));
    EXPECT_TRUE(marked(gdi->GetBackSurface()));
    // The bounds of these two rectangles equal the viewport, yet the surfaces stay. What counts as
    // a whole repaint is a single rectangle covering the viewport, as in the next frame.
    Frame({{0, 0, 300, 199}, {0, 199, 300, 200}}); // the whole viewport, in two rectangles
    EXPECT_TRUE(marked(gdi->GetFrontSurface()));
    Frame({{0, 0, 300, 200}});
    EXPECT_FALSE(marked(gdi->GetFrontSurface()));
    EXPECT_FALSE(marked(gdi->GetBackSurface()));

    mark();
    window.Resize(400, 200);
    // The new viewport is set while a frame is running, when its surfaces are already in use.
    Frame({{0, 0, 10, 10}}, [&] { renderer->SetViewport({0, 0, 400, 200}); });
    EXPECT_TRUE(marked(gdi->GetFrontSurface())); // the surfaces follow at the next frame
    // The dirty rectangle is small, so the changed size alone is what causes the new surfaces
    // here.
    Frame({{0, 0, 10, 10}});
    EXPECT_FALSE(marked(gdi->GetFrontSurface()));
    EXPECT_FALSE(marked(gdi->GetBackSurface()));
    EXPECT_EQ(gdi->GetFrontSurface()->GetSize(), (PointT<LONG>{400, 200}));
    EXPECT_EQ(gdi->GetBackSurface()->GetSize(), (PointT<LONG>{400, 200}));
}

TEST_F(GdiRendererTest, OnlyTheDirtyRectanglesOfAWindowContextArePresented) {
    Frame({{0, 0, 300, 200}}, [&] { Fill(kWhite); });
    ExpectWindow([](int, int) { return true; }, kWhite, 0);

    RCPtr<LRenderContextInfo> offscreen;
    renderer->InitRenderContextInfo({0, 0, 300, 200}, window.Get(), true, offscreen);
    // The count is taken before the offscreen frame and must not move during it: that frame ends
    // in its front surface and leaves the window white.
    const auto presented = plat::PresentedRectangles();
    Frame(
        {{0, 0, 300, 200}}, [&] { Fill(kRed); }, offscreen);
    EXPECT_EQ(plat::PresentedRectangles(), presented);
    EXPECT_EQ(BitmapPixel(Gdi(offscreen)->GetFrontSurface()->GetBitmap(), 5, 5), kRed);
    ExpectWindow([](int, int) { return true; }, kWhite, 0);

    // The shapes test the edges: a one-pixel column, where right and bottom are exclusive and x
    // 100 is the sole column, and a rectangle ending in the window's last corner.
    const std::vector<RECT> dirty = {{10, 10, 40, 30}, {100, 50, 101, 150}, {250, 180, 300, 200}};
    // The clip pushed for the frame is the bounding box {10, 10, 300, 200}, which also takes in
    // the gaps between the rectangles. The gaps must still show white in the window, so presenting
    // goes rectangle by rectangle and not by the bounds.
    Frame(dirty, [&] { Fill(kBlue); });
    EXPECT_EQ(plat::PresentedRectangles(), presented + 3);
    ExpectWindow(
        [&](int x, int y) {
            for (const RECT& r : dirty)
                if (x >= r.left && x < r.right && y >= r.top && y < r.bottom)
                    return true;
            return false;
        },
        kBlue, kWhite);
}

TEST_F(GdiRendererTest, DrawBitmapNeedsAFrameAndAKnownResizeTypeUnlessTheSizeMatches) {
    ConstRCPtr<LBitmap> logo = LBitmap::GetBitmap(u"::Logo.png");
    ASSERT_TRUE(logo);
    EXPECT_EQ(
        MessageOf([&] {
            // The size matches the bitmap's here, so the missing frame is what makes the call
            // throw.
            renderer->DrawBitmap(logo, {0, 0, 16, 12}, ResizeType::Stretch);
        }),
        "Runtime Error : VX::LGDIRenderer::DrawBitmap : Renderer\\Gdi\\GDIRenderer : Line 562");
    Frame({{0, 0, 300, 200}}, [&] {
        Fill(kWhite);
        // 16 by 12 is the bitmap's own size, so nothing has to be resized and the unknown type is
        // not rejected.
        renderer->DrawBitmap(logo, {20, 30, 16, 12}, static_cast<ResizeType>(7));
        // A null bitmap is skipped without an exception.
        renderer->DrawBitmap(nullptr, {0, 0, 16, 12}, ResizeType::Stretch);
        EXPECT_EQ(MessageOf([&] {
                      // One pixel of extra width makes the resize type matter. The exception is
                      // caught inside the callback, so the frame still reaches its pop and its
                      // finish.
                      renderer->DrawBitmap(logo, {0, 0, 17, 12}, static_cast<ResizeType>(7));
                  }),
                  "Invalid Argument : Invalid ResizeType passed to DrawBitmap. : "
                  "VX::LGDIRenderer::DrawBitmap : Renderer\\Gdi\\GDIRenderer : Line 553");
    });
    EXPECT_EQ(window.Pixel(20 + 3, 30 + 2), 0x302880u);
    // Offset 15, 11 is the last pixel of the 16 by 12 copy; the next check, at offset 16, already
    // sees the white background.
    EXPECT_EQ(window.Pixel(20 + 15, 30 + 11), 0xF0DC80u);
    EXPECT_EQ(window.Pixel(20 + 16, 30), 0xFFFFFFu);
    EXPECT_EQ(window.Pixel(0, 0), 0xFFFFFFu);
}

TEST_F(GdiRendererTest, TileCopiesAndTheTextureBrushGiveTheSamePattern) {
    ConstRCPtr<LBitmap> tile = LBitmap::GetBitmap(u"::Tile.png");
    ASSERT_TRUE(tile);
    Frame({{0, 0, 300, 200}}, [&] {
        Fill(kWhite);
        // The tile is 10 by 10, so a width of 25 takes three columns, the last cut to 5 pixels,
        // and the same holds for the rows.
        renderer->DrawBitmap(tile, {0, 0, 25, 25}, ResizeType::Tile);    // nine copies
        renderer->DrawBitmap(tile, {100, 50, 30, 30}, ResizeType::Tile); // texture brush
    });
    // The expected tile pixel: red and green grow by 25 per pixel within the tile and blue stays
    // at 90. At 12, 3 this gives red 50, green 75 and blue 90, that is 0x324B5A.
    auto tilePixel = [](int x, int y) {
        return DWORD(x % 10 * 25) << 16 | DWORD(y % 10 * 25) << 8 | 90;
    };
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 30; ++x) {
            if (x < 25 && y < 25) {
                ASSERT_EQ(window.Pixel(x, y), tilePixel(x, y)) << x << ", " << y;
            }
            ASSERT_EQ(window.Pixel(100 + x, 50 + y), tilePixel(x, y)) << x << ", " << y;
        }
    EXPECT_EQ(window.Pixel(25, 0), 0xFFFFFFu);
    EXPECT_EQ(window.Pixel(130, 50), 0xFFFFFFu);
    // The cache is keyed by bitmap and drawn size, so 25 by 25 and 30 by 30 make two entries.
    EXPECT_EQ(renderer->GetCachedBitmapBuildCount(), 2u);
}

TEST_F(GdiRendererTest, OneCachedBitmapPerBitmapAndSizeUntilTheSecondPurgeAcrossTheClock) {
    ConstRCPtr<LBitmap> tile = LBitmap::GetBitmap(u"::Tile.png");
    ConstRCPtr<LBitmap> logo = LBitmap::GetBitmap(u"::Logo.png");
    // The second start makes the 32-bit clock wrap between the two purges. After 300001 ms it is
    // still 99999 below its maximum, and the next 300000 ms carry it round to 200000. Ages must
    // come out right across that jump.
    for (ULONG start : {kStart, 0xFFFFFFFFu - 400000}) {
        SCOPED_TRACE(start);
        app->SetMilliseconds(start);
        RCPtr<LGDIRenderer> fresh(new LGDIRenderer());
        // The frame helper draws through this member, so the counts below belong to the new
        // renderer and start from zero, while the context stays the fixture's.
        renderer = fresh;
        Frame({{0, 0, 300, 200}}, [&] {
            renderer->DrawBitmap(tile, {0, 0, 20, 20}, ResizeType::Stretch);
            renderer->DrawBitmap(tile, {40, 0, 20, 20}, ResizeType::Tile); // the same entry
            renderer->DrawBitmap(logo, {80, 0, 16, 12}, ResizeType::Stretch);
        });
        EXPECT_EQ(fresh->GetCachedBitmapBuildCount(), 2u);
        Frame({{0, 0, 1, 1}}, [&] {
            // A new width makes a new entry, although the frame's clip is a single pixel and hides
            // nearly all of the drawing.
            renderer->DrawBitmap(tile, {0, 0, 30, 20}, ResizeType::Stretch);
        });
        EXPECT_EQ(fresh->GetCachedBitmapBuildCount(), 3u);

        app->AdvanceMilliseconds(300001); // first purge: nothing is older than the first mark
        Frame({{0, 0, 1, 1}}, [&] {
            // Drawing the logo again marks it as used after the first purge; the two tile entries
            // are left untouched and so become the ones to go.
            renderer->DrawBitmap(logo, {80, 0, 16, 12}, ResizeType::Stretch);
        });
        app->AdvanceMilliseconds(300000); // not more than the interval: no purge
        Frame({{0, 0, 1, 1}});
        app->AdvanceMilliseconds(1); // second purge: what was not drawn since the first goes
        Frame({{0, 0, 1, 1}});
        Frame({{0, 0, 300, 200}}, [&] {
            // The logo survived, so the count stays at 3; both tile sizes have to be built again,
            // which brings it to 5.
            renderer->DrawBitmap(logo, {80, 0, 16, 12}, ResizeType::Stretch);
            EXPECT_EQ(fresh->GetCachedBitmapBuildCount(), 3u);
            renderer->DrawBitmap(tile, {0, 0, 20, 20}, ResizeType::Stretch);
            renderer->DrawBitmap(tile, {0, 100, 30, 20}, ResizeType::Stretch);
            EXPECT_EQ(fresh->GetCachedBitmapBuildCount(), 5u);
        });
        // The far corner of the 20 by 20 stretch shows the tile's last pixel, 9, 9: 9 * 25 = 225 =
        // 0xE1 for red and green, with blue 90 = 0x5A.
        EXPECT_EQ(window.Pixel(19, 19), 0xE1E15Au); // the rebuilt stretch still draws
    }
}

TEST_F(GdiRendererTest, BlendFalseFillRectWritesUntranslatedUnclippedAndCutToTheSurface) {
    auto gdi = Gdi(context);
    Frame({{0, 0, 300, 200}}, [&] {
        Fill(kWhite);
        // Moves the origin to 50, 50 and clips to one pixel. A fill that obeyed this state would
        // miss the positions checked below, and 60, 60 shows that nothing was translated there.
        renderer->PushClipRect({50, 50, 100, 100}, {0, 0, 1, 1}, nullptr, true);
        // The half-transparent red must arrive with its alpha intact, which proves that it
        // replaces the white and isn't blended over it.
        renderer->FillRect({10, 10, 5, 5}, Argb(0x80FF0000), false);
        // -20 plus 25 ends at 5, so pixels 0 to 4 are written in each direction.
        renderer->FillRect({-20, -20, 25, 25}, Argb(kGreen), false);
        // 190 + 2147483647 doesn't fit in 32 bits, so the size must be cut to the surface without
        // a wrapped bottom edge. What remains is 290 to 299 by 190 to 199.
        renderer->FillRect({290, 190, 1000000, 2147483647}, Argb(kBlue), false);
        // A negative width writes nothing; otherwise the green at 0, 0 would turn red.
        renderer->FillRect({0, 0, -5, 10}, Argb(kRed), false);
        renderer->PopState();
    });
    // Read from the surface and not from the window, whose pixels have lost their alpha.
    Gdiplus::Bitmap* front = gdi->GetFrontSurface()->GetBitmap();
    EXPECT_EQ(BitmapPixel(front, 10, 10), 0x80FF0000u);
    EXPECT_EQ(BitmapPixel(front, 14, 14), 0x80FF0000u);
    EXPECT_EQ(BitmapPixel(front, 15, 15), kWhite);
    EXPECT_EQ(BitmapPixel(front, 60, 60), kWhite);
    EXPECT_EQ(BitmapPixel(front, 0, 0), kGreen);
    EXPECT_EQ(BitmapPixel(front, 4, 4), kGreen);
    EXPECT_EQ(BitmapPixel(front, 5, 5), kWhite);
    EXPECT_EQ(BitmapPixel(front, 299, 199), kBlue);
    EXPECT_EQ(BitmapPixel(front, 289, 199), kWhite);
}

TEST_F(GdiRendererTest, PathsAreBuiltOnceRebuiltAfterAChangeAndDroppedWhenNotKept) {
    PolylineT<float> square({{10, 10}, {30, 10}, {30, 30}, {10, 30}}, 1.0f);
    auto draw = [&](auto operation, bool keep, PointT<float> offset = {0, 0},
                    PointT<float> scale = {1, 1}) {
        // Each call repaints the whole viewport white first, so an edge seen below comes from that
        // call alone.
        Frame({{0, 0, 300, 200}}, [&] {
            Fill(kWhite);
            (renderer.Get()->*operation)(square, Argb(0xFF000000), offset, scale, keep);
        });
    };
    draw(&LRenderer::DrawPolyline, true);
    EXPECT_EQ(renderer->GetPathBuildCount(), 1u);
    // Building the path clears the polyline's changed flag; a set flag is what forces a rebuild at
    // the next draw.
    EXPECT_FALSE(square.IsChanged());
    // Independent segments: top edge and bottom edge only.
    EXPECT_EQ(window.Pixel(20, 10), 0u);
    EXPECT_EQ(window.Pixel(20, 30), 0u);
    EXPECT_EQ(window.Pixel(10, 20), 0xFFFFFFu);
    // The path is shared by the operations: a closed outline draws the cached segments.
    draw(&LRenderer::DrawPolygonVariant, true);
    EXPECT_EQ(renderer->GetPathBuildCount(), 1u);
    EXPECT_EQ(window.Pixel(10, 20), 0xFFFFFFu);

    square.SetChanged();
    draw(&LRenderer::DrawPolygonVariant, true);
    EXPECT_EQ(renderer->GetPathBuildCount(), 2u);
    EXPECT_EQ(window.Pixel(10, 20), 0u); // closed: the left edge too
    EXPECT_EQ(window.Pixel(30, 20), 0u);

    // The factor 2 turns the square from 10..30 into 20..60, and the offset puts it at x 120..160
    // and y 70..110. The checks take a point inside and one just past the left and the right edge.
    draw(&LRenderer::FillPolygon, false, {100, 50}, {2, 2});
    EXPECT_EQ(renderer->GetPathBuildCount(), 2u);   // the kept path, then dropped
    EXPECT_EQ(window.Pixel(100 + 40, 50 + 40), 0u); // scaled about the moved origin
    EXPECT_EQ(window.Pixel(100 + 19, 50 + 40), 0xFFFFFFu);
    EXPECT_EQ(window.Pixel(100 + 61, 50 + 40), 0xFFFFFFu);
    draw(&LRenderer::DrawPolygon, false);
    // The previous call dropped the path, so this one has to build it anew even though the
    // polyline hasn't changed.
    EXPECT_EQ(renderer->GetPathBuildCount(), 3u);
    EXPECT_EQ(window.Pixel(30, 20), 0u); // open: right edge, not the left
    EXPECT_EQ(window.Pixel(10, 20), 0xFFFFFFu);
    EXPECT_EQ(renderer->GetCurrentContext(), nullptr);
    // The offset and scale given to the fill lasted for that call and left nothing behind in the
    // context's state.
    EXPECT_EQ(context->GetCurrentState().offset, (PointT<double>{0, 0}));
}

TEST_F(GdiRendererTest, SurfacesMoveOnlyInOffscreenContexts) {
    RCPtr<LRenderContextInfo> offscreen;
    renderer->InitRenderContextInfo({0, 0, 50, 40}, window.Get(), true, offscreen);
    Frame(
        {{0, 0, 50, 40}},
        [&] {
            Fill(kBlue);
            Fill(kRed, {0, 0, 10, 10});
        },
        offscreen);
    EXPECT_EQ(renderer->DrawSurface(offscreen, {5, 5}), E_FAIL); // no context started
    EXPECT_EQ(renderer->DrawSurfaceRect(offscreen, {0, 0}, {0, 0, 5, 5}), E_FAIL);

    Frame({{0, 0, 300, 200}}, [&] {
        Fill(kWhite);
        // The window context is refused as a source even while it is the current context; the
        // earlier calls failed differently because no frame was running.
        EXPECT_EQ(renderer->DrawSurface(context, {1, 1}), E_INVALIDARG);
        EXPECT_EQ(renderer->DrawSurfaceRect(context, {0, 0}, {0, 0, 5, 5}), E_INVALIDARG);
        // Copies 10 by 10 pixels from 5, 5 to 100, 100. The source is red up to 9, so red lands on
        // 100..104 and blue on 105..109. This must come before the move below, which would change
        // the source.
        EXPECT_EQ(renderer->DrawSurfaceRect(offscreen, {100, 100}, {5, 5, 10, 10}), S_OK);
        // Moves the offscreen content within its own surface: the red square goes from 0..9 to x
        // 5..14 and y 3..12, and what passes the right and bottom edges is lost.
        EXPECT_EQ(renderer->DrawSurface(offscreen, {5, 3}), S_OK);
    });
    EXPECT_EQ(window.Pixel(100, 100), 0xFF0000u);
    EXPECT_EQ(window.Pixel(104, 104), 0xFF0000u);
    EXPECT_EQ(window.Pixel(105, 105), 0x0000FFu);
    EXPECT_EQ(window.Pixel(110, 110), 0xFFFFFFu);

    Gdiplus::Bitmap* moved = Gdi(offscreen)->GetFrontSurface()->GetBitmap();
    EXPECT_EQ(BitmapPixel(moved, 4, 10), 0u); // uncovered: transparent
    EXPECT_EQ(BitmapPixel(moved, 10, 2), 0u);
    EXPECT_EQ(BitmapPixel(moved, 5, 3), kRed);
    EXPECT_EQ(BitmapPixel(moved, 14, 12), kRed);
    EXPECT_EQ(BitmapPixel(moved, 15, 13), kBlue);
    EXPECT_EQ(BitmapPixel(moved, 49, 39), kBlue);
}

TEST_F(GdiRendererTest, FontMetricsFollowTheRoundingRuleAndAMissingFaceFallsBack) {
    for (const char16_t* face : {u"DejaVu Sans", u"Arial"}) {
        int height = 0, ascent = 0, descent = 0;
        EXPECT_EQ(
            renderer->GetFontMetrics(FindOrCreateFont(face, 12, 0), &height, &ascent, &descent),
            S_OK);
        // The height is the descent minus the ascent, 4 - (-15) = 19, as the ascent is negative,
        // measured upwards from the baseline. Both face names must give the same figures.
        EXPECT_EQ(height, 19);
        EXPECT_EQ(ascent, -15);
        EXPECT_EQ(descent, 4);
    }
    // Through the font, from the application's renderer.
    ConstRCPtr<LFont> font = FindOrCreateFont(u"Arial", 12, 0);
    EXPECT_EQ(font->GetLineHeight(), 19);
    EXPECT_EQ(font->GetAscent(), -15);
}

TEST_F(GdiRendererTest, MeasureStringCountsTrailingSpacesAndScalesForTheScreen) {
    ConstRCPtr<LFont> font = FindOrCreateFont(u"Arial", 12, 0);
    // Empty text gives an all-zero rectangle, without even the height of a line.
    EXPECT_EQ(renderer->MeasureString(u"", font), (RectT<float>{0, 0, 0, 0}));
    const RectT<float> ab = renderer->MeasureString(u"ab", font);
    const RectT<float> spaced = renderer->MeasureString(u"ab  ", font);
    EXPECT_EQ(ab.x, 0);
    EXPECT_EQ(ab.y, -15);
    EXPECT_EQ(ab.height, 19);
    EXPECT_GT(ab.width, 10);
    EXPECT_GT(spaced.width, ab.width + 4);
    const RectT<float> sans =
        renderer->MeasureString(u"ab", FindOrCreateFont(u"DejaVu Sans", 12, 0));
    EXPECT_EQ(sans, ab);

    plat::SetScreenDpi(120);
    // Made after the DPI change, whereas the fixture's renderer was made before it.
    RCPtr<LGDIRenderer> scaled(new LGDIRenderer());
    const RectT<float> at120 = scaled->MeasureString(u"ab", font);
    // 0.8 is 96 / 120. A width of 20 at the normal DPI would become 0.8 * 20 + 3 = 19. The height
    // is not scaled.
    EXPECT_EQ(at120.width, static_cast<float>(RoundToLong(0.8 * ab.width + 3)));
    EXPECT_EQ(at120.height, 19);
}

TEST_F(GdiRendererTest, DrawTextInkLiesInTheLineBoxFromOneAboveThePosition) {
    ConstRCPtr<LFont> font = FindOrCreateFont(u"DejaVu Sans", 12, 0);
    Frame({{0, 0, 300, 200}}, [&] {
        Fill(kWhite);
        renderer->DrawText(u"Hgjy|", font, {20, 30}, Argb(0xFF000000));
    });
    const int lineHeight = font->GetLineHeight();
    // Top starts at the window's height and bottom at 0, so the first inked pixel replaces both.
    int inked = 0, top = 200, bottom = 0;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 300; ++x)
            if (window.Pixel(x, y) != 0xFFFFFFu) {
                ++inked;
                top = std::min(top, y);
                bottom = std::max(bottom, y);
                EXPECT_GE(x, 20);
            }
    // Without a minimum of ink the position checks could pass on an empty window.
    EXPECT_GT(inked, 40);
    EXPECT_GE(top, 29);
    // With a line height of 19 the ink must stay in rows 29 to 47.
    EXPECT_LT(bottom, 29 + lineHeight);
    EXPECT_LE(top, 29 + 5); // the capital reaches near the line's top
}

TEST_F(GdiRendererTest, AFrameEndToEndAndASmallRepaint) {
    ConstRCPtr<LBitmap> atlas = LBitmap::GetBitmap(u"::Atlas.png");
    ASSERT_TRUE(atlas);
    RCPtr<LBitmap> red = atlas->CreateSubBitmap(0, 0, 10, 10);
    RCPtr<LBitmap> green = atlas->CreateSubBitmap(10, 0, 10, 10);
    RCPtr<LBitmap> blue = atlas->CreateSubBitmap(0, 10, 10, 10);
    ConstRCPtr<LFont> font = FindOrCreateFont(u"DejaVu Sans", 10, 1);
    auto scene = [&] {
        Fill(0xFFE0E0E0);
        {
            // Rectangle and clip are in the parent's coordinates.
            CAutoClip panel(renderer, {20, 20, 120, 80}, {20, 20, 120, 80}, nullptr);
            renderer->DrawBitmap(red, {0, 0, 120, 80}, ResizeType::Stretch);
            renderer->DrawFilledRect({10, 10, 30, 20}, Argb(0xFF202020), Argb(kWhite), 1.0f);
            // These coordinates are relative to the panel, so the part starts at 80, 60 in the
            // window. Its 100 by 100 size would reach 180, 160, but the panel ends it at 140, 100.
            CAutoClip part(renderer, {60, 40, 100, 100}, {60, 40, 100, 100},
                           nullptr); // cut by the panel
            renderer->DrawBitmap(green, {0, 0, 100, 100}, ResizeType::Tile);
        }
        {
            CAutoClip panel(renderer, {160, 20, 100, 60}, {160, 20, 100, 60}, nullptr);
            renderer->DrawBitmap(blue, {0, 0, 100, 60}, ResizeType::Center);
            renderer->DrawText(u"Tavrin", font, {5, 5}, Argb(0xFF000000));
        }
    };
    Frame({{0, 0, 300, 200}}, scene);
    EXPECT_TRUE(window.DumpPng(test::TestOutputFile("GdiRendererTest.EndToEnd.png")));
    EXPECT_EQ(window.Pixel(0, 0), 0xE0E0E0u);
    EXPECT_EQ(window.Pixel(20, 20), 0xFFFFFFu); // the stretched sub-bitmap's white corner, x12
    // The 10 by 10 source is stretched 12 times across and 8 times down, so its white corner pixel
    // covers 20..31 by 20..27 and red starts at 32, 28.
    EXPECT_EQ(window.Pixel(31, 27), 0xFFFFFFu);
    EXPECT_EQ(window.Pixel(32, 28), 0xFF0000u);
    EXPECT_EQ(window.Pixel(35, 35), 0x202020u); // the filled rectangle
    EXPECT_EQ(window.Pixel(30, 30), 0xFFFFFFu); // its border
    EXPECT_EQ(window.Pixel(80, 60), 0xFFFFFFu); // each tile's white corner
    EXPECT_EQ(window.Pixel(90, 70), 0xFFFFFFu);
    EXPECT_EQ(window.Pixel(91, 71), 0x00FF00u);
    EXPECT_EQ(window.Pixel(139, 99), 0x00FF00u);
    EXPECT_EQ(window.Pixel(140, 99), 0xE0E0E0u); // clipped to the panel
    EXPECT_EQ(window.Pixel(139, 100), 0xE0E0E0u);
    EXPECT_EQ(window.Pixel(205, 45), 0xFFFFFFu); // centred: (100 - 10) / 2, (60 - 10) / 2
    EXPECT_EQ(window.Pixel(214, 54), 0x0000FFu);
    EXPECT_EQ(window.Pixel(204, 45), 0xE0E0E0u);
    int ink = 0;
    // The text is placed at 165, 25 in window coordinates and ink may start one row higher.
    // Stopping before row 45 keeps the centred blue bitmap out of the count.
    for (int y = 24; y < 45; ++y)
        for (int x = 165; x < 260; ++x)
            ink += window.Pixel(x, y) != 0xE0E0E0u;
    EXPECT_GT(ink, 50);

    // A second frame with one small dirty rectangle changes only that rectangle.
    std::vector<DWORD> before;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 300; ++x)
            before.push_back(window.Pixel(x, y));
    // The scene is drawn in full and then covered with blue, so any leak past the 10 by 4
    // rectangle would show as a difference from the saved pixels.
    Frame({{100, 60, 110, 64}}, [&] {
        scene();
        Fill(kBlue);
    });
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 300; ++x) {
            const bool dirty = x >= 100 && x < 110 && y >= 60 && y < 64;
            ASSERT_EQ(window.Pixel(x, y), dirty ? 0x0000FFu : before[y * 300 + x])
                << x << ", " << y;
        }
}

TEST_F(GdiRendererTest, RenderFinishChecksBeforeItPresents) {
    RCPtr<LRenderContextInfo> offscreen;
    renderer->InitRenderContextInfo({0, 0, 50, 50}, window.Get(), true, offscreen);
    context->GetDirtyList().AddRect(0, 0, 300, 200);
    renderer->RenderStart(context);
    Fill(kGreen);
    // Starts a second context inside the first, which the frame helper can't do, so the calls are
    // made by hand.
    renderer->RenderStart(offscreen);
    // Contexts finish in reverse order of starting. Finishing the outer one first throws and must
    // leave both the current context and the window as they were.
    EXPECT_THROW(renderer->RenderFinish(context), std::runtime_error);
    EXPECT_EQ(renderer->GetCurrentContext(), offscreen);
    EXPECT_EQ(renderer->RenderFinish(offscreen), S_OK);
    EXPECT_EQ(window.Pixel(5, 5), 0u); // nothing presented yet
    EXPECT_EQ(renderer->RenderFinish(context), S_OK);
    EXPECT_EQ(window.Pixel(5, 5), 0x00FF00u);
    // The context is no longer started, so a second finish throws.
    EXPECT_THROW(renderer->RenderFinish(context), std::runtime_error);
}

TEST_F(GdiRendererTest, ASurfaceThatCouldNotBeMadeDrawsNothingAndIsTriedAgain) {
    ConstRCPtr<LBitmap> logo = LBitmap::GetBitmap(u"::Logo.png");
    Frame({{0, 0, 300, 200}}, [&] { Fill(kWhite); });
    auto gdi = Gdi(context);
    for (bool tooLarge : {true, false}) {
        SCOPED_TRACE(tooLarge);
        std::unique_ptr<plat::ScopedUserFault> fault;
        if (tooLarge)
            Frame({{0, 0, 1, 1}}, [&] { renderer->SetViewport({0, 0, 40000, 200}); });
        else
            fault = std::make_unique<plat::ScopedUserFault>("Bitmap", plat::FaultPlan::Always());
        Frame({{0, 0, 300, 200}}, [&] {
            EXPECT_EQ(gdi->GetFrontSurface()->GetSize(), (PointT<LONG>{0, 0}));
            // With no graphics object, each kind of drawing call below must return without
            // touching it, and the finish must leave the window's old white in place.
            EXPECT_EQ(gdi->GetGraphics(), nullptr);
            Fill(kRed);
            renderer->FillRect({0, 0, 10, 10}, Argb(kRed), false);
            renderer->DrawRect({0, 0, 10, 10}, Argb(kRed), 1);
            renderer->DrawLine({0, 0}, {10, 10}, Argb(kRed), 1);
            renderer->DrawText(u"x", FindOrCreateFont(u"Arial", 9, 0), {0, 0}, Argb(kRed));
            renderer->DrawBitmap(logo, {0, 0, 16, 12}, ResizeType::Stretch);
            ColorRectListT<float> list;
            list.AddRect({0, 0, 5, 5}, kRed);
            renderer->FillColorRectList(list, {0, 0}, true);
        });
        ExpectWindow([](int, int) { return true; }, kWhite, 0);
        if (tooLarge)
            Frame({{0, 0, 1, 1}}, [&] { renderer->SetViewport({0, 0, 300, 200}); });
        // The fault ends before the next frame, so that frame can make its surfaces; in the first
        // round the pointer is empty and this does nothing.
        fault.reset();
        Frame({{0, 0, 300, 200}}, [&] { Fill(kWhite); });
        EXPECT_EQ(gdi->GetFrontSurface()->GetSize(), (PointT<LONG>{300, 200}));
        ExpectWindow([](int, int) { return true; }, kWhite, 0);
    }
}

TEST_F(GdiRendererTest, NegativeSizesAndRectanglesOutsideDrawNothingWrong) {
    ConstRCPtr<LBitmap> atlas = LBitmap::GetBitmap(u"::Atlas.png");
    // Making a sub-bitmap that leaves its owner is not refused; the cut happens when it is drawn.
    RCPtr<LBitmap> outside = atlas->CreateSubBitmap(15, 15, 10, 10); // half outside its owner
    RCPtr<LBitmap> beyond = atlas->CreateSubBitmap(100, 100, 10, 10);
    RCPtr<LRenderContextInfo> offscreen;
    renderer->InitRenderContextInfo({0, 0, 5, 5}, window.Get(), true, offscreen);
    Frame({{0, 0, 300, 200}}, [&] {
        Fill(kWhite);
        renderer->DrawBitmap(atlas, {10, 10, -20, 20}, ResizeType::Stretch);
        renderer->DrawBitmap(atlas, {10, 10, 0, 0}, ResizeType::Tile);
        renderer->DrawBitmap(outside, {50, 50, 10, 10}, ResizeType::Stretch);
        renderer->DrawBitmap(beyond, {70, 50, 30, 30}, ResizeType::Tile);
        renderer->DrawBitmap(beyond, {70, 90, 40, 40}, ResizeType::Center);
        // Negative sizes are not turned round: the pixel at 160, 60, inside the mirrored area
        // 150..200 by 50..100, must stay white.
        renderer->FillRect({200, 100, -50, -50}, Argb(kRed), true);
        renderer->DrawRect({200, 100, -50, 20}, Argb(kRed), 1);
        renderer->FillRect({-2147483647, -2147483647, 2147483647, 2147483647}, Argb(kWhite), true);
        // Positions at the end of the int range, directly and through a far translation.
        renderer->DrawBitmap(atlas, {2147483600, 2147483600, 100, 100}, ResizeType::Center);
        // An offset of 1e12 can't be held in a 32-bit int at all, so converting the translated
        // position needs care as well as adding to it.
        renderer->PushClipRect({1e12, -1e12, 10, 10}, {0, 0, 10, 10}, nullptr, true);
        renderer->DrawBitmap(atlas, {0, 0, 100, 100}, ResizeType::Center);
        // A copy that lands far outside the target still counts as a success.
        EXPECT_EQ(renderer->DrawSurfaceRect(offscreen, {0, 0}, {0, 0, 5, 5}), S_OK);
        renderer->PopState();
        EXPECT_EQ(renderer->DrawSurfaceRect(context, {0, 0}, {-10, -10, 5, 5}), E_INVALIDARG);
    });
    // Only the part of the sub-bitmap inside its owner is drawn (yellow), nothing else.
    EXPECT_EQ(window.Pixel(50, 50), 0xFFFF00u);
    // The sub-bitmap is drawn at its own size, so the 5 by 5 part inside its owner covers 50..54
    // in both directions.
    EXPECT_EQ(window.Pixel(54, 54), 0xFFFF00u);
    EXPECT_EQ(window.Pixel(9, 9), 0xFFFFFFu);
    EXPECT_EQ(window.Pixel(160, 60), 0xFFFFFFu);
    EXPECT_EQ(window.Pixel(75, 55), 0xFFFFFFu);
}

} // namespace
} // namespace VX
