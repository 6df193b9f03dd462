// Every drawing call of the renderer interface, one table for both renderers: each row draws one
// call over a grey window in one whole frame, then checks the areas it must paint (GDI+ to the
// rounding of its blending, OpenGL within the tolerance of the look scene, as texture filtering
// and line smoothing differ) and that every pixel outside the areas it may touch is still grey.
// Where the renderers differ by design (a clear ignores its colour in OpenGL, DrawPolygonVariant
// closes its outline only in GDI+, OpenGL keeps no image of an offscreen surface) an area names
// the renderer it holds for.
#include "tests/support/RenderKit.h"
#include "tests/support/TestFrameworkApp.h"

#include "VXFramework/Renderer/FontRenderer/Font.h"
#include "VXFramework/Renderer/Polyline.h"
#include "VXFramework/Renderer/Renderer.h"
#include "VXFramework/Utilities/Graphics/Bitmap.h"
#include "platform/gdiplus/Gdiplus.h"
#include "platform/wgl/Testing.h"
#include "platform/win32/MessageBox.h"
#include "platform/win32/ShellFolders.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace VX::test {
namespace {

constexpr int kWidth = 80, kHeight = 60;
constexpr std::uint32_t kGrey = 0x666666; // 0.4, exact in 8 bits
constexpr std::uint32_t kRed = 0xFF0000, kGreen = 0x00FF00, kBlue = 0x0000FF;
constexpr std::uint32_t kWhite = 0xFFFFFF, kBlack = 0;
constexpr int kAny = -1; // an area that holds for both renderers
constexpr int kGlTolerance = 48;
constexpr int kGdiTolerance = 1;

const LColorF kRedColor{1, 0, 0, 1};

struct Area {
    RectT<LONG> rect;
    std::uint32_t colour;
    int renderer = kAny;
};

// What one drawing call has to work with.
struct Scene {
    RCPtr<LRenderer> renderer;
    RCPtr<LRenderContextInfo> offscreen; // filled red before the frame
    ConstRCPtr<LFont> font;
    ConstRCPtr<LBitmap> green;  // 8 x 8 green
    ConstRCPtr<LBitmap> corner; // 8 x 8 blue, the top-left pixel red
};

struct Row {
    Row(const char* name, std::function<void(Scene&)> drawing, std::vector<RectT<LONG>> reached,
        std::vector<Area> paints, std::vector<Area> untouched = {},
        RectT<LONG> inked = {0, 0, 0, 0})
        : call(name), draw(std::move(drawing)), reach(std::move(reached)),
          painted(std::move(paints)), bare(std::move(untouched)), ink(inked) {}

