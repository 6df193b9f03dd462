// Repainting a window shaped like the control panel's (SyntheticScene.h), every node a look, with
// the GDI+ renderer: the whole window, and two small dirty rectangles (40 x 20 each, as a hover
// change). Reported per frame: frame_ms (thread CPU time), x_cairo_fill (the frame's time over a
// plain Cairo fill of the whole 800 x 600 window timed in the same run; the goals are 4 ms for the
// whole window and 1 ms for the two rectangles), presented_px (pixels copied to the window) and
// builds (cached bitmaps built per frame after a warm-up frame; 0 when the cache serves every
// part).
#include "bench/CairoFillNanoseconds.h"
#include "bench/render_repaint/SyntheticScene.h"

#include "VXFramework/Renderer/Gdi/GDIRenderer.h"
#include "tests/support/RenderKit.h"
#include "tests/support/TestFrameworkApp.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

constexpr int kWidth = bench::SyntheticScene::kWidth;
constexpr int kHeight = bench::SyntheticScene::kHeight;

// GDI+, the application object, a window with its GDI+ render context and the scene.
struct Setup {
    Setup() {
        renderer = VX::RCPtr<VX::LGDIRenderer>(new VX::LGDIRenderer());
        app->SetRenderer(renderer);
        renderer->InitRenderContextInfo({0, 0, kWidth, kHeight}, window.Get(), false, context);
        scene = std::make_unique<bench::SyntheticScene>(VX::FindOrCreateFont(u"Arial", 9, 0));
    }
    ~Setup() { app->SetRenderer(nullptr); }

    VX::test::GdiplusSession gdiplus;
    VX::RCPtr<VX::test::TestFrameworkApp> app = VX::test::TestFrameworkApp::Create();
    VX::test::TestWindow window{kWidth, kHeight};
    VX::RCPtr<VX::LGDIRenderer> renderer;
    VX::RCPtr<VX::LRenderContextInfo> context;
    std::unique_ptr<bench::SyntheticScene> scene;
};

void Repaint(benchmark::State& state, const std::vector<RECT>& dirty) {
    Setup setup;
    if (!VX::LBitmap::GetBitmap(u"::SceneAtlas.png")) {
        state.SkipWithError("the scene's atlas resource did not load");
        return;
    }
    bench::RenderFrame(setup.renderer, setup.context, *setup.scene, {{0, 0, kWidth, kHeight}});
    bench::RenderFrame(setup.renderer, setup.context, *setup.scene, dirty); // warm-up
    const ULONG builds = setup.renderer->GetCachedBitmapBuildCount();
    const auto start = ThreadCpuClock::now();
    for (auto _ : state)
        bench::RenderFrame(setup.renderer, setup.context, *setup.scene, dirty);
    const double frames = static_cast<double>(state.iterations());
    const double perFrame =
        std::chrono::duration<double, std::nano>(ThreadCpuClock::now() - start).count() / frames;
    double pixels = 0;
    for (const RECT& r : dirty)
        pixels += static_cast<double>(r.right - r.left) * (r.bottom - r.top);
    state.counters["frame_ms"] = perFrame / 1e6;
    state.counters["x_cairo_fill"] =
        perFrame / CairoFillNanoseconds(kWidth, kHeight, 0, 0, kWidth, kHeight, state.iterations());
    state.counters["presented_px"] = pixels;
    state.counters["builds"] = (setup.renderer->GetCachedBitmapBuildCount() - builds) / frames;
    state.counters["nodes"] = setup.scene->CountNodes();
}

void FullWindowRepaint(benchmark::State& state) {
    Repaint(state, {{0, 0, kWidth, kHeight}});
}
BENCHMARK(FullWindowRepaint)->Unit(benchmark::kMillisecond);

void TwoSmallDirtyRectangles(benchmark::State& state) {
    Repaint(state, {{110, 130, 150, 150}, {520, 300, 560, 320}});
}
BENCHMARK(TwoSmallDirtyRectangles)->Unit(benchmark::kMillisecond);

} // namespace
