// Repainting a window shaped like the control panel's (SyntheticScene.h), every node a look, with
// the GDI+ renderer and with the OpenGL renderer (EGL on Mesa's software rasteriser: its figures
// compare runs, not hardware): the whole window, and two small dirty rectangles (40 x 20 each, as
// a hover change). Reported per frame: frame_ms (thread CPU time), x_cairo_fill (the frame's time
// over a plain Cairo fill of the whole 800 x 600 window timed in the same run; the goals are 4 ms
// for the whole window and 1 ms for the two rectangles), presented_px (pixels of the dirty
// rectangles) and, after a warm-up frame, what the caches had to make again: builds (GDI+ cached
// bitmaps), uploads (OpenGL textures and glyph sheets), rasterised (glyphs) and compiles (display
// lists); 0 when the caches serve every part.
#include "bench/CairoFillNanoseconds.h"
#include "bench/render_repaint/SyntheticScene.h"

#include "VXFramework/Renderer/FontRenderer/FreetypeFontRenderer.h"
#include "VXFramework/Renderer/Gdi/GDIRenderer.h"
#include "VXFramework/Renderer/OpenGL/GLRenderer.h"
#include "platform/win32/ShellFolders.h"
#include "tests/support/RenderKit.h"
#include "tests/support/TestFrameworkApp.h"

#include <benchmark/benchmark.h>

#include <array>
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

    // What the caches made so far: GDI+ cached bitmaps, textures, glyphs, display lists.
    std::array<double, 4> Made() const {
        auto gdi = VX::RCPtr<VX::LGDIRenderer>::DynamicCast(renderer);
        return {gdi ? static_cast<double>(gdi->GetCachedBitmapBuildCount()) : 0.0,
                static_cast<double>(VX::LGLTexture::GetUploadCount()),
                static_cast<double>(VX::LFreetypeFontRenderer::GetRasterisationCount()),
                static_cast<double>(VX::LGLDisplayList::GetCompileCount())};
    }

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
    bench::RenderFrame(setup.renderer, setup.context, *setup.scene, {{0, 0, kWidth, kHeight}});
    bench::RenderFrame(setup.renderer, setup.context, *setup.scene, dirty); // warm-up
    const std::array<double, 4> before = setup.Made();
    const auto start = ThreadCpuClock::now();
    for (auto _ : state)
        bench::RenderFrame(setup.renderer, setup.context, *setup.scene, dirty);
    const double frames = static_cast<double>(state.iterations());
    const double perFrame =
        std::chrono::duration<double, std::nano>(ThreadCpuClock::now() - start).count() / frames;
    const std::array<double, 4> after = setup.Made();
    double pixels = 0;
    for (const RECT& r : dirty)
        pixels += static_cast<double>(r.right - r.left) * (r.bottom - r.top);
    state.counters["frame_ms"] = perFrame / 1e6;
    state.counters["x_cairo_fill"] =
        perFrame / CairoFillNanoseconds(kWidth, kHeight, 0, 0, kWidth, kHeight, state.iterations());
    state.counters["presented_px"] = pixels;
    if (type == VX::kRendererGdiPlus) {
        state.counters["builds"] = (after[0] - before[0]) / frames;
    } else {
        state.counters["uploads"] = (after[1] - before[1]) / frames;
        state.counters["rasterised"] = (after[2] - before[2]) / frames;
        state.counters["compiles"] = (after[3] - before[3]) / frames;
    }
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