    const char* call;
    std::function<void(Scene&)> draw;
    std::vector<RectT<LONG>> reach; // every pixel outside stays grey
    std::vector<Area> painted;      // every pixel inside is the colour
    std::vector<Area> bare;         // every pixel inside stays grey, though within the reach
    RectT<LONG> ink;                // at least 20 pixels inside differ from grey (text)
};

PolylineT<float> TwoSegmentsAndADiagonal() {
    // Segments (10, 10)-(60, 10) and (10, 40)-(60, 40) once the offset (10, 0) is added; as one
    // line, the diagonal (60, 10)-(10, 40) joins them, and closed, (60, 40)-(10, 10) crosses it.
    return PolylineT<float>({{0, 10}, {50, 10}, {0, 40}, {50, 40}}, 3);
}

std::vector<Row> Table() {
    auto polyline = std::make_shared<PolylineT<float>>(TwoSegmentsAndADiagonal());
    auto square = std::make_shared<PolylineT<float>>(
        PolylineT<float>({{0, 0}, {10, 0}, {10, 10}, {0, 10}}, 1));
    auto rects = std::make_shared<ColorRectListT<float>>();
    rects->AddRect({0, 0, 10, 10}, 0xFFFF0000);
    rects->AddRect({20, 0, 10, 10}, 0xFF0000FF);
    // The two horizontal segments' bands, and the diagonal's and closing edge's probes.
    const std::vector<RectT<LONG>> segments{{7, 7, 57, 7}, {7, 37, 57, 7}};
    const std::vector<Area> segmentInk{{{13, 10, 44, 1}, kRed}, {{13, 40, 44, 1}, kRed}};
    const Area middle{{30, 20, 10, 10}, kGrey}; // where the diagonal crosses
    const Area diagonal{{35, 25, 1, 1}, kRed};
    // Points of the closing edge away from the crossing: GDI+ closes the outline, OpenGL not.
    const RectT<LONG> closing[] = {{20, 16, 1, 1}, {25, 19, 1, 1}, {45, 31, 1, 1}};
    auto line = [polyline](void (LRenderer::*call)(const PolylineT<float>&, const LColorF&,
                                                   const PointT<float>&, const PointT<float>&,
                                                   bool)) {
        return [polyline, call](Scene& s) {
            (s.renderer.Get()->*call)(*polyline, kRedColor, {10, 0}, {1, 1}, false);
        };
    };
    std::vector<Area> polygon = segmentInk;
    polygon.push_back(diagonal);
    const std::vector<Area> besideTheDiagonal{{{55, 25, 1, 1}, kGrey}, {{15, 25, 1, 1}, kGrey}};
    std::vector<Area> variant = polygon;
    std::vector<Area> openVariant = besideTheDiagonal;
    for (const RectT<LONG>& point : closing) {
        variant.push_back({point, kRed, kRendererGdiPlus});
        openVariant.push_back({point, kGrey, kRendererOpenGL});
    }
    // The pen's miter joins reach past the corners where the line turns back.
    const std::vector<RectT<LONG>> polygonReach{{2, 2, 70, 46}};
    return {
        {"FillRect",
         [](Scene& s) {
             s.renderer->FillRect({10, 10, 20, 15}, kRedColor, true);
         },
         {{10, 10, 20, 15}},
         {{{10, 10, 20, 15}, kRed}}},
        {"FillRect half transparent",
         [](Scene& s) {
             s.renderer->FillRect({10, 10, 20, 15}, {0, 0, 1, 0.5f}, true);
         },
         {{10, 10, 20, 15}},
         {{{10, 10, 20, 15}, 0x3333B2}}},
        {"FillRect without blending",
         [](Scene& s) {
             s.renderer->FillRect({10, 10, 20, 15}, {0, 1, 0, 1}, false);
         },
         {{10, 10, 20, 15}},
         {{{10, 10, 20, 15}, kGreen, kRendererGdiPlus},
          {{10, 10, 20, 15}, kBlack, kRendererOpenGL}}},
        {"DrawRect",
         [](Scene& s) {
             s.renderer->DrawRect({10, 10, 40, 30}, kRedColor, 3);
         },
         {{7, 7, 47, 7}, {7, 36, 47, 7}, {7, 7, 7, 37}, {47, 7, 7, 37}},
         {{{14, 10, 32, 1}, kRed},
          {{14, 40, 32, 1}, kRed},
          {{10, 14, 1, 22}, kRed},
          {{50, 14, 1, 22}, kRed}}},
        {"DrawFilledRect",
         [](Scene& s) {
             s.renderer->DrawFilledRect({10, 10, 40, 30}, {0, 0, 1, 1}, kRedColor, 3);
         },
         {{7, 7, 47, 37}},
         {{{14, 10, 32, 1}, kRed}, {{10, 14, 1, 22}, kRed}, {{13, 13, 34, 24}, kBlue}}},
        {"FillColorRectList",
         [rects](Scene& s) {
             s.renderer->FillColorRectList(*rects, {5, 5}, false);
         },
         {{5, 5, 10, 10}, {25, 5, 10, 10}},
         {{{5, 5, 10, 10}, kRed}, {{25, 5, 10, 10}, kBlue}}},
        {"DrawLine",
         [](Scene& s) {
             s.renderer->DrawLine({10, 20.5f}, {60, 20.5f}, kRedColor, 3);
         },
         {{7, 17, 57, 7}},
         {{{13, 20, 44, 1}, kRed}}},
        {"DrawLine upright",
         [](Scene& s) {
             s.renderer->DrawLine({40.5f, 5}, {40.5f, 55}, kRedColor, 3);
         },
         {{37, 2, 7, 57}},
         {{{40, 8, 1, 44}, kRed}}},
        {"DrawPolyline", line(&LRenderer::DrawPolyline), segments, segmentInk, {middle}},
        {"DrawPolygon", line(&LRenderer::DrawPolygon), polygonReach, polygon, besideTheDiagonal},
        {"DrawPolygonVariant", line(&LRenderer::DrawPolygonVariant), polygonReach, variant,
         openVariant},
        {"FillPolygon scaled about the moved origin",
         [square](Scene& s) {
             s.renderer->FillPolygon(*square, kRedColor, {10, 10}, {3, 2}, false);
         },
         {{9, 9, 32, 22}},
         {{{11, 11, 28, 18}, kRed}}},
        {"DrawBitmap stretched",
         [](Scene& s) {
             s.renderer->DrawBitmap(s.green, {10, 10, 30, 20}, ResizeType::Stretch);
         },
         {{10, 10, 30, 20}},
         {{{11, 11, 28, 18}, kGreen}}},
        {"DrawBitmap tiled",
         [](Scene& s) {
             s.renderer->DrawBitmap(s.corner, {10, 10, 24, 16}, ResizeType::Tile);
         },
         {{10, 10, 24, 16}},
         {{{10, 10, 1, 1}, kRed},
          {{18, 10, 1, 1}, kRed},
          {{26, 18, 1, 1}, kRed},
          {{11, 11, 7, 7}, kBlue},
          {{27, 19, 7, 7}, kBlue}}},
        {"DrawBitmap centred",
         [](Scene& s) {
             s.renderer->DrawBitmap(s.corner, {10, 10, 20, 20}, ResizeType::Center);
         },
         {{16, 16, 8, 8}},
         {{{16, 16, 1, 1}, kRed}, {{17, 16, 7, 8}, kBlue}}},
        {"DrawText",
         [](Scene& s) {
             s.renderer->DrawText(u"Hg", s.font, {10, 10}, {0, 0, 0, 1});
         },
         {{8, 8, 30, 24}},
         {},
         {},
         {10, 10, 26, 20}},
        {"DrawSurfaceRect",
         [](Scene& s) {
             EXPECT_EQ(s.renderer->DrawSurfaceRect(s.offscreen, {10, 10}, {2, 2, 20, 10}), S_OK);
         },
         {{10, 10, 20, 10}},
         // OpenGL keeps no image of an offscreen context: a white quad of the rectangle.
         {{{10, 10, 20, 10}, kRed, kRendererGdiPlus}, {{10, 10, 20, 10}, kWhite, kRendererOpenGL}}},
    };
}

bool Inside(const RectT<LONG>& r, int x, int y) {
    return x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height;
}

int Difference(std::uint32_t a, std::uint32_t b) {
    int largest = 0;
    for (int shift : {0, 8, 16})
        largest = std::max(largest, std::abs(static_cast<int>((a >> shift) & 0xFF) -
                                             static_cast<int>((b >> shift) & 0xFF)));
    return largest;
}

class DrawingCallsTest : public ::testing::Test {
protected:
    DrawingCallsTest() {
        plat::SetShellFolder(CSIDL_FONTS, "");
        plat::TakeMessageBoxCalls();
    }
    ~DrawingCallsTest() override {
        app->SetRenderer(nullptr);
        plat::ResetPixelFormatTable();
    }

