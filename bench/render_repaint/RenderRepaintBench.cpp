// Repainting a window shaped like the control panel's (SyntheticScene.h), every node a look, with
// the GDI+ renderer and with the OpenGL renderer (EGL on Mesa's software rasteriser: its figures
// compare runs, not hardware): the whole window, and two small dirty rectangles (40 x 20 each, as
// a hover change). Reported per frame: frame_ms (thread CPU time), x_cairo_fill (the frame's time
// over a plain Cairo fill of the whole 800 x 600 window timed in the same run; the goals are 4 ms
// for the whole window and 1 ms for the two rectangles), presented_px (pixels of the dirty
// rectangles) and, after a warm-up frame, what the caches had to make again: builds (GDI+ cached
// bitmaps), uploads (OpenGL textures and glyph sheets), rasterised (glyphs) and compiles (display
// lists); 0 when the caches serve every part.
#include "bench/render_repaint/RepaintMeasure.h"
#include "bench/render_repaint/SyntheticScene.h"

#include "platform/win32/ShellFolders.h"
#include "tests/support/RenderKit.h"
#include "tests/support/TestFrameworkApp.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

constexpr int kWidth = bench::SyntheticScene::kWidth;
constexpr int kHeight = bench::SyntheticScene::kHeight;

// GDI+, the application object, a window with the renderer's render context and the scene.
struct Setup {
    explicit Setup(int type) {
        plat::SetShellFolder(CSIDL_FONTS, ""); // the FreeType font renderer's fonts
        renderer = VX::LRenderer::Create(type, {0, 0, kWidth, kHeight}, window.Get());
        app->SetRenderer(renderer);
        renderer->InitRenderContextInfo({0, 0, kWidth, kHeight}, window.Get(), false, context);
        scene = std::make_unique<bench::SyntheticScene>(VX::FindOrCreateFont(u"Arial", 9, 0));
    }
    ~Setup() { app->SetRenderer(nullptr); }

    VX::test::GdiplusSession gdiplus;
    VX::RCPtr<VX::test::TestFrameworkApp> app = VX::test::TestFrameworkApp::Create();
    VX::test::TestWindow window{kWidth, kHeight};
    VX::RCPtr<VX::LRenderer> renderer;
    VX::RCPtr<VX::LRenderContextInfo> context;
    std::unique_ptr<bench::SyntheticScene> scene;
};

void Repaint(benchmark::State& state, int type, const std::vector<RECT>& dirty) {
    Setup setup(type);
    if (!VX::LBitmap::GetBitmap(u"::SceneAtlas.png")) {
        state.SkipWithError("the scene's atlas resource did not load");
        return;
    }
    bench::MeasureRepaint(
        state, setup.renderer, type, kWidth, kHeight, dirty, [&](const std::vector<RECT>& rects) {
            bench::RenderFrame(setup.renderer, setup.context, *setup.scene, rects);
        });
    state.counters["nodes"] = setup.scene->CountNodes();
}

const std::vector<RECT> kWholeWindow{{0, 0, kWidth, kHeight}};
const std::vector<RECT> kTwoSmallRectangles{{110, 130, 150, 150}, {520, 300, 560, 320}};

BENCHMARK_CAPTURE(Repaint, FullWindowRepaint_gdiplus, VX::kRendererGdiPlus, kWholeWindow)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Repaint, TwoSmallDirtyRectangles_gdiplus, VX::kRendererGdiPlus,
                  kTwoSmallRectangles)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Repaint, FullWindowRepaint_opengl, VX::kRendererOpenGL, kWholeWindow)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Repaint, TwoSmallDirtyRectangles_opengl, VX::kRendererOpenGL, kTwoSmallRectangles)
    ->Unit(benchmark::kMillisecond);

} // namespace