    static ConstRCPtr<LBitmap> Filled(const LColorF& colour, bool redCorner) {
        RCPtr<LBitmap> bitmap = LBitmap::CreateFilledBitmap({8, 8}, colour);
        if (redCorner) {
            LBitmapData data(ConstRCPtr<LBitmap>(bitmap),
                             Gdiplus::ImageLockModeRead | Gdiplus::ImageLockModeWrite);
            *data.GetPixelAddress(0, 0) = static_cast<LONG>(0xFFFF0000u);
        }
        return ConstRCPtr<LBitmap>(bitmap);
    }

    // A whole frame of the context: its dirty list the whole viewport, as a window's first paint.
    static void Frame(const RCPtr<LRenderer>& renderer, const RCPtr<LRenderContextInfo>& context,
                      const std::function<void()>& draw) {
        const RectT<LONG>& viewport = context->GetViewport();
        context->GetDirtyList().Clear();
        context->GetDirtyList().AddRect({0, 0, viewport.width, viewport.height});
        const RectT<double> whole{0, 0, static_cast<double>(viewport.width),
                                  static_cast<double>(viewport.height)};
        renderer->RenderStart(context);
        renderer->PushClipRect(whole, whole, nullptr, false);
        draw();
        renderer->PopState();
        renderer->RenderFinish(context);
    }

    void DrawEveryCall(int type) {
        TestWindow window(kWidth, kHeight);
        TestWindow surfaceWindow(32, 16);
        Scene scene;
        scene.renderer = LRenderer::Create(type, {0, 0, kWidth, kHeight}, window.Get());
        app->SetRenderer(scene.renderer);
        RCPtr<LRenderContextInfo> context;
        ASSERT_EQ(scene.renderer->InitRenderContextInfo({0, 0, kWidth, kHeight}, window.Get(),
                                                        false, context),
                  S_OK);
        ASSERT_EQ(scene.renderer->InitRenderContextInfo({0, 0, 32, 16}, surfaceWindow.Get(), true,
                                                        scene.offscreen),
                  S_OK);
        Frame(scene.renderer, scene.offscreen, [&] {
            scene.renderer->FillRect({0, 0, 32, 16}, kRedColor, true);
        });
        scene.font = FindOrCreateFont(u"DejaVu Sans", 12, 0);
        scene.green = Filled({0, 1, 0, 1}, false);
        scene.corner = Filled({0, 0, 1, 1}, true);
        const int tolerance = type == kRendererOpenGL ? kGlTolerance : kGdiTolerance;

        for (const Row& row : Table()) {
            SCOPED_TRACE(row.call);
            Frame(scene.renderer, context, [&] {
                scene.renderer->FillRect({0, 0, kWidth, kHeight}, {0.4f, 0.4f, 0.4f, 1}, true);
                row.draw(scene);
            });
            auto holds = [type](const Area& area) {
                return area.renderer == kAny || area.renderer == type;
            };
            std::string stray, unpainted;
            int ink = 0;
            for (int y = 0; y < kHeight; ++y)
                for (int x = 0; x < kWidth; ++x) {
                    const std::uint32_t pixel = window.Pixel(x, y);
                    const std::string at = std::to_string(x) + "," + std::to_string(y) + " ";
                    const bool reached =
                        std::any_of(row.reach.begin(), row.reach.end(),
                                    [&](const auto& r) { return Inside(r, x, y); });
                    const bool bare =
                        std::any_of(row.bare.begin(), row.bare.end(), [&](const auto& a) {
                            return holds(a) && Inside(a.rect, x, y);
                        });
                    if ((!reached || bare) && pixel != kGrey && stray.size() < 200)
                        stray += at;
                    for (const Area& area : row.painted)
                        if (holds(area) && Inside(area.rect, x, y) &&
                            Difference(pixel, area.colour) > tolerance && unpainted.size() < 200)
                            unpainted += at;
                    ink += Inside(row.ink, x, y) && pixel != kGrey;
                }
            EXPECT_EQ(stray, "") << "pixels touched that must not be";
            EXPECT_EQ(unpainted, "") << "pixels not painted as they must be";
            if (row.ink.width > 0) {
                EXPECT_GE(ink, 20);
            }
            if (HasFailure())
                window.DumpPng(TestOutputFile(std::string("DrawingCallsTest-") +
                                              std::to_string(type) + "-" + row.call + ".png"));
        }
        EXPECT_TRUE(plat::TakeMessageBoxCalls().empty());
    }

    RCPtr<TestFrameworkApp> app = TestFrameworkApp::Create();
    GdiplusSession gdiplus;
};

TEST_F(DrawingCallsTest, EveryCallThroughTheGdiplusRenderer) {
    DrawEveryCall(kRendererGdiPlus);
}

TEST_F(DrawingCallsTest, EveryCallThroughTheOpenGLRenderer) {
    DrawEveryCall(kRendererOpenGL);
}

} // namespace
} // namespace VX::test
